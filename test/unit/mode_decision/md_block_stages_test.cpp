/*
 * Keep-counts of the candidate stages and the pruning between them; expected
 * values are worked from the count tables and the deviation rules.
 */
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "mode_decision/md_block.h"
#include "presets/md_signals.h"
#include "support/picture_set_fixture.h"

namespace {

TEST(MdStageCountsTest, BaseCountsNumeratorsAndQuantizer) {
    PictureSet f;
    struct Case {
        uint8_t  type, scaling;
        uint8_t  num[3];
        uint32_t qp;
        uint32_t s1[4], s2[4], s3[4];
    } cases[] = {
        // Sixteen sixteenths keep the base; classes without a base get the minimum 2.
        {0, 0, {16, 16, 16}, 35, {64, 2, 2, 16}, {32, 2, 2, 8}, {16, 2, 2, 4}},
        // Top layer: minimum 1; (N x c + 8) >> 4 rounds.
        {2, 0, {6, 5, 5}, 35, {6, 6, 6, 2}, {3, 3, 3, 1}, {1, 1, 1, 1}},
        // A zero numerator gives the minimum 1 everywhere.
        {1, 0, {0, 0, 0}, 35, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        // Quantizer scaling at qp 20: x 20 / 63, rounded, not below the minimum.
        {1, 1, {16, 16, 16}, 20, {10, 10, 10, 3}, {5, 5, 5, 2}, {3, 3, 3, 2}},
        // qp below 10 scales as 10 / 63.
        {0, 1, {16, 16, 16}, 3, {10, 2, 2, 3}, {5, 2, 2, 2}, {3, 2, 2, 2}},
    };
    for (const Case &c : cases) {
        memset(f.scs->qp_threshold_scaling, c.scaling, sizeof(f.scs->qp_threshold_scaling));
        uint32_t s1[4], s2[4], s3[4];
        derive_md_stage_counts(f.scs.get(), c.num, s1, s2, s3, c.type, c.qp);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "type " << (int)c.type << " class " << k);
            EXPECT_EQ(s1[k], c.s1[k]);
            EXPECT_EQ(s2[k], c.s2[k]);
            EXPECT_EQ(s3[k], c.s3[k]);
        }
    }
}

// The exchange sort: a later entry replaces the one at a position only when
// strictly cheaper, so equal costs end in the order the exchanges leave.
TEST(MdStageCountsTest, ExchangeSortOrder) {
    ModeDecisionContext  ctx{};
    std::vector<uint64_t> fast = {0, 0, 50, 20, 50, 20, 10}, full = {5, 5, 5, 1, 9};
    ctx.fast_cost_array = fast.data();
    ctx.full_cost_array = full.data();
    uint32_t list[5];
    sort_buffers_by_fast_cost(&ctx, 2, 5, list);
    const uint32_t expected[5] = {6, 5, 3, 2, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i], expected[i]) << i;
    uint32_t list2[5] = {0, 1, 2, 3, 4};
    sort_buffers_by_full_cost(&ctx, 5, list2);
    const uint32_t expected2[5] = {3, 1, 2, 0, 4}; // exchanges move 0 behind its equals
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list2[i], expected2[i]) << i;
}

/* A block with two classes (0 and 3) and their sorted fast costs. */
struct PruneFixture : PictureSet {
    ModeDecisionContext   ctx{};
    std::vector<uint64_t> fast, full;
    std::vector<uint32_t> lists[CAND_CLASS_TOTAL];
    PruneFixture() {
        memset(scs->qp_threshold_scaling, 0, sizeof(scs->qp_threshold_scaling));
        fast.assign(32, 0);
        full.assign(32, 0);
        ctx.fast_cost_array = fast.data();
        ctx.full_cost_array = full.data();
        for (int k = 0; k < CAND_CLASS_TOTAL; ++k) {
            lists[k].assign(32, 0);
            ctx.cand_buff_indices[k] = lists[k].data();
        }
        ctx.md_staging_continue = 1;
    }
    void set_class(int k, uint32_t first_slot, std::vector<uint64_t> costs, std::vector<uint64_t> *cost_array) {
        for (size_t i = 0; i < costs.size(); ++i) {
            (*cost_array)[first_slot + i] = costs[i];
            lists[k][i]                   = first_slot + (uint32_t)i;
        }
    }
    void level(uint8_t l) { set_md_candidate_count_controls(&ctx.ctrls, l); }
};

// Class pruning after the fast stage: drop by deviation, shrink by bands,
// never drop the class holding the block's best, skip when the best is 0.
TEST(MdPruneTest, ClassPruningAfterFastStage) {
    struct Case {
        uint8_t                   level;
        uint64_t                  best;
        std::vector<uint64_t>     class0, class3;
        uint32_t                  n0, n3; // stage-1 counts before
        uint32_t                  want0, want3;
        const char               *what;
    } cases[] = {
        {0, 100, {100, 200, 300}, {1000, 1100}, 3, 2, 3, 2, "level 0: every threshold off"},
        // Level 3: C1 500, K1 3, T1i 1200. Class 3 deviates by 900 % >= 500: dropped.
        {3, 100, {100, 200, 300}, {1000, 1100}, 3, 2, 3, 0, "class above C1 dropped"},
        // Class 3 at 300 %: band ((3 - 1) x 300 / 500) + 1 = 2, n := (4 + 1) / 2 = 2.
        {3, 100, {100, 150}, {400, 410, 420, 430}, 2, 4, 2, 2, "band shrinks the count"},
        // Block best 0: class pruning skipped; w of class 0 is 0, which keeps one.
        {3, 0, {0, 5}, {1000, 1100}, 2, 2, 1, 2, "best 0 skips class pruning"},
        // Level 10 at stage 1: C1 75, T1i 1; class 3 at exactly 75 % is dropped.
        {10, 400, {400, 4000}, {700, 701}, 2, 2, 1, 0, "threshold reached"},
    };
    for (const Case &c : cases) {
        PruneFixture f;
        f.level(c.level);
        f.set_class(0, 0, c.class0, &f.fast);
        f.set_class(3, 10, c.class3, &f.fast);
        f.ctx.md_stage_0_count[0] = (uint32_t)c.class0.size();
        f.ctx.md_stage_0_count[3] = (uint32_t)c.class3.size();
        f.ctx.md_stage_1_count[0] = c.n0;
        f.ctx.md_stage_1_count[3] = c.n3;
        prune_after_fast_stage(f.pcs.get(), &f.ctx, c.best);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.ctx.md_stage_1_count[0], c.want0);
        EXPECT_EQ(f.ctx.md_stage_1_count[3], c.want3);
        EXPECT_EQ(f.ctx.md_stage_1_total_count, c.want0 + c.want3);
    }
}

// Candidate pruning: the walk stops at the first rank whose deviation from
// the class's best reaches the threshold divided by rank x factor.
TEST(MdPruneTest, CandidatePruningWithRankFactor) {
    PruneFixture f;
    f.level(5); // T1i 1200, R1 2, C1 300 / K1 4
    // Deviations 100 %, 250 %, 400 %: thresholds 1200 / 2 = 600, 1200 / 4 = 300, 1200 / 6 = 200.
    f.set_class(0, 0, {100, 200, 350, 500}, &f.fast);
    f.ctx.md_stage_0_count[0] = 4;
    f.ctx.md_stage_1_count[0] = 4;
    prune_after_fast_stage(f.pcs.get(), &f.ctx, 100);
    EXPECT_EQ(f.ctx.md_stage_1_count[0], 3u); // kept ranks 0 to 2, stopped at rank 3 (400 >= 200)
    // With the single-survivor shortcut (level 7) and one survivor staging stops.
    PruneFixture g;
    g.level(7); // T1i 300, R1 3
    g.set_class(0, 0, {100, 500}, &g.fast);
    g.ctx.md_stage_0_count[0] = 2;
    g.ctx.md_stage_1_count[0] = 2;
    prune_after_fast_stage(g.pcs.get(), &g.ctx, 100);
    EXPECT_EQ(g.ctx.md_stage_1_count[0], 1u); // 400 % >= 300 / 3
    EXPECT_EQ(g.ctx.md_staging_continue, 0);
}

// After stage 1 a band reduction to 0 drops the class, the deviation step
// stops a jump, and the rank factor depends on the class of stage 1's best.
TEST(MdPruneTest, AfterFullStage1) {
    struct Case {
        std::vector<uint64_t> costs;
        uint32_t              n, best_class, want;
        uint64_t              best;
        const char           *what;
    } cases[] = {
        // Level 6: C2 10, K2 10, T2 15, R2 1, D2 5. Best class: divisor (1) x j.
        {{100, 100, 106}, 3, 0, 2, 100, "deviation step: 6 > 0 + 5 though below 15 / 2"},
        {{100, 104, 108}, 3, 0, 2, 100, "rank 2: 8 >= 15 / 2"},
        // Another class: divisor (1 + 3) x j; rank 1: 4 >= 15 / 4 = 3.
        {{100, 104, 105}, 3, 1, 1, 100, "rank factor of a class that is not the best"},
        // Class 9 % above the block's best: band (9 x 9 / 10) + 1 = 9; (2 + 4) / 9 = 0: dropped.
        {{109, 110}, 2, 1, 0, 100, "band to zero drops the class"},
    };
    for (const Case &c : cases) {
        PruneFixture f;
        f.level(6);
        f.set_class(0, 0, c.costs, &f.full);
        f.ctx.md_stage_1_count[0]      = (uint32_t)c.costs.size();
        f.ctx.md_stage_2_count[0]      = c.n;
        f.ctx.md_stage_1_best_slot_class = c.best_class;
        f.ctx.md_stage_1_best_slot     = 7;
        f.ctx.md_stage_0_best_slot     = 8;
        prune_after_full_stage1(f.pcs.get(), &f.ctx, c.best);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.ctx.md_stage_2_count[0], c.want);
    }
}

// The final list concatenates the kept entries of classes 0 to 3.
TEST(MdPruneTest, FinalListAfterStage2) {
    PruneFixture f;
    f.level(1); // C3 25, K3 4, T3 50
    f.set_class(0, 0, {100, 120, 200}, &f.full);
    f.set_class(3, 10, {110, 130}, &f.full);
    f.ctx.md_stage_2_count[0] = 3, f.ctx.md_stage_3_count[0] = 3;
    f.ctx.md_stage_2_count[3] = 2, f.ctx.md_stage_3_count[3] = 2;
    f.ctx.md_stage_3_total_count = 99;
    prune_after_full_stage2(f.pcs.get(), &f.ctx, 100);
    EXPECT_EQ(f.ctx.md_stage_3_count[0], 2u); // 100 % >= 50 at rank 2
    // 10 % below 25, but band ((4 - 1) x 10 / 25) + 1 = 2 halves it: (2 + 1) / 2.
    EXPECT_EQ(f.ctx.md_stage_3_count[3], 1u);
    EXPECT_EQ(f.ctx.md_stage_3_total_count, 3u);
    uint32_t list[8];
    ASSERT_EQ(build_final_candidate_list(&f.ctx, list), 3u);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(list[1], 1u);
    EXPECT_EQ(list[2], 10u);
}

} // namespace
