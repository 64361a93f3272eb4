/*
 * Luma palette search of mode decision: the distinct colours of a block, the
 * palettes of its most frequent colours and of k-means clusterings with 2 to
 * 8 colours, snapped to the neighbours' colour cache, with their colour-index
 * maps; and the scalar k-means and index kernels.
 */
#ifndef RYX_PALETTE_SEARCH_H
#define RYX_PALETTE_SEARCH_H

#include <stdint.h>

#include "common/definitions.h"
#include "dsp/kernel_ptr.h"
#include "common/md_types.h"
#include "dsp/md_kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;

#define PALETTE_KMEANS_MAX_ITERATIONS 50

/* Appends the block's palettes of more than two colours: each fills the
 * record and size slot at *count (whose colour map the caller provides) and
 * advances it. Blocks of one colour, or of more than 64, get none. */
void search_palette_luma(struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, PaletteInfo *palettes,
                         uint8_t *palette_sizes, uint32_t *count);

/* n centroids (snapped to the cache within 1, sorted, without duplicates,
 * clipped to the bit depth) into the record's luma colours, their count into
 * *size (0 below two distinct colours) and the colour-index map of the
 * visible samples, extended over the whole block. */
void evaluate_palette_candidate(PaletteInfo *palette, uint8_t *size, const struct ModeDecisionContext *ctx,
                                BlockSize bsize, const int32_t *data, int32_t *centroids, int32_t n,
                                const uint16_t *cache, int32_t cache_size, int32_t bit_depth);


#ifdef __cplusplus
}
#endif

#endif
