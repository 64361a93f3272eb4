/*
 * Coefficient rates. The pricing walk reads only precomputed tables; the
 * update walk adapts the CDFs the coefficient writer will code the block
 * with, in the same order.
 */
#include "mode_decision/coeff_rate.h"

#include <stdlib.h>

#include "common/av1_tables.h"
#include "entropy/cdf_defaults.h"
#include "entropy/coefficients.h"
#include "entropy/entropy_coding.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_context.h"
#include "transform/txfm_common.h"
#include "picture/pcs.h"
#include "transform/quantize.h"
#include "entropy/txb_init_levels.h"

namespace {

// Sized for a 32x32 block, the largest area AV1 codes: a 64-point side keeps 32 positions, and
// TxbMaps applies coded_tx_size before it lays out the map. The padding lets neighbour reads run
// past the right and bottom edges without a bounds test.
constexpr int32_t kLevelBufBytes = (32 + TX_PAD_HOR) * (32 + TX_PAD_TOP + TX_PAD_BOTTOM) + TX_PAD_END;

int32_t floor_log2(uint32_t v) {
    int32_t l = 0;
    while (v >>= 1) ++l;
    return l;
}

/* Exponential-Golomb bits of a level from 15 on. */
uint32_t golomb_rate(uint32_t m) { return m >= 15 ? 512u * (2u * (uint32_t)floor_log2(m - 14) + 1u) : 0u; }

// Levels 3 to 14 have a column each, 0 to 11. From 15 on the range symbols are saturated, so
// column 12 serves them all and golomb_rate adds the rest: level 17 takes column 12 plus 2 *
// floor_log2(3) + 1 = 3 bits, or 1536, as one bit is 512 units. A level below 3 must not get here.
uint32_t range_rate(const CoeffRates *r, int32_t ctx, uint32_t m) {
    return (uint32_t)r->level_range_rate[ctx][m >= 15 ? 12 : m - 3];
}

/* Range (coeff_br) context of raster position p from the padded level map. */
int32_t range_ctx(const uint8_t *levels, int32_t p, int32_t bwl, TxClass cls) {
    // The map has TX_PAD_HOR extra bytes per row, so a raster position cannot index it directly.
    // With bwl 3, position 10 is row 1, column 2, and its entry is stride + 2.
    const int32_t  stride = (1 << bwl) + TX_PAD_HOR;
    const int32_t  row = p >> bwl, col = p - (row << bwl);
    const uint8_t *l   = levels + row * stride + col;
    int32_t        mag = l[1] + l[stride];
    // The third neighbour follows the class: the diagonal one for 2-D, the second to the right for
    // horizontal, the second below otherwise.
    mag += cls == TX_CLASS_2D ? l[stride + 1] : cls == TX_CLASS_HORIZ ? l[2] : l[2 * stride];
    // Half the sum, rounded up and capped at 6, so a group has seven contexts: a sum of 5 gives 3,
    // a sum of 20 gives 6.
    mag = (mag + 1) >> 1 < 6 ? (mag + 1) >> 1 : 6;
    if (p == 0)
        return mag;
    // DC has returned with 0..6. Positions near the origin, as the class defines it, use 7..13 and
    // the rest 14..20.
    const bool near = cls == TX_CLASS_2D ? row < 2 && col < 2 : cls == TX_CLASS_HORIZ ? col == 0 : row == 0;
    return mag + (near ? 7 : 14);
}

/* Position of the type inside its set's symbol order. */
int32_t tx_set_symbol(int32_t set, bool inter, TxfmType t, int32_t n) {
    const uint8_t *inv = inter ? (set == 1   ? Tx_Type_Inter_Inv_Set1
                                  : set == 2 ? Tx_Type_Inter_Inv_Set2
                                             : Tx_Type_Inter_Inv_Set3)
                               : (set == 1 ? Tx_Type_Intra_Inv_Set1 : Tx_Type_Intra_Inv_Set2);
    for (int32_t i = 0; i < n; ++i)
        if (inv[i] == t)
            return i;
    // A type the set does not hold falls back to symbol 0 instead of reporting an error, so the
    // caller has to pass a type that belongs to the set.
    return 0;
}

// Each size class has its own alphabet length and so its own CDF array. The two largest classes do
// not split by ctx and stay at index 0.
AomCdfProb *eob_pt_cdf(FrameContext *fc, int32_t size_class, int32_t plane_type, int32_t ctx) {
    switch (size_class) {
    case 0: return fc->eob_flag_cdf16[plane_type][ctx];
    case 1: return fc->eob_flag_cdf32[plane_type][ctx];
    case 2: return fc->eob_flag_cdf64[plane_type][ctx];
    case 3: return fc->eob_flag_cdf128[plane_type][ctx];
    case 4: return fc->eob_flag_cdf256[plane_type][ctx];
    case 5: return fc->eob_flag_cdf512[plane_type][0];
    default: return fc->eob_flag_cdf1024[plane_type][0];
    }
}

// An intra block copy has an intra prediction mode, but AV1 gives it the inter transform sets, so
// the flag is tested as well as the mode.
bool candidate_is_inter(const ModeDecisionCandidate *c) {
    return c->block_mi.pred_mode >= NEARESTMV || (c->block_mi.flags & MI_FLAG_USE_INTRABC);
}

/* The padded level map, the scan and the coefficient contexts of a coded block. */
struct TxbMaps {
    uint8_t        buf[kLevelBufBytes];
    // Points into this object's own buf, so a plain copy of a TxbMaps would still refer to the
    // source object. Pass it by reference.
    uint8_t       *levels;
    // Indexed by raster position, not scan index; 1024 entries cover a 32x32 coded area.
    int8_t         contexts[1024];
    const int16_t *scan;
    int32_t        bwl;
    TxClass        cls;
    TxbMaps(const int32_t *coeff, uint16_t eob, TxSize tx_size, TxfmType tx_type) {
        const TxSize adj = coded_tx_size(tx_size);
        bwl              = Tx_Width_Log2[adj];
        levels           = buf + TX_PAD_TOP * (Tx_Width[adj] + TX_PAD_HOR);
        // For eob 1 the map stays unfilled. Users of this type then take range context 0 and do
        // not read levels.
        if (eob > 1)
            ryx_av1_txb_init_levels(coeff, Tx_Width[adj], Tx_Height[adj], levels);
        cls  = get_tx_class(tx_type);
        scan = get_scan_order(tx_size, tx_type)->scan;
        // Comes last because it needs the filled map, the scan and the class.
        ryx_av1_get_nz_map_contexts(levels, scan, eob, tx_size, cls, contexts);
    }
};

/* Adaptation walk of a coded block. */
void adapt_txb(const ModeDecisionContext *ctx, FrameContext *fc, const ModeDecisionCandidateBuffer *cand_bf,
               const int32_t *coeff, uint16_t eob, int32_t ptype, TxSize tx_size, TxfmType tx_type,
               int16_t txb_skip_ctx, int16_t dc_sign_ctx, uint8_t reduced, bool code_tx_type) {
    const int32_t t = get_txb_size_ctx(tx_size);
    // Symbol 0 says the block has coefficients; zero_block_rate adapts the same CDF with 1.
    ryx_update_cdf(fc->txb_skip_cdf[t][txb_skip_ctx], 0, 2);
    const TxbMaps  maps(coeff, eob, tx_size, tx_type);
    const int16_t *scan = maps.scan;
    const TxClass  cls  = maps.cls;
    if (ptype == 0 && code_tx_type)
        tx_type_rate(ctx, 1, fc, cand_bf, candidate_is_inter(cand_bf->cand), tx_size, tx_type, reduced);
    update_eob_cdfs(eob, tx_size, cls, ptype, fc, 1);
    const int8_t *contexts = maps.contexts;
    // Runs from the last coefficient back to DC. Each update changes the state the next one starts
    // from, so the order of these calls is part of the result.
    for (int32_t i = eob - 1; i >= 0; --i) {
        const int32_t  q = scan[i];
        const uint32_t m = (uint32_t)abs(coeff[q]);
        // The last coefficient is known to be nonzero, so its alphabet has three symbols and
        // starts at level 1. A zero at scan[eob - 1] would give symbol -1.
        if (i == eob - 1)
            ryx_update_cdf(fc->coeff_base_eob_cdf[t][ptype][contexts[q]], (int)(m < 3 ? m : 3) - 1, 3);
        else
            ryx_update_cdf(fc->coeff_base_cdf[t][ptype][contexts[q]], (int)(m < 3 ? m : 3), 4);
        if (m > 2) {
            const int32_t r = eob > 1 ? range_ctx(maps.levels, q, maps.bwl, cls) : 0;
            int32_t       k = (int32_t)m - 3;
            // Up to four symbols of at most 3 each carry the level above 3, and a symbol below 3
            // ends the run. Level 8 leaves 5 and sends 3, then 2; level 15 leaves 12 and sends 3
            // four times. Anything above that is Golomb coded in raw bits and adapts nothing.
            for (int32_t n = 0; n < 4; ++n, k -= 3) {
                const int32_t s = k < 3 ? k : 3;
                // Size contexts 3 and 4 share one set of range CDFs.
                ryx_update_cdf(fc->coeff_br_cdf[t < 3 ? t : 3][ptype][r], s, 4);
                if (s < 3)
                    break;
            }
        }
    }
    // DC is the one coefficient whose sign has a CDF. The other signs are raw bits, priced at 512
    // each in coeff_levels_rate, so there is nothing to adapt for them.
    if (coeff[0] != 0)
        ryx_update_cdf(fc->dc_sign_cdf[ptype][dc_sign_ctx], coeff[0] < 0, 2);
}

uint32_t coded_block_rate(const ModeDecisionContext *ctx, uint8_t update, FrameContext *fc,
                                   const ModeDecisionCandidateBuffer *cand_bf, const int32_t *coeff, uint16_t eob,
                                   int32_t plane_type, TxSize tx_size, TxfmType tx_type, int16_t txb_skip_ctx,
                                   int16_t dc_sign_ctx, uint8_t reduced_tx_set, bool code_tx_type) {
    // The adaptation path leaves before the rate tables are touched, and its 0 means "not priced",
    // not "free".
    if (update) {
        adapt_txb(ctx, fc, cand_bf, coeff, eob, plane_type, tx_size, tx_type, txb_skip_ctx, dc_sign_ctx,
                  reduced_tx_set, code_tx_type);
        return 0;
    }
    const MdRateEstimationContext *rt = ctx->rate_tables;
    const int32_t                  t  = get_txb_size_ctx(tx_size);
    const CoeffRates              *r  = &rt->coeff_rates[t][plane_type];
    uint32_t                       rate = (uint32_t)r->txb_skip_rate[txb_skip_ctx][0];
    // Built ahead of the end-of-block rate, which depends on the transform class, and shared with
    // the level walk below.
    const TxbMaps                  maps(coeff, eob, tx_size, tx_type);
    if (plane_type == 0 && code_tx_type)
        rate += tx_type_rate(ctx, 0, fc, cand_bf, candidate_is_inter(cand_bf->cand), tx_size, tx_type,
                             reduced_tx_set);
    rate += eob_rate(eob, rt->eob_class_rate[get_eob_size_class(tx_size)][plane_type], r, maps.cls);
    return rate + coeff_levels_rate(ctx, eob, maps.scan, coeff, maps.contexts, r, dc_sign_ctx, maps.levels, maps.bwl,
                                    tx_type);
}

} // namespace

// Mean of the two square size indices, rounded up: 8x16 has 1 and 2 and gives 2, while 16x64 has 2
// and 4 and gives 3.
extern "C" int32_t get_txb_size_ctx(TxSize tx_size) {
    return (Tx_Size_Sqr[tx_size] + Tx_Size_Sqr_Up[tx_size] + 1) >> 1;
}

// Uses the coded size, so 64x64 counts as 32x32: 5 + 5 - 4 = 6. A 16x8 block gives 4 + 3 - 4 = 3,
// the class of 128 positions.
extern "C" int32_t get_eob_size_class(TxSize tx_size) {
    const TxSize adj = coded_tx_size(tx_size);
    return Tx_Width_Log2[adj] + Tx_Height_Log2[adj] - 4;
}

// An eob of 0 yields token 0, which the rate and CDF code cannot use because it indexes with token
// - 1. Empty blocks have to go through zero_block_rate.
extern "C" int32_t get_eob_pt(uint16_t eob) { return eob < 2 ? eob : 2 + floor_log2((uint32_t)eob - 1u); }

extern "C" uint32_t eob_rate(uint16_t eob, const int32_t row[2][11], const CoeffRates *rates, TxClass tx_class) {
    const int32_t pt   = get_eob_pt(eob);
    uint32_t      rate = (uint32_t)row[tx_class == TX_CLASS_2D ? 0 : 1][pt - 1];
    // eob_pt codes the group, then eob_pt - 2 offset bits: the first on the
    // eob_extra CDF of context eob_pt, the others raw.
    const int32_t n = pt >= 3 ? pt - 2 : 0;
    if (n > 0) {
        // First eob of the token's group. For eob 12 the token is 5, n is 3 and start is 9; the
        // offset 3 is 011 in binary, so the table prices its top bit 0 and the two remaining bits
        // cost 1024.
        const int32_t start = (1 << (pt - 2)) + 1;
        const int32_t bit   = ((eob - start) >> (n - 1)) & 1;
        rate += (uint32_t)rates->eob_extra_rate[pt][bit];
        rate += (uint32_t)(n - 1) * 512u;
    }
    return rate;
}

extern "C" void update_eob_cdfs(uint16_t eob, TxSize tx_size, TxClass tx_class, int32_t plane_type,
                                FrameContext *fc, uint8_t update) {
    if (!update)
        return;
    const int32_t pt = get_eob_pt(eob), k = get_eob_size_class(tx_size);
    // The alphabet grows with the size class: 5 tokens for 16 positions, 11 for 1024. The token is
    // stored from 0, hence pt - 1.
    ryx_update_cdf(eob_pt_cdf(fc, k, plane_type, tx_class == TX_CLASS_2D ? 0 : 1), pt - 1, k + 5);
    const int32_t n = pt >= 3 ? pt - 2 : 0;
    if (n > 0) {
        const int32_t start = (1 << (pt - 2)) + 1;
        // Adapts just the top offset bit, the same one eob_rate takes from its table; the lower
        // bits are raw.
        ryx_update_cdf(fc->eob_extra_cdf[get_txb_size_ctx(tx_size)][plane_type][pt], ((eob - start) >> (n - 1)) & 1,
                       2);
    }
}

extern "C" uint32_t coeff_levels_rate(const ModeDecisionContext *ctx, uint16_t eob, const int16_t *scan,
                                      const int32_t *coeff, const int8_t *coeff_contexts, const CoeffRates *r,
                                      int16_t dc_sign_ctx, const uint8_t *levels, int32_t bwl, TxfmType tx_type) {
    const TxClass cls = get_tx_class(tx_type);
    const int32_t v0 = coeff[0];
    const uint32_t m0 = (uint32_t)abs(v0);
    // A lone DC has no coded neighbours, so its range context is 0 and levels, which may be
    // unfilled, is not read.
    if (eob == 1) {
        uint32_t rate = (uint32_t)r->base_eob_rate[coeff_contexts[0]][(m0 < 3 ? m0 : 3) - 1];
        if (v0)
            rate += (uint32_t)r->dc_sign_rate[dc_sign_ctx][v0 < 0];
        if (m0 >= 3)
            rate += range_rate(r, 0, m0) + golomb_rate(m0);
        return rate;
    }
    // With eob above 1 this is never DC, as the scan starts at position 0, so its sign is a raw
    // bit of 512. Its level has to be nonzero because the table index is the level minus one.
    const int32_t  p    = scan[eob - 1];
    const uint32_t mp   = (uint32_t)abs(coeff[p]);
    uint32_t       rate = (uint32_t)r->base_eob_rate[coeff_contexts[p]][(mp < 3 ? mp : 3) - 1];
    if (mp)
        rate += mp < 3 ? 512u : range_rate(r, range_ctx(levels, p, bwl, cls), mp) + 512u + golomb_rate(mp);
    // DC is priced apart from the loop below, since its sign comes from a context table. It is
    // therefore kept even when the loop is shortened.
    rate += (uint32_t)r->base_rate[coeff_contexts[0]][m0 < 3 ? m0 : 3];
    if (v0) {
        rate += (uint32_t)r->dc_sign_rate[dc_sign_ctx][v0 < 0];
        if (m0 > 2)
            rate += range_rate(r, range_ctx(levels, 0, bwl, cls), m0) + golomb_rate(m0);
    }
    // Fast stages price only the low-frequency part of long blocks.
    const int32_t a = ctx ? (int32_t)ctx->coeff_rate_approx_level - (int32_t)ctx->subres_step : 1;
    const int32_t d = a > 1 ? a : 1;
    // The last coefficient and DC are already counted, so the full walk covers eob - 2 down to 1.
    // With eob 20 and divisor 4 it starts at 5 instead of 18, and indices 6 to 18 add nothing. For
    // eob 2 the loop is empty.
    const int32_t last = eob - 2 < eob / d ? eob - 2 : eob / d;
    uint32_t      nonzero = 0;
    for (int32_t i = last; i >= 1; --i) {
        const int32_t  q = scan[i];
        const uint32_t m = (uint32_t)abs(coeff[q]);
        if (m < 3)
            rate += (uint32_t)r->base_rate[coeff_contexts[q]][m];
        else
            rate += (uint32_t)r->base_rate[coeff_contexts[q]][3] + range_rate(r, range_ctx(levels, q, bwl, cls), m) +
                golomb_rate(m);
        nonzero += m != 0;
    }
    // One raw sign bit for each nonzero level the loop visited.
    return rate + 512u * nonzero;
}

extern "C" uint32_t tx_type_rate(const ModeDecisionContext *ctx, uint8_t update, FrameContext *fc,
                                 const ModeDecisionCandidateBuffer *cand_bf, uint8_t is_inter, TxSize tx_size,
                                 TxfmType tx_type, uint8_t reduced_tx_set) {
    const int32_t set = ext_tx_set_code(tx_size, is_inter, reduced_tx_set);
    const int32_t n   = is_inter ? inter_tx_type_symbols(set) : intra_tx_type_symbols(set);
    // A set with a single type needs no symbol, so there is neither a rate nor a CDF to adapt.
    if (set <= 0 || n <= 1)
        return 0;
    const int32_t sqr = Tx_Size_Sqr[tx_size];
    if (is_inter) {
        // The CDF is indexed by the type's place in the set, whereas the rate table is indexed by
        // the type itself. With update on, ctx is not read.
        if (update)
            ryx_update_cdf(fc->inter_ext_tx_cdf[set][sqr], tx_set_symbol(set, true, tx_type, n), n);
        return update ? 0 : (uint32_t)ctx->rate_tables->inter_tx_type_rate[set][sqr][tx_type];
    }
    const BlockModeInfo &mi  = cand_bf->cand->block_mi;
    // Intra CDFs are split by prediction direction. A filter-intra block has no direction of its
    // own in pred_mode, so its filter mode is mapped to one.
    const uint32_t       dir = mi.filter_intra_mode != FILTER_INTRA_MODE_NONE
                  ? Filter_Intra_Mode_To_Intra_Dir[mi.filter_intra_mode]
                  : mi.pred_mode;
    if (update)
        ryx_update_cdf(fc->intra_ext_tx_cdf[set][sqr][dir], tx_set_symbol(set, false, tx_type, n), n);
    return update ? 0 : (uint32_t)ctx->rate_tables->intra_tx_type_rate[set][sqr][dir][tx_type];
}

extern "C" uint32_t zero_block_rate(const ModeDecisionContext *ctx, uint8_t update, FrameContext *fc,
                                    TxSize tx_size, int32_t plane_type, int16_t txb_skip_ctx) {
    const int32_t t = get_txb_size_ctx(tx_size);
    // Unlike the coded-block path, this one still returns the rate after adapting, so ctx must
    // hold rate tables in both modes.
    if (update)
        ryx_update_cdf(fc->txb_skip_cdf[t][txb_skip_ctx], 1, 2);
    return (uint32_t)ctx->rate_tables->coeff_rates[t][plane_type].txb_skip_rate[txb_skip_ctx][1];
}

extern "C" uint32_t txb_coeff_rate(const ModeDecisionContext *ctx, uint8_t update, FrameContext *fc,
                                   const ModeDecisionCandidateBuffer *cand_bf, const int32_t *coeff, uint16_t eob,
                                   int32_t plane_type, TxSize tx_size, TxfmType tx_type, int16_t txb_skip_ctx,
                                   int16_t dc_sign_ctx, uint8_t reduced_tx_set) {
    // Always counts the transform type for luma; the lossless exception is made in
    // ryx_av1_txb_estimate_coeff_bits, which calls coded_block_rate itself.
    return coded_block_rate(ctx, update, fc, cand_bf, coeff, eob, plane_type, tx_size, tx_type, txb_skip_ctx,
                            dc_sign_ctx, reduced_tx_set, true);
}

extern "C" int32_t ryx_av1_txb_estimate_coeff_bits(ModeDecisionContext *ctx, uint8_t update, FrameContext *fc,
                                                   PictureControlSet *pcs, ModeDecisionCandidateBuffer *cand_bf,
                                                   uint32_t luma_offset, uint32_t chroma_offset,
                                                   const UdPictureBufferDesc *coeffs, uint16_t y_eob,
                                                   uint16_t cb_eob, uint16_t cr_eob, uint64_t *y_rate,
                                                   uint64_t *cb_rate, uint64_t *cr_rate, TxSize tx_size,
                                                   TxSize tx_size_uv, TxfmType tx_type, TxfmType tx_type_uv,
                                                   uint32_t component) {
    const uint8_t reduced = pcs->ppcs->frm_hdr.reduced_tx_set;
    // A lossless block codes no transform type (its transform is implied).
    const bool code_tx_type = !(ctx->current_block && pcs->lossless[ctx->current_block->segment_id]);
    auto plane_rate = [&](int32_t plane, uint16_t eob, const uint8_t *samples, uint32_t offset, TxSize tx,
                          TxfmType type, uint16_t skip_ctx, uint16_t dc_ctx) -> uint64_t {
        // Cb and Cr share plane type 1 and thus the same tables and CDFs. With update on, Cr
        // adapts what Cb has just left, so the order of the planes below matters.
        const int32_t ptype = plane > 0;
        if (!eob)
            return zero_block_rate(ctx, update, fc, tx, ptype, (int16_t)skip_ctx);
        // The cast comes before the addition, so offsets count 32-bit coefficients, not bytes.
        const int32_t *coeff = (const int32_t *)samples + offset;
        const uint64_t rate  = coded_block_rate(ctx, update, fc, cand_bf, coeff, eob, ptype, tx, type,
                                                (int16_t)skip_ctx, (int16_t)dc_ctx, reduced, code_tx_type);
        // Scales a sub-sampled luma block's rate up by 2 to the power of the step. The empty-block
        // rate has returned above, unscaled.
        return plane ? rate : rate << ctx->subres_step;
    };
    // With update on, a selected output is still written: 0 for a coded block, the all-zero rate
    // for an empty one.
    if (component == COEFF_RATE_LUMA || component == COEFF_RATE_ALL)
        *y_rate = plane_rate(0, y_eob, coeffs->plane_y, luma_offset, tx_size, tx_type, ctx->luma_txb_skip_ctx,
                             ctx->luma_dc_sign_ctx);
    if (component == COEFF_RATE_CHROMA || component == COEFF_RATE_CB || component == COEFF_RATE_ALL)
        *cb_rate = plane_rate(1, cb_eob, coeffs->plane_cb, chroma_offset, tx_size_uv, tx_type_uv,
                              ctx->cb_txb_skip_ctx, ctx->cb_dc_sign_ctx);
    if (component == COEFF_RATE_CHROMA || component == COEFF_RATE_CR || component == COEFF_RATE_ALL)
        *cr_rate = plane_rate(2, cr_eob, coeffs->plane_cr, chroma_offset, tx_size_uv, tx_type_uv,
                              ctx->cr_txb_skip_ctx, ctx->cr_dc_sign_ctx);
    return 0;
}

extern "C" void txb_rate_light(ModeDecisionContext *ctx, ModeDecisionCandidateBuffer *cand_bf, uint32_t coeff_offset,
                               const UdPictureBufferDesc *coeffs, uint16_t eob, uint64_t *rate, TxSize tx_size) {
    // A null frame context is fine here because fc is touched only when update is on.
    if (!eob) {
        *rate = zero_block_rate(ctx, 0, nullptr, tx_size, 0, 0);
        return;
    }
    const int32_t *coeff = (const int32_t *)coeffs->plane_y + coeff_offset;
    *rate = (uint64_t)txb_coeff_rate(ctx, 0, nullptr, cand_bf, coeff, eob, 0, tx_size, DCT_DCT, 0, 0, 0)
        << ctx->subres_step;
}
