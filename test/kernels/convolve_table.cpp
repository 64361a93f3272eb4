/* The 8-bit sub-pixel convolutions' SIMD kernels against their scalar kernels. */
#include "kernels/convolve_table.h"

#include <string.h>

#include <string>

#include "common/av1_tables.h"

using namespace simd_test;

namespace convolve_test {

// Builds the harness rows that run each convolution kernel against its scalar kernel. Each entry
// of the kernel list becomes a set of rows, one per filter table and output mode plus a timed one,
// and each row holds a callback that turns the harness's planes into the kernel's arguments. The
// planes are read by index, so their order in the row and the indices in the callback must change
// together. The filter tables, weight pairs, sizes and call parameters are shared with the other
// convolution tests. Each weight pair sums to 16, and the last four pairs are the first four
// swapped.
const int32_t kWeightPairs[8][2] = {{9, 7}, {11, 5}, {12, 4}, {13, 3}, {7, 9}, {5, 11}, {4, 12}, {3, 13}};

// Gives 45 sizes: 22 blocks, their 22 halves and one extra. A half that is also a block stays in
// twice, such as 4x4 from 8x8.
std::vector<Size> block_and_half_sizes() {
    const Size sizes[] = {{4, 4},   {4, 8},    {8, 4},    {8, 8},    {8, 16},  {16, 8},  {16, 16}, {16, 32},
                          {32, 16}, {32, 32},  {32, 64},  {64, 32},  {64, 64}, {64, 128}, {128, 64}, {128, 128},
                          {4, 16},  {16, 4},   {8, 32},   {32, 8},   {16, 64}, {64, 16}};
    std::vector<Size> out;
    for (const Size &s : sizes) {
        out.push_back(s);
        // The halves bring in width 2 and height 2: 4x16 gives 2x8 and 16x4 gives 8x2.
        out.push_back({s.w / 2, s.h / 2});
    }
    // No listed block halves to 32x4, since that would take a 64x8.
    out.push_back({32, 4});
    return out;
}

// The list and the copied table are static, so the parameter pointers taken from here stay valid
// inside the rows' callbacks. Order matters: index 0, the regular table, serves the copy kernels
// and the timed rows, and the convolution tests take the copy from the back.
const std::vector<NamedFilter> &filters() {
    // The regular table's coefficients at an address of their own.
    static int16_t                  copy[SUBPEL_SHIFTS][SUBPEL_TAPS];
    // Runs once, on the first call, and fills the copy before its address is handed out.
    static const InterpFilterParams copied = [] {
        memcpy(copy, Subpel_Filters[0], sizeof(copy));
        return InterpFilterParams{&copy[0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, EIGHTTAP};
    }();
    static const std::vector<NamedFilter> f = {
        {"regular", &interp_filter_params_list[EIGHTTAP]},
        {"smooth", &interp_filter_params_list[EIGHTTAP_SMOOTH]},
        {"sharp", &interp_filter_params_list[EIGHTTAP_SHARP]},
        {"bilinear", &interp_filter_params_list[BILINEAR]},
        {"regular4", &interp_filter_params_short[0]},
        {"smooth4", &interp_filter_params_short[1]},
        {"regular_copy", &copied},
    };
    return f;
}

// Weight pair -1 leaves both weights zero and the weighted flag off; 0 to 7 picks a pair, so 2
// sets weights 12 and 4. The index is not checked here. The buffer is borrowed and must outlive
// the use of the returned struct.
ConvolveParams params(int32_t compound, uint16_t *buffer, int32_t buffer_stride, int32_t do_average,
                      int32_t weight_pair) {
    ConvolveParams cp = {};
    set_convolve_rounding(&cp, compound, 8);
    cp.compound_output  = compound;
    cp.compound_buffer  = buffer;
    cp.compound_stride  = buffer_stride;
    cp.do_average       = do_average;
    cp.use_jnt_comp_avg = weight_pair >= 0;
    if (weight_pair >= 0) {
        cp.first_weight  = kWeightPairs[weight_pair][0];
        cp.second_weight = kWeightPairs[weight_pair][1];
    }
    return cp;
}

} // namespace convolve_test

namespace {

using convolve_test::filters;

/* The block sizes, odd heights and widths the vector paths hand to the
 * scalar kernel (6, 12, 24, 48, 96). */
std::vector<Size> block_sizes() {
    // 45 shared sizes, 18 with odd heights and 5 with the in-between widths make 68.
    std::vector<Size> out = convolve_test::block_and_half_sizes();
    for (uint32_t h : {1u, 3u, 5u})
        for (uint32_t w : {2u, 4u, 8u, 16u, 32u, 64u}) out.push_back({w, h});
    for (uint32_t w : {6u, 12u, 24u, 48u, 96u}) out.push_back({w, 4});
    return out;
}

// Only the timed rows use these sizes.
const std::vector<Size> kBench = {{8, 8}, {16, 16}, {32, 32}, {64, 64}};

/* The source: the block with 3 samples (rows) before and 4 after it. */
Plane source() {
    // An 8-tap filter reads 7 samples more than it writes in each direction, so an 8x8 block gets
    // a 15x15 source.
    return in<uint8_t>().sized([](Size s) { return Size{s.w + SUBPEL_TAPS - 1, s.h + SUBPEL_TAPS - 1}; });
}
// Skips the 3 rows and 3 columns of margin, so that the taps before the block stay inside the
// plane. Plane 0 must be the source.
const uint8_t *block_of(const Call &c) { return c.ptr<const uint8_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3; }

/* Phases come from a 2-sample plane the harness draws (extremes: 0 and 15). */
Plane phases() { return in_range<uint8_t>(0, 15).fixed(2, 1); }

// Single runs without a compound buffer, Store writes a first prediction to it, and the other two
// combine the block with the one already there.
enum class Mode { Single, Store, Average, Weighted };

// The suffix keeps the rows of one kernel and filter apart by mode; Single adds nothing.
const char *mode_name(Mode m) {
    return m == Mode::Single ? "" : m == Mode::Store ? "_store" : m == Mode::Average ? "_average" : "_weighted";
}

/* One row: the kernel, one filter for both directions (the 2-D rows also
 * with the next table vertically), one output mode. */
void add_row(std::vector<SimdCase> &t, const char *name, ConvolveFn scalar, ConvolveFn simd, Level level, size_t f,
             Mode mode, bool bench) {
    const InterpFilterParams *fx = filters()[f].params;
    // Untimed 2-D rows take the next table vertically, so two different filters meet in one call;
    // the last index, 6, wraps to 0. The row's name carries the horizontal filter only. The choice
    // rests on "2d" and "copy" in the kernel's name.
    const InterpFilterParams *fy = strstr(name, "2d") && !strstr(name, "copy") && bench == false
        ? filters()[(f + 1) % filters().size()].params
        : fx;
    // These become planes 0, 1 and 2. A compound buffer, if there is one, is plane 3, which moves
    // the weight pair from index 3 to 4.
    std::vector<Plane> planes = {source(), phases(), out<uint8_t>()};
    // Store only fills the buffer, while the averaging modes also read the first prediction from
    // it, so there it must be an input too.
    if (mode == Mode::Store)
        planes.push_back(out<uint16_t>());
    else if (mode != Mode::Single)
        planes.push_back(inout<uint16_t>());
    planes.push_back(in_range<uint8_t>(0, 7).fixed(1, 1)); // weight pair
    // A sharp Store row of the x kernel ends in "_sharp_store". The "_both" ending keeps a timed
    // row's name apart from the untimed regular row of the same mode.
    SimdCase row = kernel_case(std::string(name) + "_" + filters()[f].name + mode_name(mode) + (bench ? "_both" : ""),
                               scalar, simd, level, planes, block_sizes(), [fx, fy, mode](auto k, const Call &c) {
                                   const uint8_t *ph = c.ptr<const uint8_t>(1);
                                   uint16_t      *buf = mode == Mode::Single ? nullptr : c.ptr<uint16_t>(3);
                                   const int32_t  bs  = mode == Mode::Single ? 0 : (int32_t)c.stride[3];
                                   // The pair is drawn in each mode, but only Weighted passes it
                                   // on; a drawn 5 becomes -1 in an Average row.
                                   const int32_t  wp  = *c.ptr<const uint8_t>(mode == Mode::Single ? 3 : 4);
                                   const ConvolveParams cp = convolve_test::params(
                                       mode != Mode::Single, buf, bs, mode == Mode::Average || mode == Mode::Weighted,
                                       mode == Mode::Weighted ? wp : -1);
                                   // The first phase goes with the horizontal filter, the second
                                   // with the vertical one.
                                   k(block_of(c), (int32_t)c.stride[0], c.ptr<uint8_t>(2), (int32_t)c.stride[2],
                                     (int32_t)c.w, (int32_t)c.h, fx, fy, ph[0], ph[1], &cp);
                               });
    t.push_back(bench ? row.bench_at(kBench) : row);
}

// The compound flag decides which output modes a kernel is run in.
struct Kernel {
    const char *name;
    ConvolveFn  scalar, simd;
    Level       level;
    bool        compound;
};

// With 7 filters, a filtering kernel gets 8 rows, or 22 if compound (7 x 3 modes and a timed one).
// A copy kernel gets 2, or 4 if compound.
std::vector<SimdCase> make_table() {
    // One name may appear at several levels with the same scalar kernel. The names also steer the
    // choice of filters, so a new entry needs "2d" or "copy" in its name where that applies.
    const Kernel kernels[] = {
        {"ryx_av1_jnt_convolve_2d", ryx_av1_jnt_convolve_2d_c, ryx_av1_jnt_convolve_2d_ssse3, Level::SSSE3, true},
        {"ryx_av1_convolve_2d_sr", ryx_av1_convolve_2d_sr_c, ryx_av1_convolve_2d_sr_sse2, Level::SSE2, false},
        {"ryx_av1_convolve_x_sr", ryx_av1_convolve_x_sr_c, ryx_av1_convolve_x_sr_sse2, Level::SSE2, false},
        {"ryx_av1_convolve_y_sr", ryx_av1_convolve_y_sr_c, ryx_av1_convolve_y_sr_sse2, Level::SSE2, false},
        {"ryx_av1_convolve_2d_copy_sr", ryx_av1_convolve_2d_copy_sr_c, ryx_av1_convolve_2d_copy_sr_sse2, Level::SSE2, false},
        {"ryx_av1_jnt_convolve_2d", ryx_av1_jnt_convolve_2d_c, ryx_av1_jnt_convolve_2d_sse2, Level::SSE2, true},
        {"ryx_av1_jnt_convolve_x", ryx_av1_jnt_convolve_x_c, ryx_av1_jnt_convolve_x_sse2, Level::SSE2, true},
        {"ryx_av1_jnt_convolve_y", ryx_av1_jnt_convolve_y_c, ryx_av1_jnt_convolve_y_sse2, Level::SSE2, true},
        {"ryx_av1_jnt_convolve_2d_copy", ryx_av1_jnt_convolve_2d_copy_c, ryx_av1_jnt_convolve_2d_copy_sse2, Level::SSE2, true},
        {"ryx_av1_convolve_2d_sr", ryx_av1_convolve_2d_sr_c, ryx_av1_convolve_2d_sr_avx2, Level::AVX2, false},
        {"ryx_av1_convolve_x_sr", ryx_av1_convolve_x_sr_c, ryx_av1_convolve_x_sr_avx2, Level::AVX2, false},
        {"ryx_av1_convolve_y_sr", ryx_av1_convolve_y_sr_c, ryx_av1_convolve_y_sr_avx2, Level::AVX2, false},
        {"ryx_av1_convolve_2d_copy_sr", ryx_av1_convolve_2d_copy_sr_c, ryx_av1_convolve_2d_copy_sr_avx2, Level::AVX2,
         false},
        {"ryx_av1_jnt_convolve_2d", ryx_av1_jnt_convolve_2d_c, ryx_av1_jnt_convolve_2d_avx2, Level::AVX2, true},
        {"ryx_av1_jnt_convolve_x", ryx_av1_jnt_convolve_x_c, ryx_av1_jnt_convolve_x_avx2, Level::AVX2, true},
        {"ryx_av1_jnt_convolve_y", ryx_av1_jnt_convolve_y_c, ryx_av1_jnt_convolve_y_avx2, Level::AVX2, true},
        {"ryx_av1_jnt_convolve_2d_copy", ryx_av1_jnt_convolve_2d_copy_c, ryx_av1_jnt_convolve_2d_copy_avx2,
         Level::AVX2, true},
        {"ryx_av1_convolve_2d_sr", ryx_av1_convolve_2d_sr_c, ryx_av1_convolve_2d_sr_avx512, Level::AVX512, false},
        {"ryx_av1_convolve_x_sr", ryx_av1_convolve_x_sr_c, ryx_av1_convolve_x_sr_avx512, Level::AVX512, false},
        {"ryx_av1_convolve_y_sr", ryx_av1_convolve_y_sr_c, ryx_av1_convolve_y_sr_avx512, Level::AVX512, false},
        {"ryx_av1_convolve_2d_copy_sr", ryx_av1_convolve_2d_copy_sr_c, ryx_av1_convolve_2d_copy_sr_avx512,
         Level::AVX512, false},
        {"ryx_av1_jnt_convolve_2d", ryx_av1_jnt_convolve_2d_c, ryx_av1_jnt_convolve_2d_avx512, Level::AVX512, true},
        {"ryx_av1_jnt_convolve_x", ryx_av1_jnt_convolve_x_c, ryx_av1_jnt_convolve_x_avx512, Level::AVX512, true},
        {"ryx_av1_jnt_convolve_y", ryx_av1_jnt_convolve_y_c, ryx_av1_jnt_convolve_y_avx512, Level::AVX512, true},
        {"ryx_av1_jnt_convolve_2d_copy", ryx_av1_jnt_convolve_2d_copy_c, ryx_av1_jnt_convolve_2d_copy_avx512,
         Level::AVX512, true},
    };
    std::vector<SimdCase> t;
    for (const Kernel &k : kernels) {
        // Copy kernels are run with the regular table alone rather than once per filter.
        const bool   copy  = strstr(k.name, "copy") != nullptr;
        const size_t nfilt = copy ? 1 : filters().size();
        for (size_t f = 0; f < nfilt; ++f) {
            if (!k.compound) {
                add_row(t, k.name, k.scalar, k.simd, k.level, f, Mode::Single, false);
            } else {
                for (Mode m : {Mode::Store, Mode::Average, Mode::Weighted})
                    add_row(t, k.name, k.scalar, k.simd, k.level, f, m, false);
            }
        }
        // Timed: the regular filter in both directions.
        add_row(t, k.name, k.scalar, k.simd, k.level, 0, k.compound ? Mode::Average : Mode::Single, true);
    }
    return t;
}

// Hands over the function, not the rows, so that registering does not itself build the table.
SimdTable registration("convolution", convolve_table);

} // namespace

// Built on the first call; later calls return the same vector, so references to its rows stay
// valid.
const std::vector<SimdCase> &convolve_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
