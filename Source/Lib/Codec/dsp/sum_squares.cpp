/*
 * Scalar kernels that turn source and prediction blocks into int16 residuals and reduce int16
 * residuals to 64-bit energies, plus the definitions of the kernel variables the header declares.
 * The energy kernels take flat arrays with no stride, so a block has to be stored contiguously.
 */
#include "dsp/sum_squares.h"

#include "common/definitions.h"
#include "dsp/sample_maps.h"

RYX_KERNEL(void(int32_t, int32_t, int16_t *, ptrdiff_t, const uint8_t *, ptrdiff_t, const uint8_t *,
                ptrdiff_t)) ryx_aom_subtract_block;
RYX_KERNEL(void(int32_t, int32_t, int16_t *, ptrdiff_t, const uint16_t *, ptrdiff_t, const uint16_t *,
                ptrdiff_t)) ryx_aom_highbd_subtract_block;
RYX_KERNEL(uint64_t(const int16_t *, uint32_t)) ryx_aom_sum_squares_i16;
RYX_KERNEL(uint64_t(const int16_t *, const int16_t *, const uint8_t *, int32_t)) ryx_av1_wedge_sse_from_residuals;

extern "C" void ryx_aom_subtract_block_c(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                         const uint8_t *src, ptrdiff_t src_stride, const uint8_t *pred,
                                         ptrdiff_t pred_stride) {
    // The size order flips here to cols, then rows. A negative size would become a huge unsigned
    // count.
    ryx::residual_block(src, src_stride, pred, pred_stride, diff, diff_stride, (uint32_t)cols, (uint32_t)rows);
}

extern "C" void ryx_aom_highbd_subtract_block_c(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                                const uint16_t *src, ptrdiff_t src_stride, const uint16_t *pred,
                                                ptrdiff_t pred_stride) {
    ryx::residual_block(src, src_stride, pred, pred_stride, diff, diff_stride, (uint32_t)cols, (uint32_t)rows);
}

extern "C" uint64_t ryx_aom_sum_squares_i16_c(const int16_t *src, uint32_t n) {
    uint64_t sum = 0;
    // The largest square, (-32768)^2 = 2^30, fits in int; only the running sum needs 64 bits.
    for (uint32_t i = 0; i < n; ++i) sum += (uint32_t)(src[i] * src[i]);
    return sum;
}

extern "C" uint64_t ryx_av1_wedge_sse_from_residuals_c(const int16_t *r1, const int16_t *d, const uint8_t *m,
                                                       int32_t n) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t t = d[i] * m[i] + r1[i] * 64;
        // Clamping bounds t * t to 2^30, so the int product cannot overflow.
        t         = ryx_clamp(t, -32768, 32767);
        sum += (uint64_t)(t * t);
    }
    // The weight 64 scales each square by 4096, which the rounded shift removes: r1 = 5, d = 10, m
    // = 32 gives t = 640, and 409600 becomes 100.
    return (sum + 2048) >> 12;
}
