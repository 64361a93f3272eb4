/*
 * Sequence control set: everything fixed for a run of pictures - the
 * configuration as applied, the settings derived from it, the AV1
 * sequence-header values, the picture geometry in 64x64 blocks and in
 * superblocks, the segment grids of the stages, and the pool sizes and
 * process counts. Every picture carries a pointer to the copy in force for
 * it; such a copy is read-only. The instance ties an encoder's encode context
 * to its current sequence control set and to the mutex that serialises
 * configuration changes against resource coordination.
 */
#ifndef RYX_SEQUENCE_CONTROL_SET_H
#define RYX_SEQUENCE_CONTROL_SET_H

#include <stdint.h>

#include "RyxAv1Enc.h"
#include "common/block_geometry.h"
#include "common/definitions.h"
#include "picture/encode_context.h"
#include "filters/film_grain.h"
#include "rate_control/firstpass.h"
#include "temporal_filter/tf_ref_controls.h"
#include "base/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_NUM_OPERATING_POINTS 32
#define TF_CONTROL_SETS 3 /* key frames, base layer, layer 1 */
#define VQ_TUNING_SWITCHES 6
#define QP_THRESHOLD_SCALING_SWITCHES 10
#define INITIAL_FILM_GRAIN_RANDOM_SEED 7391

/* Input resolution classes (luma samples). */
enum {
    INPUT_SIZE_240P_RANGE  = 0,
    INPUT_SIZE_360P_RANGE  = 1,
    INPUT_SIZE_480P_RANGE  = 2,
    INPUT_SIZE_720P_RANGE  = 3,
    INPUT_SIZE_1080P_RANGE = 4,
    INPUT_SIZE_4K_RANGE    = 5,
    INPUT_SIZE_8K_RANGE    = 6
};

typedef struct OperatingPoint {
    uint32_t op_idc; /* 12 bits in the stream */
    uint32_t seq_tier;
} OperatingPoint;

/* An AV1 level: 4.1 is major 4, minor 1. */
typedef struct SeqLevel {
    uint8_t major;
    uint8_t minor;
} SeqLevel;

typedef struct SequenceHeader {
    SeqLevel       seq_level_idx[MAX_NUM_OPERATING_POINTS];
    uint8_t        still_picture;
    uint8_t        reduced_still_picture_header;
    uint8_t        timing_info_present_flag; /* the writer supports only 0 */
    uint8_t        decoder_model_info_present_flag; /* only 0 */
    uint8_t        initial_display_delay_present_flag; /* only 0 */
    OperatingPoint operating_point[MAX_NUM_OPERATING_POINTS];
    uint8_t        frame_width_bits;
    uint8_t        frame_height_bits;
    uint16_t       max_frame_width;
    uint16_t       max_frame_height;
    uint8_t        frame_id_numbers_present_flag;
    uint8_t        delta_frame_id_length; /* written minus 2 */
    uint8_t        frame_id_length;
    uint32_t       sb_block_size; /* BLOCK_128X128 or BLOCK_64X64 */
    uint8_t        sb_mi_size; /* 32 or 16 */
    uint8_t        sb_mi_size_log2; /* 5 or 4 */
    uint8_t        enable_filter_intra;
    uint8_t        enable_intra_edge_filter;
    uint8_t        enable_interintra_compound;
    uint8_t        enable_masked_compound;
    uint8_t        enable_warped_motion;
    uint8_t        enable_dual_filter;
    uint8_t        enable_order_hint;
    uint8_t        enable_jnt_comp;
    uint8_t        enable_ref_frame_mvs;
    uint8_t        order_hint_bits;
    uint8_t        seq_choose_screen_content_tools; /* 2: chosen per picture */
    uint8_t        seq_choose_integer_mv; /* 2: chosen per picture */
    uint8_t        enable_superres;
    uint8_t        enable_cdef;
    uint8_t        enable_restoration;
    uint8_t        film_grain_params_present;
} SequenceHeader;

/* One 64x64 block of the picture. */
typedef struct B64Geometry {
    uint8_t  column;
    uint8_t  row;
    uint16_t x;
    uint16_t y;
    uint8_t  width; /* clipped to the picture */
    uint8_t  height;
    uint8_t  is_complete;
    /* Quad-tree blocks by level (64, four 32, sixteen 16, sixty-four 8), each
     * level in raster order: the block lies wholly inside the picture. */
    uint8_t  block_inside[SB64_BLOCK_COUNT];
    uint8_t  is_edge;
    uint64_t reserved_word;
    uint32_t pic_width; /* set by the per-picture builder only */
    uint32_t pic_height;
} B64Geometry;

/* One superblock of the picture. */
typedef struct SbGeometry {
    uint16_t column;
    uint16_t row;
    uint16_t x;
    uint16_t y;
    uint8_t  width;
    uint8_t  height;
    uint8_t  is_complete;
    uint8_t  block_inside[MAX_BLOCK_GEOMETRY_ENTRIES]; /* per block-geometry entry: may be coded */
} SbGeometry;

typedef struct SequenceControlSet {
    void (*destructor)(void *);
    EncodeContext           *encode_context;
    UdRyxAv1EncConfiguration static_config; /* owns and deep-copies its frame-resize lists */
    SbGeometry              *sb_geom;
    B64Geometry             *b64_geom;
    SequenceHeader           seq_header;
    uint32_t                 initial_hierarchical_levels;
    uint32_t                 tf_delay_pictures;
    uint8_t                  b64_variance_8x8;
    uint32_t                 block_geometry_mode;
    uint8_t                  lookahead_mini_gops;
    uint8_t                  tpl_lookahead_mini_gops;
    uint8_t                  pm_serial_mode;
    uint8_t                  low_latency_pipeline;
    /* Pictures take their entropy contexts from a primary reference (their
     * inherits_contexts); no setting turns it on yet: off, the contexts
     * start from the defaults. */
    uint8_t                  inherit_entropy_contexts;
    uint8_t                  in_loop_me;
    uint8_t                  enable_mfmv;
    uint8_t                  dynamic_gop;
    /* The application's grain record as it was checked; static_config.fgs_table points here. */
    FilmGrainParams          fgs_table_copy;
    uint16_t                 film_grain_random_seed;
    uint8_t                  sb_geometry_mode;
    uint32_t                 encoder_color_format;
    int16_t                  subsampling_x;
    int16_t                  subsampling_y;
    uint16_t                 max_input_luma_width; /* current size, multiple of 8 */
    uint16_t                 max_input_luma_height;
    uint16_t                 max_input_pad_bottom;
    uint16_t                 max_input_pad_right;
    uint16_t                 seq_luma_width; /* the size first configured; pools are made for it */
    uint16_t                 seq_luma_height;
    int16_t                  seq_pad_bottom;
    int16_t                  seq_pad_right;
    int16_t                  static_qp;
    int32_t                  chroma_width;
    int32_t                  chroma_height;
    uint32_t                 pad_right;
    uint32_t                 pad_bottom;
    int16_t                  left_padding;
    int16_t                  top_padding;
    int16_t                  right_padding;
    int16_t                  bottom_padding;
    int32_t                  frame_rate; /* 16.16 fixed point */
    uint32_t                 encoder_bit_depth;
    uint8_t                  input_resolution;
    uint8_t                  b64_size;
    uint16_t                 pic_width_in_b64;
    uint16_t                 pic_height_in_b64;
    uint16_t                 b64_total_count;
    uint16_t                 sb_size;
    uint16_t                 sb_total_count;
    uint16_t                 max_block_count;
    int32_t                  rest_unit_count;
    uint32_t                 tf_segment_columns;
    uint32_t                 tf_segment_rows;
    uint8_t                  tile_group_columns;
    uint8_t                  tile_group_rows;
    uint32_t                 me_segment_columns;
    uint32_t                 me_segment_rows;
    uint32_t                 enc_dec_segment_columns;
    uint32_t                 enc_dec_segment_rows;
    uint32_t                 tpl_segment_columns;
    uint32_t                 tpl_segment_rows;
    uint32_t                 cdef_segment_columns;
    uint32_t                 cdef_segment_rows;
    uint32_t                 rest_segment_columns;
    uint32_t                 rest_segment_rows;
    uint32_t                 pd_me_segment_columns;
    uint32_t                 pd_me_segment_rows;
    uint32_t                 resolved_level_of_parallelism;
    /* Pool sizes. */
    uint32_t  ppcs_count;
    uint32_t  me_data_count;
    uint32_t  pcs_count;
    uint32_t  non_ref_recon_count;
    uint32_t  pa_reference_count;
    uint32_t  tpl_reference_count;
    RyxHandle ref_list_semaphore; /* units = reference-list entries; closed by the instance */
    uint32_t  reference_count;
    uint32_t  input_buffer_count;
    uint32_t  overlay_input_count;
    uint32_t  output_stream_count;
    uint32_t  recon_count;
    uint32_t  rc_results_fifo_count;
    uint32_t  pa_results_fifo_count;
    uint32_t  pd_results_fifo_count;
    uint32_t  me_results_fifo_count;
    uint32_t  irc_results_fifo_count;
    uint32_t  demux_fifo_count;
    uint32_t  tpl_tasks_fifo_count;
    uint32_t  rc_tasks_fifo_count;
    uint32_t  rc_results_out_fifo_count;
    uint32_t  enc_dec_tasks_fifo_count;
    uint32_t  enc_dec_results_fifo_count;
    uint32_t  ec_results_fifo_count;
    uint32_t  dlf_results_fifo_count;
    uint32_t  cdef_results_fifo_count;
    uint32_t  rest_results_fifo_count;
    /* Process instances. */
    uint32_t picture_analysis_process_count;
    uint32_t motion_estimation_process_count;
    uint32_t source_based_operations_process_count;
    uint32_t mode_decision_configuration_process_count;
    uint32_t enc_dec_process_count;
    uint32_t entropy_coding_process_count;
    uint32_t dlf_process_count;
    uint32_t cdef_process_count;
    uint32_t rest_process_count;
    uint32_t tpl_dispenser_process_count;
    uint32_t total_process_count; /* threads that may publish output packets */
    uint32_t one_pass_vbr;
    /* Multi-pass rate control. */
    const FirstPassStats *stats_in; /* cursor */
    FirstPassStatsBuffer *stats_buf_ctx;
    int64_t               kf_group_bits;
    int64_t               kf_group_error_left;
    int64_t               bits_left;
    double                modified_error_left;
    int64_t               modified_error_min; /* error per frame limits */
    int64_t               modified_error_max;
    int32_t               kf_zeromotion_pct;
    int32_t               extend_minq;
    int32_t               extend_maxq;
    int32_t               extend_minq_fast;
    double                framerate;
    uint8_t               rc_pass_count; /* copy of pass_count for rate control */
    ScaleFactors          sf_identity; /* frame-size record of super-resolution and resize */
    uint8_t               lookahead_analysis;
    uint8_t               vq_tuning[VQ_TUNING_SWITCHES];
    uint8_t               calc_hist;
    TfControls            tf_controls[TF_CONTROL_SETS];
    RefControls           ref_controls;
    uint8_t               first_pass_light;
    uint8_t               gop_constraint_rc_on;
    uint8_t               pass_count;
    uint8_t               first_pass_downscale;
    uint8_t               input_enc_mode;
    uint8_t               is_16bit_pipeline;
    uint32_t              super_block_size;
    uint32_t              sb_cdf_carry_over;
    int8_t                hbd_mode_decision;
    uint32_t              rc_qindex_derivation;
    uint32_t              hierarchical_levels_in_use;
    uint32_t              speed_control;
    uint8_t               tpl_enabled;
    uint8_t               picture_statistics_needed;
    uint8_t               lambda_modulation;
    uint32_t              dynamic_resize_state;
    uint8_t               dynamic_resize_denom;
    uint8_t               rtc_low_preset;
    uint8_t               pd_fast_path;
    uint8_t               md_sequence_mode;
    uint8_t               qp_threshold_scaling[QP_THRESHOLD_SCALING_SWITCHES];
    uint8_t               all_intra;
    uint8_t               flat_rtc_structure;
} SequenceControlSet;

typedef struct SequenceControlSetInstance {
    void (*destructor)(void *);
    EncodeContext      *encode_context; /* owned */
    SequenceControlSet *scs; /* owned */
    RyxHandle           config_mutex;
} SequenceControlSetInstance;

/* Pool creator; init_data is not used. */
UdErrorType sequence_control_set_creator(void **object, void *init_data);
/* The constructed defaults; returns 0. */
int32_t sequence_control_set_ctor(SequenceControlSet *scs, void *init_data);
/* Frees the geometry and the frame-resize lists; nothing for null. */
void sequence_control_set_dtor(void *scs);
/* dst becomes a copy of src that owns its own geometry and frame-resize
 * lists (dst's previous ones are freed). 0 or 0x80001000; dst is then safe
 * to destroy. */
int32_t copy_sequence_control_set(SequenceControlSet *dst, const SequenceControlSet *src);

/* Rebuild the per-64x64 and per-superblock geometry for the current size; 0 or 0x80001000. */
int32_t build_b64_geometry(SequenceControlSet *scs);
int32_t build_sb_geometry(SequenceControlSet *scs);
int32_t sb_geometry_alloc(SequenceControlSet *scs, uint32_t count);
/* Shared by the sequence's builders and the per-picture ones: fills `count`
 * records for a width x height picture (no allocation). */
void fill_b64_geometry(B64Geometry *geom, uint32_t columns, uint32_t rows, uint32_t width, uint32_t height);
void fill_sb_geometry(SbGeometry *geom, uint32_t columns, uint32_t rows, uint32_t width, uint32_t height,
                      uint32_t sb_size, const BlockGeometryTable *table, uint32_t block_count);

/* Resolution class 0..6 of a luma sample count; returns 0. */
int32_t input_resolution_class(uint8_t *out, uint32_t luma_sample_count);

UdErrorType sequence_control_set_instance_ctor(SequenceControlSetInstance *instance);
void        sequence_control_set_instance_dtor(void *instance);

#ifdef __cplusplus
}
#endif

#endif
