/*
 * Cuts a picture into wavefront segments and hands them to worker threads as their dependencies
 * clear. The constructor sizes the arrays once; the init call then lays out the grid for a picture
 * and counts, per segment, the neighbours it waits for. After that, each assign call reports a
 * finished segment, lowers the counts of its right and lower neighbours, and returns a segment
 * that has become free. Init must have run before the first assign, and it uses the same neighbour
 * conditions as assign, so the two have to change together.
 */
#include "picture/enc_dec_segments.h"

#include <string.h>

#include "base/ryx_object.h"

namespace {

uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Returns the index before the increment, so next always names the segment that follows the one
// handed out.
uint16_t take_next(EncDecSegmentRow *row) { return row->next++; }

} // namespace

extern "C" void enc_dec_segments_dtor(void *p) {
    EncDecSegments *s = (EncDecSegments *)p;
    if (s->row_array) {
        for (uint32_t i = 0; i < s->max_row_count; ++i) RYX_DESTROY_MUTEX(s->row_array[i].mutex);
    }
    RYX_DESTROY_MUTEX(s->dep_map_mutex);
    RYX_FREE(s->x_start_array);
    RYX_FREE(s->y_start_array);
    RYX_FREE(s->valid_sb_count_array);
    RYX_FREE(s->dep_map);
    RYX_FREE(s->row_array);
}

extern "C" int32_t enc_dec_segments_ctor(EncDecSegments *s, uint16_t column_count, uint16_t row_count) {
    s->destructor      = enc_dec_segments_dtor;
    s->max_row_count   = row_count;
    // Init needs at most columns + rows - 1 bands. It limits the rows to this capacity but not the
    // columns, so wanted_columns must not exceed column_count.
    s->max_band_count  = (uint32_t)column_count + row_count;
    s->max_total_count = s->max_row_count * s->max_band_count;
    RYX_MALLOC(s->x_start_array, s->max_total_count * sizeof(*s->x_start_array));
    RYX_MALLOC(s->y_start_array, s->max_total_count * sizeof(*s->y_start_array));
    RYX_MALLOC(s->valid_sb_count_array, s->max_total_count * sizeof(*s->valid_sb_count_array));
    RYX_MALLOC(s->dep_map, s->max_total_count);
    RYX_CREATE_MUTEX(s->dep_map_mutex);
    // Zero-filled, because the destructor walks all max_row_count rows even when some of their
    // mutexes were not created.
    RYX_CALLOC(s->row_array, s->max_row_count, sizeof(*s->row_array));
    for (uint32_t i = 0; i < s->max_row_count; ++i) RYX_CREATE_MUTEX(s->row_array[i].mutex);
    return UD_ErrorNone;
}

extern "C" void enc_dec_segments_init(EncDecSegments *s, uint16_t wanted_columns, uint16_t wanted_rows,
                                      uint16_t sb_columns, uint16_t sb_rows) {
    const uint32_t W = sb_columns, H = sb_rows;
    uint32_t       R = s->max_row_count < wanted_rows ? s->max_row_count : wanted_rows;
    R                = R < H ? R : H;
    // One super-block column (a picture coded narrower than its input): no segment of a row
    // would reach the row below, which would never start.
    if (W == 1)
        R = 1;
    const uint32_t D = H + W - 1;
    // For 10 x 6 superblocks with 4 columns and 3 rows wanted, D is 15 and B is 4 + 3 - 1 = 6,
    // giving 18 segments.
    const uint32_t B = (wanted_columns < W ? wanted_columns : W) + R - 1;
    s->sb_row_count        = H;
    s->sb_band_count       = D;
    s->segment_row_count   = R;
    s->segment_band_count  = B;
    s->segment_total_count = R * B;
    const uint32_t total   = s->segment_total_count;

    memset(s->valid_sb_count_array, 0, total * sizeof(*s->valid_sb_count_array));
    memset(s->x_start_array, 0xFF, total * sizeof(*s->x_start_array));
    memset(s->y_start_array, 0xFF, total * sizeof(*s->y_start_array));
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            // In that grid superblock (5, 3) falls in segment row 3 * 3 / 6 = 1 and band 8 * 6 /
            // 15 = 3, hence segment 9.
            const uint32_t seg = (y * R / H) * B + (x + y) * B / D;
            // The raster scan records the leftmost superblock of the segment's top row, which need
            // not be its smallest column: segment 9 starts at (6, 2), yet its next row begins at x
            // = 5.
            if (s->valid_sb_count_array[seg]++ == 0) {
                s->x_start_array[seg] = (uint16_t)x;
                s->y_start_array[seg] = (uint16_t)y;
            }
        }
    }
    for (uint32_t i = 0; i < R; ++i) {
        EncDecSegmentRow *row = &s->row_array[i];
        // First and last come from the row's top-left and bottom-right superblocks. In the
        // example, row 1 covers y 2 to 3 and runs from segment 6 to segment 10.
        row->first            = (uint16_t)(B * ceil_div(i * H, R) / D + i * B);
        row->last             = (uint16_t)(B * (ceil_div((i + 1) * H, R) + W - 2) / D + i * B);
        row->next             = row->first;
    }
    memset(s->dep_map, 0, total);
    for (uint32_t i = 0; i < R; ++i) {
        const EncDecSegmentRow *row = &s->row_array[i];
        for (uint32_t j = row->first; j <= row->last; ++j) {
            if (!s->valid_sb_count_array[j])
                continue;
            if (j < row->last)
                ++s->dep_map[j + 1]; // its right neighbour
            // Bands left of the lower row's first segment have nothing below them. Segment 6 would
            // point to 12, but row 2 starts at 13.
            if (i + 1 < R && j + B >= s->row_array[i + 1].first)
                ++s->dep_map[j + B]; // the segment below
        }
    }
}

extern "C" uint8_t enc_dec_segments_assign(EncDecSegments *s, uint32_t *input_type, uint16_t row_index,
                                           uint16_t *segment_index, int32_t *post_row) {
    *post_row = -1;
    switch (*input_type) {
    case ENCDEC_TASKS_START:
        for (uint32_t i = 0; i < s->segment_row_count; ++i) s->row_array[i].next = s->row_array[i].first;
        *segment_index = take_next(&s->row_array[0]);
        *input_type    = ENCDEC_TASKS_CONTINUE;
        return 1;
    case ENCDEC_TASKS_ROW_START:
        *segment_index = take_next(&s->row_array[row_index]);
        *input_type    = ENCDEC_TASKS_CONTINUE;
        return 1;
    case ENCDEC_TASKS_CONTINUE: {
        // Finishing a segment can free two others. The task goes on with the right one, and the
        // lower one is then announced through post_row; if only the lower one is free, the task
        // moves down to it.
        const uint32_t    done   = *segment_index;
        const uint32_t    r      = done / s->segment_band_count;
        EncDecSegmentRow *row    = &s->row_array[r];
        uint8_t           handed = 0;
        if (done < row->last) {
            mutex_lock(row->mutex);
            // A row's counts are lowered under that row's own mutex, both from the left and from
            // above, so exactly one caller sees a count reach zero.
            if (--s->dep_map[done + 1] == 0) {
                *segment_index = take_next(row);
                handed         = 1;
            }
            mutex_unlock(row->mutex);
        }
        if (r + 1 < s->segment_row_count && done + s->segment_band_count >= s->row_array[r + 1].first) {
            EncDecSegmentRow *below = &s->row_array[r + 1];
            mutex_lock(below->mutex);
            // The freed segment may be in the middle of its row. A posted row start still finds
            // it, since it takes the row's next segment and not its first.
            if (--s->dep_map[done + s->segment_band_count] == 0) {
                if (!handed) {
                    *segment_index = take_next(below);
                    handed         = 1;
                } else {
                    *post_row = (int32_t)(r + 1);
                }
            }
            mutex_unlock(below->mutex);
        }
        // Zero ends this task; the segments still waiting are released by whichever tasks finish
        // their neighbours.
        return handed;
    }
    default: return 0;
    }
}
