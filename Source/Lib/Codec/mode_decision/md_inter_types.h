/*
 * The inter part of the mode-decision context: per-reference motion results
 * of a block (MV predictors, refined and predictive vectors, distortions),
 * the registry of injected vectors, the reference-pruning table and the
 * controls of the inter injectors and of the motion searches.
 * Usable from C and C++.
 */
#ifndef RYX_MD_INTER_TYPES_H
#define RYX_MD_INTER_TYPES_H

#include <stdint.h>

#include "common/definitions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Single references addressed as k = 4 x list + index (list 0: LAST..GOLDEN, list 1: BWDREF..ALTREF). */
#define MD_REF_SLOTS 8
#define MD_MVP_MAX 4
/* The registry holds at most this many vectors of a block (the largest candidate capacity is below it). */
#define MD_MV_REGISTRY_CAPACITY 1536
#define MD_DIST_UNSET 0xFFFFFFFFu

/* Injection kinds of the reference-pruning table. */
enum {
    INJ_ME_NEW = 0,
    INJ_UNI_3X3 = 1,
    INJ_BI_3X3 = 2,
    INJ_MIXED = 3,
    INJ_NEAREST_NEAR = 4,
    INJ_PME = 5,
    INJ_GLOBAL = 6,
    INJ_WARPED = 7,
    INJ_OBMC = 8,
    INJ_INTERINTRA = 9,
    INJ_COMP_TYPES = 10,
    INJ_KINDS = 11
};

/* Compound sources with their own compound-type switch. */
enum {
    COMP_SRC_ME_NEW = 0,
    COMP_SRC_PME = 1,
    COMP_SRC_NEAREST = 2,
    COMP_SRC_NEAR = 3,
    COMP_SRC_MIXED = 4,
    COMP_SRC_BI_3X3 = 5,
    COMP_SRC_GLOBAL = 6,
    COMP_SRC_COUNT = 7
};

/* Distortion measures of the full-pel searches. */
enum { MD_DIST_SAD = 0, MD_DIST_VAR = 1, MD_DIST_SSE = 2 };

static inline Mv md_make_mv(int32_t x, int32_t y) {
    Mv m;
    m.x = (int16_t)x;
    m.y = (int16_t)y;
    return m;
}

typedef struct MdMvRegistryEntry {
    Mv      mv[2];
    uint8_t ref_type;
} MdMvRegistryEntry;

typedef struct RefPruningTable {
    uint8_t  enabled;
    uint32_t threshold[INJ_KINDS]; /* 0 never allow, all ones always allow */
    uint8_t  allowed[INJ_KINDS][MD_REF_SLOTS];
    uint8_t  index0[INJ_KINDS]; /* reference index 0 is always allowed */
    uint8_t  far_penalty;
    uint8_t  near_factor;
} RefPruningTable;

typedef struct MdInjectControls {
    uint8_t  nearest_near; /* NEAREST/NEAR injection */
    uint8_t  near_limit; /* NEAR switch: the counts below cap the predictors; 0 no NEARMV at all */
    uint8_t  max_nearmv;
    uint8_t  max_near_nearmv;
    uint8_t  mixed; /* mixed-compound injection */
    uint8_t  mixed_level; /* at most 1 adds NEW_NEARMV and NEAR_NEWMV */
    uint8_t  global;
    uint8_t  global_non_identity_only;
    uint8_t  bipred_3x3; /* level, 0 off */
    uint8_t  bipred_3x3_all8;
    uint8_t  bipred_3x3_one_side;
    uint8_t  bipred_3x3_ratio; /* 255 off */
    uint8_t  unipred_3x3; /* 1 all eight neighbours, 2 or more the four straight ones, 0 off */
    uint8_t  me_new; /* ME NEW injection */
    uint8_t  pme; /* PME injection */
    uint8_t  new_me_count_level;
    uint8_t  mvp_skip_enable;
    uint8_t  nearest_near_me_list_only; /* light second pass: NEAREST/NEAR only on the first ME candidate's list */
    uint8_t  comp_types[COMP_SRC_COUNT];
    uint8_t  nearest_near_warp;
    uint8_t  mv_diff_check;
    uint16_t dup_distance; /* 0 off */
    uint16_t dup_magnitude;
} MdInjectControls;

typedef struct MdCompoundControls {
    uint8_t  type_count; /* 1 to 4 */
    uint16_t mv_limit; /* 0 off */
    uint8_t  neighbour_restriction;
    uint8_t  skip_dist_for_index0;
    uint8_t  interintra_level;
    uint8_t  wedge_interintra_level[2]; /* square, non-square */
    uint8_t  interintra_model;
} MdCompoundControls;

typedef struct MdMotionModeControls {
    uint8_t  warp; /* warp switch */
    uint8_t  warp_refine_iterations;
    uint8_t  warp_refine_8_neighbours;
    uint8_t  warp_refine_off;
    uint16_t warp_thresholds[2];
    uint8_t  obmc_level;
    uint8_t  obmc_max_side;
    uint8_t  obmc_refine_max_side;
    uint8_t  obmc_refine_off;
    uint8_t  obmc_injection_off;
    uint8_t  warp_refine_level; /* full-cost warped refinement: 1 at stage 1, 2 at stage 3 */
    uint8_t  obmc_refine_level; /* full-cost OBMC refinement: 1, 2 at stage 1, 3, 4 at stage 3 */
} MdMotionModeControls;

typedef struct MvRefinePass {
    uint8_t  enabled;
    uint8_t  step;
    uint16_t width_factor, height_factor;
    uint16_t width_cap, height_cap;
    int16_t  percentage;
} MvRefinePass;

typedef struct MvRefineControls {
    uint8_t      square;
    uint32_t     square_dist_type;
    uint16_t     square_threshold;
    uint8_t      square_sad_loop;
    MvRefinePass pass[2];
    uint8_t      pass3;
    uint8_t      pass3_step;
    uint16_t     pass3_width, pass3_height;
    uint8_t      nsq;
    uint32_t     nsq_dist_type;
    uint8_t      nsq_width, nsq_height;
    uint8_t      nsq_sad_loop;
} MvRefineControls;

/* Sub-pel search settings of mode decision; the words after the first four
 * are passed to the sub-pel search as they stand (prune_level and
 * mv_cost_level are one setting: above 2 it also selects the weighted L1
 * MV cost). */
typedef struct MdSubpelControls {
    uint8_t  enabled;
    uint8_t  forced_stop;
    uint8_t  search_type;
    uint8_t  pruned;
    int32_t  iterations;
    int32_t  flat_threshold;
    uint8_t  early_exit_weight;
    int32_t  stop_percent;
    uint8_t  mv_cost_level; /* above 2: the weighted L1 MV cost */
    uint8_t  zero_mv_early_out;
    uint8_t  early_out_bsize; /* square sizes up to this one search with the early-out flag */
    uint8_t  mvp_distortion_level;
    uint8_t  prune_level;
    int32_t  fullpel_bias_percent; /* 0 off: a whole-pel best keeps its place unless beaten by this margin */
} MdSubpelControls;

typedef struct PmeControls {
    uint32_t         dist_type;
    int32_t          sign_threshold; /* INT32_MIN off */
    uint8_t          width, height;
    uint32_t         d1, p1;
    uint32_t         d2, p2;
    uint8_t          sad_loop;
    uint8_t          qp_scaling;
    MdSubpelControls subpel;
} PmeControls;

typedef struct MdInterContext {
    /* Per single reference k. */
    Mv       mvp[MD_REF_SLOTS][MD_MVP_MAX];
    uint8_t  mvp_count[MD_REF_SLOTS];
    uint16_t best_mvp_index[MD_REF_SLOTS];
    uint32_t best_mvp_dist[MD_REF_SLOTS];
    uint32_t me_dist[MD_REF_SLOTS];
    Mv       me_mv[MD_REF_SLOTS]; /* the block's motion-estimation vector, eighth pel */
    Mv       fullpel_mv[MD_REF_SLOTS];
    Mv       refined_mv[MD_REF_SLOTS];
    uint32_t refined_dist[MD_REF_SLOTS];
    Mv       clamped_mv[MD_REF_SLOTS];
    Mv       square_mv[MD_REF_SLOTS];
    Mv       pme_mv[MD_REF_SLOTS];
    uint8_t  pme_valid[MD_REF_SLOTS];
    uint32_t pme_dist[MD_REF_SLOTS];
    uint64_t ref_type_rate[64];
    /* Block. */
    const struct UdPictureBufferDesc *input; /* the 8-bit input picture of the pass */
    Mv       ref_mv; /* the predictor NEWMV searches are costed against */
    uint8_t  sad_loop; /* the window search may use the looped SAD kernel */
    int16_t  searched_area[4]; /* column min, max, row min, max in whole pels, inclusive */
    uint32_t me_sb_addr; /* motion-estimation record */
    uint32_t me_block_offset; /* block index within the record */
    uint32_t me_cand_offset;
    uint32_t geom_offset_x, geom_offset_y; /* the 64x64 area inside a 128x128 superblock */
    uint8_t  mvp_skip; /* both neighbours intra (with the MVP-skip enable) */
    uint8_t  use_ref_mvs; /* reference-MV stacks were built (rate estimation on) */
    /* Registry of injected vectors; its count is the context's mv_registry_count. */
    MdMvRegistryEntry registry[MD_MV_REGISTRY_CAPACITY];
    /* Controls, set per pass. */
    MdInjectControls     inject;
    MdCompoundControls   compound;
    MdMotionModeControls motion;
    RefPruningTable      pruning;
    MvRefineControls     refine;
    MdSubpelControls     subpel;
    PmeControls          pme;
    uint8_t              pme_enable; /* predictive search of the pass */
    uint8_t              pme_block; /* predictive search on for the current block */
    uint8_t              pme_first_ref_only;
    uint8_t              me_cand_list_level; /* 0 to 3: when the ME candidates narrow the reference list */
    uint8_t              ref_stats_enable; /* reference statistics from the look-ahead */
    uint8_t              ref_stats_level; /* 0 16x16, 1 32x32, else 64x64 granularity */
    uint8_t              ref_stats_top_layer_excluded;
    uint8_t              obmc_data_ready; /* the block's OBMC search target is prepared */
    uint8_t              pred_scratch[128 * 128 * 2]; /* block predictions of the motion-mode searches */
    uint8_t              pred_scratch2[128 * 128 * 2];
} MdInterContext;

#ifdef __cplusplus
}
#endif

#endif
