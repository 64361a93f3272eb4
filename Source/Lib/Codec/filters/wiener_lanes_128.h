/*
 * 128-bit lane operations of the Wiener convolution (wiener_lanes.h), one row
 * per vector, SSE2 instructions only; a level with byte alignment derives
 * from it and replaces window. Internal linkage: each including level keeps
 * its own copy, compiled with its own flags.
 */
#ifndef RYX_WIENER_LANES_128_H
#define RYX_WIENER_LANES_128_H

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

namespace {

// Supplies the primitives that the shared convolution template calls, at one row of eight 16-bit
// lanes per step. Because kRows is 1, the stride and row-count arguments go unused and no last row
// is ever repeated. Loads widen or reinterpret samples to signed 16 bits, and the stores do the
// final clamping to the pixel range.
struct WienerOps128 {
    using V                       = __m128i;
    static constexpr int32_t kRows = 1;

    static V load(const uint8_t *p, ptrdiff_t, int32_t) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
    }
    // The bits are reinterpreted as signed, so samples must stay at or below 32767 for madd to
    // read them correctly; served() ensures this by limiting bd to 15.
    static V load(const uint16_t *p, ptrdiff_t, int32_t) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static V load(const int16_t *p, ptrdiff_t, int32_t) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store_im(int16_t *p, ptrdiff_t, V v, int32_t) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    // Unsigned saturation in the pack already clamps to 0..255, so max is ignored; only the low 8
    // bytes are written.
    static void store_out(uint8_t *p, ptrdiff_t, V v, V, int32_t) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(v, v));
    }
    static void store_out(uint16_t *p, ptrdiff_t, V v, V max, int32_t) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), max));
    }
    // K is a template parameter because the byte shifts need compile-time counts. For K = 2, lo
    // moves down 4 bytes, putting samples 2..7 in lanes 0..5, and hi moves up 12 bytes, putting
    // samples 8 and 9 in lanes 6 and 7.
    template <int K> static V window(V lo, V hi) {
        if (K == 0)
            return lo;
        return _mm_or_si128(_mm_srli_si128(lo, 2 * K), _mm_slli_si128(hi, 16 - 2 * K));
    }
    static V shift_hi(V v) { return _mm_srli_si128(v, 2); }
    static V set16(int16_t v) { return _mm_set1_epi16(v); }
    static V set32(int32_t v) { return _mm_set1_epi32(v); }
    static V madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sra32(V a, int32_t n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm_max_epi16(a, b); }
};

} // namespace

#endif
