/*
 * AVX-512 inverse transform and add of 16-bit samples: the shared driver on
 * sixteen 32-bit lanes for the sizes with both sides of at least 16. Smaller
 * sizes go to the AVX2 entry; blocks the driver does not serve (bit depths
 * other than 8 and 10, 64-point identities, 32/64-point ADSTs) to the scalar
 * kernel.
 */
#include <immintrin.h>

#include "transform/inv_transforms.h"
#include "transform/inv_txfm_hbd_driver.h"

/* GCC 12 takes the self-initialised placeholder of its own AVX-512 shift and
 * multiply intrinsics (_mm512_undefined_epi32) for an uninitialised value. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

struct Avx512 {
    using V                = __m512i;
    static constexpr int L = 16;
    static V zero() { return _mm512_setzero_si512(); }
    static V set1(int x) { return _mm512_set1_epi32(x); }
    static V load(const int32_t *p) { return _mm512_loadu_si512((const void *)p); }
    static void store(int32_t *p, V v) { _mm512_storeu_si512((void *)p, v); }
    static V add(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V mul(V a, V b) { return _mm512_mullo_epi32(a, b); }
    template <int K> static V srai(V a) { return _mm512_srai_epi32(a, K); }
    static V min(V a, V b) { return _mm512_min_epi32(a, b); }
    static V max(V a, V b) { return _mm512_max_epi32(a, b); }
    static bool is_zero(V a) { return _mm512_test_epi32_mask(a, a) == 0; }
    /* 4x4 transposes inside each 128-bit block of four rows, then the 4x4
     * transpose of the blocks themselves. */
    static void transpose(const V *in, V *out) {
        __m512i a[16], b[16];
        for (int i = 0; i < 8; ++i) {
            a[2 * i]     = _mm512_unpacklo_epi32(in[2 * i], in[2 * i + 1]);
            a[2 * i + 1] = _mm512_unpackhi_epi32(in[2 * i], in[2 * i + 1]);
        }
        for (int g = 0; g < 4; ++g) {
            b[4 * g + 0] = _mm512_unpacklo_epi64(a[4 * g + 0], a[4 * g + 2]);
            b[4 * g + 1] = _mm512_unpackhi_epi64(a[4 * g + 0], a[4 * g + 2]);
            b[4 * g + 2] = _mm512_unpacklo_epi64(a[4 * g + 1], a[4 * g + 3]);
            b[4 * g + 3] = _mm512_unpackhi_epi64(a[4 * g + 1], a[4 * g + 3]);
        }
        // b[4g + k] block q: column 4q + k of rows 4g .. 4g + 3.
        for (int k = 0; k < 4; ++k) {
            const __m512i t0 = _mm512_shuffle_i32x4(b[k], b[4 + k], 0x44);
            const __m512i t1 = _mm512_shuffle_i32x4(b[k], b[4 + k], 0xEE);
            const __m512i u0 = _mm512_shuffle_i32x4(b[8 + k], b[12 + k], 0x44);
            const __m512i u1 = _mm512_shuffle_i32x4(b[8 + k], b[12 + k], 0xEE);
            out[k]           = _mm512_shuffle_i32x4(t0, u0, 0x88);
            out[4 + k]       = _mm512_shuffle_i32x4(t0, u0, 0xDD);
            out[8 + k]       = _mm512_shuffle_i32x4(t1, u1, 0x88);
            out[12 + k]      = _mm512_shuffle_i32x4(t1, u1, 0xDD);
        }
    }
    static V load_px(const uint16_t *p) { return _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i *)p)); }
    /* Lanes already in [0, 65535]: the truncating narrowing keeps them. */
    static void store_px(uint16_t *p, V v) { _mm256_storeu_si256((__m256i *)p, _mm512_cvtepi32_epi16(v)); }
};
using Drv = ryx_inv_hbd::Driver<Avx512>;

} // namespace

void ryx_av1_highbd_inv_txfm2d_add_avx512(const int32_t *input, const uint16_t *output_r, int32_t stride_r,
                                          uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size,
                                          int32_t bd) {
    if ((unsigned)tx_size < TX_SIZES_ALL && Tx_Width[tx_size] >= 16 && Tx_Height[tx_size] >= 16)
        Drv::add(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
    else
        ryx_av1_highbd_inv_txfm2d_add_avx2(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
}

#define RYX_INV_HBD_NAME(s) ryx_av1_inv_txfm2d_add_##s##_avx512
#define RYX_INV_HBD_LEVEL_FN ryx_av1_highbd_inv_txfm2d_add_avx512
RYX_INV_TXFM_HBD_AVX512_SQUARE_SIZES(RYX_DEFINE_INV_HBD_SQUARE)
RYX_INV_TXFM_HBD_AVX512_LONG_SIZES(RYX_DEFINE_INV_HBD_LONG)
