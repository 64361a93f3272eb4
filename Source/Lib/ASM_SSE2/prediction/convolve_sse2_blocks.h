/*
 * 128-bit building blocks of the 8-bit convolutions from SSE2 up: partial
 * row loads and stores, word-pair multiply-adds, the compound output and
 * the column walk. Internal linkage: every level that includes them compiles
 * its own copy with its own flags.
 */
#ifndef RYX_CONVOLVE_SSE2_BLOCKS_H
#define RYX_CONVOLVE_SSE2_BLOCKS_H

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

#endif
