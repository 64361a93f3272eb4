/*
 * AVX-512 8-bit sub-pixel convolutions: single reference (2-D, horizontal,
 * vertical, copy) and compound (the same four, storing into or averaging
 * with the compound buffer).
 *
 * The shared wide-block bodies (convolve_lanes.h) with four lanes: 32
 * outputs a step for the 2-D, horizontal and compound-copy kernels, 64
 * columns for the vertical ones and the copy. Narrower blocks go to the AVX2
 * entries, whose vectors they fill. Every entry first hands a call outside
 * the served set (an unlisted width or height, a filter whose sums would not
 * be exact, other rounding) to the scalar kernel, so no width ever runs on
 * another width's path; any height is served, one row at a time.
 */
/* GCC 12's AVX-512 headers start their results from an undefined register,
 * which -Wmaybe-uninitialized reports inside the headers. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#include <string.h>

#include "prediction/convolve.h"
#include "prediction/convolve_lanes.h"

namespace {

inline int64_t bytes8(const uint8_t *p) {
    int64_t v;
    memcpy(&v, p, 8);
    return v;
}

struct Ops {
    using V                        = __m512i;
    static constexpr int32_t kLanes = 4;

    static V    load(const void *p) { return _mm512_loadu_si512(p); }
    static void store(void *p, V v) { _mm512_storeu_si512(p, v); }
    static V    load_widened(const uint8_t *p) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    }
    static V hwindow(const uint8_t *s) {
        return _mm512_set_epi64(bytes8(s + 28), bytes8(s + 21), bytes8(s + 20), bytes8(s + 13), bytes8(s + 12),
                                bytes8(s + 5), bytes8(s + 4), bytes8(s - 3));
    }
    static void lane_lows(uint8_t *d, V v) {
        const V q = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm512_castsi512_si256(q));
    }
    /* Lane i of lo holds columns 16i .. 16i + 7, of hi 16i + 8 .. 16i + 15. */
    static void in_order(V lo, V hi, V *a, V *b) {
        *a = _mm512_permutex2var_epi64(lo, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), hi);
        *b = _mm512_permutex2var_epi64(lo, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), hi);
    }
    static V set16(int16_t v) { return _mm512_set1_epi16(v); }
    static V set32(int32_t v) { return _mm512_set1_epi32(v); }
    static V zero() { return _mm512_setzero_si512(); }
    static V add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    template <int N> static V sra16(V a) { return _mm512_srai_epi16(a, N); }
    template <int N> static V sra32(V a) { return _mm512_srai_epi32(a, N); }
    template <int N> static V sll16(V a) { return _mm512_slli_epi16(a, N); }
    static V shuffle8(V a, V m) { return _mm512_shuffle_epi8(a, m); }
    static V maddubs(V a, V b) { return _mm512_maddubs_epi16(a, b); }
    static V madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V mullo32(V a, V b) { return _mm512_mullo_epi32(a, b); }
    static V unpacklo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V unpackhi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    static V unpacklo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    static V packs32(V a, V b) { return _mm512_packs_epi32(a, b); }
    static V packus32(V a, V b) { return _mm512_packus_epi32(a, b); }
    static V packus16(V a, V b) { return _mm512_packus_epi16(a, b); }
};

/* The narrowest width each body takes. */
constexpr int32_t kOutputStep = 8 * Ops::kLanes, kColumnStep = 16 * Ops::kLanes;

} // namespace

/* The first statement of an entry: blocks narrower than `step` go to the
 * AVX2 entry of the kernel, calls outside the served set to the scalar one. */
#define RYX_CONVOLVE_AVX512_ROUTE(step, name, kind)                                                              \
    do {                                                                                                         \
        if (w < (step)) {                                                                                        \
            name##_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4,   \
                        subpel_y_q4, conv_params);                                                               \
            return;                                                                                              \
        }                                                                                                        \
        RYX_CONVOLVE_SCALAR_UNLESS_SERVED(kind, name##_c);                                                       \
    } while (0)

extern "C" {

void ryx_av1_convolve_2d_sr_avx512(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_AVX512_ROUTE(kOutputStep, ryx_av1_convolve_2d_sr, CONVOLVE_2D_SR);
    convolve_lanes::convolve_2d_sr<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                        subpel_x_q4, subpel_y_q4);
}

void ryx_av1_convolve_x_sr_avx512(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_AVX512_ROUTE(kOutputStep, ryx_av1_convolve_x_sr, CONVOLVE_X_SR);
    convolve_lanes::convolve_x_sr<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_x, subpel_x_q4);
}

/* Like the scalar kernel, conv_params is not read. */
void ryx_av1_convolve_y_sr_avx512(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_AVX512_ROUTE(kColumnStep, ryx_av1_convolve_y_sr, CONVOLVE_Y_SR);
    convolve_lanes::convolve_y_sr<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_y, subpel_y_q4);
}

/* Like the scalar kernel, reads neither filters nor conv_params. */
void ryx_av1_convolve_2d_copy_sr_avx512(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_AVX512_ROUTE(kColumnStep, ryx_av1_convolve_2d_copy_sr, CONVOLVE_COPY_SR);
    convolve_lanes::copy_sr<Ops>(src, src_stride, dst, dst_stride, w, h);
}

void ryx_av1_jnt_convolve_2d_avx512(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_AVX512_ROUTE(kOutputStep, ryx_av1_jnt_convolve_2d, CONVOLVE_JNT_2D);
    convolve_lanes::jnt_convolve_2d<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                         subpel_x_q4, subpel_y_q4, conv_params);
}

void ryx_av1_jnt_convolve_x_avx512(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_AVX512_ROUTE(kOutputStep, ryx_av1_jnt_convolve_x, CONVOLVE_JNT_X);
    convolve_lanes::jnt_convolve_x<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_x, subpel_x_q4,
                                        conv_params);
}

void ryx_av1_jnt_convolve_y_avx512(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_AVX512_ROUTE(kColumnStep, ryx_av1_jnt_convolve_y, CONVOLVE_JNT_Y);
    convolve_lanes::jnt_convolve_y<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_y, subpel_y_q4,
                                        conv_params);
}

void ryx_av1_jnt_convolve_2d_copy_avx512(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_AVX512_ROUTE(kOutputStep, ryx_av1_jnt_convolve_2d_copy, CONVOLVE_JNT_COPY);
    convolve_lanes::jnt_copy<Ops>(src, src_stride, dst, dst_stride, w, h, conv_params);
}

} // extern "C"
