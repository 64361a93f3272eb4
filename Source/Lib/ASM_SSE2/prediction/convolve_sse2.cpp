/*
 * SSE2 8-bit sub-pixel convolutions: single reference (2-D, horizontal,
 * vertical, copy) and compound (the same four, storing into or averaging
 * with the compound buffer), 8 columns per step.
 *
 * Samples are widened to 16 bits and multiplied by pairs of full
 * coefficients into exact 32-bit sums; every value then follows the scalar
 * kernel's rounding:
 *   first-stage value - 2048 = (sum + 4) >> 3,
 *   single 2-D pixel          = (vertical sum over those + 1024) >> 11,
 *   single horizontal pixel   = (sum + 68) >> 7, vertical (sum + 64) >> 7,
 *   compound value            = (sum + 4) >> 3 + 6144 (copy: 16 p + 6144).
 * The source is read exactly where the scalar kernel reads it: 3 columns
 * (rows) before and 4 after the block. Calls outside the served set go to the
 * scalar kernel unchanged.
 */
#include <emmintrin.h>
#include <string.h>

#include "prediction/convolve.h"
#include "prediction/convolve_served.h"

namespace {

constexpr int32_t kCompoundOffset = 6144; // 2^12 + 2^11 for the pair (3, 7)
constexpr int32_t kMaxSide        = 128;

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

/* n (2, 4 or 8) bytes, n 16-bit values. */
inline __m128i load_bytes(const uint8_t *p, int32_t n) {
    return n == 8 ? load_u64(p) : n == 4 ? load_u32(p) : load_u16(p);
}
inline void store_bytes(uint8_t *p, __m128i v, int32_t n) {
    if (n == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    } else if (n == 4) {
        const int32_t x = _mm_cvtsi128_si32(v);
        memcpy(p, &x, 4);
    } else {
        const uint16_t x = (uint16_t)_mm_cvtsi128_si32(v);
        memcpy(p, &x, 2);
    }
}
inline __m128i load_words(const void *p, int32_t n) {
    return n == 8 ? _mm_loadu_si128(static_cast<const __m128i *>(p)) : n == 4 ? load_u64(p) : load_u32(p);
}
inline void store_words(void *p, __m128i v, int32_t n) {
    if (n == 8) {
        _mm_storeu_si128(static_cast<__m128i *>(p), v);
    } else if (n == 4) {
        _mm_storel_epi64(static_cast<__m128i *>(p), v);
    } else {
        const int32_t x = _mm_cvtsi128_si32(v);
        memcpy(p, &x, 4);
    }
}

/* Full coefficients 2k, 2k + 1 in every 32-bit lane. */
struct WordPairs {
    __m128i p[4];
};
WordPairs word_pairs(const InterpFilterParams *f, int32_t phase) {
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    WordPairs      w;
    for (int32_t k = 0; k < 4; ++k)
        w.p[k] = _mm_set1_epi32((int32_t)((uint32_t)(uint16_t)t[2 * k] | (uint32_t)(uint16_t)t[2 * k + 1] << 16));
    return w;
}

/* Words k .. k + 7 of the 16 words lo:hi. */
template <int K> inline __m128i words_from(__m128i lo, __m128i hi) {
    return _mm_or_si128(_mm_srli_si128(lo, 2 * K), _mm_slli_si128(hi, 16 - 2 * K));
}

/* Horizontal sums of n (2, 4 or 8) outputs from s: columns 0-3 and 4-7.
 * The window s[-3] .. s[n + 3] is built from two loads that overlap on s[4]
 * (equal there, so they combine by OR), reading nothing past it. */
inline void hsum_8(const uint8_t *s, int32_t n, const WordPairs &c, __m128i *lo, __m128i *hi) {
    const __m128i z  = _mm_setzero_si128();
    const __m128i q  = _mm_or_si128(load_u64(s - 3), _mm_slli_si128(load_bytes(s + 4, n), 7));
    const __m128i wl = _mm_unpacklo_epi8(q, z), wh = _mm_unpackhi_epi8(q, z);
    // Even outputs take the windows at taps 0, 2, 4, 6; odd ones one further.
    __m128i e = _mm_madd_epi16(wl, c.p[0]);
    e         = _mm_add_epi32(e, _mm_madd_epi16(words_from<2>(wl, wh), c.p[1]));
    e         = _mm_add_epi32(e, _mm_madd_epi16(words_from<4>(wl, wh), c.p[2]));
    e         = _mm_add_epi32(e, _mm_madd_epi16(words_from<6>(wl, wh), c.p[3]));
    __m128i o = _mm_madd_epi16(words_from<1>(wl, wh), c.p[0]);
    o         = _mm_add_epi32(o, _mm_madd_epi16(words_from<3>(wl, wh), c.p[1]));
    o         = _mm_add_epi32(o, _mm_madd_epi16(words_from<5>(wl, wh), c.p[2]));
    o         = _mm_add_epi32(o, _mm_madd_epi16(words_from<7>(wl, wh), c.p[3]));
    *lo       = _mm_unpacklo_epi32(e, o);
    *hi       = _mm_unpackhi_epi32(e, o);
}

/* Vertical sums over 8 rows of 16-bit values (stride in values), n columns:
 * columns 0-3 and 4-7. */
inline void vsum_words(const int16_t *s, ptrdiff_t stride, int32_t n, const WordPairs &c, __m128i *lo,
                       __m128i *hi) {
    __m128i l = _mm_setzero_si128(), h = _mm_setzero_si128();
    for (int32_t k = 0; k < 4; ++k) {
        const __m128i a = load_words(s + 2 * k * stride, n), b = load_words(s + (2 * k + 1) * stride, n);
        l               = _mm_add_epi32(l, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), c.p[k]));
        h               = _mm_add_epi32(h, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c.p[k]));
    }
    *lo = l;
    *hi = h;
}
/* The same over 8 rows of bytes. */
inline void vsum_bytes(const uint8_t *s, ptrdiff_t stride, int32_t n, const WordPairs &c, __m128i *lo,
                       __m128i *hi) {
    const __m128i z = _mm_setzero_si128();
    __m128i       l = z, h = z;
    for (int32_t k = 0; k < 4; ++k) {
        const __m128i a = _mm_unpacklo_epi8(load_bytes(s + 2 * k * stride, n), z);
        const __m128i b = _mm_unpacklo_epi8(load_bytes(s + (2 * k + 1) * stride, n), z);
        l               = _mm_add_epi32(l, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), c.p[k]));
        h               = _mm_add_epi32(h, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c.p[k]));
    }
    *lo = l;
    *hi = h;
}

/* (v + r) >> s on both halves, packed to signed 16 bits. */
template <int S> inline __m128i round_pack(__m128i lo, __m128i hi, __m128i r) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), S), _mm_srai_epi32(_mm_add_epi32(hi, r), S));
}

/* Over every row y and group of 8 (or w < 8) columns at x: emit(lo, hi, x, y, n). */
template <class Sum, class Emit> void each_group(int32_t w, int32_t h, Sum sum, Emit emit) {
    const int32_t n = w < 8 ? w : 8;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; x += n) {
            __m128i lo, hi;
            sum(x, y, n, &lo, &hi);
            emit(lo, hi, x, y, n);
        }
}

/* Compound output of n (natural order) values V: the first prediction
 * stores them; the second averages with the buffer and writes pixels. */
struct CompoundOut {
    const ConvolveParams *cp;
    uint8_t              *dst;
    int32_t               dst_stride;

    void put(__m128i v, int32_t x, int32_t y, int32_t n) const {
        uint16_t *b = cp->compound_buffer + (ptrdiff_t)y * cp->compound_stride + x;
        if (!cp->do_average) {
            store_words(b, v, n);
            return;
        }
        const __m128i z = _mm_setzero_si128(), d = load_words(b, n);
        __m128i       tl, th;
        if (cp->use_jnt_comp_avg) {
            // Unsigned 16 x 16-bit products, widened to 32 bits.
            const __m128i w0 = _mm_set1_epi16((int16_t)cp->first_weight), w1 = _mm_set1_epi16((int16_t)cp->second_weight);
            const __m128i dl = _mm_mullo_epi16(d, w0), dh = _mm_mulhi_epu16(d, w0);
            const __m128i vl = _mm_mullo_epi16(v, w1), vh = _mm_mulhi_epu16(v, w1);
            tl = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(dl, dh), _mm_unpacklo_epi16(vl, vh)), 4);
            th = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(dl, dh), _mm_unpackhi_epi16(vl, vh)), 4);
        } else {
            tl = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(d, z), _mm_unpacklo_epi16(v, z)), 1);
            th = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(d, z), _mm_unpackhi_epi16(v, z)), 1);
        }
        // (t - 6144 + 8) >> 4
        const __m128i bias = _mm_set1_epi32(kCompoundOffset - 8);
        const __m128i o    = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(tl, bias), 4),
                                             _mm_srai_epi32(_mm_sub_epi32(th, bias), 4));
        store_bytes(dst + (ptrdiff_t)y * dst_stride + x, _mm_packus_epi16(o, o), n);
    }
};

/* First stage of the 2-D kernels: rows -3 .. h+3 into im (stride w). */
void first_pass(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                int32_t px, int16_t *im) {
    const WordPairs c = word_pairs(fx, px);
    const uint8_t  *s = src - 3 * (ptrdiff_t)src_stride;
    const __m128i   r = _mm_set1_epi32(4);
    each_group(
        w, h + SUBPEL_TAPS - 1,
        [&](int32_t x, int32_t y, int32_t n, __m128i *lo, __m128i *hi) {
            hsum_8(s + (ptrdiff_t)y * src_stride + x, n, c, lo, hi);
        },
        [&](__m128i lo, __m128i hi, int32_t x, int32_t y, int32_t n) {
            store_words(im + (ptrdiff_t)y * w + x, round_pack<3>(lo, hi, r), n);
        });
}

/* Second-stage sums of the 2-D kernels. */
struct SecondPass {
    const int16_t *im;
    int32_t        w;
    WordPairs      c;
    void           operator()(int32_t x, int32_t y, int32_t n, __m128i *lo, __m128i *hi) const {
        vsum_words(im + (ptrdiff_t)y * w + x, w, n, c, lo, hi);
    }
};

/* Final pixels of 32-bit values: (v + r) >> S. */
template <int S> struct Pixels {
    uint8_t *dst;
    int32_t  dst_stride;
    __m128i  r;
    void     operator()(__m128i lo, __m128i hi, int32_t x, int32_t y, int32_t n) const {
        const __m128i v = round_pack<S>(lo, hi, r);
        store_bytes(dst + (ptrdiff_t)y * dst_stride + x, _mm_packus_epi16(v, v), n);
    }
};

/* Compound values of 32-bit sums: ((v + r) >> S) + 6144. */
template <int S> struct CompoundValues {
    CompoundOut out;
    __m128i     r;
    void        operator()(__m128i lo, __m128i hi, int32_t x, int32_t y, int32_t n) const {
        out.put(_mm_add_epi16(round_pack<S>(lo, hi, r), _mm_set1_epi16(kCompoundOffset)), x, y, n);
    }
};

/* Sums of the horizontal and vertical kernels. */
struct Horizontal {
    const uint8_t *src;
    int32_t        stride;
    WordPairs      c;
    void           operator()(int32_t x, int32_t y, int32_t n, __m128i *lo, __m128i *hi) const {
        hsum_8(src + (ptrdiff_t)y * stride + x, n, c, lo, hi);
    }
};
struct Vertical {
    const uint8_t *src;
    int32_t        stride;
    WordPairs      c;
    void           operator()(int32_t x, int32_t y, int32_t n, __m128i *lo, __m128i *hi) const {
        vsum_bytes(src + (ptrdiff_t)(y - 3) * stride + x, stride, n, c, lo, hi);
    }
};

} // namespace

extern "C" {

void ryx_av1_convolve_2d_sr_sse2(RYX_CONVOLVE_ARGS) {
    if (!convolve_served_call(CONVOLVE_2D_SR, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                              conv_params)) {
        ryx_av1_convolve_2d_sr_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                 subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    alignas(16) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, filter_params_x, subpel_x_q4, im);
    each_group(w, h, SecondPass{im, w, word_pairs(filter_params_y, subpel_y_q4)},
               Pixels<11>{dst, dst_stride, _mm_set1_epi32(1024)});
}

void ryx_av1_convolve_x_sr_sse2(RYX_CONVOLVE_ARGS) {
    if (!convolve_served_call(CONVOLVE_X_SR, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                              conv_params)) {
        ryx_av1_convolve_x_sr_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    each_group(w, h, Horizontal{src, src_stride, word_pairs(filter_params_x, subpel_x_q4)},
               Pixels<7>{dst, dst_stride, _mm_set1_epi32(68)});
}

/* Like the scalar kernel, conv_params is not read. */
void ryx_av1_convolve_y_sr_sse2(RYX_CONVOLVE_ARGS) {
    if (!convolve_served_call(CONVOLVE_Y_SR, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                              conv_params)) {
        ryx_av1_convolve_y_sr_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    each_group(w, h, Vertical{src, src_stride, word_pairs(filter_params_y, subpel_y_q4)},
               Pixels<7>{dst, dst_stride, _mm_set1_epi32(64)});
}

void ryx_av1_convolve_2d_copy_sr_sse2(RYX_CONVOLVE_ARGS) {
    if (!convolve_served_call(CONVOLVE_COPY_SR, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                              conv_params)) {
        ryx_av1_convolve_2d_copy_sr_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                      subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride) {
        if (w >= 16)
            for (int32_t x = 0; x < w; x += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)));
        else
            store_bytes(dst, load_bytes(src, w), w);
    }
}

void ryx_av1_jnt_convolve_2d_sse2(RYX_CONVOLVE_ARGS) {
    if (!convolve_served_call(CONVOLVE_JNT_2D, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                              conv_params)) {
        ryx_av1_jnt_convolve_2d_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                  subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    alignas(16) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, filter_params_x, subpel_x_q4, im);
    // The vertical sum over first-stage values less 2048 lacks 2^18:
    // (2^19 + 2^18 + sum + 64) >> 7 = ((sum + 64) >> 7) + 6144.
    each_group(w, h, SecondPass{im, w, word_pairs(filter_params_y, subpel_y_q4)},
               CompoundValues<7>{CompoundOut{conv_params, dst, dst_stride}, _mm_set1_epi32(64)});
}

void ryx_av1_jnt_convolve_x_sse2(RYX_CONVOLVE_ARGS) {
    if (!convolve_served_call(CONVOLVE_JNT_X, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                              conv_params)) {
        ryx_av1_jnt_convolve_x_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                 subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    each_group(w, h, Horizontal{src, src_stride, word_pairs(filter_params_x, subpel_x_q4)},
               CompoundValues<3>{CompoundOut{conv_params, dst, dst_stride}, _mm_set1_epi32(4)});
}

void ryx_av1_jnt_convolve_y_sse2(RYX_CONVOLVE_ARGS) {
    if (!convolve_served_call(CONVOLVE_JNT_Y, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                              conv_params)) {
        ryx_av1_jnt_convolve_y_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                 subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    // (16 sum + 64) >> 7 = (sum + 4) >> 3
    each_group(w, h, Vertical{src, src_stride, word_pairs(filter_params_y, subpel_y_q4)},
               CompoundValues<3>{CompoundOut{conv_params, dst, dst_stride}, _mm_set1_epi32(4)});
}

void ryx_av1_jnt_convolve_2d_copy_sse2(RYX_CONVOLVE_ARGS) {
    if (!convolve_served_call(CONVOLVE_JNT_COPY, w, h, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4,
                              conv_params)) {
        ryx_av1_jnt_convolve_2d_copy_c(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                       subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    const CompoundOut out{conv_params, dst, dst_stride};
    const int32_t     n = w < 8 ? w : 8;
    const __m128i     z = _mm_setzero_si128(), offset = _mm_set1_epi16(kCompoundOffset);
    for (int32_t y = 0; y < h; ++y, src += src_stride)
        for (int32_t x = 0; x < w; x += n)
            out.put(_mm_add_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(load_bytes(src + x, n), z), 4), offset), x, y, n);
}

} // extern "C"
