/*
 * The chroma-from-luma luma subsampling and average removal against their
 * scalar kernels, over the served widths and, through the same pointers,
 * widths and heights they hand to the scalar kernels.
 */
#include "kernels/intra_cfl_table.h"

#include "prediction/intra_prediction.h"

using namespace simd_test;

namespace {

int floor_log2(uint32_t n) {
    int l = 0;
    while (n > 1) n >>= 1, ++l;
    return l;
}

template <class T, class Fn> SimdCase subsample_case(const char *name, Fn c, Fn simd, int bits) {
    // Odd sizes read one column and row past them in the scalar kernel.
    std::vector<Size> sizes = grid({4, 8, 16, 32, 64}, {2, 4, 8, 16, 32, 64});
    for (Size s : grid({2, 6, 12, 20}, {1, 2, 3, 8})) sizes.push_back(s);
    for (Size s : grid({4, 16, 64}, {1, 3})) sizes.push_back(s);
    return kernel_case(name, c, simd, Level::AVX2,
                       {in<T>(bits).sized([](Size s) { return Size{s.w + (s.w & 1), s.h + (s.h & 1)}; }),
                        out<int16_t>().packed().sized([](Size s) { return Size{CFL_BUF_LINE, (s.h + 1) / 2}; })},
                       sizes,
                       [](auto k, const Call &call) {
                           k(call.ptr<const T>(0), (int32_t)call.stride[0], call.ptr<int16_t>(1), (int32_t)call.w,
                             (int32_t)call.h);
                       })
        .bench_at({{16, 16}, {64, 64}});
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    t.push_back(subsample_case<uint8_t>("ryx_cfl_luma_subsampling_420_lbd", ryx_cfl_luma_subsampling_420_lbd_c,
                                        ryx_cfl_luma_subsampling_420_lbd_avx2, 8));
    t.push_back(subsample_case<uint16_t>("ryx_cfl_luma_subsampling_420_hbd_12bit", ryx_cfl_luma_subsampling_420_hbd_c,
                                         ryx_cfl_luma_subsampling_420_hbd_avx2, 12));
    // Full 16-bit samples: sums wrap alike.
    t.push_back(subsample_case<uint16_t>("ryx_cfl_luma_subsampling_420_hbd_16bit", ryx_cfl_luma_subsampling_420_hbd_c,
                                         ryx_cfl_luma_subsampling_420_hbd_avx2, 16));

    // The buffer in place, rows of CFL_BUF_LINE entries; the offset and the
    // shift the encoder passes for the size.
    std::vector<Size> blocks = grid({4, 8, 16, 32}, {1, 2, 4, 8, 16, 32});
    for (Size s : grid({1, 2, 6, 12, 24}, {4, 8})) blocks.push_back(s);
    for (int bits : {15, 16}) {
        t.push_back(kernel_case(bits == 15 ? "ryx_subtract_average" : "ryx_subtract_average_signed",
                                ryx_subtract_average_c, ryx_subtract_average_avx2, Level::AVX2,
                                {inout<int16_t>(bits).packed().sized([](Size s) { return Size{CFL_BUF_LINE, s.h}; })},
                                blocks,
                                [](auto k, const Call &call) {
                                    k(call.ptr<int16_t>(0), (int32_t)call.w, (int32_t)call.h,
                                      (int32_t)(call.w * call.h / 2), floor_log2(call.w * call.h));
                                }));
        if (bits == 15)
            t.back() = t.back().bench_at({{8, 8}, {32, 32}});
    }
    return t;
}

} // namespace

const std::vector<SimdCase> &intra_cfl_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}

namespace {
SimdTable registration("chroma from luma", intra_cfl_table);
} // namespace
