/*
 * The light second pass's low-distortion flags, worked against their
 * thresholds, and its neighbour rule of the luma transform.
 */
#include <stdint.h>

#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_light_second_pass.h"

namespace {

// Builds a mode info that is zero apart from the fields set here, so the vector's y stays 0. With
// the default arguments two results share the reference LAST_FRAME and the vector x of 8, which is
// how the rows below get neighbours that agree with the block.
MbModeInfo neighbour(uint32_t mode, bool skip, int8_t r0 = LAST_FRAME, int16_t mvx = 8) {
    MbModeInfo m{};
    m.block_mi.pred_mode    = mode;
    m.block_mi.flags        = skip ? MI_FLAG_SKIP : 0;
    m.block_mi.ref_frame[0] = r0;
    m.block_mi.ref_frame[1] = NONE_FRAME;
    m.block_mi.mv[0].x      = mvx;
    return m;
}

// The rows fit limits of F1 x g / 2 x area for flag 1 and F2 x h / 2 x area for flag 2, with g = h
// = 2 when nothing agrees. For g 4 and h 3 that gives 3 x 2 x 5120 = 30720 and 2 x 3 / 2 x 5120 =
// 15360, so a distortion of 307 (30700) sets flag 1 alone and 310 sets neither.
TEST(LightPd1LowDistortion, FlagsFromQpAreaAndNeighbourAgreement) {
    // QP 40, 16x16: area 20 x 256 = 5120; dist x 100 against F1 x area and area x F2.
    const LightPd1LowDistortion off{3, 2, 0, {0, 0}}, agree{3, 2, 1, {0, 0}}, forced{3, 2, 1, {1, 1}};
    BlockModeInfo w = neighbour(NEWMV, false).block_mi;
    // With neighbours false both pointers are null, so skip, same_mode and same_mv have no effect
    // in that row.
    struct Case {
        const char                  *what;
        const LightPd1LowDistortion *c;
        uint32_t                     dist;
        bool                         neighbours, skip, same_mode, same_mv;
        int8_t                       subres;
        uint8_t                      want0, want1;
    } cases[] = {
        {"both under", &off, 102, false, false, false, false, -1, 1, 1},   // 10200 < 10240 and < 15360
        {"only F1 x area", &off, 103, false, false, false, false, -1, 1, 0},
        {"neither", &off, 154, false, false, false, false, -1, 0, 0},
        {"agreement off", &off, 200, true, true, true, true, -1, 0, 0},
        {"skipped, same refs, modes and vectors", &agree, 200, true, true, true, true, -1, 1, 1}, // g 6, h 4
        {"... flag 2 only up to area x 4", &agree, 205, true, true, true, true, -1, 1, 0},
        {"same refs and modes only", &agree, 150, true, true, true, false, -1, 1, 1},          // g 4, h 3
        {"... flag 1 up to area x 6", &agree, 307, true, true, true, false, -1, 1, 0},
        {"beyond g 4, h 3", &agree, 310, true, true, true, false, -1, 0, 0},
        {"modes differ: g = h = 2", &agree, 150, true, true, false, false, -1, 1, 0},
        {"modes differ, under both", &agree, 102, true, true, false, false, -1, 1, 1},
        {"neighbours coded", &agree, 300, true, false, true, true, -1, 0, 0},
        {"subsampling off", &agree, 300, true, true, true, true, 0, 0, 0},
        {"both enables: flag 1 forced", &forced, 200, true, true, true, true, -1, 1, 1},
        {"both enables, flag 2 alone decides", &forced, 400, false, false, false, false, -1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A differing vector is 16 above and 24 to the left, so the neighbours disagree with each
        // other as well as with the block's 8.
        const MbModeInfo a = neighbour(c.same_mode ? NEWMV : NEARMV, c.skip, LAST_FRAME, c.same_mv ? 8 : 16);
        const MbModeInfo l = neighbour(c.same_mode ? NEWMV : NEARMV, c.skip, LAST_FRAME, c.same_mv ? 8 : 24);
        // Left unset on purpose of the check: both entries must be written in every row, zeros
        // included.
        uint8_t          f[2];
        // The distortions in the table hold only for QP 40 and a 16x16 block; changing either
        // moves every limit.
        light_pd1_low_distortion_flags(c.c, c.dist, 40, 16, 16, c.subres, &w, c.neighbours ? &a : nullptr,
                                       c.neighbours ? &l : nullptr, f);
        EXPECT_EQ(f[0], c.want0);
        EXPECT_EQ(f[1], c.want1);
    }
}

// The wanted value is true when the transform is still to be done. Level 1 needs both neighbours
// skipped, whatever their mode; the nearest_nearest rule needs both to have that mode, so skipped
// DC_PRED neighbours do not trigger it.
TEST(LightPd1LumaTransform, NeighbourRule) {
    const MbModeInfo nn_skip = neighbour(NEAREST_NEARESTMV, true), dc_skip = neighbour(DC_PRED, true, INTRA_FRAME);
    const MbModeInfo coded   = neighbour(NEAREST_NEARESTMV, false);
    struct Case {
        LightPd1LumaSkip  c;
        uint32_t          mode;
        const MbModeInfo *above, *left;
        bool              want;
    } cases[] = {
        {{0, 2, 1}, NEWMV, &nn_skip, &nn_skip, true},              // off
        {{1, 2, 0}, NEWMV, &coded, &coded, false},                 // level 2: inter never
        {{1, 2, 0}, DC_PRED, &dc_skip, &dc_skip, true},            // ... intra always
        {{1, 1, 0}, NEWMV, &dc_skip, &dc_skip, false},             // level 1 beside skipped neighbours
        {{1, 1, 0}, NEWMV, &dc_skip, &coded, true},
        {{1, 0, 1}, NEAREST_NEARESTMV, &nn_skip, &nn_skip, false}, // level 0: both neighbours NEAREST_NEAREST
        {{1, 0, 1}, NEAREST_NEARESTMV, &dc_skip, &dc_skip, true},
        {{1, 0, 1}, NEAREST_NEARESTMV, nullptr, &nn_skip, true},   // a missing neighbour
    };
    for (const Case &c : cases) {
        // The candidate keeps LAST_FRAME even in the DC_PRED row, so only its mode marks it as
        // intra there.
        BlockModeInfo cand = neighbour(c.mode, false).block_mi;
        EXPECT_EQ(light_pd1_luma_tx_by_neighbours(&c.c, &cand, c.above, c.left), c.want)
            << (int)c.c.enabled << (int)c.c.level << (int)c.c.nearest_nearest << " " << c.mode;
    }
}

} // namespace
