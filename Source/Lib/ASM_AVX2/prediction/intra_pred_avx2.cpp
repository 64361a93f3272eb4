/*
 * AVX2 8-bit predictors of the wide blocks: DC, DC top, DC left, DC 128
 * and V of 32 and 64 wide, H of 32x32, and PAETH from 16 wide (sixteen
 * columns per vector of 16-bit lanes).
 */
#include <immintrin.h>

#include "intra_words_avx2.h"
#include "prediction/intra_pred_lanes.h"
#include "prediction/intra_prediction.h"

namespace {

// Byte lanes for the predictors that only average, copy or repeat samples; nothing here widens a
// sample except the sum, so a whole 32-byte vector is moved at a time.
struct Bytes {
    using V                   = __m256i;
    static constexpr int kBytes = 32;

    template <int N> static V load(const uint8_t *p) {
        static_assert(N == 32, "whole vectors");
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    template <int N> static void store(uint8_t *p, V v) {
        static_assert(N == 32, "whole vectors");
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    // The sum of absolute differences against zero adds each group of eight bytes into a 64-bit
    // lane. Thirty-two bytes of 255 give 8160, so the low 32 bits of each lane hold the whole
    // partial sum.
    template <int N> static uint32_t sum(const uint8_t *p) {
        static_assert(N == 16 || N == 32, "16 or 32 bytes");
        __m128i s;
        if (N == 16) {
            s = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
        } else {
            const __m256i t = _mm256_sad_epu8(load<32>(p), _mm256_setzero_si256());
            // Folds four partial sums into two, the layout the 16-byte case already has.
            s = _mm_add_epi64(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        }
        return (uint32_t)(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
    }
    static V    splat(uint8_t b) { return _mm256_set1_epi8((char)b); }
    // One vector for each of four rows, each filled with that row's left sample; exactly left[0]
    // to left[3] are read.
    static void splat4(const uint8_t *left, V v[4]) {
        for (int r = 0; r < 4; ++r) v[r] = _mm256_set1_epi8((char)left[r]);
    }
};

// PAETH needs signed differences that do not fit a byte: left + above - corner runs from -255 to
// 510. Samples are therefore widened to 16 bits, and the arithmetic comes from WordOps.
struct Words : WordOps {
    static constexpr int kLanes = 16;
    template <int N> static W widen(const uint8_t *p) {
        static_assert(N == 16, "whole vectors");
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    template <int N> static void pack_store(uint8_t *p, W w) {
        static_assert(N == 16, "whole vectors");
        // Packing the two 128-bit halves as separate operands keeps columns 0-15 in order; a
        // 256-bit pack would interleave the halves.
        const __m128i b = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), b);
    }
};

} // namespace

extern "C" {

// Defines one exported function that forwards to the shared template k, with L as the lane type
// and w and h fixed at compile time.
#define RYX_AVX2_PRED(k, w, h, L)                                                                             \
    void ryx_aom_##k##_predictor_##w##x##h##_avx2(uint8_t *dst, ptrdiff_t stride, const uint8_t *above,       \
                                                  const uint8_t *left) {                                      \
        ryx::intra_lanes::k<L, w, h>(dst, stride, above, left);                                               \
    }
// Applies X to the six block sizes 32 and 64 wide, so one line below defines six functions.
#define RYX_AVX2_WIDE(X, k)                                                                                   \
    X(k, 32, 16, Bytes) X(k, 32, 32, Bytes) X(k, 32, 64, Bytes) X(k, 64, 16, Bytes) X(k, 64, 32, Bytes)       \
    X(k, 64, 64, Bytes)
RYX_AVX2_WIDE(RYX_AVX2_PRED, dc)
RYX_AVX2_WIDE(RYX_AVX2_PRED, dc_top)
RYX_AVX2_WIDE(RYX_AVX2_PRED, dc_left)
RYX_AVX2_WIDE(RYX_AVX2_PRED, dc_128)
RYX_AVX2_WIDE(RYX_AVX2_PRED, v)
RYX_AVX2_PRED(h, 32, 32, Bytes)
RYX_AVX2_PRED(paeth, 16, 8, Words)
RYX_AVX2_PRED(paeth, 16, 16, Words)
RYX_AVX2_PRED(paeth, 16, 32, Words)
RYX_AVX2_PRED(paeth, 16, 64, Words)
RYX_AVX2_PRED(paeth, 32, 16, Words)
RYX_AVX2_PRED(paeth, 32, 32, Words)
RYX_AVX2_PRED(paeth, 32, 64, Words)
RYX_AVX2_PRED(paeth, 64, 16, Words)
RYX_AVX2_PRED(paeth, 64, 32, Words)
RYX_AVX2_PRED(paeth, 64, 64, Words)
#undef RYX_AVX2_WIDE
#undef RYX_AVX2_PRED

} // extern "C"
