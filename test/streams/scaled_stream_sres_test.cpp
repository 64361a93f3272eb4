/* Resize and super-resolution combined: each resize mode (random, fixed,
 * dynamic) with each super-resolution mode (random, fixed, quantizer
 * threshold, automatic), on a VGA picture and on an odd size, at 8 and 10
 * bits, asking for one and for four tiles (the configuration turns tiles off
 * when a picture may be scaled). libaom and dav1d must decode every picture
 * to its reconstruction over the size it is coded at. */
#include "common/definitions.h"
#include "support/intra_stream_fixture.h"
#include "scaling/scale_selection.h"
#include "support/scaled_stream_compare.h"

namespace {

using namespace intra_stream;

using Tweak = std::function<void(UdRyxAv1EncConfiguration &)>;

enum class Resize { Random, Fixed, Dynamic };
enum class Superres { Random, Fixed, QThreshold, Auto };

void apply_resize(Resize r, UdRyxAv1EncConfiguration &c) {
    switch (r) {
    case Resize::Random: c.resize_mode = RESIZE_MODE_RANDOM; break;
    case Resize::Fixed:
        c.resize_mode     = RESIZE_MODE_FIXED;
        c.resize_denom    = 11;
        c.resize_kf_denom = 13;
        break;
    case Resize::Dynamic:
        // Rate control changes the size only in low-delay CBR, which refuses
        // super-resolution: here the size stays and super-resolution alone scales.
        c.resize_mode = RESIZE_MODE_DYNAMIC;
        break;
    }
}

void apply_superres(Superres s, UdRyxAv1EncConfiguration &c) {
    switch (s) {
    case Superres::Random: c.superres_mode = SUPERRES_MODE_RANDOM; break;
    case Superres::Fixed:
        c.superres_mode     = SUPERRES_MODE_FIXED;
        c.superres_denom    = 14;
        c.superres_kf_denom = 10;
        break;
    case Superres::QThreshold:
        c.superres_mode      = SUPERRES_MODE_QTHRESH;
        c.superres_qthres    = 20;
        c.superres_kf_qthres = 20;
        break;
    case Superres::Auto: c.superres_mode = SUPERRES_MODE_AUTO; break;
    }
}

struct SresCase {
    const char *name;
    Resize      resize;
    Superres    superres;
    uint32_t    width, height, bit_depth, frames;
    int8_t      preset;
    int32_t     tile_columns, tile_rows; /* log2 */
};

void PrintTo(const SresCase &c, std::ostream *os) { *os << c.name; }

class ScaledStreamSres : public ::testing::TestWithParam<SresCase> {};

TEST_P(ScaledStreamSres, DecodersReproduceTheReconstruction) {
    const SresCase &c = GetParam();
    Settings        s;
    s.width = c.width, s.height = c.height, s.bit_depth = c.bit_depth, s.frames = c.frames;
    s.preset = c.preset;
    s.paint  = smooth_panning;
    s.tweak  = [c](UdRyxAv1EncConfiguration &cfg) {
        cfg.pred_structure = 2;
        cfg.tile_columns   = c.tile_columns;
        cfg.tile_rows      = c.tile_rows;
        apply_resize(c.resize, cfg);
        apply_superres(c.superres, cfg);
    };
    scaled_stream::encode_and_expect_scaled_decodes(s);
}

const SresCase kCases[] = {
    // Both random on VGA at preset 7: the key picture was resized to an odd
    // width (465) and super-resolved at a denominator whose upscaling start
    // the two decoders place apart.
    {"RandomRandomVgaPreset7", Resize::Random, Superres::Random, 640, 480, 8, 24, 7, 0, 0},
    {"RandomRandomVgaBit10Tiles", Resize::Random, Superres::Random, 640, 480, 10, 9, 10, 1, 1},
    {"RandomFixedOdd", Resize::Random, Superres::Fixed, 217, 121, 8, 9, 10, 0, 0},
    {"RandomQThresholdOddBit10", Resize::Random, Superres::QThreshold, 217, 121, 10, 9, 10, 0, 0},
    {"RandomAutoOddTiles", Resize::Random, Superres::Auto, 217, 121, 8, 5, 10, 1, 1},
    {"FixedRandomVgaBit10", Resize::Fixed, Superres::Random, 640, 480, 10, 9, 10, 0, 0},
    {"FixedFixedOddTiles", Resize::Fixed, Superres::Fixed, 217, 121, 8, 9, 10, 1, 0},
    {"FixedQThresholdVga", Resize::Fixed, Superres::QThreshold, 640, 480, 8, 9, 10, 0, 0},
    {"FixedAutoOddBit10", Resize::Fixed, Superres::Auto, 217, 121, 10, 5, 10, 0, 0},
    {"DynamicRandomOdd", Resize::Dynamic, Superres::Random, 217, 121, 8, 9, 10, 0, 0},
    {"DynamicFixedVgaTiles", Resize::Dynamic, Superres::Fixed, 640, 480, 8, 9, 10, 1, 1},
    {"DynamicQThresholdOddBit10", Resize::Dynamic, Superres::QThreshold, 217, 121, 10, 9, 10, 0, 0},
    {"DynamicAutoOdd", Resize::Dynamic, Superres::Auto, 217, 121, 8, 5, 10, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Sres, ScaledStreamSres, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SresCase> &i) { return std::string(i.param.name); });

} // namespace

namespace {

/* The start position of the AV1 upscaling process for one plane, with
 * err / 2 rounded toward zero (as the AV1 text's division) or down. */
int32_t upscale_start(int32_t downscaled, int32_t upscaled, bool floor_half) {
    const int32_t step = ((downscaled << 14) + upscaled / 2) / upscaled;
    const int32_t err  = upscaled * step - downscaled * (1 << 14);
    const int32_t half = floor_half ? (err >= 0 ? err / 2 : -((-err + 1) / 2)) : err / 2;
    return ((-((upscaled - downscaled) << 13) + upscaled / 2) / upscaled + 128 - half) & 0x3FFF;
}

/* Every plane starts alike whichever rounding a decoder uses. */
bool starts_alike(uint32_t upscaled_width, uint32_t denom, int32_t ss_x, bool chroma) {
    // The coded width: the AV1 super-resolution size, at least 16 (or the width itself).
    const uint32_t scaled = (upscaled_width * 8 + denom / 2) / denom;
    const uint32_t coded  = std::max(scaled, std::min(upscaled_width, 16u));
    for (int32_t sub : {0, chroma ? ss_x : 0}) {
        const int32_t d = (int32_t)((coded + (sub ? 1 : 0)) >> sub), u = (int32_t)((upscaled_width + (sub ? 1 : 0)) >> sub);
        if (upscale_start(d, u, false) != upscale_start(d, u, true))
            return false;
    }
    return true;
}

TEST(SuperresStart, DenominatorsWhoseStartTheDecodersShareAreKept) {
    struct Case {
        int32_t ss_x;
        bool    chroma;
    } cases[] = {{1, true}, {0, true}, {1, false}};
    for (const Case &c : cases)
        for (uint32_t w = 16; w <= 1300; ++w)
            for (uint32_t d = 8; d <= 16; ++d) {
                const bool alike = d == 8 || starts_alike(w, d, c.ss_x, c.chroma);
                ASSERT_EQ(superres_start_unambiguous((uint16_t)w, (uint8_t)d, c.ss_x, c.chroma) != 0, alike)
                    << "width " << w << " denominator " << d << " ss_x " << c.ss_x << " chroma " << c.chroma;
                uint32_t expect = d;
                while (expect > 8 && !starts_alike(w, expect, c.ss_x, c.chroma)) --expect;
                ASSERT_EQ(unambiguous_superres_denom((uint16_t)w, (uint8_t)d, c.ss_x, c.chroma), expect)
                    << "width " << w << " denominator " << d;
            }
    // The widths of the stream cases: 465 (640 resized by 11) at 11 is not kept, 464 is.
    EXPECT_EQ(superres_start_unambiguous(465, 11, 1, 1), 0);
    EXPECT_EQ(superres_start_unambiguous(464, 11, 1, 1), 1);
}

} // namespace
