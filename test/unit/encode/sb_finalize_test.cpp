/* Finalisation of a superblock: final records from the chosen partitions,
 * statistics, palettes owned by the superblock (freed when it is coded again
 * and with it), the block-rate total, and the saved motion field. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "entropy/cdf_defaults.h"
#include "pipeline/enc_dec_process.h"
#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "support/log_capture.h"
#include "encode/sb_finalize.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"

namespace {

// A 64x64 superblock of geometry mode 8 (nine shapes, 1101 entries).
struct FinalizeRig {
    // Declared first, so it is destroyed last, after the geometry and the vectors its pictures
    // were lent. The destructor therefore clears those pointers while both sides still exist.
    PictureSet               s;
    const BlockGeometryTable *table = nullptr;
    EncDecContext            ctx{};
    ModeDecisionContext      md{};
    std::vector<MdBlock>     blocks;
    SuperBlock              *sb = nullptr;
    SbGeometry               sbg{};
    std::vector<uint8_t>     stats[5];
    FinalizeRig() {
        setup_common_dsp_rtcd(0);
        SequenceControlSet *scs  = s.scs.get();
        scs->block_geometry_mode = 8;
        table                    = build_block_geometry_table(8);
        scs->max_block_count     = (uint16_t)table->entry_count;
        blocks.resize(table->entry_count);
        // Every entry starts as a split, so a test names only the squares at which the descent
        // from the root is to stop.
        for (MdBlock &b : blocks) b.partition = PARTITION_SPLIT;
        md.blocks      = blocks.data();
        md.block_count = (uint16_t)table->entry_count;
        ctx.md_ctx     = &md;
        // The table must be built before this call, because its entry count is passed to the
        // constructor. The rig owns the superblock and deletes it in its destructor.
        EXPECT_EQ(ryx_new_object(&sb, sb_object_ctor, (uint8_t)64, (uint16_t)0, (uint16_t)0, (uint16_t)0, 8, (uint8_t)0,
                                 0, (uint16_t)table->entry_count, s.pcs.get()),
                  0);
        // Every block counts as inside the picture until a test clears its entry.
        memset(sbg.block_inside, 1, sizeof(sbg.block_inside));
        s.ppcs->sb_geom          = &sbg;
        s.ppcs->rc_stats_mutex   = mutex_create();
        s.pcs->init_b64_total_count = 1;
        uint8_t **arrays[5] = {&s.pcs->sb_intra, &s.pcs->sb_skip, &s.pcs->sb_64x64_mvp, &s.pcs->sb_min_sq_size,
                               &s.pcs->sb_max_sq_size};
        for (int i = 0; i < 5; ++i) {
            // One entry per array, as the picture has a single superblock. The filler 0xEE (238)
            // is none of the values the tests expect (0, 1 or 64), so a statistic that
            // finalisation leaves out shows up.
            stats[i].assign(1, 0xEE);
            *arrays[i] = stats[i].data();
        }
    }
    // The superblock goes first, while the picture it was built for still exists. The geometry and
    // the statistics arrays are members of the rig, not heap memory of the picture, so their
    // pointers are cleared rather than freed.
    ~FinalizeRig() {
        RYX_DELETE_OBJECT(sb);
        mutex_destroy(s.ppcs->rc_stats_mutex);
        s.ppcs->sb_geom = nullptr;
        s.pcs->sb_intra = s.pcs->sb_skip = s.pcs->sb_64x64_mvp = s.pcs->sb_min_sq_size = s.pcs->sb_max_sq_size =
            nullptr;
    }
    // The first entry of shape `shape` of the square at `square`.
    uint32_t first_of(uint32_t square, uint32_t shape) const {
        // The search starts at the square itself, because the entries of its shapes come after it
        // in the table. Comparing square_index keeps out the same shape of a smaller square nested
        // inside. A result of 0 is the root's own index, so callers ask only for shapes the square
        // has.
        for (uint32_t i = square; i < table->entry_count; ++i)
            if (get_block_geometry(table, i)->shape == shape && get_block_geometry(table, i)->square_index == square)
                return i;
        return 0;
    }
    // The square of size `size` at (x, y).
    uint32_t square(uint32_t x, uint32_t y, uint32_t size) const {
        return find_block_geometry_index(table, x, y, size, 0);
    }
    void finalize() { ryx_aom_finalize_sb(s.scs.get(), s.pcs.get(), sb, 0, 0, 0, &ctx); }
};

// The expected list holds one NONE block, two HORZ halves, four 16x16 blocks and four VERT_4
// strips, 11 in all. One of them is then put outside the picture, which leaves 10 records.
TEST(FinalizeSb, FinalRecordsFollowTheChosenPartitionsInCodingOrder) {
    FinalizeRig r;
    // Root split; quadrant 0 NONE; quadrant 1 HORZ; quadrant 2 split into
    // four 16x16 NONE; quadrant 3 VERT_4.
    const uint32_t q[4] = {r.square(0, 0, 32), r.square(32, 0, 32), r.square(0, 32, 32), r.square(32, 32, 32)};
    r.blocks[q[0]].partition = PARTITION_NONE;
    r.blocks[q[1]].partition = PARTITION_HORZ;
    // The low bit of k picks the column and the high bit the row: (0, 32), (16, 32), (0, 48), (16,
    // 48). The quadrant's own entry keeps the split set by the rig.
    for (uint32_t k = 0; k < 4; ++k) r.blocks[r.square((k & 1) * 16, 32 + (k >> 1) * 16, 16)].partition = PARTITION_NONE;
    r.blocks[q[3]].partition = PARTITION_VERT_4;
    // The blocks of one shape are neighbours in the table, so the second half of HORZ is the first
    // entry plus 1, and the strips of VERT_4 below are plus 0 to 3.
    std::vector<uint32_t> want = {q[0], r.first_of(q[1], GEOM_SHAPE_HORZ), r.first_of(q[1], GEOM_SHAPE_HORZ) + 1};
    for (uint32_t k = 0; k < 4; ++k) want.push_back(r.square((k & 1) * 16, 32 + (k >> 1) * 16, 16));
    for (uint32_t k = 0; k < 4; ++k) want.push_back(r.first_of(q[3], GEOM_SHAPE_VERT_4) + k);
    // A block outside the picture gets no record.
    r.sbg.block_inside[want[4]] = 0;
    // Entry 4 is the second 16x16 block, at (16, 32). Its index had to be used for the geometry
    // before it is dropped here.
    want.erase(want.begin() + 4);
    // The qindex is derived from the block's own index, so a record filled from the wrong block is
    // noticed. The modulus keeps it within 8 bits: index 255 would give 4.
    for (uint32_t i : want) r.blocks[i].qindex = (uint8_t)(i % 251);
    r.finalize();
    ASSERT_EQ(r.sb->final_blk_cnt, want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(r.sb->final_blk_arr[k].mds_index, want[k]) << "record " << k;
        EXPECT_EQ(r.sb->final_blk_arr[k].qindex, want[k] % 251) << "record " << k;
        EXPECT_EQ(r.sb->final_blk_arr[k].mbd, r.sb->av1xd);
    }
    // partition_array is indexed by the square's table entry and also holds squares that have no
    // record of their own, such as the split root.
    EXPECT_EQ(r.sb->partition_array[0], (uint32_t)PARTITION_SPLIT);
    EXPECT_EQ(r.sb->partition_array[q[1]], (uint32_t)PARTITION_HORZ);
    EXPECT_EQ(r.sb->partition_array[q[3]], (uint32_t)PARTITION_VERT_4);
    // Root NONE: one record.
    r.blocks[0].partition = PARTITION_NONE;
    // The same superblock is finalised a second time without a reset in between. The count has to
    // start again from 0: appending would give 11 instead of 1.
    r.finalize();
    EXPECT_EQ(r.sb->final_blk_cnt, 1u);
    EXPECT_EQ(r.sb->final_blk_arr[0].mds_index, 0u);
}

// Each case codes the superblock as one 64x64 block, so an area is either 0 or 64 x 64 = 4096. The
// high-precision area needs both the frame flag and an odd component in a vector in use: (3, 0)
// counts, (2, -4) does not, and for a compound block the 5 in the second vector is enough.
TEST(FinalizeSb, StatisticsAndAreasOfTheCodedBlocks) {
    struct Case {
        const char *what;
        uint32_t    mode;
        Mv          mv0, mv1;
        int8_t      ref1;
        // No coefficients means a skipped block, which sets both the skip statistic and the skip
        // area.
        bool        coeffs, high_precision;
        uint8_t     intra, skip, mvp;
        uint32_t    intra_area, skip_area, hp_area;
    } cases[] = {
        {"intra with coefficients", DC_PRED, {}, {}, -1, true, true, 1, 0, 0, 4096, 0, 0},
        {"intra without", PAETH_PRED, {}, {}, -1, false, true, 1, 1, 0, 4096, 4096, 0},
        {"NEARESTMV at the root, odd vector", NEARESTMV, {{3, 0}}, {}, -1, false, true, 0, 1, 1, 0, 4096, 4096},
        {"NEWMV at the root, even vector", NEWMV, {{2, -4}}, {}, -1, true, true, 0, 0, 0, 0, 0, 0},
        {"odd vector without high precision", GLOBALMV, {{1, 1}}, {}, -1, true, false, 0, 0, 1, 0, 0, 0},
        {"compound, odd second vector", NEAREST_NEARESTMV, {{2, 2}}, {{2, 5}}, 2, true, true, 0, 0, 1, 0, 0, 4096},
        {"NEW_NEWMV at the root", NEW_NEWMV, {{2, 2}}, {{4, 6}}, 2, true, true, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // A new rig per case, so the area totals in the context start from 0.
        FinalizeRig r;
        MdBlock    &b                           = r.blocks[0];
        b.partition                             = PARTITION_NONE;
        b.mode_info.pred_mode                   = c.mode;
        b.mode_info.mv[0]                       = c.mv0;
        b.mode_info.mv[1]                       = c.mv1;
        // The inter modes follow the intra modes in the enumeration, so a mode from NEARESTMV
        // upwards gets reference 1 and a lower one gets 0, the intra frame.
        b.mode_info.ref_frame[0]                = c.mode >= NEARESTMV ? 1 : 0;
        b.mode_info.ref_frame[1]                = c.ref1;
        b.coeff_info                            = c.coeffs ? MD_COEFF_INFO_HAS_COEFF : 0;
        r.s.ppcs->frm_hdr.allow_high_precision_mv = c.high_precision;
        r.finalize();
        EXPECT_EQ(r.s.pcs->sb_intra[0], c.intra) << c.what;
        EXPECT_EQ(r.s.pcs->sb_skip[0], c.skip) << c.what;
        EXPECT_EQ(r.s.pcs->sb_64x64_mvp[0], c.mvp) << c.what;
        // With a single 64x64 block the smallest and the largest square are the same.
        EXPECT_EQ(r.s.pcs->sb_min_sq_size[0], 64) << c.what;
        EXPECT_EQ(r.s.pcs->sb_max_sq_size[0], 64) << c.what;
        EXPECT_EQ(r.ctx.tot_intra_coded_area, c.intra_area) << c.what;
        EXPECT_EQ(r.ctx.tot_skip_coded_area, c.skip_area) << c.what;
        EXPECT_EQ(r.ctx.tot_hp_coded_area, c.hp_area) << c.what;
    }
}

// The total is added to, not assigned: 5000 already there plus the block's 700 gives 5700.
TEST(FinalizeSb, BlockRatesAddUpAcrossSuperblocksWithoutAReset) {
    FinalizeRig r;
    r.blocks[0].partition  = PARTITION_NONE;
    r.blocks[0].total_rate = 700;
    // Another tile group may have added its blocks already: the superblock at
    // the picture's origin does not clear them.
    r.s.ppcs->total_block_rate = 5000;
    r.finalize();
    EXPECT_EQ(r.s.ppcs->total_block_rate, 5700);
}

TEST(FinalizeSb, PalettesBelongToTheSuperblockAndAreFreedBeforeTheyAreRewritten) {
    FinalizeRig r;
    r.s.ppcs->pd_signals.palette_level = 1;
    const uint32_t q = r.square(0, 0, 32);
    for (uint32_t k = 0; k < 4; ++k) r.blocks[r.square((k & 1) * 32, (k >> 1) * 32, 32)].partition = PARTITION_NONE;
    // Block 0 carries a palette of its own storage.
    PaletteInfo storage{};
    // 4096 entries are the index map of a 64x64 block, the largest case, although the block here
    // is 32x32. Checking the last entry later shows that the whole map was copied.
    std::vector<uint8_t> map(4096, 3);
    storage.colors[0]          = 17;
    storage.color_idx_map      = map.data();
    r.blocks[q].palette_size[0] = 2;
    // The record on the stack is only lent. palette_allocated stays 0, so finalisation must copy
    // from it and not free it.
    r.blocks[q].palette_storage = &storage;
    r.finalize();
    ASSERT_EQ(r.sb->final_blk_cnt, 4u);
    ASSERT_NE(r.sb->final_blk_arr[0].palette, nullptr);
    EXPECT_EQ(r.sb->final_blk_arr[0].palette->colors[0], 17);
    EXPECT_EQ(r.sb->final_blk_arr[0].palette->color_idx_map[4095], 3);
    // Coded again (the next picture, or a recode): the old records go first;
    // the sanitizer reports them otherwise. The rest go with the superblock.
    r.finalize();
    r.finalize();
    // Block 3 was given no palette, yet its record has palette storage: with the palette level on,
    // storage is set up for blocks without colours too.
    ASSERT_NE(r.sb->final_blk_arr[3].palette, nullptr);
}

TEST(FinalizeSb, MissingPaletteStorageIsReportedAndNothingWrittenThroughIt) {
    for (uint64_t k : {1u, 2u}) { // the record, then its colour-index map
        FinalizeRig r;
        r.s.ppcs->pd_signals.palette_level = 1;
        r.blocks[0].partition              = PARTITION_SPLIT;
        const uint32_t q                   = r.square(0, 0, 32);
        r.blocks[q].partition              = PARTITION_NONE;
        PaletteInfo          storage{};
        std::vector<uint8_t> map(4096, 9);
        storage.color_idx_map      = map.data();
        r.blocks[q].palette_storage = &storage;
        LogCapture log(RYX_LOG_ERROR);
        // Makes the k-th allocation from here fail. It is armed after the rig is built, so the
        // count covers finalisation alone, and 0 switches it off again.
        ryx_alloc_fail_at(k);
        r.finalize();
        ryx_alloc_fail_at(0);
        EXPECT_NE(log.text().find("palette: Not-Enough-Memory"), std::string::npos) << "allocation " << k;
        // A failed first allocation leaves no record at all. A failed second one leaves a record
        // whose map is null, so code that uses a palette has to check both pointers.
        if (k == 1)
            EXPECT_EQ(r.sb->final_blk_arr[0].palette, nullptr);
        else
            EXPECT_EQ(r.sb->final_blk_arr[0].palette->color_idx_map, nullptr);
    }
}

TEST(FinalizeSb, FreesOnlyThePaletteStorageThatExists) {
    // A block marked as holding storage that it never got: nothing is freed
    // through the mark, and the mark goes.
    FinalizeRig r;
    r.s.ppcs->pd_signals.palette_level = 1;
    r.blocks[0].partition              = PARTITION_NONE;
    r.blocks[5].palette_allocated      = 1;
    r.blocks[5].palette_storage        = nullptr;
    // Both parts come from the library's allocator because finalisation releases them. The test
    // must not free them itself.
    PaletteInfo *own                   = static_cast<PaletteInfo *>(ryx_calloc(1, sizeof(PaletteInfo)));
    own->color_idx_map                 = static_cast<uint8_t *>(ryx_malloc(4096));
    // The root is coded whole, so entries 5 and 7 are not among the chosen blocks. Their storage
    // has to be released all the same.
    r.blocks[7].palette_allocated      = 1;
    r.blocks[7].palette_storage        = own;
    r.finalize();
    EXPECT_EQ(r.blocks[5].palette_allocated, 0);
    EXPECT_EQ(r.blocks[7].palette_allocated, 0);
    EXPECT_EQ(r.blocks[7].palette_storage, nullptr);
}

TEST(FinalizeSb, AdaptsTheSuperblocksCdfsToItsPartitions) {
    FinalizeRig r;
    AV1Common   cm{};
    cm.mi_rows = cm.mi_cols = 32; // 128 x 128: the superblock's partition is coded
    r.s.ppcs->av1_cm        = &cm;
    NeighborArray  arrays[EP_NA_COUNT]{};
    NeighborArray *ptrs[EP_NA_COUNT]{};
    // Entries of the partition context are 2 bytes wide, the others 1. The reconstruction arrays,
    // up to EP_NA_RECON_CR, use a granularity of 1 and the rest 4.
    for (int k = 0; k < EP_NA_COUNT; ++k) {
        ptrs[k] = &arrays[k];
        ASSERT_EQ(neighbor_array_ctor(ptrs[k], 128, 128, (uint8_t)(k == EP_NA_PARTITION_CONTEXT ? 2 : 1),
                                      k <= EP_NA_RECON_CR ? 1 : 4, k <= EP_NA_RECON_CR ? 1 : 4, NEIGHBOR_ARRAY_FULL_MASK),
                  0);
        neighbor_array_reset(ptrs[k]);
    }
    NeighborArray **tiles[1] = {ptrs};
    r.s.pcs->ep_na           = tiles;
    FrameContext *fc         = new FrameContext();
    ryx_aom_init_mode_cdfs(fc);
    r.s.pcs->ec_ctx_array                    = fc;
    r.s.pcs->md_signals.update_any_cdf       = 1;
    r.s.pcs->md_signals.cdf_ctrls.update_se  = 1;
    // Finalisation reaches the tile's CDFs through this descriptor. The check on tile_ctx at the
    // end shows that it was pointed at the tile's context.
    MacroBlockD xd{};
    r.blocks[0].mbd       = &xd;
    r.blocks[0].partition = PARTITION_NONE;
    r.finalize();
    // 64x64 at the picture's corner: context 0 of the 64x64 class; its
    // counter counts the one adaptation, and the rest of the context stays.
    EXPECT_EQ(fc->partition_cdf[12][10], 1);
    FrameContext fresh;
    ryx_aom_init_mode_cdfs(&fresh);
    EXPECT_NE(memcmp(fc->partition_cdf[12], fresh.partition_cdf[12], sizeof(fresh.partition_cdf[12])), 0);
    // Indices 12 to 15 are the four contexts of the 64x64 class. Only the one selected by the
    // neighbours may adapt.
    for (int i : {13, 14, 15})
        EXPECT_EQ(memcmp(fc->partition_cdf[i], fresh.partition_cdf[i], sizeof(fresh.partition_cdf[i])), 0) << i;
    EXPECT_EQ(xd.tile_ctx, fc);
    // The picture outlives these locals, as the rig was declared first, so the borrowed pointers
    // are taken back before the arrays and the context are released.
    r.s.pcs->ec_ctx_array = nullptr;
    r.s.pcs->ep_na        = nullptr;
    r.s.ppcs->av1_cm      = nullptr;
    for (NeighborArray *p : ptrs) neighbor_array_dtor(p);
    delete fc;
}

// Vectors are kept up to a magnitude of 4095 and only for references on side 0. Both references
// are tried in order and the later usable one wins; when neither is usable the entry gets
// reference 255 and a zero vector.
TEST(StoreBlockMotionField, KeepsUsableVectorsPerEightByEight) {
    struct Case {
        const char *what;
        int8_t      ref0, ref1;
        Mv          mv0, mv1;
        int8_t      side1; // reference side of ref1
        uint8_t     want_ref;
        Mv          want_mv;
    } cases[] = {
        {"list 0", 1, -1, {{4095, -4095}}, {}, 0, 1, {{4095, -4095}}},
        {"magnitude 4096 is not kept", 1, -1, {{4096, 0}}, {}, 0, 255, {{0, 0}}},
        {"list 1 overrides list 0", 1, 4, {{8, 8}}, {{-6, 2}}, 0, 4, {{-6, 2}}},
        {"a reference on the other side is not kept", 1, 5, {{8, 8}}, {{-6, 2}}, 1, 1, {{8, 8}}},
        {"intra", 0, -1, {{8, 8}}, {}, 0, 255, {{0, 0}}},
    };
    for (const Case &c : cases) {
        PictureSet s;
        // A second reference of -1 would index before the array, so it is mapped to entry 0, where
        // the side written is 0.
        s.pcs->ref_frame_side[c.ref1 > 0 ? c.ref1 : 0] = c.side1;
        MbModeInfo mi{};
        mi.block_mi.ref_frame[0] = c.ref0;
        mi.block_mi.ref_frame[1] = c.ref1;
        mi.block_mi.mv[0]        = c.mv0;
        mi.block_mi.mv[1]        = c.mv1;
        // A frame of 10 x 6 4x4 units: 5 entries a row; a 12x8 block at mi (2, 4).
        std::vector<MotionFieldRecord> field(5 * 3);
        for (MotionFieldRecord &e : field) {
            // Marker values, so entries outside the block can be shown to stay as they were.
            e.mv.as_int         = 0x12345678;
            e.ref_frame_offset  = 77;
        }
        // The block is 3 units wide and 2 high. In 8x8 entries that is row 2 / 2 = 1 and columns 4
        // / 2 = 2 and 3, with the odd width rounded up.
        store_block_motion_field(s.pcs.get(), 6, 10, &mi, 2, 4, 3, 2, field.data());
        for (uint32_t row = 0; row < 3; ++row)
            for (uint32_t col = 0; col < 5; ++col) {
                const MotionFieldRecord &e      = field[row * 5 + col];
                const bool               inside = row == 1 && (col == 2 || col == 3);
                EXPECT_EQ(e.ref_frame_offset, inside ? c.want_ref : 77) << c.what << " at " << row << "," << col;
                EXPECT_EQ((uint32_t)e.mv.as_int, inside ? c.want_mv.as_int : 0x12345678u) << c.what << " at " << row << "," << col;
            }
    }
}

} // namespace
