/*
 * Rate-distortion optimised quantization. Distortion changes are accumulated
 * relative to zeroing each coefficient, so every decision needs only the
 * terms of the coefficient it is about.
 */
#include "mode_decision/rdoq.h"

#include <stdlib.h>

#include "common/block_geometry.h"
#include "mode_decision/coeff_rate.h"
#include "entropy/coefficients.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "entropy/txb_init_levels.h"

namespace {

// Both tables are indexed by TxSize: the first selects the coefficient rate set, the second the
// end-of-block rate row.
const uint8_t kTxsCtx[TX_SIZES_ALL]   = {0, 1, 2, 3, 4, 1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3};
const uint8_t kEobClass[TX_SIZES_ALL] = {0, 2, 4, 6, 6, 1, 1, 3, 3, 5, 5, 6, 6, 2, 2, 4, 4, 5, 5};

/* Exponential-Golomb bits of levels from 15 on (u = level - 14). */
int32_t golomb_cost(int32_t u) { return (2 * (int32_t)ryx_log2f_c((uint32_t)u) + 1) * 512; }

// Working state of one transform block. The pointers are borrowed, and `levels` mirrors the
// magnitudes in qcoeff for the context lookups, so a level that later contexts read must be
// changed through set_level.
struct Rdoq {
    const CoeffRates *rates;
    const int32_t (*eob_rows)[11]; /* the end-of-block rates of the block's size class */
    const int32_t    *coeff;
    int32_t          *qcoeff, *dqcoeff;
    const int16_t    *dequant;
    const uint8_t    *iqm;
    uint8_t          *levels;
    int32_t           bwl, height, pitch, log_scale, dc_sign_ctx;
    TxSize            tx_size;
    TxClass           tx_class;
    int64_t           rdmult;

    // Rates count 512 per bit. One bit at rdmult 100 costs (51200 + 256) >> 9 = 100, while a unit
    // of distortion costs 128.
    int64_t rd(int64_t rate, int64_t dist) const { return ((rate * rdmult + 256) >> 9) + dist * 128; }
    // The shift undoes the transform's extra scaling: an error of 3 with log_scale 1 gives 9 << 2
    // = 36.
    int64_t dist(int64_t t, int64_t d) const { return ((t - d) * (t - d)) << (2 * log_scale); }
    // Entry 0 of dequant is for DC and entry 1 for the other positions. Matrix weights have 5
    // fractional bits, so 32 is neutral; a step of 100 with weight 40 gives 4016 >> 5 = 125.
    int32_t step(int32_t p) const {
        const int32_t s = dequant[p != 0];
        return iqm ? (s * iqm[p] + 16) >> 5 : s;
    }
    // Dequantized magnitude of level a - 1: for a = 3, step 100 and log_scale 1 it is 200 >> 1 =
    // 100. The product is 64-bit to avoid overflow.
    int32_t lowered_value(int32_t a, int32_t p) const { return (int32_t)(((int64_t)(a - 1) * step(p)) >> log_scale); }
    uint8_t *map_at(int32_t p) const { return levels + get_padded_idx(p, bwl); }

    int32_t eob_cost(int32_t e) const { return (int32_t)eob_rate((uint16_t)e, eob_rows, rates, tx_class); }
    /* 7 or 14 by where the position lies for its class; 0 for DC is the caller's. */
    int32_t range_offset(int32_t p) const {
        const int32_t row = p >> bwl, col = p - (row << bwl);
        // With bwl 3 in the 2D class, position 9 is row 1, column 1 and gets 7; position 10 is
        // column 2 and gets 14.
        const bool    near = (tx_class == TX_CLASS_2D && row < 2 && col < 2) ||
            (tx_class == TX_CLASS_HORIZ && col == 0) || (tx_class == TX_CLASS_VERT && row == 0);
        return near ? 7 : 14;
    }
    // Nothing after the last coefficient is non-zero, so there is no neighbour magnitude to add.
    int32_t range_ctx_eob(int32_t p) const { return p == 0 ? 0 : range_offset(p); }
    // Reads the right and lower neighbours plus a third chosen by class. Magnitudes 3, 4 and 2 sum
    // to 9, which halves to 5 with rounding up; the cap is 6. These neighbours must already hold
    // their final levels.
    int32_t range_ctx(int32_t p) const {
        const uint8_t *m     = map_at(p);
        const int32_t  third = tx_class == TX_CLASS_2D ? m[pitch + 1] : (tx_class == TX_CLASS_HORIZ ? m[2] : m[2 * pitch]);
        int32_t        mag   = m[1] + m[pitch] + third;
        mag                  = (mag + 1) >> 1 < 6 ? (mag + 1) >> 1 : 6;
        return p == 0 ? mag : mag + range_offset(p);
    }
    // Needs a >= 3. The table column saturates at 12, from where Golomb bits are added: level 15
    // adds 1 bit (512), level 20 has u = 6 and adds 5 bits (2560).
    int32_t range_cost(int32_t r, int32_t a) const {
        return rates->level_range_rate[r][a - 3 < 12 ? a - 3 : 12] + (a >= 15 ? golomb_cost(a - 14) : 0);
    }
    // The DC sign is coded with a context; other signs cost one plain bit, 512.
    int32_t sign_cost(int32_t p, int32_t q) const { return p == 0 ? rates->dc_sign_rate[dc_sign_ctx][q < 0] : 512; }
    /* Cost of level magnitude a with the sign of q at position p, as the last coefficient. */
    int32_t cost_at_eob(int32_t x, int32_t a, int32_t q, int32_t p) const {
        // The last coefficient cannot be zero, so the columns stand for levels 1, 2 and 3 or more.
        // Calling this with a = 0 would index before the row.
        int32_t c = rates->base_eob_rate[x][(a < 3 ? a : 3) - 1];
        if (a > 0)
            c += sign_cost(p, q);
        if (a > 2)
            c += range_cost(range_ctx_eob(p), a);
        return c;
    }
    int32_t cost_elsewhere(int32_t x, int32_t a, int32_t q, int32_t p) const {
        int32_t c = rates->base_rate[x][a < 3 ? a : 3];
        if (a > 0)
            c += sign_cost(p, q);
        if (a > 2)
            c += range_cost(range_ctx(p), a);
        return c;
    }
    int32_t base_ctx(int32_t scan_idx, int32_t p, int32_t eob) const {
        return scan_idx == eob - 1 ? get_lower_levels_ctx_eob(bwl, height, scan_idx)
                                   : get_lower_levels_ctx(levels, p, bwl, tx_size, tx_class);
    }
    // Updates level, dequantized value and context map together. The sign comes from the old
    // level, and the map entry saturates at 127.
    void set_level(int32_t p, int32_t a, int32_t value) {
        const bool neg = qcoeff[p] < 0;
        qcoeff[p]      = neg ? -a : a;
        dqcoeff[p]     = neg ? -value : value;
        *map_at(p)     = (uint8_t)(a < 127 ? a : 127);
    }
    void lower(int32_t p) {
        const int32_t a = abs(qcoeff[p]);
        set_level(p, a - 1, a == 1 ? 0 : lowered_value(a, p));
    }
    /* Keep or lower one position by its own RD cost; R and D take the choice. */
    void general_update(int32_t scan_idx, int32_t p, int32_t eob, int64_t *R, int64_t *D) {
        // The context is taken from the levels as they stand now, so positions later in the scan
        // must be settled before this call.
        const int32_t x = base_ctx(scan_idx, p, eob), q = qcoeff[p], a = abs(q);
        const bool    last = scan_idx == eob - 1;
        if (a == 0) {
            *R += rates->base_rate[x][0];
            return;
        }
        const int64_t rate = last ? cost_at_eob(x, a, q, p) : cost_elsewhere(x, a, q, p);
        const int64_t d = dist(coeff[p], dqcoeff[p]), d0 = dist(coeff[p], 0);
        int64_t       rate_low, d_low;
        // Lowering a 1 gives zero, which has no sign or range bits and whose distortion is the
        // zeroing distortion d0.
        if (a == 1) {
            rate_low = rates->base_rate[x][0];
            d_low    = d0;
        } else {
            rate_low = last ? cost_at_eob(x, a - 1, q, p) : cost_elsewhere(x, a - 1, q, p);
            d_low    = dist(abs(coeff[p]), lowered_value(a, p));
        }
        // A tie keeps the level. D grows by the difference to zeroing: with log_scale 0,
        // coefficient 50 quantized to 48 adds 4 - 2500 = -2496, while a zeroed one adds nothing.
        if (rd(rate_low, d_low) < rd(rate, d)) {
            lower(p);
            *R += rate_low;
            *D += d_low - d0;
        } else {
            *R += rate;
            *D += d - d0;
        }
    }
};

} // namespace

// Cuts the tail of the block without any rate computation. Moving from the last coefficient
// towards DC, it zeroes weak ones and shortens *eob until one is worth keeping; *eob may reach 0.
void rdoq_trailing_trim(uint16_t *eob, int32_t log_scale, const int16_t *dequant, const int16_t *scan,
                        const int32_t *coeff, int32_t *qcoeff, int32_t *dqcoeff) {
    // The threshold is about 1.55 steps and is compared with twice the coefficient. A step of 100
    // gives 155, so with log_scale 0 a magnitude of 77 is dropped and 78 is kept if its level is
    // not zero.
    const int64_t thr[2] = {dequant[0] + ((dequant[0] * 70 + 64) >> 7), dequant[1] + ((dequant[1] * 70 + 64) >> 7)};
    for (int32_t i = *eob - 1; i >= 0; --i) {
        const int32_t p = scan[i];
        if (((int64_t)llabs(coeff[p]) << (log_scale + 1)) >= thr[p != 0] && qcoeff[p] != 0)
            break;
        qcoeff[p] = dqcoeff[p] = 0;
        --*eob;
    }
}

void rdoq_trailing_trim_block(const int32_t *coeff, const PlaneQuantizer *p, int32_t *qcoeff, int32_t *dqcoeff,
                              uint16_t *eob, TxSize tx_size, TxfmType tx_type) {
    rdoq_trailing_trim(eob, av1_get_tx_scale(tx_size), p->dequantizer, get_scan_order(tx_size, tx_type)->scan, coeff,
                       qcoeff, dqcoeff);
}

// Works in reverse scan order, because contexts depend on neighbours later in the scan. The last
// coefficient comes first, then a pass that may move the end of block, then a test for dropping
// the block, then cheaper decisions down to DC. The arrays and *eob are updated in place.
void rdoq_optimize_txb(const RdoqContext *ctx, uint16_t txb_skip_ctx, uint16_t dc_sign_ctx, const int32_t *coeff,
                       const PlaneQuantizer *p, int32_t *qcoeff, int32_t *dqcoeff, uint16_t *eob,
                       const QuantizerSetup *qparam, TxSize tx_size, TxfmType tx_type, uint8_t is_inter,
                       uint8_t vq_tuning, uint8_t delta_q_present, uint8_t picture_q, uint32_t lambda,
                       uint8_t is_chroma) {
    if (*eob == 0)
        return;
    const RdoqControls &c          = *ctx->controls;
    const TxClass       tx_class   = get_tx_class(tx_type);
    const int32_t       plane_type = is_chroma ? 1 : 0;
    const int16_t      *scan       = get_scan_order(tx_size, tx_type)->scan;
    // Sized for 32 by 32 coded coefficients plus padding, which lets context lookups read past the
    // right and bottom edges without bounds checks.
    uint8_t             level_buf[(TX_PAD_TOP + 32 + TX_PAD_BOTTOM) * (32 + TX_PAD_HOR) + TX_PAD_END];
    Rdoq                r;
    r.rates       = &ctx->rate_tables->coeff_rates[kTxsCtx[tx_size]][plane_type];
    r.eob_rows    = ctx->rate_tables->eob_class_rate[kEobClass[tx_size]][plane_type];
    r.coeff       = coeff;
    r.qcoeff      = qcoeff;
    r.dqcoeff     = dqcoeff;
    r.dequant     = p->dequantizer;
    r.iqm         = qparam->inverse_weights;
    r.bwl         = coded_tx_width_log2(tx_size);
    r.height      = coded_tx_height(tx_size);
    r.pitch       = (1 << r.bwl) + TX_PAD_HOR;
    r.levels      = level_buf + TX_PAD_TOP * r.pitch;
    r.log_scale   = qparam->log_scale;
    r.dc_sign_ctx = dc_sign_ctx;
    r.tx_size     = tx_size;
    r.tx_class    = tx_class;
    const int32_t *skip = r.rates->txb_skip_rate[txb_skip_ctx];

    // Trimming first also switches off the end-of-block pass below, so the two are alternatives.
    const bool trim_first = is_chroma ? (is_inter ? c.chroma_inter_trim : c.chroma_intra_trim)
                                      : (is_inter ? c.luma_inter_trim : c.luma_intra_trim);
    const int64_t area = (int64_t)(1 << r.bwl) * r.height;
    // Leaves the block as quantized when its end-of-block rate is small for its area. Square size
    // 16 gives 7 - 4 = 3, so factor 5 on an 8x8 transform sets the bound to 5 * 3 * 64 = 960; size
    // 128 gives a bound of 0.
    if (r.eob_cost(*eob) < (int64_t)c.early_exit_factor * (7 - (int32_t)ryx_log2f_c(ctx->square_size)) * area &&
        skip[1] < skip[0])
        return;
    if (trim_first) {
        rdoq_trailing_trim(eob, r.log_scale, p->dequantizer, scan, coeff, qcoeff, dqcoeff);
        if (*eob == 0)
            return;
    }

    // Sharpness above 2 increases the shift, which shrinks rdmult and makes rate count for less,
    // so more detail survives.
    const int32_t sharp     = ctx->sharpness < 0 ? 0 : (ctx->sharpness > 7 ? 7 : ctx->sharpness);
    const int32_t shift     = sharp > 2 ? sharp : 2;
    // Protected blocks get z = 0 and thus rdmult 0, since 2 >> shift is 0 for a shift of at least
    // 2. Decisions then rest on distortion alone, and neither the end-of-block move nor the block
    // drop is allowed.
    const bool    protect   = vq_tuning && delta_q_present && !is_chroma && ctx->sb_qindex < 4 * picture_q;
    const int64_t z         = protect ? 0 : 100;
    const int64_t multiplier = is_inter ? (is_chroma ? 20 : 16) : (is_chroma ? 20 : 17);
    // For inter luma with lambda 1000 and shift 2 this is (16000 + 2) >> 2 = 4000.
    r.rdmult                = ((multiplier * lambda * z) / 100 + 2) >> shift;

    // With a single coefficient the map is not needed, because contexts at the end of block do not
    // read it.
    if (*eob > 1)
        ryx_av1_txb_init_levels(qcoeff, 1 << r.bwl, r.height, r.levels);

    /* The last coefficient. */
    int32_t eob_v = *eob, list[5], listed = 0;
    int64_t R = r.eob_cost(eob_v), D = 0;
    {
        const int32_t si = eob_v - 1, pos = scan[si];
        // `list` collects the positions of the non-zero levels kept so far, so that a later
        // end-of-block move can clear them. The loop bound of 4 keeps it within its five entries.
        list[listed++] = pos;
        // A level of 2 or more stays non-zero when lowered, so the end of block holds. A level of
        // 1 is kept for now, as removing it would move the end.
        if (abs(qcoeff[pos]) >= 2) {
            r.general_update(si, pos, eob_v, &R, &D);
        } else {
            R += r.cost_at_eob(r.base_ctx(si, pos, eob_v), 1, qcoeff[pos], pos);
            D += r.dist(coeff[pos], dqcoeff[pos]) - r.dist(coeff[pos], 0);
        }
    }

    /* End-of-block pass over the last few non-zero levels. */
    int32_t i = eob_v - 2;
    for (; i >= 0 && listed <= 4 && !trim_first; --i) {
        const int32_t pos = scan[i], q = qcoeff[pos], a = abs(q);
        const int32_t x = r.base_ctx(i, pos, eob_v);
        if (a == 0) {
            R += r.rates->base_rate[x][0];
            continue;
        }
        // Three outcomes compete for each non-zero level: keep it, lower it, or make it the last
        // coefficient, itself possibly lowered.
        int64_t rate = r.cost_elsewhere(x, a, q, pos);
        int64_t d    = r.dist(coeff[pos], dqcoeff[pos]) - r.dist(coeff[pos], 0);
        int64_t rd_v = r.rd(R + rate, D + d);
        int64_t rate_low, d_low;
        if (a == 1) {
            rate_low = r.rates->base_rate[x][0];
            d_low    = 0;
        } else {
            rate_low = r.cost_elsewhere(x, a - 1, q, pos);
            d_low    = r.dist(abs(coeff[pos]), r.lowered_value(a, pos)) - r.dist(coeff[pos], 0);
        }
        const int64_t rd_low = r.rd(R + rate_low, D + d_low);

        const int32_t e_cost   = r.eob_cost(i + 1);
        const int32_t x_eob    = get_lower_levels_ctx_eob(r.bwl, r.height, i);
        // Ending here replaces the whole running total instead of adding to it. The later
        // coefficients would be zero, and zeroed ones contribute nothing to D.
        int64_t       rate_eob = e_cost + r.cost_at_eob(x_eob, a, q, pos), d_eob = d;
        int64_t       rd_eob   = r.rd(rate_eob, d);
        bool          eob_low  = false;
        // A level of 1 cannot be lowered in the last position, which has to be non-zero.
        if (a > 1) {
            const int64_t rate_eob_low = e_cost + r.cost_at_eob(x_eob, a - 1, q, pos);
            if (r.rd(rate_eob_low, d_low) < rd_eob) {
                rate_eob = rate_eob_low, d_eob = d_low, rd_eob = r.rd(rate_eob_low, d_low);
                eob_low  = true;
            }
        }
        const bool low_wins = rd_low < rd_v;
        if (low_wins)
            rd_v = rd_low, rate = rate_low, d = d_low;

        bool lowered;
        if (!protect && rd_eob < rd_v) {
            // The former tail is cleared through set_level so that the context map follows, and
            // this position becomes the last: i = 6 gives an end of block of 7.
            for (int32_t k = 0; k < listed; ++k) r.set_level(list[k], 0, 0);
            listed = 0;
            eob_v  = i + 1;
            R      = rate_eob;
            D      = d_eob;
            lowered = eob_low;
        } else {
            R += rate;
            D += d;
            lowered = low_wins;
        }
        // Done after all costs are computed, since lowering changes qcoeff and the map that
        // earlier scan positions will read.
        if (lowered)
            r.lower(pos);
        if (qcoeff[pos] != 0)
            list[listed++] = pos;
    }

    /* Dropping the whole block. */
    if (i < 0 && listed <= 4 && !protect && r.rd(skip[1], 0) < r.rd(R + skip[0], D)) {
        // Here i < 0 means the block was walked completely, so the list holds the remaining
        // non-zero positions and clearing them empties it.
        for (int32_t k = 0; k < listed; ++k) qcoeff[list[k]] = dqcoeff[list[k]] = 0;
        eob_v = 0;
        R     = 0;
    }

    /* Cheaper per-level decisions for the rest of the block. */
    for (; i >= 1; --i) {
        const int32_t pos = scan[i], q = qcoeff[pos], a = abs(q);
        const int32_t x = r.base_ctx(i, pos, eob_v);
        if (a == 0) {
            R += r.rates->base_rate[x][0];
            continue;
        }
        const int32_t rc   = a > 2 ? r.range_ctx(pos) : 0;
        // Scan positions from 1 on carry a plain sign bit, hence the fixed 512. `saving` is the
        // rate gained by going from a to a - 1.
        int64_t       cost = r.rates->base_rate[x][a < 3 ? a : 3] + 512, saving = 0;
        if (a > 2)
            cost += r.rates->level_range_rate[rc][a - 3 < 12 ? a - 3 : 12] + (a >= 15 ? golomb_cost(a - 14) : 0);
        // Columns 4 + a are read as precomputed differences. Above 3 the base symbol stays the
        // same for a - 1, so nothing is saved there.
        if (a <= 3)
            saving += r.rates->base_rate[x][4 + a];
        if (a > 2) {
            if (a <= 15)
                saving += r.rates->level_range_rate[rc][13 + (a - 3 < 12 ? a - 3 : 12)];
            // Golomb length changes only at powers of two: u = 1 loses its single bit, u = 4 drops
            // from 5 bits to 3 and saves 1024, and u = 6 saves nothing.
            const int32_t u = a - 14;
            if (a >= 15)
                saving += u == 1 ? 512 : ((u & (u - 1)) == 0 ? 1024 : 0);
        }
        const int64_t abs_c = llabs(coeff[pos]);
        // The reconstruction is already below the source magnitude, so lowering would only add
        // error and is not tried.
        if (abs(dqcoeff[pos]) < abs_c) {
            R += cost;
            continue;
        }
        if (r.rd(cost - saving, r.dist(abs_c, r.lowered_value(a, pos))) < r.rd(cost, r.dist(abs_c, abs(dqcoeff[pos])))) {
            r.lower(pos);
            R += cost - saving;
        } else {
            R += cost;
        }
    }
    // DC reaches this point only if the end-of-block pass stopped before it. It takes the full
    // cost path because its sign rate and range context differ from the other positions.
    if (i == 0)
        r.general_update(0, scan[0], eob_v, &R, &D);
    *eob = (uint16_t)eob_v;
}

void rdoq_optimize_txb(const PictureControlSet *pcs, const ModeDecisionContext *md_ctx, uint16_t txb_skip_ctx,
                       uint16_t dc_sign_ctx, const int32_t *coeff, const PlaneQuantizer *p, int32_t *qcoeff,
                       int32_t *dqcoeff, uint16_t *eob, const QuantizerSetup *qparam, TxSize tx_size,
                       TxfmType tx_type, uint8_t is_inter, uint8_t vq_tuning, uint8_t delta_q_present,
                       uint8_t picture_q, uint32_t lambda, uint8_t is_chroma) {
    // The initializer is positional, so it must follow the field order of RdoqContext.
    const RdoqContext ctx = {md_ctx->rate_tables, &md_ctx->rdoq_ctrls, pcs->scs->static_config.sharpness,
                             md_ctx->current_geometry->square_size, md_ctx->superblock->qindex};
    rdoq_optimize_txb(&ctx, txb_skip_ctx, dc_sign_ctx, coeff, p, qcoeff, dqcoeff, eob, qparam, tx_size, tx_type,
                      is_inter, vq_tuning, delta_q_present, picture_q, lambda, is_chroma);
}
