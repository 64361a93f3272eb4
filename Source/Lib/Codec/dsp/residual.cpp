/*
 * Scalar residual and distortion kernels, the kernel variables for them, and two dispatchers that
 * call through those variables. One dispatcher picks the coefficient distortion by whether any
 * coefficient is non-zero, the other picks the residual kernel by sample size. The variables are
 * not assigned here, so they have to be set before either dispatcher runs. The scalar kernels call
 * the shared templates directly and do not depend on them.
 */
#include "dsp/residual.h"

#include "dsp/sample_maps.h"

RYX_KERNEL(void(const uint8_t *, uint32_t, const uint8_t *, uint32_t, int16_t *, uint32_t, uint32_t,
                uint32_t)) ryx_residual_kernel8bit;
RYX_KERNEL(void(const uint16_t *, uint32_t, const uint16_t *, uint32_t, int16_t *, uint32_t, uint32_t,
                uint32_t)) ryx_residual_kernel16bit;
RYX_KERNEL(uint64_t(const uint16_t *, uint32_t, uint32_t, const uint16_t *, int32_t, uint32_t, uint32_t,
                    uint32_t)) ryx_full_distortion_kernel16_bits;
RYX_KERNEL(void(const int32_t *, uint32_t, const int32_t *, uint32_t, uint64_t[2], uint32_t,
                uint32_t)) ryx_full_distortion_kernel32_bits;
RYX_KERNEL(void(const int32_t *, uint32_t, uint64_t[2], uint32_t,
                uint32_t)) ryx_full_distortion_kernel_cbf_zero32_bits;

extern "C" void ryx_residual_kernel8bit_c(const uint8_t *input, uint32_t input_stride, const uint8_t *pred,
                                          uint32_t pred_stride, int16_t *residual, uint32_t residual_stride,
                                          uint32_t width, uint32_t height) {
    // Differences of 8-bit samples lie in -255..255, so int16 holds them exactly.
    ryx::residual_block(input, input_stride, pred, pred_stride, residual, residual_stride, width, height);
}

extern "C" void ryx_residual_kernel16bit_c(const uint16_t *input, uint32_t input_stride, const uint16_t *pred,
                                           uint32_t pred_stride, int16_t *residual, uint32_t residual_stride,
                                           uint32_t width, uint32_t height) {
    // Differences outside the int16 range wrap: 40000 - 0 is stored as -25536. Samples of up to 15
    // bits never reach that.
    ryx::residual_block(input, input_stride, pred, pred_stride, residual, residual_stride, width, height);
}

extern "C" uint64_t ryx_full_distortion_kernel16_bits_c(const uint16_t *input, uint32_t input_offset,
                                                        uint32_t input_stride, const uint16_t *recon,
                                                        int32_t recon_offset, uint32_t recon_stride, uint32_t width,
                                                        uint32_t height) {
    // The offsets are added to uint16_t pointers, so they advance by samples and not by bytes.
    return ryx::sum_squared_diff(input + input_offset, input_stride, recon + recon_offset, recon_stride, width,
                                 height);
}

extern "C" void ryx_full_distortion_kernel32_bits_c(const int32_t *coeff, uint32_t coeff_stride,
                                                    const int32_t *recon_coeff, uint32_t recon_coeff_stride,
                                                    uint64_t pair[2], uint32_t width, uint32_t height) {
    // Coefficients {3, -2} against reconstructed {1, 0} give an error of 4 + 4 = 8 here and an
    // energy of 9 + 4 = 13 below.
    pair[0] = ryx::sum_squared_diff(coeff, coeff_stride, recon_coeff, recon_coeff_stride, width, height);
    pair[1] = ryx::sum_squares_block(coeff, coeff_stride, width, height);
}

extern "C" void ryx_full_distortion_kernel_cbf_zero32_bits_c(const int32_t *coeff, uint32_t coeff_stride,
                                                             uint64_t pair[2], uint32_t width, uint32_t height) {
    // With every reconstructed coefficient zero, (a - 0)^2 is a^2, so the error equals the energy
    // and one pass fills both elements.
    pair[0] = pair[1] = ryx::sum_squares_block(coeff, coeff_stride, width, height);
}

extern "C" void ryx_aom_full_distortion_pair(const int32_t *coeff, const int32_t *recon_coeff, uint32_t stride,
                                             uint32_t width, uint32_t height, uint64_t pair[2],
                                             uint32_t count_non_zero_coeffs) {
    pair[0] = pair[1] = 0;
    // The count is only tested against zero; its size does not affect the result. Source and
    // reconstructed coefficients share one stride here, although the kernel accepts two.
    if (count_non_zero_coeffs)
        ryx_full_distortion_kernel32_bits(coeff, stride, recon_coeff, stride, pair, width, height);
    else
        ryx_full_distortion_kernel_cbf_zero32_bits(coeff, stride, pair, width, height);
}

extern "C" void ryx_residual_kernel(const uint8_t *input, uint32_t input_offset, uint32_t input_stride,
                                    const uint8_t *pred, uint32_t pred_offset, uint32_t pred_stride, int16_t *residual,
                                    uint32_t residual_offset, uint32_t residual_stride, uint8_t is_16bit, uint32_t w,
                                    uint32_t h) {
    // The cast has to come before the offset is added: an offset of 10 then moves 20 bytes, where
    // adding it to the byte pointer would move only 10. The 16-bit planes arrive here as plain
    // addresses cast to uint8_t pointers, not as the halved handles that get_sse_region_16bit
    // takes. The residual is int16 in both branches, so its offset needs no conversion.
    if (is_16bit)
        ryx_residual_kernel16bit(reinterpret_cast<const uint16_t *>(input) + input_offset, input_stride,
                                 reinterpret_cast<const uint16_t *>(pred) + pred_offset, pred_stride,
                                 residual + residual_offset, residual_stride, w, h);
    else
        ryx_residual_kernel8bit(input + input_offset, input_stride, pred + pred_offset, pred_stride,
                                residual + residual_offset, residual_stride, w, h);
}
