/* Rate control in random-access streams, inter pictures and hidden
 * pictures included: the quantizer over crf, variance segments ("aq-mode" 1)
 * and a region map handed in with the first picture. Both decoders must
 * decode each stream to exactly the reconstruction, and every coded frame
 * header, key and inter, must carry the segments. */
#include <stdint.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"
#include "support/obu_walk.h"
#include "rate_control/segmentation.h"

namespace {

using intra_stream::Result;
using intra_stream::Settings;

// 17 pictures: the key picture and two mini-GOPs of eight, coded base first.
Settings random_access(uint32_t w, uint32_t h) {
    Settings s;
    s.width  = w;
    s.height = h;
    s.frames = 17;
    s.paint  = intra_stream::smooth_panning;
    return s;
}

void random_access_cfg(UdRyxAv1EncConfiguration &c) {
    c.pred_structure      = 2;
    c.intra_period_length = -1;
    c.hierarchical_levels = 3;
}

size_t stream_bytes(const Result &r) {
    size_t n = 0;
    for (const std::vector<uint8_t> &p : r.packets) n += p.size();
    return n;
}

// Coded frame headers (show-existing headers left out), every one parsed:
// the key picture, then inter pictures only, hidden ones among them.
std::vector<av1_parse::FrameHeader> headers_of(const Result &r) {
    bool                                      parsed = false;
    const std::vector<av1_parse::FrameHeader> h      = obu_walk::coded_frame_headers(r.packets, nullptr, &parsed);
    EXPECT_TRUE(parsed);
    uint32_t hidden = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(h[i].frame_type, i ? 1u : 0u) << "coded picture " << i;
        hidden += !h[i].show_frame;
    }
    EXPECT_GT(hidden, 0u);
    return h;
}

// Higher crf, fewer bytes, with inter pictures at every layer.
TEST(RcInterStream, SizesFallStrictlyAsCrfRises) {
    size_t previous = 0;
    for (const char *crf : {"20", "30", "40", "50", "60"}) {
        SCOPED_TRACE(std::string("crf ") + crf);
        Settings s = random_access(128, 96);
        s.tweak    = [crf](UdRyxAv1EncConfiguration &c) {
            random_access_cfg(c);
            ASSERT_EQ(ryx_av1_enc_parse_parameter(&c, "crf", crf), UD_ErrorNone);
        };
        const Result r = intra_stream::encode_and_expect_decodes(s);
        const std::vector<av1_parse::FrameHeader> h = headers_of(r);
        ASSERT_EQ(h.size(), 17u);
        const size_t bytes = stream_bytes(r);
        if (previous)
            EXPECT_LT(bytes, previous);
        previous = bytes;
    }
}

// "aq-mode" 1: every coded picture, inter ones too, enables segmentation
// with per-segment qindex deltas, and the streams decode to the
// reconstruction (a segment id or delta the decoder reads otherwise than
// the encoder coded with misreads the residuals).
TEST(RcInterStream, VarianceSegmentsOnEveryPicture) {
    for (uint32_t bit_depth : {8u, 10u}) {
        SCOPED_TRACE("bit depth " + std::to_string(bit_depth));
        Settings s  = random_access(128, 128);
        s.bit_depth = bit_depth;
        s.paint     = intra_stream::textured;
        s.tweak     = [](UdRyxAv1EncConfiguration &c) {
            random_access_cfg(c);
            c.rate_control_mode            = 0;
            c.qp                           = 35;
            c.enable_adaptive_quantization = 1;
        };
        const Result r = intra_stream::encode_and_expect_decodes(s);
        const std::vector<av1_parse::FrameHeader> h = headers_of(r);
        ASSERT_EQ(h.size(), 17u);
        for (size_t i = 0; i < h.size(); ++i) {
            SCOPED_TRACE("coded picture " + std::to_string(i));
            EXPECT_TRUE(h[i].segmentation_enabled);
            bool some_delta = false;
            for (int k = 0; k < 8; ++k) some_delta |= h[i].feature_enabled[k][0] && h[i].feature_value[k][0] != 0;
            EXPECT_TRUE(some_delta);
        }
    }
}

// A region map as the application hands it in: three segments over the
// 2 x 2 blocks of a 128x128 picture, made for pictures of the given size.
struct RegionMap {
    RoiSegmentMap        map{};
    std::vector<uint8_t> blocks = {0, 1, 2, 1};
    PrivateDataNode      node{};
    explicit RegionMap(uint16_t size) {
        map.max_seg_id = 2;
        for (int i = 0; i < 3; ++i) map.qindex_offset[i] = (int16_t)kOffsets[i];
        map.b64_seg_map = blocks.data();
        map.width = map.height = size;
        node.type = ROI_MAP_EVENT;
        node.data = &map;
        node.size = sizeof(void *);
    }
    static constexpr int kOffsets[3] = {0, -40, 36};
};

Settings region_map_stream(const std::function<PrivateDataNode *(uint32_t)> &maps) {
    Settings s     = random_access(128, 128);
    s.paint        = intra_stream::textured;
    s.private_data = maps;
    s.tweak        = [](UdRyxAv1EncConfiguration &cfg) {
        random_access_cfg(cfg);
        cfg.rate_control_mode = 0;
        cfg.qp                = 50;
        cfg.enable_roi_map    = true;
    };
    return s;
}

// The header of a picture the map serves: its offsets and the loop-filter
// level differences that follow them, nothing beyond its last segment.
void expect_region_segments(const av1_parse::FrameHeader &h) {
    ASSERT_TRUE(h.segmentation_enabled);
    const int *offsets = RegionMap::kOffsets;
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(h.feature_enabled[k][0]) << "segment " << k;
        EXPECT_EQ(h.feature_value[k][0], offsets[k]) << "segment " << k;
        for (int f = 1; f <= 4; ++f) {
            EXPECT_TRUE(h.feature_enabled[k][f]) << "segment " << k;
            const int d = h.feature_value[k][f];
            EXPECT_TRUE(offsets[k] == 0 ? d == 0 : offsets[k] < 0 ? d <= 0 : d >= 0)
                << "segment " << k << " feature " << f;
        }
    }
    for (int k = 3; k < 8; ++k)
        for (int f = 0; f < 8; ++f) EXPECT_FALSE(h.feature_enabled[k][f]) << "segment " << k;
}

// A region map that comes with the first picture serves every later picture
// of its size: each coded header, inter ones too, carries its segments.
TEST(RcInterStream, RegionMapServesTheInterPictures) {
    RegionMap    map(128);
    const Result r = intra_stream::encode_and_expect_decodes(
        region_map_stream([&map](uint32_t i) { return i == 0 ? &map.node : nullptr; }));
    const std::vector<av1_parse::FrameHeader> h = headers_of(r);
    ASSERT_EQ(h.size(), 17u);
    for (size_t i = 0; i < h.size(); ++i) {
        SCOPED_TRACE("coded picture " + std::to_string(i));
        expect_region_segments(h[i]);
    }
}

// A map made for another size serves no picture; the map of the pictures'
// size that comes with picture 5 serves it and every picture after it in
// input order, whatever order they are coded in.
TEST(RcInterStream, AMapOfAnotherSizeServesNothingUntilTheRightOneComes) {
    RegionMap    other(64), right(128);
    const Result r = intra_stream::encode_and_expect_decodes(region_map_stream([&](uint32_t i) {
        return i == 0 ? &other.node : i == 5 ? &right.node : nullptr;
    }));
    const std::vector<av1_parse::FrameHeader> h = headers_of(r);
    ASSERT_EQ(h.size(), 17u);
    for (const av1_parse::FrameHeader &f : h) {
        SCOPED_TRACE("picture " + std::to_string(f.order_hint));
        if (f.order_hint < 5)
            EXPECT_FALSE(f.segmentation_enabled);
        else
            expect_region_segments(f);
    }
}

} // namespace
