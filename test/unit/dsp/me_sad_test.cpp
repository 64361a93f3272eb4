/*
 * Extended SAD kernels of the full-pel search against a direct SAD of every
 * block of a 64x64 block at every position: the 8x8 to 64x64 SADs, first-best
 * updates, subsampling and the packed MVs of a batch.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/me_sad.h"
#include "dsp/rtcd.h"

namespace {

// With sub set, only even rows are read and the sum is doubled to stay on the scale of a full SAD.
// An 8x8 block then uses rows 0, 2, 4 and 6.
uint32_t direct_sad(const uint8_t *s, int ss, const uint8_t *r, int rs, int w, int h, bool sub) {
    uint32_t sad = 0;
    for (int y = 0; y < h; y += sub ? 2 : 1)
        for (int x = 0; x < w; ++x) sad += (uint32_t)abs(s[y * ss + x] - r[y * rs + x]);
    return sub ? 2 * sad : sad;
}

// Raster 8x8 block (bx, by) of a 64x64 block -> its slot in quad-tree order.
int slot_8x8(int bx, int by) {
    // Slots come in groups of four for each 16x16 block. Block (3, 1) lies in the 16x16 at raster
    // index 1, so its slot is 4 * me_16x16_zmap[1] + 2 + 1.
    const int d = me_16x16_zmap[4 * (by / 2) + bx / 2];
    return 4 * d + 2 * (by & 1) + (bx & 1);
}

struct Bests {
    uint32_t sad8[64], mv8[64], sad16[16], mv16[16], sad32[4], mv32[4], sad64, mv64;
    Bests() {
        // The start value is above any possible SAD, which is at most 64 * 64 * 255 = 1044480 for
        // the whole block. The first position is therefore always accepted and replaces the
        // all-ones vector.
        for (auto &v : sad8) v = 0x3FC000;
        for (auto &v : sad16) v = 0x3FC000;
        for (auto &v : sad32) v = 0x3FC000;
        sad64 = 0x3FC000;
        for (auto &v : mv8) v = 0xFFFFFFFF;
        for (auto &v : mv16) v = 0xFFFFFFFF;
        for (auto &v : mv32) v = 0xFFFFFFFF;
        mv64 = 0xFFFFFFFF;
    }
};

// The expected bests by a direct scan of positions 0..n-1 along a row, first best kept.
void direct_scan(const uint8_t *src, int ss, const uint8_t *ref, int rs, uint32_t mv, int n, bool sub, Bests &b) {
    for (int p = 0; p < n; ++p) {
        // Only the low 16 bits move along the row and a carry must not reach the row half:
        // 0x0003FFFE at p = 2 becomes 0x00030000, not 0x00040000.
        const uint32_t mvp = (mv & 0xFFFF0000u) | ((mv + (uint32_t)p) & 0xFFFFu);
        // The strict comparison keeps the earliest position when SADs are equal. Using <= would
        // change the expected vectors.
        auto keep = [&](uint32_t s, uint32_t &bs, uint32_t &bm) {
            if (s < bs)
                bs = s, bm = mvp;
        };
        for (int by = 0; by < 8; ++by)
            for (int bx = 0; bx < 8; ++bx) {
                const int k = slot_8x8(bx, by);
                keep(direct_sad(src + 8 * by * ss + 8 * bx, ss, ref + p + 8 * by * rs + 8 * bx, rs, 8, 8, sub), b.sad8[k],
                     b.mv8[k]);
            }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const int d = me_16x16_zmap[4 * i + j];
                uint32_t  s = 0;
                // The 16x16 SAD is the sum of its four 8x8 SADs, with q walking them in raster
                // order. This also holds with subsampling, as each part is already doubled.
                for (int q = 0; q < 4; ++q)
                    s += direct_sad(src + (16 * i + 8 * (q >> 1)) * ss + 16 * j + 8 * (q & 1), ss,
                                    ref + p + (16 * i + 8 * (q >> 1)) * rs + 16 * j + 8 * (q & 1), rs, 8, 8, sub);
                keep(s, b.sad16[d], b.mv16[d]);
            }
        uint32_t t = 0;
        // Bit 0 of k selects the right half and bit 1 the lower half. The four 32x32 sums add up
        // to the 64x64 SAD in t.
        for (int k = 0; k < 4; ++k) {
            const int ox = 32 * (k & 1), oy = 32 * (k >> 1);
            uint32_t  s = 0;
            for (int y = 0; y < 32; y += 8)
                for (int x = 0; x < 32; x += 8)
                    s += direct_sad(src + (oy + y) * ss + ox + x, ss, ref + p + (oy + y) * rs + ox + x, rs, 8, 8, sub);
            keep(s, b.sad32[k], b.mv32[k]);
            t += s;
        }
        keep(t, b.sad64, b.mv64);
    }
}

void expect_same(const Bests &a, const Bests &b) {
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(a.sad8[k], b.sad8[k]) << k;
        EXPECT_EQ(a.mv8[k], b.mv8[k]) << k;
    }
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(a.sad16[k], b.sad16[k]) << k;
        EXPECT_EQ(a.mv16[k], b.mv16[k]) << k;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.sad32[k], b.sad32[k]) << k;
        EXPECT_EQ(a.mv32[k], b.mv32[k]) << k;
    }
    EXPECT_EQ(a.sad64, b.sad64);
    EXPECT_EQ(a.mv64, b.mv64);
}

// Bit 0 of the parameter turns on subsampling, and bit 1 chooses the starting vector in the batch
// test.
class MeSadTest : public ::testing::TestWithParam<int> {
  protected:
    // The reference is 96 wide and 80 high. A batch of eight positions needs 64 + 7 = 71 columns,
    // and the second search row needs 65 rows.
    std::vector<uint8_t> src = std::vector<uint8_t>(64 * 64), ref = std::vector<uint8_t>(96 * 80);
    void SetUp() override {
        setup_aom_dsp_rtcd(0);
        // The seed depends only on the parameter, so a failing variant fails again with the same
        // samples.
        std::mt19937 rng(5 + GetParam());
        for (auto &v : src) v = (uint8_t)(rng() % 8); // small range: equal SADs occur
        for (auto &v : ref) v = (uint8_t)(rng() % 8);
    }
};

TEST_P(MeSadTest, BatchKernelsEqualDirectScan) {
    const bool     sub = GetParam() & 1;
    // Read as signed 16-bit halves, the first value starts at x = -2 and the batch runs to 5. The
    // second starts at row -1, and the next row's addition wraps its upper half to 0.
    const uint32_t mv  = GetParam() & 2 ? 0x0003FFFEu : 0xFFFF0005u; // the first crosses column 0
    Bests          got, want;
    uint32_t       eight16[16][8], eight8[64][8], eight32[4][8];
    // The bests are carried from the first row to the second, so the kernels must also keep an
    // older best when the new row offers nothing smaller.
    for (int row = 0; row < 2; ++row) {
        const uint32_t row_mv = mv + ((uint32_t)row << 16);
        ryx_ext_all_sad_calculation_8x8_16x16(src.data(), 64, ref.data() + row * 96, 96, row_mv, got.sad8, got.sad16,
                                              got.mv8, got.mv16, eight16, eight8, sub);
        // This call builds on the 16x16 SADs that the previous call left in eight16, so the two
        // must run in this order and with the same vector.
        ryx_ext_eight_sad_calculation_32x32_64x64(eight16, got.sad32, &got.sad64, got.mv32, &got.mv64, row_mv, eight32);
        direct_scan(src.data(), 64, ref.data() + row * 96, 96, row_mv, 8, sub, want);
    }
    expect_same(got, want);
}

TEST_P(MeSadTest, SinglePositionKernelsEqualDirectScan) {
    const bool sub = GetParam() & 1;
    Bests      got, want;
    for (uint32_t p = 0; p < 5; ++p) {
        // Here the caller moves the vector itself, one step for each position, where the batch
        // kernels derive eight vectors from one.
        const uint32_t mv = 0x00020000u | p;
        uint32_t       sad16[16], sad8[4], sad32[4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // The slots follow the z-order map, since the 32x32 kernel takes its 16x16 SADs in
                // that order. Raster order would add up the wrong blocks.
                const int d = me_16x16_zmap[4 * i + j];
                ryx_ext_sad_calculation_8x8_16x16(src.data() + 16 * i * 64 + 16 * j, 64,
                                                  ref.data() + p + 16 * i * 96 + 16 * j, 96, &got.sad8[4 * d],
                                                  &got.sad16[d], &got.mv8[4 * d], &got.mv16[d], mv, &sad16[d], sad8,
                                                  sub);
            }
        // All sixteen entries of sad16 have to be filled for this position before the larger sizes
        // are summed.
        ryx_ext_sad_calculation_32x32_64x64(sad16, got.sad32, &got.sad64, got.mv32, &got.mv64, mv, sad32);
    }
    direct_scan(src.data(), 64, ref.data(), 96, 0x00020000u, 5, sub, want);
    expect_same(got, want);
}

INSTANTIATE_TEST_SUITE_P(Variants, MeSadTest, ::testing::Values(0, 1, 2, 3));

TEST(MeSad, SubsamplingReadsEvenRowsOnly) {
    setup_aom_dsp_rtcd(0);
    std::vector<uint8_t> src(16 * 16, 50), ref(16 * 16, 50);
    // Only the odd rows differ from the source, so a kernel that reads any of them under
    // subsampling cannot return 0.
    for (int y = 1; y < 16; y += 2)
        for (int x = 0; x < 16; ++x) ref[y * 16 + x] = 200;
    uint32_t best8[4] = {~0u, ~0u, ~0u, ~0u}, best16 = ~0u, mv8[4], mv16, sad16, sad8[4];
    ryx_ext_sad_calculation_8x8_16x16(src.data(), 16, ref.data(), 16, best8, &best16, mv8, &mv16, 7, &sad16, sad8, 1);
    EXPECT_EQ(sad16, 0u);
    ryx_ext_sad_calculation_8x8_16x16(src.data(), 16, ref.data(), 16, best8, &best16, mv8, &mv16, 8, &sad16, sad8, 0);
    // Eight odd rows of 16 samples differ by 150 each, which is 19200 in total.
    EXPECT_EQ(sad16, 8u * 16u * 150u);
    EXPECT_EQ(mv16, 7u); // the later, larger SAD does not replace the first
}

} // namespace
