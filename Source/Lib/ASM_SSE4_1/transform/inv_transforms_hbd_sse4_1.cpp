/*
 * SSE4.1 inverse transform and add of 16-bit samples: the shared driver on
 * four 32-bit lanes. Blocks it does not serve (a 4-point side, bit depths
 * other than 8 and 10, 64-point identities) go to the scalar kernels.
 */
#include <smmintrin.h>

#include "transform/inv_transforms.h"
#include "transform/inv_txfm_hbd_driver.h"

namespace {

struct Sse41 {
    using V                = __m128i;
    static constexpr int L = 4;
    static V zero() { return _mm_setzero_si128(); }
    static V set1(int x) { return _mm_set1_epi32(x); }
    static V load(const int32_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    static void store(int32_t *p, V v) { _mm_storeu_si128((__m128i *)p, v); }
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V mul(V a, V b) { return _mm_mullo_epi32(a, b); }
    template <int K> static V srai(V a) { return _mm_srai_epi32(a, K); }
    static V min(V a, V b) { return _mm_min_epi32(a, b); }
    static V max(V a, V b) { return _mm_max_epi32(a, b); }
    static bool is_zero(V a) { return _mm_testz_si128(a, a) != 0; }
    static void transpose(const V *in, V *out) {
        const __m128i a0 = _mm_unpacklo_epi32(in[0], in[1]), a1 = _mm_unpackhi_epi32(in[0], in[1]);
        const __m128i a2 = _mm_unpacklo_epi32(in[2], in[3]), a3 = _mm_unpackhi_epi32(in[2], in[3]);
        out[0]           = _mm_unpacklo_epi64(a0, a2);
        out[1]           = _mm_unpackhi_epi64(a0, a2);
        out[2]           = _mm_unpacklo_epi64(a1, a3);
        out[3]           = _mm_unpackhi_epi64(a1, a3);
    }
    static V load_px(const uint16_t *p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)p)); }
    static void store_px(uint16_t *p, V v) { _mm_storel_epi64((__m128i *)p, _mm_packus_epi32(v, v)); }
};
using Drv = ryx_inv_hbd::Driver<Sse41>;

} // namespace

void ryx_av1_highbd_inv_txfm2d_add_sse4_1(const int32_t *input, const uint16_t *output_r, int32_t stride_r,
                                          uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size,
                                          int32_t bd) {
    Drv::add(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
}

#define RYX_INV_HBD_NAME(s) ryx_av1_inv_txfm2d_add_##s##_sse4_1
#define RYX_INV_HBD_LEVEL_FN ryx_av1_highbd_inv_txfm2d_add_sse4_1
RYX_INV_TXFM_HBD_LEVEL_ENTRIES()
