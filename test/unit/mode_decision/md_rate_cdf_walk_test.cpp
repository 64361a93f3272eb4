/* The CDF walk of final blocks against the tile writer: random pictures of
 * intra, CfL, filter-intra, palette, IntraBC, single and compound inter
 * blocks (every inter mode with DRL, motion modes, compound types, filters),
 * both transform-size syntaxes and coefficients are walked block by block,
 * then written; every CDF group the walk adapts ends byte for byte where the
 * writer's tile context ends. */
#include <stddef.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "mode_decision/coeff_rate.h"
#include "gtest/gtest.h"
#include "mode_decision/md_cdf_update.h"
#include "mode_decision/md_context.h"
#include "mode_decision/mode_rates.h"
#include "support/test_txfm_reference.h"
#include "support/tile_fixture.h"

namespace {

using tile_test::KeyFrame;
using tile_test::Options;

// sizeof does not evaluate its operand, so the null pointer is never dereferenced. The offset and
// size are in bytes, and first_difference halves them to index 16-bit words.
#define GROUP(f) {#f, offsetof(FrameContext, f), sizeof(((FrameContext *)nullptr)->f)}
struct Group {
    const char *name;
    size_t      offset, size;
};
/* Groups the walk keeps in step with the writer. */
const Group kWalked[] = {
    GROUP(txb_skip_cdf), GROUP(eob_extra_cdf), GROUP(dc_sign_cdf), GROUP(eob_flag_cdf16), GROUP(eob_flag_cdf32),
    GROUP(eob_flag_cdf64), GROUP(eob_flag_cdf128), GROUP(eob_flag_cdf256), GROUP(eob_flag_cdf512),
    GROUP(eob_flag_cdf1024), GROUP(coeff_base_eob_cdf), GROUP(coeff_base_cdf), GROUP(coeff_br_cdf),
    GROUP(newmv_cdf), GROUP(zeromv_cdf), GROUP(refmv_cdf), GROUP(drl_cdf), GROUP(inter_compound_mode_cdf),
    GROUP(compound_type_cdf), GROUP(wedge_idx_cdf), GROUP(interintra_cdf), GROUP(wedge_interintra_cdf),
    GROUP(interintra_mode_cdf), GROUP(motion_mode_cdf), GROUP(obmc_cdf), GROUP(palette_y_size_cdf),
    GROUP(palette_uv_size_cdf), GROUP(palette_y_mode_cdf), GROUP(palette_uv_mode_cdf), GROUP(comp_inter_cdf),
    GROUP(single_ref_cdf), GROUP(comp_ref_type_cdf), GROUP(uni_comp_ref_cdf), GROUP(comp_ref_cdf),
    GROUP(comp_bwdref_cdf), GROUP(txfm_partition_cdf), GROUP(compound_index_cdf), GROUP(comp_group_idx_cdf),
    GROUP(skip_mode_cdfs), GROUP(skip_cdfs), GROUP(intra_inter_cdf), GROUP(nmvc), GROUP(ndvc), GROUP(intrabc_cdf),
    GROUP(filter_intra_cdfs), GROUP(filter_intra_mode_cdf), GROUP(y_mode_cdf), GROUP(uv_mode_cdf),
    GROUP(partition_cdf), GROUP(switchable_interp_cdf), GROUP(kf_y_cdf), GROUP(angle_delta_cdf), GROUP(tx_size_cdf),
    GROUP(intra_ext_tx_cdf), GROUP(inter_ext_tx_cdf), GROUP(cfl_sign_cdf), GROUP(cfl_alpha_cdf),
};
/* Left alone by design: the colour-index CDFs adapt only as the writer codes
 * the map (mode decision prices maps from the tables it has); segment ids,
 * delta q and delta loop filter, and restoration types are not adapted per
 * block. */
const Group kLeftAlone[] = {
    GROUP(palette_y_color_index_cdf), GROUP(palette_uv_color_index_cdf), GROUP(seg_tree_cdf), GROUP(seg_pred_cdf),
    GROUP(seg_spatial_pred_cdf), GROUP(switchable_restore_cdf), GROUP(wiener_restore_cdf), GROUP(sgrproj_restore_cdf),
    GROUP(delta_q_cdf), GROUP(delta_lf_multi_cdf), GROUP(delta_lf_cdf),
};
#undef GROUP

/* The words of a frame context that hold a CDF or its counter (slots wider
 * than their alphabet leave words that nothing reads). */
std::vector<bool> live_words() {
    // Only the addresses inside this object matter: each CDF pointer handed to the callback is
    // turned into a word index by subtracting the start of the object.
    static std::unique_ptr<FrameContext> probe(new FrameContext());
    std::vector<bool> live(sizeof(FrameContext) / sizeof(AomCdfProb), false);
    struct Ctx {
        const AomCdfProb  *base;
        std::vector<bool> *live;
    } c = {(const AomCdfProb *)probe.get(), &live};
    // The callback captures nothing, so it can decay to a plain function pointer; the base address
    // and the bitmap reach it through the opaque argument.
    for_each_frame_context_cdf(
        probe.get(),
        [](AomCdfProb *cdf, int n, void *opaque) {
            Ctx *x = (Ctx *)opaque;
            // The bound is inclusive because the counter follows the n words of the CDF. With n =
            // 4, five words are marked live.
            for (int i = 0; i <= n; ++i) (*x->live)[(size_t)(cdf - x->base) + i] = true;
        },
        &c);
    return live;
}

/* The first live word of the group where the two contexts differ, or -1. */
long first_difference(const FrameContext &a, const FrameContext &b, const Group &g) {
    // Built once and shared by later calls, since the layout is the same for every FrameContext.
    static const std::vector<bool> live = live_words();
    const AomCdfProb *wa = (const AomCdfProb *)&a, *wb = (const AomCdfProb *)&b;
    // Words are compared by their place in the whole context, but the result is counted from the
    // start of the group, so a failure prints an index into the named field. Words not marked live
    // are skipped, as they may differ without affecting any symbol.
    for (size_t w = g.offset / 2; w < (g.offset + g.size) / 2; ++w)
        if (live[w] && wa[w] != wb[w])
            return (long)(w - g.offset / 2);
    return -1;
}

/* The walk's own state: frame context, neighbour arrays of the CDF update and
 * a mode-decision context for the coefficient walk. */
struct Walk {
    // Held by reference, so the KeyFrame must outlive the walk. The walk reads its final blocks,
    // partitions and coefficients.
    KeyFrame                                 &k;
    std::unique_ptr<FrameContext>             fc{new FrameContext()};
    std::unique_ptr<MdRateEstimationContext>  rates{new MdRateEstimationContext()};
    std::unique_ptr<ModeDecisionContext>      ctx{new ModeDecisionContext()};
    // Indexed by the enum below. The deleter runs the array's own destructor callback before
    // freeing the object, because plain delete would not call it.
    std::vector<std::unique_ptr<NeighborArray, void (*)(NeighborArray *)>> na;
    std::vector<uint8_t>                      txfm_top, txfm_left;
    // slot.cand points at this member from the constructor on, so a Walk has to stay at the
    // address where it was built.
    ModeDecisionCandidate                     cand{};
    ModeDecisionCandidateBuffer               slot{};

    // The order must match the constructor's loop, which gives the element at PART two bytes and
    // the other three one byte.
    enum { PART, LUMA, CB, CR };

    explicit Walk(KeyFrame &kf) : k(kf) {
        // The walk has to start from the tables the writer starts from, or the end states could
        // not agree. The default coefficient CDFs depend on the base quantizer index; the mode
        // CDFs do not.
        const int q = k.pic.ppcs->frm_hdr.quantization_params.base_q_idx;
        ryx_aom_init_coef_cdfs(fc.get(), q);
        ryx_aom_init_mode_cdfs(fc.get());
        ctx->rate_tables             = rates.get();
        ctx->coeff_rate_approx_level = 1;
        slot.cand                    = &cand;
        // The 128 spare pixels leave room for blocks that begin inside the picture and reach past
        // its right or bottom edge, since whole blocks are written to the neighbour arrays.
        const uint32_t W = k.pic.ppcs->aligned_width + 128, H = k.pic.ppcs->aligned_height + 128;
        for (int i = 0; i < 4; ++i) {
            na.emplace_back(new NeighborArray(), [](NeighborArray *a) {
                a->destructor(a);
                delete a;
            });
            EXPECT_EQ(neighbor_array_ctor(na.back().get(), W, H, i == PART ? 2 : 1, 4, 4, 3), 0);
            neighbor_array_reset(na.back().get());
        }
        // One entry per 4 pixels, indexed by picture position rather than by position in the
        // superblock, so a new superblock row meets entries still at their start value. 0xFF is
        // above 64, the longest AV1 transform side.
        txfm_top.assign(W / 4, 0xFF);
        txfm_left.assign(H / 4, 0xFF);
    }

    /* The writer's cumulative level of a transform block. */
    static uint8_t cul_level(const int32_t *coeff, TxSize tx, TxfmType type, uint16_t eob) {
        // The sum runs over the first eob positions in the scan of this size and type, so a wrong
        // type would add up the wrong coefficients. The low six bits hold the sum, capped at 63,
        // and the two top bits hold the sign of the DC coefficient. With eob 3 and levels -2, 1, 0
        // the sum is 3 and the result is 0x43. With eob 0 the result is 0 and coeff[0] is not
        // looked at.
        const int16_t *scan = get_scan_order(tx, type)->scan;
        uint32_t       sum  = 0;
        for (int j = 0; j < eob; ++j) sum += (uint32_t)abs(coeff[scan[j]]);
        uint8_t c = (uint8_t)(sum < 63 ? sum : 63);
        if (eob && coeff[0] < 0)
            c |= 0x40;
        else if (eob && coeff[0] > 0)
            c |= 0x80;
        return c;
    }

    // Stores one byte along both the top and the left edge of the area, so blocks to the right and
    // below both find it.
    void put(int which, uint8_t v, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        neighbor_array_write_value(na[which].get(), &v, x, y, w, h, NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
    }

    // Replays one final block in coding order: coefficients first, then the partition context, the
    // transform size and the mode syntax. luma_off and chroma_off are running positions in the
    // superblock's packed coefficient buffers. They must advance by the block's full area even
    // where nothing is coded, or each later block of the superblock would read the wrong
    // coefficients.
    void block(uint32_t sbi, const FinalBlockInfo &fb, uint32_t &luma_off, uint32_t &chroma_off, uint32_t partition) {
        PictureControlSet   *pcs = k.pic.pcs.get();
        const AV1Common     *cm  = k.pic.cm.get();
        const SuperBlock    &sb  = k.sbs[sbi];
        const BlockGeometry *g   = get_block_geometry(k.table, fb.mds_index);
        const BlockSize      bsize = (BlockSize)g->block_size;
        const uint32_t       x = sb.org_x + g->origin_x, y = sb.org_y + g->origin_y;
        const int32_t        mi_row = (int32_t)y / 4, mi_col = (int32_t)x / 4;
        MbModeInfo         **grid   = pcs->mi_grid_base + mi_row * pcs->mi_stride + mi_col;
        const MbModeInfo    *m      = *grid;
        MacroBlockD          xd{};
        const TileBounds    &t = sb.tile_info.bounds;
        xd.tile                = t;
        xd.mi_row = mi_row, xd.mi_col = mi_col, xd.mi_stride = pcs->mi_stride, xd.mi = grid;
        // Neighbours count as available only inside the tile, so the first row and column of a
        // tile see none even when the picture continues beyond them.
        xd.up_available      = mi_row > t.mi_row_start;
        xd.left_available    = mi_col > t.mi_col_start;
        // Distances to the picture edge in eighths of a pixel: 4 pixels times 8 is 32 per unit. A
        // block 16 units high at row 24 of a 34-row picture gives (34 - 16 - 24) * 32 = -192,
        // which is 24 pixels past the edge.
        xd.mb_to_bottom_edge = (cm->mi_rows - Num_4x4_Blocks_High[bsize] - mi_row) * 32;
        xd.mb_to_right_edge  = (cm->mi_cols - Num_4x4_Blocks_Wide[bsize] - mi_col) * 32;
        xd.above_mbmi        = xd.up_available ? grid[-pcs->mi_stride] : nullptr;
        xd.left_mbmi         = xd.left_available ? grid[-1] : nullptr;
        xd.tile_ctx          = fc.get();
        // Both pointers lead into the walk's own arrays, so what is stored through them while one
        // block is handled is seen by the blocks after it.
        xd.above_txfm_context = &txfm_top[mi_col];
        xd.left_txfm_context  = &txfm_left[mi_row];
        MdBlock b{};
        b.mbd                = &xd;
        b.mode_info          = m->block_mi;
        // The sizes count only when the block carries a palette; otherwise both planes are given
        // size 0.
        b.palette_size[0]    = fb.palette ? fb.palette_size[0] : 0;
        b.palette_size[1]    = fb.palette ? fb.palette_size[1] : 0;
        b.pred_mv[0]         = fb.pred_mv[0];
        b.pred_mv[1]         = fb.pred_mv[1];
        b.inter_mode_ctx     = fb.inter_mode_ctx;
        b.drl_index          = fb.drl_index;
        memcpy(b.drl_ctx, fb.drl_ctx, sizeof(b.drl_ctx));
        b.overlappable_count = fb.overlappable_count;
        b.mds_index          = fb.mds_index;
        b.partition          = partition;
        b.segment_id         = m->segment_id;
        const BlockModeInfo &bm   = m->block_mi;
        // Either flag means that no coefficients follow, so both take the branch that only clears
        // contexts and moves the offsets.
        const bool           skip = (bm.flags & (MI_FLAG_SKIP | MI_FLAG_SKIP_MODE)) != 0;
        // IntraBC predicts from a block vector, so it takes the inter transform layout although
        // its reference is the current picture.
        const bool           inter = (bm.flags & MI_FLAG_USE_INTRABC) || bm.ref_frame[0] > 0;
        const uint32_t       depth = bm.tx_depth;
        const TxSize         tx = (TxSize)g->tx_size[depth], tx_uv = (TxSize)g->tx_size_uv[depth];
        // Picture size in pixels, counted in whole 4x4 units. A transform block that starts at or
        // beyond it is not coded, but its place in the buffer is still stepped over.
        const uint32_t       mi_cols4 = (uint32_t)cm->mi_cols * 4, mi_rows4 = (uint32_t)cm->mi_rows * 4;
        cand.block_mi     = bm;
        // Points at a local, so it is valid only while this call runs; each call sets it again
        // before the coefficient walk uses it.
        ctx->current_block = &b;
        if (!skip) {
            const UdPictureBufferDesc *coeffs = &k.coeff_desc[sbi];
            uint64_t r[3];
            // Handles one luma transform block. The context comes from neighbours already walked,
            // so it must be fetched before put overwrites the same area with this block's level.
            // The offset moves outside the bounds test, because blocks outside the picture also
            // own space in the buffer.
            auto     luma = [&](uint32_t i, uint32_t tx_x, uint32_t tx_y) {
                int16_t s, d;
                if (tx_x < mi_cols4 && tx_y < mi_rows4) {
                    ryx_aom_get_txb_context(pcs, 0, na[LUMA].get(), tx_x, tx_y, bsize, tx, &s, &d);
                    ctx->luma_txb_skip_ctx = (uint16_t)s, ctx->luma_dc_sign_ctx = (uint16_t)d;
                    // The final block keeps end-of-block positions and types for
                    // MAX_TX_BLOCKS_LUMA transforms; a higher index is taken as empty instead of
                    // reading past the arrays.
                    const uint16_t ey = i < MAX_TX_BLOCKS_LUMA ? fb.eob_y[i] : 0;
                    const TxfmType ty = i < MAX_TX_BLOCKS_LUMA ? (TxfmType)fb.tx_type[i] : DCT_DCT;
                    // Called for its adaptation of fc; the rates returned in r are not used.
                    ryx_av1_txb_estimate_coeff_bits(ctx.get(), 1, fc.get(), pcs, &slot, luma_off, chroma_off, coeffs,
                                                    ey, 0, 0, &r[0], &r[1], &r[2], tx, tx_uv, ty,
                                                    (TxfmType)fb.tx_type_uv, COEFF_RATE_LUMA);
                    put(LUMA, cul_level((const int32_t *)coeffs->plane_y + luma_off, tx, ty, ey), tx_x, tx_y,
                        Tx_Width[tx], Tx_Height[tx]);
                }
                luma_off += Tx_Width[tx] * Tx_Height[tx];
            };
            // The same steps for one pair of chroma transform blocks, given the luma position they
            // belong to. Both planes share chroma_off because each plane has its own buffer with
            // the same layout.
            auto chroma = [&](uint32_t i, uint32_t lx, uint32_t ly) {
                // Halves the luma position and rounds down to a multiple of 4. A 4-pixel-wide
                // block at luma x = 12 gives 6, then 4: the chroma unit that covers luma 8 to 15.
                const uint32_t cx = (lx >> 1) & ~3u, cy = (ly >> 1) & ~3u;
                int16_t        s, d;
                if (cx < (mi_cols4 >> 1) && cy < (mi_rows4 >> 1)) {
                    // Both contexts are fetched before the estimate, which codes Cb and Cr in a
                    // single call.
                    ryx_aom_get_txb_context(pcs, 1, na[CB].get(), cx, cy, (BlockSize)g->block_size_uv, tx_uv, &s, &d);
                    ctx->cb_txb_skip_ctx = (uint16_t)s, ctx->cb_dc_sign_ctx = (uint16_t)d;
                    ryx_aom_get_txb_context(pcs, 2, na[CR].get(), cx, cy, (BlockSize)g->block_size_uv, tx_uv, &s, &d);
                    ctx->cr_txb_skip_ctx = (uint16_t)s, ctx->cr_dc_sign_ctx = (uint16_t)d;
                    ryx_av1_txb_estimate_coeff_bits(ctx.get(), 1, fc.get(), pcs, &slot, luma_off, chroma_off, coeffs,
                                                    0, fb.eob_cb[i], fb.eob_cr[i], &r[0], &r[1], &r[2], tx, tx_uv,
                                                    DCT_DCT, (TxfmType)fb.tx_type_uv, COEFF_RATE_CHROMA);
                    for (int p = 1; p <= 2; ++p) {
                        const uint8_t *plane = p == 1 ? coeffs->plane_cb : coeffs->plane_cr;
                        put(p == 1 ? CB : CR,
                            cul_level((const int32_t *)plane + chroma_off, tx_uv, (TxfmType)fb.tx_type_uv,
                                      p == 1 ? fb.eob_cb[i] : fb.eob_cr[i]),
                            cx, cy, Tx_Width[tx_uv], Tx_Height[tx_uv]);
                    }
                }
                chroma_off += Tx_Width[tx_uv] * Tx_Height[tx_uv];
            };
            // The transform origins in the geometry are relative to the superblock, not to the
            // block, so they are added to ox and oy. The first index picks the intra or the inter
            // layout.
            const uint32_t order = inter ? 1 : 0, ox = sb.org_x, oy = sb.org_y;
            if (pcs->lossless[m->segment_id]) {
                // Lossless: 4x4 transforms in raster order over the block, then each chroma plane's.
                const uint32_t n = (uint32_t)(g->width / 4) * (g->height / 4), per_row = g->width / 4u;
                // A 16x8 block has per_row 4 and n 8; transform 5 then falls in column 1 of row 1,
                // at (4, 4) from the block's corner.
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t tx_x = x + (i % per_row) * 4, tx_y = y + (i / per_row) * 4;
                    int16_t        s, d;
                    if (tx_x < mi_cols4 && tx_y < mi_rows4) {
                        ryx_aom_get_txb_context(pcs, 0, na[LUMA].get(), tx_x, tx_y, bsize, TX_4X4, &s, &d);
                        ctx->luma_txb_skip_ctx = (uint16_t)s, ctx->luma_dc_sign_ctx = (uint16_t)d;
                        const uint16_t ey = i < MAX_TX_BLOCKS_LUMA ? fb.eob_y[i] : 0;
                        ryx_av1_txb_estimate_coeff_bits(ctx.get(), 1, fc.get(), pcs, &slot, luma_off, 0, coeffs, ey,
                                                        0, 0, &r[0], &r[1], &r[2], TX_4X4, TX_4X4, DCT_DCT, DCT_DCT,
                                                        COEFF_RATE_LUMA);
                        put(LUMA, cul_level((const int32_t *)coeffs->plane_y + luma_off, TX_4X4, DCT_DCT, ey), tx_x,
                            tx_y, 4, 4);
                    }
                    // Each 4x4 transform owns 16 coefficients, also when it lies outside the
                    // picture.
                    luma_off += 16;
                }
                if (g->has_uv) {
                    const uint32_t cw = Block_Width[g->block_size_uv] / 4, ch = Block_Height[g->block_size_uv] / 4;
                    const uint32_t bx = (x >> 1) & ~3u, by = (y >> 1) & ~3u;
                    // All of Cb is walked before Cr, unlike the chroma lambda, which codes both
                    // planes in one call. The order matters wherever the two planes adapt the same
                    // CDFs.
                    for (int p = 1; p <= 2; ++p)
                        for (uint32_t k2 = 0; k2 < cw * ch; ++k2) {
                            const uint32_t cx = bx + 4 * (k2 % cw), cy = by + 4 * (k2 / cw);
                            // Skipping is harmless to the offsets here: each position is computed
                            // from k2, and chroma_off moves once, after both planes.
                            if (cx >= (mi_cols4 >> 1) || cy >= (mi_rows4 >> 1))
                                continue;
                            int16_t s, d;
                            ryx_aom_get_txb_context(pcs, p, na[p == 1 ? CB : CR].get(), cx, cy,
                                                    (BlockSize)g->block_size_uv, TX_4X4, &s, &d);
                            (p == 1 ? ctx->cb_txb_skip_ctx : ctx->cr_txb_skip_ctx) = (uint16_t)s;
                            (p == 1 ? ctx->cb_dc_sign_ctx : ctx->cr_dc_sign_ctx)   = (uint16_t)d;
                            const uint16_t e = k2 < 4 ? (p == 1 ? fb.eob_cb[k2] : fb.eob_cr[k2]) : 0;
                            // The end position goes to the plane of this pass and the other gets
                            // 0; the last argument restricts the call to that plane.
                            ryx_av1_txb_estimate_coeff_bits(ctx.get(), 1, fc.get(), pcs, &slot, 0, chroma_off + 16 * k2,
                                                            coeffs, 0, p == 1 ? e : 0, p == 2 ? e : 0, &r[0], &r[1],
                                                            &r[2], TX_4X4, TX_4X4, DCT_DCT, (TxfmType)fb.tx_type_uv,
                                                            p == 1 ? COEFF_RATE_CB : COEFF_RATE_CR);
                            const uint8_t *plane = p == 1 ? coeffs->plane_cb : coeffs->plane_cr;
                            put(p == 1 ? CB : CR, cul_level((const int32_t *)plane + chroma_off + 16 * k2, TX_4X4,
                                                            (TxfmType)fb.tx_type_uv, e),
                                cx, cy, 4, 4);
                        }
                    chroma_off += cw * ch * 16;
                }
            } else if (depth == 0) {
                // Without a split, chroma transform i directly follows luma transform i, so a
                // block with several transforms alternates between the planes. Adaptation depends
                // on the order, so the two loops cannot be separated.
                for (uint32_t i = 0; i < g->tx_count[0]; ++i) {
                    const uint32_t tx_x = ox + g->tx_origin_x[order][0][i], tx_y = oy + g->tx_origin_y[order][0][i];
                    luma(i, tx_x, tx_y);
                    if (g->has_uv)
                        chroma(i, tx_x, tx_y);
                }
            } else {
                for (uint32_t i = 0; i < g->tx_count[depth]; ++i)
                    luma(i, ox + g->tx_origin_x[order][depth][i], oy + g->tx_origin_y[order][depth][i]);
                // The chroma of a split block follows all of its luma blocks.
                if (g->has_uv)
                    chroma(0, x, y);
            }
        } else {
            // A block without coefficients still has to store level 0 over its whole area;
            // otherwise later blocks would take their contexts from whatever was stored there
            // before.
            put(LUMA, 0, x, y, g->width, g->height);
            luma_off += (uint32_t)g->width * g->height;
            if (g->has_uv) {
                const uint32_t cw = Block_Width[g->block_size_uv], ch = Block_Height[g->block_size_uv];
                // (x >> 3) << 2 gives the same position as the rounding in the chroma lambda: 12
                // becomes 1, then 4.
                put(CB, 0, (x >> 3) << 2, (y >> 3) << 2, cw, ch);
                put(CR, 0, (x >> 3) << 2, (y >> 3) << 2, cw, ch);
                chroma_off += cw * ch;
            }
        }
        // The two bytes form one element of the PART array. They are stored after the block, so
        // the next partition node sees this block's shape and the current node did not.
        uint8_t pc[2];
        partition_context_of(bsize, &pc[0], &pc[1]);
        neighbor_array_write_value(na[PART].get(), pc, x, y, g->width, g->height,
                                   NEIGHBOR_ARRAY_TOP_MASK | NEIGHBOR_ARRAY_LEFT_MASK);
        // A transform size is coded per block only in this mode. The call is made for the
        // adaptation of fc, and the returned bits are dropped.
        if (k.pic.ppcs->frm_hdr.tx_mode == TX_MODE_SELECT)
            tx_size_bits(pcs, m->segment_id, rates.get(), &xd, &bm, tx, TX_MODE_SELECT, bsize, skip, fc.get(), 1);
        update_block_cdfs(pcs, &b, mi_row, mi_col);
    }

    /* The superblock's geometry walk, as the writer walks it. */
    void superblock(uint32_t sbi) {
        // Visits the squares of the geometry table in order, d being the table index and n the
        // index into the final blocks. At each square it adapts the partition symbol and then
        // replays the blocks of the chosen partition. The order must be the writer's, as each
        // symbol's context and adaptation depend on those before it.
        const SuperBlock &sb = k.sbs[sbi];
        const uint32_t    W = k.pic.ppcs->aligned_width, H = k.pic.ppcs->aligned_height;
        const int32_t     rows = k.pic.cm->mi_rows, cols = k.pic.cm->mi_cols;
        const bool        complete = sb.org_x + k.table->sb_size <= W && sb.org_y + k.table->sb_size <= H;
        uint32_t          d = 0, n = 0, luma_off = 0, chroma_off = 0;
        const auto       &finals = k.finals[sbi];
        while (d < k.table->entry_count) {
            const BlockGeometry *g = get_block_geometry(k.table, d);
            const uint32_t       x = sb.org_x + g->origin_x, y = sb.org_y + g->origin_y;
            // In a superblock cut by the picture edge, a square counts when its corner is inside
            // and at least one of its two midlines is too. In a picture 136 wide and 136 high, a
            // 64x64 square at (128, 0) counts because 0 + 32 < 136; one at (128, 128) does not, as
            // 160 is past both edges.
            const bool coded = complete || (x < W && y < H && (x + g->width / 2u < W || y + g->height / 2u < H));
            if (!coded) {
                // Steps over the shapes of this square to its first child square. n stays, because
                // no final block belongs to a square that is not coded.
                d += g->square_part_count;
                continue;
            }
            const BlockSize bsize  = (BlockSize)g->block_size;
            int32_t         mi_row = (int32_t)y / 4, mi_col = (int32_t)x / 4;
            // In 4-pixel units; the width serves for both directions because the node is square. A
            // 64x64 node gives 16, so half is 8 and quarter is 4.
            const int32_t   half = Num_4x4_Blocks_Wide[bsize] / 2, quarter = Num_4x4_Blocks_Wide[bsize] / 4;
            const uint32_t  part = sb.partition_array[d];
            // A minimal block record with the tile context, geometry index and partition. This
            // must come before the blocks are replayed, since they overwrite the PART entries from
            // which the symbol's context is taken.
            MacroBlockD     node_xd{};
            node_xd.tile_ctx = fc.get();
            MdBlock node{};
            node.mbd       = &node_xd;
            node.mds_index = (uint16_t)d;
            node.partition = part;
            update_partition_cdf(k.pic.pcs.get(), &node, mi_row, mi_col, na[PART].get());
            auto one = [&](uint32_t i) { block(sbi, finals[i], luma_off, chroma_off, part); };
            switch (part) {
            case 0: one(n); break;
            case 1:
                one(n);
                // The second half exists only if it starts inside the picture. n must advance only
                // then, because the list of finals has no entry for an absent half.
                if (mi_row + half < rows)
                    one(++n);
                break;
            case 2:
                one(n);
                if (mi_col + half < cols)
                    one(++n);
                break;
            case 3: break;
            case 8:
            case 9:
                for (int32_t q = 0; q < 4; ++q) {
                    // The position already points at the next strip here, so the test asks whether
                    // that strip starts inside. With 26 rows, a 64x64 node at row 16 has strips at
                    // 16, 20 and 24, and stops at 28. n is raised after the test and so stays on
                    // the last strip replayed.
                    if (q > 0) {
                        if ((part == 8 ? mi_row : mi_col) >= (part == 8 ? rows : cols))
                            break;
                        ++n;
                    }
                    one(n);
                    (part == 8 ? mi_row : mi_col) += quarter;
                }
                break;
            default:
                // The remaining partitions have three blocks each; n ends on the third, like the
                // other cases, so that the step after the switch fits them all.
                one(n);
                one(n + 1);
                one(n + 2);
                n += 2;
                break;
            }
            // A split goes down to the first child and uses up no final block. Any other partition
            // settles the whole square, so its subtree is skipped and n moves from the last block
            // used to the next free one.
            if (part == 3) {
                d += g->square_part_count;
            } else {
                d += g->square_subtree_size;
                ++n;
            }
        }
    }
};

struct WalkCase {
    const char *name;
    uint32_t    w, h;
    Options     o;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

Options walk_options(bool inter, bool screen, bool sb128, bool tx_select, bool high_precision) {
    Options o;
    o.inter_picture  = inter;
    o.screen_content = screen;
    // AV1 allows IntraBC only in intra pictures with screen content tools, so it is derived rather
    // than passed in.
    o.intrabc        = screen && !inter;
    o.sb128          = sb128;
    o.tx_select      = tx_select;
    o.high_precision = high_precision;
    o.filter_intra   = true;
    o.cdef           = false;
    return o;
}

/* Segments of different quantizers, one of them lossless: its blocks code 4x4
 * transforms and no transform type. No skipped blocks: the writer gives those
 * their predicted segment as it codes them. */
Options segment_options() {
    Options o      = walk_options(true, false, false, true, true);
    o.segmentation = true;
    o.lossless_seg = 2;
    o.skip_percent = 0;
    return o;
}

class MdRateCdfWalkTest : public ::testing::TestWithParam<WalkCase> {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

// Builds a random picture, replays its final blocks, then lets the writer code the same picture
// and compares the two end states. Since every group is compared after the last block, a
// difference says which syntax element went wrong but not at which block.
TEST_P(MdRateCdfWalkTest, WalkEndsWhereTheWriterEnds) {
    const WalkCase &c = GetParam();
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Options o = c.o;
        // Mixing in the width gives cases of different widths different pictures: width 200 with
        // seed 1 uses 104929.
        o.seed    = seed * 104729 + c.w;
        KeyFrame k(c.w, c.h, o);
        ASSERT_NE(k.pic.handle, nullptr);
        k.pic.layout(0, 0);
        k.configure();
        k.decide();
        // The walk first: the writer rewrites parts of the mode information it codes.
        Walk walk(k);
        // One Walk serves all superblocks, in coding order, and resets nothing in between. It can
        // therefore match only a picture coded as a single tile, whose end state is read from
        // tiles[0].
        for (uint32_t i = 0; i < k.sbs.size(); ++i) walk.superblock(i);
        k.write_tiles();
        const FrameContext *writer = k.pic.tiles[0]->ec->fc;
        for (const Group &g : kWalked) EXPECT_EQ(first_difference(*walk.fc, *writer, g), -1) << g.name;
        // Every group is in one list or the other.
        size_t covered = 0;
        // A field added to FrameContext makes the sum fall short until it is entered in one of the
        // lists, so nobody can add a CDF without deciding whether the walk adapts it.
        for (const Group &g : kWalked) covered += g.size;
        for (const Group &g : kLeftAlone) covered += g.size;
        EXPECT_EQ(covered, sizeof(FrameContext));
    }
}

// None of the sizes is a multiple of 64, so each picture has superblocks cut by its right and
// bottom edges: 200 is 3 * 64 + 8, and 136 is 2 * 64 + 8.
const WalkCase kWalkCases[] = {
    {"intra", 200, 136, walk_options(false, false, false, true, true)},
    {"screen_intrabc", 136, 104, walk_options(false, true, false, true, true)},
    {"inter", 200, 136, walk_options(true, false, false, true, true)},
    {"inter_quarter_pel", 168, 120, walk_options(true, false, false, true, false)},
    {"inter_sb128", 264, 200, walk_options(true, true, true, true, true)},
    {"largest_tx", 136, 72, walk_options(true, false, false, false, true)},
    {"segments_lossless", 200, 136, segment_options()},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, MdRateCdfWalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase> &i) { return std::string(i.param.name); });

/* The precision decides which motion-vector CDFs a component adapts. */
TEST(MdRateCdfUpdateTest, MvPrecisionLimitsTheAdaptedCdfs) {
    // The two flags state which of the fraction and high-precision CDFs are expected to change at
    // each precision.
    struct Case {
        int  precision;
        bool fraction, hp;
    } const cases[] = {{MV_PRECISION_INTEGER, false, false}, {MV_PRECISION_QUARTER, true, false},
                       {MV_PRECISION_EIGHTH, true, true}};
    for (const Case &c : cases)
        for (int v : {-3, 5, 100, -2000}) { // class 0 and higher classes
            std::unique_ptr<FrameContext> fc(new FrameContext());
            ryx_aom_init_mode_cdfs(fc.get());
            // A copy by value, taken before the update; a reference would change along with the
            // context and hide any movement.
            const NmvComponent before = fc->nmvc.comps[1];
            update_mv_component_cdfs(v, &fc->nmvc.comps[1], c.precision);
            const NmvComponent &after = fc->nmvc.comps[1];
            // Class 0 covers magnitudes 1 to 16 in eighths of a pixel, which are coded with CDFs
            // of their own. So -3 and 5 are checked against the class0 tables, 100 and -2000
            // against the general ones.
            const bool          c0    = abs(v) <= 16;
            // Both arms of the conditional need one pointer type. The class 0 table decays to a
            // pointer to rows of five words, so the single general row is cast to match; the size
            // is chosen by the same condition.
            const bool fr_moved = memcmp(c0 ? before.class0_fp_cdf : (const AomCdfProb(*)[5]) & before.fp_cdf,
                                         c0 ? after.class0_fp_cdf : (const AomCdfProb(*)[5]) & after.fp_cdf,
                                         c0 ? sizeof(before.class0_fp_cdf) : sizeof(before.fp_cdf)) != 0;
            const bool hp_moved = memcmp(c0 ? before.class0_hp_cdf : before.hp_cdf, c0 ? after.class0_hp_cdf : after.hp_cdf,
                                         sizeof(before.hp_cdf)) != 0;
            EXPECT_EQ(fr_moved, c.fraction) << c.precision << " " << v;
            EXPECT_EQ(hp_moved, c.hp) << c.precision << " " << v;
            // The sign and the class are coded for any non-zero component, so they must adapt at
            // all three precisions.
            EXPECT_NE(memcmp(before.sign_cdf, after.sign_cdf, sizeof(before.sign_cdf)), 0);
            EXPECT_NE(memcmp(before.classes_cdf, after.classes_cdf, sizeof(before.classes_cdf)), 0);
        }
}

/* The partition symbol adapts only where both halves lie inside the picture,
 * with the alphabet of the block size. */
TEST(MdRateCdfUpdateTest, PartitionAtTheEdges) {
    setup_dispatch_c_only();
    // The picture is 34 columns by 16 rows of 4-pixel units; the limits in the cases below follow
    // from this.
    frame_unit::Picture pic(136, 64);
    pic.scs->block_geometry_mode = 9; // 128x128 superblocks
    const BlockGeometryTable *table = build_block_geometry_table(9);
    std::unique_ptr<NeighborArray, void (*)(NeighborArray *)> na(new NeighborArray(), [](NeighborArray *a) {
        a->destructor(a);
        delete a;
    });
    ASSERT_EQ(neighbor_array_ctor(na.get(), 512, 512, 2, 4, 4, 3), 0);
    neighbor_array_reset(na.get());
    std::unique_ptr<FrameContext> fc(new FrameContext());
    // Adding a square's square_part_count to its index leads to its first child, so the chain goes
    // from 128x128 through 64, 32 and 16 down to 8x8. The assertions below check both ends that
    // the cases use.
    const uint32_t g64 = get_block_geometry(table, 0)->square_part_count; // the first 64x64 square
    const uint32_t g32 = g64 + get_block_geometry(table, g64)->square_part_count;
    const uint32_t g16 = g32 + get_block_geometry(table, g32)->square_part_count;
    const uint32_t g8  = g16 + get_block_geometry(table, g16)->square_part_count;
    ASSERT_EQ(get_block_geometry(table, g64)->block_size, BLOCK_64X64);
    ASSERT_EQ(get_block_geometry(table, g8)->block_size, BLOCK_8X8);
    // The halves of an 8x8 block are one unit long. At (15, 33) the sums 16 and 34 reach both
    // limits, so nothing adapts; at (14, 32) they are 15 and 33, which lie inside.
    struct Case {
        uint32_t geometry;
        int32_t  mi_row, mi_col;
        bool     adapts;
    } const cases[] = {
        {0, 0, 0, false},    // 128x128 in a 64-row picture: its lower half is outside
        {g64, 0, 0, true},   // both halves inside (8 < 34 columns, 8 < 16 rows)
        {g64, 0, 24, true},  // 24 + 8 < 34
        {g64, 0, 32, false}, // right half outside
        {g64, 8, 0, false},  // bottom half outside
        {g8, 15, 33, false},
        {g8, 14, 32, true},  // an 8x8 block's halves are 4x4 units
    };
    for (const Case &c : cases) {
        // Reset for each case, so that an adaptation in one cannot carry over into the next.
        ryx_aom_init_mode_cdfs(fc.get());
        const std::unique_ptr<FrameContext> before(new FrameContext(*fc));
        MacroBlockD                         xd{};
        xd.tile_ctx = fc.get();
        MdBlock b{};
        b.mbd       = &xd;
        b.partition = 3;
        b.mds_index = (uint16_t)c.geometry;
        update_partition_cdf(pic.pcs.get(), &b, c.mi_row, c.mi_col, na.get());
        // The whole table is compared, so a change counts whichever block size or context it
        // belongs to.
        const bool moved = memcmp(before->partition_cdf, fc->partition_cdf, sizeof(fc->partition_cdf)) != 0;
        EXPECT_EQ(moved, c.adapts) << c.geometry << " at " << c.mi_row << "," << c.mi_col;
    }
}

} // namespace
