/*
 * Motion-compensated prediction of a block: one plane block from one
 * reference (scaled or unscaled reference, warp, masked second reference or
 * sub-sample convolution, 8-bit, 16-bit or split samples), the whole block
 * from its one or two references with distance weights, the chroma of
 * blocks 4 samples wide or high, inter-intra and overlapped prediction; and
 * the reference and reconstruction lookups of a picture.
 */
#ifndef RYX_INTER_PREDICTION_H
#define RYX_INTER_PREDICTION_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "prediction/convolve.h"
#include "common/definitions.h"
#include "prediction/inter_masks.h"
#include "common/macroblockd.h"
#include "common/md_types.h"
#include "common/neighbor_arrays.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;
struct PictureControlSet;
struct ModeDecisionContext;
struct MdBlock;

/* Inter prediction modes (the AV1 numbering after the 13 intra modes). */
typedef enum InterPredictionMode {
    NEARESTMV = 13,
    NEARMV = 14,
    GLOBALMV = 15,
    NEWMV = 16,
    NEAREST_NEARESTMV = 17,
    NEAR_NEARMV = 18,
    NEAREST_NEWMV = 19,
    NEW_NEARESTMV = 20,
    NEAR_NEWMV = 21,
    NEW_NEARMV = 22,
    GLOBAL_GLOBALMV = 23,
    NEW_NEWMV = 24
} InterPredictionMode;

typedef enum MotionMode { SIMPLE_TRANSLATION = 0, OBMC_CAUSAL = 1, WARPED_CAUSAL = 2 } MotionMode;

/* Reference frame types. */
typedef enum RefFrameType {
    NONE_FRAME = -1,
    INTRA_FRAME = 0,
    LAST_FRAME = 1,
    LAST2_FRAME = 2,
    LAST3_FRAME = 3,
    GOLDEN_FRAME = 4,
    BWDREF_FRAME = 5,
    ALTREF2_FRAME = 6,
    ALTREF_FRAME = 7
} RefFrameType;

/* The component mask of a prediction request. */
#define PICTURE_BUFFER_DESC_LUMA_MASK 1u
#define PICTURE_BUFFER_DESC_CHROMA_MASK 6u

/* Compound buffers and the mask buffer of one whole-block prediction. */
#define INTER_PRED_MASK_BYTES (2 * 128 * 128)

int32_t is_compound_mode(uint32_t mode);
int32_t is_inter_coded(const BlockModeInfo *mi);
int32_t uses_intra_block_copy(const BlockModeInfo *mi);
int32_t allows_motion_variation(BlockSize bsize);
/* Reference list (0, 1) and index in the list of LAST..ALTREF. */
int32_t reference_list_of(int32_t frame);
int32_t reference_index_of(int32_t frame);
/* The compound data of a block's mode information. */
InterInterCompoundData compound_data_of(const BlockModeInfo *mi);
/* The rounding of a plane's convolution: 3 and 7 (compound) or 11 (single);
 * bd - 7 and, single, 21 - bd above 10 bits. */
ConvolveParams init_convolve_params(int32_t do_average, int32_t plane, uint16_t *compound_buffer,
                                    int32_t compound_stride, int32_t is_compound, int32_t bd);

/* Reference position of a bw x bh plane block at (pre_x, pre_y) moved by
 * mv: whole samples in pos_x, pos_y and the phases and steps in subpel. */
void compute_subpel_position(const struct SequenceControlSet *scs, uint16_t pre_y, uint16_t pre_x, Mv mv,
                             const ScaleFactors *sf, uint16_t frame_width, uint16_t frame_height, uint8_t bw,
                             uint8_t bh, const MacroBlockD *xd, int32_t ss_y, int32_t ss_x, SubpelPosition *subpel,
                             int32_t *pos_y, int32_t *pos_x);

/* One plane block from one reference. src (and src_2b, the 2-bit plane of a
 * split reference, or null) point at the plane's origin; strides in samples;
 * 16-bit buffers are passed as their byte pointers when is16bit is set. */
void ryx_aom_build_inter_predictor(const struct SequenceControlSet *scs, const uint8_t *src, const uint8_t *src_2b,
                                   uint8_t *dst, uint16_t pre_y, uint16_t pre_x, Mv mv, const ScaleFactors *sf,
                                   ConvolveParams *conv_params, uint32_t interp_filters,
                                   const InterInterCompoundData *comp_data, uint8_t *seg_mask, uint16_t frame_width,
                                   uint16_t frame_height, uint8_t bw, uint8_t bh, BlockSize bsize,
                                   const MacroBlockD *xd, int32_t src_stride, int32_t dst_stride, int32_t plane,
                                   int32_t ss_y, int32_t ss_x, int32_t bit_depth, uint8_t is_intrabc,
                                   uint8_t is_masked_compound, uint8_t is16bit, uint8_t use_warp,
                                   const WarpedMotionParams *wm);

/* The warp decision of a plane block of bw x bh samples: none with
 * force_integer_mv or a side below 8; a local warp with a valid model and
 * shear; a global warp for GLOBALMV modes with a rotation-zoom or affine
 * model of valid shear on an unscaled reference. */
int32_t plane_block_uses_warp(const BlockModeInfo *mi, const WarpedMotionParams *wm, const ScaleFactors *sf,
                              int32_t bw, int32_t bh, int32_t force_integer_mv);

/* Predicts the planes of component_mask (bit 0 luma; bit 1 or 2 both chroma
 * planes) of a block from its references into pred_pic at (dst_origin_x,
 * dst_origin_y) from the picture's origin. pcs may be null (no scaling, no
 * sub-8x8 chroma, no force_integer_mv). Result 0. */
int32_t ryx_aom_inter_prediction(const struct SequenceControlSet *scs, const struct PictureControlSet *pcs,
                                 const BlockModeInfo *mi, const WarpedMotionParams *wm_l0,
                                 const WarpedMotionParams *wm_l1, const struct MdBlock *blk_ptr,
                                 const BlockGeometry *blk_geom, uint8_t use_precomputed_obmc,
                                 uint8_t use_precomputed_ii, struct ModeDecisionContext *ctx,
                                 NeighborArray *recon_neighbor_array, NeighborArray *cb_recon_neighbor_array,
                                 NeighborArray *cr_recon_neighbor_array, const UdPictureBufferDesc *ref_pic_list0,
                                 const UdPictureBufferDesc *ref_pic_list1, uint16_t pu_origin_x, uint16_t pu_origin_y,
                                 UdPictureBufferDesc *pred_pic, uint16_t dst_origin_x, uint16_t dst_origin_y,
                                 uint32_t component_mask, uint8_t bit_depth, uint8_t is_16bit_pipeline);

/* The 4x4 chroma of a 4-wide or 4-high luma block from the motion of the
 * luma blocks it covers. The neighbours come from the mode-information grid
 * of xd; the block's own entry is taken from mi, so the grid is only read.
 * True when it has predicted both chroma planes. */
bool predict_sub8x8_chroma(const struct PictureControlSet *pcs, const MacroBlockD *xd, const BlockModeInfo *mi,
                           UdPictureBufferDesc *pred_pic, uint16_t dst_origin_x, uint16_t dst_origin_y,
                           uint16_t pre_x, uint16_t pre_y, int32_t ss_x, int32_t ss_y, BlockSize bsize,
                           ConvolveParams *conv_params_cb, ConvolveParams *conv_params_cr,
                           const ScaleFactors *sf_identity, uint8_t *seg_mask, int32_t bit_depth);

/* The 8-bit (or split) picture of LAST..ALTREF; null for other frames. */
UdPictureBufferDesc *ryx_aom_get_reference_picture(const struct PictureControlSet *pcs, uint8_t ref_frame);
/* The picture that receives the reconstruction; only read. */
void ryx_aom_get_recon_picture(const struct PictureControlSet *pcs, UdPictureBufferDesc **recon_ptr,
                               uint8_t is_16bit);

/* Whether a GLOBALMV block moves by its references' global models: a global
 * mode, the smaller side at least 8 and no reference with a translation
 * model. global_motion holds the picture's models by reference frame. */
int32_t ryx_aom_is_global_mv_block(const BlockModeInfo *mi, BlockSize bsize,
                                   const WarpedMotionParams *global_motion);

#ifdef __cplusplus
}
#endif

#endif
