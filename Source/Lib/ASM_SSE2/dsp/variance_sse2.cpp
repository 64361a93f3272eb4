#include <emmintrin.h>
#include <string.h>

#include "dsp/variance.h"
#include "dsp/variance_rows.h"
#include "dsp/variance_rows_sse.h"

namespace {

/* Width 4 takes two rows per step (side by side in one vector), wider
 * blocks one row of 8 or 16-byte loads, widened to 16 bits. */
struct Acc : SseSums {
    template <int W> static constexpr int rows() { return W == 4 ? 2 : 1; }

    /* The low eight bytes of s and r. */
    template <bool kSum> void add8(__m128i s, __m128i r) {
        const __m128i z = _mm_setzero_si128();
        add_diff<kSum>(_mm_sub_epi16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(r, z)));
    }
    template <bool kSum> void add16(__m128i s, __m128i r) {
        const __m128i z = _mm_setzero_si128();
        add8<kSum>(s, r);
        add_diff<kSum>(_mm_sub_epi16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(r, z)));
    }
    template <int W, bool kSum> void step(const uint8_t *src, ptrdiff_t ss, const uint8_t *ref, ptrdiff_t rs) {
        static_assert(W == 4 || W == 8 || W % 16 == 0, "widths of whole vectors");
        if (W == 4) {
            add8<kSum>(load_4x2(src, ss), load_4x2(ref, rs));
        } else if (W == 8) {
            add8<kSum>(_mm_loadl_epi64((const __m128i *)src), _mm_loadl_epi64((const __m128i *)ref));
        } else {
            for (int x = 0; x < W; x += 16)
                add16<kSum>(_mm_loadu_si128((const __m128i *)(src + x)), _mm_loadu_si128((const __m128i *)(ref + x)));
        }
    }
};

/* The bilinear taps in 16-bit lanes: a (128 - 16k) + b 16k + 64 stays below
 * 2^15, so plain 16-bit products serve. */
struct Blend {
    static constexpr int kWidest = 16;

    template <int N> static void blend(const uint8_t *a, const uint8_t *b, int k, uint8_t *dst) {
        const __m128i f0 = _mm_set1_epi16((int16_t)(128 - 16 * k)), f1 = _mm_set1_epi16((int16_t)(16 * k));
        blend_segment<N>(a, b, k, dst, [f0, f1](__m128i x, __m128i y) {
            const __m128i z = _mm_setzero_si128();
            x               = _mm_mullo_epi16(_mm_unpacklo_epi8(x, z), f0);
            y               = _mm_mullo_epi16(_mm_unpacklo_epi8(y, z), f1);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, y), _mm_set1_epi16(64)), 7);
        });
    }
};

/* 10-bit rows of 8 samples: one multiply-add for the squares, one against
 * ones for the differences, both into four 32-bit lanes (each takes at most
 * 4,096 squares over a 128x128 block). */
struct HighbdAcc {
    template <int W> static constexpr int rows() { return 1; }

    __m128i sse = _mm_setzero_si128();
    __m128i sum = _mm_setzero_si128();

    template <int W> void step(const uint16_t *a, ptrdiff_t, const uint16_t *b, ptrdiff_t) {
        static_assert(W % 8 == 0, "rows of whole vectors");
        for (int x = 0; x < W; x += 8) {
            const __m128i d = _mm_sub_epi16(_mm_loadu_si128((const __m128i *)(a + x)),
                                            _mm_loadu_si128((const __m128i *)(b + x)));
            sse             = _mm_add_epi32(sse, _mm_madd_epi16(d, d));
            sum             = _mm_add_epi32(sum, _mm_madd_epi16(d, _mm_set1_epi16(1)));
        }
    }
    uint64_t sse_total() const {
        const __m128i z = _mm_setzero_si128();
        __m128i       x = _mm_add_epi64(_mm_unpacklo_epi32(sse, z), _mm_unpackhi_epi32(sse, z));
        x               = _mm_add_epi64(x, _mm_unpackhi_epi64(x, x));
        uint64_t v;
        _mm_storel_epi64((__m128i *)&v, x);
        return v;
    }
    int32_t sum_total() const { return add_lanes(sum); }
};

} // namespace

#define RYX_DEFINE_VARIANCE_SSE2(w, h)                                                                           \
    extern "C" uint32_t ryx_aom_variance##w##x##h##_sse2(const uint8_t *src, int32_t src_stride,                 \
                                                         const uint8_t *ref, int32_t ref_stride, uint32_t *sse) { \
        return ryx::variance_rows::variance<Acc, w, h>(src, src_stride, ref, ref_stride, sse);                   \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_VARIANCE_SSE2)
#undef RYX_DEFINE_VARIANCE_SSE2

#define RYX_DEFINE_SUBPEL_VARIANCE_SSE2(w, h)                                                                     \
    extern "C" uint32_t ryx_aom_sub_pixel_variance##w##x##h##_sse2(const uint8_t *src, int32_t src_stride,        \
                                                                   int32_t xoffset, int32_t yoffset,             \
                                                                   const uint8_t *ref, int32_t ref_stride,       \
                                                                   uint32_t *sse) {                              \
        return ryx::variance_rows::subpel_variance<Acc, Blend, w, h>(src, src_stride, xoffset, yoffset, ref,      \
                                                                     ref_stride, sse);                           \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_SUBPEL_VARIANCE_SSE2)
#undef RYX_DEFINE_SUBPEL_VARIANCE_SSE2

extern "C" uint32_t ryx_aom_mse16x16_sse2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                                          int32_t ref_stride, uint32_t *sse) {
    return ryx::variance_rows::mse16x16<Acc>(src, src_stride, ref, ref_stride, sse);
}

#define RYX_DEFINE_HIGHBD_VARIANCE_SSE2(w, h)                                                                     \
    extern "C" uint32_t ryx_aom_highbd_10_variance##w##x##h##_sse2(const uint8_t *src, int32_t src_stride,        \
                                                                   const uint8_t *ref, int32_t ref_stride,       \
                                                                   uint32_t *sse) {                              \
        return ryx::variance_rows::highbd_10_variance<HighbdAcc, w, h>(src, src_stride, ref, ref_stride, sse);    \
    }
RYX_HIGHBD_VARIANCE_SIZES_SSE2(RYX_DEFINE_HIGHBD_VARIANCE_SSE2)
#undef RYX_DEFINE_HIGHBD_VARIANCE_SSE2

/* The sum of squares of a 16x16 block of 16-bit words, not rounded. */
extern "C" void ryx_aom_highbd_8_mse16x16_sse2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                                               int32_t ref_stride, uint32_t *sse) {
    uint64_t total;
    int64_t  sum;
    ryx::variance_rows::highbd_moments<HighbdAcc, 16, 16>(ryx_samples_of_halved(src), src_stride,
                                                          ryx_samples_of_halved(ref), ref_stride, &total, &sum);
    *sse = (uint32_t)total;
}
