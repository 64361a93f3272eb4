/*
 * The alpha-64 blends (two-dimensional mask with its four subsamplings,
 * column mask, row mask, compound-value d16 blends) written once over a lane
 * type L; each level supplies its lane arithmetic. Included only by levels
 * with SSE4.1; internal linkage, every level compiles its own copy.
 *
 * Every output is formed as the scalar kernel forms it, for any sample and
 * mask values: the pairs (a - 32768, b - 32768) times (m, 64 - m) summed in
 * 32 bits, plus 64 * 32768, give m * a + (64 - m) * b exactly; the result
 * keeps the scalar kernel's truncation to the sample type. A row is walked in
 * groups of L::kN outputs, then at most one group of 4 and one of 2 (128-bit
 * lanes), so even widths are served; odd ones go to the scalar kernel. Only
 * the samples and mask entries the scalar kernel reads are read, and a
 * destination equal to a source (same stride) is read before it is written.
 */
#ifndef RYX_BLEND_WALK_H
#define RYX_BLEND_WALK_H

#include <smmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "prediction/blend.h"

namespace {

/* 128-bit lanes: 8 16-bit values, or the first 4 or 2. */
struct BlendLanes128 {
    typedef __m128i          V;
    static constexpr int32_t kN = 8;
    static V                 load_bytes(const uint8_t *p, int32_t n) {
        if (n == 16)
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (n == 8)
            return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        int32_t v = 0;
        memcpy(&v, p, (size_t)n);
        return _mm_cvtsi32_si128(v);
    }
    static V load(const uint8_t *p, int32_t n) { return _mm_cvtepu8_epi16(load_bytes(p, n)); }
    static V load(const uint16_t *p, int32_t n) {
        return n == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(p))
                      : load_bytes(reinterpret_cast<const uint8_t *>(p), 2 * n);
    }
    /* Sums of byte pairs (2j, 2j + 1) of 2n bytes. */
    static V load_pairs(const uint8_t *p, int32_t n) {
        const V b = load_bytes(p, 2 * n);
        return _mm_add_epi16(_mm_and_si128(b, _mm_set1_epi16(0xff)), _mm_srli_epi16(b, 8));
    }
    static void store_bytes(uint8_t *p, V v, int32_t n) {
        if (n == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
        } else if (n == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
        } else {
            const int32_t x = _mm_cvtsi128_si32(v);
            memcpy(p, &x, (size_t)n);
        }
    }
    /* v: 16-bit values of at most 255. */
    static void store(uint8_t *p, V v, int32_t n) { store_bytes(p, _mm_packus_epi16(v, v), n); }
    static void store(uint16_t *p, V v, int32_t n) {
        if (n == 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
        else
            store_bytes(reinterpret_cast<uint8_t *>(p), v, 2 * n);
    }
    static V set16(int32_t x) { return _mm_set1_epi16((int16_t)x); }
    static V set32(int32_t x) { return _mm_set1_epi32(x); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V srli16(V a, int32_t n) { return _mm_srl_epi16(a, _mm_cvtsi32_si128(n)); }
    static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V sra32(V a, int32_t n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm_max_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V zero() { return _mm_setzero_si128(); }
};

/* Groups of a row: kN wide, then 4 and 2 at 128 bits. */
template <class W, class N, class G> inline void blend_columns(int32_t w, G group) {
    int32_t x = 0;
    for (; x + W::kN <= w; x += W::kN) group(W(), x, W::kN);
    for (int32_t n = N::kN; n >= 2; n >>= 1)
        if (x + n <= w) {
            group(N(), x, n);
            x += n;
        }
}

/* Weights of n outputs from column x of row i of a two-dimensional mask. */
template <class L>
inline typename L::V mask_weights(const uint8_t *mask, uint32_t ms, int32_t i, int32_t x, int32_t n, int32_t subw,
                                  int32_t subh) {
    typedef typename L::V V;
    const uint8_t *m = mask + (size_t)(i << subh) * ms + (x << subw);
    if (subw && subh) {
        const V s = L::add16(L::load_pairs(m, n), L::load_pairs(m + ms, n));
        return L::srli16(L::add16(s, L::set16(2)), 2);
    }
    if (subw)
        return L::srli16(L::add16(L::load_pairs(m, n), L::set16(1)), 1);
    if (subh)
        return L::srli16(L::add16(L::add16(L::load(m, n), L::load(m + ms, n)), L::set16(1)), 1);
    return L::load(m, n);
}

/* m * a + (64 - m) * b + bias in 32 bits (lo: outputs 0-3 | 8-11, hi: 4-7 | 12-15). */
template <class L>
inline void weighted_sums(typename L::V m, typename L::V a, typename L::V b, int32_t bias, typename L::V *lo,
                          typename L::V *hi) {
    typedef typename L::V V;
    const V half = L::set16(-32768);
    const V as = L::xor_(a, half), bs = L::xor_(b, half), mi = L::sub16(L::set16(64), m);
    const V k = L::set32(64 * 32768 + bias);
    *lo       = L::add32(L::madd16(L::unpacklo16(as, bs), L::unpacklo16(m, mi)), k);
    *hi       = L::add32(L::madd16(L::unpackhi16(as, bs), L::unpackhi16(m, mi)), k);
}

/* 32-bit values to the sample type, truncated like the scalar kernel's cast. */
template <class L> inline typename L::V to_u8(typename L::V lo, typename L::V hi) {
    const typename L::V ff = L::set32(0xff);
    return L::packs32(L::and_(lo, ff), L::and_(hi, ff));
}
template <class L> inline typename L::V to_u16(typename L::V lo, typename L::V hi) {
    const typename L::V ffff = L::set32(0xffff), b = L::set32(32768);
    return L::xor_(L::packs32(L::sub32(L::and_(lo, ffff), b), L::sub32(L::and_(hi, ffff), b)), L::set16(-32768));
}
template <class L> inline typename L::V to_samples(const uint8_t *, typename L::V lo, typename L::V hi) {
    return to_u8<L>(lo, hi);
}
template <class L> inline typename L::V to_samples(const uint16_t *, typename L::V lo, typename L::V hi) {
    return to_u16<L>(lo, hi);
}

enum BlendKind { BLEND_MASK, BLEND_HMASK, BLEND_VMASK };

template <class W, class N> struct BlendKernels {
    template <enum BlendKind kind, class T>
    static void blend(T *dst, uint32_t ds, const T *s0, uint32_t ss0, const T *s1, uint32_t ss1,
                      const uint8_t *mask, uint32_t ms, int32_t w, int32_t h, int32_t subw, int32_t subh) {
        // A line mask of weights up to 64 (every overlap mask) takes the
        // 16-bit products on 8-bit samples.
        int32_t small = sizeof(T) == 1 && kind != BLEND_MASK;
        for (int32_t k = 0, n = kind == BLEND_HMASK ? w : h; small && k < n; ++k) small = mask[k] <= 64;
        for (int32_t i = 0; i < h; ++i)
            blend_columns<W, N>(w, [&](auto l, int32_t x, int32_t n) {
                typedef decltype(l)   L;
                typedef typename L::V V;
                const V m = kind == BLEND_MASK ? mask_weights<L>(mask, ms, i, x, n, subw, subh)
                    : kind == BLEND_HMASK      ? L::load(mask + x, n)
                                               : L::set16(mask[i]);
                const V a = L::load(s0 + (size_t)i * ss0 + x, n), b = L::load(s1 + (size_t)i * ss1 + x, n);
                if (sizeof(T) == 1 && small) {
                    // 8-bit samples, weights of at most 64: exact in 16 bits.
                    const V s = L::add16(L::add16(L::mullo16(m, a), L::mullo16(L::sub16(L::set16(64), m), b)),
                                         L::set16(32));
                    L::store(dst + (size_t)i * ds + x, L::srli16(s, 6), n);
                    return;
                }
                V lo, hi;
                weighted_sums<L>(m, a, b, 32, &lo, &hi);
                L::store(dst + (size_t)i * ds + x, to_samples<L>(dst, L::sra32(lo, 6), L::sra32(hi, 6)), n);
            });
    }

    /* Compound values: (m * a + (64 - m) * b) >> 6, less the round offset,
     * rounded by the final shift and clipped to [0, max]. */
    template <class T>
    static void blend_d16(T *dst, uint32_t ds, const uint16_t *s0, uint32_t ss0, const uint16_t *s1, uint32_t ss1,
                          const uint8_t *mask, uint32_t ms, int32_t w, int32_t h, int32_t subw, int32_t subh,
                          int32_t round_offset, int32_t shift, int32_t max) {
        for (int32_t i = 0; i < h; ++i)
            blend_columns<W, N>(w, [&](auto l, int32_t x, int32_t n) {
                typedef decltype(l)   L;
                typedef typename L::V V;
                V lo, hi;
                weighted_sums<L>(mask_weights<L>(mask, ms, i, x, n, subw, subh), L::load(s0 + (size_t)i * ss0 + x, n),
                                 L::load(s1 + (size_t)i * ss1 + x, n), 0, &lo, &hi);
                const int32_t r = ((1 << shift) >> 1) - round_offset;
                lo              = L::sra32(L::add32(L::sra32(lo, 6), L::set32(r)), shift);
                hi              = L::sra32(L::add32(L::sra32(hi, 6), L::set32(r)), shift);
                const V p       = L::max16(L::min16(L::packs32(lo, hi), L::set16(max)), L::zero());
                L::store(dst + (size_t)i * ds + x, p, n);
            });
    }
};

/* Entries of a level over lanes W (N: the 128-bit lanes for the tail). */
#define RYX_BLEND_ENTRY_MASK(name, T, suffix, W, N, extra_args, extra_pass)                                       \
    void ryx_aom_##name##_##suffix(RYX_BLEND_MASK_ARGS(T) extra_args) {                                          \
        if ((w & 1) || w <= 0 || h <= 0 || subw < 0 || subw > 1 || subh < 0 || subh > 1) {                       \
            ryx_aom_##name##_c(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, mask_stride, w, h,    \
                               subw, subh extra_pass);                                                            \
            return;                                                                                               \
        }                                                                                                         \
        BlendKernels<W, N>::template blend<BLEND_MASK>(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask,       \
                                  mask_stride, w, h, subw, subh);                                                 \
    }
#define RYX_BLEND_ENTRY_LINE(name, kind, T, suffix, W, N, extra_args, extra_pass)                                 \
    void ryx_aom_##name##_##suffix(RYX_BLEND_LINE_ARGS(T) extra_args) {                                          \
        if ((w & 1) || w <= 0 || h <= 0) {                                                                        \
            ryx_aom_##name##_c(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h extra_pass);     \
            return;                                                                                               \
        }                                                                                                         \
        BlendKernels<W, N>::template blend<kind>(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, 0,  \
                                                 w, h, 0, 0);                                                     \
    }
#define RYX_BLEND_COMMA ,
/* The d16 blends: served at the rounding shifts that leave a final shift
 * of at least 0 and round offsets the scalar kernel forms. */
#define RYX_BLEND_ENTRY_D16(name, T, suffix, W, N, bd_arg, bd_val, bd_pass)                                      \
    void ryx_aom_##name##_##suffix(RYX_BLEND_D16_ARGS(T) bd_arg) {                                               \
        const int32_t bdv = bd_val;                                                                               \
        if ((w & 1) || w <= 0 || h <= 0 || subw < 0 || subw > 1 || subh < 0 || subh > 1 ||                       \
            (bdv != 8 && bdv != 10 && bdv != 12) || conv_params->first_round_bits < 0 ||                          \
            conv_params->second_round_bits < 0 || compound_final_shift(conv_params) < 0 ||                        \
            compound_final_shift(conv_params) > 16 ||                                                             \
            compound_offset_bits(conv_params, bdv) - conv_params->second_round_bits < 1 ||                        \
            compound_offset_bits(conv_params, bdv) - conv_params->second_round_bits > 20) {                       \
            ryx_aom_##name##_c(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, mask_stride, w, h,    \
                               subw, subh, conv_params bd_pass);                                                  \
            return;                                                                                               \
        }                                                                                                         \
        BlendKernels<W, N>::blend_d16(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, mask_stride,  \
                                      w, h, subw, subh, compound_round_offset(conv_params, bdv),                  \
                                      compound_final_shift(conv_params), bdv == 10 ? 1023 : bdv == 12 ? 4095 : 255); \
    }

} // namespace

#endif
