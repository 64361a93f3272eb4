/*
 * First-pass statistics: the 56-byte record that a first pass writes per
 * picture and the final pass reads back (an external format: little-endian,
 * no header), the buffer of records the rate control walks, and the output
 * array returned to the application.
 */
#ifndef RYX_FIRSTPASS_H
#define RYX_FIRSTPASS_H

#include <stddef.h>
#include <stdint.h>

#include "threads.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FirstPassStats {
    double   frame; /* picture number */
    double   coded_error; /* always written 0; summed in totals */
    double   duration; /* 100 ns units */
    double   count; /* 1.0 per picture record */
    int64_t  picture_number; /* integer copy, checks the order on reading */
    int64_t  frame_size_bits;
    uint8_t  base_qindex;
    uint8_t  config_qindex; /* qindex of the configured qp */
    uint8_t  temporal_layer_index;
    uint8_t  reserved[5];
} FirstPassStats;

#define FIRST_PASS_STATS_SIZE 56
#define FIRST_PASS_DEFAULT_STATS_COUNT 35

typedef struct FirstPassStatsBuffer {
    FirstPassStats *stats_in_start;
    FirstPassStats *stats_in_current; /* write position */
    FirstPassStats *stats_in_end; /* end of the records readable so far */
    FirstPassStats *stats_in_buf_end; /* one past the last record */
    FirstPassStats *total_stats; /* owned */
    FirstPassStats *total_left_stats; /* owned */
    int64_t         last_index; /* last picture accumulated into the totals */
    RyxHandle       mutex;
} FirstPassStatsBuffer;

/* Records returned by ryx_av1_enc_get_stream_info; record i is picture i. */
typedef struct FirstPassStatsOut {
    FirstPassStats *stat;
    size_t          size; /* highest written index + 1 */
    size_t          capacity;
} FirstPassStatsOut;

/* All fields 0 except the duration, which is 1.0. */
void reset_firstpass_stats(FirstPassStats *stats);

/* count + 1 for a positive count, else the given default. */
int32_t stats_buffer_frame_count(int32_t frame_count, int32_t default_count);
/* Allocates stats_buffer_frame_count(frame_count, 35) records into *buffer,
 * points the buffer's cursors at them, allocates the two total records and
 * creates the mutex. 0 or 0x80001000; stats_buffer_dealloc undoes any part. */
int32_t stats_buffer_init(FirstPassStats **buffer, FirstPassStatsBuffer *stats_buf, int32_t frame_count);
void    stats_buffer_dealloc(FirstPassStatsBuffer *stats_buf, FirstPassStats **buffer);

#ifdef __cplusplus
}
#endif

#endif
