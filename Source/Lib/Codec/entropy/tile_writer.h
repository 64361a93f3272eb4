/*
 * Tile syntax writer: the superblocks of a tile as AV1 tile data, from the
 * decisions mode decision left in each SuperBlock (partition per geometry
 * entry, final block records in coding order), the mode-information grid and
 * the superblock's quantized coefficients. The writer decides nothing; it
 * keeps the per-tile neighbour state that later blocks' contexts read.
 */
#ifndef RYX_TILE_WRITER_H
#define RYX_TILE_WRITER_H

#include <stdint.h>

#include "picture/superblock.h"
#include "entropy/entropy_coding.h"
#include "common/macroblockd.h"
#include "common/md_types.h"
#include "picture/pic_buffer_desc.h"
#include "filters/restoration.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct PictureParentControlSet;
struct NeighborArray;

/* State of the entropy-coding process for the tile being written. */
typedef struct EntropyCodingContext {
    uint32_t    sb_origin_x; /* luma samples; set before each superblock */
    uint32_t    sb_origin_y;
    uint32_t    coded_area_sb; /* luma coefficients of the superblock consumed so far */
    uint32_t    coded_area_sb_uv; /* per chroma plane */
    MbModeInfo *mbmi; /* the block being written */
    uint8_t     cdef_transmitted[4]; /* per 64x64 quadrant of the superblock */
    int32_t     prev_qindex; /* of the tile, as a decoder tracks it */
    /* Per plane, what the next restoration unit's coefficients are coded against. */
    WienerCoeffs     wiener_ref[3];
    SelfGuidedCoeffs sgrproj_ref[3];
    struct PaletteToken *palette_tokens; /* the tile's part of the picture's token table, or none */
} EntropyCodingContext;

/* Restoration references as a tile starts: the middle Wiener taps and projection coefficients. */
void reset_restoration_reference(EntropyCodingContext *ctx);

/* The syntax of one restoration unit of the plane under its frame restoration type. */
void write_restoration_unit(const struct PictureControlSet *pcs, FrameContext *fc, EntropyCodingContext *ctx,
                            const RestorationUnitInfo *unit, AomWriter *w, int32_t plane);

/* Wiener taps (window 7 luma, 5 chroma) against the reference, which takes them afterwards. */
void write_wiener_filter(int32_t wiener_win, const WienerCoeffs *info, WienerCoeffs *ref, AomWriter *w);

/* Self-guided parameter set and projection coefficients against the reference, which takes them afterwards. */
void write_sgrproj_filter(const SelfGuidedCoeffs *info, SelfGuidedCoeffs *ref, AomWriter *w);

/* Partition-context pair (above, left) written over a coded block. */
void partition_context_of(BlockSize bsize, uint8_t *above, uint8_t *left);

/* Writes one superblock (the restoration units whose corners it holds, the partition tree, every
 * coded block); 0, or the first block's error (a reference pair AV1 cannot code). The picture control set provides the mode-info
 * grid, the segment map, the per-segment lossless flags and the tile's
 * neighbour arrays (ep_na[tile]); coeff holds 32-bit coefficients per plane. */
int32_t ryx_aom_write_superblock(EntropyCodingContext *ctx, SuperBlock *sb, struct PictureControlSet *pcs,
                                 uint16_t tile_idx, EntropyCoder *coder, const UdPictureBufferDesc *coeff);

/* Everything AV1 codes for one block of the superblock, and the neighbour state after it; 0. */
int32_t write_block_mode_info(struct PictureControlSet *pcs, EntropyCodingContext *ctx, EntropyCoder *coder,
                              SuperBlock *sb, FinalBlockInfo *blk, uint16_t tile_idx, const UdPictureBufferDesc *coeff);

/* The partition symbol (or the split decision at a picture edge) of a block of 8x8 or larger. */
void write_partition(const struct PictureControlSet *pcs, FrameContext *fc, AomWriter *w, BlockSize bsize,
                     uint32_t partition, uint32_t x, uint32_t y, struct NeighborArray *partition_ctx);

/* Delta of the superblock's quantizer index: magnitude, remainder bits, sign. */
void write_delta_qindex(FrameContext *fc, int32_t delta, AomWriter *w);

/* The coded value of x against the prediction r among max ids (inverse of AV1's neg_deinterleave). */
int32_t neg_interleave(int32_t x, int32_t r, int32_t max);

/* Chroma-from-luma permission of AV1: in a lossless block only when its chroma
 * residual is 4x4, otherwise when the larger side is at most 32. */
int32_t cfl_allowed_for_block(BlockSize bsize, int32_t lossless);

/* Transform-block contexts from a tile's coefficient-context array. */
void ryx_aom_get_txb_context(const struct PictureControlSet *pcs, int32_t plane, const struct NeighborArray *na,
                             uint32_t x, uint32_t y, BlockSize plane_bsize, TxSize tx_size, int16_t *txb_skip_ctx,
                             int16_t *dc_sign_ctx);

/* One transform block; returns its context byte (level sum up to 63, DC category in bits 6-7). */
uint8_t write_txb_coefficients(const struct PictureParentControlSet *ppcs, FrameContext *fc, const MbModeInfo *mbmi,
                               AomWriter *w, TxSize tx_size, uint32_t intra_dir, const int32_t *coeff, int32_t plane,
                               int16_t txb_skip_ctx, int16_t dc_sign_ctx, uint16_t eob, TxfmType tx_type,
                               uint8_t qindex_of_segment);

#ifdef __cplusplus
}
#endif

#endif
