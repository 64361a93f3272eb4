/*
 * Estimates a warp model for each usable reference of a picture and stores those that pay for
 * their bits. gm_begin_picture loads the controls and clears old results,
 * ryx_aom_global_motion_estimation chooses the resolution and the references to try, and
 * estimate_reference_gm gathers point pairs, fits models with RANSAC, refines them and tests them
 * against the zero-motion error. Results stay in gm_params at the resolution of gm_level until
 * transfer_global_motion scales them into the per-frame arrays, so that must run last.
 * ryx_aom_gm_pre_processor uses the same estimator merely to record whether a temporal filter
 * window shows such motion.
 */
#include "motion/global_motion.h"

#include <math.h>
#include <string.h>

#include "entropy/bitstream_writer.h"
#include "presets/enc_mode_controls.h"
#include "prediction/inter_prediction.h"
#include "picture/pcs.h"
#include "motion/ransac.h"
#include "picture/reference_object.h"
#include "base/ryx_malloc.h"
#include "dsp/sad.h"
#include "temporal_filter/tf_warp_prediction.h"
#include "prediction/warped_motion.h"

namespace {

constexpr int32_t kIdentityDiag = 1 << WARPEDMODEL_PREC_BITS;

WarpedMotionParams identity_model() {
    WarpedMotionParams wm{};
    wm.wmtype   = IDENTITY;
    wm.wmmat[2] = wm.wmmat[5] = kIdentityDiag;
    return wm;
}

// Rounds to the nearest unit, halves upward, then limits the result: 1.5 at a scale of 64 gives
// 96.
int32_t clamped_units(double v, double scale) { return ryx_clamp((int32_t)floor(v * scale + 0.5), -4096, 4096); }

const uint8_t *luma_origin(const UdPictureBufferDesc *p) {
    return p->plane_y + (size_t)p->origin_y * p->stride_y + p->origin_x;
}

/* Bits of one parameter against its identity value, in the signed subexponential code. */
int32_t param_bits(int32_t value, int32_t reference, int32_t m) {
    // Adding m - 1 moves the signed range -(m - 1)..m - 1 to 0..2m - 2, which the unsigned
    // arguments need. With m = 4097, -4096 becomes 0 and 4096 becomes 8192, out of 8193 symbols.
    return ryx_aom_count_subexp_ref_bits((uint16_t)(2 * m - 1), 3, (uint16_t)(reference + m - 1),
                                         (uint16_t)(value + m - 1));
}

int64_t warp_error(const WarpedMotionParams *wm, const UdPictureBufferDesc *cur, const UdPictureBufferDesc *ref,
                   uint8_t checker, int64_t best) {
    return ryx_aom_warp_plane_wrapper(wm, luma_origin(ref), ref->width, ref->height, ref->stride_y, luma_origin(cur),
                                      0, 0, cur->width, cur->height, cur->stride_y, 0, 0, checker, best);
}

const PaReferenceObject *pa_object(ObjectWrapper *w) { return w ? (const PaReferenceObject *)w->payload : nullptr; }

/* The picture of a pre-analysis object at a level. */
const UdPictureBufferDesc *pa_picture(const PaReferenceObject *pa, int32_t level) {
    if (!pa)
        return nullptr;
    // Level 1 is half and level 2 a quarter of the full size in each direction, matching the
    // factors 2 and 4 in transfer_global_motion.
    return level == 2 ? pa->sixteenth_downsampled_picture
           : level == 1 ? pa->quarter_downsampled_picture
                        : pa->input_padded_picture;
}

// Looks at wmtype alone, so code that edits wmmat has to bring the type up to date first.
bool is_identity(const WarpedMotionParams &wm) { return wm.wmtype == IDENTITY; }

} // namespace

extern "C" {

TransformationType gm_type_of(const int32_t *m) {
    if (m[2] == kIdentityDiag && m[5] == kIdentityDiag && m[3] == 0 && m[4] == 0)
        return m[0] || m[1] ? TRANSLATION : IDENTITY;
    // A rotation with zoom needs equal diagonal terms and opposite off-diagonal ones: m[3] = 20
    // with m[4] = -20 is ROTZOOM, while 20 with 20 is AFFINE.
    if (m[2] != m[5])
        return AFFINE;
    return m[3] + m[4] == 0 ? ROTZOOM : AFFINE;
}

void force_wm_type(WarpedMotionParams *wm, TransformationType type) {
    int32_t *m = wm->wmmat;
    // Each case fixes what its type cannot express and falls through to the next. TRANSLATION
    // keeps m[0] and m[1] but resets the matrix, ROTZOOM derives m[4] and m[5] from the first two
    // matrix terms, and AFFINE leaves all six values alone.
    switch (type) {
    case IDENTITY: m[0] = m[1] = 0; [[fallthrough]];
    case TRANSLATION: m[2] = kIdentityDiag, m[3] = 0; [[fallthrough]];
    case ROTZOOM: m[4] = -m[3], m[5] = m[2]; break;
    default: break;
    }
    wm->wmtype = type;
}

void convert_model_to_params(const double *p, WarpedMotionParams *wm) {
    int32_t *m = wm->wmmat;
    // Translations are rounded to 1/64 sample and stored with 16 fractional bits, limited to 64
    // samples either way. A shift of 1.5 becomes 96 units, then 98304.
    m[0]       = clamped_units(p[0], 64) * 1024;
    m[1]       = clamped_units(p[1], 64) * 1024;
    // Diagonal terms are limited by their distance from 1, not by their own size. For 1.01 the
    // rounded value is 33096, the distance 328, and the stored result 65536 + 656 = 66192. The
    // largest distance is 4096 / 32768 = 0.125.
    m[2]       = ryx_clamp((int32_t)floor(p[2] * 32768 + 0.5) - 32768, -4096, 4096) * 2 + kIdentityDiag;
    m[3]       = clamped_units(p[3], 32768) * 2;
    m[4]       = clamped_units(p[4], 32768) * 2;
    m[5]       = ryx_clamp((int32_t)floor(p[5] * 32768 + 0.5) - 32768, -4096, 4096) * 2 + kIdentityDiag;
    wm->wmtype  = gm_type_of(m);
    wm->invalid = 0;
}

void upscale_gm_translation(WarpedMotionParams *wm, int32_t factor) {
    if (factor < 2)
        return;
    // Only the translation depends on picture size; the matrix terms are ratios and hold at any
    // resolution. The product is taken in 64 bits so that it can be clamped before narrowing.
    for (int i = 0; i < 2; ++i)
        wm->wmmat[i] = (int32_t)ryx_clamp64((int64_t)wm->wmmat[i] * factor, -GM_TRANS_CLAMP, GM_TRANS_CLAMP);
}

int64_t gm_params_cost(const WarpedMotionParams *wm, uint8_t allow_hp) {
    const int32_t *m    = wm->wmmat;
    int64_t        bits = 0;
    switch (wm->wmtype) {
    case IDENTITY: return 0;
    case AFFINE:
    case ROTZOOM:
        // Undoes the stored scaling to get back the coded units: 66192 gives 33096 - 32768 = 328.
        // ROTZOOM pays for two matrix terms, as the other two follow from them.
        bits += param_bits((m[2] >> 1) - 32768, 0, 4097) + param_bits(m[3] >> 1, 0, 4097);
        if (wm->wmtype == AFFINE)
            bits += param_bits(m[4] >> 1, 0, 4097) + param_bits((m[5] >> 1) - 32768, 0, 4097);
        bits += param_bits(m[0] >> 10, 0, 4097) + param_bits(m[1] >> 10, 0, 4097);
        break;
    default: {
        // A pure translation is coded more coarsely, in 1/8 sample with high precision and 1/4
        // without. The largest converted shift, 4096 * 1024, becomes 512 or 256, which just fits
        // the range.
        const int32_t shift = allow_hp ? 13 : 14, range = allow_hp ? 513 : 257;
        bits += param_bits(m[0] >> shift, 0, range) + param_bits(m[1] >> shift, 0, range);
    } break;
    }
    return bits * 512;
}

// A model must both cut the error enough and be cheap for what it saves; set, from 0 to 2, picks
// the pair of limits. In set 0, a ratio of 0.6 with a cost of 30000 passes (18000 < 20000), but a
// cost of 40000 gives 24000 and fails.
int32_t gm_error_ratio_ok(double ratio, int64_t cost, int32_t set) {
    static const double R[3] = {0.65, 0.5, 0.45}, W[3] = {20000, 15000, 14000};
    return ratio < R[set] && W[set] > (double)cost * ratio;
}

// Moves one parameter by k coded units and keeps it within the range the conversion allows. For p
// = 2, value 66192 and k = 2, the distance 656 becomes 328 + 2 = 330 units, so the result is 65536
// + 660 = 66196.
int32_t gm_step_param(int32_t p, int32_t value, int32_t k) {
    const int32_t shift  = p < 2 ? 10 : 1;
    const int32_t offset = p == 2 || p == 5 ? kIdentityDiag : 0;
    return offset + ryx_clamp(((value - offset) >> shift) + k, -4096, 4096) * (1 << shift);
}

uint64_t gm_zero_motion_error(const uint8_t *cur, int32_t cur_stride, const uint8_t *ref, int32_t ref_stride,
                              int32_t width, int32_t height) {
    // Bands of 64 rows keep each kernel sum within 32 bits at any accepted width.
    uint64_t e = 0;
    // The last band takes the remaining rows: a height of 130 is summed as 64, 64 and 2. The
    // reference is read over the current picture's width and height, so it must be at least that
    // large.
    for (int32_t y = 0; y < height; y += 64) {
        const int32_t h = height - y < 64 ? height - y : 64;
        e += ryx_nxm_sad_kernel(cur + (ptrdiff_t)y * cur_stride, (uint32_t)cur_stride,
                                ref + (ptrdiff_t)y * ref_stride, (uint32_t)ref_stride, (uint32_t)h, (uint32_t)width);
    }
    return e;
}

// Searches around wm by coordinate descent and returns the lowest error reached, never more than
// best_error. wm is changed in place even when nothing improves.
int64_t refine_gm_params(const PictureParentControlSet *ppcs, WarpedMotionParams *wm, TransformationType type,
                         const UdPictureBufferDesc *cur, const UdPictureBufferDesc *ref, uint8_t checker,
                         int64_t best_error, uint64_t e0, int64_t cost) {
    const GmEstimationControls &c = ppcs->gm.gm_ctrls;
    force_wm_type(wm, type);
    int64_t e = warp_error(wm, cur, ref, checker, best_error);
    // Capping at best_error means a step counts only if it beats the earlier models too. A return
    // value equal to best_error tells the caller that this model did not win.
    e         = e < best_error ? e : best_error;
    // A model far from the limits of set 1 is not worth the many warps below. It returns with
    // wmtype still set to the requested type.
    if (c.skip_weak_refinement && !gm_error_ratio_ok((double)e / (double)e0, cost, 1))
        return e;
    const int32_t n = type == TRANSLATION ? 2 : type == ROTZOOM ? 4 : type == AFFINE ? 6 : 0;
    int32_t       s = GM_REFINE_FIRST_STEP;
    for (int32_t pass = 0; pass < c.refine_steps; ++pass, s /= 2) {
        for (int32_t p = 0; p < n; ++p) {
            // Both directions are tried from the same starting value v, and the better one is kept
            // only if it lowers e.
            const int32_t v    = wm->wmmat[p];
            int32_t       keep = v;
            for (int32_t k : {-s, s}) {
                wm->wmmat[p]       = gm_step_param(p, v, k);
                const int64_t step = warp_error(wm, cur, ref, checker, e);
                if (step < e)
                    e = step, keep = wm->wmmat[p];
            }
            wm->wmmat[p] = keep;
        }
    }
    // ROTZOOM steps only the first four parameters, so the last two are derived from them here.
    // The type is then read back from the values, since the steps may have ended on a simpler
    // model.
    force_wm_type(wm, type);
    wm->wmtype = gm_type_of(wm->wmmat);
    return e;
}

int32_t me_correspondences(const PictureParentControlSet *ppcs, int32_t list, int32_t index, uint32_t source,
                           int32_t g, int32_t width, int32_t height, Correspondence *out) {
    // Blocks are numbered from large to small: one of 64x64, four of 32x32 from 1, sixteen of
    // 16x16 from 5, and the 8x8 blocks from 21.
    static const uint32_t first[4] = {0, 1, 5, 21};
    const MotionEstimationData *me = ppcs->me_data;
    if (!me || source > GM_CORR_ME_8X8)
        return 0;
    const int32_t size = 64 >> source, side = 1 << source;
    int32_t       n    = 0;
    // Width and height are those of the full-size picture, on which the 64x64 blocks are laid out;
    // g scales only the points written out.
    const int32_t cols = (width + 63) / 64, rows = (height + 63) / 64;
    for (int32_t by = 0; by < rows; ++by)
        for (int32_t bx = 0; bx < cols; ++bx) {
            const MeSbResults *res = me->me_results[by * cols + bx];
            for (int32_t k = 0; k < side * side; ++k) {
                const int32_t r = k / side, c = k % side;
                const int32_t x = bx * 64 + c * size, y = by * 64 + r * size;
                if (x >= width || y >= height)
                    continue;
                uint32_t num = first[source] + (uint32_t)k;
                // A level that is not output reads its parent.
                if (num >= 21 && res->block_count <= 21)
                    num = 5 + (uint32_t)((r / 2) * 4 + c / 2);
                // An 8x8 block can take both steps. Row 5, column 2 first maps to 16x16 block 5 +
                // 2 * 4 + 1 = 14; if that size is absent too, index 9 among the 16x16 blocks (row
                // 2, column 1) maps to 32x32 block 1 + 2 + 0 = 3.
                if (num >= 5 && num < 21 && res->block_count <= 5) {
                    const uint32_t k16 = num - 5;
                    num                = 1 + (k16 / 4 / 2) * 2 + (k16 % 4) / 2;
                }
                const uint8_t *cand = res->me_candidate_array + (size_t)num * res->max_me_candidates;
                for (uint32_t i = 0; i < res->total_me_candidate_index[num]; ++i) {
                    // The low two bits give the direction. Direction 0 takes its list from bit 6
                    // and its reference index from bits 2 and 3, direction 1 from bit 7 and bits 4
                    // and 5; other directions are passed over. The byte 0x91 is direction 1, list
                    // 1, index 1.
                    const uint32_t b = cand[i], dir = b & 3;
                    const bool     hit = (dir == 0 && (int32_t)((b >> 6) & 1) == list && (int32_t)((b >> 2) & 3) == index) ||
                                     (dir == 1 && (int32_t)((b >> 7) & 1) == list && (int32_t)((b >> 4) & 3) == index);
                    if (!hit)
                        continue;
                    const Mv mv = res->me_mv_array[num * me->mvs_per_block + (list ? me->list1_mv_offset : 0) + index];
                    // The vector is added in whole samples before scaling: x = 64 with mv.x = -10
                    // at g = 1 gives the pair 32 and 27. Stopping at the first hit limits the
                    // output to one entry per block, which is what the caller allocates for.
                    out[n++]    = {x >> g, y >> g, (x + mv.x) >> g, (y + mv.y) >> g};
                    break;
                }
            }
        }
    return n;
}

// Leaves the identity model in out unless a fitted model passes every test, so early returns and
// failed allocations need no separate status.
void estimate_reference_gm(PictureParentControlSet *ppcs, const int32_t *corners, int32_t num_corners,
                           const UdPictureBufferDesc *cur, const UdPictureBufferDesc *ref, int32_t factor,
                           uint8_t checker, WarpedMotionParams *out, uint8_t allow_hp, int32_t list, int32_t index) {
    const GmEstimationControls &c = ppcs->gm.gm_ctrls;
    *out                          = identity_model();
    const uint64_t e0 =
        gm_zero_motion_error(luma_origin(cur), cur->stride_y, luma_origin(ref), ref->stride_y, cur->width, cur->height);
    // Identical pictures have nothing to gain, and e0 is the divisor of the error ratios further
    // down.
    if (e0 == 0)
        return;
    Correspondence *corr = nullptr;
    int32_t         n    = 0;
    if (c.correspondence_source == GM_CORR_FAST_CORNERS) {
        int32_t *ref_corners = (int32_t *)ryx_malloc(sizeof(int32_t) * 2 * GM_MAX_CORNERS);
        corr                 = (Correspondence *)ryx_malloc(sizeof(Correspondence) * (num_corners ? num_corners : 1));
        if (ref_corners && corr) {
            const int32_t nr = detect_corners(luma_origin(ref), ref->width, ref->height, ref->stride_y, ref_corners,
                                              GM_MAX_CORNERS);
            // Corners come in raster order, so 2 quarters of 1000 corners are the first 500, from
            // the upper part of the picture.
            n = match_corners(luma_origin(cur), corners, num_corners * c.corner_quarters / 4, luma_origin(ref),
                              ref_corners, nr * c.corner_quarters / 4, cur->width, cur->height, cur->stride_y,
                              ref->stride_y, corr, c.match_window);
        }
        ryx_free(ref_corners);
    } else {
        const uint32_t s = c.correspondence_source;
        // Room for one pair per block: each step of s splits a block into four, so s = 2 gives 16
        // pairs per 64x64 block.
        const size_t   cap = (size_t)ppcs->b64_total_count << (2 * s);
        corr               = (Correspondence *)ryx_malloc(sizeof(Correspondence) * (cap ? cap : 1));
        if (corr) {
            const int32_t        g    = ppcs->gm.gm_level;
            const UdPictureBufferDesc *full = ppcs->enhanced_picture;
            n = me_correspondences(ppcs, list, index, s, g, full ? full->width : cur->width << g,
                                   full ? full->height : cur->height << g, corr);
        }
    }
    int32_t *inliers = corr ? (int32_t *)ryx_malloc(sizeof(int32_t) * 2 * (size_t)(n ? n : 1)) : nullptr;
    if (!corr || !inliers) {
        ryx_free(corr), ryx_free(inliers);
        return;
    }
    WarpedMotionParams best = identity_model();
    // emin is kept when best falls back to identity, so a later model still has to beat the lowest
    // error already reached.
    int64_t            emin = INT64_MAX;
    // Tries the model types in rising order and stops at the first one accepted. best is therefore
    // identity at the start of each round.
    for (int32_t t = c.first_model; t <= c.last_model; ++t) {
        RansacMotion motion{};
        motion.inliers = inliers;
        bool failed    = false;
        if (ryx_aom_ransac(corr, n, (TransformationType)t, &motion, 1, &failed) && motion.num_inliers > 0) {
            WarpedMotionParams wm = identity_model();
            convert_model_to_params(motion.params, &wm);
            upscale_gm_translation(&wm, factor);
            if (!is_identity(wm)) {
                const int64_t cost = gm_params_cost(&wm, allow_hp);
                const int64_t e    = refine_gm_params(ppcs, &wm, (TransformationType)t, cur, ref, checker, emin, e0, cost);
                if (e < emin)
                    emin = e, best = wm;
            }
        }
        // Refinement can turn a model into a simpler type; such a result is dropped here because
        // it no longer matches t.
        if (!(ryx_av1_get_shear_params(&best) && best.wmtype == t))
            best = identity_model();
        if (!is_identity(best)) {
            // The cost is computed again because refinement changed the parameters, and the limits
            // of set 0 make the final decision.
            if (!gm_error_ratio_ok((double)emin / (double)e0, gm_params_cost(&best, allow_hp), 0))
                best = identity_model();
            if (!is_identity(best))
                break;
        }
    }
    ryx_free(corr), ryx_free(inliers);
    *out = best;
}

void ryx_aom_global_motion_estimation(PictureParentControlSet *ppcs, UdPictureBufferDesc *input) {
    GmPictureState             &gm = ppcs->gm;
    const GmEstimationControls &c  = gm.gm_ctrls;
    memset(gm.gm_found, 0, sizeof(gm.gm_found));
    for (auto &l : gm.gm_params)
        for (auto &p : l) p = identity_model();
    gm.gm_any = 0;
    // 64 bits: the sum passes 2^32 on large moving pictures.
    uint64_t sum = 0, moving = 0;
    for (uint32_t i = 0; i < ppcs->b64_total_count; ++i) {
        sum += ppcs->me_sb_distortion ? ppcs->me_sb_distortion[i] : 0;
        moving += ppcs->me_sb_flag ? ppcs->me_sb_flag[i] != 0 : 0;
    }
    const uint64_t area  = (uint64_t)input->width * input->height;
    // Average distortion per sample decides how much to search. For 1920x1080, a sum of 14515200
    // gives 7, hence level 2 and at most two references per list; an average of 0 skips the
    // search.
    const uint64_t d     = area ? sum / area : 0;
    const int32_t  level = d == 0 ? 0 : d < 5 ? 1 : d < 10 ? 2 : 3;
    // The two conditional modes go one size smaller when the average distortion is low. gm_level
    // is set before the early return below, so it describes this picture even when no search runs.
    switch (c.downsample_mode) {
    case GM_DOWNSAMPLE_QUARTER_IF_STILL: gm.gm_level = d < 5 ? 1 : 0; break;
    case GM_DOWNSAMPLE_SIXTEENTH_IF_STILL: gm.gm_level = d < 10 ? 2 : 1; break;
    default: gm.gm_level = c.downsample_mode; break;
    }
    if (level == 0 || (c.require_moving_sbs && moving < ppcs->b64_total_count / 2u))
        return;
    const PaReferenceObject   *own = pa_object(ppcs->pa_reference_picture_wrapper);
    const UdPictureBufferDesc *cur = gm.gm_level == 0 ? input : pa_picture(own, gm.gm_level);
    if (!cur)
        return;
    int32_t *corners = nullptr, num_corners = 0;
    if (c.correspondence_source == GM_CORR_FAST_CORNERS) {
        corners = (int32_t *)ryx_malloc(sizeof(int32_t) * 2 * GM_MAX_CORNERS);
        if (!corners)
            return;
        // Detected once and shared by the references; with motion estimation as the source the
        // list stays null and unused.
        num_corners = detect_corners(luma_origin(cur), cur->width, cur->height, cur->stride_y, corners, GM_MAX_CORNERS);
    }
    const uint8_t counts[GM_LISTS] = {ppcs->ref_list0_count, ppcs->ref_list1_count};
    const int32_t level_cap        = level == 1 ? 1 : level == 2 ? 2 : GM_REFS_PER_LIST;
    for (int32_t list = 0; list < GM_LISTS; ++list) {
        int32_t n = counts[list] < level_cap ? counts[list] : level_cap;
        // Above the base temporal layer this leaves only the first reference of each list.
        if (ppcs->temporal_layer_index > 0 && c.one_ref_above_base && n > 1)
            n = 1;
        for (int32_t j = 0; j < n && j < GM_REFS_PER_LIST; ++j) {
            const UdPictureBufferDesc *ref = pa_picture(pa_object(ppcs->ref_pa_pic_ptr_array[list][j]), gm.gm_level);
            if (!ref)
                continue;
            // The factor is 1, so stored translations remain in samples of the chosen level. The
            // smallest level measures every block, whatever the checker setting.
            estimate_reference_gm(ppcs, corners, num_corners, cur, ref, 1, gm.gm_level == 2 ? 0 : c.checker_error,
                                  &gm.gm_params[list][j], ppcs->frm_hdr.allow_high_precision_mv, list, j);
        }
        // Also true when list 0 is empty, because the parameters were reset to identity at the
        // start.
        if (list == 0 && c.skip_list1_after_identity && is_identity(gm.gm_params[0][0]))
            break;
    }
    ryx_free(corners);
    for (int32_t list = 0; list < GM_LISTS; ++list)
        for (int32_t j = 0; j < counts[list] && j < GM_REFS_PER_LIST; ++j)
            if (!is_identity(gm.gm_params[list][j]))
                gm.gm_found[list][j] = 1, gm.gm_any = 1;
}

void ryx_aom_gm_pre_processor(PictureParentControlSet *ppcs, PictureParentControlSet **window) {
    // Overwrites the picture's own controls, which estimate_reference_gm reads. Fields not named
    // here, such as one_ref_above_base, keep their values.
    GmEstimationControls &c = ppcs->gm.gm_ctrls;
    c.enabled                   = 1;
    c.skip_list1_after_identity = 1;
    c.first_model               = TRANSLATION;
    c.last_model                = ROTZOOM;
    c.require_moving_sbs        = 1;
    c.refine_steps              = 2;
    c.downsample_mode           = GM_DOWNSAMPLE_FULL;
    c.corner_quarters           = 2;
    c.checker_error             = 1;
    c.match_window              = 7;
    c.skip_weak_refinement      = 1;
    c.correspondence_source     = GM_CORR_FAST_CORNERS;
    c.pre_processor_switch      = 1;
    ppcs->gm.gm_pre_found       = 0;
    // k counts the window's pictures, the central one included. With 3 past and 3 future pictures
    // k is 7 and the candidates are slots 1 and 5; with k = 4 they are slots 1 and 3.
    const uint32_t k = (uint32_t)(ppcs->tf.tf_past_count + ppcs->tf.tf_future_count + 1) % 256;
    // Only indexes inside the window (below k) are candidates.
    PictureParentControlSet *cand[2] = {k > 1 ? window[1] : nullptr,
                                        k > 5 ? window[5] : k > 2 ? window[k - 1] : nullptr};
    // A window slot picture decision found no picture for stays empty.
    const UdPictureBufferDesc *first =
        k && window[0] ? pa_picture(pa_object(window[0]->pa_reference_picture_wrapper), 0) : nullptr;
    if (!first)
        return;
    int32_t *corners = (int32_t *)ryx_malloc(sizeof(int32_t) * 2 * GM_MAX_CORNERS);
    if (!corners)
        return;
    const int32_t num = detect_corners(luma_origin(first), first->width, first->height, first->stride_y, corners,
                                       GM_MAX_CORNERS);
    for (PictureParentControlSet *p : cand) {
        if (!p || p == ppcs)
            continue;
        const UdPictureBufferDesc *ref = pa_picture(pa_object(p->pa_reference_picture_wrapper), 0);
        if (!ref)
            continue;
        WarpedMotionParams wm;
        estimate_reference_gm(ppcs, corners, num, first, ref, 1, c.checker_error, &wm,
                              ppcs->frm_hdr.allow_high_precision_mv, 0, 0);
        // The model itself is discarded; one candidate with motion is enough to set the flag.
        if (!is_identity(wm)) {
            ppcs->gm.gm_pre_found = 1;
            break;
        }
    }
    ryx_free(corners);
}

void gm_estimation_controls_from_levels(const GmControls *levels, GmEstimationControls *out) {
    // Clearing first means a disabled level leaves every control at zero.
    memset(out, 0, sizeof(*out));
    out->enabled = levels->enabled;
    if (!levels->enabled)
        return;
    out->skip_list1_after_identity = levels->identity_exit;
    out->first_model               = levels->search_start_model;
    out->last_model                = levels->search_end_model;
    // The level record numbers its resolutions as the estimation's down-sampling modes.
    out->downsample_mode = levels->downsample_levels <= (uint8_t)GM_DOWNSAMPLE_SIXTEENTH_IF_STILL
        ? levels->downsample_levels
        : (uint8_t)GM_DOWNSAMPLE_FULL;
    // The faster levels search less: one reference per list above the base
    // layer, and only pictures whose blocks mostly move.
    out->one_ref_above_base = levels->search_params[0];
    out->require_moving_sbs = levels->search_params[1];
    out->refine_steps       = levels->refine_params[0];
    // ... and measure the warp error on half the blocks, skipping the
    // refinement of a model that starts far from paying for itself.
    out->checker_error         = levels->refine_params[1];
    // Forces an odd side, so 6 becomes 7, because the matching windows are centred on a sample.
    out->match_window          = (uint8_t)(levels->refine_params[2] | 1);
    out->skip_weak_refinement  = levels->refine_params[3];
    // Where the temporal filter runs, its cheap look for motion gates the search.
    out->use_pre_processor     = levels->flag_b;
    out->corner_quarters       = 4;
    out->correspondence_source = GM_CORR_FAST_CORNERS;
}

void gm_begin_picture(const GmControls *levels, GmPictureState *gm) {
    // A pooled picture keeps what its previous use left: nothing of it may
    // reach this one (the pre-processor's run and result included).
    gm_estimation_controls_from_levels(levels, &gm->gm_ctrls);
    gm->gm_pre_found = 0;
    gm->gm_any       = 0;
    // gm_params need not be cleared: transfer_global_motion reads an entry only where its found
    // flag is set.
    memset(gm->gm_found, 0, sizeof(gm->gm_found));
}

void transfer_global_motion(PictureParentControlSet *ppcs) {
    // Reset before the intra return, so a picture without references still ends with identity
    // models.
    for (int32_t f = 0; f < REF_FRAMES; ++f) {
        ppcs->global_motion[f] = identity_model();
        ppcs->gm_found[f]      = 0;
    }
    if (ppcs->slice_type == 1) // intra: no references, and motion estimation left no results
        return;
    const GmPictureState &gm     = ppcs->gm;
    const int32_t         factor = gm.gm_level == 1 ? 2 : gm.gm_level == 2 ? 4 : 1;
    for (int32_t list = 0; list < GM_LISTS; ++list)
        for (int32_t j = 0; j < GM_REFS_PER_LIST; ++j) {
            const int32_t frame = list == 0 ? LAST_FRAME + j : BWDREF_FRAME + j;
            // List 1 starts at BWDREF_FRAME, so its entries beyond ALTREF_FRAME have no frame to
            // go to and are skipped.
            if (!gm.gm_found[list][j] || frame > ALTREF_FRAME)
                continue;
            // Scaling works on a copy, which leaves gm_params at its own resolution. A shift of 3
            // samples found at level 2 becomes 12 at full size.
            WarpedMotionParams m = gm.gm_params[list][j];
            upscale_gm_translation(&m, factor);
            ppcs->global_motion[frame] = m;
            ppcs->gm_found[frame]      = 1;
        }
}

} // extern "C"
