/*
 * Full-pel searches of mode decision: displacement-vector validity against
 * its worked table and the AV1 validity rule of intra block copy, the search
 * window, the search sites, the positions the diamond and mesh searches
 * visit, and the intra-block-copy search finding a planted copy (also from
 * several threads at once on one picture).
 */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "common/macroblockd.h"
#include "motion/mcomp.h"
#include "support/md_test_helpers.h"
#include "dsp/rtcd.h"

namespace {

// Only the tile bounds are set, in units of 4 luma samples with exclusive ends; the rest of the
// structure is zero. A picture of 192 rows is r0 = 0, r1 = 48.
MacroBlockD tile_xd(int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
    MacroBlockD xd{};
    xd.tile.mi_row_start = r0, xd.tile.mi_row_end = r1, xd.tile.mi_col_start = c0, xd.tile.mi_col_end = c1;
    return xd;
}

// The unit is the caller's: eighths of a sample for displacement and reference vectors, whole
// samples for search positions. Both components must fit 16 bits, since the casts would change
// larger values.
Mv mv_of(int32_t x, int32_t y) {
    Mv m;
    m.x = (int16_t)x, m.y = (int16_t)y;
    return m;
}

TEST(DvValid, WorkedTable) {
    // The tile spans 1024 x 1024 samples and starts away from zero, so mixing up absolute and
    // tile-relative positions shows. Vectors are in eighths: -1024 moves a block at unit (32, 32),
    // sample (128, 128), to the tile's edge, and -1032 puts it one sample outside. -260 is not a
    // whole sample and is rejected, while -264 is 33 samples.
    const MacroBlockD xd = tile_xd(256, 512, 768, 1024);
    struct Case {
        int32_t   x, y, row, col;
        BlockSize bsize;
        int32_t   valid;
    } cases[] = {
        {-1024, -1024, 32, 32, BLOCK_16X16, 1},   {-1024, 0, 32, 32, BLOCK_16X16, 0},
        {0, -1024, 32, 32, BLOCK_16X16, 1},       {0, 1024, 32, 32, BLOCK_16X16, 0},
        {1024, 0, 32, 32, BLOCK_16X16, 0},        {-256, -256, 32, 32, BLOCK_32X32, 1},
        {-256, -256, 8, 8, BLOCK_32X32, 0},       {-256, -260, 32, 32, BLOCK_32X32, 0},
        {-256, -264, 32, 32, BLOCK_32X32, 1},     {-260, -256, 32, 32, BLOCK_32X32, 0},
        {-264, -256, 32, 32, BLOCK_32X32, 1},     {-1024, -1024, 32, 32, BLOCK_128X128, 1},
        {-1024, -1032, 32, 32, BLOCK_128X128, 0}, {-1032, -1024, 32, 32, BLOCK_128X128, 0},
        {-1024, -1016, 32, 32, BLOCK_128X128, 0}, {-1016, -1024, 32, 32, BLOCK_128X128, 1},
        {-1016, -1016, 32, 32, BLOCK_128X128, 0}, {1024, -1024, 32, 32, BLOCK_128X128, 0},
        {6144, -1024, 32, 32, BLOCK_128X128, 0},  {6152, -1024, 32, 32, BLOCK_128X128, 0},
        {4, 0, 3, 2, BLOCK_4X4, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ryx_aom_is_dv_valid(mv_of(c.x, c.y), &xd, 256 + c.row, 768 + c.col, c.bsize, 5), c.valid)
            << c.x << ", " << c.y << " block " << c.bsize;
    // A zero vector would make a block copy itself before it is coded, so it must fail at each
    // size.
    for (int32_t b = 0; b < BLOCK_SIZES_ALL; ++b)
        EXPECT_EQ(ryx_aom_is_dv_valid(mv_of(0, 0), &xd, 256, 768, (BlockSize)b, 5), 0) << b;
}

// The AV1 validity rule of intra block copy (4:2:0).
int spec_is_mv_valid(int mv_row, int mv_col, int MiRow, int MiCol, int MiSize, int MiRowStart, int MiRowEnd,
                     int MiColStart, int MiColEnd, int use_128) {
    // Rows come before columns here, the reverse of mv_of. The limit is 2048 samples in eighths,
    // and a component exactly at it already fails.
    if (abs(mv_row) >= (1 << 14) || abs(mv_col) >= (1 << 14))
        return 0;
    const int bw = Block_Width[MiSize], bh = Block_Height[MiSize];
    // Any of the low three bits set means a fraction of a sample, for negative values too: -260 &
    // 7 is 4. Past this check the shifts by 3 are exact.
    if ((mv_row & 7) || (mv_col & 7))
        return 0;
    const int deltaRow = mv_row >> 3, deltaCol = mv_col >> 3;
    int       srcTopEdge = MiRow * 4 + deltaRow, srcLeftEdge = MiCol * 4 + deltaCol;
    const int srcBottomEdge = srcTopEdge + bh, srcRightEdge = srcLeftEdge + bw;
    const int bw4 = bw / 4, bh4 = bh / 4;
    // With 4:2:0 chroma, a block 4 samples wide or high at an even unit carries no chroma; its odd
    // neighbour carries it for both. A 4x4 block at unit (3, 3) has chroma, one at (3, 2) has
    // none.
    const int HasChroma = !((bh4 == 1 && (MiRow & 1) == 0) || (bw4 == 1 && (MiCol & 1) == 0));
    if (HasChroma) {
        // The shared chroma block covers 8 luma samples, so the source must also hold the 4
        // samples before it. Without this, a source on the tile's left edge would pass although
        // its chroma lies outside.
        if (bw < 8)
            srcLeftEdge -= 4;
        if (bh < 8)
            srcTopEdge -= 4;
    }
    // The bottom and right edges are exclusive, so a source may end exactly on the tile's end.
    if (srcTopEdge < MiRowStart * 4 || srcLeftEdge < MiColStart * 4 || srcBottomEdge > MiRowEnd * 4 ||
        srcRightEdge > MiColEnd * 4)
        return 0;
    const int sbH = use_128 ? 128 : 64;
    // Columns count 64-sample units even when superblocks are 128 wide. Source and active columns
    // both count from the frame's edge, so the tile's offset cancels when they are compared.
    const int activeSbRow = (MiRow * 4) / sbH, activeSb64Col = (MiCol * 4) >> 6;
    // The edge less one is the last sample of the source, the latest part to be decoded. A source
    // ending at sample 128 still belongs to the unit before it.
    const int srcSbRow = (srcBottomEdge - 1) / sbH, srcSb64Col = (srcRightEdge - 1) >> 6;
    const int totalSb64PerRow = ((MiColEnd - MiColStart - 1) >> 4) + 1;
    const int activeSb64 = activeSbRow * totalSb64PerRow + activeSb64Col;
    const int srcSb64    = srcSbRow * totalSb64PerRow + srcSb64Col;
    // In coding order the source must lie at least five 64-sample units behind the active one:
    // with active unit 10, unit 5 passes and unit 6 fails.
    if (srcSb64 >= activeSb64 - 4)
        return 0;
    // Each superblock row further up lets the source reach 5 more columns to the right, or 6 with
    // 128-sample superblocks. One row up from active column 2, the limit is 2 - 4 + 6 = 4: column
    // 3 passes, while the table's vector (6144, -1024) ends in column 15 and fails.
    const int gradient = 1 + 4 + use_128, wfOffset = gradient * (activeSbRow - srcSbRow);
    if (srcSbRow > activeSbRow || srcSb64Col >= activeSb64Col - 4 + wfOffset)
        return 0;
    return 1;
}

// The check goes one way: a vector the function accepts must satisfy the rule, but the function
// may reject vectors the rule allows. The fixed seed makes a failure repeatable.
TEST(DvValid, AcceptedVectorsSatisfyTheDecoderRule) {
    std::mt19937 rng(17);
    auto         rnd      = [&](int n) { return (int)(rng() % (uint32_t)n); };
    uint32_t     accepted = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        const int use_128 = rnd(2), sb4 = use_128 ? 32 : 16;
        // Tiles start on a superblock boundary and span one to eight superblocks each way.
        const int r0 = sb4 * rnd(8), r1 = r0 + sb4 * (1 + rnd(8)), c0 = sb4 * rnd(8), c1 = c0 + sb4 * (1 + rnd(8));
        const MacroBlockD xd    = tile_xd(r0, r1, c0, c1);
        const int         bsize = rnd(use_128 ? BLOCK_SIZES_ALL : BLOCK_64X128);
        // Blocks larger than the superblock cannot occur, so the trial is dropped.
        if (Block_Width[bsize] > sb4 * 4 || Block_Height[bsize] > sb4 * 4)
            continue;
        const int bw4 = Block_Width[bsize] / 4, bh4 = Block_Height[bsize] / 4;
        // Rounding down to a multiple of the block's own size, counted from the tile's start,
        // aligns the block and keeps it wholly inside the tile.
        const int row = r0 + rnd(r1 - r0) / bh4 * bh4, col = c0 + rnd(c1 - c0) / bw4 * bw4;
        // About a quarter of the trials use steps of half a sample, so fractional vectors are
        // offered too. Components reach roughly 188 samples either way.
        const int step = rnd(4) ? 8 : 4;
        const Mv  dv   = mv_of(step * (rnd(1 + 3000 / step) - 1500 / step), step * (rnd(1 + 3000 / step) - 1500 / step));
        if (!ryx_aom_is_dv_valid(dv, &xd, row, col, (BlockSize)bsize, use_128 ? 5 : 4))
            continue;
        ++accepted;
        ASSERT_EQ(spec_is_mv_valid(dv.y, dv.x, row, col, bsize, r0, r1, c0, c1, use_128), 1)
            << "dv " << dv.x << ", " << dv.y << " block " << bsize << " at " << row << ", " << col;
    }
    // Rejected vectors skip the comparison, so a function that rejected everything would pass
    // without this count.
    EXPECT_GT(accepted, 1000u);
}

TEST(SearchRange, LimitsAroundTheReference) {
    // The reference is in eighths, the limits in whole samples at most 1023 from it, rounded
    // inwards. For 8191, which is 1023.875, the range 0.875 to 2046.875 becomes 1 to 2046; for
    // 8192 it is exactly 1 to 2047.
    struct Case {
        int16_t x;
        int32_t col_min, col_max;
    } cases[] = {{-8192, -2047, -1}, {8191, 1, 2046}, {1, -1022, 1023}, {0, -1023, 1023}, {8192, 1, 2047},
                 {-8191, -2046, -1}};
    for (const Case &c : cases) {
        MvLimits l = {-5000, 5000, -5000, 5000};
        const Mv ref = mv_of(c.x, 0);
        ryx_av1_set_mv_search_range(&l, &ref);
        EXPECT_EQ(l.col_min, c.col_min) << c.x;
        EXPECT_EQ(l.col_max, c.col_max) << c.x;
        EXPECT_EQ(l.row_min, -1023);
        EXPECT_EQ(l.row_max, 1023);
    }
    // Limits already tighter than the reference's range must stay as they are: the call narrows
    // and does not widen.
    MvLimits narrow = {-3, 4, -2, 1};
    const Mv zero   = mv_of(0, 0);
    ryx_av1_set_mv_search_range(&narrow, &zero);
    EXPECT_EQ(narrow.col_min, -3);
    EXPECT_EQ(narrow.row_max, 1);
}

// One centre and 11 levels of 8 sites give 89. The second argument is the stride from which each
// site's buffer offset is worked out.
TEST(SearchSites, ElevenLevelsOfEight) {
    SearchSiteConfig cfg;
    ryx_av1_init_search_sites(&cfg, 100);
    EXPECT_EQ(cfg.site_count, 89);
    EXPECT_EQ(cfg.sites_per_step, 8);
    EXPECT_EQ(cfg.sites[0].mv.as_int, 0u);
    const int order[8][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int level = 0; level < 11; ++level)
        for (int i = 0; i < 8; ++i) {
            // Site 0 is the centre, hence the 1. Level 3, i = 5 is site 30 with radius 128: vector
            // (128, -128), offset -128 * 100 + 128 = -12672.
            const SearchSite &s = cfg.sites[1 + 8 * level + i];
            const int         r = 1024 >> level;
            EXPECT_EQ(s.mv.x, order[i][0] * r);
            EXPECT_EQ(s.mv.y, order[i][1] * r);
            EXPECT_EQ(s.offset, order[i][1] * r * 100 + order[i][0] * r);
        }
}

// Kernels that record the positions a search measures (relative to a base pointer).
struct Recorder {
    // The kernels are plain function pointers without a context argument, so the record has to be
    // static. One RecordingSearch at a time may own it.
    static const uint8_t            *base;
    static int32_t                   stride;
    static std::vector<std::pair<int, int>> visits; // (x, y)
    // The number of visits already recorded when each four-way call began, which tells grouped
    // positions from single ones.
    static std::vector<int>          x4_calls;
    static void note(const uint8_t *p) {
        const ptrdiff_t d = p - base;
        // Adding half a stride rounds to the nearest row, so x may be negative; adding 4096 rows
        // keeps the dividend positive, because division truncates towards zero. With stride 8192,
        // (-3, -1) is d = -8195, giving row 4095 - 4096 = -1 and x = -3.
        const int       y = (int)((d + stride / 2 + (ptrdiff_t)stride * 4096) / stride) - 4096;
        visits.push_back({(int)(d - (ptrdiff_t)y * stride), y});
    }
    static uint32_t sad(const uint8_t *, int32_t, const uint8_t *ref, int32_t) {
        note(ref);
        return 1000; // nothing wins
    }
    static void sad_x4(const uint8_t *, int32_t, const uint8_t *const refs[4], int32_t, uint32_t sads[4]) {
        x4_calls.push_back((int)visits.size());
        for (int i = 0; i < 4; ++i) note(refs[i]), sads[i] = 1000;
    }
};
const uint8_t                   *Recorder::base   = nullptr;
int32_t                          Recorder::stride = 0;
std::vector<std::pair<int, int>> Recorder::visits;
std::vector<int>                 Recorder::x4_calls;

struct RecordingSearch {
    static constexpr int32_t kStride = 8192; // every position of +-2047 pels stays inside the buffer
    // The base sits in row 2050 and column 4096, leaving at least 2049 rows and 4095 columns on
    // each side.
    std::vector<uint8_t> buf = std::vector<uint8_t>((size_t)kStride * 4100);
    FullpelSearchState   s{};
    MeFnEntry            fn{};
    SearchSiteConfig     cfg{};
    RecordingSearch() {
        s.src = s.ref[0] = buf.data() + (size_t)2050 * kStride + kStride / 2;
        s.src_stride = s.ref_stride[0] = kStride;
        s.light_cost                   = 1;
        fn.sad                         = Recorder::sad;
        fn.sad_x4                      = Recorder::sad_x4;
        // The sites need the same stride as the reference, or their offsets would address
        // positions other than their vectors.
        ryx_av1_init_search_sites(&cfg, kStride);
        Recorder::base   = s.ref[0];
        Recorder::stride = kStride;
        // The static record outlives each search, so it is emptied here before the next one
        // starts.
        Recorder::visits.clear();
        Recorder::x4_calls.clear();
    }
};

TEST(DiamondSearch, StartsClampedAndVisitsItsLevels) {
    {
        RecordingSearch r;
        r.s.limits = {-2000, 2000, -2000, 2000};
        int32_t repeats;
        // The 10 skips ten of the eleven levels, leaving radius 1024 >> 10 = 1.
        diamond_search(&r.cfg, &r.s, &r.fn, mv_of(0, 0), 10, 0, mv_of(0, 0), &repeats);
        // Start, then radius 1 only, in the site order, as two groups of four.
        const std::vector<std::pair<int, int>> want = {{0, 0},  {0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                                       {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        EXPECT_EQ(Recorder::visits, want);
        EXPECT_EQ(Recorder::x4_calls.size(), 2u);
        EXPECT_EQ(repeats, 1);
    }
    {
        RecordingSearch r;
        r.s.limits = {-2000, 2000, -2000, 2000};
        int32_t repeats;
        diamond_search(&r.cfg, &r.s, &r.fn, mv_of(0, 0), 0, 0, mv_of(0, 0), &repeats);
        std::set<int> radii;
        // Index 0 is the start and has no radius. As no site wins, the centre stays at zero and
        // the larger coordinate of a visit is its level's radius.
        for (size_t k = 1; k < Recorder::visits.size(); ++k)
            radii.insert(std::max(abs(Recorder::visits[k].first), abs(Recorder::visits[k].second)));
        EXPECT_EQ(radii.size(), 11u); // 1024 down to 1; at 1024 the sites outside the limits are skipped
        EXPECT_EQ(*radii.rbegin(), 1024);
        EXPECT_EQ(repeats, 11);
    }
    {
        RecordingSearch r;
        // The start (40, -40) lies outside these limits, and even radius 2 from the clamped corner
        // (5, -3) would leave them, as at (7, -3).
        r.s.limits = {-5, 5, -3, 3};
        int32_t repeats;
        diamond_search(&r.cfg, &r.s, &r.fn, mv_of(40, -40), 9, 0, mv_of(0, 0), &repeats);
        ASSERT_FALSE(Recorder::visits.empty());
        EXPECT_EQ(Recorder::visits[0], std::make_pair(5, -3)); // the clamped start
        for (const auto &v : Recorder::visits) {
            EXPECT_TRUE(v.first >= -5 && v.first <= 5);
            EXPECT_TRUE(v.second >= -3 && v.second <= 3);
        }
    }
}

TEST(MeshSearch, IntervalOneOverSevenColumns) {
    RecordingSearch r;
    r.s.limits  = {-3, 3, 0, 0}; // one row of 7 columns
    r.s.best_mv = mv_of(0, 0);
    // The range of 8 is cut to the limits, -3 to 3. The starting vector is measured first and
    // again when the scan crosses it, so (0, 0) appears twice.
    mesh_search_pass(&r.s, &r.fn, 8, 1, 0, mv_of(0, 0));
    const std::vector<std::pair<int, int>> want = {{0, 0}, {-3, 0}, {-2, 0}, {-1, 0}, {0, 0},
                                                   {1, 0}, {2, 0},  {3, 0}};
    EXPECT_EQ(Recorder::visits, want);
    ASSERT_EQ(Recorder::x4_calls.size(), 1u); // one group of four, then the last three one by one
    EXPECT_EQ(Recorder::x4_calls[0], 1);
}

// A picture with an exact copy of a block at a valid position; the search finds it.
struct IntrabcPicture {
    static constexpr int  W = 256, H = 192, B = 16;
    std::vector<uint8_t>  pix = std::vector<uint8_t>(W * H);
    md_test::MdPicture    pic;
    // The tile is the whole picture, 48 by 64 units.
    MacroBlockD           xd = tile_xd(0, H / 4, 0, W / 4);
    int                   bx = 192, by = 128; // the block
    int                   cx = 40, cy = 24; // the planted copy
    IntrabcPicture() {
        std::mt19937 rng(21);
        for (auto &v : pix) v = (uint8_t)rng();
        // The copy must be planted before the picture is hashed, or the table would describe the
        // old samples. Random content makes another exact match very unlikely.
        for (int r = 0; r < B; ++r)
            for (int c = 0; c < B; ++c) pix[(cy + r) * W + cx + c] = pix[(by + r) * W + bx + c];
        PictureControlSet *pcs = pic.pcs.get();
        const HashPlane    plane{pix.data(), W, W, H, 0};
        EXPECT_EQ(ryx_av1_hash_picture(&pcs->hash_table, &plane, 64, 1, &pcs->crc_calculator1,
                                       &pcs->crc_calculator2),
                  0);
        ryx_av1_init_search_sites(&pcs->ss_cfg, W);
        pcs->exhaustive_threshold               = 12345;
        const uint32_t mesh[4][2]               = {{64, 8}, {28, 4}, {15, 1}, {7, 1}};
        memcpy(pcs->mesh_patterns, mesh, sizeof(mesh));
        pic.ppcs->pd_signals.intrabc_ctrls.max_block_size = 64;
        // Superblocks are 1 << 4 units, 64 samples, so the block lies in the third superblock row
        // and its copy in the first.
        pic.scs->seq_header.sb_mi_size_log2     = 4;
    }
    // The hash table is allocated by the hashing call and released here, while the picture that
    // holds its pointer still exists.
    ~IntrabcPicture() { ryx_aom_hash_table_destroy(&pic.pcs->hash_table); }
    // The search state and scratch are local to each call, so several threads can search one
    // picture together.
    Mv search() {
        FullpelSearchState s{};
        std::unique_ptr<BlockHashScratch> scratch(new BlockHashScratch);
        // Source and reference are the same position in the same picture, so a search position is
        // itself the displacement.
        s.src = s.ref[0] = pix.data() + by * W + bx;
        s.src_stride = s.ref_stride[0] = W;
        // Columns run from -192 to 48 and rows from -128 to -64, which includes the planted vector
        // (-152, -104).
        s.limits       = {-bx, W - B - bx, -by, -64}; // the superblock rows above
        s.xd           = &xd;
        s.hash_scratch = scratch.get();
        // Hashing the picture sets up these calculators, so the search must use them to get hashes
        // that match the table.
        s.crc1 = pic.pcs->crc_calculator1, s.crc2 = pic.pcs->crc_calculator2;
        s.exhaustive_search = 1;
        // In eighths of a sample, this is the same vector as the whole-sample start (0, -64)
        // passed below.
        const Mv ref_mv     = mv_of(0, -8 * 64);
        ryx_av1_intrabc_full_pixel_search(pic.pcs.get(), &s, BLOCK_16X16, mv_of(0, -64), 2, 1, 0, nullptr, &ref_mv,
                                          bx, by, 1);
        return s.best_mv;
    }
};

TEST(IntrabcSearch, HashStageFindsThePlantedCopy) {
    // The kernel tables must be filled before the picture is built, since its constructor already
    // hashes.
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    ryx_av1_init_me_fn_table();
    IntrabcPicture p;
    const Mv       best = p.search();
    EXPECT_EQ(best.x, p.cx - p.bx);
    EXPECT_EQ(best.y, p.cy - p.by);
    // The picture's threshold is the configuration's: searches leave it alone.
    EXPECT_EQ(p.pic.pcs->exhaustive_threshold, 12345u);
}

TEST(IntrabcSearch, ConcurrentSearchesOfOnePicture) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    ryx_av1_init_me_fn_table();
    IntrabcPicture           p;
    // Sized in advance so that each thread writes its own element, with no lock and no
    // reallocation.
    std::vector<Mv>          results(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run; the rest is by
    // reference and lives until the joins.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t]() { results[t] = p.search(); });
    for (auto &th : threads) th.join();
    for (const Mv &m : results) {
        EXPECT_EQ(m.x, p.cx - p.bx);
        EXPECT_EQ(m.y, p.cy - p.by);
    }
}

} // namespace
