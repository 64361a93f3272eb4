/*
 * SSE2 rounded average of two 8-bit pictures, (a + b + 1) >> 1, which is
 * exactly the byte average instruction: 32 and 16 samples per step, then 8
 * and 4, and the scalar kernel's formula for the last columns, so every area
 * is served; the row step is inlined into the row loop.
 */
#include <emmintrin.h>
#include <stddef.h>
#include <string.h>

#include "dsp/picture_copy.h"

namespace {

inline __m128i avg16(const uint8_t *a, const uint8_t *b) {
    return _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
}

__attribute__((always_inline)) inline void average_row(const uint8_t *a, const uint8_t *b, uint8_t *d,
                                                       size_t width) {
    const uint8_t *const end = a + width;
    for (; end - a >= 32; a += 32, b += 32, d += 32) {
        const __m128i lo = avg16(a, b), hi = avg16(a + 16, b + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), hi);
    }
    if (end - a >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), avg16(a, b));
        a += 16, b += 16, d += 16;
    }
    if (end - a >= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d),
                         _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b))));
        a += 8, b += 8, d += 8;
    }
    if (end - a >= 4) {
        int32_t va, vb;
        memcpy(&va, a, 4);
        memcpy(&vb, b, 4);
        const int32_t v = _mm_cvtsi128_si32(_mm_avg_epu8(_mm_cvtsi32_si128(va), _mm_cvtsi32_si128(vb)));
        memcpy(d, &v, 4);
        a += 4, b += 4, d += 4;
    }
    for (; a < end; ++a, ++b, ++d) *d = (uint8_t)((*a + *b + 1) >> 1);
}

} // namespace

extern "C" void ryx_picture_average_kernel_sse2(const uint8_t *src0, uint32_t src0_stride, const uint8_t *src1,
                                                uint32_t src1_stride, uint8_t *dst, uint32_t dst_stride,
                                                uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y, src0 += src0_stride, src1 += src1_stride, dst += dst_stride)
        average_row(src0, src1, dst, width);
}

extern "C" void ryx_picture_average_kernel1_line_sse2(const uint8_t *src0, const uint8_t *src1, uint8_t *dst,
                                                      uint32_t width) {
    average_row(src0, src1, dst, width);
}
