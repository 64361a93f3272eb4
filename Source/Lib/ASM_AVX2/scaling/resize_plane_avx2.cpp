/*
 * The plane resizers: rows through the AVX2 line filters into an
 * intermediate plane, then all columns at once. A column step computes one
 * output row from eight source rows (clamped to the plane) with one set of
 * taps, so every column of the row is filtered by contiguous loads, 16
 * (8-bit) or 8 (16-bit) columns per vector, in exact 32-bit sums.
 */
#include <immintrin.h>
#include <string.h>

// Allocation failures name the resizer's published source position.
#define RYX_ALLOC_SITE "Source/Lib/ASM_AVX2/resize_avx2"
#include "base/ryx_malloc.h"
#include "prediction/convolve_params.h"
#include "scaling/resize_lines.h"

namespace {

using ryx::resize_lines::InterpGrid;
using ryx::resize_lines::kFilterBits;
using ryx::resize_lines::kPhaseShift;
using ryx::resize_lines::kPosBits;

constexpr UdErrorType kAllocFailed = UD_ErrorInsufficientResources;

// The halving filters as eight taps on rows 2j - 3 .. 2j + 4.
const int16_t kDown2Even[RESIZE_TAPS] = {-1, -3, 12, 56, 56, 12, -3, -1};
const int16_t kDown2Odd[RESIZE_TAPS]  = {-3, 0, 35, 64, 35, 0, -3, 0};

inline int32_t clamp_row(int32_t r, int32_t n) { return r < 0 ? 0 : r > n - 1 ? n - 1 : r; }

inline __m256i round_clamp(__m256i sum, int32_t max) {
    const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << (kFilterBits - 1))), kFilterBits);
    return _mm256_min_epi32(_mm256_max_epi32(r, _mm256_setzero_si256()), _mm256_set1_epi32(max));
}

template <class T> inline T one_column(const T *const rows[RESIZE_TAPS], const int16_t *taps, int32_t c, int32_t max) {
    int32_t sum = 0;
    for (int32_t k = 0; k < RESIZE_TAPS; ++k) sum += taps[k] * rows[k][c];
    const int32_t v = (sum + (1 << (kFilterBits - 1))) >> kFilterBits;
    return (T)(v < 0 ? 0 : v > max ? max : v);
}

/* 16 columns of 8-bit rows: pairs of rows interleaved, one multiply-add per pair. */
inline void cols16(const uint8_t *const rows[RESIZE_TAPS], const __m256i pair_taps[4], int32_t c, uint8_t *out,
                   int32_t max) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int32_t k = 0; k < 4; ++k) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(rows[2 * k] + c)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(rows[2 * k + 1] + c)));
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair_taps[k]));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair_taps[k]));
    }
    const __m256i w = _mm256_packs_epi32(round_clamp(lo, max), round_clamp(hi, max)); // columns in order per lane
    _mm_storeu_si128((__m128i *)(out + c),
                     _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
}

/* 8 columns of 16-bit rows in 32-bit lanes (exact for every 16-bit sample). */
inline void cols8(const uint16_t *const rows[RESIZE_TAPS], const int16_t *taps, int32_t c, uint16_t *out,
                  int32_t max) {
    __m256i sum = _mm256_setzero_si256();
    for (int32_t k = 0; k < RESIZE_TAPS; ++k)
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)(rows[k] + c))),
                                                       _mm256_set1_epi32(taps[k])));
    const __m256i v = round_clamp(sum, max);
    _mm_storeu_si128((__m128i *)(out + c),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

/* One output row: out[c] = filter of rows[0..7][c] for c < width. The last
 * vector step overlaps the one before it (the output is not an input). */
void filter_cols(const uint8_t *const rows[RESIZE_TAPS], const int16_t *taps, int32_t width, uint8_t *out,
                 int32_t max) {
    if (width < 16) {
        for (int32_t c = 0; c < width; ++c) out[c] = one_column(rows, taps, c, max);
        return;
    }
    __m256i pair_taps[4];
    for (int32_t k = 0; k < 4; ++k)
        pair_taps[k] = _mm256_set1_epi32((int32_t)(((uint32_t)(uint16_t)taps[2 * k + 1] << 16) | (uint16_t)taps[2 * k]));
    int32_t c = 0;
    for (; c + 16 <= width; c += 16) cols16(rows, pair_taps, c, out, max);
    if (c < width)
        cols16(rows, pair_taps, width - 16, out, max);
}
void filter_cols(const uint16_t *const rows[RESIZE_TAPS], const int16_t *taps, int32_t width, uint16_t *out,
                 int32_t max) {
    if (width < 8) {
        for (int32_t c = 0; c < width; ++c) out[c] = one_column(rows, taps, c, max);
        return;
    }
    int32_t c = 0;
    for (; c + 8 <= width; c += 8) cols8(rows, taps, c, out, max);
    if (c < width)
        cols8(rows, taps, width - 8, out, max);
}

/* A block of `width` columns, `n` rows at `stride`. */
template <class T> struct Block {
    T        *p;
    ptrdiff_t stride;
    T        *row(int32_t r) const { return p + r * stride; }
};

/* Halves the columns of src (n rows, odd or even) into (n + 1) / 2 rows of dst. */
template <class T> void down2_cols(Block<const T> src, int32_t n, int32_t width, Block<T> dst, int32_t max) {
    const int16_t *taps = n & 1 ? kDown2Odd : kDown2Even;
    for (int32_t j = 0; j < (n + 1) / 2; ++j) {
        const T *rows[RESIZE_TAPS];
        for (int32_t k = 0; k < RESIZE_TAPS; ++k) rows[k] = src.row(clamp_row(2 * j - 3 + k, n));
        filter_cols(rows, taps, width, dst.row(j), max);
    }
}

/* Interpolates the columns of src from n to m rows. */
template <class T> void interp_cols(Block<const T> src, int32_t n, int32_t width, Block<T> dst, int32_t m, int32_t max) {
    const ResizeKernel *bank = choose_resize_interp_filter(n, m);
    const InterpGrid    grid(n, m);
    for (int32_t j = 0; j < m; ++j) {
        const int32_t y = grid.position(j), p = y >> kPosBits;
        const T      *rows[RESIZE_TAPS];
        for (int32_t k = 0; k < RESIZE_TAPS; ++k) rows[k] = src.row(clamp_row(p - 3 + k, n));
        filter_cols(rows, bank[(y >> kPhaseShift) & (RESIZE_PHASES - 1)], width, dst.row(j), max);
    }
}

/* The columns of the intermediate plane (n rows of `width`, packed) into m
 * rows of the output: the line scheme of multistep, over whole rows. */
template <class T>
UdErrorType resize_cols(const T *in, int32_t n, int32_t width, T *out, int32_t m, int32_t out_stride, int32_t max,
                        int line) {
    const Block<T> dst{out, out_stride};
    if (n == m) {
        for (int32_t r = 0; r < n; ++r) memcpy(dst.row(r), in + (ptrdiff_t)r * width, (size_t)width * sizeof(T));
        return UD_ErrorNone;
    }
    const int32_t steps = down2_step_count(n, m);
    T            *temp  = nullptr;
    if (ryx::resize_lines::multistep_needs_scratch(n, m)) {
        // Two blocks of (n + 1) / 2 rows: each halving reads one and writes the other.
        temp = (T *)ryx_malloc_at((size_t)2 * ((n + 1) >> 1) * width * sizeof(T), RYX_ALLOC_SITE, line);
        if (!temp)
            return kAllocFailed;
    }
    const ptrdiff_t half    = (ptrdiff_t)((n + 1) >> 1) * width;
    Block<const T>  src     = {in, width};
    int32_t         len     = n;
    for (int32_t s = 0; s < steps; ++s) {
        const int32_t  next = (len + 1) >> 1;
        const Block<T> to   = s == steps - 1 && next == m ? dst : Block<T>{temp + (s & 1) * half, width};
        down2_cols(src, len, width, to, max);
        src = {to.p, to.stride}, len = next;
    }
    if (len != m)
        interp_cols(src, len, width, dst, m, max);
    ryx_free(temp);
    return UD_ErrorNone;
}

/* The line steps of the row pass, the AVX2 line filters called directly. */
struct Rows8 {
    using T = uint8_t;
    void copy(const T *in, int32_t n, T *out) const { memcpy(out, in, (size_t)n); }
    void down2_even(const T *in, int32_t n, T *out) const { ryx_av1_down2_symeven_avx2(in, n, out); }
    void down2_odd(const T *in, int32_t n, T *out) const { down2_odd_filter(in, n, out); }
    void interp(const T *in, int32_t n, T *out, int32_t m) const {
        ryx_av1_interpolate_core_avx2(in, n, out, m, choose_resize_interp_filter(n, m));
    }
};
struct Rows16 {
    using T = uint16_t;
    int32_t bd;
    void copy(const T *in, int32_t n, T *out) const { memcpy(out, in, (size_t)n * sizeof(T)); }
    void down2_even(const T *in, int32_t n, T *out) const { ryx_av1_highbd_down2_symeven_avx2(in, n, out, bd); }
    void down2_odd(const T *in, int32_t n, T *out) const { highbd_down2_odd_filter(in, n, out, bd); }
    void interp(const T *in, int32_t n, T *out, int32_t m) const {
        ryx_av1_highbd_interpolate_core_avx2(in, n, out, m, bd, choose_resize_interp_filter(n, m));
    }
};

/* Failure report lines: intermediate plane, row temporary, column temporary. */
struct Lines {
    int plane, rows, cols;
};

template <class K>
UdErrorType resize_plane(const K &k, const typename K::T *input, int32_t height, int32_t width, int32_t in_stride,
                         typename K::T *output, int32_t height2, int32_t width2, int32_t out_stride, int32_t max,
                         Lines lines) {
    using T         = typename K::T;
    T *intermediate = (T *)ryx_malloc_at((size_t)width2 * height * sizeof(T), RYX_ALLOC_SITE, lines.plane);
    if (!intermediate)
        return kAllocFailed;
    T *row_temp = nullptr;
    if (ryx::resize_lines::multistep_needs_scratch(width, width2)) {
        row_temp = (T *)ryx_malloc_at((size_t)width * sizeof(T), RYX_ALLOC_SITE, lines.rows);
        if (!row_temp) {
            ryx_free(intermediate);
            return kAllocFailed;
        }
    }
    for (int32_t i = 0; i < height; ++i)
        ryx::resize_lines::multistep(k, input + (ptrdiff_t)i * in_stride, width, intermediate + (ptrdiff_t)i * width2,
                                     width2, row_temp);
    ryx_free(row_temp);
    const UdErrorType result = resize_cols(intermediate, height, width2, output, height2, out_stride, max, lines.cols);
    ryx_free(intermediate);
    return result;
}

} // namespace

extern "C" UdErrorType ryx_av1_resize_plane_avx2(const uint8_t *input, int32_t height, int32_t width,
                                                 int32_t in_stride, uint8_t *output, int32_t height2, int32_t width2,
                                                 int32_t out_stride) {
    return resize_plane(Rows8{}, input, height, width, in_stride, output, height2, width2, out_stride, 255,
                        Lines{2710, 2628, 2674});
}

extern "C" UdErrorType ryx_av1_highbd_resize_plane_avx2(const uint16_t *input, int32_t height, int32_t width,
                                                        int32_t in_stride, uint16_t *output, int32_t height2,
                                                        int32_t width2, int32_t out_stride, int32_t bd) {
    return resize_plane(Rows16{bd}, input, height, width, in_stride, output, height2, width2, out_stride,
                        (int32_t)clip_pixel_highbd(INT32_MAX, bd), Lines{2591, 2501, 2548});
}
