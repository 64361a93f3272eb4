/*
 * The state of one EncDec thread as the encode pass and the superblock
 * finalisation see it: the current block, its lambdas and the picture
 * totals the thread accumulates.
 */
#ifndef RYX_ENC_DEC_CONTEXT_H
#define RYX_ENC_DEC_CONTEXT_H

#include <stdint.h>

#include "base/sys_resource_manager.h"
#include "common/block_geometry.h"
#include "mode_decision/md_context.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One thread's state; the encode-pass fields are the current block's. */
typedef struct EncDecContext {
    RyxDctor             destructor;
    ObjectFifo          *input_fifo; /* EncDec tasks */
    ObjectFifo          *output_fifo; /* EncDec results */
    ObjectFifo          *task_fifo; /* tasks this stage posts to itself */
    ModeDecisionContext *md_ctx; /* owned */
    const BlockGeometry *blk_geom;
    UdPictureBufferDesc *input_samples;
    UdPictureBufferDesc *input_sample16bit_buffer; /* superblock-sized, 16-bit pipeline only; owned */
    uint32_t             fast_lambda[2]; /* 8-bit, 10-bit */
    uint32_t             full_lambda[2];
    MdBlock             *blk_ptr;
    uint16_t             blk_org_x;
    uint16_t             blk_org_y;
    uint32_t             sb_index;
    uint8_t              txb_itr;
    uint8_t              is_16bit;
    uint32_t             bit_depth;
    /* Luma samples, per task; the finalisation fills them. */
    uint32_t             tot_intra_coded_area;
    uint32_t             tot_skip_coded_area;
    uint32_t             tot_hp_coded_area; /* inter blocks with an eighth-pel vector */
    uint16_t             coded_area_sb; /* luma offset into the superblock's coefficients */
    uint16_t             coded_area_sb_uv;
    uint8_t              md_skip_blk; /* the current block codes no residual */
    uint16_t             tile_group_index;
    uint16_t             tile_index;
    uint32_t             coded_sb_count; /* in the current task */
    UdPictureBufferDesc *dequant_coeffs; /* 32-bit, superblock-sized: the encode pass's dequantized coefficients; owned */
} EncDecContext;

/* Block `index` of the superblock at (x0, y0) becomes the current block of
 * the thread and of its mode-decision context; returns its record. */
MdBlock *enc_dec_set_current_block(EncDecContext *ctx, const BlockGeometryTable *table, uint32_t index, uint32_t x0,
                                   uint32_t y0);

#ifdef __cplusplus
}
#endif

#endif
