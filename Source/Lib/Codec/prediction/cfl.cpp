/* Chroma-from-luma kernels: luma subsampling, average removal and the scaled
 * addition to the DC prediction. */
#include "prediction/convolve_params.h"
#include "prediction/intra_prediction.h"

namespace {

// Each output is the sum of a 2x2 luma block, doubled, which is eight times the block's average
// (Q3): four samples of 100 give 400 << 1 = 800. At 12 bits the largest result, 4 * 4095 * 2 =
// 32760, still fits int16_t. Output rows are CFL_BUF_LINE apart whatever the width.
template <class T>
void subsample_420(const T *input, int32_t input_stride, int16_t *output_q3, int32_t width, int32_t height) {
    // Odd sizes round up: a width of 5 gives 3 outputs and reads luma columns 0 to 5, so the input
    // must hold that extra column or row.
    for (int32_t i = 0; i < (height + 1) >> 1; ++i, input += 2 * input_stride, output_q3 += CFL_BUF_LINE)
        for (int32_t j = 0; j < (width + 1) >> 1; ++j) {
            const T *p   = input + 2 * j;
            output_q3[j] = (int16_t)((p[0] + p[1] + p[input_stride] + p[input_stride + 1]) << 1);
        }
}

template <class T>
void cfl_predict(const int16_t *pred_buf_q3, const T *dc_pred, int32_t dc_stride, T *dst, int32_t dst_stride,
                 int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height) {
    for (int32_t i = 0; i < height; ++i, pred_buf_q3 += CFL_BUF_LINE, dc_pred += dc_stride, dst += dst_stride)
        for (int32_t j = 0; j < width; ++j) {
            // The buffer and alpha are both in Q3, so the product is in Q6 and a shift by 6 brings
            // it back to pixel units.
            const int32_t s      = alpha_q3 * pred_buf_q3[j];
            // Halves round away from zero for both signs: 32 gives 1 and -32 gives -(64 >> 6) =
            // -1, where (s + 32) >> 6 would give 0.
            const int32_t scaled = s >= 0 ? (s + 32) >> 6 : -((32 - s) >> 6);
            // The clip must come before the cast, which would otherwise wrap; for 8-bit T that
            // holds only with a bit_depth of 8.
            dst[j]               = (T)clip_pixel_highbd(scaled + dc_pred[j], bit_depth);
        }
}

template <int W, int H> void subtract_average_size(int16_t *pred_buf_q3) {
    // Any side other than 4, 8 or 16 counts as 32, so no other side may be instantiated. 8x4 gives
    // 3 + 2 = 5 for its 32 samples, with a round offset of 16.
    constexpr int32_t log2 = (W == 4 ? 2 : W == 8 ? 3 : W == 16 ? 4 : 5) + (H == 4 ? 2 : H == 8 ? 3 : H == 16 ? 4 : 5);
    ryx_subtract_average_c(pred_buf_q3, W, H, (W * H) / 2, log2);
}

} // namespace

extern "C" {

RYX_KERNEL(CflSubsampleLbdFn) ryx_cfl_luma_subsampling_420_lbd;
RYX_KERNEL(CflSubsampleHbdFn) ryx_cfl_luma_subsampling_420_hbd;
RYX_KERNEL(CflSubtractAverageFn) ryx_subtract_average;
RYX_KERNEL(CflPredictLbdFn) ryx_cfl_predict_lbd;
RYX_KERNEL(CflPredictHbdFn) ryx_cfl_predict_hbd;

void ryx_cfl_luma_subsampling_420_lbd_c(const uint8_t *input, int32_t input_stride, int16_t *output_q3,
                                        int32_t width, int32_t height) {
    subsample_420(input, input_stride, output_q3, width, height);
}

void ryx_cfl_luma_subsampling_420_hbd_c(const uint16_t *input, int32_t input_stride, int16_t *output_q3,
                                        int32_t width, int32_t height) {
    subsample_420(input, input_stride, output_q3, width, height);
}

// Works in place on rows CFL_BUF_LINE apart. The caller must pass half the sample count as
// round_offset and its base-2 logarithm as num_pel_log2; neither is checked against width *
// height.
void ryx_subtract_average_c(int16_t *pred_buf_q3, int32_t width, int32_t height, int32_t round_offset,
                            int32_t num_pel_log2) {
    int32_t sum = round_offset;
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j) sum += pred_buf_q3[i * CFL_BUF_LINE + j];
    // A 4x4 block summing to 100 gives (100 + 8) >> 4 = 6. Because of this rounding the remaining
    // values need not sum to zero; here 4 is left over.
    const int32_t avg = sum >> num_pel_log2;
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j) pred_buf_q3[i * CFL_BUF_LINE + j] = (int16_t)(pred_buf_q3[i * CFL_BUF_LINE + j] - avg);
}

void ryx_cfl_predict_lbd_c(const int16_t *pred_buf_q3, const uint8_t *dc_pred, int32_t dc_stride, uint8_t *dst,
                           int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height) {
    cfl_predict(pred_buf_q3, dc_pred, dc_stride, dst, dst_stride, alpha_q3, bit_depth, width, height);
}

void ryx_cfl_predict_hbd_c(const int16_t *pred_buf_q3, const uint16_t *dc_pred, int32_t dc_stride, uint16_t *dst,
                           int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height) {
    cfl_predict(pred_buf_q3, dc_pred, dc_stride, dst, dst_stride, alpha_q3, bit_depth, width, height);
}

CflSubtractAverageSizeFn ryx_cfl_get_subtract_average_fn(TxSize tx_size) {
    // In TxSize order; the sizes with a 64-sample side have none.
    static const CflSubtractAverageSizeFn table[TX_SIZES_ALL] = {
        subtract_average_size<4, 4>,   subtract_average_size<8, 8>,   subtract_average_size<16, 16>,
        subtract_average_size<32, 32>, nullptr,                       subtract_average_size<4, 8>,
        subtract_average_size<8, 4>,   subtract_average_size<8, 16>,  subtract_average_size<16, 8>,
        subtract_average_size<16, 32>, subtract_average_size<32, 16>, nullptr,
        nullptr,                       subtract_average_size<4, 16>,  subtract_average_size<16, 4>,
        subtract_average_size<8, 32>,  subtract_average_size<32, 8>,  nullptr,
        nullptr};
    // The modulo makes an out-of-range tx_size pick some entry instead of reading past the table.
    // The result can be null, so test it before calling.
    return table[(uint32_t)tx_size % TX_SIZES_ALL];
}

} // extern "C"
