/*
 * The line resizer's filters against their scalar kernels: every line
 * length from 1 to 90 and picture widths, each line at the end of its
 * allocation (a read past its last sample faults); interpolation between
 * every pair of a range of lengths (up and down) with every filter bank;
 * 8 bits, and 10 and 12 bits with samples of the depth and of 16 bits
 * (clamped to the depth).
 */
#include "kernels/resize_table.h"

#include "scaling/resize.h"

using namespace simd_test;

namespace {

// Flattens a size to one row. The interpolation cases need it, their h being the output length and
// not a height.
Size line(Size s) { return Size{s.w, 1}; }

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    // Halving: (length, 1).
    std::vector<Size> lengths = grid(range(1, 90), {1});
    for (uint32_t w : {127, 128, 333, 960, 1920}) lengths.push_back(Size{w, 1});
    // An odd length rounds up: 1 gives 1, 90 gives 45 and 333 gives 167.
    auto halved = [](Size s) { return Size{(s.w + 1) / 2, 1}; };
    t.push_back(kernel_case("ryx_av1_down2_symeven_avx2", ryx_av1_down2_symeven_c, ryx_av1_down2_symeven_avx2,
                            Level::AVX2, {in<uint8_t>().sized(line), out<uint8_t>().sized(halved)}, lengths,
                            [](auto k, const Call &c) { k(c.ptr<const uint8_t>(0), (int32_t)c.w, c.ptr<uint8_t>(1)); })
                    .bench_at({{1920, 1}}));
    // Interpolation: (input length, output length).
    std::vector<Size> pairs = grid({1, 2, 3, 5, 8, 9, 15, 16, 17, 24, 33, 47, 64, 100},
                                   {1, 2, 7, 8, 9, 16, 23, 40, 64, 75, 128});
    // A 3:2 reduction and its inverse, an exact halving, and 333 to 291, a ratio that reduces no
    // further than 111:97.
    for (Size s : {Size{1920, 1280}, Size{1280, 1920}, Size{640, 320}, Size{333, 291}}) pairs.push_back(s);
    // The w of a size shapes the input and its h the output: {333, 291} gives an input row of 333
    // samples and an output row of 291.
    auto interp_planes = [](Plane input, Plane output) {
        return std::vector<Plane>{input.sized(line), output.sized([](Size s) { return Size{s.h, 1}; })};
    };
    // Each bank adds five cases: one at 8 bits, then 10 and 12 bits with both sample ranges. The
    // lambdas hold the bank pointer by value because they outlive this loop's variables.
    for (int b = 0; b < RESIZE_BANK_COUNT; ++b) {
        const ResizeKernel *bank = resize_filter_bank((ResizeBank)b);
        const std::string   n    = "_bank" + std::to_string(b);
        SimdCase row = kernel_case("ryx_av1_interpolate_core_avx2" + n, ryx_av1_interpolate_core_c,
                                   ryx_av1_interpolate_core_avx2, Level::AVX2,
                                   interp_planes(in<uint8_t>(), out<uint8_t>()), pairs, [bank](auto k, const Call &c) {
                                       k(c.ptr<const uint8_t>(0), (int32_t)c.w, c.ptr<uint8_t>(1), (int32_t)c.h, bank);
                                   });
        t.push_back(b == 0 ? row.bench_at({{1920, 1280}, {1280, 1920}}) : row);
        for (int bd : {10, 12})
            for (int bits : {bd, 16}) {
                // The suffix keeps the two sample ranges apart, as in _bank0_10bit and
                // _bank0_10bit_16bit_values.
                const std::string hn = "ryx_av1_highbd_interpolate_core_avx2" + n + "_" + std::to_string(bd) + "bit" +
                                       (bits == 16 ? "_16bit_values" : "");
                SimdCase hrow = kernel_case(hn, ryx_av1_highbd_interpolate_core_c, ryx_av1_highbd_interpolate_core_avx2,
                                            Level::AVX2, interp_planes(in<uint16_t>(bits), out<uint16_t>()), pairs,
                                            [bank, bd](auto k, const Call &c) {
                                                k(c.ptr<const uint16_t>(0), (int32_t)c.w, c.ptr<uint16_t>(1),
                                                  (int32_t)c.h, bd, bank);
                                            });
                // Of the high bit-depth cases one is benchmarked: bank 0 at 10 bits with samples
                // of the depth.
                t.push_back(b == 0 && bd == 10 && bits == bd ? hrow.bench_at({{1920, 1280}}) : hrow);
            }
    }
    for (int bd : {8, 10, 12})
        for (int bits : {bd, 16}) {
            // Leaves five cases: 8 bits with 8-bit samples, and 10 and 12 bits each with samples
            // of the depth and of 16 bits.
            if (bd == 8 && bits == 16)
                continue;
            SimdCase row = kernel_case("ryx_av1_highbd_down2_symeven_avx2_" + std::to_string(bd) + "bit" +
                                           (bits == 16 ? "_16bit_values" : ""),
                                       ryx_av1_highbd_down2_symeven_c, ryx_av1_highbd_down2_symeven_avx2, Level::AVX2,
                                       {in<uint16_t>(bits).sized(line), out<uint16_t>().sized(halved)}, lengths,
                                       [bd](auto k, const Call &c) {
                                           k(c.ptr<const uint16_t>(0), (int32_t)c.w, c.ptr<uint16_t>(1), bd);
                                       });
            t.push_back(bd == 10 && bits == bd ? row.bench_at({{1920, 1}}) : row);
        }
    return t;
}

// Passes the function, not its vector, so this line does not itself need the table to exist.
SimdTable registration("resize", resize_table);

} // namespace

const std::vector<SimdCase> &resize_table() {
    // Built on the first call and kept until exit, so references to it stay valid between calls.
    static const std::vector<SimdCase> table = make_table();
    return table;
}
