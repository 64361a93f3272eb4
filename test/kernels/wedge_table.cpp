/*
 * The wedge search helpers' SIMD kernels against their scalar kernels: full
 * 16-bit residuals (squares whose differences saturate, weighted sums that
 * clamp, pair sums of squares reaching 2^31), masks of weights 0..64 and of
 * any byte, lengths of every tail and long runs; the sign kernel at limits
 * below, at and above typical sums.
 */
#include "kernels/wedge_table.h"

#include "dsp/sum_squares.h"
#include "mode_decision/compound_search.h"

using namespace simd_test;

namespace {

/* (n, 1): the vector length. */
std::vector<Size> lengths() {
    std::vector<Size> s = grid(range(1, 70), {1});
    for (uint32_t n : {256u, 1024u, 4096u, 16384u, 16385u}) s.push_back({n, 1});
    return s;
}
const std::vector<Size> kBench = {{64, 1}, {1024, 1}, {16384, 1}};

Plane vec16(int bits) { return in<int16_t>(bits).packed(); }

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    for (int bits : {16, 12}) {
        SimdCase ds = kernel_case("ryx_av1_wedge_compute_delta_squares_" + std::to_string(bits) + "bit",
                                  ryx_av1_wedge_compute_delta_squares_c, ryx_av1_wedge_compute_delta_squares_avx2,
                                  Level::AVX2, {vec16(bits), vec16(bits), out<int16_t>().packed()}, lengths(),
                                  [](auto k, const Call &c) {
                                      k(c.ptr<int16_t>(2), c.ptr<const int16_t>(0), c.ptr<const int16_t>(1),
                                        (int32_t)c.w);
                                  });
        t.push_back(bits == 16 ? ds.bench_at(kBench) : ds);
        for (int max : {64, 255}) {
            const Plane mask = in_range<uint8_t>(0, max).packed();
            SimdCase    sse  = kernel_case(
                "ryx_av1_wedge_sse_from_residuals_" + std::to_string(bits) + "bit_mask" + std::to_string(max),
                ryx_av1_wedge_sse_from_residuals_c, ryx_av1_wedge_sse_from_residuals_avx2, Level::AVX2,
                {vec16(bits), vec16(bits), mask}, lengths(), [](auto k, const Call &c) {
                    return k(c.ptr<const int16_t>(0), c.ptr<const int16_t>(1), c.ptr<const uint8_t>(2), (int32_t)c.w);
                });
            t.push_back(bits == 16 && max == 64 ? sse.bench_at(kBench) : sse);
            // The limit drawn from the full 32-bit range, or exactly the sum.
            for (int exact : {0, 1}) {
                SimdCase sign = kernel_case(
                    "ryx_av1_wedge_sign_from_residuals_" + std::to_string(bits) + "bit_mask" + std::to_string(max) +
                        (exact ? "_limit_at_sum" : ""),
                    ryx_av1_wedge_sign_from_residuals_c, ryx_av1_wedge_sign_from_residuals_avx2, Level::AVX2,
                    {vec16(bits), mask, in<int32_t>().fixed(1, 1)}, lengths(), [exact](auto k, const Call &c) {
                        const int16_t *d = c.ptr<const int16_t>(0);
                        const uint8_t *m = c.ptr<const uint8_t>(1);
                        int64_t        limit = *c.ptr<const int32_t>(2);
                        if (exact) {
                            limit = 0;
                            for (uint32_t i = 0; i < c.w; ++i) limit += d[i] * m[i];
                            limit -= limit & 1; // at the sum or one below
                        }
                        return k(d, m, (int32_t)c.w, limit);
                    });
                t.push_back(bits == 16 && max == 64 && !exact ? sign.bench_at(kBench) : sign);
            }
        }
    }
    return t;
}

SimdTable registration("wedge", wedge_table);

} // namespace

const std::vector<SimdCase> &wedge_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
