/* The instruction-level SSE2 block utilities against their scalar kernels
 * in the SIMD harness (random and extreme values, random strides and
 * misalignments, guard zones); the calling convention and the argument's
 * upper half are checked in block_utils_sse2_test.cpp. */
#include "dsp/picture_copy.h"
#include "dsp/sum_squares.h"
#include "kernels/block_utils_table.h"

using namespace simd_test;

namespace {

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    auto residual = [](auto k, const Call &c) {
        k((int32_t)c.h, (int32_t)c.w, c.ptr<int16_t>(2), (ptrdiff_t)c.stride[2], c.ptr<const uint8_t>(0),
          (ptrdiff_t)c.stride[0], c.ptr<const uint8_t>(1), (ptrdiff_t)c.stride[1]);
    };
    const std::vector<Plane> residual_planes = {in<uint8_t>(), in<uint8_t>(), out<int16_t>()};
    // What the kernel serves: row pairs at widths 4, 8 and 16, any row count
    // at 32, 64 and 128.
    std::vector<Size> served = grid({4, 8, 16}, {2, 4, 6, 8, 16, 32, 64, 128});
    for (const Size &s : grid({32, 64, 128}, {1, 2, 3, 5, 8, 16, 32, 64, 128})) served.push_back(s);
    t.push_back(kernel_case("ryx_aom_subtract_block_sse2", ryx_aom_subtract_block_c, ryx_aom_subtract_block_sse2,
                            Level::SSE2, residual_planes, served, residual));
    // The registered variant: every size, those the kernel leaves on the
    // scalar kernel included.
    t.push_back(kernel_case("ryx_aom_subtract_block", ryx_aom_subtract_block_c, ryx_aom_subtract_block_sse2_or_c,
                            Level::SSE2, residual_planes, grid(range(1, 72), {1, 2, 3, 4, 5, 8, 16, 17}), residual)
                    .bench_at({{8, 8}, {32, 32}, {64, 64}}));
    t.push_back(kernel_case("ryx_aom_subtract_block_wide", ryx_aom_subtract_block_c,
                            ryx_aom_subtract_block_sse2_or_c, Level::SSE2, residual_planes,
                            grid({96, 127, 128, 129, 256}, {1, 2, 3}), residual));

    t.push_back(block_case("ryx_picture_average_kernel_asm_sse2", ryx_picture_average_kernel_c,
                           ryx_picture_average_kernel_asm_sse2, Level::SSE2,
                           grid({4, 8, 12, 16, 24, 32, 48, 64}, {2, 4, 6, 8, 16, 32, 64}))
                    .bench_at({{8, 8}, {32, 32}, {64, 64}}));
    return t;
}

SimdTable registration("block utilities", block_utils_table);

} // namespace

const std::vector<SimdCase> &block_utils_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}
