/* The SIMD Hadamard transforms and SATD against their scalar kernels. */
#include "kernels/hadamard_satd_table.h"

#include "base/mem_utils.h"
#include "transform/hadamard.h"

using namespace simd_test;

namespace {

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    auto hadamard = [](auto k, const Call &c) {
        k(c.ptr<const int16_t>(0), (ptrdiff_t)c.stride[0], c.ptr<int32_t>(1));
    };
    // Residuals of 8-bit samples, of 10-bit ones (whose 8x8 stages wrap in
    // 16 bits) and any 16-bit values; many blocks of the one size each.
    const struct {
        const char *suffix;
        int         bits;
    } ranges[] = {{"", 9}, {"_10bit", 11}, {"_16bit", 16}};
    for (const auto &r : ranges) {
        const std::vector<Size> bench16 = *r.suffix ? std::vector<Size>{} : std::vector<Size>{{16, 16}};
        const std::vector<Size> bench32 = *r.suffix ? std::vector<Size>{} : std::vector<Size>{{32, 32}};
        t.push_back(kernel_case(std::string("ryx_aom_hadamard_16x16") + r.suffix, ryx_aom_hadamard_16x16_c,
                                ryx_aom_hadamard_16x16_avx2, Level::AVX2,
                                {in<int16_t>(r.bits).fixed(16, 16), out<int32_t>().packed().fixed(256, 1)},
                                std::vector<Size>(32, Size{16, 16}), hadamard)
                        .bench_at(bench16));
        t.push_back(kernel_case(std::string("ryx_aom_hadamard_32x32") + r.suffix, ryx_aom_hadamard_32x32_c,
                                ryx_aom_hadamard_32x32_avx2, Level::AVX2,
                                {in<int16_t>(r.bits).fixed(32, 32), out<int32_t>().packed().fixed(1024, 1)},
                                std::vector<Size>(16, Size{32, 32}), hadamard)
                        .bench_at(bench32));
    }

    // Coefficient counts of every transform (8 to 1024) and counts the
    // vector steps leave over; coefficients to +-2^20 and any 32-bit value
    // (whose sum wraps as the scalar kernel's does).
    std::vector<Size> lengths;
    for (uint32_t n : range(1, 40)) lengths.push_back({n, 1});
    for (uint32_t n : {48u, 64u, 72u, 128u, 256u, 512u, 1000u, 1024u}) lengths.push_back({n, 1});
    auto satd = [](auto k, const Call &c) { return k(c.ptr<const int32_t>(0), (int32_t)c.w); };
    t.push_back(kernel_case("ryx_aom_satd", ryx_aom_satd_c, ryx_aom_satd_avx2, Level::AVX2,
                            {in<int32_t>(21).packed()}, lengths, satd)
                    .bench_at({{64, 1}, {256, 1}, {1024, 1}}));
    t.push_back(kernel_case("ryx_aom_satd_32bit", ryx_aom_satd_c, ryx_aom_satd_avx2, Level::AVX2,
                            {in<int32_t>().packed()}, lengths, satd));
    return t;
}

SimdTable registration("Hadamard and SATD", hadamard_satd_table);

} // namespace

const std::vector<SimdCase> &hadamard_satd_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
