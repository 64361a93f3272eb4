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
int clip1(int64_t x, int bit_depth);

} // namespace av1_ref

#endif
