/*
 * Runs the TPL pass between initial rate control and the picture manager on two kinds of thread. A
 * source-based thread takes each picture and, when it is an eligible base-layer one, walks its TPL
 * group in order: it gives each picture a reconstruction slot, publishes a search task for each
 * member and blocks on that picture's semaphore. Dispenser threads take the tasks, share the
 * picture's segments and post further row starts into their own queue; the count that reaches the
 * block total wakes the waiting thread. Statistics are then propagated backwards through the
 * group, the slots are freed, and the picture goes on to the picture manager.
 */
#include "pipeline/tpl_disp_process.h"

#include <math.h>
#include <string.h>

#include "enc_handle.h"
#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "pipeline/picture_decision_process.h"
#include "picture/picture_operators.h"
#include "pipeline/process_messages.h"
#include "transform/quant_lambda.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "scaling/scale_selection.h"
#include "picture/sequence_control_set.h"
#include "rate_control/tpl_model.h"
#include "rate_control/tpl_search.h"

namespace {

// Step factor of a picture's TPL quantizer by hierarchical levels (row) and temporal layer (column).
const double kLayerStepFactor[6][6] = {
    {1.0, 1.0, 1.0, 1.0, 1.0, 1.0},  {0.6, 1.0, 1.0, 1.0, 1.0, 1.0},  {0.6, 0.8, 1.0, 1.0, 1.0, 1.0},
    {0.6, 0.8, 0.9, 1.0, 1.0, 1.0},  {0.35, 0.6, 0.8, 0.9, 1.0, 1.0}, {0.35, 0.6, 0.8, 0.9, 0.95, 1.0}};

// Sends a picture on as either a new input or a rerun; the caller picks which through type. The
// message carries the picture's own wrapper, and no reference wrapper goes with it.
void post_demux(SourceBasedOperationsContext *ctx, PictureParentControlSet *p, uint32_t type) {
    ObjectWrapper *w = nullptr;
    if (acquire_empty_object(ctx->picture_manager_fifo, &w) != UD_ErrorNone || !w)
        return; // shut down
    PictureDemuxResults *m = static_cast<PictureDemuxResults *>(w->payload);
    m->picture_type        = type;
    m->pcs_wrapper         = p->ppcs_wrapper;
    m->reference_wrapper   = nullptr;
    publish_full_object(w);
}

// Drops the slot's hold on its pooled reference and clears the group's pointer to the same
// reconstruction, so that no later search finds a picture whose buffer may already be back in the
// pool. The range test covers the -1 of a free slot.
void free_slot(EncodeContext *ec, TplReferenceSlot &s) {
    if (s.wrapper)
        release_object_reference(s.wrapper);
    if (s.group_index >= 0 && s.group_index < TPL_GROUP_MAX_PICTURES)
        ec->tpl_recon_pics[s.group_index] = nullptr;
    s = TplReferenceSlot{nullptr, -1, 0, 0};
}

// The picture's search across the dispenser threads; false when the encoder is shutting down.
bool dispatch(SourceBasedOperationsContext *ctx, const SequenceControlSet *scs, PictureParentControlSet *p,
              uint32_t group_index) {
    // Reset before the task is published, since dispenser threads add to this count as soon as
    // they can see the task.
    p->tpl_searched_b64_count = 0;
    ObjectWrapper *w          = nullptr;
    if (acquire_empty_object(ctx->tpl_tasks_fifo, &w) != UD_ErrorNone || !w)
        return false;
    TplDispenserTasks *t = static_cast<TplDispenserTasks *>(w->payload);
    // One start task is enough for the whole picture: other threads join through the row starts
    // that assign_tpl_segments posts.
    t->input_type        = ENCDEC_TASKS_START;
    t->tile_group        = 0;
    t->segment_row       = 0;
    t->group_index       = group_index;
    t->pcs               = p;
    t->qindex            = tpl_picture_qindex(scs, p);
    t->input_pointer     = nullptr;
    if (p->me_data)
        p->me_data->tpl_rdmult = (int32_t)(rd_mult_from_qindex(8, p->update_type, t->qindex) / 6);
    publish_full_object(w);
    // Blocks until the picture is searched, so group pictures are handled strictly one after
    // another and a later one can predict from this finished reconstruction.
    semaphore_wait(p->tpl_disp_done_semaphore);
    // Woken with blocks still uncounted: the encoder is shutting down, and
    // dispenser threads may still be on this picture's grid.
    mutex_lock(p->tpl_disp_mutex);
    const bool complete = p->tpl_searched_b64_count == p->b64_total_count;
    mutex_unlock(p->tpl_disp_mutex);
    UdPictureBufferDesc *rec = scs->encode_context->tpl_recon_pics[group_index];
    // The borders are extended only once every block is written, and before the next picture is
    // dispatched, because its motion search may read beyond the picture edges.
    if (complete && rec)
        ryx_aom_generate_padding(rec->plane_y, rec->stride_y, rec->width, rec->height, rec->origin_x, rec->origin_y);
    return complete;
}

// The TPL segment grid of a picture when the sequence has no tile settings.
void setup_tpl_segments(const SequenceControlSet *scs, PictureParentControlSet *p) {
    EncDecSegments *segs = p->tpl_disp_segment_ctrl ? p->tpl_disp_segment_ctrl[0] : nullptr;
    if (!segs)
        return;
    const uint32_t cols = p->pic_width_in_b64, rows = p->pic_height_in_b64;
    // Resets the wavefront state to one grid over the whole picture, measured in 64x64 blocks. It
    // must not run while a dispenser thread still uses the grid.
    enc_dec_segments_init(segs, (uint16_t)scs->tpl_segment_columns, (uint16_t)scs->tpl_segment_rows, (uint16_t)cols,
                          (uint16_t)rows);
}

} // namespace

// Scales the quantizer step rather than the index: the configured qindex is turned into a step,
// multiplied by a factor, and the matching index is searched for. With tpl_layer_qindex off, the
// configured index is returned unchanged.
extern "C" int32_t tpl_picture_qindex(const SequenceControlSet *scs, const PictureParentControlSet *p) {
    int32_t q = quantizer_to_qindex((int32_t)scs->static_config.qp);
    if (!p->tpl_ctrls.tpl_layer_qindex)
        return q;
    // Both indices are clamped to 5, the last row and column of the table. For example, 3 levels
    // and layer 1 give 0.8, while a nonzero slice_type bypasses the table and takes 0.25.
    const uint32_t levels = p->hierarchical_levels < 6 ? p->hierarchical_levels : 5;
    const uint32_t layer  = p->temporal_layer_index < 6 ? p->temporal_layer_index : 5;
    const double   f      = p->slice_type != 0 ? 0.25 : kLayerStepFactor[levels][layer];
    const double   target = f * qindex_to_qstep(q, 8);
    // Finds the smallest index whose step reaches the target, by a linear scan from 0. The result
    // stays within 0 to 255: a target at or below the first step gives 0, and one above the last
    // gives 255.
    int32_t        t      = 0;
    while (t < 255 && qindex_to_qstep(t, 8) < target) ++t;
    return t; // q moved by the qindex distance from step s to step f x s
}

extern "C" uint8_t assign_tpl_segments(EncDecSegments *segments, uint16_t *segment_index, TplDispenserTasks *task,
                                       uint32_t group_index, ObjectFifo *output) {
    // Stays -1 unless the scheduler reports a row that another thread can start on.
    int32_t       post_row = -1;
    const uint8_t got      = enc_dec_segments_assign(segments, &task->input_type, task->segment_row, segment_index,
                                                     &post_row);
    if (post_row >= 0 && output) {
        ObjectWrapper *w = nullptr;
        if (acquire_empty_object(output, &w) == UD_ErrorNone && w) {
            // The whole task is copied first so that the picture, its quantizer and the tile group
            // carry over; the three fields that differ are then overwritten. input_type in
            // particular has to be replaced, because the scheduler receives a pointer to it and
            // may have changed it.
            TplDispenserTasks *t = static_cast<TplDispenserTasks *>(w->payload);
            *t                   = *task;
            t->input_type        = ENCDEC_TASKS_ROW_START;
            t->segment_row       = (uint16_t)post_row;
            t->group_index       = group_index;
            publish_full_object(w);
        }
    }
    return got;
}

// Handles one task in one of two ways: the calling thread searches the whole picture itself, or it
// keeps taking segments from the shared grid until the scheduler hands out no more. Either way the
// blocks are counted under the picture's mutex, and the semaphore is posted when the total is
// reached.
extern "C" void tpl_dispenser_process_task(TplDispenserContext *ctx, TplDispenserTasks *task) {
    PictureParentControlSet  *p   = task->pcs;
    const SequenceControlSet *scs = p->scs;
    ctx->processed_count          = 0;
    const uint32_t total          = p->b64_total_count;
    EncodeContext *ec = scs->encode_context;
    auto search = [&](uint32_t b64) {
        // The large block only when the whole 64x64 lies inside the picture.
        const bool complete = scs->b64_geom && b64 < scs->b64_total_count ? scs->b64_geom[b64].is_complete != 0 : false;
        tpl_segment_worker(ec, const_cast<SequenceControlSet *>(scs), p, task->group_index, b64, task->qindex,
                           complete ? p->tpl_ctrls.tpl_large_block : 0);
    };
    // Must agree with run_tpl_for_mini_gop, which sets up the grids only when neither tile setting
    // is present. A picture without a grid also comes here.
    if (scs->static_config.tile_rows || scs->static_config.tile_columns || !p->tpl_disp_segment_ctrl ||
        !p->tpl_disp_segment_ctrl[0]) {
        for (uint32_t b64 = 0; b64 < total; ++b64) search(b64);
        ctx->processed_count = (int32_t)total;
        mutex_lock(p->tpl_disp_mutex);
        // Assigned rather than added, as no other thread takes part in this picture.
        p->tpl_searched_b64_count = (uint16_t)total;
        mutex_unlock(p->tpl_disp_mutex);
        semaphore_post(p->tpl_disp_done_semaphore);
        return;
    }
    EncDecSegments *segs = p->tpl_disp_segment_ctrl[0];
    uint16_t        s    = 0;
    const uint32_t  cols = p->pic_width_in_b64, rows = p->pic_height_in_b64;
    // A segment's blocks are counted only after the thread has asked for its
    // next segment: once the count is complete no thread reads the picture's
    // segment grid any more, and the next TPL group may set it up again.
    bool have = assign_tpl_segments(segs, &s, task, task->group_index, ctx->output_fifo) != 0;
    while (have) {
        // Segments are numbered row by row, so the remainder is the segment's band, a group of
        // neighbouring diagonals.
        const uint32_t band = s % segs->segment_band_count;
        const uint32_t d = segs->sb_band_count, b = segs->segment_band_count;
        // First diagonal beyond the band, rounded up: blocks of the band have x + y < m. With d =
        // 10 and b = 4, band 0 ends before diagonal 3 and band 1 before diagonal 5.
        const uint32_t m = ((band + 1) * d + b - 1) / b;
        int32_t        x = segs->x_start_array[s], y = segs->y_start_array[s];
        uint32_t       left = segs->valid_sb_count_array[s];
        // Walks the segment row by row until its block count is used up. In the example above,
        // band 1 starting at x = 3, y = 0 takes columns 3 and 4, then 2 and 3, then 1 and 2, and
        // so on.
        while (left && (uint32_t)y < rows) {
            int32_t xx = x;
            while (left && (uint32_t)(xx + y) < m && (uint32_t)xx < cols) {
                ctx->block_index = (uint32_t)y * cols + (uint32_t)xx;
                search(ctx->block_index);
                ++ctx->processed_count;
                --left;
                ++xx;
            }
            // The band slants to the left, so each row starts one column earlier, stopping at the
            // picture's left edge.
            x = x > 0 ? x - 1 : 0;
            ++y;
        }
        // Kept aside and cleared before the next segment is requested, so that these blocks can be
        // added afterwards.
        const int32_t counted = ctx->processed_count;
        ctx->processed_count  = 0;
        have                  = assign_tpl_segments(segs, &s, task, task->group_index, ctx->output_fifo) != 0;
        mutex_lock(p->tpl_disp_mutex);
        p->tpl_searched_b64_count = (uint16_t)(p->tpl_searched_b64_count + counted);
        // Compared inside the lock, so the thread whose addition reaches the total is the one that
        // sees it.
        const bool done           = p->tpl_searched_b64_count == total;
        mutex_unlock(p->tpl_disp_mutex);
        if (done)
            semaphore_post(p->tpl_disp_done_semaphore);
    }
}

// Runs in four steps: wait and reset, search the members in group order, propagate in reverse
// order, release. It blocks the calling thread throughout, and a failed dispatch ends the search
// and skips the propagation.
extern "C" void run_tpl_for_mini_gop(EncodeContext *ec, SequenceControlSet *scs, PictureParentControlSet *first,
                                     SourceBasedOperationsContext *ctx) {
    const uint32_t n = first->tpl_group_size < TPL_GROUP_MAX_SIZE ? first->tpl_group_size : TPL_GROUP_MAX_SIZE;
    // Starts at 1: the wait covers the other pictures of the group, not the one at index 0.
    for (uint32_t i = 1; i < n; ++i) value_condition_wait(&first->tpl_group[i]->me_done_condition, 0);
    first->tpl_stats_valid = 0;
    for (uint32_t i = 0; i < TPL_GROUP_MAX_PICTURES; ++i) {
        // All ones stands for no picture, so entries left by the previous group cannot match a
        // real picture number.
        ec->tpl_pic_numbers[i] = ~(uint64_t)0;
        ec->tpl_recon_pics[i]  = nullptr;
    }
    for (TplReferenceSlot &s : ctx->slots) s = TplReferenceSlot{nullptr, -1, 0, 0};
    if (!scs->static_config.tile_rows && !scs->static_config.tile_columns)
        for (uint32_t i = 0; i < n; ++i) setup_tpl_segments(scs, first->tpl_group[i]);
    bool running = true;
    for (uint32_t i = 0; i < n && running; ++i) {
        PictureParentControlSet *p = first->tpl_group[i];
        ec->tpl_pic_numbers[i]     = p->picture_number;
        ec->tpl_members[i]         = first->tpl_member[i];
        // Done for every group picture, member or not, so that propagation never meets statistics
        // from an earlier run.
        if (p->me_data && p->me_data->tpl_stats)
            for (uint32_t u = 0; u < p->me_data->tpl_unit_count; ++u) {
                // Cleared: no statistics, no reference to propagate into.
                *p->me_data->tpl_stats[u]                    = TplStats{};
                p->me_data->tpl_stats[u]->ref_picture_number = ~(uint64_t)0;
            }
        ObjectWrapper *w           = nullptr;
        if (!ec->tpl_reference_pool_fifo || acquire_empty_object(ec->tpl_reference_pool_fifo, &w) != UD_ErrorNone ||
            !w)
            break; // shut down
        TplReferenceObject *ref = static_cast<TplReferenceObject *>(w->payload);
        tpl_reference_set_size(ref, scs);
        // This hold belongs to the slot and is given back by free_slot, or directly below if no
        // slot was taken.
        add_object_references(w, 1);
        // One bit for each reference buffer the picture replaces; a picture that is not a
        // reference replaces none. Slots never share a bit, so at most eight stay occupied between
        // pictures and the ninth is there for the current one.
        const uint8_t mask = p->is_reference ? p->frm_hdr.refresh_frame_flags : 0;
        int32_t       own  = -1;
        for (int32_t k = 0; k < TPL_REFERENCE_SLOTS && own < 0; ++k)
            if (!ctx->slots[k].in_use) {
                ctx->slots[k] = TplReferenceSlot{w, (int32_t)i, mask, 1};
                own           = k;
            }
        if (own < 0) {
            release_object_reference(w); // nine slots cover every picture a group keeps
        } else {
            // Published under the group index before the search, which is how dispatch finds the
            // picture to pad.
            ec->tpl_recon_pics[i] = ref->ref_picture_ptr;
        }
        if (first->tpl_member[i])
            running = dispatch(ctx, scs, p, i);
        if (scs->tpl_lookahead_mini_gops && first->tpl_member[i])
            p->tpl_search_reusable = 1;
        // Done after the search, since the picture may still predict from references it replaces.
        // A slot with mask 3 drops to 2 when a later picture refreshes bit 0, and is freed once
        // bit 1 is refreshed too. The current picture's slot keeps its own bits, but is freed at
        // once if it has none.
        for (int32_t k = 0; k < TPL_REFERENCE_SLOTS; ++k) {
            TplReferenceSlot &s = ctx->slots[k];
            if (!s.in_use)
                continue;
            if (k != own && s.refresh_mask)
                s.refresh_mask = (uint8_t)(s.refresh_mask & ~mask);
            if (!s.refresh_mask)
                free_slot(ec, s);
        }
    }
    // Goes from last to first, so a picture has received what later pictures pass to it before it
    // passes its own share on. With n = 3 the order is 2, 1, 0.
    for (uint32_t i = n; running && i-- > 0;)
        if (first->tpl_member[i])
            tpl_propagate_picture(first->tpl_group, i, n);
    for (TplReferenceSlot &s : ctx->slots)
        if (s.in_use)
            free_slot(ec, s);
    if (scs->static_config.superres_mode <= 2)
        for (uint32_t i = 0; i < n; ++i) {
            PictureParentControlSet *g  = first->tpl_group[i];
            // A picture using the low-delay fallback is matched against the next lookahead group:
            // if the first picture has index 7, such a picture is released at 8 and the others at
            // 7. The reference_released test keeps a picture from being released twice.
            const uint64_t           mg = uses_low_delay_fallback(g) ? first->la_group_index + 1 : first->la_group_index;
            if (g->la_group_index == mg && !g->reference_released)
                release_picture_references(scs, g);
        }
}

// Nothing to free here: the FIFOs are obtained from resource managers reached through the encoder
// handle.
extern "C" void source_based_operations_context_dtor(void *context) { (void)context; }
extern "C" void tpl_dispenser_context_dtor(void *context) { (void)context; }

// Takes two indices because the FIFOs are numbered separately: index selects the input and the
// picture manager output, tpl_index the producer side of the dispenser task queue.
extern "C" UdErrorType source_based_operations_context_ctor(void **slot, EncHandle *h, uint32_t tpl_index,
                                                            uint32_t index) {
    SourceBasedOperationsContext *ctx =
        static_cast<SourceBasedOperationsContext *>(ryx_calloc(1, sizeof(SourceBasedOperationsContext)));
    *slot = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/src_ops_process", 69);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor           = source_based_operations_context_dtor;
    ctx->input_fifo           = system_resource_get_consumer_fifo(h->inter_process[INITIAL_RATE_CONTROL_RESULTS], index);
    ctx->picture_manager_fifo = system_resource_get_producer_fifo(h->inter_process[PICTURE_DEMUX_RESULTS], index);
    ctx->tpl_tasks_fifo       = system_resource_get_producer_fifo(h->inter_process[TPL_DISPENSER_TASKS], tpl_index);
    return UD_ErrorNone;
}

// Input and output are two ends of the same task resource, which lets a dispenser thread pass row
// starts to its peers.
extern "C" UdErrorType tpl_dispenser_context_ctor(void **slot, EncHandle *h, uint32_t index, uint32_t producer_index) {
    TplDispenserContext *ctx = static_cast<TplDispenserContext *>(ryx_calloc(1, sizeof(TplDispenserContext)));
    *slot                    = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/src_ops_process", 97);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor  = tpl_dispenser_context_dtor;
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->inter_process[TPL_DISPENSER_TASKS], index);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[TPL_DISPENSER_TASKS], producer_index);
    return UD_ErrorNone;
}

extern "C" void *source_based_operations_kernel(void *context) {
    SourceBasedOperationsContext *ctx = static_cast<SourceBasedOperationsContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        const InitialRateControlResults *m   = static_cast<const InitialRateControlResults *>(in->payload);
        PictureParentControlSet         *p   = static_cast<PictureParentControlSet *>(m->pcs_wrapper->payload);
        SequenceControlSet              *scs = p->scs;
        // A recode pass skips TPL, the reference release and the SSIM factors, and is only
        // announced as a rerun.
        if (m->superres_recode) {
            post_demux(ctx, p, PM_INPUT_RERUN);
        } else {
            if (p->tpl_ctrls.tpl_enable) {
                // Only a base-layer picture without super-resolution starts a group run, which
                // finishes before this picture is posted to the picture manager.
                if (!p->superres_in_use && p->temporal_layer_index == 0)
                    run_tpl_for_mini_gop(scs->encode_context, scs, p, ctx);
                // The flag is tested again because the group run above may already have released
                // this picture.
                if (scs->static_config.superres_mode <= 2 && !p->reference_released)
                    release_picture_references(scs, p);
            }
            if (scs->static_config.tune == 2)
                tpl_set_ssim_factors(p);
            post_demux(ctx, p, PM_INPUT_NEW);
        }
        // Returned last, as the picture is reached through this message.
        release_object_reference(in);
    }
}

extern "C" void *tpl_dispenser_kernel(void *context) {
    TplDispenserContext *ctx = static_cast<TplDispenserContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        tpl_dispenser_process_task(ctx, static_cast<TplDispenserTasks *>(in->payload));
        // The task goes back to its pool only after processing, which reads it, and copies it for
        // row starts, until the last segment.
        release_object_reference(in);
    }
}
