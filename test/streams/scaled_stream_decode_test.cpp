/* Streams coded smaller than their input: super-resolution (the width only,
 * widened again by the normative upscaler after the in-loop filters), resize
 * (both dimensions, references of another size predicted through scaled
 * convolution) and switch frames. Every packet goes through libaom and dav1d
 * and each decoded picture must equal the reconstruction sample for sample;
 * a resized picture is compared over its coded size, which is what the
 * decoders output. */
#include <math.h>

#include "common/definitions.h"
#include "support/intra_stream_fixture.h"
#include "support/obu_walk.h"
#include "support/scaled_stream_compare.h"
#include "support/stream_case.h"

namespace {

using namespace intra_stream;

using scaled_stream::encode_and_expect_scaled_decodes;

/* What the checks need to know of a row besides its configuration. */
struct Scaled {
    bool all_intra; /* else random access */
    /* The coded size every picture must be decoded at (0: the input's). */
    uint32_t coded_width = 0, coded_height = 0;
};

using ScaledCase = stream_case::StreamCase<Scaled>;

stream_case::Tweak superres_fixed(uint8_t denom, uint8_t kf_denom) {
    return [denom, kf_denom](UdRyxAv1EncConfiguration &c) {
        c.superres_mode     = SUPERRES_MODE_FIXED;
        c.superres_denom    = denom;
        c.superres_kf_denom = kf_denom;
    };
}

stream_case::Tweak resize_fixed(uint8_t denom, uint8_t kf_denom) {
    return [denom, kf_denom](UdRyxAv1EncConfiguration &c) {
        c.resize_mode     = RESIZE_MODE_FIXED;
        c.resize_denom    = denom;
        c.resize_kf_denom = kf_denom;
    };
}

class ScaledStream : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(ScaledStream, DecodersReproduceTheReconstruction) {
    const ScaledCase &c         = GetParam();
    const bool        all_intra = c.extra.all_intra;
    const Settings    s         = stream_case::settings_of(c, [all_intra](UdRyxAv1EncConfiguration &cfg) {
        if (all_intra)
            intra_stream::all_intra(cfg);
        else
            cfg.pred_structure = 2;
    });
    const std::vector<Frame> aom = encode_and_expect_scaled_decodes(s);
    if (c.extra.coded_width)
        for (size_t k = 0; k < aom.size(); ++k)
            EXPECT_TRUE(aom[k].width == c.extra.coded_width && aom[k].height == c.extra.coded_height)
                << "picture " << k << " decoded at " << aom[k].width << "x" << aom[k].height;
}

ScaledCase superres_denominator_case(const char *name, uint8_t denom) {
    return {name, 64, 64, 8, 2, 10, textured, superres_fixed(denom, denom), {true}};
}

const ScaledCase kCases[] = {
    // Every super-resolution denominator on key pictures: the upscaled picture is the input's size.
    superres_denominator_case("SuperresDenom9", 9),
    superres_denominator_case("SuperresDenom10", 10),
    superres_denominator_case("SuperresDenom11", 11),
    superres_denominator_case("SuperresDenom12", 12),
    superres_denominator_case("SuperresDenom13", 13),
    superres_denominator_case("SuperresDenom14", 14),
    superres_denominator_case("SuperresDenom15", 15),
    superres_denominator_case("SuperresDenom16", 16),
    // A height not a multiple of 8: the frame size written is the input's, not the padded one.
    {"SuperresPartialSuperblock160x90", 160, 90, 8, 2, 10, textured, superres_fixed(16, 12), {true}},
    {"SuperresPartialSuperblock160x90Bit10", 160, 90, 10, 2, 10, textured, superres_fixed(11, 13), {true}},
    {"SuperresRandomAccess", 64, 64, 8, 9, 10, smooth_panning, superres_fixed(12, 16), {false}},
    {"SuperresRandomAccess160x90Bit10", 160, 90, 10, 9, 10, smooth_panning, superres_fixed(15, 10), {false}},
    {"SuperresRandom", 64, 64, 8, 9, 10, smooth_panning,
     [](UdRyxAv1EncConfiguration &c) { c.superres_mode = SUPERRES_MODE_RANDOM; }, {false}},
    {"SuperresRandomVga", 640, 480, 8, 9, 10, smooth_panning,
     [](UdRyxAv1EncConfiguration &c) { c.superres_mode = SUPERRES_MODE_RANDOM; }, {false}},
    {"SuperresQThreshold", 64, 64, 8, 9, 10, smooth_panning,
     [](UdRyxAv1EncConfiguration &c) {
         c.superres_mode      = SUPERRES_MODE_QTHRESH;
         c.superres_qthres    = 10;
         c.superres_kf_qthres = 10;
     },
     {false}},
    // Every candidate denominator coded in turn, the cheapest kept.
    {"SuperresAuto", 64, 64, 8, 5, 10, smooth_panning,
     [](UdRyxAv1EncConfiguration &c) { c.superres_mode = SUPERRES_MODE_AUTO; }, {false}},
    {"SuperresAutoAllIntraBit10", 64, 64, 10, 2, 10, textured,
     [](UdRyxAv1EncConfiguration &c) { c.superres_mode = SUPERRES_MODE_AUTO; }, {true}},
    // Fixed resize: both dimensions, inter pictures predicted from references of another size.
    {"ResizeAllIntra", 64, 64, 8, 2, 10, textured, resize_fixed(16, 16), {true, 32, 32}},
    {"ResizeAllIntraBit10", 64, 64, 10, 2, 10, textured, resize_fixed(12, 12), {true, 43, 43}},
    {"ResizeRandomAccess", 64, 64, 8, 9, 10, smooth_panning, resize_fixed(16, 16), {false, 32, 32}},
    {"ResizeRandomAccessBit10", 64, 64, 10, 9, 10, smooth_panning, resize_fixed(16, 16), {false, 32, 32}},
    // Key pictures at another scale than the rest: inter pictures predict across sizes.
    {"ResizeKeyPictureScaledOtherwise", 64, 64, 8, 9, 10, smooth_panning, resize_fixed(12, 8), {false}},
    {"ResizeKeyPictureScaledOtherwiseBit10", 64, 64, 10, 9, 10, smooth_panning, resize_fixed(10, 14), {false}},
    {"ResizeRandom", 64, 64, 8, 9, 10, smooth_panning,
     [](UdRyxAv1EncConfiguration &c) { c.resize_mode = RESIZE_MODE_RANDOM; }, {false}},
    {"ResizeRandomVgaPreset7", 640, 480, 8, 5, 7, smooth_panning,
     [](UdRyxAv1EncConfiguration &c) { c.resize_mode = RESIZE_MODE_RANDOM; }, {false}},
    {"ResizePartialSuperblock160x90", 160, 90, 8, 9, 10, smooth_panning, resize_fixed(16, 16), {false, 80, 45}},
    {"ResizePartialSuperblock160x90Bit10", 160, 90, 10, 9, 10, smooth_panning, resize_fixed(11, 13), {false}},
    // Resize and super-resolution together: the width twice reduced, then upscaled to the resized size.
    {"ResizeAndSuperres", 64, 64, 8, 9, 10, smooth_panning,
     [](UdRyxAv1EncConfiguration &c) {
         resize_fixed(12, 12)(c);
         superres_fixed(10, 10)(c);
     },
     {false, 43, 43}},
    // Together beyond the AV1 limit: resize is dropped, super-resolution alone codes the picture.
    {"ResizeAndSuperresBeyondTheLimit160x90", 160, 90, 8, 2, 10, textured,
     [](UdRyxAv1EncConfiguration &c) {
         resize_fixed(16, 16)(c);
         superres_fixed(13, 13)(c);
     },
     {true, 160, 90}},
    // Dynamic resize follows rate control's denominator.
    {"ResizeDynamicLowDelayCbr", 64, 64, 8, 9, 10, smooth_panning,
     [](UdRyxAv1EncConfiguration &c) {
         c.resize_mode       = RESIZE_MODE_DYNAMIC;
         c.pred_structure    = 1;
         c.rate_control_mode = 2;
         c.target_bit_rate   = 20000;
     },
     {false}},
};

INSTANTIATE_TEST_SUITE_P(Scaled, ScaledStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

} // namespace

namespace {

/* Scaled references are rescaled in per-slot caches that pictures in flight
 * share: the stream must not depend on how many threads fill them. */
TEST(ScaledStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    std::vector<std::vector<uint8_t>> streams[2];
    const uint32_t                    parallelism[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        Settings s;
        s.width = 160, s.height = 90, s.frames = 9, s.paint = smooth_panning;
        const uint32_t lp = parallelism[k];
        s.tweak = [lp](UdRyxAv1EncConfiguration &c) {
            c.pred_structure       = 2;
            c.level_of_parallelism = lp;
            resize_fixed(12, 16)(c);
            superres_fixed(11, 13)(c);
        };
        encode_and_expect_scaled_decodes(s, &streams[k]);
    }
    ASSERT_EQ(streams[0].size(), streams[1].size());
    for (size_t i = 0; i < streams[0].size(); ++i) EXPECT_TRUE(streams[0][i] == streams[1][i]) << "packet " << i;
}

/* Frame types of every frame header in the packets, in coding order
 * (show-existing headers left out). */
std::vector<uint32_t> coded_frame_types(const std::vector<std::vector<uint8_t>> &packets,
                                        av1_parse::SequenceHeader *seq) {
    std::vector<uint32_t> types;
    for (const av1_parse::FrameHeader &fh : obu_walk::coded_frame_headers(packets, seq)) types.push_back(fh.frame_type);
    return types;
}

struct SwitchCase {
    const char *name;
    uint32_t    bit_depth;
    uint8_t     pred_structure; /* 1 low delay, 2 random access */
    uint32_t    sframe_mode;    /* 1 strict, 2 nearest */
    int32_t     sframe_dist;
    uint32_t    frames;
};

void PrintTo(const SwitchCase &c, std::ostream *os) { *os << c.name; }

class SwitchFrameStream : public ::testing::TestWithParam<SwitchCase> {};

/* Switch frames refresh every slot and state the frame size; the sequence
 * leaves room for any size a stream may switch to, and its level must still
 * be one a decoder accepts. */
TEST_P(SwitchFrameStream, DecodersReproduceTheReconstruction) {
    const SwitchCase &c = GetParam();
    Settings          s;
    s.width = s.height = 64;
    s.bit_depth = c.bit_depth, s.frames = c.frames, s.paint = smooth_panning;
    s.tweak = [c](UdRyxAv1EncConfiguration &cfg) {
        cfg.pred_structure = c.pred_structure;
        cfg.sframe_mode    = c.sframe_mode;
        cfg.sframe_dist    = c.sframe_dist;
    };
    const Result r = encode_and_expect_decodes(s);
    ASSERT_FALSE(r.packets.empty());
    av1_parse::SequenceHeader   seq;
    const std::vector<uint32_t> types = coded_frame_types(r.packets, &seq);
    EXPECT_NE(std::find(types.begin(), types.end(), 3u), types.end()) << "no switch frame coded";
    const uint32_t level = seq.seq_level_idx[0];
    EXPECT_TRUE(level == 31 || (level < 20 && level != 2 && level != 3 && level != 6 && level != 7 && level != 10 &&
                                level != 11))
        << "seq_level_idx " << level;
}

const SwitchCase kSwitchCases[] = {
    {"LowDelayStrict", 8, 1, 1, 4, 13},
    {"LowDelayNearest", 8, 1, 2, 8, 21},
    {"LowDelayNearestBit10", 10, 1, 2, 4, 9},
    {"RandomAccessNearest", 8, 2, 2, 8, 17},
};

INSTANTIATE_TEST_SUITE_P(Switch, SwitchFrameStream, ::testing::ValuesIn(kSwitchCases), stream_case::CaseName());

} // namespace
