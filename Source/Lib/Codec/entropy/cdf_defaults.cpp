/*
 * Fills a FrameContext with the AV1 default probability tables and walks its arrays, for instance
 * to clear their adaptation counters. The source tables hold rising values, whereas the context
 * stores 32768 minus each value, followed by a counter at the index equal to the symbol count.
 * Coefficient tables are picked by qindex, mode tables do not depend on it, and
 * ryx_aom_reset_entropy_contexts loads both. The walker for_each_frame_context_cdf repeats the
 * alphabet sizes used by the loaders, so an added array or a changed alphabet must be edited in
 * both places.
 */
#include "entropy/cdf_defaults.h"

#include <string.h>

#include "common/av1_tables.h"
#include "base/mem_utils.h"

namespace {

/* `count` AV1 rows of n symbols (n rising values ending at 32768, then the
 * counter slot) into `count` slots `dst_stride` words apart, inverted, with
 * counters 0; src rows are `src_stride` words apart. */
void load(AomCdfProb *dst, int dst_stride, const uint16_t *src, int src_stride, int count, int n) {
    // Writes n + 1 words of each destination slot; when dst_stride is larger, the words after the
    // counter keep their former content.
    for (int a = 0; a < count; ++a) {
        AomCdfProb     *d = dst + a * dst_stride;
        const uint16_t *s = src + a * src_stride;
        // A row 8192, 16384, 32768 becomes 24576, 16384, 0, so a stored row falls and ends at 0.
        for (int i = 0; i < n; ++i) d[i] = (AomCdfProb)(32768 - s[i]);
        d[n] = 0;
    }
}

/* An even distribution of n symbols with counter 0. */
void load_even(AomCdfProb *dst, int n) {
    // Multiplying before dividing keeps rounding errors from adding up: n = 3 gives 21846, 10923,
    // 0, and n = 4 gives 24576, 16384, 8192, 0.
    for (int i = 0; i < n; ++i) dst[i] = (AomCdfProb)(32768 - 32768 * (i + 1) / n);
    dst[n] = 0;
}

/* Whole arrays whose dimensions match the AV1 table: the row length of
 * both is n + 1. */
template <class D, class S> void load_same(D &dst, const S &src, int n) {
    // This compares total bytes, not row lengths, so a wrong n still compiles and would put
    // counters at the wrong words.
    static_assert(sizeof(D) == sizeof(S), "the AV1 table and the slots differ in size");
    const int words = (int)(sizeof(D) / sizeof(AomCdfProb));
    load((AomCdfProb *)&dst, n + 1, (const uint16_t *)&src, n + 1, words / (n + 1), n);
}

// Loads one motion-vector context. The class and fraction tables are indexed by component c, while
// the sign, hp and bit tables have no such dimension and are copied alike into both components.
void load_mv(NmvContext *mv) {
    load(mv->joints_cdf, 5, Default_Mv_Joint_Cdf, 5, 1, 4);
    for (int c = 0; c < 2; ++c) {
        NmvComponent *comp = &mv->comps[c];
        load(comp->classes_cdf, 12, Default_Mv_Class_Cdf[c], 12, 1, 11);
        load(&comp->class0_fp_cdf[0][0], 5, &Default_Mv_Class0_Fr_Cdf[c][0][0], 5, 2, 4);
        load(comp->fp_cdf, 5, Default_Mv_Fr_Cdf[c], 5, 1, 4);
        load(comp->sign_cdf, 3, Default_Mv_Sign_Cdf, 3, 1, 2);
        load(comp->class0_hp_cdf, 3, Default_Mv_Class0_Hp_Cdf, 3, 1, 2);
        load(comp->hp_cdf, 3, Default_Mv_Hp_Cdf, 3, 1, 2);
        load(comp->class0_cdf, 3, Default_Mv_Class0_Bit_Cdf, 3, 1, 2);
        load(&comp->bits_cdf[0][0], 3, &Default_Mv_Bit_Cdf[0][0], 3, 10, 2);
    }
}

// Visits the arrays load_mv fills, with the same alphabet sizes. It handles one context, so motion
// vectors and displacement vectors need a call each.
void visit_mv(NmvContext *mv, void (*visit)(AomCdfProb *, int, void *), void *opaque) {
    visit(mv->joints_cdf, 4, opaque);
    for (NmvComponent &c : mv->comps) {
        visit(c.classes_cdf, 11, opaque);
        for (auto &a : c.class0_fp_cdf) visit(a, 4, opaque);
        visit(c.fp_cdf, 4, opaque);
        visit(c.sign_cdf, 2, opaque);
        visit(c.class0_hp_cdf, 2, opaque);
        visit(c.hp_cdf, 2, opaque);
        visit(c.class0_cdf, 2, opaque);
        for (auto &a : c.bits_cdf) visit(a, 2, opaque);
    }
}

/* Every array of a group of equal alphabets. */
template <class G> void visit_all(G &group, int n, void (*visit)(AomCdfProb *, int, void *), void *opaque) {
    // Steps by n + 1 words, so it fits just groups whose slots are exactly one alphabet plus
    // counter; wider slots need visit_slots or an explicit loop.
    const int words = (int)(sizeof(G) / sizeof(AomCdfProb));
    for (int w = 0; w < words; w += n + 1) visit((AomCdfProb *)&group + w, n, opaque);
}
/* The same when the slot is wider than the alphabet. */
template <class G>
void visit_slots(G &group, int slot, int n, void (*visit)(AomCdfProb *, int, void *), void *opaque) {
    const int words = (int)(sizeof(G) / sizeof(AomCdfProb));
    // The visitor still receives n, not the slot width: with slot 15 and n = 13 the counter is
    // word 13, and word 14 is left out.
    for (int w = 0; w < words; w += slot) visit((AomCdfProb *)&group + w, n, opaque);
}

void zero_counter(AomCdfProb *cdf, int n, void *) { cdf[n] = 0; }

} // namespace

// Maps qindex to one of four table sets with inclusive upper bounds: 20 gives 0, 21 and 60 give 1,
// 120 gives 2 and 121 gives 3.
extern "C" int coef_cdf_q_context(int qindex) { return qindex <= 20 ? 0 : qindex <= 60 ? 1 : qindex <= 120 ? 2 : 3; }

extern "C" void ryx_aom_init_coef_cdfs(FrameContext *fc, int qindex) {
    const int q = coef_cdf_q_context(qindex);
    load_same(fc->txb_skip_cdf, Default_Txb_Skip_Cdf[q], 2);
    for (int t = 0; t < CDF_TX_SIZE_CONTEXTS; ++t)
        for (int p = 0; p < CDF_PLANE_TYPES; ++p)
            for (int c = 0; c < CDF_EOB_EXTRA_CONTEXTS; ++c) {
                // A negative row marks a context without a row in the AV1 table. It gets the even
                // pair 16384, 0, so that its slot still holds a valid distribution.
                const int row = eob_extra_cdf_row(c);
                if (row < 0)
                    load_even(fc->eob_extra_cdf[t][p][c], 2);
                else
                    load(fc->eob_extra_cdf[t][p][c], 3, Default_Eob_Extra_Cdf[q][t][p][row], 3, 1, 2);
            }
    load_same(fc->dc_sign_cdf, Default_Dc_Sign_Cdf[q], 2);
    load_same(fc->eob_flag_cdf16, Default_Eob_Pt_16_Cdf[q], 5);
    load_same(fc->eob_flag_cdf32, Default_Eob_Pt_32_Cdf[q], 6);
    load_same(fc->eob_flag_cdf64, Default_Eob_Pt_64_Cdf[q], 7);
    load_same(fc->eob_flag_cdf128, Default_Eob_Pt_128_Cdf[q], 8);
    load_same(fc->eob_flag_cdf256, Default_Eob_Pt_256_Cdf[q], 9);
    for (int p = 0; p < CDF_PLANE_TYPES; ++p)
        for (int c = 0; c < 2; ++c) {
            // The 512 and 1024 tables have no dimension for c, so one row per plane type serves
            // the contexts eob_pt_large_cdf_row accepts; the others start even over 10 and 11
            // symbols.
            if (eob_pt_large_cdf_row(c) < 0) {
                load_even(fc->eob_flag_cdf512[p][c], 10);
                load_even(fc->eob_flag_cdf1024[p][c], 11);
            } else {
                load(fc->eob_flag_cdf512[p][c], 11, Default_Eob_Pt_512_Cdf[q][p], 11, 1, 10);
                load(fc->eob_flag_cdf1024[p][c], 12, Default_Eob_Pt_1024_Cdf[q][p], 12, 1, 11);
            }
        }
    load_same(fc->coeff_base_eob_cdf, Default_Coeff_Base_Eob_Cdf[q], 3);
    load_same(fc->coeff_base_cdf, Default_Coeff_Base_Cdf[q], 4);
    load_same(fc->coeff_br_cdf, Default_Coeff_Br_Cdf[q], 4);
}

// Loads what lies outside the coefficient tables. Groups laid out like their AV1 table go through
// load_same; those with wider slots, absent rows or mixed alphabets are loaded piece by piece.
extern "C" void ryx_aom_init_mode_cdfs(FrameContext *fc) {
    load_same(fc->newmv_cdf, Default_New_Mv_Cdf, 2);
    load_same(fc->zeromv_cdf, Default_Zero_Mv_Cdf, 2);
    load_same(fc->refmv_cdf, Default_Ref_Mv_Cdf, 2);
    load_same(fc->drl_cdf, Default_Drl_Mode_Cdf, 2);
    load_same(fc->inter_compound_mode_cdf, Default_Compound_Mode_Cdf, 8);
    load_same(fc->compound_type_cdf, Default_Compound_Type_Cdf, 2);
    load_same(fc->wedge_idx_cdf, Default_Wedge_Index_Cdf, 16);
    for (int g = 0; g < 4; ++g) {
        const int row = interintra_cdf_row(g);
        if (row < 0) {
            load_even(fc->interintra_cdf[g], 2);
            load_even(fc->interintra_mode_cdf[g], 4);
        } else {
            load(fc->interintra_cdf[g], 3, Default_Inter_Intra_Cdf[row], 3, 1, 2);
            load(fc->interintra_mode_cdf[g], 5, Default_Inter_Intra_Mode_Cdf[row], 5, 1, 4);
        }
    }
    load_same(fc->wedge_interintra_cdf, Default_Wedge_Inter_Intra_Cdf, 2);
    load_same(fc->motion_mode_cdf, Default_Motion_Mode_Cdf, 3);
    load_same(fc->obmc_cdf, Default_Use_Obmc_Cdf, 2);
    load_same(fc->palette_y_size_cdf, Default_Palette_Y_Size_Cdf, 7);
    load_same(fc->palette_uv_size_cdf, Default_Palette_Uv_Size_Cdf, 7);
    // Each palette size has its own table with a different row width; the pointers let one loop
    // cover sizes 2 to 8.
    const uint16_t *const y_colors[CDF_PALETTE_SIZES] = {
        &Default_Palette_Size_2_Y_Color_Cdf[0][0], &Default_Palette_Size_3_Y_Color_Cdf[0][0],
        &Default_Palette_Size_4_Y_Color_Cdf[0][0], &Default_Palette_Size_5_Y_Color_Cdf[0][0],
        &Default_Palette_Size_6_Y_Color_Cdf[0][0], &Default_Palette_Size_7_Y_Color_Cdf[0][0],
        &Default_Palette_Size_8_Y_Color_Cdf[0][0]};
    const uint16_t *const uv_colors[CDF_PALETTE_SIZES] = {
        &Default_Palette_Size_2_Uv_Color_Cdf[0][0], &Default_Palette_Size_3_Uv_Color_Cdf[0][0],
        &Default_Palette_Size_4_Uv_Color_Cdf[0][0], &Default_Palette_Size_5_Uv_Color_Cdf[0][0],
        &Default_Palette_Size_6_Uv_Color_Cdf[0][0], &Default_Palette_Size_7_Uv_Color_Cdf[0][0],
        &Default_Palette_Size_8_Uv_Color_Cdf[0][0]};
    for (int s = 0; s < CDF_PALETTE_SIZES; ++s) {
        const int n = s + 2;
        // Source rows are n + 1 words, destination slots 9, room for 8 colours and a counter. For
        // s = 0, three words go into each slot and the other six are not written.
        load(fc->palette_y_color_index_cdf[s][0], 9, y_colors[s], n + 1, CDF_PALETTE_COLOR_CONTEXTS, n);
        load(fc->palette_uv_color_index_cdf[s][0], 9, uv_colors[s], n + 1, CDF_PALETTE_COLOR_CONTEXTS, n);
    }
    load_same(fc->palette_y_mode_cdf, Default_Palette_Y_Mode_Cdf, 2);
    load_same(fc->palette_uv_mode_cdf, Default_Palette_Uv_Mode_Cdf, 2);
    load_same(fc->comp_inter_cdf, Default_Comp_Mode_Cdf, 2);
    load_same(fc->single_ref_cdf, Default_Single_Ref_Cdf, 2);
    load_same(fc->comp_ref_type_cdf, Default_Comp_Ref_Type_Cdf, 2);
    load_same(fc->uni_comp_ref_cdf, Default_Uni_Comp_Ref_Cdf, 2);
    load_same(fc->comp_ref_cdf, Default_Comp_Ref_Cdf, 2);
    load_same(fc->comp_bwdref_cdf, Default_Comp_Bwd_Ref_Cdf, 2);
    load_same(fc->txfm_partition_cdf, Default_Txfm_Split_Cdf, 2);
    load_same(fc->compound_index_cdf, Default_Compound_Idx_Cdf, 2);
    load_same(fc->comp_group_idx_cdf, Default_Comp_Group_Idx_Cdf, 2);
    load_same(fc->skip_mode_cdfs, Default_Skip_Mode_Cdf, 2);
    load_same(fc->skip_cdfs, Default_Skip_Cdf, 2);
    load_same(fc->intra_inter_cdf, Default_Is_Inter_Cdf, 2);
    load_mv(&fc->nmvc);
    load_mv(&fc->ndvc); // displacement vectors start from the motion-vector defaults
    load_same(fc->intrabc_cdf, Default_Intrabc_Cdf, 2);
    // No AV1 table is used here; the eight symbols start even, in steps of 4096 from 28672 down to
    // 0.
    load_even(fc->seg_tree_cdf, 8);
    load_same(fc->seg_pred_cdf, Default_Segment_Id_Predicted_Cdf, 2);
    load_same(fc->seg_spatial_pred_cdf, Default_Segment_Id_Cdf, 8);
    load_same(fc->filter_intra_cdfs, Default_Filter_Intra_Cdf, 2);
    load_same(fc->filter_intra_mode_cdf, Default_Filter_Intra_Mode_Cdf, 5);
    load_same(fc->switchable_restore_cdf, Default_Restoration_Type_Cdf, 3);
    load_same(fc->wiener_restore_cdf, Default_Use_Wiener_Cdf, 2);
    load_same(fc->sgrproj_restore_cdf, Default_Use_Sgrproj_Cdf, 2);
    load_same(fc->y_mode_cdf, Default_Y_Mode_Cdf, 13);
    // Index 0 is the case without chroma-from-luma, 13 symbols in source rows of 14 words; index 1
    // has one symbol more. Both use 15-word slots, so the counter sits at word 13 or 14.
    load(fc->uv_mode_cdf[0][0], 15, &Default_Uv_Mode_Cfl_Not_Allowed_Cdf[0][0], 14, CDF_INTRA_MODES, 13);
    load(fc->uv_mode_cdf[1][0], 15, &Default_Uv_Mode_Cfl_Allowed_Cdf[0][0], 15, CDF_INTRA_MODES, 14);
    // Four contexts for each of five block widths share slots of 11 words. Width 8 has 4 symbols,
    // 128 has 8 and the rest 10; partition_cdf_symbols must return the same numbers for these
    // rows, or the walker would address the wrong counter word.
    load(fc->partition_cdf[0], 11, &Default_Partition_W8_Cdf[0][0], 5, 4, 4);
    load(fc->partition_cdf[4], 11, &Default_Partition_W16_Cdf[0][0], 11, 4, 10);
    load(fc->partition_cdf[8], 11, &Default_Partition_W32_Cdf[0][0], 11, 4, 10);
    load(fc->partition_cdf[12], 11, &Default_Partition_W64_Cdf[0][0], 11, 4, 10);
    load(fc->partition_cdf[16], 11, &Default_Partition_W128_Cdf[0][0], 9, 4, 8);
    load_same(fc->switchable_interp_cdf, Default_Interp_Filter_Cdf, 3);
    load_same(fc->kf_y_cdf, Default_Intra_Frame_Y_Mode_Cdf, 13);
    load_same(fc->angle_delta_cdf, Default_Angle_Delta_Cdf, 7);
    // The first category has two symbols and the other three have three, all in 4-word slots with
    // three contexts each.
    load(fc->tx_size_cdf[0][0], 4, &Default_Tx_8x8_Cdf[0][0], 3, 3, 2);
    load(fc->tx_size_cdf[1][0], 4, &Default_Tx_16x16_Cdf[0][0], 4, 3, 3);
    load(fc->tx_size_cdf[2][0], 4, &Default_Tx_32x32_Cdf[0][0], 4, 3, 3);
    load(fc->tx_size_cdf[3][0], 4, &Default_Tx_64x64_Cdf[0][0], 4, 3, 3);
    load_same(fc->delta_q_cdf, Default_Delta_Q_Cdf, 4);
    for (auto &multi : fc->delta_lf_multi_cdf) load(multi, 5, Default_Delta_Lf_Cdf, 5, 1, 4);
    load_same(fc->delta_lf_cdf, Default_Delta_Lf_Cdf, 4);
    // The loops below skip set 0 and write n + 1 words of a 17-word slot, so clearing first keeps
    // set 0 and any slot tails at zero instead of leftover values.
    memset(fc->intra_ext_tx_cdf, 0, sizeof(fc->intra_ext_tx_cdf));
    memset(fc->inter_ext_tx_cdf, 0, sizeof(fc->inter_ext_tx_cdf));
    for (int set = 1; set < 3; ++set)
        for (int sqr = 0; sqr < 4; ++sqr) {
            // The row depends on both set and sqr, the symbol count on the set alone; without a
            // row, every intra mode of that pair starts even.
            const int row = intra_tx_type_cdf_row(set, sqr);
            const int n   = intra_tx_type_symbols(set);
            for (int m = 0; m < CDF_INTRA_MODES; ++m) {
                AomCdfProb *dst = fc->intra_ext_tx_cdf[set][sqr][m];
                if (row < 0)
                    load_even(dst, n);
                else if (set == 1)
                    load(dst, 17, Default_Intra_Tx_Type_Set1_Cdf[row][m], 8, 1, n);
                else
                    load(dst, 17, Default_Intra_Tx_Type_Set2_Cdf[row][m], 6, 1, n);
            }
        }
    for (int set = 1; set < 4; ++set)
        for (int sqr = 0; sqr < 4; ++sqr) {
            // Set 2 has a single source row, so there the returned row matters just by its sign;
            // sets 1 and 3 use it as an index.
            const int   row = inter_tx_type_cdf_row(set, sqr);
            const int   n   = inter_tx_type_symbols(set);
            AomCdfProb *dst = fc->inter_ext_tx_cdf[set][sqr];
            if (row < 0)
                load_even(dst, n);
            else if (set == 1)
                load(dst, 17, Default_Inter_Tx_Type_Set1_Cdf[row], 17, 1, n);
            else if (set == 2)
                load(dst, 17, Default_Inter_Tx_Type_Set2_Cdf, 13, 1, n);
            else
                load(dst, 17, Default_Inter_Tx_Type_Set3_Cdf[row], 3, 1, n);
        }
    load_same(fc->cfl_sign_cdf, Default_Cfl_Sign_Cdf, 8);
    load_same(fc->cfl_alpha_cdf, Default_Cfl_Alpha_Cdf, 16);
}

// Overwrites the adapted probabilities and counters of coder->fc, so call it where no earlier
// adaptation is to be kept. The two loaders fill separate arrays, and their order does not matter.
extern "C" int ryx_aom_reset_entropy_contexts(EntropyCoder *coder, int qindex) {
    ryx_aom_init_coef_cdfs(coder->fc, qindex);
    ryx_aom_init_mode_cdfs(coder->fc);
    return 0;
}

// Clears one word in each of count slots: count 3, stride 5 and index 4 clear words 4, 9 and 14.
// The caller must pass the symbol count as index, since the counter sits there.
extern "C" void reset_cdf_counters_strided(AomCdfProb *first, int count, int stride, int index) {
    for (int k = 0; k < count; ++k) first[k * stride + index] = 0;
}

extern "C" void reset_mv_cdf_counters(NmvContext *group) { visit_mv(group, zero_counter, nullptr); }

// Leaves the probabilities untouched, so adaptation so far survives while each counter restarts
// from 0.
extern "C" void ryx_aom_reset_cdf_symbol_counters(FrameContext *fc) {
    for_each_frame_context_cdf(fc, zero_counter, nullptr);
}

// Calls visit once per array with its first word, its symbol count n and opaque unchanged. Word n
// is the counter, so a visitor may use n + 1 words. The calls come in a fixed order, so walks over
// two contexts pair up array by array.
extern "C" void for_each_frame_context_cdf(FrameContext *fc, void (*visit)(AomCdfProb *, int, void *),
                                           void *opaque) {
    visit_all(fc->txb_skip_cdf, 2, visit, opaque);
    visit_all(fc->eob_extra_cdf, 2, visit, opaque);
    visit_all(fc->dc_sign_cdf, 2, visit, opaque);
    visit_all(fc->eob_flag_cdf16, 5, visit, opaque);
    visit_all(fc->eob_flag_cdf32, 6, visit, opaque);
    visit_all(fc->eob_flag_cdf64, 7, visit, opaque);
    visit_all(fc->eob_flag_cdf128, 8, visit, opaque);
    visit_all(fc->eob_flag_cdf256, 9, visit, opaque);
    visit_all(fc->eob_flag_cdf512, 10, visit, opaque);
    visit_all(fc->eob_flag_cdf1024, 11, visit, opaque);
    visit_all(fc->coeff_base_eob_cdf, 3, visit, opaque);
    visit_all(fc->coeff_base_cdf, 4, visit, opaque);
    visit_all(fc->coeff_br_cdf, 4, visit, opaque);
    visit_all(fc->newmv_cdf, 2, visit, opaque);
    visit_all(fc->zeromv_cdf, 2, visit, opaque);
    visit_all(fc->refmv_cdf, 2, visit, opaque);
    visit_all(fc->drl_cdf, 2, visit, opaque);
    visit_all(fc->inter_compound_mode_cdf, 8, visit, opaque);
    visit_all(fc->compound_type_cdf, 2, visit, opaque);
    visit_all(fc->wedge_idx_cdf, 16, visit, opaque);
    visit_all(fc->interintra_cdf, 2, visit, opaque);
    visit_all(fc->wedge_interintra_cdf, 2, visit, opaque);
    visit_all(fc->interintra_mode_cdf, 4, visit, opaque);
    visit_all(fc->motion_mode_cdf, 3, visit, opaque);
    visit_all(fc->obmc_cdf, 2, visit, opaque);
    visit_all(fc->palette_y_size_cdf, 7, visit, opaque);
    visit_all(fc->palette_uv_size_cdf, 7, visit, opaque);
    // Slots here are 9 words wide whatever the palette size, so visit_all would step wrongly; each
    // row is passed with its own s + 2 symbols.
    for (int s = 0; s < CDF_PALETTE_SIZES; ++s)
        for (auto &a : fc->palette_y_color_index_cdf[s]) visit(a, s + 2, opaque);
    for (int s = 0; s < CDF_PALETTE_SIZES; ++s)
        for (auto &a : fc->palette_uv_color_index_cdf[s]) visit(a, s + 2, opaque);
    visit_all(fc->palette_y_mode_cdf, 2, visit, opaque);
    visit_all(fc->palette_uv_mode_cdf, 2, visit, opaque);
    visit_all(fc->comp_inter_cdf, 2, visit, opaque);
    visit_all(fc->single_ref_cdf, 2, visit, opaque);
    visit_all(fc->comp_ref_type_cdf, 2, visit, opaque);
    visit_all(fc->uni_comp_ref_cdf, 2, visit, opaque);
    visit_all(fc->comp_ref_cdf, 2, visit, opaque);
    visit_all(fc->comp_bwdref_cdf, 2, visit, opaque);
    visit_all(fc->txfm_partition_cdf, 2, visit, opaque);
    visit_all(fc->compound_index_cdf, 2, visit, opaque);
    visit_all(fc->comp_group_idx_cdf, 2, visit, opaque);
    visit_all(fc->skip_mode_cdfs, 2, visit, opaque);
    visit_all(fc->skip_cdfs, 2, visit, opaque);
    visit_all(fc->intra_inter_cdf, 2, visit, opaque);
    visit_mv(&fc->nmvc, visit, opaque);
    visit_mv(&fc->ndvc, visit, opaque);
    visit_all(fc->intrabc_cdf, 2, visit, opaque);
    visit_all(fc->seg_tree_cdf, 8, visit, opaque);
    visit_all(fc->seg_pred_cdf, 2, visit, opaque);
    visit_all(fc->seg_spatial_pred_cdf, 8, visit, opaque);
    visit_all(fc->filter_intra_cdfs, 2, visit, opaque);
    visit_all(fc->filter_intra_mode_cdf, 5, visit, opaque);
    visit_all(fc->switchable_restore_cdf, 3, visit, opaque);
    visit_all(fc->wiener_restore_cdf, 2, visit, opaque);
    visit_all(fc->sgrproj_restore_cdf, 2, visit, opaque);
    visit_all(fc->y_mode_cdf, 13, visit, opaque);
    visit_slots(fc->uv_mode_cdf[0], 15, 13, visit, opaque);
    visit_slots(fc->uv_mode_cdf[1], 15, 14, visit, opaque);
    // The alphabet varies with the block width, so the count is looked up for each context.
    for (int i = 0; i < CDF_PARTITION_CONTEXTS; ++i) visit(fc->partition_cdf[i], partition_cdf_symbols(i), opaque);
    visit_all(fc->switchable_interp_cdf, 3, visit, opaque);
    visit_all(fc->kf_y_cdf, 13, visit, opaque);
    visit_all(fc->angle_delta_cdf, 7, visit, opaque);
    // For c = 0 the counter is word 2 of the 4-word slot, for the others word 3.
    for (int c = 0; c < 4; ++c) visit_slots(fc->tx_size_cdf[c], 4, c ? 3 : 2, visit, opaque);
    visit_all(fc->delta_q_cdf, 4, visit, opaque);
    visit_all(fc->delta_lf_multi_cdf, 4, visit, opaque);
    visit_all(fc->delta_lf_cdf, 4, visit, opaque);
    // Set 0 is skipped as in the loader, which leaves it all zero and holding no distribution.
    for (int set = 1; set < 3; ++set) visit_slots(fc->intra_ext_tx_cdf[set], 17, intra_tx_type_symbols(set), visit, opaque);
    for (int set = 1; set < 4; ++set) visit_slots(fc->inter_ext_tx_cdf[set], 17, inter_tx_type_symbols(set), visit, opaque);
    visit_all(fc->cfl_sign_cdf, 8, visit, opaque);
    visit_all(fc->cfl_alpha_cdf, 16, visit, opaque);
}
