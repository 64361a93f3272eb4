/*
 * Luma palette search and its k-means kernels.
 */
#include "mode_decision/palette_search.h"

#include <string.h>

#include <algorithm>

#include "mode_decision/md_context.h"
#include "entropy/palette_tokens.h"
#include "picture/pcs.h"
#include "lookahead/picture_analysis.h"
#include "picture/sequence_control_set.h"

// Finds candidate luma palettes for a block and builds the colour-index map of each.
// search_palette_luma counts the block's colours, copies its visible samples into a packed buffer
// and proposes colour sets in two passes, first the most frequent colours and then k-means
// centroids, for falling palette sizes. Every proposal goes through evaluate_palette_candidate,
// which pulls colours towards the neighbours' palette cache, removes duplicates and writes the
// map. The k-means kernels are templates over the number of components per point, exposed for one
// and two components.
RYX_KERNEL(void(const int32_t *, const int32_t *, uint8_t *, int32_t, int32_t)) ryx_av1_calc_indices_dim1;
RYX_KERNEL(void(const int32_t *, const int32_t *, uint8_t *, int32_t, int32_t)) ryx_av1_calc_indices_dim2;
RYX_KERNEL(void(const int32_t *, int32_t *, uint8_t *, int32_t, int32_t, int32_t)) ryx_av1_k_means_dim1;
RYX_KERNEL(void(const int32_t *, int32_t *, uint8_t *, int32_t, int32_t, int32_t)) ryx_av1_k_means_dim2;

namespace {

constexpr int32_t kMaxColors = 64;
constexpr int32_t kMaxK      = PALETTE_MAX_SIZE;

// Squared distance over D interleaved components, summed in 64 bits.
template <int D> int64_t distance(const int32_t *p, const int32_t *c) {
    int64_t d = 0;
    for (int i = 0; i < D; ++i) d += (int64_t)(p[i] - c[i]) * (p[i] - c[i]);
    return d;
}

// Assigns each point to its nearest centroid. The comparison is strict, so on a tie the lower
// index wins, and k must be at least 1.
template <int D> void calc_indices(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n,
                                   int32_t k) {
    for (int32_t i = 0; i < n; ++i) {
        int64_t best = distance<D>(data + D * i, centroids);
        uint8_t idx  = 0;
        for (int32_t j = 1; j < k; ++j) {
            const int64_t d = distance<D>(data + D * i, centroids + D * j);
            if (d < best) {
                best = d;
                idx  = (uint8_t)j;
            }
        }
        indices[i] = idx;
    }
}

template <int D> int64_t total_distortion(const int32_t *data, const int32_t *centroids, const uint8_t *indices,
                                          int32_t n) {
    int64_t t = 0;
    for (int32_t i = 0; i < n; ++i) t += distance<D>(data + D * i, centroids + D * indices[i]);
    return t;
}

// Moves each centroid to the rounded mean of its points: samples 10 and 11 give (21 + 1) / 2 = 11.
// Indices must be below k, and k at most the palette maximum, which sizes the local arrays.
template <int D> void new_centroids(const int32_t *data, int32_t *centroids, const uint8_t *indices, int32_t n,
                                    int32_t k) {
    int64_t sum[kMaxK][D] = {};
    int32_t count[kMaxK]  = {};
    for (int32_t i = 0; i < n; ++i) {
        ++count[indices[i]];
        for (int d = 0; d < D; ++d) sum[indices[i]][d] += data[D * i + d];
    }
    // Empty clusters take a data point from a generator seeded with the first value.
    uint32_t state = (uint32_t)data[0];
    for (int32_t j = 0; j < k; ++j) {
        if (!count[j]) {
            // The generator advances only for empty clusters and its seed comes from the data, so
            // equal input always gives equal centroids. With a first value of 0 the state becomes
            // 12345, whose upper bits are 0, and point 0 is picked.
            state              = state * 1103515245u + 12345u;
            const int32_t pick = (int32_t)(((state >> 16) & 32767u) % (uint32_t)n);
            for (int d = 0; d < D; ++d) centroids[D * j + d] = data[D * pick + d];
            continue;
        }
        for (int d = 0; d < D; ++d) centroids[D * j + d] = (int32_t)((sum[j][d] + count[j] / 2) / count[j]);
    }
}

// Alternates between moving the centroids and reassigning the points. It ends when the distortion
// rises, when the centroids stop moving or after max_itr rounds; on each exit the indices belong
// to the centroids returned.
template <int D> void k_means(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k,
                              int32_t max_itr) {
    int32_t kept[kMaxK * D];
    calc_indices<D>(data, centroids, indices, n, k);
    int64_t dist = total_distortion<D>(data, centroids, indices, n);
    for (int32_t it = 0; it < max_itr; ++it) {
        const int64_t prev = dist;
        memcpy(kept, centroids, sizeof(int32_t) * (size_t)(k * D));
        new_centroids<D>(data, centroids, indices, n, k);
        calc_indices<D>(data, centroids, indices, n, k);
        dist = total_distortion<D>(data, centroids, indices, n);
        if (dist > prev) {
            // The indices are those of the kept centroids: found again
            // rather than copied, so any number of points is served.
            memcpy(centroids, kept, sizeof(int32_t) * (size_t)(k * D));
            calc_indices<D>(data, centroids, indices, n, k);
            return;
        }
        // Unchanged centroids would give the same assignment again, so further rounds could not
        // improve the result.
        if (!memcmp(kept, centroids, sizeof(int32_t) * (size_t)(k * D)))
            return;
    }
}

int32_t clip_max(int32_t bit_depth) { return bit_depth < 9 ? 255 : bit_depth == 10 ? 1023 : bit_depth == 12 ? 4095 : 255; }

} // namespace

extern "C" void ryx_av1_calc_indices_dim1_c(const int32_t *data, const int32_t *centroids, uint8_t *indices,
                                            int32_t n, int32_t k) {
    calc_indices<1>(data, centroids, indices, n, k);
}
// n counts points and not values: data holds n pairs and centroids k pairs.
extern "C" void ryx_av1_calc_indices_dim2_c(const int32_t *data, const int32_t *centroids, uint8_t *indices,
                                            int32_t n, int32_t k) {
    calc_indices<2>(data, centroids, indices, n, k);
}
extern "C" void ryx_av1_k_means_dim1_c(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n,
                                       int32_t k, int32_t max_itr) {
    k_means<1>(data, centroids, indices, n, k, max_itr);
}
extern "C" void ryx_av1_k_means_dim2_c(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n,
                                       int32_t k, int32_t max_itr) {
    k_means<2>(data, centroids, indices, n, k, max_itr);
}

// Changes centroids in place, so a caller that needs them again must keep a copy. A size of 0
// reports that fewer than two distinct colours were left, and the map is then not written.
extern "C" void evaluate_palette_candidate(PaletteInfo *palette, uint8_t *size, const ModeDecisionContext *ctx,
                                           BlockSize bsize, const int32_t *data, int32_t *centroids, int32_t n,
                                           const uint16_t *cache, int32_t cache_size, int32_t bit_depth) {
    if (cache_size)
        for (int32_t i = 0; i < n; ++i) {
            int32_t best = 0, best_diff = abs(centroids[i] - (int32_t)cache[0]);
            for (int32_t j = 1; j < cache_size; ++j) {
                const int32_t d = abs(centroids[i] - (int32_t)cache[j]);
                if (d < best_diff) {
                    best_diff = d;
                    best      = j;
                }
            }
            // A colour already in the cache is cheaper to code, so one at most 1 away is replaced.
            // With cache entries 90, 100 and 140, a centroid of 101 becomes 100 while 103 stays.
            if (best_diff <= 1)
                centroids[i] = cache[best];
        }
    // Sorting comes first because std::unique drops only adjacent duplicates and the palette is
    // coded in ascending order. Snapping can create duplicates: 99 and 101 may both have become
    // 100.
    std::sort(centroids, centroids + n);
    const int32_t k = (int32_t)(std::unique(centroids, centroids + n) - centroids);
    if (k < 2) {
        *size = 0;
        return;
    }
    const int32_t top = clip_max(bit_depth);
    for (int32_t i = 0; i < k; ++i) palette->colors[i] = (uint16_t)std::min(std::max(centroids[i], 0), top);
    *size = (uint8_t)k;
    int32_t bw, bh, rows, cols;
    ryx_av1_get_block_dimensions(bsize, 0, ctx->current_block->mbd, &bw, &bh, &rows, &cols);
    uint8_t *map = palette->color_idx_map;
    // The indices are computed anew from the final colours, since snapping, sorting and merging
    // make any earlier assignment invalid. Only visible samples are mapped, packed at a stride of
    // cols.
    ryx_av1_calc_indices_dim1(data, centroids, map, rows * cols, k);
    if (rows == bh && cols == bw)
        return;
    // From the packed visible rows to the block's stride, each row extended by its last index.
    for (int32_t r = rows - 1; r >= 0; --r) {
        // Rows are moved from the last to the first because each destination lies at or after its
        // source. With 12 visible columns in a 16-wide block, padding row 0 first would overwrite
        // entries 12 to 15, the start of row 1. Source and destination of one row can overlap,
        // hence memmove.
        memmove(map + r * bw, map + r * cols, (size_t)cols);
        memset(map + r * bw + cols, map[r * bw + cols - 1], (size_t)(bw - cols));
    }
    // Rows below the picture edge repeat the last visible row, which is already extended to full
    // width by now.
    for (int32_t r = rows; r < bh; ++r) memcpy(map + r * bw, map + (rows - 1) * bw, (size_t)bw);
}

// Appends to palettes from *count on. Each attempt writes its slot before it is known to be kept,
// and the next attempt reuses a rejected slot, so both arrays need room for one entry more than
// the palettes kept.
extern "C" void search_palette_luma(PictureControlSet *pcs, ModeDecisionContext *ctx, PaletteInfo *palettes,
                                    uint8_t *palette_sizes, uint32_t *count) {
    const BlockSize    bsize = (BlockSize)ctx->current_geometry->block_size;
    const MacroBlockD *xd    = ctx->current_block->mbd;
    const bool         hbd   = ctx->hbd_md != 0;
    int32_t            bw, bh, rows, cols;
    ryx_av1_get_block_dimensions(bsize, 0, xd, &bw, &bh, &rows, &cols);
    // Per-thread static buffers keep these arrays off the stack. The histogram has room for 10-bit
    // values and the sample buffer for a 64x64 block.
    static thread_local int32_t hist[1 << 10];
    static thread_local int32_t data[kMaxColors * kMaxColors];
    const int32_t               hist_depth = hbd ? 10 : 8;
    int32_t                     colors, lb = INT32_MAX, ub = INT32_MIN;
    if (hbd) {
        // The packed 16-bit input must already hold this superblock's samples when the
        // high-bit-depth path is taken.
        const UdPictureBufferDesc *in  = pcs->input_frame16bit;
        const uint16_t            *src = (const uint16_t *)in->plane_y + (ctx->blk_origin_y + in->origin_y) * in->stride_y +
            ctx->blk_origin_x + in->origin_x;
        colors = count_colors_hbd(src, in->stride_y, rows, cols, (int32_t)pcs->scs->encoder_bit_depth, hist);
        // A single colour needs no palette, and more than 64 are too many for one; the output
        // count then stays as it was.
        if (colors <= 1 || colors > kMaxColors)
            return;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) data[r * cols + c] = src[r * in->stride_y + c];
    } else {
        const UdPictureBufferDesc *in  = pcs->ppcs->enhanced_picture;
        const uint8_t             *src = in->plane_y + (ctx->blk_origin_y + in->origin_y) * in->stride_y +
            ctx->blk_origin_x + in->origin_x;
        colors = count_colors_lbd(src, in->stride_y, rows, cols, hist);
        if (colors <= 1 || colors > kMaxColors)
            return;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) data[r * cols + c] = src[r * in->stride_y + c];
    }
    for (int32_t i = 0; i < rows * cols; ++i) {
        lb = std::min(lb, data[i]);
        ub = std::max(ub, data[i]);
    }
    uint16_t      cache[PALETTE_CACHE_MAX];
    const int32_t cache_size = ryx_av1_get_palette_cache(xd, cache);
    // The size never exceeds the number of colours present, so each pick below finds a bin that is
    // not empty.
    const int32_t max_n      = std::min(colors, (int32_t)PALETTE_MAX_SIZE);
    int32_t       top[PALETTE_MAX_SIZE];
    for (int32_t i = 0; i < max_n; ++i) {
        // Takes the fullest bin and clears it so that the next round finds the runner-up; on a tie
        // the lower value wins. Counts of 5 at 20, 9 at 80 and 9 at 200 give the order 80, 200,
        // 20. The histogram is used up by this.
        int32_t best = 0;
        for (int32_t v = 1; v < (1 << hist_depth); ++v)
            if (hist[v] > hist[best])
                best = v;
        top[i]     = best;
        hist[best] = 0;
    }
    const int32_t bit_depth = hbd ? (int32_t)pcs->scs->encoder_bit_depth : 8;
    // Higher palette levels try only every second size in the first pass: from 8 colours they test
    // 8, 6, 4 and 2.
    const int32_t step      = pcs->ppcs->pd_signals.palette_level <= 1 ? 1 : 2;
    int32_t       centroids[PALETTE_MAX_SIZE];
    for (int32_t n = max_n; n >= 2; n -= step) {
        // Copied for every size because the evaluation snaps and sorts the array in place, while
        // the frequency order in top is needed again.
        memcpy(centroids, top, sizeof(int32_t) * (size_t)n);
        evaluate_palette_candidate(&palettes[*count], &palette_sizes[*count], ctx, bsize, data, centroids, n, cache,
                                   cache_size, bit_depth);
        if (palette_sizes[*count] > 2)
            ++*count;
    }
    for (int32_t n = max_n; n >= 2; --n) {
        // With two colours the extremes are the exact palette, so no clustering is needed.
        if (colors == 2) {
            centroids[0] = lb;
            centroids[1] = ub;
        } else {
            // Starts the centroids at the middles of n equal parts of the value range: from 20 to
            // 100 with n = 4 they are 30, 50, 70 and 90.
            for (int32_t i = 0; i < n; ++i) centroids[i] = lb + (((2 * i + 1) * (ub - lb)) / n) / 2;
            // The slot's own colour map serves as scratch space for the cluster indices; the
            // evaluation that follows replaces them when it accepts the colours.
            ryx_av1_k_means_dim1(data, centroids, palettes[*count].color_idx_map, rows * cols, n,
                                 PALETTE_KMEANS_MAX_ITERATIONS);
        }
        evaluate_palette_candidate(&palettes[*count], &palette_sizes[*count], ctx, bsize, data, centroids, n, cache,
                                   cache_size, bit_depth);
        if (palette_sizes[*count] > 2)
            ++*count;
    }
}
