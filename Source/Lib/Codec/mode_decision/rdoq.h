/*
 * Rate-distortion optimised quantization of one transform block: a cheap
 * trailing trim, then a backward pass that keeps, lowers or ends the block at
 * each non-zero level, and a final decision to drop the block's coefficients.
 */
#ifndef RYX_RDOQ_H
#define RYX_RDOQ_H

#include <stdint.h>

#include "common/definitions.h"
#include "mode_decision/md_rate_estimation.h"
#include "transform/quantize.h"

/* The mode-decision state that the pass reads. */
typedef struct RdoqControls {
    uint8_t luma_inter_trim, luma_intra_trim, chroma_inter_trim, chroma_intra_trim; /* trim before the pass */
    uint8_t fp_luma, fp_chroma;
    uint8_t satd_factor;       /* 255 = off */
    uint8_t early_exit_factor; /* 0 = off */
    uint8_t luma_only, dct_only, eob_percent_limit, fast_eob_percent;
} RdoqControls;

typedef struct RdoqContext {
    const MdRateEstimationContext *rate_tables; /* coefficient and end-of-block rates */
    const RdoqControls            *controls;
    int32_t                        sharpness;   /* configured sharpness */
    uint8_t                        square_size; /* the block geometry's square size (samples) */
    uint8_t                        sb_qindex;   /* qindex of the current superblock */
} RdoqContext;

/* Drops trailing levels whose coefficients are below about 1.55 steps. */
void rdoq_trailing_trim(uint16_t *eob, int32_t log_scale, const int16_t *dequant, const int16_t *scan,
                        const int32_t *coeff, int32_t *qcoeff, int32_t *dqcoeff);
void rdoq_trailing_trim_block(const int32_t *coeff, const PlaneQuantizer *p, int32_t *qcoeff, int32_t *dqcoeff,
                              uint16_t *eob, TxSize tx_size, TxfmType tx_type);

/* Works on qcoeff, dqcoeff and eob in place; never raises a level, never
 * changes a sign and never moves the end of block past its initial value. */
void rdoq_optimize_txb(const RdoqContext *ctx, uint16_t txb_skip_ctx, uint16_t dc_sign_ctx, const int32_t *coeff,
                       const PlaneQuantizer *p, int32_t *qcoeff, int32_t *dqcoeff, uint16_t *eob,
                       const QuantizerSetup *qparam, TxSize tx_size, TxfmType tx_type, uint8_t is_inter,
                       uint8_t vq_tuning, uint8_t delta_q_present, uint8_t picture_q, uint32_t lambda,
                       uint8_t is_chroma);

struct PictureControlSet;
struct ModeDecisionContext;
/* The pass for the context's current block: rate tables, RDOQ controls,
 * superblock qindex and square size from the context, sharpness from the
 * picture's sequence. */
void rdoq_optimize_txb(const struct PictureControlSet *pcs, const struct ModeDecisionContext *md_ctx,
                       uint16_t txb_skip_ctx, uint16_t dc_sign_ctx, const int32_t *coeff, const PlaneQuantizer *p,
                       int32_t *qcoeff, int32_t *dqcoeff, uint16_t *eob, const QuantizerSetup *qparam, TxSize tx_size,
                       TxfmType tx_type, uint8_t is_inter, uint8_t vq_tuning, uint8_t delta_q_present,
                       uint8_t picture_q, uint32_t lambda, uint8_t is_chroma);

#endif
