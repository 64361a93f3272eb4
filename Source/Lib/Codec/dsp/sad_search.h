/*
 * The frames of the full-pel searches that every instruction-set level of
 * the window search, the predictive search and the extended SADs shares:
 * the scan order, the strict-less best update (the first position in scan
 * order wins among equal sums) and the packed MVs of eight-position
 * batches. Each level supplies the SADs of a group of eight positions.
 *
 * Everything here has internal linkage: the header is compiled once per
 * instruction-set level, and no level's copy may stand in for another's.
 */
#ifndef RYX_SAD_SEARCH_H
#define RYX_SAD_SEARCH_H

#include <stddef.h>
#include <stdint.h>

namespace {

/* Window search over search_area_width x search_area_height positions in
 * groups of eight: group(ref_at_x, sads) writes the eight SADs from x on
 * (positions past the area are computed and ignored). */
template <class Group>
inline void window_search(Group group, const uint8_t *ref, uint32_t row_step, bool skip_even_rows,
                          int16_t search_area_width, int16_t search_area_height, uint64_t *best_sad,
                          int16_t *x_search_center, int16_t *y_search_center) {
    uint32_t best   = 0xFFFFFF;
    int16_t  best_x = *x_search_center, best_y = *y_search_center;
    for (int y = 0; y < search_area_height; ++y) {
        if (skip_even_rows && (y & 1) == 0)
            continue;
        const uint8_t *row = ref + (size_t)y * row_step;
        for (int x = 0; x < search_area_width; x += 8) {
            alignas(32) uint32_t sads[8];
            group(row + x, sads);
            const int valid = search_area_width - x < 8 ? search_area_width - x : 8;
            for (int p = 0; p < valid; ++p)
                if (sads[p] < best) {
                    best   = sads[p];
                    best_x = (int16_t)(x + p);
                    best_y = (int16_t)y;
                }
        }
    }
    *best_sad        = best;
    *x_search_center = best_x;
    *y_search_center = best_y;
}

/* Predictive search: groups of eight consecutive positions from column 0,
 * the next group 7 + step columns on while a whole group fits, search rows
 * `step` apart (step >= 1); SAD plus mv_cost(x, y) of the vector base + 8 x
 * offset, the vector's halves as 16-bit values. */
template <class Group, class MvCost>
inline void predictive_search(Group group, MvCost mv_cost, const uint8_t *ref,
                              uint32_t ref_stride, uint32_t *best_cost, int16_t *best_x, int16_t *best_y,
                              int32_t start_x, int32_t start_y, int32_t area_w, int32_t area_h, int32_t step,
                              int32_t base_x, int32_t base_y) {
    int32_t y = base_y + start_y * 8;
    for (int16_t row = 0; row < (int16_t)area_h; row = (int16_t)(row + step)) {
        for (int32_t i = 0; area_w - i > 7; i += 7 + step) {
            alignas(32) uint32_t sads[8];
            group(ref + i, sads);
            for (int32_t p = 0; p < 8; ++p) {
                const int32_t  x    = (start_x + i + p) * 8 + base_x;
                const uint32_t cost = (uint32_t)(sads[p] + (uint64_t)mv_cost((int16_t)x, (int16_t)y));
                if (cost < *best_cost) {
                    *best_x    = (int16_t)x;
                    *best_y    = (int16_t)y;
                    *best_cost = cost;
                }
            }
        }
        ref += (size_t)ref_stride * step;
        y += step * 8;
    }
}

/* The MV of position p of a batch: the column half advances without carrying into the row. */
inline uint32_t batch_mv(uint32_t mv, uint32_t p) { return (mv & 0xFFFF0000u) | ((mv + p) & 0xFFFFu); }

inline void keep_best(uint32_t sad, uint32_t mv, uint32_t *best_sad, uint32_t *best_mv) {
    if (sad < *best_sad) {
        *best_sad = sad;
        *best_mv  = mv;
    }
}

/* The 32x32 and 64x64 bests of a batch from its 32x32 sums. */
inline void keep_best_32x32_64x64(const uint32_t eight_sad_32x32[4][8], uint32_t mv, uint32_t *best_sad_32x32,
                                  uint32_t *best_sad_64x64, uint32_t *best_mv_32x32, uint32_t *best_mv_64x64) {
    for (uint32_t p = 0; p < 8; ++p) {
        uint32_t total = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            keep_best(eight_sad_32x32[k][p], batch_mv(mv, p), &best_sad_32x32[k], &best_mv_32x32[k]);
            total += eight_sad_32x32[k][p];
        }
        keep_best(total, batch_mv(mv, p), best_sad_64x64, best_mv_64x64);
    }
}

/* The four 8x8 bests and the 16x16 best of one 16x16 block at one position. */
inline void keep_best_8x8_16x16(const uint32_t q[4], uint32_t mv, uint32_t *best_sad_8x8, uint32_t *best_sad_16x16,
                                uint32_t *best_mv_8x8, uint32_t *best_mv_16x16, uint32_t *sad_16x16,
                                uint32_t *sad_8x8) {
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
        sad_8x8[k] = q[k];
        keep_best(q[k], mv, &best_sad_8x8[k], &best_mv_8x8[k]);
        sum += q[k];
    }
    keep_best(sum, mv, best_sad_16x16, best_mv_16x16);
    sad_16x16[0] = sum;
}

} // namespace

/* The free-size routines sad_<w>xn_<level> of the widths of RYX_SAD_WIDTHS,
 * each on the level's sad_wxn<w>, and the free-size kernel that dispatches
 * on them: any other width is the scalar kernel's. */
#define RYX_SAD_WIDTH_ROUTINE(w, level)                                                                         \
    extern "C" uint32_t sad_##w##xn_##level(const uint8_t *src, uint32_t src_stride, const uint8_t *ref,         \
                                            uint32_t ref_stride, uint32_t height) {                              \
        return sad_wxn<w>(src, src_stride, ref, ref_stride, height);                                            \
    }
#define RYX_SAD_WIDTH_CASE(w, level) \
    case w: return sad_##w##xn_##level(src, src_stride, ref, ref_stride, height);
#define RYX_DEFINE_SAD_WIDTH_KERNELS(level)                                                                     \
    RYX_SAD_WIDTHS(RYX_SAD_WIDTH_ROUTINE, level)                                                                \
    extern "C" uint32_t ryx_nxm_sad_kernel_##level(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, \
                                                   uint32_t ref_stride, uint32_t height, uint32_t width) {      \
        switch (width) {                                                                                        \
            RYX_SAD_WIDTHS(RYX_SAD_WIDTH_CASE, level)                                                           \
        default: return ryx_nxm_sad_kernel_c(src, src_stride, ref, ref_stride, height, width);                  \
        }                                                                                                       \
    }

#endif
