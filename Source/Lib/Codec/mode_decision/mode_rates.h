/*
 * Mode-information rates of mode decision: the per-block rate contexts, the
 * chroma-mode, reference-frame, compound, interpolation-filter and
 * motion-vector rates, and the partition and transform-size rates, read from
 * the rate tables in use with the contexts the bitstream writer derives.
 */
#ifndef RYX_MODE_RATES_H
#define RYX_MODE_RATES_H

#include <stdint.h>

#include "common/definitions.h"
#include "entropy/frame_context.h"
#include "common/macroblockd.h"
#include "mode_decision/md_rate_estimation.h"
#include "common/md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;
struct FrameHeader;

/* Weights (/128) of new motion vectors and of IntraBC displacement vectors. */
#define MV_RATE_WEIGHT_INTER 108
#define MV_RATE_WEIGHT_INTRABC 120
/* The range of the MV rate tables. */
#define MV_RATE_MAX_COMPONENT 16383

/* The key-frame mode, is-inter, skip-mode and skip contexts of the context's
 * current block (block view ctx->current_block->mbd), and its neighbours'
 * reference counts. */
void set_block_rate_contexts(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx);

/* Whether the picture's palette tools cover the block size (8x8 to 64x64). */
int32_t ryx_aom_is_palette_allowed(const struct PictureControlSet *pcs, BlockSize bsize);

/* Rate of the chroma intra mode of the slot's candidate (CfL priced as DC when price_cfl is 0). */
uint64_t intra_uv_mode_rate(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                            const struct ModeDecisionCandidateBuffer *cand_bf, uint8_t price_cfl);
/* Reference-frame syntax of type 0..28 except comp_mode (the neighbour counts of xd must be current). */
uint64_t reference_frame_rate(const struct ModeDecisionContext *ctx, const MacroBlockD *xd, uint8_t ref_type,
                              uint8_t is_compound);
/* comp_group_idx, compound_type, wedge and compound_idx of a candidate (0 for one reference). */
uint64_t compound_prediction_rate(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                                  const ModeDecisionCandidate *cand, BlockSize bsize);
/* Context of compound_idx from the references' distances and the neighbours. */
int32_t get_comp_index_context(const struct PictureControlSet *pcs, const MacroBlockD *xd, int8_t r0, int8_t r1);
/* Joint rate + row[dy] + column[dx], each component clamped to the tables' range. */
uint32_t mv_rate_components(Mv diff, const int32_t *joint_rates, int32_t *const centres[2]);
/* (weight x rate of mv - ref + 64) >> 7. */
uint32_t mv_rate_weighted(Mv mv, Mv ref, const int32_t *joint_rates, int32_t *const centres[2], int32_t weight);
/* (|dx| + |dy|) x 50 + 1296. */
uint32_t mv_rate_light(Mv mv, Mv ref);

/* Lambda-scaled cost of the partition of geometry entry blk_geom_index, with
 * the reduced symbols at picture edges; SPLIT doubled unless exact_split. */
uint64_t ryx_av1_partition_rate_cost(const struct PictureControlSet *pcs, const struct ModeDecisionContext *ctx,
                                     uint32_t blk_geom_index, uint32_t partition, uint32_t lambda,
                                     uint8_t exact_split, const MdRateEstimationContext *rates);

/* Transform-size rate of the slot's candidate at a depth, from the context's
 * transform-context arrays (copied into its scratch rows, which it rewrites). */
uint64_t tx_size_rate(struct ModeDecisionCandidateBuffer *cand_bf, struct ModeDecisionContext *ctx,
                      const struct PictureControlSet *pcs, uint8_t tx_depth, uint8_t has_coeff);
/* Transform-size syntax of a block with mode information mi: its rate, or with
 * update on the adaptation of its CDFs in fc; rewrites the contexts behind
 * xd->above_txfm_context and xd->left_txfm_context. */
uint64_t tx_size_bits(const struct PictureControlSet *pcs, uint8_t segment_id, const MdRateEstimationContext *rates,
                      MacroBlockD *xd, const BlockModeInfo *mi, TxSize tx_size, int32_t tx_mode, BlockSize bsize,
                      uint8_t skip, FrameContext *fc, uint8_t update);
uint64_t intra_tx_depth_rate(const MacroBlockD *xd, const MdRateEstimationContext *rates, BlockSize bsize,
                             TxSize tx_size, FrameContext *fc, uint8_t update);
/* One node of an inter block's split tree; coded_tx is the block's transform at its depth. */
uint64_t txfm_partition_rate(MacroBlockD *xd, const BlockModeInfo *mi, BlockSize bsize, TxSize coded_tx,
                             TxSize tx_size, int32_t depth, int32_t blk_row, int32_t blk_col, const MdRateEstimationContext *rates,
                             FrameContext *fc, uint8_t update);
/* Context fills: the block's cols x rows entries, or one transform's extent at (col, row). */
void set_txfm_contexts(TxSize tx_size, int32_t cols, int32_t rows, uint8_t skip_inter, MacroBlockD *xd);
void set_txfm_contexts_of_tx(uint8_t *above, uint8_t *left, TxSize value, TxSize extent);

#ifdef __cplusplus
}
#endif

#endif
