/*
 * The instruction-level AVX2 8-bit inverse transform entries of the sizes
 * 4x4 to 16x16 (inv_txfm_lowbd_avx2.asm) and the lossless 4x4 inverse
 * Walsh-Hadamard kernels (inv_wht_avx2.asm). The coefficients are 16-bit
 * (32-bit for the 16-bit WHT), column by column; eob is the scan position of
 * the last non-zero coefficient (0: the DC alone). Every entry adds to dst
 * in place and leaves its coefficient block zero.
 */
#ifndef RYX_INV_TXFM_LOWBD_AVX2_H
#define RYX_INV_TXFM_LOWBD_AVX2_H

#include <stddef.h>
#include <stdint.h>

/* X(type name, size name): the types of a size with all sixteen, and the
 * twelve of 16x16. */
#define RYX_LOWBD_INV_TYPES_12(X, s)                                                                             \
    X(dct_dct, s) X(adst_dct, s) X(dct_adst, s) X(adst_adst, s) X(flipadst_dct, s) X(dct_flipadst, s)         \
        X(flipadst_flipadst, s) X(adst_flipadst, s) X(flipadst_adst, s) X(idtx, s) X(v_dct, s) X(h_dct, s)
#define RYX_LOWBD_INV_TYPES_16(X, s) \
    RYX_LOWBD_INV_TYPES_12(X, s) X(v_adst, s) X(h_adst, s) X(v_flipadst, s) X(h_flipadst, s)
/* The sizes with all sixteen types. */
#define RYX_LOWBD_INV_SIZES_16(X) X(4x4) X(4x8) X(8x4) X(8x8) X(4x16) X(16x4) X(8x16) X(16x8)

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*LowbdInvTxfmEntry)(uint8_t *dst, ptrdiff_t stride, int16_t *coeff, int32_t eob);

#define RYX_DECLARE_LOWBD_INV(t, s) void ryx_av1_lowbd_inv_txfm_add_##t##_##s##_avx2(uint8_t *, ptrdiff_t, int16_t *, int32_t);
#define RYX_DECLARE_LOWBD_INV_SIZE(s) RYX_LOWBD_INV_TYPES_16(RYX_DECLARE_LOWBD_INV, s)
RYX_LOWBD_INV_SIZES_16(RYX_DECLARE_LOWBD_INV_SIZE)
RYX_LOWBD_INV_TYPES_12(RYX_DECLARE_LOWBD_INV, 16x16)
#undef RYX_DECLARE_LOWBD_INV_SIZE
/* Sizes with a side of 32 or 64: DCT_DCT everywhere, IDTX without a 64-point
 * side. The coefficient block holds the coded min(W, 32) x min(H, 32). */
#define RYX_LOWBD_INV_LARGE_DCT(X) \
    X(dct_dct, 8x32) X(dct_dct, 32x8) X(dct_dct, 16x32) X(dct_dct, 32x16) X(dct_dct, 32x32) X(dct_dct, 16x64) \
        X(dct_dct, 64x16) X(dct_dct, 32x64) X(dct_dct, 64x32) X(dct_dct, 64x64)
#define RYX_LOWBD_INV_LARGE_IDTX(X) X(idtx, 8x32) X(idtx, 32x8) X(idtx, 16x32) X(idtx, 32x16) X(idtx, 32x32)
RYX_LOWBD_INV_LARGE_DCT(RYX_DECLARE_LOWBD_INV)
RYX_LOWBD_INV_LARGE_IDTX(RYX_DECLARE_LOWBD_INV)
#undef RYX_DECLARE_LOWBD_INV

/* Lossless 4x4 inverse WHT and add, assigned to no pointer. The 8-bit kernel
 * works in 16-bit lanes: it equals the scalar kernel for coefficients within
 * -4096..4096. The 16-bit one equals it for every value; pixel_max is the
 * largest sample value, stride counts bytes. */
void ryx_av1_lowbd_inv_wht_add_4x4_avx2(uint8_t *dst, ptrdiff_t stride, int16_t *coeff, int32_t eob);
void ryx_av1_highbd_inv_wht_add_4x4_avx2(uint16_t *dst, ptrdiff_t stride, int32_t *coeff, int32_t eob,
                                         int32_t pixel_max);

#ifdef __cplusplus
}

#include "transform/inv_transforms.h"

/* The AVX2 path of the intrinsics 2-D functions (and the SSSE3 ones for the
 * sizes with a side below 16): the fallback of ryx_av1_inv_txfm_add_avx2. */
void ryx_av1_inv_txfm_add_avx2_intrin(const int32_t *input, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                      int32_t stride_w, const TxfmParam *param);

/* Selectors of a size: the entry of the type with (dst, stride, coeff, eob),
 * nothing for a type above 15. The 16x16 one takes eob from the parameters
 * as a count and sends types 12..15 to the intrinsics path. */
#define RYX_DECLARE_LOWBD_SELECTOR(s) \
    void ryx_av1_lowbd_inv_txfm_add_##s##_avx2(int16_t *coeff, uint8_t *dst, int32_t stride, uint8_t tx_type, int32_t eob);
RYX_LOWBD_INV_SIZES_16(RYX_DECLARE_LOWBD_SELECTOR)
#undef RYX_DECLARE_LOWBD_SELECTOR
void ryx_av1_lowbd_inv_txfm_add_16x16_avx2(int16_t *coeff, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                           int32_t stride_w, const TxfmParam *param, const int32_t *input);
#endif

#endif
