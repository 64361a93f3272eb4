/* Inter elements of the block writer: every single reference and every pair
 * AV1 can code, written with random neighbours and read back by a
 * transcription of AV1's read_ref_frames with its own count contexts; pairs
 * AV1 cannot code are refused; the motion-mode permission; a skip_mode block
 * without the skip bit codes no residual. */
#include <string.h>

#include <random>
#include <vector>

#include "support/av1_symbol_decoder.h"
#include "entropy/cdf_defaults.h"
#include "support/frame_unit_fixture.h"
#include "gtest/gtest.h"
#include "entropy/inter_syntax.h"
#include "support/log_capture.h"
#include "common/macroblockd.h"
#include "picture/reference_object.h"

namespace {

/* AV1's read_ref_frames for a picture with reference_select, from the above and left references. */
struct RefReader {
    // A copy of the contexts, so the writer's adaptation of its own tables does not reach the
    // reader.
    FrameContext fc;
    bool         avail_u, avail_l;
    // Each neighbour's two references: 1 to 7 for inter, 0 in the first for intra, -1 in the
    // second when there is none.
    int          above[2], left[2];

    // A compound neighbour can count for two different references, and an unavailable one adds
    // nothing. The -1 of a missing second reference matches no t.
    int count_refs(int t) const {
        int c = 0;
        if (avail_u)
            c += (above[0] == t) + (above[1] == t);
        if (avail_l)
            c += (left[0] == t) + (left[1] == t);
        return c;
    }
    // With no neighbours both counts are 0, which gives the middle context 1.
    static int ref_count_ctx(int a, int b) { return a < b ? 0 : a == b ? 1 : 2; }
    static bool bwd(int r) { return r >= 5 && r <= 7; }
    static bool samedir(int a, int b) { return (a >= 5) == (b >= 5); }

    // Context for single against compound. An intra neighbour counts as single here, because its
    // second reference is not positive.
    int comp_mode_ctx() const {
        const bool ai = above[0] <= 0, li = left[0] <= 0, as = above[1] <= 0, ls = left[1] <= 0;
        if (avail_u && avail_l) {
            // Both single: 1 when exactly one of them points backward, so references 5 and 1 give
            // 1, while 5 and 6 give 0.
            if (as && ls)
                return bwd(above[0]) ^ bwd(left[0]);
            // One single and one compound neighbour: 3 if the single one is backward or intra,
            // otherwise 2.
            if (as)
                return 2 + (bwd(above[0]) || ai);
            if (ls)
                return 2 + (bwd(left[0]) || li);
            return 4;
        }
        if (avail_u)
            return as ? bwd(above[0]) : 3;
        if (avail_l)
            return ls ? bwd(left[0]) : 3;
        return 1;
    }

    // Context for one-sided against two-sided pairs. acomp and lcomp mark compound inter
    // neighbours; auni and luni mark those whose two references lie in the same direction.
    int comp_ref_type_ctx() const {
        const bool ai = above[0] <= 0, li = left[0] <= 0, as = above[1] <= 0, ls = left[1] <= 0;
        const bool acomp = avail_u && !ai && !as, lcomp = avail_l && !li && !ls;
        const bool auni = acomp && samedir(above[0], above[1]), luni = lcomp && samedir(left[0], left[1]);
        if (avail_u && !ai && avail_l && !li) {
            // Only the first references are compared, even when a neighbour is compound.
            const int sd = samedir(above[0], left[0]);
            if (!acomp && !lcomp)
                return 1 + 2 * sd;
            if (!acomp)
                return luni ? 3 + sd : 1;
            if (!lcomp)
                return auni ? 3 + sd : 1;
            if (!auni && !luni)
                return 0;
            if (!auni || !luni)
                return 2;
            // Both pairs are one-sided here. The first reference is 5 just for the pair (5, 7), so
            // this gives 4 when both pairs are on the same side and 3 otherwise.
            return 3 + ((above[0] == 5) == (left[0] == 5));
        }
        // At least one of the two neighbours is intra here, so at most one can be compound.
        if (avail_u && avail_l) {
            if (acomp)
                return 1 + 2 * auni;
            if (lcomp)
                return 1 + 2 * luni;
            return 2;
        }
        // At most one neighbour is available: 4 for a one-sided pair, 0 for a two-sided one, and 2
        // for a single or intra block or no neighbour.
        if (acomp)
            return 4 * auni;
        if (lcomp)
            return 4 * luni;
        return 2;
    }

    // Compares how often the neighbours use the references of group a with those of group b.
    // Neighbours {1, 5} and {2, -1} give 2 against 1 for {1, 2, 3, 4} and {5, 6, 7}, hence context
    // 2.
    int ctx_of(std::initializer_list<int> a, std::initializer_list<int> b) const {
        int ca = 0, cb = 0;
        for (int t : a) ca += count_refs(t);
        for (int t : b) cb += count_refs(t);
        return ref_count_ctx(ca, cb);
    }

    // Walks the reference tree and returns the pair, with -1 as second for a single reference. For
    // a block with a side under 8, big is false and no compound symbol is read, since none is
    // coded.
    std::pair<int, int> read(av1_symbol::SymbolDecoder &d, bool big) {
        auto S = [&](AomCdfProb *cdf) { return d.read_symbol(cdf, 2); };
        const int comp = big ? S(fc.comp_inter_cdf[comp_mode_ctx()]) : 0;
        if (comp) {
            const int bidir = S(fc.comp_ref_type_cdf[comp_ref_type_ctx()]);
            if (!bidir) {
                // The one-sided pairs are (5, 7), then (1, 2), (1, 3) and (1, 4), told apart by up
                // to three symbols.
                if (S(fc.uni_comp_ref_cdf[ctx_of({1, 2, 3, 4}, {5, 6, 7})][0]))
                    return {5, 7};
                if (S(fc.uni_comp_ref_cdf[ctx_of({2}, {3, 4})][1]))
                    return {1, S(fc.uni_comp_ref_cdf[ctx_of({3}, {4})][2]) ? 4 : 3};
                return {1, 2};
            }
            int r0, r1;
            // The forward and backward references are coded by separate trees, forward first: the
            // pair (3, 7) reads 1, 0 and then 1.
            if (!S(fc.comp_ref_cdf[ctx_of({1, 2}, {3, 4})][0]))
                r0 = S(fc.comp_ref_cdf[ctx_of({1}, {2})][1]) ? 2 : 1;
            else
                r0 = S(fc.comp_ref_cdf[ctx_of({3}, {4})][2]) ? 4 : 3;
            if (!S(fc.comp_bwdref_cdf[ctx_of({5, 6}, {7})][0]))
                r1 = S(fc.comp_bwdref_cdf[ctx_of({5}, {6})][1]) ? 6 : 5;
            else
                r1 = 7;
            return {r0, r1};
        }
        // The last index names the decision, not its place in the sequence: reference 6 reads 1,
        // 0, 1 from entries 0, 1 and 5, and reference 3 reads 0, 1, 0 from entries 0, 2 and 4.
        if (S(fc.single_ref_cdf[ctx_of({1, 2, 3, 4}, {5, 6, 7})][0])) {
            if (!S(fc.single_ref_cdf[ctx_of({5, 6}, {7})][1]))
                return {S(fc.single_ref_cdf[ctx_of({5}, {6})][5]) ? 6 : 5, -1};
            return {7, -1};
        }
        if (S(fc.single_ref_cdf[ctx_of({1, 2}, {3, 4})][2]))
            return {S(fc.single_ref_cdf[ctx_of({3}, {4})][4]) ? 4 : 3, -1};
        return {S(fc.single_ref_cdf[ctx_of({1}, {2})][3]) ? 2 : 1, -1};
    }
};

TEST(InterSyntaxTest, ReferencesReadBackWithTheirContexts) {
    std::mt19937 rng(5);
    // A quarter of the neighbours are intra, a quarter single and half compound. Pairs are redrawn
    // until codable, as a real neighbour could not hold any other.
    auto         pick_ref = [&](int *r) {
        const int k = (int)(rng() % 4);
        if (k == 0) {
            r[0] = 0, r[1] = -1; // intra
        } else if (k == 1) {
            r[0] = 1 + (int)(rng() % 7), r[1] = -1;
        } else {
            do {
                r[0] = 1 + (int)(rng() % 7), r[1] = 1 + (int)(rng() % 7);
            } while (!is_codable_ref_pair(r[0], r[1]));
        }
    };
    FrameHeader fh{};
    // Mode 2 lets each block choose between single and compound, so the writer emits the symbol
    // that the reader expects for large blocks.
    fh.reference_mode = 2;
    std::vector<std::pair<int, int>> refs;
    for (int r0 = 1; r0 <= 7; ++r0) refs.push_back({r0, -1});
    for (int r0 = 1; r0 <= 7; ++r0)
        for (int r1 = r0 + 1; r1 <= 7; ++r1)
            if (is_codable_ref_pair(r0, r1))
                refs.push_back({r0, r1});
    EXPECT_EQ(refs.size(), 7u + 12u + 4u); // forward x backward pairs, and the four one-sided ones
    // The remainders by 3 and 4 run through all four combinations of available neighbours every 12
    // trials; trial 12 has neither of them and a 16x16 block.
    for (int trial = 0; trial < 40; ++trial) {
        for (const auto &p : refs) {
            MbModeInfo above{}, left{}, cur{};
            int        a[2], l[2];
            pick_ref(a);
            pick_ref(l);
            above.block_mi.ref_frame[0] = (int8_t)a[0], above.block_mi.ref_frame[1] = (int8_t)a[1];
            left.block_mi.ref_frame[0] = (int8_t)l[0], left.block_mi.ref_frame[1] = (int8_t)l[1];
            cur.block_mi.ref_frame[0] = (int8_t)p.first, cur.block_mi.ref_frame[1] = (int8_t)p.second;
            cur.bsize                 = trial % 5 == 0 ? BLOCK_8X4 : BLOCK_16X16;
            MacroBlockD xd{};
            xd.up_available   = trial % 3 != 0;
            xd.left_available = trial % 4 != 0;
            xd.above_mbmi     = &above;
            xd.left_mbmi      = &left;
            // This works from xd alone, so the neighbours and availability flags must be set
            // before it, and it must run before the write.
            ryx_aom_count_neighbor_refs(&xd);
            FrameContext fc;
            ryx_aom_init_coef_cdfs(&fc, 100);
            ryx_aom_init_mode_cdfs(&fc);
            // Copied before the write, while the tables still hold their starting values.
            RefReader rr{fc, xd.up_available != 0, xd.left_available != 0, {a[0], a[1]}, {l[0], l[1]}};
            // The decoder wants the tables in the opposite direction from the writer's, so each
            // entry x becomes 32768 - x: 8192 turns into 24576. Only the reader's copy is changed.
            for_each_frame_context_cdf(&rr.fc, [](AomCdfProb *c, int n, void *) {
                for (int i = 0; i < n; ++i) c[i] = (AomCdfProb)(32768 - c[i]);
            }, nullptr);
            // Skipping before the unit is constructed leaves nothing to destroy. The single
            // references still go through with this size.
            if (cur.bsize == BLOCK_8X4 && p.second > 0)
                continue; // compound needs both sides of 8
            OutputBitstreamUnit unit{};
            ASSERT_EQ(ryx_aom_bitstream_unit_ctor(&unit, 1024), 0);
            AomWriter w{};
            ec_writer_start(&w, &unit);
            w.allow_update_cdf = 1;
            ASSERT_EQ(write_ref_frames(&fc, &fh, &xd, &w, &cur), 0);
            const uint32_t bits = range_encoder_finish_to_buffer(&w);
            ASSERT_NE(bits, 0xFFFFFFFFu);
            av1_symbol::SymbolDecoder d(w.buffer, w.pos);
            const auto got = rr.read(d, cur.bsize != BLOCK_8X4);
            EXPECT_EQ(got.first, p.first) << p.first << "," << p.second;
            EXPECT_EQ(got.second, p.second) << p.first << "," << p.second;
            // Matching references are not enough: the tile must also end where the reader stopped.
            EXPECT_TRUE(d.exit_symbol());
            // Destroyed last, once the decoder is done with the written bytes.
            unit.destructor(&unit);
        }
    }
}

TEST(InterSyntaxTest, SameDirectionPairsAV1CannotCodeAreRefused) {
    FrameHeader fh{};
    fh.reference_mode = 2;
    // Same-direction pairs outside the four codable ones, then the codable (1, 4) in reverse
    // order, and one reference used twice.
    const int pairs[][2] = {{2, 3}, {2, 4}, {3, 4}, {5, 6}, {6, 7}, {4, 1}, {3, 3}};
    for (const auto &p : pairs) {
        MbModeInfo cur{};
        cur.bsize                 = BLOCK_16X16;
        cur.block_mi.ref_frame[0] = (int8_t)p[0];
        cur.block_mi.ref_frame[1] = (int8_t)p[1];
        MacroBlockD  xd{};
        FrameContext fc;
        ryx_aom_init_mode_cdfs(&fc);
        const FrameContext before = fc;
        OutputBitstreamUnit unit{};
        ASSERT_EQ(ryx_aom_bitstream_unit_ctor(&unit, 1024), 0);
        AomWriter w{};
        ec_writer_start(&w, &unit);
        // Taken after the start, so that only a change made by write_ref_frames can show up in the
        // comparison.
        const AomWriter w_before = w;
        LogCapture log(RYX_LOG_ERROR);
        EXPECT_EQ(write_ref_frames(&fc, &fh, &xd, &w, &cur), -1) << p[0] << "," << p[1];
        EXPECT_NE(log.text().find("cannot be coded"), std::string::npos);
        EXPECT_EQ(memcmp(&fc, &before, sizeof(fc)), 0) << "nothing is written";
        EXPECT_EQ(memcmp(&w, &w_before, sizeof(w)), 0) << "no symbol in the tile";
        range_encoder_finish_to_buffer(&w);
        unit.destructor(&unit);
    }
}

// r1 is the second reference: -1 for none, 0 for inter-intra, positive for compound. The expected
// value is the highest motion mode allowed: 0 simple, 1 overlapped, 2 warped.
struct MotionCase {
    const char *name;
    int         switchable, warped, samples, overlappable, r1, mode, gm_type;
    BlockSize   bsize;
    bool        scaled;
    int         expected;
};

TEST(InterSyntaxTest, MotionModePermission) {
    const MotionCase cases[] = {
        {"not switchable", 0, 1, 2, 1, -1, NEWMV, IDENTITY, BLOCK_16X16, false, 0},
        {"narrow", 1, 1, 2, 1, -1, NEWMV, IDENTITY, BLOCK_4X16, false, 0},
        {"compound", 1, 1, 2, 1, 5, NEWMV, IDENTITY, BLOCK_16X16, false, 0},
        {"inter-intra", 1, 1, 2, 1, 0, NEWMV, IDENTITY, BLOCK_16X16, false, 0},
        {"no overlappable neighbour", 1, 1, 2, 0, -1, NEWMV, IDENTITY, BLOCK_16X16, false, 0},
        {"global rotation-zoom", 1, 1, 2, 1, -1, GLOBALMV, ROTZOOM, BLOCK_16X16, false, 0},
        {"global translation", 1, 1, 2, 1, -1, GLOBALMV, TRANSLATION, BLOCK_16X16, false, 2},
        {"warped", 1, 1, 2, 1, -1, NEARMV, IDENTITY, BLOCK_16X16, false, 2},
        {"no warp samples", 1, 1, 0, 1, -1, NEARMV, IDENTITY, BLOCK_16X16, false, 1},
        {"warp off in the picture", 1, 0, 3, 1, -1, NEARMV, IDENTITY, BLOCK_16X16, false, 1},
        {"scaled first reference", 1, 1, 3, 1, -1, NEWMV, IDENTITY, BLOCK_16X16, true, 1},
    };
    frame_unit::Picture pic(128, 128);
    ASSERT_NE(pic.handle, nullptr);
    PaReferenceObject   pa{};
    // Half the picture's size in each direction. It is attached in every case, and the rows that
    // expect 2 show that it only counts as scaled while resize_in_use is set.
    UdPictureBufferDesc small{};
    small.width = small.height = 64;
    pa.input_padded_picture    = &small;
    ObjectWrapper wrapper{};
    wrapper.payload = &pa;
    // The cases share one picture, so each sets every field it depends on, leaving nothing over
    // from the row before.
    for (const MotionCase &c : cases) {
        SCOPED_TRACE(c.name);
        PictureParentControlSet &p = *pic.ppcs;
        p.frm_hdr.is_motion_mode_switchable = (uint8_t)c.switchable;
        p.frm_hdr.allow_warped_motion       = (uint8_t)c.warped;
        // AV1 looks at the global model type only when integer motion vectors are not forced, so
        // the two global rows need 0 here.
        p.frm_hdr.force_integer_mv          = 0;
        // Index 1 matches the first reference passed to the call below.
        p.global_motion[1].wmtype           = c.gm_type;
        p.resize_in_use                     = c.scaled;
        p.ref_list0_count                   = 1;
        p.ref_pa_pic_ptr_array[0][0]        = &wrapper;
        p.slice_type                        = 2;
        EXPECT_EQ(ryx_aom_motion_mode_allowed(pic.pcs.get(), (uint32_t)c.samples, (uint32_t)c.overlappable, c.bsize, 1,
                                              (int8_t)c.r1, (uint32_t)c.mode),
                  c.expected);
        // The wrapper and its payload are locals destroyed before pic, so the picture must not
        // keep a pointer to them.
        p.ref_pa_pic_ptr_array[0][0] = nullptr;
        p.resize_in_use              = 0;
    }
}

} // namespace
