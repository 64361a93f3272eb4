/*
 * Butterfly building blocks shared by the forward and inverse 1-D transform
 * kernels. The forward kernels run the stages in one order, the inverse ones
 * run the transposed network (the same stages, mirrored), so both directions
 * use one set of stage functions. Every sum, difference and product wraps in
 * 32 bits (done in unsigned arithmetic); rotations round in 64 bits. Local to
 * each file that includes it, so that no instruction-set variant leaks into
 * another level's path.
 */
#ifndef RYX_TXFM_BUTTERFLY_H
#define RYX_TXFM_BUTTERFLY_H

#include <stdint.h>

#include "common/definitions.h"
#include "transform/txfm_tables.h"

namespace ryx_txfm {
namespace {

inline int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t wrap_neg(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
inline int32_t wrap_shl(int32_t a, int s) { return (int32_t)((uint32_t)a << s); }

/* Limits v to the signed range of r bits; r <= 0 leaves it unchanged. */
inline int32_t clamp_range(int64_t v, int8_t r) {
    if (r <= 0)
        return (int32_t)v;
    const int64_t hi = ((int64_t)1 << (r - 1)) - 1;
    const int64_t lo = -((int64_t)1 << (r - 1));
    return (int32_t)ryx_clamp64(v, lo, hi);
}

/* (w0 * x0 + w1 * x1 + 2^(bit-1)) >> bit, each product wrapped to 32 bits. */
inline int32_t rotate(int32_t w0, int32_t x0, int32_t w1, int32_t x1, int bit) {
    const int64_t sum = (int64_t)wrap_mul(w0, x0) + (int64_t)wrap_mul(w1, x1) + ((int64_t)1 << (bit - 1));
    return (int32_t)(sum >> bit);
}

/* (v + 2^(bit-1)) >> bit in 64 bits, stored as 32 bits. */
inline int32_t round_shift(int64_t v, int bit) { return (int32_t)((v + ((int64_t)1 << (bit - 1))) >> bit); }

/* Four zero inputs: the 4-point ADSTs write four zeros and skip the work. */
inline bool adst4_zero_input(const int32_t *in, int32_t *out) {
    if (in[0] | in[1] | in[2] | in[3])
        return false;
    out[0] = out[1] = out[2] = out[3] = 0;
    return true;
}

/* (x * factor + 2048) >> 12 with a 64-bit product: the sqrt(2) scalings. */
inline int32_t scale_q12(int32_t x, int32_t factor) { return (int32_t)(((int64_t)x * factor + 2048) >> 12); }

/* Reverses the q lowest bits of v. */
inline int bit_reverse(int v, int q) {
    int r = 0;
    for (int i = 0; i < q; ++i) r |= ((v >> i) & 1) << (q - 1 - i);
    return r;
}

inline int32_t cos_at(const int32_t *cosv, int a) { return a == 64 ? 0 : cosv[a]; }

/* Pair rotations of an ADST network on (p[u], p[u + 1]). Both are symmetric,
 * so the inverse network uses them unchanged. */
inline void rotate_pair_p(int32_t *p, int u, int a, const int32_t *cosv, int bit) {
    const int32_t x = p[u], y = p[u + 1], ca = cos_at(cosv, a), cd = cos_at(cosv, 64 - a);
    p[u]     = rotate(ca, x, cd, y, bit);
    p[u + 1] = rotate(cd, x, wrap_neg(ca), y, bit);
}
inline void rotate_pair_n(int32_t *p, int u, int a, const int32_t *cosv, int bit) {
    const int32_t x = p[u], y = p[u + 1], ca = cos_at(cosv, a), cd = cos_at(cosv, 64 - a);
    p[u]     = rotate(wrap_neg(cd), x, ca, y, bit);
    p[u + 1] = rotate(ca, x, cd, y, bit);
}

/* ADST add stage l over n values: groups of 2^(l+1), sums then differences. */
inline void adst_add_stage(int32_t *p, int n, int l, int8_t range) {
    const int h = 1 << l;
    for (int s = 0; s < n; s += 2 * h)
        for (int i = s; i < s + h; ++i) {
            const int32_t a = p[i], b = p[i + h];
            p[i]     = clamp_range(wrap_add(a, b), range);
            p[i + h] = clamp_range(wrap_sub(a, b), range);
        }
}

/* ADST rotation stage l over n values: the second half of each group of
 * 2^(l+1) holds 2^(l-1) pairs; l = 1 takes P(32), larger l P(a_q) on the first
 * half of the pairs and N(a_q) on the second half. */
inline void adst_rotation_stage(int32_t *p, int n, int l, const int32_t *cosv, int bit) {
    const int h = 1 << l;
    for (int s = 0; s < n; s += 2 * h) {
        if (l == 1) {
            rotate_pair_p(p, s + 2, 32, cosv, bit);
            continue;
        }
        const int pairs = h / 2, half = pairs / 2;
        for (int q = 0; q < half; ++q) {
            const int a = (64 >> l) * (1 + 4 * q);
            rotate_pair_p(p, s + h + 2 * q, a, cosv, bit);
            rotate_pair_n(p, s + h + 2 * (half + q), a, cosv, bit);
        }
    }
}

/* Odd-part stages of the DCT network on the M values p (M = N / 2). */
/* R_k, k >= 1: symmetric rotations between the two halves. */
inline void dct_odd_rotation(int32_t *p, int m_len, int k, const int32_t *cosv, int bit) {
    if (k == 1) {
        const int32_t c = cosv[32];
        for (int j = m_len / 4; j < m_len / 2; ++j) {
            const int32_t x = p[j], y = p[m_len - 1 - j];
            p[j]             = rotate(wrap_neg(c), x, c, y, bit);
            p[m_len - 1 - j] = rotate(c, y, c, x, bit);
        }
        return;
    }
    const int groups = 1 << (k - 2), g_len = m_len >> (k - 1);
    for (int g = 0; g < groups; ++g) {
        const int     s = g * g_len, a = (64 >> k) * (1 + 4 * bit_reverse(g, k - 2)), d = 64 - a;
        const int32_t ca = cosv[a], cd = cosv[d];
        for (int j = s + g_len / 4; j < s + g_len / 2; ++j) {
            const int32_t x = p[j], y = p[m_len - 1 - j];
            p[j]             = rotate(wrap_neg(ca), x, cd, y, bit);
            p[m_len - 1 - j] = rotate(ca, y, cd, x, bit);
        }
        for (int j = s + g_len / 2; j < s + 3 * g_len / 4; ++j) {
            const int32_t x = p[j], y = p[m_len - 1 - j];
            p[j]             = rotate(wrap_neg(cd), x, wrap_neg(ca), y, bit);
            p[m_len - 1 - j] = rotate(cd, y, wrap_neg(ca), x, bit);
        }
    }
}

/* B_k: 2^k groups, mirrored sums (even groups) or reversed differences (odd). */
inline void dct_odd_butterfly(int32_t *p, int m_len, int k, int8_t range) {
    const int g_len = m_len >> k;
    for (int g = 0; g < (1 << k); ++g) {
        const int s = g * g_len;
        for (int i = 0; i < g_len / 2; ++i) {
            const int     u = s + i, v = s + g_len - 1 - i;
            const int32_t pu = p[u], pv = p[v];
            if (g & 1) {
                p[u] = clamp_range(wrap_sub(pv, pu), range);
                p[v] = clamp_range(wrap_add(pv, pu), range);
            } else {
                p[u] = clamp_range(wrap_add(pu, pv), range);
                p[v] = clamp_range(wrap_sub(pu, pv), range);
            }
        }
    }
}

/* Angles of the final odd rotation F of pair j: d and a = 64 - d. */
inline int dct_final_angle(int m_len, int log2_m, int j) { return (32 / m_len) * (1 + 4 * bit_reverse(j, log2_m - 1)); }


/* Identity scaling of 2^log2_n values (both directions): 4 and 16 points by
 * sqrt(2) and 2 sqrt(2) in Q12, 8 and 32 points by 2 and 4 with 32-bit
 * wrap-around, 64 points by 4 sqrt(2). Only the first count values are written. */
inline void identity_1d(const int32_t *in, int32_t *out, int log2_n, int count) {
    for (int i = 0; i < count; ++i) {
        switch (log2_n) {
        case 2: out[i] = scale_q12(in[i], 5793); break;
        case 3: out[i] = wrap_shl(in[i], 1); break;
        case 4: out[i] = scale_q12(in[i], 11586); break;
        case 5: out[i] = wrap_shl(in[i], 2); break;
        default: out[i] = scale_q12(in[i], 23172); break;
        }
    }
}

/* Position that ADST input (forward) or output (inverse) value i maps to:
 * pi_1 = (0), pi_2M(2k) = pi_M(k), pi_2M(2k + 1) = 2M - 1 - pi_M(k). */
inline int adst_permutation(int i, int n) {
    if (n == 1)
        return 0;
    const int inner = adst_permutation(i >> 1, n >> 1);
    return (i & 1) ? n - 1 - inner : inner;
}

/* +1 or -1 by the parity of the one bits of i. */
inline int32_t adst_sign(int32_t v, int i) { return (__builtin_popcount((unsigned)i) & 1) ? wrap_neg(v) : v; }

} // namespace
} // namespace ryx_txfm

#endif
