/*
 * Test-only transcription of the AV1 decoding process's inverse transforms
 * (butterflies B and H, inverse DCT, ADST4/8/16, identity, Walsh-Hadamard, the
 * 2-D inverse transform process) and of the reconstruction that adds the
 * residual to the frame. It is a direct reading of the AV1 text, kept apart
 * from the encoder's code, and computes in exact 64-bit integer arithmetic.
 */
#ifndef RYX_AV1_INVERSE_TXFM_REFERENCE_H
#define RYX_AV1_INVERSE_TXFM_REFERENCE_H

#include <stdint.h>

namespace av1_ref {

/* Reconstruction of one transform block: `quant_times_q` holds the
 * dequantized values Quant * q2 of the coded region (min(w, 32) values per
 * row, min(h, 32) rows), before the AV1 dqDenom division (pass already divided
 * values and dq_denom 1 to use dequantized coefficients directly). `frame`
 * holds the prediction on entry and the reconstruction on return. */
void reconstruct(const int32_t *quant_times_q, int dq_denom, int tx_size, int plane_tx_type, int bit_depth,
                 int lossless, uint16_t *frame, int stride);

/* The 1-D processes on an array of 2^n values, in place, for direct checks. */
void inverse_dct(int64_t *t, int n, int r);
void inverse_adst(int64_t *t, int n, int r);
void inverse_identity(int64_t *t, int n);

} // namespace av1_ref

#endif
