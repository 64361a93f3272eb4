/*
 * The cross-correlation against its scalar kernel, compared as doubles bit
 * for bit: every window from 1 to 17 and one wider than a level's rows,
 * each window the whole of its image (a read past it faults), random,
 * extreme and flat samples (flat windows give 0 or not a number, the
 * scalar kernel's value either way).
 */
#include "kernels/cross_correlation_table.h"

#include <string.h>

#include "motion/corner_detect.h"

using namespace simd_test;

namespace {

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    std::vector<Size>     windows;
    for (uint32_t w : range(1, 17)) windows.push_back(Size{w, w});
    windows.push_back(Size{31, 31});
    auto bind = [](auto k, const Call &c) {
        // The window's centre: (side - 1) / 2 of a side of 2 ((w - 1) / 2) + 1 samples.
        const int32_t h = ((int32_t)c.w - 1) / 2;
        const double  r = k(c.ptr<const uint8_t>(0), (int32_t)c.stride[0], h, h, c.ptr<const uint8_t>(1),
                            (int32_t)c.stride[1], h, h, (int32_t)c.w);
        uint64_t bits;
        memcpy(&bits, &r, sizeof(bits));
        return bits;
    };
    for (Level level : {Level::SSE4_1, Level::AVX2})
        t.push_back(kernel_case(level == Level::AVX2 ? "ryx_av1_compute_cross_correlation_avx2"
                                                     : "ryx_av1_compute_cross_correlation_sse4_1",
                                ryx_av1_compute_cross_correlation_c,
                                level == Level::AVX2 ? ryx_av1_compute_cross_correlation_avx2
                                                     : ryx_av1_compute_cross_correlation_sse4_1,
                                level, {in<uint8_t>(), in<uint8_t>()}, windows, bind)
                        .bench_at({{9, 9}, {15, 15}}));
    return t;
}

SimdTable registration("cross-correlation", cross_correlation_table);

} // namespace

const std::vector<SimdCase> &cross_correlation_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}
