/*
 * The motion-estimation context of one motion-estimation thread: the
 * current 64x64 block and its references, the per-reference search state
 * and results, the hierarchical and full-pel search settings, and the
 * preset's motion-search controls that the pipeline writes before each task.
 * Zero when created, apart from what its constructor sets.
 */
#ifndef RYX_ME_CONTEXT_H
#define RYX_ME_CONTEXT_H

#include <stdint.h>

#include "common/definitions.h"
#include "picture/pic_buffer_desc.h"
#include "temporal_filter/temporal_filter_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ME_MAX_LISTS 2
#define ME_MAX_REFS 4
#define ME_SB_BLOCKS 85
#define ME_HME_REGIONS 2 /* per direction */

/* Task kinds. */
enum { ME_TYPE_TF = 1, ME_TYPE_MOTION_ESTIMATION = 3, ME_TYPE_PAIR_ANALYSIS = 5 };

typedef struct MeRefPictures {
    UdPictureBufferDesc *full;
    UdPictureBufferDesc *quarter;
    UdPictureBufferDesc *sixteenth;
    uint64_t             picture_number;
} MeRefPictures;

typedef struct MeRefSearchState {
    uint8_t  list_index;
    uint8_t  ref_index;
    int16_t  hme_mv_x; /* full pel */
    int16_t  hme_mv_y;
    uint64_t hme_sad;
    uint8_t  search_ref;
} MeRefSearchState;

typedef struct MeSearchOrigin {
    uint8_t *ptr;
    uint32_t stride;
} MeSearchOrigin;

typedef struct PreHmeResult {
    int16_t  sa_w;
    int16_t  sa_h;
    int16_t  mv_x;
    int16_t  mv_y;
    uint64_t sad;
    uint8_t  valid;
} PreHmeResult;

typedef struct MeArea {
    uint16_t width;
    uint16_t height;
} MeArea;

/* Preset controls of the motion search (levels expanded by the pipeline). */
typedef struct PreHmeControls {
    uint8_t enabled;
    MeArea  sa_min[2]; /* region 0 tall and narrow, region 1 wide and flat */
    MeArea  sa_max[2];
    uint8_t skip_search_line;
    uint8_t l1_early_exit;
} PreHmeControls;

typedef struct HmePruneControls {
    uint8_t  enabled;
    uint16_t prune_th; /* percent; 65535 off */
    uint16_t protect_th;
    uint32_t dist_a;
    uint32_t count_a;
    uint32_t dist_b;
    uint32_t count_b;
} HmePruneControls;

typedef struct MeSaAdjustControls {
    uint8_t  mode;
    uint16_t factor_a;
    uint32_t dist_th_a;
    uint16_t factor_b;
    uint32_t dist_th_b;
    uint8_t  step;
    uint8_t  flag;
} MeSaAdjustControls;

typedef struct MeSearchSkipControls {
    uint8_t enabled;
    uint8_t flag;
    uint8_t threshold;
    uint8_t count;
} MeSearchSkipControls;

typedef struct MeExitControls {
    uint8_t  enabled;
    uint32_t th_a;
    uint32_t th_b;
    uint32_t limit; /* all ones: none */
} MeExitControls;

typedef struct MeRtcSubpel {
    uint8_t  step;
    uint32_t threshold;
} MeRtcSubpel;

typedef struct MeContext {
    void (*destructor)(void *); /* set by the context's constructor, which also allocates the scratch */
    /* Identity. */
    uint32_t me_type;
    uint8_t *me_scratch; /* 256 bytes owned by the context */
    /* Source. */
    uint8_t *src_ptr;
    uint32_t src_stride;
    uint8_t *quarter_src_ptr;
    uint32_t quarter_src_stride;
    uint8_t *sixteenth_src_ptr;
    uint32_t sixteenth_src_stride;
    /* References. */
    uint8_t       num_lists;
    uint8_t       num_refs[ME_MAX_LISTS];
    uint8_t       temporal_layer;
    uint8_t       is_reference;
    MeRefPictures ref_pics[ME_MAX_LISTS][ME_MAX_REFS];
    /* Per reference. */
    MeRefSearchState ref_state[ME_MAX_LISTS][ME_MAX_REFS];
    uint32_t         zz_sad[ME_MAX_LISTS][ME_MAX_REFS];
    uint32_t         sa_divisor[ME_MAX_LISTS][ME_MAX_REFS];
    MeSearchOrigin   search_origin_ref[ME_MAX_LISTS][ME_MAX_REFS];
    /* Results: search order, except block_best_sad (output order). */
    uint32_t  sb_best_sad[ME_MAX_LISTS][ME_MAX_REFS][ME_SB_BLOCKS];
    uint32_t  sb_best_mv[ME_MAX_LISTS][ME_MAX_REFS][ME_SB_BLOCKS]; /* packed: column low, row high */
    uint32_t  block_best_sad[ME_SB_BLOCKS];
    uint32_t *cur_sad_8x8;
    uint32_t *cur_sad_16x16;
    uint32_t *cur_sad_32x32;
    uint32_t *cur_sad_64x64;
    uint32_t *cur_mv_8x8;
    uint32_t *cur_mv_16x16;
    uint32_t *cur_mv_32x32;
    uint32_t *cur_mv_64x64;
    uint32_t  pos_sad_32x32[4];
    uint32_t  pos_sad_16x16[16];
    uint32_t  pos_sad_8x8[64];
    uint32_t  eight_sad_16x16[16][8];
    uint32_t  eight_sad_8x8[64][8];
    uint32_t  eight_sad_32x32[4][8];
    uint32_t  blk_w;
    uint32_t  blk_h;
    /* Hierarchical search. */
    uint8_t  enable_hme;
    uint8_t  enable_hme_level0;
    uint8_t  enable_hme_level1;
    uint8_t  enable_hme_level2;
    uint8_t  hme_full_rows;
    uint16_t hme_l0_regions_x;
    uint16_t hme_l0_regions_y;
    uint16_t hme_l0_sa_min_w; /* total level-0 area and its limit, sixteenth resolution */
    uint16_t hme_l0_sa_min_h;
    uint16_t hme_l0_sa_max_w;
    uint16_t hme_l0_sa_max_h;
    uint16_t hme_l1_sa_w;
    uint16_t hme_l1_sa_h;
    uint16_t hme_l2_sa_w;
    uint16_t hme_l2_sa_h;
    int16_t  hme_l0_mv_x[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    int16_t  hme_l0_mv_y[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    uint64_t hme_l0_sad[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    int16_t  hme_l1_mv_x[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    int16_t  hme_l1_mv_y[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    uint64_t hme_l1_sad[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    int16_t  hme_l2_mv_x[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    int16_t  hme_l2_mv_y[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    uint64_t hme_l2_sad[ME_MAX_LISTS][ME_MAX_REFS][ME_HME_REGIONS][ME_HME_REGIONS];
    uint32_t hme_copy_th;
    uint8_t  hme_l0_mv_small_th;
    uint8_t  hme_l0_mv_large_th;
    uint8_t  sa_reduce_hme_l0;
    uint8_t  best_hme_list;
    uint8_t  best_hme_ref;
    /* Pre-HME. */
    uint8_t      prehme_enable;
    MeArea       prehme_sa_min[2];
    MeArea       prehme_sa_max[2];
    uint8_t      prehme_skip_search_line;
    uint8_t      prehme_l1_early_exit;
    PreHmeResult prehme_results[ME_MAX_LISTS][ME_MAX_REFS][2];
    uint8_t      prehme_searched[ME_MAX_LISTS][ME_MAX_REFS][2];
    uint32_t     prehme_prune_th;
    int16_t      prehme_prune_pct;
    /* Full-pel search. */
    int16_t  sa_min_w;
    int16_t  sa_min_h;
    uint16_t sa_max_w;
    uint16_t sa_max_h;
    uint8_t  fullpel_full_rows;
    uint8_t  sa_boost_enable;
    uint8_t  sa_boost_first_ref_only;
    uint16_t sa_boost_mv_th;
    int16_t  sa_boost_mult;
    uint8_t  sa_hme_sad_level;
    uint8_t  sa_reduce_mode;
    uint16_t sa_reduce_mv_th;
    uint16_t sa_reduce_sad_th1;
    uint16_t sa_reduce_div1;
    uint16_t sa_reduce_sad_th2;
    uint16_t sa_reduce_div2;
    uint8_t  sa_adjust_enable;
    uint32_t sa_adjust_lo_th;
    uint32_t sa_adjust_mid_th;
    uint32_t sa_adjust_hi_th;
    /* Pruning and candidates. */
    uint8_t  prune_ref_enable;
    uint16_t prune_ref_th_hme; /* 0xFFFF off */
    uint16_t prune_ref_th_fullpel;
    uint32_t zz_sad_th;
    uint32_t zz_sad_keep_first_th;
    uint32_t zz_prune_th;
    uint32_t zz_prune_pct;
    uint32_t prune_cand_th; /* percent; 0 no limit */
    uint8_t  best_list_only;
    /* Temporal filter. */
    uint16_t tf_hme_sad_th;
    uint8_t  tf_me_exit_th;
    uint32_t tf_hme_vert_count;
    uint32_t tf_hme_horz_count;
    TfPictureSettings tf_ctrls; /* the filtered picture's settings, copied per call */
    int32_t  tf_decay[3]; /* Y, Cb, Cr */
    uint8_t  tf_chroma;
    int32_t  tf_ref_index;
    int32_t  tf_centre_index;
    uint16_t tf_distance_base;
    int32_t  tf_block_row; /* 32x32 block of the 64x64 block being filtered */
    int32_t  tf_block_col;
    Mv       tf_mv_64x64; /* 1/8 sample */
    uint64_t tf_err_64x64; /* kept after the segment */
    Mv       tf_mv_32x32[4];
    uint64_t tf_err_32x32[4];
    Mv       tf_mv_16x16[16];
    uint64_t tf_err_16x16[16];
    Mv       tf_mv_8x8[64];
    uint64_t tf_err_8x8[64];
    int32_t  tf_split_32x32[4];
    int32_t  tf_split_16x16[16];
    uint32_t tf_quadrant;
    uint16_t hme_l0_sa_base[4]; /* minimum width, minimum height, maximum width, maximum height */
    void    *tf_ref_pa; /* the reference's pre-analysis reference object */
    /* Preset levels and controls, written before each task. */
    MeArea               me_sa_min; /* full-pel area before distance scaling */
    MeArea               me_sa_max;
    MeArea               hme_region_count;
    MeArea               hme_l0_sa; /* level-0 total and maximum */
    MeArea               hme_l0_max_sa;
    MeArea               hme_l1_sa;
    MeArea               hme_l2_sa;
    MeArea               hme_l0_tf_sa;
    MeArea               hme_l0_tf_max_sa;
    uint8_t              hme_enables[4]; /* on, level 0, level 1, level 2 */
    uint8_t              tf_subpel[2];
    uint8_t              prehme_level;
    PreHmeControls       prehme_ctrls;
    uint8_t              hme_prune_level;
    HmePruneControls     hme_prune_ctrls;
    uint8_t              sa_adjust_level;
    MeSaAdjustControls   sa_adjust_ctrls;
    MeSearchSkipControls search_skip_ctrls;
    MeExitControls       exit_ctrls;
    MeRtcSubpel          me_rtc_subpel;
    uint8_t              me_reduction;
    uint8_t              me_ref_pruning;
    uint8_t              me_screen_mode;
    uint32_t             me_weight_a;
    uint32_t             me_weight_b;
    uint32_t             me_ref_prune_threshold;
    uint8_t              me_flag_b;
} MeContext;

/* Builds a zero-filled context in place: its destructor, the 256-byte
 * scratch, me_type 0, one list and no list-1 reference. 0, or 0x80001000
 * when the scratch cannot be allocated (the caller then destroys the
 * context). */
int32_t ryx_aom_me_context_ctor(MeContext *ctx);
/* Frees what the constructor allocated; the record itself stays the caller's. */
void me_context_dctor(void *ctx);

#ifdef __cplusplus
}
#endif

#endif
