/* The one-pass CBR sequence the rate-control tests model: quantizers 4..63,
 * 50 % under- and overshoot, buffers of 600 / 600 / 1000 ms, no key picture
 * after the first, a flat structure. */
#pragma once

#include <stdint.h>

#include "common/definitions.h"
#include "transform/quant_lambda.h"
#include "picture/sequence_control_set.h"

inline void configure_cbr_sequence(SequenceControlSet *scs, uint32_t target_bit_rate, uint32_t fps, uint16_t width,
                                   uint16_t height) {
    UdRyxAv1EncConfiguration &c = scs->static_config;
    c.rate_control_mode         = RC_MODE_CBR;
    c.target_bit_rate           = target_bit_rate;
    c.frame_rate_numerator      = fps;
    c.frame_rate_denominator    = 1;
    c.min_qp_allowed            = 4;
    c.max_qp_allowed            = 63;
    c.undershoot_pct            = 50;
    c.overshoot_pct             = 50;
    c.maxsection_pct            = 2000;
    c.buf_initial_sz            = 600;
    c.buf_optimal_sz            = 600;
    c.buf_sz                    = 1000;
    c.intra_period_length       = -1;
    c.hierarchical_levels       = 0;
    scs->max_input_luma_width   = width;
    scs->max_input_luma_height  = height;
}

/* The base qindex rate control installs for the quantizer q its model chose:
 * the qp grid's qindex, q and the qp kept within the configured qp range. */
inline uint8_t qp_grid_qindex(const UdRyxAv1EncConfiguration &c, int32_t q, int32_t *qp) {
    const int32_t bq = ryx_clamp(q, qp_to_qindex[c.min_qp_allowed], qp_to_qindex[c.max_qp_allowed]);
    *qp              = ryx_clamp((bq + 2) >> 2, (int32_t)c.min_qp_allowed, (int32_t)c.max_qp_allowed);
    return qp_to_qindex[*qp];
}
