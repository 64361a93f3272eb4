/*
 * AVX-512 8-bit sub-pixel convolutions: single reference (2-D, horizontal,
 * vertical, copy) and compound (the same four, storing into or averaging
 * with the compound buffer).
 *
 * The arithmetic is that of the AVX2 kernels (halved taps as signed bytes,
 * 16-bit sums exact for every served filter, then the scalar kernel's
 * rounding), 32 or 64 outputs per vector. The 512-bit bodies serve the wide
 * blocks (2-D, horizontal and compound copy from 32 columns, vertical and
 * copy from 64); narrower blocks go to the AVX2 entries, whose vectors they
 * fill. Every entry first hands a call outside the served set (an unlisted
 * width or height, a filter whose sums would not be exact, other rounding)
 * to the scalar kernel, so no width is ever run on another width's path.
 * Any height is served, one row at a time. The source is read exactly where
 * the scalar kernel reads it.
 */
/* GCC 12's AVX-512 headers start their results from an undefined register,
 * which -Wmaybe-uninitialized reports inside the headers. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#include <string.h>

#include "prediction/convolve.h"
#include "prediction/convolve_served.h"

namespace {

constexpr int32_t kCompoundOffset = 6144; // 2^12 + 2^11 for the pair (3, 7)
constexpr int32_t kMaxSide        = 128;

/* The narrowest block each 512-bit body takes. */
constexpr int32_t kWideRows    = 32; // bodies producing 32 values per row step
constexpr int32_t kWideColumns = 64; // vertical filter and copy: 64 bytes per row step

inline __m512i load64(const void *p) { return _mm512_loadu_si512(p); }
inline void    store64(void *p, __m512i v) { _mm512_storeu_si512(p, v); }
inline int64_t bytes8(const uint8_t *p) {
    int64_t v;
    memcpy(&v, p, 8);
    return v;
}

/* Halved taps 2k, 2k + 1 as the byte pair of every 16-bit lane. */
struct BytePairs {
    __m512i p[4];
};
BytePairs byte_pairs(const InterpFilterParams *f, int32_t phase) {
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    BytePairs      b;
    for (int32_t k = 0; k < 4; ++k) b.p[k] = _mm512_set1_epi16(convolve8_half_pair(t, 2 * k));
    return b;
}

/* Full taps 2k, 2k + 1 in every 32-bit lane. */
struct WordPairs {
    __m512i p[4];
};
WordPairs word_pairs(const InterpFilterParams *f, int32_t phase) {
    const int16_t *t = filter_kernel_of_phase(f, phase & SUBPEL_MASK);
    WordPairs      w;
    for (int32_t k = 0; k < 4; ++k)
        w.p[k] = _mm512_set1_epi32((int32_t)((uint32_t)(uint16_t)t[2 * k] | (uint32_t)(uint16_t)t[2 * k + 1] << 16));
    return w;
}

/* The windows of 32 outputs from column s, 8 per 128-bit lane: lane i holds
 * bytes s + 8i - 3 .. s + 8i + 4 and s + 8i + 4 .. s + 8i + 11, so no byte
 * past the filter's reach is read. Window byte j sits at position j for
 * j <= 7 and j + 1 above. */
inline __m512i hwindow32(const uint8_t *s) {
    return _mm512_set_epi64(bytes8(s + 28), bytes8(s + 21), bytes8(s + 20), bytes8(s + 13), bytes8(s + 12),
                            bytes8(s + 5), bytes8(s + 4), bytes8(s - 3));
}

/* Shuffles giving (window[j + 2k], window[j + 2k + 1]) for output j of a lane. */
struct HShuffles {
    __m512i s[4];
    HShuffles() {
        for (int32_t k = 0; k < 4; ++k) {
            alignas(64) int8_t m[64]; // the same pattern in every lane
            for (int32_t i = 0; i < 64; ++i) {
                const int32_t j = (i & 15) >> 1, a = j + 2 * k + (i & 1);
                m[i]            = (int8_t)(a <= 7 ? a : a + 1);
            }
            s[k] = _mm512_load_si512(m);
        }
    }
};

/* Halved 8-tap sums of 32 outputs of one row from column s, natural order. */
inline __m512i hsum_32(const uint8_t *s, const HShuffles &sh, const BytePairs &c) {
    const __m512i win = hwindow32(s);
    const __m512i p0  = _mm512_maddubs_epi16(_mm512_shuffle_epi8(win, sh.s[0]), c.p[0]);
    const __m512i p1  = _mm512_maddubs_epi16(_mm512_shuffle_epi8(win, sh.s[1]), c.p[1]);
    const __m512i p2  = _mm512_maddubs_epi16(_mm512_shuffle_epi8(win, sh.s[2]), c.p[2]);
    const __m512i p3  = _mm512_maddubs_epi16(_mm512_shuffle_epi8(win, sh.s[3]), c.p[3]);
    return _mm512_add_epi16(_mm512_add_epi16(p0, p2), _mm512_add_epi16(p1, p3));
}

/* Halved vertical sums of 8 rows of 64 bytes from s (stride in bytes):
 * lane i of lo holds columns 16i .. 16i + 7, of hi 16i + 8 .. 16i + 15. */
inline void vsum_64(const uint8_t *s, ptrdiff_t stride, const BytePairs &c, __m512i *lo, __m512i *hi) {
    __m512i l = _mm512_setzero_si512(), h = _mm512_setzero_si512();
    for (int32_t k = 0; k < 4; ++k) {
        const __m512i a = load64(s + 2 * k * stride), b = load64(s + (2 * k + 1) * stride);
        l               = _mm512_add_epi16(l, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), c.p[k]));
        h               = _mm512_add_epi16(h, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), c.p[k]));
    }
    *lo = l;
    *hi = h;
}

/* 32-bit vertical sums over 8 rows of 32 intermediate values (stride in
 * values): lane i of lo holds columns 8i .. 8i + 3, of hi 8i + 4 .. 8i + 7. */
inline void vsum_im_32(const int16_t *s, ptrdiff_t stride, const WordPairs &c, __m512i *lo, __m512i *hi) {
    __m512i l = _mm512_setzero_si512(), h = _mm512_setzero_si512();
    for (int32_t k = 0; k < 4; ++k) {
        const __m512i a = load64(s + 2 * k * stride), b = load64(s + (2 * k + 1) * stride);
        l               = _mm512_add_epi32(l, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), c.p[k]));
        h               = _mm512_add_epi32(h, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), c.p[k]));
    }
    *lo = l;
    *hi = h;
}

/* The low 8 bytes of each lane, in lane order: 32 bytes to d. */
inline void store_lane_lows(uint8_t *d, __m512i v) {
    const __m512i q = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm512_castsi512_si256(q));
}
/* Pixels of 32 signed 16-bit values in natural order. */
inline void store_pixels_32(uint8_t *d, __m512i v) { store_lane_lows(d, _mm512_packus_epi16(v, v)); }

/* Compound output of 32 values in natural order: the first prediction
 * stores them; the second averages with the buffer and writes pixels. */
struct CompoundOut {
    const ConvolveParams *cp;
    __m512i               w0, w1, bias;
    explicit CompoundOut(const ConvolveParams *p)
        : cp(p), w0(_mm512_set1_epi32(p->first_weight)), w1(_mm512_set1_epi32(p->second_weight)),
          bias(_mm512_set1_epi32(kCompoundOffset - 8)) {}

    void put32(__m512i v, int32_t x, int32_t y, uint8_t *dst, int32_t dst_stride) const {
        uint16_t *b = cp->compound_buffer + (ptrdiff_t)y * cp->compound_stride + x;
        if (!cp->do_average) {
            store64(b, v);
            return;
        }
        const __m512i z = _mm512_setzero_si512(), d = load64(b);
        const __m512i dl = _mm512_unpacklo_epi16(d, z), dh = _mm512_unpackhi_epi16(d, z);
        const __m512i vl = _mm512_unpacklo_epi16(v, z), vh = _mm512_unpackhi_epi16(v, z);
        __m512i       tl, th;
        if (cp->use_jnt_comp_avg) {
            tl = _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(dl, w0), _mm512_mullo_epi32(vl, w1)), 4);
            th = _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(dh, w0), _mm512_mullo_epi32(vh, w1)), 4);
        } else {
            tl = _mm512_srai_epi32(_mm512_add_epi32(dl, vl), 1);
            th = _mm512_srai_epi32(_mm512_add_epi32(dh, vh), 1);
        }
        tl              = _mm512_srai_epi32(_mm512_sub_epi32(tl, bias), 4);
        th              = _mm512_srai_epi32(_mm512_sub_epi32(th, bias), 4);
        const __m512i o = _mm512_packs_epi32(tl, th); // natural order within each lane
        store_pixels_32(dst + (ptrdiff_t)y * dst_stride + x, o);
    }
};

/* First stage of the 2-D kernels: rows -3 .. h+3 of the block into im
 * (stride w), each value the scalar first-stage value minus 2048. */
void first_pass(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                int32_t px, int16_t *im) {
    const HShuffles sh;
    const BytePairs c    = byte_pairs(fx, px);
    const __m512i   two  = _mm512_set1_epi16(2);
    const int32_t   rows = h + SUBPEL_TAPS - 1;
    const uint8_t  *s    = src - 3 * (ptrdiff_t)src_stride;
    for (int32_t r = 0; r < rows; ++r, s += src_stride, im += w)
        for (int32_t x = 0; x < w; x += 32)
            store64(im + x, _mm512_srai_epi16(_mm512_add_epi16(hsum_32(s + x, sh, c), two), 2));
}

/* Second stage: `emit(lo, hi, x, y)` gets the 32-bit sums of 32 columns. */
template <class Emit>
void second_pass(const int16_t *im, int32_t w, int32_t h, const InterpFilterParams *fy, int32_t py, Emit emit) {
    const WordPairs c = word_pairs(fy, py);
    for (int32_t y = 0; y < h; ++y, im += w)
        for (int32_t x = 0; x < w; x += 32) {
            __m512i lo, hi;
            vsum_im_32(im + x, w, c, &lo, &hi);
            emit(lo, hi, x, y);
        }
}

/* ((lo, hi) + r) >> shift, packed to 16 bits in natural order. */
inline __m512i round_pack_signed(__m512i lo, __m512i hi, __m512i r, int shift) {
    return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(lo, r), shift),
                              _mm512_srai_epi32(_mm512_add_epi32(hi, r), shift));
}

void convolve_2d_sr(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                    const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px, int32_t py) {
    alignas(64) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, fx, px, im);
    const __m512i r = _mm512_set1_epi32(1024);
    second_pass(im, w, h, fy, py, [&](__m512i lo, __m512i hi, int32_t x, int32_t y) {
        store_pixels_32(dst + (ptrdiff_t)y * dst_stride + x, round_pack_signed(lo, hi, r, 11));
    });
}

void jnt_convolve_2d(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w, int32_t h,
                     const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px, int32_t py,
                     const ConvolveParams *cp) {
    alignas(64) int16_t im[(kMaxSide + SUBPEL_TAPS - 1) * kMaxSide];
    first_pass(src, src_stride, w, h, fx, px, im);
    const CompoundOut out(cp);
    // (sum + 64) >> 7 + 6144 = (sum + 64 + 6144 * 128) >> 7, within 0 .. 65535
    const __m512i r = _mm512_set1_epi32(64 + kCompoundOffset * 128);
    second_pass(im, w, h, fy, py, [&](__m512i lo, __m512i hi, int32_t x, int32_t y) {
        const __m512i v = _mm512_packus_epi32(_mm512_srai_epi32(_mm512_add_epi32(lo, r), 7),
                                              _mm512_srai_epi32(_mm512_add_epi32(hi, r), 7));
        out.put32(v, x, y, dst, dst_stride);
    });
}

/* Horizontal only: `emit(S, x, y)` gets 32 halved sums in natural order. */
template <class Emit>
void horizontal(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                int32_t px, Emit emit) {
    const HShuffles sh;
    const BytePairs c = byte_pairs(fx, px);
    for (int32_t y = 0; y < h; ++y, src += src_stride)
        for (int32_t x = 0; x < w; x += 32) emit(hsum_32(src + x, sh, c), x, y);
}

/* Vertical only: `emit(lo, hi, x, y)` gets the halved sums of 64 columns
 * in the order of vsum_64. */
template <class Emit>
void vertical(const uint8_t *src, int32_t src_stride, int32_t w, int32_t h, const InterpFilterParams *fy,
              int32_t py, Emit emit) {
    const BytePairs c = byte_pairs(fy, py);
    const uint8_t  *s = src - 3 * (ptrdiff_t)src_stride;
    for (int32_t y = 0; y < h; ++y, s += src_stride)
        for (int32_t x = 0; x < w; x += 64) {
            __m512i lo, hi;
            vsum_64(s + x, src_stride, c, &lo, &hi);
            emit(lo, hi, x, y);
        }
}

/* (S + 2) >> 2 + 6144: the compound value of a halved sum. */
inline __m512i compound_value(__m512i s) {
    return _mm512_add_epi16(_mm512_srai_epi16(_mm512_add_epi16(s, _mm512_set1_epi16(2)), 2),
                            _mm512_set1_epi16(kCompoundOffset));
}

} // namespace

extern "C" {

void ryx_av1_convolve_2d_sr_avx512(RYX_CONVOLVE_ARGS) {
    if (w < kWideRows) {
        ryx_av1_convolve_2d_sr_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                    subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_2D_SR, ryx_av1_convolve_2d_sr_c);
    convolve_2d_sr(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4,
                   subpel_y_q4);
}

void ryx_av1_convolve_x_sr_avx512(RYX_CONVOLVE_ARGS) {
    if (w < kWideRows) {
        ryx_av1_convolve_x_sr_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                   subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_X_SR, ryx_av1_convolve_x_sr_c);
    const __m512i k = _mm512_set1_epi16(34);
    horizontal(src, src_stride, w, h, filter_params_x, subpel_x_q4, [&](__m512i s, int32_t x, int32_t y) {
        store_pixels_32(dst + (ptrdiff_t)y * dst_stride + x, _mm512_srai_epi16(_mm512_add_epi16(s, k), 6));
    });
}

/* Like the scalar kernel, conv_params is not read. */
void ryx_av1_convolve_y_sr_avx512(RYX_CONVOLVE_ARGS) {
    if (w < kWideColumns) {
        ryx_av1_convolve_y_sr_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                   subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_Y_SR, ryx_av1_convolve_y_sr_c);
    const __m512i k = _mm512_set1_epi16(32);
    vertical(src, src_stride, w, h, filter_params_y, subpel_y_q4, [&](__m512i lo, __m512i hi, int32_t x, int32_t y) {
        // Lane i of the pack: columns 16i .. 16i + 15 in order.
        const __m512i p = _mm512_packus_epi16(_mm512_srai_epi16(_mm512_add_epi16(lo, k), 6),
                                              _mm512_srai_epi16(_mm512_add_epi16(hi, k), 6));
        store64(dst + (ptrdiff_t)y * dst_stride + x, p);
    });
}

/* Like the scalar kernel, reads neither filters nor conv_params. */
void ryx_av1_convolve_2d_copy_sr_avx512(RYX_CONVOLVE_ARGS) {
    if (w < kWideColumns) {
        ryx_av1_convolve_2d_copy_sr_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x,
                                         filter_params_y, subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_COPY_SR, ryx_av1_convolve_2d_copy_sr_c);
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride)
        for (int32_t x = 0; x < w; x += 64) store64(dst + x, load64(src + x));
}

void ryx_av1_jnt_convolve_2d_avx512(RYX_CONVOLVE_ARGS) {
    if (w < kWideRows) {
        ryx_av1_jnt_convolve_2d_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                     subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_2D, ryx_av1_jnt_convolve_2d_c);
    jnt_convolve_2d(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y, subpel_x_q4,
                    subpel_y_q4, conv_params);
}

void ryx_av1_jnt_convolve_x_avx512(RYX_CONVOLVE_ARGS) {
    if (w < kWideRows) {
        ryx_av1_jnt_convolve_x_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                    subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_X, ryx_av1_jnt_convolve_x_c);
    const CompoundOut out(conv_params);
    horizontal(src, src_stride, w, h, filter_params_x, subpel_x_q4, [&](__m512i s, int32_t x, int32_t y) {
        out.put32(compound_value(s), x, y, dst, dst_stride);
    });
}

void ryx_av1_jnt_convolve_y_avx512(RYX_CONVOLVE_ARGS) {
    if (w < kWideColumns) {
        ryx_av1_jnt_convolve_y_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x, filter_params_y,
                                    subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_Y, ryx_av1_jnt_convolve_y_c);
    const CompoundOut out(conv_params);
    // Quadwords of (lo, hi) putting columns 0-31 and 32-63 in order.
    const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    vertical(src, src_stride, w, h, filter_params_y, subpel_y_q4, [&](__m512i lo, __m512i hi, int32_t x, int32_t y) {
        const __m512i l = compound_value(lo), r = compound_value(hi);
        out.put32(_mm512_permutex2var_epi64(l, first, r), x, y, dst, dst_stride);
        out.put32(_mm512_permutex2var_epi64(l, second, r), x + 32, y, dst, dst_stride);
    });
}

void ryx_av1_jnt_convolve_2d_copy_avx512(RYX_CONVOLVE_ARGS) {
    if (w < kWideRows) {
        ryx_av1_jnt_convolve_2d_copy_avx2(src, src_stride, dst, dst_stride, w, h, filter_params_x,
                                          filter_params_y, subpel_x_q4, subpel_y_q4, conv_params);
        return;
    }
    RYX_CONVOLVE_SCALAR_UNLESS_SERVED(CONVOLVE_JNT_COPY, ryx_av1_jnt_convolve_2d_copy_c);
    const CompoundOut out(conv_params);
    const __m512i     offset = _mm512_set1_epi16(kCompoundOffset);
    for (int32_t y = 0; y < h; ++y, src += src_stride)
        for (int32_t x = 0; x < w; x += 32) {
            const __m512i p = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + x)));
            out.put32(_mm512_add_epi16(_mm512_slli_epi16(p, 4), offset), x, y, dst, dst_stride);
        }
}

} // extern "C"
