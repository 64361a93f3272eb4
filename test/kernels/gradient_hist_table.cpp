/*
 * The gradient histogram against its scalar kernel over every block size
 * (and the widths 2 to 7 it hands back), random strides, the source ending
 * at the last sample of the block; the bins start from drawn values, which
 * both kernels add to.
 */
#include "kernels/gradient_hist_table.h"

#include <stdint.h>
#include <string.h>

#include "mode_decision/mode_decision.h"

using namespace simd_test;

namespace {

std::vector<SimdCase> make_table() {
    std::vector<Size> sizes = grid({4, 8, 16, 32, 64, 128}, {1, 2, 3, 4, 8, 16, 32, 64, 128});
    for (Size s : grid({2, 3, 5, 6, 7, 12, 24, 40}, {2, 5, 9})) sizes.push_back(s);
    // Eight 64-bit bins, as 16 words of an unaligned output.
    Plane bins = inout<uint32_t>(30).packed().fixed(16, 1);
    return {kernel_case("ryx_av1_get_gradient_hist", ryx_av1_get_gradient_hist_c, ryx_av1_get_gradient_hist_avx2,
                        Level::AVX2, {in<uint8_t>(), bins}, sizes,
                        [](auto k, const Call &call) {
                            uint64_t hist[8];
                            memcpy(hist, call.ptr<uint32_t>(1), sizeof(hist));
                            k(call.ptr<const uint8_t>(0), (int32_t)call.stride[0], (int32_t)call.h,
                              (int32_t)call.w, hist);
                            memcpy(call.ptr<uint32_t>(1), hist, sizeof(hist));
                        })
                .bench_at({{16, 16}, {64, 64}})};
}

} // namespace

const std::vector<SimdCase> &gradient_hist_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}

namespace {
SimdTable registration("gradient histogram", gradient_hist_table);
} // namespace
