/*
 * AVX2 high-bit-depth predictors: DC, DC top, DC left, DC 128 and V from 16
 * wide, H of the wide blocks the SSE2 kernels leave, SMOOTH, SMOOTH_V and
 * SMOOTH_H from 8 wide, and PAETH of every size. Sixteen samples per vector
 * (the low four or eight lanes for the narrow blocks, whose other lanes are
 * computed and dropped).
 */
#include <immintrin.h>
#include <string.h>

#include "intra_words_avx2.h"
#include "prediction/intra_pred_highbd_lanes.h"
#include "prediction/intra_pred_lanes.h"
#include "prediction/intra_prediction.h"

namespace {

// One lane type for all the predictors here: the sample operations serve the averaging and smooth
// ones, while the WordOps base with widen and pack_store serves PAETH.
struct Lanes : WordOps {
    using V                     = __m256i;
    static constexpr int kLanes = 16;

    // Reads exactly N samples. For 4 and 8 the upper 128 bits are undefined after the cast, so no
    // result may depend on them.
    template <int N> static V load(const uint16_t *p) {
        static_assert(N == 4 || N == 8 || N == 16, "4, 8 or 16 samples");
        if (N == 16)
            return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        if (N == 8)
            return _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        return _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    }
    // Writes exactly N samples, which keeps the computed but meaningless upper lanes of narrow
    // blocks out of the destination.
    template <int N> static void store(uint16_t *p, V v) {
        static_assert(N == 4 || N == 8 || N == 16, "4, 8 or 16 samples");
        if (N == 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
        else if (N == 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
    }
    // Multiplying by one and adding pairs widens to 32 bits without an unpack. The multiply is
    // signed, so samples must stay below 2^15; sixteen 12-bit samples of 4095 sum to 65520, which
    // a signed 16-bit lane could not hold.
    template <int N> static uint32_t sum(const uint16_t *p) {
        static_assert(N == 4 || N == 8 || N == 16, "4, 8 or 16 samples");
        const __m128i ones = _mm_set1_epi16(1);
        __m128i       s;
        if (N == 16) {
            const __m256i t = _mm256_madd_epi16(load<16>(p), _mm256_set1_epi16(1));
            s               = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        } else {
            s = _mm_madd_epi16(_mm256_castsi256_si128(load<N>(p)), ones);
            if (N == 4)
                s = _mm_move_epi64(s);
        }
        // Swapping the 64-bit halves and then the neighbouring lanes turns a, b, c, d into a+c,
        // b+d and then into the full sum in lane 0.
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
        return (uint32_t)_mm_cvtsi128_si32(s);
    }
    // Smooth weights (the table holds 128 bytes, so the 8-byte read of a
    // 4-wide block's weights stays inside it).
    template <int N> static V widen(const uint8_t *w) {
        static_assert(N == 4 || N == 8 || N == 16, "4, 8 or 16 weights");
        return _mm256_cvtepu8_epi16(N == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(w))
                                            : _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w)));
    }
    // Samples already have 16 bits, so widening and packing are plain moves. The pointer type
    // selects between this overload and the one for weights. At 12 bits the PAETH base lies
    // between -4095 and 8190, within a signed lane.
    template <int N> static W widen(const uint16_t *p) { return load<N>(p); }
    template <int N> static void pack_store(uint16_t *p, W w) { store<N>(p, w); }

    // Repeats two 16-bit factors for madd: after unpacking a with b, each 32-bit lane becomes a *
    // lo + b * hi. The uint16_t cast stops a negative lo from overwriting hi: lo = -1, hi = 2
    // gives 0x0002FFFF, not 0xFFFFFFFF.
    static V pair(int lo, int hi) { return _mm256_set1_epi32((int32_t)((uint32_t)(uint16_t)lo | (uint32_t)hi << 16)); }
    static V unpacklo(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    // The shift is a template argument because the immediate form needs a constant. The caller
    // supplies the rounding term r; half of 2^S rounds to nearest, as in (37 + 16) >> 5 = 1.
    template <int S> static V round_shift(V v, V r) { return _mm256_srai_epi32(_mm256_add_epi32(v, r), S); }
    // Undoes the per-half order of unpacklo and unpackhi, so columns come out in sequence; values
    // are clamped to 0..65535.
    static V pack(V lo, V hi) { return _mm256_packus_epi32(lo, hi); }
};

// Adapts the shared four-argument PAETH to the high-bit-depth signature. The bit depth can be
// dropped because PAETH outputs one of its input samples unchanged, so there is nothing to clamp.
template <class L, int W, int H>
void paeth(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, const uint16_t *left, int32_t) {
    ryx::intra_lanes::paeth<L, W, H>(dst, stride, above, left);
}

} // namespace

extern "C" {

// ns is the qualifier put before the template name; left empty, it picks the local paeth wrapper
// above.
#define RYX_HBD_AVX2_PRED(k, w, h, ns)                                                                        \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_avx2(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, \
                                                         const uint16_t *left, int32_t bd) {                  \
        ns k<Lanes, w, h>(dst, stride, above, left, bd);                                                      \
    }
// Binds the qualifier so that the size lists, which pass only k, w and h, can use it as their X.
#define RYX_HBD_WALK(k, w, h) RYX_HBD_AVX2_PRED(k, w, h, ryx::intra_hbd_lanes::)
// 16 to 64 wide.
#define RYX_HBD_AVX2_WIDE(X, k)                                                                               \
    X(k, 16, 4) X(k, 16, 8) X(k, 16, 16) X(k, 16, 32) X(k, 16, 64) X(k, 32, 8) X(k, 32, 16) X(k, 32, 32)       \
    X(k, 32, 64) X(k, 64, 16) X(k, 64, 32) X(k, 64, 64)
// Adds the four sizes 8 wide to the wide list, giving the smooth predictors sixteen sizes each.
#define RYX_HBD_AVX2_FROM8(X, k) X(k, 8, 4) X(k, 8, 8) X(k, 8, 16) X(k, 8, 32) RYX_HBD_AVX2_WIDE(X, k)
RYX_HBD_AVX2_WIDE(RYX_HBD_WALK, dc)
RYX_HBD_AVX2_WIDE(RYX_HBD_WALK, dc_top)
RYX_HBD_AVX2_WIDE(RYX_HBD_WALK, dc_left)
RYX_HBD_AVX2_WIDE(RYX_HBD_WALK, dc_128)
RYX_HBD_AVX2_WIDE(RYX_HBD_WALK, v)
RYX_HBD_WALK(h, 16, 4) RYX_HBD_WALK(h, 16, 64) RYX_HBD_WALK(h, 32, 8) RYX_HBD_WALK(h, 32, 64)
RYX_HBD_WALK(h, 64, 16) RYX_HBD_WALK(h, 64, 32) RYX_HBD_WALK(h, 64, 64)
RYX_HBD_AVX2_FROM8(RYX_HBD_WALK, smooth)
RYX_HBD_AVX2_FROM8(RYX_HBD_WALK, smooth_v)
RYX_HBD_AVX2_FROM8(RYX_HBD_WALK, smooth_h)
#define RYX_HBD_PAETH(k, w, h, t) RYX_HBD_AVX2_PRED(k, w, h, )
RYX_INTRA_PRED_SIZES(RYX_HBD_PAETH, paeth)
#undef RYX_HBD_PAETH
#undef RYX_HBD_AVX2_FROM8
#undef RYX_HBD_AVX2_WIDE
#undef RYX_HBD_WALK
#undef RYX_HBD_AVX2_PRED

} // extern "C"
