/*
 * Default contents of a frame context: the AV1 default CDFs in the inverse
 * form of the context, the coefficient CDFs chosen by the quantizer bucket,
 * and the reset of the adaptation counters. Where a group of the context
 * has more slots than its AV1 table, the slot-to-row functions below are the
 * one mapping that the loader and the writers share.
 */
#ifndef RYX_CDF_DEFAULTS_H
#define RYX_CDF_DEFAULTS_H

#include <stdint.h>

#include "entropy/entropy_coding.h"
#include "entropy/frame_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Quantizer bucket of the default coefficient CDFs: <= 20, <= 60, <= 120, above. */
int coef_cdf_q_context(int qindex);
/* Coefficient groups (all_zero .. coeff_br) for the bucket of qindex. */
void ryx_aom_init_coef_cdfs(FrameContext *fc, int qindex);
/* Every other group. */
void ryx_aom_init_mode_cdfs(FrameContext *fc);
/* Both loaders on the coder's context; returns 0. */
int ryx_aom_reset_entropy_contexts(EntropyCoder *coder, int qindex);
/* Every adaptation counter to 0; no probability changes. */
void ryx_aom_reset_cdf_symbol_counters(FrameContext *fc);
/* Word `index` of `count` arrays `stride` words apart, to 0. */
void reset_cdf_counters_strided(AomCdfProb *first, int count, int stride, int index);
void reset_mv_cdf_counters(NmvContext *group);

/* Calls visit(cdf, n, opaque) for every array of the context, in memory
 * order, with its alphabet size. */
void for_each_frame_context_cdf(FrameContext *fc, void (*visit)(AomCdfProb *cdf, int n, void *opaque),
                                void *opaque);

/* Slots without an AV1 row (-1) hold an even distribution. */
/* inter-intra and its mode: slot = size group of the block; row = group - 1. */
static inline int interintra_cdf_row(int size_group) { return size_group >= 1 ? size_group - 1 : -1; }
/* eob_extra: slot = end-of-block class (3..11 coded); row = class - 3. */
static inline int eob_extra_cdf_row(int eob_class) {
    return eob_class >= 3 && eob_class <= 11 ? eob_class - 3 : -1;
}
/* eob_pt_512 and eob_pt_1024: only the two-dimensional slot has a row. */
static inline int eob_pt_large_cdf_row(int tx_class_slot) { return tx_class_slot == 0 ? 0 : -1; }
/* Transform-type sets: slot [set][square size class]; the AV1 rows per
 * square size class (Tx_Size_Sqr), -1 where the set never occurs. */
static inline int intra_tx_type_cdf_row(int set, int sqr) {
    return (set == 1 && sqr < 2) || (set == 2 && sqr < 3) ? sqr : -1;
}
static inline int inter_tx_type_cdf_row(int set, int sqr) {
    return (set == 1 && sqr < 2) || set == 2 || set == 3 ? (set == 2 ? 0 : sqr) : -1;
}
/* Alphabets of the transform-type sets (0: none). */
static inline int intra_tx_type_symbols(int set) { return set == 1 ? 7 : set == 2 ? 5 : 0; }
static inline int inter_tx_type_symbols(int set) { return set == 1 ? 16 : set == 2 ? 12 : set == 3 ? 2 : 0; }
/* Partition alphabet of a slot: 4 x class (8x8 .. 128x128) + context. */
static inline int partition_cdf_symbols(int slot) { return slot < 4 ? 4 : slot < 16 ? 10 : 8; }

#ifdef __cplusplus
}
#endif

#endif
