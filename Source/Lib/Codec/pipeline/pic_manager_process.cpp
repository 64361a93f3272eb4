/*
 * Decides when each picture may start coding. The kernel loop takes messages: new pictures wait in
 * an input queue, reference and completion messages update the reference queue, and after these
 * the waiting pictures are tested again. A picture that passes gets its pooled objects, tile
 * layout and references, then goes to rate control as a task. The reference queue is used under
 * its mutex, while the watermark, the ring and the done counter belong to the context. A failure
 * latches the context, and later messages are then drained without being acted on.
 */
#include "pipeline/pic_manager_process.h"

#include "picture/superblock.h"
#include "lookahead/pred_structure.h"

#include "enc_handle.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "entropy/palette_tokens.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "pipeline/rc_process.h"
#include "pipeline/process_messages.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"
#include "prediction/warped_motion.h"

// The entries own nothing: their destructor slot stays empty.

extern "C" int32_t reference_queue_entry_ctor(ReferenceQueueEntry *entry) {
    // The number of a free entry. Lookups test in_use as well, so this value alone does not have
    // to tell free entries from used ones.
    entry->picture_number = 0xFFFFFFFFu;
    entry->in_use         = 0;
    return UD_ErrorNone;
}

extern "C" int32_t pm_input_queue_entry_ctor(PmInputQueueEntry *entry) {
    entry->input_object_wrapper = nullptr;
    return UD_ErrorNone;
}

// Accepts a null encode context and a missing handler: the log line is written first, so the code
// is recorded even when no callback can be reached.
extern "C" void report_pipeline_error(EncodeContext *ec, uint32_t code) {
    RYX_LOG_ERR("pipeline error 0x%x\n", code);
    AppCallback *cb = ec ? ec->app_callback_ptr : nullptr;
    if (cb && cb->error_handler)
        cb->error_handler(cb->app_handle, code);
}

namespace {

// The global-motion parameters of a frame that coded none.
const WarpedMotionParams kDefaultMotion = {IDENTITY, {0, 0, 1 << WARPEDMODEL_PREC_BITS, 0, 0, 1 << WARPEDMODEL_PREC_BITS}, 0, 0, 0, 0, 0};

// Reference k = 1..7: LAST, LAST2, LAST3, GOLDEN in list 0, BWDREF, ALTREF2, ALTREF in list 1.
inline uint32_t ref_list(uint32_t k) { return k >= 5; }
// GOLDEN (4) gives list 0, index 3, and BWDREF (5) gives list 1, index 0.
inline uint32_t ref_index(uint32_t k) { return k >= 5 ? k - 5 : k - 1; }

// An overlay looks up its own picture number for all seven references, so it depends on the one
// entry queued under that number.
uint64_t reference_number(const PictureParentControlSet *p, uint32_t k) {
    return p->is_overlay ? p->picture_number : p->ref_pic_number_array[ref_list(k)][ref_index(k)];
}

// The entry's reference goes back and one reference-list unit is posted (caller holds the mutex).
void release_entry(SequenceControlSet *scs, ReferenceQueueEntry *e) {
    // Drops the entry's hold only. Pictures that still code from this object keep it through the
    // references start_picture added for them.
    release_object_reference(e->reference_object_wrapper);
    e->reference_object_wrapper = nullptr;
    e->reference_available = e->is_reference = e->in_use = e->feedback_arrived = e->coding_done = 0;
    e->picture_number      = 0xFFFFFFFFu;
    semaphore_post(scs->ref_list_semaphore);
}

// Releases entries that no later picture needs any more (caller holds the mutex).
void release_unused_entries(SequenceControlSet *scs, uint64_t watermark) {
    EncodeContext *ec = scs->encode_context;
    for (uint32_t i = 0; i < ec->reference_queue_size; ++i) {
        ReferenceQueueEntry *e = ec->reference_queue[i];
        // The last user starts at the largest value, so an entry stays until a starting picture
        // lists it as removed. With a last user of 12 it is kept at watermark 11 and may go at 12.
        // Where entropy contexts are inherited it must also have been coded, because later
        // pictures wait for that feedback.
        if (!e->in_use || e->last_user_decode_order > watermark || !e->release_enable ||
            !e->reference_available || !e->reference_object_wrapper || (e->inherits_contexts && !e->feedback_arrived))
            continue;
        release_entry(scs, e);
    }
}

// The flag stops the start loop between two pictures and makes the kernel discard what comes
// later. Nothing in this code clears it again.
void fail(PictureManagerContext *ctx, EncodeContext *ec, uint32_t code) {
    report_pipeline_error(ec, code);
    ctx->failed = 1;
}

// Queues a picture in the first free slot. A reference picture also gets its reference entry here,
// long before its reconstruction exists, so that the later ready and done messages find an entry
// to update.
void new_input(PictureManagerContext *ctx, PictureParentControlSet *p) {
    SequenceControlSet *scs = p->scs;
    EncodeContext      *ec  = scs->encode_context;
    uint32_t            slot;
    for (slot = 0; slot < ec->pm_input_queue_size && ec->pm_input_queue[slot]->input_object_wrapper; ++slot) {
    }
    if (slot == ec->pm_input_queue_size) {
        fail(ctx, ec, PIPELINE_ERROR_INTERNAL); // more pictures in flight than parents exist
        return;
    }
    // The slot keeps the wrapper without adding a reference. It counts as taken until
    // try_start_pictures has started the picture and clears it.
    ec->pm_input_queue[slot]->input_object_wrapper = p->ppcs_wrapper;
    p->inherits_contexts = scs->inherit_entropy_contexts;
    if (!p->is_reference)
        return;
    mutex_lock(ec->reference_queue_mutex);
    ReferenceQueueEntry *e = nullptr;
    for (uint32_t i = 0; i < ec->reference_queue_size && !e; ++i)
        if (!ec->reference_queue[i]->in_use)
            e = ec->reference_queue[i];
    if (e) {
        e->in_use                   = 1;
        e->picture_number           = p->picture_number;
        e->reference_object_wrapper = nullptr;
        e->release_enable           = 1;
        e->reference_available      = 0;
        e->slice_type               = p->slice_type;
        e->temporal_layer_index     = p->temporal_layer_index;
        e->feedback_arrived         = 0;
        e->coding_done              = 0;
        e->is_alt_ref               = p->is_alt_ref;
        e->is_reference             = p->is_reference;
        e->decode_order             = p->decode_order;
        e->refresh_mask             = p->frm_hdr.refresh_frame_flags;
        // No last user is known yet. start_picture lowers this when a picture names this decode
        // order among its removed ones.
        e->last_user_decode_order   = ~(uint64_t)0;
        e->inherits_contexts        = p->inherits_contexts;
    }
    mutex_unlock(ec->reference_queue_mutex);
    // Reported after the unlock, so the application's error handler does not run with the queue
    // mutex held. The period test trips from 256 on: 255 * 4 = 1020 passes, 256 * 4 = 1024 does
    // not.
    if (!e)
        fail(ctx, ec, PM_ERROR_NO_FREE_ENTRY);
    else if (p->pred_struct_ptr && p->pred_struct_ptr->pred_struct_period * 4 >= 1024)
        fail(ctx, ec, PM_ERROR_PERIOD); // more references in flight than the queue is made for
}

// Whether every reference of p is ready for p to start (caller holds the mutex).
bool references_ready(const PictureParentControlSet *p) {
    // Pictures of another slice type are intra and have no references to wait for.
    if (p->slice_type != 0)
        return true;
    const SequenceControlSet *scs = p->scs;
    EncodeContext            *ec  = scs->encode_context;
    for (uint32_t k = 1; k <= REF_FRAMES - 1; ++k) {
        // A reference that is not queued yet counts as not ready, not as an error; the picture
        // stays in its slot and is tested again after a later message.
        const ReferenceQueueEntry *e = find_reference_entry(ec, reference_number(p, k));
        if (!e)
            return false;
        // After the end of the stream too: the quantizer must not depend on
        // when the stream's end came.
        if (rate_control_follows_feedback(scs) && p->temporal_layer_index == 0 && !e->coding_done)
            return false;
        // Inherited entropy contexts exist only once the reference is fully coded, which is later
        // than its samples being available. The done message sets this flag.
        if (p->inherits_contexts && !e->feedback_arrived)
            return false;
        // Set together with the object's wrapper by the ready message, so a new entry without an
        // object holds the picture back here.
        if (!e->reference_available)
            return false;
    }
    return true;
}

// The watermark is the highest decode order up to which every picture has started; orders that
// start ahead of it are parked in the ring. With the watermark at 4, starting 6 parks it. Starting
// 5 then moves the watermark to 5, and the scan finds 6 and moves it on to 6.
void advance_watermark(PictureManagerContext *ctx, uint64_t decode_order) {
    ctx->last_started_decode_order = decode_order;
    if (decode_order == ctx->started_watermark + 1) {
        ctx->started_watermark = decode_order;
        // Parked orders are not sorted, so the scan begins again at the head after each step and
        // ends when a whole pass finds no next order.
        for (bool moved = true; moved;) {
            moved = false;
            for (uint32_t i = ctx->ring_head; i != ctx->ring_tail; i = (i + 1) % ctx->ring_size)
                if (ctx->started_ring[i] == ctx->started_watermark + 1) {
                    ++ctx->started_watermark;
                    moved = true;
                    break;
                }
        }
        // Removes passed orders from the head only. Those behind an order not yet reached stay for
        // now and do no harm, since the scan looks for exactly the watermark plus one.
        while (ctx->ring_head != ctx->ring_tail && ctx->started_ring[ctx->ring_head] <= ctx->started_watermark)
            ctx->ring_head = (ctx->ring_head + 1) % ctx->ring_size;
    } else if (decode_order != 0) {
        // Decode order 0 is not parked: the watermark begins at 0, which already counts that
        // picture as started.
        ctx->started_ring[ctx->ring_tail] = decode_order;
        ctx->ring_tail                    = (ctx->ring_tail + 1) % ctx->ring_size;
    }
}

// Superblocks of a tile span counted as the token table counts them: from
// its size in 16x16 units, rounded up.
uint32_t table_superblocks(int32_t mi_start, int32_t mi_end, uint32_t sb_size) {
    // A span of 33 units of 4 samples with 64-sample superblocks gives (33 + 3) >> 2 = 9 units of
    // 16, and (9 + 3) / 4 = 3 superblocks.
    const uint32_t units16 = ((uint32_t)(mi_end - mi_start) + 3) >> 2, per_sb = sb_size >> 4;
    return (units16 + per_sb - 1) / per_sb;
}

// Gives every superblock the bounds and index of its tile and, when there is a token table,
// divides it among the tiles. The tiles are walked in raster order because each part begins where
// the one before it ended.
void copy_tile_bounds(PictureControlSet *k) {
    const PictureParentControlSet *p     = k->ppcs;
    const TilesInfo               &tiles = p->av1_cm->tiles_info;
    const uint32_t                 sb_mi = (uint32_t)p->scs->sb_size >> 2;
    size_t                         part  = 0; // the next tile's part of the token table
    for (uint32_t r = 0; r < tiles.tile_rows; ++r)
        for (uint32_t c = 0; c < tiles.tile_cols; ++c) {
            TileBounds b{};
            ryx_av1_tile_set_row_bounds(&b, &tiles, p->av1_cm->mi_rows, (int32_t)r);
            ryx_av1_tile_set_col_bounds(&b, &tiles, p->av1_cm->mi_cols, (int32_t)c);
            if (k->palette_token_table) {
                const uint32_t s = p->scs->sb_size;
                k->tile_palette_tokens[r * tiles.tile_cols + c] = k->palette_token_table + part;
                // With 64-sample superblocks, a tile of 3 by 2 superblocks takes 2 * 64 * 64 * 6 =
                // 49152 entries before the next tile begins.
                part += (size_t)2 * s * s * table_superblocks(b.mi_row_start, b.mi_row_end, s) *
                        table_superblocks(b.mi_col_start, b.mi_col_end, s);
            }
            for (uint32_t y = (uint32_t)b.mi_row_start / sb_mi; y * sb_mi < (uint32_t)b.mi_row_end; ++y)
                for (uint32_t x = (uint32_t)b.mi_col_start / sb_mi; x * sb_mi < (uint32_t)b.mi_col_end; ++x) {
                    const uint32_t sb_cols = ((uint32_t)p->av1_cm->mi_cols + sb_mi - 1) / sb_mi;
                    const uint32_t index   = y * sb_cols + x;
                    // The index comes from the mode-info columns while the total comes from the
                    // aligned luma size, so it is checked before the array is read.
                    if (index < k->sb_total_count && k->sb_ptr_array[index]) {
                        k->sb_ptr_array[index]->tile_info.bounds     = b;
                        k->sb_ptr_array[index]->tile_info.tile_index = (int32_t)(r * tiles.tile_cols + c);
                    }
                }
        }
}

// Partial superblocks at the right and bottom edges count as whole ones. An aligned size of
// 1920x1080 with 64-sample superblocks gives 30 * 17 = 510.
uint16_t sb_count(const SequenceControlSet *scs, const PictureParentControlSet *p) {
    const uint32_t s = scs->sb_size;
    return (uint16_t)(((p->aligned_height + s - 1) / s) * ((p->aligned_width + s - 1) / s));
}

// A resized or super-resolved picture has its own superblock grid: every
// superblock it codes is built again at its place in that grid. 0, or the
// error of the first that could not be (its record is left empty).
int32_t rebuild_superblocks(PictureControlSet *k) {
    const PictureParentControlSet  *p    = k->ppcs;
    const SequenceControlSet       *scs  = p->scs;
    const UdRyxAv1EncConfiguration &c    = scs->static_config;
    const uint32_t                  s    = scs->sb_size;
    const uint32_t                  cols = (p->aligned_width + s - 1) / s;
    if (k->sb_total_count > k->init_sb_total_count)
        return UD_ErrorBadParameter; // the pool's pictures are made for the largest size
    for (uint32_t i = 0; i < k->sb_total_count; ++i) {
        SuperBlock *sb = k->sb_ptr_array[i];
        // Rebuilt in place, so the pointers in the array stay valid. The old contents go first,
        // because the constructor fills the same record again.
        sb_object_dtor(sb);
        // The position follows from the index: with 64-sample superblocks and 30 columns, index 31
        // is column 1 of row 1, at (64, 64).
        const int32_t rc = sb_object_ctor(sb, (uint8_t)s, (uint16_t)(s * (i % cols)), (uint16_t)(s * (i / cols)),
                                          (uint16_t)i, p->enc_mode, c.rtc, (int32_t)c.screen_content_mode,
                                          (uint16_t)scs->max_block_count, k);
        if (rc) {
            sb_object_dtor(sb);
            return rc;
        }
    }
    return UD_ErrorNone;
}

// Tests the configured modes and not the picture, so with either mode on the superblocks are
// rebuilt for each picture, even one that keeps the full size.
bool codes_another_size(const SequenceControlSet *scs) {
    return scs->static_config.superres_mode || scs->static_config.resize_mode;
}

// Starts p: its objects, child and references, then the rate-control task; false
// when it could not start (an error was reported or the encoder is shutting down).
bool start_picture(PictureManagerContext *ctx, PictureParentControlSet *p) {
    SequenceControlSet *scs = p->scs;
    EncodeContext      *ec  = scs->encode_context;
    if (p->is_reference) {
        ObjectWrapper *w = nullptr;
        if (acquire_empty_object(ec->reference_pool_fifo, &w) != UD_ErrorNone || !w)
            return false;
        ReferenceObject *ref = static_cast<ReferenceObject *>(w->payload);
        // The object comes from a pool, so its buffers and its mode-info size are set for this
        // sequence before anyone uses it.
        reference_object_set_size(ref, scs);
        set_reference_mi_size(ref, scs);
        add_object_references(w, 1);
        p->reference_picture_wrapper = w;
    } else {
        p->reference_picture_wrapper = nullptr;
    }
    // The child's pool and the reconstruction pool are the instance's.
    ObjectWrapper *kw = nullptr;
    if (acquire_empty_object(ctx->pcs_pool_fifo, &kw) != UD_ErrorNone || !kw)
        return false;
    // Every picture takes a reconstruction object, references included; the reference object above
    // is an addition to it.
    ObjectWrapper *rw = nullptr;
    if (acquire_empty_object(ctx->recon_pool_fifo, &rw) != UD_ErrorNone || !rw) {
        // The child was already taken and has to go back, or its pool would lose one object on
        // each failure.
        release_object_reference(kw);
        return false;
    }
    if (rw) {
        add_object_references(rw, 1);
        NonReferenceReconObject *recon = static_cast<NonReferenceReconObject *>(rw->payload);
        picture_buffers_set_size(recon, scs);
        recon->recon_obj_wrapper = rw;
        recon->ppcs_wrapper      = p->ppcs_wrapper;
        recon->ppcs              = p;
        p->recon_obj             = recon;
    }
    add_object_references(kw, 1);
    PictureControlSet *k    = static_cast<PictureControlSet *>(kw->payload);
    k->pcs_wrapper          = kw;
    k->ppcs_wrapper         = p->ppcs_wrapper;
    k->ppcs                 = p;
    k->scs                  = scs;
    p->child_pcs            = k;
    p->av1_cm->child_pcs    = k; // the tile and filter services reach the child through it
    // A pooled child that already has the sequence's size keeps its layout; only a change of size
    // needs this step.
    if (k->picture_width != scs->max_input_luma_width || k->picture_height != scs->max_input_luma_height)
        pcs_set_size(k);
    k->picture_qp           = p->picture_qp;
    k->picture_number       = p->picture_number;
    k->temporal_layer_index = p->temporal_layer_index;
    k->b64_total_count      = p->b64_total_count;
    // The picture's own sample depth of mode decision (8-bit decisions on
    // deeper input at some presets and layers); the record has what each needs.
    k->hbd_md               = p->pd_signals.hbd_mode_decision;
    k->enc_dec_counter      = 0;
    k->is_skipped_picture   = 0;
    k->qindex_total         = 0;
    k->qindex_count         = 0;
    p->total_num_bits       = 0;
    // Moving the watermark here releases nothing yet. The message handler releases entries only
    // after try_start_pictures returns, and by then this picture has its own holds on its
    // references.
    advance_watermark(ctx, p->decode_order);
    // Comes before the token table, which is sized by the tile counts set here.
    setup_tile_groups(k);
    k->sb_total_count = sb_count(scs, p);
    // The 16-bit input copy is addressed as the picture it is packed from.
    const bool deep = scs->encoder_bit_depth > 8 && k->input_frame16bit;
    if (codes_another_size(scs)) {
        const int32_t rc = rebuild_superblocks(k);
        if (rc) {
            fail(ctx, ec, (uint32_t)rc);
            return false;
        }
        if (deep && p->enhanced_picture)
            ryx_aom_copy_picture_desc_geometry(p->enhanced_picture, k->input_frame16bit);
    }
    // Counted in whole superblocks, so it can exceed the picture's width in 4-sample units: 1000
    // samples with 64-sample superblocks give 16 * 16 = 256, not 250.
    k->mi_stride = (int32_t)((scs->sb_size / 4) * ((p->aligned_width + scs->sb_size - 1) / scs->sb_size));
    // The scaled input is the one to be coded, so its geometry replaces what was copied from the
    // enhanced picture above.
    if (deep && (p->superres_in_use || p->resize_in_use) && p->scaled_input_picture)
        ryx_aom_copy_picture_desc_geometry(p->scaled_input_picture, k->input_frame16bit);
    if (const int32_t rc = alloc_picture_table(scs, k)) {
        fail(ctx, ec, (uint32_t)rc);
        return false;
    }
    // Has to follow the rebuild, which remakes the records written here, and the table allocation,
    // whose memory is divided here.
    copy_tile_bounds(k);
    // The child is pooled, and release_child_references releases whatever pointer it finds, so no
    // slot may keep one from an earlier picture.
    for (uint32_t l = 0; l < MAX_REF_LISTS; ++l)
        for (uint32_t r = 0; r < MAX_REFS_PER_LIST; ++r) k->ref_pic_ptr_array[l][r] = nullptr;
    for (uint32_t r = 0; r < REF_FRAMES; ++r) k->ref_frame_objects[r] = nullptr;
    k->order_hint = p->cur_order_hint; // the motion-field projection's current order hint
    uint8_t primary = PRIMARY_REF_NONE;
    if (p->slice_type == 0) {
        // The primary reference is the one of the highest temporal layer not above the picture's
        // own, and the first wins among equals. For a picture of layer 2 with reference layers 0,
        // 1, 3, 1 and then 0, the second is chosen: 3 is too high, and the later 1 is not greater.
        // Primary is then 1, as it counts from zero.
        int32_t best_layer = -1;
        mutex_lock(ec->reference_queue_mutex);
        for (uint32_t r = 1; r <= REF_FRAMES - 1; ++r) {
            ReferenceQueueEntry *e = find_reference_entry(ec, reference_number(p, r));
            // The readiness test used the same entries, but the mutex was given up in between, so
            // each one is looked up and checked again.
            if (!e || !e->reference_object_wrapper) {
                mutex_unlock(ec->reference_queue_mutex);
                fail(ctx, ec, PM_ERROR_MISSING_REF);
                return false;
            }
            ReferenceObject *ref = static_cast<ReferenceObject *>(e->reference_object_wrapper->payload);
            if (p->inherits_contexts && (int32_t)e->temporal_layer_index > best_layer &&
                e->temporal_layer_index <= p->temporal_layer_index) {
                best_layer = e->temporal_layer_index;
                primary    = (uint8_t)(r - 1);
                // An intra reference coded no global motion: a decoder keeps the defaults for it.
                for (int g = 0; g < REF_FRAMES; ++g)
                    k->ref_global_motion[g] = e->slice_type != 0 ? kDefaultMotion : ref->global_motion[g];
            }
            k->ref_pic_ptr_array[ref_list(r)][ref_index(r)] = e->reference_object_wrapper;
            k->ref_frame_objects[r] = ref; // by reference frame: motion-field projection and rate control
            // One hold for each slot: a picture that fills three slots is held three times, and
            // release_child_references gives back one for each slot.
            add_object_references(e->reference_object_wrapper, 1);
        }
        mutex_unlock(ec->reference_queue_mutex);
    }
    // An error-resilient frame (a switch frame among them) codes no primary
    // reference: a decoder takes none.
    p->frm_hdr.primary_ref_frame = p->inherits_contexts && p->slice_type == 0 && p->frm_hdr.frame_type != S_FRAME &&
            !p->frm_hdr.error_resilient_mode
        ? primary
        : PRIMARY_REF_NONE;
    k->primary_ref_frame = p->frm_hdr.primary_ref_frame;
    // Before the picture is handed on: once published, it may finish and
    // return to its pool, and picture decision resets these fields.
    mutex_lock(ec->reference_queue_mutex);
    // An entry this picture lists as removed gets it as last user, which lets
    // release_unused_entries free the entry once the watermark reaches this decode order.
    for (uint32_t i = 0; i < p->removed_count; ++i)
        for (uint32_t q = 0; q < ec->reference_queue_size; ++q) {
            ReferenceQueueEntry *e = ec->reference_queue[q];
            if (e->in_use && e->decode_order == p->removed_decode_orders[i])
                e->last_user_decode_order = p->decode_order;
        }
    mutex_unlock(ec->reference_queue_mutex);
    p->started           = 1;
    ObjectWrapper *tw    = nullptr;
    if (acquire_empty_object(ctx->rate_control_output_fifo, &tw) != UD_ErrorNone || !tw)
        return false;
    RateControlTasks *task = static_cast<RateControlTasks *>(tw->payload);
    task->task_type        = RC_INPUT_NEW;
    task->pcs_wrapper      = kw;
    publish_full_object(tw);
    return true;
}

bool may_start(const PictureManagerContext *ctx, const PictureParentControlSet *p) {
    const SequenceControlSet *scs = p->scs;
    // Pictures whose quantizers follow the coded sizes start in decode order,
    // each once every picture before it is coded, so that rate control sees
    // the same sizes at every run.
    if ((scs->low_latency_pipeline || rate_control_follows_feedback(scs)) && p->decode_order != ctx->done_counter)
        return false;
    // Picture 0 is exempt because the last started order also begins at 0, so the test for the
    // next order would hold it back for good.
    if (scs->pm_serial_mode && p->picture_number != 0 && p->decode_order != ctx->last_started_decode_order + 1)
        return false;
    // Limits how far pictures run ahead of the oldest one not yet started. With a watermark of 10
    // and a reference count of 16, decode order 18 may start and 19 has to wait.
    if (!scs->low_latency_pipeline && p->decode_order > ctx->started_watermark + scs->reference_count - 8)
        return false;
    return true;
}

void try_start_pictures(PictureManagerContext *ctx, EncodeContext *ec) {
    for (uint32_t i = 0; i < ec->pm_input_queue_size && !ctx->failed; ++i) {
        ObjectWrapper *w = ec->pm_input_queue[i]->input_object_wrapper;
        if (!w)
            continue;
        PictureParentControlSet *p = static_cast<PictureParentControlSet *>(w->payload);
        if (!may_start(ctx, p))
            continue;
        mutex_lock(ec->reference_queue_mutex);
        const bool ready = references_ready(p);
        // Given up before the start, because start_picture locks the same mutex itself.
        mutex_unlock(ec->reference_queue_mutex);
        if (!ready)
            continue;
        // The slot is left filled, and the pass ends: what stopped this picture, an error or a
        // shutdown, would stop the next one too.
        if (!start_picture(ctx, p))
            return;
        // Touches the slot and not the picture, which may have been finished and reset since its
        // task was published.
        ec->pm_input_queue[i]->input_object_wrapper = nullptr;
    }
}

} // namespace

// Either pointer may be null here, as when only one of the two allocations succeeded.
extern "C" void free_picture_table(PictureControlSet *pcs) {
    RYX_FREE(pcs->palette_token_table);
    RYX_FREE(pcs->tile_palette_tokens);
}

extern "C" int32_t alloc_picture_table(SequenceControlSet *scs, PictureControlSet *pcs) {
    const PictureParentControlSet *p = pcs->ppcs;
    // Without screen content tools the picture has no palette tokens to store, and nothing is
    // allocated.
    if (!p->frm_hdr.allow_screen_content_tools)
        return UD_ErrorNone;
    // A table a picture still holds (its trials were not all coded) is not lost.
    free_picture_table(pcs);
    if (!scs->static_config.screen_content_mode)
        return UD_ErrorNone;
    // 2 x 128 x 128 entries per 128x128 area, the size counted in 16x16 units.
    const size_t areas_x = ((((size_t)scs->max_input_luma_width / 4 + 2) >> 2) + 7) >> 3;
    const size_t areas_y = ((((size_t)scs->max_input_luma_height / 4 + 2) >> 2) + 7) >> 3;
    // Room for every tile the picture can have: a re-run at another size lays
    // its tiles out again over the same table.
    const size_t laid_out  = (size_t)p->av1_cm->tiles_info.tile_cols * p->av1_cm->tiles_info.tile_rows;
    const size_t allocated = (size_t)pcs->tile_column_count * pcs->tile_row_count;
    const size_t tiles     = laid_out > allocated ? laid_out : allocated;
    // Sized for the sequence's largest picture, so that smaller ones fit too. A maximum of
    // 1920x1080 gives 15 by 9 areas, or 135 * 32768 = 4423680 entries.
    pcs->palette_token_table = static_cast<PaletteToken *>(ryx_calloc(areas_x * areas_y * 32768, sizeof(PaletteToken)));
    // At least one pointer is asked for, since an allocation of zero elements may return null and
    // would be taken for a failure below.
    pcs->tile_palette_tokens = static_cast<PaletteToken **>(ryx_calloc(tiles ? tiles : 1, sizeof(PaletteToken *)));
    if (!pcs->palette_token_table || !pcs->tile_palette_tokens) {
        free_picture_table(pcs);
        log_alloc_failure("Source/Lib/Codec/pic_manager_process", 52);
        return UD_ErrorInsufficientResources;
    }
    return UD_ErrorNone;
}

extern "C" void release_child_references(PictureControlSet *pcs) {
    for (uint32_t l = 0; l < MAX_REF_LISTS; ++l)
        for (uint32_t r = 0; r < MAX_REFS_PER_LIST; ++r)
            if (pcs->ref_pic_ptr_array[l][r]) {
                release_object_reference(pcs->ref_pic_ptr_array[l][r]);
                // Cleared so that a second call does not release the same hold twice.
                pcs->ref_pic_ptr_array[l][r] = nullptr;
            }
}

// A linear search that returns null when no used entry has the number. The callers here hold the
// reference queue mutex, and the result is to be used only while it is held.
extern "C" ReferenceQueueEntry *find_reference_entry(EncodeContext *ec, uint64_t picture_number) {
    for (uint32_t i = 0; i < ec->reference_queue_size; ++i) {
        ReferenceQueueEntry *e = ec->reference_queue[i];
        if (e->in_use && e->picture_number == picture_number)
            return e;
    }
    return nullptr;
}

// Lays out the tiles, gathers them into groups and resets the coding state of each group. It runs
// at the first start and again at a re-run, so everything that depends on the picture size is
// computed anew.
extern "C" void setup_tile_groups(PictureControlSet *pcs) {
    PictureParentControlSet *p   = pcs->ppcs;
    SequenceControlSet      *scs = p->scs;
    ryx_aom_set_tile_info(p);
    const TilesInfo &tiles  = p->av1_cm->tiles_info;
    const uint32_t   cols   = tiles.tile_cols, rows = tiles.tile_rows;
    // There can be no more groups than tiles in either direction, and a configured zero becomes
    // one.
    uint32_t         tg_c   = scs->tile_group_columns < cols ? scs->tile_group_columns : cols;
    uint32_t         tg_r   = scs->tile_group_rows < rows ? scs->tile_group_rows : rows;
    tg_c                    = tg_c ? tg_c : 1;
    tg_r                    = tg_r ? tg_r : 1;
    const uint32_t sb_log2  = scs->sb_size == 128 ? 5 : 4; // super-block size in 4x4 units, log2
    const uint32_t sb_cols  = ((uint32_t)p->aligned_width + scs->sb_size - 1) / scs->sb_size;
    const uint32_t sb_rows  = ((uint32_t)p->aligned_height + scs->sb_size - 1) / scs->sb_size;
    uint32_t       seg_cols = scs->enc_dec_segment_columns, seg_rows = scs->enc_dec_segment_rows;
    // Several groups share the picture, so each gets no more segment columns or rows than an even
    // share of superblocks: 30 superblock columns over 4 groups allow at most 7.
    if (tg_c * tg_r > 1) {
        seg_cols = seg_cols < sb_cols / tg_c ? seg_cols : sb_cols / tg_c;
        seg_rows = seg_rows < sb_rows / tg_r ? seg_rows : sb_rows / tg_r;
    }
    pcs->tile_group_column_count = (uint16_t)tg_c;
    pcs->tile_group_row_count    = (uint16_t)tg_r;
    for (uint32_t i = 0; i < tg_r; ++i)
        for (uint32_t j = 0; j < tg_c; ++j) {
            const uint32_t tg = i * tg_c + j;
            // Groups beyond the fixed array get no record.
            if (tg >= MAX_TILE_GROUPS)
                continue;
            TileGroupInfo &g          = pcs->tile_group_info[tg];
            // Ends are exclusive, and each equals the next group's start, so no tile is missed or
            // taken twice. Five tile columns in two groups give 0 to 2 and 2 to 5.
            g.tile_group_tile_start_x = (uint16_t)(j * cols / tg_c);
            g.tile_group_tile_end_x   = (uint16_t)((j + 1) * cols / tg_c);
            g.tile_group_tile_start_y = (uint16_t)(i * rows / tg_r);
            g.tile_group_tile_end_y   = (uint16_t)((i + 1) * rows / tg_r);
            g.sb_start_x              = (uint16_t)(tiles.tile_col_start_mi[g.tile_group_tile_start_x] >> sb_log2);
            g.sb_start_y              = (uint16_t)(tiles.tile_row_start_mi[g.tile_group_tile_start_y] >> sb_log2);
            // Rounded up, because the last tile ends at the picture edge, which may lie inside a
            // superblock: 270 units with 64-sample superblocks give (270 + 15) >> 4 = 17.
            g.sb_end_x = (uint16_t)((tiles.tile_col_start_mi[g.tile_group_tile_end_x] + (1u << sb_log2) - 1) >> sb_log2);
            g.sb_end_y = (uint16_t)((tiles.tile_row_start_mi[g.tile_group_tile_end_y] + (1u << sb_log2) - 1) >> sb_log2);
            g.sb_width  = (uint16_t)(g.sb_end_x - g.sb_start_x);
            g.sb_height = (uint16_t)(g.sb_end_y - g.sb_start_y);
            if (pcs->enc_dec_segment_ctrl && pcs->enc_dec_segment_ctrl[tg])
                enc_dec_segments_init(pcs->enc_dec_segment_ctrl[tg], (uint16_t)seg_cols, (uint16_t)seg_rows,
                                      g.sb_width, g.sb_height);
            // Cleared for each tile of the group, so that a flag left by an earlier picture or run
            // does not make it look coded.
            for (uint32_t r = g.tile_group_tile_start_y; r < g.tile_group_tile_end_y; ++r)
                for (uint32_t c = g.tile_group_tile_start_x; c < g.tile_group_tile_end_x; ++c)
                    pcs->ec_info[r * cols + c]->entropy_coding_tile_done = 0;
        }
    pcs->entropy_coding_pic_reset_flag = 1;
}

// Brings a child that has already started to the picture's present size. Its references,
// reconstruction object and token table stay as start_picture set them, and the watermark is not
// moved a second time.
extern "C" void reinit_child_for_rerun(SequenceControlSet *scs, PictureParentControlSet *p) {
    PictureControlSet *k = p->child_pcs;
    k->b64_total_count   = p->b64_total_count;
    k->sb_total_count    = sb_count(scs, p);
    if (const int32_t rc = rebuild_superblocks(k))
        report_pipeline_error(scs->encode_context, (uint32_t)rc);
    k->mi_stride         = (int32_t)((scs->sb_size / 4) * ((p->aligned_width + scs->sb_size - 1) / scs->sb_size));
    setup_tile_groups(k);
    copy_tile_bounds(k);
    k->enc_dec_counter = 0;
}

// Gives back every reference object the queue holds, without regard to last users or feedback. An
// entry whose object has not arrived is passed over, since it has nothing to release.
extern "C" void release_all_reference_entries(SequenceControlSet *scs) {
    EncodeContext *ec = scs->encode_context;
    mutex_lock(ec->reference_queue_mutex);
    for (uint32_t i = 0; i < ec->reference_queue_size; ++i) {
        ReferenceQueueEntry *e = ec->reference_queue[i];
        if (e->in_use && e->reference_object_wrapper)
            release_entry(scs, e);
    }
    mutex_unlock(ec->reference_queue_mutex);
}

extern "C" void picture_manager_process_message(PictureManagerContext *ctx, ObjectWrapper *in) {
    const PictureDemuxResults *m = static_cast<const PictureDemuxResults *>(in->payload);
    PictureParentControlSet   *p =
        m->pcs_wrapper ? static_cast<PictureParentControlSet *>(m->pcs_wrapper->payload) : nullptr;
    // A message without a picture must name its sequence itself, as the queues are reached through
    // it.
    SequenceControlSet *scs = p ? p->scs : m->scs;
    EncodeContext      *ec  = scs->encode_context;
    switch (m->picture_type) {
    case PM_INPUT_NEW: new_input(ctx, p); break;
    case PM_INPUT_REFERENCE_READY: {
        mutex_lock(ec->reference_queue_mutex);
        // Used for the error code alone: it tells a number missing from a filled queue apart from
        // a queue with no entries at all.
        bool any = false;
        for (uint32_t i = 0; i < ec->reference_queue_size; ++i) any |= ec->reference_queue[i]->in_use != 0;
        ReferenceQueueEntry *e = find_reference_entry(ec, m->picture_number);
        if (e) {
            // No reference is added here, although release_entry drops one: the entry takes over a
            // hold made earlier.
            e->reference_object_wrapper = m->reference_wrapper;
            e->reference_available      = 1;
        }
        mutex_unlock(ec->reference_queue_mutex);
        if (!e)
            fail(ctx, ec, any ? PM_ERROR_NO_FREE_ENTRY : PM_ERROR_EMPTY_QUEUE);
        break;
    }
    case PM_INPUT_PICTURE_DONE: {
        mutex_lock(ec->reference_queue_mutex);
        ReferenceQueueEntry *e = find_reference_entry(ec, m->picture_number);
        // Finding no entry is normal here, because only reference pictures are given one.
        if (e)
            e->coding_done = e->feedback_arrived = 1;
        mutex_unlock(ec->reference_queue_mutex);
        // The modes in which may_start reads this counter let a picture start only when its turn
        // is reached, so there the completions arrive in decode order and one step at a time is
        // enough.
        if (m->decode_order == ctx->done_counter)
            ++ctx->done_counter;
        break;
    }
    case PM_INPUT_RERUN: {
        reinit_child_for_rerun(scs, p);
        ObjectWrapper *tw = nullptr;
        if (acquire_empty_object(ctx->rate_control_output_fifo, &tw) == UD_ErrorNone && tw) {
            RateControlTasks *task = static_cast<RateControlTasks *>(tw->payload);
            task->task_type        = RC_INPUT_RERUN;
            // The same child goes to rate control again, without new pool objects or reference
            // holds.
            task->pcs_wrapper      = p->child_pcs->pcs_wrapper;
            publish_full_object(tw);
        }
        // A re-run makes no reference ready and completes no picture, so the waiting pictures need
        // no new test.
        return;
    }
    default: fail(ctx, ec, PM_ERROR_BAD_TYPE); return;
    }
    if (ctx->failed)
        return;
    try_start_pictures(ctx, ec);
    // Comes after the starts, which set last users and move the watermark, so entries they finish
    // with are released in the same pass.
    mutex_lock(ec->reference_queue_mutex);
    release_unused_entries(scs, ctx->started_watermark);
    mutex_unlock(ec->reference_queue_mutex);
}

extern "C" void picture_manager_context_dtor(void *context) {
    PictureManagerContext *ctx = static_cast<PictureManagerContext *>(context);
    // The ring is the only memory the context owns. The context block itself is not freed here,
    // and the ring may be null after a failed construction.
    ryx_free(ctx->started_ring);
    ctx->started_ring = nullptr;
}

extern "C" UdErrorType picture_manager_context_ctor(void **slot, EncHandle *h, uint32_t rate_control_index,
                                                    uint32_t ring_size) {
    // Zeroed memory is the starting state: an empty ring, watermark and counters at 0, no failure.
    // The context is stored in the slot even when a later step fails, so the caller can still tear
    // it down.
    PictureManagerContext *ctx = static_cast<PictureManagerContext *>(ryx_calloc(1, sizeof(PictureManagerContext)));
    *slot                      = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/pic_manager_process", 76);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor   = picture_manager_context_dtor;
    // Never zero, because positions are taken modulo this size. Equal head and tail mean an empty
    // ring, so it must have at least one slot more than the orders parked at once.
    ctx->ring_size    = ring_size ? ring_size : 1;
    ctx->started_ring = static_cast<uint64_t *>(ryx_calloc(ctx->ring_size, sizeof(uint64_t)));
    if (!ctx->started_ring) {
        log_alloc_failure("Source/Lib/Codec/pic_manager_process", 90);
        return UD_ErrorInsufficientResources;
    }
    ctx->input_fifo      = system_resource_get_consumer_fifo(h->inter_process[PICTURE_DEMUX_RESULTS], 0);
    ctx->pcs_pool_fifo   = system_resource_get_producer_fifo(h->pcs_pools[0], 0);
    ctx->recon_pool_fifo = system_resource_get_producer_fifo(h->non_reference_recon_pools[0], 0);
    ctx->rate_control_output_fifo =
        system_resource_get_producer_fifo(h->inter_process[RATE_CONTROL_TASKS], rate_control_index);
    return UD_ErrorNone;
}

extern "C" void *picture_manager_kernel(void *context) {
    PictureManagerContext *ctx = static_cast<PictureManagerContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        // A shutdown or a missing object ends the loop, and with it the thread.
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        // After a failure messages are still taken and given back, so that the threads sending
        // them do not run out of empty objects.
        if (!ctx->failed)
            picture_manager_process_message(ctx, in);
        release_object_reference(in);
    }
}
