/*
 * Forward 2-D transforms, four 32-bit lanes at a time. The column pass runs
 * the 1-D kernel down four adjacent columns at once (one vector per row), the
 * row pass transposes four rows into one vector per column and runs the same
 * kernels. Every step is the scalar transform's step in the same order, so
 * the coefficients equal the scalar kernel's bit for bit; the one difference
 * is that a rotation adds its two products in 32 bits, which the residuals of
 * 8- and 10-bit pictures never overflow. The N2 and N4 forms compute only the
 * kept outputs of each pass and write zero over the rest of the block.
 * Types a size does not serve here go to the scalar kernel of the same entry.
 */
#include <assert.h>
#include <smmintrin.h>
#include <string.h>

#include "transform/transforms.h"
#include "transform/txfm_butterfly.h"

using namespace ryx_txfm;

namespace {

using V = __m128i;

inline V vadd(V a, V b) { return _mm_add_epi32(a, b); }
inline V vsub(V a, V b) { return _mm_sub_epi32(a, b); }
inline V vneg(V a) { return _mm_sub_epi32(_mm_setzero_si128(), a); }
inline V vmul(int32_t w, V x) { return _mm_mullo_epi32(_mm_set1_epi32(w), x); }

/* (w0 * x0 + w1 * x1 + 2^(bit-1)) >> bit, products wrapped to 32 bits. */
inline V vrot(int32_t w0, V x0, int32_t w1, V x1, int bit) {
    const V s = vadd(vadd(vmul(w0, x0), vmul(w1, x1)), _mm_set1_epi32(1 << (bit - 1)));
    return _mm_srai_epi32(s, bit);
}

/* Rounding right shift by bit > 0 without an overflowing addition:
 * (v >> bit) + bit (bit - 1) of v, which is (v + 2^(bit-1)) >> bit exactly. */
inline V vround(V v, int bit) {
    const V half = _mm_and_si128(_mm_srai_epi32(v, bit - 1), _mm_set1_epi32(1));
    return vadd(_mm_srai_epi32(v, bit), half);
}

/* bit > 0 rounds right, bit < 0 shifts left (wrapping), 0 keeps. */
inline void vshift(V *v, int n, int bit) {
    if (bit > 0)
        for (int i = 0; i < n; ++i) v[i] = vround(v[i], bit);
    else if (bit < 0)
        for (int i = 0; i < n; ++i) v[i] = _mm_sll_epi32(v[i], _mm_cvtsi32_si128(-bit));
}

/* (x * factor + 2048) >> 12 with 64-bit products, as the scalar scaling. */
inline V vscale_q12(V x, int32_t factor) {
    const V f    = _mm_set1_epi32(factor);
    const V r    = _mm_set1_epi64x(2048);
    const V even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(x, f), r), 12);
    const V odd  = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(x, 32), f), r), 12);
    return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
}

inline void transpose4(V &a, V &b, V &c, V &d) {
    const V t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const V t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

/* ---- 1-D kernels on arrays of vectors; COUNT = outputs computed ---- */

/* Odd-part rotation R_k of the DCT network on M values. */
template <int M>
inline void vdct_odd_rotation(V *p, int k, const int32_t *cosv, int bit) {
    if (k == 1) {
        const int32_t c = cosv[32];
        for (int j = M / 4; j < M / 2; ++j) {
            const V x = p[j], y = p[M - 1 - j];
            p[j]         = vrot(-c, x, c, y, bit);
            p[M - 1 - j] = vrot(c, y, c, x, bit);
        }
        return;
    }
    const int groups = 1 << (k - 2), g_len = M >> (k - 1);
    for (int g = 0; g < groups; ++g) {
        const int     s = g * g_len, a = (64 >> k) * (1 + 4 * bit_reverse(g, k - 2)), d = 64 - a;
        const int32_t ca = cosv[a], cd = cosv[d];
        for (int j = s + g_len / 4; j < s + g_len / 2; ++j) {
            const V x = p[j], y = p[M - 1 - j];
            p[j]         = vrot(-ca, x, cd, y, bit);
            p[M - 1 - j] = vrot(ca, y, cd, x, bit);
        }
        for (int j = s + g_len / 2; j < s + 3 * g_len / 4; ++j) {
            const V x = p[j], y = p[M - 1 - j];
            p[j]         = vrot(-cd, x, -ca, y, bit);
            p[M - 1 - j] = vrot(cd, y, -ca, x, bit);
        }
    }
}

/* Butterfly B_k: mirrored sums in even groups, reversed differences in odd ones. */
template <int M>
inline void vdct_odd_butterfly(V *p, int k) {
    const int g_len = M >> k;
    for (int g = 0; g < (1 << k); ++g) {
        const int s = g * g_len;
        for (int i = 0; i < g_len / 2; ++i) {
            const int u = s + i, v = s + g_len - 1 - i;
            const V   pu = p[u], pv = p[v];
            if (g & 1) {
                p[u] = vsub(pv, pu);
                p[v] = vadd(pv, pu);
            } else {
                p[u] = vadd(pu, pv);
                p[v] = vsub(pu, pv);
            }
        }
    }
}

/* DCT of 2^LOG2N points, the first COUNT outputs, output t at out[t * STEP]. */
template <int LOG2N, int COUNT, int STEP>
void vfdct(const V *in, V *out, const int32_t *cosv, int bit) {
    constexpr int M = 1 << (LOG2N - 1), m = LOG2N - 1;
    V             e[M], o[M];
    for (int i = 0; i < M; ++i) {
        e[i] = vadd(in[i], in[2 * M - 1 - i]);
        o[i] = vsub(in[M - 1 - i], in[M + i]);
    }
    if constexpr (M == 2) {
        const int32_t c = cosv[32];
        out[0]          = vrot(c, e[0], c, e[1], bit);
        if (COUNT > 2)
            out[2 * STEP] = vrot(c, e[0], -c, e[1], bit);
    } else {
        vfdct<m, (COUNT + 1) / 2, 2 * STEP>(e, out, cosv, bit);
    }
    if constexpr (COUNT >= 2) {
        for (int k = 1; k < m; ++k) {
            vdct_odd_rotation<M>(o, k, cosv, bit);
            vdct_odd_butterfly<M>(o, k);
        }
        for (int j = 0; j < M / 2; ++j) {
            const int     d = dct_final_angle(M, m, j), jj = M - 1 - j;
            const int32_t ca = cosv[64 - d], cd = cosv[d];
            const V       x = o[j], y = o[jj];
            const int     t0 = 2 * bit_reverse(j, m) + 1, t1 = 2 * bit_reverse(jj, m) + 1;
            if (t0 < COUNT)
                out[t0 * STEP] = vrot(ca, x, cd, y, bit);
            if (t1 < COUNT)
                out[t1 * STEP] = vrot(ca, y, -cd, x, bit);
        }
    }
}

template <int N, int K>
void vdct(const V *in, V *out, int bit) {
    constexpr int log2n = N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : N == 32 ? 5 : 6;
    vfdct<log2n, N / K, 1>(in, out, cospi_arr(bit), bit);
}

template <int K>
void vadst4(const V *in, V *out, int bit) {
    const int32_t *s  = sinpi_arr(bit);
    const V        x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3];
    const V        a  = vadd(vadd(vmul(s[1], x0), vmul(s[2], x1)), vmul(s[4], x3));
    const V        d  = vadd(vsub(vmul(s[4], x0), vmul(s[1], x1)), vmul(s[2], x3));
    const V        t  = vmul(s[3], x2);
    const V        v[4] = {vadd(a, t), vmul(s[3], vsub(vadd(x0, x1), x3)), vsub(d, t), vadd(vsub(d, a), t)};
    for (int i = 0; i < 4 / K; ++i) out[i] = vround(v[i], bit);
}

inline void vrotate_pair_p(V *p, int u, int a, const int32_t *cosv, int bit) {
    const V       x = p[u], y = p[u + 1];
    const int32_t ca = cos_at(cosv, a), cd = cos_at(cosv, 64 - a);
    p[u]     = vrot(ca, x, cd, y, bit);
    p[u + 1] = vrot(cd, x, -ca, y, bit);
}
inline void vrotate_pair_n(V *p, int u, int a, const int32_t *cosv, int bit) {
    const V       x = p[u], y = p[u + 1];
    const int32_t ca = cos_at(cosv, a), cd = cos_at(cosv, 64 - a);
    p[u]     = vrot(-cd, x, ca, y, bit);
    p[u + 1] = vrot(ca, x, cd, y, bit);
}

template <int N>
inline void vadst_add_stage(V *p, int l) {
    const int h = 1 << l;
    for (int s = 0; s < N; s += 2 * h)
        for (int i = s; i < s + h; ++i) {
            const V a = p[i], b = p[i + h];
            p[i]     = vadd(a, b);
            p[i + h] = vsub(a, b);
        }
}

template <int N>
inline void vadst_rotation_stage(V *p, int l, const int32_t *cosv, int bit) {
    const int h = 1 << l;
    for (int s = 0; s < N; s += 2 * h) {
        if (l == 1) {
            vrotate_pair_p(p, s + 2, 32, cosv, bit);
            continue;
        }
        const int pairs = h / 2, half = pairs / 2;
        for (int q = 0; q < half; ++q) {
            const int a = (64 >> l) * (1 + 4 * q);
            vrotate_pair_p(p, s + h + 2 * q, a, cosv, bit);
            vrotate_pair_n(p, s + h + 2 * (half + q), a, cosv, bit);
        }
    }
}

/* ADST of 8 or 16 points. */
template <int N, int K>
void vadst(const V *in, V *out, int bit) {
    constexpr int  n    = N == 8 ? 3 : 4;
    const int32_t *cosv = cospi_arr(bit);
    V              p[N];
    for (int i = 0; i < N; ++i) {
        const V x = in[adst_permutation(i, N)];
        p[i]      = (__builtin_popcount((unsigned)i) & 1) ? vneg(x) : x;
    }
    for (int l = 1; l < n; ++l) {
        vadst_rotation_stage<N>(p, l, cosv, bit);
        vadst_add_stage<N>(p, l);
    }
    for (int k = 0; k < N / 2; ++k) vrotate_pair_p(p, 2 * k, (32 / N) * (1 + 4 * k), cosv, bit);
    for (int k = 0; 2 * k < N / K; ++k) {
        out[2 * k] = p[2 * k + 1];
        if (2 * k + 1 < N / K)
            out[2 * k + 1] = p[N - 2 - 2 * k];
    }
}

/* Identity: 4 and 16 points by sqrt(2) and 2 sqrt(2) in Q12, 8 and 32 by 2
 * and 4 (wrapping), 64 by 4 sqrt(2). */
template <int N, int K>
void vidtx(const V *in, V *out, int bit) {
    (void)bit;
    for (int i = 0; i < N / K; ++i) {
        if constexpr (N == 4)
            out[i] = vscale_q12(in[i], 5793);
        else if constexpr (N == 8)
            out[i] = _mm_slli_epi32(in[i], 1);
        else if constexpr (N == 16)
            out[i] = vscale_q12(in[i], 11586);
        else if constexpr (N == 32)
            out[i] = _mm_slli_epi32(in[i], 2);
        else
            out[i] = vscale_q12(in[i], 23172);
    }
}

using VKernel = void (*)(const V *in, V *out, int bit);

/* The kernel of a 1-D type code for outputs 1/K of the points (K = 1, 2, 4);
 * null for codes this flow does not serve (the 32-point ADST). */
template <int K>
VKernel vkernel(int32_t code) {
    switch (code) {
    case TXFM_TYPE_DCT4: return vdct<4, K>;
    case TXFM_TYPE_DCT8: return vdct<8, K>;
    case TXFM_TYPE_DCT16: return vdct<16, K>;
    case TXFM_TYPE_DCT32: return vdct<32, K>;
    case TXFM_TYPE_DCT64: return vdct<64, K>;
    case TXFM_TYPE_ADST4: return vadst4<K>;
    case TXFM_TYPE_ADST8: return vadst<8, K>;
    case TXFM_TYPE_ADST16: return vadst<16, K>;
    case TXFM_TYPE_IDENTITY4: return vidtx<4, K>;
    case TXFM_TYPE_IDENTITY8: return vidtx<8, K>;
    case TXFM_TYPE_IDENTITY16: return vidtx<16, K>;
    case TXFM_TYPE_IDENTITY32: return vidtx<32, K>;
    case TXFM_TYPE_IDENTITY64: return vidtx<64, K>;
    default: return nullptr;
    }
}

VKernel vkernel_for(int32_t code, int k) { return k == 1 ? vkernel<1>(code) : k == 2 ? vkernel<2>(code) : vkernel<4>(code); }

/* Types computed here per size: every type up to 16 samples a side; DCT_DCT,
 * IDTX, V_DCT and H_DCT at 32x32; DCT_DCT and IDTX at 16x32, 32x16, 8x32,
 * 32x8 and 64x64; DCT_DCT at the other sizes with a 64-sample side. */
bool served(TxSize size, TxfmType type) {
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

/* The 2-D transform of one size; k = 1 (all), 2 (N2) or 4 (N4). */
void fwd_txfm2d(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, TxSize size, int k) {
    Txfm2dConfig cfg;
    ryx_av1_fwd_txfm2d_cfg_init(tx_type, size, &cfg);
    const int     w = Tx_Width[size], h = Tx_Height[size], kw = w / k, kh = h / k;
    const int8_t *s       = cfg.shifts;
    const int     aspect  = Tx_Width_Log2[size] - Tx_Height_Log2[size];
    const VKernel col_fn  = vkernel_for(cfg.kernel_column, k);
    const VKernel row_fn  = vkernel_for(cfg.kernel_row, k);
    const bool    flip_ud = cfg.flip_vertical != 0, flip_lr = cfg.flip_horizontal != 0;
    alignas(16) int32_t buf[64 * 64];
    V                   a[64], b[64];

    /* Columns, four at a time: rows taken bottom-up under a vertical flip,
     * column groups stored mirrored under a horizontal one. */
    if (kh < 4)
        memset(buf, 0, sizeof(*buf) * 4 * w);
    for (int j = 0; j < w; j += 4) {
        for (int i = 0; i < h; ++i) {
            const int16_t *src = input + (size_t)(flip_ud ? h - 1 - i : i) * stride + j;
            a[i]               = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)src));
        }
        vshift(a, h, -s[0]);
        col_fn(a, b, cfg.cos_bits_column);
        vshift(b, kh, -s[1]);
        const int dst_col = flip_lr ? w - 4 - j : j;
        for (int i = 0; i < kh; ++i)
            _mm_store_si128((V *)(buf + i * w + dst_col), flip_lr ? _mm_shuffle_epi32(b[i], 0x1B) : b[i]);
    }

    /* Rows, four at a time, transposed into one vector per column. */
    for (int i = 0; i < kh; i += 4) {
        for (int j = 0; j < w; j += 4) {
            for (int r = 0; r < 4; ++r) a[j + r] = _mm_load_si128((const V *)(buf + (i + r) * w + j));
            transpose4(a[j], a[j + 1], a[j + 2], a[j + 3]);
        }
        row_fn(a, b, cfg.cos_bits_row);
        vshift(b, kw, -s[2]);
        if (aspect == 1 || aspect == -1)
            for (int j = 0; j < kw; ++j) b[j] = vscale_q12(b[j], 5793);
        for (int j = kw; j < 4; ++j) b[j] = _mm_setzero_si128();
        const int rows = kh - i < 4 ? kh - i : 4;
        for (int j = 0; j < kw; j += 4) {
            transpose4(b[j], b[j + 1], b[j + 2], b[j + 3]);
            for (int r = 0; r < rows; ++r) _mm_storeu_si128((V *)(output + (i + r) * w + j), b[j + r]);
        }
    }

    /* Zero outside the kept region of the partial forms. */
    if (k > 1) {
        const int kept = kw < 4 ? 4 : kw;
        if (kept < w)
            for (int i = 0; i < kh; ++i) memset(output + i * w + kept, 0, sizeof(*output) * (w - kept));
        memset(output + kh * w, 0, sizeof(*output) * w * (h - kh));
    }
}

/* The entry of one size and form: a type this flow does not compute goes to
 * the scalar kernel of the same entry; a value above 15 writes nothing. */
template <int K>
inline void fwd_entry(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, TxSize size,
                      FwdTxfm2dFunc scalar, uint8_t bd) {
    assert((unsigned)tx_type < TX_TYPES);
    if ((unsigned)tx_type >= TX_TYPES)
        return;
    if (!served(size, tx_type)) {
        scalar(input, output, stride, tx_type, bd);
        return;
    }
    fwd_txfm2d(input, output, stride, tx_type, size, K);
}

/* One Walsh-Hadamard step on four lanes at once. */
inline void vfwht_step(V &a, V &b, V &c, V &d) {
    V w = a, x = b, y = c, z = d;
    w         = vadd(w, x);
    z         = vsub(z, y);
    const V t = _mm_srai_epi32(vsub(w, z), 1);
    x         = vsub(t, x);
    y         = vsub(t, y);
    w         = vsub(w, y);
    z         = vadd(z, x);
    a = w, b = y, c = z, d = x;
}

} // namespace

#define RYX_DEFINE_FWD_SSE4_1(sz, t)                                                                          \
    void ryx_av1_fwd_txfm2d_##sz##_sse4_1(const int16_t *input, int32_t *output, uint32_t stride,            \
                                          TxfmType tx_type, uint8_t bd) {                                     \
        fwd_entry<1>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_c, bd);                     \
    }                                                                                                         \
    void ryx_av1_fwd_txfm2d_##sz##_N2_sse4_1(const int16_t *input, int32_t *output, uint32_t stride,         \
                                             TxfmType tx_type, uint8_t bd) {                                  \
        fwd_entry<2>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_N2_c, bd);                  \
    }                                                                                                         \
    void ryx_av1_fwd_txfm2d_##sz##_N4_sse4_1(const int16_t *input, int32_t *output, uint32_t stride,         \
                                             TxfmType tx_type, uint8_t bd) {                                  \
        fwd_entry<4>(input, output, stride, tx_type, t, ryx_av1_fwd_txfm2d_##sz##_N4_c, bd);                  \
    }
RYX_FWD_TXFM_SIZES(RYX_DEFINE_FWD_SSE4_1)
#undef RYX_DEFINE_FWD_SSE4_1

void ryx_av1_fwht4x4_sse4_1(const int16_t *input, int32_t *output, uint32_t stride) {
    V r0 = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)input));
    V r1 = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)(input + stride)));
    V r2 = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)(input + 2 * stride)));
    V r3 = _mm_cvtepi16_epi32(_mm_loadl_epi64((const V *)(input + 3 * stride)));
    /* Down the columns (lane j = column j), then across them. */
    vfwht_step(r0, r1, r2, r3);
    transpose4(r0, r1, r2, r3);
    vfwht_step(r0, r1, r2, r3);
    _mm_storeu_si128((V *)output, _mm_slli_epi32(r0, 2));
    _mm_storeu_si128((V *)(output + 4), _mm_slli_epi32(r1, 2));
    _mm_storeu_si128((V *)(output + 8), _mm_slli_epi32(r2, 2));
    _mm_storeu_si128((V *)(output + 12), _mm_slli_epi32(r3, 2));
}
