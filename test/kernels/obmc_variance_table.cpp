/* The OBMC SADs, variances and sub-pixel variances against their scalar
 * kernels: on targets as the overlapped prediction builds them (weighted
 * source up to 255 x 4096, masks 0 to 4096) and on any 32-bit values, whose
 * differences wrap. */
#include "kernels/obmc_variance_table.h"

#include <string>

#include "dsp/obmc_variance.h"

using namespace simd_test;

namespace {

constexpr int kPairs = 64;

struct Targets {
    const char *suffix;
    Plane       wsrc, mask;
};
std::vector<Targets> targets() {
    return {{"", in_range<int32_t>(0, 255 * 4096).packed(), in_range<int32_t>(0, 4096).packed()},
            {"_any_32_bit_values", in<int32_t>().packed(), in<int32_t>().packed()},
            {"_full_mask", in_range<int32_t>(0, 255 * 4096).packed(), in_range<int32_t>(4096, 4096).packed()}};
}

void add_sad_rows(std::vector<SimdCase> &t, const std::string &name, RyxObmcSadFn c, RyxObmcSadFn simd, Level level,
                  Size size) {
    auto bind = [](auto k, const Call &call) {
        return k(call.ptr<const uint8_t>(0), (int32_t)call.stride[0], call.ptr<const int32_t>(1),
                 call.ptr<const int32_t>(2));
    };
    for (const Targets &g : targets()) {
        SimdCase row = kernel_case(name + g.suffix, c, simd, level, {in<uint8_t>(), g.wsrc, g.mask}, {size}, bind);
        t.push_back(*g.suffix ? row : row.bench_at({size}));
    }
}

void add_variance_rows(std::vector<SimdCase> &t, const std::string &name, RyxObmcVarianceFn c, RyxObmcVarianceFn simd,
                       Level level, Size size) {
    auto bind = [](auto k, const Call &call) {
        return k(call.ptr<const uint8_t>(0), (int32_t)call.stride[0], call.ptr<const int32_t>(1),
                 call.ptr<const int32_t>(2), call.ptr<uint32_t>(3));
    };
    const Plane sse = out<uint32_t>().fixed(1, 1);
    for (const Targets &g : targets()) {
        SimdCase row =
            kernel_case(name + g.suffix, c, simd, level, {in<uint8_t>(), g.wsrc, g.mask, sse}, {size}, bind);
        t.push_back(*g.suffix ? row : row.bench_at({size}));
    }
}

/* Every offset pair in one call, (x, y) at 8 y + x; the prediction covers
 * one column and one row beyond the block. */
void add_subpel_rows(std::vector<SimdCase> &t, const std::string &name, RyxObmcSubpixVarianceFn c,
                     RyxObmcSubpixVarianceFn simd, Level level, Size size) {
    auto bind = [](auto k, const Call &call) {
        uint32_t *var = call.ptr<uint32_t>(3), *sse = call.ptr<uint32_t>(4);
        for (int i = 0; i < kPairs; ++i)
            var[i] = k(call.ptr<const uint8_t>(0), (int32_t)call.stride[0], i % 8, i / 8, call.ptr<const int32_t>(1),
                       call.ptr<const int32_t>(2), &sse[i]);
    };
    auto        with_margin = [](Size s) { return Size{s.w + 1, s.h + 1}; };
    const Plane results     = out<uint32_t>().fixed(kPairs, 1);
    for (const Targets &g : targets()) {
        SimdCase row = kernel_case(name + g.suffix, c, simd, level,
                                   {in<uint8_t>().sized(with_margin), g.wsrc, g.mask, results, results}, {size}, bind);
        t.push_back(*g.suffix ? row : row.bench_at({size}));
    }
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
#define RYX_ROWS(w, h)                                                                                          \
    add_sad_rows(t, "ryx_aom_obmc_sad" #w "x" #h, ryx_aom_obmc_sad##w##x##h##_c, ryx_aom_obmc_sad##w##x##h##_avx2, \
                 Level::AVX2, {w, h});                                                                          \
    add_variance_rows(t, "ryx_aom_obmc_variance" #w "x" #h, ryx_aom_obmc_variance##w##x##h##_c,                 \
                      ryx_aom_obmc_variance##w##x##h##_sse4_1, Level::SSE4_1, {w, h});                         \
    add_variance_rows(t, "ryx_aom_obmc_variance" #w "x" #h, ryx_aom_obmc_variance##w##x##h##_c,                 \
                      ryx_aom_obmc_variance##w##x##h##_avx2, Level::AVX2, {w, h});                             \
    add_subpel_rows(t, "ryx_aom_obmc_sub_pixel_variance" #w "x" #h, ryx_aom_obmc_sub_pixel_variance##w##x##h##_c, \
                    ryx_aom_obmc_sub_pixel_variance##w##x##h##_sse4_1, Level::SSE4_1, {w, h});
    RYX_DSP_BLOCK_SIZES(RYX_ROWS)
#undef RYX_ROWS
    return t;
}

SimdTable registration("obmc_variance", obmc_variance_table);

} // namespace

const std::vector<SimdCase> &obmc_variance_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
