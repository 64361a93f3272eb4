/* Random-access encodes through the public API, every stage thread running:
 * hidden base and layer pictures, show-existing frames and pictures predicted
 * from both directions; libaom and dav1d must decode every packet to exactly
 * the reconstruction of each picture. */
#include <math.h>

#include "support/intra_stream_fixture.h"
#include "support/stream_case.h"

namespace {

using namespace intra_stream;

using InterCase = stream_case::StreamCase<>;

/* Key pictures every 16: IDR (refresh type 2) or CRA (1). */
stream_case::Tweak key_pictures_every_16(uint32_t refresh_type) {
    return [refresh_type](UdRyxAv1EncConfiguration &c) {
        c.intra_period_length = 15;
        c.intra_refresh_type  = refresh_type;
    };
}

class RandomAccessStream : public ::testing::TestWithParam<InterCase> {};

TEST_P(RandomAccessStream, DecodersReproduceTheReconstruction) {
    stream_case::encode_and_expect_decodes(GetParam(), [](UdRyxAv1EncConfiguration &cfg) { cfg.pred_structure = 2; });
}

const InterCase kCases[] = {
    // Bars that move three samples a picture: motion the references can follow.
    {"MovingBars64Unfiltered", 64, 64, 8, 17, 10, colour_bars, without_in_loop_filters},
    {"MovingBars64", 64, 64, 8, 17, 10, colour_bars},
    {"Textured64", 64, 64, 8, 17, 10, textured},
    {"Textured64Bit10", 64, 64, 10, 17, 10, textured},
    {"PartialSuperblock160x90", 160, 90, 8, 17, 10, textured},
    {"PartialSuperblock160x90Bit10", 160, 90, 10, 17, 10, textured},
    {"MovingBars160x90Bit10", 160, 90, 10, 9, 10, colour_bars},
    {"Preset8", 64, 64, 8, 9, 8, textured},
    // The bars are screen content: at the slowest presets base pictures code palettes.
    {"Preset0", 64, 64, 8, 9, 0, colour_bars},
    // Palettes on the key picture at 160x90: their neighbours' contexts count them.
    {"ScreenContent160x90Preset8", 160, 90, 8, 9, 8, colour_bars},
    {"Preset4", 64, 64, 8, 9, 4, textured},
    {"Preset12", 64, 64, 8, 9, 12, textured},
    {"Preset13", 64, 64, 8, 9, 13, colour_bars},
    // Mini-GOPs cut short at the end of the stream and before key pictures (IDR and CRA).
    {"TwoMiniGopsAndARemainder", 64, 64, 8, 40, 10, colour_bars},
    {"IdrEvery16", 64, 64, 8, 40, 10, textured, key_pictures_every_16(2)},
    {"CraEvery16", 64, 64, 8, 40, 10, textured, key_pictures_every_16(1)},
    {"Levels2", 64, 64, 8, 13, 10, colour_bars, [](UdRyxAv1EncConfiguration &c) { c.hierarchical_levels = 2; }},
    {"Levels3", 64, 64, 8, 13, 10, textured, [](UdRyxAv1EncConfiguration &c) { c.hierarchical_levels = 3; }},
    {"Levels4Bit10", 64, 64, 10, 20, 10, textured,
     [](UdRyxAv1EncConfiguration &c) { c.hierarchical_levels = 4; }},
    {"Levels5", 64, 64, 8, 40, 10, colour_bars, [](UdRyxAv1EncConfiguration &c) { c.hierarchical_levels = 5; }},
    // Alternate references shown through their overlays: each picture's reconstruction once.
    {"Overlays", 64, 64, 8, 17, 10, textured, [](UdRyxAv1EncConfiguration &c) { c.enable_overlays = true; }},
    {"OverlaysTwoMiniGopsBit10", 160, 90, 10, 33, 10, colour_bars,
     [](UdRyxAv1EncConfiguration &c) { c.enable_overlays = true; }},
    {"TwoTileColumns", 160, 90, 8, 9, 10, textured, [](UdRyxAv1EncConfiguration &c) { c.tile_columns = 1; }},
    {"Preset0Bit10", 160, 90, 10, 9, 0, colour_bars},
    {"Preset2Textured", 160, 90, 8, 9, 2, textured},
    {"Panning64", 64, 64, 8, 17, 10, smooth_panning},
    {"Panning160x90Bit10", 160, 90, 10, 17, 10, smooth_panning},
    {"PanningPreset4", 160, 90, 8, 9, 4, smooth_panning},
    {"PanningVga", 640, 480, 8, 9, 10, smooth_panning},
    {"FourThreads", 160, 90, 8, 17, 10, textured,
     [](UdRyxAv1EncConfiguration &c) { c.level_of_parallelism = 4; }},
};

INSTANTIATE_TEST_SUITE_P(Inter, RandomAccessStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

} // namespace
