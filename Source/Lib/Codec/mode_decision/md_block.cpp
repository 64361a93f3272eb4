/*
 * Stage keep-counts of the per-block mode decision and the pruning between
 * its stages.
 */
#include "mode_decision/md_block.h"

#include <string.h>

#include "presets/enc_mode_config.h"
#include "transform/transforms.h"
#include "mode_decision/full_loop.h"
#include "prediction/intra_drivers.h"
#include "mode_decision/md_chroma.h"
#include "mode_decision/md_costs.h"
#include "mode_decision/md_full_cost.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/md_inter_modes.h"
#include "mode_decision/md_pruning.h"
#include "mode_decision/md_refs.h"
#include "mode_decision/mode_decision.h"
#include "mode_decision/mode_rates.h"
#include "motion/mv_cost.h"
#include "dsp/picture_copy.h"
#include "picture/picture_operators.h"
#include "dsp/residual.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "common/macroblockd.h"
#include "prediction/mi_map.h"
#include "prediction/mvref.h"
#include "picture/pcs.h"
#include "picture/encode_context.h"
#include "rate_control/segmentation.h"
#include "picture/sequence_control_set.h"

namespace {

// Marks a switched-off threshold. scale_threshold hands it back unscaled, so a disabled threshold
// stays disabled whatever the quantizer ratio is.
constexpr uint64_t OFF = ~0ull;

/* The count and pruning features' quantizer-scaling switches. */
constexpr uint32_t COUNT_SCALING_SWITCH   = 6;
constexpr uint32_t PRUNING_SCALING_SWITCH = 7;

// Rows go by picture type and columns by candidate class. derive_md_stage_counts shifts an entry
// right by 0, 1 and 2 for stages 1, 2 and 3, so a base of 64 enters as 64, 32 and 16 before the
// numerators and the quantizer ratio act on it.
constexpr uint32_t kBaseCounts[MD_PIC_TYPE_COUNT][CAND_CLASS_TOTAL] = {
    {64, 0, 0, 16}, {32, 32, 32, 8}, {16, 16, 16, 4}};

// Multiplies by num / den rounded to nearest: 10 at 3/4 gives (30 + 2) / 4 = 8. OFF must skip the
// arithmetic, because the product would wrap into an ordinary-looking threshold.
uint64_t scale_threshold(uint64_t x, uint32_t num, uint32_t den) {
    return x == OFF ? OFF : (x * num + den / 2) / den;
}

// Names the stage that has just run. The counts that get cut belong to the stage after it.
enum PruneStage { AFTER_FAST = 0, AFTER_FULL1 = 1, AFTER_FULL2 = 2 };

/* One instance of the pruning between stages: cuts the next stage's counts. */
void prune_after_stage(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best, PruneStage stage) {
    // Works in two steps per class. The class's best cost is first compared with the best over the
    // classes, which can drop the class or divide its count. The survivors are then walked in
    // rising cost order and cut at the first one too far from the class's best. The lists in
    // cand_buff_indices must therefore already be sorted by the cost compared here.
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    const CandCountControls  &cc  = ctx->ctrls.cand_count;
    uint32_t                  num, den;
    qp_threshold_ratio(scs->qp_threshold_scaling[PRUNING_SCALING_SWITCH], &num, &den, scs->static_config.qp);
    // ran holds the counts of the finished stage and is read to see whether the class took part.
    // next is cut in place, and sum collects what is left of it.
    uint32_t *ran, *next, *sum;
    uint64_t  ct;
    uint8_t   bands;
    if (stage == AFTER_FAST) {
        ran = ctx->md_stage_0_count, next = ctx->md_stage_1_count, sum = &ctx->md_stage_1_total_count;
        ct = cc.a, bands = cc.b;
    } else if (stage == AFTER_FULL1) {
        ran = ctx->md_stage_1_count, next = ctx->md_stage_2_count, sum = &ctx->md_stage_2_total_count;
        ct = cc.c, bands = cc.d;
    } else {
        // The stage 3 total is restarted here. The stage 1 and stage 2 totals are added to as they
        // stand, so the caller has to zero them before the first pruning, as
        // mode_decision_block_core does.
        ran = ctx->md_stage_2_count, next = ctx->md_stage_3_count, sum = &ctx->md_stage_3_total_count;
        ct = cc.e, bands = cc.f;
        *sum = 0;
    }
    ct = scale_threshold(ct, num, den);
    for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k) {
        uint32_t n = next[k];
        // After the fast stage classes 0 and 3 share one candidate threshold and the other classes
        // use another. After the full-cost stages a single threshold serves all classes.
        uint64_t t = stage == AFTER_FAST ? (k == 0 || k == 3 ? cc.g : cc.h) : stage == AFTER_FULL1 ? cc.j : cc.l;
        t          = scale_threshold(t, num, den);
        // A class with both thresholds off, or with nothing evaluated or nothing to carry on,
        // keeps its count as it is. That count still goes into the total below.
        if ((t != OFF || ct != OFF) && ran[k] && n) {
            const uint32_t *list = ctx->cand_buff_indices[k];
            // The fast stage is judged on fast costs and later stages on full costs. When stage 1
            // was bypassed this still works, because md_fast_cost_candidate copies the fast cost
            // into the full cost.
            auto cost = [&](uint32_t j) {
                return stage == AFTER_FAST ? md_slot_fast_cost(ctx, list[j]) : md_slot_full_cost(ctx, list[j]);
            };
            // Entry 0 is the class's cheapest candidate. If it equals the overall best, or either
            // cost is 0, the class-level cut is skipped and only the walk inside the class
            // applies.
            const uint64_t w        = cost(0);
            bool           finished = false;
            if (w && best && w != best) {
                // A class threshold of 0 drops every class whose best differs from the overall
                // best, without measuring by how much.
                if (ct == 0) {
                    n = 0, finished = true;
                } else {
                    // Whole percent above the overall best: 1150 against 1000 gives 15. A
                    // difference below one percent becomes 0 and counts as no deviation.
                    const uint64_t dev = w > best ? (w - best) * 100 / best : 0;
                    if (dev && dev >= ct) {
                        n = 0, finished = true;
                    } else if (dev && bands >= 3 && n > 1) {
                        // A class that stays under the threshold has its count divided by a band
                        // that grows with the deviation. With 5 bands, a threshold of 20 and a
                        // deviation of 15, the band is 4 * 15 / 20 + 1 = 4, so 6 candidates become
                        // (6 + 2) / 4 = 2.
                        const uint32_t band = (uint32_t)(uint8_t)((uint64_t)(bands - 1) * dev / ct) + 1;
                        n                   = (n + band / 2) / band;
                        // The rounded division can reach 0, for example 2 candidates in band 5
                        // give (2 + 2) / 5 = 0. After full stage 1 that drops the class; after the
                        // other stages one candidate is kept.
                        if (!n) {
                            if (stage == AFTER_FULL1)
                                finished = true;
                            else
                                n = 1;
                        }
                    }
                }
            }
            if (!finished) {
                // With a best cost of 0 the percentages below would divide by zero, so just that
                // candidate is kept.
                if (!w) {
                    n = 1;
                } else if (n > 1) {
                    // The divisor tightens the threshold with the candidate's rank: it is this
                    // factor times the rank. A factor of 0 leaves the threshold the same at all
                    // ranks, as does the pruning after full stage 2.
                    uint32_t divisor_factor = 1;
                    if (stage == AFTER_FAST) {
                        divisor_factor = cc.i;
                    } else if (stage == AFTER_FULL1) {
                        // After stage 1 the factor grows by 3 for a class that does not hold the
                        // stage 1 winner, and by 2 for the winner's class if stage 1 confirmed the
                        // stage 0 winner. With a base of 1, a losing class has factor 4, so at
                        // rank 2 a threshold of 40 shrinks to 40 / 8 = 5 percent.
                        divisor_factor = cc.k[0];
                        if (divisor_factor) {
                            if (k != ctx->md_stage_1_best_slot_class)
                                divisor_factor += 3;
                            else if (ctx->md_stage_1_best_slot == ctx->md_stage_0_best_slot)
                                divisor_factor += 2;
                        }
                    }
                    // Largest allowed rise in percent from one candidate to the next, used after
                    // stage 1. A value of 0 switches this test off.
                    const uint16_t step = stage == AFTER_FULL1 ? cc.k[1] : 0;
                    uint64_t       prev = 0;
                    uint32_t       j    = 1;
                    // The walk starts at rank 1, so the class's best candidate survives. It ends
                    // at the first failing candidate and drops everything behind it, which is
                    // right only because costs rise along the list. A threshold that divides down
                    // to 0 stops at rank 1, since a deviation of 0 already meets it.
                    for (; j < n; ++j) {
                        const uint64_t cj      = cost(j);
                        const uint64_t dev     = cj > w ? (cj - w) * 100 / w : 0;
                        const uint64_t divisor = divisor_factor && stage != AFTER_FULL2 ? (uint64_t)divisor_factor * j
                                                                                        : 1;
                        // The second candidate has no earlier deviation to compare with. Taking
                        // its own as the previous one keeps the step test from firing on it.
                        if (j == 1)
                            prev = dev;
                        if (dev >= t / divisor || (step && dev > prev + step))
                            break;
                        prev = dev;
                    }
                    // The index where the walk stopped is the number of candidates before it,
                    // which is the new count.
                    n = j;
                }
            }
        }
        // Stored also for a class that was not examined, so the total covers all classes and
        // matches the counts the next stage works from.
        next[k] = n;
        *sum += n;
    }
    // With one candidate left there is nothing to compare in stages 1 and 2. Clearing the flag
    // makes mode_decision_block_core skip both and take the stage 0 winner to stage 3.
    if (stage == AFTER_FAST && cc.m_flag && *sum == 1)
        ctx->md_staging_continue = 0;
}

} // namespace

// Fills the counts of the three full-cost stages for all classes from the base table, a numerator
// per stage and the quantizer ratio. For a base of 32 in stage 2 with numerator 8 and a ratio of
// 1, it takes 32 >> 1 = 16, then (8 * 16 + 8) >> 4 = 8. These are upper limits: the caller still
// has to lower them to the candidates that exist.
extern "C" void derive_md_stage_counts(const SequenceControlSet *scs, const uint8_t numerators[3],
                                       uint32_t stage1[CAND_CLASS_TOTAL], uint32_t stage2[CAND_CLASS_TOTAL],
                                       uint32_t stage3[CAND_CLASS_TOTAL], uint8_t pic_type, uint32_t qp) {
    uint32_t *counts[3] = {stage1, stage2, stage3};
    uint32_t  num, den;
    qp_threshold_ratio(scs->qp_threshold_scaling[COUNT_SCALING_SWITCH], &num, &den, qp);
    // Keeps the table index within its rows: a type beyond the last row is treated as the
    // top-layer inter type.
    const uint8_t type = pic_type < MD_PIC_TYPE_COUNT ? pic_type : (uint8_t)MD_PIC_TYPE_INTER_TOP;
    for (uint32_t s = 0; s < 3; ++s) {
        // The floor is 2 candidates for types below the top-layer one when the stage has a
        // non-zero numerator, else 1. It also lifts classes whose base is 0, so a 0 in the table
        // does not by itself switch a class off.
        const uint32_t m = type < MD_PIC_TYPE_INTER_TOP && numerators[s] ? 2 : 1;
        for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k) {
            uint32_t c  = kBaseCounts[type][k] >> s;
            // The numerator counts sixteenths and the 8 rounds to nearest, so a numerator of 16
            // leaves the count unchanged.
            c           = (numerators[s] * c + 8) >> 4;
            // The floor is applied before the quantizer scaling, so that a count of 0 cannot stay
            // 0 through it, and again afterwards, because a ratio below 1 can push the result
            // under the floor.
            c           = c > m ? c : m;
            c           = (uint32_t)(((uint64_t)num * c + den / 2) / den);
            counts[s][k] = c > m ? c : m;
        }
    }
}

// Picks the table row for the picture, derives the counts and decides which full-cost stages run
// at all. Slice type 1 takes the intra row, pictures of the highest temporal layer the top-layer
// row, and the rest the inter row.
extern "C" void set_md_stage_counts(const PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    uint8_t                        type = MD_PIC_TYPE_INTER;
    if (ppcs->slice_type == 1)
        type = MD_PIC_TYPE_INTRA;
    else if (ppcs->temporal_layer_index == ppcs->hierarchical_levels)
        type = MD_PIC_TYPE_INTER_TOP;
    derive_md_stage_counts(scs, ctx->ctrls.cand_count.class_counts, ctx->md_stage_1_count, ctx->md_stage_2_count,
                           ctx->md_stage_3_count, type, scs->static_config.qp);
    const uint8_t mode     = ctx->ctrls.cand_count.mode;
    // Mode 1 runs stage 1 and skips stage 2, mode 2 runs both, and any other mode goes from the
    // fast stage straight to stage 3.
    ctx->bypass_md_stage_1 = mode != 1 && mode != 2;
    ctx->bypass_md_stage_2 = mode != 2;
}

extern "C" void prune_after_fast_stage(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best) {
    prune_after_stage(pcs, ctx, best, AFTER_FAST);
}

extern "C" void prune_after_full_stage1(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best) {
    prune_after_stage(pcs, ctx, best, AFTER_FULL1);
}

extern "C" void prune_after_full_stage2(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best) {
    prune_after_stage(pcs, ctx, best, AFTER_FULL2);
}

// Joins the kept heads of the class lists, class after class, so the result is sorted within a
// class but not across classes. The caller's array must have room for the sum of the stage 3
// counts, which is also the return value.
extern "C" uint32_t build_final_candidate_list(const ModeDecisionContext *ctx, uint32_t *list) {
    uint32_t n = 0;
    for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k)
        for (uint32_t i = 0; i < ctx->md_stage_3_count[k]; ++i) list[n++] = ctx->cand_buff_indices[k][i];
    return n;
}

namespace {

/* Percentage applied to single-reference inter costs of low-qp noisy pictures. */
uint32_t qp_bias_percent(uint32_t qp) { return qp < 16 ? 85 : qp < 48 ? 95 : 100; }

/* DRL context of stack position i from the weights (AV1 rule). */
uint8_t drl_context(const RefMvStackEntry *stack, uint32_t i) {
    // The context depends on whether the weights at i and i + 1 reach REF_CAT_LEVEL: 0 when the
    // second one does, 1 when just the first does, 2 when neither does. It reads entry i + 1, so
    // the caller checks that the stack is that long.
    const bool hi0 = stack[i].weight >= REF_CAT_LEVEL, hi1 = stack[i + 1].weight >= REF_CAT_LEVEL;
    return hi0 ? (hi1 ? 0 : 1) : (hi1 ? 0 : 2);
}

// Offsets and area count 32-bit coefficients, not bytes. The planes are declared as bytes, so the
// casts have to come before the offsets are added.
void copy_coefficients(const UdPictureBufferDesc *src, uint32_t src_offset, uint8_t *dst_plane, uint32_t dst_offset,
                       uint32_t area, int plane) {
    const uint8_t *s = plane == 0 ? src->plane_y : plane == 1 ? src->plane_cb : src->plane_cr;
    memcpy((int32_t *)(void *)dst_plane + dst_offset, (const int32_t *)(const void *)s + src_offset,
           area * sizeof(int32_t));
}

} // namespace

// Chooses the winner among the listed slots, records its modes, costs, flags and contexts in the
// current block, and in the final pass copies its coefficients out of the slot. list[0] must be
// valid, as it is the answer whenever no comparison takes place. Returns the index of the winning
// slot, which reconstruct_final_candidate needs next.
extern "C" uint32_t select_best_candidate(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t sb_index,
                                          ModeDecisionCandidateBuffer **slots, const uint32_t *list,
                                          uint32_t count) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    uint32_t                       win  = list[0];
    if (count > 1) {
        if (ctx->ssim_mode <= 0) {
            // The bias ranks candidates and nothing more: the block later stores the winner's
            // unscaled cost. At a picture qp of 20 a single-reference inter cost of 1000 competes
            // as 950.
            const bool bias = scs->static_config.tune == 0 && ppcs->is_noisy;
            uint64_t   best = ~0ull;
            for (uint32_t i = 0; i < count; ++i) {
                const ModeDecisionCandidateBuffer *b = slots[list[i]];
                uint64_t                           c = *b->full_cost;
                const uint32_t                     m = b->cand->block_mi.pred_mode;
                if (bias && m >= NEARESTMV && m <= NEWMV)
                    c = c * qp_bias_percent(pcs->picture_qp) / 100;
                // The strict comparison lets the earlier list entry win a tie.
                if (c < best)
                    best = c, win = list[i];
            }
        } else {
            // With SSIM decisions the choice takes two steps: find the lowest full cost, then take
            // the best SSIM cost among candidates close to it. This keeps SSIM from choosing a
            // candidate that is much worse in rate and distortion.
            uint64_t b = ~0ull;
            for (uint32_t i = 0; i < count; ++i) b = *slots[list[i]]->full_cost < b ? *slots[list[i]]->full_cost : b;
            const double   f  = scs->input_resolution >= 4 ? 1.02 : 1.03;
            // A lowest cost of 10000 admits candidates up to 10300, or 10200 when input_resolution
            // is 4 or more. The factor is above 1, so the cheapest candidate itself stays
            // eligible.
            const uint64_t th = (uint64_t)((double)b * f);
            uint64_t       best_ssim = ~0ull, best_full = ~0ull;
            for (uint32_t i = 0; i < count; ++i) {
                const ModeDecisionCandidateBuffer *s = slots[list[i]];
                if (*s->full_cost > th)
                    continue;
                // Equal SSIM costs are settled by the lower full cost, and if that is equal too
                // the earlier entry stays.
                if (*s->full_cost_ssim < best_ssim || (*s->full_cost_ssim == best_ssim && *s->full_cost < best_full)) {
                    best_ssim = *s->full_cost_ssim, best_full = *s->full_cost, win = list[i];
                }
            }
        }
    }
    ModeDecisionCandidateBuffer *w    = slots[win];
    ModeDecisionCandidate       *cand = w->cand;
    MdBlock                     *blk  = ctx->current_block;
    const BlockGeometry         *g    = ctx->current_geometry;
    const bool                   last = ctx->pd_pass == 1;
    const bool                   keep = ctx->md_results_final != 0;
    // With direct output the coefficients go into the superblock's shared buffer in coding order
    // instead of the block's own picture.
    const bool                   final_coeffs = keep && ctx->md_direct_output;
    blk->total_rate                            = w->total_rate;
    // In the final pass with direct output the block's cost and own_cost are left as they were.
    if (!(last && final_coeffs)) {
        if (ctx->blk_lambda_tuning) {
            // With block lambda tuning the candidates were ranked with a block-specific lambda, so
            // the cost is rebuilt with the partition lambda to keep blocks comparable. A lambda of
            // 512, rate 1000 and distortion 10 give (512000 + 256) >> 9 = 1000 plus 10 << 7 =
            // 1280, together 2280.
            const uint64_t lambda = ctx->partition_lambda[ctx->md_depth_mode ? 1 : 0];
            blk->cost             = ((lambda * w->total_rate + 256) >> 9) + ((uint64_t)w->total_distortion << 7);
        } else {
            blk->cost = *w->full_cost;
        }
        blk->own_cost = blk->cost;
    }
    blk->total_distortion = w->total_distortion;
    // Copied before the skip flags are settled below. Those edits go to the block's copy, while mi
    // keeps referring to the candidate and does not show them.
    blk->mode_info        = cand->block_mi;
    const BlockModeInfo &mi = cand->block_mi;
    const bool intrabc      = (mi.flags & MI_FLAG_USE_INTRABC) != 0;
    // Intra block copy carries a vector like an inter block, so it shares this path. The palette
    // sizes are cleared because the block record may still hold those of an earlier winner.
    if (mi.ref_frame[0] > INTRA_FRAME || intrabc) {
        blk->palette_size[0] = blk->palette_size[1] = 0;
        blk->drl_index                                = cand->drl_index;
        blk->pred_mv[0]                               = cand->pred_mv[0];
        if (mi.ref_frame[1] > INTRA_FRAME)
            blk->pred_mv[1] = cand->pred_mv[1];
        if (mi.motion_mode == WARPED_CAUSAL || mi.pred_mode == GLOBALMV || mi.pred_mode == GLOBAL_GLOBALMV) {
            blk->warp_params[0] = cand->warp_params[0];
            blk->warp_params[1] = cand->warp_params[1];
        }
        if (last) {
            // The final pass keeps the contexts the block syntax needs. The value 255 means no
            // context, and a first index of 4 makes the loop below do nothing for modes without a
            // reference list step.
            const int32_t t      = ref_frame_type_from_pair(mi.ref_frame);
            blk->inter_mode_ctx  = ctx->inter_mode_ctx[t];
            // Without macroblock data the stack counts as empty, so the contexts all stay 255.
            const uint32_t stack = blk->mbd ? blk->mbd->ref_mv_count[t] : 0;
            memset(blk->drl_ctx, 255, sizeof(blk->drl_ctx));
            uint32_t first = 4;
            if (mi.pred_mode == NEWMV || mi.pred_mode == NEW_NEWMV)
                first = 0;
            else if (mi.pred_mode == NEARMV || mi.pred_mode == NEAR_NEARMV || mi.pred_mode == NEAR_NEWMV ||
                     mi.pred_mode == NEW_NEARMV)
                first = 1;
            // NEWMV-type steps (stack indices 0, 1) at positions 0 and 1, NEARMV-type
            // steps (indices 1, 2) at positions 2 and 3, where the block syntax reads them.
            const uint32_t at = first == 1 ? 2 : 0;
            // A context needs entry i and its successor. For NEWMV with a stack of 2, index 0 gets
            // a context, while index 1 would need a third entry and stays 255.
            for (uint32_t i = first; i < first + 2 && i < 3; ++i)
                blk->drl_ctx[at + i - first] = i + 1 < stack ? drl_context(ctx->ref_mv_stack[t], i) : 255;
        }
    }
    // The test goes by the luma mode, so intra block copy with an intra luma mode comes through
    // here as well. That is why intrabc is checked again before skip mode is ruled out.
    if (mi.pred_mode < NEARESTMV) {
        // Without a palette the block can code (none, not allowed at its size, or nowhere to keep it)
        // its sizes are 0, never what an earlier winner left.
        if (cand->palette && ryx_av1_allow_palette(ctx->ctrls.palette_level, (BlockSize)g->block_size) &&
            blk->palette_storage && blk->palette_storage->color_idx_map) {
            memcpy(blk->palette_storage->colors, cand->palette->colors, sizeof(blk->palette_storage->colors));
            memcpy(blk->palette_storage->color_idx_map, cand->palette->color_idx_map, MD_PALETTE_MAP_BYTES);
            memcpy(blk->palette_colors, cand->palette->colors, sizeof(blk->palette_colors));
            blk->palette_size[0] = cand->palette_size[0];
            blk->palette_size[1] = cand->palette_size[1];
        } else {
            blk->palette_size[0] = blk->palette_size[1] = 0;
        }
        // Skip mode belongs to inter blocks. Clearing the permission keeps the test below from
        // setting it on an intra winner without coefficients.
        if (!intrabc)
            cand->skip_mode_allowed = 0;
    }
    bool has_coeff = w->block_has_coeff != 0;
    if (cand->skip_mode_allowed == 1 && !has_coeff)
        blk->mode_info.flags |= MI_FLAG_SKIP_MODE;
    // A skip-mode block codes no residual, so the slot's masks are cleared too. The copies below
    // and reconstruct_final_candidate read those masks and then use the prediction alone.
    if (blk->mode_info.flags & MI_FLAG_SKIP_MODE) {
        has_coeff      = false;
        w->y_has_coeff = 0;
        w->u_has_coeff = w->v_has_coeff = 0;
    }
    // Packs the luma non-zero count and the coefficient flag into one value. The mask keeps the
    // count out of the flag's bit.
    blk->coeff_info = (w->luma_nz_count & MD_COEFF_INFO_COUNT_MASK) | (has_coeff ? MD_COEFF_INFO_HAS_COEFF : 0);
    // The skip flag is kept as the exact opposite of has_coeff, overriding what the candidate
    // carried.
    if (has_coeff)
        blk->mode_info.flags &= (uint8_t)~MI_FLAG_SKIP;
    else
        blk->mode_info.flags |= MI_FLAG_SKIP;
    blk->y_has_coeff = w->y_has_coeff;
    blk->u_has_coeff = w->u_has_coeff;
    blk->v_has_coeff = w->v_has_coeff;
    memcpy(blk->tx_type, cand->tx_type, sizeof(blk->tx_type));
    blk->tx_type_uv = cand->tx_type_uv;
    memcpy(blk->dc_context, w->cul_level, sizeof(blk->dc_context));
    memcpy(blk->eob, w->eob, sizeof(blk->eob));
    // Coefficients are copied in the final pass with final results. Earlier passes record the
    // decision alone.
    if (keep && last) {
        const uint32_t depth = mi.tx_depth;
        const uint32_t tw = g->tx_width[depth], th = g->tx_height[depth];
        // Positions inside the slot, which holds the transform blocks one after another. The
        // context's offsets are the matching positions in the superblock's buffer and carry on
        // from block to block.
        uint32_t       own_luma = 0, own_chroma = 0;
        for (uint32_t i = 0; i < g->tx_count[depth]; ++i) {
            const uint32_t area = tw * th;
            if (final_coeffs && ctx->sb_coeffs) {
                if (w->y_has_coeff & (1u << i))
                    copy_coefficients(w->quantized_coeffs, own_luma, ctx->sb_coeffs->plane_y, ctx->luma_coeff_offset,
                                      area, 0);
                // Advances by the full area even when the transform block is empty and nothing was
                // copied. Positions in the superblock buffer thus follow from the block sizes
                // alone.
                ctx->luma_coeff_offset = (uint16_t)(ctx->luma_coeff_offset + area);
            } else if (blk->coeff_picture && (w->y_has_coeff & (1u << i))) {
                copy_coefficients(w->quantized_coeffs, own_luma, blk->coeff_picture->plane_y, own_luma, area, 0);
            }
            own_luma += area;
            // At depth 0 chroma has a transform block for each luma one, as large blocks need. At
            // deeper splits chroma is not split along, so it is handled once, with the first luma
            // block.
            if (g->has_uv && (depth == 0 || i == 0)) {
                const uint32_t carea = (uint32_t)g->tx_width_uv[depth] * g->tx_height_uv[depth];
                const bool     cb = (w->u_has_coeff >> i) & 1, cr = (w->v_has_coeff >> i) & 1;
                if (final_coeffs && ctx->sb_coeffs) {
                    if (cb)
                        copy_coefficients(w->quantized_coeffs, own_chroma, ctx->sb_coeffs->plane_cb,
                                          ctx->chroma_coeff_offset, carea, 1);
                    if (cr)
                        copy_coefficients(w->quantized_coeffs, own_chroma, ctx->sb_coeffs->plane_cr,
                                          ctx->chroma_coeff_offset, carea, 2);
                    // Cb and Cr sit at the same offset in their own planes, so the shared chroma
                    // offset moves once for both, coded or not.
                    ctx->chroma_coeff_offset = (uint16_t)(ctx->chroma_coeff_offset + carea);
                } else if (blk->coeff_picture) {
                    if (cb)
                        copy_coefficients(w->quantized_coeffs, own_chroma, blk->coeff_picture->plane_cb, own_chroma,
                                          carea, 1);
                    if (cr)
                        copy_coefficients(w->quantized_coeffs, own_chroma, blk->coeff_picture->plane_cr, own_chroma,
                                          carea, 2);
                }
                own_chroma += carea;
            }
        }
    }
    (void)sb_index;
    return win;
}

namespace {

const uint8_t *plane_of(const UdPictureBufferDesc *p, int plane) {
    return plane == 0 ? p->plane_y : plane == 1 ? p->plane_cb : p->plane_cr;
}
// Both chroma planes are read with the Cb stride, so a buffer passed here must lay out Cr with the
// same stride.
uint32_t stride_of(const UdPictureBufferDesc *p, int plane) { return plane ? p->stride_cb : p->stride_y; }

// Squared error of one plane area. With hbd set, both pictures must hold 16-bit samples. Offsets
// and strides count samples in either case.
uint64_t block_sse(bool hbd, const UdPictureBufferDesc *in, int plane, uint32_t in_off, const UdPictureBufferDesc *rec,
                   uint32_t rec_off, uint32_t w, uint32_t h) {
    if (hbd)
        return ryx_full_distortion_kernel16_bits((const uint16_t *)(const void *)plane_of(in, plane), in_off,
                                                 stride_of(in, plane), (const uint16_t *)(const void *)plane_of(rec, plane),
                                                 (int32_t)rec_off, stride_of(rec, plane), w, h);
    return ryx_spatial_full_distortion_kernel(plane_of(in, plane), in_off, stride_of(in, plane), plane_of(rec, plane),
                                              (int32_t)rec_off, stride_of(rec, plane), w, h);
}

/* The block's place in the picture's reconstruction of the given width. */
const UdPictureBufferDesc *picture_at_block(PictureControlSet *pcs, const ModeDecisionContext *ctx, bool sixteen,
                                            uint32_t pos[4]) {
    // Returns null, and leaves pos unset, when the picture has no reconstruction buffer of the
    // requested width. Callers have to check before they use the position.
    UdPictureBufferDesc *pic = nullptr;
    ryx_aom_get_recon_picture(pcs, &pic, sixteen);
    if (pic) {
        pos[0] = pic->origin_x + ctx->blk_origin_x, pos[1] = pic->origin_y + ctx->blk_origin_y;
        // Chroma starts from the rounded origin, so a block 4 samples wide or high points at the
        // chroma unit it shares with its neighbour.
        pos[2] = (pic->origin_x + ctx->round_origin_x) >> 1, pos[3] = (pic->origin_y + ctx->round_origin_y) >> 1;
    }
    return pic;
}

/* Where the block's reconstruction is: the picture (direct output), the
 * block's own picture (final results), else the slot; pos = luma x, y and
 * chroma x, y of the block's top-left in it. */
const UdPictureBufferDesc *recon_source(PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                        const ModeDecisionCandidateBuffer *slot, bool sixteen, uint32_t pos[4]) {
    const BlockGeometry *g = ctx->current_geometry;
    if (ctx->pd_pass == 1 && ctx->md_results_final) {
        // Deeper input: the block's own picture holds its high-bit-depth
        // samples; their 8-bit copy is in the picture (convert_recon_to_8bit).
        if (ctx->md_direct_output || (!sixteen && ctx->encoder_bit_depth > 8))
            return picture_at_block(pcs, ctx, sixteen, pos);
        // The block's own picture holds just this block, so both luma and chroma start at its
        // first sample.
        pos[0] = pos[1] = pos[2] = pos[3] = 0;
        return ctx->current_block->recon_picture;
    }
    // Slot buffers are laid out like a superblock, hence the origin within it. Chroma is rounded
    // down to a multiple of 8 luma samples first: an x of 12 becomes 8 and then 4 in chroma.
    pos[0] = g->origin_x, pos[1] = g->origin_y;
    pos[2] = (g->origin_x & ~7u) >> 1, pos[3] = (g->origin_y & ~7u) >> 1;
    return slot->reconstruction;
}

} // namespace

// Splits the square in four and stores the squared error of each part as 0 top left, 1 top right,
// 2 bottom left and 3 bottom right. The offsets must point at the block's top-left sample in the
// input and in the slot's reconstruction, and both must have the sample width given by
// md_depth_mode.
extern "C" void compute_quadrant_distortions(ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                             uint32_t in_off, uint32_t in_c_off,
                                             const ModeDecisionCandidateBuffer *slot, uint32_t blk_off,
                                             uint32_t blk_c_off) {
    const BlockGeometry       *g   = ctx->current_geometry;
    const UdPictureBufferDesc *rec = slot->reconstruction;
    const bool                 hbd = ctx->md_depth_mode != 0;
    const uint32_t             r   = g->square_size / 2;
    // Chroma counts from a 16x16 square up, where a quadrant's chroma is at least 4x4.
    const bool chroma = g->has_uv && ctx->ctrls.uv_search.level < 2 && g->square_size >= 16;
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 2; ++j) {
            // For a 32x32 square r is 16, so the bottom-right quadrant starts 16 rows down and 16
            // samples to the right. Input and reconstruction have different strides and need
            // separate offsets.
            uint64_t d = block_sse(hbd, in, 0, in_off + r * (i * in->stride_y + j), rec,
                                   blk_off + r * (i * rec->stride_y + j), r, r);
            if (chroma) {
                const uint32_t c = r / 2;
                for (int p = 1; p < 3; ++p)
                    d += block_sse(hbd, in, p, in_c_off + c * (i * stride_of(in, p) + j), rec,
                                   blk_c_off + c * (i * stride_of(rec, p) + j), c, c);
            }
            ctx->quadrant_distortion[2 * i + j] = d;
        }
}

// Splits the final high-bit-depth samples of the block into the picture's 8-bit planes and the
// planes that hold the low bits. The source is the 16-bit picture with direct output and otherwise
// the block's own picture.
extern "C" void convert_recon_to_8bit(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const BlockGeometry *g   = ctx->current_geometry;
    UdPictureBufferDesc *pic8 = nullptr;
    ryx_aom_get_recon_picture(pcs, &pic8, 0);
    const UdPictureBufferDesc *src = ctx->current_block->recon_picture;
    uint32_t                   sx = 0, sy = 0;
    if (ctx->md_direct_output) {
        UdPictureBufferDesc *pic16 = nullptr;
        ryx_aom_get_recon_picture(pcs, &pic16, 1);
        src = pic16;
        if (pic16)
            sx = pic16->origin_x + ctx->blk_origin_x, sy = pic16->origin_y + ctx->blk_origin_y;
    }
    // Without a source, an 8-bit picture or its low-bit planes there is nowhere to split the
    // samples to, and the function returns without writing.
    if (!src || !pic8 || !pic8->plane_2bit_y)
        return;
    for (int p = 0; p < 3; ++p) {
        if (p && !g->has_uv)
            break;
        const uint32_t sh = p ? 1 : 0;
        const uint32_t w = p ? g->width_uv : g->width, h = p ? g->height_uv : g->height;
        // Chroma uses the rounded origin so that a block narrower than 8 luma samples writes its
        // whole shared chroma unit.
        const uint32_t bx = p ? ctx->round_origin_x : ctx->blk_origin_x, by = p ? ctx->round_origin_y : ctx->blk_origin_y;
        const uint32_t dx = ((pic8->origin_x + bx) >> sh), dy = ((pic8->origin_y + by) >> sh);
        // The block's own picture starts at its first sample, so an offset is needed only when the
        // source is the whole picture.
        const uint32_t ox = ctx->md_direct_output ? ((src->origin_x + bx) >> sh) : 0;
        const uint32_t oy = ctx->md_direct_output ? ((src->origin_y + by) >> sh) : 0;
        const uint16_t *s16 = (const uint16_t *)(const void *)plane_of(src, p) + (size_t)oy * stride_of(src, p) + ox;
        uint8_t *d8 = (uint8_t *)plane_of(pic8, p) + (size_t)dy * stride_of(pic8, p) + dx;
        uint8_t *low = (uint8_t *)(p == 0 ? pic8->plane_2bit_y : p == 1 ? pic8->plane_2bit_cb : pic8->plane_2bit_cr);
        const uint32_t ls = p == 0 ? pic8->stride_2bit_y : p == 1 ? pic8->stride_2bit_cb : pic8->stride_2bit_cr;
        // The low bits use the same sample position as the 8-bit samples but their own stride.
        ryx_aom_un_pack2d(s16, stride_of(src, p), d8, stride_of(pic8, p), low + (size_t)dy * ls + dx, ls, w, h);
    }
    (void)sx;
    (void)sy;
}

// Saves the bottom row and right column of the winner's reconstruction in the block record, in the
// sample widths later reads may ask for. It runs after md_switch_back_to_8bit, and reads the
// samples from wherever recon_source says they were written.
extern "C" void store_block_recon_edges(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                        const ModeDecisionCandidateBuffer *slot) {
    const BlockGeometry *g    = ctx->current_geometry;
    MdBlock             *blk  = ctx->current_block;
    // True for a block with final results on deeper input whose decisions ran on 8-bit samples.
    // Its edges are stored in both widths. md_depth_mode must already be back at 0 here, or a
    // block finished at high depth would not qualify.
    const bool           wide = ctx->encoder_bit_depth > 8 && ctx->md_results_final && ctx->md_depth_mode == 0 &&
                      ctx->pd_pass == 1;
    const bool chroma = g->has_uv && ctx->ctrls.uv_search.level < 2;
    // A block without chroma leaves its luma for the CfL of the block that
    // codes the chroma of its area (in the sample width the CfL trial reads).
    if (!g->has_uv && ctx->full_cost.cfl_trial && ctx->cfl_luma) {
        // The buffer is addressed by the block's place in the superblock and scaled by the sample
        // size, so several small blocks can each leave their part for the one that codes the
        // shared chroma.
        const bool                 sixteen = ctx->hbd_md != 0;
        const uint32_t             bytes   = sixteen ? 2 : 1;
        uint32_t                   pos[4];
        const UdPictureBufferDesc *rec = recon_source(pcs, ctx, slot, sixteen, pos);
        if (rec)
            for (uint32_t r = 0; r < g->height; ++r)
                memcpy(ctx->cfl_luma + ((size_t)(g->origin_y + r) * ctx->sb_size + g->origin_x) * bytes,
                       rec->plane_y + ((size_t)(pos[1] + r) * rec->stride_y + pos[0]) * bytes, (size_t)g->width * bytes);
    }
    for (int sixteen = 0; sixteen < 2; ++sixteen) {
        // When both widths are wanted nothing is skipped. Otherwise just the width that matches
        // md_depth_mode is stored.
        if (wide ? false : (sixteen ? ctx->md_depth_mode == 0 : ctx->md_depth_mode != 0))
            continue;
        uint32_t                   pos[4];
        const UdPictureBufferDesc *rec = recon_source(pcs, ctx, slot, sixteen, pos);
        if (!rec)
            continue;
        for (int p = 0; p < 3; ++p) {
            if (p && !chroma)
                break;
            const uint32_t w = p ? g->width_uv : g->width, h = p ? g->height_uv : g->height;
            // Position and size are those of the plane: luma uses the first pair of pos, and both
            // chroma planes use the second.
            const uint32_t px = pos[p ? 2 : 0], py = pos[p ? 3 : 1], st = stride_of(rec, p);
            if (sixteen) {
                const uint16_t *s = (const uint16_t *)(const void *)plane_of(rec, p);
                // The bottom-edge pointer stands for both edges of the plane: if it is null, the
                // right edge is not written either.
                if (!blk->bottom_edge_16bit[p])
                    continue;
                for (uint32_t i = 0; i < w; ++i) blk->bottom_edge_16bit[p][i] = s[(size_t)(py + h - 1) * st + px + i];
                for (uint32_t i = 0; i < h; ++i) blk->right_edge_16bit[p][i] = s[(size_t)(py + i) * st + px + w - 1];
            } else {
                const uint8_t *s = plane_of(rec, p);
                if (!blk->bottom_edge[p])
                    continue;
                for (uint32_t i = 0; i < w; ++i) blk->bottom_edge[p][i] = s[(size_t)(py + h - 1) * st + px + i];
                for (uint32_t i = 0; i < h; ++i) blk->right_edge[p][i] = s[(size_t)(py + i) * st + px + w - 1];
            }
        }
    }
}

namespace {
/* Filter-intra mode to the intra mode it follows in the two-pass gate. */
constexpr uint8_t kFilterIntraMode[FILTER_INTRA_MODES] = {DC_PRED, V_PRED, H_PRED, D157_PRED, PAETH_PRED};
} // namespace

// Decides whether an intra candidate is evaluated in the given pass. The first pass takes the
// plain candidates and records a cost per mode. The second takes the remaining ones if the first
// pass's results make them promising. A candidate that belongs to the first pass is refused in the
// second, so none is evaluated twice.
extern "C" uint8_t md_intra_pass_gate(const ModeDecisionContext *ctx, const ModeDecisionCandidate *c, uint32_t pass,
                                      uint32_t best_mode, uint64_t best_cost, const uint64_t *cost_per_mode) {
    const uint8_t  f       = ctx->intra_filter_gating;
    const int8_t  *th      = (const int8_t *)ctx->ctrls.intra.edge;
    const bool     all_off = th[0] == -1 && th[1] == -1 && th[2] == -1;
    const uint8_t  fi      = c->block_mi.filter_intra_mode;
    const int8_t   delta   = c->block_mi.angle_delta[0];
    const bool     filter  = fi != FILTER_INTRA_MODE_NONE;
    // What is plain depends on the settings. With gating on and some angle threshold set, it means
    // no angle delta and no filter intra. With gating off, filter intra also runs in the first
    // pass. With gating on and all angle thresholds off, just filter intra is put off.
    bool           pass0;
    if (f && !all_off)
        pass0 = delta == 0 && !filter;
    else if (!f)
        pass0 = delta == 0;
    else
        pass0 = !filter;
    if (pass == 0)
        return pass0;
    if (pass0)
        return 0;
    // Filter intra is tried if it is the DC variant, or if the intra mode it corresponds to won
    // the first pass.
    if (filter)
        return fi == FILTER_DC_PRED || best_mode == kFilterIntraMode[fi];
    const uint32_t m = c->block_mi.pred_mode;
    if (m == best_mode)
        return 1;
    // The delta cannot be 0 here: a candidate without one was either taken by the first pass or is
    // a filter candidate that has already returned. So d - 1 is a valid index for deltas of 1 to
    // 3.
    const uint32_t d = (uint32_t)(delta < 0 ? -delta : delta);
    // A threshold of -1 switches pruning off for this size of delta.
    const int8_t   t = th[d - 1];
    if (t == -1)
        return 1;
    // Unsigned 64-bit throughout, wrapping as the comparison is defined.
    const uint64_t floor = best_cost > 1 ? best_cost : 1;
    // The angle is dropped when its plain mode cost more than t percent above the best. With a
    // best of 1000 and a mode cost of 1100, a threshold of 15 keeps it (10000 against 15000) and a
    // threshold of 5 drops it (10000 against 5000).
    return !((cost_per_mode[m] - floor) * 100u > (uint64_t)(uint8_t)t * best_cost);
}


// ---- Per-block core -------------------------------------------------------

namespace {

// Cost of a slot or mode without a result, large enough to lose against ordinary costs in the
// minimum searches.
constexpr uint64_t UNUSED_SLOT = 0x7FFFFFFFFFFFFFFFull;

ModeDecisionCandidateBuffer *slot_of(ModeDecisionContext *ctx, uint32_t i) { return ctx->candidate_buffers[i]; }

bool is_inter_like(const ModeDecisionCandidate *c) {
    return c->block_mi.pred_mode >= NEARESTMV || (c->block_mi.flags & MI_FLAG_USE_INTRABC);
}

} // namespace

// Computes where the block starts in the input picture and in superblock-sized buffers such as the
// slots' predictions. They depend on the input's stride and origin and must be computed again when
// the input changes. In a 64-wide superblock a block at (12, 8) starts at luma 8 * 64 + 12 = 524
// and chroma 1 * 4 * 32 + 1 * 4 = 132.
extern "C" void md_block_sample_offsets(const ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                        BlockSampleOffsets *o) {
    const BlockGeometry *g = ctx->current_geometry;
    o->input_luma   = (ctx->blk_origin_y + in->origin_y) * in->stride_y + ctx->blk_origin_x + in->origin_x;
    o->input_chroma = (ctx->round_origin_y / 2 + in->origin_y / 2) * in->stride_cb + ctx->round_origin_x / 2 +
        in->origin_x / 2;
    o->block_luma   = g->origin_x + (uint32_t)g->origin_y * ctx->sb_size;
    // Dividing by 8 before multiplying by 4 rounds down to the 8x8 luma unit that shares one 4x4
    // chroma unit.
    o->block_chroma = (g->origin_y / 8) * 4 * (ctx->sb_size / 2) + (g->origin_x / 8) * 4;
}

// Predicts the luma of one candidate, takes the variance against the source as its distortion, and
// adds a rate estimate to form the fast cost. No transform is involved. The candidate must already
// be attached to the slot, and o must belong to the input passed in.
extern "C" void md_fast_cost_candidate(ModeDecisionCandidateBuffer *slot, PictureControlSet *pcs,
                                       ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                       const BlockSampleOffsets *o) {
    const SequenceControlSet *scs    = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    const BlockGeometry      *g      = ctx->current_geometry;
    const bool                hbd    = ctx->md_depth_mode != 0;
    const uint64_t            lambda = ctx->fast_lambda[hbd ? 1 : 0];
    ModeDecisionCandidate    *c      = slot->cand;
    // Chroma prediction is left for stage 3, where set_stage_tools turns it on again.
    ctx->predict_chroma              = 0;
    md_prediction_function_table[is_inter_like(c) ? 1 : 0](hbd, ctx, pcs, slot);
    const MeFnEntry           &fn   = me_fn_table[g->block_size];
    const UdPictureBufferDesc *pred = slot->prediction;
    uint32_t                   sse, d;
    if (hbd) {
        const uint16_t *s = (const uint16_t *)(const void *)in->plane_y + o->input_luma;
        const uint16_t *p = (const uint16_t *)(const void *)pred->plane_y + o->block_luma;
        // The high-bit-depth kernels expect a 16-bit sample address halved and passed as a byte
        // pointer, so the shift is part of their calling convention.
        d = fn.variance_hbd10((const uint8_t *)((uintptr_t)s >> 1), in->stride_y, (const uint8_t *)((uintptr_t)p >> 1),
                              pred->stride_y, &sse) >> 1;
    } else {
        d = fn.variance(in->plane_y + o->input_luma, in->stride_y, pred->plane_y + o->block_luma, pred->stride_y, &sse);
        // The raw variance is scaled down before it meets the rate: 1200 becomes 400 in real-time
        // mode and 300 otherwise, while the 16-bit path above halves it.
        d = scs->static_config.rtc ? d / 3 : d >> 2;
    }
    // Kept apart from the cost because mark_low_distortion_block later reads the winner's
    // distortion by itself.
    slot->fast_luma_distortion = d;
    uint64_t cost;
    // Without rate estimation the distortion alone is the cost, and the rates are zeroed so that
    // the slot keeps none from an earlier candidate.
    if (ctx->rate_est_off) {
        cost                  = d;
        slot->fast_luma_rate  = 0;
        slot->fast_chroma_rate = 0;
    } else {
        // Intra block copy is priced as intra: the table goes by the luma mode.
        cost = md_fast_cost_table[c->block_mi.pred_mode >= NEARESTMV ? 1 : 0](pcs, ctx, slot, lambda, d);
    }
    *slot->fast_cost      = cost;
    slot->valid_luma_pred = 1;
    // The full cost is set after this trial, so it equals the final fast cost. Stages that compare
    // full costs then have a usable value even when full-cost stage 1 is bypassed.
    if (ctx->inter.motion.obmc_level && ctx->inter.motion.obmc_injection_off)
        md_fast_obmc_trial(slot, pcs, ctx, in, o);
    *slot->full_cost = *slot->fast_cost;
}

// Evaluates the candidates of the target class while using just n slots from first on. The caller
// passes one slot more than it wants to keep: the spare takes the next candidate, and afterwards
// the costliest slot becomes the spare. The class's stage 1 count and the best costs of stage 0
// are updated on the way.
extern "C" void md_fast_cost_stage(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                   const BlockSampleOffsets *o, uint32_t first, uint32_t n) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    const uint32_t                 k    = (uint32_t)ctx->target_class;
    const int8_t                  *th   = (const int8_t *)ctx->ctrls.intra.edge;
    const bool     all_off   = th[0] == -1 && th[1] == -1 && th[2] == -1;
    // A second pass is needed for intra alone, and then only if filter intra is enabled or some
    // angle threshold is set.
    const uint32_t passes    = k == CAND_CLASS_INTRA && (ctx->ctrls.filter_intra.enabled || !all_off) ? 2 : 1;
    // Multiplying by 0x10001 puts the same filter into the low and high 16 bits, one for each
    // direction. A switchable filter starts from 0.
    const uint32_t filter    = ppcs->interp_filter == SWITCHABLE ? 0 : ppcs->interp_filter * 0x10001u;
    // The stage's own filter-search switch: the flag a block's last stage left must not reach the next block.
    ctx->interp_filter_search = ctx->ctrls.interp_filter.level == 1;
    uint64_t       per_mode[INTRA_MODES];
    for (uint64_t &c : per_mode) c = UNUSED_SLOT;
    uint64_t best0 = UNUSED_SLOT;
    uint32_t best_mode = 25, evaluated = 0, cur = first;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < ctx->candidate_count; ++i) {
            ModeDecisionCandidate *c = &ctx->candidates[i];
            if (c->cand_class != k)
                continue;
            ModeDecisionCandidateBuffer *slot = slot_of(ctx, cur);
            // Attached before the gate, so a refused candidate may stay in the spare slot. The
            // next candidate replaces it, and the unused cost written after the loops covers the
            // last one.
            slot->cand                        = c;
            c->block_mi.tx_depth              = 0;
            c->block_mi.interp_filters        = filter;
            if (passes == 2 && !md_intra_pass_gate(ctx, c, pass, best_mode, best0, per_mode))
                continue;
            md_fast_cost_candidate(slot, pcs, ctx, in, o);
            ++evaluated;
            uint64_t cost = *slot->fast_cost;
            // These minima start from the largest value, set by the caller before the first class,
            // and run on across classes.
            if (cost < ctx->md_stage_0_best_cost) {
                ctx->md_stage_0_best_cost  = cost;
                ctx->md_stage_0_best_class = (uint8_t)c->cand_class;
                if (c->cand_class == CAND_CLASS_INTRA)
                    ctx->md_stage_0_best_class0_cost = cost;
            }
            if (cost < ctx->md_stage_0_best_class_cost[c->cand_class])
                ctx->md_stage_0_best_class_cost[c->cand_class] = cost;
            // Only plain modes of the first pass feed the gate. A filter candidate also carries a
            // luma mode and would otherwise overwrite that mode's cost.
            if (passes == 2 && pass == 0 && c->block_mi.filter_intra_mode == FILTER_INTRA_MODE_NONE) {
                per_mode[c->block_mi.pred_mode] = cost;
                if (cost < best0)
                    best0 = cost, best_mode = c->block_mi.pred_mode;
            }
            // With 4 slots the first four evaluated candidates fill them in order. From then on
            // each new candidate goes into the slot with the highest fast cost, so the three
            // cheapest seen so far are safe from being overwritten.
            if (evaluated < n) {
                cur = first + evaluated;
            } else {
                cur = first;
                for (uint32_t s = first + 1; s < first + n; ++s)
                    if (*slot_of(ctx, s)->fast_cost > *slot_of(ctx, cur)->fast_cost)
                        cur = s;
            }
        }
    }
    // Gating can leave fewer results than were asked for, and later stages must not read slots
    // that were not filled. The spare slot is then marked unused so that it loses when the caller
    // ranks the slots.
    ctx->md_stage_1_count[k] = ctx->md_stage_1_count[k] < evaluated ? ctx->md_stage_1_count[k] : evaluated;
    *slot_of(ctx, cur)->fast_cost = UNUSED_SLOT;
    (void)scs;
}

extern "C" void mark_low_distortion_block(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       f = ctx->low_distortion_factor;
    const uint32_t       d = slot_of(ctx, ctx->md_stage_0_best_slot)->fast_luma_distortion;
    // Compares distortion per sample with a limit that grows with the quantizer, both sides scaled
    // by 100. At qp 40 with factor 1, a 16x16 block has a limit of 20 * 256 = 5120, so a
    // distortion of 51 passes and 52 does not.
    ctx->md_low_distortion = d * 100u < (pcs->picture_qp / 2u) * g->width * g->height * f;
    if (ctx->md_low_distortion)
        count_md_event(pcs, &ModeDecisionCounts::low_distortion_blocks);
}

namespace {

/* The tool settings of a full-cost stage (1 to 3). */
void set_stage_tools(ModeDecisionContext *ctx, int32_t stage) {
    // The interpolation filter search is meant for one stage: level 2 for stage 1, level 3 for
    // stage 2 and level 4 for stage 3. If that stage is bypassed or staging has stopped, a later
    // stage takes the search over. Level 1 belongs to the fast stage and does no search here.
    const uint32_t L       = ctx->ctrls.interp_filter.level;
    const uint32_t S       = ctx->ctrls.spatial_sse_stage;
    const bool     stopped = !ctx->md_staging_continue;
    const bool     b1 = ctx->bypass_md_stage_1 != 0, b2 = ctx->bypass_md_stage_2 != 0;
    bool           search = false;
    if (stage == 1)
        search = L == 2;
    else if (stage == 2)
        search = L == 3 || (L == 2 && (stopped || b1));
    else
        search = L == 4 || (L == 3 && (stopped || b2)) || (L == 2 && (stopped || (b1 && b2)));
    ctx->md_stage             = stage;
    ctx->interp_filter_search = search;
    ctx->full_cost.refresh_inter    = ctx->interp_filter_search;
    // Spatial distortion is allowed in the stages after the configured one: a value of 1 means
    // from stage 2 on.
    ctx->spatial_sse_allowed        = S < (uint32_t)stage;
    // Chroma, transform depth search and rate-distortion optimised quantization wait for stage 3,
    // so stages 1 and 2 rank their candidates without them.
    ctx->full_cost.chroma_now       = stage == 3 && ctx->current_geometry->has_uv && ctx->ctrls.uv_search.level < 2;
    ctx->predict_chroma             = ctx->full_cost.chroma_now;
    ctx->full_cost.depth_search_now = stage == 3 && ctx->txs_ctrls.enabled;
    ctx->rdoq_allowed               = stage == 3;
    ctx->md_stage_rdoq              = stage == 3;
    ctx->full_cost.rate_approx_level = ctx->pd_pass == 1 ? 1 : ctx->coeff_rate_approx_level;
    // Reset for the stage. Stages 2 and 3 set it again per candidate, as it depends on the
    // candidate and on lossless segments.
    ctx->full_cost.tx_type_search   = 0;
    // Subsampled rows only estimate: the second pass's last stages produce
    // the coefficients that are coded, from the whole residual.
    ctx->subres_ctrls.row_step = ctx->pd_pass == 1 && stage >= 2 ? 0 : ctx->subres_ctrls.level_step;
}

} // namespace

// Computes full costs for the first candidates of the target class in its list. The list still has
// its fast-cost order, and the caller has to sort it by full cost before pruning.
extern "C" void md_full_cost_stage1(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                    const BlockSampleOffsets *o) {
    set_stage_tools(ctx, 1);
    const uint32_t  k    = (uint32_t)ctx->target_class;
    const uint32_t *list = ctx->cand_buff_indices[k];
    for (uint32_t i = 0; i < ctx->md_stage_1_count[k]; ++i) md_full_cost_candidate(pcs, ctx, slot_of(ctx, list[i]), in, o);
}

extern "C" void md_full_cost_stage2(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                    const BlockSampleOffsets *o) {
    set_stage_tools(ctx, 2);
    const uint32_t  k    = (uint32_t)ctx->target_class;
    const uint32_t *list = ctx->cand_buff_indices[k];
    for (uint32_t i = 0; i < ctx->md_stage_2_count[k]; ++i) {
        ModeDecisionCandidateBuffer *s = slot_of(ctx, list[i]);
        const bool inter = s->cand->block_mi.pred_mode >= NEARESTMV;
        // Such an inter candidate gains nothing here: no filter search is due, and spatial
        // distortion does not start with this stage. It keeps the full cost it already has and is
        // still sorted with the others.
        if (inter && !ctx->interp_filter_search && ctx->ctrls.spatial_sse_stage != 1)
            continue;
        // Transform type search is limited to intra in this stage. Lossless segments are left out,
        // as they have no choice of transform type.
        ctx->full_cost.tx_type_search = ctx->ctrls.txt.enabled && !inter && !ryx_av1_get_lossless(pcs, ctx->current_block->segment_id);
        md_full_cost_candidate(pcs, ctx, s, in, o);
    }
}

// Runs the final list, which mixes classes, with the complete set of tools. Afterwards the slots
// hold the rates, coefficients and coefficient masks that select_best_candidate and
// reconstruct_final_candidate read.
extern "C" void md_full_cost_stage3(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                    const BlockSampleOffsets *o, uint32_t count) {
    set_stage_tools(ctx, 3);
    // Final results use chroma level 0. This changes the context's controls, and nothing in this
    // function puts the earlier value back.
    if (ctx->pd_pass == 1 && ctx->md_results_final)
        ctx->ctrls.chroma.level = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ModeDecisionCandidateBuffer *s = slot_of(ctx, ctx->best_candidate_index_array[i]);
        ModeDecisionCandidate       *c = s->cand;
        // The palette was built from 8-bit samples, while the final stage now runs on 10-bit ones.
        // Shifting by 2 moves the luma colours to that scale: 200 becomes 800.
        if (ctx->palette_rescale && c->block_mi.pred_mode == DC_PRED && c->palette) {
            for (uint32_t j = 0; j < c->palette_size[0]; ++j) c->palette->colors[j] = (uint16_t)(c->palette->colors[j] << 2);
            // The copy used for prediction has to follow, or the samples would be predicted with
            // colours of the old scale.
            if (c->palette_pred)
                memcpy(c->palette_pred->colors, c->palette->colors, sizeof(c->palette_pred->colors));
        }
        // The chroma mode found by the search must be in the candidate before its cost is
        // computed, because chroma is evaluated in this stage.
        if (ctx->chroma_search_done && ctx->ctrls.uv_search.late_level)
            apply_best_chroma_mode(pcs, ctx, s);
        ctx->full_cost.tx_type_search = ctx->ctrls.txt.enabled && !ryx_av1_get_lossless(pcs, ctx->current_block->segment_id);
        md_full_cost_candidate(pcs, ctx, s, in, o);
    }
}

namespace {

/* The square's shapes read its quadrant distortions: the quadrant rule of
 * the shape pruning, or the split skip of a square that is split. */
bool quadrant_statistics_used(const ModeDecisionContext *ctx) {
    // Checks whether a consumer of the quadrant distortions is active for this block, so that four
    // extra error computations are not spent for nothing.
    const BlockGeometry *g = ctx->current_geometry;
    const MdControls    &c = ctx->ctrls;
    const bool quadrant_rule = c.nsq.n[NSQ_TH_QUADRANT] != 0 && g->block_size >= BLOCK_8X8;
    const bool split_rule    = c.split_similarity.enabled && g->square_size <= c.split_similarity.step &&
        ctx->current_block->split_flag &&
        (g->block_size >= BLOCK_16X16 || (g->block_size == BLOCK_8X8 && !c.disallow_4x4));
    return quadrant_rule || split_rule;
}

/* Quadrant distortions against the winner's reconstruction wherever it was
 * written (its slot, the block's own picture or the picture itself). */
void quadrant_distortions_of_winner(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                                    const BlockSampleOffsets &o, const ModeDecisionCandidateBuffer *w) {
    // The winner may have been written to the picture or the block's own picture instead of its
    // slot, so its location is looked up first and the offsets are built from that buffer's
    // strides.
    uint32_t                   pos[4];
    const UdPictureBufferDesc *rec = recon_source(pcs, ctx, w, ctx->md_depth_mode != 0, pos);
    if (!rec)
        return;
    // A shallow copy of the slot with the reconstruction pointer exchanged lets
    // compute_quadrant_distortions serve all destinations without changing the slot itself.
    ModeDecisionCandidateBuffer view = *w;
    view.reconstruction              = const_cast<UdPictureBufferDesc *>(rec);
    compute_quadrant_distortions(ctx, input, o.input_luma, o.input_chroma, &view, pos[1] * rec->stride_y + pos[0],
                                 pos[3] * rec->stride_cb + pos[2]);
}

} // namespace

extern "C" bool block_recon_needed(const ModeDecisionContext *ctx) {
    // Final results are the picture's reconstruction, which is returned for
    // every picture, reference or not.
    return !ctx->skip_recon || ctx->skip_recon_override || (ctx->md_results_final && ctx->pd_pass == 1);
}

// Requires md_depth_mode to be 0, so a block that already decides at high bit depth does not
// switch a second time.
extern "C" bool md_high_depth_switch_due(const ModeDecisionContext *ctx, bool recon_needed) {
    return ctx->encoder_bit_depth > 8 && ctx->md_results_final && ctx->md_depth_mode == 0 && ctx->pd_pass == 1 &&
        recon_needed;
}

extern "C" MdFinalInput md_final_input(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       const UdPictureBufferDesc *input, BlockSampleOffsets *o) {
    // hbd_md is saved before a switch can overwrite it. md_switch_back_to_8bit gets this value to
    // restore.
    MdFinalInput   f{input, ctx->hbd_md, false};
    const bool     deep = md_high_depth_switch_due(ctx, block_recon_needed(ctx));
    if (deep && pcs->input_frame16bit)
        f.input = md_switch_to_high_depth(pcs, ctx, o);
    // The condition was evaluated before the switch, since it no longer holds once md_depth_mode
    // has changed. Without a 16-bit input frame no switch takes place, and the 8-bit input stays
    // in use.
    f.switched = ctx->md_depth_mode == 2 && deep;
    return f;
}

extern "C" const UdPictureBufferDesc *md_switch_to_high_depth(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                              BlockSampleOffsets *o) {
    ctx->md_depth_mode                = 2;
    ctx->hbd_md                       = 1; // the evaluations' sample width
    ctx->full_cost.full_depth_refresh = 1;
    ctx->is_16bit_repredict           = 1; // nothing the 8-bit stages cached is reused
    ctx->palette_rescale              = 1;
    // The 16-bit frame has its own origin and stride, so the offsets of the 8-bit input cannot be
    // reused.
    md_block_sample_offsets(ctx, pcs->input_frame16bit, o);
    return pcs->input_frame16bit;
}

// Returns the context to 8-bit decisions for the next block. When the reconstruction is kept, its
// samples are split into the 8-bit picture first. The sample_depth argument is the hbd_md value
// that md_final_input saved.
extern "C" void md_switch_back_to_8bit(PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t sample_depth,
                                       bool kept) {
    if (kept)
        convert_recon_to_8bit(pcs, ctx);
    ctx->md_depth_mode                = 0;
    ctx->hbd_md                       = sample_depth;
    ctx->full_cost.full_depth_refresh = 0;
    ctx->is_16bit_repredict           = 0;
}

// Decides one block. It sets up lambdas and contexts, creates the candidates, runs the fast stage,
// then narrows the field through up to three full-cost stages, and finally selects and
// reconstructs the winner. The counts, sorted slot lists and best costs in the context link the
// stages, so each pruning has to run after its stage is sorted and before the next stage reads its
// counts.
extern "C" void mode_decision_block_core(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t sb_index,
                                         const UdPictureBufferDesc *input) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const BlockGeometry           *g    = ctx->current_geometry;
    MdBlock                       *blk  = ctx->current_block;
    BlockSampleOffsets             o;
    md_block_sample_offsets(ctx, input, &o);
    ctx->blk_lambda_tuning        = ppcs->blk_lambda_tuning;
    ctx->ssim_mode                = 0;
    // These predictions belong to the previous block and must not be taken for this one's.
    ctx->obmc_luma_ready = ctx->obmc_chroma_ready = ctx->obmc_luma_ready_16bit = 0;
    // Comes before the lambdas and rate contexts, because the block's segment can influence what
    // is set up after it.
    md_assign_block_segment(pcs, ctx);
    // Block lambdas scale the EncDec stage's picture lambdas, once it has handed them over.
    set_block_lambdas(ctx, pcs);
    ctx->tot_ref_frame_types = ppcs->tot_ref_frame_types;
    memcpy(ctx->ref_frame_type_arr, ppcs->ref_frame_type_arr, sizeof(ctx->ref_frame_type_arr));
    ryx_av1_setup_macroblockd(pcs, ctx);
    blk->mode_info.tx_depth = 0;
    set_block_rate_contexts(pcs, ctx);
    md_inter_block_setup(pcs, ctx, input);
    ctx->chroma_search_done = 0;
    ctx->md_stage           = 0;
    const ChromaSearchControls &uv = ctx->ctrls.uv_search;
    // With no late search configured, chroma is searched up front, so its result exists before the
    // candidates are generated. The 128-wide squares are left out of the search.
    if (!uv.level && !uv.late_level && g->square_size < 128 && g->has_uv)
        independent_chroma_search(pcs, input, o.input_chroma, o.input_chroma, o.block_chroma, ctx);
    uint32_t count = 0;
    generate_md_candidates(pcs, ctx, &count);
    md_inter_block_rates(pcs, ctx);
    // The pruning functions add to these totals, so values from the previous block have to go.
    ctx->md_stage_1_total_count = ctx->md_stage_2_total_count = ctx->md_stage_3_total_count = 0;
    set_md_stage_counts(pcs, ctx);
    for (uint64_t &c : ctx->md_stage_0_best_class_cost) c = ~0ull;
    ctx->md_stage_0_best_cost        = ~0ull;
    ctx->md_stage_0_best_class0_cost = ~0ull;
    ctx->md_stage_0_best_class       = 0;
    ctx->md_stage_0_best_slot = ctx->md_stage_0_best_slot_class = 0;
    ctx->md_stage_1_best_slot = ctx->md_stage_1_best_slot_class = 0;
    ctx->md_staging_continue  = 1;
    ctx->md_low_distortion    = 0;
    // Stage 0.
    uint32_t s = 0, used = 0;
    uint64_t b0 = ~0ull;
    for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k) {
        uint32_t &n1 = ctx->md_stage_1_count[k];
        // The derived counts ignore how many candidates the block really has, so the count is
        // lowered to what was generated for the class.
        n1           = n1 < ctx->md_stage_0_count[k] ? n1 : ctx->md_stage_0_count[k];
        if (!n1 || !ctx->md_stage_0_count[k])
            continue;
        // One slot more than the number to keep, because md_fast_cost_stage needs a spare to
        // evaluate into.
        const uint32_t n = n1 + 1;
        used += n;
        // When the slots run out the class is dropped. The running total stays over the limit, so
        // the classes after it are dropped too. Their later counts become 0 through the clamping
        // in the next loops.
        if (used > ctx->slot_count_full) {
            assert_message(0, "not enough cand buffers");
            n1 = 0;
            continue;
        }
        ctx->target_class = (int32_t)k;
        md_fast_cost_stage(pcs, ctx, input, &o, s, n);
        uint32_t *list = ctx->cand_buff_indices[k];
        // With one candidate to keep there are two slots, and a single comparison replaces the
        // sort. The spare carries the unused cost and therefore loses.
        if (n1 == 1)
            list[0] = *slot_of(ctx, s)->fast_cost < *slot_of(ctx, s + 1)->fast_cost ? s : s + 1;
        else
            sort_buffers_by_fast_cost(ctx, s, n, list);
        // The strict comparison gives a tie to the earlier class. This best cost is the reference
        // for the class-level pruning below.
        if (*slot_of(ctx, list[0])->fast_cost < b0) {
            b0                              = *slot_of(ctx, list[0])->fast_cost;
            ctx->md_stage_0_best_slot       = list[0];
            ctx->md_stage_0_best_slot_class = k;
        }
        // The next class starts behind this one's slots, so the candidates kept here are not
        // overwritten.
        s += n;
    }
    prune_after_fast_stage(pcs, ctx, b0);
    if (!ctx->md_staging_continue && ctx->low_distortion_factor)
        mark_low_distortion_block(pcs, ctx);
    // Stage 1.
    uint64_t b1 = ctx->bypass_md_stage_1 ? b0 : ~0ull;
    for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k) {
        uint32_t &n2 = ctx->md_stage_2_count[k];
        // Pruning may have cut the stage 1 count, and a stage cannot pass on more candidates than
        // it received.
        n2           = n2 < ctx->md_stage_1_count[k] ? n2 : ctx->md_stage_1_count[k];
        // Staging has stopped: no further costs are computed, and the stage 0 winner stands as the
        // stage 1 winner.
        if (!ctx->md_staging_continue) {
            ctx->md_stage_1_best_slot       = ctx->md_stage_0_best_slot;
            ctx->md_stage_1_best_slot_class = ctx->md_stage_0_best_slot_class;
            continue;
        }
        // A bypassed stage leaves the fast-cost order in place. A class that passes nothing on to
        // stage 2 is not worth the full-cost evaluation either.
        if (ctx->bypass_md_stage_1 || !ctx->md_stage_1_count[k] || !n2)
            continue;
        ctx->target_class = (int32_t)k;
        md_full_cost_stage1(pcs, ctx, input, &o);
        uint32_t *list = ctx->cand_buff_indices[k];
        sort_buffers_by_full_cost(ctx, ctx->md_stage_1_count[k], list);
        if (*slot_of(ctx, list[0])->full_cost < b1) {
            b1                              = *slot_of(ctx, list[0])->full_cost;
            ctx->md_stage_1_best_slot       = list[0];
            ctx->md_stage_1_best_slot_class = k;
        }
    }
    if (ctx->md_staging_continue)
        prune_after_full_stage1(pcs, ctx, b1);
    // Stage 2.
    uint64_t b2 = ctx->bypass_md_stage_2 ? b1 : ~0ull;
    for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k) {
        uint32_t &n3 = ctx->md_stage_3_count[k];
        n3           = n3 < ctx->md_stage_2_count[k] ? n3 : ctx->md_stage_2_count[k];
        if (!ctx->md_staging_continue || ctx->bypass_md_stage_2 || !ctx->md_stage_2_count[k] || !n3)
            continue;
        ctx->target_class = (int32_t)k;
        md_full_cost_stage2(pcs, ctx, input, &o);
        uint32_t *list = ctx->cand_buff_indices[k];
        sort_buffers_by_full_cost(ctx, ctx->md_stage_2_count[k], list);
        // Tracks the lowest cost alone, as the pruning before stage 3 does not need to know which
        // slot holds it.
        b2 = *slot_of(ctx, list[0])->full_cost < b2 ? *slot_of(ctx, list[0])->full_cost : b2;
    }
    if (ctx->md_staging_continue) {
        prune_after_full_stage2(pcs, ctx, b2);
        build_final_candidate_list(ctx, ctx->best_candidate_index_array);
    } else {
        // One candidate is left in the whole block. It heads the list of the class that won stage
        // 0, and the total is set to match, because the pruning that normally computes it is
        // skipped.
        ctx->best_candidate_index_array[0] = ctx->cand_buff_indices[ctx->md_stage_1_best_slot_class][0];
        ctx->md_stage_3_total_count        = 1;
    }
    // The late chroma search over what reached the final list.
    if (!uv.level && uv.late_level && g->square_size < 128 && g->has_uv &&
        late_chroma_search_wanted(ctx, ctx->candidate_buffers, ctx->best_candidate_index_array)) {
        count_md_event(pcs, &ModeDecisionCounts::late_chroma_searches);
        // Level 2 limits the late search to the candidates in the final list, while the other
        // levels run the general search.
        if (uv.late_level == 2)
            independent_chroma_search_final(pcs, input, o.input_chroma, o.input_chroma, o.block_chroma, ctx,
                                            ctx->md_stage_3_total_count);
        else
            independent_chroma_search(pcs, input, o.input_chroma, o.input_chroma, o.block_chroma, ctx);
    }
    // Deeper input whose results are final: stage 3 and the final selection
    // decide and reconstruct on its own samples.
    const MdFinalInput         fin      = md_final_input(pcs, ctx, input, &o);
    const UdPictureBufferDesc *final_in = fin.input;
    // Stage 3 and the block's result.
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : ppcs->scs;
    // SSIM decisions are on for tune 2 in the final pass, and just from here on. The earlier
    // stages ran with the mode at 0.
    ctx->ssim_mode = scs->static_config.tune == 2 && ctx->pd_pass == 1 ? 3 : 0;
    md_full_cost_stage3(pcs, ctx, final_in, &o, ctx->md_stage_3_total_count);
    // Selection comes before reconstruction because it settles the winner's coefficient masks,
    // which skip mode can clear.
    const uint32_t win = select_best_candidate(pcs, ctx, sb_index, ctx->candidate_buffers,
                                               ctx->best_candidate_index_array, ctx->md_stage_3_total_count);
    ModeDecisionCandidateBuffer *w = slot_of(ctx, win);
    reconstruct_final_candidate(pcs, ctx, w, g);
    const bool square = g->shape == GEOM_SHAPE_NONE;
    // Must run before the return to 8 bit: the distortion kernels go by md_depth_mode, and
    // final_in has the depth that mode stands for at this point.
    if (square && quadrant_statistics_used(ctx))
        quadrant_distortions_of_winner(pcs, ctx, final_in, o, w);
    const bool kept = !ctx->skip_recon || ctx->ctrls.inter_intra.level;
    // Switching back comes before the edges are stored, because store_block_recon_edges reads the
    // 8-bit copy from the picture and expects md_depth_mode to be 0.
    if (fin.switched)
        md_switch_back_to_8bit(pcs, ctx, fin.sample_depth, kept);
    if (!ctx->skip_recon)
        store_block_recon_edges(pcs, ctx, w);
    // This comes last, since the estimate overwrites the winning slot's coefficient buffers, which
    // selection and reconstruction have read by now.
    if (square && ctx->ctrls.nsq_exit.enabled && g->block_size >= BLOCK_8X8)
        estimate_half_transform_counts(pcs, ctx, blk, w);
    ctx->block_coded[g->block_index] = ctx->block_cost_valid[g->block_index] = 1;
}

// Segmented pictures: the block's segment from its variance (or the
// region-of-interest map). Every pass that stores a block result assigns it:
// the record is the thread's, and keeps the segment of the last superblock it
// held otherwise.
extern "C" void md_assign_block_segment(const PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    // Nothing is assigned without segmentation, without a region map or variance to judge by, or
    // without a superblock. The block's segment then stays as it is.
    if (ppcs->segmentation_params.segmentation_enabled && (ppcs->roi_map || ppcs->variance) && ctx->superblock)
        assign_segment_id_by_variance(ctx->current_geometry, ctx->superblock, ppcs->base_qindex, ppcs->roi_map,
                                      &ctx->current_block->segment_id);
}

// Rebuilds the winner one transform block at a time: prediction plus inverse transform where the
// mask bit is set, a plain copy of the prediction where it is not. The destination is the picture,
// the block's own picture or the slot, by the same rules recon_source uses to find it again. The
// masks and coefficients in the slot must still be the winner's.
extern "C" void reconstruct_final_candidate(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                            ModeDecisionCandidateBuffer *slot, const BlockGeometry *g) {
    const ModeDecisionCandidate *c     = slot->cand;
    const uint32_t               depth = c->block_mi.tx_depth;
    const bool                   inter = md_inter_like(c);
    const bool                   hbd   = ctx->md_depth_mode != 0;
    const uint32_t               bytes = hbd ? 2 : 1;
    // The step the slot's own coefficients were made with, not the one the
    // context holds now (a later stage or pass may have changed it).
    const uint32_t               step  = slot->coeff_row_step;
    UdPictureBufferDesc         *pred  = slot->prediction;
    UdPictureBufferDesc         *dst   = slot->reconstruction;
    // Destination position of the superblock's (0, 0), luma and chroma.
    int32_t dx = 0, dy = 0, cdx = 0, cdy = 0;
    if (ctx->pd_pass == 1 && ctx->md_results_final) {
        if (ctx->md_direct_output) {
            ryx_aom_get_recon_picture(pcs, &dst, hbd);
            // Transform origins count from the superblock's corner, so adding the superblock's
            // place in the picture gives the final position.
            dx = dst->origin_x + (int32_t)ctx->sb_origin_x, dy = dst->origin_y + (int32_t)ctx->sb_origin_y;
            cdx = dx >> 1, cdy = dy >> 1;
        } else {
            // The block's own picture: its chroma starts at (0, 0) also where
            // the block (4 wide or high) starts inside its 8x8 chroma unit.
            dst = ctx->current_block->recon_picture;
            // Negative offsets cancel the block's origin: a transform block at (16, 8) in a block
            // that starts at (16, 8) lands on (0, 0) of the block's own picture.
            dx = -(int32_t)g->origin_x, dy = -(int32_t)g->origin_y;
            cdx = -(int32_t)((g->origin_x & ~7u) >> 1), cdy = -(int32_t)((g->origin_y & ~7u) >> 1);
        }
    }
    uint32_t luma_off = 0, chroma_off = 0;
    for (uint32_t t = 0; t < g->tx_count[depth]; ++t) {
        const uint32_t ox = g->tx_origin_x[inter][depth][t], oy = g->tx_origin_y[inter][depth][t];
        // With a row step the coefficients describe fewer rows, so the inverse transform has to
        // use the matching smaller size.
        const TxSize   ts = tx_size_by_row_step((TxSize)g->tx_size[depth], step);
        const uint32_t tw = g->tx_width[depth], th = g->tx_height[depth];
        const uint32_t po = oy * pred->stride_y + ox;
        const uint32_t ro = (uint32_t)(dy + (int32_t)oy) * dst->stride_y + (uint32_t)(dx + (int32_t)ox);
        if (slot->y_has_coeff & (1u << t)) {
            ryx_aom_inv_transform_recon(pcs, ctx, pred->plane_y, po, pred->stride_y, dst->plane_y, ro, dst->stride_y,
                                        (const int32_t *)(const void *)slot->transform_coeffs->plane_y, luma_off, hbd,
                                        ts, (TxfmType)c->tx_type[t], COMPONENT_LUMA, slot->eob[t]);
            // The inverse transform filled one row out of each group of 1 << step. The rows
            // between are copies of it: with a step of 1, row 0 is copied to row 1 and row 2 to
            // row 3.
            if (step)
                for (uint32_t r = 0; r < th; r += 1u << step)
                    for (uint32_t k = 1; k < (1u << step); ++k)
                        memcpy(dst->plane_y + (size_t)(ro + (r + k) * dst->stride_y) * bytes,
                               dst->plane_y + (size_t)(ro + r * dst->stride_y) * bytes, tw * bytes);
        } else {
            for (uint32_t r = 0; r < th; ++r)
                memcpy(dst->plane_y + (size_t)(ro + r * dst->stride_y) * bytes,
                       pred->plane_y + (size_t)(po + r * pred->stride_y) * bytes, tw * bytes);
        }
        // Coefficients are packed with the full area per transform block, empty ones included,
        // which matches the offsets select_best_candidate uses on the same slot.
        luma_off += tw * th;
        // The same rule as for the coefficient copy: one chroma block per luma block at depth 0,
        // and a single one with the first luma block at deeper splits.
        if (g->has_uv && ctx->ctrls.uv_search.level < 2 && (depth == 0 || t == 0)) {
            const uint32_t cw = g->tx_width_uv[depth], ch = g->tx_height_uv[depth];
            // Each transform block's own chroma unit: a 128-wide or -high
            // block has one per 64x64 luma unit.
            const uint32_t cx = (ox & ~7u) >> 1, cy = (oy & ~7u) >> 1;
            const uint32_t cpo = cy * pred->stride_cb + cx;
            const uint32_t cro = (uint32_t)(cdy + (int32_t)cy) * dst->stride_cb + (uint32_t)(cdx + (int32_t)cx);
            for (int p = 1; p < 3; ++p) {
                uint8_t *pp = p == 1 ? pred->plane_cb : pred->plane_cr;
                uint8_t *dp = p == 1 ? dst->plane_cb : dst->plane_cr;
                // Bit t of the plane's own mask decides, so one chroma plane can be a copy while
                // the other has a residual. The end-of-block positions of Cb and Cr lie in
                // separate ranges of the same array.
                const uint8_t has = p == 1 ? slot->u_has_coeff : slot->v_has_coeff;
                if (has & (1u << t))
                    ryx_aom_inv_transform_recon(pcs, ctx, pp, cpo, pred->stride_cb, dp, cro, dst->stride_cb,
                                                (const int32_t *)(const void *)(p == 1 ? slot->transform_coeffs->plane_cb : slot->transform_coeffs->plane_cr),
                                                chroma_off, hbd, (TxSize)g->tx_size_uv[depth], (TxfmType)c->tx_type_uv,
                                                p == 1 ? COMPONENT_CHROMA_CB : COMPONENT_CHROMA_CR,
                                                slot->eob[(p == 1 ? MD_TXB_CB : MD_TXB_CR) + t]);
                else
                    for (uint32_t r = 0; r < ch; ++r)
                        memcpy(dp + (size_t)(cro + r * dst->stride_cb) * bytes, pp + (size_t)(cpo + r * pred->stride_cb) * bytes, cw * bytes);
            }
            // Moves on once for both planes, as they share the layout, and also when neither had
            // coefficients.
            chroma_off += cw * ch;
        }
    }
}

namespace {

/* The transform size of a half: top and bottom (horizontal), left and right (vertical). */
TxSize half_tx_size(TxSize t, bool vertical) {
    // Only these square sizes are halved. For others the caller sees TX_INVALID and leaves that
    // direction without an estimate.
    switch (t) {
    case TX_64X64: return vertical ? TX_32X64 : TX_64X32;
    case TX_32X32: return vertical ? TX_16X32 : TX_32X16;
    case TX_16X16: return vertical ? TX_8X16 : TX_16X8;
    case TX_8X8: return vertical ? TX_4X8 : TX_8X4;
    default: return TX_INVALID;
    }
}

} // namespace

// Estimates how few coefficients the block would need if it were split in two. The luma residual
// of each half is transformed with DCT and quantized, and the smaller end-of-block of the two
// halves is kept per direction. Index 0 is the top and bottom split, index 1 the left and right
// one. The slot's quantized and transform coefficients are used as scratch space and are lost.
extern "C" void estimate_half_transform_counts(PictureControlSet *pcs, ModeDecisionContext *ctx, const MdBlock *blk,
                                               ModeDecisionCandidateBuffer *slot) {
    // 0xFFFF means no estimate. It stays in place for a winner without coefficients and for sizes
    // that have no half.
    ctx->min_half_eob[0] = ctx->min_half_eob[1] = 0xFFFF;
    if (!slot->block_has_coeff)
        return;
    const BlockGeometry *g     = ctx->current_geometry;
    const bool           inter = md_inter_like(slot->cand);
    const uint32_t       bd    = ctx->md_depth_mode ? 10 : 8;
    // Looks at the first transform block of depth 0, whatever depth the winner chose.
    const uint32_t       ox = g->tx_origin_x[inter][0][0], oy = g->tx_origin_y[inter][0][0];
    const int16_t       *res    = (const int16_t *)(const void *)slot->residual->plane_y;
    const uint32_t       stride = slot->residual->stride_y;
    for (int vertical = 0; vertical < 2; ++vertical) {
        const TxSize half = half_tx_size((TxSize)g->tx_size[0], vertical);
        if (half == TX_INVALID)
            continue;
        uint16_t best = 0xFFFF;
        for (uint32_t part = 0; part < 2; ++part) {
            // The second half starts one half-width to the right or one half-height down. For a
            // 32x32 transform split vertically, the parts begin at x + 0 and x + 16.
            const uint32_t x = ox + (vertical ? part * (uint32_t)Tx_Width[half] : 0);
            const uint32_t y = oy + (vertical ? 0 : part * (uint32_t)Tx_Height[half]);
            uint64_t       energy = 0;
            int32_t       *coeff  = (int32_t *)(void *)ctx->tx_coeffs->plane_y;
            ryx_aom_forward_transform(pcs, ctx, res + (size_t)y * stride + x, stride, coeff, Tx_Width[half], half,
                                      &energy, bd, DCT_DCT, COMPONENT_LUMA, COEFF_SHAPE_ALL);
            uint16_t eob = 0;
            ryx_aom_quantize_b_wrapper(pcs, coeff, (int32_t *)(void *)slot->quantized_coeffs->plane_y,
                                       (int32_t *)(void *)slot->transform_coeffs->plane_y, blk->qindex, half, &eob,
                                       bd, DCT_DCT);
            // The minimum is kept, so one nearly empty half is enough to give the direction a low
            // value.
            best = eob < best ? eob : best;
        }
        ctx->min_half_eob[vertical] = best;
    }
}
