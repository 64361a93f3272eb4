/* A rate model for re-encode checks: a 1 Mbit/s, 30 pictures/s stream of
 * inter pictures with 20,000-bit targets, a qindex of 100 between the
 * bounds 20 and 200, and every picture eligible for a re-encode. */
#ifndef RYX_TEST_RECODE_RATE_MODEL_H
#define RYX_TEST_RECODE_RATE_MODEL_H

#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "rate_control/rc_common.h"
#include "picture/sequence_control_set.h"

/* Fills a sequence and a parent picture with fixed rate settings, builds the rate-control state
   from them, then sets the picture's target and qindex bounds by hand. The caller chooses the
   rate-control mode and picture size and keeps ownership of all three structures; the sequence
   stores the ec pointer, so ec has to outlive its use. */
inline void configure_recode_rate_model(SequenceControlSet *scs, PictureParentControlSet *ppcs, EncodeContext *ec,
                                        uint8_t rate_control_mode, uint16_t width, uint16_t height) {
    scs->encode_context         = ec;
    UdRyxAv1EncConfiguration &c = scs->static_config;
    c.rate_control_mode         = rate_control_mode;
    c.target_bit_rate           = 1000000;
    c.frame_rate_numerator      = 30;
    c.frame_rate_denominator    = 1;
    c.min_qp_allowed            = 1;
    c.max_qp_allowed            = 63;
    c.undershoot_pct = c.overshoot_pct = 50;
    c.maxsection_pct            = 2000;
    c.buf_initial_sz = c.buf_optimal_sz = 600;
    c.buf_sz                    = 1000;
    c.intra_period_length       = -1;
    c.recode_loop               = RC_RECODE_ALL;
    scs->max_input_luma_width   = width;
    scs->max_input_luma_height  = height;
    ppcs->frame_width           = width;
    ppcs->frame_height          = height;
    ppcs->hierarchical_levels   = 0;
    ppcs->frm_hdr.show_frame    = 1;
    ppcs->frame_type            = INTER_FRAME;
    setup_rate_control_config(scs);
    set_rate_buffer_levels(scs);
    init_rate_control(scs);
    /* Written after init_rate_control, so this level holds whatever the initialisation left there. */
    ec->rc.recode_level = RC_RECODE_ALL;
    /* Below the stream's average of 1000000 / 30, about 33333 bits a picture. The starting qindex
       leaves room both ways: 80 steps down to the bottom and 100 up to the top. */
    ppcs->target_bits   = 20000;
    ppcs->top_index     = 200;
    ppcs->bottom_index  = 20;
    ppcs->base_qindex   = 100;
}

#endif
