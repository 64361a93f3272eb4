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

#include "base/threads.h"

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
    RyxHandle       mutex; /* the cursors, the totals and, in look-ahead mode, the output array */
    /* Look-ahead mode: the records are those of the statistics output, and
     * the cursors (with the multi-pass strategy's reading cursor) move with it. */
    uint8_t               in_output;
    const FirstPassStats *stats_cursor;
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

/* Fields 0, 8, 16 and 24 added to, or taken from, a total. */
void accumulate_firstpass_stats(FirstPassStats *total, const FirstPassStats *stats);
void subtract_firstpass_stats(FirstPassStats *left, const FirstPassStats *stats);

/* The application's statistics of a final pass: at least two records (the
 * pictures and the total), a total count of at least 1 and layers 0..5.
 * Returns null when the buffer is acceptable, else the reason. */
const char *check_pass2_stats(const void *data, uint64_t size);
/* Points the cursors at the application's records: N = size / 56 - 1
 * pictures, the write position and readable end at the total record. */
void stats_buffer_set_input(FirstPassStatsBuffer *stats_buf, const void *data, uint64_t size);
/* The record of picture p of a final pass, or null past the N records. */
const FirstPassStats *firstpass_input_record(const FirstPassStatsBuffer *stats_buf, uint64_t picture_number);
/* Look-ahead mode: the buffer's records become those of the output. */
void stats_buffer_use_output(FirstPassStatsBuffer *stats_buf, FirstPassStatsOut *out);

/* Makes room for record `index` (capacity 100, then index x 3 / 2) and moves
 * the buffer's cursors with the array in look-ahead mode. The caller holds
 * the encode context's rc_mutex, then the buffer's mutex. 0 or 0x80001000. */
int32_t grow_stats_output(FirstPassStatsOut *out, FirstPassStatsBuffer *stats_buf, uint64_t index);

struct EncodeContext;
struct PictureParentControlSet;

/* Copies a record to the output at `index` under rc_mutex and the buffer's
 * mutex; a failed growth is logged and the record dropped. */
void store_stats_output(struct EncodeContext *ec, const FirstPassStats *stats, uint64_t index);

/* What the first pass records of a coded picture. */
typedef struct FirstPassFrameResults {
    int64_t picture_number;
    int64_t frame_size_bits;
    uint8_t base_qindex;
    uint8_t config_qindex;
    uint8_t temporal_layer_index;
} FirstPassFrameResults;

/* Final pass: copies fields 32..55 of record p (p below the record count)
 * into the picture; a record of another picture is reported and used. */
void read_firstpass_picture_stats(struct PictureParentControlSet *ppcs);
/* Look-ahead: adds the records of the window [start, end) not yet counted to the total. */
void accumulate_lookahead_stats(FirstPassStatsBuffer *stats_buf, uint64_t start, uint64_t end);

void write_lookahead_stats(struct PictureParentControlSet *ppcs);
void write_firstpass_stats(struct PictureParentControlSet *ppcs, uint64_t picture_number, double duration,
                           const FirstPassFrameResults *results);
void write_firstpass_total(struct PictureParentControlSet *ppcs);

#ifdef __cplusplus
}
#endif

#endif
