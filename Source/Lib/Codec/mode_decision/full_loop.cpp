/*
 * The transform loop: quantize/dequantize driver, b quantizer entry,
 * cumulative level, transform-block reconstruction and the chroma loops.
 */
#include "mode_decision/full_loop.h"

#include "common/block_geometry.h"
#include "mode_decision/coeff_rate.h"
#include "common/definitions.h"
#include "picture/encode_context.h"
#include "prediction/inter_prediction.h"
#include "transform/inv_transforms.h"
#include "mode_decision/md_context.h"
#include "mode_decision/md_ssim.h"
#include "common/md_types.h"
#include "base/mem_utils.h"
#include "mode_decision/mode_decision.h"
#include "picture/pcs.h"
#include "dsp/picture_copy.h"
#include "picture/picture_operators.h"
#include "transform/quantize.h"
#include "mode_decision/rdoq.h"
#include "dsp/residual.h"
#include "picture/sequence_control_set.h"
#include "entropy/tile_writer.h"
#include "transform/transforms.h"

// Turns residuals into quantized coefficients and, for chroma, into the distortion, rate and coded
// flags of a candidate. ryx_aom_quantize_inv_quantize is the centre: it derives the quantizer
// index, picks tables, quantizes and may refine the result by RDOQ. Each chroma loop runs forward
// transform, quantization and distortion per plane, then one rate estimate that reads the
// end-of-block counts of both planes. The full loop expects a ready residual, while the light loop
// computes its own. Transform coefficients go to a buffer in the context that the next candidate
// overwrites; quantized and dequantized ones stay with the candidate buffer.
RYX_KERNEL(uint8_t(const int16_t *scan, const int32_t *qcoeff, uint16_t *eob)) ryx_av1_compute_cul_level;

namespace {

// Doubles as the level that means flat quantization: quantizer_setup looks up a matrix just for
// levels below it, so a picture level of 15 also gives no weights.
constexpr uint8_t kNoMatrixLevel = 15;

/* Scale of a size's SATD against its AC step in the RDOQ pre-test. */
constexpr uint8_t kSatdSizeFactor[TX_SIZES_ALL] = {4, 8, 16, 32, 32, 6, 6, 12, 12, 23, 23, 32, 32, 8, 8, 16, 16, 23, 23};

/* Matrices apply to the two-dimensional types only, and never in a lossless
 * segment (the decoder takes the flat level there). */
uint8_t matrix_level(const PictureControlSet *pcs, TxfmType tx_type, int32_t plane, bool lossless) {
    return tx_type < IDTX && pcs->ppcs->using_qmatrix && !lossless ? pcs->qm_level[plane] : kNoMatrixLevel;
}

// Both weight pointers are set together or are both null, and null stands for flat weights. The
// level is read per plane, but the matrices come in two classes, one for luma and one shared by Cb
// and Cr.
QuantizerSetup quantizer_setup(const PictureControlSet *pcs, TxSize tx_size, TxfmType tx_type, int32_t plane,
                               bool lossless) {
    const uint8_t  level = matrix_level(pcs, tx_type, plane, lossless);
    // The matrix lookup uses a mapped size, while log_scale and s.tx_size keep the real one.
    const TxSize   qm_sz = tx_size_for_matrix(tx_size);
    const int32_t  cls   = plane ? 1 : 0;
    QuantizerSetup s;
    s.log_scale       = av1_get_tx_scale(tx_size);
    s.tx_size         = (uint8_t)tx_size;
    s.weights         = level < kNoMatrixLevel ? pcs->gqmatrix[level][cls][qm_sz] : nullptr;
    s.inverse_weights = level < kNoMatrixLevel ? pcs->giqmatrix[level][cls][qm_sz] : nullptr;
    return s;
}

/* The rows of one plane (0 Y, 1 Cb, 2 Cr) at a qindex. */
PlaneQuantizer plane_quantizer(const Quants &q, const Dequants &d, int32_t plane, int32_t qindex) {
    // The braces fill PlaneQuantizer by position, so the order here must match its member order
    // and stay the same in all three cases. A plane other than 1 or 2 gets the luma rows.
    switch (plane) {
    case 1:
        return {q.u_quant_fp[qindex], q.u_round_fp[qindex], q.u_quant[qindex], q.u_quant_shift[qindex],
                q.u_zbin[qindex],     q.u_round[qindex],    d.u_dequant[qindex]};
    case 2:
        return {q.v_quant_fp[qindex], q.v_round_fp[qindex], q.v_quant[qindex], q.v_quant_shift[qindex],
                q.v_zbin[qindex],     q.v_round[qindex],    d.v_dequant[qindex]};
    default:
        return {q.y_quant_fp[qindex], q.y_round_fp[qindex], q.y_quant[qindex], q.y_quant_shift[qindex],
                q.y_zbin[qindex],     q.y_round[qindex],    d.y_dequant[qindex]};
    }
}

// The depth of the samples being coded picks the table set, which need not be the source depth:
// 8-bit decisions on a deeper source use the 8-bit tables. The qindex is used directly as a row
// index, so callers clamp it first.
PlaneQuantizer tables_of(const PictureControlSet *pcs, uint32_t bit_depth, int32_t plane, int32_t qindex) {
    const EncodeContext *ec = pcs->scs->encode_context;
    return bit_depth > 8 ? plane_quantizer(ec->quants_hbd, ec->deq_hbd, plane, qindex)
                         : plane_quantizer(ec->quants_8bit, ec->deq_8bit, plane, qindex);
}

void quantize_b(bool hbd, const int32_t *coeff, intptr_t n, const PlaneQuantizer *p, int32_t *qcoeff,
                int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *s) {
    (hbd ? highbd_quantize_b_facade : quantize_b_facade)(coeff, n, p, qcoeff, dqcoeff, eob, sc, s);
}

/* The SATD of the coefficients, at the scale of a 4x4-class step, is too
 * large for RDOQ to pay off. */
bool satd_rules_out_rdoq(const ModeDecisionContext *ctx, const int32_t *coeff, int32_t count, int32_t log_scale,
                         TxSize tx_size, int32_t ac_dequant, uint32_t input_bit_depth) {
    int32_t v = ryx_aom_satd(coeff, count);
    // Evens out the transform scale: log_scale 0 halves the sum, 1 leaves it and 2 doubles it. The
    // shift to the left is done unsigned to keep clear of signed overflow.
    v         = log_scale == 2 ? (int32_t)((uint32_t)v << (log_scale - 1)) : v >> (1 - log_scale);
    // Needs an input depth of at least 8, as a smaller one would make the shift count negative.
    v >>= (int32_t)input_bit_depth - 8;
    const int32_t  m     = ctx->hbd_md ? (int32_t)input_bit_depth - 5 : 3;
    // For example, with 8-bit decisions, a size factor of 4, a satd_factor of 2 and an AC step of
    // 80, the limit is 4 * 2 * (80 >> 3) = 80. A SATD of 170 at log_scale 0 becomes 85 and rules
    // RDOQ out; one of 160 becomes 80, which is not above the limit, and keeps it.
    const uint64_t limit = (uint64_t)kSatdSizeFactor[tx_size] * ctx->rdoq_ctrls.satd_factor * (uint64_t)(ac_dequant >> m);
    return (uint64_t)(int64_t)v > limit;
}

} // namespace

// Reads the segment of the current block, so the block's segment_id must be set before the call.
// Zero means no change, and the quantizer then skips its segment step.
extern "C" int16_t md_segment_qindex_offset(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    const SegmentationParams &s = pcs->ppcs->segmentation_params;
    return s.segmentation_enabled ? s.feature_data[ctx->current_block->segment_id][SEG_LVL_ALT_Q] : 0;
}

// Intra block copy counts as inter here although its mode lies outside the inter range, because
// the chroma loop uses the answer to choose the order of the transform blocks.
extern "C" uint8_t md_inter_like(const ModeDecisionCandidate *cand) {
    return (cand->block_mi.pred_mode >= NEARESTMV && cand->block_mi.pred_mode <= NEW_NEWMV) ||
           (cand->block_mi.flags & MI_FLAG_USE_INTRABC);
}

// Offsets and strides count samples, not bytes: in high bit depth the byte pointers are cast to
// 16-bit ones before the offset is added. Adding the offset first would land at half the intended
// distance.
extern "C" void md_residual(uint8_t hbd, const uint8_t *input, uint32_t input_offset, uint32_t input_stride,
                            const uint8_t *pred, uint32_t pred_offset, uint32_t pred_stride, int16_t *residual,
                            uint32_t residual_offset, uint32_t residual_stride, uint32_t width, uint32_t height) {
    if (hbd)
        ryx_residual_kernel16bit((const uint16_t *)input + input_offset, input_stride,
                                 (const uint16_t *)pred + pred_offset, pred_stride, residual + residual_offset,
                                 residual_stride, width, height);
    else
        ryx_residual_kernel8bit(input + input_offset, input_stride, pred + pred_offset, pred_stride,
                                residual + residual_offset, residual_stride, width, height);
}

extern "C" uint64_t md_spatial_distortion(uint8_t hbd, const uint8_t *input, uint32_t input_offset,
                                         uint32_t input_stride, const uint8_t *other, uint32_t other_offset,
                                         uint32_t other_stride, uint32_t width, uint32_t height) {
    // The chroma loop crops blocks to the picture, so a block wholly outside it arrives with a
    // zero dimension. It adds no distortion, and the kernels are not called with an empty area.
    if (width == 0 || height == 0)
        return 0;
    return hbd ? ryx_full_distortion_kernel16_bits((const uint16_t *)input, input_offset, input_stride,
                                                   (const uint16_t *)other, (int32_t)other_offset, other_stride,
                                                   width, height)
               : ryx_spatial_full_distortion_kernel(input, input_offset, input_stride, other, (int32_t)other_offset,
                                                    other_stride, width, height);
}

namespace {

/* Transform-domain pair of one chroma block at the scale of the spatial one. */
void transform_domain_pair(const int32_t *coeff, const int32_t *dqcoeff, uint32_t w, uint32_t h, int32_t shape,
                           TxSize tx_size, uint16_t eob, uint64_t pair[2]) {
    // The shape value serves as a shift count that narrows the measured area to the low-frequency
    // corner. The width does not drop below 4: a shift of 2 turns 32 into 8, but 8 into 4 rather
    // than 2.
    const uint32_t area_w = shape == COEFF_SHAPE_ALL ? w : (w >> shape > 4 ? w >> shape : 4);
    ryx_aom_full_distortion_pair(coeff, dqcoeff, w, area_w, h >> shape, pair, eob);
    // Larger transforms carry a smaller coefficient scale, and squared errors feel it twice. Scale
    // 0 shifts right by 2, scale 1 leaves the value and scale 2 shifts left by 2. The spatial path
    // multiplies by 16 to meet the same scale, so the two factors must change together.
    const int32_t shift = 2 - 2 * av1_get_tx_scale(tx_size);
    for (int k = 0; k < 2; ++k) pair[k] = shift >= 0 ? pair[k] >> shift : pair[k] << -shift;
}


/* The buffers and contexts of one chroma plane of a candidate. */
struct ChromaPlane {
    int32_t        plane; /* 1 Cb, 2 Cr */
    ComponentType  component;
    uint8_t       *input;
    uint32_t       input_stride;
    uint8_t       *pred;
    uint32_t       pred_stride;
    // Null, with a zero stride, when the candidate buffer has no reconstruction; the spatial
    // distortion path must not be taken then.
    uint8_t       *recon;
    uint32_t       recon_stride;
    int16_t       *residual;
    uint32_t       residual_stride;
    // Scratch space of the context, shared by all candidates, unlike qcoeff and dqcoeff, which
    // belong to the candidate buffer.
    int32_t       *coeff;
    int32_t       *qcoeff;
    int32_t       *dqcoeff;
    // Points into the context, so a write through it is visible there after the loop ends.
    uint16_t      *txb_skip_ctx;
    uint16_t      *dc_sign_ctx;
    const NeighborArray *coeff_ctx;
};

ChromaPlane chroma_plane(ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *cb, const UdPictureBufferDesc *input,
                         int32_t plane) {
    const bool cr = plane == 2;
    auto pick     = [cr](uint8_t *b, uint8_t *r) { return cr ? r : b; };
    ChromaPlane p;
    p.plane           = plane;
    p.component       = cr ? COMPONENT_CHROMA_CR : COMPONENT_CHROMA_CB;
    p.input           = pick(input->plane_cb, input->plane_cr);
    p.input_stride    = cr ? input->stride_cr : input->stride_cb;
    p.pred            = pick(cb->prediction->plane_cb, cb->prediction->plane_cr);
    p.pred_stride     = cr ? cb->prediction->stride_cr : cb->prediction->stride_cb;
    p.recon           = cb->reconstruction ? pick(cb->reconstruction->plane_cb, cb->reconstruction->plane_cr) : nullptr;
    p.recon_stride    = cb->reconstruction ? (cr ? cb->reconstruction->stride_cr : cb->reconstruction->stride_cb) : 0;
    p.residual        = (int16_t *)pick(cb->residual->plane_cb, cb->residual->plane_cr);
    p.residual_stride = cr ? cb->residual->stride_cr : cb->residual->stride_cb;
    p.coeff           = (int32_t *)pick(ctx->tx_coeffs->plane_cb, ctx->tx_coeffs->plane_cr);
    p.qcoeff          = (int32_t *)pick(cb->quantized_coeffs->plane_cb, cb->quantized_coeffs->plane_cr);
    p.dqcoeff         = (int32_t *)pick(cb->transform_coeffs->plane_cb, cb->transform_coeffs->plane_cr);
    p.txb_skip_ctx    = cr ? &ctx->cr_txb_skip_ctx : &ctx->cb_txb_skip_ctx;
    p.dc_sign_ctx     = cr ? &ctx->cr_dc_sign_ctx : &ctx->cb_dc_sign_ctx;
    p.coeff_ctx       = cr ? ctx->neighbors.cr_coeff_ctx : ctx->neighbors.cb_coeff_ctx;
    return p;
}

bool plane_selected(ComponentType component, int32_t plane) {
    // A luma-only component selects neither plane, so the loops then skip all chroma work.
    return component == COMPONENT_CHROMA || component == COMPONENT_ALL ||
           component == (plane == 1 ? COMPONENT_CHROMA_CB : COMPONENT_CHROMA_CR);
}

/* The rate-estimation selector of the chroma planes a loop codes. */
uint32_t chroma_rate_selector(ComponentType component) {
    // Any component other than a single chroma plane, COMPONENT_ALL included, asks for both chroma
    // rates, since luma is not coded by these loops.
    return component == COMPONENT_CHROMA_CB ? COEFF_RATE_CB
                                            : (component == COMPONENT_CHROMA_CR ? COEFF_RATE_CR : COEFF_RATE_CHROMA);
}

} // namespace

// Packs the level into one byte: the low six bits hold the sum of magnitudes capped at 63, 64
// marks a negative DC and 128 a positive one. Coefficients -5, 3 and 2 with the DC first sum to 10
// and give 74.
extern "C" uint8_t ryx_av1_compute_cul_level_c(const int16_t *scan, const int32_t *qcoeff, uint16_t *eob) {
    int32_t sum = 0;
    for (int32_t i = 0; i < *eob; ++i) {
        const int32_t v = qcoeff[scan[i]];
        sum += v < 0 ? -v : v;
        // Once the cap is reached further coefficients cannot change the result, and stopping here
        // also keeps the sum from growing.
        if (sum >= 63)
            break;
    }
    uint8_t level = (uint8_t)(sum < 63 ? sum : 63);
    // The sign is read even when eob is 0, so qcoeff[0] must be valid and zero for an empty block.
    // The cap leaves bits 6 and 7 clear, so or-ing and adding have the same effect.
    if (qcoeff[0] < 0)
        level |= 64;
    else if (qcoeff[0] > 0)
        level += 128;
    return level;
}

// Depth of the samples decisions work on: 8 whenever high-bit-depth decisions are off, even if the
// encoder depth is larger.
extern "C" uint32_t md_sample_bit_depth(const ModeDecisionContext *ctx) {
    return ctx->hbd_md ? ctx->encoder_bit_depth : 8u;
}

// Works in four steps: derive the row index, decide whether RDOQ may run, quantize with the fp or
// the b kernel, then refine or redo the result. qcoeff, dqcoeff and eob are the output and agree
// with each other after every path. The return value is the cumulative level for neighbour
// contexts, or 0 when contexts are not being updated.
extern "C" uint8_t ryx_aom_quantize_inv_quantize(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                                 const int32_t *coeff, int32_t *qcoeff, int32_t *dqcoeff,
                                                 uint32_t qindex, int32_t segment_qp_offset, TxSize tx_size,
                                                 uint16_t *eob, ComponentType component, uint32_t bit_depth,
                                                 TxfmType tx_type, uint16_t txb_skip_ctx, uint16_t dc_sign_ctx,
                                                 uint32_t pred_mode, uint32_t lambda, uint8_t is_encode_pass) {
    const PictureParentControlSet *ppcs  = pcs->ppcs;
    const SequenceControlSet      *scs   = pcs->scs;
    const RdoqControls            &rdoq  = ctx->rdoq_ctrls;
    const int32_t plane = component == COMPONENT_CHROMA_CB ? 1 : (component == COMPONENT_CHROMA_CR ? 2 : 0);

    // Without per-block delta q the qindex argument is ignored and the picture's base index is
    // used.
    int32_t q = ppcs->delta_q_present ? (int32_t)qindex : ppcs->base_qindex;
    // The clamp comes before the chroma delta and the order matters: base 250 with a segment
    // offset of 10 is held at 255, and a chroma delta of -5 then gives 250. Clamping once at the
    // end would give 255.
    if (segment_qp_offset)
        q = ryx_clamp(q + segment_qp_offset, 0, 255);
    if (plane == 1)
        q = ryx_clamp(q + ppcs->delta_q_u_dc, 0, 255);
    else if (plane == 2)
        q = ryx_clamp(q + ppcs->delta_q_v_dc, 0, 255);

    const PlaneQuantizer  pq    = tables_of(pcs, bit_depth, plane, q);
    const int32_t         count = coded_tx_count(tx_size);
    // Lossless is decided per segment; it turns off both the matrices and RDOQ for the block.
    const bool            lossless = ryx_av1_get_lossless(pcs, ctx->current_block->segment_id) != 0;
    const QuantizerSetup  setup = quantizer_setup(pcs, tx_size, tx_type, plane, lossless);
    const ScanOrder      *sc    = get_scan_order(tx_size, tx_type);
    const uint32_t        in_bd = scs->encoder_bit_depth;

    bool perform = !lossless &&
                   (ctx->md_stage_rdoq || is_encode_pass) && ctx->rdoq_allowed;
    // The DCT-only and luma-only limits save time while candidates are compared; the encode pass
    // is exempt from them.
    if (perform && !is_encode_pass) {
        if (rdoq.dct_only && tx_type != DCT_DCT)
            perform = false;
        if (rdoq.luma_only && component != COMPONENT_LUMA)
            perform = false;
    }
    // A factor of 255 switches the SATD test off. The test comes last because it sums over all
    // coefficients, which is wasted work if a cheaper rule has already refused RDOQ.
    if (perform && rdoq.satd_factor != 255 &&
        satd_rules_out_rdoq(ctx, coeff, count, setup.log_scale, tx_size, pq.dequantizer[1], in_bd))
        perform = false;

    // In a 16-bit pipeline the encode pass takes the high-bit-depth kernels even for 8-bit
    // content, while the tables still follow bit_depth.
    const bool hbd = bit_depth > 8 || (is_encode_pass && scs->is_16bit_pipeline);
    // The fp kernel is chosen just when RDOQ is set to follow, so this must be computed after
    // every test that can clear perform.
    const bool fp  = perform && (plane ? rdoq.fp_chroma : rdoq.fp_luma);
    if (fp)
        (hbd ? highbd_quantize_fp_facade : quantize_fp_facade)(coeff, count, &pq, qcoeff, dqcoeff, eob, sc, &setup);
    else
        quantize_b(hbd, coeff, count, &pq, qcoeff, dqcoeff, eob, sc, &setup);

    if (perform && *eob) {
        // Share of the full transform area, rounded down: an eob of 64 in a 16x16 block gives 25.
        // A 64x64 block codes at most 1024 coefficients in AV1 and so cannot exceed 25, which
        // matters when tuning the limits.
        const uint32_t percent = (uint32_t)*eob * 100u / (uint32_t)(Tx_Width[tx_size] * Tx_Height[tx_size]);
        if (percent >= rdoq.eob_percent_limit) {
            // Too many coefficients for RDOQ to be run. The first pass may have used the fp
            // kernel, whose output was meant for refinement, so the block is quantized again with
            // the b kernel, overwriting levels and eob.
            quantize_b(hbd, coeff, count, &pq, qcoeff, dqcoeff, eob, sc, &setup);
        } else {
            // The middle band, from fast_eob_percent up to the limit, is trimmed at its tail first
            // so that the full optimization has less to visit.
            if (percent >= rdoq.fast_eob_percent)
                rdoq_trailing_trim_block(coeff, &pq, qcoeff, dqcoeff, eob, tx_size, tx_type);
            // Trimming can remove every coefficient, hence the second test of eob.
            if (*eob)
                rdoq_optimize_txb(pcs, ctx, txb_skip_ctx, dc_sign_ctx, coeff, &pq, qcoeff, dqcoeff, eob, &setup,
                                  tx_size, tx_type, pred_mode >= NEARESTMV, scs->vq_tuning[0],
                                  ppcs->delta_q_present, pcs->picture_qp, lambda, plane != 0);
        }
    }
    // Must come last, since trimming and RDOQ change both the levels and the eob it sums over.
    return ctx->update_txb_ctx ? ryx_av1_compute_cul_level(sc->scan, qcoeff, eob) : 0;
}

extern "C" void ryx_aom_quantize_b_wrapper(const PictureControlSet *pcs, const int32_t *coeff, int32_t *qcoeff,
                                           int32_t *dqcoeff, uint32_t qindex, TxSize tx_size, uint16_t *eob,
                                           uint32_t bit_depth, TxfmType tx_type) {
    // The index is used as given, with no segment or delta adjustment, so it must already lie in
    // the range of the tables. Plane 0 selects the luma rows, and no RDOQ follows.
    const PlaneQuantizer pq    = tables_of(pcs, bit_depth, 0, (int32_t)qindex);
    // An estimate for decisions only: the picture's luma level.
    const QuantizerSetup setup = quantizer_setup(pcs, tx_size, tx_type, 0, false);
    quantize_b(bit_depth > 8, coeff, coded_tx_count(tx_size), &pq, qcoeff, dqcoeff, eob,
               get_scan_order(tx_size, tx_type), &setup);
}

// Adds the inverse transform of the dequantized coefficients to the prediction and writes the sum
// to recon. All offsets count elements of their own buffer: samples for pred and recon,
// coefficients for coeff.
extern "C" void ryx_aom_inv_transform_recon(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                            uint8_t *pred, uint32_t pred_offset, uint32_t pred_stride,
                                            uint8_t *recon, uint32_t recon_offset, uint32_t recon_stride,
                                            const int32_t *coeff, uint32_t coeff_offset, uint8_t hbd,
                                            TxSize tx_size, TxfmType tx_type, ComponentType component, uint16_t eob) {
    const uint8_t lossless = ryx_av1_get_lossless(pcs, ctx->current_block->segment_id);
    if (hbd)
        inv_txfm_recon_hbd(coeff + coeff_offset, (uint16_t *)pred + pred_offset, (int32_t)pred_stride,
                           (uint16_t *)recon + recon_offset, (int32_t)recon_stride, (uint8_t)tx_size, 10,
                           (uint8_t)tx_type, (uint8_t)component, eob, lossless);
    else
        inv_txfm_recon_lbd(coeff + coeff_offset, pred + pred_offset, (int32_t)pred_stride, recon + recon_offset,
                           (int32_t)recon_stride, (uint8_t)tx_size, (uint8_t)tx_type, (uint8_t)component, eob,
                           lossless);
}

// Distortions and rates are added to what the caller's variables already hold, so they must be
// zeroed before the first call. The coded flags, by contrast, are cleared here, for both planes
// even if one is selected. The residual must already be in the candidate buffer.
extern "C" void ryx_aom_full_loop_chroma(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                         ModeDecisionCandidateBuffer *cand_bf, const UdPictureBufferDesc *input,
                                         ComponentType component, uint32_t qindex, uint64_t cb_dist[DIST_RECORD_SIZE],
                                         uint64_t cr_dist[DIST_RECORD_SIZE], uint64_t *cb_rate, uint64_t *cr_rate,
                                         uint8_t spatial) {
    const BlockGeometry         *geom   = ctx->current_geometry;
    const ModeDecisionCandidate *cand   = cand_bf->cand;
    const bool                   hbd    = ctx->hbd_md != 0;
    const uint32_t               lambda = ctx->full_lambda[hbd ? 1 : 0];
    const uint32_t               bd     = md_sample_bit_depth(ctx);
    ctx->three_quad_energy              = 0;
    cand_bf->u_has_coeff = cand_bf->v_has_coeff = 0;

    const uint32_t d       = cand->block_mi.tx_depth;
    const int32_t  order   = md_inter_like(cand) ? 1 : 0;
    // Splitting the luma transform does not split chroma: at any depth above 0 a single chroma
    // transform covers the block, and at depth 0 the count is the one shared with luma.
    const uint32_t n_txb   = d > 0 ? 1 : geom->tx_count[0];
    const TxSize   tx_size = (TxSize)geom->tx_size_uv[d];
    const uint32_t w = geom->tx_width_uv[d], h = geom->tx_height_uv[d];
    const int32_t  pic_w = pcs->ppcs->aligned_width, pic_h = pcs->ppcs->aligned_height;
    const int16_t  seg_offset = md_segment_qindex_offset(pcs, ctx);
    const TxfmType tx_type    = (TxfmType)cand->tx_type_uv;

    uint32_t o = 0;
    // Coefficients are packed block after block without regard to picture stride, so block i
    // starts at i * w * h; with 32x32 transforms the second starts at 1024.
    for (uint32_t i = 0; i < n_txb; ++i, o += w * h) {
        const uint32_t x = geom->tx_origin_x[order][d][i], y = geom->tx_origin_y[order][d][i];
        // Chroma of 4-sample luma blocks belongs to the enclosing 8x8 area, so the origin is
        // rounded down to 8: x = 12 becomes 8, which is chroma column 4.
        const uint32_t ax = x & ~7u, ay = y & ~7u;
        // Chroma samples left between the block and the picture edge, negative if it starts
        // beyond. With a width of 640 and a block at luma column 632 there are 320 - 316 = 4 left,
        // so an 8-wide block is measured over 4. The crop affects the spatial measures alone.
        const int32_t  room_w = pic_w / 2 - (int32_t)(ctx->sb_origin_x + ax) / 2;
        const int32_t  room_h = pic_h / 2 - (int32_t)(ctx->sb_origin_y + ay) / 2;
        const uint32_t crop_w = (uint32_t)ryx_clamp(room_w, 0, (int32_t)w);
        const uint32_t crop_h = (uint32_t)ryx_clamp(room_h, 0, (int32_t)h);

        int32_t shape = ctx->coeff_shape;
        // The threshold grows with the area: a 32x32 chroma transform needs fewer than 4 nonzero
        // luma coefficients, a 16x16 one none. If either side is below 16 the product is 0, and
        // then just the missing luma coefficients can trigger the reduction.
        if (ctx->md_stage == 3 && ctx->chroma_complexity == 0 &&
            (ctx->chroma_n4_simple ||
             (ctx->chroma_n4_few_coeffs && (cand_bf->luma_nz_count < (w / 16) * (h / 16) || !cand_bf->y_has_coeff))))
            shape = COEFF_SHAPE_N4;

        for (int32_t plane = 1; plane <= 2; ++plane) {
            if (!plane_selected(component, plane))
                continue;
            ChromaPlane p = chroma_plane(ctx, cand_bf, input, plane);
            *p.txb_skip_ctx = *p.dc_sign_ctx = 0;
            // The contexts were just zeroed, so the quantizer gets 0 rather than values left from
            // an earlier block when they are not looked up. The lookup position is the chroma
            // position rounded down to 4, in step with the rounding of ax and ay.
            if (ctx->update_txb_ctx) {
                int16_t skip = 0, dc = 0;
                ryx_aom_get_txb_context(pcs, plane, p.coeff_ctx, ((ctx->sb_origin_x + x) >> 1) & ~3u,
                                        ((ctx->sb_origin_y + y) >> 1) & ~3u, (BlockSize)geom->block_size_uv, tx_size,
                                        &skip, &dc);
                *p.txb_skip_ctx = (uint16_t)skip;
                *p.dc_sign_ctx  = (uint16_t)dc;
            }
            // Halves column and row in one shift, which is exact because both are multiples of 8:
            // ax 8, ay 16 and stride 32 give 520 >> 1 = 260, that is 4 + 32 * 8.
            const uint32_t res_off = (ax + p.residual_stride * ay) >> 1;
            ryx_aom_forward_transform(pcs, ctx, p.residual + res_off, p.residual_stride, p.coeff + o, w, tx_size,
                                      &ctx->three_quad_energy, hbd ? 10 : 8, tx_type, COMPONENT_CHROMA, shape);
            // Luma, Cb and Cr blocks share one array, each plane from its own first slot;
            // cul_level uses the same layout.
            uint16_t *eob   = &cand_bf->eob[(plane == 1 ? MD_TXB_CB : MD_TXB_CR) + i];
            uint8_t  *level = &cand_bf->cul_level[(plane == 1 ? MD_TXB_CB : MD_TXB_CR) + i];
            *level = ryx_aom_quantize_inv_quantize(pcs, ctx, p.coeff + o, p.qcoeff + o, p.dqcoeff + o, qindex,
                                                   seg_offset, tx_size, eob, p.component, bd, tx_type,
                                                   *p.txb_skip_ctx, *p.dc_sign_ctx, cand->block_mi.pred_mode, lambda,
                                                   0);
            // The transform-domain path fills two entries, so the SSIM ones stay zero there and
            // add nothing to the record.
            uint64_t dist[DIST_RECORD_SIZE] = {0, 0, 0, 0};
            if (spatial && ctx->spatial_sse_allowed) {
                const uint32_t pred_off  = (ax + p.pred_stride * ay) >> 1;
                const uint32_t recon_off = (ax + p.recon_stride * ay) >> 1;
                // Without coefficients the reconstruction equals the prediction, yet it must still
                // be copied, since the distortion below reads the reconstruction buffer.
                if (*eob)
                    ryx_aom_inv_transform_recon(pcs, ctx, p.pred, pred_off, p.pred_stride, p.recon, recon_off,
                                                p.recon_stride, p.dqcoeff, o, hbd, tx_size, tx_type,
                                                COMPONENT_CHROMA, *eob);
                else
                    ryx_aom_picture_copy_region(cand_bf->prediction, 0, pred_off, cand_bf->reconstruction, 0,
                                                recon_off, 0, 0, w, h,
                                                plane == 1 ? PICTURE_BUFFER_DESC_CB_FLAG : PICTURE_BUFFER_DESC_CR_FLAG,
                                                hbd);
                // The source is addressed within the whole picture, including its border origin,
                // while prediction and reconstruction are addressed relative to the superblock.
                const uint32_t in_off = ((ctx->sb_origin_y + ay) / 2 + input->origin_y / 2u) * p.input_stride +
                                        (ctx->sb_origin_x + ax) / 2 + input->origin_x / 2u;
                // The SSIM figures come in addition to the squared error, which is computed in
                // every mode.
                if (ctx->ssim_mode == 1 || ctx->ssim_mode == 3) {
                    dist[DIST_SSIM_PRED]  = ryx_ssim_distortion(p.input, in_off, p.input_stride, p.pred, pred_off,
                                                                p.pred_stride, crop_w, crop_h, hbd) *
                                           16;
                    dist[DIST_SSIM_RECON] = ryx_ssim_distortion(p.input, in_off, p.input_stride, p.recon, recon_off,
                                                                p.recon_stride, crop_w, crop_h, hbd) *
                                            16;
                }
                dist[DIST_PRED]  = md_spatial_distortion(hbd, p.input, in_off, p.input_stride, p.pred, pred_off,
                                                      p.pred_stride, crop_w, crop_h) * 16;
                dist[DIST_RECON] = md_spatial_distortion(hbd, p.input, in_off, p.input_stride, p.recon, recon_off,
                                                      p.recon_stride, crop_w, crop_h) * 16;
            } else {
                transform_domain_pair(p.coeff + o, p.dqcoeff + o, w, h, shape, tx_size, *eob, dist);
            }
            // One bit per transform block, so a nonzero flag tells that some block of the plane
            // has coefficients, and the bit tells which.
            if (*eob)
                (plane == 1 ? cand_bf->u_has_coeff : cand_bf->v_has_coeff) |= (uint8_t)(1u << i);
            uint64_t *record = plane == 1 ? cb_dist : cr_dist;
            for (int k = 0; k < DIST_RECORD_SIZE; ++k) record[k] += dist[k];
        }
        uint64_t y_rate = 0, cb = 0, cr = 0;
        const uint32_t lx = geom->tx_origin_x[order][d][i], ly = geom->tx_origin_y[order][d][i];
        // Runs after the plane loop because one call rates both planes and needs their final eobs.
        // The luma arguments fill out the call, and y_rate is dropped.
        ryx_av1_txb_estimate_coeff_bits(ctx, 0, nullptr, const_cast<PictureControlSet *>(pcs), cand_bf,
                                        cand_bf->quantized_coeffs->stride_y * ly + lx, o, cand_bf->quantized_coeffs,
                                        cand_bf->eob[i], cand_bf->eob[MD_TXB_CB + i], cand_bf->eob[MD_TXB_CR + i],
                                        &y_rate, &cb, &cr, (TxSize)geom->tx_size[d], tx_size,
                                        (TxfmType)cand->tx_type[i], tx_type, chroma_rate_selector(component));
        *cb_rate += cb;
        *cr_rate += cr;
    }
}

// The short path for a block with one transform per plane. It uses zero neighbour contexts,
// applies no segment offset and measures distortion in the transform domain, so no reconstruction
// is needed. Unlike the full loop it does not clear three_quad_energy or the coded flag of a plane
// that is not selected.
extern "C" void ryx_aom_full_loop_chroma_light(const PictureControlSet *pcs, ModeDecisionContext *ctx,
                                               ModeDecisionCandidateBuffer *cand_bf, const UdPictureBufferDesc *input,
                                               uint32_t input_cb_offset, uint32_t block_cb_offset,
                                               ComponentType component, uint32_t qindex, uint64_t cb_dist[2],
                                               uint64_t cr_dist[2], uint64_t *cb_rate, uint64_t *cr_rate) {
    const BlockGeometry         *geom    = ctx->current_geometry;
    const ModeDecisionCandidate *cand    = cand_bf->cand;
    const bool                   hbd     = ctx->hbd_md != 0;
    const uint32_t               lambda  = ctx->full_lambda[hbd ? 1 : 0];
    const TxSize                 tx_size = (TxSize)geom->tx_size_uv[0];
    const uint32_t               w = geom->tx_width_uv[0], h = geom->tx_height_uv[0];
    const TxfmType               tx_type = (TxfmType)cand->tx_type_uv;
    const bool few = ctx->chroma_n4_simple ||
                     (ctx->chroma_n4_few_coeffs_light &&
                      (cand_bf->luma_nz_count < (h / 16) * (w / 16) || !cand_bf->y_has_coeff));

    for (int32_t plane = 1; plane <= 2; ++plane) {
        if (!plane_selected(component, plane))
            continue;
        ChromaPlane    p       = chroma_plane(ctx, cand_bf, input, plane);
        /* A plane not marked complex (none, or only the other one) may take the reduced shape. */
        const uint8_t  simple  = plane == 1 ? 3 : 2;
        // A complexity of 3 lets Cb take the reduced shape while Cr keeps the context's shape, 2
        // does the reverse, and 0 allows it for both. The low-coefficient condition must hold as
        // well.
        const int32_t  shape   = (ctx->chroma_complexity == 0 || ctx->chroma_complexity == simple) && few
                                     ? COEFF_SHAPE_N4 : ctx->coeff_shape;
        // The Cb offsets are applied to Cr too, so both planes must have the same layout in the
        // input, prediction and residual buffers.
        md_residual(hbd, p.input, input_cb_offset, p.input_stride, p.pred, block_cb_offset, p.pred_stride,
                       p.residual, block_cb_offset, p.residual_stride, geom->width_uv, geom->height_uv);
        ryx_aom_forward_transform(pcs, ctx, p.residual + block_cb_offset, p.residual_stride, p.coeff, w, tx_size,
                                  &ctx->three_quad_energy, hbd ? 10 : 8, tx_type, COMPONENT_CHROMA, shape);
        const int32_t slot = plane == 1 ? MD_TXB_CB : MD_TXB_CR;
        uint16_t     *eob  = &cand_bf->eob[slot];
        cand_bf->cul_level[slot] = ryx_aom_quantize_inv_quantize(pcs, ctx, p.coeff, p.qcoeff, p.dqcoeff, qindex, 0,
                                                                 tx_size, eob, p.component, md_sample_bit_depth(ctx),
                                                                 tx_type, 0, 0, cand->block_mi.pred_mode, lambda, 0);
        // The same shape must be given here as to the forward transform, so that the measured area
        // matches the coefficients that were produced.
        transform_domain_pair(p.coeff, p.dqcoeff, w, h, shape, tx_size, *eob, plane == 1 ? cb_dist : cr_dist);
        (plane == 1 ? cand_bf->u_has_coeff : cand_bf->v_has_coeff) = *eob > 0;
    }
    // The rates restart from zero here instead of adding to the caller's totals as in the full
    // loop.
    uint64_t y_rate = 0;
    *cb_rate = *cr_rate = 0;
    // Luma gets neutral arguments, an eob of 0 and a 4x4 DCT, because the selector asks for
    // chroma; y_rate is not used afterwards.
    ryx_av1_txb_estimate_coeff_bits(ctx, 0, nullptr, const_cast<PictureControlSet *>(pcs), cand_bf, 0, 0,
                                    cand_bf->quantized_coeffs, 0, cand_bf->eob[MD_TXB_CB], cand_bf->eob[MD_TXB_CR],
                                    &y_rate, cb_rate, cr_rate, TX_4X4, tx_size, DCT_DCT, tx_type,
                                    chroma_rate_selector(component));
}
