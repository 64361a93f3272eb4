/*
 * Coefficient rates of mode decision: the price of a transform block's
 * coefficients from the rate tables, as the coefficient writer codes them,
 * and the same walk with its update switch on, which adapts the coefficient
 * CDFs of a frame context instead of pricing.
 */
#ifndef RYX_COEFF_RATE_H
#define RYX_COEFF_RATE_H

#include <stdint.h>

#include "common/definitions.h"
#include "entropy/frame_context.h"
#include "mode_decision/md_rate_estimation.h"
#include "picture/pic_buffer_desc.h"
#include "transform/txfm_common.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

/* Planes a call prices: the full loop's component selector. */
enum {
    COEFF_RATE_LUMA     = 0,
    COEFF_RATE_CHROMA   = 1, /* Cb and Cr */
    COEFF_RATE_CB       = 2,
    COEFF_RATE_CR       = 3,
    COEFF_RATE_ALL      = 4
};

/* Transform-size context of the coefficient CDFs (AV1 txSzCtx). */
int32_t get_txb_size_ctx(TxSize tx_size);
/* End-of-block class of the size: log2 of its coded positions minus 4 (0: 16 .. 6: 1024). */
int32_t get_eob_size_class(TxSize tx_size);
/* AV1 end-of-block token eob_pt: 1 for 1, 2 for 2, 3 for 3..4, ..., 11 for 513..1024. */
int32_t get_eob_pt(uint16_t eob);

/* Rate of the end of block: its token from row[0 for the 2-D class, else 1],
 * one eob_extra bit from token 3 on and token - 3 raw bits. Shared with RDOQ. */
uint32_t eob_rate(uint16_t eob, const int32_t row[2][11], const CoeffRates *rates, TxClass tx_class);

/* Levels and signs of a block with eob >= 1 (levels: the padded map, unused for eob 1). */
uint32_t coeff_levels_rate(const struct ModeDecisionContext *ctx, uint16_t eob, const int16_t *scan,
                           const int32_t *coeff, const int8_t *coeff_contexts, const CoeffRates *rates,
                           int16_t dc_sign_ctx, const uint8_t *levels, int32_t bwl, TxfmType tx_type);

/* Transform-type rate of a luma block (0 when the set has one type); with
 * update on, adapts the type's CDF in fc instead. */
uint32_t tx_type_rate(const struct ModeDecisionContext *ctx, uint8_t update, FrameContext *fc,
                      const struct ModeDecisionCandidateBuffer *cand_bf, uint8_t is_inter, TxSize tx_size,
                      TxfmType tx_type, uint8_t reduced_tx_set);

/* Rate of a block without coefficients; with update on, also adapts its all_zero CDF with 1. */
uint32_t zero_block_rate(const struct ModeDecisionContext *ctx, uint8_t update, FrameContext *fc, TxSize tx_size,
                         int32_t plane_type, int16_t txb_skip_ctx);

/* Rate of a coded block (eob >= 1, raster coefficients of the coded area), or
 * with update on the adaptation of all its CDFs in fc and 0. */
uint32_t txb_coeff_rate(const struct ModeDecisionContext *ctx, uint8_t update, FrameContext *fc,
                        const struct ModeDecisionCandidateBuffer *cand_bf, const int32_t *coeff, uint16_t eob,
                        int32_t plane_type, TxSize tx_size, TxfmType tx_type, int16_t txb_skip_ctx,
                        int16_t dc_sign_ctx, uint8_t reduced_tx_set);

/* Adapts the eob_pt CDF of the block and, from token 3 on, its eob_extra CDF. */
void update_eob_cdfs(uint16_t eob, TxSize tx_size, TxClass tx_class, int32_t plane_type, FrameContext *fc,
                     uint8_t update);

/* Rates of the selected planes of the candidate's transform blocks (the all-zero
 * and DC-sign contexts from ctx); the coded luma rate is shifted left by the
 * context's sub-sampling step. Unselected outputs are left alone. Returns 0. */
int32_t ryx_av1_txb_estimate_coeff_bits(struct ModeDecisionContext *ctx, uint8_t update, FrameContext *fc,
                                        struct PictureControlSet *pcs,
                                        struct ModeDecisionCandidateBuffer *cand_bf, uint32_t luma_offset,
                                        uint32_t chroma_offset, const UdPictureBufferDesc *coeffs, uint16_t y_eob,
                                        uint16_t cb_eob, uint16_t cr_eob, uint64_t *y_rate, uint64_t *cb_rate,
                                        uint64_t *cr_rate, TxSize tx_size, TxSize tx_size_uv, TxfmType tx_type,
                                        TxfmType tx_type_uv, uint32_t component);

/* Luma rate of one DCT_DCT block at all-zero and DC-sign context 0, without update. */
void txb_rate_light(struct ModeDecisionContext *ctx, struct ModeDecisionCandidateBuffer *cand_bf,
                    uint32_t coeff_offset, const UdPictureBufferDesc *coeffs, uint16_t eob, uint64_t *rate,
                    TxSize tx_size);

#ifdef __cplusplus
}
#endif

#endif
