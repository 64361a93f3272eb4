/*
 * The block warp (8-bit and split 10-bit references) written once over a
 * lane type L; each level supplies its lane arithmetic:
 *   L::HCoef hcoef(base, alpha)        the 8 column filters of one row,
 *                                      column u at (base + alpha * u) >> 10
 *   L::horiz<kHbd>(p8, p2, coef, offset, hs, row)
 *                                      16 samples (columns ix4 - 7 ..) to the
 *                                      8 intermediate values of one row
 *   L::VCoef vcoef(base_a, base_b, gamma)  filters of two output rows
 *   L::vert<S>(tmp, y, coef, out, pred_row, buf_row)
 *                                      output rows y and y + 1
 * Walk, projection, phases and edge clamping are the scalar kernel's: a row
 * whose 16 columns are not all inside the plane is gathered column by
 * clamped column into a small buffer, so nothing outside the plane is read.
 * The intermediate is kept in signed 16 bits and the vertical sums in 32
 * bits; warp_walk_serves() admits only the calls where that is exact (and
 * the block shapes the walk handles); the entries give every other call to
 * the scalar kernel. Included only by levels with SSE4.1 (the row store is
 * 128-bit); internal linkage, each level compiles its own copy.
 */
#ifndef RYX_WARP_WALK_H
#define RYX_WARP_WALK_H

#include <smmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "common/av1_tables.h"
#include "prediction/warped_motion.h"

namespace {

/* The largest sums of the positive and of the negative taps over the phases
 * of the warp filter table (checked against the table by the tests). */
constexpr int32_t kWarpMaxPositiveTaps = 175;
constexpr int32_t kWarpMaxNegativeTaps = 47;

enum WarpOutMode { kWarpSingle, kWarpStore, kWarpAverage };

/* Output rounding of one call, in the scalar kernel's terms. */
struct WarpOut {
    WarpOutMode mode;
    int32_t     add;       /* before the vertical shift: 2^offset_v + rounding */
    int32_t     shift;     /* vertical shift */
    int32_t     sub;       /* single: the offsets removed after the shift */
    int32_t     max_value; /* largest output sample */
    int32_t     jnt, w_first, w_second;
    int32_t     round_sub; /* average: round_offset minus the final rounding */
    int32_t     final_shift;
    int32_t     cols;      /* 4 or 8 */
};

inline int32_t warp_hs(int32_t bd, int32_t r0, bool hbd) {
    if (!hbd)
        return r0;
    return bd - r0 - 7 > 0 ? bd - 7 : r0;
}

/* Whether the walk gives the scalar kernel's result for this call. */
inline bool warp_walk_serves(int32_t p_width, int32_t p_height, int32_t bd, bool hbd,
                             const ConvolveParams *cp) {
    const auto shape_ok = [](int32_t n) { return n == 4 || (n > 0 && n % 8 == 0); };
    if (!shape_ok(p_width) || !shape_ok(p_height))
        return false;
    if (bd != 8 && (!hbd || (bd != 10 && bd != 12)))
        return false;
    const int32_t r0 = cp->first_round_bits, r1 = cp->second_round_bits;
    if (r0 < 0 || r0 > 14)
        return false;
    const int32_t hs = warp_hs(bd, r0, hbd);
    if (hs > 14)
        return false;
    const int64_t max_sample = hbd ? 1023 : 255;
    const int64_t hi = ((int64_t(1) << (bd + 6)) + kWarpMaxPositiveTaps * max_sample + ((int64_t(1) << hs) >> 1)) >> hs;
    const int64_t lo = ((int64_t(1) << (bd + 6)) - kWarpMaxNegativeTaps * max_sample) >> hs;
    if (hi > 32767 || lo < -32768)
        return false;
    if (cp->compound_output) {
        const int32_t offset_bits = bd + 14 - r0;
        if (r1 < 0 || r1 > 20 || offset_bits - r1 - 1 < 0)
            return false;
        if (cp->do_average && (14 - r0 - r1 < 0 || 14 - r0 - r1 > 20))
            return false;
    }
    return true;
}

/* The 16 samples of a filter window as 16-bit values: columns 0-7 in lo,
 * 8-15 in hi; split planes give (p8 << 2) | (p2 >> 6). */
template <bool kHbd> inline void warp_load_samples(const uint8_t *p8, const uint8_t *p2, __m128i *lo, __m128i *hi) {
    const __m128i a = _mm_loadu_si128((const __m128i *)p8);
    if (kHbd) {
        const __m128i b = _mm_loadu_si128((const __m128i *)p2);
        *lo             = _mm_srli_epi16(_mm_unpacklo_epi8(b, a), 6);
        *hi             = _mm_srli_epi16(_mm_unpackhi_epi8(b, a), 6);
    } else {
        *lo = _mm_cvtepu8_epi16(a);
        *hi = _mm_unpackhi_epi8(a, _mm_setzero_si128());
    }
}

/* Stores 8 signed 16-bit outputs of one row (the first 4 when cols is 4) as
 * samples: 8-bit with unsigned saturation, 16-bit clamped to 0..max_value. */
template <class S> inline void warp_store_row(S *dst, __m128i v, int32_t cols, int32_t max_value) {
    if (sizeof(S) == 1) {
        v = _mm_packus_epi16(v, v);
        if (cols == 8)
            _mm_storel_epi64((__m128i *)dst, v);
        else {
            const int32_t w = _mm_cvtsi128_si32(v);
            memcpy(dst, &w, 4);
        }
    } else {
        v = _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16((int16_t)max_value)), _mm_setzero_si128());
        if (cols == 8)
            _mm_storeu_si128((__m128i *)dst, v);
        else
            _mm_storel_epi64((__m128i *)dst, v);
    }
}

template <class L, bool kHbd, class S>
void warp_walk(const int32_t *mat, const uint8_t *ref8, const uint8_t *ref2, int32_t width, int32_t height,
               int32_t stride8, int32_t stride2, S *pred, int32_t p_col, int32_t p_row, int32_t p_width,
               int32_t p_height, int32_t p_stride, int32_t ss_x, int32_t ss_y, int32_t bd,
               const ConvolveParams *cp, int16_t alpha, int16_t beta, int16_t gamma, int16_t delta) {
    const int32_t r0 = cp->first_round_bits, r1 = cp->second_round_bits;
    const int32_t hs = warp_hs(bd, r0, kHbd);
    WarpOut       out;
    out.mode     = !cp->compound_output ? kWarpSingle : cp->do_average ? kWarpAverage : kWarpStore;
    out.shift    = cp->compound_output ? r1 : 14 - hs;
    out.add      = (1 << (bd + 14 - hs)) + ((1 << out.shift) >> 1);
    out.sub      = (1 << (bd - 1)) + (1 << bd);
    out.max_value = bd == 8 ? 255 : bd == 10 ? 1023 : 4095;
    out.jnt      = cp->use_jnt_comp_avg;
    out.w_first  = cp->first_weight;
    out.w_second = cp->second_weight;
    out.final_shift = 14 - r0 - r1;
    if (out.mode == kWarpAverage) {
        const int32_t offset_bits = bd + 14 - r0;
        out.round_sub = (1 << (offset_bits - r1)) + (1 << (offset_bits - r1 - 1)) - ((1 << out.final_shift) >> 1);
    } else {
        out.round_sub = 0;
    }
    const int32_t h_offset = (1 << (bd + 6)) + ((1 << hs) >> 1);
    /* Phase bases carry the table's row offset (64 rows) and the rounding of
     * the shift by 10: row = (base + step * u) >> 10. */
    const int32_t phase_bias = (WARPEDPIXEL_PREC_SHIFTS << WARPEDDIFF_PREC_BITS) + 512;

    alignas(32) int16_t tmp[16 * 8];
    uint8_t             edge8[15][16], edge2[15][16];
    for (int32_t i = p_row; i < p_row + p_height; i += 8) {
        const int32_t rows_out = p_row + p_height - i < 8 ? p_row + p_height - i : 8;
        for (int32_t j = p_col; j < p_col + p_width; j += 8) {
            const int32_t src_x = (int32_t)((uint32_t)(j + 4) * (uint32_t)(1 << ss_x));
            const int32_t src_y = (int32_t)((uint32_t)(i + 4) * (uint32_t)(1 << ss_y));
            const int32_t dst_x = (int32_t)((uint32_t)mat[2] * (uint32_t)src_x + (uint32_t)mat[3] * (uint32_t)src_y +
                                            (uint32_t)mat[0]);
            const int32_t dst_y = (int32_t)((uint32_t)mat[4] * (uint32_t)src_x + (uint32_t)mat[5] * (uint32_t)src_y +
                                            (uint32_t)mat[1]);
            const int32_t x4  = dst_x >> ss_x;
            const int32_t y4  = dst_y >> ss_y;
            const int32_t ix4 = x4 >> WARPEDMODEL_PREC_BITS;
            const int32_t iy4 = y4 >> WARPEDMODEL_PREC_BITS;
            const int32_t sx4 = ((x4 & 0xFFFF) - 4 * alpha - 4 * beta) & ~63;
            const int32_t sy4 = ((y4 & 0xFFFF) - 4 * gamma - 4 * delta) & ~63;
            const bool    inside = ix4 - 7 >= 0 && ix4 + 9 <= width;

            /* Horizontal pass: the rows the output rows need (15, or 11). */
            const int32_t rows_h = rows_out + 7;
            typename L::HCoef coef = L::hcoef(sx4 + phase_bias - 3 * beta, alpha);
            for (int32_t r = 0; r < rows_h; ++r) {
                const int32_t iy = ryx_clamp(iy4 + r - 7, 0, height - 1);
                const uint8_t *p8, *p2 = nullptr;
                if (inside) {
                    p8 = ref8 + (ptrdiff_t)iy * stride8 + ix4 - 7;
                    if (kHbd)
                        p2 = ref2 + (ptrdiff_t)iy * stride2 + ix4 - 7;
                } else {
                    for (int32_t n = 0; n < 16; ++n) {
                        const int32_t c = ryx_clamp(ix4 - 7 + n, 0, width - 1);
                        edge8[r][n]     = ref8[(ptrdiff_t)iy * stride8 + c];
                        if (kHbd)
                            edge2[r][n] = ref2[(ptrdiff_t)iy * stride2 + c];
                    }
                    p8 = edge8[r];
                    p2 = edge2[r];
                }
                if (beta != 0 && r > 0)
                    coef = L::hcoef(sx4 + phase_bias + beta * (r - 3), alpha);
                L::template horiz<kHbd>(p8, p2, coef, h_offset, hs, tmp + r * 8);
            }

            /* Vertical pass, two output rows at a time. */
            out.cols = p_col + p_width - j < 8 ? 4 : 8;
            typename L::VCoef vc = L::vcoef(sy4 + phase_bias, sy4 + phase_bias + delta, gamma);
            for (int32_t y = 0; y < rows_out; y += 2) {
                if (delta != 0 && y > 0)
                    vc = L::vcoef(sy4 + phase_bias + delta * y, sy4 + phase_bias + delta * (y + 1), gamma);
                const int32_t row = i - p_row + y, col = j - p_col;
                S        *pr  = out.mode == kWarpStore ? nullptr : pred + (ptrdiff_t)row * p_stride + col;
                uint16_t *buf = out.mode == kWarpSingle ? nullptr
                                                        : cp->compound_buffer + (ptrdiff_t)row * cp->compound_stride + col;
                L::template vert<S>(tmp, y, vc, out, pr, p_stride, buf, cp->compound_stride);
            }
        }
    }
}

} // namespace

/* The two kernel entries of a level over its lane type: calls the walk does
 * not serve go to the scalar kernels. */
#define RYX_WARP_ENTRIES(suffix, Lanes)                                                                           \
    extern "C" void ryx_av1_warp_affine_##suffix(RYX_WARP_AFFINE_ARGS) {                                         \
        if (!warp_walk_serves(p_width, p_height, 8, false, conv_params)) {                                       \
            ryx_av1_warp_affine_c(mat, ref, width, height, stride, pred, p_col, p_row, p_width, p_height,        \
                                  p_stride, subsampling_x, subsampling_y, conv_params, alpha, beta, gamma, delta); \
            return;                                                                                              \
        }                                                                                                        \
        warp_walk<Lanes, false>(mat, ref, nullptr, width, height, stride, 0, pred, p_col, p_row, p_width,        \
                                p_height, p_stride, subsampling_x, subsampling_y, 8, conv_params, alpha, beta,   \
                                gamma, delta);                                                                   \
    }                                                                                                            \
    extern "C" void ryx_av1_highbd_warp_affine_##suffix(RYX_HIGHBD_WARP_AFFINE_ARGS) {                           \
        if (!warp_walk_serves(p_width, p_height, bd, true, conv_params)) {                                       \
            ryx_av1_highbd_warp_affine_c(mat, ref8b, ref2b, width, height, stride8b, stride2b, pred, p_col,      \
                                         p_row, p_width, p_height, p_stride, subsampling_x, subsampling_y, bd,   \
                                         conv_params, alpha, beta, gamma, delta);                                \
            return;                                                                                              \
        }                                                                                                        \
        warp_walk<Lanes, true>(mat, ref8b, ref2b, width, height, stride8b, stride2b, pred, p_col, p_row,         \
                               p_width, p_height, p_stride, subsampling_x, subsampling_y, bd, conv_params,       \
                               alpha, beta, gamma, delta);                                                       \
    }

#endif
