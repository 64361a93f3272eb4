/*
 * Checks the Hadamard transforms from 4x4 to 32x32 and an 8x8 wavelet AC sum against plain
 * reference code. For the Hadamard tests, residual() draws inputs whose common factor makes the
 * references' divisions exact; reference4 and reference8 evaluate the matrix product directly, and
 * reference_quads builds the larger sizes out of reference8 blocks. For the wavelet,
 * haar_reference computes the expected sum and haar_of hides how 8-bit and 16-bit samples are
 * handed to the kernel. The references sum in 64 bits, so wrapping has to be modelled explicitly
 * where a kernel wraps.
 */
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "gtest/gtest.h"
#include "hadamard.h"
#include "test_buffer_utils.h"

namespace {

// Sylvester Walsh-Hadamard sign of row r, column j.
int sign(int r, int j) { return __builtin_popcount(r & j) & 1 ? -1 : 1; }

// Output position of each Sylvester row in the 8-point transform.
const int kPerm8[8] = {0, 7, 3, 4, 2, 6, 1, 5};

// Exact transforms by matrix products, in 64 bits. For 4x4 the two halvings
// are exact when every input is a multiple of 4: result = H X H^T / 4.
std::vector<int64_t> reference4(const std::vector<int16_t> &x, int stride) {
    std::vector<int64_t> out(16);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) {
            int64_t s = 0;
            for (int y = 0; y < 4; ++y)
                for (int c = 0; c < 4; ++c) s += (int64_t)sign(i, y) * sign(k, c) * x[y * stride + c];
            // Division truncates toward zero while the kernel's halvings round down, so the inputs
            // must make s a multiple of 4 for the two to agree.
            out[i * 4 + k] = s / 4;
        }
    return out;
}

std::vector<int64_t> reference8(const int16_t *x, int stride) {
    std::vector<int64_t> out(64);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) {
            int64_t s = 0;
            for (int y = 0; y < 8; ++y)
                for (int c = 0; c < 8; ++c) s += (int64_t)sign(i, y) * sign(k, c) * x[y * stride + c];
            // Both indices are permuted: i = 1, k = 2 is stored in row 7, column 3, at index 59.
            out[kPerm8[i] * 8 + kPerm8[k]] = s;
        }
    return out;
}

// Larger sizes: quadrant transforms combined by a 2x2 Hadamard, halved
// (16x16) or quartered (32x32); exact for inputs that keep the sums divisible.
std::vector<int64_t> reference_quads(const int16_t *x, int stride, int n) {
    const int            q = n / 2, a = q * q;
    std::vector<int64_t> quads[4];
    for (int k = 0; k < 4; ++k) {
        // Bit 1 of k picks the lower half and bit 0 the right half; for n = 16, quadrant 3 starts
        // at row 8, column 8.
        const int16_t *src = x + (k >> 1) * q * stride + (k & 1) * q;
        // A 32x32 block recurses once into 16x16 blocks, which end in reference8. n has to be 16
        // or 32, since a smaller one would miss q == 8 and never stop.
        quads[k]           = q == 8 ? reference8(src, stride) : reference_quads(src, stride, q);
    }
    std::vector<int64_t> out(n * n);
    const int            div = n == 16 ? 2 : 4;
    for (int k = 0; k < a; ++k)
        for (int r = 0; r < 4; ++r) {
            int64_t s = 0;
            for (int c = 0; c < 4; ++c) s += sign(r, c) * quads[c][k];
            // The output is grouped by quadrant, not in raster order: for n = 16, r = 2 fills
            // indices 128 to 191.
            out[r * a + k] = s / div;
        }
    return out;
}

// Draws multiples of `multiple` up to range * multiple in magnitude, so range 255 with multiple 4
// spans -1020 to 1020. The padding beyond n is random too, so a wrong stride changes the result.
std::vector<int16_t> residual(int n, int stride, int range, int multiple) {
    std::vector<int16_t> v(n * stride);
    for (auto &x : v) x = (int16_t)((ryx_test_rand() % (2 * range + 1) - range) * multiple);
    return v;
}

TEST(HadamardTest, FourByFourMatchesMatrixProduct) {
    for (int trial = 0; trial < 100; ++trial) {
        const int stride = 4 + trial % 5;
        auto      x      = residual(4, stride, 255, 4);
        int32_t   out[16];
        ryx_aom_hadamard_4x4(x.data(), stride, out);
        const auto ref = reference4(x, stride);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(out[i], ref[i]) << trial << " " << i;
    }
}

TEST(HadamardTest, EightByEightMatchesMatrixProductModulo16Bits) {
    for (int trial = 0; trial < 100; ++trial) {
        const int stride = 8 + trial % 3;
        // Small residuals fit the 16-bit intermediate; full-range ones wrap,
        // and the sums of a butterfly wrap exactly like the true result.
        auto    x = trial % 2 ? residual(8, stride, 255, 1) : residual(8, stride, 32767, 1);
        int32_t out[64];
        ryx_aom_hadamard_8x8_c(x.data(), stride, out);
        const auto ref = reference8(x.data(), stride);
        // Only the low 16 bits are compared, sign-extended: a true sum of 40000 is expected as
        // -25536.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], (int16_t)(uint16_t)ref[i]) << trial << " " << i;
    }
}

TEST(HadamardTest, LargerSizesMatchQuadrantCombination) {
    for (int n : {16, 32}) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << n << " " << trial);
            const int stride = n + trial % 4;
            // The factors keep every division exact, and the ranges keep the 8x8 sums within 16
            // bits: 64 * 510 = 32640 and 64 * 504 = 32256.
            auto      x      = n == 16 ? residual(n, stride, 255, 2) : residual(n, stride, 63, 8);
            std::vector<int32_t> out(n * n);
            (n == 16 ? ryx_aom_hadamard_16x16_c : ryx_aom_hadamard_32x32_c)(x.data(), stride, out.data());
            const auto ref = reference_quads(x.data(), stride, n);
            for (int i = 0; i < n * n; ++i) ASSERT_EQ(out[i], ref[i]) << i;
        }
    }
}

TEST(HadamardTest, ConstantBlocksAndHalvingRounding) {
    struct Case {
        int     n;
        int16_t value;
        // Sample count times value, over the size's scaling: 16 * 3 / 4 = 12 for 4x4, 256 * 255 /
        // 2 = 32640 for 16x16, 1024 * 100 / 8 = 12800 for 32x32.
        int32_t dc;
    } cases[] = {{4, 1, 4}, {4, -1, -4}, {4, 3, 12}, {8, 255, 16320}, {8, -7, -448}, {16, 255, 32640}, {32, 100, 12800}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " value " << c.value);
        std::vector<int16_t> x(c.n * c.n, c.value);
        std::vector<int32_t> out(c.n * c.n);
        switch (c.n) {
        case 4: ryx_aom_hadamard_4x4(x.data(), 4, out.data()); break;
        case 8: ryx_aom_hadamard_8x8_c(x.data(), 8, out.data()); break;
        case 16: ryx_aom_hadamard_16x16_c(x.data(), 16, out.data()); break;
        default: ryx_aom_hadamard_32x32_c(x.data(), 32, out.data()); break;
        }
        EXPECT_EQ(out[0], c.dc);
        for (int i = 1; i < c.n * c.n; ++i) ASSERT_EQ(out[i], 0) << i;
    }
    // A single -1: every halving rounds toward minus infinity.
    int16_t x[16] = {-1};
    int32_t out[16];
    ryx_aom_hadamard_4x4(x, 4, out);
    // reference4 cannot serve here, because its -1 / 4 truncates to 0.
    for (int32_t v : out) EXPECT_EQ(v, -1);
}

// Straightforward 5/3 lifting, level by level, on explicit arrays.
int32_t haar_reference(const uint16_t *px, int stride) {
    int64_t w[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) w[r][c] = px[r * stride + c] * 4;
    // Each level transforms the rows, then the columns, of the top-left n x n square, where the
    // previous level left its low band.
    for (int n = 8; n >= 2; n /= 2) {
        const int m = n / 2;
        for (int dir = 0; dir < 2; ++dir)
            for (int line = 0; line < n; ++line) {
                int64_t x[8], lo[4], hi[4];
                for (int i = 0; i < n; ++i) x[i] = dir == 0 ? w[line][i] : w[i][line];
                for (int k = 0; k < m; ++k) {
                    const bool    last = k == m - 1;
                    // The last pair has no right neighbour; x[2 * k + 2] would lie past the n
                    // gathered values.
                    const int64_t next = last ? x[2 * k] : x[2 * k + 2];
                    if (dir == 0) {
                        lo[k] = 2 * x[2 * k];
                        hi[k] = last ? x[2 * k + 1] - x[2 * k] : x[2 * k + 1] - ((x[2 * k] + next + 1) >> 1);
                    } else {
                        lo[k] = x[2 * k];
                        hi[k] = last ? (x[2 * k + 1] - x[2 * k] + 1) >> 1 : (2 * x[2 * k + 1] - x[2 * k] - next + 2) >> 2;
                    }
                }
                // The update needs the finished high values, with hi[0] standing in for the
                // missing left neighbour. A row of 1020 followed by zeros has hi[0] = -510, so
                // lo[0] goes from 2040 to 1530 and lo[1] from 0 to -255.
                for (int k = 0; k < m; ++k) lo[k] += (hi[k == 0 ? 0 : k - 1] + hi[k] + 1) >> 1;
                for (int k = 0; k < m; ++k) {
                    (dir == 0 ? w[line][k] : w[k][line])         = lo[k];
                    (dir == 0 ? w[line][m + k] : w[m + k][line]) = hi[k];
                }
            }
    }
    int64_t sad = 0;
    // Only the finest level's three high bands count; the coarser levels rewrite just the excluded
    // top-left 4x4.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (r >= 4 || c >= 4)
                sad += llabs(w[r][c]);
    return (int32_t)sad;
}

int32_t haar_of(const std::vector<uint16_t> &px, int stride, bool hbd) {
    // 16-bit samples travel as their address shifted right by one; uint16_t alignment makes the
    // address even, so no bit is lost.
    if (hbd)
        return ryx_av1_haar_ac_sad_8x8_uint8_input_c(
            reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(px.data()) >> 1), stride, 1);
    // Narrowing keeps the low byte only, so this path needs samples of at most 255.
    std::vector<uint8_t> bytes(px.begin(), px.end());
    return ryx_av1_haar_ac_sad_8x8_uint8_input_c(bytes.data(), stride, 0);
}

TEST(HaarAcSadTest, MatchesLiftingReference) {
    for (int trial = 0; trial < 200; ++trial) {
        const int             stride = 8 + trial % 7;
        const uint32_t        bd     = trial % 3 == 0 ? 12 : 8;
        std::vector<uint16_t> px(8 * stride);
        if (trial % 5 == 0)
            buf_random_u16_to_0_or_bd_max(px.data(), (uint32_t)px.size(), bd);
        else
            buf_random_u16_with_bd(px.data(), (uint32_t)px.size(), bd);
        const int32_t want = haar_reference(px.data(), stride);
        EXPECT_EQ(haar_of(px, stride, true), want) << trial;
        // 8-bit content must give the same sum through both sample formats.
        if (bd == 8)
            EXPECT_EQ(haar_of(px, stride, false), want) << trial;
    }
}

TEST(HaarAcSadTest, FlatBlocksAndSingleSamples) {
    std::vector<uint16_t> flat(64, 77);
    EXPECT_EQ(haar_of(flat, 8, false), 0);
    EXPECT_EQ(haar_of(flat, 8, true), 0);
    // A constant added to every sample changes no AC value.
    std::vector<uint16_t> px(64), shifted(64);
    // Seven-bit samples leave room for the offset: 127 + 100 = 227 still fits a byte.
    buf_random_u16_with_bd(px.data(), 64, 7);
    for (int i = 0; i < 64; ++i) shifted[i] = px[i] + 100;
    EXPECT_EQ(haar_of(px, 8, false), haar_of(shifted, 8, false));
    // One bright sample: non-zero, and position dependent.
    std::vector<int32_t> sads;
    for (int at : {0, 9, 63}) {
        std::vector<uint16_t> spot(64, 0);
        spot[at] = 255;
        sads.push_back(haar_of(spot, 8, false));
        EXPECT_GT(sads.back(), 0) << at;
        EXPECT_EQ(sads.back(), haar_reference(spot.data(), 8)) << at;
    }
    // Fails only if all three positions give the same sum; two equal ones are accepted.
    EXPECT_FALSE(sads[0] == sads[1] && sads[1] == sads[2]);
}

} // namespace
