/*
 * What the mode-decision passes share: the distortion and control records of
 * the full-cost evaluation; of a luma transform block its position, residual,
 * contexts, distortion and rate; the input picture mode decision measures
 * against; the low-distortion bypass; the residual row subsampling decision;
 * and the per-block lambdas.
 */
#ifndef RYX_MD_COMMON_H
#define RYX_MD_COMMON_H

#include <stdint.h>

#include "common/definitions.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;
struct NeighborArray;

/* Distortions of one plane, in units of 16 x the sum of squared errors. */
typedef struct BlockDistortion {
    uint64_t dist[4]; /* DIST_RECON, DIST_PRED, DIST_SSIM_RECON, DIST_SSIM_PRED (full_loop.h) */
} BlockDistortion;

/* Settings of the current stage that the full-cost evaluation reads. */
typedef struct FullCostSettings {
    uint8_t  chroma_now; /* chroma is processed and the prediction refreshed */
    uint8_t  refresh_inter; /* redo the inter prediction even when it is valid */
    uint8_t  full_depth_refresh; /* luma and chroma predicted again (16-bit switch) */
    uint8_t  depth_search_now; /* search the transform depth in this stage */
    uint8_t  tx_type_search; /* the transform-type search is allowed */
    uint8_t  rate_approx_level; /* 1 exact coefficient rates; 0, 2+ estimates below a size share */
    int8_t   light_qindex_offset;
    uint8_t  stage3_n4; /* with the block marked low-distortion, N4 in the single-transform path too */
    uint8_t  prev_result_n4; /* N4 when the slot's previous evaluation coded few coefficients */
    uint32_t bypass_factor; /* 0 = off */
    uint8_t  chroma_complexity_switch;
    uint8_t  cfl_trial; /* the CfL trial of the last stage is enabled */
    uint8_t  cfl_reach; /* alpha search reach */
    /* Working state of the luma transform search. */
    uint8_t  tx_depth; /* depth being searched */
    uint8_t  txb_index; /* transform block within the depth */
    uint32_t coeff_offset; /* running offset into the coefficient pictures */
    struct NeighborArray *luma_ctx_na; /* dc-sign/level array of the depth being searched */
} FullCostSettings;

/* Transform-type search controls. */
typedef struct TxTypeSearchControls {
    uint8_t  inter_groups_small; /* transform narrower or lower than 16 */
    uint8_t  inter_groups_large;
    uint8_t  intra_groups_small;
    uint8_t  intra_groups_large;
    uint32_t depth1_reduction; /* groups removed at depth 1 and 2 */
    uint32_t depth2_reduction;
    uint32_t exit_factor; /* per-sample distortion of the early exit, 0 = off */
    uint32_t exit_eob_threshold;
    uint16_t satd_percent_intra; /* 0 = off */
    uint16_t satd_percent_inter;
    uint16_t rate_pruning_factor; /* 0 = off */
    uint16_t qp_scaling; /* scale the SATD percentage by the quantizer */
} TxTypeSearchControls;

/* Transform-depth search controls. */
typedef struct TxDepthSearchControls {
    uint8_t  enabled;
    uint8_t  min_coeff_count; /* deeper depths only while the best codes at least this many */
    uint8_t  depth_limit_intra_square;
    uint8_t  depth_limit_intra_nsq;
    uint8_t  depth_limit_inter_square;
    uint8_t  depth_limit_inter_nsq;
    uint32_t depth_exit_percent; /* projected-cost exit, 0 = off */
} TxDepthSearchControls;

/* Residual row subsampling of a superblock. */
typedef struct ResidualSubsamplingControls {
    uint8_t threshold; /* deviation percent, 0 = off */
    int8_t  decision; /* -1 undecided, 0 off, 1 on */
    uint8_t level_step; /* log2 of the row step the preset asks for */
    uint8_t row_step; /* log2 of the row step in force for the current stage and block */
} ResidualSubsamplingControls;

/* Sample offsets of the current block: in the input picture and in the
 * superblock-sized pictures of the slots (luma samples, chroma samples). */
typedef struct BlockSampleOffsets {
    uint32_t input_luma;
    uint32_t input_chroma;
    uint32_t block_luma;
    uint32_t block_chroma;
} BlockSampleOffsets;

/* The largest cost of mode decision: not chosen. */
#define MD_MAX_COST 0x64139508EA00ull

/* Chroma-complexity states of the context. */
enum {
    CHROMA_COMPLEX_NONE = 0,
    CHROMA_COMPLEX_BOTH = 1,
    CHROMA_COMPLEX_CB   = 2,
    CHROMA_COMPLEX_CR   = 3
};

/* The transform size a row step of r (0..2) transforms instead of `tx_size`. */
TxSize tx_size_by_row_step(TxSize tx_size, uint32_t row_step);

/* Low fast distortion: the last stage codes the block without transforming it. */
uint8_t full_cost_bypass(const struct ModeDecisionContext *ctx, const struct ModeDecisionCandidateBuffer *slot);

/* Decides the residual row subsampling of the superblock from a 64x64 block's
 * even- and odd-row SADs. */
void decide_residual_subsampling(struct ModeDecisionContext *ctx, const struct ModeDecisionCandidateBuffer *slot,
                                 const UdPictureBufferDesc *input, uint32_t input_offset, uint32_t block_offset);
/* The decision where it is due: a non-zero threshold, the first pass's last
 * stage, still undecided, a 64x64 block. Counts the superblocks it turns on. */
void decide_residual_subsampling_when_due(const PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                          const struct ModeDecisionCandidateBuffer *slot,
                                          const UdPictureBufferDesc *input, uint32_t input_offset,
                                          uint32_t block_offset);

/* Coefficient rate of a luma transform block by the rate-approximation
 * level: the exact rate or an estimate from the end of block. */
uint64_t luma_txb_rate(const struct ModeDecisionContext *ctx, uint16_t eob, uint32_t width, uint32_t height,
                       uint64_t exact_rate);

/* The input picture mode decision measures against at the context's sample width. */
const UdPictureBufferDesc *md_input_picture(const struct PictureControlSet *pcs,
                                            const struct ModeDecisionContext *ctx);

/* Offset of luma sample (x, y) from the first sample of the picture's buffer. */
static inline uint32_t luma_sample_offset(const UdPictureBufferDesc *p, uint32_t x, uint32_t y) {
    return y * p->stride_y + x;
}

/* One luma transform block of the current block at a depth. */
typedef struct LumaTxb {
    TxSize   tx_size; /* of the depth, not mapped by the row step */
    uint32_t x, y; /* origin in the superblock */
    uint32_t input_offset;
    uint32_t crop_w, crop_h; /* the part inside the picture, rows already divided by the row step */
} LumaTxb;

LumaTxb luma_txb(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                 const UdPictureBufferDesc *input, uint8_t inter_like, uint32_t depth, uint32_t index);
/* Residual of an intra transform block: every 2^r-th row of input and prediction. */
void luma_txb_residual(const struct ModeDecisionContext *ctx, struct ModeDecisionCandidateBuffer *slot,
                       const UdPictureBufferDesc *input, const LumaTxb *b);
/* All-zero and DC-sign contexts (0 unless the context asks for them). */
void luma_txb_contexts(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                       const LumaTxb *b, TxSize tx_size, uint16_t *txb_skip_ctx, uint16_t *dc_sign_ctx);
/* Distortions of a luma transform block, x 2^r. Transform domain from the
 * coefficients, or in the pixel domain with the reconstruction formed into
 * `recon`. A block left untransformed measures its prediction error in
 * either domain. */
void luma_txb_distortion(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                         const struct ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *input,
                         const LumaTxb *b, TxfmType tx_type, TxSize mapped, int32_t shape, uint8_t pixel_domain,
                         uint8_t skipped, uint16_t eob, const int32_t *coeff, const int32_t *dqcoeff,
                         UdPictureBufferDesc *recon, uint64_t dist[4]);
/* Exact coefficient rate of a luma transform block from its quantized
 * coefficients at the offset, with its all-zero and DC-sign contexts. */
uint64_t exact_luma_coeff_rate(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                               struct ModeDecisionCandidateBuffer *slot, const UdPictureBufferDesc *coeffs,
                               uint32_t coeff_offset, TxSize tx_size, TxfmType tx_type, uint16_t eob,
                               uint16_t txb_skip_ctx, uint16_t dc_sign_ctx);

/* Block lambdas from the picture's TPL factors (and SSIM factors when tuned
 * for SSIM); 2147483647 for a block outside the factor grid. */
void set_block_lambda_tpl(struct ModeDecisionContext *ctx, const struct PictureControlSet *pcs);
/* The lambdas of the context's current block: TPL-modulated when the picture
 * asks for it, SSIM-modulated when tuned for SSIM, else left as they are.
 * Nothing changes before the context has its base lambdas. */
void set_block_lambdas(struct ModeDecisionContext *ctx, const struct PictureControlSet *pcs);
/* Block lambdas scaled by the geometric mean of the block's SSIM factors. */
void set_block_lambda_ssim(struct ModeDecisionContext *ctx, const struct PictureControlSet *pcs, uint32_t mi_row,
                           uint32_t mi_col);
/* Column, in factor units of side `unit` (4x4 units), where the current superblock ends at source width. */
uint32_t tpl_unit_col_end(const struct PictureControlSet *pcs, uint32_t mi_col, uint32_t unit);

#ifdef __cplusplus
}

#include <atomic>

struct ModeDecisionCounts;
/* Counts one more event into the encoder's statistics (none for a picture without an encoder). */
void count_md_event(const PictureControlSet *pcs, std::atomic<uint64_t> ModeDecisionCounts::*counter);
#endif

#endif
