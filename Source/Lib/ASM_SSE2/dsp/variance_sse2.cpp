#include <emmintrin.h>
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

inline int32_t add_lanes(__m128i x) {
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

/* Width 4 takes two rows per step (side by side in one vector), wider
 * blocks one row of 8 or 16-byte loads, widened to 16 bits. */
struct Acc {
    static constexpr int kLanes = 8;
    template <int W> static constexpr int rows() { return W == 4 ? 2 : 1; }

    __m128i sse   = _mm_setzero_si128(); // four 32-bit sums of squares
    __m128i sum16 = _mm_setzero_si128(); // eight 16-bit sums of differences
    __m128i sum32 = _mm_setzero_si128(); // four 32-bit sums, widened from sum16

    template <bool kSum> void add_diff(__m128i d) {
        sse = _mm_add_epi32(sse, _mm_madd_epi16(d, d));
        if (kSum)
            sum16 = _mm_add_epi16(sum16, d);
    }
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
    void widen() {
        sum32 = _mm_add_epi32(sum32, _mm_madd_epi16(sum16, _mm_set1_epi16(1)));
        sum16 = _mm_setzero_si128();
    }
    uint32_t sse_total() const { return (uint32_t)add_lanes(sse); }
    int32_t  sum_total() const { return add_lanes(sum32); }
};

} // namespace

#define RYX_DEFINE_VARIANCE_SSE2(w, h)                                                                           \
    extern "C" uint32_t ryx_aom_variance##w##x##h##_sse2(const uint8_t *src, int32_t src_stride,                 \
                                                         const uint8_t *ref, int32_t ref_stride, uint32_t *sse) { \
        return ryx::variance_rows::variance<Acc, w, h>(src, src_stride, ref, ref_stride, sse);                   \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_VARIANCE_SSE2)
#undef RYX_DEFINE_VARIANCE_SSE2

extern "C" uint32_t ryx_aom_mse16x16_sse2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                                          int32_t ref_stride, uint32_t *sse) {
    return ryx::variance_rows::mse16x16<Acc>(src, src_stride, ref, ref_stride, sse);
}
