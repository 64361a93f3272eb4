/*
 * Pruning of the partition search: the cost-based narrowing of the depth
 * refinement between the two mode-decision passes (how far above and below
 * each block the first pass chose the second pass still looks), and the
 * rules that spare a pass whole sub-trees and non-square shapes.
 */
#ifndef RYX_MD_PRUNING_H
#define RYX_MD_PRUNING_H

#include "mode_decision/md_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define REFINE_BAND_ENTRIES 8
/* A band value that stops the refinement around the block. */
#define REFINE_BAND_STOP 0x7FFFFFFF

/* The refinement's cost-pruning controls by what they steer. */
typedef struct RefinementPruning {
    uint8_t  parent_th[2]; /* percent: parent refinement dropped, limited to one level; 255 special */
    uint8_t  child_th[2]; /* percent: child refinement dropped, limited to one level */
    uint8_t  qp_scaling; /* thresholds scaled by the quantizer */
    uint16_t extra_cost; /* minimum parent cost factor, 0 off */
    uint8_t  band_enabled;
    uint16_t band_factor;
    uint8_t  band_count;
    int64_t  band[REFINE_BAND_ENTRIES];
    uint32_t parent_rate_factor; /* per ten thousand of the parent's cost, 0 off */
    uint32_t child_rate_factor; /* per mille of the block's cost, 0 off */
    uint8_t  no_cost_rule; /* 0 drop, 1 one level, else keep */
    uint8_t  ref_block_size; /* the reference's co-located block sizes may stop the refinement */
    uint8_t  complexity_limit;
    uint32_t size_adaptive; /* largest / smallest chosen size above this narrows the ends, 0 off */
} RefinementPruning;

/* The controls as the pass-signal set-up wrote them. */
void refinement_pruning_of(const DepthRefineControls *c, RefinementPruning *out);

/* Largest and smallest square size among the first pass's leaves (0 and 255
 * without blocks). */
void pd0_selected_size_range(const struct PictureControlSet *pcs, const ModeDecisionContext *ctx, uint32_t *largest,
                             uint32_t *smallest);
/* Cost bands, parent and child split rates and the reference's block sizes:
 * may zero *up or *down; sets both cost offsets. */
void refinement_early_checks(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                             ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf, int32_t *up,
                             int32_t *down, int64_t offsets[2]);
/* The leaf against its parent square (up is negative). */
void prune_refinement_parent(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                             ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf, int32_t *up,
                             int64_t offset);
/* The leaf against its four quadrants (down is positive). */
void prune_refinement_children(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                               ModeDecisionContext *ctx, const RefinementPruning *p, uint32_t leaf, int32_t *down,
                               int64_t offset);

/* Positions of the non-square pruning thresholds in the NSQ controls. */
enum {
    NSQ_TH_HALF_COST       = 0, /* T: halves against the square, percent; all ones off */
    NSQ_TH_HALF_COST_CROSS = 1, /* T2: halves against the other direction's halves */
    NSQ_TH_QUADRANT        = 2, /* Q: quadrant-distortion imbalance; 0 off */
    NSQ_TH_RATE_A          = 3, /* TA: shape rate against the square's cost, per mille */
    NSQ_TH_RATE_D          = 4, /* TD: split rate against the square's cost, per ten thousand */
    NSQ_TH_RATE_B          = 5, /* TB: horizontal against vertical rate, percent */
    NSQ_TH_RATE_C          = 6, /* TC: shape rate against the square's partition rate */
    NSQ_TH_SMALL_ADJUST    = 7, /* adj: squares of 16 and below */
    NSQ_TH_BALANCE         = 8  /* TE: rate-distortion balance of the square */
};
#define NSQ_HALF_COST_OFF 0xFFFFFFFFu

/* Children-cost skip of the pass (skip state in and out). */
void md_children_cost_skip(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                           ModeDecisionContext *ctx, uint32_t *skip_until, uint8_t *skip);
/* The same in the light first pass (partition contexts unknown). */
void md_children_cost_skip_light(const struct SequenceControlSet *scs, struct PictureControlSet *pcs,
                                 ModeDecisionContext *ctx, uint32_t *skip_until, uint8_t *skip);
/* True when the current square's quadrants need no test. */
bool md_split_skip_check(const ModeDecisionContext *ctx);
/* Per square before its first non-square shape (inter pictures). */
void md_adjust_nsq_thresholds(struct PictureControlSet *pcs, ModeDecisionContext *ctx, const MdTestBlock *entry);
/* The shape rules, for the first block of a non-square shape. */
bool nsq_prune_by_rate(struct PictureControlSet *pcs, ModeDecisionContext *ctx);
bool nsq_prune_by_half_eob(const ModeDecisionContext *ctx);
bool nsq_prune_by_quadrants(const ModeDecisionContext *ctx);
bool nsq_prune_by_half_costs(const ModeDecisionContext *ctx);
/* True when the current block's shape is not tested. */
bool md_prune_nsq_shape(struct PictureControlSet *pcs, ModeDecisionContext *ctx);

#ifdef __cplusplus
}
#endif

#endif
