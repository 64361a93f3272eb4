/*
 * Light-pass levels per superblock.
 */
#include "presets/md_light_pass_levels.h"

#include "presets/enc_mode_config.h"
#include "prediction/inter_prediction.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"

namespace {

// Thresholds at or above this value switch the variance test off, so the 0xFFFFFFFF that
// light_pd0_levels_of gives levels 0 to 2 is off as well.
constexpr uint32_t kVarOff      = 0x7FFFFFFF;
constexpr uint32_t kVarOffLight = 0x3FFFFFFF; /* the non-real-time form of the second pass's rule */

bool intra_only(const PictureControlSet *pcs) { return pcs->ppcs->slice_type == 1; }

/* Motion-search statistics of a superblock: its normalised 64x64 distortion
 * and the variance of its 8x8 distortions (at its top-left 64x64). */
struct SbStats {
    uint64_t dist = 0;
    uint64_t var  = 0;
};

/* Statistics of the superblock whose origin is (x, y). */
SbStats sb_stats_at(const PictureControlSet *pcs, uint32_t x, uint32_t y) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    SbStats                        s;
    // Without the motion-search arrays both figures stay 0. The rules ask whether the superblock's
    // own figure exceeds a bar, so missing statistics never lower a level.
    if (!ppcs->me_64x64_sad_norm || !ppcs->me_8x8_sad_variance || !ppcs->pic_width_in_b64)
        return s;
    // The arrays hold one entry per 64x64 block in raster order: origin (128, 64) in a picture 10
    // blocks wide gives 1 * 10 + 2 = 12.
    const uint32_t b64 = (y / 64) * ppcs->pic_width_in_b64 + x / 64;
    s.dist             = ppcs->me_64x64_sad_norm[b64];
    s.var              = ppcs->me_8x8_sad_variance[b64];
    return s;
}

SbStats own_stats(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    return sb_stats_at(pcs, ctx->sb_origin_x, ctx->sb_origin_y);
}

struct Position {
    bool     edge; /* on the picture's left or top edge */
    uint32_t left, above;
};

Position position(const ModeDecisionContext *ctx, uint32_t width_in_sb) {
    const uint32_t sb = ctx->sb_index;
    Position       p;
    // The index test also protects the subtractions below: a superblock of the first row has no
    // index width_in_sb earlier, and the unsigned result would wrap.
    p.edge  = ctx->sb_origin_x == 0 || ctx->sb_origin_y == 0 || sb < width_in_sb;
    // On an edge both indices are 0 as a filler, so callers test edge before using them. Inside,
    // superblock 23 of a picture 10 wide has left 22 and above 13.
    p.left  = p.edge ? 0 : sb - 1;
    p.above = p.edge ? 0 : sb - width_in_sb;
    return p;
}

/* The co-located superblocks of the references the picture may use. */
struct UsableRefs {
    uint32_t               count = 0;
    const ReferenceObject *ref[2]{};
};

UsableRefs usable_refs(const PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    UsableRefs                     u;
    const uint8_t                  used[2] = {ppcs->ref_list0_count, ppcs->ref_list1_count};
    for (uint32_t l = 0; l < 2; ++l) {
        // Only the first reference of each list is considered, so at most two are collected. A
        // reference of another size is skipped because its superblocks would not be co-located.
        if (!used[l] || !is_reference_same_size(ppcs, l, 0))
            continue;
        const ObjectWrapper *w = pcs->ref_pic_ptr_array[l][0];
        const ReferenceObject *r = w ? static_cast<const ReferenceObject *>(w->payload) : nullptr;
        // Both per-superblock maps must exist, the reference may not sit in a higher temporal
        // layer, and its statistics must fit the aligned picture size, since callers index the
        // maps with this picture's superblock index.
        if (r && r->sb_intra && r->sb_skip && r->tmp_layer_idx <= ppcs->temporal_layer_index &&
            reference_statistics_fit(r, ppcs->aligned_width, ppcs->aligned_height))
            u.ref[u.count++] = r;
    }
    return u;
}

// A missing map reads as 0, so it counts neither as intra nor as skipped.
uint8_t flag_at(const uint8_t *flags, uint32_t i) { return flags ? flags[i] : 0; }

/* How many of the usable references have an intra block in the co-located superblock. */
uint32_t refs_with_intra(const UsableRefs &u, uint32_t sb) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < u.count; ++i) n += flag_at(u.ref[i]->sb_intra, sb) != 0;
    return n;
}

/* Neighbour shift rule: the superblock's distortion or variance beyond the
 * neighbours' shifted sum. */
bool neighbour_shift_lowers(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint16_t shift) {
    // The picture's first row and column must be excluded by the caller: the neighbour origins
    // below are unsigned subtractions and would wrap there.
    if (shift == LIGHT_PD_SHIFT_OFF)
        return false;
    const uint32_t s0 = ctx->sb_size;
    const SbStats  me = own_stats(pcs, ctx);
    const SbStats  l  = sb_stats_at(pcs, ctx->sb_origin_x - s0, ctx->sb_origin_y);
    const SbStats  a  = sb_stats_at(pcs, ctx->sb_origin_x, ctx->sb_origin_y - s0);
    // Shifting a 64-bit value by 64 or more is undefined, hence the cap of 63.
    const uint32_t s = shift < 63 ? shift : 63;
    // With left 100, above 150 and shift 1 the bar is 500. Either figure passing its own bar is
    // enough.
    return me.dist > ((l.dist + a.dist) << s) || me.var > ((l.var + a.var) << s);
}

/* Neighbours' intra and residual rule: 1 lower, 0 stop. */
bool neighbour_blocks_lower(const PictureControlSet *pcs, const Position &p) {
    const bool li = flag_at(pcs->sb_intra, p.left), ai = flag_at(pcs->sb_intra, p.above);
    // The order of the tests matters: two intra neighbours lower the level even if one is skipped,
    // while a single intra neighbour only counts when neither is skipped.
    if (li && ai)
        return true;
    if (flag_at(pcs->sb_skip, p.left) || flag_at(pcs->sb_skip, p.above))
        return false;
    return li || ai;
}

bool variance_rule(const PictureControlSet *pcs, uint64_t var, uint32_t th, uint8_t rtc) {
    const uint64_t qp = pcs->picture_qp;
    // The threshold is in units of 1/32 per qp step. With th 3200 and qp 40, real time compares
    // against 40 * 100 = 4000, and the other form against (73 - 40) * 100 = 3300. The first bar
    // rises with qp and the second falls, reaching 0 from qp 73.
    if (rtc)
        return th < kVarOff && var > qp * (th >> 5);
    return th < kVarOffLight && var > (73 - (qp < 73 ? qp : 73)) * (th >> 5);
}

// Walks the level down one step at a time for as long as the rule of the current level agrees, and
// stops at the first refusal. From level 4, with agreement at 4 and 3 and refusal at 2, the result
// is 2. Agreement at level 0 gives -1, and a level that starts outside 0 to 5 is left alone.
template <class Rule> void lower_while(int8_t *level, Rule lowers) {
    for (int32_t l = LIGHT_PD_LEVELS - 1; l >= 0; --l) {
        if (*level != l)
            continue;
        if (!lowers((uint32_t)l))
            return;
        *level = (int8_t)(l - 1);
    }
}

} // namespace

extern "C" void light_pd0_levels_of(const Lpd0Controls *c, LightPd0Level out[LIGHT_PD_LEVELS]) {
    for (uint32_t l = 0; l < LIGHT_PD_LEVELS; ++l) {
        LightPd0Level &o = out[l];
        o.enabled        = c->k[l];
        // Only levels 3 to 5 have detectors of their own.
        const bool own  = l >= 3;
        // The packed bytes hold the six enable flags first, then the reference modes of levels 3
        // to 5, so level 4 reads k[7], x[1], y[1] and z[1].
        o.use_ref_info  = own ? c->k[6 + l - 3] : 0;
        o.edge_dist_th  = own ? c->x[l - 3] : 0;
        o.var_th        = own ? c->y[l - 3] : 0xFFFFFFFFu;
        o.nbr_shift     = own ? c->z[l - 3] : LIGHT_PD_SHIFT_OFF;
    }
}

extern "C" void light_pd1_levels_of(const Lpd1Controls *c, LightPd1Level out[LIGHT_PD_LEVELS]) {
    for (uint32_t l = 0; l < LIGHT_PD_LEVELS; ++l) {
        LightPd1Level &o = out[l];
        o.enabled        = c->bytes[l];
        // Here all six levels have a reference mode, stored behind the six enable flags.
        o.use_ref_info   = c->bytes[6 + l];
        o.cost_th_bits   = c->a[l];
        o.cost_th_lambda = c->b[l];
        o.min_coeffs     = c->c[l];
        o.max_mv         = c->d[l];
        o.edge_dist_th   = c->e[l];
        o.var_th         = c->f[l];
        o.nbr_shift      = c->g[l];
    }
}

extern "C" void adjust_light_pd0_level(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t width_in_sb) {
    LightPd0Level lv[LIGHT_PD_LEVELS];
    light_pd0_levels_of(&ctx->ctrls.lpd0, lv);
    const bool     intra = intra_only(pcs);
    const Position p     = position(ctx, width_in_sb);
    const SbStats  me    = own_stats(pcs, ctx);
    const uint64_t qp    = pcs->picture_qp;
    // Level 5 is not allowed on intra pictures or after a cut. The step to 4 comes before the
    // walk, so the walk starts from level 4's detectors.
    if (ctx->light_pd0_level == 5 && (intra || pcs->ppcs->after_cut))
        ctx->light_pd0_level = 4;
    lower_while(&ctx->light_pd0_level, [&](uint32_t l) {
        const LightPd0Level &c = lv[l];
        if (!c.enabled)
            return false;
        if (c.use_ref_info && !intra) {
            const UsableRefs u          = usable_refs(pcs);
            const uint32_t   with_intra = refs_with_intra(u, ctx->sb_index);
            // Mode 1 needs one usable reference with an intra block here, other modes need it in
            // every one. The count test keeps an empty set from passing as "every one".
            bool             lowers = c.use_ref_info == 1 ? with_intra > 0 : u.count && with_intra == u.count;
            if (lowers && c.use_ref_info != 1 && c.use_ref_info != 2) {
                // The share needed falls as qp grows: qp 40 asks for more than 30 percent of intra
                // in the references. It never goes below 1.
                const int32_t bar = 50 - (int32_t)qp / 2;
                lowers            = pcs->ppcs->ref_intra_percentage > (bar > 1 ? bar : 1);
            }
            if (lowers)
                return true;
        }
        // Intra pictures skip the reference rule above and stop here, so the walk never lowers
        // their level.
        if (intra)
            return false;
        if (c.var_th < kVarOff && me.var > qp * (c.var_th >> 5))
            return true;
        // An edge superblock lacks a neighbour on one side, so its distortion alone decides and
        // the neighbour rules below are not reached.
        if (p.edge)
            return me.dist > c.edge_dist_th;
        if (neighbour_shift_lowers(pcs, ctx, c.nbr_shift))
            return true;
        if (!c.use_ref_info)
            return false;
        return neighbour_blocks_lower(pcs, p);
    });
}

extern "C" void adjust_light_pd1_level(PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t rtc) {
    Lpd1Controls  &ctl = ctx->ctrls.lpd1;
    const bool     intra = intra_only(pcs);
    const MdBlock &b     = ctx->blocks[0];
    const bool     coded = ctx->block_coded[0] != 0;
    const SbStats  me    = own_stats(pcs, ctx);
    lower_while(&ctx->light_pd1_level, [&](uint32_t l) {
        if (!ctl.bytes[l])
            return false;
        if (ctl.bytes[6 + l] && !intra) {
            const UsableRefs u          = usable_refs(pcs);
            const uint32_t   with_intra = refs_with_intra(u, ctx->sb_index);
            // Intra blocks in every usable reference lower the level outright. In only some of
            // them, they tighten this level's limits for the tests that follow.
            if (u.count && with_intra == u.count)
                return true;
            if (with_intra) {
                // Written again for the next superblock.
                ctl.a[l] >>= 2;
                ctl.b[l] >>= 2;
                ctl.c[l] >>= 1;
                ctl.f[l] >>= 1;
            }
        }
        bool           lowers = false;
        const uint64_t k      = b.cost;
        // When block 0 was not coded the count is set to the maximum, so the coefficient condition
        // cannot hold back the cost test.
        const uint32_t n      = coded ? (b.coeff_info & MD_COEFF_INFO_COUNT_MASK) : 0xFFFFFFFFu;
        // The bar is a fixed part plus a lambda part in 1/512 units, rounded by the 256: b = 512
        // adds one whole lambda, and a = 1 adds 2097152. The widening to 64 bits keeps the product
        // from overflowing.
        const uint64_t bar    = ((uint64_t)ctl.a[l] << 21) + (((uint64_t)ctx->partition_lambda[0] * ctl.b[l] + 256) >> 9);
        if (k > bar && n >= (uint16_t)ctl.c[l])
            lowers = true;
        const uint32_t mode = b.mode_info.pred_mode;
        if (coded && mode >= NEARESTMV && mode <= NEW_NEWMV && ctl.d[l] != LIGHT_PD_MV_OFF) {
            const int32_t m  = ctl.d[l];
            const Mv     *mv = b.mode_info.mv;
            // The second vector is read only for compound modes, which begin at NEAREST_NEARESTMV.
            if (mv[0].x > m || mv[0].y > m || (mode >= NEAREST_NEARESTMV && (mv[1].x > m || mv[1].y > m)))
                lowers = true;
        }
        if (!intra && variance_rule(pcs, me.var, ctl.f[l], rtc))
            lowers = true;
        return lowers;
    });
}

extern "C" void set_light_pd1_level_without_pd0(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                uint32_t width_in_sb, uint8_t rtc) {
    const SbStats me = own_stats(pcs, ctx);
    switch (ctx->ctrls.lpd1_mode_value) {
    // This mode replaces the proposed level by one taken from the variance alone: 400 gives 2,
    // 2000 gives 1 and 5000 gives -1.
    case LPD1_MODE_ABSOLUTE: ctx->light_pd1_level = me.var < 500 ? 2 : me.var < 3000 ? 1 : -1; return;
    case LPD1_MODE_RELATIVE: {
        const uint8_t t = pcs->ppcs->temporal_layer_index;
        // Base-layer pictures and calm superblocks keep the proposed level. Otherwise layer 1
        // drops by two and higher layers by one, with -1 as the floor.
        if (t == 0 || me.var < 3000)
            return;
        const int32_t lv      = ctx->light_pd1_level - (t == 1 ? 2 : 1);
        ctx->light_pd1_level = (int8_t)(lv < -1 ? -1 : lv);
        return;
    }
    default: break;
    }
    LightPd1Level lv[LIGHT_PD_LEVELS];
    light_pd1_levels_of(&ctx->ctrls.lpd1, lv);
    const bool     intra = intra_only(pcs);
    const Position p     = position(ctx, width_in_sb);
    lower_while(&ctx->light_pd1_level, [&](uint32_t l) {
        const LightPd1Level &c = lv[l];
        if (!c.enabled)
            return false;
        if (c.use_ref_info && !intra) {
            const UsableRefs u     = usable_refs(pcs);
            // A reference scores 10 if it is an intra picture, else 5 for each of four signs of
            // difficulty. The level drops at an average of 10: an intra reference plus one with an
            // intra block that is not skipped gives 20 for two references, which is enough.
            uint32_t         score = 0;
            for (uint32_t i = 0; i < u.count; ++i) {
                const ReferenceObject *r = u.ref[i];
                if (r->ref_slice_type == 1) {
                    score += 10;
                    continue;
                }
                const uint32_t sb = ctx->sb_index;
                score += 5 * (flag_at(r->sb_intra, sb) != 0);
                score += 5 * (flag_at(r->sb_skip, sb) == 0);
                score += 5 * (r->sb_me_64x64_dist && me.dist > 3ull * r->sb_me_64x64_dist[sb]);
                score += 5 * (r->sb_me_8x8_cost_var && me.var > 3ull * r->sb_me_8x8_cost_var[sb]);
            }
            if (u.count && score >= 10 * u.count)
                return true;
        }
        if (intra)
            return false;
        // Unlike the first-pass walk, the edge case here also applies the variance rule, as no
        // separate variance test precedes it.
        if (p.edge)
            return me.dist > c.edge_dist_th || variance_rule(pcs, me.var, c.var_th, rtc);
        if (neighbour_shift_lowers(pcs, ctx, c.nbr_shift))
            return true;
        return c.use_ref_info && neighbour_blocks_lower(pcs, p);
    });
}
