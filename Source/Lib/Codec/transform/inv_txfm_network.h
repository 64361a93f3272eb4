/*
 * The AV1 inverse DCT (4 to 64 points) and ADST (8 and 16 points) networks
 * over vectors of 16-bit lanes, one line per lane: the butterfly rotation B
 * and the Hadamard step H of the decoding process in the order it gives
 * them. A level supplies the vector type and three operations:
 *   rotate(a, b, c, s, &x, &y): x = (a c - b s + 2^11) >> 12, y = (a s + b c
 *     + 2^11) >> 12, in 32 bits, saturated to 16;
 *   adds, subs: 16-bit saturating sum and difference (the 16-bit clamp of
 *     the stage ranges at 8 bits); neg = subs(0, x).
 * No intrinsics here: each level instantiates it with its own operations.
 */
#ifndef RYX_INV_TXFM_NETWORK_H
#define RYX_INV_TXFM_NETWORK_H

#include "common/av1_tables.h"

namespace ryx_inv_net {

inline int brev(int bits, int x) {
    int t = 0;
    for (int i = 0; i < bits; ++i) t |= ((x >> i) & 1) << (bits - 1 - i);
    return t;
}

inline int cos128(int angle) {
    const int a = angle & 255;
    if (a <= 64)
        return Cos128_Lookup[a];
    if (a <= 128)
        return -(int)Cos128_Lookup[128 - a];
    if (a <= 192)
        return -(int)Cos128_Lookup[a - 128];
    return Cos128_Lookup[256 - a];
}
inline int sin128(int angle) { return cos128(angle - 64); }

template <class O> struct Network {
    using V = typename O::V;

    static void B(V *T, int a, int b, int angle, int flip) {
        V x, y;
        O::rotate(T[a], T[b], cos128(angle), sin128(angle), &x, &y);
        T[a] = flip ? y : x;
        T[b] = flip ? x : y;
    }
    static void H(V *T, int a, int b, int flip) {
        if (flip) {
            const int t = a;
            a           = b;
            b           = t;
        }
        const V x = T[a], y = T[b];
        T[a]      = O::adds(x, y);
        T[b]      = O::subs(x, y);
    }

    /* Inverse DCT of 2^n vectors in place. */
    static void idct(V *T, int n) {
        V c[64];
        for (int i = 0; i < (1 << n); ++i) c[i] = T[i];
        for (int i = 0; i < (1 << n); ++i) T[i] = c[brev(n, i)];
        if (n == 6)
            for (int i = 0; i < 16; ++i) B(T, 32 + i, 63 - i, 63 - 4 * brev(4, i), 0);
        if (n >= 5)
            for (int i = 0; i < 8; ++i) B(T, 16 + i, 31 - i, 6 + (brev(3, 7 - i) << 3), 0);
        if (n == 6)
            for (int i = 0; i < 16; ++i) H(T, 32 + 2 * i, 33 + 2 * i, i & 1);
        if (n >= 4)
            for (int i = 0; i < 4; ++i) B(T, 8 + i, 15 - i, 12 + (brev(2, 3 - i) << 4), 0);
        if (n >= 5)
            for (int i = 0; i < 8; ++i) H(T, 16 + 2 * i, 17 + 2 * i, i & 1);
        if (n == 6)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 2; ++j) B(T, 62 - 4 * i - j, 33 + 4 * i + j, 60 - 16 * brev(2, i) + 64 * j, 1);
        if (n >= 3)
            for (int i = 0; i < 2; ++i) B(T, 4 + i, 7 - i, 56 - 32 * i, 0);
        if (n >= 4)
            for (int i = 0; i < 4; ++i) H(T, 8 + 2 * i, 9 + 2 * i, i & 1);
        if (n >= 5)
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) B(T, 30 - 4 * i - j, 17 + 4 * i + j, 24 + (j << 6) + ((1 - i) << 5), 1);
        if (n == 6)
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 2; ++j) H(T, 32 + 4 * i + j, 35 + 4 * i - j, i & 1);
        for (int i = 0; i < 2; ++i) B(T, 2 * i, 2 * i + 1, 32 + 16 * i, 1 - i);
        if (n >= 3)
            for (int i = 0; i < 2; ++i) H(T, 4 + 2 * i, 5 + 2 * i, i);
        if (n >= 4)
            for (int i = 0; i < 2; ++i) B(T, 14 - i, 9 + i, 48 + 64 * i, 1);
        if (n >= 5)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 2; ++j) H(T, 16 + 4 * i + j, 19 + 4 * i - j, i & 1);
        if (n == 6)
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 4; ++j) B(T, 61 - 8 * i - j, 34 + 8 * i + j, 56 - 32 * i + (j >> 1) * 64, 1);
        for (int i = 0; i < 2; ++i) H(T, i, 3 - i, 0);
        if (n >= 3)
            B(T, 6, 5, 32, 1);
        if (n >= 4)
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) H(T, 8 + 4 * i + j, 11 + 4 * i - j, i);
        if (n >= 5)
            for (int i = 0; i < 4; ++i) B(T, 29 - i, 18 + i, 48 + (i >> 1) * 64, 1);
        if (n == 6)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) H(T, 32 + 8 * i + j, 39 + 8 * i - j, i & 1);
        if (n >= 3)
            for (int i = 0; i < 4; ++i) H(T, i, 7 - i, 0);
        if (n >= 4)
            for (int i = 0; i < 2; ++i) B(T, 13 - i, 10 + i, 32, 1);
        if (n >= 5)
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 4; ++j) H(T, 16 + 8 * i + j, 23 + 8 * i - j, i);
        if (n == 6)
            for (int i = 0; i < 8; ++i) B(T, 59 - i, 36 + i, i < 4 ? 48 : 112, 1);
        if (n >= 4)
            for (int i = 0; i < 8; ++i) H(T, i, 15 - i, 0);
        if (n >= 5)
            for (int i = 0; i < 4; ++i) B(T, 27 - i, 20 + i, 32, 1);
        if (n == 6) {
            for (int i = 0; i < 8; ++i) H(T, 32 + i, 47 - i, 0);
            for (int i = 0; i < 8; ++i) H(T, 48 + i, 63 - i, 1);
        }
        if (n >= 5)
            for (int i = 0; i < 16; ++i) H(T, i, 31 - i, 0);
        if (n == 6)
            for (int i = 0; i < 8; ++i) B(T, 55 - i, 40 + i, 32, 1);
        if (n == 6)
            for (int i = 0; i < 32; ++i) H(T, i, 63 - i, 0);
    }

    static void adst_in_perm(V *T, int n0) {
        V c[16];
        for (int i = 0; i < n0; ++i) c[i] = T[i];
        for (int i = 0; i < n0; ++i) T[i] = c[(i & 1) ? i - 1 : n0 - i - 1];
    }

    static void adst_out_perm(V *T, int n) {
        const int n0 = 1 << n;
        V         c[16];
        for (int i = 0; i < n0; ++i) c[i] = T[i];
        for (int i = 0; i < n0; ++i) {
            const int a = (i >> 3) & 1, b = ((i >> 2) & 1) ^ ((i >> 3) & 1);
            const int cc = ((i >> 1) & 1) ^ ((i >> 2) & 1), d = (i & 1) ^ ((i >> 1) & 1);
            const int idx = ((d << 3) | (cc << 2) | (b << 1) | a) >> (4 - n);
            T[i]          = (i & 1) ? O::neg(c[idx]) : c[idx];
        }
    }

    static void iadst8(V *T) {
        adst_in_perm(T, 8);
        for (int i = 0; i < 4; ++i) B(T, 2 * i, 2 * i + 1, 60 - 16 * i, 1);
        for (int i = 0; i < 4; ++i) H(T, i, 4 + i, 0);
        for (int i = 0; i < 2; ++i) B(T, 4 + 3 * i, 5 + i, 48 - 32 * i, 1);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) H(T, 4 * j + i, 2 + 4 * j + i, 0);
        for (int i = 0; i < 2; ++i) B(T, 2 + 4 * i, 3 + 4 * i, 32, 1);
        adst_out_perm(T, 3);
    }

    static void iadst16(V *T) {
        adst_in_perm(T, 16);
        for (int i = 0; i < 8; ++i) B(T, 2 * i, 2 * i + 1, 62 - 8 * i, 1);
        for (int i = 0; i < 8; ++i) H(T, i, 8 + i, 0);
        for (int i = 0; i < 2; ++i) {
            B(T, 8 + 2 * i, 9 + 2 * i, 56 - 32 * i, 1);
            B(T, 13 + 2 * i, 12 + 2 * i, 8 + 32 * i, 1);
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 2; ++j) H(T, 8 * j + i, 4 + 8 * j + i, 0);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) B(T, 4 + 8 * j + 3 * i, 5 + 8 * j + i, 48 - 32 * i, 1);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j) H(T, 4 * j + i, 2 + 4 * j + i, 0);
        for (int i = 0; i < 4; ++i) B(T, 2 + 4 * i, 3 + 4 * i, 32, 1);
        adst_out_perm(T, 4);
    }
};

/* 1-D kind of the columns and of the rows of each transform type. */
enum Kind { K_DCT, K_ADST, K_IDTX };
constexpr unsigned char kColKind[16] = {K_DCT,  K_ADST, K_DCT,  K_ADST, K_ADST, K_DCT,  K_ADST, K_ADST,
                                        K_ADST, K_IDTX, K_DCT,  K_IDTX, K_ADST, K_IDTX, K_ADST, K_IDTX};
constexpr unsigned char kRowKind[16] = {K_DCT,  K_DCT,  K_ADST, K_ADST, K_DCT,  K_ADST, K_ADST, K_ADST,
                                        K_ADST, K_IDTX, K_IDTX, K_DCT,  K_IDTX, K_ADST, K_IDTX, K_ADST};
/* Rounding right shift of the row outputs by TxSize (the column one is 4). */
constexpr unsigned char kRowShift[19] = {0, 1, 2, 2, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2};
/* The kinds the vector paths have: DCT of 4 to 64 points, ADST of 4 to 16,
 * identity of 4 to 32. */
inline bool kind_served(int kind, int log2n) { return kind == K_DCT || log2n <= (kind == K_ADST ? 4 : 5); }

/* Last row (and, through last_col, column) of the region holding every
 * non-zero coefficient under the default scan, for sizes 8x8 and up (TxSize
 * codes; w, h the sides): eob counts coefficients, 0 and 1 give the DC. */
inline int last_row_of_eob(int tx_size, int w, int h, int eob, int *last_col) {
    const int cw = w < 32 ? w : 32, ch = h < 32 ? h : 32;
    if (eob <= 1) {
        *last_col = 0;
        return 0;
    }
    const int k = (eob - 1) / cw;
    int       x = cw - 1, y = ch - 1;
    switch (tx_size) {
    case 1: x = y = 7; break;                                            // 8x8
    case 2: x = y = k < 2 ? 7 : 15; break;                               // 16x16
    case 3: case 11: case 12: case 4: x = y = k < 1 ? 7 : k < 4 ? 15 : 31; break; // 32x32, 32x64, 64x32, 64x64
    case 7: y = k < 5 ? 7 : 15; break;                                   // 8x16
    case 8: x = k < 2 ? 7 : 15; break;                                   // 16x8
    case 9: case 17: x = k < 2 ? 7 : 15, y = k < 2 ? 7 : k < 9 ? 15 : 31; break; // 16x32, 16x64
    case 10: case 18: x = k < 1 ? 7 : k < 4 ? 15 : 31, y = k < 1 ? 7 : 15; break; // 32x16, 64x16
    case 15: y = k < 5 ? 7 : k < 13 ? 15 : 31; break;                    // 8x32
    case 16: x = k < 1 ? 7 : k < 3 ? 15 : 31; break;                     // 32x8
    default: break;
    }
    *last_col = x;
    return y;
}

} // namespace ryx_inv_net

#endif
