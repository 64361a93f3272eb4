/*
 * The temporal filter's first and last steps against their scalar kernels:
 * the central block seeding the sums and counts of all three planes (8-bit
 * and 10- or 12-bit sources, every subsampling, chroma on or off, a 48x61
 * block at stride 69), and the division of the sums into 8-bit or 16-bit
 * output planes (luma at offset 1, 48x61 chroma at offset 2). Buffers start
 * as 0x01 bytes, so an entry written on one side only shows.
 */
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "temporal_filter/temporal_filter_kernels.h"

namespace {

// Feeds the same random input to a scalar kernel and a SIMD kernel and compares their output
// buffers byte for byte. The central-block fixture is a template over sample type and kernel
// signature; its two subclasses supply the function pair, and its run_test draws the subsampling,
// refills the sources and checks both results. The second fixture does the same for the division
// step, from sums and counts to output planes. Output buffers are filled once per fixture and kept
// across the 100 iterations, so each comparison also covers what earlier calls left behind.
constexpr int kStride = 69, kSize = 64 * kStride, kEntries = 64 * 64;

using CentralFilterKernel    = void (*)(RYX_TF_CENTRAL_ARGS);
using CentralFilterHbdKernel = void (*)(RYX_TF_CENTRAL_HBD_ARGS);
using FinalPixelsKernel      = void (*)(RYX_TF_FINAL_ARGS);

// Both kernels read the same sources, context and picture descriptor but write to separate sums
// and counts. The function pointers start null, so a subclass has to set both before run_test.
template <class Pixel, class Kernel> class TemporalFilterTestApplyFilteringCentral : public ::testing::TestWithParam<Kernel> {
  protected:
    TemporalFilterTestApplyFilteringCentral() {
        for (int p = 0; p < 3; ++p) {
            src[p].assign(kSize, 0);
            ref_accum[p].assign(kEntries, 0x01010101u);
            test_accum[p].assign(kEntries, 0x01010101u);
            ref_count[p].assign(kEntries, 0x0101);
            test_count[p].assign(kEntries, 0x0101);
        }
    }

    /* 8-bit samples, or 16-bit ones of 10 and 12 bits on alternate iterations. */
    void prepare_data(int iteration) {
        // With 16-bit samples, even iterations draw 0..1023 and odd ones 0..4095; 8-bit samples
        // ignore the iteration number. The depth shapes the data only and is not among the
        // kernel's arguments.
        const int bd  = sizeof(Pixel) == 1 ? 8 : (iteration & 1) ? 12 : 10;
        RYXRandom rnd(0, (1 << bd) - 1);
        // The whole buffer is filled, padding columns included, so a kernel that steps its rows by
        // a wrong stride reads other random samples instead of zeros.
        for (int p = 0; p < 3; ++p)
            for (Pixel &s : src[p]) s = (Pixel)rnd.random();
        me_ctx           = MeContext{};
        me_ctx.tf_chroma = (uint8_t)(ryx_test_rand() % 2);
        pic_desc         = UdPictureBufferDesc{};
        // No chroma stride is set after the reset. A chroma row step has to come from this value
        // and the subsampling, for example 69 >> 1 = 34 samples when ss_x is 1.
        pic_desc.stride_y = kStride;
    }

    void run_test(int iteration) {
        // The two directions are drawn independently, so all four combinations can occur, also the
        // one subsampled only vertically.
        const uint32_t ss_x = ryx_test_rand() % 2;
        const uint32_t ss_y = ryx_test_rand() % 2;
        prepare_data(iteration);
        const Pixel *s[3]  = {src[0].data(), src[1].data(), src[2].data()};
        uint32_t    *ra[3] = {ref_accum[0].data(), ref_accum[1].data(), ref_accum[2].data()};
        uint32_t    *ta[3] = {test_accum[0].data(), test_accum[1].data(), test_accum[2].data()};
        uint16_t    *rc[3] = {ref_count[0].data(), ref_count[1].data(), ref_count[2].data()};
        uint16_t    *tc[3] = {test_count[0].data(), test_count[1].data(), test_count[2].data()};
        ref_func(&me_ctx, &pic_desc, s, ra, rc, 48, 61, ss_x, ss_y);
        tst_func(&me_ctx, &pic_desc, s, ta, tc, 48, 61, ss_x, ss_y);
        for (int color_channel = 0; color_channel < 3; ++color_channel) {
            // The block has 48 * 61 = 2928 entries but all 4096 are compared, so a stray write
            // past the block counts as well. Such a write is not cleared between iterations and
            // can fail later comparisons too, which makes the first failure the one to look at.
            EXPECT_EQ(memcmp(ra[color_channel], ta[color_channel], kEntries * sizeof(uint32_t)), 0)
                << "ss " << ss_x << "," << ss_y << " chroma " << (int)me_ctx.tf_chroma;
            EXPECT_EQ(memcmp(rc[color_channel], tc[color_channel], kEntries * sizeof(uint16_t)), 0)
                << "ss " << ss_x << "," << ss_y << " chroma " << (int)me_ctx.tf_chroma;
        }
    }

    Kernel                ref_func = nullptr, tst_func = nullptr;
    std::vector<Pixel>    src[3];
    std::vector<uint32_t> ref_accum[3], test_accum[3];
    std::vector<uint16_t> ref_count[3], test_count[3];
    MeContext             me_ctx{};
    UdPictureBufferDesc   pic_desc{};
};

class TemporalFilterTestApplyFilteringCentralLbd
    : public TemporalFilterTestApplyFilteringCentral<unsigned char, CentralFilterKernel> {
  protected:
    TemporalFilterTestApplyFilteringCentralLbd() {
        ref_func = apply_filtering_central_c;
        // GoogleTest sets the parameter before it constructs the fixture, so GetParam can be read
        // in the constructor.
        tst_func = GetParam();
    }
};

class TemporalFilterTestApplyFilteringCentralHbd
    : public TemporalFilterTestApplyFilteringCentral<unsigned short, CentralFilterHbdKernel> {
  protected:
    TemporalFilterTestApplyFilteringCentralHbd() {
        ref_func = apply_filtering_central_highbd_c;
        tst_func = GetParam();
    }
};

TEST_P(TemporalFilterTestApplyFilteringCentralLbd, RunTest) {
    for (int i = 0; i < 100; ++i) run_test(i);
}
TEST_P(TemporalFilterTestApplyFilteringCentralHbd, RunTest) {
    // The index alternates the depth, which gives fifty iterations of 10-bit and fifty of 12-bit
    // samples.
    for (int i = 0; i < 100; ++i) run_test(i);
}

INSTANTIATE_TEST_SUITE_P(SSE4_1, TemporalFilterTestApplyFilteringCentralLbd, ::testing::Values(apply_filtering_central_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, TemporalFilterTestApplyFilteringCentralLbd, ::testing::Values(apply_filtering_central_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, TemporalFilterTestApplyFilteringCentralHbd,
                         ::testing::Values(apply_filtering_central_highbd_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, TemporalFilterTestApplyFilteringCentralHbd,
                         ::testing::Values(apply_filtering_central_highbd_avx2));

class TemporalFilterTestGetFinalFilteredPixels : public ::testing::TestWithParam<FinalPixelsKernel> {
  protected:
    TemporalFilterTestGetFinalFilteredPixels() : tst_func(GetParam()) {
        for (int p = 0; p < 3; ++p) {
            // This has to equal kStride, since the planes are sized as 64 rows of it. The five
            // columns beyond a 64-sample row are part of the comparison.
            stride[p] = 64 + 5;
            org_src_center_ptr_start[p].assign(kSize, 0x01);
            ref_src_center_ptr_start[p].assign(kSize, 0x01);
            org_altref_buffer_highbd_start[p].assign(kSize, 0x0101);
            ref_altref_buffer_highbd_start[p].assign(kSize, 0x0101);
            accum[p].assign(kEntries, 0);
            count[p].assign(kEntries, 0);
        }
    }

    /* Sums of 8- or 10-bit size over counts of 1..255. */
    void prepare_data(bool is_highbd) {
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < kEntries; ++i) {
                // With a count of at least 1, the largest quotient is 255 / 1 for 8-bit output and
                // 1023 / 1 for 16-bit output, so it fits the sample type.
                accum[p][i]    = (uint32_t)(ryx_test_rand() % (is_highbd ? 1024 : 256));
                const int c    = ryx_test_rand() % 256;
                // A drawn 0 becomes 1, because the count is the divisor.
                count[p][i]    = (uint16_t)(c ? c : 1);
            }
        me_ctx           = MeContext{};
        me_ctx.tf_chroma = (uint8_t)(ryx_test_rand() % 2);
    }

    void run_test(bool is_highbd) {
        prepare_data(is_highbd);
        uint32_t *a[3]  = {accum[0].data(), accum[1].data(), accum[2].data()};
        uint16_t *c[3]  = {count[0].data(), count[1].data(), count[2].data()};
        uint8_t  *o8[3] = {org_src_center_ptr_start[0].data(), org_src_center_ptr_start[1].data(),
                           org_src_center_ptr_start[2].data()};
        uint8_t  *r8[3] = {ref_src_center_ptr_start[0].data(), ref_src_center_ptr_start[1].data(),
                           ref_src_center_ptr_start[2].data()};
        uint16_t *o16[3] = {org_altref_buffer_highbd_start[0].data(), org_altref_buffer_highbd_start[1].data(),
                            org_altref_buffer_highbd_start[2].data()};
        uint16_t *r16[3] = {ref_altref_buffer_highbd_start[0].data(), ref_altref_buffer_highbd_start[1].data(),
                            ref_altref_buffer_highbd_start[2].data()};
        // Both calls take the same sums and counts, so these must come through the first call
        // unchanged for the second to see equal input.
        get_final_filtered_pixels_c(&me_ctx, o8, o16, a, c, stride, 1, 2, 48, 61, is_highbd);
        tst_func(&me_ctx, r8, r16, a, c, stride, 1, 2, 48, 61, is_highbd);
        for (int color_channel = 0; color_channel < 3; ++color_channel) {
            // Both output sets are compared whatever the depth, so a write to the set that is not
            // in use shows unless both kernels make it.
            EXPECT_EQ(memcmp(o8[color_channel], r8[color_channel], kSize), 0)
                << "highbd " << is_highbd << " chroma " << (int)me_ctx.tf_chroma;
            EXPECT_EQ(memcmp(o16[color_channel], r16[color_channel], kSize * sizeof(uint16_t)), 0)
                << "highbd " << is_highbd << " chroma " << (int)me_ctx.tf_chroma;
        }
    }

    FinalPixelsKernel     tst_func;
    uint32_t              stride[3];
    // Despite the prefixes, the org_ planes receive the scalar kernel's output and the ref_ planes
    // that of the kernel under test.
    std::vector<uint8_t>  org_src_center_ptr_start[3], ref_src_center_ptr_start[3];
    std::vector<uint16_t> org_altref_buffer_highbd_start[3], ref_altref_buffer_highbd_start[3];
    std::vector<uint32_t> accum[3];
    std::vector<uint16_t> count[3];
    MeContext             me_ctx{};
};

TEST_P(TemporalFilterTestGetFinalFilteredPixels, RunTest) {
    for (int i = 0; i < 100; ++i) {
        run_test(false);
        run_test(true);
    }
}

INSTANTIATE_TEST_SUITE_P(SSE4_1, TemporalFilterTestGetFinalFilteredPixels,
                         ::testing::Values(get_final_filtered_pixels_sse4_1));
INSTANTIATE_TEST_SUITE_P(AVX2, TemporalFilterTestGetFinalFilteredPixels, ::testing::Values(get_final_filtered_pixels_avx2));

} // namespace
