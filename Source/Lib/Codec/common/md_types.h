/*
 * Records of mode decision and the encode pass that the picture structures
 * hold: the block mode information (shared, as one block of bytes, by a
 * candidate, a decided block and the picture's mode-information grid), the
 * mode information of the grid, one mode-decision candidate, and the final
 * record of a coded block that entropy coding reads.
 */
#ifndef RYX_MD_TYPES_H
#define RYX_MD_TYPES_H

#include <stdint.h>

#include "common/definitions.h"

#ifdef __cplusplus
extern "C" {
#endif

struct MacroBlockD;
struct PaletteInfo;

/* Bits of the block mode information's flag byte. */
#define MI_FLAG_INTERINTRA 0x01u
#define MI_FLAG_WEDGE_INTERINTRA 0x02u
#define MI_FLAG_COMP_GROUP_IDX 0x04u
#define MI_FLAG_COMPOUND_IDX 0x08u
#define MI_FLAG_SKIP 0x10u /* no coefficients */
#define MI_FLAG_SKIP_MODE 0x20u
#define MI_FLAG_USE_INTRABC 0x40u

#define FILTER_INTRA_MODE_NONE 5
#define PALETTE_MAX_SIZE 8

/* A block's palette: colours per plane (luma and U ascending, V in any order)
 * and the colour-index map of the luma block, row-major with the block width
 * as stride; with a chroma palette, the chroma map, row-major with the chroma
 * block width (at least 4) as stride. */
typedef struct PaletteInfo {
    uint16_t colors[3 * PALETTE_MAX_SIZE];
    uint8_t *color_idx_map;
    uint8_t *color_idx_map_uv;
} PaletteInfo;
#define MAX_TX_BLOCKS_LUMA 16

/* The block mode information: 52 bytes copied as a block. */
typedef struct BlockModeInfo {
    uint32_t pred_mode; /* 0..12 intra, 13..16 single inter, 17..24 compound (AV1 order) */
    uint32_t uv_mode; /* 13 = CfL */
    Mv       mv[2]; /* eighth pel; mv[0] is the displacement of IntraBC */
    int8_t   ref_frame[2]; /* 0 intra frame, 1..7 LAST..ALTREF, -1 none */
    uint32_t interp_filters; /* one 16-bit half per direction, direction 0 low */
    uint32_t compound_type; /* 0 average, 1 distance, 2 wedge, 3 difference-weighted */
    uint8_t  wedge_index;
    uint8_t  wedge_sign;
    uint8_t  mask_type;
    uint32_t motion_mode; /* 0 simple, 1 OBMC, 2 warped */
    uint8_t  num_proj_ref; /* warp samples */
    uint32_t interintra_mode;
    int8_t   interintra_wedge_index;
    int8_t   angle_delta[2]; /* luma, chroma: -3..3 */
    uint8_t  filter_intra_mode; /* FILTER_INTRA_MODE_NONE when not used */
    uint8_t  cfl_alpha_signs;
    uint8_t  cfl_alpha_idx; /* U magnitude high nibble, V low */
    uint8_t  tx_depth;
    uint8_t  flags; /* MI_FLAG_* */
} BlockModeInfo;

/* One entry of a picture's mode-information array, shared by the 4x4 units it covers. */
typedef struct MbModeInfo {
    BlockModeInfo block_mi;
    uint32_t      bsize; /* BlockSize */
    uint32_t      partition; /* AV1 partition type */
    uint8_t       segment_id;
    int8_t        cdef_strength; /* strength index of the 64x64 area, at its top-left unit */
    uint8_t       palette_size[2];
    uint16_t      palette_colors[8]; /* luma palette */
    uint16_t      palette_colors_uv[8]; /* U colours of the chroma palette, for later blocks' colour cache */
} MbModeInfo;

/* One candidate coding of a block. */
typedef struct ModeDecisionCandidate {
    BlockModeInfo       block_mi;
    Mv                  pred_mv[2]; /* what each NEW component is coded against */
    struct PaletteInfo *palette; /* palette candidates only */
    WarpedMotionParams  warp_params[2]; /* local model, or the references' global models */
    uint8_t             tx_type[MAX_TX_BLOCKS_LUMA];
    uint8_t             tx_type_uv;
    uint8_t             palette_size[2];
    uint32_t            cand_class; /* 0 intra, 1 inter, 2 NEWMV classes, 3 palette */
    uint8_t             skip_mode_allowed;
    uint8_t             drl_index;
    struct PalettePredictionInfo *palette_pred; /* colours and colour map of a palette candidate */
} ModeDecisionCandidate;

/* The final record of one coded block of a superblock. */
typedef struct FinalBlockInfo {
    struct MacroBlockD *mbd; /* the superblock's record, shared by its blocks */
    uint16_t            eob_y[MAX_TX_BLOCKS_LUMA];
    uint16_t            eob_cb[4];
    uint16_t            eob_cr[4];
    uint8_t             tx_type[MAX_TX_BLOCKS_LUMA];
    uint8_t             tx_type_uv;
    struct PaletteInfo *palette; /* only where palette is allowed */
    uint8_t             palette_size[2];
    Mv                  pred_mv[2];
    uint32_t            overlappable_count;
    int16_t             inter_mode_ctx;
    uint16_t            mds_index; /* block-geometry index */
    uint8_t             qindex;
    uint8_t             drl_index;
    uint8_t             drl_ctx[4]; /* 255: no decision at that position */
} FinalBlockInfo;

#ifdef __cplusplus
}
#endif

#endif
