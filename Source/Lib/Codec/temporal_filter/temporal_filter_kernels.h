/*
 * Kernels of the temporal filter: the filtered picture's own weight, the
 * weights of a motion-compensated reference per 32x32 block (from the
 * prediction error, the block error and the motion length, or from the block
 * error alone) and the final division of the weighted sums.
 * accum / count hold one 64x64 luma block (64 per row) and its chroma blocks
 * ((64 >> ss_x) per row).
 */
#ifndef RYX_TEMPORAL_FILTER_KERNELS_H
#define RYX_TEMPORAL_FILTER_KERNELS_H

#include <stdint.h>

#include "dsp/kernel_ptr.h"
#include "motion/me_context.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Indexes 0 to 112 cover exponents from 0 to -7 in steps of 1/16. An index has to be limited to
   112 before the lookup, as the table has no entry beyond it. */
#define TF_WEIGHT_TABLE_SIZE 113
/* The filtered picture's own weight per sample. It is the starting value of each count, which also
   keeps the final divisor from being zero. */
#define TF_CENTRAL_WEIGHT 1000

/* floor(65536 e^(-i/16)) for i < TF_WEIGHT_TABLE_SIZE, and floor(65536 sqrt(i)) for i < 16. */
const uint32_t *tf_weight_table(void);
/* Both tables are owned by the library and stay valid for the rest of the program; callers only
   read them. */
const uint32_t *tf_sqrt_table(void);
/* floor(sqrt(x)) for x <= 15, a 16-bit-accurate square root above. */
uint32_t tf_sqrt(uint32_t x);
/* Plain sum of squared differences, neither averaged nor normalised by block size. Strides are in
   samples and may differ between the two blocks. */
uint32_t tf_block_sse(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                      int32_t height);
/* Same sum for 16-bit samples, with the total shifted right by shift before it is returned. A
   shift of 4 brings a 10-bit error to the scale of an 8-bit one. */
uint32_t tf_block_sse_hbd(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t width,
                          int32_t height, int32_t shift);

/* Each argument list is a macro so that the scalar function, the kernel pointer and the level
   variants keep one signature. The scalar definitions of the two central kernels and of the final
   one spell their parameters out, so they must be edited together with the macro. */
#define RYX_TF_CENTRAL_ARGS                                                                               \
    const MeContext *ctx, const UdPictureBufferDesc *input, const uint8_t **src, uint32_t **accum,        \
        uint16_t **count, uint16_t width, uint16_t height, uint32_t ss_x, uint32_t ss_y
#define RYX_TF_CENTRAL_HBD_ARGS                                                                           \
    const MeContext *ctx, const UdPictureBufferDesc *input, const uint16_t **src, uint32_t **accum,       \
        uint16_t **count, uint16_t width, uint16_t height, uint32_t ss_x, uint32_t ss_y
/* Source and prediction are both passed because the weights depend on their difference. The accum
   and count pointers are input and output: the kernel adds to what the central kernel and earlier
   references left. With chroma filtering off, tf_filter_block_32x32 passes null for the chroma
   pointers. */
#define RYX_TF_PLANEWISE_ARGS                                                                                      \
    const MeContext *ctx, const uint8_t *y_src, int32_t y_src_stride, const uint8_t *y_pre, int32_t y_pre_stride,  \
        const uint8_t *u_src, const uint8_t *v_src, int32_t uv_src_stride, const uint8_t *u_pre,                   \
        const uint8_t *v_pre, int32_t uv_pre_stride, uint32_t block_width, uint32_t block_height, int32_t ss_x,    \
        int32_t ss_y, uint32_t *y_accum, uint16_t *y_count, uint32_t *u_accum, uint16_t *u_count,                 \
        uint32_t *v_accum, uint16_t *v_count
/* The 8-bit list with 16-bit samples and bit_depth at the end. Strides still count samples, not
   bytes. */
#define RYX_TF_PLANEWISE_HBD_ARGS                                                                                   \
    const MeContext *ctx, const uint16_t *y_src, int32_t y_src_stride, const uint16_t *y_pre, int32_t y_pre_stride, \
        const uint16_t *u_src, const uint16_t *v_src, int32_t uv_src_stride, const uint16_t *u_pre,                 \
        const uint16_t *v_pre, int32_t uv_pre_stride, uint32_t block_width, uint32_t block_height, int32_t ss_x,    \
        int32_t ss_y, uint32_t *y_accum, uint16_t *y_count, uint32_t *u_accum, uint16_t *u_count,                  \
        uint32_t *v_accum, uint16_t *v_count, uint32_t bit_depth
/* Has no source planes: these weights do not look at per-sample differences, so a block error must
   already be in the context when the kernel is called. */
#define RYX_TF_ZZ_ARGS                                                                                             \
    const MeContext *ctx, const uint8_t *y_pre, int32_t y_pre_stride, const uint8_t *u_pre, const uint8_t *v_pre,  \
        int32_t uv_pre_stride, uint32_t block_width, uint32_t block_height, int32_t ss_x, int32_t ss_y,           \
        uint32_t *y_accum, uint16_t *y_count, uint32_t *u_accum, uint16_t *u_count, uint32_t *v_accum,            \
        uint16_t *v_count
/* bit_depth keeps the call in line with the other 16-bit kernel; the scalar version does not use
   it. */
#define RYX_TF_ZZ_HBD_ARGS                                                                                          \
    const MeContext *ctx, const uint16_t *y_pre, int32_t y_pre_stride, const uint16_t *u_pre, const uint16_t *v_pre, \
        int32_t uv_pre_stride, uint32_t block_width, uint32_t block_height, int32_t ss_x, int32_t ss_y,            \
        uint32_t *y_accum, uint16_t *y_count, uint32_t *u_accum, uint16_t *u_count, uint32_t *v_accum,             \
        uint16_t *v_count, uint32_t bit_depth
/* Carries 8-bit and 16-bit destinations together with is_highbd, so a single kernel pointer serves
   both sample widths, unlike the other kernels, which come in pairs. */
#define RYX_TF_FINAL_ARGS                                                                                       \
    const MeContext *ctx, uint8_t **dst, uint16_t **dst16, uint32_t **accum, uint16_t **count,                  \
        const uint32_t *stride, int32_t luma_offset, int32_t chroma_offset, uint16_t chroma_width,              \
        uint16_t chroma_height, uint8_t is_highbd

void apply_filtering_central_c(RYX_TF_CENTRAL_ARGS);
/* A call through the pointer reaches whichever variant was installed, while the name ending in _c
   calls the scalar code directly. */
extern RYX_KERNEL(void(RYX_TF_CENTRAL_ARGS)) apply_filtering_central;
void apply_filtering_central_highbd_c(RYX_TF_CENTRAL_HBD_ARGS);
extern RYX_KERNEL(void(RYX_TF_CENTRAL_HBD_ARGS)) apply_filtering_central_highbd;
void ryx_av1_apply_temporal_filter_planewise_medium_c(RYX_TF_PLANEWISE_ARGS);
extern RYX_KERNEL(void(RYX_TF_PLANEWISE_ARGS)) ryx_av1_apply_temporal_filter_planewise_medium;
void ryx_av1_apply_temporal_filter_planewise_medium_hbd_c(RYX_TF_PLANEWISE_HBD_ARGS);
extern RYX_KERNEL(void(RYX_TF_PLANEWISE_HBD_ARGS)) ryx_av1_apply_temporal_filter_planewise_medium_hbd;
void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_c(RYX_TF_ZZ_ARGS);
extern RYX_KERNEL(void(RYX_TF_ZZ_ARGS)) ryx_av1_apply_zz_based_temporal_filter_planewise_medium;
void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_c(RYX_TF_ZZ_HBD_ARGS);
extern RYX_KERNEL(void(RYX_TF_ZZ_HBD_ARGS)) ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd;
void get_final_filtered_pixels_c(RYX_TF_FINAL_ARGS);
/* Call it for a block only after the central kernel and every reference have contributed, as the
   division reads the finished sums. */
extern RYX_KERNEL(void(RYX_TF_FINAL_ARGS)) get_final_filtered_pixels;

/* Level variants: 32x32 luma blocks with 16x16 chroma blocks; other sizes go to the scalar kernels. */
void apply_filtering_central_sse4_1(RYX_TF_CENTRAL_ARGS);
/* The suffix names the instruction set a variant needs. A pointer may be set to it only on a
   processor that supports that set, otherwise the call stops on an illegal instruction. */
void apply_filtering_central_avx2(RYX_TF_CENTRAL_ARGS);
void apply_filtering_central_highbd_sse4_1(RYX_TF_CENTRAL_HBD_ARGS);
void apply_filtering_central_highbd_avx2(RYX_TF_CENTRAL_HBD_ARGS);
void ryx_av1_apply_temporal_filter_planewise_medium_sse4_1(RYX_TF_PLANEWISE_ARGS);
void ryx_av1_apply_temporal_filter_planewise_medium_avx2(RYX_TF_PLANEWISE_ARGS);
void ryx_av1_apply_temporal_filter_planewise_medium_hbd_sse4_1(RYX_TF_PLANEWISE_HBD_ARGS);
void ryx_av1_apply_temporal_filter_planewise_medium_hbd_avx2(RYX_TF_PLANEWISE_HBD_ARGS);
void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_sse4_1(RYX_TF_ZZ_ARGS);
void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_avx2(RYX_TF_ZZ_ARGS);
void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_sse4_1(RYX_TF_ZZ_HBD_ARGS);
void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_avx2(RYX_TF_ZZ_HBD_ARGS);
/* The final kernel handles the whole 64x64 block in one call, not one 32x32 quadrant like the
   reference kernels. */
void get_final_filtered_pixels_sse4_1(RYX_TF_FINAL_ARGS);
void get_final_filtered_pixels_avx2(RYX_TF_FINAL_ARGS);

/* One 32x32 block (row, col in 0..1) of the 64x64 block: the plane kernel of
 * the settings and the bit depth, on pointers offset to the block. */
void tf_filter_block_32x32(const MeContext *ctx, uint32_t row, uint32_t col, uint8_t **src, uint16_t **src16,
                           uint8_t **pred, uint16_t **pred16, uint32_t **accum, uint16_t **count,
                           const uint32_t *src_stride, const uint32_t *pred_stride, uint32_t width, uint32_t height,
                           uint32_t ss_x, uint32_t ss_y, uint32_t bit_depth);

#ifdef __cplusplus
}
#endif

#endif
