/* Non-zero-map contexts in SSE2 registers: 16 positions of a row a step.
 * Every position of the coded block gets its context (callers read the
 * scanned ones); the last scanned position then gets its own rule. */
#include <emmintrin.h>
#include <string.h>

#include "entropy/coefficients.h"

namespace {

__m128i load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

/* Sum of the five neighbour levels, each clipped at 3, then min((mag + 1) >> 1, 4). */
__m128i magnitude_ctx(const uint8_t *l, int32_t stride, TxClass cls) {
    const __m128i three = _mm_set1_epi8(3);
    const int32_t o[3]  = {cls == TX_CLASS_2D ? stride + 1 : cls == TX_CLASS_HORIZ ? 3 : 2 * stride,
                           cls == TX_CLASS_2D ? 2 : cls == TX_CLASS_HORIZ ? 2 : 3 * stride,
                           cls == TX_CLASS_2D ? 2 * stride : cls == TX_CLASS_HORIZ ? 4 : 4 * stride};
    __m128i       mag   = _mm_add_epi8(_mm_min_epu8(load(l + 1), three), _mm_min_epu8(load(l + stride), three));
    for (int32_t k = 0; k < 3; ++k) mag = _mm_add_epi8(mag, _mm_min_epu8(load(l + o[k]), three));
    return _mm_min_epu8(_mm_avg_epu8(mag, _mm_setzero_si128()), _mm_set1_epi8(4));
}

void store(int8_t *p, __m128i v, int32_t n) {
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

extern "C" void ryx_av1_get_nz_map_contexts_sse2(const uint8_t *levels, const int16_t *scan, uint16_t eob,
                                                 TxSize tx_size, TxClass tx_class, int8_t *coeff_contexts) {
    const int32_t bwl = coded_tx_width_log2(tx_size), width = 1 << bwl, height = coded_tx_height(tx_size);
    // A single coefficient needs no level (callers may not build the map for it).
    if (eob <= 1) {
        ryx_av1_get_nz_map_contexts_c(levels, scan, eob, tx_size, tx_class, coeff_contexts);
        return;
    }
    const int32_t stride = width + TX_PAD_HOR;
    /* Position offsets: per row and column (2D, rows and columns past 4
     * take entry 4), per column (horizontal class) or per row (vertical). */
    uint8_t cols[5][16];
    for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 16; ++c)
            cols[r][c] = tx_class == TX_CLASS_2D      ? Coeff_Base_Ctx_Offset[tx_size][r][c < 4 ? c : 4]
                         : tx_class == TX_CLASS_HORIZ ? Coeff_Base_Pos_Ctx_Offset[c < 2 ? c : 2]
                                                      : 0;
    for (int32_t r = 0; r < height; ++r) {
        const int32_t row_entry = r < 4 ? r : 4;
        __m128i       offset    = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cols[row_entry]));
        __m128i       beyond    = _mm_set1_epi8((char)cols[row_entry][15]);
        if (tx_class == TX_CLASS_VERT)
            offset = beyond = _mm_set1_epi8((char)Coeff_Base_Pos_Ctx_Offset[r < 2 ? r : 2]);
        for (int32_t c = 0; c < width; c += 16) {
            __m128i ctx = _mm_add_epi8(magnitude_ctx(levels + r * stride + c, stride, tx_class), c ? beyond : offset);
            if (r == 0 && c == 0 && tx_class == TX_CLASS_2D) // the DC position's context is 0
                ctx = _mm_andnot_si128(_mm_cvtsi32_si128(0xFF), ctx);
            store(coeff_contexts + (r << bwl) + c, ctx, width - c);
        }
    }
    coeff_contexts[scan[eob - 1]] = (int8_t)get_lower_levels_ctx_eob(bwl, height, eob - 1);
}
