/*
 * Block lambdas from the picture's TPL factors: geometric means over the
 * units a block covers, super-resolved columns, blocks outside the factor
 * grid, and the SSIM factors on top when tuned for SSIM.
 */
#include <memory>
#include <vector>

#include "common/av1_common.h"
#include "common/block_geometry.h"
#include "gtest/gtest.h"
#include "mode_decision/md_full_cost.h"
#include "support/md_test_helpers.h"
#include "support/test_txfm_reference.h"

namespace {

struct LambdaWorld : md_test::MdPicture {
    std::unique_ptr<AV1Common>            cm{new AV1Common()};
    std::unique_ptr<MotionEstimationData> me{new MotionEstimationData()};
    std::vector<double>                   tpl, ssim;
    const uint32_t                        fast[2] = {1000, 4000}, full[2] = {3000, 12000};

    /* A 128x64 source, 16x16 factor units, the block of `square` at (x, y). */
    LambdaWorld(uint32_t x, uint32_t y, uint32_t square, uint32_t unit_size = 16) {
        setup_dispatch_c_only();
        scs->sb_size                     = 64;
        cm->mi_cols                      = 32;
        cm->mi_rows                      = 16;
        cm->superres_upscaled_width      = 128;
        cm->superres_scale_denominator   = 8;
        ppcs->av1_cm                     = cm.get();
        ppcs->me_data                    = me.get();
        ppcs->tpl_ctrls.tpl_block_size   = (uint8_t)unit_size;
        const uint32_t u                 = unit_size / 4;
        tpl.assign((size_t)((32 + u - 1) / u) * ((16 + u - 1) / u), 1.0);
        ssim.assign(8 * 4, 1.0);
        me->tpl_sb_rdmult_scaling_factors = tpl.data(); /* adjusted to each superblock's quantizer */
        me->tpl_rate_stats               = ssim.data();
        const BlockGeometryTable *t      = build_block_geometry_table(3);
        geom                             = *get_block_geometry(t, find_block_geometry_index(t, x % 64, y % 64, square, 0));
        ctx.blk_origin_x                 = (uint16_t)x;
        ctx.blk_origin_y                 = (uint16_t)y;
        ctx.base_fast_lambda             = fast;
        ctx.base_full_lambda             = full;
    }
    /* The base pair's high-bit-depth entries are at 8-bit scale: the block
     * lambdas of 10-bit samples carry 4x (fast) and 16x (full) on top. */
    void expect_scaled(double g) const {
        EXPECT_EQ(ctx.fast_lambda[0], (uint32_t)(fast[0] * g + 0.5));
        EXPECT_EQ(ctx.fast_lambda[1], (uint32_t)(fast[1] * 4 * g + 0.5));
        EXPECT_EQ(ctx.full_lambda[0], (uint32_t)(full[0] * g + 0.5));
        EXPECT_EQ(ctx.full_lambda[1], (uint32_t)(full[1] * 16 * g + 0.5));
    }
};

TEST(BlockLambda, GeometricMeanOfTheCoveredUnits) {
    LambdaWorld w(0, 0, 32);
    set_block_lambda_tpl(&w.ctx, w.pcs.get());
    w.expect_scaled(1.0); /* all factors 1 */

    /* A 32x32 block over four 16x16 units of 0.5, 0.5, 2 and 2: geometric mean 1. */
    LambdaWorld m(32, 0, 32);
    m.tpl[2] = m.tpl[3] = 0.5;
    m.tpl[8 + 2] = m.tpl[8 + 3] = 2;
    set_block_lambda_tpl(&m.ctx, m.pcs.get());
    m.expect_scaled(1.0);

    /* A 64x64 block over four 32x32 units of 4: x 4. */
    LambdaWorld b(64, 0, 64, 32);
    for (double &f : b.tpl) f = 4;
    set_block_lambda_tpl(&b.ctx, b.pcs.get());
    b.expect_scaled(4.0);
}

TEST(BlockLambda, SuperResolvedColumns) {
    /* Block at mi_col 8: column unit 2 unscaled; with denominator 16 the
     * source columns 16.. (units 4 and 5). */
    for (uint8_t d : {8, 16}) {
        LambdaWorld w(32, 0, 16);
        w.cm->superres_scale_denominator = d;
        w.tpl[2]                         = 3;
        w.tpl[4]                         = 2;
        w.tpl[5]                         = 8;
        set_block_lambda_tpl(&w.ctx, w.pcs.get());
        w.expect_scaled(d == 8 ? 3.0 : 4.0);
    }
}

TEST(BlockLambda, OutsideTheGridAndSsimOnTop) {
    LambdaWorld w(0, 64, 16); /* row 16: the grid has 4 unit rows */
    set_block_lambda_tpl(&w.ctx, w.pcs.get());
    EXPECT_EQ(w.ctx.fast_lambda[0], 2147483647u);
    EXPECT_EQ(w.ctx.full_lambda[1], 2147483647u);

    for (uint8_t tune : {1, 2}) {
        LambdaWorld s(16, 16, 16);
        s.tpl[8 + 1]                          = 2;
        s.ssim[8 + 1]                         = 3;
        s.scs->static_config.tune             = tune;
        s.scs->static_config.enable_tpl_la    = 1;
        s.ppcs->blk_lambda_tuning             = 1;
        set_block_lambda_tpl(&s.ctx, s.pcs.get());
        /* Rounded after each scaling. */
        const uint32_t f0 = (uint32_t)(1000 * 2.0 + 0.5);
        EXPECT_EQ(s.ctx.fast_lambda[0], tune == 2 ? (uint32_t)(f0 * 3.0 + 0.5) : f0);
    }
}

} // namespace
