/*
 * SSSE3 8-bit SMOOTH, SMOOTH_V, SMOOTH_H and PAETH predictors of every
 * transform size. Eight columns go in one vector of 16-bit lanes (four for
 * 4-wide blocks); every edge read is one the scalar kernel makes.
 */
#include <tmmintrin.h>
#include <string.h>

#include "prediction/intra_pred_lanes.h"
#include "prediction/intra_prediction.h"

namespace {

// Builds 8-bit intra predictions from the row above and the column to the left, in chunks of eight
// columns, or four for 4-wide blocks. The three smooth predictors widen edges and weights to 16
// bits, prepare per-column terms once before the row loop, then blend, narrow and store chunk by
// chunk. Paeth instead hands the Words operations to a shared body. The exported entries at the
// end only forward to these templates, with block width and height fixed at compile time.
inline __m128i load_bytes(const uint8_t *p, int n) {
    if (n == 4) {
        int32_t x;
        memcpy(&x, p, 4);
        return _mm_cvtsi32_si128(x);
    }
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}
// Any n other than 4 writes 8 bytes, so callers pass only 4 or 8.
inline void store_bytes(uint8_t *p, __m128i v, int n) {
    if (n == 4) {
        const int32_t x = _mm_cvtsi128_si32(v);
        memcpy(p, &x, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    }
}
inline __m128i widen(const uint8_t *p, int n) { return _mm_unpacklo_epi8(load_bytes(p, n), _mm_setzero_si128()); }

struct Words {
    using W                    = __m128i;
    static constexpr int kLanes = 8;
    // The leading :: is required: inside Words the plain name would find this member template
    // instead of the free function.
    template <int N> static W widen(const uint8_t *p) { return ::widen(p, N); }
    static W splat(int x) { return _mm_set1_epi16((int16_t)x); }
    static W add(W a, W b) { return _mm_add_epi16(a, b); }
    static W sub(W a, W b) { return _mm_sub_epi16(a, b); }
    static W abs(W a) { return _mm_abs_epi16(a); }
    static W gt(W a, W b) { return _mm_cmpgt_epi16(a, b); }
    static W orv(W a, W b) { return _mm_or_si128(a, b); }
    // Picks a where m is set and b elsewhere, bit by bit, so each lane of m must be all ones or
    // all zeros, as gt produces.
    static W select(W m, W a, W b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
    // Saturates the words to 0..255; the vector is packed with itself because only the low N bytes
    // are stored.
    template <int N> static void pack_store(uint8_t *p, W w) { store_bytes(p, _mm_packus_epi16(w, w), N); }
};

// Columns per vector: a width of 4 gives one chunk of 4, a width of 64 gives eight chunks of 8.
constexpr int chunk(int w) { return w < 8 ? w : 8; }

// (wh[i] above[j] + (256 - wh[i]) bottom + ww[j] left[i] + (256 - ww[j]) right
// + 256) >> 9: two multiply-add pairs per column into 32-bit lanes.
template <int Wd, int H> void smooth(uint8_t *dst, ptrdiff_t stride, const uint8_t *above, const uint8_t *left) {
    constexpr int  c = chunk(Wd), n = Wd / c;
    // The weights for a side of N samples start at index N of the table, so height and width each
    // select their own run.
    const uint8_t *wh = ryx_smooth_weights() + H, *ww = ryx_smooth_weights() + Wd;
    const __m128i  bottom = _mm_set1_epi16(left[H - 1]);
    const __m128i  k256 = _mm_set1_epi16(256);
    __m128i        top_lo[n], top_hi[n], w_lo[n], w_hi[n];
    for (int k = 0; k < n; ++k) {
        const __m128i a = widen(above + k * c, c), w = widen(ww + k * c, c);
        const __m128i rest = _mm_sub_epi16(k256, w);
        // Each above sample sits next to the bottom-left sample, matching the (wh, 256 - wh) order
        // of wv, so one multiply-add yields the whole vertical blend of a column.
        top_lo[k]          = _mm_unpacklo_epi16(a, bottom);
        top_hi[k]          = _mm_unpackhi_epi16(a, bottom);
        w_lo[k]            = _mm_unpacklo_epi16(w, rest);
        w_hi[k]            = _mm_unpackhi_epi16(w, rest);
    }
    // Half of the divisor 512. With every edge sample at 100 the weighted sum is 51,200; adding
    // 256 and shifting by 9 returns 100.
    const __m128i round = _mm_set1_epi32(256);
    for (int i = 0; i < H; ++i, dst += stride) {
        const __m128i wv   = _mm_set1_epi32((int32_t)((uint32_t)wh[i] | (uint32_t)(256 - wh[i]) << 16));
        // Here the samples are constant across the row and the weights vary by column, so left[i]
        // and the top-right sample are paired in the order of w_lo and w_hi.
        const __m128i side = _mm_set1_epi32((int32_t)((uint32_t)left[i] | (uint32_t)above[Wd - 1] << 16));
        for (int k = 0; k < n; ++k) {
            // The two blends together can reach 512 * 255 = 130,560, too large for 16 bits, hence
            // the 32-bit lanes.
            __m128i lo = _mm_add_epi32(_mm_madd_epi16(top_lo[k], wv), _mm_madd_epi16(side, w_lo[k]));
            lo         = _mm_srli_epi32(_mm_add_epi32(lo, round), 9);
            // A 4-wide chunk is complete in lo; the copy merely fills the upper half of the pack,
            // which is not stored.
            __m128i hi = lo;
            if (c == 8) {
                hi = _mm_add_epi32(_mm_madd_epi16(top_hi[k], wv), _mm_madd_epi16(side, w_hi[k]));
                hi = _mm_srli_epi32(_mm_add_epi32(hi, round), 9);
            }
            const __m128i words = _mm_packs_epi32(lo, hi);
            store_bytes(dst + k * c, _mm_packus_epi16(words, words), c);
        }
    }
}

// (w above[j] + (256 - w) bottom + 128) >> 8 with w = wh[i]: at most 65,408,
// exact in unsigned 16-bit lanes.
template <int Wd, int H> void smooth_v(uint8_t *dst, ptrdiff_t stride, const uint8_t *above, const uint8_t *left) {
    constexpr int  c = chunk(Wd), n = Wd / c;
    const uint8_t *wh     = ryx_smooth_weights() + H;
    const int      bottom = left[H - 1];
    __m128i        top[n];
    for (int k = 0; k < n; ++k) top[k] = widen(above + k * c, c);
    for (int i = 0; i < H; ++i, dst += stride) {
        const __m128i w    = _mm_set1_epi16(wh[i]);
        // The bottom term and rounding are the same for the whole row. The cast may turn the value
        // negative, but the 16 bits are kept: weight 64 and bottom 200 give 38,528, held as
        // -27,008.
        const __m128i rest = _mm_set1_epi16((int16_t)((256 - wh[i]) * bottom + 128));
        for (int k = 0; k < n; ++k) {
            // The shift must be logical, since sums above 32,767 have the top bit set. Continuing
            // with an above sample of 100, 6,400 + 38,528 = 44,928, which shifts to 175.
            const __m128i p = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top[k], w), rest), 8);
            store_bytes(dst + k * c, _mm_packus_epi16(p, p), c);
        }
    }
}

// (ww[j] left[i] + (256 - ww[j]) right + 128) >> 8.
template <int Wd, int H> void smooth_h(uint8_t *dst, ptrdiff_t stride, const uint8_t *above, const uint8_t *left) {
    constexpr int  c = chunk(Wd), n = Wd / c;
    const uint8_t *ww    = ryx_smooth_weights() + Wd;
    const __m128i  right = _mm_set1_epi16(above[Wd - 1]);
    const __m128i  k256 = _mm_set1_epi16(256), k128 = _mm_set1_epi16(128);
    __m128i        w[n], rest[n];
    for (int k = 0; k < n; ++k) {
        w[k]    = widen(ww + k * c, c);
        // The right-hand term depends only on the column, so it is computed once with its
        // rounding, leaving one multiply per chunk in each row. It uses unsigned 16-bit arithmetic
        // and stays within 65,408.
        rest[k] = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(k256, w[k]), right), k128);
    }
    for (int i = 0; i < H; ++i, dst += stride) {
        const __m128i side = _mm_set1_epi16(left[i]);
        for (int k = 0; k < n; ++k) {
            const __m128i p = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(side, w[k]), rest[k]), 8);
            store_bytes(dst + k * c, _mm_packus_epi16(p, p), c);
        }
    }
}

template <int Wd, int H> void paeth(uint8_t *dst, ptrdiff_t stride, const uint8_t *above, const uint8_t *left) {
    ryx::intra_lanes::paeth<Words, Wd, H>(dst, stride, above, left);
}

} // namespace

extern "C" {

// The argument k forms both the exported name and the template called, so the two must be spelled
// alike.
#define RYX_SSSE3_PRED(k, w, h, t)                                                                            \
    void ryx_aom_##k##_predictor_##w##x##h##_ssse3(uint8_t *dst, ptrdiff_t stride, const uint8_t *above,      \
                                                   const uint8_t *left) {                                     \
        k<w, h>(dst, stride, above, left);                                                                    \
    }
RYX_INTRA_PRED_SIZES(RYX_SSSE3_PRED, smooth)
RYX_INTRA_PRED_SIZES(RYX_SSSE3_PRED, smooth_v)
RYX_INTRA_PRED_SIZES(RYX_SSSE3_PRED, smooth_h)
RYX_INTRA_PRED_SIZES(RYX_SSSE3_PRED, paeth)
#undef RYX_SSSE3_PRED

} // extern "C"
