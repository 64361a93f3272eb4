/*
 * Palette colours of a block against its neighbours' palettes, and the
 * colour-index map in the wavefront order AV1 codes it: the colour cache, the
 * split of a palette into cached and new colours, the colour context of a map
 * position, and the tokens the writer codes.
 */
#ifndef RYX_PALETTE_TOKENS_H
#define RYX_PALETTE_TOKENS_H

#include <stdint.h>

#include "common/definitions.h"
#include "entropy/frame_context.h"
#include "common/macroblockd.h"
#include "common/md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PALETTE_CACHE_MAX 16

struct MdRateEstimationContext;

/* One coded colour-map position: the CDF it is coded with (none for the first) and its value. */
typedef struct PaletteToken {
    AomCdfProb *cdf;
    uint8_t     token;
} PaletteToken;

/* Visible rows and columns of the block's plane inside the picture, and the plane block's size. */
void ryx_av1_get_block_dimensions(BlockSize bsize, int32_t plane, const MacroBlockD *xd, int32_t *width,
                                  int32_t *height, int32_t *rows_within_bounds, int32_t *cols_within_bounds);
/* The luma colour cache of the block from its above (not across a 64-row boundary) and left neighbours. */
int32_t ryx_av1_get_palette_cache(const MacroBlockD *xd, uint16_t *cache);
/* Flags the cache entries that are palette colours; writes the others (in order) to out; returns their count. */
int32_t palette_index_color_cache(const uint16_t *cache, int32_t cache_size, const uint16_t *colors, int32_t n,
                                  uint8_t *found, uint16_t *out);
/* Colour context 0..4 of (row, col); *order_pos (when given) receives the position of the sample's colour. */
int32_t ryx_av1_get_palette_color_context(const uint8_t *map, int32_t stride, int32_t row, int32_t col, int32_t n,
                                          uint8_t *order_pos);
/* The wavefront walk over a colour-index map: the anti-diagonals after the
 * top-left sample, each from its top-right end. cdf_base and cost_base are the
 * plane's colour-index CDFs and costs by (palette size - 2, context); each may
 * be absent when not used. */
typedef struct PaletteMapWalk {
    int32_t        rows; /* visible */
    int32_t        cols;
    int32_t        n; /* palette size 2..8 */
    int32_t        stride; /* the block width */
    const uint8_t *map;
    AomCdfProb (*cdf_base)[CDF_PALETTE_COLOR_CONTEXTS][9];
    const int32_t (*cost_base)[CDF_PALETTE_COLOR_CONTEXTS][8];
} PaletteMapWalk;

/* Pricing (price set): the summed costs of the walked samples. Tokenising:
 * appends one token per walked sample at tokens[*count] (advancing *count),
 * adapting each CDF after its token when allow_update is set; returns 0. */
uint32_t cost_and_tokenize_color_map(const PaletteMapWalk *walk, PaletteToken *tokens, int32_t *count, int32_t plane,
                                     uint8_t price, uint8_t allow_update);

/* Bits (x 512) of the luma palette colours: one flag per walked cache entry,
 * then the new colours as a literal and shrinking deltas. */
uint32_t palette_color_cost_y(const uint16_t *colors, const uint16_t *cache, int32_t n, int32_t cache_size,
                              int32_t bit_depth);
/* Rate of the luma colour-index map after its first sample (0 with off set). */
uint32_t palette_color_map_cost(const ModeDecisionCandidate *cand, const struct MdRateEstimationContext *rates,
                                const MacroBlockD *xd, int32_t plane, BlockSize bsize, uint8_t off);

/* Appends the tokens of the luma map (first token: the top-left index); the CDFs of `fc`
 * adapt only when allow_update is set. Returns the number of tokens. */
int32_t tokenize_palette_color_map(FrameContext *fc, const uint8_t *map, int32_t stride, int32_t rows, int32_t cols,
                                   int32_t n, PaletteToken *tokens, int32_t allow_update);

#ifdef __cplusplus
}
#endif

#endif
