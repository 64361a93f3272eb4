/*
 * Two small rules of the reference motion-vector process shared by the
 * bitstream writer, rate estimation and the intra-block-copy search: the
 * context of an inter-mode symbol and the default displacement vector of
 * intra block copy. Usable from C and C++.
 */
#ifndef RYX_INTER_MODE_CONTEXT_H
#define RYX_INTER_MODE_CONTEXT_H

#include <stdint.h>

#include "common/definitions.h"
#include "common/tile_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Single reference: the mode context value itself (low 16 bits); compound:
 * the compound mode context of its reference-MV (bits 5..7) and new-MV
 * (bits 0..2) parts. ref_frame[1] > 0 marks a compound block. */
uint16_t get_inter_mode_context(int16_t mode_context, const int8_t *ref_frame);
/* One superblock up, or one superblock plus 256 samples to the left when
 * the superblock row above lies outside the tile; sb_mi_size and mi_row in
 * 4-sample units. */
void intrabc_default_ref_dv(Mv *ref_dv, const TileBounds *tile, int32_t sb_mi_size, int32_t mi_row);

#ifdef __cplusplus
}
#endif

#endif
