/*
 * Checks small decision functions for presets, picture referencing and temporal-dependency
 * controls against hand-worked tables. Each row gives the inputs and the expected result, and the
 * rows sit in pairs on either side of a threshold, so moving a preset limit by one breaks a row.
 * The functions that fill a control record are also called with a null record, where only the
 * returned size or the separate outputs matter.
 */
#include "presets/enc_mode_config.h"
#include "gtest/gtest.h"
#include "rate_control/tpl_controls.h"
#include "pipeline/picture_decision_process.h"

namespace {

TEST(EncModeConfigTest, BlockSizeGetters) {
    EXPECT_FALSE(disallow_4x4_blocks(2));
    EXPECT_TRUE(disallow_4x4_blocks(3));
    EXPECT_FALSE(disallow_4x4_blocks(-2));
    // With rtc set the limit depends on scm: at 0 or 2 preset 9 already disallows 8x8, while at 1
    // preset 10 still allows it and 11 does not. Without rtc even preset 13 allows it.
    const struct {
        int8_t  p;
        uint8_t rtc, scm, expected;
    } no8[] = {{13, 0, 0, 0}, {8, 1, 0, 0}, {9, 1, 0, 1}, {10, 1, 1, 0}, {11, 1, 1, 1}, {9, 1, 2, 1}};
    for (const auto &c : no8) EXPECT_EQ(disallow_8x8_blocks(c.p, c.rtc, c.scm), c.expected) << (int)c.p;
    const struct {
        int8_t  p;
        // At preset 2 with k 0, base alone decides between level 1 and level 2.
        uint8_t base, k, rtc, level;
    } restrict_cases[] = {{10, 0, 0, 1, 3}, {11, 1, 3, 1, 4}, {-1, 1, 3, 0, 2}, {0, 0, 2, 0, 1}, {2, 1, 0, 0, 1},
                          {2, 0, 0, 0, 2},  {1, 0, 3, 0, 2},  {3, 1, 3, 0, 3}, {6, 0, 1, 0, 2}, {7, 1, 0, 0, 3}};
    for (const auto &c : restrict_cases)
        EXPECT_EQ(block_size_restriction_level(c.p, c.base, c.k, c.rtc), c.level) << (int)c.p << " k " << (int)c.k;
}

TEST(EncModeConfigTest, RestrictionControls) {
    const struct {
        uint8_t                      level;
        BlockSizeRestrictionControls ctrls;
        uint8_t                      no4, no8, min;
    } rows[] = {{0, {0, 0, 0, 0}, 0, 0, 0},
                {1, {1, 0, 1, 1}, 1, 1, 0},
                {2, {1, 0, 1, 0}, 0, 1, 0},
                {3, {1, 8, 0, 0}, 0, 0, 8},
                {4, {1, 16, 0, 0}, 0, 0, 16}};
    for (const auto &r : rows) {
        // The record and the outputs start at 9, a value no row expects, so a field the call
        // leaves unwritten fails the comparison.
        BlockSizeRestrictionControls c{9, 9, 9, 9};
        uint8_t                      no4 = 9, no8 = 9, min = 9;
        set_block_size_restriction_controls(&c, r.level, &no4, &no8, &min);
        EXPECT_EQ(c.enabled, r.ctrls.enabled);
        EXPECT_EQ(c.min_block_size, r.ctrls.min_block_size);
        EXPECT_EQ(c.flag_a, r.ctrls.flag_a);
        EXPECT_EQ(c.flag_b, r.ctrls.flag_b);
        EXPECT_EQ(no4, r.no4);
        EXPECT_EQ(no8, r.no8);
        EXPECT_EQ(min, r.min);
        set_block_size_restriction_controls(nullptr, r.level, &no4, &no8, &min); // sizing only
        EXPECT_EQ(min, r.min);
    }
}

TEST(EncModeConfigTest, MotionFieldProjection) {
    // A first argument of 0 or 1 is returned as it is; -1 asks for the decision from the remaining
    // arguments. With the third argument 1 the limit lies between presets 6 and 7, and with 0
    // preset 10 still passes for a last argument of 2 but not of 3.
    EXPECT_EQ(derive_enable_mfmv_flag(0, 0, 0, 0), 0);
    EXPECT_EQ(derive_enable_mfmv_flag(1, 12, 1, 6), 1);
    EXPECT_EQ(derive_enable_mfmv_flag(-1, 6, 1, 6), 1);
    EXPECT_EQ(derive_enable_mfmv_flag(-1, 7, 1, 0), 0);
    EXPECT_EQ(derive_enable_mfmv_flag(-1, 9, 0, 6), 1);
    EXPECT_EQ(derive_enable_mfmv_flag(-1, 10, 0, 2), 1);
    EXPECT_EQ(derive_enable_mfmv_flag(-1, 10, 0, 3), 0);
}

TEST(PictureDecisionTest, LayerPictureReferenced) {
    const struct {
        uint32_t levels, layer, pos, mode;
        uint8_t  overlay, expected;
    } cases[] = {
        {3, 1, 4, 0, 1, 0}, // overlays never
        {3, 2, 4, 0, 0, 1}, // below the top layer
        {6, 6, 1, 0, 0, 1}, {1, 1, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 1},
        {2, 2, 0, 0, 0, 0}, {3, 3, 1, 1, 0, 1}, {3, 3, 0, 2, 0, 1}, {3, 3, 2, 2, 0, 0},
        {4, 4, 8, 0, 0, 0}, {4, 4, 3, 1, 0, 1}, {4, 4, 8, 2, 0, 1}, {4, 4, 0, 3, 0, 1}, {4, 4, 6, 2, 0, 0},
        {5, 5, 0, 1, 0, 0}, {5, 4, 0, 0, 0, 1},
    };
    // Overlay is tested first and wins even below the top layer. Only in the top layer do position
    // and mode count: 3/3 at position 0 is referenced in mode 2, position 2 is not.
    for (const auto &c : cases)
        EXPECT_EQ(is_layer_picture_referenced(c.levels, c.layer, c.pos, c.mode, c.overlay), c.expected)
            << c.levels << "/" << c.layer << "/" << c.pos << "/" << c.mode;
}

TEST(TplControlsTest, LevelsAndBlockSize) {
    EXPECT_EQ(tpl_level(0, 0), 0);
    EXPECT_EQ(tpl_level(1, -2), 1);
    EXPECT_EQ(tpl_level(1, 5), 1);
    EXPECT_EQ(tpl_level(1, 8), 3);
    EXPECT_EQ(tpl_level(1, 9), 4);
    EXPECT_EQ(tpl_ext_level(2), 1);
    EXPECT_EQ(tpl_ext_level(7), 4);
    EXPECT_EQ(tpl_ext_level(8), 5);
    // The return value is the block size, with 0 for level 0 and for the unknown level 5. Level 4
    // uses 32 at 1920x1080 but falls back to 16 when the height drops to 719.
    EXPECT_EQ(set_tpl_controls(nullptr, nullptr, 0, 1920, 1080), 0);
    EXPECT_EQ(set_tpl_controls(nullptr, nullptr, 5, 1920, 1080), 0);
    EXPECT_EQ(set_tpl_controls(nullptr, nullptr, 3, 1920, 1080), 16);
    EXPECT_EQ(set_tpl_controls(nullptr, nullptr, 4, 1920, 1080), 32);
    EXPECT_EQ(set_tpl_controls(nullptr, nullptr, 4, 1920, 719), 16);
}

TEST(TplControlsTest, MaxLayerAndAdjustFactor) {
    // A max_layer of -1 stands for all layers. In level 4 the first row gives 4.0 x 1.25 = 5.0,
    // and the same picture under VBR is cut to 3.0.
    const struct {
        uint8_t        level;
        TplPictureInfo pic;
        int8_t         max_layer;
        double         factor;
    } cases[] = {
        {1, {5, 0, 2, 0, 0}, -1, 1.6},
        {1, {5, 0, 2, 1, 0}, -1, 0.0},   // a look-ahead mini-GOP: no factor
        {2, {5, 1, 2, 0, 0}, -1, 0.0},   // intra: all layers, no factor
        {2, {5, 0, 2, 0, 0}, 4, 1.6 * 1.25},
        {3, {3, 0, 2, 0, 0}, -1, 0.8},   // three levels with max layer 3: all layers
        {3, {4, 0, 2, 1, 0}, 3, 1.6},
        {4, {5, 0, 4, 0, 0}, 1, 4.0 * 1.25},
        {4, {5, 1, 4, 1, 0}, 2, 2.8},
        {4, {4, 0, 2, 1, 0}, 2, 2.4},
        {4, {3, 0, 4, 1, 0}, 0, 1.4},
        {4, {5, 0, 4, 0, 1}, 1, 3.0},    // VBR caps at 3.0
        {4, {2, 0, 2, 0, 1}, -1, 0.4 * 1.25}, // max layer 2 of two levels: all layers
    };
    for (const auto &c : cases) {
        TplControls ctrls;
        EXPECT_NE(set_tpl_controls(&ctrls, &c.pic, c.level, 1920, 1080), 0);
        EXPECT_EQ(ctrls.tpl_enable, 1);
        EXPECT_EQ(ctrls.tpl_max_layer, c.max_layer) << (int)c.level << " H" << c.pic.hierarchical_levels;
        EXPECT_DOUBLE_EQ(ctrls.tpl_adjust_factor, c.factor) << (int)c.level << " H" << c.pic.hierarchical_levels;
    }
}

TEST(TplControlsTest, ExtendedOptions) {
    // One record serves the three calls, so going from level 5 to level 1 also shows that the
    // shape returns from 2 to 0 and the sub-pel depth from 3 to 1.
    TplControls c{};
    set_tpl_ext_options(&c, 5, 3);
    EXPECT_EQ(c.tpl_coeff_shape, 2u);
    EXPECT_EQ(c.tpl_large_block, 1);
    EXPECT_EQ(c.tpl_subsample_tx, 2);
    EXPECT_EQ(c.tpl_subpel_depth, 3);
    EXPECT_EQ(c.tpl_subpel_search_option, 4);
    set_tpl_ext_options(&c, 1, 3);
    EXPECT_EQ(c.tpl_coeff_shape, 0u);
    EXPECT_EQ(c.tpl_compute_rate, 1);
    EXPECT_EQ(c.tpl_intra_mode_end, 12u);
    EXPECT_EQ(c.tpl_subpel_depth, 1);
    set_tpl_ext_options(&c, 2, 1);
    EXPECT_EQ(c.tpl_coeff_shape, 1u);
    EXPECT_EQ(c.tpl_skip_intra_top_layer, 1);
}

} // namespace
