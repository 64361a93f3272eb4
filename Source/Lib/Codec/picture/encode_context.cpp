/*
 * Builds and tears down the encoder-wide shared context, and manages the queue of coded pictures
 * that are not shown yet. The constructor creates the mutexes, the reference slots and the
 * rate-control records, and returns at the first failure, leaving the destructor to release what
 * exists. Several other queues are not allocated here but are still deleted by the destructor,
 * using the sizes stored beside them. Hidden pictures are appended at the end of their queue and
 * taken from the front, with no locking in either call, so callers must not run them at the same
 * time.
 */
#include "picture/encode_context.h"

#include <string.h>

#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"

static_assert(sizeof(PdReferenceSlot) == 56, "picture-decision reference slots are 56-byte records");
static_assert(sizeof(RateControlGroup) == 112, "rate-control group records sit at 112-byte spacing");

/* Records that own nothing. */
static void empty_dtor(void *) {}

extern "C" int32_t pd_reference_slot_ctor(PdReferenceSlot *slot) {
    slot->destructor = empty_dtor;
    slot->is_valid   = 0;
    return UD_ErrorNone;
}

static int32_t coded_frames_stats_entry_ctor(CodedFramesStatsEntry *entry, uint64_t picture_number) {
    entry->destructor     = empty_dtor;
    // The constructor passes the ring index, so the 2000 records start out with picture numbers 0
    // to 1999.
    entry->picture_number = picture_number;
    entry->frame_size     = -1;
    return UD_ErrorNone;
}

extern "C" void encode_context_dtor(void *p) {
    EncodeContext *ctx = (EncodeContext *)p;
    RYX_DESTROY_MUTEX(ctx->recon_count_mutex);
    RYX_DESTROY_MUTEX(ctx->eos_mutex);
    RYX_DESTROY_MUTEX(ctx->sc_buffer_mutex);
    RYX_DESTROY_MUTEX(ctx->rc_mutex);
    RYX_DESTROY_MUTEX(ctx->frames_since_key_mutex);
    RYX_DELETE_OBJECT(ctx->prediction_structure_group);
    ryx_delete_object_array(ctx->pd_reorder_queue, ctx->pd_reorder_queue_size);
    ryx_delete_object_array(ctx->pm_input_queue, ctx->pm_input_queue_size);
    ryx_delete_object_array(ctx->reference_queue, ctx->reference_queue_size);
    ryx_delete_object_array(ctx->packetization_reorder_queue, ctx->packetization_reorder_queue_size);
    // The sizes go back to zero along with the arrays they describe, so no count outlives its
    // entries.
    ctx->pd_reorder_queue_size = ctx->pm_input_queue_size = ctx->reference_queue_size =
        ctx->packetization_reorder_queue_size                = 0;
    RYX_FREE(ctx->pd_picture_queue);
    RYX_FREE(ctx->undisplayed_queue);
    ctx->undisplayed_count = ctx->undisplayed_capacity = 0;
    RYX_DESTROY_MUTEX(ctx->reference_queue_mutex);
    ryx_delete_object_array(ctx->pd_dpb, PD_DPB_SLOT_COUNT);
    RYX_DESTROY_MUTEX(ctx->pd_dpb_mutex);
    RYX_FREE(ctx->stats_out.stat);
    ctx->stats_out.size = ctx->stats_out.capacity = 0;
    stats_buffer_dealloc(&ctx->stats_buf_ctx, &ctx->stats_in_buffer);
    ryx_delete_object_array(ctx->coded_frames_stat_queue, CODED_FRAMES_STAT_QUEUE_SIZE);
    // The records share one block, and entry 0 points to its start; freeing any other entry would
    // pass an address inside the block. The pointer array may itself be missing after a failed
    // construction, hence the test before reading entry 0.
    if (ctx->rc_param_queue)
        RYX_FREE(ctx->rc_param_queue[0]); /* the block of all records */
    RYX_FREE(ctx->rc_param_queue);
    RYX_DESTROY_MUTEX(ctx->rc_param_queue_mutex);
    RYX_DESTROY_MUTEX(ctx->rate_factor_mutex);
}

extern "C" int32_t encode_context_ctor(EncodeContext *ctx, void *init_data) {
    (void)init_data;
    // Set before anything is allocated, so a context whose construction stops halfway already has
    // its destructor.
    ctx->destructor = encode_context_dtor;
    RYX_CREATE_MUTEX(ctx->recon_count_mutex);
    RYX_CREATE_MUTEX(ctx->frames_since_key_mutex);

    // The size stays zero until the stage that owns the queue has built its entries.
    ctx->pd_reorder_queue_size = 0;
    RYX_CALLOC(ctx->pd_picture_queue, PD_PICTURE_QUEUE_SIZE, sizeof(*ctx->pd_picture_queue));
    ctx->pm_input_queue_size = 0;

    // Zero-filled before the loop, so if one slot fails, the slots after it are null and not
    // garbage when the destructor reaches the array.
    RYX_CALLOC(ctx->pd_dpb, PD_DPB_SLOT_COUNT, sizeof(*ctx->pd_dpb));
    for (uint32_t i = 0; i < PD_DPB_SLOT_COUNT; ++i) {
        const int32_t rc = ryx_new_object(&ctx->pd_dpb[i], pd_reference_slot_ctor);
        if (rc)
            return rc;
    }
    RYX_CREATE_MUTEX(ctx->pd_dpb_mutex);

    RYX_CREATE_MUTEX(ctx->eos_mutex);
    RYX_CREATE_MUTEX(ctx->reference_queue_mutex);
    ctx->initial_picture            = 1;
    // All ones cannot match a real picture number, so no picture looks like the last one before
    // the end of the stream is known.
    ctx->terminating_picture_number = (uint64_t)-1;

    RYX_CREATE_MUTEX(ctx->sc_buffer_mutex);
    ctx->sc_preset               = INITIAL_SC_PRESET;
    ctx->rc.recode_tolerance_pct = DEFAULT_RECODE_TOLERANCE_PCT;
    RYX_CREATE_MUTEX(ctx->rc_mutex);

    ctx->stats_in_count = 0;
    int32_t rc = stats_buffer_init(&ctx->stats_in_buffer, &ctx->stats_buf_ctx, 0);
    if (rc)
        return rc;

    // The pointer array is cleared first for the same reason as the reference slots: an early
    // return leaves null entries behind.
    RYX_CALLOC(ctx->coded_frames_stat_queue, CODED_FRAMES_STAT_QUEUE_SIZE, sizeof(*ctx->coded_frames_stat_queue));
    RYX_CREATE_MUTEX(ctx->rate_factor_mutex);
    for (uint32_t i = 0; i < CODED_FRAMES_STAT_QUEUE_SIZE; ++i) {
        rc = ryx_new_object(&ctx->coded_frames_stat_queue[i], coded_frames_stats_entry_ctor, (uint64_t)i);
        if (rc)
            return rc;
    }

    ctx->min_aligned_window_rate = MIN_ALIGNED_WINDOW_RATE_INIT;

    RYX_CALLOC(ctx->rc_param_queue, RC_PARAM_QUEUE_SIZE, sizeof(*ctx->rc_param_queue));
    RateControlGroup *groups;
    // The records are allocated as one block and then addressed through the pointer array. At 112
    // bytes each, entry 3 starts 336 bytes into the block.
    RYX_MALLOC(groups, RC_PARAM_QUEUE_SIZE * sizeof(*groups));
    for (uint32_t k = 0; k < RC_PARAM_QUEUE_SIZE; ++k) {
        ctx->rc_param_queue[k] = &groups[k];
        // The block comes from a plain allocation, so each record has to be reset before its first
        // use.
        rate_control_group_reset(&groups[k]);
    }

    ctx->rc_param_queue_head_index = 0;
    ctx->cyclic_refresh_position   = 0;
    RYX_CREATE_MUTEX(ctx->rc_param_queue_mutex);
    ctx->roi_map = NULL;
    return UD_ErrorNone;
}

extern "C" int32_t push_undisplayed(EncodeContext *ctx, ObjectWrapper *wrapper) {
    if (ctx->undisplayed_count == ctx->undisplayed_capacity) {
        // More hidden pictures than the structures should ever produce: keep
        // them all rather than lose one, but say so.
        if (ctx->undisplayed_capacity)
            RYX_LOG_ERR("bug, too many frames in undisplayed queue");
        // The first push allocates 80 entries and each later growth doubles that, to 160 and then
        // 320. Only the later growths are logged, since the first is ordinary set-up.
        const uint32_t capacity = ctx->undisplayed_capacity ? 2 * ctx->undisplayed_capacity : UNDISPLAYED_QUEUE_SIZE;
        ObjectWrapper **queue   = (ObjectWrapper **)ryx_malloc(capacity * sizeof(*queue));
        if (!queue)
            return UD_ErrorInsufficientResources;
        if (ctx->undisplayed_count)
            memcpy(queue, ctx->undisplayed_queue, ctx->undisplayed_count * sizeof(*queue));
        // The old array is released only after its entries are copied; a failed allocation returns
        // earlier and leaves the queue as it was.
        ryx_free(ctx->undisplayed_queue);
        ctx->undisplayed_queue    = queue;
        ctx->undisplayed_capacity = capacity;
    }
    ctx->undisplayed_queue[ctx->undisplayed_count++] = wrapper;
    return UD_ErrorNone;
}

extern "C" ObjectWrapper *pop_undisplayed(EncodeContext *ctx) {
    if (!ctx->undisplayed_count) {
        RYX_LOG_ERR("bug, no frame in undisplayed queue");
        return NULL;
    }
    ObjectWrapper *wrapper = ctx->undisplayed_queue[0];
    // The count is lowered first so that the move covers just the remaining entries: with three
    // queued, two shift down. The ranges overlap, which is why memmove is used. Capacity is kept
    // for later pushes.
    --ctx->undisplayed_count;
    memmove(ctx->undisplayed_queue, ctx->undisplayed_queue + 1, ctx->undisplayed_count * sizeof(*ctx->undisplayed_queue));
    return wrapper;
}

extern "C" void report_encoder_error(const SequenceControlSet *scs, uint32_t code) {
    const EncodeContext *ec = scs->encode_context;
    // Each link is tested because an error can be raised when no context or callback is in place;
    // it is then dropped without notice.
    if (ec && ec->app_callback_ptr && ec->app_callback_ptr->error_handler)
        ec->app_callback_ptr->error_handler(ec->app_callback_ptr->app_handle, code);
}
