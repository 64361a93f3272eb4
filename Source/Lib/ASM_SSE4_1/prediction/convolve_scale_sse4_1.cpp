/*
 * SSE4.1 scaled two-dimensional convolutions of 8-bit and 16-bit samples,
 * single reference or compound. The first pass takes each output's own
 * phase and position (4 dot products of 8 taps per step, summed pairwise);
 * the second runs across the columns of one output row, whose phase all
 * share. Values follow the scalar kernel: 16-bit intermediates, the
 * vertical result truncated to 16 bits before its final rounding or the
 * compound combination. Served: even widths up to 128, heights up to 128,
 * non-negative positions and steps whose intermediate rows fit the scalar
 * kernel's 264, and filters whose intermediates stay in 16 bits; every other
 * call goes to the scalar kernel unchanged.
 */
#include <smmintrin.h>

#include "prediction/highbd_convolve_walk.h"

namespace {

// Resamples a block with separable filters whose position advances by a fixed step per output, so
// every column and row can have its own phase. Each entry first asks scale_served whether the call
// fits; if not, the scalar kernel gets the same arguments. Otherwise the template
// convolve_2d_scale filters horizontally into a 16-bit buffer, then vertically from it. It checks
// nothing itself and depends on those limits for its buffer sizes and its 16-bit range.
typedef HbdLanes128   L;
typedef HbdConv<L>    C;
typedef L::V          V;
constexpr int32_t     kMaxImRows = 264;

inline V load_taps_row(const uint8_t *p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))); }
// 16-bit samples go into the signed multiply unchanged, which is right because the accepted depths
// end at 12 bits, so values stay at or below 4,095.
inline V load_taps_row(const uint16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

/* The extreme sums of the negative and positive taps over all phases. */
int scale_filter_bounds(const InterpFilterParams *f, HbdTapBounds *b) {
    b->neg = b->pos = 0;
    for (int32_t phase = 0; phase < SUBPEL_SHIFTS; ++phase) {
        HbdTapBounds p;
        // One phase without usable bounds rejects the whole filter, as a scaled block may reach
        // any phase.
        if (!hbd_tap_bounds(f, phase, &p))
            return 0;
        b->neg = p.neg < b->neg ? p.neg : b->neg;
        b->pos = p.pos > b->pos ? p.pos : b->pos;
    }
    return 1;
}

// Returns 1 only if convolve_2d_scale can run the call. The position checks use 64-bit arithmetic
// so that they cannot overflow themselves; once passed, the kernel can compute the same positions
// in 32 bits.
int scale_served(int32_t w, int32_t h, const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t subpel_x,
                 int32_t x_step, int32_t subpel_y, int32_t y_step, const ConvolveParams *cp, int32_t bd) {
    if (w < 2 || w > kHbdMaxSide || (w & 1) || h < 1 || h > kHbdMaxSide || subpel_x < 0 || x_step < 0 ||
        subpel_y < 0 || y_step < 0 || (bd != 8 && bd != 10 && bd != 12))
        return 0;
    // The last output row decides the buffer height. With AV1's 10 fractional position bits, h =
    // 128 at a step of 2,048 (2:1) gives (2,048 * 127 >> 10) + 8 = 262 rows, within 264.
    if ((((int64_t)subpel_y + (int64_t)y_step * (h - 1)) >> SCALE_SUBPEL_BITS) + SUBPEL_TAPS > kMaxImRows ||
        (int64_t)subpel_x + (int64_t)x_step * (w - 1) > ((int64_t)1 << 30))
        return 0;
    const int32_t r0 = cp->first_round_bits, r1 = cp->second_round_bits;
    if (r0 < 0 || r0 > FILTER_BITS || r1 < 0 || r1 > 2 * FILTER_BITS - r0)
        return 0;
    const int32_t bits = compound_offset_bits(cp, bd) - r1;
    if (bits < 1 || bits > 24)
        return 0;
    // The weights matter only when a distance-weighted average is really taken, so in other modes
    // their values do not cause a rejection.
    if (cp->compound_output && cp->do_average && cp->use_jnt_comp_avg_scaled &&
        (cp->first_weight < 0 || cp->first_weight > 256 || cp->second_weight < 0 || cp->second_weight > 256))
        return 0;
    HbdTapBounds bx, by;
    if (!scale_filter_bounds(fx, &bx) || !scale_filter_bounds(fy, &by))
        return 0;
    // Tests the smallest and largest first-pass sums after rounding. For 8 bits, base is 16,384;
    // taps summing to -32 and 160 give 8,224 and 57,184, or 1,028 and 7,148 after a shift of 3.
    // With no shift, 57,184 would not fit 16 bits.
    const int64_t max = ((int64_t)1 << bd) - 1, base = (int64_t)1 << (bd + FILTER_BITS - 1);
    return hbd_in(hbd_round64(base + bx.neg * max, r0), hbd_round64(base + bx.pos * max, r0), -32768, 32767);
}

template <class S>
void convolve_2d_scale(const S *src, int32_t src_stride, S *dst, int32_t dst_stride, int32_t w, int32_t h,
                       const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t subpel_x, int32_t x_step,
                       int32_t subpel_y, int32_t y_step, const ConvolveParams *cp, int32_t bd) {
    // Rows are stored w apart, not kHbdMaxSide apart; the array is sized for the largest block
    // served.
    alignas(16) int16_t im[kMaxImRows * kHbdMaxSide];
    V                   taps[kHbdMaxSide];
    int32_t             pos[kHbdMaxSide];
    for (int32_t x = 0; x < w; ++x) {
        // Position and kernel depend on the column alone, so they are worked out once for all
        // rows. At a step of 1,536, column 1 has p = 1,536: whole sample 1 and phase (1,536 >> 6)
        // & 15 = 8, half a sample further.
        const int32_t p = subpel_x + x * x_step;
        pos[x]          = p >> SCALE_SUBPEL_BITS;
        taps[x]         = _mm_loadu_si128(
            reinterpret_cast<const __m128i *>(filter_kernel_of_phase(fx, (p >> SCALE_EXTRA_BITS) & SUBPEL_MASK)));
    }
    const int32_t r0 = cp->first_round_bits, r1 = cp->second_round_bits;
    const int32_t im_h = ((subpel_y + y_step * (h - 1)) >> SCALE_SUBPEL_BITS) + SUBPEL_TAPS;
    const int32_t base = 1 << (bd + FILTER_BITS - 1);
    // Eight taps cover samples -3 to +4 around a position, so the source starts three rows up and
    // three columns left.
    const S      *s    = src - 3 * (ptrdiff_t)src_stride - 3;
    for (int32_t r = 0; r < im_h; ++r, s += src_stride) {
        for (int32_t x = 0; x < w; x += 4) {
            // Widths are even, so the last step has four or two outputs. Unused slots are zeroed
            // and pos and taps are not read past w.
            const int32_t n = w - x >= 4 ? 4 : 2;
            V             m[4];
            for (int32_t k = 0; k < 4; ++k)
                m[k] = k < n ? _mm_madd_epi16(load_taps_row(s + pos[x + k]), taps[x + k]) : _mm_setzero_si128();
            const V sum = _mm_hadd_epi32(_mm_hadd_epi32(m[0], m[1]), _mm_hadd_epi32(m[2], m[3]));
            const V v   = C::round(sum, base, r0);
            // This pack saturates, but the bounds tested in scale_served keep all values within
            // range, so it only narrows.
            L::store(im + r * w + x, _mm_packs_epi32(v, v), n);
        }
    }
    const int32_t offset = 1 << compound_offset_bits(cp, bd);
    const int32_t ro = compound_round_offset(cp, bd), shift = compound_final_shift(cp), pmax = (1 << bd) - 1;
    // Keeps the low 16 bits as an unsigned value, so 65,540 becomes 4, matching the scalar
    // kernel's truncation.
    const V       low16 = _mm_set1_epi32(0xffff);
    const HbdCompoundOut<L, S> out(cp, dst, dst_stride, bd, cp->use_jnt_comp_avg_scaled);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t q = subpel_y + y * y_step;
        V             c[4];
        C::pairs(fy, (q >> SCALE_EXTRA_BITS) & SUBPEL_MASK, c);
        // Buffer row 0 already lies three rows above the block, so the whole part of q points at
        // the first of the eight taps with no further adjustment.
        const int16_t *col = im + (q >> SCALE_SUBPEL_BITS) * w;
        for (int32_t x = 0; x < w;) {
            // A width of 14 is covered in steps of 8, 4 and 2, so nothing is written past the
            // row's end.
            const int32_t n = w - x >= 8 ? 8 : w - x >= 4 ? 4 : 2;
            V             lo, hi;
            C::vsums(col + x, w, n, c, &lo, &hi);
            lo = _mm_and_si128(C::round(lo, offset, r1), low16);
            hi = _mm_and_si128(C::round(hi, offset, r1), low16);
            // Compound output goes through the compound writer. A single prediction has the offset
            // ro subtracted and the remaining shift applied, and is stored with pmax as its upper
            // limit.
            if (cp->compound_output)
                out(lo, hi, n, x, y);
            else
                C::store_pixels(dst + (ptrdiff_t)y * dst_stride + x, C::round(lo, -ro, shift), C::round(hi, -ro, shift),
                                n, pmax);
            x += n;
        }
    }
}

} // namespace

extern "C" {

void ryx_av1_convolve_2d_scale_sse4_1(RYX_CONVOLVE_SCALE_ARGS) {
    // This test must come before the kernel, whose fixed arrays and 32-bit positions rely on it.
    if (!scale_served(w, h, filter_params_x, filter_params_y, subpel_x_qn, x_step_qn, subpel_y_qn, y_step_qn,
                      conv_params, 8)) {
        ryx_av1_convolve_2d_scale_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                    subpel_x_qn, x_step_qn, subpel_y_qn, y_step_qn, conv_params);
        return;
    }
    convolve_2d_scale(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_qn,
                      x_step_qn, subpel_y_qn, y_step_qn, conv_params, 8);
}

void ryx_av1_highbd_convolve_2d_scale_sse4_1(RYX_HIGHBD_CONVOLVE_SCALE_ARGS) {
    // The caller's bd is part of the test: a depth other than 8, 10 or 12 goes to the scalar
    // kernel.
    if (!scale_served(w, h, filter_params_x, filter_params_y, subpel_x_qn, x_step_qn, subpel_y_qn, y_step_qn,
                      conv_params, bd)) {
        ryx_av1_highbd_convolve_2d_scale_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                           subpel_x_qn, x_step_qn, subpel_y_qn, y_step_qn, conv_params, bd);
        return;
    }
    convolve_2d_scale(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_qn,
                      x_step_qn, subpel_y_qn, y_step_qn, conv_params, bd);
}

} // extern "C"
