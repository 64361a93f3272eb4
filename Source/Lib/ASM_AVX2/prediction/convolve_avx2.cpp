/*
 * AVX2 8-bit sub-pixel convolutions: single reference (2-D, horizontal,
 * vertical, copy) and compound (the same four, storing into or averaging
 * with the compound buffer).
 *
 * From 16 outputs a row (32 columns for the vertical kernels and the copy)
 * the shared wide-block bodies (convolve_lanes.h) run with two lanes; the
 * narrower blocks have their own 128-bit paths here, with the same halved-tap
 * arithmetic and rounding. Calls outside the served set go to the scalar
 * kernel unchanged.
 */
#include <immintrin.h>
#include <string.h>

#include "prediction/convolve.h"
#include "prediction/convolve_lanes.h"

namespace {

using convolve_lanes::kCompoundOffset;
using convolve_lanes::kMaxSide;

/* Unaligned loads and stores of 2, 4 and 8 bytes. */
inline __m128i load_u16(const void *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return _mm_cvtsi32_si128(v);
}
inline __m128i load_u32(const void *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i load_u64(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }
inline void    store_u16(void *p, __m128i v) {
    const uint16_t x = (uint16_t)_mm_cvtsi128_si32(v);
    memcpy(p, &x, 2);
}
inline void store_u32(void *p, __m128i v) {
    const int32_t x = _mm_cvtsi128_si32(v);
    memcpy(p, &x, 4);
}
inline void store_u64(void *p, __m128i v) { _mm_storel_epi64(static_cast<__m128i *>(p), v); }

/* n (2, 4 or 8) bytes, n 16-bit values. */
inline __m128i load_bytes(const uint8_t *p, int32_t n) {
    return n == 8 ? load_u64(p) : n == 4 ? load_u32(p) : load_u16(p);
}
inline void store_bytes(uint8_t *p, __m128i v, int32_t n) {
    if (n == 8)
        store_u64(p, v);
    else if (n == 4)
        store_u32(p, v);
    else
        store_u16(p, v);
}
inline __m128i load_words(const uint16_t *p, int32_t n) {
    return n == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)) : n == 4 ? load_u64(p) : load_u32(p);
}
inline void store_words(uint16_t *p, __m128i v, int32_t n) {
    if (n == 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    else if (n == 4)
        store_u64(p, v);
    else
        store_u32(p, v);
}

/* A horizontal window of n (2, 4 or 8) outputs: bytes x-3 .. x+4 in the low
 * half and x+4 .. x+n+3 in the high half, so no byte past the filter's reach
 * is read. */
inline __m128i window_bytes(const uint8_t *s, int32_t n) {
    return _mm_unpacklo_epi64(load_u64(s - 3), load_bytes(s + 4, n));
}

struct Ops {
    using V                        = __m256i;
    static constexpr int32_t kLanes = 2;

    static V    load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
    static void store(void *p, V v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
    static V    load_widened(const uint8_t *p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static V hwindow(const uint8_t *s) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(window_bytes(s, 8)), window_bytes(s + 8, 8), 1);
    }
    static void lane_lows(uint8_t *d, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08)));
    }
    /* lo holds columns 0-7 | 16-23, hi 8-15 | 24-31. */
    static void in_order(V lo, V hi, V *a, V *b) {
        *a = _mm256_permute2x128_si256(lo, hi, 0x20);
        *b = _mm256_permute2x128_si256(lo, hi, 0x31);
    }
    static V set16(int16_t v) { return _mm256_set1_epi16(v); }
    static V set32(int32_t v) { return _mm256_set1_epi32(v); }
    static V zero() { return _mm256_setzero_si256(); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    template <int N> static V sra16(V a) { return _mm256_srai_epi16(a, N); }
    template <int N> static V sra32(V a) { return _mm256_srai_epi32(a, N); }
    template <int N> static V sll16(V a) { return _mm256_slli_epi16(a, N); }
    static V shuffle8(V a, V m) { return _mm256_shuffle_epi8(a, m); }
    static V maddubs(V a, V b) { return _mm256_maddubs_epi16(a, b); }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V mullo32(V a, V b) { return _mm256_mullo_epi32(a, b); }
    static V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V packus32(V a, V b) { return _mm256_packus_epi32(a, b); }
    static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
};

using Taps = convolve_lanes::Taps<Ops>;
template <int K> using HShuffles = convolve_lanes::HShuffles<Ops, K>;
using CompoundOut                = convolve_lanes::CompoundOut<Ops>;
using convolve_lanes::tap_pairs;
using convolve_lanes::with_tap_class;

/* The narrowest width each shared body takes. */
constexpr int32_t kOutputStep = 8 * Ops::kLanes, kColumnStep = 16 * Ops::kLanes;

inline __m128i low(__m256i v) { return _mm256_castsi256_si128(v); }

/* Halved class-K sums of n (2, 4 or 8) outputs of one row. */
template <int K> inline __m128i hsum_narrow(const uint8_t *s, int32_t n, const HShuffles<K> &sh, const Taps &c) {
    return low(convolve_lanes::hsum_window<Ops, K>(_mm256_castsi128_si256(window_bytes(s, n)), sh, c));
}

/* Halved class-K vertical sums of K rows of n (2, 4, 8 or 16) bytes from s
 * (the window's first row; stride in bytes): lo columns 0-7, hi 8-15 (zero
 * below 16 columns). */
template <int K>
inline void vsum_narrow(const uint8_t *s, ptrdiff_t stride, const Taps &c, int32_t n, __m128i *lo, __m128i *hi) {
    __m128i l = _mm_setzero_si128(), h = _mm_setzero_si128();
    for (int32_t k = 0; k < K / 2; ++k) {
        const uint8_t *a = s + 2 * k * stride, *b = a + stride;
        const __m128i  va = n == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(a)) : load_bytes(a, n);
        const __m128i  vb = n == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)) : load_bytes(b, n);
        l = _mm_add_epi16(l, _mm_maddubs_epi16(_mm_unpacklo_epi8(va, vb), low(c.p[k])));
        if (n == 16)
            h = _mm_add_epi16(h, _mm_maddubs_epi16(_mm_unpackhi_epi8(va, vb), low(c.p[k])));
    }
    *lo = l;
    *hi = h;
}

/* 32-bit class-K vertical sums over K rows of n (2, 4 or 8) intermediate
 * values (stride in values): lo columns 0-3, hi 4-7. */
template <int K>
inline void vsum_im_narrow(const int16_t *s, ptrdiff_t stride, const Taps &c, int32_t n, __m128i *lo, __m128i *hi) {
    __m128i l = _mm_setzero_si128(), h = _mm_setzero_si128();
    for (int32_t k = 0; k < K / 2; ++k) {
        const __m128i a = load_words(reinterpret_cast<const uint16_t *>(s + 2 * k * stride), n);
        const __m128i b = load_words(reinterpret_cast<const uint16_t *>(s + (2 * k + 1) * stride), n);
        l               = _mm_add_epi32(l, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), low(c.p[k])));
        h               = _mm_add_epi32(h, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), low(c.p[k])));
    }
    *lo = l;
    *hi = h;
}

/* Both stages of the 2-D kernels at widths 2, 4 and 8: the first-stage
 * values minus 2048 of the h + KY - 1 rows the vertical class KY reads,
 * then `emit(lo, hi, y)` gets the 32-bit vertical sums of row y. */
template <class Emit>
void two_passes_narrow(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                       const InterpFilterParams *fy, int32_t px, int32_t py, const Emit &emit) {
    alignas(16) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * 8];
    with_tap_class(filter_tap_class(fy->filter_table), [&](auto ky) {
        constexpr int KY = decltype(ky)::value;
        with_tap_class(filter_tap_class(fx->filter_table), [&](auto kx) {
            constexpr int         KX = decltype(kx)::value;
            const HShuffles<KX>   sh;
            const Taps            cx  = tap_pairs<Ops, KX>(fx, px, true);
            const __m128i         two = _mm_set1_epi16(2);
            const uint8_t        *s   = src - (KY / 2 - 1) * (ptrdiff_t)src_stride;
            for (int32_t r = 0; r < h + KY - 1; ++r, s += src_stride)
                store_words(reinterpret_cast<uint16_t *>(im + r * w),
                            _mm_srai_epi16(_mm_add_epi16(hsum_narrow<KX>(s, w, sh, cx), two), 2), w);
        });
        const Taps cy = tap_pairs<Ops, KY>(fy, py, false);
        for (int32_t y = 0; y < h; ++y) {
            __m128i lo, hi;
            vsum_im_narrow<KY>(im + y * w, w, cy, w, &lo, &hi);
            emit(lo, hi, y);
        }
    });
}

/* Horizontal only at widths 2, 4 and 8: `emit(S, y)` gets the halved sums
 * of row y. */
template <class Emit>
void horizontal_narrow(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                       int32_t px, const Emit &emit) {
    with_tap_class(filter_tap_class(fx->filter_table), [&](auto kx) {
        constexpr int       KX = decltype(kx)::value;
        const HShuffles<KX> sh;
        const Taps          c = tap_pairs<Ops, KX>(fx, px, true);
        const uint8_t      *s = src;
        for (int32_t y = 0; y < h; ++y, s += src_stride) emit(hsum_narrow<KX>(s, w, sh, c), y);
    });
}

/* n (2, 4 or 8) compound values of row y: stored, or averaged into pixels. */
inline void put_narrow(const CompoundOut &out, __m128i v, int32_t n, int32_t y, uint8_t *dst, int32_t dst_stride) {
    uint16_t *b = out.cp->compound_buffer + (ptrdiff_t)y * out.cp->compound_stride;
    if (!out.cp->do_average) {
        store_words(b, v, n);
        return;
    }
    const __m256i p = out.average(_mm256_castsi128_si256(load_words(b, n)), _mm256_castsi128_si256(v));
    store_bytes(dst + (ptrdiff_t)y * dst_stride, low(p), n);
}

/* (S + 2) >> 2 + 6144 of 8 halved sums. */
inline __m128i compound_value_narrow(__m128i s) {
    return _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(s, _mm_set1_epi16(2)), 2), _mm_set1_epi16(kCompoundOffset));
}

/* Vertical only below 32 columns: `emit(lo, hi, y)` gets the sums of
 * vsum_narrow. */
template <class Emit>
void vertical_narrow(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fy,
                     int32_t py, const Emit &emit) {
    with_tap_class(filter_tap_class(fy->filter_table), [&](auto ky) {
        constexpr int  KY = decltype(ky)::value;
        const Taps     c  = tap_pairs<Ops, KY>(fy, py, true);
        const uint8_t *s  = src - (KY / 2 - 1) * (ptrdiff_t)src_stride;
        for (int32_t y = 0; y < h; ++y, s += src_stride) {
            __m128i lo, hi;
            vsum_narrow<KY>(s, src_stride, c, w, &lo, &hi);
            emit(lo, hi, y);
        }
    });
}

} // namespace

extern "C" {

void ryx_av1_convolve_2d_sr_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_2D_SR, ryx_av1_convolve_2d_sr_c);
    if (w >= kOutputStep) {
        convolve_lanes::convolve_2d_sr<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_x,
                                            filter_params_y, subpel_x_q4, subpel_y_q4);
        return;
    }
    const __m128i r = _mm_set1_epi32(1024);
    two_passes_narrow(src, src_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                      [=](__m128i lo, __m128i hi, int32_t y) {
                          const __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), 11),
                                                            _mm_srai_epi32(_mm_add_epi32(hi, r), 11));
                          store_bytes(dst + (ptrdiff_t)y * dst_stride, _mm_packus_epi16(v, v), w);
                      });
}

void ryx_av1_convolve_x_sr_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_X_SR, ryx_av1_convolve_x_sr_c);
    if (w >= kOutputStep) {
        convolve_lanes::convolve_x_sr<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_x, subpel_x_q4);
        return;
    }
    horizontal_narrow(src, src_stride, w, h, filter_params_x, subpel_x_q4, [=](__m128i s, int32_t y) {
        const __m128i v = _mm_srai_epi16(_mm_add_epi16(s, _mm_set1_epi16(34)), 6);
        store_bytes(dst + (ptrdiff_t)y * dst_stride, _mm_packus_epi16(v, v), w);
    });
}

/* Like the scalar kernel, conv_params is not read. */
void ryx_av1_convolve_y_sr_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_Y_SR, ryx_av1_convolve_y_sr_c);
    if (w >= kColumnStep) {
        convolve_lanes::convolve_y_sr<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_y, subpel_y_q4);
        return;
    }
    const __m128i k = _mm_set1_epi16(32);
    vertical_narrow(src, src_stride, w, h, filter_params_y, subpel_y_q4, [=](__m128i lo, __m128i hi, int32_t y) {
        const __m128i p = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lo, k), 6),
                                           _mm_srai_epi16(_mm_add_epi16(hi, k), 6));
        uint8_t      *d = dst + (ptrdiff_t)y * dst_stride;
        if (w == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), p);
        else
            store_bytes(d, p, w);
    });
}

void ryx_av1_convolve_2d_copy_sr_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_COPY_SR, ryx_av1_convolve_2d_copy_sr_c);
    if (w >= kColumnStep) {
        convolve_lanes::copy_sr<Ops>(src, src_stride, dst, dst_stride, w, h);
        return;
    }
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride) {
        if (w == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
        else
            store_bytes(dst, load_bytes(src, w), w);
    }
}

void ryx_av1_jnt_convolve_2d_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_2D, ryx_av1_jnt_convolve_2d_c);
    if (w >= kOutputStep) {
        convolve_lanes::jnt_convolve_2d<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_x,
                                             filter_params_y, subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    const CompoundOut out(conv_params);
    // (sum + 64) >> 7 + 6144 = (sum + 64 + 6144 * 128) >> 7
    const __m128i r = _mm_set1_epi32(64 + kCompoundOffset * 128);
    two_passes_narrow(src, src_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                      [=](__m128i lo, __m128i hi, int32_t y) {
                          const __m128i v = _mm_packus_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), 7),
                                                             _mm_srai_epi32(_mm_add_epi32(hi, r), 7));
                          put_narrow(out, v, w, y, dst, dst_stride);
                      });
}

void ryx_av1_jnt_convolve_x_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_X, ryx_av1_jnt_convolve_x_c);
    if (w >= kOutputStep) {
        convolve_lanes::jnt_convolve_x<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_x, subpel_x_q4,
                                            conv_params);
        return;
    }
    const CompoundOut out(conv_params);
    horizontal_narrow(src, src_stride, w, h, filter_params_x, subpel_x_q4, [&](__m128i s, int32_t y) {
        put_narrow(out, compound_value_narrow(s), w, y, dst, dst_stride);
    });
}

void ryx_av1_jnt_convolve_y_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_Y, ryx_av1_jnt_convolve_y_c);
    if (w >= kColumnStep) {
        convolve_lanes::jnt_convolve_y<Ops>(src, src_stride, dst, dst_stride, w, h, filter_params_y, subpel_y_q4,
                                            conv_params);
        return;
    }
    const CompoundOut out(conv_params);
    vertical_narrow(src, src_stride, w, h, filter_params_y, subpel_y_q4, [=](__m128i lo, __m128i hi, int32_t y) {
        if (w == 16)
            out.put(_mm256_inserti128_si256(_mm256_castsi128_si256(compound_value_narrow(lo)),
                                            compound_value_narrow(hi), 1),
                    0, y, dst, dst_stride);
        else
            put_narrow(out, compound_value_narrow(lo), w, y, dst, dst_stride);
    });
}

void ryx_av1_jnt_convolve_2d_copy_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_COPY, ryx_av1_jnt_convolve_2d_copy_c);
    if (w >= kOutputStep) {
        convolve_lanes::jnt_copy<Ops>(src, src_stride, dst, dst_stride, w, h, conv_params);
        return;
    }
    const CompoundOut out(conv_params);
    const __m128i     offset = _mm_set1_epi16(kCompoundOffset);
    for (int32_t y = 0; y < h; ++y, src += src_stride)
        put_narrow(out, _mm_add_epi16(_mm_slli_epi16(_mm_cvtepu8_epi16(load_bytes(src, w)), 4), offset), w, y, dst,
                   dst_stride);
}

} // extern "C"

/* ---- The one-dimensional pair: 8- and 4-tap strips with halved taps, two
 * rows per step (row y in the low lane, y + 1 in the high one); the 2-tap
 * strips and the 4-wide vertical 8-tap strip are the NASM ones. ---- */

namespace {

/* W bytes of rows a and b in the two lanes. */
template <int W> __m256i load_row_pair(const uint8_t *a, const uint8_t *b) {
    if (W == 16)
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), 1);
    if (W == 8)
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b)), 1);
    int32_t va, vb;
    memcpy(&va, a, 4);
    memcpy(&vb, b, 4);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(va)), _mm_cvtsi32_si128(vb), 1);
}

/* The low W bytes of each lane: lane 0 to a, lane 1 to b (when two rows). */
template <int W> void store_row_pair(uint8_t *a, uint8_t *b, __m256i v, bool two) {
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    if (W == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(a), lo);
        if (two)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(b), hi);
    } else if (W == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(a), lo);
        if (two)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(b), hi);
    } else {
        const int32_t va = _mm_cvtsi128_si32(lo), vb = _mm_cvtsi128_si32(hi);
        memcpy(a, &va, 4);
        if (two)
            memcpy(b, &vb, 4);
    }
}

/* Taps (first .. last of 8, in pairs) of a strip W wide; the source is the
 * pixel of tap 0 (3 left of the output, or 3 rows above it). 8 taps sum as
 * (p01 + p67) + (p23 + p45), 4 taps as p23 + p45; then (S + 32) >> 6. */
template <int W, int Taps, bool Vertical>
void convolve8_strip_avx2(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int32_t h,
                          const int16_t *f) {
    constexpr int32_t first = Taps == 8 ? 0 : 1, pairs = Taps / 2;
    const ptrdiff_t   step  = Vertical ? src_stride : 1;
    const uint8_t    *s     = Vertical ? src : src - 3;
    __m256i           c[4];
    for (int32_t j = 0; j < pairs; ++j) c[j] = _mm256_set1_epi16(convolve8_half_pair(f, 2 * (first + j)));
    const __m256i round = _mm256_set1_epi16(32);
    for (int32_t y = 0; y < h; y += 2, s += 2 * src_stride, dst += 2 * dst_stride) {
        const bool     two  = h - y >= 2;
        const ptrdiff_t next = two ? src_stride : 0;
        __m256i        lo[4], hi[4];
        for (int32_t j = 0; j < pairs; ++j) {
            const uint8_t *p = s + 2 * (first + j) * step;
            const __m256i  a = load_row_pair<W>(p, p + next), b = load_row_pair<W>(p + step, p + step + next);
            lo[j]            = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), c[j]);
            hi[j]            = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), c[j]);
        }
        __m256i sum_lo, sum_hi;
        if (Taps == 8) {
            sum_lo = _mm256_adds_epi16(_mm256_adds_epi16(lo[0], lo[3]), _mm256_adds_epi16(lo[1], lo[2]));
            sum_hi = _mm256_adds_epi16(_mm256_adds_epi16(hi[0], hi[3]), _mm256_adds_epi16(hi[1], hi[2]));
        } else {
            sum_lo = _mm256_adds_epi16(lo[0], lo[1]);
            sum_hi = _mm256_adds_epi16(hi[0], hi[1]);
        }
        sum_lo = _mm256_srai_epi16(_mm256_adds_epi16(sum_lo, round), 6);
        sum_hi = _mm256_srai_epi16(_mm256_adds_epi16(sum_hi, round), 6);
        store_row_pair<W>(dst, dst + dst_stride, _mm256_packus_epi16(sum_lo, sum_hi), two);
    }
}

/* The 4-tap strips take the source the 8-tap ones do (vertical: 3 rows
 * above; horizontal: the output position). */
template <int W, bool Vertical>
void convolve8_4tap_avx2(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int32_t h,
                         const int16_t *f) {
    convolve8_strip_avx2<W, 4, Vertical>(src, src_stride, dst, dst_stride, h, f);
}

const Convolve8Strips kHorizontal8 = {
    {ryx_aom_convolve8_horiz_2tap_w16_ssse3, ryx_aom_convolve8_horiz_2tap_w8_ssse3,
     ryx_aom_convolve8_horiz_2tap_w4_ssse3},
    {convolve8_4tap_avx2<16, false>, convolve8_4tap_avx2<8, false>, convolve8_4tap_avx2<4, false>},
    {convolve8_strip_avx2<16, 8, false>, convolve8_strip_avx2<8, 8, false>, convolve8_strip_avx2<4, 8, false>},
};
const Convolve8Strips kVertical8 = {
    {ryx_aom_convolve8_vert_2tap_w16_ssse3, ryx_aom_convolve8_vert_2tap_w8_ssse3,
     ryx_aom_convolve8_vert_2tap_w4_ssse3},
    {convolve8_4tap_avx2<16, true>, convolve8_4tap_avx2<8, true>, convolve8_4tap_avx2<4, true>},
    {convolve8_strip_avx2<16, 8, true>, convolve8_strip_avx2<8, 8, true>, ryx_aom_convolve8_vert_w4_sse2},
};

} // namespace

extern "C" void ryx_aom_convolve8_horiz_avx2(RYX_CONVOLVE8_ARGS) {
    convolve8_run(&kHorizontal8, 0, CONVOLVE8_HALF_BYTES, ryx_aom_convolve8_horiz_c, src, src_stride, dst,
                  dst_stride, filter_x, x_step_q4, filter_y, y_step_q4, w, h);
}

extern "C" void ryx_aom_convolve8_vert_avx2(RYX_CONVOLVE8_ARGS) {
    // The 4-wide strip is the 16-bit-product one.
    const unsigned needs = CONVOLVE8_HALF_BYTES | ((w & 4) ? CONVOLVE8_FULL_WORDS : 0u);
    convolve8_run(&kVertical8, 1, needs, ryx_aom_convolve8_vert_c, src, src_stride, dst, dst_stride, filter_x,
                  x_step_q4, filter_y, y_step_q4, w, h);
}
