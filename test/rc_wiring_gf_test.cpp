/* GF groups of a real variable-bit-rate encode: the pipeline marks the
 * pictures that start a group, so rate control divides the key-frame group's
 * bits among GF groups. The encodes run random access through every stage
 * thread; only the rate-control state is looked at (inter pictures do not
 * decode yet). */
#include <stdint.h>

#include <vector>

#include "enc_handle.h"
#include "encode_context.h"
#include "gtest/gtest.h"
#include "intra_stream_fixture.h"
#include "pcs.h"
#include "rc_multipass.h"
#include "sequence_control_set.h"

namespace {

struct GroupState {
    int64_t gf_group_bits        = 0;
    int32_t baseline_gf_interval = 0;
};

GroupState group_state(UdComponentHandle *h) {
    const RateControlState &rc = h->enc_handle->scs_instances[0]->encode_context->rc;
    return GroupState{rc.gf_group_bits, rc.baseline_gf_interval};
}

intra_stream::Settings vbr_settings(uint32_t frames, uint32_t pass, std::vector<uint8_t> *stats_in,
                                    std::vector<uint8_t> *stats_out, GroupState *end) {
    intra_stream::Settings s;
    s.width  = 128;
    s.height = 128;
    s.frames = frames;
    s.paint  = intra_stream::textured;
    // A first pass above preset 6 codes at half size: both passes at 6.
    if (pass)
        s.preset = 6;
    s.tweak  = [=](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 1;
        c.target_bit_rate     = 400000;
        c.hierarchical_levels = 3;
        c.pass                = pass;
        if (stats_in && !stats_in->empty()) {
            c.rc_stats_buffer.data = stats_in->data();
            c.rc_stats_buffer.size = stats_in->size();
        }
    };
    s.at_end = [=](UdComponentHandle *h) {
        *end = group_state(h);
        if (stats_out) {
            RyxAv1StatsBuffer info{};
            ASSERT_EQ(ryx_av1_enc_get_stream_info(h, RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &info), UD_ErrorNone);
            const uint8_t *b = static_cast<const uint8_t *>(info.data);
            stats_out->assign(b, b + info.size);
        }
    };
    return s;
}

// One pass with look-ahead: the GF groups after the key picture get bits
// and the interval of a mini-GOP.
TEST(RcWiringGfGroups, OnePassVbrGivesGroupBudgets) {
    GroupState                   end;
    const intra_stream::Result   r = intra_stream::encode(vbr_settings(25, 0, nullptr, nullptr, &end));
    ASSERT_TRUE(r.stall.empty());
    ASSERT_TRUE(r.eos);
    EXPECT_GT(end.gf_group_bits, 0);
    EXPECT_EQ(end.baseline_gf_interval, 8);
}

// Two passes: the final pass, fed the first pass's records, budgets its GF
// groups from them.
TEST(RcWiringGfGroups, TwoPassVbrGivesGroupBudgets) {
    std::vector<uint8_t> stats;
    GroupState           first, final_pass;
    const intra_stream::Result a = intra_stream::encode(vbr_settings(25, 1, nullptr, &stats, &first));
    ASSERT_TRUE(a.stall.empty());
    ASSERT_FALSE(stats.empty());
    const intra_stream::Result b = intra_stream::encode(vbr_settings(25, 2, &stats, nullptr, &final_pass));
    ASSERT_TRUE(b.stall.empty());
    ASSERT_TRUE(b.eos);
    EXPECT_GT(final_pass.gf_group_bits, 0);
    EXPECT_EQ(final_pass.baseline_gf_interval, 8);
}

} // namespace

namespace {

// A TPL group that looks a mini-GOP further ahead holds the next GF group
// too: the GF group ends before the next group base.
TEST(RcWiringGfGroups, GroupEndsBeforeTheNextGroupBase) {
    struct Case {
        const char          *name;
        uint32_t             size; /* TPL group members, decode order */
        std::vector<uint32_t> bases; /* members marked as group bases */
        uint32_t             count;
    } cases[] = {
        {"two mini-GOPs of eight", 16, {0, 8}, 8},
        {"a key picture before its first base", 17, {0, 1, 9}, 1},
        {"one mini-GOP", 8, {0}, 8},
        {"no look-ahead beyond the group", 4, {0}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PictureParentControlSet> pics(c.size);
        PictureParentControlSet             &owner = pics[0];
        for (uint32_t i = 0; i < c.size; ++i) {
            pics[i].picture_number = 100 + i;
            owner.tpl_group[i]     = &pics[i];
        }
        for (uint32_t b : c.bases) pics[b].tpl_group_base = 1;
        owner.tpl_group_size = c.size;
        EXPECT_EQ(gf_group_count(&owner), c.count);
    }
}

} // namespace
