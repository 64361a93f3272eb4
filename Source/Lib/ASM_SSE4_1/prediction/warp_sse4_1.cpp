/* SSE4.1 block warps: one intermediate row per step (even output columns in
 * one vector, odd ones in another), one output row per vertical step. */
#include <smmintrin.h>
#include <string.h>

#include "prediction/warp_walk.h"

namespace {

// Takes the eight 16-bit taps of row base >> 10. The low ten bits are dropped without rounding, so
// a caller that wants rounding must have added it to base: 65536 and 66559 both give row 64.
inline __m128i load_filter(int32_t base) { return _mm_loadu_si128((const __m128i *)Warped_Filters[base >> 10]); }

/* out[n] = tap pair n (32 bits) of a, b, c, d. */
inline void transpose_pairs(__m128i a, __m128i b, __m128i c, __m128i d, __m128i *out) {
    // Each 32-bit unit is two adjacent taps and moves whole, so the result can go straight into a
    // madd. t0 becomes a0 b0 a1 b1 and t1 becomes c0 d0 c1 d1, from which out[0] is a0 b0 c0 d0.
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    out[0] = _mm_unpacklo_epi64(t0, t1);
    out[1] = _mm_unpackhi_epi64(t0, t1);
    out[2] = _mm_unpacklo_epi64(t2, t3);
    out[3] = _mm_unpackhi_epi64(t2, t3);
}

// Gives the layout transpose_pairs would give for four equal filters, at the cost of one row load:
// out[n] repeats tap pair n in its four lanes.
inline void broadcast_pairs(__m128i f, __m128i *out) {
    out[0] = _mm_shuffle_epi32(f, 0x00);
    out[1] = _mm_shuffle_epi32(f, 0x55);
    out[2] = _mm_shuffle_epi32(f, 0xAA);
    out[3] = _mm_shuffle_epi32(f, 0xFF);
}

/* 8 32-bit values (two vectors, columns 0-3 and 4-7) to 16-bit samples. */
template <class S> inline void store_samples(S *dst, __m128i lo, __m128i hi, int32_t cols, int32_t max_value) {
    warp_store_row(dst, _mm_packs_epi32(lo, hi), cols, max_value);
}

struct WarpLanes128 {
    // even[n] holds tap pair n for output columns 0, 2, 4, 6 and odd[n] the same for columns 1, 3,
    // 5, 7, matching the two accumulators in horiz.
    struct HCoef {
        __m128i even[4], odd[4];
    };
    struct VCoef {
        __m128i lo[2][4], hi[2][4]; /* [row of the pair][tap pair], columns 0-3 and 4-7 */
    };

    static HCoef hcoef(int32_t base, int32_t alpha) {
        HCoef c;
        // With no change of filter along the row, one table row serves all eight columns.
        if (alpha == 0) {
            broadcast_pairs(load_filter(base), c.even);
            for (int n = 0; n < 4; ++n) c.odd[n] = c.even[n];
            return c;
        }
        __m128i f[8];
        for (int u = 0; u < 8; ++u) f[u] = load_filter(base + alpha * u);
        // Column u has its own filter at base + alpha * u. The even and odd columns are grouped
        // apart because a madd on adjacent samples yields results two columns apart.
        transpose_pairs(f[0], f[2], f[4], f[6], c.even);
        transpose_pairs(f[1], f[3], f[5], f[7], c.odd);
        return c;
    }

    template <bool kHbd>
    static void horiz(const uint8_t *p8, const uint8_t *p2, const HCoef &c, int32_t offset, int32_t hs,
                      int16_t *row) {
        // Output column u needs samples u to u + 7, so the row uses samples 0 to 14 of lo and hi.
        // Moving by 2 bytes advances one sample: for column 2 (lane 1 of e), the 4-byte shift
        // brings samples 4 and 5 against taps 2 and 3.
        __m128i lo, hi;
        warp_load_samples<kHbd>(p8, p2, &lo, &hi);
        __m128i e = _mm_madd_epi16(lo, c.even[0]);
        __m128i o = _mm_madd_epi16(_mm_alignr_epi8(hi, lo, 2), c.odd[0]);
        e = _mm_add_epi32(e, _mm_madd_epi16(_mm_alignr_epi8(hi, lo, 4), c.even[1]));
        o = _mm_add_epi32(o, _mm_madd_epi16(_mm_alignr_epi8(hi, lo, 6), c.odd[1]));
        e = _mm_add_epi32(e, _mm_madd_epi16(_mm_alignr_epi8(hi, lo, 8), c.even[2]));
        o = _mm_add_epi32(o, _mm_madd_epi16(_mm_alignr_epi8(hi, lo, 10), c.odd[2]));
        e = _mm_add_epi32(e, _mm_madd_epi16(_mm_alignr_epi8(hi, lo, 12), c.even[3]));
        o = _mm_add_epi32(o, _mm_madd_epi16(_mm_alignr_epi8(hi, lo, 14), c.odd[3]));
        const __m128i k  = _mm_set1_epi32(offset);
        const __m128i sh = _mm_cvtsi32_si128(hs);
        e = _mm_sra_epi32(_mm_add_epi32(e, k), sh);
        o = _mm_sra_epi32(_mm_add_epi32(o, k), sh);
        // e holds columns 0, 2, 4, 6 and o holds 1, 3, 5, 7. Interleaving restores the order 0 to
        // 7 before the pack, which saturates to signed 16 bits.
        _mm_storeu_si128((__m128i *)row, _mm_packs_epi32(_mm_unpacklo_epi32(e, o), _mm_unpackhi_epi32(e, o)));
    }

    static void vcoef_row(int32_t base, int32_t gamma, __m128i *lo, __m128i *hi) {
        if (gamma == 0) {
            broadcast_pairs(load_filter(base), lo);
            for (int n = 0; n < 4; ++n) hi[n] = lo[n];
            return;
        }
        __m128i f[8];
        for (int u = 0; u < 8; ++u) f[u] = load_filter(base + gamma * u);
        // Columns stay in natural order here, unlike in hcoef, because vert_row interleaves two
        // rows and so keeps columns 0-3 in one vector and 4-7 in the other.
        transpose_pairs(f[0], f[1], f[2], f[3], lo);
        transpose_pairs(f[4], f[5], f[6], f[7], hi);
    }

    static VCoef vcoef(int32_t base_a, int32_t base_b, int32_t gamma) {
        VCoef c;
        vcoef_row(base_a, gamma, c.lo[0], c.hi[0]);
        vcoef_row(base_b, gamma, c.lo[1], c.hi[1]);
        return c;
    }

    template <class S>
    static void vert_row(const int16_t *tmp, int32_t y, const __m128i *cl, const __m128i *ch, const WarpOut &out,
                         S *pred, uint16_t *buf) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        // Interleaving rows y + 2n and y + 2n + 1 puts vertically adjacent samples side by side,
        // so one madd applies tap pair n. With y = 0 and n = 1 these are rows 2 and 3; tmp must
        // hold eight rows from y on.
        for (int n = 0; n < 4; ++n) {
            const __m128i r0 = _mm_loadu_si128((const __m128i *)(tmp + (y + 2 * n) * 8));
            const __m128i r1 = _mm_loadu_si128((const __m128i *)(tmp + (y + 2 * n + 1) * 8));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(r0, r1), cl[n]));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(r0, r1), ch[n]));
        }
        const __m128i sh = _mm_cvtsi32_si128(out.shift);
        const __m128i k  = _mm_set1_epi32(out.add);
        lo = _mm_sra_epi32(_mm_add_epi32(lo, k), sh);
        hi = _mm_sra_epi32(_mm_add_epi32(hi, k), sh);
        // A single prediction removes its offset after the shift and goes to pred; buf is not
        // touched.
        if (out.mode == kWarpSingle) {
            const __m128i s = _mm_set1_epi32(out.sub);
            store_samples(pred, _mm_sub_epi32(lo, s), _mm_sub_epi32(hi, s), out.cols, out.max_value);
            return;
        }
        if (out.mode == kWarpStore) {
            /* The buffer keeps the low 16 bits, as the scalar kernel's store. */
            const __m128i m = _mm_set1_epi32(0xFFFF);
            // The mask keeps the unsigned pack from saturating: 0x12345 is stored as 0x2345, not
            // 0xFFFF.
            const __m128i v = _mm_packus_epi32(_mm_and_si128(lo, m), _mm_and_si128(hi, m));
            if (out.cols == 8)
                _mm_storeu_si128((__m128i *)buf, v);
            else
                _mm_storel_epi64((__m128i *)buf, v);
            return;
        }
        __m128i d_lo = _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)buf));
        // Unless the block is eight columns wide, only four buffer entries are read, and the upper
        // half is zero filler.
        __m128i d_hi = out.cols == 8 ? _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)(buf + 4)))
                                     : _mm_setzero_si128();
        if (out.jnt) {
            // w_first weights the prediction already in buf and w_second the one just computed;
            // swapping them would exchange the two references.
            const __m128i w1 = _mm_set1_epi32(out.w_first), w2 = _mm_set1_epi32(out.w_second);
            lo = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(lo, w2), _mm_mullo_epi32(d_lo, w1)), DIST_PRECISION_BITS);
            hi = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(hi, w2), _mm_mullo_epi32(d_hi, w1)), DIST_PRECISION_BITS);
        } else {
            // The plain average rounds down: 100 and 103 give 101.
            lo = _mm_srai_epi32(_mm_add_epi32(lo, d_lo), 1);
            hi = _mm_srai_epi32(_mm_add_epi32(hi, d_hi), 1);
        }
        const __m128i rs = _mm_set1_epi32(out.round_sub);
        const __m128i fs = _mm_cvtsi32_si128(out.final_shift);
        store_samples(pred, _mm_sra_epi32(_mm_sub_epi32(lo, rs), fs), _mm_sra_epi32(_mm_sub_epi32(hi, rs), fs),
                      out.cols, out.max_value);
    }

    template <class S>
    static void vert(const int16_t *tmp, int32_t y, const VCoef &c, const WarpOut &out, S *pred, int32_t p_stride,
                     uint16_t *buf, int32_t buf_stride) {
        vert_row(tmp, y, c.lo[0], c.hi[0], out, pred, buf);
        // The second row needs tmp up to row y + 8. A null pred or buf is passed on as null
        // instead of being advanced by its stride, since a mode may use just one of them.
        vert_row(tmp, y + 1, c.lo[1], c.hi[1], out, pred ? pred + p_stride : nullptr, buf ? buf + buf_stride : nullptr);
    }
};

} // namespace

RYX_WARP_ENTRIES(sse4_1, WarpLanes128)
