/*
 * Checks the scalar mask blending functions against formulas worked out independently in the test.
 * The randomized tests walk a shared list of shapes, fill sources and masks with random values,
 * call the function once and compare each output sample with the formula. Mask weights run from 0
 * to 64 and give the share of the first source, the second source taking the rest. The
 * compound-value tests also undo an offset and clip to the bit depth, and a last test uses small
 * inputs whose results can be checked by hand.
 */
#include <stdint.h>

#include <vector>

#include "prediction/blend.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

struct Shape {
    int32_t w, h;
};
// The list mixes a single sample, an odd 7x3 shape, narrow and wide shapes and the large 128x128,
// so that code assuming even or power-of-two sides would be noticed.
const Shape kShapes[] = {{1, 1}, {2, 2}, {4, 16}, {8, 8}, {16, 4}, {7, 3}, {32, 32}, {128, 128}};

// Weight of output (i, j) from the mask by its definition.
int32_t weight(const std::vector<uint8_t> &m, uint32_t ms, int32_t i, int32_t j, int32_t subw, int32_t subh) {
    // Averages the 1, 2 or 4 mask samples that cover one output sample, rounding halves up. Two
    // samples 0 and 1 give (1 + 1) / 2 = 1, while four samples summing to 1 give (1 + 2) / 4 = 0.
    // Without subsampling the count is 1 and the mask value is returned unchanged.
    int32_t sum = 0, count = 0;
    for (int32_t di = 0; di <= subh; ++di)
        for (int32_t dj = 0; dj <= subw; ++dj, ++count) sum += m[(size_t)(i * (1 + subh) + di) * ms + j * (1 + subw) + dj];
    return (sum + count / 2) / count;
}

std::vector<uint8_t> random_mask(size_t n, bool extremes) {
    std::vector<uint8_t> m(n);
    // The extreme form yields only 0 and 64, where one source must come through untouched; the
    // other form covers the full range 0 to 64.
    for (auto &v : m) v = (uint8_t)(extremes ? (ryx_test_rand() & 1) * 64 : ryx_test_rand() % 65);
    return m;
}

template <class T> std::vector<T> random_samples(size_t n, uint32_t bd) {
    std::vector<T> v(n);
    for (auto &x : v) x = (T)(ryx_test_rand() % (1u << bd));
    return v;
}

template <class T>
void check_mask_blend(void (*blend)(RYX_BLEND_MASK_ARGS(T)), uint32_t bd, void (*blend_hbd)(RYX_BLEND_MASK_ARGS(T), int32_t)) {
    // Exactly one of the two function pointers is expected to be set: the second is called, with
    // the bit depth added, when the first is null.
    for (const Shape &s : kShapes)
        for (int32_t subw = 0; subw < 2; ++subw)
            for (int32_t subh = 0; subh < 2; ++subh)
                for (bool extremes : {false, true}) {
                    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " sub " << subw << subh);
                    // Each buffer gets a different stride, so using the wrong one reads the wrong
                    // samples. The mask stride exceeds twice the width, and the mask has twice the
                    // rows, because subsampling in both directions reads a mask of double size.
                    const uint32_t ds = s.w + 1, s0 = s.w + 2, s1 = s.w + 3, ms = s.w * 2 + 1;
                    auto src0 = random_samples<T>(s0 * s.h, bd), src1 = random_samples<T>(s1 * s.h, bd);
                    auto mask = random_mask((size_t)ms * s.h * 2, extremes);
                    std::vector<T> dst(ds * s.h, 0);
                    if (blend)
                        blend(dst.data(), ds, src0.data(), s0, src1.data(), s1, mask.data(), ms, s.w, s.h, subw, subh);
                    else
                        blend_hbd(dst.data(), ds, src0.data(), s0, src1.data(), s1, mask.data(), ms, s.w, s.h, subw, subh,
                                  (int32_t)bd);
                    for (int32_t i = 0; i < s.h; ++i)
                        for (int32_t j = 0; j < s.w; ++j) {
                            const int32_t m = weight(mask, ms, i, j, subw, subh);
                            ASSERT_EQ(dst[i * ds + j], (m * src0[i * s0 + j] + (64 - m) * src1[i * s1 + j] + 32) >> 6)
                                << i << "," << j;
                        }
                }
}

TEST(BlendTest, MaskBlendMatchesDefinition) {
    check_mask_blend<uint8_t>(ryx_aom_blend_a64_mask_c, 8, nullptr);
    check_mask_blend<uint16_t>(nullptr, 12, ryx_aom_highbd_blend_a64_mask_c);
}

template <class T, class F> void check_line_blend(F blend, uint32_t bd, bool by_column) {
    for (const Shape &s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const uint32_t ds = s.w + 1, s0 = s.w + 2, s1 = s.w + 3;
        auto src0 = random_samples<T>(s0 * s.h, bd), src1 = random_samples<T>(s1 * s.h, bd);
        // A line mask has one weight per column or one per row, so its length follows the width or
        // the height and no stride is involved.
        auto mask = random_mask(by_column ? s.w : s.h, false);
        std::vector<T> dst(ds * s.h, 0);
        blend(dst.data(), ds, src0.data(), s0, src1.data(), s1, mask.data(), s.w, s.h);
        for (int32_t i = 0; i < s.h; ++i)
            for (int32_t j = 0; j < s.w; ++j) {
                const int32_t m = mask[by_column ? j : i];
                ASSERT_EQ(dst[i * ds + j], (m * src0[i * s0 + j] + (64 - m) * src1[i * s1 + j] + 32) >> 6);
            }
    }
}

TEST(BlendTest, LineMasksMatchDefinition) {
    check_line_blend<uint8_t>(ryx_aom_blend_a64_hmask_c, 8, true);
    check_line_blend<uint8_t>(ryx_aom_blend_a64_vmask_c, 8, false);
    // The wrapper supplies the bit depth that the common call does not pass. It has to match the
    // depth given to check_line_blend, which limits the random samples.
    check_line_blend<uint16_t>([](RYX_BLEND_LINE_ARGS(uint16_t)) {
        ryx_aom_highbd_blend_a64_hmask_16bit_c(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h, 10);
    }, 10, true);
    check_line_blend<uint16_t>([](RYX_BLEND_LINE_ARGS(uint16_t)) {
        ryx_aom_highbd_blend_a64_vmask_16bit_c(dst, dst_stride, src0, src0_stride, src1, src1_stride, mask, w, h, 12);
    }, 12, false);
}

// d16: blend of the compound values truncated, then rounded out of the
// offset form and clipped to the bit depth.
int32_t d16_reference(int32_t m, int32_t a, int32_t b, int32_t r0, int32_t r1, int32_t bd) {
    // For depth 8 with rounding 3 and 7, offset_bits is 19, the offset is 4096 + 2048 = 6144 and s
    // is 4. Two equal inputs of 6144 + 16 * 100 then give (1600 + 8) >> 4 = 100. Inputs below the
    // offset go negative and are clipped to 0.
    const int32_t offset_bits = bd + 14 - r0;
    const int32_t offset      = (1 << (offset_bits - r1)) + (1 << (offset_bits - r1 - 1));
    const int32_t s           = 14 - r0 - r1;
    const int32_t blended     = (m * a + (64 - m) * b) / 64;
    const int32_t v           = (blended - offset + (1 << s) / 2) >> s;
    // Any depth other than 10 and 12 is clipped at 255, which the depth 9 entry in the next test
    // exercises.
    const int32_t max         = bd == 10 ? 1023 : bd == 12 ? 4095 : 255;
    return v < 0 ? 0 : v > max ? max : v;
}

TEST(BlendTest, D16MaskMatchesDefinition) {
    struct Depth {
        int32_t bd, r0, r1;
    } depths[] = {{8, 3, 7}, {10, 3, 7}, {12, 5, 7}, {9, 3, 7}};
    for (const Depth &d : depths)
        for (const Shape &s : kShapes)
            for (int32_t sub = 0; sub < 4; ++sub) {
                // Bit 0 of the counter selects horizontal and bit 1 vertical subsampling, so the
                // four values cover all combinations.
                const int32_t subw = sub & 1, subh = sub >> 1;
                SCOPED_TRACE(testing::Message() << "bd " << d.bd << " " << s.w << "x" << s.h << " sub " << sub);
                const uint32_t ds = s.w + 1, s0 = s.w + 2, s1 = s.w + 3, ms = 2 * s.w + 3;
                std::vector<uint16_t> c0(s0 * s.h), c1(s1 * s.h);
                buf_random_u16(c0.data(), (uint32_t)c0.size()); // any compound value, clipping included
                buf_random_u16(c1.data(), (uint32_t)c1.size());
                auto           mask = random_mask((size_t)ms * s.h * 2, false);
                ConvolveParams cp{};
                cp.first_round_bits  = d.r0;
                cp.second_round_bits = d.r1;
                std::vector<uint8_t>  out8(ds * s.h);
                std::vector<uint16_t> out16(ds * s.h);
                ryx_aom_highbd_blend_a64_d16_mask_c(out16.data(), ds, c0.data(), s0, c1.data(), s1, mask.data(), ms, s.w,
                                                    s.h, subw, subh, &cp, d.bd);
                // At depth 8 the 8-bit output variant runs on the same inputs and must agree with
                // the same reference value.
                if (d.bd == 8)
                    ryx_aom_lowbd_blend_a64_d16_mask_c(out8.data(), ds, c0.data(), s0, c1.data(), s1, mask.data(), ms,
                                                       s.w, s.h, subw, subh, &cp);
                for (int32_t i = 0; i < s.h; ++i)
                    for (int32_t j = 0; j < s.w; ++j) {
                        const int32_t want = d16_reference(weight(mask, ms, i, j, subw, subh), c0[i * s0 + j],
                                                           c1[i * s1 + j], d.r0, d.r1, d.bd);
                        ASSERT_EQ(out16[i * ds + j], want) << i << "," << j;
                        if (d.bd == 8)
                            ASSERT_EQ(out8[i * ds + j], want) << i << "," << j;
                    }
            }
}

TEST(BlendTest, WorkedExamples) {
    const uint8_t a = 100, b = 101, m64 = 64, m0 = 0, m32 = 32;
    uint8_t       out;
    ryx_aom_blend_a64_mask_c(&out, 1, &a, 1, &b, 1, &m64, 1, 1, 1, 0, 0);
    EXPECT_EQ(out, 100);
    ryx_aom_blend_a64_mask_c(&out, 1, &a, 1, &b, 1, &m0, 1, 1, 1, 0, 0);
    EXPECT_EQ(out, 101);
    ryx_aom_blend_a64_mask_c(&out, 1, &a, 1, &b, 1, &m32, 1, 1, 1, 0, 0);
    EXPECT_EQ(out, 101); // 100.5 rounds up
    const uint8_t quad[4] = {0, 0, 0, 1}; // (1 + 2) >> 2 = 0: src1 alone
    ryx_aom_blend_a64_mask_c(&out, 1, &a, 1, &b, 1, quad, 2, 1, 1, 1, 1);
    EXPECT_EQ(out, 101);

    ConvolveParams cp{};
    cp.first_round_bits  = 3;
    cp.second_round_bits = 7;
    for (int32_t v : {0, 1, 128, 255}) {
        // This is the inverse of the rounding for depth 8, so each pixel value must come back
        // exactly. As both sources are equal and the weights add up to 64, the mask value must not
        // matter.
        const uint16_t c = (uint16_t)(6144 + 16 * v);
        for (uint8_t m : {0, 17, 64}) {
            ryx_aom_lowbd_blend_a64_d16_mask_c(&out, 1, &c, 1, &c, 1, &m, 1, 1, 1, 0, 0, &cp);
            EXPECT_EQ(out, v) << v << " " << (int)m;
        }
    }
    const uint16_t high = 65535;
    uint16_t       px;
    for (int32_t bd : {10, 12, 8}) {
        // The first rounding has to follow the depth, as in the table of the previous test. At
        // depth 10 the input gives (65535 - 24576 + 8) >> 4 = 2560, well above 1023, so the
        // expected value comes from the clip.
        cp.first_round_bits = bd == 12 ? 5 : 3;
        ryx_aom_highbd_blend_a64_d16_mask_c(&px, 1, &high, 1, &high, 1, &m64, 1, 1, 1, 0, 0, &cp, bd);
        EXPECT_EQ(px, bd == 10 ? 1023 : bd == 12 ? 4095 : 255) << bd;
    }
}

} // namespace
