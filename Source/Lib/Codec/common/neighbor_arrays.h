/*
 * Neighbour arrays: what the already coded blocks left behind along the top,
 * the left and the top-left diagonal of a picture (reconstructed samples or
 * per-4x4 values), so that a block finds its neighbours in constant time.
 * No locking: one array is written by one thread at a time.
 */
#ifndef RYX_NEIGHBOR_ARRAYS_H
#define RYX_NEIGHBOR_ARRAYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Type mask bits: which arrays exist, and which ones a write, copy or reset touches. */
#define NEIGHBOR_ARRAY_LEFT_MASK 1u
#define NEIGHBOR_ARRAY_TOP_MASK 2u
#define NEIGHBOR_ARRAY_TOP_LEFT_MASK 4u
#define NEIGHBOR_ARRAY_FULL_MASK 7u

typedef struct NeighborArray {
    void (*destructor)(void *p);
    uint8_t *left_array;
    uint8_t *top_array;
    uint8_t *top_left_array;
    uint16_t left_array_size; /* units */
    uint16_t top_array_size;
    uint16_t top_left_array_size;
    uint8_t  unit_size; /* bytes per unit */
    uint8_t  granularity; /* samples per top or left unit */
    uint8_t  granularity_log2;
    uint8_t  top_left_granularity;
    uint8_t  top_left_granularity_log2;
    uint32_t max_pic_h;
} NeighborArray;

/* Same layout rules, but every entry is a 32-bit value. */
typedef struct NeighborArray32 {
    void (*destructor)(void *p);
    uint32_t *left_array;
    uint32_t *top_array;
    uint32_t *top_left_array;
    uint16_t  left_array_size;
    uint16_t  top_array_size;
    uint16_t  top_left_array_size;
    uint8_t   unit_size;
    uint8_t   granularity;
    uint8_t   granularity_log2;
    uint8_t   top_left_granularity;
    uint8_t   top_left_granularity_log2;
} NeighborArray32;

/* The owner allocates the record zero-filled and, after a failed constructor,
 * calls its destructor. Needs the kernel table (ryx_log2f) to be set up. */
int32_t neighbor_array_ctor(NeighborArray *na, uint32_t max_width, uint32_t max_height, uint8_t unit_size,
                            uint8_t granularity, uint8_t top_left_granularity, uint8_t type_mask);
int32_t neighbor_array32_ctor(NeighborArray32 *na, uint32_t max_width, uint32_t max_height, uint8_t unit_size,
                              uint8_t granularity, uint8_t top_left_granularity, uint8_t type_mask);
void    neighbor_array_dtor(void *na);
void    neighbor_array32_dtor(void *na);

/* Every byte of every allocated array becomes 0xFF. */
void neighbor_array_reset(NeighborArray *na);
void neighbor_array32_reset(NeighborArray32 *na);

/* Diagonal unit of sample position (x, y): positions with equal (x >> t) - (y >> t) share it. */
uint32_t neighbor_array_top_left_index(const NeighborArray *na, uint32_t x, uint32_t y);
uint32_t neighbor_array32_top_left_index(const NeighborArray32 *na, uint32_t x, uint32_t y);

/* Positions and sizes are in samples and must lie inside the creation size. */
void neighbor_array_write_value(NeighborArray *na, const uint8_t *value, uint32_t x, uint32_t y, uint32_t w,
                                uint32_t h, uint32_t mask);
void neighbor_array32_write_value(NeighborArray32 *na, uint32_t value, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                  uint32_t mask);
/* Stores the block's last row and last column of src (stride in samples; (src_x, src_y)
 * its top-left sample) for a block at (x, y) of the array. */
void neighbor_array_write_samples8(NeighborArray *na, const uint8_t *src, uint32_t src_stride, uint32_t src_x,
                                   uint32_t src_y, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t mask);
void neighbor_array_write_samples16(NeighborArray *na, const uint16_t *src, uint32_t src_stride, uint32_t src_x,
                                    uint32_t src_y, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t mask);
/* The same from a given last row (w samples) and last column (h samples), into all three arrays. */
void neighbor_array_write_edges8(NeighborArray *na, const uint8_t *last_row, const uint8_t *last_column, uint32_t x,
                                 uint32_t y, uint32_t w, uint32_t h);
void neighbor_array_write_edges16(NeighborArray *na, const uint16_t *last_row, const uint16_t *last_column,
                                  uint32_t x, uint32_t y, uint32_t w, uint32_t h);
/* Copies the block's part of src into the same places of dst (created alike). */
void neighbor_array_copy(const NeighborArray *src, NeighborArray *dst, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                         uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif
