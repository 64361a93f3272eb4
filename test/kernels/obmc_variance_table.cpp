/* The OBMC SADs, variances and sub-pixel variances against their scalar
 * kernels: on targets as the overlapped prediction builds them (weighted
 * source up to 255 x 4096, masks 0 to 4096) and on any 32-bit values, whose
 * differences wrap. The target weighting that builds them, neighbour by
 * neighbour along the block's top and left edges. */
#include "kernels/obmc_variance_table.h"

#include <string>

#include "dsp/obmc_variance.h"
#include "prediction/obmc_prediction.h"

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

/* One block's target, as the search set-up builds it: the neighbours along
 * the edge one after another, of 1, 2, 4, 8 and 16 units in turn (the last
 * one cut to the edge), overlap half the block side up to 32. The strip is
 * plane 0 (at its own stride), the weighted source and mask planes 1 and 2
 * at the block's width. */
template <bool kAbove> void weight_target(OverlappableFn k, const Call &c) {
    MacroBlockD xd{};
    xd.n4_w                = (uint8_t)(c.w / 4);
    xd.n4_h                = (uint8_t)(c.h / 4);
    const int32_t     side = (int32_t)(kAbove ? c.h : c.w);
    ObmcTargetContext t{c.ptr<int32_t>(1),      c.ptr<int32_t>(2),  c.ptr<const uint8_t>(0),
                        (int32_t)c.stride[0],   c.ptr<const uint8_t>(0), (int32_t)c.stride[0],
                        (side < 64 ? side : 64) >> 1, (int32_t)c.w};
    const int32_t     units = (int32_t)(kAbove ? c.w : c.h) / 4;
    static const int32_t kSizes[] = {1, 2, 4, 8, 16};
    for (int32_t p = 0, i = 0; p < units; ++i) {
        const int32_t n = kSizes[i % 5] < units - p ? kSizes[i % 5] : units - p;
        k(0, &xd, p, n, nullptr, &t);
        p += n;
    }
}

void add_target_rows(std::vector<SimdCase> &t, const std::vector<Size> &sizes) {
    auto as_inout = [](Plane p) {
        p.role = Role::InOut;
        return p.packed();
    };
    const struct {
        const char *suffix;
        Plane       wsrc, mask;
    } starts[] = {
        // After the above pass, scaled by 64; and any values whose products
        // stay within 32 bits.
        {"", as_inout(in_range<int32_t>(0, 64 * 64 * 255)), as_inout(in_range<int32_t>(0, 64 * 64))},
        {"_wide_values", as_inout(in_range<int32_t>(-(1 << 30), (1 << 30) - 1)),
         as_inout(in_range<int32_t>(-(1 << 30), (1 << 30) - 1))},
    };
    for (const auto &st : starts) {
        SimdCase above = kernel_case("ryx_av1_calc_target_weighted_pred_above" + std::string(st.suffix),
                                     ryx_av1_calc_target_weighted_pred_above_c,
                                     ryx_av1_calc_target_weighted_pred_above_avx2, Level::AVX2,
                                     {in<uint8_t>(), st.wsrc, st.mask}, sizes, weight_target<true>);
        SimdCase left  = kernel_case("ryx_av1_calc_target_weighted_pred_left" + std::string(st.suffix),
                                     ryx_av1_calc_target_weighted_pred_left_c,
                                     ryx_av1_calc_target_weighted_pred_left_avx2, Level::AVX2,
                                     {in<uint8_t>(), st.wsrc, st.mask}, sizes, weight_target<false>);
        const std::vector<Size> bench = {{8, 8}, {32, 32}, {64, 64}};
        t.push_back(*st.suffix ? above : above.bench_at(bench));
        t.push_back(*st.suffix ? left : left.bench_at(bench));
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
    // Every pair of block sides (overlaps 2 to 32; the search weights blocks
    // up to 64 x 64, the kernels serve 128 too).
    add_target_rows(t, grid({4, 8, 16, 32, 64, 128}, {4, 8, 16, 32, 64, 128}));
    return t;
}

SimdTable registration("obmc_variance", obmc_variance_table);

} // namespace

const std::vector<SimdCase> &obmc_variance_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
