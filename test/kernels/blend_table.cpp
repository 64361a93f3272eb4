/*
 * The alpha-64 blends' SIMD kernels against their scalar kernels: masks of
 * weights 0..64 (the harness draws the extremes 0 and 64) and of any byte
 * value, all four subsamplings, column and row masks, d16 blends of any
 * compound values at 8, 10 and 12 bits; every width up to 34 (odd ones go
 * to the scalar kernel), 48, 64 and 128.
 */
#include "kernels/blend_table.h"

#include <string>

#include "prediction/blend.h"

using namespace simd_test;

namespace {

// These sizes are shared by all rows of the table. Heights 1 and 7 sit beside the even ones, so a
// kernel that works on pairs of rows also meets a lone or leftover row.
std::vector<Size> block_sizes() {
    std::vector<uint32_t> widths = range(1, 34);
    for (uint32_t w : {48u, 64u, 128u}) widths.push_back(w);
    return grid(widths, {1, 2, 4, 7, 16, 32});
}
const std::vector<Size> kBench = {{8, 8}, {16, 16}, {32, 32}, {64, 64}};

// The depth bounds 16-bit samples inclusively: 10 gives 0 to 1023 and 16 gives 0 to 65535. Byte
// samples ignore bd, because their type is already the range.
Plane samples(bool wide, int bd) { return wide ? in_range<uint16_t>(0, (1 << bd) - 1) : in<uint8_t>(); }

/* The two-dimensional mask of a subsampling, weights up to `max`. */
Plane mask2d(int subw, int subh, int max) {
    // The mask grows with the block along each subsampled axis. With both flags set, a 16x7 block
    // gets 32x14 weights, which keeps the source planes at block size while the mask alone is
    // larger.
    return in_range<uint8_t>(0, max).sized([subw, subh](Size s) { return Size{s.w << subw, s.h << subh}; });
}

// Appends eight cases per call: four subsamplings, each with valid weights and with any byte. T
// selects the sample type and the kernel signature together, and the shared Fn forces scalar and
// SIMD kernels to have exactly the same type.
template <class T, class Fn>
void add_mask(std::vector<SimdCase> &t, const char *name, Fn scalar, Fn simd, Level level, int bd) {
    const bool wide = sizeof(T) == 2;
    for (int sub = 0; sub < 4; ++sub)
        for (int max : {64, 255}) {
            // Bit 0 is the horizontal flag and bit 1 the vertical one, so sub 2 means subw 0 and
            // subh 1.
            const int subw = sub & 1, subh = sub >> 1;
            // The name must tell apart all cases of one kernel. Depth 10, sub 2 and max 255 append
            // "_10bit_sub01_any_mask"; without the depth, the rows of the 8, 10 and 12 bit runs
            // would share a name.
            SimdCase  row = kernel_case(
                std::string(name) + (wide ? "_" + std::to_string(bd) + "bit" : "") + "_sub" + std::to_string(subw) +
                    std::to_string(subh) + (max == 64 ? "" : "_any_mask"),
                scalar, simd, level, {samples(wide, bd), samples(wide, bd), mask2d(subw, subh, max), out<T>()},
                block_sizes(), [subw, subh, bd](auto k, const Call &c) {
                    (void)bd;
                    // Only the 16-bit kernels take a trailing bd, so the other call has to be
                    // dropped at compile time. The indices follow the plane list above: 0 and 1
                    // are the sources, 2 the mask and 3 the destination; reordering that list
                    // means changing both calls.
                    if constexpr (sizeof(T) == 2)
                        k(c.ptr<T>(3), c.stride[3], c.ptr<const T>(0), c.stride[0], c.ptr<const T>(1), c.stride[1],
                          c.ptr<const uint8_t>(2), c.stride[2], (int32_t)c.w, (int32_t)c.h, subw, subh, bd);
                    else
                        k(c.ptr<T>(3), c.stride[3], c.ptr<const T>(0), c.stride[0], c.ptr<const T>(1), c.stride[1],
                          c.ptr<const uint8_t>(2), c.stride[2], (int32_t)c.w, (int32_t)c.h, subw, subh);
                });
            // One benchmark row per call is enough; the other subsamplings and the out-of-range
            // masks are there for correctness.
            t.push_back(sub == 0 && max == 64 ? row.bench_at(kBench) : row);
        }
}

// Appends two cases per call, one for each weight range. The flag `columns` must agree with the
// kernel passed in, since it alone decides how many weights are generated.
template <class T, class Fn>
void add_line(std::vector<SimdCase> &t, const char *name, Fn scalar, Fn simd, Level level, bool columns, int bd) {
    const bool wide = sizeof(T) == 2;
    for (int max : {64, 255}) {
        // A line mask is a single row with no stride argument: a 48x7 block gets 48 weights when
        // there is one per column and 7 when there is one per row.
        const Plane mask = in_range<uint8_t>(0, max).sized(
            [columns](Size s) { return Size{columns ? s.w : s.h, 1}; });
        SimdCase row = kernel_case(
            std::string(name) + (wide ? "_" + std::to_string(bd) + "bit" : "") + (max == 64 ? "" : "_any_mask"),
            scalar, simd, level, {samples(wide, bd), samples(wide, bd), mask, out<T>()}, block_sizes(),
            [bd](auto k, const Call &c) {
                (void)bd;
                // As for the two-dimensional masks, only the 16-bit signature ends in bd. No
                // stride follows the mask pointer here.
                if constexpr (sizeof(T) == 2)
                    k(c.ptr<T>(3), c.stride[3], c.ptr<const T>(0), c.stride[0], c.ptr<const T>(1), c.stride[1],
                      c.ptr<const uint8_t>(2), (int32_t)c.w, (int32_t)c.h, bd);
                else
                    k(c.ptr<T>(3), c.stride[3], c.ptr<const T>(0), c.stride[0], c.ptr<const T>(1), c.stride[1],
                      c.ptr<const uint8_t>(2), (int32_t)c.w, (int32_t)c.h);
            });
        t.push_back(max == 64 ? row.bench_at(kBench) : row);
    }
}

/* d16: compound values of any 16 bits, the rounding of a compound call. */
template <class T, class Fn>
void add_d16(std::vector<SimdCase> &t, const char *name, Fn scalar, Fn simd, Level level, int bd) {
    // Weights stay within 0 to 64 in these cases, while the sources span all 16 bits whatever bd
    // is. The depth reaches the kernel through the rounding setup and, for 16-bit output, as an
    // argument.
    for (int sub = 0; sub < 4; ++sub) {
        const int subw = sub & 1, subh = sub >> 1;
        SimdCase  row  = kernel_case(
            std::string(name) + "_" + std::to_string(bd) + "bit_sub" + std::to_string(subw) + std::to_string(subh),
            scalar, simd, level, {in<uint16_t>(), in<uint16_t>(), mask2d(subw, subh, 64), out<T>()}, block_sizes(),
            [subw, subh, bd](auto k, const Call &c) {
                // The parameters are zeroed and set up again for each call, so the scalar and the
                // SIMD kernel start from equal rounding and neither can see a change the other
                // made.
                ConvolveParams cp = {};
                set_convolve_rounding(&cp, 1, bd);
                if constexpr (sizeof(T) == 2)
                    k(c.ptr<T>(3), c.stride[3], c.ptr<const uint16_t>(0), c.stride[0], c.ptr<const uint16_t>(1),
                      c.stride[1], c.ptr<const uint8_t>(2), c.stride[2], (int32_t)c.w, (int32_t)c.h, subw, subh, &cp,
                      bd);
                else
                    k(c.ptr<T>(3), c.stride[3], c.ptr<const uint16_t>(0), c.stride[0], c.ptr<const uint16_t>(1),
                      c.stride[1], c.ptr<const uint8_t>(2), c.stride[2], (int32_t)c.w, (int32_t)c.h, subw, subh, &cp);
            });
        t.push_back(sub == 0 ? row.bench_at(kBench) : row);
    }
}

// Builds 96 rows: 40 for the two-dimensional masks (8 per call, five calls), then 28 for each of
// the two levels, made of 12 line blends and 16 d16 blends.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    add_mask<uint8_t>(t, "ryx_aom_blend_a64_mask", ryx_aom_blend_a64_mask_c, ryx_aom_blend_a64_mask_sse4_1,
                      Level::SSE4_1, 8);
    add_mask<uint8_t>(t, "ryx_aom_blend_a64_mask", ryx_aom_blend_a64_mask_c, ryx_aom_blend_a64_mask_avx2, Level::AVX2,
                      8);
    for (int bd : {8, 10, 12})
        add_mask<uint16_t>(t, "ryx_aom_highbd_blend_a64_mask", ryx_aom_highbd_blend_a64_mask_c,
                           ryx_aom_highbd_blend_a64_mask_sse4_1, Level::SSE4_1, bd);
    // 16 bits for the line blends of 16-bit samples: every value is blended alike.
    struct Line {
        Level level;
        void (*hm)(RYX_BLEND_LINE_ARGS(uint8_t));
        void (*vm)(RYX_BLEND_LINE_ARGS(uint8_t));
        // The 16-bit kernels have a trailing int32_t for the depth, matching the extra argument
        // their add functions pass.
        void (*hm16)(RYX_BLEND_LINE_ARGS(uint16_t), int32_t);
        void (*vm16)(RYX_BLEND_LINE_ARGS(uint16_t), int32_t);
        void (*d16)(RYX_BLEND_D16_ARGS(uint8_t));
        void (*hd16)(RYX_BLEND_D16_ARGS(uint16_t), int32_t);
    };
    // Initialisation is by position, and hm and vm have the same type, as do hm16 and vm16.
    // Swapping two such entries would still compile and pair a SIMD kernel with the wrong scalar
    // one.
    const Line lines[] = {
        {Level::SSE4_1, ryx_aom_blend_a64_hmask_sse4_1, ryx_aom_blend_a64_vmask_sse4_1,
         ryx_aom_highbd_blend_a64_hmask_16bit_sse4_1, ryx_aom_highbd_blend_a64_vmask_16bit_sse4_1,
         ryx_aom_lowbd_blend_a64_d16_mask_sse4_1, ryx_aom_highbd_blend_a64_d16_mask_sse4_1},
        {Level::AVX2, ryx_aom_blend_a64_hmask_avx2, ryx_aom_blend_a64_vmask_avx2,
         ryx_aom_highbd_blend_a64_hmask_16bit_avx2, ryx_aom_highbd_blend_a64_vmask_16bit_avx2,
         ryx_aom_lowbd_blend_a64_d16_mask_avx2, ryx_aom_highbd_blend_a64_d16_mask_avx2},
    };
    for (const Line &l : lines) {
        // The boolean follows the kernel: true for hmask, which needs one weight per column, and
        // false for vmask, which needs one per row.
        add_line<uint8_t>(t, "ryx_aom_blend_a64_hmask", ryx_aom_blend_a64_hmask_c, l.hm, l.level, true, 8);
        add_line<uint8_t>(t, "ryx_aom_blend_a64_vmask", ryx_aom_blend_a64_vmask_c, l.vm, l.level, false, 8);
        // At 16 bits a product reaches 64 * 65535 = 4194240, so these cases exercise intermediate
        // values that no longer fit in 16 bits.
        for (int bd : {10, 16}) {
            add_line<uint16_t>(t, "ryx_aom_highbd_blend_a64_hmask_16bit", ryx_aom_highbd_blend_a64_hmask_16bit_c,
                               l.hm16, l.level, true, bd);
            add_line<uint16_t>(t, "ryx_aom_highbd_blend_a64_vmask_16bit", ryx_aom_highbd_blend_a64_vmask_16bit_c,
                               l.vm16, l.level, false, bd);
        }
        add_d16<uint8_t>(t, "ryx_aom_lowbd_blend_a64_d16_mask", ryx_aom_lowbd_blend_a64_d16_mask_c, l.d16, l.level, 8);
        for (int bd : {8, 10, 12})
            add_d16<uint16_t>(t, "ryx_aom_highbd_blend_a64_d16_mask", ryx_aom_highbd_blend_a64_d16_mask_c, l.hd16,
                              l.level, bd);
    }
    return t;
}

SimdTable registration("blends", blend_table);

} // namespace

const std::vector<SimdCase> &blend_table() {
    // The table is built on the first call and kept for the life of the program, so the returned
    // reference stays valid and later callers share the same rows.
    static const std::vector<SimdCase> t = make_table();
    return t;
}
