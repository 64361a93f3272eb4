/*
 * Test-only transcription of the AV1 decoding process's inter prediction
 * arithmetic: the rounding variables, the motion vector scaling, the block
 * inter prediction (with the clamped reads of the reference plane), the
 * order-hint distance and the distance weights. A direct reading of the AV1
 * text, kept apart from the encoder's code.
 */
#ifndef RYX_AV1_INTER_PRED_REFERENCE_H
#define RYX_AV1_INTER_PRED_REFERENCE_H

#include <stdint.h>

#include <vector>

namespace av1_ref {

struct RoundingVariables {
    int inter_round0, inter_round1, inter_post_round;
};
RoundingVariables rounding_variables(int is_compound, int bit_depth);

/* The reference plane as the process reads it: samples[row * stride +
 * column] with 0 <= row <= last_y, 0 <= column <= last_x. */
struct RefPlane {
    const int32_t *samples;
    int            stride, last_x, last_y;
};

struct ScaledStart {
    int start_x, start_y, step_x, step_y;
};
/* mv in 1/8 luma sample (mv[0] row, mv[1] column); x, y in plane samples. */
ScaledStart motion_vector_scaling(int frame_width, int frame_height, int ref_upscaled_width, int ref_frame_height,
                                  int sub_x, int sub_y, int x, int y, const int mv[2]);

/* pred (h rows of w values) of a block at (x, y) in 1/1024 sample;
 * interp_filter[1] is the horizontal filter, [0] the vertical one. */
void block_inter_prediction(const RefPlane &ref, int x, int y, int x_step, int y_step, int w, int h,
                            const int interp_filter[2], const RoundingVariables &rv, int32_t *pred);

int get_relative_dist(int enable_order_hint, int order_hint_bits, int a, int b);

struct DistanceWeights {
    int fwd_weight, bck_weight;
};
/* order_hints[0] and [1]: the hints of the block's two references. */
DistanceWeights distance_weights(int enable_order_hint, int order_hint_bits, int order_hint,
                                 const int order_hints[2]);

/* Setup shear of a model warp_params[0..5]. */
struct Shear {
    int valid, alpha, beta, gamma, delta;
};
Shear setup_shear(const int warp_params[6]);

/* Candidates as the find-warp-samples process lists them: (y, x, moved y,
 * moved x) in 1/8 luma sample. Runs the add-sample steps over the scanned
 * candidates of a block of size mi_size with motion mv (row, column) and
 * returns NumSamples, CandList written. */
int add_warp_samples(const int (*scanned)[4], int count, int mi_size, const int mv[2], int (*cand_list)[4]);

struct WarpEstimate {
    int valid;
    int params[6];
};
WarpEstimate warp_estimation(const int (*cand_list)[4], int num_samples, int mi_row, int mi_col, int mi_size,
                             const int mv[2]);

/* The block warp of the 8x8 section (i8, j8) of a w x h block at (x, y) of
 * a plane with subsampling (sub_x, sub_y); pred holds h rows of w values. */
void block_warp(const RefPlane &ref, const int warp_params[6], int x, int y, int i8, int j8, int w, int h, int sub_x,
                int sub_y, const RoundingVariables &rv, int32_t *pred);

int round2(int64_t x, int n);
int64_t round2signed64(int64_t x, int n);

/* The decoder's view of the frames around one inter block. */
enum RefCompoundType { REF_COMPOUND_WEDGE = 0, REF_COMPOUND_DIFFWTD = 1, REF_COMPOUND_AVERAGE = 2,
                       REF_COMPOUND_INTRA = 3, REF_COMPOUND_DISTANCE = 4 };

struct DecRefFrame {
    int                  upscaled_width, frame_width, frame_height; /* luma */
    int                  order_hint;
    std::vector<int32_t> planes[3]; /* (w + sub) >> sub wide */
    int                  plane_w[3], plane_h[3];
};

/* One 4x4 unit of the frame's mode information. */
struct DecModeInfo {
    int mi_size;
    int ref_frame[2];
    int mv[2][2]; /* [list][row, column] */
    int interp_filter[2]; /* [0] vertical, [1] horizontal */
};

struct DecFrame {
    int                      bit_depth, sub_x, sub_y;
    int                      mi_rows, mi_cols, frame_width, frame_height, upscaled_width;
    int                      mi_stride;
    std::vector<DecModeInfo> mi; /* rows of mi_stride units */
    std::vector<int32_t>     curr[3];
    int                      curr_w[3], curr_h[3];
    const DecRefFrame       *refs[8]; /* by reference frame LAST..ALTREF */
    int                      gm_type[8];
    int                      gm_params[8][6];
    int                      enable_order_hint, order_hint_bits, order_hint;
    int                      force_integer_mv;
    int                      use_128x128_superblock;
};

struct DecBlock {
    int mi_row, mi_col, mi_size;
    int y_mode;
    int motion_mode; /* 0 simple, 1 OBMC, 2 local warp */
    int compound_type; /* RefCompoundType */
    int wedge_index, wedge_sign, mask_type;
    int interintra, interintra_mode, wedge_interintra;
    int local_warp[6];
    int local_valid;
    int avail_u, avail_l, avail_u_chroma, avail_l_chroma;
    int has_chroma;
};

/* The inter branch of compute_prediction for the block (its mode information
 * already in frame.mi), with inter-intra and overlapped motion compensation,
 * into frame.curr. */
void compute_inter_prediction(DecFrame &frame, const DecBlock &block);
/* The AV1 wedge masks, built by initialise_wedge_mask_table. */
int wedge_mask(int bsize, int sign, int index, int i, int j);
int clip1(int64_t x, int bit_depth);

} // namespace av1_ref

#endif
