/* The block variances and the 16x16 MSE against their scalar kernels. */
#include "kernels/variance_table.h"

#include <string>

#include "dsp/variance.h"

using namespace simd_test;

namespace {

/* Random blocks (and the harness's extreme fills), then every sample of the
 * source at one end of the range and every one of the reference at the
 * other, both ways: the largest sums of squares and the 16-bit sum lanes
 * at their limit. */
void add_rows(std::vector<SimdCase> &t, const std::string &name, RyxVarianceFn c, RyxVarianceFn simd, Level level,
              Size size) {
    auto bind = [](auto k, const Call &call) {
        return k(call.ptr<const uint8_t>(0), (int32_t)call.stride[0], call.ptr<const uint8_t>(1),
                 (int32_t)call.stride[1], call.ptr<uint32_t>(2));
    };
    const Plane sse = out<uint32_t>().fixed(1, 1);
    t.push_back(kernel_case(name, c, simd, level, {in<uint8_t>(), in<uint8_t>(), sse}, {size}, bind)
                    .bench_at({size}));
    t.push_back(kernel_case(name + "_255_against_0", c, simd, level,
                            {in_range<uint8_t>(255, 255), in_range<uint8_t>(0, 0), sse}, {size}, bind));
    t.push_back(kernel_case(name + "_0_against_255", c, simd, level,
                            {in_range<uint8_t>(0, 0), in_range<uint8_t>(255, 255), sse}, {size}, bind));
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
#define RYX_ROW_SSE2(w, h)                                                                                  \
    add_rows(t, "ryx_aom_variance" #w "x" #h, ryx_aom_variance##w##x##h##_c, ryx_aom_variance##w##x##h##_sse2, \
             Level::SSE2, {w, h});
#define RYX_ROW_AVX2(w, h)                                                                                  \
    add_rows(t, "ryx_aom_variance" #w "x" #h, ryx_aom_variance##w##x##h##_c, ryx_aom_variance##w##x##h##_avx2, \
             Level::AVX2, {w, h});
#define RYX_ROW_AVX512(w, h)                                                                          \
    add_rows(t, "ryx_aom_variance" #w "x" #h, ryx_aom_variance##w##x##h##_c,                             \
             ryx_aom_variance##w##x##h##_avx512, Level::AVX512, {w, h});
    RYX_DSP_BLOCK_SIZES(RYX_ROW_SSE2)
    RYX_VARIANCE_SIZES_FROM_8(RYX_ROW_AVX2)
    RYX_VARIANCE_SIZES_AVX512(RYX_ROW_AVX512)
#undef RYX_ROW_SSE2
#undef RYX_ROW_AVX2
#undef RYX_ROW_AVX512
    add_rows(t, "ryx_aom_mse16x16", ryx_aom_mse16x16_c, ryx_aom_mse16x16_sse2, Level::SSE2, {16, 16});
    add_rows(t, "ryx_aom_mse16x16", ryx_aom_mse16x16_c, ryx_aom_mse16x16_avx2, Level::AVX2, {16, 16});
    return t;
}

SimdTable registration("variance", variance_table);

} // namespace

const std::vector<SimdCase> &variance_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
