#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"
#include "transform/hadamard.h"
#include "support/test_buffer_utils.h"

namespace {

typedef void (*HadamardFunc)(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff);

/* ---- Reference Hadamard transforms, rounding as the kernels do: every right
 * shift is arithmetic, so each halving rounds toward minus infinity. ---- */

/* One 4-point pass over a[0], a[4], a[8], a[12], halving in its first stage. */
void hadamard4_loop(const int32_t *a, int32_t *out) {
    const int32_t b0 = (a[0] + a[4]) >> 1, b1 = (a[0] - a[4]) >> 1;
    const int32_t b2 = (a[8] + a[12]) >> 1, b3 = (a[8] - a[12]) >> 1;
    out[0] = b0 + b2;
    out[1] = b1 + b3;
    out[2] = b0 - b2;
    out[3] = b1 - b3;
}

/* One 8-point pass over a[8k], k = 0..7, without shifts. */
void hadamard8_loop(const int32_t *a, int32_t *out) {
    int32_t b[8], c[8];
    for (int k = 0; k < 4; ++k) {
        b[2 * k]     = a[16 * k] + a[16 * k + 8];
        b[2 * k + 1] = a[16 * k] - a[16 * k + 8];
    }
    c[0] = b[0] + b[2], c[1] = b[1] + b[3], c[2] = b[0] - b[2], c[3] = b[1] - b[3];
    c[4] = b[4] + b[6], c[5] = b[5] + b[7], c[6] = b[4] - b[6], c[7] = b[5] - b[7];
    out[0] = c[0] + c[4];
    out[1] = c[2] - c[6];
    out[2] = c[0] - c[4];
    out[3] = c[2] + c[6];
    out[4] = c[3] + c[7];
    out[5] = c[3] - c[7];
    out[6] = c[1] - c[5];
    out[7] = c[1] + c[5];
}

/* N x N: the pass over each input column gives a row of the intermediate,
 * the pass over each intermediate column a row of the result. */
template <int N, void (*Loop)(const int32_t *, int32_t *)>
void reference_square(const int16_t *a, int a_stride, int32_t *b) {
    int32_t input[N * N], buf[N * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) input[N * i + j] = a[i * a_stride + j];
    for (int i = 0; i < N; ++i) Loop(input + i, buf + N * i);
    for (int i = 0; i < N; ++i) Loop(buf + i, b + N * i);
}

void reference_hadamard4x4(const int16_t *a, int a_stride, int32_t *b) {
    reference_square<4, hadamard4_loop>(a, a_stride, b);
}

void reference_hadamard8x8(const int16_t *a, int a_stride, int32_t *b) {
    reference_square<8, hadamard8_loop>(a, a_stride, b);
}

/* The four quadrant transforms (quadrant q at q * n * n / 4) combined by a
 * 2x2 Hadamard that halves (16x16) or quarters (32x32) in its first stage. */
void combine_quadrants(int32_t *b, int quarter, int shift) {
    for (int i = 0; i < quarter; ++i) {
        const int32_t a0 = b[i], a1 = b[quarter + i], a2 = b[2 * quarter + i], a3 = b[3 * quarter + i];
        const int32_t t0 = (a0 + a1) >> shift, t1 = (a0 - a1) >> shift;
        const int32_t t2 = (a2 + a3) >> shift, t3 = (a2 - a3) >> shift;
        b[i]               = t0 + t2;
        b[quarter + i]     = t1 + t3;
        b[2 * quarter + i] = t0 - t2;
        b[3 * quarter + i] = t1 - t3;
    }
}

/* Quadrant q of an N x N block starts at row (q >> 1) N / 2, column (q & 1) N / 2. */
template <int N, int Shift, void (*Quad)(const int16_t *, int, int32_t *)>
void reference_quads(const int16_t *a, int a_stride, int32_t *b) {
    for (int q = 0; q < 4; ++q)
        Quad(a + (q >> 1) * (N / 2) * a_stride + (q & 1) * (N / 2), a_stride, b + q * N * N / 4);
    combine_quadrants(b, N * N / 4, Shift);
}

void reference_hadamard16x16(const int16_t *a, int a_stride, int32_t *b) {
    reference_quads<16, 1, reference_hadamard8x8>(a, a_stride, b);
}

void reference_hadamard32x32(const int16_t *a, int a_stride, int32_t *b) {
    reference_quads<32, 2, reference_hadamard16x16>(a, a_stride, b);
}

void reference_hadamard(const int16_t *a, int a_stride, int32_t *b, int bwh) {
    switch (bwh) {
    case 4: reference_hadamard4x4(a, a_stride, b); break;
    case 8: reference_hadamard8x8(a, a_stride, b); break;
    case 16: reference_hadamard16x16(a, a_stride, b); break;
    case 32: reference_hadamard32x32(a, a_stride, b); break;
    default: FAIL() << "Invalid Hadamard transform size " << bwh << std::endl;
    }
}

/* ---- Kernels of every size against the reference, order-free: SIMD kernels
 * may write their coefficients in another order. ---- */

template <class Func> struct FuncWithSize {
    Func func;
    int  block_size;
};

template <class OutT, class Func> class HadamardTestBase : public ::testing::TestWithParam<FuncWithSize<Func>> {
  public:
    HadamardTestBase()
        : rnd_(47802), bwh_(this->GetParam().block_size), num_pixels_(bwh_ * bwh_), h_func_(this->GetParam().func) {}

    void SetUp() override { rnd_.Reseed(47802); }

    virtual int16_t draw_sample() = 0;

    void compare_reference_random() {
        int16_t a[1024] = {0};
        OutT    b[1024] = {0}, b_ref[1024] = {0};
        for (int i = 0; i < num_pixels_; ++i) a[i] = draw_sample();
        reference_hadamard(a, bwh_, b_ref, bwh_);
        h_func_(a, bwh_, b);
        std::sort(b, b + num_pixels_);
        std::sort(b_ref, b_ref + num_pixels_);
        EXPECT_EQ(memcmp(b, b_ref, sizeof(b)), 0);
    }

    void vary_stride() {
        static int16_t a[8192];
        memset(a, 0, sizeof(a));
        for (int i = 0; i < 8 * num_pixels_; ++i) a[i] = draw_sample();
        for (int stride = 8; stride < 64; stride += 8) {
            OutT b[1024] = {0}, b_ref[1024] = {0};
            reference_hadamard(a, stride, b_ref, bwh_);
            h_func_(a, stride, b);
            std::sort(b, b + num_pixels_);
            std::sort(b_ref, b_ref + num_pixels_);
            EXPECT_EQ(0, memcmp(b, b_ref, sizeof(b))) << "stride " << stride;
        }
    }

  protected:
    ::testing::internal::Random rnd_;
    int                         bwh_;
    int                         num_pixels_;
    Func                        h_func_;
};

/* Samples in [-256, 255] from the top 9 bits of the generator's 31-bit
 * state: its low bits have short periods (the lowest alternates), and
 * Generate(512) would make every pair of rows and every quadrant sum even,
 * so that no halving would ever round. */
class HadamardLowbdTest : public HadamardTestBase<int32_t, HadamardFunc> {
  public:
    int16_t draw_sample() override {
        return (int16_t)((int)(rnd_.Generate(::testing::internal::Random::kMaxRange) >> 22) - 256);
    }
};

TEST_P(HadamardLowbdTest, CompareReferenceRandom) { compare_reference_random(); }

TEST_P(HadamardLowbdTest, VaryStride) { vary_stride(); }

INSTANTIATE_TEST_SUITE_P(C, HadamardLowbdTest,
                         ::testing::Values(FuncWithSize<HadamardFunc>{&ryx_aom_hadamard_4x4, 4},
                                           FuncWithSize<HadamardFunc>{&ryx_aom_hadamard_8x8_c, 8},
                                           FuncWithSize<HadamardFunc>{&ryx_aom_hadamard_16x16_c, 16},
                                           FuncWithSize<HadamardFunc>{&ryx_aom_hadamard_32x32_c, 32}));

// Each SIMD kernel under its own level, so that the filter runs the 128-bit
// one on processors without AVX2.
INSTANTIATE_TEST_SUITE_P(SSE2, HadamardLowbdTest,
                         ::testing::Values(FuncWithSize<HadamardFunc>{&ryx_aom_hadamard_8x8_sse2, 8}));

INSTANTIATE_TEST_SUITE_P(AVX2, HadamardLowbdTest,
                         ::testing::Values(FuncWithSize<HadamardFunc>{&ryx_aom_hadamard_16x16_avx2, 16},
                                           FuncWithSize<HadamardFunc>{&ryx_aom_hadamard_32x32_avx2, 32}));

/* ---- The reference itself against the exact matrix products. ---- */

// Sylvester Walsh-Hadamard sign of row r, column j.
int sign(int r, int j) { return __builtin_popcount(r & j) & 1 ? -1 : 1; }

// Output position of each Sylvester row in the 8-point transform.
const int kPerm8[8] = {0, 7, 3, 4, 2, 6, 1, 5};

// Exact transforms by matrix products in 64 bits, without rounding; for 4x4
// result = H X H^T / 4.
std::vector<int64_t> exact4(const int16_t *x, int stride) {
    std::vector<int64_t> out(16);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) {
            int64_t s = 0;
            for (int y = 0; y < 4; ++y)
                for (int c = 0; c < 4; ++c) s += (int64_t)sign(i, y) * sign(k, c) * x[y * stride + c];
            out[i * 4 + k] = s / 4;
        }
    return out;
}

std::vector<int64_t> exact8(const int16_t *x, int stride) {
    std::vector<int64_t> out(64);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) {
            int64_t s = 0;
            for (int y = 0; y < 8; ++y)
                for (int c = 0; c < 8; ++c) s += (int64_t)sign(i, y) * sign(k, c) * x[y * stride + c];
            out[kPerm8[i] * 8 + kPerm8[k]] = s;
        }
    return out;
}

// Quadrant transforms combined by a 2x2 Hadamard, halved (16x16) or quartered (32x32).
std::vector<int64_t> exact_quads(const int16_t *x, int stride, int n) {
    const int            q = n / 2, a = q * q;
    std::vector<int64_t> quads[4];
    for (int k = 0; k < 4; ++k) {
        const int16_t *src = x + (k >> 1) * q * stride + (k & 1) * q;
        quads[k]           = q == 8 ? exact8(src, stride) : exact_quads(src, stride, q);
    }
    std::vector<int64_t> out(n * n);
    const int            div = n == 16 ? 2 : 4;
    for (int k = 0; k < a; ++k)
        for (int r = 0; r < 4; ++r) {
            int64_t s = 0;
            for (int c = 0; c < 4; ++c) s += sign(r, c) * quads[c][k];
            out[r * a + k] = s / div;
        }
    return out;
}

std::vector<int16_t> residual(int n, int stride, int range, int multiple) {
    std::vector<int16_t> v(n * stride);
    for (auto &x : v) x = (int16_t)((ryx_test_rand() % (2 * range + 1) - range) * multiple);
    return v;
}

/* Where no halving loses a bit (inputs divisible by 4 for 4x4, by 2 for
 * 16x16, by 8 for 32x32) the rounding reference is the true transform. */
TEST(HadamardTest, ReferenceIsTheMatrixProductWhereExact) {
    for (int n : {4, 8, 16, 32}) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << n << " " << trial);
            const int   stride = n + trial % 4;
            const auto  x      = n == 4 ? residual(4, stride, 255, 4)
                                        : n == 8 ? residual(8, stride, 255, 1)
                                                 : n == 16 ? residual(n, stride, 255, 2) : residual(n, stride, 63, 8);
            std::vector<int32_t> out(n * n);
            reference_hadamard(x.data(), stride, out.data(), n);
            const auto want = n == 4 ? exact4(x.data(), stride) : n == 8 ? exact8(x.data(), stride)
                                                                         : exact_quads(x.data(), stride, n);
            for (int i = 0; i < n * n; ++i) ASSERT_EQ(out[i], want[i]) << i;
        }
    }
}

/* The scalar kernels, position by position, on general input and strides. */
TEST(HadamardTest, ScalarKernelsMatchReferenceOnGeneralInput) {
    const HadamardFunc kernels[] = {ryx_aom_hadamard_4x4, ryx_aom_hadamard_8x8_c, ryx_aom_hadamard_16x16_c,
                                    ryx_aom_hadamard_32x32_c};
    for (int s = 0; s < 4; ++s) {
        const int n = 4 << s;
        for (int trial = 0; trial < 50; ++trial) {
            SCOPED_TRACE(testing::Message() << n << " " << trial);
            const int            stride = n + trial % 5;
            const auto           x      = residual(n, stride, 255, 1);
            std::vector<int32_t> out(n * n, -7), want(n * n);
            kernels[s](x.data(), stride, out.data());
            reference_hadamard(x.data(), stride, want.data(), n);
            ASSERT_EQ(out, want);
        }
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
        const auto ref = exact8(x.data(), stride);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], (int16_t)(uint16_t)ref[i]) << trial << " " << i;
    }
}

/* Odd values: each halving rounds toward minus infinity, not toward zero
 * (where a division would give 0 or -1 instead). */
TEST(HadamardTest, HalvingRoundsDown) {
    /* Rows (1, 0, 0, 0), 0, 0, (0, 0, 0, -1). First pass: column 0 (1, 0, 0, 0)
     * gives 0 everywhere ((1 + 0) >> 1 = 0), column 3 (0, 0, 0, -1) gives
     * (-1, 0, 1, 0). Second pass: intermediate column 0 (0, 0, 0, -1) gives
     * (-1, 0, 1, 0), column 2 (0, 0, 0, 1) gives (0, -1, 0, 1). */
    const int16_t x[16]    = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    const int32_t want[16] = {-1, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0};
    int32_t       out[16];
    ryx_aom_hadamard_4x4(x, 4, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], want[i]) << i;
    /* A lone -3: every 8x8 coefficient of its quadrant is -3; the 16x16 stage
     * gives (-3) >> 1 = -2 everywhere, the 32x32 stage then (-2) >> 2 = -1. */
    for (int n : {16, 32}) {
        std::vector<int16_t> y(n * n, 0);
        y[0] = -3;
        std::vector<int32_t> c(n * n);
        (n == 16 ? ryx_aom_hadamard_16x16_c : ryx_aom_hadamard_32x32_c)(y.data(), n, c.data());
        EXPECT_EQ(c, std::vector<int32_t>(n * n, n == 16 ? -2 : -1)) << n;
    }
}

TEST(HadamardTest, ConstantBlocksAndHalvingRounding) {
    struct Case {
        int     n;
        int16_t value;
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
    for (int32_t v : out) EXPECT_EQ(v, -1);
}

// Straightforward 5/3 lifting, level by level, on explicit arrays.
int32_t haar_reference(const uint16_t *px, int stride) {
    int64_t w[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) w[r][c] = px[r * stride + c] * 4;
    for (int n = 8; n >= 2; n /= 2) {
        const int m = n / 2;
        for (int dir = 0; dir < 2; ++dir)
            for (int line = 0; line < n; ++line) {
                int64_t x[8], lo[4], hi[4];
                for (int i = 0; i < n; ++i) x[i] = dir == 0 ? w[line][i] : w[i][line];
                for (int k = 0; k < m; ++k) {
                    const bool    last = k == m - 1;
                    const int64_t next = last ? x[2 * k] : x[2 * k + 2];
                    if (dir == 0) {
                        lo[k] = 2 * x[2 * k];
                        hi[k] = last ? x[2 * k + 1] - x[2 * k] : x[2 * k + 1] - ((x[2 * k] + next + 1) >> 1);
                    } else {
                        lo[k] = x[2 * k];
                        hi[k] = last ? (x[2 * k + 1] - x[2 * k] + 1) >> 1 : (2 * x[2 * k + 1] - x[2 * k] - next + 2) >> 2;
                    }
                }
                for (int k = 0; k < m; ++k) lo[k] += (hi[k == 0 ? 0 : k - 1] + hi[k] + 1) >> 1;
                for (int k = 0; k < m; ++k) {
                    (dir == 0 ? w[line][k] : w[k][line])         = lo[k];
                    (dir == 0 ? w[line][m + k] : w[m + k][line]) = hi[k];
                }
            }
    }
    int64_t sad = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (r >= 4 || c >= 4)
                sad += llabs(w[r][c]);
    return (int32_t)sad;
}

int32_t haar_of(const std::vector<uint16_t> &px, int stride, bool hbd) {
    if (hbd)
        return ryx_av1_haar_ac_sad_8x8_uint8_input_c(
            reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(px.data()) >> 1), stride, 1);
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
    EXPECT_FALSE(sads[0] == sads[1] && sads[1] == sads[2]);
}

} // namespace
