/* The SIMD forward transforms against their scalar kernels. A row is one
 * entry at one bit depth; its sizes carry the transform type in the width, so
 * every entry is called with all sixteen types (those its SIMD path does not
 * compute must come out as the scalar kernel's), and the benchmark times
 * DCT_DCT alone. Inputs are residuals of the bit depth with random strides
 * and unaligned rows; the harness adds the extreme and constant blocks
 * (+-255, +-1023), and guard zones after the outputs. */
#include "kernels/fwd_txfm_table.h"

#include "common/definitions.h"
#include "transform/transforms.h"

using namespace simd_test;

namespace {

struct Entry {
    const char   *name;
    TxSize        size;
    FwdTxfm2dFunc c, simd;
    Level         level;
};

#define RYX_FWD_ROWS(s, t, lv, LV)                                                                              \
    {"ryx_av1_fwd_txfm2d_" #s, t, ryx_av1_fwd_txfm2d_##s##_c, ryx_av1_fwd_txfm2d_##s##_##lv, Level::LV},          \
        {"ryx_av1_fwd_txfm2d_" #s "_N2", t, ryx_av1_fwd_txfm2d_##s##_N2_c, ryx_av1_fwd_txfm2d_##s##_N2_##lv,      \
         Level::LV},                                                                                            \
        {"ryx_av1_fwd_txfm2d_" #s "_N4", t, ryx_av1_fwd_txfm2d_##s##_N4_c, ryx_av1_fwd_txfm2d_##s##_N4_##lv,      \
         Level::LV},
#define RYX_FWD_ROWS_SSE4_1(s, t) RYX_FWD_ROWS(s, t, sse4_1, SSE4_1)
#define RYX_FWD_ROWS_AVX2(s, t) RYX_FWD_ROWS(s, t, avx2, AVX2)
#define RYX_FWD_ROWS_AVX512(s, t) {"ryx_av1_fwd_txfm2d_" #s, t, ryx_av1_fwd_txfm2d_##s##_c, ryx_av1_fwd_txfm2d_##s##_avx512, Level::AVX512},
#define RYX_FWD_PART_ROWS_AVX512(s, t, k) {"ryx_av1_fwd_txfm2d_" #s, t, ryx_av1_fwd_txfm2d_##s##_c, ryx_av1_fwd_txfm2d_##s##_avx512, Level::AVX512},
const Entry kEntries[] = {RYX_FWD_TXFM_SIZES(RYX_FWD_ROWS_SSE4_1) RYX_FWD_TXFM_SIZES_ABOVE_4X4(RYX_FWD_ROWS_AVX2)
                              RYX_FWD_TXFM_AVX512_FULL_SIZES(RYX_FWD_ROWS_AVX512)
                                  RYX_FWD_TXFM_AVX512_PARTIAL_ENTRIES(RYX_FWD_PART_ROWS_AVX512)};
#undef RYX_FWD_ROWS
#undef RYX_FWD_ROWS_SSE4_1
#undef RYX_FWD_ROWS_AVX2
#undef RYX_FWD_ROWS_AVX512
#undef RYX_FWD_PART_ROWS_AVX512

/* All sixteen types, `draws` times each (fewer for the large blocks). */
std::vector<Size> types_times(uint32_t draws) {
    std::vector<Size> sizes;
    for (uint32_t d = 0; d < draws; ++d)
        for (uint32_t t = 0; t < TX_TYPES; ++t) sizes.push_back({t, 0});
    return sizes;
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    for (const Entry &e : kEntries) {
        const uint32_t w = (uint32_t)Tx_Width[e.size], h = (uint32_t)Tx_Height[e.size];
        const uint32_t draws = w * h >= 2048 ? 1 : w * h >= 512 ? 2 : 4;
        for (int bd : {8, 10}) {
            const int max = (1 << bd) - 1;
            SimdCase  row = kernel_case(std::string(e.name) + (bd == 8 ? "" : "_10bit"), e.c, e.simd, e.level,
                                        {in_range<int16_t>(-max, max).fixed(w, h), out<int32_t>().packed().fixed(w * h, 1)},
                                        types_times(draws), [bd](auto k, const Call &c) {
                                           k(c.ptr<const int16_t>(0), c.ptr<int32_t>(1), c.stride[0], (TxfmType)c.w,
                                             (uint8_t)bd);
                                       });
            t.push_back(bd == 8 ? row.bench_at({{DCT_DCT, 0}}) : row);
        }
    }
    auto wht = [](auto k, const Call &c) { k(c.ptr<const int16_t>(0), c.ptr<int32_t>(1), c.stride[0]); };
    const std::vector<Size> repeats(64, Size{4, 4});
    // Lossless residuals of 8- and 10-bit samples.
    t.push_back(kernel_case("ryx_av1_fwht4x4", ryx_av1_fwht4x4_c, ryx_av1_fwht4x4_sse4_1, Level::SSE4_1,
                            {in_range<int16_t>(-255, 255).fixed(4, 4), out<int32_t>().packed().fixed(16, 1)}, repeats,
                            wht)
                    .bench_at({{4, 4}}));
    t.push_back(kernel_case("ryx_av1_fwht4x4_10bit", ryx_av1_fwht4x4_c, ryx_av1_fwht4x4_sse4_1, Level::SSE4_1,
                            {in_range<int16_t>(-1023, 1023).fixed(4, 4), out<int32_t>().packed().fixed(16, 1)},
                            repeats, wht));
    return t;
}

SimdTable registration("forward transforms", fwd_txfm_table);

} // namespace

const std::vector<SimdCase> &fwd_txfm_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
