#include <tmmintrin.h>
#include <string.h>

#include "dsp/variance.h"
#include "dsp/variance_rows.h"

namespace {

inline __m128i load_4x2(const uint8_t *p, ptrdiff_t stride) {
    int32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + stride, 4);
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
}

inline __m128i load_8x2(const uint8_t *p, ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)p), _mm_loadl_epi64((const __m128i *)(p + stride)));
}

inline int32_t add_lanes(__m128i x) {
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

/* Source and reference bytes interleaved and multiplied by (+1, -1) give
 * eight exact differences per multiply-add. Widths 4 and 8 take two rows
 * per step, wider blocks one row of 16-byte loads. */
struct Acc {
    static constexpr int kLanes = 8;
    template <int W> static constexpr int rows() { return W <= 8 ? 2 : 1; }

    __m128i sse   = _mm_setzero_si128();
    __m128i sum16 = _mm_setzero_si128();
    __m128i sum32 = _mm_setzero_si128();

    template <bool kSum> void add_pairs(__m128i pairs) {
        const __m128i d = _mm_maddubs_epi16(pairs, _mm_set1_epi16((int16_t)0xFF01));
        sse             = _mm_add_epi32(sse, _mm_madd_epi16(d, d));
        if (kSum)
            sum16 = _mm_add_epi16(sum16, d);
    }
    template <bool kSum> void add16(__m128i s, __m128i r) {
        add_pairs<kSum>(_mm_unpacklo_epi8(s, r));
        add_pairs<kSum>(_mm_unpackhi_epi8(s, r));
    }
    template <int W, bool kSum> void step(const uint8_t *src, ptrdiff_t ss, const uint8_t *ref, ptrdiff_t rs) {
        static_assert(W == 4 || W == 8 || W % 16 == 0, "widths of whole vectors");
        if (W == 4) {
            add_pairs<kSum>(_mm_unpacklo_epi8(load_4x2(src, ss), load_4x2(ref, rs)));
        } else if (W == 8) {
            add16<kSum>(load_8x2(src, ss), load_8x2(ref, rs));
        } else {
            for (int x = 0; x < W; x += 16)
                add16<kSum>(_mm_loadu_si128((const __m128i *)(src + x)), _mm_loadu_si128((const __m128i *)(ref + x)));
        }
    }
    void widen() {
        sum32 = _mm_add_epi32(sum32, _mm_madd_epi16(sum16, _mm_set1_epi16(1)));
        sum16 = _mm_setzero_si128();
    }
    uint32_t sse_total() const { return (uint32_t)add_lanes(sse); }
    int32_t  sum_total() const { return add_lanes(sum32); }
};

/* The taps halved, (16 - 2k, 2k), on interleaved neighbour bytes: one
 * multiply-add per eight outputs, (x + 8) >> 4 gives the same values as the
 * seven-bit taps. Offset 4 is the rounding average. */
struct Blend {
    static constexpr int kWidest = 16;

    static __m128i lerp8(__m128i a, __m128i b, __m128i taps) {
        const __m128i v = _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), taps);
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(8)), 4);
    }
    template <int N> static __m128i lerp(__m128i a, __m128i b, int k) {
        if (k == 4)
            return _mm_avg_epu8(a, b);
        const __m128i taps = _mm_set1_epi16((int16_t)((2 * k) << 8 | (16 - 2 * k)));
        const __m128i lo   = lerp8(a, b, taps);
        const __m128i hi   = N == 16 ? lerp8(_mm_srli_si128(a, 8), _mm_srli_si128(b, 8), taps) : lo;
        return _mm_packus_epi16(lo, hi);
    }
    template <int N> static void blend(const uint8_t *a, const uint8_t *b, int k, uint8_t *dst) {
        static_assert(N == 4 || N == 8 || N == 16, "pieces of 4, 8 or 16 bytes");
        if (N == 4) {
            int32_t x, y;
            memcpy(&x, a, 4);
            memcpy(&y, b, 4);
            x = _mm_cvtsi128_si32(lerp<4>(_mm_cvtsi32_si128(x), _mm_cvtsi32_si128(y), k));
            memcpy(dst, &x, 4);
        } else if (N == 8) {
            _mm_storel_epi64((__m128i *)dst,
                             lerp<8>(_mm_loadl_epi64((const __m128i *)a), _mm_loadl_epi64((const __m128i *)b), k));
        } else {
            _mm_storeu_si128((__m128i *)dst,
                             lerp<16>(_mm_loadu_si128((const __m128i *)a), _mm_loadu_si128((const __m128i *)b), k));
        }
    }
};

} // namespace

#define RYX_DEFINE_SUBPEL_VARIANCE_SSSE3(w, h)                                                                    \
    extern "C" uint32_t ryx_aom_sub_pixel_variance##w##x##h##_ssse3(const uint8_t *src, int32_t src_stride,       \
                                                                    int32_t xoffset, int32_t yoffset,            \
                                                                    const uint8_t *ref, int32_t ref_stride,      \
                                                                    uint32_t *sse) {                             \
        return ryx::variance_rows::subpel_variance<Acc, Blend, w, h>(src, src_stride, xoffset, yoffset, ref,      \
                                                                     ref_stride, sse);                           \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_SUBPEL_VARIANCE_SSSE3)
#undef RYX_DEFINE_SUBPEL_VARIANCE_SSSE3
