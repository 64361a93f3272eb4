/*
 * The encode pass of a superblock: from mode decision's choices alone, each
 * coded block is predicted again from the final reconstruction of the blocks
 * before it (intra blocks per transform block), its residual transformed,
 * quantized and reconstructed into the picture, and its coefficients and
 * their statistics recorded for entropy coding.
 */
#ifndef RYX_ENCODE_PASS_H
#define RYX_ENCODE_PASS_H

#include <stdint.h>

#include "picture/superblock.h"
#include "common/neighbor_arrays.h"
#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncDecContext;

/* Error code of a block record that no pass can code. */
#define ENCODE_PASS_BAD_MODE 0x501u

/* Plane sets of a transform block. */
enum { EP_PLANES_LUMA = 1, EP_PLANES_CHROMA = 6, EP_PLANES_ALL = 7 };

void ryx_aom_encode_sb(const SequenceControlSet *scs, PictureControlSet *pcs, SuperBlock *sb, uint32_t sb_index,
                       uint32_t origin_x, uint32_t origin_y, struct EncDecContext *ctx);
/* The block's (x, y, w, h) last row and column of the reconstruction into
 * the arrays: plane mask bit 0 luma, bits 1 and 2 chroma (at the 8-aligned
 * half position, cw x ch). */
void update_recon_neighbor_arrays(NeighborArray *y_na, NeighborArray *cb_na, NeighborArray *cr_na,
                                  const UdPictureBufferDesc *recon, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                  uint32_t cw, uint32_t ch, uint32_t plane_mask, uint8_t is_16bit);

#ifdef __cplusplus
}
#endif

#endif
