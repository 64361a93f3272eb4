/*
 * The per-block staging of mode decision: how many candidates of each class
 * go on from one stage to the next, their ordering and pruning between the
 * stages, and the final candidate list.
 */
#ifndef RYX_MD_BLOCK_H
#define RYX_MD_BLOCK_H

#include "mode_decision/md_candidate_buffer.h"
#include "mode_decision/md_common.h"
#include "mode_decision/md_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Picture types of the stage counts. */
enum { MD_PIC_TYPE_INTRA = 0, MD_PIC_TYPE_INTER = 1, MD_PIC_TYPE_INTER_TOP = 2, MD_PIC_TYPE_COUNT = 3 };

/* Stage-1, stage-2 and stage-3 keep-counts per class for a picture type and
 * the configured qp; numerators in sixteenths. */
void derive_md_stage_counts(const struct SequenceControlSet *scs, const uint8_t numerators[3],
                            uint32_t stage1[CAND_CLASS_TOTAL], uint32_t stage2[CAND_CLASS_TOTAL],
                            uint32_t stage3[CAND_CLASS_TOTAL], uint8_t pic_type, uint32_t qp);
/* The block's counts and the two bypass flags from the context's controls. */
void set_md_stage_counts(const struct PictureControlSet *pcs, ModeDecisionContext *ctx);

void     prune_after_fast_stage(const struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best);
void     prune_after_full_stage1(const struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best);
void     prune_after_full_stage2(const struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint64_t best);
uint32_t build_final_candidate_list(const ModeDecisionContext *ctx, uint32_t *list);

/* The winner among the full-cost list and the block's result from it;
 * returns the winning slot. */
uint32_t select_best_candidate(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t sb_index,
                               ModeDecisionCandidateBuffer **slots, const uint32_t *list, uint32_t count);

/* Offsets of the current block in the input picture and the slots' pictures. */
void md_block_sample_offsets(const ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                             BlockSampleOffsets *offsets);
/* Stage 0 of a class: predicts and fast-costs its candidates into slots
 * first .. first + n - 1, keeping the best n - 1. */
void md_fast_cost_stage(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                        const BlockSampleOffsets *offsets, uint32_t first, uint32_t n);
void md_fast_cost_candidate(ModeDecisionCandidateBuffer *slot, struct PictureControlSet *pcs,
                            ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                            const BlockSampleOffsets *offsets);
void mark_low_distortion_block(struct PictureControlSet *pcs, ModeDecisionContext *ctx);
void md_full_cost_stage1(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                         const BlockSampleOffsets *offsets);
void md_full_cost_stage2(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                         const BlockSampleOffsets *offsets);
void md_full_cost_stage3(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                         const BlockSampleOffsets *offsets, uint32_t count);
/* Decides the current block: candidates, the four stages, the winner and
 * its reconstruction. */
void mode_decision_block_core(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t sb_index,
                              const UdPictureBufferDesc *input);
/* The winner's reconstruction: into its slot, the block's own picture, or
 * the picture when mode decision codes the superblock directly. */
void reconstruct_final_candidate(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                                 ModeDecisionCandidateBuffer *slot, const BlockGeometry *geom);

/* End-of-block minima of the winner's luma residual coded as two horizontal
 * and as two vertical halves (all ones when not measured) into the square
 * statistics. */
void estimate_half_transform_counts(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const MdBlock *blk,
                                    ModeDecisionCandidateBuffer *slot);

/* Whether an intra candidate is evaluated in the given pass (0 or 1) of the
 * two-pass fast stage: angle deltas and filter intra only around the best
 * nominal modes of pass 0. */
uint8_t md_intra_pass_gate(const ModeDecisionContext *ctx, const ModeDecisionCandidate *cand, uint32_t pass,
                           uint32_t best_mode, uint64_t best_cost, const uint64_t *cost_per_mode);

/* Luma SSE of the winner's reconstruction per quadrant of a square (chroma
 * added from 16x16 up) into the square statistics. */
void compute_quadrant_distortions(ModeDecisionContext *ctx, const UdPictureBufferDesc *input, uint32_t input_offset,
                                  uint32_t input_chroma_offset, const ModeDecisionCandidateBuffer *slot,
                                  uint32_t block_offset, uint32_t block_chroma_offset);
/* After the 16-bit switch: the block's 16-bit reconstruction back into the
 * 8-bit picture and its 2-bit remainder. */
void convert_recon_to_8bit(struct PictureControlSet *pcs, ModeDecisionContext *ctx);
/* The current block's segment, where the picture segments by variance or a map. */
void md_assign_block_segment(const struct PictureControlSet *pcs, ModeDecisionContext *ctx);
/* The block's reconstruction is read later (references, filters, the output). */
bool block_recon_needed(const ModeDecisionContext *ctx);
/* Deeper input with final results in the second pass: stage 3 switches to high-bit-depth samples. */
bool md_high_depth_switch_due(const ModeDecisionContext *ctx, bool recon_needed);
/* The switch itself: the evaluations take the picture's 16-bit input (returned,
 * with the block's offsets against it) and nothing the 8-bit stages cached;
 * and back, the block's 8-bit copy split off when its reconstruction is kept. */
const UdPictureBufferDesc *md_switch_to_high_depth(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                   BlockSampleOffsets *o);
void md_switch_back_to_8bit(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t sample_depth, bool kept);
/* The input a block's final evaluation decides on: the switch above when it
 * is due (then `switched`, and md_switch_back_to_8bit with `sample_depth`
 * after), else `input` unchanged. */
typedef struct MdFinalInput {
    const UdPictureBufferDesc *input;
    uint8_t                    sample_depth;
    bool                       switched;
} MdFinalInput;
MdFinalInput md_final_input(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                            BlockSampleOffsets *o);
/* The last row and column of the block's reconstruction into its edge buffers. */
void store_block_recon_edges(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                             const ModeDecisionCandidateBuffer *slot);

#ifdef __cplusplus
}
#endif

#endif
