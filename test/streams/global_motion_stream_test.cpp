/*
 * Streams with global motion: pictures that zoom, rotate or pan as a whole,
 * at the presets whose global-motion level is on. The models motion
 * estimation finds reach the frame headers (coded against the identity
 * model, primary_ref_frame none), GLOBALMV blocks use them (warped for
 * blocks of at least 8x8), and libaom and dav1d decode every picture to
 * exactly the reconstruction, low delay and random access, 8 and 10 bits.
 */
#include <math.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/coded_frames_helper.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;
using intra_stream::Settings;

/* A textured scene seen by a camera that zooms by `zoom` and turns by
 * `turn` radians a picture about the centre, and pans by `pan` samples. */
template <int kZoomPerMille, int kTurnMicroRad, int kPanTenths> void camera(Frame &f, uint32_t index) {
    const uint32_t max  = (1u << f.bit_depth) - 1;
    const double   z    = 1.0 + kZoomPerMille / 1000.0 * index;
    const double   a    = kTurnMicroRad / 1e6 * index;
    const double   pan  = kPanTenths / 10.0 * index;
    const double   cosa = cos(a) / z, sina = sin(a) / z;
    for (int p = 0; p < 3; ++p) {
        const double scale = p ? 2.0 : 1.0;
        const double cx = f.width / 2.0, cy = f.height / 2.0;
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const double dx = x * scale - cx, dy = y * scale - cy;
                const double u = cosa * dx - sina * dy + cx + pan, v = sina * dx + cosa * dy + cy;
                // Blobs and stripes with sharp corners: features the corner detector finds.
                const int iu = (int)floor(u / 6.0), iv = (int)floor(v / 6.0);
                uint32_t  h  = (uint32_t)iu * 2654435761u ^ (uint32_t)iv * 2246822519u;
                h ^= h >> 13;
                double s = 0.2 + 0.6 * (double)(h % 97) / 97.0;
                s += 0.1 * sin(u / 3.0) * cos(v / 5.0);
                s = s < 0 ? 0 : s > 1 ? 1 : s;
                f.at(p, x, y) = (uint16_t)lround((p ? 0.5 + 0.4 * (s - 0.5) : s) * max);
            }
    }
}

using Case = coded_frames::StreamCase;

struct GmSeen {
    int non_identity_models = 0, warped_global_blocks = 0;
    int types[4]            = {}; /* by model type */
    int refs_with_models    = 0;  /* reference frames of one header with a model, at most */
    int inter_frames = 0, inter_frames_with_models = 0;
};

GmSeen read_global_motion(const Result &r) {
    GmSeen seen;
    coded_frames::for_each_coded_frame(r, [&](const inter_stream::ParsedFrame &f) {
        int with_model = 0;
        for (int ref = 1; ref < 8; ++ref) {
            seen.non_identity_models += f.fh.gm[ref].type != 0;
            seen.types[f.fh.gm[ref].type & 3]++;
            with_model += f.fh.gm[ref].type != 0;
        }
        seen.refs_with_models = with_model > seen.refs_with_models ? with_model : seen.refs_with_models;
        if (f.fh.frame_type == 1 && !f.fh.show_existing_frame) {
            ++seen.inter_frames;
            seen.inter_frames_with_models += with_model > 0;
        }
        for (const av1_tile::Block &b : f.blocks)
            seen.warped_global_blocks += b.is_inter && (b.mode == 15 || b.mode == 23) &&
                f.fh.gm[b.ref_frame[0]].type > 1 && Block_Width[b.mi_size] >= 8 && Block_Height[b.mi_size] >= 8;
    });
    return seen;
}

class GlobalMotionStream : public ::testing::TestWithParam<Case> {};

TEST_P(GlobalMotionStream, ModelsReachTheHeadersAndDecodeToTheReconstruction) {
    const Case  &c = GetParam();
    const Result r = coded_frames::encode_case(c);
    ASSERT_FALSE(::testing::Test::HasFailure());
    intra_stream::expect_decodes_to_recons(r);
    const GmSeen seen = read_global_motion(r);
    EXPECT_GT(seen.non_identity_models, 0) << "no frame header carries a global model";
    // In low delay the camera moves between every picture and its reference:
    // each picture searches its own models (a pooled picture that skipped the
    // search would carry none, or its previous use's).
    if (c.extra.low_delay)
        EXPECT_GE(2 * seen.inter_frames_with_models, seen.inter_frames) << "of " << seen.inter_frames << " inter frames";
    printf("global models %d (translation %d, rotation-zoom %d, affine %d), at most %d in a header, warped GLOBALMV blocks %d\n",
           seen.non_identity_models, seen.types[1], seen.types[2], seen.types[3], seen.refs_with_models,
           seen.warped_global_blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, GlobalMotionStream,
    ::testing::Values(Case{"ZoomLowDelayPreset4", 160, 96, 8, 6, 4, camera<20, 0, 0>, nullptr, {true}},
                      Case{"RotateLowDelayPreset3TenBit", 160, 96, 10, 5, 3, camera<0, 15000, 0>, nullptr, {true}},
                      Case{"PanLowDelayPreset4", 160, 96, 8, 6, 4, camera<0, 0, 25>, nullptr, {true}},
                      Case{"ZoomRotateRandomAccessPreset4", 160, 96, 8, 9, 4, camera<15, 8000, 0>, nullptr, {false}},
                      Case{"ZoomRandomAccessPreset2TenBit", 160, 96, 10, 5, 2, camera<20, 0, 10>, nullptr, {false}},
                      Case{"ZoomRotateRandomAccessPresetMinus1", 160, 96, 8, 3, -1, camera<15, 8000, 0>, nullptr,
                           {false}}),
    stream_case::CaseName());

/* Above preset 4 the global-motion level is off: the same zooming camera
 * codes identity models only. */
TEST(GlobalMotionStreamOff, FasterPresetsCodeNoModels) {
    for (int8_t preset : {5, 8, 10}) {
        const Case   c{"Off", 160, 96, 8, 6, preset, camera<20, 0, 0>, nullptr, {true}};
        const Result r = coded_frames::encode_case(c);
        ASSERT_FALSE(::testing::Test::HasFailure());
        intra_stream::expect_decodes_to_recons(r);
        EXPECT_EQ(read_global_motion(r).non_identity_models, 0) << "preset " << (int)preset;
    }
}

/* The models come from the picture's motion-estimation results, whichever
 * thread finishes its last block: the stream may not change with the number
 * of threads. */
TEST(GlobalMotionStreamThreads, RandomAccessStreamDoesNotDependOnTheThreadCount) {
    Settings s;
    s.width = 160, s.height = 96, s.frames = 9, s.preset = 4;
    s.paint = camera<15, 8000, 0>;
    std::vector<Result> runs;
    for (uint32_t lp : {1u, 8u}) {
        s.tweak = [lp](UdRyxAv1EncConfiguration &cfg) {
            cfg.pred_structure       = 2;
            cfg.level_of_parallelism = lp;
        };
        runs.push_back(intra_stream::encode(s, 120000)); // random access with the thread count
        ASSERT_TRUE(runs.back().eos);
    }
    EXPECT_GT(read_global_motion(runs[0]).non_identity_models, 0);
    EXPECT_EQ(intra_stream::packet_differences(runs[0], runs[1]), "");
}

} // namespace
