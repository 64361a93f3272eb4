/*
 * SSE2 8-bit DC, DC top, DC left, DC 128, V and H predictors of the blocks
 * up to 16 wide (and H up to 64 wide). Each reads only the edge samples its
 * mode uses: a 4-sample side is one 32-bit load, never 8 bytes.
 */
#include <emmintrin.h>
#include <string.h>

#include "prediction/intra_pred_lanes.h"
#include "prediction/intra_prediction.h"

namespace {

struct Bytes {
    using V                   = __m128i;
    static constexpr int kBytes = 16;

    template <int N> static V load(const uint8_t *p) {
        static_assert(N == 4 || N == 8 || N == 16, "4, 8 or 16 bytes");
        if (N == 4) {
            int32_t x;
            memcpy(&x, p, 4);
            return _mm_cvtsi32_si128(x);
        }
        if (N == 8)
            return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    template <int N> static void store(uint8_t *p, V v) {
        if (N == 4) {
            const int32_t x = _mm_cvtsi128_si32(v);
            memcpy(p, &x, 4);
        } else if (N == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
        }
    }
    // Sums against zero: one 16-bit total per 8 bytes, in each half.
    template <int N> static uint32_t sum(const uint8_t *p) {
        const __m128i s = _mm_sad_epu8(load<N>(p), _mm_setzero_si128());
        return (uint32_t)(_mm_cvtsi128_si32(s) + (N == 16 ? _mm_cvtsi128_si32(_mm_srli_si128(s, 8)) : 0));
    }
    static V    splat(uint8_t b) { return _mm_set1_epi8((char)b); }
    static void splat4(const uint8_t *left, V v[4]) {
        __m128i x = load<4>(left);
        x         = _mm_unpacklo_epi8(x, x);
        x         = _mm_unpacklo_epi16(x, x);
        v[0]      = _mm_shuffle_epi32(x, 0x00);
        v[1]      = _mm_shuffle_epi32(x, 0x55);
        v[2]      = _mm_shuffle_epi32(x, 0xaa);
        v[3]      = _mm_shuffle_epi32(x, 0xff);
    }
};

} // namespace

extern "C" {

#define RYX_SSE2_PRED(k, w, h)                                                                                \
    void ryx_aom_##k##_predictor_##w##x##h##_sse2(uint8_t *dst, ptrdiff_t stride, const uint8_t *above,       \
                                                  const uint8_t *left) {                                      \
        ryx::intra_lanes::k<Bytes, w, h>(dst, stride, above, left);                                           \
    }
#define RYX_SSE2_SIZES(X, k)                                                                                  \
    X(k, 4, 8) X(k, 4, 16) X(k, 8, 4) X(k, 8, 16) X(k, 8, 32) X(k, 16, 4) X(k, 16, 8) X(k, 16, 32)             \
    X(k, 16, 64) X(k, 32, 8)
RYX_SSE2_SIZES(RYX_SSE2_PRED, dc)
RYX_SSE2_SIZES(RYX_SSE2_PRED, dc_top)
RYX_SSE2_SIZES(RYX_SSE2_PRED, dc_left)
RYX_SSE2_SIZES(RYX_SSE2_PRED, dc_128)
RYX_SSE2_SIZES(RYX_SSE2_PRED, v)
RYX_SSE2_SIZES(RYX_SSE2_PRED, h)
RYX_SSE2_PRED(h, 32, 16)
RYX_SSE2_PRED(h, 32, 64)
RYX_SSE2_PRED(h, 64, 16)
RYX_SSE2_PRED(h, 64, 32)
RYX_SSE2_PRED(h, 64, 64)
// The squares 4x4 to 32x32 are instruction-level kernels
// (ASM_X86/prediction/intra_pred_sse2.asm).
#undef RYX_SSE2_SIZES
#undef RYX_SSE2_PRED

} // extern "C"
