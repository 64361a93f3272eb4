/*
 * Transform vocabulary shared by the forward and inverse transforms, the
 * quantizers and coefficient coding: transform sizes and types, scan classes,
 * 1-D kernel codes, coefficient shapes, the inverse-transform parameters and
 * the transform sets.
 * Usable from C and C++.
 */
#ifndef RYX_TXFM_COMMON_H
#define RYX_TXFM_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 19 transform sizes in the AV1 order (width x height). Kernels take
 * them as 8-bit values. */
typedef enum TxSize {
    TX_4X4 = 0,
    TX_8X8 = 1,
    TX_16X16 = 2,
    TX_32X32 = 3,
    TX_64X64 = 4,
    TX_4X8 = 5,
    TX_8X4 = 6,
    TX_8X16 = 7,
    TX_16X8 = 8,
    TX_16X32 = 9,
    TX_32X16 = 10,
    TX_32X64 = 11,
    TX_64X32 = 12,
    TX_4X16 = 13,
    TX_16X4 = 14,
    TX_8X32 = 15,
    TX_32X8 = 16,
    TX_16X64 = 17,
    TX_64X16 = 18,
    TX_SIZES_ALL = 19,
    TX_SIZES = 5, /* the square sizes TX_4X4 .. TX_64X64 */
    TX_INVALID = 255
} TxSize;

/* The 16 two-dimensional transform types in the AV1 order. The first word
 * names the vertical (column) transform, the second the horizontal one. */
typedef enum TxfmType {
    DCT_DCT = 0,
    ADST_DCT = 1,
    DCT_ADST = 2,
    ADST_ADST = 3,
    FLIPADST_DCT = 4,
    DCT_FLIPADST = 5,
    FLIPADST_FLIPADST = 6,
    ADST_FLIPADST = 7,
    FLIPADST_ADST = 8,
    IDTX = 9,
    V_DCT = 10,
    H_DCT = 11,
    V_ADST = 12,
    H_ADST = 13,
    V_FLIPADST = 14,
    H_FLIPADST = 15,
    TX_TYPES = 16
} TxfmType;

/* Some interfaces call the two-dimensional type TxType; it is the same type. */
typedef TxfmType TxType;

/* Coefficient scan class of a transform type. */
typedef enum TxClass {
    TX_CLASS_2D = 0,    /* non-identity in both directions */
    TX_CLASS_HORIZ = 1, /* only a horizontal non-identity transform */
    TX_CLASS_VERT = 2   /* only a vertical non-identity transform */
} TxClass;

static inline TxClass get_tx_class(TxfmType tx_type) {
    switch (tx_type) {
    case V_DCT:
    case V_ADST:
    case V_FLIPADST: return TX_CLASS_VERT;
    case H_DCT:
    case H_ADST:
    case H_FLIPADST: return TX_CLASS_HORIZ;
    default: return TX_CLASS_2D;
    }
}

/* Code of a 1-D transform kernel: kind and length. FLIPADST shares the ADST
 * codes (the 2-D framework flips the data). */
typedef enum Txfm1dType {
    TXFM_TYPE_DCT4 = 0,
    TXFM_TYPE_DCT8 = 1,
    TXFM_TYPE_DCT16 = 2,
    TXFM_TYPE_DCT32 = 3,
    TXFM_TYPE_DCT64 = 4,
    TXFM_TYPE_ADST4 = 5,
    TXFM_TYPE_ADST8 = 6,
    TXFM_TYPE_ADST16 = 7,
    TXFM_TYPE_ADST32 = 8,
    TXFM_TYPE_IDENTITY4 = 9,
    TXFM_TYPE_IDENTITY8 = 10,
    TXFM_TYPE_IDENTITY16 = 11,
    TXFM_TYPE_IDENTITY32 = 12,
    TXFM_TYPE_IDENTITY64 = 13,
    TXFM_TYPES = 14,
    TXFM_TYPE_INVALID = 15 /* no kernel: an ADST on a 64-point side */
} Txfm1dType;

/* Which coefficients a forward transform produces; the rest are set to 0. */
typedef enum UD_TRANS_COEFF_SHAPE {
    COEFF_SHAPE_ALL = 0, /* all W x H */
    COEFF_SHAPE_N2 = 1,  /* the top-left W/2 x H/2 */
    COEFF_SHAPE_N4 = 2,  /* the top-left W/4 x H/4 */
    COEFF_SHAPE_DC = 3   /* the first coefficient only */
} UD_TRANS_COEFF_SHAPE;

/* Parameters of one transform call. Vector kernels read it by offset, so the
 * layout is fixed (checked below). */
typedef struct TxfmParam {
    uint8_t tx_type;     /* TxfmType, 0..15 */
    uint8_t tx_size;     /* TxSize, 0..18 */
    int32_t lossless;    /* non-zero in a lossless segment; only 4x4 consults it */
    int32_t bd;          /* bit depth: 8, 10 or 12 */
    int32_t hbd_buffers; /* 16-bit-buffer flag; no transform path reads it */
    int32_t tx_set_code; /* read by no transform path */
    int32_t eob;         /* coefficients in scan order up to the last non-zero one */
} TxfmParam;

#ifdef __cplusplus
#define RYX_TXFM_PARAM_ASSERT(field, offset) static_assert(offsetof(TxfmParam, field) == (offset), "TxfmParam." #field)
#else
#define RYX_TXFM_PARAM_ASSERT(field, offset) _Static_assert(offsetof(TxfmParam, field) == (offset), "TxfmParam." #field)
#endif
RYX_TXFM_PARAM_ASSERT(tx_type, 0);
RYX_TXFM_PARAM_ASSERT(tx_size, 1);
RYX_TXFM_PARAM_ASSERT(lossless, 4);
RYX_TXFM_PARAM_ASSERT(bd, 8);
RYX_TXFM_PARAM_ASSERT(hbd_buffers, 12);
RYX_TXFM_PARAM_ASSERT(tx_set_code, 16);
RYX_TXFM_PARAM_ASSERT(eob, 20);
#undef RYX_TXFM_PARAM_ASSERT

/* The transform set of a size: its coded number (0 DCT only), its type
 * count, and whether a type is in it. */
int32_t ext_tx_set_code(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set);
int32_t ext_tx_set_type_count(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set);
uint8_t tx_type_in_ext_set(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set, TxfmType tx_type);

#ifdef __cplusplus
}
#endif

#endif
