/*
 * The Wiener convolutions with the source added back, 8- and 16-bit samples:
 * every vector kernel against the scalar kernel over whole 640 x 128
 * destination planes, for extreme, random and partly zero coefficient sets
 * at 7, 5 and 3 taps and random source positions up to the plane's edges.
 * Disabled speed tests print the scalar-to-vector time ratio.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tuple>

#include "base/threads.h"
#include "filters/restoration_simd.h"
#include "gtest/gtest.h"
#include "prediction/convolve_ref.h"
#include "support/test_buffer_utils.h"

namespace {

// 128 rows of 640 samples. The tallest block is 97 rows and the widest 96 columns, so a block plus
// its filter margin fits at many source positions. The stride counts samples, so the same value
// serves both sample types.
constexpr int kPlaneStride = 640;
constexpr int kPlaneSize   = kPlaneStride * 128;

using BlockDimension = std::tuple<int, int>;
using LbdFn = void (*)(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, const int16_t *, const int16_t *, int32_t,
                       int32_t, const ConvolveParams *);
using HbdFn = void (*)(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, const int16_t *, const int16_t *, int32_t,
                       int32_t, const ConvolveParams *, int32_t);
using LbdParam = std::tuple<BlockDimension, LbdFn>;
using HbdParam = std::tuple<BlockDimension, HbdFn, int>;

// Widths are multiples of 8 from 8 to 96. Most sizes come once with an even and once with an odd
// height, so a kernel that takes rows in pairs must also finish a lone last row.
const BlockDimension kDims[] = {{96, 96}, {96, 97}, {88, 88}, {88, 85}, {80, 80}, {80, 79}, {72, 72}, {72, 71},
                                {64, 64}, {64, 63}, {56, 56}, {56, 57}, {48, 48}, {48, 49}, {32, 32}, {32, 33},
                                {24, 24}, {24, 23}, {16, 16}, {16, 15}, {8, 9},   {8, 8}};

/* A 32-byte aligned plane; the allocation's address sits just below it. */
template <class T> T *alloc_plane() {
    // The extra 39 bytes are 31 for alignment plus 8 for the stored pointer.
    uint8_t *raw = static_cast<uint8_t *>(malloc(kPlaneSize * sizeof(T) + 39));
    if (!raw)
        return nullptr;
    // The result lies 8 to 39 bytes above the allocation, so the pointer slot below it is always
    // inside. An allocation at 32 gives (32 + 39) & ~31 = 64, with the slot at 56.
    uint8_t *block = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(raw) + 39) & ~uintptr_t(31));
    memcpy(block - 8, &raw, sizeof(raw));
    return reinterpret_cast<T *>(block);
}
// Accepts only null or a pointer from alloc_plane, since it reads the 8 bytes below. The null case
// matters when SetUp stops at a failed allocation, because googletest still runs TearDown. Taking
// the pointer by reference lets it be cleared, so a second call does nothing.
template <class T> void free_plane(T *&p) {
    if (!p)
        return;
    void *raw;
    memcpy(&raw, reinterpret_cast<uint8_t *>(p) - 8, sizeof(raw));
    free(raw);
    p = nullptr;
}

// The two shifts always add up to 14, which removes the scale of two 7-bit filters. Depths 8 and
// 10 give 3 and 11; at 12 bits, 12 + 6 exceeds 16, so the first pass drops two more bits and the
// pair becomes 5 and 9. The remaining fields are zero.
ConvolveParams wiener_params(int bd) {
    ConvolveParams cp{};
    cp.first_round_bits  = bd + 6 > 16 ? bd - 7 : 3;
    cp.second_round_bits = bd + 6 > 16 ? 21 - bd : 11;
    return cp;
}

/* [t0, t1, t2, -2 (t0 + t1 + t2), t2, t1, t0, 0] with the window's outer
 * taps zeroed. */
void complete(int16_t *f, int t0, int t1, int t2, int window) {
    // The zeroing must come before the centre tap is computed, or the taps would no longer sum to
    // zero.
    if (window <= 5)
        t0 = 0;
    if (window <= 3)
        t1 = 0;
    f[0] = f[6] = (int16_t)t0;
    f[1] = f[5] = (int16_t)t1;
    f[2] = f[4] = (int16_t)t2;
    // The centre cancels the six side taps, so a flat area filters to zero and the added source
    // alone remains. Taps 10, 8, 46 give a centre of -128 at window 7, -108 at window 5 and -92 at
    // window 3.
    f[3]        = (int16_t)(-2 * (t0 + t1 + t2));
    f[7]        = 0;
}

// Holds everything that does not depend on the kernel's signature: planes, taps, source positions,
// comparison and timing. The derived classes supply the two calls that do. The input and output_
// planes are filled once per test, and only output_ref_ and output_tst_ are written by kernels.
template <class Sample, class Fn, class Param> class AV1WienerConvolveTest : public ::testing::TestWithParam<Param> {
  public:
    ~AV1WienerConvolveTest() override = default;

  protected:
    void SetUp() override {
        // The base class depends on a template parameter, so GetParam is found only through this.
        const Param &p = this->GetParam();
        width_         = std::get<0>(std::get<0>(p));
        height_        = std::get<1>(std::get<0>(p));
        tst_fn_        = std::get<1>(p);
        rnd_           = RYXRandom(16, false);
        input_         = alloc_plane<Sample>();
        ASSERT_NE(input_, nullptr) << "create input buffer failed!";
        output_ = alloc_plane<Sample>();
        ASSERT_NE(output_, nullptr) << "create output buffer failed!";
        output_tst_ = alloc_plane<Sample>();
        ASSERT_NE(output_tst_, nullptr) << "create test output buffer failed!";
        output_ref_ = alloc_plane<Sample>();
        ASSERT_NE(output_ref_, nullptr) << "create ref output buffer failed!";
    }
    void TearDown() override {
        free_plane(input_);
        free_plane(output_);
        free_plane(output_tst_);
        free_plane(output_ref_);
    }

    // Runs both kernels on one source block and compares the planes. The caller must first reset
    // both outputs to the same content.
    virtual void run_and_check(const int16_t *fx, const int16_t *fy, const ConvolveParams *cp) = 0;
    virtual void run_speed(const int16_t *fx, const int16_t *fy, const ConvolveParams *cp, int window) = 0;

    void init_data() {
        // Keeps samples within the bit depth, such as 0 to 1023 for 10 bits, even where they are
        // stored in 16. bd_ must therefore be set before this runs.
        const int mask = (1 << bd_) - 1;
        for (int i = 0; i < kPlaneSize; ++i) input_[i] = (Sample)(rnd_.random() & mask);
        // This plane is the template copied into both outputs. Random content makes a stray write
        // beside the block very likely to show.
        for (int i = 0; i < kPlaneSize; ++i) output_[i] = (Sample)(rnd_.random() & mask);
    }

    /* Taps of kind 0 to 5 for both filters. */
    void set_filters(int kind, int window, int16_t *fx, int16_t *fy) {
        int h[3], v[3];
        switch (kind) {
        // Kinds 0 and 1 are the lower and upper ends of the coefficient ranges, in both directions
        // at once.
        case 0: h[0] = v[0] = -5, h[1] = v[1] = -23, h[2] = v[2] = -17; break;
        case 1: h[0] = v[0] = 10, h[1] = v[1] = 8, h[2] = v[2] = 46; break;
        case 2: random_taps(h, v); break;
        case 3: h[0] = v[0] = 0, h[1] = v[1] = 0, h[2] = v[2] = 0; break;
        case 4: h[0] = v[0] = 0, h[1] = v[1] = 0, h[2] = v[2] = 46; break;
        // Some kinds coincide once the window clears taps: kind 1 equals this one at window 5, and
        // kinds 1, 4 and 5 are all 0, 0, 46 at window 3.
        default: h[0] = v[0] = 0, h[1] = v[1] = 8, h[2] = v[2] = 46; break;
        }
        complete(fx, h[0], h[1], h[2], window);
        complete(fy, v[0], v[1], v[2], window);
    }
    void random_taps(int *h, int *v) {
        // For non-negative draws the horizontal taps span -5 to 11, -23 to 9 and -17 to 47. The
        // vertical moduli are one larger, so those upper ends reach 12, 10 and 48, slightly past
        // kind 1.
        h[0] = rnd_.random() % 17 - 5;
        h[1] = rnd_.random() % 33 - 23;
        h[2] = rnd_.random() % 65 - 17;
        v[0] = rnd_.random() % 18 - 5;
        v[1] = rnd_.random() % 34 - 23;
        v[2] = rnd_.random() % 66 - 17;
    }

    /* The source block, 3 samples inside the plane on every side or more. */
    const Sample *draw_source() {
        // The largest start row is 121 - height + 3, so the block ends at row 123 at the latest
        // and four rows remain below it. Columns work alike, ending at 635 of 639. That leaves
        // room even for the eighth tap, which is zero but may still be loaded. Both moduli need
        // the block to be smaller than these limits.
        const int row = rnd_.random() % (122 - height_);
        const int col = rnd_.random() % (634 - width_);
        return input_ + (row + 3) * kPlaneStride + (col + 3);
    }

    void compare_planes() {
        // The whole plane is compared, so writes outside the block count as errors too. The slower
        // loop runs only after a mismatch, to report its first position: index 1930 is printed as
        // (10, 3).
        if (memcmp(output_tst_, output_ref_, kPlaneSize * sizeof(Sample)) == 0)
            return;
        for (int j = 0; j < kPlaneSize; ++j)
            ASSERT_EQ(output_tst_[j], output_ref_[j]) << "Pixel mismatch at index " << j << " = ("
                                                      << j % kPlaneStride << ", " << j / kPlaneStride << ")";
    }

    void run_random_test(int iterations) {
        init_data();
        const ConvolveParams cp = wiener_params(bd_);
        // Eight 16-bit taps fill one 128-bit vector, and the alignment permits aligned loads.
        alignas(16) int16_t  fx[8], fy[8];
        for (int window : {7, 5, 3})
            for (int kind = 0; kind < 6; ++kind) {
                // Taps are drawn once per window and kind; the iterations below vary only the
                // source position.
                set_filters(kind, window, fx, fy);
                for (int i = 0; i < iterations; ++i) {
                    // A failed ASSERT leaves only the function it stands in, here compare_planes,
                    // so the loop has to check for it and stop.
                    if (::testing::Test::HasFatalFailure())
                        return;
                    // The block is written at the plane's origin each time. Without this reset, a
                    // sample the kernel fails to write could keep a value from the previous
                    // iteration.
                    memcpy(output_ref_, output_, kPlaneSize * sizeof(Sample));
                    memcpy(output_tst_, output_, kPlaneSize * sizeof(Sample));
                    run_and_check(fx, fy, &cp);
                }
            }
    }

    void run_speed_test() {
        init_data();
        memcpy(output_ref_, output_, kPlaneSize * sizeof(Sample));
        memcpy(output_tst_, output_, kPlaneSize * sizeof(Sample));
        const ConvolveParams cp = wiener_params(bd_);
        alignas(16) int16_t  fx[8], fy[8];
        for (int window : {7, 5, 3}) {
            int h[3], v[3];
            random_taps(h, v);
            complete(fx, h[0], h[1], h[2], window);
            complete(fy, v[0], v[1], v[2], window);
            run_speed(fx, fy, &cp, window);
        }
    }

    /* Times n calls of the reference, then of the kernel under test. */
    template <class Call> void time_pair(Call call, int window) {
        // Scales the calls to about 100 million samples per kernel: 1562500 calls for 8x8, 10850
        // for 96x96.
        const int64_t n = 100000000 / (width_ * height_);
        int64_t       s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (int64_t i = 0; i < n; ++i) call(true);
        get_time(&s1, &u1);
        for (int64_t i = 0; i < n; ++i) call(false);
        get_time(&s2, &u2);
        // The reference time is divided by the tested kernel's time, so a value above 1 means the
        // tested kernel is faster.
        printf("convolve(%3dx%3d, tap %d): %6.2f\n", width_, height_, window,
               compute_elapsed_ms(s0, u0, s1, u1) / compute_elapsed_ms(s1, u1, s2, u2));
    }

    Fn        tst_fn_ = nullptr;
    int       width_ = 0, height_ = 0, bd_ = 8;
    Sample   *input_ = nullptr, *output_ = nullptr, *output_tst_ = nullptr, *output_ref_ = nullptr;
    RYXRandom rnd_{16, false};
};

class AV1WienerConvolveLbdTest : public AV1WienerConvolveTest<uint8_t, LbdFn, LbdParam> {
  protected:
    void run_and_check(const int16_t *fx, const int16_t *fy, const ConvolveParams *cp) override {
        const uint8_t *src = draw_source();
        ryx_av1_wiener_convolve_add_src_c(src, kPlaneStride, output_ref_, kPlaneStride, fx, fy, width_, height_, cp);
        tst_fn_(src, kPlaneStride, output_tst_, kPlaneStride, fx, fy, width_, height_, cp);
        compare_planes();
    }
    void run_speed(const int16_t *fx, const int16_t *fy, const ConvolveParams *cp, int window) override {
        // Drawn once, outside the timed loops, so both kernels read the same block and the random
        // generator is not timed.
        const uint8_t *src = draw_source();
        time_pair(
            [&](bool ref) {
                if (ref)
                    ryx_av1_wiener_convolve_add_src_c(src, kPlaneStride, output_ref_, kPlaneStride, fx, fy, width_,
                                                      height_, cp);
                else
                    tst_fn_(src, kPlaneStride, output_tst_, kPlaneStride, fx, fy, width_, height_, cp);
            },
            window);
    }
};

/* 16-bit planes travel as halved byte addresses. */
const uint8_t *halved(const uint16_t *p) { return reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1); }
// Samples sit at even addresses, so the shift loses no bit and doubling restores the pointer. The
// halved value must not be dereferenced. One step on it equals one 16-bit sample, which is why
// strides are still passed in samples.
uint8_t       *halved(uint16_t *p) { return reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1); }

class AV1WienerConvolveHbdTest : public AV1WienerConvolveTest<uint16_t, HbdFn, HbdParam> {
  protected:
    void SetUp() override {
        AV1WienerConvolveTest::SetUp();
        // Setting the depth after the base SetUp is early enough, since allocation does not use it
        // and the planes are filled in the test body.
        bd_ = std::get<2>(GetParam());
    }
    void run_and_check(const int16_t *fx, const int16_t *fy, const ConvolveParams *cp) override {
        const uint16_t *src = draw_source();
        ryx_av1_highbd_wiener_convolve_add_src_c(halved(src), kPlaneStride, halved(output_ref_), kPlaneStride, fx, fy,
                                                 width_, height_, cp, bd_);
        tst_fn_(halved(src), kPlaneStride, halved(output_tst_), kPlaneStride, fx, fy, width_, height_, cp, bd_);
        compare_planes();
    }
    void run_speed(const int16_t *fx, const int16_t *fy, const ConvolveParams *cp, int window) override {
        const uint16_t *src = draw_source();
        time_pair(
            [&](bool ref) {
                if (ref)
                    ryx_av1_highbd_wiener_convolve_add_src_c(halved(src), kPlaneStride, halved(output_ref_),
                                                             kPlaneStride, fx, fy, width_, height_, cp, bd_);
                else
                    tst_fn_(halved(src), kPlaneStride, halved(output_tst_), kPlaneStride, fx, fy, width_, height_,
                            cp, bd_);
            },
            window);
    }
};

TEST_P(AV1WienerConvolveLbdTest, random_test) { run_random_test(1000); }
// The DISABLED_ prefix makes googletest skip this test unless disabled tests are requested. It
// compares no output.
TEST_P(AV1WienerConvolveLbdTest, DISABLED_speed_test) { run_speed_test(); }
TEST_P(AV1WienerConvolveHbdTest, random_test) { run_random_test(1000); }
TEST_P(AV1WienerConvolveHbdTest, DISABLED_speed_test) { run_speed_test(); }

// Googletest otherwise reports a parameterized suite without any instantiation as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AV1WienerConvolveHbdTest);

INSTANTIATE_TEST_SUITE_P(SSE2, AV1WienerConvolveLbdTest,
                         ::testing::Combine(::testing::ValuesIn(kDims),
                                            ::testing::Values(ryx_av1_wiener_convolve_add_src_sse2)));
INSTANTIATE_TEST_SUITE_P(AVX2, AV1WienerConvolveLbdTest,
                         ::testing::Combine(::testing::ValuesIn(kDims),
                                            ::testing::Values(ryx_av1_wiener_convolve_add_src_avx2)));
INSTANTIATE_TEST_SUITE_P(AVX512, AV1WienerConvolveLbdTest,
                         ::testing::Combine(::testing::ValuesIn(kDims),
                                            ::testing::Values(ryx_av1_wiener_convolve_add_src_avx512)));
// Each of the 22 block sizes runs at all three depths, 66 cases per kernel; only depth 12 takes
// the 5 and 9 rounding pair.
INSTANTIATE_TEST_SUITE_P(SSSE3, AV1WienerConvolveHbdTest,
                         ::testing::Combine(::testing::ValuesIn(kDims),
                                            ::testing::Values(ryx_av1_highbd_wiener_convolve_add_src_ssse3),
                                            ::testing::Values(8, 10, 12)));
INSTANTIATE_TEST_SUITE_P(AVX2, AV1WienerConvolveHbdTest,
                         ::testing::Combine(::testing::ValuesIn(kDims),
                                            ::testing::Values(ryx_av1_highbd_wiener_convolve_add_src_avx2),
                                            ::testing::Values(8, 10, 12)));

} // namespace
