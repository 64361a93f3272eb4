/*
 * The transform loop of mode decision and the encode pass: quantization and
 * dequantization of one transform block with the picture's quantizer choices
 * (qindex offsets, matrices, rate-distortion optimised quantization), the
 * block's cumulative level, the reconstruction of one transform block, and
 * the chroma loops that take a candidate's chroma through transform,
 * quantization, distortion and coefficient rate.
 */
#ifndef RYX_FULL_LOOP_H
#define RYX_FULL_LOOP_H

#include <stdint.h>

#include "dsp/kernel_ptr.h"
#include "dsp/md_kernels.h"
#include "picture/pic_buffer_desc.h"
#include "transform/txfm_common.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;
struct ModeDecisionCandidate;

/* The planes a transform-loop call works on. */
typedef enum ComponentType {
    COMPONENT_LUMA      = 0,
    COMPONENT_CHROMA    = 1, /* Cb and Cr */
    COMPONENT_CHROMA_CB = 2,
    COMPONENT_CHROMA_CR = 3,
    COMPONENT_ALL       = 4 /* luma and chroma; the chroma loops treat it as both chroma planes */
} ComponentType;

/* Elements of a chroma distortion record. */
enum {
    DIST_RECON      = 0,
    DIST_PRED       = 1,
    DIST_SSIM_RECON = 2,
    DIST_SSIM_PRED  = 3,
    DIST_RECORD_SIZE = 4
};


/* The bit depth of mode decision's samples: the encoder's when it decides on
 * high-bit-depth samples, else 8 (8-bit decisions on deeper input), so that
 * its coefficients meet the quantizer of their own scale. */
uint32_t md_sample_bit_depth(const struct ModeDecisionContext *ctx);

/* Quantizes and dequantizes one transform block of the context's current
 * block (component luma, Cb or Cr). Returns the cumulative level when the
 * context updates coefficient contexts, else 0. */
uint8_t ryx_aom_quantize_inv_quantize(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                      const int32_t *coeff, int32_t *qcoeff, int32_t *dqcoeff, uint32_t qindex,
                                      int32_t segment_qp_offset, TxSize tx_size, uint16_t *eob,
                                      ComponentType component, uint32_t bit_depth, TxfmType tx_type,
                                      uint16_t txb_skip_ctx, uint16_t dc_sign_ctx, uint32_t pred_mode,
                                      uint32_t lambda, uint8_t is_encode_pass);

/* Plain b quantization of a luma transform block at a qindex the caller has clamped. */
void ryx_aom_quantize_b_wrapper(const struct PictureControlSet *pcs, const int32_t *coeff, int32_t *qcoeff,
                                int32_t *dqcoeff, uint32_t qindex, TxSize tx_size, uint16_t *eob,
                                uint32_t bit_depth, TxfmType tx_type);

/* reconstruction = prediction + inverse transform of the coefficients.
 * Offsets in samples and coefficients; 16-bit sample buffers when hbd is set. */
void ryx_aom_inv_transform_recon(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                                 uint8_t *pred, uint32_t pred_offset, uint32_t pred_stride, uint8_t *recon,
                                 uint32_t recon_offset, uint32_t recon_stride, const int32_t *coeff,
                                 uint32_t coeff_offset, uint8_t hbd, TxSize tx_size, TxfmType tx_type,
                                 ComponentType component, uint16_t eob);

/* The chroma of the candidate in the slot, every chroma transform block of
 * its depth: adds to the distortion records and rate sums of Cb and Cr. */
void ryx_aom_full_loop_chroma(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                              struct ModeDecisionCandidateBuffer *cand_bf, const UdPictureBufferDesc *input,
                              ComponentType component, uint32_t qindex, uint64_t cb_dist[DIST_RECORD_SIZE],
                              uint64_t cr_dist[DIST_RECORD_SIZE], uint64_t *cb_rate, uint64_t *cr_rate,
                              uint8_t spatial_distortion);

/* One chroma transform block at depth 0, transform-domain distortion; writes
 * the distortion pairs and rates. */
void ryx_aom_full_loop_chroma_light(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                    struct ModeDecisionCandidateBuffer *cand_bf, const UdPictureBufferDesc *input,
                                    uint32_t input_cb_offset, uint32_t block_cb_offset, ComponentType component,
                                    uint32_t qindex, uint64_t cb_dist[2], uint64_t cr_dist[2], uint64_t *cb_rate,
                                    uint64_t *cr_rate);

/* Alternative-quantizer offset of the current block's segment, 0 without segmentation. */
int16_t md_segment_qindex_offset(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx);

/* Inter modes and intra block copy: residual of the whole block at once. */
uint8_t md_inter_like(const struct ModeDecisionCandidate *cand);

/* input - prediction through the 8-bit or 16-bit residual kernel; offsets in samples. */
void md_residual(uint8_t hbd, const uint8_t *input, uint32_t input_offset, uint32_t input_stride,
                 const uint8_t *pred, uint32_t pred_offset, uint32_t pred_stride, int16_t *residual,
                 uint32_t residual_offset, uint32_t residual_stride, uint32_t width, uint32_t height);

/* Sum of squared differences through the 8-bit or 16-bit kernel; 0 for an empty area. */
uint64_t md_spatial_distortion(uint8_t hbd, const uint8_t *input, uint32_t input_offset, uint32_t input_stride,
                               const uint8_t *other, uint32_t other_offset, uint32_t other_stride, uint32_t width,
                               uint32_t height);

#ifdef __cplusplus
}
#endif

#endif
