/*
 * Checks the residual kernels and the distortion kernels for 16-bit samples and 32-bit
 * coefficients. One shape table drives the randomised comparisons, whose expected values come from
 * wider arithmetic than the results need, and small hand-computed cases pin down signs, overflow
 * and empty blocks. Output pairs are filled with nonzero values before several calls, so a kernel
 * that adds to them or leaves them alone is caught.
 */
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "dsp/residual.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

struct Shape {
    uint32_t w, h;
};
const Shape kShapes[] = {{1, 1}, {3, 5}, {4, 4}, {8, 2}, {17, 3}, {64, 64}, {128, 2}};

// Runs one kernel over the shape table with samples below 2^bd. The depth may be at most 15, since
// the comparison expects the exact difference and int16_t holds no more than 32767.
template <class S> void check_residual(void (*kernel)(const S *, uint32_t, const S *, uint32_t, int16_t *, uint32_t,
                                                      uint32_t, uint32_t),
                                       uint32_t bd) {
    for (const Shape &s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " bd " << bd);
        const uint32_t is = s.w + 3, ps = s.w + 1, rs = s.w + 2;
        std::vector<S> in(is * s.h), pred(ps * s.h);
        for (uint32_t i = 0; i < in.size(); ++i) in[i] = (S)(ryx_test_rand() % (1u << bd));
        for (uint32_t i = 0; i < pred.size(); ++i) pred[i] = (S)(ryx_test_rand() % (1u << bd));
        in[0]   = (S)((1u << bd) - 1); // the extremes
        pred[0] = 0;
        // The top left sample gives the largest positive difference and the bottom left the
        // largest negative one, 255 and -255 at 8 bits. With a single row both pairs share an
        // index, so only the negative one remains.
        in[is * (s.h - 1)]   = 0;
        pred[ps * (s.h - 1)] = (S)((1u << bd) - 1);
        std::vector<int16_t> res(rs * s.h, 0x5555);
        kernel(in.data(), is, pred.data(), ps, res.data(), rs, s.w, s.h);
        for (uint32_t y = 0; y < s.h; ++y) {
            for (uint32_t x = 0; x < s.w; ++x)
                ASSERT_EQ(res[y * rs + x], (int)in[y * is + x] - (int)pred[y * ps + x]) << x << "," << y;
            // The column just past the block must keep its fill value, which shows that the kernel
            // stops at the width.
            EXPECT_EQ(res[y * rs + s.w], 0x5555);
        }
    }
}

TEST(ResidualTest, DifferenceOfEverySample) {
    check_residual<uint8_t>(ryx_residual_kernel8bit_c, 8);
    check_residual<uint16_t>(ryx_residual_kernel16bit_c, 10);
    check_residual<uint16_t>(ryx_residual_kernel16bit_c, 15);
    // Beyond 15 bits the 16-bit difference wraps.
    const uint16_t a = 0xFFFF, b = 0;
    int16_t        r;
    ryx_residual_kernel16bit_c(&a, 1, &b, 1, &r, 1, 1, 1);
    EXPECT_EQ(r, -1);
}

TEST(ResidualTest, FullDistortion16BitsWithOffsets) {
    for (const Shape &s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const uint32_t is = s.w + 2, rs = s.w + 5, pad = 2 * rs;
        // The first input sample is at index 7. The reconstruction has two spare rows on each
        // side, so its first sample, at pad + 3 - 5, stays inside the buffer.
        std::vector<uint16_t> in(is * s.h + 7), rec(rs * s.h + 2 * pad);
        buf_random_u16(in.data(), (uint32_t)in.size());
        buf_random_u16(rec.data(), (uint32_t)rec.size());
        // The reconstruction pointer sits past the block: a negative offset reaches it.
        const uint16_t *rec_ptr = rec.data() + pad + 3;
        uint64_t        want    = 0;
        for (uint32_t y = 0; y < s.h; ++y)
            for (uint32_t x = 0; x < s.w; ++x) {
                const int64_t d = (int64_t)in[7 + y * is + x] - rec[pad + 3 - 5 + y * rs + x];
                want += (uint64_t)(d * d);
            }
        EXPECT_EQ(ryx_full_distortion_kernel16_bits_c(in.data(), 7, is, rec_ptr, -5, rs, s.w, s.h), want);
    }
    const uint16_t z = 0;
    // Height 0 and width 0 are tried separately, because either one alone must end the sum at 0.
    EXPECT_EQ(ryx_full_distortion_kernel16_bits_c(&z, 0, 1, &z, 0, 1, 1, 0), 0u);
    EXPECT_EQ(ryx_full_distortion_kernel16_bits_c(&z, 0, 1, &z, 0, 1, 0, 1), 0u);
}

TEST(ResidualTest, FullDistortion32BitsPairs) {
    for (const Shape &s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const uint32_t cs = s.w + 1, rcs = s.w + 4;
        std::vector<int32_t> coeff(cs * s.h), recon(rcs * s.h);
        buf_random_s32(coeff.data(), (uint32_t)coeff.size());
        buf_random_s32(recon.data(), (uint32_t)recon.size());
        coeff[0] = INT32_MIN; // |a - b| up to 2^32: the square needs all 64 bits
        // The difference is -(2^32 - 1), whose square is 2^64 - 2^33 + 1 and barely fits. Adding
        // further samples can pass 2^64, so the kernel's total is expected to wrap.
        recon[0] = INT32_MAX;
        // Reference in exact 128-bit arithmetic, reduced to 64 bits.
        unsigned __int128 err = 0, energy = 0;
        for (uint32_t y = 0; y < s.h; ++y)
            for (uint32_t x = 0; x < s.w; ++x) {
                const __int128 a = coeff[y * cs + x], b = recon[y * rcs + x];
                err += (unsigned __int128)((a - b) * (a - b));
                energy += (unsigned __int128)(a * a);
            }
        // Entry 0 receives the squared error and entry 1 the energy of the coefficients. Starting
        // from 1 shows that the kernel overwrites them.
        uint64_t pair[2] = {1, 1};
        ryx_full_distortion_kernel32_bits_c(coeff.data(), cs, recon.data(), rcs, pair, s.w, s.h);
        EXPECT_EQ(pair[0], (uint64_t)err);
        EXPECT_EQ(pair[1], (uint64_t)energy);
        uint64_t zero[2] = {1, 1};
        // This variant takes no reconstruction. The error against all zeros equals the energy, so
        // both entries must match it.
        ryx_full_distortion_kernel_cbf_zero32_bits_c(coeff.data(), cs, zero, s.w, s.h);
        EXPECT_EQ(zero[0], (uint64_t)energy);
        EXPECT_EQ(zero[1], (uint64_t)energy);
    }
}

TEST(ResidualTest, WorkedExamples) {
    const uint8_t zero8 = 0, max8 = 255;
    int16_t       r;
    ryx_residual_kernel8bit_c(&zero8, 1, &max8, 1, &r, 1, 1, 1);
    EXPECT_EQ(r, -255);
    ryx_residual_kernel8bit_c(&max8, 1, &zero8, 1, &r, 1, 1, 1);
    EXPECT_EQ(r, 255);

    // (-4 - 3)^2 is 49 and (-4)^2 is 16. For 70000 the square is 4900000000, which a 32-bit
    // product would lose.
    const int32_t a = -4, b = 3, big = 70000;
    uint64_t      pair[2];
    ryx_full_distortion_kernel32_bits_c(&a, 1, &b, 1, pair, 1, 1);
    EXPECT_EQ(pair[0], 49u);
    EXPECT_EQ(pair[1], 16u);
    ryx_full_distortion_kernel32_bits_c(&big, 1, &a, 1, pair, 1, 1);
    EXPECT_EQ(pair[1], 4900000000u); // above 2^32
    // With a height of 0 the kernels must still write the pair, replacing 7 with 0.
    pair[0] = pair[1] = 7;
    ryx_full_distortion_kernel32_bits_c(&a, 1, &b, 1, pair, 1, 0);
    EXPECT_EQ(pair[0], 0u);
    EXPECT_EQ(pair[1], 0u);
    pair[0] = pair[1] = 7;
    ryx_full_distortion_kernel_cbf_zero32_bits_c(&a, 1, pair, 1, 0);
    EXPECT_EQ(pair[0], 0u);
    EXPECT_EQ(pair[1], 0u);
}

TEST(ResidualTest, DistortionPairDispatch) {
    setup_dispatch_c_only();
    const int32_t coeff[6] = {5, -3, 0, 2, 1, -1};
    const int32_t recon[6] = {4, -3, 1, 2, 0, 0};
    uint64_t      pair[2]  = {9, 9};
    ryx_aom_full_distortion_pair(coeff, recon, 3, 3, 2, pair, 4);
    // The count of 4 does not shorten the sum: all six coefficients contribute, giving an error of
    // 4 and an energy of 40.
    EXPECT_EQ(pair[0], 1u + 0 + 1 + 0 + 1 + 1);
    EXPECT_EQ(pair[1], 25u + 9 + 0 + 4 + 1 + 1);
    // A count of 0: both are the energy and the reconstruction is not read.
    ryx_aom_full_distortion_pair(coeff, nullptr, 3, 3, 2, pair, 0);
    EXPECT_EQ(pair[0], 40u);
    EXPECT_EQ(pair[1], 40u);
}

} // namespace
