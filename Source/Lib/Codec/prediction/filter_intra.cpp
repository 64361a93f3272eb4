/* Recursive intra prediction: 4x2 cells, each filtered from the seven known
 * samples above-left, above and left of it. */
#include "common/av1_tables.h"
#include "prediction/convolve_params.h"
#include "prediction/intra_prediction.h"

namespace {

// Works in a bordered 32-bit grid whose row 0 and column 0 hold the neighbours, then copies the
// interior to dst. Both sample widths share this template through the two C entry points. Cells
// run in raster order because each reads results of the cells above and to its left.
template <class T>
void filter_intra(T *dst, ptrdiff_t stride, TxSize tx_size, const T *above, const T *left, int32_t mode,
                  int32_t bd) {
    // One border column plus at most 32 samples.
    constexpr int32_t kStride = 33;
    const int32_t     w = Tx_Width[tx_size], h = Tx_Height[tx_size];
    int32_t           b[33 * kStride] = {};
    // Starts at above[-1], the corner sample, so that must be readable.
    for (int32_t j = 0; j <= w; ++j) b[j] = above[j - 1];
    for (int32_t i = 1; i <= h; ++i) b[i * kStride] = left[i - 1];
    for (int32_t i = 1; i < h + 1; i += 2)
        for (int32_t j = 1; j < w + 1; j += 4) {
            const int32_t p[7] = {b[(i - 1) * kStride + j - 1], b[(i - 1) * kStride + j],
                                  b[(i - 1) * kStride + j + 1], b[(i - 1) * kStride + j + 2],
                                  b[(i - 1) * kStride + j + 3], b[i * kStride + j - 1],
                                  b[(i + 1) * kStride + j - 1]};
            for (int32_t k = 0; k < 8; ++k) {
                int32_t s = 0;
                for (int32_t n = 0; n < 7; ++n) s += Intra_Filter_Taps[mode][k][n] * p[n];
                // Rounds halves away from zero: s = 24 gives 2 and s = -24 gives -2, where a plain
                // shift would give -1.
                const int32_t v = s >= 0 ? (s + 8) >> 4 : -((8 - s) >> 4);
                // Clipped before storing, since later cells filter these values. k = 5 lands at
                // row i + 1, column j + 1.
                b[(i + k / 4) * kStride + j + k % 4] = sizeof(T) == 1 ? clip_pixel(v) : clip_pixel_highbd(v, bd);
            }
        }
    for (int32_t i = 0; i < h; ++i, dst += stride)
        for (int32_t j = 0; j < w; ++j) dst[j] = (T)b[(i + 1) * kStride + j + 1];
}

} // namespace

extern "C" {

RYX_KERNEL(FilterIntraPredFn) ryx_av1_filter_intra_predictor;

void ryx_av1_filter_intra_predictor_c(uint8_t *dst, ptrdiff_t stride, TxSize tx_size, const uint8_t *above,
                                      const uint8_t *left, int32_t mode) {
    filter_intra(dst, stride, tx_size, above, left, mode, 8);
}

void filter_intra_predictor_hbd(uint16_t *dst, ptrdiff_t stride, TxSize tx_size, const uint16_t *above,
                                const uint16_t *left, int32_t mode, int32_t bd) {
    // bd only sets the clipping ceiling; taps and rounding do not depend on it.
    filter_intra(dst, stride, tx_size, above, left, mode, bd);
}

} // extern "C"
