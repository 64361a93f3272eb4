/*
 * The difference-weighted compound masks written once over a lane type L
 * (16-bit values): m = min(38 + (T(|a - b|) >> 4), 64), or 64 - m, where T
 * is the identity (8-bit samples), a truncating shift to 8 bits (16-bit
 * samples) or a rounding shift (compound values). Rows are walked in groups
 * of L::kN, then 8 and 4 at 128 bits: widths that are multiples of 4 are
 * served, others go to the scalar kernel. Internal linkage: every level
 * compiles its own copy.
 */
#ifndef RYX_COMPOUND_MASK_WALK_H
#define RYX_COMPOUND_MASK_WALK_H

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

#include "prediction/inter_masks.h"

namespace {

/* 128-bit lanes (SSE2 instructions): 8 values, or the first 4. */
struct MaskLanes128 {
    typedef __m128i          V;
    // Values per full group; build() steps by it and starts its tail loop from it.
    static constexpr int32_t kN = 8;
    // Reads exactly n bytes, with n either 8 or 4, so a group at the end of a row never touches
    // bytes beyond it.
    static V                 load(const uint8_t *p, int32_t n) {
        V b;
        if (n == 8) {
            b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        } else {
            // memcpy allows any alignment of p.
            int32_t v;
            memcpy(&v, p, 4);
            b = _mm_cvtsi32_si128(v);
        }
        // Interleaving with zero widens the bytes to unsigned 16-bit values, the form the rest of
        // the arithmetic expects.
        return _mm_unpacklo_epi8(b, _mm_setzero_si128());
    }
    // Here n counts 16-bit samples, so 8 of them take 16 bytes and 4 take 8 bytes.
    static V load(const uint16_t *p, int32_t n) {
        return n == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(p))
                      : _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    }
    // Narrows with saturation to 0..255, which leaves mask weights of 0..64 unchanged, and writes
    // exactly n bytes.
    static void store(uint8_t *p, V v, int32_t n) {
        const V b = _mm_packus_epi16(v, v);
        if (n == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p), b);
        } else {
            const int32_t x = _mm_cvtsi128_si32(b);
            memcpy(p, &x, 4);
        }
    }
    // Unsigned saturating subtraction yields zero in the direction that would go negative, so the
    // OR keeps the other one: for 10 and 250 it is 0 | 240 = 240. This is exact over the full
    // 16-bit range, where a plain signed difference would overflow.
    static V absdiff(V a, V b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }
    // The shift is logical, so differences of 32768 and more are not taken as negative.
    static V srl(V a, int32_t n) { return _mm_srl_epi16(a, _mm_cvtsi32_si128(n)); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    // The comparison is signed, so operands must stay below 32768. In build() they do: after the
    // shift by 4 the largest is 4095 + 38 = 4133.
    static V min(V a, V b) { return _mm_min_epi16(a, b); }
    static V set(int32_t x) { return _mm_set1_epi16((int16_t)x); }
};

/* How |a - b| becomes an 8-bit difference. */
enum MaskDiff { MASK_DIFF_PLAIN, MASK_DIFF_TRUNCATE, MASK_DIFF_ROUND };

// W is the level's widest lane type and N the 128-bit one for the rest of a row; both must offer
// the same operations as MaskLanes128.
template <class W, class N> struct CompoundMasks {
    template <class L> static typename L::V scaled(typename L::V d, enum MaskDiff kind, int32_t n) {
        if (kind == MASK_DIFF_TRUNCATE)
            return L::srl(d, n);
        // Bit n - 1 of d is what decides rounding up, so adding it to d >> n gives the rounded
        // result. For d = 65535 and n = 4 that is 4095 + 1 = 4096, whereas d + 8 would wrap in 16
        // bits. With n = 0 there is no such bit and d is returned as it is.
        if (kind == MASK_DIFF_ROUND && n > 0) // (d + 2^(n-1)) >> n without a 17th bit
            return L::add(L::srl(d, n), L::and_(L::srl(d, n - 1), L::set(1)));
        return d;
    }
    /* n: the shift of the difference (TRUNCATE, ROUND). */
    template <class T>
    static void build(uint8_t *mask, uint8_t mask_type, const T *src0, int32_t ss0, const T *src1, int32_t ss1,
                      int32_t h, int32_t w, enum MaskDiff kind, int32_t n) {
        // The mask is packed, each row starting w bytes after the last, while the sources advance
        // by their own strides, counted in samples.
        for (int32_t i = 0; i < h; ++i, mask += w, src0 += ss0, src1 += ss1) {
            int32_t x    = 0;
            // The argument l only carries the lane type, so one body serves both widths. x is
            // captured by reference and moved on by the group itself, which is what ends the loop
            // below.
            auto    group = [&](auto l, int32_t c) {
                typedef decltype(l)   L;
                typedef typename L::V V;
                // The difference must be brought to 8-bit scale before the shift by 4, or higher
                // bit depths would give heavier weights for the same relative difference.
                const V d = scaled<L>(L::absdiff(L::load(src0 + x, c), L::load(src1 + x, c)), kind, n);
                // A scaled difference of 100 gives 38 + 6 = 44, and 255 gives 53. The cap of 64
                // takes effect from 416 (38 + 26), which compound values can reach but 8-bit
                // samples cannot.
                V       m = L::min(L::add(L::srl(d, 4), L::set(DIFFWTD_MASK_BASE)), L::set(64));
                // This follows the cap, so the inverse stays within 0..64: 44 becomes 20 and 64
                // becomes 0.
                if (mask_type == DIFFWTD_38_INV)
                    m = L::sub(L::set(64), m);
                L::store(mask + x, m, c);
                x += c;
            };
            while (x + W::kN <= w) group(W(), W::kN);
            // One group of 8 and one of 4 at most, so the tail covers up to 12 values; W::kN must
            // therefore not exceed 16. With 16-value lanes a width of 28 runs as 16, 8 and 4.
            for (int32_t c = N::kN; c >= 4; c >>= 1)
                if (x + c <= w)
                    group(N(), c);
        }
    }
};

/* The served calls: widths multiples of 4, positive heights, the two mask types. */
inline int compound_mask_served(uint8_t mask_type, int32_t h, int32_t w) {
    // The multiple-of-4 test is what lets the groups in build() cover a row completely; a width of
    // 6 would leave two mask entries unwritten.
    return w > 0 && (w & 3) == 0 && h > 0 && (mask_type == DIFFWTD_38 || mask_type == DIFFWTD_38_INV);
}

// The body uses the parameter names that RYX_DIFFWTD_ARGS declares, so renaming them there breaks
// these entries. Height comes before width in the calls.
#define RYX_DIFFWTD_ENTRY_LBD(suffix, W, N)                                                                     \
    void ryx_av1_build_compound_diffwtd_mask_##suffix(RYX_DIFFWTD_ARGS(uint8_t)) {                            \
        if (!compound_mask_served(mask_type, h, w)) {                                                         \
            ryx_av1_build_compound_diffwtd_mask_c(mask, mask_type, src0, src0_stride, src1, src1_stride, h, w); \
            return;                                                                                            \
        }                                                                                                      \
        CompoundMasks<W, N>::build(mask, mask_type, src0, src0_stride, src1, src1_stride, h, w,                \
                                   MASK_DIFF_PLAIN, 0);                                                        \
    }
// Limiting bd to 8..16 keeps the shift bd - 8 within 0..8. At 10 bits the largest difference,
// 1023, becomes 1023 >> 2 = 255.
#define RYX_DIFFWTD_ENTRY_HBD(suffix, W, N)                                                                     \
    void ryx_av1_build_compound_diffwtd_mask_highbd_##suffix(RYX_DIFFWTD_ARGS(uint16_t), int32_t bd) {         \
        if (!compound_mask_served(mask_type, h, w) || bd < 8 || bd > 16) {                                     \
            ryx_av1_build_compound_diffwtd_mask_highbd_c(mask, mask_type, src0, src0_stride, src1, src1_stride, \
                                                         h, w, bd);                                            \
            return;                                                                                            \
        }                                                                                                      \
        CompoundMasks<W, N>::build(mask, mask_type, src0, src0_stride, src1, src1_stride, h, w,                \
                                   MASK_DIFF_TRUNCATE, bd - 8);                                                \
    }
// n removes the precision that the two convolution roundings left, plus the bits above 8: bd 8
// with rounding shifts of 3 and 7 gives 14 - 10 = 4, and bd 10 gives 6. conv_params is read before
// the served check, so it must be valid on every call.
#define RYX_DIFFWTD_ENTRY_D16(suffix, W, N)                                                                     \
    void ryx_av1_build_compound_diffwtd_mask_d16_##suffix(RYX_DIFFWTD_ARGS(uint16_t),                          \
                                                          const ConvolveParams *conv_params, int32_t bd) {     \
        const int32_t n = bd + 6 - conv_params->first_round_bits - conv_params->second_round_bits;            \
        if (!compound_mask_served(mask_type, h, w) || n < 0 || n > 15) {                                       \
            ryx_av1_build_compound_diffwtd_mask_d16_c(mask, mask_type, src0, src0_stride, src1, src1_stride, h, \
                                                      w, conv_params, bd);                                     \
            return;                                                                                            \
        }                                                                                                      \
        CompoundMasks<W, N>::build(mask, mask_type, src0, src0_stride, src1, src1_stride, h, w,                \
                                   MASK_DIFF_ROUND, n);                                                        \
    }

} // namespace

#endif
