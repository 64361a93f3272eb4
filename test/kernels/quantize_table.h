/* The quantizers' SIMD kernels, each with its scalar kernel, and the inputs
 * their rows draw from (the program's own quantizer tables, scans and
 * weight matrices). */
#ifndef RYX_TEST_QUANTIZE_TABLE_H
#define RYX_TEST_QUANTIZE_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"
#include "transform/quantize.h"

const std::vector<simd_test::SimdCase> &quantize_table();

namespace quant_test {

/* The table builder's output at bit depth 8, 10 or 12 (base qindex 0, no
 * sharpness, no delta). */
const QuantizerTables &built_tables(int bit_depth);
/* The rows of one qindex and plane, the fp or the b rounding and quantizer. */
PlaneQuantizer plane_rows(const QuantizerTables &t, int qindex, int plane);
/* Weight matrices of a level 0..15, plane and size (null at level 15). */
const uint8_t *weights(int level, int plane, TxSize tx_size, bool inverse);
/* The transform size whose coded area holds `count` coefficients (16 to 1024, a power of two). */
TxSize size_of_count(int count);

} // namespace quant_test

#endif
