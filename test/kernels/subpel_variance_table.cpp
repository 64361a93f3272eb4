/* The sub-pixel variances against their scalar kernels, at every pair of
 * eighth-sample offsets in one call of the row. */
#include "kernels/subpel_variance_table.h"

#include <string>

#include "dsp/variance.h"

using namespace simd_test;

namespace {

constexpr int kPairs = 64;

/* The source covers one column and one row beyond the block (what the
 * interpolation may read) and ends at the harness's inaccessible page; the
 * second block sits at the harness's unaligned positions. Each call stores
 * the 64 variances and sums of squares, (x, y) at 8 y + x. Random blocks,
 * the harness's extreme fills, and each end of the range against the other. */
void add_rows(std::vector<SimdCase> &t, const std::string &name, RyxSubpixVarianceFn c, RyxSubpixVarianceFn simd,
              Level level, Size size) {
    auto bind = [](auto k, const Call &call) {
        uint32_t *var = call.ptr<uint32_t>(2), *sse = call.ptr<uint32_t>(3);
        for (int i = 0; i < kPairs; ++i)
            var[i] = k(call.ptr<const uint8_t>(0), (int32_t)call.stride[0], i % 8, i / 8, call.ptr<const uint8_t>(1),
                       (int32_t)call.stride[1], &sse[i]);
    };
    auto with_margin = [](Size s) { return Size{s.w + 1, s.h + 1}; };
    const Plane results = out<uint32_t>().fixed(kPairs, 1);
    t.push_back(kernel_case(name, c, simd, level, {in<uint8_t>().sized(with_margin), in<uint8_t>(), results, results},
                            {size}, bind)
                    .bench_at({size}));
    t.push_back(kernel_case(name + "_255_against_0", c, simd, level,
                            {in_range<uint8_t>(255, 255).sized(with_margin), in_range<uint8_t>(0, 0), results, results},
                            {size}, bind));
    t.push_back(kernel_case(name + "_0_against_255", c, simd, level,
                            {in_range<uint8_t>(0, 0).sized(with_margin), in_range<uint8_t>(255, 255), results, results},
                            {size}, bind));
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
#define RYX_ROW(w, h, level, LEVEL)                                                                             \
    add_rows(t, "ryx_aom_sub_pixel_variance" #w "x" #h, ryx_aom_sub_pixel_variance##w##x##h##_c,               \
             ryx_aom_sub_pixel_variance##w##x##h##_##level, Level::LEVEL, {w, h});
#define RYX_ROW_SSE2(w, h) RYX_ROW(w, h, sse2, SSE2)
#define RYX_ROW_SSSE3(w, h) RYX_ROW(w, h, ssse3, SSSE3)
#define RYX_ROW_AVX2(w, h) RYX_ROW(w, h, avx2, AVX2)
#define RYX_ROW_AVX512(w, h) RYX_ROW(w, h, avx512, AVX512)
    RYX_DSP_BLOCK_SIZES(RYX_ROW_SSE2)
    RYX_DSP_BLOCK_SIZES(RYX_ROW_SSSE3)
    RYX_SUBPEL_VARIANCE_SIZES_AVX2(RYX_ROW_AVX2)
    RYX_SUBPEL_VARIANCE_SIZES_AVX512(RYX_ROW_AVX512)
#undef RYX_ROW_SSE2
#undef RYX_ROW_SSSE3
#undef RYX_ROW_AVX2
#undef RYX_ROW_AVX512
#undef RYX_ROW
    return t;
}

SimdTable registration("subpel_variance", subpel_variance_table);

} // namespace

const std::vector<SimdCase> &subpel_variance_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
