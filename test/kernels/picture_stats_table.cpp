/* SIMD picture averages, 8x8 block statistics and window SSIM against their
 * scalar kernels. */
#include "kernels/picture_stats_table.h"

#include <string.h>

#include "dsp/picture_copy.h"
#include "lookahead/picture_analysis.h"
#include "mode_decision/md_ssim.h"

using namespace simd_test;

namespace {

// Adds the rows in three groups: averages, 8x8 statistics and SSIM. Each lambda maps a Call to its
// kernel's own signature and is used for the scalar and the SIMD kernel alike. Kernels that write
// planes list an output, while those that yield one number have the lambda return it.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    // Every width to 70 (each step and the scalar columns), odd heights,
    // and a picture row.
    std::vector<uint32_t> widths = range(1, 70);
    for (uint32_t w : {96u, 100u, 128u, 1920u}) widths.push_back(w);
    // 74 widths by 7 heights, 518 sizes in all.
    t.push_back(block_case("ryx_picture_average_kernel", ryx_picture_average_kernel_c, ryx_picture_average_kernel_sse2,
                           Level::SSE2, grid(widths, {1, 2, 3, 4, 7, 8, 16}))
                    .bench_at({{16, 16}, {64, 64}}));
    std::vector<Size> lines;
    // The height stays 1 because the line kernel takes a width and no strides.
    for (uint32_t w : widths) lines.push_back({w, 1});
    t.push_back(kernel_case("ryx_picture_average_kernel1_line", ryx_picture_average_kernel1_line_c,
                            ryx_picture_average_kernel1_line_sse2, Level::SSE2,
                            {in<uint8_t>().packed(), in<uint8_t>().packed(), out<uint8_t>().packed()}, lines,
                            [](auto k, const Call &c) {
                                k(c.ptr<const uint8_t>(0), c.ptr<const uint8_t>(1), c.ptr<uint8_t>(2), c.w);
                            })
                    .bench_at({{64, 1}, {1920, 1}}));

    // The 8x8 block many times, and other sizes (the scalar kernel's).
    std::vector<Size> blocks(32, Size{8, 8});
    for (Size s : {Size{16, 16}, Size{4, 8}, Size{8, 4}, Size{7, 3}}) blocks.push_back(s);
    // Shared by the mean and the mean of squares, whose kernels have the same signature. Neither
    // has an output plane, so the returned value is all there is to compare.
    auto mean = [](auto k, const Call &c) { return k(c.ptr<const uint8_t>(0), c.stride[0], c.w, c.h); };
    t.push_back(kernel_case("ryx_compute_mean_8x8", ryx_compute_mean_8x8_c, ryx_compute_mean_8x8_sse2, Level::SSE2,
                            {in<uint8_t>()}, blocks, mean)
                    .bench_at({{8, 8}}));
    t.push_back(kernel_case("ryx_compute_mean_square_values_8x8", ryx_compute_mean_square_values_8x8_c,
                            ryx_compute_mean_square_values_8x8_sse2, Level::SSE2, {in<uint8_t>()}, blocks, mean)
                    .bench_at({{8, 8}}));
    // Only 8x8 here, unlike blocks: the kernels that use this list take no width or height, so
    // another size would have no effect on them.
    const std::vector<Size> one(32, Size{8, 8});
    t.push_back(kernel_case("ryx_compute_sub_mean_8x8", ryx_compute_sub_mean_8x8_c, ryx_compute_sub_mean_8x8_sse2,
                            Level::SSE2, {in<uint8_t>().fixed(8, 8)}, one,
                            [](auto k, const Call &c) { return k(c.ptr<const uint8_t>(0), (uint16_t)c.stride[0]); })
                    .bench_at({{8, 8}}));
    // Means and means of squares of the four blocks, both to one output.
    t.push_back(kernel_case("ryx_compute_interm_var_four8x8", ryx_compute_interm_var_four8x8_c,
                            ryx_compute_interm_var_four8x8_sse2, Level::SSE2,
                            {in<uint8_t>().fixed(32, 8), out<uint32_t>().packed().fixed(16, 1)}, one,
                            [](auto k, const Call &c) {
                                // The kernel fills two arrays of four 64-bit values, 32 bytes
                                // each, and the output plane is 16 32-bit words. The means take
                                // words 0 to 7 and the means of squares words 8 to 15, hence the
                                // offset of 8.
                                uint64_t m[4], q[4];
                                k(c.ptr<const uint8_t>(0), (uint16_t)c.stride[0], m, q);
                                memcpy(c.ptr<uint32_t>(1), m, sizeof(m));
                                memcpy(c.ptr<uint32_t>(1) + 8, q, sizeof(q));
                            })
                    .bench_at({{8, 8}}));

    // Window SSIM of 8-bit samples, of 10-bit ones and any 16-bit values
    // (whose sums wrap as the scalar kernel's do); the result's bits compared.
    auto ssim8 = [](auto k, const Call &c) {
        const double r = k(c.ptr<const uint8_t>(0), c.stride[0], c.ptr<const uint8_t>(1), c.stride[1]);
        uint64_t     u;
        // Copies the bits of the double into an integer, so the results must agree exactly: 0.0
        // and -0.0 count as different, and two NaNs with the same bits as equal, where a
        // comparison of doubles would say the reverse.
        memcpy(&u, &r, sizeof(u));
        return u;
    };
    // Differs from ssim8 only in the sample type.
    auto ssim16 = [](auto k, const Call &c) {
        const double r = k(c.ptr<const uint16_t>(0), c.stride[0], c.ptr<const uint16_t>(1), c.stride[1]);
        uint64_t     u;
        memcpy(&u, &r, sizeof(u));
        return u;
    };
    // Each entry is one run, so the same window size is listed 64 times.
    const std::vector<Size> w4(64, Size{4, 4}), w8(64, Size{8, 8});
    t.push_back(kernel_case("ryx_ssim_4x4", ryx_ssim_4x4_c, ryx_ssim_4x4_avx2, Level::AVX2,
                            {in<uint8_t>(), in<uint8_t>()}, w4, ssim8)
                    .bench_at({{4, 4}}));
    t.push_back(kernel_case("ryx_ssim_8x8", ryx_ssim_8x8_c, ryx_ssim_8x8_avx2, Level::AVX2,
                            {in<uint8_t>(), in<uint8_t>()}, w8, ssim8)
                    .bench_at({{8, 8}}));
    for (int bits : {10, 16}) {
        // The 10-bit and 16-bit rows call the same kernels, so the wider ones get a name of their
        // own to tell them apart in the results. They also get an empty list of benchmark sizes,
        // which leaves the timing to the 10-bit rows.
        const bool ten = bits == 10;
        t.push_back(kernel_case(ten ? "ryx_ssim_4x4_hbd" : "ryx_ssim_4x4_hbd_16bit", ryx_ssim_4x4_hbd_c,
                                ryx_ssim_4x4_hbd_avx2, Level::AVX2, {in<uint16_t>(bits), in<uint16_t>(bits)}, w4,
                                ssim16)
                        .bench_at(ten ? std::vector<Size>{{4, 4}} : std::vector<Size>{}));
        t.push_back(kernel_case(ten ? "ryx_ssim_8x8_hbd" : "ryx_ssim_8x8_hbd_16bit", ryx_ssim_8x8_hbd_c,
                                ryx_ssim_8x8_hbd_avx2, Level::AVX2, {in<uint16_t>(bits), in<uint16_t>(bits)}, w8,
                                ssim16)
                        .bench_at(ten ? std::vector<Size>{{8, 8}} : std::vector<Size>{}));
    }
    return t;
}

// Passes the function and not a finished table. Its declaration comes from the header, as the
// definition follows only below.
SimdTable registration("picture averages and block statistics", picture_stats_table);

} // namespace

const std::vector<SimdCase> &picture_stats_table() {
    // A local static is built when first asked for, so the table does not depend on the order in
    // which source files are initialised.
    static const std::vector<SimdCase> t = make_table();
    return t;
}
