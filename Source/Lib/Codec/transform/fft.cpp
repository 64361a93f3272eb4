/*
 * Runs the scalar 2-D FFTs and their inverses by binding the templates of fft_template.h to plain
 * floats, one column per call. A forward transform works on columns, transposes, works on rows,
 * transposes back and then expands the packed result into complex pairs. The two drivers take
 * their 1-D kernels as function pointers, so wider kernels can use the same path.
 */
#include "transform/fft.h"

#include "transform/fft_template.h"

#define RYX_FFT_DEFINE(n)                                                                                 \
    RYX_KERNEL(void(const float *, float *, float *)) ryx_aom_fft##n##x##n##_float;                        \
    RYX_KERNEL(void(const float *, float *, float *)) ryx_aom_ifft##n##x##n##_float;                       \
    extern "C" void fft1d_##n##_float(const float *input, float *output, int32_t stride) {                \
        ryx_fft::fft1d<ryx_fft::FloatOps, n>(input, output, stride);                                      \
    }                                                                                                     \
    extern "C" void ifft1d_##n##_float(const float *input, float *output, int32_t stride) {               \
        ryx_fft::ifft1d<ryx_fft::FloatOps, n>(input, output, stride);                                     \
    }                                                                                                     \
    extern "C" void ryx_aom_fft##n##x##n##_float_c(const float *input, float *temp, float *output) {      \
        ryx_aom_fft_2d_gen(input, temp, output, n, fft1d_##n##_float, transpose_float, unpack_fft_2d_output, \
                           1);                                                                            \
    }                                                                                                     \
    extern "C" void ryx_aom_ifft##n##x##n##_float_c(const float *input, float *temp, float *output) {     \
        ryx_aom_ifft_2d_gen(input, temp, output, n, fft1d_##n##_float, fft1d_##n##_float, ifft1d_##n##_float, \
                            transpose_float, 1);                                                          \
    }
RYX_FFT_SIZES(RYX_FFT_DEFINE)
#undef RYX_FFT_DEFINE

extern "C" void transpose_float(const float *input, float *output, int32_t n) {
    // Input and output must be separate buffers, because elements are overwritten before their
    // mirror is read.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) output[i * n + j] = input[j * n + i];
}

// Rows and columns are both packed, so a frequency is gathered from up to four reals. For n = 4, v
// = u = 1, packed[5], [15], [13] and [7] of 10, 2, 3 and 1 give (8, 4) in row 1 and (12, -2) in
// row 3.
extern "C" void unpack_fft_2d_output(const float *packed, float *output, int32_t n) {
    const int32_t h = n / 2;
    for (int32_t v = 0; v <= h; ++v) {
        // The first and middle frequencies have no imaginary part; at v = h the index v + h would
        // even run past the last row.
        const bool ye = v > 0 && v < h;
        for (int32_t u = 0; u <= h; ++u) {
            const bool   xe = u > 0 && u < h;
            const float  p  = packed[v * n + u];
            float       *f  = output + 2 * (v * n + u);
            f[0]            = p - (xe && ye ? packed[(v + h) * n + u + h] : 0.0f);
            f[1]            = (ye ? packed[(v + h) * n + u] : 0.0f) + (xe ? packed[v * n + u + h] : 0.0f);
            // Row n - v comes from the same four values with the vertical imaginary part negated;
            // rows 0 and h are their own mirrors.
            if (ye) {
                float *g = output + 2 * ((n - v) * n + u);
                g[0]     = p + (xe ? packed[(v + h) * n + u + h] : 0.0f);
                g[1]     = -packed[(v + h) * n + u] + (xe ? packed[v * n + u + h] : 0.0f);
            }
        }
    }
}

// The output array also serves as scratch between passes, and vec_size must divide n or the last
// call runs over the row end.
extern "C" void ryx_aom_fft_2d_gen(const float *input, float *temp, float *output, int32_t n, RyxFft1dFn tform,
                                   RyxFftTransposeFn transpose, RyxFftUnpackFn unpack, int32_t vec_size) {
    ryx_fft::fft_2d_any(input, temp, output, n, vec_size, tform, transpose, unpack);
}

// With vec_size 1 fft_single is never called; above 2 it redoes the columns that the first inverse
// call covered beyond the leading two.
extern "C" void ryx_aom_ifft_2d_gen(const float *input, float *temp, float *output, int32_t n,
                                    RyxFft1dFn fft_single, RyxFft1dFn fft_multi, RyxFft1dFn ifft_multi,
                                    RyxFftTransposeFn transpose, int32_t vec_size) {
    ryx_fft::ifft_2d_any(input, temp, output, n, vec_size, fft_single, fft_multi, ifft_multi, transpose);
}
