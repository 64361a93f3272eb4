/* SAD kernels and the full-pel window search against plain loops and brute force. */
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "dsp/sad.h"
#include "support/sad_variance_reference.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using sadvar_ref::Size;

// One row of the kernel table: a block size, its two scalar functions and the addresses of the
// matching dispatch pointers. The pointers are held by address, so a test reads what they hold at
// that moment and not what they held when the table was built.
struct SadKernel {
    int          w, h;
    RyxSadFn     sad;
    RyxSadX4dFn  x4d;
    RYX_KERNEL(RyxSadFn) *sad_ptr;
    RYX_KERNEL(RyxSadX4dFn) *x4d_ptr;
};

// Token pasting makes a row from a size alone: SAD_ENTRY(16, 8) names ryx_aom_sad16x8_c,
// ryx_aom_sad16x8x4d_c and the addresses of the two pointers without the _c suffix. The order of
// the initialisers must follow the fields of SadKernel.
const std::vector<SadKernel> &sad_kernels() {
#define SAD_ENTRY(w, h) \
    {w, h, ryx_aom_sad##w##x##h##_c, ryx_aom_sad##w##x##h##x4d_c, &ryx_aom_sad##w##x##h, &ryx_aom_sad##w##x##h##x4d},
    static const std::vector<SadKernel> k = {RYX_DSP_BLOCK_SIZES(SAD_ENTRY)};
#undef SAD_ENTRY
    return k;
}

// The expected value for both sample widths. Strides count samples, not bytes, and a zero width or
// height gives 0 because the loops do not run. The sum is kept in 64 bits and cut to 32 on return;
// the largest block used here, 130 x 2 at 16 bits, needs 260 * 65535 = 17039100.
template <class T>
uint32_t plain_sad(const T *a, int as, const T *b, int bs, int w, int h) {
    uint64_t s = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) s += (uint64_t)std::abs((int)a[r * as + c] - (int)b[r * bs + c]);
    return (uint32_t)s;
}

enum Fill { kRandom, kZeroVsMax, kMaxVsZero, kIdentical };

// Fills the w x h blocks of a (stride as) and b (stride bs); random padding elsewhere.
void fill_pair(std::vector<uint8_t> &a, int as, std::vector<uint8_t> &b, int bs, int w, int h, Fill f,
               RYXRandom &rnd) {
    // The whole buffers are randomised first, so the samples between the block's right edge and
    // the next row hold noise. A kernel that steps by the wrong stride or sums beyond the width
    // then gets a different total, even with the constant fills.
    for (auto &v : a) v = (uint8_t)rnd.random();
    for (auto &v : b) v = (uint8_t)rnd.random();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            uint8_t &x = a[r * as + c], &y = b[r * bs + c];
            switch (f) {
            case kRandom: break;
            case kZeroVsMax: x = 0, y = 255; break;
            case kMaxVsZero: x = 255, y = 0; break;
            // Copies a into b after both were randomised, so the blocks match while their padding
            // still differs.
            case kIdentical: y = x; break;
            }
        }
}

TEST(SadTest, SizeListIsTheAv1BlockSizes) {
    // An assertion, since the loop below uses the same index for both lists and would read past
    // the reference list if it were shorter.
    ASSERT_EQ(sad_kernels().size(), sadvar_ref::block_sizes().size());
    for (size_t i = 0; i < sad_kernels().size(); ++i) {
        EXPECT_EQ(sad_kernels()[i].w, sadvar_ref::block_sizes()[i].w);
        EXPECT_EQ(sad_kernels()[i].h, sadvar_ref::block_sizes()[i].h);
    }
}

TEST(SadTest, PointersDefaultToScalar) {
    // The pointers are shared by the whole process and another test may have left other variants
    // in them, so the scalar set-up has to run before they are compared.
    setup_dispatch_c_only();
    for (const auto &k : sad_kernels()) {
        EXPECT_EQ(*k.sad_ptr, k.sad) << k.w << "x" << k.h;
        EXPECT_EQ(*k.x4d_ptr, k.x4d) << k.w << "x" << k.h;
    }
    EXPECT_EQ(ryx_nxm_sad_kernel, ryx_nxm_sad_kernel_c);
    EXPECT_EQ(sad_16b_kernel, ryx_aom_sad_16b_kernel_c);
    EXPECT_EQ(ryx_sad_loop_kernel, ryx_sad_loop_kernel_c);
}

// Single, four-reference and free-size forms all against the plain sum.
TEST(SadTest, FixedSizesMatchPlainLoops) {
    RYXRandom rnd(0, 255);
    for (const auto &k : sad_kernels()) {
        for (Fill f : {kRandom, kZeroVsMax, kMaxVsZero, kIdentical}) {
            // The two strides differ from each other and from the width, which exposes a kernel
            // that swaps them or takes the rows as packed.
            const int            ss = k.w + 5, rs = k.w + 11;
            // The four-reference call below starts up to one full row or three samples into this
            // buffer. The start at rs reads rows 1 to h, so h rows would not be enough.
            std::vector<uint8_t> src(ss * k.h), ref(rs * (k.h + 3) + 3);
            fill_pair(src, ss, ref, rs, k.w, k.h, f, rnd);
            const uint32_t expect = plain_sad(src.data(), ss, ref.data(), rs, k.w, k.h);
            EXPECT_EQ(k.sad(src.data(), ss, ref.data(), rs), expect) << k.w << "x" << k.h << " fill " << f;
            // The free-size kernel takes the height before the width, the reverse of plain_sad.
            // For a square block a swap would go unnoticed; 16x8 and the like reveal it.
            EXPECT_EQ(ryx_nxm_sad_kernel_c(src.data(), ss, ref.data(), rs, k.h, k.w), expect);
            if (f == kIdentical) {
                EXPECT_EQ(expect, 0u);
            }
            if (f == kZeroVsMax || f == kMaxVsZero) {
                // Checks the reference loop itself against a closed form, for example 255 * 4 * 4
                // = 4080 for a 4x4 block, so that a mistake in plain_sad cannot hide a matching
                // one in the kernel.
                EXPECT_EQ(expect, 255u * k.w * k.h);
            }

            // Two of the four references equal; each output belongs to its own pointer.
            const uint8_t *refs[4] = {ref.data() + 1, ref.data() + rs, ref.data() + 3, ref.data() + 1};
            // Starts at 1 so that a kernel which adds to the outputs, or leaves one unwritten,
            // gives a wrong value. The shifted references take in random padding, so the constant
            // fills have no closed form here and plain_sad is run for each pointer.
            uint32_t       out[4]  = {1, 1, 1, 1};
            k.x4d(src.data(), ss, refs, rs, out);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out[i], plain_sad(src.data(), ss, refs[i], rs, k.w, k.h))
                    << k.w << "x" << k.h << " ref " << i;
        }
    }
}

TEST(SadTest, WorstCase128x128) {
    std::vector<uint8_t> zero(128 * 128, 0), full(128 * 128, 255);
    // The largest total of the fixed sizes: 128 * 128 * 255 = 4177920. It is far above 65535, so a
    // 16-bit accumulator that is not widened in time fails here.
    EXPECT_EQ(ryx_aom_sad128x128_c(zero.data(), 128, full.data(), 128), 4177920u);
}

TEST(SadTest, FreeSizeKernels) {
    RYXRandom        rnd8(0, 255), rnd16(0, 65535);
    // Odd widths, widths just past 64 and 128, and empty blocks in both directions, none of which
    // the fixed-size list covers except 16x16.
    const Size       sizes[] = {{1, 1}, {3, 5}, {7, 9}, {24, 13}, {65, 3}, {130, 2}, {0, 5}, {5, 0}, {16, 16}};
    for (const Size &s : sizes) {
        const int stride = s.w + 3;
        // The extra row keeps the buffers non-empty when the height is 0, so data() still points
        // at real storage.
        std::vector<uint8_t>  a8(stride * (s.h + 1)), b8(a8.size());
        std::vector<uint16_t> a16(a8.size()), b16(a8.size());
        // Pass 0 uses random samples and pass 1 the largest difference. The second pass puts the
        // maximum in b for 8 bits but in a for 16 bits, so the two depths meet opposite signs.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < a8.size(); ++i) {
                a8[i]  = pass ? 0 : (uint8_t)rnd8.random();
                b8[i]  = pass ? 255 : (uint8_t)rnd8.random();
                a16[i] = pass ? 65535 : (uint16_t)rnd16.random();
                b16[i] = pass ? 0 : (uint16_t)rnd16.random();
            }
            EXPECT_EQ(ryx_nxm_sad_kernel_c(a8.data(), stride, b8.data(), stride, s.h, s.w),
                      plain_sad(a8.data(), stride, b8.data(), stride, s.w, s.h))
                << s.w << "x" << s.h;
            EXPECT_EQ(ryx_aom_sad_16b_kernel_c(a16.data(), stride, b16.data(), stride, s.h, s.w),
                      plain_sad(a16.data(), stride, b16.data(), stride, s.w, s.h))
                << s.w << "x" << s.h;
        }
    }
}

/* ---- window search ---- */

struct SearchResult {
    // Outcome of a search: the lowest SAD and the column and row of its candidate, counted from
    // the top left corner of the search area.
    uint64_t best_sad;
    int16_t  x, y;
};

struct SearchCase {
    int      bw, bh;       // block
    int      area_w, area_h;
    // Asks the search to leave out even rows. It takes effect only for blocks 16 wide and at most
    // 16 rows high, counted after subsampling.
    bool     skip;
    bool     subsample;    // measure every other row, as row-subsampled callers do
};

// The source block and a reference picture large enough for the search area.
struct SearchData {
    // Both strides are wider than the data needs. Negative area sizes count as 0 and a block
    // height of 0 still gets one source row, so the buffers can be built for the degenerate cases
    // too.
    int                  src_stride, ref_stride;
    std::vector<uint8_t> src, ref;
    SearchData(int bw, int bh, int area_w, int area_h)
        : src_stride(bw + 7), ref_stride(bw + std::max(area_w, 0) + 9),
          src(src_stride * std::max(bh, 1)), ref(ref_stride * (bh + std::max(area_h, 0) + 2)) {}
};

SearchResult run_search(const SearchData &d, const SearchCase &c, int16_t x0 = 1234, int16_t y0 = -4321) {
    // The SAD starts at 7, a value the kernel must replace even when it finds nothing. The default
    // position lies outside the search areas used here, so a position that was not written is easy
    // to tell from a found one.
    SearchResult r{7, x0, y0};
    const int    k = c.subsample ? 2 : 1;
    // Subsampling doubles both block strides and halves the height, so a 16x32 block is measured
    // on its 16 even rows. The undoubled ref_stride is passed as well: it moves the search down by
    // one picture row per candidate row, whatever the block strides are.
    ryx_sad_loop_kernel_c(d.src.data(), d.src_stride * k, d.ref.data(), d.ref_stride * k, c.bh / k, c.bw, &r.best_sad,
                          &r.x, &r.y, d.ref_stride, c.skip, (int16_t)c.area_w, (int16_t)c.area_h);
    return r;
}

// Every candidate's SAD first, then the smallest by (SAD, row, column).
SearchResult brute_force(const SearchData &d, const SearchCase &c, int16_t x0 = 1234, int16_t y0 = -4321) {
    const int k = c.subsample ? 2 : 1;
    std::vector<std::tuple<uint64_t, int, int>> cands;
    for (int y = 0; y < c.area_h; ++y) {
        // The height is tested after halving: 16x32 with subsampling counts as 16 rows and loses
        // its even candidate rows, while the same block without it is searched in full.
        const bool skipped = c.skip && c.bw == 16 && c.bh / k <= 16 && y % 2 == 0;
        for (int x = 0; x < c.area_w && !skipped; ++x)
            cands.emplace_back(plain_sad(d.src.data(), d.src_stride * k, d.ref.data() + y * d.ref_stride + x,
                                         d.ref_stride * k, c.bw, c.bh / k),
                               y, x);
    }
    SearchResult r{0xFFFFFF, x0, y0};
    if (!cands.empty()) {
        // Tuples compare by SAD, then y, then x, which is why the row is stored before the column.
        // Equal SADs therefore go to the upper row and, within it, to the left column.
        const auto best = *std::min_element(cands.begin(), cands.end());
        // A candidate must be strictly below 0xFFFFFF to be recorded; one that equals it leaves
        // the caller's position in place.
        if (std::get<0>(best) < 0xFFFFFF)
            r = {std::get<0>(best), (int16_t)std::get<2>(best), (int16_t)std::get<1>(best)};
    }
    return r;
}

void expect_same(const SearchResult &got, const SearchResult &want, const char *what) {
    EXPECT_EQ(got.best_sad, want.best_sad) << what;
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
}

TEST(SadLoopTest, MatchesBruteForce) {
    RYXRandom        rnd(0, 255), pick(0, 1 << 20);
    const SearchCase cases[] = {
        {16, 16, 24, 12, true, false},  {16, 16, 24, 12, false, false}, {16, 8, 17, 9, true, false},
        {16, 32, 8, 8, true, true},     {16, 32, 8, 8, true, false},    {8, 8, 33, 5, true, false},
        {24, 7, 6, 13, false, false},   {64, 64, 5, 3, false, false},   {4, 4, 40, 40, false, false},
        {32, 16, 9, 9, true, true},     {1, 3, 7, 2, true, false},      {48, 2, 2, 7, false, false},
    };
    for (const SearchCase &c : cases) {
        SearchData d(c.bw, c.bh, c.area_w, c.area_h);
        for (auto &v : d.src) v = (uint8_t)rnd.random();
        // Noisy reference with a few planted near-copies of the source, so that
        // the minimum is not just noise.
        for (auto &v : d.ref) v = (uint8_t)rnd.random();
        for (int n = 0; n < 3; ++n) {
            // The remainders keep the planted block at a valid candidate, so the writes stay
            // inside the reference. A copy may land on a row that the skip rule leaves out, or
            // overwrite an earlier one; brute_force sees the same data, so the comparison still
            // holds.
            const int px = pick.random() % c.area_w, py = pick.random() % c.area_h;
            for (int r = 0; r < c.bh; ++r)
                for (int col = 0; col < c.bw; ++col)
                    d.ref[(py + r) * d.ref_stride + px + col] =
                        (uint8_t)(d.src[r * d.src_stride + col] + (pick.random() % 3) - 1);
        }
        expect_same(run_search(d, c), brute_force(d, c), "random");
    }
}

// A block equal to the source planted at each listed candidate.
void plant(SearchData &d, const SearchCase &c, std::initializer_list<std::pair<int, int>> at) {
    // Background and source differ by 190 per sample, so an 8x4 candidate that touches no planted
    // block costs 32 * 190 = 6080, and a single uncovered sample already costs 190.
    for (auto &v : d.ref) v = 200;
    for (auto &v : d.src) v = 10;
    for (const auto &p : at)
        for (int r = 0; r < c.bh; ++r)
            for (int col = 0; col < c.bw; ++col) d.ref[(p.second + r) * d.ref_stride + p.first + col] = 10;
}

TEST(SadLoopTest, TieGoesToFirstRowThenFirstColumn) {
    const SearchCase c{8, 4, 12, 6, false, false};
    SearchData       d(c.bw, c.bh, c.area_w, c.area_h);
    // (column, row); planted blocks may overlap, which keeps their own SAD 0.
    plant(d, c, {{9, 4}, {5, 2}, {1, 2}, {0, 3}});
    const SearchResult r = run_search(d, c);
    EXPECT_EQ(r.best_sad, 0u);
    // The overlapping blocks at columns 1 and 5 of row 2 also make columns 2 to 4 exact matches.
    // Column 0 of that row misses one source column in its top row and costs 190, so the first
    // zero is at column 1.
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 2);
}

TEST(SadLoopTest, SkipRuleEvaluatesOddRowsOfNarrowBlocksOnly) {
    // An exact match on row 0 and a one-sample mismatch on row 1.
    struct Row {
        int  bw, bh;
        bool skip;
        int  expect_row;
    };
    // The rule applies to the first three rows. The others switch it off one at a time: no
    // request, a height above 16, and widths other than 16.
    const Row rows[] = {{16, 16, true, 1}, {16, 8, true, 1}, {16, 4, true, 1}, {16, 16, false, 0},
                        {16, 32, true, 0}, {8, 8, true, 0},  {32, 16, true, 0}};
    for (const Row &t : rows) {
        const SearchCase c{t.bw, t.bh, 3, 4, t.skip, false};
        SearchData       d(c.bw, c.bh, c.area_w, c.area_h);
        plant(d, c, {{2, 0}, {0, 1}});
        // Raises one sample of the block planted at column 0, row 1, whose SAD becomes 1. The
        // exact match at column 2, row 0 does not cover that sample and stays at 0, so row 1 wins
        // only if row 0 was not evaluated.
        d.ref[1 * d.ref_stride + 0] = 11;
        const SearchResult r = run_search(d, c);
        EXPECT_EQ(r.y, t.expect_row) << t.bw << "x" << t.bh << " skip " << t.skip;
        expect_same(r, brute_force(d, c), "skip rule");
    }
}

TEST(SadLoopTest, NothingRecordedKeepsCallerPosition) {
    struct Row {
        int bw, bh, area_w, area_h;
    };
    // Empty or negative areas, and blocks whose SAD never drops below 0xFFFFFF
    // (273 x 241 x 255 is exactly 0xFFFFFF; 256 x 258 x 255 is above it).
    const Row rows[] = {{8, 8, 0, 4}, {8, 8, 4, 0}, {8, 8, -3, 4}, {8, 8, 4, -1}, {273, 241, 2, 2}, {256, 258, 2, 1}};
    for (const Row &t : rows) {
        const SearchCase c{t.bw, t.bh, t.area_w, t.area_h, false, false};
        SearchData       d(c.bw, c.bh, c.area_w, c.area_h);
        std::fill(d.src.begin(), d.src.end(), 0);
        std::fill(d.ref.begin(), d.ref.end(), 255);
        const SearchResult r = run_search(d, c, 77, -5);
        // The starting value 7 must have been replaced by the search's initial limit, also when
        // the area is empty, while x and y keep what the caller passed.
        EXPECT_EQ(r.best_sad, 0xFFFFFFu) << t.bw << "x" << t.bh;
        EXPECT_EQ(r.x, 77);
        EXPECT_EQ(r.y, -5);
    }
}

TEST(SadLoopTest, ZeroHeightBlockRecordsFirstCandidate) {
    const SearchCase c{8, 0, 5, 5, false, false};
    SearchData       d(c.bw, 0, c.area_w, c.area_h);
    const SearchResult r = run_search(d, c, 9, 9);
    // With no rows to add, the first candidate has SAD 0, which is below the limit and is
    // recorded. Later candidates also give 0 but do not replace it.
    EXPECT_EQ(r.best_sad, 0u);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
}

} // namespace
