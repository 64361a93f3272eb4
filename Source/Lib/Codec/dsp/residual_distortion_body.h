/*
 * Lane-generic bodies of the residual and full-distortion kernels, shared by
 * the instruction-set levels. A level supplies an Ops type (in its own
 * unnamed namespace, so every instantiation stays private to that level's
 * object) with the vector steps:
 *
 *   kResidualLanes                      widest residual step (samples)
 *   residual<N>(in, pred, res)          N = 4, 8, ..., kResidualLanes, of
 *                                       8-bit samples (and of 16-bit ones
 *                                       where the level has residual16)
 *   Acc zero(); uint64_t total(Acc)     four or two 64-bit lanes
 *   lanes(const S *)                    widest distortion step of samples S
 *   sq<N>(a, b, acc) -> bool            N = 4, 8, ..., lanes; false (acc
 *                                       untouched) when a difference
 *                                       reaches 2^15, which the signed
 *                                       pair multiply cannot square
 *   kCoeffLanes                         widest 32-bit coefficient step
 *   kSpatialLanes                       widest 8-bit spatial step (samples)
 *   Part zero_part(); sq8<N>(a, b, part) squares of 8-bit differences into
 *                                       32-bit lanes, N = 4, ..., kSpatialLanes
 *   widen(acc, part)                    acc + the zero-extended part
 *   sq32<N>(a, b, dist, energy)         N = 4, ..., kCoeffLanes
 *   energy32<N>(a, energy)
 *
 * Each body equals the scalar kernel for every size it accepts; columns past
 * the last multiple of 4 are summed in scalar code.
 */
#ifndef RYX_RESIDUAL_DISTORTION_BODY_H
#define RYX_RESIDUAL_DISTORTION_BODY_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "dsp/sample_maps.h"

namespace ryx {
namespace simd_body {

template <uint32_t N> using Lanes = std::integral_constant<uint32_t, N>;

/* Calls step(Lanes<n>{}, x) over [x, w): steps of N while they fit, then at
 * most one each of N/2, ..., 4; leaves x at the first column not done. */
template <uint32_t N, class Step> inline void walk_columns(uint32_t w, uint32_t &x, Step &&step) {
    if constexpr (N > 4) {
        for (; x + N <= w; x += N) step(Lanes<N>{}, x);
        walk_columns<N / 2>(w, x, step);
    } else if (x + 4 <= w) {
        step(Lanes<4>{}, x);
        x += 4;
    }
}

template <class Ops, uint32_t W, class S>
inline void residual_rows(const S *in, uint32_t in_stride, const S *pred, uint32_t pred_stride, int16_t *res,
                          uint32_t res_stride, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y, in += in_stride, pred += pred_stride, res += res_stride) {
        uint32_t x = 0;
        walk_columns<Ops::kResidualLanes>(W, x, [&](auto n, uint32_t c) {
            Ops::template residual<decltype(n)::value>(in + c, pred + c, res + c);
        });
    }
}

/* The block widths get unrolled rows; false for any other width (the caller
 * hands it to the scalar kernel). */
template <class Ops, class S>
inline bool residual_block(const S *in, uint32_t in_stride, const S *pred, uint32_t pred_stride, int16_t *res,
                           uint32_t res_stride, uint32_t width, uint32_t height) {
    switch (width) {
    case 4: residual_rows<Ops, 4>(in, in_stride, pred, pred_stride, res, res_stride, height); return true;
    case 8: residual_rows<Ops, 8>(in, in_stride, pred, pred_stride, res, res_stride, height); return true;
    case 16: residual_rows<Ops, 16>(in, in_stride, pred, pred_stride, res, res_stride, height); return true;
    case 32: residual_rows<Ops, 32>(in, in_stride, pred, pred_stride, res, res_stride, height); return true;
    case 64: residual_rows<Ops, 64>(in, in_stride, pred, pred_stride, res, res_stride, height); return true;
    case 128: residual_rows<Ops, 128>(in, in_stride, pred, pred_stride, res, res_stride, height); return true;
    default: return false;
    }
}

/* Residual of 8-bit samples (widened) and of 16-bit ones (modulo 2^16). */
template <class Ops>
inline bool residual8(const uint8_t *in, uint32_t in_stride, const uint8_t *pred, uint32_t pred_stride, int16_t *res,
                      uint32_t res_stride, uint32_t width, uint32_t height) {
    return residual_block<Ops>(in, in_stride, pred, pred_stride, res, res_stride, width, height);
}
template <class Ops>
inline bool residual16(const uint16_t *in, uint32_t in_stride, const uint16_t *pred, uint32_t pred_stride,
                       int16_t *res, uint32_t res_stride, uint32_t width, uint32_t height) {
    return residual_block<Ops>(in, in_stride, pred, pred_stride, res, res_stride, width, height);
}

/* Sum of (a - b)^2 over any area of 8- or 16-bit samples, in 64-bit lanes. */
template <class Ops, class S>
inline uint64_t distortion(const S *a, ptrdiff_t a_stride, const S *b, ptrdiff_t b_stride, uint32_t width,
                           uint32_t height) {
    auto     acc   = Ops::zero();
    uint64_t extra = 0;
    for (uint32_t y = 0; y < height; ++y, a += a_stride, b += b_stride) {
        uint32_t x = 0;
        walk_columns<Ops::lanes((const S *)nullptr)>(width, x, [&](auto n, uint32_t c) {
            constexpr uint32_t N = decltype(n)::value;
            if (!Ops::template sq<N>(a + c, b + c, acc))
                extra += sum_squared_diff(a + c, 0, b + c, 0, N, 1);
        });
        extra += sum_squared_diff(a + x, 0, b + x, 0, width - x, 1);
    }
    return Ops::total(acc) + extra;
}

/* Sum of (a - b)^2 over any area of 8-bit samples, whole planes included:
 * squares go into 32-bit lanes, which are widened into the 64-bit ones before
 * they could wrap, and at least every 128 rows. A row (or a 16384-column
 * segment of one) adds at most its width times 255^2 to a lane. */
template <class Ops>
inline uint64_t spatial_distortion(const uint8_t *a, ptrdiff_t a_stride, const uint8_t *b, ptrdiff_t b_stride,
                                   uint32_t width, uint32_t height) {
    constexpr uint32_t kSegment = 16384, kMaxSquare = 255 * 255;
    const uint32_t     span     = width < kSegment ? width : kSegment;
    if (!span)
        return 0;
    const uint32_t fit   = 0xFFFFFFFFu / (span * kMaxSquare);
    const uint32_t batch = fit < 128 ? fit : 128;
    auto           acc   = Ops::zero();
    auto           part  = Ops::zero_part();
    uint64_t       extra = 0;
    uint32_t       added = 0;
    auto segment = [&](uint32_t x, uint32_t end) {
        walk_columns<Ops::kSpatialLanes>(end, x, [&](auto n, uint32_t c) {
            Ops::template sq8<decltype(n)::value>(a + c, b + c, part);
        });
        if (x < end)
            extra += sum_squared_diff(a + x, 0, b + x, 0, end - x, 1);
        if (++added == batch) {
            acc   = Ops::widen(acc, part);
            part  = Ops::zero_part();
            added = 0;
        }
    };
    for (uint32_t y = 0; y < height; ++y, a += a_stride, b += b_stride) {
        if (width <= kSegment)
            segment(0, width);
        else
            for (uint32_t x0 = 0; x0 < width; x0 += kSegment)
                segment(x0, width - x0 > kSegment ? x0 + kSegment : width);
    }
    return Ops::total(Ops::widen(acc, part)) + extra;
}

/* pair[0] = sum (a - b)^2 modulo 2^64, pair[1] = sum a^2 (energy only when
 * b is null: both elements get it). */
template <class Ops>
inline void distortion32(const int32_t *a, ptrdiff_t a_stride, const int32_t *b, ptrdiff_t b_stride, uint64_t pair[2],
                         uint32_t width, uint32_t height) {
    auto     dist = Ops::zero(), energy = Ops::zero();
    uint64_t extra_dist = 0, extra_energy = 0;
    for (uint32_t y = 0; y < height; ++y, a += a_stride, b += b ? b_stride : 0) {
        uint32_t x = 0;
        walk_columns<Ops::kCoeffLanes>(width, x, [&](auto n, uint32_t c) {
            constexpr uint32_t N = decltype(n)::value;
            if (b)
                Ops::template sq32<N>(a + c, b + c, dist, energy);
            else
                Ops::template energy32<N>(a + c, energy);
        });
        extra_energy += sum_squares_block(a + x, 0, width - x, 1);
        if (b)
            extra_dist += sum_squared_diff(a + x, 0, b + x, 0, width - x, 1);
    }
    pair[1] = Ops::total(energy) + extra_energy;
    pair[0] = b ? Ops::total(dist) + extra_dist : pair[1];
}

} // namespace simd_body
} // namespace ryx

/* The level's entry points on its Ops. */
#define RYX_RESIDUAL_DISTORTION_KERNELS(level, Ops)                                                                 \
    extern "C" void ryx_residual_kernel8bit_##level(const uint8_t *input, uint32_t input_stride, const uint8_t *pred, \
                                                    uint32_t pred_stride, int16_t *residual,                        \
                                                    uint32_t residual_stride, uint32_t width, uint32_t height) {    \
        if (!ryx::simd_body::residual8<Ops>(input, input_stride, pred, pred_stride, residual, residual_stride,      \
                                            width, height))                                                          \
            ryx_residual_kernel8bit_c(input, input_stride, pred, pred_stride, residual, residual_stride, width,     \
                                      height);                                                                       \
    }                                                                                                                \
    extern "C" uint64_t ryx_full_distortion_kernel16_bits_##level(                                                   \
        const uint16_t *input, uint32_t input_offset, uint32_t input_stride, const uint16_t *recon,                  \
        int32_t recon_offset, uint32_t recon_stride, uint32_t width, uint32_t height) {                              \
        return ryx::simd_body::distortion<Ops>(input + input_offset, input_stride, recon + recon_offset,            \
                                               recon_stride, width, height);                                         \
    }                                                                                                                \
    extern "C" uint64_t ryx_spatial_full_distortion_kernel_##level(                                                  \
        const uint8_t *input, uint32_t input_offset, uint32_t input_stride, const uint8_t *recon,                    \
        int32_t recon_offset, uint32_t recon_stride, uint32_t width, uint32_t height) {                              \
        return ryx::simd_body::spatial_distortion<Ops>(input + input_offset, input_stride, recon + recon_offset,    \
                                                       recon_stride, width, height);                                 \
    }                                                                                                                \
    extern "C" void ryx_full_distortion_kernel32_bits_##level(const int32_t *coeff, uint32_t coeff_stride,           \
                                                              const int32_t *recon_coeff,                            \
                                                              uint32_t recon_coeff_stride, uint64_t pair[2],         \
                                                              uint32_t width, uint32_t height) {                     \
        ryx::simd_body::distortion32<Ops>(coeff, coeff_stride, recon_coeff, recon_coeff_stride, pair, width,        \
                                          height);                                                                   \
    }                                                                                                                \
    extern "C" void ryx_full_distortion_kernel_cbf_zero32_bits_##level(                                              \
        const int32_t *coeff, uint32_t coeff_stride, uint64_t pair[2], uint32_t width, uint32_t height) {            \
        ryx::simd_body::distortion32<Ops>(coeff, coeff_stride, nullptr, 0, pair, width, height);                    \
    }

#endif
