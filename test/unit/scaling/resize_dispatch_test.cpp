/*
 * The plane and line resizers at the resize modes' denominators 8 to 15 on
 * 720p, 1080p and 2160p pictures of 8, 10 and 12 bits: once with the scalar
 * kernel table, once with the processor's, sample for sample equal, inside
 * the depth's range, and nothing written right of the scaled width.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <tuple>

#include "base/threads.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "scaling/resize.h"
#include "scaling/scale_selection.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// Compares the resizers under two fillings of the kernel dispatch table. The constructor derives
// the scaled size from the test parameters, SetUp allocates and paints the buffers, and each pass
// of run_test fills the source, resizes it once per table into separate destinations and compares
// the two. The suites for 8-bit and 16-bit samples differ only in the resize override that picks
// the library function. The table is shared global state, so it must be chosen right before each
// resize, and a guard member holds its earlier contents.
struct Picture {
    // Counted in samples, so SetUp multiplies by sizeof(T) to get bytes. The stride exceeds the
    // width, 1520 against 1280 for the smallest picture, which leaves 240 padding columns in each
    // row.
    int width, height, stride;
};
using ResizeParam = std::tuple<Picture, int, int>; // picture, denominator, bit depth

template <class T> class ResizePlaneTest : public ::testing::TestWithParam<ResizeParam> {
  public:
    ResizePlaneTest() {
        const Picture p = std::get<0>(GetParam());
        src_width_      = p.width;
        src_height_     = p.height;
        src_stride_     = p.stride;
        denom_          = (uint8_t)std::get<1>(GetParam());
        bit_depth_      = std::get<2>(GetParam());
        uint16_t w = (uint16_t)src_width_, h = (uint16_t)src_height_;
        // Works in place on a uint16_t, hence the copies w and h. The size shrinks to about
        // 8/denominator: 1080 at denominator 11 becomes 785, and denominator 8 leaves it as it
        // was.
        ryx_av1_calculate_scaled_superres_size(&w, denom_);
        ryx_av1_calculate_scaled_superres_size(&h, denom_);
        scaled_width_  = w;
        scaled_height_ = h;
        rnd_           = new RYXRandom(bit_depth_, false);
        // Members are constructed before this body runs, so table_ already exists when the table
        // is first changed here.
        setup_dispatch_cpu();
    }
    ~ResizePlaneTest() override { delete rnd_; }

  protected:
    void SetUp() override {
        ASSERT_LE(src_width_, src_stride_) << "picture width must be less equal than stride";
        ASSERT_LE(scaled_width_, src_width_) << "width of scaled picture must be less equal than source";
        // Both destinations get the size of the source. That is enough because the scaled picture
        // is never larger, and it is needed because the lines-only resize writes all src_height_
        // rows.
        const size_t bytes = (size_t)src_stride_ * src_height_ * sizeof(T);
        src_               = (T *)aligned_test_malloc(bytes);
        ASSERT_NE(src_, nullptr);
        scaled_ref_ = (T *)aligned_test_malloc(bytes);
        ASSERT_NE(scaled_ref_, nullptr);
        // The two destinations are painted with different bytes, so a sample that neither run
        // wrote still compares unequal. The paint is laid once per test and not renewed between
        // passes, so each pass must use the same scaled width and stride for the guard columns to
        // stay valid.
        memset(scaled_ref_, 0xAA, bytes);
        scaled_tst_ = (T *)aligned_test_malloc(bytes);
        ASSERT_NE(scaled_tst_, nullptr);
        memset(scaled_tst_, 0xBB, bytes);
    }
    void TearDown() override {
        aligned_test_free(src_);
        aligned_test_free(scaled_ref_);
        aligned_test_free(scaled_tst_);
    }

    // Resizes src_ into dst, which must have the stride of the source. With lines_only the height
    // is kept and only the width changes.
    virtual UdErrorType resize(T *dst, bool lines_only) = 0;

    void run_resize(bool lines_only) {
        // check_result reads this to know how many rows were written.
        lines_only_ = lines_only;
        setup_dispatch_c_only();
        resize(scaled_ref_, lines_only);
        setup_dispatch_cpu();
        resize(scaled_tst_, lines_only);
    }

    // Kind 0 gives all zeros, kind 1 the largest sample of the depth (255, 1023 or 4095), and any
    // other value random samples.
    void fill(int kind) {
        const size_t n = (size_t)src_stride_ * src_height_;
        // Runs over the whole stride, padding included. With random samples, a kernel that reads
        // past the end of a row instead of repeating its last sample picks up different data.
        for (size_t i = 0; i < n; ++i)
            src_[i] = (T)(kind == 0 ? 0 : kind == 1 ? (1 << bit_depth_) - 1 : rnd_->random());
    }

    void check_result(int test) {
        // The guards are the SetUp paint seen as one sample: two bytes of 0xAA read as 0xAAAA in
        // either byte order.
        const T      ref_guard = sizeof(T) == 1 ? (T)0xAA : (T)0xAAAA, tst_guard = sizeof(T) == 1 ? (T)0xBB : (T)0xBBBB;
        const int    rows      = lines_only_ ? src_height_ : scaled_height_;
        // Exclusive bound: 1024 at 10 bits, so 1023 still passes. It can only fail for uint16_t
        // samples, since no uint8_t reaches 256.
        const uint32_t value_limit = 1u << bit_depth_;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < scaled_width_; ++x) {
                const size_t i = (size_t)y * src_stride_ + x;
                ASSERT_LT(scaled_ref_[i], value_limit);
                ASSERT_LT(scaled_tst_[i], value_limit);
                ASSERT_EQ(scaled_ref_[i], scaled_tst_[i]) << "scaled pixel mismatch at test(" << test << ") row: " << y
                                                          << ", col: " << x << ", " << (int)scaled_ref_[i] << "<-->"
                                                          << (int)scaled_tst_[i];
            }
            // At 1920 columns and denominator 12 the scaled width is 1280 and the stride 2240, so
            // columns 1280 to 2239 must still hold the paint.
            for (int x = scaled_width_; x < src_stride_; ++x) {
                EXPECT_EQ(scaled_ref_[(size_t)y * src_stride_ + x], ref_guard);
                EXPECT_EQ(scaled_tst_[(size_t)y * src_stride_ + x], tst_guard);
            }
        }
    }

    void run_test(int kind, int count, bool lines_only) {
        // An ASSERT in check_result only leaves that function, so the loop looks for the fatal
        // failure itself. The flag stays set for the rest of the test, so a later run_test call in
        // the same test does nothing either.
        for (int i = 0; i < count && !HasFatalFailure(); ++i) {
            fill(kind);
            run_resize(lines_only);
            check_result(i);
        }
    }

    // Times the same source through both tables without comparing the results; fill must have run
    // before.
    void run_speed(int count, bool lines_only) {
        int64_t s0, u0, s1, u1, s2, u2, s3, u3;
        setup_dispatch_c_only();
        get_time(&s0, &u0);
        for (int i = 0; i < count; ++i) resize(scaled_ref_, lines_only);
        get_time(&s1, &u1);
        setup_dispatch_cpu();
        get_time(&s2, &u2);
        for (int i = 0; i < count; ++i) resize(scaled_tst_, lines_only);
        get_time(&s3, &u3);
        // Milliseconds for all calls become nanoseconds for one: 2000 ms over 1000 calls is 2000 *
        // 1000000 / 1000 = 2000000 ns.
        const double ref = compute_elapsed_ms(s0, u0, s1, u1) * 1000000 / count;
        const double tst = compute_elapsed_ms(s2, u2, s3, u3) * 1000000 / count;
        const char  *hbd = sizeof(T) == 1 ? "" : "highbd_";
        if (sizeof(T) == 1)
            printf("Resize %ux%u --> %ux%u\n", src_width_, src_height_, scaled_width_,
                   lines_only ? src_height_ : scaled_height_);
        printf("Average Nanoseconds per Function Call\n");
        printf("    ryx_av1_%sresize_plane_c   : %6.2f\n", hbd, ref);
        // The label is fixed text; the kernels timed are those setup_dispatch_cpu chose. A ratio
        // above 1 means they beat the scalar ones.
        printf("    ryx_av1_%sresize_plane_avx2 : %6.2f   (Comparison: %5.2fx)\n", hbd, tst, ref / tst);
    }

    int        src_width_, src_height_, src_stride_;
    // From 8 to 15 here; the scale is 8/denom_.
    uint8_t    denom_;
    int        bit_depth_;
    int        scaled_width_, scaled_height_;
    bool       lines_only_ = false;
    // TearDown runs even when an assertion ended SetUp early, so a buffer not yet reached must
    // hold null and not an indeterminate pointer.
    T         *src_ = nullptr, *scaled_ref_ = nullptr, *scaled_tst_ = nullptr;
    // Owned: created in the constructor and deleted in the destructor.
    RYXRandom *rnd_;
    // The kernel table as it was before the test (the runs leave it filled
    // for the processor).
    simd_test::KernelTableGuard table_;
};

class ResizePlaneLbdTest : public ResizePlaneTest<uint8_t> {
  protected:
    // The lines call keeps src_height_ rows on both sides; the plane call passes the scaled height
    // as well.
    UdErrorType resize(uint8_t *dst, bool lines_only) override {
        return lines_only ? ryx_av1_resize_lines(src_, src_height_, src_width_, src_stride_, dst, src_height_,
                                                 scaled_width_, src_stride_)
                          : ryx_av1_resize_plane(src_, src_height_, src_width_, src_stride_, dst, scaled_height_,
                                                 scaled_width_, src_stride_);
    }
};
class ResizePlaneHbdTest : public ResizePlaneTest<uint16_t> {
  protected:
    // Same choice as in the 8-bit suite, with the bit depth added because uint16_t alone does not
    // tell 10 bits from 12.
    UdErrorType resize(uint16_t *dst, bool lines_only) override {
        return lines_only ? ryx_av1_highbd_resize_lines(src_, src_height_, src_width_, src_stride_, dst, src_height_,
                                                        scaled_width_, src_stride_, bit_depth_)
                          : ryx_av1_highbd_resize_plane(src_, src_height_, src_width_, src_stride_, dst,
                                                        scaled_height_, scaled_width_, src_stride_, bit_depth_);
    }
};

// TEST_P registers a test for one named suite, so the macro repeats the bodies for each. The
// DISABLED_ prefix makes googletest skip the speed test unless disabled tests are asked for.
#define RESIZE_PLANE_TESTS(Suite)                                                                                  \
    TEST_P(Suite, MatchTestWithZeroValue) {                                                                        \
        run_test(0, 1, false); /* the same picture every time: once is enough */                                   \
        run_test(0, 1, true);                                                                                      \
    }                                                                                                              \
    TEST_P(Suite, MatchTestWithRandomValue) {                                                                      \
        run_test(2, 3, false);                                                                                     \
        run_test(2, 3, true);                                                                                      \
    }                                                                                                              \
    TEST_P(Suite, MatchTestWithExtremeValue) {                                                                     \
        run_test(1, 3, false);                                                                                     \
        run_test(1, 3, true);                                                                                      \
    }                                                                                                              \
    TEST_P(Suite, DISABLED_SpeedTestWithRandomValue) {                                                             \
        for (bool lines_only : {false, true}) {                                                                    \
            fill(2);                                                                                               \
            run_speed(1000, lines_only);                                                                           \
        }                                                                                                          \
    }
RESIZE_PLANE_TESTS(ResizePlaneLbdTest)
RESIZE_PLANE_TESTS(ResizePlaneHbdTest)

const Picture kPictures[] = {{1280, 720, 1520}, {1920, 1080, 2240}, {3840, 2160, 4480}};

// Range excludes its end, so the denominators are 8 to 15: 3 pictures * 8 denominators * 1 depth =
// 24 instances of each test.
INSTANTIATE_TEST_SUITE_P(Resize, ResizePlaneLbdTest,
                         ::testing::Combine(::testing::ValuesIn(kPictures), ::testing::Range(8, 16),
                                            ::testing::Values(8)));
// Two depths double that to 48 instances.
INSTANTIATE_TEST_SUITE_P(Resize, ResizePlaneHbdTest,
                         ::testing::Combine(::testing::ValuesIn(kPictures), ::testing::Range(8, 16),
                                            ::testing::Values(10, 12)));

} // namespace
