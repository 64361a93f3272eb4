/*
 * The walks of the line resizer's halving (even lengths) and interpolation
 * filters, shared by the scalar kernels and the instruction-set levels:
 * outputs whose taps reach past either end of the line (clamped to the end
 * samples) are computed here one by one, the others by the level, as an
 * Ops type with
 *   down2_steps(in, length, out, k, n, max)  outputs k.. of n whose taps
 *                                            lie inside the line; returns
 *                                            the first it did not compute,
 *   kInterpStep, interp_step(in, out, y, delta, bank, max)
 *                                            kInterpStep outputs from
 *                                            position y, every tap inside.
 * Outputs are clamped to [0, max].
 */
#ifndef RYX_RESIZE_LINES_H
#define RYX_RESIZE_LINES_H

#include <stdint.h>

#include "scaling/resize.h"

namespace ryx {
namespace resize_lines {

constexpr int32_t kFilterBits = 7;
constexpr int32_t kPosBits    = 14; // fractional bits of an interpolation position
constexpr int32_t kPhaseShift = 8; // position bits below the phase
constexpr int16_t kHalfEven[4] = {56, 12, -3, -1};

template <class Ops> inline int32_t round_filter(int32_t sum) {
    return (sum + (1 << (kFilterBits - 1))) >> kFilterBits;
}
template <class Ops> inline int32_t clamp_to(int32_t v, int32_t max) { return v < 0 ? 0 : v > max ? max : v; }

template <class Ops, class T> inline void down2_even(const T *in, int32_t length, T *out, int32_t max) {
    const int32_t n   = (length + 1) / 2;
    auto          one = [&](int32_t k) {
        const int32_t i   = 2 * k;
        int32_t       sum = 0;
        for (int32_t j = 0; j < 4; ++j)
            sum += (in[i - j > 0 ? i - j : 0] + in[i + 1 + j < length - 1 ? i + 1 + j : length - 1]) * kHalfEven[j];
        out[k] = (T)clamp_to<Ops>(round_filter<Ops>(sum), max);
    };
    // The first two outputs reach before the line's start.
    int32_t k = 0;
    for (; k < n && k < 2; ++k) one(k);
    if (k < n)
        k = Ops::down2_steps(in, length, out, k, n, max);
    for (; k < n; ++k) one(k);
}

/* Where output x of an interpolation from in_length to out_length samples
 * sits on the input, in 1 / 2^kPosBits samples. */
struct InterpGrid {
    int32_t delta, offset;
    InterpGrid(int32_t in_length, int32_t out_length)
        : delta((int32_t)(((uint32_t)in_length * (1u << kPosBits) + (uint32_t)out_length / 2) /
                          (uint32_t)out_length)),
          offset(in_length > out_length
                     ? ((in_length - out_length) * (1 << (kPosBits - 1)) + out_length / 2) / out_length
                     : -(((out_length - in_length) * (1 << (kPosBits - 1)) + out_length / 2) / out_length)) {}
    int32_t position(int32_t x) const { return offset + (1 << (kPhaseShift - 1)) + x * delta; }
};

template <class Ops, class T>
inline void interpolate(const T *in, int32_t in_length, T *out, int32_t out_length, const ResizeKernel *bank,
                        int32_t max) {
    const InterpGrid grid(in_length, out_length);
    const int32_t    delta    = grid.delta;
    auto             position = [&](int32_t x) { return grid.position(x); };
    for (int32_t x = 0; x < out_length;) {
        // Positions grow with x: the step's taps lie inside the line when its
        // first output's do not start before it and its last's do not end after it.
        constexpr int32_t kStep = Ops::kInterpStep;
        if (kStep && x + kStep <= out_length && (position(x) >> kPosBits) - 3 >= 0 &&
            (position(x + kStep - 1) >> kPosBits) + 4 <= in_length - 1) {
            Ops::interp_step(in, out + x, position(x), delta, bank, max);
            x += kStep;
            continue;
        }
        const int32_t  y = position(x), p = y >> kPosBits;
        const int16_t *f   = bank[(y >> kPhaseShift) & (RESIZE_PHASES - 1)];
        int32_t        sum = 0;
        for (int32_t t = 0; t < RESIZE_TAPS; ++t) {
            const int32_t q = p - 3 + t;
            sum += f[t] * in[q < 0 ? 0 : q > in_length - 1 ? in_length - 1 : q];
        }
        out[x] = (T)clamp_to<Ops>(round_filter<Ops>(sum), max);
        ++x;
    }
}

/* A line from `length` to `out_length` samples: halved while the halved
 * length stays at or above the target, then interpolated the rest of the way.
 * K supplies the sample type T and the line steps copy(in, n, out),
 * down2_even(in, n, out), down2_odd(in, n, out) and interp(in, n, out, m);
 * `scratch` holds `length` samples (two halving buffers side by side). */
template <class K>
void multistep(const K &k, const typename K::T *in, int32_t length, typename K::T *out, int32_t out_length,
               typename K::T *scratch) {
    using T = typename K::T;
    if (length == out_length) {
        k.copy(in, length, out);
        return;
    }
    const int32_t steps = down2_step_count(length, out_length);
    if (!steps) {
        k.interp(in, length, out, out_length);
        return;
    }
    const T *src = in;
    int32_t  len = length;
    for (int32_t s = 0; s < steps; ++s) {
        const int32_t next = (len + 1) >> 1;
        T *const      dst  = s == steps - 1 && next == out_length ? out : scratch + (s & 1) * ((length + 1) >> 1);
        if (len & 1)
            k.down2_odd(src, len, dst);
        else
            k.down2_even(src, len, dst);
        src = dst, len = next;
    }
    if (len != out_length)
        k.interp(src, len, out, out_length);
}

/* Whether multistep from `length` to `out_length` uses its scratch. */
inline bool multistep_needs_scratch(int32_t length, int32_t out_length) {
    if (length == out_length)
        return false;
    const int32_t steps = down2_step_count(length, out_length);
    return steps > 1 || (steps == 1 && ((length + 1) >> 1) != out_length);
}

} // namespace resize_lines
} // namespace ryx

#endif
