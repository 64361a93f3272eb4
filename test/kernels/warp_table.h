/* The block warps' SIMD kernels, each with its scalar kernel. */
#ifndef RYX_TEST_WARP_TABLE_H
#define RYX_TEST_WARP_TABLE_H

#include <stdint.h>

#include <random>
#include <vector>

#include "kernels/simd_harness.h"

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
Model random_model(std::mt19937 &rng, uint32_t zero_mask, int32_t reach);

} // namespace warp_test

const std::vector<simd_test::SimdCase> &warp_table();

#endif
