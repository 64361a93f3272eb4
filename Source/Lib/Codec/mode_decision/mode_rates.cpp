/*
 * Mode-information rates. Contexts come from the same neighbour rules the
 * writer uses, so each rate is the rate of the symbol written later.
 */
#include "mode_decision/mode_rates.h"

#include <stdlib.h>

#include "common/block_geometry.h"
#include "prediction/convolve.h"
#include "entropy/entropy_coding.h"
#include "entropy/frame_header.h"
#include "prediction/inter_masks.h"
#include "prediction/inter_prediction.h"
#include "entropy/inter_syntax.h"
#include "common/av1_tables.h"
#include "motion/mv_cost.h"
#include "mode_decision/md_candidate_buffer.h"
#include "mode_decision/md_inter_prediction.h"
#include "mode_decision/md_context.h"
#include "prediction/mvref.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

namespace {

// Prices the mode-information symbols of a block by looking up rate tables with contexts taken
// from the above and left neighbours. set_block_rate_contexts runs first for a block: it stores
// the mode, skip and is-inter contexts and refreshes the reference counts on the block view that
// reference_frame_rate later reads. The other rate functions each return the sum of the symbols a
// candidate would code, and 0 where no symbol is coded. The transform-size functions also write
// the above and left transform contexts as they go, so their call order matters and trials work on
// scratch copies.
constexpr uint32_t kUvCflPred = 13;
constexpr uint32_t kPartSplit = 3;

bool skip_mode_of(const MbModeInfo *m) { return (m->block_mi.flags & MI_FLAG_SKIP_MODE) != 0; }
// A skip-mode block counts as skipped even when its own skip flag is not set.
bool skip_of(const MbModeInfo *m) { return (m->block_mi.flags & (MI_FLAG_SKIP | MI_FLAG_SKIP_MODE)) != 0; }
// IntraBC blocks carry an intra reference frame but code their transform sizes like inter blocks,
// so the flag is tested as well.
bool is_inter_mi(const BlockModeInfo &m) { return (m.flags & MI_FLAG_USE_INTRABC) || m.ref_frame[0] > 0; }
bool is_bwd(int32_t r) { return r >= BWDREF_FRAME; }
uint32_t bit(int32_t r) { return 1u << r; }
int32_t min_side(BlockSize b) { return Block_Width[b] < Block_Height[b] ? Block_Width[b] : Block_Height[b]; }

// Keeps a component inside the rate tables, which are indexed from their centre with negative
// values too; a difference of 20000 is priced as 16383.
int32_t clamp_component(int32_t v) {
    return v < -MV_RATE_MAX_COMPONENT ? -MV_RATE_MAX_COMPONENT : v > MV_RATE_MAX_COMPONENT ? MV_RATE_MAX_COMPONENT : v;
}

void fill(uint8_t *row, int32_t n, uint8_t v) {
    for (int32_t i = 0; i < n; ++i) row[i] = v;
}

} // namespace

// Needs the neighbour pointers and availability flags of the block view to be set for the current
// block. An unavailable neighbour becomes null here and adds nothing to the summed contexts.
extern "C" void set_block_rate_contexts(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    MacroBlockD *xd = ctx->current_block->mbd;
    if (!ctx->rate_est_off) {
        const MbModeInfo *a = xd->up_available ? xd->above_mbmi : nullptr;
        const MbModeInfo *l = xd->left_available ? xd->left_mbmi : nullptr;
        if (pcs->ppcs->slice_type == 1) {
            // A missing neighbour counts as mode 0, DC prediction, which is the context rule of
            // AV1 for key-frame luma modes.
            ctx->intra_luma_top_ctx  = Intra_Mode_Context[a ? a->block_mi.pred_mode : 0];
            ctx->intra_luma_left_ctx = Intra_Mode_Context[l ? l->block_mi.pred_mode : 0];
        }
        ctx->is_inter_ctx  = (uint8_t)get_intra_inter_context(xd);
        ctx->skip_mode_ctx = (uint8_t)((a && skip_mode_of(a)) + (l && skip_mode_of(l)));
        // The reference counts serve inter pictures and pictures with IntraBC; otherwise no
        // reference symbols are priced from them and the pass is saved.
        if (pcs->ppcs->slice_type != 1 || pcs->ppcs->frm_hdr.allow_intrabc)
            ryx_aom_count_neighbor_refs(xd);
    }
    // The neighbours are looked up again because the skip context has its own switch and is set
    // even when rate estimation is off. The result is 0 to 2, one for each skipped neighbour.
    const MbModeInfo *a = xd->up_available ? xd->above_mbmi : nullptr;
    const MbModeInfo *l = xd->left_available ? xd->left_mbmi : nullptr;
    ctx->skip_ctx       = ctx->skip_ctx_on ? (uint8_t)((a && skip_of(a)) + (l && skip_of(l))) : 0;
}

extern "C" int32_t ryx_aom_is_palette_allowed(const PictureControlSet *pcs, BlockSize bsize) {
    return pcs->ppcs->frm_hdr.allow_screen_content_tools && bsize >= BLOCK_8X8 && Block_Width[bsize] <= 64 &&
        Block_Height[bsize] <= 64;
}

extern "C" uint64_t intra_uv_mode_rate(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                       const ModeDecisionCandidateBuffer *cand_bf, uint8_t price_cfl) {
    // The first table index tells whether CfL is permitted for the block size, both sides at most
    // 32, because that changes the alphabet of the chroma-mode symbol.
    const MdRateEstimationContext *r     = ctx->rate_tables;
    const ModeDecisionCandidate   *cand  = cand_bf->cand;
    const BlockModeInfo           &mi    = cand->block_mi;
    const BlockSize                bsize = (BlockSize)ctx->current_geometry->block_size;
    const int32_t                  cfl   = Block_Width[bsize] <= 32 && Block_Height[bsize] <= 32;
    uint32_t                       uv    = mi.uv_mode;
    // With price_cfl at 0 the CfL mode is replaced by DC before any lookup, so the alpha terms
    // drop out and the palette flag below is added as for a real DC block.
    if (uv == kUvCflPred && !price_cfl)
        uv = 0;
    uint64_t rate = (uint64_t)r->uv_mode_rate[cfl][mi.pred_mode][uv];
    // Modes 1 to 8 are the directional ones. The angle delta runs from -3 to 3 and is shifted to a
    // table index, so a delta of -2 reads entry 1.
    if (bsize >= BLOCK_8X8 && uv >= 1 && uv <= 8)
        rate += (uint64_t)r->angle_delta_rate[uv - 1][mi.angle_delta[1] + 3];
    // The joint sign picks the row for both planes; the high four bits of the index are the U
    // magnitude and the low four the V magnitude. An index of 0x52 reads entry 5 for U and 2 for
    // V. No palette flag follows CfL, hence the early return.
    if (uv == kUvCflPred)
        return rate + (uint64_t)r->cfl_alpha_rate[mi.cfl_alpha_signs][0][mi.cfl_alpha_idx >> 4] +
            (uint64_t)r->cfl_alpha_rate[mi.cfl_alpha_signs][1][mi.cfl_alpha_idx & 15];
    // The chroma palette flag is coded only with DC, and its context is whether the luma plane
    // uses a palette.
    if (uv == 0 && ryx_aom_is_palette_allowed(pcs, bsize) && ctx->current_geometry->has_uv)
        rate += (uint64_t)r->palette_uv_mode_rate[cand->palette_size[0] > 0][cand->palette_size[1] > 0];
    return rate;
}

// Walks the binary tree of the reference syntax. In each reference table the first index is the
// context from comparing the neighbour counts of two groups of frames, the second is the tree node
// and the last is the bit coded there. The compound-mode flag itself is left to the caller.
extern "C" uint64_t reference_frame_rate(const ModeDecisionContext *ctx, const MacroBlockD *xd, uint8_t ref_type,
                                         uint8_t is_compound) {
    const MdRateEstimationContext *r = ctx->rate_tables;
    int8_t                         rf[2];
    ref_frame_pair_from_type(rf, ref_type);
    const int32_t  r0 = rf[0], r1 = rf[1];
    const uint32_t L1 = bit(LAST_FRAME), L2 = bit(LAST2_FRAME), L3 = bit(LAST3_FRAME), G = bit(GOLDEN_FRAME);
    const uint32_t B = bit(BWDREF_FRAME), A2 = bit(ALTREF2_FRAME), A = bit(ALTREF_FRAME);
    auto           c = [&](uint32_t m0, uint32_t m1) { return ref_count_context(xd, m0, m1); };
    uint64_t       rate;
    if (is_compound) {
        // References on opposite sides of BWDREF_FRAME form a bidirectional pair; two on the same
        // side use the shorter unidirectional tree.
        const bool bidir = is_bwd(r0) != is_bwd(r1);
        rate             = (uint64_t)r->comp_ref_type_rate[get_comp_reference_type_context(xd)][bidir];
        if (bidir) {
            // The forward reference is coded first, then the backward one. LAST3 with ALTREF codes
            // bit 1 at forward node 0, bit 0 at node 2 and bit 1 at backward node 0, and stops
            // there.
            const bool far = r0 == LAST3_FRAME || r0 == GOLDEN_FRAME;
            rate += (uint64_t)r->comp_ref_rate[c(L1 | L2, L3 | G)][0][far];
            if (far)
                rate += (uint64_t)r->comp_ref_rate[c(L3, G)][2][r0 == GOLDEN_FRAME];
            else
                rate += (uint64_t)r->comp_ref_rate[c(L1, L2)][1][r0 == LAST2_FRAME];
            rate += (uint64_t)r->comp_bwdref_rate[c(B | A2, A)][0][r1 == ALTREF_FRAME];
            if (r1 != ALTREF_FRAME)
                rate += (uint64_t)r->comp_bwdref_rate[c(B, A2)][1][r1 == ALTREF2_FRAME];
        } else {
            // The first bit separates the BWDREF pair from the pairs whose first reference is
            // LAST. For the latter only the second reference remains to be told: LAST2, LAST3 or
            // GOLDEN.
            rate += (uint64_t)r->uni_comp_ref_rate[c(L1 | L2 | L3 | G, B | A2 | A)][0][r0 == BWDREF_FRAME];
            if (r0 != BWDREF_FRAME) {
                const bool far = r1 == LAST3_FRAME || r1 == GOLDEN_FRAME;
                rate += (uint64_t)r->uni_comp_ref_rate[c(L2, L3 | G)][1][far];
                if (far)
                    rate += (uint64_t)r->uni_comp_ref_rate[c(L3, G)][2][r1 == GOLDEN_FRAME];
            }
        }
        return rate;
    }
    // The node numbers follow the syntax elements and not the depth in the tree. GOLDEN codes 1 at
    // node 2 and 1 at node 4 after a 0 at node 0; ALTREF2 codes 1 at node 0, 0 at node 1 and 1 at
    // node 5.
    rate = (uint64_t)r->single_ref_rate[c(L1 | L2 | L3 | G, B | A2 | A)][0][is_bwd(r0)];
    if (!is_bwd(r0)) {
        const bool far = r0 == LAST3_FRAME || r0 == GOLDEN_FRAME;
        rate += (uint64_t)r->single_ref_rate[c(L1 | L2, L3 | G)][2][far];
        if (far)
            rate += (uint64_t)r->single_ref_rate[c(L3, G)][4][r0 != LAST3_FRAME];
        else
            rate += (uint64_t)r->single_ref_rate[c(L1, L2)][3][r0 != LAST_FRAME];
    } else {
        rate += (uint64_t)r->single_ref_rate[c(B | A2, A)][1][r0 == ALTREF_FRAME];
        if (r0 != ALTREF_FRAME)
            rate += (uint64_t)r->single_ref_rate[c(B, A2)][5][r0 == ALTREF2_FRAME];
    }
    return rate;
}

extern "C" int32_t get_comp_index_context(const PictureControlSet *pcs, const MacroBlockD *xd, int8_t r0, int8_t r1) {
    const FrameHeader    &fh    = pcs->ppcs->frm_hdr;
    const SequenceHeader &seq   = pcs->scs->seq_header;
    // ref_frame_idx starts at LAST_FRAME, so the reference number is lowered by one. Both
    // references must therefore be real ones, 1 or above.
    const int32_t         hint0 = fh.ref_order_hint[fh.ref_frame_idx[r0 - 1]];
    const int32_t         hint1 = fh.ref_order_hint[fh.ref_frame_idx[r1 - 1]];
    const int32_t         fwd   = abs(ryx_av1_get_relative_dist(&seq, hint0, (int32_t)fh.order_hint));
    const int32_t         bck   = abs(ryx_av1_get_relative_dist(&seq, hint1, (int32_t)fh.order_hint));
    // Equal distances to the two references select contexts 3 to 5, unequal ones 0 to 2. Each
    // neighbour then adds at most 1: a compound one through its compound_idx flag, a
    // single-reference one when it uses ALTREF.
    int32_t               ctx   = fwd == bck ? 3 : 0;
    const MbModeInfo     *nb[2] = {xd->up_available ? xd->above_mbmi : nullptr,
                                   xd->left_available ? xd->left_mbmi : nullptr};
    for (const MbModeInfo *m : nb)
        if (m) {
            if (m->block_mi.ref_frame[1] > INTRA_FRAME)
                ctx += (m->block_mi.flags & MI_FLAG_COMPOUND_IDX) != 0;
            else if (m->block_mi.ref_frame[0] == ALTREF_FRAME)
                ctx += 1;
        }
    return ctx;
}

// The group flag decides which syntax follows: masked compounds price their type and parameters,
// the others price compound_idx. Both branches depend on sequence-level tools, and a disabled tool
// costs nothing.
extern "C" uint64_t compound_prediction_rate(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                             const ModeDecisionCandidate *cand, BlockSize bsize) {
    const BlockModeInfo &mi = cand->block_mi;
    if (mi.ref_frame[1] <= INTRA_FRAME)
        return 0;
    const MdRateEstimationContext *r   = ctx->rate_tables;
    const MacroBlockD             *xd  = ctx->current_block->mbd;
    const SequenceHeader          &seq = pcs->scs->seq_header;
    const bool                     at_least_8 = min_side(bsize) >= 8;
    const int32_t                  group      = (mi.flags & MI_FLAG_COMP_GROUP_IDX) != 0;
    uint64_t                       rate       = 0;
    if (at_least_8 && seq.enable_masked_compound)
        rate = (uint64_t)r->comp_group_idx_rate[get_comp_group_idx_context(xd)][group];
    if (group) {
        // The type is coded only where the block size has wedges; elsewhere one masked type
        // remains and needs no symbol. The masked types begin at 2, so the subtraction gives the
        // symbol.
        if (at_least_8 && ryx_av1_get_wedge_bits(bsize) > 0)
            rate += (uint64_t)r->compound_type_rate[bsize][mi.compound_type - 2];
        if (mi.compound_type == COMPOUND_WEDGE)
            rate += (uint64_t)r->wedge_idx_rate[bsize][mi.wedge_index];
        // Rates are in units of 1/512 bit, so 512 is one raw bit.
        rate += 512; // the wedge sign or the mask type
    } else if (seq.enable_jnt_comp) {
        rate += (uint64_t)r->compound_idx_rate[get_comp_index_context(pcs, xd, mi.ref_frame[0], mi.ref_frame[1])]
                                              [(mi.flags & MI_FLAG_COMPOUND_IDX) != 0];
    }
    return rate;
}

// The first table is the vertical component and the second the horizontal one, while the joint
// lookup takes x first. Both tables must point at their zero entry.
extern "C" uint32_t mv_rate_components(Mv diff, const int32_t *joint_rates, int32_t *const centres[2]) {
    const int32_t dx = clamp_component(diff.x), dy = clamp_component(diff.y);
    return (uint32_t)(joint_rates[ryx_av1_get_mv_joint(dx, dy)] + centres[0][dy] + centres[1][dx]);
}

extern "C" uint32_t mv_rate_weighted(Mv mv, Mv ref, const int32_t *joint_rates, int32_t *const centres[2],
                                     int32_t weight) {
    Mv d;
    d.x = (int16_t)(mv.x - ref.x);
    d.y = (int16_t)(mv.y - ref.y);
    // Adding 64 before the shift rounds to nearest: a weight of 108 on a rate of 1000 gives 108064
    // >> 7 = 844.
    return ((uint32_t)weight * mv_rate_components(d, joint_rates, centres) + 64u) >> 7;
}

extern "C" uint32_t mv_rate_light(Mv mv, Mv ref) {
    // Needs no rate tables: a difference of (3, -2) costs 5 x 50 + 1296 = 1546.
    return (uint32_t)(abs(mv.x - ref.x) + abs(mv.y - ref.y)) * 50u + 1296u;
}

// Reads the partition contexts stored in the block's entry of ctx->blocks, which must be loaded
// before the call. The result is 0 wherever no partition symbol is coded: below 8x8, outside the
// picture, or where the split is implied.
extern "C" uint64_t ryx_av1_partition_rate_cost(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                                uint32_t blk_geom_index, uint32_t partition, uint32_t lambda,
                                                uint8_t exact_split, const MdRateEstimationContext *rates) {
    const BlockGeometry *g     = get_block_geometry(build_block_geometry_table((int32_t)pcs->scs->block_geometry_mode),
                                                    blk_geom_index);
    const BlockSize      bsize = (BlockSize)g->block_size;
    if (bsize == BLOCK_4X4 || bsize == BLOCK_4X8 || bsize == BLOCK_8X4)
        return 0;
    const uint32_t x = ctx->sb_origin_x + g->origin_x, y = ctx->sb_origin_y + g->origin_y;
    const uint32_t w = pcs->ppcs->aligned_width, h = pcs->ppcs->aligned_height;
    if (y >= h || x >= w)
        return 0;
    const uint32_t half = Block_Width[bsize] / 2u;
    // A side is out when the middle of the block reaches the picture's aligned edge. When both are
    // out the only possible partition is a split, so nothing is signalled.
    const bool     right_out = x + half >= w, bottom_out = y + half >= h;
    if (right_out && bottom_out)
        return 0;
    const MdBlock &blk   = ctx->blocks[blk_geom_index];
    // A stored value of 255 is read as context 0.
    const int32_t  above = blk.above_partition_ctx == 255 ? 0 : blk.above_partition_ctx;
    const int32_t  left  = blk.left_partition_ctx == 255 ? 0 : blk.left_partition_ctx;
    // One bit of each context byte belongs to each square size, 8x8 at shift 0. A 64x64 block has
    // shift 3, so with the left bit set and the above bit clear the context is 2 + 0 + 12 = 14.
    const int32_t  s     = Mi_Width_Log2[bsize] - 1;
    const int32_t  pctx  = 2 * ((left >> s) & 1) + ((above >> s) & 1) + 4 * s;
    const bool     split = partition == kPartSplit;
    const bool     b128  = bsize == BLOCK_128X128;
    int64_t        rate;
    // Across one picture edge the symbol shrinks to split or not split, with tables of its own;
    // the 128x128 size has separate ones because its partition alphabet is smaller.
    if (right_out)
        rate = (b128 ? rates->partition_horz_alike_128_rate : rates->partition_horz_alike_rate)[pctx][split];
    else if (bottom_out)
        rate = (b128 ? rates->partition_vert_alike_128_rate : rates->partition_vert_alike_rate)[pctx][split];
    else
        rate = rates->partition_rate[pctx][partition];
    if (!exact_split && split)
        rate *= 2;
    // Rounds and removes the nine fractional bits of the rate: lambda 100 with rate 1000 gives
    // 100256 >> 9 = 195.
    return ((uint64_t)lambda * (uint64_t)rate + 256) >> 9;
}

// A skipped inter block has no transforms, so it leaves its own width and height in samples, as if
// one transform covered it. Otherwise the entries hold the transform's sides.
extern "C" void set_txfm_contexts(TxSize tx_size, int32_t cols, int32_t rows, uint8_t skip_inter, MacroBlockD *xd) {
    fill(xd->above_txfm_context, cols, (uint8_t)(skip_inter ? cols * 4 : Tx_Width[tx_size]));
    fill(xd->left_txfm_context, rows, (uint8_t)(skip_inter ? rows * 4 : Tx_Height[tx_size]));
}

// value is the size recorded and extent the area it covers. They differ when an 8x8 transform
// splits to 4x4: two entries on each side are written, each holding 4.
extern "C" void set_txfm_contexts_of_tx(uint8_t *above, uint8_t *left, TxSize value, TxSize extent) {
    fill(above, Tx_Width[extent] / 4, (uint8_t)Tx_Width[value]);
    fill(left, Tx_Height[extent] / 4, (uint8_t)Tx_Height[value]);
}

// Recurses from the largest transform down to coded_tx, pricing one split flag per node. Each node
// leaves its contexts behind for the next one, even when update is off.
extern "C" uint64_t txfm_partition_rate(MacroBlockD *xd, const BlockModeInfo *mi, BlockSize bsize, TxSize coded_tx,
                                        TxSize tx_size, int32_t depth, int32_t blk_row, int32_t blk_col,
                                        const MdRateEstimationContext *rates, FrameContext *fc, uint8_t update) {
    // The edge distances are in eighths of a sample and negative past the picture. A 64-high block
    // reaching 16 samples below it has -128, which leaves 48 rows, so nodes from row unit 12 on
    // code nothing.
    const int32_t rows = Block_Height[bsize] + (xd->mb_to_bottom_edge < 0 ? xd->mb_to_bottom_edge >> 3 : 0);
    const int32_t cols = Block_Width[bsize] + (xd->mb_to_right_edge < 0 ? xd->mb_to_right_edge >> 3 : 0);
    if (blk_row >= rows / 4 || blk_col >= cols / 4)
        return 0;
    uint8_t *above = xd->above_txfm_context + blk_col, *left = xd->left_txfm_context + blk_row;
    // Two splits are the limit, so a node at depth 2 has no flag to code, but its contexts must
    // still be recorded.
    if (depth == 2) {
        set_txfm_contexts_of_tx(above, left, tx_size, tx_size);
        return 0;
    }
    int32_t ctx = 0;
    if (tx_size != TX_4X4) {
        const int32_t side = Block_Width[bsize] > Block_Height[bsize] ? Block_Width[bsize] : Block_Height[bsize];
        const int32_t sq   = side >= 64 ? TX_64X64 : side == 32 ? TX_32X32 : side == 16 ? TX_16X16 : TX_8X8;
        // The category is set by the block's longer side and by whether this node is already
        // smaller than the largest square transform. In a 64x64 block the 64x64 node has category
        // 0 and a 32x32 node category 1; each category holds three contexts, picked by how many
        // neighbours have smaller transforms.
        const int32_t cat  = (TX_64X64 - sq) * 2 + (Tx_Size_Sqr_Up[tx_size] != sq && sq > TX_8X8);
        ctx = 3 * cat + (above[0] < Tx_Width[tx_size]) + (left[0] < Tx_Height[tx_size]);
    }
    if (tx_size == coded_tx) {
        // fc is touched only with update on, so a caller that only wants the rate may pass null.
        if (update)
            ryx_update_cdf(fc->txfm_partition_cdf[ctx], 0, 2);
        set_txfm_contexts_of_tx(above, left, tx_size, tx_size);
        return (uint64_t)rates->txfm_split_rate[ctx][0];
    }
    uint64_t rate = (uint64_t)rates->txfm_split_rate[ctx][1];
    if (update)
        ryx_update_cdf(fc->txfm_partition_cdf[ctx], 1, 2);
    const TxSize sub = (TxSize)Split_Tx_Size[tx_size];
    // 4x4 cannot split further, so the children have no flags and the contexts are written for the
    // whole parent here.
    if (sub == TX_4X4) {
        set_txfm_contexts_of_tx(above, left, TX_4X4, tx_size);
        return rate;
    }
    // Children go in raster order because each reads the contexts that the ones above and to its
    // left have just written.
    for (int32_t r = 0; r < Tx_Height[tx_size] / 4; r += Tx_Height[sub] / 4)
        for (int32_t c = 0; c < Tx_Width[tx_size] / 4; c += Tx_Width[sub] / 4)
            rate += txfm_partition_rate(xd, mi, bsize, coded_tx, sub, depth + 1, blk_row + r, blk_col + c, rates, fc, update);
    return rate;
}

extern "C" uint64_t intra_tx_depth_rate(const MacroBlockD *xd, const MdRateEstimationContext *rates, BlockSize bsize,
                                        TxSize tx_size, FrameContext *fc, uint8_t update) {
    // A 4x4 block has no smaller transform; its step count would be 0 and the table index below
    // negative.
    if (bsize == BLOCK_4X4)
        return 0;
    const TxSize  max_tx = (TxSize)Max_Tx_Size_Rect[bsize];
    int32_t       ctx    = 0;
    if (xd->up_available) {
        const MbModeInfo *a  = xd->above_mbmi;
        // An inter neighbour is judged by its block size instead of its recorded transform
        // context. Each available neighbour at least as large as this block's largest transform
        // adds 1.
        const int32_t     aw = is_inter_mi(a->block_mi) ? Block_Width[a->bsize] : xd->above_txfm_context[0];
        ctx += aw >= Tx_Width[max_tx];
    }
    if (xd->left_available) {
        const MbModeInfo *l  = xd->left_mbmi;
        const int32_t     lh = is_inter_mi(l->block_mi) ? Block_Height[l->bsize] : xd->left_txfm_context[0];
        ctx += lh >= Tx_Height[max_tx];
    }
    // The number of splits down to 4x4 picks the table and the alphabet, which is capped at three
    // depths. A 16x16 block has two steps, so it reads table 1 with depths 0 to 2; an 8x8 block
    // reads table 0 with depths 0 and 1.
    const int32_t depth = tx_split_steps(max_tx, tx_size), steps = tx_split_steps(max_tx, TX_4X4);
    if (update)
        ryx_update_cdf(fc->tx_size_cdf[steps - 1][ctx], depth, (steps < 2 ? steps : 2) + 1);
    return (uint64_t)rates->tx_depth_rate[steps - 1][ctx][depth];
}

// Every path leaves the block's transform contexts rewritten, including those that code nothing,
// since later blocks derive their contexts from them.
extern "C" uint64_t tx_size_bits(const PictureControlSet *pcs, uint8_t segment_id,
                                 const MdRateEstimationContext *rates, MacroBlockD *xd, const BlockModeInfo *mi,
                                 TxSize tx_size, int32_t tx_mode, BlockSize bsize, uint8_t skip, FrameContext *fc,
                                 uint8_t update) {
    const int32_t cols = Block_Width[bsize] / 4, rows = Block_Height[bsize] / 4;
    const bool    inter = is_inter_mi(*mi);
    const bool    lossless = pcs->lossless[segment_id] != 0;
    if (tx_mode != TX_MODE_SELECT || bsize == BLOCK_4X4 || (inter && skip) || lossless) {
        // A lossless block's transforms are 4x4 whatever its depth says.
        set_txfm_contexts(lossless ? TX_4X4 : tx_size, cols, rows, inter && skip, xd);
        return 0;
    }
    if (inter) {
        const TxSize  max_tx = (TxSize)Max_Tx_Size_Rect[bsize];
        // Blocks larger than the largest transform hold several split trees: a 128x128 block codes
        // four, rooted at 64x64.
        const int32_t mh = Tx_Height[max_tx] / 4, mw = Tx_Width[max_tx] / 4;
        uint64_t      rate = 0;
        for (int32_t r = 0; r < rows; r += mh)
            for (int32_t c = 0; c < cols; c += mw)
                rate += txfm_partition_rate(xd, mi, bsize, tx_size, max_tx, 0, r, c, rates, fc, update);
        return rate;
    }
    const uint64_t rate = intra_tx_depth_rate(xd, rates, bsize, tx_size, fc, update);
    // Filled only after the rate is known, because the depth context reads the neighbours' values
    // from the same entries.
    fill(xd->above_txfm_context, cols, (uint8_t)Tx_Width[tx_size]);
    fill(xd->left_txfm_context, rows, (uint8_t)Tx_Height[tx_size]);
    return rate;
}

extern "C" uint64_t tx_size_rate(ModeDecisionCandidateBuffer *cand_bf, ModeDecisionContext *ctx,
                                 const PictureControlSet *pcs, uint8_t tx_depth, uint8_t has_coeff) {
    const BlockGeometry *g     = ctx->current_geometry;
    const BlockSize      bsize = (BlockSize)g->block_size;
    MacroBlockD         *xd    = ctx->current_block->mbd;
    const NeighborArray *na    = ctx->neighbors.txfm_context;
    const int32_t        cols = g->width / 4, rows = g->height / 4;
    const uint8_t       *top  = na->top_array + (ctx->blk_origin_x >> na->granularity_log2);
    const uint8_t       *lft  = na->left_array + (ctx->blk_origin_y >> na->granularity_log2);
    // The neighbours' contexts are copied afresh on each call, since pricing overwrites the
    // scratch rows and the next depth must start from the same state. The picture's arrays stay
    // untouched, but the block view keeps pointing at the scratch rows afterwards.
    for (int32_t i = 0; i < cols; ++i) ctx->txfm_context_above[i] = top[i];
    for (int32_t i = 0; i < rows; ++i) ctx->txfm_context_left[i] = lft[i];
    xd->above_txfm_context = ctx->txfm_context_above;
    xd->left_txfm_context  = ctx->txfm_context_left;
    BlockModeInfo mi       = cand_bf->cand->block_mi;
    mi.tx_depth            = tx_depth;
    // A candidate without coefficients is priced as skipped. Update is off, so the null frame
    // context is not used.
    return tx_size_bits(pcs, ctx->current_block->segment_id, ctx->rate_tables, xd, &mi, (TxSize)g->tx_size[tx_depth],
                        pcs->ppcs->frm_hdr.tx_mode, bsize, !has_coeff, nullptr, 0);
}
