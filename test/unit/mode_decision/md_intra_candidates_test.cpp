/*
 * Intra candidate generation: the angle-delta levels, the chroma mode source,
 * the lossless rule, filter intra, palette, the classes and the candidate
 * that every block keeps.
 */
#include <string.h>

#include <memory>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "support/log_capture.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/palette_search.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"

namespace {

/* The chroma transform type of an intra block as the AV1 decoding process
 * computes it (compute_tx_type and get_tx_set for a chroma plane), with the
 * tables of the AV1 text. */
int av1_uv_tx_type(uint32_t uv_mode, int sqr, int sqr_up, bool reduced) {
    enum { DCT = 0, ADST_DCT = 1, DCT_ADST = 2, ADST_ADST = 3 };
    static const int mode_to_txfm[14] = {DCT,      ADST_DCT,  DCT_ADST, DCT,       ADST_ADST, ADST_DCT, DCT_ADST,
                                         DCT_ADST, ADST_DCT,  ADST_ADST, ADST_DCT, DCT_ADST,  ADST_ADST, DCT};
    static const int in_set[3][16]    = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                         {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0},
                                         {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}};
    if (sqr_up > TX_32X32)
        return DCT;
    const int set  = sqr_up == TX_32X32 ? 0 : reduced ? 2 : sqr == TX_16X16 ? 2 : 1;
    const int type = mode_to_txfm[uv_mode];
    return in_set[set][type] ? type : DCT;
}

TEST(MdIntraCandidatesTest, ChromaTransformTypeMatchesTheDecoder) {
    struct Size {
        TxSize t;
        int    sqr, sqr_up;
    } sizes[] = {{TX_4X4, TX_4X4, TX_4X4},     {TX_8X8, TX_8X8, TX_8X8},       {TX_16X16, TX_16X16, TX_16X16},
                 {TX_32X32, TX_32X32, TX_32X32}, {TX_4X8, TX_4X4, TX_8X8},     {TX_16X32, TX_16X16, TX_32X32},
                 {TX_8X16, TX_8X8, TX_16X16},  {TX_4X16, TX_4X4, TX_16X16}};
    for (const Size &s : sizes)
        for (uint32_t m = 0; m < 14; ++m)
            for (bool reduced : {false, true})
                EXPECT_EQ((int)get_intra_uv_tx_type(m, s.t, reduced), av1_uv_tx_type(m, s.sqr, s.sqr_up, reduced))
                    << "size " << (int)s.t << " mode " << m;
}

struct IntraFixture : PictureSet {
    ModeDecisionContext                ctx{};
    MdBlock                            blk{};
    std::vector<ModeDecisionCandidate> cands = std::vector<ModeDecisionCandidate>(2000);
    const BlockGeometryTable          *table = nullptr;
    IntraFixture() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        table                           = build_block_geometry_table(8);
        ctx.candidates                  = cands.data();
        ctx.current_block               = &blk;
        ppcs->pd_signals.max_md_cand_count = 1225;
        ppcs->slice_type                = 1;
        ctx.ctrls.intra.enabled         = 1;
        ctx.ctrls.intra.class_limit     = PAETH_PRED;
        ctx.ctrls.cand_count.m_th       = 255;
        use_block(BLOCK_16X16);
    }
    void use_block(BlockSize bsize) {
        for (uint32_t i = 0; i < table->entry_count; ++i)
            if (table->entries[i].block_size == bsize) {
                ctx.current_geometry = &table->entries[i];
                return;
            }
        FAIL() << "no block of size " << (int)bsize;
    }
    std::vector<std::pair<uint32_t, int>> generate() {
        uint32_t n = 0;
        EXPECT_EQ(generate_md_candidates(pcs.get(), &ctx, &n), 0);
        std::vector<std::pair<uint32_t, int>> v;
        for (uint32_t i = 0; i < n; ++i) v.emplace_back(cands[i].block_mi.pred_mode, cands[i].block_mi.angle_delta[0]);
        return v;
    }
};

using ModeList = std::vector<std::pair<uint32_t, int>>;

ModeList with_deltas(std::vector<uint32_t> modes, std::vector<int> directional_deltas) {
    ModeList v;
    for (uint32_t m : modes) {
        if (m >= V_PRED && m <= D67_PRED)
            for (int d : directional_deltas) v.emplace_back(m, d);
        else
            v.emplace_back(m, 0);
    }
    return v;
}

TEST(MdIntraCandidatesTest, AngularLevels) {
    const std::vector<uint32_t> all = {DC_PRED,   V_PRED,      H_PRED,        D45_PRED,      D135_PRED,
                                       D113_PRED, D157_PRED,   D203_PRED,     D67_PRED,      SMOOTH_PRED,
                                       SMOOTH_V_PRED, SMOOTH_H_PRED, PAETH_PRED};
    struct Case {
        uint8_t   level;
        BlockSize bsize;
        ModeList  want;
    } cases[] = {
        {0, BLOCK_16X16, with_deltas({DC_PRED, SMOOTH_PRED, SMOOTH_V_PRED, SMOOTH_H_PRED, PAETH_PRED}, {})},
        {1, BLOCK_16X16, with_deltas(all, {-3, -2, -1, 0, 1, 2, 3})},
        {1, BLOCK_8X4, with_deltas(all, {0})},
        {2, BLOCK_16X16, with_deltas(all, {-3, 0, 3})},
        {3, BLOCK_16X16, with_deltas(all, {0})},
        {4, BLOCK_16X16,
         with_deltas({DC_PRED, V_PRED, H_PRED, SMOOTH_PRED, SMOOTH_V_PRED, SMOOTH_H_PRED, PAETH_PRED}, {0})},
    };
    for (const Case &c : cases) {
        IntraFixture f;
        f.ctx.ctrls.intra.mode = c.level;
        f.use_block(c.bsize);
        EXPECT_EQ(f.generate(), c.want) << "level " << (int)c.level << " block " << (int)c.bsize;
        for (uint32_t i = 0; i < c.want.size(); ++i) {
            const ModeDecisionCandidate &k = f.cands[i];
            // No chroma search: the chroma mode and delta follow the luma ones.
            EXPECT_EQ(k.block_mi.uv_mode, k.block_mi.pred_mode);
            EXPECT_EQ(k.block_mi.angle_delta[1], k.block_mi.angle_delta[0]);
            EXPECT_EQ(k.block_mi.ref_frame[0], INTRA_FRAME);
            EXPECT_EQ(k.block_mi.ref_frame[1], NONE_FRAME);
            EXPECT_EQ(k.block_mi.filter_intra_mode, FILTER_INTRA_MODE_NONE);
            EXPECT_EQ(k.palette, nullptr);
            EXPECT_EQ(k.cand_class, (uint32_t)CAND_CLASS_INTRA);
        }
        EXPECT_EQ(f.ctx.md_stage_0_count[CAND_CLASS_INTRA], c.want.size());
    }
}

// The chroma search's result gives the chroma mode and delta of each luma
// direction; filter intra takes those of its direction. Last intra mode 5
// limits filter intra to FILTER_DC, FILTER_V and FILTER_H.
TEST(MdIntraCandidatesTest, ChromaSearchResultAndFilterIntra) {
    IntraFixture f;
    f.ctx.ctrls.intra.mode               = 3;
    f.ctx.ctrls.intra.class_limit        = D113_PRED;
    f.ctx.ctrls.filter_intra.enabled     = 1;
    f.ctx.ctrls.filter_intra.max_mode    = 4;
    f.ctx.chroma_search_done             = 1;
    for (uint32_t m = 0; m < INTRA_MODES; ++m) {
        f.ctx.best_uv_mode[m]  = (m + 1) % 13;
        f.ctx.best_uv_angle[m] = (int8_t)(m % 3 - 1);
    }
    const ModeList got = f.generate();
    const ModeList want = {{DC_PRED, 0},   {V_PRED, 0}, {H_PRED, 0}, {D45_PRED, 0}, {D135_PRED, 0},
                           {D113_PRED, 0}, {DC_PRED, 0}, {DC_PRED, 0}, {DC_PRED, 0}};
    ASSERT_EQ(got, want);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(f.cands[i].block_mi.uv_mode, (i + 1) % 13);
        EXPECT_EQ(f.cands[i].block_mi.angle_delta[1], (int)(i % 3) - 1);
    }
    const uint32_t dirs[3] = {DC_PRED, V_PRED, H_PRED};
    for (uint32_t f_mode = 0; f_mode < 3; ++f_mode) {
        const ModeDecisionCandidate &c = f.cands[6 + f_mode];
        EXPECT_EQ(c.block_mi.filter_intra_mode, f_mode);
        EXPECT_EQ(c.block_mi.uv_mode, (dirs[f_mode] + 1) % 13);
    }
    // Blocks wider than 32 get no filter intra.
    IntraFixture g;
    g.ctx.ctrls.intra.class_limit     = DC_PRED;
    g.ctx.ctrls.filter_intra.enabled  = 1;
    g.ctx.ctrls.filter_intra.max_mode = 4;
    g.use_block(BLOCK_64X32);
    EXPECT_EQ(g.generate(), (ModeList{{DC_PRED, 0}}));
    EXPECT_EQ(g.cands[0].block_mi.filter_intra_mode, FILTER_INTRA_MODE_NONE);
}

// In a lossless segment only candidates whose chroma transform is DCT_DCT stay.
TEST(MdIntraCandidatesTest, LosslessDropsNonDctChroma) {
    IntraFixture f;
    f.ctx.ctrls.intra.mode = 3;
    f.pcs->lossless[0]     = 1;
    EXPECT_EQ(f.generate(), (ModeList{{DC_PRED, 0}, {D45_PRED, 0}}));
}

// Palette records become class-3 candidates without a chroma palette; a
// record with no luma colours is class 0; no records, no palette candidate.
TEST(MdIntraCandidatesTest, PaletteCandidatesAndClasses) {
    IntraFixture f;
    f.ctx.ctrls.intra.class_limit = DC_PRED;
    std::vector<PaletteInfo> records(MD_PALETTE_SLOTS);
    std::vector<uint8_t>     sizes(MD_PALETTE_SLOTS, 0);
    uint32_t                 count = 0;
    inject_palette_records(f.pcs.get(), &f.ctx, 2, &count);
    EXPECT_EQ(count, 0u);
    f.ctx.palette_cand_array = records.data();
    f.ctx.palette_size_array = sizes.data();
    sizes[0] = 3, sizes[1] = 0;
    inject_palette_records(f.pcs.get(), &f.ctx, 2, &count);
    ASSERT_EQ(count, 2u);
    classify_md_candidates(f.pcs.get(), &f.ctx, count);
    EXPECT_EQ(f.cands[0].palette, &records[0]);
    EXPECT_EQ(f.cands[0].palette_size[0], 3);
    EXPECT_EQ(f.cands[0].palette_size[1], 0);
    EXPECT_EQ(f.cands[0].cand_class, (uint32_t)CAND_CLASS_PALETTE);
    EXPECT_EQ(f.cands[1].cand_class, (uint32_t)CAND_CLASS_INTRA);
    EXPECT_EQ(f.ctx.md_stage_0_count[CAND_CLASS_PALETTE], 1u);
    EXPECT_EQ(f.ctx.md_stage_0_count[CAND_CLASS_INTRA], 1u);
}

// Candidate generation runs the palette search: a block of three colours
// gets, after its intra candidates, one class-3 candidate per palette the
// search finds (the dominant {10, 20, 200} first); none without the search
// records or without the block's storage for a winning palette.
TEST(MdIntraCandidatesTest, GenerationSearchesPalettes) {
    IntraFixture f;
    f.ctx.ctrls.intra.class_limit      = DC_PRED;
    f.ctx.ctrls.palette_level          = 1;
    f.ppcs->pd_signals.palette_level   = 1;
    f.use_block(BLOCK_8X8);
    std::vector<uint8_t> samples(32 * 32, 0);
    UdPictureBufferDesc  pic{};
    pic.plane_y = samples.data(), pic.stride_y = 32, pic.origin_x = pic.origin_y = 8;
    f.ppcs->enhanced_picture = &pic;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) samples[(size_t)(y + 8) * 32 + x + 8] = (uint8_t)(x < 3 ? 10 : x < 6 ? 20 : 200);
    MacroBlockD xd{};
    f.blk.mbd = &xd;
    EXPECT_EQ(f.generate().size(), 1u); // no records: DC_PRED alone
    std::vector<PaletteInfo>          records(MD_PALETTE_SLOTS), expect(MD_PALETTE_SLOTS);
    std::vector<std::vector<uint8_t>> maps(2 * MD_PALETTE_SLOTS, std::vector<uint8_t>(MD_PALETTE_MAP_BYTES));
    std::vector<uint8_t>              sizes(MD_PALETTE_SLOTS), expect_sizes(MD_PALETTE_SLOTS);
    for (int i = 0; i < MD_PALETTE_SLOTS; ++i)
        records[i].color_idx_map = maps[i].data(), expect[i].color_idx_map = maps[MD_PALETTE_SLOTS + i].data();
    uint32_t n = 0;
    search_palette_luma(f.pcs.get(), &f.ctx, expect.data(), expect_sizes.data(), &n);
    ASSERT_GE(n, 1u);
    f.ctx.palette_cand_array = records.data();
    f.ctx.palette_size_array = sizes.data();
    EXPECT_EQ(f.generate().size(), 1u); // no block storage for a winner's palette: none either
    PaletteInfo          storage{};
    std::vector<uint8_t> storage_map(MD_PALETTE_MAP_BYTES);
    storage.color_idx_map   = storage_map.data();
    f.blk.palette_storage   = &storage;
    f.blk.palette_allocated = 1;
    const ModeList got      = f.generate();
    ASSERT_EQ(got.size(), 1u + n);
    EXPECT_EQ(f.cands[0].cand_class, (uint32_t)CAND_CLASS_INTRA);
    EXPECT_EQ(f.ctx.md_stage_0_count[CAND_CLASS_PALETTE], n);
    for (uint32_t j = 0; j < n; ++j) {
        const ModeDecisionCandidate &c = f.cands[1 + j];
        EXPECT_EQ(c.block_mi.pred_mode, (uint32_t)DC_PRED);
        EXPECT_EQ(c.cand_class, (uint32_t)CAND_CLASS_PALETTE);
        ASSERT_EQ(c.palette, &records[j]);
        EXPECT_EQ(c.palette_size[0], expect_sizes[j]);
        EXPECT_EQ(c.palette_size[1], 0);
        for (int k = 0; k < expect_sizes[j]; ++k) EXPECT_EQ(records[j].colors[k], expect[j].colors[k]);
        EXPECT_EQ(memcmp(records[j].color_idx_map, expect[j].color_idx_map, 64), 0);
        // The intra predictor predicts it from the palette, not as DC.
        ASSERT_NE(c.palette_pred, nullptr);
        EXPECT_EQ(c.palette_pred->color_map, records[j].color_idx_map);
        for (int k = 0; k < expect_sizes[j]; ++k) EXPECT_EQ(c.palette_pred->colors[k], expect[j].colors[k]);
    }
    EXPECT_EQ(f.cands[0].palette_pred, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(records[0].colors, records[0].colors + 3), (std::vector<uint16_t>{10, 20, 200}));
}

// Inter classes: NEWMV and NEW_NEWMV in class 2, other inter modes in
// class 1, all of them in class 2 when the merge rule holds.
TEST(MdIntraCandidatesTest, InterClassesAndMerge) {
    IntraFixture f;
    const uint32_t modes[4] = {NEARMV, NEWMV, NEAREST_NEARESTMV, NEW_NEWMV};
    for (int i = 0; i < 4; ++i) f.cands[i].block_mi.pred_mode = modes[i];
    f.scs->static_config.qp = 33;
    f.ctx.me_distortion      = 256 * 14; // 14 per sample on the 16x16 block
    f.ctx.pme_distortion     = ~0u;
    struct Case {
        uint8_t  level;
        uint32_t want[4];
    } cases[] = {
        {255, {1, 2, 1, 2}},
        {1, {2, 2, 2, 2}}, // 14 per sample is below (63 - 33) x 1 / 2 = 15: merged
        {0, {1, 2, 1, 2}}, // threshold 0: never merged
    };
    for (const Case &c : cases) {
        f.ctx.ctrls.cand_count.m_th = c.level;
        classify_md_candidates(f.pcs.get(), &f.ctx, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.cands[i].cand_class, c.want[i]) << "level " << (int)c.level << " " << i;
    }
}

// Every block ends with a candidate: with the intra tools off, or for a
// 128-wide block that gets none of them, DC_PRED is added.
TEST(MdIntraCandidatesTest, NoCandidateGetsDcPred) {
    IntraFixture f;
    f.ctx.ctrls.intra.enabled = 0;
    EXPECT_EQ(f.generate(), (ModeList{{DC_PRED, 0}}));
    EXPECT_EQ(f.cands[0].block_mi.ref_frame[0], INTRA_FRAME);
    EXPECT_EQ(f.cands[0].block_mi.ref_frame[1], NONE_FRAME);
    EXPECT_EQ(f.cands[0].cand_class, (uint32_t)CAND_CLASS_INTRA);
    EXPECT_EQ(f.ctx.md_stage_0_count[CAND_CLASS_INTRA], 1u);
    IntraFixture g;
    g.table = build_block_geometry_table(9);
    g.use_block(BLOCK_128X64);
    EXPECT_EQ(g.generate(), (ModeList{{DC_PRED, 0}}));
}

// The candidate limit L keeps at most L - 1 candidates and logs each
// rejected one.
TEST(MdIntraCandidatesTest, CandidateLimit) {
    IntraFixture f;
    f.ctx.ctrls.intra.mode                = 1;
    f.ppcs->pd_signals.max_md_cand_count = 10;
    LogCapture log(RYX_LOG_ERROR);
    EXPECT_EQ(f.generate().size(), 9u);
    EXPECT_NE(log.text().find("Mode decision candidate count exceeded"), std::string::npos);
}

} // namespace
