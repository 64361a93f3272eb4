/*
 * Blend masks of the masked inter tools: wedge masks (compound and
 * inter-intra), difference-weighted compound masks, smooth inter-intra masks
 * and the OBMC weight rows, with the blends of a masked compound pair and of
 * an inter and an intra prediction. Weights are 0..64. The wedge and smooth
 * inter-intra tables are process-wide, built once and read-only afterwards.
 * Usable from C and C++.
 */
#ifndef RYX_INTER_MASKS_H
#define RYX_INTER_MASKS_H

#include <stdint.h>

#include "prediction/convolve_params.h"
#include "prediction/convolve_ref.h"
#include "common/definitions.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MASK_MASTER_SIZE 64
#define MAX_WEDGE_TYPES 16
#define DIFFWTD_MASK_BASE 38
/* Bytes of all block wedge masks: 2 signs x 16 wedges of every wedge size. */
#define WEDGE_MASK_STORE_SIZE 100352

typedef enum WedgeDirection {
    WEDGE_HORIZONTAL = 0,
    WEDGE_VERTICAL = 1,
    WEDGE_OBLIQUE27 = 2,
    WEDGE_OBLIQUE63 = 3,
    WEDGE_OBLIQUE117 = 4,
    WEDGE_OBLIQUE153 = 5,
    WEDGE_DIRECTIONS = 6
} WedgeDirection;

/* Offsets in eighths of the block side, from its top-left corner. */
typedef struct WedgeCode {
    int32_t direction;
    int32_t x_offset;
    int32_t y_offset;
} WedgeCode;

typedef enum DiffwtdMaskType {
    DIFFWTD_38 = 0, /* the first prediction's weight grows with the difference */
    DIFFWTD_38_INV = 1 /* 64 minus that weight */
} DiffwtdMaskType;

typedef enum InterIntraMode {
    II_DC_PRED = 0,
    II_V_PRED = 1,
    II_H_PRED = 2,
    II_SMOOTH_PRED = 3,
    INTERINTRA_MODES = 4
} InterIntraMode;

typedef enum CompoundType {
    COMPOUND_AVERAGE = 0,
    COMPOUND_DISTANCE = 1,
    COMPOUND_WEDGE = 2,
    COMPOUND_DIFFWTD = 3
} CompoundType;

/* The inter-inter compound choice of a block. */
typedef struct InterInterCompoundData {
    int32_t type; /* CompoundType */
    int8_t  wedge_index;
    int8_t  wedge_sign;
    uint8_t mask_type; /* DiffwtdMaskType */
} InterInterCompoundData;

/* Builds the master and block wedge masks once per process; needs the
 * kernel-pointer table (ryx_memcpy). Safe to call from several threads. */
void ryx_av1_init_wedge_masks(void);
/* The bw x bh mask (stride bw) of a wedge size; null for other sizes. */
const uint8_t *get_wedge_mask(int32_t wedge_index, int32_t wedge_sign, BlockSize bsize);
/* 4 for the nine wedge sizes, else 0; valid before the masks are built. */
int32_t ryx_av1_get_wedge_bits(BlockSize bsize);
int32_t get_wedge_bits_local(BlockSize bsize);
int32_t is_wedge_allowed(BlockSize bsize);
/* Top-left of the wedge's window in its master mask (stride 64); wedge sizes only. */
const uint8_t *wedge_master_window(int32_t wedge_index, int32_t wedge_sign, BlockSize bsize);

/* Builds the smooth inter-intra masks once per process; safe from several threads. */
void init_smooth_interintra_masks(void);
/* Writes the bw x bh mask of an inter-intra mode; other modes give 32 everywhere. */
void build_smooth_interintra_mask(uint8_t *mask, int32_t stride, BlockSize plane_bsize, int32_t mode);
/* Stride = the plane block's width; null outside the ten sizes 4x4 to 32x32. */
const uint8_t *get_smooth_interintra_mask(BlockSize plane_bsize, int32_t mode);

/* output = (m * intra + (64 - m) * inter + 32) >> 6 over the plane block,
 * m from the luma wedge mask (subsampled as the plane is) or the smooth mask
 * of the plane block. A wedge request for a size without wedges writes nothing. */
void combine_interintra_lbd(int32_t mode, int32_t use_wedge, int32_t wedge_index, int32_t wedge_sign,
                            BlockSize bsize, BlockSize plane_bsize, uint8_t *output, int32_t output_stride,
                            const uint8_t *inter_pred, int32_t inter_stride, const uint8_t *intra_pred,
                            int32_t intra_stride);
void combine_interintra_hbd(int32_t mode, int32_t use_wedge, int32_t wedge_index, int32_t wedge_sign,
                            BlockSize bsize, BlockSize plane_bsize, uint16_t *output, int32_t output_stride,
                            const uint16_t *inter_pred, int32_t inter_stride, const uint16_t *intra_pred,
                            int32_t intra_stride, int32_t bd);

/* Difference-weighted masks (w x h, stride w) of two predictions; a mask
 * type other than 0 and 1 leaves the mask untouched. */
#define RYX_DIFFWTD_ARGS(T)                                                                                    \
    uint8_t *mask, uint8_t mask_type, const T *src0, int32_t src0_stride, const T *src1, int32_t src1_stride, \
        int32_t h, int32_t w
void ryx_av1_build_compound_diffwtd_mask_c(RYX_DIFFWTD_ARGS(uint8_t));
extern RYX_KERNEL(void(RYX_DIFFWTD_ARGS(uint8_t))) ryx_av1_build_compound_diffwtd_mask;
/* The difference is first shifted down (truncating) to 8 bits. */
void ryx_av1_build_compound_diffwtd_mask_highbd_c(RYX_DIFFWTD_ARGS(uint16_t), int32_t bd);
extern RYX_KERNEL(void(RYX_DIFFWTD_ARGS(uint16_t), int32_t bd)) ryx_av1_build_compound_diffwtd_mask_highbd;
void diffwtd_mask_highbd_base(RYX_DIFFWTD_ARGS(uint16_t), int32_t bd, int32_t mask_base);
/* From compound-buffer values: the difference is rounded by the two
 * convolution rounding shifts' remainder and the bit depth above 8. */
void ryx_av1_build_compound_diffwtd_mask_d16_c(RYX_DIFFWTD_ARGS(uint16_t), const ConvolveParams *conv_params,
                                               int32_t bd);
extern RYX_KERNEL(void(RYX_DIFFWTD_ARGS(uint16_t), const ConvolveParams *conv_params,
                       int32_t bd)) ryx_av1_build_compound_diffwtd_mask_d16;
/* Vector variants: widths that are not multiples of 4 go to the scalar kernel. */
void ryx_av1_build_compound_diffwtd_mask_sse4_1(RYX_DIFFWTD_ARGS(uint8_t));
void ryx_av1_build_compound_diffwtd_mask_avx2(RYX_DIFFWTD_ARGS(uint8_t));
void ryx_av1_build_compound_diffwtd_mask_highbd_ssse3(RYX_DIFFWTD_ARGS(uint16_t), int32_t bd);
void ryx_av1_build_compound_diffwtd_mask_highbd_avx2(RYX_DIFFWTD_ARGS(uint16_t), int32_t bd);
void ryx_av1_build_compound_diffwtd_mask_d16_sse4_1(RYX_DIFFWTD_ARGS(uint16_t), const ConvolveParams *conv_params,
                                                    int32_t bd);
void ryx_av1_build_compound_diffwtd_mask_d16_avx2(RYX_DIFFWTD_ARGS(uint16_t), const ConvolveParams *conv_params,
                                                  int32_t bd);

int32_t is_masked_compound_type(int32_t type);
/* The wedge mask (type 2), the difference-weighted buffer (type 3) or null. */
const uint8_t *compound_mask_of(const InterInterCompoundData *comp, const uint8_t *diffwtd_mask, BlockSize bsize);
/* Blends two compound-buffer predictions into pixels with the block's mask
 * (weighting src0), subsampled when w or h is half the block's side. With
 * is_16bit, dst holds 16-bit samples (a uint16_t buffer cast to bytes). */
void blend_masked_compound_d16(uint8_t *dst, int32_t dst_stride, const uint16_t *src0, int32_t src0_stride,
                               const uint16_t *src1, int32_t src1_stride, const InterInterCompoundData *comp,
                               const uint8_t *diffwtd_mask, BlockSize bsize, int32_t h, int32_t w,
                               const ConvolveParams *conv_params, int32_t bd, uint8_t is_16bit);

/* OBMC weights of the neighbour's own prediction for an overlap of 1, 2, 4,
 * 8, 16 or 32 samples; null for any other length. */
const uint8_t *ryx_av1_get_obmc_mask(int32_t length);
BlockSize plane_block_size(BlockSize bsize, int32_t ss_x, int32_t ss_y);
/* 1 when the plane block is 4x4, 4x8 or 8x4 and the neighbour is above
 * (direction 0); 0 for direction 1 (left) and for an invalid size. */
int32_t obmc_skips_plane(BlockSize bsize, int32_t direction, int32_t ss_x, int32_t ss_y);

/* dst[x] = src[clamp(x - shift, 0, width - 1)]. */
void shifted_row_copy(const uint8_t *src, uint8_t *dst, int32_t shift, int32_t width);
/* Copies w x h bytes row by row through ryx_memcpy; the filter arguments are
 * not read (the shape of the convolution copy). */
void copy_mask_block(RYX_CONVOLVE8_ARGS);

#ifdef __cplusplus
}
#endif

#endif
