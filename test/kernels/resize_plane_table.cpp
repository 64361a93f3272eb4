/*
 * The plane resizers against their scalar kernels at the ratios the encoder
 * resizes by (the resize denominators 9 to 16 over 8, down and up), equal
 * sizes, exact halving and quarters, one axis only, and mixed directions;
 * planes from 1x1 to odd and block-sized sizes, 8 bits and 8, 10 and 12 bits
 * of 16-bit samples (and 16-bit values clamped to the depth).
 */
#include "kernels/resize_plane_table.h"

#include <string>

#include "scaling/resize.h"
#include "dsp/rtcd.h"

using namespace simd_test;

namespace {

/* The scalar resizer reaches its line filters and copies through the kernel
 * table: each call runs with the scalar table, which is restored after it. */
template <class F> auto with_scalar_table(F f) {
    // The guard must come before the two setup calls, which overwrite the table it restores. The
    // result of f() is formed before the guard is destroyed, so the whole call sees the scalar
    // table.
    KernelTableGuard guard;
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    return f();
}

/* An output length from an input length. */
using Scale = uint32_t (*)(uint32_t);

// Rounds to the nearest length but never below 1: 8/9 of 100 is 804 / 9 = 89, and 1/7 of 3 is 6 /
// 7 = 0, raised to 1.
template <uint32_t Num, uint32_t Den> uint32_t scaled(uint32_t n) {
    const uint32_t m = (n * Num + Den / 2) / Den;
    return m ? m : 1;
}
uint32_t same(uint32_t n) { return n; }
// Halves and rounds up, so 67 gives 34 and 1 stays 1.
uint32_t halved(uint32_t n) { return (n + 1) / 2; }

// Width and height scale separately, which allows rows that change one axis or move the two in
// opposite directions. The name becomes part of the case name.
struct Ratio {
    const char *name;
    Scale       w, h;
};

const Ratio kRatios[] = {
    {"same", same, same},
    {"half", halved, halved},
    {"8_9", scaled<8, 9>, scaled<8, 9>},
    {"8_10", scaled<8, 10>, scaled<8, 10>},
    {"8_11", scaled<8, 11>, scaled<8, 11>},
    {"8_12", scaled<8, 12>, scaled<8, 12>},
    {"8_13", scaled<8, 13>, scaled<8, 13>},
    {"8_14", scaled<8, 14>, scaled<8, 14>},
    {"8_15", scaled<8, 15>, scaled<8, 15>},
    {"8_16", scaled<8, 16>, scaled<8, 16>},
    {"9_8", scaled<9, 8>, scaled<9, 8>},
    {"12_8", scaled<12, 8>, scaled<12, 8>},
    {"16_8", scaled<16, 8>, scaled<16, 8>},
    {"5_2", scaled<5, 2>, scaled<5, 2>},
    {"1_3", scaled<1, 3>, scaled<1, 3>},
    {"1_4", scaled<1, 4>, scaled<1, 4>},
    {"1_7", scaled<1, 7>, scaled<1, 7>},
    {"width_3_4", scaled<3, 4>, same},
    {"height_2_5", same, scaled<2, 5>},
    {"wide_half_tall_double", halved, scaled<2, 1>},
};

std::vector<Size> plane_sizes() {
    std::vector<Size> s = grid({1, 2, 3, 5, 8, 9, 15, 16, 17, 31, 33, 64, 67, 100}, {1, 2, 3, 4, 7, 16, 17, 36, 65});
    // One larger plane with an odd height, beyond the small sizes of the grid.
    s.push_back(Size{240, 135});
    return s;
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const std::vector<Size> sizes = plane_sizes();
    for (const Ratio &r : kRatios) {
        // Copied out so that the lambdas capture them by value; the cases are called long after
        // this loop has moved on.
        const Scale sw = r.w, sh = r.h;
        // The output plane is sized by the same functions that give the kernel its output lengths,
        // so the two must be changed together.
        auto        output = [sw, sh](Size s) { return Size{sw(s.w), sh(s.h)}; };
        const bool  bench  = std::string(r.name) == "8_12" || std::string(r.name) == "half";
        SimdCase row = kernel_case(std::string("ryx_av1_resize_plane_avx2_") + r.name, ryx_av1_resize_plane_c,
                                   ryx_av1_resize_plane_avx2, Level::AVX2, {in<uint8_t>(), out<uint8_t>().sized(output)},
                                   sizes, [sw, sh](auto k, const Call &c) {
                                       // Capturing by reference is enough here because the inner
                                       // lambda runs before the outer one returns.
                                       return with_scalar_table([&] {
                                           // The resizer takes height before width, the reverse of
                                           // Size.
                                           return k(c.ptr<const uint8_t>(0), (int32_t)c.h, (int32_t)c.w,
                                                    (int32_t)c.stride[0], c.ptr<uint8_t>(1), (int32_t)sh(c.h),
                                                    (int32_t)sw(c.w), (int32_t)c.stride[1]);
                                       });
                                   });
        t.push_back(bench ? row.bench_at({{1920, 1080}}) : row);
        for (int bd : {8, 10, 12})
            for (int bits : {bd, 16}) {
                // The samples beyond the depth run at 10 bits alone, so each ratio gets four
                // high-bit-depth cases: 8, 10, 10 with 16-bit values, and 12.
                if (bits == 16 && bd != 10)
                    continue;
                const std::string name = std::string("ryx_av1_highbd_resize_plane_avx2_") + r.name + "_" +
                                         std::to_string(bd) + "bit" + (bits == 16 ? "_16bit_values" : "");
                // The input range comes from bits while the kernel is told bd. When they differ,
                // samples up to 65535 reach a kernel set to 10 bits, whose results must match the
                // scalar clamping.
                SimdCase hrow = kernel_case(name, ryx_av1_highbd_resize_plane_c, ryx_av1_highbd_resize_plane_avx2,
                                            Level::AVX2, {in<uint16_t>(bits), out<uint16_t>().sized(output)}, sizes,
                                            [sw, sh, bd](auto k, const Call &c) {
                                                return with_scalar_table([&] {
                                                    return k(c.ptr<const uint16_t>(0), (int32_t)c.h, (int32_t)c.w,
                                                             (int32_t)c.stride[0], c.ptr<uint16_t>(1),
                                                             (int32_t)sh(c.h), (int32_t)sw(c.w), (int32_t)c.stride[1],
                                                             bd);
                                                });
                                            });
                // Timing is limited to in-range 10-bit samples at the two benchmarked ratios.
                t.push_back(bench && bd == 10 && bits == bd ? hrow.bench_at({{1920, 1080}}) : hrow);
            }
    }
    return t;
}

SimdTable registration("resize_plane", resize_plane_table);

} // namespace

const std::vector<SimdCase> &resize_plane_table() {
    // Built on the first call and then shared, so callers may keep the reference.
    static const std::vector<SimdCase> table = make_table();
    return table;
}
