/* The padded level map and the mode-info grid copy against their scalar kernels. */
#include "kernels/coeff_levels_table.h"

#include "entropy/txb_init_levels.h"
#include "prediction/mi_map.h"

using namespace simd_test;

namespace {

/* The whole map: padding rows above and below, the row gaps and the tail. */
Size map_extent(Size s) { return Size{(s.w + TX_PAD_HOR) * (s.h + TX_PAD_TOP + TX_PAD_BOTTOM) + TX_PAD_END, 1}; }

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    // The served widths at every height up to 32, and widths that go to the
    // scalar kernel.
    std::vector<Size> sizes = grid({4, 8, 16, 32}, range(1, 32));
    for (Size s : grid({1, 2, 3, 5, 12, 64}, {1, 4, 7})) sizes.push_back(s);
    auto levels = [](auto k, const Call &c) {
        k(c.ptr<const int32_t>(0), (int32_t)c.w, (int32_t)c.h, c.ptr<uint8_t>(1) + TX_PAD_TOP * (c.w + TX_PAD_HOR));
    };
    struct Range {
        const char *name;
        int64_t     lo, hi;
    };
    // Around the clamp at 127, 16-bit coefficients (-32768 included) and
    // any 32-bit value (-2^31 included, whose level is 0).
    const Range ranges[] = {{"_small", -200, 200}, {"_int16", -32768, 32767}, {"", INT32_MIN, INT32_MAX}};
    for (auto lv : {std::make_pair(Level::SSE4_1, ryx_av1_txb_init_levels_sse4_1),
                    std::make_pair(Level::AVX2, ryx_av1_txb_init_levels_avx2),
                    std::make_pair(Level::AVX512, ryx_av1_txb_init_levels_avx512)})
        for (const Range &r : ranges) {
            SimdCase c = kernel_case(std::string("ryx_av1_txb_init_levels") + r.name, ryx_av1_txb_init_levels_c,
                                     lv.second, lv.first,
                                     {in_range<int32_t>(r.lo, r.hi).packed(), out<uint8_t>().packed().sized(map_extent)},
                                     sizes, levels);
            t.push_back(r.name[0] ? c : c.bench_at({{4, 4}, {16, 16}, {32, 32}}));
        }

    // (columns, rows): the entries a row covers are the columns, or the
    // next multiple of 4 above 2; rows 0 write nothing.
    const Plane grid_plane{Role::InOut, 8, 0x1000, 0x7fffffffffffLL, true,
                           [](Size s) { return Size{s.w <= 2 ? s.w : (s.w + 3) / 4 * 4, s.h ? s.h : 1}; }};
    std::vector<Size> grids = grid({1, 2, 3, 4, 5, 8, 12, 16, 20, 32, 64}, {0, 1, 2, 3, 4, 8, 16, 32, 64});
    t.push_back(kernel_case("ryx_copy_mi_map_grid", ryx_copy_mi_map_grid_c, ryx_copy_mi_map_grid_avx2, Level::AVX2,
                            {grid_plane}, grids,
                            [](auto k, const Call &c) {
                                k(c.ptr<MbModeInfo *>(0), c.stride[0], (uint8_t)c.h, (uint8_t)c.w);
                            })
                    .bench_at({{4, 4}, {16, 16}}));
    return t;
}

SimdTable registration("coefficient levels and grid copy", coeff_levels_table);

} // namespace

const std::vector<SimdCase> &coeff_levels_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
