/* Streams coded with quantizer matrices: the frame headers carry the matrix
 * levels the configuration's ranges give, the coefficients are quantized
 * with those matrices (the packets differ from a flat-matrix encode), and
 * libaom decodes every picture to exactly the reconstruction, on one thread
 * and on all, including pictures whose quantizer makes them lossless, where
 * the decoder takes the flat level whatever the header says. */
#include <stdint.h>

#include "gtest/gtest.h"
#include "support/coded_frames_helper.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;

/* Textured, moving blocks: many coefficients in every transform size. */
void moving_texture(Frame &f, uint32_t k) {
    const uint32_t max = (1u << f.bit_depth) - 1;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const uint32_t s = p ? 2 : 1, lx = x * s + 2 * k, ly = y * s + k;
                uint32_t       v = ((lx / 16 + ly / 16) % 2 ? 170 : 70) + (lx * 13 + ly * 7 + lx * ly) % 50;
                f.at(p, x, y)    = (uint16_t)((v << (f.bit_depth - 8)) > max ? max : v << (f.bit_depth - 8));
            }
}

void with_matrices(UdRyxAv1EncConfiguration &cfg) {
    cfg.enable_qm     = true;
    cfg.qm_min        = 0;
    cfg.qm_max        = 9;
    cfg.chroma_qm_min = 2;
    cfg.chroma_qm_max = 11;
}

struct Levels {
    int frames = 0, with_matrices = 0, below_flat = 0;
};

Levels read_levels(const Result &r) {
    Levels l;
    coded_frames::for_each_coded_frame(r, [&](const inter_stream::ParsedFrame &f) {
        ++l.frames;
        l.with_matrices += f.fh.using_qmatrix ? 1 : 0;
        l.below_flat += f.fh.using_qmatrix && f.fh.qm_y < 15 ? 1 : 0;
    });
    return l;
}

class QmatrixStream : public ::testing::TestWithParam<coded_frames::StreamCase> {};

TEST_P(QmatrixStream, MatrixQuantizedPicturesDecodeToTheReconstruction) {
    const coded_frames::StreamCase &c = GetParam();
    Result                          runs[2];
    for (int t = 0; t < 2; ++t) {
        runs[t] = coded_frames::encode(stream_case::settings_of(c, [t](UdRyxAv1EncConfiguration &cfg) {
                                           with_matrices(cfg);
                                           cfg.level_of_parallelism = t ? 0 : 1;
                                       }),
                                       c.extra.low_delay);
        ASSERT_TRUE(runs[t].eos);
    }
    intra_stream::expect_decodes_to_recons(runs[0]);
    EXPECT_EQ(intra_stream::packet_differences(runs[0], runs[1]), "");
    const Levels on = read_levels(runs[0]);
    EXPECT_GT(on.frames, 1);
    EXPECT_EQ(on.with_matrices, on.frames);
    EXPECT_GT(on.below_flat, 0);
    // Without matrices the same pictures code other packets, every header flat.
    const Result off = coded_frames::encode(stream_case::settings_of(c), c.extra.low_delay);
    ASSERT_TRUE(off.eos);
    EXPECT_EQ(read_levels(off).with_matrices, 0);
    EXPECT_NE(intra_stream::packet_differences(runs[0], off), "");
}

void constant_qp(UdRyxAv1EncConfiguration &cfg, uint32_t qp) {
    cfg.rate_control_mode = 0;
    cfg.qp                = qp;
    cfg.enable_adaptive_quantization = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, QmatrixStream,
    ::testing::Values(
        coded_frames::StreamCase{"RandomAccessPreset4", 160, 96, 8, 9, 4, moving_texture, nullptr, {false}},
        coded_frames::StreamCase{"LowDelayPreset8", 160, 96, 8, 6, 8, moving_texture, nullptr, {true}},
        coded_frames::StreamCase{"RandomAccessPreset12", 160, 96, 8, 9, 12, moving_texture, nullptr, {false}},
        coded_frames::StreamCase{"RandomAccessPreset8TenBit", 160, 96, 10, 9, 8, moving_texture, nullptr, {false}},
        coded_frames::StreamCase{"AllIntraPreset13TenBit", 160, 96, 10, 3, 13, moving_texture,
                                 [](UdRyxAv1EncConfiguration &cfg) { cfg.intra_period_length = 0; }, {false}},
        // Fine quantizers: the lowest matrix levels and, at qp 1, pictures
        // whose quantizer index reaches 0 (lossless when no delta is coded).
        coded_frames::StreamCase{"ConstantQp1Preset8", 160, 96, 8, 5, 8, moving_texture,
                                 [](UdRyxAv1EncConfiguration &cfg) { constant_qp(cfg, 1); }, {false}},
        coded_frames::StreamCase{"ConstantQp10Preset10", 160, 96, 8, 5, 10, moving_texture,
                                 [](UdRyxAv1EncConfiguration &cfg) { constant_qp(cfg, 10); }, {false}}),
    stream_case::CaseName());

} // namespace
