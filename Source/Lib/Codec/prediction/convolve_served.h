/*
 * Which 8-bit convolution calls the vector kernels serve; each vector entry
 * hands every other call, unchanged, to its scalar kernel. Internal linkage:
 * every instruction-set level compiles its own copy.
 */
#ifndef RYX_CONVOLVE_SERVED_H
#define RYX_CONVOLVE_SERVED_H

#include <stdint.h>

#include "prediction/convolve_params.h"

/* The rounding pairs of every 8-bit prediction. */
static inline int convolve_single_rounding(const ConvolveParams *cp) {
    return cp->first_round_bits == 3 && cp->second_round_bits == 11;
}
static inline int convolve_compound_rounding(const ConvolveParams *cp) {
    return cp->first_round_bits == 3 && cp->second_round_bits == 7;
}

/* Widths 2 to 128 in powers of two, heights 1 to 128 (any parity). */
static inline int convolve_served_block(int32_t w, int32_t h) {
    return (w == 2 || w == 4 || w == 8 || w == 16 || w == 32 || w == 64 || w == 128) && h >= 1 && h <= 128;
}

/* A phase row the vector arithmetic reproduces exactly: 8 taps, all even,
 * summing to 128 (the 2-D kernels rely on it), halved negative taps summing
 * to at least -64 and positive ones to at most 128 (the AV1 tables: -28 and
 * 92 at most), so every halved 8-bit sum fits 16 bits with room. */
static inline int convolve_served_filter(const InterpFilterParams *f, int32_t phase) {
    if (!f || f->tap_count != SUBPEL_TAPS)
        return 0;
    const int16_t *t   = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    int32_t        neg = 0, pos = 0;
    for (int32_t k = 0; k < SUBPEL_TAPS; ++k) {
        if (t[k] & 1)
            return 0;
        if (t[k] < 0)
            neg += t[k] >> 1;
        else
            pos += t[k] >> 1;
    }
    return neg >= -64 && pos <= 128 && neg + pos == 64;
}

enum ConvolveKind {
    CONVOLVE_2D_SR,
    CONVOLVE_X_SR,
    CONVOLVE_Y_SR,
    CONVOLVE_COPY_SR,
    CONVOLVE_JNT_2D,
    CONVOLVE_JNT_X,
    CONVOLVE_JNT_Y,
    CONVOLVE_JNT_COPY
};

/* Whether a call of this kind is served; reads only what the scalar kernel
 * of the kind reads (the vertical single-reference kernel reads no
 * parameters, the copies no filters). */
static inline int convolve_served_call(enum ConvolveKind kind, int32_t w, int32_t h, const InterpFilterParams *fx,
                                       const InterpFilterParams *fy, int32_t px, int32_t py,
                                       const ConvolveParams *cp) {
    if (!convolve_served_block(w, h))
        return 0;
    const int horizontal = kind == CONVOLVE_2D_SR || kind == CONVOLVE_X_SR || kind == CONVOLVE_JNT_2D ||
        kind == CONVOLVE_JNT_X;
    const int vertical = kind == CONVOLVE_2D_SR || kind == CONVOLVE_Y_SR || kind == CONVOLVE_JNT_2D ||
        kind == CONVOLVE_JNT_Y;
    if ((horizontal && !convolve_served_filter(fx, px)) || (vertical && !convolve_served_filter(fy, py)))
        return 0;
    switch (kind) {
    case CONVOLVE_2D_SR: return convolve_single_rounding(cp);
    case CONVOLVE_X_SR: return cp->first_round_bits == 3;
    case CONVOLVE_Y_SR:
    case CONVOLVE_COPY_SR: return 1;
    default: return convolve_compound_rounding(cp);
    }
}

/* The first statement of a vector entry (RYX_CONVOLVE_ARGS in scope): an
 * unserved call goes to the scalar kernel, unchanged. */
#define RYX_CONVOLVE_SCALAR_UNLESS_SERVED(kind, scalar)                                                          \
    do {                                                                                                       \
        if (!convolve_served_call(kind, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,       \
                                  conv_params)) {                                                              \
            scalar(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4,        \
                   subpel_y_q4, conv_params);                                                                  \
            return;                                                                                            \
        }                                                                                                      \
    } while (0)

#endif
