/*
 * The difference-weighted compound masks' SIMD kernels against their scalar
 * kernels: both mask types and an unknown one (the mask stays untouched),
 * samples up to 2^bd - 1 at 8, 10 and 12 bits, compound values of any 16
 * bits at the roundings of 8, 10 and 12 bits, every width up to 36 (those
 * not multiples of 4 go to the scalar kernel) and 64, 128.
 */
#include "kernels/compound_mask_table.h"

#include <string>

#include "prediction/convolve_params.h"
#include "prediction/inter_masks.h"

using namespace simd_test;

namespace {

// Builds the list of comparison cases for the difference-weighted mask kernels and registers it
// with the SIMD harness. Each case joins a scalar kernel, a SIMD kernel with the level it needs,
// the input and output planes, the block sizes, and a lambda that turns a harness call into the
// kernel's own argument order. The list is built on the first request and then shared by later
// callers.
std::vector<Size> block_sizes() {
    std::vector<uint32_t> widths = range(1, 36);
    for (uint32_t w : {64u, 128u}) widths.push_back(w);
    return grid(widths, {1, 2, 4, 8, 16, 32, 128});
}
const std::vector<Size> kBench = {{8, 8}, {16, 16}, {32, 32}, {64, 64}};

std::string type_name(int type) { return type == 0 ? "_38" : type == 1 ? "_38_inv" : "_other"; }

/* The packed w x h mask (stride w). */
Plane mask_out() { return out<uint8_t>().packed(); }

// Two instruction-set rows times three mask types, each with one 8-bit case and two cases for each
// of three bit depths: 2 * 3 * (1 + 3 * 2) = 42 cases.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    struct Levels {
        // Each kernel carries its own level because a row can mix them: the first pairs an SSSE3
        // high-bit-depth kernel with SSE4.1 ones.
        Level lbd_level, hbd_level, d16_level;
        void (*lbd)(RYX_DIFFWTD_ARGS(uint8_t));
        void (*hbd)(RYX_DIFFWTD_ARGS(uint16_t), int32_t);
        void (*d16)(RYX_DIFFWTD_ARGS(uint16_t), const ConvolveParams *, int32_t);
    };
    const Levels levels[] = {
        {Level::SSE4_1, Level::SSSE3, Level::SSE4_1, ryx_av1_build_compound_diffwtd_mask_sse4_1,
         ryx_av1_build_compound_diffwtd_mask_highbd_ssse3, ryx_av1_build_compound_diffwtd_mask_d16_sse4_1},
        {Level::AVX2, Level::AVX2, Level::AVX2, ryx_av1_build_compound_diffwtd_mask_avx2,
         ryx_av1_build_compound_diffwtd_mask_highbd_avx2, ryx_av1_build_compound_diffwtd_mask_d16_avx2},
    };
    for (const Levels &l : levels)
        for (int type : {0, 1, 2}) {
            // The lambda is generic so that the same body can call the scalar and the SIMD kernel.
            // It captures type by value, since the stored case outlives this loop.
            SimdCase lbd = kernel_case("ryx_av1_build_compound_diffwtd_mask" + type_name(type),
                                       ryx_av1_build_compound_diffwtd_mask_c, l.lbd, l.lbd_level,
                                       {in<uint8_t>(), in<uint8_t>(), mask_out()}, block_sizes(),
                                       [type](auto k, const Call &c) {
                                           // Planes 0 and 1 are the sources and plane 2 the mask,
                                           // but the kernel takes the mask first and the height
                                           // before the width. No stride is passed for the mask,
                                           // hence the packed plane.
                                           k(c.ptr<uint8_t>(2), (uint8_t)type, c.ptr<const uint8_t>(0),
                                             (int32_t)c.stride[0], c.ptr<const uint8_t>(1), (int32_t)c.stride[1],
                                             (int32_t)c.h, (int32_t)c.w);
                                       });
            t.push_back(type == 0 ? lbd.bench_at(kBench) : lbd);
            for (int bd : {8, 10, 12}) {
                SimdCase hbd = kernel_case(
                    "ryx_av1_build_compound_diffwtd_mask_highbd_" + std::to_string(bd) + "bit" + type_name(type),
                    ryx_av1_build_compound_diffwtd_mask_highbd_c, l.hbd, l.hbd_level,
                    {in<uint16_t>(bd), in<uint16_t>(bd), mask_out()}, block_sizes(), [type, bd](auto k, const Call &c) {
                        k(c.ptr<uint8_t>(2), (uint8_t)type, c.ptr<const uint16_t>(0), (int32_t)c.stride[0],
                          c.ptr<const uint16_t>(1), (int32_t)c.stride[1], (int32_t)c.h, (int32_t)c.w, bd);
                    });
                // Timing is limited to one mask type and one depth per kernel, here 10 bits; the
                // other cases only check results.
                t.push_back(type == 0 && bd == 10 ? hbd.bench_at(kBench) : hbd);
                SimdCase d16 = kernel_case(
                    "ryx_av1_build_compound_diffwtd_mask_d16_" + std::to_string(bd) + "bit" + type_name(type),
                    ryx_av1_build_compound_diffwtd_mask_d16_c, l.d16, l.d16_level,
                    {in<uint16_t>(), in<uint16_t>(), mask_out()}, block_sizes(), [type, bd](auto k, const Call &c) {
                        // The rounding depends on the bit depth, so the parameters are set up
                        // afresh inside each call, and scalar and SIMD kernels receive the same
                        // values.
                        ConvolveParams cp = {};
                        set_convolve_rounding(&cp, 1, bd);
                        k(c.ptr<uint8_t>(2), (uint8_t)type, c.ptr<const uint16_t>(0), (int32_t)c.stride[0],
                          c.ptr<const uint16_t>(1), (int32_t)c.stride[1], (int32_t)c.h, (int32_t)c.w, &cp, bd);
                    });
                t.push_back(type == 0 && bd == 8 ? d16.bench_at(kBench) : d16);
            }
        }
    return t;
}

// Passes the function, not its result, so this line does not itself build the table during static
// initialization.
SimdTable registration("compound masks", compound_mask_table);

} // namespace

const std::vector<SimdCase> &compound_mask_table() {
    // A function-local static is built once, on first use, and the returned reference stays valid
    // until the program ends.
    static const std::vector<SimdCase> t = make_table();
    return t;
}
