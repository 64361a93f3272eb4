/*
 * Rate tables of mode decision from a frame context. A symbol's rate is its
 * cost on the range coder, -log2 of its probability in 1/512 bit, with the
 * probability floored at 4 / 32768.
 */
#include "mode_decision/md_rate_estimation.h"

#include <math.h>
#include <string.h>

#include "common/av1_tables.h"
#include "picture/superblock.h"
#include "common/definitions.h"
#include "prediction/inter_masks.h"
#include "entropy/inter_syntax.h"
#include "picture/pcs.h"

namespace {

// Index 16383 of 32767 entries, so an array reaches from -16383 to 16383 around its centre and
// kMvMax is the largest value that stays inside it.
constexpr int32_t kMvCentre = (MV_COMPONENT_RATE_ENTRIES - 1) / 2; /* index of value 0 */
constexpr int32_t kMvMax    = kMvCentre;

/* Entry k: round(512 x -log2((128 + k) / 256)). */
struct ProbRateTable {
    uint16_t v[128];
    ProbRateTable() {
        // Entry 0 stands for probability 1/2 and gives 512, exactly one bit; entry 127 stands for
        // 255/256 and gives 3, the smallest rate the table can return. No symbol is therefore
        // priced at 0.
        for (int32_t k = 0; k < 128; ++k) v[k] = (uint16_t)lround(-512.0 * log2((128.0 + k) / 256.0));
    }
};

// The table is filled on the first call and only read afterwards. A function-local static is
// initialised once even when several threads arrive together, so callers need no set-up step.
const uint16_t *prob_rate_table() {
    static const ProbRateTable table;
    return table.v;
}

// Index of the highest set bit, 0 for both 0 and 1. The caller passes 4..32767, which gives 2..14.
int32_t msb16(uint32_t p) {
    int32_t b = 0;
    while (p >> (b + 1)) ++b;
    return b;
}

/* Rate of a 15-bit probability already floored. */
int32_t prob_rate(uint32_t p) {
    // The probability is scaled up until bit 14 is its top bit, then rounded to eight bits
    // (128..255) to index the table. Every doubling in the scaling is worth one more bit, hence
    // 512 * shift. Probability 16384 gives shift 0, q 128 and rate 512; the floor of 4 gives shift
    // 12, q 128 and 512 + 6144 = 6656, which is MD_RATE_FLOOR_BITS.
    const int32_t shift = 14 - msb16(p);
    uint32_t      q     = ((p << shift) + 64) >> 7;
    if (q > 255)
        q = 255;
    // Rounding can lift q to 256 for probabilities close to 32768 (32767 + 64 shifted by 7), so
    // the cap above keeps this index within the 128 entries.
    return prob_rate_table()[q - 128] + 512 * shift;
}

// Prices consecutive CDF rows into consecutive rate rows. Multi-dimensional tables are passed by
// their first row and walked flat, so rows has to be the product of the outer dimensions. The
// stride counts stored CDF entries, which is more than the number of symbols: a two-symbol row
// takes 3 entries, of which the walk reads 2. N only spaces the output; how many rates a row gets
// depends on where its 0 entry stands.
template <size_t N>
void rates_rows(int32_t (*rates)[N], const AomCdfProb *cdf, int32_t rows, int32_t stride) {
    for (int32_t r = 0; r < rows; ++r) ryx_av1_rates_from_cdf(rates[r], cdf + r * stride, nullptr);
}

/* Probability of partition symbol s as stored, 16-bit arithmetic. */
uint16_t stored_prob(const AomCdfProb *cdf, int32_t s) {
    // The stored entries fall from 32768 towards 0, so a symbol's probability is the drop from the
    // entry before it. Entries 24576, 8192, 0 give 8192, 16384 and 8192.
    return (uint16_t)(s ? (uint16_t)(cdf[s - 1] - cdf[s]) : (uint16_t)(32768 - cdf[0]));
}

/* The two rates of an edge group of total probability S (entry 1: a partition inside it). */
void edge_pair(int32_t *pair, uint16_t s) {
    // The group is priced as a two-symbol CDF: entry 0 gets probability 32768 - s, entry 1 gets s.
    // With s = 8192, entry 1 costs 1024, two bits. With s = 0 the walk already stops at the first
    // entry and never writes entry 1, so the floor rate is set by hand; otherwise it would hold a
    // stale value.
    const AomCdfProb icdf[3] = {s, 0, 0};
    ryx_av1_rates_from_cdf(pair, icdf, nullptr);
    if (s == 0)
        pair[1] = MD_RATE_FLOOR_BITS;
}

// The values index the stored partition CDF, so their order has to remain the order of the coded
// symbol.
enum { P_NONE, P_HORZ, P_VERT, P_SPLIT, P_HORZ_A, P_HORZ_B, P_VERT_A, P_VERT_B, P_HORZ_4, P_VERT_4 };

// Besides the full partition symbol, prices the two-way choice that AV1 codes where a block
// crosses the picture's bottom or right edge. The probability of that choice is gathered from the
// full CDF by adding up the partitions that count as vertical or horizontal.
void partition_rates(MdRateEstimationContext *r, const FrameContext *fc) {
    for (int32_t ctx = 0; ctx < CDF_PARTITION_CONTEXTS; ++ctx) {
        const AomCdfProb *cdf = fc->partition_cdf[ctx];
        ryx_av1_rates_from_cdf(r->partition_rate[ctx], cdf, nullptr);
        auto     p    = [&](int32_t s) { return stored_prob(cdf, s); };
        // These sums leave out the 4-way shapes, which 128x128 blocks do not have. They go into
        // the 128 tables as they are, and the general tables below add the 4-way shape of their
        // direction.
        uint16_t vert = (uint16_t)(p(P_VERT) + p(P_SPLIT) + p(P_HORZ_A) + p(P_VERT_A) + p(P_VERT_B));
        uint16_t horz = (uint16_t)(p(P_HORZ) + p(P_SPLIT) + p(P_HORZ_A) + p(P_HORZ_B) + p(P_VERT_A));
        edge_pair(r->partition_vert_alike_128_rate[ctx], vert);
        edge_pair(r->partition_horz_alike_128_rate[ctx], horz);
        edge_pair(r->partition_vert_alike_rate[ctx], (uint16_t)(vert + p(P_VERT_4)));
        edge_pair(r->partition_horz_alike_rate[ctx], (uint16_t)(horz + p(P_HORZ_4)));
    }
}

// Prices the chroma-from-luma parameters so that a candidate's rate is the u entry plus the v
// entry for one joint sign and the two magnitudes.
void cfl_rates(MdRateEstimationContext *r, const FrameContext *fc) {
    int32_t sign[8];
    ryx_av1_rates_from_cdf(sign, fc->cfl_sign_cdf, nullptr);
    for (int32_t j = 0; j < 8; ++j) {
        // Splits the joint sign, where j + 1 = 3 * sign_u + sign_v and 0 means a zero alpha.
        // Multiplying by 11 and shifting by 5 divides by 3 exactly for 1..8. For j = 4, 55 >> 5
        // gives sign_u 1 and sign_v 2, so u uses context 2 and v context 12 - 8 = 4.
        const int32_t sign_u = ((j + 1) * 11) >> 5, sign_v = (j + 1) - 3 * sign_u;
        int32_t      *u = r->cfl_alpha_rate[j][0], *v = r->cfl_alpha_rate[j][1];
        // A zero alpha codes no magnitude, so its rates are 0. The test also keeps the index
        // valid, because j - 2 is negative for the joint signs 0 and 1 where sign_u is 0.
        if (sign_u)
            ryx_av1_rates_from_cdf(u, fc->cfl_alpha_cdf[j - 2], nullptr);
        else
            memset(u, 0, 16 * sizeof(*u));
        // The same holds for v: with sign_v 0 the context formula would give -2 for j = 2 and -1
        // for j = 5.
        if (sign_v)
            ryx_av1_rates_from_cdf(v, fc->cfl_alpha_cdf[3 * j - 8 * sign_u], nullptr);
        else
            memset(v, 0, 16 * sizeof(*v));
        // The joint sign is coded once for both planes, so its rate goes into the u entries only;
        // adding it to v as well would count it twice.
        for (int32_t k = 0; k < 16; ++k) u[k] += sign[j];
    }
}

/* Square sizes (4x4 .. 32x32) on which each transform set occurs. */
const uint8_t kInterSetUse[4][4] = {{1, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 1}};
// Row 0 is a placeholder in both tables: the loops start at set 1, so the second index matches the
// set number used by the CDFs.
const uint8_t kIntraSetUse[3][4] = {{1, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 0}};

// Widens a set's symbol-to-type list to 16 entries. The zeros past n are not reached, provided the
// set's CDF ends after n symbols.
void inverse_map(int32_t *map, const uint8_t *inv, int32_t n) {
    for (int32_t i = 0; i < 16; ++i) map[i] = i < n ? inv[i] : 0;
}

// The coded symbol order differs from set to set, so the rates are stored through the inverse maps
// and can be looked up by transform type directly. Types outside a set keep whatever their entry
// held; a caller must not read the rate of a type that the set does not contain.
void tx_type_rates(MdRateEstimationContext *r, const FrameContext *fc) {
    int32_t inter_map[4][16], intra_map[3][16];
    inverse_map(inter_map[1], Tx_Type_Inter_Inv_Set1, 16);
    inverse_map(inter_map[2], Tx_Type_Inter_Inv_Set2, 12);
    inverse_map(inter_map[3], Tx_Type_Inter_Inv_Set3, 2);
    inverse_map(intra_map[1], Tx_Type_Intra_Inv_Set1, 7);
    inverse_map(intra_map[2], Tx_Type_Intra_Inv_Set2, 5);
    for (int32_t s = 0; s < 4; ++s) {
        for (int32_t set = 1; set < 4; ++set)
            if (kInterSetUse[set][s])
                ryx_av1_rates_from_cdf(r->inter_tx_type_rate[set][s], fc->inter_ext_tx_cdf[set][s], inter_map[set]);
        for (int32_t set = 1; set < 3; ++set)
            if (kIntraSetUse[set][s])
                for (int32_t m = 0; m < CDF_INTRA_MODES; ++m)
                    ryx_av1_rates_from_cdf(r->intra_tx_type_rate[set][s][m], fc->intra_ext_tx_cdf[set][s][m],
                                           intra_map[set]);
    }
}

// Tables that only inter pictures need. The row counts are products of context dimensions, for
// example 18 = 3 x 6 for the single references; changing a dimension in the frame context or the
// rate record means changing the count here too.
void inter_rates(MdRateEstimationContext *r, const FrameContext *fc) {
    rates_rows(r->comp_inter_rate, fc->comp_inter_cdf[0], 5, 3);
    rates_rows(r->single_ref_rate[0], fc->single_ref_cdf[0][0], 18, 3);
    rates_rows(r->comp_ref_type_rate, fc->comp_ref_type_cdf[0], 5, 3);
    rates_rows(r->uni_comp_ref_rate[0], fc->uni_comp_ref_cdf[0][0], 9, 3);
    rates_rows(r->comp_ref_rate[0], fc->comp_ref_cdf[0][0], 9, 3);
    rates_rows(r->comp_bwdref_rate[0], fc->comp_bwdref_cdf[0][0], 6, 3);
    rates_rows(r->intra_inter_rate, fc->intra_inter_cdf[0], 4, 3);
    rates_rows(r->new_mv_rate, fc->newmv_cdf[0], 6, 3);
    rates_rows(r->zero_mv_rate, fc->zeromv_cdf[0], 2, 3);
    rates_rows(r->ref_mv_rate, fc->refmv_cdf[0], 6, 3);
    rates_rows(r->drl_mode_rate, fc->drl_cdf[0], 3, 3);
    rates_rows(r->compound_mode_rate, fc->inter_compound_mode_cdf[0], 8, 9);
    rates_rows(r->compound_type_rate, fc->compound_type_cdf[0], CDF_BLOCK_SIZES, 3);
    // Sizes without wedge shapes are skipped, and their rows are left as they were.
    for (int32_t b = 0; b < CDF_BLOCK_SIZES; ++b)
        if (ryx_av1_get_wedge_bits((BlockSize)b) > 0)
            ryx_av1_rates_from_cdf(r->wedge_idx_rate[b], fc->wedge_idx_cdf[b], nullptr);
    rates_rows(r->interintra_rate, fc->interintra_cdf[0], 4, 3);
    rates_rows(r->interintra_mode_rate, fc->interintra_mode_cdf[0], 4, 5);
    rates_rows(r->wedge_interintra_rate, fc->wedge_interintra_cdf[0], CDF_BLOCK_SIZES, 3);
    // Starts past 4x4, 4x8 and 8x4, since overlapped and warped motion need both sides to be at
    // least 8 samples.
    for (int32_t b = BLOCK_8X8; b < CDF_BLOCK_SIZES; ++b) {
        ryx_av1_rates_from_cdf(r->motion_mode_rate[b], fc->motion_mode_cdf[b], nullptr);
        ryx_av1_rates_from_cdf(r->obmc_rate[b], fc->obmc_cdf[b], nullptr);
    }
    rates_rows(r->compound_idx_rate, fc->compound_index_cdf[0], 6, 3);
    rates_rows(r->comp_group_idx_rate, fc->comp_group_idx_cdf[0], 6, 3);
}

} // namespace

// Turns the stored inverse CDF back into probabilities by differencing and prices each one.
// Entries 24576, 8192, 0 give cumulative values 8192, 24576, 32768, probabilities 8192, 16384,
// 8192 and rates 1024, 512, 1024. The 0 entry is the only end marker, so a row without one would
// be read past its end.
extern "C" void ryx_av1_rates_from_cdf(int32_t *rates, const AomCdfProb *cdf, const int32_t *inv_map) {
    uint16_t previous = 0;
    for (int32_t i = 0;; ++i) {
        const uint16_t cumulative = (uint16_t)(32768 - cdf[i]);
        uint32_t       p          = (uint16_t)(cumulative - previous);
        // The floor is needed by prob_rate as well as by the pricing: a probability of 0 would
        // lead to a negative table index.
        if (p < 4)
            p = 4;
        previous = cumulative;
        // A CDF whose first entry is 0 yields 32768, whose top bit is bit 15 and would make the
        // shift in prob_rate negative.
        if (p > 32767)
            p = 32767;
        const int32_t rate = prob_rate(p);
        if (inv_map)
            rates[inv_map[i]] = rate;
        else
            rates[i] = rate;
        // Tested after the store, because the 0 entry belongs to the last symbol, which needs its
        // rate too.
        if (cdf[i] == 0)
            break;
    }
}

// Everything up to the is_intra_only test is priced for all pictures, the rest only for pictures
// with inter prediction. A new table belongs before that return if intra pictures read it.
extern "C" void ryx_aom_estimate_syntax_rate(MdRateEstimationContext *r, uint8_t is_intra_only,
                                             uint8_t filter_intra_enabled, uint8_t palette_allowed,
                                             uint8_t restoration_enabled, uint8_t intrabc_allowed,
                                             const FrameContext *fc) {
    partition_rates(r, fc);
    rates_rows(r->skip_mode_rate, fc->skip_mode_cdfs[0], 3, 3);
    rates_rows(r->skip_rate, fc->skip_cdfs[0], 3, 3);
    rates_rows(r->kf_y_mode_rate[0], fc->kf_y_cdf[0][0], 25, 14);
    rates_rows(r->y_mode_rate, fc->y_mode_cdf[0], 4, 14);
    // Both halves share a stride of 15. Where chroma-from-luma is not allowed the symbol has 13
    // values instead of 14, so the walk ends earlier and the last rate of those rows is not
    // written.
    rates_rows(r->uv_mode_rate[0], fc->uv_mode_cdf[0][0], 2 * CDF_INTRA_MODES, 15);
    if (filter_intra_enabled) {
        ryx_av1_rates_from_cdf(r->filter_intra_mode_rate, fc->filter_intra_mode_cdf, nullptr);
        // Filter intra is only available up to 32 samples on each side; larger sizes have no flag
        // to price.
        for (int32_t b = 0; b < CDF_BLOCK_SIZES; ++b)
            if (Block_Width[b] <= 32 && Block_Height[b] <= 32)
                ryx_av1_rates_from_cdf(r->filter_intra_rate[b], fc->filter_intra_cdfs[b], nullptr);
    }
    rates_rows(r->interp_filter_rate, fc->switchable_interp_cdf[0], 16, 4);
    if (palette_allowed) {
        for (int32_t i = 0; i < CDF_PALETTE_BLOCK_SIZE_CONTEXTS; ++i) {
            ryx_av1_rates_from_cdf(r->palette_y_size_rate[i], fc->palette_y_size_cdf[i], nullptr);
            ryx_av1_rates_from_cdf(r->palette_uv_size_rate[i], fc->palette_uv_size_cdf[i], nullptr);
            rates_rows(r->palette_y_mode_rate[i], fc->palette_y_mode_cdf[i][0], 3, 3);
        }
        rates_rows(r->palette_uv_mode_rate, fc->palette_uv_mode_cdf[0], 2, 3);
        // 35 rows are 7 palette sizes by 5 contexts. A palette of n colours has n symbols, so the
        // shorter rows end early and leave their remaining entries untouched.
        rates_rows(r->palette_y_color_rate[0], fc->palette_y_color_index_cdf[0][0], 35, 9);
        rates_rows(r->palette_uv_color_rate[0], fc->palette_uv_color_index_cdf[0][0], 35, 9);
    }
    cfl_rates(r, fc);
    rates_rows(r->tx_depth_rate[0], fc->tx_size_cdf[0][0], 12, 4);
    rates_rows(r->txfm_split_rate, fc->txfm_partition_cdf[0], 21, 3);
    tx_type_rates(r, fc);
    rates_rows(r->angle_delta_rate, fc->angle_delta_cdf[0], CDF_DIRECTIONAL_MODES, 8);
    if (restoration_enabled) {
        ryx_av1_rates_from_cdf(r->restoration_type_rate, fc->switchable_restore_cdf, nullptr);
        ryx_av1_rates_from_cdf(r->wiener_restore_rate, fc->wiener_restore_cdf, nullptr);
        ryx_av1_rates_from_cdf(r->sgrproj_restore_rate, fc->sgrproj_restore_cdf, nullptr);
    }
    if (intrabc_allowed)
        ryx_av1_rates_from_cdf(r->intrabc_rate, fc->intrabc_cdf, nullptr);
    if (is_intra_only)
        return;
    inter_rates(r, fc);
}

// Adds up the rate of every symbol that codes one vector component, for all magnitudes at once.
// The centre pointer must have kMvMax entries on both sides, because positive and negative values
// are written in the same step.
extern "C" void build_mv_component_rates(int32_t *centre, const NmvComponent *comp, int32_t precision) {
    int32_t sign[2], classes[MV_CLASSES], class0[2], bits[10][2], class0_fp[2][4], fp[4], class0_hp[2], hp[2];
    ryx_av1_rates_from_cdf(sign, comp->sign_cdf, nullptr);
    ryx_av1_rates_from_cdf(classes, comp->classes_cdf, nullptr);
    ryx_av1_rates_from_cdf(class0, comp->class0_cdf, nullptr);
    for (int32_t i = 0; i < 10; ++i) ryx_av1_rates_from_cdf(bits[i], comp->bits_cdf[i], nullptr);
    for (int32_t i = 0; i < 2; ++i) ryx_av1_rates_from_cdf(class0_fp[i], comp->class0_fp_cdf[i], nullptr);
    ryx_av1_rates_from_cdf(fp, comp->fp_cdf, nullptr);
    // The high-precision rates stay unset at lower precisions; the loop reads them under the same
    // condition.
    if (precision > MV_PRECISION_QUARTER) {
        ryx_av1_rates_from_cdf(class0_hp, comp->class0_hp_cdf, nullptr);
        ryx_av1_rates_from_cdf(hp, comp->hp_cdf, nullptr);
    }
    // A zero component codes nothing itself, since the joint symbol already tells which components
    // are non-zero.
    centre[0] = 0;
    for (int32_t v = 1; v <= kMvMax; ++v) {
        int32_t       o;
        // The coded magnitude is v - 1, split into a class and an offset holding whole samples
        // (d), quarter steps (f) and the eighth bit (e). For v = 13 the offset is 12 in class 0,
        // so d = 1, f = 2, e = 0. Class 0 codes d as one symbol, class m as m separate bits.
        const int32_t m = ryx_av1_get_mv_class(v - 1, &o);
        const int32_t d = o >> 3, f = (o >> 1) & 3, e = o & 1;
        int32_t       rate = classes[m];
        if (m == 0)
            rate += class0[d];
        else
            for (int32_t i = 0; i < m; ++i) rate += bits[i][(d >> i) & 1];
        // Without fraction symbols neighbouring values share a rate: at integer precision 1 to 8
        // all have class 0 and d = 0, so they cost the same.
        if (precision >= MV_PRECISION_QUARTER)
            rate += m == 0 ? class0_fp[d][f] : fp[f];
        if (precision > MV_PRECISION_QUARTER)
            rate += m == 0 ? class0_hp[e] : hp[e];
        centre[v]  = rate + sign[0];
        centre[-v] = rate + sign[1];
    }
}

extern "C" void build_mv_rate_tables(int32_t *joint_rates, int32_t *const centres[2], const NmvContext *ctx,
                                     int32_t precision) {
    ryx_av1_rates_from_cdf(joint_rates, ctx->joints_cdf, nullptr);
    build_mv_component_rates(centres[0], &ctx->comps[0], precision);
    build_mv_component_rates(centres[1], &ctx->comps[1], precision);
}

// Selects the arrays for the picture's vector precision and records their centres in the record,
// which is where the tables must be read through. Displacement vectors have their own arrays and
// are priced whatever the inter setting.
extern "C" void ryx_aom_estimate_mv_rate(PictureControlSet *pcs, MdRateEstimationContext *r, const FrameContext *fc) {
    const FrameHeader &fh = pcs->ppcs->frm_hdr;
    if (pcs->approx_inter_rate) {
        // With approximate rates every vector costs 0: the joint rates and the low-precision
        // arrays are cleared and the centres pointed there. The high-precision arrays are not
        // touched.
        memset(r->mv_joint_rate, 0, sizeof(r->mv_joint_rate));
        memset(r->mv_rate_low_precision, 0, sizeof(r->mv_rate_low_precision));
        r->mv_component_rate_centre[0] = r->mv_rate_low_precision[0] + kMvCentre;
        r->mv_component_rate_centre[1] = r->mv_rate_low_precision[1] + kMvCentre;
    } else {
        // Pictures that force whole-sample vectors code no fraction bits.
        const int32_t precision = fh.force_integer_mv ? MV_PRECISION_INTEGER
            : fh.allow_high_precision_mv             ? MV_PRECISION_EIGHTH
                                                     : MV_PRECISION_QUARTER;
        // Quarter and integer precision share the low-precision arrays, so the contents depend on
        // the last call. The centres have to be set before the build, which writes through them.
        int32_t(*arrays)[MV_COMPONENT_RATE_ENTRIES] =
            precision == MV_PRECISION_EIGHTH ? r->mv_rate_high_precision : r->mv_rate_low_precision;
        r->mv_component_rate_centre[0] = arrays[0] + kMvCentre;
        r->mv_component_rate_centre[1] = arrays[1] + kMvCentre;
        build_mv_rate_tables(r->mv_joint_rate, r->mv_component_rate_centre, &fc->nmvc, precision);
    }
    if (fh.allow_intrabc) {
        int32_t *const dv[2] = {r->dv_component_rate[0] + kMvCentre, r->dv_component_rate[1] + kMvCentre};
        build_mv_rate_tables(r->dv_joint_rate, dv, &fc->ndvc, MV_PRECISION_INTEGER);
    }
}

// Besides plain symbol rates, fills in the savings of lowering a level by one, so that a
// coefficient search can read a difference in one lookup.
extern "C" void ryx_aom_estimate_coefficients_rate(MdRateEstimationContext *r, const FrameContext *fc) {
    const AomCdfProb *eob_cdf[7] = {fc->eob_flag_cdf16[0][0],  fc->eob_flag_cdf32[0][0],  fc->eob_flag_cdf64[0][0],
                                    fc->eob_flag_cdf128[0][0], fc->eob_flag_cdf256[0][0], fc->eob_flag_cdf512[0][0],
                                    fc->eob_flag_cdf1024[0][0]};
    // The class k CDF has k + 5 symbols and a stride of k + 6, from 6 entries for 16 coefficients
    // to 12 for 1024. Plane type and class select the row: for k = 2, p = 1, c = 1 it starts 3 x 8
    // = 24 entries in.
    for (int32_t k = 0; k < 7; ++k)
        for (int32_t p = 0; p < CDF_PLANE_TYPES; ++p)
            for (int32_t c = 0; c < 2; ++c)
                ryx_av1_rates_from_cdf(r->eob_class_rate[k][p][c], eob_cdf[k] + (p * 2 + c) * (k + 6), nullptr);
    for (int32_t t = 0; t < CDF_TX_SIZE_CONTEXTS; ++t)
        for (int32_t p = 0; p < CDF_PLANE_TYPES; ++p) {
            CoeffRates *c = &r->coeff_rates[t][p];
            rates_rows(c->txb_skip_rate, fc->txb_skip_cdf[t][0], 13, 3);
            rates_rows(c->base_eob_rate, fc->coeff_base_eob_cdf[t][p][0], 4, 4);
            rates_rows(c->base_rate, fc->coeff_base_cdf[t][p][0], 42, 5);
            for (int32_t x = 0; x < 42; ++x) {
                int32_t *b = c->base_rate[x];
                // A level of 0 cannot be lowered, so its saving is 0. Going from 1 to 0 also drops
                // the sign, one bit or 512. The step from 3 to 2 additionally saves the
                // level-range symbol, which is held apart in level_range_rate[13].
                b[4]       = 0;
                b[5]       = b[1] - b[0] + 512;
                b[6]       = b[2] - b[1];
                b[7]       = b[3] - b[2];
            }
            rates_rows(c->eob_extra_rate, fc->eob_extra_cdf[t][p][0], CDF_EOB_EXTRA_CONTEXTS, 3);
            rates_rows(c->dc_sign_rate, fc->dc_sign_cdf[p][0], 3, 3);
            for (int32_t x = 0; x < 21; ++x) {
                int32_t br[4];
                // Transform-size contexts 3 and 4 share one set of range CDFs, so their
                // level-range rates come out equal.
                ryx_av1_rates_from_cdf(br, fc->coeff_br_cdf[t < 3 ? t : 3][p][x], nullptr);
                int32_t *l   = c->level_range_rate[x];
                int32_t  acc = 0;
                // A level above 2 is coded as up to four symbols of 0..3, where 3 means that
                // another one follows. Level 8 is entry 5, found at i = 3 and j = 2: one br[3]
                // plus br[2]. Entry 12 is four times br[3] and covers level 15 and above; the
                // remainder of larger levels is not part of this table.
                for (int32_t i = 0; i < 12; i += 3) {
                    for (int32_t j = 0; j < 3; ++j) l[i + j] = acc + br[j];
                    acc += br[3];
                }
                l[12] = acc;
                l[13] = l[0];
                for (int32_t k = 1; k <= 12; ++k) l[13 + k] = l[k] - l[k - 1];
            }
        }
}

// A plain copy would leave the MV centres pointing into the source, so that later changes to the
// source would show through the copy or leave it dangling. Which array is in use is told from the
// address of the source's centre: inside the high-precision block, or otherwise low precision. No
// separate flag records it.
extern "C" void md_rate_tables_copy(MdRateEstimationContext *dst, const MdRateEstimationContext *src) {
    memcpy(dst, src, sizeof(*dst));
    for (int32_t c = 0; c < 2; ++c) {
        const int32_t *centre = src->mv_component_rate_centre[c];
        const bool     high   = centre >= &src->mv_rate_high_precision[0][0] &&
            centre < &src->mv_rate_high_precision[0][0] + 2 * MV_COMPONENT_RATE_ENTRIES;
        dst->mv_component_rate_centre[c] =
            (high ? dst->mv_rate_high_precision[c] : dst->mv_rate_low_precision[c]) + kMvCentre;
    }
}

// For a 128x128 superblock, averages the first 64x64 block with those neighbours to the right,
// below and diagonal that lie inside the picture, rounding down.
extern "C" uint8_t sb_average_64x64_stat(const PictureControlSet *pcs, const SuperBlock *sb, uint8_t is_128) {
    const uint8_t *q = pcs->b64_me_qindex;
    if (!is_128)
        return q[sb->index];
    const int32_t cols = pcs->ppcs->pic_width_in_b64, rows = pcs->ppcs->pic_height_in_b64;
    const int32_t col = (int32_t)(sb->org_x >> 6), row = (int32_t)(sb->org_y >> 6);
    uint32_t      sum = q[row * cols + col], n = 1;
    if (col + 1 < cols) {
        sum += q[row * cols + col + 1];
        n = 2;
    }
    if (row + 1 < rows) {
        sum += q[(row + 1) * cols + col];
        ++n;
    }
    // n reaches 3 only if both the right and the lower neighbour exist, and only then does the
    // diagonal one. A superblock in the last column of 64x64 blocks with a row below averages two
    // bytes.
    if (n == 3) {
        sum += q[(row + 1) * cols + col + 1];
        n = 4;
    }
    return (uint8_t)(sum / n);
}
