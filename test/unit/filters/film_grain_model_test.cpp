/*
 * Film-grain estimation: the noise model on noise of known statistics, the
 * flat-block finder on planted regions, the Wiener denoiser on noisy planes,
 * and the per-picture denoise-and-model process.
 */
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "filters/noise_model.h"
#include "picture/pic_buffer_desc.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"
#include "support/test_txfm_reference.h"

namespace {

class FilmGrainModel : public ::testing::Test {
  protected:
    // With the C kernels alone, the numeric results do not depend on the vector extensions of the
    // machine running the test.
    void SetUp() override { setup_dispatch_c_only(); }
};

// Three 8-bit or 16-bit planes of 4:2:0 samples, strides in samples.
struct Planes {
    int                   w, h, stride, cstride;
    bool                  hbd;
    // Samples are composed here at 16 bits. For 8-bit planes b takes over once freeze has copied
    // them; for high bit depth b stays empty.
    std::vector<uint16_t> s[3];
    std::vector<uint8_t>  b[3];

    // The strides are deliberately not equal to the widths: a width of 256 gives 259 for luma and
    // 130 for chroma. Code that confuses stride with width then reads the wrong samples.
    Planes(int width, int height, bool high) : w(width), h(height), stride(width + 3), cstride(width / 2 + 2), hbd(high) {
        s[0].assign((size_t)stride * h, 0);
        s[1].assign((size_t)cstride * (h / 2), 0);
        s[2].assign((size_t)cstride * (h / 2), 0);
    }
    int  pw(int c) const { return c ? w / 2 : w; }
    int  ph(int c) const { return c ? h / 2 : h; }
    int  st(int c) const { return c ? cstride : stride; }
    void set(int c, int x, int y, int v) { s[c][(size_t)y * st(c) + x] = (uint16_t)v; }
    // After freeze, 8-bit reads come from b, which is also the buffer mut hands out. That is how
    // samples written by the library become visible here.
    int  get(int c, int x, int y) const {
        return (hbd || b[c].empty()) ? s[c][(size_t)y * st(c) + x] : b[c][(size_t)y * st(c) + x];
    }
    // The planes as the library reads them.
    void freeze() {
        // Must follow the last set and precede ptr or mut, since later changes to s do not reach
        // b. High bit depth needs no copy because s is handed over directly.
        if (!hbd)
            for (int c = 0; c < 3; ++c)
                b[c].assign(s[c].begin(), s[c].end());
    }
    // For high bit depth the pointer really addresses 16-bit samples behind a byte type. The
    // callee has to be told so by its own flag, and strides still count samples.
    const uint8_t *ptr(int c) const { return hbd ? (const uint8_t *)s[c].data() : b[c].data(); }
    uint8_t       *mut(int c) { return hbd ? (uint8_t *)s[c].data() : b[c].data(); }
};

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Clean planes: a slow gradient, so every block is smooth.
void fill_clean(Planes &p, int max) {
    // At 8 bits this is 64 + (x + y) / 8, which runs from 64 to 127 over 256 x 256 luma samples.
    // The range stays far from 0 and 255, so added noise is rarely clipped.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < p.ph(c); ++y)
            for (int x = 0; x < p.pw(c); ++x)
                p.set(c, x, y, clampi((max + 1) / 4 + (x + y) * (max + 1) / 2048, 0, max));
}

TEST_F(FilmGrainModel, WhiteNoiseGivesFlatCoefficientsAndItsStrength) {
    std::mt19937 rng(3);
    for (double sigma : {2.0, 4.0, 8.0}) {
        Planes clean(256, 256, false), noisy(256, 256, false);
        fill_clean(clean, 255);
        std::normal_distribution<double> g(0.0, sigma);
        // Noise goes into luma only; the chroma planes stay equal to the clean ones.
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < clean.ph(c); ++y)
                for (int x = 0; x < clean.pw(c); ++x)
                    noisy.set(c, x, y, clampi((int)lround(clean.get(c, x, y) + (c == 0 ? g(rng) : 0)), 0, 255));
        clean.freeze();
        noisy.freeze();
        NoiseModel model;
        // The parameters are shape, lag, bit depth and the high-bit-depth flag.
        ASSERT_EQ(ryx_aom_noise_model_init(&model, {NOISE_SHAPE_SQUARE, 3, 8, 0}), 1);
        const int bs = 16;
        // Each block is declared flat by hand, so this test does not depend on the flat-block
        // finder.
        std::vector<uint8_t> flat((256 / bs) * (256 / bs), 255);
        const uint8_t *data[3]     = {noisy.ptr(0), noisy.ptr(1), noisy.ptr(2)};
        const uint8_t *denoised[3] = {clean.ptr(0), clean.ptr(1), clean.ptr(2)};
        const int      strides[3]  = {noisy.stride, noisy.cstride, noisy.cstride};
        const int      sub[2]      = {1, 1};
        ASSERT_EQ(ryx_aom_noise_model_update(&model, data, denoised, 256, 256, strides, sub, flat.data(), bs),
                  NOISE_STATUS_OK);
        const NoiseState &y = model.combined_state[0];
        // White noise has no correlation between neighbours, so a correct fit has nothing to
        // predict from them and each coefficient comes out near 0.
        for (int i = 0; i < model.n; ++i)
            EXPECT_NEAR(y.eqns.x[i], 0.0, 0.05) << "sigma " << sigma << " coefficient " << i;
        // The solver's value is multiplied by the auto-regressive gain to get the strength of the
        // noise itself. Intensity 80 lies inside the 64 to 127 range of the gradient, where there
        // are measurements.
        const double strength = y.ar_gain * noise_strength_solver_get_value(&y.strength_solver, 80);
        EXPECT_NEAR(strength, sigma, 0.1 * sigma) << "sigma " << sigma;
        ryx_aom_noise_model_save_latest(&model);
        FilmGrainParams p;
        memset(&p, 0, sizeof(p));
        // The seed belongs to the caller: deriving the grain parameters has to leave it as it was.
        p.random_seed = 77;
        ASSERT_EQ(ryx_aom_noise_model_get_grain_parameters(&model, &p), 1);
        EXPECT_EQ(p.random_seed, 77);
        EXPECT_EQ(p.apply_grain, 1);
        EXPECT_GE(p.num_y_points, 1);
        EXPECT_EQ(ryx_av1_film_grain_params_problem(&p, 0, 0), nullptr);
        ryx_aom_noise_model_free(&model);
    }
}

TEST_F(FilmGrainModel, AutoRegressiveNoiseGivesItsCoefficientsBack) {
    // n(x, y) = a n(x - 1, y) + b n(x, y - 1) + e: the lag-1 coefficients
    // are the ones of positions (-1, 0) and (0, -1).
    struct Case {
        double a, b;
    };
    // In each pair |a| + |b| is below 1, so the recursion stays stable and the noise does not grow
    // across the picture.
    for (const Case k : {Case{0.4, 0.0}, Case{0.0, 0.3}, Case{0.25, 0.25}, Case{-0.3, 0.2}}) {
        std::mt19937                     rng(17);
        std::normal_distribution<double> g(0.0, 3.0);
        const int                        W = 256, H = 256;
        std::vector<double>              n((size_t)W * H, 0.0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Neighbours outside the picture count as 0. The scan must go row by row, left to
                // right, because each sample uses the left and upper results already stored.
                const double left = x ? n[y * W + x - 1] : 0, up = y ? n[(y - 1) * W + x] : 0;
                n[y * W + x]      = k.a * left + k.b * up + g(rng);
            }
        Planes clean(W, H, true), noisy(W, H, true);
        fill_clean(clean, 1023);
        // The factor 4 scales the noise to 10 bits, giving the driving noise a deviation of 12.
        // The clean gradient covers 256 to 511 here, which leaves wide room on both sides without
        // a clamp. High-bit-depth planes need no freeze.
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < clean.ph(c); ++y)
                for (int x = 0; x < clean.pw(c); ++x)
                    noisy.set(c, x, y, clean.get(c, x, y) + (c == 0 ? (int)lround(4 * n[y * W + x]) : 0));
        NoiseModel model;
        ASSERT_EQ(ryx_aom_noise_model_init(&model, {NOISE_SHAPE_SQUARE, 1, 10, 1}), 1);
        std::vector<uint8_t> flat((W / 16) * (H / 16), 255);
        const uint8_t *data[3]     = {noisy.ptr(0), noisy.ptr(1), noisy.ptr(2)};
        const uint8_t *denoised[3] = {clean.ptr(0), clean.ptr(1), clean.ptr(2)};
        const int      strides[3]  = {noisy.stride, noisy.cstride, noisy.cstride};
        const int      sub[2]      = {1, 1};
        ASSERT_EQ(ryx_aom_noise_model_update(&model, data, denoised, W, H, strides, sub, flat.data(), 16),
                  NOISE_STATUS_OK);
        // Lag 1: coordinates (-1,-1) (0,-1) (1,-1) (-1,0).
        const double *x = model.combined_state[0].eqns.x;
        for (int i = 0; i < model.n; ++i) {
            // Coefficients are matched by their coordinates rather than their index, so the
            // expectation does not rely on their order. With a = b = 0.25, the left and upper
            // positions expect 0.25 and the two diagonal ones expect 0.
            const int    dx = model.coords[i][0], dy = model.coords[i][1];
            const double want = (dx == -1 && dy == 0) ? k.a : (dx == 0 && dy == -1) ? k.b : 0.0;
            EXPECT_NEAR(x[i], want, 0.05) << "a " << k.a << " b " << k.b << " at " << dx << "," << dy;
        }
        ryx_aom_noise_model_free(&model);
    }
}

TEST_F(FilmGrainModel, UpdateRefusesBadArgumentsAndTooFewFlatBlocks) {
    LogCapture log(RYX_LOG_ERROR);
    NoiseModel model;
    EXPECT_EQ(ryx_aom_noise_model_init(&model, {NOISE_SHAPE_SQUARE, 0, 8, 0}), 0);
    EXPECT_NE(log.text().find("Invalid noise param: lag = 0 must be >= 1"), std::string::npos);
    EXPECT_EQ(ryx_aom_noise_model_init(&model, {NOISE_SHAPE_SQUARE, 5, 8, 0}), 0);
    EXPECT_NE(log.text().find("Invalid noise param: lag = 5 must be <= 4"), std::string::npos);
    ASSERT_EQ(ryx_aom_noise_model_init(&model, {NOISE_SHAPE_SQUARE, 3, 8, 0}), 1);
    // A square of lag 3 has three rows of 7 positions above the sample and 3 to its left: 3 * 7 +
    // 3 = 24. Chroma has one more unknown, for the luma sample, hence 25.
    EXPECT_EQ(model.n, 24);
    EXPECT_EQ(model.latest_state[1].eqns.n, 25);
    Planes p(64, 64, false);
    p.freeze();
    const uint8_t *d[3]       = {p.ptr(0), p.ptr(1), p.ptr(2)};
    const int      strides[3] = {p.stride, p.cstride, p.cstride};
    const int      sub[2]     = {1, 1};
    // Sixteen entries suit block size 16, with 64 / 16 = 4 blocks each way. Block sizes 1 and 6
    // must be refused before the map is read, since size 1 would need 4096 entries.
    std::vector<uint8_t> flat(16, 0);
    EXPECT_EQ(ryx_aom_noise_model_update(&model, d, d, 64, 64, strides, sub, flat.data(), 1),
              NOISE_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(ryx_aom_noise_model_update(&model, d, d, 64, 64, strides, sub, flat.data(), 6),
              NOISE_STATUS_INVALID_ARGUMENT);
    flat[5] = 255; // one flat block
    EXPECT_EQ(ryx_aom_noise_model_update(&model, d, d, 64, 64, strides, sub, flat.data(), 16),
              NOISE_STATUS_INSUFFICIENT_FLAT);
    EXPECT_NE(log.text().find("Not enough flat blocks to update noise estimate"), std::string::npos);
    // No noise at all: the luma system is singular.
    flat.assign(16, 255);
    // The same planes serve as noisy and denoised input, so their difference is 0 everywhere
    // although there are now enough flat blocks.
    EXPECT_EQ(ryx_aom_noise_model_update(&model, d, d, 64, 64, strides, sub, flat.data(), 16),
              NOISE_STATUS_LUMA_AR_UNSOLVABLE);
    ryx_aom_noise_model_free(&model);
    // A diamond of lag 3 has 3 * (3 + 1) = 12 positions. An unknown shape gives 0 instead of a
    // count.
    EXPECT_EQ(noise_coeff_count(NOISE_SHAPE_DIAMOND, 3), 12);
    EXPECT_EQ(noise_coeff_count(2, 3), 0);
}

TEST_F(FilmGrainModel, StrengthFitKeepsEndsOfALineAndNeverReducesTwoPoints) {
    NoiseStrengthSolver s;
    ASSERT_EQ(noise_strength_solver_init(&s, 20, 8), 1);
    // The solution vector is written directly, without measurements or a solve, so the test
    // controls exactly what curve the fit sees.
    for (int i = 0; i < 20; ++i)
        s.eqns.x[i] = 2.0 + 0.1 * i; // on a line
    NoiseStrengthLut lut;
    // The 14 is an upper bound on the points, not a target: a straight line needs only its two
    // ends.
    ASSERT_EQ(noise_strength_solver_fit_piecewise(&s, 14, &lut), 1);
    ASSERT_EQ(lut.num_points, 2);
    EXPECT_DOUBLE_EQ(lut.points[0][0], 0.0);
    EXPECT_DOUBLE_EQ(lut.points[1][0], 255.0);
    // The second point is the last of the 20 bins, at intensity 255, with the value 2.0 + 1.9 =
    // 3.9.
    EXPECT_DOUBLE_EQ(lut.points[1][1], 2.0 + 0.1 * 19);
    noise_strength_lut_free(&lut);
    // A sharp bend is kept: the points around it carry large residuals.
    for (int i = 0; i < 20; ++i)
        s.eqns.x[i] = i < 10 ? 1.0 : 20.0;
    ASSERT_EQ(noise_strength_solver_fit_piecewise(&s, 14, &lut), 1);
    EXPECT_GT(lut.num_points, 2);
    EXPECT_LE(lut.num_points, 14);
    noise_strength_lut_free(&lut);
    eqns_free(&s.eqns);

    NoiseStrengthSolver two;
    // Two bins start at the minimum, so the fit has nothing it may remove, however small the
    // residual.
    ASSERT_EQ(noise_strength_solver_init(&two, 2, 8), 1);
    ASSERT_EQ(noise_strength_solver_fit_piecewise(&two, 14, &lut), 1);
    EXPECT_EQ(lut.num_points, 2);
    noise_strength_lut_free(&lut);
    eqns_free(&two.eqns);
}

TEST_F(FilmGrainModel, StrengthSolverFollowsMeasurementsAndStaysFiniteWithoutThem) {
    NoiseStrengthSolver s;
    ASSERT_EQ(noise_strength_solver_init(&s, 20, 8), 1);
    ASSERT_EQ(noise_strength_solver_solve(&s), 1); // no measurement: a zero curve, no NaN
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(s.eqns.x[i], 0.0);
    // 52 measurements of the same strength, spread over the whole 8-bit range so that the bins are
    // supported by data.
    for (int v = 0; v <= 255; v += 5)
        noise_strength_solver_add_measurement(&s, v, 3.0);
    ASSERT_EQ(noise_strength_solver_solve(&s), 1);
    // The probes mostly fall between bin centres, which are 255 / 19, about 13.4, apart. This
    // exercises the interpolation as well as the solve.
    for (int v = 10; v <= 245; v += 20)
        EXPECT_NEAR(noise_strength_solver_get_value(&s, v), 3.0, 0.05) << v;
    eqns_free(&s.eqns);
}

TEST_F(FilmGrainModel, EquationSolverAndSingularSystems) {
    EquationSystem e;
    ASSERT_EQ(eqns_init(&e, 3), 1);
    const double A[9] = {0, 2, 1, 1, 1, 1, 4, 0, 3}; // needs pivoting: zero first pivot
    const double x[3] = {1.5, -2, 0.25};
    memcpy(e.A, A, sizeof(A));
    // The right-hand side is built from the known solution: the first row gives 0 * 1.5 + 2 * -2 +
    // 1 * 0.25 = -3.75. Solving must then return x.
    for (int i = 0; i < 3; ++i)
        e.b[i] = A[3 * i] * x[0] + A[3 * i + 1] * x[1] + A[3 * i + 2] * x[2];
    ASSERT_EQ(eqns_solve(&e), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(e.x[i], x[i], 1e-12);
    EXPECT_EQ(memcmp(e.A, A, sizeof(A)), 0); // the system itself is kept
    eqns_clear(&e);
    // After clearing, the matrix is all zeros and has no usable pivot, so the solver has to report
    // failure rather than divide by zero.
    EXPECT_EQ(eqns_solve(&e), 0);
    eqns_free(&e);
}

// ---------------------------------------------------------------------------

TEST_F(FilmGrainModel, FlatBlockFinderMarksSmoothNoisyBlocks) {
    // Left half: gradient plus weak noise (flat); right half: strong texture.
    const int            W = 256, H = 128, bs = 32;
    std::vector<uint8_t> pic((size_t)W * H);
    std::mt19937         rng(8);
    std::normal_distribution<double> g(0.0, 2.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The left side rises slowly from 100 to 131 before noise. The right side is a
            // checkerboard of 3 x 3 squares with values 30 and 220, so each 32 x 32 block there
            // has strong gradients.
            const int v = x < W / 2 ? 100 + x / 4 + (int)lround(g(rng)) : ((x / 3 + y / 3) % 2 ? 30 : 220);
            pic[y * W + x] = (uint8_t)clampi(v, 0, 255);
        }
    FlatBlockFinder f;
    ASSERT_EQ(ryx_aom_flat_block_finder_init(&f, bs, 8, 0), 1);
    // The map starts at 7, which neither expectation accepts once bit 0 is masked off. A block the
    // finder forgot to write therefore fails.
    std::vector<uint8_t> flat((W / bs) * (H / bs), 7);
    const int            n = ryx_aom_flat_block_finder_run(&f, pic.data(), W, H, W, flat.data());
    int                  count = 0;
    for (int by = 0; by < H / bs; ++by)
        for (int bx = 0; bx < W / bs; ++bx) {
            const uint8_t v = flat[by * (W / bs) + bx];
            count += v != 0;
            // Bit 0 may be set by the score ranking as well as by the thresholds, so the checks
            // mask it out. A textured block may hold 0 or 1, a smooth one 254 or 255.
            if (bx >= W / bs / 2)
                EXPECT_EQ(v & 0xFE, 0) << "textured block " << bx << "," << by;
            else
                EXPECT_EQ(v & 0xFE, 254) << "smooth block " << bx << "," << by;
        }
    // The return value counts the non-zero entries, so blocks chosen by score alone are included.
    EXPECT_EQ(n, count);
    ryx_aom_flat_block_finder_free(&f);
}

TEST_F(FilmGrainModel, FlatBlockFinderEdgeCases) {
    FlatBlockFinder f;
    ASSERT_EQ(ryx_aom_flat_block_finder_init(&f, 8, 8, 0), 1);
    // A constant plane: nothing is flat by the thresholds, every score is 0,
    // so every block is flagged by score.
    std::vector<uint8_t> grey(40 * 24, 128), flat(15, 9);
    // 40 x 24 samples in blocks of 8 make 5 * 3 = 15 blocks, and the return value must count them
    // all.
    EXPECT_EQ(ryx_aom_flat_block_finder_run(&f, grey.data(), 40, 24, 40, flat.data()), 15);
    for (uint8_t v : flat)
        EXPECT_EQ(v, 1);
    // Extraction past the edges repeats the last column and row; the plane is removed.
    std::vector<uint8_t> ramp(5 * 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ramp[y * 5 + x] = (uint8_t)(10 * x + 50 * y);
    double plane[64], block[64];
    // The block starts at column 2, row 1 of a 5 x 3 picture, so most of its 8 x 8 samples lie
    // beyond the right or bottom edge.
    ryx_aom_flat_block_finder_extract_block(&f, ramp.data(), 5, 3, 5, 2, 1, plane, block);
    for (int yi = 0; yi < 8; ++yi)
        for (int xi = 0; xi < 8; ++xi) {
            // Adding the removed plane back to the residual must restore the sample scaled to
            // 0..1. For xi = yi = 7 the position is clamped to (4, 2), which gives (40 + 100) /
            // 255.
            const int x = std::min(2 + xi, 4), y = std::min(1 + yi, 2);
            EXPECT_NEAR(plane[yi * 8 + xi] + block[yi * 8 + xi], (10 * x + 50 * y) / 255.0, 1e-12);
        }
    ryx_aom_flat_block_finder_free(&f);
}

// ---------------------------------------------------------------------------

TEST_F(FilmGrainModel, WindowsAndNoisePower) {
    // The windows are two-dimensional, so size 2 has four entries, each sin(pi/4) squared = 0.5.
    // The first row of size 4 is sin(pi/8) times a half sine, which is 0.3827 * 0.3827 = 0.1464 at
    // the corner and 0.3827 * 0.9239 = 0.3536 next to it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(denoise_window(2)[i], 0.5f);
    const float *w4 = denoise_window(4);
    ASSERT_NE(w4, nullptr);
    EXPECT_EQ(w4[0], 0.14644662f);
    EXPECT_EQ(w4[1], 0.35355338f);
    EXPECT_EQ(w4[2], 0.35355338f);
    EXPECT_EQ(w4[3], 0.14644662f);
    EXPECT_NE(denoise_window(64), nullptr);
    // Sizes without a window give a null pointer, so a caller has to check the result before using
    // it.
    EXPECT_EQ(denoise_window(3), nullptr);
    EXPECT_EQ(denoise_window(128), nullptr);
    // Strength 10: noise level 1.0, block 8: 0.0008 luma, 0.0002 chroma.
    EXPECT_FLOAT_EQ(noise_psd_default(8, 1.0f), 0.0008f);
    // Halving the block size divides the value by four: at level 1.0 it is size * size / 80000,
    // that is 64 / 80000 for 8 and 16 / 80000 for 4.
    EXPECT_FLOAT_EQ(noise_psd_default(4, 1.0f), 0.0002f);
}

TEST_F(FilmGrainModel, CoefficientFilterGainAndFloor) {
    // This is 0.1 / 1.1, the value of (p - psd) / p at p = 1.1 * psd, so the fixed factor meets
    // the variable gain without a jump at the threshold. The bit pattern is checked to pin the
    // exact float.
    const float beta = 0.0909091085f;
    uint32_t    bits;
    memcpy(&bits, &beta, 4);
    EXPECT_EQ(bits, 0x3DBA2E8Eu);
    struct Case {
        float c0, c1, psd, want0, want1;
    };
    // A power of exactly 1.1 x psd takes the fixed factor: find a psd whose
    // product with 1.1 is 1, and a coefficient of power 1.
    float psd = 1.0f / 1.1f;
    // Steps down one float at a time until the product is at most 1, then up until it is at least
    // 1. If rounding skips over 1 exactly, the assertion below stops the test instead of testing
    // the wrong side of the threshold.
    while (psd * 1.1f > 1.0f)
        psd = nextafterf(psd, 0.0f);
    while (psd * 1.1f < 1.0f)
        psd = nextafterf(psd, 2.0f);
    ASSERT_EQ(psd * 1.1f, 1.0f);
    const float r = 1.0f;
    // For (3, 4) the power is 25, well above the threshold, so the gain is (25 - 0.909) / 25 =
    // 0.9636 and the results are about 2.891 and 3.855. The last row has a power of only 2.5e-7:
    // even with psd 0 it takes the fixed factor, which shows a floor under the power.
    const Case  cases[] = {
        {r, 0, psd, r * beta, 0},
        {3, 4, psd, 3 * ((25 - psd) / 25), 4 * ((25 - psd) / 25)},
        {nextafterf(1.0f, 2.0f), 0, psd, nextafterf(1.0f, 2.0f) * ((nextafterf(1.0f, 2.0f) * nextafterf(1.0f, 2.0f) - psd) /
                                                                   (nextafterf(1.0f, 2.0f) * nextafterf(1.0f, 2.0f))),
         0},
        {3, 4, 0, 3, 4},
        {0.0005f, 0, 0, 0.0005f * beta, 0},
    };
    for (const Case &c : cases) {
        float v[2] = {c.c0, c.c1};
        // A size of 1 means a single complex coefficient; both its parts are scaled by the same
        // gain, in place.
        ryx_aom_noise_tx_filter_c(1, v, c.psd);
        EXPECT_FLOAT_EQ(v[0], c.want0) << c.c0 << "," << c.c1 << " psd " << c.psd;
        EXPECT_FLOAT_EQ(v[1], c.want1) << c.c0 << "," << c.c1 << " psd " << c.psd;
    }
}

double rms(const Planes &a, const Planes &b, int c) {
    double s = 0;
    for (int y = 0; y < a.ph(c); ++y)
        for (int x = 0; x < a.pw(c); ++x) {
            const double d = a.get(c, x, y) - b.get(c, x, y);
            s += d * d;
        }
    // Divides by the visible sample count, not by stride times height, so the unused end of each
    // row plays no part.
    return sqrt(s / (a.pw(c) * a.ph(c)));
}

TEST_F(FilmGrainModel, DenoisingLowersTheErrorAgainstTheCleanPicture) {
    for (int bd : {8, 10}) {
        const int    max = (1 << bd) - 1;
        Planes       clean(96, 64, bd > 8), noisy(96, 64, bd > 8), out(96, 64, bd > 8);
        std::mt19937 rng(bd);
        // The deviation grows with the bit depth, 6 at 8 bits and 24 at 10, so the noise is
        // equally strong relative to the range.
        std::normal_distribution<double> g(0.0, 6.0 * (1 << (bd - 8)));
        fill_clean(clean, max);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < clean.ph(c); ++y)
                for (int x = 0; x < clean.pw(c); ++x)
                    noisy.set(c, x, y, clampi((int)lround(clean.get(c, x, y) + g(rng)), 0, max));
        clean.freeze();
        noisy.freeze();
        // Although out holds only zeros, the call is needed: for 8 bits it allocates the byte
        // buffer that mut returns, and it makes get read that buffer afterwards.
        out.freeze();
        const uint8_t *src[3]     = {noisy.ptr(0), noisy.ptr(1), noisy.ptr(2)};
        uint8_t       *dst[3]     = {out.mut(0), out.mut(1), out.mut(2)};
        const int      strides[3] = {noisy.stride, noisy.cstride, noisy.cstride};
        const int      sub[2]     = {1, 1};
        const float    level      = 6.0f;
        // The chroma planes use block size 4 because 4:2:0 halves the luma block of 8 in both
        // directions.
        const float    psd[3]     = {noise_psd_default(8, level), noise_psd_default(4, level),
                                     noise_psd_default(4, level)};
        ASSERT_EQ(ryx_aom_wiener_denoise_2d(src, dst, 96, 64, strides, sub, psd, 8, bd, bd > 8), 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LT(rms(out, clean, c), 0.8 * rms(noisy, clean, c)) << "bit depth " << bd << " plane " << c;
            // At 10 bits the 16-bit storage could hold larger values, so this checks that the
            // denoiser clamps its output to the bit depth.
            for (int y = 0; y < out.ph(c); ++y)
                for (int x = 0; x < out.pw(c); ++x)
                    ASSERT_LE(out.get(c, x, y), max);
        }
    }
    LogCapture log(RYX_LOG_ERROR);
    const int  sub[2] = {1, 0};
    // The unequal subsampling has to be refused before anything else is looked at, because the
    // plane, stride and psd pointers are null.
    EXPECT_EQ(ryx_aom_wiener_denoise_2d(nullptr, nullptr, 8, 8, nullptr, sub, nullptr, 8, 8, 0), 0);
    EXPECT_NE(log.text().find("doesn't handle different chroma subsampling"), std::string::npos);
}

// ---------------------------------------------------------------------------

struct Source {
    // The descriptor holds raw pointers into the vectors below. Copying a Source copies the
    // vectors but leaves the copy's pic pointing at the original's samples, so a copy must be read
    // through its vectors, not through pic.
    UdPictureBufferDesc pic{};
    std::vector<uint8_t> y, u, v, y2, u2, v2;

    Source(int w, int h, int bd, int pad) {
        pic.width = (uint16_t)w, pic.height = (uint16_t)h;
        pic.origin_x = pic.origin_y = (uint16_t)pad;
        pic.stride_y  = (uint16_t)(w + 2 * pad);
        pic.stride_cb = pic.stride_cr = (uint16_t)(pic.stride_y / 2);
        pic.stride_2bit_y  = pic.stride_y;
        pic.stride_2bit_cb = pic.stride_2bit_cr = pic.stride_cb;
        pic.bit_depth      = bd;
        pic.color_format   = 1;
        // Chroma has half the rows and half the padding: a 128 x 96 picture with padding 16 has
        // 128 luma rows of 160 bytes and 64 chroma rows of 80.
        const size_t ls = (size_t)pic.stride_y * (h + 2 * pad), cs = (size_t)pic.stride_cb * (h / 2 + pad);
        y.assign(ls, 0xA5), u.assign(cs, 0xA5), v.assign(cs, 0xA5);
        // Four 2-bit samples share one byte, so these planes need a quarter of the size. The fill
        // patterns make a stray write into the padding visible.
        y2.assign(ls / 4, 0x5A), u2.assign(cs / 4, 0x5A), v2.assign(cs / 4, 0x5A);
        pic.plane_y = y.data(), pic.plane_cb = u.data(), pic.plane_cr = v.data();
        pic.plane_2bit_y = y2.data(), pic.plane_2bit_cb = u2.data(), pic.plane_2bit_cr = v2.data();
    }
    // Coordinates are relative to the visible area and may not reach beyond the buffer. With
    // padding 16, chroma sample (0, 0) lies at row 8, column 8, which is index 8 * 80 + 8 = 648.
    uint8_t &at8(int c, int x, int y_) {
        const int s = c ? 1 : 0;
        std::vector<uint8_t> &p = c == 0 ? y : c == 1 ? u : v;
        const int stride = c ? pic.stride_cb : pic.stride_y;
        return p[(size_t)(y_ + (pic.origin_y >> s)) * stride + x + (pic.origin_x >> s)];
    }
    // The 2-bit plane's byte and shift of a sample (four samples a byte, first in the high bits).
    void set2(int c, int x, int y_, int low) {
        const int s = c ? 1 : 0;
        std::vector<uint8_t> &p = c == 0 ? y2 : c == 1 ? u2 : v2;
        // The descriptor gives this stride in samples, so it is divided by 4 to step in bytes.
        const int stride = (c ? pic.stride_2bit_cb : pic.stride_2bit_y) / 4;
        const int xx = x + (pic.origin_x >> s), yy = y_ + (pic.origin_y >> s);
        uint8_t  &b  = p[(size_t)yy * stride + xx / 4];
        // Column 17 of the padded row is in byte 4 and has remainder 1, so its two bits start at
        // bit 4. The other three samples of the byte are preserved by the mask.
        const int sh = 6 - 2 * (xx % 4);
        b            = (uint8_t)((b & ~(3 << sh)) | ((low & 3) << sh));
    }
};

// Copies size, strides and bit depth from the picture itself, so the object built from the result
// matches the picture later passed to run.
DenoiseAndModelInitData init_for(const Source &s, uint16_t strength, uint8_t apply) {
    DenoiseAndModelInitData d{};
    d.noise_level = strength;
    d.bit_depth   = (uint32_t)s.pic.bit_depth;
    d.encoder_color_format = 1;
    d.width = s.pic.width, d.height = s.pic.height;
    d.stride_y = s.pic.stride_y, d.stride_cb = s.pic.stride_cb, d.stride_cr = s.pic.stride_cr;
    d.denoise_apply = apply;
    return d;
}

TEST_F(FilmGrainModel, BlockSizeFollowsThePictureSize) {
    struct Case {
        uint16_t w, h;
        int      block;
    };
    // Three picture sizes, each twice the last in both directions, must give blocks of 8, 16 and
    // 32.
    for (const Case c : {Case{1920, 1080, 8}, Case{3840, 2160, 16}, Case{7680, 4320, 32}}) {
        DenoiseAndModelInitData d{};
        d.noise_level = 10, d.bit_depth = 8, d.encoder_color_format = 1;
        d.width = c.w, d.height = c.h, d.stride_y = c.w, d.stride_cb = d.stride_cr = (uint16_t)(c.w / 2);
        DenoiseAndModel obj{};
        ASSERT_EQ(ryx_aom_denoise_and_model_ctor(&obj, &d), UD_ErrorNone);
        EXPECT_EQ(obj.block_size, c.block) << c.w << "x" << c.h;
        // The integer strength is in tenths: 10 becomes a noise level of 1.0.
        EXPECT_FLOAT_EQ(obj.noise_level, 1.0f);
        obj.destructor(&obj);
    }
}

TEST_F(FilmGrainModel, ConstantGreyGivesNoGrain) {
    Source src(64, 64, 8, 8);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < (c ? 32 : 64); ++y)
            for (int x = 0; x < (c ? 32 : 64); ++x)
                src.at8(c, x, y) = 128;
    // Only the vector of samples is kept, so it stays independent of what the run does to src.
    const std::vector<uint8_t> before = src.y;
    DenoiseAndModelInitData    d      = init_for(src, 10, 1);
    DenoiseAndModel            obj{};
    ASSERT_EQ(ryx_aom_denoise_and_model_ctor(&obj, &d), UD_ErrorNone);
    FilmGrainParams p;
    memset(&p, 0, sizeof(p));
    // Set to 1 beforehand, so reading 0 afterwards proves that the run cleared the flag.
    p.apply_grain = 1;
    LogCapture quiet(RYX_LOG_FATAL);
    // A picture without measurable noise is not an error: the run still returns 1 and reports the
    // outcome through apply_grain.
    EXPECT_EQ(ryx_aom_denoise_and_model_run(&obj, &src.pic, &p, 0), 1);
    EXPECT_EQ(p.apply_grain, 0);
    EXPECT_EQ(src.y, before); // nothing written back without parameters
    obj.destructor(&obj);
}

// A noisy picture the model can measure; strength 10 over a gradient.
void fill_noisy(Source &src, int bd, uint32_t seed) {
    std::mt19937                     rng(seed);
    std::normal_distribution<double> g(0.0, 3.0 * (1 << (bd - 8)));
    const int                        max = (1 << bd) - 1;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < (c ? src.pic.height / 2 : src.pic.height); ++y)
            for (int x = 0; x < (c ? src.pic.width / 2 : src.pic.width); ++x) {
                // At 8 bits this is 85 + (x + 2 * y) / 4 plus noise, about 85 to 164 over 128 x 96
                // luma samples, so clipping is rare and the intensities vary enough to measure a
                // curve.
                const int v = clampi((int)lround((max + 1) / 3 + (max + 1) * (x + 2 * y) / 1024.0 + g(rng)), 0, max);
                if (bd == 8) {
                    src.at8(c, x, y) = (uint8_t)v;
                } else {
                    // At 10 bits the sample is split: 683 is stored as 683 >> 2 = 170 in the main
                    // plane and 683 & 3 = 3 in the 2-bit plane.
                    src.at8(c, x, y) = (uint8_t)(v >> 2);
                    src.set2(c, x, y, v & 3);
                }
            }
}

TEST_F(FilmGrainModel, DenoisedPictureIsWrittenBackOnlyWhenAskedAndPaddingStays) {
    for (int bd : {8, 10})
        for (uint8_t apply : {0, 1}) {
            Source src(128, 96, bd, 16);
            fill_noisy(src, bd, 5);
            // A deep copy of the sample vectors, taken after filling and before the run.
            const Source before = src;
            DenoiseAndModelInitData d = init_for(src, 10, apply);
            DenoiseAndModel         obj{};
            ASSERT_EQ(ryx_aom_denoise_and_model_ctor(&obj, &d), UD_ErrorNone);
            FilmGrainParams p;
            memset(&p, 0, sizeof(p));
            p.random_seed = 1234;
            ASSERT_EQ(ryx_aom_denoise_and_model_run(&obj, &src.pic, &p, bd > 8), 1);
            ASSERT_EQ(p.apply_grain, 1) << "bit depth " << bd;
            EXPECT_EQ(p.random_seed, 1234);
            EXPECT_EQ(ryx_av1_film_grain_params_problem(&p, 1, 1), nullptr);
            // Padding (every sample outside the visible area) is untouched; the
            // visible area changes only when denoising is applied.
            bool visible_changed = false;
            for (int c = 0; c < 3; ++c) {
                const int s = c ? 1 : 0;
                const std::vector<uint8_t> &now = c == 0 ? src.y : c == 1 ? src.u : src.v;
                const std::vector<uint8_t> &was = c == 0 ? before.y : c == 1 ? before.u : before.v;
                const int stride = c ? src.pic.stride_cb : src.pic.stride_y;
                for (size_t i = 0; i < now.size(); ++i) {
                    // Turns a buffer index into coordinates relative to the visible area. Samples
                    // in the left or top padding come out negative, and those past the right or
                    // bottom reach the width or height.
                    const int x = (int)(i % stride) - (src.pic.origin_x >> s);
                    const int y = (int)(i / stride) - (src.pic.origin_y >> s);
                    const bool visible = x >= 0 && y >= 0 && x < (src.pic.width >> s) && y < (src.pic.height >> s);
                    if (!visible)
                        ASSERT_EQ(now[i], was[i]) << "padding of plane " << c << " changed";
                    else
                        visible_changed |= now[i] != was[i];
                }
            }
            // Works both ways: with apply set some visible sample must change, and without it not
            // one may.
            EXPECT_EQ(visible_changed, apply == 1) << "bit depth " << bd;
            if (bd > 8 && apply)
                EXPECT_NE(src.y2, before.y2); // the low bits are written back too
            if (!apply)
                EXPECT_EQ(src.y2, before.y2);
            obj.destructor(&obj);
        }
}

TEST_F(FilmGrainModel, SamePictureGivesTheSameRecord) {
    FilmGrainParams first;
    for (int run = 0; run < 2; ++run) {
        Source src(128, 128, 8, 8);
        fill_noisy(src, 8, 9);
        DenoiseAndModelInitData d = init_for(src, 10, 0);
        DenoiseAndModel         obj{};
        ASSERT_EQ(ryx_aom_denoise_and_model_ctor(&obj, &d), UD_ErrorNone);
        FilmGrainParams p;
        // The records are compared byte by byte below, so any bytes the run leaves alone must
        // start out the same in both rounds.
        memset(&p, 0, sizeof(p));
        ASSERT_EQ(ryx_aom_denoise_and_model_run(&obj, &src.pic, &p, 0), 1);
        if (run == 0)
            first = p;
        else
            EXPECT_EQ(memcmp(&first, &p, sizeof(p)), 0);
        obj.destructor(&obj);
    }
}

TEST_F(FilmGrainModel, AllocationFailuresLeaveNoGrainAndNoLeak) {
    LogCapture quiet(RYX_LOG_FATAL);
    // One full life of the object: build, run, destroy. It reports the constructor's result as the
    // return value and the grain flag through the pointer.
    auto attempt = [](bool *grain) {
        Source src(64, 64, 8, 8);
        fill_noisy(src, 8, 2);
        DenoiseAndModelInitData d = init_for(src, 10, 1);
        DenoiseAndModel         obj{};
        FilmGrainParams         p;
        memset(&p, 0, sizeof(p));
        const UdErrorType rc = ryx_aom_denoise_and_model_ctor(&obj, &d);
        if (rc == UD_ErrorNone)
            ryx_aom_denoise_and_model_run(&obj, &src.pic, &p, 0);
        // Called even when the constructor failed, so the constructor has to set this pointer
        // before its first step that can fail, and the destructor must cope with a half-built
        // object.
        obj.destructor(&obj);
        *grain = p.apply_grain != 0;
        return rc;
    };
    bool grain = false;
    ryx_alloc_fail_at(0);
    // A first pass without failures proves that this picture does give grain; otherwise the
    // absence of grain in the loop would mean nothing.
    ASSERT_EQ(attempt(&grain), UD_ErrorNone);
    ASSERT_TRUE(grain);
    // The count from the undisturbed pass sets the loop's range, so each allocation of the
    // constructor and the run gets its turn to fail.
    const uint64_t total = ryx_alloc_count();
    for (uint64_t k = 1; k <= total; ++k) {
        ryx_alloc_fail_at(k);
        const UdErrorType rc = attempt(&grain);
        ryx_alloc_fail_at(0);
        // Either the constructor reports the failure, or it succeeded and the run hit the failure,
        // in which case the picture must not be marked as having grain.
        EXPECT_TRUE(rc == UD_ErrorInsufficientResources || !grain) << "allocation " << k << " of " << total;
    }
}

} // namespace
