/* Streams whose frame headers switch the CDF adaptation off
 * (disable_cdf_update): the tiles code every symbol with the CDFs the frame
 * started from, the header leaves the frame-end update out, and libaom and
 * dav1d decode every picture to exactly the reconstruction, low delay and
 * random access, on one thread and on all. */
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "base/test_seams.h"
#include "support/coded_frames_helper.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;

/* Moving ramps and checks: symbols whose statistics drift from the defaults. */
void moving_checks(Frame &f, uint32_t k) {
    const uint32_t max = (1u << f.bit_depth) - 1;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const uint32_t s = p ? 2 : 1, lx = x * s + 3 * k, ly = y * s + k;
                uint32_t       v = ((lx / 8 + ly / 8) % 2 ? 180 : 60) + (lx * 7 + ly * 3) % 40;
                f.at(p, x, y)    = (uint16_t)((v << (f.bit_depth - 8)) > max ? max : v << (f.bit_depth - 8));
            }
}

/* The frame headers of encoders created while it lives switch adaptation off. */
struct NoCdfUpdate {
    NoCdfUpdate() { ryx_test_force_disable_cdf_update(1); }
    ~NoCdfUpdate() { ryx_test_force_disable_cdf_update(0); }
    NoCdfUpdate(const NoCdfUpdate &)            = delete;
    NoCdfUpdate &operator=(const NoCdfUpdate &) = delete;
};

struct Counts {
    int frames = 0, without_update = 0;
};

Counts read_headers(const Result &r) {
    Counts c;
    coded_frames::for_each_coded_frame(r, [&](const inter_stream::ParsedFrame &f) {
        ++c.frames;
        c.without_update += f.fh.disable_cdf_update ? 1 : 0;
    });
    return c;
}

class CdfUpdateStream : public ::testing::TestWithParam<coded_frames::StreamCase> {};

TEST_P(CdfUpdateStream, WithoutAdaptationDecodesToTheReconstruction) {
    const coded_frames::StreamCase &c = GetParam();
    Result                          runs[2];
    {
        const NoCdfUpdate off;
        for (int t = 0; t < 2; ++t) {
            intra_stream::Settings s = stream_case::settings_of(c, [t](UdRyxAv1EncConfiguration &cfg) {
                cfg.level_of_parallelism = t ? 0 : 1;
            });
            runs[t] = coded_frames::encode(s, c.extra.low_delay);
            ASSERT_TRUE(runs[t].eos);
        }
    }
    intra_stream::expect_decodes_to_recons(runs[0]);
    EXPECT_EQ(intra_stream::packet_differences(runs[0], runs[1]), "");
    const Counts off = read_headers(runs[0]);
    EXPECT_GT(off.frames, 1);
    EXPECT_EQ(off.without_update, off.frames);
    // The default adapts: the same pictures code other packets, every header with adaptation on.
    const Result on = coded_frames::encode(stream_case::settings_of(c), c.extra.low_delay);
    ASSERT_TRUE(on.eos);
    EXPECT_EQ(read_headers(on).without_update, 0);
    EXPECT_NE(intra_stream::packet_differences(runs[0], on), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CdfUpdateStream,
    ::testing::Values(coded_frames::StreamCase{"LowDelayPreset8", 160, 96, 8, 6, 8, moving_checks, nullptr, {true}},
                      coded_frames::StreamCase{"RandomAccessPreset4", 160, 96, 8, 9, 4, moving_checks, nullptr,
                                               {false}},
                      coded_frames::StreamCase{"RandomAccessPreset10TenBit", 160, 96, 10, 9, 10, moving_checks,
                                               nullptr, {false}}),
    stream_case::CaseName());

} // namespace
