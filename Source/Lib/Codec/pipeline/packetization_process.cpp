/*
 * Turns coded pictures arriving from entropy coding into output packets in decode order.
 * packetization_kernel takes one message at a time; process_picture either sends the picture round
 * again for a super-resolution trial or packs it into its reorder slot, gives its objects back and
 * drains what the queue can release. The state shared between these steps lives in EncodeContext:
 * the ring of reorder slots, the undisplayed queue of hidden pictures' buffers and the counters
 * that tell when the stream ends. pack_picture fills a slot, and release_ready_packets publishes
 * it and readies it for a later picture.
 */
#include "pipeline/packetization_process.h"

#include <algorithm>
#include <string.h>

#include "RyxAv1Metadata.h"
#include "entropy/cdf_defaults.h"
#include "enc_handle.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "entropy/packet_assembly.h"
#include "motion/hash_motion.h"
#include "pipeline/packetization_reorder_queue.h"
#include "picture/pcs.h"
#include "picture/pic_stats.h"
#include "pipeline/recon_output.h"
#include "pipeline/picture_decision_process.h"
#include "pipeline/pic_manager_process.h"
#include "pipeline/process_messages.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_common.h"
#include "pipeline/rc_process.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "scaling/scale_selection.h"
#include "picture/sequence_control_set.h"

namespace {

// An AV1 temporal delimiter is a header byte and a zero size byte. pack_picture adds the same two
// bytes to its buffer size, so a picture that forms a packet alone needs no second allocation in
// merge_packet.
const uint32_t kTemporalDelimiterBytes = 2;

// The queue is a ring, so decode orders, picture numbers and positions counted from the head all
// serve as indexes. Callers that add to the head widen it to 64 bits first, so the sum cannot wrap
// before the modulo.
PacketizationReorderEntry *entry_at(EncodeContext *ec, uint64_t index) {
    return ec->packetization_reorder_queue[index % ec->packetization_reorder_queue_size];
}

// Needs a packed slot: the wrapper of an empty one is null, which is why count_ready_packets tests
// it before reading the header.
UdBufferHeader *header_of(const PacketizationReorderEntry *e) {
    return static_cast<UdBufferHeader *>(e->output_buffer_wrapper->payload);
}

void copy_ref_state(const PictureParentControlSet *ppcs, PictureRefState *state) {
    state->refresh_mask = ppcs->frm_hdr.refresh_frame_flags;
    for (int i = 0; i < PICTURE_REF_FRAMES; ++i) {
        state->ref_slot_index[i] = ppcs->frm_hdr.ref_frame_idx[i];
        // References 0 to 3 come from list 0 and those from 4 on from list 1, so i = 5 reads list
        // 1, index 1.
        const uint32_t list = i >= 4, index = list ? (uint32_t)i - 4 : (uint32_t)i;
        state->ref_picture_number[i] = ppcs->ref_pic_number_array[list][index];
    }
}

uint32_t packet_pic_type(const PictureParentControlSet *ppcs, const PictureControlSet *pcs) {
    // The order of the tests matters: an IDR picture reports 3 whatever its slice type, and the
    // reference flag is looked at last.
    if (ppcs->idr_flag)
        return 3;
    if (pcs->ppcs->slice_type == 1)
        return 2;
    return ppcs->is_reference ? 0 : 4;
}

// The trial encodes of the super-resolution search; true when the message is
// done with (a re-encode was started).
bool superres_trial(PacketizationContext *ctx, SequenceControlSet *scs, PictureControlSet *pcs,
                    PictureParentControlSet *ppcs) {
    const uint32_t n = ppcs->superres_total_recode_loop;
    // Covers two cases: no trials are configured, or all n are done and the picture is back from
    // its final encode with the chosen denominator.
    if (n == 0 || ppcs->superres_recode_loop >= n)
        return false;
    const uint32_t t = ppcs->superres_recode_loop;
    // The frame is written here just to learn its size. The second reset empties the stream again;
    // pack_picture writes the bytes that are sent.
    ryx_aom_bitstream_reset(pcs->bitstream);
    ryx_aom_write_frame_obu(pcs->bitstream, scs, pcs, 0);
    const uint64_t bytes = ryx_aom_bitstream_size(pcs->bitstream);
    ryx_aom_bitstream_reset(pcs->bitstream);
    const int32_t  bd     = scs->is_16bit_pipeline ? 10 : 8;
    const double   lambda = compute_full_lambda(pcs, ppcs->base_qindex, ppcs->base_qindex, bd);
    // Squared error grows by two bits for each extra bit of depth, so the sum is brought to the
    // 8-bit scale: depth 10 gives a shift of 4, depth 8 a shift of 0.
    const uint32_t shift  = 2 * scs->encoder_bit_depth - 16;
    // Distortion weighs 128 and rate weighs lambda. As 0.001953125 is 1/512, a trial of 1000 bytes
    // adds 1000 * 256 / 512 = 500 times lambda.
    ppcs->superres_rdcost[t] =
        (double)(ppcs->luma_sse >> shift) * 128.0 + (double)(bytes * 256) * lambda * 0.001953125;
    ppcs->superres_recode_loop = (uint8_t)(t + 1);
    if (t + 1 == n) {
        // With three trials costing 9, 7 and 8, best becomes 1: that denominator is set and the
        // picture is encoded a fourth time. The loop counter is then 3, so the test at the top
        // lets it pass. Of two equal costs the earlier trial wins, because the comparison is
        // strict.
        uint32_t best = 0;
        for (uint32_t i = 1; i < n; ++i)
            if (ppcs->superres_rdcost[i] < ppcs->superres_rdcost[best])
                best = i;
        if (best == n - 1)
            return false; // the last trial stands
        ppcs->superres_denom = ppcs->superres_denom_array[best];
    } else {
        ppcs->superres_denom = ppcs->superres_denom_array[t + 1];
    }
    // Encode once more: the picture goes back to motion estimation.
    ryx_aom_init_resize_superres(scs, ppcs);
    // The progress counts go back to zero before the first task is published, so that the re-run
    // does not start from the previous encode's finished counts.
    ppcs->me_segments_done = 0;
    ppcs->me_processed_b64_count       = 0;
    if (ppcs->reference_picture_wrapper)
        set_reference_mi_size(static_cast<ReferenceObject *>(ppcs->reference_picture_wrapper->payload), scs);
    for (uint32_t s = 0; s < ppcs->me_segments_total; ++s) {
        ObjectWrapper *w = nullptr;
        // On shutdown the answer is still true, although not all segments were queued: the caller
        // then returns the message and does not pack a picture whose re-encode was already set up.
        if (acquire_empty_object(ctx->picture_decision_results_output_fifo, &w) != UD_ErrorNone || !w)
            return true; // shut down
        PictureDecisionResults *task = static_cast<PictureDecisionResults *>(w->payload);
        task->pcs_wrapper            = ppcs->ppcs_wrapper;
        task->segment_index          = s;
        task->task_type              = TASK_SUPERRES_RE_ME;
        publish_full_object(w);
    }
    return true;
}

// What a picture leaves behind once its last encode is final.
void finalise_picture(PacketizationContext *ctx, SequenceControlSet *scs, PictureControlSet *pcs,
                      PictureParentControlSet *ppcs) {
    // Pictures without trials skip all of this; for them process_picture frees the PSNR and SSIM
    // buffers itself.
    if (ppcs->superres_total_recode_loop == 0)
        return;
    if (ppcs->tpl_ctrls.tpl_enable) {
        // With TPL on, references are let go for the whole group at once, when its temporal layer
        // 0 picture is final. Pictures of higher layers release nothing here.
        if (ppcs->temporal_layer_index == 0)
            for (uint32_t i = 0; i < ppcs->tpl_group_size; ++i) {
                PictureParentControlSet *g = ppcs->tpl_group[i];
                // Picks the group members that belong to this round: if this picture's
                // la_group_index is 4, a member using the low-delay fallback must carry 5 and the
                // others 4. Members already marked as released are skipped, so no reference is
                // given back twice.
                const uint64_t mg = uses_low_delay_fallback(g) ? ppcs->la_group_index + 1 : ppcs->la_group_index;
                if (g->la_group_index == mg && !g->reference_released)
                    release_picture_references(scs, g);
            }
    } else if (!ppcs->reference_released) {
        release_picture_references(scs, ppcs);
    }
    if (scs->static_config.rate_control_mode)
        advance_key_frame_counters(ppcs);
    // The motion data had to outlive the trials. Both pointers are cleared with the release so
    // that nothing reaches the returned object through this picture.
    if (ppcs->me_data_wrapper) {
        release_object_reference(ppcs->me_data_wrapper);
        ppcs->me_data_wrapper = nullptr;
        ppcs->me_data         = nullptr;
    }
    // This stands before pack_picture, which reads stat_sse and stat_ssim for the packet header
    // when the report is enabled.
    if (scs->static_config.enable_stat_report) {
        if (ryx_aom_ssim_calculations(pcs, scs, 1) != UD_ErrorNone)
            RYX_LOG_ERR("Couldn't allocate memory for uncompressed 10bit buffers for SSIM calculations\n");
    } else {
        ryx_aom_free_psnr_ssim_buffers(pcs, scs);
    }
    if (scs->static_config.recon_enabled)
        ryx_aom_recon_output(pcs, scs);
    // Announced here and not after an earlier trial, because until the last encode the reference's
    // content could still change.
    if (ppcs->is_reference && ppcs->reference_picture_wrapper) {
        ObjectWrapper *w = nullptr;
        if (acquire_empty_object(ctx->picture_manager_input_fifo, &w) == UD_ErrorNone && w) {
            PictureDemuxResults *m = static_cast<PictureDemuxResults *>(w->payload);
            m->picture_type        = PM_INPUT_REFERENCE_READY;
            m->pcs_wrapper         = nullptr;
            m->reference_wrapper   = ppcs->reference_picture_wrapper;
            m->scs                 = scs;
            m->picture_number      = ppcs->picture_number;
            publish_full_object(w);
        }
    }
    release_child_references(pcs);
    free_picture_table(pcs);
}

// Reporting does not stop the stage. process_picture sets ctx->failed as well, which keeps later
// pictures from being packed.
void report(EncodeContext *ec, uint32_t code) { report_pipeline_error(ec, code); }

// The picture manager hears of a coded reference (of every picture in low
// latency and when the quantizers follow the coded sizes, where the next
// picture waits for it).
void post_picture_done(PacketizationContext *ctx, SequenceControlSet *scs, const PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    if (!scs->low_latency_pipeline && !rate_control_follows_feedback(scs) &&
        !(ppcs->is_reference && ppcs->reference_picture_wrapper))
        return;
    ObjectWrapper *w = nullptr;
    if (acquire_empty_object(ctx->picture_manager_input_fifo, &w) != UD_ErrorNone || !w)
        return; // shut down
    PictureDemuxResults *m = static_cast<PictureDemuxResults *>(w->payload);
    m->picture_type        = PM_INPUT_PICTURE_DONE;
    m->pcs_wrapper         = nullptr;
    m->reference_wrapper   = nullptr;
    m->picture_number      = pcs->picture_number;
    m->decode_order        = ppcs->decode_order;
    m->scs                 = scs;
    publish_full_object(w);
}

// First pass of a two-pass encode: the picture's statistics record (the
// totals follow the stream's last picture). A skipped non-reference picture
// costs nothing; half-resolution first passes scale the size up.
void write_first_pass_record(PictureParentControlSet *ppcs) {
    const SequenceControlSet *scs  = ppcs->scs;
    // The factor 2.3 is applied in integers, multiplying first: 1001 bits become 23023 / 10 =
    // 2302.
    const uint64_t            bits = is_non_reference_skip(ppcs) ? 0
                                   : scs->first_pass_downscale ? ppcs->total_num_bits * 23 / 10
                                                               : ppcs->total_num_bits;
    const FirstPassFrameResults r = {(int64_t)ppcs->picture_number, (int64_t)bits, ppcs->base_qindex,
                                     qp_to_qindex[scs->static_config.qp], ppcs->temporal_layer_index};
    write_firstpass_stats(ppcs, ppcs->picture_number, ppcs->frame_duration, &r);
    EncodeContext *ec = scs->encode_context;
    ++ec->first_pass_records_written;
    // The last picture's number plus one is the number of records to expect, and zero means it is
    // not known yet. If picture 9 ends the stream but is the eighth to be recorded, the count is
    // 10 with 8 written, and the totals wait for two more records.
    if (ppcs->end_of_sequence_flag)
        ec->first_pass_record_count = ppcs->picture_number + 1;
    // The totals go after every picture's record, whatever picture came last.
    if (ec->first_pass_record_count && ec->first_pass_records_written == ec->first_pass_record_count)
        write_firstpass_total(ppcs);
}

// Writes the picture's OBUs into a fresh output buffer and files it in the
// reorder queue; false after an error that was reported.
bool pack_picture(PacketizationContext *ctx, SequenceControlSet *scs, PictureControlSet *pcs,
                  PictureParentControlSet *ppcs) {
    EncodeContext             *ec = scs->encode_context;
    // decode_order_key names the one decode order a slot accepts. In a queue of 64, order 70 maps
    // to slot 6 and is taken once advance_reorder_head has raised the key from 6 to 70, that is,
    // after order 6 has left.
    PacketizationReorderEntry *e  = entry_at(ec, ppcs->decode_order);
    if (e->decode_order_key != ppcs->decode_order || e->output_buffer_wrapper) {
        // The slot serves another picture: the packet could never leave in order.
        report(ec, PIPELINE_ERROR_INTERNAL);
        return false;
    }
    e->start_time_seconds         = ppcs->start_time_seconds;
    e->start_time_mseconds        = ppcs->start_time_mseconds;
    e->is_alt_ref                 = ppcs->is_alt_ref;
    ObjectWrapper *out_wrapper    = nullptr;
    // Shutdown returns false without a report; process_picture sets failed all the same, and the
    // slot stays empty.
    if (acquire_empty_object(ec->output_stream_fifo, &out_wrapper) != UD_ErrorNone || !out_wrapper)
        return false; // shut down
    UdBufferHeader       *out   = static_cast<UdBufferHeader *>(out_wrapper->payload);
    UdBufferHeader       *in    = ppcs->input_header;
    const bool            key   = ppcs->frm_hdr.frame_type == 0;
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    // The static HDR metadata from the configuration is attached to each key picture's input, so
    // that it can be written right after the sequence header below. A zero max_luma or max_cll
    // means the value was not configured.
    if (key && in) {
        if (c.mastering_display.max_luma)
            ryx_add_metadata(in, RYX_AV1_METADATA_TYPE_HDR_MDCV, reinterpret_cast<const uint8_t *>(&c.mastering_display),
                             24);
        if (c.content_light_level.max_cll)
            ryx_add_metadata(in, RYX_AV1_METADATA_TYPE_HDR_CLL, reinterpret_cast<const uint8_t *>(&c.content_light_level),
                             4);
    }
    out->flags          = 0;
    out->n_filled_len   = 0;
    // Without an input header the picture number stands in for the time, which still gives the
    // undisplayed queue an order to sort by.
    out->pts            = in ? in->pts : (int64_t)ppcs->picture_number;
    out->dts            = out->pts;
    out->pic_type       = packet_pic_type(ppcs, pcs);
    out->private_data   = in ? in->private_data : nullptr;
    out->temporal_layer = ppcs->temporal_layer_index;
    out->qp             = ppcs->picture_qp;
    out->avg_qp         = ppcs->avg_qindex;
    for (int i = 0; i < 3; ++i) {
        out->sse[i]  = c.enable_stat_report ? ppcs->stat_sse[i] : 0;
        out->ssim[i] = c.enable_stat_report ? ppcs->stat_ssim[i] : 0;
    }
    out->metadata = nullptr;

    // The reference keeps the CDFs a decoder saves, for the pictures that inherit them.
    if (ppcs->is_reference && ppcs->reference_picture_wrapper)
        save_reference_contexts(
            pcs, &static_cast<ReferenceObject *>(ppcs->reference_picture_wrapper->payload)->frame_context);

    Bitstream *bs = pcs->bitstream;
    ryx_aom_bitstream_reset(bs);
    int32_t rc = UD_ErrorNone;
    if (key) {
        rc = ryx_aom_write_sequence_header_obu(bs, scs);
        if (!rc && in)
            rc = ryx::write_metadata(bs, in->metadata, RYX_AV1_METADATA_TYPE_HDR_CLL);
        if (!rc && in)
            rc = ryx::write_metadata(bs, in->metadata, RYX_AV1_METADATA_TYPE_HDR_MDCV);
    }
    // Extra room in a hidden picture's buffer for the ITU-T T.35 metadata. That buffer is used
    // again for the show-existing packet, which carries the metadata, so it will often not have to
    // grow.
    uint32_t extra = 0;
    if (!rc && in) {
        if (ppcs->frm_hdr.show_frame) {
            rc = ryx::write_metadata(bs, in->metadata, RYX_AV1_METADATA_TYPE_ITUT_T35);
            ryx_metadata_array_free(&in->metadata);
        } else {
            // Kept for the show-existing packet of this picture number.
            PacketizationReorderEntry *keep = entry_at(ec, ppcs->picture_number);
            // The metadata is filed by picture number, not decode order. Hidden picture 8 leaves
            // it in the slot for 8, and picture 7, after which 8 is shown, finds it at 7 + 1.
            // Anything left in the slot is freed first, and clearing the input's pointer makes the
            // slot the sole owner.
            ryx_metadata_array_free(&keep->metadata);
            keep->metadata = in->metadata;
            in->metadata   = nullptr;
            extra          = (uint32_t)ryx_metadata_size(keep->metadata, RYX_AV1_METADATA_TYPE_ITUT_T35);
        }
    }
    if (!rc)
        rc = ryx_aom_write_frame_obu(bs, scs, pcs, 0);
    if (!rc) {
        // The two bytes on top leave room for the temporal delimiter and also satisfy
        // copy_bitstream_to_buffer, which refuses a buffer that would be filled completely.
        const uint32_t size = extra + ryx_aom_bitstream_size(bs) + 2;
        out->p_buffer       = static_cast<uint8_t *>(ryx_malloc(size));
        out->allocated_size = out->p_buffer ? size : 0;
        if (!out->p_buffer) {
            log_alloc_failure("Source/Lib/Codec/packetization_process", 430);
            rc = UD_ErrorInsufficientResources;
        } else {
            rc = copy_bitstream_to_buffer(bs, out);
        }
    }
    // The show-existing header is written now, into the entry's own bitstream, because the
    // picture's control sets are given back before the packet goes out. The metadata is freed
    // whether or not the writing succeeds.
    if (!rc && ppcs->show_existing_after) {
        PacketizationReorderEntry *next = entry_at(ec, ppcs->picture_number + 1);
        if (next->metadata)
            rc = grow_bitstream(e->bitstream,
                                (uint32_t)ryx_metadata_size(next->metadata, RYX_AV1_METADATA_TYPE_ITUT_T35) + 16);
        ryx_aom_bitstream_reset(e->bitstream);
        if (!rc && next->metadata)
            rc = ryx_aom_write_metadata_obus(e->bitstream, next->metadata, RYX_AV1_METADATA_TYPE_ITUT_T35);
        if (!rc)
            rc = ryx_aom_write_frame_obu(e->bitstream, scs, pcs, 1);
        ryx_metadata_array_free(&next->metadata);
    }
    // The slot has not been given the wrapper yet, so buffer and wrapper can be returned here
    // without the queue noticing. The slot then stays empty and holds back all later packets.
    if (rc) {
        ryx_free(out->p_buffer);
        out->p_buffer = nullptr;
        release_object_reference(out_wrapper);
        report(ec, (uint32_t)rc);
        return false;
    }
    // Counts the picture's own OBUs only: 1000 bytes give 8000 bits. The temporal delimiter and a
    // show-existing header are added later and are not included. The first-pass record reads this
    // value, so it must be set before.
    ppcs->total_num_bits     = (uint64_t)out->n_filled_len * 8;
    if (scs->pass_count == 2 && scs->static_config.pass == 1)
        write_first_pass_record(ppcs);
    e->bits                  = ppcs->total_num_bits;
    e->frame_type            = (uint32_t)ppcs->frm_hdr.frame_type;
    e->picture_number        = ppcs->picture_number;
    copy_ref_state(ppcs, &e->ref_state);
    e->slice_type            = ppcs->slice_type;
    e->show_frame            = ppcs->frm_hdr.show_frame;
    e->show_existing_follows = ppcs->show_existing_after;
    // Set after the other fields of the entry, since a non-null wrapper is what
    // count_ready_packets takes as the sign that the slot is packed.
    e->output_buffer_wrapper = out_wrapper;
    if (scs->speed_control) {
        mutex_lock(ec->sc_buffer_mutex);
        ++ec->sc_frame_out;
        mutex_unlock(ec->sc_buffer_mutex);
    }
    // Must follow save_reference_contexts and the setting of total_num_bits: pictures waiting for
    // this message may depend on the saved contexts or the coded size.
    post_picture_done(ctx, scs, pcs);
    if (ppcs->allow_intrabc)
        ryx_aom_hash_table_destroy(&pcs->hash_table);
    return true;
}

// Rate control's feedback; rate control then releases the parent, so nothing
// of the picture is read after it.
void post_feedback(PacketizationContext *ctx, ObjectWrapper *ppcs_wrapper) {
    ObjectWrapper *fb = nullptr;
    if (acquire_empty_object(ctx->rate_control_tasks_output_fifo, &fb) != UD_ErrorNone || !fb)
        return; // shut down
    RateControlTasks *t = static_cast<RateControlTasks *>(fb->payload);
    t->task_type        = RC_PACKETIZATION_FEEDBACK;
    t->pcs_wrapper      = ppcs_wrapper;
    publish_full_object(fb);
}

// The picture's reconstruction, child and message go back; rate control's
// feedback then releases the parent.
void release_picture(PacketizationContext *ctx, ObjectWrapper *in) {
    ObjectWrapper           *pcs_wrapper = static_cast<EntropyCodingResults *>(in->payload)->pcs_wrapper;
    PictureParentControlSet *ppcs        = static_cast<PictureControlSet *>(pcs_wrapper->payload)->ppcs;
    if (ppcs->recon_obj && ppcs->recon_obj->recon_obj_wrapper)
        release_object_reference(ppcs->recon_obj->recon_obj_wrapper);
    ppcs->recon_obj                = nullptr;
    // Each object is read before it is returned: the child wrapper comes from the message, the
    // parent from the child. The parent's wrapper is fetched now because the child is gone by the
    // time the feedback is posted.
    ObjectWrapper *parent_wrapper = ppcs->ppcs_wrapper;
    release_object_reference(pcs_wrapper);
    release_object_reference(in);
    post_feedback(ctx, parent_wrapper);
}

// Runs one picture through the stage. After release_picture neither pcs nor ppcs may be touched;
// draining the queue needs just scs and the reorder entries. A picture that failed to pack is
// still released, so its objects are not lost to the pools.
void process_picture(PacketizationContext *ctx, ObjectWrapper *in) {
    ObjectWrapper           *pcs_wrapper = static_cast<EntropyCodingResults *>(in->payload)->pcs_wrapper;
    PictureControlSet       *pcs         = static_cast<PictureControlSet *>(pcs_wrapper->payload);
    PictureParentControlSet *ppcs        = pcs->ppcs;
    SequenceControlSet      *scs         = pcs->scs;
    if (superres_trial(ctx, scs, pcs, ppcs)) {
        // Only the message goes back. The picture's control sets stay held, as the re-encode works
        // on them.
        release_object_reference(in);
        return;
    }
    finalise_picture(ctx, scs, pcs, ppcs);
    // Without recode trials the restoration stage has measured the picture already.
    if (ppcs->superres_total_recode_loop == 0)
        ryx_aom_free_psnr_ssim_buffers(pcs, scs);
    if (!pack_picture(ctx, scs, pcs, ppcs))
        ctx->failed = 1;
    release_picture(ctx, in);
    if (!ctx->failed) {
        const int32_t rc = release_ready_packets(scs->encode_context, scs);
        if (rc) {
            report(scs->encode_context, (uint32_t)rc);
            ctx->failed = 1;
        }
    }
}

} // namespace

extern "C" int32_t copy_bitstream_to_buffer(const Bitstream *bitstream, UdBufferHeader *header) {
    const uint32_t size = ryx_aom_bitstream_size(bitstream);
    // The sum is taken in 64 bits so that it cannot wrap. An exact fit is refused too: with 102
    // bytes allocated and none filled, 101 bytes are accepted and 102 are not.
    if ((uint64_t)header->n_filled_len + size >= header->allocated_size)
        return PACKETIZATION_ERROR_BUFFER;
    ryx_aom_bitstream_copy_out(bitstream, header->p_buffer + header->n_filled_len, size);
    header->n_filled_len += size;
    return UD_ErrorNone;
}

extern "C" void save_reference_contexts(const PictureControlSet *pcs, FrameContext *saved) {
    const PictureParentControlSet *ppcs  = pcs->ppcs;
    const FrameHeader             &fh    = ppcs->frm_hdr;
    // A tile count of zero falls through to the starting contexts below, which keeps tiles - 1
    // from wrapping into a huge index.
    const uint32_t                 tiles = (uint32_t)ppcs->av1_cm->tiles_info.tile_cols * ppcs->av1_cm->tiles_info.tile_rows;
    // The frame header names the last tile for the update; the
    // mode-decision contexts are those the frame's tiles started from.
    if (fh.refresh_frame_context && !fh.disable_frame_end_update && tiles)
        *saved = *pcs->ec_info[tiles - 1]->ec->fc;
    else
        *saved = pcs->md_frame_context;
    ryx_aom_reset_cdf_symbol_counters(saved);
}

extern "C" uint32_t count_ready_packets(EncodeContext *ec, uint32_t *total_size) {
    *total_size = 0;
    // Walks from the head to the first shown picture. Hidden 500, hidden 300 and shown 200 bytes
    // give a count of 3 and a total of 1000; if any of the three slots is still empty, both
    // results are 0 and the caller waits for more pictures.
    uint32_t count = 0;
    for (uint32_t i = 0; i < ec->packetization_reorder_queue_size; ++i) {
        const PacketizationReorderEntry *e = entry_at(ec, (uint64_t)ec->packetization_reorder_queue_head_index + i);
        if (!e->output_buffer_wrapper) {
            *total_size = 0;
            return 0; // the temporal unit is not complete
        }
        *total_size += header_of(e)->n_filled_len;
        ++count;
        if (e->show_frame)
            break;
    }
    return count;
}

// The sort is stable, so buffers with equal times leave in the order in which they were pushed.
extern "C" void sort_undisplayed(EncodeContext *ec) {
    // The pop takes the front: smallest presentation time first.
    std::stable_sort(ec->undisplayed_queue, ec->undisplayed_queue + ec->undisplayed_count,
                     [](const ObjectWrapper *a, const ObjectWrapper *b) {
                         return static_cast<const UdBufferHeader *>(a->payload)->pts <
                             static_cast<const UdBufferHeader *>(b->payload)->pts;
                     });
}

extern "C" int32_t merge_packet(EncodeContext *ec, uint32_t count, uint32_t total_size, UdBufferHeader **last) {
    const uint32_t  head = ec->packetization_reorder_queue_head_index;
    UdBufferHeader *r    = header_of(entry_at(ec, (uint64_t)head + count - 1));
    const uint32_t  need = total_size + kTemporalDelimiterBytes;
    // The packet is built in the last entry's buffer, because that entry's wrapper is the one
    // release_ready_packets publishes. Only the filled bytes are carried over, and a failed
    // allocation returns before the queue or any header has changed.
    if (r->allocated_size < need) {
        uint8_t *grown = static_cast<uint8_t *>(ryx_malloc(need));
        if (!grown) {
            log_alloc_failure("Source/Lib/Codec/packetization_process", 295);
            return UD_ErrorInsufficientResources;
        }
        memcpy(grown, r->p_buffer, r->n_filled_len);
        ryx_free(r->p_buffer);
        r->p_buffer       = grown;
        r->allocated_size = need;
    }
    // Hidden pictures are kept before anything is moved, so that a failure leaves the queue as it was.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const PacketizationReorderEntry *e = entry_at(ec, (uint64_t)head + i);
        if (!e->is_alt_ref && push_undisplayed(ec, e->output_buffer_wrapper) != UD_ErrorNone) {
            // Lowering the count undoes the pushes because the new buffers are still at the end of
            // the undisplayed queue; sorting waits until nothing can fail any more.
            for (uint32_t j = 0; j < i; ++j)
                if (!entry_at(ec, (uint64_t)head + j)->is_alt_ref)
                    --ec->undisplayed_count;
            return UD_ErrorInsufficientResources;
        }
    }
    // From the end backwards: the last entry's own bytes move first.
    uint32_t end = need;
    for (uint32_t k = count; k-- > 0;) {
        const PacketizationReorderEntry *e   = entry_at(ec, (uint64_t)head + k);
        UdBufferHeader                  *h   = header_of(e);
        const uint32_t                   len = h->n_filled_len;
        // For lengths 500, 300 and 200, need is 1002: the last entry's 200 bytes move to offset
        // 802, then 300 go to 502 and 500 to 2. Starting at the front would overwrite the last
        // entry's bytes, which still lie at offset 0. Its own move can overlap itself, hence
        // memmove.
        end -= len;
        memmove(r->p_buffer + end, h->p_buffer, len);
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const PacketizationReorderEntry *e = entry_at(ec, (uint64_t)head + i);
        if (e->is_alt_ref) {
            // Its header is dropped: the packet that now carries its bytes tells the application.
            r->flags |= RYX_BUFFERFLAG_IS_ALT_REF;
            UdBufferHeader *h = header_of(e);
            ryx_free(h->p_buffer);
            h->p_buffer       = nullptr;
            h->allocated_size = h->n_filled_len = 0;
            release_object_reference(e->output_buffer_wrapper);
        }
    }
    if (count > 1)
        sort_undisplayed(ec);
    // Written after the moves, since until then the first two bytes belong to the last entry's own
    // payload.
    ryx_aom_write_temporal_delimiter_obu(r->p_buffer);
    r->flags |= RYX_BUFFERFLAG_HAS_TD;
    r->n_filled_len = need;
    *last           = r;
    return UD_ErrorNone;
}

extern "C" int32_t write_show_existing_packet(PacketizationReorderEntry *entry, UdBufferHeader *header) {
    const uint32_t size = ryx_aom_bitstream_size(entry->bitstream);
    const uint32_t need = size + kTemporalDelimiterBytes;
    // The header is that of a hidden picture whose bytes already went out in a merged packet, so
    // its old content can be dropped without copying.
    if (header->allocated_size < need) {
        uint8_t *buffer = static_cast<uint8_t *>(ryx_malloc(need));
        if (!buffer) {
            log_alloc_failure("Source/Lib/Codec/packetization_process", 295);
            return UD_ErrorInsufficientResources;
        }
        ryx_free(header->p_buffer);
        header->p_buffer       = buffer;
        header->allocated_size = need;
    }
    ryx_aom_write_temporal_delimiter_obu(header->p_buffer);
    ryx_aom_bitstream_copy_out(entry->bitstream, header->p_buffer + kTemporalDelimiterBytes, size);
    header->n_filled_len = need;
    header->flags |= RYX_BUFFERFLAG_SHOW_EXT | RYX_BUFFERFLAG_HAS_TD;
    return UD_ErrorNone;
}

extern "C" void set_packet_times(EncodeContext *ec, uint32_t count) {
    int64_t now_s = 0, now_us = 0;
    // One clock reading serves the whole temporal unit. A hidden picture keeps the time measured
    // here even though its show-existing packet is published later.
    get_time(&now_s, &now_us);
    for (uint32_t i = 0; i < count; ++i) {
        const PacketizationReorderEntry *e = entry_at(ec, (uint64_t)ec->packetization_reorder_queue_head_index + i);
        UdBufferHeader                  *h = header_of(e);
        h->encode_time_ms = (uint32_t)compute_elapsed_ms((int64_t)e->start_time_seconds,
                                                         (int64_t)e->start_time_mseconds, now_s, now_us);
        h->private_data = nullptr;
        if (e->is_alt_ref)
            h->flags |= RYX_BUFFERFLAG_IS_ALT_REF;
    }
}

extern "C" void advance_reorder_head(EncodeContext *ec, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        PacketizationReorderEntry *e = entry_at(ec, (uint64_t)ec->packetization_reorder_queue_head_index + i);
        // With a queue of 64, head 62 and count 3, slots 62, 63 and 0 go from keys 62, 63 and 64
        // to 126, 127 and 128, and the head becomes 65 % 64 = 1. The entry's bitstream and flags
        // are left alone, because release_ready_packets still needs them.
        e->decode_order_key += ec->packetization_reorder_queue_size;
        e->output_buffer_wrapper = nullptr;
    }
    ec->packetization_reorder_queue_head_index =
        (ec->packetization_reorder_queue_head_index + count) % ec->packetization_reorder_queue_size;
}

extern "C" void release_references_at_end(SequenceControlSet *scs) {
    EncodeContext *ec = scs->encode_context;
    mutex_lock(ec->pd_dpb_mutex);
    for (uint32_t i = 0; i < PD_DPB_SLOT_COUNT; ++i) {
        PdReferenceSlot *slot = ec->pd_dpb[i];
        if (!slot || !slot->is_valid)
            continue;
        if (slot->pa_ref_wrapper)
            release_object_reference(slot->pa_ref_wrapper);
        if (slot->y8b_wrapper)
            release_object_reference(slot->y8b_wrapper);
        // Clearing the pointers and the valid flag makes a second call skip the slot instead of
        // releasing it twice.
        slot->pa_ref_wrapper = slot->y8b_wrapper = nullptr;
        slot->is_valid                           = 0;
    }
    mutex_unlock(ec->pd_dpb_mutex);
    release_all_reference_entries(scs);
}

extern "C" int32_t release_ready_packets(EncodeContext *ec, SequenceControlSet *scs) {
    int32_t rc = UD_ErrorNone;
    // Held over the whole drain, so that the queue head, the undisplayed queue and
    // total_input_count change together and packets are published in order.
    mutex_lock(ec->eos_mutex);
    bool     released = false;
    uint32_t total    = 0;
    uint32_t m        = count_ready_packets(ec, &total);
    while (m > 0 && !rc) {
        // Has to come before merge_packet, which gives back the wrappers of alternate references;
        // their headers must not be written after that.
        set_packet_times(ec, m);
        UdBufferHeader            *packet = nullptr;
        PacketizationReorderEntry *last =
            entry_at(ec, (uint64_t)ec->packetization_reorder_queue_head_index + m - 1);
        if ((rc = merge_packet(ec, m, total, &packet)))
            break;
        publish_full_object(static_cast<ObjectWrapper *>(last->output_buffer_wrapper));
        released             = true;
        // Read from the queue entry, not from the published header, which belongs to the receiver
        // from here on.
        const bool shown     = last->show_frame;
        const bool existing  = last->show_existing_follows;
        advance_reorder_head(ec, m);
        // Counts pictures displayed, not packets packed: hidden pictures add nothing until their
        // show-existing packet goes out and adds one below.
        ec->total_input_count += shown ? 1 : 0;
        if (existing) {
            ObjectWrapper *hidden = pop_undisplayed(ec);
            if (!hidden) {
                rc = PIPELINE_ERROR_INTERNAL; // a picture that can never be shown
                break;
            }
            UdBufferHeader *h = static_cast<UdBufferHeader *>(hidden->payload);
            if ((rc = write_show_existing_packet(last, h))) {
                push_undisplayed(ec, hidden); // kept: the room was there a moment ago
                break;
            }
            publish_full_object(hidden);
            ++ec->total_input_count;
        }
        m = count_ready_packets(ec, &total);
    }
    // With terminating_picture_number 3, the stream ends when four pictures have been shown.
    // Requiring a release in this call keeps a later call that publishes nothing from sending a
    // second end-of-stream packet.
    if (!rc && released && ec->total_input_count == ec->terminating_picture_number + 1) {
        ObjectWrapper *w = nullptr;
        if (acquire_empty_object(ec->output_stream_fifo, &w) == UD_ErrorNone && w) {
            UdBufferHeader *eos = static_cast<UdBufferHeader *>(w->payload);
            eos->flags          = RYX_BUFFERFLAG_EOS;
            eos->n_filled_len   = 0;
            eos->p_buffer       = nullptr;
            publish_full_object(w);
        }
        release_references_at_end(scs);
        if (!scs->static_config.avif && ec->terminating_picture_number == 0)
            RYX_LOG_INF("Only a single picture was passed in. Consider setting avif=1 for improved efficiency and "
                         "reduced memory usage.\n");
    }
    mutex_unlock(ec->eos_mutex);
    return rc;
}

// Nothing to undo: the constructor looks up its FIFOs in the encoder handle's resources and does
// not create them.
extern "C" void packetization_context_dtor(void *context) { (void)context; }

extern "C" UdErrorType packetization_context_ctor(void **slot, EncHandle *h, uint32_t rate_control_index,
                                                  uint32_t demux_index, uint32_t me_index) {
    // The slot is written before the check, so after a failed allocation it holds null. The zeroed
    // memory also starts the failed flag at 0.
    PacketizationContext *ctx = static_cast<PacketizationContext *>(ryx_calloc(1, sizeof(PacketizationContext)));
    *slot                     = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/packetization_process", 63);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor                 = packetization_context_dtor;
    // This stage reads through consumer 0, while the three index arguments select which producer
    // FIFO it uses towards rate control, motion estimation and the picture manager.
    ctx->entropy_coding_input_fifo  = system_resource_get_consumer_fifo(h->inter_process[ENTROPY_CODING_RESULTS], 0);
    ctx->rate_control_tasks_output_fifo =
        system_resource_get_producer_fifo(h->inter_process[RATE_CONTROL_TASKS], rate_control_index);
    ctx->picture_decision_results_output_fifo =
        system_resource_get_producer_fifo(h->inter_process[PICTURE_DECISION_RESULTS], me_index);
    ctx->picture_manager_input_fifo =
        system_resource_get_producer_fifo(h->inter_process[PICTURE_DEMUX_RESULTS], demux_index);
    return UD_ErrorNone;
}

extern "C" void *packetization_kernel(void *context) {
    PacketizationContext *ctx = static_cast<PacketizationContext *>(context);
    ctx->dpb_disp_order = ctx->dpb_dec_order = 0;
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->entropy_coding_input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        if (ctx->failed) {
            // After a reported error the inputs still go back, so that no stage waits for them.
            const PictureControlSet *pcs =
                static_cast<PictureControlSet *>(static_cast<EntropyCodingResults *>(in->payload)->pcs_wrapper->payload);
            // Sent before release_picture because it reads the parent through pcs, which must not
            // be used once its wrapper has been returned.
            post_picture_done(ctx, pcs->scs, pcs);
            release_picture(ctx, in);
            continue;
        }
        process_picture(ctx, in);
    }
}
