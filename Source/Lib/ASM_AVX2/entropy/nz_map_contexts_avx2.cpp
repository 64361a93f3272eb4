/* Non-zero-map contexts in AVX2 registers: two rows of up to 16 positions,
 * or one row of 32, a step. Every position of the coded block gets its
 * context (callers read the scanned ones); the last scanned position then
 * gets its own rule. */
#include <immintrin.h>
#include <string.h>

#include "entropy/coefficients.h"

namespace {

/* Row r's bytes at p in the low half and row r + 1's in the high half, or
 * 32 bytes of one row. */
template <bool kPair> __m256i load(const uint8_t *p, int32_t stride) {
    if (kPair)
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(p + stride), reinterpret_cast<const __m128i *>(p));
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

/* Sum of the five neighbour levels, each clipped at 3, then min((mag + 1) >> 1, 4). */
template <bool kPair> __m256i magnitude_ctx(const uint8_t *l, int32_t stride, TxClass cls) {
    const __m256i three = _mm256_set1_epi8(3);
    const int32_t o[5]  = {1, stride, cls == TX_CLASS_2D ? stride + 1 : cls == TX_CLASS_HORIZ ? 3 : 2 * stride,
                           cls == TX_CLASS_2D ? 2 : cls == TX_CLASS_HORIZ ? 2 : 3 * stride,
                           cls == TX_CLASS_2D ? 2 * stride : cls == TX_CLASS_HORIZ ? 4 : 4 * stride};
    __m256i       mag   = _mm256_setzero_si256();
    for (int32_t k = 0; k < 5; ++k) mag = _mm256_add_epi8(mag, _mm256_min_epu8(load<kPair>(l + o[k], stride), three));
    return _mm256_min_epu8(_mm256_avg_epu8(mag, _mm256_setzero_si256()), _mm256_set1_epi8(4));
}

void store_row(int8_t *p, __m128i v, int32_t n) {
    if (n >= 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    else if (n == 8)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    else {
        const int32_t four = _mm_cvtsi128_si32(v);
        memcpy(p, &four, 4);
    }
}

} // namespace

extern "C" void ryx_av1_get_nz_map_contexts_avx2(const uint8_t *levels, const int16_t *scan, uint16_t eob,
                                                 TxSize tx_size, TxClass tx_class, int8_t *coeff_contexts) {
    const int32_t bwl = coded_tx_width_log2(tx_size), width = 1 << bwl, height = coded_tx_height(tx_size);
    // A single coefficient needs no level (callers may not build the map for it).
    if (eob <= 1 || height % 2) {
        ryx_av1_get_nz_map_contexts_c(levels, scan, eob, tx_size, tx_class, coeff_contexts);
        return;
    }
    const int32_t stride = width + TX_PAD_HOR;
    /* Position offsets of one row's first 32 columns: per row and column
     * (2D, rows and columns past 4 take entry 4), per column (horizontal
     * class) or per row (vertical). */
    uint8_t off[5][32];
    for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 32; ++c)
            off[r][c] = tx_class == TX_CLASS_2D      ? Coeff_Base_Ctx_Offset[tx_size][r][c < 4 ? c : 4]
                        : tx_class == TX_CLASS_HORIZ ? Coeff_Base_Pos_Ctx_Offset[c < 2 ? c : 2]
                                                     : Coeff_Base_Pos_Ctx_Offset[r < 2 ? r : 2];
    auto row_offset = [&](int32_t r) { return reinterpret_cast<const __m128i *>(off[r < 4 ? r : 4]); };
    if (width == 32) {
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t *o   = off[tx_class == TX_CLASS_VERT ? (r < 2 ? r : 2) : (r < 4 ? r : 4)];
            __m256i        ctx = _mm256_add_epi8(magnitude_ctx<false>(levels + r * stride, stride, tx_class),
                                                 _mm256_loadu_si256(reinterpret_cast<const __m256i *>(o)));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(coeff_contexts + (r << bwl)), ctx);
        }
    } else {
        for (int32_t r = 0; r < height; r += 2) {
            const __m128i *lo = tx_class == TX_CLASS_VERT ? reinterpret_cast<const __m128i *>(off[r < 2 ? r : 2])
                                                          : row_offset(r);
            const __m128i *hi = tx_class == TX_CLASS_VERT
                                    ? reinterpret_cast<const __m128i *>(off[r + 1 < 2 ? r + 1 : 2])
                                    : row_offset(r + 1);
            const __m256i  ctx =
                _mm256_add_epi8(magnitude_ctx<true>(levels + r * stride, stride, tx_class), _mm256_loadu2_m128i(hi, lo));
            store_row(coeff_contexts + (r << bwl), _mm256_castsi256_si128(ctx), width);
            store_row(coeff_contexts + ((r + 1) << bwl), _mm256_extracti128_si256(ctx, 1), width);
        }
    }
    if (tx_class == TX_CLASS_2D) // the DC position's context is 0
        coeff_contexts[0] = 0;
    coeff_contexts[scan[eob - 1]] = (int8_t)get_lower_levels_ctx_eob(bwl, height, eob - 1);
}
