/* The deblocking edge filters against their scalar kernels: one edge in the
 * middle of a 16x16 area of any values (random, extreme, flat), at the
 * deblocking stage's largest thresholds, so that the random areas pass the
 * mask at some positions and the flat ones everywhere. */
#include "kernels/loop_filter_table.h"

#include "filters/deblocking_filter.h"

using namespace simd_test;

namespace {

using Lbd = void (*)(RYX_LPF_ARGS);
using Hbd = void (*)(RYX_HBD_LPF_ARGS);

// The tops of the ranges that draw_stage_thresholds in the kernel test draws from: 193, 63 and 3.
// Each value fills sixteen equal bytes, because the kernels take a pointer to a vector of
// thresholds.
const uint8_t kBlimit[16] = {193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193};
const uint8_t kLimit[16]  = {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};
const uint8_t kThresh[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

// Builds 64 cases: the eight 8-bit kernels with random and smooth input (16), then the eight
// 16-bit kernels at three depths, again with both inputs (48). A new kernel needs only a row in
// lbd or hbd, as the loops derive the case names from the row's name.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const std::vector<Size> area = {{16, 16}};
    struct Row {
        const char *name;
        Lbd         c, sse2;
    };
    const Row lbd[] = {
        {"ryx_aom_lpf_horizontal_4", ryx_aom_lpf_horizontal_4_c, ryx_aom_lpf_horizontal_4_sse2},
        {"ryx_aom_lpf_horizontal_6", ryx_aom_lpf_horizontal_6_c, ryx_aom_lpf_horizontal_6_sse2},
        {"ryx_aom_lpf_horizontal_8", ryx_aom_lpf_horizontal_8_c, ryx_aom_lpf_horizontal_8_sse2},
        {"ryx_aom_lpf_horizontal_14", ryx_aom_lpf_horizontal_14_c, ryx_aom_lpf_horizontal_14_sse2},
        {"ryx_aom_lpf_vertical_4", ryx_aom_lpf_vertical_4_c, ryx_aom_lpf_vertical_4_sse2},
        {"ryx_aom_lpf_vertical_6", ryx_aom_lpf_vertical_6_c, ryx_aom_lpf_vertical_6_sse2},
        {"ryx_aom_lpf_vertical_8", ryx_aom_lpf_vertical_8_c, ryx_aom_lpf_vertical_8_sse2},
        {"ryx_aom_lpf_vertical_14", ryx_aom_lpf_vertical_14_c, ryx_aom_lpf_vertical_14_sse2},
    };
    // Any values, and smooth areas (values 120..122: every position passes
    // the mask, some are flat), where the filters do their work; the
    // benchmark times the smooth ones.
    Plane smooth_area = inout<uint8_t>();
    smooth_area.lo    = 120;
    smooth_area.hi    = 122;
    for (const Row &r : lbd)
        for (bool smooth : {false, true})
            t.push_back(kernel_case(std::string(r.name) + (smooth ? "_smooth" : ""), r.c, r.sse2, Level::SSE2,
                                    {smooth ? smooth_area : inout<uint8_t>()}, area,
                                    [](auto k, const Call &c) {
                                        // The pointer is q0 at row 8, column 8, which lies on the
                                        // horizontal edge and on the vertical one, so one call
                                        // form serves both directions. The eight samples before it
                                        // cover the seven (p6..p0) of the longest filter.
                                        k(c.ptr<uint8_t>(0) + 8 * c.stride[0] + 8, (int32_t)c.stride[0], kBlimit,
                                          kLimit, kThresh);
                                    })
                            .bench_at(smooth ? area : std::vector<Size>{}));
    struct HbdRow {
        const char *name;
        Hbd         c, sse2;
    };
    const HbdRow hbd[] = {
        {"ryx_aom_highbd_lpf_horizontal_4", ryx_aom_highbd_lpf_horizontal_4_c, ryx_aom_highbd_lpf_horizontal_4_sse2},
        {"ryx_aom_highbd_lpf_horizontal_6", ryx_aom_highbd_lpf_horizontal_6_c, ryx_aom_highbd_lpf_horizontal_6_sse2},
        {"ryx_aom_highbd_lpf_horizontal_8", ryx_aom_highbd_lpf_horizontal_8_c, ryx_aom_highbd_lpf_horizontal_8_sse2},
        {"ryx_aom_highbd_lpf_horizontal_14", ryx_aom_highbd_lpf_horizontal_14_c,
         ryx_aom_highbd_lpf_horizontal_14_sse2},
        {"ryx_aom_highbd_lpf_vertical_4", ryx_aom_highbd_lpf_vertical_4_c, ryx_aom_highbd_lpf_vertical_4_sse2},
        {"ryx_aom_highbd_lpf_vertical_6", ryx_aom_highbd_lpf_vertical_6_c, ryx_aom_highbd_lpf_vertical_6_sse2},
        {"ryx_aom_highbd_lpf_vertical_8", ryx_aom_highbd_lpf_vertical_8_c, ryx_aom_highbd_lpf_vertical_8_sse2},
        {"ryx_aom_highbd_lpf_vertical_14", ryx_aom_highbd_lpf_vertical_14_c, ryx_aom_highbd_lpf_vertical_14_sse2},
    };
    for (int bd : {8, 10, 12})
        for (const HbdRow &r : hbd) {
            for (bool smooth : {false, true}) {
                // Keeps the smooth range at the same share of full scale: 120..122 at 8 bits,
                // 480..488 at 10 bits, 1920..1952 at 12 bits.
                const int64_t base = 120 << (bd - 8);
                Plane         p    = inout<uint16_t>(bd);
                if (smooth) {
                    p.lo = base;
                    p.hi = base + (2 << (bd - 8));
                }
                // The lambda copies bd, since the case goes into the table and is called after
                // this loop variable is gone.
                SimdCase row = kernel_case(std::string(r.name) + "_" + std::to_string(bd) + "bit" +
                                               (smooth ? "_smooth" : ""),
                                           r.c, r.sse2, Level::SSE2, {p}, area, [bd](auto k, const Call &c) {
                                               k(c.ptr<uint16_t>(0) + 8 * c.stride[0] + 8, (int32_t)c.stride[0],
                                                 kBlimit, kLimit, kThresh, bd);
                                           });
                // Only the 10-bit smooth cases get a benchmark size here; the other depths are
                // just compared with the scalar kernel.
                t.push_back(bd == 10 && smooth ? row.bench_at(area) : row);
            }
        }
    return t;
}

// An object at namespace scope, so it is constructed during static initialisation. It receives the
// function rather than the table, so the table need not exist yet.
SimdTable registration("loop filters", loop_filter_table);

} // namespace

const std::vector<SimdCase> &loop_filter_table() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and it does not matter which static initialiser asks first.
    static const std::vector<SimdCase> t = make_table();
    return t;
}
