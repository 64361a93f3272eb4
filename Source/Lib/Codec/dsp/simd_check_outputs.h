/*
 * The outputs the RYX_CHECK_SIMD checkers compare, one specialisation per
 * kernel pointer (dsp/simd_check.h); included by the two set-ups only, after
 * the kernels' declarations.
 */
#ifndef RYX_SIMD_CHECK_OUTPUTS_H
#define RYX_SIMD_CHECK_OUTPUTS_H

#ifdef RYX_CHECK_SIMD
#include "dsp/simd_check.h"

namespace ryx {
namespace simd_check {

template <> struct Outputs<&ryx_log2f> : Result {};

template <> struct Outputs<&ryx_aom_subtract_block> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                    const uint8_t *src, ptrdiff_t src_stride, const uint8_t *pred, ptrdiff_t pred_stride) {
        compare_block(name, diff, (size_t)diff_stride, (size_t)(cols > 0 ? cols : 0), (size_t)(rows > 0 ? rows : 0),
                      [&](bool scalar, int16_t *out) {
                          (scalar ? c : simd)(rows, cols, out, diff_stride, src, src_stride, pred, pred_stride);
                      });
    }
};

template <> struct Outputs<&ryx_memcpy> {
    static constexpr bool kChecked = true;
    template <class P> static void *run(P c, P simd, const char *name, void *dst, const void *src, size_t size) {
        compare_block(name, static_cast<uint8_t *>(dst), size, size, 1,
                      [&](bool scalar, uint8_t *out) { (scalar ? c : simd)(out, src, size); });
        return dst;
    }
};

template <> struct Outputs<&ryx_initialize_buffer_32bits> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint32_t *buffer, uint32_t groups, uint32_t extra, uint32_t value) {
        const size_t n = (size_t)groups * 4 + extra;
        compare_block(name, buffer, n, n, 1,
                      [&](bool scalar, uint32_t *out) { (scalar ? c : simd)(out, groups, extra, value); });
    }
};

template <> struct Outputs<&ryx_pack2d_16_bit_src_mul4> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                    uint16_t *out16, uint32_t in2b_stride, uint32_t out_stride, uint32_t width, uint32_t height) {
        compare_block(name, out16, out_stride, width, height, [&](bool scalar, uint16_t *out) {
            (scalar ? c : simd)(in8, in8_stride, in2b, out, in2b_stride, out_stride, width, height);
        });
    }
};

template <> struct Outputs<&ryx_aom_un_pack2d_16_bit_src_mul4> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint16_t *in16, uint32_t in_stride, uint8_t *out8,
                    uint8_t *out2b, uint32_t out8_stride, uint32_t out2b_stride, uint32_t width, uint32_t height) {
        // The 8-bit plane first (the 2-bit one as the variant writes it),
        // then the 2-bit plane, when there is one.
        compare_block(name, out8, out8_stride, width, height, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(in16, in_stride, out, scalar ? nullptr : out2b, out8_stride, out2b_stride, width,
                                height);
        });
        if (out2b)
            compare_block(name, out2b, out2b_stride, width, height, [&](bool scalar, uint8_t *out) {
                (scalar ? c : simd)(in16, in_stride, out8, out, out8_stride, out2b_stride, width, height);
            });
    }
};

/* void(const S0 *, stride, const S1 *, stride, D *dst, dst stride, width, height) */
struct TwoSourceBlock {
    static constexpr bool kChecked = true;
    template <class P, class S0, class S1, class D>
    static void run(P c, P simd, const char *name, const S0 *a, uint32_t a_stride, const S1 *b, uint32_t b_stride,
                    D *dst, uint32_t dst_stride, uint32_t width, uint32_t height) {
        compare_block(name, dst, dst_stride, width, height, [&](bool scalar, D *out) {
            (scalar ? c : simd)(a, a_stride, b, b_stride, out, dst_stride, width, height);
        });
    }
};
template <> struct Outputs<&ryx_unpack_avg> : TwoSourceBlock {};
template <> struct Outputs<&ryx_residual_kernel16bit> : TwoSourceBlock {};
template <> struct Outputs<&ryx_picture_average_kernel> : TwoSourceBlock {};

template <> struct Outputs<&ryx_aom_hadamard_8x8> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
        compare_block(name, coeff, 64, 64, 1,
                      [&](bool scalar, int32_t *out) { (scalar ? c : simd)(src_diff, src_stride, out); });
    }
};

/* Inverse transforms: the 8-bit transform and add writes the W x H block
 * (the scalar kernel reads the same prediction before the variant rewrites
 * a shared buffer). */
template <> struct Outputs<&ryx_av1_inv_txfm_add> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int32_t *coeff, uint8_t *dst_r, int32_t stride_r,
                    uint8_t *dst_w, int32_t stride_w, const TxfmParam *param) {
        const bool   known = param->tx_size < TX_SIZES_ALL && stride_w > 0;
        const size_t w = known ? (size_t)Tx_Width[param->tx_size] : 0, h = known ? (size_t)Tx_Height[param->tx_size] : 0;
        compare_block(name, dst_w, (size_t)stride_w, w, h, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(coeff, dst_r, stride_r, out, stride_w, param);
        });
    }
};

/* 16-bit-sample inverse transforms: each size writes its W x H block of
 * 16-bit samples (the scalar kernel reads the same prediction first). */
#define RYX_CHECK_INV_HBD_SQUARE(s, t)                                                                            \
    template <> struct Outputs<&ryx_av1_inv_txfm2d_add_##s> {                                                   \
        static constexpr bool kChecked = true;                                                                  \
        template <class P>                                                                                      \
        static void run(P c, P simd, const char *name, const int32_t *in, uint16_t *r, int32_t sr, uint16_t *w, \
                        int32_t sw, TxfmType type, int32_t bd) {                                                \
            compare_block(name, w, (size_t)(sw > 0 ? sw : 0), (size_t)Tx_Width[t], (size_t)Tx_Height[t],        \
                          [&](bool scalar, uint16_t *out) { (scalar ? c : simd)(in, r, sr, out, sw, type, bd); }); \
        }                                                                                                       \
    };
#define RYX_CHECK_INV_HBD_LONG(s, t)                                                                              \
    template <> struct Outputs<&ryx_av1_inv_txfm2d_add_##s> {                                                   \
        static constexpr bool kChecked = true;                                                                  \
        template <class P>                                                                                      \
        static void run(P c, P simd, const char *name, const int32_t *in, uint16_t *r, int32_t sr, uint16_t *w, \
                        int32_t sw, TxfmType type, TxSize size, int32_t eob, int32_t bd) {                      \
            compare_block(name, w, (size_t)(sw > 0 ? sw : 0), (size_t)Tx_Width[t], (size_t)Tx_Height[t],        \
                          [&](bool scalar, uint16_t *out) {                                                     \
                              (scalar ? c : simd)(in, r, sr, out, sw, type, size, eob, bd);                     \
                          });                                                                                   \
        }                                                                                                       \
    };
#define RYX_CHECK_INV_HBD_SHORT(s, t)                                                                             \
    template <> struct Outputs<&ryx_av1_inv_txfm2d_add_##s> {                                                   \
        static constexpr bool kChecked = true;                                                                  \
        template <class P>                                                                                      \
        static void run(P c, P simd, const char *name, const int32_t *in, uint16_t *r, int32_t sr, uint16_t *w, \
                        int32_t sw, TxfmType type, TxSize size, int32_t bd) {                                   \
            compare_block(name, w, (size_t)(sw > 0 ? sw : 0), (size_t)Tx_Width[t], (size_t)Tx_Height[t],        \
                          [&](bool scalar, uint16_t *out) { (scalar ? c : simd)(in, r, sr, out, sw, type, size, bd); }); \
        }                                                                                                       \
    };
RYX_CHECK_INV_HBD_SQUARE(4x4, TX_4X4)
RYX_INV_TXFM_SHORT_SIZES(RYX_CHECK_INV_HBD_SHORT)
#undef RYX_CHECK_INV_HBD_SHORT
RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_CHECK_INV_HBD_SQUARE)
RYX_INV_TXFM_LONG_SIZES(RYX_CHECK_INV_HBD_LONG)
#undef RYX_CHECK_INV_HBD_SQUARE
#undef RYX_CHECK_INV_HBD_LONG

} // namespace simd_check
} // namespace ryx
#endif /* RYX_CHECK_SIMD */

#endif
