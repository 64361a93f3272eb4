/*
 * Checks the picture-analysis kernels and the padding of whole pictures against results the tests
 * compute themselves. Inputs are random or patterned samples, and the expected values come from
 * the plain formula, a brute-force sum or a value known from the pattern. Several tests prefill
 * the output or keep a copy of the input, so stale contents and writes beyond the intended area
 * show up as well. The fixture selects the C kernels before each test, which keeps the results
 * independent of the CPU.
 */
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "lookahead/picture_analysis.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

class PictureAnalysisTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

// The decimation formula written out directly: output (i, j) averages the four
// samples around the centre (d/2 + j d, d/2 + i d).
TEST_F(PictureAnalysisTest, DecimationAveragesTheFourSamplesAroundEachCentre) {
    struct Case {
        uint32_t w, h, d;
    } cases[] = {{64, 48, 2}, {63, 37, 2}, {64, 64, 4}, {66, 35, 4}, {17, 9, 2}};
    RYXRandom rnd(0, 255);
    for (const Case &c : cases) {
        const uint32_t   stride = c.w + 5;
        std::vector<uint8_t> src(stride * c.h);
        for (auto &s : src) s = (uint8_t)rnd.random();
        // These are one more than the number of centres inside the picture: 64 samples at step 2
        // give 33, while the centres 1, 3 ... 63 number 32. The x < w and y < h tests below decide
        // what is really written, and the extra column and row must keep the fill.
        const uint32_t ow = (c.w + c.d / 2 - 1) / c.d + 1, oh = (c.h + c.d / 2 - 1) / c.d + 1;
        const uint32_t ostride = ow + 3;
        std::vector<uint8_t> out(ostride * (oh + 1), 0xEE);
        downsample_2d(src.data(), stride, c.w, c.h, out.data(), ostride, c.d);
        for (uint32_t i = 0; i < oh + 1; ++i)
            for (uint32_t j = 0; j < ostride; ++j) {
                const uint32_t x = c.d / 2 + j * c.d, y = c.d / 2 + i * c.d;
                const uint8_t  got = out[i * ostride + j];
                if (x < c.w && y < c.h && j < ow) {
                    const uint32_t e = (src[(y - 1) * stride + x - 1] + src[(y - 1) * stride + x] +
                                        src[y * stride + x - 1] + src[y * stride + x] + 2) /
                                       4;
                    ASSERT_EQ(got, e) << c.w << "x" << c.h << " d" << c.d << " at " << i << "," << j;
                } else {
                    ASSERT_EQ(got, 0xEE) << "written outside the decimated area at " << i << "," << j;
                }
            }
    }
}

// Four samples share a byte, the first in the top two bits: 0x1B holds 0, 1, 2, 3. Position 5 is
// byte 1, shifted right by 4.
uint32_t sample2(const uint8_t *row, uint32_t pos) { return (row[pos >> 2] >> (6 - 2 * (pos & 3))) & 3; }

// Padding of k samples: every padded position carries the last real sample's
// two bits; every real sample and every byte beyond the padded area is kept.
TEST_F(PictureAnalysisTest, TwoBitPaddingReplicatesTheLastSampleForEveryK) {
    RYXRandom rnd(0, 255);
    for (uint32_t k = 0; k < 8; ++k) {
        for (uint32_t base : {8u, 16u}) {
            // For base 8, k = 3 gives 5 real samples and k = 7 leaves just 1, so the padding
            // starts inside a byte and can run over into the next. k = 0 gives widths of 16 and
            // 24, where the row must come back unchanged.
            const uint32_t width = base - k + (k ? 0 : 8); // real width + k is a multiple of 8
            uint8_t        row[16], orig[16];
            for (auto &b : row) b = (uint8_t)rnd.random();
            memcpy(orig, row, sizeof row);
            pad_compressed_2bit_row(row, width, k);
            const uint32_t last = sample2(orig, width - 1);
            for (uint32_t p = 0; p < 64; ++p) {
                const uint32_t expect = p < width ? sample2(orig, p) : p < width + k ? last : sample2(orig, p);
                ASSERT_EQ(sample2(row, p), expect) << "k " << k << " width " << width << " sample " << p;
            }
        }
    }
}

TEST_F(PictureAnalysisTest, TwoBitPaddingRefusesAnImpossibleAmount) {
    uint8_t row[4] = {0x1B, 0x2C, 0x3D, 0x4E};
    // An amount of 8 is one past the largest accepted value. It must be reported in the log, and
    // bytes 1 and 2, which padding from sample 5 to 12 would cover, must stay as they were.
    LogCapture log;
    pad_compressed_2bit_row(row, 5, 8);
    EXPECT_NE(log.text().find("wrong pad value"), std::string::npos);
    EXPECT_EQ(row[1], 0x2C);
    EXPECT_EQ(row[2], 0x3D);
}

TEST_F(PictureAnalysisTest, TwoBitPlanePaddingCopiesTheLastRowDown) {
    // The stride counts bytes here while width and k count samples: 13 + 3 = 16 samples fill 4 of
    // the 8 bytes in a row. Rows 3 and 4 receive those 4 bytes from row 2 and keep their other 4,
    // and row 5, past the bottom padding, must not change.
    const uint32_t stride = 8, width = 13, height = 3, k = 3, bottom = 2;
    uint8_t        plane[stride * 6];
    RYXRandom      rnd(0, 255);
    for (auto &b : plane) b = (uint8_t)rnd.random();
    uint8_t orig[sizeof plane];
    memcpy(orig, plane, sizeof plane);
    pad_compressed_2bit_plane(plane, stride, width, height, k, bottom);
    for (uint32_t r = height; r < height + bottom; ++r) {
        EXPECT_EQ(0, memcmp(plane + r * stride, plane + (height - 1) * stride, (width + k) / 4)) << r;
        EXPECT_EQ(0, memcmp(plane + r * stride + 4, orig + r * stride + 4, stride - 4)) << r;
    }
    EXPECT_EQ(0, memcmp(plane + 5 * stride, orig + 5 * stride, stride));
}

// Brute force: integer statistics per 8x8 block from all (or every other) rows,
// then the averaging of the parents, in the fixed-point units of the stage.
void brute_variances(const uint8_t *b, uint32_t stride, bool sub, uint16_t out[85]) {
    // Means are scaled by 256 and mean squares by 65536, so a squared mean has the same scale as a
    // mean square. Output 0 is the 64x64 block, 1 to 4 the 32x32, 5 to 20 the 16x16 and 21 to 84
    // the 8x8 blocks. Sub-sampling reads rows 0, 2, 4 and 6 of each 8x8 block and divides by 32
    // instead of 64.
    uint64_t m[64], s[64];
    for (uint32_t bi = 0; bi < 64; ++bi) {
        uint64_t sum = 0, sq = 0, n = 0;
        for (uint32_t y = 0; y < 8; y += sub ? 2 : 1)
            for (uint32_t x = 0; x < 8; ++x, ++n) {
                const uint64_t v = b[((bi / 8) * 8 + y) * stride + (bi % 8) * 8 + x];
                sum += v;
                sq += v * v;
            }
        m[bi] = sum * 256 / n;
        s[bi] = sq * 65536 / n;
    }
    // The shift drops the fraction. For rows alternating between 0 and 255 this is 32512.5 -
    // 16256.25 = 16256.25, kept as 16256, the largest variance 8-bit samples can have, so 16 bits
    // are enough.
    auto var = [](uint64_t mm, uint64_t ss) { return (uint16_t)((ss - mm * mm) >> 16); };
    for (uint32_t i = 0; i < 64; ++i) out[21 + i] = var(m[i], s[i]);
    uint64_t m16[16], s16[16], m32[4], s32[4];
    for (uint32_t i = 0; i < 16; ++i) {
        // a is the top-left child in the 8-wide grid of 8x8 blocks: i = 5 gives r = 1, c = 1 and a
        // = 18, so the children are 18, 19, 26 and 27. The next level does the same on a 4-wide
        // grid.
        const uint32_t r = i / 4, c = i % 4, a = 16 * r + 2 * c;
        m16[i] = (m[a] + m[a + 1] + m[a + 8] + m[a + 9]) / 4;
        s16[i] = (s[a] + s[a + 1] + s[a + 8] + s[a + 9]) / 4;
        out[5 + i] = var(m16[i], s16[i]);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t r = i / 2, c = i % 2, a = 8 * r + 2 * c;
        m32[i] = (m16[a] + m16[a + 1] + m16[a + 4] + m16[a + 5]) / 4;
        s32[i] = (s16[a] + s16[a + 1] + s16[a + 4] + s16[a + 5]) / 4;
        out[1 + i] = var(m32[i], s32[i]);
    }
    // Each parent averages the means and mean squares of its children, never their variances;
    // otherwise two flat halves of different brightness would come out with variance 0.
    out[0] = var((m32[0] + m32[1] + m32[2] + m32[3]) / 4, (s32[0] + s32[1] + s32[2] + s32[3]) / 4);
}

TEST_F(PictureAnalysisTest, BlockVariancesMatchBruteForce) {
    const uint32_t stride = 80;
    std::vector<uint8_t> pic(stride * 64);
    RYXRandom rnd(0, 255);
    for (int pattern = 0; pattern < 4; ++pattern) {
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < stride; ++x) {
                uint8_t &p = pic[y * stride + x];
                switch (pattern) {
                case 0: p = (uint8_t)rnd.random(); break;
                case 1: p = 77; break;                             // flat: all variances 0
                case 2: p = (y & 1) ? 255 : 0; break;              // rows differ: sub-sampling sees no variance
                default: p = (uint8_t)(x < 32 ? 10 : 10 + 4 * y); break; // halves differ
                }
            }
        for (uint8_t sub : {0, 1}) {
            uint16_t got[85], expect[85];
            compute_b64_variances(pic.data(), stride, sub, got);
            brute_variances(pic.data(), stride, sub, expect);
            for (int i = 0; i < 85; ++i) ASSERT_EQ(got[i], expect[i]) << "pattern " << pattern << " sub " << +sub << " i " << i;
            if (pattern == 1)
                EXPECT_EQ(got[0], 0);
            if (pattern == 2)
                EXPECT_EQ(got[0], sub ? 0 : 16256); // (255^2/2 - (255/2)^2) in whole units
        }
    }
}

TEST_F(PictureAnalysisTest, ColourCountsCountDistinctValues) {
    uint8_t  lbd[6 * 5];
    uint16_t hbd[6 * 5];
    for (int i = 0; i < 30; ++i) {
        lbd[i] = (uint8_t)((i % 7) * 30);
        hbd[i] = (uint16_t)((i % 9) * 100);
    }
    // Starts with a wrong value in each bin, so the counters must clear the bins they use. The
    // 1024 entries cover the 10-bit count, which shares this array.
    std::vector<int32_t> h(1024, -5);
    // 4 rows x 5 columns of a 6-wide array: values i % 7 for the covered indexes.
    std::set<int> seen8, seen10;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            seen8.insert(lbd[r * 6 + c]);
            seen10.insert(hbd[r * 6 + c]);
        }
    EXPECT_EQ(count_colors_lbd(lbd, 6, 4, 5, h.data()), (int32_t)seen8.size());
    int32_t total = 0;
    for (int v = 0; v < 256; ++v) total += h[v];
    // 4 x 5 samples: the sixth column of the array lies outside the counted area and must not add
    // to the bins.
    EXPECT_EQ(total, 20);
    EXPECT_EQ(count_colors_hbd(hbd, 6, 4, 5, 10, h.data()), (int32_t)seen10.size());
    // Index 7 is row 1, column 1, inside the counted area. One sample out of range makes the whole
    // count 0 rather than being skipped.
    hbd[7] = 1024; // not below 2^10
    EXPECT_EQ(count_colors_hbd(hbd, 6, 4, 5, 10, h.data()), 0);
}

TEST_F(PictureAnalysisTest, HistogramsScaleToTheFullPictureAndKeepTheRemainderInTheLastRegion) {
    const uint32_t w = 18, h = 10, stride = 20;
    std::vector<uint8_t> pic(stride * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) pic[y * stride + x] = (uint8_t)(x * 10 + y);
    for (uint32_t step : {1u, 4u}) {
        // Prefilled with 9, so a bin that is added to without being cleared first fails the
        // comparison.
        std::vector<std::vector<uint32_t>> bins(16, std::vector<uint32_t>(256, 9));
        uint32_t *ptrs[16];
        for (int i = 0; i < 16; ++i) ptrs[i] = bins[i].data();
        uint64_t means[16];
        const uint64_t avg = compute_region_histograms(pic.data(), stride, w, h, 4, 4, step, ptrs, means);
        uint64_t       all = 0;
        for (uint32_t ri = 0; ri < 4; ++ri)
            for (uint32_t rj = 0; rj < 4; ++rj) {
                // Regions 4 (or 2) samples wide and 2 high; the last ones take 6 and 4.
                const uint32_t x0 = rj * 4, y0 = ri * 2, rw = rj == 3 ? 6 : 4, rh = ri == 3 ? 4 : 2;
                uint64_t       sum = 0, cnt = 0;
                std::vector<uint32_t> e(256, 0);
                for (uint32_t y = y0; y < y0 + rh; y += step)
                    for (uint32_t x = x0; x < x0 + rw; x += step, ++cnt) {
                        // One visited sample stands for step x step samples of this picture, and
                        // each of those for 16 of the full-size one: a weight of 16 at step 1 and
                        // 256 at step 4.
                        e[pic[y * stride + x]] += step * step * 16;
                        sum += pic[y * stride + x];
                    }
                const uint32_t idx = ri * 4 + rj;
                EXPECT_EQ(bins[idx], e) << "region " << idx << " step " << step;
                // The mask matters at step 4. Region 11 is 6 x 2 and is sampled at 124 and 164, so
                // (16 * 288 + 6) / 12 = 384, which is kept as 128. The sum is scaled by the step
                // but divided by the true area, and a region lower than the step is therefore
                // overweighted.
                EXPECT_EQ(means[idx], ((step * step * sum + rw * rh / 2) / (rw * rh)) & 0xFF); // kept to 8 bits
                all += step * step * sum;
            }
        // The picture average is built from the exact sums, not from the rounded and masked region
        // means, and is itself truncated.
        EXPECT_EQ(avg, all / (w * h));
        if (step == 1) {
            uint64_t direct = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) direct += pic[y * stride + x];
            EXPECT_EQ(avg, direct / (w * h));
        }
    }
}

// A picture of flat 16x16 tiles has no few-colour blocks; one of two-colour
// text-like tiles has them everywhere.
TEST_F(PictureAnalysisTest, ScreenContentClasses) {
    const uint32_t w = 128, h = 64, stride = w + 32;
    std::vector<uint8_t> pic(stride * (h + 16), 0);
    uint8_t              cls[5];
    for (uint32_t y = 0; y < h + 16; ++y)
        for (uint32_t x = 0; x < stride; ++x) pic[y * stride + x] = (uint8_t)(((x / 16) + (y / 16)) * 20);
    detect_screen_content(pic.data(), stride, w, h, cls);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cls[i], 0) << i;
    // Any five neighbouring samples of a row hold two of 20 and three of 230, so each block has
    // exactly two colours with strong contrast wherever it starts.
    for (uint32_t y = 0; y < h + 16; ++y)
        for (uint32_t x = 0; x < stride; ++x) pic[y * stride + x] = ((x * 7 + y * 3) % 5 < 2) ? 20 : 230;
    detect_screen_content(pic.data(), stride, w, h, cls);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cls[i], 1) << i;
    // Natural content: many values in every block.
    RYXRandom rnd(0, 255);
    for (auto &p : pic) p = (uint8_t)rnd.random();
    detect_screen_content(pic.data(), stride, w, h, cls);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cls[i], 0) << i;
}

} // namespace

#include "picture/pic_buffer_desc.h"
#include "picture/sequence_control_set.h"

namespace {

// The packed 2-bit planes of a deep input keep four samples a byte: their
// strides count samples. Padding works on the rows of stride / 4 bytes and
// replicates the edge samples' low bits into the borders of every row.
TEST_F(PictureAnalysisTest, DeepInputPaddingKeepsToThePackedRows) {
    PictureBufferDescInitData init{};
    init.max_width = init.max_height = 64;
    init.bit_depth                   = 10;
    init.color_format                = 1;
    init.plane_mask                  = 7;
    init.left_padding = init.right_padding = init.top_padding = init.bottom_padding = 72;
    init.split_mode                                                                 = true;
    UdPictureBufferDesc pic{};
    ASSERT_EQ(input_picture_buffer_desc_ctor(&pic, &init), 0);
    std::vector<uint8_t> luma((size_t)pic.stride_y * (pic.height + 2 * pic.origin_y), 100);
    pic.plane_y = luma.data(); // the 8-bit luma lives in its own buffer
    const uint32_t bytes = pic.stride_2bit_y / 4;
    ASSERT_EQ(bytes * 4, pic.stride_2bit_y);
    // Row r: every sample's low bits are r & 3.
    for (uint32_t r = 0; r < pic.height; ++r)
        memset(pic.plane_2bit_y + (size_t)(pic.origin_y + r) * bytes + pic.origin_x / 4, (int)((r & 3) * 0x55),
               pic.width / 4);
    SequenceControlSet scs{};
    scs.encoder_bit_depth = 10;
    scs.subsampling_x = scs.subsampling_y = 1;
    pad_input_picture(&scs, &pic);
    const uint32_t oy = (uint32_t)pic.origin_y, h = (uint32_t)pic.height;
    for (uint32_t r = 0; r < h + 2 * oy; ++r) {
        // Rows of the top border repeat picture row 0 and rows of the bottom border repeat row h -
        // 1 = 63, whose low bits are 63 & 3 = 3.
        const uint32_t src = r < oy ? 0 : r >= oy + h ? h - 1 : r - oy;
        const uint8_t *row = pic.plane_2bit_y + (size_t)r * bytes;
        // Multiplying by 0x55 puts the same two bits into all four samples of a byte, so 2 becomes
        // 0xAA. As a picture row is constant, its left and right borders must hold that byte too,
        // and the whole row can be compared.
        for (uint32_t b = 0; b < bytes; ++b)
            EXPECT_EQ(row[b], (src & 3) * 0x55) << "row " << r << " byte " << b;
    }
    pic.plane_y = nullptr; // not the picture's own
    picture_buffer_desc_dtor(&pic);
}

// A reconstruction of a resized picture can be 107 x 61: its chroma is 54 x 31.
// Padding keeps the last chroma column and row and replicates them into the
// border; it never counts a negative pad as a huge one.
TEST_F(PictureAnalysisTest, OddSizedPictureKeepsItsLastChromaColumnAndRow) {
    PictureBufferDescInitData init{};
    init.max_width = init.max_height = 112;
    init.bit_depth                   = 8;
    init.color_format                = 1;
    init.plane_mask                  = 7;
    init.left_padding = init.right_padding = init.top_padding = init.bottom_padding = 16;
    UdPictureBufferDesc pic{};
    ASSERT_EQ(picture_buffer_desc_ctor(&pic, &init), 0);
    pic.width  = 107;
    pic.height = 61;
    // Chroma sizes round up: (107 + 1) / 2 = 54 and (61 + 1) / 2 = 31. Halving with truncation
    // would give 53 and 30, and padding would then overwrite column 53 and row 30. The border
    // origin is halved as well, from 16 to 8.
    const uint32_t cw = 54, ch = 31, cox = (uint32_t)pic.origin_x / 2, coy = (uint32_t)pic.origin_y / 2;
    auto           at = [&](uint32_t x, uint32_t y) -> uint8_t & { return pic.plane_cb[(size_t)(coy + y) * pic.stride_cb + cox + x]; };
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) at(x, y) = (uint8_t)(x + 3 * y);
    SequenceControlSet scs{};
    scs.encoder_bit_depth = 8;
    scs.subsampling_x = scs.subsampling_y = 1;
    pad_input_picture(&scs, &pic);
    for (uint32_t y = 0; y < ch; ++y) {
        EXPECT_EQ(at(cw - 1, y), (uint8_t)(cw - 1 + 3 * y)) << "row " << y;
        // Columns 54 to 61 are border and must repeat column 53.
        for (uint32_t x = cw; x < cw + 8; ++x) EXPECT_EQ(at(x, y), at(cw - 1, y)) << x << "," << y;
    }
    // Row 33 lies in the bottom border and must repeat row 30, the last real one.
    for (uint32_t x = 0; x < cw; ++x) EXPECT_EQ(at(x, ch + 2), at(x, ch - 1)) << "column " << x;
    picture_buffer_desc_dtor(&pic);
}

} // namespace
