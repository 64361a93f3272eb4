/* Temporal-filter kernels: the weights a reference gets from its errors and
 * motion, the block-error variant, the central weight and the division. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "dsp/rtcd.h"
#include "temporal_filter/temporal_filter_kernels.h"

namespace {

/* floor(1000 * floor(65536 e^(-i/16)) / 65536), with i capped at 112; `shift` 16 or 17. */
uint32_t expected_weight(uint32_t i, int shift = 16) {
    if (i > 112)
        i = 112;
    return (uint32_t)(((uint64_t)floor(65536.0 * exp(-(double)i / 16.0)) * 1000) >> shift);
}

struct Block {
    std::vector<uint32_t> accum[3];
    std::vector<uint16_t> count[3];
    Block() {
        for (int p = 0; p < 3; ++p) accum[p].assign(4096, 0), count[p].assign(4096, 0);
    }
};

class TfKernels : public ::testing::Test {
  protected:
    void SetUp() override {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        ctx_.reset(new MeContext());
        memset(ctx_.get(), 0, sizeof(MeContext));
    }
    MeContext &ctx() { return *ctx_; }
    std::unique_ptr<MeContext> ctx_;
};

TEST_F(TfKernels, Tables) {
    const uint32_t *w = tf_weight_table();
    const uint32_t  first[4] = {65536, 61565, 57835, 54331};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], first[i]);
    EXPECT_EQ(w[111], 63u);
    EXPECT_EQ(w[112], 59u);
    const uint32_t *s = tf_sqrt_table();
    const uint32_t  sq[5] = {0, 65536, 92681, 113511, 131072};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i], sq[i]);
    EXPECT_EQ(s[15], 253819u);
    // Exact on squares, floor below 16.
    // Floor below 16; above, the top bits of the table: exact on even powers of two.
    EXPECT_EQ(tf_sqrt(15), 3u);
    EXPECT_EQ(tf_sqrt(8), 2u);
    for (uint32_t r : {1u, 2u, 3u, 16u, 128u, 1024u, 4096u}) EXPECT_EQ(tf_sqrt(r * r), r) << r;
    EXPECT_EQ(tf_sqrt(1u << 21), 1448u); // sqrt(2^21) = 1448.15
    EXPECT_EQ(tf_sqrt(1638400), 1254u); // 1280^2 reads entry 6: 160529 >> 7
}

/* One 32x32 luma block; prediction = source + diff everywhere; 64x64 MV and
 * error; weight index i from the documented arithmetic worked out by hand. */
TEST_F(TfKernels, PerSampleWeightsFollowErrorAndMotion) {
    struct Case {
        Mv       mv;
        uint32_t diff;
        uint64_t err32;
        int32_t  decay;
        uint16_t distance_base;
        uint32_t i; // expected weight index
    };
    // Per 16x16 quadrant S = 256 d^2, so P = 256 d^2; e = (5 P + (err32 >> 2)) / 48;
    // k = (2 decay) >> 10; D >> 3 = 32 for motion up to one sample at T = 11520.
    const Case cases[] = {
        {{{0, 0}}, 0, 0, 65536, 450, 0}, // a perfect match weighs as much as the picture itself
        {{{8, 0}}, 1, 0, 65536, 450, 32 * 26 / 128}, // one sample: sqrt(64 << 8) = 128, 524288 / 11520 = 45 -> D 256
        {{{64, 0}}, 1, 0, 65536, 450, 45 * 26 / 128}, // eight samples: D = (1024 << 12) / 11520 = 364
        {{{64, 0}}, 1, 0, 65536, 10, 112}, // base <= 10: T = 256, D = 16384: capped
        {{{0, 0}}, 1, 4000, 65536, 450, 32 * ((5 * 256 + 1000) / 48) / 128}, // the block error adds in
        {{{0, 0}}, 1, 0, 1000, 450, 32 * 26 / 1}, // decay below 1024 (x2 below 2048): k = 1, capped
        {{{0, 0}}, 40, 0, 65536, 450, 112}, // a poor prediction adds nothing
    };
    for (const Case &c : cases) {
        MeContext &x        = ctx();
        x.tf_distance_base  = c.distance_base;
        x.tf_decay[0]       = c.decay;
        x.tf_mv_32x32[0]    = c.mv;
        x.tf_err_32x32[0]   = c.err32;
        x.tf_split_32x32[0] = 0;
        x.tf_block_row = x.tf_block_col = 0;
        std::vector<uint8_t> src(64 * 64), pred(64 * 64);
        for (int k = 0; k < 64 * 64; ++k) src[k] = (uint8_t)(100 + (k % 7)), pred[k] = (uint8_t)(src[k] + c.diff);
        Block b;
        ryx_av1_apply_temporal_filter_planewise_medium(&x, src.data(), 64, pred.data(), 64, nullptr, nullptr, 0,
                                                       nullptr, nullptr, 0, 32, 32, 1, 1, b.accum[0].data(),
                                                       b.count[0].data(), nullptr, nullptr, nullptr, nullptr);
        const uint32_t w = expected_weight(c.i);
        EXPECT_EQ(b.count[0][0], w) << "case i " << c.i;
        EXPECT_EQ(b.count[0][31 * 64 + 31], w);
        EXPECT_EQ(b.accum[0][5], w * pred[5]);
        EXPECT_EQ(b.count[0][32], 0u) << "outside the 32x32 block";
    }
    EXPECT_EQ(expected_weight(0), 1000u);
    EXPECT_EQ(expected_weight(112), 0u);
}

/* Split quadrants use their own 16x16 MV and error and the decay undoubled. */
TEST_F(TfKernels, SplitQuadrantsHaveTheirOwnWeights) {
    MeContext &x        = ctx();
    x.tf_distance_base  = 450;
    x.tf_decay[0]       = 65536;
    x.tf_block_row      = 1;
    x.tf_block_col      = 0; // 32x32 block 2: 16x16 blocks 8..11
    x.tf_split_32x32[2] = 1;
    const uint64_t err16[4] = {0, 48 * 8, 48 * 64, 1u << 30};
    for (int q = 0; q < 4; ++q) x.tf_err_16x16[8 + q] = err16[q], x.tf_mv_16x16[8 + q].as_int = 0;
    std::vector<uint8_t> src(64 * 64, 50), pred(64 * 64, 50);
    Block                b;
    ryx_av1_apply_temporal_filter_planewise_medium(&x, src.data(), 64, pred.data(), 64, nullptr, nullptr, 0, nullptr,
                                                   nullptr, 0, 32, 32, 1, 1, b.accum[0].data(), b.count[0].data(),
                                                   nullptr, nullptr, nullptr, nullptr);
    // P = 0, e = B / 48, D >> 3 = 32, k = 65536 >> 10 = 64: i = 32 e / 64.
    const uint32_t idx[4] = {0, 32 * 8 / 64, 32 * 64 / 64, 112};
    for (int q = 0; q < 4; ++q) {
        const int pos = (q >> 1) * 16 * 64 + (q & 1) * 16;
        EXPECT_EQ(b.count[0][pos], expected_weight(idx[q])) << "quadrant " << q;
    }
}

/* Deep samples: four times the 8-bit values give the same weights (the
 * errors are scaled back by their shifts). */
TEST_F(TfKernels, HighBitDepthMatchesScaledEightBit) {
    MeContext &x       = ctx();
    x.tf_distance_base = 300;
    x.tf_decay[0] = x.tf_decay[1] = x.tf_decay[2] = 30000;
    x.tf_chroma                                    = 1;
    x.tf_mv_32x32[3].x = 13, x.tf_mv_32x32[3].y = -7;
    x.tf_block_row = x.tf_block_col = 1;
    x.tf_err_32x32[3]               = 777;
    std::vector<uint8_t>  s8(3 * 4096), p8(3 * 4096);
    std::vector<uint16_t> s16(3 * 4096), p16(3 * 4096);
    for (int k = 0; k < 3 * 4096; ++k) {
        s8[k] = (uint8_t)((k * 37) & 255), p8[k] = (uint8_t)(s8[k] ^ ((k >> 3) & 3));
        s16[k] = (uint16_t)(4 * s8[k]), p16[k] = (uint16_t)(4 * p8[k]);
    }
    x.tf_err_32x32[3] = 777;
    Block a;
    ryx_av1_apply_temporal_filter_planewise_medium(&x, &s8[0], 64, &p8[0], 64, &s8[4096], &s8[8192], 32, &p8[4096],
                                                   &p8[8192], 32, 32, 32, 1, 1, a.accum[0].data(), a.count[0].data(),
                                                   a.accum[1].data(), a.count[1].data(), a.accum[2].data(),
                                                   a.count[2].data());
    x.tf_err_32x32[3] = 777 * 16;
    Block b;
    ryx_av1_apply_temporal_filter_planewise_medium_hbd(
        &x, &s16[0], 64, &p16[0], 64, &s16[4096], &s16[8192], 32, &p16[4096], &p16[8192], 32, 32, 32, 1, 1,
        b.accum[0].data(), b.count[0].data(), b.accum[1].data(), b.count[1].data(), b.accum[2].data(),
        b.count[2].data(), 10);
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 4096; ++k) {
            ASSERT_EQ(a.count[p][k], b.count[p][k]) << "plane " << p << " sample " << k;
            ASSERT_EQ(4 * a.accum[p][k], b.accum[p][k]) << "plane " << p << " sample " << k;
        }
    // The chroma weights differ from luma's only through their own error.
    EXPECT_GT(a.count[1][0] + a.count[2][0], 0u);
}

TEST_F(TfKernels, BlockErrorKernel) {
    struct Case {
        uint64_t err32;
        int32_t  decay;
        uint32_t i;
    };
    // i = 4 (err32 >> 2) / max(decay >> 10, 1); weight (table[i] * 1000) >> 17.
    const Case cases[] = {{0, 65536, 0}, {64, 4096, 16}, {4000, 2047, 112}, {1u << 20, 65536, 112}};
    for (const Case &c : cases) {
        MeContext &x      = ctx();
        x.tf_decay[0]     = c.decay;
        x.tf_err_32x32[0] = c.err32;
        std::vector<uint8_t> pred(64 * 64, 9);
        Block                b;
        ryx_av1_apply_zz_based_temporal_filter_planewise_medium(&x, pred.data(), 64, nullptr, nullptr, 0, 32, 32, 1,
                                                                1, b.accum[0].data(), b.count[0].data(), nullptr,
                                                                nullptr, nullptr, nullptr);
        EXPECT_EQ(b.count[0][20 * 64 + 17], expected_weight(c.i, 17)) << c.err32;
        EXPECT_EQ(b.accum[0][0], 9 * expected_weight(c.i, 17));
    }
    EXPECT_EQ(expected_weight(0, 17), 500u);
}

TEST_F(TfKernels, CentralWeightAndFinalDivision) {
    MeContext &x = ctx();
    x.tf_chroma  = 1;
    UdPictureBufferDesc pic{};
    pic.stride_y = 80;
    std::vector<uint8_t> y(80 * 64), cb(40 * 32), cr(40 * 32);
    for (size_t k = 0; k < y.size(); ++k) y[k] = (uint8_t)(k * 13);
    for (size_t k = 0; k < cb.size(); ++k) cb[k] = (uint8_t)(k * 7), cr[k] = (uint8_t)(255 - k);
    const uint8_t *src[3] = {y.data(), cb.data(), cr.data()};
    Block          b;
    uint32_t      *acc[3] = {b.accum[0].data(), b.accum[1].data(), b.accum[2].data()};
    uint16_t      *cnt[3] = {b.count[0].data(), b.count[1].data(), b.count[2].data()};
    apply_filtering_central(&x, &pic, src, acc, cnt, 64, 64, 1, 1);
    EXPECT_EQ(b.count[0][4095], 1000u);
    EXPECT_EQ(b.accum[0][64 + 3], 1000u * y[80 + 3]);
    EXPECT_EQ(b.accum[1][32 + 5], 1000u * cb[40 + 5]); // chroma packed 32 per row, read at stride 80 >> 1
    // Only the picture: the division returns every sample.
    std::vector<uint8_t> oy(80 * 64, 0), oc(40 * 32, 0), oc2(40 * 32, 0);
    uint8_t        *dst[3]    = {oy.data(), oc.data(), oc2.data()};
    uint16_t       *dst16[3]  = {nullptr, nullptr, nullptr};
    const uint32_t  stride[3] = {80, 40, 40};
    get_final_filtered_pixels(&x, dst, dst16, acc, cnt, stride, 0, 0, 32, 32, 0);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 80; ++j)
            ASSERT_EQ(oy[i * 80 + j], j < 64 ? y[i * 80 + j] : 0) << i << ", " << j;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 40; ++j) {
            ASSERT_EQ(oc[i * 40 + j], j < 32 ? cb[i * 40 + j] : 0) << i << ", " << j;
            ASSERT_EQ(oc2[i * 40 + j], j < 32 ? cr[i * 40 + j] : 0) << i << ", " << j;
        }
    // Rounding to nearest: (accum + count / 2) / count.
    struct Case {
        uint32_t accum;
        uint16_t count, expected;
    };
    const Case cases[] = {{5, 3, 2}, {4, 3, 1}, {21000, 2000, 11}, {20999, 2000, 10}, {1000u * 1023 + 499, 1000, 1023}};
    for (const Case &c : cases) {
        b.accum[0][0] = c.accum, b.count[0][0] = c.count;
        std::vector<uint16_t> o16(80 * 64);
        uint16_t             *d16[3] = {o16.data(), nullptr, nullptr};
        x.tf_chroma                  = 0;
        get_final_filtered_pixels(&x, dst, d16, acc, cnt, stride, 0, 0, 32, 32, 1);
        EXPECT_EQ(o16[0], c.expected) << c.accum << " / " << c.count;
    }
}

} // namespace
