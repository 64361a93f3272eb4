/*
 * Finalisation of a coded superblock: one final record per coded block in
 * coding order (what entropy coding writes), the partition per geometry
 * entry, the reconstruction and coefficients when mode decision produced
 * the final coding, per-superblock statistics, the reference's motion field
 * and, where it runs in EncDec, the deblocking of the superblock.
 */
#ifndef RYX_SB_FINALIZE_H
#define RYX_SB_FINALIZE_H

#include <stdint.h>

#include "picture/superblock.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncDecContext;

/* Returns 0. */
int32_t ryx_aom_finalize_sb(const SequenceControlSet *scs, PictureControlSet *pcs, SuperBlock *sb, uint32_t sb_index,
                            uint32_t origin_x, uint32_t origin_y, struct EncDecContext *ctx);
void    ryx_av1_copy_md_block_to_final(const PictureControlSet *pcs, struct EncDecContext *ctx, const MdBlock *blk,
                                       FinalBlockInfo *final_blk);
/* The palette record and its colour-index map; 0, or 0x80001000 (logged)
 * with the record cleared when the record itself could not be had. */
int32_t alloc_final_palette(FinalBlockInfo *final_blk);
/* Frees the palettes of the superblock's final records and forgets them. */
void    free_final_palettes(SuperBlock *sb);
/* AV1 motion-field saving of a block into 8x8 entries of the reference. */
void    store_block_motion_field(const PictureControlSet *pcs, uint32_t frame_mi_rows, uint32_t frame_mi_cols,
                                 const MbModeInfo *mi, uint32_t mi_row, uint32_t mi_col, uint32_t w4, uint32_t h4,
                                 MotionFieldRecord *mvs);

#ifdef __cplusplus
}
#endif

#endif
