/*
 * The 64-point transform regions, eight coefficients at a time: the energy
 * AV1 drops from a block with a 64-sample side (everything outside its
 * top-left 32x32), and the move of a 64-wide block's kept 32 columns to row
 * stride 32. Equal to the scalar handlers: the squares are exact 64-bit
 * products and their sum wraps as the scalar one does.
 */
#include <immintrin.h>

#include "transform/transforms.h"

namespace {

/* Sum of squares of `height` rows of `width` (a multiple of 8) values. */
uint64_t sum_squares_region(const int32_t *src, int stride, int width, int height) {
    __m256i acc = _mm256_setzero_si256();
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; c += 8) {
            const __m256i v = _mm256_loadu_si256((const __m256i *)(src + r * stride + c));
            acc             = _mm256_add_epi64(acc, _mm256_mul_epi32(v, v));
            const __m256i o = _mm256_srli_epi64(v, 32);
            acc             = _mm256_add_epi64(acc, _mm256_mul_epi32(o, o));
        }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256((__m256i *)lanes, acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

template <int W, int H>
uint64_t handle_region(int32_t *output, bool energy) {
    constexpr int kept_rows = H < 32 ? H : 32;
    uint64_t      e         = 0;
    if (energy) {
        if (W == 64)
            e += sum_squares_region(output + 32, 64, 32, kept_rows);
        if (H == 64)
            e += sum_squares_region(output + 32 * W, W, W, 32);
    }
    /* Upwards: row r's new place ends before its old one starts (r >= 1),
     * and only rows already moved lie below it. */
    if (W == 64)
        for (int r = 1; r < kept_rows; ++r) {
            const int32_t *src = output + 64 * r;
            int32_t       *dst = output + 32 * r;
            const __m256i  a = _mm256_loadu_si256((const __m256i *)src), b = _mm256_loadu_si256((const __m256i *)(src + 8));
            const __m256i  c = _mm256_loadu_si256((const __m256i *)(src + 16)), d = _mm256_loadu_si256((const __m256i *)(src + 24));
            _mm256_storeu_si256((__m256i *)dst, a);
            _mm256_storeu_si256((__m256i *)(dst + 8), b);
            _mm256_storeu_si256((__m256i *)(dst + 16), c);
            _mm256_storeu_si256((__m256i *)(dst + 24), d);
        }
    return e;
}

} // namespace

#define RYX_DEFINE_HANDLE_AVX2(w, h)                                                                                \
    uint64_t ryx_handle_transform##w##x##h##_avx2(int32_t *output) { return handle_region<w, h>(output, true); }     \
    uint64_t ryx_handle_transform##w##x##h##_N2_N4_avx2(int32_t *output) { return handle_region<w, h>(output, false); }
RYX_DEFINE_HANDLE_AVX2(16, 64)
RYX_DEFINE_HANDLE_AVX2(32, 64)
RYX_DEFINE_HANDLE_AVX2(64, 16)
RYX_DEFINE_HANDLE_AVX2(64, 32)
RYX_DEFINE_HANDLE_AVX2(64, 64)
#undef RYX_DEFINE_HANDLE_AVX2
