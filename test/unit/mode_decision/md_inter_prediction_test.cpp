/*
 * Inter prediction services of mode decision, the temporal filter and
 * global motion: the warp error, the temporal-filter block prediction, the
 * mask-search kernels, the curve-fit and Laplacian models, the wedge and
 * difference-weighted searches against brute force, the interpolation
 * filter search, its context, and the compound prediction store.
 */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"

#include "support/av1_inter_pred_reference.h"
#include "common/block_geometry.h"
#include "mode_decision/compound_search.h"
#include "prediction/convolve.h"
#include "prediction/inter_masks.h"
#include "prediction/inter_prediction.h"
#include "support/log_capture.h"
#include "prediction/obmc_prediction.h"
#include "mode_decision/md_inter_prediction.h"
#include "mode_decision/md_context.h"
#include "support/md_scene.h"
#include "picture/pcs.h"
#include "transform/quantize.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"
#include "base/sys_resource_manager.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "temporal_filter/tf_warp_prediction.h"
#include "prediction/warped_motion.h"

namespace {

// Returns a value from lo to hi with both ends included. It joins two draws, one shifted up by 15
// bits, and reduces the result modulo hi - lo + 1, so rnd(0, 3) takes the remainder by 4 and gives
// 0 to 3. The caller must keep lo <= hi, because a span of zero would divide by zero.
int rnd(int lo, int hi) {
    return lo + (int)((((uint32_t)ryx_test_rand() << 15) | (uint32_t)ryx_test_rand()) % (uint32_t)(hi - lo + 1));
}

/* ---- Warp error ---- */

struct Plane8 {
    // The stride is seven more than the width on purpose: a kernel that steps by the width instead
    // of the stride reads the wrong samples, and the sums no longer match.
    int                  w, h, stride;
    std::vector<uint8_t> v;
    // The seven columns past the width get random values too. The buffer has no border on any
    // side, so a warp that points outside the picture depends on the width and height handed to
    // the predictor.
    Plane8(int w_, int h_) : w(w_), h(h_), stride(w_ + 7), v((size_t)(w_ + 7) * h_) {
        for (auto &x : v) x = (uint8_t)(ryx_test_rand() & 255);
    }
};

// Draws models until the reference shear derivation accepts one, so callers can rely on a finite
// warp error. Coefficients have 16 fraction bits: 65536 is 1.0, and 4000 is a change of about 6
// percent in scale or rotation. The loop has no limit on attempts and depends on these small
// ranges being accepted often enough.
WarpedMotionParams valid_model() {
    for (;;) {
        WarpedMotionParams m{};
        m.wmtype   = AFFINE;
        m.wmmat[2] = 65536 + rnd(-4000, 4000);
        m.wmmat[3] = rnd(-4000, 4000);
        m.wmmat[4] = rnd(-4000, 4000);
        m.wmmat[5] = 65536 + rnd(-4000, 4000);
        // The translation is a whole part of -5 to 5 samples plus a non-negative fraction, so it
        // lies from -5 to just under 6 samples.
        m.wmmat[0] = rnd(-5, 5) * 65536 + rnd(0, 65535);
        m.wmmat[1] = rnd(-5, 5) * 65536 + rnd(0, 65535);
        if (av1_ref::setup_shear(m.wmmat).valid)
            return m;
    }
}

/* The SAD of the whole region warped at once, split into 32 x 32 blocks. */
int64_t brute_force_warp_error(const WarpedMotionParams &m, const Plane8 &ref, const Plane8 &cur, int p_col, int p_row,
                               int w, int h, bool checkerboard) {
    // The prediction is packed with a stride of w, while the current picture is read at the offset
    // (p_col, p_row) with its own stride. Both indexes in the sum below must keep that difference.
    std::vector<uint8_t> pred((size_t)w * h);
    ConvolveParams       cp{};
    set_convolve_rounding(&cp, 0, 8);
    warp_block_lbd(&m, ref.v.data(), ref.w, ref.h, ref.stride, pred.data(), p_col, p_row, w, h, w, 0, 0, &cp);
    int64_t sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Block indexes count from the region's corner, not from the picture's. In
            // checkerboard mode the blocks with an even index sum are left out, so the top-left
            // block does not count. For a 33 x 65 region the counted parts are 1 x 32, 32 x 32 and
            // 1 x 1 samples.
            const int bx = x / 32, by = y / 32;
            if (checkerboard && ((bx + by) & 1) == 0)
                continue;
            sum += abs(pred[(size_t)y * w + x] - cur.v[(size_t)(p_row + y) * cur.stride + p_col + x]);
        }
    // Half of the pattern was skipped, so the sum is doubled to compare with a full measurement.
    // The factor is a plain 2, even when cut-off blocks at the right and bottom make the counted
    // share differ from one half.
    return checkerboard ? 2 * sum : sum;
}

// Compares the block-by-block error with one warp of the full region. The sizes include regions
// that are no multiple of 32, such as 33 x 65, which leaves strips one sample wide and one row
// high, and regions with a non-zero origin. INT64_MAX as the best error so far keeps the early
// exit from cutting the sum short.
TEST(WarpErrorTest, EqualsTheSadOfTheWarpedRegion) {
    init_tables();
    Plane8 ref(120, 100), cur(120, 100);
    const struct {
        int p_col, p_row, w, h;
    } regions[] = {{0, 0, 40, 40}, {8, 16, 64, 32}, {4, 4, 100, 70}, {0, 0, 33, 65}};
    for (const auto &r : regions)
        for (const bool cb : {false, true}) {
            const WarpedMotionParams m = valid_model();
            EXPECT_EQ(ryx_aom_warp_plane_wrapper(&m, ref.v.data(), ref.w, ref.h, ref.stride, cur.v.data(), r.p_col,
                                                 r.p_row, r.w, r.h, cur.stride, 0, 0, cb, INT64_MAX),
                      brute_force_warp_error(m, ref, cur, r.p_col, r.p_row, r.w, r.h, cb))
                << r.w << "x" << r.h << " checkerboard " << cb;
        }
}

// A 64 x 64 region holds four 32 x 32 blocks. With a limit one below the first block's error, the
// measurement must end after that block and return exactly its error; going on would add the other
// three.
TEST(WarpErrorTest, StopsOnceTheBestErrorIsExceeded) {
    init_tables();
    Plane8                   ref(80, 80), cur(80, 80);
    const WarpedMotionParams m     = valid_model();
    const int64_t            first = brute_force_warp_error(m, ref, cur, 0, 0, 32, 32, false);
    // With a zero error the limit would be -1 and the expected partial sum would be 0, which would
    // say little about stopping.
    ASSERT_GT(first, 0);
    /* Not doubled in checkerboard mode: the first measured block is (32, 0). */
    EXPECT_EQ(ryx_aom_warp_plane_wrapper(&m, ref.v.data(), 80, 80, ref.stride, cur.v.data(), 0, 0, 64, 64, cur.stride,
                                         0, 0, 0, first - 1),
              first);
    // The block at (32, 0) is measured as its own region with the checkerboard off. With it on,
    // the block would be index (0, 0) of that region and would be skipped.
    const int64_t second = brute_force_warp_error(m, ref, cur, 32, 0, 32, 32, false);
    EXPECT_EQ(ryx_aom_warp_plane_wrapper(&m, ref.v.data(), 80, 80, ref.stride, cur.v.data(), 0, 0, 64, 64, cur.stride,
                                         0, 0, 1, 0),
              second);
}

/* An invalid shear is the worst error: a caller keeping the lowest error must
 * never pick it. */
TEST(WarpErrorTest, InvalidShearIsTheLargestError) {
    init_tables();
    Plane8             ref(64, 64), cur(64, 64);
    // The cross term wmmat[3] and the excess of wmmat[2] over 1.0 are both 30000. AV1 needs 4 *
    // |alpha| + 7 * |beta| to stay below 65536, and here the sum is about 330000, so the shear is
    // rejected.
    WarpedMotionParams m{};
    m.wmtype   = AFFINE;
    m.wmmat[2] = 65536 + 30000;
    m.wmmat[3] = 30000;
    m.wmmat[5] = 65536;
    for (const int type : {ROTZOOM, AFFINE}) {
        m.wmtype = type;
        EXPECT_EQ(ryx_aom_warp_plane_wrapper(&m, ref.v.data(), 64, 64, ref.stride, cur.v.data(), 0, 0, 64, 64,
                                             cur.stride, 0, 0, 0, INT64_MAX),
                  INT64_MAX);
    }
}

/* ---- Temporal-filter prediction ---- */

TEST(TfInterPredictionTest, EqualsTheAv1BlockPredictionAndSkipsOddRows) {
    init_tables();
    SequenceControlSet *scs = (SequenceControlSet *)calloc(1, sizeof(SequenceControlSet));
    scs->super_block_size   = 64;
    for (const int bd : {8, 10}) {
        for (int it = 0; it < 40; ++it) {
            // Block sides are 8, 16, 32 or 64, with width and height drawn independently.
            const int w = 8 << rnd(0, 3), h = 8 << rnd(0, 3);
            const int rw = rnd(60, 120), rh = rnd(60, 120);
            // Even iterations give the current picture the size of the reference, so there is no
            // scaling; odd ones draw a separate size and normally scale. The range of 60 to 120
            // keeps the reference at most twice the current size, which is the largest reduction
            // AV1 permits.
            const int cw = it % 2 ? rnd(60, 120) : rw, ch = it % 2 ? rnd(60, 120) : rh;
            const int pad = 160, stride = rw + 2 * pad;
            std::vector<int32_t>  samples((size_t)rw * rh);
            std::vector<uint16_t> plane((size_t)stride * (rh + 2 * pad));
            for (auto &v : samples) v = ryx_test_rand() % (1 << bd);
            // Builds the bordered plane the predictor reads by repeating the edge samples. With a
            // border of 160, rows 0 to 160 are all copies of picture row 0. The reference model
            // gets the same values by clamping coordinates on the unpadded samples, so the two
            // agree outside the picture as well.
            for (int r = 0; r < rh + 2 * pad; ++r)
                for (int c = 0; c < stride; ++c)
                    plane[(size_t)r * stride + c] =
                        (uint16_t)samples[(size_t)ryx_clamp(r - pad, 0, rh - 1) * rw + ryx_clamp(c - pad, 0, rw - 1)];
            // The narrowed copy is used at 8 bits only. At 10 bits the conversion drops the upper
            // bits, and the 16-bit plane is passed through a byte pointer instead, with its stride
            // still counted in samples.
            std::vector<uint8_t> plane8(plane.begin(), plane.end());
            UdPictureBufferDesc  ref{};
            ref.plane_y  = bd > 8 ? (uint8_t *)plane.data() : plane8.data();
            ref.stride_y = (uint16_t)stride;
            ref.origin_x = ref.origin_y = (uint16_t)pad;
            ref.width    = (uint16_t)rw;
            ref.height   = (uint16_t)rh;
            // The fill value marks samples that were not written, which is how the odd rows are
            // checked when rows are skipped.
            std::vector<uint16_t> out16((size_t)128 * 128, 0x5555);
            std::vector<uint8_t>  out8((size_t)128 * 128, 0x55);
            UdPictureBufferDesc   pred{};
            pred.plane_y  = bd > 8 ? (uint8_t *)out16.data() : out8.data();
            pred.stride_y = 128;
            ScaleFactors sf;
            ryx_av1_setup_scale_factors(&sf, rw, rh, cw, ch);
            const int x = rnd(0, cw / 2), y = rnd(0, ch / 2);
            Mv        mv;
            mv.x = (int16_t)rnd(-60, 60);
            // Iterations 3, 7, 11 and so on use row skipping, and only these restrict the vertical
            // vector to whole samples: rnd(-7, 7) * 8 gives -56 to 56 in eighths of a sample.
            mv.y = (int16_t)(it % 4 == 3 ? rnd(-7, 7) * 8 : rnd(-60, 60));
            const int skip = it % 4 == 3;
            MacroBlockD xd{};
            // Distances to the picture edges are in eighths of a sample. The right and bottom ones
            // turn negative when the block reaches past the picture: with cw = 60, w = 64 and x =
            // 0 the right edge is at -32.
            xd.mb_to_left_edge = -(x * 8);
            xd.mb_to_right_edge = (cw - w - x) * 8;
            xd.mb_to_top_edge = -(y * 8);
            xd.mb_to_bottom_edge = (ch - h - y) * 8;
            MacroBlockD *xdp = &xd;
            const int    fv = rnd(0, 2), fh = rnd(0, 2);
            ryx_aom_tf_inter_prediction(scs, &sf, pack_interp_filters(fv, fh), &xdp, mv, (uint16_t)x, (uint16_t)y,
                                        (uint8_t)w, (uint8_t)h, &ref, &pred, 0, 0, (uint32_t)bd, skip);
            // The reference model takes the vector as row then column, and likewise the vertical
            // filter before the horizontal one. This matches the order of the arguments to
            // pack_interp_filters above; swapping one side alone would break the comparison.
            const int mvv[2] = {mv.y, mv.x};
            const av1_ref::ScaledStart st = av1_ref::motion_vector_scaling(cw, ch, rw, rh, 0, 0, x, y, mvv);
            const int filters[2] = {fv, fh};
            std::vector<int32_t> expected((size_t)w * h);
            av1_ref::block_inter_prediction({samples.data(), rw, rw - 1, rh - 1}, st.start_x, st.start_y, st.step_x,
                                            st.step_y, w, h, filters, av1_ref::rounding_variables(0, bd),
                                            expected.data());
            // Steps are in 1/1024 of a sample, so 1024 in both directions means an unscaled
            // reference.
            const bool scaled = st.step_x != 1024 || st.step_y != 1024;
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    const int got = bd > 8 ? out16[(size_t)r * 128 + c] : out8[(size_t)r * 128 + c];
                    // Three outcomes are told apart: odd rows under skipping must still hold the
                    // fill value, rows of unskipped or unscaled predictions must equal the
                    // reference model, and the even rows of a skipped, scaled prediction are not
                    // compared.
                    if (skip && (r & 1)) {
                        ASSERT_EQ(got, bd > 8 ? 0x5555 : 0x55) << "odd row written";
                    } else if (!skip || !scaled) {
                        ASSERT_EQ(got, av1_ref::clip1(expected[(size_t)r * w + c], bd))
                            << "bd " << bd << " it " << it << " at " << r << "," << c;
                    }
                }
        }
    }
    free(scs);
}

/* ---- Kernels of the searches ---- */

TEST(MaskSearchKernelsTest, SseDeltaSquaresAndSign) {
    // The kernels are reached through the dispatch set up here, so this has to come before the
    // first kernel call.
    setup_dispatch_cpu();
    std::vector<uint8_t>  a(64 * 40), b(64 * 40);
    std::vector<uint16_t> a16(64 * 40), b16(64 * 40);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i]   = (uint8_t)ryx_test_rand();
        b[i]   = (uint8_t)ryx_test_rand();
        // Twelve-bit values make the sums large: 64 x 40 differences of 4095 give about 4.3e10,
        // which does not fit in 32 bits, so the accumulators have 64.
        a16[i] = (uint16_t)(ryx_test_rand() & 4095);
        b16[i] = (uint16_t)(ryx_test_rand() & 4095);
    }
    // Width 17 and height 9 are no multiples of the usual vector sizes, so they exercise the
    // leftover columns and rows of the kernels.
    for (const int w : {4, 8, 17, 64})
        for (const int h : {4, 9, 40}) {
            int64_t e8 = 0, e16 = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int64_t d  = a[y * 64 + x] - b[y * 64 + x];
                    const int64_t dd = (int64_t)a16[y * 64 + x] - b16[y * 64 + x];
                    e8 += d * d;
                    e16 += dd * dd;
                }
            EXPECT_EQ(ryx_aom_sse(a.data(), 64, b.data(), 64, w, h), e8);
            EXPECT_EQ(ryx_aom_highbd_sse(a16.data(), 64, b16.data(), 64, w, h), e16);
        }
    const struct {
        // The expected value is a * a - b * b saturated to 16 bits. 200 and 10 give 39900, held at
        // 32767, and the swapped pair is held at -32768; -181 and 0 give 32761, which just fits.
        int16_t a, b, d;
    } ds[] = {{200, 10, 32767}, {10, 200, -32768}, {100, 99, 199}, {-181, 0, 32761}, {0, 0, 0}};
    for (const auto &c : ds) {
        int16_t out;
        ryx_av1_wedge_compute_delta_squares(&out, &c.a, &c.b, 1);
        EXPECT_EQ(out, c.d) << c.a << " " << c.b;
    }
    const int16_t dsv[3] = {1000, -2000, 30000};
    const uint8_t m[3]   = {64, 32, 1};
    /* 64000 - 64000 + 30000 = 30000 */
    EXPECT_EQ(ryx_av1_wedge_sign_from_residuals(dsv, m, 3, 29999), 1);
    // The sum must be strictly greater than the limit, so equality keeps sign 0. The brute-force
    // wedge search below uses the same comparison.
    EXPECT_EQ(ryx_av1_wedge_sign_from_residuals(dsv, m, 3, 30000), 0);
}

/* ---- Curve-fit model ---- */

const double kRate[4][17] = {
    {772.072881, 982.202274, 1188.037853, 1395.588773, 1584.23123, 1766.822555, 1926.743565, 2047.431137,
     2154.743767, 2277.593051, 2307.452938, 2397.654644, 2558.591037, 2787.944296, 3083.396602, 3442.630134,
     3645.440541},
    {647.928463, 817.489721, 999.260562, 1197.062998, 1378.926484, 1552.663779, 1692.451951, 1822.16272, 1966.686071,
     2033.700134, 2161.688858, 2334.023491, 2549.665519, 2810.107395, 3116.841567, 3471.360486, 3667.005616},
    {547.26859, 680.02254, 834.529973, 1008.264989, 1173.971886, 1330.510941, 1466.923387, 1586.515722, 1746.648696,
     1909.075485, 2060.1592, 2259.762505, 2497.447898, 2775.367434, 3095.67317, 3460.517161, 3660.31352},
    {323.326511, 380.443211, 441.214916, 512.9, 592.364455, 661.940693, 724.800679, 873.050019, 939.292954,
     1033.893184, 1219.174326, 1471.648357, 1790.093491, 2176.617364, 2633.327614, 3162.331876, 3454.602899}};
// The row is chosen by the error per sample: the first up to and including 16, the second above
// it. The rows differ only in their first six columns; from the seventh on they are equal.
const double kDist[2][17] = {
    {1.035921, 0.574895, 0.314123, 0.17144, 0.092762, 0.049324, 0.027008, 0.015539, 0.008733, 0.008105, 0.004065,
     0.002848, 0.001865, 0.001103, 0.00055, 0.000193, 0.000085},
    {1.020728, 0.570548, 0.313825, 0.171324, 0.09275, 0.049319, 0.027008, 0.015539, 0.008733, 0.008105, 0.004065,
     0.002848, 0.001865, 0.001103, 0.00055, 0.000193, 0.000085}};

TEST(CurveFitModelTest, LookupTableByCategoryAndQuotient) {
    const struct {
        BlockSize b;
        int       category;
    } sizes[] = {{BLOCK_4X4, 0}, {BLOCK_8X16, 1}, {BLOCK_16X32, 2}, {BLOCK_64X64, 3}, {BLOCK_16X4, 0}, {BLOCK_64X16, 2}};
    for (const auto &s : sizes)
        for (int xqr = 0; xqr <= 24; ++xqr)
            for (const double mse : {3.0, 16.0, 16.5}) {
                double r, d;
                curve_fit_rd_lookup(s.b, mse, xqr, &r, &d);
                const int k = xqr >= 16 ? 16 : xqr;
                EXPECT_EQ(r, kRate[s.category][k]) << s.b << " " << xqr;
                EXPECT_EQ(d, kDist[mse > 16.0][k]) << xqr;
            }
}

TEST(CurveFitModelTest, ModelValues) {
    setup_dispatch_cpu();
    ModelFixture f(120);
    const int32_t dq    = ryx_av1_ac_quant(120, 0, 8);
    // The AC step from the quantizer table is scaled by 8 at 8 bits, so shifting by 3 gives the
    // step in sample units that the model's quotient is based on.
    const int32_t qstep = dq >> 3;
    /* sse 0: nothing. */
    int32_t rate = -1;
    // Starting both outputs at -1 shows that the zeros are really written for an error of 0.
    int64_t dist = -1;
    model_rd_from_sse(&f.pcs, BLOCK_16X16, 0, 256, &rate, &dist, f.ctx, 20000);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(dist, 0);
    /* A quotient of 2^20 uses the last entry (x = 62). */
    const int64_t sse_big = (int64_t)256 * qstep * qstep * (1 << 20);
    // A lambda of 1 makes the rate almost free, so the model's own values are returned rather than
    // those of skipping the block.
    model_rd_from_sse(&f.pcs, BLOCK_16X16, sse_big, 256, &rate, &dist, f.ctx, 1);
    const double mse = (double)sse_big / 256;
    // A 16 x 16 block uses rate row 1. The table holds values per sample, so they are multiplied
    // by the 256 samples and rounded to the nearest integer.
    EXPECT_EQ(rate, (int32_t)(256 * kRate[1][16] + 0.5));
    EXPECT_EQ(dist, (int64_t)(mse * kDist[1][16] * 256 + 0.5));
    /* A middle quotient: xqr = floor(log2(q)). */
    const int64_t sse_mid = (int64_t)256 * qstep * qstep * 5; /* q = 5: xqr 2 */
    model_rd_from_sse(&f.pcs, BLOCK_16X16, sse_mid, 256, &rate, &dist, f.ctx, 1);
    EXPECT_EQ(rate, (int32_t)(256 * kRate[1][2] + 0.5));
    /* Coding costs more than skipping (distortion sse << 4). */
    model_rd_from_sse(&f.pcs, BLOCK_16X16, 300, 256, &rate, &dist, f.ctx, 1u << 30);
    // The very large lambda makes the modelled rate cost more than leaving the residual uncoded,
    // so the result is rate 0 and distortion 300 * 16 = 4800.
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(dist, 300 << 4);
}

/* ---- Wedge and difference-weighted searches against brute force ---- */

struct SearchScene {
    // Each scene gets a random quantizer index, so repeated runs reach different parts of the
    // curve-fit model.
    ModelFixture         f{rnd(20, 230)};
    BlockSize            bsize;
    int                  bw, bh, n;
    std::vector<uint8_t> src, p0, p1;
    std::vector<int16_t> r1, d10;
    // The fixture keeps pointers to this descriptor and to the geometry below, and the descriptor
    // points into src. A scene must therefore stay where it was built: a copied or moved scene
    // would still point at the old object.
    UdPictureBufferDesc  input{};
    BlockGeometry        g{};
    explicit SearchScene(BlockSize b) : bsize(b), bw(Block_Width[b]), bh(Block_Height[b]), n(bw * bh) {
        src.resize((size_t)n);
        p0.resize((size_t)n);
        p1.resize((size_t)n);
        r1.resize((size_t)n);
        d10.resize((size_t)n);
        for (int i = 0; i < n; ++i) {
            src[i] = (uint8_t)ryx_test_rand();
            // The first prediction lies about 30 above the source in the left half and 30 below it
            // in the right half; the second does the reverse. Their errors have opposite signs, so
            // the blend weights matter to the error and the masks get clearly different costs.
            // Clamping keeps both in the 8-bit range.
            p0[i]  = (uint8_t)ryx_clamp(src[i] + rnd(-40, 40) + (i % bw < bw / 2 ? 30 : -30), 0, 255);
            p1[i]  = (uint8_t)ryx_clamp(src[i] + rnd(-40, 40) + (i % bw < bw / 2 ? -30 : 30), 0, 255);
            // These two arrays are all a blend error needs: r1 is the source minus the second
            // prediction, and d10 is the second prediction minus the first.
            r1[i]  = (int16_t)(src[i] - p1[i]);
            d10[i] = (int16_t)(p1[i] - p0[i]);
        }
        input.plane_y    = src.data();
        input.stride_y   = (uint16_t)bw;
        f.ppcs.enhanced_picture = &input;
        g.block_size     = b;
        g.width          = (uint8_t)bw;
        g.height         = (uint8_t)bh;
        f.ctx->current_geometry = &g;
    }
    // Ranks a choice either by its squared error alone, where the extra rate is ignored, or by the
    // modelled rate and distortion. The extra rate is added before lambda is applied. With d = 10,
    // rate 1024 and lambda 512 the cost is 10 * 128 + 1024 = 2304.
    int64_t cost(int64_t sse, int32_t extra_rate, bool model, int32_t samples) const {
        if (!model)
            return sse;
        int32_t r;
        int64_t d;
        model_rd_from_sse(&f.pcs, bsize, sse, samples, &r, &d, f.ctx, f.ctx->full_lambda[0]);
        r += extra_rate;
        return d * 128 + (((int64_t)f.ctx->full_lambda[0] * r + 256) >> 9);
    }
};

/* The blend error of a mask from the residuals, computed directly. */
int64_t blend_sse(const SearchScene &s, const uint8_t *m, int n) {
    int64_t acc = 0;
    for (int i = 0; i < n; ++i) {
        // With m as the weight of the first prediction out of 64, d10 * m + 64 * r1 is 64 times
        // the source minus the blend. For r1 = 4, d10 = -2 and m = 32 it is 192, an error of 3.
        // The clamp holds the value in 16 bits before squaring.
        const int32_t t = ryx_clamp(s.d10[i] * m[i] + 64 * s.r1[i], INT16_MIN, INT16_MAX);
        acc += (int64_t)t * t;
    }
    // The errors carry a factor of 64, so their squares carry 4096. The shift by 12 removes it,
    // and adding 2048 first rounds to the nearest: 192 * 192 = 36864 becomes 9.
    return (acc + 2048) >> 12;
}

// Repeats the wedge search step by step: for each of the 16 wedge shapes it first fixes the sign
// from the residuals, then costs only that sign, and keeps the cheapest. Trying both signs by cost
// could choose differently from the search under test.
TEST(MaskSearchTest, WedgeSearchEqualsBruteForce) {
    init_tables();
    for (const BlockSize b : {BLOCK_8X8, BLOCK_8X16, BLOCK_16X8, BLOCK_16X16, BLOCK_32X32, BLOCK_8X32, BLOCK_32X8})
        for (const bool model : {false, true})
            for (int rep = 0; rep < 3; ++rep) {
                SearchScene s(b);
                s.f.ctx->compound_model_rd = model;
                int64_t r0sq = 0, r1sq = 0;
                std::vector<int64_t> ds((size_t)s.n);
                for (int i = 0; i < s.n; ++i) {
                    const int r0 = s.src[i] - s.p0[i];
                    r0sq += r0 * r0;
                    r1sq += s.r1[i] * s.r1[i];
                    // The difference of squares is saturated to 16 bits because the kernel that
                    // feeds the sign decision does the same. Unsaturated values could flip a sign.
                    ds[i] = ryx_clamp(r0 * r0 - s.r1[i] * s.r1[i], INT16_MIN, INT16_MAX);
                }
                // Half of the full mask weight of 64 applied to the total difference. If the first
                // prediction's excess error, weighted by the mask, is above this, its errors
                // gather where the mask favours it, and sign 1 selects the opposite mask. A total
                // difference of 1000 gives a limit of 32000.
                const int64_t limit = (r0sq - r1sq) * 32;
                int64_t       best  = INT64_MAX;
                int           best_i = -1, best_sign = 0;
                for (int i = 0; i < 16; ++i) {
                    const uint8_t *m0  = get_wedge_mask(i, 0, b);
                    int64_t        acc = 0;
                    for (int k = 0; k < s.n; ++k) acc += ds[k] * m0[k];
                    const int     sign = acc > limit;
                    const int64_t c    = s.cost(blend_sse(s, get_wedge_mask(i, sign, b), s.n), 0, model, s.n);
                    // The strict comparison keeps the lowest wedge index when costs are equal, so
                    // the loop order is part of the expected result.
                    if (c < best) {
                        best      = c;
                        best_i    = i;
                        best_sign = sign;
                    }
                }
                InterInterCompoundData comp{COMPOUND_WEDGE, 0, 0, 0};
                search_masked_compound_params(&s.f.pcs, s.f.ctx, &comp, b, s.p0.data(), s.p1.data(), s.r1.data(),
                                              s.d10.data());
                EXPECT_EQ(comp.wedge_index, best_i) << b << " model " << model;
                EXPECT_EQ(comp.wedge_sign, best_sign) << b << " model " << model;
            }
}

// Builds the difference-weighted mask and its inverse directly, costs both, and expects the search
// to name the cheaper one. It includes a 128 x 64 block, a size the wedge test does not cover.
TEST(MaskSearchTest, DifferenceWeightedSearchEqualsBruteForce) {
    init_tables();
    for (const BlockSize b : {BLOCK_8X8, BLOCK_16X32, BLOCK_64X64, BLOCK_128X64})
        for (const bool model : {false, true}) {
            SearchScene s(b);
            s.f.ctx->compound_model_rd = model;
            int64_t costs[2];
            for (int t = 0; t < 2; ++t) {
                std::vector<uint8_t> m((size_t)s.n);
                for (int i = 0; i < s.n; ++i) {
                    // The weight starts at 38 and grows by one for each 16 levels of difference: a
                    // difference of 80 gives 43, and its inverse 64 - 43 = 21. With 8-bit samples
                    // the largest weight is 38 + 15 = 53, so the clamp does not take effect here.
                    const int v = ryx_clamp(38 + abs(s.p0[i] - s.p1[i]) / 16, 0, 64);
                    m[i]        = (uint8_t)(t ? 64 - v : v);
                }
                costs[t] = s.cost(blend_sse(s, m.data(), s.n), 0, model, s.n);
            }
            // The mask type starts at 7, outside the two valid values, so a search that writes
            // nothing fails the check. Equal costs are expected to give type 0.
            InterInterCompoundData comp{COMPOUND_DIFFWTD, 0, 0, 7};
            search_masked_compound_params(&s.f.pcs, s.f.ctx, &comp, b, s.p0.data(), s.p1.data(), s.r1.data(),
                                          s.d10.data());
            EXPECT_EQ(comp.mask_type, costs[1] < costs[0] ? 1 : 0) << b;
        }
}

// Unlike the compound wedge search, this one uses sign 0 alone and charges the rate of the wedge
// index, though only when the model is on. Random rates make the cheapest index depend on both the
// error and the rate. The returned cost has to match as well as the index.
TEST(MaskSearchTest, InterIntraWedgeEqualsBruteForce) {
    init_tables();
    for (const BlockSize b : {BLOCK_8X8, BLOCK_16X8, BLOCK_32X32})
        for (const bool model : {false, true}) {
            SearchScene s(b);
            s.f.ctx->interintra_model_rd = model;
            for (int i = 0; i < 16; ++i) s.f.rates->wedge_idx_rate[b][i] = rnd(0, 3000);
            int64_t best   = INT64_MAX;
            int     best_i = -1;
            for (int i = 0; i < 16; ++i) {
                const int64_t c = s.cost(blend_sse(s, get_wedge_mask(i, 0, b), s.n),
                                         s.f.rates->wedge_idx_rate[b][i], model, s.n);
                if (c < best) {
                    best   = c;
                    best_i = i;
                }
            }
            int8_t idx = -1;
            EXPECT_EQ(pick_interintra_wedge(&s.f.pcs, s.f.ctx, b, s.r1.data(), s.d10.data(), 0, &idx), best);
            EXPECT_EQ(idx, best_i);
        }
    /* No wedge index for a size without wedges. */
    SearchScene s(BLOCK_64X64);
    // A value that is no wedge index, so the last check shows that the output is left alone when
    // the function returns the largest cost.
    int8_t      idx = 99;
    EXPECT_EQ(pick_interintra_wedge(&s.f.pcs, s.f.ctx, BLOCK_64X64, s.r1.data(), s.d10.data(), 0, &idx), INT64_MAX);
    EXPECT_EQ(idx, 99);
}

/* ---- Laplacian model and filter penalty ---- */

TEST(FilterModelTest, LaplacianTablesAndPenalty) {
    // The rate falls and the distortion rises with x. The row for x = 2 tests interpolation: it
    // lies halfway between x = 0 and x = 4, and (65536 + 6086) / 2 = 35811.
    const struct {
        int32_t x, rate, dist;
    } rows[] = {{0, 65536, 0}, {4, 6086, 0}, {2, 35811, 0}, {40, 4389, 3}, {245727, 0, 1023}, {100, 3719, 8}};
    for (const auto &r : rows) {
        int32_t rq, dq;
        interpolate_rd_tables(r.x, &rq, &dq);
        EXPECT_EQ(rq, r.rate) << r.x;
        EXPECT_EQ(dq, r.dist) << r.x;
    }
    int32_t rate = 1;
    int64_t dist = 1;
    laplacian_rd_model(0, 8, 20, &rate, &dist);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(dist, 0);
    const struct {
        // The penalty drops by 10 for each band of 16 quantizer values. Both ends of each band are
        // listed, so a boundary moved by one is caught.
        uint32_t qp, penalty;
    } pen[] = {{0, 130}, {10, 130}, {15, 130}, {16, 120}, {31, 120}, {32, 110}, {47, 110}, {48, 100}, {63, 100}};
    for (const auto &p : pen) EXPECT_EQ(smooth_filter_penalty(p.qp), p.penalty) << p.qp;
}

/* ---- Interpolation filter context ---- */

TEST(InterpFilterContextTest, FromTheNeighboursUsingTheFirstReference) {
    // The context is 8 for the second direction, plus 4 for a compound block, plus a value from 0
    // to 3. That value is the filter the usable neighbours agree on, or the only usable
    // neighbour's filter, and 3 if they differ or there is none. A neighbour is usable if it is
    // available and uses the block's first reference.
    MbModeInfo above{}, left{};
    MacroBlockD xd{};
    xd.above_mbmi = &above;
    xd.left_mbmi  = &left;
    const struct {
        int up, lf, above_ref, left_ref, above_f, left_f, dir, second_ref, expected;
    } cases[] = {
        {1, 1, 1, 1, 2, 2, 0, -1, 2},  /* equal */
        {1, 1, 1, 1, 2, 1, 1, -1, 11}, /* differ: base 8 + 3 */
        {1, 1, 3, 1, 2, 1, 0, -1, 1},  /* above uses another reference: the left one */
        {0, 1, 1, 1, 2, 1, 0, 4, 5},   /* compound base 4, above missing */
        {1, 0, 1, 1, 0, 1, 1, 4, 12},  /* left missing: base 12 + above 0 */
        {0, 0, 1, 1, 0, 1, 1, -1, 11}, /* none: 3 */
    };
    for (const auto &c : cases) {
        xd.up_available   = (uint8_t)c.up;
        xd.left_available = (uint8_t)c.lf;
        above.block_mi.ref_frame[0] = (int8_t)c.above_ref;
        above.block_mi.ref_frame[1] = -1;
        left.block_mi.ref_frame[0]  = (int8_t)c.left_ref;
        left.block_mi.ref_frame[1]  = -1;
        // Both directions of a neighbour carry the same filter, so changing the direction in the
        // cases affects only the base of 8 and not the filter that is read.
        above.block_mi.interp_filters = pack_interp_filters(c.above_f, c.above_f);
        left.block_mi.interp_filters  = pack_interp_filters(c.left_f, c.left_f);
        const int8_t refs[2] = {1, (int8_t)c.second_ref};
        EXPECT_EQ(ryx_aom_get_interp_filter_context(&xd, c.dir, refs), c.expected)
            << c.up << c.lf << " dir " << c.dir;
    }
}

// Follows the store through filling, a hit, and two replacements. The buffers checked show the
// layout: entries 0 to 3 hold predictions for the first vector of a pair, and those from 4 on hold
// predictions for the second.
TEST(CompoundStoreTest, KeepsFourVectorsAndAFifthReplacesTheOldest) {
    init_tables();
    MdScene s;
    reset_compound_prediction_store(s.f.ctx);
    s.f.ctx->compound_similarity_threshold = 0;
    Mv mvs[5];
    // Gives five distinct vectors, from (-20, 7) to (32, -13), none of them equal to the second
    // vector (3, -9).
    for (int i = 0; i < 5; ++i) {
        mvs[i].x = (int16_t)(i * 13 - 20);
        mvs[i].y = (int16_t)(7 - i * 5);
    }
    Mv other;
    other.x = 3;
    other.y = -9;
    for (int i = 0; i < 4; ++i) {
        s.cand.block_mi.mv[0] = mvs[i];
        s.cand.block_mi.mv[1] = other;
        prepare_compound_prediction_store(&s.f.pcs, s.f.ctx, &s.cand);
        EXPECT_EQ(s.f.ctx->pred0, s.store_bufs[i].data());
        EXPECT_EQ(s.f.ctx->pred1, s.store_bufs[4].data()); /* found again after the first */
    }
    /* A known vector is found, not predicted again. */
    s.cand.block_mi.mv[0] = mvs[1];
    prepare_compound_prediction_store(&s.f.pcs, s.f.ctx, &s.cand);
    EXPECT_EQ(s.f.ctx->pred0, s.store_bufs[1].data());
    // A full copy taken before the fifth vector arrives, so that a write to a wrong entry shows
    // up, including one in the second vector's half.
    std::vector<std::vector<uint8_t>> before = s.store_bufs;
    {
        LogCapture log(RYX_LOG_ERROR);
        s.cand.block_mi.mv[0] = mvs[4];
        prepare_compound_prediction_store(&s.f.pcs, s.f.ctx, &s.cand);
        EXPECT_EQ(log.text().find("compound store full"), std::string::npos);
    }
    EXPECT_EQ(s.f.ctx->compound_store[0].count, 4);
    EXPECT_EQ(s.f.ctx->pred0, s.store_bufs[0].data()) << "the oldest entry is replaced";
    EXPECT_EQ(s.store_bufs[0], s.single(mvs[4]));
    for (int i = 1; i < 8; ++i) EXPECT_EQ(s.store_bufs[i], before[i]) << "entry " << i << " was overwritten";
    for (int i = 1; i < 4; ++i) EXPECT_EQ(s.store_bufs[i], s.single(mvs[i])) << i;
    /* r1 and d10 of the last pair. */
    const std::vector<uint8_t> p1 = s.single(other);
    for (int k = 0; k < 256; ++k) {
        // The 16 x 16 block lies at (32, 32) in an input with a stride of 96. The residual arrays
        // are packed 16 samples per row, hence the split of k into row and column.
        EXPECT_EQ(s.r1[k], s.input_plane[(32 + k / 16) * 96 + 32 + k % 16] - p1[k]);
        EXPECT_EQ(s.d10[k], p1[k] - s.store_bufs[0][k]);
    }
    /* The replaced vector is predicted again, into the next oldest entry. */
    s.cand.block_mi.mv[0] = mvs[0];
    prepare_compound_prediction_store(&s.f.pcs, s.f.ctx, &s.cand);
    // Entries are replaced in the order they were filled, not by last use: entry 1 was looked up
    // after entries 2 and 3 were filled, yet it is the next to go.
    EXPECT_EQ(s.f.ctx->pred0, s.store_bufs[1].data());
    EXPECT_EQ(s.store_bufs[1], s.single(mvs[0]));
}

// With equal vectors the two predictions do not differ, and the function returns true. Moving the
// second one to x = 40 makes them differ by more than the threshold, and it returns false.
TEST(CompoundStoreTest, IdenticalPredictionsSkipTheMaskSearch) {
    init_tables();
    MdScene s;
    reset_compound_prediction_store(s.f.ctx);
    s.f.ctx->compound_similarity_threshold = 1;
    Mv mv;
    mv.x = 5;
    mv.y = -3;
    s.cand.block_mi.mv[0] = s.cand.block_mi.mv[1] = mv;
    EXPECT_TRUE(prepare_compound_prediction_store(&s.f.pcs, s.f.ctx, &s.cand));
    mv.x = 40;
    s.cand.block_mi.mv[1] = mv;
    EXPECT_FALSE(prepare_compound_prediction_store(&s.f.pcs, s.f.ctx, &s.cand));
}

TEST(FilterSearchTest, ChoosesTheCheapestPairInOrder) {
    init_tables();
    for (const bool dual : {false, true})
        for (const bool fullpel_mv : {true, false})
            for (int rep = 0; rep < 4; ++rep) {
                MdScene s;
                s.f.scs->seq_header.enable_dual_filter = dual;
                s.cand.block_mi.pred_mode = NEWMV;
                s.cand.block_mi.ref_frame[1] = -1;
                // Multiples of 8 are whole samples. In the other case setting the lowest bit makes
                // x odd, so at least the horizontal part has a fraction and the choice of filter
                // changes the prediction.
                s.cand.block_mi.mv[0].x = (int16_t)(fullpel_mv ? rnd(-4, 4) * 8 : rnd(-40, 40) | 1);
                s.cand.block_mi.mv[0].y = (int16_t)(fullpel_mv ? rnd(-4, 4) * 8 : rnd(-40, 40));
                s.f.ctx->full_lambda[0] = (uint32_t)rnd(100, 60000);
                for (int c = 0; c < 16; ++c)
                    for (int k = 0; k < 3; ++k) s.f.rates->interp_filter_rate[c][k] = rep == 0 ? 100 : rnd(0, 2000);
                /* Brute force with the modelled cost of every allowed pair. */
                const uint64_t lambda = s.f.ctx->full_lambda[0];
                uint64_t       best = UINT64_MAX;
                uint32_t       best_pair = 0;
                int32_t        best_rate = 0;
                // The order of these loops decides ties, because only a strictly lower cost
                // replaces the best pair. Without dual filters only the three pairs with equal
                // directions are allowed.
                for (int h = 0; h < 3; ++h)
                    for (int v = 0; v < 3; ++v) {
                        if (!dual && h != v)
                            continue;
                        BlockModeInfo mi   = s.cand.block_mi;
                        mi.interp_filters  = pack_interp_filters(v, h);
                        const int32_t rf   = ryx_av1_switchable_interp_rate(&mi, &s.f.ppcs, s.f.ctx, dual);
                        uint64_t      cost = ((uint64_t)rf * lambda + 256) >> 9;
                        // At whole samples the interpolation filter does not alter the prediction,
                        // so the pairs differ only in rate and nothing needs to be predicted.
                        if (!fullpel_mv) {
                            ryx_aom_inter_prediction(s.f.scs, &s.f.pcs, &mi, nullptr, nullptr, &s.blk, &s.g, 1, 1,
                                                     s.f.ctx, nullptr, nullptr, nullptr, &s.ref, nullptr, 32, 32,
                                                     &s.scratch, 16, 32, 1, 8, 0);
                            int32_t  rm;
                            uint64_t d;
                            model_filter_candidate_rd(&s.f.pcs, &s.scratch, s.f.ctx, 0, 0, &rm, &d, 8);
                            // The modelled residual rate and the filter rate are added before
                            // multiplying by lambda, so they are rounded once. Rounding them
                            // separately could change a close decision.
                            cost = d * 128 + (((uint64_t)(rm + rf) * lambda + 256) >> 9);
                        }
                        if (cost < best) {
                            best      = cost;
                            best_pair = mi.interp_filters;
                            best_rate = rf;
                        }
                    }
                s.f.ctx->interp_filter_search = 1;
                s.buf.total_rate = 1000;
                md_inter_prediction_core(&s.f.pcs, s.f.ctx, &s.buf, &s.ref, nullptr, 0, 8);
                EXPECT_EQ(s.cand.block_mi.interp_filters, best_pair) << "dual " << dual << " fullpel " << fullpel_mv;
                // The search must add the chosen filter's rate to the total already in the buffer.
                // Starting from 1000 tells adding apart from overwriting.
                EXPECT_EQ(s.buf.total_rate, 1000u + (uint64_t)best_rate);
                if (rep == 0 && fullpel_mv)
                    EXPECT_EQ(best_pair, 0u) << "equal costs keep the first pair";
            }
}

/* A skip-mode block is predicted with the regular filters, whatever it carries: a
 * skip-mode candidate whose search settles on other filters loses skip mode for
 * good, or a later stage would code it in skip mode and predict it with filters
 * the decoder never reads. Regular filters keep it. */
TEST(FilterSearchTest, OtherFiltersEndSkipModeForTheCandidate) {
    init_tables();
    struct Case {
        int      regular_rate, other_rate;
        bool     keeps_skip_mode;
    };
    // The first case makes regular filters expensive and the others free, so the search leaves
    // filter 0; the second reverses this. The two vectors are whole-sample, so the rate alone
    // decides.
    for (const Case &c : {Case{4000, 0, false}, Case{0, 4000, true}}) {
        MdScene s;
        s.cand.block_mi.pred_mode = NEAREST_NEARESTMV;
        s.cand.block_mi.mv[0].x   = 0; // whole samples: the rate decides
        s.cand.block_mi.mv[0].y   = 16;
        s.cand.block_mi.mv[1].x   = -8;
        s.cand.block_mi.mv[1].y   = 8;
        s.cand.block_mi.interp_filters = 0;
        s.cand.block_mi.flags |= MI_FLAG_SKIP_MODE;
        s.cand.skip_mode_allowed = 1;
        for (int k = 0; k < 16; ++k) {
            s.f.rates->interp_filter_rate[k][0] = c.regular_rate;
            s.f.rates->interp_filter_rate[k][1] = s.f.rates->interp_filter_rate[k][2] = c.other_rate;
        }
        s.f.ctx->interp_filter_search = 1;
        md_inter_prediction_core(&s.f.pcs, s.f.ctx, &s.buf, &s.ref, &s.ref, 0, 8);
        EXPECT_EQ(s.cand.block_mi.interp_filters == 0, c.keeps_skip_mode);
        // Skip mode is recorded in two places, the candidate's permission and the block's flag.
        // They must change together, or later code could see one without the other.
        EXPECT_EQ(s.cand.skip_mode_allowed, c.keeps_skip_mode ? 1 : 0);
        EXPECT_EQ((s.cand.block_mi.flags & MI_FLAG_SKIP_MODE) != 0, c.keeps_skip_mode);
    }
}

TEST(LightPassTest, Pd0DropsTheFractionOfTheVector) {
    init_tables();
    MdScene s;
    s.cand.block_mi.ref_frame[1] = -1;
    s.cand.block_mi.mv[0].x = -1; /* 1/8 left: one whole sample left */
    s.cand.block_mi.mv[0].y = 9;  /* one whole sample down */
    md_inter_prediction_light_pd0(0, s.f.ctx, &s.f.pcs, &s.buf);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(s.pred_plane[(size_t)(32 + r) * 64 + 16 + c],
                      s.ref_plane[(size_t)(160 + 33 + r) * s.ref.stride_y + 160 + 31 + c]);
}

} // namespace

namespace {

/* ---- The OBMC search target ---- */

TEST(ObmcTargetTest, WeightsTheNeighbourStripsOutOfTheSource) {
    // Places a 16 x 16 block at row 4, column 4 of a grid of 4 x 4 units, with an inter neighbour
    // above and a left side that is intra in its top half and inter in its bottom half. Only the
    // inter neighbours may change the weighted source and the mask.
    setup_dispatch_cpu();
    ModelFixture          f(100);
    const int             cols = 16, rows = 16;
    std::vector<MbModeInfo> grid((size_t)cols * rows);
    std::vector<MbModeInfo *> ptr(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) ptr[i] = &grid[i];
    const auto set_block = [&](int r0, int c0, int h4, int w4, BlockSize b, int ref) {
        for (int r = r0; r < r0 + h4; ++r)
            for (int c = c0; c < c0 + w4; ++c) {
                grid[(size_t)r * cols + c].bsize                 = b;
                grid[(size_t)r * cols + c].block_mi.ref_frame[0] = (int8_t)ref;
            }
    };
    set_block(0, 0, 16, 16, BLOCK_64X64, 0);
    set_block(2, 4, 2, 4, BLOCK_16X8, 1);  /* above: inter */
    set_block(4, 2, 2, 2, BLOCK_8X8, 0);   /* left, top half: intra */
    set_block(6, 2, 2, 2, BLOCK_8X8, 2);   /* left, bottom half: inter */
    AV1Common cm{};
    cm.mi_rows = cm.mi_cols = 16;
    MacroBlockD xd{};
    xd.n4_w = xd.n4_h = 4;
    xd.up_available = xd.left_available = 1;
    xd.mi_stride = cols;
    // Points at the block's own cell inside the pointer grid, so negative offsets reach the row
    // above and the column to the left.
    xd.mi        = &ptr[(size_t)4 * cols + 4];
    std::vector<uint8_t> src(64 * 64), above(16 * 16), left(16 * 16);
    for (auto &v : src) v = (uint8_t)ryx_test_rand();
    for (auto &v : above) v = (uint8_t)ryx_test_rand();
    for (auto &v : left) v = (uint8_t)ryx_test_rand();
    UdPictureBufferDesc in{};
    in.plane_y  = src.data();
    in.stride_y = 64;
    f.ppcs.enhanced_picture = &in;
    std::vector<int32_t> wsrc(256), mask(256);
    f.ctx->obmc_wsrc = wsrc.data();
    f.ctx->obmc_mask = mask.data();
    f.ctx->obmc_max_size = 16;
    precompute_obmc_data(&f.pcs, f.ctx, &cm, &xd, 4, 4, above.data(), 16, left.data(), 16);
    // The overlap is half the block's side, 8 samples, so the weights come from the 8-entry mask
    // for both strips.
    const uint8_t *m8 = ryx_av1_get_obmc_mask(8);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            int64_t w = 0, m = 64;
            // Rows 0 to 7 blend with the strip above. The weights of block and neighbour add up to
            // 64, and the scaling by 64 below brings the sum to 4096.
            if (i < 8) {
                w = (64 - m8[i]) * above[i * 16 + j];
                m = m8[i];
            }
            w *= 64;
            m *= 64;
            if (i >= 8 && j < 8) { /* the inter left neighbour only */
                // The left strip is applied to the result of the above step, which is first
                // brought back from a scale of 4096 to 64. In this layout the two regions do not
                // meet: rows 8 to 15 still have w = 0 and m = 4096 here.
                w = (w >> 6) * m8[j] + (left[i * 16 + j] * 64) * (64 - m8[j]);
                m = (m >> 6) * m8[j];
            }
            // The target is the source at the common scale of 4096 minus the neighbours' weighted
            // share, so a search can compare it with the block's own prediction times the mask.
            // Where no neighbour reaches, it is simply 4096 times the source.
            EXPECT_EQ(wsrc[i * 16 + j], src[(16 + i) * 64 + 16 + j] * 4096 - w) << i << "," << j;
            EXPECT_EQ(mask[i * 16 + j], m) << i << "," << j;
        }
    /* Larger than the size limit: nothing is written. */
    f.ctx->obmc_max_size = 8;
    // The 16 x 16 block is now over the limit of 8. The fill value proves that the call returns
    // without touching the array.
    std::fill(wsrc.begin(), wsrc.end(), 7);
    precompute_obmc_data(&f.pcs, f.ctx, &cm, &xd, 4, 4, above.data(), 16, left.data(), 16);
    for (int32_t v : wsrc) EXPECT_EQ(v, 7);
}

/* ---- Light PD1: the split reference through the split-plane dispatcher ---- */

TEST(LightPassTest, Pd1PredictsLumaThenTheSelectedChromaPlanes) {
    // Predicts the same block through the whole-block path and the light path and compares luma.
    // The full planes are compared, so a write outside the block would also fail.
    init_tables();
    MdScene s;
    s.cand.block_mi.ref_frame[1] = -1;
    s.cand.block_mi.mv[0].x      = 13;
    s.cand.block_mi.mv[0].y      = -6;
    s.cand.block_mi.interp_filters = pack_interp_filters(1, 2);
    /* The same block through the whole-block prediction (luma). */
    std::vector<uint8_t> expect(64 * 64, 0);
    UdPictureBufferDesc  e{};
    e.plane_y  = expect.data();
    e.stride_y = 64;
    ryx_aom_inter_prediction(s.f.scs, &s.f.pcs, &s.cand.block_mi, nullptr, nullptr, &s.blk, &s.g, 0, 0, s.f.ctx,
                             nullptr, nullptr, nullptr, &s.ref, nullptr, 32, 32, &e, 16, 32, 1, 8, 0);
    s.f.ctx->md_stage = 0;
    md_inter_prediction_light_pd1(0, s.f.ctx, &s.f.pcs, &s.buf);
    EXPECT_EQ(s.pred_plane, expect);
}

} // namespace

namespace {

TEST(InterpFilterContextTest, SwitchableRateSumsTheCodedDirections) {
    MdScene s;
    // Each rate encodes its context and filter, 100 * context + filter, so the expected sums show
    // which entries were read.
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k) s.f.rates->interp_filter_rate[c][k] = 100 * c + k;
    s.xd.up_available = s.xd.left_available = 0; /* context 3 (+8 horizontally) */
    BlockModeInfo mi = s.cand.block_mi;
    mi.ref_frame[1]  = -1;
    mi.interp_filters = pack_interp_filters(EIGHTTAP_SMOOTH, EIGHTTAP_SHARP);
    const struct {
        // With no neighbours the contexts are 3 and 11. The vertical filter, smooth, costs 301;
        // dual filtering adds the horizontal one, sharp, at 1102. A frame with a fixed filter
        // signals nothing per block, so its rate is 0.
        uint8_t frame_filter, dual;
        int32_t expected;
    } cases[] = {{SWITCHABLE, 0, 301}, {SWITCHABLE, 1, 301 + 1102}, {EIGHTTAP, 1, 0}, {EIGHTTAP_SHARP, 0, 0}};
    for (const auto &c : cases) {
        s.f.ppcs.interp_filter = c.frame_filter;
        EXPECT_EQ(ryx_av1_switchable_interp_rate(&mi, &s.f.ppcs, s.f.ctx, c.dual), c.expected);
    }
}

} // namespace

namespace {

TEST(MdInterPredictionTest, PredictsTheCandidateAndOnlyChromaOnceLumaIsValid) {
    init_tables();
    MdScene s;
    s.cand.block_mi.ref_frame[1] = -1;
    s.cand.block_mi.pred_mode    = NEWMV;
    s.cand.block_mi.mv[0].x      = 21;
    s.cand.block_mi.mv[0].y      = -14;
    s.g.has_uv                   = true;
    s.f.ctx->predict_chroma      = 1;
    /* Expected: the whole-block prediction of the candidate. */
    std::vector<uint8_t> ey(64 * 64, 0), ecb(32 * 32, 0), ecr(32 * 32, 0);
    // Copies the strides and origins of the scene's prediction picture, then redirects the planes,
    // so the expected samples land at the same offsets and full planes can be compared.
    UdPictureBufferDesc  e = s.pred;
    e.plane_y  = ey.data();
    e.plane_cb = ecb.data();
    e.plane_cr = ecr.data();
    ryx_aom_inter_prediction(s.f.scs, &s.f.pcs, &s.cand.block_mi, nullptr, nullptr, &s.blk, &s.g, 0, 0, s.f.ctx,
                             nullptr, nullptr, nullptr, &s.ref, nullptr, 32, 32, &e, 16, 32, 7, 8, 0);
    ryx_aom_md_inter_prediction(0, s.f.ctx, &s.f.pcs, &s.buf);
    EXPECT_EQ(s.pred_plane, ey);
    EXPECT_EQ(s.pred_cb, ecb);
    EXPECT_EQ(s.pred_cr, ecr);
    /* A later stage with a valid luma prediction predicts chroma only. */
    std::fill(s.pred_plane.begin(), s.pred_plane.end(), 0xEE);
    std::fill(s.pred_cb.begin(), s.pred_cb.end(), 0);
    // Both conditions are set together: a stage after the first, and a luma prediction marked as
    // valid. The fill of 0xEE then shows whether luma is written again.
    s.f.ctx->md_stage     = 1;
    s.buf.valid_luma_pred = 1;
    ryx_aom_md_inter_prediction(0, s.f.ctx, &s.f.pcs, &s.buf);
    for (uint8_t v : s.pred_plane) ASSERT_EQ(v, 0xEE);
    EXPECT_EQ(s.pred_cb, ecb);
    /* Except for a difference-weighted compound, whose chroma needs the luma mask. */
    s.cand.block_mi.ref_frame[1]  = 5;
    s.cand.block_mi.pred_mode     = NEW_NEWMV;
    s.cand.block_mi.compound_type = COMPOUND_DIFFWTD;
    s.cand.block_mi.flags |= MI_FLAG_COMPOUND_IDX;
    ryx_aom_md_inter_prediction(0, s.f.ctx, &s.f.pcs, &s.buf);
    // One sample is enough here: the block's first luma sample, at row 32 and column 16, no longer
    // holds the fill value, so luma was predicted again.
    EXPECT_NE(s.pred_plane[(size_t)32 * 64 + 16], 0xEE);
}

// Overlapped prediction made in one call must equal a plain prediction followed by a separate
// blend using strips kept in the context. It runs with and without chroma, because the strips and
// their ready flags follow the planes in use.
TEST(MdInterPredictionTest, ContextStripsGiveTheEncodePassOverlappedPrediction) {
    init_tables();
    for (const bool chroma : {false, true}) {
        MdScene s;
        s.cand.block_mi.ref_frame[1] = -1;
        s.cand.block_mi.pred_mode    = NEWMV;
        s.cand.block_mi.motion_mode  = OBMC_CAUSAL;
        s.cand.block_mi.mv[0].x      = 11;
        s.cand.block_mi.mv[0].y      = 3;
        s.g.has_uv                   = true;
        s.xd.up_available = s.xd.left_available = 1;
        s.f.ctx->predict_chroma      = chroma;
        // The context only borrows these strips, so they must outlive the calls below. Each has
        // room for three planes of 16 x 16 samples.
        std::vector<uint8_t> above(3 * 256), left(3 * 256);
        s.f.ctx->obmc_above_strips = above.data();
        s.f.ctx->obmc_left_strips  = left.data();
        /* Encode pass: local strips. */
        std::vector<uint8_t> ey(64 * 64, 0), ecb(32 * 32, 0), ecr(32 * 32, 0);
        UdPictureBufferDesc  e = s.pred;
        e.plane_y  = ey.data();
        e.plane_cb = ecb.data();
        e.plane_cr = ecr.data();
        ryx_aom_inter_prediction(s.f.scs, &s.f.pcs, &s.cand.block_mi, nullptr, nullptr, &s.blk, &s.g, 0, 0, nullptr,
                                 nullptr, nullptr, nullptr, &s.ref, nullptr, 32, 32, &e, 16, 32, chroma ? 7 : 1, 8, 0);
        /* Mode decision: the plain prediction, then the blend with the context's strips. */
        BlockModeInfo plain = s.cand.block_mi;
        // Only the motion mode differs from the candidate. The candidate itself stays overlapped,
        // which the blend step below needs.
        plain.motion_mode   = SIMPLE_TRANSLATION;
        ryx_aom_inter_prediction(s.f.scs, &s.f.pcs, &plain, nullptr, nullptr, &s.blk, &s.g, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr, &s.ref, nullptr, 32, 32, &s.pred, 16, 32, chroma ? 7 : 1, 8, 0);
        // Guards the test itself: if the blend changed nothing, the equality below would hold
        // without proving anything.
        EXPECT_NE(s.pred_plane, ey) << "no neighbour was blended";
        ryx_aom_md_obmc_prediction(0, s.f.ctx, &s.f.pcs, &s.buf);
        EXPECT_EQ(s.pred_plane, ey);
        if (chroma) {
            EXPECT_EQ(s.pred_cb, ecb);
            EXPECT_EQ(s.pred_cr, ecr);
        }
        // The flags tell later users of the context which strips are filled. Chroma must not be
        // marked as ready when it was left out.
        EXPECT_TRUE(s.f.ctx->obmc_luma_ready);
        EXPECT_EQ(s.f.ctx->obmc_chroma_ready, chroma);
    }
}

// Recomputes the squared error and the model by hand and expects the same totals and the same
// entries for plane 0. The entry for plane 1 must keep its -1, since only luma is estimated.
TEST(MdInterPredictionTest, EstimateFromSseIsTheModelOfTheLumaSse) {
    setup_dispatch_cpu();
    SearchScene s(BLOCK_16X16);
    std::vector<uint8_t> pred(256);
    for (auto &v : pred) v = (uint8_t)ryx_test_rand();
    int32_t rate = 0, prate[3] = {-1, -1, -1};
    int64_t dist = 0, psse[3] = {-1, -1, -1}, pdist[3] = {-1, -1, -1};
    estimate_inter_rd_from_sse(&s.f.pcs, s.f.ctx, BLOCK_16X16, 16, 16, s.src.data(), 16, pred.data(), 16, 0, 0, 0, 0,
                               &rate, &dist, prate, psse, pdist);
    const int64_t sse = ryx_aom_sse(s.src.data(), 16, pred.data(), 16, 16, 16);
    int32_t       r;
    int64_t       d;
    model_rd_from_sse(&s.f.pcs, BLOCK_16X16, sse, 256, &r, &d, s.f.ctx, s.f.ctx->full_lambda[0]);
    EXPECT_EQ(psse[0], sse);
    EXPECT_EQ(rate, r);
    EXPECT_EQ(dist, d);
    EXPECT_EQ(prate[0], r);
    EXPECT_EQ(pdist[0], d);
    EXPECT_EQ(prate[1], -1);
}

} // namespace

namespace {

TEST(MaskSearchTest, CandidateSearchWritesTheChoiceIntoTheCandidate) {
    init_tables();
    SearchScene s(BLOCK_16X16);
    // The candidate search takes its inputs from the context, whereas the direct search gets them
    // as arguments. Pointing both at the same arrays makes their results comparable.
    s.f.ctx->pred0     = s.p0.data();
    s.f.ctx->pred1     = s.p1.data();
    s.f.ctx->residual1 = s.r1.data();
    s.f.ctx->diff10    = s.d10.data();
    for (const int type : {COMPOUND_WEDGE, COMPOUND_DIFFWTD, COMPOUND_AVERAGE}) {
        ModeDecisionCandidate cand{};
        cand.block_mi.compound_type = (uint32_t)type;
        cand.block_mi.wedge_index   = 99;
        cand.block_mi.mask_type     = 9;
        // Starts from the same values as the candidate. The fields a given type does not search
        // then still compare equal, and an unwanted write to one of them is caught.
        InterInterCompoundData comp{type, 99, 0, 9};
        search_masked_compound_params(&s.f.pcs, s.f.ctx, &comp, BLOCK_16X16, s.p0.data(), s.p1.data(), s.r1.data(),
                                      s.d10.data());
        md_masked_compound_search(&s.f.pcs, s.f.ctx, &cand);
        EXPECT_EQ(cand.block_mi.wedge_index, (uint8_t)comp.wedge_index) << type;
        EXPECT_EQ(cand.block_mi.wedge_sign, (uint8_t)comp.wedge_sign) << type;
        EXPECT_EQ(cand.block_mi.mask_type, comp.mask_type) << type;
    }
}

} // namespace

namespace {

/* The neighbour scan: pairs of 4-wide neighbours count once, intra ones not
 * at all, and the count is limited by the block's side. */
TEST(ObmcTargetTest, NeighbourScanVisitsAndLimits) {
    // The offset and the overlap width of a neighbour, both in units of 4 samples.
    struct Visit {
        int rel, size;
    };
    const struct {
        // The counts follow from width and limit. A 16 x 16 block has four 4-wide neighbours
        // above, visited as two pairs of size 2. A 64 x 64 block has eight 8-wide ones but stops
        // at four. Under a 128-wide neighbour, a 32 x 32 block gets one visit, cut to its own
        // width of 8 units.
        BlockSize block;
        BlockSize above; /* the size of every block in the row above */
        int       intra_every; /* 0: none intra */
        int       visits;
        int       first_size;
    } cases[] = {
        {BLOCK_16X16, BLOCK_4X4, 0, 2, 2},   {BLOCK_64X64, BLOCK_8X8, 0, 4, 2},
        {BLOCK_64X64, BLOCK_8X8, 2, 4, 2},   {BLOCK_8X8, BLOCK_4X4, 0, 1, 2},
        {BLOCK_128X128, BLOCK_64X64, 0, 2, 16}, {BLOCK_32X32, BLOCK_128X128, 0, 1, 8},
    };
    for (const auto &c : cases) {
        const int               cols = 64;
        std::vector<MbModeInfo> grid((size_t)cols * 40);
        std::vector<MbModeInfo *> ptr(grid.size());
        for (size_t i = 0; i < grid.size(); ++i) ptr[i] = &grid[i];
        const int w4 = Num_4x4_Blocks_Wide[c.above];
        for (int col = 0; col < cols; ++col) {
            // Fills row 7, directly above the block at row 8. Cells of the same neighbour share
            // one block index, so intra_every = 2 makes every other neighbour intra and leaves
            // four inter ones above a 64 x 64 block.
            MbModeInfo &g            = grid[(size_t)7 * cols + col];
            g.bsize                  = c.above;
            const int block          = col / w4;
            g.block_mi.ref_frame[0]  = (int8_t)(c.intra_every && block % c.intra_every == 0 ? 0 : 1);
        }
        AV1Common cm{};
        cm.mi_rows = 40;
        cm.mi_cols = cols;
        MacroBlockD xd{};
        xd.n4_w         = (uint8_t)Num_4x4_Blocks_Wide[c.block];
        xd.n4_h         = (uint8_t)Num_4x4_Blocks_High[c.block];
        xd.up_available = 1;
        xd.mi_stride    = cols;
        xd.mi           = &ptr[(size_t)8 * cols + 0];
        std::vector<Visit> visits;
        // Becomes the base-2 logarithm of the block's width in units of 4 samples, which selects
        // the neighbour limit: 16 units give 4.
        int                log2w = 0;
        while ((1 << (log2w + 1)) <= xd.n4_w) ++log2w;
        foreach_overlappable_above(
            0, &cm, &xd, 0, obmc_max_neighbours(log2w),
            [](int32_t, MacroBlockD *, int32_t rel, int32_t size, const MbModeInfo *nb, void *ctx) {
                EXPECT_GT(nb->block_mi.ref_frame[0], 0);
                // The callback captures nothing, so the list of visits travels through the context
                // pointer and is cast back here.
                static_cast<std::vector<Visit> *>(ctx)->push_back({rel, size});
            },
            &visits);
        EXPECT_EQ((int)visits.size(), c.visits) << c.block << " above " << c.above;
        if (!visits.empty())
            EXPECT_EQ(visits[0].size, c.first_size) << c.block;
        // The grid still holds inter neighbours, so an empty list shows that availability alone
        // stops the scan.
        xd.up_available = 0;
        visits.clear();
        foreach_overlappable_above(0, &cm, &xd, 0, 4,
                                   [](int32_t, MacroBlockD *, int32_t, int32_t, const MbModeInfo *, void *ctx) {
                                       static_cast<std::vector<Visit> *>(ctx)->push_back({0, 0});
                                   },
                                   &visits);
        EXPECT_TRUE(visits.empty());
    }
}

} // namespace
