/*
 * Sets up and tears down the record array and running totals used for first-pass statistics. One
 * allocation backs all four cursors, while the two totals are separate allocations, so teardown
 * frees three blocks and then destroys the mutex.
 */
#include "firstpass.h"

#include <string.h>

#include "ryx_object.h"

static_assert(sizeof(FirstPassStats) == FIRST_PASS_STATS_SIZE, "the statistics record is an external format");
// Four 8-byte doubles put picture_number at 32; reordering or resizing a field would break reading
// of stored records.
static_assert(offsetof(FirstPassStats, picture_number) == 32 && offsetof(FirstPassStats, frame_size_bits) == 40 &&
                  offsetof(FirstPassStats, base_qindex) == 48,
              "the statistics record is an external format");

extern "C" void reset_firstpass_stats(FirstPassStats *stats) {
    memset(stats, 0, sizeof(*stats));
    stats->duration = 1.0;
}

extern "C" int32_t stats_buffer_frame_count(int32_t frame_count, int32_t default_count) {
    // A count of 10 gives 11 records; zero or a negative count falls back to the default.
    return frame_count > 0 ? frame_count + 1 : default_count;
}

extern "C" int32_t stats_buffer_init(FirstPassStats **buffer, FirstPassStatsBuffer *stats_buf, int32_t frame_count) {
    const int32_t count = stats_buffer_frame_count(frame_count, FIRST_PASS_DEFAULT_STATS_COUNT);
    RYX_CALLOC(*buffer, (size_t)count, sizeof(FirstPassStats));
    stats_buf->stats_in_start   = *buffer;
    stats_buf->stats_in_current = *buffer;
    // End equals start, so no record counts as readable yet.
    stats_buf->stats_in_end     = *buffer;
    stats_buf->stats_in_buf_end = *buffer + count;
    // Picture numbers start at 0, so -1 means nothing has been accumulated.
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
    RYX_FREE(*buffer);
    // These cursors point into the array just freed, so they are cleared rather than freed
    // themselves.
    stats_buf->stats_in_start = stats_buf->stats_in_current = stats_buf->stats_in_end = stats_buf->stats_in_buf_end =
        NULL;
    RYX_DESTROY_MUTEX(stats_buf->mutex);
}
