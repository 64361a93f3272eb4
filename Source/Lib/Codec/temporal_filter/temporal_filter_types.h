/*
 * Records of the motion-compensated temporal filter that the picture, the
 * motion-estimation context and picture decision share: the per-picture
 * settings and the per-picture filter state.
 */
#ifndef RYX_TEMPORAL_FILTER_TYPES_H
#define RYX_TEMPORAL_FILTER_TYPES_H

#include <stdint.h>


#ifdef __cplusplus
extern "C" {
#endif

#define TF_MAX_WINDOW 33
#define TF_ERROR_UNSET 0x7FFFFFFFull /* an error no candidate has set yet */

/* Chosen by picture decision per picture; copied into the context per call. */
typedef struct TfPictureSettings {
    uint8_t  tf_enabled;
    uint8_t  tf_chroma_level; /* TfChromaLevel */
    uint8_t  tf_block_error_only; /* block-error kernels instead of the per-sample ones */
    uint8_t  tf_base_past;
    uint8_t  tf_base_future;
    uint8_t  tf_noise_adaptive_window;
    uint8_t  tf_reuse_noise;
    uint8_t  tf_max_past;
    uint8_t  tf_max_future;
    uint8_t  tf_me_level; /* motion-search level of the filter's tasks */
    uint8_t  tf_subpel_half; /* ring levels: 0 off, 1 eight neighbours, 2 the four axial ones */
    uint8_t  tf_subpel_quarter;
    uint8_t  tf_subpel_eighth;
    uint8_t  tf_search_8bit; /* deep pictures are searched on their 8-bit planes */
    uint8_t  tf_bilinear_subpel;
    uint8_t  tf_error_row_shift; /* 1: errors on every other row, doubled */
    uint64_t tf_subblock_search_th;
    uint8_t  tf_enable_8x8;
    uint16_t tf_hme_sad_th;
    uint8_t  tf_me_exit_th; /* 0 full path, 255 64x64 path, else a percentage */
    uint8_t  tf_subpel_exit_factor;
    uint8_t  tf_ref_step;
    uint8_t  tf_window_scaling;
} TfPictureSettings;

typedef enum TfChromaLevel {
    TF_CHROMA_OFF          = 0,
    TF_CHROMA_ON           = 1,
    TF_CHROMA_WHEN_NOISIER = 2 /* when a chroma plane is noisier than luma */
} TfChromaLevel;

struct PictureParentControlSet;

/* Filter state of a picture. Picture decision fills the window, the noise
 * levels and the segment grid, clears the counters and posts the tasks; the
 * segments do the rest under tf_mutex. */
typedef struct TfPictureState {
    struct PictureParentControlSet *tf_picture_list[TF_MAX_WINDOW]; /* oldest first */
    uint8_t  tf_past_count; /* the filtered picture sits at this index */
    uint8_t  tf_future_count;
    int32_t  tf_noise_level[3]; /* ln(1 + sigma) of Y, Cb, Cr in 16.16 */
    uint8_t  tf_prep_done;
    uint8_t  tf_prep_failed; /* an allocation of the preparation failed: the picture stays unfiltered */
    uint16_t tf_segments_done;
    int16_t  tf_segment_total;
    uint8_t  tf_segment_cols;
    uint8_t  tf_segment_rows;
    uint8_t  tf_filtered; /* the picture was filtered and every saved plane exists */
    uint8_t *tf_saved_src[3]; /* before filtering: whole buffer rows at the picture's strides */
    uint8_t *tf_saved_2bit[3]; /* deep pictures: 2-bit remainders, one byte per sample (bits 7..6) */
    uint16_t tf_saved_width;
    uint16_t tf_saved_height;
    uint16_t *tf_buf16[3]; /* deep window members: whole samples with padding while filtering */
    uint32_t tf_filt_distortion; /* all ones when none */
    uint64_t hist_diff_to_centre; /* as a window member: histogram distance to the filtered picture */
    uint64_t tf_avg_hist_diff;
    uint64_t tf_avg_luma_mean; /* of the other members' average_intensity */
    uint32_t tf_hme_horz_total;
    uint32_t tf_hme_vert_total;
} TfPictureState;

#ifdef __cplusplus
}
#endif

#endif
