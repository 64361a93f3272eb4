/*
 * Test-only: the AVX-512 intrinsics through SIMDe's emulation, for the build
 * that runs the AVX-512 kernels on processors without AVX-512
 * (RYX_EMULATE_AVX512). Forced in front of every source of the AVX-512
 * folder in that build; the intrinsics SIMDe lacks are supplied here, each
 * as SIMDe would name it, with the native name mapped onto it.
 */
#ifndef RYX_TEST_AVX512_EMULATION_H
#define RYX_TEST_AVX512_EMULATION_H

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#include <stdint.h>
#include <string.h>

/* Signed 16-bit greater-than into a 32-lane mask (absent from SIMDe 0.7.4). */
static inline simde__mmask32 ryx_simde_mm512_cmpgt_epi16_mask(simde__m512i a, simde__m512i b) {
    int16_t x[32], y[32];
    simde_mm512_storeu_si512(x, a);
    simde_mm512_storeu_si512(y, b);
    simde__mmask32 m = 0;
    for (int i = 0; i < 32; ++i)
        if (x[i] > y[i])
            m |= (simde__mmask32)1 << i;
    return m;
}
#undef _mm512_cmpgt_epi16_mask
#define _mm512_cmpgt_epi16_mask(a, b) ryx_simde_mm512_cmpgt_epi16_mask(a, b)

/* Arithmetic right shift of 32-bit lanes by the low 64 bits of count (absent
 * from SIMDe 0.7.4): counts above 31 fill with the sign. */
static inline simde__m512i ryx_simde_mm512_sra_epi32(simde__m512i a, simde__m128i count) {
    int32_t  x[16];
    uint64_t n;
    simde_mm512_storeu_si512(x, a);
    simde_mm_storel_epi64((simde__m128i *)&n, count);
    for (int i = 0; i < 16; ++i) x[i] = x[i] >> (n > 31 ? 31 : n);
    return simde_mm512_loadu_si512(x);
}
#undef _mm512_sra_epi32
#define _mm512_sra_epi32(a, count) ryx_simde_mm512_sra_epi32(a, count)

/* The N lanes of type From in a, each converted to To (extended, or
 * truncated to its low bits), as the vector R: the lane conversions below. */
template <class From, class To, int N, class R, class A> static inline R ryx_simde_convert_lanes(A a) {
    From x[N];
    To   y[N];
    R    r;
    static_assert(sizeof(x) <= sizeof(A) && sizeof(y) == sizeof(R), "lane counts of the conversion");
    memcpy(x, &a, sizeof(x));
    for (int i = 0; i < N; ++i) y[i] = (To)x[i];
    memcpy(&r, y, sizeof(r));
    return r;
}

/* Sign extension of sixteen 16-bit lanes to 32 bits (absent from SIMDe 0.7.4). */
static inline simde__m512i ryx_simde_mm512_cvtepi16_epi32(simde__m256i a) {
    return ryx_simde_convert_lanes<int16_t, int32_t, 16, simde__m512i>(a);
}
#undef _mm512_cvtepi16_epi32
#define _mm512_cvtepi16_epi32(a) ryx_simde_mm512_cvtepi16_epi32(a)

/* Masked byte loads (absent from SIMDe 0.7.4): only the selected bytes are
 * read, as the processor does, so a block ending on the last byte of a
 * buffer stays inside it; the others come from src (zero for maskz). */
static inline simde__m512i ryx_simde_mm512_mask_loadu_epi8(simde__m512i src, simde__mmask64 k, const void *p) {
    uint8_t b[64];
    memcpy(b, &src, sizeof(b));
    for (int i = 0; i < 64; ++i)
        if ((k >> i) & 1)
            b[i] = static_cast<const uint8_t *>(p)[i];
    simde__m512i v;
    memcpy(&v, b, sizeof(v));
    return v;
}
static inline simde__m512i ryx_simde_mm512_maskz_loadu_epi8(simde__mmask64 k, const void *p) {
    return ryx_simde_mm512_mask_loadu_epi8(simde_mm512_setzero_si512(), k, p);
}
#undef _mm512_mask_loadu_epi8
#undef _mm512_maskz_loadu_epi8
#define _mm512_mask_loadu_epi8(src, k, p) ryx_simde_mm512_mask_loadu_epi8(src, k, p)
#define _mm512_maskz_loadu_epi8(k, p) ryx_simde_mm512_maskz_loadu_epi8(k, p)

/* SIMDe 0.7.4 maps _mm512_madd_epi16 onto its four-argument form; the plain
 * 16 x 16 -> 32-bit pair sum, pairs wrapping as the instruction does. */
static inline simde__m512i ryx_simde_mm512_madd_epi16(simde__m512i a, simde__m512i b) {
    int16_t x[32], y[32];
    int32_t r[16];
    simde_mm512_storeu_si512(x, a);
    simde_mm512_storeu_si512(y, b);
    for (int i = 0; i < 16; ++i)
        r[i] = (int32_t)((uint32_t)(x[2 * i] * y[2 * i]) + (uint32_t)(x[2 * i + 1] * y[2 * i + 1]));
    return simde_mm512_loadu_si512(r);
}
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) ryx_simde_mm512_madd_epi16(a, b)

/* Byte alignment within each 128-bit lane (absent from SIMDe 0.7.4): lane i
 * of the result is bytes n..n + 15 of lane i of hi:lo (zero past 31). */
static inline simde__m512i ryx_simde_mm512_alignr_epi8(simde__m512i hi, simde__m512i lo, int n) {
    uint8_t a[64], b[64], r[64];
    simde_mm512_storeu_si512(a, hi);
    simde_mm512_storeu_si512(b, lo);
    for (int lane = 0; lane < 4; ++lane)
        for (int j = 0; j < 16; ++j) {
            const int k       = j + n;
            r[16 * lane + j] = k < 16 ? b[16 * lane + k] : k < 32 ? a[16 * lane + k - 16] : 0;
        }
    return simde_mm512_loadu_si512(r);
}
#undef _mm512_alignr_epi8
#define _mm512_alignr_epi8(hi, lo, n) ryx_simde_mm512_alignr_epi8(hi, lo, n)

/* Zero extension of 32 bytes to 16-bit lanes and of 16 bytes to 32-bit lanes
 * (absent from SIMDe 0.7.4). */
static inline simde__m512i ryx_simde_mm512_cvtepu8_epi16(simde__m256i a) {
    return ryx_simde_convert_lanes<uint8_t, uint16_t, 32, simde__m512i>(a);
}
static inline simde__m512i ryx_simde_mm512_cvtepu8_epi32(simde__m128i a) {
    return ryx_simde_convert_lanes<uint8_t, uint32_t, 16, simde__m512i>(a);
}
#undef _mm512_cvtepu8_epi16
#undef _mm512_cvtepu8_epi32
#define _mm512_cvtepu8_epi16(a) ryx_simde_mm512_cvtepu8_epi16(a)
#define _mm512_cvtepu8_epi32(a) ryx_simde_mm512_cvtepu8_epi32(a)

/* Zero extension of sixteen 16-bit lanes to 32 bits (absent from SIMDe 0.7.4). */
static inline simde__m512i ryx_simde_mm512_cvtepu16_epi32(simde__m256i a) {
    return ryx_simde_convert_lanes<uint16_t, uint32_t, 16, simde__m512i>(a);
}
#undef _mm512_cvtepu16_epi32
#define _mm512_cvtepu16_epi32(a) ryx_simde_mm512_cvtepu16_epi32(a)

/* Truncation of sixteen 32-bit lanes to 16 bits (absent from SIMDe 0.7.4). */
static inline simde__m256i ryx_simde_mm512_cvtepi32_epi16(simde__m512i a) {
    return ryx_simde_convert_lanes<uint32_t, uint16_t, 16, simde__m256i>(a);
}
#undef _mm512_cvtepi32_epi16
#define _mm512_cvtepi32_epi16(a) ryx_simde_mm512_cvtepi32_epi16(a)

/* Arithmetic right shift of 32-bit lanes by an immediate (absent from SIMDe
 * 0.7.4): the shift by a count above. */
#undef _mm512_srai_epi32
#define _mm512_srai_epi32(a, n) ryx_simde_mm512_sra_epi32(a, simde_mm_cvtsi32_si128((int)(n)))

/* 128-bit lane selection from two vectors: SIMDe 0.7.4 defines it without
 * mapping the native name. */
#undef _mm512_shuffle_i64x2
#define _mm512_shuffle_i64x2(a, b, imm8) simde_mm512_shuffle_i64x2(a, b, imm8)

#endif
