/*
 * The 2-D inverse transform and add of 16-bit samples over vectors of L
 * 32-bit lanes, shared by the levels that instantiate it. A level supplies
 * the vector type V, L and these operations (no intrinsics here):
 *   zero(), set1(x), load(p), store(p, v), add, sub, mul (low 32 bits),
 *   srai<k>(v), min, max, is_zero(v), transpose(V in[L], V out[L]),
 *   load_px(const uint16_t *) (L samples widened), store_px(uint16_t *, v)
 *   (L lanes already in [0, 65535]).
 *
 * Exactness: every lane computes what the scalar kernel computes in 32 bits.
 * Inputs are clamped as the scalar kernel clamps them (rows to bd + 8 bits
 * after the 1/sqrt(2) scaling of 2:1 sizes, columns to max(bd + 6, 16)), each
 * Hadamard sum is clamped to its stage range, so rotations see at most 18-bit
 * values and their products and sums fit in 32 bits for bit depths 8 and 10.
 * Other bit depths, 64-point identities and 32/64-point ADSTs are left to the
 * caller's scalar kernel (served() says which).
 */
#ifndef RYX_INV_TXFM_HBD_DRIVER_H
#define RYX_INV_TXFM_HBD_DRIVER_H

#include <stdint.h>

#include "common/av1_tables.h"
#include "common/definitions.h"
#include "transform/inv_transforms.h"
#include "transform/inv_txfm_network.h"

namespace ryx_inv_hbd {

/* Operations of the network on 32-bit lanes: rotations rounded by 12 bits
 * without saturation, sums clamped to R-bit signed values. */
template <class O, int R> struct LaneOps {
    using V = typename O::V;
    static V clamp(V x) { return O::min(O::max(x, O::set1(-(1 << (R - 1)))), O::set1((1 << (R - 1)) - 1)); }
    static void rotate(V a, V b, int c, int s, V *x, V *y) {
        const V r = O::set1(1 << 11);
        *x        = O::template srai<12>(O::add(O::sub(O::mul(a, O::set1(c)), O::mul(b, O::set1(s))), r));
        *y        = O::template srai<12>(O::add(O::add(O::mul(a, O::set1(s)), O::mul(b, O::set1(c))), r));
    }
    static V adds(V a, V b) { return clamp(O::add(a, b)); }
    static V subs(V a, V b) { return clamp(O::sub(a, b)); }
    static V neg(V a) { return O::sub(O::zero(), a); }
};

template <class O> struct Driver {
    using V            = typename O::V;
    static constexpr int L = O::L;

    static V clamp_bits(V x, int bits) { return O::min(O::max(x, O::set1(-(1 << (bits - 1)))), O::set1((1 << (bits - 1)) - 1)); }
    static V round_shift(V x, int bits) {
        switch (bits) {
        case 1: return O::template srai<1>(O::add(x, O::set1(1)));
        case 2: return O::template srai<2>(O::add(x, O::set1(2)));
        case 4: return O::template srai<4>(O::add(x, O::set1(8)));
        default: return x;
        }
    }

    /* 4-point ADST with the scalar kernel's wrapping 32-bit sums; the final
     * (v + 2^11) >> 12 is taken as ((v >> 1) + 2^10) >> 11, which cannot wrap. */
    static void iadst4(V *T) {
        const V x0 = T[0], x1 = T[1], x2 = T[2], x3 = T[3];
        const V s0 = O::add(O::add(O::mul(x0, O::set1(1321)), O::mul(x2, O::set1(3803))), O::mul(x3, O::set1(2482)));
        const V s1 = O::sub(O::sub(O::mul(x0, O::set1(2482)), O::mul(x2, O::set1(1321))), O::mul(x3, O::set1(3803)));
        const V s3 = O::mul(x1, O::set1(3344));
        const V s2 = O::mul(O::add(O::sub(x0, x2), x3), O::set1(3344));
        const V out[4] = {O::add(s0, s3), O::add(s1, s3), s2, O::sub(O::add(s0, s1), s3)};
        for (int i = 0; i < 4; ++i) T[i] = O::template srai<11>(O::add(O::template srai<1>(out[i]), O::set1(1 << 10)));
    }

    /* 1-D inverse of 2^n vectors in place with Hadamard sums clamped to R bits. */
    template <int R> static void kernel_1d(V *T, int kind, int n) {
        using Net = ryx_inv_net::Network<LaneOps<O, R>>;
        if (kind == ryx_inv_net::K_DCT) {
            Net::idct(T, n);
        } else if (kind == ryx_inv_net::K_ADST) {
            if (n == 2)
                iadst4(T);
            else if (n == 3)
                Net::iadst8(T);
            else
                Net::iadst16(T);
        } else {
            const int N = 1 << n;
            for (int i = 0; i < N; ++i) {
                switch (n) {
                case 2: // (x * 5793 + 2048) >> 12
                    T[i] = O::template srai<12>(O::add(O::mul(T[i], O::set1(5793)), O::set1(1 << 11)));
                    break;
                case 3: T[i] = O::add(T[i], T[i]); break;
                case 5: T[i] = O::add(O::add(T[i], T[i]), O::add(T[i], T[i])); break;
                default: // 16 points: (x * 11586 + 2048) >> 12, |x| < 2^17 keeps it in 32 bits
                    T[i] = O::template srai<12>(O::add(O::mul(T[i], O::set1(11586)), O::set1(1 << 11)));
                    break;
                }
            }
        }
    }

    /* True when the vector path computes this block (sides of at least L). */
    static bool served(TxfmType tx_type, TxSize tx_size, int32_t bd) {
        if ((bd != 8 && bd != 10) || (unsigned)tx_type >= TX_TYPES || (unsigned)tx_size >= TX_SIZES_ALL)
            return false;
        const int lw = Tx_Width_Log2[tx_size], lh = Tx_Height_Log2[tx_size];
        const int min_log2 = L == 4 ? 2 : L == 8 ? 3 : 4;
        return lw >= min_log2 && lh >= min_log2 && ryx_inv_net::kind_served(ryx_inv_net::kRowKind[tx_type], lw) &&
            ryx_inv_net::kind_served(ryx_inv_net::kColKind[tx_type], lh);
    }

    /* A level's entry: served blocks on the vectors, the rest through the
     * scalar kernel. */
    static void add(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                    int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t bd) {
        if (served(tx_type, tx_size, bd))
            run(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
        else
            ryx_av1_inv_txfm2d_add_c_of_size(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
    }

    /* Coefficients (at most 32 x 32 stored, row-major) of a served block,
     * transformed and added to output_r, written to output_w. */
    static void run(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                    int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t bd) {
        const int  lw = Tx_Width_Log2[tx_size], lh = Tx_Height_Log2[tx_size];
        const int  w = 1 << lw, h = 1 << lh, cw = w < 32 ? w : 32, ch = h < 32 ? h : 32;
        const bool rect = lw - lh == 1 || lh - lw == 1;
        const bool flip_h = txfm_flip_horizontal(tx_type) != 0, flip_v = txfm_flip_vertical(tx_type) != 0;
        const int  row_kind = ryx_inv_net::kRowKind[tx_type], col_kind = ryx_inv_net::kColKind[tx_type];
        const int  row_shift = ryx_inv_net::kRowShift[tx_size];
        const int  col_clamp = bd + 6 > 16 ? bd + 6 : 16;
        alignas(64) int32_t mid[64 * 64];
        V                   T[64], B[L], C[L];

        /* Rows, L at a time: each vector holds one position of L rows. */
        for (int r = 0; r < h; r += L) {
            bool any = false;
            for (int c = 0; c < w; c += L) {
                for (int i = 0; i < L; ++i) B[i] = (r < ch && c < cw) ? O::load(input + (r + i) * cw + c) : O::zero();
                O::transpose(B, T + c);
                for (int i = 0; i < L; ++i) any = any || !O::is_zero(T[c + i]);
            }
            if (!any) {
                for (int i = 0; i < L; ++i)
                    for (int c = 0; c < w; c += L) O::store(mid + (r + i) * w + c, O::zero());
                continue;
            }
            for (int j = 0; j < w; ++j) {
                V x = T[j];
                if (rect) { // (x * 2896 + 2048) >> 12 on inputs clamped to 20 bits, past which it clamps anyway
                    x = clamp_bits(x, 20);
                    x = O::template srai<12>(O::add(O::mul(x, O::set1(2896)), O::set1(1 << 11)));
                }
                T[j] = clamp_bits(x, bd + 8);
            }
            if (bd == 8)
                kernel_1d<16>(T, row_kind, lw);
            else
                kernel_1d<18>(T, row_kind, lw);
            for (int c = 0; c < w; c += L) {
                for (int i = 0; i < L; ++i) {
                    const int src = flip_h ? w - 1 - (c + i) : c + i;
                    B[i]          = clamp_bits(round_shift(T[src], row_shift), col_clamp);
                }
                O::transpose(B, C);
                for (int i = 0; i < L; ++i) O::store(mid + (r + i) * w + c, C[i]);
            }
        }

        /* Columns, L at a time, then the residual added to the prediction. */
        const int32_t bound = (1 << (bd + 7)) + ((914 << bd) >> 7) - 1;
        const V       lo = O::set1(-bound - 1), hi = O::set1(bound), pmax = O::set1((1 << bd) - 1);
        for (int c = 0; c < w; c += L) {
            for (int i = 0; i < h; ++i) T[i] = O::load(mid + i * w + c);
            kernel_1d<16>(T, col_kind, lh);
            for (int i = 0; i < h; ++i) {
                V res = O::min(O::max(round_shift(T[flip_v ? h - 1 - i : i], 4), lo), hi);
                V px  = O::add(O::load_px(output_r + i * stride_r + c), res);
                O::store_px(output_w + i * stride_w + c, O::min(O::max(px, O::zero()), pmax));
            }
        }
    }
};

} // namespace ryx_inv_hbd

#endif
