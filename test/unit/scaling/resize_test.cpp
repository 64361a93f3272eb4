/*
 * Resize kernels against a direct evaluation of their formulas (halving
 * filters, 64-phase interpolation, the halving-then-interpolation rule and
 * the separable plane resizer), the filter banks' stated phases and
 * properties, and the allocation failures of the plane and line resizers.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "support/alloc_failure_sweep.h"
#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "scaling/resize.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// Checks the resize kernels against a slow, plain model. Formulas computes each filter on int
// vectors with clamped indices, and its resize_line chains the halvings and the interpolation as
// the line resizers should; reference_plane applies that to rows and then columns. The tests feed
// the same random samples to the model and to the library and require equal results. Further tests
// pin the filter banks, the choice of bank and halving count, failed allocations and clipping. The
// random tests seed the generator first, so their inputs repeat from run to run.
int rnd(int n) { return ryx_test_rand() % n; }

// Direct evaluation of the formulas, on int samples.
struct Formulas {
    int bd; // clip: 0..255 at 8, 0..1023 at 10, 0..4095 at 12

    // A depth other than 10 or 12 falls back to the 8-bit range.
    int clip(int64_t v) const {
        const int max = bd == 10 ? 1023 : bd == 12 ? 4095 : 255;
        return v < 0 ? 0 : v > max ? max : (int)v;
    }
    // Repeats the edge samples for indices outside the line: with five samples, index -2 reads
    // in[0] and index 7 reads in[4]. The line must not be empty.
    static int at(const std::vector<int> &in, int64_t i) {
        return in[(size_t)(i < 0 ? 0 : i > (int64_t)in.size() - 1 ? (int64_t)in.size() - 1 : i)];
    }
    // Filters around the midpoint between samples i and i + 1, so the taps mirror about that gap.
    // They add up to 2 * (56 + 12 - 3 - 1) = 128, which the shift by 7 divides out again. An odd
    // length works too, as the missing right neighbours repeat the last sample.
    std::vector<int> halve_even(const std::vector<int> &in) const {
        const int        h[4] = {56, 12, -3, -1};
        const int        n = (int)in.size();
        std::vector<int> out((n + 1) / 2);
        for (int i = 0; i < n; i += 2) {
            int64_t s = 64;
            for (int j = 0; j < 4; ++j) s += (int64_t)(at(in, i - j) + at(in, i + 1 + j)) * h[j];
            // For four samples of 0 followed by four of 255, i = 2 gives 64 + 255 * (12 - 3 - 1) =
            // 2104, and 2104 >> 7 = 16. At i = 0 only the outermost tap reaches the step: 64 - 255
            // = -191 shifts to -2, which clip raises to 0.
            out[i / 2] = clip(s >> 7);
        }
        return out;
    }
    // Filters around sample i itself, so an odd length keeps both its first and last position. The
    // centre tap counts once: 64 + 2 * (35 + 0 - 3) = 128.
    std::vector<int> halve_odd(const std::vector<int> &in) const {
        const int        g[4] = {64, 35, 0, -3};
        const int        n = (int)in.size();
        std::vector<int> out((n + 1) / 2);
        for (int i = 0; i < n; i += 2) {
            // The centre sample is added here and the loop starts at 1, or it would be counted
            // twice. For {10, 20, 30} at i = 0 the sum is 64 + 640 + 30 * 35 - 40 * 3 = 1634,
            // which gives 12; i = 2 gives 3614 >> 7 = 28.
            int64_t s = 64 + (int64_t)in[i] * 64;
            for (int j = 1; j < 4; ++j) s += (int64_t)(at(in, i - j) + at(in, i + j)) * g[j];
            out[i / 2] = clip(s >> 7);
        }
        return out;
    }
    std::vector<int> interpolate(const std::vector<int> &in, int out_len, const ResizeKernel *bank) const {
        const int64_t I = (int64_t)in.size(), O = out_len;
        // Positions are in units of 1/16384 of an input sample, and delta is the rounded distance
        // between two outputs.
        const int64_t delta  = (I * 16384 + O / 2) / O;
        // Lines up the centres of input and output. When enlarging, the distance is made positive
        // before dividing and negated afterwards, because integer division truncates toward zero
        // and would round a negative value differently.
        const int64_t offset = I > O ? ((I - O) * 8192 + O / 2) / O : -(((O - I) * 8192 + O / 2) / O);
        std::vector<int> out(out_len);
        for (int64_t x = 0; x < O; ++x) {
            // The 128 is half of one phase step of 256 units, so the shift below rounds to the
            // nearest of 64 phases. Going from 4 to 2 samples, delta is 32768 and offset 8192, so
            // x = 0 gives y = 8320: sample 0, phase 32, halfway to sample 1.
            const int64_t y = offset + 128 + x * delta;
            const int64_t p = y >> 14; // arithmetic: floor
            // Masking also works for negative y. From 2 to 4 samples, x = 0 gives y = -3968, hence
            // p = -1 and phase 48, a quarter sample before sample 0.
            const int     s = (int)((y >> 8) & 63);
            int64_t       sum = 64;
            // The eight taps cover samples p - 3 to p + 4, so phase 0 has its centre on tap 3.
            for (int k = 0; k < 8; ++k) sum += (int64_t)bank[s][k] * at(in, p - 3 + k);
            out[x] = clip(sum >> 7);
        }
        return out;
    }
    // Halve while the halved length stays at or above the target, then
    // interpolate to the exact length.
    std::vector<int> resize_line(std::vector<int> in, int out_len) const {
        // Equal lengths return the samples unfiltered. This matters because, apart from the plain
        // copy in RESIZE_BANK_1_0, phase 0 of the stated banks smooths its input.
        if ((int)in.size() == out_len)
            return in;
        // The filter is chosen anew from the current length at each step: 1921 to 960 takes one
        // odd halving to 961 and stops, since 481 would be too short. The size test ends the loop
        // for a target of 1, because (1 + 1) / 2 is 1 again and would repeat forever.
        while (in.size() > 1 && (int)((in.size() + 1) / 2) >= out_len)
            in = in.size() & 1 ? halve_odd(in) : halve_even(in);
        if ((int)in.size() == out_len)
            return in;
        // The bank follows from the halved length, not the original one: 1921 to 960 is
        // interpolated as 961 to 960.
        return interpolate(in, out_len, choose_resize_interp_filter((int)in.size(), out_len));
    }
};

std::vector<int> random_line(int n, int bd) {
    std::vector<int> v(n);
    const int        max = (1 << bd) - 1;
    // One sample in four is forced to 0 or the maximum. Such jumps push the negative taps past the
    // range, so the clipping is exercised as well as the sums.
    for (auto &s : v) s = rnd(4) == 0 ? (rnd(2) ? 0 : max) : rnd(max + 1);
    return v;
}

class ResizeTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so every test in it works with the scalar
    // kernel table.
    static void SetUpTestSuite() { setup_dispatch_c_only(); }
};

TEST_F(ResizeTest, BanksHoldTheStatedPhasesSymmetryAndSum) {
    // Compares all 64 phases of 8 taps at once, 1024 bytes.
    EXPECT_EQ(memcmp(resize_filter_bank(RESIZE_BANK_1_0), Upscale_Filter, sizeof(int16_t) * 64 * 8), 0);
    const struct {
        ResizeBank bank;
        int        phase;
        int16_t    taps[8];
    } stated[] = {
        {RESIZE_BANK_1_0, 0, {0, 0, 0, 128, 0, 0, 0, 0}},      {RESIZE_BANK_1_0, 16, {-1, 5, -17, 112, 38, -12, 4, -1}},
        {RESIZE_BANK_1_0, 32, {-2, 7, -20, 79, 79, -20, 7, -2}}, {RESIZE_BANK_0_875, 0, {3, -8, 13, 112, 13, -8, 3, 0}},
        {RESIZE_BANK_0_875, 16, {1, -1, -7, 103, 44, -15, 4, -1}}, {RESIZE_BANK_0_875, 32, {0, 3, -16, 77, 77, -16, 3, 0}},
        {RESIZE_BANK_0_75, 0, {2, -11, 25, 96, 25, -11, 2, 0}},  {RESIZE_BANK_0_75, 16, {2, -7, 5, 90, 49, -12, 1, 0}},
        {RESIZE_BANK_0_75, 32, {1, -2, -7, 72, 72, -7, -2, 1}},  {RESIZE_BANK_0_625, 0, {-1, -8, 33, 80, 33, -8, -1, 0}},
        {RESIZE_BANK_0_625, 16, {0, -8, 16, 76, 50, -4, -3, 1}}, {RESIZE_BANK_0_625, 32, {1, -6, 4, 65, 65, 4, -6, 1}},
        {RESIZE_BANK_0_5, 0, {-3, 0, 35, 64, 35, 0, -3, 0}},     {RESIZE_BANK_0_5, 16, {-2, -3, 24, 62, 46, 5, -4, 0}},
        {RESIZE_BANK_0_5, 32, {-1, -4, 14, 55, 55, 14, -4, -1}}, {RESIZE_BANK_0_5, 1, {-3, 0, 34, 64, 36, 0, -3, 0}},
    };
    for (const auto &s : stated)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(resize_filter_bank(s.bank)[s.phase][k], s.taps[k]) << "bank " << s.bank << " phase " << s.phase;
    for (int b = 0; b < RESIZE_BANK_COUNT; ++b) {
        const ResizeKernel *bank = resize_filter_bank((ResizeBank)b);
        // The highest frequency passes least in the narrowest bank: bound each
        // phase's gain at the Nyquist frequency by that of the stated phases.
        int stated_nyquist = 0;
        // The alternating sum of the taps is the response to samples that flip sign at each
        // position. Phase 0 of RESIZE_BANK_1_0 gives 128 in magnitude, while the three stated
        // phases of RESIZE_BANK_0_5 give 0, so its other phases may reach no more than 8.
        for (int p : {0, 16, 32}) {
            int n = 0;
            for (int k = 0; k < 8; ++k) n += (k & 1 ? -1 : 1) * bank[p][k];
            stated_nyquist = std::max(stated_nyquist, std::abs(n));
        }
        for (int p = 0; p < 64; ++p) {
            int sum = 0, nyquist = 0;
            for (int k = 0; k < 8; ++k) {
                sum += bank[p][k], nyquist += (k & 1 ? -1 : 1) * bank[p][k];
                // Phase 64 - p is phase p read backwards. Phase 0 is left out because its mirror,
                // phase 64, lies outside the bank.
                if (p)
                    EXPECT_EQ(bank[64 - p][k], bank[p][7 - k]) << "bank " << b << " phase " << p;
            }
            // The sum must match the shift by 7 in the kernels, or flat areas would change
            // brightness.
            EXPECT_EQ(sum, 128) << "bank " << b << " phase " << p;
            EXPECT_LE(std::abs(nyquist), stated_nyquist + 8) << "bank " << b << " phase " << p;
            // Low-pass: the largest tap is one of the two nearest the position.
            int big = 0;
            // On a tie the lower index stays, so phase 32 with its two equal middle taps reports
            // 3.
            for (int k = 1; k < 8; ++k)
                if (bank[p][k] > bank[p][big])
                    big = k;
            EXPECT_TRUE(big == 3 || big == 4) << "bank " << b << " phase " << p;
            // This bank is exempt from the step limit below; its taps are already pinned by the
            // memcmp above.
            if (b == RESIZE_BANK_1_0)
                continue;
            // Phases move smoothly from one to the next.
            const int q = p == 63 ? 0 : p + 1;
            // Phase 63 is followed by phase 0 moved one tap to the right. In RESIZE_BANK_0_5 phase
            // 1 mirrored gives phase 63 as {0, -3, 0, 36, 64, 34, 0, -3}, against the moved {0,
            // -3, 0, 35, 64, 35, 0, -3}: no tap differs by more than 1.
            for (int k = 0; k < 8; ++k) {
                const int next = q ? bank[q][k] : (k ? bank[0][k - 1] : 0); // phase 64 is phase 0 one tap on
                EXPECT_LE(std::abs(next - bank[p][k]), 6) << "bank " << b << " phase " << p << " tap " << k;
            }
        }
    }
}

TEST_F(ResizeTest, BankAndStepSelection) {
    const struct {
        int        in, out;
        ResizeBank bank; // of the interpolation that follows the halvings
        int        steps;
    } cases[] = {
        {1920, 960, RESIZE_BANK_1_0, 1},   {1920, 1440, RESIZE_BANK_0_75, 0}, {1921, 960, RESIZE_BANK_0_875, 1},
        {961, 960, RESIZE_BANK_0_875, 0},  {960, 1920, RESIZE_BANK_1_0, 0},   {16, 13, RESIZE_BANK_0_875, 0},
        {16, 12, RESIZE_BANK_0_75, 0},     {16, 11, RESIZE_BANK_0_75, 0},     {16, 10, RESIZE_BANK_0_625, 0},
        {16, 9, RESIZE_BANK_0_625, 0},     {18, 10, RESIZE_BANK_0_5, 0},      {1, 1, RESIZE_BANK_1_0, 0},
        {2, 1, RESIZE_BANK_1_0, 1},        {300, 1, RESIZE_BANK_1_0, 9},      {1000, 3, RESIZE_BANK_0_75, 8},
    };
    for (const auto &c : cases) {
        // 1000 to 3 halves through 500, 250, 125, 63, 32, 16, 8 and 4, eight steps, as 2 would
        // fall below the target. 18 to 10 takes none, since 9 is already too short.
        const int steps = down2_step_count(c.in, c.out);
        EXPECT_EQ(steps, c.steps) << c.in << " -> " << c.out;
        // The bank is asked for with the halved length: for 1000 to 3 that is 4 to 3, hence
        // RESIZE_BANK_0_75. Where the halvings hit the target exactly, the expected bank is
        // RESIZE_BANK_1_0.
        EXPECT_EQ(choose_resize_bank(halved_length(c.in, steps), c.out), c.bank) << c.in << " -> " << c.out;
    }
    EXPECT_EQ(halved_length(1921, 1), 961);
    // Each step rounds up: 5, 3, 2, 1.
    EXPECT_EQ(halved_length(5, 3), 1);
}

TEST_F(ResizeTest, LineKernelsEqualTheFormulasOverLengthsOneTo300) {
    ryx_test_srand(122);
    // Form 1 runs the 16-bit kernels at bit depth 8, so they face the same range as the 8-bit ones
    // in form 0.
    for (int form = 0; form < 4; ++form) {
        // 8-bit samples, then 16-bit ones at 8, 10 and 12 bits.
        const int      bd = form < 2 ? 8 : form == 2 ? 10 : 12;
        const Formulas f{bd};
        for (int n = 1; n <= 300; ++n) {
            const std::vector<int> in = random_line(n, bd);
            const int              half = (n + 1) / 2;
            // A shorter length, one up to three times as long, the same length, the double and the
            // exact half, so that copying, enlarging, pure halving and mixed paths all occur.
            const int              outs[] = {1 + rnd(n), 1 + rnd(3 * n), n, 2 * n, (n + 1) / 2};
            // Both halving filters run on lengths of either parity here, although resize_line
            // picks one by parity.
            std::vector<int>       want_even = f.halve_even(in), want_odd = f.halve_odd(in);
            std::vector<int>       got_even(half), got_odd(half);
            if (form == 0) {
                std::vector<uint8_t> i8(in.begin(), in.end()), e(half), o(half);
                ryx_av1_down2_symeven(i8.data(), n, e.data());
                down2_odd_filter(i8.data(), n, o.data());
                got_even.assign(e.begin(), e.end()), got_odd.assign(o.begin(), o.end());
            } else {
                std::vector<uint16_t> i16(in.begin(), in.end()), e(half), o(half);
                ryx_av1_highbd_down2_symeven(i16.data(), n, e.data(), bd);
                highbd_down2_odd_filter(i16.data(), n, o.data(), bd);
                got_even.assign(e.begin(), e.end()), got_odd.assign(o.begin(), o.end());
            }
            ASSERT_EQ(got_even, want_even) << "even halving, length " << n << " form " << form;
            ASSERT_EQ(got_odd, want_odd) << "odd halving, length " << n << " form " << form;
            for (int out : outs) {
                // Even lengths try every bank and odd ones every second bank.
                for (int b = 0; b < RESIZE_BANK_COUNT; b += 1 + (n % 2)) {
                    const ResizeKernel *bank = resize_filter_bank((ResizeBank)b);
                    std::vector<int>    got(out);
                    if (form == 0) {
                        std::vector<uint8_t> i8(in.begin(), in.end()), o(out);
                        // Calls the interpolation alone, without halvings. An output of length n
                        // is therefore filtered here, while the line resizer below copies it.
                        ryx_av1_interpolate_core(i8.data(), n, o.data(), out, bank);
                        got.assign(o.begin(), o.end());
                    } else {
                        std::vector<uint16_t> i16(in.begin(), in.end()), o(out);
                        ryx_av1_highbd_interpolate_core(i16.data(), n, o.data(), out, bd, bank);
                        got.assign(o.begin(), o.end());
                    }
                    ASSERT_EQ(got, f.interpolate(in, out, bank)) << n << " -> " << out << " bank " << b;
                }
                std::vector<int> got(out);
                if (form == 0) {
                    // The caller supplies the scratch line, here as long as the longer of input
                    // and output.
                    std::vector<uint8_t> i8(in.begin(), in.end()), o(out), scratch(std::max(n, out));
                    resize_line_multistep(i8.data(), n, o.data(), out, scratch.data());
                    got.assign(o.begin(), o.end());
                } else {
                    std::vector<uint16_t> i16(in.begin(), in.end()), o(out), scratch(std::max(n, out));
                    highbd_resize_line_multistep(i16.data(), n, o.data(), out, scratch.data(), bd);
                    got.assign(o.begin(), o.end());
                }
                ASSERT_EQ(got, f.resize_line(in, out)) << "line " << n << " -> " << out << " form " << form;
            }
        }
    }
}

// Rows first into the output width, then columns; equal lengths copy.
template <class T>
std::vector<int> reference_plane(const Formulas &f, const std::vector<T> &in, int h, int w, int stride, int h2,
                                 int w2) {
    // Both pictures are packed, with w2 samples per row and no padding. The rows are already
    // rounded and clipped when they land in mid, so swapping the two passes could change the
    // result.
    std::vector<int> mid((size_t)h * w2), out((size_t)h2 * w2);
    for (int i = 0; i < h; ++i) {
        // Takes w samples and skips the padding up to the stride.
        const std::vector<int> row(in.begin() + (size_t)i * stride, in.begin() + (size_t)i * stride + w);
        const std::vector<int> r = f.resize_line(row, w2);
        std::copy(r.begin(), r.end(), mid.begin() + (size_t)i * w2);
    }
    // Each column is gathered into a line of its own, so the same resize_line serves both
    // directions.
    for (int c = 0; c < w2; ++c) {
        std::vector<int> col(h);
        for (int i = 0; i < h; ++i) col[i] = mid[(size_t)i * w2 + c];
        const std::vector<int> r = f.resize_line(col, h2);
        for (int i = 0; i < h2; ++i) out[(size_t)i * w2 + c] = r[i];
    }
    return out;
}

TEST_F(ResizeTest, PlaneAndLineResizersEqualSeparableLines) {
    ryx_test_srand(1222);
    // The sizes cover pure halving both ways, mixed ratios, an unchanged width or height,
    // enlarging, a single sample and a plain copy.
    const struct {
        int w, h, w2, h2;
    } sizes[] = {{64, 48, 32, 24}, {67, 45, 51, 33}, {40, 30, 40, 17}, {33, 20, 60, 41}, {1, 1, 1, 1},
                 {9, 300, 5, 150}, {120, 8, 90, 8},  {16, 16, 16, 16}};
    for (const auto &s : sizes)
        for (int bd : {8, 10}) {
            const Formulas f{bd};
            // Input and output have different padding, so a resizer that mixes up the two strides,
            // or takes a width for a stride, gives wrong samples.
            const int      stride = s.w + 7, out_stride = s.w2 + 5;
            std::vector<uint16_t> in((size_t)stride * s.h);
            // The padding is random as well, so reading beyond the row width shows up in the
            // result.
            for (auto &v : in) v = (uint16_t)rnd(1 << bd);
            const std::vector<int> want = reference_plane(f, in, s.h, s.w, stride, s.h2, s.w2);
            // The lines resizer changes only the width, so its expected picture keeps all s.h rows
            // and skips the column pass.
            std::vector<int>       want_lines((size_t)s.h * s.w2);
            for (int i = 0; i < s.h; ++i) {
                const std::vector<int> row(in.begin() + (size_t)i * stride, in.begin() + (size_t)i * stride + s.w);
                const std::vector<int> r = f.resize_line(row, s.w2);
                std::copy(r.begin(), r.end(), want_lines.begin() + (size_t)i * s.w2);
            }
            std::vector<int> got((size_t)s.h2 * s.w2), got_lines((size_t)s.h * s.w2);
            if (bd == 8) {
                std::vector<uint8_t> i8(in.begin(), in.end()), o((size_t)out_stride * s.h2),
                    ol((size_t)out_stride * s.h);
                ASSERT_EQ(ryx_av1_resize_plane(i8.data(), s.h, s.w, stride, o.data(), s.h2, s.w2, out_stride),
                          UD_ErrorNone);
                // Passes 0 as the target height, and all s.h rows are still expected in the
                // output.
                ASSERT_EQ(ryx_av1_resize_lines(i8.data(), s.h, s.w, stride, ol.data(), 0, s.w2, out_stride),
                          UD_ErrorNone);
                // Packs the padded output so that it can be compared with the reference as a
                // whole.
                for (int i = 0; i < s.h2; ++i)
                    for (int j = 0; j < s.w2; ++j) got[(size_t)i * s.w2 + j] = o[(size_t)i * out_stride + j];
                for (int i = 0; i < s.h; ++i)
                    for (int j = 0; j < s.w2; ++j) got_lines[(size_t)i * s.w2 + j] = ol[(size_t)i * out_stride + j];
            } else {
                std::vector<uint16_t> o((size_t)out_stride * s.h2), ol((size_t)out_stride * s.h);
                ASSERT_EQ(ryx_av1_highbd_resize_plane(in.data(), s.h, s.w, stride, o.data(), s.h2, s.w2, out_stride,
                                                      bd),
                          UD_ErrorNone);
                ASSERT_EQ(ryx_av1_highbd_resize_lines(in.data(), s.h, s.w, stride, ol.data(), 0, s.w2, out_stride,
                                                      bd),
                          UD_ErrorNone);
                for (int i = 0; i < s.h2; ++i)
                    for (int j = 0; j < s.w2; ++j) got[(size_t)i * s.w2 + j] = o[(size_t)i * out_stride + j];
                for (int i = 0; i < s.h; ++i)
                    for (int j = 0; j < s.w2; ++j) got_lines[(size_t)i * s.w2 + j] = ol[(size_t)i * out_stride + j];
            }
            EXPECT_EQ(got, want) << s.w << "x" << s.h << " -> " << s.w2 << "x" << s.h2 << " bd " << bd;
            EXPECT_EQ(got_lines, want_lines) << s.w << "x" << s.h << " -> width " << s.w2 << " bd " << bd;
        }
}

TEST_F(ResizeTest, AllocationFailuresLeaveTheOutputUntouched) {
    // A flat 77 stays 77 through the filters, so any sample written would differ from the preset
    // 5. 40x30 to 20x15 is one halving in each direction.
    std::vector<uint8_t>  in(40 * 30, 77), out(20 * 15, 5);
    std::vector<uint16_t> in16(40 * 30, 600), out16(20 * 15, 5);
    const auto untouched = [&] {
        for (uint8_t v : out) EXPECT_EQ(v, 5);
        for (uint16_t v : out16) EXPECT_EQ(v, 5);
    };
    sweep_allocation_failures([&] {
        const UdErrorType rc = ryx_av1_resize_plane(in.data(), 30, 40, 40, out.data(), 15, 20, 20);
        if (rc != UD_ErrorNone)
            untouched();
        // Restores the preset after each run, since a successful one has overwritten it and the
        // next failure is checked against it.
        std::fill(out.begin(), out.end(), 5);
        return (int32_t)rc;
    });
    sweep_allocation_failures([&] {
        const UdErrorType rc = ryx_av1_highbd_resize_plane(in16.data(), 30, 40, 40, out16.data(), 15, 20, 20, 10);
        if (rc != UD_ErrorNone)
            untouched();
        std::fill(out16.begin(), out16.end(), 5);
        return (int32_t)rc;
    });
    sweep_allocation_failures([&] {
        // Starts from 15 rows instead of 30, because the lines resizer keeps the height and the
        // output holds only 20 * 15 samples.
        const UdErrorType rc = ryx_av1_resize_lines(in.data(), 15, 40, 40, out.data(), 0, 20, 20);
        if (rc != UD_ErrorNone)
            untouched();
        std::fill(out.begin(), out.end(), 5);
        return (int32_t)rc;
    });
    sweep_allocation_failures([&] {
        const UdErrorType rc = ryx_av1_highbd_resize_lines(in16.data(), 15, 40, 40, out16.data(), 0, 20, 20, 10);
        if (rc != UD_ErrorNone)
            untouched();
        std::fill(out16.begin(), out16.end(), 5);
        return (int32_t)rc;
    });
}

TEST_F(ResizeTest, ClipsAtTheBitDepth) {
    // A step from 0 to the maximum overshoots above it and below 0 next to the
    // edge; every result stays inside the range of its depth.
    for (int bd : {8, 10, 12}) {
        const int             max = (1 << bd) - 1;
        std::vector<uint16_t> in(32), out(24);
        for (int i = 0; i < 32; ++i) in[i] = (uint16_t)(i < 16 ? 0 : max);
        // The bank is passed directly instead of being chosen from the lengths.
        ryx_av1_highbd_interpolate_core(in.data(), 32, out.data(), 24, bd, resize_filter_bank(RESIZE_BANK_1_0));
        bool saw_max = false, saw_zero = false;
        for (uint16_t v : out) {
            // Also catches results below 0: stored unclipped in a uint16_t, -1 would wrap to
            // 65535, above every maximum tested.
            EXPECT_LE(v, max);
            saw_max |= v == max, saw_zero |= v == 0;
        }
        EXPECT_TRUE(saw_max && saw_zero) << bd;
    }
    // At bit depth 8 the 16-bit kernels clip to 255.
    std::vector<uint16_t> in(8, 1000), out(4);
    // A flat 1000 filters to (1000 * 128 + 64) >> 7 = 1000, so 255 can only come from the clip.
    ryx_av1_highbd_down2_symeven(in.data(), 8, out.data(), 8);
    for (uint16_t v : out) EXPECT_EQ(v, 255);
}

} // namespace
