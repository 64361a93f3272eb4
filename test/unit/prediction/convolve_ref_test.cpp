/*
 * Checks the scalar 8-tap convolutions and the scalar Wiener filters against plain reference loops
 * written out here. The convolution tests build a table of 16 phases, hand the kernel one row of
 * it as starting phase, and compare whole buffers, guard columns included. The Wiener tests expand
 * three coefficients per direction into a full filter for the reference and into reduced taps for
 * the kernel, then compare at 8, 10 and 12 bits. The last test runs one filter twice over
 * differently filled stack memory and expects equal output.
 */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "prediction/convolve_ref.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

// A 16-phase table on a 256-byte boundary, as the kernels require.
struct alignas(256) KernelTable {
    // Indexed by phase, then tap; the whole table is 16 * 8 * 2 = 256 bytes. The kernels receive
    // just a row pointer, so the offset of that row from the boundary, 80 bytes for phase 5, is
    // what tells them the starting phase.
    int16_t k[16][8];
};

KernelTable random_table() {
    KernelTable t;
    for (int p = 0; p < 16; ++p) {
        int sum = 0;
        for (int i = 0; i < 8; ++i) {
            if (i == 3)
                continue;
            t.k[p][i] = (int16_t)(ryx_test_rand() % 61 - 30);
            sum += t.k[p][i];
        }
        // Makes each row sum to 128, so a flat area keeps its value after the shift by 7. If the
        // other seven taps sum to 20, this one becomes 108.
        t.k[p][3] = (int16_t)(128 - sum);
    }
    return t;
}

uint8_t clip8(int v) { return (uint8_t)std::min(std::max(v, 0), 255); }

// Output n at position q = phase0 + n step reads samples (q >> 4) - 3 .. + 4.
void convolve_reference(const uint8_t *src, ptrdiff_t along, ptrdiff_t across, uint8_t *dst, ptrdiff_t dst_along,
                        ptrdiff_t dst_across, const KernelTable &t, int phase0, int step, int length, int lines) {
    // The two strides make one loop serve both directions: along = 1 with across = stride filters
    // rows, and the reverse filters columns. Length counts outputs along the filter, lines counts
    // the rows or columns.
    for (int l = 0; l < lines; ++l)
        for (int n = 0; n < length; ++n) {
            // Positions are in sixteenths of a sample. With phase 3 and step 24, output 1 lies at
            // 27, which is sample 1 at phase 11.
            const int q = phase0 + n * step;
            int       s = 0;
            for (int k = 0; k < 8; ++k) s += t.k[q % 16][k] * src[l * across + ((q / 16) - 3 + k) * along];
            dst[l * dst_across + n * dst_along] = clip8((s + 64) >> 7);
        }
}

TEST(Convolve8Test, HorizontalAndVerticalMatchDefinition) {
    const KernelTable t = random_table();
    struct Case {
        int w, h, step, phase;
    } cases[] = {{8, 8, 16, 0}, {4, 3, 16, 5}, {16, 4, 32, 0}, {17, 5, 24, 3}, {64, 2, 20, 15}, {32, 32, 16, 9},
                 {3, 7, 40, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " step " << c.step << " phase " << c.phase);
        // Source extent along the longer side: the whole-sample position of the last output plus 8
        // for the taps. For 17x5, step 24 and phase 3 that is (3 + 16 * 24) >> 4 = 24, plus 8
        // gives 32.
        const int            reach = ((c.phase + (std::max(c.w, c.h) - 1) * c.step) >> 4) + 8;
        const int            stride = reach + 8, rows = reach + 8;
        std::vector<uint8_t> src(stride * rows);
        buf_random_u8(src.data(), (uint32_t)src.size());
        // Three rows and three columns are left before the origin because the taps start three
        // samples back.
        const uint8_t *origin = src.data() + 3 * stride + 3;
        // Two extra columns per row keep the 0xEE fill. Comparing whole vectors then also catches
        // a write beyond the width.
        const int      ds     = c.w + 2;
        std::vector<uint8_t> out(ds * c.h, 0xEE), ref(ds * c.h, 0xEE);
        ryx_aom_convolve8_horiz_c(origin, stride, out.data(), ds, t.k[c.phase], c.step, nullptr, 0, c.w, c.h);
        convolve_reference(origin, 1, stride, ref.data(), 1, ds, t, c.phase, c.step, c.w, c.h);
        EXPECT_EQ(out, ref);
        std::fill(out.begin(), out.end(), 0xEE);
        std::fill(ref.begin(), ref.end(), 0xEE);
        ryx_aom_convolve8_vert_c(origin, stride, out.data(), ds, nullptr, 0, t.k[c.phase], c.step, c.w, c.h);
        // For the vertical pass the strides trade places, and so do the sizes: c.h outputs along
        // each of c.w columns.
        convolve_reference(origin, stride, 1, ref.data(), ds, 1, t, c.phase, c.step, c.h, c.w);
        EXPECT_EQ(out, ref);
    }
}

TEST(Convolve8Test, WorkedExamples) {
    KernelTable t{};
    // A single tap of 128 at index 3 returns the sample itself, as (128 * x + 64) >> 7 = x.
    for (int p = 0; p < 16; ++p) t.k[p][3] = 128;
    t.k[8][3] = 0; // phase 8 averages samples 0 and 1 instead
    t.k[8][4] = 64;
    t.k[8][3] = 64;
    uint8_t src[64];
    for (int i = 0; i < 64; ++i) src[i] = (uint8_t)(i * 3);
    uint8_t out[8];
    ryx_aom_convolve8_horiz_c(src + 3, 64, out, 8, t.k[0], 16, nullptr, 0, 8, 1); // copies
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], src[3 + i]);
    ryx_aom_convolve8_horiz_c(src + 3, 64, out, 8, t.k[0], 32, nullptr, 0, 8, 1); // every second sample
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], src[3 + 2 * i]);
    ryx_aom_convolve8_horiz_c(src + 3, 64, out, 8, t.k[0], 24, nullptr, 0, 8, 1); // phases 0, 8, 0, 8 ...
    for (int i = 0; i < 8; ++i) {
        // Output 3 lies at 72 / 16 = 4 samples and phase 8, so it averages src[7] = 21 and src[8]
        // = 24 to (21 + 24 + 1) / 2 = 23.
        const int at = 3 + (24 * i) / 16;
        EXPECT_EQ(out[i], i % 2 ? (src[at] + src[at + 1] + 1) / 2 : src[at]) << i;
    }
}

// Normative Wiener filtering of a block (symmetric 7-tap filters from three
// coefficients, rounding by the bit depth, intermediate clipped to its range).
template <class S>
void wiener_reference(const S *src, ptrdiff_t stride, S *dst, ptrdiff_t dst_stride, const int *hf, const int *vf, int w,
                      int h, int bd) {
    // At 12 bits two bits of rounding move from the vertical to the horizontal pass; the total
    // stays 14, matching two filters that each sum to 128.
    const int r0 = bd == 12 ? 5 : 3, r1 = bd == 12 ? 9 : 11;
    // The intermediate is clipped to -offset .. limit - offset. At 8 bits offset is 2^11 = 2048
    // and limit 2^13 - 1 = 8191, so the range is -2048 to 6143.
    const int offset = 1 << (bd + 7 - r0 - 1), limit = (1 << (bd + 1 + 7 - r0)) - 1;
    const int max    = bd == 10 ? 1023 : bd == 12 ? 4095 : 255;
    // Row r of the intermediate comes from source row r - 3. The six extra rows give the 7-tap
    // vertical pass three rows above and three below the block.
    std::vector<int> im((h + 6) * w);
    for (int r = 0; r < h + 6; ++r)
        for (int c = 0; c < w; ++c) {
            int s = 0;
            for (int t = 0; t < 7; ++t) s += hf[t] * src[(r - 3) * stride + c + t - 3];
            const int v    = (s + (1 << (r0 - 1))) >> r0;
            im[r * w + c] = std::min(std::max(v, -offset), limit - offset);
        }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int s = 0;
            for (int t = 0; t < 7; ++t) s += vf[t] * im[(r + t) * w + c];
            const int v = (s + (1 << (r1 - 1))) >> r1;
            dst[r * dst_stride + c] = (S)std::min(std::max(v, 0), max);
        }
}

// Builds one symmetric filter in two forms. For 3, -7, 15 the centre is 128 - 2 * 11 = 106 in
// full, and 106 - 128 = -22 in taps.
void make_filters(const int coeff[3], int full[7], int16_t taps[8]) {
    full[3] = 128;
    for (int i = 0; i < 3; ++i) {
        full[i] = full[6 - i] = coeff[i];
        full[3] -= 2 * coeff[i];
    }
    for (int i = 0; i < 7; ++i) taps[i] = (int16_t)full[i];
    taps[3] = (int16_t)(full[3] - 128); // the kernel adds the centre 128 itself
    taps[7] = 0;
}

// hc and vc hold the outer three coefficients of the horizontal and vertical filter; make_filters
// derives the other taps.
struct WienerCase {
    int w, h;
    int hc[3], vc[3];
};
const WienerCase kWienerCases[] = {
    {8, 8, {3, -7, 15}, {-1, 4, 20}},      {4, 4, {0, 0, 0}, {0, 0, 0}},         {64, 8, {10, -23, 46}, {10, -23, 46}},
    {128, 4, {-5, 8, -17}, {2, -10, 33}},  {7, 3, {100, -100, 90}, {-90, 80, 100}}, {16, 128, {1, 2, 3}, {4, 5, 6}},
    {128, 128, {-5, -23, -17}, {10, 8, 46}}};

bool all_zero(const int c[3]) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

// Random sources, or 0 / maximum ones that drive the intermediate to its clamps.
template <class S> std::vector<S> wiener_source(size_t n, int bd, bool extremes) {
    std::vector<S> v(n);
    for (auto &x : v) x = (S)(extremes ? (ryx_test_rand() & 1) * ((1 << bd) - 1) : ryx_test_rand() % (1 << bd));
    return v;
}

template <class S> void check_wiener(int bd) {
    for (const WienerCase &c : kWienerCases) {
        SCOPED_TRACE(testing::Message() << "bd " << bd << " " << c.w << "x" << c.h);
        int     hf[7], vf[7];
        int16_t fx[8], fy[8];
        make_filters(c.hc, hf, fx);
        make_filters(c.vc, vf, fy);
        const int      stride = c.w + 8, rows = c.h + 8;
        // The cases of width 7 and 64 get the extreme sources, the rest random ones.
        std::vector<S> src    = wiener_source<S>((size_t)stride * rows, bd, c.w == 7 || c.w == 64);
        const S       *origin = src.data() + 3 * stride + 3;
        std::vector<S> out(c.w * c.h), ref(c.w * c.h);
        ConvolveParams cp{};
        set_convolve_rounding(&cp, 0, bd);
        if constexpr (sizeof(S) == 1) {
            ryx_av1_wiener_convolve_add_src_c(origin, stride, out.data(), c.w, fx, fy, c.w, c.h, &cp);
        } else {
            // The high-bit-depth kernel takes 16-bit buffers as byte pointers holding half the
            // address. Halving loses nothing because uint16_t data lies at even addresses, but
            // such a pointer must not be dereferenced as it is.
            auto halved = [](const void *p) { return reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1); };
            ryx_av1_highbd_wiener_convolve_add_src_c(halved(origin), stride, halved(out.data()), c.w, fx, fy, c.w, c.h,
                                                     &cp, bd);
        }
        wiener_reference(origin, stride, ref.data(), c.w, hf, vf, c.w, c.h, bd);
        EXPECT_EQ(out, ref);
        // Matters for 16-bit samples, whose type could hold values above the bit depth's maximum.
        EXPECT_LE(*std::max_element(out.begin(), out.end()), (1 << bd) - 1);
        if (all_zero(c.hc) && all_zero(c.vc)) // all taps 0: the source itself
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) ASSERT_EQ(out[y * c.w + x], origin[y * stride + x]);
    }
}

TEST(WienerTest, MatchesNormativeFilter) {
    check_wiener<uint8_t>(8);
    check_wiener<uint16_t>(10);
    check_wiener<uint16_t>(12);
}

// The vertical pass reads one row past the intermediate it computes; that row
// must be set for every width (here with a non-zero eighth tap, so an unset
// value would show), whatever the stack held before.
__attribute__((noinline)) void dirty_stack(uint8_t value) {
    // volatile keeps the writes from being dropped as dead, and noinline gives the array a frame
    // of its own, which is released on return for the next call to reuse.
    volatile uint8_t junk[80 * 1024];
    for (size_t i = 0; i < sizeof(junk); ++i) junk[i] = value;
}

TEST(WienerTest, EveryIntermediateValueReadIsSet) {
    const int            w = 128, h = 16, stride = w + 8;
    std::vector<uint8_t> src(stride * (h + 8));
    buf_random_u8(src.data(), (uint32_t)src.size());
    // These taps sum to 0, so with the 128 added by the kernel the filter has unit gain. Only fy
    // has a non-zero eighth tap, which brings the extra row into the result.
    int16_t        fx[8] = {1, -3, 7, -10, 7, -3, 1, 0};
    int16_t        fy[8] = {1, -3, 7, -10, 7, -3, 1, 9};
    ConvolveParams cp{};
    set_convolve_rounding(&cp, 0, 8);
    std::vector<uint8_t> first(w * h), second(w * h);
    // Each fill must come directly before its kernel call, so that the kernel's frame lies over
    // the bytes just written. Any value read without being set would then differ between the runs.
    dirty_stack(0x00);
    ryx_av1_wiener_convolve_add_src_c(src.data() + 3 * stride + 3, stride, first.data(), w, fx, fy, w, h, &cp);
    dirty_stack(0xFF);
    ryx_av1_wiener_convolve_add_src_c(src.data() + 3 * stride + 3, stride, second.data(), w, fx, fy, w, h, &cp);
    EXPECT_EQ(first, second);
}

} // namespace
