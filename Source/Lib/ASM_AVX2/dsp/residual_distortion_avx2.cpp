/*
 * AVX2 residuals of 8- and 16-bit samples, the full distortions of 16-bit samples
 * and 32-bit coefficients and the block SSE of 8- and 16-bit samples, on the shared lane-generic bodies: 16 samples or
 * 8 coefficients per step, the 128-bit steps for narrower remainders.
 */
#include <immintrin.h>
#include <string.h>

#include "dsp/residual.h"
#include "dsp/picture_copy.h"
#include "dsp/residual_distortion_body.h"
#include "dsp/sum_squares.h"
#include "transform/quantize.h"

namespace {

// Copies exactly four bytes, so no alignment is needed and nothing past them is read; the upper
// twelve bytes of the vector are zero.
inline __m128i load4(const void *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i load8(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }
inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline __m256i load32(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }

/* d^2 modulo 2^64 of each 64-bit lane: lo^2 + 2 lo hi 2^32. */
inline __m256i square64(__m256i d) {
    // With d = hi 2^32 + lo the hi^2 term is a multiple of 2^64 and drops out, so a negative d
    // needs no sign handling. For d = -3, lo^2 leaves 9 - 6 x 2^32 and the cross term adds 6 x
    // 2^32, giving 9.
    const __m256i cross = _mm256_mul_epu32(_mm256_srli_epi64(d, 32), d);
    return _mm256_add_epi64(_mm256_mul_epu32(d, d), _mm256_slli_epi64(cross, 33));
}

/* n samples (4, 8 or 16) zero-extended to 16 bits. */
template <uint32_t N> inline __m256i widen8(const uint8_t *p) {
    // For N of 4 or 8 the loads zero the unused bytes, so the spare 16-bit lanes are zero in both
    // operands and add nothing to a difference or a sum.
    return _mm256_cvtepu8_epi16(N == 4 ? load4(p) : N == 8 ? load8(p) : load16(p));
}
/* n coefficients (4 or 8) of a row, sign-extended to 64 bits, in halves. */
template <uint32_t N> inline __m256i widen32(const int32_t *p, int half) {
    // With N = 4 there is one half only and the index is ignored; callers loop N / 4 times.
    return _mm256_cvtepi32_epi64(N == 4 ? load16(p) : load16(p + 4 * half));
}

// The AVX2 steps handed to the shared bodies as a template argument. N is the number of samples or
// coefficients one call takes, and the accumulators are vectors that the caller holds between
// calls.
struct Ops {
    using Acc = __m256i;
    static constexpr uint32_t kResidualLanes = 16, kCoeffLanes = 8;
    // The pointer only selects the overload by sample type; the count equals the largest N that
    // the matching sq handles.
    static constexpr uint32_t lanes(const uint8_t *) { return 32; }
    static constexpr uint32_t lanes(const uint16_t *) { return 16; }

    template <uint32_t N> static void residual(const uint8_t *in, const uint8_t *pred, int16_t *res) {
        // Byte differences lie in -255..255 and fit int16_t. The store narrows with N, so exactly
        // N residuals are written.
        const __m256i d = _mm256_sub_epi16(widen8<N>(in), widen8<N>(pred));
        if (N == 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(res), d);
        else if (N == 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(res), _mm256_castsi256_si128(d));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i *>(res), _mm256_castsi256_si128(d));
    }

    /* 16-bit samples: the difference wraps modulo 2^16 as the scalar one does. */
    template <uint32_t N> static void residual(const uint16_t *in, const uint16_t *pred, int16_t *res) {
        if (N == 16) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(res), _mm256_sub_epi16(load32(in), load32(pred)));
        } else {
            const __m128i d = N == 8 ? _mm_sub_epi16(load16(in), load16(pred)) : _mm_sub_epi16(load8(in), load8(pred));
            if (N == 8)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(res), d);
            else
                _mm_storel_epi64(reinterpret_cast<__m128i *>(res), d);
        }
    }

    static Acc      zero() { return _mm256_setzero_si256(); }
    static uint64_t total(Acc acc) {
        // Folds the four 64-bit lanes into two, then one; the last addition is unsigned, so it
        // wraps instead of overflowing.
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        return (uint64_t)_mm_cvtsi128_si64(s) + (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s));
    }

    // Adds the squared differences to acc and returns true, or returns false with acc untouched
    // when a difference is too large for the signed multiply.
    template <uint32_t N> static bool sq(const uint16_t *a, const uint16_t *b, Acc &acc) {
        __m128i lo, hi;
        if (N == 16) {
            const __m256i va = load32(a), vb = load32(b);
            const __m256i d  = _mm256_sub_epi16(_mm256_max_epu16(va, vb), _mm256_min_epu16(va, vb));
            // The mask keeps the top bit of each 16-bit lane, set when the difference is 32768 or
            // more. The multiply would read 40000 as -25536 and add 652087296 instead of
            // 1600000000.
            if ((uint32_t)_mm256_movemask_epi8(d) & 0xAAAAAAAAu)
                return false;
            // Each difference is now at most 32767, so a pair of squares reaches at most
            // 2147352578.
            const __m256i m = _mm256_madd_epi16(d, d);
            lo              = _mm256_castsi256_si128(m);
            hi              = _mm256_extracti128_si256(m, 1);
        } else {
            const __m128i va = N == 4 ? load8(a) : load16(a), vb = N == 4 ? load8(b) : load16(b);
            const __m128i d  = _mm_sub_epi16(_mm_max_epu16(va, vb), _mm_min_epu16(va, vb));
            if (_mm_movemask_epi8(d) & 0xAAAA)
                return false;
            lo = _mm_madd_epi16(d, d);
            // A zero upper half lets the narrow steps share the accumulation below with the
            // 16-sample step.
            hi = _mm_setzero_si128();
        }
        // Pair sums below 2^31: widened without sign.
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_cvtepu32_epi64(lo), _mm256_cvtepu32_epi64(hi)));
        return true;
    }

    // Byte differences can't reach the limit that the 16-bit overload tests for, so the result is
    // true for every N, and the two nested calls can drop it.
    template <uint32_t N> static bool sq(const uint8_t *a, const uint8_t *b, Acc &acc) {
        if (N == 32) {
            sq<16>(a, b, acc);
            sq<16>(a + 16, b + 16, acc);
        } else {
            // Squares of at most 65025, pair sums far below 2^31.
            const __m256i d = _mm256_sub_epi16(widen8<N == 32 ? 16 : N>(a), widen8<N == 32 ? 16 : N>(b));
            const __m256i m = _mm256_madd_epi16(d, d);
            acc             = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(m)),
                                                                     _mm256_cvtepu32_epi64(_mm256_extracti128_si256(m, 1))));
        }
        return true;
    }

    static constexpr uint32_t kSpatialLanes = 32;
    using Part                              = __m256i;
    static Part zero_part() { return _mm256_setzero_si256(); }
    // Moves the eight 32-bit sums of a Part into the four 64-bit lanes. The Part is passed by
    // value and keeps its sums, so further steps must start from zero_part() or they are counted
    // twice.
    static Acc  widen(Acc acc, Part part) {
        return _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(part)),
                                                      _mm256_cvtepu32_epi64(_mm256_extracti128_si256(part, 1))));
    }
    // Cheaper than sq because it stays in 32-bit lanes, but the caller must widen in time. A
    // 32-sample step adds up to 4 x 65025 = 260100 to a lane, so an unsigned lane holds 16512 such
    // steps.
    template <uint32_t N> static void sq8(const uint8_t *a, const uint8_t *b, Part &part) {
        if (N == 32) {
            // |a - b| as the byte maximum minus the minimum, squared in pairs.
            const __m256i va = load32(a), vb = load32(b), z = _mm256_setzero_si256();
            const __m256i d  = _mm256_sub_epi8(_mm256_max_epu8(va, vb), _mm256_min_epu8(va, vb));
            // Unpacking works within each 128-bit half and so reorders the samples, which doesn't
            // matter to a sum.
            const __m256i lo = _mm256_unpacklo_epi8(d, z), hi = _mm256_unpackhi_epi8(d, z);
            part = _mm256_add_epi32(part, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
        } else {
            // This branch is also compiled for N = 32, where it never runs; the clamp keeps widen8
            // to the widths it loads.
            const __m256i d = _mm256_sub_epi16(widen8<N == 32 ? 16 : N>(a), widen8<N == 32 ? 16 : N>(b));
            part            = _mm256_add_epi32(part, _mm256_madd_epi16(d, d));
        }
    }

    template <uint32_t N> static void sq32(const int32_t *a, const int32_t *b, Acc &dist, Acc &energy) {
        for (int half = 0; half < (int)N / 4; ++half) {
            const __m256i a64 = widen32<N>(a, half), b64 = widen32<N>(b, half);
            // The multiply reads the low 32 bits of each lane as signed, which is the original
            // coefficient, so the product is exact. Energy is taken from a alone.
            energy = _mm256_add_epi64(energy, _mm256_mul_epi32(a64, a64));
            // A difference can need 33 bits, so the signed 32-bit multiply won't do: 2147483647 -
            // (-2147483648) is 4294967295, whose low half would be read as -1.
            dist   = _mm256_add_epi64(dist, square64(_mm256_sub_epi64(a64, b64)));
        }
    }
    template <uint32_t N> static void energy32(const int32_t *a, Acc &energy) {
        for (int half = 0; half < (int)N / 4; ++half) {
            const __m256i a64 = widen32<N>(a, half);
            energy = _mm256_add_epi64(energy, _mm256_mul_epi32(a64, a64));
        }
    }
};

} // namespace

RYX_RESIDUAL_DISTORTION_KERNELS(avx2, Ops)

/* The block widths in this level's steps, any height; any other width as
 * the scalar kernel does it. */
extern "C" void ryx_residual_kernel16bit_avx2(const uint16_t *input, uint32_t input_stride, const uint16_t *pred,
                                              uint32_t pred_stride, int16_t *residual, uint32_t residual_stride,
                                              uint32_t width, uint32_t height) {
    // A false result hands the whole block, with unchanged arguments, to the scalar kernel.
    if (!ryx::simd_body::residual16<Ops>(input, input_stride, pred, pred_stride, residual, residual_stride, width,
                                         height))
        ryx_residual_kernel16bit_c(input, input_stride, pred, pred_stride, residual, residual_stride, width, height);
}

extern "C" int64_t ryx_aom_sse_avx2(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride,
                                    int32_t width, int32_t height) {
    // Must come before the casts below, where a width of -1 would turn into 4294967295.
    if (width <= 0 || height <= 0)
        return 0;
    return (int64_t)ryx::simd_body::distortion<Ops>(a, a_stride, b, b_stride, (uint32_t)width, (uint32_t)height);
}

extern "C" int64_t ryx_aom_highbd_sse_avx2(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride,
                                           int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return 0;
    // The uint16_t pointers select the sq overload that can refuse a step with large differences.
    return (int64_t)ryx::simd_body::distortion<Ops>(a, a_stride, b, b_stride, (uint32_t)width, (uint32_t)height);
}

/* The coefficient distortion of one row of block_size values: 64-bit
 * differences and squares, so any coefficients give the scalar totals. */
int64_t ryx_av1_block_error_avx2(const int32_t *coeff, const int32_t *dqcoeff, intptr_t block_size,
                                 int64_t *ssz) {
    // The size is cast to 32 bits below, where 2^32 + 16 would shrink to 16; such sizes, and those
    // of zero or less, go to the scalar kernel.
    if (block_size <= 0 || block_size > (intptr_t)UINT32_MAX)
        return ryx_av1_block_error_c(coeff, dqcoeff, block_size, ssz);
    uint64_t pair[2];
    // A single row is passed, so both strides can be 0. The first total is returned as the
    // distortion and the second, the energy of coeff, goes to ssz.
    ryx::simd_body::distortion32<Ops>(coeff, 0, dqcoeff, 0, pair, (uint32_t)block_size, 1);
    *ssz = (int64_t)pair[1];
    return (int64_t)pair[0];
}

/* The residual of the block widths in this level's steps; any other width,
 * or a stride the body cannot take, as the SSE2 pointer value does it. */
extern "C" void ryx_aom_subtract_block_avx2(int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                                            const uint8_t *src, ptrdiff_t src_stride, const uint8_t *pred,
                                            ptrdiff_t pred_stride) {
    // A stride must survive the cast to uint32_t; a negative one, as for a bottom-up picture,
    // takes the fallback.
    auto fits = [](ptrdiff_t s) { return s >= 0 && s <= (ptrdiff_t)UINT32_MAX; };
    // The range tests stand before the call, so the casts in its arguments are evaluated only for
    // values that fit.
    if (rows >= 0 && cols >= 16 && fits(diff_stride) && fits(src_stride) && fits(pred_stride) &&
        ryx::simd_body::residual8<Ops>(src, (uint32_t)src_stride, pred, (uint32_t)pred_stride, diff,
                                       (uint32_t)diff_stride, (uint32_t)cols, (uint32_t)rows))
        return;
    // Reached for under 16 columns, an unfit stride or a width the body refuses; the strides go on
    // with their sign intact.
    ryx_aom_subtract_block_sse2_or_c(rows, cols, diff, diff_stride, src, src_stride, pred, pred_stride);
}
