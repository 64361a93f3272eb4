/* Temporal-filter block prediction and the warp error of a global model. */
#include "temporal_filter/tf_warp_prediction.h"

#include "prediction/inter_prediction.h"
#include "dsp/sad.h"
#include "prediction/warped_motion.h"

extern "C" {

// The caller passes src at the plane origin, since pre_x, pre_y and mv supply the block's place,
// but dst already at the block to write.
void tf_predict_block(const SequenceControlSet *scs, const uint8_t *src, uint8_t *dst, uint16_t pre_y,
                      uint16_t pre_x, Mv mv, const ScaleFactors *sf, ConvolveParams *conv_params,
                      uint32_t interp_filters, uint16_t frame_width, uint16_t frame_height, uint8_t width,
                      uint8_t height, const MacroBlockD *xd, int32_t src_stride, int32_t dst_stride,
                      uint32_t bit_depth, int32_t row_skip_shift) {
    SubpelPosition subpel;
    int32_t        pos_x, pos_y;
    compute_subpel_position(scs, pre_y, pre_x, mv, sf, frame_width, frame_height, width, height, xd, 0, 0, &subpel,
                            &pos_y, &pos_x);
    // The offset counts samples, so the high-bit-depth call casts src to uint16_t before adding
    // it; added to the byte pointer it would cover half the distance.
    const ptrdiff_t move = (ptrdiff_t)pos_y * src_stride + pos_x;
    const int32_t   s    = row_skip_shift;
    // With a shift of 1 the strides double and the height halves: a 16-row block is filtered as 8
    // rows, landing in rows 0, 2 up to 14 of dst, and the rows between keep their contents.
    if (bit_depth <= 8)
        convolve_dispatch_lbd(src + move, src_stride << s, dst, dst_stride << s, &subpel, sf, width, height >> s,
                              conv_params, interp_filters, 0);
    else
        convolve_dispatch_hbd((const uint16_t *)src + move, src_stride << s, (uint16_t *)dst, dst_stride << s,
                              &subpel, sf, width, height >> s, conv_params, interp_filters, 0, (int32_t)bit_depth);
}

int32_t ryx_aom_tf_inter_prediction(const SequenceControlSet *scs, const ScaleFactors *sf, uint32_t interp_filters,
                                    MacroBlockD **xd, Mv mv, uint16_t block_x, uint16_t block_y, uint8_t width,
                                    uint8_t height, const UdPictureBufferDesc *ref_pic, UdPictureBufferDesc *pred_pic,
                                    uint16_t dst_x, uint16_t dst_y, uint32_t bit_depth, int32_t row_skip_shift) {
    // Planes are addressed by byte, so sample offsets double above 8 bits. This limit must agree
    // with the bit_depth test in tf_predict_block, which picks the sample type.
    const int32_t  bytes = bit_depth >= 9 ? 2 : 1;
    uint16_t       compound[128 * 128];
    ConvolveParams cp{};
    cp.compound_buffer = compound;
    cp.compound_stride = 128;
    set_convolve_rounding(&cp, 0, (int32_t)bit_depth);
    const uint8_t *src = ref_pic->plane_y + ((size_t)ref_pic->origin_y * ref_pic->stride_y + ref_pic->origin_x) * bytes;
    // At 10 bits, origins of 64, a stride of 1000, dst_x 16 and dst_y 8 give (72 * 1000 + 80) * 2
    // = 144160 bytes.
    uint8_t       *dst = pred_pic->plane_y +
        ((size_t)(pred_pic->origin_y + dst_y) * pred_pic->stride_y + pred_pic->origin_x + dst_x) * bytes;
    // The row goes before the column here; both are uint16_t, so a swap would compile unnoticed.
    tf_predict_block(scs, src, dst, block_y, block_x, mv, sf, &cp, interp_filters, ref_pic->width, ref_pic->height,
                     width, height, *xd, ref_pic->stride_y, pred_pic->stride_y, bit_depth, row_skip_shift);
    return 0;
}

void init_warp_convolve_params(ConvolveParams *conv_params, int32_t do_average, int32_t bd) {
    // The pointer is read before the reset, so the caller must have initialised it; other fields,
    // such as compound_stride, have to be set after this call.
    uint16_t *const buffer = conv_params->compound_buffer;
    *conv_params           = ConvolveParams{};
    conv_params->compound_buffer = buffer;
    conv_params->do_average      = do_average;
    // The two shifts add up to 14 at either branch: 3 and 11 at 10 bits, 5 and 9 at 12 bits.
    conv_params->first_round_bits  = bd + 6 > 16 ? bd - 7 : 3;
    conv_params->second_round_bits = bd + 6 > 16 ? 21 - bd : 11;
}

int64_t compute_warp_error(const WarpedMotionParams *wm, const uint8_t *ref, int32_t width, int32_t height,
                           int32_t stride, const uint8_t *dst, int32_t p_col, int32_t p_row, int32_t p_width,
                           int32_t p_height, int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y,
                           uint8_t checkerboard, int64_t best_error) {
    constexpr int32_t kBlock = 32;
    uint8_t           tmp[kBlock * kBlock];
    ConvolveParams    cp{};
    init_warp_convolve_params(&cp, 0, 8);
    int64_t sum = 0;
    int32_t k   = 0;
    for (int32_t i = p_row; i < p_row + p_height; i += kBlock, ++k) {
        // Even block rows start one block in, odd ones at the edge: a region 128 wide measures
        // columns 32 and 96, then 0 and 64.
        const int32_t first = checkerboard && (k & 1) == 0 ? p_col + kBlock : p_col;
        for (int32_t j = first; j < p_col + p_width; j += checkerboard ? 2 * kBlock : kBlock) {
            int32_t w = kBlock < p_width ? kBlock : p_width;
            // Blocks at the right and bottom edges shrink to what is left: a width of 80 gives 32,
            // 32 and 16. The stride of tmp stays 32.
            w         = w < p_col + p_width - j ? w : p_col + p_width - j;
            int32_t h = kBlock < p_height ? kBlock : p_height;
            h         = h < p_row + p_height - i ? h : p_row + p_height - i;
            warp_block_lbd(wm, ref, width, height, stride, tmp, j, i, w, h, kBlock, subsampling_x, subsampling_y,
                           &cp);
            sum += ryx_nxm_sad_kernel(tmp, kBlock, dst + (ptrdiff_t)i * p_stride + j, (uint32_t)p_stride,
                                      (uint32_t)h, (uint32_t)w);
            // The sum is still undoubled here in checkerboard mode. An early result is only a
            // partial error, but it is above best_error, which is enough to reject the model.
            if (best_error < sum)
                return sum;
        }
    }
    return checkerboard ? sum * 2 : sum;
}

int64_t ryx_aom_warp_plane_wrapper(const WarpedMotionParams *wm, const uint8_t *ref, int32_t width, int32_t height,
                                   int32_t stride, const uint8_t *dst, int32_t p_col, int32_t p_row, int32_t p_width,
                                   int32_t p_height, int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y,
                                   uint8_t checkerboard, int64_t best_error) {
    /* An invalid shear is the worst error, never a tiny one. */
    if (wm->wmtype <= AFFINE && !warp_model_shear_valid(wm))
        return INT64_MAX;
    return compute_warp_error(wm, ref, width, height, stride, dst, p_col, p_row, p_width, p_height, p_stride,
                              subsampling_x, subsampling_y, checkerboard, best_error);
}

} // extern "C"
