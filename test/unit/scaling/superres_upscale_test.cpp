/*
 * Super-resolution upscaling against the AV1 upscaling process, over one to
 * four tile columns, for luma and subsampled chroma at 8 and 10 bits; the
 * source's padding is the same afterwards.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "common/av1_common.h"
#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "scaling/superres_upscale.h"
#include "support/test_buffer_utils.h"

namespace {

// Draws random planes and tile layouts, upscales each once with a plain per-sample model and once
// with the library, and requires identical samples. The model takes no tile layout, so a match
// also shows that tile column boundaries leave no trace in the output. run_case derives the coded
// width, mode-info columns and superblock count from the upscaled width and denominator, and both
// sides work from those figures. Random values come from the shared test generator, which has to
// be seeded before the first case for a run to repeat. A second test pins the step and start
// position helpers to fixed numbers.
int rnd(int n) { return ryx_test_rand() % n; }

// The AV1 upscaling process of one plane; frame[y][x] for x = 0..maxX.
std::vector<int> av1_upscale(const std::vector<int> &frame, int stride, int rows, int frame_width,
                             int upscaled_width, int mi_cols, int sub_x, int bd) {
    // A shift of 0 returns early, since the rounding term would otherwise shift by -1.
    const auto round2 = [](int x, int n) { return n ? (x + (1 << (n - 1))) >> n : x; };
    const int  downscaled_w = round2(frame_width, sub_x), upscaled_w = round2(upscaled_width, sub_x);
    const int  step_x = ((downscaled_w << 14) + (upscaled_w / 2)) / upscaled_w;
    // The truncated step drifts from the exact ratio over a row, and half the drift is taken off
    // the start to centre the error. For 100 to 300 the step is 5461 and err is 1638300 - 1638400
    // = -100, so the start moves by +50.
    const int  err = (upscaled_w * step_x) - (downscaled_w << 14);
    int        initial = (-((upscaled_w - downscaled_w) << 13) + upscaled_w / 2) / upscaled_w + (1 << 7) - err / 2;
    // The mask wraps a negative start into 14 bits and the -(1 << 14) in src_x undoes it: 960 to
    // 1920 gives -3967, kept as 12417, and the first src_x is -3967 again, which is px -1.
    initial &= (1 << 14) - 1;
    // Reads clamp at the end of the mode-info area, which can lie past the coded width: 961 luma
    // samples give 242 columns and a limit of 967.
    const int        max_x = (mi_cols >> sub_x) * 4 - 1;
    const int        pix_max = (1 << bd) - 1;
    std::vector<int> out((size_t)rows * upscaled_w);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < upscaled_w; ++x) {
            const int src_x = -(1 << 14) + initial + x * step_x;
            const int px = src_x >> 14, subpel = (src_x & ((1 << 14) - 1)) >> 8;
            int       sum = 0;
            for (int k = 0; k < 8; ++k) {
                const int sx = std::min(std::max(px + (k - 4 + 1), 0), max_x);
                sum += frame[(size_t)y * stride + sx] * Upscale_Filter[subpel][k];
            }
            out[(size_t)y * upscaled_w + x] = std::min(std::max(round2(sum, 7), 0), pix_max);
        }
    return out;
}

struct Case {
    int upscaled_width, denom, tile_cols, sub_x, bd, is_16bit;
};

// Runs one case through the library; returns the mismatches found.
void run_case(const Case &c, int rows) {
    int frame_width = (c.upscaled_width * 8 + c.denom / 2) / c.denom;
    // Narrow pictures are not shrunk below 16 samples: 16 at denominator 16 gives 8, raised back
    // to 16, so that case runs at 1:1.
    frame_width     = std::max(frame_width, std::min(c.upscaled_width, 16));
    const int mi_cols = 2 * ((frame_width + 7) >> 3);
    const int sb_cols = (mi_cols + 15) / 16;
    const int tiles   = std::min(c.tile_cols, sb_cols);
    AV1Common cm{};
    cm.frame_width = frame_width, cm.superres_upscaled_width = c.upscaled_width;
    cm.superres_scale_denominator = (uint8_t)c.denom, cm.mi_cols = mi_cols;
    cm.tiles_info.tile_cols = (uint8_t)tiles;
    // Superblock-aligned starts, not necessarily uniform.
    std::vector<int> starts{0};
    // Each draw leaves one superblock for every tile still to come. With 15 superblocks and 4
    // tiles the second tile starts at superblock 1 to 12, so the bound passed to rnd stays at
    // least 1.
    for (int t = 1; t < tiles; ++t) starts.push_back(starts.back() + 16 * (1 + rnd((sb_cols - starts.back() / 16) - (tiles - t))));
    for (int t = 0; t < tiles; ++t) cm.tiles_info.tile_col_start_mi[t] = (uint16_t)starts[t];
    cm.tiles_info.tile_col_start_mi[tiles] = (uint16_t)(sb_cols * 16);

    const int pad = 8, plane_w = (mi_cols >> c.sub_x) * 4;
    const int src_stride = pad + plane_w + pad;
    const int up_w = (c.upscaled_width + ((1 << c.sub_x) >> 1)) >> c.sub_x;
    const int dst_stride = up_w + 3;
    std::vector<int> frame((size_t)src_stride * rows);
    // The padding gets random samples too, so reading it in place of the clamped edge would show.
    // A quarter of the draws are 0 or the maximum, to provoke overshoot that needs clipping.
    for (auto &v : frame) v = rnd(4) == 0 ? (rnd(2) ? 0 : (1 << c.bd) - 1) : rnd(1 << c.bd);
    std::vector<int> visible((size_t)plane_w * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < plane_w; ++x) visible[(size_t)y * plane_w + x] = frame[(size_t)y * src_stride + pad + x];
    const std::vector<int> want = av1_upscale(visible, plane_w, rows, frame_width, c.upscaled_width, mi_cols,
                                              c.sub_x, c.bd);
    std::vector<int> got((size_t)rows * up_w);
    bool             restored = true;
    // The 10-bit cases leave is_16bit at 0, so the depth alone must select 16-bit samples. Strides
    // are counted in samples in both branches.
    if (c.bd > 8 || c.is_16bit) {
        std::vector<uint16_t> src(frame.begin(), frame.end()), dst((size_t)dst_stride * rows);
        const std::vector<uint16_t> before = src;
        ryx_av1_upscale_normative_plane(&cm, (uint8_t *)(src.data() + pad), src_stride, (uint8_t *)dst.data(),
                                        dst_stride, rows, c.sub_x, c.bd, (uint8_t)c.is_16bit);
        restored = src == before;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < up_w; ++x) got[(size_t)y * up_w + x] = dst[(size_t)y * dst_stride + x];
    } else {
        std::vector<uint8_t> src(frame.begin(), frame.end()), dst((size_t)dst_stride * rows);
        const std::vector<uint8_t> before = src;
        ryx_av1_upscale_normative_plane(&cm, src.data() + pad, src_stride, dst.data(), dst_stride, rows, c.sub_x,
                                        c.bd, 0);
        restored = src == before;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < up_w; ++x) got[(size_t)y * up_w + x] = dst[(size_t)y * dst_stride + x];
    }
    EXPECT_TRUE(restored) << "source changed";
    EXPECT_EQ(got, want) << "width " << c.upscaled_width << " denominator " << c.denom << " tiles " << tiles
                         << " sub_x " << c.sub_x << " bd " << c.bd << (c.is_16bit ? " 16-bit" : "");
}

TEST(SuperresUpscaleTest, EqualsAv1ProcessOverOneToFourTileColumns) {
    ryx_test_srand(123);
    for (int tiles = 1; tiles <= 4; ++tiles)
        for (int form = 0; form < 3; ++form) // 8-bit, 16-bit at 8 bits, 10-bit
            for (int sub_x = 0; sub_x < 2; ++sub_x)
                for (int n = 0; n < 6; ++n) {
                    // At least 128 samples per tile, at most halved by denominator 16, leave a
                    // 64-sample superblock for each, so run_case need not lower the tile count.
                    const Case c{tiles == 1 ? 16 + rnd(300) : 128 * tiles + rnd(400), 9 + rnd(8), tiles, sub_x,
                                 form == 2 ? 10 : 8, form == 1};
                    run_case(c, 1 + rnd(6));
                }
    // Denominator 16 at full width, odd chroma widths.
    run_case({1920, 16, 4, 0, 8, 0}, 2);
    run_case({1921, 16, 3, 1, 10, 0}, 2);
    run_case({333, 9, 1, 1, 8, 1}, 3);
}

// The expected starts depend on division truncating toward zero: -4095.5 becomes -4095, where
// rounding down would give 12416 instead of 12417.
TEST(SuperresUpscaleTest, StepAndInitialPosition) {
    const struct {
        int d, u, step, x0;
    } cases[] = {
        {960, 1920, 8192, 12417}, // -4095 + 128 masked to 14 bits
        {1080, 1920, 9216, 12929}, {480, 960, 8192, 12417}, {8, 16, 8192, 12417}, {15, 16, 15360, 16001},
        {100, 300, 5461, 11102}, // err = -100
    };
    for (const auto &c : cases) {
        const int step = upscale_convolve_step(c.d, c.u);
        EXPECT_EQ(step, c.step) << c.d << " -> " << c.u;
        EXPECT_EQ(upscale_convolve_x0(c.d, c.u, step), c.x0) << c.d << " -> " << c.u;
    }
    // The first output of the 1920 case uses phase 48.
    EXPECT_EQ((12417 & 0x3FFF) >> 8, 48);
}

} // namespace
