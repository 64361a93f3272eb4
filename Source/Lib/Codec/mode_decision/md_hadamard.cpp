/*
 * Computes a block's SATD by cutting it into square tiles and, for each tile, subtracting the
 * prediction, applying the Hadamard transform of the tile's size and adding the absolute
 * coefficient sum to a running total.
 */
#include "mode_decision/md_hadamard.h"

#include <stddef.h>

#include "transform/hadamard.h"
#include "base/mem_utils.h"
#include "dsp/residual.h"

extern "C" uint32_t hadamard_path_c(int16_t *residual, uint32_t residual_stride, int32_t *coeff, const uint8_t *src,
                                    uint32_t src_stride, const uint8_t *pred, uint32_t pred_stride,
                                    BlockSize bsize) {
    const uint32_t w = Block_Width[bsize], h = Block_Height[bsize];
    // Non-square blocks are tiled with the square of their shorter side.
    uint32_t n = w < h ? w : h;
    // A 64x16 block is covered by four 16x16 tiles and a 128x128 block by sixteen 32x32 tiles. The
    // tiles reuse the same residual and coefficient buffers, so only the sum survives the loop.
    if (n > 32)
        n = 32;
    uint32_t satd = 0;
    for (uint32_t y = 0; y < h; y += n)
        for (uint32_t x = 0; x < w; x += n) {
            ryx_residual_kernel8bit(src + (size_t)y * src_stride + x, src_stride, pred + (size_t)y * pred_stride + x,
                                    pred_stride, residual, residual_stride, n, n);
            switch (n) {
            case 4: ryx_aom_hadamard_4x4(residual, residual_stride, coeff); break;
            case 8: ryx_aom_hadamard_8x8(residual, residual_stride, coeff); break;
            case 16: ryx_aom_hadamard_16x16(residual, residual_stride, coeff); break;
            default: ryx_aom_hadamard_32x32(residual, residual_stride, coeff); break;
            }
            satd += (uint32_t)ryx_aom_satd(coeff, (int32_t)(n * n));
        }
    return satd;
}

RYX_KERNEL(uint32_t(int16_t *, uint32_t, int32_t *, const uint8_t *, uint32_t, const uint8_t *, uint32_t,
                    BlockSize)) hadamard_path;
