/*
 * AVX2 directional prediction of 8-bit and high-bit-depth samples, zones 1,
 * 2 and 3 (zone 3 is zone 1 along the left column, transposed); one walk
 * per zone, the sample type choosing the lane arithmetic (16-bit samples
 * blend in 32-bit lanes). The edge samples the scalar kernel reads are
 * copied into a local row padded with the last of them: a blend between two
 * padding samples gives that sample, which is what the scalar kernel writes
 * past the end of the edge, so the rows need no per-column test, and no read
 * goes past the caller's samples. Widths other than 4, 8, 16, 32 and 64 go
 * to the scalar kernel.
 */
#include <immintrin.h>
#include <string.h>

#include <algorithm>

#include "prediction/intra_prediction.h"

namespace {

// Room for the longest edge (2 x 64 samples, 4 x 64 upsampled) and the
// widest vector read past it.
constexpr int kEdge = 4 * 64 + 64;

bool served(int32_t bw, int32_t bh, int32_t upsample) {
    const bool w_ok = bw == 4 || bw == 8 || bw == 16 || bw == 32 || bw == 64;
    const bool h_ok = bh == 4 || bh == 8 || bh == 16 || bh == 32 || bh == 64;
    return w_ok && h_ok && (upsample == 0 || (upsample == 1 && bw <= 16 && bh <= 16));
}

// The highest edge index the scalar kernel reads: max_base, or less when
// even the last row stays short of it.
int32_t last_read(int32_t bw, int32_t bh, int32_t upsample, int32_t dx) {
    const int32_t max_base = (bw + bh - 1) << upsample;
    const int32_t reach    = ((bh * dx) >> (6 - upsample)) + ((bw - 1) << upsample) + 1;
    return reach < max_base ? reach : max_base;
}

// (e[k] (32 - shift) + e[k + 1] shift + 16) >> 5 at k = 0, 1 << up, ...
// (16 results); reads e[0 .. 16] (e[0 .. 31] upsampled).
inline __m128i blend16(const uint8_t *e, int32_t shift, int32_t up, int32_t) {
    const __m256i s = _mm256_set1_epi16((int16_t)shift), rest = _mm256_sub_epi16(_mm256_set1_epi16(32), s);
    __m256i       a0, a1;
    if (up) {
        const __m256i evens_odds = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6,
                                                    8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(e));
        v         = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, evens_odds), 0xd8);
        a0        = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
        a1        = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
    } else {
        a0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e)));
        a1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e + 1)));
    }
    const __m256i p = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a0, rest), _mm256_mullo_epi16(a1, s)),
                         _mm256_set1_epi16(16)),
        5);
    return _mm_packus_epi16(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
}

// The same of 16-bit samples of bd bits, in 32-bit lanes (12-bit samples
// times 32 overflow 16 bits): reads e[0 .. 16] (e[0 .. 31] upsampled).
inline __m256i blend16(const uint16_t *e, int32_t shift, int32_t up, int32_t bd) {
    const __m256i w     = _mm256_set1_epi32((int32_t)((uint32_t)(32 - shift) | (uint32_t)shift << 16));
    const __m256i round = _mm256_set1_epi32(16);
    const __m256i v0    = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(e));
    __m256i       p;
    if (up) {
        // Pairs (e[2k], e[2k + 1]) are adjacent: one multiply-add each.
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(e + 16));
        const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(v0, w), round), 5);
        const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(v1, w), round), 5);
        p                = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xd8);
    } else {
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(e + 1));
        const __m256i lo =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v0, v1), w), round), 5);
        const __m256i hi =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v0, v1), w), round), 5);
        p = _mm256_packus_epi32(lo, hi);
    }
    return _mm256_min_epu16(p, _mm256_set1_epi16((int16_t)((1 << bd) - 1)));
}

inline void store_n(uint16_t *dst, __m256i b, int32_t n) {
    if (n >= 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), b);
    else if (n == 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(b));
    else
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(b));
}

inline void store_n(uint8_t *dst, __m128i b, int32_t n) {
    if (n >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), b);
    } else if (n == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), b);
    } else {
        const int32_t v = _mm_cvtsi128_si32(b);
        memcpy(dst, &v, 4);
    }
}

// Zone 1 of a bw x bh block into dst, from above[0..last_read].
template <class T>
void zone1(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, int32_t upsample, int32_t dx,
           int32_t bd) {
    alignas(32) T edge[kEdge];
    const int32_t max_base = (bw + bh - 1) << upsample;
    const int32_t n        = last_read(bw, bh, upsample, dx) + 1;
    std::fill(edge + n, edge + kEdge, above[n - 1]);
    memcpy(edge, above, (size_t)n * sizeof(T));

    const int32_t c = bw < 16 ? bw : 16;
    int32_t       i = 0;
    for (; i < bh; ++i, dst += stride) {
        const int32_t x = (i + 1) * dx, base = x >> (6 - upsample), shift = ((x << upsample) & 63) >> 1;
        if (base >= max_base)
            break;
        for (int32_t j = 0; j < bw; j += 16)
            store_n(dst + j, blend16(edge + base + (j << upsample), shift, upsample, bd), c);
    }
    // Every later row starts past the edge: the last sample.
    for (; i < bh; ++i, dst += stride) std::fill(dst, dst + bw, above[max_base]);
}

// An 8 x 8 block of 16-bit samples: src rows j0 + k (stride 64) from column
// i0 become dst rows i0 + k from column j0.
void transpose8x8(uint16_t *dst, ptrdiff_t stride, const uint16_t *src, int32_t i0, int32_t j0) {
    __m128i r[8], a[8], b[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + (j0 + k) * 64 + i0));
    for (int k = 0; k < 4; ++k) {
        a[2 * k]     = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
        a[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
    }
    // a[0], a[2] hold columns 0-3 of rows 0-3 paired, a[1], a[3] columns 4-7.
    for (int h = 0; h < 2; ++h) {
        b[4 * h + 0] = _mm_unpacklo_epi32(a[4 * h + 0], a[4 * h + 2]);
        b[4 * h + 1] = _mm_unpackhi_epi32(a[4 * h + 0], a[4 * h + 2]);
        b[4 * h + 2] = _mm_unpacklo_epi32(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm_unpackhi_epi32(a[4 * h + 1], a[4 * h + 3]);
    }
    for (int k = 0; k < 4; ++k) {
        uint16_t *row = dst + (i0 + 2 * k) * stride + j0;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row), _mm_unpacklo_epi64(b[k], b[k + 4]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + stride), _mm_unpackhi_epi64(b[k], b[k + 4]));
    }
}

void transpose8x8(uint8_t *dst, ptrdiff_t stride, const uint8_t *src, int32_t i0, int32_t j0) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + (j0 + k) * 64 + i0));
    // Bytes, then words, then double words: row k of the result gathers
    // byte k of the eight source rows.
    const __m128i b0 = _mm_unpacklo_epi8(r[0], r[1]), b1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i b2 = _mm_unpacklo_epi8(r[4], r[5]), b3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i w0 = _mm_unpacklo_epi16(b0, b1), w1 = _mm_unpackhi_epi16(b0, b1);
    const __m128i w2 = _mm_unpacklo_epi16(b2, b3), w3 = _mm_unpackhi_epi16(b2, b3);
    const __m128i d[4] = {_mm_unpacklo_epi32(w0, w2), _mm_unpackhi_epi32(w0, w2), _mm_unpacklo_epi32(w1, w3),
                          _mm_unpackhi_epi32(w1, w3)};
    for (int k = 0; k < 4; ++k) {
        uint8_t *row = dst + (i0 + 2 * k) * stride + j0;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(row), d[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(row + stride), _mm_srli_si128(d[k], 8));
    }
}

// dst (rows x cols) = the transpose of src (cols x rows, row stride 64).
template <class T> void transpose(T *dst, ptrdiff_t stride, const T *src, int32_t rows, int32_t cols) {
    if (rows % 8 || cols % 8) {
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cols; ++j) dst[i * stride + j] = src[j * 64 + i];
        return;
    }
    for (int32_t i0 = 0; i0 < rows; i0 += 8)
        for (int32_t j0 = 0; j0 < cols; j0 += 8) transpose8x8(dst, stride, src, i0, j0);
}

// Zone 2. A sample comes from the above row where x = 64 j - (i + 1) dx is
// at least -64 (the above position is then at least the corner), else from
// the left column. Along a row the above positions step by one sample (two
// upsampled) with one shift, and down a column so do the left ones: the
// above part is blended by rows, the left part by columns into a transposed
// block. Positions the block does not use are clamped into the padding
// ahead of the copied edges and their results dropped.
constexpr int kAhead = 48; // padding before the corner of each copy

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m256i load16(const uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// Lanes k >= k0 of b, the others of a.
inline __m128i merge_from(__m128i a, __m128i b, int32_t k0) {
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_blendv_epi8(a, b, _mm_cmpgt_epi8(lanes, _mm_set1_epi8((char)(k0 - 1))));
}
inline __m256i merge_from(__m256i a, __m256i b, int32_t k0) {
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi16(lanes, _mm256_set1_epi16((int16_t)(k0 - 1))));
}

template <class T>
bool zone2(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *left, int32_t up_a,
           int32_t up_l, int32_t dx, int32_t dy, int32_t bd) {
    const int32_t min_x = -(1 << up_a), min_y = -(1 << up_l);
    // The left samples used: rows i >= 64 (j + 1) / dx of column j, lowest
    // at that row, highest at the bottom of column 0.
    int32_t lo_l = min_y, hi_l = min_y;
    if (bh * dx > 64) {
        hi_l = ((((bh - 1) << 6) - dy) >> (6 - up_l)) + 1;
        lo_l = hi_l;
        for (int32_t j = 0; j < bw; ++j) {
            const int32_t i0 = (64 * (j + 1)) / dx;
            if (i0 >= bh)
                break;
            const int32_t by = ((i0 << 6) - (j + 1) * dy) >> (6 - up_l);
            lo_l             = by < lo_l ? by : lo_l;
        }
        if (lo_l < min_y)
            return false; // steps of no angle: past the corner
    }
    // The above samples used: highest at the end of row 0.
    const int32_t bx_end = (((bw - 1) << 6) - dx) >> (6 - up_a);
    const int32_t hi_a   = bx_end >= min_x ? bx_end + 1 : min_x;

    alignas(32) T a[kAhead + kEdge], l[kAhead + kEdge];
    std::fill(a, a + kAhead + kEdge, above[min_x]);
    std::fill(l, l + kAhead + kEdge, left[min_y]);
    memcpy(a + kAhead + min_x, above + min_x, (size_t)(hi_a - min_x + 1) * sizeof(T));
    memcpy(l + kAhead + min_y, left + min_y, (size_t)(hi_l - min_y + 1) * sizeof(T));
    const T      *ea = a + kAhead, *el = l + kAhead;
    const int32_t floor_pos = -kAhead + 2; // lowest clamped start

    // Left part: row j of t holds column j of the block.
    alignas(32) T t[64 * 64], side[64 * 64];
    for (int32_t j = 0; j < bw; ++j) {
        const int32_t y = -(j + 1) * dy, base = y >> (6 - up_l), shift = ((int32_t)((uint32_t)y << up_l) & 63) >> 1;
        for (int32_t i = 0; i < bh; i += 16) {
            int32_t b = base + (i << up_l);
            b         = b < floor_pos ? floor_pos : b;
            store_n(t + j * 64 + i, blend16(el + b, shift, up_l, bd), 16);
        }
    }
    transpose(side, 64, t, bh, bw);

    const int32_t c = bw < 16 ? bw : 16;
    for (int32_t i = 0; i < bh; ++i, dst += stride) {
        const int32_t x = -(i + 1) * dx, base = x >> (6 - up_a), shift = ((int32_t)((uint32_t)x << up_a) & 63) >> 1;
        for (int32_t j = 0; j < bw; j += 16) {
            // Columns j + k with 64 (j + k) + x >= -64 take the above row.
            const int32_t first = (-64 - x + 63) >> 6; // lowest column on the above side
            auto          p     = load16(side + i * 64 + j);
            if (first < j + 16) {
                int32_t b = base + (j << up_a);
                b         = b < floor_pos ? floor_pos : b;
                const auto    from_above = blend16(ea + b, shift, up_a, bd);
                const int32_t k0         = first - j; // lanes >= k0
                p                        = k0 <= 0 ? from_above : merge_from(p, from_above, k0);
            }
            store_n(dst + j, p, c);
        }
    }
    return true;
}

} // namespace

extern "C" {

void ryx_av1_dr_prediction_z1_avx2(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                   const uint8_t *left, int32_t upsample_above, int32_t dx, int32_t dy) {
    if (!served(bw, bh, upsample_above) || dx <= 0) {
        ryx_av1_dr_prediction_z1_c(dst, stride, bw, bh, above, left, upsample_above, dx, dy);
        return;
    }
    zone1(dst, stride, bw, bh, above, upsample_above, dx, 8);
}

void ryx_av1_dr_prediction_z2_avx2(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                   const uint8_t *left, int32_t upsample_above, int32_t upsample_left, int32_t dx,
                                   int32_t dy) {
    if (!served(bw, bh, upsample_above) || !served(bh, bw, upsample_left) || dx <= 0 || dy <= 0 ||
        !zone2(dst, stride, bw, bh, above, left, upsample_above, upsample_left, dx, dy, 8))
        ryx_av1_dr_prediction_z2_c(dst, stride, bw, bh, above, left, upsample_above, upsample_left, dx, dy);
}

void ryx_av1_dr_prediction_z3_avx2(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                   const uint8_t *left, int32_t upsample_left, int32_t dx, int32_t dy) {
    if (!served(bh, bw, upsample_left) || dy <= 0) {
        ryx_av1_dr_prediction_z3_c(dst, stride, bw, bh, above, left, upsample_left, dx, dy);
        return;
    }
    // Column j of the block is row j of zone 1 along the left column.
    alignas(32) uint8_t t[64 * 64];
    zone1(t, 64, bh, bw, left, upsample_left, dy, 8);
    transpose(dst, stride, t, bh, bw);
}

void ryx_av1_highbd_dr_prediction_z1_avx2(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                          const uint16_t *above, const uint16_t *left, int32_t upsample_above,
                                          int32_t dx, int32_t dy, int32_t bd) {
    if (!served(bw, bh, upsample_above) || dx <= 0) {
        ryx_av1_highbd_dr_prediction_z1_c(dst, stride, bw, bh, above, left, upsample_above, dx, dy, bd);
        return;
    }
    zone1(dst, stride, bw, bh, above, upsample_above, dx, bd);
}

void ryx_av1_highbd_dr_prediction_z2_avx2(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                          const uint16_t *above, const uint16_t *left, int32_t upsample_above,
                                          int32_t upsample_left, int32_t dx, int32_t dy, int32_t bd) {
    if (!served(bw, bh, upsample_above) || !served(bh, bw, upsample_left) || dx <= 0 || dy <= 0 ||
        !zone2(dst, stride, bw, bh, above, left, upsample_above, upsample_left, dx, dy, bd))
        ryx_av1_highbd_dr_prediction_z2_c(dst, stride, bw, bh, above, left, upsample_above, upsample_left, dx, dy,
                                          bd);
}

void ryx_av1_highbd_dr_prediction_z3_avx2(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                          const uint16_t *above, const uint16_t *left, int32_t upsample_left,
                                          int32_t dx, int32_t dy, int32_t bd) {
    if (!served(bh, bw, upsample_left) || dy <= 0) {
        ryx_av1_highbd_dr_prediction_z3_c(dst, stride, bw, bh, above, left, upsample_left, dx, dy, bd);
        return;
    }
    alignas(32) uint16_t t[64 * 64];
    zone1(t, 64, bh, bw, left, upsample_left, dy, bd);
    transpose(dst, stride, t, bh, bw);
}

} // extern "C"
