/*
 * SSE4.1 sums of absolute differences of motion search: the free-size 8-bit
 * kernel and the full-pel window search.
 *
 * The free-size kernel takes each row in 16-, 8- and 4-byte groups (psadbw,
 * one sum per 8-byte half) into 32-bit lanes, exact at every height, and
 * reads exactly the block's bytes. The search takes eight positions at a
 * time with mpsadbw (the SADs of a 4-byte source group at eight consecutive
 * reference offsets) in 16-bit lanes, widened to 32 bits before they can
 * overflow, and keeps the first strictly smallest sum, as the scalar search.
 */
#include <smmintrin.h>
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

template <uint32_t W> uint32_t sad_wxn(const uint8_t *src, uint32_t ss, const uint8_t *ref, uint32_t rs, uint32_t h) {
    __m128i acc = _mm_setzero_si128();
    for (uint32_t y = 0; y < h; ++y, src += ss, ref += rs) {
        uint32_t x = 0;
        for (; x + 16 <= W; x += 16) acc = _mm_add_epi32(acc, _mm_sad_epu8(load16(src + x), load16(ref + x)));
        if (W - x >= 8) {
            acc = _mm_add_epi32(acc, _mm_sad_epu8(load8(src + x), load8(ref + x)));
            x += 8;
        }
        if (W - x >= 4)
            acc = _mm_add_epi32(acc, _mm_sad_epu8(load4(src + x), load4(ref + x)));
    }
    return (uint32_t)_mm_cvtsi128_si32(_mm_add_epi32(acc, _mm_srli_si128(acc, 8)));
}

/* SADs of the block at eight consecutive positions (`ref` is the first) as
 * two vectors of four 32-bit totals (positions 0-3 and 4-7). Columns go in
 * 8-wide chunks (mpsadbw of source bytes 0-3 at reference offset 0 and of
 * bytes 4-7 at offset 4), one 4-wide chunk, then 1 to 3 columns by scalar
 * sums. The 16-bit lanes take at most `flush` rows of at most 64 x 255. */
inline void group_sads(const uint8_t *src, size_t ss, const uint8_t *ref, size_t rs, uint32_t w, uint32_t h,
                       uint32_t flush, __m128i *lo, __m128i *hi) {
    const uint32_t w8 = w & ~7u, w4 = w & ~3u;
    __m128i        t0 = _mm_setzero_si128(), t1 = _mm_setzero_si128();
    for (uint32_t y = 0; y < h;) {
        __m128i acc = _mm_setzero_si128();
        for (uint32_t n = 0; n < flush && y < h; ++n, ++y) {
            const uint8_t *s = src + y * ss, *r = ref + y * rs;
            for (uint32_t c = 0; c < w8; c += 8) {
                const __m128i sv = load8(s + c), rv = load16(r + c);
                acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(rv, sv, 0));
                acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(rv, sv, 5));
            }
            if (w4 > w8)
                acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(load16(r + w8), load4(s + w8), 0));
        }
        t0 = _mm_add_epi32(t0, _mm_cvtepu16_epi32(acc));
        t1 = _mm_add_epi32(t1, _mm_cvtepu16_epi32(_mm_srli_si128(acc, 8)));
    }
    if (w > w4) {
        alignas(16) uint32_t rest[8] = {0};
        for (uint32_t i = 0; i < h; ++i)
            for (int p = 0; p < 8; ++p)
                for (uint32_t c = w4; c < w; ++c) {
                    const int d = (int)src[i * ss + c] - (int)ref[i * rs + p + c];
                    rest[p] += (uint32_t)(d < 0 ? -d : d);
                }
        t0 = _mm_add_epi32(t0, _mm_load_si128(reinterpret_cast<const __m128i *>(rest)));
        t1 = _mm_add_epi32(t1, _mm_load_si128(reinterpret_cast<const __m128i *>(rest + 4)));
    }
    *lo = t0;
    *hi = t1;
}

} // namespace

RYX_DEFINE_SAD_WIDTH_KERNELS(sse4_1)

/* Blocks 4 to 128 wide at every height; other widths are the scalar
 * kernel's. Each group of eight positions reads up to 12 reference samples
 * past the block of its last position in every row. */
extern "C" void ryx_sad_loop_kernel_sse4_1(const uint8_t *src, uint32_t src_stride, const uint8_t *ref,
                                           uint32_t ref_stride, uint32_t block_height, uint32_t block_width,
                                           uint64_t *best_sad, int16_t *x_search_center, int16_t *y_search_center,
                                           uint32_t src_stride_raw, uint8_t skip_search_line,
                                           int16_t search_area_width, int16_t search_area_height) {
    if (block_width < 4 || block_width > 128) {
        ryx_sad_loop_kernel_c(src, src_stride, ref, ref_stride, block_height, block_width, best_sad, x_search_center,
                              y_search_center, src_stride_raw, skip_search_line, search_area_width,
                              search_area_height);
        return;
    }
    const uint32_t flush = 65535 / (255 * block_width);
    window_search(
        [&](const uint8_t *r, uint32_t *sads) {
            __m128i lo, hi;
            group_sads(src, src_stride, r, ref_stride, block_width, block_height, flush, &lo, &hi);
            _mm_store_si128(reinterpret_cast<__m128i *>(sads), lo);
            _mm_store_si128(reinterpret_cast<__m128i *>(sads + 4), hi);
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
extern "C" void ryx_pme_sad_loop_kernel_sse4_1(const ryx_mv_cost_param *cost_params, const uint8_t *src,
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
    const uint32_t flush = 65535 / (255 * block_width);
    predictive_search(
        [&](const uint8_t *r, uint32_t *sads) {
            __m128i lo, hi;
            group_sads(src, src_stride, r, ref_stride, block_width, block_height, flush, &lo, &hi);
            _mm_store_si128(reinterpret_cast<__m128i *>(sads), lo);
            _mm_store_si128(reinterpret_cast<__m128i *>(sads + 4), hi);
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
