/*
 * Rate-control state of an encoder (one, inside the encode context) and the
 * per-group records that keep their own copy of the group-level state when
 * groups are rate-constrained. The model works in bits and 16x16
 * macroblocks; model modes: 0 VBR, 1 CBR, 3 CRF.
 */
#ifndef RYX_RC_STATE_H
#define RYX_RC_STATE_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RC_CORRECTION_FACTOR_COUNT 7
#define RC_KEY_FRAME_FACTOR_SLOT 5
#define RC_LAYER_DEPTH_COUNT 7

/* The state's model modes (model_mode). */
enum RcModelMode { RC_MODEL_VBR = 0, RC_MODEL_CBR = 1, RC_MODEL_CRF = 3 };
/* Recode levels. */
enum RcRecodeLevel { RC_RECODE_OFF = 0, RC_RECODE_KF = 1, RC_RECODE_KF_ARF_GF = 2, RC_RECODE_ALL = 3 };

/* Size verdicts of the last frames (rc_1_frame, rc_2_frame). */
enum { RC_OVERSHOOT = -1, RC_ON_TARGET = 0, RC_UNDERSHOOT = 1 };

/* Two passes, final pass: the first-pass size model of the current GF group,
 * re-estimated from what its coded pictures cost. A picture of first-pass
 * size S is modelled to cost S x (s0 / step(q))^k at qindex q; k is fitted to
 * every coded picture of the stream (log cost ratio on log step ratio, drawn
 * towards 1). */
typedef struct TwoPassGroupModel {
    uint8_t valid;
    int32_t worst;      /* the worst quality the group was given */
    int64_t bits;       /* the group's budget */
    double  size;       /* first-pass bits of the group's pictures */
    double  s0;         /* the step of the group's first-pass qindex */
    double  pictures;   /* pictures in the group */
    double  coded;      /* of them coded */
    double  coded_size; /* their first-pass bits */
    double  fit_xy;     /* sums over the stream's coded pictures of the fit */
    double  fit_xx;
} TwoPassGroupModel;

typedef struct RateControlState {
    /* Geometry and settings (setup_rate_control_config). */
    int32_t frame_width; /* doubled with the half-resolution first pass */
    int32_t frame_height;
    int32_t mb_rows;
    int32_t mb_cols;
    int32_t num_mbs;
    int32_t bit_depth;
    int32_t min_section_pct;
    int32_t max_section_pct;
    int32_t model_mode;
    int32_t best_allowed_q;
    int32_t worst_allowed_q;
    int32_t under_shoot_pct;
    int32_t over_shoot_pct;
    int64_t starting_buffer_level_ms;
    int64_t optimal_buffer_level_ms;
    int64_t maximum_buffer_size_ms;
    int32_t max_intra_bitrate_pct;
    int32_t sframe_dist;
    int32_t sframe_mode;
    /* Buffer model, bits. */
    int64_t starting_buffer_level;
    int64_t optimal_buffer_level;
    int64_t maximum_buffer_size;
    int64_t buffer_level;
    int64_t bits_off_target;
    int64_t vbr_bits_off_target;
    int64_t vbr_bits_off_target_fast;
    int64_t total_actual_bits;
    int64_t total_target_bits;
    /* Targets. */
    int32_t avg_frame_bandwidth;
    int32_t max_frame_bandwidth;
    int32_t last_avg_frame_bandwidth;
    int32_t rolling_target_bits;
    int32_t rolling_actual_bits;
    int32_t rate_error_estimate; /* percent, -100..100 */
    int64_t gf_group_bits;
    TwoPassGroupModel gf_model;
    /* Low-delay fallback: the picture numbers of the last started GF group's
     * list, whose group-start marks count as cleared. */
    uint8_t  fallback_list_valid;
    uint64_t fallback_list_first;
    uint64_t fallback_list_last;
    /* Quality bounds and history. */
    int32_t worst_quality;
    int32_t best_quality;
    int32_t avg_frame_qindex_key;
    int32_t avg_frame_qindex_inter;
    int32_t last_q_key; /* quantizer step as an integer */
    int32_t last_q_inter;
    int32_t last_boosted_qindex;
    int32_t q_1_frame;
    int32_t q_2_frame;
    int32_t rc_1_frame;
    int32_t rc_2_frame;
    int32_t active_worst_quality; /* the CRF reference qindex */
    int32_t layer_depth_qindex[RC_LAYER_DEPTH_COUNT];
    int32_t arf_q;
    int32_t last_active_best;
    /* GF bookkeeping. */
    int32_t kf_boost;
    int32_t gfu_boost;
    int32_t baseline_gf_interval;
    int32_t constrained_gf_group;
    int32_t frames_to_key;
    int32_t frames_since_key_frame;
    int32_t key_frame_at_schedule;
    int32_t is_one_pass_cbr;
    /* Guarded by the encode context's rate_factor_mutex. */
    double rate_correction_factors[RC_CORRECTION_FACTOR_COUNT];
    /* Cyclic-refresh adjustments. */
    int32_t percent_refresh_adjustment; /* -5..5 */
    double  rate_ratio_qdelta_adjustment; /* 0..0.25 */
    /* Recode: level 0 off, 1 key frames, 2 key, golden and alt-ref, 3 all. */
    uint8_t recode_level;
    int32_t recode_tolerance_pct;
    /* Inter frames since the last key frame; guarded by frames_since_key_mutex. */
    int32_t frames_since_key;
    /* Dynamic resize of low-delay CBR. */
    int32_t resize_state; /* 0, 1, 2 */
    int32_t resize_frame_count;
    int32_t resize_avg_qindex_sum;
    int32_t resize_low_buffer_count;
    double  frame_rate;
    /* Coded size of the last one-pass CBR picture (a change resets the model). */
    int32_t last_coded_width;
    int32_t last_coded_height;
    /* Average super-block motion-estimation distortion, current and previous. */
    uint32_t avg_me_distortion;
    uint32_t prev_avg_me_distortion;
} RateControlState;

/* One group of pictures in the encode context's rc_param_queue. */
typedef struct RateControlGroup {
    uint64_t first_picture_number;
    int64_t  picture_count; /* -1: the record is free */
    int64_t  finished_count;
    int64_t  kf_group_bits;
    int64_t  kf_group_error_left;
    int64_t  vbr_bits_off_target;
    int64_t  vbr_bits_off_target_fast;
    int64_t  rolling_target_bits;
    int64_t  rolling_actual_bits;
    int64_t  total_actual_bits;
    int64_t  total_target_bits;
    int32_t  rate_error_estimate;
    int32_t  extend_minq;
    int32_t  extend_maxq;
    int32_t  extend_minq_fast;
    int32_t  key_frame_qp;
    uint8_t  last_picture_in_group; /* the stream's last picture is in the group's window */
    uint8_t  budget_scaled; /* the key-group bits were scaled to the group's length */
} RateControlGroup;

/* Picture count -1, everything else 0. */
static inline void rate_control_group_reset(RateControlGroup *group) {
    memset(group, 0, sizeof(*group));
    group->picture_count = -1;
}

#ifdef __cplusplus
}
#endif

#endif
