/*
 * Quantization: quantizer steps of a qindex, the per-qindex tables derived
 * from them, the quantizer-matrix pointers of a picture, the "b" and "fp"
 * quantizers (8-bit and high bit depth, with optional weight matrices), the
 * facades that pick a kernel pointer for one block, and the block error.
 */
#ifndef RYX_QUANTIZE_H
#define RYX_QUANTIZE_H

#include <stdint.h>

#include "common/definitions.h"
#include "transform/quantizer_tables.h"
#include "transform/txfm_common.h"
#include "dsp/kernel_ptr.h"

/* Quantizer step of a qindex plus delta (clamped to 0..255) at bit depth 8,
 * 10 or 12, from the AV1 tables; -1 for any other bit depth. */
int32_t ryx_av1_dc_quant(int32_t qindex, int32_t delta, int32_t bit_depth);
int32_t ryx_av1_ac_quant(int32_t qindex, int32_t delta, int32_t bit_depth);
/* Zero-bin factor: 64 at qindex 0, else 84 for small DC steps and 80 above. */
int32_t quant_zbin_factor(int32_t qindex, int32_t bit_depth);
/* Reciprocal of a step as a 16-bit multiplier and shift. */
void invert_quantizer(int16_t *quant, int16_t *shift, int32_t d);

/* Fills the tables for every qindex (returns 256). The zero-bin and rounding
 * factors are adjusted by the sharpness (-7..7) for qindexes below (sharpness
 * > 0) or above (sharpness < 0) the base qindex. */
int32_t build_quantizer_tables(int32_t base_qindex, int8_t sharpness, int32_t bit_depth, int32_t y_dc_delta_q,
                               int32_t u_dc_delta_q, int32_t u_ac_delta_q, int32_t v_dc_delta_q,
                               int32_t v_ac_delta_q, Quants *quants, Dequants *deq);

/* Weight-matrix pointers of a picture: [level 0..15][plane][TxSize]; level 15
 * has none. Quantization weights are 1024 / dequantization weight, rounded. */
#define QM_LEVELS 16
typedef const uint8_t *QmMatrixSet[QM_LEVELS][3][TX_SIZES_ALL];
void init_quantizer_matrices(QmMatrixSet quant_weights, QmMatrixSet dequant_weights);

/* Per-size quantization properties. */
TxSize  tx_size_for_matrix(TxSize tx_size);
int32_t av1_get_tx_scale(TxSize tx_size); /* log scale: 0, 1 or 2 */

/* The AV1 scan of a transform block and its inverse, as raster positions of the coded area. */
typedef struct ScanOrder {
    const int16_t *scan;
    const int16_t *iscan;
} ScanOrder;
const ScanOrder *get_scan_order(TxSize tx_size, TxfmType tx_type);

/* The qindex rows of one plane that a quantizer call reads. */
typedef struct PlaneQuantizer {
    const int16_t *fp_quantizer;
    const int16_t *fp_rounding;
    const int16_t *quantizer;
    const int16_t *quantizer_shift;
    const int16_t *zero_bin;
    const int16_t *rounding;
    const int16_t *dequantizer;
} PlaneQuantizer;

typedef struct QuantizerSetup {
    int32_t        log_scale;
    uint8_t        tx_size;
    const uint8_t *weights;         /* quantization weights or null */
    const uint8_t *inverse_weights; /* dequantization weights or null */
} QuantizerSetup;

/* Quantizer kernels: coefficients, count, zero-bin, rounding, quantizer and
 * shift rows, levels out, dequantized values out, dequantizer row, eob out,
 * scan, inverse scan (not read), then weights, inverse weights, log scale. */
typedef void (*QuantizeBFunc)(const int32_t *coeff, intptr_t n_coeffs, const int16_t *zbin, const int16_t *round,
                              const int16_t *quant, const int16_t *quant_shift, int32_t *qcoeff, int32_t *dqcoeff,
                              const int16_t *dequant, uint16_t *eob, const int16_t *scan, const int16_t *iscan,
                              const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);
typedef void (*QuantizeFpFunc)(const int32_t *coeff, intptr_t n_coeffs, const int16_t *zbin, const int16_t *round,
                               const int16_t *quant, const int16_t *quant_shift, int32_t *qcoeff, int32_t *dqcoeff,
                               const int16_t *dequant, uint16_t *eob, const int16_t *scan, const int16_t *iscan);
typedef void (*HighbdQuantizeFpFunc)(const int32_t *coeff, intptr_t n_coeffs, const int16_t *zbin,
                                     const int16_t *round, const int16_t *quant, const int16_t *quant_shift,
                                     int32_t *qcoeff, int32_t *dqcoeff, const int16_t *dequant, uint16_t *eob,
                                     const int16_t *scan, const int16_t *iscan, int32_t log_scale);

#define RYX_QUANT_B_ARGS                                                                                        \
    const int32_t *coeff, intptr_t n_coeffs, const int16_t *zbin, const int16_t *round, const int16_t *quant, \
        const int16_t *quant_shift, int32_t *qcoeff, int32_t *dqcoeff, const int16_t *dequant, uint16_t *eob,  \
        const int16_t *scan, const int16_t *iscan
void ryx_aom_quantize_b_c(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);
void ryx_aom_highbd_quantize_b_c(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);
void ryx_av1_quantize_fp_c(RYX_QUANT_B_ARGS);
void ryx_av1_quantize_fp_32x32_c(RYX_QUANT_B_ARGS);
void ryx_av1_quantize_fp_64x64_c(RYX_QUANT_B_ARGS);
void ryx_av1_quantize_fp_qm_c(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);
void ryx_av1_highbd_quantize_fp_c(RYX_QUANT_B_ARGS, int32_t log_scale);
void ryx_av1_highbd_quantize_fp_qm_c(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);

/* Vector variants (SSE4.1 and AVX2 levels): equal to the scalar kernels; a
 * count that is not a whole number of steps, a log scale outside 0..2 or a
 * matrix kernel given one matrix only goes to the scalar kernel. */
#define RYX_QUANT_LEVEL_DECLS(level)                                                                           \
    void ryx_av1_quantize_fp_##level(RYX_QUANT_B_ARGS);                                                        \
    void ryx_av1_quantize_fp_32x32_##level(RYX_QUANT_B_ARGS);                                                  \
    void ryx_av1_quantize_fp_64x64_##level(RYX_QUANT_B_ARGS);                                                  \
    void ryx_av1_highbd_quantize_fp_##level(RYX_QUANT_B_ARGS, int32_t log_scale);                              \
    void ryx_aom_quantize_b_##level(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale); \
    void ryx_aom_highbd_quantize_b_##level(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm,            \
                                           int32_t log_scale);
RYX_QUANT_LEVEL_DECLS(sse4_1)
RYX_QUANT_LEVEL_DECLS(avx2)
void ryx_av1_quantize_fp_qm_avx2(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);
void ryx_av1_highbd_quantize_fp_qm_avx2(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);
void ryx_av1_quantize_b_qm_avx2(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);
void ryx_av1_highbd_quantize_b_qm_avx2(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale);

extern RYX_KERNEL(QuantizeBFunc) ryx_aom_quantize_b;
extern RYX_KERNEL(QuantizeBFunc) ryx_av1_quantize_b_qm;
extern RYX_KERNEL(QuantizeBFunc) ryx_aom_highbd_quantize_b;
extern RYX_KERNEL(QuantizeBFunc) ryx_av1_highbd_quantize_b_qm;
extern RYX_KERNEL(QuantizeFpFunc) ryx_av1_quantize_fp;
extern RYX_KERNEL(QuantizeFpFunc) ryx_av1_quantize_fp_32x32;
extern RYX_KERNEL(QuantizeFpFunc) ryx_av1_quantize_fp_64x64;
extern RYX_KERNEL(QuantizeBFunc) ryx_av1_quantize_fp_qm;
extern RYX_KERNEL(HighbdQuantizeFpFunc) ryx_av1_highbd_quantize_fp;
extern RYX_KERNEL(QuantizeBFunc) ryx_av1_highbd_quantize_fp_qm;

/* The b quantizer on a block kept inside a larger coefficient array with a row stride. */
void quantize_b_strided(const int32_t *coeff, int32_t coeff_stride, int32_t width, int32_t height, intptr_t n_coeffs,
                        const int16_t *zbin, const int16_t *round, const int16_t *quant, const int16_t *quant_shift,
                        int32_t *qcoeff, int32_t *dqcoeff, const int16_t *dequant, uint16_t *eob,
                        const int16_t *scan, const int16_t *iscan, const uint8_t *qm, const uint8_t *iqm,
                        int32_t log_scale);

/* Facades: the kernel pointer of one block for its matrices and log scale. */
void quantize_b_facade(const int32_t *coeff, intptr_t n_coeffs, const PlaneQuantizer *p, int32_t *qcoeff,
                       int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *qparam);
void highbd_quantize_b_facade(const int32_t *coeff, intptr_t n_coeffs, const PlaneQuantizer *p, int32_t *qcoeff,
                              int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *qparam);
void quantize_fp_facade(const int32_t *coeff, intptr_t n_coeffs, const PlaneQuantizer *p, int32_t *qcoeff,
                        int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *qparam);
void highbd_quantize_fp_facade(const int32_t *coeff, intptr_t n_coeffs, const PlaneQuantizer *p, int32_t *qcoeff,
                               int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *qparam);

/* Squared error between coefficients and dequantized values, and (out) the
 * coefficients' sum of squares; 64-bit products throughout. */
typedef int64_t (*BlockErrorFunc)(const int32_t *coeff, const int32_t *dqcoeff, intptr_t block_size, int64_t *ssz);
int64_t               ryx_av1_block_error_c(const int32_t *coeff, const int32_t *dqcoeff, intptr_t block_size,
                                            int64_t *ssz);
/* Exact for any coefficients (64-bit lanes throughout). */
int64_t ryx_av1_block_error_avx2(const int32_t *coeff, const int32_t *dqcoeff, intptr_t block_size, int64_t *ssz);
extern RYX_KERNEL(BlockErrorFunc) ryx_av1_block_error;

#endif
