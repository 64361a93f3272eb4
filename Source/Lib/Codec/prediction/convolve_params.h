/*
 * Vocabulary of the sub-pixel convolution, warp and blend kernels: the
 * interpolation filters and their packing into one word, the filter records,
 * the per-call rounding and compound state, and the shared rounding and
 * clipping rules. Usable from C and C++.
 */
#ifndef RYX_CONVOLVE_PARAMS_H
#define RYX_CONVOLVE_PARAMS_H

#include <stdint.h>

#include "common/definitions.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FILTER_BITS 7 /* the taps of every filter sum to 128 */
#define SUBPEL_BITS 4
#define SUBPEL_SHIFTS 16 /* phases per sample */
#define SUBPEL_MASK 15
#define SCALE_SUBPEL_BITS 10 /* scaled positions and steps are in 1/1024 sample */
#define SCALE_EXTRA_BITS (SCALE_SUBPEL_BITS - SUBPEL_BITS)
#define DIST_PRECISION_BITS 4 /* the two compound distance weights sum to 16 */
#define MASK_PRECISION_BITS 6 /* blend masks take values 0..64 */
#define SUBPEL_TAPS 8

/* Interpolation filter values (the AV1 values). */
typedef enum InterpFilter {
    EIGHTTAP = 0, /* regular */
    EIGHTTAP_SMOOTH = 1,
    EIGHTTAP_SHARP = 2,
    BILINEAR = 3,
    SWITCHABLE = 4 /* frame-level value: the filter is chosen per block */
} InterpFilter;

/* One filter: 16 phases of tap_count taps, row-major. */
typedef struct InterpFilterParams {
    const int16_t *filter_table;
    uint16_t       tap_count;
    uint16_t       phase_count;
    int32_t        filter_type;
} InterpFilterParams;

/* Index = filter value. All kernels filter with 8 taps. */
extern const InterpFilterParams interp_filter_params_list[4];
/* Sides of at most 4 samples: [0] the regular 4-tap table (also for sharp),
 * [1] the smooth 4-tap table. */
extern const InterpFilterParams interp_filter_params_short[2];

/* Rounding and compound state of one convolution call. */
typedef struct ConvolveParams {
    int32_t   do_average;        /* 1: second prediction of a compound pair, combined with compound_buffer */
    uint16_t *compound_buffer;   /* compound intermediate (offset form); unused when compound_output is 0 */
    int32_t   compound_stride;   /* in samples */
    int32_t   first_round_bits;  /* rounding shift after the horizontal pass */
    int32_t   second_round_bits; /* rounding shift after the vertical pass */
    int32_t   compound_output;   /* 0: final pixels, 1: the compound buffer */
    int32_t   use_jnt_comp_avg;  /* 1: distance-weighted average (unscaled kernels, warp) */
    int32_t   first_weight;      /* weight of the prediction already in the buffer */
    int32_t   second_weight;     /* weight of the prediction being computed */
    int32_t   use_jnt_comp_avg_scaled; /* the same flag, read by the scaled kernels */
} ConvolveParams;

/* Sets the two rounding shifts: 3 and 11 (single) or 3 and 7 (compound) up
 * to 10 bits; bd - 7 and 21 - bd (single) or bd - 7 and 7 (compound) above.
 * Single prediction thus needs no final shift; compound a final 14 - r0 - r1. */
static inline void set_convolve_rounding(ConvolveParams *params, int32_t is_compound, int32_t bd) {
    params->first_round_bits  = bd > 10 ? bd - 7 : 3;
    params->second_round_bits = is_compound ? 7 : (bd > 10 ? 21 - bd : 11);
}

/* Compound intermediate of a call at bit depth bd (8 for 8-bit kernels):
 * the vertical sums carry 2^offset_bits, so a compound buffer value carries
 * round_offset, which the final rounding by 14 - r0 - r1 removes. */
static inline int32_t compound_offset_bits(const ConvolveParams *params, int32_t bd) {
    return bd + 2 * FILTER_BITS - params->first_round_bits;
}
static inline int32_t compound_round_offset(const ConvolveParams *params, int32_t bd) {
    const int32_t bits = compound_offset_bits(params, bd) - params->second_round_bits;
    return (1 << bits) + (1 << (bits - 1));
}
static inline int32_t compound_final_shift(const ConvolveParams *params) {
    return 2 * FILTER_BITS - params->first_round_bits - params->second_round_bits;
}

/* Two filters in one word: horizontal in bits 31..16, vertical in 15..0. */
static inline uint32_t pack_interp_filters(uint32_t vertical, uint32_t horizontal) {
    return (horizontal << 16) | (vertical & 0xFFFF);
}

/* Direction 1 is horizontal, 0 vertical. */
static inline uint32_t interp_filter_of_direction(uint32_t packed, int32_t direction) {
    return direction == 1 ? (packed >> 16) & 0xFFFF : packed & 0xFFFF;
}

/* Sides of at most 4 samples use the 4-tap tables; bilinear is never replaced. */
static inline InterpFilterParams select_filter_params(uint32_t filter, int32_t side) {
    if (side <= 4 && filter != BILINEAR)
        return interp_filter_params_short[filter == EIGHTTAP_SMOOTH ? 1 : 0];
    return interp_filter_params_list[filter];
}

static inline void select_filter_params_xy(uint32_t packed, InterpFilterParams *horizontal,
                                           InterpFilterParams *vertical, int32_t width, int32_t height) {
    *horizontal = select_filter_params(packed >> 16, width);
    *vertical   = select_filter_params(packed & 0xFFFF, height);
}

/* Tap row of a phase; callers pass phase & SUBPEL_MASK. */
static inline const int16_t *filter_kernel_of_phase(const InterpFilterParams *params, int32_t phase) {
    return params->filter_table + params->tap_count * phase;
}

/* round(x, n) = (x + ((1 << n) >> 1)) >> n with an arithmetic shift, n >= 0. */
static inline int32_t round_shift_i32(int32_t x, int32_t n) { return (x + ((1 << n) >> 1)) >> n; }
static inline int64_t round_shift_i64(int64_t x, int32_t n) { return (x + (((int64_t)1 << n) >> 1)) >> n; }
/* Rounds the magnitude: -round(-x, n) for negative x. */
static inline int64_t round_shift_signed_i64(int64_t x, int32_t n) {
    return x < 0 ? -round_shift_i64(-x, n) : round_shift_i64(x, n);
}

static inline uint8_t clip_pixel(int32_t v) { return (uint8_t)ryx_clamp(v, 0, 255); }

/* Upper limit 1023 at 10 bits, 4095 at 12 and 255 at every other depth. */
static inline uint16_t clip_pixel_highbd(int32_t v, int32_t bd) {
    const int32_t max = bd == 10 ? 1023 : bd == 12 ? 4095 : 255;
    return (uint16_t)ryx_clamp(v, 0, max);
}

static inline int32_t clamp_non_negative(int32_t v) { return v < 0 ? 0 : v; }

#ifdef __cplusplus
}
#endif

#endif
