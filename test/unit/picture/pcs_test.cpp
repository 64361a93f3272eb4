/*
 * Checks how the picture-level objects of an AV1 encoder are sized, built, re-sized, shared and
 * freed. A PictureConfig goes through make_init into an init record, the creators build objects
 * from that record, and the tests compare counts, strides and pointers with values worked out from
 * the picture size. Fixed tables drive the TEST_F cases, while the TEST_P cases run for the
 * entries of kPictureConfigs. Many tests repeat creation and deletion under
 * sweep_allocation_failures, so a half-built object must be deletable and a failed creator must
 * leave a null pointer. Writes to the last element of an array are there to let ASan catch a short
 * allocation. A child picture control set needs its parent first, because the parent supplies
 * av1_cm.
 */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "support/alloc_failure_sweep.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "presets/enc_mode_config.h"
#include "support/picture_config_matrix.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"
#include "support/test_txfm_reference.h"

namespace {

/* The init record as initialisation fills it for the later pools. */
PictureControlSetInitData make_init(const PictureConfig &c) {
    PictureControlSetInitData init{};
    set_default_configuration(&init.static_config);
    init.static_config.superres_mode = c.superres ? 2 : 0;
    init.static_config.rtc           = c.rtc;
    init.picture_width               = c.width;
    init.picture_height              = c.height;
    init.left_padding = init.right_padding = init.top_padding = 72;
    // The bottom padding follows the superblock size: 64 gives 72, the same as the other three
    // sides, and 128 gives 136.
    init.bottom_padding                                       = (int16_t)(c.sb_size + 8);
    init.bit_depth                                            = c.bit_depth;
    init.color_format                                         = 1;
    init.b64_size                                             = 64;
    init.sb_size                                              = c.sb_size;
    init.enc_dec_segment_col                                  = 6;
    init.enc_dec_segment_row                                  = 4;
    init.enc_mode                                             = c.enc_mode;
    // 255 leaves the choice to the picture control set constructor, which replaces it with 2 in
    // the record it is given. Code that reuses a record after a creation therefore no longer sees
    // 255.
    init.hbd_md                                               = c.bit_depth > 8 ? 255 : 0;
    init.mfmv_enabled                                         = 1;
    init.tile_column_count = init.tile_row_count = 1;
    // The fields are rows_log2, cols_log2 and sb_log2. Zero for the first two asks for a single
    // tile, and the third is the superblock side in 4x4 units as a power of two: 128 / 4 = 32
    // gives 5, 64 / 4 = 16 gives 4.
    init.tile_layout_settings = {0, 0, (uint8_t)(c.sb_size == 128 ? 5 : 4)};
    init.is_16bit_pipeline    = c.bit_depth > 8;
    // With rtc set, the motion estimation data must come out without its tpl arrays, which the
    // MotionEstimationData test checks as null pointers.
    init.tpl_enabled          = !c.rtc;
    init.tpl_block_size       = 16;
    init.tpl_no_src_stats     = 1;
    // The count comes from the geometry table itself, so the record stays in step with the table.
    // Mode 8 goes with 64x64 superblocks and mode 9 with 128x128; a sequence set that uses this
    // count needs the matching block_geometry_mode.
    init.max_block_count      = (uint16_t)build_block_geometry_table(c.sb_size == 128 ? 9 : 8)->entry_count;
    // These two limits size the motion vector and candidate arrays. 4 and 3 give 7 references and
    // 23 candidates for a block, 2 and 0 give 2 references and 3 candidates.
    init.mrp_l0_refs          = c.rtc ? 2 : 4;
    init.mrp_l1_refs          = c.rtc ? 0 : 3;
    init.calc_hist            = 1;
    init.tpl_search_results   = !c.rtc;
    // The class depends on the luma area. Later expectations read it back from the record when
    // they ask whether 8x8 motion blocks or loop restoration are in use.
    input_resolution_class(&init.resolution_class, (uint32_t)c.width * c.height);
    init.calc_variance      = 1;
    init.resize_or_superres = c.superres;
    init.rtc                = c.rtc;
    return init;
}

class PictureStructureTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); } // geometry and neighbour arrays use kernel pointers
};

/* ---- super-block object ---- */

TEST_F(PictureStructureTest, SuperBlockFinalBlockCapacity) {
    // The expected capacity is the same for a range of presets and drops in steps: 1024 is one
    // block for each 4x4 unit of a 128x128 superblock (32 * 32), and 256 is the same for 64x64. At
    // equal preset and rtc, the 128 rows hold four times the 64 rows. The scm flag changes nothing
    // in the pairs listed, and preset -1 behaves like preset 0.
    struct {
        uint8_t  sb_size;
        int32_t  enc_mode;
        uint8_t  rtc;
        int32_t  scm;
        uint32_t capacity;
    } cases[] = {
        {128, 0, 0, 0, 1024}, {128, 2, 0, 0, 1024}, {128, 3, 0, 0, 512}, {128, 6, 0, 0, 512},
        {128, 7, 0, 0, 256},  {128, 10, 0, 0, 256}, {64, 0, 0, 0, 256},  {64, 2, 0, 0, 256},
        {64, 3, 0, 0, 128},   {64, 6, 0, 0, 128},   {64, 7, 0, 0, 64},   {64, 13, 0, 0, 64},
        {64, 8, 1, 0, 64},    {64, 9, 1, 0, 64},    {64, 11, 1, 0, 16},  {64, 12, 1, 0, 16},
        {64, 9, 1, 1, 64},    {64, 10, 1, 1, 64},   {64, 11, 1, 1, 16},  {128, 9, 1, 0, 256},
        {128, 11, 1, 0, 64},  {128, -1, 0, 0, 1024},
    };
    for (const auto &c : cases) {
        // The 8-bit fields are cast to int for the message, since a stream would print them as
        // characters.
        EXPECT_EQ(sb_final_block_capacity(c.sb_size, c.enc_mode, c.rtc, c.scm), c.capacity)
            << (int)c.sb_size << " M" << c.enc_mode << " rtc " << (int)c.rtc << " scm " << c.scm;
    }
}

TEST_F(PictureStructureTest, SuperBlockConstructionAndFailures) {
    // A made-up address that is compared but not followed. The constructor may store the owner,
    // but reading through it would crash this test.
    PictureControlSet *owner = reinterpret_cast<PictureControlSet *>(0x1000);
    const uint64_t     total = sweep_allocation_failures([&] {
        // The record is allocated inside the callback, so it counts as the first allocation of the
        // sweep and its own failure is covered too.
        SuperBlock *sb = (SuperBlock *)ryx_calloc(1, sizeof(SuperBlock));
        if (!sb)
            return (int32_t)UD_ErrorInsufficientResources;
        sb->qindex        = 77; // not touched by the constructor
        sb->final_blk_cnt = 5;
        // Size 128, origin (256, 128) and index 9 are read back below. With the zeros that follow,
        // the capacity is the 1024 blocks of the first table row, and 4421 is the number of
        // partition entries.
        const int32_t rc  = sb_object_ctor(sb, 128, 256, 128, 9, 0, 0, 0, 4421, owner);
        if (!rc) {
            EXPECT_EQ(sb->index, 9u);
            EXPECT_EQ(sb->org_x, 256u);
            EXPECT_EQ(sb->org_y, 128u);
            EXPECT_EQ(sb->pcs, owner);
            EXPECT_EQ(sb->qindex, 77);
            EXPECT_EQ(sb->final_blk_cnt, 5);
            // Every final block and partition entry is writable (ASan checks the sizes).
            memset(sb->final_blk_arr, 0, 1024 * sizeof(FinalBlockInfo));
            memset(sb->partition_array, 0, 4421 * sizeof(uint32_t));
            memset(sb->candidate, 0, sizeof(ModeDecisionCandidate));
        }
        // This also runs after a failed constructor, so the destructor has to cope with arrays
        // that were not allocated yet.
        RYX_DELETE_OBJECT(sb);
        return rc;
    });
    EXPECT_EQ(total, 5u); // the record, then the three arrays and the block view of the writer
}

TEST_F(PictureStructureTest, ModeInformationRecordLayouts) {
    // 52 bytes with flags at offset 51 means that flags is the last byte and no padding follows
    // it.
    EXPECT_EQ(sizeof(BlockModeInfo), 52u);
    EXPECT_EQ(offsetof(BlockModeInfo, flags), 51u);
    // A first member at offset 0 shares the address of its record. The three checks pin that for
    // the two block_mi members and for mbd; a new field placed in front of them would break it.
    EXPECT_EQ(offsetof(MbModeInfo, block_mi), 0u);
    EXPECT_EQ(offsetof(ModeDecisionCandidate, block_mi), 0u);
    EXPECT_EQ(offsetof(FinalBlockInfo, mbd), 0u);
    EXPECT_EQ(sizeof(CoeffRates), 970u * 4);
    // The frame context: the arrays of every group, back to back, in 16-bit words.
    struct Group {
        // The words of a group cover its first named array and the arrays that follow it, up to
        // the first array of the next group. The table must stay in declaration order.
        size_t offset, words;
    } groups[] = {
        {offsetof(FrameContext, txb_skip_cdf), 5 * 13 * 3},
        {offsetof(FrameContext, eob_extra_cdf), 5 * 2 * 22 * 3},
        {offsetof(FrameContext, dc_sign_cdf), 2 * 3 * 3},
        {offsetof(FrameContext, eob_flag_cdf16), 4 * (6 + 7 + 8 + 9 + 10 + 11 + 12)},
        {offsetof(FrameContext, coeff_base_eob_cdf), 5 * 2 * 4 * 4},
        {offsetof(FrameContext, coeff_base_cdf), 5 * 2 * 42 * 5},
        {offsetof(FrameContext, coeff_br_cdf), 5 * 2 * 21 * 5},
        {offsetof(FrameContext, newmv_cdf), 18 + 6 + 18 + 9 + 72 + 66 + 22 * 17 + 12 + 66 + 20 + 88 + 66},
        {offsetof(FrameContext, palette_y_size_cdf), 2 * 56 + 2 * 315 + 63 + 6 + 15 + 54 + 15 + 27 + 27 + 18},
        {offsetof(FrameContext, txfm_partition_cdf), 63 + 18 + 18 + 9 + 9 + 12},
        {offsetof(FrameContext, nmvc), 2 * 143},
        {offsetof(FrameContext, intrabc_cdf), 3 + 9 + 9 + 27 + 66 + 6 + 4 + 3 + 3},
        {offsetof(FrameContext, y_mode_cdf), 56 + 2 * 13 * 15 + 20 * 11 + 64 + 350 + 64 + 48 + 5 + 20 + 5},
        {offsetof(FrameContext, intra_ext_tx_cdf), 3 * 4 * 13 * 17 + 4 * 4 * 17 + 9 + 6 * 17},
    };
    // Running total of the words so far, doubled to compare with byte offsets. The first group has
    // 5 * 13 * 3 = 195 words, so the second must start at byte 390; with its 660 words, the third
    // starts at byte 1710.
    size_t expected = 0;
    for (const Group &g : groups) {
        EXPECT_EQ(g.offset, expected * 2) << "group at word " << expected;
        expected += g.words;
    }
    // The total must match as well, so an array added after the last group, or padding at the end,
    // is noticed. The nmvc group above counts 2 * 143 words, two contexts of the size checked on
    // the next line.
    EXPECT_EQ(sizeof(FrameContext), expected * 2);
    EXPECT_EQ(sizeof(NmvContext), 143u * 2);
}

/* ---- helpers of the picture control sets ---- */

TEST_F(PictureStructureTest, BitBudgetAndCandidateCounts) {
    // The budget depends on the area. 1280x720 is 921600 samples and gets the lower fixed amount,
    // 1080p and 2160p share the higher one, and 8192x4352 gets 1.5 times its area: 35651584 * 1.5
    // = 53477376.
    EXPECT_EQ(picture_bit_budget(1280, 720), 2000000u);
    EXPECT_EQ(picture_bit_budget(1920, 1080), 3000000u);
    EXPECT_EQ(picture_bit_budget(3840, 2160), 3000000u);
    EXPECT_EQ(picture_bit_budget(8192, 4352), 53477376u);
    // A height of 1 makes the width equal to the area, which pins the switch from the lower to the
    // higher amount to exactly 1497600 samples.
    EXPECT_EQ(picture_bit_budget(1497599, 1), 2000000u);
    EXPECT_EQ(picture_bit_budget(1497600, 1), 3000000u);
    struct {
        // a and b are the reference limits of the two lists and refs is their sum. The expected
        // entries fit refs + a * b + (a - 1), plus one more where b is 3: for 4 and 3 that is 7 +
        // 12 + 3 + 1 = 23, for 2 and 2 it is 4 + 4 + 1 = 9.
        uint32_t a, b, refs, entries;
    } cases[] = {{1, 1, 2, 3}, {4, 3, 7, 23}, {1, 0, 1, 1}, {2, 0, 2, 3}, {4, 0, 4, 7}, {2, 2, 4, 9}, {3, 3, 6, 18}};
    for (const auto &c : cases) {
        uint32_t refs = 0, entries = 0;
        compute_me_candidate_counts(c.a, c.b, &refs, &entries);
        EXPECT_EQ(refs, c.refs) << c.a << "," << c.b;
        EXPECT_EQ(entries, c.entries) << c.a << "," << c.b;
    }
}

TEST_F(PictureStructureTest, TileLayout) {
    struct {
        // The picture size is in samples, while second_col_start and end_col are in 4x4 units, so
        // a width of 1920 ends at column 480. With a single tile column, the second start is
        // already the end of the frame.
        int32_t  w, h;
        uint8_t  rows_log2, cols_log2, sb_log2;
        uint8_t  tile_cols, tile_rows;
        uint16_t second_col_start, end_col;
    } cases[] = {
        {1920, 1080, 0, 2, 4, 4, 1, 128, 480}, // starts 0, 8, 16, 24 superblocks
        {1920, 1080, 0, 6, 4, 30, 1, 16, 480}, // clamped to 5: one superblock per column
        {1920, 1080, 1, 0, 4, 1, 2, 480, 480},
        {4160, 720, 0, 0, 4, 2, 1, 528, 1040}, // wider than 4096: two columns of 33 superblocks
        {640, 360, 0, 0, 5, 1, 1, 160, 160},
    };
    for (const auto &c : cases) {
        TilesInfo                t{};
        const TileLayoutSettings s{c.rows_log2, c.cols_log2, c.sb_log2};
        // Rows come before columns in this call, and both are in 4x4 units.
        set_tile_layout(&t, c.h / 4, c.w / 4, &s);
        EXPECT_EQ(t.uniform_tile_spacing_flag, 1);
        EXPECT_EQ(t.tile_cols, c.tile_cols) << c.w << "x" << c.h;
        EXPECT_EQ(t.tile_rows, c.tile_rows) << c.w << "x" << c.h;
        EXPECT_EQ(t.tile_col_start_mi[1], c.second_col_start) << c.w << "x" << c.h;
        EXPECT_EQ(t.tile_col_start_mi[t.tile_cols], c.end_col);
        TileBounds b{};
        // A non-zero start value shows that the two calls below really write this field, because b
        // is otherwise zero and the later check would pass by itself.
        b.tg_horz_boundary = 7;
        // The last tile is the one that can reach past the frame. 1080 lines are 270 units but 17
        // superblocks of 16 units are 272, so the row end has to be cut back to 270.
        ryx_av1_tile_set_row_bounds(&b, &t, c.h / 4, t.tile_rows - 1);
        ryx_av1_tile_set_col_bounds(&b, &t, c.w / 4, t.tile_cols - 1);
        EXPECT_EQ(b.mi_row_end, c.h / 4); // clamped to the frame
        EXPECT_EQ(b.mi_col_end, c.w / 4);
        EXPECT_EQ(b.tile_col, t.tile_cols - 1);
        EXPECT_EQ(b.tg_horz_boundary, 0);
    }
    TilesInfo t{};
    // 4160 samples are 65 superblocks of 64. A tile may be at most 64 superblocks wide, so one
    // column is not enough and the smallest permitted log2 is 1.
    set_tile_limits(&t, 1080 / 4, 4160 / 4, 4);
    EXPECT_EQ(t.min_log2_tile_cols, 1);
    EXPECT_EQ(t.max_tile_width_sb, 64);
}

TEST_F(PictureStructureTest, RestorationUnitCounts) {
    // The size is rounded to the nearest number of units, with a minimum of one. For 256, 384 +
    // 128 = 512 gives 2 and 383 + 128 = 511 gives 1; a size of 10 would round to 0 and is raised
    // to 1.
    EXPECT_EQ(count_restoration_units(256, 300), 1);
    EXPECT_EQ(count_restoration_units(256, 400), 2);
    EXPECT_EQ(count_restoration_units(256, 10), 1);
    EXPECT_EQ(count_restoration_units(256, 384), 2);
    EXPECT_EQ(count_restoration_units(256, 383), 1);
}

/* ---- segment bookkeeping ---- */

struct Segments {
    // Owned by this wrapper: the constructor creates it and the destructor deletes it, so a test
    // that leaves early through an ASSERT still frees the segments.
    EncDecSegments *s = nullptr;
    Segments(uint16_t cols, uint16_t rows) {
        // EXPECT is used because the fatal ASSERT macros contain a return with a value of type
        // void, which a constructor cannot hold.
        EXPECT_EQ(ryx_new_object(&s, enc_dec_segments_ctor, cols, rows), 0);
    }
    ~Segments() { RYX_DELETE_OBJECT(s); }
};

TEST_F(PictureStructureTest, SegmentsOfASingleSuperblock) {
    Segments g(6, 4);
    // The object was created with room for 6 by 4 segments. Initialisation then cuts the layout
    // down to the one superblock the picture has, giving one row and one band.
    enc_dec_segments_init(g.s, 6, 4, 1, 1);
    EXPECT_EQ(g.s->segment_row_count, 1u);
    EXPECT_EQ(g.s->segment_band_count, 1u);
    EXPECT_EQ(g.s->segment_total_count, 1u);
    // The task type is passed by address and updated by the call. The odd start value of seg and
    // the zero in post make it visible that both are written.
    uint32_t type = ENCDEC_TASKS_START;
    uint16_t seg  = 99;
    int32_t  post = 0;
    // A result of 1 means a segment was handed out. The type turns from START into CONTINUE, so
    // calling again with the same variable reports that segment as finished and asks for the next.
    EXPECT_EQ(enc_dec_segments_assign(g.s, &type, 0, &seg, &post), 1);
    EXPECT_EQ(seg, 0);
    EXPECT_EQ(type, (uint32_t)ENCDEC_TASKS_CONTINUE);
    // Nothing is left, so the result is 0, and post is -1, which stands for no further row to
    // start.
    EXPECT_EQ(enc_dec_segments_assign(g.s, &type, 0, &seg, &post), 0);
    EXPECT_EQ(post, -1);
    // With a type of 7 the call must hand out nothing.
    uint32_t other = 7;
    EXPECT_EQ(enc_dec_segments_assign(g.s, &other, 0, &seg, &post), 0);
}

TEST_F(PictureStructureTest, WavefrontHandsOutEverySegmentOnceAfterItsNeighbours) {
    struct {
        uint16_t want_cols, want_rows, sb_cols, sb_rows;
    } cases[] = {{6, 4, 30, 17}, {6, 20, 8, 3}, {1, 1, 5, 5}, {3, 2, 10, 2}, {6, 4, 2, 9},
                 // One superblock column (a picture coded narrower than the segments were set
                 // for): every row must still be reached.
                 {2, 2, 1, 2}, {6, 4, 1, 9}};
    for (const auto &c : cases) {
        Segments g(c.want_cols, c.want_rows);
        enc_dec_segments_init(g.s, c.want_cols, c.want_rows, c.sb_cols, c.sb_rows);
        EncDecSegments *s = g.s;
        // B is the width of the segment grid: segment number = row * B + band. The test uses this
        // to find the row of a segment and the segment above it.
        const uint32_t  R = s->segment_row_count, B = s->segment_band_count;
        // Rows limited to the superblock rows; a single column is one row.
        EXPECT_EQ(R, c.sb_cols == 1 ? 1u : std::min<uint32_t>(c.want_rows, c.sb_rows));
        uint32_t sbs = 0;
        // Some grid positions can hold no superblock at all. The sum must still be the picture's
        // total, for example 30 * 17 = 510 in the first case.
        for (uint32_t j = 0; j < s->segment_total_count; ++j) sbs += s->valid_sb_count_array[j];
        EXPECT_EQ(sbs, (uint32_t)c.sb_cols * c.sb_rows); // every superblock in one segment
        // Run the schedule with a queue of pending tasks, as threads would.
        std::vector<uint8_t>   done(s->segment_total_count, 0);
        // Segments already given out. A second insertion of the same number fails, which is how a
        // repeat is found.
        std::set<uint32_t>     handed;
        // Rows that a call asked to have started by another task; they wait here until the current
        // run ends.
        std::vector<uint16_t>  pending_rows;
        std::vector<uint32_t>  order;
        // The type is taken by value since the assign call changes it: a run enters with START or
        // ROW_START and goes on with what the call left in it.
        auto run = [&](uint32_t type, uint16_t row) {
            uint16_t seg  = 0;
            int32_t  post = -1;
            while (enc_dec_segments_assign(s, &type, row, &seg, &post)) {
                // In this lambda the ASSERT returns from the lambda alone. That is enough to end
                // the loop if the same segment kept coming back.
                ASSERT_TRUE(handed.insert(seg).second) << "segment " << seg << " handed out twice";
                const uint32_t r = seg / B;
                // Left neighbour in the row and the segment above must be done.
                if (seg > s->row_array[r].first) {
                    EXPECT_TRUE(done[seg - 1] || !s->valid_sb_count_array[seg - 1]);
                }
                // Rows cover different ranges of bands, so the position above may lie outside the
                // previous row. Testing r first keeps seg - B from wrapping around in unsigned
                // arithmetic.
                if (r > 0 && seg - B >= s->row_array[r - 1].first && seg - B <= s->row_array[r - 1].last) {
                    EXPECT_TRUE(done[seg - B] || !s->valid_sb_count_array[seg - B]);
                }
                // The segment counts as finished before the next assign call, which is the moment
                // a worker thread would come back for more.
                done[seg] = 1;
                order.push_back(seg);
                // A negative post means that no other row has become ready.
                if (post >= 0)
                    pending_rows.push_back((uint16_t)post);
            }
        };
        // One START task for row 0 sets everything going; the other rows are reached through the
        // posted row numbers alone. Taking them from the back runs the latest posted row first, so
        // the schedule may not depend on rows starting in order of posting.
        run(ENCDEC_TASKS_START, 0);
        while (!pending_rows.empty()) {
            const uint16_t row = pending_rows.back();
            pending_rows.pop_back();
            run(ENCDEC_TASKS_ROW_START, row);
        }
        // Positions without superblocks are left out here, as nothing requires them to be handed
        // out.
        for (uint32_t j = 0; j < s->segment_total_count; ++j)
            if (s->valid_sb_count_array[j]) {
                EXPECT_TRUE(done[j]) << "segment " << j << " never handed out";
            }
        if (R > 1) {
            // The first segment of row 1 waits for the one above it.
            const uint16_t first1 = s->row_array[1].first;
            const auto     pos1   = std::find(order.begin(), order.end(), first1);
            const auto     above  = std::find(order.begin(), order.end(), (uint32_t)(first1 - B));
            // Either segment can be empty and then absent from the order. The position check has a
            // meaning when both were found.
            if (above != order.end() && pos1 != order.end()) {
                EXPECT_LT(above - order.begin(), pos1 - order.begin());
            }
        }
    }
}

TEST_F(PictureStructureTest, SegmentsConstructorFailures) {
    sweep_allocation_failures([] {
        EncDecSegments *s  = nullptr;
        const int32_t   rc = ryx_new_object(&s, enc_dec_segments_ctor, (uint16_t)6, (uint16_t)4);
        // After a failed creation s may still be null, so the delete macro has to accept that as
        // well.
        RYX_DELETE_OBJECT(s);
        return rc;
    });
}

/* ---- entropy coder objects and hash table ---- */

TEST_F(PictureStructureTest, EntropyObjectsAndTheirFailures) {
    sweep_allocation_failures([] {
        EntropyTileInfo *info = nullptr;
        // The argument is the size in bytes of the tile's output buffer, which is read back below
        // through the entropy coder.
        int32_t          rc   = ryx_new_object(&info, ryx_aom_entropy_tile_info_ctor, 1000u);
        if (!rc) {
            EXPECT_EQ(info->entropy_coding_tile_done, 0);
            EXPECT_EQ(info->ec->ec_output_bitstream_ptr->size, 1000u);
            EXPECT_NE(info->ec->fc, nullptr);
        }
        RYX_DELETE_OBJECT(info);
        return rc;
    });
    sweep_allocation_failures([] {
        Bitstream    *bs = nullptr;
        const int32_t rc = ryx_new_object(&bs, ryx_aom_output_bitstream_ctor, 64u);
        if (!rc) {
            EXPECT_EQ(ryx_aom_bitstream_size(bs), 0u);
            // The zero in the middle shows that the copy goes by length and does not stop at a
            // zero byte.
            const uint8_t bytes[3] = {0x12, 0x00, 0x0A};
            memcpy(bs->output_bitstream_ptr->buffer_av1, bytes, 3);
            // buffer_av1 is the write position. The reported size is its distance from the start
            // of the buffer, so writing bytes without moving it would leave the size at 0.
            bs->output_bitstream_ptr->buffer_av1 += 3;
            EXPECT_EQ(ryx_aom_bitstream_size(bs), 3u);
            uint8_t out[3] = {};
            ryx_aom_bitstream_copy_out(bs, out, 3);
            EXPECT_EQ(memcmp(out, bytes, 3), 0);
            ryx_aom_bitstream_reset(bs);
            EXPECT_EQ(ryx_aom_bitstream_size(bs), 0u);
        }
        RYX_DELETE_OBJECT(bs);
        return rc;
    });
    OutputBitstreamUnit unit{};
    // Size 0 is valid and leaves the unit without a buffer. The calls below then accept a null
    // unit and a zero size, and the first real size allocates from nothing.
    ASSERT_EQ(ryx_aom_bitstream_unit_ctor(&unit, 0), 0);
    EXPECT_EQ(unit.buffer_begin, nullptr);
    EXPECT_EQ(ryx_aom_bitstream_unit_realloc(nullptr, 5), 0);
    EXPECT_EQ(ryx_aom_bitstream_unit_realloc(&unit, 0), 0);
    ASSERT_EQ(ryx_aom_bitstream_unit_realloc(&unit, 8), 0);
    unit.buffer_begin[0] = 42;
    // Growing may move the memory, so the write position must be rebuilt from its offset. One byte
    // is written here, and after growth to 4096 bytes both that byte and the offset of 1 have to
    // survive.
    unit.buffer_av1      = unit.buffer_begin + 1;
    ASSERT_EQ(ryx_aom_bitstream_unit_realloc(&unit, 4096), 0);
    EXPECT_EQ(unit.buffer_begin[0], 42);
    EXPECT_EQ(unit.buffer_av1 - unit.buffer_begin, 1);
    // The unit lives on the stack, so its destructor is called directly to free the buffer instead
    // of deleting an object.
    bitstream_unit_dtor(&unit);
}

TEST_F(PictureStructureTest, HashTableCreateClearDestroy) {
    HashTable *table = nullptr;
    ASSERT_EQ(ryx_aom_hash_table_create(&table), 0);
    ASSERT_NE(table, nullptr);
    // Kept to show later that creating again reuses this very array.
    Vector **buckets = table->p_lookup_table;
    // All 25 entries go into the highest bucket, 5 * 65536 + 65535 = 393215, and also into buckets
    // 0 to 2 by i % 3. Bucket 1 gets i = 1, 4, ... 22, which makes 8.
    for (int i = 0; i < 25; ++i) {
        const BlockHashEntry e{(int16_t)i, (int16_t)(2 * i), (uint32_t)(i * 7)};
        ASSERT_EQ(hash_table_add(table, (5u << 16) + 65535u, &e), 0); // the largest index
        ASSERT_EQ(hash_table_add(table, (uint32_t)i % 3, &e), 0);
    }
    EXPECT_EQ(hash_table_bucket_count(table, (5u << 16) + 65535u), 25u);
    EXPECT_EQ(hash_table_bucket_count(table, 1), 8u);
    EXPECT_EQ(hash_table_bucket_count(table, 77), 0u);
    ASSERT_EQ(ryx_aom_hash_table_create(&table), 0); // a second creation keeps the array and empties it
    EXPECT_EQ(table->p_lookup_table, buckets);
    EXPECT_EQ(hash_table_bucket_count(table, 1), 0u);
    const BlockHashEntry e{1, 2, 3};
    ASSERT_EQ(hash_table_add(table, 9, &e), 0);
    ryx_aom_hash_table_destroy(&table);
    EXPECT_EQ(table, nullptr);
    // The pointer is null after the first destruction, and a second call must accept that.
    ryx_aom_hash_table_destroy(&table);
    LogCapture quiet(RYX_LOG_FATAL);
    // The second allocation is made to fail, so the table record already exists and has to be
    // freed again by the creation itself.
    ryx_alloc_fail_at(2);
    EXPECT_EQ(ryx_aom_hash_table_create(&table), (int32_t)UD_ErrorInsufficientResources);
    // Switches the forced failure off, so that it cannot reach the allocations of later code.
    ryx_alloc_fail_at(0);
    EXPECT_EQ(table, nullptr); // no table after a failure
}

/* ---- parent picture control set and its companions ---- */

class PictureControlSetMatrixTest : public ::testing::TestWithParam<PictureConfig> {
  protected:
    // TEST_P needs a class derived from TestWithParam, hence a second fixture with the same setup
    // as the first.
    void SetUp() override { setup_dispatch_c_only(); }
};

TEST_P(PictureControlSetMatrixTest, ParentPictureControlSet) {
    const PictureConfig      &c    = GetParam();
    PictureControlSetInitData init = make_init(c);
    sweep_allocation_failures([&] {
        PictureParentControlSet *ppcs = nullptr;
        const int32_t            rc   = ppcs_creator((void **)&ppcs, &init);
        // Holds in both directions: an error must leave the pointer null and a success must set
        // it. The delete below relies on this.
        EXPECT_EQ(ppcs == nullptr, rc != UD_ErrorNone);
        if (!rc) {
            // Partial blocks at the right and bottom edges count in full. 1920x1080 gives 30 * 17
            // = 510.
            const uint32_t b64 = ((c.width + 63) / 64) * ((c.height + 63) / 64);
            EXPECT_EQ(ppcs->b64_total_count, b64);
            if (c.width == 1920) {
                EXPECT_EQ(b64, 510u);
            }
            EXPECT_EQ(ppcs->chroma_downsampled_picture, nullptr); // 4:2:0 input
            const AV1Common *cm = ppcs->av1_cm;
            EXPECT_EQ(cm->mi_cols, c.width / 4);
            EXPECT_EQ(cm->mi_rows, c.height / 4);
            // The stride covers whole 64x64 blocks of 16 units, so it can exceed mi_cols: a width
            // of 480 has 120 columns but a stride of 8 * 16 = 128.
            EXPECT_EQ(cm->mi_stride, (int32_t)((c.width + 63) / 64 * 16));
            EXPECT_EQ(cm->use_highbitdepth, c.bit_depth > 8);
            EXPECT_EQ(cm->subsampling_x, 1);
            // In AV1 the scale is 8 over this value, so 8 means no scaling. The superres and
            // resize values must start there even when the configuration allows superres.
            EXPECT_EQ(cm->superres_scale_denominator, 8);
            EXPECT_EQ(cm->tiles_info.tile_cols * cm->tiles_info.tile_rows, 1);
            EXPECT_EQ(ppcs->resize_denom, 8);
            EXPECT_EQ(ppcs->superres_denom, 8);
            EXPECT_EQ(ppcs->aligned_width, c.width);
            EXPECT_EQ(ppcs->enable_me_16x16, 1);
            EXPECT_NE(ppcs->pair_analysis->done_semaphore, nullptr);
            EXPECT_NE(ppcs->tpl_disp_segment_ctrl[0], nullptr);
            // Variances: 85 per 64x64 with variance AQ (the default mode 2 keeps 1).
            EXPECT_EQ(ppcs->variance[b64 - 1] - ppcs->variance[0], (ptrdiff_t)(b64 - 1));
            memset(ppcs->picture_histogram[3][3], 0, HISTOGRAM_BIN_COUNT * sizeof(uint32_t));
            memset(ppcs->me_8x8_sad_norm, 0, b64 * sizeof(uint32_t));
        }
        RYX_DELETE_OBJECT(ppcs);
        return rc;
    });
}

// A pooled record serves picture after picture: a picture that runs no motion
// estimation (an intra picture) must read zero statistics, neither heap
// leftovers nor the values of the picture that held the record before.
TEST_P(PictureControlSetMatrixTest, MotionStatisticsStartClearedForEachPicture) {
    const PictureConfig      &c    = GetParam();
    PictureControlSetInitData init = make_init(c);
    PictureParentControlSet  *ppcs = nullptr;
    ASSERT_EQ(ppcs_creator((void **)&ppcs, &init), UD_ErrorNone);
    const uint32_t b64     = ((c.width + 63) / 64) * ((c.height + 63) / 64);
    // These six arrays have one 32-bit value for each 64x64 block. me_sb_flag is handled apart
    // from them because its entries are bytes.
    uint32_t      *words[] = {ppcs->me_sb_distortion,  ppcs->me_8x8_sad_variance, ppcs->me_64x64_sad_norm,
                              ppcs->me_32x32_sad_norm, ppcs->me_16x16_sad_norm,   ppcs->me_8x8_sad_norm};
    auto           all_zero = [&] {
        for (uint32_t *a : words)
            for (uint32_t i = 0; i < b64; ++i)
                if (a[i])
                    return false;
        for (uint32_t i = 0; i < b64; ++i)
            if (ppcs->me_sb_flag[i])
                return false;
        return true;
    };
    EXPECT_TRUE(all_zero());
    // 1000 + i is never zero here, so a single entry missed by the clearing would show up.
    for (uint32_t *a : words)
        for (uint32_t i = 0; i < b64; ++i) a[i] = 1000 + i;
    memset(ppcs->me_sb_flag, 1, b64);
    clear_me_statistics(ppcs);
    EXPECT_TRUE(all_zero());
    RYX_DELETE_OBJECT(ppcs);
}

TEST_P(PictureControlSetMatrixTest, MotionEstimationData) {
    const PictureConfig &c = GetParam();
    // The block size alters the number of tpl units but not the motion results, so the same record
    // is tried with three sizes.
    for (uint8_t tpl_block : {8, 16, 32}) {
        PictureControlSetInitData init = make_init(c);
        init.tpl_block_size            = tpl_block;
        init.static_config.tune        = 2;
        sweep_allocation_failures([&] {
            MotionEstimationData *m  = nullptr;
            const int32_t         rc = me_data_creator((void **)&m, &init);
            if (!rc) {
                const uint32_t b64 = ((c.width + 63) / 64) * ((c.height + 63) / 64);
                EXPECT_EQ(m->b64_total_count, b64);
                SequenceControlSet scs{};
                scs.b64_total_count = 12;
                // This changes the count in use and keeps the count the arrays were allocated for.
                // Deletion still has to go by the allocated extent.
                me_data_set_size(m, &scs);
                EXPECT_EQ(m->b64_total_count, 12u);
                EXPECT_EQ(m->init_b64_total_count, b64);
                const MeSbResults *r = m->me_results[b64 - 1];
                uint32_t           refs, entries;
                compute_me_candidate_counts(init.mrp_l0_refs, init.mrp_l1_refs, &refs, &entries);
                // 85 is 1 + 4 + 16 + 64 blocks from 64x64 down to 8x8; without the 8x8 level 21
                // remain.
                EXPECT_EQ(r->block_count, me_8x8_blocks_enabled((int8_t)c.enc_mode, c.rtc, init.resolution_class)
                                              ? 85u
                                              : 21u);
                // Vectors are stored for each block and reference, candidates for each block and
                // candidate entry. With 85 blocks and limits of 4 and 3 that is 85 * 7 = 595
                // vectors and 85 * 23 = 1955 candidate bytes.
                memset(r->me_mv_array, 0, r->block_count * refs * sizeof(Mv));
                memset(r->me_candidate_array, 0, r->block_count * entries);
                const uint32_t n16 = ((c.width + 15) / 16) * ((c.height + 15) / 16);
                if (init.tpl_enabled) {
                    // For 1920x1080 there are 120 * 68 = 8160 blocks of 16x16. Size 8 makes four
                    // units of each, 32640, while size 32 is rounded up from the picture size
                    // itself: 60 * 34 = 2040.
                    const uint32_t units = tpl_block == 8 ? 4 * n16
                        : tpl_block == 32                 ? ((c.width + 31) / 32) * ((c.height + 31) / 32)
                                                          : n16;
                    EXPECT_EQ(m->tpl_unit_count, units);
                    EXPECT_EQ(m->tpl_stats[units - 1] - m->tpl_stats[0], (ptrdiff_t)(units - 1));
                    EXPECT_EQ(m->tpl_src_stats_buffer, nullptr); // the search runs in-loop
                    EXPECT_NE(m->tpl_rate_stats, nullptr);
                    // EXPECT_NE does not stop the test, so the pointer is tested again before the
                    // write. The array is indexed by 16x16 blocks, whatever the tpl block size is.
                    if (m->tpl_rate_stats)
                        m->tpl_rate_stats[n16 - 1] = 1.0;
                    m->tpl_sb_rdmult_scaling_factors[units - 1] = 1.0;
                    m->tpl_beta[b64 - 1]                     = 1.0;
                } else {
                    EXPECT_EQ(m->tpl_stats, nullptr);
                    EXPECT_EQ(m->tpl_beta, nullptr);
                }
            }
            RYX_DELETE_OBJECT(m);
            return rc;
        });
    }
}

TEST_P(PictureControlSetMatrixTest, NonReferenceReconstruction) {
    const PictureConfig      &c    = GetParam();
    PictureControlSetInitData init = make_init(c);
    NonReferenceReconObject  *obj  = nullptr;
    ASSERT_EQ(non_ref_recon_creator((void **)&obj, &init), UD_ErrorNone);
    const uint16_t pad = recon_padding(c);
    if (c.sb_size == 128 && c.superres) {
        EXPECT_EQ(pad, 288);
    }
    EXPECT_EQ(obj->recon_picture->origin_x, pad);
    EXPECT_EQ(obj->recon_picture->origin_bottom_y, pad);
    EXPECT_EQ(obj->recon_picture->bit_depth, (int32_t)c.bit_depth);
    if (c.bit_depth > 8) {
        ASSERT_NE(obj->recon_picture_16bit, nullptr);
        EXPECT_EQ(obj->recon_picture_16bit->bit_depth, (int32_t)c.bit_depth);
    } else {
        EXPECT_EQ(obj->recon_picture_16bit, nullptr);
    }
    const uint32_t b64 = ((c.width + 63) / 64) * ((c.height + 63) / 64);
    // There is one buffer for each 64x64 block, even when the superblock, and with it the buffer
    // width, is 128.
    EXPECT_EQ(obj->sb_coeff_buffer_count, b64);
    const UdPictureBufferDesc *coeff = obj->sb_coeff_buffers[b64 - 1];
    EXPECT_EQ(coeff->width, c.sb_size);
    EXPECT_EQ(coeff->origin_x, 0);
    // Coefficients take 4 bytes. Each 4:2:0 chroma plane has a quarter of the luma samples, so its
    // size in bytes is just sb_size * sb_size.
    memset(coeff->plane_y, 0, (size_t)c.sb_size * c.sb_size * 4);
    memset(coeff->plane_cr, 0, (size_t)c.sb_size * c.sb_size);
    // Re-sized for a smaller sequence picture without allocation.
    SequenceControlSet scs{};
    scs.max_input_luma_width  = (uint16_t)(c.width / 2);
    scs.max_input_luma_height = (uint16_t)(c.height / 2);
    scs.sb_size               = c.sb_size;
    scs.b64_total_count       = 7;
    scs.static_config.superres_mode = c.superres ? 2 : 0;
    // The planes keep their memory and padding while width and stride shrink. With a padding of
    // 288, a width of 960 has a stride of 960 + 2 * 288 = 1536.
    ASSERT_EQ(picture_buffers_set_size(obj, &scs), 0);
    EXPECT_EQ(obj->recon_picture->width, c.width / 2);
    EXPECT_EQ(obj->recon_picture->origin_x, pad);
    EXPECT_EQ(obj->recon_picture->stride_y, c.width / 2 + 2 * pad);
    EXPECT_EQ(obj->b64_total_count, 7);
    RYX_DELETE_OBJECT(obj);
    // Swept on the smaller pictures only: at 1080p with 128x128 superblocks the
    // object holds 510 coefficient buffers of 96 KiB, which makes a full sweep
    // take a minute.
    if (c.width > 1280)
        return;
    sweep_allocation_failures([&] {
        NonReferenceReconObject *o  = nullptr;
        const int32_t            rc = non_ref_recon_creator((void **)&o, &init);
        RYX_DELETE_OBJECT(o);
        return rc;
    });
}

// The second argument names each case after its configuration. GoogleTest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PictureConfigs, PictureControlSetMatrixTest, ::testing::ValuesIn(kPictureConfigs),
                         [](const ::testing::TestParamInfo<PictureConfig> &i) { return std::string(i.param.name); });

TEST_F(PictureStructureTest, ParentChromaFormats) {
    PictureControlSetInitData init = make_init(kPictureConfigs[0]);
    // Format 1 is covered by the configuration matrix. Format 0 must be refused with no object
    // left behind, and 2 and 3 need an extra picture with reduced chroma.
    for (uint32_t format : {0u, 2u, 3u}) {
        init.color_format             = format;
        PictureParentControlSet *ppcs = nullptr;
        const UdErrorType        rc   = ppcs_creator((void **)&ppcs, &init);
        if (format == 0) {
            EXPECT_EQ(rc, UD_ErrorBadParameter);
            EXPECT_EQ(ppcs, nullptr);
            continue;
        }
        ASSERT_EQ(rc, UD_ErrorNone);
        const UdPictureBufferDesc *cp = ppcs->chroma_downsampled_picture;
        ASSERT_NE(cp, nullptr);
        EXPECT_EQ(cp->color_format, 1u);
        EXPECT_EQ(cp->bit_depth, 8);
        // 6 is binary 110: the two chroma planes without luma, which is why plane_y is null below.
        EXPECT_EQ(cp->plane_mask, 6u);
        EXPECT_EQ(cp->plane_y, nullptr);
        EXPECT_EQ(cp->width, init.picture_width);
        // Format 2 halves the chroma width only and format 3 halves nothing, so vertical
        // subsampling is 0 for both.
        EXPECT_EQ(ppcs->av1_cm->subsampling_x, format != 3);
        EXPECT_EQ(ppcs->av1_cm->subsampling_y, 0);
        RYX_DELETE_OBJECT(ppcs);
    }
}

TEST_F(PictureStructureTest, ParentSizeAndOwnGeometry) {
    PictureControlSetInitData init = make_init(kPictureConfigs[0]);
    // The padding added to reach the coded size is taken off the frame size again: 1280 - 4 = 1276
    // and 720 - 2 = 718.
    init.non_m8_pad_w              = 4;
    init.non_m8_pad_h              = 2;
    PictureParentControlSet *ppcs  = nullptr;
    ASSERT_EQ(ppcs_creator((void **)&ppcs, &init), UD_ErrorNone);
    EXPECT_EQ(ppcs->av1_cm->frame_width, 1276);
    EXPECT_EQ(ppcs->av1_cm->superres_upscaled_height, 718);

    SequenceControlSet *scs = nullptr;
    ASSERT_EQ(sequence_control_set_creator((void **)&scs, nullptr), UD_ErrorNone);
    scs->max_input_luma_width  = 640;
    scs->max_input_luma_height = 360;
    scs->max_input_pad_right   = 0;
    scs->max_input_pad_bottom  = 0;
    scs->b64_size = 64;
    scs->sb_size  = 64;
    scs->block_geometry_mode   = 8;
    scs->max_block_count       = init.max_block_count;
    ASSERT_EQ(build_b64_geometry(scs), 0);
    ASSERT_EQ(build_sb_geometry(scs), 0);
    // ppcs_set_size receives nothing but the picture, so the sequence set with the new size must
    // be attached first.
    ppcs->scs = scs;
    ASSERT_EQ(ppcs_set_size(ppcs), 0);
    EXPECT_EQ(ppcs->b64_total_count, 10 * 6);
    EXPECT_EQ(ppcs->av1_cm->mi_cols, 160);
    EXPECT_EQ(ppcs->av1_cm->frame_width, 640);
    EXPECT_EQ(ppcs->av1_cm->mi_stride, 10 * 16);
    EXPECT_EQ(ppcs->frame_height, 360);

    // A picture scaled to 480x272 gets geometry of its own, the sequence's stays.
    ppcs->b64_geom      = scs->b64_geom;
    ppcs->sb_geom       = scs->sb_geom;
    ppcs->aligned_width = 480;
    ppcs->aligned_height = 272;
    ASSERT_EQ(build_picture_b64_geometry(scs, ppcs), 0);
    ASSERT_EQ(build_picture_sb_geometry(scs, ppcs), 0);
    EXPECT_EQ(ppcs->owns_geometry, 1);
    EXPECT_NE(ppcs->b64_geom, scs->b64_geom);
    EXPECT_EQ(ppcs->b64_total_count, 8 * 5);
    const B64Geometry &last = ppcs->b64_geom[8 * 5 - 1];
    EXPECT_EQ(last.pic_width, 480u);
    EXPECT_EQ(last.height, 272 - 256);
    ASSERT_EQ(build_picture_b64_geometry(scs, ppcs), 0); // replaced, the old one freed
    free_picture_geometry(ppcs);
    EXPECT_EQ(ppcs->sb_geom, nullptr);
    // Block 59 is the last of the sequence's 10 * 6 blocks, so its x is still 9 * 64 after the
    // picture's own arrays are gone.
    EXPECT_EQ(scs->b64_geom[59].x, 9 * 64); // the sequence's arrays are untouched
    // The picture is deleted first, as it still points to the sequence set.
    RYX_DELETE_OBJECT(ppcs);
    RYX_DELETE_OBJECT(scs);
}

/* Wrappers of a small pool, to watch releases. */
struct Pool {
    SystemResource resource{};
    ObjectFifo    *producer = nullptr;
    static UdErrorType create(void **object, void *) {
        *object = ryx_calloc(1, 8);
        return *object ? UD_ErrorNone : UD_ErrorInsufficientResources;
    }
    static void destroy(void *object) { ryx_free(object); }
    explicit Pool(uint32_t count) {
        // One producer queue and no consumer queue: objects are taken by hand in the tests and
        // never posted.
        EXPECT_EQ(system_resource_create(&resource, count, 1, 0, create, nullptr, destroy), UD_ErrorNone);
        producer = system_resource_get_producer_fifo(&resource, 0);
    }
    ~Pool() { system_resource_destroy(&resource); }
    ObjectWrapper *take() {
        ObjectWrapper *w = nullptr;
        EXPECT_EQ(acquire_empty_object(producer, &w), UD_ErrorNone);
        return w;
    }
};

TEST_F(PictureStructureTest, ReleasePictureReferences) {
    for (uint32_t slice_type : {0u, 1u}) {
        // Each pass takes eight wrappers: three references, two luma pictures, the stray one and
        // the picture's own two. The pool of 20 leaves room to spare.
        Pool                     pool(20);
        // A zeroed record on the stack is enough here; no constructor ran, so nothing has to be
        // deleted.
        PictureParentControlSet  ppcs{};
        std::vector<ObjectWrapper *> held;
        ppcs.slice_type = slice_type;
        // LAST and GOLDEN in list 0 (the first with its 8-bit luma), ALTREF in list 1.
        const struct {
            int  list, index;
            bool luma;
        } refs[] = {{0, 0, true}, {0, 3, false}, {1, 2, true}};
        for (const auto &r : refs) {
            // The assignment stores the wrapper in the picture and hands the same pointer to the
            // list of those to be checked.
            held.push_back(ppcs.ref_pa_pic_ptr_array[r.list][r.index] = pool.take());
            if (r.luma)
                held.push_back(ppcs.ref_y8b_ptr_array[r.list][r.index] = pool.take());
        }
        ObjectWrapper *stray = pool.take(); // a luma wrapper without its reference: left alone
        ppcs.ref_y8b_ptr_array[0][1] = stray;
        ppcs.pa_reference_picture_wrapper = pool.take();
        ppcs.y8b_wrapper                  = pool.take();
        release_picture_references(nullptr, &ppcs);
        EXPECT_EQ(ppcs.reference_released, 1);
        EXPECT_EQ(ppcs.pa_reference_picture_wrapper->live_count, UD_ObjectWrapperReleasedValue);
        EXPECT_EQ(ppcs.y8b_wrapper->live_count, UD_ObjectWrapperReleasedValue);
        // For slice type 0 the held references must be released, for slice type 1 they must stay.
        // The picture's own two wrappers, checked above, are released in both cases.
        for (ObjectWrapper *w : held) {
            EXPECT_EQ(w->live_count == UD_ObjectWrapperReleasedValue, slice_type != 1) << "slice type " << slice_type;
        }
        EXPECT_NE(stray->live_count, UD_ObjectWrapperReleasedValue);
    }
}

/* ---- picture control set ---- */

struct ChildFixture {
    PictureControlSetInitData init;
    PictureParentControlSet  *ppcs = nullptr; // gives the first picture's frame-level record
    explicit ChildFixture(const PictureConfig &c) : init(make_init(c)) {
        EXPECT_EQ(ppcs_creator((void **)&ppcs, &init), UD_ErrorNone);
        // The child takes its frame-level record from the parent. The parent keeps ownership, so a
        // child must be deleted before this fixture goes out of scope.
        init.av1_cm = ppcs->av1_cm;
    }
    ~ChildFixture() { RYX_DELETE_OBJECT(ppcs); }
};

TEST_P(PictureControlSetMatrixTest, PictureControlSet) {
    const PictureConfig &c = GetParam();
    ChildFixture         f(c);
    PictureControlSet   *pcs = nullptr;
    ASSERT_EQ(pcs_creator((void **)&pcs, &f.init), UD_ErrorNone);
    // The picture's bitstream and the first tile's buffer each get the full budget, so a single
    // tile can fill the whole picture's share.
    EXPECT_EQ(pcs->bitstream->output_bitstream_ptr->size, picture_bit_budget(c.width, c.height));
    EXPECT_EQ(pcs->ec_info[0]->ec->ec_output_bitstream_ptr->size, picture_bit_budget(c.width, c.height));
    // Rounded up to whole superblocks. 1920x1080 with size 128 has 15 * 9 = 135, and the last one
    // starts at (1792, 1024).
    const uint32_t sb_cols = (c.width + c.sb_size - 1) / c.sb_size, sb_rows = (c.height + c.sb_size - 1) / c.sb_size;
    EXPECT_EQ(pcs->sb_total_count, sb_cols * sb_rows);
    const SuperBlock *last = pcs->sb_ptr_array[sb_cols * sb_rows - 1];
    EXPECT_EQ(last->index, sb_cols * sb_rows - 1);
    EXPECT_EQ(last->org_x, c.sb_size * (sb_cols - 1));
    EXPECT_EQ(last->org_y, c.sb_size * (sb_rows - 1));
    EXPECT_EQ(last->pcs, pcs);
    EXPECT_EQ(pcs->mi_stride, (int32_t)(c.sb_size / 4 * sb_cols));
    EXPECT_EQ(pcs->hbd_md, c.bit_depth > 8 ? 2 : 0);
    EXPECT_EQ(f.init.hbd_md, pcs->hbd_md); // 255 is written back as 2
    EXPECT_EQ(pcs->input_frame16bit != nullptr, c.bit_depth > 8);
    if (pcs->input_frame16bit) {
        EXPECT_EQ(pcs->input_frame16bit->origin_x, c.sb_size + 32);
    }
    // 8-bit arrays are expected unless hbd_md is 1 and 16-bit arrays when it is above 0, so the
    // value 2 needs both sets.
    EXPECT_EQ(pcs->md_recon_na[2] != nullptr, pcs->hbd_md != 1);
    EXPECT_EQ(pcs->md_recon_na_16bit[2] != nullptr, pcs->hbd_md > 0);
    EXPECT_EQ(pcs->ep_recon_na_16bit != nullptr, c.bit_depth > 8);
    EXPECT_EQ(pcs->ep_na[0][EP_NA_PARTITION_CONTEXT]->unit_size, 2);
    // Chroma has half the luma width, and the 128 extra samples are halved with it: (1920 + 128) /
    // 2 = 1024.
    EXPECT_EQ(pcs->ep_na[0][EP_NA_RECON_CB]->top_array_size, (c.width + 128) / 2);
    EXPECT_EQ(pcs->md_na[1][0][MD_NA_PARTITION_CONTEXT]->unit_size, 2);
    EXPECT_EQ(pcs->md_na[1][0][MD_NA_TXFM_CONTEXT]->granularity, 4);
    EXPECT_EQ(pcs->hash_table, nullptr);
    EXPECT_EQ(pcs->ec_ctx_array, nullptr);
    EXPECT_EQ(pcs->segmentation_map->map_size, (uint32_t)(c.width / 4) * (c.height / 4));
    ASSERT_NE(pcs->enc_dec_segment_ctrl[0], nullptr);
    // Restoration storage exists when the preset can use loop restoration.
    const UdRyxAv1EncConfiguration &cfg = f.init.static_config;
    if (restoration_enabled((int8_t)c.enc_mode, cfg.enable_restoration, f.init.resolution_class, cfg.fast_decode,
                            cfg.avif, 0, c.rtc)) {
        ASSERT_NE(pcs->rusi_picture[2], nullptr);
        EXPECT_EQ(pcs->rst_info[0].restoration_unit_size, 256);
        EXPECT_EQ(pcs->rst_info[0].horz_units_per_tile, count_restoration_units(256, c.width));
        // The division rounds up the luma height plus 8 lines to stripes of 64: for 1080 lines,
        // 1151 / 64 = 17.
        EXPECT_EQ(pcs->rest_stripe_count, (4 * (c.height / 4) + 71) / 64);
        // Half the width plus 8, rounded up to a multiple of 32: 960 + 8 = 968 becomes 992.
        EXPECT_EQ(pcs->rst_info[1].boundaries.stripe_boundary_stride, ((c.width / 2 + 39) / 32) * 32);
        memset(pcs->rusi_picture[2], 0, pcs->rst_info[1].units_per_tile * sizeof(RestUnitSearchInfo));
    } else {
        EXPECT_EQ(pcs->rusi_picture[0], nullptr);
    }
    // The grid points every 4x4 unit at the entry of its (4 << s) square.
    const uint32_t s = pcs->disallow_4x4 + pcs->disallow_8x8;
    // Steps of 3 and 5 keep the loop short and still reach all positions inside a 2x2 or 4x4 group
    // of units, because both are odd.
    for (uint32_t k = 0; k < sb_rows * c.sb_size / 4u; k += 3)
        for (uint32_t l = 0; l < (uint32_t)pcs->mi_stride; l += 5) {
            // With s = 1 and a stride of 320, the unit at row 3 and column 5 uses entry 1 * 160 +
            // 2 = 162.
            ASSERT_EQ(pcs->mi_grid_base[k * pcs->mi_stride + l], &pcs->mip[(k >> s) * (pcs->mi_stride >> s) + (l >> s)]);
        }
    ASSERT_NE(pcs->tpl_mvs, nullptr);
    memset(pcs->tpl_mvs, 0, (size_t)(pcs->mi_stride / 2) * ((c.height / 4 + 32) / 2) * 5);

    // A smaller picture of the same sequence: origins and grid follow its size.
    SequenceControlSet scs{};
    scs.max_input_luma_width  = (uint16_t)(c.width / 2);
    scs.max_input_luma_height = (uint16_t)(c.height / 2);
    scs.super_block_size      = c.sb_size;
    scs.sb_total_count        = (uint16_t)(((c.width / 2 + c.sb_size - 1) / c.sb_size) *
                                    ((c.height / 2 + c.sb_size - 1) / c.sb_size));
    scs.b64_total_count       = (uint16_t)(((c.width / 2 + 63) / 64) * ((c.height / 2 + 63) / 64));
    f.ppcs->scs               = &scs;
    // pcs_set_size takes the new size through pcs->ppcs->scs, so both links must be in place
    // before the call.
    pcs->ppcs                 = f.ppcs;
    ASSERT_EQ(pcs_set_size(pcs), 0);
    const uint32_t half_cols = (c.width / 2 + c.sb_size - 1) / c.sb_size;
    EXPECT_EQ(pcs->sb_total_count, scs.sb_total_count);
    EXPECT_EQ(pcs->mi_stride, (int32_t)(c.sb_size / 4 * half_cols));
    // The number half_cols is now the first superblock of the second row. Its origin shows that
    // the existing superblocks were renumbered for the narrower picture.
    EXPECT_EQ(pcs->sb_ptr_array[half_cols]->org_y, c.sb_size);
    EXPECT_EQ(pcs->sb_ptr_array[half_cols]->org_x, 0u);
    EXPECT_EQ(pcs->picture_width, c.width / 2);
    EXPECT_EQ(pcs->mi_grid_base[pcs->mi_stride + 1], &pcs->mip[(1 >> s) * (pcs->mi_stride >> s) + (1 >> s)]);
    scs.max_input_luma_width  = (uint16_t)(c.width * 2); // larger than the pool: refused
    scs.max_input_luma_height = (uint16_t)(c.height * 2);
    {
        LogCapture quiet(RYX_LOG_ERROR);
        EXPECT_EQ(pcs_set_size(pcs), (int32_t)UD_ErrorBadParameter);
    }
    ASSERT_EQ(ryx_aom_hash_table_create(&pcs->hash_table), 0); // the destructor frees it too
    RYX_DELETE_OBJECT(pcs);
}

TEST_P(PictureControlSetMatrixTest, PictureControlSetAllocationFailures) {
    const PictureConfig &c = GetParam();
    // Built outside the sweep, so the failures hit the child's allocations and not the parent's.
    ChildFixture f(c);
    sweep_allocation_failures([&] {
        // The constructor writes hbd_md back into its record. A fresh copy lets each attempt start
        // from the same values.
        PictureControlSetInitData init = f.init;
        PictureControlSet        *pcs  = nullptr;
        const int32_t             rc   = pcs_creator((void **)&pcs, &init);
        EXPECT_EQ(pcs == nullptr, rc != UD_ErrorNone);
        RYX_DELETE_OBJECT(pcs);
        return rc;
    });
}

TEST_F(PictureStructureTest, ModeInformationSharing) {
    // Turning off 4x4 and then 8x8 blocks lowers the number of entries for a 64x64 area from 16 *
    // 16 to 8 * 8 and 4 * 4. Preset 8 gives the same with and without rtc.
    struct {
        int8_t  enc_mode;
        bool    rtc;
        uint8_t disallow_4x4, disallow_8x8;
        uint32_t entries_per_sb64;
    } cases[] = {{2, false, 0, 0, 256}, {4, false, 0, 0, 256}, {8, false, 1, 0, 64}, {9, true, 1, 1, 16},
                 {8, true, 1, 0, 64}};
    for (const auto &k : cases) {
        PictureConfig c{"p", 320, 192, 8, 64, false, k.rtc, k.enc_mode};
        ChildFixture  f(c);
        PictureControlSet *pcs = nullptr;
        ASSERT_EQ(pcs_creator((void **)&pcs, &f.init), UD_ErrorNone);
        EXPECT_EQ(pcs->disallow_4x4, k.disallow_4x4) << "M" << (int)k.enc_mode;
        EXPECT_EQ(pcs->disallow_8x8, k.disallow_8x8) << "M" << (int)k.enc_mode;
        const uint32_t s = pcs->disallow_4x4 + pcs->disallow_8x8;
        EXPECT_EQ((64u >> (2 + s)) * (64u >> (2 + s)), k.entries_per_sb64);
        // Units of one (4 << s) square share an entry; the next square has another.
        const uint32_t side = 1u << s;
        // The last unit of the first square must share the entry of its first unit. With s = 0 the
        // side is 1 and both are the same unit, so there it is the next check that proves the
        // entries are separate.
        EXPECT_EQ(pcs->mi_grid_base[(side - 1) * pcs->mi_stride + side - 1], pcs->mi_grid_base[0]);
        EXPECT_NE(pcs->mi_grid_base[side], pcs->mi_grid_base[0]);
        RYX_DELETE_OBJECT(pcs);
    }
}

} // namespace
