/*
 * Quantizer and lambda helpers shared by rate control, mode decision,
 * EncDec, CDEF search, TPL, packetization and the resize decision: qindex
 * and quantizer-step conversions, qindex searches, the bits-per-macroblock
 * model, the active-quality tables and the rate-distortion multipliers.
 * Every constant here is part of the interface between those stages.
 */
#ifndef RYX_QUANT_LAMBDA_H
#define RYX_QUANT_LAMBDA_H

#include <stdint.h>

#include "rate_control/rc_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;

/* Update types of a picture in its group. */
enum {
    KF_UPDATE            = 0,
    LF_UPDATE            = 1,
    GF_UPDATE            = 2,
    ARF_UPDATE           = 3,
    OVERLAY_UPDATE       = 4,
    INTNL_OVERLAY_UPDATE = 5,
    INTNL_ARF_UPDATE     = 6,
    FRAME_UPDATE_TYPES   = 7
};

/* qp 0..63 -> qindex: 4 x qp, 249 for 62, 255 for 63. */
extern const uint8_t qp_to_qindex[64];
#define QINDEX_TO_QP(q) (((q) + 2) >> 2)

/* Quantizer step on the 8-bit scale; -1.0 for a depth other than 8, 10, 12. */
double   qindex_to_qstep(int32_t qindex, int32_t bit_depth);
/* AC step x 64, 16 or 8; (uint32_t)-1 for other depths. */
uint32_t qindex_to_q_scaled(int32_t qindex, int32_t bit_depth);
/* Qindex difference between the first qindexes reaching two scaled steps
 * (searches stop at 254). */
int32_t  compute_qindex_delta(uint32_t qstart, uint32_t qtarget, int32_t bit_depth);
/* The same with quantizer steps. */
int32_t  qindex_delta_for_qsteps(double qstart, double qtarget, int32_t bit_depth);
/* The qindex whose DC step is the step of q times ratio (walking down for a
 * ratio below 1, up otherwise; 0 or 256 past the ends). */
int32_t  qindex_for_dc_ratio(int32_t qindex, double ratio, int32_t bit_depth);

/* Bits per 16x16 macroblock, in 1/512 bit, at a qindex. */
int32_t bits_per_mb(uint8_t inter, int32_t qindex, double factor, int32_t bit_depth, uint8_t screen,
                    uint8_t one_pass_cbr);
int32_t estimate_bits_at_q(uint8_t inter, int32_t qindex, int32_t mbs, double factor, int32_t bit_depth,
                           uint8_t screen, uint8_t one_pass_cbr);
/* First qindex in [lo, hi) whose bits per macroblock are at most target; hi when none. */
int32_t find_qindex_by_bits_per_mb(int32_t target, int32_t bit_depth, uint8_t inter, uint8_t screen,
                                   uint8_t one_pass_cbr, int32_t lo, int32_t hi);
/* The qindex change that multiplies the bits per macroblock by ratio. */
int32_t qindex_delta_by_rate(const RateControlState *rc, uint8_t inter, int32_t qindex, double ratio,
                             int32_t bit_depth, uint8_t screen);

/* Active-quality tables: minimum qindex per worst qindex. */
enum {
    AQ_KF_LOW_MOTION,
    AQ_KF_HIGH_MOTION,
    AQ_ARFGF_LOW_MOTION,
    AQ_ARFGF_HIGH_MOTION,
    AQ_INTER,
    AQ_RTC,
    AQ_TABLE_COUNT
};
#define GF_BOOST_LOW 300
#define GF_BOOST_HIGH 2400
#define KF_BOOST_LOW 400
#define KF_BOOST_HIGH 5000
/* 256 entries of one table at bit depth 8, 10 or 12 (null for other depths). */
const int32_t *active_quality_table(int32_t table, int32_t bit_depth);
int32_t interpolate_active_quality(int32_t qindex, int32_t boost, int32_t low, int32_t high,
                                   const int32_t *low_motion, const int32_t *high_motion);
int32_t gf_active_quality(const RateControlState *rc, int32_t qindex, int32_t bit_depth);
int32_t kf_active_quality(const RateControlState *rc, int32_t qindex, int32_t bit_depth);
int32_t gf_qindex_for_active_best(const RateControlState *rc, int32_t target, int32_t bit_depth);
int32_t kf_qindex_for_active_best(const RateControlState *rc, int32_t target, int32_t bit_depth);

/* Fast-lambda tables by qindex: depth 8, 10, 12. */
const uint32_t *fast_lambda_table(int32_t bit_depth);

/* Rate-distortion multiplier of a qindex; never 0. */
uint32_t rd_mult_from_qindex(int32_t bit_depth, uint8_t update_type, int32_t qindex);
/* Mode-decision lambdas of a picture (qindex1 the block's, qindex2 the one
 * the modulation compares with the picture's base qindex). */
uint32_t compute_full_lambda(const struct PictureControlSet *pcs, int32_t qindex1, int32_t qindex2,
                             int32_t bit_depth);
uint32_t compute_fast_lambda(const struct PictureControlSet *pcs, int32_t qindex1, int32_t qindex2,
                             int32_t bit_depth);
void     compute_md_lambdas(const struct PictureControlSet *pcs, uint32_t *fast_lambda, uint32_t *full_lambda,
                            int32_t bit_depth, int32_t qindex, uint8_t scale_10bit);

#ifdef __cplusplus
}
#endif

#endif
