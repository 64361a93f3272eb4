/*
 * Runs the motion-estimation worker threads: each takes a task from the picture-decision FIFO,
 * does the work for one segment and gives the task back. The task type selects temporal filtering,
 * pair analysis or the motion search, and the search path goes from segment bounds to single
 * blocks and ends with a result message. Workers handle segments of the same picture in parallel,
 * each with its own MeContext as scratch state. What they share is the parent picture, whose
 * finished-block counter is guarded by a mutex and decides which thread runs global motion.
 */
#include "pipeline/me_process.h"

#include "enc_handle.h"
#include <string.h>

#include "presets/enc_mode_config.h"
#include "motion/global_motion.h"
#include "motion/me_fullpel.h"
#include "motion/open_loop_intra.h"
#include "picture/pcs.h"
#include "lookahead/pair_analysis.h"
#include "pipeline/picture_decision_process.h"
#include "pipeline/process_messages.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "scaling/scaled_pictures.h"
#include "temporal_filter/temporal_filter.h"
#include "picture/sequence_control_set.h"

// Splits the block grid by integer proportions, so each segment ends exactly where its neighbour
// begins. With 10 block columns in 4 segment columns the ranges are [0,2), [2,5), [5,7) and
// [7,10). With more segments than blocks some ranges are empty, and the callers' loops then do
// nothing. Zero segment counts are treated as one.
extern "C" void me_segment_bounds(uint32_t segment, uint32_t w, uint32_t h, uint32_t nc, uint32_t nr, uint32_t *x0,
                                  uint32_t *x1, uint32_t *y0, uint32_t *y1) {
    nc             = nc ? nc : 1;
    nr             = nr ? nr : 1;
    // Segments are numbered in raster order: with 4 segment columns, segment 5 is column 1 of row
    // 1.
    const uint32_t x = segment % nc, y = segment / nc;
    *x0              = x * w / nc;
    *x1              = (x + 1) * w / nc;
    *y0              = y * h / nr;
    *y1              = (y + 1) * h / nr;
}

// Increment and comparison happen under one lock, so only one caller sees the count reach the
// total. Global motion runs with the lock still held, and gm_found is settled by the time this
// returns true.
extern "C" uint8_t me_block_done(PictureParentControlSet *ppcs) {
    mutex_lock(ppcs->me_processed_mutex);
    const uint8_t last = ++ppcs->me_processed_b64_count == ppcs->b64_total_count;
    if (last) {
        // Global motion once per picture, after its last block; without it no reference has global motion.
        // The settings come from picture decision, or from the pre-processor when it ran; a picture
        // the pre-processor looked at and found still needs no search. A picture that is not filtered
        // never meets the pre-processor, so it keeps the search.
        const GmEstimationControls &g = ppcs->gm.gm_ctrls;
        // With the pre-processor in use and its switch set, the search runs only if gm_pre_found
        // is set; in the other enabled cases it runs unconditionally.
        if (g.enabled && (!g.use_pre_processor || !g.pre_processor_switch || ppcs->gm.gm_pre_found))
            ryx_aom_global_motion_estimation(ppcs, ppcs->enhanced_picture);
        else
            memset(ppcs->gm.gm_found, 0, sizeof(ppcs->gm.gm_found));
    }
    mutex_unlock(ppcs->me_processed_mutex);
    return last;
}

namespace {

// Picks the reference plane that matches the current picture's size. Unscaled pictures use the
// reference's own plane, which is also the fallback when the scaled slot is empty.
UdPictureBufferDesc *at_scale(UdPictureBufferDesc *const *slots, const UdPictureBufferDesc *own,
                              const PictureParentControlSet *p) {
    if (!p->superres_in_use && !p->resize_in_use)
        return const_cast<UdPictureBufferDesc *>(own);
    // A denominator of 8 means full size, so an unset one selects the unscaled step in that
    // dimension.
    UdPictureBufferDesc *s = slots[scaled_slot_index(p->superres_denom ? p->superres_denom : 8,
                                                     p->resize_denom ? p->resize_denom : 8)];
    return s ? s : const_cast<UdPictureBufferDesc *>(own);
}

void search_blocks(MotionEstimationContext *ctx, PictureParentControlSet *p, uint32_t x0, uint32_t x1, uint32_t y0,
                   uint32_t y1, uint32_t w);

// Motion search comes first, then open-loop intra search over the same blocks. A slice type of 1
// skips the motion part, and with it the block counting in me_block_done.
void search_segment(MotionEstimationContext *ctx, PictureParentControlSet *p, uint32_t segment) {
    const SequenceControlSet *scs = p->scs;
    const uint32_t            b   = scs->b64_size ? scs->b64_size : 64;
    // Rounded up so that partial blocks at the right and bottom edges count: a height of 1080 with
    // 64-sample blocks gives 17 rows.
    const uint32_t            w = (p->aligned_width + b - 1) / b, h = (p->aligned_height + b - 1) / b;
    uint32_t                  x0, x1, y0, y1;
    me_segment_bounds(segment, w, h, scs->me_segment_columns, scs->me_segment_rows, &x0, &x1, &y0, &y1);
    // Skips both searches, yet the caller still posts the segment's result.
    if (is_non_reference_skip(p))
        return;
    if (p->slice_type != 1)
        search_blocks(ctx, p, x0, x1, y0, y1, w);
    // The open-loop intra search, after the segment's motion search.
    if (p->ois_enabled)
        for (uint32_t j = y0; j < y1; ++j)
            for (uint32_t i = x0; i < x1; ++i)
                ryx_aom_open_loop_intra_search(p, (uint16_t)(j * w + i), p->enhanced_picture);
}

// Points the thread's MeContext at each block's source samples and reference planes, then searches
// the block and counts it. The enable_hme flags are read here, so the signals must be set
// beforehand.
void search_blocks(MotionEstimationContext *ctx, PictureParentControlSet *p, uint32_t x0, uint32_t x1, uint32_t y0,
                   uint32_t y1, uint32_t w) {
    const uint32_t           b   = p->scs->b64_size ? p->scs->b64_size : 64;
    MeContext               *me  = ctx->me_context;
    const PaReferenceObject *own = static_cast<const PaReferenceObject *>(p->pa_reference_picture_wrapper->payload);
    UdPictureBufferDesc     *full = own->input_padded_picture, *quarter = own->quarter_downsampled_picture,
                        *sixteenth = own->sixteenth_downsampled_picture;
    // The stored planes have another size than the picture being coded, so matching ones are
    // selected; otherwise the block offsets below would address the wrong samples.
    if (p->enhanced_picture->width != full->width)
        select_scaled_me_reference(p, own, &full, &quarter, &sixteenth);
    for (uint32_t j = y0; j < y1; ++j)
        for (uint32_t i = x0; i < x1; ++i) {
            const uint32_t ox = i * b, oy = j * b;
            const UdPictureBufferDesc *src = p->enhanced_picture;
            me->src_ptr    = src->plane_y + (size_t)(src->origin_y + oy) * src->stride_y + src->origin_x + ox;
            me->src_stride = src->stride_y;
            if (me->enable_hme_level1) {
                // Each level halves both dimensions: a block at x = 192 starts at 96 in the
                // quarter picture and at 48 in the sixteenth.
                me->quarter_src_ptr    = quarter->plane_y + (size_t)(quarter->origin_y + oy / 2) * quarter->stride_y +
                    quarter->origin_x + ox / 2;
                me->quarter_src_stride = quarter->stride_y;
            }
            if (me->enable_hme_level0) {
                me->sixteenth_src_ptr = sixteenth->plane_y +
                    (size_t)(sixteenth->origin_y + oy / 4) * sixteenth->stride_y + sixteenth->origin_x + ox / 4;
                me->sixteenth_src_stride = sixteenth->stride_y;
            }
            me->me_type        = ME_TYPE_MOTION_ESTIMATION;
            me->num_lists      = 2;
            me->num_refs[0]    = p->ref_list0_count;
            me->num_refs[1]    = p->ref_list1_count;
            me->temporal_layer = p->temporal_layer_index;
            me->is_reference   = p->is_reference;
            // The bound ME_MAX_REFS keeps the writes inside the ref_pics rows.
            for (uint32_t l = 0; l < 2; ++l)
                for (uint32_t r = 0; r < me->num_refs[l] && r < ME_MAX_REFS; ++r) {
                    const PaReferenceObject *ref =
                        static_cast<const PaReferenceObject *>(p->ref_pa_pic_ptr_array[l][r]->payload);
                    MeRefPictures &pics = me->ref_pics[l][r];
                    pics.full           = at_scale(ref->downscaled_input_padded_picture, ref->input_padded_picture, p);
                    pics.quarter        = at_scale(ref->downscaled_quarter_picture, ref->quarter_downsampled_picture, p);
                    pics.sixteenth =
                        at_scale(ref->downscaled_sixteenth_picture, ref->sixteenth_downsampled_picture, p);
                    pics.picture_number = ref->picture_number;
                }
            ryx_aom_motion_estimation_sb(p, (uint16_t)(j * w + i), ox, oy, me, p->enhanced_picture);
            // Counted only after the block's search, since the last count triggers global motion
            // for the whole picture.
            me_block_done(p);
        }
}

} // namespace

// Filtering and pair analysis return without posting a result; both search task types fall through
// to the common path below. The result is posted after the segment's work, so global motion, if
// this segment completed the picture, is already done.
extern "C" void motion_estimation_process_task(MotionEstimationContext *ctx, ObjectWrapper *in) {
    const PictureDecisionResults *task = static_cast<const PictureDecisionResults *>(in->payload);
    PictureParentControlSet      *p    = static_cast<PictureParentControlSet *>(task->pcs_wrapper->payload);
    MeContext                    *me   = ctx->me_context;
    switch (task->task_type) {
    case TASK_TFME:
        me->me_type = ME_TYPE_TF;
        set_tf_me_signals(p, me);
        // Tied to segment 0 so that the pre-processor runs for one segment of the picture rather
        // than for each of them.
        if (p->gm.gm_ctrls.use_pre_processor && task->segment_index == 0)
            ryx_aom_gm_pre_processor(p, p->tf.tf_picture_list);
        me->me_type = ME_TYPE_TF;
        ryx_aom_temporal_filtering(p->tf.tf_picture_list, p, me, (int32_t)task->segment_index);
        return;
    case TASK_DG_DETECTOR_HME:
        me->me_type = ME_TYPE_PAIR_ANALYSIS;
        pair_analysis_segment(p, task->segment_index);
        return;
    case TASK_PAME:
    case TASK_SUPERRES_RE_ME: break;
    default: return;
    }
    me->me_type = ME_TYPE_MOTION_ESTIMATION;
    set_me_signals(p->scs, p, me);
    search_segment(ctx, p, task->segment_index);
    ObjectWrapper *w = nullptr;
    if (acquire_empty_object(ctx->output_fifo, &w) != UD_ErrorNone || !w)
        return; // shut down
    MotionEstimationResults *r = static_cast<MotionEstimationResults *>(w->payload);
    r->pcs_wrapper             = task->pcs_wrapper;
    r->segment_index           = task->segment_index;
    // Passed through so the receiver can tell a superres repeat from the first search.
    r->task_type               = task->task_type;
    publish_full_object(w);
}

// Releases only the search context; the FIFOs are not owned here.
extern "C" void motion_estimation_context_dtor(void *context) {
    MotionEstimationContext *ctx = static_cast<MotionEstimationContext *>(context);
    RYX_DELETE_OBJECT(ctx->me_context);
}

// The context is stored in *slot before anything can fail, and its destructor is set before the
// inner allocation, so after a later error the caller still holds an object it can destroy.
extern "C" UdErrorType motion_estimation_context_ctor(void **slot, EncHandle *h, uint32_t index) {
    MotionEstimationContext *ctx =
        static_cast<MotionEstimationContext *>(ryx_calloc(1, sizeof(MotionEstimationContext)));
    *slot = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/me_process", 79);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor = motion_estimation_context_dtor;
    ctx->me_context = static_cast<MeContext *>(ryx_calloc(1, sizeof(MeContext)));
    if (!ctx->me_context) {
        log_alloc_failure("Source/Lib/Codec/me_process", 86);
        return UD_ErrorInsufficientResources;
    }
    const int32_t rc = ryx_aom_me_context_ctor(ctx->me_context);
    if (rc != (int32_t)UD_ErrorNone) {
        RYX_DELETE_OBJECT(ctx->me_context);
        return (UdErrorType)rc;
    }
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->inter_process[PICTURE_DECISION_RESULTS], index);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[MOTION_ESTIMATION_RESULTS], index);
    return UD_ErrorNone;
}

// Each acquired task is released exactly once, after processing, because the payload is read until
// the result has been posted. Shutdown of the input FIFO ends the thread.
extern "C" void *motion_estimation_kernel(void *context) {
    MotionEstimationContext *ctx = static_cast<MotionEstimationContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        motion_estimation_process_task(ctx, in);
        release_object_reference(in);
    }
}
