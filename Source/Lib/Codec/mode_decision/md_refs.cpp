/* Reference set-up of a block in mode decision. */
#include "mode_decision/md_refs.h"

#include <string.h>

#include "entropy/inter_syntax.h"
#include "prediction/intra_drivers.h"
#include "common/macroblockd.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_mv_search.h"
#include "mode_decision/md_context.h"
#include "mode_decision/mode_rates.h"
#include "prediction/mvref.h"
#include "picture/pcs.h"
#include "picture/encode_context.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"

namespace {

// Serves two purposes: a distortion that has not been measured, and a pruning threshold that
// switches the pruning off.
constexpr uint32_t kAllOnes     = 0xFFFFFFFFu;
// Large enough to lose against real distortions, yet distinct from kAllOnes, which marks a listed
// reference without a measurement.
constexpr uint32_t kNotInList   = 0xfefefefeu;
constexpr uint32_t kBusyAreaSad = 45000;

// The per-reference loops use this to pass over compound types, because distortions are kept for
// single references only.
bool single_frame(uint8_t type, int8_t *frame) { return md_single_ref_of_type(type, frame) != 0; }

// List and index together form the slot 4 * list + index used by the distortion, predictor and
// pruning arrays: 0..3 for list 0, 4..7 for list 1.
inline uint8_t list_of(int8_t f) {
    uint8_t l, i;
    md_ref_list_index(f, &l, &i);
    return l;
}
inline uint8_t index_of(int8_t f) {
    uint8_t l, i;
    md_ref_list_index(f, &l, &i);
    return i;
}

bool has_lookahead_stats(const PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    return ppcs->tpl_stats_valid && ppcs->me_data && ppcs->me_data->tpl_src_stats_buffer &&
        ppcs->me_data->tpl_src_stats_buffer[0];
}

// A block-copy block also carries the intra frame as its reference but is predicted with a vector,
// so it does not count as intra here.
bool is_intra_mi(const MbModeInfo *m) {
    return m->block_mi.ref_frame[0] <= INTRA_FRAME && !(m->block_mi.flags & MI_FLAG_USE_INTRABC);
}

} // namespace

extern "C" {

// Samples the lookahead's 16x16 statistics under the block: the percentage of inter choices and,
// for each list, the highest reference index chosen. A return of 0 leaves the outputs unwritten,
// so callers have to test it before reading them. A far value of 0 means either that only the
// nearest reference was used or that the list was not used at all.
uint8_t me_reference_statistics(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint32_t *inter_share,
                                uint8_t *far0, uint8_t *far1) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const MdInterContext          &in   = ctx->inter;
    if (!has_lookahead_stats(pcs) || !in.ref_stats_enable)
        return 0;
    // When the top layer is excluded, pictures of the highest temporal layer get no statistics.
    if (!(ppcs->temporal_layer_index < ppcs->hierarchical_levels || !in.ref_stats_top_layer_excluded))
        return 0;
    // The level sets the sampling distance g, and s is the same distance in statistics entries. A
    // 64x32 block at level 1 has g = 32 and s = 2, so it reads two entries, at x0 and x0 + 2.
    const uint32_t g  = in.ref_stats_level == 0 ? 16 : in.ref_stats_level == 1 ? 32 : 64;
    const uint32_t s  = g / 16;
    const BlockGeometry *geom = ctx->current_geometry;
    // At least one entry is read in each direction, so a block smaller than g still gets a sample.
    const uint32_t nx = geom->width / g > 1 ? geom->width / g : 1;
    const uint32_t ny = geom->height / g > 1 ? geom->height / g : 1;
    const uint32_t cols = (ppcs->aligned_width + 15) / 16, rows = (ppcs->aligned_height + 15) / 16;
    const TplSrcStats *st = ppcs->me_data->tpl_src_stats_buffer[0];
    uint32_t total = 0, inter = 0;
    uint8_t  f0 = 0, f1 = 0;
    const uint32_t x0 = ctx->blk_origin_x / 16, y0 = ctx->blk_origin_y / 16;
    for (uint32_t j = 0; j < ny; ++j)
        for (uint32_t i = 0; i < nx; ++i) {
            const uint32_t x = x0 + i * s, y = y0 + j * s;
            // Positions outside the picture are left out of the total too, so a block crossing the
            // edge does not get its inter share diluted.
            if (x >= cols || y >= rows)
                continue;
            const TplSrcStats &e = st[y * cols + x];
            ++total;
            if (e.best_mode < NEARESTMV)
                continue;
            ++inter;
            const int32_t r = e.ref_frame_index;
            // Indices 0..3 belong to list 0 and 4..6 to list 1, so 5 is index 1 of list 1. Any
            // other value still counts as inter but changes neither maximum.
            if (r >= 0 && r <= 3)
                f0 = (uint8_t)(r > f0 ? r : f0);
            else if (r >= 4 && r <= 6)
                f1 = (uint8_t)(r - 4 > f1 ? r - 4 : f1);
        }
    *inter_share = total ? inter * 100 / total : 0;
    *far0        = f0;
    *far1        = f1;
    return 1;
}

// Decides whether the block tests only the references that motion estimation kept. Level 1 does so
// where the 64x64 block's distortion is high, level 2 where the lookahead used no reference beyond
// the nearest of each list, and level 3 wherever estimation results can exist.
uint8_t use_me_candidate_list(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    const PictureParentControlSet *ppcs  = pcs->ppcs;
    const uint8_t                  level = ctx->inter.me_cand_list_level;
    // Intra pictures may hold a pooled estimation record, but no results.
    if (level == 0 || !ppcs->me_data || ppcs->slice_type == 1)
        return 0;
    if (level == 1) {
        // Raster index of the 64x64 block that holds this one, with the width rounded up. At a
        // width of 1920 there are 30 columns, so a block at (128, 64) gives 30 + 2 = 32.
        const uint32_t i = ((ppcs->aligned_width + 63) / 64) * (ctx->blk_origin_y / 64) + ctx->blk_origin_x / 64;
        assert_message(i < ppcs->b64_total_count, "out of range index");
        // The range is tested again besides the assertion, so that a bad index answers 0 instead
        // of reading outside the array.
        return i < ppcs->b64_total_count && ppcs->me_sb_distortion && ppcs->me_sb_distortion[i] > kBusyAreaSad;
    }
    if (level == 2) {
        uint32_t share;
        uint8_t  f0, f1;
        // The order of the operands matters: f0 and f1 are only set once me_reference_statistics
        // has returned 1.
        return has_lookahead_stats(pcs) && me_reference_statistics(pcs, ctx, &share, &f0, &f1) && !f0 && !f1;
    }
    if (level != 3)
        assert_message(0, "use best me err");
    return 1;
}

// Unpacks the motion-estimation candidates of the block into reference types. The list must have
// room for the candidates plus the three types that may be appended at the end.
void decode_me_candidates(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint8_t *list,
                          uint8_t *length) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const MotionEstimationData    *me   = ppcs->me_data;
    const MdInterContext          &in   = ctx->inter;
    uint32_t                       n    = 0;
    bool                           last = false, bwd = false, pair = false;
    // Without results for this 64x64 block the count is 0, and the list then consists of the
    // appended nearest references alone.
    const MeSbResults *r = me && me->me_results && in.me_sb_addr < me->init_b64_total_count
        ? me->me_results[in.me_sb_addr] : nullptr;
    const uint32_t count = r && r->total_me_candidate_index ? r->total_me_candidate_index[in.me_block_offset] : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Bits 0-1 give the direction (list 0, list 1 or a pair), bits 2-3 and 4-5 the two
        // reference indices, and bits 6 and 7 the list of each half of a pair. The byte 0x82 is a
        // pair with both indices 0, the first from list 0 and the second from list 1: LAST_FRAME
        // with BWDREF_FRAME.
        const uint8_t d = r->me_candidate_array[in.me_cand_offset + i];
        switch (d & 3) {
        case 0:
            list[n++] = (uint8_t)ryx_get_ref_frame_type(0, (d >> 2) & 3);
            last      = last || ((d >> 2) & 3) == 0;
            break;
        case 1:
            list[n++] = (uint8_t)ryx_get_ref_frame_type(1, (d >> 4) & 3);
            bwd       = bwd || ((d >> 4) & 3) == 0;
            break;
        case 2: {
            int8_t rf[2] = {ryx_get_ref_frame_type((d >> 6) & 1, (d >> 2) & 3),
                            ryx_get_ref_frame_type((d >> 7) & 1, (d >> 4) & 3)};
            list[n++]    = (uint8_t)ref_frame_type_from_pair(rf);
            pair         = pair || (rf[0] == LAST_FRAME && rf[1] == BWDREF_FRAME);
            break;
        }
        default: assert_message(0, "corrupted me resutls"); break;
        }
    }
    // The nearest reference of each list and their pair are always offered, even where estimation
    // dropped them. The three flags prevent them from being listed twice.
    if (ppcs->slice_type == 0) {
        const bool use0 = ppcs->ref_list0_count > 0, use1 = ppcs->ref_list1_count > 0;
        if (use0 && !last)
            list[n++] = LAST_FRAME;
        if (use1 && !bwd)
            list[n++] = BWDREF_FRAME;
        if (use0 && use1 && !pair) {
            int8_t rf[2] = {LAST_FRAME, BWDREF_FRAME};
            list[n++]    = (uint8_t)ref_frame_type_from_pair(rf);
        }
    }
    *length = (uint8_t)n;
}

// For each single reference, gathers the distinct whole-sample vector predictors and finds the one
// with the lowest variance against the source. The pruning below uses that distortion, with the
// results kept per reference slot in ctx->inter.
void compute_mvp_distortions(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const BlockGeometry       *g  = ctx->current_geometry;
    MdInterContext            &in = ctx->inter;
    const UdPictureBufferDesc *input = in.input;
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        int8_t frame;
        if (!single_frame(ctx->ref_frame_type_arr[e], &frame))
            continue;
        const uint32_t k = 4u * list_of(frame) + index_of(frame);
        const UdPictureBufferDesc *ref = md_reference_picture(pcs, ctx, (uint8_t)frame);
        // No predictor stacks are built when rate estimation is off, so the zero vector stands in
        // as the only predictor.
        if (ctx->rate_est_off) {
            in.mvp[k][0].as_int = 0;
            in.mvp_count[k]     = 1;
            continue;
        }
        if (!ref || !input)
            continue;
        const MacroBlockD *xd = ctx->current_block->mbd;
        const uint8_t      n  = get_drl_candidate_count(xd->ref_mv_count[frame], NEARMV);
        uint8_t            c  = 0;
        for (uint8_t i = 0; i <= n && i < MAX_REF_MV_STACK_SIZE && c < MD_MVP_MAX; ++i) {
            Mv v = ctx->ref_mv_stack[frame][i].this_mv;
            // Rounds from eighth samples to whole ones, halves upwards: 11 becomes 8, 12 becomes
            // 16 and -12 becomes -8. Whole-sample positions can be compared without interpolation.
            v.x  = (int16_t)(((int32_t)v.x + 4) & ~7);
            v.y  = (int16_t)(((int32_t)v.y + 4) & ~7);
            // Clamping comes before the duplicate test, since rounding and clamping can both turn
            // different stack entries into the same vector, which would then be measured twice.
            clamp_mv_to_padded_reference(ctx->blk_origin_x, ctx->blk_origin_y, g->width, g->height, ref, &v.x, &v.y);
            bool seen = false;
            for (uint8_t j = 0; j < c && i; ++j) seen = seen || in.mvp[k][j].as_int == v.as_int;
            if (!seen)
                in.mvp[k][c++] = v;
        }
        in.mvp_count[k]     = c;
        // Starting from all ones lets the first measured predictor win; on a tie the earlier one
        // stays, which is the one higher in the stack.
        in.best_mvp_dist[k] = kAllOnes;
        const MeFnEntry &fn = me_fn_table[g->block_size];
        const uint8_t   *src = input->plane_y + (size_t)(ctx->blk_origin_y + input->origin_y) * input->stride_y +
            ctx->blk_origin_x + input->origin_x;
        for (uint8_t j = 0; j < c; ++j) {
            const Mv       v   = in.mvp[k][j];
            // The shift by 3 takes the vector from eighth samples to sample positions, and the
            // picture's origin skips its padding.
            const uint8_t *p   = ref->plane_y +
                (ptrdiff_t)(ctx->blk_origin_y + ref->origin_y + (v.y >> 3)) * ref->stride_y + ctx->blk_origin_x +
                ref->origin_x + (v.x >> 3);
            uint32_t       sse;
            const uint32_t d   = fn.variance(p, ref->stride_y, src, input->stride_y, &sse);
            if (d < in.best_mvp_dist[k]) {
                in.best_mvp_dist[k]  = d;
                in.best_mvp_index[k] = j;
            }
        }
    }
}

// Fills the table that says, for each kind of candidate injection, which reference slots may be
// used. A reference passes if its distortion lies within a percentage of the best reference's.
// Needs the predictor distortions of compute_mvp_distortions and the motion-estimation distortions
// of the same block.
void prune_references_by_distortion(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    MdInterContext  &in = ctx->inter;
    RefPruningTable &t  = in.pruning;
    memset(t.allowed, 0, sizeof(t.allowed));
    uint32_t penalty[MD_REF_SLOTS] = {0};
    if (t.far_penalty && has_lookahead_stats(pcs)) {
        uint32_t share;
        uint8_t  far[2];
        if (me_reference_statistics(pcs, ctx, &share, &far[0], &far[1]))
            for (uint32_t k = 0; k < MD_REF_SLOTS; ++k)
                if ((k & 3) > far[k >> 2])
                    penalty[k] += t.far_penalty;
    }
    uint32_t dist[MD_REF_SLOTS];
    for (uint32_t &d : dist) d = kNotInList;
    uint32_t best = kAllOnes;
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        int8_t frame;
        if (!single_frame(ctx->ref_frame_type_arr[e], &frame))
            continue;
        const uint8_t  l = list_of(frame), i = index_of(frame);
        const uint32_t k = 4u * l + i;
        const uint32_t m = is_ref_in_me_candidates(pcs, ctx, l, i) ? in.me_dist[k] : kAllOnes;
        // Each reference is represented by the better of its two vectors, predictor or motion
        // estimation. The second only counts if estimation kept the reference for this block.
        dist[k]          = in.best_mvp_dist[k] < m ? in.best_mvp_dist[k] : m;
        best             = dist[k] < best ? dist[k] : best;
    }
    const BlockGeometry *g = ctx->current_geometry;
    if (t.near_factor) {
        // The limit grows with the quantizer and the block area. With QP 24, a 16x16 block and a
        // factor of 2 it is 24 * 256 * 2 / 24 = 512.
        const uint64_t th = (uint64_t)pcs->picture_qp * g->height * g->width * t.near_factor / 24;
        // Slots 0 and 4 are the nearest reference of each list. When both already predict well,
        // the further ones are dropped without comparing percentages, except for kinds whose
        // threshold switches pruning off.
        if (dist[0] < th && dist[4] < th) {
            for (uint32_t kind = 0; kind < INJ_KINDS; ++kind)
                for (uint32_t k = 0; k < MD_REF_SLOTS; ++k)
                    t.allowed[kind][k] = (k & 3) == 0 || t.threshold[kind] == kAllOnes;
            return;
        }
    }
    int64_t dev[MD_REF_SLOTS] = {0};
    const int64_t b = best ? best : 1;
    // Percentage above the best: 2500 against a best of 2000 gives 25. Zero distortions are raised
    // to 1 to avoid dividing by zero. Slot 7 is not computed, as list 1 has only three references.
    for (uint32_t k = 0; k < 7; ++k) dev[k] = ((int64_t)(dist[k] ? dist[k] : 1) - b) * 100 / b;
    for (uint32_t kind = 0; kind < INJ_KINDS; ++kind) {
        const uint32_t T = t.threshold[kind];
        // A threshold of all ones allows everything and 0 allows nothing. Testing T against the
        // penalty first keeps the unsigned subtraction from wrapping round to a huge limit. With a
        // deviation of 25, T = 30 passes without a penalty but fails with a penalty of 10, as 25
        // is not below 20.
        for (uint32_t k = 0; k < MD_REF_SLOTS; ++k)
            t.allowed[kind][k] = T == kAllOnes || (T != 0 && T >= penalty[k] && dev[k] < (int64_t)(T - penalty[k]));
    }
}

// Prices the signalling of every listed reference type once per block, so that candidates can look
// it up by type in ref_frame_type_rate.
void estimate_reference_rates(ModeDecisionContext *ctx, const PictureControlSet *pcs) {
    const BlockGeometry *g  = ctx->current_geometry;
    const MacroBlockD   *xd = ctx->current_block->mbd;
    uint64_t             single = 0, compound = 0;
    // The flag choosing between single and compound is coded only if the picture mixes both and
    // the block has at least 8 samples on each side; otherwise it costs 0.
    if (pcs->ppcs->frm_hdr.reference_mode == REFERENCE_MODE_SELECT && g->width >= 8 && g->height >= 8) {
        const int32_t c = get_comp_mode_context(xd);
        single          = (uint64_t)ctx->rate_tables->comp_inter_rate[c][0];
        compound        = (uint64_t)ctx->rate_tables->comp_inter_rate[c][1];
    }
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        const uint8_t t = ctx->ref_frame_type_arr[e];
        int8_t        rf[2];
        ref_frame_pair_from_type(rf, t);
        // A second reference that is not an inter frame marks a single reference, whose rate is
        // stored under its frame number.
        if (rf[1] <= INTRA_FRAME) {
            const uint8_t r = (uint8_t)rf[0];
            ctx->ref_frame_type_rate[r] = (uint32_t)(single + reference_frame_rate(ctx, xd, r, 0));
        } else {
            ctx->ref_frame_type_rate[t] = (uint32_t)(compound + reference_frame_rate(ctx, xd, t, 1));
        }
    }
}

// Both neighbours have to exist: at a picture or tile edge the answer is 0, and so it is before
// the block has its neighbour data.
uint8_t both_neighbours_intra(const ModeDecisionContext *ctx) {
    const MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    return xd && xd->up_available && xd->left_available && xd->above_mbmi && xd->left_mbmi &&
        is_intra_mi(xd->above_mbmi) && is_intra_mi(xd->left_mbmi);
}

// Prepares the references of a block before its inter candidates are built. The order carries
// dependencies: the reference list must be final before the predictor stacks, which are built for
// the listed types only; the predictor distortions read those stacks; and the pruning reads the
// distortions.
void md_inter_block_setup(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    MdInterContext                &in   = ctx->inter;
    // The motion searches of mode decision (predictor distortions, the
    // refinement of the motion-estimation vectors, the predictive search and
    // the sub-pel search) compare 8-bit samples with the 8-bit references:
    // in high-bit-depth mode decision the block's own input is the 16-bit
    // picture, which they would read as bytes (beyond what the superblock
    // has packed, whatever the picture's buffer held before).
    in.input                            = ctx->md_depth_mode ? ppcs->enhanced_picture : input;
    in.obmc_data_ready                  = 0;
    locate_me_block(scs, pcs, ctx);
    // This replaces the reference list in the context for the current block, so all later steps,
    // the rates included, see the shortened list.
    if (use_me_candidate_list(pcs, ctx)) {
        decode_me_candidates(pcs, ctx, ctx->ref_frame_type_arr, &ctx->tot_ref_frame_types);
        count_md_event(pcs, &ModeDecisionCounts::me_candidate_lists);
    }
    MdBlock *blk = ctx->current_block;
    if (!ctx->rate_est_off && blk && blk->mbd) {
        if (ppcs->slice_type != 1) {
            // Intra pictures need a stack only when block copy is allowed, and then just the one
            // for the intra frame.
            ryx_av1_build_ref_mv_stacks(ctx, blk, ctx->current_geometry, ctx->blk_origin_x, ctx->blk_origin_y,
                                        ctx->ref_frame_type_arr, ctx->tot_ref_frame_types, pcs);
        } else if (ppcs->frm_hdr.allow_intrabc) {
            const uint8_t intra = INTRA_FRAME;
            ryx_av1_build_ref_mv_stacks(ctx, blk, ctx->current_geometry, ctx->blk_origin_x, ctx->blk_origin_y,
                                        &intra, 1, pcs);
        }
    }
    // A per-block copy of the setting, so that the neighbour rule can switch the predictive search
    // off for this block without changing it for the following ones.
    in.pme_block = in.pme_enable;
    if (in.inject.mvp_skip_enable) {
        in.mvp_skip = both_neighbours_intra(ctx);
        if (in.mvp_skip)
            in.pme_block = 0;
    } else {
        in.mvp_skip = 0;
    }
    // Reset ahead of the return for intra pictures, so that no distortion of an earlier block is
    // left to be taken for this one's.
    ctx->pme_distortion = kAllOnes;
    for (uint32_t &d : in.pme_dist) d = kAllOnes;
    if (ppcs->slice_type == 1)
        return;
    // The predictor distortions cost a variance per predictor and reference, so they are measured
    // only if at least one of these four users is on.
    if ((in.subpel.enabled && in.subpel.mvp_distortion_level) || in.refine.square || in.pme_block ||
        in.pruning.enabled)
        compute_mvp_distortions(pcs, ctx);
    refine_me_mvs(pcs, ctx, in.input);
    // Comes after the refinement of the estimated vectors, because it weighs in.me_dist against
    // the predictor distortions.
    if (in.pruning.enabled)
        prune_references_by_distortion(pcs, ctx);
    if (in.pme_block)
        predictive_motion_search(pcs, ctx, in.input);
    // Inter-intra prediction exists from 8x8 to 32x32. The comparison relies on the order of the
    // block-size enumeration, where the 4:1 shapes come after the larger sizes and so fall outside
    // the range.
    const BlockSize bs = (BlockSize)ctx->current_geometry->block_size;
    if (in.compound.interintra_level && bs >= BLOCK_8X8 && bs <= BLOCK_32X32 && ctx->intrapred_buf[0])
        precompute_interintra_intra_predictions(pcs, ctx);
}

// Has to follow md_inter_block_setup, which may replace the reference list that is priced here.
// Nothing is written for intra pictures or with rate estimation off, so the earlier rates then
// remain in the context.
void md_inter_block_rates(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    if (pcs->ppcs->slice_type != 1 && !ctx->rate_est_off && ctx->rate_tables && ctx->current_block &&
        ctx->current_block->mbd)
        estimate_reference_rates(ctx, pcs);
}

} // extern "C"
