/* The 16-bit-sample inverse transform-and-add variants, each with the scalar kernel. */
#ifndef RYX_TEST_INV_TXFM_HBD_TABLE_H
#define RYX_TEST_INV_TXFM_HBD_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &inv_txfm_hbd_table();

#endif
