#include <memory>
#include <vector>

#include "support/av1_header_parser.h"
#include "picture/encode_context.h"
#include "entropy/frame_header.h"
#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "lookahead/picture_decision_refs.h"
#include "lookahead/pred_structure.h"
#include "picture/sequence_control_set.h"

namespace {

// The reference sets of the shapes the configuration does not offer but
// short mini-GOPs use (no levels, one level), played picture by picture.
class RefSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(prediction_structure_group_ctor(&group_), 0);
        scs_                                = std::make_unique<SequenceControlSet>();
        *scs_                               = SequenceControlSet{};
        scs_->encode_context                = &ec_;
        scs_->static_config.pred_structure  = 2;
        RefControls &r                      = scs_->ref_controls;
        r.base_list0_refs = r.layer_list0_refs = 4;
        r.base_list1_refs = r.layer_list1_refs = 3;
        ctx_                                   = PictureDecisionContext{};
    }
    void TearDown() override { prediction_structure_group_dtor(&group_); }

    std::unique_ptr<PictureParentControlSet> code(uint64_t number, uint32_t levels, uint32_t layer, uint32_t pos,
                                                  bool idr, uint32_t mini_gop_length) {
        auto p = std::make_unique<PictureParentControlSet>();
        *p     = PictureParentControlSet{};
        p->scs                  = scs_.get();
        p->picture_number       = number;
        p->hierarchical_levels  = (uint8_t)levels;
        p->temporal_layer_index = (uint8_t)layer;
        p->is_top_layer         = layer == levels;
        p->idr_flag = p->intra_flag = idr;
        p->mini_gop_length          = mini_gop_length;
        p->pred_struct_ptr          = get_prediction_structure(&group_, 2, levels);
        generate_reference_picture_set(p.get(), &ctx_, pos, 0);
        // The references must be in the slots the picture names.
        if (!idr)
            for (int k = 0; k < 7; ++k) {
                const bool used = k < 4 ? k < p->ref_list0_count : k - 4 < p->ref_list1_count;
                if (used)
                    EXPECT_EQ(slots_[p->frm_hdr.ref_frame_idx[k]], (int64_t)p->ref_pic_numbers[k])
                        << "picture " << number << " reference " << k;
            }
        update_slot_shadow(&ctx_, p.get());
        for (int k = 0; k < 8; ++k)
            if (p->frm_hdr.refresh_frame_flags & (1 << k))
                slots_[k] = (int64_t)number;
        return p;
    }

    PredictionStructureGroup            group_{};
    EncodeContext                       ec_{};
    std::unique_ptr<SequenceControlSet> scs_;
    PictureDecisionContext              ctx_{};
    int64_t                             slots_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

TEST_F(RefSetTest, FlatStructureCyclesEightSlotsAndReferencesThePreviousPicture) {
    EXPECT_EQ(code(0, 0, 0, 0, true, 1)->frm_hdr.refresh_frame_flags, 0xFF);
    for (uint64_t n = 1; n <= 20; ++n) {
        auto p = code(n, 0, 0, 0, false, 1);
        EXPECT_EQ(p->frm_hdr.refresh_frame_flags, 1u << ((n - 1) % 8)) << n;
        EXPECT_EQ(p->ref_pic_numbers[0], n - 1) << "LAST is the previous picture";
        EXPECT_EQ(p->frm_hdr.show_frame, 1);
        EXPECT_EQ(p->show_existing_after, 0);
    }
}

TEST_F(RefSetTest, OneLevelPairsShowTheBaseAfterTheTopPicture) {
    code(0, 1, 0, 0, true, 1);
    for (uint64_t base = 2; base <= 12; base += 2) {
        // Decode order: the base picture (position 1), then the top one (position 0).
        auto b = code(base, 1, 0, 1, false, 2);
        EXPECT_EQ(b->frm_hdr.show_frame, 0) << base;
        EXPECT_EQ(__builtin_popcount(b->frm_hdr.refresh_frame_flags), 1);
        EXPECT_LT(b->frm_hdr.refresh_frame_flags, 1u << 3) << "a base slot";
        auto t = code(base - 1, 1, 1, 0, false, 2);
        EXPECT_EQ(t->frm_hdr.show_frame, 1);
        ASSERT_EQ(t->show_existing_after, 1);
        EXPECT_EQ(slots_[t->show_existing_slot], (int64_t)base) << "the base picture is shown next";
        // The top pictures refresh the two layer-1 slots in turn.
        EXPECT_EQ(t->frm_hdr.refresh_frame_flags, (base / 2) % 2 ? 1u << 4 : 1u << 3) << base;
        EXPECT_EQ(t->ref_pic_numbers[0], base - 2) << "LAST: the previous base picture";
        EXPECT_EQ(t->ref_pic_numbers[4], base) << "BWD: this pair's base picture";
    }
}

// Low-delay CBR with one reference per list (class 2), two levels: every
// picture predicts from the picture coded just before it in its mini-GOP or
// from the base picture; none from a slot the key picture left behind.
TEST_F(RefSetTest, LowDelayCbrPicturesPredictFromTheirMiniGop) {
    scs_->static_config.pred_structure    = 1;
    scs_->static_config.rate_control_mode = 2;
    scs_->ref_controls.ld_ref_class       = 2;
    code(0, 2, 0, 0, true, 1);
    // Each mini-GOP in coding (and display) order: layer 2, layer 1, layer 2, base.
    static const uint32_t layer[4] = {2, 1, 2, 0};
    for (uint64_t n = 1; n <= 24; ++n) {
        const uint32_t k = (uint32_t)((n - 1) % 4);
        auto           p = code(n, 2, layer[k], k, false, 4);
        const uint64_t base = n - 1 - k; // the base picture before the mini-GOP
        const uint64_t last = p->ref_pic_numbers[0];
        EXPECT_TRUE(last == n - 1 || last == base) << "picture " << n << " predicts from " << last;
    }
}

// The header written after a top-layer picture shows, as a decoder reads
// it, the slot that holds the picture displayed next.
TEST_F(RefSetTest, ShownAgainHeaderNamesTheSlotOfThePictureShownNext) {
    code(0, 2, 0, 0, true, 1);
    av1_parse::SequenceHeader seq; // not reduced, no frame ids
    for (uint64_t base = 4; base <= 12; base += 4) {
        // Decode order of a two-level mini-GOP: base, layer 1, then the two top pictures.
        code(base, 2, 0, 3, false, 4);
        code(base - 2, 2, 1, 1, false, 4);
        for (uint32_t pos : {0u, 2u}) {
            const uint64_t n = base - 3 + pos;
            auto           t = code(n, 2, 2, pos, false, 4);
            ASSERT_EQ(t->show_existing_after, 1) << n;
            uint8_t        payload[16] = {};
            const uint32_t bytes       = write_frame_header_obu_payload(scs_.get(), t.get(), payload, 1, 1);
            av1_parse::FrameHeader h;
            ASSERT_TRUE(av1_parse::parse_frame_header(payload, bytes, seq, av1_parse::DecoderState{}, &h));
            ASSERT_EQ(h.show_existing_frame, 1u);
            EXPECT_EQ(slots_[h.frame_to_show_map_idx], (int64_t)(n + 1)) << "after picture " << n;
        }
    }
}

TEST(RefTypeTest, PairsMapToTheCombinedTypes) {
    struct Case {
        uint8_t a, b, type;
    } cases[] = {{1, 0, 1}, {7, 0, 7}, {1, 5, 8}, {4, 5, 11}, {1, 6, 12}, {4, 7, 19},
                 {1, 2, 20}, {1, 3, 21}, {1, 4, 22}, {5, 7, 23}, {2, 3, 24}, {2, 4, 25},
                 {3, 4, 26}, {5, 6, 27}, {6, 7, 28}};
    for (const Case &c : cases) EXPECT_EQ(ref_pair_to_type(c.a, c.b), c.type) << (int)c.a << "," << (int)c.b;
    // Relative order distance with 7 bits wraps at 64.
    EXPECT_EQ(relative_order_distance(7, 5, 3), 2);
    EXPECT_EQ(relative_order_distance(7, 3, 5), -2);
    EXPECT_EQ(relative_order_distance(7, 1, 127), 2);
    EXPECT_EQ(relative_order_distance(7, 127, 1), -2);
    EXPECT_EQ(relative_order_distance(0, 9, 1), 0);
}

TEST(RefTypeTest, UnusedReferencesRepeatLastOrBwd) {
    struct Case {
        uint32_t l0, l1;
        uint8_t  expect[7];
    } cases[] = {
        {4, 3, {0, 1, 2, 3, 4, 5, 6}}, {1, 0, {0, 0, 0, 0, 0, 0, 0}}, {2, 1, {0, 1, 0, 0, 4, 4, 4}},
        {3, 2, {0, 1, 2, 0, 4, 5, 4}},
    };
    for (const Case &c : cases) {
        uint8_t  s[7] = {0, 1, 2, 3, 4, 5, 6};
        uint64_t n[7] = {10, 11, 12, 13, 14, 15, 16};
        fill_unused_references(s, n, c.l0, c.l1);
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(s[k], c.expect[k]) << c.l0 << "/" << c.l1 << " ref " << k;
            EXPECT_EQ(n[k], 10u + c.expect[k]);
        }
    }
}

} // namespace

namespace {

TEST_F(RefSetTest, HeldBackIntraAndSkippedPictures) {
    struct Case {
        uint8_t  ra, idr, cra, eos;
        int32_t  period;
        uint32_t mini_gop_length;
        uint8_t  held;
    } cases[] = {
        {1, 1, 0, 0, -1, 16, 1}, {1, 1, 0, 1, -1, 16, 0}, {1, 1, 0, 0, 0, 1, 0},  {0, 1, 0, 0, -1, 1, 0},
        {1, 0, 1, 0, 32, 4, 1},  {1, 0, 1, 0, 32, 16, 0}, {1, 0, 0, 0, 32, 4, 0},
    };
    for (const Case &c : cases) {
        scs_->static_config.pred_structure      = c.ra ? 2 : 1;
        scs_->static_config.intra_period_length = c.period;
        PictureParentControlSet p{};
        p.scs                  = scs_.get();
        p.idr_flag             = c.idr;
        p.cra_flag             = c.cra;
        p.end_of_sequence_flag = c.eos;
        p.mini_gop_length      = c.mini_gop_length;
        p.pred_struct_ptr      = get_prediction_structure(&group_, c.ra ? 2 : 1, 4);
        EXPECT_EQ(is_delayed_intra(&p), c.held) << (int)c.ra << (int)c.idr << (int)c.cra << (int)c.eos << " "
                                                << c.period << " " << c.mini_gop_length;
    }
    // Non-reference pictures other than a mini-GOP's first are skipped in a light first pass.
    struct Skip {
        uint8_t light, reference, first, skip;
    } skips[] = {{1, 0, 0, 1}, {1, 1, 0, 0}, {1, 0, 1, 0}, {0, 0, 0, 0}};
    for (const Skip &k : skips) {
        scs_->first_pass_light = k.light;
        PictureParentControlSet p{};
        p.scs               = scs_.get();
        p.is_reference      = k.reference;
        p.first_in_mini_gop = k.first;
        EXPECT_EQ(is_non_reference_skip(&p), k.skip) << (int)k.light << (int)k.reference << (int)k.first;
    }
}

} // namespace

namespace {

TEST(RefTypeTest, ReferenceTypeListOfTheCounts) {
    struct Case {
        uint8_t              l0, l1, intra;
        std::vector<uint8_t> expect;
    } cases[] = {
        {0, 0, 1, {}},
        {1, 0, 0, {1}},
        {2, 1, 0, {1, 2, 5, 8, 9, 20}},
        {1, 3, 0, {1, 5, 6, 7, 8, 12, 16, 23}},
        {4, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 9, 13, 17, 10, 14, 18, 11, 15, 19, 20, 21, 22, 23}},
    };
    for (const Case &c : cases) {
        PictureParentControlSet p{};
        p.intra_flag          = c.intra;
        p.ref_list0_count_try = c.l0;
        p.ref_list1_count_try = c.l1;
        build_reference_type_list(&p);
        EXPECT_EQ(std::vector<uint8_t>(p.ref_frame_type_arr, p.ref_frame_type_arr + p.tot_ref_frame_types), c.expect)
            << (int)c.l0 << "/" << (int)c.l1;
    }
}

/* Base-layer inter pictures spend less when the sequence's reference controls
 * ask: one list-0 reference fewer when they have more than two (not for
 * screen content of the first class), no list-1 reference; other layers and
 * intra pictures keep their counts. Mode decision sees the counts through
 * the picture's reference-type list. */
TEST(RefTypeTest, BaseLayerReferenceReductions) {
    const std::vector<uint8_t> full = {1, 2, 3, 5, 6, 8, 12, 9, 13, 10, 14, 20, 21}, two_l0 = {1, 2, 5, 6, 8, 12, 9, 13, 20},
                               no_l1 = {1, 2, 3, 20, 21}, both = {1, 2, 20};
    struct Case {
        uint8_t              fewer, no_l1, layer, intra, sc, l0;
        std::vector<uint8_t> expect;
    } cases[] = {
        {0, 0, 0, 0, 0, 3, full},         {1, 0, 0, 0, 0, 3, two_l0}, {1, 0, 0, 0, 1, 3, full},
        {1, 0, 0, 0, 0, 2, two_l0},       {1, 0, 1, 0, 0, 3, full},   {0, 1, 0, 0, 0, 3, no_l1},
        {0, 1, 2, 0, 0, 3, full},         {1, 1, 0, 0, 0, 3, both},   {1, 1, 0, 1, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SequenceControlSet scs{};
        RefControls       &r = scs.ref_controls;
        r.base_list0_refs = r.layer_list0_refs = r.sc_base_list0_refs = r.sc_layer_list0_refs = 4;
        r.base_list1_refs = r.layer_list1_refs = r.sc_base_list1_refs = r.sc_layer_list1_refs = 3;
        r.base_fewer_list0 = c.fewer, r.base_no_list1 = c.no_l1;
        scs.static_config.pred_structure = 2;
        PictureParentControlSet p{};
        p.scs                  = &scs;
        p.temporal_layer_index = c.layer;
        p.intra_flag           = c.intra;
        p.slice_type           = c.intra ? 1 : 0;
        p.frame_type           = c.intra ? 0 : 1;
        p.sc_class1            = c.sc;
        p.picture_number       = 16;
        p.ref_list0_count      = c.l0;
        p.ref_list1_count      = c.intra ? 0 : 2;
        PictureDecisionContext ctx{};
        set_picture_frame_settings(&ctx, &p);
        EXPECT_EQ(std::vector<uint8_t>(p.ref_frame_type_arr, p.ref_frame_type_arr + p.tot_ref_frame_types), c.expect)
            << "fewer " << (int)c.fewer << " no list 1 " << (int)c.no_l1 << " layer " << (int)c.layer << " intra "
            << (int)c.intra << " screen " << (int)c.sc << " list 0 " << (int)c.l0;
    }
}

} // namespace

namespace {

// Which pictures become switch frames at the configured distance, for
// distances that land on pictures of any layer. Two levels: a low-delay
// mini-GOP codes layer 2, 1, 2 and then its base picture; a random-access one
// codes its base picture first, then layer 1 and the two top pictures.
TEST_F(RefSetTest, SwitchFramesAtTheConfiguredDistance) {
    struct Case {
        const char           *name;
        uint8_t               pred_structure, mode;
        int32_t               dist;
        std::vector<uint64_t> expect;
    } cases[] = {
        // Strict: only a base picture at a multiple of the distance.
        {"LowDelayStrict6", 1, 1, 6, {12, 24}},
        {"RandomAccessStrict6", 2, 1, 6, {12, 24}},
        {"RandomAccessStrict8", 2, 1, 8, {8, 16, 24}},
        // Nearest, low delay: the first base picture at or after each multiple.
        {"LowDelayNearest3", 1, 2, 3, {4, 8, 12, 16, 20, 24}},
        {"LowDelayNearest5", 1, 2, 5, {8, 12, 16, 20}},
        {"LowDelayNearest6", 1, 2, 6, {8, 12, 20, 24}},
        {"LowDelayNearest8", 1, 2, 8, {8, 16, 24}},
        {"LowDelayNearest10", 1, 2, 10, {12, 20}},
        // Nearest, random access: the base picture of the mini-GOP holding the multiple.
        {"RandomAccessNearest5", 2, 2, 5, {8, 12, 16, 20}},
        {"RandomAccessNearest6", 2, 2, 6, {8, 12, 20, 24}},
        {"RandomAccessNearest10", 2, 2, 10, {12, 20}},
    };
    for (const Case &c : cases) {
        // Each case starts a fresh sequence.
        TearDown();
        SetUp();
        for (int64_t &slot : slots_) slot = -1;
        scs_->static_config.pred_structure = c.pred_structure;
        scs_->static_config.sframe_mode    = c.mode;
        scs_->static_config.sframe_dist    = c.dist;
        std::vector<uint64_t> switches;
        code(0, 2, 0, 0, true, 1);
        for (uint64_t base = 4; base <= 24; base += 4) {
            static const uint32_t ld_layer[4] = {2, 1, 2, 0};
            std::vector<std::unique_ptr<PictureParentControlSet>> coded;
            if (c.pred_structure == 1) {
                for (uint32_t k = 0; k < 4; ++k) coded.push_back(code(base - 3 + k, 2, ld_layer[k], k, false, 4));
            } else {
                coded.push_back(code(base, 2, 0, 3, false, 4));
                coded.push_back(code(base - 2, 2, 1, 1, false, 4));
                coded.push_back(code(base - 3, 2, 2, 0, false, 4));
                coded.push_back(code(base - 1, 2, 2, 2, false, 4));
            }
            for (const auto &p : coded)
                if (p->frm_hdr.frame_type == S_FRAME) {
                    switches.push_back(p->picture_number);
                    EXPECT_EQ(p->frm_hdr.refresh_frame_flags, 0xFF) << c.name << " picture " << p->picture_number;
                    EXPECT_EQ(p->frm_hdr.error_resilient_mode, 1) << c.name << " picture " << p->picture_number;
                }
        }
        EXPECT_EQ(switches, c.expect) << c.name;
    }
}

} // namespace
