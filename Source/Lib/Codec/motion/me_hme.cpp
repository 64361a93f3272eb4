/* Hierarchical motion estimation of a 64x64 block. */
#include "motion/me_hme.h"

#include <stdlib.h>

#include "base/ryx_log.h"
#include "dsp/sad.h"

namespace {

/* One search of a level: the block against every position of the area, its best MV and SAD. */
struct LevelSearch {
    // The block pointer, position and size are all in samples of the level's own resolution, so
    // callers shift full-resolution values right by 2 or 1 before filling them in.
    const uint8_t             *src;
    uint32_t                   src_stride;
    const UdPictureBufferDesc *ref;
    int32_t                    x, y; /* block position at the level */
    uint32_t                   blk_w, blk_h;
    // When false, every other row is compared and the SAD doubled, which keeps it on the scale of
    // a full-row SAD.
    bool                       full_rows;
    int32_t                    lowest; /* -63 at full resolution, else 1 - margin */
    bool                       round_width = true; /* pre-HME regions keep their width */
    uint8_t                    skip_line   = 0;

    /* Area of width w (already a multiple of 8 or narrower) and height h at offset (ox, oy). */
    void run(int32_t ox, int32_t oy, int32_t w, int32_t h, int16_t *mv_x, int16_t *mv_y, uint64_t *sad) const {
        // Clamping comes before rounding because it can shorten the area. A width cut to 45 is
        // then searched as 40, while one of 5 stays 5, so rounding cannot empty the area.
        clamp(x, ref->origin_x, ref->width, &ox, &w);
        clamp(y, ref->origin_y, ref->height, &oy, &h);
        const int32_t  width  = w < 8 || !round_width ? w : w & ~7;
        const uint32_t stride = ref->stride_y;
        // Points at the reference block for the first position of the clamped area. The cast to
        // ptrdiff_t precedes the multiplication because the stride is unsigned.
        const uint8_t *r      = ref->plane_y + (ptrdiff_t)(ref->origin_y + y + oy) * stride + ref->origin_x + x + ox;
        const uint32_t k      = full_rows ? 1 : 2;
        uint64_t       best   = 0;
        int16_t        bx = 0, by = 0;
        // Halved height with doubled strides skips alternate rows of the block only. The returned
        // bx and by count positions from the clamped corner, which is why the clamped ox and oy
        // are added to them afterwards.
        ryx_sad_loop_kernel(src, src_stride * k, r, stride * k, blk_h / k, blk_w, &best, &bx, &by, stride, skip_line,
                            (int16_t)width, (int16_t)h);
        *sad  = full_rows ? best : 2 * best;
        *mv_x = (int16_t)(ox + bx);
        *mv_y = (int16_t)(oy + by);
    }

    // Moves an offset that starts too far out back to the limit, then shortens the length at the
    // far edge. With pos 600, size 640, offset -8 and length 64, the area would end at 656, so the
    // length becomes 48. A start moved in from the low side keeps its length.
    void clamp(int32_t pos, int32_t margin, int32_t size, int32_t *off, int32_t *len) const {
        // Only the value -63 is tested; anything else selects the limit taken from the picture
        // margin. At -63 a 64-sample block still overlaps the picture by one sample.
        const int32_t low = lowest == -63 ? -63 : 1 - margin;
        if (pos + *off < low)
            *off = low - pos;
        if (pos + *off > size - 1)
            *off = size - 1 - pos;
        // At least one position remains, so the kernel still yields a result for a block at the
        // far border.
        if (pos + *off + *len > size)
            *len = size - pos - *off < 1 ? 1 : size - pos - *off;
    }
};

// Clears the low three bits. Callers add 7 first to round up: 12 gives 19, then 16.
inline int32_t round_down8(int32_t v) { return v & ~7; }

// Visits the regions row by row, with i the horizontal index and j the vertical one. The order
// decides ties, since the comparisons made through it are strict.
template <class F> void for_each_region(const MeContext *ctx, F f) {
    for (uint32_t j = 0; j < ctx->hme_l0_regions_y; ++j)
        for (uint32_t i = 0; i < ctx->hme_l0_regions_x; ++i) f(i, j);
}

template <class T> void set_all_regions(T (&a)[ME_HME_REGIONS][ME_HME_REGIONS], T v) {
    for (auto &row : a)
        for (auto &e : row) e = v;
}

// Fills the whole region array with one result, including entries beyond the region counts in use,
// so later stages can read any region of a reference that was not searched.
void set_level(MeContext *ctx, int level, uint32_t l, uint32_t r, int16_t mx, int16_t my, uint64_t sad) {
    int16_t(*xs)[ME_HME_REGIONS] = level == 0 ? ctx->hme_l0_mv_x[l][r] : level == 1 ? ctx->hme_l1_mv_x[l][r]
                                                                                     : ctx->hme_l2_mv_x[l][r];
    int16_t(*ys)[ME_HME_REGIONS] = level == 0 ? ctx->hme_l0_mv_y[l][r] : level == 1 ? ctx->hme_l1_mv_y[l][r]
                                                                                     : ctx->hme_l2_mv_y[l][r];
    uint64_t(*ss)[ME_HME_REGIONS] = level == 0 ? ctx->hme_l0_sad[l][r] : level == 1 ? ctx->hme_l1_sad[l][r]
                                                                                      : ctx->hme_l2_sad[l][r];
    for (int a = 0; a < ME_HME_REGIONS; ++a)
        for (int b = 0; b < ME_HME_REGIONS; ++b) xs[a][b] = mx, ys[a][b] = my, ss[a][b] = sad;
}

} // namespace

extern "C" {

// A distance of 1 gives 0 + 1 = 1, 3 gives 1 + 1 = 2 and 8 gives 5, so a non-zero distance does
// not scale a search area down to nothing.
uint16_t scale_five_eighths(uint16_t d) { return (uint16_t)(((d * 5) >> 3) + ((d & 7) ? 1 : 0)); }

// Fills zz_sad, which the pre-HME and the first two levels read for their zero-motion shortcuts,
// so it has to run before them. Index 0 of a list is not pruned here.
void hme_zero_motion_check(MeContext *ctx, int32_t x, int32_t y, uint8_t hierarchical_levels,
                           uint8_t near_references) {
    if (!ctx->zz_sad_th && !ctx->zz_sad_keep_first_th)
        return;
    uint32_t m = 0xFFFFFFFF;
    for (uint32_t l = 0; l < ctx->num_lists; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
            // The base layer does not measure list 1.
            if (!(ctx->temporal_layer > 0 || l == 0))
                continue;
            const UdPictureBufferDesc *ref = ctx->ref_pics[l][r].full;
            const uint8_t *p = ref->plane_y + (ptrdiff_t)(ref->origin_y + y) * ref->stride_y + ref->origin_x + x;
            // Compares every other row and doubles the sum, whatever hme_full_rows says.
            const uint32_t s = 2 * ryx_nxm_sad_kernel(ctx->src_ptr, 2 * ctx->src_stride, p, 2u * ref->stride_y,
                                                      ctx->blk_h >> 1, ctx->blk_w);
            // Normalises to 4096 samples so that blocks cut by the picture edge meet the same
            // thresholds. For a 64x64 block of 8-bit samples the product peaks at 1044480 * 4096 =
            // 4278190080, which still fits in 32 bits.
            ctx->zz_sad[l][r] = s * 4096u / (ctx->blk_w * ctx->blk_h);
            if (ctx->zz_sad[l][r] < m)
                m = ctx->zz_sad[l][r];
        }
    // Drops references whose SAD exceeds the smallest one by more than zz_prune_pct percent: with
    // m = 1000 and 50 percent, anything above 1500 goes. With m = 0 any non-zero SAD goes. The
    // layer test also guarantees that list 1 was measured, so the subtraction cannot wrap.
    if (ctx->temporal_layer > 0 && m < ctx->zz_prune_th)
        for (uint32_t l = 0; l < ctx->num_lists; ++l)
            for (uint32_t r = 1; r < ctx->num_refs[l]; ++r)
                if ((uint64_t)m * ctx->zz_prune_pct < (uint64_t)(ctx->zz_sad[l][r] - m) * 100)
                    ctx->ref_state[l][r].search_ref = 0;
    const uint32_t k = ctx->zz_sad_keep_first_th;
    // When both nearest references already match well without motion, only index 0 of each list
    // stays searchable. This applies to layers at or above hierarchical_levels and needs both
    // lists.
    if (k && hierarchical_levels && ctx->num_lists == 2 && ctx->temporal_layer >= hierarchical_levels &&
        near_references && ctx->zz_sad[0][0] < k && ctx->zz_sad[1][0] < k)
        for (uint32_t l = 0; l < 2; ++l)
            for (uint32_t r = 1; r < ME_MAX_REFS; ++r) ctx->ref_state[l][r].search_ref = 0;
}

// Searches a grid of regions around zero motion on the sixteenth-resolution picture and stores
// vectors in full-resolution samples. The shortcuts are tried in order, so a zero-motion or
// pre-HME match is taken even for a reference whose search_ref is 0.
void hme_level0(MeContext *ctx, int32_t x, int32_t y, const uint16_t dist[ME_MAX_LISTS][ME_MAX_REFS]) {
    for (uint32_t l = 0; l < ctx->num_lists; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
            // Uses a quarter of the threshold that prehme_search applies: with zz_sad_th at 4096,
            // the pre-HME skips its search below 4096 and this level below 1024.
            if (ctx->zz_sad_th && ctx->zz_sad[l][r] < (ctx->zz_sad_th >> 2)) {
                set_level(ctx, 0, l, r, 0, 0, 0);
                continue;
            }
            if (ctx->hme_copy_th) {
                const PreHmeResult *pre = ctx->prehme_results[l][r];
                const int           b   = pre[1].sad < pre[0].sad ? 1 : 0;
                // prehme_search raises this flag only where it ran the kernel; the zero-motion and
                // mirrored results it writes do not raise it.
                if (ctx->prehme_searched[l][r][b] && pre[b].sad < ctx->hme_copy_th / 16) {
                    set_level(ctx, 0, l, r, pre[b].mv_x, pre[b].mv_y, pre[b].sad);
                    continue;
                }
            }
            if (!ctx->ref_state[l][r].search_ref) {
                // The huge SAD keeps a pruned reference from being chosen over one that was
                // searched.
                set_level(ctx, 0, l, r, 0, 0, 0xFFFFFFFF);
                continue;
            }
            if (ctx->temporal_layer == 0 && l == 1)
                continue;
            // The reduction below divides the limits in the context itself, so they are saved here
            // and must be put back before the next reference. An exit added between the two would
            // shrink the areas of later references.
            const uint16_t saved[4] = {ctx->hme_l0_sa_min_w, ctx->hme_l0_sa_min_h, ctx->hme_l0_sa_max_w,
                                       ctx->hme_l0_sa_max_h};
            if (ctx->sa_reduce_mode && ctx->sa_reduce_hme_l0) {
                uint32_t a = 1, b = 1;
                const uint32_t small = ctx->hme_l0_mv_small_th, large = ctx->hme_l0_mv_large_th;
                // Reference (0, 0) is handled first in these loops, so its vector is available to
                // steer the others. With a and b left at 1, the limits are divided by r + 1, which
                // leaves index 0 unchanged.
                if (!(l == 0 && r == 0) && small && large) {
                    const int32_t fx = abs(ctx->hme_l0_mv_x[0][0][0][0]), fy = abs(ctx->hme_l0_mv_y[0][0][0][0]);
                    // Motion that is clearly along one axis keeps the smaller divisor on that
                    // axis. With small 20, large 60 and a first vector of (80, 5), a is 1 and b is
                    // 2, so index 1 searches half the width and a third of the height.
                    a = (uint32_t)fx > large && (uint32_t)fy < small ? 1 : 2;
                    b = (uint32_t)fx < small && (uint32_t)fy > large ? 1 : 2;
                    // Mode 2 cuts harder when the first reference barely moved: index 1 is then
                    // divided by 5 both ways.
                    if (ctx->sa_reduce_mode == 2 && (uint32_t)fx < 3 * small && (uint32_t)fy < 3 * small)
                        a = b = 4;
                }
                ctx->hme_l0_sa_min_w = (uint16_t)(ctx->hme_l0_sa_min_w / (r + a));
                ctx->hme_l0_sa_max_w = (uint16_t)(ctx->hme_l0_sa_max_w / (r + a));
                ctx->hme_l0_sa_min_h = (uint16_t)(ctx->hme_l0_sa_min_h / (r + b));
                ctx->hme_l0_sa_max_h = (uint16_t)(ctx->hme_l0_sa_max_h / (r + b));
            }
            const uint32_t f  = scale_five_eighths(dist[l][r]);
            const uint32_t rx = ctx->hme_l0_regions_x, ry = ctx->hme_l0_regions_y;
            // The minimum grows with distance up to the maximum, both shared among the regions. A
            // minimum width of 32 over two regions at distance 8 gives 16 * 5 = 80, used as is if
            // the maximum per region is 96.
            uint32_t       w  = (ctx->hme_l0_sa_min_w / rx) * f;
            w                 = w < (uint32_t)(ctx->hme_l0_sa_max_w / rx) ? w : ctx->hme_l0_sa_max_w / rx;
            // Rounding follows the cap and may pass it: a cap of 100 becomes 112.
            w                 = (w + 15) & ~15u;
            uint32_t h        = (ctx->hme_l0_sa_min_h / ry) * f;
            h                 = h < (uint32_t)(ctx->hme_l0_sa_max_h / ry) ? h : ctx->hme_l0_sa_max_h / ry;
            const int32_t wr  = round_down8((int32_t)w + 7);
            const LevelSearch s{ctx->sixteenth_src_ptr, ctx->sixteenth_src_stride, ctx->ref_pics[l][r].sixteenth,
                                x >> 2, y >> 2, ctx->blk_w >> 2, ctx->blk_h >> 2, ctx->hme_full_rows != 0, 0};
            for_each_region(ctx, [&](uint32_t i, uint32_t j) {
                // Lays the regions side by side and centred on zero motion. Two columns of width
                // 80 start at -80 and 0.
                const int32_t ox = (int32_t)i * wr - (int32_t)(rx * wr) / 2;
                const int32_t oy = (int32_t)(j * h) - (int32_t)(h * ry) / 2;
                int16_t       mx, my;
                uint64_t      sad;
                s.run(ox, oy, wr, (int32_t)h, &mx, &my, &sad);
                // Vectors are kept in full-resolution samples at all levels, hence the factor 4.
                ctx->hme_l0_mv_x[l][r][i][j] = (int16_t)(4 * mx);
                ctx->hme_l0_mv_y[l][r][i][j] = (int16_t)(4 * my);
                ctx->hme_l0_sad[l][r][i][j]  = sad;
            });
            // Restores the limits before either of the exits below.
            ctx->hme_l0_sa_min_w = saved[0], ctx->hme_l0_sa_min_h = saved[1];
            ctx->hme_l0_sa_max_w = saved[2], ctx->hme_l0_sa_max_h = saved[3];
            if (!ctx->prehme_enable)
                continue;
            // The replacement below covers the 2x2 layout alone.
            if (rx != 2 || ry != 2) {
                assert_message(0, "update other quadrant sizes");
                continue;
            }
            // The worst level-0 region takes the better pre-HME result when that is smaller.
            uint32_t wi = 0, wj = 0;
            for_each_region(ctx, [&](uint32_t i, uint32_t j) {
                if (ctx->hme_l0_sad[l][r][i][j] > ctx->hme_l0_sad[l][r][wi][wj])
                    wi = i, wj = j;
            });
            const PreHmeResult *pre = ctx->prehme_results[l][r];
            const PreHmeResult &p   = pre[1].sad < pre[0].sad ? pre[1] : pre[0];
            // Replacing the worst region lets the next level refine the pre-HME vector without
            // losing a better region. A reference given SAD 0 by the pre-HME zero-motion shortcut
            // puts the zero vector here.
            if (p.sad < ctx->hme_l0_sad[l][r][wi][wj]) {
                ctx->hme_l0_mv_x[l][r][wi][wj] = p.mv_x;
                ctx->hme_l0_mv_y[l][r][wi][wj] = p.mv_y;
                ctx->hme_l0_sad[l][r][wi][wj]  = p.sad;
            }
        }
}

// Gives each reference two candidate vectors in full-resolution samples, searched or derived, then
// prunes by the better of the two. List 0 must come first because list 1 can reuse its results.
void prehme_search(MeContext *ctx, int32_t x, int32_t y, const uint16_t dist[ME_MAX_LISTS][ME_MAX_REFS]) {
    uint64_t m = 0xFFFFFFFF;
    for (uint32_t l = 0; l < ctx->num_lists; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
            PreHmeResult *res = ctx->prehme_results[l][r];
            if (ctx->temporal_layer == 0 && l == 1) {
                // In the base layer, list 1 takes the opposite of list 0's vector at the same
                // index together with its SAD. The remaining fields are left as they were.
                for (int k = 0; k < 2; ++k) {
                    const PreHmeResult &src = ctx->prehme_results[0][r][k];
                    res[k].mv_x = (int16_t)-src.mv_x, res[k].mv_y = (int16_t)-src.mv_y, res[k].sad = src.sad;
                }
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                PreHmeResult       &out = res[k];
                const PreHmeResult &l0  = ctx->prehme_results[0][r][k];
                if (ctx->zz_sad_th && ctx->zz_sad[l][r] < ctx->zz_sad_th) {
                    // SAD 0 marks the zero vector as good enough; it also pulls the minimum m down
                    // to 0 for the pruning at the end.
                    out.mv_x = out.mv_y = 0, out.sad = 0, out.valid = 1;
                } else if (ctx->prehme_l1_early_exit && l == 1 && l0.valid &&
                           (l0.sad < 1024 || (abs(l0.mv_x) <= 15 && abs(l0.mv_y) <= 15))) {
                    // A list 0 result that matched well, or moved by at most 15 samples on both
                    // axes, is mirrored instead of searching list 1.
                    out.mv_x = (int16_t)-l0.mv_x, out.mv_y = (int16_t)-l0.mv_y, out.sad = l0.sad, out.valid = 1;
                } else if (!ctx->ref_state[l][r].search_ref) {
                    out.mv_x = out.mv_y = 0, out.sad = 0xFFFFFFFF, out.valid = 0;
                } else {
                    const uint32_t f = scale_five_eighths(dist[l][r]);
                    // Both dimensions grow with the scaled distance up to their own maximum,
                    // separately for the two regions.
                    uint32_t       w = f * ctx->prehme_sa_min[k].width, h = f * ctx->prehme_sa_min[k].height;
                    w                = w < ctx->prehme_sa_max[k].width ? w : ctx->prehme_sa_max[k].width;
                    h                = h < ctx->prehme_sa_max[k].height ? h : ctx->prehme_sa_max[k].height;
                    LevelSearch s{ctx->sixteenth_src_ptr, ctx->sixteenth_src_stride, ctx->ref_pics[l][r].sixteenth,
                                  x >> 2, y >> 2, ctx->blk_w >> 2, ctx->blk_h >> 2, ctx->hme_full_rows != 0, 0};
                    // Keeps widths that are not multiples of 8, so a narrow region is not trimmed.
                    s.round_width = false;
                    s.skip_line   = ctx->prehme_skip_search_line;
                    int16_t  mx, my;
                    uint64_t sad;
                    // Starts half the size to the left and above, which centres the region on zero
                    // motion.
                    s.run(-(int32_t)(w >> 1), -(int32_t)(h >> 1), (int32_t)w, (int32_t)h, &mx, &my, &sad);
                    out.sa_w = (int16_t)w, out.sa_h = (int16_t)h;
                    out.mv_x = (int16_t)(4 * mx), out.mv_y = (int16_t)(4 * my), out.sad = sad, out.valid = 1;
                    ctx->prehme_searched[l][r][k] = 1;
                }
            }
            m = res[0].sad < m ? res[0].sad : m;
            m = res[1].sad < m ? res[1].sad : m;
        }
    // Same percentage rule as the zero-motion check: with m = 800 and 50 percent, an index above 0
    // whose better SAD exceeds 1200 is dropped. A threshold of 0 disables it. Index 0 is kept
    // whatever its SAD.
    if (ctx->temporal_layer > 0 && m < ctx->prehme_prune_th)
        for (uint32_t l = 0; l < ctx->num_lists; ++l)
            for (uint32_t r = 1; r < ctx->num_refs[l]; ++r) {
                const PreHmeResult *res  = ctx->prehme_results[l][r];
                const uint64_t      best = res[0].sad < res[1].sad ? res[0].sad : res[1].sad;
                if (ctx->ref_state[l][r].search_ref && m * (uint64_t)ctx->prehme_prune_pct < (best - m) * 100)
                    ctx->ref_state[l][r].search_ref = 0;
            }
}

// Refines the level-0 vector of each region on the quarter-resolution picture, so hme_level0 must
// have filled those results for the current block.
void hme_level1(MeContext *ctx, int32_t x, int32_t y) {
    for (uint32_t l = 0; l < ctx->num_lists; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
            if (!(ctx->temporal_layer > 0 || l == 0))
                continue;
            if (ctx->zz_sad_th && ctx->zz_sad[l][r] < (ctx->zz_sad_th >> 2)) {
                set_level(ctx, 1, l, r, 0, 0, 0);
                continue;
            }
            if (!ctx->ref_state[l][r].search_ref) {
                set_level(ctx, 1, l, r, 0, 0, 0xFFFFFFFF);
                continue;
            }
            const LevelSearch s{ctx->quarter_src_ptr, ctx->quarter_src_stride, ctx->ref_pics[l][r].quarter, x >> 1,
                                y >> 1, ctx->blk_w >> 1, ctx->blk_h >> 1, ctx->hme_full_rows != 0, 0};
            const int32_t wr = round_down8(ctx->hme_l1_sa_w + 7);
            for_each_region(ctx, [&](uint32_t i, uint32_t j) {
                // A good enough region is carried over with its level-0 SAD unscaled. Since
                // copy_th / 32 does not exceed the copy_th / 4 tested by hme_level2, it passes
                // through that level unsearched as well.
                if (ctx->hme_copy_th && ctx->hme_l0_sad[l][r][i][j] < ctx->hme_copy_th / 32) {
                    ctx->hme_l1_mv_x[l][r][i][j] = ctx->hme_l0_mv_x[l][r][i][j];
                    ctx->hme_l1_mv_y[l][r][i][j] = ctx->hme_l0_mv_y[l][r][i][j];
                    ctx->hme_l1_sad[l][r][i][j]  = ctx->hme_l0_sad[l][r][i][j];
                    return;
                }
                // Halves the full-resolution vector to quarter-resolution samples. Level 0
                // produces multiples of 4, so nothing is lost.
                const int32_t cx = ctx->hme_l0_mv_x[l][r][i][j] >> 1, cy = ctx->hme_l0_mv_y[l][r][i][j] >> 1;
                int16_t       mx, my;
                uint64_t      sad;
                // Centres the window on the vector. The result is doubled afterwards to return to
                // full-resolution samples.
                s.run(cx - wr / 2, cy - ctx->hme_l1_sa_h / 2, wr, ctx->hme_l1_sa_h, &mx, &my, &sad);
                ctx->hme_l1_mv_x[l][r][i][j] = (int16_t)(2 * mx);
                ctx->hme_l1_mv_y[l][r][i][j] = (int16_t)(2 * my);
                ctx->hme_l1_sad[l][r][i][j]  = sad;
            });
        }
}

// Last refinement, around the level-1 vectors. Source and vectors are both at full resolution, so
// no scaling takes place.
void hme_level2(MeContext *ctx, int32_t x, int32_t y) {
    for (uint32_t l = 0; l < ctx->num_lists; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
            if (!(ctx->temporal_layer > 0 || l == 0))
                continue;
            const LevelSearch s{ctx->src_ptr, ctx->src_stride, ctx->ref_pics[l][r].full, x, y, ctx->blk_w, ctx->blk_h,
                                ctx->hme_full_rows != 0, -63};
            const int32_t wr = round_down8(ctx->hme_l2_sa_w + 7);
            for_each_region(ctx, [&](uint32_t i, uint32_t j) {
                // With hme_copy_th at 6400, a level-1 SAD below 1600 is kept without a search
                // here; the corresponding level-1 limit is 200.
                if (ctx->hme_copy_th && ctx->hme_l1_sad[l][r][i][j] < ctx->hme_copy_th / 4) {
                    ctx->hme_l2_mv_x[l][r][i][j] = ctx->hme_l1_mv_x[l][r][i][j];
                    ctx->hme_l2_mv_y[l][r][i][j] = ctx->hme_l1_mv_y[l][r][i][j];
                    ctx->hme_l2_sad[l][r][i][j]  = ctx->hme_l1_sad[l][r][i][j];
                    return;
                }
                int16_t  mx, my;
                uint64_t sad;
                s.run(ctx->hme_l1_mv_x[l][r][i][j] - wr / 2, ctx->hme_l1_mv_y[l][r][i][j] - ctx->hme_l2_sa_h / 2, wr,
                      ctx->hme_l2_sa_h, &mx, &my, &sad);
                ctx->hme_l2_mv_x[l][r][i][j] = mx;
                ctx->hme_l2_mv_y[l][r][i][j] = my;
                ctx->hme_l2_sad[l][r][i][j]  = sad;
            });
        }
}

// Reduces the regions of each reference to one vector and records the reference with the smallest
// SAD. Comparisons are strict, so the earliest region and reference win ties.
void hme_choose_results(MeContext *ctx) {
    // mx, my and sad live outside the loops on purpose: a branch that does not set one of them
    // passes on the previous reference's value, and the first reference starts from zero.
    uint64_t best = ~0ull;
    int16_t  mx = 0, my = 0;
    uint64_t sad = 0;
    ctx->best_hme_list = ctx->best_hme_ref = 0;
    for (uint32_t l = 0; l < ctx->num_lists; ++l)
        for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
            MeRefSearchState &st = ctx->ref_state[l][r];
            if (ctx->temporal_layer == 0 && l == 1) {
                // If the last list 0 reference ended with SAD 500, list 1 gets the zero vector
                // with 500. That cannot beat the best already found in list 0.
                mx = my = 0; // the base layer's list 1 keeps the last distortion
            } else if (!ctx->enable_hme) {
                // With HME off all SADs are 0, so the first reference, list 0 index 0, remains the
                // best.
                mx = my = 0, sad = 0;
            } else if (ctx->enable_hme_level0 || ctx->enable_hme_level1 || ctx->enable_hme_level2) {
                // The deepest enabled level supplies the result, so it must have been run for this
                // block.
                const int level = ctx->enable_hme_level2 ? 2 : ctx->enable_hme_level1 ? 1 : 0;
                int16_t(*xs)[ME_HME_REGIONS] = level == 0 ? ctx->hme_l0_mv_x[l][r]
                    : level == 1                          ? ctx->hme_l1_mv_x[l][r]
                                                          : ctx->hme_l2_mv_x[l][r];
                int16_t(*ys)[ME_HME_REGIONS] = level == 0 ? ctx->hme_l0_mv_y[l][r]
                    : level == 1                          ? ctx->hme_l1_mv_y[l][r]
                                                          : ctx->hme_l2_mv_y[l][r];
                uint64_t(*ss)[ME_HME_REGIONS] = level == 0 ? ctx->hme_l0_sad[l][r]
                    : level == 1                           ? ctx->hme_l1_sad[l][r]
                                                           : ctx->hme_l2_sad[l][r];
                mx = xs[0][0], my = ys[0][0], sad = ss[0][0];
                for_each_region(ctx, [&](uint32_t i, uint32_t j) {
                    if (ss[i][j] < sad)
                        mx = xs[i][j], my = ys[i][j], sad = ss[i][j];
                });
            }
            st.hme_mv_x = mx, st.hme_mv_y = my, st.hme_sad = sad;
            if (sad < best) {
                best               = sad;
                ctx->best_hme_list = (uint8_t)l;
                ctx->best_hme_ref  = (uint8_t)r;
            }
        }
}

} // extern "C"
