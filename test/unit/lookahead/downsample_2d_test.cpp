/*
 * The SIMD 2-D downsampler of picture analysis against downsample_2d_c: the
 * whole output buffers are compared, so a kernel writing any byte the scalar
 * kernel leaves alone (the spare bytes after a row) fails.
 */
#include <stdlib.h>
#include <string.h>

#include <tuple>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "lookahead/picture_analysis.h"
#include "support/test_buffer_utils.h"

namespace {

typedef void (*Downsample2DFunc)(const uint8_t *input_samples, uint32_t input_stride, uint32_t input_area_width,
                                 uint32_t input_area_height, uint8_t *decim_samples, uint32_t decim_stride,
                                 uint32_t decim_step);
typedef std::tuple<std::pair<uint32_t, uint32_t>, uint32_t, Downsample2DFunc> Downsample2DParam;

class Downsample2DTest : public ::testing::TestWithParam<Downsample2DParam> {
  public:
    Downsample2DTest()
        : area_width(std::get<0>(GetParam()).first)
        , area_height(std::get<0>(GetParam()).second)
        , decim_step(std::get<1>(GetParam()))
        , decim_stride(area_width / decim_step + 3)
        , input_stride(area_width + 3)
        , src_ptr((uint8_t *)malloc(max_size))
        , dst_ref_ptr((uint8_t *)malloc(max_size))
        , dst_tst_ptr((uint8_t *)malloc(max_size))
        , test_func(std::get<2>(GetParam())) {}

  protected:
    void SetUp() override {
        // Each row's own level: the SSE4.1 rows run without AVX2.
        const simd_test::Level level =
            test_func == downsample_2d_avx2 ? simd_test::Level::AVX2 : simd_test::Level::SSE4_1;
        if (!simd_test::cpu_has_level(level))
            GTEST_SKIP();
        ASSERT_NE(src_ptr, nullptr);
        ASSERT_NE(dst_ref_ptr, nullptr);
        ASSERT_NE(dst_tst_ptr, nullptr);
    }
    void TearDown() override {
        free(src_ptr);
        free(dst_ref_ptr);
        free(dst_tst_ptr);
    }
    /* A new generator gives every pass and every test the same draws: they
     * are made once for the program and copied. */
    struct Draws {
        std::vector<uint8_t> src;
        int                  v;
    };
    const Draws &draws() const {
        static const Draws d = [this] {
            Draws     r;
            RYXRandom rnd(0, 255);
            r.src.resize(max_size);
            for (int i = 0; i < max_size; ++i) r.src[i] = (uint8_t)rnd.random();
            r.v = rnd.random();
            return r;
        }();
        return d;
    }
    void prepare_data() {
        const Draws &d = draws();
        memcpy(src_ptr, d.src.data(), max_size);
        memset(dst_ref_ptr, d.v, max_size);
        memset(dst_tst_ptr, d.v, max_size);
    }

    const int        max_size = (1080 + 3) * (1920 + 3);
    uint32_t         area_width, area_height, decim_step, decim_stride, input_stride;
    uint8_t         *src_ptr, *dst_ref_ptr, *dst_tst_ptr;
    Downsample2DFunc test_func;
};

TEST_P(Downsample2DTest, test) {
    for (int pass = 0; pass < 20; ++pass) {
        prepare_data();
        downsample_2d_c(src_ptr, input_stride, area_width, area_height, dst_ref_ptr, decim_stride, decim_step);
        test_func(src_ptr, input_stride, area_width, area_height, dst_tst_ptr, decim_stride, decim_step);
        EXPECT_EQ(memcmp(dst_ref_ptr, dst_tst_ptr, max_size), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(SSE4_1, Downsample2DTest,
                         ::testing::Combine(::testing::ValuesIn(std::vector<std::pair<uint32_t, uint32_t>>{
                                                {1080, 1920}, {540, 960}, {144, 176}, {72, 88}}),
                                            ::testing::ValuesIn(std::vector<uint32_t>{2, 4, 8}),
                                            ::testing::Values(downsample_2d_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, Downsample2DTest,
                         ::testing::Combine(::testing::ValuesIn(std::vector<std::pair<uint32_t, uint32_t>>{
                                                {1080, 1920}, {540, 960}, {144, 176}, {72, 88}}),
                                            ::testing::ValuesIn(std::vector<uint32_t>{2, 4, 8}),
                                            ::testing::Values(downsample_2d_avx2)));

/* Every width from 1 to 130 (the vector loops' edges and the 4k + 3 widths
 * of step 4 among them), heights 1 to 9, steps 2 to 5 and 8; the input is
 * exactly as large as the area, its last row ending at the end of the
 * allocation, so a read past the area's width would leave the buffer. */
void check_edges(decltype(&downsample_2d_c) kernel) {
    RYXRandom rnd(0, 255);
    for (uint32_t step : {2u, 3u, 4u, 5u, 8u})
        for (uint32_t h = 1; h <= 9; ++h)
            for (uint32_t w = 1; w <= 130; ++w) {
                const uint32_t       stride = w + (w & 1) * 7; // tight and loose strides
                const size_t         bytes  = (size_t)stride * (h - 1) + w;
                std::vector<uint8_t> src(bytes);
                for (auto &s : src) s = (uint8_t)rnd.random();
                const uint32_t       out_stride = w / step + 2, out_rows = h / step + 2;
                std::vector<uint8_t> ref(out_stride * out_rows, 0xA5), tst(out_stride * out_rows, 0xA5);
                downsample_2d_c(src.data(), stride, w, h, ref.data(), out_stride, step);
                kernel(src.data(), stride, w, h, tst.data(), out_stride, step);
                ASSERT_EQ(ref, tst) << "width " << w << " height " << h << " step " << step;
            }
}
TEST(Downsample2DEdgesSSE4_1, EveryWidthHeightAndStepMatchesScalar) {
    if (!simd_test::cpu_has_level(simd_test::Level::SSE4_1))
        GTEST_SKIP();
    check_edges(downsample_2d_sse4_1);
}
TEST(Downsample2DEdgesAVX2, EveryWidthHeightAndStepMatchesScalar) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    check_edges(downsample_2d_avx2);
}

/* Worked values on ramps: step 2 over rows x and x + 100 gives 2j + 51;
 * step 4 over rows x + 10 r gives 4j + 17 (rows 1, 2, columns 4j+1, 4j+2). */
TEST(Downsample2DEdgesAVX2, RampGivesItsMeans) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    const uint32_t       w = 96;
    std::vector<uint8_t> src(2 * w);
    for (uint32_t x = 0; x < w; ++x) {
        src[x]     = (uint8_t)x;
        src[w + x] = (uint8_t)(x + 100);
    }
    std::vector<uint8_t> out(48, 0);
    downsample_2d_avx2(src.data(), w, w, 2, out.data(), 48, 2);
    for (uint32_t j = 0; j < 48; ++j) // (2j + 2j+1 + 2j+100 + 2j+101 + 2) >> 2 = 2j + 51
        EXPECT_EQ(out[j], 2 * j + 51) << j;
    std::vector<uint8_t> four(4 * w);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t x = 0; x < w; ++x) four[r * w + x] = (uint8_t)(x + 10 * r);
    downsample_2d_avx2(four.data(), w, w, 4, out.data(), 48, 4);
    for (uint32_t j = 0; j < 24; ++j) // rows 1, 2 at columns 4j+1, 4j+2: 4j + 1.5 + 15 rounded
        EXPECT_EQ(out[j], 4 * j + 17) << j;
}

} // namespace
