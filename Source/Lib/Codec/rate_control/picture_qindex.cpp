/*
 * Chooses a picture's base qindex and qp, by one of two routes. crf_picture_qindex starts from the
 * configured or per-picture qp and applies layer, offset and brightness adjustments, then sets the
 * chroma deltas and the segmentation. rate_model_picture_qindex asks the VBR or CBR model for a
 * qindex, rounds it to the qp grid and keeps it from falling too far below the qps of lower-layer
 * references. Both keep results within the configured qp limits and take rc_mutex around their
 * direct writes to the shared rate-control state.
 */
#include "rate_control/picture_qindex.h"

#include <math.h>

#include <algorithm>

#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/threads.h"
#include "common/definitions.h"
#include "entropy/frame_header.h"
#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"
#include "picture/superblock.h"
#include "prediction/inter_prediction.h"
#include "rate_control/rc_cbr.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_modes.h"
#include "rate_control/rc_multipass.h"
#include "rate_control/sb_qindex.h"
#include "rate_control/segmentation.h"
#include "rate_control/tpl_model.h"
#include "transform/quant_lambda.h"

namespace {

enum { SLICE_INTRA = 1 };

// Percentage of the first list-0 reference's superblocks that carry its
// flag, read as a signed byte and shifted right by 2.
int32_t low_delay_ref_pct(const PictureControlSet *pcs) {
    const ReferenceObject *ref = pcs->ref_frame_objects[LAST_FRAME];
    // 0 tells derive_cqp_qindex to leave the step alone.
    if (!ref || ref->ref_slice_type == SLICE_INTRA || !ref->sb_intra || pcs->b64_total_count == 0)
        return 0;
    const uint32_t n   = pcs->b64_total_count;
    uint32_t       sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += ref->sb_intra[i];
    // With 60 of 100 superblocks flagged the result is 60 >> 2 = 15, which the caller takes as a
    // 15 percent cut.
    return (int32_t)(int8_t)(uint8_t)(sum * 100 / n) >> 2;
}

// The limits are qps and the value is a qindex, so the limits go through the table first; capping
// them at 63 keeps the lookup in range.
int32_t clamp_qindex(int32_t q, uint32_t min_qp, uint32_t max_qp) {
    return ryx_clamp(q, qp_to_qindex[std::min(min_qp, 63u)], qp_to_qindex[std::min(max_qp, 63u)]);
}

// The picture's references as the quantizer choice sees them: list 0 from
// LAST on, list 1 from BWDREF on.
void gather_references(const PictureControlSet *pcs, RcReference *refs, int32_t *count, int32_t *first_l1) {
    const PictureParentControlSet *p = pcs->ppcs;
    // Missing references are skipped, so an entry's place in refs is not its place in the list;
    // first_l1 marks where list 1 begins. The caps of 4 and 3 match the seven entries the caller
    // provides.
    int32_t                        n = 0;
    auto add = [&](int32_t frame) {
        const ReferenceObject *r = pcs->ref_frame_objects[frame];
        if (r)
            refs[n++] = RcReference{r->ref_qp, r->tmp_layer_idx, (uint8_t)(r->ref_slice_type == SLICE_INTRA),
                                    r->ref_picture_number};
    };
    for (int32_t i = 0; i < std::min<int32_t>(p->ref_list0_count, 4); ++i) add(LAST_FRAME + i);
    *first_l1 = n;
    if (p->slice_type != SLICE_INTRA)
        for (int32_t i = 0; i < std::min<int32_t>(p->ref_list1_count, 3); ++i) add(BWDREF_FRAME + i);
    *count = n;
}

} // namespace

extern "C" int32_t derive_cqp_qindex(PictureControlSet *pcs, int32_t r) {
    const PictureParentControlSet  *p  = pcs->ppcs;
    const SequenceControlSet       *s  = p->scs;
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    const int32_t                   bd = (int32_t)c.encoder_bit_depth;
    // An all-intra stream, or a non-intra picture of the flat real-time structure, has no layers
    // to favour and keeps the stream's qindex.
    if (c.intra_period_length == 0 || (s->flat_rtc_structure && p->slice_type != SLICE_INTRA))
        return r;
    static const int32_t reduction[2][6] = {{75, 70, 60, 20, 15, 0}, {76, 60, 30, 15, 8, 4}};
    // The cuts apply to the quantizer step, not to the qindex; the change in step is turned back
    // into a qindex delta at the end.
    const double         q  = qindex_to_qstep(r, bd);
    double               q2 = q;
    if (p->is_reference) {
        // Column 0 is for key frames, layer 0 takes column 1, and layers from 4 up share column 5.
        // A key frame with fewer than 5 hierarchical levels loses 76 percent, so a step of 100
        // becomes 24.
        const int32_t k = p->frame_type == KEY_FRAME ? 0 : std::min(p->temporal_layer_index + 1, 5);
        const int32_t P = reduction[p->hierarchical_levels >= 5 ? 0 : 1][k];
        q2              = std::max(q - P * q / 100, 0.0);
    }
    // Works on the step already cut above: 40 with an R of 15 becomes 34.
    if (c.pred_structure == PRED_LOW_DELAY && p->temporal_layer_index > 0) {
        const int32_t R = low_delay_ref_pct(pcs);
        if (R != 0)
            q2 = std::max(q2 - R * q2 / 100, 0.0);
    }
    return r + qindex_delta_for_qsteps(q, q2, bd);
}

extern "C" void crf_picture_qindex(PictureControlSet *pcs) {
    PictureParentControlSet        *p  = pcs->ppcs;
    SequenceControlSet             *s  = p->scs;
    const UdRyxAv1EncConfiguration &c  = s->static_config;
    const uint32_t                  lo = c.min_qp_allowed, hi = c.max_qp_allowed;
    const bool intra_frame = p->frame_type == KEY_FRAME || p->frame_type == INTRA_ONLY_FRAME;
    const int32_t layer    = std::min<int32_t>(p->temporal_layer_index, 5);
    // The startup offset applies just to pictures of the startup group, and its result is clamped
    // to the qp limits before the table lookup.
    const int32_t start    = c.startup_qp_offset != 0 && p->startup_gop
                                 ? ryx_clamp((int32_t)c.qp + c.startup_qp_offset, (int32_t)lo, (int32_t)hi)
                                 : (int32_t)c.qp;
    const int32_t r        = qp_to_qindex[ryx_clamp(start, 0, 63)];
    RateControlState *rc   = &s->encode_context->rc;
    if (p->seq_param_changed) {
        mutex_lock(s->encode_context->rc_mutex);
        rc->active_worst_quality = r;
        mutex_unlock(s->encode_context->rc_mutex);
    }
    int32_t base = qp_to_qindex[std::min<int32_t>(p->picture_qp, 63)];
    int32_t qp;
    // A qp set on the fly is clamped and used directly, skipping derivation, fixed offsets and
    // brightness bias.
    if (p->qp_on_the_fly) {
        qp   = ryx_clamp(p->picture_qp, (int32_t)lo, (int32_t)hi);
        base = qp_to_qindex[qp];
    } else {
        if (s->rc_qindex_derivation) {
            int32_t q = base;
            if (p->tpl_la_data) {
                // The first picture seeds the worst quality from the configured qp, which
                // crf_tpl_qindex then receives.
                if (p->picture_number == 0) {
                    mutex_lock(s->encode_context->rc_mutex);
                    rc->active_worst_quality = r;
                    mutex_unlock(s->encode_context->rc_mutex);
                    init_rate_control(s);
                }
                mutex_lock(s->encode_context->rc_mutex);
                q = crf_tpl_qindex(p, rc->active_worst_quality);
                mutex_unlock(s->encode_context->rc_mutex);
            } else {
                q = derive_cqp_qindex(pcs, r);
            }
            base = clamp_qindex(q, lo, hi);
        }
        if (c.use_fixed_qindex_offsets) {
            // Mode 1 counts the offset from the stream's qindex and discards what was derived
            // above; other modes add it to the derived value.
            const int32_t a = c.use_fixed_qindex_offsets == 1 ? r : base;
            const int32_t o = intra_frame ? c.key_frame_qindex_offset : c.qindex_offsets[layer];
            base            = clamp_qindex(a + o, lo, hi);
        }
        if (c.luminance_qp_bias && p->temporal_layer_index > 0) {
            // Layer 0 takes no bias: its divisor would be 0.
            const double t     = p->temporal_layer_index;
            const double b     = c.luminance_qp_bias;
            const int32_t q0   = base;
            // Darker pictures get a larger cut, growing with layer and strength. With layer 1,
            // bias 50, average luma 127 and q0 160, the root is sqrt(128 / 512) = 0.5 and delta is
            // -0.5 * 20 = -10, giving 150 before the clamp.
            const double delta = rint(-sqrt((255 - p->avg_luma) / (1024 / (4 * t * b * 0.01))) * (q0 * 0.125));
            base               = clamp_qindex(q0 + (int32_t)delta, lo, hi);
        }
        // Rounds the qindex to the nearest quarter to get the qp: 150 gives 38.
        qp = ryx_clamp((base + 2) >> 2, (int32_t)lo, (int32_t)hi);
    }
    // The chroma qindex is held to the same limits as luma before the difference is taken, so the
    // delta written can be smaller than the configured offset.
    const int32_t k = base + (intra_frame ? c.key_frame_chroma_qindex_offset : c.chroma_qindex_offsets[layer]);
    // Delta-q values are 7-bit signed in the frame header.
    const int8_t  d = (int8_t)ryx_clamp(clamp_qindex(k, lo, hi) - base, -64, 63);
    p->delta_q_u_dc = p->delta_q_u_ac = p->delta_q_v_dc = p->delta_q_v_ac = d;
    p->base_qindex                                                    = (uint8_t)base;
    if (s->rc_qindex_derivation && !p->qp_on_the_fly && c.max_bit_rate) {
        // capped_crf_adjust works on the picture's own fields, so the qp is stored there first and
        // read back afterwards; base_qindex must also be set by then.
        p->picture_qp = (uint8_t)qp;
        capped_crf_adjust(p);
        qp = p->picture_qp;
    }
    pcs->picture_qp = (uint8_t)qp;
    p->picture_qp   = (uint8_t)qp;
    // Comes last because the base qindex and qp have to be final by now.
    setup_segmentation(pcs, s);
}

namespace ryx {

void mean_me_distortion(PictureParentControlSet *p) {
    RateControlState *rc = &p->scs->encode_context->rc;
    // Other pictures leave both averages alone, so the pair compares two successive non-intra
    // pictures of layer 0.
    if (p->temporal_layer_index != 0 || p->slice_type == SLICE_INTRA || !p->me_sb_distortion || !p->b64_total_count)
        return;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < p->b64_total_count; ++i) sum += p->me_sb_distortion[i];
    mutex_lock(p->scs->encode_context->rc_mutex);
    rc->prev_avg_me_distortion = rc->avg_me_distortion;
    rc->avg_me_distortion      = (uint32_t)(sum / p->b64_total_count);
    mutex_unlock(p->scs->encode_context->rc_mutex);
}

// Base qindex and qp of a VBR or CBR picture, on the 64-level grid.
void rate_model_picture_qindex(PictureControlSet *pcs, bool new_picture) {
    PictureParentControlSet        *p   = pcs->ppcs;
    SequenceControlSet             *s   = p->scs;
    EncodeContext                  *ctx = s->encode_context;
    const UdRyxAv1EncConfiguration &c   = s->static_config;
    const bool                      cbr = c.rate_control_mode == RC_MODE_CBR;
    // When false, the group state, budget and target from the earlier call are kept and just the
    // qindex is chosen again.
    if (new_picture) {
        if (p->picture_number == 0 || p->seq_param_changed) {
            // After a change of settings the model starts again from the
            // picture's sequence set: its size (macroblocks, the size the
            // correction factors refer to) and its rate.
            mutex_lock(ctx->rc_mutex);
            if (p->seq_param_changed)
                setup_rate_control_config(s);
            set_rate_buffer_levels(s);
            init_rate_control(s);
            mutex_unlock(ctx->rc_mutex);
        }
        mutex_lock(ctx->rc_mutex);
        if (p->tpl_la_data && p->tpl_r0 != 0 && p->update_type != LF_UPDATE && p->update_type < OVERLAY_UPDATE)
            set_boosts_from_tpl(p);
        // The group's state has to be in place before the setup and the target use it, and the
        // budgets are saved once both are done.
        restore_group_state(p, p->rate_control_param);
        if (cbr)
            cbr_picture_setup(p);
        else
            vbr_picture_setup(p);
        set_picture_target(p);
        save_group_budgets(p, p->rate_control_param);
        mutex_unlock(ctx->rc_mutex);
    }
    RcReference   refs[7];
    int32_t       n = 0, first_l1 = 0;
    gather_references(pcs, refs, &n, &first_l1);
    int32_t q;
    if (cbr) {
        q = cbr_qindex(p, refs, n, first_l1);
    } else {
        mutex_lock(ctx->rc_mutex);
        q = vbr_qindex(p);
        mutex_unlock(ctx->rc_mutex);
    }
    const int32_t bq = clamp_qindex(q, c.min_qp_allowed, c.max_qp_allowed);
    // Rounds to the qp grid: a bq of 137 gives 139 >> 2 = 34. The base qindex is looked up from
    // this level at the end.
    int32_t       l  = ryx_clamp((bq + 2) >> 2, (int32_t)c.min_qp_allowed, (int32_t)c.max_qp_allowed);
    if (p->temporal_layer_index > 0) {
        // Reference floor: no finer than the references of lower layers.
        int32_t m = 0;
        for (int32_t list = 0; list < 2; ++list) {
            // Takes the lowest qp among a list's usable references, then the higher of the two
            // lists. List 0 with 30 and 34 and list 1 with 36 give m = 36. A list without a usable
            // reference stays at -1, and an m of 0 means no floor.
            int32_t u = -1;
            for (int32_t i = list ? first_l1 : 0; i < (list ? n : first_l1); ++i)
                if (!refs[i].is_intra && refs[i].temporal_layer < p->temporal_layer_index)
                    u = u < 0 ? refs[i].qp : std::min(u, refs[i].qp);
            m = std::max(m, u);
        }
        // Under the group constraint the qp may go 2 below the floor: for m = 36, an l of 33
        // becomes 34 here but 36 in the other branch.
        if (c.gop_constraint_rc) {
            if (m > 2 && l < m - 2)
                l = ryx_clamp(m - 2, (int32_t)c.min_qp_allowed, (int32_t)c.max_qp_allowed);
        } else if (m > 0 && l < m) {
            l = ryx_clamp(m, (int32_t)c.min_qp_allowed, (int32_t)c.max_qp_allowed);
        }
    }
    pcs->picture_qp  = (uint8_t)l;
    p->picture_qp    = (uint8_t)l;
    p->base_qindex   = qp_to_qindex[l];
}

} // namespace ryx
