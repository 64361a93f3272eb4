/*
 * The AVX2 directional kernels (8-bit, and high bit depth at 8, 10 and 12
 * bits) against their scalar kernels, called directly: every angle of the
 * zone whose steps are non-zero, every transform size, with and without
 * upsampled edges, one saturated and nine random edge fillings. Each edge ends at an inaccessible page just past the
 * last sample the AV1 process may read for the block, and the outputs are
 * pre-filled with 0x00 and again with 0xFF and compared whole.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "prediction/intra_prediction.h"
#include "support/test_buffer_utils.h"

namespace {

// n bytes ending at an inaccessible page, with `before` readable bytes
// ahead of them.
class GuardedEdge {
  public:
    GuardedEdge() {
        page_ = (size_t)sysconf(_SC_PAGESIZE);
        map_  = static_cast<uint8_t *>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (map_ != MAP_FAILED)
            mprotect(map_ + page_, page_, PROT_NONE);
    }
    ~GuardedEdge() {
        if (map_ != MAP_FAILED)
            munmap(map_, 2 * page_);
    }
    bool ok() const { return map_ != MAP_FAILED; }
    // Element 0 of an edge whose last readable element is `last`.
    template <class T = uint8_t> T *edge(int last) const { return reinterpret_cast<T *>(map_ + page_) - (last + 1); }
    template <class T = uint8_t> T *whole() const { return reinterpret_cast<T *>(map_); }
    template <class T = uint8_t> size_t size() const { return page_ / sizeof(T); }

  private:
    size_t   page_ = 0;
    uint8_t *map_  = nullptr;
};

struct Size {
    int w, h;
};
const Size kSizes[] = {{4, 4},   {8, 8},   {16, 16}, {32, 32}, {64, 64}, {4, 8},   {8, 4},
                       {8, 16},  {16, 8},  {16, 32}, {32, 16}, {32, 64}, {64, 32}, {4, 16},
                       {16, 4},  {8, 32},  {32, 8},  {16, 64}, {64, 16}};

// The steps of an angle: dx for zones 1 and 2, dy for zones 2 and 3.
void steps(int angle, int *dx, int *dy) {
    *dx = angle > 0 && angle < 90 ? Dr_Intra_Derivative[angle]
        : angle > 90 && angle < 180 ? Dr_Intra_Derivative[180 - angle]
                                    : 0;
    *dy = angle > 90 && angle < 180 ? Dr_Intra_Derivative[angle - 90]
        : angle > 180 && angle < 270 ? Dr_Intra_Derivative[270 - angle]
                                     : 0;
}

constexpr int kStride = 67, kRows = 66;

// Zone 1 or zone 3: one edge, one step.
using ZoneFn = void (*)(uint8_t *, ptrdiff_t, int32_t, int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t,
                        int32_t);

template <class T> class DrPredTest {
  public:
    // Runs ref and tst on one call; the output buffers are compared whole.
    template <class Call> void compare(Call call, const char *what) {
        for (const T fill : {(T)0, (T)~(T)0}) {
            std::fill(ref_.begin(), ref_.end(), fill);
            std::fill(tst_.begin(), tst_.end(), fill);
            call(true, ref_.data() + kStride + 1);
            call(false, tst_.data() + kStride + 1);
            for (size_t k = 0; k < ref_.size(); ++k)
                ASSERT_EQ(ref_[k], tst_[k]) << what << " row " << (int)(k / kStride) - 1 << " column "
                                            << (int)(k % kStride) - 1 << " fill " << (int)fill;
        }
    }
    std::vector<T> ref_ = std::vector<T>(kStride * kRows), tst_ = std::vector<T>(kStride * kRows);
};

class LowbdZ1PredTest : public DrPredTest<uint8_t>, public ::testing::TestWithParam<ZoneFn> {};
class LowbdZ3PredTest : public DrPredTest<uint8_t>, public ::testing::TestWithParam<ZoneFn> {};
class LowbdZ2PredTest : public DrPredTest<uint8_t>, public ::testing::TestWithParam<DrZ2Fn> {};
class HighbdZ1PredTest : public DrPredTest<uint16_t>, public ::testing::TestWithParam<HighDrZ1Fn> {};
class HighbdZ3PredTest : public DrPredTest<uint16_t>, public ::testing::TestWithParam<HighDrZ3Fn> {};
class HighbdZ2PredTest : public DrPredTest<uint16_t>, public ::testing::TestWithParam<HighDrZ2Fn> {};

// Zone 1 reads the above row, zone 3 the left column, up to (bw + bh - 1)
// << upsample; the corner sits at -1 (and -2 upsampled).
// `predict(scalar, dst, w, h, above, left, upsample, dx, dy)` runs one of
// the two kernels; samples have `bits` bits.
template <class T, class Predict>
void zone_match(DrPredTest<T> *f, bool zone3, Predict predict, int first, int last, int bits) {
    GuardedEdge guard, other;
    ASSERT_TRUE(guard.ok() && other.ok());
    const int max = (1 << bits) - 1;
    RYXRandom rnd(0, max);
    for (int angle = first; angle < last; ++angle) {
        int dx, dy;
        steps(angle, &dx, &dy);
        if ((zone3 ? dy : dx) == 0)
            continue;
        for (int iter = 0; iter < 10; ++iter) {
            for (size_t k = 0; k < guard.size<T>(); ++k) {
                guard.whole<T>()[k] = (T)(iter == 0 ? max : rnd.random());
                other.whole<T>()[k] = (T)(iter == 0 ? max : rnd.random());
            }
            for (const Size &s : kSizes)
                for (int up = 0; up < 2; ++up) {
                    const int last_index = (s.w + s.h - 1) << up;
                    const T  *edge       = guard.edge<T>(last_index);
                    const T  *unused     = other.edge<T>(0);
                    const T  *above = zone3 ? unused : edge, *left = zone3 ? edge : unused;
                    char      what[112];
                    snprintf(what, sizeof(what), "%dx%d angle %d dx %d dy %d upsample %d bits %d", s.w, s.h, angle, dx,
                             dy, up, bits);
                    f->compare(
                        [&](bool scalar, T *dst) { predict(scalar, dst, s.w, s.h, above, left, up, dx, dy); },
                        what);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
        }
    }
}

// The scalar kernel when `scalar`, else `tst`, with the 8-bit arguments.
template <class Fn> auto lowbd_zone(Fn ref, Fn tst) {
    return [ref, tst](bool scalar, uint8_t *dst, int w, int h, const uint8_t *above, const uint8_t *left, int up,
                      int dx, int dy) { (scalar ? ref : tst)(dst, kStride, w, h, above, left, up, dx, dy); };
}
template <class Fn> auto highbd_zone(Fn ref, Fn tst, int bits) {
    return [ref, tst, bits](bool scalar, uint16_t *dst, int w, int h, const uint16_t *above, const uint16_t *left,
                            int up, int dx, int dy) {
        (scalar ? ref : tst)(dst, kStride, w, h, above, left, up, dx, dy, bits);
    };
}

TEST_P(LowbdZ1PredTest, MatchTest) {
    zone_match(this, false, lowbd_zone(ryx_av1_dr_prediction_z1_c, GetParam()), 0, 90, 8);
}
TEST_P(LowbdZ3PredTest, MatchTest) {
    zone_match(this, true, lowbd_zone(ryx_av1_dr_prediction_z3_c, GetParam()), 180, 270, 8);
}
TEST_P(HighbdZ1PredTest, MatchTest) {
    for (int bits : {8, 10, 12}) {
        zone_match(this, false, highbd_zone(ryx_av1_highbd_dr_prediction_z1_c, GetParam(), bits), 0, 90, bits);
        if (HasFatalFailure())
            return;
    }
}
TEST_P(HighbdZ3PredTest, MatchTest) {
    for (int bits : {8, 10, 12}) {
        zone_match(this, true, highbd_zone(ryx_av1_highbd_dr_prediction_z3_c, GetParam(), bits), 180, 270, bits);
        if (HasFatalFailure())
            return;
    }
}

// Zone 2 reads the above row up to (bw << upsample) - 1 - upsample, the
// left column likewise, both from the corner. `predict(scalar, dst, w, h,
// above, left, up_a, up_l, dx, dy)` runs one of the two kernels.
template <class T, class Predict> void zone2_match(DrPredTest<T> *f, Predict predict, int bits) {
    GuardedEdge ga, gl;
    ASSERT_TRUE(ga.ok() && gl.ok());
    const int max = (1 << bits) - 1;
    RYXRandom rnd(0, max);
    for (int angle = 90; angle < 180; ++angle) {
        int dx, dy;
        steps(angle, &dx, &dy);
        if (dx == 0 || dy == 0)
            continue;
        for (int iter = 0; iter < 10; ++iter) {
            for (size_t k = 0; k < ga.size<T>(); ++k) {
                ga.whole<T>()[k] = (T)(iter == 0 ? max : rnd.random());
                gl.whole<T>()[k] = (T)(iter == 0 ? max : rnd.random());
            }
            for (const Size &s : kSizes)
                for (int ups = 0; ups < 4; ++ups) {
                    const int up_a = ups & 1, up_l = ups >> 1;
                    // Upsampling is for small blocks only.
                    if ((up_a || up_l) && s.w + s.h > 32)
                        continue;
                    const T *above = ga.edge<T>((s.w << up_a) - 1 - up_a);
                    const T *left  = gl.edge<T>((s.h << up_l) - 1 - up_l);
                    char     what[128];
                    snprintf(what, sizeof(what), "%dx%d angle %d dx %d dy %d upsample above %d left %d bits %d", s.w,
                             s.h, angle, dx, dy, up_a, up_l, bits);
                    f->compare(
                        [&](bool scalar, T *dst) { predict(scalar, dst, s.w, s.h, above, left, up_a, up_l, dx, dy); },
                        what);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
        }
    }
}

TEST_P(LowbdZ2PredTest, MatchTest) {
    const DrZ2Fn tst = GetParam();
    zone2_match(this,
                [tst](bool scalar, uint8_t *dst, int w, int h, const uint8_t *above, const uint8_t *left, int up_a,
                      int up_l, int dx, int dy) {
                    (scalar ? ryx_av1_dr_prediction_z2_c : tst)(dst, kStride, w, h, above, left, up_a, up_l, dx, dy);
                },
                8);
}

TEST_P(HighbdZ2PredTest, MatchTest) {
    const HighDrZ2Fn tst = GetParam();
    for (int bits : {8, 10, 12}) {
        zone2_match(this,
                    [tst, bits](bool scalar, uint16_t *dst, int w, int h, const uint16_t *above, const uint16_t *left,
                                int up_a, int up_l, int dx, int dy) {
                        (scalar ? ryx_av1_highbd_dr_prediction_z2_c : tst)(dst, kStride, w, h, above, left, up_a,
                                                                            up_l, dx, dy, bits);
                    },
                    bits);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(AVX2, LowbdZ2PredTest, ::testing::Values(ryx_av1_dr_prediction_z2_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, LowbdZ1PredTest, ::testing::Values(ryx_av1_dr_prediction_z1_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, LowbdZ3PredTest, ::testing::Values(ryx_av1_dr_prediction_z3_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, HighbdZ2PredTest, ::testing::Values(ryx_av1_highbd_dr_prediction_z2_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, HighbdZ1PredTest, ::testing::Values(ryx_av1_highbd_dr_prediction_z1_avx2));
INSTANTIATE_TEST_SUITE_P(AVX2, HighbdZ3PredTest, ::testing::Values(ryx_av1_highbd_dr_prediction_z3_avx2));

// Sizes outside the served widths (and zero steps) reach the scalar result.
TEST(DrPredictionUnservedAVX2, NarrowBlocksAndZeroStepsGiveTheScalarResult) {
    std::vector<uint8_t> edge(300), ref(64 * 80, 0x5a), tst(64 * 80, 0x5a);
    RYXRandom            rnd(0, 255);
    for (auto &v : edge) v = (uint8_t)rnd.random();
    const uint8_t *e = edge.data() + 150;
    const Size     sizes[] = {{2, 4}, {4, 2}, {2, 2}, {6, 8}, {12, 16}, {64, 2}, {128, 8}};
    for (const Size &s : sizes)
        for (const int d : {0, 3, 64, 1023}) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " step " << d);
            ryx_av1_dr_prediction_z1_c(ref.data(), 160, s.w, s.h, e, e, 0, d, 0);
            ryx_av1_dr_prediction_z1_avx2(tst.data(), 160, s.w, s.h, e, e, 0, d, 0);
            ASSERT_EQ(ref, tst);
            ryx_av1_dr_prediction_z2_c(ref.data(), 160, s.w, s.h, e, e, 0, 0, d, 64);
            ryx_av1_dr_prediction_z2_avx2(tst.data(), 160, s.w, s.h, e, e, 0, 0, d, 64);
            ASSERT_EQ(ref, tst);
            ryx_av1_dr_prediction_z3_c(ref.data(), 160, s.w, s.h, e, e, 0, 0, d);
            ryx_av1_dr_prediction_z3_avx2(tst.data(), 160, s.w, s.h, e, e, 0, 0, d);
            ASSERT_EQ(ref, tst);
        }
}

// The same of the high-bit-depth kernels, 12-bit samples.
TEST(DrPredictionUnservedAVX2, HighbdNarrowBlocksAndZeroStepsGiveTheScalarResult) {
    std::vector<uint16_t> edge(300), ref(160 * 80, 0x5a5a), tst(160 * 80, 0x5a5a);
    RYXRandom             rnd(0, 4095);
    for (auto &v : edge) v = (uint16_t)rnd.random();
    const uint16_t *e = edge.data() + 150;
    const Size      sizes[] = {{2, 4}, {4, 2}, {2, 2}, {6, 8}, {12, 16}, {64, 2}, {128, 8}};
    for (const Size &s : sizes)
        for (const int d : {0, 3, 64, 1023}) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " step " << d);
            ryx_av1_highbd_dr_prediction_z1_c(ref.data(), 160, s.w, s.h, e, e, 0, d, 0, 12);
            ryx_av1_highbd_dr_prediction_z1_avx2(tst.data(), 160, s.w, s.h, e, e, 0, d, 0, 12);
            ASSERT_EQ(ref, tst);
            ryx_av1_highbd_dr_prediction_z2_c(ref.data(), 160, s.w, s.h, e, e, 0, 0, d, 64, 12);
            ryx_av1_highbd_dr_prediction_z2_avx2(tst.data(), 160, s.w, s.h, e, e, 0, 0, d, 64, 12);
            ASSERT_EQ(ref, tst);
            ryx_av1_highbd_dr_prediction_z3_c(ref.data(), 160, s.w, s.h, e, e, 0, 0, d, 12);
            ryx_av1_highbd_dr_prediction_z3_avx2(tst.data(), 160, s.w, s.h, e, e, 0, 0, d, 12);
            ASSERT_EQ(ref, tst);
        }
}

} // namespace
