/*
 * Outputs of a 64x64 block's motion estimation: block extents at the
 * picture edge, the numbering conversion, candidate lists and their bytes,
 * the one-per-list rules and the per-superblock statistics.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "motion/me_candidates.h"
#include "motion/me_fullpel.h"

namespace {

// Backing storage for one superblock's output, sized for l0 + l1 references. `res` holds raw
// pointers into the vectors, so the vectors must not be resized after construction, and a copied
// Results would still point at the first object's data.
struct Results {
    std::vector<uint8_t> count = std::vector<uint8_t>(85), cand;
    std::vector<Mv>      mv;
    MeSbResults          res{};
    MotionEstimationData me{};
    Results(uint32_t l0, uint32_t l1) {
        me.mvs_per_block    = (uint8_t)(l0 + l1);
        me.list1_mv_offset  = (uint8_t)l0;
        // Room for the longest list: l0 + l1 singles, l0 * l1 pairs across the lists, l0 - 1 pairs
        // inside list 0, and one pair inside list 1 when l1 is 3. For (4, 3) that is 4 * 5 + 3 - 0
        // = 23, for (1, 1) it is 1 * 3 + 1 - 1 = 3.
        me.max_cand         = (uint8_t)(l0 * (l1 + 2) + l1 - (l1 != 3 ? 1 : 0));
        cand.assign(85u * me.max_cand, 0xFF);
        mv.assign(85u * me.mvs_per_block, Mv{});
        res.total_me_candidate_index = count.data();
        res.me_candidate_array       = cand.data();
        res.me_mv_array              = mv.data();
        res.max_me_candidates        = me.max_cand;
    }
    // Blocks lie max_cand bytes apart, but just the first count[n] bytes belong to the list; the
    // rest keeps the 0xFF fill.
    std::vector<uint8_t> of(uint32_t n) const {
        return std::vector<uint8_t>(cand.begin() + n * me.max_cand, cand.begin() + n * me.max_cand + count[n]);
    }
};

std::unique_ptr<MeContext> context(uint32_t l0, uint32_t l1) {
    std::unique_ptr<MeContext> ctx(new MeContext());
    ctx->num_lists = l1 ? 2 : 1, ctx->num_refs[0] = (uint8_t)l0, ctx->num_refs[1] = (uint8_t)l1;
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t r = 0; r < 4; ++r) {
            ctx->ref_state[l][r].search_ref = 1;
            for (uint32_t p = 0; p < 85; ++p) {
                // List 0 gets SADs 1000 to 1003 and list 1 gets 1010 to 1013, so the best is list
                // 0 reference 0 and a percentage threshold can cut between references.
                ctx->sb_best_sad[l][r][p] = 1000 + 10 * l + r;
                // The MV is a tag, not a motion: list, reference and search position are packed so
                // that an output entry tells where it was copied from.
                ctx->sb_best_mv[l][r][p]  = (l << 24) | (r << 16) | p;
            }
        }
    return ctx;
}

TEST(MeCandidates, WorkedValues) {
    // Block extents at the right edge: 1000 -> 40, 1001 rounds to 1008 -> 48, a block past the edge -> 64.
    EXPECT_EQ(me_block_extent(1000, 960), 40u);
    EXPECT_EQ(me_block_extent(1001, 960), 48u);
    EXPECT_EQ(me_block_extent(1000, 1024), 64u);
    // Search positions to output numbers.
    const uint8_t begin[] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11, 12, 13, 14, 17, 18, 15, 16, 19, 20,
                             21, 22, 29, 30, 23, 24, 31, 32, 37, 38, 45, 46, 39, 40, 47, 48};
    for (size_t p = 0; p < sizeof(begin); ++p) EXPECT_EQ(me_search_to_output_table[p], begin[p]) << p;
    // Candidate bytes.
    EXPECT_EQ(me_candidate_byte(1, 2, 2, 0, 1), 0xA9);
    // The byte holds direction in bits 0-1, the two reference indices in bits 2-3 and 4-5, and
    // their lists in bits 6 and 7. Here direction 2, indices 0 and 3, both list 0: 2 + (3 << 4) =
    // 0x32.
    EXPECT_EQ(me_candidate_byte(2, 0, 3, 0, 0), 0x32);
    EXPECT_EQ(me_candidate_byte(2, 0, 2, 1, 1), 0xE2);
    EXPECT_EQ(me_candidate_byte(2, 0, 0, 0, 1), 0x82);
}

TEST(MeCandidates, GeneralBuilderListsEverySearchedReferenceAndPair) {
    Results r(4, 3);
    auto    ctx = context(4, 3);
    build_me_candidates(ctx.get(), &r.res, &r.me, 85, 0);
    // The order matters: singles by list, then cross-list pairs grouped by list-0 reference, then
    // list-0 reference 0 with 1, 2 and 3, then list-1 reference 0 with 2. That makes 7 + 12 + 3 +
    // 1 = 23.
    const std::vector<uint8_t> want = {0x00, 0x14, 0x28, 0x3C, 0x81, 0x95, 0xA9, // singles
                                       0x82, 0x92, 0xA2, 0x86, 0x96, 0xA6, 0x8A, 0x9A, 0xAA, 0x8E, 0x9E, 0xAE,
                                       0x12, 0x22, 0x32, 0xE2};
    for (uint32_t n = 0; n < 85; ++n) ASSERT_EQ(r.of(n), want) << n;
    EXPECT_EQ(want.size(), r.me.max_cand);
    // The MVs by list and reference: list 1 reference 2 of output block 7 (search position 9).
    EXPECT_EQ(r.mv[7 * r.me.mvs_per_block + 4 + 2].as_int, (1u << 24) | (2u << 16) | 9u);
    EXPECT_EQ(ctx->block_best_sad[0], 1000u);
    // Pruned candidates and restricted pairs.
    Results q(4, 3);
    ctx->prune_cand_th = 1; // 1 % above the best: only SAD 1000..1010 stay
    // Its SAD of 1002 would pass the threshold, so 0x28 can be absent from the list just because
    // the reference was not searched.
    ctx->ref_state[0][2].search_ref = 0;
    build_me_candidates(ctx.get(), &q.res, &q.me, 21, 1);
    const std::vector<uint8_t> pruned = {0x00, 0x14, 0x3C, 0x81, 0x82};
    EXPECT_EQ(q.of(0), pruned);
    EXPECT_EQ(q.count[21], 0); // 8x8 blocks are not output
    // Block 84 is beyond the 21 output blocks, yet its best SAD is still recorded.
    EXPECT_EQ(ctx->block_best_sad[84], 1000u);
}

TEST(MeCandidates, OnePerListPrefersListOneOnTies) {
    Results r(1, 1);
    auto    ctx = context(1, 1);
    // Equal SADs in both lists force the tie: with best_list_only set, the list-1 single 0x81
    // stays and 0x00 goes.
    for (uint32_t p = 0; p < 85; ++p) ctx->sb_best_sad[1][0][p] = ctx->sb_best_sad[0][0][p];
    ctx->best_list_only = 1;
    build_me_candidates_one_per_list(ctx.get(), &r.res, &r.me, 85);
    const std::vector<uint8_t> want = {0x81, 0x82};
    EXPECT_EQ(r.of(0), want);
    EXPECT_EQ(r.count[0], 2);
    Results s(1, 1);
    ctx->best_list_only = 0;
    build_me_candidates_one_per_list(ctx.get(), &s.res, &s.me, 5);
    const std::vector<uint8_t> both = {0x00, 0x81, 0x82};
    EXPECT_EQ(s.of(4), both);
    EXPECT_EQ(s.count[5], 0); // not output
}

TEST(MeCandidates, Statistics) {
    auto ctx = context(1, 0);
    // The 16x16 blocks sum to 16 * 100 = 1600. Of the 64 8x8 blocks, 32 have 10 and 32 have 30, so
    // they sum to 1280.
    for (uint32_t n = 0; n < 85; ++n) ctx->block_best_sad[n] = n < 21 ? 100 : (n & 1 ? 10 : 30);
    std::vector<uint32_t> dist(1), var(1), d64(1), d32(1), d16(1), d8(1);
    PictureParentControlSet ppcs{};
    ppcs.me_sb_distortion = dist.data(), ppcs.me_8x8_sad_variance = var.data(), ppcs.me_64x64_sad_norm = d64.data();
    ppcs.me_32x32_sad_norm = d32.data(), ppcs.me_16x16_sad_norm = d16.data(), ppcs.me_8x8_sad_norm = d8.data();
    compute_me_sb_statistics(ctx.get(), &ppcs, 0, 40 * 64, 3);
    EXPECT_EQ(dist[0], 1600u); // the 16x16 sum above resolution class 2
    EXPECT_EQ(var[0], 100u); // 8x8 values 10 and 30 around their mean 20
    // Normalised SADs are per sample in units of 1/4096, over the 40 * 64 = 2560 samples passed
    // in: 100 * 4096 / 2560 = 160.
    EXPECT_EQ(d64[0], (100u << 12) / 2560u);
    EXPECT_EQ(d8[0], (1280u << 12) / 2560u);
    compute_me_sb_statistics(ctx.get(), &ppcs, 0, 4096, 2);
    EXPECT_EQ(dist[0], 1280u);
}

} // namespace
