/* The film-grain noise model's AVX2 kernels, each with its scalar kernel. */
#ifndef RYX_TEST_FILM_GRAIN_MODEL_TABLE_H
#define RYX_TEST_FILM_GRAIN_MODEL_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"

const std::vector<simd_test::SimdCase> &film_grain_model_table();

#endif
