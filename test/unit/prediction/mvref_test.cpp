/*
 * Reference MV stacks against the AV1 find-MV-stack process over random
 * partition trees in decode order: every reference type of every block, with
 * compound, global-motion and intra-block-copy neighbours, tile edges, both
 * superblock sizes, random motion fields and every MV precision. Also the
 * type numbering, global MVs, the mirrored temporal shortcut and the MVs a
 * mode takes from its stack.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/mv_pred_world.h"

namespace {

using mvworld::Settings;
using mvworld::World;

// Types below 8 are a single reference whose frame number is the type itself, paired with kNone.
// From 8 up, type - 8 indexes kPairs. The return value is the compound flag that compare_block
// hands to the transcription's run.
int spec_pair(int type, int rf[2]) {
    if (type < 8) {
        rf[0] = type, rf[1] = av1mv::kNone;
        return 0;
    }
    rf[0] = mvworld::kPairs[type - 8][0], rf[1] = mvworld::kPairs[type - 8][1];
    return 1;
}

// Puts two neighbouring stack weights into the DRL context classes against kRefCat: 0 when both
// reach it, 1 when just the first does, and 2 when the first falls short, in which case w1 is not
// looked at.
int drl_ctx(int w0, int w1) { return w0 >= av1mv::kRefCat ? (w1 < av1mv::kRefCat ? 1 : 0) : 2; }

// Compares every type of the block against the transcription; returns the first mismatch.
std::string compare_block(World &w, const std::vector<uint8_t> &types) {
    // The set-up comes before the build, which reads the context, block and geometry of this same
    // world.
    w.setup_library_block();
    ryx_av1_build_ref_mv_stacks(&w.pic.ctx, &w.pic.blk, &w.pic.geom, w.pic.ctx.blk_origin_x, w.pic.ctx.blk_origin_y,
                                types.data(), (uint32_t)types.size(), w.pic.pcs.get());
    // The stacks of all the types were built by one call, while the transcription is constructed
    // afresh for each type, so a type that disturbs another's stack or count shows up as a
    // mismatch here.
    for (uint8_t type : types) {
        int        rf[2];
        const int  compound = spec_pair(type, rf);
        av1mv::FindMvStack spec(w.F, w.mi_row, w.mi_col, w.mi_size, rf);
        const av1mv::Result want = spec.run(compound);
        const int           count = w.xd.ref_mv_count[type];
        const RefMvStackEntry *st = w.pic.ctx.ref_mv_stack[type];
        std::ostringstream where;
        where << "block " << w.mi_size << " at (" << w.mi_row << ", " << w.mi_col << ") partition " << w.partition
              << " type " << (int)type << ": ";
        // The count is settled first because it bounds the entry and weight comparisons below.
        if (count != want.NumMvFound)
            return where.str() + "count " + std::to_string(count) + " want " + std::to_string(want.NumMvFound);
        // The library packs three contexts into one word: the new-MV context from bit 0, the
        // zero-MV bit at bit 3 and the reference-MV context from bit 4. With 2, 1 and 3 that is 2
        // + 8 + 48 = 58.
        const int ctx_want = want.NewMvContext | (want.ZeroMvContext << 3) | (want.RefMvContext << 4);
        if (w.pic.ctx.inter_mode_ctx[type] != ctx_want)
            return where.str() + "mode context " + std::to_string(w.pic.ctx.inter_mode_ctx[type]) + " want " +
                std::to_string(ctx_want);
        // A single reference has entries 0 and 1 compared even when the count is 0 or 1, so what
        // both sides leave past the count must agree too. A compound type is compared up to its
        // count.
        const int shown = compound ? count : std::max(count, 2);
        for (int k = 0; k < shown; ++k) {
            if (World::to_spec(st[k].this_mv) != want.RefStackMv[k][0] ||
                (compound && World::to_spec(st[k].comp_mv) != want.RefStackMv[k][1]))
                return where.str() + "entry " + std::to_string(k) + " differs";
            // Weights are compared by class, not by value, since the class is what the DRL context
            // depends on. A class needs two counted entries, so a count of 3 checks k = 0 and 1,
            // and a count of 1 checks none.
            if (k + 1 < count && drl_ctx(st[k].weight, st[k + 1].weight) != want.DrlCtxStack[k])
                return where.str() + "weight class of entry " + std::to_string(k) + " differs";
        }
    }
    return "";
}

// One picture configuration. The name also becomes the test's suffix, and the other fields are
// copied into Settings; intrabc additionally decides which reference types are compared.
struct StackCase {
    const char *name;
    int         width, height;
    bool        sb128;
    int         allow_hp, force_integer_mv, use_ref_frame_mvs;
    bool        intrabc, tiles;
};

class MvStackTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(MvStackTest, EveryTypeMatchesAv1FindMvStack) {
    const StackCase &c = GetParam();
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Settings s;
        s.width = c.width, s.height = c.height, s.sb128 = c.sb128, s.allow_hp = c.allow_hp;
        s.force_integer_mv = c.force_integer_mv, s.use_ref_frame_mvs = c.use_ref_frame_mvs;
        s.intrabc = c.intrabc, s.tiles = c.tiles;
        // The seed mixes the round with the picture width, so seed 1 at width 256 gives 8175. The
        // two cases of width 264 share their seeds and differ through their other settings.
        World                w(s, seed * 7919u + (uint32_t)c.width);
        std::vector<uint8_t> types;
        // With intra block copy the block refers to its own picture, so type 0 is the one to
        // compare. Otherwise every type from 1 up is built for each block, whatever reference the
        // block itself uses.
        if (c.intrabc)
            types.push_back(0);
        else
            for (uint8_t t = 1; t < MV_REF_TYPES; ++t) types.push_back(t);
        std::string error;
        uint32_t    blocks = 0;
        w.run([&](World &world) {
            // The callback has no way to end the walk, so after a mismatch it skips the remaining
            // blocks. That keeps the first error, which is the useful one because later blocks
            // depend on earlier neighbours.
            if (!error.empty())
                return;
            ++blocks;
            error = compare_block(world, types);
        });
        ASSERT_EQ(error, "") << c.name << " seed " << seed;
        // A walk that visited no block would also end without an error, so the count has to show
        // that something was compared.
        ASSERT_GT(blocks, 0u);
    }
}

// Several sizes are not whole superblocks, which puts cut-off superblocks at the picture edges:
// 200 is 3 * 64 + 8 and 272 is 2 * 128 + 16.
INSTANTIATE_TEST_SUITE_P(
    Pictures, MvStackTest,
    ::testing::Values(StackCase{"hp sb64 tiles", 256, 192, false, 1, 0, 1, false, true},
                      StackCase{"no hp sb64", 200, 136, false, 0, 0, 1, false, true},
                      StackCase{"integer sb64 with temporal", 264, 120, false, 0, 1, 1, false, true},
                      StackCase{"hp sb128 tiles", 384, 272, true, 1, 0, 1, false, true},
                      StackCase{"no hp sb128 no temporal", 296, 264, true, 0, 0, 0, false, false},
                      StackCase{"intra block copy sb64", 192, 128, false, 0, 1, 0, true, true},
                      StackCase{"intra block copy sb128", 264, 200, true, 0, 1, 0, true, false}),
    [](const ::testing::TestParamInfo<StackCase> &info) {
        // GoogleTest accepts letters, digits and underscores in a parameter name, so other
        // characters are replaced: "hp sb64 tiles" becomes hp_sb64_tiles. Two names that differ
        // just in such characters would collide.
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return n;
    });

TEST(MvRefTypes, PairsAndTypesAreInverse) {
    for (int type = 0; type < MV_REF_TYPES; ++type) {
        // The library fills an int8_t pair and the reference an int pair. Checking the pair
        // against the reference as well as the round trip catches two conversions that are wrong
        // in the same way.
        int8_t rf[2];
        ref_frame_pair_from_type(rf, type);
        int want[2];
        spec_pair(type, want);
        EXPECT_EQ(rf[0], want[0]) << type;
        EXPECT_EQ(rf[1], want[1]) << type;
        EXPECT_EQ(ref_frame_type_from_pair(rf), type);
    }
    // A bidirectional pair not in the unidirectional list takes the formula.
    const int8_t golden_alt[2] = {GOLDEN_FRAME, ALTREF_FRAME};
    // GOLDEN_FRAME is the fourth forward reference (offset 3) and ALTREF_FRAME the third backward
    // one (offset 2), with four forward references per backward one: 8 + 3 + 2 * 4 = 19.
    EXPECT_EQ(ref_frame_type_from_pair(golden_alt), 19);
}

TEST(MvRefGlobal, GlobalMvCases) {
    struct Case {
        // Inputs are the model, the high-precision and force-integer flags, and the block's size
        // and position in 4-sample units. The expected x and y are in eighths of a sample.
        int32_t type, wmmat[6];
        int32_t hp, fi, bsize, mi_col, mi_row;
        int16_t x, y;
    };
    // 1.0 in the model's 16 fractional bits, the diagonal value of a warp that does not scale.
    const int32_t one = 1 << 16;
    // The identity row carries offsets of 5000 to show that they are ignored. In the zoom rows
    // without high precision the result is rounded in quarter samples and then doubled, so 3.5
    // becomes 4 and then 8, where high precision gives 7.
    const Case    cases[] = {
        {IDENTITY, {5000, 5000, one, 0, 0, one}, 1, 0, BLOCK_8X8, 3, 3, 0, 0},
        {TRANSLATION, {8192, 0, one, 0, 0, one}, 1, 0, BLOCK_8X8, 0, 0, 0, 1}, // the row takes wmmat[0]
        // Rotation-zoom, zoom 1/8: centre (7, 7) gives xc = 57344, 7.0 at 13 bits, 3.5 at 14 bits.
        {ROTZOOM, {0, 0, one + 8192, 0, 0, one + 8192}, 1, 0, BLOCK_16X16, 0, 0, 7, 7},
        {ROTZOOM, {0, 0, one + 8192, 0, 0, one + 8192}, 0, 0, BLOCK_16X16, 0, 0, 8, 8},
        // Centre (5, 5) of a 4x4 block: xc = 40960, 5.5 rounds to 5, 2.5 to 3 (x 2).
        {ROTZOOM, {0, 0, one + 8192, 0, 0, one + 8192}, 1, 0, BLOCK_4X4, 1, 1, 5, 5},
        {ROTZOOM, {0, 0, one + 8192, 0, 0, one + 8192}, 0, 0, BLOCK_4X4, 1, 1, 6, 6},
        // A negative offset rounds away from zero at one half: -50000 / 8192 = -6.1.
        {ROTZOOM, {-50000, 0, one, 0, 0, one}, 1, 0, BLOCK_8X8, 0, 0, -6, 0},
        // Integer rounding: 12 -> 8, 13 -> 16, -12 -> -8 (a remainder of 4 toward zero).
        {TRANSLATION, {12 << 13, 13 << 13, one, 0, 0, one}, 0, 1, BLOCK_8X8, 0, 0, 16, 8},
        {TRANSLATION, {-12 * 8192, -13 * 8192, one, 0, 0, one}, 0, 1, BLOCK_8X8, 0, 0, -16, -8},
    };
    for (const Case &c : cases) {
        WarpedMotionParams gm{};
        gm.wmtype = c.type;
        for (int k = 0; k < 6; ++k) gm.wmmat[k] = c.wmmat[k];
        const Mv mv = ryx_av1_get_gm_mv(&gm, c.hp, (BlockSize)c.bsize, c.mi_col, c.mi_row, c.fi);
        EXPECT_EQ(mv.x, c.x) << c.type << " " << c.bsize;
        EXPECT_EQ(mv.y, c.y) << c.type << " " << c.bsize;
    }
}

// With the mirrored shortcut, BWDREF's temporal entries are LAST's negated, which equals
// a direct projection when BWDREF lies as far ahead as LAST behind.
TEST(MvRefTemporal, MirroredProjectionEqualsDirectForMirroredDistances) {
    // results[0] holds the direct projection and results[1] the mirrored one, two arrays per block
    // in the order of the walk.
    std::vector<std::array<RefMvStackEntry, 8>> results[2];
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
        Settings s;
        s.tiles = false;
        // Both passes use the same seed, so the same block stands at the same index in both result
        // lists.
        World w(s, 11);
        w.run([&](World &world) {
            // The distances and flags are set at the block in the picture's corner, ahead of the
            // first stack build, and stay in force for the blocks after it.
            if (world.mi_row == 0 && world.mi_col == 0) {
                // LAST two pictures back, BWDREF two ahead.
                PictureControlSet *pcs = world.pic.pcs.get();
                const int cur = (int)world.pic.ppcs->cur_order_hint;
                // The step is the gap between the two frames, so the loop visits LAST_FRAME and
                // BWDREF_FRAME and nothing between them.
                for (int f = LAST_FRAME; f <= BWDREF_FRAME; f += BWDREF_FRAME - LAST_FRAME) {
                    ObjectWrapper *wr = pcs->ref_pic_ptr_array[reference_list_of(f)][reference_index_of(f)];
                    static_cast<ReferenceObject *>(wr->payload)->frame_info.order_hint = f == LAST_FRAME ? cur - 2
                                                                                                         : cur + 2;
                }
                // This flag is the one setting that differs between the passes; pred_structure is
                // the same in both.
                pcs->mirrored_tpl_projection           = (uint8_t)mirrored;
                world.pic.scs->static_config.pred_structure = 2;
            }
            world.setup_library_block();
            const uint8_t types[3] = {LAST_FRAME, BWDREF_FRAME, 8};
            ryx_av1_build_ref_mv_stacks(&world.pic.ctx, &world.pic.blk, &world.pic.geom, 0, 0, types, 3,
                                        world.pic.pcs.get());
            // The stacks of BWDREF and of type 8 are copied out because the next block's build
            // reuses the context. All eight entries are taken, whatever the count.
            for (int t = 0; t < 2; ++t) {
                std::array<RefMvStackEntry, 8> e;
                for (int k = 0; k < 8; ++k) e[k] = world.pic.ctx.ref_mv_stack[t ? 8 : BWDREF_FRAME][k];
                results[mirrored].push_back(e);
            }
        });
        // The comparison waits for the second pass. It stops at the shorter list so that it cannot
        // index past either, and the sizes are compared after the loop.
        if (mirrored)
            for (size_t i = 0; i < results[0].size() && i < results[1].size(); ++i)
                for (int k = 0; k < 8; ++k) {
                    ASSERT_EQ(results[0][i][k].this_mv.as_int, results[1][i][k].this_mv.as_int) << i << " " << k;
                    ASSERT_EQ(results[0][i][k].weight, results[1][i][k].weight);
                }
    }
    ASSERT_FALSE(results[1].empty());
    EXPECT_EQ(results[0].size(), results[1].size());
}

// The shortcut reaches the coded contexts and DRL indices: with it asked for,
// LAST, BWDREF and their pair still get the decoder's stacks, whether BWDREF
// lies as far ahead as LAST behind (the shortcut applies) or elsewhere
// (random distances, BWDREF sometimes in the past: it must not).
TEST(MvRefTemporal, StacksWithTheMirroredShortcutAskedForAreTheDecoders) {
    for (const bool mirrored_bwdref : {false, true})
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            Settings s;
            s.mirrored_bwdref = mirrored_bwdref;
            // Odd seeds allow high-precision MVs and even seeds do not, so each distance setting
            // is run twice with each precision.
            s.allow_hp        = (int)(seed & 1);
            World       w(s, 101 * seed);
            std::string error;
            w.run([&](World &world) {
                // The shortcut is requested before compare_block, whose stack build is what would
                // act on it.
                world.pic.pcs->mirrored_tpl_projection      = 1;
                world.pic.scs->static_config.pred_structure = 2;
                if (error.empty())
                    error = compare_block(world, {LAST_FRAME, BWDREF_FRAME, 8});
            });
            ASSERT_EQ(error, "") << (mirrored_bwdref ? "mirrored" : "random") << " distances, seed " << seed;
        }
}

TEST(MvRefModes, ModeMvsFromStack) {
    md_test::MdPicture pic;
    MacroBlockD        xd{};
    const int          single = LAST_FRAME, pair = 8;
    // The values spell out their origin: entry k of the single stack is 10k + 1, and the pair
    // holds 100 + k and 200 + k. An expected 31 is thus entry 3 of the single stack, and 202 is
    // entry 2 of the second list.
    for (int k = 0; k < 8; ++k) {
        pic.ctx.ref_mv_stack[single][k].this_mv.x = (int16_t)(10 * k + 1);
        pic.ctx.ref_mv_stack[pair][k].this_mv.x   = (int16_t)(100 + k);
        pic.ctx.ref_mv_stack[pair][k].comp_mv.x   = (int16_t)(200 + k);
    }
    // Four counted entries keep entry drl + 1 inside the stack for the largest index used, 2.
    xd.ref_mv_count[single] = 4;
    xd.ref_mv_count[pair]   = 4;
    // For each list, cand is the nearest MV, near the entry at drl + 1 (entry 1 for NEWMV), and
    // ref the MV that a new MV is coded against.
    struct Case {
        int      type, compound;
        uint32_t mode;
        int      drl;
        int16_t  cand0, cand1, near0, near1, ref0, ref1;
    };
    const int16_t keep = -7; // what the caller left in place
    // NEWMV with index 2 takes its reference from entry 2, which holds 21, while NEARMV with the
    // same index takes its near MV from entry 3, which holds 31. The global modes leave all six
    // values as they were.
    const Case    cases[] = {
        {single, 0, NEARESTMV, 0, 1, keep, 11, keep, 1, keep},
        {single, 0, NEARMV, 2, 1, keep, 31, keep, 1, keep},
        {single, 0, NEWMV, 2, 1, keep, 11, keep, 21, keep},
        {single, 0, GLOBALMV, 1, keep, keep, keep, keep, keep, keep},
        {pair, 1, NEAREST_NEARESTMV, 0, 100, 200, 101, 201, 100, 200},
        {pair, 1, NEW_NEWMV, 1, 100, 200, 102, 202, 101, 201},
        {pair, 1, NEAR_NEWMV, 1, 100, 200, 102, 202, 100, 202}, // the NEW part from entry d + 1
        {pair, 1, NEW_NEARMV, 0, 100, 200, 101, 201, 101, 200},
        {pair, 1, NEAREST_NEWMV, 2, 100, 200, 103, 203, 100, 202},
        {pair, 1, GLOBAL_GLOBALMV, 1, keep, keep, keep, keep, keep, keep},
    };
    for (const Case &c : cases) {
        Mv cand[2], nearm[2], ref[2];
        // Every output starts at the marker, so a list that the mode should not touch is seen to
        // be untouched.
        for (int l = 0; l < 2; ++l) cand[l].x = nearm[l].x = ref[l].x = keep;
        ryx_av1_get_mode_mvs_from_stack(&pic.ctx, &xd, c.type, c.compound, c.mode, c.drl, cand, nearm, ref);
        EXPECT_EQ(cand[0].x, c.cand0) << c.mode;
        EXPECT_EQ(cand[1].x, c.cand1) << c.mode;
        EXPECT_EQ(nearm[0].x, c.near0) << c.mode;
        EXPECT_EQ(nearm[1].x, c.near1) << c.mode;
        EXPECT_EQ(ref[0].x, c.ref0) << c.mode;
        EXPECT_EQ(ref[1].x, c.ref1) << c.mode;
    }
    // Nearest and near at the picture's precision; the invalid MV past the count.
    xd.ref_mv_count[single] = 1;
    Mv nearest, nearmv;
    // Without high precision the odd value 1 drops to 0. With one counted entry there is no near
    // MV, although entry 1 still holds 11.
    ryx_av1_get_nearest_near_mvs(0, pic.ctx.ref_mv_stack, &xd, single, &nearest, &nearmv, 0);
    EXPECT_EQ(nearest.x, 0);
    EXPECT_EQ(nearmv.as_int, INVALID_MV_WORD);
    pic.ctx.ref_mv_stack[single][0].this_mv.x = 13;
    // With integer MVs forced, 13 is 8 plus a remainder of 5, which is past the half, so it rounds
    // up to 16.
    ryx_av1_get_nearest_near_mvs(0, pic.ctx.ref_mv_stack, &xd, single, &nearest, &nearmv, 1);
    EXPECT_EQ(nearest.x, 16);
}

} // namespace
