/* All-intra encodes across the presets, where the light mode-decision
 * passes, the partition pruning and the cost-pruned depth refinement take
 * turns: libaom and dav1d must decode every packet to exactly the
 * reconstruction. */
#include "support/intra_stream_fixture.h"
#include "support/stream_case.h"

namespace {

using namespace intra_stream;

using PresetCase = stream_case::StreamCase<>;

class IntraStreamPreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(IntraStreamPreset, DecodersReproduceTheReconstruction) {
    const Result r = stream_case::encode_and_expect_decodes(GetParam(), all_intra, 60000);
    EXPECT_EQ(r.stall, "");
}

// Sizes with partial superblocks at the right and bottom edges, where the
// light passes' detectors and the shape pruning meet the picture boundary.
const PresetCase kPresets[] = {
    {"PresetMinus1", 64, 64, 8, 1, -1, textured},  {"Preset0", 96, 72, 8, 1, 0, textured},
    {"Preset2", 96, 72, 8, 1, 2, textured},        {"Preset4", 160, 90, 8, 1, 4, textured},
    {"Preset5Bit10", 160, 90, 10, 1, 5, textured}, {"Preset6", 160, 90, 8, 2, 6, textured},
    {"Preset7", 160, 90, 8, 1, 7, textured},       {"Preset9", 160, 90, 8, 2, 9, textured},
    {"Preset10Vga", 640, 480, 8, 1, 10, textured}, {"Preset11", 160, 90, 8, 2, 11, textured},
    {"Preset12", 160, 90, 8, 2, 12, textured},     {"Preset13", 320, 180, 8, 1, 13, textured},
    {"Preset12Bit10", 160, 90, 10, 1, 12, textured},
};

INSTANTIATE_TEST_SUITE_P(AllIntraPresets, IntraStreamPreset, ::testing::ValuesIn(kPresets), stream_case::CaseName());

} // namespace

namespace {

using namespace intra_stream;

/* Screen-like content: a flat page with rows of text-like glyphs drawn from
 * a small set, each glyph repeated many times, and a few flat boxes. Intra
 * block copy finds exact copies of earlier glyphs; palettes fit the few
 * colours. */
void screen_page(Frame &f, uint32_t index) {
    const uint32_t shift = f.bit_depth - 8;
    static const uint8_t glyphs[4][8] = {{0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00},
                                         {0x7C, 0x42, 0x7C, 0x42, 0x42, 0x7C, 0x00, 0x00},
                                         {0x3C, 0x42, 0x40, 0x40, 0x42, 0x3C, 0x00, 0x00},
                                         {0x7E, 0x40, 0x7C, 0x40, 0x40, 0x7E, 0x00, 0x00}};
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const uint32_t lx = p ? x << 1 : x, ly = p ? y << 1 : y;
                uint32_t       v  = p == 0 ? 230 : p == 1 ? 128 : 128; // the page
                const uint32_t row = ly / 12, col = lx / 8;
                if (ly % 12 < 8 && row % 3 != 2) {
                    const uint32_t g = (row * 7 + col * 3 + index) % 5; // 4: a space
                    if (g < 4 && (glyphs[g][ly % 12] >> (7 - lx % 8) & 1))
                        v = p == 0 ? 20 : p == 1 ? 140 : 110;
                }
                if (lx >= f.width / 2 && lx < f.width / 2 + 24 && ly >= 36 && ly < 60) // a flat box
                    v = p == 0 ? 90 : p == 1 ? 200 : 60;
                f.at(p, x, y) = (uint16_t)(v << shift);
            }
}

/* What the preset allows in key pictures. */
struct ScreenTools {
    bool palette, block_copy;
};

using ScreenCase = stream_case::StreamCase<ScreenTools>;

class IntraStreamScreen : public ::testing::TestWithParam<ScreenCase> {};

// With screen-content tools the key pictures allow palettes up to preset 9
// and intra block copy below preset 8: the stream codes block copies (never
// in the tile's first superblock) and palettes next to palettes, and both
// decoders reproduce the reconstruction (no loop filter runs where block
// copies are allowed).
TEST_P(IntraStreamScreen, DecodersReproduceTheReconstruction) {
    const ScreenCase &c = GetParam();
    const Result      r = encode(stream_case::settings_of(c,
                                                     [](UdRyxAv1EncConfiguration &cfg) {
                                                         all_intra(cfg);
                                                         cfg.screen_content_mode = 1;
                                                     }),
                                 60000);
    ASSERT_EQ(r.recons.size(), 2u);
    bool copies = false, palettes = false;
    for (const auto &tu : r.packets) {
        const ParsedKeyFrame k = parse_key_frame(tu);
        ASSERT_TRUE(k.header_ok);
        EXPECT_EQ(k.fh.allow_screen_content_tools, c.extra.palette ? 1u : 0u);
        EXPECT_EQ(k.fh.allow_intrabc, c.extra.block_copy ? 1u : 0u);
        // The test reader predicts no displacement: the blocks after the
        // first copy are not read.
        for (const av1_tile::Block &b : k.blocks) {
            palettes = palettes || b.palette_size_y > 0;
            if (!b.use_intrabc)
                continue;
            copies = true;
            EXPECT_FALSE(b.mi_row < 16 && b.mi_col < 16) << "a block copy in the first superblock";
            break;
        }
        if (!k.fh.allow_intrabc)
            EXPECT_TRUE(k.tile_ok && k.exit_ok) << describe_blocks(k);
    }
    EXPECT_EQ(copies, c.extra.block_copy) << "the repeated glyphs are coded without a single block copy";
    if (!c.extra.block_copy)
        EXPECT_EQ(palettes, c.extra.palette);
    expect_decodes_to_recons(r);
}

const ScreenCase kScreen[] = {
    {"Preset2", 160, 96, 8, 2, 2, screen_page, nullptr, {true, true}},
    {"Preset4", 160, 96, 8, 2, 4, screen_page, nullptr, {true, true}},
    {"Preset5Bit10", 160, 96, 10, 2, 5, screen_page, nullptr, {true, true}},
    {"Preset6", 160, 96, 8, 2, 6, screen_page, nullptr, {true, true}},
    {"Preset7Bit10", 160, 96, 10, 2, 7, screen_page, nullptr, {true, true}},
    {"Preset8", 160, 96, 8, 2, 8, screen_page, nullptr, {true, false}},
    {"Preset9", 160, 96, 8, 2, 9, screen_page, nullptr, {true, false}},
    {"Preset10", 160, 96, 8, 2, 10, screen_page, nullptr, {false, false}},
    {"Preset4Vga", 640, 480, 8, 2, 4, screen_page, nullptr, {true, true}}, // restoration is searched at this size
};

INSTANTIATE_TEST_SUITE_P(AllIntraScreen, IntraStreamScreen, ::testing::ValuesIn(kScreen), stream_case::CaseName());

} // namespace
