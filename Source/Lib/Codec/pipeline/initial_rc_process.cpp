/*
 * Motion estimation results are counted per picture; the last one settles the picture's TPL
 * controls and puts it into a ring ordered by decode order. Pictures leave from the head of that
 * ring, so they are posted in decode order whatever order they arrive in. With TPL in use, a
 * base-layer picture waits at the head until enough mini-GOPs of look-ahead are complete, then
 * gets its extended and TPL groups. Each departing picture also gets its window of first-pass
 * statistics. Superres re-estimation skips the ring and posts directly.
 */
#include "pipeline/initial_rc_process.h"

#include <string.h>

#include <algorithm>

#include "common/definitions.h"
#include "enc_handle.h"
#include "picture/encode_context.h"
#include "rate_control/firstpass.h"
#include "picture/pcs.h"
#include "pipeline/picture_decision_process.h"
#include "pipeline/pic_manager_process.h"
#include "pipeline/process_messages.h"
#include "transform/quantize.h"
#include "rate_control/lookahead_stats.h"
#include "rate_control/rc_multipass.h"
#include "rate_control/tpl_controls.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

using ryx::average_me_distortion;
using ryx::set_picture_tpl_controls;

namespace {


// Without TPL only the picture's own references are at stake. With TPL the group's pictures are
// walked, and those of the picture's own mini-GOP are released; the flag test passes over pictures
// already released.
void release_group_references(const SequenceControlSet *scs, PictureParentControlSet *p) {
    if (!p->tpl_ctrls.tpl_enable) {
        if (!p->reference_released)
            release_picture_references(scs, p);
        return;
    }
    for (uint32_t i = 0; i < p->tpl_group_size; ++i) {
        PictureParentControlSet *g  = p->tpl_group[i];
        // A group picture on the low-delay fallback is matched against the next mini-GOP index
        // instead of the current one.
        const uint64_t           mg = uses_low_delay_fallback(g) ? p->la_group_index + 1 : p->la_group_index;
        if (g->la_group_index == mg && !g->reference_released)
            release_picture_references(scs, g);
    }
}

// Getting no empty object is reported as a FIFO shutdown, which the message handler treats as a
// normal end and not as a pipeline error.
int32_t post_picture(InitialRateControlContext *ctx, PictureParentControlSet *p, uint8_t rerun) {
    ObjectWrapper *w = nullptr;
    if (acquire_empty_object(ctx->output_fifo, &w) != UD_ErrorNone || !w)
        return UD_NoErrorFifoShutdown;
    InitialRateControlResults *r = static_cast<InitialRateControlResults *>(w->payload);
    r->pcs_wrapper               = p->ppcs_wrapper;
    r->superres_recode           = rerun;
    publish_full_object(w);
    return UD_ErrorNone;
}

// Offset 0 is the next picture to leave. The index wraps: with 8 slots and head 6, offset 3 reads
// slot 1. Null means that picture has not arrived.
PictureParentControlSet *slot_at(const InitialRateControlContext *ctx, uint32_t offset) {
    return ctx->lad_queue[(ctx->lad_queue_head + offset) % ctx->lad_queue_size];
}

// Whether the base-layer picture at the head may leave; sets the group end on success.
bool group_complete(InitialRateControlContext *ctx, PictureParentControlSet *p, uint64_t *last_mg) {
    const SequenceControlSet *scs = p->scs;
    // Counts the head's own mini-GOP plus the look-ahead ones, and one more for a delayed intra.
    // With a look-ahead of 1, an ordinary base picture in mini-GOP 5 waits for 5 and 6, and
    // *last_mg becomes 6.
    uint32_t needed = (uint32_t)scs->lookahead_mini_gops + 1 + (is_delayed_intra(p) ? 1 : 0);
    uint64_t current = p->la_group_index;
    uint32_t count = 0, complete = 0;
    for (uint32_t i = 0; i < ctx->lad_queue_size; ++i) {
        PictureParentControlSet *e = slot_at(ctx, i);
        // A gap means a picture earlier in decode order is still in motion estimation, so nothing
        // behind it may be counted yet.
        if (!e)
            return false;
        assert_message(e->la_group_index >= p->la_group_index, "err in mg id");
        // No mini-GOP follows the end of the sequence, so the demand shrinks to what exists: head
        // in mini-GOP 5 and end in 6 gives a limit of 2. Without this the last pictures would wait
        // forever.
        if (e->end_of_sequence_flag) {
            p->end_of_sequence_in_group = 1;
            const uint32_t limit        = (uint8_t)(e->la_group_index - p->la_group_index + 1);
            needed                      = limit < needed ? limit : needed;
        }
        if (e->la_group_index < current)
            continue;
        // Mini-GOP indices must rise one at a time along the queue; the picture count restarts
        // with each new one.
        if (e->la_group_index > current) {
            assert_message(e->la_group_index == current + 1, "err continuity in mg id");
            current = e->la_group_index;
            count   = 0;
        }
        // A mini-GOP is complete once as many of its pictures are queued as its stated length.
        if (++count == e->la_group_length) {
            ++complete;
            if (complete >= needed) {
                *last_mg = e->la_group_index;
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The first-pass statistics a picture's rate control may read: from its
// decode order to the records written so far. In one-pass VBR a base-layer
// picture reads no further than its extended group, and the pictures after
// it no further than that window: picture decision writes records ahead, and
// how far it had got must not show in the budgets. The base layer also adds
// its window's records not yet counted to the totals (with the low-latency
// pipeline rate control does it when it restores the group), and every
// picture keeps the totals as they then stand.
extern "C" void set_stats_window(InitialRateControlContext *ctx, PictureParentControlSet *p) {
    const SequenceControlSet *scs  = p->scs;
    const int32_t             pass = scs->static_config.pass;
    // In other modes the window fields stay untouched; the zero stats_count set on arrival then
    // stands.
    if (pass != 1 && pass != 2 && !scs->one_pass_vbr)
        return;
    FirstPassStatsBuffer &b = scs->encode_context->stats_buf_ctx;
    const bool            base = p->temporal_layer_index == 0;
    // The lock covers reading the write position, which moves as records are added.
    if (b.mutex)
        mutex_lock(b.mutex);
    const uint64_t written = b.stats_in_current && b.stats_in_start ? (uint64_t)(b.stats_in_current - b.stats_in_start) : 0;
    const uint64_t start   = p->decode_order;
    uint64_t       end     = written;
    // Say 60 records are written and a base picture at decode order 16 has an extended group of
    // 33: its window ends at min(60, 49) = 49. The next picture, at 17, keeps end 49 and so has 32
    // records. The start + 1 term lets a picture beyond the window still reach its own record.
    if (scs->one_pass_vbr) {
        if (base && p->ext_group_size) {
            end             = std::min(written, start + p->ext_group_size);
            ctx->window_end  = end;
            ctx->window_set  = 1;
        } else if (ctx->window_set) {
            end = std::min(written, std::max(ctx->window_end, start + 1));
        }
    }
    p->stats_start_index = (uint32_t)start;
    p->stats_end_index   = (uint32_t)end;
    // An end at or before the start gives zero instead of a wrapped unsigned difference.
    p->stats_count       = end > start ? (uint32_t)(end - start) : 0;
    if (b.mutex)
        mutex_unlock(b.mutex);
    if (!scs->one_pass_vbr)
        return;
    // Must come before the snapshot below, so that the base picture's copy of the totals already
    // includes its own window.
    if (!scs->low_latency_pipeline && base)
        accumulate_lookahead_stats(&b, start, end);
    snapshot_lookahead_totals(&b, &p->stats_total);
}


// Expects p at the queue head and last_mg from group_complete. It first collects the extended
// group, up to last_mg, then takes the TPL group as a leading part of it and marks which entries
// are TPL members.
extern "C" void build_tpl_group(InitialRateControlContext *ctx, PictureParentControlSet *p, uint64_t last_mg) {
    const SequenceControlSet *scs = p->scs;
    p->ext_group_size             = 0;
    for (uint32_t i = 0; i < ctx->lad_queue_size; ++i) {
        PictureParentControlSet *e = slot_at(ctx, i);
        if (!e)
            break;
        // Skips instead of stopping, so a wanted picture queued behind one of a later mini-GOP is
        // still found.
        if (e->la_group_index > last_mg)
            continue;
        if (p->ext_group_size == TPL_GROUP_MAX_SIZE) {
            assert_message(0, "exceeding size of ext group");
            break;
        }
        p->ext_group[p->ext_group_size++] = e;
    }
    p->tpl_group_size   = 0;
    p->tpl_member_count = 0;
    memset(p->tpl_member, 0, sizeof(p->tpl_member));
    // The picture itself is marked as a member but is not included in tpl_member_count, which
    // counts the others.
    p->tpl_member[0]    = 1;
    const uint32_t g    = 1u << p->hierarchical_levels;
    const uint32_t t    = scs->tpl_lookahead_mini_gops;
    // With 3 hierarchical levels and a TPL look-ahead of 1, g is 8 and the limit 8 * 2 = 16, or 17
    // for an intra picture, which comes on top of its mini-GOPs.
    uint32_t       limit = g * (t + 1) + (ryx::is_intra_slice(p) ? 1 : 0);
    const uint32_t s     = scs->static_config.startup_mg_size;
    // With a startup mini-GOP size set, an intra's own mini-GOP may differ in size from the later
    // ones, so those use the configured levels: own levels 2, configured 3 and look-ahead 1 give 8
    // + 1 + 4 = 13.
    if (s) {
        if (ryx::is_intra_slice(p))
            limit = (t << scs->static_config.hierarchical_levels) + 1 + g;
    }
    limit = std::min(limit, p->ext_group_size);
    bool     intra_seen = false;
    uint64_t intra_mg   = 0;
    // Every pass either appends or ends the loop, so tpl_group[j] is ext_group[j] and
    // tpl_member[j] shares the same index. A new skip in here would break that pairing.
    for (uint32_t j = 0; j < limit; ++j) {
        PictureParentControlSet *e = p->ext_group[j];
        // A delayed intra after the head ends the group before itself. Any other later intra is
        // taken, along with following pictures of its mini-GOP; the first non-intra picture from a
        // different mini-GOP ends the group.
        if (ryx::is_intra_slice(e)) {
            if (is_delayed_intra(e) && j > 0)
                break;
            if (j > 0) {
                intra_seen = true;
                intra_mg   = e->la_group_index;
            }
        } else if (intra_seen && e->la_group_index != intra_mg) {
            break;
        }
        // A picture number already in the group keeps its place in it but is not marked as a
        // member a second time.
        bool duplicate = false;
        for (uint32_t k = 0; k < j && !duplicate; ++k) duplicate = p->tpl_group[k]->picture_number == e->picture_number;
        p->tpl_group[p->tpl_group_size++] = e;
        // A negative maximum layer means no layer limit.
        const int8_t max_layer           = p->tpl_ctrls.tpl_max_layer;
        if (j > 0 && !duplicate && !is_non_reference_skip(e) &&
            !(max_layer >= 0 && e->temporal_layer_index > (uint32_t)max_layer)) {
            p->tpl_member[j] = 1;
            ++p->tpl_member_count;
        }
    }
    // One picture can fall into the groups of several base pictures; the flag makes the extended
    // options be set only the first time.
    for (uint32_t j = 0; j < p->tpl_group_size; ++j) {
        PictureParentControlSet *e = p->tpl_group[j];
        if (p->tpl_member[j] && !e->tpl_ext_options_set) {
            set_tpl_ext_options(&e->tpl_ctrls, tpl_ext_level(scs->static_config.enc_mode), scs->input_resolution);
            e->tpl_ext_options_set = 1;
        }
    }
}

// The slot is the decode order modulo the queue size, so 70 in a queue of 64 goes to slot 6. The
// head advances by the same rule, which is why decode orders must run without gaps.
extern "C" int32_t lad_queue_insert(InitialRateControlContext *ctx, PictureParentControlSet *p) {
    const uint32_t slot = (uint32_t)(p->decode_order % ctx->lad_queue_size);
    if (ctx->lad_queue[slot]) {
        // A picture that cannot be queued would never leave: the drain would wait for it forever.
        assert_message(0, "lad queue overflow");
        RYX_LOG_ERR("\n lad queue overflow \n");
        return PIPELINE_ERROR_INTERNAL;
    }
    ctx->lad_queue[slot] = p;
    return UD_ErrorNone;
}

// Stops at the first empty slot or at a base picture whose look-ahead is not complete. Pictures of
// higher layers do not wait themselves, but stay behind the base picture ahead of them. With
// bypass set no groups are built and every contiguous picture leaves.
extern "C" int32_t process_lad_queue(InitialRateControlContext *ctx, uint8_t bypass) {
    for (PictureParentControlSet *p = slot_at(ctx, 0); p; p = slot_at(ctx, 0)) {
        if (!bypass && p->temporal_layer_index == 0) {
            uint64_t last_mg = 0;
            if (!group_complete(ctx, p, &last_mg))
                return UD_ErrorNone; // waits for more of the look-ahead
            build_tpl_group(ctx, p, last_mg);
        }
        // Has to follow build_tpl_group, because the window of a base picture is sized by
        // ext_group_size.
        set_stats_window(ctx, p);
        const int32_t rc = post_picture(ctx, p, 0);
        if (rc)
            return rc;
        // Cleared only after a successful post; a slot left filled would make lad_queue_insert
        // report an overflow when the ring comes round to it.
        ctx->lad_queue[ctx->lad_queue_head] = nullptr;
        ctx->lad_queue_head                 = (ctx->lad_queue_head + 1) % ctx->lad_queue_size;
    }
    return UD_ErrorNone;
}

extern "C" void initial_rate_control_process_message(InitialRateControlContext *ctx, ObjectWrapper *in) {
    const MotionEstimationResults *m   = static_cast<const MotionEstimationResults *>(in->payload);
    PictureParentControlSet       *p   = static_cast<PictureParentControlSet *>(m->pcs_wrapper->payload);
    SequenceControlSet            *scs = p->scs;
    EncodeContext                 *ec  = scs->encode_context;
    // One message arrives per finished segment. With a total of 4, the first three return here and
    // the fourth does the work for the whole picture.
    if (++p->me_segments_done != p->me_segments_total)
        return;
    p->avg_me_distortion = average_me_distortion(p);
    set_picture_tpl_controls(scs, p);
    set_tpl_use_flags(p);
    // Rate control's look-ahead paths (TPL ratio, CRF quantizer, group release) follow the TPL decision.
    p->tpl_la_data = p->tpl_ctrls.tpl_enable;
    int32_t rc = UD_ErrorNone;
    // A repeated estimation for superres goes straight to rate control with the rerun mark. Its
    // references are released here once no recode loop is left.
    if (m->task_type == TASK_SUPERRES_RE_ME) {
        if (p->superres_total_recode_loop == 0)
            release_group_references(scs, p);
        p->stats_count              = 0;
        p->end_of_sequence_in_group = 0;
        rc                          = post_picture(ctx, p, 1);
    } else {
        // The quantizer tables belong to the whole sequence and are built with picture 0, before
        // it is posted. The 8-bit set is built at either depth, the other only for 10-bit input.
        if (p->picture_number == 0) {
            const int8_t sharp = scs->static_config.sharpness;
            build_quantizer_tables(0, sharp, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
            if (scs->encoder_bit_depth == 10)
                build_quantizer_tables(0, sharp, 10, 0, 0, 0, 0, 0, &ec->quants_hbd, &ec->deq_hbd);
        }
        if (scs->one_pass_vbr)
            lookahead_stats_from_me(p);
        // A parent from the pool still holds its last picture's TPL ratio: until
        // rate control derives one from this picture's TPL run it has none
        // (TPL runs after this point, and pictures it does not reach keep 0).
        p->tpl_r0          = 0;
        p->tpl_stats_valid = 0;
        // With TPL on, the references stay held and waiters learn that motion estimation is done,
        // except under superres. With TPL off they can go now, unless the superres mode is above
        // 2.
        if (p->tpl_ctrls.tpl_enable) {
            if (!p->superres_in_use)
                value_condition_set(&p->me_done_condition, 1);
        } else if (scs->static_config.superres_mode <= 2 && !p->reference_released) {
            release_picture_references(scs, p);
        }
        // Cleared before queueing, as set_stats_window may return without writing the count and
        // group_complete only ever raises the end flag.
        p->stats_count              = 0;
        p->end_of_sequence_in_group = 0;
        // Only a base-layer picture's own TPL group sets its extended group
        // (a parent from the pool still holds its last picture's).
        p->ext_group_size           = 0;
        // A group base of picture decision (an intra or base-layer picture,
        // or one on the low-delay fallback) starts a GF group for rate control.
        p->gf_group_start           = p->tpl_group_base;
        rc                          = lad_queue_insert(ctx, p);
        // Inserting one picture can close a gap and let several leave. Without TPL, or with
        // superres in use, there is no wait for look-ahead.
        if (!rc)
            rc = process_lad_queue(ctx, !p->tpl_ctrls.tpl_enable || p->superres_in_use);
    }
    // After a real error the context is marked failed, and the kernel then handles no further
    // picture.
    if (rc && rc != UD_NoErrorFifoShutdown) {
        report_pipeline_error(ec, (uint32_t)rc);
        ctx->failed = 1;
    }
}

// Frees the ring only, not the pictures its slots point to.
extern "C" void initial_rate_control_context_dtor(void *context) {
    InitialRateControlContext *ctx = static_cast<InitialRateControlContext *>(context);
    ryx_free(ctx->lad_queue);
    ctx->lad_queue = nullptr;
}

// The slot and the destructor are set before the ring is allocated, so a context that fails
// halfway can still be destroyed. The ring has at least one slot because its size is used as a
// divisor, and zeroed slots mean empty.
extern "C" int32_t initial_rate_control_context_ctor(void **slot, EncHandle *h, uint32_t slot_count) {
    InitialRateControlContext *ctx =
        static_cast<InitialRateControlContext *>(ryx_calloc(1, sizeof(InitialRateControlContext)));
    *slot = ctx;
    if (!ctx) {
        log_alloc_failure("Source/Lib/Codec/initial_rc_process", 75);
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor     = initial_rate_control_context_dtor;
    ctx->lad_queue_size = slot_count ? slot_count : 1;
    ctx->lad_queue      = static_cast<PictureParentControlSet **>(ryx_calloc(ctx->lad_queue_size, sizeof(void *)));
    if (!ctx->lad_queue) {
        log_alloc_failure("Source/Lib/Codec/initial_rc_process", 84);
        return UD_ErrorInsufficientResources;
    }
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->inter_process[MOTION_ESTIMATION_RESULTS], 0);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[INITIAL_RATE_CONTROL_RESULTS], 0);
    return UD_ErrorNone;
}

extern "C" void *initial_rate_control_kernel(void *context) {
    InitialRateControlContext *ctx = static_cast<InitialRateControlContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        // After a failure messages are still taken and released, so their objects keep returning
        // to the pool and the stage before is not left without empty ones.
        if (!ctx->failed)
            initial_rate_control_process_message(ctx, in);
        release_object_reference(in);
    }
}
