/*
 * Computes Walsh-Hadamard coefficients of square residual blocks and a wavelet activity sum of an
 * 8x8 picture block. The 4x4 and 8x8 transforms run one column kernel twice, the first pass
 * leaving its result transposed for the second. The 16x16 and 32x32 transforms call the next
 * smaller one on four quadrants and then combine the results inside coeff. The wavelet path lifts
 * rows, then columns, of a shrinking corner of one 64-value array and sums the magnitudes outside
 * its top-left 4x4.
 */
#include "transform/hadamard.h"

#include <stdlib.h>

RYX_KERNEL(void(const int16_t *, ptrdiff_t, int32_t *)) ryx_aom_hadamard_8x8;
RYX_KERNEL(void(const int16_t *, ptrdiff_t, int32_t *)) ryx_aom_hadamard_16x16;
RYX_KERNEL(void(const int16_t *, ptrdiff_t, int32_t *)) ryx_aom_hadamard_32x32;
RYX_KERNEL(int32_t(const uint8_t *, int32_t, int32_t)) ryx_av1_haar_ac_sad_8x8_uint8_input;

namespace {

/* Values stored in the 16-bit intermediate keep their low 16 bits. */
inline int16_t s16(int32_t v) { return (int16_t)v; }

// Each pass halves its first sums: a flat block of 4 gives (4 + 4) >> 1 = 4, then 8 after one
// pass, and 16 as the final first coefficient.
void hadamard_col4(const int16_t *s, ptrdiff_t k, int16_t *o) {
    const int16_t b0 = s16((s[0] + s[k]) >> 1), b1 = s16((s[0] - s[k]) >> 1);
    const int16_t b2 = s16((s[2 * k] + s[3 * k]) >> 1), b3 = s16((s[2 * k] - s[3 * k]) >> 1);
    o[0] = s16(b0 + b2);
    o[1] = s16(b1 + b3);
    o[2] = s16(b0 - b2);
    o[3] = s16(b1 - b3);
}

// Nothing is halved here, so a flat block of v ends with 64 v; v = 512 would reach 32768 and wrap
// to -32768. The scattered output indices fix the coefficient order, which the vector butterfly in
// hadamard_lanes.h repeats.
void hadamard_col8(const int16_t *s, ptrdiff_t k, int16_t *o) {
    const int16_t b0 = s16(s[0] + s[k]), b1 = s16(s[0] - s[k]);
    const int16_t b2 = s16(s[2 * k] + s[3 * k]), b3 = s16(s[2 * k] - s[3 * k]);
    const int16_t b4 = s16(s[4 * k] + s[5 * k]), b5 = s16(s[4 * k] - s[5 * k]);
    const int16_t b6 = s16(s[6 * k] + s[7 * k]), b7 = s16(s[6 * k] - s[7 * k]);
    const int16_t c0 = s16(b0 + b2), c1 = s16(b1 + b3), c2 = s16(b0 - b2), c3 = s16(b1 - b3);
    const int16_t c4 = s16(b4 + b6), c5 = s16(b5 + b7), c6 = s16(b4 - b6), c7 = s16(b5 - b7);
    o[0] = s16(c0 + c4);
    o[7] = s16(c1 + c5);
    o[3] = s16(c2 + c6);
    o[4] = s16(c3 + c7);
    o[2] = s16(c0 - c4);
    o[6] = s16(c1 - c5);
    o[1] = s16(c2 - c6);
    o[5] = s16(c3 - c7);
}

/* Rows of the intermediate from the input columns, rows of the result from
 * the intermediate columns. */
template <int N, void (*Col)(const int16_t *, ptrdiff_t, int16_t *)>
void hadamard_square(const int16_t *src, ptrdiff_t stride, int32_t *coeff) {
    int16_t tmp[N * N], out[N * N];
    // Column j lands in row j of tmp, so walking the columns of tmp combines horizontal
    // neighbours.
    for (int j = 0; j < N; ++j) Col(src + j, stride, tmp + j * N);
    for (int i = 0; i < N; ++i) Col(tmp + i, N, out + i * N);
    for (int i = 0; i < N * N; ++i) coeff[i] = out[i];
}

/* Four quadrant transforms of side N/2, combined position by position. */
template <int N, int Shift, void (*Quad)(const int16_t *, ptrdiff_t, int32_t *)>
void hadamard_quads(const int16_t *src, ptrdiff_t stride, int32_t *coeff) {
    constexpr int Q = N / 2, A = Q * Q;
    for (int q = 0; q < 4; ++q) Quad(src + (q >> 1) * Q * stride + (q & 1) * Q, stride, coeff + q * A);
    for (int k = 0; k < A; ++k) {
        // All four values are read before any is written, as the quadrants are combined in place.
        // A flat block of 1 gives 64 per 8x8 and 128 at 16x16; shift 2 keeps it at 128 at 32x32.
        const int32_t a0 = coeff[k], a1 = coeff[k + A], a2 = coeff[k + 2 * A], a3 = coeff[k + 3 * A];
        const int32_t b0 = (a0 + a1) >> Shift, b1 = (a0 - a1) >> Shift;
        const int32_t b2 = (a2 + a3) >> Shift, b3 = (a2 - a3) >> Shift;
        coeff[k]         = b0 + b2;
        coeff[k + A]     = b1 + b3;
        coeff[k + 2 * A] = b0 - b2;
        coeff[k + 3 * A] = b1 - b3;
    }
}

/* 5/3 lifting of n values (n even) at stride k: lows then highs written back. */
template <bool Rows> void haar_analysis(int32_t *v, int32_t n, int32_t k) {
    int32_t x[8], low[4], high[4];
    const int32_t m = n / 2;
    for (int32_t i = 0; i < n; ++i) x[i] = v[i * k];
    for (int32_t i = 0; i < m - 1; ++i) {
        // Rows double the lows, columns halve the highs; either way one low update fits both.
        low[i]  = Rows ? 2 * x[2 * i] : x[2 * i];
        high[i] = Rows ? x[2 * i + 1] - ((x[2 * i] + x[2 * i + 2] + 1) >> 1)
                       : (2 * x[2 * i + 1] - x[2 * i] - x[2 * i + 2] + 2) >> 2;
    }
    // The last odd sample has no right neighbour, so its left one counts twice. With n = 2 this is
    // the only pair.
    low[m - 1]  = Rows ? 2 * x[2 * m - 2] : x[2 * m - 2];
    high[m - 1] = Rows ? x[2 * m - 1] - x[2 * m - 2] : (x[2 * m - 1] - x[2 * m - 2] + 1) >> 1;
    for (int32_t i = 0; i < m; ++i) low[i] += (high[i > 0 ? i - 1 : 0] + high[i] + 1) >> 1;
    const int32_t h = (n + 1) >> 1;
    for (int32_t i = 0; i < m; ++i) {
        v[i * k]       = low[i];
        v[(h + i) * k] = high[i];
    }
}

} // namespace

extern "C" void ryx_aom_hadamard_4x4(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
    hadamard_square<4, hadamard_col4>(src_diff, src_stride, coeff);
}

extern "C" void ryx_aom_hadamard_8x8_c(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
    hadamard_square<8, hadamard_col8>(src_diff, src_stride, coeff);
}

extern "C" void ryx_aom_hadamard_16x16_c(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
    hadamard_quads<16, 1, ryx_aom_hadamard_8x8_c>(src_diff, src_stride, coeff);
}

extern "C" void ryx_aom_hadamard_32x32_c(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
    hadamard_quads<32, 2, ryx_aom_hadamard_16x16_c>(src_diff, src_stride, coeff);
}

extern "C" int32_t ryx_av1_haar_ac_sad_8x8_uint8_input_c(const uint8_t *input, int32_t stride, int32_t hbd) {
    int32_t w[64];
    // The doubled address is read only when hbd is set.
    const uint16_t *in16 = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(input) << 1);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) w[r * 8 + c] = (hbd ? in16[r * stride + c] : input[r * stride + c]) << 2;
    // Sides go 8, 4, 2 and the loop ends at 1; the row stride stays 8 throughout.
    for (int32_t nh = 8, nw = 8, level = 0; level < 4 && nh >= 2 && nw >= 2;
         ++level, nh = (nh + 1) >> 1, nw = (nw + 1) >> 1) {
        for (int32_t r = 0; r < nh; ++r) haar_analysis<true>(w + r * 8, nw, 1);
        for (int32_t c = 0; c < nw; ++c) haar_analysis<false>(w + c, nh, 8);
    }
    int32_t sad = 0;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            if (r >= 4 || c >= 4)
                sad += abs(w[r * 8 + c]);
    return sad;
}
