/*
 * Temporal dependency model (TPL): the statistics of one searched block, the
 * backward propagation of a picture's block costs into its references, and
 * the rate-control factors derived from the propagated costs (the picture
 * ratio r0, the superblock betas, the per-unit lambda factors and the SSIM
 * factors of the SSIM tune).
 */
#ifndef RYX_TPL_MODEL_H
#define RYX_TPL_MODEL_H

#include <stdint.h>

#include "common/definitions.h"
#include "rate_control/tpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;

/* Geometry of a picture's statistics units (raster order). */
typedef struct TplGrid {
    uint32_t width; /* picture luma size the units cover (before super-resolution) */
    uint32_t height;
    uint32_t unit; /* 16 or 32 samples */
    uint32_t shift; /* unit in 4x4 units as a shift: 2 or 3 */
    uint32_t mi_rows; /* height in 4x4 units */
    uint32_t mi_cols; /* ceil(width / 16) x 4 */
    uint32_t stride; /* units per row */
    uint32_t rows;
} TplGrid;

TplGrid tpl_grid(const struct PictureParentControlSet *ppcs);
/* Unit (row, column) of a picture's statistics. */
TplStats *tpl_unit(const struct PictureParentControlSet *ppcs, const TplGrid *g, uint32_t row, uint32_t col);

/* The rate of the propagated rate Rp seen through the distortions of the
 * reconstructed (Dr) and source (Ds) references over N pixels. */
int64_t tpl_delta_rate_cost(int64_t rp, int64_t dr, int64_t ds, int32_t n);

/* Coefficient rate of a quantized block in the default scan of its size. */
int64_t tpl_rate_estimate(const int32_t *qcoeff, int32_t eob, TxSize tx_size);

/* Writes one block's statistics at (x, y) of size bs into the units. */
void tpl_store_stats(struct PictureParentControlSet *ppcs, const TplStats *stats, uint32_t x, uint32_t y,
                     uint32_t bs);

/* Update of the references of one unit (unit row and column of the source). */
void tpl_propagate_block(struct PictureParentControlSet *target, const struct PictureParentControlSet *source,
                         const TplStats *stats, uint32_t row, uint32_t col, uint32_t bs);
/* Propagation of group picture `index` into the group pictures it references. */
void tpl_propagate_picture(struct PictureParentControlSet **group, uint32_t index, uint32_t group_size);

/* r0, the validity flag, the per-unit factors and the superblock betas. */
void tpl_generate_r0_beta(struct PictureParentControlSet *ppcs);
/* Per-unit lambda factors for the frame cost h. */
void tpl_set_rdmult_factors(struct PictureParentControlSet *ppcs, int64_t h);
/* Per-16x16 SSIM factors of the input picture (geometric mean 1). */
void tpl_set_ssim_factors(struct PictureParentControlSet *ppcs);
/* Variance of an 8x8 block against a flat 128, per sample and rounded. */
uint32_t block_variance_8x8(const uint8_t *src, int32_t stride);

#ifdef __cplusplus
}
#endif

#endif
