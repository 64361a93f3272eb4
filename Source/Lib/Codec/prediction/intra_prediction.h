/*
 * Intra predictors: the non-directional kernels (DC and its availability
 * variants, V, H, PAETH and the three smooth modes) for every transform size,
 * the directional zone kernels with their dispatchers, the edge filter and
 * upsampling kernels, chroma from luma, the recursive (filter-intra)
 * predictor, and the process-wide predictor tables built from the kernel
 * pointers at encoder initialisation.
 *
 * Edges: the above row and the left column are read from element 0 on; both
 * have the top-left corner at element -1 (and element -2 after upsampling).
 */
#ifndef RYX_INTRA_PREDICTION_H
#define RYX_INTRA_PREDICTION_H

#include <stddef.h>
#include <stdint.h>

#include "common/definitions.h"
#include "transform/txfm_common.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The intra mode numbering; the directional modes are V_PRED .. D67_PRED. */
typedef enum PredictionMode {
    DC_PRED = 0,
    V_PRED = 1,
    H_PRED = 2,
    D45_PRED = 3,
    D135_PRED = 4,
    D113_PRED = 5,
    D157_PRED = 6,
    D203_PRED = 7,
    D67_PRED = 8,
    SMOOTH_PRED = 9,
    SMOOTH_V_PRED = 10,
    SMOOTH_H_PRED = 11,
    PAETH_PRED = 12,
    INTRA_MODES = 13
} PredictionMode;

typedef void (*IntraPredFn)(uint8_t *dst, ptrdiff_t stride, const uint8_t *above, const uint8_t *left);
typedef void (*IntraHighPredFn)(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *left,
                                int32_t bd);
/* Any-size forms: the bodies of the fixed-size references. */
typedef void (*IntraAnyPredFn)(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                               const uint8_t *left);
typedef void (*IntraHighAnyPredFn)(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint16_t *above,
                                   const uint16_t *left, int32_t bd);

/* X(kind) of the ten non-directional predictor kinds. */
#define RYX_INTRA_PRED_KINDS(X) \
    X(dc) X(dc_top) X(dc_left) X(dc_128) X(v) X(h) X(paeth) X(smooth) X(smooth_v) X(smooth_h)

/* X(kind, w, h, TxSize) of the 19 transform sizes. */
#define RYX_INTRA_PRED_SIZES(X, k)                                                                           \
    X(k, 4, 4, TX_4X4) X(k, 8, 8, TX_8X8) X(k, 16, 16, TX_16X16) X(k, 32, 32, TX_32X32)                      \
    X(k, 64, 64, TX_64X64) X(k, 4, 8, TX_4X8) X(k, 8, 4, TX_8X4) X(k, 8, 16, TX_8X16) X(k, 16, 8, TX_16X8) \
    X(k, 16, 32, TX_16X32) X(k, 32, 16, TX_32X16) X(k, 32, 64, TX_32X64) X(k, 64, 32, TX_64X32)            \
    X(k, 4, 16, TX_4X16) X(k, 16, 4, TX_16X4) X(k, 8, 32, TX_8X32) X(k, 32, 8, TX_32X8)                    \
    X(k, 16, 64, TX_16X64) X(k, 64, 16, TX_64X16)

#define RYX_INTRA_PRED_DECLARE(k, w, h, t)                                                                         \
    void ryx_aom_##k##_predictor_##w##x##h##_c(uint8_t *dst, ptrdiff_t stride, const uint8_t *above,               \
                                               const uint8_t *left);                                               \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_c(uint16_t *dst, ptrdiff_t stride, const uint16_t *above,      \
                                                      const uint16_t *left, int32_t bd);                           \
    extern RYX_KERNEL(IntraPredFn) ryx_aom_##k##_predictor_##w##x##h;                                              \
    extern RYX_KERNEL(IntraHighPredFn) ryx_aom_highbd_##k##_predictor_##w##x##h;
#define RYX_INTRA_PRED_DECLARE_KIND(k) RYX_INTRA_PRED_SIZES(RYX_INTRA_PRED_DECLARE, k)
RYX_INTRA_PRED_KINDS(RYX_INTRA_PRED_DECLARE_KIND)
#undef RYX_INTRA_PRED_DECLARE_KIND
#undef RYX_INTRA_PRED_DECLARE

/* The instruction-set variants (each level defines the sizes it serves). */
#define RYX_INTRA_PRED_DECLARE_SIMD(k, w, h, t)                                                                    \
    void ryx_aom_##k##_predictor_##w##x##h##_sse2(uint8_t *dst, ptrdiff_t stride, const uint8_t *above,            \
                                                  const uint8_t *left);                                            \
    void ryx_aom_##k##_predictor_##w##x##h##_ssse3(uint8_t *dst, ptrdiff_t stride, const uint8_t *above,           \
                                                   const uint8_t *left);                                           \
    void ryx_aom_##k##_predictor_##w##x##h##_avx2(uint8_t *dst, ptrdiff_t stride, const uint8_t *above,            \
                                                  const uint8_t *left);                                            \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_sse2(uint16_t *dst, ptrdiff_t stride, const uint16_t *above,   \
                                                         const uint16_t *left, int32_t bd);                        \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_ssse3(uint16_t *dst, ptrdiff_t stride, const uint16_t *above,  \
                                                          const uint16_t *left, int32_t bd);                       \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_avx2(uint16_t *dst, ptrdiff_t stride, const uint16_t *above,   \
                                                         const uint16_t *left, int32_t bd);
#define RYX_INTRA_PRED_DECLARE_SIMD_KIND(k) RYX_INTRA_PRED_SIZES(RYX_INTRA_PRED_DECLARE_SIMD, k)
RYX_INTRA_PRED_KINDS(RYX_INTRA_PRED_DECLARE_SIMD_KIND)
#undef RYX_INTRA_PRED_DECLARE_SIMD_KIND
#undef RYX_INTRA_PRED_DECLARE_SIMD

/* AVX-512: the high-bit-depth DC, DC top, DC left, V, H and smooth kinds of
 * the 32- and 64-wide blocks. */
#define RYX_INTRA_PRED_DECLARE_AVX512(k, w, h)                                                                     \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_avx512(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, \
                                                           const uint16_t *left, int32_t bd);
#define RYX_INTRA_PRED_DECLARE_AVX512_KIND(k)                                                                      \
    RYX_INTRA_PRED_DECLARE_AVX512(k, 32, 8) RYX_INTRA_PRED_DECLARE_AVX512(k, 32, 16)                              \
    RYX_INTRA_PRED_DECLARE_AVX512(k, 32, 32) RYX_INTRA_PRED_DECLARE_AVX512(k, 32, 64)                             \
    RYX_INTRA_PRED_DECLARE_AVX512(k, 64, 16) RYX_INTRA_PRED_DECLARE_AVX512(k, 64, 32)                             \
    RYX_INTRA_PRED_DECLARE_AVX512(k, 64, 64)
RYX_INTRA_PRED_DECLARE_AVX512_KIND(dc) RYX_INTRA_PRED_DECLARE_AVX512_KIND(dc_top)
RYX_INTRA_PRED_DECLARE_AVX512_KIND(dc_left) RYX_INTRA_PRED_DECLARE_AVX512_KIND(v)
RYX_INTRA_PRED_DECLARE_AVX512_KIND(h) RYX_INTRA_PRED_DECLARE_AVX512_KIND(smooth)
RYX_INTRA_PRED_DECLARE_AVX512_KIND(smooth_v) RYX_INTRA_PRED_DECLARE_AVX512_KIND(smooth_h)
#undef RYX_INTRA_PRED_DECLARE_AVX512_KIND
#undef RYX_INTRA_PRED_DECLARE_AVX512

/* Any-size routines (every kind but V and H). */
#define RYX_INTRA_ANY_KINDS(X) X(dc) X(dc_top) X(dc_left) X(dc_128) X(paeth) X(smooth) X(smooth_v) X(smooth_h)
#define RYX_INTRA_ANY_DECLARE(k)                                                                                   \
    void ryx_##k##_predictor(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,         \
                             const uint8_t *left);                                                                 \
    void ryx_highbd_##k##_predictor(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint16_t *above, \
                                    const uint16_t *left, int32_t bd);
RYX_INTRA_ANY_KINDS(RYX_INTRA_ANY_DECLARE)
#undef RYX_INTRA_ANY_DECLARE

/* The smooth weights of a side of length n (4 .. 64) start at index n;
 * indices 0..3 hold 0, 0, 255, 128 and are never read. */
const uint8_t *ryx_smooth_weights(void);

/* Process-wide predictor tables, read-only once the encoder is initialised.
 * DC: [left exists][above exists][TxSize]; mode: [PredictionMode][TxSize]
 * (rows V, H, SMOOTH, SMOOTH_V, SMOOTH_H and PAETH; the others stay null). */
extern RYX_KERNEL(IntraPredFn) ryx_intra_dc_pred[2][2][TX_SIZES_ALL];
extern RYX_KERNEL(IntraHighPredFn) ryx_intra_dc_pred_high[2][2][TX_SIZES_ALL];
extern RYX_KERNEL(IntraPredFn) ryx_intra_pred[INTRA_MODES][TX_SIZES_ALL];
extern RYX_KERNEL(IntraHighPredFn) ryx_intra_pred_high[INTRA_MODES][TX_SIZES_ALL];
extern RYX_KERNEL(IntraAnyPredFn) ryx_intra_dc_any_pred[2][2];
extern RYX_KERNEL(IntraHighAnyPredFn) ryx_intra_dc_any_pred_high[2][2];

/* Copy the current kernel pointers into the tables. Stores only what
 * changed, under a lock, so a second encoder initialising with the same
 * kernels never writes under the readers of a running one. */
void init_intra_predictor_tables(void);
void init_intra_dc_any_size_table(void);

/* Directional zone kernels: zone 1 (angles below 90, above row only),
 * zone 2 (90 .. 180, both edges), zone 3 (above 180, left column only);
 * dx, dy in 1/64 sample per row or column. */
typedef void (*DrZ1Fn)(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                       const uint8_t *left, int32_t upsample_above, int32_t dx, int32_t dy);
typedef void (*DrZ2Fn)(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                       const uint8_t *left, int32_t upsample_above, int32_t upsample_left, int32_t dx, int32_t dy);
typedef void (*DrZ3Fn)(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                       const uint8_t *left, int32_t upsample_left, int32_t dx, int32_t dy);
typedef void (*HighDrZ1Fn)(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint16_t *above,
                           const uint16_t *left, int32_t upsample_above, int32_t dx, int32_t dy, int32_t bd);
typedef void (*HighDrZ2Fn)(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint16_t *above,
                           const uint16_t *left, int32_t upsample_above, int32_t upsample_left, int32_t dx,
                           int32_t dy, int32_t bd);
typedef void (*HighDrZ3Fn)(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint16_t *above,
                           const uint16_t *left, int32_t upsample_left, int32_t dx, int32_t dy, int32_t bd);

void ryx_av1_dr_prediction_z1_c(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                const uint8_t *left, int32_t upsample_above, int32_t dx, int32_t dy);
void ryx_av1_dr_prediction_z2_c(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                const uint8_t *left, int32_t upsample_above, int32_t upsample_left, int32_t dx,
                                int32_t dy);
void ryx_av1_dr_prediction_z3_c(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                const uint8_t *left, int32_t upsample_left, int32_t dx, int32_t dy);
void ryx_av1_highbd_dr_prediction_z1_c(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                       const uint16_t *above, const uint16_t *left, int32_t upsample_above,
                                       int32_t dx, int32_t dy, int32_t bd);
void ryx_av1_highbd_dr_prediction_z2_c(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                       const uint16_t *above, const uint16_t *left, int32_t upsample_above,
                                       int32_t upsample_left, int32_t dx, int32_t dy, int32_t bd);
void ryx_av1_highbd_dr_prediction_z3_c(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                       const uint16_t *above, const uint16_t *left, int32_t upsample_left,
                                       int32_t dx, int32_t dy, int32_t bd);
void ryx_av1_dr_prediction_z1_avx2(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                   const uint8_t *left, int32_t upsample_above, int32_t dx, int32_t dy);
void ryx_av1_dr_prediction_z2_avx2(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                   const uint8_t *left, int32_t upsample_above, int32_t upsample_left, int32_t dx,
                                   int32_t dy);
void ryx_av1_dr_prediction_z3_avx2(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                   const uint8_t *left, int32_t upsample_left, int32_t dx, int32_t dy);
void ryx_av1_highbd_dr_prediction_z1_avx2(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                          const uint16_t *above, const uint16_t *left, int32_t upsample_above,
                                          int32_t dx, int32_t dy, int32_t bd);
void ryx_av1_highbd_dr_prediction_z2_avx2(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                          const uint16_t *above, const uint16_t *left, int32_t upsample_above,
                                          int32_t upsample_left, int32_t dx, int32_t dy, int32_t bd);
void ryx_av1_highbd_dr_prediction_z3_avx2(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                          const uint16_t *above, const uint16_t *left, int32_t upsample_left,
                                          int32_t dx, int32_t dy, int32_t bd);
extern RYX_KERNEL(DrZ1Fn) ryx_av1_dr_prediction_z1;
extern RYX_KERNEL(DrZ2Fn) ryx_av1_dr_prediction_z2;
extern RYX_KERNEL(DrZ3Fn) ryx_av1_dr_prediction_z3;
extern RYX_KERNEL(HighDrZ1Fn) ryx_av1_highbd_dr_prediction_z1;
extern RYX_KERNEL(HighDrZ2Fn) ryx_av1_highbd_dr_prediction_z2;
extern RYX_KERNEL(HighDrZ3Fn) ryx_av1_highbd_dr_prediction_z3;

/* Predicts a transform block at an angle (degrees). 90 and 180 go through
 * the V and H entries of the mode table; angles outside 0..270 (exclusive)
 * other than those write nothing. */
void dr_predictor_lbd(uint8_t *dst, ptrdiff_t stride, TxSize tx_size, const uint8_t *above, const uint8_t *left,
                      int32_t upsample_above, int32_t upsample_left, int32_t angle);
void dr_predictor_hbd(uint16_t *dst, ptrdiff_t stride, TxSize tx_size, const uint16_t *above, const uint16_t *left,
                      int32_t upsample_above, int32_t upsample_left, int32_t angle, int32_t bd);

/* Edge kernels, in place on p[0..sz-1] (p[0] is kept): the 5-tap smoothing
 * of the given strength (0 = none, 1..3). */
typedef void (*FilterIntraEdgeFn)(uint8_t *p, int32_t sz, int32_t strength);
typedef void (*FilterIntraEdgeHighFn)(uint16_t *p, int32_t sz, int32_t strength);
typedef void (*UpsampleIntraEdgeFn)(uint8_t *p, int32_t sz);
void ryx_av1_filter_intra_edge_c(uint8_t *p, int32_t sz, int32_t strength);
void ryx_av1_filter_intra_edge_high_c(uint16_t *p, int32_t sz, int32_t strength);
void ryx_av1_filter_intra_edge_sse4_1(uint8_t *p, int32_t sz, int32_t strength);
void ryx_av1_filter_intra_edge_high_sse4_1(uint16_t *p, int32_t sz, int32_t strength);
extern RYX_KERNEL(FilterIntraEdgeFn) ryx_av1_filter_intra_edge;
extern RYX_KERNEL(FilterIntraEdgeHighFn) ryx_av1_filter_intra_edge_high;
/* Doubles the density of the sz samples p[0..sz-1] (p[-1] the corner):
 * writes p[-2] .. p[2 * sz - 2]. sz is at most 16 where it is used. */
void ryx_av1_upsample_intra_edge_c(uint8_t *p, int32_t sz);
void ryx_av1_upsample_intra_edge_sse4_1(uint8_t *p, int32_t sz);
extern RYX_KERNEL(UpsampleIntraEdgeFn) ryx_av1_upsample_intra_edge;
void upsample_intra_edge_hbd(uint16_t *p, int32_t sz, int32_t bd);

/* Edge filter strength 0..3 and upsampling decision for a transform edge:
 * s0, s1 the transform sides (the filtered side first), delta the angle's
 * distance from the edge's own direction, filter_type 1 when a neighbour
 * uses a smooth mode. */
int32_t intra_edge_filter_strength(int32_t s0, int32_t s1, int32_t delta, int32_t filter_type);
int32_t edge_upsample_needed(int32_t s0, int32_t s1, int32_t delta, int32_t filter_type);

/* Edge needs of each intra mode: bits 2 left, 4 above, 8 above-right,
 * 16 above-left, 32 below-left. */
extern const uint8_t intra_mode_edge_needs[INTRA_MODES];
/* AV1 partition type (0 NONE, 1 HORZ, 2 VERT, 3 SPLIT, 4 HORZ_A, 5 HORZ_B,
 * 6 VERT_A, 7 VERT_B, 8 HORZ_4, 9 VERT_4) of a block-geometry shape 0..9. */
extern const uint8_t shape_to_partition[10];

/* The block size whose prediction a chroma block of this size shares: sub-8
 * sides grow to 8 in each subsampled direction. */
BlockSize chroma_reference_block_size(BlockSize bsize, int32_t ss_x, int32_t ss_y);

/* Whether the samples above-right (below-left) of a transform block exist
 * yet in coding order. sb_size is the superblock side in samples (64 or
 * 128), mi_row / mi_col the block position in 4x4 units, row_off / col_off
 * the transform block's position inside the block in 4-sample units of the
 * plane, partition an AV1 partition type. */
int32_t top_right_available(int32_t sb_size, BlockSize bsize, int32_t mi_row, int32_t mi_col, int32_t top_available,
                            int32_t right_available, int32_t partition, TxSize tx_size, int32_t row_off,
                            int32_t col_off, int32_t ss_x, int32_t ss_y);
int32_t bottom_left_available(int32_t sb_size, BlockSize bsize, int32_t mi_row, int32_t mi_col,
                              int32_t bottom_available, int32_t left_available, int32_t partition, TxSize tx_size,
                              int32_t row_off, int32_t col_off, int32_t ss_x, int32_t ss_y);
/* One bit per block of the size in a 128x128 superblock, raster order
 * (bit k mod 8 of byte k / 8): whether its above-right (below-left)
 * neighbour of the same size comes earlier in coding order. */
const uint8_t *top_right_order_table(int32_t partition, BlockSize bsize);
const uint8_t *bottom_left_order_table(int32_t partition, BlockSize bsize);

/* Smooths the top-left corner of both edges (element -1) from its two
 * neighbours. */
void smooth_edge_corner(uint8_t *above, uint8_t *left);
void smooth_edge_corner_hbd(uint16_t *above, uint16_t *left);

/* Process-wide directional-predictor and edge-filter pointers, copied from
 * the kernel pointers by init_intra_dr_function_pointers (stores only what
 * changed, under a lock, as the predictor tables). */
/* X(member, type, kernel pointer) of the copied pointers. */
#define RYX_INTRA_DR_FUNCTIONS(X)                                         \
    X(z1, DrZ1Fn, ryx_av1_dr_prediction_z1)                               \
    X(z2, DrZ2Fn, ryx_av1_dr_prediction_z2)                               \
    X(z3, DrZ3Fn, ryx_av1_dr_prediction_z3)                               \
    X(highbd_z1, HighDrZ1Fn, ryx_av1_highbd_dr_prediction_z1)             \
    X(highbd_z2, HighDrZ2Fn, ryx_av1_highbd_dr_prediction_z2)             \
    X(highbd_z3, HighDrZ3Fn, ryx_av1_highbd_dr_prediction_z3)             \
    X(filter_edge, FilterIntraEdgeFn, ryx_av1_filter_intra_edge)          \
    X(filter_edge_high, FilterIntraEdgeHighFn, ryx_av1_filter_intra_edge_high) \
    X(upsample_edge, UpsampleIntraEdgeFn, ryx_av1_upsample_intra_edge)
#define RYX_INTRA_DR_MEMBER(m, type, ptr) RYX_KERNEL(type) m;
typedef struct IntraDrFunctions {
    RYX_INTRA_DR_FUNCTIONS(RYX_INTRA_DR_MEMBER)
} IntraDrFunctions;
#undef RYX_INTRA_DR_MEMBER
extern IntraDrFunctions ryx_intra_dr_functions;
void                    init_intra_dr_function_pointers(void);

/* Chroma from luma, 4:2:0. The CfL buffer holds luma x 8 ("q3"), 32 values
 * per row whatever the block width. */
#define CFL_BUF_LINE 32
typedef void (*CflSubsampleLbdFn)(const uint8_t *input, int32_t input_stride, int16_t *output_q3, int32_t width,
                                  int32_t height);
typedef void (*CflSubsampleHbdFn)(const uint16_t *input, int32_t input_stride, int16_t *output_q3, int32_t width,
                                  int32_t height);
typedef void (*CflSubtractAverageFn)(int16_t *pred_buf_q3, int32_t width, int32_t height, int32_t round_offset,
                                     int32_t num_pel_log2);
typedef void (*CflPredictLbdFn)(const int16_t *pred_buf_q3, const uint8_t *dc_pred, int32_t dc_stride, uint8_t *dst,
                                int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width,
                                int32_t height);
typedef void (*CflPredictHbdFn)(const int16_t *pred_buf_q3, const uint16_t *dc_pred, int32_t dc_stride,
                                uint16_t *dst, int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth,
                                int32_t width, int32_t height);
/* The fixed-size average removal of one transform size. */
typedef void (*CflSubtractAverageSizeFn)(int16_t *pred_buf_q3);

void ryx_cfl_luma_subsampling_420_lbd_c(const uint8_t *input, int32_t input_stride, int16_t *output_q3,
                                        int32_t width, int32_t height);
void ryx_cfl_luma_subsampling_420_hbd_c(const uint16_t *input, int32_t input_stride, int16_t *output_q3,
                                        int32_t width, int32_t height);
void ryx_subtract_average_c(int16_t *pred_buf_q3, int32_t width, int32_t height, int32_t round_offset,
                            int32_t num_pel_log2);
void ryx_cfl_predict_lbd_c(const int16_t *pred_buf_q3, const uint8_t *dc_pred, int32_t dc_stride, uint8_t *dst,
                           int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height);
void ryx_cfl_predict_hbd_c(const int16_t *pred_buf_q3, const uint16_t *dc_pred, int32_t dc_stride, uint16_t *dst,
                           int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height);
void ryx_cfl_luma_subsampling_420_lbd_avx2(const uint8_t *input, int32_t input_stride, int16_t *output_q3,
                                           int32_t width, int32_t height);
void ryx_cfl_luma_subsampling_420_hbd_avx2(const uint16_t *input, int32_t input_stride, int16_t *output_q3,
                                           int32_t width, int32_t height);
void ryx_subtract_average_avx2(int16_t *pred_buf_q3, int32_t width, int32_t height, int32_t round_offset,
                               int32_t num_pel_log2);
void ryx_cfl_predict_lbd_avx2(const int16_t *pred_buf_q3, const uint8_t *dc_pred, int32_t dc_stride, uint8_t *dst,
                              int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height);
void ryx_cfl_predict_hbd_avx2(const int16_t *pred_buf_q3, const uint16_t *dc_pred, int32_t dc_stride, uint16_t *dst,
                              int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height);
extern RYX_KERNEL(CflSubsampleLbdFn) ryx_cfl_luma_subsampling_420_lbd;
extern RYX_KERNEL(CflSubsampleHbdFn) ryx_cfl_luma_subsampling_420_hbd;
extern RYX_KERNEL(CflSubtractAverageFn) ryx_subtract_average;
extern RYX_KERNEL(CflPredictLbdFn) ryx_cfl_predict_lbd;
extern RYX_KERNEL(CflPredictHbdFn) ryx_cfl_predict_hbd;
/* Null for the sizes with a 64-sample side; the size is taken modulo 19. */
CflSubtractAverageSizeFn ryx_cfl_get_subtract_average_fn(TxSize tx_size);

/* Recursive (filter-intra) prediction of a luma transform block of at most
 * 32x32 from its above row and left column (corner at element -1 of both);
 * mode 0..4. */
typedef void (*FilterIntraPredFn)(uint8_t *dst, ptrdiff_t stride, TxSize tx_size, const uint8_t *above,
                                  const uint8_t *left, int32_t mode);
void ryx_av1_filter_intra_predictor_c(uint8_t *dst, ptrdiff_t stride, TxSize tx_size, const uint8_t *above,
                                      const uint8_t *left, int32_t mode);
void ryx_av1_filter_intra_predictor_sse4_1(uint8_t *dst, ptrdiff_t stride, TxSize tx_size, const uint8_t *above,
                                           const uint8_t *left, int32_t mode);
extern RYX_KERNEL(FilterIntraPredFn) ryx_av1_filter_intra_predictor;
void filter_intra_predictor_hbd(uint16_t *dst, ptrdiff_t stride, TxSize tx_size, const uint16_t *above,
                                const uint16_t *left, int32_t mode, int32_t bd);

#ifdef __cplusplus
}
#endif

#endif
