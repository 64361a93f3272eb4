/*
 * The alpha-64 blend variants against their scalar kernels over every block
 * size and subsampling, 1000 random rounds each: 8-bit and high-bit-depth
 * masks, d16 blends of compound values (14 and 16 bits), and the overlap
 * blends with the overlap masks. The two destinations start with different
 * fills (0x00 and 0xFF): inside the block they must agree, outside each
 * must keep its fill. Then the difference-weighted masks, every block size
 * and both mask types, sources over the whole range of their bit depth.
 */
#include <stdint.h>
#include <string.h>

#include <tuple>

#include "gtest/gtest.h"
#include "prediction/blend.h"
#include "prediction/inter_masks.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using BlendMaskFunc       = void (*)(RYX_BLEND_MASK_ARGS(uint8_t));
using HbdBlendMaskFunc    = void (*)(RYX_BLEND_MASK_ARGS(uint16_t), int32_t);
using BlendD16MaskFunc    = void (*)(RYX_BLEND_D16_ARGS(uint8_t));
using HbdBlendD16MaskFunc = void (*)(RYX_BLEND_D16_ARGS(uint16_t), int32_t);
using BlendHVMaskFunc     = void (*)(RYX_BLEND_LINE_ARGS(uint8_t));
using HbdBlendHVMaskFunc  = void (*)(RYX_BLEND_LINE_ARGS(uint16_t), int32_t);

// The two tables are parallel: index s names one block size, so index 4 is 8x16 and index 16 is
// 4x16. Failure messages of the blend tests print this index, and the mask tests take it as a
// parameter through Range(0, 22), so both tables must keep the same 22 entries in the same order.
const int kWidths[22]  = {4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64, 128, 128, 4, 16, 8, 32, 16, 64};
const int kHeights[22] = {4, 8, 4, 8, 16, 8, 16, 32, 16, 32, 64, 32, 64, 128, 64, 128, 16, 4, 32, 8, 64, 16};

// S is the source sample type, D the destination sample type and F the kernel's pointer type. The
// parameter is a pair, reference kernel first and tested kernel second. A concrete fixture
// supplies RunKernels and sets its flags in its constructor; RunBlendCheck then does the drawing,
// running and comparing for all of them.
template <class S, class D, class F> class CompBlendTest : public ::testing::TestWithParam<std::tuple<F, F>> {
  protected:
    // The largest block, 128x128, fills a source or destination completely at stride 128. The mask
    // is twice as large each way because a subsampled blend takes two mask entries per pixel in
    // that direction: 128 pixels need 256 entries, which is also the mask stride passed to the
    // kernels.
    static constexpr int kSamples = 128 * 128, kMaskBytes = 256 * 256;
    CompBlendTest() : ref_func_(std::get<0>(this->GetParam())), tst_func_(std::get<1>(this->GetParam())) {}

    // Only the sources are cleared here, so samples beyond the current block hold defined values.
    // The mask and both destinations are filled by RunBlendCheck before a kernel sees them.
    void SetUp() override {
        ref_dst_ = static_cast<D *>(aligned_test_memalign(32, kSamples * sizeof(D)));
        tst_dst_ = static_cast<D *>(aligned_test_memalign(32, kSamples * sizeof(D)));
        src0_    = static_cast<S *>(aligned_test_memalign(32, kSamples * sizeof(S)));
        src1_    = static_cast<S *>(aligned_test_memalign(32, kSamples * sizeof(S)));
        mask_    = static_cast<uint8_t *>(aligned_test_memalign(32, kMaskBytes));
        // A failed assertion returns from SetUp at once, so the clearing below never touches a
        // null source.
        ASSERT_TRUE(ref_dst_ && tst_dst_ && src0_ && src1_ && mask_) << "allocation failed";
        memset(src0_, 0, kSamples * sizeof(S));
        memset(src1_, 0, kSamples * sizeof(S));
    }
    // gtest calls TearDown even after a fatal failure in SetUp. The pointers start as null, so
    // whatever was allocated is freed and the rest is passed over.
    void TearDown() override {
        for (void *p : {(void *)ref_dst_, (void *)tst_dst_, (void *)src0_, (void *)src1_, (void *)mask_})
            if (p)
                aligned_test_free(p);
    }

    // An override runs both kernels on the same sources and mask, the reference into ref_dst_ and
    // the tested one into tst_dst_. If it runs neither, it must leave skipped_ set, or the
    // comparison would see the untouched fills and fail.
    virtual void RunKernels(int subw, int subh) = 0;

    /* Whether the whole destination of `fill` bytes keeps the fill outside the block. */
    bool outside_kept(const D *d, uint8_t fill) const {
        // Repeats the fill byte over a whole sample, so that 0xFF is compared as 0xFFFF when D is
        // 16 bits wide.
        D f;
        memset(&f, fill, sizeof(f));
        // Rows that cross the block are checked from column w_ on, and rows below it from column
        // 0. For an 8x4 block, row 3 checks columns 8 to 127 and row 4 checks 0 to 127.
        for (int i = 0; i < 128; ++i)
            for (int j = i < h_ ? w_ : 0; j < 128; ++j)
                if (d[i * dst_stride_ + j] != f)
                    return false;
        return true;
    }

    // Compares the two kernels for the current bd_. A fatal assertion only leaves this function,
    // so a caller that goes on afterwards has to test HasFatalFailure itself.
    void RunBlendCheck() {
        // Bits per source sample. Plain blends use the bit depth itself, while d16 blends use 14
        // bits at depth 8 and 16 bits otherwise, giving upper bounds of 16383 and 65535 for the
        // generator.
        const int n = is_d16_ ? (bd_ == 8 ? 14 : 16) : bd_;
        RYXRandom pixels(0, (int)((1u << n) - 1)), weights(0, 64);
        // The mask is drawn once per call and kept for all rounds; only the source pixels change
        // between them. Weights are bounded by 64, the full weight of an alpha-64 blend.
        for (int k = 0; k < kMaskBytes; ++k) mask_[k] = (uint8_t)weights.random();
        for (int iteration = 0; iteration < 1000; ++iteration)
            for (int s = 0; s < 22; ++s) {
                // The size is kept in members because RunKernels and outside_kept read it from
                // there.
                w_ = kWidths[s];
                h_ = kHeights[s];
                // Only the w_ x h_ corner is redrawn, at stride 128. The rest of the sources keeps
                // what earlier, larger blocks left there.
                for (int i = 0; i < h_; ++i)
                    for (int j = 0; j < w_; ++j) {
                        src0_[i * 128 + j] = (S)pixels.random();
                        src1_[i * 128 + j] = (S)pixels.random();
                    }
                // Line-mask kernels have no subsampling arguments, so one pass is enough for them.
                // The others run all four pairs of subw and subh, including the mixed ones.
                const int m = no_sub_ ? 1 : 2;
                for (int subh = 0; subh < m; ++subh)
                    for (int subw = 0; subw < m; ++subw) {
                        // Both fills are renewed for each pair, so nothing written by the previous
                        // run can pass for a result of this one. Since the fills differ, a block
                        // pixel that neither kernel writes also shows up, as 0x00 against 0xFF.
                        memset(ref_dst_, 0x00, kSamples * sizeof(D));
                        memset(tst_dst_, 0xFF, kSamples * sizeof(D));
                        // Cleared before each run because fixtures without a length limit never
                        // touch it.
                        skipped_ = false;
                        RunKernels(subw, subh);
                        if (skipped_) // no overlap mask of this length: nothing ran
                            continue;
                        // The message gives the column first and then the row, and names the block
                        // by its index in kWidths and kHeights.
                        for (int i = 0; i < h_; ++i)
                            for (int j = 0; j < w_; ++j)
                                ASSERT_EQ(tst_dst_[i * dst_stride_ + j], ref_dst_[i * dst_stride_ + j])
                                    << " Pixel mismatch at index [" << j << "x" << i << "]\nblock size: " << s
                                    << "\nbit-depth: " << bd_ << "\niterator: " << iteration;
                        // Each destination is tested against its own fill, so a stray write by the
                        // reference kernel is reported as well as one by the tested kernel.
                        ASSERT_TRUE(outside_kept(ref_dst_, 0x00) && outside_kept(tst_dst_, 0xFF))
                            << "written outside the block, block size " << s << " sub " << subw << subh;
                    }
            }
    }

    /* Whether the overlap fixture's kernel runs: the overlap masks exist up to 32. */
    bool line_runs(int length) {
        // The length is the block's width for the H fixtures and its height for the V ones. A
        // 64x16 block is therefore skipped by the first and run by the second.
        skipped_ = length > 32;
        return !skipped_;
    }

    D          *ref_dst_ = nullptr, *tst_dst_ = nullptr;
    S          *src0_ = nullptr, *src1_ = nullptr;
    // Taken from the test parameter in the constructor: element 0 is the reference and element 1
    // the kernel under test.
    F           ref_func_, tst_func_;
    uint8_t    *mask_ = nullptr;
    // The 8-bit fixtures leave bd_ at 8; the high-bit-depth tests set it before each
    // RunBlendCheck.
    int         w_ = 0, h_ = 0, bd_ = 8;
    // no_sub_ and is_d16_ are fixed by the fixture's constructor, whereas skipped_ describes only
    // the latest RunKernels call.
    bool        no_sub_ = false, is_d16_ = false, skipped_ = false;
    // Must equal the literal 128 that the RunKernels overrides pass as destination stride, because
    // the comparisons index the buffers with this value.
    const int   dst_stride_ = 128;
};

class LbdCompBlendTest : public CompBlendTest<uint8_t, uint8_t, BlendMaskFunc> {
  protected:
    void RunKernels(int subw, int subh) override {
        ref_func_(ref_dst_, 128, src0_, 128, src1_, 128, mask_, 256, w_, h_, subw, subh);
        tst_func_(tst_dst_, 128, src0_, 128, src1_, 128, mask_, 256, w_, h_, subw, subh);
    }
};
// The sources are 16-bit compound values and the destination is 8-bit, so the kernel also has to
// round the result down to pixels.
class LbdCompBlendD16Test : public CompBlendTest<uint16_t, uint8_t, BlendD16MaskFunc> {
  protected:
    LbdCompBlendD16Test() { is_d16_ = true; }
    void RunKernels(int subw, int subh) override {
        // The kernel derives its final rounding from these two values. 3 and 7 are what
        // set_convolve_rounding gives for compound prediction at 8 and 10 bits, and they leave 14
        // - 3 - 7 = 4 bits of extra precision.
        ConvolveParams cp    = {};
        cp.first_round_bits  = 3;
        cp.second_round_bits = 7;
        ref_func_(ref_dst_, 128, src0_, 128, src1_, 128, mask_, 256, w_, h_, subw, subh, &cp);
        tst_func_(tst_dst_, 128, src0_, 128, src1_, 128, mask_, 256, w_, h_, subw, subh, &cp);
    }
};
// Shared base for kernels that take a one-dimensional mask without stride or subsampling. It
// leaves RunKernels abstract; the two classes derived from it choose the mask length.
class LbdCompBlendHVMaskTest : public CompBlendTest<uint8_t, uint8_t, BlendHVMaskFunc> {
  protected:
    LbdCompBlendHVMaskTest() { no_sub_ = true; }
    void run_line(const uint8_t *mask) {
        ref_func_(ref_dst_, 128, src0_, 128, src1_, 128, mask, w_, h_);
        tst_func_(tst_dst_, 128, src0_, 128, src1_, 128, mask, w_, h_);
    }
};
// The mask has one weight per column, so its length is the block's width. The length is tested
// before the mask is requested.
class LbdCompBlendHMaskTest : public LbdCompBlendHVMaskTest {
  protected:
    void RunKernels(int, int) override {
        if (line_runs(w_))
            run_line(ryx_av1_get_obmc_mask(w_));
    }
};
// The mask has one weight per row, so its length is the block's height.
class LbdCompBlendVMaskTest : public LbdCompBlendHVMaskTest {
  protected:
    void RunKernels(int, int) override {
        if (line_runs(h_))
            run_line(ryx_av1_get_obmc_mask(h_));
    }
};
// Same scheme as the 8-bit fixture with 16-bit samples. The bit depth goes in as a last argument
// and changes between the two runs of a test.
class HbdCompBlendTest : public CompBlendTest<uint16_t, uint16_t, HbdBlendMaskFunc> {
  protected:
    void RunKernels(int subw, int subh) override {
        ref_func_(ref_dst_, 128, src0_, 128, src1_, 128, mask_, 256, w_, h_, subw, subh, bd_);
        tst_func_(tst_dst_, 128, src0_, 128, src1_, 128, mask_, 256, w_, h_, subw, subh, bd_);
    }
};
class HbdCompBlendD16Test : public CompBlendTest<uint16_t, uint16_t, HbdBlendD16MaskFunc> {
  protected:
    HbdCompBlendD16Test() { is_d16_ = true; }
    void RunKernels(int subw, int subh) override {
        // The same rounding values serve both depths this fixture runs at, 8 and 10 bits, so only
        // the source range and bd_ differ between the runs.
        ConvolveParams cp    = {};
        cp.first_round_bits  = 3;
        cp.second_round_bits = 7;
        ref_func_(ref_dst_, 128, src0_, 128, src1_, 128, mask_, 256, w_, h_, subw, subh, &cp, bd_);
        tst_func_(tst_dst_, 128, src0_, 128, src1_, 128, mask_, 256, w_, h_, subw, subh, &cp, bd_);
    }
};
// High-bit-depth counterpart of the line-mask base. The masks stay 8-bit, since weights do not
// grow with the bit depth.
class HbdCompBlendHVMaskTest : public CompBlendTest<uint16_t, uint16_t, HbdBlendHVMaskFunc> {
  protected:
    HbdCompBlendHVMaskTest() { no_sub_ = true; }
    void run_line(const uint8_t *mask) {
        ref_func_(ref_dst_, 128, src0_, 128, src1_, 128, mask, w_, h_, bd_);
        tst_func_(tst_dst_, 128, src0_, 128, src1_, 128, mask, w_, h_, bd_);
    }
};
class HbdCompBlendHMaskTest : public HbdCompBlendHVMaskTest {
  protected:
    void RunKernels(int, int) override {
        if (line_runs(w_))
            run_line(ryx_av1_get_obmc_mask(w_));
    }
};
class HbdCompBlendVMaskTest : public HbdCompBlendHVMaskTest {
  protected:
    void RunKernels(int, int) override {
        if (line_runs(h_))
            run_line(ryx_av1_get_obmc_mask(h_));
    }
};

TEST_P(LbdCompBlendTest, BlendA64Mask) { RunBlendCheck(); }
TEST_P(LbdCompBlendD16Test, BlendA64MaskD16) { RunBlendCheck(); }
TEST_P(LbdCompBlendHMaskTest, BlendA64Mask) { RunBlendCheck(); }
TEST_P(LbdCompBlendVMaskTest, BlendA64Mask) { RunBlendCheck(); }
// Body of the high-bit-depth tests. The check between the runs is needed because an assertion
// inside RunBlendCheck returns only from that function; without it the 10-bit run would follow a
// failed 8-bit one. The d16 fixture draws 14-bit sources in the first run and 16-bit ones in the
// second.
#define RYX_HBD_BOTH_DEPTHS \
    bd_ = 8;                \
    RunBlendCheck();        \
    if (HasFatalFailure())  \
        return;             \
    bd_ = 10;               \
    RunBlendCheck();
TEST_P(HbdCompBlendTest, BlendA64Mask) { RYX_HBD_BOTH_DEPTHS }
TEST_P(HbdCompBlendD16Test, BlendA64MaskD16) { RYX_HBD_BOTH_DEPTHS }
TEST_P(HbdCompBlendHMaskTest, BlendA64Mask) { RYX_HBD_BOTH_DEPTHS }
TEST_P(HbdCompBlendVMaskTest, BlendA64Mask) { RYX_HBD_BOTH_DEPTHS }
#undef RYX_HBD_BOTH_DEPTHS

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LbdCompBlendD16Test);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HbdCompBlendTest);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HbdCompBlendD16Test);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HbdCompBlendHMaskTest);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HbdCompBlendVMaskTest);

// Makes a single parameter tuple. The scalar kernel has to come first, because the fixture takes
// element 0 as its reference.
#define RYX_PAIR(ref, tst) ::testing::Values(std::make_tuple(ref, tst))
INSTANTIATE_TEST_SUITE_P(SSE4_1, LbdCompBlendTest, RYX_PAIR(ryx_aom_blend_a64_mask_c, ryx_aom_blend_a64_mask_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, LbdCompBlendTest, RYX_PAIR(ryx_aom_blend_a64_mask_c, ryx_aom_blend_a64_mask_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, LbdCompBlendD16Test,
                         RYX_PAIR(ryx_aom_lowbd_blend_a64_d16_mask_c, ryx_aom_lowbd_blend_a64_d16_mask_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, LbdCompBlendD16Test,
                         RYX_PAIR(ryx_aom_lowbd_blend_a64_d16_mask_c, ryx_aom_lowbd_blend_a64_d16_mask_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, LbdCompBlendHMaskTest,
                         RYX_PAIR(ryx_aom_blend_a64_hmask_c, ryx_aom_blend_a64_hmask_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, LbdCompBlendHMaskTest, RYX_PAIR(ryx_aom_blend_a64_hmask_c, ryx_aom_blend_a64_hmask_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, LbdCompBlendVMaskTest,
                         RYX_PAIR(ryx_aom_blend_a64_vmask_c, ryx_aom_blend_a64_vmask_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, LbdCompBlendVMaskTest, RYX_PAIR(ryx_aom_blend_a64_vmask_c, ryx_aom_blend_a64_vmask_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, HbdCompBlendTest,
                         RYX_PAIR(ryx_aom_highbd_blend_a64_mask_c, ryx_aom_highbd_blend_a64_mask_sse4_1));
INSTANTIATE_TEST_SUITE_P(SSE4_1, HbdCompBlendD16Test,
                         RYX_PAIR(ryx_aom_highbd_blend_a64_d16_mask_c, ryx_aom_highbd_blend_a64_d16_mask_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, HbdCompBlendD16Test,
                         RYX_PAIR(ryx_aom_highbd_blend_a64_d16_mask_c, ryx_aom_highbd_blend_a64_d16_mask_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, HbdCompBlendHMaskTest,
                         RYX_PAIR(ryx_aom_highbd_blend_a64_hmask_16bit_c, ryx_aom_highbd_blend_a64_hmask_16bit_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, HbdCompBlendHMaskTest,
                         RYX_PAIR(ryx_aom_highbd_blend_a64_hmask_16bit_c, ryx_aom_highbd_blend_a64_hmask_16bit_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, HbdCompBlendVMaskTest,
                         RYX_PAIR(ryx_aom_highbd_blend_a64_vmask_16bit_c, ryx_aom_highbd_blend_a64_vmask_16bit_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, HbdCompBlendVMaskTest,
                         RYX_PAIR(ryx_aom_highbd_blend_a64_vmask_16bit_c, ryx_aom_highbd_blend_a64_vmask_16bit_avx2));
#undef RYX_PAIR

/* Difference-weighted masks: each variant against its scalar kernel, mask
 * byte for mask byte, both mask types, every block size. */
using BuildDiffwtdMaskFunc       = void (*)(RYX_DIFFWTD_ARGS(uint8_t));
using BuildDiffwtdMaskHighbdFunc = void (*)(RYX_DIFFWTD_ARGS(uint16_t), int32_t);
using BuildDiffwtdMaskD16Func    = void (*)(RYX_DIFFWTD_ARGS(uint16_t), const ConvolveParams *, int32_t);

// The parameter is an index into the size tables plus the kernel under test. The scalar kernel is
// called by name and is not part of the parameter.
class BuildCompDiffwtdMaskTest : public ::testing::TestWithParam<std::tuple<int, BuildDiffwtdMaskFunc>> {
  public:
    void TearDown() override {}

  protected:
    // Draws 100 pairs of sources for one block size and compares the two masks after each pair.
    // The caller must test HasFatalFailure before going on to another mask type.
    void RunMaskCheck(int mask_type) {
        const int w = kWidths[std::get<0>(GetParam())], h = kHeights[std::get<0>(GetParam())];
        // 16384 is 128 * 128, the largest block. Smaller blocks are stored packed, with the width
        // as stride, so a 4x16 block uses the first 64 entries.
        uint8_t   src0[16384], src1[16384], mask_ref[16384], mask_test[16384];
        for (int iteration = 0; iteration < 100; ++iteration) {
            for (int k = 0; k < w * h; ++k) {
                src0[k] = (uint8_t)rnd_.random();
                src1[k] = (uint8_t)rnd_.random();
            }
            // Height comes before width in these calls, the reverse of the blend kernels above.
            // Swapped values would go unnoticed on square blocks only.
            ryx_av1_build_compound_diffwtd_mask_c(mask_ref, (uint8_t)mask_type, src0, w, src1, w, h, w);
            std::get<1>(GetParam())(mask_test, (uint8_t)mask_type, src0, w, src1, w, h, w);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    ASSERT_EQ(mask_ref[c + r * w], mask_test[c + r * w])
                        << "[" << r << "," << c << "] " << iteration << " @ " << w << "x" << h << " inv " << mask_type;
        }
    }
    RYXRandom rnd_{0, 255};
};

/* Sources drawn up to 2^bd - 1 (the whole range of the bit depth). */
class BuildCompDiffwtdMaskHighbdTest
    : public ::testing::TestWithParam<std::tuple<int, BuildDiffwtdMaskHighbdFunc>> {
  public:
    void TearDown() override {}

  protected:
    void RunMaskCheck(int mask_type, int bd) {
        const int w = kWidths[std::get<0>(GetParam())], h = kHeights[std::get<0>(GetParam())];
        uint16_t  src0[16384], src1[16384];
        uint8_t   mask_ref[16384], mask_test[16384];
        for (int iteration = 0; iteration < 100; ++iteration) {
            for (int k = 0; k < w * h; ++k) {
                // The mask keeps the low bd bits of the draw, which at 10 bits means values from 0
                // to 1023.
                src0[k] = (uint16_t)(rnd_.random() & ((1 << bd) - 1));
                src1[k] = (uint16_t)(rnd_.random() & ((1 << bd) - 1));
            }
            ryx_av1_build_compound_diffwtd_mask_highbd_c(mask_ref, (uint8_t)mask_type, src0, w, src1, w, h, w, bd);
            std::get<1>(GetParam())(mask_test, (uint8_t)mask_type, src0, w, src1, w, h, w, bd);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    ASSERT_EQ(mask_ref[c + r * w], mask_test[c + r * w])
                        << "[" << r << "," << c << "] " << iteration << " @ " << w << "x" << h << " inv " << mask_type
                        << " bd " << bd;
        }
    }
    // RunMaskCheck cuts every draw down to bd bits, so one generator serves both depths.
    RYXRandom rnd_{16, false};
};

// The parameter order differs from the two fixtures above: element 0 is the bit depth, element 1
// the kernel and element 2 the block-size index.
class BuildCompDiffwtdMaskD16Test
    : public ::testing::TestWithParam<std::tuple<int, BuildDiffwtdMaskD16Func, int>> {
  public:
    void TearDown() override {}

  protected:
    RYXRandom rnd_{16, false};
};

// The second mask type runs only if the first passed, since a fatal failure in RunMaskCheck does
// not end the test body by itself.
TEST_P(BuildCompDiffwtdMaskTest, MatchTest) {
    RunMaskCheck(0);
    if (HasFatalFailure())
        return;
    RunMaskCheck(1);
}

TEST_P(BuildCompDiffwtdMaskHighbdTest, MatchTest) {
    for (int bd : {8, 10})
        for (int type : {0, 1}) {
            RunMaskCheck(type, bd);
            if (HasFatalFailure())
                return;
        }
}

TEST_P(BuildCompDiffwtdMaskD16Test, MatchTest) {
    const int      bd = std::get<0>(GetParam());
    const int      w = kWidths[std::get<2>(GetParam())], h = kHeights[std::get<2>(GetParam())];
    ConvolveParams cp = {};
    // The 1 selects compound rounding, which gives 3 and 7 bits at both depths tested here.
    set_convolve_rounding(&cp, 1, bd);
    cp.compound_output = 1;
    // Largest compound value for this depth, used as a bit mask. At 8 bits the shift is 8 + 16 - 3
    // - 7 = 14 and p is 16383; at 10 bits it is 16 and p is 65535, which still fits uint16_t.
    const int p        = (1 << (bd + 16 - cp.first_round_bits - cp.second_round_bits)) - 1;
    uint16_t  src0[16384], src1[16384];
    uint8_t   mask_ref[16384], mask_test[16384];
    // The sources are drawn once and shared by both mask types, so this test makes one round per
    // type where the fixtures above make 100.
    for (int k = 0; k < 16384; ++k) {
        src0[k] = (uint16_t)(rnd_.random() & p);
        src1[k] = (uint16_t)(rnd_.random() & p);
    }
    for (int type : {0, 1}) {
        ryx_av1_build_compound_diffwtd_mask_d16_c(mask_ref, (uint8_t)type, src0, w, src1, w, h, w, &cp, bd);
        std::get<1>(GetParam())(mask_test, (uint8_t)type, src0, w, src1, w, h, w, &cp, bd);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                ASSERT_EQ(mask_ref[c + r * w], mask_test[c + r * w])
                    << "Mismatch at unit tests for BuildCompDiffwtdMaskD16Test\n Pixel mismatch at index [" << r << ","
                    << c << "]  @ " << w << "x" << h << " inv " << type;
    }
}

// One test per block size: Range excludes its end, so the indices are 0 to 21.
INSTANTIATE_TEST_SUITE_P(SSE4_1, BuildCompDiffwtdMaskTest,
                         ::testing::Combine(::testing::Range(0, 22),
                                            ::testing::Values(ryx_av1_build_compound_diffwtd_mask_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, BuildCompDiffwtdMaskTest,
                         ::testing::Combine(::testing::Range(0, 22),
                                            ::testing::Values(ryx_av1_build_compound_diffwtd_mask_avx2)));
INSTANTIATE_TEST_SUITE_P(SSSE3, BuildCompDiffwtdMaskHighbdTest,
                         ::testing::Combine(::testing::Range(0, 22),
                                            ::testing::Values(ryx_av1_build_compound_diffwtd_mask_highbd_ssse3)));
INSTANTIATE_TEST_SUITE_P(AVX2, BuildCompDiffwtdMaskHighbdTest,
                         ::testing::Combine(::testing::Range(0, 22),
                                            ::testing::Values(ryx_av1_build_compound_diffwtd_mask_highbd_avx2)));
// Range(8, 11, 2) yields the depths 8 and 10. With 22 block sizes and one kernel that makes 44
// tests per instruction set.
INSTANTIATE_TEST_SUITE_P(SSE4_1, BuildCompDiffwtdMaskD16Test,
                         ::testing::Combine(::testing::Range(8, 11, 2),
                                            ::testing::Values(ryx_av1_build_compound_diffwtd_mask_d16_sse4_1),
                                            ::testing::Range(0, 22)));
INSTANTIATE_TEST_SUITE_P(AVX2, BuildCompDiffwtdMaskD16Test,
                         ::testing::Combine(::testing::Range(8, 11, 2),
                                            ::testing::Values(ryx_av1_build_compound_diffwtd_mask_d16_avx2),
                                            ::testing::Range(0, 22)));

} // namespace
