/*
 * Gradient-direction histogram of an 8-bit block in AVX2 registers: eight
 * samples a vector, the direction bin from a single-precision quotient and
 * a table, the squared magnitudes summed per bin in 32-bit lanes and
 * carried into the 64-bit bins before they can overflow.
 *
 * floor(16 |dx| / |dy|) in single precision equals the integer quotient for
 * 8-bit differences: 16 |dx| <= 4080, and a quotient that is not an integer
 * lies at least 1/255 below the next one, far above the rounding error.
 * Every load stays inside the block's rows.
 */
#include <immintrin.h>
#include <string.h>

#include "dsp/md_kernels.h"

namespace {

/* The scalar kernel's bins by [sign class][min(16 |dx| / |dy|, 111)], read
 * off the scalar kernel itself so that one table holds the directions: a
 * 2x2 block counts its one sample at (1, 1), with dy = 16 and dx = v (sign
 * class 0) or -v (sign class 1); its weight is never 0. */
struct BinTable {
    int32_t bin[2][112];
    BinTable() {
        for (int s = 0; s < 2; ++s)
            for (int v = 0; v < 112; ++v) {
                const int     dx       = s ? -v : v;
                const uint8_t block[4] = {0, 128 - 16, (uint8_t)(128 - dx), 128};
                uint64_t      hist[8]  = {};
                ryx_av1_get_gradient_hist_c(block, 2, 2, 2, hist);
                for (int b = 0; b < 8; ++b)
                    if (hist[b])
                        bin[s][v] = b;
            }
    }
};

const BinTable &bins() {
    static const BinTable table;
    return table;
}

/* Per-bin sums in 32-bit lanes. A weight is below 2^17, so 2^14 additions
 * per lane fit; the caller carries after at most that many. */
struct Accumulator {
    __m256i        lanes[8];
    uint64_t      *hist;
    const int32_t *table = &bins().bin[0][0];
    uint32_t       pending = 0;

    explicit Accumulator(uint64_t *h) : hist(h) {
        for (__m256i &l : lanes) l = _mm256_setzero_si256();
    }
    ~Accumulator() { carry(); }

    void carry() {
        for (int b = 0; b < 8; ++b) {
            alignas(32) uint32_t v[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(v), lanes[b]);
            uint64_t s = 0;
            for (uint32_t x : v) s += x;
            hist[b] += s;
            lanes[b] = _mm256_setzero_si256();
        }
        pending = 0;
    }

    /* p, left and above: eight samples each (low 8 bytes); lanes outside
     * `keep` are not counted. */
    void add(__m128i p8, __m128i l8, __m128i a8, __m256i keep) {
        const __m256i p  = _mm256_cvtepu8_epi32(p8);
        const __m256i dx = _mm256_sub_epi32(p, _mm256_cvtepu8_epi32(l8));
        const __m256i dy = _mm256_sub_epi32(p, _mm256_cvtepu8_epi32(a8));
        const __m256i w =
            _mm256_and_si256(keep, _mm256_add_epi32(_mm256_mullo_epi32(dx, dx), _mm256_mullo_epi32(dy, dy)));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i ax = _mm256_abs_epi32(dx), ay = _mm256_abs_epi32(dy);
        const __m256i flat = _mm256_cmpeq_epi32(dy, zero);
        // A zero dy divides by 1 instead; its bin is 2 whatever the quotient.
        const __m256  q  = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(ax, 4)),
                                         _mm256_cvtepi32_ps(_mm256_max_epi32(ay, _mm256_set1_epi32(1))));
        const __m256i v  = _mm256_min_epi32(_mm256_cvttps_epi32(q), _mm256_set1_epi32(111));
        const __m256i sn = _mm256_xor_si256(_mm256_cmpgt_epi32(dx, zero), _mm256_cmpgt_epi32(dy, zero));
        const __m256i at = _mm256_add_epi32(v, _mm256_and_si256(sn, _mm256_set1_epi32(112)));
        const __m256i b  = _mm256_blendv_epi8(_mm256_i32gather_epi32(table, at, 4),
                                              _mm256_set1_epi32(2), flat);
        for (int k = 0; k < 8; ++k)
            lanes[k] = _mm256_add_epi32(lanes[k], _mm256_and_si256(w, _mm256_cmpeq_epi32(b, _mm256_set1_epi32(k))));
        if (++pending == (1u << 14))
            carry();
    }
};

inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load4(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

/* Lanes from `from` (0..8) on. */
inline __m256i lanes_from(int32_t from) {
    return _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(from - 1));
}

/* Blocks 4 wide: two rows a vector. */
void hist_4wide(const uint8_t *src, int32_t stride, int32_t rows, Accumulator &acc) {
    // Column 0 of each row only serves as a neighbour.
    const __m256i counted = _mm256_setr_epi32(0, -1, -1, -1, 0, -1, -1, -1);
    int32_t       r       = 1;
    for (; r + 2 <= rows; r += 2) {
        const uint8_t *a = src + (r - 1) * stride, *p0 = a + stride, *p1 = p0 + stride;
        const __m128i  p = _mm_unpacklo_epi32(load4(p0), load4(p1));
        acc.add(p, _mm_slli_epi32(p, 8), _mm_unpacklo_epi32(load4(a), load4(p0)), counted);
    }
    if (r < rows) {
        const uint8_t *a = src + (r - 1) * stride, *p0 = a + stride;
        const __m128i  p = load4(p0);
        acc.add(p, _mm_slli_epi32(p, 8), load4(a), _mm256_andnot_si256(lanes_from(4), counted));
    }
}

/* Blocks at least 8 wide: eight columns a vector, the last group moved
 * back to end at the row's end, its columns counted already left out. */
void hist_wide(const uint8_t *src, int32_t stride, int32_t rows, int32_t cols, Accumulator &acc) {
    for (int32_t r = 1; r < rows; ++r) {
        const uint8_t *row = src + r * stride, *above = row - stride;
        const __m128i  p   = load8(row);
        acc.add(p, _mm_slli_epi64(p, 8), load8(above), lanes_from(1));
        for (int32_t x = 8; x < cols; x += 8) {
            const int32_t at = x + 8 <= cols ? x : cols - 8;
            acc.add(load8(row + at), load8(row + at - 1), load8(above + at), lanes_from(x - at));
        }
    }
}

} // namespace

extern "C" void ryx_av1_get_gradient_hist_avx2(const uint8_t *src, int32_t src_stride, int32_t rows, int32_t cols,
                                               uint64_t *hist) {
    if (rows < 2 || cols < 2)
        return;
    if (cols != 4 && cols < 8) {
        ryx_av1_get_gradient_hist_c(src, src_stride, rows, cols, hist);
        return;
    }
    Accumulator acc(hist);
    if (cols == 4)
        hist_4wide(src, src_stride, rows, acc);
    else
        hist_wide(src, src_stride, rows, cols, acc);
}
