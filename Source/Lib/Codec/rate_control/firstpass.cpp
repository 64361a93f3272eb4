/*
 * Keeps the per-picture statistics records and their totals, and moves them between passes.
 * Writers build a record and, under StatsLock, write_record copies it to the output array and,
 * unless the buffer already is that array, to the cursor buffer too. A final pass instead points
 * the cursors at the application's records and reads them by picture number. In look-ahead mode
 * the buffer aliases the output array, so growing the array has to move the cursors as well. The
 * encode context's rc_mutex guards the output together with the buffer's mutex, taken in that
 * order.
 */
#include "rate_control/firstpass.h"

#include <string.h>

#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "base/ryx_log.h"
#include "base/ryx_object.h"

// A change of size or field offset would make statistics saved by a first pass unreadable to the
// final pass, so the layout is fixed at build time.
static_assert(sizeof(FirstPassStats) == FIRST_PASS_STATS_SIZE, "the statistics record is an external format");
static_assert(offsetof(FirstPassStats, picture_number) == 32 && offsetof(FirstPassStats, frame_size_bits) == 40 &&
                  offsetof(FirstPassStats, base_qindex) == 48,
              "the statistics record is an external format");

extern "C" void reset_firstpass_stats(FirstPassStats *stats) {
    memset(stats, 0, sizeof(*stats));
    // A total that starts from this record carries the extra 1.0: two records of duration 333333
    // add up to 666667.
    stats->duration = 1.0;
}

extern "C" int32_t stats_buffer_frame_count(int32_t frame_count, int32_t default_count) {
    return frame_count > 0 ? frame_count + 1 : default_count;
}

extern "C" int32_t stats_buffer_init(FirstPassStats **buffer, FirstPassStatsBuffer *stats_buf, int32_t frame_count) {
    const int32_t count = stats_buffer_frame_count(frame_count, FIRST_PASS_DEFAULT_STATS_COUNT);
    RYX_CALLOC(*buffer, (size_t)count, sizeof(FirstPassStats));
    // With the three cursors at the start the buffer is empty; stats_in_buf_end alone marks its
    // capacity.
    stats_buf->stats_in_start   = *buffer;
    stats_buf->stats_in_current = *buffer;
    stats_buf->stats_in_end     = *buffer;
    stats_buf->stats_in_buf_end = *buffer + count;
    // Below every picture number, so that accumulate_lookahead_stats also counts picture 0.
    stats_buf->last_index       = -1;
    RYX_MALLOC(stats_buf->total_stats, sizeof(FirstPassStats));
    reset_firstpass_stats(stats_buf->total_stats);
    RYX_MALLOC(stats_buf->total_left_stats, sizeof(FirstPassStats));
    reset_firstpass_stats(stats_buf->total_left_stats);
    RYX_CREATE_MUTEX(stats_buf->mutex);
    return UD_ErrorNone;
}

extern "C" void stats_buffer_dealloc(FirstPassStatsBuffer *stats_buf, FirstPassStats **buffer) {
    RYX_FREE(stats_buf->total_stats);
    RYX_FREE(stats_buf->total_left_stats);
    // The array is freed through the caller's pointer and not through stats_in_start, which may by
    // now point at the application's records or at the output array.
    RYX_FREE(*buffer);
    stats_buf->stats_in_start = stats_buf->stats_in_current = stats_buf->stats_in_end = stats_buf->stats_in_buf_end =
        NULL;
    RYX_DESTROY_MUTEX(stats_buf->mutex);
}

extern "C" void accumulate_firstpass_stats(FirstPassStats *total, const FirstPassStats *stats) {
    total->frame += stats->frame;
    total->coded_error += stats->coded_error;
    total->duration += stats->duration;
    total->count += stats->count;
}

// Exact inverse of accumulate_firstpass_stats on the same four fields. Nothing is clamped, so
// taking away more than was added leaves negative values.
extern "C" void subtract_firstpass_stats(FirstPassStats *left, const FirstPassStats *stats) {
    left->frame -= stats->frame;
    left->coded_error -= stats->coded_error;
    left->duration -= stats->duration;
    left->count -= stats->count;
}

extern "C" const char *check_pass2_stats(const void *data, uint64_t size) {
    if (!data || size / FIRST_PASS_STATS_SIZE < 2)
        return "the statistics of the first pass must hold at least one picture record and the total";
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    // The last whole record is the total, and a trailing partial record is ignored: 168 bytes are
    // three records, so n is 2 and the total starts at byte 112.
    const uint64_t n     = size / FIRST_PASS_STATS_SIZE - 1;
    double         count;
    // Copied bytewise because the application's buffer need not be aligned for a double.
    memcpy(&count, bytes + n * FIRST_PASS_STATS_SIZE + offsetof(FirstPassStats, count), sizeof(count));
    if (!(count >= 1.0)) // NaN included
        return "the total record of the first-pass statistics counts no picture";
    // The total record is left out of this check, since its layer has no meaning.
    for (uint64_t i = 0; i < n; ++i)
        if (bytes[i * FIRST_PASS_STATS_SIZE + offsetof(FirstPassStats, temporal_layer_index)] > 5)
            return "a first-pass statistics record has a temporal layer above 5";
    return nullptr;
}

extern "C" void stats_buffer_set_input(FirstPassStatsBuffer *buf, const void *data, uint64_t size) {
    // The application's records are read, never written, in a final pass.
    FirstPassStats *start = static_cast<FirstPassStats *>(const_cast<void *>(data));
    // The cursors change here without the mutex, so no other thread may be using the buffer yet.
    buf->in_output        = 0;
    if (!start || size / FIRST_PASS_STATS_SIZE < 2) {
        // Refused by the configuration checks: no record is read.
        buf->stats_in_start = buf->stats_in_current = buf->stats_in_end = buf->stats_in_buf_end = nullptr;
        buf->stats_cursor                                                                       = nullptr;
        return;
    }
    const uint64_t n = size / FIRST_PASS_STATS_SIZE - 1;
    buf->stats_in_start   = start;
    // The readable end stops at the total, which keeps firstpass_input_record from handing it out
    // as a picture; stats_in_buf_end does include it.
    buf->stats_in_current = buf->stats_in_end = start + n;
    buf->stats_in_buf_end                     = start + n + 1;
    buf->stats_cursor                         = start;
    buf->in_output                            = 0;
}

// Takes no lock itself: the caller holds the mutex while it uses the pointer, as
// read_firstpass_picture_stats does while copying the fields.
extern "C" const FirstPassStats *firstpass_input_record(const FirstPassStatsBuffer *buf, uint64_t p) {
    if (!buf->stats_in_start || p >= (uint64_t)(buf->stats_in_end - buf->stats_in_start))
        return nullptr;
    return buf->stats_in_start + p;
}

extern "C" void stats_buffer_use_output(FirstPassStatsBuffer *buf, FirstPassStatsOut *out) {
    mutex_lock(buf->mutex);
    // From here on write_record stores into the output alone, and grow_stats_output carries the
    // cursors along when the array is replaced.
    buf->in_output        = 1;
    buf->stats_in_start   = out->stat;
    buf->stats_in_current = buf->stats_in_end = out->stat ? out->stat + out->size : nullptr;
    buf->stats_in_buf_end                     = buf->stats_in_current;
    buf->stats_cursor                         = out->stat;
    mutex_unlock(buf->mutex);
}

extern "C" int32_t grow_stats_output(FirstPassStatsOut *out, FirstPassStatsBuffer *buf, uint64_t index) {
    if (index < out->size)
        return UD_ErrorNone;
    // Grows one slot early, so a spare slot follows the highest written record. Index 0 on an
    // empty array gives capacity 100; index 98 still fits; index 99 gives 99 * 3 / 2 = 148.
    if (index + 1 >= out->capacity) {
        const uint64_t capacity = index < 99 ? 100 : index * 3 / 2;
        FirstPassStats *grown   = (FirstPassStats *)ryx_malloc_at(capacity * sizeof(FirstPassStats), nullptr, 0);
        // Nothing has been changed at this point, so the old array, its size and the cursors stay
        // valid after a failure.
        if (!grown) {
            log_alloc_failure("Source/Lib/Codec/firstpass", 71);
            return UD_ErrorInsufficientResources;
        }
        if (out->stat)
            memcpy(grown, out->stat, out->capacity * sizeof(FirstPassStats));
        // Records may be stored out of picture order; a slot that is skipped reads as zeros until
        // its own record arrives.
        memset(grown + out->capacity, 0, (capacity - out->capacity) * sizeof(FirstPassStats));
        // Must come before the old array is freed and out->stat is replaced, because the positions
        // are measured from the old base. Outside look-ahead mode the cursors point elsewhere and
        // must stay as they are.
        if (buf && buf->in_output) {
            // The cursors point into the old array: same positions in the new one.
            auto moved = [&](const FirstPassStats *p) { return p ? grown + (p - out->stat) : p; };
            buf->stats_in_start   = grown;
            buf->stats_in_current = const_cast<FirstPassStats *>(moved(buf->stats_in_current));
            buf->stats_in_end     = const_cast<FirstPassStats *>(moved(buf->stats_in_end));
            buf->stats_cursor     = moved(buf->stats_cursor);
        }
        ryx_free(out->stat);
        out->stat     = grown;
        out->capacity = capacity;
    }
    out->size = index + 1;
    if (buf && buf->in_output)
        buf->stats_in_buf_end = out->stat + out->size;
    return UD_ErrorNone;
}

namespace {

// Under rc_mutex and the buffer's mutex.
bool store_locked(EncodeContext *ec, const FirstPassStats *stats, uint64_t index) {
    if (grow_stats_output(&ec->stats_out, &ec->stats_buf_ctx, index) != UD_ErrorNone) {
        RYX_LOG_ERR("realloc_stats_out request %d entries failed failed\n", (int)(index + 1));
        return false;
    }
    // The array is looked up again after the growth, which may have replaced it.
    ec->stats_out.stat[index] = *stats;
    return true;
}

// rc_mutex first, then the buffer's mutex, as every holder of both takes them.
struct StatsLock {
    EncodeContext *ec;
    explicit StatsLock(EncodeContext *e) : ec(e) {
        mutex_lock(ec->rc_mutex);
        mutex_lock(ec->stats_buf_ctx.mutex);
    }
    // Unlocks in reverse order when the scope ends, so the early returns of write_record release
    // both mutexes.
    ~StatsLock() {
        mutex_unlock(ec->stats_buf_ctx.mutex);
        mutex_unlock(ec->rc_mutex);
    }
};

// Writes the record at the write position and at its picture's index of the output.
void write_record(EncodeContext *ec, const FirstPassStats *rec, uint64_t index, bool first_pass, bool accumulate) {
    FirstPassStatsBuffer *buf = &ec->stats_buf_ctx;
    // The output copy and the total do not depend on each other: a record dropped for lack of
    // memory is still added to the total.
    const bool            stored = store_locked(ec, rec, index);
    if (accumulate && buf->total_stats)
        accumulate_firstpass_stats(buf->total_stats, rec);
    if (buf->in_output) {
        // The record lives in the output; the write position follows it, never past the end.
        if (stored)
            buf->stats_in_current = ec->stats_out.stat + index + 1;
        return;
    }
    // A full buffer drops the record here, though the output copy above was still attempted.
    if (!buf->stats_in_current || buf->stats_in_current >= buf->stats_in_buf_end)
        return;
    *buf->stats_in_current = *rec;
    // A first pass uses the buffer as a ring: with 35 slots the 35th write sends the position back
    // to slot 0. In other modes the position stays at the end and later records are dropped.
    ++buf->stats_in_current;
    if (first_pass && buf->stats_in_current >= buf->stats_in_buf_end)
        buf->stats_in_current = buf->stats_in_start;
}

} // namespace

extern "C" void store_stats_output(EncodeContext *ec, const FirstPassStats *stats, uint64_t index) {
    StatsLock lock(ec);
    store_locked(ec, stats, index);
}

extern "C" void write_lookahead_stats(PictureParentControlSet *ppcs) {
    EncodeContext *ec = ppcs->scs->encode_context;
    FirstPassStats rec;
    // The picture number, size and error fields stay 0 here; lookahead_stats_from_me fills them
    // later for non-intra pictures.
    memset(&rec, 0, sizeof(rec));
    rec.frame    = (double)ppcs->picture_number;
    rec.duration = ppcs->frame_duration;
    rec.count    = 1.0;
    StatsLock lock(ec);
    // Not added to the total at this point, because accumulate_lookahead_stats does that once the
    // record enters a window; doing both would count it twice.
    write_record(ec, &rec, ppcs->picture_number, false, false);
}

extern "C" void write_firstpass_stats(PictureParentControlSet *ppcs, uint64_t picture_number, double duration,
                                      const FirstPassFrameResults *r) {
    EncodeContext *ec = ppcs->scs->encode_context;
    FirstPassStats rec;
    // Clears the reserved bytes and coded_error too, so that no stray stack contents reach the
    // external record.
    memset(&rec, 0, sizeof(rec));
    rec.frame                = (double)picture_number;
    rec.duration             = duration;
    rec.count                = 1.0;
    rec.picture_number       = r->picture_number;
    rec.frame_size_bits      = r->frame_size_bits;
    rec.base_qindex          = r->base_qindex;
    rec.config_qindex        = r->config_qindex;
    rec.temporal_layer_index = r->temporal_layer_index;
    const bool first_pass    = ppcs->scs->static_config.pass == 1;
    StatsLock  lock(ec);
    // The total is gathered in a first pass alone, where write_firstpass_total later stores it.
    write_record(ec, &rec, ppcs->picture_number, first_pass, first_pass);
}

extern "C" void write_firstpass_total(PictureParentControlSet *ppcs) {
    EncodeContext *ec = ppcs->scs->encode_context;
    // Has to follow the last picture's record, or the stored total would lack it. With pictures 0
    // to 9 the total goes to index 10, where check_pass2_stats looks for it.
    StatsLock      lock(ec);
    if (ec->stats_buf_ctx.total_stats) {
        const FirstPassStats total = *ec->stats_buf_ctx.total_stats;
        // After the last record: the count of records once packetization knows it.
        store_locked(ec, &total, ec->first_pass_record_count ? ec->first_pass_record_count : ppcs->picture_number + 1);
    }
}

extern "C" void read_firstpass_picture_stats(PictureParentControlSet *ppcs) {
    FirstPassStatsBuffer *buf = &ppcs->scs->encode_context->stats_buf_ctx;
    const uint64_t        p   = ppcs->picture_number;
    mutex_lock(buf->mutex);
    const FirstPassStats *rec = firstpass_input_record(buf, p);
    // Past the last picture record the picture's own statistics are left unchanged.
    if (rec) {
        FirstPassFrameResults &r = ppcs->first_pass_stats;
        r.picture_number         = rec->picture_number;
        r.frame_size_bits        = rec->frame_size_bits;
        r.base_qindex            = rec->base_qindex;
        r.config_qindex          = rec->config_qindex;
        r.temporal_layer_index   = rec->temporal_layer_index;
    }
    mutex_unlock(buf->mutex);
    if (rec && rec->picture_number != (int64_t)p)
        log_message(RYX_LOG_ALL, nullptr, "Error reading data in multi pass encoding\n");
}

extern "C" void accumulate_lookahead_stats(FirstPassStatsBuffer *buf, uint64_t start, uint64_t end) {
    mutex_lock(buf->mutex);
    const FirstPassStats *first = buf->stats_in_start;
    const uint64_t        have  = first ? (uint64_t)(buf->stats_in_current - first) : 0;
    for (uint64_t i = start; i < end && i < have && buf->total_stats; ++i) {
        const FirstPassStats *rec = first + i;
        // Windows overlap, and last_index keeps a record from being counted twice: after [0, 4),
        // the window [2, 6) adds just records 4 and 5. Records must therefore be counted in rising
        // picture order, as a lower number that turns up later is skipped.
        if ((int64_t)rec->frame > buf->last_index) {
            accumulate_firstpass_stats(buf->total_stats, rec);
            buf->last_index = (int64_t)rec->frame;
        }
    }
    mutex_unlock(buf->mutex);
}
