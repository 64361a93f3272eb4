/*
 * Coefficient significance (base-level) contexts of a transform block, from
 * the padded level map: one byte per coded position, min(|level|, 127), row
 * pitch 2^bwl + 4 (four zero bytes end each row), two zero rows before and
 * zero rows after, so neighbour reads need no bounds tests. The block-wide
 * kernel and the per-position rules that rate-distortion optimised
 * quantization evaluates while it changes levels.
 */
#ifndef RYX_COEFFICIENTS_H
#define RYX_COEFFICIENTS_H

#include <stdint.h>

#include "common/av1_tables.h"
#include "common/definitions.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TX_PAD_HOR 4 /* zero bytes after each row of the level map */

/* Map index of raster position p (p = row << bwl + column). */
static inline int32_t get_padded_idx(int32_t p, int32_t bwl) { return p + ((p >> bwl) << 2); }

static inline int32_t nz_clip3(uint8_t level) { return level < 3 ? level : 3; }

/* Sum of the clipped (at 3) neighbour levels; levels points at the map entry of the position. */
static inline int32_t get_nz_mag(const uint8_t *levels, int32_t bwl, TxClass tx_class) {
    const int32_t s   = (1 << bwl) + TX_PAD_HOR;
    int32_t       mag = nz_clip3(levels[1]) + nz_clip3(levels[s]); // right, below
    if (tx_class == TX_CLASS_2D)
        mag += nz_clip3(levels[s + 1]) + nz_clip3(levels[2]) + nz_clip3(levels[2 * s]);
    else if (tx_class == TX_CLASS_HORIZ)
        mag += nz_clip3(levels[2]) + nz_clip3(levels[3]) + nz_clip3(levels[4]);
    else
        mag += nz_clip3(levels[2 * s]) + nz_clip3(levels[3 * s]) + nz_clip3(levels[4 * s]);
    return mag;
}

/* Context of a position that is not the last one, from its neighbour magnitude. */
static inline int32_t get_nz_map_ctx_from_stats(int32_t mag, int32_t p, int32_t bwl, TxSize tx_size,
                                                TxClass tx_class) {
    if (tx_class == TX_CLASS_2D && p == 0)
        return 0;
    const int32_t ctx = (mag + 1) >> 1 < 4 ? (mag + 1) >> 1 : 4;
    const int32_t row = p >> bwl, col = p - (row << bwl);
    if (tx_class == TX_CLASS_2D)
        return ctx + Coeff_Base_Ctx_Offset[tx_size][row < 4 ? row : 4][col < 4 ? col : 4];
    const int32_t idx = tx_class == TX_CLASS_VERT ? row : col;
    return ctx + Coeff_Base_Pos_Ctx_Offset[idx < 2 ? idx : 2];
}

/* Context of the last scanned position (scan index eob - 1); height is the coded height. */
static inline int32_t get_lower_levels_ctx_eob(int32_t bwl, int32_t height, int32_t scan_idx) {
    const int32_t n = height << bwl;
    if (scan_idx == 0)
        return 0;
    if (scan_idx <= n / 8)
        return 1;
    if (scan_idx <= n / 4)
        return 2;
    return 3;
}

/* Context of position p (not the last one); levels is the map at position 0. */
static inline int32_t get_lower_levels_ctx(const uint8_t *levels, int32_t p, int32_t bwl, TxSize tx_size,
                                           TxClass tx_class) {
    return get_nz_map_ctx_from_stats(get_nz_mag(levels + get_padded_idx(p, bwl), bwl, tx_class), p, bwl, tx_size,
                                     tx_class);
}

/* Contexts of the positions scan[0 .. eob - 1]; nothing is written for eob 0. */
void ryx_av1_get_nz_map_contexts_c(const uint8_t *levels, const int16_t *scan, uint16_t eob, TxSize tx_size,
                                   TxClass tx_class, int8_t *coeff_contexts);
extern RYX_KERNEL(void(const uint8_t *levels, const int16_t *scan, uint16_t eob, TxSize tx_size, TxClass tx_class,
                       int8_t *coeff_contexts)) ryx_av1_get_nz_map_contexts;
/* Vector variant: writes the context of every position of the coded block
 * (the scalar kernel only the scanned ones), from a map with its padding. */
void ryx_av1_get_nz_map_contexts_sse2(const uint8_t *levels, const int16_t *scan, uint16_t eob, TxSize tx_size,
                                      TxClass tx_class, int8_t *coeff_contexts);
void ryx_av1_get_nz_map_contexts_avx2(const uint8_t *levels, const int16_t *scan, uint16_t eob, TxSize tx_size,
                                      TxClass tx_class, int8_t *coeff_contexts);

#ifdef __cplusplus
}
#endif

#endif
