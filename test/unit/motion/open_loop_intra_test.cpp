/* The open-loop intra search against a brute force over the same predictors:
 * every 16x16 block of random pictures (64x64 blocks at the picture edges
 * included) is predicted in every mode up to the last one, costed directly
 * (SAD, or the SATD of the transformed residual of every row or every other
 * row), and the first best mode and its cost must be what the search left in
 * the picture's results. */
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "support/av1_intra_reference.h"
#include "support/alloc_failure_sweep.h"
#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "prediction/intra_drivers.h"
#include "motion/open_loop_intra.h"
#include "support/open_loop_intra_world.h"
#include "picture/pcs.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"
#include "transform/transforms.h"
#include "transform/txfm_common.h"

namespace {

using ois_test::kPad;
using ois_test::Settings;
using ois_test::World;

/* The prediction of mode m of the 16x16 block at (x, y) through the library's predictors. */
void predict(World &wd, uint32_t m, int32_t x, int32_t y, uint8_t *pred) {
    uint8_t above[160] = {0}, left[160] = {0};
    ryx_aom_intra_refs_from_picture(1, 1, above + 16, left + 16, &wd.input, wd.stride, x, y, 16, 16);
    const bool    directional = m >= 1 && m <= 8;
    const int32_t angle       = directional ? Mode_To_Angle[m] : 0;
    if (directional)
        open_loop_intra_edge_filter(nullptr, (int32_t)m, (int32_t)wd.w, (int32_t)wd.h, angle, x, y, above + 17,
                                    left + 17);
    dispatch_intra_predictor(angle, (int32_t)m, x > 0, y > 0, TX_16X16, above + 17, left + 17, pred, 16);
}

int64_t direct_cost(World &wd, const Settings &s, int32_t x, int32_t y, const uint8_t *pred) {
    if (s.use_sad) {
        int64_t sad = 0;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) sad += abs(wd.at(x + c, y + r) - pred[r * 16 + c]);
        return sad;
    }
    const int step = 1 << s.row_shift, rows = 16 >> s.row_shift;
    int16_t   residual[256];
    int32_t   coeff[256];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 16; ++c) residual[r * 16 + c] = (int16_t)(wd.at(x + c, y + r * step) - pred[r * step * 16 + c]);
    ryx_aom_fwd_txfm_by_shape(residual, 16, coeff, s.row_shift ? TX_16X8 : TX_16X16, s.coeff_shape, 8, 0);
    int64_t satd = 0;
    for (int i = 0; i < 16 * rows; ++i) satd += abs(coeff[i]);
    return satd * step;
}

class OpenLoopIntraTest : public ::testing::TestWithParam<Settings> {
  protected:
    void SetUp() override { setup_intra_c_only(); }
};

TEST_P(OpenLoopIntraTest, BestModeOfEveryBlockEqualsBruteForce) {
    const Settings &s = GetParam();
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        ryx_test_srand(seed * 7727 + s.w);
        World wd(s.w, s.h, s);
        wd.fill_random();
        wd.search_all();
        const uint32_t stride16 = (s.w + 15) / 16;
        int            modes_won[13] = {};
        for (uint32_t y = 0; y < s.h; y += 16)
            for (uint32_t x = 0; x < s.w; x += 16) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << " block " << x << "," << y);
                int64_t  best = INT64_MAX;
                uint32_t mode = 0;
                for (uint32_t m = 0; m <= s.last_mode; ++m) {
                    uint8_t pred[256];
                    predict(wd, m, (int32_t)x, (int32_t)y, pred);
                    const int64_t c = direct_cost(wd, s, (int32_t)x, (int32_t)y, pred);
                    if (c < best)
                        best = c, mode = m;
                }
                const OisBlockResult &r = wd.records[(y / 16) * stride16 + x / 16];
                EXPECT_EQ(r.best_mode, mode);
                EXPECT_EQ(r.best_cost, best);
                ++modes_won[mode];
            }
        // The pictures make modes other than DC win somewhere, so the comparison is not of DC alone.
        if (s.last_mode > 0)
            EXPECT_LT(modes_won[0], (int)(stride16 * ((s.h + 15) / 16)));
    }
}

const Settings kSettings[] = {
    // 136 x 104: the last column and row of 16x16 blocks reach past the picture.
    {"SadAllModes", 136, 104, 12, 1, 0, COEFF_SHAPE_ALL},
    {"SatdAllModes", 200, 72, 12, 0, 0, COEFF_SHAPE_ALL},
    {"SatdEveryOtherRowN2", 136, 104, 12, 0, 1, COEFF_SHAPE_N2},
    {"SatdN4UpToD67", 64, 64, 8, 0, 0, COEFF_SHAPE_N4},
    {"SatdDcOnlyShape", 72, 88, 12, 0, 1, COEFF_SHAPE_DC},
    {"OnlyDc", 136, 104, 0, 1, 0, COEFF_SHAPE_ALL},
};

INSTANTIATE_TEST_SUITE_P(Settings, OpenLoopIntraTest, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Settings> &i) { return std::string(i.param.name); });

// On a flat picture every mode of an interior block predicts it exactly: the tie keeps DC.
TEST(OpenLoopIntra, TiesKeepTheLowerMode) {
    setup_intra_c_only();
    const Settings s = {"Flat", 128, 128, 12, 0, 0, COEFF_SHAPE_ALL};
    World          wd(s.w, s.h, s);
    std::fill(wd.samples.begin(), wd.samples.end(), 90);
    wd.search_all();
    for (uint32_t y = 16; y < s.h; y += 16)
        for (uint32_t x = 16; x < s.w; x += 16) {
            const OisBlockResult &r = wd.records[(y / 16) * (s.w / 16) + x / 16];
            EXPECT_EQ(r.best_mode, 0u) << x << "," << y;
            EXPECT_EQ(r.best_cost, 0) << x << "," << y;
        }
}

// The motion-estimation data holds a record for every 16x16 block of its picture size: the search of
// every 64x64 block fills each of them (AddressSanitizer checks the indices), and a failed allocation
// leaves nothing behind.
TEST(OpenLoopIntra, MotionEstimationDataHoldsEveryBlock) {
    setup_intra_c_only();
    PictureControlSetInitData init{};
    init.picture_width  = 136;
    init.picture_height = 104;
    init.b64_size       = 64;
    init.mrp_l0_refs    = 1;
    init.mrp_l1_refs    = 1;
    sweep_allocation_failures([&] {
        MotionEstimationData *m  = nullptr;
        const int32_t         rc = ryx_new_object(&m, me_data_ctor, &init);
        if (!rc)
            RYX_DELETE_OBJECT(m);
        return rc;
    });
    MotionEstimationData *m = nullptr;
    ASSERT_EQ(ryx_new_object(&m, me_data_ctor, &init), 0);
    const Settings s = {"Sad", 136, 104, 12, 1, 0, COEFF_SHAPE_ALL};
    World          wd(s.w, s.h, s);
    wd.fill_random();
    wd.ppcs->me_data = m;
    const uint32_t n16 = 9 * 7;
    for (uint32_t i = 0; i < n16; ++i) *m->ois_results[i] = OisBlockResult{-1, 99};
    wd.search_all();
    for (uint32_t i = 0; i < n16; ++i) {
        EXPECT_LE(m->ois_results[i]->best_mode, 12u) << "block " << i;
        EXPECT_GE(m->ois_results[i]->best_cost, 0) << "block " << i;
    }
    RYX_DELETE_OBJECT(m);
}

} // namespace
