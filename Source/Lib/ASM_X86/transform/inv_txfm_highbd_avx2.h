/*
 * The instruction-level AVX2 inverse transform entries of 10-bit pixels
 * (inv_txfm_highbd_avx2.asm): every type at 4x4 to 16x8, twelve at 16x16,
 * DCT_DCT at the sizes with a side of 32 or 64 and IDTX at 8x32 to 32x32. The coefficients are 32-bit,
 * column by column, 32-byte aligned; stride counts bytes; eob is the scan
 * position of the last non-zero coefficient (0: the DC alone); the last
 * argument (the bit depth) is not read: the entries clamp to 0..1023. Every
 * entry adds to dst in place and leaves its coefficient block zero.
 */
#ifndef RYX_INV_TXFM_HIGHBD_AVX2_H
#define RYX_INV_TXFM_HIGHBD_AVX2_H

#include <stddef.h>
#include <stdint.h>

#include "inv_txfm_lowbd_avx2.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*HighbdInvTxfmEntry)(uint16_t *dst, ptrdiff_t stride, int32_t *coeff, int32_t eob, int32_t bd);

#define RYX_DECLARE_HIGHBD10_INV(t, s) \
    void ryx_av1_highbd_10_inv_txfm_add_##t##_##s##_avx2(uint16_t *, ptrdiff_t, int32_t *, int32_t, int32_t);
#define RYX_DECLARE_HIGHBD10_INV_SIZE(s) RYX_LOWBD_INV_TYPES_16(RYX_DECLARE_HIGHBD10_INV, s)
RYX_LOWBD_INV_SIZES_16(RYX_DECLARE_HIGHBD10_INV_SIZE)
RYX_LOWBD_INV_TYPES_12(RYX_DECLARE_HIGHBD10_INV, 16x16)
/* Sizes with a side of 32 or 64: DCT_DCT everywhere, IDTX without a 64-point
 * side; the coefficient block holds the coded min(W, 32) x min(H, 32). */
RYX_LOWBD_INV_LARGE_DCT(RYX_DECLARE_HIGHBD10_INV)
RYX_LOWBD_INV_LARGE_IDTX(RYX_DECLARE_HIGHBD10_INV)
/* The 12-bit group (pixels clamped to 0..4095), assigned to no pointer: every
 * entry of 4x4 to 16x16, DCT_DCT and IDTX of 8x32 and 32x8. */
#define RYX_DECLARE_HIGHBD12_INV(t, s) \
    void ryx_av1_highbd_12_inv_txfm_add_##t##_##s##_avx2(uint16_t *, ptrdiff_t, int32_t *, int32_t, int32_t);
#define RYX_DECLARE_HIGHBD12_INV_SIZE(s) RYX_LOWBD_INV_TYPES_16(RYX_DECLARE_HIGHBD12_INV, s)
RYX_LOWBD_INV_SIZES_16(RYX_DECLARE_HIGHBD12_INV_SIZE)
RYX_LOWBD_INV_TYPES_12(RYX_DECLARE_HIGHBD12_INV, 16x16)
#define RYX_HIGHBD12_INV_LARGE(X) X(dct_dct, 8x32) X(dct_dct, 32x8) X(idtx, 8x32) X(idtx, 32x8)
RYX_HIGHBD12_INV_LARGE(RYX_DECLARE_HIGHBD12_INV)
#undef RYX_DECLARE_HIGHBD12_INV_SIZE
#undef RYX_DECLARE_HIGHBD12_INV
#undef RYX_DECLARE_HIGHBD10_INV_SIZE
#undef RYX_DECLARE_HIGHBD10_INV

#ifdef __cplusplus
}

#include "transform/inv_transforms.h"

/* Selectors of 8x16 and 16x8: the entry of the type with (dst, stride,
 * coeff, eob, bd), nothing for a type above 15. */
void ryx_av1_highbd_10_inv_txfm_add_8x16_avx2(int32_t *coeff, uint16_t *dst, int32_t stride, uint8_t tx_type,
                                              int32_t eob, int32_t bd);
void ryx_av1_highbd_10_inv_txfm_add_16x8_avx2(int32_t *coeff, uint16_t *dst, int32_t stride, uint8_t tx_type,
                                              int32_t eob, int32_t bd);

/* The intrinsics path of each 16-bit size entry (the fallback of the AVX2
 * targets for the blocks the instruction-level entries do not take). */
#define RYX_DECLARE_HBD_INTRIN_SQUARE(s, t) RYX_DECLARE_INV_HBD_SQUARE(s, t, avx2_intrin)
#define RYX_DECLARE_HBD_INTRIN_SHORT(s, t) RYX_DECLARE_INV_HBD_SHORT(s, t, avx2_intrin)
#define RYX_DECLARE_HBD_INTRIN_LONG(s, t) RYX_DECLARE_INV_HBD_LONG(s, t, avx2_intrin)
RYX_DECLARE_INV_HBD_SQUARE(4x4, TX_4X4, avx2_intrin)
RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_DECLARE_HBD_INTRIN_SQUARE)
RYX_INV_TXFM_SHORT_SIZES(RYX_DECLARE_HBD_INTRIN_SHORT)
RYX_INV_TXFM_LONG_SIZES(RYX_DECLARE_HBD_INTRIN_LONG)
#undef RYX_DECLARE_HBD_INTRIN_SQUARE
#undef RYX_DECLARE_HBD_INTRIN_SHORT
#undef RYX_DECLARE_HBD_INTRIN_LONG
#endif

#endif
