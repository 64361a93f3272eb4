/*
 * Forward 2-D transforms written once for any lane count. A level supplies
 * the vector operations in a struct O (type O::V of O::L 32-bit lanes; see
 * the members used below) and instantiates fwd_entry with it; everything
 * here sits in an unnamed namespace, so each level's file gets its own copy
 * compiled with that level's flags alone.
 *
 * The column pass runs the 1-D kernel down O::L adjacent columns at once (one
 * vector per row), the row pass transposes O::L rows into one vector per
 * column and runs the same kernels. Every step is the scalar transform's step
 * in the same order, so the coefficients equal the scalar kernel's bit for
 * bit; the one difference is that a rotation adds its two products in 32
 * bits, which the residuals of 8- and 10-bit pictures never overflow. The N2
 * and N4 forms compute only the kept outputs of each pass and write zero over
 * the rest of the block. A block narrower than O::L uses the low lanes only.
 */
#ifndef RYX_FWD_TXFM_LANES_H
#define RYX_FWD_TXFM_LANES_H

#include <assert.h>
#include <string.h>

#include "transform/transforms.h"
#include "transform/txfm_butterfly.h"

namespace {

using namespace ryx_txfm;

/* (w0 * x0 + w1 * x1 + 2^(bit-1)) >> bit, products wrapped to 32 bits. */
template <class O>
inline typename O::V vrot(int32_t w0, typename O::V x0, int32_t w1, typename O::V x1, int bit) {
    const typename O::V s = O::add(O::add(O::mul(w0, x0), O::mul(w1, x1)), O::set1(1 << (bit - 1)));
    return O::srai(s, bit);
}

/* Rounding right shift by bit > 0 without an overflowing addition:
 * (v >> bit) + bit (bit - 1) of v, which is (v + 2^(bit-1)) >> bit exactly. */
template <class O>
inline typename O::V vround(typename O::V v, int bit) {
    const typename O::V half = O::and_(O::srai(v, bit - 1), O::set1(1));
    return O::add(O::srai(v, bit), half);
}

/* bit > 0 rounds right, bit < 0 shifts left (wrapping), 0 keeps. */
template <class O>
inline void vshift(typename O::V *v, int n, int bit) {
    if (bit > 0)
        for (int i = 0; i < n; ++i) v[i] = vround<O>(v[i], bit);
    else if (bit < 0)
        for (int i = 0; i < n; ++i) v[i] = O::sll(v[i], -bit);
}

/* ---- 1-D kernels on arrays of vectors; COUNT = outputs computed ---- */

/* Odd-part rotation R_k of the DCT network on M values. */
template <class O, int M>
inline void vdct_odd_rotation(typename O::V *p, int k, const int32_t *cosv, int bit) {
    using V = typename O::V;
    if (k == 1) {
        const int32_t c = cosv[32];
        for (int j = M / 4; j < M / 2; ++j) {
            const V x = p[j], y = p[M - 1 - j];
            p[j]         = vrot<O>(-c, x, c, y, bit);
            p[M - 1 - j] = vrot<O>(c, y, c, x, bit);
        }
        return;
    }
    const int groups = 1 << (k - 2), g_len = M >> (k - 1);
    for (int g = 0; g < groups; ++g) {
        const int     s = g * g_len, a = (64 >> k) * (1 + 4 * bit_reverse(g, k - 2)), d = 64 - a;
        const int32_t ca = cosv[a], cd = cosv[d];
        for (int j = s + g_len / 4; j < s + g_len / 2; ++j) {
            const V x = p[j], y = p[M - 1 - j];
            p[j]         = vrot<O>(-ca, x, cd, y, bit);
            p[M - 1 - j] = vrot<O>(ca, y, cd, x, bit);
        }
        for (int j = s + g_len / 2; j < s + 3 * g_len / 4; ++j) {
            const V x = p[j], y = p[M - 1 - j];
            p[j]         = vrot<O>(-cd, x, -ca, y, bit);
            p[M - 1 - j] = vrot<O>(cd, y, -ca, x, bit);
        }
    }
}

/* Butterfly B_k: mirrored sums in even groups, reversed differences in odd ones. */
template <class O, int M>
inline void vdct_odd_butterfly(typename O::V *p, int k) {
    using V         = typename O::V;
    const int g_len = M >> k;
    for (int g = 0; g < (1 << k); ++g) {
        const int s = g * g_len;
        for (int i = 0; i < g_len / 2; ++i) {
            const int u = s + i, v = s + g_len - 1 - i;
            const V   pu = p[u], pv = p[v];
            if (g & 1) {
                p[u] = O::sub(pv, pu);
                p[v] = O::add(pv, pu);
            } else {
                p[u] = O::add(pu, pv);
                p[v] = O::sub(pu, pv);
            }
        }
    }
}

/* DCT of 2^LOG2N points, the first COUNT outputs, output t at out[t * STEP]. */
template <class O, int LOG2N, int COUNT, int STEP>
void vfdct(const typename O::V *in, typename O::V *out, const int32_t *cosv, int bit) {
    using V           = typename O::V;
    constexpr int M = 1 << (LOG2N - 1), m = LOG2N - 1;
    V             e[M], o[M];
    for (int i = 0; i < M; ++i) {
        e[i] = O::add(in[i], in[2 * M - 1 - i]);
        o[i] = O::sub(in[M - 1 - i], in[M + i]);
    }
    if constexpr (M == 2) {
        const int32_t c = cosv[32];
        out[0]          = vrot<O>(c, e[0], c, e[1], bit);
        if (COUNT > 2)
            out[2 * STEP] = vrot<O>(c, e[0], -c, e[1], bit);
    } else {
        vfdct<O, m, (COUNT + 1) / 2, 2 * STEP>(e, out, cosv, bit);
    }
    if constexpr (COUNT >= 2) {
        for (int k = 1; k < m; ++k) {
            vdct_odd_rotation<O, M>(o, k, cosv, bit);
            vdct_odd_butterfly<O, M>(o, k);
        }
        for (int j = 0; j < M / 2; ++j) {
            const int     d = dct_final_angle(M, m, j), jj = M - 1 - j;
            const int32_t ca = cosv[64 - d], cd = cosv[d];
            const V       x = o[j], y = o[jj];
            const int     t0 = 2 * bit_reverse(j, m) + 1, t1 = 2 * bit_reverse(jj, m) + 1;
            if (t0 < COUNT)
                out[t0 * STEP] = vrot<O>(ca, x, cd, y, bit);
            if (t1 < COUNT)
                out[t1 * STEP] = vrot<O>(ca, y, -cd, x, bit);
        }
    }
}

template <class O, int N, int K>
void vdct(const typename O::V *in, typename O::V *out, int bit) {
    constexpr int log2n = N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : N == 32 ? 5 : 6;
    vfdct<O, log2n, N / K, 1>(in, out, cospi_arr(bit), bit);
}

template <class O, int K>
void vadst4(const typename O::V *in, typename O::V *out, int bit) {
    using V              = typename O::V;
    const int32_t *s     = sinpi_arr(bit);
    const V        x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3];
    const V        a    = O::add(O::add(O::mul(s[1], x0), O::mul(s[2], x1)), O::mul(s[4], x3));
    const V        d    = O::add(O::sub(O::mul(s[4], x0), O::mul(s[1], x1)), O::mul(s[2], x3));
    const V        t    = O::mul(s[3], x2);
    const V        v[4] = {O::add(a, t), O::mul(s[3], O::sub(O::add(x0, x1), x3)), O::sub(d, t),
                           O::add(O::sub(d, a), t)};
    for (int i = 0; i < 4 / K; ++i) out[i] = vround<O>(v[i], bit);
}

template <class O>
inline void vrotate_pair_p(typename O::V *p, int u, int a, const int32_t *cosv, int bit) {
    const typename O::V x = p[u], y = p[u + 1];
    const int32_t       ca = cos_at(cosv, a), cd = cos_at(cosv, 64 - a);
    p[u]     = vrot<O>(ca, x, cd, y, bit);
    p[u + 1] = vrot<O>(cd, x, -ca, y, bit);
}
template <class O>
inline void vrotate_pair_n(typename O::V *p, int u, int a, const int32_t *cosv, int bit) {
    const typename O::V x = p[u], y = p[u + 1];
    const int32_t       ca = cos_at(cosv, a), cd = cos_at(cosv, 64 - a);
    p[u]     = vrot<O>(-cd, x, ca, y, bit);
    p[u + 1] = vrot<O>(ca, x, cd, y, bit);
}

template <class O, int N>
inline void vadst_add_stage(typename O::V *p, int l) {
    const int h = 1 << l;
    for (int s = 0; s < N; s += 2 * h)
        for (int i = s; i < s + h; ++i) {
            const typename O::V a = p[i], b = p[i + h];
            p[i]     = O::add(a, b);
            p[i + h] = O::sub(a, b);
        }
}

template <class O, int N>
inline void vadst_rotation_stage(typename O::V *p, int l, const int32_t *cosv, int bit) {
    const int h = 1 << l;
    for (int s = 0; s < N; s += 2 * h) {
        if (l == 1) {
            vrotate_pair_p<O>(p, s + 2, 32, cosv, bit);
            continue;
        }
        const int pairs = h / 2, half = pairs / 2;
        for (int q = 0; q < half; ++q) {
            const int a = (64 >> l) * (1 + 4 * q);
            vrotate_pair_p<O>(p, s + h + 2 * q, a, cosv, bit);
            vrotate_pair_n<O>(p, s + h + 2 * (half + q), a, cosv, bit);
        }
    }
}

/* ADST of 8 or 16 points. */
template <class O, int N, int K>
void vadst(const typename O::V *in, typename O::V *out, int bit) {
    using V              = typename O::V;
    constexpr int  n     = N == 8 ? 3 : 4;
    const int32_t *cosv  = cospi_arr(bit);
    V              p[N];
    for (int i = 0; i < N; ++i) {
        const V x = in[adst_permutation(i, N)];
        p[i]      = (__builtin_popcount((unsigned)i) & 1) ? O::neg(x) : x;
    }
    for (int l = 1; l < n; ++l) {
        vadst_rotation_stage<O, N>(p, l, cosv, bit);
        vadst_add_stage<O, N>(p, l);
    }
    for (int k = 0; k < N / 2; ++k) vrotate_pair_p<O>(p, 2 * k, (32 / N) * (1 + 4 * k), cosv, bit);
    for (int k = 0; 2 * k < N / K; ++k) {
        out[2 * k] = p[2 * k + 1];
        if (2 * k + 1 < N / K)
            out[2 * k + 1] = p[N - 2 - 2 * k];
    }
}

/* Identity: 4 and 16 points by sqrt(2) and 2 sqrt(2) in Q12, 8 and 32 by 2
 * and 4 (wrapping), 64 by 4 sqrt(2). */
template <class O, int N, int K>
void vidtx(const typename O::V *in, typename O::V *out, int bit) {
    (void)bit;
    for (int i = 0; i < N / K; ++i) {
        if constexpr (N == 4)
            out[i] = O::scale_q12(in[i], 5793);
        else if constexpr (N == 8)
            out[i] = O::sll(in[i], 1);
        else if constexpr (N == 16)
            out[i] = O::scale_q12(in[i], 11586);
        else if constexpr (N == 32)
            out[i] = O::sll(in[i], 2);
        else
            out[i] = O::scale_q12(in[i], 23172);
    }
}

/* The kernel of a 1-D type code for outputs 1/K of the points (K = 1, 2, 4);
 * null for codes this flow does not serve (the 32-point ADST). */
template <class O, int K>
auto vkernel(int32_t code) -> void (*)(const typename O::V *, typename O::V *, int) {
    switch (code) {
    case TXFM_TYPE_DCT4: return vdct<O, 4, K>;
    case TXFM_TYPE_DCT8: return vdct<O, 8, K>;
    case TXFM_TYPE_DCT16: return vdct<O, 16, K>;
    case TXFM_TYPE_DCT32: return vdct<O, 32, K>;
    case TXFM_TYPE_DCT64: return vdct<O, 64, K>;
    case TXFM_TYPE_ADST4: return vadst4<O, K>;
    case TXFM_TYPE_ADST8: return vadst<O, 8, K>;
    case TXFM_TYPE_ADST16: return vadst<O, 16, K>;
    case TXFM_TYPE_IDENTITY4: return vidtx<O, 4, K>;
    case TXFM_TYPE_IDENTITY8: return vidtx<O, 8, K>;
    case TXFM_TYPE_IDENTITY16: return vidtx<O, 16, K>;
    case TXFM_TYPE_IDENTITY32: return vidtx<O, 32, K>;
    case TXFM_TYPE_IDENTITY64: return vidtx<O, 64, K>;
    default: return nullptr;
    }
}

/* Types computed here per size: every type up to 16 samples a side; DCT_DCT,
 * IDTX, V_DCT and H_DCT at 32x32; DCT_DCT and IDTX at 16x32, 32x16, 8x32,
 * 32x8 and 64x64; DCT_DCT at the other sizes with a 64-sample side. */
inline bool fwd_lanes_served(TxSize size, TxfmType type) {
    switch (size) {
    case TX_32X32: return type == DCT_DCT || type == IDTX || type == V_DCT || type == H_DCT;
    case TX_16X32:
    case TX_32X16:
    case TX_8X32:
    case TX_32X8:
    case TX_64X64: return type == DCT_DCT || type == IDTX;
    case TX_32X64:
    case TX_64X32:
    case TX_16X64:
    case TX_64X16: return type == DCT_DCT;
    default: return true;
    }
}

/* The 2-D transform of one size in form K = 1 (all), 2 (N2) or 4 (N4). */
template <class O, int K>
void fwd_txfm2d_lanes(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, TxSize size) {
    using V         = typename O::V;
    constexpr int L = O::L;
    Txfm2dConfig  cfg;
    ryx_av1_fwd_txfm2d_cfg_init(tx_type, size, &cfg);
    const int     w = Tx_Width[size], h = Tx_Height[size], kw = w / K, kh = h / K;
    const int     g      = w < L ? w : L; /* lanes in use */
    const int8_t *s      = cfg.shifts;
    const int     aspect = Tx_Width_Log2[size] - Tx_Height_Log2[size];
    const auto    col_fn = vkernel<O, K>(cfg.kernel_column);
    const auto    row_fn = vkernel<O, K>(cfg.kernel_row);
    const bool    flip_ud = cfg.flip_vertical != 0, flip_lr = cfg.flip_horizontal != 0;
    alignas(64) int32_t buf[64 * 64];
    V                   a[64], b[64];

    /* Columns, g at a time: rows taken bottom-up under a vertical flip,
     * column groups stored mirrored under a horizontal one. */
    if (kh < L)
        memset(buf, 0, sizeof(*buf) * L * w);
    for (int j = 0; j < w; j += g) {
        for (int i = 0; i < h; ++i) a[i] = O::load_i16(input + (size_t)(flip_ud ? h - 1 - i : i) * stride + j, g);
        vshift<O>(a, h, -s[0]);
        col_fn(a, b, cfg.cos_bits_column);
        vshift<O>(b, kh, -s[1]);
        const int dst_col = flip_lr ? w - g - j : j;
        for (int i = 0; i < kh; ++i) O::store_i32(buf + i * w + dst_col, flip_lr ? O::reverse(b[i], g) : b[i], g);
    }

    /* Rows, L at a time, transposed into one vector per column. */
    for (int i = 0; i < kh; i += L) {
        for (int j = 0; j < w; j += g) {
            for (int r = 0; r < L; ++r) a[j + r] = O::load_i32(buf + (i + r) * w + j, g);
            O::transpose(a + j);
        }
        row_fn(a, b, cfg.cos_bits_row);
        vshift<O>(b, kw, -s[2]);
        if (aspect == 1 || aspect == -1)
            for (int j = 0; j < kw; ++j) b[j] = O::scale_q12(b[j], 5793);
        for (int j = kw; j < L; ++j) b[j] = O::set1(0);
        const int rows = kh - i < L ? kh - i : L;
        for (int j = 0; j < kw; j += g) {
            O::transpose(b + j);
            for (int r = 0; r < rows; ++r) O::store_i32(output + (i + r) * w + j, b[j + r], g);
        }
    }

    /* Zero outside the kept region of the partial forms. */
    if (K > 1) {
        const int kept = kw < g ? g : kw;
        if (kept < w)
            for (int i = 0; i < kh; ++i) memset(output + i * w + kept, 0, sizeof(*output) * (w - kept));
        memset(output + kh * w, 0, sizeof(*output) * w * (h - kh));
    }
}

/* The entry of one size and form: a type this flow does not compute goes to
 * the scalar kernel of the same entry; a value above 15 writes nothing. */
template <class O, int K>
inline void fwd_entry(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, TxSize size,
                      FwdTxfm2dFunc scalar, uint8_t bd) {
    assert((unsigned)tx_type < TX_TYPES);
    if ((unsigned)tx_type >= TX_TYPES)
        return;
    if (!fwd_lanes_served(size, tx_type)) {
        scalar(input, output, stride, tx_type, bd);
        return;
    }
    fwd_txfm2d_lanes<O, K>(input, output, stride, tx_type, size);
}

} // namespace

#endif
