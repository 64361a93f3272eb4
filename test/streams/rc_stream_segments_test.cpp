/* Rate control seen in whole streams: quantizer choice over crf, variance
 * segments ("aq-mode" 1), region-of-interest maps handed in as private
 * data, and one-pass CBR (low delay). Every encode is all-intra (intra period 0) until inter pictures
 * decode to the reconstruction; libaom and dav1d must decode each stream to
 * exactly the reconstruction, and the segments must be in the stream: the
 * frame header's segmentation parameters and the blocks' segment ids read
 * back by the transcribed tile syntax. */
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"
#include "filters/deblocking_filter.h"
#include "presets/enc_mode_config.h"
#include "rate_control/segmentation.h"

namespace {

using intra_stream::ParsedKeyFrame;
using intra_stream::Result;
using intra_stream::Settings;

size_t stream_bytes(const Result &r) {
    size_t n = 0;
    for (const std::vector<uint8_t> &p : r.packets) n += p.size();
    return n;
}

Settings all_intra(uint32_t w, uint32_t h, uint32_t frames) {
    Settings s;
    s.width  = w;
    s.height = h;
    s.frames = frames;
    s.paint  = intra_stream::textured;
    return s;
}

// Higher crf, fewer bytes: each step of 10 must shrink the stream.
TEST(RcStreamCrf, SizesFallStrictlyAsCrfRises) {
    size_t previous = 0;
    for (const char *crf : {"20", "30", "40", "50", "60"}) {
        SCOPED_TRACE(std::string("crf ") + crf);
        Settings s = all_intra(128, 96, 3);
        s.tweak    = [crf](UdRyxAv1EncConfiguration &c) {
            intra_stream::all_intra(c);
            ASSERT_EQ(ryx_av1_enc_parse_parameter(&c, "crf", crf), UD_ErrorNone);
        };
        const Result r = intra_stream::encode(s);
        intra_stream::expect_decodes_to_recons(r);
        const size_t bytes = stream_bytes(r);
        if (previous)
            EXPECT_LT(bytes, previous);
        previous = bytes;
    }
}

// Variance segments: the header enables segmentation with per-segment
// qindex deltas, the blocks use more than one segment, every block's id is
// one whose qindex the header gives, and both decoders agree with the
// reconstruction (a wrong segment id or feature misreads the coefficients).
TEST(RcStreamSegments, VarianceSegmentsDecodeWithTheirIds) {
    for (uint32_t bit_depth : {8u, 10u}) {
        SCOPED_TRACE("bit depth " + std::to_string(bit_depth));
        Settings s  = all_intra(128, 128, 2);
        s.bit_depth = bit_depth;
        s.tweak     = [](UdRyxAv1EncConfiguration &c) {
            intra_stream::all_intra(c);
            c.rate_control_mode            = 0;
            c.qp                           = 35;
            c.enable_adaptive_quantization = 1;
        };
        const Result r = intra_stream::encode(s);
        intra_stream::expect_decodes_to_recons(r);
        for (const ParsedKeyFrame &k : intra_stream::parse_key_frames(r)) {
            ASSERT_TRUE(k.header_ok);
            ASSERT_TRUE(k.tile_ok && k.exit_ok) << intra_stream::describe_blocks(k);
            EXPECT_TRUE(k.fh.segmentation_enabled);
            std::set<int> ids;
            for (const av1_tile::Block &b : k.blocks) ids.insert(b.segment_id);
            EXPECT_GT(ids.size(), 1u) << "one segment only";
            bool some_delta = false;
            for (int i = 0; i < 8; ++i) some_delta |= k.fh.feature_enabled[i][0] && k.fh.feature_value[i][0] != 0;
            EXPECT_TRUE(some_delta);
        }
    }
}

// Camera-like content: shading with grain and many colours (no screen
// content, whose tools would change the coding road).
void natural(intra_stream::Frame &f, uint32_t index) {
    uint32_t seed = 777u + index * 31u;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                seed             = seed * 1103515245u + 12345u;
                const uint32_t v = (p ? 100u : 60u) + (x * 3 + y * 2 + index * 5) % 97 + ((seed >> 16) % 23);
                f.at(p, x, y)    = (uint16_t)(v << (f.bit_depth - 8));
            }
}

// A region map as the application hands it in: one segment id per 64x64
// block and the qindex offsets of the segments.
struct RoiCase {
    const char          *name;
    uint32_t             map_width, map_height; /* the size the map was made for */
    uint8_t              max_seg_id;
    std::vector<int16_t> offsets;
    std::vector<uint8_t> blocks; /* 2 x 2 grid of a 128x128 picture */
    bool                 segmented; /* the stream codes the map */
    std::vector<int>     header_offsets; /* per segment 0..max, as the header carries them */
    std::vector<int>     block_ids; /* expected segment of each 64x64 block */
    bool                 maps_on = true; /* the configuration's region-map switch */
};

TEST(RcStreamSegments, RegionMapsDecodeWithTheirSegments) {
    const RoiCase cases[] = {
        {"three segments", 128, 128, 2, {0, -40, 36}, {0, 1, 2, 1}, true, {0, -40, 36}, {0, 1, 2, 1}},
        // Ids above 7 are capped at 7, offsets beyond +-255 at +-255 (a segment
        // brought down to qindex 0 would be lossless and end segmentation).
        {"capped ids and offsets", 128, 128, 9, {0, 300, -10, 0, 0, 0, 0, -20}, {9, 1, 2, 0}, true,
         {0, 255, -10, 0, 0, 0, 0, -20}, {7, 1, 2, 0}},
        // A map of another size does not describe these pictures.
        {"map of another size", 64, 64, 2, {0, -40, 36}, {0, 1, 2, 1}, false, {}, {}},
        // Maps are private data the encoder reads only when asked to.
        {"maps switched off", 128, 128, 2, {0, -40, 36}, {0, 1, 2, 1}, false, {}, {}, false},
    };
    for (const RoiCase &c : cases) {
        SCOPED_TRACE(c.name);
        RoiSegmentMap map{};
        map.max_seg_id = c.max_seg_id;
        for (size_t i = 0; i < c.offsets.size(); ++i) map.qindex_offset[i] = c.offsets[i];
        map.b64_seg_map = c.blocks.data();
        map.width       = (uint16_t)c.map_width;
        map.height      = (uint16_t)c.map_height;
        PrivateDataNode node{};
        node.type  = ROI_MAP_EVENT;
        node.data  = &map;
        node.size  = sizeof(void *);
        Settings s = all_intra(128, 128, 3);
        s.paint    = natural;
        // The map comes with the first picture and serves the later ones.
        s.private_data = [&node](uint32_t i) { return i == 0 ? &node : nullptr; };
        const bool on  = c.maps_on;
        s.tweak        = [on](UdRyxAv1EncConfiguration &cfg) {
            intra_stream::all_intra(cfg);
            cfg.rate_control_mode = 0;
            cfg.qp                = 50;
            cfg.enable_roi_map    = on;
        };
        const Result r = intra_stream::encode(s);
        intra_stream::expect_decodes_to_recons(r);
        const std::vector<ParsedKeyFrame> frames = intra_stream::parse_key_frames(r);
        ASSERT_EQ(frames.size(), 3u);
        for (size_t f = 0; f < frames.size(); ++f) {
            SCOPED_TRACE("picture " + std::to_string(f));
            const ParsedKeyFrame &k = frames[f];
            ASSERT_TRUE(k.header_ok);
            ASSERT_TRUE(k.tile_ok && k.exit_ok) << intra_stream::describe_blocks(k);
            ASSERT_EQ(k.fh.segmentation_enabled != 0, c.segmented);
            // The picture is deblocked, so the decoders apply the segments' level differences.
            EXPECT_GT(k.fh.loop_filter_level[0] + k.fh.loop_filter_level[1], 0u);
            if (!c.segmented)
                continue;
            for (size_t i = 0; i < c.header_offsets.size(); ++i) {
                EXPECT_TRUE(k.fh.feature_enabled[i][0]) << "segment " << i;
                EXPECT_EQ(k.fh.feature_value[i][0], c.header_offsets[i]) << "segment " << i;
                // The four loop-filter level features carry each segment's level difference.
                for (int f = 1; f <= 4; ++f) EXPECT_TRUE(k.fh.feature_enabled[i][f]) << "segment " << i;
                // Filter levels grow with the qindex: a finer segment filters less, a coarser more.
                for (int f = 1; f <= 4; ++f) {
                    const int d = k.fh.feature_value[i][f], o = c.header_offsets[i];
                    EXPECT_TRUE(o == 0 ? d == 0 : o < 0 ? d <= 0 : d >= 0) << "segment " << i << " feature " << f;
                }
            }
            for (size_t i = c.header_offsets.size(); i < 8; ++i)
                for (int f = 0; f < 8; ++f) EXPECT_FALSE(k.fh.feature_enabled[i][f]) << "segment " << i;
            for (const av1_tile::Block &b : k.blocks) {
                // A skipped block takes the predicted id: nothing is coded for it.
                if (b.skip)
                    continue;
                const int grid = (b.mi_row >= 16 ? 2 : 0) + (b.mi_col >= 16 ? 1 : 0);
                EXPECT_EQ(b.segment_id, c.block_ids[(size_t)grid]) << "block at " << b.mi_row << "," << b.mi_col;
            }
        }
    }
}

} // namespace

namespace {

// One-pass CBR codes low delay, where every picture leaves before the end of
// the stream is known: the reconstructions must still end (an empty end
// marker after the last one), and the stream decode to them.
TEST(RcStreamCbr, LowDelayAllIntraStreamEndsAndDecodes) {
    for (uint32_t frames : {1u, 5u}) {
        SCOPED_TRACE(std::to_string(frames) + " pictures");
        Settings s = all_intra(160, 96, frames);
        s.tweak    = [](UdRyxAv1EncConfiguration &c) {
            intra_stream::all_intra(c);
            c.rate_control_mode      = 2;
            c.pred_structure         = 1;
            c.target_bit_rate        = 300000;
            c.frame_rate_numerator   = 30;
            c.frame_rate_denominator = 1;
        };
        const Result r = intra_stream::encode(s);
        intra_stream::expect_decodes_to_recons(r);
        EXPECT_EQ(r.packets.size(), frames);
    }
}

} // namespace

namespace {

// The parent picture's deblocking controls per level, as the deblocking
// stages read them: 0 off; 1 enabled only; 2 from the reference levels with
// early exit and chroma from the references above layer 0; 3 also luma off
// by the reference gain above layer 0; 4 as 3 with zero-filter level 2 and a
// minimum gain of 10; 5 to 7 in the encode pass with zero-filter levels 1 to 3.
TEST(RcStreamSegments, DeblockingLevelsReachThePicture) {
    struct Row {
        uint8_t  enabled, in_encode_pass, from_ref, luma_off, chroma_from_ref, early_exit, zero_level;
        uint16_t min_gain;
    };
    for (uint8_t layer : {0, 1}) {
        const uint8_t t        = layer > 0;
        const Row     rows[8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, t, 1, 0, 0},
                                 {1, 0, 1, t, t, 1, 0, 0}, {1, 0, 1, t, t, 1, 2, 10}, {1, 1, 0, 0, 0, 0, 1, 0},
                                 {1, 1, 0, 0, 0, 0, 2, 0}, {1, 1, 0, 0, 0, 0, 3, 0}};
        for (uint8_t level = 0; level < 8; ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + " layer " + std::to_string(layer));
            DlfControls d;
            memset(&d, 0xff, sizeof(d));
            set_dlf_controls(&d, level, layer);
            DlfPictureControls f;
            memset(&f, 0xff, sizeof(f));
            dlf_picture_controls(&d, &f);
            const Row &r = rows[level];
            EXPECT_EQ(f.enabled, r.enabled);
            EXPECT_EQ(f.dlf_in_encode_pass, r.in_encode_pass);
            EXPECT_EQ(f.dlf_start_from_ref_levels, r.from_ref);
            EXPECT_EQ(f.dlf_luma_off_by_ref_gain, r.luma_off);
            EXPECT_EQ(f.dlf_chroma_from_ref_levels, r.chroma_from_ref);
            EXPECT_EQ(f.dlf_early_exit_convergence, r.early_exit);
            EXPECT_EQ(f.dlf_zero_filter_level, r.zero_level);
            EXPECT_EQ(f.dlf_min_ref_gain, r.min_gain);
        }
    }
}

} // namespace
