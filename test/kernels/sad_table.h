/* The motion-search SAD kernels' SIMD variants, each with its scalar kernel. */
#ifndef RYX_TEST_SAD_TABLE_H
#define RYX_TEST_SAD_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &sad_table();

/* The scalar four-block statistics call the sub-sampled mean through its
 * pointer: outside an encoder's set-up an empty slot gets its scalar kernel. */
void fill_empty_sub_mean_slot();

#endif
