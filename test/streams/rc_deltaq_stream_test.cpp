/* Superblock quantizers in whole streams: TPL offsets ("aq-mode" 2 with
 * look-ahead), variance boost and the cyclic refresh of one-pass CBR give
 * superblocks their own qindex. The frame headers turn delta q on, the
 * superblocks carry their qindexes (read back by the transcribed tile
 * syntax), the qindexes stay within what each tool can move them, libaom and
 * dav1d decode every stream to exactly the reconstruction, and one thread
 * codes what all threads code. */
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/inter_stream_reader.h"
#include "support/lowdelay_stream_fixture.h"
#include "support/stream_case.h"

namespace {

using intra_stream::Result;

enum class Tool { Tpl, VarianceBoost, CyclicRefresh };

struct DeltaQ {
    Tool tool;
    bool low_delay;
};

using Case = stream_case::StreamCase<DeltaQ>;

void configure(const Case &c, UdRyxAv1EncConfiguration &cfg, uint32_t threads) {
    cfg.level_of_parallelism = threads;
    switch (c.extra.tool) {
    case Tool::Tpl: cfg.enable_adaptive_quantization = 2; break;
    case Tool::VarianceBoost:
        cfg.enable_adaptive_quantization = 0;
        cfg.enable_variance_boost        = true;
        cfg.variance_boost_strength      = 3;
        break;
    case Tool::CyclicRefresh:
        cfg.rate_control_mode            = RC_MODE_CBR;
        cfg.target_bit_rate              = 300000;
        cfg.frame_rate_numerator         = 30;
        cfg.frame_rate_denominator       = 1;
        cfg.enable_adaptive_quantization = 2;
        break;
    }
}

Result encode(const Case &c, uint32_t threads) {
    intra_stream::Settings s = stream_case::settings_of(c, [c, threads](UdRyxAv1EncConfiguration &cfg) {
        if (c.extra.low_delay)
            lowdelay_stream::low_delay(cfg);
        else
            cfg.pred_structure = 2;
        configure(c, cfg, threads);
    });
    return c.extra.low_delay ? lowdelay_stream::encode(s) : intra_stream::encode(s);
}

// The qindexes a tool may give a picture's superblocks around its base.
void expect_within_the_tool(Tool tool, int base, const std::vector<int> &q, const std::string &where) {
    const int lo = *std::min_element(q.begin(), q.end()), hi = *std::max_element(q.begin(), q.end());
    switch (tool) {
    case Tool::Tpl: // offsets of at most 36 x resolution - 1, resolution 1
        EXPECT_GE(lo, base - 35) << where;
        EXPECT_LE(hi, base + 35) << where;
        break;
    case Tool::VarianceBoost: // only lower, within 40 of a midpoint of a range of at most 80
        EXPECT_LE(hi, base) << where;
        EXPECT_LE(hi - lo, 80) << where;
        break;
    case Tool::CyclicRefresh: { // at most 60 % lower; the rest of the picture at the base
        EXPECT_LE(hi, base) << where;
        EXPECT_GE(lo, base - base * 60 / 100) << where;
        // The window's two segments and the base: no other qindex.
        std::vector<int> distinct(q);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_LE(distinct.size(), 3u) << where;
        break;
    }
    }
    EXPECT_GE(lo, 1) << where;
}

class DeltaQStream : public ::testing::TestWithParam<Case> {};

TEST_P(DeltaQStream, SuperblocksCarryTheirQindexesAndDecodeToTheReconstruction) {
    const Case  &c = GetParam();
    const Result r = encode(c, 1);
    ASSERT_EQ(r.recons.size(), c.frames);
    intra_stream::expect_decodes_to_recons(r);

    inter_stream::StreamReader                   reader;
    const std::vector<inter_stream::ParsedFrame> frames = reader.read(r.packets);
    bool     moved = false;
    uint32_t coded = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const inter_stream::ParsedFrame &f = frames[k];
        const std::string                where = "frame " + std::to_string(k);
        ASSERT_TRUE(f.header_ok) << where;
        if (f.fh.show_existing_frame)
            continue;
        ++coded;
        ASSERT_TRUE(f.tile_read && f.tile_ok && f.exit_ok) << where;
        const int base = (int)f.fh.base_q_idx;
        if (!f.fh.delta_q_present) {
            for (const av1_tile::Block &b : f.blocks) EXPECT_EQ(b.qindex, base) << where;
            continue;
        }
        std::vector<int> q;
        for (const av1_tile::Block &b : f.blocks) q.push_back(b.qindex);
        ASSERT_FALSE(q.empty()) << where;
        expect_within_the_tool(c.extra.tool, base, q, where);
        moved |= std::any_of(q.begin(), q.end(), [base](int x) { return x != base; });
    }
    EXPECT_EQ(coded, c.frames);
    EXPECT_TRUE(moved) << "no superblock left the base qindex";
}

TEST_P(DeltaQStream, OneThreadAndAllThreadsCodeTheSameStream) {
    const Case  &c   = GetParam();
    const Result one = encode(c, 1);
    const Result all = encode(c, 0);
    ASSERT_EQ(one.packets.size(), c.frames);
    EXPECT_EQ(one.packets, all.packets) << intra_stream::packet_differences(one, all);
}

const Case kCases[] = {
    {"TplRandomAccess", 160, 90, 8, 17, 10, intra_stream::textured, nullptr, {Tool::Tpl, false}},
    {"TplRandomAccessBit10", 160, 90, 10, 17, 10, intra_stream::textured, nullptr, {Tool::Tpl, false}},
    {"TplPanningPreset4", 160, 90, 8, 9, 4, intra_stream::smooth_panning, nullptr, {Tool::Tpl, false}},
    {"VarianceBoostRandomAccess", 160, 90, 8, 9, 10, intra_stream::textured, nullptr, {Tool::VarianceBoost, false}},
    {"VarianceBoostLowDelayBit10", 160, 90, 10, 9, 10, intra_stream::textured, nullptr,
     {Tool::VarianceBoost, true}},
    {"CyclicRefreshLowDelay", 160, 90, 8, 12, 10, intra_stream::smooth_panning, nullptr,
     {Tool::CyclicRefresh, true}},
    {"CyclicRefreshLowDelayBit10", 160, 90, 10, 12, 10, intra_stream::smooth_panning, nullptr,
     {Tool::CyclicRefresh, true}},
};

INSTANTIATE_TEST_SUITE_P(RcDeltaQ, DeltaQStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

} // namespace
