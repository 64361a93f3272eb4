/* An overlay stream whose alt-refs are temporally filtered must be the same
 * stream on every run and at every thread count, also when the picture is
 * not a multiple of 8 high or wide: the rows and columns the encoder adds to
 * reach the 8-aligned size are made from the picture, never taken from
 * whatever a pooled buffer last held there. Each case is encoded on one
 * thread (that stream decodes in libaom and dav1d to its reconstruction),
 * then on every core several times at once, one run sending its pictures
 * slowly; every run gives the packets of the one-thread stream. */
#include <chrono>
#include <string>
#include <thread>

#include "support/intra_stream_fixture.h"

namespace {

using namespace intra_stream;

struct OverlayTfCase {
    const char *name;
    uint32_t    width, height, bit_depth, frames;
    int32_t     intra_period;
};

void PrintTo(const OverlayTfCase &c, std::ostream *os) { *os << c.name; }

Settings overlay_tf_settings(const OverlayTfCase &k, uint32_t lp, bool slow) {
    Settings s;
    s.width = k.width, s.height = k.height, s.bit_depth = k.bit_depth, s.frames = k.frames, s.preset = 10;
    s.keep_frames = lp == 1; // the one-thread stream is decoded
    s.paint       = [slow](Frame &f, uint32_t i) {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        smooth_panning(f, i);
    };
    s.tweak = [k, lp](UdRyxAv1EncConfiguration &c) {
        c.level_of_parallelism = lp;
        ASSERT_EQ(ryx_av1_enc_parse_parameter(&c, "crf", "40"), UD_ErrorNone);
        c.enable_tf           = 1;
        c.enable_overlays     = true;
        c.hierarchical_levels = 3;
        c.intra_period_length = k.intra_period;
    };
    return s;
}

class OverlayTfDeterminism : public ::testing::TestWithParam<OverlayTfCase> {};

TEST_P(OverlayTfDeterminism, SameStreamEveryRunAndThreadCount) {
    const OverlayTfCase &k   = GetParam();
    const Result         ref = encode_and_expect_decodes(overlay_tf_settings(k, 1, false));
    ASSERT_TRUE(ref.eos);
    expect_concurrent_runs_give(ref, [&k](bool slow) { return overlay_tf_settings(k, 0, slow); });
}

const OverlayTfCase kCases[] = {
    // Six rows below the picture; key pictures every 15, so mini-GOPs are
    // cut short before each and at the end of the stream.
    {"Height90", 160, 90, 8, 40, 14},
    // Four columns right of the picture.
    {"Width100", 100, 64, 8, 40, 14},
    // Both, above 8 bits (the overlay copies whole planes there).
    {"TenBit150x86", 150, 86, 10, 32, 14},
};

INSTANTIATE_TEST_SUITE_P(Streams, OverlayTfDeterminism, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OverlayTfCase> &i) { return std::string(i.param.name); });

} // namespace
