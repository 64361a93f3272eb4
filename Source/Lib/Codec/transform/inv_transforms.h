/*
 * Inverse transforms and reconstruction: the 1-D inverse kernels, the 2-D
 * inverse framework with its clamps, the lossless inverse Walsh-Hadamard
 * transform and the reconstruction entries. The configuration record, the
 * kernel codes and the rounding helper are shared with the forward side.
 * Reconstruction must equal what an AV1 decoder computes, sample for sample.
 */
#ifndef RYX_INV_TRANSFORMS_H
#define RYX_INV_TRANSFORMS_H

#include <stddef.h>
#include <stdint.h>

#include "common/definitions.h"
#include "transform/txfm_common.h"
#include "dsp/kernel_ptr.h"

/* One 1-D transform: N inputs to N outputs (different arrays), cosine
 * precision, per-stage bit widths. */
typedef void (*TxfmFunc)(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range);

#define MAX_TXFM_STAGE_NUM 12

/* Configuration of one 2-D transform, filled by the forward or inverse set-up. */
typedef struct Txfm2dConfig {
    uint8_t       size;            /* TxSize */
    int32_t       flip_vertical;   /* rows are taken bottom-up */
    int32_t       flip_horizontal; /* columns are taken right to left */
    const int8_t *shifts;          /* inverse: row, column; forward: input, column, row */
    int8_t        cos_bits_column;
    int8_t        cos_bits_row;
    int8_t        stage_ranges_column[MAX_TXFM_STAGE_NUM];
    int8_t        stage_ranges_row[MAX_TXFM_STAGE_NUM];
    int32_t       kernel_column; /* Txfm1dType */
    int32_t       kernel_row;    /* Txfm1dType */
    int32_t       stages_column;
    int32_t       stages_row;
} Txfm2dConfig;

/* Stage count of each Txfm1dType code (0 for codes without a kernel). */
extern const int8_t txfm_stage_num_list[16];

/* Kernel code of one direction of a transform type for a side of 4 << log2_side_minus_2. */
Txfm1dType txfm_kernel_vertical(TxfmType tx_type, int log2_side_minus_2);
Txfm1dType txfm_kernel_horizontal(TxfmType tx_type, int log2_side_minus_2);
/* Flips of a transform type (both directions use the same rule). */
int32_t txfm_flip_vertical(TxfmType tx_type);
int32_t txfm_flip_horizontal(TxfmType tx_type);

/* Rounds in place: bit > 0 to nearest by 2^bit, bit < 0 a left shift, 0 nothing. */
void ryx_av1_round_shift_array(int32_t *arr, size_t size, int bit);

/* Inverse 1-D kernel of a Txfm1dType code, or null for codes above 13. */
TxfmFunc ryx_av1_inv_txfm_type_to_func(int32_t txfm_type);

void inv_txfm2d_cfg_init(TxfmType tx_type, TxSize tx_size, Txfm2dConfig *cfg);
void inv_txfm_stage_ranges(int8_t *stage_range_col, int8_t *stage_range_row, const Txfm2dConfig *cfg, TxSize tx_size,
                           int32_t bd);
/* Inverse transform of W x H coefficients added to the read block, clipped to
 * the bit depth and stored in the write block. buf holds W * H + 2 * max(W, H). */
void inv_txfm2d_add_core(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                         int32_t stride_w, const Txfm2dConfig *cfg, int32_t *buf, TxSize tx_size, int32_t bd);

/* Per-size inverse transform and add, by argument class. */
typedef void (*InvTxfm2dAddSquareFunc)(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                                       int32_t stride_w, TxfmType tx_type, int32_t bd);
typedef void (*InvTxfm2dAddShortFunc)(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                                      int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t bd);
typedef void (*InvTxfm2dAddLongFunc)(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                                     int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t eob, int32_t bd);

/* X(name suffix, TxSize) of the three argument classes. */
#define RYX_INV_TXFM_SQUARE_SIZES(X) \
    X(4x4, TX_4X4) X(8x8, TX_8X8) X(16x16, TX_16X16) X(32x32, TX_32X32) X(64x64, TX_64X64)
#define RYX_INV_TXFM_SHORT_SIZES(X) X(4x8, TX_4X8) X(8x4, TX_8X4) X(4x16, TX_4X16) X(16x4, TX_16X4)
#define RYX_INV_TXFM_LONG_SIZES(X)                                                                             \
    X(8x16, TX_8X16) X(16x8, TX_16X8) X(8x32, TX_8X32) X(32x8, TX_32X8) X(16x32, TX_16X32) X(32x16, TX_32X16) \
    X(16x64, TX_16X64) X(64x16, TX_64X16) X(32x64, TX_32X64) X(64x32, TX_64X32)

#define RYX_DECLARE_INV_SQUARE(s, t)                                                                                   \
    void ryx_av1_inv_txfm2d_add_##s##_c(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w, \
                                        int32_t stride_w, TxfmType tx_type, int32_t bd);                              \
    extern RYX_KERNEL(InvTxfm2dAddSquareFunc) ryx_av1_inv_txfm2d_add_##s;
#define RYX_DECLARE_INV_SHORT(s, t)                                                                                    \
    void ryx_av1_inv_txfm2d_add_##s##_c(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w, \
                                        int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t bd);              \
    extern RYX_KERNEL(InvTxfm2dAddShortFunc) ryx_av1_inv_txfm2d_add_##s;
#define RYX_DECLARE_INV_LONG(s, t)                                                                                     \
    void ryx_av1_inv_txfm2d_add_##s##_c(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w, \
                                        int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t eob, int32_t bd); \
    extern RYX_KERNEL(InvTxfm2dAddLongFunc) ryx_av1_inv_txfm2d_add_##s;
RYX_INV_TXFM_SQUARE_SIZES(RYX_DECLARE_INV_SQUARE)
RYX_INV_TXFM_SHORT_SIZES(RYX_DECLARE_INV_SHORT)
RYX_INV_TXFM_LONG_SIZES(RYX_DECLARE_INV_LONG)
#undef RYX_DECLARE_INV_SQUARE
#undef RYX_DECLARE_INV_SHORT
#undef RYX_DECLARE_INV_LONG

/* Scalar inverse transform and add of any size (the fallback of the vector
 * variants). */
void ryx_av1_inv_txfm2d_add_c_of_size(const int32_t *input, const uint16_t *output_r, int32_t stride_r,
                                      uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size,
                                      int32_t bd);

/* 16-bit-sample vector variants on 32-bit lanes (SSE4.1 four, AVX2 eight,
 * AVX-512 sixteen): every size at bit depths 8 and 10 (SSE4.1 registered for
 * 4x4 and the sizes without a 4-sample side, AVX-512 for those with both
 * sides of 16 or more), every type but 64-point identities and 32/64-point
 * ADSTs; anything else goes to the scalar kernel. The size
 * entries use their own size whatever tx_size says; eob is not needed. */
#define RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(X) X(8x8, TX_8X8) X(16x16, TX_16X16) X(32x32, TX_32X32) X(64x64, TX_64X64)
#define RYX_DECLARE_INV_HBD_LEVEL(level)                                                                          \
    void ryx_av1_highbd_inv_txfm2d_add_##level(const int32_t *input, const uint16_t *output_r, int32_t stride_r,      \
                                               uint16_t *output_w, int32_t stride_w, TxfmType tx_type,          \
                                               TxSize tx_size, int32_t bd);
#define RYX_DECLARE_INV_HBD_SQUARE(s, t, level)                                                                   \
    void ryx_av1_inv_txfm2d_add_##s##_##level(const int32_t *input, uint16_t *output_r, int32_t stride_r,       \
                                              uint16_t *output_w, int32_t stride_w, TxfmType tx_type, int32_t bd);
#define RYX_DECLARE_INV_HBD_LONG(s, t, level)                                                                     \
    void ryx_av1_inv_txfm2d_add_##s##_##level(const int32_t *input, uint16_t *output_r, int32_t stride_r,       \
                                              uint16_t *output_w, int32_t stride_w, TxfmType tx_type,           \
                                              TxSize tx_size, int32_t eob, int32_t bd);
#define RYX_DECLARE_INV_HBD_SHORT(s, t, level)                                                                    \
    void ryx_av1_inv_txfm2d_add_##s##_##level(const int32_t *input, uint16_t *output_r, int32_t stride_r,       \
                                              uint16_t *output_w, int32_t stride_w, TxfmType tx_type,           \
                                              TxSize tx_size, int32_t bd);
#define RYX_DECLARE_INV_HBD_SHORT_AVX2(s, t) RYX_DECLARE_INV_HBD_SHORT(s, t, avx2)
#define RYX_DECLARE_INV_HBD_SHORT_SSE4_1(s, t) RYX_DECLARE_INV_HBD_SHORT(s, t, sse4_1)
#define RYX_DECLARE_INV_HBD_SQUARE_SSE4_1(s, t) RYX_DECLARE_INV_HBD_SQUARE(s, t, sse4_1)
#define RYX_DECLARE_INV_HBD_LONG_SSE4_1(s, t) RYX_DECLARE_INV_HBD_LONG(s, t, sse4_1)
#define RYX_DECLARE_INV_HBD_SQUARE_AVX2(s, t) RYX_DECLARE_INV_HBD_SQUARE(s, t, avx2)
#define RYX_DECLARE_INV_HBD_LONG_AVX2(s, t) RYX_DECLARE_INV_HBD_LONG(s, t, avx2)
RYX_DECLARE_INV_HBD_LEVEL(sse4_1)
RYX_DECLARE_INV_HBD_LEVEL(avx2)
RYX_DECLARE_INV_HBD_LEVEL(avx512)
RYX_DECLARE_INV_HBD_SQUARE(4x4, TX_4X4, sse4_1)
RYX_DECLARE_INV_HBD_SQUARE(4x4, TX_4X4, avx2)
RYX_INV_TXFM_SHORT_SIZES(RYX_DECLARE_INV_HBD_SHORT_AVX2)
RYX_INV_TXFM_SHORT_SIZES(RYX_DECLARE_INV_HBD_SHORT_SSE4_1)
RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_DECLARE_INV_HBD_SQUARE_SSE4_1)
RYX_INV_TXFM_LONG_SIZES(RYX_DECLARE_INV_HBD_LONG_SSE4_1)
RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_DECLARE_INV_HBD_SQUARE_AVX2)
RYX_INV_TXFM_LONG_SIZES(RYX_DECLARE_INV_HBD_LONG_AVX2)
/* AVX-512 (sixteen lanes): the sizes with both sides of at least 16. */
#define RYX_INV_TXFM_HBD_AVX512_SQUARE_SIZES(X) X(16x16, TX_16X16) X(32x32, TX_32X32) X(64x64, TX_64X64)
#define RYX_INV_TXFM_HBD_AVX512_LONG_SIZES(X)                                                                  \
    X(16x32, TX_16X32) X(32x16, TX_32X16) X(16x64, TX_16X64) X(64x16, TX_64X16) X(32x64, TX_32X64)           \
    X(64x32, TX_64X32)
#define RYX_DECLARE_INV_HBD_SQUARE_AVX512(s, t) RYX_DECLARE_INV_HBD_SQUARE(s, t, avx512)
#define RYX_DECLARE_INV_HBD_LONG_AVX512(s, t) RYX_DECLARE_INV_HBD_LONG(s, t, avx512)
RYX_INV_TXFM_HBD_AVX512_SQUARE_SIZES(RYX_DECLARE_INV_HBD_SQUARE_AVX512)
RYX_INV_TXFM_HBD_AVX512_LONG_SIZES(RYX_DECLARE_INV_HBD_LONG_AVX512)

/* Defines a level's size entries on its ryx_av1_highbd_inv_txfm2d_add_<level>. */
#define RYX_DEFINE_INV_HBD_SQUARE(s, t)                                                                          \
    void RYX_INV_HBD_NAME(s)(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,    \
                             int32_t stride_w, TxfmType tx_type, int32_t bd) {                                 \
        RYX_INV_HBD_LEVEL_FN(input, output_r, stride_r, output_w, stride_w, tx_type, t, bd);                    \
    }
#define RYX_DEFINE_INV_HBD_LONG(s, t)                                                                            \
    void RYX_INV_HBD_NAME(s)(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,    \
                             int32_t stride_w, TxfmType tx_type, TxSize, int32_t, int32_t bd) {                \
        RYX_INV_HBD_LEVEL_FN(input, output_r, stride_r, output_w, stride_w, tx_type, t, bd);                    \
    }
#define RYX_DEFINE_INV_HBD_SHORT(s, t)                                                                           \
    void RYX_INV_HBD_NAME(s)(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,    \
                             int32_t stride_w, TxfmType tx_type, TxSize, int32_t bd) {                         \
        RYX_INV_HBD_LEVEL_FN(input, output_r, stride_r, output_w, stride_w, tx_type, t, bd);                    \
    }
#define RYX_INV_TXFM_HBD_LEVEL_ENTRIES()                                 \
    RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_DEFINE_INV_HBD_SQUARE)      \
    RYX_INV_TXFM_LONG_SIZES(RYX_DEFINE_INV_HBD_LONG)

/* Lossless 4x4: inverse Walsh-Hadamard of 16 coefficients added to the read block. */
void inv_wht4x4_add(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                    int32_t stride_w, int32_t eob, int32_t bd);
void inv_wht4x4_add_full(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                         int32_t stride_w, int32_t bd);
void inv_wht4x4_add_dc(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                       int32_t stride_w, int32_t bd);

/* Routes a block to its per-size kernel pointer (lossless 4x4 to the inverse
 * Walsh-Hadamard transform). 16-bit buffers travel as typed pointers. */
void inv_txfm2d_add_dispatch(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                             int32_t stride_w, const TxfmParam *txfm_param);

/* 8-bit reconstruction entry (kernel pointer ryx_av1_inv_txfm_add). */
typedef void (*InvTxfmAddFunc)(const int32_t *dqcoeff, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                               int32_t stride_w, const TxfmParam *txfm_param);
void                  ryx_av1_inv_txfm_add_c(const int32_t *dqcoeff, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                             int32_t stride_w, const TxfmParam *txfm_param);
extern RYX_KERNEL(InvTxfmAddFunc) ryx_av1_inv_txfm_add;
/* SSSE3 variant (lossless blocks through the scalar kernel). The driver takes
 * the record's fields and serves every (size, type) pair, handing those it
 * has no 1-D kernel for to the scalar kernel; eob counts coefficients in scan
 * order (0 and 1 both mean the DC alone), and callers zero those past it. */
void ryx_av1_inv_txfm_add_ssse3(const int32_t *dqcoeff, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                int32_t stride_w, const TxfmParam *txfm_param);
/* AVX2 variant: sizes with both sides of 16 or more on sixteen lanes, the
 * others through the SSSE3 driver. */
void ryx_av1_inv_txfm_add_avx2(const int32_t *dqcoeff, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                               int32_t stride_w, const TxfmParam *txfm_param);
void lowbd_inv_txfm2d_add_ssse3(const int32_t *input, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t eob);

/* Largest end of block of a size: min(W, 32) x min(H, 32). */
int32_t inv_txfm_max_eob(TxSize tx_size);

/* Reconstruction of one transform block: prediction + inverse transform of the
 * coefficients. A different reconstruction buffer gets every sample of the
 * block written (the end of block is widened to the largest). Return 0. */
int32_t inv_txfm_recon_lbd(const int32_t *coeffs, uint8_t *pred, int32_t pred_stride, uint8_t *recon,
                           int32_t recon_stride, uint8_t tx_size, uint8_t tx_type, uint8_t plane_type, int32_t eob,
                           uint8_t lossless);
int32_t inv_txfm_recon_hbd(const int32_t *coeffs, uint16_t *pred, int32_t pred_stride, uint16_t *recon,
                           int32_t recon_stride, uint8_t tx_size, int32_t bd, uint8_t tx_type, uint8_t plane_type,
                           int32_t eob, uint8_t lossless);

#endif
