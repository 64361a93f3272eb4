/* The SIMD residual and full-distortion kernels against their scalar kernels. */
#include "kernels/residual_distortion_table.h"

#include <string.h>

#include "dsp/picture_copy.h"
#include "dsp/residual.h"
#include "mode_decision/compound_search.h"

using namespace simd_test;

namespace {

struct LevelKernels {
    Level level;
    decltype(&ryx_residual_kernel8bit_c) residual8;
    decltype(&ryx_full_distortion_kernel16_bits_c) dist16;
    decltype(&ryx_full_distortion_kernel32_bits_c) dist32;
    decltype(&ryx_full_distortion_kernel_cbf_zero32_bits_c) cbf_zero32;
    decltype(&ryx_spatial_full_distortion_kernel_c) spatial;
};

const LevelKernels kLevels[] = {
    {Level::SSE4_1, ryx_residual_kernel8bit_sse4_1, ryx_full_distortion_kernel16_bits_sse4_1,
     ryx_full_distortion_kernel32_bits_sse4_1, ryx_full_distortion_kernel_cbf_zero32_bits_sse4_1,
     ryx_spatial_full_distortion_kernel_sse4_1},
    {Level::AVX2, ryx_residual_kernel8bit_avx2, ryx_full_distortion_kernel16_bits_avx2,
     ryx_full_distortion_kernel32_bits_avx2, ryx_full_distortion_kernel_cbf_zero32_bits_avx2,
     ryx_spatial_full_distortion_kernel_avx2},
};

const std::vector<Size> kBlockBench = {{8, 8}, {32, 32}, {64, 64}};

std::vector<Size> concat(std::vector<Size> a, const std::vector<Size> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    // The block widths with any height (odd ones too), and widths the
    // vector paths leave to the scalar kernel.
    const auto residual_sizes = concat(grid({4, 8, 16, 32, 64, 128}, {1, 2, 3, 4, 5, 8, 16, 17, 64, 128}),
                                       grid({1, 2, 3, 5, 6, 12, 18, 20, 24, 36, 100, 130}, {1, 4, 7}));
    // Every width to 72 (each vector step and the scalar columns past a
    // multiple of 4), distortion tails 100 and a row of a picture.
    std::vector<uint32_t> dist_widths = range(1, 72);
    for (uint32_t w : {76u, 100u, 124u, 128u, 132u, 1920u}) dist_widths.push_back(w);
    const auto dist16_sizes = grid(dist_widths, {1, 2, 3, 4, 8, 17, 64});
    // The coefficient blocks 4 to 128 in steps of 4, and other widths.
    const auto coeff_sizes =
        concat(grid(range(4, 128, 4), range(4, 128, 4)), grid({1, 2, 3, 5, 6, 7, 9, 13, 36, 100}, {1, 3, 8}));

    auto dist16 = [](auto k, const Call &c) {
        return k(c.ptr<const uint16_t>(0), 0, c.stride[0], c.ptr<const uint16_t>(1), 0, c.stride[1], c.w, c.h);
    };
    // The result pair goes to an output plane of four 32-bit words, so that
    // both elements are compared whole (it starts from values a kernel that
    // adds to it, rather than writing it, would show).
    const Plane pair_out = out<uint32_t>().packed().fixed(4, 1);
    auto        dist32   = [](auto k, const Call &c) {
        uint64_t pair[2] = {0x5555555555555555ull, 0xAAAAAAAAAAAAAAAAull};
        k(c.ptr<const int32_t>(0), c.stride[0], c.ptr<const int32_t>(1), c.stride[1], pair, c.w, c.h);
        memcpy(c.ptr<uint32_t>(2), pair, sizeof(pair));
    };
    auto cbf_zero = [](auto k, const Call &c) {
        uint64_t pair[2] = {0x5555555555555555ull, 0xAAAAAAAAAAAAAAAAull};
        k(c.ptr<const int32_t>(0), c.stride[0], pair, c.w, c.h);
        memcpy(c.ptr<uint32_t>(1), pair, sizeof(pair));
    };

    for (const auto &l : kLevels) {
        t.push_back(block_case("ryx_residual_kernel8bit", ryx_residual_kernel8bit_c, l.residual8, l.level,
                               residual_sizes)
                        .bench_at(kBlockBench));
        // 10- and 12-bit samples, and any 16-bit values (differences from
        // 2^15 up, which the pair multiply does not square).
        t.push_back(kernel_case("ryx_full_distortion_kernel16_bits", ryx_full_distortion_kernel16_bits_c, l.dist16,
                                l.level, {in<uint16_t>(10), in<uint16_t>(10)}, dist16_sizes, dist16)
                        .bench_at(kBlockBench));
        t.push_back(kernel_case("ryx_full_distortion_kernel16_bits_12bit", ryx_full_distortion_kernel16_bits_c,
                                l.dist16, l.level, {in<uint16_t>(12), in<uint16_t>(12)}, dist16_sizes, dist16));
        t.push_back(kernel_case("ryx_full_distortion_kernel16_bits_16bit", ryx_full_distortion_kernel16_bits_c,
                                l.dist16, l.level, {in<uint16_t>(), in<uint16_t>()}, dist16_sizes, dist16));
        // 8-bit samples over the same areas (every width to 72, the tails
        // past each vector step, a picture row).
        t.push_back(kernel_case("ryx_spatial_full_distortion_kernel", ryx_spatial_full_distortion_kernel_c,
                                l.spatial, l.level, {in<uint8_t>(), in<uint8_t>()}, dist16_sizes,
                                [](auto k, const Call &c) {
                                    return k(c.ptr<const uint8_t>(0), 0, c.stride[0], c.ptr<const uint8_t>(1), 0,
                                             c.stride[1], c.w, c.h);
                                })
                        .bench_at(kBlockBench));
        // Coefficients of 21 bits (to +-2^20), and any 32-bit values (the
        // squared differences wrap modulo 2^64 as the scalar kernel's do).
        t.push_back(kernel_case("ryx_full_distortion_kernel32_bits", ryx_full_distortion_kernel32_bits_c, l.dist32,
                                l.level, {in<int32_t>(21), in<int32_t>(21), pair_out}, coeff_sizes, dist32)
                        .bench_at(kBlockBench));
        t.push_back(kernel_case("ryx_full_distortion_kernel32_bits_32bit", ryx_full_distortion_kernel32_bits_c,
                                l.dist32, l.level, {in<int32_t>(), in<int32_t>(), pair_out}, coeff_sizes, dist32));
        t.push_back(kernel_case("ryx_full_distortion_kernel_cbf_zero32_bits",
                                ryx_full_distortion_kernel_cbf_zero32_bits_c, l.cbf_zero32, l.level,
                                {in<int32_t>(21), pair_out}, coeff_sizes, cbf_zero)
                        .bench_at(kBlockBench));
        t.push_back(kernel_case("ryx_full_distortion_kernel_cbf_zero32_bits_32bit",
                                ryx_full_distortion_kernel_cbf_zero32_bits_c, l.cbf_zero32, l.level,
                                {in<int32_t>(), pair_out}, coeff_sizes, cbf_zero));
    }

    // AVX-512: the residual and the spatial distortion only (the other
    // pointers keep their AVX2 kernels there).
    t.push_back(block_case("ryx_residual_kernel8bit", ryx_residual_kernel8bit_c, ryx_residual_kernel8bit_avx512,
                           Level::AVX512, residual_sizes)
                    .bench_at(kBlockBench));
    t.push_back(kernel_case("ryx_spatial_full_distortion_kernel", ryx_spatial_full_distortion_kernel_c,
                            ryx_spatial_full_distortion_kernel_avx512, Level::AVX512, {in<uint8_t>(), in<uint8_t>()},
                            dist16_sizes,
                            [](auto k, const Call &c) {
                                return k(c.ptr<const uint8_t>(0), 0, c.stride[0], c.ptr<const uint8_t>(1), 0,
                                         c.stride[1], c.w, c.h);
                            })
                    .bench_at(kBlockBench));

    // The 16-bit residual at AVX2 over the same areas: 10-bit samples, and
    // any 16-bit values (the difference wraps modulo 2^16).
    t.push_back(block_case("ryx_residual_kernel16bit", ryx_residual_kernel16bit_c, ryx_residual_kernel16bit_avx2,
                           Level::AVX2, residual_sizes, 10, 10)
                    .bench_at(kBlockBench));
    t.push_back(block_case("ryx_residual_kernel16bit_16bit", ryx_residual_kernel16bit_c,
                           ryx_residual_kernel16bit_avx2, Level::AVX2, residual_sizes));

    // Block SSE of 8-bit samples and of 10-bit, 12-bit and any 16-bit ones.
    t.push_back(reduction_case("ryx_aom_sse", ryx_aom_sse_c, ryx_aom_sse_avx2, Level::AVX2, dist16_sizes)
                    .bench_at(kBlockBench));
    t.push_back(reduction_case("ryx_aom_highbd_sse", ryx_aom_highbd_sse_c, ryx_aom_highbd_sse_avx2, Level::AVX2,
                               dist16_sizes, 10, 10)
                    .bench_at(kBlockBench));
    t.push_back(reduction_case("ryx_aom_highbd_sse_12bit", ryx_aom_highbd_sse_c, ryx_aom_highbd_sse_avx2,
                               Level::AVX2, dist16_sizes, 12, 12));
    t.push_back(reduction_case("ryx_aom_highbd_sse_16bit", ryx_aom_highbd_sse_c, ryx_aom_highbd_sse_avx2,
                               Level::AVX2, dist16_sizes));
    return t;
}

SimdTable registration("residual and distortion", residual_distortion_table);

} // namespace

const std::vector<SimdCase> &residual_distortion_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
