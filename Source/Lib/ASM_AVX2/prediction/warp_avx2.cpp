/* AVX2 block warps: one intermediate row per step with the even output
 * columns in the low half and the odd ones in the high half; two output rows
 * per vertical step, one in each half. */
#include <immintrin.h>
#include <string.h>

#include "prediction/warp_walk.h"

namespace {

// The low 10 bits of base are dropped without rounding, so 1023 still picks row 0 and 1024 picks
// row 1; any rounding has to be in base already.
inline __m128i load_filter(int32_t base) { return _mm_loadu_si128((const __m128i *)Warped_Filters[base >> 10]); }
inline __m256i load_filter_pair(int32_t base_lo, int32_t base_hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load_filter(base_lo)), load_filter(base_hi), 1);
}

/* Per half: out[n] = tap pair n (32 bits) of a, b, c, d. */
inline void transpose_pairs(__m256i a, __m256i b, __m256i c, __m256i d, __m256i *out) {
    // Each half is a 4x4 transpose of 32-bit elements: the low half of out[0] ends as a0 b0 c0 d0
    // and that of out[3] as a3 b3 c3 d3, so every lane holds a tap pair from a different filter.
    const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpacklo_epi32(c, d);
    const __m256i t2 = _mm256_unpackhi_epi32(a, b), t3 = _mm256_unpackhi_epi32(c, d);
    out[0] = _mm256_unpacklo_epi64(t0, t1);
    out[1] = _mm256_unpackhi_epi64(t0, t1);
    out[2] = _mm256_unpacklo_epi64(t2, t3);
    out[3] = _mm256_unpackhi_epi64(t2, t3);
}

// Gives the layout of transpose_pairs() for the case where all four filters of a half are the
// same. The shuffle stays inside each half, so the two halves may still hold different filters.
inline void broadcast_pairs(__m256i f, __m256i *out) {
    out[0] = _mm256_shuffle_epi32(f, 0x00);
    out[1] = _mm256_shuffle_epi32(f, 0x55);
    out[2] = _mm256_shuffle_epi32(f, 0xAA);
    out[3] = _mm256_shuffle_epi32(f, 0xFF);
}

/* 8 32-bit values of one row to samples. */
template <class S> inline void store_samples(S *dst, __m256i v32, int32_t cols, int32_t max_value) {
    warp_store_row(dst, _mm_packs_epi32(_mm256_castsi256_si128(v32), _mm256_extracti128_si256(v32, 1)), cols,
                   max_value);
}

// The builders and the filters share a lane order: hcoef() is laid out for horiz(), vcoef() for
// vert(), and horiz() writes eight 16-bit values in column order, the row layout vert() reads from
// tmp. A change to one layout needs the same change in its partner.
struct WarpLanes256 {
    struct HCoef {
        __m256i c[4]; /* tap pair n: even columns low, odd columns high */
    };
    struct VCoef {
        __m256i lo[4], hi[4]; /* columns 0-3 and 4-7; first row low, second row high */
    };

    static HCoef hcoef(int32_t base, int32_t alpha) {
        HCoef c;
        if (alpha == 0) {
            broadcast_pairs(_mm256_broadcastsi128_si256(load_filter(base)), c.c);
            return c;
        }
        // Column u filters with base + u * alpha. Pairing neighbouring columns puts the even ones
        // in the low halves, so the transpose leaves columns 0, 2, 4, 6 in the low lanes and 1, 3,
        // 5, 7 in the high ones.
        const __m256i f0 = load_filter_pair(base, base + alpha);
        const __m256i f2 = load_filter_pair(base + 2 * alpha, base + 3 * alpha);
        const __m256i f4 = load_filter_pair(base + 4 * alpha, base + 5 * alpha);
        const __m256i f6 = load_filter_pair(base + 6 * alpha, base + 7 * alpha);
        transpose_pairs(f0, f2, f4, f6, c.c);
        return c;
    }

    template <bool kHbd>
    static void horiz(const uint8_t *p8, const uint8_t *p2, const HCoef &c, int32_t offset, int32_t hs,
                      int16_t *row) {
        __m128i lo, hi;
        warp_load_samples<kHbd>(p8, p2, &lo, &hi);
        /* Low half: samples 0..15; high half: samples 1..15 (one column on). */
        const __m256i s0 = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), _mm_alignr_epi8(hi, lo, 2), 1);
        // The zero shifted into the top of the high half is never multiplied, since the last
        // column, 7, needs only samples 7 to 14.
        const __m256i s1 = _mm256_inserti128_si256(_mm256_castsi128_si256(hi), _mm_srli_si128(hi, 2), 1);
        // Step n slides both halves on by 2n samples and applies tap pair n. Lane 1 of the low
        // half, which is column 2, so gathers samples 2-3, 4-5, 6-7 and 8-9.
        __m256i       s  = _mm256_madd_epi16(s0, c.c[0]);
        s = _mm256_add_epi32(s, _mm256_madd_epi16(_mm256_alignr_epi8(s1, s0, 4), c.c[1]));
        s = _mm256_add_epi32(s, _mm256_madd_epi16(_mm256_alignr_epi8(s1, s0, 8), c.c[2]));
        s = _mm256_add_epi32(s, _mm256_madd_epi16(_mm256_alignr_epi8(s1, s0, 12), c.c[3]));
        s = _mm256_sra_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(offset)), _mm_cvtsi32_si128(hs));
        const __m128i e = _mm256_castsi256_si128(s), o = _mm256_extracti128_si256(s, 1);
        // Interleaving the even and odd halves restores column order 0 to 7 before the saturating
        // pack to 16 bits.
        _mm_storeu_si128((__m128i *)row, _mm_packs_epi32(_mm_unpacklo_epi32(e, o), _mm_unpackhi_epi32(e, o)));
    }

    static VCoef vcoef(int32_t base_a, int32_t base_b, int32_t gamma) {
        VCoef c;
        if (gamma == 0) {
            broadcast_pairs(load_filter_pair(base_a, base_b), c.lo);
            for (int n = 0; n < 4; ++n) c.hi[n] = c.lo[n];
            return c;
        }
        __m256i f[8];
        for (int u = 0; u < 8; ++u) f[u] = load_filter_pair(base_a + gamma * u, base_b + gamma * u);
        transpose_pairs(f[0], f[1], f[2], f[3], c.lo);
        transpose_pairs(f[4], f[5], f[6], f[7], c.hi);
        return c;
    }

    template <class S>
    static void vert(const int16_t *tmp, int32_t y, const VCoef &c, const WarpOut &out, S *pred, int32_t p_stride,
                     uint16_t *buf, int32_t buf_stride) {
        // Each output row takes eight rows of tmp, and the second starts one row later, so the
        // loads cover rows y to y + 8.
        __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
        for (int n = 0; n < 4; ++n) {
            /* Rows (y + 2n, y + 2n + 1) low, (y + 2n + 1, y + 2n + 2) high. */
            const __m256i a = _mm256_loadu_si256((const __m256i *)(tmp + (y + 2 * n) * 8));
            const __m256i b = _mm256_loadu_si256((const __m256i *)(tmp + (y + 2 * n + 1) * 8));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c.lo[n]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c.hi[n]));
        }
        // lo and hi are split by column, with a row in each half; regrouping the halves gives v[0]
        // all eight columns of the first row and v[1] those of the second.
        __m256i v[2] = {_mm256_permute2x128_si256(lo, hi, 0x20), _mm256_permute2x128_si256(lo, hi, 0x31)};
        const __m128i sh = _mm_cvtsi32_si128(out.shift);
        const __m256i k  = _mm256_set1_epi32(out.add);
        for (int t = 0; t < 2; ++t) {
            // Single mode writes only pred, store mode only buf, and the remaining path reads buf
            // and writes pred, so the pointer a mode does not use may be null.
            S        *p = pred ? pred + t * p_stride : nullptr;
            uint16_t *q = buf ? buf + t * buf_stride : nullptr;
            __m256i   x = _mm256_sra_epi32(_mm256_add_epi32(v[t], k), sh);
            if (out.mode == kWarpSingle) {
                store_samples(p, _mm256_sub_epi32(x, _mm256_set1_epi32(out.sub)), out.cols, out.max_value);
                continue;
            }
            if (out.mode == kWarpStore) {
                /* The buffer keeps the low 16 bits, as the scalar kernel's store. */
                x = _mm256_and_si256(x, _mm256_set1_epi32(0xFFFF));
                // The mask above makes this pack wrap instead of saturate: -1 is stored as 65535,
                // where an unmasked pack would give 0.
                const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
                if (out.cols == 8)
                    _mm_storeu_si128((__m128i *)q, w);
                else
                    _mm_storel_epi64((__m128i *)q, w);
                continue;
            }
            const __m128i d16 = out.cols == 8 ? _mm_loadu_si128((const __m128i *)q) : _mm_loadl_epi64((const __m128i *)q);
            const __m256i d   = _mm256_cvtepu16_epi32(d16);
            // x is the current prediction and d the one stored earlier in buf. The plain average
            // rounds down, so 5 and 8 give 6.
            if (out.jnt)
                x = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(out.w_second)),
                                                       _mm256_mullo_epi32(d, _mm256_set1_epi32(out.w_first))),
                                      DIST_PRECISION_BITS);
            else
                x = _mm256_srai_epi32(_mm256_add_epi32(x, d), 1);
            x = _mm256_sra_epi32(_mm256_sub_epi32(x, _mm256_set1_epi32(out.round_sub)),
                                 _mm_cvtsi32_si128(out.final_shift));
            store_samples(p, x, out.cols, out.max_value);
        }
    }
};

} // namespace

RYX_WARP_ENTRIES(avx2, WarpLanes256)
