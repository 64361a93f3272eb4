/*
 * Chroma from luma in whole encodes: on pictures whose chroma follows their
 * luma, the presets that try CfL code blocks with it (read back from the
 * key frames by the transcribed tile syntax), the others never do; libaom
 * and dav1d decode every packet to exactly the reconstruction, and the
 * stream does not depend on the thread count.
 */
#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/md_tool_streams.h"

namespace {

using namespace intra_stream;

/* A textured luma (blobs, ramps and a few edges, moving a little per
 * picture) with both chroma planes a linear function of the co-located
 * luma: a predictor from the luma beats any other chroma mode. */
void chroma_follows_luma(Frame &f, uint32_t index) {
    const uint32_t max = (1u << f.bit_depth) - 1, mid = 1u << (f.bit_depth - 1);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            const double u = x + 2.0 * index, v = y + 1.0 * index;
            double       s = 0.5 + 0.25 * sin(u / 6.0) * cos(v / 4.0) + 0.15 * sin((u - v) / 9.0);
            if (((x + index) / 23 + y / 17) % 4 == 0)
                s = 1.0 - 0.8 * s;
            f.at(0, x, y) = (uint16_t)fmin(max, fmax(0.0, s * max));
        }
    for (uint32_t y = 0; y < f.plane_height(1); ++y)
        for (uint32_t x = 0; x < f.plane_width(1); ++x) {
            const uint32_t lx = 2 * x, ly = 2 * y;
            const double   l  = (f.at(0, lx, ly) + f.at(0, lx + 1 < f.width ? lx + 1 : lx, ly) +
                              f.at(0, lx, ly + 1 < f.height ? ly + 1 : ly) +
                              f.at(0, lx + 1 < f.width ? lx + 1 : lx, ly + 1 < f.height ? ly + 1 : ly)) /
                4.0;
            const double d = l - mid;
            f.at(1, x, y)  = (uint16_t)fmin(max, fmax(0.0, mid + 0.6 * d));
            f.at(2, x, y)  = (uint16_t)fmin(max, fmax(0.0, mid - 0.45 * d));
        }
}

/* All intra, or real time (low delay, CBR: only the first picture is a key
 * frame). */
Settings cfl_settings(int8_t preset, uint32_t depth, bool rtc = false, uint32_t frames = 3) {
    Settings s;
    s.width     = 160;
    s.height    = 96;
    s.bit_depth = depth;
    s.frames    = frames;
    s.preset    = preset;
    s.paint     = chroma_follows_luma;
    s.tweak     = [rtc](UdRyxAv1EncConfiguration &c) {
        if (!rtc) {
            all_intra(c);
            return;
        }
        c.rtc               = true;
        c.pred_structure    = 1;
        c.rate_control_mode = 2;
        c.target_bit_rate   = 1000000;
    };
    return s;
}

/* Blocks that code their chroma with CfL, over the key frames. */
uint32_t cfl_blocks(const Result &r) {
    uint32_t n = 0;
    for (const ParsedKeyFrame &k : parse_key_frames(r)) {
        if (!k.header_ok || k.fh.frame_type != 0)
            continue;
        EXPECT_TRUE(k.tile_ok && k.exit_ok);
        for (const av1_tile::Block &b : k.blocks) n += b.uv_mode == 13;
    }
    return n;
}

/* Presets above 10 outside real time code as preset 10; the real-time
 * presets above 10 keep their time. */
TEST(ChromaFromLumaStream, CodedWhereThePresetTriesIt) {
    struct Row {
        int8_t   preset;
        uint32_t depth;
        bool     rtc;
        bool     cfl;
    } rows[] = {
        {0, 8, false, true},  {4, 8, false, true},  {8, 8, false, true},  {8, 10, false, true},
        {10, 8, false, true}, {13, 8, false, true}, {9, 8, true, true},   {11, 8, true, false},
        {12, 8, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + " depth " + std::to_string(row.depth) + " rtc " +
                     std::to_string(row.rtc));
        const Result   r = encode_and_expect_decodes(cfl_settings(row.preset, row.depth, row.rtc));
        const uint32_t n = cfl_blocks(r);
        if (row.cfl)
            EXPECT_GT(n, 0u) << "no CfL block";
        else
            EXPECT_EQ(n, 0u);
    }
}

/* CfL reads the luma reconstruction of blocks other threads may finish in
 * another order: one thread per stage and many give the same stream. */
TEST(ChromaFromLumaStream, OneAndSeveralThreadsGiveTheSameStream) {
    for (int8_t preset : {4, 8}) {
        SCOPED_TRACE(preset);
        Settings s                     = cfl_settings(preset, 8, false, 2);
        s.width                        = 320;
        s.height                       = 192;
        const std::vector<Result> runs = md_tool_streams::encode_at_thread_counts(s);
        EXPECT_GT(cfl_blocks(runs[0]), 0u);
        expect_runs_alike(runs);
    }
}

} // namespace
