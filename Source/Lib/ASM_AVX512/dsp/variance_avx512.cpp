/*
 * AVX-512 block variances of widths 32 to 128 and sub-pixel variances of
 * widths 32 to 128 (less 32x8 and 64x16). Differences come from one
 * multiply-add of interleaved source/reference bytes with the weights
 * (+1, -1); a 16-bit sum lane takes at most 128 of them (32,640 in
 * magnitude) before it is widened, the squares go straight into 32-bit
 * lanes. 32-wide rows go two to a register.
 */
#include <immintrin.h>

// GCC's own intrinsic headers fill unused lanes from deliberately undefined
// registers (cvtepi16_epi32, extracti64x4, inserti64x4) and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "dsp/variance.h"
#include "dsp/variance_rows.h"

namespace {

inline __m512i load_64(const uint8_t *p) { return _mm512_loadu_si512(reinterpret_cast<const void *>(p)); }
inline __m256i load_32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

/* Row i in the low half, row i + 1 in the high half. */
inline __m512i load_32x2(const uint8_t *p, ptrdiff_t stride) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(load_32(p)), load_32(p + stride), 1);
}

inline __m512i zero() { return _mm512_setzero_si512(); }

inline int32_t add_lanes(__m512i v) {
    const __m256i y = _mm256_add_epi32(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    __m128i       x = _mm_add_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
    x               = _mm_add_epi32(x, _mm_srli_si128(x, 8));
    x               = _mm_add_epi32(x, _mm_srli_si128(x, 4));
    return _mm_cvtsi128_si32(x);
}

struct Acc {
    static constexpr int kLanes = 32;
    template <int W> static constexpr int rows() { return W == 32 ? 2 : 1; }

    __m512i sse   = _mm512_setzero_si512(); // sixteen 32-bit sums of squares
    __m512i sum16 = _mm512_setzero_si512(); // thirty-two 16-bit sums of differences
    __m512i sum32 = _mm512_setzero_si512(); // sixteen 32-bit sums, widened from sum16

    template <bool kSum> void add_diff(__m512i d) {
        sse = _mm512_add_epi32(sse, _mm512_madd_epi16(d, d));
        if (kSum)
            sum16 = _mm512_add_epi16(sum16, d);
    }
    template <bool kSum> void add(__m512i s, __m512i r) {
        const __m512i w = _mm512_set1_epi16((int16_t)0xFF01);
        add_diff<kSum>(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(s, r), w));
        add_diff<kSum>(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(s, r), w));
    }
    template <int W, bool kSum> void step(const uint8_t *src, ptrdiff_t ss, const uint8_t *ref, ptrdiff_t rs) {
        static_assert(W == 32 || W % 64 == 0, "widths of whole vectors");
        if (W == 32) {
            add<kSum>(load_32x2(src, ss), load_32x2(ref, rs));
        } else {
            for (int x = 0; x < W; x += 64) add<kSum>(load_64(src + x), load_64(ref + x));
        }
    }
    void widen() {
        sum32 = _mm512_add_epi32(sum32, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(sum16)));
        sum32 = _mm512_add_epi32(sum32, _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(sum16, 1)));
        sum16 = _mm512_setzero_si512();
    }
    uint32_t sse_total() const { return (uint32_t)add_lanes(sse); }
    int32_t  sum_total() const { return add_lanes(sum32); }
};

/*
 * Sub-pixel variance by columns of 32 or 64 samples and at most 64 rows: each
 * source row is loaded and filtered across once and carried into the next
 * vertical step. A pass is skipped at offset 0 (nothing beyond the block is
 * read for it), the rounding byte average at offset 4 (taps (64, 64)), and
 * otherwise the taps halved, (16 - 2k, 2k), on interleaved neighbour bytes:
 * (x + 8) >> 4 gives the values of the seven-bit taps. Unpacking and packing
 * work within 128-bit lanes alike, so the sample order comes back.
 */
enum Pass { kSkip, kAverage, kTaps };
constexpr Pass pass_of(int k) { return k == 0 ? kSkip : k == 4 ? kAverage : kTaps; }

inline __m512i taps_of(int k) { return _mm512_set1_epi16((int16_t)((2 * k) << 8 | (16 - 2 * k))); }

inline __m512i lerp16(__m512i pairs, __m512i taps) {
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(pairs, taps), _mm512_set1_epi16(8)), 4);
}

/* The pass between each byte of a and the byte of b in its place. */
template <Pass P> inline __m512i blend(__m512i a, __m512i b, __m512i taps) {
    static_assert(P != kSkip, "a skipped pass is no blend");
    if constexpr (P == kAverage)
        return _mm512_avg_epu8(a, b);
    else
        return _mm512_packus_epi16(lerp16(_mm512_unpacklo_epi8(a, b), taps),
                                   lerp16(_mm512_unpackhi_epi8(a, b), taps));
}

/* Rows of 64: one row per register. */
template <Pass X, Pass Y>
void column_w64_avx512(const uint8_t *src, ptrdiff_t ss, int xoffset, int yoffset, const uint8_t *ref, ptrdiff_t rs,
                       int h, Acc &acc) {
    const __m512i tx = taps_of(xoffset), ty = taps_of(yoffset);
    auto across = [&](const uint8_t *p) {
        if constexpr (X == kSkip)
            return load_64(p);
        else
            return blend<X>(load_64(p), load_64(p + 1), tx);
    };
    if constexpr (Y == kSkip) {
        for (int i = 0; i < h; ++i) acc.add<true>(across(src + i * ss), load_64(ref + i * rs));
    } else {
        __m512i above = across(src);
        for (int i = 0; i < h; ++i) {
            const __m512i below = across(src + (i + 1) * ss);
            acc.add<true>(blend<Y>(above, below, ty), load_64(ref + i * rs));
            above = below;
        }
    }
}

/* Rows of 32: rows i and i + 1 in one register; the vertical pass takes
 * (i, i + 1) against (i + 1, i + 2), the second built from the high half of
 * one filtered pair and the low half of the next. */
template <Pass X, Pass Y>
void column_w32_avx512(const uint8_t *src, ptrdiff_t ss, int xoffset, int yoffset, const uint8_t *ref, ptrdiff_t rs,
                       int h, Acc &acc) {
    const __m512i tx = taps_of(xoffset), ty = taps_of(yoffset);
    // Two rows, or (for the last step) one in the low half.
    auto across = [&](auto load, const uint8_t *p) {
        if constexpr (X == kSkip)
            return load(p);
        else
            return blend<X>(load(p), load(p + 1), tx);
    };
    auto two = [&](const uint8_t *p) { return load_32x2(p, ss); };
    auto one = [](const uint8_t *p) { return _mm512_inserti64x4(zero(), load_32(p), 0); };
    if constexpr (Y == kSkip) {
        for (int i = 0; i < h; i += 2) acc.add<true>(across(two, src + i * ss), load_32x2(ref + i * rs, rs));
    } else {
        __m512i top = across(two, src);
        for (int i = 0; i < h; i += 2) {
            const uint8_t *next  = src + (i + 2) * ss;
            const __m512i  below = i + 2 < h ? across(two, next) : across(one, next);
            acc.add<true>(blend<Y>(top, _mm512_shuffle_i64x2(top, below, 0x4E), ty), load_32x2(ref + i * rs, rs));
            top = below;
        }
    }
}

using Column = void (*)(const uint8_t *, ptrdiff_t, int, int, const uint8_t *, ptrdiff_t, int, Acc &);

template <int W, Pass X> constexpr Column column_of(Pass y) {
    return W == 32 ? (y == kSkip ? column_w32_avx512<X, kSkip> : y == kAverage ? column_w32_avx512<X, kAverage>
                                                                                : column_w32_avx512<X, kTaps>)
                   : (y == kSkip ? column_w64_avx512<X, kSkip> : y == kAverage ? column_w64_avx512<X, kAverage>
                                                                                : column_w64_avx512<X, kTaps>);
}

/* Blocks wider than 64 or taller than 64 in 64x64 columns, the 16-bit sums
 * widened after each. */
template <int W, int H>
uint32_t sub_pixel_variance_avx512(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                                   const uint8_t *ref, int32_t ref_stride, uint32_t *sse) {
    constexpr int kCol = W == 32 ? 32 : 64, kRows = H < 64 ? H : 64;
    const Pass    x    = pass_of(xoffset), y = pass_of(yoffset);
    const Column  col  = x == kSkip ? column_of<W, kSkip>(y) : x == kAverage ? column_of<W, kAverage>(y)
                                                                            : column_of<W, kTaps>(y);
    const ptrdiff_t ss = src_stride, rs = ref_stride;
    Acc             acc;
    for (int c = 0; c < W; c += kCol)
        for (int r = 0; r < H; r += kRows) {
            col(src + r * ss + c, ss, xoffset, yoffset, ref + r * rs + c, rs, kRows, acc);
            acc.widen();
        }
    *sse              = acc.sse_total();
    const int32_t sum = acc.sum_total();
    return *sse - (uint32_t)(((int64_t)sum * sum) >> ryx::variance_rows::log2_of(W * H));
}

} // namespace

#define RYX_DEFINE_VARIANCE_AVX512(w, h) RYX_VARIANCE_ENTRY(w, h, avx512, Acc)
RYX_VARIANCE_SIZES_AVX512(RYX_DEFINE_VARIANCE_AVX512)
#undef RYX_DEFINE_VARIANCE_AVX512

#define RYX_DEFINE_SUBPEL_VARIANCE_AVX512(w, h) RYX_SUBPEL_VARIANCE_ENTRY(w, h, avx512, sub_pixel_variance_avx512)
RYX_SUBPEL_VARIANCE_SIZES_AVX512(RYX_DEFINE_SUBPEL_VARIANCE_AVX512)
#undef RYX_DEFINE_SUBPEL_VARIANCE_AVX512
