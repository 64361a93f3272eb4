/* The 8-bit inverse transform-and-add variants, each with the scalar kernel. */
#ifndef RYX_TEST_INV_TXFM_TABLE_H
#define RYX_TEST_INV_TXFM_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &inv_txfm_table();

namespace inv_txfm_test {
/* Points the unset 2-D inverse and forward transform pointers at their scalar
 * kernels (a program or suite that set up no kernel table). */
void fill_unset_pointers();
} // namespace inv_txfm_test

#endif
