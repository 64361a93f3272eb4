/* Reference scale factors and the mapping of positions into a scaled reference. */
#include "prediction/convolve.h"

namespace {

constexpr int32_t kScaleShift = 14; // Q14 scales: 16384 = equal sizes
constexpr int32_t kUnitScale  = 1 << kScaleShift;
// Positions come in 1/16 sample and go out in 1/1024 sample of the reference.
constexpr int32_t kPositionShift = kScaleShift + SUBPEL_BITS - SCALE_SUBPEL_BITS;

/* The offset centres the position on the sample: half a sample (8/16) is
 * scaled and the reference's half sample taken away. */
int64_t scale_position(int32_t position, int32_t scale_q14) {
    const int32_t off = (scale_q14 - kUnitScale) * (1 << (SUBPEL_BITS - 1));
    return round_shift_signed_i64((int64_t)position * scale_q14 + off, kPositionShift);
}

} // namespace

extern "C" {

int64_t scaled_position_x(int32_t position, const ScaleFactors *sf) { return scale_position(position, sf->x_scale_q14); }

int64_t scaled_position_y(int32_t position, const ScaleFactors *sf) { return scale_position(position, sf->y_scale_q14); }

int64_t unscaled_position(int32_t position, const ScaleFactors *sf) {
    return (int64_t)position * (1 << SCALE_EXTRA_BITS);
}

void ryx_av1_setup_scale_factors(ScaleFactors *sf, int32_t ref_width, int32_t ref_height, int32_t cur_width,
                                 int32_t cur_height) {
    if (2 * cur_width < ref_width || 2 * cur_height < ref_height || 16 * ref_width < cur_width ||
        16 * ref_height < cur_height) {
        sf->x_scale_q14 = -1;
        sf->y_scale_q14 = -1;
        return;
    }
    sf->x_scale_q14 = (ref_width * kUnitScale + cur_width / 2) / cur_width;
    sf->y_scale_q14 = (ref_height * kUnitScale + cur_height / 2) / cur_height;
    constexpr int32_t step_shift = kScaleShift - SCALE_SUBPEL_BITS;
    sf->x_step = round_shift_i32(sf->x_scale_q14, step_shift);
    sf->y_step = round_shift_i32(sf->y_scale_q14, step_shift);
    if (scale_factors_scaled(sf)) {
        sf->scale_x = scaled_position_x;
        sf->scale_y = scaled_position_y;
    } else {
        sf->scale_x = unscaled_position;
        sf->scale_y = unscaled_position;
    }
}

} // extern "C"
