/*
 * Stage keep-counts of the per-block mode decision and the pruning between
 * its stages.
 */
#include "md_block.h"

#include "enc_mode_config.h"
#include "pcs.h"
#include "sequence_control_set.h"

namespace {

// A threshold of all ones means the test is switched off; scale_threshold passes it through
// unchanged so that scaling cannot turn it into a finite limit.
constexpr uint64_t OFF = ~0ull;

/* The count and pruning features' quantizer-scaling switches. */
constexpr uint32_t COUNT_SCALING_SWITCH   = 6;
constexpr uint32_t PRUNING_SCALING_SWITCH = 7;

// Stage 1 base counts, by picture type and candidate class. A zero does not disable a class,
// because derive_md_stage_counts raises the result to at least 1.
constexpr uint32_t kBaseCounts[MD_PIC_TYPE_COUNT][CAND_CLASS_TOTAL] = {
    {64, 0, 0, 16}, {32, 32, 32, 8}, {16, 16, 16, 4}};

// Rounds to nearest: 15 scaled by 3/2 gives (45 + 1) / 2 = 23.
uint64_t scale_threshold(uint64_t x, uint32_t num, uint32_t den) {
    return x == OFF ? OFF : (x * num + den / 2) / den;
}

// Names the stage that has just run; the counts being cut belong to the stage after it.
enum PruneStage { AFTER_FAST = 0, AFTER_FULL1 = 1, AFTER_FULL2 = 2 };

/* One instance of the pruning between stages: cuts the next stage's counts. */
void prune_after_stage(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best, PruneStage stage) {
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    const CandCountControls  &cc  = ctx->ctrls.cand_count;
    uint32_t                  num, den;
    qp_threshold_ratio(scs->qp_threshold_scaling[PRUNING_SCALING_SWITCH], &num, &den, scs->static_config.qp);
    uint32_t *ran, *next, *sum;
    uint64_t  ct;
    uint8_t   bands;
    // Picks the counts that ran, the counts to cut and the class-level limits. The first two
    // totals are added to, not reset, so they count correctly only if they are zero on entry.
    if (stage == AFTER_FAST) {
        ran = ctx->md_stage_0_count, next = ctx->md_stage_1_count, sum = &ctx->md_stage_1_total_count;
        ct = cc.a, bands = cc.b;
    } else if (stage == AFTER_FULL1) {
        ran = ctx->md_stage_1_count, next = ctx->md_stage_2_count, sum = &ctx->md_stage_2_total_count;
        ct = cc.c, bands = cc.d;
    } else {
        ran = ctx->md_stage_2_count, next = ctx->md_stage_3_count, sum = &ctx->md_stage_3_total_count;
        ct = cc.e, bands = cc.f;
        *sum = 0;
    }
    ct = scale_threshold(ct, num, den);
    for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k) {
        uint32_t n = next[k];
        uint64_t t = stage == AFTER_FAST ? (k == 0 || k == 3 ? cc.g : cc.h) : stage == AFTER_FULL1 ? cc.j : cc.l;
        t          = scale_threshold(t, num, den);
        // A class that ran nothing, or has nothing left to run, keeps its count and still enters
        // the total.
        if ((t != OFF || ct != OFF) && ran[k] && n) {
            // The list must already be in ascending order of the cost compared here: entry 0 is
            // taken as the class's best, and the loop below stops at the first candidate that is
            // too expensive.
            const uint32_t *list = ctx->cand_buff_indices[k];
            auto cost = [&](uint32_t j) {
                return stage == AFTER_FAST ? md_slot_fast_cost(ctx, list[j]) : md_slot_full_cost(ctx, list[j]);
            };
            const uint64_t w        = cost(0);
            bool           finished = false;
            // First the class as a whole is compared with the best cost overall. The class that
            // holds the best, or ties with it, is exempt; a zero on either side skips the
            // percentage.
            if (w && best && w != best) {
                if (ct == 0) {
                    n = 0, finished = true;
                } else {
                    const uint64_t dev = w > best ? (w - best) * 100 / best : 0;
                    if (dev && dev >= ct) {
                        n = 0, finished = true;
                    } else if (dev && bands >= 3 && n > 1) {
                        // Splits the range below ct into bands and divides the count by the band
                        // number. With bands 4, ct 30 and dev 15, band is 3 * 15 / 30 + 1 = 2, so
                        // a count of 8 becomes (8 + 1) / 2 = 4. Since dev is below ct, the
                        // quotient fits the 8-bit cast.
                        const uint32_t band = (uint32_t)(uint8_t)((uint64_t)(bands - 1) * dev / ct) + 1;
                        n                   = (n + band / 2) / band;
                        // Rounding can reach zero, as with a count of 2 in band 5. After the first
                        // full stage that drops the class; after the other stages one candidate
                        // survives.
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
                // A zero best cost cannot serve as the base of a percentage, so just that
                // candidate is kept.
                if (!w) {
                    n = 1;
                } else if (n > 1) {
                    uint32_t divisor_factor = 1;
                    if (stage == AFTER_FAST) {
                        divisor_factor = cc.i;
                    } else if (stage == AFTER_FULL1) {
                        // A larger factor means a tighter limit. Classes without the stage's best
                        // slot get 3 more, and the winning class gets 2 more if the fast stage had
                        // already picked the same slot. A zero factor keeps the limit flat.
                        divisor_factor = cc.k[0];
                        if (divisor_factor) {
                            if (k != ctx->md_stage_1_best_slot_class)
                                divisor_factor += 3;
                            else if (ctx->md_stage_1_best_slot == ctx->md_stage_0_best_slot)
                                divisor_factor += 2;
                        }
                    }
                    const uint16_t step = stage == AFTER_FULL1 ? cc.k[1] : 0;
                    uint64_t       prev = 0;
                    uint32_t       j    = 1;
                    for (; j < n; ++j) {
                        const uint64_t cj      = cost(j);
                        const uint64_t dev     = cj > w ? (cj - w) * 100 / w : 0;
                        // The limit shrinks with the position in the list: t = 60 and factor 2
                        // allow deviations below 30, 15 and 10 percent at j = 1, 2 and 3.
                        const uint64_t divisor = divisor_factor && stage != AFTER_FULL2 ? (uint64_t)divisor_factor * j
                                                                                        : 1;
                        if (j == 1)
                            prev = dev;
                        // Stops at the limit, or at a jump of more than step over the previous
                        // candidate. For j = 1 prev equals dev, so the jump test first matters at
                        // j = 2.
                        if (dev >= t / divisor || (step && dev > prev + step))
                            break;
                        prev = dev;
                    }
                    n = j;
                }
            }
        }
        next[k] = n;
        *sum += n;
    }
    // With a single candidate left over all classes, there is nothing for further staging to
    // choose between.
    if (stage == AFTER_FAST && cc.m_flag && *sum == 1)
        ctx->md_staging_continue = 0;
}

} // namespace

// Each stage halves the base again, applies its numerator in sixteenths, then the quantizer ratio.
// Base 32 with numerator 6 in the second stage gives (6 * 16 + 8) >> 4 = 6, and a ratio of 3/2
// makes it 9. The floor is applied before and after the ratio, since scaling down could undercut
// it.
extern "C" void derive_md_stage_counts(const SequenceControlSet *scs, const uint8_t numerators[3],
                                       uint32_t stage1[CAND_CLASS_TOTAL], uint32_t stage2[CAND_CLASS_TOTAL],
                                       uint32_t stage3[CAND_CLASS_TOTAL], uint8_t pic_type, uint32_t qp) {
    uint32_t *counts[3] = {stage1, stage2, stage3};
    uint32_t  num, den;
    qp_threshold_ratio(scs->qp_threshold_scaling[COUNT_SCALING_SWITCH], &num, &den, qp);
    const uint8_t type = pic_type < MD_PIC_TYPE_COUNT ? pic_type : (uint8_t)MD_PIC_TYPE_INTER_TOP;
    for (uint32_t s = 0; s < 3; ++s) {
        const uint32_t m = type < MD_PIC_TYPE_INTER_TOP && numerators[s] ? 2 : 1;
        for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k) {
            uint32_t c  = kBaseCounts[type][k] >> s;
            c           = (numerators[s] * c + 8) >> 4;
            c           = c > m ? c : m;
            c           = (uint32_t)(((uint64_t)num * c + den / 2) / den);
            counts[s][k] = c > m ? c : m;
        }
    }
}

// Fills the counts that the prune functions later cut in place, so it has to run before them for a
// block.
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
    // Mode 2 runs both intermediate stages, mode 1 just the first, and other modes neither.
    ctx->bypass_md_stage_1 = mode != 1 && mode != 2;
    ctx->bypass_md_stage_2 = mode != 2;
}

extern "C" uint64_t md_slot_fast_cost(const ModeDecisionContext *ctx, uint32_t slot) {
    return ctx->fast_cost_array[slot];
}

extern "C" uint64_t md_slot_full_cost(const ModeDecisionContext *ctx, uint32_t slot) {
    return ctx->full_cost_array[slot];
}

namespace {
// Ascending in-place sort. Equal costs may change their relative order: costs 5, 5, 3 swap the
// first and last entries. Testing p + 1 keeps a count of zero from wrapping.
template <class Cost> void exchange_sort(uint32_t count, uint32_t *list, Cost cost) {
    for (uint32_t p = 0; p + 1 < count; ++p)
        for (uint32_t q = p + 1; q < count; ++q)
            if (cost(list[q]) < cost(list[p])) {
                const uint32_t t = list[p];
                list[p]          = list[q];
                list[q]          = t;
            }
}
} // namespace

extern "C" void sort_buffers_by_fast_cost(const ModeDecisionContext *ctx, uint32_t first_slot, uint32_t count,
                                          uint32_t *list) {
    for (uint32_t i = 0; i < count; ++i) list[i] = first_slot + i;
    exchange_sort(count, list, [ctx](uint32_t s) { return md_slot_fast_cost(ctx, s); });
}

// Unlike the fast-cost sort, this reorders the slots already in the list, so the list must be
// filled beforehand.
extern "C" void sort_buffers_by_full_cost(const ModeDecisionContext *ctx, uint32_t count, uint32_t *list) {
    exchange_sort(count, list, [ctx](uint32_t s) { return md_slot_full_cost(ctx, s); });
}

// best must be a fast cost, as the class leaders are compared with it on that scale.
extern "C" void prune_after_fast_stage(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best) {
    prune_after_stage(pcs, ctx, best, AFTER_FAST);
}

// Needs full costs in best and in the list order, and both stages' best slots and the winning
// class already set in the context.
extern "C" void prune_after_full_stage1(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best) {
    prune_after_stage(pcs, ctx, best, AFTER_FULL1);
}

extern "C" void prune_after_full_stage2(const PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best) {
    prune_after_stage(pcs, ctx, best, AFTER_FULL2);
}

// Joins the leading survivors class by class, so the result is not sorted by cost across classes.
// The caller's list must hold the sum of the stage 3 counts.
extern "C" uint32_t build_final_candidate_list(const ModeDecisionContext *ctx, uint32_t *list) {
    uint32_t n = 0;
    for (uint32_t k = 0; k < CAND_CLASS_TOTAL; ++k)
        for (uint32_t i = 0; i < ctx->md_stage_3_count[k]; ++i) list[n++] = ctx->cand_buff_indices[k][i];
    return n;
}
