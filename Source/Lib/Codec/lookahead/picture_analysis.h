/*
 * Picture analysis: padding of the input picture (with the packed 2-bit
 * rule of deep input), the quarter and sixteenth resolution luma pictures,
 * luma histograms, 64x64-block variances and the colour counts of palette
 * search and screen-content detection; and the whole analysis of one input
 * picture built from them (with its film grain and 4:2:0 working picture).
 */
#ifndef RYX_PICTURE_ANALYSIS_H
#define RYX_PICTURE_ANALYSIS_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mean in 8.8 fixed point: sum x 256 / (width x height). */
uint64_t ryx_compute_mean_c(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height);
/* Mean of the squares in 16.16 fixed point: sum of squares x 65536 / (width x height). */
uint64_t ryx_compute_mean_squared_values_c(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height);
/* The 8x8 forms that the kernel table carries. */
uint64_t ryx_compute_mean_8x8_c(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height);
uint64_t ryx_compute_mean_square_values_8x8_c(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height);
/* Sum of the 8 samples of rows 0, 2, 4 and 6, times 8. */
uint64_t ryx_compute_sub_mean_8x8_c(const uint8_t *block, uint16_t stride);
/* Four horizontally adjacent 8x8 blocks: the sub-sampled means and, from
 * rows 0, 2, 4 and 6, the sums of squares times 2048. */
void ryx_compute_interm_var_four8x8_c(const uint8_t *block, uint16_t stride, uint64_t *mean_of8x8_blocks,
                                      uint64_t *mean_of_squared8x8_blocks);
/* AVX2 forms of the two above (the mean: 8x8 blocks, other sizes scalar). */
uint64_t ryx_compute_mean_8x8_sse2(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height);
uint64_t ryx_compute_mean_square_values_8x8_sse2(const uint8_t *block, uint32_t stride, uint32_t width,
                                                 uint32_t height);
uint64_t ryx_compute_sub_mean_8x8_sse2(const uint8_t *block, uint16_t stride);
void     ryx_compute_interm_var_four8x8_sse2(const uint8_t *block, uint16_t stride, uint64_t *mean_of8x8_blocks,
                                             uint64_t *mean_of_squared8x8_blocks);
uint64_t ryx_compute_mean_8x8_avx2(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height);
void     ryx_compute_interm_var_four8x8_avx2(const uint8_t *block, uint16_t stride, uint64_t *mean_of8x8_blocks,
                                             uint64_t *mean_of_squared8x8_blocks);
/* Output (i, j) averages the 2x2 source samples left of and above the source
 * centre (d/2 + j d, d/2 + i d); rows and columns run while the centre is
 * inside the source. */
void downsample_2d_c(const uint8_t *input_samples, uint32_t input_stride, uint32_t input_area_width,
                     uint32_t input_area_height, uint8_t *decim_samples, uint32_t decim_stride, uint32_t decim_step);
void downsample_2d_sse4_1(const uint8_t *input_samples, uint32_t input_stride, uint32_t input_area_width,
                          uint32_t input_area_height, uint8_t *decim_samples, uint32_t decim_stride,
                          uint32_t decim_step);
void downsample_2d_avx2(const uint8_t *input_samples, uint32_t input_stride, uint32_t input_area_width,
                        uint32_t input_area_height, uint8_t *decim_samples, uint32_t decim_stride, uint32_t decim_step);

extern RYX_KERNEL(uint64_t(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height)) ryx_compute_mean_8x8;
extern RYX_KERNEL(uint64_t(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height)) ryx_compute_mean_square_values_8x8;
extern RYX_KERNEL(uint64_t(const uint8_t *block, uint16_t stride)) ryx_compute_sub_mean_8x8;
extern RYX_KERNEL(void(const uint8_t *block, uint16_t stride, uint64_t *mean_of8x8_blocks, uint64_t *mean_of_squared8x8_blocks)) ryx_compute_interm_var_four8x8;
extern RYX_KERNEL(void(const uint8_t *input_samples, uint32_t input_stride, uint32_t input_area_width, uint32_t input_area_height, uint8_t *decim_samples, uint32_t decim_stride, uint32_t decim_step)) downsample_2d;

/* Fills the right alignment padding of k = 0..7 samples of one packed 2-bit
 * row (four samples per byte, the first in bits 7..6) with the bits of the
 * last real sample; `width` counts the real samples. Any other k is logged
 * as "wrong pad value" and the row is left as it was. */
void pad_compressed_2bit_row(uint8_t *row, uint32_t width, uint32_t k);
/* The packed rows of a 2-bit plane: each row's right padding, then the last
 * row ((width + right_pad) / 4 bytes) into the bottom_pad rows below. */
void pad_compressed_2bit_plane(uint8_t *plane, uint32_t stride, uint32_t width, uint32_t height, uint32_t right_pad,
                               uint32_t bottom_pad);

/* Number of distinct sample values; the histogram (256 ints) is cleared and filled. */
int32_t count_colors_lbd(const uint8_t *src, int32_t stride, int32_t rows, int32_t cols, int32_t *val_count);
/* The same for deep samples (2^bit_depth ints); 0 at once for a sample not below 2^bit_depth. */
int32_t count_colors_hbd(const uint16_t *src, int32_t stride, int32_t rows, int32_t cols, int32_t bit_depth,
                         int32_t *val_count);

/* The 85 variances of one 64x64 block (0: the block, 1-4: its 32x32, 5-20:
 * its 16x16, 21-84: its 8x8 blocks, each level in raster order). With
 * `subsampled` the 8x8 statistics use rows 0, 2, 4 and 6. */
void compute_b64_variances(const uint8_t *block, uint32_t stride, uint8_t subsampled, uint16_t variance[85]);

/* Luma histograms of a grid of regions of a (sixteenth-resolution) picture:
 * every step-th sample in both directions is counted and each bin scaled by
 * step x step x 16. Region (i, j) - row i, column j of the grid - is at
 * index i x columns + j of `histograms` (256 bins each) and `means` (the
 * region's mean, low 8 bits). Returns the average intensity. */
uint64_t compute_region_histograms(const uint8_t *plane, uint32_t stride, uint32_t width, uint32_t height,
                                   uint32_t columns, uint32_t rows, uint32_t step, uint32_t *const *histograms,
                                   uint64_t *means);

/* Screen-content classes 0..4 of a luma plane (detection of screen_content_mode 2). */
void detect_screen_content(const uint8_t *plane, uint32_t stride, uint32_t width, uint32_t height,
                           uint8_t classes[5]);

struct SequenceControlSet;
struct PictureParentControlSet;
struct UdPictureBufferDesc;

/* Alignment padding of the input picture (2-bit planes included above 8 bits), then its border. */
void pad_input_picture(const struct SequenceControlSet *scs, struct UdPictureBufferDesc *input);
/* The alignment padding right and below a picture of the input's size (the
 * sequence's pads); none for a picture coded at another size, whose own
 * width and height are the ones the stream states. */
void input_alignment_pads(const struct SequenceControlSet *scs, const struct UdPictureBufferDesc *pic, uint32_t *right,
                          uint32_t *bottom);
/* Quarter and sixteenth luma pictures as the picture's decimation requests ask. */
void build_decimated_pictures(struct PictureParentControlSet *ppcs, struct UdPictureBufferDesc *input,
                              struct UdPictureBufferDesc *quarter, struct UdPictureBufferDesc *sixteenth);
/* Quarter and sixteenth luma pictures of input (averages of 2x2 samples),
 * each padded; the sixteenth comes from the quarter when both are wanted. */
void decimate_luma_pictures(const struct UdPictureBufferDesc *input, struct UdPictureBufferDesc *quarter,
                            struct UdPictureBufferDesc *sixteenth, uint8_t want_quarter, uint8_t want_sixteenth);

/* The whole analysis of one picture (what the picture-analysis stage does between its FIFOs). */
void analyse_picture(struct PictureParentControlSet *ppcs);
/* The same for any picture, overlays included (picture decision analyses an overlay once its alt-ref is known). */
void analyse_picture_content(struct PictureParentControlSet *ppcs);
/* Its first half: the input picture's alignment padding and border, film grain, the 4:2:0 working picture. */
void prepare_input_picture(struct PictureParentControlSet *ppcs);
/* Its second half, on the prepared input: the PA reference's down-sampled
 * pictures (from the PA reference's luma), the statistics and the screen-content class. */
void analyse_pa_reference(struct PictureParentControlSet *ppcs);

#ifdef __cplusplus
}
#endif

#endif
