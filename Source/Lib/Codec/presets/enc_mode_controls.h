/*
 * Control records that the preset feature levels expand into, for the
 * tools decided per picture outside the mode-decision passes, and the
 * picture-level signals kept in the parent and child picture control sets.
 * Tools read these records and never write them.
 */
#ifndef RYX_ENC_MODE_CONTROLS_H
#define RYX_ENC_MODE_CONTROLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDEF_FIRST_PASS_MAX 16
#define CDEF_SECOND_PASS_MAX 48
#define CDEF_NO_STRENGTH 255

typedef struct GmControls {
    uint8_t enabled;
    uint8_t identity_exit;
    uint8_t search_start_model; /* 1 translation .. 3 affine */
    uint8_t search_end_model;
    uint8_t search_params[4];
    uint8_t refine_params[4];
    uint8_t flag_a; /* forced to 0 below 4 down-sampled levels */
    uint8_t flag_b;
    uint8_t flag_c;
    uint8_t downsample_levels;
} GmControls;

typedef struct IntraBcControls {
    uint8_t enabled;
    uint8_t hash_search;
    uint8_t full_search;
    uint8_t allow_4x4;
    uint8_t max_block_size;
} IntraBcControls;

typedef struct PaletteControls {
    uint8_t enabled;
    uint8_t search_depth;
    uint8_t refine;
} PaletteControls;

/* A strength is 4 x primary + secondary. */
typedef struct CdefControls {
    uint8_t enabled;
    uint8_t first_pass_count;
    uint8_t first_pass[CDEF_FIRST_PASS_MAX];
    uint8_t second_pass_count;
    uint8_t second_pass[CDEF_SECOND_PASS_MAX];
    uint8_t chroma_first_pass[CDEF_FIRST_PASS_MAX]; /* CDEF_NO_STRENGTH: none */
    uint8_t chroma_second_pass[CDEF_SECOND_PASS_MAX];
    uint8_t search_step; /* row step of the distortion measure, 1 or 4 */
    uint8_t ref_reuse; /* take the strength from the references */
    uint8_t search_skip; /* also the skip test on the references' skip share */
    uint8_t luma_only;
    uint8_t ref_list; /* search the references' strengths */
    uint8_t chosen_luma; /* with ref_reuse */
    uint8_t chosen_chroma;
} CdefControls;

typedef struct CdefSearchControls {
    uint8_t strength_cap;
    uint8_t skip_row; /* row of the static-skip table */
    uint8_t ref_threshold; /* 0: no reference-cost test */
} CdefSearchControls;

typedef struct WienerControls {
    uint8_t enabled;
    uint8_t filter_tap_level;
    uint8_t refine;
    uint8_t single_step_refine;
    uint8_t use_prev_coeffs;
    uint8_t search_flag;
} WienerControls;

typedef struct SelfGuidedControls {
    uint8_t enabled;
    uint8_t params[10];
} SelfGuidedControls;

typedef struct DlfControls {
    uint8_t  enabled;
    uint8_t  in_encdec; /* deblocked per superblock by the encode pass */
    uint8_t  flag_a;
    uint8_t  flag_b;
    uint8_t  flag_c;
    uint8_t  search_step;
    uint8_t  level_row;
    uint16_t search_limit;
} DlfControls;

/* Rebuild per superblock, from its own CDFs: motion-vector, syntax and coefficient rates. */
typedef struct CdfControls {
    uint8_t update_mv;
    uint8_t update_se;
    uint8_t update_coef;
} CdfControls;

/* Per parent picture, from picture decision. */
typedef struct PictureDecisionSignals {
    uint8_t            gm_level;
    GmControls         gm_ctrls;
    uint8_t            me_decimation[4]; /* motion-search: on, level 0, level 1, level 2 */
    uint8_t            tf_decimation[4];
    uint8_t            encdec_flag;
    uint8_t            intrabc_level;
    IntraBcControls    intrabc_ctrls;
    uint8_t            allow_intrabc;
    uint8_t            palette_level;
    PaletteControls    palette_ctrls;
    uint8_t            allow_screen_content_tools;
    uint8_t            cdef_level;
    CdefControls       cdef_ctrls;
    uint8_t            cdef_search_level;
    CdefSearchControls cdef_search_ctrls;
    uint8_t            wiener_level;
    WienerControls     wiener_ctrls;
    uint8_t            sg_level;
    SelfGuidedControls sg_ctrls;
    uint8_t            restoration_used;
    uint8_t            pm_flag;
    uint8_t            hbd_mode_decision;
    uint16_t           max_md_cand_count;
    uint8_t            ref_pruning_flag;
    uint8_t            rtc_first_layer_flag;
} PictureDecisionSignals;

/* Per child picture, from the mode-decision configuration: the levels of
 * the mode-decision passes and the frame-header switches they set. */
typedef struct PictureMdSignals {
    uint8_t     mfmv_level;
    uint8_t     use_ref_frame_mvs;
    uint8_t     cdf_level;
    CdfControls cdf_ctrls;
    uint8_t     update_any_cdf;
    uint8_t     filter_intra_level;
    uint8_t     partition_cost_bias;
    uint8_t     allow_high_precision_mv;
    uint8_t     warped_level;
    uint8_t     allow_warped_motion;
    uint8_t     obmc_level;
    uint8_t     is_motion_mode_switchable;
    uint8_t     md_stage_flag;
    uint8_t     intra_skip_flag;
    uint8_t     inter_cand_level;
    uint8_t     txt_level;
    uint8_t     chroma_level;
    uint8_t     interp_filter_level;
    uint8_t     md_extra_cand_level;
    uint8_t     full_loop_level;
    uint8_t     inter_level_a;
    uint8_t     inter_level_b;
    uint8_t     inter_level_c;
    uint8_t     compound_level;
    uint8_t     ref_pruning_level;
    uint8_t     spatial_sse_level;
    uint8_t     bsize_restriction_level;
    uint8_t     nsq_level;
    uint8_t     inter_intra_level;
    uint8_t     txs_level;
    uint8_t     tx_mode; /* 1 largest, 2 select */
    uint8_t     cand_count_level;
    uint8_t     md_search_level_a;
    uint8_t     md_search_level_b;
    uint8_t     md_search_level_c;
    uint8_t     cand_elimination_level;
    uint8_t     disallow_4x4;
    uint8_t     disallow_8x8;
    uint8_t     md_bypass_flag;
    uint8_t     lpd0_level;
    uint8_t     depth_removal_level;
    uint8_t     rtc_depth_removal_level;
    uint8_t     depth_refine_level;
    uint8_t     lpd1_level;
    uint8_t     dlf_level;
    DlfControls dlf_ctrls;
    uint32_t    avg_me_8x8_dist; /* picture average of the 64x64 blocks' normalised 8x8 distortions */
    uint8_t     coded_lossless;
    uint8_t     all_lossless;
    uint8_t     exact_split; /* 0 doubles the split rate in the partition decisions */
} PictureMdSignals;

#ifdef __cplusplus
}
#endif

#endif
