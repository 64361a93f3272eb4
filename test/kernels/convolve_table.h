/* The 8-bit sub-pixel convolutions' SIMD kernels, each with its scalar kernel,
 * and the filters the tests run them with. */
#ifndef RYX_TEST_CONVOLVE_TABLE_H
#define RYX_TEST_CONVOLVE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"
#include "prediction/convolve.h"

const std::vector<simd_test::SimdCase> &convolve_table();

namespace convolve_test {

/* The six filter tables of the system and a copy of the regular one at
 * another address (a table the kernels do not know), with their names. */
struct NamedFilter {
    const char               *name;
    const InterpFilterParams *params;
};
const std::vector<NamedFilter> &filters();

/* The 22 block sizes, their halves (chroma) and the extra 32x4. */
std::vector<simd_test::Size> block_and_half_sizes();

/* The eight distance-weight pairs (first, second) of compound averaging. */
extern const int32_t kWeightPairs[8][2];

/* Rounding and compound state of an 8-bit call. */
ConvolveParams params(int32_t compound, uint16_t *buffer, int32_t buffer_stride, int32_t do_average,
                      int32_t weight_pair /* -1: plain average */);

} // namespace convolve_test

#endif
