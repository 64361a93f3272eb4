/*
 * Turns each finished picture into deblocked samples and a set of CDEF work messages. A thread
 * loop takes one picture per message, deblocks it as a whole and saves the lines that restoration
 * needs from this state. It then leaves plane pointers, segment counts and reset counters in the
 * picture control set and posts one message per CDEF segment. All of that shared state has to be
 * complete before the first message goes out, since a CDEF thread may start on it at once.
 */
#include "pipeline/dlf_process.h"

#include "filters/deblocking_filter.h"
#include "enc_handle.h"
#include "prediction/inter_prediction.h"
#include "picture/pcs.h"
#include "pipeline/process_messages.h"
#include "filters/restoration.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

namespace {

bool any_luma_level(const PictureParentControlSet *p) {
    return p->lf_params.loop_filter_level[0] || p->lf_params.loop_filter_level[1];
}

// The level search may leave either distortion at -1, meaning not measured, and only the missing
// ones are computed here. The levels are cleared before the filter call when both values are known
// and filtering does not win.
void deblock(PictureControlSet *pcs) {
    PictureParentControlSet *p   = pcs->ppcs;
    SequenceControlSet      *scs = pcs->scs;
    const bool               hbd = scs->encoder_bit_depth > 8 || scs->is_16bit_pipeline;
    UdPictureBufferDesc     *recon = nullptr;
    ryx_aom_get_recon_picture(pcs, &recon, hbd);
    ryx_av1_loop_filter_init(p);
    UdPictureBufferDesc *source = hbd && pcs->input_frame16bit ? pcs->input_frame16bit : p->enhanced_picture;
    ryx_av1_pick_filter_level(source, pcs, 0);
    // Has to be measured before the filter call below, because that call changes the
    // reconstruction in place and the unfiltered samples are then gone.
    if (pcs->dlf_unfiltered_distortion == -1 && any_luma_level(p)) {
        pcs->dlf_unfiltered_distortion = (int64_t)ryx_av1_compute_plane_distortion(pcs, recon, 0);
        // Filtering that cannot beat the unfiltered picture is dropped.
        if (pcs->dlf_filtered_distortion != -1 && pcs->dlf_filtered_distortion >= pcs->dlf_unfiltered_distortion)
            for (int i = 0; i < 4; ++i) p->lf_params.loop_filter_level[i] = 0;
    }
    ryx_av1_loop_filter_frame(recon, pcs, 0, 3);
    if (pcs->dlf_filtered_distortion == -1 && any_luma_level(p))
        pcs->dlf_filtered_distortion = (int64_t)ryx_av1_compute_plane_distortion(pcs, recon, 0);
    const int64_t before = pcs->dlf_unfiltered_distortion, after = pcs->dlf_filtered_distortion;
    // Share of the distortion removed, in thousandths: 2000 before and 1500 after give 1000 - 750
    // = 250. A rise gives a negative value, and a picture with both luma levels at zero, or with
    // no distortion to begin with, gives 0.
    pcs->dlf_gain_permille = before > 0 && any_luma_level(p) ? (int32_t)(1000 - after * 1000 / before) : 0;
}

// The plane's first visible sample (2 bytes per sample in 16-bit pictures).
uint8_t *plane_origin(const UdPictureBufferDesc *pic, int plane, bool hbd) {
    const uint32_t bytes = hbd ? 2 : 1;
    if (plane == 0)
        return pic->plane_y + ((size_t)pic->origin_y * pic->stride_y + pic->origin_x) * bytes;
    // Format 3 keeps chroma at full size. Any other format halves both origins, so a luma origin
    // of 80 becomes 40 before the stride is applied.
    const uint32_t ss = pic->color_format == 3 ? 0 : 1;
    uint8_t       *base   = plane == 1 ? pic->plane_cb : pic->plane_cr;
    const uint32_t stride = plane == 1 ? pic->stride_cb : pic->stride_cr;
    return base + ((size_t)(pic->origin_y >> ss) * stride + (pic->origin_x >> ss)) * bytes;
}

} // namespace

extern "C" void dlf_process_picture(PictureControlSet *pcs, ObjectWrapper *pcs_wrapper, ObjectFifo *output) {
    PictureParentControlSet *p   = pcs->ppcs;
    SequenceControlSet      *scs = pcs->scs;
    const bool               hbd = scs->encoder_bit_depth > 8 || scs->is_16bit_pipeline;
    // -1 means not measured. A picture that skips deblocking keeps a gain of -1, which stays
    // distinct from the 0 of a picture whose filter was switched off.
    pcs->dlf_unfiltered_distortion = pcs->dlf_filtered_distortion = -1;
    pcs->dlf_gain_permille                                        = -1;
    pcs->cdef_gain_per_mille                                      = -1; // until the CDEF search measures it
    const uint32_t tile_groups = (uint32_t)pcs->tile_group_column_count * pcs->tile_group_row_count;
    // With dlf_in_encode_pass set, a picture of one tile group is taken as it arrives; with
    // several groups it is still deblocked here.
    if (p->dlf_ctrls.enabled && (!p->dlf_ctrls.dlf_in_encode_pass || tile_groups > 1))
        deblock(pcs);
    UdPictureBufferDesc *recon = nullptr;
    ryx_aom_get_recon_picture(pcs, &recon, hbd);
    // Units are counted on the picture's own (resized, upscaled) size; a
    // picture whose units would not fit codes no restoration.
    if (p->pd_signals.restoration_used && ryx_av1_restoration_count_picture_units(pcs, p->av1_cm) != 0) {
        RYX_LOG_ERR("restoration units do not fit the picture's arrays\n");
        p->pd_signals.restoration_used = 0;
    }
    // These lines must come from the deblocked picture, so they are copied while no CDEF message
    // exists that could lead to changed samples.
    if (p->pd_signals.restoration_used && recon) {
        FrameBufferConfig fb{};
        picture_to_frame_buffer(recon, &fb, scs->pad_right, scs->pad_bottom);
        ryx_av1_loop_restoration_save_boundary_lines(&fb, p->av1_cm, 0);
    }
    if (scs->seq_header.enable_cdef && p->pd_signals.cdef_level && recon) {
        const UdPictureBufferDesc *src = hbd && pcs->input_frame16bit ? pcs->input_frame16bit : p->enhanced_picture;
        for (int plane = 0; plane < 3; ++plane) {
            pcs->cdef_recon[plane]  = plane_origin(recon, plane, hbd);
            pcs->cdef_source[plane] = src ? plane_origin(src, plane, hbd) : nullptr;
        }
    }
    pcs->cdef_segments_column_count = (uint16_t)scs->cdef_segment_columns;
    pcs->cdef_segments_row_count    = (uint16_t)scs->cdef_segment_rows;
    pcs->tot_seg_searched_cdef      = 0;
    pcs->cdef_segments_total_count  = (uint16_t)(scs->cdef_segment_columns * scs->cdef_segment_rows);
    // With 4 columns and 3 rows this posts segments 0 to 11, each carrying the same picture
    // wrapper; no further reference is taken for them here.
    for (uint32_t s = 0; s < pcs->cdef_segments_total_count; ++s) {
        ObjectWrapper *w = nullptr;
        if (acquire_empty_object(output, &w) != UD_ErrorNone || !w)
            return; // shut down
        DlfResults *r    = static_cast<DlfResults *>(w->payload);
        r->pcs_wrapper   = pcs_wrapper;
        r->segment_index = s;
        publish_full_object(w);
    }
}

extern "C" void dlf_context_dtor(void *context) { (void)context; }

extern "C" UdErrorType dlf_context_ctor(void **slot, EncHandle *h, uint32_t index) {
    DlfContext *ctx = static_cast<DlfContext *>(ryx_calloc(1, sizeof(DlfContext)));
    *slot           = ctx;
    if (!ctx) {
        RYX_LOG_ERR("allocate memory failed\n");
        log_alloc_failure("Source/Lib/Codec/dlf_process", 40);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor  = dlf_context_dtor;
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->inter_process[ENC_DEC_RESULTS], index);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[DLF_RESULTS], index);
    return UD_ErrorNone;
}

extern "C" void *dlf_kernel(void *context) {
    DlfContext *ctx = static_cast<DlfContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        ObjectWrapper *pw = static_cast<EncDecResults *>(in->payload)->pcs_wrapper;
        dlf_process_picture(static_cast<PictureControlSet *>(pw->payload), pw, ctx->output_fifo);
        // The message is given back only after the picture has been processed, as the picture
        // wrapper was read from its payload.
        release_object_reference(in);
    }
}
