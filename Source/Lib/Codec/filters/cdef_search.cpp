/* CDEF strength selection: distortion and pair-search kernels and the picture-level choice. */
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "common/av1_common.h"
#include "filters/cdef.h"
#include "common/definitions.h"
#include "common/md_types.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "base/ryx_malloc.h"

// Scores candidate CDEF strengths by squared error and picks the set of up to eight luma/chroma
// pairs a picture signals, plus the pair each 64x64 filter block uses. The distortion kernels
// compare source and filtered samples, while the pair search works on per-block tables of
// distortions already held by the picture. The picture-level function gathers those tables, runs
// the greedy search for 1, 2, 4 and 8 pairs, weighs distortion against rate, and writes indices
// and strengths back. Strengths travel as candidate indices and become strength codes only at the
// very end.
RYX_KERNEL(uint64_t(const uint16_t *, int32_t, const uint16_t *, const CdefList *, int32_t, int32_t, int32_t, uint8_t)) ryx_compute_cdef_dist_16bit;
RYX_KERNEL(uint64_t(const uint8_t *, int32_t, const uint8_t *, const CdefList *, int32_t, int32_t, int32_t, uint8_t)) ryx_compute_cdef_dist_8bit;
RYX_KERNEL(uint64_t(int32_t *, int32_t *, int32_t, uint64_t **[2], int32_t, int32_t, int32_t)) ryx_search_one_dual;

namespace {

// Starting bound for minimum searches, and the total reported for an empty candidate range.
const uint64_t kNoTotal = (uint64_t)1 << 63;

template <class S>
uint64_t cdef_dist(const S *src, int32_t sstride, const S *filtered, const CdefList *dlist, int32_t count,
                   int32_t bsize, int32_t coeff_shift, uint8_t row_step) {
    const int32_t w = (bsize == CDEF_BLOCK_8X4 || bsize == CDEF_BLOCK_8X8) ? 8 : 4;
    const int32_t h = (bsize == CDEF_BLOCK_4X8 || bsize == CDEF_BLOCK_8X8) ? 8 : 4;
    uint64_t      sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        // by and bx count blocks of the current size, not samples. The filtered samples are packed
        // in list order, so list entry i picks the filtered block while its coordinates pick the
        // source block.
        const S *s = src + (dlist[i].by * h) * sstride + dlist[i].bx * w;
        const S *f = filtered + i * w * h;
        // Skipped rows still take up space in the packed block, hence f[r * w + c] whatever the
        // step. The sum covers visited rows only and is not scaled up for the others.
        for (int32_t r = 0; r < h; r += row_step)
            for (int32_t c = 0; c < w; ++c) {
                const int64_t d = (int64_t)s[r * sstride + c] - f[r * w + c];
                sum += (uint64_t)(d * d);
            }
    }
    // Squared errors grow with the square of the sample scale, so the shift is doubled: with
    // coeff_shift 2, a difference of 4 adds 16, which comes out as 1. Shifting once after summing
    // keeps the small errors that a shift per sample would drop.
    return sum >> (2 * coeff_shift);
}

} // namespace

extern "C" uint64_t ryx_compute_cdef_dist_16bit_c(const uint16_t *src, int32_t sstride, const uint16_t *filtered,
                                                  const CdefList *dlist, int32_t count, int32_t bsize,
                                                  int32_t coeff_shift, uint8_t row_step) {
    return cdef_dist(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
}

extern "C" uint64_t ryx_compute_cdef_dist_8bit_c(const uint8_t *src, int32_t sstride, const uint8_t *filtered,
                                                 const CdefList *dlist, int32_t count, int32_t bsize,
                                                 int32_t coeff_shift, uint8_t row_step) {
    return cdef_dist(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
}

// Adds one pair to the nb_strengths pairs already in lev0/lev1, which must have room for an entry
// at [nb_strengths]. Candidates run from start up to but excluding end, and end may not exceed
// CDEF_MAX_CANDIDATES.
extern "C" uint64_t ryx_search_one_dual_c(int32_t *lev0, int32_t *lev1, int32_t nb_strengths, uint64_t **mse[2],
                                          int32_t sb_count, int32_t start, int32_t end) {
    if (start >= end) {
        lev0[nb_strengths] = lev1[nb_strengths] = 0;
        return kNoTotal;
    }
    // The table is static per thread, so it keeps the previous call's totals, and the range in use
    // must be cleared first.
    static thread_local uint64_t tot[CDEF_MAX_CANDIDATES][CDEF_MAX_CANDIDATES];
    for (int32_t l = start; l < end; ++l)
        for (int32_t c = start; c < end; ++c) tot[l][c] = 0;
    for (int32_t b = 0; b < sb_count; ++b) {
        // With no pairs chosen yet, best stays at the bound and each candidate pair is charged its
        // own distortion.
        uint64_t best = kNoTotal;
        for (int32_t j = 0; j < nb_strengths; ++j) {
            const uint64_t v = mse[0][b][lev0[j]] + mse[1][b][lev1[j]];
            if (v < best)
                best = v;
        }
        for (int32_t l = start; l < end; ++l)
            for (int32_t c = start; c < end; ++c) {
                const uint64_t v = mse[0][b][l] + mse[1][b][c];
                // A block uses whichever pair suits it best, so a new pair can only lower its
                // cost. If the chosen pairs give 100 at best, a candidate at 70 adds 70 and one at
                // 130 adds 100.
                tot[l][c] += v < best ? v : best;
            }
    }
    // The strict comparison below keeps the first pair in raster order on ties. The lane version
    // follows the same rule, so both choose alike.
    uint64_t best_tot = tot[start][start];
    int32_t  best_l = start, best_c = start;
    for (int32_t l = start; l < end; ++l)
        for (int32_t c = start; c < end; ++c)
            if (tot[l][c] < best_tot) {
                best_tot = tot[l][c];
                best_l   = l;
                best_c   = c;
            }
    lev0[nb_strengths] = best_l;
    lev1[nb_strengths] = best_c;
    return best_tot;
}

extern "C" uint64_t greedy_strength_search(int32_t *lev0, int32_t *lev1, int32_t n, uint64_t **mse[2],
                                           int32_t sb_count, int32_t start, int32_t end) {
    uint64_t total = kNoTotal;
    // Greedy build-up: each call fills slot i on the basis of slots 0 to i - 1.
    for (int32_t i = 0; i < n; ++i) total = ryx_search_one_dual(lev0, lev1, i, mse, sb_count, start, end);
    // Refinement drops the oldest pair, shifts the rest down and searches the last slot again, so
    // for n = 2 the pairs A, B become B, C and then C, D. In 4 * n rounds each original slot is
    // replaced four times. The total cannot rise, because the dropped pair is itself among the
    // candidates.
    for (int32_t it = 0; it < 4 * n; ++it) {
        for (int32_t j = 1; j < n; ++j) {
            lev0[j - 1] = lev0[j];
            lev1[j - 1] = lev1[j];
        }
        total = ryx_search_one_dual(lev0, lev1, n - 1, mse, sb_count, start, end);
    }
    return total;
}

namespace {

/* Right half of a 128-wide or lower half of a 128-high block: its index is a copy. */
bool covered_half(const MbModeInfo *mi, int32_t fbr, int32_t fbc) {
    const BlockSize bs = (BlockSize)mi->bsize;
    return ((fbc & 1) && (bs == BLOCK_128X128 || bs == BLOCK_128X64)) ||
        ((fbr & 1) && (bs == BLOCK_128X128 || bs == BLOCK_64X128));
}

/* The index of a filter block, also in the units that the block's size makes it cover. */
void set_fb_index(PictureControlSet *pcs, const AV1Common *cm, int32_t fbr, int32_t fbc, int8_t idx) {
    // The grid steps by 16 mode-info units of 4 samples, or 64 samples. The entry at the block's
    // origin must not be null; callers check that first.
    const int32_t stride = pcs->mi_stride;
    MbModeInfo   *mi     = pcs->mi_grid_base[16 * fbr * stride + 16 * fbc];
    mi->cdef_strength    = idx;
    const BlockSize bs   = (BlockSize)mi->bsize;
    const bool      wide = bs == BLOCK_128X64 || bs == BLOCK_128X128;
    const bool      tall = bs == BLOCK_64X128 || bs == BLOCK_128X128;
    auto            set  = [&](int32_t dr, int32_t dc) {
        const int32_t r = 16 * fbr + dr, c = 16 * fbc + dc;
        if (r < cm->mi_rows && c < cm->mi_cols && pcs->mi_grid_base[r * stride + c])
            pcs->mi_grid_base[r * stride + c]->cdef_strength = idx;
    };
    // Blocks wider or taller than 64 samples span further filter blocks, which the callers skip
    // through covered_half, so their index has to be written here. The bounds test in set handles
    // blocks that cross the picture edge.
    if (wide)
        set(0, 16);
    if (tall)
        set(16, 0);
    if (wide && tall)
        set(16, 16);
}

// Candidate indices run through the first-pass list and on into the second: with first_pass_count
// 8, index 10 is second-pass entry 2.
uint8_t candidate_code(const CdefPictureControls *cc, int32_t g) {
    return g < cc->first_pass_count ? cc->cdef_first_pass_strengths[g]
                                    : cc->cdef_second_pass_strengths[g - cc->first_pass_count];
}

// Scales a distortion by a / 64, where a is bias adjusted by the size of v and clamped to 0..64,
// so the result never exceeds v. At high bit depth with bias 62, v = 4000 gives a = 52 and 3250.
uint64_t scale_zero_candidate(uint64_t v, uint32_t bias, bool hbd) {
    int64_t a;
    if (hbd)
        a = v < 5000 ? (int64_t)bias - 10 : v < 10000 ? (int64_t)bias - 5 : v <= 25000 ? (int64_t)bias : bias + 1;
    else
        a = v > 25000 ? bias + 2 : v > 10000 ? bias + 1 : bias;
    if (a > 64)
        a = 64;
    if (a < 0)
        a = 0;
    return (v * (uint64_t)a) >> 6;
}

} // namespace

// The search path needs the skip flags and both distortion tables of the picture filled in
// beforehand. The predicted path reads neither table.
extern "C" int32_t ryx_aom_finish_cdef_search(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    const AV1Common         *cm   = ppcs->av1_cm;
    const CdefPictureControls      *cc   = &ppcs->cdef_ctrls;
    CdefParams              *cp   = &ppcs->cdef_params;
    // Rounds up so that a partial filter block at the edge counts: 270 mode-info rows give 17
    // block rows.
    const int32_t            nvfb = (cm->mi_rows + 15) / 16, nhfb = (cm->mi_cols + 15) / 16;
    cp->cdef_damping              = ppcs->base_qindex / 64 + 3;
    // Predicted strengths need no search: a single pair is signalled with zero index bits, so each
    // block that gets an index gets 0.
    if (cc->cdef_use_predicted_strengths) {
        for (int32_t fbr = 0; fbr < nvfb; ++fbr)
            for (int32_t fbc = 0; fbc < nhfb; ++fbc) {
                const MbModeInfo *mi = pcs->mi_grid_base[16 * fbr * pcs->mi_stride + 16 * fbc];
                if (!mi || covered_half(mi, fbr, fbc) || fb_all_skip(pcs, cm, 16 * fbr, 16 * fbc))
                    continue;
                set_fb_index(pcs, cm, fbr, fbc, 0);
            }
        cp->cdef_bits           = 0;
        cp->nb_cdef_strengths   = 1;
        cp->cdef_y_strength[0]  = cc->cdef_predicted_strengths[0];
        cp->cdef_uv_strength[0] = cc->cdef_predicted_strengths[1];
        return UD_ErrorNone;
    }
    const uint64_t lambda     = compute_full_lambda(pcs, ppcs->base_qindex, ppcs->base_qindex,
                                                    (int32_t)ppcs->scs->encoder_bit_depth);
    const int32_t  candidates = cc->first_pass_count + cc->second_pass_count;
    int32_t       *fb_index   = (int32_t *)ryx_malloc(sizeof(int32_t) * (size_t)(nvfb * nhfb + 1));
    uint64_t     **lists      = (uint64_t **)ryx_malloc(sizeof(uint64_t *) * 2 * (size_t)(nvfb * nhfb + 1));
    // The candidate count is checked before any search because it bounds the indices into the
    // fixed-size totals table. On failure CDEF is signalled off, and a bad count takes precedence
    // over a failed allocation in the returned code.
    if (!fb_index || !lists || candidates <= 0 || candidates > CDEF_MAX_CANDIDATES) {
        ryx_free(fb_index);
        ryx_free(lists);
        cdef_signal_off(pcs);
        return candidates <= 0 || candidates > CDEF_MAX_CANDIDATES ? UD_ErrorBadParameter
                                                                  : UD_ErrorInsufficientResources;
    }
    int32_t n_blocks = 0;
    for (int32_t fbr = 0; fbr < nvfb; ++fbr)
        for (int32_t fbc = 0; fbc < nhfb; ++fbc) {
            const int32_t     f  = fbr * nhfb + fbc;
            const MbModeInfo *mi = pcs->mi_grid_base[16 * fbr * pcs->mi_stride + 16 * fbc];
            if (!mi || covered_half(mi, fbr, fbc) || pcs->cdef_skip_sb[f])
                continue;
            fb_index[n_blocks] = f;
            ++n_blocks;
        }
    // Both planes share one allocation, chroma starting right after the n_blocks luma entries. It
    // fits because n_blocks is at most nvfb * nhfb.
    uint64_t **mse[2] = {lists, lists + n_blocks};
    for (int32_t b = 0; b < n_blocks; ++b) {
        mse[0][b] = pcs->cdef_mse_luma[fb_index[b]];
        mse[1][b] = pcs->cdef_mse_chroma[fb_index[b]];
    }
    const uint32_t bias = cc->cdef_zero_strength_bias;
    // This writes through to the picture's own tables, so a second run on the same tables would
    // scale candidate 0 again.
    if (bias && n_blocks)
        for (int32_t b = 0; b < n_blocks; ++b)
            for (int32_t pl = 0; pl < 2; ++pl)
                mse[pl][b][0] = scale_zero_candidate(mse[pl][b][0], bias, ppcs->scs->encoder_bit_depth > 8);
    uint64_t baseline = 0;
    for (int32_t b = 0; b < n_blocks; ++b) baseline += mse[0][b][0] + mse[1][b][0];
    // Cost of signalling candidate 0 alone for both planes, in the units of the loop below: its
    // rate term for i = 0 is also 12 * lambda.
    baseline = baseline * 2048 + 12 * lambda;
    uint64_t best_cost = kNoTotal;
    int32_t  best_lev0[8] = {0}, best_lev1[8] = {0};
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t n = 1 << i;
        int32_t       lev0[8], lev1[8];
        const uint64_t d    = greedy_strength_search(lev0, lev1, n, mse, n_blocks, 0, candidates);
        // Each block pays i bits for its index and each pair 12 bits: 100 blocks with four pairs
        // take 200 + 48 = 248 bits.
        const int64_t  bits = (int64_t)n_blocks * i + 12 * n;
        const uint64_t cost = d * 2048 + (uint64_t)(((bits * 512) * (int64_t)lambda) >> 9);
        // Strict, so on equal cost the smaller set of pairs wins.
        if (cost < best_cost) {
            best_cost     = cost;
            cp->cdef_bits = i;
            for (int32_t j = 0; j < n; ++j) {
                best_lev0[j] = lev0[j];
                best_lev1[j] = cc->cdef_uv_from_luma ? lev0[j] : lev1[j];
            }
        }
    }
    // One pair is searched exhaustively, candidate 0 included, so the best cost does not exceed
    // the baseline and the gain is the saving in thousandths.
    pcs->cdef_gain_per_mille = baseline ? (int32_t)(1000 - best_cost * 1000 / baseline) : 0;
    cp->nb_cdef_strengths    = 1 << cp->cdef_bits;
    for (int32_t b = 0; b < n_blocks; ++b) {
        // The search returns only totals, so each block's pair is worked out again here. Ties go
        // to the lowest index.
        int32_t  best_j = 0;
        uint64_t best_v = mse[0][b][best_lev0[0]] + mse[1][b][best_lev1[0]];
        for (int32_t j = 1; j < cp->nb_cdef_strengths; ++j) {
            const uint64_t v = mse[0][b][best_lev0[j]] + mse[1][b][best_lev1[j]];
            if (v < best_v) {
                best_v = v;
                best_j = j;
            }
        }
        // Undoes f = fbr * nhfb + fbc: with 30 columns, 67 is row 2, column 7.
        set_fb_index(pcs, cm, fb_index[b] / nhfb, fb_index[b] % nhfb, (int8_t)best_j);
    }
    for (int32_t j = 0; j < cp->nb_cdef_strengths; ++j) {
        cp->cdef_y_strength[j]  = candidate_code(cc, best_lev0[j]);
        cp->cdef_uv_strength[j] = candidate_code(cc, best_lev1[j]);
    }
    ryx_free(fb_index);
    ryx_free(lists);
    return UD_ErrorNone;
}
