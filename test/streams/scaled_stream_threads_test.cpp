/* Resized and super-resolved streams may not depend on the thread count:
 * the per-reference caches of rescaled pictures are filled by whichever
 * picture in flight needs a scale first, and mode decision of a scaled
 * picture runs on whichever thread takes its superblocks. One thread and
 * several must give the same packets and the same reconstructions (an
 * unscaled row at the same size and depth stands beside the scaled ones). */
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "common/definitions.h"
#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"
#include "scaling/scale_selection.h"
#include "base/test_seams.h"

namespace {

using intra_stream::Result;
using intra_stream::Settings;

struct ThreadsCase {
    const char *name;
    uint32_t    width, height, bit_depth, frames;
    int8_t      preset;
    std::function<void(UdRyxAv1EncConfiguration &)> scaling;
};

void PrintTo(const ThreadsCase &c, std::ostream *os) { *os << c.name; }

void resize_fixed(UdRyxAv1EncConfiguration &c, uint8_t denom, uint8_t kf_denom) {
    c.resize_mode     = RESIZE_MODE_FIXED;
    c.resize_denom    = denom;
    c.resize_kf_denom = kf_denom;
}

void superres_fixed(UdRyxAv1EncConfiguration &c, uint8_t denom, uint8_t kf_denom) {
    c.superres_mode     = SUPERRES_MODE_FIXED;
    c.superres_denom    = denom;
    c.superres_kf_denom = kf_denom;
}

const ThreadsCase kCases[] = {
    // Key pictures at another scale than the rest, both scalings together.
    {"FixedResizeAndSuperres160x90", 160, 90, 8, 9, 10,
     [](UdRyxAv1EncConfiguration &c) {
         resize_fixed(c, 12, 16);
         superres_fixed(c, 11, 13);
     }},
    // High-bit-depth mode decision: its motion searches read the 8-bit input.
    {"FixedResizeAndSuperres160x90Bit10", 160, 90, 10, 9, 10,
     [](UdRyxAv1EncConfiguration &c) {
         resize_fixed(c, 11, 13);
         superres_fixed(c, 15, 10);
     }},
    {"Unscaled160x90Bit10", 160, 90, 10, 9, 10, [](UdRyxAv1EncConfiguration &) {}},
    // A new scale drawn for every picture: references are rescaled to many sizes.
    {"RandomResize160x90", 160, 90, 8, 9, 10, [](UdRyxAv1EncConfiguration &c) { c.resize_mode = RESIZE_MODE_RANDOM; }},
    {"RandomSuperres160x90", 160, 90, 8, 9, 10,
     [](UdRyxAv1EncConfiguration &c) { c.superres_mode = SUPERRES_MODE_RANDOM; }},
    // Rate control decides super-resolution again on its own thread while
    // picture decision draws scales for later pictures.
    {"RandomResizeWithQThresholdSuperres160x90", 160, 90, 8, 9, 10,
     [](UdRyxAv1EncConfiguration &c) {
         c.resize_mode        = RESIZE_MODE_RANDOM;
         c.superres_mode      = SUPERRES_MODE_QTHRESH;
         c.superres_qthres    = 10;
         c.superres_kf_qthres = 10;
     }},
    // Dynamic resize follows rate control's denominator (low delay, constant bit rate).
    {"DynamicResizeCbr", 160, 90, 8, 9, 10,
     [](UdRyxAv1EncConfiguration &c) {
         c.resize_mode       = RESIZE_MODE_DYNAMIC;
         c.pred_structure    = 1;
         c.rate_control_mode = 2;
         c.target_bit_rate   = 20000;
     }},
    // Every candidate denominator coded in turn, the cheapest kept.
    {"SuperresAuto160x90", 160, 90, 8, 5, 10,
     [](UdRyxAv1EncConfiguration &c) { c.superres_mode = SUPERRES_MODE_AUTO; }},
    {"SuperresQThreshold160x90", 160, 90, 8, 9, 10,
     [](UdRyxAv1EncConfiguration &c) {
         c.superres_mode      = SUPERRES_MODE_QTHRESH;
         c.superres_qthres    = 10;
         c.superres_kf_qthres = 10;
     }},
    // A faster preset: its light first pass runs at lighter levels.
    {"FixedResizeAndSuperresPreset12", 160, 90, 8, 9, 12,
     [](UdRyxAv1EncConfiguration &c) {
         resize_fixed(c, 12, 16);
         superres_fixed(c, 11, 13);
     }},
};

class ScaledStreamThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ScaledStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    const ThreadsCase  &c = GetParam();
    std::vector<Result> runs;
    for (uint32_t lp : {1u, 4u, 8u}) {
        // The random scales are drawn from process-wide generators: every
        // run starts them afresh.
        reset_scale_random_seeds();
        Settings s;
        s.width = c.width, s.height = c.height, s.bit_depth = c.bit_depth, s.frames = c.frames;
        s.preset = c.preset;
        s.paint  = intra_stream::smooth_panning;
        s.tweak  = [c, lp](UdRyxAv1EncConfiguration &cfg) {
            cfg.pred_structure       = 2;
            cfg.level_of_parallelism = lp;
            c.scaling(cfg);
        };
        runs.push_back(intra_stream::encode(s));
        ASSERT_TRUE(runs.back().eos) << lp << " threads: " << runs.back().stall;
    }
    for (size_t r = 1; r < runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        ASSERT_EQ(runs[0].packets.size(), runs[r].packets.size());
        for (size_t k = 0; k < runs[0].packets.size(); ++k)
            EXPECT_TRUE(runs[0].packets[k] == runs[r].packets[k]) << "packet " << k;
        ASSERT_EQ(runs[0].recons.size(), runs[r].recons.size());
        for (size_t k = 0; k < runs[0].recons.size(); ++k)
            EXPECT_EQ(intra_stream::digest(runs[0].recons[k]), intra_stream::digest(runs[r].recons[k]))
                << "reconstruction " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Scaled, ScaledStreamThreads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ThreadsCase> &i) { return std::string(i.param.name); });

} // namespace
