/*
 * Checks motion-vector cost arithmetic against hand-computed values, and the per-block-size kernel
 * table against the kernel pointers it is filled from. The cost tests feed synthetic rate tables
 * to the entropy cost and to the function that selects a cost by kind. The table tests first
 * choose a dispatch set-up, then fill me_fn_table, then compare it with a list built from the same
 * pointers. That order matters because dispatch pointers and table are shared by the whole
 * process.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mv_cost.h"
#include "test_txfm_reference.h"

namespace {

// Rate tables with distinct entries so that a wrong index or component shows.
struct CostTables {
    int32_t              joint[4] = {100, 200, 300, 400};
    std::vector<int32_t> row, col;
    const int32_t       *comp[2];
    CostTables() : row(2 * MV_COST_MAX + 1), col(2 * MV_COST_MAX + 1) {
        for (int i = -MV_COST_MAX; i <= MV_COST_MAX; ++i) {
            row[i + MV_COST_MAX] = 1000 + 3 * abs(i);
            col[i + MV_COST_MAX] = 2000 + 5 * abs(i);
        }
        // Pointing at the middle entry lets a signed difference from -MV_COST_MAX to MV_COST_MAX
        // index the table directly. The pointers refer to this object's own vectors, so a copied
        // CostTables would still point into the original.
        comp[0] = row.data() + MV_COST_MAX;
        comp[1] = col.data() + MV_COST_MAX;
    }
};

// Arguments must fit int16_t: 20000 does, and still lies beyond the 16384 clamp.
Mv mv_of(int x, int y) {
    Mv m;
    m.x = (int16_t)x;
    m.y = (int16_t)y;
    return m;
}

// Each expected value adds the joint cost and both component costs, scales by err_per_bit, then
// rounds by adding half of 16384 before the shift. The first case gives 3100 * 64 + 8192 = 206592,
// which shifts down to 12.
TEST(MvCost, EntropyCostLooksUpClampedDifferences) {
    const CostTables t;
    const struct {
        Mv      mv, ref;
        int32_t err_per_bit;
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
    // Missing tables, whether null entries or a null array, must give cost 0 even for a non-zero
    // difference.
    const int32_t *no_tables[2] = {nullptr, nullptr};
    const Mv       a = mv_of(9, 9), b = mv_of(0, 0);
    EXPECT_EQ(ryx_av1_mv_err_cost(&a, &b, t.joint, no_tables, 64), 0);
    EXPECT_EQ(ryx_av1_mv_err_cost(&a, &b, t.joint, nullptr, 64), 0);
}

// The class works as two bits: a non-zero first argument adds 1, a non-zero second adds 2, and
// signs do not matter.
TEST(MvCost, JointClasses) {
    EXPECT_EQ(ryx_av1_get_mv_joint(0, 0), 0);
    EXPECT_EQ(ryx_av1_get_mv_joint(-1, 0), 1);
    EXPECT_EQ(ryx_av1_get_mv_joint(0, 5), 2);
    EXPECT_EQ(ryx_av1_get_mv_joint(2, -3), 3);
}

TEST(MvCost, CostKinds) {
    const CostTables t;
    // The parameter block keeps a pointer to this vector, so it must outlive the calls below.
    Mv               ref = mv_of(0, 0);
    ryx_mv_cost_param p{};
    p.pred_mv     = &ref;
    p.joint_cost  = t.joint;
    p.comp_cost[0] = t.comp[0];
    p.comp_cost[1] = t.comp[1];
    p.err_per_bit = 64;
    const struct {
        uint8_t kind;
        Mv      mv;
        int64_t expected;
    } cases[] = {
        {0, mv_of(0, 0), ryx_av1_mv_err_cost(&ref, &ref, t.joint, t.comp, 64)},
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
    // Only kind 0 charges for a zero difference. For (3, -5), kind 4 computes (8 * 256 * 64 +
    // 8192) >> 14 = 8, and the unlisted kind 9 costs 0 like kind 2.
    for (const auto &c : cases) {
        p.cost_kind = c.kind;
        EXPECT_EQ(ryx_av1_mv_err_cost_param(&c.mv, &p), c.expected) << (int)c.kind;
    }
    const Mv m = mv_of(-3, 4);
    EXPECT_EQ(ryx_av1_mv_err_cost_light(&ref, &ref), 1296u);
    EXPECT_EQ(ryx_av1_mv_err_cost_light(&m, &ref), 7u * 50 + 1296);
}

// The pointers each entry must hold, read from the kernel table now.
std::vector<MeFnEntry> current_entries() {
    std::vector<MeFnEntry> e(BLOCK_SIZES_ALL);
#define RYX_EXPECTED_ME_FN(w, h)                                                                              \
    e[BLOCK_##w##X##h] = {ryx_aom_sad##w##x##h, ryx_aom_variance##w##x##h, ryx_aom_highbd_10_variance##w##x##h, \
                          ryx_aom_sub_pixel_variance##w##x##h, ryx_aom_sad##w##x##h##x4d,                      \
                          ryx_aom_obmc_sad##w##x##h, ryx_aom_obmc_variance##w##x##h,                           \
                          ryx_aom_obmc_sub_pixel_variance##w##x##h};
    RYX_DSP_BLOCK_SIZES(RYX_EXPECTED_ME_FN)
#undef RYX_EXPECTED_ME_FN
    return e;
}

void expect_table_holds_current_pointers() {
    const std::vector<MeFnEntry> expected = current_entries();
    for (int b = 0; b < BLOCK_SIZES_ALL; ++b) {
        const MeFnEntry &t = me_fn_table[b], &x = expected[b];
        // A size absent from both table and expected list would compare equal as null, so null is
        // ruled out first.
        EXPECT_NE(t.sad, nullptr) << b;
        EXPECT_TRUE(t.sad == x.sad && t.variance == x.variance && t.variance_hbd10 == x.variance_hbd10 &&
                    t.subpel_variance == x.subpel_variance && t.sad_x4 == x.sad_x4 && t.obmc_sad == x.obmc_sad &&
                    t.obmc_variance == x.obmc_variance && t.obmc_subpel_variance == x.obmc_subpel_variance)
            << "block size " << b;
    }
}

TEST(MeFnTable, HoldsTheKernelPointersOfTheFill) {
    setup_dispatch_c_only();
    ryx_av1_init_me_fn_table();
    expect_table_holds_current_pointers();
    EXPECT_EQ(me_fn_table[BLOCK_16X8].sad, &ryx_aom_sad16x8_c);
    EXPECT_EQ(me_fn_table[BLOCK_64X16].obmc_variance, &ryx_aom_obmc_variance64x16_c);
    // Refilling after a dispatch change must replace the scalar pointers stored above.
    setup_dispatch_cpu();
    ryx_av1_init_me_fn_table();
    expect_table_holds_current_pointers();
}

// Encoders that initialise at once fill the table with the same pointers.
TEST(ThreadMeFnTable, ConcurrentFillsAgree) {
    setup_dispatch_cpu();
    ryx_av1_init_me_fn_table();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            for (int k = 0; k < 100; ++k) {
                ryx_av1_init_me_fn_table();
                (void)me_fn_table[k % BLOCK_SIZES_ALL].sad;
            }
        });
    // Joining before the check ensures that no fill is still writing; the values read inside the
    // threads are discarded.
    for (auto &t : threads)
        t.join();
    expect_table_holds_current_pointers();
}

} // namespace
