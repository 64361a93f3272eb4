/*
 * Palette clustering against its scalar kernels: sizes are (points, k).
 * Point counts from 1 (tails of every length below a vector) to a 64x64
 * block, k from 1 to 8; sample values of 8, 10 and 12 bits, and of 2 bits,
 * where most points share a colour, centroids coincide and clusters empty.
 * Starting centroids are drawn like the points.
 */
#include "kernels/palette_table.h"

#include <stdint.h>

#include <string>

#include "mode_decision/palette_search.h"

using namespace simd_test;

namespace {

// An AVX2 register holds eight 32-bit samples: 7, 8, 9 and 15, 16, 17 lie on both sides of one and
// two registers, and 255 ends in a tail of 7.
const std::vector<uint32_t> kPointCounts = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 100, 255, 4096};

// Reads a Size as w points and h centroids. With D = 2, the size {100, 4} gives 200 samples, 8
// centroid values and 100 indices, each plane a single row. The centroids are InOut because
// k-means starts from them and writes its result there.
template <int D> std::vector<Plane> planes(int bits) {
    const int64_t hi = (int64_t(1) << bits) - 1;
    Plane data       = in_range<int32_t>(0, hi).packed().sized([](Size s) { return Size{D * s.w, 1}; });
    Plane cent       = in_range<int32_t>(0, hi).packed().sized([](Size s) { return Size{D * s.h, 1}; });
    cent.role        = Role::InOut;
    return {data, cent, out<uint8_t>().packed().sized([](Size s) { return Size{s.w, 1}; })};
}

// The numbers passed to ptr follow the order in planes(): samples, centroids, indices.
template <int D, class Fn> SimdCase k_means_case(const char *name, Fn c, Fn simd, int bits) {
    return kernel_case(std::string(name) + "_" + std::to_string(bits) + "bit", c, simd, Level::AVX2, planes<D>(bits),
                       grid(kPointCounts, range(1, 8)), [](auto k, const Call &call) {
                           k(call.ptr<const int32_t>(0), call.ptr<int32_t>(1), call.ptr<uint8_t>(2),
                             (int32_t)call.w, (int32_t)call.h, PALETTE_KMEANS_MAX_ITERATIONS);
                       });
}

template <int D, class Fn> SimdCase indices_case(const char *name, Fn c, Fn simd, int bits) {
    std::vector<Plane> p = planes<D>(bits);
    // The index kernels only read the centroids, so the role set in planes() is changed back to an
    // input.
    p[1].role            = Role::In;
    return kernel_case(std::string(name) + "_" + std::to_string(bits) + "bit", c, simd, Level::AVX2, p,
                       grid(kPointCounts, range(1, 8)), [](auto k, const Call &call) {
                           k(call.ptr<const int32_t>(0), call.ptr<const int32_t>(1), call.ptr<uint8_t>(2),
                             (int32_t)call.w, (int32_t)call.h);
                       });
}

// Builds four rows for each of the four sample depths, 16 in all, each over 14 point counts and 8
// values of k. Only the 8-bit rows carry benchmark sizes, so a kernel is not timed again for every
// depth.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    for (int bits : {8, 10, 12, 2}) {
        const bool timed = bits == 8;
        SimdCase   rows[] = {
            k_means_case<1>("ryx_av1_k_means_dim1", ryx_av1_k_means_dim1_c, ryx_av1_k_means_dim1_avx2, bits),
            k_means_case<2>("ryx_av1_k_means_dim2", ryx_av1_k_means_dim2_c, ryx_av1_k_means_dim2_avx2, bits),
            indices_case<1>("ryx_av1_calc_indices_dim1", ryx_av1_calc_indices_dim1_c,
                            ryx_av1_calc_indices_dim1_avx2, bits),
            indices_case<2>("ryx_av1_calc_indices_dim2", ryx_av1_calc_indices_dim2_c,
                            ryx_av1_calc_indices_dim2_avx2, bits)};
        for (SimdCase &r : rows) t.push_back(timed ? r.bench_at({{256, 4}, {4096, 8}}) : r);
    }
    return t;
}

} // namespace

const std::vector<SimdCase> &palette_table() {
    // Built on the first call; later calls return the same vector, so references to it stay valid.
    static const std::vector<SimdCase> table = make_table();
    return table;
}

namespace {
// Defined after kPointCounts, which C++ therefore initialises first within this file.
SimdTable registration("palette clustering", palette_table);
} // namespace
