/* Full-pel search of a 64x64 block, the zero-motion check and reference pruning. */
#include "motion/me_fullpel.h"

#include "motion/me_candidates.h"
#include "motion/me_hme.h"
#include "dsp/me_sad.h"
#include "picture/pcs.h"
#include <stdlib.h>
#include <string.h>

#include "dsp/sad.h"

namespace {

// The casts keep a negative x from spilling into the row half: (-1, 2) packs to 0x0002FFFF.
inline uint32_t pack_mv(int32_t x, int32_t y) { return ((uint32_t)(uint16_t)y << 16) | (uint16_t)x; }

/* Clears search_ref of indexes 1..3 whose distortion exceeds the best by more than pct percent. */
void prune_by(MeContext *ctx, uint32_t pct) {
    uint64_t best = ~0ull;
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 0; r < ME_MAX_REFS; ++r)
            if (ctx->ref_state[l][r].hme_sad < best)
                best = ctx->ref_state[l][r].hme_sad;
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 1; r < ME_MAX_REFS; ++r) {
            MeRefSearchState &s = ctx->ref_state[l][r];
            // The loop skips index 0, so each list keeps its first reference. With best 1000 and
            // 50 percent, 1500 stays and 1501 is cleared.
            if ((uint64_t)pct * best < (s.hme_sad - best) * 100)
                s.search_ref = 0;
        }
}

// Keeps pos + off within [-63, size - 1], where a 64-wide block still covers at least one picture
// column or row. At position 1856 in a width of 1920 an offset of 100 becomes 63.
inline int32_t clamp_offset(int32_t pos, int32_t off, int32_t size) {
    if (pos + off < -63)
        return -63 - pos;
    if (pos + off > size - 1)
        return size - 1 - pos;
    return off;
}

} // namespace

extern "C" {

// Points the cur_ arrays into this reference's results, so the kernels update them in place. Must
// run before fullpel_search_area. Only the SADs are reset here; the MVs are cleared once for the
// whole 64x64 block.
void me_set_current_reference(MeContext *ctx, uint32_t list, uint32_t ref) {
    uint32_t *sad = ctx->sb_best_sad[list][ref];
    uint32_t *mv  = ctx->sb_best_mv[list][ref];
    for (uint32_t k = 0; k < ME_SB_BLOCKS; ++k) sad[k] = ME_SAD_INIT;
    ctx->cur_sad_64x64 = sad + ME_RESULT_64X64, ctx->cur_mv_64x64 = mv + ME_RESULT_64X64;
    ctx->cur_sad_32x32 = sad + ME_RESULT_32X32, ctx->cur_mv_32x32 = mv + ME_RESULT_32X32;
    ctx->cur_sad_16x16 = sad + ME_RESULT_16X16, ctx->cur_mv_16x16 = mv + ME_RESULT_16X16;
    ctx->cur_sad_8x8   = sad + ME_RESULT_8X8, ctx->cur_mv_8x8 = mv + ME_RESULT_8X8;
}

// Tries width by height positions. search_origin_ref must already point at the samples for (ox,
// oy), since the MVs come from ox and oy but the samples from that pointer. Bests carry over
// between calls until me_set_current_reference resets them.
void fullpel_search_area(MeContext *ctx, uint32_t list, uint32_t ref, int16_t ox, int16_t oy, uint32_t width,
                         uint32_t height) {
    const MeSearchOrigin &o         = ctx->search_origin_ref[list][ref];
    const uint8_t         subsample = !ctx->fullpel_full_rows;
    const uint32_t        batches   = width & ~7u;
    for (uint32_t i = 0; i < height; ++i) {
        const uint8_t *row = o.ptr + (size_t)i * o.stride;
        for (uint32_t j = 0; j < batches; j += 8) {
            const uint32_t mv = pack_mv(ox + (int32_t)j, oy + (int32_t)i);
            ryx_ext_all_sad_calculation_8x8_16x16(ctx->src_ptr, ctx->src_stride, row + j, o.stride, mv,
                                                  ctx->cur_sad_8x8, ctx->cur_sad_16x16, ctx->cur_mv_8x8,
                                                  ctx->cur_mv_16x16, ctx->eight_sad_16x16, ctx->eight_sad_8x8,
                                                  subsample);
            ryx_ext_eight_sad_calculation_32x32_64x64(ctx->eight_sad_16x16, ctx->cur_sad_32x32, ctx->cur_sad_64x64,
                                                      ctx->cur_mv_32x32, ctx->cur_mv_64x64, mv,
                                                      ctx->eight_sad_32x32);
        }
        for (uint32_t j = batches; j < width; ++j) {
            const uint32_t mv = pack_mv(ox + (int32_t)j, oy + (int32_t)i);
            for (uint32_t bi = 0; bi < 4; ++bi)
                for (uint32_t bj = 0; bj < 4; ++bj) {
                    // Results are kept in z-order, so the four 8x8 blocks of 16x16 block d lie at
                    // 4 * d.
                    const uint32_t d = me_16x16_zmap[4 * bi + bj];
                    ryx_ext_sad_calculation_8x8_16x16(
                        ctx->src_ptr + 16 * bi * ctx->src_stride + 16 * bj, ctx->src_stride,
                        row + j + 16 * bi * o.stride + 16 * bj, o.stride, &ctx->cur_sad_8x8[4 * d],
                        &ctx->cur_sad_16x16[d], &ctx->cur_mv_8x8[4 * d], &ctx->cur_mv_16x16[d], mv,
                        &ctx->pos_sad_16x16[d], &ctx->pos_sad_8x8[4 * d], subsample);
                }
            ryx_ext_sad_calculation_32x32_64x64(ctx->pos_sad_16x16, ctx->cur_sad_32x32, ctx->cur_sad_64x64,
                                                ctx->cur_mv_32x32, ctx->cur_mv_64x64, mv, ctx->pos_sad_32x32);
        }
    }
}

// Compares the block's SAD at zero motion with the one at the clamped centre and moves the centre
// to zero when that is no worse. ref has to point at the block's own position in the reference.
// Both SADs take every second row, through doubled strides and half the height.
uint64_t me_zero_mv_check(const MeContext *ctx, const uint8_t *ref, uint32_t ref_stride, int32_t x, int32_t y,
                          int32_t ref_width, int32_t ref_height, int16_t *cx, int16_t *cy) {
    const uint32_t z = ryx_nxm_sad_kernel(ctx->src_ptr, 2 * ctx->src_stride, ref, 2 * ref_stride, ctx->blk_h >> 1,
                                          ctx->blk_w);
    *cx = (int16_t)clamp_offset(x, *cx, ref_width);
    *cy = (int16_t)clamp_offset(y, *cy, ref_height);
    const uint32_t e = ryx_nxm_sad_kernel(ctx->src_ptr, 2 * ctx->src_stride, ref + (ptrdiff_t)*cy * ref_stride + *cx,
                                          2 * ref_stride, ctx->blk_h >> 1, ctx->blk_w);
    if (z * 512u <= e * 512u) // compared as the scaled values are, wrapping included
        *cx = *cy = 0;
    // Doubled to stand for all rows. It is the SAD of the clamped centre even when zero motion
    // replaced it.
    return 2ull * e;
}

void hme_prune_references(MeContext *ctx) {
    if (ctx->prune_ref_enable && ctx->prune_ref_th_hme != 0xFFFF)
        prune_by(ctx, ctx->prune_ref_th_hme);
    if (!ctx->sa_reduce_mode)
        return;
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 0; r < ME_MAX_REFS; ++r) {
            const MeRefSearchState &s = ctx->ref_state[l][r];
            if (abs(s.hme_mv_x) <= ctx->sa_reduce_mv_th && abs(s.hme_mv_y) <= ctx->sa_reduce_mv_th &&
                s.hme_sad < ctx->sa_reduce_sad_th1)
                ctx->sa_divisor[l][r] = ctx->sa_reduce_div1;
            else if (s.hme_sad < ctx->sa_reduce_sad_th2)
                ctx->sa_divisor[l][r] = ctx->sa_reduce_div2;
        }
}

// Replaces the HME distortion by the sum of the 64 best 8x8 SADs, so that prune_by now compares
// full-pel results.
void prune_after_fullpel(MeContext *ctx) {
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l] && r < ME_MAX_REFS; ++r) {
            MeRefSearchState &s = ctx->ref_state[l][r];
            // A skipped reference may still hold an earlier block's SADs in sb_best_sad, so they
            // are not summed. The substitute is far above a real sum, which is at most 64 * 64 *
            // 255 = 1044480.
            if (!s.search_ref) {
                s.hme_sad = 0xFF00000;
                continue;
            }
            uint64_t sum = 0;
            for (uint32_t k = ME_RESULT_8X8; k < ME_SB_BLOCKS; ++k) sum += ctx->sb_best_sad[l][r][k];
            s.hme_sad = sum;
        }
    if (ctx->prune_ref_enable && ctx->prune_ref_th_fullpel != 0xFFFF)
        prune_by(ctx, ctx->prune_ref_th_fullpel);
}

namespace {

/* Area factor (x10) by HME distortion for the levels 1..3. */
uint32_t hme_sad_factor10(uint8_t level, int32_t s) {
    static const uint8_t f[3][4] = {{10, 30, 40, 50}, {10, 25, 35, 45}, {10, 20, 25, 35}};
    const int            k       = s <= 8192 ? 0 : s <= 12288 ? 1 : s <= 16384 ? 2 : 3;
    // Level 2 with a distortion of 10000 gives 25, which makes each side of the area 2.5 times as
    // long. Level 0 has no row, so the caller tests for it first.
    return f[level - 1][k];
}

inline uint32_t round_up8(uint32_t v) { return (v + 7) & ~7u; }
inline uint32_t round_down_to8(uint32_t v) { return v & ~7u; }

/* Clamps an origin into [-63, size - 1] and the length to the picture; the searched width is a
 * multiple of 8 from 8 on. */
void place(int32_t pos, int32_t size, int16_t *off, uint32_t *len) {
    if (pos + *off < -63)
        *off = (int16_t)(-63 - pos);
    if (pos + *off > size - 1)
        *off = (int16_t)(size - 1 - pos);
    // The start has been moved by now, so the length is cut only at the far edge: position 1856,
    // offset 40 and length 32 in a width of 1920 leave 24.
    if (pos + *off + (int32_t)*len > size)
        *len = (uint32_t)(size - pos - *off < 1 ? 1 : size - pos - *off);
}

} // namespace

// For each reference still marked for search, takes the HME result as centre, sizes an area around
// it and searches it. The size starts from temporal distance, is changed by motion, distortion and
// divisor, and is then fitted to the picture.
void full_pel_search_per_reference(MeContext *ctx, int32_t x, int32_t y, int32_t pw, int32_t ph,
                                   const uint16_t dist[ME_MAX_LISTS][ME_MAX_REFS], int32_t hist_diff,
                                   uint8_t resolution_class) {
    for (uint32_t l = 0; l < ctx->num_lists; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
            MeRefSearchState &st = ctx->ref_state[l][r];
            if (!st.search_ref)
                continue;
            int16_t        cx = st.hme_mv_x, cy = st.hme_mv_y;
            const uint32_t g  = ctx->me_type == ME_TYPE_TF ? dist[l][r] : scale_five_eighths(dist[l][r]);
            uint32_t       w  = (uint32_t)ctx->sa_min_w * g, h = (uint32_t)ctx->sa_min_h * g;
            w                 = w < ctx->sa_max_w ? w : ctx->sa_max_w;
            h                 = h < ctx->sa_max_h ? h : ctx->sa_max_h;
            if (ctx->sa_boost_enable && (!ctx->sa_boost_first_ref_only || r == 0)) {
                if (abs(cx) > ctx->sa_boost_mv_th)
                    w *= (uint32_t)ctx->sa_boost_mult;
                if (abs(cy) > ctx->sa_boost_mv_th)
                    h *= (uint32_t)ctx->sa_boost_mult;
            }
            // A hist_diff of -1 applies the factor without a further test. Otherwise, for
            // 1920x1080 and class 4, it has to be below 324000 * 3 = 972000.
            if (ctx->sa_hme_sad_level &&
                (hist_diff == -1 ||
                 (uint32_t)hist_diff < (uint32_t)(pw * ph * 20 / 128) * (uint32_t)(7 - resolution_class))) {
                const uint32_t f = hme_sad_factor10(ctx->sa_hme_sad_level, (int32_t)(uint32_t)st.hme_sad);
                w                = w * f / 10;
                h                = h * f / 10;
            }
            const uint32_t div = ctx->sa_divisor[l][r] ? ctx->sa_divisor[l][r] : 1;
            // Rounds the width up to a multiple of 8 to suit the batched search: 20 with divisor 2
            // gives 10, then 16. The height is at least 3.
            uint32_t       wp  = (w / div > 1 ? w / div : 1) + 7;
            wp &= ~7u;
            uint32_t hp = h / div > 3 ? h / div : 3;
            if (ctx->zz_sad_th && ctx->zz_sad[l][r] < ctx->zz_sad_th / 6) {
                wp = hp = 1;
            } else {
                uint64_t q = ~0ull;
                uint32_t k = 1;
                if ((cx || cy) && ctx->is_reference) {
                    const UdPictureBufferDesc *ref = ctx->ref_pics[l][r].full;
                    const uint8_t *p = ref->plane_y + (ptrdiff_t)(ref->origin_y + y) * ref->stride_y + ref->origin_x + x;
                    q = me_zero_mv_check(ctx, p, ref->stride_y, x, y, ref->width, ref->height, &cx, &cy);
                    k = (cx == 0 && cy == 0) ? 0 : 1;
                }
                // The second case reads the 64x64 SAD of list 0, reference 0, which comes first in
                // this loop. Halving can leave a width of 4, which the search then handles one
                // position at a time.
                if (ctx->sa_reduce_mode == 2) {
                    if ((k == 1 && q < 576) || (ctx->is_reference && st.hme_sad < 576))
                        hp /= 2;
                    else if ((l || r) && ctx->sb_best_sad[0][0][0] < 5000)
                        hp >>= 1, wp >>= 1;
                }
            }
            // Done before the probe below, not after it, so that the probe's result stays in the
            // running bests.
            me_set_current_reference(ctx, l, r);
            const UdPictureBufferDesc *ref    = ctx->ref_pics[l][r].full;
            auto                       origin = [&](int16_t ox, int16_t oy) {
                return ref->plane_y + (ptrdiff_t)(ref->origin_y + y + oy) * ref->stride_y + ref->origin_x + x + ox;
            };
            // Tries the centre alone and uses the spread of its 8x8 SADs to resize the area; an
            // area of 24 positions or fewer keeps its size.
            if (ctx->sa_adjust_enable && wp * hp > 24) {
                ctx->search_origin_ref[l][r] = {(uint8_t *)origin(cx, cy), ref->stride_y};
                fullpel_search_area(ctx, l, r, cx, cy, 1, 1);
                const uint32_t mean   = *ctx->cur_sad_64x64 >> 6;
                uint32_t       spread = 0;
                for (int k = 0; k < 64; ++k) {
                    // A SAD below the mean wraps, but its square modulo 2^32 is still right: -3
                    // gives 9.
                    const uint32_t d = ctx->cur_sad_8x8[k] - mean;
                    spread += d * d; // wrapping, as the 32-bit sum is defined
                }
                spread >>= 6;
                // A 32x32 area becomes 48x48 above the high threshold, 8x8 below the low one and
                // 16x16 below the middle one.
                if (spread > ctx->sa_adjust_hi_th) {
                    wp = round_down_to8(((3 * wp / 2) > 1 ? 3 * wp / 2 : 1) + 7);
                    hp = (3 * hp / 2) > 1 ? 3 * hp / 2 : 1;
                } else if (spread < ctx->sa_adjust_lo_th) {
                    wp = round_up8((wp & ~3u) < 4 ? 1 : wp >> 2);
                    hp = (hp >> 2) > 3 ? hp >> 2 : 3;
                } else if (spread < ctx->sa_adjust_mid_th) {
                    wp = round_up8(wp >> 1);
                    hp = (hp >> 1) > 3 ? hp >> 1 : 3;
                }
            }
            // Centres the area: width 16 around 5 runs from -3 to 12.
            int16_t ox = (int16_t)(cx - (int16_t)(wp >> 1)), oy = (int16_t)(cy - (int16_t)(hp >> 1));
            place(x, pw, &ox, &wp);
            place(y, ph, &oy, &hp);
            // Cutting at the picture edge can leave an uneven width; 13 becomes 8, while 5 stays
            // and is searched position by position.
            const uint32_t width = wp < 8 ? wp : wp & ~7u;
            ctx->search_origin_ref[l][r] = {(uint8_t *)origin(ox, oy), ref->stride_y};
            fullpel_search_area(ctx, l, r, ox, oy, width, hp);
        }
}

// Runs the whole estimation of one 64x64 block: reset, hierarchical search, full-pel search, then
// candidates and statistics. A temporal-filter task returns before the candidates, leaving its
// results in the context.
int32_t ryx_aom_motion_estimation_sb(PictureParentControlSet *ppcs, uint32_t sb_index, uint32_t sb_origin_x,
                                     uint32_t sb_origin_y, MeContext *ctx, const UdPictureBufferDesc *input) {
    ctx->blk_w = me_block_extent(input->width, sb_origin_x);
    ctx->blk_h = me_block_extent(input->height, sb_origin_y);
    if (ctx->enable_hme) {
        memset(ctx->hme_l0_mv_x, 0, sizeof(ctx->hme_l0_mv_x)), memset(ctx->hme_l0_mv_y, 0, sizeof(ctx->hme_l0_mv_y));
        memset(ctx->hme_l1_mv_x, 0, sizeof(ctx->hme_l1_mv_x)), memset(ctx->hme_l1_mv_y, 0, sizeof(ctx->hme_l1_mv_y));
        memset(ctx->hme_l2_mv_x, 0, sizeof(ctx->hme_l2_mv_x)), memset(ctx->hme_l2_mv_y, 0, sizeof(ctx->hme_l2_mv_y));
    }
    memset(ctx->sb_best_mv, 0, sizeof(ctx->sb_best_mv));
    uint16_t dist[ME_MAX_LISTS][ME_MAX_REFS] = {};
    // Resets every slot, not just the num_refs in use, because the pruning loops scan them all.
    // hme_sad starts at the largest 32-bit value so that an unused slot does not pass for the
    // best.
    for (uint32_t l = 0; l < ME_MAX_LISTS; ++l)
        for (uint32_t r = 0; r < ME_MAX_REFS; ++r) {
            MeRefSearchState &s = ctx->ref_state[l][r];
            if (ctx->me_type != ME_TYPE_TF)
                s.list_index = (uint8_t)l;
            s.ref_index  = (uint8_t)r;
            s.search_ref = 1;
            s.hme_sad    = 0xFFFFFFFF;
            ctx->sa_divisor[l][r] = 1;
            ctx->zz_sad[l][r]     = 0xFFFFFFFF;
            for (auto &p : ctx->prehme_results[l][r]) p.valid = 0;
            const uint64_t a = ppcs->picture_number, b = ctx->ref_pics[l][r].picture_number;
            dist[l][r]       = (uint16_t)(a > b ? a - b : b - a);
        }
    memset(ctx->prehme_searched, 0, sizeof(ctx->prehme_searched));
    const int32_t x = (int32_t)sb_origin_x, y = (int32_t)sb_origin_y;
    hme_zero_motion_check(ctx, x, y, ppcs->hierarchical_levels, 0);
    if (ctx->prehme_enable)
        prehme_search(ctx, x, y, dist);
    if (ctx->enable_hme) {
        if (ctx->enable_hme_level0)
            hme_level0(ctx, x, y, dist);
        if (ctx->enable_hme_level1)
            hme_level1(ctx, x, y);
        if (ctx->enable_hme_level2)
            hme_level2(ctx, x, y);
    }
    hme_choose_results(ctx);
    // The match is already close enough: tf_me_exit_th becomes 255 and no full-pel search runs, so
    // sb_best_sad is not updated for this block.
    if (ctx->me_type == ME_TYPE_TF && ctx->ref_state[0][0].hme_sad < ctx->tf_hme_sad_th) {
        ctx->tf_me_exit_th = 255;
        return 0;
    }
    const uint8_t res_class = ppcs->scs ? ppcs->scs->input_resolution : 0;
    // The first pruning has to precede the search it shortens, and the second has to precede the
    // builders, which leave out references with search_ref cleared.
    if (ctx->enable_hme && ctx->me_type != ME_TYPE_TF) {
        hme_prune_references(ctx);
        full_pel_search_per_reference(ctx, x, y, input->width, input->height, dist, -1, res_class);
        if (ctx->prune_ref_enable)
            prune_after_fullpel(ctx);
    } else {
        full_pel_search_per_reference(ctx, x, y, input->width, input->height, dist, -1, res_class);
    }
    if (ctx->me_type == ME_TYPE_TF)
        return 0;
    MotionEstimationData *me     = ppcs->me_data;
    MeSbResults          *res    = me->me_results[sb_index];
    const uint32_t        blocks = ppcs->enable_me_8x8 ? ME_SB_BLOCKS : ppcs->enable_me_16x16 ? 21 : 5;
    // Picks the builder by reference counts: 1 and 0 take the single one, 1 and 1 the one per
    // list, and 4 and 3, for example, the general one.
    if (ctx->num_refs[0] == 1 && (ctx->num_lists < 2 || ctx->num_refs[1] == 0))
        build_me_candidates_single(ctx, res, me, blocks);
    else if (ctx->num_lists == 2 && ctx->num_refs[0] == 1 && ctx->num_refs[1] == 1)
        build_me_candidates_one_per_list(ctx, res, me, blocks);
    else
        build_me_candidates(ctx, res, me, blocks, ppcs->scs ? ppcs->scs->ref_controls.restrict_pairs : 0);
    // Has to follow the builders, which fill block_best_sad.
    compute_me_sb_statistics(ctx, ppcs, sb_index, ctx->blk_w * ctx->blk_h, res_class);
    ppcs->me_sb_flag[sb_index] = 0;
    if (ppcs->pd_signals.gm_ctrls.enabled)
        ppcs->me_sb_flag[sb_index] = me_sb_motion_flag(ctx, res, me, blocks, res_class);
    return 0;
}

} // extern "C"
