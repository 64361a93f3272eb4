/*
 * AVX2 target weighting of the OBMC search: the above neighbour's strip
 * writes the first rows of the weighted source and the mask, the left
 * neighbour's strip blends into the first columns of its rows. Eight
 * columns per step, then four; the products of 8-bit samples and 6-bit
 * weights are 16-bit pair multiplies (the upper halves of both lanes 0).
 */
#include <immintrin.h>
#include <stddef.h>
#include <string.h>

#include <type_traits>

#include "prediction/inter_masks.h"
#include "prediction/obmc_prediction.h"

namespace {

inline __m128i load4(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }

/* 4 or 8 lanes of 32 bits (4: the lower half of the vector; the upper one
 * is computed on whatever it holds and never stored). */
template <int N> inline __m256i bytes32(const uint8_t *p) {
    return _mm256_cvtepu8_epi32(N == 8 ? load8(p) : load4(p));
}
template <int N> inline __m256i load32(const int32_t *p) {
    return N == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))
                  : _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
template <int N> inline void store32(int32_t *p, __m256i v) {
    if (N == 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
}

/* Above, one row of weight m: wsrc = (64 - m) tmp, mask = m. */
template <int N> inline void above_step(const uint8_t *tmp, int32_t m, int32_t *wsrc, int32_t *mask) {
    store32<N>(wsrc, _mm256_madd_epi16(bytes32<N>(tmp), _mm256_set1_epi32(64 - m)));
    store32<N>(mask, _mm256_set1_epi32(m));
}

/* Left, columns of weights m: wsrc = (wsrc >> 6) m + (tmp << 6) (64 - m),
 * mask = (mask >> 6) m. The shifted weighted source may exceed 16 bits, so
 * its product is a 32-bit multiply; tmp << 6 stays below 2^15. */
template <int N> inline void left_step(const uint8_t *tmp, const uint8_t *weights, int32_t *wsrc, int32_t *mask) {
    const __m256i m   = bytes32<N>(weights);
    const __m256i own = _mm256_mullo_epi32(_mm256_srai_epi32(load32<N>(wsrc), 6), m);
    const __m256i nb  = _mm256_madd_epi16(_mm256_slli_epi32(bytes32<N>(tmp), 6),
                                          _mm256_sub_epi32(_mm256_set1_epi32(64), m));
    store32<N>(wsrc, _mm256_add_epi32(own, nb));
    store32<N>(mask, _mm256_mullo_epi32(_mm256_srai_epi32(load32<N>(mask), 6), m));
}

/* Calls step(Lanes<n>, x) over columns [0, w) in steps of 8, then 4, and
 * leaves in x the first column not done. */
template <class Step> inline int32_t walk(int32_t w, Step &&step) {
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) step(std::integral_constant<int, 8>{}, x);
    if (x + 4 <= w) {
        step(std::integral_constant<int, 4>{}, x);
        x += 4;
    }
    return x;
}

/* Calls row(weights, tmp, wsrc, mask, i) for the rows i of one neighbour:
 * above, rows 0 to overlap - 1 from its first column; left, its rows from
 * column 0. The strip at its stride, the target arrays at the block's
 * width, all from the context's fields held in locals (the stores could
 * alias the context). Rows go in increasing order, each whole before the
 * next, as the scalar kernel writes them (a strip wider than the block
 * spills into the next row, which then overwrites it). An overlap without
 * weights goes to the scalar kernel; no overlap or no size writes nothing. */
template <bool kAbove, class Row>
inline void weight_rows(OverlappableFn scalar, int32_t hbd, MacroBlockD *xd, int32_t rel_pos, int32_t size,
                        const MbModeInfo *nb_mi, void *fun_ctx, Row &&row) {
    const ObmcTargetContext *c = static_cast<const ObmcTargetContext *>(fun_ctx);
    if (c->overlap <= 0 || size <= 0)
        return;
    const uint8_t *weights = ryx_av1_get_obmc_mask(c->overlap);
    if (!weights) {
        scalar(hbd, xd, rel_pos, size, nb_mi, fun_ctx);
        return;
    }
    const int32_t  x0     = kAbove ? rel_pos * 4 : 0, bw = c->bw;
    const int32_t  first  = kAbove ? 0 : rel_pos * 4, end = kAbove ? c->overlap : (rel_pos + size) * 4;
    const int32_t  stride = kAbove ? c->above_stride : c->left_stride;
    const uint8_t *strip  = (kAbove ? c->above : c->left) + x0;
    int32_t       *wsrc = c->wsrc + x0, *mask = c->mask + x0;
    for (int32_t i = first; i < end; ++i)
        row(weights, strip + (ptrdiff_t)i * stride, wsrc + (ptrdiff_t)i * bw, mask + (ptrdiff_t)i * bw, i);
}

} // namespace

extern "C" void ryx_av1_calc_target_weighted_pred_above_avx2(int32_t hbd, MacroBlockD *xd, int32_t rel_pos,
                                                             int32_t size, const MbModeInfo *nb_mi, void *fun_ctx) {
    const int32_t w = size * 4;
    weight_rows<true>(ryx_av1_calc_target_weighted_pred_above_c, hbd, xd, rel_pos, size, nb_mi, fun_ctx,
                      [w](const uint8_t *weights, const uint8_t *tmp, int32_t *wsrc, int32_t *mask, int32_t i) {
                          const int32_t m    = weights[i];
                          const int32_t done = walk(w, [&](auto n, int32_t x) {
                              above_step<decltype(n)::value>(tmp + x, m, wsrc + x, mask + x);
                          });
                          for (int32_t x = done; x < w; ++x) {
                              wsrc[x] = (64 - m) * tmp[x];
                              mask[x] = m;
                          }
                      });
}

extern "C" void ryx_av1_calc_target_weighted_pred_left_avx2(int32_t hbd, MacroBlockD *xd, int32_t rel_pos,
                                                            int32_t size, const MbModeInfo *nb_mi, void *fun_ctx) {
    const int32_t overlap = static_cast<const ObmcTargetContext *>(fun_ctx)->overlap;
    weight_rows<false>(ryx_av1_calc_target_weighted_pred_left_c, hbd, xd, rel_pos, size, nb_mi, fun_ctx,
                       [overlap](const uint8_t *weights, const uint8_t *tmp, int32_t *wsrc, int32_t *mask, int32_t) {
                           const int32_t done = walk(overlap, [&](auto n, int32_t x) {
                               left_step<decltype(n)::value>(tmp + x, weights + x, wsrc + x, mask + x);
                           });
                           for (int32_t x = done; x < overlap; ++x) {
                               wsrc[x] = (wsrc[x] >> 6) * weights[x] + (tmp[x] * 64) * (64 - weights[x]);
                               mask[x] = (mask[x] >> 6) * weights[x];
                           }
                       });
}
