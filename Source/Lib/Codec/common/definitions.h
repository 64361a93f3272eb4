/*
 * Codec-wide enumerations and small records: block and transform sizes,
 * transform classes, coefficient shapes, filter-intra modes, global-motion
 * model types, motion vectors and the clamp helpers. Numbering follows the AV1 order throughout,
 * since the AV1 tables (av1_tables.h) are indexed by these values.
 * Usable from C and C++.
 */
#ifndef RYX_DEFINITIONS_H
#define RYX_DEFINITIONS_H

#include <stdint.h>

#include "transform/txfm_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* v limited to [lo, hi]. */
static inline int32_t ryx_clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
static inline int64_t ryx_clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

/* The 22 block sizes in the AV1 order (width x height in luma samples). */
typedef enum BlockSize {
    BLOCK_4X4 = 0,
    BLOCK_4X8 = 1,
    BLOCK_8X4 = 2,
    BLOCK_8X8 = 3,
    BLOCK_8X16 = 4,
    BLOCK_16X8 = 5,
    BLOCK_16X16 = 6,
    BLOCK_16X32 = 7,
    BLOCK_32X16 = 8,
    BLOCK_32X32 = 9,
    BLOCK_32X64 = 10,
    BLOCK_64X32 = 11,
    BLOCK_64X64 = 12,
    BLOCK_64X128 = 13,
    BLOCK_128X64 = 14,
    BLOCK_128X128 = 15,
    BLOCK_4X16 = 16,
    BLOCK_16X4 = 17,
    BLOCK_8X32 = 18,
    BLOCK_32X8 = 19,
    BLOCK_16X64 = 20,
    BLOCK_64X16 = 21,
    BLOCK_SIZES_ALL = 22,
    BLOCK_SIZES = BLOCK_SIZES_ALL,
    /* No such size (a subsampled size that AV1 does not allow); kept in bytes. */
    BLOCK_INVALID = 255
} BlockSize;

/* AV1 partition types. */
typedef enum PartitionType {
    PARTITION_NONE   = 0,
    PARTITION_HORZ   = 1,
    PARTITION_VERT   = 2,
    PARTITION_SPLIT  = 3,
    PARTITION_HORZ_A = 4,
    PARTITION_HORZ_B = 5,
    PARTITION_VERT_A = 6,
    PARTITION_VERT_B = 7,
    PARTITION_HORZ_4 = 8,
    PARTITION_VERT_4 = 9,
    PARTITION_TYPES  = 10
} PartitionType;

/* Values of the configuration's rate_control_mode. */
enum { RC_MODE_CQP_CRF = 0, RC_MODE_VBR = 1, RC_MODE_CBR = 2 };
/* Values of the configuration's pred_structure (0 is refused). */
enum { PRED_LOW_DELAY = 1, PRED_RANDOM_ACCESS = 2 };
/* Values of the configuration's encoder_color_format (and of the pictures' color_format). */
enum { COLOR_FORMAT_YUV400 = 0, COLOR_FORMAT_YUV420 = 1, COLOR_FORMAT_YUV422 = 2, COLOR_FORMAT_YUV444 = 3 };
/* Values of the configuration's profile. */
enum { PROFILE_MAIN = 0, PROFILE_HIGH = 1, PROFILE_PROFESSIONAL = 2 };
/* Resize modes and super-resolution modes of the configuration. */
enum { RESIZE_MODE_NONE, RESIZE_MODE_FIXED, RESIZE_MODE_RANDOM, RESIZE_MODE_DYNAMIC, RESIZE_MODE_EVENTS };
enum { SUPERRES_MODE_NONE, SUPERRES_MODE_FIXED, SUPERRES_MODE_RANDOM, SUPERRES_MODE_QTHRESH, SUPERRES_MODE_AUTO };

/* Global-motion and warp model types. */
typedef enum TransformationType {
    IDENTITY = 0, /* no motion */
    TRANSLATION = 1,
    ROTZOOM = 2, /* rotation, symmetric zoom and translation */
    AFFINE = 3,
    TRANS_TYPES = 4
} TransformationType;

/* The filter-intra (recursive) prediction modes. */
typedef enum FilterIntraMode {
    FILTER_DC_PRED = 0,
    FILTER_V_PRED = 1,
    FILTER_H_PRED = 2,
    FILTER_D157_PRED = 3,
    FILTER_PAETH_PRED = 4,
    FILTER_INTRA_MODES = 5
} FilterIntraMode;

/* A motion vector in 1/8 luma sample: x in the low, y in the high 16 bits of
 * the 32-bit word, so that as_int compares and stores both at once. */
typedef union Mv {
    struct {
        int16_t x;
        int16_t y;
    };
    uint32_t as_int;
} Mv;

/* A global-motion or local warp model: x' = wmmat[2] x + wmmat[3] y + wmmat[0],
 * y' = wmmat[4] x + wmmat[5] y + wmmat[1]; matrix entries in Q16, translations
 * in 1/65536 luma sample; alpha..delta are the warp filter's shears. */
typedef struct WarpedMotionParams {
    int32_t wmtype; /* TransformationType */
    int32_t wmmat[6];
    int16_t alpha;
    int16_t beta;
    int16_t gamma;
    int16_t delta;
    int8_t  invalid;
} WarpedMotionParams;

struct ScaleFactors;
/* Maps a position in 1/16 sample of the current picture to 1/1024 sample of the reference. */
typedef int64_t (*ScalePositionFn)(int32_t position, const struct ScaleFactors *sf);

/* Size ratio of a reference picture to the current one. */
typedef struct ScaleFactors {
    int32_t         x_scale_q14; /* reference / current width in Q14; -1 marks an invalid record */
    int32_t         y_scale_q14;
    int32_t         x_step; /* reference step per output sample, 1/1024 sample */
    int32_t         y_step;
    ScalePositionFn scale_x;
    ScalePositionFn scale_y;
} ScaleFactors;

/* Block geometry (AV1 tables; Block_Width/Block_Height = 4 x Num_4x4_Blocks_*). */
extern const uint8_t Num_4x4_Blocks_Wide[BLOCK_SIZES_ALL];
extern const uint8_t Num_4x4_Blocks_High[BLOCK_SIZES_ALL];
extern const uint8_t Mi_Width_Log2[BLOCK_SIZES_ALL];
extern const uint8_t Mi_Height_Log2[BLOCK_SIZES_ALL];
extern const uint8_t Block_Width[BLOCK_SIZES_ALL];
extern const uint8_t Block_Height[BLOCK_SIZES_ALL];
/* Largest rectangular transform of a block size, and its split depth limit. */
extern const uint8_t Max_Tx_Size_Rect[BLOCK_SIZES_ALL];
extern const uint8_t Max_Tx_Depth[BLOCK_SIZES_ALL];
/* [block size][x subsampling][y subsampling] -> subsampled size or BLOCK_INVALID. */
extern const uint8_t Subsampled_Size[BLOCK_SIZES_ALL][2][2];

/* Transform geometry (AV1 tables). The sides and their logs are 32-bit
 * entries because vector kernels gather them as such. */
extern const int32_t Tx_Width[TX_SIZES_ALL];
extern const int32_t Tx_Height[TX_SIZES_ALL];
extern const int32_t Tx_Width_Log2[TX_SIZES_ALL];
extern const int32_t Tx_Height_Log2[TX_SIZES_ALL];
/* Square size not larger / not smaller than the transform, and the next smaller size. */
extern const uint8_t Tx_Size_Sqr[TX_SIZES_ALL];
extern const uint8_t Tx_Size_Sqr_Up[TX_SIZES_ALL];
extern const uint8_t Split_Tx_Size[TX_SIZES_ALL];
/* Number of Split_Tx_Size steps from `from` down to `to` (or to 4x4). */
static inline int32_t tx_split_steps(TxSize from, TxSize to) {
    int32_t n = 0;
    while (from != to && from != TX_4X4) {
        from = (TxSize)Split_Tx_Size[from];
        ++n;
    }
    return n;
}
/* The size whose coefficients are coded: a 64-sample side codes only 32. */
extern const uint8_t Adjusted_Tx_Size[TX_SIZES_ALL];

static inline TxSize coded_tx_size(TxSize tx_size) { return (TxSize)Adjusted_Tx_Size[tx_size]; }
static inline int32_t coded_tx_width(TxSize tx_size) { return Tx_Width[Adjusted_Tx_Size[tx_size]]; }
static inline int32_t coded_tx_height(TxSize tx_size) { return Tx_Height[Adjusted_Tx_Size[tx_size]]; }
static inline int32_t coded_tx_width_log2(TxSize tx_size) { return Tx_Width_Log2[Adjusted_Tx_Size[tx_size]]; }
static inline int32_t coded_tx_height_log2(TxSize tx_size) { return Tx_Height_Log2[Adjusted_Tx_Size[tx_size]]; }
/* Number of coded coefficients, min(W, 32) x min(H, 32): the largest end of block. */
static inline int32_t coded_tx_count(TxSize tx_size) { return coded_tx_width(tx_size) * coded_tx_height(tx_size); }

#ifdef __cplusplus
}
#endif

#endif
