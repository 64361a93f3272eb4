#include "pipeline/resource_coordination_process.h"

#include <string.h>

#include "RyxAv1Enc.h"
#include "prediction/convolve.h"
#include "enc_handle.h"
#include "presets/enc_mode_config.h"
#include "picture/encode_context.h"
#include "entropy/entropy_coding.h"
#include "base/mem_utils.h"
#include "metadata.h"
#include "picture/pcs.h"
#include "pipeline/process_messages.h"
#include "rate_control/firstpass.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_multipass.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "scaling/scale_selection.h"
#include "picture/sequence_control_set.h"

namespace {

const uint32_t kStatsRecordBytes = sizeof(FirstPassStats);

uint32_t align8(uint32_t v) { return (v + 7) & ~7u; }

// A node's payload when it has the expected size and a pointer; null (logged) otherwise.
const void *checked_payload(const PrivateDataNode *node, uint32_t size, const char *message) {
    if (node->size != size || !node->data) {
        assert_message(0, message);
        return nullptr;
    }
    return node->data;
}

} // namespace

extern "C" uint8_t apply_input_change_events(SequenceControlSet *scs, const UdBufferHeader *input) {
    uint8_t changed = 0;
    if (input->pic_type != 3) // only a key picture carries them
        return 0;
    for (const PrivateDataNode *n = static_cast<const PrivateDataNode *>(input->private_data); n; n = n->next) {
        if (n->type == RES_CHANGE_EVENT) {
            const void *p = checked_payload(n, 8, "invalide private data of type RES_CHANGE_EVENT");
            if (!p)
                continue;
            uint16_t v[4];
            memcpy(v, p, sizeof v);
            apply_input_size(scs, v[0], v[1]);
            changed = 1;
        } else if (n->type == RATE_CHANGE_EVENT) {
            const void *p = checked_payload(n, 8, "invalide private data of type RATE_CHANGE_EVENT");
            if (!p)
                continue;
            uint32_t v[2];
            memcpy(v, p, sizeof v);
            if (v[0])
                scs->static_config.qp = v[0];
            if (v[1])
                scs->static_config.target_bit_rate = v[1];
            changed = 1;
        }
    }
    return changed;
}

namespace {

// Per-picture private data: scaling requests and the ROI map.
void apply_picture_private_data(EncodeContext *ec, const SequenceControlSet *scs, PictureParentControlSet *ppcs,
                                const UdBufferHeader *input, uint8_t *event_present) {
    for (const PrivateDataNode *n = static_cast<const PrivateDataNode *>(input->private_data); n; n = n->next) {
        if (n->type == REF_FRAME_SCALING_EVENT) {
            const void *p = checked_payload(n, 12, "private data size mismatch of REF_FRAME_SCALING_EVENT");
            if (!p)
                continue;
            uint32_t v[3];
            memcpy(v, p, sizeof v);
            ec->scaling_event.scaling_mode   = v[0];
            ec->scaling_event.scale_denom    = v[1];
            ec->scaling_event.scale_kf_denom = v[2];
            *event_present                   = 1;
        } else if (n->type == ROI_MAP_EVENT) {
            const void *p = checked_payload(n, 8, "invalide private data of type ROI_MAP_EVENT");
            if (!p)
                continue;
            ec->roi_map = n->data;
        }
    }
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.resize_mode == 4) {
        const FrameResizeEvents &ev = c.frame_resz_events;
        for (uint32_t i = 0; i < ev.event_count; ++i) {
            if (ev.start_frame_nums[i] != ppcs->picture_number)
                continue;
            ec->scaling_event.scaling_mode   = 1;
            ec->scaling_event.scale_denom    = ev.resize_denoms ? ev.resize_denoms[i] : 8;
            ec->scaling_event.scale_kf_denom = ev.resize_kf_denoms ? ev.resize_kf_denoms[i] : 8;
            *event_present                   = 1;
        }
    }
    // The map last received serves every picture after it while maps are on.
    ppcs->roi_map = c.enable_roi_map ? static_cast<const RoiSegmentMap *>(ec->roi_map) : nullptr;
    ppcs->resize_event_kind     = (int32_t)ec->scaling_event.scaling_mode;
    ppcs->resize_event_denom    = (int32_t)ec->scaling_event.scale_denom;
    ppcs->resize_event_kf_denom = (int32_t)ec->scaling_event.scale_kf_denom;
}

// The statistics window and the set-ups of rate control, on the first picture.
void set_up_rate_control(SequenceControlSet *scs) {
    EncodeContext                  *ec = scs->encode_context;
    const UdRyxAv1EncConfiguration &c  = scs->static_config;
    scs->rc_pass_count                 = scs->pass_count;
    if (c.pass != 0 || c.rate_control_mode == 1) {
        scs->stats_buf_ctx = &ec->stats_buf_ctx;
        const uint64_t n   = c.rc_stats_buffer.size / kStatsRecordBytes;
        if (c.pass == 2 && c.rc_stats_buffer.data && n >= 2) {
            // The application keeps its records: the encoder reads, and fills
            // the zero sizes of, its own copy (the context frees it).
            FirstPassStats *copy = static_cast<FirstPassStats *>(ryx_malloc_at(n * kStatsRecordBytes, nullptr, 0));
            if (copy) {
                memcpy(copy, c.rc_stats_buffer.data, n * kStatsRecordBytes);
                ryx_free(ec->stats_in_buffer);
                ec->stats_in_buffer = copy;
                ec->stats_in_count  = (int32_t)n;
                mutex_lock(ec->stats_buf_ctx.mutex);
                stats_buffer_set_input(&ec->stats_buf_ctx, copy, n * kStatsRecordBytes);
                mutex_unlock(ec->stats_buf_ctx.mutex);
                scs->stats_in = copy;
                init_multi_pass(scs);
            } else {
                log_alloc_failure("Source/Lib/Codec/resource_coordination_process", __LINE__);
            }
        } else if (scs->one_pass_vbr) {
            init_single_pass(scs);
        } else if (c.pass == 1) {
            setup_rate_control_config(scs);
        }
    } else {
        // CBR and CRF: the plain set-up (model mode, qindex range, buffer sizes).
        setup_rate_control_config(scs);
    }
}

// Makes a new active sequence control set from the master.
UdErrorType switch_active_scs(ResourceCoordinationContext *ctx, SequenceControlSet *master) {
    ObjectWrapper *w = nullptr;
    acquire_empty_object(ctx->scs_pool_fifos[0], &w);
    if (!w)
        return UD_NoErrorFifoShutdown;
    const int32_t rc = copy_sequence_control_set(static_cast<SequenceControlSet *>(w->payload), master);
    if (rc != UD_ErrorNone) {
        // An incomplete copy never becomes the active set: the pictures
        // would go on with missing geometry.
        release_object_reference(w);
        return (UdErrorType)rc;
    }
    disable_object_release(w);
    ObjectWrapper *previous = ctx->active_scs_wrappers[0];
    ctx->active_scs_wrappers[0] = w;
    if (previous) {
        enable_object_release(previous);
        if (previous->live_count == 0)
            release_object_reference(previous);
    }
    return UD_ErrorNone;
}

void reset_picture(const SequenceControlSet *scs, PictureParentControlSet *ppcs, SequenceControlSet *active) {
    const UdRyxAv1EncConfiguration &c  = scs->static_config;
    FrameHeader                    &fh = ppcs->frm_hdr;
    fh.show_frame                      = 1;
    fh.showable_frame                  = 1;
    fh.primary_ref_frame               = 7;
    QuantizationParams &q              = fh.quantization_params;
    q.base_q_idx                       = 31;
    q.delta_q_y_dc                     = (int8_t)c.luma_y_dc_qindex_offset;
    q.delta_q_u_dc                     = (int8_t)c.chroma_u_dc_qindex_offset;
    q.delta_q_u_ac                     = (int8_t)c.chroma_u_ac_qindex_offset;
    q.delta_q_v_dc                     = (int8_t)c.chroma_v_dc_qindex_offset;
    q.delta_q_v_ac                     = (int8_t)c.chroma_v_ac_qindex_offset;
    q.using_qmatrix                    = c.enable_qm;
    ppcs->using_qmatrix                = c.enable_qm;
    q.qm_y = q.qm_u = q.qm_v = 5;
    fh.order_hint = (uint32_t)((c.rate_control_mode == 2 && c.intra_period_length != -1)
                                   ? ppcs->picture_number % (uint64_t)(c.intra_period_length + 1)
                                   : ppcs->picture_number);
    ppcs->me_data                       = nullptr;
    clear_me_statistics(ppcs);
    ppcs->ref_list0_count = ppcs->ref_list1_count = 0;
    memset(ppcs->ref_pa_pic_ptr_array, 0, sizeof ppcs->ref_pa_pic_ptr_array);
    memset(ppcs->ref_y8b_ptr_array, 0, sizeof ppcs->ref_y8b_ptr_array);
    memset(ppcs->ref_pic_number_array, 0, sizeof ppcs->ref_pic_number_array);
    // A parent reused from the pool holds new references: they are released once more.
    ppcs->reference_released = 0;
    ppcs->pd_marker = 255;
    value_condition_init(&ppcs->me_done_condition);
    // The seed lives in the active set: a new active set restarts from the master's.
    ppcs->film_grain_params.random_seed = active->film_grain_random_seed;
    active->film_grain_random_seed      = next_film_grain_seed(active->film_grain_random_seed);
}

void post_picture(ResourceCoordinationContext *ctx, ObjectWrapper *ppcs_wrapper) {
    ObjectWrapper *w = nullptr;
    acquire_empty_object(ctx->output_fifo, &w);
    if (!w)
        return;
    static_cast<ResourceCoordinationResults *>(w->payload)->pcs_wrapper = ppcs_wrapper;
    publish_full_object(w);
}

// The held pictures (a picture, or an alt-ref and its overlay) take the end
// flag of the input that follows them, are reset and handed on in order.
void post_pending(ResourceCoordinationContext *ctx, SequenceControlSet *scs, bool eos) {
    ObjectWrapper *held[2] = {ctx->pending_wrapper, ctx->pending_overlay_wrapper};
    ctx->pending_wrapper = ctx->pending_overlay_wrapper = nullptr;
    for (ObjectWrapper *w : held) {
        if (!w)
            continue;
        PictureParentControlSet *prev = static_cast<PictureParentControlSet *>(w->payload);
        prev->end_of_sequence_flag    = eos;
        reset_picture(scs, prev, static_cast<SequenceControlSet *>(prev->scs_wrapper->payload));
        if (scs->static_config.enable_overlays) {
            // Picture decision drops these.
            add_object_references(w, 1);
            add_object_references(prev->scs_wrapper, 1);
        }
        post_picture(ctx, w);
    }
}

// Everything a picture that is not handed on took: its own record, its sequence reference,
// its PA reference and the input wrappers.
void release_unposted_picture(PictureParentControlSet *ppcs) {
    if (ppcs->pa_reference_picture_wrapper)
        release_object_reference(ppcs->pa_reference_picture_wrapper);
    if (ppcs->y8b_wrapper)
        release_object_reference(ppcs->y8b_wrapper); // the PA reference's hold on it
    if (ppcs->is_overlay && ppcs->input_buffer_wrapper)
        release_object_reference(ppcs->input_buffer_wrapper); // the overlay's own input copy
    if (ppcs->scs_wrapper)
        release_object_reference(ppcs->scs_wrapper);
    release_object_reference(ppcs->ppcs_wrapper);
}

// The overlay's own copy of its alt-ref's input.
UdErrorType copy_overlay_input(EncodeContext *ec, const SequenceControlSet *scs, PictureParentControlSet *alt,
                               PictureParentControlSet *overlay) {
    ObjectWrapper *w = nullptr;
    acquire_empty_object(ec->overlay_input_pool_fifo, &w);
    if (!w)
        return UD_ErrorInsufficientResources;
    overlay->input_buffer_wrapper = w;
    UdBufferHeader      *dst      = static_cast<UdBufferHeader *>(w->payload);
    UdPictureBufferDesc *dpic     = reinterpret_cast<UdPictureBufferDesc *>(dst->p_buffer);
    const UdBufferHeader *src     = alt->input_header;
    if (src) {
        dst->size           = src->size;
        dst->allocated_size = src->allocated_size;
        dst->n_filled_len   = src->n_filled_len;
        dst->flags          = src->flags;
        dst->pts            = src->pts;
        dst->encode_time_ms = src->encode_time_ms;
        dst->qp             = src->qp;
        dst->pic_type       = src->pic_type;
        if (attach_input_metadata(dst, src->metadata) != UD_ErrorNone)
            dst->metadata = nullptr;
    }
    const UdPictureBufferDesc *spic = alt->enhanced_picture;
    if (spic && dpic) {
        const uint32_t ss = scs->subsampling_x;
        if (scs->encoder_bit_depth > 8) {
            ryx_memcpy(dpic->plane_y, spic->plane_y, spic->luma_size);
            ryx_memcpy(dpic->plane_cb, spic->plane_cb, spic->chroma_size);
            ryx_memcpy(dpic->plane_cr, spic->plane_cr, spic->chroma_size);
            ryx_memcpy(dpic->plane_2bit_y, spic->plane_2bit_y, spic->luma_size / 4);
            ryx_memcpy(dpic->plane_2bit_cb, spic->plane_2bit_cb, spic->chroma_size / 4);
            ryx_memcpy(dpic->plane_2bit_cr, spic->plane_2bit_cr, spic->chroma_size / 4);
        } else {
            const uint32_t w_y = spic->width - scs->max_input_pad_right;
            const uint32_t h_y = spic->height - scs->max_input_pad_bottom;
            for (uint32_t r = 0; r < h_y; ++r)
                ryx_memcpy(dpic->plane_y + (dpic->origin_y + r) * dpic->stride_y + dpic->origin_x,
                           spic->plane_y + (spic->origin_y + r) * spic->stride_y + spic->origin_x, w_y);
            for (uint32_t r = 0; r < (h_y >> scs->subsampling_y); ++r) {
                const uint32_t d = ((dpic->origin_y >> scs->subsampling_y) + r) * dpic->stride_cb + (dpic->origin_x >> ss);
                const uint32_t s = ((spic->origin_y >> scs->subsampling_y) + r) * spic->stride_cb + (spic->origin_x >> ss);
                ryx_memcpy(dpic->plane_cb + d, spic->plane_cb + s, w_y >> ss);
                ryx_memcpy(dpic->plane_cr + d, spic->plane_cr + s, w_y >> ss);
            }
        }
    }
    overlay->input_header     = dst;
    overlay->enhanced_picture = dpic;
    overlay->y8b_wrapper      = nullptr;
    return UD_ErrorNone;
}

// The end of stream after `picture_number` pictures.
void signal_end_at(EncodeContext *ec, uint64_t picture_number) {
    mutex_lock(ec->eos_mutex);
    ec->terminating_sequence_flag_received = 1;
    // Under the recon count's mutex too: the recon output reads it there.
    if (ec->recon_count_mutex)
        mutex_lock(ec->recon_count_mutex);
    ec->terminating_picture_number = picture_number - 1;
    if (ec->recon_fifo && picture_number && ec->recon_output_count == picture_number) {
        // Every reconstruction left before the end was known (low delay):
        // the end of their stream follows on its own.
        ObjectWrapper *w = nullptr;
        if (acquire_empty_object(ec->recon_fifo, &w) == UD_ErrorNone && w) {
            UdBufferHeader *recon = static_cast<UdBufferHeader *>(w->payload);
            recon->flags          = RYX_BUFFERFLAG_EOS;
            recon->n_filled_len   = 0;
            publish_full_object(w);
        }
    }
    if (ec->recon_count_mutex)
        mutex_unlock(ec->recon_count_mutex);
    if (ec->total_input_count == picture_number) {
        ObjectWrapper *w = nullptr;
        acquire_empty_object(ec->output_stream_fifo, &w);
        if (w) {
            UdBufferHeader *packet = static_cast<UdBufferHeader *>(w->payload);
            packet->flags          = RYX_BUFFERFLAG_EOS;
            packet->n_filled_len   = 0;
            publish_full_object(w);
        }
    }
    mutex_unlock(ec->eos_mutex);
}

void report_error(ResourceCoordinationContext *ctx, uint32_t code) {
    AppCallback *cb = ctx->app_callback;
    if (cb && cb->error_handler)
        cb->error_handler(cb->app_handle, code);
}

// One input command; returns after the command is released.
void process_command(ResourceCoordinationContext *ctx, ObjectWrapper *command_wrapper) {
    const InputCommand         *cmd      = static_cast<InputCommand *>(command_wrapper->payload);
    SequenceControlSetInstance *instance = ctx->scs_instances[0];
    SequenceControlSet         *master   = instance->scs;
    EncodeContext              *ec       = instance->encode_context;
    UdBufferHeader             *input    = static_cast<UdBufferHeader *>(cmd->input_wrapper->payload);
    const bool                  eos      = (input->flags & RYX_BUFFERFLAG_EOS) != 0;

    mutex_lock(instance->config_mutex);
    if (apply_input_change_events(master, input))
        ctx->settings_changed = 1;
    const bool first = ec->initial_picture != 0;
    bool       set_up_ok = true;
    if (first || ctx->settings_changed) {
        master->chroma_width  = master->max_input_luma_width >> 1;
        master->chroma_height = master->max_input_luma_height >> 1;
        master->pad_right     = master->max_input_pad_right;
        master->pad_bottom    = master->max_input_pad_bottom;
        set_sequence_tool_flags(master);
        input_resolution_class(&master->input_resolution,
                               (uint32_t)master->max_input_luma_width * master->max_input_luma_height);
        set_up_ok = build_b64_geometry(master) == UD_ErrorNone;
        set_up_ok = build_sb_geometry(master) == UD_ErrorNone && set_up_ok;
        ryx_av1_setup_scale_factors(&master->sf_identity, master->max_input_luma_width,
                                    master->max_input_luma_height, master->max_input_luma_width,
                                    master->max_input_luma_height);
        if (first)
            set_up_rate_control(master);
        if (set_up_ok) {
            const UdErrorType switched = switch_active_scs(ctx, master);
            set_up_ok = switched == UD_ErrorNone || switched == UD_NoErrorFifoShutdown;
        }
        // A failed set-up keeps the last complete active set; the next input tries again.
        if (!set_up_ok)
            ctx->settings_changed = 1;
    }
    mutex_unlock(instance->config_mutex);
    ObjectWrapper *scs_wrapper = ctx->active_scs_wrappers[0];
    if (!scs_wrapper) {
        // No sequence set could be had: shut down while waiting for one, or
        // the first set-up failed (the next input starts the stream again).
        if (!set_up_ok) {
            report_error(ctx, UD_ErrorInsufficientResources);
            release_object_reference(cmd->input_wrapper);
            if (cmd->y8b_wrapper)
                release_object_reference(cmd->y8b_wrapper);
            if (eos && !ctx->end_of_stream_seen) { // a stream of no picture still ends
                ctx->end_of_stream_seen = 1;
                signal_end_at(ec, ctx->picture_numbers[0]);
            }
        }
        release_object_reference(command_wrapper);
        return;
    }
    add_object_references(scs_wrapper, 1);
    SequenceControlSet *scs = static_cast<SequenceControlSet *>(scs_wrapper->payload);

    if (ctx->end_of_stream_seen) {
        release_object_reference(scs_wrapper);
        release_object_reference(cmd->input_wrapper);
        if (cmd->y8b_wrapper)
            release_object_reference(cmd->y8b_wrapper);
        release_object_reference(command_wrapper);
        return;
    }

    const UdRyxAv1EncConfiguration &c      = scs->static_config;
    // The end-of-stream input adds no picture, so it needs no overlay either.
    const uint32_t                  loops  = (c.enable_overlays && !first && !eos) ? 2 : 1;
    const bool                      low_delay = c.pred_structure == 1;
    PictureParentControlSet        *alt_ref   = nullptr;
    // Each picture beyond the first holds its own reference on the set.
    for (uint32_t i = 1; i < loops; ++i) add_object_references(scs_wrapper, 1);

    for (uint32_t i = 0; i < loops; ++i) {
        ObjectWrapper *pw = nullptr;
        acquire_empty_object(ctx->ppcs_pool_fifos[0], &pw);
        if (!pw) { // shut down while waiting for a picture set: the pools go with the encoder
            release_object_reference(command_wrapper);
            return;
        }
        add_object_references(pw, 1);
        PictureParentControlSet *ppcs = static_cast<PictureParentControlSet *>(pw->payload);
        ppcs->scs                     = scs;
        ppcs->scs_wrapper             = scs_wrapper;
        ppcs->ppcs_wrapper            = pw;
        if (ppcs->aligned_width != scs->max_input_luma_width || ppcs->aligned_height != scs->max_input_luma_height)
            ppcs_set_size(ppcs);

        // A failed sequence set-up fails the input's pictures (the set in use may be an older size).
        bool geometry_ok = set_up_ok;
        if (c.superres_mode > 0 || c.resize_mode > 0) {
            free_picture_geometry(ppcs);
            const size_t b64_bytes = sizeof(B64Geometry) * scs->b64_total_count;
            const size_t sb_bytes  = sizeof(SbGeometry) * scs->sb_total_count;
            ppcs->b64_geom         = static_cast<B64Geometry *>(ryx_malloc(b64_bytes));
            if (!ppcs->b64_geom)
                RYX_ALLOC_FAILED();
            ppcs->sb_geom = static_cast<SbGeometry *>(ryx_malloc(sb_bytes));
            if (!ppcs->sb_geom)
                RYX_ALLOC_FAILED();
            geometry_ok = geometry_ok && ppcs->b64_geom && ppcs->sb_geom;
            if (ppcs->b64_geom)
                memcpy(ppcs->b64_geom, scs->b64_geom, b64_bytes);
            if (ppcs->sb_geom)
                memcpy(ppcs->sb_geom, scs->sb_geom, sb_bytes);
            ppcs->owns_geometry = 1;
        } else {
            if (ppcs->owns_geometry)
                free_picture_geometry(ppcs);
            ppcs->b64_geom      = scs->b64_geom;
            ppcs->sb_geom       = scs->sb_geom;
            ppcs->owns_geometry = 0;
        }
        ppcs->input_resolution  = scs->input_resolution;
        ppcs->pic_width_in_b64  = scs->pic_width_in_b64;
        ppcs->pic_height_in_b64 = scs->pic_height_in_b64;

        ppcs->overlay_ppcs = nullptr;
        ppcs->is_noisy     = 0;
        if (i == 1) {
            ppcs->is_overlay      = 1;
            ppcs->alt_ref_ppcs    = alt_ref;
            alt_ref->overlay_ppcs = ppcs;
        } else {
            ppcs->is_overlay   = 0;
            ppcs->alt_ref_ppcs = nullptr;
            alt_ref            = ppcs;
        }
        ObjectWrapper *const linked_before = ec->previous_ppcs_wrapper;
        ppcs->previous_ppcs_wrapper = ec->previous_ppcs_wrapper ? ec->previous_ppcs_wrapper : pw;
        if (i == 0)
            ec->previous_ppcs_wrapper = pw;

        if (i == 0) {
            ppcs->input_buffer_wrapper = cmd->input_wrapper;
            ppcs->y8b_wrapper          = cmd->y8b_wrapper;
            ppcs->input_header         = input;
            ppcs->enhanced_picture     = reinterpret_cast<UdPictureBufferDesc *>(input->p_buffer);
            if (cmd->y8b_wrapper) {
                const UdBufferHeader *y8b = static_cast<UdBufferHeader *>(cmd->y8b_wrapper->payload);
                ppcs->enhanced_picture->plane_y = reinterpret_cast<UdPictureBufferDesc *>(y8b->p_buffer)->plane_y;
            }
            if (ppcs->resize_in_use || ppcs->superres_in_use)
                set_frame_size_for_resize(scs, ppcs, ppcs->enhanced_picture);
            ppcs->resize_denom_drawn = 0; // a new input draws its own random scale
        }
        int64_t sec, usec;
        get_time(&sec, &usec);
        ppcs->start_time_seconds  = (uint64_t)sec;
        ppcs->start_time_mseconds = (uint64_t)usec;
        ppcs->end_of_sequence_flag = eos;
        // The first picture after a change of settings tells rate control to
        // start its model again from the new ones; its overlay does not.
        ppcs->seq_param_changed    = i == 0 ? ctx->settings_changed : 0;
        ppcs->picture_number       = ctx->picture_numbers[0];
        uint8_t event_present      = 0;
        apply_picture_private_data(ec, scs, ppcs, input, &event_present);
        ppcs->is_scaling_off = !(c.superres_mode > 0 || c.resize_mode > 0);

        if (i == 1) {
            // A copy that cannot be had (shut down) leaves none of the
            // record's last picture's buffers for the failure path to release.
            ppcs->input_buffer_wrapper = nullptr;
            ppcs->y8b_wrapper          = nullptr;
            if (copy_overlay_input(ec, scs, alt_ref, ppcs) != UD_ErrorNone)
                geometry_ok = false;
        }

        ppcs->idr_flag          = first;
        ppcs->cra_flag          = 0;
        ppcs->scene_change_flag = 0;
        ppcs->qp_on_the_fly     = 0;
        ppcs->b64_total_count   = scs->b64_total_count;
        ppcs->enc_mode          = c.enc_mode;
        reset_decimation_flags(ppcs);

        if (c.pass == 2 && c.rate_control_mode != 0)
            read_firstpass_picture_stats(ppcs);

        if (c.use_qp_file) {
            ppcs->qp_on_the_fly = 1;
            if (input->qp > 63) {
                // Out of range: the configured quantizer is kept, so that later
                // tables indexed by it stay in bounds.
                RYX_LOG_WRN("INPUT QP/CRF OUTSIDE OF RANGE\n");
                ppcs->qp_on_the_fly = 0;
                ppcs->picture_qp    = (uint8_t)c.qp;
            } else {
                ppcs->picture_qp = (uint8_t)input->qp;
            }
        } else {
            ppcs->picture_qp = (uint8_t)c.qp;
        }
        ppcs->frame_duration = scs->frame_rate ? 655360000000.0 / scs->frame_rate : 0.0;
        ec->initial_picture  = 0;

        ObjectWrapper *paw = nullptr;
        acquire_empty_object(ec->pa_reference_pool_fifo, &paw);
        if (!paw) { // shut down while waiting for a reference
            release_object_reference(command_wrapper);
            return;
        }
        PaReferenceObject *pa = static_cast<PaReferenceObject *>(paw->payload);
        if (pa->input_padded_picture->width != scs->max_input_luma_width ||
            pa->input_padded_picture->height != scs->max_input_luma_height)
            pa_reference_set_size(pa, scs);
        // The overlay has no 8-bit luma buffer: its PA reference keeps its own
        // plane, which picture decision fills from the overlay's copy. Pointed
        // at the alt-ref's buffer, that copy wrote into the alt-ref's input
        // (filtered in place), and the reference read a buffer it did not hold.
        if (i == 0 && cmd->y8b_wrapper) {
            const UdBufferHeader *y8b = static_cast<UdBufferHeader *>(cmd->y8b_wrapper->payload);
            pa->input_padded_picture->plane_y = reinterpret_cast<UdPictureBufferDesc *>(y8b->p_buffer)->plane_y;
        } else {
            pa->input_padded_picture->plane_y = pa->own_input_plane_y;
        }
        add_object_references(paw, 1);
        ppcs->pa_reference_picture_wrapper = paw;
        if (i == 0 && cmd->y8b_wrapper)
            add_object_references(cmd->y8b_wrapper, 1);

        if (!geometry_ok) {
            // The picture cannot be coded: reported, and not handed on.
            report_error(ctx, UD_ErrorInsufficientResources);
            // A picture that is not handed on is nobody's previous picture:
            // its record goes back to the pool and may hold another picture.
            if (i == 0)
                ec->previous_ppcs_wrapper = linked_before;
            if (!eos) {
                release_unposted_picture(ppcs);
                if (i == 0) {
                    // The input's own buffers, which the picture took over.
                    release_object_reference(cmd->input_wrapper);
                    if (cmd->y8b_wrapper)
                        release_object_reference(cmd->y8b_wrapper);
                    // Its overlay would copy and link to the picture just
                    // released; the overlay's hold on the set goes too.
                    for (uint32_t k = i + 1; k < loops; ++k) release_object_reference(scs_wrapper);
                    break;
                }
                alt_ref->overlay_ppcs = nullptr; // the alt-ref goes on as a picture without an overlay
                continue;
            }
            // The end-of-stream input's record is never coded: the held
            // pictures still leave and the end of stream is still signalled
            // below, or the stream would never end.
        }
        // The change has reached a picture that goes on: later inputs keep
        // the active set. Until then (a failed set-up or picture, the end of
        // the stream) the flag stays and the next input tries again.
        if (i == 0 && !eos)
            ctx->settings_changed = 0;

        if (low_delay) {
            reset_picture(scs, ppcs, scs);
            if (eos) {
                signal_end_of_sequence(ppcs);
                release_unposted_picture(ppcs);
            } else {
                post_picture(ctx, pw);
            }
            continue;
        }
        // Random access: the previous picture leaves now that it is known
        // whether it is the last. An alt-ref waits for its overlay and both
        // leave with the next input: picture decision reads the alt-ref's end
        // flag, which must be final before the alt-ref is handed on.
        const bool overlay_of_pending = i == 1 && ctx->pending_wrapper && !ctx->pending_overlay_wrapper &&
            static_cast<PictureParentControlSet *>(ctx->pending_wrapper->payload) == alt_ref;
        if (overlay_of_pending) {
            if (eos)
                release_unposted_picture(ppcs);
            else
                ctx->pending_overlay_wrapper = pw;
            continue;
        }
        if (ppcs->picture_number != 0 && ctx->pending_wrapper)
            post_pending(ctx, scs, eos);
        if (eos) {
            if (i == 0)
                signal_end_of_sequence(ppcs);
            release_unposted_picture(ppcs);
        } else {
            ctx->pending_wrapper = pw;
        }
    }
    ++ctx->picture_numbers[0];
    if (eos) {
        ctx->end_of_stream_seen = 1;
        // The end-of-stream input's own buffers go back to the API's pools.
        release_object_reference(cmd->input_wrapper);
        if (cmd->y8b_wrapper)
            release_object_reference(cmd->y8b_wrapper);
    }
    release_object_reference(command_wrapper);
}

} // namespace

extern "C" uint16_t next_film_grain_seed(uint16_t seed) {
    const uint16_t next = (uint16_t)(seed + 3381u);
    return next ? next : (uint16_t)INITIAL_FILM_GRAIN_RANDOM_SEED;
}

extern "C" void apply_input_size(SequenceControlSet *scs, uint32_t width, uint32_t height) {
    const uint32_t w = align8(width), h = align8(height);
    scs->max_input_luma_width       = (uint16_t)w;
    scs->max_input_luma_height      = (uint16_t)h;
    scs->max_input_pad_right        = (uint16_t)(w - width);
    scs->max_input_pad_bottom       = (uint16_t)(h - height);
    scs->chroma_width               = (int32_t)(w >> scs->subsampling_x);
    scs->chroma_height              = (int32_t)(h >> scs->subsampling_y);
    UdRyxAv1EncConfiguration &c     = scs->static_config;
    c.source_width                  = w;
    c.source_height                 = h;
    scs->seq_header.max_frame_width = (uint16_t)(c.forced_max_frame_width ? c.forced_max_frame_width
                                                 : c.sframe_dist > 0     ? 16384
                                                                         : w);
    scs->seq_header.max_frame_height = (uint16_t)(c.forced_max_frame_height ? c.forced_max_frame_height
                                                  : c.sframe_dist > 0      ? 8704
                                                                           : h);
    set_frame_size_bits(scs);
    input_resolution_class(&scs->input_resolution, w * h);
    scs->enable_mfmv = derive_enable_mfmv_flag((int8_t)c.enable_mfmv, c.enc_mode, c.rtc, scs->input_resolution);
    set_segment_counts(scs);
}

extern "C" void signal_end_of_sequence(PictureParentControlSet *ppcs) {
    signal_end_at(ppcs->scs->encode_context, ppcs->picture_number);
}

extern "C" void resource_coordination_context_dtor(void *p) {
    ResourceCoordinationContext *ctx = static_cast<ResourceCoordinationContext *>(p);
    if (!ctx)
        return;
    ryx_free(ctx->ppcs_pool_fifos);
    ryx_free(ctx->scs_pool_fifos);
    ryx_free(ctx->active_scs_wrappers);
    ryx_free(ctx->picture_numbers);
    ryx_free(ctx);
}

extern "C" UdErrorType resource_coordination_context_ctor(ResourceCoordinationContext **out, EncHandle *h) {
    *out                             = nullptr;
    ResourceCoordinationContext *ctx = static_cast<ResourceCoordinationContext *>(ryx_calloc(1, sizeof(*ctx)));
    if (!ctx) {
        RYX_ALLOC_FAILED();
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor          = resource_coordination_context_dtor;
    const uint32_t n         = h->instance_count;
    ctx->ppcs_pool_fifos     = static_cast<ObjectFifo **>(ryx_calloc(n, sizeof(ObjectFifo *)));
    ctx->scs_pool_fifos      = static_cast<ObjectFifo **>(ryx_calloc(n, sizeof(ObjectFifo *)));
    ctx->active_scs_wrappers = static_cast<ObjectWrapper **>(ryx_calloc(n, sizeof(ObjectWrapper *)));
    ctx->picture_numbers     = static_cast<uint64_t *>(ryx_calloc(n, sizeof(uint64_t)));
    if (!ctx->ppcs_pool_fifos || !ctx->scs_pool_fifos || !ctx->active_scs_wrappers || !ctx->picture_numbers) {
        RYX_ALLOC_FAILED();
        resource_coordination_context_dtor(ctx);
        return UD_ErrorInsufficientResources;
    }
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->input_command_resource, 0);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[RESOURCE_COORDINATION_RESULTS], 0);
    for (uint32_t i = 0; i < n; ++i) {
        ctx->ppcs_pool_fifos[i] = system_resource_get_producer_fifo(h->ppcs_pools[i], 0);
        ctx->scs_pool_fifos[i]  = system_resource_get_producer_fifo(h->scs_pools[i], 0);
    }
    ctx->scs_instances  = h->scs_instances;
    ctx->app_callback   = h->app_callbacks ? h->app_callbacks[0] : nullptr;
    ctx->instance_count = n;
    *out                = ctx;
    return UD_ErrorNone;
}

extern "C" void *resource_coordination_kernel(void *p) {
    ResourceCoordinationContext *ctx = static_cast<ResourceCoordinationContext *>(p);
    for (;;) {
        ObjectWrapper *w = nullptr;
        if (acquire_full_object(ctx->input_fifo, &w) == UD_NoErrorFifoShutdown || !w)
            return nullptr;
        process_command(ctx, w);
    }
}
