/*
 * Forward transforms: the 1-D kernels with their half- and quarter-output
 * variants, the 2-D framework for every size and coefficient shape, the
 * handling of sizes with a 64-sample side, the lossless Walsh-Hadamard
 * transform and the forward transform entries.
 */
#ifndef RYX_TRANSFORMS_H
#define RYX_TRANSFORMS_H

#include <stdint.h>

#include "common/definitions.h"
#include "transform/inv_transforms.h"
#include "transform/txfm_common.h"
#include "dsp/kernel_ptr.h"

/* Forward 1-D kernel of a Txfm1dType code (all, first half, first quarter of
 * the outputs), or null for codes 14 and above. */
TxfmFunc ryx_av1_fwd_txfm_type_to_func(int32_t txfm_type);
TxfmFunc fwd_txfm_type_to_func_n2(int32_t txfm_type);
TxfmFunc fwd_txfm_type_to_func_n4(int32_t txfm_type);

void ryx_av1_fwd_txfm2d_cfg_init(TxfmType tx_type, TxSize tx_size, Txfm2dConfig *cfg);
void fwd_txfm_stage_ranges(int8_t *stage_range_col, int8_t *stage_range_row, const Txfm2dConfig *cfg, int8_t bd);
/* 2-D forward transform of one block into W x H coefficients (stride W);
 * `buf` is a W x H intermediate. The partial cores zero every coefficient
 * outside their top-left region. */
void fwd_txfm2d_core(const int16_t *input, uint32_t stride, int32_t *output, const Txfm2dConfig *cfg, int32_t *buf,
                     int8_t bd);
void fwd_txfm2d_core_n2(const int16_t *input, uint32_t stride, int32_t *output, const Txfm2dConfig *cfg,
                        int32_t *buf, int8_t bd);
void fwd_txfm2d_core_n4(const int16_t *input, uint32_t stride, int32_t *output, const Txfm2dConfig *cfg,
                        int32_t *buf, int8_t bd);

typedef void (*FwdTxfm2dFunc)(const int16_t *input, int32_t *output, uint32_t input_stride, TxfmType tx_type, uint8_t bd);

/* X(name suffix, TxSize) of the 19 sizes. */
/* The sizes above 4x4, and all of them. */
#define RYX_FWD_TXFM_SIZES_ABOVE_4X4(X)                                                                            \
    X(8x8, TX_8X8) X(16x16, TX_16X16) X(32x32, TX_32X32) X(64x64, TX_64X64) X(4x8, TX_4X8) X(8x4, TX_8X4)        \
    X(8x16, TX_8X16) X(16x8, TX_16X8) X(16x32, TX_16X32) X(32x16, TX_32X16) X(32x64, TX_32X64)                  \
    X(64x32, TX_64X32) X(4x16, TX_4X16) X(16x4, TX_16X4) X(8x32, TX_8X32) X(32x8, TX_32X8) X(16x64, TX_16X64)   \
    X(64x16, TX_64X16)
#define RYX_FWD_TXFM_SIZES(X) X(4x4, TX_4X4) RYX_FWD_TXFM_SIZES_ABOVE_4X4(X)

#define RYX_DECLARE_FWD(s, t)                                                                                        \
    void ryx_av1_fwd_txfm2d_##s##_c(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, uint8_t bd);    \
    void ryx_av1_fwd_txfm2d_##s##_N2_c(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, uint8_t bd); \
    void ryx_av1_fwd_txfm2d_##s##_N4_c(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, uint8_t bd); \
    extern RYX_KERNEL(FwdTxfm2dFunc) ryx_av1_fwd_txfm2d_##s;                                                                  \
    extern RYX_KERNEL(FwdTxfm2dFunc) ryx_av1_fwd_txfm2d_##s##_N2;                                                             \
    extern RYX_KERNEL(FwdTxfm2dFunc) ryx_av1_fwd_txfm2d_##s##_N4;
RYX_FWD_TXFM_SIZES(RYX_DECLARE_FWD)
#undef RYX_DECLARE_FWD

/* SSE4.1 forward transforms: the same entries, four lanes at a time. */
#define RYX_DECLARE_FWD_SSE4_1(s, t)                                                                                \
    void ryx_av1_fwd_txfm2d_##s##_sse4_1(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type,    \
                                         uint8_t bd);                                                               \
    void ryx_av1_fwd_txfm2d_##s##_N2_sse4_1(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, \
                                            uint8_t bd);                                                            \
    void ryx_av1_fwd_txfm2d_##s##_N4_sse4_1(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, \
                                            uint8_t bd);
RYX_FWD_TXFM_SIZES(RYX_DECLARE_FWD_SSE4_1)
#undef RYX_DECLARE_FWD_SSE4_1

/* AVX2 forward transforms: the entries above 4x4, eight lanes at a time. */
#define RYX_DECLARE_FWD_AVX2(s, t)                                                                                \
    void ryx_av1_fwd_txfm2d_##s##_avx2(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type,    \
                                       uint8_t bd);                                                               \
    void ryx_av1_fwd_txfm2d_##s##_N2_avx2(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, \
                                          uint8_t bd);                                                            \
    void ryx_av1_fwd_txfm2d_##s##_N4_avx2(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, \
                                          uint8_t bd);
RYX_FWD_TXFM_SIZES_ABOVE_4X4(RYX_DECLARE_FWD_AVX2)
#undef RYX_DECLARE_FWD_AVX2

/* AVX-512 forward transforms, sixteen lanes at a time: the full entries from
 * 16x16 up, and the N2/N4 entries below. */
#define RYX_FWD_TXFM_AVX512_FULL_SIZES(X)                                                                        \
    X(16x16, TX_16X16) X(16x32, TX_16X32) X(16x64, TX_16X64) X(32x16, TX_32X16) X(32x32, TX_32X32)              \
    X(32x64, TX_32X64) X(64x16, TX_64X16) X(64x32, TX_64X32) X(64x64, TX_64X64)
#define RYX_FWD_TXFM_AVX512_PARTIAL_ENTRIES(X)                                                                   \
    X(32x32_N2, TX_32X32, 2) X(32x64_N2, TX_32X64, 2) X(64x32_N2, TX_64X32, 2) X(64x64_N2, TX_64X64, 2)         \
    X(64x64_N4, TX_64X64, 4)
#define RYX_DECLARE_FWD_AVX512(s, ...)                                                                            \
    void ryx_av1_fwd_txfm2d_##s##_avx512(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type,  \
                                         uint8_t bd);
RYX_FWD_TXFM_AVX512_FULL_SIZES(RYX_DECLARE_FWD_AVX512)
RYX_FWD_TXFM_AVX512_PARTIAL_ENTRIES(RYX_DECLARE_FWD_AVX512)
#undef RYX_DECLARE_FWD_AVX512

/* Sums of squares of `height` rows of `width` values, rows `stride` apart. */
uint64_t sum_squares_i32_region(const int32_t *src, uint32_t stride, uint32_t width, uint32_t height);

/* 64-point handling: returns the energy of the coefficients AV1 does not code
 * and lays the kept region (at most 32 x 32) out with stride min(W, 32). */
typedef uint64_t (*HandleTransformFunc)(int32_t *output);
#define RYX_HANDLE_TXFM_SIZES(X) X(16x64) X(32x64) X(64x16) X(64x32) X(64x64)
#define RYX_DECLARE_HANDLE(s)                                    \
    uint64_t                   ryx_handle_transform##s##_c(int32_t *output);       \
    uint64_t                   ryx_handle_transform##s##_N2_N4_c(int32_t *output); \
    extern RYX_KERNEL(HandleTransformFunc) ryx_handle_transform##s;                \
    extern RYX_KERNEL(HandleTransformFunc) ryx_handle_transform##s##_N2_N4;
RYX_HANDLE_TXFM_SIZES(RYX_DECLARE_HANDLE)
#undef RYX_DECLARE_HANDLE
#define RYX_DECLARE_HANDLE_AVX2(s)                                  \
    uint64_t ryx_handle_transform##s##_avx2(int32_t *output); \
    uint64_t ryx_handle_transform##s##_N2_N4_avx2(int32_t *output);
RYX_HANDLE_TXFM_SIZES(RYX_DECLARE_HANDLE_AVX2)
#undef RYX_DECLARE_HANDLE_AVX2

/* Lossless forward Walsh-Hadamard transform of a 4x4 block (transposed output). */
typedef void (*Fwht4x4Func)(const int16_t *input, int32_t *output, uint32_t stride);
void               ryx_av1_fwht4x4_c(const int16_t *input, int32_t *output, uint32_t stride);
void               ryx_av1_fwht4x4_sse4_1(const int16_t *input, int32_t *output, uint32_t stride);
extern RYX_KERNEL(Fwht4x4Func) ryx_av1_fwht4x4;

/* Shape dispatchers: the transform of one size and shape, with the 64-point
 * handling of the five sizes with a 64-sample side (energy stored then). */
typedef int32_t (*ForwardTransformShapeFunc)(const int16_t *residual, uint32_t residual_stride, int32_t *coeff,
                                             uint32_t coeff_stride, TxSize tx_size, uint64_t *three_quad_energy,
                                             uint32_t bit_depth, TxfmType tx_type, int32_t component_type);
int32_t forward_transform_default(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride,
                                  TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                                  int32_t component_type);
int32_t forward_transform_n2(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride,
                             TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                             int32_t component_type);
int32_t forward_transform_n4(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride,
                             TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                             int32_t component_type);
int32_t forward_transform_only_dc(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride,
                                  TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                                  int32_t component_type);

/* The forward transform of one block once the lossless state of its segment
 * is known: the transposed Walsh-Hadamard transform when `lossless` is set,
 * otherwise the dispatcher of `shape`. UD_ErrorBadParameter (nothing written)
 * for a shape outside 0..3 on a lossy block. */
int32_t forward_transform_select(uint8_t lossless, const int16_t *residual, uint32_t residual_stride, int32_t *coeff,
                                 uint32_t coeff_stride, TxSize tx_size, uint64_t *three_quad_energy,
                                 uint32_t bit_depth, TxfmType tx_type, int32_t component_type, int32_t shape);

struct PictureControlSet;
struct ModeDecisionContext;
/* The forward transform of one block of the context's current block: the
 * segment's lossless state chooses between the Walsh-Hadamard transform and
 * the dispatcher of `shape` (see forward_transform_select). */
int32_t ryx_aom_forward_transform(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                                  const int16_t *residual, uint32_t residual_stride, int32_t *coeff,
                                  uint32_t coeff_stride, TxSize tx_size, uint64_t *three_quad_energy,
                                  uint32_t bit_depth, TxfmType tx_type, int32_t component_type, int32_t shape);

/* DCT_DCT transform by coefficient shape for the open-loop searches: no
 * lossless path and no 64-point handling; 4x4 computes nothing. */
void ryx_aom_fwd_txfm_by_shape(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, TxSize tx_size,
                               int32_t shape, int32_t bit_depth, int32_t is_hbd);
void fwd_txfm_by_size_default(const int16_t *residual, int32_t *coeff, uint32_t residual_stride, TxfmParam *txfm_param);
void fwd_txfm_by_size_n2(const int16_t *residual, int32_t *coeff, uint32_t residual_stride, TxfmParam *txfm_param);
void fwd_txfm_by_size_n4(const int16_t *residual, int32_t *coeff, uint32_t residual_stride, TxfmParam *txfm_param);

#endif
