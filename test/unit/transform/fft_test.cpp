/*
 * Checks real-input 2-D FFTs, their inverses and the strided 1-D kernels at sizes 2 to 32. One
 * table of sizes drives the tests, and a direct double-precision DFT serves as the 2-D reference.
 * Spectra are stored as interleaved real and imaginary parts, n pairs to a row, and only columns 0
 * to n/2 count, because the rest follow from the symmetry of a real input's spectrum. Neither
 * direction normalises, so a 2-D round trip multiplies by n * n and a 1-D one by n. Tolerances
 * grow with the size to allow for single-precision rounding.
 */
#include <math.h>
#include <stdint.h>

#include <complex>
#include <vector>

#include "transform/fft.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

using FftFn = void (*)(const float *, float *, float *);

// One size with its 2-D pair and its 1-D pair. The rows of kSizes are initialised by position, so
// forward must stay before inverse in both.
struct Size {
    int   n;
    FftFn fwd, inv;
    RyxFft1dFn fwd1d, inv1d;
};
const Size kSizes[] = {
    {2, ryx_aom_fft2x2_float_c, ryx_aom_ifft2x2_float_c, fft1d_2_float, ifft1d_2_float},
    {4, ryx_aom_fft4x4_float_c, ryx_aom_ifft4x4_float_c, fft1d_4_float, ifft1d_4_float},
    {8, ryx_aom_fft8x8_float_c, ryx_aom_ifft8x8_float_c, fft1d_8_float, ifft1d_8_float},
    {16, ryx_aom_fft16x16_float_c, ryx_aom_ifft16x16_float_c, fft1d_16_float, ifft1d_16_float},
    {32, ryx_aom_fft32x32_float_c, ryx_aom_ifft32x32_float_c, fft1d_32_float, ifft1d_32_float},
};

// The 2-D DFT by its definition, in double precision.
std::vector<std::complex<double>> dft2d(const std::vector<float> &in, int n) {
    // v and y run down the block, u and x across. Each of the n * n outputs sums n * n terms,
    // about a million in all at n = 32, which is still quick enough for a test.
    std::vector<std::complex<double>> out(n * n);
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            std::complex<double> f = 0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    f += (double)in[y * n + x] * std::polar(1.0, -2 * M_PI * (v * y + u * x) / n);
            out[v * n + u] = f;
        }
    return out;
}

// Fills the block with values between -scale and scale, so a caller can base its tolerance on the
// scale it passes.
std::vector<float> random_block(int n, float scale) {
    RYXRandom          rnd(-scale, scale);
    std::vector<float> v(n * n);
    for (float &x : v) x = rnd.random_float();
    return v;
}

TEST(FftTest, ForwardMatchesDefinition) {
    for (const Size &s : kSizes) {
        SCOPED_TRACE(s.n);
        const int          n  = s.n;
        // temp is the transform's scratch block of n * n floats; out needs twice that for the real
        // and imaginary parts.
        std::vector<float> in = random_block(n, 100.0f), temp(n * n), out(2 * n * n);
        s.fwd(in.data(), temp.data(), out.data());
        const auto ref = dft2d(in, n);
        // Single precision: errors relative to the spectrum's scale.
        const double tol = 1e-5 * 100.0 * n * n;
        // Column u > n/2 of row v is the conjugate of column n - u of row (n - v) % n, so it
        // carries nothing new and is not compared.
        for (int v = 0; v < n; ++v)
            for (int u = 0; u <= n / 2; ++u) {
                EXPECT_NEAR(out[2 * (v * n + u)], ref[v * n + u].real(), tol) << v << "," << u;
                EXPECT_NEAR(out[2 * (v * n + u) + 1], ref[v * n + u].imag(), tol) << v << "," << u;
            }
    }
}

TEST(FftTest, InverseOfForwardIsNSquaredTimesInput) {
    for (const Size &s : kSizes) {
        SCOPED_TRACE(s.n);
        const int n = s.n;
        for (float scale : {1.0f, 255.0f, 1023.0f}) {
            std::vector<float> in = random_block(n, scale), temp(n * n), spectrum(2 * n * n), back(n * n);
            s.fwd(in.data(), temp.data(), spectrum.data());
            s.inv(spectrum.data(), temp.data(), back.data());
            // The expected values grow as scale * n * n; the further factor n lets the relative
            // error grow with the size. At n = 2 and scale 1 the bound is 3.2e-5.
            const double tol = 4e-6 * scale * n * n * n;
            for (int i = 0; i < n * n; ++i) ASSERT_NEAR(back[i], (double)n * n * in[i], tol) << i;
        }
    }
}

// The inverse is the unnormalised inverse DFT of a Hermitian spectrum given by
// its columns 0..n/2.
TEST(FftTest, InverseMatchesDefinition) {
    for (const Size &s : kSizes) {
        SCOPED_TRACE(s.n);
        const int          n = s.n;
        std::vector<float> block = random_block(n, 10.0f), temp(n * n), spectrum(2 * n * n), out(n * n);
        const auto         full  = dft2d(block, n);
        // Columns beyond n/2 are never read: poison them.
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) {
                // A NaN spreads through any sum it enters and fails the comparison below, so a
                // read of a column beyond n/2 cannot go unnoticed.
                spectrum[2 * (v * n + u)]     = u <= n / 2 ? (float)full[v * n + u].real() : NAN;
                spectrum[2 * (v * n + u) + 1] = u <= n / 2 ? (float)full[v * n + u].imag() : NAN;
            }
        s.inv(spectrum.data(), temp.data(), out.data());
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                std::complex<double> sum = 0;
                // The reference sums all n columns of the full spectrum, while the tested inverse
                // has to work from the first n/2 + 1. There is no division by n * n.
                for (int v = 0; v < n; ++v)
                    for (int u = 0; u < n; ++u) sum += full[v * n + u] * std::polar(1.0, 2 * M_PI * (v * y + u * x) / n);
                ASSERT_NEAR(out[y * n + x], sum.real(), 2e-5 * 10.0 * n * n * n) << y << "," << x;
            }
    }
}

// The packed form stores n real values for n real inputs: the real parts of frequencies 0 to n/2,
// then the imaginary parts of 1 to n/2 - 1. At n = 8, slots 0 to 4 are real parts and slots 5 to 7
// the imaginary parts of 1 to 3. Frequencies 0 and n/2 have no imaginary part for real input, so
// they get no slot.
TEST(FftTest, OneDimensionalPackedForm) {
    for (const Size &s : kSizes) {
        SCOPED_TRACE(s.n);
        // A stride other than 1 shows whether the kernels apply it to both input and output.
        const int          n = s.n, stride = 3; // every third element
        std::vector<float> x(n * stride), packed(n * stride), back(n * stride);
        RYXRandom          rnd(-50.0f, 50.0f);
        for (int j = 0; j < n; ++j) x[j * stride] = rnd.random_float();
        s.fwd1d(x.data(), packed.data(), stride);
        for (int k = 0; k <= n / 2; ++k) {
            std::complex<double> xk = 0;
            for (int j = 0; j < n; ++j) xk += (double)x[j * stride] * std::polar(1.0, -2 * M_PI * k * j / n);
            EXPECT_NEAR(packed[k * stride], xk.real(), 1e-4 * n) << k;
            if (k > 0 && k < n / 2)
                EXPECT_NEAR(packed[(n / 2 + k) * stride], xk.imag(), 1e-4 * n) << k;
        }
        // Takes the packed output as it stands, so this also checks that both kernels agree on the
        // layout.
        s.inv1d(packed.data(), back.data(), stride);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(back[j * stride], n * x[j * stride], 1e-4 * n * n) << j;
    }
}

TEST(FftTest, WorkedExamples) {
    for (const Size &s : kSizes) {
        SCOPED_TRACE(s.n);
        const int          n = s.n;
        // An all-ones block puts n * n into the zero frequency and 0 elsewhere; a single 1 at the
        // origin gives 1 at every frequency.
        std::vector<float> ones(n * n, 1.0f), impulse(n * n, 0.0f), temp(n * n), out(2 * n * n);
        impulse[0] = 1.0f;
        s.fwd(ones.data(), temp.data(), out.data());
        for (int v = 0; v < n; ++v)
            for (int u = 0; u <= n / 2; ++u) {
                EXPECT_NEAR(out[2 * (v * n + u)], v == 0 && u == 0 ? n * n : 0.0f, 1e-4) << v << "," << u;
                EXPECT_NEAR(out[2 * (v * n + u) + 1], 0.0f, 1e-4) << v << "," << u;
            }
        s.fwd(impulse.data(), temp.data(), out.data());
        for (int v = 0; v < n; ++v)
            for (int u = 0; u <= n / 2; ++u) {
                EXPECT_NEAR(out[2 * (v * n + u)], 1.0f, 1e-6) << v << "," << u;
                EXPECT_NEAR(out[2 * (v * n + u) + 1], 0.0f, 1e-6) << v << "," << u;
            }
    }
    // With rows 1 2 and 3 4, the sum is 10, the horizontal difference 1 - 2 + 3 - 4 = -2, the
    // vertical one 1 + 2 - 3 - 4 = -4 and the diagonal one 0. Small integers are exact in float,
    // so equality is required.
    const float in[4] = {1, 2, 3, 4};
    float       temp[4], out[8];
    ryx_aom_fft2x2_float_c(in, temp, out);
    const float expected[8] = {10, 0, -2, 0, -4, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

} // namespace
