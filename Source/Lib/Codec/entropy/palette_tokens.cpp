/*
 * Prices and tokenises palette colours and colour-index maps. The colour side merges the
 * neighbours' palettes into a sorted cache, splits a palette into cached and new colours, and
 * counts the bits of both. The map side runs one diagonal walk that either sums costs or records
 * tokens, and takes each sample's context from its left, upper and upper-left neighbours. The CDFs
 * change only when tokenising with updates allowed, and the tokens point into the caller's CDF
 * tables, which must outlive them.
 */
#include "entropy/palette_tokens.h"

#include <string.h>

#include "common/av1_tables.h"
#include "common/block_geometry.h"
#include "entropy/entropy_coding.h"
#include "mode_decision/md_rate_estimation.h"

namespace {

/* ceil(log2(x)), 0 below 2. */
int32_t ceil_log2_of(int32_t x) { return x < 2 ? 0 : (int32_t)ryx_log2f((uint32_t)(x - 1)) + 1; }

} // namespace

extern "C" {

void ryx_av1_get_block_dimensions(BlockSize bsize, int32_t plane, const MacroBlockD *xd, int32_t *width,
                                  int32_t *height, int32_t *rows_within_bounds, int32_t *cols_within_bounds) {
    const int32_t bw = Block_Width[bsize], bh = Block_Height[bsize];
    const int32_t ss = plane > 0;
    // Chroma narrower or shorter than 4 covers two more columns or rows, on
    // screen as well (the 4x4 chroma unit of sub-8 blocks).
    const int32_t extra_cols = ss && (bw >> ss) < 4 ? 2 : 0, extra_rows = ss && (bh >> ss) < 4 ? 2 : 0;
    // The edge distances are in eighths of a sample, so >> 3 gives samples. A 64-wide block with
    // mb_to_right_edge at -128 shows 64 - 16 = 48 luma columns, or 24 in chroma.
    const int32_t rows = (bh + (xd->mb_to_bottom_edge < 0 ? xd->mb_to_bottom_edge >> 3 : 0)) >> ss;
    const int32_t cols = (bw + (xd->mb_to_right_edge < 0 ? xd->mb_to_right_edge >> 3 : 0)) >> ss;
    if (width)
        *width = (bw >> ss) + extra_cols;
    if (height)
        *height = (bh >> ss) + extra_rows;
    if (rows_within_bounds)
        *rows_within_bounds = rows + extra_rows;
    if (cols_within_bounds)
        *cols_within_bounds = cols + extra_cols;
}

int32_t ryx_av1_get_palette_cache(const MacroBlockD *xd, uint16_t *cache) {
    const MbModeInfo *a = xd->up_available && (xd->mi_row * 4) % 64 ? xd->above_mbmi : NULL;
    const MbModeInfo *l = xd->left_available ? xd->left_mbmi : NULL;
    const int32_t     an = a ? a->palette_size[0] : 0, ln = l ? l->palette_size[0] : 0;
    // Merges two ascending lists and checks each value against the last one stored, so equal
    // colours appear once. Above {10, 20} with left {10, 15} gives 10, 15, 20. The caller's cache
    // needs room for both full palettes.
    int32_t           ai = 0, li = 0, n = 0;
    while (ai < an && li < ln) {
        const uint16_t ac = a->palette_colors[ai], lc = l->palette_colors[li];
        uint16_t       v;
        if (lc < ac) {
            v = lc;
            ++li;
        } else {
            v = ac;
            ++ai;
            if (lc == ac)
                ++li;
        }
        if (!n || v != cache[n - 1])
            cache[n++] = v;
    }
    for (; ai < an; ++ai)
        if (!n || a->palette_colors[ai] != cache[n - 1])
            cache[n++] = a->palette_colors[ai];
    for (; li < ln; ++li)
        if (!n || l->palette_colors[li] != cache[n - 1])
            cache[n++] = l->palette_colors[li];
    return n;
}

int32_t palette_index_color_cache(const uint16_t *cache, int32_t cache_size, const uint16_t *colors, int32_t n,
                                  uint8_t *found, uint16_t *out) {
    // With an empty cache all colours are new and found is left unwritten, so a caller must not
    // read it then.
    if (!cache_size) {
        memcpy(out, colors, (size_t)n * sizeof(*out));
        return n;
    }
    memset(found, 0, (size_t)cache_size);
    uint8_t in_cache[PALETTE_MAX_SIZE] = {0};
    int32_t matched                    = 0;
    // Each cache entry claims at most one unclaimed colour, so the second copy of a repeated
    // colour is still written out as new.
    for (int32_t i = 0; i < cache_size && matched < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (!in_cache[j] && colors[j] == cache[i]) {
                in_cache[j] = 1;
                found[i]    = 1;
                ++matched;
                break;
            }
    int32_t m = 0;
    for (int32_t j = 0; j < n; ++j)
        if (!in_cache[j])
            out[m++] = colors[j];
    return m;
}

int32_t ryx_av1_get_palette_color_context(const uint8_t *map, int32_t stride, int32_t row, int32_t col, int32_t n,
                                          uint8_t *order_pos) {
    int32_t scores[PALETTE_MAX_SIZE] = {0};
    uint8_t order[PALETTE_MAX_SIZE];
    for (int32_t i = 0; i < PALETTE_MAX_SIZE; ++i) order[i] = (uint8_t)i;
    // Left and upper neighbours weigh 2 and the upper-left 1, added up per colour index. Three
    // equal neighbours give a single score of 5; equal left and upper with a different upper-left
    // give 4 and 1.
    if (col > 0)
        scores[map[row * stride + col - 1]] += 2;
    if (row > 0 && col > 0)
        scores[map[(row - 1) * stride + col - 1]] += 1;
    if (row > 0)
        scores[map[(row - 1) * stride + col]] += 2;
    // The three best colours first, ties to the lower index (a stable selection).
    for (int32_t i = 0; i < 3; ++i) {
        int32_t best = i;
        for (int32_t j = i + 1; j < n; ++j)
            if (scores[j] > scores[best])
                best = j;
        if (best != i) {
            const int32_t s = scores[best];
            const uint8_t o = order[best];
            // Shifting the others by one place, rather than swapping, keeps the remaining colours
            // in index order, and order_pos is a position in that order.
            for (int32_t k = best; k > i; --k) {
                scores[k] = scores[k - 1];
                order[k]  = order[k - 1];
            }
            scores[i] = s;
            order[i]  = o;
        }
    }
    const int32_t hash = scores[0] * Palette_Color_Hash_Multipliers[0] + scores[1] * Palette_Color_Hash_Multipliers[1] +
        scores[2] * Palette_Color_Hash_Multipliers[2];
    if (order_pos) {
        const uint8_t c = map[row * stride + col];
        for (int32_t i = 0; i < n; ++i)
            if (order[i] == c)
                *order_pos = (uint8_t)i;
    }
    return Palette_Color_Context[hash];
}

uint32_t cost_and_tokenize_color_map(const PaletteMapWalk *walk, PaletteToken *tokens, int32_t *count, int32_t plane,
                                     uint8_t price, uint8_t allow_update) {
    (void)plane;
    const int32_t rows = walk->rows, cols = walk->cols, n = walk->n;
    uint32_t      cost = 0;
    // k is row + col and j the column. For 2 rows by 3 columns the walk visits (0,1), (1,0),
    // (0,2), (1,1), (1,2), which is rows * cols - 1 samples; the top-left one is left to the
    // caller.
    for (int32_t k = 1; k < rows + cols - 1; ++k)
        for (int32_t j = (k < cols - 1 ? k : cols - 1); j >= (k - rows + 1 > 0 ? k - rows + 1 : 0); --j) {
            uint8_t       pos = 0;
            const int32_t ctx = ryx_av1_get_palette_color_context(walk->map, walk->stride, k - j, j, n, &pos);
            if (price) {
                cost += (uint32_t)walk->cost_base[n - 2][ctx][pos];
                continue;
            }
            // Pricing has already moved on by here, so it may pass null tokens, count and CDFs.
            AomCdfProb *cdf           = walk->cdf_base[n - 2][ctx];
            tokens[*count].cdf        = cdf;
            tokens[(*count)++].token  = pos;
            if (allow_update)
                ryx_update_cdf(cdf, pos, n);
        }
    return price ? cost : 0;
}

int32_t tokenize_palette_color_map(FrameContext *fc, const uint8_t *map, int32_t stride, int32_t rows, int32_t cols,
                                   int32_t n, PaletteToken *tokens, int32_t allow_update) {
    PaletteMapWalk walk = {rows, cols, n, stride, map, fc->palette_y_color_index_cdf, NULL};
    int32_t        k    = 0;
    // The top-left sample has no neighbours to form a context, so it goes first and carries no
    // CDF. tokens needs room for rows * cols entries.
    tokens[k].cdf       = NULL;
    tokens[k++].token   = map[0];
    cost_and_tokenize_color_map(&walk, tokens, &k, 0, 0, (uint8_t)allow_update);
    return k;
}

uint32_t palette_color_cost_y(const uint16_t *colors, const uint16_t *cache, int32_t n, int32_t cache_size,
                              int32_t bit_depth) {
    uint8_t  found[PALETTE_CACHE_MAX];
    uint16_t fresh[PALETTE_MAX_SIZE];
    const int32_t m = palette_index_color_cache(cache, cache_size, colors, n, found, fresh);
    // One flag per cache entry until every palette colour has been found.
    int32_t bits = 0;
    for (int32_t i = 0, flagged = 0; i < cache_size && flagged < n; ++i, ++bits) flagged += found[i];
    if (m == 1)
        bits += bit_depth;
    else if (m > 1) {
        int32_t max_delta = 0;
        for (int32_t i = 1; i < m; ++i)
            if (fresh[i] - fresh[i - 1] > max_delta)
                max_delta = fresh[i] - fresh[i - 1];
        // One literal colour plus a 2-bit width selector. At 8 bits, {10, 20, 50} without a cache
        // costs 10 + 5 + 5 = 20 bits, since the largest delta, 30, needs 5 bits.
        bits += bit_depth + 2;
        int32_t p     = ceil_log2_of(max_delta) > bit_depth - 3 ? ceil_log2_of(max_delta) : bit_depth - 3;
        int32_t range = (1 << bit_depth) - fresh[0] - 1;
        for (int32_t i = 1; i < m; ++i) {
            bits += p;
            // The room left above the current colour bounds the next delta, so the width can
            // shrink but not grow.
            range -= fresh[i] - fresh[i - 1];
            const int32_t r = ceil_log2_of(range);
            p               = p < r ? p : r;
        }
    }
    return (uint32_t)bits * 512u;
}

uint32_t palette_color_map_cost(const ModeDecisionCandidate *cand, const MdRateEstimationContext *rates,
                                const MacroBlockD *xd, int32_t plane, BlockSize bsize, uint8_t off) {
    if (off)
        return 0;
    int32_t bw, rows, cols;
    ryx_av1_get_block_dimensions(bsize, plane, xd, &bw, NULL, &rows, &cols);
    // The stride is the full block width while rows and cols stop at the picture edge, so hidden
    // samples cost nothing.
    const PaletteMapWalk walk = {rows, cols, cand->palette_size[0], bw, cand->palette->color_idx_map, NULL,
                                 rates->palette_y_color_rate};
    return cost_and_tokenize_color_map(&walk, NULL, NULL, plane, 1, 0);
}

} // extern "C"
