/* Candidates, statistics and motion flag of a 64x64 block's motion estimation. */
#include "motion/me_candidates.h"

#include "motion/me_fullpel.h"
#include "dsp/me_sad.h"

namespace {

struct SearchToOutput {
    uint8_t t[ME_SB_BLOCKS];
    // The search numbers 16x16 and 8x8 blocks in z-order, the output in raster order. Each size
    // level maps onto itself, so cutting at the end of a level selects the same blocks in both
    // numberings.
    SearchToOutput() {
        uint8_t inverse[16];
        for (uint8_t r = 0; r < 16; ++r) inverse[me_16x16_zmap[r]] = r;
        for (int p = 0; p < 5; ++p) t[p] = (uint8_t)p;
        for (int z = 0; z < 16; ++z) t[ME_RESULT_16X16 + z] = (uint8_t)(ME_RESULT_16X16 + inverse[z]);
        // The parent's row and column are doubled and the quadrant q is added. A parent at raster
        // 6 with q = 3 gives row 2 + 1, column 4 + 1 and so offset 3 * 8 + 5 = 29.
        for (int z = 0; z < 64; ++z) {
            const int r16 = inverse[z / 4], q = z % 4;
            const int row = 2 * (r16 / 4) + q / 2, col = 2 * (r16 % 4) + q % 2;
            t[ME_RESULT_8X8 + z] = (uint8_t)(ME_RESULT_8X8 + row * 8 + col);
        }
    }
};
const SearchToOutput search_to_output;

inline uint32_t output_limit(uint32_t blocks) { return blocks; } /* positions below it are output */

inline Mv mv_of_word(uint32_t w) {
    Mv m;
    m.as_int = w;
    return m;
}

struct Writer {
    MeSbResults                *res;
    const MotionEstimationData *me;
    uint32_t                    n;
    uint8_t                     count = 0;
    void add(uint8_t byte) { res->me_candidate_array[n * res->max_me_candidates + count++] = byte; }
    // An MV's slot depends on its list and reference alone, not on the candidate order, so a
    // candidate byte is enough to find its MVs.
    void mv(uint32_t list, uint32_t ref, uint32_t word) {
        res->me_mv_array[n * me->mvs_per_block + (list ? me->list1_mv_offset : 0) + ref] = mv_of_word(word);
    }
};

} // namespace

extern "C" {

const uint8_t *const me_search_to_output_table = search_to_output.t;

// A height of 1080 at origin 1024 gives 56. An origin equal to the rounded size gives 0, which
// must not reach the division by area in compute_me_sb_statistics.
uint32_t me_block_extent(uint32_t picture_size, uint32_t origin) {
    const uint32_t d = ((picture_size + 7) & ~7u) - origin; // unsigned: past the picture gives a large value
    return d < 64 ? d : 64;
}

// General builder for several references per list. Singles come first, in list and reference
// order, then pairs across the lists, then pairs within a list. With 4 and 3 references and
// nothing pruned or restricted that is 7 + 12 + 3 + 1 = 23 bytes, which max_me_candidates has to
// hold.
void build_me_candidates(MeContext *ctx, MeSbResults *res, const MotionEstimationData *me, uint32_t blocks,
                         uint8_t restrict_pairs) {
    for (uint32_t p = 0; p < ME_SB_BLOCKS; ++p) {
        const uint32_t n      = search_to_output.t[p];
        const bool     output = p < output_limit(blocks);
        uint8_t        valid[ME_MAX_LISTS][ME_MAX_REFS];
        uint32_t       best = 0xFFFFFFFF;
        for (uint32_t l = 0; l < ctx->num_lists; ++l)
            for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
                valid[l][r] = ctx->ref_state[l][r].search_ref;
                if (valid[l][r] && ctx->sb_best_sad[l][r][p] < best)
                    best = ctx->sb_best_sad[l][r][p];
            }
        // Stored for positions that are not output too, because the statistics sum all levels. It
        // stays 0xFFFFFFFF when no reference is marked as searched.
        ctx->block_best_sad[n] = best;
        Writer w{res, me, n};
        for (uint32_t l = 0; l < ctx->num_lists; ++l)
            for (uint32_t r = 0; r < ctx->num_refs[l]; ++r) {
                if (!valid[l][r])
                    continue;
                // Percentage test without a division: with best 1000 and a threshold of 15, a SAD
                // of 1150 stays and 1151 is dropped. The best reference has difference 0 and
                // always survives.
                if (ctx->prune_cand_th && (ctx->sb_best_sad[l][r][p] - best) * 100u > best * ctx->prune_cand_th) {
                    valid[l][r] = 0;
                    continue;
                }
                if (output) {
                    // Both index fields carry r, since a reader takes the first index for
                    // direction 0 and the second for direction 1. List 1, reference 2 gives 1 + 8
                    // + 32 + 128 = 169.
                    w.add(me_candidate_byte(l, r, r, 0, l));
                    w.mv(l, r, ctx->sb_best_mv[l][r][p]);
                }
            }
        if (!output)
            continue;
        if (ctx->num_lists == 2) {
            for (uint32_t i = 0; i < ctx->num_refs[0]; ++i)
                for (uint32_t j = 0; j < ctx->num_refs[1]; ++j)
                    if (valid[0][i] && valid[1][j] && (!restrict_pairs || (i == 0 && j == 0)))
                        w.add(me_candidate_byte(2, i, j, 0, 1));
            // Pairs within one list have reference 0 as their first; list 1 adds only 0 with 2,
            // and only when it has three references.
            if (!restrict_pairs) {
                for (uint32_t i = 1; i < ctx->num_refs[0]; ++i)
                    if (valid[0][0] && valid[0][i])
                        w.add(me_candidate_byte(2, 0, i, 0, 0));
                if (ctx->num_refs[1] == 3 && valid[1][0] && valid[1][2])
                    w.add(me_candidate_byte(2, 0, 2, 1, 1));
            }
        }
        res->total_me_candidate_index[n] = w.count;
    }
}

void build_me_candidates_one_per_list(MeContext *ctx, MeSbResults *res, const MotionEstimationData *me,
                                      uint32_t blocks) {
    const bool ok0 = ctx->ref_state[0][0].search_ref != 0;
    const bool ok1 = ctx->num_lists > 1 && ctx->ref_state[1][0].search_ref != 0;
    // The preset count of 1 is final unless both lists survive below; then it is overwritten.
    for (uint32_t n = 0; n < blocks; ++n) res->total_me_candidate_index[n] = 1;
    const uint32_t th = ok0 && ok1 ? ctx->prune_cand_th : 0;
    for (uint32_t p = 0; p < ME_SB_BLOCKS; ++p) {
        const uint32_t n      = search_to_output.t[p];
        const bool     output = p < output_limit(blocks);
        const uint32_t s[2]   = {ctx->sb_best_sad[0][0][p], ctx->sb_best_sad[1][0][p]};
        bool           valid[2] = {ok0, ok1};
        const uint32_t best   = ok0 && ok1 ? (s[0] < s[1] ? s[0] : s[1]) : ok0 ? s[0] : s[1];
        ctx->block_best_sad[n] = best;
        int preferred          = -1;
        // On a tie list 1 is preferred. The choice limits only the single candidates: both MVs are
        // still stored, because the pair needs them.
        if (ctx->best_list_only && ok0 && ok1)
            preferred = s[0] >= s[1] ? 1 : 0;
        Writer w{res, me, n};
        for (uint32_t l = 0; l < 2; ++l) {
            if (!valid[l])
                continue;
            if (th && (s[l] - best) * 100u > best * th) {
                valid[l] = false;
                continue;
            }
            if (!output)
                continue;
            w.mv(l, 0, ctx->sb_best_mv[l][0][p]);
            if (preferred < 0 || (uint32_t)preferred == l)
                w.add(me_candidate_byte(l, 0, 0, 0, l));
        }
        if (valid[0] && valid[1] && output) {
            w.add(me_candidate_byte(2, 0, 0, 0, 1));
            res->total_me_candidate_index[n] = w.count;
        }
    }
}

void build_me_candidates_single(MeContext *ctx, MeSbResults *res, const MotionEstimationData *me, uint32_t blocks) {
    for (uint32_t n = 0; n < blocks; ++n) res->total_me_candidate_index[n] = 1;
    for (uint32_t p = 0; p < ME_SB_BLOCKS; ++p) {
        const uint32_t n       = search_to_output.t[p];
        ctx->block_best_sad[n] = ctx->sb_best_sad[0][0][p];
        if (ctx->ref_state[0][0].search_ref && p < output_limit(blocks)) {
            res->me_candidate_array[n * res->max_me_candidates] = 0;
            res->me_mv_array[n * me->mvs_per_block]             = mv_of_word(ctx->sb_best_mv[0][0][p]);
        }
    }
}

void compute_me_sb_statistics(const MeContext *ctx, PictureParentControlSet *ppcs, uint32_t sb_index, uint32_t area,
                              uint8_t resolution_class) {
    const uint32_t *b   = ctx->block_best_sad;
    uint32_t        s8 = 0, s16 = 0, s32 = 0;
    for (int n = ME_RESULT_8X8; n < ME_SB_BLOCKS; ++n) s8 += b[n];
    for (int n = ME_RESULT_16X16; n < ME_RESULT_8X8; ++n) s16 += b[n];
    for (int n = ME_RESULT_32X32; n < ME_RESULT_16X16; ++n) s32 += b[n];
    const uint32_t s64  = b[0];
    const uint32_t mean = s8 >> 6;
    uint64_t       var  = 0;
    for (int n = ME_RESULT_8X8; n < ME_SB_BLOCKS; ++n) {
        const int64_t d = (int64_t)b[n] - mean;
        var += (uint64_t)(d * d);
    }
    ppcs->me_8x8_sad_variance[sb_index] = (uint32_t)(var >> 6);
    ppcs->me_sb_distortion[sb_index]    = resolution_class <= 2 ? s8 : s16;
    // Scales to a full block of 4096 samples: a SAD of 3500 over 64x56 = 3584 samples becomes
    // 4000. A 64x64 sum of 8-bit differences stays below 2^20, so the shift fits 32 bits.
    ppcs->me_64x64_sad_norm[sb_index]   = (s64 << 12) / area;
    ppcs->me_32x32_sad_norm[sb_index]   = (s32 << 12) / area;
    ppcs->me_16x16_sad_norm[sb_index]   = (s16 << 12) / area;
    ppcs->me_8x8_sad_norm[sb_index]     = (s8 << 12) / area;
}

uint8_t me_sb_motion_flag(const MeContext *ctx, const MeSbResults *res, const MotionEstimationData *me,
                          uint32_t blocks, uint8_t resolution_class) {
    (void)me;
    static const uint8_t parent16[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    const bool           large        = resolution_class > 2;
    const int32_t        t = large ? 8 : 1, limit = large ? 8 : 32;
    const uint32_t       first = large ? ME_RESULT_16X16 : ME_RESULT_8X8, last = large ? ME_RESULT_8X8 : ME_SB_BLOCKS;
    uint32_t             counts[ME_MAX_LISTS][ME_MAX_REFS][4] = {};
    for (uint32_t n = first; n < last; ++n) {
        uint32_t src = n;
        // A level that is not output reads its parent.
        if (src >= ME_RESULT_8X8 && blocks <= ME_RESULT_8X8) {
            const uint32_t k = src - ME_RESULT_8X8, row = k / 8, col = k % 8;
            // Halving row and column finds the parent: offset 29 is row 3, column 5 and gives
            // 16x16 block 6. With 5 output blocks the next step goes on to 32x32 block 2.
            src              = ME_RESULT_16X16 + (row / 2) * 4 + col / 2;
        }
        if (src >= ME_RESULT_16X16 && src < ME_RESULT_8X8 && blocks <= ME_RESULT_16X16)
            src = parent16[src - ME_RESULT_16X16];
        const uint8_t  c     = res->me_candidate_array[src * res->max_me_candidates];
        const uint32_t dir   = c & 3;
        const uint32_t list  = dir == 1 ? (c >> 7) & 1 : (c >> 6) & 1;
        const uint32_t index = dir == 1 ? (c >> 4) & 3 : (c >> 2) & 3;
        Mv             m;
        m.as_int = ctx->sb_best_mv[list][index][n]; // the context array, read at the output number
        uint32_t *k = counts[list][index];
        // Strict on both sides, so a component of exactly t or -t counts for neither direction.
        k[0] += m.x < -t, k[1] += m.x > t, k[2] += m.y < -t, k[3] += m.y > t;
    }
    // More than half the blocks must agree for the same reference and direction: 33 of 64 8x8
    // blocks, or 9 of 16 16x16 blocks.
    for (auto &l : counts)
        for (auto &r : l)
            for (uint32_t v : r)
                if ((int32_t)v > limit)
                    return 1;
    return 0;
}

} // extern "C"
