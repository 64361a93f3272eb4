/*
 * Segment bookkeeping of a picture's superblock wavefront: the picture is cut
 * into segments (runs of superblocks along anti-diagonal bands inside row
 * bands); a segment may start once its left neighbour and the segment above
 * it are done. The scheduler hands each segment out exactly once, to
 * whichever thread asks. EncDec and the TPL dispenser share it.
 */
#ifndef RYX_ENC_DEC_SEGMENTS_H
#define RYX_ENC_DEC_SEGMENTS_H

#include <stdint.h>

#include "base/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Task input types of the segmented stages. */
enum {
    ENCDEC_TASKS_START       = 0, /* start of a tile group */
    ENCDEC_TASKS_ROW_START   = 1, /* start of a segment row, posted by the scheduler */
    ENCDEC_TASKS_CONTINUE    = 2, /* set on the task being served */
    ENCDEC_TASKS_RERUN_START = 3
};

typedef struct EncDecSegmentRow {
    uint16_t  first;
    uint16_t  last;
    uint16_t  next; /* next segment to hand out; guarded by the row's mutex */
    RyxHandle mutex;
} EncDecSegmentRow;

typedef struct EncDecSegments {
    void (*destructor)(void *);
    uint8_t          *dep_map; /* per segment: neighbours it still waits for */
    RyxHandle         dep_map_mutex;
    EncDecSegmentRow *row_array;
    uint16_t         *x_start_array; /* first superblock column; 0xFFFF for an empty segment */
    uint16_t         *y_start_array;
    uint16_t         *valid_sb_count_array;
    uint32_t          segment_band_count;
    uint32_t          segment_row_count;
    uint32_t          segment_total_count;
    uint32_t          sb_band_count; /* superblock anti-diagonals */
    uint32_t          sb_row_count;
    uint32_t          max_band_count;
    uint32_t          max_row_count;
    uint32_t          max_total_count;
} EncDecSegments;

/* Arrays for at most column_count + row_count bands and row_count rows. */
int32_t enc_dec_segments_ctor(EncDecSegments *segments, uint16_t column_count, uint16_t row_count);
void    enc_dec_segments_dtor(void *segments);
/* The per-picture grid for sb_columns x sb_rows superblocks. */
void enc_dec_segments_init(EncDecSegments *segments, uint16_t wanted_columns, uint16_t wanted_rows,
                           uint16_t sb_columns, uint16_t sb_rows);

/* One scheduler call for a task of *input_type (row: the task's segment row
 * for type 1; *segment_index: for type 2 the segment just finished). Returns
 * 1 and the segment in *segment_index when one is handed out; the task then
 * continues as type 2. *post_row is set to a row, else -1, when the caller
 * must post a new row-start task for it to its own input. */
uint8_t enc_dec_segments_assign(EncDecSegments *segments, uint32_t *input_type, uint16_t row,
                                uint16_t *segment_index, int32_t *post_row);

#ifdef __cplusplus
}
#endif

#endif
