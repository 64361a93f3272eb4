/* The SIMD block SADs of motion search against their scalar kernels. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "base/threads.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "dsp/sad.h"
#include "gtest/gtest.h"
#include "kernels/sad_table.h"
#include "kernels/sad_test_base.h"
#include "kernels/simd_suite.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

RYX_SIMD_SUITE(Sad, SSE4_1, sad_table);
RYX_SIMD_SUITE(Sad, AVX2, sad_table);
RYX_SIMD_SUITE(Sad, AVX512, sad_table);

using namespace sad_test;

// Pairs are width then height, as check_block reads them, while the kernels take height before
// width. No side exceeds 128, which is what the 128 * 128 sample buffers of SADTestBase16bit can
// hold; a larger size needs a larger kSamples first.
const SadBlockSize sad_16bit_block_sizes[] = {
    {16, 10}, {16, 5},  {32, 10}, {32, 20},  {64, 20},   {64, 64}, {64, 32}, {32, 64}, {32, 32}, {32, 16},
    {16, 32}, {16, 16}, {16, 8},  {8, 16},   {8, 8},     {8, 4},   {4, 4},   {4, 8},   {4, 16},  {16, 4},
    {8, 32},  {32, 8},  {16, 64}, {16, 128}, {128, 128}, {64, 16}, {24, 24}, {24, 16}, {16, 24}, {24, 8},
    {8, 24},  {64, 24}, {48, 24}, {32, 24},  {24, 32},   {48, 48}, {48, 16}, {48, 32}, {16, 48}, {32, 48},
    {48, 64}, {64, 48}, {64, 48}, {128, 64}, {64, 128},  {128, 128}};

using NxmSadFn   = uint32_t (*)(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint32_t, uint32_t);
using Sad16bitFn = uint32_t (*)(const uint16_t *, uint32_t, const uint16_t *, uint32_t, uint32_t, uint32_t);

// Runs one kernel over one fill pattern and every size in sad_block_sizes. The pattern goes to
// SADTestBase, which supplies the buffers and strides, and the function pointer stays here.
// GetParam already works in the constructor because gtest sets the parameter before it builds the
// fixture.
class SADTest : public ::testing::WithParamInterface<std::tuple<TestPattern, NxmSadFn>>, public SADTestBase {
  public:
    SADTest() : SADTestBase(std::get<0>(GetParam())), func_(std::get<1>(GetParam())) {}

  protected:
    // Prepares the data once per size and gives both kernels the same pointers and strides, so a
    // mismatch can come only from the kernels. The arguments swap on the way: this method takes
    // width first, the kernels take height first.
    void check_block(int width, int height) {
        prepare_block_data(width, height);
        const uint32_t ref_sad =
            ryx_nxm_sad_kernel_c(src_aligned_, src_stride_, ref1_aligned_, ref1_stride_, height, width);
        const uint32_t test_sad = func_(src_aligned_, src_stride_, ref1_aligned_, ref1_stride_, height, width);
        EXPECT_EQ(ref_sad, test_sad) << "Size: " << width << "x" << height << " " << std::endl
                                     << "compare ref_sad(" << ref_sad << ") and test_sad(" << test_sad << ") error";
    }
    // Kernel under test, fixed for the life of the fixture; the scalar ryx_nxm_sad_kernel_c is the
    // yardstick.
    NxmSadFn func_;
};
// gtest reports a failure for a TEST_P suite that has no instantiation; this line permits that
// state, so a build that drops the instantiations below still passes.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SADTest);

TEST_P(SADTest, SADTest) {
    for (const auto &s : sad_block_sizes) check_block(std::get<0>(s), std::get<1>(s));
}

// The first argument becomes the prefix of the test names, as in SSE4_1/SADTest.SADTest/0, so a
// gtest filter can pick a single instruction-set level. Combine pairs each pattern with the one
// kernel.
INSTANTIATE_TEST_SUITE_P(SSE4_1, SADTest,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::Values(ryx_nxm_sad_kernel_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, SADTest,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::Values(ryx_nxm_sad_kernel_avx2)));
INSTANTIATE_TEST_SUITE_P(AVX512, SADTest,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::Values(ryx_nxm_sad_kernel_avx512)));

// Owns the two 16-bit sample buffers for one test. SetUp allocates them, prepare_data_16bit fills
// them and TearDown frees them, so the derived class must fill them after SetUp, from the test
// body, and never from its constructor.
class SADTestBase16bit : public ::testing::Test {
  protected:
    explicit SADTestBase16bit(TestPattern p) : test_pattern_(p) {}
    // A failed ASSERT here is fatal, and gtest then skips the test body, so prepare_data_16bit
    // never writes through a null pointer.
    void SetUp() override {
        src_ = (uint16_t *)aligned_test_malloc(kSamples * sizeof(uint16_t));
        ref_ = (uint16_t *)aligned_test_malloc(kSamples * sizeof(uint16_t));
        ASSERT_NE(src_, nullptr);
        ASSERT_NE(ref_, nullptr);
    }
    void TearDown() override {
        aligned_test_free(src_);
        aligned_test_free(ref_);
    }
    // Fills both buffers to their full length whatever the block size, so samples outside a small
    // block hold the pattern too. The two extreme patterns put the operands 65535 apart in
    // opposite directions, which exercises both signs of the difference. The generator comes by
    // reference so that successive calls continue its sequence.
    void prepare_data_16bit(RYXRandom &rnd) {
        for (size_t i = 0; i < kSamples; ++i)
            src_[i] = test_pattern_ == SRC_ZERO_REF_MAX   ? 0
                      : test_pattern_ == SRC_MAX_REF_ZERO ? 65535
                                                          : (uint16_t)rnd.random();
        for (size_t i = 0; i < kSamples; ++i)
            ref_[i] = test_pattern_ == SRC_ZERO_REF_MAX   ? 65535
                      : test_pattern_ == SRC_MAX_REF_ZERO ? 0
                                                          : (uint16_t)rnd.random();
        // An odd stride moves each reference row to another alignment. The widest and tallest
        // block still fits: its last sample is at 127 * 127 + 127 = 16256, below the 16384 samples
        // allocated. The change lasts for the rest of the fixture, which has one pattern only.
        if (test_pattern_ == RANDOM_ODD_STRIDE)
            ref_stride_ = 127;
    }

    // Exactly enough for a 128x128 block at a stride of 128, whose last sample is at 127 * 128 +
    // 127 = 16383. A larger stride or block would read past the end.
    static constexpr size_t kSamples = 128 * 128;
    // With a reference stride of 64, the rows of a block wider than 64 overlap: row 1 of a
    // 128-wide block starts in the middle of row 0. That is valid because the kernels take const
    // pointers and only sum what they read.
    int32_t     src_stride_ = 128, ref_stride_ = 64;
    TestPattern test_pattern_;
    uint16_t   *src_ = nullptr, *ref_ = nullptr;
};

// Compares a 16-bit SAD kernel with ryx_aom_sad_16b_kernel_c. The buffers and the pattern come
// from SADTestBase16bit, the function pointer from the second half of the parameter.
class SADTestSubSample16bit : public ::testing::WithParamInterface<std::tuple<TestPattern, Sad16bitFn>>,
                              public SADTestBase16bit {
  public:
    SADTestSubSample16bit() : SADTestBase16bit(std::get<0>(GetParam())), func_(std::get<1>(GetParam())) {}

  protected:
    /* Random patterns run 30 fills of one running generator: 30 data sets. */
    void check_block(int width, int height) {
        // Only RANDOM_FILL gains from repeating at each size; the constant patterns would rebuild
        // identical data, and RANDOM_ODD_STRIDE runs a single set.
        const int repeats = test_pattern_ == RANDOM_FILL ? 30 : 1;
        // Created outside the loop, so each repeat draws new samples from the same sequence. The
        // range covers all 16-bit values, not just those of a 10- or 12-bit picture.
        RYXRandom rnd(0, 65535);
        for (int i = 0; i < repeats; ++i) {
            prepare_data_16bit(rnd);
            const uint32_t sad_ref = ryx_aom_sad_16b_kernel_c(src_, src_stride_, ref_, ref_stride_, height, width);
            const uint32_t sad_test = func_(src_, src_stride_, ref_, ref_stride_, height, width);
            EXPECT_EQ(sad_ref, sad_test) << "Size: " << width << "x" << height << " " << std::endl
                                         << "Mismatch: sad_ref: " << sad_ref << " sad_test: " << sad_test
                                         << " repeat: " << i;
        }
    }
    Sad16bitFn func_;
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SADTestSubSample16bit);

TEST_P(SADTestSubSample16bit, SADTestSubSample16bit) {
    for (const auto &s : sad_16bit_block_sizes) check_block(std::get<0>(s), std::get<1>(s));
}

INSTANTIATE_TEST_SUITE_P(AVX2, SADTestSubSample16bit,
                         ::testing::Combine(::testing::ValuesIn(test_pattern_list),
                                            ::testing::Values(sad_16b_kernel_avx2)));

/* Square blocks of side 4 to 128, about 10^7 / side^2 calls each, once. */
TEST(SADTestSubSample16bitAVX2, DISABLED_Speed) {
    // The DISABLED_ prefix keeps this timing run out of normal runs; gtest executes it only with
    // --gtest_also_run_disabled_tests.
    RYXRandom             rnd(0, 65535);
    std::vector<uint16_t> src_(128 * 128), ref_(128 * 128);
    for (auto &v : src_) v = (uint16_t)rnd.random();
    for (auto &v : ref_) v = (uint16_t)rnd.random();
    const uint32_t src_stride_ = 128, ref_stride_ = 128;
    for (uint32_t side = 4; side <= 128; side += 4) {
        // Keeps the number of samples per size about equal, so small blocks are timed over enough
        // calls: side 4 gives 10000000 / 16 = 625000 calls, side 128 gives 10000000 / 16384 = 610.
        const uint32_t n = 10000000 / (side * side);
        uint32_t       sad_ref = 0, sad_test = 0;
        int64_t        s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (uint32_t i = 0; i < n; ++i)
            sad_ref = ryx_aom_sad_16b_kernel_c(src_.data(), src_stride_, ref_.data(), ref_stride_, side, side);
        // One reading serves as the end of the scalar loop and the start of the vector loop, so
        // nothing else may be put between the two loops without being charged to the second.
        get_time(&s1, &u1);
        for (uint32_t i = 0; i < n; ++i)
            sad_test = sad_16b_kernel_avx2(src_.data(), src_stride_, ref_.data(), ref_stride_, side, side);
        get_time(&s2, &u2);
        EXPECT_EQ(sad_ref, sad_test) << side << "x" << side;
        // Times are in milliseconds, hence the factor 1000000 / n for nanoseconds per call: 5 ms
        // over 625000 calls is 8 ns. The comparison is scalar time over vector time, so above 1
        // means the vector kernel is faster.
        const double time_c = compute_elapsed_ms(s0, u0, s1, u1), time_o = compute_elapsed_ms(s1, u1, s2, u2);
        printf("Average Nanoseconds per Function Call\n");
        printf("    ryx_aom_sad_16b_kernel_c  (%dx%d) : %6.2f\n", side, side, time_c * 1000000 / n);
        printf("    ryx_aom_sad_16bit_kernel_opt(%dx%d) : %6.2f   (Comparison: %5.2fx)\n", side, side,
               time_o * 1000000 / n, time_c / time_o);
    }
}

/* Largest sums: every sample 255 (65535) apart. */
TEST(SadExtremesAVX2, ZeroAgainstMaximumGivesTheLargestSums) {
    // The 8-bit buffers have two rows more than a 128x128 block needs, because references below
    // start one and two samples in: the last sample read is then 127 * 128 + 127 + 2 = 16385, past
    // a plain 128 * 128 buffer.
    std::vector<uint8_t>  zero8(128 * 130, 0), max8(128 * 130, 255);
    std::vector<uint16_t> zero16(128 * 128, 0), max16(128 * 128, 65535);
    // 128 * 128 * 255 = 4177920. The next call swaps the operands, so the absolute value is tried
    // with the larger sample on either side.
    EXPECT_EQ(ryx_nxm_sad_kernel_avx2(zero8.data(), 128, max8.data(), 128, 128, 128), 4177920u);
    EXPECT_EQ(ryx_aom_sad128x128_avx2(max8.data(), 128, zero8.data(), 128), 4177920u);
    EXPECT_EQ(ryx_nxm_sad_kernel_avx2(zero8.data(), 64, max8.data(), 64, 64, 64), 1044480u);
    // 128 * 128 * 65535 = 1073725440, which still fits 32 bits. A difference of 65535 read as a
    // signed 16-bit value would be -1, so a kernel that widens with the wrong sign fails here.
    EXPECT_EQ(sad_16b_kernel_avx2(zero16.data(), 128, max16.data(), 128, 128, 128), 1073725440u);
    // The last reference equals the source and must give 0 while the others give the maximum, so a
    // kernel that mixes up its four results is caught. For 4x16 the maximum is 64 * 255 = 16320.
    const uint8_t *refs[4] = {max8.data(), max8.data() + 1, max8.data() + 2, zero8.data()};
    uint32_t       sads[4];
    ryx_aom_sad4x16x4d_avx2(zero8.data(), 128, refs, 128, sads);
    EXPECT_EQ(sads[0], 16320u);
    EXPECT_EQ(sads[2], 16320u);
    EXPECT_EQ(sads[3], 0u);
    ryx_aom_sad128x128x4d_avx2(zero8.data(), 128, refs, 128, sads);
    EXPECT_EQ(sads[1], 4177920u);
    EXPECT_EQ(sads[3], 0u);
}

/* The pointers at the processor's best level, called with sizes the vector
 * routines have no scheme for: the sums are exact. */
TEST(SadFallbackAVX2, UnservedSizesThroughThePointersAreExact) {
    // Declared ahead of the set-up calls so that it is constructed before them, and destroyed at
    // the end of the test, after the last call through the pointers.
    simd_test::KernelTableGuard guard;
    setup_common_dsp_rtcd(get_cpu_flags_to_use());
    setup_aom_dsp_rtcd(get_cpu_flags_to_use());
    // If the pointer still held the scalar kernel, the cases below would pass without running any
    // vector code, so the test stops here instead.
    ASSERT_TRUE(ryx_nxm_sad_kernel != ryx_nxm_sad_kernel_c);
    std::vector<uint8_t> zero(200 * 130, 0), full(200 * 130, 255);
    struct Case {
        // Width comes first here but last in the kernel call, which is why the calls below pass
        // c.h, c.w.
        uint32_t w, h;
    };
    // Heights past the 16-bit range of narrow row sums, odd heights, widths
    // without a routine of their own.
    const Case cases[] = {{8, 64}, {8, 128}, {4, 127}, {8, 5},  {4, 3},  {2, 8},   {12, 5}, {20, 5},
                          {64, 5}, {24, 7}, {40, 1}, {56, 3}, {128, 1}, {96, 9}, {130, 2}, {1, 1}};
    // Each case is checked twice: with constant buffers, where the sum is known by formula, and
    // with random ones, where a plain loop supplies it. At 8x64 each row adds 8 * 255 = 2040; 32
    // rows reach 65280 and the 33rd passes 65535, so a 16-bit running sum would wrap.
    for (const Case &c : cases) {
        EXPECT_EQ(ryx_nxm_sad_kernel(full.data(), 200, zero.data(), 199, c.h, c.w), 255u * c.w * c.h)
            << c.w << "x" << c.h;
        RYXRandom rnd(0, 255);
        std::vector<uint8_t> a(200 * 130), b(200 * 130);
        for (auto &v : a) v = (uint8_t)rnd.random();
        for (auto &v : b) v = (uint8_t)rnd.random();
        // Summed by hand rather than by the scalar kernel, so an error shared by the scalar and
        // vector kernels would still show. The uint8_t operands promote to int, so the difference
        // keeps its sign until abs.
        uint32_t want = 0;
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) want += (uint32_t)abs(a[y * 201 + x + 3] - b[y * 197 + x]);
        // The offset of 3 and the odd strides 201 and 197 change the alignment from row to row,
        // and unequal strides expose a kernel that advances both pointers by the same one. The
        // tallest case, 8x128, ends at 3 + 127 * 201 + 7 = 25537, inside the 26000 bytes.
        EXPECT_EQ(ryx_nxm_sad_kernel(a.data() + 3, 201, b.data(), 197, c.h, c.w), want) << c.w << "x" << c.h;
    }
    // Sized for the 130-wide case, two samples more than 128. The sums stay exact in 32 bits: 12x5
    // gives 65535 * 60 = 3932100.
    std::vector<uint16_t> z16(130 * 130, 0), f16(130 * 130, 65535);
    for (const Case &c : {Case{6, 4}, Case{10, 3}, Case{12, 5}, Case{8, 7}, Case{4, 9}, Case{130, 3}})
        EXPECT_EQ(sad_16b_kernel(f16.data(), 130, z16.data(), 130, c.h, c.w), 65535u * c.w * c.h)
            << c.w << "x" << c.h;
}

/* Block-size tables of the fixed-size kernels. */
struct MeSadSize {
    int w, h;
};
// This table and the function tables expand the same RYX_DSP_BLOCK_SIZES list, so index i means
// one block size in all of them. Adding a size to the list extends them together.
const MeSadSize me_sad_sizes[] = {
#define RYX_ME_SIZE(w, h) {w, h},
    RYX_DSP_BLOCK_SIZES(RYX_ME_SIZE)
#undef RYX_ME_SIZE
};
// The ## operators paste the sizes into a function name: the pair 64, 16 yields
// ryx_aom_sad64x16_c. Each listed size therefore needs a function of that name, or the build
// fails.
const RyxSadFn sad_c_funcs[] = {
#define RYX_ME_FN(w, h) ryx_aom_sad##w##x##h##_c,
    RYX_DSP_BLOCK_SIZES(RYX_ME_FN)
#undef RYX_ME_FN
};
const RyxSadFn sad_avx2_funcs[] = {
#define RYX_ME_FN(w, h) ryx_aom_sad##w##x##h##_avx2,
    RYX_DSP_BLOCK_SIZES(RYX_ME_FN)
#undef RYX_ME_FN
};
const RyxSadX4dFn sad_x4d_c_funcs[] = {
#define RYX_ME_FN(w, h) ryx_aom_sad##w##x##h##x4d_c,
    RYX_DSP_BLOCK_SIZES(RYX_ME_FN)
#undef RYX_ME_FN
};
const RyxSadX4dFn sad_x4d_avx2_funcs[] = {
#define RYX_ME_FN(w, h) ryx_aom_sad##w##x##h##x4d_avx2,
    RYX_DSP_BLOCK_SIZES(RYX_ME_FN)
#undef RYX_ME_FN
};
/* The 64- and 128-wide sizes (the last six); the 64-wide four-reference
 * SADs stay the AVX2 ones under AVX-512. */
const RyxSadFn sad_avx512_funcs[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     ryx_aom_sad64x16_avx512, ryx_aom_sad64x32_avx512, ryx_aom_sad64x64_avx512,
                                     ryx_aom_sad64x128_avx512, ryx_aom_sad128x64_avx512, ryx_aom_sad128x128_avx512};
// Written out by hand, so it does not follow the size list: sixteen nulls and six functions match
// it only while the list has 22 entries with these six last, in this order. A null entry makes the
// run functions skip that size.
const RyxSadX4dFn sad_x4d_avx512_funcs[] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, ryx_aom_sad64x16x4d_avx2, ryx_aom_sad64x32x4d_avx2, ryx_aom_sad64x64x4d_avx2,
    ryx_aom_sad64x128x4d_avx2, ryx_aom_sad128x64x4d_avx512, ryx_aom_sad128x128x4d_avx512};
// Loop bound for every table handed to the run functions, which get a bare pointer and cannot
// check its length. Each such table must have this many entries.
constexpr int kMeSizes = (int)(sizeof(me_sad_sizes) / sizeof(me_sad_sizes[0]));

/* A source and a reference of 128 (131 for four references one row apart)
 * rows at strides of 192 or 256, fully random. */
struct MeSadBuffers {
    // extra_rows is 0 for single-reference runs and 3 for four-reference runs. The fourth
    // reference starts three rows down, so a 128-row block there needs 131 rows. The strides must
    // be drawn before the buffers are sized from them.
    explicit MeSadBuffers(int extra_rows) {
        src_stride = (int)get_random_stride(128, 64);
        ref_stride = (int)get_random_stride(128, 64);
        src.resize((size_t)src_stride * 128);
        ref.resize((size_t)ref_stride * (128 + extra_rows));
        buf_random_u8(src.data(), (uint32_t)src.size());
        buf_random_u8(ref.data(), (uint32_t)ref.size());
        for (int i = 0; i < 4; ++i) refs[i] = ref.data() + (size_t)i * ref_stride;
    }
    int                  src_stride, ref_stride;
    std::vector<uint8_t> src, ref;
    // These point into the storage of ref, so ref must not be resized after construction, and a
    // copy of the struct would still point at the buffer of the original.
    const uint8_t       *refs[4];
};

// Ten rounds, each with new strides and samples; within a round all sizes read the same buffers
// from their start. Sizes with a null entry are passed over, so a table may cover just some of
// them.
void run_sad_match(const RyxSadFn *funcs) {
    for (int iter = 0; iter < 10; ++iter) {
        MeSadBuffers b(0);
        for (int i = 0; i < kMeSizes; ++i) {
            if (!funcs[i])
                continue;
            const uint32_t sad_org = sad_c_funcs[i](b.src.data(), b.src_stride, b.ref.data(), b.ref_stride);
            const uint32_t sad_opt = funcs[i](b.src.data(), b.src_stride, b.ref.data(), b.ref_stride);
            EXPECT_EQ(sad_org, sad_opt) << me_sad_sizes[i].w << "x" << me_sad_sizes[i].h;
        }
    }
}

void run_sad_x4d_match(const RyxSadX4dFn *funcs) {
    for (int iter = 0; iter < 10; ++iter) {
        MeSadBuffers b(3);
        for (int i = 0; i < kMeSizes; ++i) {
            if (!funcs[i])
                continue;
            uint32_t sad_array_org[4], sad_array_opt[4];
            // Filling the output with noise first means that a result the kernel fails to write
            // shows up as a mismatch instead of passing on a leftover value.
            buf_random_u32(sad_array_opt, 4);
            sad_x4d_c_funcs[i](b.src.data(), b.src_stride, b.refs, b.ref_stride, sad_array_org);
            funcs[i](b.src.data(), b.src_stride, b.refs, b.ref_stride, sad_array_opt);
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(sad_array_org[l], sad_array_opt[l]) << me_sad_sizes[i].w << "x" << me_sad_sizes[i].h;
        }
    }
}

// Times count calls in a row and returns milliseconds. The callable is a template parameter, not a
// std::function, so the compiler can inline the lambda and little but the kernel call is measured.
template <class Call> double time_ms(uint32_t count, Call call) {
    int64_t s0, u0, s1, u1;
    get_time(&s0, &u0);
    for (uint32_t i = 0; i < count; ++i) call();
    get_time(&s1, &u1);
    return compute_elapsed_ms(s0, u0, s1, u1);
}

void run_sad_speed(const RyxSadFn *funcs) {
    MeSadBuffers b(0);
    for (int i = 0; i < kMeSizes; ++i) {
        if (!funcs[i])
            continue;
        // The call count falls with w + h, not with the area: 64x64 gets 100000000 / 128 = 781250
        // calls, 4x4 gets 12500000. Large blocks therefore take longer in total.
        const unsigned w = me_sad_sizes[i].w, h = me_sad_sizes[i].h, count = 100000000 / (w + h);
        uint32_t       sad_org = 0, sad_opt = 0;
        const double   time_c =
            time_ms(count, [&] { sad_org = sad_c_funcs[i](b.src.data(), b.src_stride, b.ref.data(), b.ref_stride); });
        const double time_opt =
            time_ms(count, [&] { sad_opt = funcs[i](b.src.data(), b.src_stride, b.ref.data(), b.ref_stride); });
        // Compares the results of the last timed calls, so the timing run also checks the sums and
        // the results are used.
        EXPECT_EQ(sad_org, sad_opt);
        printf("Average Nanoseconds per Function Call\n");
        printf("    aom_sad%2ux%2u_c()   : %6.2f\n", w, h, time_c * 1000000 / count);
        printf("    aom_sad%2ux%2u_opt() : %6.2f   (Comparison: %5.2fx)\n", w, h, time_opt * 1000000 / count,
               time_c / time_opt);
    }
}

void run_sad_x4d_speed(const RyxSadX4dFn *funcs) {
    MeSadBuffers b(3);
    uint32_t     sad_array_org[4], sad_array_opt[4];
    buf_random_u32(sad_array_opt, 4);
    for (int i = 0; i < kMeSizes; ++i) {
        if (!funcs[i])
            continue;
        const int    w = me_sad_sizes[i].w, h = me_sad_sizes[i].h;
        // A fifth of the calls of run_sad_speed, since each call here sums four blocks: 64x64 gets
        // 156250.
        const auto   count = (uint32_t)(20000000 / (w + h));
        const double time_c =
            time_ms(count, [&] { sad_x4d_c_funcs[i](b.src.data(), b.src_stride, b.refs, b.ref_stride, sad_array_org); });
        const double time_opt =
            time_ms(count, [&] { funcs[i](b.src.data(), b.src_stride, b.refs, b.ref_stride, sad_array_opt); });
        for (int l = 0; l < 4; ++l) EXPECT_EQ(sad_array_org[l], sad_array_opt[l]);
        printf("Average Nanoseconds per Function Call\n");
        printf("    aom_sad%2dx%2d_c()   : %6.2f\n", w, h, time_c * 1000000 / count);
        printf("    aom_sad%2dx%2d_opt() : %6.2f   (Comparison: %5.2fx)\n", w, h, time_opt * 1000000 / count,
               time_c / time_opt);
    }
}

TEST(MotionEstimation_AVX2, sadMxN_match) { run_sad_match(sad_avx2_funcs); }
TEST(MotionEstimation_AVX2, sadMxNx4d_match) { run_sad_x4d_match(sad_x4d_avx2_funcs); }
TEST(MotionEstimation_AVX2, DISABLED_sadMxN_speed) { run_sad_speed(sad_avx2_funcs); }
TEST(MotionEstimation_AVX2, DISABLED_sadMxNx4d_speed) { run_sad_x4d_speed(sad_x4d_avx2_funcs); }
TEST(AVX512_MotionEstimation_avx512, sadMxN_match) { run_sad_match(sad_avx512_funcs); }
// The four 64-wide entries of this table are AVX2 functions, so only 128x64 and 128x128 exercise
// AVX-512 code here.
TEST(AVX512_MotionEstimation_avx512, sadMxNx4d_match) { run_sad_x4d_match(sad_x4d_avx512_funcs); }
TEST(AVX512_MotionEstimation_avx512, DISABLED_sadMxN_speed) { run_sad_speed(sad_avx512_funcs); }
TEST(AVX512_MotionEstimation_avx512, DISABLED_sadMxNx4d_speed) { run_sad_x4d_speed(sad_x4d_avx512_funcs); }

TEST(SadExtremesAVX512, ZeroAgainstMaximumGivesTheLargestSums) {
    std::vector<uint8_t> zero(128 * 130, 0), full(128 * 130, 255);
    EXPECT_EQ(ryx_aom_sad128x128_avx512(zero.data(), 128, full.data(), 128), 4177920u);
    // 64 * 16 * 255 = 261120. With a stride of 128 the block covers the left half of each row, so
    // the stride is tested apart from the width.
    EXPECT_EQ(ryx_aom_sad64x16_avx512(full.data(), 128, zero.data(), 128), 261120u);
    // Odd heights leave one row over for a kernel that takes rows in pairs or larger groups: 127
    // rows here, 5 rows in the next call.
    EXPECT_EQ(ryx_nxm_sad_kernel_avx512(zero.data(), 128, full.data(), 128, 127, 128), 255u * 128 * 127);
    EXPECT_EQ(ryx_nxm_sad_kernel_avx512(zero.data(), 128, full.data(), 128, 5, 64), 255u * 64 * 5);
    // Permuted references permute the results.
    const uint8_t *refs[4] = {full.data(), zero.data(), full.data() + 128, zero.data() + 1};
    uint32_t       sads[4];
    // Maximum and zero alternate in the references, so any swap of neighbouring results is seen.
    // The third starts one row down and reaches row 129 of the 130 allocated.
    ryx_aom_sad128x128x4d_avx512(zero.data(), 128, refs, 128, sads);
    EXPECT_EQ(sads[0], 4177920u);
    EXPECT_EQ(sads[1], 0u);
    EXPECT_EQ(sads[2], 4177920u);
    EXPECT_EQ(sads[3], 0u);
}

} // namespace
