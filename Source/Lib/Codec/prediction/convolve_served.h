/*
 * Which 8-bit convolution calls the vector kernels serve; each vector entry
 * hands every other call, unchanged, to its scalar kernel. Internal linkage:
 * every instruction-set level compiles its own copy.
 */
#ifndef RYX_CONVOLVE_SERVED_H
#define RYX_CONVOLVE_SERVED_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "prediction/convolve_params.h"
#include "prediction/convolve_ref.h"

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
 * summing to 128 (the 2-D kernels rely on it), each halved tap a signed
 * byte, halved negative taps summing to at least -64 and positive ones to
 * at most 128 (the AV1 tables: -28 and 92 at most), so every halved 8-bit
 * sum fits 16 bits with room. */
static inline int convolve_served_filter(const InterpFilterParams *f, int32_t phase) {
    if (!f || f->tap_count != SUBPEL_TAPS)
        return 0;
    const int16_t *t   = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    int32_t        neg = 0, pos = 0;
    for (int32_t k = 0; k < SUBPEL_TAPS; ++k) {
        if ((t[k] & 1) || (t[k] >> 1) > 127)
            return 0;
        if (t[k] < 0)
            neg += t[k] >> 1;
        else
            pos += t[k] >> 1;
    }
    return neg >= -64 && pos <= 128 && neg + pos == 64;
}

/* The tap class of a coefficient table, by its identity (never its
 * values): 2 for bilinear (taps 3, 4), 4 for the two 4-tap tables (taps 2 to
 * 5), 6 for the regular and smooth tables (taps 1 to 6), 8 for any other. A
 * class-k pass filters with taps 4 - k/2 .. 3 + k/2 alone, the others being
 * zero in every phase of the table, so it equals the 8-tap sum. */
static inline int32_t filter_tap_class(const int16_t *table) {
    if (table == interp_filter_params_list[BILINEAR].filter_table)
        return 2;
    if (table == interp_filter_params_short[0].filter_table || table == interp_filter_params_short[1].filter_table)
        return 4;
    if (table == interp_filter_params_list[EIGHTTAP].filter_table ||
        table == interp_filter_params_list[EIGHTTAP_SMOOTH].filter_table)
        return 6;
    return 8;
}
static inline int filter_is_2tap(const int16_t *table) { return filter_tap_class(table) == 2; }
static inline int filter_is_4tap(const int16_t *table) { return filter_tap_class(table) == 4; }
static inline int filter_is_6tap(const int16_t *table) { return filter_tap_class(table) == 6; }

/* Sums of a phase row's negative and of its positive taps. */
static inline void convolve_tap_sums(const InterpFilterParams *f, int32_t phase, int32_t *neg, int32_t *pos) {
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    *neg = *pos = 0;
    for (int32_t k = 0; k < SUBPEL_TAPS; ++k) *(t[k] < 0 ? neg : pos) += t[k];
}

/* Whether every compound 2-D value of two served phase rows lies in 0..65535,
 * where the vectors' saturating pack equals the scalar kernel's 16-bit store
 * (always so for the AV1 tables). The first-stage values, less 2048, lie in
 * (255 neg + 4) >> 3 .. (255 pos + 4) >> 3. */
static inline int convolve_known_table(const int16_t *table) {
    return filter_tap_class(table) != 8 || table == interp_filter_params_list[EIGHTTAP_SHARP].filter_table;
}
static inline int convolve_compound_2d_fits(const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px,
                                            int32_t py) {
    if (convolve_known_table(fx->filter_table) && convolve_known_table(fy->filter_table))
        return 1; // the AV1 tables need no per-call bound
    int32_t nx, px_sum, ny, py_sum;
    convolve_tap_sums(fx, px, &nx, &px_sum);
    convolve_tap_sums(fy, py, &ny, &py_sum);
    const int32_t lo = (255 * nx + 4) >> 3, hi = (255 * px_sum + 4) >> 3;
    const int32_t bias = 64 + 6144 * 128; // the rounding and the offset of the compound value
    return py_sum * lo + ny * hi + bias >= 0 && ((py_sum * hi + ny * lo + bias) >> 7) <= 65535;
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
    case CONVOLVE_JNT_2D: return convolve_compound_rounding(cp) && convolve_compound_2d_fits(fx, fy, px, py);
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

/* ---- The one-dimensional 8-tap pair (ryx_aom_convolve8_horiz / _vert) ----
 *
 * A vector entry filters with exactly the filter it is given, which the
 * scalar kernel also uses only at step 16 and for a pointer a whole phase
 * into its table; other calls go to the scalar kernel. The filter's zero
 * taps choose a route: the identity phase is a copy, taps 3 and 4 alone the
 * 2-tap strips, taps 2 to 5 alone the 4-tap strips, anything else the
 * 8-tap strips. Each route's 16-bit sums must not saturate before the last
 * addition (a saturated last sum clamps to the same 0 or 255), else the
 * call goes to the scalar kernel. */

/* A column strip 16, 8 or 4 wide: h rows of dst from src (vertical 8- and
 * 4-tap strips: src 3 rows above the strip). */
typedef void (*Convolve8Strip)(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride,
                               int32_t h, const int16_t *filter);

#ifdef __cplusplus
extern "C" {
#endif
#define RYX_CONVOLVE8_STRIP(name)                                                                                \
    void name(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int32_t h,         \
              const int16_t *filter)
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_w4_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_w8_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_w16_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_w4_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_w8_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_w16_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_2tap_w4_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_2tap_w8_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_2tap_w16_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_2tap_w4_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_2tap_w8_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_2tap_w16_ssse3);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_w4_sse2);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_w8_sse2);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_horiz_w16_sse2);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_w4_sse2);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_w8_sse2);
RYX_CONVOLVE8_STRIP(ryx_aom_convolve8_vert_w16_sse2);
#undef RYX_CONVOLVE8_STRIP
#ifdef __cplusplus
}
#endif

enum Convolve8Route { CONVOLVE8_SCALAR, CONVOLVE8_COPY, CONVOLVE8_2TAP, CONVOLVE8_4TAP, CONVOLVE8_8TAP };

/* What a level's 8-tap strips need of the taps. */
#define CONVOLVE8_FULL_BYTES 1u /* signed-byte taps, pair sums (0,1,4,5) and (2,3,6,7) */
#define CONVOLVE8_HALF_BYTES 2u /* halved signed-byte taps, pair sums (0,1,6,7) and (2,3,4,5) */
#define CONVOLVE8_FULL_WORDS 4u /* 16-bit products summed in turn, tap 4 last */

/* Whether the taps of mask `taps` (bit k: tap k), shifted right by `shift`
 * (even taps only), are signed bytes (`bytes`) and their products with any
 * 8-bit samples sum within 16 bits. */
static inline int convolve8_taps_fit(const int16_t *f, unsigned taps, int32_t shift, int bytes) {
    int32_t pos = 0, neg = 0;
    for (int32_t k = 0; k < SUBPEL_TAPS; ++k) {
        if (!(taps >> k & 1))
            continue;
        if (shift && (f[k] & 1))
            return 0;
        const int32_t t = f[k] >> shift;
        if (bytes && (t < -128 || t > 127))
            return 0;
        if (t < 0)
            neg += t * 255;
        else
            pos += t * 255;
    }
    return pos <= INT16_MAX && neg >= INT16_MIN;
}

static inline enum Convolve8Route convolve8_route(const int16_t *f, int32_t step, int32_t w, int32_t h,
                                                  unsigned eight_tap_needs) {
    if (step != 16 || ((uintptr_t)f & (sizeof(InterpKernel) - 1)) || w < 1 || h < 1)
        return CONVOLVE8_SCALAR;
    unsigned nonzero = 0;
    for (int32_t k = 0; k < SUBPEL_TAPS; ++k) nonzero |= (unsigned)(f[k] != 0) << k;
    if (nonzero == 0x08 && f[3] == 1 << FILTER_BITS)
        return CONVOLVE8_COPY;
    if (!(nonzero & 0xC3) && (nonzero & 0x24))
        return convolve8_taps_fit(f, 0x0C, 1, 1) && convolve8_taps_fit(f, 0x30, 1, 1) ? CONVOLVE8_4TAP
                                                                                       : CONVOLVE8_SCALAR;
    if (!(nonzero & ~0x18u) && convolve8_taps_fit(f, 0x18, 0, 1))
        return CONVOLVE8_2TAP;
    if ((eight_tap_needs & CONVOLVE8_FULL_BYTES) &&
        !(convolve8_taps_fit(f, 0x33, 0, 1) && convolve8_taps_fit(f, 0xCC, 0, 1)))
        return CONVOLVE8_SCALAR;
    if ((eight_tap_needs & CONVOLVE8_HALF_BYTES) &&
        !(convolve8_taps_fit(f, 0xC3, 1, 1) && convolve8_taps_fit(f, 0x3C, 1, 1)))
        return CONVOLVE8_SCALAR;
    if ((eight_tap_needs & CONVOLVE8_FULL_WORDS) &&
        !(convolve8_taps_fit(f, 0xEF, 0, 0) && convolve8_taps_fit(f, 0x10, 0, 0)))
        return CONVOLVE8_SCALAR;
    return CONVOLVE8_8TAP;
}

/* Halved taps k and k + 1 as the byte pair of a 16-bit lane (low byte k). */
static inline int16_t convolve8_half_pair(const int16_t *f, int32_t k) {
    return (int16_t)((uint8_t)(int8_t)(f[k] >> 1) | (uint16_t)(uint8_t)(int8_t)(f[k + 1] >> 1) << 8);
}

/* A level's strips per route, 16, 8 and 4 wide. */
typedef struct Convolve8Strips {
    Convolve8Strip two[3], four[3], eight[3];
} Convolve8Strips;

/* The body of a vector entry (RYX_CONVOLVE8_ARGS in scope): the route, then
 * 16-wide strips while 16 columns remain, one 8- and one 4-wide strip where
 * they fit, and the last 1 to 3 columns from the scalar kernel. */
static inline void convolve8_run(const Convolve8Strips *s, int vertical, unsigned eight_tap_needs,
                                 void (*scalar)(RYX_CONVOLVE8_ARGS), RYX_CONVOLVE8_ARGS) {
    const int16_t *f     = vertical ? filter_y : filter_x;
    const int32_t  step  = vertical ? y_step_q4 : x_step_q4;
    const enum Convolve8Route route = convolve8_route(f, step, w, h, eight_tap_needs);
    if (route == CONVOLVE8_SCALAR) {
        scalar(src, src_stride, dst, dst_stride, filter_x, x_step_q4, filter_y, y_step_q4, w, h);
        return;
    }
    if (route == CONVOLVE8_COPY) {
        for (int32_t y = 0; y < h; ++y) memcpy(dst + y * dst_stride, src + y * src_stride, (size_t)w);
        return;
    }
    const Convolve8Strip *strips = route == CONVOLVE8_2TAP ? s->two : route == CONVOLVE8_4TAP ? s->four : s->eight;
    const ptrdiff_t       back   = vertical && route != CONVOLVE8_2TAP ? 3 * src_stride : 0;
    int32_t               x      = 0;
    for (; w - x >= 16; x += 16) strips[0](src + x - back, src_stride, dst + x, dst_stride, h, f);
    if (w - x >= 8) {
        strips[1](src + x - back, src_stride, dst + x, dst_stride, h, f);
        x += 8;
    }
    if (w - x >= 4) {
        strips[2](src + x - back, src_stride, dst + x, dst_stride, h, f);
        x += 4;
    }
    if (x < w)
        scalar(src + x, src_stride, dst + x, dst_stride, filter_x, x_step_q4, filter_y, y_step_q4, w - x, h);
}

#endif
