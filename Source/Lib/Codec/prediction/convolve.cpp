/* Scalar references of the single-reference, compound and scaled convolutions. */
#include "prediction/convolve.h"

#include <stddef.h>
#include <string.h>

#include <type_traits>

// Computes sub-pixel block prediction in plain scalar code, written once as templates over the
// sample type and exported as 8-bit and 16-bit C functions. Two-dimensional and scaled filtering
// share filter_2d, which hands each offset sum to a callback; that callback either finishes the
// pixel or passes it to compound_store. One-dimensional and copy kernels skip the intermediate
// pass but bring compound values to the same scale and offset, so any two of them can be paired. A
// compound block needs two calls in order: the first fills the buffer and the second blends with
// it. The kernel pointers defined here are what the dispatchers call or copy into their tables.
RYX_KERNEL(ConvolveFn) ryx_av1_convolve_2d_sr;
RYX_KERNEL(ConvolveFn) ryx_av1_convolve_x_sr;
RYX_KERNEL(ConvolveFn) ryx_av1_convolve_y_sr;
RYX_KERNEL(ConvolveFn) ryx_av1_convolve_2d_copy_sr;
RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_convolve_2d_sr;
RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_convolve_x_sr;
RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_convolve_y_sr;
RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_convolve_2d_copy_sr;
RYX_KERNEL(ConvolveFn) ryx_av1_jnt_convolve_2d;
RYX_KERNEL(ConvolveFn) ryx_av1_jnt_convolve_x;
RYX_KERNEL(ConvolveFn) ryx_av1_jnt_convolve_y;
RYX_KERNEL(ConvolveFn) ryx_av1_jnt_convolve_2d_copy;
RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_jnt_convolve_2d;
RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_jnt_convolve_x;
RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_jnt_convolve_y;
RYX_KERNEL(HighbdConvolveFn) ryx_av1_highbd_jnt_convolve_2d_copy;
RYX_KERNEL(ConvolveScaleFn) ryx_av1_convolve_2d_scale;
RYX_KERNEL(HighbdConvolveScaleFn) ryx_av1_highbd_convolve_2d_scale;

namespace {

constexpr int32_t kMaxSide    = 128;
// Samples read before the current one. Every filter start is moved back by this amount, so tap 3
// falls on the sample itself and four taps follow it.
constexpr int32_t kTapsBefore = SUBPEL_TAPS / 2 - 1; // 3
constexpr int32_t kUnitStep   = 1 << SCALE_SUBPEL_BITS;
// Steps of at most 2048 over 128 rows, plus the 8 rows of the taps.
constexpr int32_t kMaxImRows = 264;

// The 8-bit form ignores bd, while the 16-bit form needs the real bit depth to find its upper
// limit.
template <class S> S clip_to(int32_t v, int32_t bd);
template <> uint8_t clip_to<uint8_t>(int32_t v, int32_t) { return clip_pixel(v); }
template <> uint16_t clip_to<uint16_t>(int32_t v, int32_t bd) { return clip_pixel_highbd(v, bd); }

// A step of 1 filters along a row and a step of one stride filters down a column. The pointer must
// already sit on the first tap, three samples before the output position.
template <class S> int32_t sum_8tap(const S *s, ptrdiff_t step, const int16_t *taps) {
    int32_t sum = 0;
    for (int32_t t = 0; t < SUBPEL_TAPS; ++t) sum += taps[t] * (int32_t)s[t * step];
    return sum;
}

/* Both passes of a two-dimensional filter whose output sample (x, y) sits at
 * subpel_x + x * x_step, subpel_y + y * y_step (1/1024 sample) from the
 * block's first sample. Unscaled calls pass the phase times 64 and steps of
 * 1024. `out` gets round(2^offset_bits + vertical sum, r1). */
template <class S, class Out>
void filter_2d(const S *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
               const InterpFilterParams *fy, int32_t subpel_x, int32_t x_step, int32_t subpel_y, int32_t y_step,
               const ConvolveParams *cp, int32_t bd, Out out) {
    // Rows are packed at stride w, not kMaxSide, so the vertical pass must use w as its step. The
    // size bounds w at 128 and the intermediate rows at 264, and takes about 67 KB of stack.
    int16_t       im[kMaxImRows * kMaxSide];
    const int32_t r0 = cp->first_round_bits, r1 = cp->second_round_bits;
    // Source row of the last output row, plus the eight tap rows. An unscaled block of 8 rows
    // needs 7 + 8 = 15; 128 rows at step 2048 from position 1023 need 254 + 8 = 262, just inside
    // kMaxImRows.
    const int32_t im_h = ((subpel_y + y_step * (h - 1)) >> SCALE_SUBPEL_BITS) + SUBPEL_TAPS;

    // Intermediate row 0 is three rows above the block, so in the second pass the row at the
    // integer position is already the first tap and needs no further shift.
    const S *s = src - kTapsBefore * src_stride - kTapsBefore;
    for (int32_t r = 0; r < im_h; ++r, s += src_stride) {
        for (int32_t x = 0; x < w; ++x) {
            // The position splits into a whole sample and one of 16 phases. For p = 1536 the
            // sample is 1 and the phase is (1536 >> 6) & 15 = 8; the lowest 6 bits are dropped.
            const int32_t p    = subpel_x + x * x_step;
            const int16_t *kx  = filter_kernel_of_phase(fx, (p >> SCALE_EXTRA_BITS) & SUBPEL_MASK);
            // The added power of two lifts sums made negative by negative taps before they are
            // narrowed to 16 bits. It passes through the vertical filter and is part of what the
            // callbacks later subtract, so it must stay in step with compound_round_offset.
            const int32_t  sum = (1 << (bd + FILTER_BITS - 1)) + sum_8tap(s + (p >> SCALE_SUBPEL_BITS), 1, kx);
            im[r * w + x]      = (int16_t)round_shift_i32(sum, r0);
        }
    }
    // A second bias, for the vertical sums. It is added before the rounding shift, so the values
    // given to the callback still carry both offsets.
    const int32_t offset = 1 << compound_offset_bits(cp, bd);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t  q  = subpel_y + y * y_step;
        const int16_t *ky = filter_kernel_of_phase(fy, (q >> SCALE_EXTRA_BITS) & SUBPEL_MASK);
        const int16_t *c  = im + (q >> SCALE_SUBPEL_BITS) * w;
        for (int32_t x = 0; x < w; ++x) out(x, y, round_shift_i32(offset + sum_8tap(c + x, w, ky), r1));
    }
}

/* Second prediction of a compound pair combines with the buffer and writes
 * pixels; the first only fills the buffer. */
template <class S>
void compound_store(const ConvolveParams *cp, int32_t weighted, int32_t x, int32_t y, int32_t v, S *dst,
                    int32_t dst_stride, int32_t bd) {
    // The buffer has its own stride, separate from that of the destination. The first prediction
    // leaves dst untouched.
    uint16_t *b = cp->compound_buffer + (ptrdiff_t)y * cp->compound_stride + x;
    if (!cp->do_average) {
        *b = (uint16_t)v;
        return;
    }
    // Both forms round down, so 5 and 8 average to 6; rounding is left to the final shift. Each
    // input carries the offset once, so the blend also carries it once, provided the two weights
    // add up to 1 << DIST_PRECISION_BITS.
    const int32_t t = weighted ? (*b * cp->first_weight + v * cp->second_weight) >> DIST_PRECISION_BITS
                               : (*b + v) >> 1;
    // The offset has to come off before the shift and the clip, or each pixel would be too bright.
    dst[(ptrdiff_t)y * dst_stride + x] =
        clip_to<S>(round_shift_i32(t - compound_round_offset(cp, bd), compound_final_shift(cp)), bd);
}

/* The unscaled kernels share one argument list; each reads what it needs. */
#define KERNEL_ARGS                                                                                       \
    const S *src, int32_t src_stride, S *dst, int32_t dst_stride, int32_t w, int32_t h,                   \
        const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px, int32_t py,               \
        const ConvolveParams *cp, int32_t bd

template <class S> void convolve_2d_sr(KERNEL_ARGS) {
    const int32_t ro = compound_round_offset(cp, bd), shift = compound_final_shift(cp);
    // Masking drops whole samples from the phase, and a unit step then keeps the phase constant
    // over the block. A phase of 8 becomes 512; at x = 3 the position is 3584, which is sample 3,
    // phase 8 again.
    filter_2d(src, src_stride, w, h, fx, fy, (px & SUBPEL_MASK) << SCALE_EXTRA_BITS, kUnitStep,
              (py & SUBPEL_MASK) << SCALE_EXTRA_BITS, kUnitStep, cp, bd, [&](int32_t x, int32_t y, int32_t v) {
                  int32_t res = v - ro;
                  if (std::is_same<S, uint8_t>::value)
                      res = (int16_t)res; // the 8-bit kernel keeps a 16-bit result
                  dst[(ptrdiff_t)y * dst_stride + x] = clip_to<S>(round_shift_i32(res, shift), bd);
              });
}

// Horizontal-only filter. It does not read fy, and the intra block copy path passes null for it.
template <class S> void convolve_x_sr(KERNEL_ARGS) {
    const int16_t *kx = filter_kernel_of_phase(fx, px & SUBPEL_MASK);
    const int32_t  r0 = cp->first_round_bits;
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride)
        for (int32_t x = 0; x < w; ++x) {
            // Rounding happens in two stages and must not be merged into one shift. With shifts of
            // 3 and 4, a sum of 61 gives 8 and then 1, while a single shift by 7 would give 0.
            const int32_t res = round_shift_i32(sum_8tap(src + x - kTapsBefore, 1, kx), r0);
            dst[x]            = clip_to<S>(round_shift_i32(res, FILTER_BITS - r0), bd);
        }
}

// Vertical-only filter with a single rounding shift. It does not read fx, which may be null.
template <class S> void convolve_y_sr(KERNEL_ARGS) {
    const int16_t *ky = filter_kernel_of_phase(fy, py & SUBPEL_MASK);
    src -= kTapsBefore * src_stride;
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride)
        for (int32_t x = 0; x < w; ++x)
            dst[x] = clip_to<S>(round_shift_i32(sum_8tap(src + x, src_stride, ky), FILTER_BITS), bd);
}

template <class S> void convolve_2d_copy_sr(KERNEL_ARGS) {
    // The width counts samples, so it is scaled to bytes. Source and destination rows must not
    // overlap.
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride) memcpy(dst, src, sizeof(S) * w);
}

template <class S> void jnt_convolve_2d(KERNEL_ARGS) {
    filter_2d(src, src_stride, w, h, fx, fy, (px & SUBPEL_MASK) << SCALE_EXTRA_BITS, kUnitStep,
              (py & SUBPEL_MASK) << SCALE_EXTRA_BITS, kUnitStep, cp, bd, [&](int32_t x, int32_t y, int32_t v) {
                  // The cut to 16 bits gives the second prediction the same range as the first one
                  // held in the buffer.
                  compound_store(cp, cp->use_jnt_comp_avg, x, y, (uint16_t)v, dst, dst_stride, bd);
              });
}

template <class S> void jnt_convolve_x(KERNEL_ARGS) {
    const int16_t *kx = filter_kernel_of_phase(fx, px & SUBPEL_MASK);
    const int32_t  r0 = cp->first_round_bits, ro = compound_round_offset(cp, bd);
    // Stands in for the missing vertical pass, whose taps would multiply by 1 << FILTER_BITS and
    // then shift by the second round. With a second round of 7 the factor is 1.
    const int32_t  scale = 1 << (FILTER_BITS - cp->second_round_bits);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sum = sum_8tap(src + (ptrdiff_t)y * src_stride + x - kTapsBefore, 1, kx);
            // Adding the offset by hand puts the value on the level of filter_2d output, as
            // compound_store subtracts it whichever kernel produced the value.
            compound_store(cp, cp->use_jnt_comp_avg, x, y, round_shift_i32(sum, r0) * scale + ro, dst, dst_stride,
                           bd);
        }
}

template <class S> void jnt_convolve_y(KERNEL_ARGS) {
    const int16_t *ky = filter_kernel_of_phase(fy, py & SUBPEL_MASK);
    const int32_t  r1 = cp->second_round_bits, ro = compound_round_offset(cp, bd);
    // Stands in for the missing horizontal pass; a first round of 3 gives 16. It is applied before
    // the rounding shift below, so no low bits are lost early.
    const int32_t  scale = 1 << (FILTER_BITS - cp->first_round_bits);
    src -= kTapsBefore * src_stride;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sum = sum_8tap(src + (ptrdiff_t)y * src_stride + x, src_stride, ky);
            compound_store(cp, cp->use_jnt_comp_avg, x, y, round_shift_i32(sum * scale, r1) + ro, dst, dst_stride,
                           bd);
        }
}

template <class S> void jnt_convolve_2d_copy(KERNEL_ARGS) {
    // Pixels are scaled up by exactly the shift that compound_store later removes. With a shift of
    // 4, a pixel of 100 is held as 1600 plus the offset, and two equal copies come back as 100.
    const int32_t ro = compound_round_offset(cp, bd), scale = 1 << compound_final_shift(cp);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            compound_store(cp, cp->use_jnt_comp_avg, x, y, (uint16_t)(src[(ptrdiff_t)y * src_stride + x] * scale + ro),
                           dst, dst_stride, bd);
}

template <class S>
void convolve_2d_scale(const S *src, int32_t src_stride, S *dst, int32_t dst_stride, int32_t w, int32_t h,
                       const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t subpel_x,
                       int32_t x_step, int32_t subpel_y, int32_t y_step, const ConvolveParams *cp, int32_t bd) {
    const int32_t ro = compound_round_offset(cp, bd), shift = compound_final_shift(cp);
    filter_2d(src, src_stride, w, h, fx, fy, subpel_x, x_step, subpel_y, y_step, cp, bd,
              [&](int32_t x, int32_t y, int32_t sum) {
                  // Reduced to 16 bits up front, so the single and compound branches work from the
                  // same value.
                  const int32_t v = (uint16_t)sum;
                  // compound_output decides here whether the buffer is used at all. The weighting
                  // flag is the scaled one, not use_jnt_comp_avg as in the unscaled kernels.
                  if (cp->compound_output)
                      compound_store(cp, cp->use_jnt_comp_avg_scaled, x, y, v, dst, dst_stride, bd);
                  else
                      dst[(ptrdiff_t)y * dst_stride + x] = clip_to<S>(round_shift_i32(v - ro, shift), bd);
              });
}

// The 8-bit clip ignores this depth, but the offsets in filter_2d and in the callbacks are derived
// from it.
constexpr int32_t kBd8 = 8;

#undef KERNEL_ARGS

} // namespace

extern "C" {

/* Every unscaled kernel in its 8-bit and 16-bit form; bd is 8 for 8-bit samples. */
#define RYX_DEFINE_CONVOLVE_PAIR(name)                                                                          \
    void ryx_av1_##name##_c(RYX_CONVOLVE_ARGS) {                                                                \
        name(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4, \
             conv_params, kBd8);                                                                                \
    }                                                                                                           \
    void ryx_av1_highbd_##name##_c(RYX_HIGHBD_CONVOLVE_ARGS) {                                                  \
        name(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4, \
             conv_params, bd);                                                                                  \
    }

// Each name must match a template above. The sample type is deduced from the source pointer, so
// both functions of a pair run the same body.
RYX_DEFINE_CONVOLVE_PAIR(convolve_2d_sr)
RYX_DEFINE_CONVOLVE_PAIR(convolve_x_sr)
RYX_DEFINE_CONVOLVE_PAIR(convolve_y_sr)
RYX_DEFINE_CONVOLVE_PAIR(convolve_2d_copy_sr)
RYX_DEFINE_CONVOLVE_PAIR(jnt_convolve_2d)
RYX_DEFINE_CONVOLVE_PAIR(jnt_convolve_x)
RYX_DEFINE_CONVOLVE_PAIR(jnt_convolve_y)
RYX_DEFINE_CONVOLVE_PAIR(jnt_convolve_2d_copy)

void ryx_av1_convolve_2d_scale_c(RYX_CONVOLVE_SCALE_ARGS) {
    // Positions go through unmasked and in 1/1024 units, unlike the phases of the unscaled
    // kernels.
    convolve_2d_scale(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_qn,
                      x_step_qn, subpel_y_qn, y_step_qn, conv_params, kBd8);
}
void ryx_av1_highbd_convolve_2d_scale_c(RYX_HIGHBD_CONVOLVE_SCALE_ARGS) {
    convolve_2d_scale(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_qn,
                      x_step_qn, subpel_y_qn, y_step_qn, conv_params, bd);
}

} // extern "C"
