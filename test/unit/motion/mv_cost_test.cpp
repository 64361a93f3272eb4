/*
 * Checks what a motion vector costs in the motion search, and that the table of per-block-size
 * kernels holds the right function pointers. The cost tests feed synthetic rate tables with
 * distinct values into the cost functions and compare with sums worked out by hand. The table
 * tests first run a dispatch set-up, then fill the table, then look up each kernel by name in the
 * set-up records and compare addresses. That order matters, since the table is expected to match
 * the pointers current at its fill. A last test repeats the fill from several threads while
 * reading entries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "motion/mv_cost.h"
#include "dsp/rtcd.h"
#include "support/test_txfm_reference.h"

namespace {

// Rate tables with distinct entries so that a wrong index or component shows.
struct CostTables {
    int32_t              joint[4] = {100, 200, 300, 400};
    // Rows start at 1000 and grow by 3 per step, columns start at 2000 and grow by 5, so swapping
    // the two components changes the sum.
    std::vector<int32_t> row, col;
    const int32_t       *comp[2];
    CostTables() : row(2 * MV_COST_MAX + 1), col(2 * MV_COST_MAX + 1) {
        for (int i = -MV_COST_MAX; i <= MV_COST_MAX; ++i) {
            row[i + MV_COST_MAX] = 1000 + 3 * abs(i);
            col[i + MV_COST_MAX] = 2000 + 5 * abs(i);
        }
        // The pointers address the middle entry, which lets a signed difference from -MV_COST_MAX
        // to MV_COST_MAX serve directly as the index. Index 0 is y and index 1 is x. They point
        // into this object's vectors, so a copy would still use the original's tables.
        comp[0] = row.data() + MV_COST_MAX;
        comp[1] = col.data() + MV_COST_MAX;
    }
};

Mv mv_of(int x, int y) {
    Mv m;
    m.x = (int16_t)x;
    m.y = (int16_t)y;
    return m;
}

TEST(MvCost, EntropyCostLooksUpClampedDifferences) {
    const CostTables t;
    const struct {
        Mv      mv, ref;
        int32_t err_per_bit;
        // Joint, row and column rates are added, multiplied by err_per_bit and rounded by adding
        // 8192 before the shift by 14. The first case is 3100 * 64 = 198400, plus 8192 is 206592,
        // and shifted gives 12.
        int64_t expected;
    } cases[] = {
        // zero difference: joint 0, both tables at 0
        {mv_of(5, -7), mv_of(5, -7), 64, ((int64_t)(100 + 1000 + 2000) * 64 + 8192) >> 14},
        // (20000, 0): joint 1, x looked up at the clamp 16384
        {mv_of(20000, 0), mv_of(0, 0), 64, ((int64_t)(200 + 1000 + 2000 + 5 * 16384) * 64 + 8192) >> 14},
        // only y: joint 2
        {mv_of(3, 11), mv_of(3, 1), 1000, ((int64_t)(300 + 1000 + 3 * 10 + 2000) * 1000 + 8192) >> 14},
        // both, negative differences
        {mv_of(-8, -16), mv_of(0, 0), 77, ((int64_t)(400 + 1000 + 3 * 16 + 2000 + 5 * 8) * 77 + 8192) >> 14},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ryx_av1_mv_err_cost(&c.mv, &c.ref, t.joint, t.comp, c.err_per_bit), c.expected);
    // Absent tables mean cost 0, whether the two component pointers are null or the array itself
    // is.
    const int32_t *no_tables[2] = {nullptr, nullptr};
    const Mv       a = mv_of(9, 9), b = mv_of(0, 0);
    EXPECT_EQ(ryx_av1_mv_err_cost(&a, &b, t.joint, no_tables, 64), 0);
    EXPECT_EQ(ryx_av1_mv_err_cost(&a, &b, t.joint, nullptr, 64), 0);
}

TEST(MvCost, JointClasses) {
    EXPECT_EQ(ryx_av1_get_mv_joint(0, 0), 0);
    // A non-zero first argument contributes 1 and a non-zero second one 2, whatever the sign, so
    // (2, -3) gives 3.
    EXPECT_EQ(ryx_av1_get_mv_joint(-1, 0), 1);
    EXPECT_EQ(ryx_av1_get_mv_joint(0, 5), 2);
    EXPECT_EQ(ryx_av1_get_mv_joint(2, -3), 3);
}

TEST(MvCost, CostKinds) {
    const CostTables t;
    Mv               ref = mv_of(0, 0);
    ryx_mv_cost_param p{};
    p.pred_mv     = &ref;
    p.joint_cost  = t.joint;
    p.comp_cost[0] = t.comp[0];
    p.comp_cost[1] = t.comp[1];
    p.err_per_bit = 64;
    // Kind 0 uses the rate tables. Kinds 1, 3 and 4 use d, the sum of the absolute differences:
    // kind 1 gives 2d / 8, kind 3 gives d / 8, and kind 4 gives d * 256 * err_per_bit in Q14. For
    // d = 8 the last is (131072 + 8192) >> 14 = 8. Kind 2 and the unlisted kind 9 cost nothing.
    const struct {
        uint8_t kind;
        Mv      mv;
        int64_t expected;
    } cases[] = {
        /* joint 0 (100) + row and column at 0 (1000 + 2000), times 64, in Q14 */
        {0, mv_of(0, 0), ((int64_t)3100 * 64 + 8192) >> 14},
        /* (3, -5): joint 3 (400) + row at 5 (1015) + column at 3 (2015) */
        {0, mv_of(3, -5), ((int64_t)3430 * 64 + 8192) >> 14},
        {1, mv_of(0, 0), 0},
        {2, mv_of(0, 0), 0},
        {3, mv_of(0, 0), 0},
        {4, mv_of(0, 0), 0},
        {5, mv_of(0, 0), 0},
        {4, mv_of(3, -5), 8}, // d = 8, err_per_bit 64
        {1, mv_of(20000, 0), 20000 * 2 >> 3}, // kinds 1, 3 and 4 do not clamp
        {3, mv_of(20000, 0), 20000 >> 3},
        {4, mv_of(20000, 0), ((int64_t)20000 * 256 * 64 + 8192) >> 14},
        {2, mv_of(20000, 7), 0},
        {9, mv_of(20000, 7), 0},
    };
    for (const auto &c : cases) {
        p.cost_kind = c.kind;
        EXPECT_EQ(ryx_av1_mv_err_cost_param(&c.mv, &p), c.expected) << (int)c.kind;
    }
    const Mv m = mv_of(-3, 4);
    EXPECT_EQ(ryx_av1_mv_err_cost_light(&ref, &ref), 1296u);
    // The light cost is 50 per unit of absolute difference on top of a fixed 1296: |-3| + 4 = 7
    // gives 350 + 1296 = 1646. Equal vectors still cost the fixed part.
    EXPECT_EQ(ryx_av1_mv_err_cost_light(&m, &ref), 7u * 50 + 1296);
}

/* The current value of the kernel pointer of that name, from the records of
 * the last set-ups (null when no set-up registers the name). */
void *kernel_pointer_named(const std::string &name) {
    // Common records are searched before the AOM ones and the first match wins. The pointer is
    // read through the record at the time of the call, so the result follows the latest set-up.
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
        for (const auto &r : ryx::rtcd_records(setup))
            if (name == r.name)
                return *r.ptr;
    return nullptr;
}

/* Each block size with the width x height its kernels are named by. */
const struct {
    BlockSize   size;
    // This text is inserted into the kernel names, so "16x8" leads to ryx_aom_sad16x8 and, for the
    // four-reference kernel, ryx_aom_sad16x8x4d.
    const char *dims;
} kMeBlockSizes[] = {
    {BLOCK_4X4, "4x4"},       {BLOCK_4X8, "4x8"},       {BLOCK_8X4, "8x4"},       {BLOCK_8X8, "8x8"},
    {BLOCK_8X16, "8x16"},     {BLOCK_16X8, "16x8"},     {BLOCK_16X16, "16x16"},   {BLOCK_16X32, "16x32"},
    {BLOCK_32X16, "32x16"},   {BLOCK_32X32, "32x32"},   {BLOCK_32X64, "32x64"},   {BLOCK_64X32, "64x32"},
    {BLOCK_64X64, "64x64"},   {BLOCK_64X128, "64x128"}, {BLOCK_128X64, "128x64"}, {BLOCK_128X128, "128x128"},
    {BLOCK_4X16, "4x16"},     {BLOCK_16X4, "16x4"},     {BLOCK_8X32, "8x32"},     {BLOCK_32X8, "32x8"},
    {BLOCK_16X64, "16x64"},   {BLOCK_64X16, "64x16"},
};

/* Every entry holds, field by field, the current pointer of the kernel named
 * after its block size. */
void expect_table_holds_current_pointers() {
    for (const auto &b : kMeBlockSizes) {
        const std::string d = b.dims;
        const MeFnEntry  &t = me_fn_table[b.size];
        const struct {
            // Fields have different function types; converting them to a plain address allows one
            // loop to compare them all. Each is read with an explicit atomic load.
            const void *held;
            std::string name;
        } fields[] = {
            {(const void *)t.sad.load(), "ryx_aom_sad" + d},
            {(const void *)t.variance.load(), "ryx_aom_variance" + d},
            {(const void *)t.variance_hbd10.load(), "ryx_aom_highbd_10_variance" + d},
            {(const void *)t.subpel_variance.load(), "ryx_aom_sub_pixel_variance" + d},
            {(const void *)t.sad_x4.load(), "ryx_aom_sad" + d + "x4d"},
            {(const void *)t.obmc_sad.load(), "ryx_aom_obmc_sad" + d},
            {(const void *)t.obmc_variance.load(), "ryx_aom_obmc_variance" + d},
            {(const void *)t.obmc_subpel_variance.load(), "ryx_aom_obmc_sub_pixel_variance" + d},
        };
        for (const auto &f : fields) {
            const void *want = kernel_pointer_named(f.name);
            // A misspelled or unregistered name yields null, and stopping here keeps that apart
            // from a table entry that holds a wrong kernel.
            ASSERT_NE(want, nullptr) << f.name << " is not registered";
            EXPECT_EQ(f.held, want) << "block " << d << ": " << f.name;
        }
    }
}

TEST(MeFnTable, HoldsTheKernelPointersOfTheFill) {
    setup_dispatch_c_only();
    ryx_av1_init_me_fn_table();
    expect_table_holds_current_pointers();
    // These two compare with the C functions directly, without the name lookup, so a mistake
    // shared by the lookup and the table would still show.
    EXPECT_EQ(me_fn_table[BLOCK_16X8].sad, &ryx_aom_sad16x8_c);
    EXPECT_EQ(me_fn_table[BLOCK_64X16].obmc_variance, &ryx_aom_obmc_variance64x16_c);
    setup_dispatch_cpu();
    // The set-up may have changed the kernel pointers, so the table is filled again before it is
    // compared.
    ryx_av1_init_me_fn_table();
    expect_table_holds_current_pointers();
}

// Encoders that initialise at once fill the table with the same pointers.
TEST(ThreadMeFnTable, ConcurrentFillsAgree) {
    setup_dispatch_cpu();
    ryx_av1_init_me_fn_table();
    std::vector<RyxSadFn> sads(BLOCK_SIZES_ALL);
    // A snapshot taken before the threads start. Dispatch is not set up again, so each later fill
    // must store these same values.
    for (int b = 0; b < BLOCK_SIZES_ALL; ++b) sads[b] = me_fn_table[b].sad;
    std::atomic<int>         changed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k) {
                ryx_av1_init_me_fn_table();
                // Readers during the refills see the same kernels throughout.
                if (me_fn_table[k % BLOCK_SIZES_ALL].sad != sads[k % BLOCK_SIZES_ALL])
                    ++changed;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(changed.load(), 0);
    expect_table_holds_current_pointers();
}

} // namespace
