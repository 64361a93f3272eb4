/*
 * Intra block copy: displacement search and candidates.
 */
#include "mode_decision/md_intrabc.h"

#include <string.h>

#include "prediction/convolve_params.h"
#include "prediction/inter_mode_context.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/md_candidate_buffer.h"
#include "mode_decision/md_intra_candidates.h"
#include "mode_decision/mode_decision.h"
#include "prediction/mvref.h"
#include "picture/pcs.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

namespace {

// Searches for intra block copy displacements of one block and turns them into candidates.
// inject_intrabc_candidates calls intrabc_search, which picks a reference vector, asks
// intrabc_regions for one or two areas of the tile, and runs a whole-pel search in each. Region
// limits and search results are whole pixels relative to the block, while the reference and the
// returned vectors are in eighth pels. The reference vector passes from search to injector through
// entry 0 of the context's INTRA_FRAME vector stack, so the search has to run first.
constexpr int16_t kInvalidMv = -32768;

int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

bool inside(const MvLimits &l, int32_t col, int32_t row) {
    return col >= l.col_min && col <= l.col_max && row >= l.row_min && row <= l.row_max;
}

// The marker counts as invalid only when both components hold it.
bool zero_or_invalid(Mv m) { return m.as_int == 0 || (m.x == kInvalidMv && m.y == kInvalidMv); }

} // namespace

extern "C" void intrabc_assert(int32_t condition) {
    // Only logs: execution continues, so callers must still enforce the condition themselves.
    if (!condition)
        log_message(RYX_LOG_ALL, nullptr, "ASSERT_ERRRR\n");
}

extern "C" uint32_t intrabc_regions(const TileBounds *t, int32_t mi_row, int32_t mi_col, int32_t bw, int32_t bh,
                                    int32_t sb_mi_size, int32_t sb_mi_log2, uint8_t single_region,
                                    MvLimits regions[2]) {
    // With 16-unit superblocks, an 8x8 block at mi_row 20, mi_col 20 in a tile starting at 0 lies
    // in superblock row 1. Region 0 then has row_max (16 - 20) * 4 - 8 = -24: the lowest match
    // covers pixel rows 56 to 63, ending just above the superblock at row 64. In the tile's first
    // superblock row this maximum falls below the minimum, leaving the region empty.
    const int32_t sb_row = mi_row >> sb_mi_log2, sb_col = mi_col >> sb_mi_log2;
    regions[0]           = {(t->mi_col_start - mi_col) * 4, (t->mi_col_end - mi_col) * 4 - bw,
                            (t->mi_row_start - mi_row) * 4, (sb_mi_size * sb_row - mi_row) * 4 - bh};
    // This region may reach down to the bottom of the current superblock row, but not past the
    // tile end. Its right edge stops a block width short of the current superblock.
    regions[1]           = {(t->mi_col_start - mi_col) * 4, (sb_mi_size * sb_col - mi_col) * 4 - bw,
                            (t->mi_row_start - mi_row) * 4,
                            (min32(sb_mi_size * (sb_row + 1), t->mi_row_end) - mi_row) * 4 - bh};
    // Both regions are filled in either case; the count tells the caller how many to use.
    return single_region ? 1 : 2;
}

extern "C" void intrabc_search(PictureControlSet *pcs, ModeDecisionContext *ctx, const SequenceControlSet *scs,
                               MdBlock *blk, Mv *dvs, uint32_t *dv_count) {
    *dv_count                         = 0;
    const BlockGeometry           *g  = ctx->current_geometry;
    const MacroBlockD             *xd = blk->mbd;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const UdPictureBufferDesc     *in   = ppcs->enhanced_picture;
    if (!xd || !in || !ctx->rate_tables)
        return;
    const BlockSize bsize = (BlockSize)g->block_size;
    const int32_t   bw = g->width, bh = g->height;
    const int32_t   row = ctx->blk_origin_y, col = ctx->blk_origin_x;
    const int32_t   mi_row = row / 4, mi_col = col / 4;
    const int32_t   sb_mi = scs->seq_header.sb_mi_size, sb_log2 = scs->seq_header.sb_mi_size_log2;
    const uint32_t  lambda = ctx->full_lambda[ctx->md_depth_mode ? 1 : 0];
    // At least 1, so that small lambdas do not make vector bits free.
    const int32_t   err_per_bit = max32((int32_t)(lambda / 64), 1);
    const int32_t   sad_per_bit = ryx_av1_get_sad_per_bit(ppcs->base_qindex, 0);

    // The reference: the block's nearest or near vector, else one
    // superblock up, or left (and 256 more) in the tile's first row.
    Mv nearest, near_mv;
    ryx_av1_get_nearest_near_mvs(0, ctx->ref_mv_stack, xd, INTRA_FRAME, &nearest, &near_mv, 1);
    if (nearest.x == kInvalidMv && nearest.y == kInvalidMv)
        nearest.as_int = 0;
    if (near_mv.x == kInvalidMv && near_mv.y == kInvalidMv)
        near_mv.as_int = 0;
    // The nearest vector wins unless it is zero, then the near one is taken. If that is zero as
    // well, the default vector below steps in.
    Mv ref_dv = !zero_or_invalid(nearest) ? nearest : near_mv;
    if (ref_dv.as_int == 0)
        intrabc_default_ref_dv(&ref_dv, &xd->tile, sb_mi, mi_row);
    // Stored so that the injector can use the same vector as the predictor that the search
    // measured its costs against.
    ctx->ref_mv_stack[INTRA_FRAME][0].this_mv = ref_dv;

    const AV1Common *cm      = ppcs->av1_cm;
    const int32_t    mi_cols = cm ? (int32_t)cm->mi_cols : (int32_t)ppcs->aligned_width / 4;
    const int32_t    mi_rows = cm ? (int32_t)cm->mi_rows : (int32_t)ppcs->aligned_height / 4;
    // The block may lie outside the picture on any side, with up to 4 pixels between it and the
    // edge. The picture size comes from the common header when there is one, otherwise from the
    // aligned dimensions.
    const MvLimits   limits  = {-(col + bw + 4), mi_cols * 4 - col + 4, -(row + bh + 4), mi_rows * 4 - row + 4};

    MvLimits       regions[2];
    const uint32_t n = intrabc_regions(&xd->tile, mi_row, mi_col, bw, bh, sb_mi, sb_log2,
                                       pcs->intrabc_single_region, regions);
    // The four 64x64 hash scratch planes; without them the block has no
    // intra-block-copy candidate.
    BlockHashScratch *scratch = (BlockHashScratch *)ryx_malloc(sizeof(BlockHashScratch));
    // dv_count is still 0 at this point, so the caller adds no candidate.
    if (!scratch) {
        RYX_ALLOC_FAILED();
        return;
    }
    const uint8_t *src = in->plane_y + (size_t)(in->origin_y + row) * in->stride_y + in->origin_x + col;
    const MdRateEstimationContext *rates = ctx->rate_tables;
    for (uint32_t r = 0; r < n; ++r) {
        MvLimits &reg = regions[r];
        intrabc_assert(reg.col_min >= limits.col_min && reg.col_max <= limits.col_max &&
                       reg.row_min >= limits.row_min && reg.row_max <= limits.row_max);
        // Searched only where a vector can be coded.
        reg.col_min = max32(reg.col_min, limits.col_min);
        reg.col_max = min32(reg.col_max, limits.col_max);
        reg.row_min = max32(reg.row_min, limits.row_min);
        reg.row_max = min32(reg.row_max, limits.row_max);
        // Gets the range by pointer, so the test for an empty range has to come after it.
        ryx_av1_set_mv_search_range(&reg, &ref_dv);
        if (reg.col_max < reg.col_min || reg.row_max < reg.row_min)
            continue;
        FullpelSearchState s{};
        // Source and reference are the same plane at the same position, so a vector is simply the
        // offset from the block to its match. The search compares input pixels of this picture
        // with each other.
        s.src = s.ref[0] = src;
        s.src_stride = s.ref_stride[0] = in->stride_y;
        s.limits                       = reg;
        s.err_per_bit                  = err_per_bit;
        s.xd                           = xd;
        s.joint_cost                   = rates->dv_joint_rate;
        // Pointing at the middle of the table lets negative vector components index it directly.
        s.comp_cost[0]                 = rates->dv_component_rate[0] + MV_COMPONENT_RATE_ENTRIES / 2;
        s.comp_cost[1]                 = rates->dv_component_rate[1] + MV_COMPONENT_RATE_ENTRIES / 2;
        s.hash_scratch                 = scratch;
        // Blocks with a 4-pixel side get the exhaustive search.
        s.exhaustive_search            = bw == 4 || bh == 4;
        s.crc1                         = pcs->crc_calculator1;
        s.crc2                         = pcs->crc_calculator2;
        Mv start;
        // Eighth pels to whole pels: -72 becomes -9.
        start.x = (int16_t)(ref_dv.x >> 3);
        start.y = (int16_t)(ref_dv.y >> 3);
        ryx_av1_intrabc_full_pixel_search(pcs, &s, bsize, start, 0, 1, sad_per_bit, nullptr, &ref_dv, col, row, 1);
        const Mv best = s.best_mv;
        // A result outside the region or the picture limits is discarded, and the loop goes on to
        // the next region.
        if (!inside(reg, best.x, best.y) || !inside(limits, best.x, best.y))
            continue;
        Mv dv;
        // Back to eighth pels, so a match 24 pixels to the left gives -192.
        dv.x = (int16_t)(best.x * 8);
        dv.y = (int16_t)(best.y * 8);
        // The region limits alone do not settle whether a vector is usable, so the validity check
        // has the last word. Each region adds at most one vector, which keeps dvs within
        // INTRABC_MAX_DVS.
        if (ryx_aom_is_dv_valid(dv, xd, mi_row, mi_col, bsize, sb_log2))
            dvs[(*dv_count)++] = dv;
    }
    // One scratch serves both regions. The skips above only continue the loop, so it is still
    // released here.
    ryx_free(scratch);
}

extern "C" void inject_intrabc_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx,
                                          const SequenceControlSet *scs, MdBlock *blk, uint32_t *count) {
    Mv       dvs[INTRABC_MAX_DVS];
    uint32_t n = 0;
    intrabc_search(pcs, ctx, scs, blk, dvs, &n);
    // Read after the search, which writes this entry. If the search gave up early, n is 0 and the
    // value is not used.
    const Mv ref_dv = ctx->ref_mv_stack[INTRA_FRAME][0].this_mv;
    for (uint32_t i = 0; i < n; ++i) {
        ModeDecisionCandidate *c  = &ctx->candidates[*count];
        // Has to come first, since it clears the whole mode record, including the flag, vector and
        // filters set below.
        md_fill_dc_candidate(c);
        BlockModeInfo &mi    = c->block_mi;
        mi.flags             = MI_FLAG_USE_INTRABC;
        mi.mv[0]             = dvs[i];
        // The same filter goes into both 16-bit halves of the field.
        mi.interp_filters    = (uint32_t)BILINEAR | ((uint32_t)BILINEAR << 16);
        c->pred_mv[0]        = ref_dv;
        c->pred_mv[1].as_int = 0;
        md_count_candidate(count, pcs->ppcs->pd_signals.max_md_cand_count);
    }
}
