/* Mode-info grid copy in AVX2 registers: four pointers a store. */
#include <immintrin.h>

#include "prediction/mi_map.h"

extern "C" void ryx_copy_mi_map_grid_avx2(MbModeInfo **grid, uint32_t stride, uint8_t rows, uint8_t cols) {
    if (cols % 4) {
        ryx_copy_mi_map_grid_c(grid, stride, rows, cols);
        return;
    }
    const __m256i q = _mm256_set1_epi64x((long long)(intptr_t)grid[0]);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; j += 4) _mm256_storeu_si256(reinterpret_cast<__m256i *>(grid + i * stride + j), q);
}
