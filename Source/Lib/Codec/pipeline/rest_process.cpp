/*
 * Runs the loop-restoration stage of the encoder. Each kernel thread takes one CDEF message per
 * segment, searches restoration filters for that segment and counts it under the picture's mutex.
 * The thread that counts the last segment finishes the picture: it settles and applies the
 * filters, copies statistics into the reference object, pads the reference, announces it to the
 * picture manager and posts one message per tile. Trial picture and scratch memory belong to each
 * thread's context, while the picture control set is shared between threads. Pictures without
 * restoration take the same path with the search left out, so later stages still get their
 * messages.
 */
#include "pipeline/rest_process.h"

#include <string.h>

#include "enc_handle.h"
#include "presets/enc_mode_config.h"
#include "prediction/inter_prediction.h"
#include "picture/pcs.h"
#include "picture/pic_stats.h"
#include "pipeline/recon_output.h"
#include "pipeline/process_messages.h"
#include "picture/reference_object.h"
#include "filters/restoration.h"
#include "filters/restoration_search.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"

namespace {

// True also for 8-bit content in a 16-bit pipeline. The reconstruction, the source and the trial
// picture are all chosen by this test, so their sample widths agree.
bool wide_samples(const SequenceControlSet *scs) { return scs->encoder_bit_depth > 8 || scs->is_16bit_pipeline; }

// AV1 does not allow loop restoration in a frame that uses intra block copy, so that flag
// overrides the setting.
bool restoration_active(const PictureParentControlSet *p) { return p->pd_signals.restoration_used && !p->allow_intrabc; }

void search_segment(RestContext *ctx, PictureControlSet *pcs, uint32_t segment) {
    PictureParentControlSet *p   = pcs->ppcs;
    SequenceControlSet      *scs = pcs->scs;
    const bool               wide = wide_samples(scs);
    UdPictureBufferDesc     *recon = nullptr;
    ryx_aom_get_recon_picture(pcs, &recon, wide);
    UdPictureBufferDesc *src = wide && pcs->input_frame16bit ? pcs->input_frame16bit : p->enhanced_picture;
    // Returning early leaves only the search undone: the caller still counts the segment, so the
    // picture completes. The trial picture and scratch are null when the constructor found
    // restoration disabled.
    if (!recon || !src || !ctx->trial_picture || !ctx->work)
        return;
    FrameBufferConfig degraded{}, source{}, trial{};
    picture_to_frame_buffer(recon, &degraded, scs->pad_right, scs->pad_bottom);
    // The trial picture gets the same padding arguments as the source it stands beside, zero for a
    // scaled source, so that both are described alike.
    if (pcs->scaled_source_picture) {
        picture_to_frame_buffer(pcs->scaled_source_picture, &source, 0, 0);
        picture_to_frame_buffer(ctx->trial_picture, &trial, 0, 0);
    } else {
        picture_to_frame_buffer(src, &source, scs->pad_right, scs->pad_bottom);
        picture_to_frame_buffer(ctx->trial_picture, &trial, scs->pad_right, scs->pad_bottom);
    }
    ryx_av1_restoration_seg_search(ctx->work, &degraded, &source, &trial, pcs, (int32_t)segment);
}

// Runs once per picture, on the thread that counted the last segment and with rest_search_mutex
// held. The order matters: filtering, statistics and reference padding must be done before the
// picture manager hears that the reference is ready, because later pictures may then start reading
// it.
void end_of_picture(RestContext *ctx, PictureControlSet *pcs, ObjectWrapper *pcs_wrapper) {
    PictureParentControlSet *p   = pcs->ppcs;
    SequenceControlSet      *scs = pcs->scs;
    if (!restoration_active(p)) {
        // No search ran, so the types are set here for all three planes.
        for (int pl = 0; pl < 3; ++pl) pcs->rst_info[pl].frame_restoration_type = RESTORE_NONE;
    } else {
        // Needs the results of every segment, and settles the plane types that the next test
        // reads.
        ryx_av1_rest_finish_search(pcs);
        const bool any = pcs->rst_info[0].frame_restoration_type != RESTORE_NONE ||
            pcs->rst_info[1].frame_restoration_type != RESTORE_NONE ||
            pcs->rst_info[2].frame_restoration_type != RESTORE_NONE;
        UdPictureBufferDesc *recon = nullptr;
        ryx_aom_get_recon_picture(pcs, &recon, wide_samples(scs));
        if (p->pd_signals.sg_ctrls.enabled)
            p->av1_cm->sg_frame_ep = most_used_index(p->av1_cm->sg_frame_ep_cnt);
        // Filtering is skipped when neither later pictures nor the reconstruction output need the
        // filtered samples; the chosen types stay in rst_info either way.
        if ((p->is_reference || scs->static_config.recon_enabled) && any && recon && ctx->work) {
            FrameBufferConfig fb{};
            picture_to_frame_buffer(recon, &fb, scs->pad_right, scs->pad_bottom);
            ryx_av1_loop_restoration_filter_frame(ctx->work, &fb, p->av1_cm, 0);
        }
    }
    // Every segment's search reads the scaled source, so it can be released only now that the last
    // one is counted.
    if (pcs->scaled_source_picture) {
        RYX_DELETE_OBJECT(pcs->scaled_source_picture);
    }
    if (p->reference_picture_wrapper)
        store_reference_statistics(pcs, scs);
    if (p->is_reference && p->reference_picture_wrapper)
        ryx_aom_pad_recon_and_update_ref(pcs, scs);
    // While super-resolution trials remain, the reconstruction is not final: SSIM, the
    // reconstruction output and the reference announcement are held back. PSNR is computed for
    // each trial even with the statistics report off.
    const bool trials_pending = p->superres_total_recode_loop != 0;
    const bool stats          = scs->static_config.enable_stat_report;
    if ((stats || trials_pending) && ryx_aom_psnr_calculations(pcs, scs, 0) != UD_ErrorNone)
        RYX_LOG_ERR("Couldn't allocate memory for uncompressed 10bit buffers for PSNR calculations\n");
    if (!trials_pending && stats && ryx_aom_ssim_calculations(pcs, scs, 0) != UD_ErrorNone)
        RYX_LOG_ERR("Couldn't allocate memory for uncompressed 10bit buffers for SSIM calculations\n");
    if (!trials_pending && scs->static_config.recon_enabled)
        ryx_aom_recon_output(pcs, scs);
    if (!trials_pending && p->is_reference && p->reference_picture_wrapper && ctx->picture_manager_fifo) {
        ObjectWrapper *w = nullptr;
        if (acquire_empty_object(ctx->picture_manager_fifo, &w) == UD_ErrorNone && w) {
            PictureDemuxResults *m = static_cast<PictureDemuxResults *>(w->payload);
            m->picture_type        = PM_INPUT_REFERENCE_READY;
            m->reference_wrapper   = p->reference_picture_wrapper;
            m->scs                 = scs;
            m->picture_number      = p->picture_number;
            // The receiver gets the reference through its own wrapper and picture number, so no
            // picture control set is attached.
            m->pcs_wrapper         = nullptr;
            publish_full_object(w);
        }
    }
    // Tiles are numbered in raster order: with 4 columns, row 1 and column 2 give index 1 * 4 + 2
    // = 6. All messages carry the same picture wrapper.
    const uint32_t cols = p->av1_cm->tiles_info.tile_cols, rows = p->av1_cm->tiles_info.tile_rows;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            ObjectWrapper *w = nullptr;
            if (acquire_empty_object(ctx->output_fifo, &w) != UD_ErrorNone || !w)
                return; // shut down
            RestResults *m = static_cast<RestResults *>(w->payload);
            m->pcs_wrapper = pcs_wrapper;
            m->tile_index  = (uint16_t)(r * cols + c);
            publish_full_object(w);
        }
}

} // namespace

// The strict comparison lets the lowest index win a tie: if entries 2 and 5 both hold the highest
// count, the result is 2. All-zero counts give 0.
extern "C" uint8_t most_used_index(const int32_t usage[16]) {
    uint8_t best = 0;
    for (uint8_t i = 1; i < 16; ++i)
        if (usage[i] > usage[best])
            best = i;
    return best;
}

// Copies what later pictures need into the reference object, so they need not go back to this
// picture's control sets. The caller must have checked that reference_picture_wrapper is not null.
extern "C" void store_reference_statistics(PictureControlSet *pcs, SequenceControlSet *scs) {
    PictureParentControlSet *p    = pcs->ppcs;
    ReferenceObject         *ref  = static_cast<ReferenceObject *>(p->reference_picture_wrapper->payload);
    const uint64_t           area = (uint64_t)p->aligned_width * p->aligned_height;
    // Areas become whole percentages, rounded down: 518400 of 1920x1080 samples gives 25. The
    // 64-bit product matters because 100 times an area above about 42.9 million would overflow 32
    // bits. Intra pictures (slice type 1) store 0 here, not 100, and an empty area also gives 0
    // instead of dividing by zero.
    ref->intra_coded_area         = p->slice_type == 1 || !area ? 0 : (uint8_t)(100 * (uint64_t)pcs->intra_coded_area / area);
    ref->skip_coded_area          = area ? (uint8_t)(100 * (uint64_t)pcs->skip_coded_area / area) : 0;
    ref->hp_coded_area            = area ? (uint8_t)(100 * (uint64_t)pcs->hp_coded_area / area) : 0;
    for (int i = 0; i < 4; ++i) ref->filter_level[i] = p->lf_params.loop_filter_level[i];
    ref->dlf_gain_permille    = pcs->dlf_gain_permille;
    ref->cdef_gain_per_mille  = pcs->cdef_gain_per_mille;
    ref->cdef_effectively_off = pcs->cdef_effectively_off;
    ref->cdef_strength_count  = p->cdef_params.nb_cdef_strengths;
    // The two constants bound the index whatever the strength count says.
    for (int i = 0; i < p->cdef_params.nb_cdef_strengths && i < CDEF_STRENGTH_ENTRIES && i < CDEF_MAX_STRENGTHS; ++i) {
        ref->cdef_y_strength[i]  = p->cdef_params.cdef_y_strength[i];
        ref->cdef_uv_strength[i] = p->cdef_params.cdef_uv_strength[i];
    }
    ref->tmp_layer_idx  = p->temporal_layer_index;
    ref->ref_frame_kind = (uint8_t)p->frm_hdr.frame_type;
    ref->ref_qp         = p->picture_qp;
    ref->ref_slice_type = (int32_t)p->slice_type;
    ref->ref_picture_number = p->picture_number;
    // What a later picture's motion-field projection reads of this one.
    ref->frame_info.frame_type = (int32_t)p->frm_hdr.frame_type;
    ref->frame_info.order_hint = (int32_t)p->cur_order_hint;
    if (const AV1Common *cm = p->av1_cm) {
        // Under super-resolution the upscaled width and the coded width differ, so both are kept.
        ref->upscaled_width = (uint16_t)cm->superres_upscaled_width;
        ref->frame_height   = (uint16_t)cm->frame_height;
        ref->coded_width    = (uint16_t)cm->frame_width;
    }
    for (int i = 0; i < REF_FRAMES - 1; ++i) ref->ref_order_hint[i] = p->ref_order_hints[i];
    // Per superblock, what the light-pass detectors and the depth refinement
    // of later pictures read of this one (the arrays were left as allocated).
    const size_t n = pcs->b64_total_count;
    ref->stats_width  = (uint16_t)p->aligned_width;
    ref->stats_height = (uint16_t)p->aligned_height;
    // Only sb_intra is tested, so the five arrays on each side must be allocated together, each
    // with at least n one-byte entries.
    if (ref->sb_intra && pcs->sb_intra) {
        memcpy(ref->sb_intra, pcs->sb_intra, n);
        memcpy(ref->sb_skip, pcs->sb_skip, n);
        memcpy(ref->sb_64x64_mvp, pcs->sb_64x64_mvp, n);
        memcpy(ref->sb_min_sq_size, pcs->sb_min_sq_size, n);
        memcpy(ref->sb_max_sq_size, pcs->sb_max_sq_size, n);
    }
    // Motion-search statistics exist only for inter pictures.
    const bool me = p->slice_type != 1 && p->me_64x64_sad_norm && p->me_8x8_sad_variance && n <= p->b64_total_count;
    // Zeros are written for intra pictures, so no values from earlier use of the arrays remain.
    // The same happens when n exceeds the parent's superblock count, which keeps the reads inside
    // its arrays.
    if (ref->sb_me_64x64_dist && ref->sb_me_8x8_cost_var) {
        for (size_t i = 0; i < n; ++i) {
            ref->sb_me_64x64_dist[i]   = me ? p->me_64x64_sad_norm[i] : 0;
            ref->sb_me_8x8_cost_var[i] = me ? p->me_8x8_sad_variance[i] : 0;
        }
    }
    (void)scs;
}

// The search runs outside the mutex so that segments proceed in parallel; only counting and
// finishing are serialized. Every segment must be counted, searched or not: with 4 segments, the
// thread that raises the count from 3 to 4 finishes the picture. Taking the lock also makes the
// other threads' search results visible to it.
extern "C" void rest_process_segment(RestContext *ctx, PictureControlSet *pcs, ObjectWrapper *pcs_wrapper,
                                     uint32_t segment) {
    if (restoration_active(pcs->ppcs))
        search_segment(ctx, pcs, segment);
    mutex_lock(pcs->rest_search_mutex);
    if (++pcs->tot_seg_searched_rest == pcs->rest_segments_total_count)
        end_of_picture(ctx, pcs, pcs_wrapper);
    mutex_unlock(pcs->rest_search_mutex);
}

// Frees only the two buffers the context allocated. The FIFOs and the context block itself are not
// released here.
extern "C" void rest_context_dtor(void *context) {
    RestContext *ctx = static_cast<RestContext *>(context);
    RYX_DELETE_OBJECT(ctx->trial_picture);
    ryx_aligned_free(ctx->work);
    ctx->work = nullptr;
}

// The slot and the destructor are set before anything else can fail, so after an error the caller
// can still reach and destroy a partly built context. The picture manager's queue numbers its
// producers separately, hence demux_index.
extern "C" UdErrorType rest_context_ctor(void **slot, EncHandle *h, const RestContextInitData *init, uint32_t index,
                                         uint32_t demux_index) {
    RestContext *ctx = static_cast<RestContext *>(ryx_calloc(1, sizeof(RestContext)));
    *slot            = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/rest_process", 70);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor           = rest_context_dtor;
    ctx->input_fifo           = system_resource_get_consumer_fifo(h->inter_process[CDEF_RESULTS], index);
    ctx->output_fifo          = system_resource_get_producer_fifo(h->inter_process[REST_RESULTS], index);
    ctx->picture_manager_fifo = system_resource_get_producer_fifo(h->inter_process[PICTURE_DEMUX_RESULTS], demux_index);
    const SequenceControlSet       *scs = h->scs_instances[0]->scs;
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    // This is still a success: the thread must count segments and forward pictures, which needs
    // the FIFOs but neither buffer.
    if (!restoration_enabled(init->enc_mode, c.enable_restoration, scs->input_resolution, c.fast_decode, c.avif,
                             scs->all_intra, c.rtc))
        return UD_ErrorNone;
    PictureBufferDescInitData d{};
    // Sized for the largest input, so one buffer serves every picture this thread handles.
    d.max_width    = scs->max_input_luma_width;
    d.max_height   = scs->max_input_luma_height;
    d.bit_depth    = wide_samples(scs) ? 16 : 8;
    d.color_format = scs->encoder_color_format;
    d.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
    d.left_padding = d.right_padding = d.top_padding = d.bottom_padding = 32;
    const int32_t rc = ryx_new_object(&ctx->trial_picture, picture_buffer_desc_ctor, &d);
    if (rc != UD_ErrorNone)
        return (UdErrorType)rc;
    // The filter needs the scratch as well as the self-guided search.
    ctx->work = static_cast<int32_t *>(ryx_aligned_malloc(2 * RESTORATION_WORK_HALF * sizeof(int32_t), 64));
    if (!ctx->work) {
        log_alloc_failure("Source/Lib/Codec/rest_process", 90);
        return UD_ErrorInsufficientResources;
    }
    return UD_ErrorNone;
}

extern "C" void *rest_kernel(void *context) {
    RestContext *ctx = static_cast<RestContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        // Shutdown of the input FIFO is the normal way out of the loop and ends the thread.
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        const CdefResults *m   = static_cast<const CdefResults *>(in->payload);
        PictureControlSet *pcs = static_cast<PictureControlSet *>(m->pcs_wrapper->payload);
        rest_process_segment(ctx, pcs, m->pcs_wrapper, m->segment_index);
        // Only the CDEF message is given back. The picture's wrapper is not released here; it
        // travels on in the tile messages.
        release_object_reference(in);
    }
}
