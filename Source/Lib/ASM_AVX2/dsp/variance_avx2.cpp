#include <immintrin.h>

#include "dsp/variance.h"
#include "dsp/variance_rows.h"

namespace {

/* Per-byte weights +1 (source) and -1 (reference): one multiply-add of an
 * interleaved source/reference vector gives sixteen exact differences. */
inline __m256i difference_weights() { return _mm256_set1_epi16((int16_t)0xFF01); }

inline __m128i load_8x2(const uint8_t *p, ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)p), _mm_loadl_epi64((const __m128i *)(p + stride)));
}

inline __m256i load_16x2(const uint8_t *p, ptrdiff_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)p)),
                                   _mm_loadu_si128((const __m128i *)(p + stride)), 1);
}

inline int32_t add_lanes(__m256i v) {
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x         = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x         = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

/* Widths 8 and 16 take two rows per step (one per 128-bit half), wider
 * blocks one row of 32-byte vectors. */
struct Acc {
    static constexpr int kLanes = 16;
    template <int W> static constexpr int rows() { return W <= 16 ? 2 : 1; }

    __m256i sse   = _mm256_setzero_si256(); // eight 32-bit sums of squares
    __m256i sum16 = _mm256_setzero_si256(); // sixteen 16-bit sums of differences
    __m256i sum32 = _mm256_setzero_si256(); // eight 32-bit sums, widened from sum16

    template <bool kSum> void add_diff(__m256i d) {
        sse = _mm256_add_epi32(sse, _mm256_madd_epi16(d, d));
        if (kSum)
            sum16 = _mm256_add_epi16(sum16, d);
    }
    template <bool kSum> void add(__m256i s, __m256i r) {
        const __m256i w = difference_weights();
        add_diff<kSum>(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(s, r), w));
        add_diff<kSum>(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(s, r), w));
    }
    template <int W, bool kSum> void step(const uint8_t *src, ptrdiff_t ss, const uint8_t *ref, ptrdiff_t rs) {
        static_assert(W == 8 || W == 16 || W % 32 == 0, "widths of whole vectors");
        if (W == 8) {
            // Sixteen pairs: both interleaves of the 128-bit rows in one register.
            const __m128i s = load_8x2(src, ss), r = load_8x2(ref, rs);
            add_diff<kSum>(_mm256_maddubs_epi16(
                _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(s, r)), _mm_unpackhi_epi8(s, r), 1),
                difference_weights()));
        } else if (W == 16) {
            add<kSum>(load_16x2(src, ss), load_16x2(ref, rs));
        } else {
            for (int x = 0; x < W; x += 32)
                add<kSum>(_mm256_loadu_si256((const __m256i *)(src + x)), _mm256_loadu_si256((const __m256i *)(ref + x)));
        }
    }
    void widen() {
        sum32 = _mm256_add_epi32(sum32, _mm256_madd_epi16(sum16, _mm256_set1_epi16(1)));
        sum16 = _mm256_setzero_si256();
    }
    uint32_t sse_total() const { return (uint32_t)add_lanes(sse); }
    int32_t  sum_total() const { return add_lanes(sum32); }
};

/* The taps halved, (16 - 2k, 2k), on interleaved neighbour bytes: one
 * multiply-add per sixteen outputs, (x + 8) >> 4 gives the same values as the
 * seven-bit taps. Offset 4 is the rounding average. Unpacking and packing
 * work within 128-bit halves alike, so the sample order comes back. */
struct Blend {
    static constexpr int kWidest = 32;

    static __m256i taps_of(int k) { return _mm256_set1_epi16((int16_t)((2 * k) << 8 | (16 - 2 * k))); }
    static __m256i lerp16(__m256i pairs, __m256i taps) {
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(pairs, taps), _mm256_set1_epi16(8)), 4);
    }
    template <int N> static void blend(const uint8_t *a, const uint8_t *b, int k, uint8_t *dst) {
        static_assert(N == 16 || N == 32, "segments of 16 or 32 bytes");
        if (N == 16) {
            const __m128i x = _mm_loadu_si128((const __m128i *)a), y = _mm_loadu_si128((const __m128i *)b);
            if (k == 4) {
                _mm_storeu_si128((__m128i *)dst, _mm_avg_epu8(x, y));
                return;
            }
            // Both halves of the interleave in one register, low pairs first.
            const __m256i v = lerp16(
                _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(x, y)), _mm_unpackhi_epi8(x, y), 1),
                taps_of(k));
            _mm_storeu_si128((__m128i *)dst, _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
        } else {
            const __m256i x = _mm256_loadu_si256((const __m256i *)a), y = _mm256_loadu_si256((const __m256i *)b);
            if (k == 4) {
                _mm256_storeu_si256((__m256i *)dst, _mm256_avg_epu8(x, y));
                return;
            }
            const __m256i taps = taps_of(k);
            _mm256_storeu_si256((__m256i *)dst, _mm256_packus_epi16(lerp16(_mm256_unpacklo_epi8(x, y), taps),
                                                                    lerp16(_mm256_unpackhi_epi8(x, y), taps)));
        }
    }
};

/* 10-bit rows: width 8 two rows per step (one per 128-bit half), wider
 * blocks one row of 16-sample vectors; squares and differences multiply-added
 * into eight 32-bit lanes (each takes at most 2,048 squares). */
struct HighbdAcc {
    template <int W> static constexpr int rows() { return W == 8 ? 2 : 1; }

    __m256i sse = _mm256_setzero_si256();
    __m256i sum = _mm256_setzero_si256();

    void add(__m256i a, __m256i b) {
        const __m256i d = _mm256_sub_epi16(a, b);
        sse             = _mm256_add_epi32(sse, _mm256_madd_epi16(d, d));
        sum             = _mm256_add_epi32(sum, _mm256_madd_epi16(d, _mm256_set1_epi16(1)));
    }
    static __m256i load_8x2(const uint16_t *p, ptrdiff_t stride) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)p)),
                                       _mm_loadu_si128((const __m128i *)(p + stride)), 1);
    }
    template <int W> void step(const uint16_t *a, ptrdiff_t as, const uint16_t *b, ptrdiff_t bs) {
        static_assert(W == 8 || W % 16 == 0, "rows of whole vectors");
        if (W == 8) {
            add(load_8x2(a, as), load_8x2(b, bs));
        } else {
            for (int x = 0; x < W; x += 16)
                add(_mm256_loadu_si256((const __m256i *)(a + x)), _mm256_loadu_si256((const __m256i *)(b + x)));
        }
    }
    uint64_t sse_total() const {
        const __m256i z = _mm256_setzero_si256();
        const __m256i x = _mm256_add_epi64(_mm256_unpacklo_epi32(sse, z), _mm256_unpackhi_epi32(sse, z));
        __m128i       y = _mm_add_epi64(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        y               = _mm_add_epi64(y, _mm_unpackhi_epi64(y, y));
        return (uint64_t)_mm_cvtsi128_si64(y);
    }
    int32_t sum_total() const { return add_lanes(sum); }
};

/* Eight 16-bit samples per add, widened to 32 bits: the squares and sums
 * wrap modulo 2^32 as the scalar kernel's do, whatever the sample values. */
struct WrappingAcc {
    static constexpr int kStep = 8;

    __m256i sse = _mm256_setzero_si256();
    __m256i sum = _mm256_setzero_si256();

    void add(const uint16_t *a, const uint16_t *b) {
        const __m256i d = _mm256_sub_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)a)),
                                           _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)b)));
        sse             = _mm256_add_epi32(sse, _mm256_mullo_epi32(d, d));
        sum             = _mm256_add_epi32(sum, d);
    }
    uint32_t sse_total() const { return (uint32_t)add_lanes(sse); }
    int32_t  sum_total() const { return add_lanes(sum); }
};

} // namespace

#define RYX_DEFINE_VARIANCE_AVX2(w, h) RYX_VARIANCE_ENTRY(w, h, avx2, Acc)
RYX_VARIANCE_SIZES_FROM_8(RYX_DEFINE_VARIANCE_AVX2)
#undef RYX_DEFINE_VARIANCE_AVX2

extern "C" uint32_t ryx_aom_mse16x16_avx2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                                          int32_t ref_stride, uint32_t *sse) {
    return ryx::variance_rows::mse16x16<Acc>(src, src_stride, ref, ref_stride, sse);
}

namespace {
template <int W, int H>
uint32_t subpel_variance_avx2(const uint8_t *src, int32_t src_stride, int32_t xoffset, int32_t yoffset,
                              const uint8_t *ref, int32_t ref_stride, uint32_t *sse) {
    return ryx::variance_rows::subpel_variance<Acc, Blend, W, H>(src, src_stride, xoffset, yoffset, ref, ref_stride,
                                                                 sse);
}
} // namespace
#define RYX_DEFINE_SUBPEL_VARIANCE_AVX2(w, h) RYX_SUBPEL_VARIANCE_ENTRY(w, h, avx2, subpel_variance_avx2)
RYX_SUBPEL_VARIANCE_SIZES_AVX2(RYX_DEFINE_SUBPEL_VARIANCE_AVX2)
#undef RYX_DEFINE_SUBPEL_VARIANCE_AVX2

#define RYX_DEFINE_HIGHBD_VARIANCE_AVX2(w, h) RYX_HIGHBD_10_VARIANCE_ENTRY(w, h, avx2, HighbdAcc)
RYX_HIGHBD_VARIANCE_SIZES_AVX2(RYX_DEFINE_HIGHBD_VARIANCE_AVX2)
#undef RYX_DEFINE_HIGHBD_VARIANCE_AVX2

extern "C" uint32_t variance_highbd_avx2(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride,
                                         int32_t w, int32_t h, uint32_t *sse) {
    uint32_t s;
    int32_t  sum;
    if (!ryx::variance_rows::wrapping_moments<WrappingAcc>(a, a_stride, b, b_stride, w, h, &s, &sum))
        return variance_highbd_c(a, a_stride, b, b_stride, w, h, sse);
    *sse = s;
    return ryx_variance_from_sums(s, sum, (uint64_t)((int64_t)w * h));
}
