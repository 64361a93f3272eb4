/* The one-dimensional 8-tap pair's vector entries and column strips, each
 * with its scalar kernel, and the filter tables the tests run them with. */
#ifndef RYX_TEST_CONVOLVE8_TABLE_H
#define RYX_TEST_CONVOLVE8_TABLE_H

#include <vector>

#include "kernels/simd_harness.h"
#include "prediction/convolve_ref.h"

const std::vector<simd_test::SimdCase> &convolve8_table();

namespace convolve8_test {

/* 16 phases of 8 taps on a 256-byte boundary, with a name. */
struct NamedTable {
    const char *name;
    const int16_t (*taps)[SUBPEL_TAPS];
};
/* The six codec tables, a copy of the regular one elsewhere, and a table of
 * taps no vector route takes exactly. */
const std::vector<NamedTable> &tables();

} // namespace convolve8_test

#endif
