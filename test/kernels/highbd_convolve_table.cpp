/* The 16-bit sample sub-pixel convolutions' SIMD kernels against their
 * scalar kernels: every filter table, the three compound modes and every
 * weight pair, at 8, 10 and 12 bits with samples up to 2^bd - 1. */
#include "kernels/highbd_convolve_table.h"

#include <string.h>

#include <string>

#include "kernels/convolve_table.h"

using namespace simd_test;

namespace highbd_convolve_test {

// A negative weight_pair means no distance weights: use_jnt_comp_avg is 0 and both weights keep
// the zero from the initialiser. Otherwise it indexes kWeightPairs, so the caller must keep it
// inside that table; index 0 is a real pair, which is why the test is >= 0.
ConvolveParams params(int32_t bd, int32_t compound, uint16_t *buffer, int32_t buffer_stride, int32_t do_average,
                      int32_t weight_pair) {
    ConvolveParams cp = {};
    // Runs on the zeroed struct and before the assignments below, so the output fields end up as
    // this function sets them, whatever the helper writes.
    set_convolve_rounding(&cp, compound, bd);
    cp.compound_output  = compound;
    cp.compound_buffer  = buffer;
    cp.compound_stride  = buffer_stride;
    cp.do_average       = do_average;
    cp.use_jnt_comp_avg = weight_pair >= 0;
    if (weight_pair >= 0) {
        cp.first_weight  = convolve_test::kWeightPairs[weight_pair][0];
        cp.second_weight = convolve_test::kWeightPairs[weight_pair][1];
    }
    return cp;
}

} // namespace highbd_convolve_test

namespace {

using convolve_test::filters;

/* The block sizes, their halves and 32x4, odd heights and the widths the
 * vector paths hand to the scalar kernel (6, 12, 24, 48). */
std::vector<Size> block_sizes() {
    std::vector<Size> out = convolve_test::block_and_half_sizes();
    // Heights of 1 and 3 leave a last row without a partner in a kernel that filters two rows at a
    // time.
    for (uint32_t h : {1u, 3u})
        for (uint32_t w : {2u, 4u, 8u, 16u, 32u, 128u}) out.push_back({w, h});
    for (uint32_t w : {6u, 12u, 24u, 48u}) out.push_back({w, 4});
    return out;
}

const std::vector<Size> kBench = {{8, 8}, {16, 16}, {32, 32}, {64, 64}};

// Steps over the 3 rows and 3 columns that an 8-tap filter reads before its sample. The source
// plane is 7 larger than the block each way, so 4 remain after it: at width 8 the plane has 15
// columns, the block takes 3 to 10, and 11 to 14 are the right margin.
const uint16_t *block_of(const Call &c) { return c.ptr<const uint16_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3; }

// Single passes no compound buffer; Store fills one; Average and Weighted set do_average and
// combine with what it holds. Only Weighted passes a weight pair on.
enum class Mode { Single, Store, Average, Weighted };

const char *mode_name(Mode m) {
    return m == Mode::Single ? "" : m == Mode::Store ? "_store" : m == Mode::Average ? "_average" : "_weighted";
}

/* One row: kernel, bit depth, one filter both ways (2-D rows: the next
 * table vertically, except the timed rows), one output mode. */
void add_row(std::vector<SimdCase> &t, const char *name, HighbdConvolveFn scalar, HighbdConvolveFn simd,
             Level level, int32_t bd, size_t f, Mode mode, bool bench) {
    const InterpFilterParams *fx = filters()[f].params;
    // Copy kernels also have "2d" in their names, hence the second test. The modulo pairs the last
    // table with the first.
    const InterpFilterParams *fy =
        strstr(name, "2d") && !strstr(name, "copy") && !bench ? filters()[(f + 1) % filters().size()].params : fx;
    // The call below finds planes by position: 0 source, 1 the two phases, 2 destination, then the
    // compound buffer if the mode has one, and the weight index last.
    std::vector<Plane> planes = {
        in_range<uint16_t>(0, (1 << bd) - 1).sized([](Size s) { return Size{s.w + SUBPEL_TAPS - 1, s.h + SUBPEL_TAPS - 1}; }),
        in_range<uint8_t>(0, 15).fixed(2, 1), out<uint16_t>()};
    if (mode == Mode::Store)
        planes.push_back(out<uint16_t>());
    else if (mode != Mode::Single)
        planes.push_back(inout<uint16_t>());
    planes.push_back(in_range<uint8_t>(0, 7).fixed(1, 1)); // weight pair
    // The captures are by value because the row is run after add_row has returned. "_both" keeps
    // the timed row's name apart from the untimed 10-bit row of the same filter and mode.
    SimdCase row = kernel_case(std::string(name) + "_" + std::to_string(bd) + "bit_" + filters()[f].name +
                                   mode_name(mode) + (bench ? "_both" : ""),
                               scalar, simd, level, planes, block_sizes(), [fx, fy, mode, bd](auto k, const Call &c) {
                                   const uint8_t *ph  = c.ptr<const uint8_t>(1);
                                   uint16_t      *buf = mode == Mode::Single ? nullptr : c.ptr<uint16_t>(3);
                                   const int32_t  bs  = mode == Mode::Single ? 0 : (int32_t)c.stride[3];
                                   // The weight index moves from plane 3 to plane 4 when a
                                   // compound buffer sits before it. It is drawn in every mode,
                                   // but replaced by -1 below unless the mode is Weighted.
                                   const int32_t  wp  = *c.ptr<const uint8_t>(mode == Mode::Single ? 3 : 4);
                                   const ConvolveParams cp = highbd_convolve_test::params(
                                       bd, mode != Mode::Single, buf, bs, mode == Mode::Average || mode == Mode::Weighted,
                                       mode == Mode::Weighted ? wp : -1);
                                   k(block_of(c), (int32_t)c.stride[0], c.ptr<uint16_t>(2), (int32_t)c.stride[2],
                                     (int32_t)c.w, (int32_t)c.h, fx, fy, ph[0], ph[1], &cp, bd);
                               });
    t.push_back(bench ? row.bench_at(kBench) : row);
}

struct Kernel {
    const char      *name;
    HighbdConvolveFn scalar, simd;
    Level            level;
    bool             compound;
};

// The name string has no instruction-set suffix, so a kernel's rows at two levels share names and
// differ by their level. add_row and make_table search this string for "2d" and "copy".
#define SINGLE(n, lv, sfx) {"ryx_av1_highbd_" #n, ryx_av1_highbd_##n##_c, ryx_av1_highbd_##n##_##sfx, Level::lv, false}
#define COMPOUND(n, lv, sfx) {"ryx_av1_highbd_" #n, ryx_av1_highbd_##n##_c, ryx_av1_highbd_##n##_##sfx, Level::lv, true}

std::vector<SimdCase> make_table() {
    const Kernel kernels[] = {
        SINGLE(convolve_2d_sr, SSSE3, ssse3),       SINGLE(convolve_x_sr, SSSE3, ssse3),
        SINGLE(convolve_y_sr, SSSE3, ssse3),        SINGLE(convolve_2d_copy_sr, SSSE3, ssse3),
        COMPOUND(jnt_convolve_2d, SSE4_1, sse4_1),  COMPOUND(jnt_convolve_x, SSE4_1, sse4_1),
        COMPOUND(jnt_convolve_y, SSE4_1, sse4_1),   COMPOUND(jnt_convolve_2d_copy, SSE4_1, sse4_1),
        SINGLE(convolve_2d_sr, AVX2, avx2),         SINGLE(convolve_x_sr, AVX2, avx2),
        SINGLE(convolve_y_sr, AVX2, avx2),          SINGLE(convolve_2d_copy_sr, AVX2, avx2),
        COMPOUND(jnt_convolve_2d, AVX2, avx2),      COMPOUND(jnt_convolve_x, AVX2, avx2),
        COMPOUND(jnt_convolve_y, AVX2, avx2),       COMPOUND(jnt_convolve_2d_copy, AVX2, avx2),
    };
    std::vector<SimdCase> t;
    for (const Kernel &k : kernels) {
        const bool   copy  = strstr(k.name, "copy") != nullptr;
        // Copy kernels get one filter table instead of all: a single-output copy makes 3 depths
        // plus the timed row, 4 rows, and a compound copy 3 x 3 modes plus 1, 10 rows.
        const size_t nfilt = copy ? 1 : filters().size();
        for (int32_t bd : {8, 10, 12})
            for (size_t f = 0; f < nfilt; ++f) {
                if (!k.compound) {
                    add_row(t, k.name, k.scalar, k.simd, k.level, bd, f, Mode::Single, false);
                } else {
                    for (Mode m : {Mode::Store, Mode::Average, Mode::Weighted})
                        add_row(t, k.name, k.scalar, k.simd, k.level, bd, f, m, false);
                }
            }
        // Timed: 10 bits, the regular filter in both directions.
        add_row(t, k.name, k.scalar, k.simd, k.level, 10, 0, k.compound ? Mode::Average : Mode::Single, true);
    }
    return t;
}

#undef SINGLE
#undef COMPOUND

SimdTable registration("highbd convolution", highbd_convolve_table);

} // namespace

const std::vector<SimdCase> &highbd_convolve_table() {
    // Built once, on the first call; later calls return the same vector, so references to its rows
    // stay valid.
    static const std::vector<SimdCase> t = make_table();
    return t;
}
