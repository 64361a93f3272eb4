/*
 * The scaled convolutions' SIMD kernels against their scalar kernels: steps
 * drawn from 64 to 2048 (1/1024 sample; the extremes included) or fixed at
 * 1024, positions 0 to 1023, every filter table, single reference and the
 * three compound modes, 8-bit samples and 16-bit ones at 8, 10 and 12 bits.
 */
#include "kernels/convolve_scale_table.h"

#include <string>

#include "kernels/convolve_table.h"
#include "kernels/highbd_convolve_table.h"
#include "prediction/convolve.h"

using namespace simd_test;

namespace {

using convolve_test::filters;

// Crosses 12 widths with 9 heights, 108 sizes in all; widths 3, 7 and 22 and heights 1 and 5 add
// blocks that are not powers of two.
std::vector<Size> block_sizes() {
    std::vector<Size> out;
    for (uint32_t w : {2u, 4u, 6u, 8u, 12u, 16u, 22u, 32u, 64u, 128u, 3u, 7u})
        for (uint32_t h : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 5u}) out.push_back({w, h});
    return out;
}
// Defined above the registration object, so it is initialised before anything in this source can
// build the table.
const std::vector<Size> kBench = {{8, 8}, {16, 16}, {32, 32}, {64, 64}};

// Single has no compound buffer, Store hands the kernel one to fill, and Average and Weighted hand
// it one that already holds values.
enum class Mode { Single, Store, Average, Weighted };
const char *mode_name(Mode m) {
    return m == Mode::Single ? "" : m == Mode::Store ? "_store" : m == Mode::Average ? "_average" : "_weighted";
}

/* Planes: source (3 before the block, room for steps of 2048 after),
 * positions, steps, destination, [compound buffer], weight pair. */
template <class S, class Fn>
void add_row(std::vector<SimdCase> &t, const char *name, Fn scalar, Fn simd, int bd, size_t f, Mode mode,
             bool unit_steps, bool bench) {
    // Outside the bench row the vertical filter is the next one in the list, wrapping at the end,
    // so swapping the two directions' filters shows up as a mismatch.
    const InterpFilterParams *fx = filters()[f].params;
    const InterpFilterParams *fy = bench ? fx : filters()[(f + 1) % filters().size()].params;
    // At step 2048 and position 1023 the last of 8 outputs starts at sample (1023 + 7 * 2048) >>
    // 10 = 14. With 3 samples before the block and 4 taps after, that reaches index 21 of the 32
    // columns.
    std::vector<Plane>        planes = {
        in_range<S>(0, (1 << bd) - 1).sized([](Size s) { return Size{2 * s.w + 16, 2 * s.h + 16}; }),
        in_range<uint16_t>(0, 1023).fixed(2, 1),
        unit_steps ? in_range<uint16_t>(1024, 1024).fixed(2, 1) : in_range<uint16_t>(64, 2048).fixed(2, 1),
        out<S>()};
    // The buffer, when present, is plane 4 and pushes the weight to plane 5; the lambda's indices
    // depend on this order.
    if (mode == Mode::Store)
        planes.push_back(out<uint16_t>());
    else if (mode != Mode::Single)
        planes.push_back(inout<uint16_t>());
    planes.push_back(in_range<uint8_t>(0, 7).fixed(1, 1));
    const bool wide = sizeof(S) == 2;
    SimdCase   row  = kernel_case(
        std::string(name) + (wide ? "_" + std::to_string(bd) + "bit" : "") + "_" + filters()[f].name +
            mode_name(mode) + (unit_steps ? "_unit_steps" : "") + (bench ? "_both" : ""),
        scalar, simd, Level::SSE4_1, planes, block_sizes(), [fx, fy, mode, bd](auto k, const Call &c) {
            const uint16_t *pos = c.ptr<const uint16_t>(1), *step = c.ptr<const uint16_t>(2);
            uint16_t       *buf = mode == Mode::Single ? nullptr : c.ptr<uint16_t>(4);
            const int32_t   bs  = mode == Mode::Single ? 0 : (int32_t)c.stride[4];
            // The weight is drawn in every mode but passed on only in Weighted; the others pass
            // -1.
            const int32_t   wp  = *c.ptr<const uint8_t>(mode == Mode::Single ? 4 : 5);
            ConvolveParams  cp  = highbd_convolve_test::params(bd, mode != Mode::Single, buf, bs,
                                                             mode == Mode::Average || mode == Mode::Weighted,
                                                             mode == Mode::Weighted ? wp : -1);
            // Copy before clearing, or the flag set by the parameters would be lost.
            cp.use_jnt_comp_avg_scaled = cp.use_jnt_comp_avg;
            cp.use_jnt_comp_avg        = 0; // the scaled kernels read the scaled flag only
            const S *src = c.ptr<const S>(0) + 3 * (ptrdiff_t)c.stride[0] + 3;
            // The 16-bit kernels take a trailing bit depth that the 8-bit one lacks, so the unused
            // call must not be instantiated.
            if constexpr (sizeof(S) == 2)
                k(src, (int32_t)c.stride[0], c.ptr<S>(3), (int32_t)c.stride[3], (int32_t)c.w, (int32_t)c.h, fx, fy,
                  pos[0], step[0], pos[1], step[1], &cp, bd);
            else
                k(src, (int32_t)c.stride[0], c.ptr<S>(3), (int32_t)c.stride[3], (int32_t)c.w, (int32_t)c.h, fx, fy,
                  pos[0], step[0], pos[1], step[1], &cp);
        });
    t.push_back(bench ? row.bench_at(kBench) : row);
}

template <class S, class Fn> void add_kernel(std::vector<SimdCase> &t, const char *name, Fn scalar, Fn simd, int bd) {
    for (size_t f = 0; f < filters().size(); ++f)
        for (Mode m : {Mode::Single, Mode::Store, Mode::Average, Mode::Weighted})
            add_row<S>(t, name, scalar, simd, bd, f, m, false, false);
    // Step 1024 advances exactly one source sample per output, so the phase stays the same across
    // the block.
    add_row<S>(t, name, scalar, simd, bd, 0, Mode::Single, true, false);
    add_row<S>(t, name, scalar, simd, bd, 0, Mode::Single, false, true);
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    add_kernel<uint8_t>(t, "ryx_av1_convolve_2d_scale", ryx_av1_convolve_2d_scale_c, ryx_av1_convolve_2d_scale_sse4_1,
                        8);
    for (int bd : {8, 10, 12})
        add_kernel<uint16_t>(t, "ryx_av1_highbd_convolve_2d_scale", ryx_av1_highbd_convolve_2d_scale_c,
                             ryx_av1_highbd_convolve_2d_scale_sse4_1, bd);
    return t;
}

// Takes the function, not its result; the rows are built on the first call.
SimdTable registration("scaled convolution", convolve_scale_table);

} // namespace

const std::vector<SimdCase> &convolve_scale_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
