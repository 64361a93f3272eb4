/*
 * Allocates, clears, fills and copies the neighbour arrays for both record kinds. The two kinds
 * share one set of templates, and the public functions are thin wrappers that pick the type;
 * entry_bytes is where byte-sized and 32-bit entries part ways. The constructor fixes the
 * granularities and sizes that later index lookups, writes and copies depend on, so it has to run
 * first. Writes overwrite the entries along a block's bottom row, right column and the diagonal
 * joining them, so a later block reads what the latest writer at that position left.
 */
#include "common/neighbor_arrays.h"

#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "common/block_geometry.h"
#include "base/mem_utils.h"
#include "base/ryx_malloc.h"

namespace {

/* Bytes of one stored entry: the unit size, or always 4 for the 32-bit kind. */
uint32_t entry_bytes(const NeighborArray *na) { return na->unit_size; }
uint32_t entry_bytes(const NeighborArray32 *) { return sizeof(uint32_t); }

template <class NA> uint32_t top_left_index(const NA *na, uint32_t x, uint32_t y) {
    // Signed with arithmetic shifts, so that positions left of or above the
    // picture still land on their diagonal.
    const int32_t t = na->top_left_granularity_log2;
    // The left array's length is the offset that makes room for positions down the left side. With
    // 16 left units and t = 2, position (8, 12) gives 2 + 16 - 3 = 15, while (-1, -1) gives -1 +
    // 16 + 1 = 16, the same diagonal as (0, 0).
    return (uint32_t)(((int32_t)x >> t) + (int32_t)na->left_array_size - ((int32_t)y >> t));
}

// A size of zero counts as success and leaves the pointer untouched. In a zero-filled record it
// stays null, which reset takes to mean that the array does not exist.
template <class NA> bool alloc_array(NA *na, decltype(NA::left_array) *array, uint16_t size) {
    if (!size)
        return true;
    *array = (decltype(NA::left_array))ryx_malloc((size_t)size * entry_bytes(na));
    return *array != NULL;
}

template <class NA>
int32_t ctor(NA *na, void (*dtor)(void *), uint32_t max_width, uint32_t max_height, uint8_t unit_size,
             uint8_t granularity, uint8_t top_left_granularity, uint8_t type_mask) {
    na->unit_size                 = unit_size;
    // Stored before the allocations, so that a record whose construction fails part-way can still
    // be destroyed through it.
    na->destructor                = dtor;
    na->granularity               = granularity;
    na->granularity_log2          = (uint8_t)ryx_log2f(granularity);
    na->top_left_granularity      = top_left_granularity;
    na->top_left_granularity_log2 = (uint8_t)ryx_log2f(top_left_granularity);
    // Sizes count units, not samples or bytes, and are held in 16 bits. A height of 1080 with
    // granularity 4 gives 1080 >> 2 = 270 left entries. The shifts presume granularities that are
    // powers of two.
    const uint32_t g              = na->granularity_log2;
    na->left_array_size = (uint16_t)((type_mask & NEIGHBOR_ARRAY_LEFT_MASK) ? max_height >> g : 0);
    na->top_array_size  = (uint16_t)((type_mask & NEIGHBOR_ARRAY_TOP_MASK) ? max_width >> g : 0);
    na->top_left_array_size =
        (uint16_t)((type_mask & NEIGHBOR_ARRAY_TOP_LEFT_MASK) ? (max_width + max_height) >> na->top_left_granularity_log2
                                                              : 0);
    // Stops at the first failure. Arrays obtained before it stay in the record until the
    // destructor frees them.
    if (!alloc_array(na, &na->left_array, na->left_array_size) || !alloc_array(na, &na->top_array, na->top_array_size) ||
        !alloc_array(na, &na->top_left_array, na->top_left_array_size))
        return UD_ErrorInsufficientResources;
    return UD_ErrorNone;
}

template <class NA> void dtor(NA *na) {
    RYX_FREE(na->left_array);
    RYX_FREE(na->top_array);
    RYX_FREE(na->top_left_array);
}

template <class NA> void reset(NA *na) {
    const size_t u = entry_bytes(na);
    // Arrays left out by the type mask are null and passed over. A 32-bit entry reads 0xFFFFFFFF
    // after the reset.
    if (na->left_array)
        memset(na->left_array, 0xFF, na->left_array_size * u);
    if (na->top_array)
        memset(na->top_array, 0xFF, na->top_array_size * u);
    if (na->top_left_array)
        memset(na->top_left_array, 0xFF, na->top_left_array_size * u);
}

// The count is signed because write_value can pass -1 for a block smaller than one diagonal unit;
// the loop then writes nothing.
void fill_units(uint8_t *dst, const uint8_t *value, uint32_t u, int32_t count) {
    for (int32_t i = 0; i < count; ++i) memcpy(dst + (size_t)i * u, value, u);
}

/* One value per unit: the block's top units, left units and the diagonal units
 * along its last row and last column (the bottom-right corner once). */
template <class NA>
void write_value(NA *na, const uint8_t *value, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t mask) {
    const uint32_t u = entry_bytes(na);
    const uint32_t g = na->granularity_log2;
    if (mask & NEIGHBOR_ARRAY_TOP_MASK)
        fill_units((uint8_t *)na->top_array + (size_t)(x >> g) * u, value, u, (int32_t)(w >> g));
    if (mask & NEIGHBOR_ARRAY_LEFT_MASK)
        fill_units((uint8_t *)na->left_array + (size_t)(y >> g) * u, value, u, (int32_t)(h >> g));
    // The run starts at the bottom-left unit and rises to the top-right one. An 8x8 block at (0,
    // 0) with t = 2 gets (16 >> 2) - 1 = 3 units, at left_array_size - 1, + 0 and + 1:
    // bottom-left, corner and top-right.
    if (mask & NEIGHBOR_ARRAY_TOP_LEFT_MASK)
        fill_units((uint8_t *)na->top_left_array + (size_t)top_left_index(na, x, y + h - 1) * u, value, u,
                   (int32_t)((w + h) >> na->top_left_granularity_log2) - 1);
}

/* Last row (contiguous) and last column (col_stride samples apart) of a block into
 * a sample array (granularity 1, one sample per unit). */
template <class T>
void write_edges(NeighborArray *na, const T *row, const T *col, uint32_t col_stride, uint32_t x, uint32_t y,
                 uint32_t w, uint32_t h, uint32_t mask) {
    const uint32_t g = na->granularity_log2;
    if (mask & NEIGHBOR_ARRAY_TOP_MASK)
        ryx_memcpy((T *)na->top_array + (x >> g), row, w * sizeof(T));
    if (mask & NEIGHBOR_ARRAY_LEFT_MASK) {
        T *left = (T *)na->left_array + (y >> g);
        // The source column may lie in a picture, with col_stride as its line step, but the left
        // array is contiguous. This gathers the samples one by one, where the row above can be
        // copied whole.
        for (uint32_t i = 0; i < h; ++i) left[i] = col[i * col_stride];
    }
    // For a 4x4 block at (0, 0) with L left units and diagonal granularity 1, the row fills L - 3
    // to L and the column fills L + 3 down to L. Both write the bottom-right sample to L, so seven
    // entries change.
    if (mask & NEIGHBOR_ARRAY_TOP_LEFT_MASK) {
        T *top_left = (T *)na->top_left_array;
        ryx_memcpy(top_left + top_left_index(na, x, y + h - 1), row, w * sizeof(T));
        // The column runs down the diagonal and meets the row at the corner.
        T *corner = top_left + top_left_index(na, x + w - 1, y);
        for (uint32_t i = 0; i < h; ++i) *(corner - i) = col[i * col_stride];
    }
}

template <class T>
void write_samples(NeighborArray *na, const T *src, uint32_t src_stride, uint32_t src_x, uint32_t src_y, uint32_t x,
                   uint32_t y, uint32_t w, uint32_t h, uint32_t mask) {
    const T *r0 = src + (size_t)src_y * src_stride + src_x;
    // The last row starts h - 1 lines below the block's first sample, and the last column starts w
    // - 1 samples to its right and steps by the source stride. The height must be at least 1, as h
    // - 1 is unsigned.
    write_edges(na, r0 + (size_t)(h - 1) * src_stride, r0 + w - 1, src_stride, x, y, w, h, mask);
}

} // namespace

int32_t neighbor_array_ctor(NeighborArray *na, uint32_t max_width, uint32_t max_height, uint8_t unit_size,
                            uint8_t granularity, uint8_t top_left_granularity, uint8_t type_mask) {
    // Set outside the shared constructor because the 32-bit record has no such field.
    na->max_pic_h = max_height;
    return ctor(na, neighbor_array_dtor, max_width, max_height, unit_size, granularity, top_left_granularity,
                type_mask);
}

int32_t neighbor_array32_ctor(NeighborArray32 *na, uint32_t max_width, uint32_t max_height, uint8_t unit_size,
                              uint8_t granularity, uint8_t top_left_granularity, uint8_t type_mask) {
    return ctor(na, neighbor_array32_dtor, max_width, max_height, unit_size, granularity, top_left_granularity,
                type_mask);
}

// Takes a void pointer to match the record's destructor member, so an owner can free either kind
// without knowing its type.
void neighbor_array_dtor(void *na) { dtor((NeighborArray *)na); }
void neighbor_array32_dtor(void *na) { dtor((NeighborArray32 *)na); }
void neighbor_array_reset(NeighborArray *na) { reset(na); }
void neighbor_array32_reset(NeighborArray32 *na) { reset(na); }

uint32_t neighbor_array_top_left_index(const NeighborArray *na, uint32_t x, uint32_t y) {
    return top_left_index(na, x, y);
}

uint32_t neighbor_array32_top_left_index(const NeighborArray32 *na, uint32_t x, uint32_t y) {
    return top_left_index(na, x, y);
}

void neighbor_array_write_value(NeighborArray *na, const uint8_t *value, uint32_t x, uint32_t y, uint32_t w,
                                uint32_t h, uint32_t mask) {
    write_value(na, value, x, y, w, h, mask);
}

void neighbor_array32_write_value(NeighborArray32 *na, uint32_t value, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                  uint32_t mask) {
    // The value is passed as its own four bytes in memory order, which matches how the uint32_t
    // arrays are read back.
    write_value(na, (const uint8_t *)&value, x, y, w, h, mask);
}

void neighbor_array_write_samples8(NeighborArray *na, const uint8_t *src, uint32_t src_stride, uint32_t src_x,
                                   uint32_t src_y, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t mask) {
    write_samples(na, src, src_stride, src_x, src_y, x, y, w, h, mask);
}

void neighbor_array_write_samples16(NeighborArray *na, const uint16_t *src, uint32_t src_stride, uint32_t src_x,
                                    uint32_t src_y, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t mask) {
    write_samples(na, src, src_stride, src_x, src_y, x, y, w, h, mask);
}

void neighbor_array_write_edges8(NeighborArray *na, const uint8_t *last_row, const uint8_t *last_column, uint32_t x,
                                 uint32_t y, uint32_t w, uint32_t h) {
    write_edges(na, last_row, last_column, 1, x, y, w, h, NEIGHBOR_ARRAY_FULL_MASK);
}

void neighbor_array_write_edges16(NeighborArray *na, const uint16_t *last_row, const uint16_t *last_column,
                                  uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    write_edges(na, last_row, last_column, 1, x, y, w, h, NEIGHBOR_ARRAY_FULL_MASK);
}

void neighbor_array_copy(const NeighborArray *src, NeighborArray *dst, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                         uint32_t mask) {
    // Unit size, granularity and diagonal start all come from src and are applied to dst as well,
    // so arrays created with other parameters would be written at wrong places.
    const uint32_t u = src->unit_size;
    const uint32_t g = src->granularity_log2;
    if (mask & NEIGHBOR_ARRAY_TOP_MASK)
        ryx_memcpy(dst->top_array + (size_t)(x >> g) * u, src->top_array + (size_t)(x >> g) * u, (w >> g) * u);
    if (mask & NEIGHBOR_ARRAY_LEFT_MASK)
        ryx_memcpy(dst->left_array + (size_t)(y >> g) * u, src->left_array + (size_t)(y >> g) * u, (h >> g) * u);
    if (mask & NEIGHBOR_ARRAY_TOP_LEFT_MASK) {
        // A block smaller than one diagonal unit has nothing of its own to copy.
        const int32_t count = (int32_t)((w + h) >> src->top_left_granularity_log2) - 1;
        const size_t  start = (size_t)top_left_index(src, x, y + h - 1) * u;
        // The test must come before the cast: a count of -1 turned into size_t would ask for a
        // huge copy.
        if (count > 0)
            ryx_memcpy(dst->top_left_array + start, src->top_left_array + start, (size_t)count * u);
    }
}
