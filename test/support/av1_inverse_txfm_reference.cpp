/*
 * AV1 inverse transform process, transcribed step by step from the decoding
 * process text (array T, butterfly rotation B, Hadamard rotation H, the
 * inverse DCT, ADST and identity processes, the inverse Walsh-Hadamard
 * process and the 2-D inverse transform process), plus the reconstruct
 * process that clips the dequantized values and adds the residual.
 */
#include "support/av1_inverse_txfm_reference.h"

#include <stdlib.h>

#include <initializer_list>

#include "common/av1_tables.h"
#include "common/definitions.h"

namespace av1_ref {

namespace {

// Sines scaled by 4096, which the final shift by 12 in inverse_adst4 removes. The first two sum to
// the fourth.
const int64_t SINPI_1_9 = 1321, SINPI_2_9 = 2482, SINPI_3_9 = 3344, SINPI_4_9 = 3803;

int64_t round2(int64_t x, int n) { return n == 0 ? x : (x + ((int64_t)1 << (n - 1))) >> n; }
int64_t clip3(int64_t lo, int64_t hi, int64_t x) { return x < lo ? lo : (x > hi ? hi : x); }

// Reverses the low num_bits bits, so brev(3, 6) turns 110 into 011, which is 3. It orders the DCT
// input and also picks butterfly angles.
int brev(int num_bits, int x) {
    int t = 0;
    for (int i = 0; i < num_bits; i++) {
        int bit = (x >> i) & 1;
        t += bit << (num_bits - 1 - i);
    }
    return t;
}

// A full turn is 256 units and the table covers the first quarter, 0 to 64; the rest follows by
// symmetry. The mask also wraps negative angles: -4 becomes 252 and reads entry 4.
int64_t cos128(int angle) {
    int angle2 = angle & 255;
    if (angle2 >= 0 && angle2 <= 64)
        return (int64_t)Cos128_Lookup[angle2];
    if (angle2 > 64 && angle2 <= 128)
        return (int64_t)Cos128_Lookup[128 - angle2] * -1;
    if (angle2 > 128 && angle2 <= 192)
        return (int64_t)Cos128_Lookup[angle2 - 128] * -1;
    return (int64_t)Cos128_Lookup[256 - angle2];
}

int64_t sin128(int angle) { return cos128(angle - 64); }

/* B( a, b, angle, flip, r ) */
void B(int64_t *T, int a, int b, int angle, int flip) {
    // Both results are formed from the old pair before either is stored. Products keep full 64-bit
    // precision and are rounded once, by the 12 fraction bits of the table.
    int64_t x = T[a] * cos128(angle) - T[b] * sin128(angle);
    int64_t y = T[a] * sin128(angle) + T[b] * cos128(angle);
    T[a]      = round2(x, 12);
    T[b]      = round2(y, 12);
    if (flip) {
        int64_t tmp = T[a];
        T[a]        = T[b];
        T[b]        = tmp;
    }
}

/* H( a, b, flip, r ) */
void H(int64_t *T, int a, int b, int flip, int r) {
    // Swapping the indices puts the sum in the second slot and second minus first in the first
    // slot.
    if (flip) {
        int tmp = a;
        a       = b;
        b       = tmp;
    }
    int64_t x = T[a];
    int64_t y = T[b];
    // Each sum and difference saturates to r signed bits, -32768 to 32767 for r = 16. Clamping at
    // each butterfly affects the result, so it cannot be postponed to the end.
    T[a]      = clip3(-((int64_t)1 << (r - 1)), ((int64_t)1 << (r - 1)) - 1, x + y);
    T[b]      = clip3(-((int64_t)1 << (r - 1)), ((int64_t)1 << (r - 1)) - 1, x - y);
}

void dct_permutation(int64_t *T, int n) {
    int64_t copyT[64];
    for (int i = 0; i < (1 << n); i++) copyT[i] = T[i];
    for (int i = 0; i < (1 << n); i++) T[i] = copyT[brev(n, i)];
}

// Interleaves the input from both ends: for n = 3 the source order is 7, 0, 5, 2, 3, 4, 1, 6. The
// 16-entry copy limits n to 4.
void adst_input_permutation(int64_t *T, int n) {
    int     n0 = 1 << n;
    int64_t copyT[16];
    for (int i = 0; i < n0; i++) copyT[i] = T[i];
    for (int i = 0; i < n0; i++) {
        int idx = (i & 1) ? (i - 1) : (n0 - i - 1);
        T[i]    = copyT[idx];
    }
}

void adst_output_permutation(int64_t *T, int n) {
    int     n0 = 1 << n;
    int64_t copyT[16];
    for (int i = 0; i < n0; i++) copyT[i] = T[i];
    for (int i = 0; i < n0; i++) {
        int a   = ((i >> 3) & 1);
        int b   = ((i >> 2) & 1) ^ ((i >> 3) & 1);
        int c   = ((i >> 1) & 1) ^ ((i >> 2) & 1);
        int d   = (i & 1) ^ ((i >> 1) & 1);
        // The source index is built as four bits for 16 points, and the shift drops the low bits
        // for smaller sizes. With n = 3, output 1 is minus entry 4 and output 2 is entry 6.
        int idx = ((d << 3) | (c << 2) | (b << 1) | a) >> (4 - n);
        T[i]    = (i & 1) ? (-copyT[idx]) : copyT[idx];
    }
}

// Uses no intermediate clamp or rounding; the four sums are rounded once at the end. An input of
// 4096, 0, 0, 0 returns the four constants 1321, 2482, 3344, 3803.
void inverse_adst4(int64_t *T) {
    int64_t s[7], x[4];
    s[0]       = SINPI_1_9 * T[0];
    s[1]       = SINPI_2_9 * T[0];
    s[2]       = SINPI_3_9 * T[1];
    s[3]       = SINPI_4_9 * T[2];
    s[4]       = SINPI_1_9 * T[2];
    s[5]       = SINPI_2_9 * T[3];
    s[6]       = SINPI_4_9 * T[3];
    int64_t a7 = T[0] - T[2];
    int64_t b7 = a7 + T[3];

    s[0] = s[0] + s[3];
    s[1] = s[1] - s[4];
    // The order matters here: s[3] has already been added into s[0], and s[2] must be saved before
    // the next line replaces it.
    s[3] = s[2];
    s[2] = SINPI_3_9 * b7;

    s[0] = s[0] + s[5];
    s[1] = s[1] - s[6];

    x[0] = s[0] + s[3];
    x[1] = s[1] + s[3];
    x[2] = s[2];
    x[3] = s[0] + s[1];

    x[3] = x[3] - s[3];

    T[0] = round2(x[0], 12);
    T[1] = round2(x[1], 12);
    T[2] = round2(x[2], 12);
    T[3] = round2(x[3], 12);
}

void inverse_adst8(int64_t *T, int r) {
    adst_input_permutation(T, 3);
    for (int i = 0; i <= 3; i++) B(T, 2 * i, 2 * i + 1, 60 - 16 * i, 1);
    for (int i = 0; i <= 3; i++) H(T, i, 4 + i, 0, r);
    // The second pass rotates (7, 6), not (6, 7): the indices are 4 + 3i and 5 + i, so the operand
    // order reverses along with the change of angle from 48 to 16.
    for (int i = 0; i <= 1; i++) B(T, 4 + 3 * i, 5 + i, 48 - 32 * i, 1);
    for (int i = 0; i <= 1; i++)
        for (int j = 0; j <= 1; j++) H(T, 4 * j + i, 2 + 4 * j + i, 0, r);
    for (int i = 0; i <= 1; i++) B(T, 2 + 4 * i, 3 + 4 * i, 32, 1);
    adst_output_permutation(T, 3);
}

void inverse_adst16(int64_t *T, int r) {
    adst_input_permutation(T, 4);
    for (int i = 0; i <= 7; i++) B(T, 2 * i, 2 * i + 1, 62 - 8 * i, 1);
    for (int i = 0; i <= 7; i++) H(T, i, 8 + i, 0, r);
    for (int i = 0; i <= 1; i++) {
        // The two calls cover (8, 9) and (13, 12), then (10, 11) and (15, 14). The upper pairs are
        // passed in reverse order, which changes the signs of the rotation.
        B(T, 8 + 2 * i, 9 + 2 * i, 56 - 32 * i, 1);
        B(T, 13 + 2 * i, 12 + 2 * i, 8 + 32 * i, 1);
    }
    for (int i = 0; i <= 3; i++)
        for (int j = 0; j <= 1; j++) H(T, 8 * j + i, 4 + 8 * j + i, 0, r);
    for (int i = 0; i <= 1; i++)
        for (int j = 0; j <= 1; j++) B(T, 4 + 8 * j + 3 * i, 5 + 8 * j + i, 48 - 32 * i, 1);
    for (int i = 0; i <= 1; i++)
        for (int j = 0; j <= 3; j++) H(T, 4 * j + i, 2 + 4 * j + i, 0, r);
    for (int i = 0; i <= 3; i++) B(T, 2 + 4 * i, 3 + 4 * i, 32, 1);
    adst_output_permutation(T, 4);
}

// Integer lifting steps without multiplication. The inputs map to a, c, d, b in that order. With
// shift 2, an input of 16, 0, 0, 0 gives a = 4 and e = 2, and the output is 2, 2, 2, 2.
void inverse_wht(int64_t *T, int shift) {
    int64_t a = T[0] >> shift;
    int64_t c = T[1] >> shift;
    int64_t d = T[2] >> shift;
    int64_t b = T[3] >> shift;
    a += c;
    d -= b;
    int64_t e = (a - d) >> 1;
    b         = e - b;
    c         = e - c;
    a -= b;
    d += c;
    T[0] = a;
    T[1] = b;
    T[2] = c;
    T[3] = d;
}

bool is_one_of(int v, std::initializer_list<int> set) {
    for (int s : set)
        if (v == s)
            return true;
    return false;
}

} // namespace

// In-place DCT of 1 << n points for n from 2 to 6. Bit reversal leaves the even-indexed inputs in
// the lower half, so each size contains the next smaller one, and the n tests add the butterflies
// of the larger sizes. Stages of different sizes are interleaved; within one size their order must
// hold, since each reads what the previous one wrote.
void inverse_dct(int64_t *T, int n, int r) {
    dct_permutation(T, n);
    if (n == 6)
        for (int i = 0; i <= 15; i++) B(T, 32 + i, 63 - i, 63 - 4 * brev(4, i), 0);
    // The angles also follow bit-reversed order: i = 0 gives 6 + 56 = 62 and i = 1 gives 6 + 24 =
    // 30.
    if (n >= 5)
        for (int i = 0; i <= 7; i++) B(T, 16 + i, 31 - i, 6 + (brev(3, 7 - i) << 3), 0);
    if (n == 6)
        for (int i = 0; i <= 15; i++) H(T, 32 + i * 2, 33 + i * 2, i & 1, r);
    if (n >= 4)
        for (int i = 0; i <= 3; i++) B(T, 8 + i, 15 - i, 12 + (brev(2, 3 - i) << 4), 0);
    if (n >= 5)
        for (int i = 0; i <= 7; i++) H(T, 16 + 2 * i, 17 + 2 * i, i & 1, r);
    if (n == 6)
        for (int i = 0; i <= 3; i++)
            for (int j = 0; j <= 1; j++) B(T, 62 - i * 4 - j, 33 + i * 4 + j, 60 - 16 * brev(2, i) + 64 * j, 1);
    if (n >= 3)
        for (int i = 0; i <= 1; i++) B(T, 4 + i, 7 - i, 56 - 32 * i, 0);
    if (n >= 4)
        for (int i = 0; i <= 3; i++) H(T, 8 + 2 * i, 9 + 2 * i, i & 1, r);
    if (n >= 5)
        for (int i = 0; i <= 1; i++)
            for (int j = 0; j <= 1; j++) B(T, 30 - 4 * i - j, 17 + 4 * i + j, 24 + (j << 6) + ((1 - i) << 5), 1);
    if (n == 6)
        for (int i = 0; i <= 7; i++)
            for (int j = 0; j <= 1; j++) H(T, 32 + i * 4 + j, 35 + i * 4 - j, i & 1, r);
    // These two rotations run for all sizes and, with the H calls on (0, 3) and (1, 2) further
    // down, form the 4-point core.
    for (int i = 0; i <= 1; i++) B(T, 2 * i, 2 * i + 1, 32 + 16 * i, 1 - i);
    if (n >= 3)
        for (int i = 0; i <= 1; i++) H(T, 4 + 2 * i, 5 + 2 * i, i, r);
    if (n >= 4)
        for (int i = 0; i <= 1; i++) B(T, 14 - i, 9 + i, 48 + 64 * i, 1);
    if (n >= 5)
        for (int i = 0; i <= 3; i++)
            for (int j = 0; j <= 1; j++) H(T, 16 + 4 * i + j, 19 + 4 * i - j, i & 1, r);
    if (n == 6)
        for (int i = 0; i <= 1; i++)
            for (int j = 0; j <= 3; j++) B(T, 61 - i * 8 - j, 34 + i * 8 + j, 56 - i * 32 + (j >> 1) * 64, 1);
    for (int i = 0; i <= 1; i++) H(T, i, 3 - i, 0, r);
    if (n >= 3)
        B(T, 6, 5, 32, 1);
    if (n >= 4)
        for (int i = 0; i <= 1; i++)
            for (int j = 0; j <= 1; j++) H(T, 8 + 4 * i + j, 11 + 4 * i - j, i, r);
    if (n >= 5)
        for (int i = 0; i <= 3; i++) B(T, 29 - i, 18 + i, 48 + (i >> 1) * 64, 1);
    if (n == 6)
        for (int i = 0; i <= 3; i++)
            for (int j = 0; j <= 3; j++) H(T, 32 + 8 * i + j, 39 + 8 * i - j, i & 1, r);
    // Completes the 8-point result by folding the odd half, mirrored, onto the even half. The same
    // folding ends the 16, 32 and 64-point sizes.
    if (n >= 3)
        for (int i = 0; i <= 3; i++) H(T, i, 7 - i, 0, r);
    if (n >= 4)
        for (int i = 0; i <= 1; i++) B(T, 13 - i, 10 + i, 32, 1);
    if (n >= 5)
        for (int i = 0; i <= 1; i++)
            for (int j = 0; j <= 3; j++) H(T, 16 + i * 8 + j, 23 + i * 8 - j, i, r);
    if (n == 6)
        for (int i = 0; i <= 7; i++) B(T, 59 - i, 36 + i, i < 4 ? 48 : 112, 1);
    if (n >= 4)
        for (int i = 0; i <= 7; i++) H(T, i, 15 - i, 0, r);
    if (n >= 5)
        for (int i = 0; i <= 3; i++) B(T, 27 - i, 20 + i, 32, 1);
    if (n == 6)
        for (int i = 0; i <= 7; i++) {
            H(T, 32 + i, 47 - i, 0, r);
            H(T, 48 + i, 63 - i, 1, r);
        }
    if (n >= 5)
        for (int i = 0; i <= 15; i++) H(T, i, 31 - i, 0, r);
    if (n == 6)
        for (int i = 0; i <= 7; i++) B(T, 55 - i, 40 + i, 32, 1);
    if (n == 6)
        for (int i = 0; i <= 31; i++) H(T, i, 63 - i, 0, r);
}

// n must be 2, 3 or 4, as other values land in the 16-point branch. The 4-point version takes no
// clamp range.
void inverse_adst(int64_t *T, int n, int r) {
    if (n == 2)
        inverse_adst4(T);
    else if (n == 3)
        inverse_adst8(T, r);
    else
        inverse_adst16(T, r);
}

void inverse_identity(int64_t *T, int n) {
    for (int i = 0; i < (1 << n); i++) {
        if (n == 2)
            T[i] = round2(T[i] * 5793, 12);
        else if (n == 3)
            T[i] = T[i] * 2;
        else if (n == 4)
            T[i] = round2(T[i] * 11586, 12);
        else
            T[i] = T[i] * 4;
    }
}

// Scales and clips the coefficients, transforms rows and then columns, and adds the residual to
// frame, which must already hold the prediction.
void reconstruct(const int32_t *quant_times_q, int dq_denom, int txSz, int PlaneTxType, int BitDepth, int Lossless,
                 uint16_t *frame, int stride) {
    const int log2W = Tx_Width_Log2[txSz], log2H = Tx_Height_Log2[txSz];
    const int w = 1 << log2W, h = 1 << log2H;
    // At most 32 coefficients per direction are present, and the input is packed with tw values
    // per row. A 64x16 block supplies 16 rows of 32.
    const int tw = w < 32 ? w : 32, th = h < 32 ? h : 32;
    // The transforms below treat a flipped ADST as a plain one; the flip is applied when the
    // residual is written out.
    const int flipUD = is_one_of(PlaneTxType, {FLIPADST_DCT, FLIPADST_ADST, V_FLIPADST, FLIPADST_FLIPADST});
    const int flipLR = is_one_of(PlaneTxType, {DCT_FLIPADST, ADST_FLIPADST, H_FLIPADST, FLIPADST_FLIPADST});

    /* Reconstruct process, step 1 (e and f): the dequantized values. */
    static thread_local int64_t Dequant[64][64];
    for (int i = 0; i < th; i++)
        for (int j = 0; j < tw; j++) {
            int64_t dq   = quant_times_q[i * tw + j];
            int64_t sign = dq < 0 ? -1 : 1;
            // The magnitude is masked to 24 bits and divided before the sign returns, so the
            // result truncates towards zero: -7 with a denominator of 2 gives -3.
            int64_t dq2  = sign * ((llabs(dq) & 0xFFFFFF) / dq_denom);
            Dequant[i][j] = clip3(-((int64_t)1 << (7 + BitDepth)), ((int64_t)1 << (7 + BitDepth)) - 1, dq2);
        }

    /* 2-D inverse transform process. */
    static thread_local int64_t Residual[64][64];
    int64_t                     T[64];
    const int                   rowShift      = Lossless ? 0 : Transform_Row_Shift[txSz];
    const int                   colShift      = Lossless ? 0 : 4;
    const int                   rowClampRange = BitDepth + 8;
    // The column range never falls below 16 bits: depths 8 and 10 both give 16, and 12 gives 18.
    const int                   colClampRange = BitDepth + 6 > 16 ? BitDepth + 6 : 16;

    for (int i = 0; i < h; i++) {
        // Positions from 32 on are zero and must not be read from Dequant, which persists between
        // calls and is filled for the coded area alone.
        for (int j = 0; j < w; j++) T[j] = (i < 32 && j < 32) ? Dequant[i][j] : 0;
        // Blocks with a 2:1 aspect ratio are scaled by about 1 / sqrt(2), 2896 / 4096. Square and
        // 4:1 blocks skip this.
        if (abs(log2W - log2H) == 1)
            for (int j = 0; j < w; j++) T[j] = round2(T[j] * 2896, 12);
        if (Lossless)
            inverse_wht(T, 2);
        else if (is_one_of(PlaneTxType, {DCT_DCT, ADST_DCT, FLIPADST_DCT, H_DCT}))
            inverse_dct(T, log2W, rowClampRange);
        else if (is_one_of(PlaneTxType, {DCT_ADST, ADST_ADST, DCT_FLIPADST, FLIPADST_FLIPADST, ADST_FLIPADST,
                                         FLIPADST_ADST, H_ADST, H_FLIPADST}))
            inverse_adst(T, log2W, rowClampRange);
        else
            inverse_identity(T, log2W);
        for (int j = 0; j < w; j++) Residual[i][j] = round2(T[j], rowShift);
    }

    // Row results are clamped after their rounding shift and before any column is read, so the
    // column pass starts within its own range.
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++)
            Residual[i][j] = clip3(-((int64_t)1 << (colClampRange - 1)), ((int64_t)1 << (colClampRange - 1)) - 1,
                                   Residual[i][j]);

    for (int j = 0; j < w; j++) {
        for (int i = 0; i < h; i++) T[i] = Residual[i][j];
        if (Lossless)
            inverse_wht(T, 0);
        else if (is_one_of(PlaneTxType, {DCT_DCT, DCT_ADST, DCT_FLIPADST, V_DCT}))
            inverse_dct(T, log2H, colClampRange);
        else if (is_one_of(PlaneTxType, {ADST_DCT, ADST_ADST, FLIPADST_DCT, FLIPADST_FLIPADST, ADST_FLIPADST,
                                         FLIPADST_ADST, V_ADST, V_FLIPADST}))
            inverse_adst(T, log2H, colClampRange);
        else
            inverse_identity(T, log2H);
        for (int i = 0; i < h; i++) Residual[i][j] = round2(T[i], colShift);
    }

    /* Reconstruct process, step 3. */
    const int64_t max_sample = ((int64_t)1 << BitDepth) - 1;
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) {
            // Mirrors the destination rather than the residual: with flipLR and w = 4, residual
            // column 0 lands in column 3.
            int       xx = flipLR ? (w - j - 1) : j;
            int       yy = flipUD ? (h - i - 1) : i;
            uint16_t &px = frame[yy * stride + xx];
            // The sum is formed in 64 bits and clipped before narrowing, so at 8 bits 250 + 10
            // stores 255 and a negative sum stores 0.
            px           = (uint16_t)clip3(0, max_sample, px + Residual[i][j]);
        }
}

} // namespace av1_ref
