/*
 * One-dimensional real FFTs of 2 to 32 points in packed form, written once
 * over an element-operations type so that the scalar reference and the
 * vector kernels share the order of every addition and multiplication.
 *
 * Packed form of X_k = sum_j x_j e^(-2 pi i k j / n): position k (0..n/2)
 * holds Re X_k, position n/2 + k (1..n/2 - 1) holds Im X_k. The inverse reads
 * that form (X_{n-k} = conj X_k) and writes sum_k X_k e^(+2 pi i k m / n).
 *
 * V provides: type T, load(const float *), store(float *, T), add, sub, mul,
 * set1(float). One call transforms the column at `in` (element j at
 * in[j * stride]); a vector V covers that many adjacent columns at once.
 * Everything here has internal linkage: each instruction set instantiates
 * its own copy. C++ only.
 */
#ifndef RYX_FFT_TEMPLATE_H
#define RYX_FFT_TEMPLATE_H

#include <stdint.h>

#include <type_traits>

namespace ryx_fft {
namespace {

/* cos(pi k / 16), k = 0..8, to the precision of the transforms. */
constexpr float kCos32[9] = {1.0f, 0.980785f, 0.92388f, 0.83147f, 0.707107f, 0.55557f, 0.382683f, 0.19509f, 0.0f};

template <class V, int N> struct Rfft;

template <class V> struct Rfft<V, 2> {
    using T = typename V::T;
    static void forward(const T *x, T *y) {
        y[0] = V::add(x[1], x[0]);
        y[1] = V::sub(x[0], x[1]);
    }
    static void inverse(const T *p, T *y) { forward(p, y); }
};

template <class V> struct Rfft<V, 4> {
    using T = typename V::T;
    static void forward(const T *x, T *y) {
        const T zero = V::set1(0.0f);
        y[0]         = V::add(V::add(x[3], x[1]), V::add(x[2], x[0]));
        y[1]         = V::sub(x[0], x[2]);
        y[2]         = V::sub(V::add(x[2], x[0]), V::add(x[3], x[1]));
        y[3]         = V::sub(zero, V::sub(x[1], x[3]));
    }
    static void inverse(const T *p, T *y) {
        const T zero  = V::set1(0.0f);
        const T two   = V::set1(2.0f);
        const T m3    = V::sub(V::sub(zero, p[3]), p[3]);
        y[0]          = V::add(V::mul(p[1], two), V::add(p[2], p[0]));
        y[1]          = V::add(m3, V::sub(p[0], p[2]));
        y[2]          = V::sub(V::add(p[2], p[0]), V::mul(p[1], two));
        y[3]          = V::sub(V::sub(p[0], p[2]), m3);
    }
};

/* Radix-2 by decimation in time. Forward: X_k = E_k + W^k O_k from the
 * half-size transforms of the even and odd samples, W^k = c - i s.
 * Inverse: the even samples are the inverse of X_k + X_{k+n/2}, the odd ones
 * of (X_k - X_{k+n/2}) e^(+2 pi i k / n). */
template <class V, int N> struct RfftSplit {
    using T                 = typename V::T;
    static constexpr int H  = N / 2; // half size
    static constexpr int Q  = N / 4; // quarter
    static constexpr int St = 32 / N; // step through kCos32

    static void forward(const T *x, T *y) {
        T xe[H], xo[H], e[H], o[H];
        for (int j = 0; j < H; ++j) {
            xe[j] = x[2 * j];
            xo[j] = x[2 * j + 1];
        }
        Rfft<V, H>::forward(xe, e);
        Rfft<V, H>::forward(xo, o);
        const T zero = V::set1(0.0f);
        y[0]         = V::add(e[0], o[0]);
        y[H]         = V::sub(e[0], o[0]);
        y[Q]         = e[Q];
        y[H + Q]     = V::sub(zero, o[Q]);
        for (int k = 1; k < Q; ++k) {
            const T c  = V::set1(kCos32[k * St]);
            const T s  = V::set1(kCos32[8 - k * St]);
            const T tr = V::add(V::mul(c, o[k]), V::mul(s, o[Q + k]));
            const T ti = V::sub(V::mul(c, o[Q + k]), V::mul(s, o[k]));
            y[k]         = V::add(e[k], tr);
            y[H + k]     = V::add(e[Q + k], ti);
            y[H - k]     = V::sub(e[k], tr);
            y[H + H - k] = V::sub(ti, e[Q + k]);
        }
    }

    static void inverse(const T *p, T *y) {
        T e[H], o[H], ye[H], yo[H];
        const T two = V::set1(2.0f);
        e[0]        = V::add(p[0], p[H]);
        o[0]        = V::sub(p[0], p[H]);
        e[Q]        = V::mul(p[Q], two);
        o[Q]        = V::sub(V::set1(0.0f), V::mul(p[H + Q], two));
        for (int k = 1; k < Q; ++k) {
            const T c  = V::set1(kCos32[k * St]);
            const T s  = V::set1(kCos32[8 - k * St]);
            const T dr = V::sub(p[k], p[H - k]);
            const T di = V::add(p[H + k], p[N - k]);
            e[k]       = V::add(p[k], p[H - k]);
            e[Q + k]   = V::sub(p[H + k], p[N - k]);
            o[k]       = V::sub(V::mul(c, dr), V::mul(s, di));
            o[Q + k]   = V::add(V::mul(s, dr), V::mul(c, di));
        }
        Rfft<V, H>::inverse(e, ye);
        Rfft<V, H>::inverse(o, yo);
        for (int j = 0; j < H; ++j) {
            y[2 * j]     = ye[j];
            y[2 * j + 1] = yo[j];
        }
    }
};

/* 8 points: the forward kernel in its own order, the inverse by splitting. */
template <class V> struct Rfft<V, 8> : RfftSplit<V, 8> {
    using T = typename V::T;
    static void forward(const T *x, T *y) {
        const T zero = V::set1(0.0f);
        const T r2   = V::set1(kCos32[4]);
        const T m    = V::add(V::add(x[7], x[3]), V::add(x[5], x[1]));
        const T o    = V::add(V::add(x[6], x[2]), V::add(x[4], x[0]));
        const T r    = V::mul(V::sub(V::sub(x[1], x[5]), V::sub(x[3], x[7])), r2);
        const T t    = V::mul(V::add(V::sub(x[3], x[7]), V::sub(x[1], x[5])), r2);
        y[0]         = V::add(m, o);
        y[1]         = V::add(r, V::sub(x[0], x[4]));
        y[2]         = V::sub(V::add(x[4], x[0]), V::add(x[6], x[2]));
        y[3]         = V::sub(V::sub(x[0], x[4]), r);
        y[4]         = V::sub(o, m);
        y[5]         = V::sub(V::sub(zero, V::sub(x[2], x[6])), t);
        y[6]         = V::sub(zero, V::sub(V::add(x[5], x[1]), V::add(x[7], x[3])));
        y[7]         = V::sub(V::sub(x[2], x[6]), t);
    }
};

template <class V> struct Rfft<V, 16> : RfftSplit<V, 16> {};
template <class V> struct Rfft<V, 32> : RfftSplit<V, 32> {};

/* The scalar element operations. */
inline float float_add(float a, float b) { return a + b; }
inline float float_sub(float a, float b) { return a - b; }
inline float float_mul(float a, float b) { return a * b; }
inline void  float_store(float *p, float v) { *p = v; }

struct FloatOps {
    using T = float;
    static float load(const float *p) { return *p; }
    static void  store(float *p, float v) { float_store(p, v); }
    static float add(float a, float b) { return float_add(a, b); }
    static float sub(float a, float b) { return float_sub(a, b); }
    static float mul(float a, float b) { return float_mul(a, b); }
    static float set1(float c) { return c; }
};

template <class V, int N> void fft1d(const float *in, float *out, int32_t stride) {
    typename V::T x[N], y[N];
    for (int j = 0; j < N; ++j) x[j] = V::load(in + j * stride);
    Rfft<V, N>::forward(x, y);
    for (int j = 0; j < N; ++j) V::store(out + j * stride, y[j]);
}

template <class V, int N> void ifft1d(const float *in, float *out, int32_t stride) {
    typename V::T x[N], y[N];
    for (int j = 0; j < N; ++j) x[j] = V::load(in + j * stride);
    Rfft<V, N>::inverse(x, y);
    for (int j = 0; j < N; ++j) V::store(out + j * stride, y[j]);
}

/* The 2-D transforms: columns, then (through transposes) rows, in packed
 * real form. n and the vector width are int32_t values or, for the vector
 * kernels of one size, std::integral_constant ones, so that the loops are of
 * known length there; the same moves and operations in the same order either
 * way. fft.h's ryx_aom_fft_2d_gen and ryx_aom_ifft_2d_gen are these. */
template <class Size, class Width, class Tform, class Transpose, class Unpack>
inline void fft_2d_any(const float *input, float *temp, float *output, Size size, Width width, Tform tform,
                       Transpose transpose, Unpack unpack) {
    const int32_t n = size, vec = width;
    for (int32_t x = 0; x < n; x += vec) tform(input + x, output + x, n);
    transpose(output, temp, n);
    for (int32_t x = 0; x < n; x += vec) tform(temp + x, output + x, n);
    transpose(output, temp, n);
    unpack(temp, output, n);
}

template <class Size, class Width, class Single, class Multi, class InverseMulti, class Transpose>
inline void ifft_2d_any(const float *input, float *temp, float *output, Size size, Width width, Single fft_single,
                        Multi fft_multi, InverseMulti ifft_multi, Transpose transpose) {
    const int32_t n = size, vec = width, h = n / 2;
    float        *o = output;
    const float  *t = temp;
    // Columns u = 0 and n/2 in packed vertical form, then Re and Im of the
    // columns 1..n/2-1. Every column is filled before any is transformed, so
    // vector transforms never read unset lanes.
    for (int32_t y = 0; y <= h; ++y) {
        o[y * n]     = input[2 * (y * n)];
        o[y * n + 1] = input[2 * (y * n + h)];
    }
    for (int32_t y = h + 1; y < n; ++y) {
        o[y * n]     = input[2 * ((y - h) * n) + 1];
        o[y * n + 1] = input[2 * ((y - h) * n + h) + 1];
    }
    for (int32_t y = 0; y < n; ++y)
        for (int32_t u = 1; u < h; ++u) {
            o[y * n + u + 1] = input[2 * (y * n + u)];
            o[y * n + u + h] = input[2 * (y * n + u) + 1];
        }
    for (int32_t x = 0; x < 2; x += vec) ifft_multi(o + x, temp + x, n);
    for (int32_t x = 2; x < vec && x < n; ++x) fft_single(o + x, temp + x, n);
    for (int32_t x = vec > 2 ? vec : 2; x < n; x += vec) fft_multi(o + x, temp + x, n);

    for (int32_t x = 0; x < n; ++x) {
        o[x]         = t[x * n];
        o[h * n + x] = t[x * n + 1];
    }
    for (int32_t y = 1; y < h; ++y) {
        for (int32_t x = 0; x <= h; ++x) {
            const bool xe      = x > 0 && x < h;
            o[y * n + x]       = t[x * n + y + 1] + (xe ? t[(x + h) * n + y + h] : 0.0f);
            o[(y + h) * n + x] = t[x * n + y + h] - (xe ? t[(x + h) * n + y + 1] : 0.0f);
        }
        for (int32_t x = h + 1; x < n; ++x) {
            o[y * n + x]       = t[(n - x) * n + y + 1] - t[(n - x + h) * n + y + h];
            o[(y + h) * n + x] = t[(n - x + h) * n + y + 1] + t[(n - x) * n + y + h];
        }
    }
    for (int32_t x = 0; x < n; x += vec) ifft_multi(o + x, temp + x, n);
    transpose(temp, output, n);
}

/* One size and vector width, known at compile time. */
template <int N, int Vec, class... Kernels>
inline void fft_2d(const float *input, float *temp, float *output, Kernels... k) {
    fft_2d_any(input, temp, output, std::integral_constant<int32_t, N>(), std::integral_constant<int32_t, Vec>(), k...);
}
template <int N, int Vec, class... Kernels>
inline void ifft_2d(const float *input, float *temp, float *output, Kernels... k) {
    ifft_2d_any(input, temp, output, std::integral_constant<int32_t, N>(), std::integral_constant<int32_t, Vec>(),
                k...);
}

} // namespace
} // namespace ryx_fft

#endif
