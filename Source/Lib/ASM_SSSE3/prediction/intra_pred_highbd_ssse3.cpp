/*
 * SSSE3 high-bit-depth SMOOTH, SMOOTH_V and SMOOTH_H predictors of the
 * 4-wide blocks: one row of four samples per vector.
 */
#include <tmmintrin.h>
#include <string.h>

#include "prediction/intra_pred_highbd_lanes.h"
#include "prediction/intra_prediction.h"

namespace {

// Supplies the 128-bit operations with which the shared smooth, smooth_v and smooth_h bodies are
// instantiated for blocks four samples wide. Samples and weights enter as four 16-bit values in
// the low half of a vector, so one interleave with a second operand fills the register for a
// multiply-add into four 32-bit sums. Those are rounded, shifted and packed back to 16 bits before
// the low 8 bytes are stored. The macros at the end stamp out one C entry per mode and height.
struct Lanes {
    using V                     = __m128i;
    static constexpr int kLanes = 4;

    template <int N> static V load(const uint16_t *p) {
        static_assert(N == 4, "4 samples");
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    }
    template <int N> static void store(uint16_t *p, V v) {
        static_assert(N == 4, "4 samples");
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    }
    template <int N> static V widen(const uint8_t *w) {
        static_assert(N == 4, "4 weights");
        int32_t x;
        // Copying through an integer reads exactly four weights and needs no alignment.
        memcpy(&x, w, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(x), _mm_setzero_si128());
    }
    static V splat(int x) { return _mm_set1_epi16((int16_t)x); }
    // The low half is cut to 16 bits first, so a negative lo cannot spill sign bits into hi:
    // pair(-1, 2) gives 0x0002FFFF.
    static V pair(int lo, int hi) { return _mm_set1_epi32((int32_t)((uint32_t)(uint16_t)lo | (uint32_t)hi << 16)); }
    static V unpacklo(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    // The caller passes the rounding term r already splatted; S is a template argument because it
    // serves as the shift count.
    template <int S> static V round_shift(V v, V r) { return _mm_srai_epi32(_mm_add_epi32(v, r), S); }
    // Results are samples (0 .. 4095): the signed pack keeps them.
    static V pack(V lo, V hi) { return _mm_packs_epi32(lo, hi); }
};

} // namespace

extern "C" {

#define RYX_HBD_SSSE3_PRED(k, w, h)                                                                            \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_ssse3(uint16_t *dst, ptrdiff_t stride, const uint16_t *above, \
                                                          const uint16_t *left, int32_t bd) {                  \
        ryx::intra_hbd_lanes::k<Lanes, w, h>(dst, stride, above, left, bd);                                    \
    }
#define RYX_HBD_SSSE3_SIZES(k) RYX_HBD_SSSE3_PRED(k, 4, 4) RYX_HBD_SSSE3_PRED(k, 4, 8) RYX_HBD_SSSE3_PRED(k, 4, 16)
RYX_HBD_SSSE3_SIZES(smooth)
RYX_HBD_SSSE3_SIZES(smooth_v)
RYX_HBD_SSSE3_SIZES(smooth_h)
#undef RYX_HBD_SSSE3_SIZES
#undef RYX_HBD_SSSE3_PRED

} // extern "C"
