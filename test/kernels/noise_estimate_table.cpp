/*
 * The noise estimate against its scalar kernel: tiny planes (no estimate),
 * every row tail of the eight-sample steps, flat planes, samples within a
 * few steps of each other (many flat samples) and of any value (few), at
 * 8, 10 and 12 bits and with 16-bit values at every depth.
 */
#include "kernels/noise_estimate_table.h"

#include "temporal_filter/noise_estimate.h"

using namespace simd_test;

namespace {

// Builds the rows that set the AVX2 noise estimates against the scalar ones. sizes() gives the one
// size list every row runs on, make_table() pairs it with sample ranges and a lambda that unpacks
// a harness Call into kernel arguments, and the accessor at the end builds the table on first use.
// The registration object receives that accessor, not the rows.
std::vector<Size> sizes() {
    std::vector<Size> s = grid(range(1, 26), {1, 2, 3, 4, 7});
    for (const Size &b : grid({31, 64, 100, 333}, {5, 16, 33})) s.push_back(b);
    return s;
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const std::vector<Size> all = sizes();
    for (bool close : {false, true}) {
        const Plane samples = close ? in_range<uint8_t>(100, 107) : in<uint8_t>();
        SimdCase    row     = kernel_case(std::string("ryx_estimate_noise_fp16_avx2") + (close ? "_close" : ""),
                                          ryx_estimate_noise_fp16_c, ryx_estimate_noise_fp16_avx2, Level::AVX2,
                                          {samples}, all, [](auto k, const Call &c) {
                                       return k(c.ptr<const uint8_t>(0), (uint16_t)c.w, (uint16_t)c.h,
                                                (uint16_t)c.stride[0]);
                                   });
        t.push_back(close ? row.bench_at({{640, 480}}) : row);
    }
    for (int bd : {8, 10, 12})
        for (int bits : {bd, 16})
            for (bool close : {false, true}) {
                // Close samples depend on bd alone, so the 16-bit pass would repeat the same row.
                // Each depth therefore gives three rows, nine in all.
                if (close && bits == 16)
                    continue;
                // Scales the 8-bit range 100 to 107 to the depth: at 10 bits lo is 400 and the
                // samples run from 400 to 431.
                const int64_t lo      = (int64_t)100 << (bd - 8);
                const Plane   samples = close ? in_range<uint16_t>(lo, lo + (8 << (bd - 8)) - 1) : in<uint16_t>(bits);
                std::string   name    = "ryx_estimate_noise_highbd_fp16_avx2_" + std::to_string(bd) + "bit";
                if (bits == 16)
                    name += "_16bit_values";
                if (close)
                    name += "_close";
                SimdCase row = kernel_case(name, ryx_estimate_noise_highbd_fp16_c, ryx_estimate_noise_highbd_fp16_avx2,
                                           Level::AVX2, {samples}, all, [bd](auto k, const Call &c) {
                                               // bd is captured by copy, since the row outlives the
                                               // loop variable.
                                               return k(c.ptr<const uint16_t>(0), (uint16_t)c.w, (uint16_t)c.h,
                                                        (uint16_t)c.stride[0], bd);
                                           });
                t.push_back(close && bd == 10 ? row.bench_at({{640, 480}}) : row);
            }
    return t;
}

SimdTable registration("noise estimate", noise_estimate_table);

} // namespace

const std::vector<SimdCase> &noise_estimate_table() {
    // Built once, on the first call; later calls return the same vector, so references to it stay
    // valid.
    static const std::vector<SimdCase> table = make_table();
    return table;
}
