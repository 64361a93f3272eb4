/*
 * AVX2 8-bit sub-pixel convolutions: single reference (2-D, horizontal,
 * vertical, copy) and compound (the same four, storing into or averaging
 * with the compound buffer).
 *
 * Passes over 8-bit samples multiply byte pairs by halved coefficients (every
 * coefficient is even, so halving is exact and each fits a signed byte); for
 * the filters served the halved sum S stays within +-16320 and is exact in
 * 16 bits. Every value then follows the scalar kernel's rounding:
 *   first-stage value - 2048 = (S + 2) >> 2,
 *   single 2-D pixel          = (vertical sum over those + 1024) >> 11,
 *   single horizontal pixel   = (S + 34) >> 6, vertical (S + 32) >> 6,
 *   compound value            = (S + 2) >> 2 + 6144 (copy: 16 p + 6144).
 * The source is read exactly where the scalar kernel reads it: 3 columns
 * (rows) before and 4 after the block. Calls outside the served set go to the
 * scalar kernel unchanged.
 */
#include <immintrin.h>
#include <string.h>

#include "prediction/convolve.h"
#include "prediction/convolve_served.h"

namespace {

constexpr int32_t kCompoundOffset = 6144; // 2^12 + 2^11 for the pair (3, 7)
constexpr int32_t kMaxSide        = 128;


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

/* Byte-pair coefficients: pair k (taps 2k, 2k + 1, halved) in every 16-bit lane. */
struct BytePairs {
    __m256i p[4];
};
BytePairs byte_pairs(const InterpFilterParams *f, int32_t phase) {
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    BytePairs      b;
    for (int32_t k = 0; k < 4; ++k) {
        const uint16_t lo = (uint8_t)(int8_t)(t[2 * k] >> 1), hi = (uint8_t)(int8_t)(t[2 * k + 1] >> 1);
        b.p[k]            = _mm256_set1_epi16((int16_t)(lo | hi << 8));
    }
    return b;
}

/* Word-pair coefficients (full taps 2k, 2k + 1) in every 32-bit lane. */
struct WordPairs {
    __m256i p[4];
};
WordPairs word_pairs(const InterpFilterParams *f, int32_t phase) {
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    WordPairs      w;
    for (int32_t k = 0; k < 4; ++k)
        w.p[k] = _mm256_set1_epi32((int32_t)((uint32_t)(uint16_t)t[2 * k] | (uint32_t)(uint16_t)t[2 * k + 1] << 16));
    return w;
}

/* A horizontal window of 8 outputs: bytes x-3 .. x+4 in the low half and
 * x+4 .. x+11 in the high half (fewer for 4 and 2 outputs), so no byte past
 * the filter's reach is read. Window byte i sits at position i for i <= 7
 * and i + 1 above. */
inline __m128i hwindow(const uint8_t *s, int32_t n) {
    return _mm_unpacklo_epi64(load_u64(s - 3), load_bytes(s + 4, n));
}

/* Shuffles giving (window[j + 2k], window[j + 2k + 1]) for output j. */
inline __m256i hshuffle(int32_t k) {
    alignas(16) int8_t m[16];
    for (int32_t j = 0; j < 8; ++j) {
        const int32_t a = j + 2 * k, b = a + 1;
        m[2 * j]        = (int8_t)(a <= 7 ? a : a + 1);
        m[2 * j + 1]    = (int8_t)(b <= 7 ? b : b + 1);
    }
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(m)));
}

struct HShuffles {
    __m256i s[4];
    HShuffles() {
        for (int32_t k = 0; k < 4; ++k) s[k] = hshuffle(k);
    }
};

/* Halved 8-tap sums S of the windows in both lanes (8 outputs per lane). */
inline __m256i hsum_256(__m256i win, const HShuffles &sh, const BytePairs &c) {
    const __m256i p0 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(win, sh.s[0]), c.p[0]);
    const __m256i p1 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(win, sh.s[1]), c.p[1]);
    const __m256i p2 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(win, sh.s[2]), c.p[2]);
    const __m256i p3 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(win, sh.s[3]), c.p[3]);
    return _mm256_add_epi16(_mm256_add_epi16(p0, p2), _mm256_add_epi16(p1, p3));
}
inline __m128i hsum_128(__m128i win, const HShuffles &sh, const BytePairs &c) {
    return _mm256_castsi256_si128(hsum_256(_mm256_castsi128_si256(win), sh, c));
}
/* 16 outputs of one row from column x. */
inline __m256i hsum_16(const uint8_t *s, const HShuffles &sh, const BytePairs &c) {
    const __m256i win = _mm256_inserti128_si256(_mm256_castsi128_si256(hwindow(s, 8)), hwindow(s + 8, 8), 1);
    return hsum_256(win, sh, c);
}

/* Halved vertical sums of 8 rows of 32 bytes from s (stride in bytes):
 * lo holds columns 0-7 | 16-23, hi 8-15 | 24-31. */
inline void vsum_32(const uint8_t *s, ptrdiff_t stride, const BytePairs &c, __m256i *lo, __m256i *hi) {
    __m256i l = _mm256_setzero_si256(), h = _mm256_setzero_si256();
    for (int32_t k = 0; k < 4; ++k) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 2 * k * stride));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + (2 * k + 1) * stride));
        l               = _mm256_add_epi16(l, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), c.p[k]));
        h               = _mm256_add_epi16(h, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), c.p[k]));
    }
    *lo = l;
    *hi = h;
}
/* The same over 16 columns: lo columns 0-7, hi 8-15. */
inline void vsum_16(const uint8_t *s, ptrdiff_t stride, const BytePairs &c, __m128i *lo, __m128i *hi) {
    __m128i l = _mm_setzero_si128(), h = _mm_setzero_si128();
    for (int32_t k = 0; k < 4; ++k) {
        const __m128i a  = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * k * stride));
        const __m128i b  = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + (2 * k + 1) * stride));
        const __m128i ck = _mm256_castsi256_si128(c.p[k]);
        l                = _mm_add_epi16(l, _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), ck));
        h                = _mm_add_epi16(h, _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), ck));
    }
    *lo = l;
    *hi = h;
}
/* n (2, 4 or 8) columns. */
inline __m128i vsum_narrow(const uint8_t *s, ptrdiff_t stride, const BytePairs &c, int32_t n) {
    __m128i l = _mm_setzero_si128();
    for (int32_t k = 0; k < 4; ++k) {
        const __m128i a = load_bytes(s + 2 * k * stride, n), b = load_bytes(s + (2 * k + 1) * stride, n);
        l = _mm_add_epi16(l, _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), _mm256_castsi256_si128(c.p[k])));
    }
    return l;
}

/* Vertical sums over 8 rows of the 16-bit intermediate (stride in values),
 * 32-bit: lo columns 0-3 | 8-11, hi 4-7 | 12-15 of 16 columns. */
inline void vsum_im_16(const int16_t *s, ptrdiff_t stride, const WordPairs &c, __m256i *lo, __m256i *hi) {
    __m256i l = _mm256_setzero_si256(), h = _mm256_setzero_si256();
    for (int32_t k = 0; k < 4; ++k) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 2 * k * stride));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + (2 * k + 1) * stride));
        l               = _mm256_add_epi32(l, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c.p[k]));
        h               = _mm256_add_epi32(h, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c.p[k]));
    }
    *lo = l;
    *hi = h;
}
/* n (2, 4 or 8) columns: lo columns 0-3, hi 4-7. */
inline void vsum_im_narrow(const int16_t *s, ptrdiff_t stride, const WordPairs &c, int32_t n, __m128i *lo,
                           __m128i *hi) {
    __m128i l = _mm_setzero_si128(), h = _mm_setzero_si128();
    for (int32_t k = 0; k < 4; ++k) {
        const __m128i a  = load_words(reinterpret_cast<const uint16_t *>(s + 2 * k * stride), n);
        const __m128i b  = load_words(reinterpret_cast<const uint16_t *>(s + (2 * k + 1) * stride), n);
        const __m128i ck = _mm256_castsi256_si128(c.p[k]);
        l                = _mm_add_epi32(l, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), ck));
        h                = _mm_add_epi32(h, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), ck));
    }
    *lo = l;
    *hi = h;
}

/* First stage of the 2-D kernels: rows -3 .. h+3 of the block into im
 * (stride w), each value the scalar first-stage value minus 2048. */
void first_pass(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                int32_t px, int16_t *im) {
    const HShuffles sh;
    const BytePairs c   = byte_pairs(fx, px);
    const int32_t   rows = h + SUBPEL_TAPS - 1;
    const uint8_t  *s    = src - 3 * (ptrdiff_t)src_stride;
    if (w >= 16) {
        const __m256i two = _mm256_set1_epi16(2);
        for (int32_t r = 0; r < rows; ++r, s += src_stride, im += w)
            for (int32_t x = 0; x < w; x += 16) {
                const __m256i v = _mm256_srai_epi16(_mm256_add_epi16(hsum_16(s + x, sh, c), two), 2);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(im + x), v);
            }
        return;
    }
    const __m128i two = _mm_set1_epi16(2);
    for (int32_t r = 0; r < rows; ++r, s += src_stride, im += w) {
        const __m128i v = _mm_srai_epi16(_mm_add_epi16(hsum_128(hwindow(s, w), sh, c), two), 2);
        store_words(reinterpret_cast<uint16_t *>(im), v, w);
    }
}

/* Compound output of 16 (natural order) values V: the first prediction
 * stores them; the second averages with the buffer and writes pixels. */
struct CompoundOut {
    const ConvolveParams *cp;
    __m256i               w0, w1, bias;
    explicit CompoundOut(const ConvolveParams *p)
        : cp(p), w0(_mm256_set1_epi32(p->first_weight)), w1(_mm256_set1_epi32(p->second_weight)),
          bias(_mm256_set1_epi32(kCompoundOffset - 8)) {}

    /* 32-bit averages t - 6136 of D and V (lanes in unpack order) to pixels. */
    __m256i average(__m256i d, __m256i v) const {
        const __m256i z = _mm256_setzero_si256();
        const __m256i dl = _mm256_unpacklo_epi16(d, z), dh = _mm256_unpackhi_epi16(d, z);
        const __m256i vl = _mm256_unpacklo_epi16(v, z), vh = _mm256_unpackhi_epi16(v, z);
        __m256i tl, th;
        if (cp->use_jnt_comp_avg) {
            tl = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dl, w0), _mm256_mullo_epi32(vl, w1)), 4);
            th = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dh, w0), _mm256_mullo_epi32(vh, w1)), 4);
        } else {
            tl = _mm256_srai_epi32(_mm256_add_epi32(dl, vl), 1);
            th = _mm256_srai_epi32(_mm256_add_epi32(dh, vh), 1);
        }
        tl = _mm256_srai_epi32(_mm256_sub_epi32(tl, bias), 4);
        th = _mm256_srai_epi32(_mm256_sub_epi32(th, bias), 4);
        const __m256i o = _mm256_packs_epi32(tl, th); // natural order within each lane
        return _mm256_packus_epi16(o, o);               // bytes 0-7 of each lane
    }

    void put16(__m256i v, int32_t x, int32_t y, uint8_t *dst, int32_t dst_stride) const {
        uint16_t *b = cp->compound_buffer + (ptrdiff_t)y * cp->compound_stride + x;
        if (!cp->do_average) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(b), v);
            return;
        }
        const __m256i p = average(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b)), v);
        const __m256i q = _mm256_permute4x64_epi64(p, 0x08); // lane 0 low, lane 1 low
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + (ptrdiff_t)y * dst_stride + x), _mm256_castsi256_si128(q));
    }
    /* n (2, 4 or 8) values in the low 128 bits. */
    void put_narrow(__m128i v, int32_t n, int32_t x, int32_t y, uint8_t *dst, int32_t dst_stride) const {
        uint16_t *b = cp->compound_buffer + (ptrdiff_t)y * cp->compound_stride + x;
        if (!cp->do_average) {
            store_words(b, v, n);
            return;
        }
        const __m256i p = average(_mm256_castsi128_si256(load_words(b, n)), _mm256_castsi128_si256(v));
        store_bytes(dst + (ptrdiff_t)y * dst_stride + x, _mm256_castsi256_si128(p), n);
    }
};

/* Pixels of 16 signed 16-bit values, natural order: 16 bytes. */
inline void store_pixels_16(uint8_t *d, __m256i v) {
    const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(p));
}

/* Second stage over the intermediate: per output row and column group,
 * `emit16(lo, hi, x, y)` or `emit_narrow(lo, hi, x, y)` gets the 32-bit sums. */
template <class Emit16, class EmitNarrow>
void second_pass(const int16_t *im, int32_t w, int32_t h, const InterpFilterParams *fy, int32_t py, Emit16 emit16,
                 EmitNarrow emit_narrow) {
    const WordPairs c = word_pairs(fy, py);
    for (int32_t y = 0; y < h; ++y, im += w) {
        if (w >= 16) {
            for (int32_t x = 0; x < w; x += 16) {
                __m256i lo, hi;
                vsum_im_16(im + x, w, c, &lo, &hi);
                emit16(lo, hi, x, y);
            }
        } else {
            __m128i lo, hi;
            vsum_im_narrow(im, w, c, w, &lo, &hi);
            emit_narrow(lo, hi, y);
        }
    }
}

void convolve_2d_sr(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                    const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px, int32_t py) {
    alignas(32) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, fx, px, im);
    const __m256i r = _mm256_set1_epi32(1024);
    second_pass(
        im, w, h, fy, py,
        [&](__m256i lo, __m256i hi, int32_t x, int32_t y) {
            const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, r), 11),
                                                 _mm256_srai_epi32(_mm256_add_epi32(hi, r), 11));
            store_pixels_16(dst + (ptrdiff_t)y * dst_stride + x, v);
        },
        [&](__m128i lo, __m128i hi, int32_t y) {
            const __m128i r1 = _mm256_castsi256_si128(r);
            const __m128i v  = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r1), 11),
                                               _mm_srai_epi32(_mm_add_epi32(hi, r1), 11));
            store_bytes(dst + (ptrdiff_t)y * dst_stride, _mm_packus_epi16(v, v), w);
        });
}

void jnt_convolve_2d(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                     const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px, int32_t py,
                     const ConvolveParams *cp) {
    alignas(32) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, fx, px, im);
    const CompoundOut out(cp);
    // (sum + 64) >> 7 + 6144 = (sum + 64 + 6144 * 128) >> 7
    const __m256i r = _mm256_set1_epi32(64 + kCompoundOffset * 128);
    second_pass(
        im, w, h, fy, py,
        [&](__m256i lo, __m256i hi, int32_t x, int32_t y) {
            const __m256i v = _mm256_packus_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, r), 7),
                                                  _mm256_srai_epi32(_mm256_add_epi32(hi, r), 7));
            out.put16(v, x, y, dst, dst_stride);
        },
        [&](__m128i lo, __m128i hi, int32_t y) {
            const __m128i r1 = _mm256_castsi256_si128(r);
            const __m128i v  = _mm_packus_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r1), 7),
                                                _mm_srai_epi32(_mm_add_epi32(hi, r1), 7));
            out.put_narrow(v, w, 0, y, dst, dst_stride);
        });
}

/* Horizontal only: `emit16(S, x, y)` / `emit_narrow(S, y)` get the halved sums. */
template <class Emit16, class EmitNarrow>
void horizontal(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                int32_t px, Emit16 emit16, EmitNarrow emit_narrow) {
    const HShuffles sh;
    const BytePairs c = byte_pairs(fx, px);
    for (int32_t y = 0; y < h; ++y, src += src_stride) {
        if (w >= 16)
            for (int32_t x = 0; x < w; x += 16) emit16(hsum_16(src + x, sh, c), x, y);
        else
            emit_narrow(hsum_128(hwindow(src, w), sh, c), y);
    }
}

/* Vertical only: `emit16(S, x, y)` gets 16 sums in natural order,
 * `emit_narrow(S, y)` the w < 16 sums. */
template <class Emit16, class EmitNarrow>
void vertical(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fy,
              int32_t py, Emit16 emit16, EmitNarrow emit_narrow) {
    const BytePairs c = byte_pairs(fy, py);
    const uint8_t  *s = src - 3 * (ptrdiff_t)src_stride;
    for (int32_t y = 0; y < h; ++y, s += src_stride) {
        if (w >= 32) {
            for (int32_t x = 0; x < w; x += 32) {
                __m256i lo, hi;
                vsum_32(s + x, src_stride, c, &lo, &hi);
                emit16(_mm256_permute2x128_si256(lo, hi, 0x20), x, y);
                emit16(_mm256_permute2x128_si256(lo, hi, 0x31), x + 16, y);
            }
        } else if (w == 16) {
            __m128i lo, hi;
            vsum_16(s, src_stride, c, &lo, &hi);
            emit16(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), 0, y);
        } else {
            emit_narrow(vsum_narrow(s, src_stride, c, w), y);
        }
    }
}

/* (S + k) >> 6 as pixels. */
template <int32_t K> struct SinglePixels {
    uint8_t *dst;
    int32_t  dst_stride, w;
    void     operator()(__m256i s, int32_t x, int32_t y) const {
        store_pixels_16(dst + (ptrdiff_t)y * dst_stride + x, _mm256_srai_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(K)), 6));
    }
    void operator()(__m128i s, int32_t y) const {
        const __m128i v = _mm_srai_epi16(_mm_add_epi16(s, _mm_set1_epi16(K)), 6);
        store_bytes(dst + (ptrdiff_t)y * dst_stride, _mm_packus_epi16(v, v), w);
    }
};

/* (S + 2) >> 2 + 6144 as compound values. */
struct CompoundValues {
    const CompoundOut &out;
    uint8_t           *dst;
    int32_t            dst_stride, w;
    void               operator()(__m256i s, int32_t x, int32_t y) const {
        const __m256i v = _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(2)), 2),
                                           _mm256_set1_epi16(kCompoundOffset));
        out.put16(v, x, y, dst, dst_stride);
    }
    void operator()(__m128i s, int32_t y) const {
        const __m128i v =
            _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(s, _mm_set1_epi16(2)), 2), _mm_set1_epi16(kCompoundOffset));
        out.put_narrow(v, w, 0, y, dst, dst_stride);
    }
};

} // namespace

extern "C" {

void ryx_av1_convolve_2d_sr_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_2D_SR, ryx_av1_convolve_2d_sr_c);
    convolve_2d_sr(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4,
                   subpel_y_q4);
}

void ryx_av1_convolve_x_sr_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_X_SR, ryx_av1_convolve_x_sr_c);
    const SinglePixels<34> px{dst, dst_stride, w};
    horizontal(src, src_stride, w, h, filter_params_x, subpel_x_q4, px, px);
}

/* Like the scalar kernel, conv_params is not read. */
void ryx_av1_convolve_y_sr_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_Y_SR, ryx_av1_convolve_y_sr_c);
    const SinglePixels<32> px{dst, dst_stride, w};
    vertical(src, src_stride, w, h, filter_params_y, subpel_y_q4, px, px);
}

void ryx_av1_convolve_2d_copy_sr_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_COPY_SR, ryx_av1_convolve_2d_copy_sr_c);
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride) {
        if (w >= 32) {
            for (int32_t x = 0; x < w; x += 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + x)));
        } else if (w == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
        } else {
            store_bytes(dst, load_bytes(src, w), w);
        }
    }
}

void ryx_av1_jnt_convolve_2d_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_2D, ryx_av1_jnt_convolve_2d_c);
    jnt_convolve_2d(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4,
                    subpel_y_q4, conv_params);
}

void ryx_av1_jnt_convolve_x_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_X, ryx_av1_jnt_convolve_x_c);
    const CompoundOut    out(conv_params);
    const CompoundValues cv{out, dst, dst_stride, w};
    horizontal(src, src_stride, w, h, filter_params_x, subpel_x_q4, cv, cv);
}

void ryx_av1_jnt_convolve_y_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_Y, ryx_av1_jnt_convolve_y_c);
    const CompoundOut    out(conv_params);
    const CompoundValues cv{out, dst, dst_stride, w};
    vertical(src, src_stride, w, h, filter_params_y, subpel_y_q4, cv, cv);
}

void ryx_av1_jnt_convolve_2d_copy_avx2(RYX_CONVOLVE_ARGS) {
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_COPY, ryx_av1_jnt_convolve_2d_copy_c);
    const CompoundOut out(conv_params);
    const __m256i     offset = _mm256_set1_epi16(kCompoundOffset);
    for (int32_t y = 0; y < h; ++y, src += src_stride) {
        if (w >= 16) {
            for (int32_t x = 0; x < w; x += 16) {
                const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)));
                out.put16(_mm256_add_epi16(_mm256_slli_epi16(p, 4), offset), x, y, dst, dst_stride);
            }
        } else {
            const __m128i p = _mm_cvtepu8_epi16(load_bytes(src, w));
            out.put_narrow(_mm_add_epi16(_mm_slli_epi16(p, 4), _mm256_castsi256_si128(offset)), w, 0, y, dst,
                           dst_stride);
        }
    }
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
