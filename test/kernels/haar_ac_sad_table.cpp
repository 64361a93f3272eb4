/*
 * The Haar AC SAD of 8x8 blocks against the scalar kernel: 8-bit samples and
 * 16-bit samples (through the halved-address form) of 10 and 12 bits and of
 * full 16-bit range, at random strides.
 */
#include "kernels/haar_ac_sad_table.h"

#include <string>

#include "transform/hadamard.h"

using namespace simd_test;

namespace {

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    t.push_back(kernel_case("ryx_av1_haar_ac_sad_8x8_uint8_input_avx2", ryx_av1_haar_ac_sad_8x8_uint8_input_c,
                            ryx_av1_haar_ac_sad_8x8_uint8_input_avx2, Level::AVX2, {in<uint8_t>()}, {{8, 8}},
                            [](auto k, const Call &c) { return k(c.ptr<const uint8_t>(0), (int32_t)c.stride[0], 0); })
                    .bench_at({{8, 8}}));
    for (int bits : {10, 12, 16}) {
        SimdCase row = kernel_case("ryx_av1_haar_ac_sad_8x8_uint8_input_avx2_hbd_" + std::to_string(bits) + "bit",
                                   ryx_av1_haar_ac_sad_8x8_uint8_input_c, ryx_av1_haar_ac_sad_8x8_uint8_input_avx2,
                                   Level::AVX2, {in<uint16_t>(bits)}, {{8, 8}}, [](auto k, const Call &c) {
                                       const uintptr_t half = reinterpret_cast<uintptr_t>(c.ptr<const uint16_t>(0)) >> 1;
                                       return k(reinterpret_cast<const uint8_t *>(half), (int32_t)c.stride[0], 1);
                                   });
        t.push_back(bits == 10 ? row.bench_at({{8, 8}}) : row);
    }
    return t;
}

SimdTable registration("haar_ac_sad", haar_ac_sad_table);

} // namespace

const std::vector<SimdCase> &haar_ac_sad_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}
