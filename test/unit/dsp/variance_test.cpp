/* Variance, MSE and sub-pixel variance kernels against plain loops and the worked examples. */
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "support/sad_variance_reference.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "dsp/variance.h"
#include "prediction/convolve_ref.h"

namespace {

using sadvar_ref::handle_of;
using sadvar_ref::moments;

// One block size with its scalar variance, sub-pixel variance and 10-bit variance functions, and
// the addresses of the dispatch pointers for the same three. The 10-bit kernel has the same
// function type as the 8-bit one, so its 16-bit buffers have to be passed through handle_of.
struct VarKernel {
    int                  w, h;
    RyxVarianceFn        var;
    RyxSubpixVarianceFn  subpix;
    RyxVarianceFn        hbd10;
    RYX_KERNEL(RyxVarianceFn) *var_ptr;
    RYX_KERNEL(RyxSubpixVarianceFn) *subpix_ptr;
    RYX_KERNEL(RyxVarianceFn) *hbd10_ptr;
};

// The macro builds a row from a size alone, so its initialisers must stay in the order of the
// VarKernel fields. The 8-bit and 10-bit functions share a type, and the compiler would accept
// them swapped.
const std::vector<VarKernel> &var_kernels() {
#define VAR_ENTRY(w, h)                                                                                             \
    {w, h, ryx_aom_variance##w##x##h##_c, ryx_aom_sub_pixel_variance##w##x##h##_c,                                 \
     ryx_aom_highbd_10_variance##w##x##h##_c, &ryx_aom_variance##w##x##h, &ryx_aom_sub_pixel_variance##w##x##h,    \
     &ryx_aom_highbd_10_variance##w##x##h},
    static const std::vector<VarKernel> k = {RYX_DSP_BLOCK_SIZES(VAR_ENTRY)};
#undef VAR_ENTRY
    return k;
}

// 8-bit definition: sse - sum^2 / N, no clamp.
uint32_t plain_variance(const uint8_t *a, int as, const uint8_t *b, int bs, int w, int h, uint32_t *sse) {
    int64_t  sum;
    uint64_t sq;
    moments(a, as, b, bs, w, h, &sum, &sq);
    *sse = (uint32_t)sq;
    // The sum is squared in 64 bits, since a 128x128 block can reach 4177920 and its square does
    // not fit in 32. The quotient is cut down, never up, and sum^2 / N cannot exceed the sse, so
    // the subtraction does not go below zero.
    return (uint32_t)(sq - (uint64_t)(sum * sum / (w * h)));
}

// 10-bit definition: sse and sum rounded to 8-bit precision, result clamped at 0.
uint32_t plain_variance_10(const uint16_t *a, int as, const uint16_t *b, int bs, int w, int h, uint32_t *sse) {
    int64_t  sum;
    uint64_t sq;
    moments(a, as, b, bs, w, h, &sum, &sq);
    *sse                  = (uint32_t)((sq + 8) / 16);
    // Adding 2 before the floor rounds the sum to the nearest quarter. Plain division would
    // truncate towards zero: for a sum of -1023, s is -1021 and must give -256, not -255.
    const int64_t s       = sum + 2;
    const int64_t rounded = s >= 0 ? s / 4 : -((-s + 3) / 4); // floor(s / 4)
    // Uses the sse after it was rounded and cut to 32 bits, so samples beyond 10 bits whose sse
    // wraps affect the variance in the same way. Separate rounding of the two terms can also make
    // the difference negative, hence the clamp.
    const int64_t var     = (int64_t)*sse - rounded * rounded / (w * h);
    return var < 0 ? 0 : (uint32_t)var;
}

// All but kRandom make the difference the same over the whole block, so their variance is 0 by
// definition.
enum Fill { kRandom, kZeroVsMax, kMaxVsZero, kIdentical, kConstantDiff };

// Fills the w x h blocks of a (stride as) and b (stride bs) with samples up to max.
template <class T>
void fill_pair(std::vector<T> &a, int as, std::vector<T> &b, int bs, int w, int h, Fill f, int max,
               RYXRandom &rnd) {
    // Writes the blocks and nothing else; the padding keeps whatever the caller put there.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            T &x = a[r * as + c], &y = b[r * bs + c];
            switch (f) {
            case kRandom: x = (T)(rnd.random() % (max + 1)), y = (T)(rnd.random() % (max + 1)); break;
            case kZeroVsMax: x = 0, y = (T)max; break;
            case kMaxVsZero: x = (T)max, y = 0; break;
            case kIdentical: x = y = (T)(rnd.random() % (max + 1)); break;
            // y stays at or below max - 7, so adding 7 cannot pass max: for 255, y is at most 248
            // and x at most 255.
            case kConstantDiff: y = (T)(rnd.random() % (max - 6)), x = (T)(y + 7); break;
            }
        }
}

const Fill kFills[] = {kRandom, kZeroVsMax, kMaxVsZero, kIdentical, kConstantDiff};

TEST(VarianceTest, PointersDefaultToScalar) {
    // Has to come first, as the checks below read pointers that other tests in the process may
    // have set to other variants.
    setup_dispatch_c_only();
    // Stops the test when the lengths differ, because the loop uses one index for both lists.
    ASSERT_EQ(var_kernels().size(), sadvar_ref::block_sizes().size());
    for (size_t i = 0; i < var_kernels().size(); ++i) {
        const VarKernel &k = var_kernels()[i];
        EXPECT_EQ(k.w, sadvar_ref::block_sizes()[i].w);
        EXPECT_EQ(k.h, sadvar_ref::block_sizes()[i].h);
        EXPECT_EQ(*k.var_ptr, k.var);
        EXPECT_EQ(*k.subpix_ptr, k.subpix);
        EXPECT_EQ(*k.hbd10_ptr, k.hbd10);
    }
    EXPECT_EQ(ryx_aom_mse16x16, ryx_aom_mse16x16_c);
    EXPECT_EQ(ryx_aom_highbd_8_mse16x16, ryx_aom_highbd_8_mse16x16_c);
    EXPECT_EQ(variance_highbd, variance_highbd_c);
}

TEST(VarianceTest, EightBitMatchesPlainLoops) {
    RYXRandom rnd(0, 1 << 16);
    for (const auto &k : var_kernels())
        for (Fill f : kFills) {
            // Different strides for the two blocks, neither equal to the width, so a swapped or
            // ignored stride changes the result.
            const int            as = k.w + 3, bs = k.w + 9;
            std::vector<uint8_t> a(as * k.h), b(bs * k.h);
            fill_pair(a, as, b, bs, k.w, k.h, f, 255, rnd);
            uint32_t       sse = 1, want_sse;
            const uint32_t want = plain_variance(a.data(), as, b.data(), bs, k.w, k.h, &want_sse);
            EXPECT_EQ(k.var(a.data(), as, b.data(), bs, &sse), want) << k.w << "x" << k.h << " fill " << f;
            EXPECT_EQ(sse, want_sse) << k.w << "x" << k.h << " fill " << f;
            if (f != kRandom) {
                // A check on the expected value rather than the kernel: it would catch a plain
                // loop that is wrong in the same way as the code under test.
                EXPECT_EQ(want, 0u); // uniform differences have no variance
            }
        }
}

TEST(VarianceTest, WorkedExamples16x16) {
    struct Row {
        int      diff_all, diff_first;
        uint32_t sse, var;
    };
    // The second row differs by 3 everywhere: the sse is 256 * 9 = 2304 and 768^2 / 256 is also
    // 2304, so the variance is 0. The third has a single difference of 255: 65025 - 65025 / 256 =
    // 65025 - 254 = 64771.
    const Row rows[] = {{0, 0, 0, 0}, {3, 3, 2304, 0}, {0, 255, 65025, 64771}};
    for (const Row &r : rows) {
        std::vector<uint8_t> ref(16 * 16, 0), src(16 * 16, (uint8_t)r.diff_all);
        src[0]       = (uint8_t)r.diff_first;
        uint32_t sse = 1;
        EXPECT_EQ(ryx_aom_variance16x16_c(src.data(), 16, ref.data(), 16, &sse), r.var);
        EXPECT_EQ(sse, r.sse);
        // The MSE kernel returns the sum of squares itself, not divided by the 256 samples, and
        // also stores it through the pointer.
        EXPECT_EQ(ryx_aom_mse16x16_c(src.data(), 16, ref.data(), 16, &sse), r.sse);
        EXPECT_EQ(sse, r.sse);
    }
}

// The source is allocated with exactly h + 1 rows and w + 1 columns, the
// extent both passes read, so an over-read shows under the address sanitizer.
TEST(SubPixelVarianceTest, MatchesTwoPassBilinear) {
    RYXRandom rnd(0, 255);
    for (const auto &k : var_kernels()) {
        const int            ss = k.w + 1, rs = k.w + 4;
        std::vector<uint8_t> src(ss * (k.h + 1)), ref(rs * k.h);
        for (auto &v : src) v = (uint8_t)rnd.random();
        for (auto &v : ref) v = (uint8_t)rnd.random();
        for (int xo = 0; xo < 8; ++xo)
            for (int yo = 0; yo < 8; ++yo) {
                // The reference prediction is packed, so its stride is the block width and not the
                // source stride.
                const std::vector<uint8_t> pred = sadvar_ref::bilinear(src.data(), ss, xo, yo, k.w, k.h);
                uint32_t                   sse = 1, want_sse;
                const uint32_t want = plain_variance(pred.data(), k.w, ref.data(), rs, k.w, k.h, &want_sse);
                ASSERT_EQ(k.subpix(src.data(), ss, xo, yo, ref.data(), rs, &sse), want)
                    << k.w << "x" << k.h << " offsets " << xo << "," << yo;
                ASSERT_EQ(sse, want_sse);
            }
        uint32_t sse0, sse1;
        // At offset 0, 0 the filter passes samples through unchanged, so the result must equal the
        // plain variance of the same blocks. This ties the two kernels together without the
        // bilinear helper.
        EXPECT_EQ(k.subpix(src.data(), ss, 0, 0, ref.data(), rs, &sse0), k.var(src.data(), ss, ref.data(), rs, &sse1));
        EXPECT_EQ(sse0, sse1);
    }
}

// Offset 4 horizontally averages neighbours, (a + b + 1) >> 1: against a zero
// reference the sse is the sum of the squared averages.
TEST(SubPixelVarianceTest, HalfSampleOffsetAveragesNeighbours) {
    RYXRandom            rnd(0, 255);
    // The average at column 7 needs column 8, so an 8x8 block takes nine columns; the ninth row is
    // there for the vertical pass.
    std::vector<uint8_t> src(9 * 9), zero(8 * 8, 0);
    for (auto &v : src) v = (uint8_t)rnd.random();
    uint64_t sq = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int avg = (src[r * 9 + c] + src[r * 9 + c + 1] + 1) >> 1;
            sq += avg * avg;
        }
    uint32_t sse;
    ryx_aom_sub_pixel_variance8x8_c(src.data(), 9, 4, 0, zero.data(), 8, &sse);
    // Only the sse is compared. With a zero reference it depends on the filtered samples alone, so
    // a different rounding of the average changes it.
    EXPECT_EQ(sse, sq);
}

TEST(HighBd10VarianceTest, MatchesPlainLoops) {
    RYXRandom rnd(0, 1 << 16);
    for (const auto &k : var_kernels())
        for (int max : {1023, 65535})
            for (Fill f : kFills) {
                // The kernel's strides count 16-bit samples, as the indexing in fill_pair does.
                const int             as = k.w + 2, bs = k.w + 5;
                std::vector<uint16_t> a(as * k.h), b(bs * k.h);
                fill_pair(a, as, b, bs, k.w, k.h, f, max, rnd);
                uint32_t       sse = 1, want_sse;
                // With samples up to 65535 the rounded sse can pass 32 bits, for example in a
                // 128x128 block of full differences. Kernel and reference must then wrap alike,
                // before the variance is formed.
                const uint32_t want = plain_variance_10(a.data(), as, b.data(), bs, k.w, k.h, &want_sse);
                EXPECT_EQ(k.hbd10(handle_of(a.data()), as, handle_of(b.data()), bs, &sse), want)
                    << k.w << "x" << k.h << " max " << max << " fill " << f;
                EXPECT_EQ(sse, want_sse) << k.w << "x" << k.h << " max " << max << " fill " << f;
            }
}

TEST(HighBd10VarianceTest, WorkedExamples4x4) {
    struct Row {
        std::vector<int> diffs; // leading differences, the rest 0
        uint32_t         sse, var;
    };
    // For a single 1023 the sse is (1046529 + 8) / 16 = 65408 and the sum (1023 + 2) / 4 = 256, so
    // the variance is 65408 - 256^2 / 16 = 61312. In the third row the squares add up to 134 and
    // give 8, the sum 46 gives 12, and 8 - 144 / 16 = -1 is clamped.
    const Row rows[] = {
        {{1}, 0, 0},
        {{1023}, 65408, 61312},
        {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2}, 8, 0}, // -1 clamped to 0
        {{-1023}, 65408, 61312},
    };
    for (const Row &r : rows) {
        // Both blocks start at the 10-bit maximum. A positive difference lowers the reference and
        // a negative one lowers the source, so the samples stay within 0 to 1023.
        std::vector<uint16_t> src(16, 1023), ref(16, 1023);
        for (size_t i = 0; i < r.diffs.size(); ++i) {
            if (r.diffs[i] > 0)
                ref[i] = (uint16_t)(1023 - r.diffs[i]);
            else
                src[i] = (uint16_t)(1023 + r.diffs[i]);
        }
        uint32_t sse = 1;
        EXPECT_EQ(ryx_aom_highbd_10_variance4x4_c(handle_of(src.data()), 4, handle_of(ref.data()), 4, &sse), r.var);
        EXPECT_EQ(sse, r.sse);
    }
}

TEST(MseTest, MatchesPlainLoops) {
    RYXRandom rnd(0, 1 << 16);
    for (Fill f : kFills) {
        std::vector<uint8_t>  a(20 * 16), b(24 * 16);
        std::vector<uint16_t> c(18 * 16), d(30 * 16);
        fill_pair(a, 20, b, 24, 16, 16, f, 255, rnd);
        int64_t  sum;
        uint64_t sq;
        moments(a.data(), 20, b.data(), 24, 16, 16, &sum, &sq);
        uint32_t sse = 1;
        // The returned value and the stored one must both be the undivided sum of squares.
        EXPECT_EQ(ryx_aom_mse16x16_c(a.data(), 20, b.data(), 24, &sse), sq);
        EXPECT_EQ(sse, sq);
        for (int max : {1023, 65535}) {
            fill_pair(c, 18, d, 30, 16, 16, f, max, rnd);
            moments(c.data(), 18, d.data(), 30, 16, 16, &sum, &sq);
            ryx_aom_highbd_8_mse16x16_c(handle_of(c.data()), 18, handle_of(d.data()), 30, &sse);
            // For constant differences of 65535 the true sum is 256 * 65535^2, which leaves
            // 4261413120 in 32 bits. At 1023 the sum is at most 267911424 and does not wrap.
            EXPECT_EQ(sse, (uint32_t)sq) << "max " << max << " fill " << f; // 65535 wraps 32 bits
        }
    }
}

TEST(VarianceHighbdTest, FreeSizesMatchPlainLoops) {
    RYXRandom rnd(0, 1 << 16);
    const sadvar_ref::Size sizes[] = {{1, 1}, {3, 7}, {16, 16}, {17, 5}, {64, 3}, {128, 128}, {5, 33}};
    for (const auto &s : sizes)
        for (int max : {1023, 65535})
            for (Fill f : kFills) {
                const int             as = s.w + 1, bs = s.w + 6;
                std::vector<uint16_t> a(as * s.h), b(bs * s.h);
                fill_pair(a, as, b, bs, s.w, s.h, f, max, rnd);
                int64_t  sum;
                uint64_t sq;
                moments(a.data(), as, b.data(), bs, s.w, s.h, &sum, &sq);
                // 32-bit sums by definition: the sse wraps, the sum wraps as a signed value.
                const uint32_t want_sse = (uint32_t)sq;
                // The sizes used here keep the sum within 16384 * 65535 = 1073725440, which fits a
                // signed 32-bit value, so this conversion changes nothing and the sse is what
                // wraps.
                const int32_t  sum32    = (int32_t)(uint32_t)sum;
                // The quotient is formed in 64 bits and then reduced to 32, and the subtraction
                // wraps too. A constant difference thus still gives 0 after its sse has wrapped,
                // since both terms lose the same multiple of 2^32.
                const uint32_t want     = want_sse - (uint32_t)((int64_t)sum32 * sum32 / (s.w * s.h));
                uint32_t       sse      = 1;
                EXPECT_EQ(variance_highbd_c(a.data(), as, b.data(), bs, s.w, s.h, &sse), want)
                    << s.w << "x" << s.h << " max " << max << " fill " << f;
                EXPECT_EQ(sse, want_sse);
            }
}

TEST(VarianceHighbdTest, EmptyBlockGivesZero) {
    const uint16_t a[4] = {1, 2, 3, 4}, b[4] = {0, 0, 0, 0};
    for (auto wh : {std::make_pair(0, 2), std::make_pair(2, 0), std::make_pair(0, 0)}) {
        // Not zero at the start, so the kernel has to store the 0 itself. The variance formula
        // divides by the sample count, so an empty block needs to be handled apart from it.
        uint32_t sse = 99;
        EXPECT_EQ(variance_highbd_c(a, 2, b, 2, wh.first, wh.second, &sse), 0u);
        EXPECT_EQ(sse, 0u);
    }
}

// 8-bit content in 16-bit samples: the free-size kernel agrees with the 8-bit family.
TEST(VarianceHighbdTest, AgreesWithEightBitKernels) {
    RYXRandom rnd(0, 255);
    for (const auto &k : var_kernels()) {
        std::vector<uint8_t>  a(k.w * k.h), b(k.w * k.h);
        for (size_t i = 0; i < a.size(); ++i) a[i] = (uint8_t)rnd.random(), b[i] = (uint8_t)rnd.random();
        // The range constructor widens each sample to 16 bits without scaling, so both kernels see
        // the same values.
        std::vector<uint16_t> a16(a.begin(), a.end()), b16(b.begin(), b.end());
        uint32_t              sse8, sse16;
        EXPECT_EQ(variance_highbd_c(a16.data(), k.w, b16.data(), k.w, k.w, k.h, &sse16),
                  k.var(a.data(), k.w, b.data(), k.w, &sse8));
        EXPECT_EQ(sse8, sse16);
    }
}

/* ---- upsampled prediction ---- */

// One 8-tap output (taps over offsets -3..4 in steps of `step`), rounded by 7 bits and clipped.
int tap8(const int16_t *k, const uint8_t *p, ptrdiff_t step) {
    int s = 0;
    // Tap 3 falls on the current sample, so three neighbours before it and four after it are read.
    // Passing the stride as the step makes the same loop filter down a column.
    for (int t = 0; t < 8; ++t) s += k[t] * p[(t - 3) * step];
    // Negative taps can push the sum below 0 or the result above 255, hence the clip at both ends.
    // For a flat area of 100 and taps that sum to 128, (12800 + 64) >> 7 gives 100 again.
    return std::min(255, std::max(0, (s + 64) >> 7));
}

// The reference block at the eighth-sample position: horizontal pass over the
// rows the vertical pass needs, then the vertical pass (1-D when one offset is 0).
std::vector<uint8_t> plain_upsampled(const uint8_t *ref, int rs, int w, int h, int xo, int yo, int table) {
    // The tables hold sixteenth-sample positions while the offsets are in eighths, so the index is
    // doubled: offset 3 takes row 6.
    const int16_t *kx = Subpel_Filters[table][2 * xo], *ky = Subpel_Filters[table][2 * yo];
    std::vector<uint8_t> out(w * h);
    if (xo && yo) {
        std::vector<uint8_t> tmp((h + 7) * w); // rows -3 .. h + 3
        // The intermediate rows are rounded and clipped to 8 bits before the second pass. Keeping
        // more precision here would give other results than the kernel, so the two roundings
        // belong to the definition.
        for (int r = -3; r < h + 4; ++r)
            for (int c = 0; c < w; ++c) tmp[(r + 3) * w + c] = (uint8_t)tap8(kx, ref + r * rs + c, 1);
        // Row r of the block is row r + 3 of the intermediate buffer; the taps then reach rows r
        // to r + 7, the last being h + 6, which is the end of the buffer.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) out[r * w + c] = (uint8_t)tap8(ky, &tmp[(r + 3) * w + c], w);
    } else {
        // With one offset at 0 the block is filtered once, straight from the reference, and with
        // both at 0 it is copied. The vertical case steps by rs because it reads the picture and
        // not the packed buffer.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                out[r * w + c] = (uint8_t)(xo ? tap8(kx, ref + r * rs + c, 1)
                                              : yo ? tap8(ky, ref + r * rs + c, rs) : ref[r * rs + c]);
    }
    return out;
}

// The reference holds exactly 3 samples before and 4 after the block in both
// directions, the extent an 8-tap filter reads.
TEST(UpsampledPredTest, MatchesPlainEightTapFilters) {
    setup_dispatch_c_only();
    RYXRandom                    rnd(0, 255);
    const sadvar_ref::Size       sizes[] = {{4, 4}, {8, 8}, {16, 8}, {4, 16}, {8, 32}, {32, 32}, {64, 128},
                                            {128, 64}, {128, 128}};
    const std::pair<int, int>    selectors[] = {{1, 3}, {2, 4}, {3, 0}}; // selector, Subpel_Filters table
    for (const auto &s : sizes) {
        const int            rs = s.w + 7;
        std::vector<uint8_t> buf(rs * (s.h + 7));
        for (auto &v : buf) v = (uint8_t)rnd.random();
        // Skips three rows and three columns of margin, which leaves four of each after the block.
        const uint8_t *ref = buf.data() + 3 * rs + 3;
        for (const auto &sel : selectors)
            for (int xo = 0; xo < 8; ++xo)
                for (int yo = 0; yo < 8; ++yo) {
                    std::vector<uint8_t> out(s.w * s.h, 0xAA);
                    // The leading arguments are null or zero, so the result has to come from the
                    // reference block, the offsets and the selector alone. The output is packed,
                    // with no stride argument of its own.
                    ryx_aom_upsampled_pred_c(nullptr, nullptr, 0, 0, nullptr, out.data(), s.w, s.h, xo, yo, ref, rs,
                                             sel.first);
                    ASSERT_EQ(out, plain_upsampled(ref, rs, s.w, s.h, xo, yo, sel.second))
                        << s.w << "x" << s.h << " selector " << sel.first << " offsets " << xo << "," << yo;
                }
    }
}

TEST(UpsampledPredTest, WholeSamplePositionCopiesForAnySelector) {
    setup_dispatch_c_only();
    RYXRandom            rnd(0, 255);
    // The block starts at the first sample, without a margin above or to the left. A kernel that
    // ran a filter here would read before the buffer.
    std::vector<uint8_t> ref(40 * 16);
    for (auto &v : ref) v = (uint8_t)rnd.random();
    // Includes values that the filter test above does not map to a table; at a whole-sample
    // position the selector must have no effect on the output.
    for (int selector : {0, 1, 2, 3, 9}) {
        std::vector<uint8_t> out(16 * 16, 0);
        ryx_aom_upsampled_pred_c(nullptr, nullptr, 0, 0, nullptr, out.data(), 16, 16, 0, 0, ref.data(), 40, selector);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) ASSERT_EQ(out[r * 16 + c], ref[r * 40 + c]) << "selector " << selector;
    }
    // Holds because the set-up at the top of this test chose the scalar kernels.
    EXPECT_EQ(ryx_aom_upsampled_pred, ryx_aom_upsampled_pred_c);
}

} // namespace
