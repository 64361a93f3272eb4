/*
 * SSE2 4x4 float FFT and its inverse, and the expansion of a packed 2-D
 * result into complex columns 0..n/2 that the wider FFTs share. The 1-D
 * kernels instantiate the scalar transform over four-lane vectors, so every
 * lane performs the scalar operations in the scalar order.
 */
#include <emmintrin.h>

#include <type_traits>

#include "transform/fft.h"
#include "transform/fft_template.h"

namespace {

struct Sse2Ops {
    using T = __m128;
    static __m128 load(const float *p) { return _mm_loadu_ps(p); }
    static void   store(float *p, __m128 v) { _mm_storeu_ps(p, v); }
    static __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
    static __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
    static __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
    static __m128 set1(float c) { return _mm_set1_ps(c); }
};

void fft1d_4_sse2(const float *input, float *output, int32_t stride) {
    ryx_fft::fft1d<Sse2Ops, 4>(input, output, stride);
}

void ifft1d_4_sse2(const float *input, float *output, int32_t stride) {
    ryx_fft::ifft1d<Sse2Ops, 4>(input, output, stride);
}

/* The inverse's single columns: the scalar transform itself, instantiated
 * here so that it inlines with its stride known. */
void fft1d_4_single(const float *input, float *output, int32_t stride) {
    ryx_fft::fft1d<ryx_fft::FloatOps, 4>(input, output, stride);
}

template <int32_t N> using Fixed = std::integral_constant<int32_t, N>;

template <class Size> void transpose_tiles(const float *input, float *output, Size size) {
    const int32_t n = size;
    for (int32_t i = 0; i < n; i += 4)
        for (int32_t j = 0; j < n; j += 4) {
            const float *s  = input + i * n + j;
            __m128       r0 = _mm_loadu_ps(s), r1 = _mm_loadu_ps(s + n);
            __m128       r2 = _mm_loadu_ps(s + 2 * n), r3 = _mm_loadu_ps(s + 3 * n);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            float *d = output + j * n + i;
            _mm_storeu_ps(d, r0);
            _mm_storeu_ps(d + n, r1);
            _mm_storeu_ps(d + 2 * n, r2);
            _mm_storeu_ps(d + 3 * n, r3);
        }
}

/* The 4x4 transforms' one tile without a loop. */
void transpose_float_sse2(const float *input, float *output, int32_t n) {
    if (n == 4)
        transpose_tiles(input, output, Fixed<4>());
    else
        transpose_tiles(input, output, n);
}

/* Stores four complex values (re[l], im[l]) at out[0..7]. */
inline void store_complex4(float *out, __m128 re, __m128 im) {
    _mm_storeu_ps(out, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(re, im));
}

/* Every bin is formed with the scalar expansion's expressions (p - 0, 0 + s,
 * -r + 0 at the borders), so that the signs of zero results match too. Rows
 * 0 and h hold real-only border bins; rows 1..h-1 combine two packed rows
 * and also give their mirrored rows n - v. */
template <class Size> void unpack_2d_output(const float *packed, float *output, Size size) {
    const int32_t n    = size;
    const int32_t h    = n / 2;
    if (h < 1)
        return; // no block
    const __m128  zero = _mm_setzero_ps();
    const __m128  sign = _mm_set1_ps(-0.0f);
    // Columns 1..3 (all of 1..h-1 when h is less than 4) one at a time, then
    // four at a time.
    const int32_t single_end = h < 4 ? h : 4;
    for (int32_t v = 0; v <= h; v += h) {
        const float *p = packed + v * n;
        float       *f = output + 2 * (v * n);
        for (int32_t u = 0; u <= h; u += h) {
            f[2 * u]     = p[u] - 0.0f;
            f[2 * u + 1] = 0.0f + 0.0f;
        }
        for (int32_t u = 1; u < single_end; ++u) {
            f[2 * u]     = p[u] - 0.0f;
            f[2 * u + 1] = 0.0f + p[u + h];
        }
        for (int32_t u = single_end; u < h; u += 4)
            store_complex4(f + 2 * u, _mm_sub_ps(_mm_loadu_ps(p + u), zero),
                           _mm_add_ps(zero, _mm_loadu_ps(p + u + h)));
    }
    for (int32_t v = 1; v < h; ++v) {
        const float *p = packed + v * n;
        const float *q = packed + (v + h) * n;
        float       *f = output + 2 * (v * n);
        float       *g = output + 2 * ((n - v) * n);
        for (int32_t u = 0; u <= h; u += h) {
            f[2 * u]     = p[u] - 0.0f;
            f[2 * u + 1] = q[u] + 0.0f;
            g[2 * u]     = p[u] + 0.0f;
            g[2 * u + 1] = -q[u] + 0.0f;
        }
        for (int32_t u = 1; u < single_end; ++u) {
            f[2 * u]     = p[u] - q[u + h];
            f[2 * u + 1] = q[u] + p[u + h];
            g[2 * u]     = p[u] + q[u + h];
            g[2 * u + 1] = -q[u] + p[u + h];
        }
        for (int32_t u = single_end; u < h; u += 4) {
            const __m128 a = _mm_loadu_ps(p + u);
            const __m128 s = _mm_loadu_ps(p + u + h);
            const __m128 r = _mm_loadu_ps(q + u);
            const __m128 t = _mm_loadu_ps(q + u + h);
            store_complex4(f + 2 * u, _mm_sub_ps(a, t), _mm_add_ps(r, s));
            store_complex4(g + 2 * u, _mm_add_ps(a, t), _mm_add_ps(_mm_xor_ps(r, sign), s));
        }
    }
}

} // namespace

/* The sizes in use get loops of known length. */
extern "C" void fft_unpack_2d_output_sse2(const float *packed, float *output, int32_t n) {
    switch (n) {
    case 4: unpack_2d_output(packed, output, Fixed<4>()); break;
    case 8: unpack_2d_output(packed, output, Fixed<8>()); break;
    case 16: unpack_2d_output(packed, output, Fixed<16>()); break;
    case 32: unpack_2d_output(packed, output, Fixed<32>()); break;
    default: unpack_2d_output(packed, output, n); break;
    }
}

extern "C" void ryx_aom_fft4x4_float_sse2(const float *input, float *temp, float *output) {
    ryx_fft::fft_2d<4, 4>(input, temp, output, fft1d_4_sse2, transpose_float_sse2, fft_unpack_2d_output_sse2);
}

extern "C" void ryx_aom_ifft4x4_float_sse2(const float *input, float *temp, float *output) {
    ryx_fft::ifft_2d<4, 4>(input, temp, output, fft1d_4_single, fft1d_4_sse2, ifft1d_4_sse2, transpose_float_sse2);
}
