/*
 * Turns the difference between a motion vector and its prediction into a cost, either from the
 * joint and component tables weighted by err_per_bit or from the sum of absolute differences
 * alone. The cost_kind of the parameter record selects the form. Separately, the kernel pointers
 * are copied into me_fn_table, so they must be set up before the table is filled.
 */
#include "motion/mv_cost.h"

#include <stdlib.h>

#include "dsp/rtcd.h"

namespace {

// A difference of two 16-bit components can exceed the cost tables, so larger values share the end
// entry.
int32_t clamp_mv_component(int32_t v) { return ryx_clamp(v, -MV_COST_MAX, MV_COST_MAX); }

// Rounds and shifts in 64 bits; the shift is arithmetic, as for the rate tables' negative entries.
int64_t scale_rate(int64_t rate, int32_t err_per_bit) { return (rate * err_per_bit + 8192) >> 14; }

uint32_t abs_sum(const Mv *mv, const Mv *ref) {
    return (uint32_t)(abs((int32_t)mv->x - ref->x) + abs((int32_t)mv->y - ref->y));
}

} // namespace

// Zeroed at start-up; ryx_av1_init_me_fn_table must run before a search calls through it.
MeFnEntry me_fn_table[BLOCK_SIZES_ALL];

extern "C" int32_t ryx_av1_get_mv_joint(int32_t dx, int32_t dy) { return (dx != 0) + 2 * (dy != 0); }

extern "C" int64_t ryx_av1_mv_err_cost(const Mv *mv, const Mv *ref, const int32_t *joint_cost,
                                       const int32_t *const comp_cost[2], int32_t err_per_bit) {
    if (!comp_cost || !comp_cost[0] || !comp_cost[1] || !joint_cost)
        return 0;
    const int32_t dx   = (int32_t)mv->x - ref->x;
    const int32_t dy   = (int32_t)mv->y - ref->y;
    // The tables are row first, so dy indexes comp_cost[0]. Their pointers are centred, which
    // makes negative indexes valid.
    const int32_t rate = joint_cost[ryx_av1_get_mv_joint(dx, dy)] + comp_cost[0][clamp_mv_component(dy)] +
                         comp_cost[1][clamp_mv_component(dx)];
    return scale_rate(rate, err_per_bit);
}

// Equal vectors still cost 1296; a total difference of 10 costs 1796.
extern "C" uint32_t ryx_av1_mv_err_cost_light(const Mv *mv, const Mv *ref) { return abs_sum(mv, ref) * 50 + 1296; }

extern "C" int64_t ryx_av1_mv_err_cost_param(const Mv *mv, const ryx_mv_cost_param *param) {
    // Computed before the switch, so pred_mv must be valid for every cost_kind.
    const uint32_t d = abs_sum(mv, param->pred_mv);
    switch (param->cost_kind) {
    case 0: return ryx_av1_mv_err_cost(mv, param->pred_mv, param->joint_cost, param->comp_cost, param->err_per_bit);
    // For d = 20 this gives 5, kind 3 gives 2, and kind 4 with err_per_bit 64 gives 20.
    case 1: return (int64_t)((d * 2) >> 3);
    case 3: return (int64_t)(d >> 3);
    case 4: return scale_rate((int64_t)d * 256, param->err_per_bit);
    // Kind 2 lands here too and is free.
    default: return 0;
    }
}

extern "C" void ryx_av1_init_me_fn_table(void) {
#define RYX_FILL_ME_FN(w, h)                                                                              \
    {                                                                                                     \
        MeFnEntry &e = me_fn_table[BLOCK_##w##X##h];                                                      \
        ryx::store_if_changed(e.sad, ryx_aom_sad##w##x##h);                                                   \
        ryx::store_if_changed(e.variance, ryx_aom_variance##w##x##h);                                         \
        ryx::store_if_changed(e.variance_hbd10, ryx_aom_highbd_10_variance##w##x##h);                         \
        ryx::store_if_changed(e.subpel_variance, ryx_aom_sub_pixel_variance##w##x##h);                        \
        ryx::store_if_changed(e.sad_x4, ryx_aom_sad##w##x##h##x4d);                                           \
        ryx::store_if_changed(e.obmc_sad, ryx_aom_obmc_sad##w##x##h);                                         \
        ryx::store_if_changed(e.obmc_variance, ryx_aom_obmc_variance##w##x##h);                               \
        ryx::store_if_changed(e.obmc_subpel_variance, ryx_aom_obmc_sub_pixel_variance##w##x##h);              \
    }
    // Expands the block above once per listed size.
    RYX_DSP_BLOCK_SIZES(RYX_FILL_ME_FN)
#undef RYX_FILL_ME_FN
}
