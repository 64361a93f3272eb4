/*
 * The high-frequency energy of an 8x8 block: one level of the 5/3 lifting
 * analysis (rows, then columns) and the magnitudes of its three detail bands.
 * The deeper levels of the scalar kernel only touch the low band, which the
 * sum leaves out. Lifting steps run between registers, one register per
 * line of the block (lanes across the other axis), with a transpose before
 * each pass.
 */
#include <immintrin.h>

#include "transform/hadamard.h"

namespace {

void transpose8x8(__m256i r[8]) {
    __m256i a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i]     = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        b[4 * i]     = _mm256_unpacklo_epi64(a[4 * i], a[4 * i + 2]);
        b[4 * i + 1] = _mm256_unpackhi_epi64(a[4 * i], a[4 * i + 2]);
        b[4 * i + 2] = _mm256_unpacklo_epi64(a[4 * i + 1], a[4 * i + 3]);
        b[4 * i + 3] = _mm256_unpackhi_epi64(a[4 * i + 1], a[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i]     = _mm256_permute2x128_si256(b[i], b[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x31);
    }
}

inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i sra(__m256i a, int s) { return _mm256_srai_epi32(a, s); }

/* Lifting of the eight lines x[0..7] into lows x[0..3] and highs x[4..7]:
 * rows (first pass) or columns (second pass). */
template <bool Rows> void lift(__m256i x[8]) {
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    __m256i       high[4], low[4];
    for (int k = 0; k < 3; ++k)
        high[k] = Rows ? sub(x[2 * k + 1], sra(add(add(x[2 * k], x[2 * k + 2]), one), 1))
                       : sra(add(sub(sub(add(x[2 * k + 1], x[2 * k + 1]), x[2 * k]), x[2 * k + 2]), two), 2);
    high[3] = Rows ? sub(x[7], x[6]) : sra(add(sub(x[7], x[6]), one), 1);
    for (int k = 0; k < 4; ++k) {
        const __m256i base = Rows ? add(x[2 * k], x[2 * k]) : x[2 * k];
        low[k]             = add(base, sra(add(add(high[k > 0 ? k - 1 : 0], high[k]), one), 1));
    }
    for (int k = 0; k < 4; ++k) x[k] = low[k], x[4 + k] = high[k];
}

} // namespace

extern "C" int32_t ryx_av1_haar_ac_sad_8x8_uint8_input_avx2(const uint8_t *input, int32_t stride, int32_t hbd) {
    __m256i         r[8];
    const uint16_t *in16 = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(input) << 1);
    for (int i = 0; i < 8; ++i) {
        const __m256i v = hbd ? _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)(in16 + (ptrdiff_t)i * stride)))
                              : _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(input + (ptrdiff_t)i * stride)));
        r[i] = _mm256_slli_epi32(v, 2);
    }
    transpose8x8(r); // r[j]: column j, lanes by row
    lift<true>(r);
    transpose8x8(r); // r[i]: row i, lanes by column
    lift<false>(r);
    // Rows 4..7 whole; rows 0..3 from column 4 on.
    const __m256i right = _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1);
    __m256i       sum   = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i) sum = add(sum, _mm256_and_si256(_mm256_abs_epi32(r[i]), right));
    for (int i = 4; i < 8; ++i) sum = add(sum, _mm256_abs_epi32(r[i]));
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s         = _mm_hadd_epi32(s, s);
    s         = _mm_hadd_epi32(s, s);
    return _mm_cvtsi128_si32(s);
}
