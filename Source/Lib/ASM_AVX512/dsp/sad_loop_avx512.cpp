/*
 * AVX-512 full-pel window search: the shared scan order and best update,
 * with the SADs of a group of eight positions from 512-bit vpsadbw sums.
 *
 * The source block is packed once per call into 64-byte vectors: four rows
 * of a block up to 16 wide, two rows up to 32 wide, or one row in 64-byte
 * chunks up to 128 wide, the bytes past the block zero. The reference of
 * each position is packed the same way with zero-masked loads, so every
 * position reads exactly its block's bytes. vpsadbw sums of at most 8 x 255
 * per 64-bit lane are added in 64-bit lanes: exact at every block size up
 * to 128x128.
 */
#include <immintrin.h>
#include <string.h>

#include "dsp/sad.h"
#include "dsp/sad_search.h"

namespace {

/* The low n bytes (n <= 64). */
inline __mmask64 bytes_mask(uint32_t n) { return n >= 64 ? ~0ULL : (1ULL << n) - 1; }

/* Rows 0 .. R - 1 (those of the rows_left) from p, the bytes of mask m of
 * each, in one vector: row i in bytes 64 / R * i on. The masked loads read
 * only the selected bytes. */
template <uint32_t R>
inline __m512i load_rows(const uint8_t *p, size_t stride, uint32_t rows_left, __mmask64 m) {
    __m512i v = _mm512_maskz_loadu_epi8(m, p);
    for (uint32_t i = 1; i < R && i < rows_left; ++i) {
        const uint32_t at = 64 / R * i;
        v                 = _mm512_mask_loadu_epi8(v, m << at, p + i * stride - at);
    }
    return v;
}

/* Dwords idx_a of the pair (x, y) plus dwords idx_b (indices 16-31 are y's). */
inline __m512i fold(__m512i x, __m512i y, __m512i idx_a, __m512i idx_b) {
    return _mm512_add_epi32(_mm512_permutex2var_epi32(x, idx_a, y), _mm512_permutex2var_epi32(x, idx_b, y));
}

/* The eight 32-bit totals of eight accumulators of 64-bit lane sums (each
 * total below 2^32): the low dwords of each pair of accumulators packed
 * into one vector, then halves of every position's partial sums added
 * until one sum per position is left. (Two-source permutes throughout: the
 * compiler's other lane shuffles trip its uninitialised-value warning.) */
inline __m512i totals8(const __m512i acc[8]) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd  = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    // Positions 2i and 2i + 1, eight partial sums each.
    __m512i v[4];
    for (int i = 0; i < 4; ++i) v[i] = _mm512_permutex2var_epi32(acc[2 * i], even, acc[2 * i + 1]);
    // Four positions of four partial sums each.
    const __m512i quad_a = _mm512_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
    const __m512i quad_b = _mm512_setr_epi32(4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
    const __m512i w0 = fold(v[0], v[1], quad_a, quad_b), w1 = fold(v[2], v[3], quad_a, quad_b);
    // Eight positions of two partial sums each, then one.
    const __m512i pair_a = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
    const __m512i pair_b = _mm512_setr_epi32(2, 3, 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27, 30, 31);
    const __m512i x = fold(w0, w1, pair_a, pair_b);
    return fold(x, x, even, odd); // positions 0-7 in dwords 0-7
}

/* The packing of a w x h block: R rows per vector, `chunks` vectors per row
 * group (64-byte chunks when R is 1). */
template <uint32_t R> struct Packing {
    uint32_t  w, h, chunks, count;
    __mmask64 mask[2];
    Packing(uint32_t width, uint32_t height) : w(width), h(height) {
        chunks  = R == 1 ? (w + 63) / 64 : 1;
        count   = (h + R - 1) / R * chunks;
        mask[0] = bytes_mask(R == 1 ? (w < 64 ? w : 64) : w);
        mask[1] = bytes_mask(w > 64 ? w - 64 : 0);
    }
    const uint8_t *at(const uint8_t *p, size_t stride, uint32_t v) const {
        return p + (size_t)(v / chunks) * R * stride + (size_t)(v % chunks) * 64;
    }
    uint32_t rows_left(uint32_t v) const { return h - v / chunks * R; }
};

constexpr uint32_t kMaxVectors = 256; // 128 rows of two 64-byte chunks

template <uint32_t R>
void search(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride, uint32_t block_height,
            uint32_t block_width, uint64_t *best_sad, int16_t *x_search_center, int16_t *y_search_center,
            uint32_t row_step, bool skip_even_rows, int16_t search_area_width, int16_t search_area_height) {
    const Packing<R> pk(block_width, block_height);
    alignas(64) __m512i s[kMaxVectors];
    for (uint32_t v = 0; v < pk.count; ++v)
        s[v] = load_rows<R>(pk.at(src, src_stride, v), src_stride, pk.rows_left(v), pk.mask[v % pk.chunks]);
    window_search(
        [&](const uint8_t *r, uint32_t *sads) {
            __m512i acc[8];
            for (__m512i &a : acc) a = _mm512_setzero_si512();
            for (uint32_t v = 0; v < pk.count; ++v) {
                const uint8_t  *rv   = pk.at(r, ref_stride, v);
                const uint32_t  left = pk.rows_left(v);
                const __mmask64 m    = pk.mask[v % pk.chunks];
                for (int p = 0; p < 8; ++p)
                    acc[p] = _mm512_add_epi64(acc[p],
                                              _mm512_sad_epu8(s[v], load_rows<R>(rv + p, ref_stride, left, m)));
            }
            alignas(64) uint32_t t[16];
            _mm512_store_si512(reinterpret_cast<void *>(t), totals8(acc));
            memcpy(sads, t, 8 * sizeof(*sads));
        },
        ref, row_step, skip_even_rows, search_area_width, search_area_height, best_sad, x_search_center,
        y_search_center);
}

} // namespace

/* Blocks 1 to 128 wide and 1 to 128 high; other sizes are the scalar
 * kernel's. Each position reads exactly its block's bytes; a group's
 * positions past the area are read as the picture margins allow. */
extern "C" void ryx_sad_loop_kernel_avx512(const uint8_t *src, uint32_t src_stride, const uint8_t *ref,
                                           uint32_t ref_stride, uint32_t block_height, uint32_t block_width,
                                           uint64_t *best_sad, int16_t *x_search_center, int16_t *y_search_center,
                                           uint32_t src_stride_raw, uint8_t skip_search_line,
                                           int16_t search_area_width, int16_t search_area_height) {
    if (block_width < 1 || block_width > 128 || block_height < 1 || block_height > 128) {
        ryx_sad_loop_kernel_c(src, src_stride, ref, ref_stride, block_height, block_width, best_sad, x_search_center,
                              y_search_center, src_stride_raw, skip_search_line, search_area_width,
                              search_area_height);
        return;
    }
    const bool skip = block_width == 16 && block_height <= 16 && skip_search_line;
    if (block_width <= 16)
        search<4>(src, src_stride, ref, ref_stride, block_height, block_width, best_sad, x_search_center,
                  y_search_center, src_stride_raw, skip, search_area_width, search_area_height);
    else if (block_width <= 32)
        search<2>(src, src_stride, ref, ref_stride, block_height, block_width, best_sad, x_search_center,
                  y_search_center, src_stride_raw, skip, search_area_width, search_area_height);
    else
        search<1>(src, src_stride, ref, ref_stride, block_height, block_width, best_sad, x_search_center,
                  y_search_center, src_stride_raw, skip, search_area_width, search_area_height);
}
