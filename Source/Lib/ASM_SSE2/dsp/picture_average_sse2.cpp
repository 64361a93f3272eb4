/*
 * SSE2 rounded average of two 8-bit pictures, (a + b + 1) >> 1, which is
 * exactly the byte average instruction: 16, 8 and 4 samples per step and
 * the scalar kernel for the last columns, so every area is served.
 */
#include <emmintrin.h>
#include <string.h>

#include "dsp/picture_copy.h"

namespace {

void average_row(const uint8_t *a, const uint8_t *b, uint8_t *d, uint32_t width) {
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + x),
                         _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x))));
    if (x + 8 <= width) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + x),
                         _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a + x)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + x))));
        x += 8;
    }
    if (x + 4 <= width) {
        int32_t va, vb;
        memcpy(&va, a + x, 4);
        memcpy(&vb, b + x, 4);
        const int32_t v = _mm_cvtsi128_si32(_mm_avg_epu8(_mm_cvtsi32_si128(va), _mm_cvtsi32_si128(vb)));
        memcpy(d + x, &v, 4);
        x += 4;
    }
    for (; x < width; ++x) d[x] = (uint8_t)((a[x] + b[x] + 1) >> 1);
}

} // namespace

extern "C" void ryx_picture_average_kernel_sse2(const uint8_t *src0, uint32_t src0_stride, const uint8_t *src1,
                                                uint32_t src1_stride, uint8_t *dst, uint32_t dst_stride,
                                                uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y)
        average_row(src0 + (size_t)y * src0_stride, src1 + (size_t)y * src1_stride, dst + (size_t)y * dst_stride,
                    width);
}

extern "C" void ryx_picture_average_kernel1_line_sse2(const uint8_t *src0, const uint8_t *src1, uint8_t *dst,
                                                      uint32_t width) {
    average_row(src0, src1, dst, width);
}
