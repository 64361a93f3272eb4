/* The scene-change detector's running histogram difference: it follows the
 * new difference by a quarter per picture, so a slow rise in difference is
 * absorbed and only a jump well past the running value is a cut. */
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "lookahead/mini_gop.h"

namespace {

/* A 64x64 region's histogram: `moved` of its 4096 pixels in bin 200, the
 * rest in bin 10. Against the all-in-bin-10 histogram it differs by 2 x moved. */
std::vector<uint32_t> histogram(uint32_t moved) {
    std::vector<uint32_t> h(256, 0);
    h[10]  = 4096 - moved;
    h[200] = moved;
    return h;
}

TEST(SceneChangeRunningDiff, FollowsTheDifferenceByAQuarterPerPicture) {
    // One region, threshold 3000. Differences 0, 2400, 2400, 4200:
    // the running value goes 0, 600, (2400 + 3 x 600) / 4 = 1050; the last
    // difference is 3150 past it (over the threshold, under the difference
    // itself) with a jump in the mean: a cut, on that call only.
    struct Step {
        uint32_t difference;
        uint64_t mean; // this picture's and the next one's
        uint32_t running_after;
        uint8_t  cut;
    } const steps[] = {
        {0, 50, 0, 0},
        {2400, 50, 600, 0},
        {2400, 50, 1050, 0},
        {4200, 120, 1050, 1},
    };
    const std::vector<uint32_t> previous = histogram(0);
    const uint32_t             *prev_ptr = previous.data();
    uint32_t                    running  = 12345;
    uint8_t                     reinit   = 1;
    uint64_t                    prev_mean = 50;
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "difference " << s.difference);
        const std::vector<uint32_t> current = histogram(s.difference / 2);
        const uint32_t             *cur_ptr = current.data();
        const uint64_t              next_mean = s.mean;
        EXPECT_EQ(detect_scene_change(&prev_ptr, &cur_ptr, &prev_mean, &s.mean, &next_mean, 1, 1, 64, 64, &running,
                                      &reinit),
                  s.cut);
        EXPECT_EQ(running, s.running_after);
        EXPECT_EQ(reinit, s.cut); // a transition restarts the running value
    }
}

} // namespace
