/*
 * Full-pel searches of mode decision: search sites, the search window
 * around a reference MV, the diamond, refining and mesh searches, the
 * intra-block-copy search with its hash stage and the validity rule of
 * displacement vectors, and the OBMC full-pel refinement.
 * Usable from C and C++.
 */
#ifndef RYX_MCOMP_H
#define RYX_MCOMP_H

#include <stdint.h>

#include "common/definitions.h"
#include "motion/hash_motion.h"
#include "motion/mv_cost.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct MacroBlockD;

/* Whole-pel search window, inclusive. */
typedef struct MvLimits {
    int32_t col_min;
    int32_t col_max;
    int32_t row_min;
    int32_t row_max;
} MvLimits;

#define SEARCH_SITE_LEVELS 11
#define SEARCH_SITES (1 + 8 * SEARCH_SITE_LEVELS)
#define MESH_PATTERNS 4
#define INTRABC_EXHAUSTIVE_THRESHOLD (1 << 25)
#define FULLPEL_COST_MAX 0x7FFFFFFFu

typedef struct SearchSite {
    Mv      mv; /* whole pels */
    int32_t offset; /* y * stride + x */
} SearchSite;

typedef struct SearchSiteConfig {
    SearchSite sites[SEARCH_SITES];
    int32_t    site_count;
    int32_t    sites_per_step;
} SearchSiteConfig;

typedef struct MeshPattern {
    int32_t range;
    int32_t interval;
} MeshPattern;

/* One block's search, filled by mode decision. */
typedef struct FullpelSearchState {
    const uint8_t            *src;
    int32_t                   src_stride;
    const uint8_t            *ref[2]; /* block position at MV (0, 0) */
    int32_t                   ref_stride[2];
    MvLimits                  limits;
    int32_t                   err_per_bit;
    Mv                        best_mv; /* whole pels */
    Mv                        second_best_mv;
    const struct MacroBlockD *xd;
    const int32_t            *joint_cost;
    const int32_t            *comp_cost[2]; /* row, column */
    BlockHashScratch         *hash_scratch;
    uint8_t                   exhaustive_search; /* set for blocks 4 pixels wide or high */
    CrcCalculator             crc1;
    CrcCalculator             crc2;
    uint8_t                   light_cost;
} FullpelSearchState;

/* SAD-domain rate of a whole-pel MV against a whole-pel reference. */
uint32_t mv_sad_cost(const FullpelSearchState *state, Mv mv, Mv ref_full, int32_t sad_per_bit);

void ryx_av1_init_search_sites(SearchSiteConfig *cfg, int32_t stride);
/* Narrows the limits to what can be coded against the reference MV (1/8 pel). */
void ryx_av1_set_mv_search_range(MvLimits *limits, const Mv *ref_mv);

/* Whether an intra-block-copy DV (1/8 pel) points at samples a decoder already has. */
int32_t ryx_aom_is_dv_valid(Mv dv, const struct MacroBlockD *xd, int32_t mi_row, int32_t mi_col, BlockSize bsize,
                            int32_t sb_mi_size_log2);

/* The searches; costs in the SAD or variance domain, FULLPEL_COST_MAX when nothing could be measured. */
uint32_t diamond_search(const SearchSiteConfig *cfg, FullpelSearchState *state, const MeFnEntry *fn, Mv start,
                        int32_t step_param, int32_t sad_per_bit, Mv ref_full, int32_t *repeats);
uint32_t refining_search(FullpelSearchState *state, const MeFnEntry *fn, int32_t sad_per_bit, Mv ref_full);
uint32_t mesh_search_pass(FullpelSearchState *state, const MeFnEntry *fn, int32_t range, int32_t interval,
                          int32_t sad_per_bit, Mv ref_full);
uint32_t fullpel_var_cost(const FullpelSearchState *state, const MeFnEntry *fn, Mv mv, const Mv *ref_mv,
                          int32_t use_mv_cost);

/* Intra-block-copy search of a block at luma (x, y); the result is state->best_mv. Returns 0. */
int32_t ryx_av1_intrabc_full_pixel_search(struct PictureControlSet *pcs, FullpelSearchState *state, BlockSize bsize,
                                          Mv start, int32_t step_param, int32_t method, int32_t sad_per_bit,
                                          int32_t *cost_list, const Mv *ref_mv, int32_t x, int32_t y,
                                          int32_t is_intrabc);
/* Refines start by the OBMC SAD of ctx's weighted source and mask; returns the cost. */
uint32_t ryx_av1_obmc_full_pixel_search(const struct ModeDecisionContext *ctx, FullpelSearchState *state, Mv start,
                                        int32_t sad_per_bit, const MeFnEntry *fn, const Mv *ref_mv, Mv *best,
                                        int32_t ref_index);

#ifdef __cplusplus
}
#endif

#endif
