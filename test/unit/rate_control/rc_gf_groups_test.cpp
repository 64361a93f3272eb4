/* GF groups of a real variable-bit-rate encode: the pipeline marks the
 * pictures that start a group, so rate control divides the key-frame group's
 * bits among GF groups. The encodes run random access through every stage
 * thread; only the rate-control state is looked at (inter pictures do not
 * decode yet). */
#include <stdint.h>

#include <vector>

#include "enc_handle.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "rate_control/firstpass.h"
#include "rate_control/lookahead_stats.h"
#include "support/intra_stream_fixture.h"
#include "picture/pcs.h"
#include "rate_control/rc_multipass.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"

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
TEST(RcGfGroups, OnePassVbrGivesGroupBudgets) {
    GroupState                   end;
    const intra_stream::Result   r = intra_stream::encode(vbr_settings(25, 0, nullptr, nullptr, &end));
    ASSERT_TRUE(r.stall.empty());
    ASSERT_TRUE(r.eos);
    EXPECT_GT(end.gf_group_bits, 0);
    EXPECT_EQ(end.baseline_gf_interval, 8);
}

// Two passes: the final pass, fed the first pass's records, budgets its GF
// groups from them.
TEST(RcGfGroups, TwoPassVbrGivesGroupBudgets) {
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
// too: the GF group is the picture's own look-ahead group.
TEST(RcGfGroups, GroupIsThePicturesOwnLookAheadGroup) {
    struct Case {
        const char           *name;
        std::vector<uint64_t> groups; /* look-ahead group of each TPL group member, decode order */
        uint32_t              count;
    } cases[] = {
        {"two mini-GOPs of eight", {3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4}, 8},
        {"a held-back key picture before the next mini-GOP", {2, 3, 3, 3, 3, 3, 3, 3, 3, 4}, 1},
        {"one mini-GOP", {5, 5, 5, 5, 5, 5, 5, 5}, 8},
        {"a low-delay list", {1, 1, 1, 1}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t                       n = (uint32_t)c.groups.size();
        std::vector<PictureParentControlSet> pics(n);
        PictureParentControlSet             &owner = pics[0];
        for (uint32_t i = 0; i < n; ++i) {
            pics[i].picture_number = 100 + i;
            pics[i].la_group_index = c.groups[i];
            owner.tpl_group[i]     = &pics[i];
        }
        owner.tpl_group_size = n;
        EXPECT_EQ(gf_group_count(&owner), c.count);
    }
}

// A low-delay list in random access: every picture of a mini-GOP holds the
// same list and is a group base; the first to reach rate control starts the
// GF group, the others of the list do not, the next mini-GOP starts again.
// Rate control leaves the marks of the list's later pictures alone (those
// pictures may still be in the stages that set them).
TEST(RcGfGroups, LowDelayListStartsOneGroupPerMiniGop) {
    EncodeContext *ec = static_cast<EncodeContext *>(ryx_calloc(1, sizeof(EncodeContext)));
    ASSERT_EQ(encode_context_ctor(ec, nullptr), UD_ErrorNone);
    SequenceControlSet scs{};
    scs.encode_context = ec;
    std::vector<PictureParentControlSet> pics(8);
    for (uint32_t i = 0; i < 8; ++i) {
        PictureParentControlSet &p = pics[i];
        p.scs                      = &scs;
        p.picture_number           = 1 + i;
        p.la_group_index           = i / 4;
        p.uses_ld_fallback         = 1;
        p.tpl_group_base           = 1;
        p.gf_group_start           = 1;
        p.tpl_group_size           = 4;
        for (uint32_t k = 0; k < 4; ++k) p.tpl_group[k] = &pics[(i / 4) * 4 + k];
    }
    const bool expected[8] = {true, false, false, false, true, false, false, false};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(gf_group_decision(&pics[i]), expected[i]) << "picture " << pics[i].picture_number;
        for (uint32_t k = i + 1; k < 8; ++k) EXPECT_EQ(pics[k].gf_group_start, 1) << "mark of " << k + 1;
    }
    RYX_DELETE_OBJECT(ec);
}

} // namespace

namespace {

// One-pass VBR look-ahead records: a non-intra picture's record takes the
// mean 64x64 distortion D as its size (at least 1000) and N x D x f / 30 as
// its error, f = 1.5 for a mean 8x8 variance above 50000, times 1.5 again
// for the lower resolution classes; an intra picture's record is only read.
TEST(RcGfGroups, LookAheadRecordsFromMotionStatistics) {
    struct Case {
        const char           *name;
        uint8_t               intra;
        uint8_t               resolution;
        std::vector<uint32_t> distortion, variance;
        int64_t               size;
        double                error;
    } cases[] = {
        {"low resolution, low variance", 0, 1, {4000, 6000, 8000, 10000}, {100, 200, 300, 400}, 7000,
         4 * 7000.0 * 1.5 / 30},
        {"high resolution, high variance", 0, 4, {4000, 6000, 8000, 10000}, {60000, 60000, 50000, 50001}, 7000,
         4 * 7000.0 * 1.5 / 30},
        {"both factors", 0, 2, {4000, 6000, 8000, 10000}, {60000, 60000, 50000, 50001}, 7000,
         4 * 7000.0 * 2.25 / 30},
        {"small distortion", 0, 4, {10, 20, 30, 41}, {0, 0, 0, 0}, 1000, 4 * 25.0 / 30},
        {"intra picture", 1, 1, {4000, 6000, 8000, 10000}, {0, 0, 0, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EncodeContext *ec = static_cast<EncodeContext *>(ryx_calloc(1, sizeof(EncodeContext)));
        ASSERT_EQ(encode_context_ctor(ec, nullptr), UD_ErrorNone);
        SequenceControlSet scs{};
        scs.encode_context   = ec;
        scs.input_resolution = c.resolution;
        std::vector<PictureParentControlSet> pics(3);
        for (uint32_t i = 0; i < 3; ++i) {
            pics[i].scs            = &scs;
            pics[i].picture_number = i;
            pics[i].frame_duration = 333333.0;
            write_lookahead_stats(&pics[i]);
        }
        PictureParentControlSet &p = pics[2];
        std::vector<uint32_t>    d = c.distortion, v = c.variance;
        p.slice_type               = c.intra;
        p.b64_total_count          = 4;
        p.me_sb_distortion         = d.data();
        p.me_8x8_sad_variance      = v.data();
        lookahead_stats_from_me(&p);
        const FirstPassStats &r = ec->stats_buf_ctx.stats_in_start[2];
        EXPECT_EQ(r.frame_size_bits, c.size);
        EXPECT_DOUBLE_EQ(r.coded_error, c.error);
        EXPECT_EQ(r.picture_number, c.intra ? 0 : 2);
        EXPECT_EQ(p.first_pass_stats.frame_size_bits, 0); // what the record held before
        EXPECT_EQ(ec->stats_buf_ctx.stats_in_start[1].frame_size_bits, 0);
        RYX_DELETE_OBJECT(ec);
    }
}

} // namespace
