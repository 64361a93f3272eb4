/*
 * Control records of the mode-decision passes, written before every pass of
 * every superblock from the picture's levels and read by mode decision.
 * Positional fields keep the order of their level tables; what they steer
 * inside mode decision is that stage's business.
 */
#ifndef RYX_MD_CONTROLS_H
#define RYX_MD_CONTROLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD_CAND_CLASS_ROWS 16
#define LPD1_STAGES 6

typedef struct NsqControls {
    uint8_t  enabled;
    uint32_t n[9]; /* N1..N9 */
    uint8_t  exit_level; /* E */
    uint8_t  tighten; /* W */
} NsqControls;

typedef struct NsqExitControls {
    uint8_t  enabled;
    uint32_t th[2];
} NsqExitControls;

typedef struct CandCountControls {
    uint64_t a;
    uint8_t  b;
    uint64_t c;
    uint8_t  d;
    uint64_t e;
    uint8_t  f;
    uint64_t g;
    uint64_t h;
    uint16_t i;
    uint64_t j;
    uint16_t k[2];
    uint64_t l;
    uint8_t  m_flag;
    uint8_t  m_th;
    uint8_t  class_counts[3]; /* per candidate stage */
    uint8_t  mode;
} CandCountControls;

typedef struct ExtraCandControls {
    uint8_t  enabled;
    uint8_t  flag_a;
    uint8_t  flag_b;
    uint32_t th;
    uint8_t  step;
} ExtraCandControls;

typedef struct InterCandControls {
    uint32_t v[2];
    uint8_t  c[4];
    uint8_t  flag;
    uint32_t w[2];
    uint8_t  f[2];
} InterCandControls;

typedef struct TxtControls {
    uint8_t  enabled;
    uint8_t  group_counts[3];
    uint32_t count;
    uint32_t value;
    uint16_t th[2];
    uint16_t v[2];
} TxtControls;

typedef struct ChromaControls {
    uint32_t level;
    uint8_t  flag_a;
    uint8_t  flag_b;
    uint32_t th;
} ChromaControls;

/* The chroma intra search of a pass: level 0 the search may run, 1 no
 * search, 2 or more no chroma evaluation; late level 0 early search, 1 late
 * search over the chroma candidates, 2 late search over the final list's
 * chroma choices; the late search's intra/inter ratio (percent, 0 off); the
 * flag that leaves UV_DC candidates out of the late search's intra count;
 * the count multiplier in sixteenths. */
typedef struct ChromaSearchControls {
    uint8_t  level;
    uint8_t  late_level;
    uint32_t late_ratio;
    uint8_t  late_exclude_dc;
    uint8_t  count_multiplier;
} ChromaSearchControls;

/* The stage the interpolation-filter search runs at (0 never, 1 the fast
 * cost, 2 to 4 the full-cost stage level - 1, earlier when staging stops).
 * Level 5 sets the two flags; no stage reads them. */
typedef struct InterpFilterControls {
    uint32_t level;
    uint8_t  flag_a;
    uint8_t  flag_b;
} InterpFilterControls;

typedef struct FullLoopControls {
    uint8_t enabled;
    uint8_t value;
} FullLoopControls;

/* Bytes w0..w10 of the levels. w4, w6 and w7 are set by the levels but read
 * by no stage; w5 is not set. */
typedef struct WarpedControls {
    uint8_t enabled;
    uint8_t nearest_near; /* warped variants of the NEAREST/NEAR candidates */
    uint8_t refine_iterations; /* NEWMV warped refinement rounds, 0 none */
    uint8_t refine_8_neighbours; /* 0: the four straight neighbours only */
    uint8_t w4;
    uint8_t w5;
    uint8_t w6;
    uint8_t w7;
    uint8_t min_shear; /* models nearer a translation than this are dropped */
    uint8_t max_shear; /* models sheared beyond this are dropped */
    uint8_t refine_level; /* full-cost refinement: 1 at stage 1, 2 at stage 3 */
} WarpedControls;

/* The bipred 3x3 search around the ME pair of each compound ME candidate. */
typedef struct InterControlsC {
    uint8_t bipred_3x3; /* 0 off; the other fields are read only when on */
    uint8_t bipred_3x3_all8; /* 0: the four straight neighbours only */
    uint8_t bipred_3x3_one_side; /* vary the member with the larger ME distortion only */
    uint8_t bipred_3x3_ratio; /* stop at a pair whose distortions differ by more percent of list 0's, 255 off */
} InterControlsC;

/* c1 is set by level 1 but read by no stage. */
typedef struct CompoundControls {
    uint8_t  type_count; /* 1 average only, up to 4 with distance, difference and wedge */
    uint8_t  type_search_by_source[7]; /* compound types tried on the candidates of each source */
    uint8_t  masked_similarity; /* per-sample SAD of the two predictions under which the masked search is skipped */
    uint16_t mv_limit; /* no type search when a component exceeds it, 0 off */
    uint8_t  neighbour_restriction; /* type search only on the reference pairs the neighbours use */
    uint8_t  c1;
    uint8_t  skip_distance_for_index0; /* no distance-weighted type for two index-0 references */
} CompoundControls;

/* Per injection kind (the order of the mode-decision pruning table): the
 * distortion deviation from the best reference, in percent, under which a
 * reference is kept (all ones never prune, 0 prune all but index 0 where
 * kept), and whether index 0 of each list is always kept. */
typedef struct RefPruningControls {
    uint8_t  enabled;
    uint32_t threshold_by_kind[11];
    uint8_t  far_penalty; /* taken off the thresholds of references past the farthest one the look-ahead picked */
    uint8_t  near_factor; /* index 0 of both lists under qp x area x this / 24: keep only index 0; 0 off */
    uint8_t  keep_index0_by_kind[11];
} RefPruningControls;

typedef struct TxsControls {
    uint8_t  enabled;
    uint8_t  min_coeff_count; /* deeper depths only while the best codes at least this many */
    uint8_t  depth_limit_intra_square;
    uint8_t  depth_limit_intra_nsq;
    uint8_t  depth_limit_inter_square;
    uint8_t  depth_limit_inter_nsq;
    uint32_t txt_depth1_reduction; /* transform-type groups dropped at depth 1 */
    uint32_t txt_depth2_reduction;
    uint32_t depth_exit_percent; /* projected-cost exit, 0 off */
} TxsControls;

typedef struct FilterIntraControls {
    uint8_t enabled;
    uint8_t max_mode;
} FilterIntraControls;

typedef struct SubpelControls {
    uint8_t  a[4];
    uint32_t b[2];
    uint8_t  c;
    int32_t  d;
    uint8_t  e[4];
    uint32_t f[2];
} SubpelControls;

typedef struct SubpelRefineControls {
    uint8_t  a[4];
    uint64_t b;
    uint32_t c;
    int32_t  d;
    uint16_t e;
    uint8_t  f;
    uint32_t g[2];
} SubpelRefineControls;

typedef struct MdRdoqControls {
    uint8_t  enabled;
    uint8_t  zero;
    uint8_t  rtc;
    uint8_t  x[4];
    uint8_t  y[4];
    uint32_t th;
} MdRdoqControls;

typedef struct MdExitThresholds {
    uint16_t v[2];
} MdExitThresholds;

/* Overlapped prediction in mode decision; level 0 leaves the rest unread. */
typedef struct ObmcControls {
    uint8_t level;
    uint8_t max_side; /* larger blocks get no OBMC candidate */
    uint8_t refine_max_side; /* larger blocks get no full-pel refinement */
    uint8_t refine_level; /* full-cost refinement: 1, 2 at stage 1, 3, 4 at stage 3 */
    uint8_t injection_off; /* no OBMC candidates at injection: the fast-cost stage tries OBMC instead */
    uint8_t refine_iterations;
    uint8_t refine_8_neighbours; /* 0: the four straight neighbours only */
} ObmcControls;

typedef struct InterIntraControls {
    uint8_t level; /* 0 off */
    uint8_t wedge_level_square;
    uint8_t wedge_level_nsq;
    uint8_t model;
} InterIntraControls;

typedef struct IntraControls {
    uint8_t enabled;
    uint8_t class_limit;
    uint8_t mode;
    uint8_t edge[3];
    uint8_t inter_only;
} IntraControls;

typedef struct CandEliminationControls {
    uint8_t  a;
    uint16_t th[5];
} CandEliminationControls;

typedef struct StageSkipControls {
    uint8_t v[2];
} StageSkipControls;

typedef struct SplitSimilarityControls {
    uint8_t  enabled;
    uint8_t  step;
    uint32_t th[2];
} SplitSimilarityControls;

enum { DEPTH_REFINE_OFF = 0, DEPTH_REFINE_ON = 1, DEPTH_REFINE_PD0_ONLY = 2 };
typedef struct DepthRefineControls {
    uint8_t  mode;
    uint8_t  r[4];
    uint16_t a;
    uint8_t  q[4];
    uint32_t b;
    int32_t  limits[2];
    uint32_t v[2];
    uint32_t t[2];
    uint8_t  u[2];
    uint8_t  flag;
    uint32_t z;
} DepthRefineControls;

typedef struct Lpd0Controls {
    int32_t  mode; /* -1 regular PD0, 0..5 light */
    uint8_t  k[9]; /* k1..k9 */
    uint32_t x[3];
    uint32_t y[3];
    uint16_t z[3];
} Lpd0Controls;

typedef struct Lpd1Controls {
    int32_t  mode; /* -1 regular PD1 */
    uint8_t  bytes[12]; /* bytes 1..12 */
    uint32_t a[LPD1_STAGES];
    uint32_t b[LPD1_STAGES];
    uint32_t c[LPD1_STAGES];
    uint32_t e[LPD1_STAGES];
    uint32_t f[LPD1_STAGES];
    uint16_t d[LPD1_STAGES];
    uint16_t g[LPD1_STAGES];
} Lpd1Controls;

typedef struct ResidualShortcutControls {
    uint8_t v[5];
} ResidualShortcutControls;

/* The full-pel refinement of non-square blocks. */
typedef struct MdSearchControlsB {
    uint8_t  enabled;
    uint32_t dist_type;
    uint8_t  window_width;
    uint8_t  window_height;
    uint8_t  sad_loop;
} MdSearchControlsB;

/* The predictive motion search. Before and after the window search, a
 * reference whose predictor (or result) lies within the distance of the ME
 * vector, or is that many percent worse than the ME distortion, keeps the
 * refined ME vector instead. */
typedef struct MdSearchControlsC {
    uint8_t  enabled;
    uint32_t dist_type;
    uint32_t sign_threshold; /* search only when a predictor component of the other sign than the ME
                              * vector's exceeds this x (area >> 17) / 10; 0x80000000 off */
    uint32_t mvp_distance;
    uint32_t mvp_worse_percent;
    uint32_t result_distance;
    uint32_t result_worse_percent;
    uint8_t  window_width;
    uint8_t  window_height;
    uint8_t  sad_loop;
    uint8_t  qp_scaling; /* window scaled by the quantizer */
} MdSearchControlsC;

typedef struct DepthRemovalControls {
    uint8_t enabled;
    uint8_t below_64x64;
    uint8_t below_32x32;
    uint8_t below_16x16;
} DepthRemovalControls;

typedef struct BlockSizeRestrictionControls {
    uint8_t enabled;
    uint8_t min_block_size;
    uint8_t flag_a;
    uint8_t flag_b; /* restricted flag of PD1 */
} BlockSizeRestrictionControls;

/* Everything the mode-decision passes read from the levels. */
typedef struct MdControls {
    NsqControls              nsq;
    NsqExitControls          nsq_exit;
    CandCountControls        cand_count;
    uint8_t                  cand_class_row;
    ExtraCandControls        extra_cand;
    uint8_t                  extra_cand_result; /* 0 reserves the extra slots */
    uint8_t                  extra_cand_flag;
    InterCandControls        inter_cand;
    TxtControls              txt;
    ChromaControls           chroma;
    ChromaSearchControls     uv_search;
    InterpFilterControls     interp_filter;
    FullLoopControls         full_loop;
    uint8_t                  full_loop_c;
    WarpedControls           warped;
    ObmcControls             obmc;
    InterIntraControls       inter_intra;
    CompoundControls         compound;
    RefPruningControls       ref_pruning;
    uint8_t                  spatial_sse_stage;
    TxsControls              txs;
    FilterIntraControls      filter_intra;
    SubpelControls           subpel;
    SubpelRefineControls     subpel_refine;
    MdRdoqControls           rdoq;
    MdExitThresholds         exit_th;
    IntraControls            intra;
    CandEliminationControls  cand_elimination;
    StageSkipControls        stage_skip;
    int32_t                  stage_skip_result;
    SplitSimilarityControls  split_similarity;
    DepthRefineControls      depth_refine;
    uint8_t                  pd0_only_refine[2];
    DepthRemovalControls     depth_removal;
    uint8_t                  sb_disallow_4x4;
    BlockSizeRestrictionControls bsize_restriction;
    Lpd0Controls             lpd0;
    Lpd1Controls             lpd1;
    uint8_t                  lpd1_mode_value;
    ResidualShortcutControls residual_shortcut;
    int32_t                  coeff_shape;
    uint8_t                  search_a_enabled;
    MdSearchControlsB        search_b;
    MdSearchControlsC        search_c;
    InterControlsC           inter_c;
    /* Single flags and values of the passes. */
    uint8_t  disallow_4x4;
    uint8_t  disallow_8x8;
    uint8_t  md_bypass;
    uint8_t  skip_partition;
    uint8_t  gm_injection;
    uint8_t  extra_injection;
    uint8_t  inter_level_a;
    uint8_t  inter_level_b;
    uint8_t  restricted;
    uint8_t  md_stage_flag;
    uint8_t  pd0_flag;
    uint16_t cost_weights[2];
    uint8_t  intrabc_allowed;
    uint8_t  palette_level;
    uint8_t  resolution_flag;
    uint8_t  late_value; /* presets above 9 */
    uint8_t  extra_values[2];
    uint8_t  further_value;
} MdControls;

#ifdef __cplusplus
}
#endif

#endif
