/*
 * Copies a block of transform coefficients into a zero-padded byte map, each value reduced to its
 * magnitude and capped at 127.
 */
#include "entropy/txb_init_levels.h"

#include <string.h>

RYX_KERNEL(void(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels)) ryx_av1_txb_init_levels;

void ryx_av1_txb_init_levels_c(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels) {
    // For width 8 the stride is 12, so the top padding clears 24 bytes.
    const int32_t stride = width + TX_PAD_HOR;
    memset(levels - TX_PAD_TOP * stride, 0, (size_t)(TX_PAD_TOP * stride));
    memset(levels + height * stride, 0, (size_t)(TX_PAD_BOTTOM * stride + TX_PAD_END));
    for (int32_t r = 0; r < height; r++) {
        uint8_t *row = levels + r * stride;
        for (int32_t c = 0; c < width; c++) {
            const int32_t  v = coeff[r * width + c];
            // Negating as unsigned avoids signed overflow for -2^31; a coefficient of -300 gives
            // 300, stored as 127.
            const uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
            /* -2^31 has no 32-bit magnitude; its level is 0, as in every variant. */
            row[c] = magnitude > INT32_MAX ? 0 : (uint8_t)(magnitude < 127 ? magnitude : 127);
        }
        memset(row + width, 0, TX_PAD_HOR);
    }
}
