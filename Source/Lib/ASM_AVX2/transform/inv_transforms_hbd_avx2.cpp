/*
 * AVX2 inverse transform and add of 16-bit samples: the shared driver on
 * eight 32-bit lanes, sizes with a 4-sample side on the four-lane one. Blocks
 * it does not serve (bit depths other than 8 and 10, 64-point identities) go to the scalar kernels.
 */
#include <immintrin.h>

#include "transform/inv_transforms.h"
#include "transform/inv_txfm_hbd_driver.h"
#include "transform/inv_txfm_hbd_ops_sse41.h"

namespace {

struct Avx2 {
    using V                = __m256i;
    static constexpr int L = 8;
    static V zero() { return _mm256_setzero_si256(); }
    static V set1(int x) { return _mm256_set1_epi32(x); }
    static V load(const int32_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    static void store(int32_t *p, V v) { _mm256_storeu_si256((__m256i *)p, v); }
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
    template <int K> static V srai(V a) { return _mm256_srai_epi32(a, K); }
    static V min(V a, V b) { return _mm256_min_epi32(a, b); }
    static V max(V a, V b) { return _mm256_max_epi32(a, b); }
    static bool is_zero(V a) { return _mm256_testz_si256(a, a) != 0; }
    static void transpose(const V *in, V *out) {
        __m256i a[8], b[8];
        for (int i = 0; i < 4; ++i) {
            a[2 * i]     = _mm256_unpacklo_epi32(in[2 * i], in[2 * i + 1]);
            a[2 * i + 1] = _mm256_unpackhi_epi32(in[2 * i], in[2 * i + 1]);
        }
        for (int i = 0; i < 2; ++i) {
            b[4 * i + 0] = _mm256_unpacklo_epi64(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 1] = _mm256_unpackhi_epi64(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 2] = _mm256_unpacklo_epi64(a[4 * i + 1], a[4 * i + 3]);
            b[4 * i + 3] = _mm256_unpackhi_epi64(a[4 * i + 1], a[4 * i + 3]);
        }
        for (int i = 0; i < 4; ++i) {
            out[i]     = _mm256_permute2x128_si256(b[i], b[4 + i], 0x20);
            out[i + 4] = _mm256_permute2x128_si256(b[i], b[4 + i], 0x31);
        }
    }
    static V load_px(const uint16_t *p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)p)); }
    static void store_px(uint16_t *p, V v) {
        const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
        _mm_storeu_si128((__m128i *)p, _mm_packus_epi32(lo, hi));
    }
};
using Drv  = ryx_inv_hbd::Driver<Avx2>;
using Drv4 = ryx_inv_hbd::Driver<Sse41>;

} // namespace

void ryx_av1_highbd_inv_txfm2d_add_avx2(const int32_t *input, const uint16_t *output_r, int32_t stride_r,
                                        uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size,
                                        int32_t bd) {
    if ((unsigned)tx_size < TX_SIZES_ALL && (Tx_Width[tx_size] == 4 || Tx_Height[tx_size] == 4))
        Drv4::add(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
    else
        Drv::add(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
}

#define RYX_INV_HBD_NAME(s) ryx_av1_inv_txfm2d_add_##s##_avx2
#define RYX_INV_HBD_LEVEL_FN ryx_av1_highbd_inv_txfm2d_add_avx2
RYX_INV_TXFM_HBD_LEVEL_ENTRIES()
RYX_DEFINE_INV_HBD_SQUARE(4x4, TX_4X4)
RYX_INV_TXFM_SHORT_SIZES(RYX_DEFINE_INV_HBD_SHORT)
