/*
 * Light second pass: low-distortion flags and the luma transform rule.
 */
#include "md_light_pd1.h"

#include "inter_prediction.h"

namespace {

// The range test needs every inter mode, single and compound, to sit between these two enumerators
// without a gap.
bool inter_mode(uint32_t mode) { return mode >= NEARESTMV && mode <= NEW_NEWMV; }

// A missing neighbour counts as not skipped.
bool skipped(const MbModeInfo *m) { return m && (m->block_mi.flags & MI_FLAG_SKIP); }

bool same_refs(const BlockModeInfo &a, const BlockModeInfo &b) {
    return a.ref_frame[0] == b.ref_frame[0] && a.ref_frame[1] == b.ref_frame[1];
}

// The second vector matters only if `a` has a second inter reference. Check same_refs first, as
// that makes the test on `a` hold for `b` too.
bool same_mvs(const BlockModeInfo &a, const BlockModeInfo &b) {
    return a.mv[0].as_int == b.mv[0].as_int && (a.ref_frame[1] <= 0 || a.mv[1].as_int == b.mv[1].as_int);
}

} // namespace

extern "C" void light_pd1_low_distortion_flags(const LightPd1LowDistortion *c, uint32_t dist, uint32_t picture_qp,
                                               uint32_t width, uint32_t height, int8_t subres_decision,
                                               const BlockModeInfo *winner, const MbModeInfo *above,
                                               const MbModeInfo *left, uint8_t flags[2]) {
    // Scaling by 100 makes the factors hundredths. With QP 40, a 16x16 block and factor1 50, area
    // is 20 * 256 = 5120, so flag 0 needs dist below 2560.
    const uint32_t d    = dist * 100;
    const uint32_t area = (picture_qp / 2) * height * width;
    flags[0]            = d < c->factor1 * area;
    flags[1]            = d < area * c->factor2;
    const uint32_t level = c->nbr_level;
    bool           done;
    // Here flag 0 is granted whatever the distortion, leaving only flag 1 to decide.
    if (level && c->nbr_enable[0] && c->nbr_enable[1]) {
        flags[0] = 1;
        done     = flags[1];
    } else {
        done = flags[0] && flags[1];
    }
    if (done || !level || subres_decision == 0)
        return;
    if (!skipped(above) || !skipped(left))
        return;
    // g and h count halves of the factors: level 1 gives 2, the plain factors again. Matching
    // references and modes give 2x and 1.5x, and equal vectors as well give 3x and 2x.
    uint32_t g = 2 * level, h = 2 * level;
    if (same_refs(*winner, above->block_mi) && same_refs(*winner, left->block_mi) &&
        winner->pred_mode == above->block_mi.pred_mode && winner->pred_mode == left->block_mi.pred_mode) {
        g = 4, h = 3;
        if (inter_mode(winner->pred_mode) && same_mvs(*winner, above->block_mi) && same_mvs(*winner, left->block_mi))
            g = 6, h = 4;
    }
    // The retest can only raise a flag, never clear one.
    flags[0] = flags[0] || d < area * (g * c->factor1 / 2);
    flags[1] = flags[1] || d < area * ((uint32_t)c->factor2 * h / 2);
}

extern "C" bool light_pd1_luma_tx_by_neighbours(const LightPd1LumaSkip *c, const BlockModeInfo *cand,
                                                const MbModeInfo *above, const MbModeInfo *left) {
    if (!c->enabled)
        return true;
    const uint32_t a      = c->level;
    const bool     inter  = inter_mode(cand->pred_mode);
    // Level 2 refuses inter luma even without neighbours.
    const bool     result = !(a == 2 && inter);
    // At level 0 both skipped neighbours must themselves be NEAREST_NEARESTMV; any other level
    // accepts skipped neighbours of whatever mode.
    if (above && left && skipped(above) && skipped(left) &&
        ((above->block_mi.pred_mode == NEAREST_NEARESTMV && left->block_mi.pred_mode == NEAREST_NEARESTMV) || a)) {
        if ((c->nearest_nearest && cand->pred_mode == NEAREST_NEARESTMV) || (a == 1 && inter))
            return false;
    }
    return result;
}
