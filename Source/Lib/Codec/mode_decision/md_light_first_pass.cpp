/*
 * Light first mode-decision pass.
 */
#include "mode_decision/md_light_first_pass.h"

#include <string.h>

#include <algorithm>

#include "mode_decision/coeff_rate.h"
#include "mode_decision/full_loop.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_drivers.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_block.h"
#include "mode_decision/md_candidate_buffer.h"
#include "mode_decision/md_inter_prediction.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/md_pruning.h"
#include "mode_decision/md_common.h"
#include "mode_decision/md_costs.h"
#include "prediction/mi_map.h"
#include "mode_decision/mode_decision.h"
#include "mode_decision/mode_decision_sb.h"
#include "motion/mv_cost.h"
#include "mode_decision/partition_costs.h"
#include "dsp/picture_copy.h"
#include "prediction/mvref.h"
#include "picture/pcs.h"
#include "dsp/residual.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"
#include "transform/transforms.h"

namespace {

// The cap applies to the running count, which already includes a DC candidate when one was
// injected, so that leaves room for two motion candidates.
constexpr uint32_t kMaxLightPd0Candidates = 3;
// Chroma levels from 2 on neither evaluate nor reconstruct chroma.
constexpr uint8_t kLumaOnlyChromaLevel = 2;

bool intra_only(const PictureControlSet *pcs) { return pcs->ppcs->slice_type == 1; }

// Falls back to the parent picture's sequence when the picture carries none of its own.
const SequenceControlSet *scs_of(const PictureControlSet *pcs) { return pcs->scs ? pcs->scs : pcs->ppcs->scs; }

// Block indices have a meaning only within the table of one geometry mode, so lookups in this pass
// go through the mode of the picture's own sequence.
const BlockGeometryTable *geometry_table(const PictureControlSet *pcs) {
    return build_block_geometry_table((int32_t)scs_of(pcs)->block_geometry_mode);
}

// A range test: it holds only while the inter modes stay contiguous in the enum from NEARESTMV to
// NEW_NEWMV.
bool inter_mode(uint32_t mode) { return mode >= NEARESTMV && mode <= NEW_NEWMV; }

// The fast stage alternates between slots 0 and 1, so both must exist before it runs.
ModeDecisionCandidateBuffer *slot_at(ModeDecisionContext *ctx, uint32_t i) { return ctx->candidate_buffers[i]; }

// Maps a motion-search list and index to a frame number by counting up from the first frame of
// that list: list 0, index 1 is LAST_FRAME + 1, and list 1, index 0 is BWDREF_FRAME.
int8_t frame_of(uint32_t list, uint32_t index) {
    return (int8_t)(list ? BWDREF_FRAME + (int32_t)index : LAST_FRAME + (int32_t)index);
}

/* The pass's own prediction: inter candidates through the light inter
 * prediction (luma, the filters the candidate names, scaled references
 * through their scale factors), never through the regular prediction,
 * whose filter search follows switches the thread's last regular pass left
 * and which a scaled reference (every whole-sample vector lands between
 * samples) makes matter. */
void predict_candidate(PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *slot) {
    // Candidates outside the inter range, here the DC one, use entry 0 of the regular prediction
    // table.
    if (inter_mode(slot->cand->block_mi.pred_mode))
        md_inter_prediction_light_pd0(0, ctx, pcs, slot);
    else
        md_prediction_function_table[0](0, ctx, pcs, slot);
}

// Turns whole-sample search vectors into the eighth-sample units of the candidates: (3, -2)
// becomes (24, -16). The cast back to 16 bits keeps the value only for components from -4096 to
// 4095. The level 5 fast cost undoes the scaling with a shift by 3.
Mv scaled(Mv m) {
    Mv o;
    o.x = (int16_t)(m.x * 8);
    o.y = (int16_t)(m.y * 8);
    return o;
}

} // namespace

// Writes record 0 and restarts the count, so it has to run before any other injector; run later,
// it would overwrite what they added.
extern "C" void inject_dc_candidate_light_pd0(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    md_fill_dc_candidate(&ctx->candidates[0]);
    *count = 0;
    md_count_candidate(count, pcs->ppcs->pd_signals.max_md_cand_count);
}

// Appends candidates after those already counted and leaves the count alone when the motion search
// has nothing for this superblock or block. The caller then depends on the DC fallback to have
// something to cost.
extern "C" void inject_me_candidates_light_pd0(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                                               uint8_t compound_allowed) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const MotionEstimationData    *me   = ppcs->me_data;
    // The superblock index is checked against the size of the results array before that array is
    // read.
    if (!me || !me->me_results || ctx->sb_index >= me->init_b64_total_count || !me->me_results[ctx->sb_index])
        return;
    const MeSbResults *r     = me->me_results[ctx->sb_index];
    // The index depends on which small block sizes the motion search covered, so the same two
    // switches that shaped its results must be passed here. An index past the stored blocks counts
    // as no result.
    const uint32_t     block = get_me_block_index(ctx->current_geometry, ppcs->enable_me_8x8, ppcs->enable_me_16x16);
    if (block >= r->block_count || !r->total_me_candidate_index || !r->me_candidate_array || !r->me_mv_array)
        return;
    const uint32_t n     = r->total_me_candidate_index[block];
    const uint32_t limit = ppcs->pd_signals.max_md_cand_count;
    // Each block owns mvs_per_block consecutive vectors, with list 1 starting list1_mv_offset
    // entries in. With 8 vectors per block and an offset of 4, block 2, list 1, index 1 reads
    // entry 2 * 8 + 4 + 1 = 21.
    auto mv_of = [&](uint32_t list, uint32_t index) {
        return scaled(r->me_mv_array[block * me->mvs_per_block + (list ? me->list1_mv_offset : 0) + index]);
    };
    // Three bounds end the loop: the block's own candidate total, the room reserved per block in
    // the array, and the pass's cap on the shared count.
    for (uint32_t k = 0; k < n && k < r->max_me_candidates && *count < kMaxLightPd0Candidates; ++k) {
        // One byte packs a candidate: direction in bits 0-1, the two reference indices in bits 2-3
        // and 4-5, and for compound the two lists in bits 6 and 7. For example 0x92 gives
        // direction 2, list 0 index 0 paired with list 1 index 1.
        const uint8_t  b   = r->me_candidate_array[block * r->max_me_candidates + k];
        const uint32_t dir = b & 3u;
        const uint32_t i0 = (b >> 2) & 3u, i1 = (b >> 4) & 3u;
        // At level 5 the fast cost reads only the first reference and vector, so a two-reference
        // candidate could not be costed there. A skipped entry uses up none of the three places.
        if (dir == 2 && (ctx->light_pd0_level == 5 || !compound_allowed))
            continue;
        ModeDecisionCandidate *c  = &ctx->candidates[*count];
        BlockModeInfo         &mi = c->block_mi;
        // Candidate records are reused from block to block; clearing the mode info keeps flags, a
        // second vector or a motion mode of an earlier block out of this one.
        memset(&mi, 0, sizeof(mi));
        if (dir == 2) {
            // Each side has its own list bit, so both references may come from the same list.
            const uint32_t l0 = (b >> 6) & 1u, l1 = (b >> 7) & 1u;
            mi.pred_mode    = NEW_NEWMV;
            mi.mv[0]        = mv_of(l0, i0);
            mi.mv[1]        = mv_of(l1, i1);
            mi.ref_frame[0] = frame_of(l0, i0);
            mi.ref_frame[1] = frame_of(l1, i1);
            mi.compound_type = 0; // average: compound_idx 1, comp_group_idx 0
            mi.flags         = MI_FLAG_COMPOUND_IDX;
        } else {
            // A single-reference entry keeps its index in the field of its list: the first field
            // for direction 0, the second otherwise.
            const uint32_t index = dir ? i1 : i0;
            mi.pred_mode         = NEWMV;
            mi.mv[0]             = mv_of(dir, index);
            mi.ref_frame[0]      = frame_of(dir, index);
            // Later code tells single from compound prediction by whether the second reference is
            // above 0, so it has to be set here and not left to the cleared record.
            mi.ref_frame[1]      = NONE_FRAME;
        }
        // Set by name, so that the meaning of "no filter intra" does not rest on the value the
        // memset left.
        mi.filter_intra_mode = FILTER_INTRA_MODE_NONE;
        md_count_candidate(count, limit);
    }
}

extern "C" void inject_inter_candidates_light_pd0(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    const BlockGeometry *g = ctx->current_geometry;
    // Compound needs a frame header that lets blocks choose their reference mode, and a block with
    // neither side equal to 4, since AV1 has no compound prediction for such blocks. A 16x4 block
    // therefore gets single-reference candidates only.
    const uint8_t compound = pcs->ppcs->frm_hdr.reference_mode == REFERENCE_MODE_SELECT && g->width != 4 &&
        g->height != 4;
    inject_me_candidates_light_pd0(pcs, ctx, count, compound);
}

// Fills ctx->candidates from index 0 in a fixed order, DC first and motion candidates after it,
// then prunes by reference. The count goes both to the caller and to ctx->candidate_count, and it
// is at least 1 on return.
extern "C" int32_t generate_md_candidates_light_pd0(ModeDecisionContext *ctx, uint32_t *count, PictureControlSet *pcs) {
    uint32_t n = 0;
    // DC goes first because its injector resets the count. Squares of 128 get no DC candidate
    // here.
    if (ctx->current_geometry->square_size < 128 && ctx->ctrls.intra.enabled)
        inject_dc_candidate_light_pd0(pcs, ctx, &n);
    // Reference candidates make no sense on an intra-only picture, so the motion results are not
    // looked at.
    if (!intra_only(pcs))
        inject_inter_candidates_light_pd0(pcs, ctx, &n);
    if (pcs->ppcs->pd_signals.ref_pruning_flag) {
        // The filter keeps the picture's reference types, not the list the
        // thread's last regular block left (of another picture, perhaps).
        ctx->tot_ref_frame_types = pcs->ppcs->tot_ref_frame_types;
        // The copy length is that of the context's array, so the picture's array must be at least
        // as large.
        memcpy(ctx->ref_frame_type_arr, pcs->ppcs->ref_frame_type_arr, sizeof(ctx->ref_frame_type_arr));
        // The returned count replaces n; should it be 0, the fallback below takes over.
        n = filter_candidates_by_reference(pcs, ctx, n);
    }
    // No candidate (intra off on an intra-only picture, or nothing from
    // motion search): the DC fallback keeps the block costed and codable.
    if (!n) {
        md_fill_dc_candidate(&ctx->candidates[0]);
        n = 1;
    }
    ctx->candidate_count = n;
    *count               = n;
    return 0;
}

// Transforms, quantizes and measures the residual that md_full_cost_light_pd0 has just written,
// then estimates its rate. The residual and ctx->subres_ctrls.row_step must belong together,
// because the row step decides how many residual rows are valid.
extern "C" void evaluate_luma_light_pd0(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                        ModeDecisionCandidateBuffer *slot, uint32_t qindex, uint64_t *luma_rate,
                                        BlockDistortion *luma_dist) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       r = ctx->subres_ctrls.row_step;
    ctx->three_quad_energy = 0;
    // The residual holds only height >> r rows, so the transform size has to follow the row step
    // as well as the block.
    const TxSize   t       = tx_size_by_row_step((TxSize)g->tx_size[0], r);
    const int32_t  shape   = ctx->coeff_shape;
    int32_t       *coeff   = (int32_t *)(void *)ctx->tx_coeffs->plane_y;
    int32_t       *qc      = (int32_t *)(void *)slot->quantized_coeffs->plane_y;
    int32_t       *dq      = (int32_t *)(void *)slot->transform_coeffs->plane_y;
    // The residual was written at origin_y * sb_size + origin_x. This address finds it again only
    // as long as the residual's stride equals the superblock size.
    const int16_t *res     = (const int16_t *)(const void *)slot->residual->plane_y +
        (size_t)g->origin_y * slot->residual->stride_y + g->origin_x;
    ryx_aom_forward_transform(pcs, ctx, res, slot->residual->stride_y, coeff, (uint32_t)Tx_Width[t], t,
                              &ctx->three_quad_energy, 8, DCT_DCT, COMPONENT_LUMA, shape);
    // The offset may be negative, so the sum is made in signed arithmetic and then held within
    // 0..255: index 250 with an offset of 10 gives 255.
    int32_t q = (int32_t)qindex + ctx->full_cost.light_qindex_offset;
    q         = q > 255 ? 255 : q < 0 ? 0 : q;
    uint16_t eob = 0;
    ryx_aom_quantize_b_wrapper(pcs, coeff, qc, dq, (uint32_t)q, t, &eob, 8, DCT_DCT);
    slot->eob[0] = eob;
    // Transform-domain distortion of the measured area, as the full cost measures it.
    const LumaTxb b    = luma_txb(pcs, ctx, md_input_picture(pcs, ctx), inter_mode(slot->cand->block_mi.pred_mode), 0, 0);
    // The helper fills four values; only the first two are handed on, and the light full cost uses
    // just the first.
    uint64_t      d[4];
    luma_txb_distortion(pcs, ctx, slot, md_input_picture(pcs, ctx), &b, DCT_DCT, t, shape, 0, 0, eob, coeff, dq,
                        slot->reconstruction, d);
    luma_dist->dist[0] = d[0];
    luma_dist->dist[1] = d[1];
    const uint32_t tw = (uint32_t)Tx_Width[b.tx_size], th = (uint32_t)Tx_Height[b.tx_size];
    // Width and height of the area that can hold coefficients. With the full shape each side stops
    // at 32, as AV1 codes no more than that of a 64-point transform; a reduced shape halves or
    // quarters the sides. A 32x32 block with row step 1 gives 32x16.
    const uint32_t w  = shape == COEFF_SHAPE_ALL ? (tw < 32 ? tw : 32) : ((tw >> shape) > 4 ? tw >> shape : 4);
    const uint32_t h  = shape == COEFF_SHAPE_ALL ? ((th >> r) < 32 ? (th >> r) : 32) : (th >> r) >> shape;
    const uint8_t level    = ctx->full_cost.rate_approx_level;
    // Level 0 never looks at the coefficients: the rate grows with the end-of-block position and
    // the temporal layer, capped at 4. With eob 10 in layer 2 it is (10 + 50 + 32) * 100 = 9200.
    if (level == 0) {
        const uint32_t m = pcs->ppcs->temporal_layer_index < 4 ? pcs->ppcs->temporal_layer_index : 4;
        *luma_rate       = ((uint64_t)eob + 50 + 16 * m) * 100;
    } else if (level == 1 || eob >= (w * h) >> 5) {
        // Level 1 always takes this estimate from the coefficients. Higher levels do so only once
        // eob reaches 1/32 of the area, which is 16 for a 32x16 area; below that the rate is (eob
        // + 12) * 500, so eob 10 costs 11000.
        txb_rate_light(ctx, slot, 0, slot->quantized_coeffs, eob, luma_rate, t);
    } else {
        *luma_rate = ((uint64_t)eob + 12) * 500;
    }
    // The block core copies this flag to the block before it reconstructs the winner.
    slot->y_has_coeff = eob != 0;
}

// Costs one predicted slot on luma: it settles the row step, forms the residual, evaluates it and
// turns distortion and rate into the slot's full cost. The slot must already hold its prediction,
// since none is made here.
extern "C" void md_full_cost_light_pd0(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                       ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *input,
                                       uint32_t input_offset, uint32_t block_offset) {
    const BlockGeometry *g      = ctx->current_geometry;
    const uint32_t       lambda = ctx->full_lambda[0];
    ResidualSubsamplingControls &sub = ctx->subres_ctrls;
    // The decision may use the slot's prediction and the input, so it comes before the residual.
    // Unless it stands at 1, the row step falls back to 0 and each row is measured.
    decide_residual_subsampling_when_due(pcs, ctx, slot, input, input_offset, block_offset);
    if (sub.decision != 1)
        sub.row_step = 0;
    const uint32_t r = sub.row_step;
    // The slot remembers the step its coefficients were made with, because the context's value is
    // restored once the block is done.
    slot->coeff_row_step = (uint8_t)r;
    // Shifting the input and prediction strides skips rows, while the residual keeps its normal
    // stride and comes out packed. For a 64x64 block with r = 1, source rows 0, 2, ... 62 fill 32
    // consecutive residual rows.
    ryx_residual_kernel(input->plane_y, input_offset, (uint32_t)input->stride_y << r, slot->prediction->plane_y,
                        block_offset, (uint32_t)slot->prediction->stride_y << r,
                        (int16_t *)(void *)slot->residual->plane_y, block_offset,
                        (uint32_t)slot->residual->stride_y, 0, g->width, g->height >> r);
    // The first pass's rate approximation, as the regular first pass sets it
    // per stage, not whatever the thread's last pass left.
    ctx->full_cost.rate_approx_level = ctx->coeff_rate_approx_level;
    uint64_t        rate = 0;
    BlockDistortion d{};
    evaluate_luma_light_pd0(pcs, ctx, slot, ctx->current_block->qindex, &rate, &d);
    // The block core stores this count in the block's coefficient info after the full cost.
    slot->luma_nz_count = slot->eob[0];
    md_full_cost_light(ctx, slot, d.dist[0], lambda, rate);
}

// Gives one candidate a luma-only distortion as its fast cost, with no rate. At level 5 an inter
// candidate is compared straight against the reference picture and slot->prediction is not
// written; in the other cases the prediction is made here and stays in the slot for the full cost.
extern "C" void light_pd0_fast_cost_candidate(ModeDecisionCandidateBuffer *slot, PictureControlSet *pcs,
                                              ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                              uint32_t input_offset, uint32_t block_offset) {
    const BlockGeometry   *g   = ctx->current_geometry;
    const bool             rtc = scs_of(pcs)->static_config.rtc != 0;
    const MeFnEntry       &fn  = me_fn_table[g->block_size];
    const ModeDecisionCandidate *c = slot->cand;
    uint32_t               sse = 0, cost = 0;
    if (ctx->light_pd0_level == 5 && inter_mode(c->block_mi.pred_mode)) {
        // No prediction: the reference block at the whole-pel vector.
        const UdPictureBufferDesc *ref = ryx_aom_get_reference_picture(pcs, (uint8_t)c->block_mi.ref_frame[0]);
        if (ref) {
            // Inside the padded reference, whatever the vector.
            const int32_t  rows = (int32_t)(ref->luma_size / ref->stride_y);
            // The shift by 3 drops the eighth-sample part and origin_x steps over the left
            // padding: block x 64, vector 24 and origin 80 give 64 + 3 + 80 = 147. The upper bound
            // leaves room for the whole block width, so the plane must be at least as wide as the
            // block.
            const int32_t  x    = std::clamp((int32_t)ctx->blk_origin_x + (c->block_mi.mv[0].x >> 3) + ref->origin_x, 0,
                                             (int32_t)ref->stride_y - (int32_t)g->width);
            const int32_t  y    = std::clamp((int32_t)ctx->blk_origin_y + (c->block_mi.mv[0].y >> 3) + ref->origin_y, 0,
                                             rows - (int32_t)g->height);
            const uint8_t *rp = ref->plane_y + (ptrdiff_t)y * ref->stride_y + x;
            // With rtc the cost is the variance of the full block, which ignores a constant
            // brightness difference. Otherwise it is the squared error over every second row,
            // doubled to bring it back to the scale of the whole block.
            if (rtc)
                cost = fn.variance(rp, ref->stride_y, in->plane_y + input_offset, in->stride_y, &sse);
            else
                cost = 2 * (uint32_t)ryx_spatial_full_distortion_kernel(
                               in->plane_y, input_offset, 2u * in->stride_y, rp, 0, 2u * ref->stride_y, g->width,
                               g->height / 2u);
        }
    } else {
        // Chroma plays no part in the choice between candidates, so only luma is predicted.
        ctx->predict_chroma = 0;
        predict_candidate(pcs, ctx, slot);
        const UdPictureBufferDesc *pred = slot->prediction;
        const uint32_t d = fn.variance(pred->plane_y + block_offset, pred->stride_y, in->plane_y + input_offset,
                                       in->stride_y, &sse);
        // The two configurations scale the variance differently: 1200 becomes 400 with rtc and 300
        // without.
        cost = rtc ? d / 3 : d >> 2;
    }
    *slot->fast_cost = cost;
}

// Finds the cheapest candidate with just two slots, one holding the best so far and the other
// taking the next trial. The caller must set the best cost to its maximum and the best slot to 0
// beforehand.
extern "C" void light_pd0_fast_cost_stage(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t count,
                                          const UdPictureBufferDesc *in, uint32_t input_offset,
                                          uint32_t block_offset) {
    uint32_t i = 0;
    for (uint32_t k = 0; k < count; ++k) {
        ModeDecisionCandidateBuffer *slot = slot_at(ctx, i);
        slot->cand                        = &ctx->candidates[k];
        slot->cand->block_mi.tx_depth     = 0;
        light_pd0_fast_cost_candidate(slot, pcs, ctx, in, input_offset, block_offset);
        // The best stays where it is; the next candidate goes into the other slot.
        if (*slot->fast_cost < ctx->md_stage_0_best_cost) {
            ctx->md_stage_0_best_cost = *slot->fast_cost;
            ctx->md_stage_0_best_slot = i;
            // For costs 500, 300, 400: the first stays in slot 0, the second goes to slot 1 and
            // wins, and the third overwrites slot 0. The winner's prediction survives without a
            // copy, and a tie keeps the earlier candidate.
            i                         = 1 - i;
        }
    }
}

// Starts the winner's row step afresh from the level's setting. The step is changed in the shared
// controls, and the block core puts the old value back.
extern "C" void light_pd0_full_cost(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *in,
                                    uint32_t input_offset, uint32_t block_offset) {
    const BlockGeometry         *g   = ctx->current_geometry;
    ResidualSubsamplingControls &sub = ctx->subres_ctrls;
    sub.row_step                     = sub.level_step;
    // A block below 16 has too few rows for a larger step: an 8x8 block keeps 4 rows at step 1 but
    // only 2 at step 2.
    if (g->square_size < 16 && sub.row_step > 1)
        sub.row_step = 1;
    // A 4x4 block has no rows to spare, so a nonzero step is acceptable only where 4x4 blocks are
    // disallowed.
    assert_message(ctx->ctrls.disallow_4x4 || sub.row_step == 0,
                   "residual subsampling cannot be used with 4x4 blocks");
    md_full_cost_light_pd0(pcs, ctx, slot_at(ctx, ctx->md_stage_0_best_slot), in, input_offset, block_offset);
}

// Takes one block from candidates to cost: generate, choose by fast cost, full-cost the winner,
// and reconstruct it when later blocks need its edges. The caller must have set the current
// geometry, block and origins.
extern "C" void mode_decision_block_core_light_pd0(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                   const UdPictureBufferDesc *in) {
    const BlockGeometry *g   = ctx->current_geometry;
    MdBlock             *blk = ctx->current_block;
    // The input offset is a position in the padded picture, while block_offset is relative to the
    // superblock, because the slots' planes cover one superblock. Mixing them up would read the
    // wrong samples.
    const uint32_t input_offset = (ctx->blk_origin_y + in->origin_y) * in->stride_y + ctx->blk_origin_x + in->origin_x;
    const uint32_t block_offset = (uint32_t)g->origin_y * ctx->sb_size + g->origin_x;
    const bool     rtc          = scs_of(pcs)->static_config.rtc != 0;
    if (!ctx->skip_recon) {
        ryx_av1_setup_macroblockd(pcs, ctx);
        ctx->predict_chroma = 0;
    }
    // The block's own row step; the superblock's controls stay as they are.
    const uint8_t row_step = ctx->subres_ctrls.row_step;
    uint32_t      count    = 0;
    generate_md_candidates_light_pd0(ctx, &count, pcs);
    // A fast cost in this pass comes from a 32-bit value, so the first candidate always beats this
    // start value and a valid best slot results.
    ctx->md_stage_0_best_cost = ~0ull;
    ctx->md_stage             = 0;
    ctx->md_stage_0_best_slot = 0;
    // A lone candidate needs no comparison and is only predicted, ready for the full cost. Level 5
    // runs the stage even then, because there the fast cost is the block's final cost.
    if (count != 1 || ctx->light_pd0_level == 5) {
        light_pd0_fast_cost_stage(pcs, ctx, count, in, input_offset, block_offset);
    } else {
        ModeDecisionCandidateBuffer *slot = slot_at(ctx, 0);
        slot->cand                        = &ctx->candidates[0];
        slot->cand->block_mi.tx_depth     = 0;
        predict_candidate(pcs, ctx, slot);
    }
    // Must be read after the stage above, which may have moved the best slot to 1.
    ModeDecisionCandidateBuffer *win = slot_at(ctx, ctx->md_stage_0_best_slot);
    if (ctx->light_pd0_level == 5) {
        // Level 5 adds a partition rate to the distortion, or nothing with rtc or without rate
        // tables. Distortion 1000, rate 512 and lambda 100 give 128000 + ((51200 + 256) >> 9) =
        // 128100.
        const uint64_t r = rtc || !ctx->rate_tables ? 0 : (uint64_t)ctx->rate_tables->partition_rate[0][0];
        blk->own_cost = blk->cost = ctx->md_stage_0_best_cost * 128 + ((r * ctx->full_lambda[0] + 256) >> 9);
    } else {
        ctx->md_stage = 3;
        light_pd0_full_cost(pcs, ctx, in, input_offset, block_offset);
        blk->own_cost = blk->cost = *win->full_cost;
        const ModeDecisionCandidate *c = win->cand;
        // The mode, references and vectors are kept here only for an undivided 64x64 square. A
        // negative level is ruled out first, since it would index before the array.
        if (ctx->light_pd1_level >= 0 && ctx->ctrls.lpd1.bytes[ctx->light_pd1_level] && g->square_size == 64 &&
            g->shape == GEOM_SHAPE_NONE) {
            blk->mode_info.pred_mode = c->block_mi.pred_mode;
            if (inter_mode(c->block_mi.pred_mode)) {
                blk->mode_info.ref_frame[0] = c->block_mi.ref_frame[0];
                blk->mode_info.ref_frame[1] = c->block_mi.ref_frame[1];
                blk->mode_info.mv[0]        = c->block_mi.mv[0];
                if (c->block_mi.ref_frame[1] > 0)
                    blk->mode_info.mv[1] = c->block_mi.mv[1];
            }
        }
        // Only the count bits are replaced; the other bits of coeff_info keep their values.
        blk->coeff_info = (blk->coeff_info & ~MD_COEFF_INFO_COUNT_MASK) | (win->luma_nz_count & MD_COEFF_INFO_COUNT_MASK);
    }
    if (!ctx->skip_recon) {
        // The pass searches no transform type: its ME candidates carry the
        // types the slot's last candidate left (not every type exists at 32x32).
        win->cand->tx_type[0]    = DCT_DCT;
        win->cand->tx_type_uv    = DCT_DCT;
        blk->y_has_coeff         = win->y_has_coeff;
        blk->mode_info.pred_mode = win->cand->block_mi.pred_mode;
        // The pass keeps luma only: the slot's chroma flags, end-of-block
        // positions and coefficients are whatever candidate the slot held
        // last, possibly never written for this superblock.
        const uint8_t uv_level     = ctx->ctrls.uv_search.level;
        ctx->ctrls.uv_search.level = kLumaOnlyChromaLevel;
        reconstruct_final_candidate(pcs, ctx, win, g);
        // The level is shared by the whole context, so it goes back right after the call;
        // otherwise later blocks would run with chroma switched off.
        ctx->ctrls.uv_search.level = uv_level;
        const UdPictureBufferDesc *rec = win->reconstruction;
        const uint8_t             *p   = rec->plane_y + block_offset;
        // Keeps the last row and last column of the reconstruction with the block. The slot is
        // reused by the next block, so this copy is what the neighbour update reads once the depth
        // decision has settled.
        if (blk->bottom_edge[0] && blk->right_edge[0]) {
            memcpy(blk->bottom_edge[0], p + (size_t)(g->height - 1) * rec->stride_y, g->width);
            for (uint32_t r = 0; r < g->height; ++r) blk->right_edge[0][r] = p[(size_t)r * rec->stride_y + g->width - 1];
        }
    }
    // Undoes the row step that the full cost chose for this block alone.
    ctx->subres_ctrls.row_step       = row_step;
    // The superblock walk copies a cost to the square only when it is marked valid here.
    ctx->block_coded[g->block_index] = ctx->block_cost_valid[g->block_index] = 1;
}

// Publishes the stored edges of the current block for the prediction of later blocks. It takes
// position and size from the context, so current_geometry, current_block and the origins must all
// describe the same block. Missing edges or a missing array make it do nothing.
extern "C" void md_update_luma_recon_neighbors(ModeDecisionContext *ctx) {
    const BlockGeometry *g  = ctx->current_geometry;
    const MdBlock       *b  = ctx->current_block;
    NeighborArray       *na = ctx->neighbors.recon[0];
    if (na && b->bottom_edge[0] && b->right_edge[0])
        neighbor_array_write_edges8(na, b->bottom_edge[0], b->right_edge[0], ctx->blk_origin_x, ctx->blk_origin_y,
                                    g->width, g->height);
}

// Settles the depth after one square and, if the result is not split, publishes the edges of the
// chosen block. Nothing is written while the resulting square is still marked as split.
extern "C" void md_depth_decision_done_light_pd0(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t square) {
    const uint32_t r = ryx_aom_inter_depth_decision(pcs, ctx, square);
    if (ctx->skip_recon || ctx->blocks[r].split_flag)
        return;
    // The edges lie with the first block of the winning shape, not necessarily with the square
    // itself. The context still points at the block costed last, so it is turned to the winner
    // before the update.
    const uint32_t       f = ctx->blocks[r].best_first_block;
    const BlockGeometry *g = get_block_geometry(geometry_table(pcs), f);
    ctx->current_geometry  = g;
    ctx->current_block     = &ctx->blocks[f];
    ctx->blk_origin_x      = (uint16_t)(ctx->sb_origin_x + g->origin_x);
    ctx->blk_origin_y      = (uint16_t)(ctx->sb_origin_y + g->origin_y);
    // Rounds down to a multiple of 8, so a block at x = 12 gets 8.
    ctx->round_origin_x    = ctx->blk_origin_x & ~7u;
    ctx->round_origin_y    = ctx->blk_origin_y & ~7u;
    if (ctx->block_cost_valid[r])
        md_update_luma_recon_neighbors(ctx);
}

// Copies one neighbour set over another for this superblock, so that a pass can write to the
// working set and have it put back later. If either set has no luma array for the tile, nothing is
// copied.
extern "C" void save_restore_md_neighbors_sb(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t src_set,
                                             uint32_t dst_set) {
    const uint32_t t = ctx->tile_index;
    NeighborArray ***s = pcs->md_recon_na[src_set], ***d = pcs->md_recon_na[dst_set];
    NeighborArray   *a = s && s[t] ? s[t][MD_NA_RECON_Y] : nullptr;
    NeighborArray   *b = d && d[t] ? d[t][MD_NA_RECON_Y] : nullptr;
    if (a && b)
        neighbor_array_copy(a, b, ctx->sb_origin_x, ctx->sb_origin_y, 64, 64, NEIGHBOR_ARRAY_FULL_MASK);
}

namespace {

/* Offset of a shape's first block from its square (squares below 128). */
constexpr uint8_t kShapeOffset[GEOM_SHAPE_COUNT] = {0, 1, 3, 5, 9, 13, 16, 19, 22};

} // namespace

// Walks the test blocks in list order, costs each, records the result on its square and lets the
// depth decision run after every entry. The order matters, since each decision works on the costs
// gathered so far.
extern "C" void ryx_aom_mode_decision_sb_light_pd0(const SequenceControlSet *scs, PictureControlSet *pcs,
                                                   ModeDecisionContext *ctx, const MdTestBlock *test_blocks) {
    const BlockGeometryTable *table = geometry_table(pcs);
    // The depth decision weighs parent and children with this pass's
    // weights, not with those the thread's last regular pass left.
    ctx->depth_bias_split  = ctx->ctrls.cost_weights[0];
    ctx->depth_bias_parent = ctx->ctrls.cost_weights[1];
    if (!ctx->skip_recon) {
        // Later blocks predict from this working set; without an array for the tile the pointer is
        // null and the neighbour update is skipped.
        NeighborArray ***s   = pcs->md_recon_na[MD_NA_SET_WORKING];
        ctx->neighbors.recon[0] = s && s[ctx->tile_index] ? s[ctx->tile_index][MD_NA_RECON_Y] : nullptr;
    }
    const SbGeometry *sbg        = md_sb_geometry(pcs, ctx->sb_index);
    // Both values live across iterations: a skip decided at one block can carry over to the
    // entries that follow it.
    uint8_t           skip       = 0;
    uint32_t          skip_until = 0;
    for (uint32_t e = 0; e < ctx->test_block_count; ++e) {
        const MdTestBlock *tb = &test_blocks[e];
        const uint8_t      s  = ctx->test_block_split[e];
        // Only the first listed shape is tested. A square at index 100 whose first shape is 2
        // leads to block 103; an empty shape list means the square itself.
        const uint32_t     p  = tb->block_index + kShapeOffset[tb->shape_count ? tb->shapes[0] : 0];
        const BlockGeometry *g = get_block_geometry(table, p);
        ctx->current_geometry  = g;
        ctx->current_block     = &ctx->blocks[p];
        ctx->blocks[p].above_partition_ctx = ctx->blocks[p].left_partition_ctx = 255;
        md_init_block(pcs, ctx, s, p);
        md_children_cost_skip_light(scs, pcs, ctx, &skip_until, &skip);
        // Without superblock geometry every block counts as inside the picture. A block that is
        // passed over still gets its square's record and depth decision below.
        if (!skip && (!sbg || sbg->block_inside[p]))
            mode_decision_block_core_light_pd0(pcs, ctx, pcs->ppcs->enhanced_picture);
        const uint32_t q  = g->square_index;
        MdBlock       &sq = ctx->blocks[q];
        sq.partition        = partition_of_shape(g->shape);
        sq.best_first_block = (uint16_t)p;
        // The depth decision looks at the square, so a shape's first block passes its cost up, but
        // only when it was really computed. The square's other fields are filled by hand because
        // md_init_block ran for p and not for q.
        if (p != q) {
            if (ctx->block_cost_valid[p]) {
                sq.own_cost = sq.cost    = ctx->blocks[p].cost;
                ctx->block_cost_valid[q] = 1;
            }
            sq.qindex              = ctx->qindex;
            sq.mds_index           = (uint16_t)q;
            sq.split_flag          = s;
            sq.above_partition_ctx = sq.left_partition_ctx = 255;
        }
        md_depth_decision_done_light_pd0(pcs, ctx, q);
    }
}
