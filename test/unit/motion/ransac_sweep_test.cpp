/* RANSAC over many random models of each kind: a translation, a rotation and
 * zoom, or an affine map moves 10 to 4095 random points (destinations
 * rounded to integers), random outliers (a quarter of the inliers, at least
 * 15 correspondences in all) are inserted at random places, and the fit must
 * return the generating model: matrix within 1e-4, translation within 1. */
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"
#include "motion/ransac.h"
#include "support/test_buffer_utils.h"

namespace {

struct Point {
    double x, y;
};

/* x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5]. */
struct ModelMat {
    double m[6];
};

class RansacSweep : public ::testing::TestWithParam<TransformationType> {
  protected:
    RYXRandom          random_{0, 65535};
    std::vector<Point> src_, dst_;
    ModelMat           mat_{};

    int    draw() { return random_.random(); }
    double sign() { return (draw() & 1) ? -1.0 : 1.0; }

    void draw_model() {
        switch (GetParam()) {
        case TRANSLATION: {
            const double sx = sign(), tx = (draw() >> 2) * sx;
            const double sy = sign(), ty = (draw() >> 2) * sy;
            mat_            = {{1, 0, tx, 0, 1, ty}};
            break;
        }
        case ROTZOOM: {
            const int    a = draw(), b = draw();
            const double scale = (a % 1000) / 1000.0 + 0.5;
            const double angle = (double)((float)(b % 360) * 3.1415927f / 360.0f);
            mat_ = {{scale * cos(angle), -scale * sin(angle), 0, scale * sin(angle), scale * cos(angle), 0}};
            break;
        }
        default:
            for (int i = 0; i < 6; ++i) {
                const double s = sign();
                const int    v = draw();
                mat_.m[i]      = (i == 2 || i == 5) ? s * (v >> 2) : s * (v % 500) / 1000.0;
            }
        }
    }

    /* The correspondences of one iteration; returns the inlier count. */
    int generate(int count) {
        src_.clear();
        dst_.clear();
        int inliers = std::max(draw() % count, 10);
        for (int i = 0; i < inliers; ++i) {
            const double x = draw(), y = draw();
            src_.push_back({x, y});
        }
        draw_model();
        for (const Point &p : src_)
            dst_.push_back({mat_.m[0] * p.x + mat_.m[1] * p.y + mat_.m[2], mat_.m[3] * p.x + mat_.m[4] * p.y + mat_.m[5]});
        const int outliers = std::max(std::min(count - inliers, inliers >> 2), 15 - inliers);
        for (int i = 0; i < outliers; ++i) {
            const size_t at = (size_t)draw() % src_.size();
            const double sx = draw(), sy = draw();
            src_.insert(src_.begin() + (long)at, Point{sx, sy});
            const double dx = draw(), dy = draw();
            dst_.insert(dst_.begin() + (long)at, Point{dx, dy});
        }
        return inliers;
    }

    void fit_and_check(int inliers) {
        const int                   n = (int)src_.size();
        std::vector<Correspondence> points((size_t)n);
        for (int j = 0; j < n; ++j)
            points[(size_t)j] = {(int32_t)lround(src_.at(j).x), (int32_t)lround(src_.at(j).y),
                                 (int32_t)lround(dst_.at(j).x), (int32_t)lround(dst_.at(j).y)};
        std::vector<int32_t> inlier_room(2 * (size_t)n, 0);
        RansacMotion         motion{};
        motion.inliers = inlier_room.data();
        bool failed    = false;
        ASSERT_TRUE(ryx_aom_ransac(points.data(), n, GetParam(), &motion, 1, &failed));
        ASSERT_FALSE(failed);
        ASSERT_GE(motion.num_inliers, inliers);
        const double tol = 0.0001f;
        ASSERT_NEAR(mat_.m[0], motion.params[2], tol);
        ASSERT_NEAR(mat_.m[1], motion.params[3], tol);
        ASSERT_NEAR(mat_.m[2], motion.params[0], 1.0);
        ASSERT_NEAR(mat_.m[3], motion.params[4], tol);
        ASSERT_NEAR(mat_.m[4], motion.params[5], tol);
        ASSERT_NEAR(mat_.m[5], motion.params[1], 1.0);
    }
};

TEST_P(RansacSweep, FindsEachRandomModelAmongOutliers) {
    for (int it = 0; it < 1000; ++it) {
        SCOPED_TRACE(testing::Message() << "iteration " << it);
        const int inliers = generate(4096);
        ASSERT_GE((int)src_.size(), 15);
        ASSERT_EQ(src_.size(), dst_.size());
        fit_and_check(inliers);
        if (HasFailure())
            break; // one iteration's report is enough
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RansacSweep, ::testing::Values(TRANSLATION, ROTZOOM, AFFINE));

} // namespace
