/* SIMD sums of squares, wedge sums, 16-bit subtraction, block error and
 * cumulative level against their scalar kernels. */
#include "kernels/sum_squares_table.h"

#include <string.h>

#include "dsp/sum_squares.h"
#include "mode_decision/compound_search.h"
#include "mode_decision/full_loop.h"
#include "transform/quantize.h"

using namespace simd_test;

namespace {

std::vector<Size> counts(std::vector<uint32_t> extra) {
    std::vector<Size> s;
    for (uint32_t n : range(1, 40)) s.push_back({n, 1});
    for (uint32_t n : extra) s.push_back({n, 1});
    return s;
}

/* The AV1 block sizes, and shapes that are none (the scalar kernel's). */
std::vector<Size> subtract_sizes() {
    std::vector<Size> s;
    for (uint32_t w : {4u, 8u, 16u, 32u, 64u, 128u})
        for (uint32_t h : {4u, 8u, 16u, 32u, 64u, 128u})
            if (w <= 4 * h && h <= 4 * w)
                s.push_back({w, h});
    for (Size o : {Size{20, 6}, Size{12, 4}, Size{3, 5}, Size{4, 3}, Size{128, 16}, Size{36, 8}}) s.push_back(o);
    return s;
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const auto lengths = counts({63, 64, 100, 256, 1000, 1024, 4096});

    auto sum_squares = [](auto k, const Call &c) { return k(c.ptr<const int16_t>(0), c.w); };
    t.push_back(kernel_case("ryx_aom_sum_squares_i16", ryx_aom_sum_squares_i16_c, ryx_aom_sum_squares_i16_sse2,
                            Level::SSE2, {in<int16_t>().packed()}, lengths, sum_squares)
                    .bench_at({{256, 1}, {4096, 1}}));

    // Wedge masks are 0 to 64; any byte too. The saturation of d m + 64 r1
    // comes with the extremes.
    auto wedge_sse = [](auto k, const Call &c) {
        return k(c.ptr<const int16_t>(0), c.ptr<const int16_t>(1), c.ptr<const uint8_t>(2), (int32_t)c.w);
    };
    t.push_back(kernel_case("ryx_av1_wedge_sse_from_residuals", ryx_av1_wedge_sse_from_residuals_c,
                            ryx_av1_wedge_sse_from_residuals_sse2, Level::SSE2,
                            {in<int16_t>(9).packed(), in<int16_t>(9).packed(), in_range<uint8_t>(0, 64).packed()},
                            lengths, wedge_sse)
                    .bench_at({{256, 1}, {4096, 1}}));
    t.push_back(kernel_case("ryx_av1_wedge_sse_from_residuals_16bit", ryx_av1_wedge_sse_from_residuals_c,
                            ryx_av1_wedge_sse_from_residuals_sse2, Level::SSE2,
                            {in<int16_t>().packed(), in<int16_t>().packed(), in<uint8_t>().packed()}, lengths,
                            wedge_sse));
    // The sign against 0 (random sums fall on both sides) and against the
    // sum of the first element's product, which the extremes meet exactly.
    auto wedge_sign = [](auto k, const Call &c) {
        const int16_t *ds = c.ptr<const int16_t>(0);
        const uint8_t *m  = c.ptr<const uint8_t>(1);
        return (uint32_t)k(ds, m, (int32_t)c.w, 0) | (uint32_t)k(ds, m, (int32_t)c.w, (int64_t)ds[0] * m[0] * c.w) << 1;
    };
    for (const char *name : {"ryx_av1_wedge_sign_from_residuals", "ryx_av1_wedge_sign_from_residuals_16bit"}) {
        const bool full = strstr(name, "16bit") != nullptr;
        t.push_back(kernel_case(name, ryx_av1_wedge_sign_from_residuals_c, ryx_av1_wedge_sign_from_residuals_sse2,
                                Level::SSE2,
                                {in<int16_t>(full ? 16 : 10).packed(),
                                 full ? in<uint8_t>().packed() : in_range<uint8_t>(0, 64).packed()},
                                lengths, wedge_sign)
                        .bench_at(full ? std::vector<Size>{} : std::vector<Size>{{256, 1}, {4096, 1}}));
    }

    // 10- and 12-bit samples and any 16-bit ones (the difference wraps).
    auto subtract = [](auto k, const Call &c) {
        k((int32_t)c.h, (int32_t)c.w, c.ptr<int16_t>(2), (ptrdiff_t)c.stride[2], c.ptr<const uint16_t>(0),
          (ptrdiff_t)c.stride[0], c.ptr<const uint16_t>(1), (ptrdiff_t)c.stride[1]);
    };
    for (int bits : {10, 12, 16})
        t.push_back(kernel_case(bits == 10 ? "ryx_aom_highbd_subtract_block"
                                           : bits == 12 ? "ryx_aom_highbd_subtract_block_12bit"
                                                        : "ryx_aom_highbd_subtract_block_16bit",
                                ryx_aom_highbd_subtract_block_c, ryx_aom_highbd_subtract_block_sse2, Level::SSE2,
                                {in<uint16_t>(bits), in<uint16_t>(bits), out<int16_t>()}, subtract_sizes(), subtract)
                        .bench_at(bits == 10 ? std::vector<Size>{{8, 8}, {32, 32}, {64, 64}} : std::vector<Size>{}));

    // The 8-bit subtraction at AVX2 (narrow widths and other shapes through
    // the SSE2 value of the pointer).
    t.push_back(kernel_case("ryx_aom_subtract_block", ryx_aom_subtract_block_c, ryx_aom_subtract_block_avx2,
                            Level::AVX2, {in<uint8_t>(), in<uint8_t>(), out<int16_t>()}, subtract_sizes(),
                            [](auto k, const Call &c) {
                                k((int32_t)c.h, (int32_t)c.w, c.ptr<int16_t>(2), (ptrdiff_t)c.stride[2],
                                  c.ptr<const uint8_t>(0), (ptrdiff_t)c.stride[0], c.ptr<const uint8_t>(1),
                                  (ptrdiff_t)c.stride[1]);
                            })
                    .bench_at({{16, 16}, {64, 64}}));

    // Coefficients of the 8-bit transforms (16 bits), of 10- and 12-bit
    // ones (to +-2^20) and any 32-bit values (the squares wrap modulo 2^64
    // as the scalar kernel's do). Error and energy go to one output.
    const auto coeff_counts = counts({48, 64, 256, 1024, 4096});
    auto       block_error  = [](auto k, const Call &c) {
        int64_t pair[2] = {0x5555555555555555ll, 0};
        pair[0]         = k(c.ptr<const int32_t>(0), c.ptr<const int32_t>(1), (intptr_t)c.w, &pair[1]);
        memcpy(c.ptr<uint32_t>(2), pair, sizeof(pair));
    };
    const Plane pair_out = out<uint32_t>().packed().fixed(4, 1);
    for (int bits : {16, 21, 32})
        t.push_back(kernel_case(bits == 16 ? "ryx_av1_block_error" : bits == 21 ? "ryx_av1_block_error_21bit"
                                                                                 : "ryx_av1_block_error_32bit",
                                ryx_av1_block_error_c, ryx_av1_block_error_avx2, Level::AVX2,
                                {in<int32_t>(bits).packed(), in<int32_t>(bits).packed(), pair_out}, coeff_counts,
                                block_error)
                        .bench_at(bits == 16 ? std::vector<Size>{{64, 1}, {1024, 1}} : std::vector<Size>{}));

    // Levels in scan order to the end of block: small levels whose running
    // sum crosses 63 at any count, and large ones. The scan visits position
    // 0 first and then the others backwards.
    auto cul_level = [](auto k, const Call &c) {
        std::vector<int16_t> scan(c.w);
        for (uint32_t i = 0; i < c.w; ++i) scan[i] = (int16_t)(i ? c.w - i : 0);
        uint16_t eob = (uint16_t)c.w;
        return k(scan.data(), c.ptr<const int32_t>(0), &eob);
    };
    const auto level_counts = counts({48, 64, 256, 1024, 4096});
    t.push_back(kernel_case("ryx_av1_compute_cul_level", ryx_av1_compute_cul_level_c, ryx_av1_compute_cul_level_avx2,
                            Level::AVX2, {in_range<int32_t>(-3, 3).packed()}, level_counts, cul_level)
                    .bench_at({{16, 1}, {256, 1}}));
    t.push_back(kernel_case("ryx_av1_compute_cul_level_21bit", ryx_av1_compute_cul_level_c,
                            ryx_av1_compute_cul_level_avx2, Level::AVX2, {in<int32_t>(21).packed()}, level_counts,
                            cul_level));
    return t;
}

SimdTable registration("sums of squares, block error", sum_squares_table);

} // namespace

const std::vector<SimdCase> &sum_squares_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
