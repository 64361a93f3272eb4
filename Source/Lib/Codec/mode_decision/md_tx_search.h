/*
 * Luma transform search of a candidate: the transform-type search of one
 * transform block and the transform-depth search over its depths.
 */
#ifndef RYX_MD_TX_SEARCH_H
#define RYX_MD_TX_SEARCH_H

#include <stdint.h>

#include "common/definitions.h"
#include "mode_decision/md_common.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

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
