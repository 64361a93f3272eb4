#include <emmintrin.h>
#include <string.h>

#include "dsp/variance.h"

namespace {

inline __m128i load_4x2(const uint8_t *p, ptrdiff_t stride) {
    int32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + stride, 4);
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
}

struct Moments {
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
    void widen() {
        sum32 = _mm_add_epi32(sum32, _mm_madd_epi16(sum16, _mm_set1_epi16(1)));
        sum16 = _mm_setzero_si128();
    }
};

inline int32_t add_lanes(__m128i x) {
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

constexpr int log2_of(uint32_t n) { return n == 1 ? 0 : 1 + log2_of(n / 2); }

/* Sum and sum of squares of source - reference over a W x H block (W = 4,
 * 8, 16, 32, 64 or 128). A 16-bit sum lane takes at most 128 differences of
 * magnitude 255 before it is widened: rows are taken in groups of
 * 1024 / W (eight lanes, W / 8 differences per lane and row). */
template <int W, int H, bool kSum>
void block_moments(const uint8_t *src, ptrdiff_t src_stride, const uint8_t *ref, ptrdiff_t ref_stride,
                   uint32_t *sse, int32_t *sum) {
    static_assert(W == 4 || W == 8 || W == 16 || W == 32 || W == 64 || W == 128, "widths of whole vectors");
    constexpr int kGroup = 1024 / W < H ? 1024 / W : H;
    static_assert(H % kGroup == 0 && kGroup % 2 == 0, "whole groups of row pairs");
    Moments m;
    for (int g = 0; g < H; g += kGroup) {
        if (W == 4) {
            for (int i = 0; i < kGroup; i += 2, src += 2 * src_stride, ref += 2 * ref_stride)
                m.add8<kSum>(load_4x2(src, src_stride), load_4x2(ref, ref_stride));
        } else if (W == 8) {
            for (int i = 0; i < kGroup; ++i, src += src_stride, ref += ref_stride)
                m.add8<kSum>(_mm_loadl_epi64((const __m128i *)src), _mm_loadl_epi64((const __m128i *)ref));
        } else {
            for (int i = 0; i < kGroup; ++i, src += src_stride, ref += ref_stride)
                for (int x = 0; x < W; x += 16)
                    m.add16<kSum>(_mm_loadu_si128((const __m128i *)(src + x)),
                                  _mm_loadu_si128((const __m128i *)(ref + x)));
        }
        if (kSum)
            m.widen();
    }
    *sse = (uint32_t)add_lanes(m.sse);
    *sum = kSum ? add_lanes(m.sum32) : 0;
}

template <int W, int H>
uint32_t variance(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride, uint32_t *sse) {
    int32_t sum;
    block_moments<W, H, true>(src, src_stride, ref, ref_stride, sse, &sum);
    // The square is never negative: the shift is the exact division by W * H.
    return *sse - (uint32_t)(((int64_t)sum * sum) >> log2_of(W * H));
}

} // namespace

#define RYX_DEFINE_VARIANCE_SSE2(w, h)                                                                      \
    extern "C" uint32_t ryx_aom_variance##w##x##h##_sse2(const uint8_t *src, int32_t src_stride,            \
                                                         const uint8_t *ref, int32_t ref_stride, uint32_t *sse) { \
        return variance<w, h>(src, src_stride, ref, ref_stride, sse);                                       \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_VARIANCE_SSE2)
#undef RYX_DEFINE_VARIANCE_SSE2

extern "C" uint32_t ryx_aom_mse16x16_sse2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                                          int32_t ref_stride, uint32_t *sse) {
    int32_t unused;
    block_moments<16, 16, false>(src, src_stride, ref, ref_stride, sse, &unused);
    return *sse;
}
