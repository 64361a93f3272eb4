/*
 * Luma transform search of a candidate: the transform-type search of one
 * transform block and the helpers it shares with the single-transform path
 * (position, residual, contexts, distortion of a luma transform block), and
 * the AV1 transform sets.
 */
#ifndef RYX_MD_TX_SEARCH_H
#define RYX_MD_TX_SEARCH_H

#include <stdint.h>

#include "common/definitions.h"
#include "mode_decision/md_full_cost.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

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

/* AV1 transform set of a size: its coded number (0 DCT only) and its type count. */
int32_t ext_tx_set_code(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set);
int32_t ext_tx_set_type_count(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set);
uint8_t tx_type_in_ext_set(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set, TxfmType tx_type);

uint8_t  is_tx_type_search_skipped(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                                   const struct ModeDecisionCandidateBuffer *slot, uint32_t depth,
                                   uint8_t inter_like);
uint32_t tx_type_group_count(const struct ModeDecisionContext *ctx, const struct ModeDecisionCandidateBuffer *slot,
                             uint8_t dct_only);
/* Rate (1/512 bit) of signalling the type, 0 for a single-type set. */
uint64_t md_tx_type_rate(const struct ModeDecisionContext *ctx, const struct ModeDecisionCandidateBuffer *slot,
                         uint8_t inter_like, TxSize tx_size, TxfmType tx_type, uint8_t reduced_set);
void     copy_tx_type_result(struct ModeDecisionCandidateBuffer *slot, const struct ModeDecisionContext *ctx,
                             uint32_t slot_offset, TxfmType tx_type);

/* SATD pruning after the forward transform: a new lowest SATD becomes the
 * best; another is pruned when it exceeds the best by more than `percent`. */
uint8_t tx_type_satd_pruned(int32_t *best_satd, int32_t satd, uint32_t percent);

/* Searches the type of transform block ctx->full_cost.txb_index at depth
 * ctx->full_cost.tx_depth and adds the best type's rate and distortions. */
void search_tx_type(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                    struct ModeDecisionCandidateBuffer *slot, uint32_t qindex, uint8_t bypass, uint64_t *luma_rate,
                    BlockDistortion *luma_dist);

/* The transform-depth search from depth `first` to `last`: the cheapest
 * depth's luma rate and distortions, its results adopted into the slot. */
void search_tx_depth(struct ModeDecisionCandidateBuffer *slot, struct ModeDecisionContext *ctx,
                     const struct PictureControlSet *pcs, uint8_t first, uint8_t last, uint32_t qindex,
                     uint64_t *luma_rate, BlockDistortion *luma_dist);
void prepare_depth_buffer(struct ModeDecisionCandidateBuffer *slot, struct ModeDecisionContext *ctx, uint32_t depth,
                          uint8_t inter_like);
void adopt_depth_buffer(struct ModeDecisionCandidateBuffer *slot, struct ModeDecisionContext *ctx, uint32_t depth);
void select_depth_neighbor_arrays(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                  uint8_t inter_like);
void seed_depth_neighbor_arrays(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                uint8_t inter_like, uint32_t depth);
void update_depth_neighbor_arrays(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                  const struct ModeDecisionCandidateBuffer *slot, uint8_t inter_like);
void predict_intra_tx_block(struct ModeDecisionContext *ctx, const struct PictureControlSet *pcs,
                            struct ModeDecisionCandidateBuffer *slot);

#ifdef __cplusplus
}
#endif

#endif
