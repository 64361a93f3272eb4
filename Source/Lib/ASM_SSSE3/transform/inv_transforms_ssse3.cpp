/*
 * SSSE3 8-bit inverse transform and add. Rows of coefficients are loaded
 * eight (or four) at a time, transposed so that a vector holds one position
 * of eight lines, run through the 1-D networks on 16-bit lanes, transposed
 * back, and the columns are transformed the same way before the add.
 *
 * Exactness: rotations are 32-bit multiply-adds rounded by 12 bits and
 * saturated to 16 bits, Hadamard steps saturate to 16 bits (the clamp of the
 * scalar kernel's 16-bit stage ranges at 8 bits), the 1/sqrt(2) scaling of
 * 2:1 sizes and the identity directions (with their shift folded in) are
 * computed in 32 bits before saturating, as the scalar kernel does. The
 * result equals the scalar kernel's whenever every rotation and ADST-4 output
 * fits in 16 bits, which holds for the coefficients of 8-bit residuals.
 *
 * Lossless blocks, 64-point identities and 32/64-point ADSTs go to the
 * scalar kernel. The end of block limits the rows transformed for the types
 * scanned in the default order (zero rows transform to zero).
 */
#include <string.h>
#include <tmmintrin.h>

#include "common/av1_tables.h"
#include "common/definitions.h"
#include "transform/inv_transforms.h"
#include "transform/inv_txfm_network.h"
#include "transform/inv_txfm_rows_sse.h"

namespace {

/* ---- arithmetic ---- */


/* (lo-lane x, hi-lane y) pairs times (c0, c1), rounded by 12, saturated. */
inline __m128i madd_round12(__m128i lo, __m128i hi, __m128i c) {
    const __m128i r  = _mm_set1_epi32(1 << 11);
    const __m128i a  = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, c), r), 12);
    const __m128i b  = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, c), r), 12);
    return _mm_packs_epi32(a, b);
}

struct Ops {
    using V = __m128i;
    static void rotate(V a, V b, int c, int s, V *x, V *y) {
        const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
        *x               = madd_round12(lo, hi, pair(c, -s));
        *y               = madd_round12(lo, hi, pair(s, c));
    }
    static V adds(V a, V b) { return _mm_adds_epi16(a, b); }
    static V subs(V a, V b) { return _mm_subs_epi16(a, b); }
    static V neg(V a) { return _mm_subs_epi16(_mm_setzero_si128(), a); }
};
using Net = ryx_inv_net::Network<Ops>;
using namespace ryx_inv_net;

/* 4-point ADST: each output is one 32-bit combination of the four inputs,
 * rounded once by 12 bits. */
void iadst4(__m128i *T) {
    const int     s1 = 1321, s2 = 2482, s3 = 3344, s4 = 3803;
    const __m128i a_lo = _mm_unpacklo_epi16(T[0], T[1]), a_hi = _mm_unpackhi_epi16(T[0], T[1]);
    const __m128i b_lo = _mm_unpacklo_epi16(T[2], T[3]), b_hi = _mm_unpackhi_epi16(T[2], T[3]);
    const int     k[4][4] = {{s1, s3, s4, s2}, {s2, s3, -s1, -s4}, {s3, 0, -s3, s3}, {s1 + s2, -s3, s4 - s1, s2 - s4}};
    const __m128i r       = _mm_set1_epi32(1 << 11);
    for (int o = 0; o < 4; ++o) {
        const __m128i c0 = pair(k[o][0], k[o][1]), c1 = pair(k[o][2], k[o][3]);
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(a_lo, c0), _mm_madd_epi16(b_lo, c1));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(a_hi, c0), _mm_madd_epi16(b_hi, c1));
        T[o] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), 12), _mm_srai_epi32(_mm_add_epi32(hi, r), 12));
    }
}

void run_1d(__m128i *T, int kind, int log2n) {
    if (kind == K_DCT)
        Net::idct(T, log2n);
    else if (log2n == 2)
        iadst4(T);
    else if (log2n == 3)
        Net::iadst8(T);
    else
        Net::iadst16(T);
}

/* Identity of 2^log2n points on one vector followed by a rounding shift by
 * `shift` (0 or more), in 32 bits, then saturated: the scalar kernel's
 * identity, shift and 16-bit clamp. */
inline __m128i identity_shift(__m128i x, int log2n, int shift) {
    static const int kScale[4] = {5793, 8192, 11586, 16384};
    const __m128i    c         = _mm_set1_epi32(kScale[log2n - 2]);
    const __m128i    r         = _mm_set1_epi32((1 << 11) + (shift ? 1 << (11 + shift) : 0));
    const __m128i    sign      = _mm_srai_epi16(x, 15);
    const __m128i    lo        = _mm_unpacklo_epi16(x, sign), hi = _mm_unpackhi_epi16(x, sign);
    // (x, sign) pairs times (scale, 0): x * scale exactly.
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, c), r), 12 + shift);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, c), r), 12 + shift);
    return _mm_packs_epi32(a, b);
}

/* ---- loads, transposes, add ---- */

/* Residual of n (4 or 8) samples added to one prediction row. */
inline void add_row(__m128i res, const uint8_t *dr, uint8_t *dw, int n) {
    __m128i p;
    if (n == 8) {
        p = _mm_loadl_epi64((const __m128i *)dr);
    } else {
        int32_t v;
        memcpy(&v, dr, 4);
        p = _mm_cvtsi32_si128(v);
    }
    const __m128i s = _mm_packus_epi16(_mm_adds_epi16(_mm_unpacklo_epi8(p, _mm_setzero_si128()), res), res);
    if (n == 8) {
        _mm_storel_epi64((__m128i *)dw, s);
    } else {
        const int32_t v = _mm_cvtsi128_si32(s);
        memcpy(dw, &v, 4);
    }
}

} // namespace

namespace {

inline void round_shift(__m128i *T, int n, int shift) {
    const __m128i m = _mm_set1_epi16((int16_t)(1 << (15 - shift)));
    for (int k = 0; k < n; ++k) T[k] = _mm_mulhrs_epi16(T[k], m);
}

} // namespace

void lowbd_inv_txfm2d_add_ssse3(const int32_t *input, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t eob) {
    // Codes outside the tables and pairs without a 1-D kernel here are the
    // scalar kernel's.
    const bool known = tx_size < TX_SIZES_ALL && tx_type < TX_TYPES;
    const int  wl = known ? Tx_Width_Log2[tx_size] : 0, hl = known ? Tx_Height_Log2[tx_size] : 0;
    const int  rk = known ? (int)kRowKind[tx_type] : (int)K_ADST, ck = known ? (int)kColKind[tx_type] : (int)K_ADST;
    if (!known || !kind_served(rk, wl) || !kind_served(ck, hl)) {
        TxfmParam p;
        memset(&p, 0, sizeof(p));
        p.tx_type = (uint8_t)tx_type;
        p.tx_size = (uint8_t)tx_size;
        p.bd      = 8;
        p.eob     = eob;
        ryx_av1_inv_txfm_add_c(input, dst_r, stride_r, dst_w, stride_w, &p);
        return;
    }
    const int  w = 1 << wl, h = 1 << hl, cw = w < 32 ? w : 32, ch = h < 32 ? h : 32;
    const bool rect    = wl - hl == 1 || hl - wl == 1;
    const int  shift   = kRowShift[tx_size];
    const bool flip_ud = tx_type == FLIPADST_DCT || tx_type == FLIPADST_FLIPADST || tx_type == FLIPADST_ADST ||
        tx_type == V_FLIPADST;
    const bool flip_lr = tx_type == DCT_FLIPADST || tx_type == FLIPADST_FLIPADST || tx_type == ADST_FLIPADST ||
        tx_type == H_FLIPADST;
    const int tiles = w >= 8 ? w / 8 : 1, lanes = w >= 8 ? 8 : 4, strip = h >= 8 ? 8 : 4;

    // Region of the non-zero coefficients: only the default-scan types of
    // sizes 8x8 and up use it, the others transform the whole coded area.
    int last_row = ch - 1, last_col = cw - 1;
    if (tx_type <= FLIPADST_ADST && w >= 8 && h >= 8)
        last_row = last_row_of_eob(tx_size, w, h, eob, &last_col);
    const int strips = last_row / strip + 1, loaded = last_col / 8 + 1;

    __m128i blk[64 * 8];
    __m128i T[64];
    const __m128i zero = _mm_setzero_si128();
    for (int si = 0; si < strips; ++si) {
        const int r0 = si * strip;
        for (int lt = 0; lt < (cw + 7) / 8; ++lt) {
            __m128i rows[8];
            for (int i = 0; i < 8; ++i)
                rows[i] = i < strip && lt < loaded ? load_row(input + (r0 + i) * cw + 8 * lt, lanes, rect) : zero;
            transpose8x8(rows, T + 8 * lt);
        }
        for (int k = cw; k < w; ++k) T[k] = zero;
        if (rk == K_IDTX) {
            for (int k = 0; k < w; ++k) T[k] = identity_shift(T[k], wl, shift);
        } else {
            run_1d(T, rk, wl);
            if (shift)
                round_shift(T, w, shift);
        }
        if (flip_lr)
            for (int k = 0; k < w / 2; ++k) {
                const __m128i t = T[k];
                T[k]            = T[w - 1 - k];
                T[w - 1 - k]    = t;
            }
        for (int j = 0; j < tiles; ++j) {
            __m128i out[8];
            transpose8x8(T + 8 * j, out);
            for (int i = 0; i < strip; ++i) blk[(r0 + i) * tiles + j] = out[i];
        }
    }
    for (int r = strips * strip; r < h; ++r)
        for (int j = 0; j < tiles; ++j) blk[r * tiles + j] = zero;

    for (int j = 0; j < tiles; ++j) {
        for (int r = 0; r < h; ++r) T[r] = blk[r * tiles + j];
        if (ck == K_IDTX) {
            for (int r = 0; r < h; ++r) T[r] = identity_shift(T[r], hl, 4);
        } else {
            run_1d(T, ck, hl);
            round_shift(T, h, 4);
        }
        for (int r = 0; r < h; ++r)
            add_row(T[flip_ud ? h - 1 - r : r], dst_r + r * stride_r + 8 * j, dst_w + r * stride_w + 8 * j, lanes);
    }
}

void ryx_av1_inv_txfm_add_ssse3(const int32_t *input, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                int32_t stride_w, const TxfmParam *param) {
    if (param->lossless) {
        ryx_av1_inv_txfm_add_c(input, dst_r, stride_r, dst_w, stride_w, param);
        return;
    }
    lowbd_inv_txfm2d_add_ssse3(input, dst_r, stride_r, dst_w, stride_w, (TxfmType)param->tx_type,
                               (TxSize)param->tx_size, param->eob);
}
