/* Lossless encodes (quantizer index 0, no delta-q) through the public API:
 * libaom and dav1d must decode every packet to exactly the reconstruction,
 * and the reconstruction must be the source itself, sample for sample. */
#include <functional>
#include <string>
#include <vector>

#include "support/intra_stream_fixture.h"
#include "rate_control/segmentation.h"
#include "support/stream_case.h"

namespace {

using namespace intra_stream;

/* What the checks need to know of a row besides its configuration. */
struct Lossless {
    bool    random_access = false; /* else every picture a key frame */
    int32_t tiles_log2    = 0;     /* tile columns and rows */
    bool    palette       = false; /* the key frames must have palette blocks */
};

using LosslessCase = stream_case::StreamCase<Lossless>;

/* Noise on top of the textured pictures: no block predicts exactly, every
 * transform block carries coefficients, and a coefficient lost anywhere
 * shows. */
void noisy(Frame &f, uint32_t index) {
    textured(f, index);
    const uint32_t max = (1u << f.bit_depth) - 1;
    uint32_t       s   = 777u + index * 31u;
    for (int p = 0; p < 3; ++p)
        for (uint16_t &v : f.planes[p]) {
            s                = s * 1664525u + 1013904223u;
            const int32_t n  = (int32_t)((s >> 24) % 9) - 4;
            const int32_t nv = (int32_t)v + n * (1 << (f.bit_depth - 8));
            v                = (uint16_t)(nv < 0 ? 0 : nv > (int32_t)max ? max : nv);
        }
}

/* Screen-like pictures: a few flat colours in small glyph shapes, the
 * content palette blocks code best. */
void glyphs(Frame &f, uint32_t index) {
    static const uint16_t yuv[4][3] = {{235, 128, 128}, {16, 128, 128}, {81, 90, 240}, {145, 54, 34}};
    const uint32_t        shift     = f.bit_depth - 8;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const uint32_t lx = p ? 2 * x : x, ly = p ? 2 * y : y;
                const uint32_t cell = (lx / 6 + ly / 9 * 7 + index) % 5;
                const bool     ink  = ((lx % 6) * 3 + (ly % 9) * 5 + cell) % 7 < 3 && cell;
                f.at(p, x, y)       = (uint16_t)(yuv[ink ? cell % 4 : 0][p] << shift);
            }
}

/* The quantizer alone codes losslessly (CQP, qp 0) without the switch. */
void quantizer_alone(UdRyxAv1EncConfiguration &cfg) { cfg.lossless = false; }

/* Level of parallelism (0: the machine). */
stream_case::Tweak threads(uint32_t lp) {
    return [lp](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = lp; };
}

void screen_content(UdRyxAv1EncConfiguration &cfg) { cfg.screen_content_mode = 1; }

/* Lossless with the switch, one thread; the row's structure and tiles. */
Settings lossless_settings(const LosslessCase &c) {
    const Lossless l = c.extra;
    return stream_case::settings_of(c, [l](UdRyxAv1EncConfiguration &cfg) {
        if (l.random_access) {
            cfg.pred_structure      = 2;
            cfg.intra_period_length = 15;
        } else {
            all_intra(cfg);
        }
        cfg.rate_control_mode    = 0;
        cfg.qp                   = 0;
        cfg.lossless             = true;
        cfg.tile_columns         = l.tiles_log2;
        cfg.tile_rows            = l.tiles_log2;
        cfg.level_of_parallelism = 1;
    });
}

class LosslessStream : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessStream, DecodesToTheReconstructionWhichIsTheSource) {
    const LosslessCase &c = GetParam();
    const Result        r = encode(lossless_settings(c), 120000);
    ASSERT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
    EXPECT_EQ(first_difference(r.recons, r.sources), "") << "the reconstruction is not the source";
    // What the decoder is told: quantizer index 0 and the lossless state it implies.
    if (!c.extra.random_access) {
        const std::vector<ParsedKeyFrame> frames = parse_key_frames(r);
        // The slowest presets offer filter intra: the streams must use it (on
        // 4x4 transforms, the only ones lossless blocks have).
        if (c.preset <= 2 && !c.extra.tiles_log2) {
            int filtered = 0;
            for (const ParsedKeyFrame &f : frames)
                for (const av1_tile::Block &b : f.blocks) filtered += b.use_filter_intra;
            EXPECT_GT(filtered, 0) << "no block uses filter intra";
        }
        if (c.extra.palette) {
            int with_palette = 0;
            for (const ParsedKeyFrame &f : frames)
                for (const av1_tile::Block &b : f.blocks) with_palette += b.palette_size_y > 0;
            EXPECT_GT(with_palette, 0) << "no block uses a palette";
        }
        for (size_t k = 0; k < frames.size(); ++k) {
            const ParsedKeyFrame &f = frames[k];
            ASSERT_TRUE(f.header_ok) << "packet " << k;
            EXPECT_EQ(f.fh.base_q_idx, 0u) << "packet " << k;
            EXPECT_TRUE(f.fh.coded_lossless) << "packet " << k;
            EXPECT_TRUE(f.fh.all_lossless) << "packet " << k;
            EXPECT_EQ(f.fh.delta_q_present, 0u) << "packet " << k;
            EXPECT_EQ(f.fh.lr_type[0] + f.fh.lr_type[1] + f.fh.lr_type[2], 0u) << "packet " << k;
        }
    }
}

/* Fast and slow presets run different tools (filter intra, palette, the
 * transform searches, non-square shapes): each must keep to the 4x4
 * Walsh-Hadamard transform. */
const LosslessCase kCases[] = {
    {"Bars64Preset10", 64, 64, 8, 2, 10, colour_bars},
    {"Textured64Preset10", 64, 64, 8, 2, 10, textured},
    {"Noisy64Bit10Preset10", 64, 64, 10, 2, 10, noisy},
    {"Noisy160x90Preset12", 160, 90, 8, 2, 12, noisy},
    {"Textured160x90Bit10Preset4", 160, 90, 10, 1, 4, textured},
    {"Noisy64Preset2", 64, 64, 8, 1, 2, noisy},
    {"Textured96x64Bit10Preset1", 96, 64, 10, 1, 1, textured},
    {"Noisy80x48Preset0", 80, 48, 8, 1, 0, noisy},
    {"FourTilesSeveralThreadsPreset2", 256, 192, 8, 2, 2, noisy, threads(0), {false, 1}},
    {"FourTilesSeveralThreadsBit10Preset1", 256, 192, 10, 1, 1, noisy, threads(0), {false, 1}},
    {"Textured64Preset6", 64, 64, 8, 2, 6, textured},
    {"Odd71x45Preset8", 71, 45, 8, 2, 8, noisy},
    {"Odd71x45Bit10Preset10", 71, 45, 10, 2, 10, textured},
    {"QpZeroWithoutTheLosslessSwitch", 64, 64, 8, 2, 10, textured, quantizer_alone},
    // Screen content: palette blocks among the 4x4 transforms.
    {"ScreenContentPreset4", 128, 64, 8, 2, 4, glyphs, screen_content, {false, 0, true}},
    {"ScreenContentBit10Preset2", 128, 64, 10, 1, 2, glyphs, screen_content, {false, 0, true}},
    // Tunings that ask for superblock quantizer deltas: a zero base codes none.
    {"QpZeroSsimTuning", 128, 128, 8, 2, 10, noisy,
     [](UdRyxAv1EncConfiguration &cfg) {
         quantizer_alone(cfg);
         cfg.tune = 2;
     }},
    {"QpZeroVarianceSegments", 128, 128, 8, 2, 10, noisy,
     [](UdRyxAv1EncConfiguration &cfg) {
         quantizer_alone(cfg);
         cfg.enable_adaptive_quantization = 1;
     }},
    {"QpZeroVarianceBoost", 128, 128, 8, 2, 10, noisy,
     [](UdRyxAv1EncConfiguration &cfg) {
         quantizer_alone(cfg);
         cfg.enable_variance_boost = true;
     }},
    {"FourTilesSeveralThreads", 256, 192, 8, 2, 10, noisy, threads(0), {false, 1}},
    {"FourTilesSeveralThreadsBit10Preset6", 256, 192, 10, 1, 6, textured, threads(8), {false, 1}},
    {"RandomAccess", 64, 64, 8, 9, 10, colour_bars, nullptr, {true}},
    {"RandomAccessBit10", 160, 90, 10, 9, 8, noisy, nullptr, {true}},
    {"RandomAccessPreset4", 64, 64, 8, 5, 4, textured, nullptr, {true}},
};

INSTANTIATE_TEST_SUITE_P(Lossless, LosslessStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

/* The EncDec wavefront shares the work differently with one thread than
 * with several: a lossless stream may not change by a bit. */
TEST(LosslessStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    struct Case {
        uint32_t depth;
        int8_t   preset; /* 2 and 1 offer filter intra */
    } cases[] = {{8, 8}, {10, 8}, {8, 2}, {10, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.depth << " bits, preset " << (int)k.preset);
        std::vector<Result> runs;
        for (uint32_t lp : {1u, 0u, 8u}) {
            const LosslessCase c{"", 192, 128, k.depth, 2, k.preset, noisy, threads(lp), {false, 1}};
            runs.push_back(encode(lossless_settings(c), 120000));
            ASSERT_TRUE(runs.back().eos);
        }
        for (size_t r = 1; r < runs.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(packet_differences(runs[0], runs[r]), "");
            EXPECT_EQ(first_difference(runs[0].recons, runs[r].recons), "");
        }
    }
}

/* A region map whose segments differ in their lossless state: the encoder
 * codes no picture with lossless and lossy segments together, so the map's
 * segments go and every block takes the base quantizer. With base qindex 0
 * the whole picture is lossless, blocks of every size included; with a lossy
 * base and one segment brought down to qindex 0 the picture stays lossy.
 * A map whose segments all come to qindex 0 keeps them, all lossless. */
TEST(LosslessStreamSegments, MixedLosslessSegmentsCodeTheBaseQuantizer) {
    struct Case {
        const char          *name;
        uint32_t             qp;
        std::vector<int16_t> offsets;
        bool                 lossless, segmented;
    } cases[] = {
        {"lossless base, lossy segments", 0, {0, 40, 120}, true, false},
        {"lossy base, one lossless segment", 30, {0, -255, 20}, false, false},
        // Every segment at qindex 0: the segments stay, each of them lossless.
        {"lossless base, finer segments", 0, {0, -40, -100}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t blocks[4] = {0, 1, 2, 1};
        RoiSegmentMap map{};
        map.max_seg_id = 2;
        for (size_t i = 0; i < c.offsets.size(); ++i) map.qindex_offset[i] = c.offsets[i];
        map.b64_seg_map = blocks;
        map.width = map.height = 128;
        PrivateDataNode node{};
        node.type = ROI_MAP_EVENT;
        node.data = &map;
        node.size = sizeof(void *);
        Settings s;
        s.width = s.height = 128;
        s.frames           = 2;
        s.paint            = noisy;
        s.private_data     = [&node](uint32_t i) { return i == 0 ? &node : nullptr; };
        const uint32_t qp  = c.qp;
        s.tweak            = [qp](UdRyxAv1EncConfiguration &cfg) {
            all_intra(cfg);
            cfg.rate_control_mode = 0;
            cfg.qp                = qp;
            cfg.enable_roi_map    = true;
        };
        const Result r = encode(s, 120000);
        ASSERT_EQ(r.recons.size(), 2u);
        expect_decodes_to_recons(r);
        for (const ParsedKeyFrame &k : parse_key_frames(r)) {
            ASSERT_TRUE(k.header_ok);
            EXPECT_EQ(k.fh.segmentation_enabled != 0, c.segmented);
            EXPECT_EQ(k.fh.coded_lossless, c.lossless);
        }
        if (c.lossless)
            EXPECT_EQ(first_difference(r.recons, r.sources), "") << "the reconstruction is not the source";
    }
}

} // namespace
