#include "common/definitions.h"
#include "pipeline/rc_process.h"

#include <math.h>

#include <algorithm>

#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "prediction/inter_prediction.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_cbr.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_modes.h"
#include "rate_control/picture_qindex.h"
#include "rate_control/rc_multipass.h"
#include "picture/reference_object.h"
#include "rate_control/segmentation.h"
#include "picture/sequence_control_set.h"
#include "base/threads.h"
#include "pipeline/process_messages.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "pipeline/picture_decision_process.h"
#include "rate_control/sb_qindex.h"
#include "scaling/scale_selection.h"
#include "rate_control/tpl_model.h"
#include "picture/superblock.h"

using ryx::mean_me_distortion;
using ryx::rate_model_picture_qindex;

namespace {

enum { SLICE_INTRA = 1 };

constexpr uint8_t kDeltaQResolution = 1;

// The per-picture scaling decision of single-pass encodes. A picture whose
// denominators changed goes back to motion estimation, one task per segment
// (true); otherwise the motion-search references kept for a re-run go.
bool scale_or_release(RateControlContext *ctx, PictureParentControlSet *p) {
    SequenceControlSet *s  = p->scs;
    const uint8_t       sr = p->superres_denom, rs = p->resize_denom;
    if (p->enhanced_picture)
        ryx_aom_init_resize_superres(s, p);
    if ((p->superres_denom != sr || p->resize_denom != rs) && ctx->motion_estimation_output_fifo) {
        mutex_lock(p->me_processed_mutex);
        p->me_processed_b64_count = 0;
        p->me_segments_done       = 0;
        mutex_unlock(p->me_processed_mutex);
        for (uint32_t i = 0; i < p->me_segments_total; ++i) {
            ObjectWrapper *w = nullptr;
            if (acquire_empty_object(ctx->motion_estimation_output_fifo, &w) != UD_ErrorNone || !w)
                break; // shut down
            PictureDecisionResults *m = static_cast<PictureDecisionResults *>(w->payload);
            m->pcs_wrapper            = p->ppcs_wrapper;
            m->segment_index          = i;
            m->task_type              = 3;
            publish_full_object(w);
        }
        return true;
    }
    if (!p->tpl_la_data) {
        if (!p->reference_released)
            release_picture_references(s, p);
    } else if (p->temporal_layer_index == 0) {
        const uint32_t n = std::min<uint32_t>(p->tpl_group_size, TPL_GROUP_MAX_SIZE);
        for (uint32_t i = 0; i < n; ++i) {
            PictureParentControlSet *g = p->tpl_group[i];
            const uint64_t mg = uses_low_delay_fallback(g) ? p->la_group_index + 1 : p->la_group_index;
            if (g && g->la_group_index == mg && !g->reference_released)
                release_picture_references(s, g);
        }
    }
    return false;
}

void new_picture(RateControlContext *ctx, ObjectWrapper *task_w, const RateControlTasks *task) {
    ObjectWrapper           *pcs_w = task->pcs_wrapper;
    PictureControlSet       *pcs   = static_cast<PictureControlSet *>(pcs_w->payload);
    PictureParentControlSet *p     = pcs->ppcs;
    SequenceControlSet      *s     = p->scs;
    const UdRyxAv1EncConfiguration &c = s->static_config;
    const bool               rerun = task->task_type == RC_INPUT_RERUN;
    const bool               model = c.rate_control_mode == RC_MODE_VBR || c.rate_control_mode == RC_MODE_CBR;
    if (p->tpl_la_data && p->me_data && p->me_data->tpl_stats)
        tpl_generate_r0_beta(p);
    if (c.enable_adaptive_quantization && s->sb_size == 64 && c.rate_control_mode == RC_MODE_CBR)
        cyclic_refresh_setup(p);
    mutex_lock(s->encode_context->rc_mutex);
    s->encode_context->capped_crf_window_length = capped_crf_window(s);
    mutex_unlock(s->encode_context->rc_mutex);
    mean_me_distortion(p);
    if (!rerun)
        p->blk_lambda_tuning = 0; // set again by the TPL lambda scaling
    p->loop_count = p->overshoot_seen = p->undershoot_seen = 0;
    if (p->is_overlay) {
        pcs->picture_qp = p->picture_qp;
    } else if (model) {
        rate_model_picture_qindex(pcs, !rerun);
    } else {
        crf_picture_qindex(pcs);
    }
    p->picture_qp = pcs->picture_qp;
    if (p->overlay_ppcs) {
        PictureParentControlSet *o = p->overlay_ppcs;
        o->picture_qp = p->picture_qp;
        o->base_qindex = p->base_qindex;
        o->delta_q_y_dc = p->delta_q_y_dc;
        o->delta_q_u_dc = p->delta_q_u_dc;
        o->delta_q_u_ac = p->delta_q_u_ac;
        o->delta_q_v_dc = p->delta_q_v_dc;
        o->delta_q_v_ac = p->delta_q_v_ac;
    }
    if (!rerun && c.pass == 0 && c.superres_mode > SUPERRES_MODE_RANDOM && scale_or_release(ctx, p)) {
        release_object_reference(task_w); // back to motion estimation: returns as a re-run
        return;
    }
    p->frm_hdr.delta_params.delta_q_present = 0;
    // Superblock qindexes are coded exactly: the offsets (variance boost and
    // TPL clamp to 1..255 only) put them anywhere around the base, so the
    // delta-q grid is every qindex, and the offsets' bounds follow from it.
    p->frm_hdr.delta_params.delta_q_res = kDeltaQResolution;
    for (uint32_t i = 0; i < pcs->sb_total_count && pcs->sb_ptr_array; ++i)
        pcs->sb_ptr_array[i]->qindex = p->base_qindex;
    // The motion-statistics qindex depends on the base qindex only; it is set
    // first because the TPL lambda scaling reads it.
    const bool motion_stat =
        s->lambda_modulation && pcs->b64_me_qindex && (p->slice_type == SLICE_INTRA || p->me_8x8_sad_variance);
    if (motion_stat)
        set_motion_stat_qindex(pcs);
    // "aq-mode" 2 gives superblocks their TPL offsets wherever TPL ran for the
    // picture: a picture TPL did not reach holds the pooled record's old ratio.
    p->tpl_sb_qindex_offsets =
        c.enable_adaptive_quantization == 2 && p->tpl_la_data && p->tpl_stats_valid && p->tpl_r0 != 0;
    if (pcs->sb_ptr_array) {
        if (c.enable_variance_boost && c.rate_control_mode != RC_MODE_CBR && p->variance)
            apply_variance_sb_qindex_offsets(pcs);
        if (p->tpl_sb_qindex_offsets)
            apply_tpl_sb_qindex_offsets(pcs);
        if (p->cyclic_refresh.apply_cyclic_refresh && p->me_8x8_sad_norm)
            cyclic_refresh_apply(pcs);
    }
    if (c.tune == 2)
        p->frm_hdr.delta_params.delta_q_present = 1;
    commit_sb_qindex_offsets(pcs);
    if (!rerun && model)
        advance_key_frame_counters(p);
    ObjectWrapper *out = nullptr;
    if (acquire_empty_object(ctx->rate_control_output_fifo, &out) == UD_ErrorNone && out) {
        RateControlResults *r = static_cast<RateControlResults *>(out->payload);
        r->pcs_wrapper        = pcs_w;
        r->superres_recode    = rerun;
        publish_full_object(out);
    }
    release_object_reference(task_w);
}

void free_private_data(UdBufferHeader *header) {
    PrivateDataNode *node = static_cast<PrivateDataNode *>(header->private_data);
    while (node) {
        PrivateDataNode *next = node->next;
        if (node->type != APP_PRIVATE_DATA && node->type != ROI_MAP_EVENT)
            ryx_free(node->data);
        ryx_free(node);
        node = next;
    }
    header->private_data = nullptr;
}

void feedback(ObjectWrapper *task_w, const RateControlTasks *task) {
    ObjectWrapper           *ppcs_w = task->pcs_wrapper;
    PictureParentControlSet *p      = static_cast<PictureParentControlSet *>(ppcs_w->payload);
    SequenceControlSet      *s      = p->scs;
    EncodeContext           *ec     = s->encode_context;
    const UdRyxAv1EncConfiguration &c = s->static_config;
    if (!p->is_overlay && p->rate_control_param) {
        mutex_lock(ec->rc_param_queue_mutex);
        RateControlGroup *g = p->rate_control_param;
        if (++g->finished_count == g->picture_count)
            rate_control_group_reset(g);
        mutex_unlock(ec->rc_param_queue_mutex);
    }
    // The models count the picture's coded size.
    p->actual_bits = (int64_t)p->total_num_bits;
    if (c.rate_control_mode == RC_MODE_VBR || c.rate_control_mode == RC_MODE_CBR) {
        // The model's projection weighs in the refresh segments' qindexes.
        RcRefreshShares        shares_buf;
        const RcRefreshShares *shares = cyclic_refresh_shares(p, &shares_buf);
        if (c.gop_constraint_rc)
            post_encode_update_group(p, shares);
        else
            post_encode_update(p, shares);
        if (c.rate_control_mode == RC_MODE_VBR) {
            if (c.gop_constraint_rc)
                vbr_post_encode_update_group(p);
            else
                vbr_post_encode_update(p);
        }
    }
    if (c.max_bit_rate)
        capped_crf_update_window(p);
    if (p->y8b_wrapper)
        release_object_reference(p->y8b_wrapper);
    if (p->input_buffer_wrapper) {
        free_private_data(static_cast<UdBufferHeader *>(p->input_buffer_wrapper->payload));
        release_object_reference(p->input_buffer_wrapper);
    }
    ObjectWrapper *scs_w = p->scs_wrapper;
    release_object_reference(ppcs_w);
    if (scs_w)
        release_object_reference(scs_w);
    release_object_reference(task_w);
}

// A new picture whose quantizer follows the coded sizes waits until the
// feedback of every picture before it in decode order has been applied.
// Packetization tells the picture manager that a picture is coded before it
// posts the picture's feedback, so the next picture can get here first.
bool waits_for_feedback(const RateControlContext *ctx, const RateControlTasks *task) {
    if (task->task_type != RC_INPUT_NEW)
        return false;
    const PictureParentControlSet *p = static_cast<const PictureControlSet *>(task->pcs_wrapper->payload)->ppcs;
    return rate_control_follows_feedback(p->scs) && p->decode_order > ctx->feedback_count;
}

// Codes the waiting pictures whose feedback is now all in, in arrival order.
void run_waiting(RateControlContext *ctx) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < ctx->waiting_count; ++i) {
        ObjectWrapper          *w    = ctx->waiting[i];
        const RateControlTasks *task = static_cast<const RateControlTasks *>(w->payload);
        if (waits_for_feedback(ctx, task))
            ctx->waiting[kept++] = w;
        else
            new_picture(ctx, w, task);
    }
    ctx->waiting_count = kept;
}

} // namespace

extern "C" int rate_control_follows_feedback(const SequenceControlSet *scs) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    return c.rate_control_mode == RC_MODE_VBR || c.rate_control_mode == RC_MODE_CBR || c.max_bit_rate != 0;
}

// Tasks still waiting at a shut-down stay with their pool, which goes with the encoder.
extern "C" void rate_control_context_dtor(void *context) { (void)context; }

extern "C" int32_t rate_control_context_ctor(void **slot, const SystemResource *tasks, const SystemResource *results,
                                             const SystemResource *pd_results, uint32_t me_index) {
    RateControlContext *ctx = (RateControlContext *)ryx_calloc(1, sizeof(RateControlContext));
    *slot                   = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/rc_process", 159);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor               = rate_control_context_dtor;
    ctx->rate_control_input_fifo  = system_resource_get_consumer_fifo(tasks, 0);
    ctx->rate_control_output_fifo = system_resource_get_producer_fifo(results, 0);
    ctx->motion_estimation_output_fifo = pd_results ? system_resource_get_producer_fifo(pd_results, me_index) : nullptr;
    return UD_ErrorNone;
}

extern "C" void *rate_control_kernel(void *context) {
    RateControlContext *ctx = static_cast<RateControlContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->rate_control_input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        const RateControlTasks *task = static_cast<const RateControlTasks *>(in->payload);
        if (task->task_type == RC_PACKETIZATION_FEEDBACK) {
            feedback(in, task);
            ++ctx->feedback_count;
            run_waiting(ctx);
        } else if (ctx->waiting_count < RC_WAITING_MAX && waits_for_feedback(ctx, task)) {
            ctx->waiting[ctx->waiting_count++] = in;
        } else {
            new_picture(ctx, in, task);
        }
    }
}
