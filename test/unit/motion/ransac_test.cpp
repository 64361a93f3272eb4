/* RANSAC model fitting and its linear solver. */
#include <math.h>
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "motion/ransac.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"
#include "support/test_buffer_utils.h"

namespace {

// The coefficients stand in the order of motion.params, translation first and then the matrix row
// by row, so the tests can compare fitted and generating values index by index.
struct Model {
    TransformationType type;
    double             p[6]; // tx, ty, m2, m3, m4, m5
};

// Rounds the moved point to the nearest integer, as a correspondence holds integers. With the
// ROTZOOM model below, (8, 16) goes to 0.75 * 8 + 0.25 * 16 + 12 = 22 and -0.25 * 8 + 0.75 * 16 -
// 5 = 5.
Correspondence apply(const Model &m, int x, int y) {
    const double rx = m.p[2] * x + m.p[3] * y + m.p[0], ry = m.p[4] * x + m.p[5] * y + m.p[1];
    return {x, y, (int32_t)lround(rx), (int32_t)lround(ry)};
}

/* Models whose moved integer points stay integers, so the inliers are noiseless. */
TEST(Ransac, InliersModelDespiteOutliers) {
    const Model models[] = {
        {TRANSLATION, {7, -3, 1, 0, 0, 1}},
        {ROTZOOM, {12, -5, 0.75, 0.25, -0.25, 0.75}},
        {AFFINE, {-4, 9, 1.25, -0.5, 0.25, 0.875}},
    };
    for (const Model &m : models) {
        std::vector<Correspondence> pts;
        for (int i = 0; i < 70; ++i) {
            // Multiples of 8 cancel the eighths in the matrices (0.875 * 8 = 7), so lround() drops
            // nothing and the fit can be held to 1e-6.
            const int x = 8 * (ryx_test_rand() % 64), y = 8 * (ryx_test_rand() % 64);
            pts.push_back(apply(m, x, y));
        }
        // 30 % outliers, far from where the model moves them, shuffled in.
        for (int i = 0; i < 30; ++i) {
            Correspondence c = apply(m, ryx_test_rand() % 500, ryx_test_rand() % 500);
            // Each outlier lands 40 to 99 to the right of and 40 to 99 above its modelled place;
            // the modulus of size + 1 below also lets it go in at the end.
            c.rx += 40 + ryx_test_rand() % 60, c.ry -= 40 + ryx_test_rand() % 60;
            pts.insert(pts.begin() + ryx_test_rand() % (pts.size() + 1), c);
        }
        std::vector<int32_t> inliers(2 * pts.size());
        RansacMotion         motion{};
        motion.inliers = inliers.data();
        bool failed    = false;
        ASSERT_TRUE(ryx_aom_ransac(pts.data(), (int)pts.size(), m.type, &motion, 1, &failed)) << m.type;
        EXPECT_FALSE(failed);
        // Exactly the 70 modelled points: a larger count would mean an outlier was accepted, a
        // smaller one that a noiseless point was lost.
        EXPECT_EQ(motion.num_inliers, 70) << m.type;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(motion.params[k], m.p[k], 1e-6) << "type " << m.type << " param " << k;
    }
}

TEST(Ransac, TooFewOrDegeneratePoints) {
    // A pure shift is a special case of all three model types, so each accepted case must count
    // all its points as inliers.
    const Model          shift = {TRANSLATION, {2, 2, 1, 0, 0, 1}};
    std::vector<int32_t> inliers(200);
    struct Case {
        TransformationType type;
        int                n;
        bool               ok;
    };
    // At least 5 times the model's minimum sample.
    const Case cases[] = {{TRANSLATION, 4, false}, {TRANSLATION, 5, true}, {ROTZOOM, 9, false}, {ROTZOOM, 10, true},
                          {AFFINE, 14, false},     {AFFINE, 15, true},     {AFFINE, 0, false}};
    for (const Case &c : cases) {
        std::vector<Correspondence> pts;
        // The remainders bend the points off a common line, which the affine fit needs: i = 1, 2,
        // 3 give (4, 4), (10, 2), (11, 10).
        for (int i = 0; i < c.n; ++i) pts.push_back(apply(shift, 3 * i + (i * i) % 7, 5 * i - (i * i * i) % 11));
        RansacMotion motion{};
        motion.inliers       = inliers.data();
        // Preset to 99 so that a rejected call has to write the identity and the zero count
        // itself.
        motion.params[0]     = 99;
        motion.num_inliers   = 99;
        bool failed          = false;
        EXPECT_EQ(ryx_aom_ransac(pts.data(), c.n, c.type, &motion, 1, &failed), c.ok) << c.type << " n " << c.n;
        if (!c.ok) {
            EXPECT_EQ(motion.params[0], 0.0);
            EXPECT_EQ(motion.params[2], 1.0);
            EXPECT_EQ(motion.num_inliers, 0);
        } else {
            EXPECT_EQ(motion.num_inliers, c.n);
        }
    }
    // Collinear points: no affine fit exists; the motion stays identity with no inliers.
    std::vector<Correspondence> line;
    // 40 points pass the minimum of 15, so the call returns true; only the zero inlier count tells
    // the caller that no model was found.
    for (int i = 0; i < 40; ++i) line.push_back({i, 2 * i, i + 3, 2 * i + 1});
    RansacMotion motion{};
    motion.inliers = inliers.data();
    bool failed    = false;
    EXPECT_TRUE(ryx_aom_ransac(line.data(), 40, AFFINE, &motion, 1, &failed));
    EXPECT_EQ(motion.num_inliers, 0);
    EXPECT_EQ(motion.params[2], 1.0);
}

TEST(Ransac, AllocationFailureIsReported) {
    std::vector<Correspondence> pts;
    for (int i = 0; i < 20; ++i) pts.push_back({i, i * i % 13, i + 1, i * i % 13});
    std::vector<int32_t> inliers(40);
    // Fails the first and then the second allocation of the call. The 20 points are a clean shift
    // by (1, 0), so the input gives no reason for a false return.
    for (uint64_t k : {1u, 2u}) {
        RansacMotion motion{};
        motion.inliers = inliers.data();
        bool failed    = false;
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(k);
            EXPECT_FALSE(ryx_aom_ransac(pts.data(), 20, TRANSLATION, &motion, 1, &failed));
            // Disarmed before the checks, so that no later allocation is hit.
            ryx_alloc_fail_at(0);
        }
        EXPECT_TRUE(failed) << "allocation " << k;
        EXPECT_EQ(motion.num_inliers, 0);
    }
}

TEST(Linsolve, SolvesWithPivotingAndRejectsSingular) {
    // A zero leading entry needs the row swap.
    double A[3][3] = {{0, 2, 1}, {1, 1, 1}, {2, 1, 3}};
    const double x_true[3] = {1.5, -2, 0.25};
    double       b[3];
    // Built from the known solution: b = (-3.75, -0.25, 1.75).
    for (int i = 0; i < 3; ++i) b[i] = A[i][0] * x_true[0] + A[i][1] * x_true[1] + A[i][2] * x_true[2];
    double x[3];
    ASSERT_TRUE(linsolve(3, &A[0][0], 3, b, x));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], x_true[i], 1e-12);
    // Row two is twice row one, and so is its right side (2 = 2 * 1): the system has endless
    // solutions rather than none, and must still be refused.
    double S[3][3] = {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}};
    double c[3]    = {1, 2, 3};
    EXPECT_FALSE(linsolve(3, &S[0][0], 3, c, x));
}

} // namespace
