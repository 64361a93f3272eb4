/*
 * The signed 16-bit lane operations of the AVX2 PAETH predictors, 8-bit and
 * high-bit-depth (see prediction/intra_pred_lanes.h). Included only from
 * this level's folder.
 */
#ifndef RYX_INTRA_WORDS_AVX2_H
#define RYX_INTRA_WORDS_AVX2_H

#include <immintrin.h>

namespace {

struct WordOps {
    using W = __m256i;
    static W splat(int x) { return _mm256_set1_epi16((int16_t)x); }
    static W add(W a, W b) { return _mm256_add_epi16(a, b); }
    static W sub(W a, W b) { return _mm256_sub_epi16(a, b); }
    static W abs(W a) { return _mm256_abs_epi16(a); }
    static W gt(W a, W b) { return _mm256_cmpgt_epi16(a, b); }
    static W orv(W a, W b) { return _mm256_or_si256(a, b); }
    static W select(W m, W a, W b) { return _mm256_blendv_epi8(b, a, m); }
};

} // namespace

#endif
