/* Motion searches of mode decision. */
#include "mode_decision/md_mv_search.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "common/av1_common.h"
#include "presets/enc_mode_config.h"
#include "prediction/inter_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_context.h"
#include "motion/me_hme.h"
#include "mode_decision/mode_decision.h"
#include "picture/pcs.h"
#include "dsp/picture_copy.h"
#include "picture/reference_object.h"
#include "dsp/residual.h"
#include "dsp/sad.h"
#include "scaling/scaled_pictures.h"
#include "picture/sequence_control_set.h"
#include "motion/subpel_search.h"

namespace {

inline Mv make_mv(int32_t x, int32_t y) { return md_make_mv(x, y); }

/* Whole-pel rounding of the refinement starts: (v + 4) with the low three bits cleared. */
inline int16_t round_to_fullpel(int16_t v) { return (int16_t)(((int32_t)v + 4) & ~7); }

// The sum is formed in 64 bits and narrowed to 32, so a cost compares directly with the running
// best values, which the callers start at MD_DIST_UNSET.
uint32_t add_mv_cost(uint64_t dist, const Mv &v, const ryx_mv_cost_param *p) {
    return (uint32_t)(dist + (uint64_t)ryx_av1_mv_err_cost_param(&v, p));
}

/* Offset of the reference block of a block at (bx, by) moved by whole pels (dx, dy). */
uint32_t ref_offset(const UdPictureBufferDesc *ref, int32_t bx, int32_t by, int32_t dx, int32_t dy) {
    // The stride is cast to signed so that rows above the picture work: with origin_y 80, by 0 and
    // dy -10 the row is 70 of the buffer. The unsigned result is meaningful only while the
    // position stays inside the padded buffer, which the window clamp of fullpel_window_search
    // ensures for its positions.
    return (uint32_t)((ref->origin_y + by + dy) * (int32_t)ref->stride_y + ref->origin_x + bx + dx);
}

/* Distortion of the input block against the reference block at ref_off. */
uint64_t block_distortion(const ModeDecisionContext *ctx, uint32_t dist_type, const UdPictureBufferDesc *input,
                          uint32_t input_offset, const UdPictureBufferDesc *ref, uint32_t ref_off, bool hbd) {
    const BlockGeometry *g = ctx->current_geometry;
    const uint32_t       w = g->width, h = g->height;
    // Variance ignores a constant brightness difference between the blocks, unlike the two other
    // measures. The kernel is picked by block size, and the sum of squares it also delivers is
    // dropped.
    if (dist_type == MD_DIST_VAR) {
        uint32_t         sse;
        const MeFnEntry &fn = me_fn_table[g->block_size];
        if (hbd) {
            // The cast comes before the offset is added, so input_offset and ref_off count samples
            // at both bit depths.
            const uint16_t *s = (const uint16_t *)(const void *)input->plane_y + input_offset;
            const uint16_t *r = (const uint16_t *)(const void *)ref->plane_y + ref_off;
            // The 16-bit kernels take their addresses halved and typed as byte pointers, the usual
            // convention of AV1 encoders. A 16-bit sample has an even address, so the shift loses
            // no bit, but such a pointer must not be read through here.
            return fn.variance_hbd10((const uint8_t *)((uintptr_t)s >> 1), input->stride_y,
                                     (const uint8_t *)((uintptr_t)r >> 1), ref->stride_y, &sse);
        }
        return fn.variance(input->plane_y + input_offset, input->stride_y, ref->plane_y + ref_off, ref->stride_y,
                           &sse);
    }
    if (dist_type == MD_DIST_SSE) {
        if (hbd)
            return ryx_full_distortion_kernel16_bits((const uint16_t *)(const void *)input->plane_y, input_offset,
                                                     input->stride_y, (const uint16_t *)(const void *)ref->plane_y,
                                                     (int32_t)ref_off, ref->stride_y, w, h);
        return ryx_spatial_full_distortion_kernel(input->plane_y, input_offset, input->stride_y, ref->plane_y,
                                                  (int32_t)ref_off, ref->stride_y, w, h);
    }
    // SAD is the fallback for every other dist_type value. Both SAD kernels take the height before
    // the width, the reverse of the squared-error kernels above.
    if (hbd)
        return sad_16b_kernel((const uint16_t *)(const void *)input->plane_y + input_offset, input->stride_y,
                              (const uint16_t *)(const void *)ref->plane_y + ref_off, ref->stride_y, h, w);
    return ryx_nxm_sad_kernel(input->plane_y + input_offset, input->stride_y, ref->plane_y + ref_off, ref->stride_y,
                              h, w);
}

/* (max(a, 1) - max(b, 1)) x 100 / max(b, 1), signed. */
int64_t deviation_percent(uint32_t a, uint32_t b) {
    // Zero counts as one, which avoids a division by zero, and 64 bits hold the product with 100.
    // For a = 150 and b = 100 the result is 50; for a = 99 and b = 200 it is -50, as the division
    // truncates towards zero.
    const int64_t x = a ? a : 1, y = b ? b : 1;
    return (x - y) * 100 / y;
}

/* One single reference of the block's list that the motion-estimation
 * candidates name and whose picture exists: frame, list, index, slot k. */
struct SearchedRef {
    int8_t                     frame;
    uint8_t                    list, index;
    // Slot in the per-reference arrays of ctx->inter: list 0 starts at 0 and list 1 at 4, so list
    // 1 with index 2 gives 6.
    uint32_t                   k;
    // Null when the visitor ran with need_ref false; such a callback has to fetch the picture
    // itself.
    const UdPictureBufferDesc *ref;
};

/* Visits the single references of the block's list (a pair without second
 * member as its first); with need_me only those of the ME candidates, and
 * with need_ref only those with a picture. */
template <class F>
void for_each_single_ref(PictureControlSet *pcs, ModeDecisionContext *ctx, bool need_me, bool need_ref, F f) {
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        SearchedRef r{};
        if (!md_single_ref_of_type(ctx->ref_frame_type_arr[e], &r.frame))
            continue;
        md_ref_list_index(r.frame, &r.list, &r.index);
        r.k = 4u * r.list + r.index;
        // The candidate test comes before the picture is fetched, so no scaled reference is
        // selected for a reference that is dropped anyway.
        if (need_me && !is_ref_in_me_candidates(pcs, ctx, r.list, r.index))
            continue;
        r.ref = need_ref ? md_reference_picture(pcs, ctx, (uint8_t)r.frame) : nullptr;
        if (need_ref && !r.ref)
            continue;
        // A return inside the callback ends only the current reference; the loop goes on with the
        // next one.
        f(r);
    }
}

/* The reference of a single reference type with its picture; false without one. */
bool searched_ref_of_type(PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t ref_type, SearchedRef *r) {
    int8_t rf[2];
    ref_frame_pair_from_type(rf, ref_type);
    // Only the first frame of the pair is used, so ref_type has to be a single reference type.
    r->frame = rf[0];
    md_ref_list_index(r->frame, &r->list, &r->index);
    r->k   = 4u * r->list + r->index;
    r->ref = md_reference_picture(pcs, ctx, (uint8_t)r->frame);
    return r->ref != nullptr;
}

/* The set-up both block searches share: the searched reference and the SAD
 * loop their window searches use; false (nothing set) without a picture. */
bool begin_block_search(PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t ref_type, uint8_t sad_loop,
                        SearchedRef *sr) {
    if (!searched_ref_of_type(pcs, ctx, ref_type, sr))
        return false;
    // fullpel_window_search reads this switch from the context, so it has to be set before the
    // first window search of the block. It stays in force until another search changes it.
    ctx->inter.sad_loop = sad_loop;
    return true;
}

uint32_t luma_offset_of(const UdPictureBufferDesc *pic, const ModeDecisionContext *ctx) {
    // This is the position ref_offset gives for zero motion, here in the input picture with that
    // picture's own origin and stride.
    return (uint32_t)((ctx->blk_origin_y + pic->origin_y) * pic->stride_y + ctx->blk_origin_x + pic->origin_x);
}

} // namespace

extern "C" {

// fullpel_window_search_sad_loop calls the kernel through this name and not the plain C version
// below, so an implementation behind it has to keep the same argument order and in/out best
// values.
RYX_KERNEL(RyxPmeSadLoopFn) ryx_pme_sad_loop_kernel;

// Tests the positions of a window in row order, each as SAD plus vector cost. best_cost, best_x
// and best_y are in/out: a position replaces them only when strictly cheaper than what the caller
// passed in, so ties keep the earlier position. The step skips whole rows, but columns only
// between groups of eight.
void ryx_pme_sad_loop_kernel_c(const ryx_mv_cost_param *cost_params, const uint8_t *src, uint32_t src_stride,
                               const uint8_t *ref, uint32_t ref_stride, uint32_t block_height, uint32_t block_width,
                               uint32_t *best_cost, int16_t *best_x, int16_t *best_y, int32_t start_x,
                               int32_t start_y, int32_t area_w, int32_t area_h, int32_t step, int32_t base_x,
                               int32_t base_y) {
    // Vectors are in eighths of a pixel, hence the factor 8 on whole-pel positions. The base is
    // added unscaled because it is already a vector.
    int32_t y = base_y + start_y * 8;
    // The step must be at least 1 or the loop would not end; fullpel_window_search raises smaller
    // values before it gets here.
    for (int16_t row = 0; row < (int16_t)area_h; row = (int16_t)(row + step)) {
        int32_t r = 0;
        for (int32_t i = 0; i < area_w;) {
            // A new group starts only if eight columns are left; otherwise the remainder is passed
            // over untested. With area_w 24 and step 4 the groups are 0 to 7 and 11 to 18, and
            // columns 22 and 23 are dropped.
            if (area_w - i <= 7 && r == 0) {
                ++i;
                continue;
            }
            uint32_t       sad = 0;
            const uint8_t *p   = ref + i;
            for (uint32_t by = 0; by < block_height; ++by)
                for (uint32_t bx = 0; bx < block_width; ++bx)
                    sad += (uint32_t)abs((int32_t)src[by * src_stride + bx] - (int32_t)p[by * ref_stride + bx]);
            const int32_t  x    = (start_x + i) * 8 + base_x;
            const Mv       v    = make_mv(x, y);
            const uint32_t cost = add_mv_cost(sad, v, cost_params);
            if (cost < *best_cost) {
                *best_x    = (int16_t)x;
                *best_y    = (int16_t)y;
                *best_cost = cost;
            }
            // r is the place within the group of eight. Inside a group the column moves by one;
            // after the eighth r wraps to 0 and the column moves by step, from 7 to 11 for step 4.
            r = (r + 1) & 7;
            i += r ? 1 : step;
        }
        // The reference pointer and the vector's y have to advance together, or the cost would
        // belong to another row than the SAD.
        ref += (size_t)ref_stride * step;
        y += step * 8;
    }
}

// Fills the parameters that turn a vector into a cost relative to ref_mv. It is shared by the
// window searches, the sub-pel search and the variance measurement in refine_me_mvs, so they price
// vectors by the same rules.
void init_mv_cost_param(ryx_mv_cost_param *p, const ModeDecisionContext *ctx, const Mv *ref_mv, uint8_t qindex,
                        uint32_t lambda, uint8_t hbd) {
    // The address is kept, not the value: ref_mv has to outlive p and must not change while p is
    // in use. The callers here pass ctx->inter.ref_mv.
    p->pred_mv = ref_mv;
    // Halves away from zero (arithmetic shifts).
    const int32_t rx = ref_mv->x, ry = ref_mv->y;
    // 12 (one and a half pixels) gives 16 >> 3 = 2, and -12 gives -9 >> 3 = -2. Adding 4 to
    // negative values too would give -1.
    p->pred_fullmv[0]        = (int16_t)(rx >= 0 ? (rx + 4) >> 3 : (rx + 3) >> 3);
    p->pred_fullmv[1]        = (int16_t)(ry >= 0 ? (ry + 4) >> 3 : (ry + 3) >> 3);
    // In thousandths and falling with the block size: 1018 for a square size of 8, 1004 for 64 and
    // 988 for 128.
    p->early_skip_permille   = 1020 - ctx->current_geometry->square_size / 4;
    p->cost_kind             = ctx->inter.subpel.mv_cost_level > 2 ? 4 : 0;
    // Kept at 1 or more, so that a lambda below 64, which shifts down to 0, still leaves a nonzero
    // weight. A lambda of 6400 gives 100.
    const int32_t epb        = (int32_t)(lambda >> 6);
    p->err_per_bit           = epb > 1 ? epb : 1;
    p->sad_weight            = ryx_av1_get_sad_per_bit(qindex, hbd);
    const MdRateEstimationContext *rt = ctx->rate_tables;
    // Without rate tables the joint and both component pointers are null together.
    p->joint_cost            = rt ? rt->mv_joint_rate : nullptr;
    p->comp_cost[0]          = rt ? rt->mv_component_rate_centre[0] : nullptr;
    p->comp_cost[1]          = rt ? rt->mv_component_rate_centre[1] : nullptr;
}

// Searches the window in two parts that share best_cost: the kernel takes the leading columns and
// the plain loop the rest. The result is therefore the cheapest over both parts, and only if it
// beats the cost passed in.
void fullpel_window_search_sad_loop(const ryx_mv_cost_param *p, ModeDecisionContext *ctx,
                                    const UdPictureBufferDesc *input, const UdPictureBufferDesc *ref,
                                    uint32_t input_offset, int16_t centre_x, int16_t centre_y, int32_t x_min,
                                    int32_t x_max, int32_t y_min, int32_t y_max, int32_t step, int16_t *best_x,
                                    int16_t *best_y, uint32_t *best_cost) {
    const BlockGeometry *g  = ctx->current_geometry;
    const int32_t        cx = centre_x >> 3, cy = centre_y >> 3;
    const int32_t        bx = ctx->blk_origin_x, by = ctx->blk_origin_y;
    // The window was clamped to the padded reference: the looped kernel takes
    // the complete groups of eight columns, the rest is searched point by
    // point, so that no position beyond the clamp is read.
    const int32_t positions = x_max - x_min + 1;
    // For 21 positions the kernel gets 16 and the loop below the last 5. With fewer than eight,
    // grouped is 0 and the loop covers the whole window.
    const int32_t grouped   = positions & ~7;
    const int32_t rows      = y_max - y_min + 1;
    if (grouped >= 8)
        ryx_pme_sad_loop_kernel(p, input->plane_y + input_offset, input->stride_y,
                                ref->plane_y + ref_offset(ref, bx, by, cx + x_min, cy + y_min), ref->stride_y,
                                g->height, g->width, best_cost, best_x, best_y, x_min, y_min, grouped, rows, step,
                                centre_x, centre_y);
    // These columns are visited one by one whatever the step is; only the rows use it.
    for (int32_t x = x_min + grouped; x <= x_max; ++x)
        for (int32_t y = y_min; y <= y_max; y += step) {
            const uint32_t sad  = ryx_nxm_sad_kernel(input->plane_y + input_offset, input->stride_y,
                                                     ref->plane_y + ref_offset(ref, bx, by, cx + x, cy + y),
                                                     ref->stride_y, g->height, g->width);
            // The samples are read at centre >> 3 plus x, but the vector keeps the low three bits
            // of the centre. A centre of 13 with x = 2 reads at whole pel 3 and reports 29.
            // Callers that need a whole-pel vector have to pass a centre that is a multiple of 8.
            const Mv       v    = make_mv(8 * x + centre_x, 8 * y + centre_y);
            const uint32_t cost = add_mv_cost(sad, v, p);
            if (cost < *best_cost) {
                *best_x    = v.x;
                *best_y    = v.y;
                *best_cost = cost;
            }
        }
}

// Exhaustive search around a centre; x_min to y_max are whole-pel offsets from it, both ends
// included. ctx->inter.ref_mv must already hold the predictor, since the vector cost is measured
// against it. best_x, best_y and best_cost must be initialised: they stay untouched if no position
// is cheaper or if the clamp leaves an empty window.
void fullpel_window_search(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                           const UdPictureBufferDesc *ref, uint32_t input_offset, uint32_t dist_type,
                           int16_t centre_x, int16_t centre_y, int32_t x_min, int32_t x_max, int32_t y_min,
                           int32_t y_max, int32_t step, uint8_t skip_inner, int16_t *best_x, int16_t *best_y,
                           uint32_t *best_cost, uint8_t hbd) {
    const BlockGeometry *g      = ctx->current_geometry;
    // The lambda has to match the scale of the distortion: the fast one goes with SAD, the full
    // one with variance and squared error. The second entry of each is for high bit depth.
    const uint32_t       lambda = dist_type == MD_DIST_SAD ? ctx->fast_lambda[hbd ? 1 : 0] : ctx->full_lambda[hbd ? 1 : 0];
    ryx_mv_cost_param    p;
    init_mv_cost_param(&p, ctx, &ctx->inter.ref_mv, pcs->ppcs->frm_hdr.quantization_params.base_q_idx, lambda, hbd);
    const int32_t bx = ctx->blk_origin_x, by = ctx->blk_origin_y, bw = g->width, bh = g->height;
    const int32_t cx = centre_x >> 3, cy = centre_y >> 3;
    const int32_t L = ref->origin_x, T = ref->origin_y, W = ref->max_width, H = ref->max_height;
    // Keeps the block's first column at 1 - L or later, one inside the left padding. With L = 80,
    // bx = 0, cx = -70 and x_min = -16 the block would start at -86; x_min becomes -9 and the
    // start -79.
    if (bx + x_min + cx < 1 - L)
        x_min = 1 - bx - L - cx;
    // The mirror case on the right: afterwards the block's end, bx + bw + cx + x_max, is W + L -
    // 1. The vertical limits follow the same pattern with T and H.
    if (bx + bw + x_max + cx > W - 1 + L)
        x_max = L - bw - bx - cx - 1 + W;
    if (by + y_min + cy < 1 - T)
        y_min = 1 - by - T - cy;
    if (by + bh + y_max + cy > H - 1 + T)
        y_max = T - bh - by - cy - 1 + H;
    // A zero step from the controls would make the loops below endless.
    if (step < 1)
        step = 1;
    // A difference above 6 means at least eight positions, one full group for the kernel. The test
    // has to follow the clamp, which can shrink the window. This path takes only 8-bit SAD and
    // does not apply skip_inner.
    if (dist_type == MD_DIST_SAD && ctx->inter.sad_loop && !hbd && x_max - x_min > 6) {
        fullpel_window_search_sad_loop(&p, ctx, input, ref, input_offset, centre_x, centre_y, x_min, x_max, y_min,
                                       y_max, step, best_x, best_y, best_cost);
        return;
    }
    const int16_t *area = ctx->inter.searched_area;
    for (int32_t x = x_min; x <= x_max; x += step)
        for (int32_t y = y_min; y <= y_max; y += step) {
            // Leaves out positions an earlier step-4 pass has already tested. searched_area holds
            // that pass's limits as absolute whole-pel displacements, hence the added cx and cy.
            // The new centre is a point of the earlier grid, so offsets that are multiples of 4 in
            // both directions fall on that grid again.
            if (step == 2 && skip_inner && cx + x >= area[0] && cx + x <= area[1] && cy + y >= area[2] &&
                cy + y <= area[3] && x % 4 == 0 && y % 4 == 0)
                continue;
            const uint64_t d    = block_distortion(ctx, dist_type, input, input_offset, ref,
                                                   ref_offset(ref, bx, by, cx + x, cy + y), hbd);
            const Mv       v    = make_mv(8 * x + centre_x, 8 * y + centre_y);
            const uint32_t cost = add_mv_cost(d, v, &p);
            if (cost < *best_cost) {
                *best_x    = v.x;
                *best_y    = v.y;
                *best_cost = cost;
            }
        }
}

// Pulls in a vector that would carry the block past the padding. A component that is moved becomes
// whole-pel; one within the limits keeps its fraction.
void clamp_mv_to_padded_reference(int32_t bx, int32_t by, int32_t bw, int32_t bh, const UdPictureBufferDesc *ref,
                                  int16_t *x, int16_t *y) {
    const int32_t L = ref->origin_x, T = ref->origin_y, W = ref->max_width, H = ref->max_height;
    // Past the right padding the block is put directly beside the picture. With W = 640, L = 80,
    // bx = 600 and bw = 64, a move of 125 pixels ends at 789, above 720, so x becomes 320 and the
    // block starts at column 640.
    if (bx + (*x >> 3) + bw > L + W)
        *x = (int16_t)((W - bx) * 8);
    if (by + (*y >> 3) + bh > T + H)
        *y = (int16_t)((H - by) * 8);
    // On the left the block is put so that it ends where the picture begins: bx = 0 and bw = 64
    // give -64 pixels.
    if (bx + (*x >> 3) < -L)
        *x = (int16_t)(-(bx + bw) * 8);
    if (by + (*y >> 3) < -T)
        *y = (int16_t)(-(by + bh) * 8);
}

// Stores where the block's motion-estimation results lie. md_me_mv and the candidate lookups
// depend on these fields, so this has to run for a block before they do.
void locate_me_block(const SequenceControlSet *scs, const PictureControlSet *pcs, ModeDecisionContext *ctx) {
    MdInterContext &in = ctx->inter;
    in.geom_offset_x = in.geom_offset_y = 0;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    if (scs->super_block_size == 128) {
        const uint32_t b   = 64;
        const uint32_t x64 = ctx->blk_origin_x / b, y64 = ctx->blk_origin_y / b;
        // Motion estimation works on 64x64 blocks, so with 128x128 superblocks the address is
        // recomputed from the position. For an aligned width of 1920 there are 30 per row, and a
        // block at (200, 70) has x64 = 3 and y64 = 1, which gives address 33.
        in.me_sb_addr      = ((ppcs->aligned_width + b - 1) / b) * y64 + x64;
        in.geom_offset_x   = (x64 & 1) * b;
        in.geom_offset_y   = (y64 & 1) * b;
    } else {
        in.me_sb_addr = ctx->sb_index;
    }
    in.me_block_offset = get_me_block_index(ctx->current_geometry, ppcs->enable_me_8x8, ppcs->enable_me_16x16);
    // Without motion-estimation data the candidate offset becomes 0.
    const uint32_t max_cand = ppcs->me_data ? ppcs->me_data->max_cand : 0;
    in.me_cand_offset       = max_cand * in.me_block_offset;
}

// Returns the picture to search for one reference frame, or null if there is none or the choice of
// a scaled version fails. Callers have to handle null by leaving the reference out.
UdPictureBufferDesc *md_reference_picture(PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t ref_frame) {
    UdPictureBufferDesc *ref = ryx_aom_get_reference_picture(pcs, ref_frame);
    if (!ref)
        return nullptr;
    const int32_t list = ref_frame >= BWDREF_FRAME ? 1 : 0;
    // Forward frames count from LAST_FRAME in list 0 and backward frames from BWDREF_FRAME in list
    // 1, so ALTREF_FRAME becomes list 1, index 2.
    const int32_t idx  = list ? ref_frame - BWDREF_FRAME : ref_frame - LAST_FRAME;
    const ObjectWrapper *w = pcs->ref_pic_ptr_array[list][idx];
    ReferenceObject     *r = w ? static_cast<ReferenceObject *>(w->payload) : nullptr;
    // ref is passed by address, so the call can replace it with a scaled picture. Without a
    // reference object this step is left out and the picture found above is returned as it is.
    if (r && select_scaled_reference(ctx, pcs->ppcs, r->downscaled_reference_picture, &ref) != UD_ErrorNone)
        return nullptr;
    return ref;
}

// Refines *mv below whole-pel precision and returns the search's result. kind is 0 for
// motion-estimation vectors and 1 for the predictive search. ctx->inter.ref_mv must be set first.
// Without a reference or input picture it returns MD_DIST_UNSET and leaves *mv alone.
uint32_t md_subpel_search(uint8_t kind, PictureControlSet *pcs, ModeDecisionContext *ctx,
                          const MdSubpelControls *sc, uint8_t ref_type, Mv *mv) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const BlockGeometry           *g    = ctx->current_geometry;
    MacroBlockD                   *xd   = ctx->current_block->mbd;
    const AV1Common               *cm   = ppcs->av1_cm;
    int8_t                         rf[2];
    ref_frame_pair_from_type(rf, ref_type);
    const uint8_t list = rf[0] >= BWDREF_FRAME ? 1 : 0;
    const uint8_t idx  = (uint8_t)(list ? rf[0] - BWDREF_FRAME : rf[0] - LAST_FRAME);
    const int32_t mi_rows = cm ? cm->mi_rows : 0, mi_cols = cm ? cm->mi_cols : 0;
    // Without block data the position is derived from the pixel origin, as these units are 4
    // pixels wide.
    const int32_t mi_row = xd ? xd->mi_row : ctx->blk_origin_y >> 2, mi_col = xd ? xd->mi_col : ctx->blk_origin_x >> 2;
    const int32_t w_mi = Num_4x4_Blocks_Wide[g->block_size], h_mi = Num_4x4_Blocks_High[g->block_size];
    MvLimits      lim;
    // Limits in whole pels. For mi_col 10 and a width of four units this is -60: a 16-pixel block
    // at column 40 may start at -20, which is its own width plus 4 pixels outside the picture. On
    // the far side it may start 4 pixels past the edge.
    lim.col_min = -4 * (mi_col + w_mi) - 4;
    lim.col_max = 4 * (mi_cols - mi_col) + 4;
    lim.row_min = -4 * (mi_row + h_mi) - 4;
    lim.row_max = 4 * (mi_rows - mi_row) + 4;
    // The picture limits are first adapted to the predictor, and the sub-pel range is then derived
    // from the result, so the order of the two calls matters.
    ryx_av1_set_mv_search_range(&lim, &ctx->inter.ref_mv);
    SubpelSearchParams p{};
    ryx_av1_set_subpel_mv_search_range(&p, &lim, &ctx->inter.ref_mv);
    init_mv_cost_param(&p.cost_params, ctx, &ctx->inter.ref_mv, ppcs->frm_hdr.quantization_params.base_q_idx,
                       ctx->full_lambda[0], 0);
    p.high_precision    = ppcs->frm_hdr.allow_high_precision_mv;
    // kind also decides whether the centre error is kept: only with 0 is it copied into me_dist at
    // the end.
    p.no_error_record   = kind;
    p.list_index        = list;
    p.ref_index         = idx;
    p.stop_level        = sc->forced_stop;
    p.steps_per_level   = sc->iterations;
    p.flat_threshold    = sc->flat_threshold;
    p.early_exit_weight = sc->early_exit_weight;
    p.stop_percent      = sc->stop_percent;
    p.prune_level       = sc->prune_level;
    UdPictureBufferDesc *ref = md_reference_picture(pcs, ctx, (uint8_t)rf[0]);
    const UdPictureBufferDesc *in = ctx->inter.input ? ctx->inter.input : ppcs->enhanced_picture;
    if (!ref || !in)
        return MD_DIST_UNSET;
    p.var_params.fns           = &me_fn_table[g->block_size];
    p.var_params.upsampled_mode = sc->search_type;
    // Both buffers point at the block's own position with zero motion; the vector under test is
    // applied by the search.
    p.var_params.ref_buf.buf    = ref->plane_y + ref_offset(ref, ctx->blk_origin_x, ctx->blk_origin_y, 0, 0);
    p.var_params.ref_buf.stride = ref->stride_y;
    p.var_params.src_buf.buf    = in->plane_y + ref_offset(in, ctx->blk_origin_x, ctx->blk_origin_y, 0, 0);
    p.var_params.src_buf.stride = in->stride_y;
    p.var_params.block_w        = g->width;
    p.var_params.block_h        = g->height;
    p.var_params.fullpel_bias_percent = sc->fullpel_bias_percent;
    // The search starts from a whole-pel vector. The arithmetic shift rounds down, so 13 becomes 8
    // and -3 becomes -8.
    const Mv start = make_mv((mv->x >> 3) * 8, (mv->y >> 3) * 8);
    // Any one of three reasons sets the flag: the skip decision made from the predictors, a vector
    // whose whole-pel part is zero (both components 0 to 7), or a block no larger than
    // early_out_bsize. It is handed to the search and does not bypass it here.
    const uint8_t early = (ctx->inter.inject.mvp_skip_enable && ctx->inter.mvp_skip) ||
        (sc->zero_mv_early_out && mv->x >= 0 && mv->x <= 7 && mv->y >= 0 && mv->y <= 7) ||
        sc->early_out_bsize >= g->square_size;
    Mv       best = start;
    uint32_t dist = 0, sse = 0, r;
    if (sc->pruned)
        r = ryx_av1_subpel_tree_search_pruned(ctx, xd, cm, &p, start, &best, &dist, &sse, pcs->picture_qp,
                                              (BlockSize)g->block_size, early);
    else
        r = subpel_tree_search_md(ctx, xd, cm, &p, start, &best, &dist, &sse, pcs->picture_qp,
                                  (BlockSize)g->block_size, early);
    *mv = best;
    // Records the error at the start position, which predictive_motion_search later uses as the
    // reference for its exits. With kind 1 the value must stay as it is, or those comparisons
    // would lose the motion-estimation result.
    if (!kind)
        ctx->inter.me_dist[4 * list + idx] = (uint32_t)ctx->subpel_centre_error[list][idx];
    return r;
}

// Reads the vector stored for the block located by locate_me_block. If the results are absent or
// the address is out of range, the zero vector is returned, which a caller cannot tell from a real
// zero vector.
Mv md_me_mv(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint8_t list, uint8_t index) {
    const MotionEstimationData *me = pcs->ppcs->me_data;
    Mv                          v  = make_mv(0, 0);
    if (!me || !me->me_results || ctx->inter.me_sb_addr >= me->init_b64_total_count)
        return v;
    const MeSbResults *r = me->me_results[ctx->inter.me_sb_addr];
    if (!r || !r->me_mv_array)
        return v;
    // Each block owns mvs_per_block entries, with those of list 1 starting at list1_mv_offset.
    // Stored vectors are in whole pels, so 5 becomes 40 in the eighth-pel units used here.
    const Mv m = r->me_mv_array[me->mvs_per_block * ctx->inter.me_block_offset + index +
                                (list ? me->list1_mv_offset : 0)];
    return make_mv(m.x * 8, m.y * 8);
}

// Grades motion from 0 to 3 to scale the search windows. The thresholds 256, 512 and 2048 are 32,
// 64 and 256 pixels. The grade only rises over the predictors: with (x, y) zero, a predictor (300,
// 0) gives 1 and a further (600, 0) raises it to 2. Without predictors it is 0.
uint8_t motion_class_from_mvps(const ModeDecisionContext *ctx, uint8_t list, uint8_t index, int16_t x, int16_t y) {
    const uint32_t k     = 4u * list + index;
    uint8_t        klass = 0;
    for (uint32_t i = 0; i < ctx->inter.mvp_count[k]; ++i) {
        const Mv p = ctx->inter.mvp[k][i];
        // The top grade is returned at once, since no further predictor could change it.
        if (p.x > 2048 || p.y > 2048 || x > 2048 || y > 2048)
            return 3;
        if (p.x <= 512 && p.y <= 512 && x <= 512 && y <= 512) {
            if ((p.x > 256 || p.y > 256 || x > 256 || y > 256) && klass == 0)
                klass = 1;
        } else if (klass < 2) {
            klass = 2;
        }
    }
    return klass;
}

uint8_t motion_class_from_stored_motion(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint8_t list,
                                        uint8_t index, int16_t x, int16_t y) {
    // The temporal motion field exists only with motion-field vectors.
    if (!pcs->tpl_mvs)
        return motion_class_from_mvps(ctx, list, index, x, y);
    // One entry covers 8x8 pixels while mi_stride counts units of 4, hence the halved stride.
    const uint32_t row = ctx->blk_origin_y / 8, col = ctx->blk_origin_x / 8;
    const Mv       m   = pcs->tpl_mvs[row * (uint32_t)(pcs->mi_stride >> 1) + col].mv;
    // An invalid entry grades as no motion, which makes search_square_block_mv keep its start
    // vector.
    if (m.as_int == INVALID_MV_WORD)
        return 0;
    const int32_t ax = abs((int32_t)m.x), ay = abs((int32_t)m.y);
    // Grades here end at 2, with thresholds of 128 and 256 pixels on the absolute components.
    return ax > 2048 || ay > 2048 ? 2 : ax > 1024 || ay > 1024 ? 1 : 0;
}

// Improves the whole-pel vector of a square block in up to three passes, each centred on the
// result of the one before. *x and *y hold the start vector and stay unchanged if an early exit is
// taken: no reference picture, a block above 64, a start that is good enough, or motion grade 0.
void search_square_block_mv(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                            uint32_t input_offset, uint8_t ref_type, int16_t *x, int16_t *y) {
    const BlockGeometry    *g  = ctx->current_geometry;
    const MvRefineControls &rc = ctx->inter.refine;
    SearchedRef             sr;
    if (!begin_block_search(pcs, ctx, ref_type, rc.square_sad_loop, &sr))
        return;
    const uint8_t              list = sr.list, idx = sr.index;
    const UdPictureBufferDesc *ref  = sr.ref;
    const ObjectWrapper   *w   = pcs->ref_pic_ptr_array[list][idx];
    const ReferenceObject *obj = w ? static_cast<const ReferenceObject *>(w->payload) : nullptr;
    const uint64_t ref_number  = pcs->ppcs->ref_pic_number_array[list][idx];
    const uint64_t cur         = pcs->ppcs->picture_number;
    const uint16_t delta       = (uint16_t)(cur > ref_number ? cur - ref_number : ref_number - cur);
    int16_t  bx = *x, by = *y;
    uint32_t c0 = MD_DIST_UNSET;
    // A window of one position only measures the cost of the start vector. c0 is what counts; the
    // vector is not used further.
    fullpel_window_search(pcs, ctx, input, ref, input_offset, rc.square_dist_type, *x, *y, 0, 0, 0, 0, 1, 0, &bx,
                          &by, &c0, 0);
    if (g->square_size > 64)
        return;
    const uint64_t r = (ctx->fast_lambda[0] + 16) >> 5;
    // In effect the search ends if width x height x square_threshold is at least c0. For a 16x16
    // block and a threshold of 2, a start cost of 512 or less is accepted.
    if ((uint64_t)g->width * g->height * rc.square_threshold * 128 + r >= (uint64_t)c0 * 128 + r)
        return;
    // Key and intra-only pictures are coded without motion, so with such a reference the grade
    // comes from the predictors.
    const bool    no_motion = !obj || obj->frame_info.frame_type == KEY_FRAME ||
        obj->frame_info.frame_type == INTRA_ONLY_FRAME;
    const uint8_t m = no_motion ? motion_class_from_mvps(ctx, list, idx, *x, *y)
                                : motion_class_from_stored_motion(pcs, ctx, list, idx, *x, *y);
    if (m == 0)
        return;
    // Windows grow with the distance in pictures to the reference and with the motion grade m, up
    // to the caps of the pass.
    const uint32_t s    = scale_five_eighths(delta);
    uint32_t       best = MD_DIST_UNSET;
    int16_t        vx = *x, vy = *y;
    // Half the window size, rounded down to a multiple of the step so that the centre lies on the
    // search grid. With factor 8, s = 2 and m = 2 the size is 32; 60 percent of it is 19, half is
    // 9, and step 4 makes it 8.
    const auto     half = [&](const MvRefinePass &ps, int32_t *hx, int32_t *hy) {
        const uint32_t wf = ps.width_factor * s * m, hf = ps.height_factor * s * m;
        const uint32_t w0 = wf < ps.width_cap ? wf : ps.width_cap, h0 = hf < ps.height_cap ? hf : ps.height_cap;
        const int32_t  a  = ps.step ? ps.step : 1;
        *hx               = ((int32_t)(int16_t)((int32_t)w0 * ps.percentage / 100) >> 1) / a * a;
        *hy               = ((int32_t)(int16_t)((int32_t)h0 * ps.percentage / 100) >> 1) / a * a;
    };
    if (rc.pass[0].enabled) {
        int32_t hx, hy;
        half(rc.pass[0], &hx, &hy);
        int16_t *area = ctx->inter.searched_area;
        // The covered area is stored before the search overwrites vx and vy, as it belongs to the
        // old centre. The second pass uses it to leave out tested positions.
        area[0]       = (int16_t)(vx / 8 - hx);
        area[1]       = (int16_t)(vx / 8 + hx);
        area[2]       = (int16_t)(vy / 8 - hy);
        area[3]       = (int16_t)(vy / 8 + hy);
        // The centre is passed by value while the same variables receive the result. best carries
        // over to the later passes, so a pass can only move the vector to something strictly
        // cheaper.
        fullpel_window_search(pcs, ctx, input, ref, input_offset, rc.square_dist_type, vx, vy, -hx, hx, -hy, hy,
                              rc.pass[0].step, 0, &vx, &vy, &best, 0);
    }
    if (rc.pass[1].enabled) {
        int32_t hx, hy;
        half(rc.pass[1], &hx, &hy);
        // A half size that is a multiple of 4 would end on a column of the step-4 grid, so the
        // window is widened by 2: 8 becomes -10 to 10, while 6 stays -6 to 6.
        const int32_t x0 = hx % 4 == 0 ? -hx - 2 : -hx, x1 = hx % 4 == 0 ? hx + 2 : hx;
        const int32_t y0 = hy % 4 == 0 ? -hy - 2 : -hy, y1 = hy % 4 == 0 ? hy + 2 : hy;
        // Positions may be left out only if the first pass ran with step 4, since only then is the
        // area filled for this block and its grid the one the skip test assumes.
        const uint8_t skip = rc.pass[0].enabled && rc.pass[0].step == 4;
        const int16_t ox = vx, oy = vy;
        fullpel_window_search(pcs, ctx, input, ref, input_offset, rc.square_dist_type, ox, oy, x0, x1, y0, y1,
                              rc.pass[1].step, skip, &vx, &vy, &best, 0);
    }
    if (rc.pass3) {
        const int32_t gs = rc.pass3_step ? rc.pass3_step : 1;
        // The last window reaches half the block size each way, rounded down to the step: width 32
        // with step 3 gives 15.
        const int32_t hx = ((g->width >> 1) / gs) * gs, hy = ((g->height >> 1) / gs) * gs;
        const int16_t ox = vx, oy = vy;
        fullpel_window_search(pcs, ctx, input, ref, input_offset, rc.square_dist_type, ox, oy, -hx, hx, -hy, hy,
                              gs, 0, &vx, &vy, &best, 0);
    }
    *x = vx;
    *y = vy;
}

// Finds the whole-pel vector of a rectangular block: the cheapest of up to six start vectors is
// taken, a window around it is searched in steps of 4, 2 and 1, and the cheaper of start and
// window result is returned.
void search_nsq_block_mv(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input,
                         uint32_t input_offset, uint8_t ref_type, const MeSbResults *me, int16_t *x, int16_t *y) {
    const BlockGeometry    *g  = ctx->current_geometry;
    const MvRefineControls &rc = ctx->inter.refine;
    SearchedRef             sr;
    if (!begin_block_search(pcs, ctx, ref_type, rc.nsq_sad_loop, &sr))
        return;
    const uint8_t              list = sr.list, idx = sr.index;
    const UdPictureBufferDesc *ref  = sr.ref;
    Mv       starts[6];
    uint32_t n  = 0;
    starts[n++] = make_mv(*x, *y);
    // Keeps the list free of duplicates, so that no start is measured twice, and within its six
    // places. These suffice for the incoming vector, the four squares of a 4:1 block and the zero
    // vector.
    const auto add = [&](Mv v) {
        for (uint32_t i = 0; i < n; ++i)
            if (starts[i].as_int == v.as_int)
                return;
        if (n < 6)
            starts[n++] = v;
    };
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const MotionEstimationData    *med  = ppcs->me_data;
    if (g->width != 4 && g->height != 4 && g->square_size >= 16 && me && med) {
        // The squares whose side equals the block's shorter side tile it: a 32x16 block holds two
        // 16x16 squares.
        const uint32_t s      = g->width < g->height ? g->width : g->height;
        // Blocks are stored by size, one of 64, four of 32, then sixteen of 16, so 5 and 21 are
        // the counts when the smaller sizes were not estimated. The bound keeps the loop off
        // entries that do not exist.
        const uint32_t blocks = !ppcs->enable_me_16x16 ? 5 : !ppcs->enable_me_8x8 ? 21 : me->block_count;
        static const uint8_t level_side[4]  = {64, 32, 16, 8};
        static const uint8_t level_first[4] = {0, 1, 5, 21};
        static const uint8_t level_cols[4]  = {1, 2, 4, 8};
        for (uint32_t lv = 0; lv < 4; ++lv) {
            if (level_side[lv] != s)
                continue;
            for (uint32_t i = 0; i < (uint32_t)level_cols[lv] * level_cols[lv]; ++i) {
                const uint32_t b = level_first[lv] + i;
                if (b >= blocks)
                    break;
                const int32_t gx = (int32_t)((i % level_cols[lv]) * s) - (int32_t)ctx->inter.geom_offset_x;
                const int32_t gy = (int32_t)((i / level_cols[lv]) * s) - (int32_t)ctx->inter.geom_offset_y;
                const int32_t ox = (int32_t)(ctx->blk_origin_x & 63), oy = (int32_t)(ctx->blk_origin_y & 63);
                if (gx < ox || gy < oy || gx >= ox + g->width || gy >= oy + g->height)
                    continue;
                // A square's vector is used only if one of its candidates names this reference.
                bool holds = false;
                const uint8_t *cands = me->me_candidate_array + (size_t)med->max_cand * b;
                for (uint32_t c = 0; c < me->total_me_candidate_index[b] && !holds; ++c)
                    holds = me_candidate_holds(cands[c], list, idx);
                if (!holds)
                    continue;
                const Mv m = me->me_mv_array[med->mvs_per_block * b + idx + (list ? med->list1_mv_offset : 0)];
                add(make_mv(m.x * 8, m.y * 8));
            }
        }
    }
    // The zero vector is always offered, last, and is dropped if it is already in the list.
    add(make_mv(0, 0));
    uint32_t cb = MD_DIST_UNSET;
    int16_t  bx = starts[0].x, by = starts[0].y;
    for (uint32_t i = 0; i < n; ++i) {
        // Starts are rounded to whole pels so that the position measured and the vector reported
        // agree: 13 becomes 16 and 11 becomes 8. cb is shared over the loop, so the cheapest start
        // remains.
        const int16_t ux = round_to_fullpel(starts[i].x), uy = round_to_fullpel(starts[i].y);
        fullpel_window_search(pcs, ctx, input, ref, input_offset, rc.nsq_dist_type, ux, uy, 0, 0, 0, 0, 1, 0, &bx,
                              &by, &cb, 0);
    }
    int16_t        vx = bx, vy = by;
    // The window search keeps its own best cost instead of continuing from cb; the two results are
    // compared only at the end.
    uint32_t       cv = MD_DIST_UNSET;
    const int32_t  hw = rc.nsq_width >> 1, hh = rc.nsq_height >> 1;
    fullpel_window_search(pcs, ctx, input, ref, input_offset, rc.nsq_dist_type, bx, by, -hw, hw, -hh, hh, 4, 0, &vx,
                          &vy, &cv, 0);
    int16_t ox = vx, oy = vy;
    // The window shrinks with the step: 2 pixels each way in steps of 2, then 1 pixel each way. cv
    // carries over, so neither pass can make the result worse.
    fullpel_window_search(pcs, ctx, input, ref, input_offset, rc.nsq_dist_type, ox, oy, -2, 2, -2, 2, 2, 0, &vx, &vy,
                          &cv, 0);
    ox = vx, oy = vy;
    fullpel_window_search(pcs, ctx, input, ref, input_offset, rc.nsq_dist_type, ox, oy, -1, 1, -1, 1, 1, 0, &vx, &vy,
                          &cv, 0);
    // On a tie the start vector is kept.
    if (cv < cb) {
        *x = vx;
        *y = vy;
    } else {
        *x = bx;
        *y = by;
    }
}

// Per reference named by motion estimation, takes a start vector, clamps it, picks the predictor,
// searches at whole pels and then below. Results go into the slots of ctx->inter, where
// predictive_motion_search reads fullpel_mv, refined_mv, refined_dist and me_dist, so this has to
// run before it.
void refine_me_mvs(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    const BlockGeometry           *g    = ctx->current_geometry;
    MdInterContext                &in   = ctx->inter;
    locate_me_block(scs, pcs, ctx);
    const MdSubpelControls sc = in.subpel;
    ctx->me_distortion        = MD_DIST_UNSET;
    const MotionEstimationData *med = ppcs->me_data;
    // Stays null when there are no results for the address; search_nsq_block_mv then works without
    // the vectors of the inner squares.
    const MeSbResults *me = med && med->me_results && in.me_sb_addr < med->init_b64_total_count
        ? med->me_results[in.me_sb_addr] : nullptr;
    const uint32_t input_offset = luma_offset_of(input, ctx);
    const bool     sq_coded     = ctx->block_coded && ctx->block_coded[g->square_index];
    const bool     parent_coded = ctx->block_coded && ctx->block_coded[g->parent_square_index];
    const bool     big_rect     = g->block_size == BLOCK_64X128 || g->block_size == BLOCK_128X64;
    // The block starts from its own motion-estimation vector if it is square, if its square was
    // not coded, or if it is 64x128 or 128x64. Other rectangles reuse the vector refined for their
    // square, and a 4x4 block whose parent was coded does so too. This relies on the larger or
    // square block having been processed first.
    const bool     from_me = (!sq_coded || g->shape == 0 || big_rect) && (g->block_size != BLOCK_4X4 || !parent_coded);
    for_each_single_ref(pcs, ctx, true, true, [&](const SearchedRef &r) {
        const uint32_t k = r.k;
        Mv             v = from_me ? md_me_mv(pcs, ctx, r.list, r.index)
                                   : make_mv(round_to_fullpel(in.square_mv[k].x), round_to_fullpel(in.square_mv[k].y));
        clamp_mv_to_padded_reference(ctx->blk_origin_x, ctx->blk_origin_y, g->width, g->height, r.ref, &v.x, &v.y);
        Mv      pred[2] = {make_mv(0, 0), make_mv(0, 0)};
        uint8_t drl     = 0;
        choose_best_mv_pred(ctx, (uint8_t)r.frame, NEWMV, v, v, &drl, pred);
        // Both the whole-pel and the sub-pel search price vectors against this predictor, so it
        // has to be set before either runs and again for each reference.
        in.ref_mv = pred[0];
        if (g->shape == 0) {
            if (in.refine.square)
                search_square_block_mv(pcs, ctx, input, input_offset, (uint8_t)r.frame, &v.x, &v.y);
        } else if (in.refine.nsq) {
            search_nsq_block_mv(pcs, ctx, input, input_offset, (uint8_t)r.frame, me, &v.x, &v.y);
        }
        in.refined_dist[k] = MD_DIST_UNSET;
        // The whole-pel result is saved before v is refined further; the predictive search
        // compares its own vectors with this one.
        in.fullpel_mv[k]   = v;
        if (!sc.enabled) {
            // md_subpel_search normally fills me_dist. With sub-pel search off the value is
            // measured here instead, and only if the predictive search or the pruning may need it.
            if (in.pme_block || in.pruning.enabled) {
                ryx_mv_cost_param p;
                init_mv_cost_param(&p, ctx, &in.ref_mv, ppcs->frm_hdr.quantization_params.base_q_idx,
                                   ctx->full_lambda[0], 0);
                const uint64_t d = block_distortion(
                    ctx, MD_DIST_VAR, input, input_offset, r.ref,
                    ref_offset(r.ref, ctx->blk_origin_x, ctx->blk_origin_y, v.x >> 3, v.y >> 3), false);
                in.me_dist[k] = add_mv_cost(d, v, &p);
            }
        } else {
            // v is both the start and the result of the call.
            in.refined_dist[k] = md_subpel_search(0, pcs, ctx, &sc, (uint8_t)r.frame, &v);
            if (in.refined_dist[k] < ctx->me_distortion)
                ctx->me_distortion = in.refined_dist[k];
        }
        // The vector is kept twice, as found and clamped to the padded reference, and the clamped
        // one also serves the rectangles of a square.
        in.refined_mv[k] = v;
        clamp_mv_to_padded_reference(ctx->blk_origin_x, ctx->blk_origin_y, g->width, g->height, r.ref, &v.x, &v.y);
        in.clamped_mv[k] = v;
        // Only square blocks write this slot, so it survives over the rectangles that start from
        // it.
        if (g->shape == 0)
            in.square_mv[k] = v;
    });
}

// Short form of refine_me_mvs without any whole-pel search: the motion-estimation vector goes
// straight to the sub-pel search. It does not locate the block itself, so the address and offset
// in ctx->inter must already be set.
void refine_me_mvs_light_pd1(PictureControlSet *pcs, const UdPictureBufferDesc *input, ModeDecisionContext *ctx) {
    (void)input;
    const BlockGeometry *g  = ctx->current_geometry;
    MdInterContext      &in = ctx->inter;
    ctx->me_distortion      = MD_DIST_UNSET;
    const bool b  = !ctx->ctrls.intra.enabled || ctx->ctrls.intra.class_limit == DC_PRED;
    const bool gs = in.inject.mvp_skip_enable && in.mvp_skip;
    for_each_single_ref(pcs, ctx, true, true, [&](const SearchedRef &r) {
        Mv         v    = md_me_mv(pcs, ctx, r.list, r.index);
        // Refinement is left out only if intra prediction is off or limited to DC, and then for a
        // predictor-based skip or a zero vector. A skipped reference keeps its old refined_dist
        // and does not lower me_distortion.
        const bool skip = b && (gs || (in.subpel.zero_mv_early_out && v.as_int == 0));
        if (in.subpel.enabled && !skip) {
            Mv      pred[2] = {make_mv(0, 0), make_mv(0, 0)};
            uint8_t drl     = 0;
            // With rate estimation off the predictor stays zero, so vector costs are measured from
            // the zero vector.
            if (!ctx->rate_est_off)
                choose_best_mv_pred(ctx, (uint8_t)r.frame, NEWMV, v, v, &drl, pred);
            in.ref_mv          = pred[0];
            in.refined_dist[r.k] = md_subpel_search(0, pcs, ctx, &in.subpel, (uint8_t)r.frame, &v);
            if (in.refined_dist[r.k] < ctx->me_distortion)
                ctx->me_distortion = in.refined_dist[r.k];
        }
        in.refined_mv[r.k] = v;
        clamp_mv_to_padded_reference(ctx->blk_origin_x, ctx->blk_origin_y, g->width, g->height, r.ref, &v.x, &v.y);
        in.clamped_mv[r.k] = v;
    });
}

// Searches around the best vector predictor of each reference. Wherever motion estimation already
// covers the reference and the predictor promises nothing new, the refined vector is reused
// instead.
void predictive_motion_search(PictureControlSet *pcs, ModeDecisionContext *ctx, const UdPictureBufferDesc *input) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    MdInterContext                &in   = ctx->inter;
    const PmeControls             &pc   = in.pme;
    uint32_t                       w = pc.width, h = pc.height;
    if (pc.qp_scaling) {
        uint32_t num = 1, den = 1;
        qp_threshold_ratio(1, &num, &den, scs->static_config.qp);
        // Adding half the divisor rounds to nearest: a width of 8 at a ratio of 3/4 is (24 + 2) /
        // 4 = 6. The floor of 3 keeps at least one pixel on either side of the centre.
        w = (w * num + den / 2) / den;
        h = (h * num + den / 2) / den;
        w = w > 3 ? w : 3;
        h = h > 3 ? h : 3;
    }
    ctx->inter.sad_loop        = 0;
    const uint32_t input_offset = luma_offset_of(input, ctx);
    // Neither filter is set: references outside the motion-estimation candidates are searched too,
    // and the picture is fetched only after the exits that can do without it.
    for_each_single_ref(pcs, ctx, false, false, [&](const SearchedRef &sr) {
        const int8_t   frame = sr.frame;
        const uint8_t  list = sr.list, idx = sr.index;
        const uint32_t k    = sr.k;
        // Cleared first, so that each return without a result leaves the slot marked as unused.
        in.pme_valid[k]     = 0;
        if ((in.pme_first_ref_only && idx != 0) || !is_ref_allowed(ctx, INJ_PME, list, idx))
            return;
        const bool m   = is_ref_in_me_candidates(pcs, ctx, list, idx);
        uint32_t   E   = MD_DIST_UNSET;
        const auto take_refined = [&]() {
            in.pme_valid[k] = 1;
            in.pme_mv[k]    = in.refined_mv[k];
            in.pme_dist[k]  = in.refined_dist[k];
        };
        if (m) {
            // INT32_MIN turns this test off. Otherwise the motion-estimation result is reused if
            // no predictor has a large component pointing the opposite way.
            if (pc.sign_threshold != INT32_MIN) {
                // The limit grows with the picture area: 1920x1080 shifted by 17 is 15, and a
                // sign_threshold of 10 gives 15 * 10 / 10 = 15.
                const int32_t t =
                    (int32_t)((((uint32_t)input->width * input->height) >> 17) * (int64_t)pc.sign_threshold / 10);
                bool disagree = false;
                const Mv e0 = in.fullpel_mv[k];
                for (uint32_t i = 0; i < in.mvp_count[k] && !disagree; ++i) {
                    const Mv p = in.mvp[k][i];
                    // A large component of the opposite sign to the refined vector's.
                    disagree = (abs(p.x) > t && (int32_t)p.x * e0.x < 0) || (abs(p.y) > t && (int32_t)p.y * e0.y < 0);
                }
                if (!disagree) {
                    take_refined();
                    return;
                }
            }
            E = in.me_dist[k];
        }
        // An index out of range falls back to the first predictor.
        const Mv p = in.mvp[k][in.best_mvp_index[k] < MD_MVP_MAX ? in.best_mvp_index[k] : 0];
        const Mv e0 = in.fullpel_mv[k];
        // First exit, before any search: the predictor lies within d1 of the whole-pel vector in
        // both components, or its distortion is at least p1 percent above E. For a distortion of
        // 130 against 100 the deviation is 30, so a p1 of 30 exits. The check of m comes first
        // because E is unset without it.
        if (m && ((abs(e0.x - p.x) <= (int32_t)pc.d1 && abs(e0.y - p.y) <= (int32_t)pc.d1) ||
                  deviation_percent(in.best_mvp_dist[k], E) >= (int64_t)pc.p1)) {
            take_refined();
            return;
        }
        const UdPictureBufferDesc *ref = md_reference_picture(pcs, ctx, (uint8_t)frame);
        if (!ref)
            return;
        Mv      pred[2];
        uint8_t drl = 0;
        pred[0].as_int = pred[1].as_int = 0;
        choose_best_mv_pred(ctx, (uint8_t)frame, NEWMV, p, p, &drl, pred);
        // The earlier refinement left another predictor here, so it has to be replaced before the
        // window search.
        in.ref_mv    = pred[0];
        in.sad_loop  = pc.sad_loop;
        int16_t  rx = p.x, ry = p.y;
        uint32_t cr = MD_DIST_UNSET;
        const int32_t hw = (int32_t)(w >> 1), hh = (int32_t)(h >> 1);
        fullpel_window_search(pcs, ctx, input, ref, input_offset, pc.dist_type, p.x, p.y, -hw, hw, -hh, hh, 1, 0,
                              &rx, &ry, &cr, 0);
        // Second exit, the same test on the window's result: if it came back to the
        // motion-estimation vector or is clearly worse, the sub-pel search is saved.
        if (m && ((abs(rx - e0.x) <= (int32_t)pc.d2 && abs(ry - e0.y) <= (int32_t)pc.d2) ||
                  deviation_percent(cr, E) >= (int64_t)pc.p2)) {
            take_refined();
            return;
        }
        Mv r = make_mv(rx, ry);
        // kind 1 leaves me_dist untouched. Without sub-pel search the distortion is left unset
        // although the vector is valid.
        in.pme_dist[k]  = pc.subpel.enabled ? md_subpel_search(1, pcs, ctx, &pc.subpel, (uint8_t)frame, &r)
                                            : MD_DIST_UNSET;
        in.pme_mv[k]    = r;
        in.pme_valid[k] = 1;
    });
    // pme_distortion is only ever lowered here, so its starting value has to be set before the
    // call.
    for (uint32_t k = 0; k < MD_REF_SLOTS; ++k)
        if (in.pme_dist[k] < ctx->pme_distortion)
            ctx->pme_distortion = in.pme_dist[k];
}

} // extern "C"
