/* Masked compound prediction of the second reference. */
#include "prediction/masked_compound.h"

#include "picture/picture_operators.h"
#include "prediction/warped_motion.h"

namespace {

// Predicts the second reference of a compound block into a stack buffer and mixes it with the
// first reference's prediction under a mask. Both entry points save the caller's compound buffer
// and stride from the ConvolveParams, point those fields at the temporary, run the filter or the
// warp, blend, and put the saved values back. For COMPOUND_DIFFWTD a block's luma call must come
// before its chroma calls, with the same seg_mask.
constexpr int32_t kTmpStride = 128;

/* Steps 4 and 5 of both masked paths: the luma plane of a difference-weighted
 * block builds the mask that its chroma planes read back. */
void blend_second_reference(uint8_t *dst, int32_t dst_stride, const uint16_t *first, int32_t first_stride,
                            const uint16_t *second, BlockSize bsize, int32_t bw, int32_t bh,
                            const ConvolveParams *cp, const InterInterCompoundData *comp, uint8_t *seg_mask,
                            int32_t bit_depth, int32_t is_chroma, int32_t hbd) {
    // The mask is computed from both predictions, so this has to wait until the second one is
    // complete. This call and the blend take height before width, the reverse of this function's
    // own order.
    if (!is_chroma && comp->type == COMPOUND_DIFFWTD)
        ryx_av1_build_compound_diffwtd_mask_d16(seg_mask, comp->mask_type, first, first_stride, second, kTmpStride,
                                                bh, bw, cp, bit_depth);
    blend_masked_compound_d16(dst, dst_stride, first, first_stride, second, kTmpStride, comp, seg_mask, bsize, bh,
                              bw, cp, bit_depth, (uint8_t)hbd);
}

} // namespace

extern "C" {

const uint16_t *join_split_window(const uint8_t *src, const uint8_t *src_2b, int32_t src_stride,
                                  const ScaleFactors *sf, int32_t bw, int32_t bh, uint16_t *window,
                                  int32_t *stride) {
    int32_t fx = 1, fy = 1;
    // Q14 unit scale is 1 << 14, and any other factor, however close to it, doubles the samples
    // fetched in that direction only. The largest case is 128 * 2 + 16 = 272 per side, which fits
    // the 288 x 288 window.
    if (scale_factors_scaled(sf)) {
        fx = sf->x_scale_q14 != (1 << 14) ? 2 : 1;
        fy = sf->y_scale_q14 != (1 << 14) ? 2 : 1;
    }
    const int32_t w = bw * fx + 16, h = bh * fy + 16;
    // The stride is the width rounded up to a multiple of 8: a block 4 wide gives w = 20 and r =
    // 24.
    const int32_t r = (w + 7) & ~7;
    // Widened before the product so that the offset is computed in pointer width.
    const ptrdiff_t back = 8 * (ptrdiff_t)src_stride + 8;
    ryx_aom_pack2d_src(src - back, (uint32_t)src_stride, src_2b - back, (uint32_t)src_stride, window, (uint32_t)r,
                       (uint32_t)w, (uint32_t)h);
    *stride = r;
    // Undoes the step back of 8 rows and 8 samples, now in units of the window stride, so filters
    // can read above and left of the returned pointer.
    return window + 8 * r + 8;
}

void predict_masked_second_reference(const uint8_t *src, const uint8_t *src_2b, int32_t src_stride, uint8_t *dst,
                                     int32_t dst_stride, BlockSize bsize, int32_t bw, int32_t bh,
                                     uint32_t interp_filters, const SubpelPosition *subpel, const ScaleFactors *sf,
                                     ConvolveParams *conv_params, const InterInterCompoundData *comp_data,
                                     uint8_t *seg_mask, int32_t bit_depth, int32_t is_chroma, int32_t is_intrabc,
                                     int32_t hbd) {
    uint16_t        tmp[kTmpStride * 128];
    uint16_t *const first        = conv_params->compound_buffer;
    const int32_t   first_stride = conv_params->compound_stride;
    // The convolution writes its compound output wherever conv_params points. Without this switch
    // it would overwrite the first reference's prediction, which the blend still needs.
    conv_params->compound_buffer = tmp;
    conv_params->compound_stride = kTmpStride;
    // 8-bit content with hbd set does not come here; it takes one of the 16-bit calls below.
    if (bit_depth <= 8 && !hbd) {
        convolve_dispatch_lbd(src, src_stride, dst, dst_stride, subpel, sf, bw, bh, conv_params,
                              interp_filters, is_intrabc);
    } else if (src_2b) {
        // This window takes 165,888 bytes of stack on top of the 32,768 of tmp.
        uint16_t        window[288 * 288];
        int32_t         stride = 0;
        const uint16_t *joined = join_split_window(src, src_2b, src_stride, sf, bw, bh, window, &stride);
        convolve_dispatch_hbd(joined, stride, (uint16_t *)dst, dst_stride, subpel, sf, bw, bh, conv_params,
                              interp_filters, is_intrabc, bit_depth);
    } else {
        convolve_dispatch_hbd((const uint16_t *)src, src_stride, (uint16_t *)dst, dst_stride, subpel, sf, bw, bh,
                              conv_params, interp_filters, is_intrabc, bit_depth);
    }
    blend_second_reference(dst, dst_stride, first, first_stride, tmp, bsize, bw, bh, conv_params, comp_data, seg_mask,
                           bit_depth, is_chroma, hbd);
    // tmp dies with this call, so the caller's struct must not keep pointing at it.
    conv_params->compound_buffer = first;
    conv_params->compound_stride = first_stride;
}

void predict_masked_warped_second_reference(const uint8_t *src, const uint8_t *src_2b, int32_t src_stride,
                                            int32_t plane_width, int32_t plane_height, uint8_t *dst,
                                            int32_t dst_stride, BlockSize bsize, int32_t bw, int32_t bh,
                                            ConvolveParams *conv_params, const InterInterCompoundData *comp_data,
                                            uint8_t *seg_mask, int32_t bit_depth, int32_t plane, int32_t p_col,
                                            int32_t p_row, const WarpedMotionParams *wm, int32_t hbd) {
    uint16_t        tmp[kTmpStride * 128];
    uint16_t *const first        = conv_params->compound_buffer;
    const int32_t   first_stride = conv_params->compound_stride;
    conv_params->compound_buffer = tmp;
    conv_params->compound_stride = kTmpStride;
    // Each plane other than 0 is treated as halved in both directions, as in 4:2:0.
    const int32_t ss = plane != 0;
    /* The compound output goes to the buffer; the prediction stride is not used. */
    warp_block(wm, hbd, bit_depth, src, src_2b, plane_width, plane_height, src_stride, (uint8_t *)tmp, p_col, p_row,
               bw, bh, 16384, ss, ss, conv_params);
    blend_second_reference(dst, dst_stride, first, first_stride, tmp, bsize, bw, bh, conv_params, comp_data, seg_mask,
                           bit_depth, plane != 0, hbd);
    conv_params->compound_buffer = first;
    conv_params->compound_stride = first_stride;
}

} // extern "C"
