/* The default CDFs of a frame context: symbols coded with every array of a
 * loaded context are decoded by the AV1 symbol decoder with CDFs taken
 * straight from the AV1 Default_*_Cdf tables, for every quantizer bucket;
 * the counters start at 0 and their reset changes no probability. */
#include <string.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "support/av1_symbol_decoder.h"
#include "common/av1_tables.h"
#include "entropy/cdf_defaults.h"
#include "entropy/entropy_coding.h"
#include "gtest/gtest.h"

namespace {

/* One array of the context and the AV1 row it must start from (null: the
 * slot has no AV1 row and starts even). */
struct Entry {
    // Points into the FrameContext itself, not at a copy: writing through it changes the context,
    // and it is valid only while that context lives. The n probabilities come first and the
    // adaptation counter sits at cdf[n], even where the slot is wider than n + 1 words.
    AomCdfProb     *cdf;
    // Alphabet size, which also locates the counter. It can be smaller than the slot allows, so it
    // has to be given per array and cannot be worked out from the array's dimension.
    int             n;
    // First of n + 1 words in the AV1 table: n rising values ending at 32768, then the counter.
    // The decoding test copies them and leaves the table alone.
    const uint16_t *av1;
};

// A flat list of the arrays, built by av1_layout(), so the tests can set, check and code them in
// one loop without knowing the context's shape.
struct Layout {
    std::vector<Entry> entries;
    void add(AomCdfProb *cdf, int n, const uint16_t *av1) { entries.push_back({cdf, n, av1}); }
    /* count arrays of n symbols, `slot` and `row` words apart. */
    void add_rows(AomCdfProb *cdf, int slot, int n, const uint16_t *av1, int row, int count) {
        // The two strides differ where a slot is padded. For uv_mode_cdf[0] the context moves 15
        // words per array and the AV1 table 14. The null check comes before the arithmetic, so a
        // group without AV1 rows gives null in each entry.
        for (int i = 0; i < count; ++i) add(cdf + i * slot, n, av1 ? av1 + i * row : nullptr);
    }
};

// Used for both nmvc and ndvc, which start from the same AV1 rows. Classes and fractions are
// looked up per component; sign, high precision, class-0 bit and integer bits use one default for
// both components.
void add_mv(Layout &l, NmvContext &mv) {
    l.add(mv.joints_cdf, 4, Default_Mv_Joint_Cdf);
    for (int c = 0; c < 2; ++c) {
        NmvComponent &m = mv.comps[c];
        l.add(m.classes_cdf, 11, Default_Mv_Class_Cdf[c]);
        l.add(m.class0_fp_cdf[0], 4, Default_Mv_Class0_Fr_Cdf[c][0]);
        l.add(m.class0_fp_cdf[1], 4, Default_Mv_Class0_Fr_Cdf[c][1]);
        l.add(m.fp_cdf, 4, Default_Mv_Fr_Cdf[c]);
        l.add(m.sign_cdf, 2, Default_Mv_Sign_Cdf);
        l.add(m.class0_hp_cdf, 2, Default_Mv_Class0_Hp_Cdf);
        l.add(m.hp_cdf, 2, Default_Mv_Hp_Cdf);
        l.add(m.class0_cdf, 2, Default_Mv_Class0_Bit_Cdf);
        for (int b = 0; b < 10; ++b) l.add(m.bits_cdf[b], 2, Default_Mv_Bit_Cdf[b]);
    }
}

/* Every array of the context with its AV1 default, from the AV1 CDF
 * selection rules (eob_extra by eobPt - 3, inter-intra by size group - 1,
 * transform types by set and Tx_Size_Sqr). */
Layout av1_layout(FrameContext &fc, int q) {
    Layout l;
    // Multi-dimensional arrays are walked as one flat run from their first element, which relies
    // on the rows being contiguous. The count is the product of the outer dimensions, here 5 * 13
    // = 65 arrays of 2 symbols plus a counter.
    l.add_rows(&fc.txb_skip_cdf[0][0][0], 3, 2, &Default_Txb_Skip_Cdf[q][0][0][0], 3, 5 * 13);
    // The context keeps 22 slots per plane type but AV1 defines nine. Slot 3 takes row 0 and slot
    // 11 takes row 8; slots 0 to 2 and 12 to 21 have no row and must start even.
    for (int t = 0; t < 5; ++t)
        for (int p = 0; p < 2; ++p)
            for (int c = 0; c < 22; ++c)
                l.add(fc.eob_extra_cdf[t][p][c], 2, c >= 3 && c <= 11 ? Default_Eob_Extra_Cdf[q][t][p][c - 3] : nullptr);
    l.add_rows(&fc.dc_sign_cdf[0][0][0], 3, 2, &Default_Dc_Sign_Cdf[q][0][0][0], 3, 6);
    l.add_rows(&fc.eob_flag_cdf16[0][0][0], 6, 5, &Default_Eob_Pt_16_Cdf[q][0][0][0], 6, 4);
    l.add_rows(&fc.eob_flag_cdf32[0][0][0], 7, 6, &Default_Eob_Pt_32_Cdf[q][0][0][0], 7, 4);
    l.add_rows(&fc.eob_flag_cdf64[0][0][0], 8, 7, &Default_Eob_Pt_64_Cdf[q][0][0][0], 8, 4);
    l.add_rows(&fc.eob_flag_cdf128[0][0][0], 9, 8, &Default_Eob_Pt_128_Cdf[q][0][0][0], 9, 4);
    l.add_rows(&fc.eob_flag_cdf256[0][0][0], 10, 9, &Default_Eob_Pt_256_Cdf[q][0][0][0], 10, 4);
    // From 512 coefficients on, the AV1 table has no context dimension, just a row per plane type.
    // It belongs to index 0; index 1 is expected to be even.
    for (int p = 0; p < 2; ++p) {
        l.add(fc.eob_flag_cdf512[p][0], 10, Default_Eob_Pt_512_Cdf[q][p]);
        l.add(fc.eob_flag_cdf512[p][1], 10, nullptr);
    }
    for (int p = 0; p < 2; ++p) {
        l.add(fc.eob_flag_cdf1024[p][0], 11, Default_Eob_Pt_1024_Cdf[q][p]);
        l.add(fc.eob_flag_cdf1024[p][1], 11, nullptr);
    }
    l.add_rows(&fc.coeff_base_eob_cdf[0][0][0][0], 4, 3, &Default_Coeff_Base_Eob_Cdf[q][0][0][0][0], 4, 40);
    l.add_rows(&fc.coeff_base_cdf[0][0][0][0], 5, 4, &Default_Coeff_Base_Cdf[q][0][0][0][0], 5, 5 * 2 * 42);
    l.add_rows(&fc.coeff_br_cdf[0][0][0][0], 5, 4, &Default_Coeff_Br_Cdf[q][0][0][0][0], 5, 5 * 2 * 21);
    l.add_rows(fc.newmv_cdf[0], 3, 2, Default_New_Mv_Cdf[0], 3, 6);
    l.add_rows(fc.zeromv_cdf[0], 3, 2, Default_Zero_Mv_Cdf[0], 3, 2);
    l.add_rows(fc.refmv_cdf[0], 3, 2, Default_Ref_Mv_Cdf[0], 3, 6);
    l.add_rows(fc.drl_cdf[0], 3, 2, Default_Drl_Mode_Cdf[0], 3, 3);
    l.add_rows(fc.inter_compound_mode_cdf[0], 9, 8, Default_Compound_Mode_Cdf[0], 9, 8);
    l.add_rows(fc.compound_type_cdf[0], 3, 2, Default_Compound_Type_Cdf[0], 3, 22);
    l.add_rows(fc.wedge_idx_cdf[0], 17, 16, Default_Wedge_Index_Cdf[0], 17, 22);
    // Size group 0 has no row in AV1, so groups 1 to 3 read rows 0 to 2 and group 0 starts even.
    // The mode CDFs below follow the same shift.
    for (int g = 0; g < 4; ++g) l.add(fc.interintra_cdf[g], 2, g ? Default_Inter_Intra_Cdf[g - 1] : nullptr);
    l.add_rows(fc.wedge_interintra_cdf[0], 3, 2, Default_Wedge_Inter_Intra_Cdf[0], 3, 22);
    for (int g = 0; g < 4; ++g) l.add(fc.interintra_mode_cdf[g], 4, g ? Default_Inter_Intra_Mode_Cdf[g - 1] : nullptr);
    l.add_rows(fc.motion_mode_cdf[0], 4, 3, Default_Motion_Mode_Cdf[0], 4, 22);
    l.add_rows(fc.obmc_cdf[0], 3, 2, Default_Use_Obmc_Cdf[0], 3, 22);
    l.add_rows(fc.palette_y_size_cdf[0], 8, 7, Default_Palette_Y_Size_Cdf[0], 8, 7);
    l.add_rows(fc.palette_uv_size_cdf[0], 8, 7, Default_Palette_Uv_Size_Cdf[0], 8, 7);
    const uint16_t *y[7]  = {Default_Palette_Size_2_Y_Color_Cdf[0], Default_Palette_Size_3_Y_Color_Cdf[0],
                             Default_Palette_Size_4_Y_Color_Cdf[0], Default_Palette_Size_5_Y_Color_Cdf[0],
                             Default_Palette_Size_6_Y_Color_Cdf[0], Default_Palette_Size_7_Y_Color_Cdf[0],
                             Default_Palette_Size_8_Y_Color_Cdf[0]};
    const uint16_t *uv[7] = {Default_Palette_Size_2_Uv_Color_Cdf[0], Default_Palette_Size_3_Uv_Color_Cdf[0],
                             Default_Palette_Size_4_Uv_Color_Cdf[0], Default_Palette_Size_5_Uv_Color_Cdf[0],
                             Default_Palette_Size_6_Uv_Color_Cdf[0], Default_Palette_Size_7_Uv_Color_Cdf[0],
                             Default_Palette_Size_8_Uv_Color_Cdf[0]};
    // Index s stands for a palette of s + 2 colours. Slots are 9 words for all sizes while AV1
    // rows are packed to s + 3. With s = 0 the alphabet is 2, the counter is word 2 of the slot,
    // and the next AV1 row begins 3 words later.
    for (int s = 0; s < 7; ++s) l.add_rows(fc.palette_y_color_index_cdf[s][0], 9, s + 2, y[s], s + 3, 5);
    for (int s = 0; s < 7; ++s) l.add_rows(fc.palette_uv_color_index_cdf[s][0], 9, s + 2, uv[s], s + 3, 5);
    l.add_rows(fc.palette_y_mode_cdf[0][0], 3, 2, Default_Palette_Y_Mode_Cdf[0][0], 3, 21);
    l.add_rows(fc.palette_uv_mode_cdf[0], 3, 2, Default_Palette_Uv_Mode_Cdf[0], 3, 2);
    l.add_rows(fc.comp_inter_cdf[0], 3, 2, Default_Comp_Mode_Cdf[0], 3, 5);
    l.add_rows(fc.single_ref_cdf[0][0], 3, 2, Default_Single_Ref_Cdf[0][0], 3, 18);
    l.add_rows(fc.comp_ref_type_cdf[0], 3, 2, Default_Comp_Ref_Type_Cdf[0], 3, 5);
    l.add_rows(fc.uni_comp_ref_cdf[0][0], 3, 2, Default_Uni_Comp_Ref_Cdf[0][0], 3, 9);
    l.add_rows(fc.comp_ref_cdf[0][0], 3, 2, Default_Comp_Ref_Cdf[0][0], 3, 9);
    l.add_rows(fc.comp_bwdref_cdf[0][0], 3, 2, Default_Comp_Bwd_Ref_Cdf[0][0], 3, 6);
    l.add_rows(fc.txfm_partition_cdf[0], 3, 2, Default_Txfm_Split_Cdf[0], 3, 21);
    l.add_rows(fc.compound_index_cdf[0], 3, 2, Default_Compound_Idx_Cdf[0], 3, 6);
    l.add_rows(fc.comp_group_idx_cdf[0], 3, 2, Default_Comp_Group_Idx_Cdf[0], 3, 6);
    l.add_rows(fc.skip_mode_cdfs[0], 3, 2, Default_Skip_Mode_Cdf[0], 3, 3);
    l.add_rows(fc.skip_cdfs[0], 3, 2, Default_Skip_Cdf[0], 3, 3);
    l.add_rows(fc.intra_inter_cdf[0], 3, 2, Default_Is_Inter_Cdf[0], 3, 4);
    add_mv(l, fc.nmvc);
    add_mv(l, fc.ndvc);
    l.add(fc.intrabc_cdf, 2, Default_Intrabc_Cdf);
    l.add(fc.seg_tree_cdf, 8, nullptr);
    l.add_rows(fc.seg_pred_cdf[0], 3, 2, Default_Segment_Id_Predicted_Cdf[0], 3, 3);
    l.add_rows(fc.seg_spatial_pred_cdf[0], 9, 8, Default_Segment_Id_Cdf[0], 9, 3);
    l.add_rows(fc.filter_intra_cdfs[0], 3, 2, Default_Filter_Intra_Cdf[0], 3, 22);
    l.add(fc.filter_intra_mode_cdf, 5, Default_Filter_Intra_Mode_Cdf);
    l.add(fc.switchable_restore_cdf, 3, Default_Restoration_Type_Cdf);
    l.add(fc.wiener_restore_cdf, 2, Default_Use_Wiener_Cdf);
    l.add(fc.sgrproj_restore_cdf, 2, Default_Use_Sgrproj_Cdf);
    l.add_rows(fc.y_mode_cdf[0], 14, 13, Default_Y_Mode_Cdf[0], 14, 4);
    // Without chroma from luma there are 13 symbols in a slot sized for 14, so the counter is at
    // word 13, not 14. Using the slot width for the alphabet would test the wrong word.
    l.add_rows(fc.uv_mode_cdf[0][0], 15, 13, Default_Uv_Mode_Cfl_Not_Allowed_Cdf[0], 14, 13);
    l.add_rows(fc.uv_mode_cdf[1][0], 15, 14, Default_Uv_Mode_Cfl_Allowed_Cdf[0], 15, 13);
    // Four contexts per block size, in 11-word slots. The alphabet is 4 for the smallest blocks,
    // 10 for the middle sizes and 8 for the largest, which moves the counter to word 4, 10 or 8.
    l.add_rows(fc.partition_cdf[0], 11, 4, Default_Partition_W8_Cdf[0], 5, 4);
    l.add_rows(fc.partition_cdf[4], 11, 10, Default_Partition_W16_Cdf[0], 11, 4);
    l.add_rows(fc.partition_cdf[8], 11, 10, Default_Partition_W32_Cdf[0], 11, 4);
    l.add_rows(fc.partition_cdf[12], 11, 10, Default_Partition_W64_Cdf[0], 11, 4);
    l.add_rows(fc.partition_cdf[16], 11, 8, Default_Partition_W128_Cdf[0], 9, 4);
    l.add_rows(fc.switchable_interp_cdf[0], 4, 3, Default_Interp_Filter_Cdf[0], 4, 16);
    l.add_rows(fc.kf_y_cdf[0][0], 14, 13, Default_Intra_Frame_Y_Mode_Cdf[0][0], 14, 25);
    l.add_rows(fc.angle_delta_cdf[0], 8, 7, Default_Angle_Delta_Cdf[0], 8, 8);
    // The smallest category has just two choices, so its AV1 rows are 3 words apart while the
    // context keeps 4-word slots for all categories.
    l.add_rows(fc.tx_size_cdf[0][0], 4, 2, Default_Tx_8x8_Cdf[0], 3, 3);
    l.add_rows(fc.tx_size_cdf[1][0], 4, 3, Default_Tx_16x16_Cdf[0], 4, 3);
    l.add_rows(fc.tx_size_cdf[2][0], 4, 3, Default_Tx_32x32_Cdf[0], 4, 3);
    l.add_rows(fc.tx_size_cdf[3][0], 4, 3, Default_Tx_64x64_Cdf[0], 4, 3);
    l.add(fc.delta_q_cdf, 4, Default_Delta_Q_Cdf);
    // The four separate loop filter deltas and the single one below share one AV1 row, but each is
    // its own array and adapts on its own.
    for (int i = 0; i < 4; ++i) l.add(fc.delta_lf_multi_cdf[i], 4, Default_Delta_Lf_Cdf);
    l.add(fc.delta_lf_cdf, 4, Default_Delta_Lf_Cdf);
    // Set 0 is not listed. The comparison with the library's walk would fail if the library
    // visited it, so both sides have to agree on leaving it out.
    for (int set = 1; set < 3; ++set)
        for (int sqr = 0; sqr < 4; ++sqr)
            for (int m = 0; m < 13; ++m) {
                const uint16_t *row = nullptr;
                // Set 1 has AV1 rows for the two smallest square sizes and set 2 for the three
                // smallest. The larger sizes still have slots in the context, which stay null here
                // and are expected to be even.
                if (set == 1 && sqr < 2)
                    row = Default_Intra_Tx_Type_Set1_Cdf[sqr][m];
                if (set == 2 && sqr < 3)
                    row = Default_Intra_Tx_Type_Set2_Cdf[sqr][m];
                l.add(fc.intra_ext_tx_cdf[set][sqr][m], set == 1 ? 7 : 5, row);
            }
    for (int set = 1; set < 4; ++set)
        for (int sqr = 0; sqr < 4; ++sqr) {
            // Set 1 has rows for two sizes, set 2 has a single row shared by all four sizes, and
            // set 3 has one row per size. The alphabets are 16, 12 and 2.
            const uint16_t *row = set == 1 ? (sqr < 2 ? Default_Inter_Tx_Type_Set1_Cdf[sqr] : nullptr)
                                  : set == 2 ? Default_Inter_Tx_Type_Set2_Cdf
                                             : Default_Inter_Tx_Type_Set3_Cdf[sqr];
            l.add(fc.inter_ext_tx_cdf[set][sqr], set == 1 ? 16 : set == 2 ? 12 : 2, row);
        }
    l.add(fc.cfl_sign_cdf, 8, Default_Cfl_Sign_Cdf);
    l.add_rows(fc.cfl_alpha_cdf[0], 17, 16, Default_Cfl_Alpha_Cdf[0], 17, 6);
    return l;
}

/* The AV1 form of an even distribution of n symbols. */
std::vector<uint16_t> even_av1(int n) {
    // One word more than the symbols: the last stays 0 and serves as the counter the decoder
    // adapts with.
    std::vector<uint16_t> cdf(n + 1, 0);
    // Rising cumulative values, rounded down. Four symbols give 8192, 16384, 24576, 32768; five
    // begin with 6553 and 13107. The last is exactly 32768 for any n.
    for (int i = 0; i < n; ++i) cdf[i] = (uint16_t)(32768 * (i + 1) / n);
    return cdf;
}

// Gathers what the library's walk reports. Keeping the size with the pointer makes a wrong
// alphabet fail the comparison as well as a missing array; the order of the walk plays no part.
struct Visited {
    std::set<std::pair<const AomCdfProb *, int>> arrays;
};

TEST(CdfDefaultsTest, Buckets) {
    // Both ends of the quantizer range and both sides of each boundary, so a limit that is off by
    // one fails.
    struct Case {
        int q, bucket;
    } const cases[] = {{0, 0}, {20, 0}, {21, 1}, {60, 1}, {61, 2}, {120, 2}, {121, 3}, {255, 3}};
    for (const Case &c : cases) EXPECT_EQ(coef_cdf_q_context(c.q), c.bucket) << c.q;
}

// Each array is coded with by the writer and decoded from the AV1 tables.
TEST(CdfDefaultsTest, EveryArrayDecodesFromTheAv1Defaults) {
    // These values sit on both sides of the three bucket limits and reach all four buckets: 20
    // gives 0, 21 and 60 give 1, 61 and 120 give 2, 121 gives 3.
    for (int qindex : {20, 21, 60, 61, 120, 121}) {
        SCOPED_TRACE(qindex);
        auto fc = std::make_unique<FrameContext>();
        // A nonzero fill, so an array the reset leaves out shows up as a bad counter or a wrong
        // symbol and cannot pass as zeros.
        memset(fc.get(), 0xA5, sizeof(*fc));
        EntropyCoder coder = {};
        coder.fc           = fc.get();
        EXPECT_EQ(ryx_aom_reset_entropy_contexts(&coder, qindex), 0);
        const Layout layout = av1_layout(*fc, coef_cdf_q_context(qindex));

        // The layout names every array the library walks, with its alphabet.
        Visited visited;
        // The callback is a plain function pointer, so the lambda captures nothing and gets the
        // set through the void pointer.
        for_each_frame_context_cdf(
            fc.get(), [](AomCdfProb *cdf, int n, void *v) { ((Visited *)v)->arrays.insert({cdf, n}); }, &visited);
        std::set<std::pair<const AomCdfProb *, int>> listed;
        for (const Entry &e : layout.entries) listed.insert({e.cdf, e.n});
        ASSERT_EQ(listed, visited.arrays);

        std::mt19937 gen(qindex);
        // A private copy per entry, because the decoder adapts what it is given. Entries that
        // share one AV1 table row, such as those of nmvc and ndvc, must not adapt each other's
        // copy.
        std::vector<std::vector<uint16_t>> av1;
        for (const Entry &e : layout.entries) {
            // Checked before any coding, since the writer adapts these same arrays and moves their
            // counters.
            EXPECT_EQ(e.cdf[e.n], 0) << "counter";
            if (e.av1)
                av1.emplace_back(e.av1, e.av1 + e.n + 1);
            else
                av1.push_back(even_av1(e.n));
        }
        // Symbols of every array: the first, the last and random ones, adapting.
        std::vector<std::pair<size_t, int>> symbols;
        for (size_t i = 0; i < layout.entries.size(); ++i) {
            const int n = layout.entries[i].n;
            // Four symbols in a row from one array: the first tests the default itself and the
            // next three the adapted values, so both sides must also adapt alike.
            for (int s : {0, n - 1, (int)(gen() % n), (int)(gen() % n)}) symbols.push_back({i, s});
        }
        std::vector<uint8_t> stream(symbols.size() * 3 + 64);
        OutputBitstreamUnit  unit = {nullptr, (uint32_t)stream.size(), stream.data(), stream.data()};
        AomWriter            w;
        memset(&w, 0, sizeof(w));
        ec_writer_start(&w, &unit);
        // Set after the writer is started, so it does not depend on what the start leaves in the
        // field. Adaptation must be on here because the decoder's copies adapt too.
        w.allow_update_cdf = 1;
        for (const auto &sym : symbols) ec_write_symbol_adapt(&w, sym.second, layout.entries[sym.first].cdf, layout.entries[sym.first].n);
        // The finish writes out what the coder still holds, so w.pos is the stream's length only
        // after it. 0xFFFFFFFF is the failure result.
        ASSERT_NE(range_encoder_finish_to_buffer(&w), 0xFFFFFFFFu);
        av1_symbol::SymbolDecoder sd(stream.data(), w.pos);
        for (size_t k = 0; k < symbols.size(); ++k) {
            const Entry &e = layout.entries[symbols[k].first];
            // Stops at the first difference: once a symbol is wrong the decoder is out of step and
            // later mismatches say nothing.
            ASSERT_EQ(sd.read_symbol(av1[symbols[k].first].data(), e.n), symbols[k].second)
                << "array " << symbols[k].first << " of " << e.n << " symbols, item " << k;
        }
        EXPECT_TRUE(sd.exit_symbol());
    }
}

TEST(CdfDefaultsTest, CounterResetKeepsProbabilities) {
    auto fc = std::make_unique<FrameContext>();
    // Quantizer index 100 falls in bucket 2 (61 to 120), which is the bucket given to av1_layout()
    // below.
    ryx_aom_init_coef_cdfs(fc.get(), 100);
    ryx_aom_init_mode_cdfs(fc.get());
    const Layout layout = av1_layout(*fc, 2);
    for (const Entry &e : layout.entries) e.cdf[e.n] = 17; // as if adapted
    // Taken after the counters were set to 17, so the two contexts differ only by what the reset
    // does.
    auto before = std::make_unique<FrameContext>(*fc);
    ryx_aom_reset_cdf_symbol_counters(fc.get());
    const uint8_t *a = (const uint8_t *)fc.get(), *b = (const uint8_t *)before.get();
    for (const Entry &e : layout.entries) {
        EXPECT_EQ(e.cdf[e.n], 0);
        // Puts the counter back once it is checked. The comparison below can then cover the whole
        // structure, including the unused words of padded slots.
        e.cdf[e.n] = 17;
    }
    EXPECT_EQ(0, memcmp(a, b, sizeof(FrameContext))) << "a probability word changed";

    // The motion-vector group alone.
    for (const Entry &e : layout.entries) e.cdf[e.n] = 9;
    // nmvc and ndvc have the same type, so the untouched 9 in ndvc shows the reset stays within
    // the group it is given. The last bit of the second component shows it reaches the end.
    reset_mv_cdf_counters(&fc->nmvc);
    EXPECT_EQ(fc->nmvc.comps[1].bits_cdf[9][2], 0);
    EXPECT_EQ(fc->nmvc.joints_cdf[4], 0);
    EXPECT_EQ(fc->ndvc.joints_cdf[4], 9);
    // Three arrays of 2 symbols, 3 words apart: the counters are words 2, 5 and 8, and the last
    // one is checked.
    reset_cdf_counters_strided(fc->skip_cdfs[0], 3, 3, 2);
    EXPECT_EQ(fc->skip_cdfs[2][2], 0);
    EXPECT_EQ(fc->intra_inter_cdf[0][2], 9);
}

TEST(CdfDefaultsTest, SpotValues) {
    auto fc = std::make_unique<FrameContext>();
    ryx_aom_init_coef_cdfs(fc.get(), 0);
    ryx_aom_init_mode_cdfs(fc.get());
    // The context holds 32768 minus the AV1 value, so its numbers fall and the last symbol's word
    // is 0.
    EXPECT_EQ(fc->txb_skip_cdf[0][0][0], 919); // 32768 - 31849
    EXPECT_EQ(fc->txb_skip_cdf[0][0][1], 0);
    EXPECT_EQ(fc->partition_cdf[0][3], 0); // 4 symbols
    EXPECT_EQ(fc->partition_cdf[0][4], 0); // the counter
    // Eight even symbols fall in steps of 4096 from 32768 - 4096 = 28672. The first 0 is the last
    // symbol's word and the second is the counter.
    const AomCdfProb seg[9] = {28672, 24576, 20480, 16384, 12288, 8192, 4096, 0, 0};
    EXPECT_EQ(0, memcmp(fc->seg_tree_cdf, seg, sizeof(seg)));
    // Contexts 0 and 21 lie outside the nine with AV1 rows, so two even symbols are expected:
    // 32768 - 16384 = 16384.
    EXPECT_EQ(fc->eob_extra_cdf[0][0][0][0], 16384);
    EXPECT_EQ(fc->eob_extra_cdf[0][0][21][0], 16384);
}

} // namespace
