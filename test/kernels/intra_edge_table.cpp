/*
 * The intra edge smoothing and upsampling against their scalar kernels, in
 * place on edges whose guard zones start where the scalar kernels stop
 * reading and writing: every length up to the longest edge (the corner and
 * 2 x 64 samples), every strength.
 */
#include "kernels/intra_edge_table.h"

#include "common/av1_tables.h"
#include "prediction/intra_prediction.h"

using namespace simd_test;

namespace {

template <class T, class Fn> SimdCase filter_case(const char *name, Fn c, Fn simd, int bits, bool timed) {
    // (edge length, strength)
    const std::vector<Size> sizes = grid(range(1, 129), {0, 1, 2, 3});
    SimdCase row = kernel_case(name, c, simd, Level::SSE4_1,
                               {inout<T>(bits).packed().sized([](Size s) { return Size{s.w, 1}; })}, sizes,
                               [](auto k, const Call &call) { k(call.ptr<T>(0), (int32_t)call.w, (int32_t)call.h); });
    // The 8-bit scalar kernel copies through the kernel table, which the
    // benchmark does not fill: the high-bit-depth row is timed.
    return timed ? row.bench_at({{16, 3}, {64, 3}, {129, 3}}) : row;
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    t.push_back(filter_case<uint8_t>("ryx_av1_filter_intra_edge", ryx_av1_filter_intra_edge_c,
                                     ryx_av1_filter_intra_edge_sse4_1, 8, false));
    for (int bits : {10, 12})
        t.push_back(filter_case<uint16_t>(bits == 10 ? "ryx_av1_filter_intra_edge_high_10bit"
                                                     : "ryx_av1_filter_intra_edge_high_12bit",
                                          ryx_av1_filter_intra_edge_high_c, ryx_av1_filter_intra_edge_high_sse4_1,
                                          bits, bits == 10));
    // Upsampling of every edge length up to 64: the plane is p[-2 .. 2 sz - 2],
    // the kernel reading p[-1 .. sz - 1].
    t.push_back(kernel_case("ryx_av1_upsample_intra_edge", ryx_av1_upsample_intra_edge_c,
                            ryx_av1_upsample_intra_edge_sse4_1, Level::SSE4_1,
                            {inout<uint8_t>().packed().sized([](Size s) { return Size{2 * s.w + 1, 1}; })},
                            grid(range(1, 64), {1}),
                            [](auto k, const Call &call) { k(call.ptr<uint8_t>(0) + 2, (int32_t)call.w); })
                    .bench_at({{8, 1}, {16, 1}}));
    // Filter intra as (TxSize, mode): every size it is defined for (up to
    // 32x32), every mode; the above row from its corner.
    std::vector<Size> blocks;
    for (uint32_t tx = 0; tx < TX_SIZES_ALL; ++tx)
        for (uint32_t mode = 0; mode < 5; ++mode)
            if (Tx_Width[tx] <= 32 && Tx_Height[tx] <= 32)
                blocks.push_back({tx, mode});
    auto w_of = [](Size s) { return (uint32_t)Tx_Width[s.w]; };
    auto h_of = [](Size s) { return (uint32_t)Tx_Height[s.w]; };
    t.push_back(kernel_case("ryx_av1_filter_intra_predictor", ryx_av1_filter_intra_predictor_c,
                            ryx_av1_filter_intra_predictor_sse4_1, Level::SSE4_1,
                            {in<uint8_t>().packed().sized([w_of](Size s) { return Size{w_of(s) + 1, 1}; }),
                             in<uint8_t>().packed().sized([h_of](Size s) { return Size{h_of(s), 1}; }),
                             out<uint8_t>().sized([w_of, h_of](Size s) { return Size{w_of(s), h_of(s)}; })},
                            blocks,
                            [](auto k, const Call &call) {
                                k(call.ptr<uint8_t>(2), (ptrdiff_t)call.stride[2], (TxSize)call.w,
                                  call.ptr<const uint8_t>(0) + 1, call.ptr<const uint8_t>(1), (int32_t)call.h);
                            })
                    .bench_at({{TX_8X8, 0}, {TX_32X32, 3}}));
    return t;
}

} // namespace

const std::vector<SimdCase> &intra_edge_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}

namespace {
SimdTable registration("intra edges and filter intra", intra_edge_table);
} // namespace
