/*
 * Warp samples and overlappable neighbours against the AV1 find-warp-samples
 * and has-overlappable-candidates processes over random partition trees;
 * local warped models; the storing of decided blocks into the mode-info grid
 * and the segment map, and the grid replication kernel.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "prediction/mi_map.h"
#include "support/mv_pred_world.h"
#include "dsp/rtcd.h"
#include "prediction/warped_motion.h"

namespace {

using mvworld::Settings;
using mvworld::World;

// Returns an empty string when the library and the specification model agree on the current block,
// otherwise a description of the first difference. It draws one random vector per reference frame
// from the world's generator, so the results depend on the seed and on the order of calls.
std::string compare_neighbours(World &w) {
    // Has to come first: the calls below read the macroblock descriptor and the context that
    // belong to the current block.
    w.setup_library_block();
    std::ostringstream where;
    where << "block " << w.mi_size << " at (" << w.mi_row << ", " << w.mi_col << ") partition " << w.partition
          << ": ";
    ryx_av1_count_overlappable_neighbors(w.pic.pcs.get(), &w.pic.ctx, (BlockSize)w.mi_size, w.mi_row, w.mi_col);
    // The specification process is not asked about blocks with a side below 8 pixels; the library
    // has to report zero for them.
    const bool small = Block_Width[w.mi_size] < 8 || Block_Height[w.mi_size] < 8;
    const int  want  = small ? 0 : av1mv::has_overlappable_candidates(w.F, w.mi_row, w.mi_col, w.mi_size);
    // The library gives a count and the specification a yes or no, so only zero against non-zero
    // can be compared.
    if ((w.pic.ctx.overlappable_neighbors > 0) != (want != 0))
        return where.str() + "overlappable " + std::to_string(w.pic.ctx.overlappable_neighbors);
    const int partition = w.partition;
    for (int ref = LAST_FRAME; ref <= ALTREF_FRAME; ++ref) {
        WarpSampleSet set{};
        const uint8_t n = collect_warp_samples(&w.xd, w.mi_rows(), w.mi_cols(), w.pic.scs->seq_header.sb_mi_size,
                                               partition, ref, &set);
        Mv block_mv;
        // Collecting takes no block vector, only the later selection does. The specification model
        // does both steps in one call, so the vector has to exist before that call.
        block_mv.x = (int16_t)(w.rnd(161) - 80), block_mv.y = (int16_t)(w.rnd(161) - 80);
        const av1mv::WarpSamples spec =
            av1mv::find_warp_samples(w.F, w.mi_row, w.mi_col, w.mi_size, ref, World::to_spec(block_mv));
        // The counts are compared before the entries, so the loop below stays inside what both
        // sides scanned.
        if (n != spec.NumSamplesScanned || set.num_samples != n)
            return where.str() + "ref " + std::to_string(ref) + " scanned " + std::to_string(n) + " want " +
                std::to_string(spec.NumSamplesScanned);
        // The specification lists samples in picture coordinates, the library relative to the
        // block. A mode-info unit is 4 pixels or 32 eighth-pels, so column 8 gives an offset of
        // 256. The specification also stores y before x, hence the swapped indices in the
        // comparison.
        const int oy = w.mi_row * 32, ox = w.mi_col * 32;
        for (int k = 0; k < n; ++k) {
            const auto &c = spec.Scanned[k];
            if (set.sample_pos[2 * k] != c[1] - ox || set.sample_pos[2 * k + 1] != c[0] - oy ||
                set.sample_pos_ref[2 * k] != c[3] - ox || set.sample_pos_ref[2 * k + 1] != c[2] - oy)
                return where.str() + "ref " + std::to_string(ref) + " sample " + std::to_string(k);
        }
        if (n > 1) {
            // The selection compacts both arrays in place, moving the kept samples to the front.
            // The scanned samples must therefore be compared before this call.
            const int kept = ryx_av1_select_warp_samples(block_mv, set.sample_pos, set.sample_pos_ref, n,
                                                         (BlockSize)w.mi_size);
            if (kept != spec.NumSamples)
                return where.str() + "kept " + std::to_string(kept) + " want " + std::to_string(spec.NumSamples);
            // One coordinate from each array is enough to see which sample was kept, as all
            // coordinates were already matched above: x of the position and y of the reference
            // position.
            for (int k = 0; k < kept; ++k)
                if (set.sample_pos[2 * k] != spec.CandList[k][1] - ox ||
                    set.sample_pos_ref[2 * k + 1] != spec.CandList[k][2] - oy)
                    return where.str() + "kept sample " + std::to_string(k);
        }
    }
    return "";
}

TEST(WarpSamples, MatchAv1FindWarpSamplesAndOverlappableCandidates) {
    // 256x192 is a whole number of 64x64 superblocks. The others leave partial ones at the edges:
    // 200x136 is 3 * 64 + 8 by 2 * 64 + 8, and 264x200 with 128x128 superblocks is 2 * 128 + 8 by
    // 128 + 72.
    const struct {
        int  width, height;
        bool sb128;
        int  mv_range;
    } pictures[] = {{256, 192, false, 24}, {200, 136, false, 4}, {384, 272, true, 24}, {264, 200, true, 2}};
    for (const auto &p : pictures)
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            Settings s;
            s.width = p.width, s.height = p.height, s.sb128 = p.sb128, s.mv_range = p.mv_range;
            // Mixing in the width gives each picture its own random sequences: seed 2 is 462 at
            // width 200 and 518 at width 256.
            World       w(s, seed * 131u + (uint32_t)p.width);
            std::string error;
            // The callback has no return value to stop the walk with, so after the first
            // difference the remaining calls do nothing and that message survives to the
            // assertion.
            w.run([&](World &world) {
                if (error.empty())
                    error = compare_neighbours(world);
            });
            ASSERT_EQ(error, "") << p.width << "x" << p.height << " seed " << seed;
        }
}

// Block-level gating of the per-reference samples, and the stop at 8 samples.
TEST(WarpSamples, PerReferenceSamplesFollowTheirConditions) {
    Settings s;
    s.mv_range = 1;
    World w(s, 3);
    int   checked = 0;
    w.run([&](World &world) {
        world.setup_library_block();
        ModeDecisionContext &ctx = world.pic.ctx;
        ctx.tot_ref_frame_types  = 0;
        for (uint8_t t = LAST_FRAME; t <= ALTREF_FRAME; ++t) ctx.ref_frame_type_arr[ctx.tot_ref_frame_types++] = t;
        ctx.ref_frame_type_arr[ctx.tot_ref_frame_types++] = 8; // pairs get no samples
        // Must run before the samples are counted, because the gate tested below depends on the
        // number of overlappable neighbours left in the context.
        ryx_av1_count_overlappable_neighbors(world.pic.pcs.get(), &ctx, (BlockSize)world.mi_size, world.mi_row,
                                             world.mi_col);
        for (int allow = 0; allow < 2; ++allow) {
            world.pic.pcs->md_signals.allow_warped_motion = (uint8_t)allow;
            // With 7 in each set beforehand, the zeros expected below can only come from the call
            // writing them.
            for (auto &set : ctx.wm_sample_info) set.num_samples = 7; // stale
            ryx_av1_count_warp_samples_per_ref(world.pic.pcs.get(), &ctx);
            // The samples need all of these at once: the picture-level switch, both sides of at
            // least 8 pixels and an overlappable neighbour.
            const bool on = allow && world.pic.geom.width >= 8 && world.pic.geom.height >= 8 &&
                ctx.overlappable_neighbors;
            EXPECT_EQ(ctx.wm_sample_info[INTRA_FRAME].num_samples, 0);
            for (int ref = LAST_FRAME; ref <= ALTREF_FRAME; ++ref) {
                if (!on) {
                    // A failing ASSERT leaves only this call of the lambda; the walk goes on with
                    // the next block.
                    ASSERT_EQ(ctx.wm_sample_info[ref].num_samples, 0) << allow << " " << world.mi_size;
                    continue;
                }
                // With the gate open, the stored count has to equal what a direct collection for
                // the same reference gives.
                WarpSampleSet direct{};
                collect_warp_samples(&world.xd, world.mi_rows(), world.mi_cols(), world.pic.scs->seq_header.sb_mi_size,
                                     world.partition, ref, &direct);
                ASSERT_EQ(ctx.wm_sample_info[ref].num_samples, direct.num_samples);
                ++checked;
            }
        }
    });
    // Guards against an empty pass: if the gate never opened, the comparison with the direct
    // collection would not have run.
    EXPECT_GT(checked, 0);
}

// A block whose neighbours all move by one affine model.
struct AffineNeighbourhood {
    // The picture keeps raw pointers to the members below, and the grid points into the record
    // array. Resizing either vector or copying the struct would leave pointers to the wrong
    // storage.
    md_test::MdPicture        pic;
    MacroBlockD               xd{};
    std::vector<MbModeInfo *> grid;
    std::vector<MbModeInfo>   mip;

    // 16x16 block at (32, 32) of a 128x128 picture; 4x4 neighbours above and left with the model's MVs.
    AffineNeighbourhood(int32_t a, int32_t b, int32_t c, int32_t d) {
        const int stride = 32;
        grid.assign(stride * 32, nullptr);
        mip.assign(stride * 32, MbModeInfo{});
        for (int k = 0; k < stride * 32; ++k) grid[k] = &mip[k];
        pic.pcs->mi_grid_base = grid.data(), pic.pcs->mip = mip.data(), pic.pcs->mi_stride = stride;
        // Static because the picture keeps its address after the constructor returns. All
        // instances share it, which works as each one writes the same values.
        static AV1Common cm{};
        cm.mi_rows = cm.mi_cols = 32;
        pic.ppcs->av1_cm        = &cm;
        pic.scs->seq_header.sb_mi_size = 16;
        pic.blk.mbd            = &xd;
        pic.geom.block_size    = BLOCK_16X16;
        pic.geom.width = pic.geom.height = 16;
        pic.geom.shape         = 0;
        // Pixel 32 is mode-info unit 8, so the neighbours used are row 7 above and column 7 to the
        // left.
        pic.ctx.blk_origin_x = pic.ctx.blk_origin_y = 32;
        pic.sb.tile_info.bounds = TileBounds{0, 32, 0, 32, 0, 0, 0};
        for (int k = 0; k < stride * 32; ++k) {
            MbModeInfo &m = mip[k];
            const int   r = k / stride, col = k % stride;
            // Centre of the 4x4 unit in 1/8 pel and its motion under the model (Q16).
            const int64_t cx = col * 32 + 12, cy = r * 32 + 12;
            m.bsize          = BLOCK_4X4;
            m.block_mi.ref_frame[0] = LAST_FRAME, m.block_mi.ref_frame[1] = NONE_FRAME;
            // The constants 16 and -8 are the translation. With a = 1500 and b = 0, column 8 has
            // cx = 268, and 1500 * 268 >> 16 is 6, so x becomes 22.
            m.block_mi.mv[0].x = (int16_t)(16 + ((a * cx + b * cy) >> 16));
            m.block_mi.mv[0].y = (int16_t)(-8 + ((c * cx + d * cy) >> 16));
        }
        // Comes after the grid, the picture size, the geometry and the origin have been filled in,
        // as the descriptor is set up from them.
        ryx_av1_setup_macroblockd(pic.pcs.get(), &pic.ctx);
        // Set by hand instead of counted, since a zero here would close the gate and leave the
        // reference without samples.
        pic.ctx.overlappable_neighbors = 1;
        pic.pcs->md_signals.allow_warped_motion = 1;
        pic.ctx.tot_ref_frame_types = 1;
        pic.ctx.ref_frame_type_arr[0] = LAST_FRAME;
        ryx_av1_count_warp_samples_per_ref(pic.pcs.get(), &pic.ctx);
    }
};

TEST(LocalWarp, UsableModelsAndTheirChecks) {
    AffineNeighbourhood zoom(1500, 0, 0, 1500); // a 2.3 % zoom
    // Four 4x4 neighbours above and four left fill the 8 samples; top-left and top-right are not visited.
    ASSERT_EQ(zoom.pic.ctx.wm_sample_info[LAST_FRAME].num_samples, 8);
    // The unit starts 4 pels left of the block and its sample lies at half its size minus one: -4
    // + 2 - 1 = -3 pels, or -24 in eighths. The fourth row gives 12 + 2 - 1 = 13 pels in the same
    // way.
    EXPECT_EQ(zoom.pic.ctx.wm_sample_info[LAST_FRAME].sample_pos[2 * 7], -24); // last left neighbour: x = -3 pels
    EXPECT_EQ(zoom.pic.ctx.wm_sample_info[LAST_FRAME].sample_pos[2 * 7 + 1], 3 * 32 + 8); // y = 13 pels
    Mv mv;
    // The model's motion at the block centre, 32 + 8 = 40 pels or 320 eighths: 1500 * 320 >> 16 is
    // 7, so the vector is (23, -1) and agrees with the neighbours.
    mv.x = 16 + (int16_t)((1500 * (32 * 8 + 64)) >> 16), mv.y = -8 + (int16_t)((1500 * (32 * 8 + 64)) >> 16);
    WarpedMotionParams wm{};
    uint8_t            n = 0;
    // A first threshold of 0 and a second of 0xFFFF reject nothing here, so the result rests on
    // the samples and the fitted model.
    EXPECT_EQ(ryx_av1_find_local_warp_params(&zoom.pic.ctx, mv, &zoom.pic.geom, LAST_FRAME, &wm, &n, 0, 0xFFFF, 0),
              1);
    EXPECT_GT(n, 1);
    // The shear is small: the first threshold above it rejects the model, the skip flag keeps it.
    const int32_t shear = abs(wm.alpha) + abs(wm.beta) > abs(wm.gamma) + abs(wm.delta)
        ? abs(wm.alpha) + abs(wm.beta)
        : abs(wm.gamma) + abs(wm.delta);
    // The shear is the larger of the two sums, taken from the model the first call produced. One
    // above it puts both sums below the threshold.
    EXPECT_EQ(ryx_av1_find_local_warp_params(&zoom.pic.ctx, mv, &zoom.pic.geom, LAST_FRAME, &wm, &n,
                                             (uint16_t)(shear + 1), 0xFFFF, 0),
              0);
    EXPECT_EQ(ryx_av1_find_local_warp_params(&zoom.pic.ctx, mv, &zoom.pic.geom, LAST_FRAME, &wm, &n,
                                             (uint16_t)(shear + 1), 0xFFFF, 1),
              1);
    // The second threshold rejects only when both pairs exceed it.
    EXPECT_EQ(ryx_av1_find_local_warp_params(&zoom.pic.ctx, mv, &zoom.pic.geom, LAST_FRAME, &wm, &n, 0, 0, 0), 0);
    // No samples of the reference, or a block below 8 pixels: not usable, no samples.
    EXPECT_EQ(ryx_av1_find_local_warp_params(&zoom.pic.ctx, mv, &zoom.pic.geom, GOLDEN_FRAME, &wm, &n, 0, 0xFFFF, 0),
              0);
    // The first call left more than 1 in this variable and the test never resets it, so the zero
    // shows that the function writes the count on refusal too.
    EXPECT_EQ(n, 0);
    // Only the geometry changes. The 8 samples of the reference are still in the context and the
    // skip flag is set, so the refusal comes from the width of 4.
    BlockGeometry narrow = zoom.pic.geom;
    narrow.block_size = BLOCK_4X16, narrow.width = 4;
    EXPECT_EQ(ryx_av1_find_local_warp_params(&zoom.pic.ctx, mv, &narrow, LAST_FRAME, &wm, &n, 0, 0xFFFF, 1), 0);
    EXPECT_EQ(n, 0);
}

TEST(MiMap, CopyGridWritesOnlyTheBlock) {
    setup_aom_dsp_rtcd(0);
    for (uint8_t cols : {1, 2, 4, 8, 16}) {
        MbModeInfo  a{}, b{};
        // Four rows of 20 entries leave row 0, column 0 and at least columns 17 to 19 untouched
        // even for the widest copy, so a write beyond those edges shows up.
        MbModeInfo *grid[4 * 20];
        for (auto &g : grid) g = &b;
        // The top-left entry is the source: the kernel gets no other pointer and repeats this one
        // over 3 rows and the given number of columns.
        grid[20 + 1] = &a;
        ryx_copy_mi_map_grid(&grid[20 + 1], 20, 3, cols);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 20; ++c)
                EXPECT_EQ(grid[r * 20 + c], (r >= 1 && r < 4 && c >= 1 && c < 1 + cols) ? &a : &b)
                    << (int)cols << " " << r << " " << c;
    }
}

TEST(MiMap, UpdateStoresTheBlockAndItsSegment) {
    setup_aom_dsp_rtcd(0);
    setup_common_dsp_rtcd(0);
    md_test::MdPicture pic;
    MacroBlockD        xd{};
    const int          stride = 32;
    std::vector<MbModeInfo *> grid(stride * 32);
    std::vector<MbModeInfo>   mip(stride * 32);
    for (int k = 0; k < stride * 32; ++k) grid[k] = &mip[k];
    pic.pcs->mi_grid_base = grid.data(), pic.pcs->mip = mip.data(), pic.pcs->mi_stride = stride;
    AV1Common cm{};
    // The block covers columns 24 to 31 and rows 24 to 27, so with 30 columns its last two lie
    // outside.
    cm.mi_rows = cm.mi_cols = 30; // the block's last columns lie outside the picture
    pic.ppcs->av1_cm        = &cm;
    // 128 pixels are 32 units, the row length with which the test lays out the segment map.
    pic.pcs->picture_width  = 128;
    SegmentationNeighborMap map{};
    std::vector<uint8_t>    seg(32 * 32, 0);
    map.data                = seg.data();
    pic.pcs->segmentation_map = &map;
    // Segment ids 3 above, 3 above-left, 5 left: the prediction is the above one.
    for (int c = 0; c < 32; ++c) seg[23 * 32 + c] = 3;
    // AV1 predicts the above id when above-left equals above, otherwise the left one. A different
    // id on the left makes a wrong choice visible.
    for (int r = 24; r < 32; ++r) seg[r * 32 + 23] = 5;
    pic.blk.mbd             = &xd;
    pic.geom.block_size     = BLOCK_32X16;
    pic.geom.width = 32, pic.geom.height = 16, pic.geom.shape = 1; // horizontal
    pic.ctx.blk_origin_x = 96, pic.ctx.blk_origin_y = 96;
    pic.sb.tile_info.bounds = TileBounds{0, 30, 0, 30, 0, 0, 0};
    ryx_av1_setup_macroblockd(pic.pcs.get(), &pic.ctx);

    struct Case {
        uint8_t palette_enabled, update_switch, segmentation, has_coeff;
        uint8_t want_palette_size, want_segment;
    };
    const Case cases[] = {
        {1, 1, 1, 0, 4, 3}, // no coefficients: the predicted id
        {1, 1, 1, 1, 4, 6}, // coefficients: the block's own id
        {0, 1, 0, 0, 0, 0}, // no palette, segmentation off: the map is left alone
        {1, 0, 1, 0, 4, 0}, // the update switch off
    };
    for (const Case &c : cases) {
        // The previous case may have written ids into the block's area. Row 23 with the above ids
        // is kept, while the left column is wiped as well and has to be restored next.
        std::fill(seg.begin() + 24 * 32, seg.end(), 0);
        for (int r = 24; r < 32; ++r) seg[r * 32 + 23] = 5;
        // An empty record keeps values of the previous case from passing as results, such as its
        // palette size when the palette is off.
        mip[24 * stride + 24] = MbModeInfo{};
        pic.ppcs->palette_enabled                                = c.palette_enabled;
        pic.ppcs->segmentation_params.segmentation_enabled       = c.segmentation;
        pic.ctx.mi_update_segment                                = c.update_switch;
        pic.blk.mode_info                                        = BlockModeInfo{};
        pic.blk.mode_info.pred_mode                              = NEWMV;
        pic.blk.mode_info.mv[0].x                                = 77;
        pic.blk.mode_info.ref_frame[0]                           = ALTREF_FRAME;
        pic.blk.mode_info.ref_frame[1]                           = NONE_FRAME;
        pic.blk.palette_size[0]                                  = 4;
        pic.blk.palette_colors[3]                                = 200;
        // Differs from the predicted id 3, so the stored value tells which of the two was used.
        pic.blk.segment_id                                       = 6;
        pic.blk.coeff_info = c.has_coeff ? MD_COEFF_INFO_HAS_COEFF : 0;
        ryx_av1_update_mi_map(&pic.blk, 96, 96, &pic.geom, pic.pcs.get(), &pic.ctx);
        const MbModeInfo *rec = &mip[24 * stride + 24];
        EXPECT_EQ(rec->block_mi.mv[0].x, 77);
        EXPECT_EQ(rec->block_mi.ref_frame[0], ALTREF_FRAME);
        EXPECT_EQ(rec->bsize, (uint32_t)BLOCK_32X16);
        EXPECT_EQ(rec->partition, 1u);
        EXPECT_EQ(rec->palette_size[0], c.want_palette_size);
        EXPECT_EQ(rec->palette_colors[3], c.want_palette_size ? 200 : 0);
        EXPECT_EQ(rec->segment_id, c.want_segment);
        for (int r = 24; r < 32; ++r)
            for (int col = 24; col < 32; ++col) {
                // All eight columns of the block point to its record, even the two outside the
                // picture, while rows 28 to 31 keep their own records.
                EXPECT_EQ(grid[r * stride + col], r < 28 ? rec : &mip[r * stride + col]) << r << " " << col;
                // The map covers the block inside the picture only.
                const uint8_t want = r < 28 && col < 30 && c.update_switch && c.segmentation ? c.want_segment : 0;
                EXPECT_EQ(seg[r * 32 + col], want) << r << " " << col;
            }
    }
    // After the encode pass: skip from the coefficients, skip_mode from the block.
    pic.blk.coeff_info        = 0;
    pic.blk.mode_info.flags   = MI_FLAG_SKIP_MODE;
    pic.ppcs->segmentation_params.segmentation_enabled = 0;
    // Works on the record the last update left in the grid, so it has to follow the loop above.
    update_mi_map_enc_dec(&pic.blk, &pic.ctx, pic.pcs.get(), 0);
    EXPECT_EQ(mip[24 * stride + 24].block_mi.flags & (MI_FLAG_SKIP | MI_FLAG_SKIP_MODE), MI_FLAG_SKIP | MI_FLAG_SKIP_MODE);
    pic.blk.coeff_info      = MD_COEFF_INFO_HAS_COEFF;
    pic.blk.mode_info.flags = 0;
    // The same record still carries both flags from the previous call, so this also checks that
    // they are cleared and not merely never set.
    update_mi_map_enc_dec(&pic.blk, &pic.ctx, pic.pcs.get(), 0);
    EXPECT_EQ(mip[24 * stride + 24].block_mi.flags & (MI_FLAG_SKIP | MI_FLAG_SKIP_MODE), 0);
}

// A palette needs a size at or after BLOCK_8X8 in the enumeration and no side above 64. The 4:1
// shapes come late in that order, so 4x16 is allowed although it is only 4 wide, while 4x8 is not.
TEST(MiMap, PaletteSizes) {
    const struct {
        BlockSize bsize;
        uint8_t   allowed;
    } cases[] = {{BLOCK_4X4, 0}, {BLOCK_8X4, 0},   {BLOCK_4X8, 0},   {BLOCK_8X8, 1},    {BLOCK_4X16, 1},
                 {BLOCK_64X64, 1}, {BLOCK_64X128, 0}, {BLOCK_128X128, 0}, {BLOCK_16X64, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(ryx_av1_allow_palette(1, c.bsize), c.allowed) << c.bsize;
        EXPECT_EQ(ryx_av1_allow_palette(0, c.bsize), 0);
    }
}

} // namespace

namespace {

// Sub-8 neighbours count once per pair, by the odd one; wide ones step 16 units.
TEST(Overlappable, CountsNeighboursPerPair) {
    AffineNeighbourhood n(0, 0, 0, 0); // 16x16 block at (8, 8) units, 4x4 inter neighbours
    PictureControlSet  *pcs = n.pic.pcs.get();
    auto count = [&]() {
        ryx_av1_count_overlappable_neighbors(pcs, &n.pic.ctx, BLOCK_16X16, 8, 8);
        return n.pic.ctx.overlappable_neighbors;
    };
    // Two pairs above, columns 8-9 and 10-11, and two on the left, rows 8-9 and 10-11.
    EXPECT_EQ(count(), 4u);
    n.mip[7 * 32 + 8].block_mi.ref_frame[0] = INTRA_FRAME; // even column of the first pair: not looked at
    EXPECT_EQ(count(), 4u);
    n.mip[7 * 32 + 9].block_mi.ref_frame[0] = INTRA_FRAME; // odd column: the pair no longer counts
    EXPECT_EQ(count(), 3u);
    n.mip[11 * 32 + 7].block_mi.ref_frame[0] = INTRA_FRAME; // odd row of the second left pair
    EXPECT_EQ(count(), 2u);
    // One 64-wide neighbour above covers the block with one count.
    for (int c = 8; c < 12; ++c) n.grid[7 * 32 + c] = &n.mip[7 * 32 + 10];
    // The shared record is still inter, so the neighbour above gives one count and the remaining
    // left pair another. Counting it once per pair would give 3.
    n.mip[7 * 32 + 10].bsize = BLOCK_64X64;
    EXPECT_EQ(count(), 2u);
    // The block record keeps the count: the block syntax codes OBMC by it.
    EXPECT_EQ(n.pic.ctx.current_block->overlappable_count, 2u);
    // The size passed in decides, not the 16x16 geometry of the fixture: a height of 4 gives zero
    // and replaces the earlier count of 2 in both places.
    ryx_av1_count_overlappable_neighbors(pcs, &n.pic.ctx, BLOCK_8X4, 8, 8);
    EXPECT_EQ(n.pic.ctx.overlappable_neighbors, 0u);
    EXPECT_EQ(n.pic.ctx.current_block->overlappable_count, 0u);
}

} // namespace
