/*
 * Intra predictors, directional kernels and edge kernels against a plain
 * transcription of the AV1 intra prediction process, written independently
 * of the library in the decoder's own terms (AboveRow, LeftCol, pAngle).
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "common/av1_tables.h"
#include "common/definitions.h"
#include "gtest/gtest.h"
#include "prediction/intra_prediction.h"
#include "support/test_buffer_utils.h"
#include "support/av1_intra_reference.h"
#include "support/test_txfm_reference.h"

namespace {


// ---------------------------------------------------------------------------
// Library side.

enum Kind { K_DC, K_DC_TOP, K_DC_LEFT, K_DC_128, K_V, K_H, K_PAETH, K_SMOOTH, K_SMOOTH_V, K_SMOOTH_H, K_COUNT };

// Ties a transform size to its kernels. The first pair are addresses of the dispatch pointers, so
// dereferencing them yields whatever is installed at that moment; the second pair are the scalar
// functions themselves, fixed at build time.
struct Kernel {
    TxSize           tx;
    // Must be dereferenced at each use. A copy of the function pointer would go stale when a test
    // or a setup call replaces the kernel.
    RYX_KERNEL(IntraPredFn) *lbd;
    RYX_KERNEL(IntraHighPredFn) *hbd;
    IntraPredFn      lbd_c;
    IntraHighPredFn  hbd_c;
};

// [kind][TxSize], in the order of RYX_INTRA_PRED_KINDS.
const Kernel (&kernels())[K_COUNT][TX_SIZES_ALL] {
// Builds one row from a kind, a size and its TxSize, pasting the same kind and size into all four
// names so that they cannot drift apart.
#define ENTRY(k, w, h, t)                                                                                  \
    {t, &ryx_aom_##k##_predictor_##w##x##h, &ryx_aom_highbd_##k##_predictor_##w##x##h,                   \
     ryx_aom_##k##_predictor_##w##x##h##_c, ryx_aom_highbd_##k##_predictor_##w##x##h##_c},
#define KIND(k) {RYX_INTRA_PRED_SIZES(ENTRY, k)},
    // Rows are found by position, so the kind list has to follow the order of the Kind enum and
    // the size list that of TxSize. The array is static because the function returns a reference
    // to it.
    static const Kernel list[K_COUNT][TX_SIZES_ALL] = {RYX_INTRA_PRED_KINDS(KIND)};
#undef KIND
#undef ENTRY
    return list;
}

// The AV1 expectation of a non-directional kind.
av1ref::Pred expected(Kind kind, const av1ref::Edge &a, const av1ref::Edge &l, int w, int h, int bd) {
    // The two flags passed to dc say whether the left and then the above samples count: K_DC_TOP
    // passes 0, 1 and K_DC_128 passes 0, 0, which leaves only the mid-grey value.
    switch (kind) {
    case K_DC: return av1ref::dc(a, l, 1, 1, w, h, bd);
    case K_DC_TOP: return av1ref::dc(a, l, 0, 1, w, h, bd);
    case K_DC_LEFT: return av1ref::dc(a, l, 1, 0, w, h, bd);
    case K_DC_128: return av1ref::dc(a, l, 0, 0, w, h, bd);
    // V and H have no routine of their own in the reference. They are the directional process at
    // exactly 90 and 180 degrees with edge filtering off.
    case K_V: return av1ref::directional(a, l, 90, w, h, w, h, 0, 0, bd);
    case K_H: return av1ref::directional(a, l, 180, w, h, w, h, 0, 0, bd);
    case K_PAETH: return av1ref::paeth(a, l, w, h);
    case K_SMOOTH: return av1ref::smooth(SMOOTH_PRED, a, l, w, h);
    case K_SMOOTH_V: return av1ref::smooth(SMOOTH_V_PRED, a, l, w, h);
    default: return av1ref::smooth(SMOOTH_H_PRED, a, l, w, h);
    }
}

// Sample buffers laid out as the predictors receive them: element -1 is the
// corner, 16 elements of margin before element 0.
template <class T> struct Edges {
    // 2 * 128 + 8 samples follow the margin, which leaves room beyond the w + h samples (128 for
    // 64x64) that the directional kernels reach. left copies above's size, so above must stay
    // declared first.
    std::vector<T> above = std::vector<T>(av1ref::kMargin + 2 * 128 + 8), left = above;
    // Element 0 of the above row; a()[-1] is the corner, and in-place edge kernels may also write
    // before it without leaving the vector.
    T             *a() { return above.data() + av1ref::kMargin; }
    T             *l() { return left.data() + av1ref::kMargin; }
    void           to_ref(av1ref::Edge &ra, av1ref::Edge &rl) const {
        // Copies the margins too, index for index. This is a snapshot: it has to be taken before a
        // library kernel changes the edges in place, or the reference would start from processed
        // samples.
        for (size_t i = 0; i < above.size(); ++i) ra.v[i] = above[i], rl.v[i] = left[i];
    }
};

// Fills both vectors completely, margins included. The two corners, a()[-1] and l()[-1], are drawn
// separately and usually differ, so it matters which one a predictor reads. With extreme set each
// sample is the maximum, for example 1023 at 10 bits.
template <class T> void random_edges(Edges<T> &e, int bd, bool extreme) {
    for (size_t i = 0; i < e.above.size(); ++i) {
        e.above[i] = (T)(extreme ? (1 << bd) - 1 : ryx_test_rand() & ((1 << bd) - 1));
        e.left[i]  = (T)(extreme ? (1 << bd) - 1 : ryx_test_rand() & ((1 << bd) - 1));
    }
}

// Predicts into a block with a guard band and checks the guard is intact.
template <class T> struct Dest {
    // 80 columns are 8 of guard, 64 for the widest block and 8 of guard again.
    static constexpr int kStride = 80;
    // 66 rows are one guard row, 64 for the tallest block and one guard row. A Dest is created per
    // block or reused only for blocks of the same size, since samples left by a larger block would
    // count as outside writes.
    std::vector<T>       buf     = std::vector<T>(kStride * 66, (T)0x5a);
    // Skips the first guard row and the 8 guard columns, so p()[-1] and p()[-kStride] still lie in
    // the buffer.
    T                   *p() { return buf.data() + kStride + 8; }
    ::testing::AssertionResult matches(const av1ref::Pred &want, int w, int h) {
        // Rows -1 to 64 and columns -8 to 71 visit each of the 66 x 80 samples once. For a 4x4
        // block, all but 16 of them are guard.
        for (int r = -1; r <= 64; ++r)
            for (int c = -8; c < kStride - 8; ++c) {
                const bool inside = r >= 0 && r < h && c >= 0 && c < w;
                const int  got    = p()[r * kStride + c];
                // The expected block is packed with w samples per row, unlike the buffer with its
                // stride of 80.
                const int  exp    = inside ? want[r * w + c] : 0x5a;
                if (got != exp)
                    return ::testing::AssertionFailure()
                           << (inside ? "sample" : "outside write") << " (" << r << ", " << c << "): " << got
                           << " != " << exp;
            }
        return ::testing::AssertionSuccess();
    }
};

class IntraPredTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite, so the tests share the installed kernels. A test that
    // replaces a kernel pointer has to put the scalar one back.
    static void SetUpTestSuite() { setup_intra_c_only(); }
};

TEST_F(IntraPredTest, NonDirectionalMatchesAv1ProcessEverySizeAndDepth) {
    // Depth 8 appears twice on purpose: index 0 uses uint8_t buffers and the 8-bit kernels, index
    // 1 runs the 16-bit kernels at depth 8.
    const int depths[] = {8, 8, 10, 12}; // the first for 8-bit buffers
    for (int di = 0; di < 4; ++di) {
        const int bd = depths[di];
        for (int trial = 0; trial < 3; ++trial)
            for (int kind = 0; kind < K_COUNT; ++kind)
                for (int t = 0; t < TX_SIZES_ALL; ++t) {
                    const Kernel &k = kernels()[kind][t];
                    const int     w = Tx_Width[t], h = Tx_Height[t];
                    av1ref::Edge  ra, rl;
                    SCOPED_TRACE(::testing::Message() << "kind " << kind << " " << w << "x" << h << " bd " << bd
                                                      << (di ? " 16-bit" : " 8-bit") << " trial " << trial);
                    // The index decides the path, not bd, which is 8 for both of the first two
                    // entries. The third trial uses edges at the maximum in both paths, where sums
                    // are largest.
                    if (di == 0) {
                        Edges<uint8_t> e;
                        random_edges(e, 8, trial == 2);
                        e.to_ref(ra, rl);
                        Dest<uint8_t> d;
                        // Confirms that the dispatch pointer holds the scalar kernel before
                        // calling through it, so a pass says something about that kernel and not
                        // about another one installed in its place.
                        ASSERT_EQ(*k.lbd, k.lbd_c);
                        (*k.lbd)(d.p(), Dest<uint8_t>::kStride, e.a(), e.l());
                        ASSERT_TRUE(d.matches(expected((Kind)kind, ra, rl, w, h, 8), w, h));
                    } else {
                        Edges<uint16_t> e;
                        random_edges(e, bd, trial == 2);
                        e.to_ref(ra, rl);
                        Dest<uint16_t> d;
                        ASSERT_EQ(*k.hbd, k.hbd_c);
                        (*k.hbd)(d.p(), Dest<uint16_t>::kStride, e.a(), e.l(), bd);
                        // bd goes to the expectation as well, because the dc_128 value depends on
                        // it.
                        ASSERT_TRUE(d.matches(expected((Kind)kind, ra, rl, w, h, bd), w, h));
                    }
                }
    }
}

TEST_F(IntraPredTest, TablesHoldTheRegisteredKernels) {
    const int dc_slot[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}}; // [left][above] of dc, dc_top, dc_left, dc_128
    // The four dc kinds have no slot in the per-mode table, so they carry -1, which must not be
    // used as an index; the branch on K_DC_128 below sees to that.
    const int mode_of[K_COUNT] = {-1,     -1,         -1,          -1,           V_PRED,
                                  H_PRED, PAETH_PRED, SMOOTH_PRED, SMOOTH_V_PRED, SMOOTH_H_PRED};
    for (int t = 0; t < TX_SIZES_ALL; ++t) {
        for (int kind = 0; kind < K_COUNT; ++kind) {
            const Kernel &k = kernels()[kind][t];
            if (kind <= K_DC_128) {
                // The DC tables are indexed by availability, left first and above second. For
                // dc_top that is [0][1].
                EXPECT_EQ(ryx_intra_dc_pred[dc_slot[kind][0]][dc_slot[kind][1]][t], *k.lbd);
                EXPECT_EQ(ryx_intra_dc_pred_high[dc_slot[kind][0]][dc_slot[kind][1]][t], *k.hbd);
            } else {
                EXPECT_EQ(ryx_intra_pred[mode_of[kind]][t], *k.lbd);
                EXPECT_EQ(ryx_intra_pred_high[mode_of[kind]][t], *k.hbd);
            }
        }
        // These modes must stay null in the per-mode tables: DC is chosen through the availability
        // table and the angled modes go through the directional predictor, so neither has a single
        // kernel per size.
        for (int mode : {DC_PRED, D45_PRED, D135_PRED, D113_PRED, D157_PRED, D203_PRED, D67_PRED}) {
            EXPECT_EQ(ryx_intra_pred[mode][t], nullptr);
            EXPECT_EQ(ryx_intra_pred_high[mode][t], nullptr);
        }
    }
    // Same [left][above] order as the fixed-size DC tables, with one routine per slot for all
    // block sizes.
    EXPECT_EQ(ryx_intra_dc_any_pred[0][0], ryx_dc_128_predictor);
    EXPECT_EQ(ryx_intra_dc_any_pred[0][1], ryx_dc_top_predictor);
    EXPECT_EQ(ryx_intra_dc_any_pred[1][0], ryx_dc_left_predictor);
    EXPECT_EQ(ryx_intra_dc_any_pred[1][1], ryx_dc_predictor);
    EXPECT_EQ(ryx_intra_dc_any_pred_high[1][1], ryx_highbd_dc_predictor);
    EXPECT_EQ(ryx_intra_dc_any_pred_high[0][0], ryx_highbd_dc_128_predictor);

    const IntraDrFunctions &f = ryx_intra_dr_functions;
// Expanded once for each member in RYX_INTRA_DR_FUNCTIONS, so a member added to that list is
// checked without a change here. The null check comes first because two null pointers would also
// compare equal.
#define CHECK_DR_MEMBER(m, type, ptr) \
    EXPECT_NE(ptr, nullptr) << #m;    \
    EXPECT_EQ(f.m, ptr) << #m;
    RYX_INTRA_DR_FUNCTIONS(CHECK_DR_MEMBER)
#undef CHECK_DR_MEMBER
    EXPECT_EQ(ryx_av1_dr_prediction_z2, ryx_av1_dr_prediction_z2_c);
    EXPECT_EQ(ryx_av1_upsample_intra_edge, ryx_av1_upsample_intra_edge_c);
}

// Never called. Its address only has to differ from the library's kernels so that the table entry
// can be recognised.
void substitute_smooth_16x8(uint8_t *, ptrdiff_t, const uint8_t *, const uint8_t *) {}

TEST_F(IntraPredTest, TablesFollowTheKernelPointersAtEachFill) {
    // Changing the dispatch pointer alone is not enough: the table holds copies, which the fill on
    // the next line refreshes.
    ryx_aom_smooth_predictor_16x8 = substitute_smooth_16x8;
    init_intra_predictor_tables();
    EXPECT_EQ(ryx_intra_pred[SMOOTH_PRED][TX_16X8], substitute_smooth_16x8);
    // A neighbouring entry must keep its kernel, which shows that only the replaced size changed.
    EXPECT_EQ(ryx_intra_pred[SMOOTH_PRED][TX_8X16], ryx_aom_smooth_predictor_8x16_c);
    // Restores the scalar kernel and refills the table, because the later tests of the suite use
    // both.
    ryx_aom_smooth_predictor_16x8 = ryx_aom_smooth_predictor_16x8_c;
    init_intra_predictor_tables();
    EXPECT_EQ(ryx_intra_pred[SMOOTH_PRED][TX_16X8], ryx_aom_smooth_predictor_16x8_c);
}

// Encoders initialising on two threads while a third predicts through the
// tables: a fill with unchanged kernels must not disturb the reader.
TEST_F(IntraPredTest, ConcurrentFillsWithSameKernelsLeaveReadersUndisturbed) {
    Edges<uint8_t> e;
    random_edges(e, 8, false);
    av1ref::Edge ra, rl;
    e.to_ref(ra, rl);
    // Computed before the threads start, so the reader only compares against data that no longer
    // changes.
    const av1ref::Pred want = av1ref::paeth(ra, rl, 32, 32);
    // A plain bool is enough: only the reader thread touches it while the threads run, and the
    // main thread looks at it after the join.
    bool               ok   = true;
    std::thread        reader([&] {
        // Stops at the first mismatch, so a later good prediction cannot overwrite the failure.
        for (int n = 0; n < 200 && ok; ++n) {
            Dest<uint8_t> d;
            // Fetches the function pointer from the shared table on each pass, while the other two
            // threads are storing to that table.
            ryx_intra_pred[PAETH_PRED][TX_32X32](d.p(), Dest<uint8_t>::kStride, e.a(), e.l());
            ok = d.matches(want, 32, 32);
        }
    });
    std::thread        fill1([] {
        // The comma runs both fills in each pass. The second thread repeats the predictor table
        // fill, so the two writers also meet on the same entries.
        for (int n = 0; n < 200; ++n) init_intra_predictor_tables(), init_intra_dr_function_pointers();
    });
    std::thread        fill2([] {
        for (int n = 0; n < 200; ++n) init_intra_predictor_tables(), init_intra_dc_any_size_table();
    });
    // Joining first makes the reader's last write to ok visible here.
    reader.join();
    fill1.join();
    fill2.join();
    EXPECT_TRUE(ok);
    // After all the fills the entry must still be the scalar kernel.
    EXPECT_EQ(ryx_intra_pred[PAETH_PRED][TX_32X32], ryx_aom_paeth_predictor_32x32_c);
}

TEST_F(IntraPredTest, SmoothWeightsStartAtTheSideLength) {
    // One array serves all side lengths: the weights for side n occupy entries n to 2n - 1. That
    // works without gaps or overlap because the sides are powers of two, 4 to 7 for side 4, 8 to
    // 15 for side 8, up to 64 to 127 for side 64.
    const uint8_t *sw = ryx_smooth_weights();
    EXPECT_EQ(sw[0], 0);
    EXPECT_EQ(sw[1], 0);
    EXPECT_EQ(sw[2], 255);
    EXPECT_EQ(sw[3], 128);
    for (int n = 4; n <= 64; n *= 2)
        for (int i = 0; i < n; ++i) EXPECT_EQ(sw[n + i], av1ref::sm_weights(av1ref::log2i(n))[i]) << n << " " << i;
    // The last weight for side 4 is 64 and for side 64 it is 4, so samples far from the edge lean
    // almost fully on the opposite end.
    EXPECT_EQ(sw[4 + 3], 64);
    EXPECT_EQ(sw[64 + 63], 4);
}

// Worked values: rounding, Paeth ties, and the edges each kind ignores.
TEST_F(IntraPredTest, NonDirectionalWorkedCases) {
    // Describes flat edges: one value for each side, a corner, and a separate value for element 3,
    // which is the last sample of a 4-long side. row and col pick the single sample to check.
    struct Case {
        const char *what;
        IntraPredFn fn;
        int         corner, above, last_above, left, last_left;
        int         row, col, want;
    };
    // dc 4x8: 4 * 10 + 8 * 11 = 128, and 128 / 12 rounds to 11. Paeth with corner 70, above 100,
    // left 50: the base is 100 + 50 - 70 = 80, at distances 10, 20 and 30, so the corner wins.
    // Smooth at (0, 0): 255 * 255 + 1 * 255 = 65280, plus 256, shifted right by 9, is 128.
    // Smooth_v in row 3: (192 * 255 + 128) >> 8 = 191.
    const Case cases[] = {
        {"dc 4x8 counts 12 samples", ryx_aom_dc_predictor_4x8_c, 0, 10, 10, 11, 11, 7, 3, 11},
        {"dc_top ignores left", ryx_aom_dc_top_predictor_8x4_c, 0, 200, 200, 3, 3, 0, 0, 200},
        {"dc_left ignores above", ryx_aom_dc_left_predictor_8x4_c, 0, 200, 200, 3, 3, 3, 7, 3},
        {"dc_128 reads neither", ryx_aom_dc_128_predictor_16x4_c, 9, 200, 200, 3, 3, 3, 15, 128},
        {"paeth all equal takes left", ryx_aom_paeth_predictor_4x4_c, 77, 77, 77, 77, 77, 1, 1, 77},
        {"paeth chooses corner", ryx_aom_paeth_predictor_4x4_c, 70, 100, 100, 50, 50, 2, 2, 70},
        {"paeth left before corner", ryx_aom_paeth_predictor_4x4_c, 50, 60, 60, 30, 30, 0, 0, 30},
        {"paeth above before corner", ryx_aom_paeth_predictor_4x4_c, 50, 30, 30, 60, 60, 0, 0, 30},
        {"smooth 4x4 sample (0, 0)", ryx_aom_smooth_predictor_4x4_c, 0, 0, 0, 255, 255, 0, 0, 128},
        {"smooth_v bottom row leans on left[h-1]", ryx_aom_smooth_v_predictor_4x4_c, 0, 0, 0, 0, 255, 3, 0, 191},
        {"smooth_h right column leans on above[w-1]", ryx_aom_smooth_h_predictor_4x4_c, 0, 0, 255, 0, 0, 0, 3, 191},
    };
    for (const Case &c : cases) {
        Edges<uint8_t> e;
        // Both corners get the same value, so these cases do not depend on which side a kernel
        // takes it from.
        e.a()[-1] = e.l()[-1] = (uint8_t)c.corner;
        for (int i = 0; i < 64; ++i) e.a()[i] = (uint8_t)c.above, e.l()[i] = (uint8_t)c.left;
        // Has to follow the loop above, which would otherwise overwrite element 3. Cases that do
        // not need a special last sample repeat the side's value here.
        e.a()[3] = (uint8_t)c.last_above; // the 4-wide cases' above[w - 1]
        e.l()[3] = (uint8_t)c.last_left;
        // With a stride of 64, 16 rows are enough: the tallest block in the list has 8.
        uint8_t dst[64 * 16];
        c.fn(dst, 64, e.a(), e.l());
        EXPECT_EQ(dst[c.row * 64 + c.col], c.want) << c.what;
    }
    // edge16 + 1 is passed so that element -1 exists for the corner. The expected values are half
    // the range, 1 << (bd - 1): 512 at 10 bits and 2048 at 12.
    uint16_t dst16[4 * 4], edge16[8] = {};
    ryx_aom_highbd_dc_128_predictor_4x4_c(dst16, 4, edge16 + 1, edge16 + 1, 10);
    EXPECT_EQ(dst16[15], 512);
    ryx_aom_highbd_dc_128_predictor_4x4_c(dst16, 4, edge16 + 1, edge16 + 1, 12);
    EXPECT_EQ(dst16[0], 2048);
}

TEST_F(IntraPredTest, AnySizeRoutinesMatchFixedSizes) {
    // This list, the 16-bit one and kinds run in parallel: entry i of each must name the same
    // predictor, since kinds[i] selects the expectation for both.
    const IntraAnyPredFn lbd[] = {ryx_dc_predictor,    ryx_dc_top_predictor, ryx_dc_left_predictor,
                                  ryx_dc_128_predictor, ryx_paeth_predictor,  ryx_smooth_predictor,
                                  ryx_smooth_v_predictor, ryx_smooth_h_predictor};
    const IntraHighAnyPredFn hbd[] = {ryx_highbd_dc_predictor,    ryx_highbd_dc_top_predictor,
                                      ryx_highbd_dc_left_predictor, ryx_highbd_dc_128_predictor,
                                      ryx_highbd_paeth_predictor,  ryx_highbd_smooth_predictor,
                                      ryx_highbd_smooth_v_predictor, ryx_highbd_smooth_h_predictor};
    const Kind kinds[] = {K_DC, K_DC_TOP, K_DC_LEFT, K_DC_128, K_PAETH, K_SMOOTH, K_SMOOTH_V, K_SMOOTH_H};
    for (int i = 0; i < 8; ++i)
        for (int t = 0; t < TX_SIZES_ALL; ++t) {
            const int       w = Tx_Width[t], h = Tx_Height[t];
            Edges<uint16_t> e;
            random_edges(e, 10, false);
            av1ref::Edge ra, rl;
            e.to_ref(ra, rl);
            Dest<uint16_t> d;
            // These routines take width and height as arguments, where the fixed-size kernels
            // carry them in the name.
            hbd[i](d.p(), Dest<uint16_t>::kStride, w, h, e.a(), e.l(), 10);
            EXPECT_TRUE(d.matches(expected(kinds[i], ra, rl, w, h, 10), w, h)) << i << " " << w << "x" << h;
            Edges<uint8_t> e8;
            random_edges(e8, 8, false);
            // Overwrites the 10-bit snapshot in ra and rl. Both Edges types hold the same number
            // of samples, so nothing of the old one remains in the part that is compared.
            e8.to_ref(ra, rl);
            Dest<uint8_t> d8;
            lbd[i](d8.p(), Dest<uint8_t>::kStride, w, h, e8.a(), e8.l());
            EXPECT_TRUE(d8.matches(expected(kinds[i], ra, rl, w, h, 8), w, h)) << i << " " << w << "x" << h;
        }
}

// ---------------------------------------------------------------------------
// Directional prediction with the edge preparation the block predictor does:
// corner smoothing, edge filters over the available samples, upsampling.

template <class T> struct EdgeOps;
// Gives the template below one set of names for both sample types. The 8-bit functions take no
// depth, so the last argument is dropped here.
template <> struct EdgeOps<uint8_t> {
    static void filter(uint8_t *p, int sz, int s) { ryx_av1_filter_intra_edge(p, sz, s); }
    static void upsample(uint8_t *p, int sz, int) { ryx_av1_upsample_intra_edge(p, sz); }
    static void predict(uint8_t *dst, ptrdiff_t stride, TxSize tx, const uint8_t *a, const uint8_t *l, int ua,
                        int ul, int angle, int) {
        dr_predictor_lbd(dst, stride, tx, a, l, ua, ul, angle);
    }
};
// The 16-bit upsampling and prediction need the depth to clip to; the edge filter only averages
// and therefore does without it.
template <> struct EdgeOps<uint16_t> {
    static void filter(uint16_t *p, int sz, int s) { ryx_av1_filter_intra_edge_high(p, sz, s); }
    static void upsample(uint16_t *p, int sz, int bd) { upsample_intra_edge_hbd(p, sz, bd); }
    static void predict(uint16_t *dst, ptrdiff_t stride, TxSize tx, const uint16_t *a, const uint16_t *l, int ua,
                        int ul, int angle, int bd) {
        dr_predictor_hbd(dst, stride, tx, a, l, ua, ul, angle, bd);
    }
};

// Prepares the edges with the library's own helpers in the order the AV1 process requires, corner,
// filter, upsample, then predicts and compares with the reference, which gets the untouched edges
// and does its own preparation.
template <class T>
::testing::AssertionResult check_directional(TxSize tx, int angle, int avail_w, int avail_h, int edge_filter_on,
                                             int filter_type, int bd) {
    const int w = Tx_Width[tx], h = Tx_Height[tx];
    Edges<T>  e;
    random_edges(e, bd, false);
    // Samples past the available ones repeat the last available one.
    for (int i = avail_w; i < w; ++i) e.a()[i] = e.a()[avail_w - 1];
    // Stops at h, as the loop above stops at w. The samples beyond, which angles below 90 or above
    // 180 reach, keep their random values. At least one sample has to be available, or avail_h - 1
    // would point at the corner.
    for (int i = avail_h; i < h; ++i) e.l()[i] = e.l()[avail_h - 1];
    av1ref::Edge ra, rl;
    // Taken after the padding and before any filtering, because the library helpers below modify
    // the edges in place.
    e.to_ref(ra, rl);
    const av1ref::Pred want =
        av1ref::directional(ra, rl, angle, w, h, avail_w, avail_h, edge_filter_on, filter_type, bd);

    int ua = 0, ul = 0;
    if (edge_filter_on) {
        if (angle != 90 && angle != 180) {
            // Only angles between 90 and 180 use both edges and so meet at the corner. The size
            // limit lets 8x16 (24) through but not 8x8 (16) or 4x16 (20).
            if (angle > 90 && angle < 180 && w + h >= 24) {
                // Computed from the snapshot, then stored into both arrays before the filters run,
                // since the corner is the first sample of each filter's input.
                const T corner = (T)av1ref::filter_corner(ra, rl);
                e.a()[-1] = e.l()[-1] = corner;
            }
            // The filter starts at the corner, hence a() - 1 and the + 1 in the length. Below 90
            // degrees the prediction runs on into the above-right samples, so h more are filtered.
            if (angle < 180)
                EdgeOps<T>::filter(e.a() - 1, avail_w + 1 + (angle < 90 ? h : 0),
                                   intra_edge_filter_strength(w, h, angle - 90, filter_type));
            // Mirror of the above row: the sides swap places in the strength call, the angle is
            // measured from 180, and beyond 180 degrees w samples from below-left are added.
            if (angle > 90)
                EdgeOps<T>::filter(e.l() - 1, avail_h + 1 + (angle > 180 ? w : 0),
                                   intra_edge_filter_strength(h, w, angle - 180, filter_type));
        }
        // Whether upsampling applies is decided for each edge by its own angle. The flags are kept
        // because the predictor must know that a marked edge has twice the density and step
        // through it accordingly.
        ua = edge_upsample_needed(w, h, angle - 90, filter_type);
        if (angle < 180 && ua)
            EdgeOps<T>::upsample(e.a(), w + (angle < 90 ? h : 0), bd);
        // Follows the filtering: upsampling interpolates between already filtered samples. Unlike
        // the filter it takes the pointer to element 0 and a count without the corner.
        ul = edge_upsample_needed(h, w, angle - 180, filter_type);
        if (angle > 90 && ul)
            EdgeOps<T>::upsample(e.l(), h + (angle > 180 ? w : 0), bd);
    }
    Dest<T> d;
    EdgeOps<T>::predict(d.p(), Dest<T>::kStride, tx, e.a(), e.l(), ua, ul, angle, bd);
    return d.matches(want, w, h);
}

TEST_F(IntraPredTest, DirectionalMatchesAv1ProcessAllAnglesSizesDepths) {
    // Relies on the directional modes being consecutive in the enum.
    for (int mode = V_PRED; mode <= D67_PRED; ++mode)
        for (int delta = -3; delta <= 3; ++delta) {
            // Each nominal angle is moved by -9 to +9 degrees in steps of 3, so D45 covers 36 to
            // 54.
            const int angle = Mode_To_Angle[mode] + 3 * delta;
            for (int t = 0; t < TX_SIZES_ALL; ++t)
                for (int variant = 0; variant < 4; ++variant) {
                    const TxSize tx = (TxSize)t;
                    const int    w = Tx_Width[t], h = Tx_Height[t];
                    // Variant 0 has the edge filter off, 1 has it on with type 0, 2 on with type
                    // 1, and 3 on with type 0 and partly available edges.
                    const int    on = variant != 0, type = variant == 2;
                    // The last variant has only part of the above row and left column.
                    const int aw = variant == 3 ? 1 + ryx_test_rand() % w : w;
                    // Gives 1 to h and never 0, because the padding repeats the last available
                    // sample and needs one to exist.
                    const int ah = variant == 3 ? 1 + ryx_test_rand() % h : h;
                    SCOPED_TRACE(::testing::Message() << "angle " << angle << " " << w << "x" << h << " filter "
                                                      << on << " type " << type << " avail " << aw << "," << ah);
                    ASSERT_TRUE(check_directional<uint8_t>(tx, angle, aw, ah, on, type, 8));
                    // The 16-bit path is run at depth 8 too, as in the non-directional test.
                    for (int bd : {8, 10, 12})
                        ASSERT_TRUE(check_directional<uint16_t>(tx, angle, aw, ah, on, type, bd));
                }
        }
}

TEST_F(IntraPredTest, DirectionalWorkedCases) {
    Edges<uint8_t> e;
    // Both edges rise by one per sample, so a predicted value tells which sample it came from: 104
    // is above[4]. The corners differ, 99 above and 9 at the left.
    for (int i = -1; i < 64; ++i) e.a()[i] = (uint8_t)(100 + i), e.l()[i] = (uint8_t)(10 + i);
    uint8_t dst[64 * 64];
    // D45 on 4x4: row i reads above[i + 1 .. i + 4], clamped at above[7].
    dr_predictor_lbd(dst, 64, TX_4X4, e.a(), e.l(), 0, 0, 45);
    EXPECT_EQ(dst[0 * 64 + 0], 101);
    EXPECT_EQ(dst[0 * 64 + 3], 104);
    EXPECT_EQ(dst[3 * 64 + 0], 104);
    EXPECT_EQ(dst[3 * 64 + 3], 107);
    // D135: (0, 0) is the corner, (1, 0) the first left sample.
    dr_predictor_lbd(dst, 64, TX_8X8, e.a(), e.l(), 0, 0, 135);
    // 99 shows that the corner is taken from the above array; the left array holds 9 there.
    EXPECT_EQ(dst[0], 99);
    EXPECT_EQ(dst[64], 10);
    // D203 - 3 (194) is zone 3 with dy = 15.
    dr_predictor_lbd(dst, 64, TX_4X4, e.a(), e.l(), 0, 0, 194);
    // The step of 15 gives base 15 >> 6 = 0 and shift (15 >> 1) & 31 = 7, so the sample is (10 *
    // 25 + 11 * 7 + 16) >> 5 = 343 >> 5 = 10.
    EXPECT_EQ(dst[0], (e.l()[0] * (32 - 7) + e.l()[1] * 7 + 16) >> 5); // y = 15: base 0, shift 7
    // Exact 90 and 180 are the V and H predictions.
    uint8_t ref[64 * 64];
    for (int t = 0; t < TX_SIZES_ALL; ++t) {
        dr_predictor_lbd(dst, 64, (TxSize)t, e.a(), e.l(), 0, 0, 90);
        ryx_intra_pred[V_PRED][t](ref, 64, e.a(), e.l());
        // Compares row by row over the block's width only, because the rest of both buffers holds
        // leftovers from other sizes.
        for (int r = 0; r < Tx_Height[t]; ++r) ASSERT_EQ(0, memcmp(dst + r * 64, ref + r * 64, Tx_Width[t]));
        dr_predictor_lbd(dst, 64, (TxSize)t, e.a(), e.l(), 0, 0, 180);
        ryx_intra_pred[H_PRED][t](ref, 64, e.a(), e.l());
        for (int r = 0; r < Tx_Height[t]; ++r) ASSERT_EQ(0, memcmp(dst + r * 64, ref + r * 64, Tx_Width[t]));
    }
    // Angles outside the three zones write nothing.
    memset(dst, 7, sizeof(dst));
    // 0 and 270 are the outer limits and belong to no zone: zone 1 lies strictly above 0 and zone
    // 3 strictly below 270.
    dr_predictor_lbd(dst, 64, TX_4X4, e.a(), e.l(), 0, 0, 0);
    dr_predictor_lbd(dst, 64, TX_4X4, e.a(), e.l(), 0, 0, 270);
    EXPECT_EQ(dst[0], 7);
    EXPECT_EQ(dst[3 * 64 + 3], 7);
}

// The zone kernels at their boundary steps (dx = dy = 1), where rows run to
// the far end of the edge, and with upsampled edges of every short size.
TEST_F(IntraPredTest, ZoneKernelsAtExtremeStepsMatchAv1Arithmetic) {
    // Calls the zone kernels directly with chosen steps, which the angle-based entry points would
    // not allow, and works out the expected samples here instead of through the reference.
    for (int t = 0; t < TX_SIZES_ALL; ++t) {
        const int      w = Tx_Width[t], h = Tx_Height[t];
        Edges<uint8_t> e;
        random_edges(e, 8, false);
        Dest<uint8_t> d;
        // The comparison yields 0 or 1, so blocks with w + h up to 16 run both with and without
        // upsampling and larger ones only without. The random edge is used as if it were already
        // upsampled.
        for (int up = 0; up <= (w + h <= 16); ++up) {
            // Index of the last edge sample in use: for 4x4, 7 without and 14 with upsampling.
            const int    max_base = (w + h - 1) << up;
            av1ref::Pred z1(w * h), z3(w * h);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j) {
                    // Row i has moved (i + 1) * dx in 1/64 samples; the whole part goes to the
                    // base and the rest, in 1/32, to the shift. In row 62 that is base j, shift
                    // 31; in row 63 it is base j + 1, shift 0. With upsampling the base advances
                    // by two per column.
                    const int b1 = (((i + 1) * 1) >> (6 - up)) + (j << up), s1 = (((i + 1) << up) >> 1) & 31;
                    // Interpolating reads b1 + 1, so it is allowed only below max_base; from there
                    // on the last sample is repeated.
                    z1[i * w + j] = b1 < max_base ? (e.a()[b1] * (32 - s1) + e.a()[b1 + 1] * s1 + 16) >> 5
                                                  : e.a()[max_base];
                    // Zone 3 is the same arithmetic with rows and columns exchanged and the left
                    // edge as the source.
                    const int b3 = (((j + 1) * 1) >> (6 - up)) + (i << up), s3 = (((j + 1) << up) >> 1) & 31;
                    z3[i * w + j] = b3 < max_base ? (e.l()[b3] * (32 - s3) + e.l()[b3 + 1] * s3 + 16) >> 5
                                                  : e.l()[max_base];
                }
            ryx_av1_dr_prediction_z1(d.p(), Dest<uint8_t>::kStride, w, h, e.a(), e.l(), up, 1, 1);
            EXPECT_TRUE(d.matches(z1, w, h)) << w << "x" << h << " up " << up;
            ryx_av1_dr_prediction_z3(d.p(), Dest<uint8_t>::kStride, w, h, e.a(), e.l(), up, 1, 1);
            EXPECT_TRUE(d.matches(z3, w, h)) << w << "x" << h << " up " << up;
        }
        // Steep zone 1 (dx = 1023): rows past the edge's end take its last sample.
        ryx_av1_dr_prediction_z1(d.p(), Dest<uint8_t>::kStride, w, h, e.a(), e.l(), 0, 1023, 1);
        // For 4x4 the last row has moved 4 * 1023 >> 6 = 63 samples, far past index 7, so the
        // block's last sample must be the edge's final one.
        EXPECT_EQ(d.p()[(h - 1) * Dest<uint8_t>::kStride + w - 1], e.a()[w + h - 1]);
        // Steep zone 3 (dy = 1023): columns past the edge's end take its last sample.
        ryx_av1_dr_prediction_z3(d.p(), Dest<uint8_t>::kStride, w, h, e.a(), e.l(), 0, 1, 1023);
        // The steep step is now the last argument, since zone 3 advances along the left edge by
        // dy.
        EXPECT_EQ(d.p()[(h - 1) * Dest<uint8_t>::kStride + w - 1], e.l()[w + h - 1]);
    }
}

// ---------------------------------------------------------------------------
// Edge kernels on their own.

TEST_F(IntraPredTest, EdgeFilterMatchesAv1Process) {
    // 129 is the longest edge a 64x64 block can ask for: 64 + 64 samples and the corner. A size of
    // 1 is the corner alone, and strength 0 is included as the case without filtering.
    for (int sz = 1; sz <= 129; ++sz)
        for (int strength = 0; strength <= 3; ++strength)
            for (int bd : {8, 10, 12}) {
                Edges<uint8_t>  e8;
                Edges<uint16_t> e16;
                random_edges(e8, 8, false);
                random_edges(e16, bd, false);
                av1ref::Edge r8, r16, unused;
                // Only the above edge is tested, so the copy of the left one goes into a throwaway
                // object.
                e8.to_ref(r8, unused);
                e16.to_ref(r16, unused);
                // The kernel's p[0] is AboveRow[-1].
                av1ref::edge_filter(r8, sz, strength);
                // The reference works on its own copy, so both sides start from the same
                // unfiltered samples.
                av1ref::edge_filter(r16, sz, strength);
                ryx_av1_filter_intra_edge(e8.a() - 1, sz, strength);
                ryx_av1_filter_intra_edge_high(e16.a() - 1, sz, strength);
                // Includes the margin before the corner and the samples after sz, so a change
                // outside the filtered range fails as well.
                for (int i = -av1ref::kMargin; i < 2 * 128; ++i) {
                    ASSERT_EQ(e8.a()[i], r8[i]) << "8-bit sz " << sz << " strength " << strength << " i " << i;
                    ASSERT_EQ(e16.a()[i], r16[i])
                        << "bd " << bd << " sz " << sz << " strength " << strength << " i " << i;
                }
            }
}

TEST_F(IntraPredTest, EdgeUpsampleMatchesAv1Process) {
    // The size counts the samples from element 0 on, without the corner.
    for (int sz = 1; sz <= 24; ++sz)
        for (int trial = 0; trial < 4; ++trial)
            for (int bd : {8, 10, 12}) {
                // Alternating extremes drive the 4-tap filter past both clip limits.
                Edges<uint8_t>  e8;
                Edges<uint16_t> e16;
                random_edges(e8, 8, false);
                random_edges(e16, bd, false);
                if (trial == 0)
                    for (int i = -1; i < sz; ++i) {
                        // i = -1 counts as odd, so the corner gets the maximum and the edge reads
                        // 255, 0, 255, 0 from there. This replaces the random values of the first
                        // trial only.
                        e8.a()[i]  = (uint8_t)((i & 1) ? 255 : 0);
                        e16.a()[i] = (uint16_t)((i & 1) ? (1 << bd) - 1 : 0);
                    }
                av1ref::Edge r8, r16, unused;
                e8.to_ref(r8, unused);
                e16.to_ref(r16, unused);
                av1ref::edge_upsample(r8, sz, 8);
                av1ref::edge_upsample(r16, sz, bd);
                // Works in place and roughly doubles the number of samples, starting at element
                // -2, so the input must have been copied for the reference beforehand.
                ryx_av1_upsample_intra_edge(e8.a(), sz);
                upsample_intra_edge_hbd(e16.a(), sz, bd);
                // Starting at the margin covers element -2, which upsampling writes, and the
                // samples before it, which must stay as they were.
                for (int i = -av1ref::kMargin; i < 2 * 128; ++i) {
                    ASSERT_EQ(e8.a()[i], r8[i]) << "8-bit sz " << sz << " i " << i;
                    ASSERT_EQ(e16.a()[i], r16[i]) << "bd " << bd << " sz " << sz << " i " << i;
                }
            }
}

TEST_F(IntraPredTest, EdgeStrengthAndUpsampleSelectionMatchAv1) {
    for (int t0 = 0; t0 < TX_SIZES_ALL; ++t0)
        for (int type = 0; type <= 1; ++type)
            for (int delta = -90; delta <= 90; ++delta) {
                const int w = Tx_Width[t0], h = Tx_Height[t0];
                // The two sides take delta and type in opposite order.
                EXPECT_EQ(edge_upsample_needed(w, h, delta, type), av1ref::use_upsample(w, h, type, delta))
                    << w << "x" << h << " type " << type << " delta " << delta;
                // Delta 0 is the exact vertical or horizontal, which is never filtered.
                const int want = delta ? av1ref::filter_strength(w, h, type, delta) : 0;
                EXPECT_EQ(intra_edge_filter_strength(w, h, delta, type), want)
                    << w << "x" << h << " type " << type << " delta " << delta;
            }
}

// ---------------------------------------------------------------------------
// Neighbour availability.

// Coding order of the blocks of one size in a 128x128 superblock from the
// interleaved (Morton) bits of the square's row and column; with
// `vertical_split` the last level visits the left squares first.
std::vector<std::vector<int>> morton_order(int bw4, int bh4, bool vertical_split) {
    // Sizes are in units of 4 samples, and 32 of them span the superblock. A non-square block is
    // placed in a square of its longer side, which holds per_square of them: 2 for 16x8, 4 for
    // 16x4.
    const int side = std::max(bw4, bh4), rows = 32 / bh4, cols = 32 / bw4, per_square = side / std::min(bw4, bh4);
    std::vector<std::vector<int>> order(rows, std::vector<int>(cols));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int sr = i * bh4 / side, sc = j * bw4 / side; // the square of side `side`
            int       code = 0;
            // Five bits suffice for up to 32 squares per side. From the highest bit down, each
            // level adds a quadrant number, r * 2 + c, so top-left comes first, then top-right,
            // bottom-left and bottom-right. Using c * 2 + r at the last level visits the left pair
            // first.
            for (int bit = 4; bit >= 0; --bit) {
                const int r = (sr >> bit) & 1, c = (sc >> bit) & 1;
                code        = code * 4 + (vertical_split && bit == 0 ? c * 2 + r : r * 2 + c);
            }
            // Position inside the square, counted downwards for wide blocks and to the right for
            // tall ones. For 16x8 at i = 3, j = 1 the square is (1, 1) with code 3, within is 1,
            // and the order is 3 * 2 + 1 = 7.
            const int within = bw4 > bh4 ? i - sr * side / bh4 : j - sc * side / bw4;
            order[i][j]      = code * per_square + within;
        }
    return order;
}

TEST_F(IntraPredTest, OrderTablesFollowTheSuperblockCodingOrder) {
    // For 16x16 blocks each byte is one row of eight, lowest bit leftmost. The second byte of
    // tr16, 85, marks columns 0, 2, 4 and 6.
    const uint8_t tr16[8] = {255, 85, 119, 85, 127, 85, 119, 85}, bl16[8] = {84, 16, 84, 0, 84, 16, 84, 0};
    const uint8_t vtr16[8] = {255, 0, 119, 0, 127, 0, 119, 0};
    EXPECT_EQ(0, memcmp(top_right_order_table(0, BLOCK_16X16), tr16, 8));
    EXPECT_EQ(0, memcmp(bottom_left_order_table(0, BLOCK_16X16), bl16, 8));
    EXPECT_EQ(0, memcmp(top_right_order_table(6, BLOCK_16X16), vtr16, 8));
    EXPECT_EQ(0, memcmp(top_right_order_table(7, BLOCK_16X16), vtr16, 8));
    for (int b = 0; b < BLOCK_SIZES_ALL; ++b)
        for (int partition = 0; partition < 10; ++partition) {
            const BlockSize bs = (BlockSize)b;
            const int       bw4 = Num_4x4_Blocks_Wide[b], bh4 = Num_4x4_Blocks_High[b];
            // Partitions 6 and 7 use the left-first order, but only for square blocks larger than
            // 4x4; other shapes keep the common order.
            const bool      vert = (partition == 6 || partition == 7) && bw4 == bh4 && bw4 > 1;
            const auto      order = morton_order(bw4, bh4, vert);
            const int       rows = 32 / bh4, cols = 32 / bw4;
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < cols; ++j) {
                    const int  k  = i * cols + j;
                    // The row above the superblock counts as done, so the first row is set
                    // throughout. Below it, the last column has no neighbour to its right inside
                    // the superblock. Otherwise the neighbour must come earlier in the order.
                    const bool tr = i == 0 || (j + 1 < cols && order[i - 1][j + 1] < order[i][j]);
                    // Column 0 is left clear in the table. The availability function still reports
                    // 1 for a block there, as the case for the superblock's left column below
                    // shows, so that answer does not come from this bit.
                    const bool bl = j > 0 && i + 1 < rows && order[i + 1][j - 1] < order[i][j];
                    // Block k is bit k & 7 of byte k >> 3. For 16x16 at i = 1, j = 2, k is 10: bit
                    // 2 of byte 1, which is set because (0, 3) has order 5 and (1, 2) has order 6.
                    ASSERT_EQ((top_right_order_table(partition, bs)[k >> 3] >> (k & 7)) & 1, tr)
                        << "size " << b << " partition " << partition << " block " << i << "," << j;
                    ASSERT_EQ((bottom_left_order_table(partition, bs)[k >> 3] >> (k & 7)) & 1, bl)
                        << "size " << b << " partition " << partition << " block " << i << "," << j;
                }
        }
}

TEST_F(IntraPredTest, NeighbourAvailabilityCases) {
    // One row serves both functions. have is the first availability flag, the row above or the
    // samples below, and have2 the second, the right or the left side. Offsets are in units of 4
    // samples of the plane, and ss is used for both directions.
    struct Case {
        const char *what;
        int         top_right; // 1: top_right_available, 0: bottom_left_available
        int         sb;
        BlockSize   bs;
        int         mi_row, mi_col, have, have2, partition;
        TxSize      tx;
        int         row_off, col_off, ss, want;
    };
    // Example: the 16x16 block at mi 4, 4 is i = 1, j = 1, so bit 1 of the byte 85, which is
    // clear: its above-right block is coded later. The VERT_A row differs from the one before the
    // previous only in column and partition, and shows the left-first order making the below-left
    // block available.
    const Case cases[] = {
        {"no row above", 1, 64, BLOCK_16X16, 4, 4, 0, 1, 0, TX_16X16, 0, 0, 0, 0},
        {"nothing to the right", 1, 64, BLOCK_16X16, 0, 0, 1, 0, 0, TX_4X4, 0, 0, 0, 0},
        {"inside the block's top row", 1, 64, BLOCK_16X16, 4, 4, 1, 1, 0, TX_8X8, 0, 0, 0, 1},
        {"lower right quarter of the block", 1, 64, BLOCK_16X16, 4, 4, 1, 1, 0, TX_8X8, 2, 2, 0, 0},
        {"superblock's top row", 1, 64, BLOCK_16X16, 0, 4, 1, 1, 0, TX_16X16, 0, 0, 0, 1},
        {"above-right coded earlier", 1, 64, BLOCK_16X16, 4, 0, 1, 1, 0, TX_16X16, 0, 0, 0, 1},
        {"above-right in a later quad", 1, 64, BLOCK_16X16, 4, 4, 1, 1, 0, TX_16X16, 0, 0, 0, 0},
        {"superblock's right column", 1, 64, BLOCK_16X16, 4, 12, 1, 1, 0, TX_16X16, 0, 0, 0, 0},
        {"128 superblock, later 64 quad", 1, 128, BLOCK_16X16, 4, 12, 1, 1, 0, TX_16X16, 0, 0, 0, 0},
        {"128-wide: middle of the block", 1, 128, BLOCK_128X128, 0, 0, 1, 1, 0, TX_64X64, 16, 0, 0, 1},
        {"128-wide: right half, lower row", 1, 128, BLOCK_128X128, 0, 0, 1, 1, 0, TX_64X64, 16, 16, 0, 0},
        {"128-wide chroma: middle", 1, 128, BLOCK_128X128, 0, 0, 1, 1, 0, TX_32X32, 8, 0, 1, 1},
        {"left column, inside the block", 0, 64, BLOCK_16X16, 4, 4, 1, 1, 0, TX_8X8, 0, 0, 0, 1},
        {"not the left column", 0, 64, BLOCK_16X16, 4, 4, 1, 1, 0, TX_8X8, 0, 2, 0, 0},
        {"no samples below", 0, 64, BLOCK_16X16, 0, 0, 0, 1, 0, TX_4X4, 0, 0, 0, 0},
        {"superblock's left column", 0, 64, BLOCK_16X16, 0, 0, 1, 1, 0, TX_16X16, 0, 0, 0, 1},
        {"superblock's bottom-left", 0, 64, BLOCK_16X16, 12, 0, 1, 1, 0, TX_16X16, 0, 0, 0, 0},
        {"below-left coded later", 0, 64, BLOCK_16X16, 0, 4, 1, 1, 0, TX_16X16, 0, 0, 0, 0},
        {"below-left coded earlier", 0, 64, BLOCK_16X16, 0, 8, 1, 1, 0, TX_16X16, 0, 0, 0, 1},
        {"VERT_A: below-left coded earlier", 0, 64, BLOCK_16X16, 0, 4, 1, 1, 6, TX_16X16, 0, 0, 0, 1},
        {"128-wide: right half's left column", 0, 128, BLOCK_128X128, 0, 0, 1, 1, 0, TX_32X32, 0, 16, 0, 1},
        {"128-wide: its bottom 64", 0, 128, BLOCK_128X128, 0, 0, 1, 1, 0, TX_64X64, 0, 16, 0, 0},
    };
    for (const Case &c : cases) {
        // Both functions take the same argument list, so the row's selector only decides which one
        // is called.
        const int got = c.top_right ? top_right_available(c.sb, c.bs, c.mi_row, c.mi_col, c.have, c.have2,
                                                          c.partition, c.tx, c.row_off, c.col_off, c.ss, c.ss)
                                    : bottom_left_available(c.sb, c.bs, c.mi_row, c.mi_col, c.have, c.have2,
                                                            c.partition, c.tx, c.row_off, c.col_off, c.ss, c.ss);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(IntraPredTest, ChromaReferenceSizeAndEdgeCorner) {
    struct Case {
        BlockSize in;
        int       ss_x, ss_y;
        BlockSize want;
    };
    // A side of 4 becomes 8 only in a subsampled direction, as a 4-long side would leave just 2
    // chroma samples: 4x16 becomes 8x16 with horizontal subsampling and stays 4x16 with vertical
    // only.
    const Case cases[] = {
        {BLOCK_4X4, 1, 1, BLOCK_8X8},   {BLOCK_4X8, 1, 1, BLOCK_8X8},     {BLOCK_8X4, 1, 1, BLOCK_8X8},
        {BLOCK_4X16, 1, 1, BLOCK_8X16}, {BLOCK_16X4, 1, 1, BLOCK_16X8},   {BLOCK_8X8, 1, 1, BLOCK_8X8},
        {BLOCK_4X4, 1, 0, BLOCK_8X4},   {BLOCK_4X8, 1, 0, BLOCK_8X8},     {BLOCK_4X16, 1, 0, BLOCK_8X16},
        {BLOCK_16X4, 1, 0, BLOCK_16X4}, {BLOCK_4X4, 0, 1, BLOCK_4X8},     {BLOCK_8X4, 0, 1, BLOCK_8X8},
        {BLOCK_16X4, 0, 1, BLOCK_16X8}, {BLOCK_4X16, 0, 1, BLOCK_4X16},   {BLOCK_4X4, 0, 0, BLOCK_4X4},
        {BLOCK_64X16, 1, 1, BLOCK_64X16}, {BLOCK_128X128, 1, 1, BLOCK_128X128},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chroma_reference_block_size(c.in, c.ss_x, c.ss_y), c.want) << c.in << " " << c.ss_x << c.ss_y;

    // Element 1 of each array is element 0 of the edge; element 0 the corner.
    uint8_t a8[2] = {20, 30}, l8[2] = {0, 10};
    // The result, 328 >> 4 = 20, must be stored in both corners, so the left one changes from 0 to
    // 20.
    smooth_edge_corner(a8 + 1, l8 + 1); // (5 * 10 + 6 * 20 + 5 * 30 + 8) >> 4
    EXPECT_EQ(a8[0], 20);
    EXPECT_EQ(l8[0], 20);
    uint8_t b8[2] = {0, 255}, m8[2] = {77, 255};
    // The above corner of 0 enters with weight 6, which gives 2558 >> 4 = 159. The 77 in the left
    // array must have no effect and is overwritten.
    smooth_edge_corner(b8 + 1, m8 + 1); // the left corner is not read: (5 * 255 + 5 * 255 + 8) >> 4
    EXPECT_EQ(b8[0], 159);
    EXPECT_EQ(m8[0], 159);
    uint16_t a16[2] = {4095, 4095}, l16[2] = {0, 4095};
    // At the 12-bit maximum the weights sum to 16, so (16 * 4095 + 8) >> 4 gives 4095 again, with
    // no overshoot from the rounding.
    smooth_edge_corner_hbd(a16 + 1, l16 + 1);
    EXPECT_EQ(a16[0], 4095);
    EXPECT_EQ(l16[0], 4095);
}

} // namespace
