/* The block warp tests' fixtures, model generator, check and speed routines. */
#include "warp_filter_test_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "base/threads.h"

namespace ryx_test {

namespace {

// Rows are 16 + 128 + 16 = 160 samples apart. There are borders at the left and right but no extra
// rows above or below, so a kernel has to clamp its row positions.
constexpr int kW = 128, kH = 128, kBorder = 16, kStride = kW + 2 * kBorder;
// Distance weights indexed by order and then by distance class. Each pair sums to 16, and the
// second table is the first with the two weights swapped.
constexpr int kDistWeights[2][4][2] = {{{9, 7}, {11, 5}, {12, 4}, {13, 3}}, {{7, 9}, {5, 11}, {4, 12}, {3, 13}}};

// Takes 64 bits so that a large quotient is limited here and not cut to 32 bits beforehand.
int32_t clamp16(int64_t v) { return (int32_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
// Rounds to the nearest multiple of 64 with ties away from zero: 31 gives 0, 32 gives 64 and -32
// gives -64. The limits checked in the model draw keep the result within 16 bits.
int16_t reduce_shear(int32_t v) {
    return (int16_t)(v >= 0 ? ((v + 32) >> 6) * 64 : -(((-v + 32) >> 6) * 64));
}

// The buffers come from malloc, so the owning pointer must release them with free and not
// delete[].
struct Free {
    void operator()(void *p) const { free(p); }
};
template <class T> using Buffer = std::unique_ptr<T[], Free>;
// The contents are uninitialised, and a failed malloc gives a null buffer, which the callers
// assert on before use.
template <class T> Buffer<T> allocate(size_t n) { return Buffer<T>(static_cast<T *>(malloc(n * sizeof(T)))); }

/* Each row's 16 samples left and right repeat its first and last sample. */
void extend_borders(uint8_t *plane) {
    // Has to run after the picture is filled, since it copies the first and last sample of each
    // row.
    for (int r = 0; r < kH; ++r) {
        uint8_t *row = plane + (size_t)r * kStride + kBorder;
        memset(row - kBorder, row[0], kBorder);
        memset(row + kW, row[kW - 1], kBorder);
    }
}

/* The parameters of one call: compound_mode 1 stores (do_average 0) into or
 * averages with `dst`; round_0 and round_1 of bit depth bd. */
ConvolveParams make_params(int compound_mode, int do_average, uint16_t *dst, int dst_stride, int wr, int wc,
                           int bd) {
    ConvolveParams p  = {};
    // True for depths above 10. Depths 8 and 10 therefore take the same rounding here.
    const bool     hi = bd + 6 > 16;
    // The two shifts of a non-compound call add up to 14, the gain of two 7-bit filters: 3 + 11 at
    // depths 8 and 10, 5 + 9 at depth 12.
    p.first_round_bits = hi ? bd - 7 : 3;
    // Without compound mode do_average stays 0 and the buffer stays null, so the tests' two avg
    // values give the same call.
    if (compound_mode) {
        p.do_average        = do_average;
        p.compound_output   = 1;
        p.second_round_bits = 7;
        p.compound_buffer   = dst;
        p.compound_stride   = dst_stride;
    } else {
        p.second_round_bits = hi ? 21 - bd : 11;
    }
    // wc runs to 4 in the tests, one past the table. The value 4 stands for no distance weights,
    // and wr then has no effect.
    if (wc < 4) {
        p.use_jnt_comp_avg = 1;
        p.first_weight     = kDistWeights[wr][wc][0];
        p.second_weight    = kDistWeights[wr][wc][1];
    }
    return p;
}

} // namespace

int32_t WarpModelDraw::param(int bits) {
    // One draw in eight gives exactly 0, so that vanishing parameters are common. The rest have a
    // magnitude of 1 to 2^bits with either sign, which for 13 bits is 1 to 8192.
    if ((gen_() & 7) == 0)
        return 0;
    const int32_t m = (int32_t)(gen_() & ((1u << bits) - 1)) + 1;
    return gen_() & 1 ? -m : m;
}

void WarpModelDraw::model(int32_t *model, int16_t *alpha, int16_t *beta, int16_t *gamma, int16_t *delta,
                          int zero_alpha, int zero_beta, int zero_gamma, int zero_delta) {
    // Draws whole models until one passes the shear limits, so the caller gets a model and shear
    // values that belong together.
    for (;;) {
        // Kinds 0 and 1 are general affine models, 2 is a rotation with zoom, and 3 applies the
        // zero flags. The flags thus act on about a quarter of the draws, and the rest stay
        // general.
        const uint32_t kind = gen_() & 3;
        // The offsets reach 2^22, which is 64 whole samples at 16 fractional bits. With the block
        // at 32, 32 this can push positions past the picture edge.
        model[0]            = param(22);
        model[1]            = param(22);
        // The diagonal stays within 65536 +/- 8192, so model[2] is positive and can be divided by
        // below.
        model[2]            = param(13) + 65536;
        model[3]            = param(13);
        // A rotation with zoom has two free parameters; the other two mirror them.
        if (kind == 2) {
            model[4] = -model[3];
            model[5] = model[2];
        } else {
            model[4] = param(13);
            model[5] = param(13) + 65536;
            if (kind == 3) {
                if (zero_alpha)
                    model[2] = 65536;
                if (zero_beta)
                    model[3] = 0;
                if (zero_gamma)
                    model[4] = 0;
                // Solves the delta formula below for 0 with the same rounding term, so delta comes
                // out exactly 0. It must follow the other three overrides because it uses
                // model[2], model[3] and model[4].
                if (zero_delta)
                    model[5] = (int32_t)(((int64_t)model[3] * model[4] + model[2] / 2) / model[2] + 65536);
            }
        }
        const int32_t a = clamp16(model[2] - 65536);
        const int32_t b = clamp16(model[3]);
        // The vertical shear is relative to the horizontal scale, hence the division by model[2].
        // The product is formed in 64 bits because 8192 * 65536 is already 2^29 and the kernels'
        // range should not depend on int width.
        const int32_t g = clamp16((int64_t)model[4] * 65536 / model[2]);
        // Removes from the vertical scale the part already produced by the horizontal shear. With
        // model[2] = model[5] = 65536 and model[3] = model[4] = 4096, that part is 256 and delta
        // is -256.
        const int32_t d = clamp16(model[5] - ((int64_t)model[3] * model[4] + model[2] / 2) / model[2] - 65536);
        // These limits keep the filter positions in range, and a model outside them is drawn
        // again. a = 8192 with b = 4096 gives 61440 and passes; b = 8192 gives 90112 and is
        // rejected. The test uses the values before they are reduced to multiples of 64.
        if (4 * abs(a) + 7 * abs(b) >= 65536 || 4 * abs(g) + 4 * abs(d) >= 65536)
            continue;
        *alpha = reduce_shear(a);
        *beta  = reduce_shear(b);
        *gamma = reduce_shear(g);
        *delta = reduce_shear(d);
        return;
    }
}

namespace AV1WarpFilter {

/* Iterations: each makes 80 pairs of calls on four models; the counts keep
 * a level's suite to seconds (the harness rows and the edge sweep carry
 * the rest of the coverage). */
::testing::internal::ParamGenerator<WarpTestParam> MakeWarpParams(WarpAffineKernel kernel) {
    // Width, height, iterations and kernel. The 64x64 block has the fewest iterations because each
    // of its calls covers 256 times the samples of a 4x4 one.
    const WarpBlockCase cases[] = {
        WarpBlockCase(4, 4, 500, kernel),   WarpBlockCase(8, 8, 500, kernel),  WarpBlockCase(64, 64, 10, kernel),
        WarpBlockCase(4, 16, 200, kernel),  WarpBlockCase(32, 8, 100, kernel),
    };
    // Five blocks by the 16 combinations of the zero flags give 80 tests per kernel.
    return ::testing::Combine(::testing::ValuesIn(cases), ::testing::Values(0, 1), ::testing::Values(0, 1),
                              ::testing::Values(0, 1), ::testing::Values(0, 1));
}

AV1WarpFilterTest::~AV1WarpFilterTest() = default;
// The generator covers the 8-bit sample range and is created anew for each test, then released in
// TearDown.
void AV1WarpFilterTest::SetUp() { rnd_ = new RYXRandom(0, 255); }
void AV1WarpFilterTest::TearDown() {
    delete rnd_;
    rnd_ = nullptr;
}

void AV1WarpFilterTest::CompareWithReference(WarpAffineKernel kernel) {
    const WarpBlockCase &bc = std::get<0>(GetParam());
    const int w = std::get<0>(bc), h = std::get<1>(bc), iterations = std::get<2>(bc);
    const int za = std::get<1>(GetParam()), zb = std::get<2>(GetParam()), zg = std::get<3>(GetParam()),
              zd = std::get<4>(GetParam());
    // The width is rounded up to a multiple of 8, so a 4x4 block gets 32 samples. As rows are w
    // apart, this leaves room behind the compared w * h samples for a kernel that stores eight at
    // a time.
    const size_t output_n = (size_t)((w + 7) & ~7) * h;
    auto         plane    = allocate<uint8_t>((size_t)kH * kStride);
    auto         output = allocate<uint8_t>(output_n), output2 = allocate<uint8_t>(output_n);
    auto         dsta = allocate<uint16_t>(output_n), dstb = allocate<uint16_t>(output_n);
    ASSERT_TRUE(plane && output && output2 && dsta && dstb) << "allocation failed";
    uint8_t *const picture = plane.get() + kBorder;
    // Both outputs start with the same random values and both compound buffers with 0. A sample
    // that neither kernel writes compares equal, and one that a single kernel writes stands out.
    for (size_t k = 0; k < output_n; ++k) {
        output[k] = output2[k] = (uint8_t)rnd_->random();
        dsta[k] = dstb[k] = 0;
    }
    WarpModelDraw draw;
    int32_t       model[8];
    int16_t       alpha, beta, gamma, delta;
    for (int i = 0; i < iterations; ++i) {
        for (int r = 0; r < kH; ++r)
            for (int c = 0; c < kW; ++c) picture[(size_t)r * kStride + c] = (uint8_t)rnd_->random();
        extend_borders(plane.get());
        // Drawn once per iteration, so all 80 pairs of calls on this picture share the mode.
        const int compound_mode = rnd_->random() & 1;
        for (int ssx = 0; ssx < 2; ++ssx)
            for (int ssy = 0; ssy < 2; ++ssy) {
                // A new model for each subsampling pair, reused for all the weight and averaging
                // settings inside.
                draw.model(model, &alpha, &beta, &gamma, &delta, za, zb, zg, zd);
                for (int wr = 0; wr < 2; ++wr)
                    for (int wc = 0; wc < 5; ++wc)
                        for (int avg = 0; avg < 2; ++avg) {
                            // Each side gets its own parameters because they carry the pointer to
                            // its own compound buffer. With a shared buffer the second kernel
                            // would work on the first one's results.
                            ConvolveParams pa = make_params(compound_mode, avg, dsta.get(), w, wr, wc, 8);
                            ryx_av1_warp_affine_c(model, picture, kW, kH, kStride, output.get(), 32, 32, w, h, w, ssx,
                                                  ssy, &pa, alpha, beta, gamma, delta);
                            ConvolveParams pb = make_params(compound_mode, avg, dstb.get(), w, wr, wc, 8);
                            kernel(model, picture, kW, kH, kStride, output2.get(), 32, 32, w, h, w, ssx, ssy, &pb,
                                   alpha, beta, gamma, delta);
                            // The stored intermediate values are compared first, as they have more
                            // precision than the output and would show an error that the final
                            // rounding hides.
                            if (compound_mode)
                                for (int j = 0; j < w * h; ++j)
                                    ASSERT_EQ(dsta[j], dstb[j]) << "Pixel mismatch at index " << j << " = ("
                                                                << j % w << ", " << j / w << ") on iteration " << i;
                            // Rows are w apart in the output, so index j is column j % w of row j
                            // / w.
                            for (int j = 0; j < w * h; ++j)
                                ASSERT_EQ(output[j], output2[j]) << "Pixel mismatch at index " << j << " = (" << j % w
                                                                 << ", " << j / w << ") on iteration " << i;
                        }
            }
    }
}

void AV1WarpFilterTest::TimeKernel(WarpAffineKernel kernel) {
    const WarpBlockCase &bc = std::get<0>(GetParam());
    const int           w = std::get<0>(bc), h = std::get<1>(bc);
    const size_t        output_n = (size_t)((w + 7) & ~7) * h;
    auto                plane    = allocate<uint8_t>((size_t)kH * kStride);
    auto                output   = allocate<uint8_t>(output_n);
    auto                dst      = allocate<uint16_t>(output_n);
    ASSERT_TRUE(plane && output && dst) << "allocation failed";
    uint8_t *const picture = plane.get() + kBorder;
    WarpModelDraw  draw;
    int32_t        model[8];
    int16_t        alpha, beta, gamma, delta;
    draw.model(model, &alpha, &beta, &gamma, &delta, std::get<1>(GetParam()), std::get<2>(GetParam()),
               std::get<3>(GetParam()), std::get<4>(GetParam()));
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) picture[(size_t)r * kStride + c] = (uint8_t)rnd_->random();
    extend_borders(plane.get());
    // Times the compound store without distance weights, the path that writes the 16-bit buffer.
    ConvolveParams p         = make_params(1, 0, dst.get(), w, 0, 4, 8);
    // Keeps the number of samples about equal for every size: 3125000 calls for 4x4 and 12207 for
    // 64x64.
    const int      num_loops = 50000000 / (w * h);
    int64_t        s0, u0, s1, u1;
    get_time(&s0, &u0);
    for (int i = 0; i < num_loops; ++i)
        kernel(model, picture, kW, kH, kStride, output.get(), 32, 32, w, h, w, 0, 0, &p, alpha, beta, gamma, delta);
    get_time(&s1, &u1);
    const double elapsed = compute_elapsed_ms(s0, u0, s1, u1);
    // Milliseconds times 1000000 are nanoseconds, so the figure is the time of one call.
    printf("warp %3dx%-3d: %7.2f ns\n", w, h, elapsed * 1000000.0 / num_loops);
}

} // namespace AV1WarpFilter

namespace AV1HighbdWarpFilter {

::testing::internal::ParamGenerator<HighbdWarpTestParam> MakeHighbdWarpParams(HighbdWarpAffineKernel kernel) {
    // The same five blocks at depths 8 and 10. The depth stands between the iteration count and
    // the kernel.
    const HighbdWarpBlockCase cases[] = {
        HighbdWarpBlockCase(4, 4, 100, 8, kernel),   HighbdWarpBlockCase(8, 8, 100, 8, kernel),
        HighbdWarpBlockCase(64, 64, 10, 8, kernel), HighbdWarpBlockCase(4, 16, 100, 8, kernel),
        HighbdWarpBlockCase(32, 8, 100, 8, kernel),  HighbdWarpBlockCase(4, 4, 100, 10, kernel),
        HighbdWarpBlockCase(8, 8, 100, 10, kernel),  HighbdWarpBlockCase(64, 64, 10, 10, kernel),
        HighbdWarpBlockCase(4, 16, 100, 10, kernel), HighbdWarpBlockCase(32, 8, 100, 10, kernel),
    };
    return ::testing::Combine(::testing::ValuesIn(cases), ::testing::Values(0, 1), ::testing::Values(0, 1),
                              ::testing::Values(0, 1), ::testing::Values(0, 1));
}

AV1HighbdWarpFilterTest::~AV1HighbdWarpFilterTest() = default;
// Draws 10-bit values; fill_split masks them down for 8-bit cases.
void AV1HighbdWarpFilterTest::SetUp() { rnd_ = new RYXRandom(0, 1023); }
void AV1HighbdWarpFilterTest::TearDown() {
    delete rnd_;
    rnd_ = nullptr;
}

namespace {
/* Samples of bd bits split into the plane of bits 9..2 and that of bits 1..0. */
void fill_split(RYXRandom *rnd, uint8_t *hi, uint8_t *lo, int bd) {
    // The generator's range is 0 to 1023, so a depth of 8 keeps the low eight bits and 10 keeps
    // everything.
    const int mask = (1 << bd) - 1;
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
            const int v                         = rnd->random() & mask;
            // The upper plane takes v >> 2 and the lower one the last two bits at the top of its
            // byte, so 517 becomes 129 and 64. At depth 8 the upper plane therefore stays below
            // 64.
            hi[(size_t)r * kStride + c + kBorder] = (uint8_t)(v >> 2);
            lo[(size_t)r * kStride + c + kBorder] = (uint8_t)((v & 3) << 6);
        }
    // Both planes are extended alike, so a border position still joins the two halves of one
    // sample.
    extend_borders(hi);
    extend_borders(lo);
}
} // namespace

void AV1HighbdWarpFilterTest::CompareWithReference(HighbdWarpAffineKernel kernel) {
    const HighbdWarpBlockCase &bc = std::get<0>(GetParam());
    const int w = std::get<0>(bc), h = std::get<1>(bc), iterations = std::get<2>(bc), bd = std::get<3>(bc);
    const int za = std::get<1>(GetParam()), zb = std::get<2>(GetParam()), zg = std::get<3>(GetParam()),
              zd = std::get<4>(GetParam());
    // The same rounding-up of the width as in the 8-bit test, counted in 16-bit samples.
    const size_t output_n = (size_t)((w + 7) & ~7) * h;
    auto         plane_hi = allocate<uint8_t>((size_t)kH * kStride), plane_lo = allocate<uint8_t>((size_t)kH * kStride);
    auto         output = allocate<uint16_t>(output_n), output2 = allocate<uint16_t>(output_n);
    auto         dsta = allocate<uint16_t>(output_n), dstb = allocate<uint16_t>(output_n);
    ASSERT_TRUE(plane_hi && plane_lo && output && output2 && dsta && dstb) << "allocation failed";
    const uint8_t *ref_hi = plane_hi.get() + kBorder, *ref_lo = plane_lo.get() + kBorder;
    for (size_t k = 0; k < output_n; ++k) {
        output[k] = output2[k] = (uint16_t)rnd_->random();
        dsta[k] = dstb[k] = 0;
    }
    WarpModelDraw draw;
    int32_t       model[8];
    int16_t       alpha, beta, gamma, delta;
    for (int i = 0; i < iterations; ++i) {
        fill_split(rnd_, plane_hi.get(), plane_lo.get(), bd);
        const int compound_mode = rnd_->random() & 1;
        for (int ssx = 0; ssx < 2; ++ssx)
            for (int ssy = 0; ssy < 2; ++ssy) {
                // The model draw does not depend on the bit depth; the depth enters through the
                // samples, the rounding and the kernels' bd argument.
                draw.model(model, &alpha, &beta, &gamma, &delta, za, zb, zg, zd);
                for (int wr = 0; wr < 2; ++wr)
                    for (int wc = 0; wc < 5; ++wc)
                        for (int avg = 0; avg < 2; ++avg) {
                            ConvolveParams pa = make_params(compound_mode, avg, dsta.get(), w, wr, wc, bd);
                            ryx_av1_highbd_warp_affine_c(model, ref_hi, ref_lo, kW, kH, kStride, kStride, output.get(),
                                                         32, 32, w, h, w, ssx, ssy, bd, &pa, alpha, beta, gamma,
                                                         delta);
                            ConvolveParams pb = make_params(compound_mode, avg, dstb.get(), w, wr, wc, bd);
                            kernel(model, ref_hi, ref_lo, kW, kH, kStride, kStride, output2.get(), 32, 32, w, h, w,
                                   ssx, ssy, bd, &pb, alpha, beta, gamma, delta);
                            if (compound_mode)
                                for (int j = 0; j < w * h; ++j)
                                    ASSERT_EQ(dsta[j], dstb[j]) << "Pixel mismatch at index " << j << " = ("
                                                                << j % w << ", " << j / w << ") on iteration " << i;
                            for (int j = 0; j < w * h; ++j)
                                ASSERT_EQ(output[j], output2[j]) << "Pixel mismatch at index " << j << " = (" << j % w
                                                                 << ", " << j / w << ") on iteration " << i;
                        }
            }
    }
}

void AV1HighbdWarpFilterTest::TimeKernel(HighbdWarpAffineKernel kernel) {
    const HighbdWarpBlockCase &bc = std::get<0>(GetParam());
    const int                  w = std::get<0>(bc), h = std::get<1>(bc), bd = std::get<3>(bc);
    const size_t               output_n = (size_t)((w + 7) & ~7) * h;
    auto plane_hi = allocate<uint8_t>((size_t)kH * kStride), plane_lo = allocate<uint8_t>((size_t)kH * kStride);
    auto output = allocate<uint16_t>(output_n), dst = allocate<uint16_t>(output_n);
    ASSERT_TRUE(plane_hi && plane_lo && output && dst) << "allocation failed";
    const uint8_t *ref_hi = plane_hi.get() + kBorder, *ref_lo = plane_lo.get() + kBorder;
    WarpModelDraw  draw;
    int32_t        model[8];
    int16_t        alpha, beta, gamma, delta;
    draw.model(model, &alpha, &beta, &gamma, &delta, std::get<1>(GetParam()), std::get<2>(GetParam()),
               std::get<3>(GetParam()), std::get<4>(GetParam()));
    fill_split(rnd_, plane_hi.get(), plane_lo.get(), bd);
    ConvolveParams p         = make_params(1, 0, dst.get(), w, 0, 4, bd);
    // Both timed loops use this count, so it cancels out of the printed ratio.
    const int      num_loops = 50000000 / (w * h);
    // Three time stamps delimit two runs: the middle one ends the kernel's and starts the scalar
    // reference's.
    int64_t        s0, u0, s1, u1, s2, u2;
    get_time(&s0, &u0);
    for (int i = 0; i < num_loops; ++i)
        kernel(model, ref_hi, ref_lo, kW, kH, kStride, kStride, output.get(), 32, 32, w, h, w, 0, 0, bd, &p, alpha,
               beta, gamma, delta);
    get_time(&s1, &u1);
    // Runs the scalar warp on the same model, picture and parameters, so the two times differ by
    // the implementation alone.
    for (int i = 0; i < num_loops; ++i)
        ryx_av1_highbd_warp_affine_c(model, ref_hi, ref_lo, kW, kH, kStride, kStride, output.get(), 32, 32, w, h, w,
                                     0, 0, bd, &p, alpha, beta, gamma, delta);
    get_time(&s2, &u2);
    const double opt = compute_elapsed_ms(s0, u0, s1, u1), ref = compute_elapsed_ms(s1, u1, s2, u2);
    // Scalar time over kernel time, so a value above 1 means that the kernel is faster.
    printf("highbd warp %3dx%-3d: %7.2fx faster\n", w, h, ref / opt);
}

} // namespace AV1HighbdWarpFilter

} // namespace ryx_test
