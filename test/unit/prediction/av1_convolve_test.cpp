/*
 * The 8-bit and high-bit-depth single-reference and compound convolution variants against the
 * scalar 2-D kernel of their kind, called with phase 0 in each direction a
 * variant does not filter: every block size and its half size, every phase
 * pair of four filters per direction, compound storing, plain averaging and
 * the eight distance-weight pairs, and nothing written outside the block.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "base/threads.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "prediction/convolve.h"
#include "support/test_buffer_utils.h"

namespace {

using LbdConvolveFunc  = ConvolveFn;
using LbdConvolveParam = std::tuple<int, int, int, LbdConvolveFunc, int>;
using HbdConvolveFunc  = HighbdConvolveFn;
using HbdConvolveParam = std::tuple<int, int, int, HbdConvolveFunc, int>;

/* Whether this processor runs the kernel: the AVX-512 variants need it
 * (or the emulated build). */
bool runs_here(ConvolveFn f) {
    // The list has to name every AVX-512 kernel instantiated below. A kernel missing from it falls
    // through to the final return and is reported as runnable on a processor without the
    // instruction set.
    const ConvolveFn avx512[] = {ryx_av1_convolve_2d_sr_avx512,  ryx_av1_convolve_2d_copy_sr_avx512,
                                 ryx_av1_convolve_x_sr_avx512,   ryx_av1_convolve_y_sr_avx512,
                                 ryx_av1_jnt_convolve_2d_avx512, ryx_av1_jnt_convolve_2d_copy_avx512,
                                 ryx_av1_jnt_convolve_x_avx512,  ryx_av1_jnt_convolve_y_avx512};
    for (ConvolveFn k : avx512)
        if (k == f)
            return simd_test::cpu_has_level(simd_test::Level::AVX512);
    return true;
}
// No AVX-512 kernel is instantiated for the high-bit-depth fixtures, so this overload needs no
// list. It exists so that the fixture template can make the same call for both function types.
bool runs_here(HighbdConvolveFn) { return true; }

/* One call of a kernel of either sample type (bd is not passed to 8-bit ones). */
void call_kernel(ConvolveFn f, const uint8_t *src, int ss, uint8_t *dst, int ds, int w, int h,
                 const InterpFilterParams *fx, const InterpFilterParams *fy, int sx, int sy, const ConvolveParams *cp,
                 int) {
    // Overload resolution on the function pointer type picks this form for 8-bit samples. The
    // unnamed last argument takes the bit depth and drops it, so the template code can pass one
    // argument list for both sample types.
    f(src, ss, dst, ds, w, h, fx, fy, sx, sy, cp);
}
void call_kernel(HighbdConvolveFn f, const uint16_t *src, int ss, uint16_t *dst, int ds, int w, int h,
                 const InterpFilterParams *fx, const InterpFilterParams *fy, int sx, int sy, const ConvolveParams *cp,
                 int bd) {
    f(src, ss, dst, ds, w, h, fx, fy, sx, sy, cp, bd);
}

// Width and height in samples. The test parameters carry an index into the table below rather than
// the dimensions themselves.
struct BlockDim {
    int w, h;
};
/* The 22 block sizes in their standard order. */
const BlockDim kBlockSizes[22] = {{4, 4},   {4, 8},   {8, 4},    {8, 8},     {8, 16},   {16, 8},
                                  {16, 16}, {16, 32}, {32, 16},  {32, 32},   {32, 64},  {64, 32},
                                  {64, 64}, {64, 128}, {128, 64}, {128, 128}, {4, 16},  {16, 4},
                                  {8, 32},  {32, 8},  {16, 64},  {64, 16}};

// Each pair sums to 16, and the last four pairs are the first four with the two weights swapped,
// so an implementation that mixes up the two references gives a different result for one of them.
const int kWeightPairs[8][2] = {{9, 7}, {11, 5}, {12, 4}, {13, 3}, {7, 9}, {5, 11}, {4, 12}, {3, 13}};

/* Filter index 0 regular, 1 smooth, 2 sharp, 3 bilinear; sides of at most 4
 * take the 4-tap tables (bilinear stays). */
const InterpFilterParams *select_filter(int index, int side) {
    // With a short side the smooth index takes table 1, while regular and sharp both take table 0.
    // For example, index 2 on a side of 4 gives the same filter as index 0, whereas on a side of 8
    // it gives its own entry in the long list.
    if (side <= 4 && index != BILINEAR)
        return &interp_filter_params_short[index == EIGHTTAP_SMOOTH ? 1 : 0];
    return &interp_filter_params_list[index];
}

// Identifies the filter by its address, not its contents, so the pointer has to come from
// select_filter; a copied struct would fall through to 8. The result is only used in printed text
// and has no effect on what the kernels are given.
int effective_tap_count(const InterpFilterParams *f) {
    if (f == &interp_filter_params_list[BILINEAR])
        return 2;
    if (f == &interp_filter_params_short[0] || f == &interp_filter_params_short[1])
        return 4;
    if (f == &interp_filter_params_list[EIGHTTAP] || f == &interp_filter_params_list[EIGHTTAP_SMOOTH])
        return 6;
    return 8;
}

ConvolveParams make_conv_params(int do_average, uint16_t *buf, int stride, int compound, int bd) {
    ConvolveParams cp = {};
    // The rounding is derived from the compound flag and the bit depth first, and the output
    // fields are written afterwards, so their values are the ones the caller asked for. The struct
    // stores the buffer pointer without owning it, so the vector behind it must outlive the calls.
    set_convolve_rounding(&cp, compound, bd);
    cp.do_average      = do_average;
    cp.compound_output = compound;
    cp.compound_buffer = buf;
    cp.compound_stride = stride;
    return cp;
}

/* S: the sample type; the bit depth is the first element of the parameters. */
template <class S, class Func, class Param> class AV1ConvolveTest : public ::testing::TestWithParam<Param> {
  protected:
    // The source block starts at row 3, column 3, so a 128-wide block ends before column 131 and
    // leaves 29 columns to its right, and likewise 29 rows below. That gives an 8-tap filter the 3
    // samples before and 4 after that it reads. Output buffers are exactly 128x128, so the largest
    // block has no spare border in them.
    static constexpr int kInputStride = 160, kOut = 128;
    using ::testing::TestWithParam<Param>::GetParam;

    // GoogleTest sets the parameter before it creates the fixture, so GetParam works here. The
    // tuple order is bit depth, horizontal flag, vertical flag, kernel, block index. The reference
    // kernel comes from the derived class because it depends on the fixture kind and not on the
    // parameter.
    AV1ConvolveTest(int is_jnt, Func ref)
        : func_ref_(ref), func_tst_(std::get<3>(GetParam())), bd_(std::get<0>(GetParam())),
          has_subx_(std::get<1>(GetParam())), has_suby_(std::get<2>(GetParam())), is_jnt_(is_jnt),
          block_(kBlockSizes[std::get<4>(GetParam())]) {}

    void SetUp() override {
        // The table is filled once per test and restored afterwards.
        guard_ = new simd_test::KernelTableGuard;
        // Skipping returns from SetUp while the sample buffers are still empty, and GoogleTest
        // then does not run the test body. TearDown still runs, so the guard created above is
        // released on this path too.
        if (!runs_here(func_tst_))
            GTEST_SKIP() << "the processor lacks the kernel's instruction set";
        // This comes after the guard is created, so that what the guard restores is the table as
        // it stood before the test changed it.
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
        input_.assign((size_t)kInputStride * kInputStride, 0);
        // The initial, reference and tested buffers of each kind get the same size. The fill loop
        // below relies on this when it indexes output_init_ by the size of conv_buf_init_, and so
        // does reset_all when it copies whole vectors.
        for (auto *b : {&conv_buf_init_, &conv_buf_ref_, &conv_buf_tst_}) b->assign((size_t)kOut * kOut, 0);
        for (auto *b : {&output_init_, &output_ref_, &output_tst_}) b->assign((size_t)kOut * kOut, 0);
        ASSERT_EQ(input_.size(), (size_t)kInputStride * kInputStride);
        // Pixels are drawn for the tested bit depth, while the compound buffer has its own
        // generator set to 12. The compound content has to be varied because the averaging modes
        // combine new predictions with what the buffer already holds.
        RYXRandom pixels(bd_, false), buffer(12, false);
        for (auto &v : input_) v = (S)pixels.random();
        for (size_t k = 0; k < conv_buf_init_.size(); ++k) {
            conv_buf_init_[k] = (uint16_t)buffer.random();
            output_init_[k]   = (S)pixels.random();
        }
    }
    void TearDown() override {
        // Destroying the guard is what puts the kernel table back, so it must happen for each
        // test, including skipped ones.
        delete guard_;
        guard_ = nullptr;
    }

    /* Puts the block (and one sample round it) back to the initial content. */
    void reset_block(int w, int h) {
        // The extra row and column are clamped to the buffer: an 8x8 block restores 9 rows of 9
        // samples, a 128x128 block restores 128 of 128. Stray writes further out are left in place
        // on purpose, so that the full comparison at the end of the combination can still find
        // them.
        for (int r = 0; r <= h && r < kOut; ++r) {
            const size_t o = (size_t)r * kOut, n = (size_t)(w + 1 < kOut ? w + 1 : kOut);
            memcpy(&output_ref_[o], &output_init_[o], sizeof(S) * n);
            memcpy(&output_tst_[o], &output_init_[o], sizeof(S) * n);
            // The compound samples are 16 bits wide for both sample types, hence the fixed factor
            // of 2 here where the pixel copies use the size of S.
            memcpy(&conv_buf_ref_[o], &conv_buf_init_[o], 2 * n);
            memcpy(&conv_buf_tst_[o], &conv_buf_init_[o], 2 * n);
        }
    }
    void reset_all() {
        // All these vectors have equal sizes, so the assignments copy into the storage already
        // held. Both test_size and speed_test take data pointers for their convolve parameters
        // before calling this, so resizing a buffer here would leave those pointers dangling.
        output_ref_ = output_tst_ = output_init_;
        conv_buf_ref_ = conv_buf_tst_ = conv_buf_init_;
    }

    /* Rows 0..rows-1, columns 0..cols-1 of the outputs and compound buffers. */
    ::testing::AssertionResult same_buffers(int w, int h, int sx, int sy, const InterpFilterParams *fx,
                                            const InterpFilterParams *fy, const ConvolveParams &cp, int rows = kOut,
                                            int cols = kOut) const {
        // Callers ask for one row and column beyond the block, which for a side of 128 would be
        // 129, so the request is cut to the buffer size.
        rows = rows < kOut ? rows : kOut;
        cols = cols < kOut ? cols : kOut;
        // Pass 0 compares the pixel outputs and pass 1 the compound buffers. The scan stops at the
        // first difference, so a message about conv_buf means the pixels in the compared area all
        // matched.
        for (int pass = 0; pass < 2; ++pass)
            for (int row = 0; row < rows; ++row)
                for (int col = 0; col < cols; ++col) {
                    const int idx = row * kOut + col;
                    // Widening to int makes 8-bit samples print as numbers in the failure message
                    // instead of as characters.
                    const int a   = pass ? conv_buf_ref_[idx] : output_ref_[idx];
                    const int b   = pass ? conv_buf_tst_[idx] : output_tst_[idx];
                    if (a != b)
                        return ::testing::AssertionFailure()
                            << (pass ? "conv_buf" : "output") << " " << a << " vs " << b << ": " << w << "x" << h
                            << " Pixel mismatch at index " << idx << " = (" << col << ", " << row
                            << "), sub pixel offset = (" << sy << ", " << sx << ")"
                            << " tap = (" << effective_tap_count(fx) << "x" << effective_tap_count(fy)
                            << ") do_average: " << cp.do_average << " use_jnt_comp_avg: " << cp.use_jnt_comp_avg;
                }
        return ::testing::AssertionSuccess();
    }

    void run_test() {
        // The second round halves both sides, which brings in sizes the table does not hold: 4x4
        // also tests 2x2, and 4x16 also tests 2x8.
        for (int s = 0; s < 2; ++s) {
            const int w = block_.w >> s, h = block_.h >> s;
            test_size(w, h, false);
            // 32x4 is neither a table entry nor half of one, so it is added by hand for
            // single-reference kernels that filter vertically. It is reached from the 32x8 block
            // at full size and from the 64x16 block at half size.
            if (!is_jnt_ && has_suby_ && w == 32 && h == 8)
                test_size(32, 4, true);
            // A fatal assertion inside test_size returns from that function only. Without this
            // check the loop would go on to the half size after a failure.
            if (this->HasFatalFailure())
                return;
        }
    }

    /* Every filter pair, output mode and phase pair at one size; the whole
     * buffers are compared at the end of each combination (outside the
     * block they must still hold the initial content). */
    void test_size(int w, int h, bool short_vertical) {
        // A direction the kernel does not filter gets filter index 0 only, so a two-direction
        // kernel sees 16 filter pairs, a one-direction kernel 4 and a copy kernel 1.
        const int nfx = has_subx_ ? 4 : 1, nfy = has_suby_ ? 4 : 1;
        for (int fxi = 0; fxi < nfx; ++fxi)
            for (int fyi = 0; fyi < nfy; ++fyi) {
                const InterpFilterParams *fx = select_filter(fxi, w), *fy = select_filter(fyi, short_vertical ? 4 : h);
                // Single-reference kernels make one pass with averaging off. Compound kernels
                // first store, then average.
                for (int do_average = 0; do_average <= is_jnt_; ++do_average)
                    for (int weights = -1; weights < (do_average ? 8 : 0); ++weights) {
                        // The two parameter sets differ only in their compound buffer, so each
                        // kernel averages with its own earlier content and neither can see what
                        // the other wrote. Single-reference kernels get a null buffer.
                        ConvolveParams ref = make_conv_params(do_average, is_jnt_ ? conv_buf_ref_.data() : nullptr,
                                                              kOut, is_jnt_, bd_);
                        ConvolveParams tst = make_conv_params(do_average, is_jnt_ ? conv_buf_tst_.data() : nullptr,
                                                              kOut, is_jnt_, bd_);
                        if (weights >= 0) {
                            // The flag and both weights are set alike on the two sides; any
                            // difference here would show up as a kernel mismatch.
                            ref.use_jnt_comp_avg = tst.use_jnt_comp_avg = 1;
                            ref.first_weight = tst.first_weight = kWeightPairs[weights][0];
                            ref.second_weight = tst.second_weight = kWeightPairs[weights][1];
                        }
                        // A full reset is needed before each combination because the final check
                        // covers the whole buffers, and reset_block restores only the block and
                        // its border.
                        reset_all();
                        // Every phase pair up to 32x32; above, each phase in
                        // each direction once.
                        const bool all_pairs = w * h <= 1024;
                        for (int sx = 0; sx < (has_subx_ ? 16 : 1); ++sx)
                            for (int sy = 0; sy < (has_suby_ ? 16 : 1); ++sy) {
                                // Multiplying by 7 modulo 16 visits each value once, so 16 phase
                                // pairs replace 256 while both directions still see all their
                                // phases: sx 0, 1, 2 and 3 pair with sy 3, 10, 1 and 8. A 32x32 or
                                // 64x16 block, at 1024 samples, still runs all pairs; 32x64 is
                                // thinned. Kernels filtering one direction are never thinned.
                                if (!all_pairs && has_subx_ && has_suby_ && sy != ((sx * 7 + 3) & 15))
                                    continue;
                                // Restoring the block before each phase pair gives averaging the
                                // same starting content on both sides, and keeps a correct result
                                // of an earlier pair from hiding samples that the tested kernel
                                // failed to write.
                                reset_block(w, h);
                                // Three rows down and three columns in, at offset 3 * 160 + 3 =
                                // 483, so that filter taps before the block read random samples
                                // inside the input buffer.
                                const S *src = input_.data() + 3 * kInputStride + 3;
                                call_kernel(func_ref_, src, kInputStride, output_ref_.data(), kOut, w, h, fx, fy, sx,
                                            sy, &ref, bd_);
                                call_kernel(func_tst_, src, kInputStride, output_tst_.data(), kOut, w, h, fx, fy, sx,
                                            sy, &tst, bd_);
                                // Checking only the block and its one-sample border keeps the cost
                                // of each phase pair proportional to the block, and a failure
                                // names the exact phases.
                                ASSERT_TRUE(same_buffers(w, h, sx, sy, fx, fy, tst, h + 1, w + 1));
                            }
                        // This looks at the full 128x128 buffers once all phases have run. The
                        // offsets are given as -1 because a stray write found here cannot be tied
                        // to one phase pair.
                        ASSERT_TRUE(same_buffers(w, h, -1, -1, fx, fy, tst)) << "outside the block";
                    }
            }
    }

    /* One filter index for both directions (so the horizontal and vertical
     * forms time real filtering), about 10^7 samples per kernel. */
    void speed_test() {
        const int                 w = block_.w, h = block_.h;
        // Kernels that filter in at least one direction are timed with the bilinear index, and
        // copy kernels with the regular one. On a side of at most 4 select_filter turns the
        // regular index into its 4-tap table.
        const int                 index = has_subx_ || has_suby_ ? BILINEAR : EIGHTTAP;
        const InterpFilterParams *fx = select_filter(index, w), *fy = select_filter(index, h);
        ConvolveParams ref = make_conv_params(is_jnt_, conv_buf_ref_.data(), kOut, is_jnt_, bd_);
        ConvolveParams tst = make_conv_params(is_jnt_, conv_buf_tst_.data(), kOut, is_jnt_, bd_);
        ref.first_weight = tst.first_weight = 9;
        ref.second_weight = tst.second_weight = 7;
        reset_all();
        // The repeat count falls as the block grows: 4x4 runs 625000 times and 128x128 runs 610
        // times, so the total work stays close to the same for each size.
        const int64_t  n   = 10000000 / (w * h);
        const S *src = input_.data() + 3 * kInputStride + 3;
        int64_t  s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (int64_t i = 0; i < n; ++i)
            call_kernel(func_ref_, src, kInputStride, output_ref_.data(), kOut, w, h, fx, fy, 0, 0, &ref, bd_);
        // One time stamp both ends the reference run and starts the tested run, so nothing else
        // should be placed between the two loops.
        get_time(&s1, &u1);
        for (int64_t i = 0; i < n; ++i)
            call_kernel(func_tst_, src, kInputStride, output_tst_.data(), kOut, w, h, fx, fy, 0, 0, &tst, bd_);
        get_time(&s2, &u2);
        // Both kernels ran the same number of times from the same initial content, so even results
        // that build up through repeated averaging have to agree.
        ASSERT_TRUE(same_buffers(w, h, 0, 0, fx, fy, tst));
        // The printed figure is reference time over tested time, so a value above 1 means the
        // tested kernel is faster: 500 ms against 100 ms prints 5.00. If the tested time is not
        // positive, 0 is printed instead of dividing.
        const double t_ref = compute_elapsed_ms(s0, u0, s1, u1), t_tst = compute_elapsed_ms(s1, u1, s2, u2);
        printf("convolve(%2d bit, %3dx%3d, tap (%d, %d)): %6.2f\n", bd_, w, h, effective_tap_count(fx), effective_tap_count(fy),
               t_tst > 0 ? t_ref / t_tst : 0.0);
    }

    Func                         func_ref_, func_tst_;
    int                          bd_, has_subx_, has_suby_, is_jnt_;
    BlockDim                     block_;
    std::vector<S>               input_, output_init_, output_ref_, output_tst_;
    std::vector<uint16_t>        conv_buf_init_, conv_buf_ref_, conv_buf_tst_;
    // Owned by the fixture from SetUp to TearDown, and null outside that span.
    simd_test::KernelTableGuard *guard_ = nullptr;
};

// Fixes the sample type together with the matching function and parameter types, and passes on the
// base constructor so that the fixtures below only have to choose the reference kernel.
class AV1LbdConvolveTest : public AV1ConvolveTest<uint8_t, LbdConvolveFunc, LbdConvolveParam> {
  protected:
    using AV1ConvolveTest::AV1ConvolveTest;
};
class AV1HbdConvolveTest : public AV1ConvolveTest<uint16_t, HbdConvolveFunc, HbdConvolveParam> {
  protected:
    using AV1ConvolveTest::AV1ConvolveTest;
};

class AV1LbdSrConvolveTest : public AV1LbdConvolveTest {
  protected:
    // GoogleTest creates fixtures without arguments, so the kind flag and the scalar reference are
    // bound here. The 0 turns off the averaging loop and the compound buffers in test_size.
    AV1LbdSrConvolveTest() : AV1LbdConvolveTest(0, ryx_av1_convolve_2d_sr_c) {}
};
class AV1LbdJntConvolveTest : public AV1LbdConvolveTest {
  protected:
    // The 1 makes test_size hand out compound buffers and run both the storing and averaging modes
    // against the scalar compound kernel.
    AV1LbdJntConvolveTest() : AV1LbdConvolveTest(1, ryx_av1_jnt_convolve_2d_c) {}
};

class AV1HbdSrConvolveTest : public AV1HbdConvolveTest {
  protected:
    AV1HbdSrConvolveTest() : AV1HbdConvolveTest(0, ryx_av1_highbd_convolve_2d_sr_c) {}
};
class AV1HbdJntConvolveTest : public AV1HbdConvolveTest {
  protected:
    AV1HbdJntConvolveTest() : AV1HbdConvolveTest(1, ryx_av1_highbd_jnt_convolve_2d_c) {}
};

TEST_P(AV1LbdSrConvolveTest, MatchTest) { run_test(); }
// The DISABLED_ prefix keeps GoogleTest from running the timing unless disabled tests are
// explicitly requested.
TEST_P(AV1LbdSrConvolveTest, DISABLED_SpeedTest) { speed_test(); }
TEST_P(AV1LbdJntConvolveTest, MatchTest) { run_test(); }
TEST_P(AV1LbdJntConvolveTest, DISABLED_SpeedTest) { speed_test(); }
TEST_P(AV1HbdSrConvolveTest, MatchTest) { run_test(); }
TEST_P(AV1HbdSrConvolveTest, DISABLED_SpeedTest) { speed_test(); }
TEST_P(AV1HbdJntConvolveTest, MatchTest) { run_test(); }
TEST_P(AV1HbdJntConvolveTest, DISABLED_SpeedTest) { speed_test(); }

::testing::internal::ParamGenerator<LbdConvolveParam> build_lbd_convolve_params(int has_subx, int has_suby,
                                                                                LbdConvolveFunc kernel) {
    // The generators must follow the order of the parameter tuple. Range excludes its end, so the
    // index runs from 0 to 21 and each instantiation yields 22 cases; adding a block size means
    // changing this bound along with the table.
    return ::testing::Combine(::testing::Values(8), ::testing::Values(has_subx), ::testing::Values(has_suby),
                              ::testing::Values(kernel), ::testing::Range(0, 22));
}

INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_SSE2, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(1, 1, ryx_av1_convolve_2d_sr_sse2));
// The two flags must describe what the kernel really filters, because they decide which phases
// both kernels receive. A copy kernel takes 0, 0 and so is compared at phase 0 in both directions
// only.
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_SSE2, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(0, 0, ryx_av1_convolve_2d_copy_sr_sse2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_SSE2, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(1, 0, ryx_av1_convolve_x_sr_sse2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_SSE2, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(0, 1, ryx_av1_convolve_y_sr_sse2));
// The same prefix can serve the single-reference and compound fixtures because GoogleTest joins it
// with the fixture name to form the full test name.
INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_SSE2, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(1, 1, ryx_av1_jnt_convolve_2d_sse2));
INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_SSSE3, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(1, 1, ryx_av1_jnt_convolve_2d_ssse3));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_SSE2, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(0, 0, ryx_av1_jnt_convolve_2d_copy_sse2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_SSE2, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(1, 0, ryx_av1_jnt_convolve_x_sse2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_SSE2, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(0, 1, ryx_av1_jnt_convolve_y_sse2));

INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_AVX2, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(1, 1, ryx_av1_convolve_2d_sr_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_AVX2, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(0, 0, ryx_av1_convolve_2d_copy_sr_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_AVX2, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(1, 0, ryx_av1_convolve_x_sr_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_AVX2, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(0, 1, ryx_av1_convolve_y_sr_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_AVX2, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(1, 1, ryx_av1_jnt_convolve_2d_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_AVX2, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(0, 0, ryx_av1_jnt_convolve_2d_copy_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_AVX2, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(1, 0, ryx_av1_jnt_convolve_x_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_AVX2, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(0, 1, ryx_av1_jnt_convolve_y_avx2));

// These eight kernels are the ones listed in runs_here, so their cases are skipped where the
// processor lacks AVX-512.
INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_AVX512, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(1, 1, ryx_av1_convolve_2d_sr_avx512));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_AVX512, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(0, 0, ryx_av1_convolve_2d_copy_sr_avx512));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_AVX512, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(1, 0, ryx_av1_convolve_x_sr_avx512));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_AVX512, AV1LbdSrConvolveTest,
                         build_lbd_convolve_params(0, 1, ryx_av1_convolve_y_sr_avx512));
INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_AVX512, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(1, 1, ryx_av1_jnt_convolve_2d_avx512));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_AVX512, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(0, 0, ryx_av1_jnt_convolve_2d_copy_avx512));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_AVX512, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(1, 0, ryx_av1_jnt_convolve_x_avx512));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_AVX512, AV1LbdJntConvolveTest,
                         build_lbd_convolve_params(0, 1, ryx_av1_jnt_convolve_y_avx512));

/* High bit depth: bit depths 8 and 10 over the 22 sizes. */
::testing::internal::ParamGenerator<HbdConvolveParam> build_hbd_convolve_params(int has_subx, int has_suby,
                                                                                HbdConvolveFunc kernel) {
    // The range with step 2 and excluded end 11 gives 8 and 10, so each kernel gets 2 * 22 = 44
    // cases. Depth 8 here still uses 16-bit samples and the high-bit-depth kernels.
    return ::testing::Combine(::testing::Range(8, 11, 2), ::testing::Values(has_subx), ::testing::Values(has_suby),
                              ::testing::Values(kernel), ::testing::Range(0, 22));
}

INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_SSE4_1, AV1HbdJntConvolveTest,
                         build_hbd_convolve_params(1, 1, ryx_av1_highbd_jnt_convolve_2d_sse4_1));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_SSE4_1, AV1HbdJntConvolveTest,
                         build_hbd_convolve_params(1, 0, ryx_av1_highbd_jnt_convolve_x_sse4_1));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_SSE4_1, AV1HbdJntConvolveTest,
                         build_hbd_convolve_params(0, 1, ryx_av1_highbd_jnt_convolve_y_sse4_1));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_SSE4_1, AV1HbdJntConvolveTest,
                         build_hbd_convolve_params(0, 0, ryx_av1_highbd_jnt_convolve_2d_copy_sse4_1));
INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_AVX2, AV1HbdJntConvolveTest,
                         build_hbd_convolve_params(1, 1, ryx_av1_highbd_jnt_convolve_2d_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_AVX2, AV1HbdJntConvolveTest,
                         build_hbd_convolve_params(1, 0, ryx_av1_highbd_jnt_convolve_x_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_AVX2, AV1HbdJntConvolveTest,
                         build_hbd_convolve_params(0, 1, ryx_av1_highbd_jnt_convolve_y_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_AVX2, AV1HbdJntConvolveTest,
                         build_hbd_convolve_params(0, 0, ryx_av1_highbd_jnt_convolve_2d_copy_avx2));
// The high-bit-depth single-reference kernels start at SSSE3, while the compound ones above start
// at SSE4.1; both sets are repeated for AVX2.
INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_SSSE3, AV1HbdSrConvolveTest,
                         build_hbd_convolve_params(1, 1, ryx_av1_highbd_convolve_2d_sr_ssse3));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_SSSE3, AV1HbdSrConvolveTest,
                         build_hbd_convolve_params(1, 0, ryx_av1_highbd_convolve_x_sr_ssse3));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_SSSE3, AV1HbdSrConvolveTest,
                         build_hbd_convolve_params(0, 1, ryx_av1_highbd_convolve_y_sr_ssse3));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_SSSE3, AV1HbdSrConvolveTest,
                         build_hbd_convolve_params(0, 0, ryx_av1_highbd_convolve_2d_copy_sr_ssse3));
INSTANTIATE_TEST_SUITE_P(ConvolveTest2D_AVX2, AV1HbdSrConvolveTest,
                         build_hbd_convolve_params(1, 1, ryx_av1_highbd_convolve_2d_sr_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestX_AVX2, AV1HbdSrConvolveTest,
                         build_hbd_convolve_params(1, 0, ryx_av1_highbd_convolve_x_sr_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestY_AVX2, AV1HbdSrConvolveTest,
                         build_hbd_convolve_params(0, 1, ryx_av1_highbd_convolve_y_sr_avx2));
INSTANTIATE_TEST_SUITE_P(ConvolveTestCOPY_AVX2, AV1HbdSrConvolveTest,
                         build_hbd_convolve_params(0, 0, ryx_av1_highbd_convolve_2d_copy_sr_avx2));

} // namespace
