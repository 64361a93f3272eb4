/* The block warps' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_WARP_TABLE_H
#define RYX_TEST_WARP_TABLE_H

#include <stdint.h>

#include <random>
#include <vector>

#include "kernels/simd_harness.h"
#include "prediction/warped_motion.h"

namespace warp_test {

/* A model of the warp filter with shears inside the filter's limits. */
struct Model {
    int32_t mat[6];
    int16_t alpha, beta, gamma, delta;
};
/* zero_mask bit 0..3 forces alpha, beta, gamma, delta to 0; the others are
 * drawn over the whole valid range (multiples of 64). Translations move the
 * block up to `reach` samples off its position, so that it may straddle or
 * leave a plane of that size. */
template <class G> Model random_model(G &rng, uint32_t zero_mask, int32_t reach) {
    const auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    Model m;
    do {
        /* Half of the draws near the limits, half anywhere below them. */
        const bool edge = pick(0, 1);
        m.alpha = (int16_t)(zero_mask & 1 ? 0 : 64 * pick(edge ? -255 : -64, edge ? 255 : 64));
        m.beta  = (int16_t)(zero_mask & 2 ? 0 : 64 * pick(edge ? -146 : -32, edge ? 146 : 32));
        m.gamma = (int16_t)(zero_mask & 4 ? 0 : 64 * pick(edge ? -255 : -64, edge ? 255 : 64));
        m.delta = (int16_t)(zero_mask & 8 ? 0 : 64 * pick(edge ? -255 : -64, edge ? 255 : 64));
    } while (!shear_within_limits(m.alpha, m.beta, m.gamma, m.delta));
    /* The kernels take the shears as given; the matrix sets the positions. */
    m.mat[2] = 65536 + pick(-8192, 8192);
    m.mat[3] = pick(-8192, 8192);
    m.mat[4] = pick(-8192, 8192);
    m.mat[5] = 65536 + pick(-8192, 8192);
    const int32_t r = pick(0, 2) == 0 ? 4 : reach;
    m.mat[0] = pick(-r * 65536, r * 65536);
    m.mat[1] = pick(-r * 65536, r * 65536);
    return m;
}

/* A small generator (splitmix64) cheap to seed per call. */
struct Mix64 {
    using result_type = uint32_t;
    uint64_t                     state;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    result_type                  operator()() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z          = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z          = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (result_type)((z ^ (z >> 31)) >> 16);
    }
};

} // namespace warp_test

const std::vector<simd_test::SimdCase> &warp_table();

#endif
