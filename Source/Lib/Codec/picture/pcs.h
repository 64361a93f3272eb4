/*
 * Picture control sets. The parent carries one input picture from resource
 * coordination to packetization: its buffers and derived pictures, the
 * analysis results of the early stages, the decisions of picture decision,
 * the frame-level state and the links to the later stages' objects. The
 * child is the coding state of a picture from the moment the picture
 * manager starts it until packetization has written it. Two companions
 * travel with the parent: the motion-estimation data (candidates per 64x64
 * block and the TPL arrays) and the non-reference reconstruction (the
 * reconstruction of a picture nothing references, and the per-64x64
 * coefficient buffers of every picture). All are pooled, sized once for the
 * largest picture and re-sized in place.
 */
#ifndef RYX_PCS_H
#define RYX_PCS_H

#include <stdint.h>

#include "RyxAv1Enc.h"
#include "common/av1_common.h"
#include "filters/cdef.h"
#include "picture/superblock.h"
#include "filters/deblocking_filter.h"
#include "common/definitions.h"
#include "picture/enc_dec_segments.h"
#include "presets/enc_mode_controls.h"
#include "entropy/entropy_coding.h"
#include "filters/film_grain.h"
#include "entropy/frame_header.h"
#include "entropy/frame_context.h"
#include "motion/global_motion_types.h"
#include "motion/hash_motion.h"
#include "motion/mcomp.h"
#include "mode_decision/md_rate_estimation.h"
#include "common/md_types.h"
#include "common/neighbor_arrays.h"
#include "picture/pic_buffer_desc.h"
#include "rate_control/rc_state.h"
#include "picture/reference_object.h"
#include "filters/restoration.h"
#include "picture/sequence_control_set.h"
#include "base/sys_resource_manager.h"
#include "temporal_filter/temporal_filter_types.h"
#include "base/threads.h"
#include "common/tile_layout.h"
#include "rate_control/tpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_REF_LISTS 2
#define MAX_REFS_PER_LIST 4
#define HISTOGRAM_REGIONS 4 /* per direction */
#define HISTOGRAM_BIN_COUNT 256
#define ME_BLOCKS_WITHOUT_8X8 21
#define ME_BLOCKS_WITH_8X8 85
#define MAX_SEGMENTS 8
#define MD_NEIGHBOR_ARRAY_SETS 3 /* 0 working, 1 before a square's shapes, 2 before a superblock */
#define CDEF_STRENGTHS 64
#define CDEF_BLOCK_DATA_BYTES 1280
#define TPL_GROUP_MAX_SIZE 512
#define MAX_TILE_GROUPS 64

/* What initialisation hands to the creators of the per-picture pools. */
typedef struct PictureControlSetInitData {
    uint16_t                 picture_width; /* multiple of 8 */
    uint16_t                 picture_height;
    int16_t                  left_padding;
    int16_t                  right_padding;
    int16_t                  top_padding;
    int16_t                  bottom_padding;
    uint32_t                 bit_depth;
    uint32_t                 color_format; /* 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4 */
    uint32_t                 b64_size;
    int32_t                  sc_content_detected;
    uint32_t                 sb_size;
    uint16_t                 enc_dec_segment_col;
    uint16_t                 enc_dec_segment_row;
    int32_t                  enc_mode;
    UdRyxAv1EncConfiguration static_config;
    uint8_t                  speed_control;
    uint8_t                  hbd_md; /* 0 8-bit, 1 16-bit, 2 both; 255 becomes 2 */
    uint8_t                  mfmv_enabled;
    uint8_t                  tile_column_count;
    uint8_t                  tile_row_count;
    TileLayoutSettings       tile_layout_settings;
    uint8_t                  is_16bit_pipeline;
    uint16_t                 non_m8_pad_w; /* columns added to reach a multiple of 8 */
    uint16_t                 non_m8_pad_h;
    uint8_t                  tpl_enabled;
    uint8_t                  tpl_block_size; /* 8, 16 or 32 */
    uint8_t                  tpl_no_src_stats;
    int32_t                  rate_control_mode;
    AV1Common               *av1_cm;
    uint16_t                 max_block_count;
    uint8_t                  mrp_l0_refs;
    uint8_t                  mrp_l1_refs;
    uint8_t                  aq_mode; /* 1: 85 variances per 64x64 */
    uint8_t                  calc_hist;
    uint8_t                  tpl_search_results;
    uint8_t                  input_enc_mode;
    uint8_t                  resolution_class;
    uint8_t                  calc_variance;
    uint8_t                  resize_or_superres; /* doubles the reconstruction padding */
    uint8_t                  rtc;
    uint8_t                  enable_variance_boost;
    uint8_t                  variance_boost_strength;
    uint8_t                  variance_octile; /* nonzero: 85 variances per 64x64 */
    uint8_t                  tf_strength;
    uint8_t                  all_intra;
} PictureControlSetInitData;

/* Motion-estimation results of one 64x64 block. */
typedef struct MeSbResults {
    void (*destructor)(void *);
    uint8_t *total_me_candidate_index; /* per block: its candidate count */
    Mv      *me_mv_array; /* per block and reference */
    /* Per block, max_me_candidates bytes: bits 0-1 direction (0 list 0, 1 list
     * 1, 2 both), 2-3 list-0 and 4-5 list-1 reference index, 6 and 7 mark the
     * members of a same-list pair. */
    uint8_t *me_candidate_array;
    uint32_t block_count; /* 21, or 85 with 8x8 blocks */
    uint32_t max_me_candidates;
    uint32_t total_refs;
    uint8_t  borrowed; /* the three arrays lie in the owner's blocks */
} MeSbResults;

/* Best open-loop intra mode of a 16x16 source block and its cost. */
typedef struct OisBlockResult {
    int64_t  best_cost;
    uint32_t best_mode; /* AV1 intra mode order */
} OisBlockResult;

typedef struct MotionEstimationData {
    void (*destructor)(void *);
    OisBlockResult **ois_results; /* per 16x16 of the picture, raster, into one block */
    MeSbResults    **me_results;
    /* The arrays of every me_results entry, one block per kind: pages are
     * taken only when a picture's search writes them. */
    Mv              *me_mv_block;
    uint8_t         *me_candidate_block;
    uint8_t         *me_candidate_count_block;
    uint32_t         b64_total_count;
    uint32_t         init_b64_total_count; /* length of me_results */
    uint8_t          max_cand; /* set by picture decision from the reference counts */
    uint8_t          mvs_per_block;
    uint8_t          list1_mv_offset;
    TplSrcStats    **tpl_src_stats_buffer; /* per 16x16, into one block */
    TplStats       **tpl_stats; /* per TPL block, into one block */
    TplSearchResult *tpl_search_results; /* per 16x16 */
    double          *tpl_beta; /* per 64x64 */
    double          *tpl_rdmult_scaling_factors; /* per TPL block */
    double          *tpl_sb_rdmult_scaling_factors;
    double          *tpl_rate_stats; /* per 16x16, with tune 2 */
    uint32_t         tpl_unit_count; /* TPL blocks */
    uint32_t         tpl_16x16_count;
    int32_t          tpl_rdmult; /* TPL rate multiplier of the picture's search quantizer */
} MotionEstimationData;

typedef struct NonReferenceReconObject {
    void (*destructor)(void *);
    UdPictureBufferDesc  *recon_picture; /* coding depth */
    UdPictureBufferDesc  *recon_picture_16bit;
    UdPictureBufferDesc **sb_coeff_buffers; /* per 64x64: 32-bit coefficients of sb_size x sb_size */
    ObjectWrapper        *recon_obj_wrapper;
    struct PictureParentControlSet *ppcs;
    ObjectWrapper        *ppcs_wrapper;
    uint16_t              b64_total_count;
    uint32_t              sb_coeff_buffer_count;
} NonReferenceReconObject;

/* The dynamic mini-GOP decision compares a picture with one reference. */
typedef struct PairAnalysis {
    void (*destructor)(void *);
    struct PictureParentControlSet *ref_ppcs;
    uint64_t                        sad_sum;
    uint32_t                        block_count; /* blocks with SAD above 7,680 */
    uint32_t                        active_block_count; /* blocks with a non-zero vector */
    int32_t                         zoom_balance;
    RyxHandle                       done_semaphore; /* posted by the last segment */
    RyxHandle                       mutex; /* guards the accumulation */
} PairAnalysis;

/* Filled by EncDec when it finishes the picture, read by the restoration search. */
typedef struct RestorationRateRecord {
    int32_t rdmult;
    int32_t switchable_restore_cost[3];
    int32_t wiener_restore_cost[2];
    int32_t sgrproj_restore_cost[2];
} RestorationRateRecord;

/* AV1 segmentation of a picture: quantizer (and loop-filter) features per
 * segment, and the variance bands that map blocks to segments. */
#define SEG_LVL_MAX 8
#define SEG_LVL_ALT_Q 0 /* qindex delta; 1..4 loop-filter level deltas Y vertical, Y horizontal, U, V */
typedef struct SegmentationParams {
    uint8_t  segmentation_enabled;
    uint8_t  segmentation_update_map;
    uint8_t  segmentation_temporal_update;
    uint8_t  segmentation_update_data;
    int16_t  feature_data[MAX_SEGMENTS][SEG_LVL_MAX];
    uint16_t feature_enabled[MAX_SEGMENTS][SEG_LVL_MAX];
    uint8_t  last_active_seg_id;
    uint8_t  seg_id_pre_skip;
    uint16_t variance_bin_edge[MAX_SEGMENTS]; /* block variance thresholds T[0..7] */
} SegmentationParams;

/* Rolling intra-refresh window of real-time CBR. */
typedef struct CyclicRefresh {
    int32_t percent_refresh;
    int32_t max_qdelta_perc; /* 60 */
    double  rate_ratio_qdelta;
    int32_t rate_boost_fac;
    int32_t sb_start; /* window [sb_start, sb_end) */
    int32_t sb_end;
    int32_t qindex_delta[2]; /* segments 1 and 2 */
    int32_t seg_count[2];
    int32_t sb_count; /* superblocks of the picture the segments were counted on; 0 until then */
    uint8_t apply_cyclic_refresh;
} CyclicRefresh;

typedef struct PictureParentControlSet {
    void (*destructor)(void *);
    ObjectWrapper       *input_buffer_wrapper;
    ObjectWrapper       *y8b_wrapper;
    ObjectWrapper       *reference_picture_wrapper; /* none for non-references */
    ObjectWrapper       *pa_reference_picture_wrapper;
    UdPictureBufferDesc *enhanced_picture; /* its luma is the 8-bit luma input */
    UdPictureBufferDesc *scaled_input_picture; /* owned while resize or super-resolution is in use */
    UdPictureBufferDesc *unscaled_input_picture;
    UdPictureBufferDesc *chroma_downsampled_picture; /* 4:2:0 chroma of 4:2:2 and 4:4:4 input */
    uint8_t              is_chroma_downsampled_picture_owner;
    SequenceControlSet  *scs;
    ObjectWrapper       *scs_wrapper;
    ObjectWrapper       *ppcs_wrapper;
    ObjectWrapper       *previous_ppcs_wrapper;
    AV1Common           *av1_cm;
    UdBufferHeader      *input_header;
    TileLayoutSettings   tile_layout_settings;
    TileBounds          *tile_info; /* one per tile of av1_cm's grid */
    uint8_t              idr_flag;
    uint8_t              cra_flag;
    uint8_t              scene_change_flag;
    uint8_t              pd_marker; /* 255 when resource coordination hands the picture on */
    uint8_t              end_of_sequence_flag;
    uint8_t              picture_qp;
    uint64_t             picture_number;
    uint16_t             b64_total_count;
    uint8_t              qp_on_the_fly;
    uint64_t             start_time_seconds;
    uint64_t             start_time_mseconds;
    uint16_t           **variance; /* per 64x64 a row of 85 or 1 variances, one block */
    uint32_t            *picture_histogram[HISTOGRAM_REGIONS][HISTOGRAM_REGIONS]; /* 256 bins each */
    uint32_t             stat_count;
    uint32_t            *me_sb_distortion; /* per 64x64 */
    uint8_t             *me_sb_flag;
    uint32_t            *me_8x8_sad_variance;
    uint32_t            *me_64x64_sad_norm;
    uint32_t            *me_32x32_sad_norm;
    uint32_t            *me_16x16_sad_norm;
    uint32_t            *me_8x8_sad_norm;
    uint32_t             me_stats_count; /* entries of each per-64x64 array above */
    RyxHandle            me_processed_mutex;
    double               frame_duration; /* 100 ns units */
    int8_t               enc_mode;
    /* Picture analysis, picture decision and rate control. */
    uint32_t         slice_type; /* 1 intra */
    uint8_t          temporal_layer_index;
    uint8_t          hierarchical_levels;
    uint8_t          is_reference;
    uint64_t         decode_order;
    uint8_t          ref_list0_count;
    uint8_t          ref_list1_count;
    ObjectWrapper   *ref_pa_pic_ptr_array[MAX_REF_LISTS][MAX_REFS_PER_LIST];
    ObjectWrapper   *ref_y8b_ptr_array[MAX_REF_LISTS][MAX_REFS_PER_LIST];
    uint64_t         ref_pic_number_array[MAX_REF_LISTS][MAX_REFS_PER_LIST];
    uint8_t          reference_released;
    FilmGrainParams  film_grain_params;
    int64_t          target_bits;
    int64_t          base_frame_target;
    int64_t          actual_bits;
    int64_t          projected_frame_size;
    int32_t          top_index;
    int32_t          bottom_index;
    int32_t          loop_count; /* recode counters */
    int32_t          recode_q_low; /* bounds the re-encodes of one picture narrow */
    int32_t          recode_q_high;
    int32_t          overshoot_seen;
    int32_t          undershoot_seen;
    RateControlGroup *rate_control_param;
    WarpedMotionParams global_motion[REF_FRAMES];
    /* In-loop filters: frame-header fields, tables and controls. */
    LoopFilterParams lf_params;
    LoopFilterInfo   lf_info;
    DlfPictureControls dlf_ctrls;
    CdefParams       cdef_params;
    CdefPictureControls cdef_ctrls;
    uint8_t          tx_mode; /* 0: 4x4 transforms only */
    uint8_t          tot_ref_frame_types;
    uint8_t          ref_frame_type_arr[29]; /* 1..7 single references, 8 and above compound pairs */
    struct PictureControlSet *child_pcs;
    NonReferenceReconObject  *recon_obj;
    RestorationRateRecord    *rest_rd_params;
    uint8_t                   is_overlay;
    struct PictureParentControlSet *overlay_ppcs;
    struct PictureParentControlSet *alt_ref_ppcs;
    RyxHandle            temp_filt_done_semaphore; /* 0 of 1 */
    RyxHandle            temp_filt_mutex;
    RyxHandle            tpl_disp_done_semaphore; /* 0 of 1 */
    ValueCondition       me_done_condition; /* set up by resource coordination */
    uint8_t              owns_geometry; /* b64_geom and sb_geom are this picture's own */
    B64Geometry         *b64_geom;
    SbGeometry          *sb_geom;
    uint8_t              input_resolution;
    uint16_t             pic_width_in_b64;
    uint16_t             pic_height_in_b64;
    uint16_t             aligned_width; /* coded luma size */
    uint16_t             aligned_height;
    uint16_t             frame_width; /* after super-resolution or resize */
    uint16_t             frame_height;
    uint16_t             render_width;
    uint16_t             render_height;
    uint8_t              resize_in_use;
    uint8_t              resize_denom;
    uint8_t              resize_denom_drawn; /* the random resize denominator of this input (0: not drawn yet) */
    uint8_t              superres_in_use;
    uint8_t              superres_denom;
    /* Resize and super-resolution state. */
    uint8_t              superres_total_recode_loop;
    uint8_t              superres_recode_loop;
    uint8_t              superres_denom_array[16]; /* trial denominators */
    double               superres_rdcost[16];
    ObjectWrapper       *me_data_wrapper;
    MotionEstimationData *me_data;
    int64_t              total_block_rate; /* running bit estimate of EncDec */
    /* Open-loop intra search of motion estimation. */
    uint8_t              ois_enabled; /* motion estimation runs it over the picture */
    uint8_t              ois_last_mode; /* modes 0 .. this are tried */
    uint8_t              ois_use_sad; /* else the SATD of the transformed residual */
    uint8_t              ois_row_shift; /* 1: every other row */
    int32_t              ois_coeff_shape; /* UD_TRANS_COEFF_SHAPE */
    RyxHandle            rc_stats_mutex;
    RyxHandle            tpl_disp_mutex;
    EncDecSegments     **tpl_disp_segment_ctrl; /* holder of one owned record */
    TplControls          tpl_ctrls;
    uint8_t              enable_me_8x8;
    uint8_t              enable_me_16x16;
    PairAnalysis        *pair_analysis;
    SegmentationParams   segmentation_params;
    /* Picture attributes read by the feature levels and the lambdas. */
    uint8_t  update_type; /* position in the group, KF_UPDATE .. INTNL_ARF_UPDATE */
    uint8_t  frame_type; /* AV1: 0 key, 1 inter, 2 intra-only, 3 switch */
    uint8_t  switch_frame; /* refreshes every reference slot */
    uint8_t  base_qindex;
    uint8_t  delta_q_present;
    uint8_t  tpl_sb_qindex_offsets; /* per-superblock qindex offsets from TPL */
    uint8_t  sc_content_detected;
    uint8_t  sc_class1;
    uint8_t  sc_class2;
    uint8_t  sc_class3;
    uint8_t  sc_class4;
    /* Picture analysis: luma statistics of the input. */
    uint64_t average_intensity; /* 256 without histograms */
    uint64_t region_mean_intensity[HISTOGRAM_REGIONS * HISTOGRAM_REGIONS]; /* region (i, j) at 4 i + j */
    uint64_t average_b64_variance;
    uint8_t  after_cut; /* first base-layer picture after a detected cut */
    uint8_t  tf_level;
    uint8_t  tpl_r0_valid;
    double   tpl_r0;
    uint8_t  ref_intra_percentage; /* 100 on intra pictures */
    uint8_t  ref_skip_percentage; /* 0 on intra pictures */
    int32_t  ref_qstat; /* -1 on intra pictures */
    uint64_t rtc_cycle_start; /* picture number the real-time layer cycle counts from */
    uint8_t  ref_use_ref_frame_mvs[MAX_REF_LISTS]; /* the first reference of each list projected motion */
    uint8_t  is_noisy; /* noise level above 14,999 */
    uint8_t  gm_found[REF_FRAMES]; /* motion estimation found global motion for the reference frame */
    GmPictureState    gm; /* global-motion estimation per list and index */
    TfPictureSettings tf_ctrls; /* temporal-filter settings of the picture */
    TfPictureState    tf; /* temporal-filter window and state */
    /* Frame-level quantizer settings. */
    int8_t   delta_q_y_dc;
    int8_t   delta_q_u_dc;
    int8_t   delta_q_u_ac;
    int8_t   delta_q_v_dc;
    int8_t   delta_q_v_ac;
    uint8_t  using_qmatrix;
    FirstPassFrameResults first_pass_stats; /* read back in a final pass */
    PictureDecisionSignals pd_signals;
    /* Frame-header choices that inter prediction reads. */
    uint32_t             cur_order_hint;
    uint8_t              interp_filter; /* InterpFilter; SWITCHABLE: chosen per block */
    uint8_t              force_integer_mv;
    uint8_t              is_scaling_off; /* neither super-resolution nor resize is configured */
    uint32_t             noise_level; /* luma noise estimate of the picture */
    /* The picture every stage after scaling codes: the input picture, or
     * scaled_input_picture when the coded size differs from the input's. */
    UdPictureBufferDesc *current_source_picture;
    /* The scaling decision's inputs and results. */
    uint16_t             resize_width; /* after resize: also the upscaled size of super-resolution */
    uint16_t             resize_height;
    int32_t              resize_event_kind; /* per-frame events: 0 none, 1 fixed, 2 random */
    int32_t              resize_event_denom;
    int32_t              resize_event_kf_denom;
    uint8_t              allow_intrabc;
    uint8_t              palette_enabled;
    uint8_t              frame_mfmv_enabled; /* motion-field projection of this picture */
    uint8_t              exhaustive_search_shift; /* of the intra-block-copy threshold */
    FrameHeader          frm_hdr; /* the uncompressed frame header under its AV1 names */
    /* Rate control's inputs from resource coordination, analysis and decision. */
    uint8_t              seq_param_changed; /* first picture after a configuration change */
    uint8_t              startup_gop; /* from the stream's first key picture to the next intra one */
    uint8_t              avg_luma; /* average luma, 8-bit scale */
    uint8_t              tpl_la_data; /* the picture has look-ahead (TPL) data */
    CyclicRefresh        cyclic_refresh;
    const struct RoiSegmentMap *roi_map; /* region-of-interest map of the input, or null */
    uint8_t              blk_lambda_tuning; /* block lambdas follow the TPL factors */
    uint64_t             luma_sse; /* of the reconstruction against the source */
    /* Picture decision: order, structure and references. */
    uint32_t pd_reorder_index; /* slot of the display-order queue */
    uint8_t  first_pass_done;
    int64_t  hist_diff; /* summed histogram difference to the previous picture, -1 unknown */
    uint8_t  pred_structure;
    const struct PredictionStructure *pred_struct_ptr;
    uint32_t pred_struct_index;
    int32_t  hierarchical_levels_diff; /* previous mini-GOP's levels minus this one's */
    uint8_t  init_pred_struct_position_flag;
    uint8_t  is_top_layer;
    uint8_t  intra_flag;
    uint8_t  uses_ld_fallback; /* a low-delay structure inside a random-access sequence */
    uint8_t  first_gop_flag;
    uint8_t  first_in_mini_gop;
    uint32_t mini_gop_length;
    uint32_t pic_idx_in_mg;
    uint64_t order_offset; /* picture number minus the last IDR's */
    uint64_t last_idr_picture;
    uint64_t sequential_decode_order;
    uint8_t  is_alt_ref;
    uint64_t ref_pic_numbers[7]; /* LAST .. ALT */
    uint8_t  removed_count;
    uint64_t removed_decode_orders[8]; /* pictures this one pushes out of the slots */
    uint8_t  show_existing_after;
    uint8_t  show_existing_slot;
    uint8_t  ref_list0_count_try; /* after the caps */
    uint8_t  ref_list1_count_try;
    uint32_t ref_order_hints[7];
    uint32_t slot_order_hints[8];
    uint8_t  ref_sign_bias[7];
    uint8_t  reference_select; /* 255 intra, 0 low-delay fallback, else 2 */
    int8_t   skip_mode_refs[2]; /* 1-based reference indices, -1 none */
    uint8_t  pyramid_level;
    uint8_t  refs_changed;
    uint32_t me_segments_total;
    uint32_t me_segments_done;
    uint32_t la_group_index;
    uint32_t la_group_length;
    uint8_t  tpl_group_base;
    uint8_t  scene_transition_hint; /* 255 undecided */
    uint8_t  same_brightness;
    /* Temporal filtering. */
    TfControls tf_params;
    uint8_t  tf_changed_regions; /* as a window member: a region differs from the filtered picture */
    int32_t  kf_noise_ref;
    uint8_t  alt_base_flag;
    uint8_t  tf_direction;
    uint8_t  tf_filtered;
    /* Pipeline progress and grouping; the counters belong to the stages that advance them. */
    uint16_t me_processed_b64_count; /* under me_processed_mutex */
    uint8_t  inherits_contexts; /* takes its entropy contexts from a reference */
    uint64_t avg_me_distortion; /* mean me_8x8_sad_norm, 0 on intra: the refresh's and complexity class's threshold */
    uint8_t  tpl_ext_options_set;
    uint8_t  tpl_is_valid[4]; /* the four TPL-use flags of initial rate control */
    uint8_t  end_of_sequence_in_group;
    uint8_t  tpl_stats_valid;
    uint8_t  tpl_search_reusable;
    uint16_t tpl_searched_b64_count; /* under tpl_disp_mutex */
    uint32_t tpl_group_size;
    uint32_t tpl_member_count; /* members beyond the first */
    struct PictureParentControlSet *tpl_group[TPL_GROUP_MAX_SIZE];
    uint8_t  tpl_member[TPL_GROUP_MAX_SIZE];
    uint32_t ext_group_size;
    struct PictureParentControlSet *ext_group[TPL_GROUP_MAX_SIZE];
    uint8_t  gf_group_start; /* initial rate control: the picture starts a GF group */
    int64_t  frame_budget; /* capped CRF: the picture's budget, bits */
    uint32_t stats_start_index; /* first-pass statistics of the group */
    uint32_t stats_end_index;
    uint32_t stats_count;
    /* One-pass VBR: the look-ahead totals as they stood when the picture's
     * window was set (later windows keep adding to the shared ones). */
    FirstPassStats stats_total;
    uint8_t  started; /* the picture manager started it */
    uint64_t total_num_bits; /* coded size, set by packetization */
    uint8_t  avg_qindex; /* average quantizer of the coded blocks */
    uint64_t stat_sse[3]; /* luma, Cr, Cb */
    double   stat_ssim[3];
} PictureParentControlSet;

/* One tile group of a picture, in superblocks and tiles. */
typedef struct TileGroupInfo {
    uint16_t sb_start_x;
    uint16_t sb_start_y;
    uint16_t sb_end_x;
    uint16_t sb_end_y;
    uint16_t sb_width;
    uint16_t sb_height;
    uint16_t tile_group_tile_start_x;
    uint16_t tile_group_tile_start_y;
    uint16_t tile_group_tile_end_x;
    uint16_t tile_group_tile_end_y;
} TileGroupInfo;

/* Per tile, the mode-decision neighbour arrays of one set. */
enum {
    MD_NA_PARTITION_CONTEXT, /* 2 bytes per unit: above and left context */
    MD_NA_LUMA_COEFF_CTX,
    MD_NA_LUMA_DC_SIGN_LEVEL_COEFF,
    MD_NA_CB_COEFF_CTX,
    MD_NA_CR_COEFF_CTX,
    MD_NA_TXFM_CONTEXT,
    MD_NA_CONTEXT_COUNT
};
/* Reconstruction arrays: three luma-sized, two chroma-sized. */
enum { MD_NA_RECON_Y, MD_NA_RECON_Y_TX1, MD_NA_RECON_Y_TX2, MD_NA_RECON_CB, MD_NA_RECON_CR, MD_NA_RECON_COUNT };
/* Encode-pass arrays per tile, in creation order; which stage reads which
 * slot is the stages' business, the shapes are fixed here. */
enum {
    EP_NA_RECON_Y,
    EP_NA_RECON_CB,
    EP_NA_RECON_CR,
    EP_NA_MODE_TYPE, /* 6 mode and context arrays */
    EP_NA_INTRA_LUMA_MODE,
    EP_NA_SKIP_FLAG,
    EP_NA_LUMA_COEFF_CTX,
    EP_NA_CB_COEFF_CTX,
    EP_NA_CR_COEFF_CTX,
    EP_NA_PARTITION_CONTEXT, /* 3 arrays of 2-byte units */
    EP_NA_LUMA_DC_SIGN_LEVEL,
    EP_NA_CHROMA_DC_SIGN_LEVEL,
    EP_NA_CDF_LUMA_COEFF_CTX, /* 4 arrays of the CDF update */
    EP_NA_CDF_CB_COEFF_CTX,
    EP_NA_CDF_CR_COEFF_CTX,
    EP_NA_CDF_TXFM_CONTEXT,
    EP_NA_TXFM_CONTEXT, /* with the top-left array */
    EP_NA_COUNT
};
enum { EP_NA_RECON16_Y, EP_NA_RECON16_CB, EP_NA_RECON16_CR, EP_NA_RECON16_COUNT };

/* One byte per 4x4 unit of the picture. */
typedef struct SegmentationNeighborMap {
    void (*destructor)(void *);
    uint8_t *data;
    uint32_t map_size;
} SegmentationNeighborMap;

typedef struct PictureControlSet {
    void (*destructor)(void *);
    SequenceControlSet      *scs;
    UdPictureBufferDesc     *input_frame16bit; /* deeper than 8 bits or 16-bit pipeline */
    PictureParentControlSet *ppcs;
    ObjectWrapper           *ppcs_wrapper;
    Bitstream               *bitstream;
    ObjectWrapper           *pcs_wrapper;
    uint64_t                 picture_number;
    uint8_t                  temporal_layer_index;
    uint32_t                 color_format;
    EncDecSegments         **enc_dec_segment_ctrl; /* per tile */
    uint16_t                 enc_dec_counter;
    EntropyTileInfo        **ec_info; /* per tile */
    RyxHandle                entropy_coding_mutex;
    RyxHandle                enc_dec_mutex; /* enc_dec_counter and the three sums */
    int32_t                  intra_coded_area;
    int64_t                  skip_coded_area;
    int64_t                  hp_coded_area;
    RyxHandle                cdef_search_mutex;
    uint64_t               (*cdef_mse_luma)[CDEF_STRENGTHS]; /* per 64x64 */
    uint64_t               (*cdef_mse_chroma)[CDEF_STRENGTHS];
    uint8_t                 *cdef_skip_sb;
    uint8_t                 *cdef_block_data; /* CDEF_BLOCK_DATA_BYTES per 64x64 */
    RyxHandle                rest_search_mutex;
    uint16_t                 b64_total_count;
    uint16_t                 init_b64_total_count; /* allocated */
    uint16_t                 picture_width;
    uint16_t                 picture_height;
    SuperBlock             **sb_ptr_array;
    FinalBlockInfo          *sb_final_blocks; /* every superblock's final blocks, zero-filled */
    /* Per 64x64, copied into the reference object at the end of the picture. */
    uint8_t *sb_intra;
    uint8_t *sb_skip;
    uint8_t *sb_64x64_mvp;
    uint8_t *sb_min_sq_size;
    uint8_t *sb_max_sq_size;
    uint8_t *b64_me_qindex;
    /* Neighbour arrays: [set][tile][kind] for mode decision, [tile][kind] for the encode pass. */
    NeighborArray ***md_na[MD_NEIGHBOR_ARRAY_SETS];
    NeighborArray ***md_recon_na[MD_NEIGHBOR_ARRAY_SETS];
    NeighborArray ***md_recon_na_16bit[MD_NEIGHBOR_ARRAY_SETS];
    NeighborArray ***ep_na;
    NeighborArray ***ep_recon_na_16bit;
    uint8_t                  hbd_md;
    SegmentationNeighborMap *segmentation_map;
    MbModeInfo             **mi_grid_base; /* one pointer per 4x4 unit of every superblock */
    MbModeInfo              *mip; /* one entry per (4 << s) square */
    int32_t                  mi_stride;
    uint8_t                  disallow_4x4;
    uint8_t                  disallow_8x8;
    HashTable               *hash_table; /* IntraBC */
    uint8_t                  intrabc_single_region; /* only the superblock rows above are searched */
    FrameContext            *ec_ctx_array; /* per superblock while the picture is coded */
    uint32_t                 ec_ctx_array_count; /* allocated */
    MdRateEstimationContext *md_rate_est_ctx;
    uint8_t                  approx_inter_rate; /* MV rates zero, approximate inter fast cost */
    MotionFieldRecord       *tpl_mvs; /* with motion-field projection */
    uint16_t                 tile_column_count;
    uint16_t                 tile_row_count;
    uint16_t                 sb_total_count;
    uint16_t                 init_sb_total_count; /* allocated */
    UdPictureBufferDesc     *temp_lf_recon_pic; /* deblocking trials, 8-bit */
    UdPictureBufferDesc     *temp_lf_recon_pic_16bit;
    RestUnitSearchInfo      *rusi_picture[3];
    RestorationInfo          rst_info[3];
    int32_t                  rest_stripe_count;
    UdPictureBufferDesc     *scaled_source_picture;
    uint8_t                  lossless[MAX_SEGMENTS];
    int32_t                  dlf_gain_permille;
    int32_t                  cdef_effectively_off;
    int8_t                   complexity_class; /* 0 very low .. 3 high; -1 not measured */
    uint8_t                  picture_qp; /* rate control's coarse level, 0..63 */
    /* Mode-decision configuration. */
    uint32_t                 me_8x8_var_min; /* of the 64x64 blocks' 8x8 SAD variances */
    uint32_t                 me_8x8_var_max;
    uint32_t                 me_8x8_var_mean;
    uint32_t                 order_hint;
    uint8_t                  primary_ref_frame; /* 7: none */
    struct ReferenceObject  *ref_frame_objects[REF_FRAMES]; /* by reference frame, LAST .. ALTREF */
    int8_t                   ref_frame_side[REF_FRAMES];
    int32_t                  ref_order[MAX_REF_LISTS];
    WarpedMotionParams       gm_params[REF_FRAMES]; /* global motion of the frame header */
    uint8_t                  qm_level[3];
    const uint8_t           *gqmatrix[16][3][TX_SIZES_ALL];
    const uint8_t           *giqmatrix[16][3][TX_SIZES_ALL];
    uint32_t                 exhaustive_threshold; /* intra-block-copy mesh search */
    uint32_t                 mesh_patterns[4][2];
    uint8_t                  intrabc_hashed; /* the hash table holds the picture's blocks */
    FrameContext             md_frame_context; /* the picture's CDFs at the start of coding */
    PictureMdSignals         md_signals;
    /* Reference objects (ReferenceObject payloads) by list and index in the list. */
    ObjectWrapper           *ref_pic_ptr_array[MAX_REF_LISTS][MAX_REFS_PER_LIST];
    /* BWDREF's temporal MVs are LAST's negated (set by the picture manager). */
    uint8_t                  mirrored_tpl_projection;
    /* Intra-block-copy search of the picture, set before its EncDec tasks start. */
    CrcCalculator            crc_calculator1;
    CrcCalculator            crc_calculator2;
    SearchSiteConfig         ss_cfg;
    /* Global motion of the primary reference frame, the base of this picture's. */
    WarpedMotionParams       ref_global_motion[REF_FRAMES];
    uint8_t                  tile_size_bytes_minus_1; /* chosen with the tile information */
    /* In-loop filter measurements and decisions. */
    int32_t                  cdef_gain_per_mille; /* negative: not measured */
    int64_t                  dlf_unfiltered_distortion; /* -1: not measured */
    int64_t                  dlf_filtered_distortion;
    uint8_t                  rest_segments_column_count; /* restoration segment grid */
    uint8_t                  rest_segments_row_count;
    /* Degraded pictures already padded for this picture's search, per plane (cleared per picture). */
    const uint8_t           *rest_padded[3][RESTORE_PADDED_COPIES];
    int32_t                  rest_padded_count[3];
    /* Mode decision of the picture, set before its EncDec tasks are posted. */
    uint8_t                  md_results_final; /* mode decision codes the picture; no encode pass */
    uint16_t                 lambda_weight; /* 300, 175, 150, or 0 for none; in 1/128 */
    /* Pipeline road: tile groups, filter segments and the entropy bookkeeping. */
    uint16_t                 tile_group_column_count;
    uint16_t                 tile_group_row_count;
    TileGroupInfo            tile_group_info[MAX_TILE_GROUPS];
    uint8_t                  entropy_coding_pic_reset_flag;
    uint64_t                 qindex_total; /* coded blocks' quantizer sum and count (EncDec) */
    uint32_t                 qindex_count;
    uint16_t                 cdef_segments_column_count;
    uint16_t                 cdef_segments_row_count;
    uint16_t                 cdef_segments_total_count;
    uint16_t                 tot_seg_searched_cdef;
    uint16_t                 rest_segments_total_count;
    uint16_t                 tot_seg_searched_rest;
    uint8_t                 *cdef_recon[3]; /* picture origin of each plane */
    uint8_t                 *cdef_source[3];
    uint8_t                  is_skipped_picture; /* EncDec coded nothing */
    /* Screen content: the superblock writer's colour-index tokens, per picture, and each tile's part. */
    struct PaletteToken     *palette_token_table;
    struct PaletteToken    **tile_palette_tokens;
} PictureControlSet;

/* Pool creators of the four per-picture kinds (init data: PictureControlSetInitData). */
UdErrorType ppcs_creator(void **object, void *init_data);
int32_t     ppcs_ctor(PictureParentControlSet *ppcs, PictureControlSetInitData *init_data);
void        ppcs_dtor(void *ppcs);
/* Re-size for the size of the parent's sequence control set. */
int32_t ppcs_set_size(PictureParentControlSet *ppcs);
/* Frees the picture's own geometry. */
void    free_picture_geometry(PictureParentControlSet *ppcs);
/* The unfiltered source the temporal filter kept for the statistics. */
void    free_saved_source(PictureParentControlSet *ppcs);
/* The per-picture geometry of super-resolution and resize, for the picture's aligned size. */
int32_t build_picture_b64_geometry(const SequenceControlSet *scs, PictureParentControlSet *ppcs);
int32_t build_picture_sb_geometry(const SequenceControlSet *scs, PictureParentControlSet *ppcs);
/* Clears the per-64x64 motion-estimation statistics for a new picture: a
 * picture that runs no motion estimation (an intra picture) reads zeros, not
 * what the picture that last held the pooled record left. */
void    clear_me_statistics(PictureParentControlSet *ppcs);

UdErrorType me_data_creator(void **object, void *init_data);
int32_t     me_data_ctor(MotionEstimationData *me_data, PictureControlSetInitData *init_data);
void        me_data_dtor(void *me_data);
void        me_data_set_size(MotionEstimationData *me_data, const SequenceControlSet *scs);
int32_t     me_sb_results_ctor(MeSbResults *results, PictureControlSetInitData *init_data);
void        me_sb_results_dtor(void *results);
/* Candidates of a lists with a and b references: a + b single references,
 * a x b cross-list pairs, a - 1 list-0 pairs and, for b = 3, one list-1 pair. */
void compute_me_candidate_counts(uint32_t list0_count, uint32_t list1_count, uint32_t *total_refs,
                                 uint32_t *candidate_entries);

UdErrorType non_ref_recon_creator(void **object, void *init_data);
int32_t     non_ref_recon_ctor(NonReferenceReconObject *obj, PictureControlSetInitData *init_data);
void        non_ref_recon_dtor(void *obj);
int32_t     picture_buffers_set_size(NonReferenceReconObject *obj, const SequenceControlSet *scs);

int32_t pair_analysis_ctor(PairAnalysis *pa);
void    pair_analysis_dtor(void *pa);

UdErrorType pcs_creator(void **object, void *init_data);
int32_t     pcs_ctor(PictureControlSet *pcs, PictureControlSetInitData *init_data);
void        pcs_dtor(void *pcs);
/* Re-initialise for the sequence's current size (sizes from the parent's sequence). */
int32_t pcs_set_size(PictureControlSet *pcs);
int32_t segmentation_map_ctor(SegmentationNeighborMap *map, uint16_t width, uint16_t height);
void    segmentation_map_dtor(void *map);
/* Unit size 256 for the three planes. */
void set_restoration_unit_size(RestorationInfo *rst_info);
/* Bytes of a picture's bitstream buffer for a w x h luma picture. */
uint32_t picture_bit_budget(uint32_t width, uint32_t height);

/* The picture's tile layout in its av1_cm, from its size and tile settings. */
void ryx_aom_set_tile_info(PictureParentControlSet *ppcs);

#ifdef __cplusplus
}

namespace ryx {
/* The picture is coded as an intra slice. */
inline bool is_intra_slice(const PictureParentControlSet *ppcs) { return ppcs->slice_type == 1; }
} // namespace ryx
#endif

#endif
