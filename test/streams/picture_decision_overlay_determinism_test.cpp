/* Streams with overlays must not depend on timing either: the pictures an
 * IDR's temporal filter reads are the same whichever had arrived when
 * picture decision took the IDR. An overlay stream with several IDRs and a
 * scene cut is encoded on one thread, then on every core several times at
 * once (one run sending its pictures slowly); every run gives the packets of
 * the first byte for byte, and the first decodes in libaom and dav1d to its
 * reconstruction. */
#include <chrono>
#include <string>
#include <thread>

#include "support/intra_stream_fixture.h"

namespace {

using namespace intra_stream;

struct OverlayCase {
    const char *name;
    uint32_t    width, height, frames, levels;
    int32_t     intra_period;
    uint32_t    cut; /* first picture of the second scene */
};

void PrintTo(const OverlayCase &c, std::ostream *os) { *os << c.name; }

Settings overlay_settings(const OverlayCase &k, uint32_t lp, bool slow) {
    Settings s;
    s.width = k.width, s.height = k.height, s.frames = k.frames, s.preset = 10;
    s.keep_frames      = lp == 1; // the reference run is decoded
    const uint32_t cut = k.cut;
    s.paint            = [cut, slow](Frame &f, uint32_t i) {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        if (i < cut)
            smooth_panning(f, i);
        else
            textured(f, i);
    };
    s.tweak = [k, lp](UdRyxAv1EncConfiguration &c) {
        c.level_of_parallelism   = lp;
        c.rate_control_mode      = 0;
        c.qp                     = 40;
        c.enable_tf              = 1; // overlays come with filtering
        c.enable_overlays        = true;
        c.hierarchical_levels    = k.levels;
        c.intra_period_length    = k.intra_period;
        c.intra_refresh_type     = 2; // IDR
        c.scene_change_detection = 1;
    };
    return s;
}

class PdOverlayDeterminism : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(PdOverlayDeterminism, SameStreamEveryRun) {
    const OverlayCase &k   = GetParam();
    const Result       ref = encode_and_expect_decodes(overlay_settings(k, 1, false));
    ASSERT_TRUE(ref.eos);
    expect_concurrent_runs_give(ref, [&k](bool slow) { return overlay_settings(k, 0, slow); });
}

const OverlayCase kCases[] = {
    // Key pictures at 0, 15 and 31; the cut at 21 inside the second period;
    // the last mini-GOP ends the stream.
    {"Levels3Idr15Cut21", 160, 96, 40, 3, 15, 21},
    // Mini-GOPs of 16 shortened before the key picture at 23 and by the cut at 37.
    {"Levels4Idr23Cut37", 64, 64, 44, 4, 23, 37},
};

INSTANTIATE_TEST_SUITE_P(Overlays, PdOverlayDeterminism, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OverlayCase> &i) { return std::string(i.param.name); });

} // namespace
