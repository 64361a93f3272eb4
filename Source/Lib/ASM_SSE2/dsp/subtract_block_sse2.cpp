#include "dsp/sum_squares.h"

/* The instruction-level kernel serves widths 4, 8 and 16 with an even row
 * count and widths 32, 64 and 128 with any; everything else is the scalar
 * kernel's, so no size is written past or left unwritten. */
extern "C" void ryx_aom_subtract_block_sse2_or_c(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                                 const uint8_t *src, ptrdiff_t src_stride, const uint8_t *pred,
                                                 ptrdiff_t pred_stride) {
    const bool pairs  = (cols == 4 || cols == 8 || cols == 16) && rows % 2 == 0;
    const bool single = cols == 32 || cols == 64 || cols == 128;
    if (rows > 0 && (pairs || single))
        ryx_aom_subtract_block_sse2(rows, cols, diff, diff_stride, src, src_stride, pred, pred_stride);
    else
        ryx_aom_subtract_block_c(rows, cols, diff, diff_stride, src, src_stride, pred, pred_stride);
}
