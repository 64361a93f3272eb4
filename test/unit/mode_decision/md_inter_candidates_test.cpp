/*
 * Inter candidates: the vector registry (capacity, across modes, near
 * duplicates), the MV-difference limit, predictor counts, the 3x3
 * refinements, the bi-directional refinement's one-side and ratio rules,
 * the compound-type and motion-mode gates, the zero-motion fallback of an
 * inter picture, and the reference set-up of a block (ME candidate lists,
 * pruning per injection kind, predictor distortions).
 */
#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "support/log_capture.h"
#include "common/macroblockd.h"
#include "mode_decision/md_inter_candidates.h"
#include "mode_decision/md_inter_modes.h"
#include "mode_decision/md_intra_candidates.h"
#include "support/md_me_results_fixture.h"
#include "mode_decision/md_mv_search.h"
#include "mode_decision/md_refs.h"
#include "prediction/mvref.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"
#include "support/test_buffer_utils.h"

namespace {

// Both components are narrowed to 16 bits, so arguments must already fit. The largest magnitude
// passed below is 8000 + 16384 = 24384, which does.
Mv mv(int x, int y) {
    Mv m;
    m.x = (int16_t)x;
    m.y = (int16_t)y;
    return m;
}

/* A picture with motion-estimation results for one 64x64 area and a block of it. */
struct InterFixture : PictureSet {
    ModeDecisionContext                ctx{};
    MdBlock                            blk{};
    MacroBlockD                        xd{};
    // The backing store has 2000 entries while the context is told 1225, so the injectors' own
    // limits stop them before the vector's end.
    std::vector<ModeDecisionCandidate> cands = std::vector<ModeDecisionCandidate>(2000);
    const BlockGeometryTable          *table = nullptr;
    // Must be declared ahead of the three references after it: members are initialised in
    // declaration order, and those references bind to vectors inside this object.
    MeResultsFixture                   mer{ppcs.get()};
    std::vector<uint8_t>              &counts = mer.counts;
    std::vector<uint8_t>              &bytes  = mer.bytes;
    std::vector<Mv>                   &mvs    = mer.mvs;
    InterFixture() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        table                              = build_block_geometry_table(8);
        ctx.candidates                     = cands.data();
        // From here on the context points into the fixture's own members (cands, blk and, through
        // blk, xd). A copied or moved fixture would still point at the old object, so each test
        // builds its own in place.
        ctx.current_block                  = &blk;
        blk.mbd                            = &xd;
        ctx.rate_est_off                   = 1; // predictors stay zero
        ctx.candidate_capacity             = 1225;
        ppcs->pd_signals.max_md_cand_count = 1225;
        // Every reference and pair may be used, unless a test drops some.
        ctx.tot_ref_frame_types = 28;
        // Type t is stored at position t - 1, so the list reads 1 to 28 in order. A test that
        // narrows the list overwrites its head and lowers tot_ref_frame_types, and the entries
        // behind the new count stay in the array.
        for (uint8_t t = 1; t <= 28; ++t) ctx.ref_frame_type_arr[t - 1] = t;
        picture(8, 1, false);
        use_block(BLOCK_16X16);
    }
    // This is a separate void method because ASSERT_NE returns from the enclosing function and
    // cannot be used in a constructor. On failure only this method is left; the caller goes on
    // with a null geometry.
    void use_block(BlockSize bsize) {
        ctx.current_geometry = geometry_of(table, bsize);
        ASSERT_NE(ctx.current_geometry, nullptr) << "no block of size " << (int)bsize;
    }
    /* ME candidates of the block (block index 0): bytes and whole-pel vectors per (list, index). */
    void set_me(std::vector<uint8_t> c) {
        counts[0] = (uint8_t)c.size();
        for (size_t i = 0; i < c.size(); ++i) bytes[i] = c[i];
    }
    // Vectors lie in groups of four per list: (list 0, index 1) is entry 1 and (list 1, index 2)
    // is entry 6. me_dist, best_mvp_dist and the pruning flags use the same slot numbering.
    void set_me_mv(uint8_t list, uint8_t index, Mv v) { mvs[index + 4 * list] = v; }
    // Copies the first n candidates so that a test can range over them; n must not exceed the size
    // of cands.
    std::vector<ModeDecisionCandidate> take(uint32_t n) { return {cands.begin(), cands.begin() + n}; }
};

/* As motion estimation writes them: a single reference repeats its index in both fields. */
uint8_t single(uint8_t list, uint8_t index) {
    // Direction in bits 0-1 (equal to the list for a single reference), the index in bits 2-3 and
    // again in bits 4-5, the list in bit 7. For example single(1, 2) = 1 + 8 + 32 + 128 = 169.
    return (uint8_t)(list | (index << 2) | (index << 4) | (list << 7));
}
uint8_t pair(uint8_t l0, uint8_t i0, uint8_t l1, uint8_t i1) {
    // Direction 2 marks a pair. The two indices take bits 2-3 and 4-5, the two lists bits 6 and 7,
    // so pair(0, 1, 1, 2) = 2 + 4 + 32 + 128 = 166. With both list bits clear the pair lies wholly
    // in list 0.
    return (uint8_t)(2 | (i0 << 2) | (i1 << 4) | (l0 << 6) | (l1 << 7));
}

// The limit is inclusive and applies to each component by itself: a difference of 16384 passes in
// either direction, 16385 fails, and two components at the limit together still pass.
TEST(MdInterCandidatesTest, MvDifferenceLimit) {
    struct Case {
        int  dx, dy;
        bool kept;
    } cases[] = {{16384, 0, true}, {16385, 0, false}, {0, -16384, true}, {0, -16385, false}, {-16384, 16384, true}};
    // The two predictors differ, so a check that compared the second vector with the first
    // predictor would give other answers for the compound cases.
    const Mv pred[2] = {mv(-8000, 8000), mv(100, -100)};
    for (const Case &c : cases) {
        const Mv v = mv(pred[0].x + c.dx, pred[0].y + c.dy);
        EXPECT_EQ(is_mv_diff_in_range(pred, v, v, 0), c.kept) << c.dx << "," << c.dy;
        // A compound pair is judged on both members.
        const Mv w = mv(pred[1].x + c.dx, pred[1].y + c.dy);
        EXPECT_EQ(is_mv_diff_in_range(pred, pred[0], w, 1), c.kept) << c.dx << "," << c.dy;
        // The same second vector is ignored once the compound flag is 0, even in the rows where it
        // lies out of range.
        EXPECT_TRUE(is_mv_diff_in_range(pred, pred[0], w, 0));
    }
    // The validity bound is exclusive, unlike the difference limit above: 16383 is the largest
    // accepted magnitude, and 16384 is refused with either sign.
    EXPECT_TRUE(is_mv_valid(mv(16383, -16383)));
    EXPECT_FALSE(is_mv_valid(mv(16384, 0)));
    EXPECT_FALSE(is_mv_valid(mv(0, -16384)));
}

TEST(MdInterCandidatesTest, NewVectorFromMotionEstimationMustBeCodable) {
    // With rate estimation off the predictor is the zero vector; 2048 whole
    // pels is 16384 eighth pels, one past the largest codable component.
    struct Case {
        int     x;
        // With the check off, the vector of 2048 whole pels is injected although it is one past
        // the limit; the last row covers this.
        uint8_t check;
        bool    added;
    } cases[] = {{2047, 1, true}, {-2047, 1, true}, {2048, 1, false}, {-2048, 1, false}, {2048, 0, true}};
    for (const Case &c : cases) {
        InterFixture f;
        f.ctx.inter.inject.mv_diff_check = c.check;
        f.set_me({single(0, 0)});
        f.set_me_mv(0, 0, mv(c.x, 0));
        uint32_t n = 0;
        inject_me_new_candidates(f.pcs.get(), &f.ctx, &n, 0);
        EXPECT_EQ(n, c.added ? 1u : 0u) << c.x;
        if (c.added) {
            EXPECT_EQ(f.cands[0].block_mi.pred_mode, (uint32_t)NEWMV);
            // Motion estimation delivers whole pels and the injector scales them by 8, so 2047
            // becomes 16376 and 2048 becomes 16384, which still fits the 16-bit component.
            EXPECT_EQ(f.cands[0].block_mi.mv[0].x, c.x * 8);
            EXPECT_EQ(f.cands[0].block_mi.ref_frame[0], LAST_FRAME);
            EXPECT_EQ(f.cands[0].block_mi.ref_frame[1], NONE_FRAME);
        }
    }
}

// The registry compares vector and reference type, not the mode; and it
// never grows past its capacity, also when the candidate limit stops the count.
TEST(MdInterCandidatesTest, RegistryAcrossModesAndAtCapacity) {
    InterFixture f;
    // Registry vectors are in eighth pels, so this entry equals the whole-pel vector (5, -1) that
    // motion estimation delivers further down: 5 x 8 = 40 and -1 x 8 = -8.
    register_injected_mv(&f.ctx, mv(40, -8), mv(0, 0), LAST_FRAME); // a NEARESTMV of LAST
    EXPECT_TRUE(is_mv_injected(&f.ctx, mv(40, -8), mv(0, 0), LAST_FRAME));
    EXPECT_TRUE(is_mv_injected(&f.ctx, mv(40, -8), mv(5, 5), LAST_FRAME)); // second vector ignored for singles
    EXPECT_FALSE(is_mv_injected(&f.ctx, mv(40, -8), mv(0, 0), LAST2_FRAME));
    EXPECT_FALSE(is_mv_injected(&f.ctx, mv(40, 0), mv(0, 0), LAST_FRAME));
    // Both references get the same vector. LAST must be dropped as already registered, while LAST2
    // must survive because its reference type differs.
    f.set_me({single(0, 0), single(0, 1)});
    f.set_me_mv(0, 0, mv(5, -1)); // the registered vector, whole pels
    f.set_me_mv(0, 1, mv(5, -1));
    uint32_t n = 0;
    inject_me_new_candidates(f.pcs.get(), &f.ctx, &n, 0);
    ASSERT_EQ(n, 1u); // LAST2 only
    EXPECT_EQ(f.cands[0].block_mi.ref_frame[0], LAST2_FRAME);

    // A candidate limit of 3 and a registry capacity of 4: the 3x3 refinement
    // offers eight vectors; two are counted, and the registry holds four.
    InterFixture g;
    // The two limits differ on purpose: the candidate count stops at 2, one below the limit of 3,
    // while the registry goes on to its own capacity of 4. The remaining offered vectors must not
    // be written past that.
    g.ppcs->pd_signals.max_md_cand_count = 3;
    g.ctx.candidate_capacity             = 4;
    g.ctx.inter.inject.unipred_3x3       = 1;
    g.set_me({single(0, 0)});
    g.set_me_mv(0, 0, mv(10, 10));
    LogCapture log;
    uint32_t   m = 0;
    inject_unipred_3x3_candidates(g.pcs.get(), &g.ctx, &m);
    EXPECT_EQ(m, 2u);
    EXPECT_EQ(g.ctx.mv_registry_count, 4u);
    // Each of the four entries must have been filled by the refinement of LAST; an entry counted
    // but not written would show another type here.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g.ctx.inter.registry[i].ref_type, LAST_FRAME);
}

TEST(MdInterCandidatesTest, NearDuplicatePairs) {
    const uint8_t t = 8; // LAST + BWDREF
    struct Case {
        Mv      a0, a1, b0, b1;
        uint8_t dup;
    } cases[] = {
        // All components above 64: a summed difference of 7 is a duplicate, 8 is not.
        {mv(100, 100), mv(-100, 100), mv(103, 104), mv(-100, 100), 1},
        {mv(100, 100), mv(-100, 100), mv(104, 104), mv(-100, 100), 0},
        // A component of magnitude 64: only an exact match counts.
        {mv(65, 100), mv(-100, 100), mv(64, 100), mv(-100, 100), 0},
        {mv(64, 100), mv(-100, 100), mv(64, 100), mv(-100, 100), 1},
        {mv(100, 100), mv(-65, 100), mv(101, 100), mv(-65, 100), 1},
    };
    for (const Case &c : cases) {
        InterFixture f;
        // The distance bound is exclusive and sums the component differences: (100, 100) against
        // (103, 104) gives 3 + 4 = 7, a duplicate, and against (104, 104) gives 8, not one. The
        // tolerance applies only when the components exceed the magnitude of 64, so 65 against 64
        // is kept apart although the difference is 1.
        f.ctx.inter.inject.dup_distance  = 8;
        f.ctx.inter.inject.dup_magnitude = 64;
        register_injected_mv(&f.ctx, c.a0, c.a1, t);
        EXPECT_EQ(is_mv_injected(&f.ctx, c.b0, c.b1, t), c.dup) << c.b0.x << "," << c.b0.y;
        EXPECT_FALSE(is_mv_injected(&f.ctx, c.b0, c.b1, 9)); // another pair type
        // A distance of 0 turns the tolerance off on the same registry entry. The first row thus
        // changes from duplicate to distinct, while the row with identical vectors stays a
        // duplicate. Comparing as_int covers x and y at once.
        f.ctx.inter.inject.dup_distance = 0; // off: exact matches only
        EXPECT_EQ(is_mv_injected(&f.ctx, c.b0, c.b1, t), c.a0.as_int == c.b0.as_int && c.a1.as_int == c.b1.as_int);
    }
}

// For NEWMV and NEW_NEWMV the rows give the stack size held between 1 and 3, so 0 gives 1 and 8
// gives 3. Modes with a NEAR member give one less than the stack size, held to the same range,
// because the first entry is the NEAREST one: 2 gives 1 and 5 gives 3. NEARESTMV, GLOBALMV and
// NEAREST_NEWMV have no index to choose and give 0.
TEST(MdInterCandidatesTest, PredictorCounts) {
    struct Case {
        uint8_t  stack;
        uint32_t mode;
        uint8_t  want;
    } cases[] = {{0, NEWMV, 1},      {1, NEWMV, 1},      {2, NEWMV, 2},      {3, NEW_NEWMV, 3},   {8, NEWMV, 3},
                 {2, NEARMV, 1},     {3, NEARMV, 2},     {5, NEARMV, 3},     {3, NEAR_NEWMV, 2},  {4, NEW_NEARMV, 3},
                 {2, NEAR_NEARMV, 1}, {5, NEARESTMV, 0}, {5, GLOBALMV, 0},   {5, NEAREST_NEWMV, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(get_drl_candidate_count(c.stack, c.mode), c.want) << (int)c.stack << " " << c.mode;
}

// Level 1 tries all eight neighbours, levels 2 and 3 the four that change one component. The step
// is 1 with high-precision vectors and 2 without, since an odd component cannot be coded then.
TEST(MdInterCandidatesTest, UniPredictionRefinementOffsets) {
    struct Case {
        uint8_t level, hp;
        std::vector<std::pair<int, int>> offsets;
    } cases[] = {
        {1, 1, {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}}},
        {1, 0, {{-2, 0}, {-2, 2}, {0, 2}, {2, 2}, {2, 0}, {2, -2}, {0, -2}, {-2, -2}}},
        {2, 1, {{-1, 0}, {0, 1}, {1, 0}, {0, -1}}},
        {3, 0, {{-2, 0}, {0, 2}, {2, 0}, {0, -2}}},
    };
    for (const Case &c : cases) {
        InterFixture f;
        f.ppcs->frm_hdr.allow_high_precision_mv = c.hp;
        f.ctx.inter.inject.unipred_3x3          = c.level;
        f.set_me({single(1, 2)});
        // The centre becomes (-24, 56) after scaling by 8; list 1, index 2 is ALTREF. The first
        // candidate of the first row is therefore (-25, 56).
        f.set_me_mv(1, 2, mv(-3, 7));
        uint32_t n = 0;
        inject_unipred_3x3_candidates(f.pcs.get(), &f.ctx, &n);
        // Must be fatal: the loop indexes the expected offsets by candidate number, and the order
        // of the steps is checked as well as the set.
        ASSERT_EQ(n, c.offsets.size()) << "level " << (int)c.level;
        for (uint32_t i = 0; i < n; ++i) {
            const BlockModeInfo &mi = f.cands[i].block_mi;
            EXPECT_EQ(mi.pred_mode, (uint32_t)NEWMV);
            EXPECT_EQ(mi.ref_frame[0], ALTREF_FRAME);
            EXPECT_EQ(mi.mv[0].x, -24 + c.offsets[i].first);
            EXPECT_EQ(mi.mv[0].y, 56 + c.offsets[i].second);
        }
    }
}

// Each pair yields four candidates for each side varied, the second member's before the first's.
// With one_side set, only the member with the larger distortion is varied, and a tie goes to the
// second. The ratio rule ends the whole injector, not just one pair: in the last row |1000 - 500|
// x 100 = 50000 exceeds 10 x 1000 = 10000, so the second pair gives nothing either.
TEST(MdInterCandidatesTest, BiPredictionRefinementSidesAndRatio) {
    struct Case {
        uint8_t  one_side;
        uint32_t d0, d1;
        uint8_t  ratio;
        uint32_t pairs; // candidates before the ratio rule stops the injector
        // 1 where the second vector moves, 0 where the first does; the length is the expected
        // number of candidates.
        std::vector<int> varied; // member varied, per candidate
    } cases[] = {
        {1, 500, 500, 255, 1, {1, 1, 1, 1}},       // equal distortions: the second member
        {1, 900, 500, 255, 1, {0, 0, 0, 0}},       // the larger distortion is the first member's
        {0, 500, 500, 255, 1, {1, 1, 1, 1, 0, 0, 0, 0}},
        {1, 500, 500, 10, 2, {1, 1, 1, 1, 1, 1, 1, 1}}, // the second pair passes the ratio too
        {1, 1000, 500, 10, 2, {}},                   // |d0 - d1| x 100 > 10 x d0: stops at once
    };
    for (const Case &c : cases) {
        InterFixture f;
        f.ppcs->frm_hdr.allow_high_precision_mv = 1;
        f.ppcs->frm_hdr.reference_mode          = REFERENCE_MODE_SELECT;
        f.ctx.inter.inject.bipred_3x3           = 1;
        f.ctx.inter.inject.bipred_3x3_one_side  = c.one_side;
        f.ctx.inter.inject.bipred_3x3_ratio     = c.ratio;
        std::vector<uint8_t> me = {pair(0, 0, 1, 0)};
        if (c.pairs == 2)
            me.push_back(pair(0, 1, 1, 1));
        f.set_me(me);
        f.set_me_mv(0, 0, mv(1, 2));
        f.set_me_mv(1, 0, mv(-3, -4));
        f.set_me_mv(0, 1, mv(5, 5));
        f.set_me_mv(1, 1, mv(6, 6));
        // Entries 0 and 4 belong to the first pair (index 0 of each list), 1 and 5 to the second.
        // Both pairs get the same distortions, so they meet the same side and ratio decisions.
        f.ctx.inter.me_dist[0] = c.d0;
        f.ctx.inter.me_dist[4] = c.d1;
        f.ctx.inter.me_dist[1] = c.d0;
        f.ctx.inter.me_dist[5] = c.d1;
        uint32_t n = 0;
        inject_bipred_3x3_candidates(f.pcs.get(), &f.ctx, &n);
        ASSERT_EQ(n, c.varied.size()) << c.d0 << " " << c.d1;
        for (uint32_t i = 0; i < n; ++i) {
            const BlockModeInfo &mi   = f.cands[i].block_mi;
            // Four candidates belong to each pair in the two-pair rows, so numbers 4 to 7 come
            // from the second pair.
            const bool           second = i >= 4 && c.pairs == 2;
            // The centres are the whole-pel vectors times 8, for example (-3, -4) becomes (-24,
            // -32).
            const Mv base0 = second ? mv(40, 40) : mv(8, 16), base1 = second ? mv(48, 48) : mv(-24, -32);
            EXPECT_EQ(mi.pred_mode, (uint32_t)NEW_NEWMV);
            EXPECT_EQ(mi.compound_type, 0u);
            // The member that is not varied must keep its centre exactly, while the other must
            // differ from it. This catches a candidate that moves both members or repeats the
            // unrefined pair.
            if (c.varied[i]) {
                EXPECT_EQ(mi.mv[0].as_int, base0.as_int) << i;
                EXPECT_NE(mi.mv[1].as_int, base1.as_int) << i;
            } else {
                EXPECT_NE(mi.mv[0].as_int, base0.as_int) << i;
                EXPECT_EQ(mi.mv[1].as_int, base1.as_int) << i;
            }
        }
    }
}

TEST(MdInterCandidatesTest, CompoundTypeCountsAndRestriction) {
    EXPECT_EQ(compound_type_count(4, BLOCK_64X64), 3); // no wedge bits: average, distance, difference
    EXPECT_EQ(compound_type_count(4, BLOCK_8X32), 4);
    // A requested level below what the block size offers is returned as it is, here 2 and then 1.
    EXPECT_EQ(compound_type_count(2, BLOCK_64X64), 2);
    EXPECT_EQ(compound_type_count(1, BLOCK_8X8), 1);

    InterFixture f;
    f.ctx.inter.compound.neighbour_restriction = 1;
    // The neighbours live in this test and are reached through the pointers stored in xd. The loop
    // rewrites left in place, and above stays intra throughout, so it can never supply a matching
    // reference.
    MbModeInfo above{}, left{};
    above.block_mi.pred_mode    = DC_PRED; // intra
    above.block_mi.ref_frame[0] = INTRA_FRAME;
    f.xd.above_mbmi             = &above;
    f.xd.left_mbmi              = &left;
    struct Case {
        uint8_t  up, lf;
        uint32_t left_mode;
        int8_t   left_refs[2];
        int8_t   r0, r1;
        uint8_t  want;
    } cases[] = {
        {1, 1, NEARESTMV, {LAST_FRAME, NONE_FRAME}, LAST2_FRAME, LAST3_FRAME, 1}, // same list
        {1, 0, NEARESTMV, {LAST_FRAME, NONE_FRAME}, LAST_FRAME, BWDREF_FRAME, 1}, // left gone, above intra
        {0, 0, NEARESTMV, {LAST_FRAME, NONE_FRAME}, LAST_FRAME, BWDREF_FRAME, 0}, // no neighbour
        {1, 1, NEWMV, {BWDREF_FRAME, NONE_FRAME}, LAST_FRAME, BWDREF_FRAME, 0},  // left single matches
        {1, 1, NEW_NEWMV, {LAST_FRAME, ALTREF_FRAME}, LAST_FRAME, BWDREF_FRAME, 1}, // left pair differs, above intra
        {1, 1, NEW_NEWMV, {LAST_FRAME, BWDREF_FRAME}, LAST_FRAME, BWDREF_FRAME, 0},
    };
    for (const Case &c : cases) {
        // The availability flags decide whether a neighbour counts, not the pointers, which stay
        // set in every row. With both flags 0 nothing is known about the surroundings and the
        // search stays open; with only the intra neighbour left it is restricted.
        f.xd.up_available         = c.up;
        f.xd.left_available       = c.lf;
        left.block_mi.pred_mode    = c.left_mode;
        left.block_mi.ref_frame[0] = c.left_refs[0];
        left.block_mi.ref_frame[1] = c.left_refs[1];
        EXPECT_EQ(is_compound_search_restricted(&f.ctx, c.r0, c.r1), c.want)
            << (int)c.r0 << "," << (int)c.r1 << " left mode " << c.left_mode;
    }
    f.ctx.inter.compound.neighbour_restriction = 0;
    // With the restriction off, even the same-list pair that the first row refuses is let through.
    EXPECT_EQ(is_compound_search_restricted(&f.ctx, LAST2_FRAME, LAST3_FRAME), 0);
}

TEST(MdInterCandidatesTest, MotionModeGates) {
    InterFixture f;
    const int8_t single_ref[2] = {LAST_FRAME, NONE_FRAME};
    // The block limit lies between 32x32, which is accepted, and 64x64, which is not. A compound
    // mode is refused even if its reference pair names a single reference, and a first argument of
    // 0 refuses everything else unchanged.
    EXPECT_FALSE(is_interintra_candidate_allowed(1, BLOCK_64X64, NEWMV, single_ref));
    EXPECT_TRUE(is_interintra_candidate_allowed(1, BLOCK_32X32, NEWMV, single_ref));
    EXPECT_TRUE(is_interintra_candidate_allowed(1, BLOCK_8X8, GLOBALMV, single_ref));
    EXPECT_FALSE(is_interintra_candidate_allowed(1, BLOCK_8X8, NEAREST_NEARESTMV, single_ref));
    EXPECT_FALSE(is_interintra_candidate_allowed(0, BLOCK_8X8, NEWMV, single_ref));
    // All conditions for OBMC and warped motion are met first, so each refusal below comes from
    // the one thing changed in that call.
    f.ppcs->frm_hdr.is_motion_mode_switchable = 1;
    f.ppcs->frm_hdr.allow_warped_motion       = 1;
    f.ctx.inter.motion.obmc_level             = 1;
    f.ctx.inter.motion.obmc_max_side          = 128;
    f.ctx.inter.motion.warp                   = 1;
    f.ctx.overlappable_neighbors              = 1;
    EXPECT_TRUE(is_obmc_allowed(f.pcs.get(), &f.ctx, BLOCK_16X16, 0, LAST_FRAME, NONE_FRAME, NEWMV));
    // The shorter side of 4 rules the block out, although its longer side is 16 and lies well
    // under obmc_max_side.
    EXPECT_FALSE(is_obmc_allowed(f.pcs.get(), &f.ctx, BLOCK_4X16, 0, LAST_FRAME, NONE_FRAME, NEWMV));
    EXPECT_FALSE(is_obmc_allowed(f.pcs.get(), &f.ctx, BLOCK_16X16, 0, LAST_FRAME, ALTREF_FRAME, NEW_NEWMV));
    // GLOBALMV on a rotation-zoom model: only with integer MVs forced.
    f.ppcs->global_motion[LAST_FRAME].wmtype = ROTZOOM;
    EXPECT_FALSE(is_obmc_allowed(f.pcs.get(), &f.ctx, BLOCK_16X16, 0, LAST_FRAME, NONE_FRAME, GLOBALMV));
    f.ppcs->force_integer_mv = 1;
    EXPECT_TRUE(is_obmc_allowed(f.pcs.get(), &f.ctx, BLOCK_16X16, 0, LAST_FRAME, NONE_FRAME, GLOBALMV));
    // This switch is honoured only when the fourth argument is 0; the same call with 1 ignores it
    // and still allows OBMC.
    f.ctx.inter.motion.obmc_injection_off = 1;
    EXPECT_FALSE(is_obmc_allowed(f.pcs.get(), &f.ctx, BLOCK_16X16, 0, LAST_FRAME, NONE_FRAME, NEWMV));
    EXPECT_TRUE(is_obmc_allowed(f.pcs.get(), &f.ctx, BLOCK_16X16, 1, LAST_FRAME, NONE_FRAME, NEWMV));
    EXPECT_TRUE(is_warp_allowed(f.pcs.get(), &f.ctx));
    // is_warp_allowed takes no size and reads the context's current geometry, so the block itself
    // has to be changed. The fixture starts with 16x16, for which the call above succeeds.
    f.use_block(BLOCK_4X16);
    EXPECT_FALSE(is_warp_allowed(f.pcs.get(), &f.ctx));
    // Filter intra needs both sides at most 32 in these cases, a third argument of 0 and DC_PRED;
    // each refusal below breaks one of these conditions.
    EXPECT_TRUE(ryx_filter_intra_allowed(1, BLOCK_32X32, 0, DC_PRED));
    EXPECT_FALSE(ryx_filter_intra_allowed(1, BLOCK_32X64, 0, DC_PRED));
    EXPECT_FALSE(ryx_filter_intra_allowed(1, BLOCK_16X16, 2, DC_PRED));
    EXPECT_FALSE(ryx_filter_intra_allowed(1, BLOCK_16X16, 0, V_PRED));
}

TEST(MdInterCandidatesTest, CompoundTypeSetter) {
    InterFixture          f;
    ModeDecisionCandidate c{};
    // The calls share one candidate, so each must fully replace the state of the one before. Type
    // 1 leaves both index flags clear, and type 0 then has to set MI_FLAG_COMPOUND_IDX without
    // setting MI_FLAG_COMP_GROUP_IDX.
    set_compound_type(f.pcs.get(), &f.ctx, &c, 1);
    EXPECT_EQ(c.block_mi.compound_type, (uint32_t)COMPOUND_DISTANCE);
    EXPECT_EQ(c.block_mi.flags & (MI_FLAG_COMP_GROUP_IDX | MI_FLAG_COMPOUND_IDX), 0);
    set_compound_type(f.pcs.get(), &f.ctx, &c, 0);
    EXPECT_EQ(c.block_mi.compound_type, (uint32_t)COMPOUND_AVERAGE);
    EXPECT_EQ(c.block_mi.flags & (MI_FLAG_COMP_GROUP_IDX | MI_FLAG_COMPOUND_IDX), MI_FLAG_COMPOUND_IDX);
    LogCapture log;
    // A type outside the known ones is logged, and the candidate keeps a valid type instead of
    // storing the 7.
    set_compound_type(f.pcs.get(), &f.ctx, &c, 7);
    EXPECT_NE(log.text().find("not used comp type"), std::string::npos);
    EXPECT_EQ(c.block_mi.compound_type, (uint32_t)COMPOUND_AVERAGE);
}

// An inter picture whose block gets no candidate from any injector keeps a
// zero-motion NEWMV candidate on LAST.
// With the MVP-skip enable, a block whose neighbours are both intra gets no
// NEW_NEWMV pair from motion estimation; its single NEWMV candidates stay.
TEST(MdInterCandidatesTest, MvpSkipDropsTheMotionEstimationPair) {
    // Only the combination of the enable and two intra neighbours drops the pair; either flag
    // alone changes nothing. The two single candidates are offered in every row, which shows that
    // the rule looks at pairs and does not end the injection.
    struct Case {
        uint8_t enable, both_intra;
        bool    pair;
    } cases[] = {{0, 0, true}, {0, 1, true}, {1, 0, true}, {1, 1, false}};
    for (const Case &c : cases) {
        InterFixture f;
        f.ctx.inter.inject.mvp_skip_enable = c.enable;
        f.ctx.inter.mvp_skip               = c.both_intra;
        f.set_me({single(0, 0), single(1, 0), pair(0, 0, 1, 0)});
        f.set_me_mv(0, 0, mv(3, 1));
        f.set_me_mv(1, 0, mv(-2, 4));
        uint32_t n = 0;
        inject_me_new_candidates(f.pcs.get(), &f.ctx, &n, 1);
        uint32_t singles = 0, pairs = 0;
        for (const ModeDecisionCandidate &k : f.take(n)) {
            // The comparisons add 0 or 1, so both sums count the candidates of their mode wherever
            // they stand in the list.
            singles += k.block_mi.pred_mode == NEWMV;
            pairs += k.block_mi.pred_mode == NEW_NEWMV;
        }
        EXPECT_EQ(singles, 2u) << (int)c.enable << (int)c.both_intra;
        EXPECT_EQ(pairs, c.pair ? 1u : 0u) << (int)c.enable << (int)c.both_intra;
    }
}

// A picture shown before a switch frame drops the references to it from its
// list (here LAST2), though motion estimation searched them: no injector of
// motion-estimation vectors offers a candidate of a dropped reference, whose
// vector stacks and mode contexts the block never built.
TEST(MdInterCandidatesTest, MotionEstimationCandidatesStayWithinTheBlocksList) {
    InterFixture f;
    int8_t       last_bwd[2] = {LAST_FRAME, BWDREF_FRAME}, last2_bwd[2] = {LAST2_FRAME, BWDREF_FRAME};
    const uint8_t kept[]     = {LAST_FRAME, BWDREF_FRAME, (uint8_t)ref_frame_type_from_pair(last_bwd)};
    // The constructor's later types, among them the pair (LAST2, BWDREF), still sit behind these
    // three entries. Only the lowered count excludes them, so a lookup must not search the whole
    // array.
    f.ctx.tot_ref_frame_types = 3;
    memcpy(f.ctx.ref_frame_type_arr, kept, sizeof(kept));
    f.ppcs->frm_hdr.reference_mode       = REFERENCE_MODE_SELECT;
    f.ctx.inter.inject.unipred_3x3       = 1;
    f.ctx.inter.inject.bipred_3x3        = 1;
    f.ctx.inter.inject.bipred_3x3_ratio  = 255;
    // The two entries that name LAST2 stand between the kept ones, so an injector that stopped at
    // the first dropped reference, instead of skipping it, would miss the pair (LAST, BWDREF).
    f.set_me({single(0, 0), single(0, 1), pair(0, 1, 1, 0), pair(0, 0, 1, 0)});
    f.set_me_mv(0, 0, mv(3, 1));
    f.set_me_mv(0, 1, mv(-5, 2));
    f.set_me_mv(1, 0, mv(-2, 4));
    uint32_t n = 0;
    inject_me_new_candidates(f.pcs.get(), &f.ctx, &n, 1);
    // The injectors append to the same counter, so the first result has to be saved before the
    // refinements add to it: 2, then 2 + 8 = 10, then 10 + 8 = 18.
    const uint32_t after_new = n;
    inject_unipred_3x3_candidates(f.pcs.get(), &f.ctx, &n);
    inject_bipred_3x3_candidates(f.pcs.get(), &f.ctx, &n);
    EXPECT_EQ(after_new, 2u) << "LAST and (LAST, BWDREF)";
    EXPECT_EQ(n, 2u + 8u + 8u) << "eight around LAST, four on each side of (LAST, BWDREF)";
    const int32_t dropped_pair = ref_frame_type_from_pair(last2_bwd);
    for (const ModeDecisionCandidate &c : f.take(n)) {
        EXPECT_NE(c.block_mi.ref_frame[0], LAST2_FRAME);
        // Checking the pair type as well as the first reference also catches a dropped reference
        // that was carried into a compound candidate.
        EXPECT_NE(ref_frame_type_from_pair(c.block_mi.ref_frame), dropped_pair);
    }
}

TEST(MdInterCandidatesTest, InterPictureFallsBackToZeroMotion) {
    InterFixture f;
    f.ctx.ctrls.cand_count.m_th = 255;
    // LAST is the sole listed type and no motion-estimation candidates are set up, so the
    // injectors find nothing to offer and the fallback must fill slot 0.
    f.ctx.tot_ref_frame_types   = 1;
    f.ctx.ref_frame_type_arr[0] = LAST_FRAME;
    uint32_t n                  = 0;
    EXPECT_EQ(generate_md_candidates(f.pcs.get(), &f.ctx, &n), 0);
    ASSERT_EQ(n, 1u);
    const ModeDecisionCandidate &c = f.cands[0];
    EXPECT_EQ(c.block_mi.pred_mode, (uint32_t)NEWMV);
    EXPECT_EQ(c.block_mi.ref_frame[0], LAST_FRAME);
    EXPECT_EQ(c.block_mi.ref_frame[1], NONE_FRAME);
    EXPECT_EQ(c.block_mi.mv[0].as_int, 0u);
    EXPECT_EQ(c.cand_class, (uint32_t)CAND_CLASS_NEW_MV);
    // With the reference filter on and LAST no longer in the list, the list-1 form.
    f.ppcs->pd_signals.ref_pruning_flag = 1;
    // The fallback does not take the listed reference: ALTREF is listed, yet the candidate uses
    // index 0 of list 1, BWDREF.
    f.ctx.ref_frame_type_arr[0]          = ALTREF_FRAME;
    // n still holds 1 from the first call. A result of 1 again means that generation restarts the
    // count and does not append.
    EXPECT_EQ(generate_md_candidates(f.pcs.get(), &f.ctx, &n), 0);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(f.cands[0].block_mi.ref_frame[0], BWDREF_FRAME);
}

// A single reference is matched on its list and index, a pair on either member. Byte 3 has list
// and index bits of zero, so a decoder that ignored the direction would take it for (list 0, index
// 0).
TEST(MdInterCandidatesTest, MeCandidateBytes) {
    struct Case {
        uint8_t byte, list, index, holds;
    } cases[] = {
        {single(0, 2), 0, 2, 1}, {single(0, 2), 1, 2, 0}, {single(1, 1), 1, 1, 1}, {single(1, 1), 0, 1, 0},
        {pair(0, 1, 1, 2), 0, 1, 1}, {pair(0, 1, 1, 2), 1, 2, 1}, {pair(0, 1, 1, 2), 1, 1, 0},
        {pair(0, 0, 0, 3), 0, 3, 1}, // a same-list pair names both members in list 0
        {3, 0, 0, 0},               // direction 3 names nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(me_candidate_holds(c.byte, c.list, c.index), c.holds) << std::hex << (int)c.byte;
    EXPECT_EQ(ryx_get_ref_frame_type(0, 3), GOLDEN_FRAME);
    EXPECT_EQ(ryx_get_ref_frame_type(1, 0), BWDREF_FRAME);
    EXPECT_EQ(ryx_get_ref_frame_type(1, 2), ALTREF_FRAME);
}

TEST(MdRefsTest, DecodedMeCandidateLists) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t             slice;
        uint8_t              l0, l1;
        std::vector<uint8_t> want;
    } cases[] = {
        // Direction 3 adds nothing; the bytes after it still count.
        {{single(0, 1), 3, single(1, 0)}, 1, 1, 1, {LAST2_FRAME, BWDREF_FRAME}},
        // Pairs only on an inter picture: LAST, BWDREF and their pair are added.
        {{pair(0, 1, 1, 2)}, 0, 2, 3, {8 + 4 * 2 + 1, LAST_FRAME, BWDREF_FRAME, 8}},
        {{single(0, 0), single(1, 0), pair(0, 0, 1, 0)}, 0, 1, 1, {LAST_FRAME, BWDREF_FRAME, 8}},
        {{single(0, 2)}, 0, 1, 0, {LAST3_FRAME, LAST_FRAME}},
        {{pair(0, 0, 0, 1)}, 0, 0, 0, {20}}, // a same-list pair
    };
    for (const Case &c : cases) {
        InterFixture f;
        f.ppcs->slice_type      = c.slice;
        // These counts decide which nearest references are added on an inter picture: both lists
        // in use add LAST, BWDREF and their pair, list 0 alone adds LAST, and two empty lists add
        // nothing.
        f.ppcs->ref_list0_count = c.l0;
        f.ppcs->ref_list1_count = c.l1;
        f.set_me(c.bytes);
        uint8_t list[29] = {0}, n = 0;
        LogCapture log;
        decode_me_candidates(f.pcs.get(), &f.ctx, list, &n);
        // The order is compared too: decoded types come first and the added ones follow. For
        // pair(0, 1, 1, 2) the first entry is 8 + 4 x 2 + 1 = 17. A type that was already decoded
        // is not added twice, as the row with all three present shows.
        EXPECT_EQ(std::vector<uint8_t>(list, list + n), c.want);
    }
}

TEST(MdRefsTest, WhenTheMeCandidatesReplaceTheList) {
    // A 192-wide picture: three 64x64 areas per row, the block in the
    // second area of the second row (area 4).
    struct Case {
        const char *what;
        uint8_t     level;
        uint32_t    slice;
        bool        with_me;
        uint32_t    area_distortion;
        bool        want;
    } cases[] = {
        {"level 0 never", 0, 0, true, 90000, false},
        {"level 3 on an inter picture", 3, 0, true, 0, true},
        {"level 3 on an intra picture", 3, 1, true, 0, false},
        {"level 3 without estimation", 3, 0, false, 0, false},
        {"level 1 in a busy area", 1, 0, true, 45001, true},
        {"level 1 at the threshold", 1, 0, true, 45000, false},
        {"level 2 without look-ahead statistics", 2, 0, true, 90000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InterFixture f;
        // The five other areas hold a high distortion, so reading the wrong area would make the
        // row at the threshold come out true.
        std::vector<uint32_t> dist(6, 90000);
        dist[4]                        = c.area_distortion;
        f.ppcs->slice_type             = c.slice;
        f.ppcs->aligned_width          = 192;
        f.ppcs->aligned_height         = 128;
        f.ppcs->b64_total_count        = 6;
        f.ppcs->me_sb_distortion       = dist.data();
        f.ppcs->tpl_stats_valid        = 0;
        // The origin (80, 96) falls in column 80 / 64 = 1 and row 96 / 64 = 1, hence area 1 x 3 +
        // 1 = 4. The comparison at level 1 is strict: 45000 is not busy, 45001 is.
        f.ctx.blk_origin_x             = 64 + 16;
        f.ctx.blk_origin_y             = 64 + 32;
        f.ctx.inter.me_cand_list_level = c.level;
        if (!c.with_me)
            f.ppcs->me_data = nullptr;
        EXPECT_EQ(use_me_candidate_list(f.pcs.get(), &f.ctx) != 0, c.want);
    }
}

TEST(MdRefsTest, PruningPerInjectionKind) {
    InterFixture f;
    f.ctx.tot_ref_frame_types   = 3;
    f.ctx.ref_frame_type_arr[0] = LAST_FRAME;
    f.ctx.ref_frame_type_arr[1] = LAST2_FRAME;
    f.ctx.ref_frame_type_arr[2] = BWDREF_FRAME;
    MdInterContext &in          = f.ctx.inter;
    in.pruning.enabled          = 1;
    // Slots follow list x 4 + index, so 0, 1 and 4 are LAST, LAST2 and BWDREF. The deviation is
    // measured from the smallest listed distortion: (1300 - 1000) x 100 / 1000 = 30 percent, above
    // the threshold of 20, and 10 percent for 1100.
    in.best_mvp_dist[0] = 1000, in.best_mvp_dist[1] = 1300, in.best_mvp_dist[4] = 1100;
    for (uint32_t k = 0; k < INJ_KINDS; ++k) in.pruning.threshold[k] = 20;
    in.pruning.threshold[INJ_GLOBAL] = 0xFFFFFFFFu;
    in.pruning.threshold[INJ_PME]    = 0;
    prune_references_by_distortion(f.pcs.get(), &f.ctx);
    // Deviations: LAST 0, LAST2 30, BWDREF 10 percent; the others were not listed.
    EXPECT_TRUE(in.pruning.allowed[INJ_ME_NEW][0]);
    EXPECT_FALSE(in.pruning.allowed[INJ_ME_NEW][1]);
    EXPECT_TRUE(in.pruning.allowed[INJ_ME_NEW][4]);
    // Nothing set a distortion for this slot. If unlisted slots took part, its zero would become
    // the smallest value and distort every deviation.
    EXPECT_FALSE(in.pruning.allowed[INJ_ME_NEW][2]);
    for (uint32_t k = 0; k < MD_REF_SLOTS; ++k) {
        EXPECT_TRUE(in.pruning.allowed[INJ_GLOBAL][k]) << k; // all ones: everything, even unlisted
        EXPECT_FALSE(in.pruning.allowed[INJ_PME][k]) << k;   // 0: nothing
    }
    // The arguments are list, then index: (1, 0) is slot 4, BWDREF, and (0, 1) is slot 1, LAST2.
    EXPECT_TRUE(is_ref_allowed(&f.ctx, INJ_ME_NEW, 1, 0));
    EXPECT_FALSE(is_ref_allowed(&f.ctx, INJ_ME_NEW, 0, 1));
    // Restricts pairs of this kind to index 0 of both lists. (LAST, BWDREF) meets that, and
    // (LAST2, BWDREF) does not.
    in.pruning.index0[INJ_ME_NEW] = 1;
    EXPECT_TRUE(is_ref_pair_allowed(&f.ctx, INJ_ME_NEW, 0, 0, 1, 0));
    EXPECT_FALSE(is_ref_pair_allowed(&f.ctx, INJ_ME_NEW, 0, 1, 1, 0));
    // The near-references shortcut: index 0 of both lists for every kind, also where the threshold is 0.
    f.pcs->picture_qp      = 30;
    in.pruning.near_factor = 1; // threshold 30 x 16 x 16 / 24 = 320
    // Both distortions are below 320, so the shortcut applies. Without it BWDREF would deviate by
    // (300 - 100) x 100 / 100 = 200 percent and be pruned at the threshold of 20.
    in.best_mvp_dist[0] = 100, in.best_mvp_dist[4] = 300;
    prune_references_by_distortion(f.pcs.get(), &f.ctx);
    for (uint32_t kind = 0; kind < INJ_KINDS; ++kind) {
        EXPECT_TRUE(in.pruning.allowed[kind][0]) << kind;
        EXPECT_TRUE(in.pruning.allowed[kind][4]) << kind;
        // The shortcut replaces the per-kind decision for the other slots as far as LAST2 shows:
        // it stays pruned everywhere except for global motion, whose all-ones threshold admits
        // each slot.
        EXPECT_EQ(in.pruning.allowed[kind][1], kind == INJ_GLOBAL) << kind;
    }
}

TEST(MdRefsTest, PredictorsWithoutRateEstimation) {
    InterFixture f;
    f.ctx.tot_ref_frame_types   = 2;
    f.ctx.ref_frame_type_arr[0] = GOLDEN_FRAME;
    f.ctx.ref_frame_type_arr[1] = 8; // a pair: skipped
    // Slot 3 is GOLDEN. The stale values are there to tell apart what the function resets and what
    // it leaves: with rate estimation off it writes a single zero predictor, but keeps the best
    // index and distortion it finds.
    f.ctx.inter.best_mvp_index[3] = 2;
    f.ctx.inter.best_mvp_dist[3]  = 77;
    f.ctx.inter.mvp[3][0]         = mv(9, 9);
    compute_mvp_distortions(f.pcs.get(), &f.ctx);
    EXPECT_EQ(f.ctx.inter.mvp_count[3], 1);
    EXPECT_EQ(f.ctx.inter.mvp[3][0].as_int, 0u);
    EXPECT_EQ(f.ctx.inter.best_mvp_index[3], 2);
    EXPECT_EQ(f.ctx.inter.best_mvp_dist[3], 77u);
    EXPECT_EQ(f.ctx.inter.mvp_count[0], 0); // LAST is not listed
}

} // namespace

namespace {

/* The predictor choice against a brute force of the same choices: each
 * predictor index of the stack with its weighted MV rate and, for NEWMV and
 * NEW_NEWMV, the rate of the DRL bits that code the index. */
struct RateFixture : InterFixture {
    std::unique_ptr<MdRateEstimationContext> rt{new MdRateEstimationContext()};
    RateFixture() {
        ctx.rate_est_off = 0;
        ctx.rate_tables  = rt.get();
        for (int j = 0; j < 4; ++j) rt->mv_joint_rate[j] = 300 + 170 * j;
        for (int c = 0; c < 2; ++c) {
            for (int v = 0; v < MV_COMPONENT_RATE_ENTRIES; ++v) {
                // The table is symmetric around its middle entry and grows by 37 per unit, so
                // distances give distinct rates; the extra 11 for component 1 exposes swapped
                // components.
                const int d                     = v - MV_COMPONENT_RATE_ENTRIES / 2;
                rt->mv_rate_high_precision[c][v] = 200 + 37 * (d < 0 ? -d : d) + 11 * c;
            }
            // The centre pointer lets a signed difference be used directly as an index, so
            // centre[c][-5] is the rate of a difference of -5: 200 + 185 = 385 for component 0.
            // Differences must stay within half the table on each side.
            rt->mv_component_rate_centre[c] = &rt->mv_rate_high_precision[c][MV_COMPONENT_RATE_ENTRIES / 2];
        }
        // Rows are the DRL contexts, columns the value of the bit. Row 2 makes a set bit cheaper
        // than a clear one, so the lowest index does not win by default.
        const int32_t drl[3][2] = {{90, 700}, {260, 410}, {500, 180}};
        memcpy(rt->drl_mode_rate, drl, sizeof(drl));
    }
    uint32_t weighted(Mv v, Mv p) const {
        const int dx = v.x - p.x, dy = v.y - p.y;
        // Joint type 0 means no difference, 1 only x, 2 only y, 3 both. Component 0 is y and
        // component 1 is x, the reverse of the order in Mv.
        const int j  = (dx != 0) + 2 * (dy != 0);
        const int r  = rt->mv_joint_rate[j] + rt->mv_component_rate_centre[0][dy] + rt->mv_component_rate_centre[1][dx];
        // Scales the rate by 108 / 128 with rounding. A difference of (3, 0) gives 470 + 200 + 322
        // = 992, and (108 x 992 + 64) >> 7 = 837.
        return (uint32_t)((108 * r + 64) >> 7);
    }
};

TEST(MdInterCandidatesTest, PredictorChoiceEqualsBruteForce) {
    struct Case {
        uint8_t  count;
        int32_t  weights[4];
        uint32_t mode;
        uint8_t  light;
    } cases[] = {
        {1, {800, 0, 0, 0}, NEWMV, 0},        {2, {800, 700, 0, 0}, NEWMV, 0},
        {4, {800, 100, 700, 60}, NEWMV, 0},   {4, {100, 90, 80, 70}, NEWMV, 1},
        {3, {900, 800, 100, 0}, NEW_NEWMV, 0}, {5, {640, 639, 640, 10}, NEW_NEWMV, 1},
    };
    const int8_t pair[2] = {LAST_FRAME, BWDREF_FRAME};
    for (const Case &c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            RateFixture f;
            f.ctx.light_mv_cost     = c.light;
            const bool    compound  = c.mode == NEW_NEWMV;
            const uint8_t t         = compound ? (uint8_t)ref_frame_type_from_pair(pair) : (uint8_t)LAST_FRAME;
            f.xd.ref_mv_count[t]    = c.count;
            for (int i = 0; i < 8; ++i) {
                RefMvStackEntry &e = f.ctx.ref_mv_stack[t][i];
                e.this_mv          = mv((ryx_test_rand() % 161) - 80, (ryx_test_rand() % 161) - 80);
                e.comp_mv          = mv((ryx_test_rand() % 161) - 80, (ryx_test_rand() % 161) - 80);
                e.weight           = i < 4 ? c.weights[i] : 0;
            }
            const Mv v0 = mv((ryx_test_rand() % 161) - 80, (ryx_test_rand() % 161) - 80);
            const Mv v1 = mv((ryx_test_rand() % 161) - 80, (ryx_test_rand() % 161) - 80);
            // Brute force.
            const int n = c.count < 2 ? 1 : c.count == 2 ? 2 : 3;
            uint64_t  best = ~0ull;
            int       bi   = 0;
            for (int i = 0; i < n; ++i) {
                const RefMvStackEntry *st = f.ctx.ref_mv_stack[t];
                const Mv p0 = c.count > 1 || compound ? st[i].this_mv : st[0].this_mv;
                const Mv p1 = st[i].comp_mv;
                const auto rate = [&](Mv v, Mv p) -> uint64_t {
                    // The light cost needs no tables: 50 per unit of summed absolute difference
                    // plus a constant 1296 for each vector.
                    return c.light ? (uint64_t)(abs(v.x - p.x) + abs(v.y - p.y)) * 50 + 1296 : f.weighted(v, p);
                };
                uint64_t cost = rate(v0, p0) + (compound ? rate(v1, p1) : 0);
                // An index is coded as at most two bits, each present only if a further stack
                // entry exists: a set bit moves on, a clear bit stops. With weights 800, 100, 700
                // and four entries, index 0 costs 260, index 1 costs 410 + 90 = 500 and index 2
                // costs 410 + 700 = 1110. With one entry no bit is coded.
                for (int j = 0; j < 2 && j + 1 < c.count; ++j) {
                    const bool hi0 = st[j].weight >= 640, hi1 = st[j + 1].weight >= 640;
                    // Context 0 when both neighbouring entries weigh at least 640, 1 when only the
                    // first does, 2 when neither does. A weak entry followed by a strong one also
                    // falls to 0, which the weights 100, 700 reach.
                    const int  ctx = hi0 && hi1 ? 0 : hi0 ? 1 : !hi1 ? 2 : 0;
                    cost += (uint64_t)f.rt->drl_mode_rate[ctx][j != i];
                    if (j == i)
                        break;
                }
                // The strict comparison keeps the lower index on a tie, and the function under
                // test has to break ties the same way.
                if (cost < best)
                    best = cost, bi = i;
            }
            // Values that no expected result relies on: a call that left the index unwritten would
            // show 99 instead of 0 to 2.
            uint8_t drl     = 99;
            Mv      pred[2] = {mv(1, 1), mv(1, 1)};
            choose_best_mv_pred(&f.ctx, t, c.mode, v0, v1, &drl, pred);
            EXPECT_EQ(drl, bi) << "count " << (int)c.count << " mode " << c.mode;
            EXPECT_EQ(pred[0].as_int, f.ctx.ref_mv_stack[t][n == 1 ? 0 : bi].this_mv.as_int);
            if (compound)
                EXPECT_EQ(pred[1].as_int, f.ctx.ref_mv_stack[t][n == 1 ? 0 : bi].comp_mv.as_int);
        }
    }
}

} // namespace

namespace {

// A warped NEWMV candidate whose refinement keeps its vector leaves the
// slot's prediction-valid flag and fast rate as they were; a refined vector
// moves the fast rate by the difference of the two weighted MV rates.
TEST(MdInterCandidatesTest, FullCostMotionRefinement) {
    RateFixture f;
    std::vector<uint8_t> in(64 * 64, 100);
    UdPictureBufferDesc  pic{};
    pic.plane_y = in.data(), pic.stride_y = 64, pic.width = pic.max_width = 64, pic.height = pic.max_height = 64;
    f.ctx.inter.input                          = &pic;
    // The pass, the stage and the warp refinement level together enable the refinement; the second
    // call below changes the stage alone.
    f.ctx.pd_pass                              = 1;
    f.ctx.md_stage                             = 1;
    f.ctx.inter.motion.warp_refine_level       = 1;
    f.ctx.inter.motion.warp_refine_iterations  = 2;
    ModeDecisionCandidate       c{};
    ModeDecisionCandidateBuffer slot{};
    slot.cand                 = &c;
    // The flag and the rate are set to recognisable values so that any write by the refinement
    // shows. Clearing the flag would force the luma prediction to be built again for an unchanged
    // vector.
    slot.valid_luma_pred      = 1;
    slot.fast_luma_rate       = 1000;
    c.block_mi.pred_mode      = NEWMV;
    c.block_mi.motion_mode    = WARPED_CAUSAL;
    c.block_mi.ref_frame[0]   = LAST_FRAME;
    c.block_mi.ref_frame[1]   = NONE_FRAME;
    c.block_mi.mv[0]          = mv(40, -24);
    f.xd.ref_mv_count[LAST_FRAME] = 1;
    refine_motion_at_full_cost(f.pcs.get(), &f.ctx, &slot, &c);
    EXPECT_EQ(slot.valid_luma_pred, 1);
    EXPECT_EQ(slot.fast_luma_rate, 1000u);
    EXPECT_EQ(c.block_mi.mv[0].as_int, mv(40, -24).as_int);
    // Another stage, or the first pass: nothing happens at all.
    f.ctx.md_stage = 3;
    refine_motion_at_full_cost(f.pcs.get(), &f.ctx, &slot, &c);
    EXPECT_EQ(slot.valid_luma_pred, 1);

    c.pred_mv[0] = mv(8, 8);
    const Mv prev = c.block_mi.mv[0];
    // The new vector is read from the candidate and the old one from the arguments, so the
    // candidate has to be updated before the call and the old vector saved first. The same holds
    // for the predictors: (8, 8) is the new one, (0, 0) the old.
    c.block_mi.mv[0] = mv(48, -24);
    update_mv_rate_after_refinement(&f.ctx, &slot, &c, prev, mv(0, 0));
    // The new rate is 3278 and the old one 3028, so 1000 becomes 1250. The unsigned sum would also
    // come out right if the new rate were the smaller one.
    EXPECT_EQ(slot.fast_luma_rate, 1000u + f.weighted(mv(48, -24), mv(8, 8)) - f.weighted(prev, mv(0, 0)));
}

} // namespace
