/*
 * Candidate generation of a block in the regular mode-decision pass: the
 * intra, filter-intra and palette candidates, the inter candidates' place in
 * the list, the reference filter and the class of every candidate.
 */
#ifndef RYX_MD_INTRA_CANDIDATES_H
#define RYX_MD_INTRA_CANDIDATES_H

#include <stdint.h>

#include "common/definitions.h"
#include "mode_decision/md_context.h"
#include "transform/txfm_common.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;

/* Candidate classes, evaluated in this order. */
enum { CAND_CLASS_INTRA = 0, CAND_CLASS_INTER = 1, CAND_CLASS_NEW_MV = 2, CAND_CLASS_PALETTE = 3 };

/* Filter intra is possible for blocks of both sides at most 32. */
uint8_t ryx_filter_intra_allowed_bsize(BlockSize bsize);

/* DC_PRED without any tool, intra frame only: the candidate every block can fall back on. */
void md_fill_dc_candidate(ModeDecisionCandidate *c);
/* The chroma transform type of an intra block, as the AV1 decoder derives it. */
TxType  get_intra_uv_tx_type(uint32_t uv_mode, TxSize tx_size_uv, uint8_t reduced_tx_set);

/* Fills the context's candidate array from 0; returns 0. Every block ends
 * with at least one candidate (DC_PRED when the injectors produce none). */
int32_t generate_md_candidates(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count);
void    inject_intra_candidates(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t dc_only,
                                uint32_t *count);
void    inject_filter_intra_candidates(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count);
/* Runs the luma palette search of the block into the context's records and
 * turns them into candidates; nothing without the records' storage. */
void    inject_palette_candidates(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count);
/* Turns the first n palette records of the context into candidates. */
void    inject_palette_records(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t n,
                               uint32_t *count);
uint32_t filter_candidates_by_reference(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t count);
/* Classes of the first count candidates and the per-class counters. */
void     classify_md_candidates(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
