/*
 * Checks the sequence-level structure: its resolution classes, defaults, block geometry arrays,
 * deep copy and behaviour when allocations fail. A holder creates and deletes the structure, and
 * set_size fills the fields that the two geometry builders read, so it has to run before them. The
 * copy tests then compare a destination with its source and make sure that arrays and resize lists
 * are duplicated, not shared. The failure tests repeat creation and copying with allocations
 * failing and expect error codes, null arrays and an untouched source.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "support/alloc_failure_sweep.h"
#include "gtest/gtest.h"
#include "support/picture_config_matrix.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"
#include "picture/sequence_control_set.h"
#include "support/test_txfm_reference.h"

namespace {

// Most thresholds are tested in pairs, the last sample count of one class and the first of the
// next: 165119 is class 0 and 165120 class 1. The ends of the range, 0 and UINT32_MAX, are covered
// too.
TEST(SequenceControlSetTest, InputResolutionClass) {
    struct {
        uint32_t samples;
        uint8_t  cls;
    } cases[] = {{0, 0},           {165119, 0},          {165120, 1},       {314879, 1},
                 {314880, 2},      {640 * 360, 1},       {660479, 2},       {660480, 3},
                 {1280 * 720, 3},  {1497599, 3},         {1497600, 4},      {1920 * 1080, 4},
                 {5460479, 4},     {5460480, 5},         {3840 * 2160, 5},  {21012479, 5},
                 {21012480, 6},    {8192u * 4352u, 6},   {UINT32_MAX, 6}};
    for (const auto &c : cases) {
        // Starts at 99, which is not an expected class, so a call that leaves the output unwritten
        // fails the comparison.
        uint8_t out = 99;
        EXPECT_EQ(input_resolution_class(&out, c.samples), 0);
        EXPECT_EQ(out, c.cls) << c.samples;
    }
}

// Owns one structure for the length of a test. The constructor uses EXPECT because GoogleTest's
// fatal assertions return from the function and cannot be used in a constructor.
struct ScsHolder {
    SequenceControlSet *scs = nullptr;
    ScsHolder() { EXPECT_EQ(sequence_control_set_creator((void **)&scs, nullptr), UD_ErrorNone); }
    ~ScsHolder() { RYX_DELETE_OBJECT(scs); }
};

TEST(SequenceControlSetTest, ConstructedDefaults) {
    ScsHolder             h;
    const SequenceHeader &sh = h.scs->seq_header;
    EXPECT_EQ(h.scs->destructor, &sequence_control_set_dtor);
    EXPECT_EQ(sh.frame_width_bits, 16);
    EXPECT_EQ(sh.frame_height_bits, 16);
    EXPECT_EQ(sh.frame_id_numbers_present_flag, 0);
    EXPECT_EQ(sh.delta_frame_id_length, 14);
    EXPECT_EQ(sh.frame_id_length, 15);
    EXPECT_EQ(sh.enable_dual_filter, 0);
    EXPECT_EQ(sh.enable_order_hint, 1);
    EXPECT_EQ(sh.enable_ref_frame_mvs, 1);
    EXPECT_EQ(sh.order_hint_bits, 7);
    EXPECT_EQ(sh.seq_choose_screen_content_tools, 2);
    EXPECT_EQ(sh.seq_choose_integer_mv, 2);
    EXPECT_EQ(h.scs->film_grain_random_seed, 7391);
    EXPECT_EQ(h.scs->b64_geom, nullptr);
    sequence_control_set_dtor(nullptr); // a null structure is ignored
}

// Sets what the geometry builders depend on and must come before them. The 64x64 grid size is
// fixed at 64 whatever the superblock size is. The block count is taken from the table of the
// chosen mode, 9 for 128x128 superblocks and 8 otherwise, and bounds the loops over block_inside
// in the superblock test.
void set_size(SequenceControlSet *scs, uint16_t w, uint16_t h, uint16_t sb_size) {
    setup_dispatch_c_only(); // the geometry table takes logarithms through a kernel pointer
    scs->max_input_luma_width  = w;
    scs->max_input_luma_height = h;
    scs->b64_size              = 64;
    scs->sb_size               = sb_size;
    scs->block_geometry_mode   = sb_size == 128 ? 9 : 8;
    scs->max_block_count       = (uint16_t)build_block_geometry_table((int32_t)scs->block_geometry_mode)->entry_count;
}

// A 104x56 picture needs (104 + 63) / 64 = 2 columns and (56 + 63) / 64 = 1 row. The second block
// therefore starts at 64, is 104 - 64 = 40 wide and 56 high, and counts as incomplete and as an
// edge.
TEST(SequenceControlSetTest, B64GeometryOfAPictureNarrowerThanTwoBlocks) {
    ScsHolder h;
    set_size(h.scs, 104, 56, 64);
    ASSERT_EQ(build_b64_geometry(h.scs), 0);
    EXPECT_EQ(h.scs->pic_width_in_b64, 2);
    EXPECT_EQ(h.scs->pic_height_in_b64, 1);
    EXPECT_EQ(h.scs->b64_total_count, 2);
    const B64Geometry &a = h.scs->b64_geom[0], &b = h.scs->b64_geom[1];
    EXPECT_EQ(a.width, 64);
    EXPECT_EQ(a.height, 56);
    EXPECT_EQ(b.column, 1);
    EXPECT_EQ(b.x, 64);
    EXPECT_EQ(b.width, 40);
    EXPECT_EQ(b.height, 56);
    EXPECT_EQ(b.is_complete, 0);
    EXPECT_EQ(b.is_edge, 1);
    // Level by level in raster order: which blocks end at or before column 104 and row 56.
    uint32_t j = 0;
    // The flags run from the 64x64 block down to the 8x8 ones, 1 + 4 + 16 + 64 = 85 entries, with
    // j counting on across the levels.
    for (uint32_t size = 64; size >= 8; size /= 2) {
        for (uint32_t oy = 0; oy < 64; oy += size) {
            for (uint32_t ox = 0; ox < 64; ox += size, ++j) {
                // Offsets are relative to the block, so 64 is added for b. Its top-left 32x32 ends
                // at column 96 and row 32 and is inside; the next one ends at column 128 and is
                // not.
                EXPECT_EQ(b.block_inside[j], 64 + ox + size <= 104 && oy + size <= 56) << size << " " << ox << "," << oy;
                EXPECT_EQ(a.block_inside[j], oy + size <= 56) << size << " " << ox << "," << oy;
            }
        }
    }
    EXPECT_EQ(j, 85u);
    EXPECT_EQ(b.block_inside[0], 0);
    EXPECT_EQ(b.block_inside[1], 1); // the top-left 32x32
    EXPECT_EQ(b.block_inside[2] + b.block_inside[3] + b.block_inside[4], 0);
}

// With a 200x56 picture and 128x128 superblocks, no 128x128 block fits vertically. Unlike the
// 64x64 grid, a part need not be wholly inside to be allowed: the upper horizontal part is 64 rows
// high and passes with 56 picture rows.
TEST(SequenceControlSetTest, SbGeometryDecidesWhichPartitionsMayBeCoded) {
    ScsHolder h;
    set_size(h.scs, 200, 56, 128);
    ASSERT_EQ(build_sb_geometry(h.scs), 0);
    EXPECT_EQ(h.scs->sb_total_count, 2);
    const BlockGeometryTable *t = build_block_geometry_table(9);
    const SbGeometry         &g = h.scs->sb_geom[0];
    EXPECT_EQ(g.width, 128);
    EXPECT_EQ(g.height, 56);
    EXPECT_EQ(g.is_complete, 0);
    int seen = 0;
    for (uint32_t j = 0; j < h.scs->max_block_count; ++j) {
        const BlockGeometry *b = get_block_geometry(t, j);
        // The table holds blocks of every size in the superblock; only the partitions of the full
        // 128x128 square are checked here.
        if (b->square_size != 128)
            continue;
        ++seen;
        if (b->shape == GEOM_SHAPE_NONE || b->shape == GEOM_SHAPE_VERT) {
            EXPECT_EQ(g.block_inside[j], 0) << "shape " << b->shape << " part " << (int)b->part_index;
        } else if (b->shape == GEOM_SHAPE_HORZ) {
            EXPECT_EQ(g.block_inside[j], b->origin_y == 0) << "horizontal part " << (int)b->part_index;
        }
    }
    // Guards against a loop that matched nothing or too little and so passed without testing the
    // partitions.
    EXPECT_GT(seen, 4);
    // The second superblock starts at column 128: its right half (column 192)
    // is inside, its bottom half is not, so again only the upper horizontal part.
    const SbGeometry &s = h.scs->sb_geom[1];
    // The width is what remains after the first superblock: 200 - 128 = 72.
    EXPECT_EQ(s.width, 72);
    for (uint32_t j = 0; j < h.scs->max_block_count; ++j) {
        const BlockGeometry *b = get_block_geometry(t, j);
        if (b->square_size == 128 && b->shape == GEOM_SHAPE_HORZ) {
            EXPECT_EQ(s.block_inside[j], b->origin_y == 0);
        }
    }
}

class SequenceControlSetMatrixTest : public ::testing::TestWithParam<PictureConfig> {};

TEST_P(SequenceControlSetMatrixTest, GeometryCountsAndCopies) {
    const PictureConfig &c = GetParam();
    ScsHolder            src;
    set_size(src.scs, c.width, c.height, c.sb_size);
    ASSERT_EQ(build_b64_geometry(src.scs), 0);
    ASSERT_EQ(build_sb_geometry(src.scs), 0);
    const uint32_t b64 = ((c.width + 63) / 64) * ((c.height + 63) / 64);
    // Superblocks use the same rounding up with their own size. At 128, 1920x1080 gives 15 * 9 =
    // 135 of them against 510 blocks of 64x64.
    const uint32_t sbs = ((c.width + c.sb_size - 1) / c.sb_size) * ((c.height + c.sb_size - 1) / c.sb_size);
    EXPECT_EQ(src.scs->b64_total_count, b64);
    EXPECT_EQ(src.scs->sb_total_count, sbs);
    if (c.width == 1920) {
        EXPECT_EQ(b64, 30u * 17u);
    }
    // Rebuilding after a size change replaces the arrays.
    set_size(src.scs, (uint16_t)(c.width / 2), (uint16_t)(c.height / 2), c.sb_size);
    ASSERT_EQ(build_b64_geometry(src.scs), 0);
    ASSERT_EQ(build_sb_geometry(src.scs), 0);
    // The last block lies in the last row of the new grid. For 1920x1080 halved to 960x540 there
    // are 9 rows, so y must be 512; a stale array would show the old position.
    EXPECT_EQ(src.scs->b64_geom[src.scs->b64_total_count - 1].y, 64 * (src.scs->pic_height_in_b64 - 1));

    ScsHolder dst;
    ASSERT_EQ(copy_sequence_control_set(dst.scs, src.scs), 0);
    // Different pointers with equal bytes prove that the copy duplicated the arrays instead of
    // sharing them, so both structures can be deleted independently.
    EXPECT_NE(dst.scs->b64_geom, src.scs->b64_geom);
    EXPECT_NE(dst.scs->sb_geom, src.scs->sb_geom);
    EXPECT_EQ(memcmp(dst.scs->b64_geom, src.scs->b64_geom, src.scs->b64_total_count * sizeof(B64Geometry)), 0);
    EXPECT_EQ(memcmp(dst.scs->sb_geom, src.scs->sb_geom, src.scs->sb_total_count * sizeof(SbGeometry)), 0);
    EXPECT_EQ(dst.scs->static_config.frame_resz_events.start_frame_nums, nullptr); // null lists stay null
}

INSTANTIATE_TEST_SUITE_P(PictureConfigs, SequenceControlSetMatrixTest, ::testing::ValuesIn(kPictureConfigs),
                         [](const ::testing::TestParamInfo<PictureConfig> &i) { return std::string(i.param.name); });

// Gives a structure three lists of n entries that it then owns. Start frames step by 10 from the
// seed, and both denominator lists stay within 8 to 16: seed 100 at entry 0 gives 100 % 9 = 1,
// hence 9 and 15. Different seeds make the lists of two structures distinguishable.
void give_resize_lists(SequenceControlSet *scs, uint32_t n, uint32_t seed) {
    FrameResizeEvents &ev = scs->static_config.frame_resz_events;
    ev.event_count        = n;
    // Outside the failure injection: these stand for lists the structure already owns.
    ev.start_frame_nums = (uint64_t *)malloc(n * sizeof(uint64_t));
    ev.resize_kf_denoms = (uint32_t *)malloc(n * sizeof(uint32_t));
    ev.resize_denoms    = (uint32_t *)malloc(n * sizeof(uint32_t));
    for (uint32_t i = 0; i < n; ++i) {
        ev.start_frame_nums[i] = seed + 10 * i;
        ev.resize_kf_denoms[i] = 8 + (seed + i) % 9;
        ev.resize_denoms[i]    = 16 - (seed + i) % 9;
    }
}

// The destination starts with its own lists and its own 64x64 geometry, so the copy has something
// to release as well as something to duplicate.
TEST(SequenceControlSetTest, CopyOwnsItsListsAndReleasesTheOldOnes) {
    ScsHolder src, dst;
    set_size(src.scs, 640, 360, 64);
    ASSERT_EQ(build_b64_geometry(src.scs), 0);
    ASSERT_EQ(build_sb_geometry(src.scs), 0);
    give_resize_lists(src.scs, 5, 100);
    give_resize_lists(dst.scs, 3, 7); // a previous copy's lists: freed by the copy
    set_size(dst.scs, 64, 64, 64);
    ASSERT_EQ(build_b64_geometry(dst.scs), 0);

    ASSERT_EQ(copy_sequence_control_set(dst.scs, src.scs), 0);
    // Both references point into the structures, so s must not be read once src.scs has been
    // deleted; only d is used after that.
    const FrameResizeEvents &s = src.scs->static_config.frame_resz_events;
    const FrameResizeEvents &d = dst.scs->static_config.frame_resz_events;
    ASSERT_EQ(d.event_count, 5u);
    EXPECT_NE(d.start_frame_nums, s.start_frame_nums);
    EXPECT_NE(d.resize_kf_denoms, s.resize_kf_denoms);
    EXPECT_NE(d.resize_denoms, s.resize_denoms);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(d.start_frame_nums[i], 100 + 10 * i);
        EXPECT_EQ(d.resize_kf_denoms[i], s.resize_kf_denoms[i]);
        EXPECT_EQ(d.resize_denoms[i], s.resize_denoms[i]);
    }
    EXPECT_EQ(dst.scs->destructor, src.scs->destructor);
    EXPECT_EQ(dst.scs->max_input_luma_width, 640);
    // Each structure frees only its own lists (ASan reports a double free otherwise).
    RYX_DELETE_OBJECT(src.scs);
    // Entry 4 is 100 + 10 * 4 = 140. Reading it after the source is gone shows that the list
    // belongs to the destination.
    EXPECT_EQ(d.start_frame_nums[4], 140u);
}

TEST(SequenceControlSetTest, FailedCopyLeavesBothStructuresSafeToDestroy) {
    ScsHolder src;
    set_size(src.scs, 1280, 720, 64);
    ASSERT_EQ(build_b64_geometry(src.scs), 0);
    ASSERT_EQ(build_sb_geometry(src.scs), 0);
    give_resize_lists(src.scs, 4, 1);
    // The source is built outside the sweep, so only the destination's allocations are counted.
    // Every attempt makes a new destination, which is deleted after a failed copy just as after a
    // complete one.
    const uint64_t total = sweep_allocation_failures([&] {
        SequenceControlSet *dst = nullptr;
        if (sequence_control_set_creator((void **)&dst, nullptr) != UD_ErrorNone)
            return (int32_t)UD_ErrorInsufficientResources;
        give_resize_lists(dst, 2, 3);
        const int32_t rc = copy_sequence_control_set(dst, src.scs);
        RYX_DELETE_OBJECT(dst);
        return rc;
    });
    EXPECT_EQ(total, 1u + 5); // the structure, two geometries and three lists
    // A failed copy must leave the source alone: with seed 1, entry 3 is still 16 - 4 = 12.
    EXPECT_EQ(src.scs->static_config.frame_resz_events.resize_denoms[3], 16 - (1 + 3) % 9u);
}

TEST(SequenceControlSetTest, InstanceAndGeometryAllocationFailures) {
    sweep_allocation_failures([] {
        // The instance itself comes from the counted allocator, so the sweep can make this first
        // step fail too. The constructor then works on zeroed memory.
        SequenceControlSetInstance *inst = (SequenceControlSetInstance *)ryx_calloc(1, sizeof(*inst));
        if (!inst)
            return (int32_t)UD_ErrorInsufficientResources;
        int32_t rc = sequence_control_set_instance_ctor(inst);
        if (!rc) {
            EXPECT_EQ(inst->scs->encode_context, inst->encode_context);
            EXPECT_NE(inst->config_mutex, nullptr);
            // Closed by the instance; its own allocation is swept too.
            inst->scs->ref_list_semaphore = semaphore_create(3, 3);
            if (!inst->scs->ref_list_semaphore)
                rc = UD_ErrorInsufficientResources;
        }
        // Deletion follows a failed constructor as well, so a partly built instance has to be
        // destructible.
        RYX_DELETE_OBJECT(inst);
        return rc;
    });
    ScsHolder h;
    set_size(h.scs, 1920, 1080, 128);
    LogCapture quiet(RYX_LOG_FATAL);
    // The failure is armed only after set_size, so that it hits the builder's own allocation and
    // not one made while preparing. It is armed again for the second builder, and 0 switches it
    // off.
    ryx_alloc_fail_at(1);
    EXPECT_EQ(build_b64_geometry(h.scs), (int32_t)UD_ErrorInsufficientResources);
    ryx_alloc_fail_at(1);
    EXPECT_EQ(build_sb_geometry(h.scs), (int32_t)UD_ErrorInsufficientResources);
    ryx_alloc_fail_at(0);
    EXPECT_EQ(h.scs->b64_geom, nullptr);
    EXPECT_EQ(h.scs->sb_geom, nullptr);
}

} // namespace
