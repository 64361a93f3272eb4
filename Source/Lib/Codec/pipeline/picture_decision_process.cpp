// Allocation failures keep naming the component as published.
#define RYX_ALLOC_SITE "Source/Lib/Codec/pd_process.cpp"
#include "pipeline/picture_decision_process.h"

// ---------------------------------------------------------------------------
// The picture-decision stage.

#include <string.h>
#include <time.h>

#include <algorithm>

#include "enc_handle.h"
#include "presets/enc_mode_config.h"
#include "picture/encode_context.h"
#include "rate_control/firstpass.h"
#include "picture/pcs.h"
#include "lookahead/picture_analysis.h"
#include "picture/picture_operators.h"
#include "lookahead/mini_gop.h"
#include "lookahead/pair_analysis.h"
#include "lookahead/picture_decision_refs.h"
#include "lookahead/picture_decision_tf.h"
#include "lookahead/scene_change.h"
#include "lookahead/screen_content.h"
#include "pipeline/process_messages.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "scaling/scale_selection.h"
#include "picture/sequence_control_set.h"

namespace {

// Values of pred_structure that this stage tests for; the second also selects the fallback
// structure in place_picture.
const uint32_t kRaStructure = 2, kLdStructure = 1;

void report(PictureDecisionContext *ctx, uint32_t code) { pd_report_error(ctx, code, 1); }

// The flag is set by another thread, hence the mutex. The two polling waits, pd_wait_or_shutdown
// and update_rc_group, use it so that teardown does not leave this thread blocked.
bool fifo_shut_down(ObjectFifo *fifo) {
    mutex_lock(fifo->mutex);
    const bool down = fifo->shut_down;
    mutex_unlock(fifo->mutex);
    return down;
}

// The index is taken modulo the queue size, so callers can pass head + k without wrapping it
// themselves: in a queue of 10 with the head at 9, head + 2 reads slot 1. An empty slot gives
// null, which the caller reads as "not arrived yet".
PictureParentControlSet *entry_picture(const EncodeContext *ec, uint32_t index) {
    const PdReorderEntry *e = ec->pd_reorder_queue[index % ec->pd_reorder_queue_size];
    return e->ppcs_wrapper ? static_cast<PictureParentControlSet *>(e->ppcs_wrapper->payload) : nullptr;
}

// Step 2d: what the picture starts its picture-decision life with.
void reset_decision_fields(PictureParentControlSet *p) {
    // For an input picture this runs as it enters the pre-assignment buffer, before place_picture
    // can set is_alt_ref or uses_ld_fallback and before take_references counts removals. Run
    // later, it would wipe those decisions.
    p->hierarchical_levels_diff       = 0;
    p->init_pred_struct_position_flag = 0;
    p->tpl_group_size                 = 0;
    p->is_alt_ref                     = 0;
    p->removed_count                  = 0;
    p->show_existing_after            = 0;
    p->first_in_mini_gop              = 0;
    p->uses_ld_fallback               = 0;
    p->scene_transition_hint          = 255;
    p->after_cut                      = 0;
    free_saved_source(p); // nothing of the previous picture survives reuse
    p->tf.tf_filtered                 = 0;
    p->tf.tf_past_count = p->tf.tf_future_count = 0;
    p->me_segments_done                   = 0;
    p->reference_released                 = 0;
    p->refs_changed                       = 0;
    p->tpl_group_base                     = 0;
    p->same_brightness                    = 0;
}

// Step 8: the overlay takes its alt-ref's place in the structure.
void set_up_overlay(PictureParentControlSet *alt, PictureParentControlSet *ov) {
    // Sharing the alt-ref's number is what links the two: take_references makes an overlay look up
    // its own picture number in the slots, which leads it to the alt-ref.
    ov->picture_number                 = alt->picture_number;
    ov->pred_struct_ptr                = alt->pred_struct_ptr;
    ov->pred_structure                 = alt->pred_structure;
    ov->pred_struct_index              = alt->pred_struct_index;
    ov->pic_idx_in_mg                  = alt->pic_idx_in_mg;
    ov->hierarchical_levels            = alt->hierarchical_levels;
    ov->mini_gop_length                = alt->mini_gop_length;
    ov->last_idr_picture               = alt->last_idr_picture;
    ov->order_offset                   = alt->order_offset;
    ov->slice_type                     = 0;
    ov->idr_flag = ov->cra_flag        = 0;
    // The overlay goes to the highest layer of the structure whatever layer the alt-ref has, which
    // is why is_top_layer is set to 1 below.
    ov->temporal_layer_index           = alt->hierarchical_levels;
    ov->init_pred_struct_position_flag = 0;
    ov->hierarchical_levels_diff       = 0;
    ov->is_top_layer                   = 1;
    ov->intra_flag                     = 0;
    ov->ref_list0_count                = 1;
    ov->ref_list1_count                = 0;
    ov->first_gop_flag                 = alt->first_gop_flag;
    ov->end_of_sequence_flag           = alt->end_of_sequence_flag;
    ov->sc_content_detected            = alt->sc_content_detected;
    ov->sc_class1                      = alt->sc_class1;
    ov->sc_class2                      = alt->sc_class2;
    ov->sc_class3                      = alt->sc_class3;
    ov->sc_class4                      = alt->sc_class4;
    // Analysed like any input: the overlay's own copy and its PA reference.
    reset_decision_fields(ov);
    analyse_overlay_picture(ov);
}

// Resource coordination hands an overlay on right after its alt-ref, but
// picture analysis may finish them in either order, so a picture with an
// overlay waits at the head of the queue until the overlay's message has come.
bool overlay_arrived(const PictureDecisionContext *ctx, const PictureParentControlSet *ov) {
    for (uint32_t i = 0; i < ctx->overlays_seen_count; ++i)
        if (ctx->overlays_seen[i] == ov)
            return true;
    return false;
}

// The overlay is used or released: its message is no longer waited for.
void touch_overlay(PictureDecisionContext *ctx, PictureParentControlSet *ov) {
    // The last entry fills the gap, so removing A from A, B, C leaves C, B. The order is free to
    // change because overlay_arrived tests only membership. An overlay that is not in the list
    // leaves it as it is.
    for (uint32_t i = 0; i < ctx->overlays_seen_count; ++i)
        if (ctx->overlays_seen[i] == ov) {
            ctx->overlays_seen[i] = ctx->overlays_seen[--ctx->overlays_seen_count];
            return;
        }
}

// What an overlay that will not be coded holds.
void release_overlay(PictureDecisionContext *ctx, PictureParentControlSet *p) {
    PictureParentControlSet *ov = p->overlay_ppcs;
    if (!ov)
        return;
    touch_overlay(ctx, ov);
    if (ov->input_buffer_wrapper)
        release_object_reference(ov->input_buffer_wrapper);
    if (ov->pa_reference_picture_wrapper)
        release_object_reference(ov->pa_reference_picture_wrapper);
    if (ov->scs_wrapper)
        release_object_reference(ov->scs_wrapper);
    // The picture's own wrapper goes last: the other wrappers are read from its payload, which may
    // serve another picture once this reference is gone.
    release_object_reference(ov->ppcs_wrapper);
    // Cleared so that the owner can no longer reach the overlay, and a second call returns early
    // instead of releasing it twice.
    p->overlay_ppcs = nullptr;
}

} // namespace

// Returns 0 once the semaphore is signalled and 1 on a semaphore error or shutdown; callers answer
// 1 by setting ctx->failed and leaving. The wait runs in short slices because a worker that has
// stopped would not signal. Shutdown is checked only after a slice times out, so work that is
// already finished is still accepted.
extern "C" uint8_t pd_wait_or_shutdown(RyxHandle semaphore, ObjectFifo *input_fifo) {
    for (;;) {
        uint8_t timed_out = 0;
        if (semaphore_wait_for(semaphore, 20, &timed_out) != UD_ErrorNone)
            return 1;
        if (!timed_out)
            return 0;
        if (fifo_shut_down(input_fifo))
            return 1;
    }
}

// The filter frees the 16-bit copies when its last segment is done.
extern "C" void filter_picture(PictureDecisionContext *ctx, PictureParentControlSet *p) {
    // Filtering is synchronous for this thread: tf_begin_picture says how many segments there are,
    // the motion-estimation threads run them, and tf_end_picture closes the job after the last
    // one. On shutdown the closing call is skipped.
    uint32_t      segments = 0;
    const uint8_t filtered = ryx::tf_begin_picture(ctx, p, &segments);
    for (uint32_t s = 0; s < segments; ++s) pd_post_task(ctx, p, s, TASK_TFME);
    // With no segments nothing was posted, so there would be no signal to wait for; the picture
    // then goes straight to tf_end_picture.
    if (segments && pd_wait_or_shutdown(p->temp_filt_done_semaphore, ctx->input_fifo)) {
        ctx->failed = 1;
        return;
    }
    ryx::tf_end_picture(ctx, p, filtered);
}

extern "C" void picture_decision_context_dtor(void *p) {
    PictureDecisionContext *ctx = static_cast<PictureDecisionContext *>(p);
    if (!ctx)
        return;
    // The constructor also calls this when it stops half-way through the histograms; the zeroed
    // context means that the entries it had not reached are null.
    for (uint32_t i = 0; i < 16; ++i) ryx_free(ctx->prev_hist[i]);
    ryx_free(ctx);
}

extern "C" UdErrorType picture_decision_context_ctor(PictureDecisionContext **out, EncHandle *h,
                                                     uint8_t histograms_needed) {
    PictureDecisionContext *ctx = static_cast<PictureDecisionContext *>(ryx_calloc(1, sizeof(*ctx)));
    *out                        = ctx;
    if (!ctx) {
        RYX_ALLOC_FAILED();
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor = picture_decision_context_dtor;
    // Without this request the 16 pointers stay null, so code that reads them must depend on the
    // same condition.
    if (histograms_needed) {
        for (uint32_t i = 0; i < 16; ++i) {
            ctx->prev_hist[i] = static_cast<uint32_t *>(ryx_calloc(HISTOGRAM_BIN_COUNT, sizeof(uint32_t)));
            if (!ctx->prev_hist[i]) {
                RYX_ALLOC_FAILED();
                // The destructor frees the context as well as the histograms made so far, so the
                // caller's pointer has to be cleared or it would refer to freed memory.
                picture_decision_context_dtor(ctx);
                *out = nullptr;
                return UD_ErrorInsufficientResources;
            }
        }
    }
    ctx->input_fifo   = system_resource_get_consumer_fifo(h->inter_process[PICTURE_ANALYSIS_RESULTS], 0);
    ctx->output_fifo  = system_resource_get_producer_fifo(h->inter_process[PICTURE_DECISION_RESULTS], 0);
    // Null without motion-estimation pools; post_me_tasks tests for that and then leaves the
    // picture without pool data.
    ctx->me_data_fifo = h->me_data_pools ? system_resource_get_producer_fifo(h->me_data_pools[0], 0) : nullptr;
    ctx->app_callback = h->app_callbacks ? h->app_callbacks[0] : nullptr;
    ctx->scene_state  = 255;
    ctx->reinit_running_diff = 1;
    return UD_ErrorNone;
}

// With no empty message to be had the task is dropped without a result. Callers that wait for
// their tasks to complete do not rely on a return value; they leave through the shutdown test in
// pd_wait_or_shutdown.
extern "C" void pd_post_task(PictureDecisionContext *ctx, PictureParentControlSet *p, uint32_t segment,
                             uint8_t type) {
    ObjectWrapper *w = nullptr;
    acquire_empty_object(ctx->output_fifo, &w);
    if (!w)
        return;
    PictureDecisionResults *r = static_cast<PictureDecisionResults *>(w->payload);
    r->pcs_wrapper            = p->ppcs_wrapper;
    r->segment_index          = segment;
    r->task_type              = type;
    publish_full_object(w);
}

namespace {

// Motion-estimation tasks of one picture.
void post_me_tasks(PictureDecisionContext *ctx, PictureParentControlSet *p) {
    SequenceControlSet             *scs = p->scs;
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    // The flag needs both first references to have an average within 4 of the picture's. For a
    // picture at 100, references at 96 and 104 set it, while 96 and 105 do not. An average of
    // exactly 256 in either reference rules it out. The differences are taken as signed values,
    // since unsigned ones would wrap when the reference is brighter.
    p->same_brightness                  = 0;
    if (!p->intra_flag && p->hierarchical_levels > 0 && p->ref_list1_count && p->ref_pa_pic_ptr_array[0][0] &&
        p->ref_pa_pic_ptr_array[1][0]) {
        const uint64_t a0 = static_cast<PaReferenceObject *>(p->ref_pa_pic_ptr_array[0][0]->payload)->average_intensity;
        const uint64_t a1 = static_cast<PaReferenceObject *>(p->ref_pa_pic_ptr_array[1][0]->payload)->average_intensity;
        const int64_t  m  = (int64_t)p->average_intensity;
        if (a0 != 256 && a1 != 256 && (m - (int64_t)a0 < 5 && (int64_t)a0 - m < 5) &&
            (m - (int64_t)a1 < 5 && (int64_t)a1 - m < 5))
            p->same_brightness = 1;
    }
    // A picture that already holds motion-estimation data keeps it; taking a second object would
    // lose the first wrapper, and with it the way back to the pool.
    if (!p->me_data_wrapper && ctx->me_data_fifo) {
        ObjectWrapper *w = nullptr;
        acquire_empty_object(ctx->me_data_fifo, &w);
        p->me_data_wrapper = w;
        p->me_data         = w ? static_cast<MotionEstimationData *>(w->payload) : nullptr;
        if (p->me_data)
            me_data_set_size(p->me_data, scs);
    }
    if (p->me_data) {
        const RefControls &r  = scs->ref_controls;
        // The layout follows the largest counts the sequence can ask for, not this picture's own.
        // With list 0 counts of 4, 2, 3 and 2, l0 is 4, so the vectors of list 1 begin at offset 4
        // even in a picture that uses fewer list 0 references.
        const uint32_t     l0 = std::max({r.sc_base_list0_refs, r.sc_layer_list0_refs, r.base_list0_refs,
                                          r.layer_list0_refs});
        const uint32_t     l1 = std::max({r.sc_base_list1_refs, r.sc_layer_list1_refs, r.base_list1_refs,
                                          r.layer_list1_refs});
        uint32_t total = 0, entries = 0;
        compute_me_candidate_counts(l0, l1, &total, &entries);
        p->me_data->max_cand        = (uint8_t)entries;
        p->me_data->mvs_per_block   = (uint8_t)total;
        p->me_data->list1_mv_offset = (uint8_t)l0;
    }
    if (c.pass == 0 && (c.resize_mode > 0 || c.superres_mode == 1 || c.superres_mode == 2))
        ryx_aom_init_resize_superres(scs, p);
    p->tf_direction      = ctx->tf_direction; // of the last filtered picture
    // Pair analysis borrows the same two segment counters, so both are set again before the first
    // task goes out; otherwise the workers would count on from the pair's segments.
    p->me_segments_done  = 0;
    // A pooled picture starts its blocks afresh: global motion runs after the last of them.
    p->me_processed_b64_count = 0;
    p->me_segments_total = scs->me_segment_columns * scs->me_segment_rows;
    // A reference picture takes one count of this semaphore before its tasks are posted, so the
    // thread blocks here while none is left. Other pictures, and sequences without the semaphore,
    // go straight on.
    if (p->is_reference && scs->ref_list_semaphore && pd_wait_or_shutdown(scs->ref_list_semaphore, ctx->input_fifo)) {
        ctx->failed = 1; // shutting down
        return;
    }
    for (uint32_t s = 0; s < p->me_segments_total; ++s) pd_post_task(ctx, p, s, TASK_PAME);
}

// Reference bookkeeping of one picture in decode order: its PA references, then its refresh.
bool take_references(PictureDecisionContext *ctx, EncodeContext *ec, PictureParentControlSet *p) {
    // The slots stay locked from the look-up to the end of the refresh, so other users of the
    // mutex see them either before this picture or after it, not half updated.
    mutex_lock(ec->pd_dpb_mutex);
    if (!p->intra_flag) {
        for (uint32_t k = 0; k < PD_REFS; ++k) {
            // The flat index runs through list 0 first and then list 1: k equal to PD_BWD is entry
            // 0 of list 1, and k one higher is entry 1.
            const uint32_t list = k < PD_BWD ? 0 : 1, idx = k < PD_BWD ? k : k - PD_BWD;
            const uint64_t want = p->is_overlay ? p->picture_number : p->ref_pic_numbers[k];
            // The frame header names all seven: the picture manager keeps and
            // hands on each of them, also those motion search leaves out.
            p->ref_pic_number_array[list][idx] = want;
            // Entries beyond the list counts keep the number stored above, but get no PA reference
            // and so add no count to any object.
            if ((list == 0 && idx >= p->ref_list0_count) || (list == 1 && idx >= p->ref_list1_count))
                continue;
            PdReferenceSlot *slot = nullptr;
            for (uint32_t s = 0; s < PD_DPB_SLOT_COUNT; ++s)
                if (ec->pd_dpb[s]->is_valid && ec->pd_dpb[s]->picture_number == want) {
                    slot = ec->pd_dpb[s];
                    break;
                }
            if (!slot) {
                // Unlocked before the report, so the error path does not hold the slots. The false
                // result makes process_buffer stop, with no refresh done for this picture.
                mutex_unlock(ec->pd_dpb_mutex);
                RYX_LOG_ERR("picture %llu: reference %llu is in no slot\n", (unsigned long long)p->picture_number,
                            (unsigned long long)want);
                report(ctx, PD_ERROR_REFERENCE_MISSING);
                return false;
            }
            p->ref_pa_pic_ptr_array[list][idx] = slot->pa_ref_wrapper;
            p->ref_pic_number_array[list][idx] = slot->picture_number;
            // The picture holds its own count on the object, because the slot may be refreshed,
            // and its count given back, while this picture is still being searched.
            add_object_references(slot->pa_ref_wrapper, 1);
            p->ref_y8b_ptr_array[list][idx] = slot->y8b_wrapper;
            if (slot->y8b_wrapper)
                add_object_references(slot->y8b_wrapper, 1);
        }
    }
    // The refresh must follow the look-up: a picture may replace the very slot it refers to, and
    // has to find the slots as the previous picture in decode order left them.
    const uint8_t mask = p->frm_hdr.refresh_frame_flags;
    for (uint32_t k = 0; k < PD_DPB_SLOT_COUNT; ++k) {
        if (!(mask & (1u << k)))
            continue;
        PdReferenceSlot *slot = ec->pd_dpb[k];
        if (slot->is_valid) {
            // Slots refreshed earlier in this loop already hold the new picture.
            bool elsewhere = false;
            for (uint32_t o = 0; o < PD_DPB_SLOT_COUNT; ++o)
                elsewhere = elsewhere || (o != k && ec->pd_dpb[o]->is_valid &&
                                          ec->pd_dpb[o]->picture_number == slot->picture_number);
            // A replaced picture is listed once, when its last slot goes. If it sits in slots 2
            // and 5 and the mask is 0x24, slot 2 finds it still in slot 5 and lists nothing; at
            // slot 5, slot 2 already holds the new picture, so its decode order is recorded.
            if (!elsewhere && p->removed_count < 8)
                p->removed_decode_orders[p->removed_count++] = slot->decode_order;
            release_object_reference(slot->pa_ref_wrapper);
            if (slot->y8b_wrapper)
                release_object_reference(slot->y8b_wrapper);
        }
        slot->pa_ref_wrapper = p->pa_reference_picture_wrapper;
        slot->y8b_wrapper    = p->is_overlay ? nullptr : p->y8b_wrapper;
        slot->picture_number = p->picture_number;
        slot->decode_order   = p->decode_order;
        slot->is_alt_ref     = p->is_alt_ref;
        slot->is_valid       = 1;
        // One count per slot: a mask with three bits set adds three, and each is given back when
        // its slot is next overwritten.
        add_object_references(slot->pa_ref_wrapper, 1);
        if (slot->y8b_wrapper)
            add_object_references(slot->y8b_wrapper, 1);
    }
    mutex_unlock(ec->pd_dpb_mutex);
    return true;
}

// The rate-control group queue: an IDR other than picture 0 opens a new record.
bool update_rc_group(PictureDecisionContext *ctx, EncodeContext *ec, PictureParentControlSet *p) {
    // Without the queue the picture goes on with no rate-control record. False is returned only
    // when shutdown ends the wait for a free record.
    if (!ec->rc_param_queue)
        return true;
    if (p->idr_flag && p->picture_number != 0) {
        mutex_lock(ec->rc_param_queue_mutex);
        RateControlGroup *cur = ec->rc_param_queue[ec->rc_param_queue_head_index];
        // The group's length is known only now, at the IDR that ends it: a group that began at
        // picture 0 and meets an IDR at 64 has 64 pictures.
        cur->picture_count    = (int64_t)(p->picture_number - cur->first_picture_number);
        // If the group's pictures have all finished already, no later completion is left to free
        // the record, so it is freed here; -1 marks a free record.
        if (cur->picture_count == cur->finished_count) {
            cur->picture_count  = -1;
            cur->finished_count = 0;
        }
        const int32_t next = (ec->rc_param_queue_head_index + 1) % RC_PARAM_QUEUE_SIZE;
        mutex_unlock(ec->rc_param_queue_mutex);
        // A record whose pictures are still in flight is not overwritten: wait until rate control frees it.
        for (;;) {
            // The lock is taken afresh for each try, and not held over the sleep, so that rate
            // control can get in and free the record.
            mutex_lock(ec->rc_param_queue_mutex);
            const bool free_record = ec->rc_param_queue[next]->picture_count == -1;
            // Test and claim happen under one lock. picture_count stays at -1 while the new group
            // is open, and receives the length at the next IDR.
            if (free_record) {
                ec->rc_param_queue_head_index                  = next;
                ec->rc_param_queue[next]->first_picture_number = p->picture_number;
                ec->rc_param_queue[next]->finished_count       = 0;
            }
            mutex_unlock(ec->rc_param_queue_mutex);
            if (free_record)
                break;
            if (fifo_shut_down(ctx->input_fifo)) {
                ctx->failed = 1;
                return false;
            }
            // Two million nanoseconds, so the record and the shutdown flag are polled about every
            // 2 ms.
            struct timespec ts = {0, 2000000};
            nanosleep(&ts, nullptr);
        }
    }
    p->rate_control_param = ec->rc_param_queue[ec->rc_param_queue_head_index];
    return true;
}

} // namespace

extern "C" void analyse_overlay_picture(PictureParentControlSet *ov) {
    UdPictureBufferDesc *in = ov->enhanced_picture;
    PaReferenceObject   *pa = ov->pa_reference_picture_wrapper
                                  ? static_cast<PaReferenceObject *>(ov->pa_reference_picture_wrapper->payload)
                                  : nullptr;
    if (!in || !pa)
        return;
    // The copy holds only the alt-ref's picture area: its alignment rows and
    // columns are made before the luma is copied, or the PA reference would
    // take what the pooled buffer last held there.
    prepare_input_picture(ov);
    UdPictureBufferDesc *dst = pa->input_padded_picture;
    // When the PA reference shares the input's luma plane there is nothing to copy. Otherwise rows
    // are copied one at a time, since strides and origins may differ between the two buffers.
    if (dst->plane_y != in->plane_y) {
        for (uint32_t y = 0; y < in->height; ++y)
            memcpy(dst->plane_y + (size_t)(y + dst->origin_y) * dst->stride_y + dst->origin_x,
                   in->plane_y + (size_t)(y + in->origin_y) * in->stride_y + in->origin_x, in->width);
        // The border is made from the luma just copied, so it has to come after the loop and
        // before the analysis below.
        ryx_aom_generate_padding(dst->plane_y, dst->stride_y, dst->width, dst->height, dst->origin_x, dst->origin_y);
    }
    analyse_pa_reference(ov);
}

namespace {

// No bounds or null test: the index must be below pd_picture_count, where process_picture has
// stored a wrapper.
PictureParentControlSet *buffered(const EncodeContext *ec, uint32_t i) {
    return static_cast<PictureParentControlSet *>(ec->pd_picture_queue[i]->payload);
}

// Step 5b: structure, position, layer and intra state of one picture.
bool place_picture(PictureDecisionContext *ctx, const SequenceControlSet *scs, EncodeContext *ec,
                   PictureParentControlSet *f, uint32_t buffer_index, const MiniGop &g) {
    // Called in display order over a mini-GOP, since it carries pred_struct_position and the
    // distance counters from one picture to the next. False means that an error was reported and
    // process_buffer must stop.
    const PredictionStructureGroup *group = ec->prediction_structure_group;
    const PredictionStructure      *ps    = f->pred_struct_ptr;
    f->mini_gop_length                    = g.length;
    // A mini-GOP shorter than the structure's period, or one holding an IDR, cannot fill the
    // structure, so its inter pictures change to the fallback. With a period of 16 and a mini-GOP
    // of 10, the inter pictures among those 10 change, while an IDR or CRA keeps its structure.
    if (f->pred_structure == kRaStructure && !f->idr_flag && !f->cra_flag &&
        (g.length < ps->pred_struct_period || g.idr_count)) {
        // Only the first picture of the mini-GOP makes this shift, since a repeat would move the
        // position once per picture. It uses the structure picked in step 4, so it must come
        // before the pointer is replaced.
        if (buffer_index == g.start_index)
            ec->pred_struct_position -= ps->init_pic_index;
        f->pred_struct_ptr     = get_prediction_structure(group, kLdStructure, f->hierarchical_levels);
        f->intra_flag          = 0;
        f->uses_ld_fallback    = 1;
        ctx->use_ld_structure  = 1;
    } else {
        f->intra_flag = f->idr_flag || f->cra_flag;
    }
    // Read again because the fallback above may have replaced the structure.
    ps = f->pred_struct_ptr;
    if (ps->entry_count >= 1024) {
        report(ctx, PD_ERROR_STRUCTURE_TOO_LONG);
        return false;
    }
    // A period of 255 gives 1020 and passes; 256 gives 1024 and is refused.
    if (ps->pred_struct_period * 4 >= 1024) {
        report(ctx, PD_ERROR_PERIOD_TOO_LONG);
        return false;
    }
    // The flag is set on the first picture of a mini-GOP whose level differs from the previous
    // one. The old position belongs to another table, so counting starts over.
    if (f->init_pred_struct_position_flag)
        ec->pred_struct_position = ps->init_pic_index;
    // An IDR, or a CRA in a short mini-GOP, sits at the initial index; the picture right after an
    // intra picture takes the next index, and others advance by one. Past the end the period is
    // subtracted: with 20 entries, a period of 16 and a previous position of 19, 20 becomes 4.
    uint32_t pos;
    if (f->idr_flag || (f->cra_flag && g.length < ps->pred_struct_period))
        pos = ps->init_pic_index;
    else if (ec->pictures_since_intra == 0)
        pos = ps->init_pic_index + 1;
    else
        pos = ec->pred_struct_position + 1;
    while (pos >= ps->entry_count) pos -= ps->pred_struct_period;
    ec->pred_struct_position = pos;
    f->pred_struct_index     = pos;
    if (f->idr_flag)
        ctx->last_idr_number = f->picture_number;
    // Order offsets count from the latest IDR, the picture itself included: with an IDR at 64,
    // picture 70 gets 6 and the IDR gets 0.
    f->last_idr_picture = ctx->last_idr_number;
    f->order_offset     = f->picture_number - f->last_idr_picture;
    const PredictionStructureEntry *entry = ps->entries[pos];
    if (scs->static_config.enable_overlays) {
        // A layer 0 inter picture with an overlay is coded as the hidden alt-ref, and its overlay
        // is coded in addition. The overlay is then in use, so it leaves the list of arrivals.
        if (entry->temporal_layer_index == 0 && !f->intra_flag && f->overlay_ppcs) {
            f->is_alt_ref         = 1;
            f->frm_hdr.show_frame = 0;
            touch_overlay(ctx, f->overlay_ppcs);
        } else if (f->picture_number != 0) {
            release_overlay(ctx, f);
        }
    }
    f->pic_idx_in_mg        = ryx::position_in_mini_gop(scs, f, buffer_index, g);
    f->temporal_layer_index = (uint8_t)entry->temporal_layer_index;
    f->is_top_layer         = entry->temporal_layer_index == f->hierarchical_levels;
    // Placed after the index, position and IDR fields are final, because the overlay copies them.
    // The overlay sets its own slice type and intra state, so it does not need the ones decided
    // below.
    if (f->is_alt_ref)
        set_up_overlay(f, f->overlay_ppcs);
    if (f->intra_flag == 1) {
        ec->pictures_since_intra = 0;
        f->cra_flag              = !f->idr_flag;
        if (f->idr_flag)
            ec->pictures_since_idr = 0;
    } else if (f->intra_flag == 0) {
        f->idr_flag = f->cra_flag = 0;
        // The counters stop at 1024 instead of wrapping, because a zero in pictures_since_intra is
        // read above as "the previous picture was intra".
        ec->pictures_since_intra  = std::min(ec->pictures_since_intra + 1, 1024u);
        ec->pictures_since_idr    = std::min(ec->pictures_since_idr + 1, 1024u);
    } else {
        report(ctx, PD_ERROR_BAD_INTRA_FLAG);
        return false;
    }
    f->slice_type = f->intra_flag ? 1 : 0;
    return true;
}

// TPL groups of one mini-GOP (decode order), the held-back intra picture first.
void build_tpl_groups(PictureDecisionContext *ctx, PictureParentControlSet *held) {
    const uint32_t n = ctx->mg_size;
    // Builds a group from an optional leading picture and the mini-GOP in decode order, leaving
    // out skip_last pictures at the end. A held picture before a mini-GOP of 16 gives 17. The skip
    // is added to i rather than taken from n, so the unsigned values do not wrap.
    auto set_group   = [&](PictureParentControlSet *owner, PictureParentControlSet *first, uint32_t skip_last) {
        uint32_t k = 0;
        if (first)
            owner->tpl_group[k++] = first;
        for (uint32_t i = 0; i + skip_last < n; ++i) owner->tpl_group[k++] = ctx->mg_pictures[i];
        owner->tpl_group_size = k;
    };
    // The held picture's group is itself and the whole mini-GOP after it, which is why it had to
    // wait. Layer 0 alone earns no base mark here; such pictures are marked in the loop below,
    // when groups are built for the mini-GOP's own owners.
    if (held) {
        set_group(held, held, 0);
        for (uint32_t i = 0; i < held->tpl_group_size; ++i) {
            PictureParentControlSet *m = held->tpl_group[i];
            m->tpl_group_base          = m->intra_flag || m->uses_ld_fallback;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        PictureParentControlSet *p = ctx->mg_pictures[i];
        // Groups belong to intra, layer 0 and fallback pictures. A delayed intra picture is passed
        // over because it gets its group when the next mini-GOP is there.
        if (is_delayed_intra(p) || !(p->intra_flag || p->temporal_layer_index == 0 || p->uses_ld_fallback))
            continue;
        // No pictures follow the end of the sequence, so this intra picture is a group of one.
        if (p->intra_flag && p->end_of_sequence_flag) {
            p->tpl_group[0]   = p;
            p->tpl_group_size = 1;
        } else {
            // When the mini-GOP ends in an IDR, fallback pictures leave it out of their groups:
            // ten pictures with an IDR last give groups of nine.
            const bool last_idr = p->uses_ld_fallback && ctx->mg_pictures[n - 1]->idr_flag;
            set_group(p, nullptr, last_idr ? 1 : 0);
        }
        for (uint32_t k = 0; k < p->tpl_group_size; ++k) {
            PictureParentControlSet *m = p->tpl_group[k];
            m->tpl_group_base          = m->intra_flag || m->temporal_layer_index == 0 || m->uses_ld_fallback;
        }
        if (!p->intra_flag)
            continue;
        // After an intra owner, a later fallback picture's group is the owner's without the owner.
        for (uint32_t k = 0; k < p->tpl_group_size; ++k) {
            PictureParentControlSet *m = p->tpl_group[k];
            if (m == p || !m->uses_ld_fallback || m->picture_number <= p->picture_number)
                continue;
            uint32_t size = 0;
            for (uint32_t j = 0; j < p->tpl_group_size; ++j)
                if (p->tpl_group[j] != p)
                    m->tpl_group[size++] = p->tpl_group[j];
            m->tpl_group_size = size;
            m->tpl_group_base = 0;
        }
    }
}

// One pair analysis: the current picture against `ref`, run on the motion-estimation threads.
bool analyse_pair(PictureDecisionContext *ctx, const SequenceControlSet *scs, PictureParentControlSet *cur,
                  PictureParentControlSet *ref, PairAnalysisResult *out) {
    // A picture without pair-analysis storage counts as success with a zeroed result. False is
    // kept for shutdown, in which case ctx->failed is set too.
    PairAnalysis *pa = cur->pair_analysis;
    *out             = PairAnalysisResult{};
    if (!pa)
        return true;
    // The workers add to these sums from several threads, so they are cleared under the mutex and
    // before the first task is posted.
    mutex_lock(pa->mutex);
    pa->ref_ppcs           = ref;
    pa->sad_sum            = 0;
    pa->block_count        = 0;
    pa->active_block_count = 0;
    pa->zoom_balance       = 0;
    // The picture's segment counters count the pair segments until its own motion estimation.
    cur->me_segments_done  = 0;
    // Sums and counters belong to the current picture, so two pairs with the same current picture
    // cannot run at once; the wait below keeps the calls one after another.
    cur->me_segments_total = scs->pd_me_segment_columns * scs->pd_me_segment_rows;
    const uint32_t segments = cur->me_segments_total;
    mutex_unlock(pa->mutex);
    for (uint32_t s = 0; s < segments; ++s) pd_post_task(ctx, cur, s, TASK_DG_DETECTOR_HME);
    // Nothing is read until done_semaphore is signalled, so the sums are taken below without the
    // mutex.
    if (segments && pd_wait_or_shutdown(pa->done_semaphore, ctx->input_fifo)) {
        ctx->failed = 1;
        return false;
    }
    // The number of 64x64 blocks, with partial ones counted as whole: 1920x1080 gives 30 x 17 =
    // 510. A block_count of 255 then becomes 50 percent. A picture without blocks returns the
    // zeroed result rather than dividing by zero.
    const uint64_t b = (uint64_t)((cur->aligned_width + 63) / 64) * ((cur->aligned_height + 63) / 64);
    if (!b)
        return true;
    // Both operands are cast to signed: with the unsigned b, a negative balance would be converted
    // to a huge positive value before the division.
    out->zoom        = (int16_t)((int64_t)pa->zoom_balance * 100 / (int64_t)b);
    out->average_sad = pa->sad_sum / b;
    out->high        = (uint32_t)(pa->block_count * 100ull / b);
    out->moving      = (uint32_t)(pa->active_block_count * 100ull / b);
    return true;
}

// The dynamic mini-GOP decision on a full 32-picture buffer: the node may split into two halves.
void maybe_split_by_pair_analysis(PictureDecisionContext *ctx, SequenceControlSet *scs, EncodeContext *ec,
                                  uint32_t n, uint32_t levels) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    // The split is tried only on 32 pictures at level 5 that do not end in an IDR, because the two
    // halves written below have fixed bounds.
    if (!scs->dynamic_gop || c.pred_structure != kRaStructure || levels != 5 || n != 32 || buffered(ec, n - 1)->idr_flag)
        return;
    PictureParentControlSet *first = buffered(ec, 0), *last = buffered(ec, n - 1);
    // With hierarchical_levels at 5 this is 32 / 2 - 1 = 15, the last picture of the first half.
    // The three pairs compare the whole span and then each half.
    PictureParentControlSet *middle = buffered(ec, (1u << c.hierarchical_levels) / 2 - 1);
    PairAnalysisResult       r[3];
    if (!analyse_pair(ctx, scs, last, first, &r[0]) || !analyse_pair(ctx, scs, middle, first, &r[1]) ||
        !analyse_pair(ctx, scs, last, middle, &r[2]))
        return;
    if (!pair_analysis_splits(r, ec->mini_gop_count_since_idr, ec->previous_mini_gop_hierarchical_levels))
        return;
    ctx->mini_gop_count = 2;
    // Level 4 covers 16 pictures, so 0 to 15 and 16 to 31 replace the list that process_buffer
    // built. The buffer's intra and IDR counts go to the second half.
    ctx->mini_gops[0]   = {0, 15, 16, 0, 0, 4};
    ctx->mini_gops[1]   = {16, 31, 16, ec->pre_assignment_intra_count, ec->pre_assignment_idr_count, 4};
}

// Steps 3 to 6 on a closed pre-assignment buffer.
void process_buffer(PictureDecisionContext *ctx, SequenceControlSet *scs, EncodeContext *ec) {
    // The work runs in passes: the mini-GOP list, a structure for each picture, and then, per
    // mini-GOP, placement, decode order, reference sets, slot bookkeeping, filtering and tasks.
    // Later passes read what earlier ones have set on other pictures, so they cannot be folded
    // into one loop. A failure returns at once, and the picture-decision thread then only drains
    // its input.
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    const uint32_t                  n = ec->pd_picture_count;
    const uint32_t levels             = ctx->startup_flag ? c.startup_mg_size : c.hierarchical_levels;
    PictureParentControlSet *last     = buffered(ec, n - 1);
    // Picture 0 has no mini-GOP before it; taking its own level as the previous one keeps a first
    // mini-GOP of that level from being seen as a change.
    if (last->picture_number == 0)
        ec->previous_mini_gop_hierarchical_levels = levels;
    ec->mini_gop_count_since_idr = ec->pre_assignment_idr_count ? 0 : ec->mini_gop_count_since_idr + 1;
    ctx->mini_gop_count = build_mini_gop_list(n, levels, last->idr_flag, c.pred_structure == kRaStructure,
                                              ec->pre_assignment_intra_count, ec->pre_assignment_idr_count,
                                              ctx->mini_gops);
    maybe_split_by_pair_analysis(ctx, scs, ec, n, levels);
    if (ctx->failed)
        return;
    // Step 4.
    for (uint32_t k = 0; k < ctx->mini_gop_count; ++k) {
        const MiniGop &g = ctx->mini_gops[k];
        for (uint32_t i = g.start_index; i <= g.end_index; ++i) {
            PictureParentControlSet *p = buffered(ec, i);
            p->pred_structure          = c.pred_structure;
            // An IDR keeps the configured level even in a shortened mini-GOP, while its neighbours
            // take the level of the mini-GOP.
            p->hierarchical_levels     = (uint8_t)(p->idr_flag ? c.hierarchical_levels : g.hierarchical_levels);
            p->pred_struct_ptr = get_prediction_structure(ec->prediction_structure_group, p->pred_structure,
                                                          p->hierarchical_levels);
            // Overwritten by each picture in turn, so after this step it tells whether the
            // buffer's last picture was intra. Only then does the next buffer use startup_mg_size
            // as its level.
            if (c.startup_mg_size)
                ctx->startup_flag = p->idr_flag || p->cra_flag;
            // Set from picture 0 up to the next IDR or CRA, which already carries 0 itself.
            if (p->idr_flag)
                ctx->first_gop = p->picture_number == 0;
            else if (p->cra_flag)
                ctx->first_gop = 0;
            p->first_gop_flag = ctx->first_gop;
        }
    }
    // Step 5.
    for (uint32_t k = 0; k < ctx->mini_gop_count && !ctx->failed; ++k) {
        const MiniGop           &g     = ctx->mini_gops[k];
        PictureParentControlSet *first = buffered(ec, g.start_index);
        // Signed, as the level can rise or fall: going from 5 to 4 gives 1, and going from 4 to 5
        // gives -1. Either one makes place_picture restart the position.
        first->hierarchical_levels_diff =
            (int32_t)ec->previous_mini_gop_hierarchical_levels - (int32_t)g.hierarchical_levels;
        first->init_pred_struct_position_flag     = first->hierarchical_levels_diff != 0;
        ec->pred_struct_position_reset            = first->init_pred_struct_position_flag;
        ec->previous_mini_gop_hierarchical_levels = g.hierarchical_levels;
        ctx->mg_size                              = 0;
        // Decode orders come from the configured structure at this level, whatever fallback
        // place_picture may have given single pictures.
        const PredictionStructure *ra = get_prediction_structure(ec->prediction_structure_group,
                                                                 c.pred_structure, g.hierarchical_levels);
        uint32_t overlays = 0;
        for (uint32_t i = g.start_index; i <= g.end_index; ++i) {
            PictureParentControlSet *f = buffered(ec, i);
            if (!place_picture(ctx, scs, ec, f, i, g))
                return;
        }
        for (uint32_t i = g.start_index; i <= g.end_index; ++i) {
            PictureParentControlSet *f = buffered(ec, i);
            PictureParentControlSet *pics[2] = {f, f->is_alt_ref ? f->overlay_ppcs : nullptr};
            for (PictureParentControlSet *p : pics) {
                if (!p)
                    continue;
                // An alt-ref takes its number just before its overlay, as pics lists the pair in
                // that order.
                p->sequential_decode_order = ec->decode_order_counter++;
                // A full mini-GOP without an IDR takes its decode orders from the structure; the
                // others, and overlays, follow display order. With base and counter at 0, 16
                // pictures and an overlay on the last, the pictures use 0 to 15 and the overlay
                // gets 16, so it is decoded after its mini-GOP.
                const bool sequential = g.idr_count || g.length != ra->pred_struct_period ||
                                        c.pred_structure != kRaStructure || p->is_overlay;
                p->decode_order = sequential ? p->sequential_decode_order
                                             : ec->decode_order_base + ra->entries[p->pred_struct_index]->decode_order;
                overlays += p->is_overlay;
                ryx::decide_picture_screen_content(ctx, scs, p);
                // The overlay joins its alt-ref's record; both belong to the same rate-control
                // group.
                if (p->is_overlay)
                    p->rate_control_param = f->rate_control_param;
                else if (!update_rc_group(ctx, ec, p))
                    return;
                p->ref_list0_count = p->ref_list1_count = 0;
                // Picture objects are pooled, and post_me_tasks tests these entries for null, so
                // pointers from an earlier use must not remain.
                memset(p->ref_pa_pic_ptr_array, 0, sizeof p->ref_pa_pic_ptr_array);
                memset(p->ref_y8b_ptr_array, 0, sizeof p->ref_y8b_ptr_array);
                if (ctx->mg_size < PD_MAX_MG_PICTURES + 1)
                    ctx->mg_pictures[ctx->mg_size++] = p;
            }
        }
        // Overlays use up decode orders too: 16 pictures and one overlay move the base from 0 to
        // 17, in step with decode_order_counter.
        ec->decode_order_base += g.length + overlays;
        // d. Display order kept, then sorted by decode order.
        memcpy(ctx->mg_display, ctx->mg_pictures, ctx->mg_size * sizeof(ctx->mg_pictures[0]));
        // An insertion sort on the small list; only a strictly smaller decode order moves forward,
        // so equal ones would keep their display order.
        for (uint32_t i = 1; i < ctx->mg_size; ++i)
            for (uint32_t j = i; j > 0 && ctx->mg_pictures[j]->decode_order < ctx->mg_pictures[j - 1]->decode_order;
                 --j)
                std::swap(ctx->mg_pictures[j], ctx->mg_pictures[j - 1]);
        // e. Reference sets in decode order.
        for (uint32_t i = 0; i < ctx->mg_size && !ctx->failed; ++i) {
            PictureParentControlSet *p = ctx->mg_pictures[i];
            // One picture is finished before the next begins: the slot updates below follow its
            // reference set, so the next picture in decode order is decided on the slots as this
            // one leaves them.
            generate_reference_picture_set(p, ctx, p->pic_idx_in_mg, k);
            if (ctx->failed)
                return;
            if (c.sframe_dist > 0 || p->owns_geometry)
                update_slot_order_hints(ctx, p);
            update_slot_shadow(ctx, p);
            set_tf_parameters(ctx, p);
            set_picture_decision_signals(scs, p);
            set_picture_frame_settings(ctx, p);
        }
        for (uint32_t i = 0; i < ctx->mg_size; ++i) {
            PictureParentControlSet *p = ctx->mg_display[i];
            p->first_in_mini_gop       = i == 0;
            if (p->is_alt_ref && i > 0)
                ctx->mg_display[i - 1]->show_existing_after = 0;
        }
        // f. Bookkeeping, then the work of each picture in decode order.
        for (uint32_t i = 0; i < ctx->mg_size; ++i)
            if (!take_references(ctx, ec, ctx->mg_pictures[i]))
                return;
        // Taken over and cleared first, because the look-ahead loop below may hold back a new
        // intra picture from this mini-GOP.
        PictureParentControlSet *held = ctx->delayed_intra;
        ctx->delayed_intra            = nullptr;
        build_tpl_groups(ctx, held);
        if (held) {
            held->alt_base_flag = 0;
            held->kf_noise_ref  = 0;
            // Filtered ahead of the mini-GOP: its kf_noise_ref goes into the context, and from
            // there into the pictures filtered after it.
            filter_picture(ctx, held);
            if (held->intra_flag)
                ctx->kf_noise_ref = held->kf_noise_ref;
        }
        for (uint32_t i = 0; i < ctx->mg_size && !ctx->failed; ++i) {
            PictureParentControlSet *p = ctx->mg_pictures[i];
            // A delayed intra picture is filtered in the next round as the held one, when the
            // pictures after it have been decided.
            if (is_delayed_intra(p))
                continue;
            // The flag alternates over inter pictures of layer 0, so successive ones get 0, 1, 0,
            // 1 or the reverse. It lives in the context and carries on across mini-GOPs.
            if (!p->intra_flag && p->temporal_layer_index == 0) {
                p->alt_base_flag   = ctx->alt_base_flag;
                ctx->alt_base_flag = !ctx->alt_base_flag;
            }
            p->kf_noise_ref = ctx->kf_noise_ref;
            filter_picture(ctx, p);
            if (p->intra_flag)
                ctx->kf_noise_ref = p->kf_noise_ref;
        }
        if (ctx->failed)
            return;
        // Tasks start only when the mini-GOP's filtering is finished, and the held picture goes
        // first because it precedes these pictures in decode order.
        if (held)
            post_me_tasks(ctx, held);
        // Look-ahead groups.
        const uint32_t           gcount = ctx->mg_size;
        PictureParentControlSet *lastd  = ctx->mg_pictures[gcount - 1];
        // An intra picture that ends a fallback mini-GOP forms a look-ahead group of its own. With
        // ten pictures, the first nine get group g and length 9, the intra picture gets g + 1 and
        // length 1, and the counter moves on by two.
        const bool two = lastd->intra_flag && ctx->mg_pictures[0]->uses_ld_fallback;
        const bool case_a = two && is_delayed_intra(lastd);
        const bool case_b = two && !is_delayed_intra(lastd) && lastd->end_of_sequence_flag;
        const uint32_t gidx = ctx->la_group_counter;
        // Every picture of a group carries the group's length: the look-ahead
        // queue counts a group complete when its count reaches that length.
        uint32_t held_back = 0;
        // Counted before the loop, because the first picture posted already needs the final
        // length. A held picture is not part of the common group and would leave it waiting for a
        // member.
        for (uint32_t i = 0; i < gcount; ++i) held_back += is_delayed_intra(ctx->mg_pictures[i]);
        for (uint32_t i = 0; i < gcount && !ctx->failed; ++i) {
            PictureParentControlSet *p = ctx->mg_pictures[i];
            if (is_delayed_intra(p)) {
                p->la_group_index  = case_a ? gidx + 1 : gidx;
                p->la_group_length = 1;
                if (case_a)
                    ctx->la_group_counter++;
                // No tasks are posted for it now; the next call of process_buffer picks it up as
                // the held picture.
                ctx->delayed_intra = p;
                continue;
            }
            p->la_group_index = gidx;
            if (case_a || case_b) {
                p->la_group_length = gcount - 1;
                if (case_b && p->intra_flag) {
                    p->la_group_index  = gidx + 1;
                    p->la_group_length = 1;
                    ctx->la_group_counter++;
                }
            } else {
                p->la_group_length = gcount - held_back;
            }
            post_me_tasks(ctx, p);
        }
        ctx->la_group_counter++;
    }
}

// One picture from picture analysis (steps 1, 2 and 10 around the buffer's processing).
void process_picture(PictureDecisionContext *ctx, PictureParentControlSet *pic) {
    SequenceControlSet             *scs = pic->scs;
    EncodeContext                  *ec  = scs->encode_context;
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    const uint32_t                  qn  = ec->pd_reorder_queue_size;
    // Overlays take no reorder slot and are only noted as arrived. The loop below still runs,
    // since the head may have been waiting for just this overlay.
    if (pic->is_overlay) {
        // It travels with its alt-ref, which may have waited for it.
        if (ctx->overlays_seen_count < PD_OVERLAY_TRACK)
            ctx->overlays_seen[ctx->overlays_seen_count++] = pic;
    } else {
        PdReorderEntry *head = ec->pd_reorder_queue[ec->pd_reorder_queue_head_index];
        // The slot follows from the distance to the head's number, so the head entry must carry
        // the right number even while it is empty. In a queue of 8 with the head at 6 expecting
        // 102, picture 104 goes to 8 % 8 = slot 0.
        uint32_t slot = ec->pd_reorder_queue_head_index + (uint32_t)(pic->picture_number - head->picture_number);
        slot          = slot % qn;
        PdReorderEntry *e = ec->pd_reorder_queue[slot];
        // A filled slot means a repeated number or a picture too far ahead of the head.
        // Overwriting it would lose the wrapper stored there, so the stage stops with an error.
        if (e->ppcs_wrapper) {
            RYX_LOG_ERR("picture %llu: its reorder slot is taken\n", (unsigned long long)pic->picture_number);
            report(ctx, PD_ERROR_REORDER_SLOT_TAKEN);
            return;
        }
        e->ppcs_wrapper       = pic->ppcs_wrapper;
        e->picture_number     = pic->picture_number;
        pic->pd_reorder_index = slot;
        pic->first_pass_done  = 0;
    }
    // The head waits for the pictures after it that its decisions read: the
    // scene-change check reads the next one, an IDR's temporal filter up to
    // tf_delay_pictures of them. Deciding on whichever had arrived made the
    // key picture's filtering window (and so the stream) depend on timing.
    const uint32_t window = std::max<uint32_t>(scs->tf_delay_pictures, c.scene_change_detection ? 1u : 0u);
    // One arrival can release several pictures: when the gap at the head closes, the later ones
    // already queued follow until a window is incomplete.
    while (!ctx->failed) {
        PictureParentControlSet *h = entry_picture(ec, ec->pd_reorder_queue_head_index);
        if (!h || (c.enable_overlays && h->overlay_ppcs && !overlay_arrived(ctx, h->overlay_ppcs)))
            break;
        // a. One-pass variable bit rate: look-ahead statistics in display order.
        if (scs->one_pass_vbr && scs->lookahead_analysis)
            for (uint32_t k = 0; k <= window; ++k) {
                PictureParentControlSet *w = entry_picture(ec, ec->pd_reorder_queue_head_index + k);
                if (!w)
                    break;
                // The windows of successive heads overlap, so the mark keeps a picture's
                // statistics from being written twice. Stopping at the first gap keeps them in
                // display order.
                if (!w->first_pass_done) {
                    write_lookahead_stats(w);
                    w->first_pass_done = 1;
                }
            }
        // The end of the sequence closes the window early, as no more pictures will come: with a
        // window of 3 and the last picture at head + 1, the head goes ahead without waiting for
        // the other two.
        bool complete = true, eos = false;
        for (uint32_t k = 0; k <= window; ++k) {
            PictureParentControlSet *w = entry_picture(ec, ec->pd_reorder_queue_head_index + k);
            if (!w) {
                complete = false;
                break;
            }
            if (w->end_of_sequence_flag) {
                eos = true;
                break;
            }
        }
        if (!complete && !eos)
            break;
        h->hist_diff = -1;
        // Needs a picture on the near side and a full window on the far side, so picture 0 and
        // pictures whose window reaches the end of the sequence keep a hist_diff of -1. With a
        // window of 0 the head is passed as its own successor.
        if (complete && !eos && h->picture_number != 0 && ctx->previous)
            ryx::detect_head_scene_change(ctx, scs, h,
                                     window ? entry_picture(ec, ec->pd_reorder_queue_head_index + 1) : h);
        // d. Into the pre-assignment buffer, renumbered in display order.
        ec->pd_picture_queue[ec->pd_picture_count] = h->ppcs_wrapper;
        // Only the picture is renumbered. Its reorder entry keeps the input number, on which the
        // slot arithmetic for later arrivals depends.
        h->picture_number                          = ctx->picture_counter++;
        if (h->overlay_ppcs)
            h->overlay_ppcs->picture_number = h->picture_number;
        h->pred_structure = c.pred_structure;
        reset_decision_fields(h);
        if (h->picture_number == 0)
            ctx->delayed_intra = nullptr;
        // e. The previous entry is free for a later picture.
        const uint32_t  prev_index = (ec->pd_reorder_queue_head_index + qn - 1) % qn;
        PdReorderEntry *prev       = ec->pd_reorder_queue[prev_index];
        if (prev->ppcs_wrapper) {
            // The next picture to use this slot comes exactly one queue length later: in a queue
            // of 8, the entry that held 102 now expects 110. Without this step the slot arithmetic
            // would fail once this entry is the head again.
            prev->picture_number += qn;
            prev->ppcs_wrapper = nullptr;
        }
        // f. Picture type.
        uint8_t idr = 0, cra = 0;
        const uint32_t pic_type = h->input_header ? h->input_header->pic_type : 255;
        decide_picture_intra_type(scs->all_intra, c.intra_period_length, c.intra_refresh_type,
                                  ec->intra_period_position, h->scene_change_flag, pic_type, &idr, &cra);
        // Flags set before this stage are kept, and an IDR takes precedence, so a picture does not
        // leave here as both.
        h->idr_flag = h->idr_flag || idr;
        h->cra_flag = (h->cra_flag || cra) && !h->idr_flag;
        if (h->end_of_sequence_flag)
            ec->pre_assignment_eos_flag = 1;
        // Comes after the scene-change check, which still has to compare against the earlier
        // picture's histograms.
        ryx::store_previous_histograms(ctx, scs, h); // g
        // h.
        ec->pre_assignment_intra_count += h->idr_flag || h->cra_flag;
        ec->pre_assignment_idr_count += h->idr_flag;
        ec->pd_picture_count++;
        // With a length of 63 the position runs from 0 to 63 and restarts after 64 pictures; a
        // scene change or a pic_type of 3 restarts it sooner. A length of -1 becomes 0xFFFFFFFF in
        // the cast, which the count does not reach in practice.
        if (ec->intra_period_position == (uint32_t)c.intra_period_length || h->scene_change_flag || pic_type == 3)
            ec->intra_period_position = 0;
        else
            ec->intra_period_position++;
        ctx->previous = h;
        // i.
        const uint32_t levels = ctx->startup_flag ? c.startup_mg_size : c.hierarchical_levels;
        // A full queue closes the buffer whatever the other conditions say, because the next
        // picture would be stored past its end.
        if (pre_assignment_buffer_closes(ec->pre_assignment_intra_count, ec->pd_picture_count, levels,
                                         ec->pre_assignment_eos_flag, h->pred_structure == kLdStructure) ||
            ec->pd_picture_count >= PD_PICTURE_QUEUE_SIZE) {
            process_buffer(ctx, scs, ec);
            // The buffer's pictures have been decided or held back, so its counts start from zero
            // for the next one; left as they are, an old intra count or end flag would affect when
            // that buffer closes.
            ec->pd_picture_count           = 0;
            ec->pre_assignment_intra_count = 0;
            ec->pre_assignment_idr_count   = 0;
            ec->pre_assignment_eos_flag    = 0;
        }
        // j.
        ec->pd_reorder_queue_head_index = (ec->pd_reorder_queue_head_index + 1) % qn;
    }
}

} // namespace

extern "C" void *picture_decision_kernel(void *p) {
    PictureDecisionContext *ctx = static_cast<PictureDecisionContext *>(p);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        ObjectWrapper           *pw  = static_cast<PictureAnalysisResults *>(in->payload)->pcs_wrapper;
        PictureParentControlSet *pic = static_cast<PictureParentControlSet *>(pw->payload);
        // Read before processing: once tasks are posted, other threads work on the picture, so the
        // releases below use values saved here and not the picture's fields.
        ObjectWrapper           *sw  = pic->scs_wrapper;
        const bool extra_refs = pic->scs->static_config.enable_overlays && pic->scs->static_config.pred_structure != 1;
        // After a failure messages are still taken and released, so the stages before this one do
        // not run out of empty messages and block.
        if (!ctx->failed)
            process_picture(ctx, pic);
        // The references resource coordination added for this stage.
        if (extra_refs) {
            release_object_reference(sw);
            release_object_reference(pw);
        }
        release_object_reference(in);
    }
}
