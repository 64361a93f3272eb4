/*
 * Full-pel stage of motion estimation: on random pictures with a planted
 * translation, the best SAD and MV of all 85 blocks equal an exhaustive scan
 * of the same area with first-best ties, with full rows and every other row;
 * the zero-motion check and the pruning worked values.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "motion/me_fullpel.h"
#include "picture/sequence_control_set.h"
#include "picture/pcs.h"
#include "dsp/me_sad.h"
#include "dsp/rtcd.h"

namespace {

// A picture with 80 samples of margin on each side, so that `at` accepts x from -80 to w + 79 and
// y from -80 to h + 79. Searches may therefore read outside the picture without leaving the
// buffer.
struct Plane {
    static constexpr int kPad = 80;
    int                  w, h, stride;
    std::vector<uint8_t> buf;
    // `buf` is sized from `stride`, which works because members are initialised in declaration
    // order and `stride` is declared first.
    Plane(int width, int height) : w(width), h(height), stride(width + 2 * kPad), buf((size_t)stride * (height + 2 * kPad)) {}
    uint8_t *at(int x, int y) { return buf.data() + (size_t)(y + kPad) * stride + x + kPad; }
};

// 8x8 SAD by the motion search's rule: every row, or twice the even rows.
uint32_t sad8(const uint8_t *s, int ss, const uint8_t *r, int rs, bool full) {
    uint32_t sad = 0;
    for (int y = 0; y < 8; y += full ? 1 : 2)
        for (int x = 0; x < 8; ++x) sad += (uint32_t)abs(s[y * ss + x] - r[y * rs + x]);
    // Doubling the four rows read keeps the value on the scale of an eight-row SAD.
    return full ? sad : 2 * sad;
}

// Search-order index of the 8x8, 16x16 and 32x32 blocks at raster positions.
int idx8(int bx, int by) {
    // The 16x16 block containing the position gives the group of four, and the low bits of by and
    // bx pick the member. For bx = 3, by = 2 this is entry 5 of the map, member 2 * 0 + 1 = 1.
    return ME_RESULT_8X8 + 4 * me_16x16_zmap[4 * (by / 2) + bx / 2] + 2 * (by & 1) + (bx & 1);
}
int idx16(int bx, int by) { return ME_RESULT_16X16 + me_16x16_zmap[4 * by + bx]; }

// Reference answer for the search. At each position it computes the 64 8x8 SADs once and adds them
// up into the larger blocks, so all block sizes follow the same row rule.
void exhaustive(const uint8_t *src, int ss, Plane &ref, int x, int y, int ox, int oy, int w, int h, bool full,
                uint32_t *best_sad, uint32_t *best_mv) {
    for (int k = 0; k < ME_SB_BLOCKS; ++k) best_sad[k] = ME_SAD_INIT;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // Packs y into the high half and x into the low half. The casts to uint16_t stop a
            // negative x from spreading its sign into y: (-8, -6) becomes 0xFFFAFFF8.
            const uint32_t mv = ((uint32_t)(uint16_t)(oy + i) << 16) | (uint16_t)(ox + j);
            uint32_t       s8[8][8];
            for (int by = 0; by < 8; ++by)
                for (int bx = 0; bx < 8; ++bx)
                    s8[by][bx] = sad8(src + 8 * by * ss + 8 * bx, ss, ref.at(x + ox + j + 8 * bx, y + oy + i + 8 * by),
                                      ref.stride, full);
            // The strict comparison lets the first position in raster order win a tie. The tested
            // search must visit or resolve positions the same way, because the MVs are compared as
            // well as the SADs.
            auto keep = [&](int k, uint32_t s) {
                if (s < best_sad[k])
                    best_sad[k] = s, best_mv[k] = mv;
            };
            uint32_t total = 0;
            for (int by = 0; by < 8; ++by)
                for (int bx = 0; bx < 8; ++bx) keep(idx8(bx, by), s8[by][bx]);
            for (int by = 0; by < 4; ++by)
                for (int bx = 0; bx < 4; ++bx)
                    keep(idx16(bx, by), s8[2 * by][2 * bx] + s8[2 * by][2 * bx + 1] + s8[2 * by + 1][2 * bx] +
                                            s8[2 * by + 1][2 * bx + 1]);
            // Bit 1 of k selects the lower half and bit 0 the right half: k = 2 sums 8x8 rows 4 to
            // 7 and columns 0 to 3. The four sums together give the 64x64 SAD.
            for (int k = 0; k < 4; ++k) {
                uint32_t s = 0;
                for (int by = 0; by < 4; ++by)
                    for (int bx = 0; bx < 4; ++bx) s += s8[4 * (k >> 1) + by][4 * (k & 1) + bx];
                keep(ME_RESULT_32X32 + k, s);
                total += s;
            }
            keep(ME_RESULT_64X64, total);
        }
}

TEST(MeFullpel, AllBlocksEqualAnExhaustiveScan) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    std::mt19937 rng(8);
    struct Case {
        int dx, dy; // planted translation
        // Widths 21, 16, 7 and 13 cover a multiple of eight, widths with a remainder, and one
        // below eight. Each planted translation lies inside its area: the last has x from 24 to 36
        // and y from -3 to 2, which holds (30, 2).
        int ox, oy, w, h; // area
    } cases[] = {{5, -3, -8, -6, 21, 9}, {-12, 7, -20, -4, 16, 13}, {0, 0, -3, -2, 7, 5}, {30, 2, 24, -3, 13, 6}};
    for (const Case &c : cases)
        for (int full = 0; full < 2; ++full) {
            Plane ref(192, 160);
            for (auto &v : ref.buf) v = (uint8_t)(rng() % 64);
            const int            x = 64, y = 64;
            std::vector<uint8_t> src(64 * 64);
            // Flipping the low bit of about a third of the samples makes the planted match cost
            // about 1365 over 4096 samples instead of zero. Unrelated samples from 0 to 63 differ
            // by about 21 on average, so the planted position still wins clearly.
            for (int r = 0; r < 64; ++r)
                for (int col = 0; col < 64; ++col)
                    src[r * 64 + col] = (uint8_t)(*ref.at(x + c.dx + col, y + c.dy + r) ^ (rng() % 3 == 0)); // a little noise
            std::unique_ptr<MeContext> ctx(new MeContext());
            ctx->src_ptr = src.data(), ctx->src_stride = 64, ctx->fullpel_full_rows = (uint8_t)full;
            // List 1, reference 2 is used rather than the first slot, so results written to a
            // wrong list or index would be noticed.
            me_set_current_reference(ctx.get(), 1, 2);
            // The pointer addresses the area's top-left position, so it already includes the
            // origin (ox, oy). The same origin is passed to the search again because the MVs need
            // it.
            ctx->search_origin_ref[1][2] = {ref.at(x + c.ox, y + c.oy), (uint32_t)ref.stride};
            fullpel_search_area(ctx.get(), 1, 2, (int16_t)c.ox, (int16_t)c.oy, (uint32_t)c.w, (uint32_t)c.h);
            uint32_t want_sad[ME_SB_BLOCKS], want_mv[ME_SB_BLOCKS];
            exhaustive(src.data(), 64, ref, x, y, c.ox, c.oy, c.w, c.h, full, want_sad, want_mv);
            for (int k = 0; k < ME_SB_BLOCKS; ++k) {
                // ASSERT ends the test at the first wrong block, which avoids a long run of
                // follow-up failures; the message names the block and the row mode.
                ASSERT_EQ(ctx->sb_best_sad[1][2][k], want_sad[k]) << "block " << k << " full " << full;
                ASSERT_EQ(ctx->sb_best_mv[1][2][k], want_mv[k]) << "block " << k << " full " << full;
            }
            // The planted motion is found for the whole block when it lies in the area.
            if (c.dx >= c.ox && c.dx < c.ox + c.w && c.dy >= c.oy && c.dy < c.oy + c.h)
                EXPECT_EQ(ctx->sb_best_mv[1][2][0], ((uint32_t)(uint16_t)c.dy << 16) | (uint16_t)c.dx);
        }
}

TEST(MeFullpel, ZeroMotionCheckMovesTheCentre) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    Plane                ref(128, 128);
    std::mt19937         rng(1);
    for (auto &v : ref.buf) v = (uint8_t)rng();
    std::vector<uint8_t> src(64 * 64);
    // The source is an exact copy of the reference at the block's own position (32, 32), so zero
    // motion has SAD 0 while the centre (5, -4) faces unrelated noise.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) src[r * 64 + c] = *ref.at(32 + c, 32 + r);
    std::unique_ptr<MeContext> ctx(new MeContext());
    ctx->src_ptr = src.data(), ctx->src_stride = 64, ctx->blk_w = 64, ctx->blk_h = 64;
    int16_t cx = 5, cy = -4;
    // The result is above zero although the centre left in cx and cy matches exactly, so callers
    // cannot read it as the SAD of the kept centre.
    EXPECT_GT(me_zero_mv_check(ctx.get(), ref.at(32, 32), ref.stride, 32, 32, 128, 128, &cx, &cy), 0u);
    EXPECT_EQ(cx, 0); // zero motion is exact here
    EXPECT_EQ(cy, 0);
    // A centre far left of the picture is clamped to 63 samples outside it.
    cx = -120, cy = 0;
    // This time the copy comes from x = -63, in the margin, which is where the clamp should put
    // the block.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) src[r * 64 + c] = *ref.at(-63 + c, 32 + r);
    EXPECT_EQ(me_zero_mv_check(ctx.get(), ref.at(32, 32), ref.stride, 32, 32, 128, 128, &cx, &cy), 0u);
    // The block is at x = 32, so the requested -120 would put it at -88. The clamp stops at -63,
    // and -63 - 32 = -95. The y part stays 0.
    EXPECT_EQ(cx, -95);
}

TEST(MeFullpel, PruningByDistortion) {
    struct Case {
        uint64_t second;
        uint8_t  kept;
    } cases[] = {{1600, 0}, {1500, 1}};
    for (const Case &c : cases) {
        std::unique_ptr<MeContext> ctx(new MeContext());
        // All references start as searched with the largest 32-bit SAD, so the two set below
        // decide the result and the others, such as list 1 index 1, fall to the threshold.
        for (auto &l : ctx->ref_state)
            for (auto &s : l) s.hme_sad = 0xFFFFFFFF, s.search_ref = 1;
        ctx->ref_state[0][0].hme_sad = 1000;
        ctx->ref_state[0][1].hme_sad = c.second;
        ctx->prune_ref_enable        = 1;
        ctx->prune_ref_th_hme        = 50;
        hme_prune_references(ctx.get());
        EXPECT_EQ(ctx->ref_state[0][1].search_ref, c.kept) << c.second;
        EXPECT_EQ(ctx->ref_state[0][0].search_ref, 1); // index 0 is never pruned
        EXPECT_EQ(ctx->ref_state[1][1].search_ref, 0);
    }
}

} // namespace

namespace {

// The whole block: a reference moved by a planted translation is found for every block.
TEST(MeSuperblock, FindsAPlantedTranslation) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    std::mt19937 rng(12);
    Plane        ref(192, 128), cur(192, 128);
    for (auto &v : ref.buf) v = (uint8_t)rng();
    const int dx = 6, dy = -5;
    for (int y = -64; y < 128 + 64; ++y)
        for (int x = -64; x < 192 + 64; ++x) {
            // The current picture at (x, y) takes the reference at (x + dx, y + dy), so the
            // expected MV is (6, -5) itself, not its negative. The clamps hold reads inside the
            // 80-sample margin; with a 64-sample border they take effect only for translations
            // beyond 16.
            const int sx = std::min(std::max(x + dx, -80), 192 + 79), sy = std::min(std::max(y + dy, -80), 128 + 79);
            *cur.at(x, y) = *ref.at(sx, sy);
        }
    UdPictureBufferDesc full{};
    // plane_y is the start of the buffer, margin included, and the origin fields lead to the first
    // picture sample. Passing the address of sample (0, 0) here would count the margin twice.
    full.plane_y = ref.buf.data(), full.stride_y = (uint16_t)ref.stride, full.origin_x = full.origin_y = Plane::kPad;
    full.width = 192, full.height = 128;
    // Both pictures share the same geometry, so the plane pointer is all that differs.
    UdPictureBufferDesc input = full;
    input.plane_y             = cur.buf.data();

    std::vector<uint8_t>     count(85), cand(85);
    std::vector<Mv>          mvs(85);
    MeSbResults              res{};
    // One reference means one MV and one candidate per block, hence 85 entries in each array.
    res.total_me_candidate_index = count.data(), res.me_candidate_array = cand.data(), res.me_mv_array = mvs.data();
    res.max_me_candidates        = 1;
    MeSbResults             *list[1] = {&res};
    MotionEstimationData     me{};
    me.me_results = list, me.mvs_per_block = 1, me.max_cand = 1;
    // 192x128 has 3 * 2 = 6 superblocks, so each statistic below gets its own slice of six entries
    // in this vector.
    std::vector<uint32_t>    stats(7 * 6, 0);
    std::vector<uint8_t>     flags(6);
    PictureParentControlSet  ppcs{};
    ppcs.me_data = &me, ppcs.enable_me_8x8 = 1, ppcs.enable_me_16x16 = 1, ppcs.picture_number = 9;
    ppcs.me_sb_distortion = &stats[0], ppcs.me_8x8_sad_variance = &stats[6], ppcs.me_64x64_sad_norm = &stats[12];
    ppcs.me_32x32_sad_norm = &stats[18], ppcs.me_16x16_sad_norm = &stats[24], ppcs.me_8x8_sad_norm = &stats[30];
    ppcs.me_sb_flag = flags.data();
    std::unique_ptr<MeContext> ctx(new MeContext());
    ctx->me_type = ME_TYPE_MOTION_ESTIMATION, ctx->num_lists = 1, ctx->num_refs[0] = 1, ctx->is_reference = 1;
    ctx->ref_pics[0][0].full = &full, ctx->ref_pics[0][0].picture_number = 8;
    // The minimum area of 24x16 around a zero centre is large enough to contain (6, -5).
    ctx->sa_min_w = 24, ctx->sa_min_h = 16, ctx->sa_max_w = 256, ctx->sa_max_h = 256, ctx->fullpel_full_rows = 1;
    // Source pointer of the sample at (64, 64), the position passed in the call; it has to include
    // the margin in both directions and agree with that position.
    ctx->src_ptr = input.plane_y + (size_t)(Plane::kPad + 64) * ref.stride + Plane::kPad + 64, ctx->src_stride = ref.stride;
    // The superblock index is 0 although the position is (64, 64): the index selects the output
    // entry, and `list` has just that one.
    ryx_aom_motion_estimation_sb(&ppcs, 0, 64, 64, ctx.get(), &input);
    EXPECT_EQ(ctx->blk_w, 64u);
    for (int n = 0; n < 85; ++n) {
        ASSERT_EQ(count[n], 1) << n;
        EXPECT_EQ(mvs[n].x, dx) << n;
        EXPECT_EQ(mvs[n].y, dy) << n;
        // The copy is exact, so each block must reach SAD 0, and with that the superblock's
        // distortion in stats[0] is 0 too.
        EXPECT_EQ(ctx->block_best_sad[n], 0u) << n;
    }
    EXPECT_EQ(stats[0], 0u);
}

/* The sequence's pair restriction reaches the candidate lists: with two
 * list-0 references and one list-1 reference every block lists its three
 * references, then the pairs: both cross-list pairs and the list-0 pair, or
 * only the pair of the first references when the sequence restricts them. */
TEST(MeSuperblock, SequencePairRestrictionReachesTheCandidates) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    std::mt19937 rng(5);
    Plane        pic(128, 128);
    for (auto &v : pic.buf) v = (uint8_t)rng();
    UdPictureBufferDesc full{};
    full.plane_y = pic.buf.data(), full.stride_y = (uint16_t)pic.stride, full.origin_x = full.origin_y = Plane::kPad;
    full.width = 128, full.height = 128;
    const struct {
        uint8_t              restrict_pairs;
        std::vector<uint8_t> want;
    } cases[] = {
        // Singles 0x00, 0x14 (list 0), 0x81 (list 1); pairs 0x82, 0x86 (across), 0x12 (list 0).
        {0, {0x00, 0x14, 0x81, 0x82, 0x86, 0x12}},
        {1, {0x00, 0x14, 0x81, 0x82}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "restrict " << (int)c.restrict_pairs);
        SequenceControlSet scs{};
        // The restriction is set in the sequence and nowhere else in this test, so it can reach
        // the lists only through ppcs.scs.
        scs.ref_controls.restrict_pairs = c.restrict_pairs;
        // Three singles, two cross-list pairs and one list-0 pair give the six candidates of the
        // unrestricted case; the restricted case fills four of them.
        const uint32_t       max_cand   = 6, mvs = 3;
        std::vector<uint8_t> count(85), cand(85 * max_cand);
        std::vector<Mv>      mv(85 * mvs);
        MeSbResults          res{};
        res.total_me_candidate_index = count.data(), res.me_candidate_array = cand.data(), res.me_mv_array = mv.data();
        res.max_me_candidates        = max_cand;
        MeSbResults         *list[1] = {&res};
        MotionEstimationData me{};
        // List-1 MVs start after the two list-0 entries of a block, hence the offset 2.
        me.me_results = list, me.mvs_per_block = mvs, me.max_cand = max_cand, me.list1_mv_offset = 2;
        std::vector<uint32_t>   stats(7 * 4, 0);
        std::vector<uint8_t>    flags(4);
        PictureParentControlSet ppcs{};
        ppcs.scs = &scs, ppcs.me_data = &me, ppcs.enable_me_8x8 = 1, ppcs.enable_me_16x16 = 1;
        ppcs.picture_number   = 9;
        ppcs.me_sb_distortion = &stats[0], ppcs.me_8x8_sad_variance = &stats[4], ppcs.me_64x64_sad_norm = &stats[8];
        ppcs.me_32x32_sad_norm = &stats[12], ppcs.me_16x16_sad_norm = &stats[16], ppcs.me_8x8_sad_norm = &stats[20];
        ppcs.me_sb_flag = flags.data();
        std::unique_ptr<MeContext> ctx(new MeContext());
        ctx->me_type = ME_TYPE_MOTION_ESTIMATION, ctx->num_lists = 2, ctx->num_refs[0] = 2, ctx->num_refs[1] = 1;
        ctx->is_reference = 1;
        // Each reference is the input picture itself, so zero motion matches exactly in all three
        // and none has a worse SAD to be dropped for. The picture numbers 7 and 8 lie before
        // picture 9, and 10 after it.
        for (int r = 0; r < 2; ++r) ctx->ref_pics[0][r].full = &full, ctx->ref_pics[0][r].picture_number = 7 + r;
        ctx->ref_pics[1][0].full = &full, ctx->ref_pics[1][0].picture_number = 10;
        ctx->sa_min_w = 16, ctx->sa_min_h = 16, ctx->sa_max_w = 16, ctx->sa_max_h = 16, ctx->fullpel_full_rows = 1;
        ctx->src_ptr    = full.plane_y + (size_t)Plane::kPad * pic.stride + Plane::kPad;
        ctx->src_stride = pic.stride;
        ryx_aom_motion_estimation_sb(&ppcs, 0, 0, 0, ctx.get(), &full);
        // One block of each size: 0 is the 64x64 block, and 4, 20 and 84 are the last of the
        // 32x32, 16x16 and 8x8 blocks.
        for (int n : {0, 4, 20, 84}) {
            ASSERT_EQ(count[n], c.want.size()) << n;
            EXPECT_EQ(std::vector<uint8_t>(cand.begin() + n * max_cand, cand.begin() + n * max_cand + count[n]), c.want)
                << n;
        }
    }
}

} // namespace
