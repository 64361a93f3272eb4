/*
 * The film-grain noise model's AVX2 kernels against their scalar kernels on
 * large random buffers: 20 draws each, outputs compared byte for byte over
 * the whole buffers (beyond the processed area too), sizes that are not
 * multiples of the vector widths.
 */
#include <math.h>
#include <string.h>

#include <vector>

#include "filters/noise_model.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/test_buffer_utils.h"

namespace {

// Gives each scalar kernel and its AVX2 counterpart the same random input, with separate _ref and
// _mod outputs that memcmp then compares. Outputs start out equal on both sides, either as copies
// of one random fill or as zeros, so entries a kernel leaves alone match and a stray write by one
// side shows. A failed ASSERT ends the test, so buffers carried over to the next draw are known to
// be equal. The last test instead checks the AVX2 spectrum filter against values worked out from
// its rule.
constexpr int kMaxSize = 300;
// The processed length stays well below kMaxSize, which leaves room behind it where writes past
// the end can be seen.
constexpr int kSize    = 220;

// Only answers the question: GTEST_SKIP returns from the function it stands in, so each test has
// to invoke it in its own body.
bool skip_without_avx2() { return !simd_test::cpu_has_level(simd_test::Level::AVX2); }

// Overwrites the elements in place and keeps the size, so the vector must have its full length
// beforehand and pointers to its data stay valid.
template <class T> void fill(RYXRandom &rnd, std::vector<T> &v) {
    for (T &x : v) x = (T)rnd.random_float();
}

TEST(fg_add_block_observations_internal_AVX2, AVX2) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    RYXRandom           rnd(-10.0f, 10.0f);
    std::vector<double> buffer(kMaxSize), norm_ref(kMaxSize), norm_mod(kMaxSize), b_ref(kMaxSize), b_mod(kMaxSize),
        a_ref(kMaxSize * kMaxSize), a_mod(kMaxSize * kMaxSize);
    fill(rnd, buffer);
    for (int i = 0; i < 20; ++i) {
        const double val = rnd.random_float(), recp = rnd.random_float();
        // b and a get new random contents each draw, copied to the other side before either kernel
        // runs. The norm buffers are not refilled: they start at zero and keep the previous draw's
        // values, already found equal.
        fill(rnd, b_ref);
        b_mod = b_ref;
        fill(rnd, a_ref);
        a_mod = a_ref;
        // Odd counts leave a tail after the vector steps (220 leaves none of four).
        const uint32_t n = i % 2 ? kSize : kSize - 1 - i % 4;
        // n is 219, 220, 217, 220 for i = 0 to 3 and then repeats, which leaves tails of 3, 0, 1
        // and 0 after steps of four.
        ryx_av1_add_block_observations_internal_c(n, val, recp, buffer.data(), norm_ref.data(), b_ref.data(),
                                                  a_ref.data());
        ryx_av1_add_block_observations_internal_avx2(n, val, recp, buffer.data(), norm_mod.data(), b_mod.data(),
                                                     a_mod.data());
        // A byte comparison is stricter than == on doubles: 0.0 and -0.0 differ here, so the
        // vector code must match the scalar result bit for bit, order of rounding included.
        ASSERT_EQ(memcmp(b_ref.data(), b_mod.data(), sizeof(double) * kMaxSize), 0)
            << "test[" << i << "] add_block_observations b_buff_ mismatch!\n";
        ASSERT_EQ(memcmp(a_ref.data(), a_mod.data(), sizeof(double) * kMaxSize * kMaxSize), 0)
            << "test[" << i << "] add_block_observations a_buff_ mismatch!\n";
        ASSERT_EQ(memcmp(norm_ref.data(), norm_mod.data(), sizeof(double) * kMaxSize), 0)
            << "test[" << i << "] add_block_observations buffer_norm_ mismatch!\n";
    }
}

TEST(fg_pointwise_multiply_AVX2, AVX2) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    RYXRandom           rnd(-10.0f, 10.0f);
    std::vector<float>  input(kMaxSize), b_ref(kMaxSize), b_mod(kMaxSize), c_ref(kMaxSize), c_mod(kMaxSize);
    std::vector<double> f1(kMaxSize), f2(kMaxSize);
    for (int i = 0; i < 20; ++i) {
        fill(rnd, input);
        // Factors that single precision rounds.
        for (double &x : f1) x = rnd.random_float() / 3.0;
        for (double &x : f2) x = rnd.random_float() / 7.0;
        // Lengths 220 to 223 leave tails of 0 to 3 after steps of four. Entries from 223 on are
        // zero on both sides unless a kernel writes there.
        const int32_t n = kSize + i % 4;
        ryx_av1_pointwise_multiply_c(input.data(), b_ref.data(), c_ref.data(), f1.data(), f2.data(), n);
        ryx_av1_pointwise_multiply_avx2(input.data(), b_mod.data(), c_mod.data(), f1.data(), f2.data(), n);
        ASSERT_EQ(memcmp(b_ref.data(), b_mod.data(), sizeof(float) * kMaxSize), 0)
            << "test[" << i << "] pointwise_multiply b_buff_ mismatch!\n";
        ASSERT_EQ(memcmp(c_ref.data(), c_mod.data(), sizeof(float) * kMaxSize), 0)
            << "test[" << i << "] pointwise_multiply c_buff_ mismatch!\n";
    }
}

TEST(fg_apply_window_to_plane_AVX2, AVX2) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    RYXRandom          rnd(-10.0f, 10.0f);
    const size_t       n = (size_t)kMaxSize * kMaxSize;
    std::vector<float> block(n), plane(n), window(n), out_ref(n), out_mod(n);
    for (int i = 0; i < 20; ++i) {
        fill(rnd, block);
        fill(rnd, plane);
        fill(rnd, window);
        fill(rnd, out_ref);
        // Rows are kMaxSize apart but only x_size long, so the columns between hold the random
        // values copied here and are compared as well.
        out_mod = out_ref;
        // Row lengths with tails of 4 + 3, 3 and 0 after the steps of eight.
        const int32_t x_size = i % 3 == 0 ? kSize - 1 : i % 3 == 1 ? kSize + 3 : kSize;
        ryx_av1_apply_window_function_to_plane_c(kMaxSize, x_size, out_ref.data(), kMaxSize, block.data(),
                                                 plane.data(), window.data());
        ryx_av1_apply_window_function_to_plane_avx2(kMaxSize, x_size, out_mod.data(), kMaxSize, block.data(),
                                                    plane.data(), window.data());
        ASSERT_EQ(memcmp(out_ref.data(), out_mod.data(), sizeof(float) * n), 0)
            << "test[" << i << "] apply_window_to_plane mismatch!\n";
    }
}

TEST(fg_noise_tx_filter_AVX2, AVX2) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    RYXRandom          rnd(-10.0f, 10.0f);
    // Two floats per coefficient. The largest block, 224, takes 2 x 224 x 224 = 100352 of the
    // 180000 floats; the rest checks for writes past the block.
    std::vector<float> out_ref(2 * kMaxSize * kMaxSize), out_mod(out_ref.size());
    for (int i = 0; i < 20; ++i) {
        const float psd = rnd.random_float();
        fill(rnd, out_ref);
        out_mod = out_ref;
        // 220 is the scalar kernel's own case; 224 and 64 the vector path's.
        const int32_t bs = i % 3 == 0 ? kSize : i % 3 == 1 ? kSize + 4 : 64;
        // The factor 20 spreads the noise power over about -200 to 200. A coefficient's power
        // reaches at most about 10 x 10 + 10 x 10 = 200, so draws can fall on either side of the
        // filter's threshold.
        ryx_aom_noise_tx_filter_c(bs, out_ref.data(), psd * 20);
        ryx_aom_noise_tx_filter_avx2(bs, out_mod.data(), psd * 20);
        ASSERT_EQ(memcmp(out_ref.data(), out_mod.data(), sizeof(float) * out_ref.size()), 0) << "test[" << i << "] ";
    }
}

// Runs both extract kernels on one picture type. The matrices are plain random numbers, not a real
// basis and its inverse, because only the agreement of the two kernels is checked.
template <class Pixel> void extract_block_test(int bit_depth) {
    RYXRandom           rnd(-10.0f, 10.0f), pixels(0, (1 << bit_depth) - 1);
    const size_t        n = (size_t)kMaxSize * kMaxSize;
    std::vector<Pixel>  picture(n);
    std::vector<double> inverse(n), basis(n), block_ref(n), block_mod(n), plane_ref(n), plane_mod(n);
    FlatBlockFinder     finder{};
    // The finder borrows the vectors' storage. They are refilled in place and never resized, so
    // these pointers hold for the whole loop.
    finder.AtA_inv       = inverse.data();
    finder.A             = basis.data();
    finder.normalization = (1 << bit_depth) - 1;
    // Must follow the pixel type, since the kernels receive the picture as a byte pointer at
    // either depth and cannot tell the sample size from it.
    finder.use_highbd    = sizeof(Pixel) == 2;
    for (int i = 0; i < 20; ++i) {
        // Odd block sizes leave a tail after the steps of eight and four.
        finder.block_size = i < 10 ? 70 : 33;
        // The first three draws place the block partly or wholly outside the 300 x 300 picture:
        // one column to the left, beyond the right edge, and five rows above. The other offsets
        // are 0 to 9, so a block of 70 ends by 79 and stays inside.
        const int offsx   = i == 0 ? -1 : i == 1 ? 400 : pixels.random() % 10;
        const int offsy   = i == 2 ? -5 : pixels.random() % 10;
        for (Pixel &p : picture) p = (Pixel)pixels.random();
        fill(rnd, inverse);
        fill(rnd, basis);
        const uint8_t *data = reinterpret_cast<const uint8_t *>(picture.data());
        ryx_aom_flat_block_finder_extract_block_c(&finder, data, kMaxSize, kMaxSize, kMaxSize, offsx, offsy,
                                                  plane_ref.data(), block_ref.data());
        ryx_aom_flat_block_finder_extract_block_avx2(&finder, data, kMaxSize, kMaxSize, kMaxSize, offsx, offsy,
                                                     plane_mod.data(), block_mod.data());
        // All 90000 entries are compared though a block of 70 has only 4900. After the change to
        // 33, what the larger blocks left behind is still there, equal on both sides.
        ASSERT_EQ(memcmp(block_ref.data(), block_mod.data(), sizeof(double) * n), 0)
            << "test[" << i << "] flat_block_finder_extract_block block_ mismatch !\n ";
        ASSERT_EQ(memcmp(plane_ref.data(), plane_mod.data(), sizeof(double) * n), 0)
            << "test[" << i << "] flat_block_finder_extract_block plane_ mismatch !\n ";
    }
}

TEST(fg_flat_block_finder_extract_block_AVX2, lbd_AVX2) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    extract_block_test<uint8_t>(8);
}

TEST(fg_flat_block_finder_extract_block_AVX2, hbd_AVX2) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    // Ten bits in 16-bit samples: pixels up to 1023 and a normalization of 1023, where the 8-bit
    // test has 255.
    extract_block_test<uint16_t>(10);
}

} // namespace

#include "kernels/film_grain_model_table.h"
#include "kernels/simd_suite.h"

// These rows come from a table of their own and run through the shared harness, apart from the
// tests written out in this file.
RYX_SIMD_SUITE(FilmGrainModel, AVX2, film_grain_model_table);

namespace {

/* The spectrum filter's two branches at their boundaries, from the rule:
 * a coefficient is scaled by (p - psd) / p when its power p exceeds both
 * 1.1 psd and 1e-6, else by (1.1 - 1) / 1.1 in single precision. */
TEST(NoiseTxFilterValuesAVX2, PowerAtTheThresholds) {
    if (skip_without_avx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    // A noise power whose 1.1 multiple is exactly 4, the power of (2, 0).
    float psd = 4.0f / 1.1f;
    while (psd * 1.1f > 4.0f) psd = nextafterf(psd, 0.0f);
    while (psd * 1.1f < 4.0f) psd = nextafterf(psd, 8.0f);
    // The steps above could jump over 4 through rounding. Without exact equality the coefficient
    // (2, 0) would not sit on the threshold and the check below would prove nothing about it.
    ASSERT_EQ(psd * 1.1f, 4.0f);
    // Computed in single precision like the filter's own factor, about 0.0909, so that the results
    // can be compared exactly.
    const float beta = (1.1f - 1.0f) / 1.1f;
    for (const int32_t bs : {8, 6}) { // the vector path and the scalar kernel's
        std::vector<float> block(2 * bs * bs, 0.0f);
        block[0] = 2.0f;               // p = 1.1 psd: not above it
        block[2] = 0.0f, block[3] = 3.0f; // p = 9 > 1.1 psd
        // With psd near 3.636, the coefficient (2, 0) has power 4, not above the threshold, and
        // becomes 2 x 0.0909 = 0.18. The coefficient (0, 3) has power 9 and is scaled by (9 -
        // 3.636) / 9 = 0.596 to about 1.79.
        ryx_aom_noise_tx_filter_avx2(bs, block.data(), psd);
        EXPECT_EQ(block[0], 2.0f * beta);
        EXPECT_EQ(block[1], 0.0f);
        EXPECT_EQ(block[3], 3.0f * ((9.0f - psd) / 9.0f));
        // psd 0: powers above 1e-6 pass unchanged, smaller ones are scaled.
        std::vector<float> quiet(2 * bs * bs, 0.0f);
        quiet[0] = 1.0f, quiet[2] = 0.0009f, quiet[3] = 0.0009f; // p = 1.62e-6
        quiet[4] = 0.0007f;                                        // p = 4.9e-7
        // At psd 0 the bound 1.1 psd is 0 too, so 1e-6 alone decides. Above it the factor is (p -
        // 0) / p = 1, which is why the values must come back exactly.
        ryx_aom_noise_tx_filter_avx2(bs, quiet.data(), 0.0f);
        EXPECT_EQ(quiet[0], 1.0f);
        EXPECT_EQ(quiet[2], 0.0009f);
        EXPECT_EQ(quiet[3], 0.0009f);
        EXPECT_EQ(quiet[4], 0.0007f * beta);
    }
}

} // namespace
