/*
 * AVX-512 residual of 8-bit samples and spatial distortion of 8-bit areas on
 * the shared lane-generic bodies: 32 residual samples and 64 distortion
 * samples per step, the 256- and 128-bit steps for narrower remainders, so
 * every load and store covers exactly the area's bytes.
 */
/* GCC 12's AVX-512 headers start their results from an undefined register,
 * which -Wmaybe-uninitialized reports inside the headers. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#include <string.h>

#include "dsp/picture_copy.h"
#include "dsp/residual.h"
#include "dsp/residual_distortion_body.h"

namespace {

inline __m128i load4(const void *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i load8(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }
inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline __m256i load32(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
inline __m512i load64(const void *p) { return _mm512_loadu_si512(p); }

/* n samples (4, 8 or 16) zero-extended to 16 bits in 256 bits. */
template <uint32_t N> inline __m256i widen8(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(N == 4 ? load4(p) : N == 8 ? load8(p) : load16(p));
}

struct Ops {
    using Acc  = __m512i;
    using Part = __m512i;
    static constexpr uint32_t kResidualLanes = 32, kSpatialLanes = 64;

    template <uint32_t N> static void residual(const uint8_t *in, const uint8_t *pred, int16_t *res) {
        if constexpr (N == 32) {
            _mm512_storeu_si512(res, _mm512_sub_epi16(_mm512_cvtepu8_epi16(load32(in)), _mm512_cvtepu8_epi16(load32(pred))));
        } else {
            const __m256i d = _mm256_sub_epi16(widen8<N>(in), widen8<N>(pred));
            if (N == 16)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(res), d);
            else if (N == 8)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(res), _mm256_castsi256_si128(d));
            else
                _mm_storel_epi64(reinterpret_cast<__m128i *>(res), _mm256_castsi256_si128(d));
        }
    }

    static Acc  zero() { return _mm512_setzero_si512(); }
    static Part zero_part() { return _mm512_setzero_si512(); }
    /* Lanes added through memory (the lane-extraction intrinsics trip the
     * compiler's uninitialised-value warning). */
    static uint64_t total(Acc acc) {
        alignas(64) uint64_t lanes[8];
        _mm512_store_si512(reinterpret_cast<void *>(lanes), acc);
        uint64_t sum = 0;
        for (uint64_t l : lanes) sum += l;
        return sum;
    }
    /* Even and odd 32-bit lanes zero-extended (the interleaves stay within
     * 128-bit lanes; the order does not matter to the sum). */
    static Acc widen(Acc acc, Part part) {
        const __m512i z = _mm512_setzero_si512();
        return _mm512_add_epi64(acc, _mm512_add_epi64(_mm512_unpacklo_epi32(part, z), _mm512_unpackhi_epi32(part, z)));
    }
    template <uint32_t N> static void sq8(const uint8_t *a, const uint8_t *b, Part &part) {
        if constexpr (N == 64) {
            // |a - b| as the byte maximum minus the minimum, squared in pairs.
            const __m512i va = load64(a), vb = load64(b), z = _mm512_setzero_si512();
            const __m512i d  = _mm512_sub_epi8(_mm512_max_epu8(va, vb), _mm512_min_epu8(va, vb));
            const __m512i lo = _mm512_unpacklo_epi8(d, z), hi = _mm512_unpackhi_epi8(d, z);
            part = _mm512_add_epi32(part, _mm512_add_epi32(_mm512_madd_epi16(lo, lo), _mm512_madd_epi16(hi, hi)));
        } else if constexpr (N == 32) {
            const __m512i d = _mm512_sub_epi16(_mm512_cvtepu8_epi16(load32(a)), _mm512_cvtepu8_epi16(load32(b)));
            part            = _mm512_add_epi32(part, _mm512_madd_epi16(d, d));
        } else {
            // |a - b| in 32-bit lanes, whose high halves are then zero: the
            // pair multiply gives each square.
            const __m128i va = N == 4 ? load4(a) : N == 8 ? load8(a) : load16(a);
            const __m128i vb = N == 4 ? load4(b) : N == 8 ? load8(b) : load16(b);
            const __m512i d  = _mm512_abs_epi32(_mm512_sub_epi32(_mm512_cvtepu8_epi32(va), _mm512_cvtepu8_epi32(vb)));
            part             = _mm512_add_epi32(part, _mm512_madd_epi16(d, d));
        }
    }
};

} // namespace

extern "C" void ryx_residual_kernel8bit_avx512(const uint8_t *input, uint32_t input_stride, const uint8_t *pred,
                                               uint32_t pred_stride, int16_t *residual, uint32_t residual_stride,
                                               uint32_t width, uint32_t height) {
    if (!ryx::simd_body::residual8<Ops>(input, input_stride, pred, pred_stride, residual, residual_stride, width,
                                        height))
        ryx_residual_kernel8bit_c(input, input_stride, pred, pred_stride, residual, residual_stride, width, height);
}

extern "C" uint64_t ryx_spatial_full_distortion_kernel_avx512(const uint8_t *input, uint32_t input_offset,
                                                              uint32_t input_stride, const uint8_t *recon,
                                                              int32_t recon_offset, uint32_t recon_stride,
                                                              uint32_t width, uint32_t height) {
    return ryx::simd_body::spatial_distortion<Ops>(input + input_offset, input_stride, recon + recon_offset,
                                                   recon_stride, width, height);
}
