/*
 * Float FFT kernels: forward and inverse against the scalar kernels over
 * many random blocks, forward followed by inverse returning n^2 times the
 * block, and the spectra of constant blocks and impulses. The bit-for-bit
 * comparison over random, extreme and signed values is in fft_table.cpp.
 */
#include <math.h>
#include <string.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "kernels/fft_table.h"
#include "kernels/simd_suite.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "transform/fft.h"

// The table holds rows at both levels, the 4x4 kernels and the output expansion at SSE2 and the
// 8x8 to 32x32 kernels at AVX2, so it is named once for each.
RYX_SIMD_SUITE(Fft, SSE2, fft_table);
RYX_SIMD_SUITE(Fft, AVX2, fft_table);

namespace {

using FftFloatFunc = void (*)(const float *input, float *temp, float *output);

// An absolute bound, applied after the division by n^2 to samples drawn between 0 and 1. It is
// about 84 times the float epsilon of 1.2e-7, which leaves room for the rounding of two transforms
// in a row.
constexpr float max_error = 1e-5f;
constexpr int   kIterations = 5000;

// Reads values row by row, so sample (x, y) is values[y * width + x]. The calls stand to the right
// of an assertion, where gtest evaluates them only on failure, so passing iterations don't pay for
// the formatting.
std::string dump_matrix_string(const float *values, int width, int height) {
    std::ostringstream s;
    s << "test data dump:\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) s << values[y * width + x] << ",\t";
        s << "\n";
    }
    return s.str();
}

/* Zeroed, 32-byte aligned float buffers, freed with their owner. */
class FloatBuffers {
  public:
    // Frees every buffer handed out, so pointers from get() must not outlive this object.
    ~FloatBuffers() {
        for (float *p : owned_) aligned_test_free(p);
    }
    /* Null when the allocation failed. */
    float *get(int count) {
        // 32 bytes is the width of an AVX2 register; count is in floats, not bytes.
        void *p = aligned_test_memalign(32, (size_t)count * sizeof(float));
        if (!p)
            return nullptr;
        // All bits zero is 0.0f. The buffers of the tested and the scalar kernel thus start equal,
        // and an output position that neither kernel writes compares equal.
        memset(p, 0, (size_t)count * sizeof(float));
        // From here the vector owns the buffer and the caller only borrows it. Growth of the
        // vector moves the pointers, not the buffers, so earlier results stay valid.
        owned_.push_back(static_cast<float *>(p));
        return owned_.back();
    }

  private:
    std::vector<float *> owned_;
};

/* The buffers of both fixtures: the input and one scratch and one output
 * per kernel, input and output sized for the direction. */
class FftBufferSet {
  protected:
    // Counts are in floats. A failed ASSERT_TRUE returns from this function only, but gtest skips
    // the test body after a fatal failure in SetUp, so the tests use the pointers unchecked.
    void allocate(int n, int input_count, int output_count) {
        input_      = buffers_.get(input_count);
        // Scratch is n x n in both directions. Each kernel has its own, so neither can pick up
        // intermediate values of the other.
        temp_tst_   = buffers_.get(n * n);
        temp_ref_   = buffers_.get(n * n);
        output_tst_ = buffers_.get(output_count);
        output_ref_ = buffers_.get(output_count);
        ASSERT_TRUE(input_ && temp_tst_ && temp_ref_ && output_tst_ && output_ref_);
    }

    // Owns the memory behind the raw pointers below. gtest builds a new fixture for each test, so
    // each test starts with zeroed buffers.
    FloatBuffers buffers_;
    float       *input_ = nullptr, *temp_tst_ = nullptr, *temp_ref_ = nullptr;
    float       *output_tst_ = nullptr, *output_ref_ = nullptr;
};

using FFT2DParam = std::tuple<FftFloatFunc, FftFloatFunc, FftFloatFunc, int>;

// The parameter holds the tested forward kernel, the scalar forward kernel, the inverse for the
// round trip and n, in that order. The constructor unpacks it by position.
class FFT2DTest : public ::testing::TestWithParam<FFT2DParam>, protected FftBufferSet {
  public:
    FFT2DTest()
        : fft_tst_(std::get<0>(GetParam())),
          fft_ref_(std::get<1>(GetParam())),
          ifft_(std::get<2>(GetParam())),
          txfm_size_(std::get<3>(GetParam())) {}

  protected:
    // Real samples in, interleaved real and imaginary parts out: for n = 8, 64 floats in and 128
    // out.
    void SetUp() override { allocate(txfm_size_, txfm_size_ * txfm_size_, 2 * txfm_size_ * txfm_size_); }

    FftFloatFunc fft_tst_, fft_ref_, ifft_;
    int          txfm_size_;
};

// Both kernels get the same block. ASSERT_FLOAT_EQ allows 4 units in the last place, looser than
// the bitwise comparison of the table, but over far more blocks.
TEST_P(FFT2DTest, run_fft_accuracy_check) {
    RYXRandom  rnd(0.0f, 1.0f);
    const int  n = txfm_size_;
    for (int i = 0; i < kIterations; ++i) {
        for (int j = 0; j < n * n; ++j) input_[j] = rnd.random_float();
        fft_ref_(input_, temp_ref_, output_ref_);
        fft_tst_(input_, temp_tst_, output_tst_);
        // Covers the whole output, the columns above n/2 included, so the tested kernel must match
        // the scalar one there as well.
        for (int j = 0; j < 2 * n * n; ++j)
            ASSERT_FLOAT_EQ(output_tst_[j], output_ref_[j])
                << "txfm_size_: " << txfm_size_ << "[" << j << "]" << " failed at test #" << i << "\n"
                << dump_matrix_string(input_, n, n);
    }
}

// The scalar forward kernel takes no part here: the tested spectrum goes straight into the
// inverse, which borrows the reference scratch and output. That output has room for 2 n^2 floats,
// of which the inverse result takes n^2.
TEST_P(FFT2DTest, run_fft_ifft_check) {
    RYXRandom rnd(0.0f, 1.0f);
    const int n = txfm_size_;
    for (int i = 0; i < kIterations; ++i) {
        for (int j = 0; j < n * n; ++j) input_[j] = rnd.random_float();
        fft_tst_(input_, temp_tst_, output_tst_);
        ifft_(output_tst_, temp_ref_, output_ref_);
        for (int j = 0; j < n * n; ++j) {
            // The pair is unnormalised. With n = 4 a sample of 0.5 comes back as about 8.0, and
            // 8.0 / 16 gives 0.5 again.
            const float verify = output_ref_[j] / (float)(n * n);
            ASSERT_LE(fabs(input_[j] - verify), max_error)
                << "txfm_size_: " << txfm_size_ << " failed at test #" << i << "\n"
                << dump_matrix_string(input_, n, n);
        }
    }
}

// Each forward kernel with its own inverse, then with the scalar inverse.
INSTANTIATE_TEST_SUITE_P(FFT_SSE2, FFT2DTest,
                         ::testing::Values(FFT2DParam(ryx_aom_fft4x4_float_sse2, ryx_aom_fft4x4_float_c,
                                                      ryx_aom_ifft4x4_float_sse2, 4),
                                           FFT2DParam(ryx_aom_fft4x4_float_sse2, ryx_aom_fft4x4_float_c,
                                                      ryx_aom_ifft4x4_float_c, 4)));
// The last value must be the kernels' own n, because SetUp sizes all buffers from it; a smaller
// number would let the kernels run past them.
INSTANTIATE_TEST_SUITE_P(
    FFT_AVX2, FFT2DTest,
    ::testing::Values(FFT2DParam(ryx_aom_fft8x8_float_avx2, ryx_aom_fft8x8_float_c, ryx_aom_ifft8x8_float_avx2, 8),
                      FFT2DParam(ryx_aom_fft16x16_float_avx2, ryx_aom_fft16x16_float_c,
                                 ryx_aom_ifft16x16_float_avx2, 16),
                      FFT2DParam(ryx_aom_fft32x32_float_avx2, ryx_aom_fft32x32_float_c,
                                 ryx_aom_ifft32x32_float_avx2, 32),
                      FFT2DParam(ryx_aom_fft8x8_float_avx2, ryx_aom_fft8x8_float_c, ryx_aom_ifft8x8_float_c, 8),
                      FFT2DParam(ryx_aom_fft16x16_float_avx2, ryx_aom_fft16x16_float_c, ryx_aom_ifft16x16_float_c,
                                 16),
                      FFT2DParam(ryx_aom_fft32x32_float_avx2, ryx_aom_fft32x32_float_c, ryx_aom_ifft32x32_float_c,
                                 32)));

using IFFT2DParam = std::tuple<FftFloatFunc, FftFloatFunc, int>;

class IFFT2DTest : public ::testing::TestWithParam<IFFT2DParam>, protected FftBufferSet {
  public:
    IFFT2DTest()
        : ifft_tst_(std::get<0>(GetParam())), ifft_ref_(std::get<1>(GetParam())), txfm_size_(std::get<2>(GetParam())) {}

  protected:
    // The reverse of the forward fixture: n^2 complex values in, n^2 real samples out.
    void SetUp() override { allocate(txfm_size_, 2 * txfm_size_ * txfm_size_, txfm_size_ * txfm_size_); }

    FftFloatFunc ifft_tst_, ifft_ref_;
    int          txfm_size_;
};

TEST_P(IFFT2DTest, run_ifft_accuracy_check) {
    RYXRandom rnd(0.0f, 1.0f);
    const int n = txfm_size_;
    for (int i = 0; i < kIterations; ++i) {
        // Any complex values: no conjugate symmetry is needed for the comparison.
        for (int j = 0; j < 2 * n * n; ++j) input_[j] = rnd.random_float();
        ifft_ref_(input_, temp_ref_, output_ref_);
        ifft_tst_(input_, temp_tst_, output_tst_);
        // The inverse output is real, so n^2 floats cover it, without the factor 2 of the forward
        // comparison.
        for (int j = 0; j < n * n; ++j)
            ASSERT_FLOAT_EQ(output_tst_[j], output_ref_[j])
                << "txfm_size_: " << txfm_size_ << "[" << j << "]" << " failed at test #" << i << "\n"
                << dump_matrix_string(input_, n, n);
    }
}

INSTANTIATE_TEST_SUITE_P(IFFT_SSE2, IFFT2DTest,
                         ::testing::Values(IFFT2DParam(ryx_aom_ifft4x4_float_sse2, ryx_aom_ifft4x4_float_c, 4)));
INSTANTIATE_TEST_SUITE_P(
    IFFT_AVX2, IFFT2DTest,
    ::testing::Values(IFFT2DParam(ryx_aom_ifft8x8_float_avx2, ryx_aom_ifft8x8_float_c, 8),
                      IFFT2DParam(ryx_aom_ifft16x16_float_avx2, ryx_aom_ifft16x16_float_c, 16),
                      IFFT2DParam(ryx_aom_ifft32x32_float_avx2, ryx_aom_ifft32x32_float_c, 32)));

/* Known spectra, for the scalar kernels and each SIMD pair: a constant block
 * has only the DC bin, an impulse at the origin a flat spectrum, and the
 * inverse reads no spectrum column above n/2. */
using FftPair = std::tuple<FftFloatFunc, FftFloatFunc, int>;
// Takes only a forward and an inverse kernel and no reference, since the expected values are known
// in closed form. That is why the scalar kernels can be tested here too.
class FftSpectrumTest : public ::testing::TestWithParam<FftPair> {
  protected:
    FftFloatFunc fwd() const { return std::get<0>(GetParam()); }
    FftFloatFunc inv() const { return std::get<1>(GetParam()); }
    int          n() const { return std::get<2>(GetParam()); }
};

TEST_P(FftSpectrumTest, ConstantAndImpulse) {
    // Inside its own initialiser the name n already means the local variable, so the method has to
    // be reached through this->.
    const int          n = this->n(), nn = n * n;
    std::vector<float> block(nn), temp(nn), spectrum(2 * nn), back(nn);
    // 1.5 and its multiples up to 1.5 * 1024 = 1536 are exact floats, so the checks can ask for
    // equality instead of a tolerance.
    const float        a = 1.5f;
    for (float &v : block) v = a;
    fwd()(block.data(), temp.data(), spectrum.data());
    for (int v = 0; v < n; ++v)
        for (int u = 0; u <= n / 2; ++u) {
            // Bins are interleaved pairs: with n = 8, bin v = 1, u = 2 starts at 2 * (8 + 2) = 20.
            // Columns above n/2 are left out, since for real input they are the conjugates of the
            // others. A negative zero also passes, as it compares equal to 0.0f.
            const float *bin = &spectrum[2 * (v * n + u)];
            EXPECT_EQ(bin[0], v == 0 && u == 0 ? a * (float)nn : 0.0f) << "constant, bin " << v << "," << u;
            EXPECT_EQ(bin[1], 0.0f) << "constant, bin " << v << "," << u;
        }
    // The unnormalised inverse of that spectrum: n^2 a everywhere.
    inv()(spectrum.data(), temp.data(), back.data());
    // With n = 4 the only nonzero bin is 24, and each sample comes back as 24. This has to run
    // before the impulse overwrites the spectrum.
    for (int j = 0; j < nn; ++j) ASSERT_EQ(back[j], a * (float)nn) << "sample " << j;

    std::fill(block.begin(), block.end(), 0.0f);
    block[0] = 1.0f;
    fwd()(block.data(), temp.data(), spectrum.data());
    for (int v = 0; v < n; ++v)
        for (int u = 0; u <= n / 2; ++u) {
            EXPECT_EQ(spectrum[2 * (v * n + u)], 1.0f) << "impulse, bin " << v << "," << u;
            EXPECT_EQ(spectrum[2 * (v * n + u) + 1], 0.0f) << "impulse, bin " << v << "," << u;
        }
}

// Runs the inverse on two spectra that agree up to column n/2 and differ only above it; equal
// results show that those columns have no influence.
TEST_P(FftSpectrumTest, InverseReadsColumnsUpToHalf) {
    const int          n = this->n(), nn = n * n;
    std::vector<float> spectrum(2 * nn), temp(nn), clean(nn), dirty(nn);
    RYXRandom          rnd(-1.0f, 1.0f);
    for (float &v : spectrum) v = rnd.random_float();
    std::vector<float> other = spectrum;
    // For n = 8 this changes columns 5 to 7. For n = 2 the inner loop is empty, and both spectra
    // stay the same.
    for (int v = 0; v < n; ++v)
        for (int u = n / 2 + 1; u < n; ++u) {
            spectrum[2 * (v * n + u)] = spectrum[2 * (v * n + u) + 1] = 0.0f;
            // Large enough to swamp samples of magnitude 1 if it entered a sum, yet 1024 times it
            // is still finite.
            other[2 * (v * n + u)] = other[2 * (v * n + u) + 1] = 1e30f;
        }
    inv()(spectrum.data(), temp.data(), clean.data());
    // The scratch still holds the first run's values, whereas that run began with zeros, so the
    // result must not depend on old scratch contents either.
    inv()(other.data(), temp.data(), dirty.data());
    // Compares bytes, so even a zero of the other sign would fail.
    EXPECT_EQ(memcmp(clean.data(), dirty.data(), nn * sizeof(float)), 0);
}

// The 2x2 pair is tested here only in its scalar form.
INSTANTIATE_TEST_SUITE_P(C, FftSpectrumTest,
                         ::testing::Values(FftPair(ryx_aom_fft2x2_float_c, ryx_aom_ifft2x2_float_c, 2),
                                           FftPair(ryx_aom_fft4x4_float_c, ryx_aom_ifft4x4_float_c, 4),
                                           FftPair(ryx_aom_fft8x8_float_c, ryx_aom_ifft8x8_float_c, 8),
                                           FftPair(ryx_aom_fft16x16_float_c, ryx_aom_ifft16x16_float_c, 16),
                                           FftPair(ryx_aom_fft32x32_float_c, ryx_aom_ifft32x32_float_c, 32)));
INSTANTIATE_TEST_SUITE_P(SSE2, FftSpectrumTest,
                         ::testing::Values(FftPair(ryx_aom_fft4x4_float_sse2, ryx_aom_ifft4x4_float_sse2, 4)));
INSTANTIATE_TEST_SUITE_P(AVX2, FftSpectrumTest,
                         ::testing::Values(FftPair(ryx_aom_fft8x8_float_avx2, ryx_aom_ifft8x8_float_avx2, 8),
                                           FftPair(ryx_aom_fft16x16_float_avx2, ryx_aom_ifft16x16_float_avx2, 16),
                                           FftPair(ryx_aom_fft32x32_float_avx2, ryx_aom_ifft32x32_float_avx2, 32)));

} // namespace
