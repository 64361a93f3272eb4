/*
 * Prepares a block's palette colours and its colour-index map for entropy coding. The cache
 * routines merge the luma palettes of the blocks above and to the left, then split a new palette
 * into colours flagged in that cache and colours missing from it. The tokenizer walks the index
 * map along anti-diagonals and asks the context routine, for each entry after the first, for a
 * probability context and for the index's rank among the neighbouring colours. Nothing is stored
 * here between calls; beyond the output buffers, only the frame context's index probabilities
 * change, and only when updates are allowed.
 */
#include "palette_tokens.h"

#include <string.h>

#include "av1_tables.h"
#include "entropy_coding.h"

extern "C" {

void ryx_av1_get_block_dimensions(BlockSize bsize, int32_t plane, const MacroBlockD *xd, int32_t *width,
                                  int32_t *height, int32_t *rows_within_bounds, int32_t *cols_within_bounds) {
    const int32_t bw = Block_Width[bsize], bh = Block_Height[bsize];
    const int32_t ss = plane > 0;
    // Chroma of sub-8 blocks covers the 4x4 chroma unit.
    const int32_t pw = (bw >> ss) < 4 ? 4 : bw >> ss, ph = (bh >> ss) < 4 ? 4 : bh >> ss;
    // The edge distances are in eighths of a sample and turn negative when the block crosses the
    // picture edge. A 64-row block with mb_to_bottom_edge at -128 keeps 64 - 16 = 48 rows, halved
    // to 24 for chroma.
    int32_t       rows = xd->mb_to_bottom_edge >= 0 ? bh : (xd->mb_to_bottom_edge >> 3) + bh;
    int32_t       cols = xd->mb_to_right_edge >= 0 ? bw : (xd->mb_to_right_edge >> 3) + bw;
    rows >>= ss;
    cols >>= ss;
    if (width)
        *width = pw;
    if (height)
        *height = ph;
    if (rows_within_bounds)
        *rows_within_bounds = rows < ph ? rows : ph;
    if (cols_within_bounds)
        *cols_within_bounds = cols < pw ? cols : pw;
}

int32_t ryx_av1_get_palette_cache(const MacroBlockD *xd, uint16_t *cache) {
    // The palette above is ignored at the top of each 64-sample row: mi_row 16 gives 64 % 64 = 0,
    // so only the left palette counts there.
    const MbModeInfo *a = xd->up_available && (xd->mi_row * 4) % 64 ? xd->above_mbmi : NULL;
    const MbModeInfo *l = xd->left_available ? xd->left_mbmi : NULL;
    const int32_t     an = a ? a->palette_size[0] : 0, ln = l ? l->palette_size[0] : 0;
    int32_t           ai = 0, li = 0, n = 0;
    // Comparing with the last entry written drops duplicates only because both palettes are in
    // ascending order. {10, 20} above and {10, 30} to the left give {10, 20, 30}; the cache needs
    // room for both palettes together.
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
    if (!cache_size) {
        memcpy(out, colors, (size_t)n * sizeof(*out));
        return n;
    }
    // Cleared up front because the search stops once every colour is matched. Cache {10, 20, 30}
    // with colours {20, 25} gives found {0, 1, 0}, out {25} and a return of 1.
    memset(found, 0, (size_t)cache_size);
    uint8_t in_cache[PALETTE_MAX_SIZE] = {0};
    int32_t matched                    = 0;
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
            // Shifting rather than swapping keeps the remaining colours in index order. With left
            // 3, above-left 3 and above 1, colour 3 scores 3 and colour 1 scores 2, so the order
            // becomes 3, 1, 0, 2.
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
        // Map values must be below n, otherwise order_pos is left unwritten.
        for (int32_t i = 0; i < n; ++i)
            if (order[i] == c)
                *order_pos = (uint8_t)i;
    }
    return Palette_Color_Context[hash];
}

int32_t tokenize_palette_color_map(FrameContext *fc, const uint8_t *map, int32_t stride, int32_t rows, int32_t cols,
                                   int32_t n, PaletteToken *tokens, int32_t allow_update) {
    int32_t k = 0;
    // The first entry has no neighbours and so no context: it carries its raw index and a null
    // cdf.
    tokens[k].cdf     = NULL;
    tokens[k++].token = map[0];
    // On this walk the left, above-left and above neighbours lie on earlier diagonals. Two rows
    // and three columns visit (0,1), (1,0), (0,2), (1,1), (1,2), which with the first entry makes
    // rows * cols tokens.
    for (int32_t i = 1; i < rows + cols - 1; ++i)
        for (int32_t j = (i < cols - 1 ? i : cols - 1); j >= (i - rows + 1 > 0 ? i - rows + 1 : 0); --j) {
            uint8_t       pos;
            const int32_t ctx = ryx_av1_get_palette_color_context(map, stride, i - j, j, n, &pos);
            AomCdfProb   *cdf = fc->palette_y_color_index_cdf[n - 2][ctx];
            // The token points at the live table, not at a copy, so later updates show through it.
            tokens[k].cdf     = cdf;
            tokens[k++].token = pos;
            if (allow_update)
                ryx_update_cdf(cdf, pos, n);
        }
    return k;
}

} // extern "C"
