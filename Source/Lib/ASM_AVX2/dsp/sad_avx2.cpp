/*
 * AVX2 sums of absolute differences: the 22 fixed-size block SADs, their
 * four-reference forms, the free-size 8-bit kernel and the 16-bit kernel.
 *
 * Rows are taken in pairs: whole 32-byte groups one per row, a 16-byte group
 * of both rows in one vector, an 8- or 4-byte group of both rows (and of
 * four rows for the 4- and 8-wide blocks) in one 128-bit vector; an odd last
 * row is taken alone. vpsadbw sums of at most 8 x 255 are added in 32-bit
 * lanes, exact for every block up to 128x128. Every load reads exactly the
 * block's bytes, so a block ending on the last byte of its buffer is safe.
 */
#include <immintrin.h>
#include <string.h>

#include "dsp/sad.h"
#include "dsp/sad_search.h"
#include "motion/mv_cost.h"

namespace {

inline __m128i load4(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m256i load32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline __m256i load16x2(const uint8_t *a, const uint8_t *b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(a)), load16(b), 1);
}
/* Bytes 0-7 of rows a and b in one vector. */
inline __m128i load8x2(const uint8_t *a, const uint8_t *b) { return _mm_unpacklo_epi64(load8(a), load8(b)); }
/* Bytes 0-3 of rows a and b in the two low 64-bit halves' first words. */
inline __m128i load4x2(const uint8_t *a, const uint8_t *b) { return _mm_unpacklo_epi64(load4(a), load4(b)); }

inline __m256i sad256(__m256i a, __m256i b) { return _mm256_sad_epu8(a, b); }
inline __m256i sad128(__m128i a, __m128i b) { return _mm256_zextsi128_si256(_mm_sad_epu8(a, b)); }

inline uint32_t reduce(__m256i acc) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s         = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    return (uint32_t)_mm_cvtsi128_si32(s);
}

/* Adds to acc[i] the SAD of `rows` (1 or 2) rows of a W-wide source block
 * against reference i. The source groups are loaded once for all N
 * references. */
template <uint32_t W, int N>
inline void sad_rows(const uint8_t *s, size_t ss, const uint8_t *const *r, size_t rs, size_t off, int rows,
                     __m256i *acc) {
    uint32_t x = 0;
    for (; x + 32 <= W; x += 32) {
        const __m256i s0 = load32(s + x);
        const __m256i s1 = rows == 2 ? load32(s + ss + x) : _mm256_setzero_si256();
        for (int i = 0; i < N; ++i) {
            const uint8_t *ri = r[i] + off;
            acc[i]            = _mm256_add_epi32(acc[i], sad256(s0, load32(ri + x)));
            if (rows == 2)
                acc[i] = _mm256_add_epi32(acc[i], sad256(s1, load32(ri + rs + x)));
        }
    }
    if (W - x >= 16) {
        if (rows == 2) {
            const __m256i s0 = load16x2(s + x, s + ss + x);
            for (int i = 0; i < N; ++i)
                acc[i] = _mm256_add_epi32(acc[i], sad256(s0, load16x2(r[i] + off + x, r[i] + off + rs + x)));
        } else {
            const __m128i s0 = load16(s + x);
            for (int i = 0; i < N; ++i) acc[i] = _mm256_add_epi32(acc[i], sad128(s0, load16(r[i] + off + x)));
        }
        x += 16;
    }
    if (W - x >= 8) {
        const __m128i s0 = rows == 2 ? load8x2(s + x, s + ss + x) : load8(s + x);
        for (int i = 0; i < N; ++i) {
            const uint8_t *ri = r[i] + off + x;
            acc[i] = _mm256_add_epi32(acc[i], sad128(s0, rows == 2 ? load8x2(ri, ri + rs) : load8(ri)));
        }
        x += 8;
    }
    if (W - x >= 4) {
        const __m128i s0 = rows == 2 ? load4x2(s + x, s + ss + x) : load4(s + x);
        for (int i = 0; i < N; ++i) {
            const uint8_t *ri = r[i] + off + x;
            acc[i] = _mm256_add_epi32(acc[i], sad128(s0, rows == 2 ? load4x2(ri, ri + rs) : load4(ri)));
        }
    }
}

/* Four rows of a 4- or 8-wide block in one 256-bit vector. */
template <uint32_t W> inline __m256i load_rows4(const uint8_t *p, size_t stride) {
    if (W == 8)
        return _mm256_inserti128_si256(_mm256_castsi128_si256(load8x2(p, p + stride)),
                                       load8x2(p + 2 * stride, p + 3 * stride), 1);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load4x2(p, p + stride)),
                                   load4x2(p + 2 * stride, p + 3 * stride), 1);
}

/* acc[i] = SAD of the W x h source block against reference i. */
template <uint32_t W, int N>
inline void sad_block(const uint8_t *src, size_t ss, const uint8_t *const *ref, size_t rs, uint32_t h,
                      __m256i *acc) {
    for (int i = 0; i < N; ++i) acc[i] = _mm256_setzero_si256();
    uint32_t y = 0;
    size_t   off = 0;
    if (W <= 8)
        for (; y + 4 <= h; y += 4, src += 4 * ss, off += 4 * rs) {
            const __m256i s0 = load_rows4<W>(src, ss);
            for (int i = 0; i < N; ++i) acc[i] = _mm256_add_epi32(acc[i], sad256(s0, load_rows4<W>(ref[i] + off, rs)));
        }
    for (; y + 2 <= h; y += 2, src += 2 * ss, off += 2 * rs) sad_rows<W, N>(src, ss, ref, rs, off, 2, acc);
    if (y < h)
        sad_rows<W, N>(src, ss, ref, rs, off, 1, acc);
}

template <uint32_t W> uint32_t sad_wxn(const uint8_t *src, uint32_t ss, const uint8_t *ref, uint32_t rs, uint32_t h) {
    __m256i acc;
    sad_block<W, 1>(src, ss, &ref, rs, h, &acc);
    return reduce(acc);
}

template <uint32_t W, uint32_t H>
uint32_t sad_fixed(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride) {
    return sad_wxn<W>(src, (uint32_t)src_stride, ref, (uint32_t)ref_stride, H);
}

template <uint32_t W, uint32_t H>
void sad_fixed_x4d(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4], int32_t ref_stride,
                   uint32_t sad_array[4]) {
    __m256i acc[4];
    sad_block<W, 4>(src, (uint32_t)src_stride, ref_array, (uint32_t)ref_stride, H, acc);
    for (int i = 0; i < 4; ++i) sad_array[i] = reduce(acc[i]);
}

/* |a - b| of unsigned 16-bit lanes, widened and added into 32-bit lanes. */
inline __m256i add_abs_diff16(__m256i acc, __m256i a, __m256i b) {
    const __m256i d = _mm256_subs_epu16(_mm256_max_epu16(a, b), _mm256_min_epu16(a, b));
    const __m256i z = _mm256_setzero_si256();
    return _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_unpacklo_epi16(d, z), _mm256_unpackhi_epi16(d, z)));
}

inline __m256i load16w(const uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline __m128i load8w(const uint16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load4w(const uint16_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }

} // namespace

#define RYX_DEFINE_SAD_AVX2(w, h)                                                                              \
    extern "C" uint32_t ryx_aom_sad##w##x##h##_avx2(const uint8_t *src, int32_t src_stride, const uint8_t *ref, \
                                                    int32_t ref_stride) {                                      \
        return sad_fixed<w, h>(src, src_stride, ref, ref_stride);                                              \
    }                                                                                                          \
    extern "C" void ryx_aom_sad##w##x##h##x4d_avx2(const uint8_t *src, int32_t src_stride,                      \
                                                   const uint8_t *const ref_array[4], int32_t ref_stride,      \
                                                   uint32_t sad_array[4]) {                                    \
        sad_fixed_x4d<w, h>(src, src_stride, ref_array, ref_stride, sad_array);                                \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_SAD_AVX2)
#undef RYX_DEFINE_SAD_AVX2

RYX_DEFINE_SAD_WIDTH_KERNELS(avx2)

/* Widths that are multiples of 4, at every height: 16 samples per vector,
 * then an 8- and a 4-sample group; any other width is the scalar kernel's. */
extern "C" uint32_t sad_16b_kernel_avx2(const uint16_t *src, uint32_t src_stride, const uint16_t *ref,
                                        uint32_t ref_stride, uint32_t height, uint32_t width) {
    if (width % 4)
        return ryx_aom_sad_16b_kernel_c(src, src_stride, ref, ref_stride, height, width);
    __m256i acc = _mm256_setzero_si256();
    for (uint32_t y = 0; y < height; ++y, src += src_stride, ref += ref_stride) {
        uint32_t x = 0;
        for (; x + 16 <= width; x += 16) acc = add_abs_diff16(acc, load16w(src + x), load16w(ref + x));
        if (width - x >= 8) {
            acc = add_abs_diff16(acc, _mm256_zextsi128_si256(load8w(src + x)), _mm256_zextsi128_si256(load8w(ref + x)));
            x += 8;
        }
        if (width - x >= 4)
            acc = add_abs_diff16(acc, _mm256_zextsi128_si256(load4w(src + x)), _mm256_zextsi128_si256(load4w(ref + x)));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s         = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s         = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    return (uint32_t)_mm_cvtsi128_si32(s);
}

namespace {

/* Reference bytes [p, p + 16) of two rows, one per 128-bit lane. */
inline __m256i load_ref_pair(const uint8_t *a, const uint8_t *b) { return load16x2(a, b); }

/* Adds the 8-position SADs of the 16-bit lane sums into 32-bit totals. */
inline __m256i widen_add(__m256i total, __m256i acc16) {
    const __m128i folded = _mm_add_epi16(_mm256_castsi256_si128(acc16), _mm256_extracti128_si256(acc16, 1));
    return _mm256_add_epi32(total, _mm256_cvtepu16_epi32(folded));
}

/* SADs of the block at the eight positions x0 .. x0 + 7 of one search row
 * (`ref` is position x0), as eight 32-bit totals. Columns go in 8-wide
 * chunks (two vmpsadbw per row pair: source bytes 0-3 and 4-7 of each row
 * against the 11 reference bytes at offsets 0 and 4), one 4-wide chunk,
 * and 1 to 3 last columns by scalar sums. The 16-bit lanes hold at most
 * `flush` row pairs of at most 64 x 255 each before they are widened. */
inline __m256i group_sads(const uint8_t *src, size_t ss, const uint8_t *ref, size_t rs, uint32_t w, uint32_t h,
                          uint32_t flush) {
    const uint32_t w8 = w & ~7u, w4 = w & ~3u;
    __m256i        total = _mm256_setzero_si256();
    uint32_t       y = 0;
    while (y + 2 <= h) {
        __m256i acc = _mm256_setzero_si256();
        for (uint32_t n = 0; n < flush && y + 2 <= h; ++n, y += 2) {
            const uint8_t *s = src + y * ss, *r = ref + y * rs;
            for (uint32_t c = 0; c < w8; c += 8) {
                const __m256i sv = _mm256_inserti128_si256(_mm256_castsi128_si256(load8(s + c)), load8(s + ss + c), 1);
                const __m256i rv = load_ref_pair(r + c, r + rs + c);
                acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(rv, sv, 0x00));
                acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(rv, sv, 0x2D));
            }
            if (w4 > w8) {
                const __m256i sv = _mm256_inserti128_si256(_mm256_castsi128_si256(load4(s + w8)), load4(s + ss + w8), 1);
                acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(load_ref_pair(r + w8, r + rs + w8), sv, 0x00));
            }
        }
        total = widen_add(total, acc);
    }
    if (y < h) {
        const uint8_t *s = src + y * ss, *r = ref + y * rs;
        __m128i        acc = _mm_setzero_si128();
        for (uint32_t c = 0; c < w8; c += 8) {
            const __m128i sv = load8(s + c), rv = load16(r + c);
            acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(rv, sv, 0));
            acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(rv, sv, 5));
        }
        if (w4 > w8)
            acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(load16(r + w8), load4(s + w8), 0));
        total = _mm256_add_epi32(total, _mm256_cvtepu16_epi32(acc));
    }
    if (w > w4) {
        alignas(32) uint32_t rest[8] = {0};
        for (uint32_t i = 0; i < h; ++i)
            for (int p = 0; p < 8; ++p)
                for (uint32_t c = w4; c < w; ++c) {
                    const int d = (int)src[i * ss + c] - (int)ref[i * rs + p + c];
                    rest[p] += (uint32_t)(d < 0 ? -d : d);
                }
        total = _mm256_add_epi32(total, _mm256_load_si256(reinterpret_cast<const __m256i *>(rest)));
    }
    return total;
}

} // namespace

/* Blocks 4 to 128 wide at every height; the sums are exact in 32 bits. Each
 * group of eight positions reads up to 12 reference samples past the last
 * position's block in every row, as the picture margins allow; other widths
 * are the scalar kernel's. */
extern "C" void ryx_sad_loop_kernel_avx2(const uint8_t *src, uint32_t src_stride, const uint8_t *ref,
                                         uint32_t ref_stride, uint32_t block_height, uint32_t block_width,
                                         uint64_t *best_sad, int16_t *x_search_center, int16_t *y_search_center,
                                         uint32_t src_stride_raw, uint8_t skip_search_line, int16_t search_area_width,
                                         int16_t search_area_height) {
    if (block_width < 4 || block_width > 128) {
        ryx_sad_loop_kernel_c(src, src_stride, ref, ref_stride, block_height, block_width, best_sad, x_search_center,
                              y_search_center, src_stride_raw, skip_search_line, search_area_width,
                              search_area_height);
        return;
    }
    const uint32_t flush = 65535 / (510 * block_width);
    window_search(
        [&](const uint8_t *r, uint32_t *sads) {
            _mm256_store_si256(reinterpret_cast<__m256i *>(sads),
                               group_sads(src, src_stride, r, ref_stride, block_width, block_height, flush));
        },
        ref, src_stride_raw, block_width == 16 && block_height <= 16 && skip_search_line, search_area_width,
        search_area_height, best_sad, x_search_center, y_search_center);
}

/* Groups of eight consecutive positions from column 0, the next group 7 +
 * step columns on, while a whole group fits; search rows `step` apart. Each
 * SAD plus its MV cost replaces the best only when strictly smaller, the
 * positions of a group in order, as in the scalar search. Blocks 4 to 128
 * wide (reading up to 12 reference samples past the block of a group's
 * last position); other widths and steps below 1 are the scalar kernel's. */
extern "C" void ryx_pme_sad_loop_kernel_avx2(const ryx_mv_cost_param *cost_params, const uint8_t *src,
                                              uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride,
                                              uint32_t block_height, uint32_t block_width, uint32_t *best_cost,
                                              int16_t *best_x, int16_t *best_y, int32_t start_x, int32_t start_y,
                                              int32_t area_w, int32_t area_h, int32_t step, int32_t base_x,
                                              int32_t base_y) {
    if (block_width < 4 || block_width > 128 || step < 1) {
        ryx_pme_sad_loop_kernel_c(cost_params, src, src_stride, ref, ref_stride, block_height, block_width, best_cost,
                                  best_x, best_y, start_x, start_y, area_w, area_h, step, base_x, base_y);
        return;
    }
    const uint32_t flush = 65535 / (510 * block_width);
    predictive_search(
        [&](const uint8_t *r, uint32_t *sads) {
            _mm256_store_si256(reinterpret_cast<__m256i *>(sads),
                               group_sads(src, src_stride, r, ref_stride, block_width, block_height, flush));
        },
        [cost_params](int16_t x, int16_t y) {
            Mv v;
            v.x = x;
            v.y = y;
            return ryx_av1_mv_err_cost_param(&v, cost_params);
        },
        ref, ref_stride, best_cost, best_x, best_y, start_x, start_y, area_w, area_h, step, base_x,
        base_y);
}
