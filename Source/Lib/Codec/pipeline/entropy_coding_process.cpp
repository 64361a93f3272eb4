/*
 * Each message names one tile of a picture; the thread writes that tile's superblocks with the
 * tile's own coder and, if the other tiles are done too, posts the picture onward. The first
 * thread to reach a picture resets the coders, start CDFs and neighbour arrays of its tiles under
 * the picture's mutex. The same mutex guards the per-tile done flags, which decide who posts.
 * Between the two locked sections, tiles of one picture can be coded in parallel, as the writer
 * state sits in each thread's own context.
 */
#include "pipeline/entropy_coding_process.h"

#include "entropy/cdf_defaults.h"
#include "enc_handle.h"
#include "common/neighbor_arrays.h"
#include "picture/pcs.h"
#include "pipeline/picture_decision_process.h"
#include "pipeline/pic_manager_process.h"
#include "pipeline/process_messages.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

namespace {

// The arrays whose contexts the tile writer reads.
const int kEntropyArrays[] = {EP_NA_PARTITION_CONTEXT, EP_NA_LUMA_COEFF_CTX, EP_NA_CB_COEFF_CTX, EP_NA_CR_COEFF_CTX,
                              EP_NA_TXFM_CONTEXT};

} // namespace

// Clears what an earlier picture left in the tile's context arrays, so that its first blocks see
// no stale neighbours. A missing table, tile entry or single array is passed over.
extern "C" void reset_tile_neighbour_arrays(PictureControlSet *pcs, uint16_t tile) {
    if (!pcs->ep_na || !pcs->ep_na[tile])
        return;
    for (int kind : kEntropyArrays)
        if (pcs->ep_na[tile][kind])
            neighbor_array_reset(pcs->ep_na[tile][kind]);
}

// Must run once per picture, before any of its tiles is coded, since it restarts the coder of
// every tile; entropy_code_tile ensures this with its flag and mutex.
extern "C" void reset_picture_entropy(EntropyCodingProcessContext *ctx, PictureControlSet *pcs, SequenceControlSet *scs) {
    PictureParentControlSet *p     = pcs->ppcs;
    const uint32_t           tiles = (uint32_t)p->av1_cm->tiles_info.tile_cols * p->av1_cm->tiles_info.tile_rows;
    ctx->is_16bit                  = scs->encoder_bit_depth > 8;
    // The tiles code CDEF indices against the strengths the filter applied.
    ryx_frame_header_set_filters(p);
    // The quantizer predictor of each tile starts at the frame's base index; the second bound
    // keeps the write inside the header's array.
    for (uint32_t t = 0; t < tiles && t < FH_MAX_TILES; ++t) p->frm_hdr.prev_qindex[t] = p->base_qindex;
    if (p->frm_hdr.delta_params.delta_lf_present)
        for (int i = 0; i < 4; ++i) p->frm_hdr.prev_delta_lf[i] = 0;
    for (uint32_t t = 0; t < tiles; ++t) {
        EntropyCoder *coder = pcs->ec_info[t]->ec;
        ryx_aom_bitstream_unit_reset(coder->ec_output_bitstream_ptr);
        ec_writer_start(&coder->ec_writer, coder->ec_output_bitstream_ptr);
        // The symbols adapt their CDFs unless the frame header switches it off.
        coder->ec_writer.allow_update_cdf = !p->frm_hdr.disable_cdf_update;
        // Without a primary reference the CDFs start from the defaults chosen by the base
        // quantizer index.
        if (pcs->primary_ref_frame == PRIMARY_REF_NONE) {
            ryx_aom_reset_entropy_contexts(coder, p->base_qindex);
        } else {
            const uint32_t k    = (uint32_t)pcs->primary_ref_frame + 1; // LAST .. ALTREF
            // Maps the reference to its list and position: primary_ref_frame 0 gives k = 1, list 0
            // index 0; 3 gives list 0 index 3; 4 gives k = 5, list 1 index 0; 6 gives list 1 index
            // 2. An empty entry falls back to the defaults.
            const uint32_t list = k >= 5, index = list ? k - 5 : k - 1;
            ObjectWrapper *w    = pcs->ref_pic_ptr_array[list][index];
            if (w)
                *coder->fc = static_cast<ReferenceObject *>(w->payload)->frame_context;
            else
                ryx_aom_reset_entropy_contexts(coder, p->base_qindex);
        }
        reset_tile_neighbour_arrays(pcs, (uint16_t)t);
    }
}

extern "C" uint8_t entropy_code_tile(EntropyCodingProcessContext *ctx, PictureControlSet *pcs, ObjectWrapper *pcs_wrapper,
                                     uint16_t tile) {
    PictureParentControlSet *p      = pcs->ppcs;
    SequenceControlSet      *scs    = pcs->scs;
    const TilesInfo         &tiles  = p->av1_cm->tiles_info;
    // Log2 of the superblock size in 4x4 units: 128 / 4 = 32 gives 5, 64 / 4 = 16 gives 4.
    const uint32_t           sb_log2 = scs->sb_size == 128 ? 5 : 4;
    const uint32_t           row = tile / tiles.tile_cols, col = tile % tiles.tile_cols;
    // The lock is held through the whole reset, so a thread with another tile of the picture
    // cannot start coding on a half-reset coder.
    mutex_lock(pcs->entropy_coding_mutex);
    if (pcs->entropy_coding_pic_reset_flag) {
        pcs->entropy_coding_pic_reset_flag = 0;
        reset_picture_entropy(ctx, pcs, scs);
    }
    mutex_unlock(pcs->entropy_coding_mutex);
    EntropyCoder *coder = pcs->ec_info[tile]->ec;
    // A picture that is skipped writes no superblocks, yet its tile still goes through the finish
    // and done steps below, so the picture is posted all the same.
    if (!is_non_reference_skip(p) && !pcs->is_skipped_picture && pcs->sb_ptr_array) {
        // The start rounds down and the end rounds up to whole superblocks: with 64x64
        // superblocks, a tile ending at row 270 gives (270 + 15) >> 4 = 17, which keeps the
        // partial last row.
        const uint32_t y0 = tiles.tile_row_start_mi[row] >> sb_log2, y1 = (tiles.tile_row_start_mi[row + 1] + (1u << sb_log2) - 1) >> sb_log2;
        const uint32_t x0 = tiles.tile_col_start_mi[col] >> sb_log2, x1 = (tiles.tile_col_start_mi[col + 1] + (1u << sb_log2) - 1) >> sb_log2;
        const uint32_t sb_cols = ((uint32_t)p->aligned_width + scs->sb_size - 1) / scs->sb_size;
        // The writer outlives the tile, so its predictors and palette tokens are set anew here;
        // otherwise values of the previously coded tile would leak in.
        ctx->writer.prev_qindex = p->base_qindex;
        reset_restoration_reference(&ctx->writer);
        ctx->writer.palette_tokens = pcs->tile_palette_tokens ? pcs->tile_palette_tokens[tile] : nullptr;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const uint32_t index = y * sb_cols + x;
                ctx->writer.sb_origin_x = x << (sb_log2 + 2);
                ctx->writer.sb_origin_y = y << (sb_log2 + 2);
                const UdPictureBufferDesc *coeff =
                    p->recon_obj && p->recon_obj->sb_coeff_buffers && index < p->recon_obj->sb_coeff_buffer_count
                    ? p->recon_obj->sb_coeff_buffers[index]
                    : nullptr;
                ryx_aom_write_superblock(&ctx->writer, pcs->sb_ptr_array[index], pcs, tile, coder, coeff);
            }
    }
    finish_tile_range_encoder(coder);
    mutex_lock(pcs->entropy_coding_mutex);
    // Flag and scan share one lock, so of threads finishing together only the one that sets the
    // last flag sees them all set.
    pcs->ec_info[tile]->entropy_coding_tile_done = 1;
    const uint32_t total = (uint32_t)tiles.tile_cols * tiles.tile_rows;
    bool           last  = true;
    for (uint32_t t = 0; t < total && last; ++t) last = pcs->ec_info[t]->entropy_coding_tile_done != 0;
    mutex_unlock(pcs->entropy_coding_mutex);
    if (!last)
        return 0;
    // The references and the picture table are kept while the superres recode count is not zero.
    if (p->superres_total_recode_loop == 0) {
        release_child_references(pcs);
        free_picture_table(pcs);
    }
    // A rounded quarter of the mean index: total 1300 over 10 gives 130, then (130 + 2) >> 2 = 33.
    // With a zero count the earlier average stays.
    if (pcs->qindex_count)
        p->avg_qindex = (uint8_t)((pcs->qindex_total / pcs->qindex_count + 2) >> 2);
    ObjectWrapper *w = nullptr;
    if (acquire_empty_object(ctx->output_fifo, &w) == UD_ErrorNone && w) {
        static_cast<EntropyCodingResults *>(w->payload)->pcs_wrapper = pcs_wrapper;
        publish_full_object(w);
    }
    return 1;
}

extern "C" void entropy_coding_context_dtor(void *context) { (void)context; }

// The slot is filled before the null check, so the caller sees the context, or null, whatever the
// return code.
extern "C" UdErrorType entropy_coding_context_ctor(void **slot, EncHandle *h, uint32_t index) {
    EntropyCodingProcessContext *ctx =
        static_cast<EntropyCodingProcessContext *>(ryx_calloc(1, sizeof(EntropyCodingProcessContext)));
    *slot = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/ec_process", 36);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor  = entropy_coding_context_dtor;
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->inter_process[REST_RESULTS], index);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[ENTROPY_CODING_RESULTS], index);
    ctx->is_16bit    = h->scs_instances[0]->scs->encoder_bit_depth > 8;
    return UD_ErrorNone;
}

// The input message is released only after the tile is coded, because its payload supplies the
// picture wrapper and the tile index.
extern "C" void *entropy_coding_kernel(void *context) {
    EntropyCodingProcessContext *ctx = static_cast<EntropyCodingProcessContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        const RestResults *m = static_cast<const RestResults *>(in->payload);
        entropy_code_tile(ctx, static_cast<PictureControlSet *>(m->pcs_wrapper->payload), m->pcs_wrapper, m->tile_index);
        release_object_reference(in);
    }
}
