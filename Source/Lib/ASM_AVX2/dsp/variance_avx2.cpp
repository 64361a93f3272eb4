#include <immintrin.h>
#include <string.h>

#include "dsp/variance.h"

namespace {

/* Per-byte weights +1 (source) and -1 (reference): one multiply-add of an
 * interleaved source/reference vector gives sixteen exact differences. */
inline __m256i difference_weights() { return _mm256_set1_epi16((int16_t)0xFF01); }

inline __m128i load_8x2(const uint8_t *p, ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)p), _mm_loadl_epi64((const __m128i *)(p + stride)));
}

struct Moments {
    __m256i sse   = _mm256_setzero_si256(); // eight 32-bit sums of squares
    __m256i sum16 = _mm256_setzero_si256(); // sixteen 16-bit sums of differences
    __m256i sum32 = _mm256_setzero_si256(); // eight 32-bit sums, widened from sum16

    template <bool kSum> void add(__m256i s, __m256i r) {
        const __m256i w  = difference_weights();
        const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(s, r), w);
        const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(s, r), w);
        sse              = _mm256_add_epi32(sse, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
        if (kSum)
            sum16 = _mm256_add_epi16(sum16, _mm256_add_epi16(lo, hi));
    }
    template <bool kSum> void add_8x2(__m128i s, __m128i r) {
        // Sixteen pairs: both interleaves of the 128-bit vectors in one register.
        const __m256i d = _mm256_maddubs_epi16(
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(s, r)), _mm_unpackhi_epi8(s, r), 1),
            difference_weights());
        sse = _mm256_add_epi32(sse, _mm256_madd_epi16(d, d));
        if (kSum)
            sum16 = _mm256_add_epi16(sum16, d);
    }
    void widen() {
        sum32 = _mm256_add_epi32(sum32, _mm256_madd_epi16(sum16, _mm256_set1_epi16(1)));
        sum16 = _mm256_setzero_si256();
    }
};

inline int32_t add_lanes(__m256i v) {
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x         = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x         = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

constexpr int log2_of(uint32_t n) { return n == 1 ? 0 : 1 + log2_of(n / 2); }

/* Sum and sum of squares of source - reference over a W x H block (W = 8,
 * 16, 32, 64 or 128). A 16-bit sum lane takes at most 128 differences of
 * magnitude 255 before it is widened: rows are taken in groups of
 * 2048 / W (sixteen lanes, W / 16 differences per lane and row). */
template <int W, int H, bool kSum>
void block_moments(const uint8_t *src, ptrdiff_t src_stride, const uint8_t *ref, ptrdiff_t ref_stride,
                   uint32_t *sse, int32_t *sum) {
    static_assert(W == 8 || W == 16 || W == 32 || W == 64 || W == 128, "widths of whole vectors");
    constexpr int kGroup = 2048 / W < H ? 2048 / W : H;
    static_assert(H % kGroup == 0 && kGroup % 2 == 0, "whole groups of row pairs");
    Moments m;
    for (int g = 0; g < H; g += kGroup) {
        if (W == 8) {
            for (int i = 0; i < kGroup; i += 2, src += 2 * src_stride, ref += 2 * ref_stride)
                m.add_8x2<kSum>(load_8x2(src, src_stride), load_8x2(ref, ref_stride));
        } else if (W == 16) {
            for (int i = 0; i < kGroup; i += 2, src += 2 * src_stride, ref += 2 * ref_stride) {
                const __m256i s = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)src)),
                    _mm_loadu_si128((const __m128i *)(src + src_stride)), 1);
                const __m256i r = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)ref)),
                    _mm_loadu_si128((const __m128i *)(ref + ref_stride)), 1);
                m.add<kSum>(s, r);
            }
        } else {
            for (int i = 0; i < kGroup; ++i, src += src_stride, ref += ref_stride)
                for (int x = 0; x < W; x += 32)
                    m.add<kSum>(_mm256_loadu_si256((const __m256i *)(src + x)),
                                _mm256_loadu_si256((const __m256i *)(ref + x)));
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

#define RYX_DEFINE_VARIANCE_AVX2(w, h)                                                                      \
    extern "C" uint32_t ryx_aom_variance##w##x##h##_avx2(const uint8_t *src, int32_t src_stride,            \
                                                         const uint8_t *ref, int32_t ref_stride, uint32_t *sse) { \
        return variance<w, h>(src, src_stride, ref, ref_stride, sse);                                       \
    }
RYX_VARIANCE_SIZES_FROM_8(RYX_DEFINE_VARIANCE_AVX2)
#undef RYX_DEFINE_VARIANCE_AVX2

extern "C" uint32_t ryx_aom_mse16x16_avx2(const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                                          int32_t ref_stride, uint32_t *sse) {
    int32_t unused;
    block_moments<16, 16, false>(src, src_stride, ref, ref_stride, sse, &unused);
    return *sse;
}
