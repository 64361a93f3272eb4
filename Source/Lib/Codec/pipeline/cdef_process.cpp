/*
 * Runs the constrained directional enhancement stage between deblocking and restoration. Worker
 * threads take one segment at a time and measure, for each 64x64 block in it, the distortion that
 * every candidate strength would leave, without changing the reconstruction. A counter under the
 * picture's mutex finds the last segment; that thread alone chooses the strengths, filters the
 * picture, upscales it where super-resolution is in use and posts the restoration segments. The
 * distortion tables, skip marks and directions in the picture control set carry the results from
 * the first step to the second.
 */
#include "pipeline/cdef_process.h"

#include <string.h>

#include "filters/cdef.h"
#include "pipeline/dlf_process.h"
#include "enc_handle.h"
#include "presets/enc_mode_controls.h"
#include "prediction/inter_prediction.h"
#include "picture/pcs.h"
#include "pipeline/pic_manager_process.h"
#include "pipeline/process_messages.h"
#include "filters/restoration.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "scaling/scaled_pictures.h"
#include "picture/sequence_control_set.h"
#include "scaling/superres_upscale.h"

namespace {

const int32_t kBorder = 2; // the filter reads two samples beyond the block

// True also for 8-bit video in the 16-bit pipeline: the answer is about how samples are stored,
// not about their depth. Buffer choice, pointer casts and byte offsets below all depend on it.
bool wide_samples(const SequenceControlSet *scs) { return scs->encoder_bit_depth > 8 || scs->is_16bit_pipeline; }

// One candidate position of the concatenated first- and second-pass lists.
uint8_t candidate(const CdefControls &c, uint32_t k, bool chroma) {
    // With a first_pass_count of 4, k = 3 reads the last first-pass entry and k = 5 reads entry 1
    // of the second pass. The same k indexes the distortion tables, so the order of the lists must
    // not change between search and selection.
    if (k < c.first_pass_count)
        return chroma ? c.chroma_first_pass[k] : c.first_pass[k];
    return chroma ? c.chroma_second_pass[k - c.first_pass_count] : c.second_pass[k - c.first_pass_count];
}

// The block of a plane with its border (where neighbours exist) as 16-bit samples; elsewhere the not-available value.
void load_block(uint16_t *work, const uint8_t *plane, int32_t stride, bool wide, int32_t x0, int32_t y0, int32_t w,
                int32_t h, int32_t plane_w, int32_t plane_h) {
    // Clears the whole buffer, not just the border, because it is reused for blocks of different
    // sizes and positions; otherwise samples of the previous block would pass for neighbours.
    for (int32_t i = 0; i < CDEF_INBUF_SIZE; ++i) work[i] = CDEF_VERY_LARGE;
    // A side gets its border only if the plane goes on there. In a plane 200 samples wide, the
    // block at x0 = 128 ends at 192 and gets two columns on the right, while the one at 192 is 8
    // wide and gets none.
    const int32_t left = x0 > 0 ? kBorder : 0, top = y0 > 0 ? kBorder : 0;
    const int32_t right  = x0 + w < plane_w ? kBorder : 0;
    const int32_t bottom = y0 + h < plane_h ? kBorder : 0;
    for (int32_t y = -top; y < h + bottom; ++y)
        for (int32_t x = -left; x < w + right; ++x) {
            const size_t o = (size_t)(y0 + y) * stride + (x0 + x);
            work[(CDEF_VBORDER + y) * CDEF_BSTRIDE + CDEF_HBORDER + x] =
                wide ? reinterpret_cast<const uint16_t *>(plane)[o] : plane[o];
        }
}

} // namespace

// Measures the candidates for the 64x64 blocks of one segment. The block ranges of neighbouring
// segments meet end to end, so threads working on the same picture write different entries of the
// tables and need no lock here. Results are left in cdef_skip_sb, cdef_mse_luma, cdef_mse_chroma
// and cdef_block_data, all but the last of which are indexed directly by the block's raster
// number.
extern "C" void cdef_process_segment(PictureControlSet *pcs, SequenceControlSet *scs, uint32_t segment) {
    PictureParentControlSet *p  = pcs->ppcs;
    const CdefControls      &cc = p->pd_signals.cdef_ctrls;
    const AV1Common         *cm = p->av1_cm;
    if (!scs->seq_header.enable_cdef || !p->pd_signals.cdef_level || !pcs->cdef_recon[0] || !pcs->cdef_source[0])
        return;
    const bool    wide   = wide_samples(scs);
    // A base_qindex of 130 gives 2 + 3 = 5; over the range 0 to 255 damping runs from 3 to 6. The
    // shift is 0 for 8-bit and 2 for 10-bit video, also when 8-bit samples are stored in 16 bits.
    const int32_t damping = (p->base_qindex >> 6) + 3, shift = (int32_t)scs->encoder_bit_depth - 8;
    // Mode info units are 4x4 samples, 16 to a 64x64 block, and a partial block at the edge
    // counts: 270 rows of units (1080 lines) give 285 / 16 = 17 block rows.
    const int32_t nhfb = (cm->mi_cols + 15) / 16, nvfb = (cm->mi_rows + 15) / 16;
    const uint32_t c = pcs->cdef_segments_column_count ? pcs->cdef_segments_column_count : 1;
    const uint32_t r = pcs->cdef_segments_row_count ? pcs->cdef_segments_row_count : 1;
    const uint32_t sx = segment % c, sy = segment / c;
    const uint32_t candidates = (uint32_t)cc.first_pass_count + cc.second_pass_count;
    UdPictureBufferDesc *recon = nullptr;
    ryx_aom_get_recon_picture(pcs, &recon, wide);
    const UdPictureBufferDesc *src = wide && pcs->input_frame16bit ? pcs->input_frame16bit : p->enhanced_picture;
    uint16_t *work     = static_cast<uint16_t *>(ryx_malloc(CDEF_INBUF_SIZE * sizeof(uint16_t)));
    uint8_t  *filtered = static_cast<uint8_t *>(ryx_malloc(128 * 128 * sizeof(uint16_t)));
    if (!work || !filtered || !recon || !src) {
        ryx_free(work);
        ryx_free(filtered);
        // Unsearched: the selection leaves these blocks out, and the filter
        // finds their directions itself (none were recorded).
        for (uint32_t fbr = segment_start(sy, (uint32_t)nvfb, r);
             pcs->cdef_skip_sb && fbr < segment_start(sy + 1, (uint32_t)nvfb, r); ++fbr)
            for (uint32_t fbc = segment_start(sx, (uint32_t)nhfb, c); fbc < segment_start(sx + 1, (uint32_t)nhfb, c);
                 ++fbc)
                pcs->cdef_skip_sb[fbr * (uint32_t)nhfb + fbc] = 1;
        return;
    }
    const int32_t strides[3]  = {(int32_t)recon->stride_y, (int32_t)recon->stride_cb, (int32_t)recon->stride_cr};
    const int32_t sstrides[3] = {(int32_t)src->stride_y, (int32_t)src->stride_cb, (int32_t)src->stride_cr};
    CdefList      dlist[256];
    CdefFbDirVar  dv;
    const int32_t planes = scs->encoder_color_format == COLOR_FORMAT_YUV400 ? 1 : 3;
    for (uint32_t fbr = segment_start(sy, (uint32_t)nvfb, r); fbr < segment_start(sy + 1, (uint32_t)nvfb, r); ++fbr)
        for (uint32_t fbc = segment_start(sx, (uint32_t)nhfb, c); fbc < segment_start(sx + 1, (uint32_t)nhfb, c);
             ++fbc) {
            const uint32_t f = fbr * (uint32_t)nhfb + fbc;
            // Marked as skipped until the block proves to have something to filter, so both early
            // exits below leave a valid mark. The distortions of a skipped block are not written
            // and may be those of an earlier picture.
            pcs->cdef_skip_sb[f] = 1;
            const MbModeInfo *mi = pcs->mi_grid_base ? pcs->mi_grid_base[16 * fbr * pcs->mi_stride + 16 * fbc] : nullptr;
            if (!mi)
                continue;
            const int32_t count = ryx_aom_sb_compute_cdef_list(pcs, cm, (int32_t)(16 * fbr), (int32_t)(16 * fbc),
                                                               dlist, BLOCK_64X64);
            if (count == 0)
                continue;
            pcs->cdef_skip_sb[f] = 0;
            // The directions found here are the ones the picture's filter applies.
            CdefFbDirVar *dvp = pcs->cdef_block_data
                ? reinterpret_cast<CdefFbDirVar *>(pcs->cdef_block_data + (size_t)f * sizeof(CdefFbDirVar))
                : &dv;
            // Luma has to come first: its pass fills the directions and variances in dvp, and the
            // chroma passes work from the same record.
            for (int32_t pl = 0; pl < planes; ++pl) {
                const int32_t xd = pl ? scs->subsampling_x : 0, yd = pl ? scs->subsampling_y : 0;
                const int32_t plane_w = (cm->mi_cols * 4) >> xd, plane_h = (cm->mi_rows * 4) >> yd;
                const int32_t x0 = (int32_t)(64 * fbc) >> xd, y0 = (int32_t)(64 * fbr) >> yd;
                // Clips the block to the plane. With 1080 luma lines, the block row at y0 = 1024
                // is only 56 lines high.
                const int32_t w = (64 >> xd) < plane_w - x0 ? 64 >> xd : plane_w - x0;
                const int32_t h = (64 >> yd) < plane_h - y0 ? 64 >> yd : plane_h - y0;
                // One load serves all candidates of the plane, since the filter reads from work
                // and writes to filtered. Each strength is thus tried on the same unfiltered
                // samples.
                load_block(work, pcs->cdef_recon[pl], strides[pl], wide, x0, y0, w, h, plane_w, plane_h);
                const uint8_t *s = pcs->cdef_source[pl] + ((size_t)y0 * sstrides[pl] + x0) * (wide ? 2 : 1);
                const int32_t  bsize = pl == 0 ? CDEF_BLOCK_8X8
                     : xd && yd          ? CDEF_BLOCK_4X4
                     : xd                ? CDEF_BLOCK_4X8
                                         : CDEF_BLOCK_8X4;
                // Luma may be measured on a subset of rows to save time, with a step of at most 4;
                // chroma uses every row. A search_step of 8 becomes 4, and 0 becomes 1 in
                // row_step, which also serves as a multiplier below and so must not be 0.
                const uint8_t step = pl == 0 ? (cc.search_step < 4 ? cc.search_step : 4) : 1;
                const uint8_t row_step = step ? step : 1;
                // Shared by all candidates of the plane, so that the direction search is not
                // repeated for each strength.
                int32_t       dirinit  = 0;
                for (uint32_t k = 0; k < candidates; ++k) {
                    const uint8_t v = candidate(cc, k, pl != 0);
                    // The first chroma plane records the marker value for a candidate without a
                    // chroma strength. The second reads the same list and skips the same k, so
                    // nothing is added on top of the marker.
                    if (pl && v == CDEF_NO_STRENGTH) {
                        if (pl == 1)
                            pcs->cdef_mse_chroma[f][k] = CDEF_NO_CHROMA_DISTORTION;
                        continue;
                    }
                    // The upper bits hold the primary strength and the low two the secondary one,
                    // whose code 3 means strength 4: v = 23 gives pri = 5 and sec = 4.
                    const int32_t pri = v >> 2, sec = (v & 3) == 3 ? 4 : v & 3;
                    // Packed output (stride 0): block i at i x its size, the layout the distortion reads.
                    ryx_aom_cdef_filter_fb(wide ? nullptr : filtered, wide ? reinterpret_cast<uint16_t *>(filtered) : nullptr,
                                           0, work + CDEF_VBORDER * CDEF_BSTRIDE + CDEF_HBORDER, xd, yd, dvp->dir,
                                           &dirinit, dvp->var, pl, dlist, count, pri, sec, damping, damping, shift,
                                           row_step);
                    // The multiplication makes up for the rows left out: at a step of 2 the
                    // measured sum is doubled, which keeps luma figures on the same scale as the
                    // chroma ones measured at full density.
                    const uint64_t d =
                        (wide ? ryx_compute_cdef_dist_16bit(reinterpret_cast<const uint16_t *>(s), sstrides[pl],
                                                            reinterpret_cast<const uint16_t *>(filtered), dlist, count,
                                                            bsize, shift, row_step)
                              : ryx_compute_cdef_dist_8bit(s, sstrides[pl], filtered, dlist, count, bsize, shift,
                                                           row_step)) *
                        row_step;
                    // Luma and the first chroma plane overwrite what the table held before, and
                    // the second chroma plane adds to the first. The planes must therefore be
                    // visited in this order.
                    if (pl == 0)
                        pcs->cdef_mse_luma[f][k] = d;
                    else if (pl == 1)
                        pcs->cdef_mse_chroma[f][k] = d;
                    else
                        pcs->cdef_mse_chroma[f][k] += d;
                }
            }
        }
    ryx_free(work);
    ryx_free(filtered);
}

// Widens each plane in place. The samples are first copied aside, borders included, because the
// wider output lands on the very rows it is computed from. A plane without a buffer is passed
// over.
extern "C" int32_t super_res_upscale_recon(PictureControlSet *pcs, SequenceControlSet *scs) {
    PictureParentControlSet *p    = pcs->ppcs;
    const bool               wide = wide_samples(scs);
    UdPictureBufferDesc     *recon = nullptr;
    ryx_aom_get_recon_picture(pcs, &recon, wide);
    if (!recon)
        return UD_ErrorBadParameter;
    uint8_t *planes[3]  = {recon->plane_y, recon->plane_cb, recon->plane_cr};
    uint32_t strides[3] = {recon->stride_y, recon->stride_cb, recon->stride_cr};
    const uint32_t bytes = wide ? 2 : 1;
    for (int pl = 0; pl < 3; ++pl) {
        if (!planes[pl])
            continue;
        // Counts the lines above and below the picture as well, so that the copy has the same
        // layout as the plane and one offset serves both.
        const uint32_t rows = (uint32_t)(pl ? (recon->height + recon->origin_bottom_y + recon->origin_y) >> scs->subsampling_y
                                            : recon->height + recon->origin_bottom_y + recon->origin_y);
        const size_t size = (size_t)strides[pl] * rows * bytes;
        uint8_t     *copy = static_cast<uint8_t *>(ryx_aligned_malloc(size, 64));
        if (!copy) {
            RYX_LOG_ERR("allocate memory failed\n");
            log_alloc_failure("Source/Lib/Codec/cdef_process", 120);
            return UD_ErrorInsufficientResources;
        }
        memcpy(copy, planes[pl], size);
        const int32_t ss   = pl ? scs->subsampling_x : 0;
        const uint32_t oy  = pl ? (uint32_t)recon->origin_y >> scs->subsampling_y : recon->origin_y;
        const uint32_t ox  = pl ? (uint32_t)recon->origin_x >> scs->subsampling_x : recon->origin_x;
        // Byte distance from the start of the buffer to the first picture sample, hence the factor
        // of 2 for wide samples.
        const size_t  off  = ((size_t)oy * strides[pl] + ox) * bytes;
        // Rounds up for subsampled chroma: 135 luma lines have 68 chroma lines, and a plain shift
        // would lose the last one.
        const int32_t hgt  = pl ? (p->frame_height + scs->subsampling_y) >> scs->subsampling_y : p->frame_height;
        ryx_av1_upscale_normative_plane(p->av1_cm, copy + off, (int32_t)strides[pl], planes[pl] + off,
                                        (int32_t)strides[pl], hgt, ss, (int32_t)scs->encoder_bit_depth, wide);
        ryx_aligned_free(copy);
    }
    return UD_ErrorNone;
}

namespace {

// The picture's strengths and filter, then everything restoration needs; 0 or an error.
int32_t cdef_end_of_picture(PictureControlSet *pcs) {
    // Runs once per picture, after its last segment, with the search mutex held by the caller. The
    // order matters: the choice of strengths needs all distortions, the filter needs the
    // strengths, and upscaling must work on filtered samples.
    PictureParentControlSet *p   = pcs->ppcs;
    SequenceControlSet      *scs = pcs->scs;
    const bool               wide = wide_samples(scs);
    // Stays -1 unless the strengths turn out below to be a single pair of zeros, which sets it to
    // 0.
    pcs->cdef_effectively_off     = -1;
    CdefParams &cp                = p->cdef_params;
    if (scs->seq_header.enable_cdef && p->pd_signals.cdef_level) {
        // The selection reads the lists the segments were measured with.
        const CdefControls  &c  = p->pd_signals.cdef_ctrls;
        CdefPictureControls &pc = p->cdef_ctrls;
        pc.enabled              = 1;
        pc.first_pass_count     = c.first_pass_count;
        pc.second_pass_count    = c.second_pass_count;
        memcpy(pc.cdef_first_pass_strengths, c.first_pass, c.first_pass_count);
        memcpy(pc.cdef_second_pass_strengths, c.second_pass, c.second_pass_count);
        ryx_aom_finish_cdef_search(pcs);
        // The filtered samples matter only to restoration, to later pictures that predict from
        // this one and to the reconstruction output. With none of these the filtering is saved,
        // while the chosen strengths stay in cdef_params.
        const bool needed = p->pd_signals.restoration_used || p->is_reference || scs->static_config.recon_enabled;
        // A nonzero cdef_bits means that blocks choose among several strengths, so zeros in entry
        // 0 alone do not show that there is nothing to do.
        if (needed && (cp.cdef_bits || cp.cdef_y_strength[0] || cp.cdef_uv_strength[0]))
            cdef_filter_picture(scs, pcs);
    } else {
        cp.cdef_bits           = 0;
        cp.cdef_y_strength[0]  = 0;
        cp.cdef_uv_strength[0] = 0;
        cp.nb_cdef_strengths   = 1;
        // Written to the frame header too: left alone it kept the value of
        // whichever picture last used this pooled record.
        cp.cdef_damping = (uint8_t)(p->base_qindex / 64 + 3);
    }
    if (cp.nb_cdef_strengths == 1 && !cp.cdef_y_strength[0] && !cp.cdef_uv_strength[0])
        pcs->cdef_effectively_off = 0;
    UdPictureBufferDesc *recon = nullptr;
    ryx_aom_get_recon_picture(pcs, &recon, wide);
    if (p->pd_signals.restoration_used && !p->allow_intrabc && recon) {
        FrameBufferConfig fb{};
        picture_to_frame_buffer(recon, &fb, scs->pad_right, scs->pad_bottom);
        ryx_av1_loop_restoration_save_boundary_lines(&fb, p->av1_cm, 1);
    }
    int32_t rc = UD_ErrorNone;
    if (!p->allow_intrabc && p->superres_in_use)
        rc = super_res_upscale_recon(pcs, scs);
    // The reconstruction now has its upscaled size; the coded source (scaled by resize or
    // super-resolution) is brought to that size for the restoration search.
    if (!rc && (scs->static_config.resize_mode || p->superres_in_use) && recon) {
        const uint16_t up_w = p->resize_width, up_h = p->resize_height;
        if (scs->static_config.resize_mode) {
            recon->width  = up_w;
            recon->height = up_h;
        }
        const UdPictureBufferDesc *src = wide && pcs->input_frame16bit ? pcs->input_frame16bit : p->enhanced_picture;
        // The scaled source is made only when restoration will compare against it and its size
        // differs from the target. Otherwise the slot is not touched.
        if (p->pd_signals.restoration_used && src && (src->width != up_w || src->height != up_h)) {
            // A slot left from an earlier picture is freed before it is filled again.
            if (pcs->scaled_source_picture)
                ryx_aom_free_scaled_picture(&pcs->scaled_source_picture);
            rc = ryx_aom_alloc_scaled_picture(&pcs->scaled_source_picture, src, up_w, up_h);
            if (!rc)
                rc = ryx_aom_scale_source_and_references(src, pcs->scaled_source_picture,
                                                         (int32_t)scs->encoder_bit_depth, 3, scs->subsampling_x,
                                                         scs->subsampling_y, src->packed_flag, 7, 0);
            // Drops a half-made picture so that the slot does not offer unfinished samples; the
            // error still goes back to the caller.
            if (rc)
                ryx_aom_free_scaled_picture(&pcs->scaled_source_picture);
        }
    }
    return rc;
}

} // namespace

// Counts a finished segment. The thread that brings the counter to the total does the
// end-of-picture work while still holding the mutex; the others return 0 at once. Only that last
// call can return an error.
extern "C" int32_t cdef_segment_done(PictureControlSet *pcs, ObjectWrapper *pcs_wrapper, ObjectFifo *output) {
    SequenceControlSet *scs = pcs->scs;
    int32_t             rc  = UD_ErrorNone;
    mutex_lock(pcs->cdef_search_mutex);
    if (++pcs->tot_seg_searched_cdef == pcs->cdef_segments_total_count) {
        rc = cdef_end_of_picture(pcs);
        pcs->rest_segments_column_count = (uint8_t)scs->rest_segment_columns;
        pcs->rest_segments_row_count    = (uint8_t)scs->rest_segment_rows;
        pcs->rest_segments_total_count  = (uint16_t)(scs->rest_segment_columns * scs->rest_segment_rows);
        // The counters are reset before the loop below publishes anything, because a restoration
        // thread may start on the first segment while the others are still being posted.
        pcs->tot_seg_searched_rest      = 0;
        // The pool hands this control set back with another picture's marks: each picture pads its own.
        for (int pl = 0; pl < 3; ++pl) pcs->rest_padded_count[pl] = 0;
        // The restoration segments still go out after an error, so that the picture drains.
        for (uint32_t s = 0; s < pcs->rest_segments_total_count; ++s) {
            ObjectWrapper *w = nullptr;
            if (acquire_empty_object(output, &w) != UD_ErrorNone || !w)
                break; // shut down
            CdefResults *m   = static_cast<CdefResults *>(w->payload);
            m->pcs_wrapper   = pcs_wrapper;
            m->segment_index = s;
            // The message must be complete by now: once published, it may be picked up by another
            // thread at any moment.
            publish_full_object(w);
        }
    }
    mutex_unlock(pcs->cdef_search_mutex);
    return rc;
}

extern "C" void cdef_context_dtor(void *context) { (void)context; }

// The index selects this thread's own consumer fifo on the deblocking results and its producer
// fifo on this stage's results. The slot is written before the check, so it holds null after a
// failed allocation.
extern "C" UdErrorType cdef_context_ctor(void **slot, EncHandle *h, uint32_t index) {
    CdefContext *ctx = static_cast<CdefContext *>(ryx_calloc(1, sizeof(CdefContext)));
    *slot            = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/cdef_process", 60);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor  = cdef_context_dtor;
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->inter_process[DLF_RESULTS], index);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[CDEF_RESULTS], index);
    return UD_ErrorNone;
}

// Thread body: handles one segment message per round and ends when the input fifo shuts down or
// hands out no object.
extern "C" void *cdef_kernel(void *context) {
    CdefContext *ctx = static_cast<CdefContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        const DlfResults  *m   = static_cast<const DlfResults *>(in->payload);
        PictureControlSet *pcs = static_cast<PictureControlSet *>(m->pcs_wrapper->payload);
        cdef_process_segment(pcs, pcs->scs, m->segment_index);
        // Called even if the segment had nothing to measure, for instance with the filter off.
        // Without that count the picture would never reach its total and restoration would wait
        // for it for good.
        const int32_t rc = cdef_segment_done(pcs, m->pcs_wrapper, ctx->output_fifo);
        if (rc)
            report_pipeline_error(pcs->scs->encode_context, (uint32_t)rc);
        // Released last, because m points into this object's payload and is read up to the call
        // above.
        release_object_reference(in);
    }
}
