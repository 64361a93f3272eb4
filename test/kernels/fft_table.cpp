/*
 * The float FFTs against their scalar kernels, compared bit for bit (signs
 * of zero included): the scratch buffer and the whole output, leftovers of
 * the forward pass above column n/2 too. Inputs are bit patterns of finite
 * floats: positive over 2^-23 .. 2^15, read straight from the harness
 * buffer (reads stop at its last byte), and of either sign over
 * 2^-100 .. 2^100, a copy with the sign of every value whose pattern has an
 * odd bit 7 flipped. The magnitudes stay far below overflow (sums of 1024
 * values with factors of at most 4), so no infinity or NaN arises.
 */
#include "kernels/fft_table.h"

#include <string.h>

#include <string>
#include <vector>

#include "transform/fft.h"

using namespace simd_test;

namespace {

using FftFn = void (*)(const float *, float *, float *);

constexpr int64_t kPositiveLo = 0x34000000, kPositiveHi = 0x47000000; // 2^-23, 2^15
constexpr int64_t kWideLo = 0x0D800000, kWideHi = 0x71800000;          // 2^-100, 2^100

Plane floats(Role role, int64_t lo, int64_t hi, uint32_t count) {
    return Plane{role, 4, lo, hi, true, nullptr}.packed().fixed(count, 1);
}

struct Kernel {
    const char *name;
    FftFn       c, simd;
    Level       level;
    int         n;
    bool        inverse;
};

const Kernel kKernels[] = {
    {"ryx_aom_fft4x4_float_sse2", ryx_aom_fft4x4_float_c, ryx_aom_fft4x4_float_sse2, Level::SSE2, 4, false},
    {"ryx_aom_ifft4x4_float_sse2", ryx_aom_ifft4x4_float_c, ryx_aom_ifft4x4_float_sse2, Level::SSE2, 4, true},
    {"ryx_aom_fft8x8_float_avx2", ryx_aom_fft8x8_float_c, ryx_aom_fft8x8_float_avx2, Level::AVX2, 8, false},
    {"ryx_aom_fft16x16_float_avx2", ryx_aom_fft16x16_float_c, ryx_aom_fft16x16_float_avx2, Level::AVX2, 16, false},
    {"ryx_aom_fft32x32_float_avx2", ryx_aom_fft32x32_float_c, ryx_aom_fft32x32_float_avx2, Level::AVX2, 32, false},
    {"ryx_aom_ifft8x8_float_avx2", ryx_aom_ifft8x8_float_c, ryx_aom_ifft8x8_float_avx2, Level::AVX2, 8, true},
    {"ryx_aom_ifft16x16_float_avx2", ryx_aom_ifft16x16_float_c, ryx_aom_ifft16x16_float_avx2, Level::AVX2, 16, true},
    {"ryx_aom_ifft32x32_float_avx2", ryx_aom_ifft32x32_float_c, ryx_aom_ifft32x32_float_avx2, Level::AVX2, 32, true},
};

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    for (const Kernel &k : kKernels) {
        const uint32_t nn  = (uint32_t)(k.n * k.n);
        const uint32_t in  = k.inverse ? 2 * nn : nn;
        const uint32_t out = k.inverse ? nn : 2 * nn;
        const int      n   = k.n;
        t.push_back(kernel_case(std::string(k.name) + "_positive", k.c, k.simd, k.level,
                                {floats(Role::In, kPositiveLo, kPositiveHi, in),
                                 floats(Role::Out, 0, 0xFFFFFFFF, nn), floats(Role::Out, 0, 0xFFFFFFFF, out)},
                                {Size{(uint32_t)n, (uint32_t)n}},
                                [](auto f, const Call &c) { f(c.ptr<const float>(0), c.ptr<float>(1), c.ptr<float>(2)); })
                        .bench_at({{(uint32_t)n, (uint32_t)n}}));
        t.push_back(kernel_case(std::string(k.name) + "_signed", k.c, k.simd, k.level,
                                {floats(Role::In, kWideLo, kWideHi, in), floats(Role::Out, 0, 0xFFFFFFFF, nn),
                                 floats(Role::Out, 0, 0xFFFFFFFF, out)},
                                {Size{(uint32_t)n, (uint32_t)n}}, [in](auto f, const Call &c) {
                                    std::vector<uint32_t> bits(in);
                                    memcpy(bits.data(), c.ptr<const float>(0), in * sizeof(float));
                                    for (uint32_t &b : bits) b ^= (b & 0x80u) << 24;
                                    std::vector<float> x(in);
                                    memcpy(x.data(), bits.data(), in * sizeof(float));
                                    f(x.data(), c.ptr<float>(1), c.ptr<float>(2));
                                }));
    }
    // The shared expansion on its own at every size, n = 2 included.
    for (uint32_t n : {2u, 4u, 8u, 16u, 32u})
        t.push_back(kernel_case("fft_unpack_2d_output_sse2_" + std::to_string(n), unpack_fft_2d_output,
                                fft_unpack_2d_output_sse2, Level::SSE2,
                                {floats(Role::In, kWideLo, kWideHi, n * n), floats(Role::Out, 0, 0xFFFFFFFF, 2 * n * n)},
                                {Size{n, n}}, [n](auto f, const Call &c) {
                                    f(c.ptr<const float>(0), c.ptr<float>(1), (int32_t)n);
                                }));
    return t;
}

SimdTable registration("fft", fft_table);

} // namespace

const std::vector<SimdCase> &fft_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}
