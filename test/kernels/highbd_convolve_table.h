/* The 16-bit sample sub-pixel convolutions' SIMD kernels, each with its
 * scalar kernel, at 8, 10 and 12 bits. */
#ifndef RYX_TEST_HIGHBD_CONVOLVE_TABLE_H
#define RYX_TEST_HIGHBD_CONVOLVE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"
#include "prediction/convolve.h"

const std::vector<simd_test::SimdCase> &highbd_convolve_table();

namespace highbd_convolve_test {

/* Rounding and compound state of a call at bit depth bd. */
ConvolveParams params(int32_t bd, int32_t compound, uint16_t *buffer, int32_t buffer_stride, int32_t do_average,
                      int32_t weight_pair /* -1: plain average */);

} // namespace highbd_convolve_test

#endif
