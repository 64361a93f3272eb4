/* The EncDec stage: CDF blending and the start CDFs of a superblock, and the
 * task loop with several threads over real FIFOs (segment grids, tile groups,
 * re-run starts, one result per picture). */
#include <stdint.h>
#include <string.h>

#include <thread>
#include <vector>

#include "support/alloc_failure_sweep.h"
#include "entropy/cdf_defaults.h"
#include "pipeline/enc_dec_process.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "pipeline/pic_manager_process.h"
#include "support/picture_set_fixture.h"
#include "pipeline/process_messages.h"
#include "rate_control/rc_cbr.h"
#include "support/recode_rate_model.h"
#include "base/ryx_object.h"
#include "base/sys_resource_manager.h"
#include "base/test_seams.h"
#include "support/test_txfm_reference.h"

namespace {

// Word k of a context, by the offset of a member.
AomCdfProb *words(FrameContext *fc) { return reinterpret_cast<AomCdfProb *>(fc); }
// The inverse of words(): gives the index of a member within its context, counted in CDF words.
// The same index then addresses that member in another context, so p must point inside fc.
size_t      word_of(const FrameContext &fc, const AomCdfProb *p) {
    return (size_t)(p - reinterpret_cast<const AomCdfProb *>(&fc));
}

// Fills the whole structure, slot tails included, with values from 0 to 32768 that depend on the
// position and the seed. The result is not a set of valid CDFs, so it suits only tests that look
// at copying and blending.
void fill_pattern(FrameContext *fc, uint32_t seed) {
    AomCdfProb *w = words(fc);
    for (size_t i = 0; i < sizeof(FrameContext) / sizeof(AomCdfProb); ++i)
        w[i] = (AomCdfProb)((i * 2654435761u + seed * 40503u) % 32769u);
}

// Valid CDFs (the defaults) told apart by their adaptation counters: the rate
// builders read real CDFs, and a superblock that started from a neighbour
// not coded yet still shows by its counters.
void fill_readable_pattern(FrameContext *fc, uint32_t seed) {
    // Clears the words that the initialisers do not write, so that later comparisons of whole
    // contexts with memcmp see equal bytes there.
    memset(fc, 0, sizeof(*fc));
    ryx_aom_init_mode_cdfs(fc);
    ryx_aom_init_coef_cdfs(fc, 100);
    uint32_t marker = seed;
    for_each_frame_context_cdf(
        fc, [](AomCdfProb *cdf, int n, void *opaque) {
            uint32_t *m = static_cast<uint32_t *>(opaque);
            // The word after the n CDF entries is the adaptation counter. Markers count up from
            // the seed, so seed 77 gives 78, 79 and so on, and seed 1000 gives 1001, 1002: the
            // same CDF carries a different counter in each pattern.
            cdf[n]      = (AomCdfProb)(1 + (*m)++ % 30000);
        },
        &marker);
}

// The expected 3:1 blend; adding 2 before dividing by 4 rounds halves up. 100 and 200 give (300 +
// 200 + 2) / 4 = 125. The 32-bit parameters keep 4 * 32768 from overflowing.
uint16_t blend31(uint32_t a, uint32_t b) { return (uint16_t)((3 * a + b + 2) / 4); }

// Also covers weights other than 3:1, where half the sum of the weights is added before dividing:
// 5 and 6 at 2:3 give (10 + 18 + 2) / 5 = 6, and 32767 and 32768 at 1:2 give 98304 / 3 = 32768.
TEST(AvgCdfSymbols, RoundsHalfUpWithWeightsThreeAndOne) {
    struct Case {
        uint16_t first, second, wa, wb, want;
    } cases[] = {
        {0, 1, 3, 1, 0},         {1, 0, 3, 1, 1},       {100, 200, 3, 1, 125}, {32768, 0, 3, 1, 24576},
        {0, 32768, 3, 1, 8192},  {7, 8, 1, 1, 8},       {5, 6, 2, 3, 6},       {32767, 32768, 1, 2, 32768},
    };
    for (const Case &c : cases) {
        FrameContext *a = new FrameContext(), *b = new FrameContext();
        a->skip_cdfs[1][0] = c.first;
        b->skip_cdfs[1][0] = c.second;
        avg_cdf_symbols(a, b, c.wa, c.wb);
        EXPECT_EQ(a->skip_cdfs[1][0], c.want) << c.first << " " << c.second << " " << c.wa << ":" << c.wb;
        delete a;
        delete b;
    }
}

TEST(AvgCdfSymbols, BlendsEachCdfsOwnWordsAndLeavesSlotTails) {
    FrameContext *a = new FrameContext(), *b = new FrameContext(), *orig = new FrameContext();
    fill_pattern(a, 1);
    fill_pattern(b, 2);
    *orig = *a;
    // The blend is written into the first context, which is why its earlier content was saved in
    // orig for the expected values.
    avg_cdf_symbols(a, b, 3, 1);
    const FrameContext &o = *orig;
    // Word, and whether it belongs to a CDF of its slot's alphabet.
    struct Case {
        const char       *what;
        // Points into orig, but serves only to find the word's index, which is then used in all
        // three contexts. In an 8x8 partition slot the counter is word 4, so words 5 to 10 lie
        // past the CDF and must keep their value.
        const AomCdfProb *word;
        bool              blended;
    } cases[] = {
        {"partition 8x8 counter", &o.partition_cdf[2][4], true},
        {"partition 8x8 tail", &o.partition_cdf[2][5], false},
        {"partition 8x8 last slot word", &o.partition_cdf[3][10], false},
        {"partition 16x16 counter", &o.partition_cdf[4][10], true},
        {"partition 128x128 counter", &o.partition_cdf[16][8], true},
        {"partition 128x128 tail", &o.partition_cdf[19][9], false},
        {"tx_depth category 0 counter", &o.tx_size_cdf[0][1][2], true},
        {"tx_depth category 0 tail", &o.tx_size_cdf[0][1][3], false},
        {"tx_depth category 1 counter", &o.tx_size_cdf[1][2][3], true},
        {"palette colour size 2 counter", &o.palette_y_color_index_cdf[0][4][2], true},
        {"palette colour size 2 tail", &o.palette_y_color_index_cdf[0][4][3], false},
        {"palette uv colour size 8 counter", &o.palette_uv_color_index_cdf[6][0][8], true},
        {"uv_mode without CfL counter", &o.uv_mode_cdf[0][12][13], true},
        {"uv_mode without CfL tail", &o.uv_mode_cdf[0][12][14], false},
        {"uv_mode with CfL counter", &o.uv_mode_cdf[1][0][14], true},
        {"intra_tx_type set 0", &o.intra_ext_tx_cdf[0][1][3][0], false},
        {"intra_tx_type set 1 counter", &o.intra_ext_tx_cdf[1][0][0][7], true},
        {"intra_tx_type set 1 tail", &o.intra_ext_tx_cdf[1][0][0][8], false},
        {"intra_tx_type set 2 counter", &o.intra_ext_tx_cdf[2][3][12][5], true},
        {"inter_tx_type set 0", &o.inter_ext_tx_cdf[0][2][5], false},
        {"inter_tx_type set 1 counter", &o.inter_ext_tx_cdf[1][0][16], true},
        {"inter_tx_type set 3 counter", &o.inter_ext_tx_cdf[3][1][2], true},
        {"inter_tx_type set 3 tail", &o.inter_ext_tx_cdf[3][1][3], false},
        {"first word", &o.txb_skip_cdf[0][0][0], true},
        {"last word", &o.cfl_alpha_cdf[5][16], true},
        {"mv joint counter", &o.nmvc.joints_cdf[4], true},
        {"dv last bit counter", &o.ndvc.comps[1].bits_cdf[9][2], true},
    };
    const AomCdfProb *av = words(a), *bv = words(b), *ov = words(orig);
    for (const Case &c : cases) {
        // A tail must equal the first context's old word, not merely differ from the blend, so a
        // write of any other value there fails as well.
        const size_t   k    = word_of(o, c.word);
        const uint16_t want = c.blended ? blend31(ov[k], bv[k]) : ov[k];
        EXPECT_EQ(av[k], want) << c.what;
    }
    delete a;
    delete b;
    delete orig;
}

// Treats the motion vector group as one flat run of words. It has no unused tails, so every word
// is expected to be blended.
TEST(AvgCdfSymbols, MotionVectorGroupBlendsEveryWord) {
    NmvContext a, b, o;
    AomCdfProb *aw = reinterpret_cast<AomCdfProb *>(&a), *bw = reinterpret_cast<AomCdfProb *>(&b);
    const size_t n = sizeof(NmvContext) / sizeof(AomCdfProb);
    for (size_t i = 0; i < n; ++i) {
        aw[i] = (AomCdfProb)(i * 229 % 32769);
        // The remainder is at most 32768, so the subtraction cannot go below zero.
        bw[i] = (AomCdfProb)(32768 - i * 113 % 32769);
    }
    o = a;
    avg_nmv_cdf_symbols(&a, &b, 3, 1);
    const AomCdfProb *ow = reinterpret_cast<AomCdfProb *>(&o);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(aw[i], blend31(ow[i], bw[i])) << "word " << i;
}

// A 6 x 4 superblock picture, two tiles side by side (columns 0-2, 3-5 of
// 64x64 superblocks: 4x4 units 0..48 and 48..96).
TEST(EncDecStartCdfs, NeighboursAvailableInsideTheTileOnly) {
    // A left neighbour and an above-right neighbour are used only inside the same tile. Both give
    // a 3:1 blend weighted towards the left, one alone is copied, and none means the picture's
    // start CDFs.
    PictureSet s;
    const uint32_t w = 6, h = 4;
    std::vector<FrameContext> fc(w * h);
    s.pcs->ec_ctx_array = nullptr;
    fill_pattern(&s.pcs->md_frame_context, 9);
    FrameContext *start = &s.pcs->md_frame_context;
    struct Case {
        uint32_t col, row;
        // (3, 0) starts the second tile, so it ignores the superblock to its left. (2, 1) has its
        // above-right neighbour in the other tile, and (5, 3) has it outside the picture, so both
        // take the left one alone.
        enum { START, LEFT, ABOVE_RIGHT, BLEND } from;
    } cases[] = {
        {0, 0, Case::START},       {1, 0, Case::LEFT},        {2, 0, Case::LEFT},  {3, 0, Case::START},
        {4, 0, Case::LEFT},        {0, 1, Case::ABOVE_RIGHT}, {1, 1, Case::BLEND}, {2, 1, Case::LEFT},
        {3, 2, Case::ABOVE_RIGHT}, {4, 3, Case::BLEND},       {5, 3, Case::LEFT},
    };
    for (const Case &c : cases) {
        // The call overwrites the context of the superblock it prepares, so all contexts are
        // refilled before each case. Seeds from 100 up keep them apart from the start pattern,
        // which uses seed 9.
        for (uint32_t i = 0; i < w * h; ++i) fill_pattern(&fc[i], 100 + i);
        s.pcs->ec_ctx_array = fc.data();
        const uint32_t p    = c.row * w + c.col;
        TileBounds     tile{0, 16, c.col < 3 ? 0 : 48, c.col < 3 ? 48 : 96, 0, 0, c.col < 3 ? 0 : 1};
        // The above-right neighbour lies w - 1 entries back. For (4, 3) the index is 22, so left
        // is 21 and above-right is 17, which is (5, 2). The guards only keep the indices from
        // going below zero.
        FrameContext   left = p ? fc[p - 1] : FrameContext(), ar = p >= w - 1 ? fc[p - w + 1] : FrameContext();
        enc_dec_sb_start_cdfs(s.pcs.get(), p, w, c.col * 64, c.row * 64, 64, &tile);
        const AomCdfProb *got = words(&fc[p]);
        const AomCdfProb *l = words(&left), *a = words(&ar), *st = words(start);
        const char       *names[] = {"start", "left", "above-right", "blend"};
        // Spot words: a coded word of the first group and the last word.
        const size_t spots[] = {0, 1, word_of(*start, &start->skip_cdfs[2][0]),
                                sizeof(FrameContext) / sizeof(AomCdfProb) - 1};
        for (size_t k : spots) {
            uint16_t want = c.from == Case::START ? st[k] : c.from == Case::LEFT ? l[k]
                : c.from == Case::ABOVE_RIGHT                                  ? a[k]
                                                                               : blend31(l[k], a[k]);
            EXPECT_EQ(got[k], want) << "superblock (" << c.col << ", " << c.row << ") from " << names[c.from];
        }
    }
    // The contexts belong to the local vector, which is destroyed before the picture set, so the
    // pointer is taken back first.
    s.pcs->ec_ctx_array = nullptr;
}

// Runs the four combinations of motion vector precision and intra block copy. The copy must take
// the table of the precision in use, leave the other at zero, and bring the displacement rates
// only when intra block copy is allowed.
TEST(CopyPictureMvRates, ThePrecisionInUseWithItsOwnCentresAndDisplacementsWithIntraBc) {
    for (int hp = 0; hp < 2; ++hp)
        for (int ibc = 0; ibc < 2; ++ibc) {
            PictureSet s;
            auto      *src = new MdRateEstimationContext(), *dst = new MdRateEstimationContext();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < MV_COMPONENT_RATE_ENTRIES; ++i) {
                    // The bases 1000, 5000 and 9000 make the three tables differ at the same
                    // index, and c * 7 separates the two components, so a copy from the wrong
                    // table or component is noticed.
                    src->mv_rate_low_precision[c][i]  = 1000 + c * 7 + i;
                    src->mv_rate_high_precision[c][i] = 5000 + c * 7 + i;
                    src->dv_component_rate[c][i]      = 9000 + c * 7 + i;
                }
            for (int j = 0; j < 4; ++j) {
                src->mv_joint_rate[j] = 10 + j;
                src->dv_joint_rate[j] = 20 + j;
            }
            // The centre pointer addresses the middle of a table, so that a signed motion vector
            // difference can index it directly.
            const int centre = MV_COMPONENT_RATE_ENTRIES / 2;
            for (int c = 0; c < 2; ++c)
                src->mv_component_rate_centre[c] =
                    (hp ? src->mv_rate_high_precision[c] : src->mv_rate_low_precision[c]) + centre;
            s.pcs->md_rate_est_ctx                      = src;
            s.pcs->md_signals.allow_high_precision_mv   = (uint8_t)hp;
            s.ppcs->pd_signals.allow_intrabc            = (uint8_t)ibc;
            copy_picture_mv_rates(s.pcs.get(), dst);
            for (int c = 0; c < 2; ++c) {
                const int32_t *own = hp ? dst->mv_rate_high_precision[c] : dst->mv_rate_low_precision[c];
                // The centre must point into the destination's own table. Copying the source's
                // pointer would give the same values now but leave it dangling once the source is
                // freed.
                EXPECT_EQ(dst->mv_component_rate_centre[c], own + centre);
                EXPECT_EQ(dst->mv_component_rate_centre[c][3], (hp ? 5000 : 1000) + c * 7 + centre + 3);
                const int32_t *other = hp ? dst->mv_rate_low_precision[c] : dst->mv_rate_high_precision[c];
                // The destination was value-initialised, so zero here means that the table of the
                // unused precision was not copied.
                EXPECT_EQ(other[centre], 0);
                EXPECT_EQ(dst->dv_component_rate[c][centre], ibc ? 9000 + c * 7 + centre : 0);
            }
            EXPECT_EQ(dst->mv_joint_rate[3], 13);
            EXPECT_EQ(dst->dv_joint_rate[3], ibc ? 23 : 0);
            // Detaches the source before it is deleted, so the picture set is not left with a
            // pointer to freed memory.
            s.pcs->md_rate_est_ctx = nullptr;
            delete src;
            delete dst;
        }
}

// ---- The task loop over real FIFOs ----

struct EncDecStage {
    // The stage runs real worker threads on a small picture. The members below are the storage
    // behind the raw pointers that the constructor puts into this picture set, so they have to
    // live as long as the threads run.
    PictureSet                  s;
    // Tasks flow from the test, and from the workers themselves, to the workers; results flow from
    // the workers to the test.
    SystemResource             *tasks   = nullptr;
    SystemResource             *results = nullptr;
    std::vector<EncDecContext *> contexts;
    std::vector<std::thread>    threads;
    std::vector<SuperBlock>     sbs;
    std::vector<SuperBlock *>   sb_ptrs;
    std::vector<EncDecSegments *> segments;
    std::vector<FrameContext>   fc;
    std::vector<EntropyTileInfo> tiles_info;
    std::vector<EntropyTileInfo *> tile_ptrs;
    std::vector<uint8_t>        b64_qindex;
    // Every task carries this wrapper's address, and the result is expected to hand the same
    // address back.
    ObjectWrapper               pcs_wrapper{};
    AV1Common                   cm{};
    uint32_t                    w_sb = 0, h_sb = 0;

    // w x h superblocks of 64, tile columns (1 or 2), tile-group columns,
    // segment grid, thread count.
    EncDecStage(uint32_t w, uint32_t h, uint32_t tile_cols, uint32_t tg_cols, uint32_t seg_cols, uint32_t seg_rows,
                uint32_t thread_count)
        : w_sb(w), h_sb(h) {
        SequenceControlSet      *scs  = s.scs.get();
        PictureControlSet       *pcs  = s.pcs.get();
        PictureParentControlSet *ppcs = s.ppcs.get();
        scs->encoder_bit_depth        = 8;
        scs->tile_group_columns       = (uint8_t)tg_cols;
        scs->tile_group_rows          = 1;
        scs->enc_dec_segment_columns  = seg_cols;
        scs->enc_dec_segment_rows     = seg_rows;
        ppcs->aligned_width           = (uint16_t)(w * 64);
        ppcs->aligned_height          = (uint16_t)(h * 64);
        ppcs->av1_cm                  = &cm;
        // A 64x64 superblock is 16 units of 4x4 each way.
        cm.mi_cols                    = (int32_t)w * 16;
        cm.mi_rows                    = (int32_t)h * 16;
        ppcs->tile_layout_settings    = {0, (uint8_t)(tile_cols == 2 ? 1 : 0), 4};
        // The first tile gets the extra column when the width is odd: 9 columns split at 5, giving
        // columns 0 to 4 and 5 to 8.
        const uint32_t split          = tile_cols == 2 ? (w + 1) / 2 : w;
        tiles_info.resize(tile_cols);
        // The pointers are taken after the vector has its final size, since growing it later would
        // move the elements.
        for (EntropyTileInfo &e : tiles_info) tile_ptrs.push_back(&e);
        pcs->ec_info = tile_ptrs.data();
        pcs->tile_column_count        = (uint16_t)tile_cols;
        pcs->tile_row_count           = 1;
        pcs->sb_total_count           = (uint16_t)(w * h);
        pcs->md_signals.update_any_cdf = 1;
        pcs->enc_dec_mutex            = mutex_create();
        fill_readable_pattern(&pcs->md_frame_context, 77);
        // Garbage where nothing was coded yet: a superblock that starts from
        // a neighbour before it is coded carries it on.
        fc.resize(w * h);
        for (uint32_t i = 0; i < w * h; ++i) fill_readable_pattern(&fc[i], 1000 + i);
        pcs->ec_ctx_array = fc.data();
        sbs.resize(w * h);
        for (uint32_t i = 0; i < w * h; ++i) {
            SuperBlock &b               = sbs[i];
            const uint32_t col          = i % w;
            const bool     second       = tile_cols == 2 && col >= split;
            b.index                     = i;
            b.qindex                    = 100;
            b.tile_info.tile_index      = second ? 1 : 0;
            b.tile_info.bounds          = {0, (int32_t)h * 16, second ? (int32_t)split * 16 : 0,
                                           second ? (int32_t)w * 16 : (int32_t)split * 16, 0, 0, second ? 1 : 0};
            sb_ptrs.push_back(&b);
        }
        pcs->sb_ptr_array = sb_ptrs.data();
        b64_qindex.assign(w * h, 100);
        // Filled in only if the picture set has no array of its own. The destructor compares the
        // pointer with this vector to decide whether it has to be cleared.
        if (!pcs->b64_me_qindex)
            pcs->b64_me_qindex = b64_qindex.data();
        segments.resize(tg_cols);
        for (uint32_t g = 0; g < tg_cols; ++g)
            EXPECT_EQ(ryx_new_object(&segments[g], enc_dec_segments_ctor, (uint16_t)seg_cols, (uint16_t)seg_rows), 0);
        pcs->enc_dec_segment_ctrl = segments.data();
        // Runs once the tile counts, the tile layout and the segment controls are in place,
        // because it has only the picture to work from. The check that follows makes sure the
        // grouping came out as the test case asked.
        setup_tile_groups(pcs);
        EXPECT_EQ(pcs->tile_group_column_count * pcs->tile_group_row_count, tg_cols);
        pcs_wrapper.payload       = pcs;
        // There is one task producer more than there are threads: producer 0 belongs to the test,
        // and producer 1 + i to worker i, which can so post follow-up tasks. Each worker has its
        // own consumer FIFO.
        EXPECT_EQ(ryx_new_object(&tasks, system_resource_create, 16u, 1 + thread_count, thread_count,
                                 enc_dec_tasks_creator, nullptr, nullptr),
                  0);
        // Each worker can deliver a result, but a single consumer, the test, collects them.
        EXPECT_EQ(ryx_new_object(&results, system_resource_create, 4u, thread_count, 1u, enc_dec_results_creator,
                                 nullptr, nullptr),
                  0);
        for (uint32_t i = 0; i < thread_count; ++i) {
            EncDecContext *ctx = nullptr;
            EXPECT_EQ(enc_dec_context_ctor_fifos(&ctx, scs, system_resource_get_consumer_fifo(tasks, i),
                                                 system_resource_get_producer_fifo(results, i),
                                                 system_resource_get_producer_fifo(tasks, 1 + i)),
                      0);
            contexts.push_back(ctx);
        }
        // Threads start last, after all contexts exist and the picture is complete, because the
        // kernel may touch any of it as soon as a task arrives.
        for (EncDecContext *ctx : contexts) threads.emplace_back(enc_dec_kernel, ctx);
    }
    ~EncDecStage() {
        // Workers wait on the task FIFOs, so the shutdown has to come before the join or the join
        // would block. Contexts, queues and segments are deleted only after every thread has
        // ended.
        shutdown_consumer_fifos(tasks);
        for (std::thread &t : threads) t.join();
        for (EncDecContext *&ctx : contexts) RYX_DELETE_OBJECT(ctx);
        RYX_DELETE_OBJECT(tasks);
        RYX_DELETE_OBJECT(results);
        for (EncDecSegments *&g : segments) RYX_DELETE_OBJECT(g);
        mutex_destroy(s.pcs->enc_dec_mutex);
        // These pointers lead into vectors of this stage, which are destroyed before the picture
        // set because it is declared first.
        s.pcs->ec_info = nullptr;
        s.pcs->ec_ctx_array = nullptr;
        if (s.pcs->b64_me_qindex == b64_qindex.data())
            s.pcs->b64_me_qindex = nullptr;
    }
    // Sends one task through the test's own producer. All fields are filled before publishing,
    // since a worker may take the task at once and the payload may still hold values from an
    // earlier use.
    void post(uint32_t type, uint16_t tile_group) {
        ObjectWrapper *w = nullptr;
        ASSERT_EQ(acquire_empty_object(system_resource_get_producer_fifo(tasks, 0), &w), 0);
        EncDecTasks *t         = static_cast<EncDecTasks *>(w->payload);
        t->pcs_wrapper         = &pcs_wrapper;
        t->input_type          = type;
        t->tile_group_index    = tile_group;
        t->enc_dec_segment_row = 0;
        publish_full_object(w);
    }
    // Blocks for the one result of the picture.
    ObjectWrapper *result() {
        // The caller gets the wrapper with its reference and has to release it after reading the
        // payload.
        ObjectWrapper *w = nullptr;
        EXPECT_EQ(acquire_full_object(system_resource_get_consumer_fifo(results, 0), &w), 0);
        return w;
    }
    // Posts a start task for tile group 0 and releases the picture's one result.
    void code_picture() {
        post(ENCDEC_TASKS_START, 0);
        ObjectWrapper *r = result();
        ASSERT_NE(r, nullptr);
        release_object_reference(r);
    }
    // Looks without blocking and releases whatever it finds. Tests call it after they have taken
    // the first result, to show that a picture gives just one.
    bool another_result_pending() {
        ObjectWrapper *w = nullptr;
        try_acquire_full_object(system_resource_get_consumer_fifo(results, 0), &w);
        if (w)
            release_object_reference(w);
        return w != nullptr;
    }
    // Every superblock of the picture starts from the picture's CDFs when
    // each one read its neighbours only after they were coded.
    void expect_every_sb_from_start() {
        // This works because nothing is coded here, so no context adapts. The first superblock
        // copies the start CDFs, a left neighbour passes them on, and the blend of two equal words
        // is (3a + a + 2) / 4 = a. A context taken too early would bring in counters from the 1000
        // patterns instead.
        for (uint32_t i = 0; i < w_sb * h_sb; ++i)
            ASSERT_EQ(memcmp(&fc[i], &s.pcs->md_frame_context, sizeof(FrameContext)), 0)
                << "superblock " << i << " started from a neighbour that was not coded yet";
    }
};

TEST(EncDecKernel, WavefrontCodesEverySuperblockAfterItsNeighbours) {
    setup_dispatch_c_only(); // the mode-decision context builds the block-geometry table
    struct Case {
        uint32_t w, h, tile_cols, tg_cols, seg_cols, seg_rows, threads;
    } cases[] = {
        {4, 4, 1, 1, 1, 1, 1}, // one segment, raster order
        {4, 4, 1, 1, 2, 2, 3}, // the worked 4x4 grid
        {7, 5, 1, 1, 7, 5, 4}, // one segment per superblock
        {9, 6, 2, 2, 3, 2, 4}, // two tile groups
        {9, 6, 2, 1, 9, 6, 6}, // one tile group over two tiles
        {3, 8, 1, 1, 3, 8, 2}, // tall
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " tiles " << c.tile_cols << " groups " << c.tg_cols
                                          << " segments " << c.seg_cols << "x" << c.seg_rows << " threads "
                                          << c.threads);
        // Thread timing differs from run to run, so each grid is repeated with a new stage to give
        // ordering errors more chances to appear.
        for (int round = 0; round < 3; ++round) {
            EncDecStage st(c.w, c.h, c.tile_cols, c.tg_cols, c.seg_cols, c.seg_rows, c.threads);
            // Done before the first task is posted, while the workers are still waiting, so no
            // thread reads the field at the same time.
            for (EncDecContext *ctx : st.contexts) ctx->md_ctx->subres_ctrls.decision = 1;
            // Each tile group needs its own start task, yet the whole picture must yield a single
            // result.
            for (uint16_t g = 0; g < c.tg_cols; ++g) st.post(ENCDEC_TASKS_START, g);
            ObjectWrapper *r = st.result();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(static_cast<EncDecResults *>(r->payload)->pcs_wrapper, &st.pcs_wrapper);
            release_object_reference(r);
            // The counter covers all tile groups together, so the 9x6 picture in two groups must
            // also reach 54.
            EXPECT_EQ(st.s.pcs->enc_dec_counter, c.w * c.h);
            st.expect_every_sb_from_start();
            // The residual-subsampling decision starts undecided in every superblock.
            uint32_t reset = 0;
            // A worker that got no segment keeps the 1 set above, so the test can ask only that at
            // least one context was reset to -1.
            for (EncDecContext *ctx : st.contexts) reset += ctx->md_ctx->subres_ctrls.decision == -1;
            EXPECT_GE(reset, 1u);
            EXPECT_FALSE(st.another_result_pending());
        }
    }
}

TEST(EncDecKernel, RerunStartResetsThePictureAndPostsOneStartPerTileGroup) {
    setup_dispatch_c_only(); // the mode-decision context builds the block-geometry table
    EncDecStage st(9, 6, 2, 2, 3, 2, 3);
    // Without the reset the count would run on from 17 and miss the picture's total of 54.
    st.s.pcs->enc_dec_counter     = 17; // left over from the encode being redone
    st.s.ppcs->total_block_rate   = 12345;
    st.s.pcs->primary_ref_frame   = 7;
    // A single task is posted although there are two tile groups. The kernel has to post the start
    // tasks for both itself, or the second group's superblocks would stay uncoded.
    st.post(ENCDEC_TASKS_RERUN_START, 0);
    ObjectWrapper *r = st.result();
    ASSERT_NE(r, nullptr);
    release_object_reference(r);
    EXPECT_EQ(st.s.pcs->enc_dec_counter, 9u * 6u);
    EXPECT_EQ(st.s.ppcs->total_block_rate, 0);
    st.expect_every_sb_from_start();
    EXPECT_FALSE(st.another_result_pending());
}

TEST(EncDecKernel, StartTasksLeaveTheSegmentMapAndBlockRatesToTheEncodesReset) {
    setup_dispatch_c_only(); // the mode-decision context builds the block-geometry table
    // Tile group 1 may already have written both when tile group 0 starts:
    // only the reset before an encode's tasks clears them.
    EncDecStage             st(9, 6, 2, 2, 9, 6, 4);
    SegmentationNeighborMap map{};
    // The map is filled with 3, a value that the reset does not write, so both an unwanted clear
    // and a missing one can be seen.
    std::vector<uint8_t>    bytes(36 * 24, 3);
    map.data                     = bytes.data();
    map.map_size                 = (uint32_t)bytes.size();
    st.s.pcs->segmentation_map   = &map;
    st.s.ppcs->total_block_rate  = 4321;
    // Group 1 is started first, so that a clear tied to the start of group 0 would fall after
    // group 1 may already have begun.
    st.post(ENCDEC_TASKS_START, 1);
    st.post(ENCDEC_TASKS_START, 0);
    ObjectWrapper *r = st.result();
    ASSERT_NE(r, nullptr);
    release_object_reference(r);
    // Plain start tasks must leave both the rate and the map exactly as the test set them.
    EXPECT_EQ(st.s.ppcs->total_block_rate, 4321);
    for (uint8_t b : bytes) ASSERT_EQ(b, 3);
    // A re-run resets both before it posts its start tasks.
    st.post(ENCDEC_TASKS_RERUN_START, 0);
    r = st.result();
    ASSERT_NE(r, nullptr);
    release_object_reference(r);
    EXPECT_EQ(st.s.ppcs->total_block_rate, 0);
    for (uint8_t b : bytes) ASSERT_EQ(b, 0xFF);
    // The map is declared after the stage and so is destroyed before it; the picture must not keep
    // its address.
    st.s.pcs->segmentation_map = nullptr;
}

// With the recode loop on, a picture whose encodes all come out far under
// the target is coded again at finer quantizers until rate control accepts
// it: one result, after the last encode, with every superblock at the
// installed qindex.
TEST(EncDecKernel, RecodedPictureGivesOneResultAfterItsLastEncode) {
    setup_dispatch_c_only(); // the mode-decision context builds the block-geometry table
    for (uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        // Zeroed memory from the counted allocator and a constructor call in place, so that the
        // object can later go through RYX_DELETE_OBJECT like one made by a creator.
        EncodeContext *ec = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
        ASSERT_EQ(encode_context_ctor(ec, nullptr), 0);
        {
            // The inner scope ends the stage, and with it the worker threads, before the encode
            // context they use is deleted.
            EncDecStage               st(4, 3, 1, 1, 2, 2, threads);
            SequenceControlSet       *scs  = st.s.scs.get();
            PictureParentControlSet  *ppcs = st.s.ppcs.get();
            // The 256x192 size matches the stage's 4x3 superblocks of 64.
            configure_recode_rate_model(scs, ppcs, ec, RC_MODE_VBR, 256, 192);
            // Nothing is coded here: every encode projects 0 bits.
            st.post(ENCDEC_TASKS_START, 0);
            ObjectWrapper *r = st.result();
            ASSERT_NE(r, nullptr);
            release_object_reference(r);
            EXPECT_FALSE(st.another_result_pending());
            // The total is that of one encode, 4 * 3 = 12, so the counter must have started again
            // for each repetition.
            EXPECT_EQ(st.s.pcs->enc_dec_counter, 12u);
            EXPECT_EQ(ppcs->loop_count, 0); // the accepted encode ends the count
            // The superblocks began at qindex 100, and a lower value means finer quantization. The
            // loop below checks that the final value reached every superblock, not just the
            // picture.
            EXPECT_LT(ppcs->base_qindex, 100);
            for (const SuperBlock &b : st.sbs) EXPECT_EQ(b.qindex, ppcs->base_qindex);
            scs->encode_context = nullptr;
        }
        RYX_DELETE_OBJECT(ec);
    }
}

// The coded areas a picture hands to its reference statistics are those of
// its last encode: the entropy set-up that a re-encode runs again clears
// them, and without a re-encode the start tasks leave them to the picture's
// set-up.
TEST(EncDecKernel, RecodedPictureKeepsOnlyTheAreasOfItsLastEncode) {
    setup_dispatch_c_only(); // the mode-decision context builds the block-geometry table
    for (uint32_t recode_loop : {0u, 1u}) {
        SCOPED_TRACE(::testing::Message() << "recode loop " << recode_loop);
        EncodeContext *ec = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
        ASSERT_EQ(encode_context_ctor(ec, nullptr), 0);
        {
            EncDecStage               st(4, 3, 1, 1, 2, 2, 2);
            SequenceControlSet       *scs  = st.s.scs.get();
            PictureParentControlSet  *ppcs = st.s.ppcs.get();
            configure_recode_rate_model(scs, ppcs, ec, RC_MODE_VBR, 256, 192);
            // Overrides the setting after the rate model has been configured and before any task
            // is posted, so the two passes differ in this field alone.
            scs->static_config.recode_loop = recode_loop;
            // Nothing is coded here: what the first encode's totals hold is
            // all that an encode coded again could leave.
            st.s.pcs->intra_coded_area = 4096;
            // The three areas get different non-zero values, so a total that is not cleared or is
            // mixed up with another can be told apart.
            st.s.pcs->skip_coded_area  = 8192;
            st.s.pcs->hp_coded_area    = 1024;
            st.code_picture();
            const bool recoded = recode_loop && ppcs->base_qindex != 100;
            // Confirms that the picture was coded again exactly when the loop is on. Otherwise the
            // comparisons below could pass without having tested the clearing.
            EXPECT_EQ(recoded, recode_loop != 0);
            EXPECT_EQ(st.s.pcs->intra_coded_area, recoded ? 0 : 4096);
            EXPECT_EQ(st.s.pcs->skip_coded_area, recoded ? 0 : 8192);
            EXPECT_EQ(st.s.pcs->hp_coded_area, recoded ? 0 : 1024);
            scs->encode_context = nullptr;
        }
        RYX_DELETE_OBJECT(ec);
    }
}

// First counts the allocations of a successful call and checks that a second call keeps the same
// buffer. Then each of those allocations is made to fail in turn.
TEST(EncDecPaletteBuffers, AllOrNoneAndKeptOnceMade) {
    LogCapture quiet(RYX_LOG_FATAL);
    ModeDecisionContext md{};
    ryx_alloc_fail_at(0);
    ASSERT_EQ(alloc_md_palette_buffers(&md), 0);
    // Read straight after the one successful call, because the loop at the end uses it as the
    // number of positions at which to fail.
    const uint64_t total = ryx_alloc_count();
    uint8_t       *kept  = md.palette_buffer;
    EXPECT_EQ(alloc_md_palette_buffers(&md), 0);
    EXPECT_EQ(md.palette_buffer, kept);
    for (int i = 0; i < MD_PALETTE_SLOTS; ++i) ASSERT_NE(md.palette_cand_array[i].color_idx_map, nullptr);
    // The colour maps are reached through the candidate array, so they have to be freed before it.
    // The context is a plain local without a destructor call, which leaves the freeing to the
    // test.
    for (int i = 0; i < MD_PALETTE_SLOTS; ++i) ryx_free(md.palette_cand_array[i].color_idx_map);
    ryx_free(md.palette_cand_array);
    ryx_free(md.palette_buffer);
    ryx_free(md.palette_size_array);
    // Positions count from 1, since 0 means no failure. Each pass takes a fresh context, so the
    // null pointers below show that the failed call undid its earlier allocations.
    for (uint64_t k = 1; k <= total; ++k) {
        ModeDecisionContext m{};
        ryx_alloc_fail_at(k);
        EXPECT_EQ(alloc_md_palette_buffers(&m), (int32_t)UD_ErrorInsufficientResources) << "allocation " << k;
        // Switched off before the checks, so that nothing later in the test process meets the
        // injected failure.
        ryx_alloc_fail_at(0);
        EXPECT_EQ(m.palette_buffer, nullptr);
        EXPECT_EQ(m.palette_cand_array, nullptr);
        EXPECT_EQ(m.palette_size_array, nullptr);
    }
}

TEST(EncDecContext, AllocationFailuresGiveTheCodeAndLeakNothing) {
    setup_dispatch_c_only(); // the mode-decision context builds the block-geometry table
    // The sweep is run for both pipeline settings, since the context may need different buffers in
    // each.
    for (uint8_t pipeline16 : {0, 1}) {
        PictureSet s;
        s.scs->is_16bit_pipeline    = pipeline16;
        s.scs->encoder_color_format = 1;
        s.scs->encoder_bit_depth    = 8;
        sweep_allocation_failures([&]() {
            EncDecContext *ctx = nullptr;
            // The context is only built and deleted, never given to a thread, so the three FIFOs
            // can be null.
            const int32_t  rc  = enc_dec_context_ctor_fifos(&ctx, s.scs.get(), nullptr, nullptr, nullptr);
            RYX_DELETE_OBJECT(ctx);
            return rc;
        });
    }
}

} // namespace
