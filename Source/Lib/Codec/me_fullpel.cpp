/* Full-pel search of a 64x64 block, the zero-motion check and reference pruning. */
#include "me_fullpel.h"

#include "me_sad.h"
#include <stdlib.h>

#include "sad.h"

namespace {

// y fills the high half and x the low half. The 16-bit casts stop the sign of a negative x from
// spilling into y: (-1, 2) packs to 0x0002FFFF.
inline uint32_t pack_mv(int32_t x, int32_t y) { return ((uint32_t)(uint16_t)y << 16) | (uint16_t)x; }

/* Clears search_ref of indexes 1..3 whose distortion exceeds the best by more than pct percent. */
void prune_by(MeContext *ctx, uint32_t pct) {
    // The minimum runs over every slot, including index 0 and slots without a reference, so an
    // unused slot must not hold a small hme_sad.
    uint64_t best = ~0ull;
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 0; r < ME_MAX_REFS; ++r)
            if (ctx->ref_state[l][r].hme_sad < best)
                best = ctx->ref_state[l][r].hme_sad;
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 1; r < ME_MAX_REFS; ++r) {
            MeRefSearchState &s = ctx->ref_state[l][r];
            // Cross-multiplying avoids a division: with pct 50 and a best of 1000, a reference is
            // cleared above 1500.
            if ((uint64_t)pct * best < (s.hme_sad - best) * 100)
                s.search_ref = 0;
        }
}

// Keeps pos + off within -63..size - 1, so a 64-sample block still overlaps the picture by at
// least one sample. With size 640, position 600 and offset 50 the result is 39.
inline int32_t clamp_offset(int32_t pos, int32_t off, int32_t size) {
    if (pos + off < -63)
        return -63 - pos;
    if (pos + off > size - 1)
        return size - 1 - pos;
    return off;
}

} // namespace

extern "C" {

// Must run before fullpel_search_area for the same list and reference, because the search records
// its bests through these pointers. Only the SADs are reset; a vector means something once a
// position has beaten ME_SAD_INIT.
void me_set_current_reference(MeContext *ctx, uint32_t list, uint32_t ref) {
    uint32_t *sad = ctx->sb_best_sad[list][ref];
    uint32_t *mv  = ctx->sb_best_mv[list][ref];
    for (uint32_t k = 0; k < ME_SB_BLOCKS; ++k) sad[k] = ME_SAD_INIT;
    ctx->cur_sad_64x64 = sad + ME_RESULT_64X64, ctx->cur_mv_64x64 = mv + ME_RESULT_64X64;
    ctx->cur_sad_32x32 = sad + ME_RESULT_32X32, ctx->cur_mv_32x32 = mv + ME_RESULT_32X32;
    ctx->cur_sad_16x16 = sad + ME_RESULT_16X16, ctx->cur_mv_16x16 = mv + ME_RESULT_16X16;
    ctx->cur_sad_8x8   = sad + ME_RESULT_8X8, ctx->cur_mv_8x8 = mv + ME_RESULT_8X8;
}

// Tests every position of a window whose top-left vector is (ox, oy) and keeps the best SAD and
// vector per block size. The list and reference arguments select only the search origin; results
// go wherever me_set_current_reference pointed.
void fullpel_search_area(MeContext *ctx, uint32_t list, uint32_t ref, int16_t ox, int16_t oy, uint32_t width,
                         uint32_t height) {
    const MeSearchOrigin &o         = ctx->search_origin_ref[list][ref];
    const uint8_t         subsample = !ctx->fullpel_full_rows;
    // Positions are handled eight at a time and the rest singly: a width of 21 gives 16 batched
    // and 5 single ones.
    const uint32_t        batches   = width & ~7u;
    for (uint32_t i = 0; i < height; ++i) {
        const uint8_t *row = o.ptr + (size_t)i * o.stride;
        for (uint32_t j = 0; j < batches; j += 8) {
            const uint32_t mv = pack_mv(ox + (int32_t)j, oy + (int32_t)i);
            ryx_ext_all_sad_calculation_8x8_16x16(ctx->src_ptr, ctx->src_stride, row + j, o.stride, mv,
                                                  ctx->cur_sad_8x8, ctx->cur_sad_16x16, ctx->cur_mv_8x8,
                                                  ctx->cur_mv_16x16, ctx->eight_sad_16x16, ctx->eight_sad_8x8,
                                                  subsample);
            // Builds the larger sizes from the 16x16 SADs the previous call has just written, so
            // the order is fixed.
            ryx_ext_eight_sad_calculation_32x32_64x64(ctx->eight_sad_16x16, ctx->cur_sad_32x32, ctx->cur_sad_64x64,
                                                      ctx->cur_mv_32x32, ctx->cur_mv_64x64, mv,
                                                      ctx->eight_sad_32x32);
        }
        for (uint32_t j = batches; j < width; ++j) {
            const uint32_t mv = pack_mv(ox + (int32_t)j, oy + (int32_t)i);
            for (uint32_t bi = 0; bi < 4; ++bi)
                for (uint32_t bj = 0; bj < 4; ++bj) {
                    // Raster position is mapped to the result order, in which the four 8x8 blocks
                    // of 16x16 block d start at 4 * d.
                    const uint32_t d = me_16x16_zmap[4 * bi + bj];
                    ryx_ext_sad_calculation_8x8_16x16(
                        ctx->src_ptr + 16 * bi * ctx->src_stride + 16 * bj, ctx->src_stride,
                        row + j + 16 * bi * o.stride + 16 * bj, o.stride, &ctx->cur_sad_8x8[4 * d],
                        &ctx->cur_sad_16x16[d], &ctx->cur_mv_8x8[4 * d], &ctx->cur_mv_16x16[d], mv,
                        &ctx->pos_sad_16x16[d], &ctx->pos_sad_8x8[4 * d], subsample);
                }
            // Needs the SADs of all sixteen 16x16 blocks at this position, hence its place after
            // both loops.
            ryx_ext_sad_calculation_32x32_64x64(ctx->pos_sad_16x16, ctx->cur_sad_32x32, ctx->cur_sad_64x64,
                                                ctx->cur_mv_32x32, ctx->cur_mv_64x64, mv, ctx->pos_sad_32x32);
        }
    }
}

// Compares the search centre with zero motion on every second row, and resets the centre to zero
// when that is no worse. The returned SAD is that of the clamped centre, even after such a reset.
uint64_t me_zero_mv_check(const MeContext *ctx, const uint8_t *ref, uint32_t ref_stride, int32_t x, int32_t y,
                          int32_t ref_width, int32_t ref_height, int16_t *cx, int16_t *cy) {
    const uint32_t z = ryx_nxm_sad_kernel(ctx->src_ptr, 2 * ctx->src_stride, ref, 2 * ref_stride, ctx->blk_h >> 1,
                                          ctx->blk_w);
    *cx = (int16_t)clamp_offset(x, *cx, ref_width);
    *cy = (int16_t)clamp_offset(y, *cy, ref_height);
    // The clamp must come first, as it bounds how far outside the picture this reads. The cast
    // keeps a negative row offset signed when multiplied by the unsigned stride.
    const uint32_t e = ryx_nxm_sad_kernel(ctx->src_ptr, 2 * ctx->src_stride, ref + (ptrdiff_t)*cy * ref_stride + *cx,
                                          2 * ref_stride, ctx->blk_h >> 1, ctx->blk_w);
    if (z * 512u <= e * 512u) // compared as the scaled values are, wrapping included
        *cx = *cy = 0;
    // Doubling makes up for the skipped rows.
    return 2ull * e;
}

void hme_prune_references(MeContext *ctx) {
    // 0xFFFF switches this pruning off.
    if (ctx->prune_ref_enable && ctx->prune_ref_th_hme != 0xFFFF)
        prune_by(ctx, ctx->prune_ref_th_hme);
    if (!ctx->sa_reduce_mode)
        return;
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 0; r < ME_MAX_REFS; ++r) {
            const MeRefSearchState &s = ctx->ref_state[l][r];
            // Small motion with a low SAD takes the first divisor, otherwise a SAD under the
            // second threshold takes the other. If neither holds, the divisor keeps its earlier
            // value.
            if (abs(s.hme_mv_x) <= ctx->sa_reduce_mv_th && abs(s.hme_mv_y) <= ctx->sa_reduce_mv_th &&
                s.hme_sad < ctx->sa_reduce_sad_th1)
                ctx->sa_divisor[l][r] = ctx->sa_reduce_div1;
            else if (s.hme_sad < ctx->sa_reduce_sad_th2)
                ctx->sa_divisor[l][r] = ctx->sa_reduce_div2;
        }
}

// Repeats the pruning with full-pel results, storing them in hme_sad so that prune_by can be
// reused.
void prune_after_fullpel(MeContext *ctx) {
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l] && r < ME_MAX_REFS; ++r) {
            MeRefSearchState &s = ctx->ref_state[l][r];
            if (!s.search_ref) {
                // A large value keeps a reference that was not searched from becoming the best
                // with its old SAD.
                s.hme_sad = 0xFF00000;
                continue;
            }
            uint64_t sum = 0;
            // The 8x8 bests together cover the whole block once. The loop relies on them being the
            // last entries of the array.
            for (uint32_t k = ME_RESULT_8X8; k < ME_SB_BLOCKS; ++k) sum += ctx->sb_best_sad[l][r][k];
            s.hme_sad = sum;
        }
    if (ctx->prune_ref_enable && ctx->prune_ref_th_fullpel != 0xFFFF)
        prune_by(ctx, ctx->prune_ref_th_fullpel);
}

} // extern "C"
