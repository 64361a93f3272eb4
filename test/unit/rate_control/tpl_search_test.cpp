/*
 * Runs the TPL search on small synthetic pictures and checks the statistics, vectors and intra
 * modes it leaves for the 16x16 units. SearchWorld builds a picture with its references, motion
 * candidates and output arrays, and wires them together by raw pointers into its own vectors. A
 * test fills the source and reference planes, offers candidates, adjusts the controls, calls
 * search_all and then reads the units, so all inputs must be in place before the search.
 * Candidates go in as whole samples while the resulting vectors are in eighth samples: (3, -2)
 * comes back as (24, -16). One test replaces search_all by a pool of dispenser threads, and
 * another calls the sub-pel refinement directly.
 */
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "prediction/convolve.h"
#include "picture/enc_dec_segments.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "support/av1_intra_reference.h"
#include "prediction/intra_prediction.h"
#include "motion/mv_cost.h"
#include "picture/pcs.h"
#include "pipeline/process_messages.h"
#include "transform/quantize.h"
#include "picture/reference_object.h"
#include "dsp/rtcd.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"
#include "base/sys_resource_manager.h"
#include "support/test_buffer_utils.h"
#include "pipeline/tpl_disp_process.h"
#include "rate_control/tpl_search.h"

namespace {

// Margin in samples on each side of a plane. It has to cover the farthest read outside the
// picture: the clamping test alone lets blocks start 32 columns before the picture and end 31 rows
// after it.
constexpr int kPad = 96;

// A padded 8-bit luma plane.
struct Plane {
    std::vector<uint8_t> buf;
    UdPictureBufferDesc  d{};
    Plane(int w, int h) : buf((size_t)(w + 2 * kPad) * (h + 2 * kPad), 0) {
        // plane_y is the start of the whole buffer, margin included; the picture's first sample is
        // found through origin_x and origin_y. The pointer refers to this object's own vector, so
        // a copied Plane would still describe the buffer of the one it was copied from.
        d.plane_y  = buf.data();
        d.stride_y = (uint16_t)(w + 2 * kPad);
        d.origin_x = d.origin_y = kPad;
        d.width = d.max_width = (uint16_t)w;
        d.height = d.max_height = (uint16_t)h;
        d.bit_depth             = 8;
    }
    // Coordinates are relative to the picture and may lie in the margin: x from -96 to w + 95, y
    // likewise. In a plane 128 wide the stride is 320, so at(0, 0) is element 96 * 320 + 96 =
    // 30816.
    uint8_t &at(int x, int y) { return buf[(size_t)(y + kPad) * d.stride_y + x + kPad]; }
    void     random(RYXRandom &r) {
        // The margin gets random samples too, so vectors pointing outside the picture read real
        // content there and not a flat zero border.
        for (uint8_t &v : buf) v = (uint8_t)r.random();
    }
};

// A reference picture as motion estimation sees it.
struct Reference {
    Plane              plane;
    PaReferenceObject  pa{};
    ObjectWrapper      wrapper{};
    // The wrapper points to pa and pa to the plane's descriptor, all inside this object, so a
    // Reference must keep its address once it is built.
    Reference(int w, int h) : plane(w, h) {
        pa.input_padded_picture = &plane.d;
        wrapper.payload         = &pa;
    }
};

// One picture of a TPL group (index 1) with up to three list-0 references,
// its statistics units of 16 and its TPL reconstruction.
struct SearchWorld {
    // Created in the constructor and released in the destructor through these raw pointers, so a
    // SearchWorld must not be copied.
    SequenceControlSet                     *scs = nullptr;
    EncodeContext                          *ec  = nullptr;
    PictureParentControlSet                *p   = nullptr;
    int                                     w, h;
    Plane                                   src, rec;
    // Held by unique_ptr because the picture keeps the address of each wrapper; growing the vector
    // moves only the pointers and leaves the References where they are.
    std::vector<std::unique_ptr<Reference>> refs;
    MotionEstimationData                    me{};
    std::vector<TplStats>                   units;
    std::vector<TplStats *>                 unit_ptrs;
    std::vector<MeSbResults>                sb;
    std::vector<MeSbResults *>              sb_ptrs;
    // Storage behind the pointers of each MeSbResults. The inner vectors get their full size once,
    // and candidates() only overwrites elements, so those pointers stay valid.
    std::vector<std::vector<uint8_t>>       counts, cands;
    std::vector<std::vector<Mv>>            mvs;
    SearchWorld(int width, int height, int ref_count) : w(width), h(height), src(width, height), rec(width, height) {
        // The kernels are set up before any search can call them.
        setup_intra_c_only();
        init_convolve_function_table(); // the inter predictor's convolutions
        ryx_av1_init_me_fn_table(); // the sub-pel search's kernels
        // EXPECT is used here because gtest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(ryx_new_object(&scs, sequence_control_set_ctor, nullptr), UD_ErrorNone);
        EXPECT_EQ(ryx_new_object(&ec, encode_context_ctor, nullptr), UD_ErrorNone);
        scs->encode_context = ec;
        build_quantizer_tables(0, 0, 8, 0, 0, 0, 0, 0, &ec->quants_8bit, &ec->deq_8bit);
        // Zeroed memory, so each field not set below starts as 0; tests switch on what they need,
        // such as is_top_layer. It pairs with ryx_free in the destructor.
        p                    = static_cast<PictureParentControlSet *>(ryx_calloc(1, sizeof(*p)));
        p->scs               = scs;
        p->aligned_width     = (uint16_t)w;
        p->aligned_height    = (uint16_t)h;
        p->picture_number    = 20;
        p->slice_type        = 0;
        p->enhanced_picture  = &src.d;
        p->me_data           = &me;
        p->tpl_disp_mutex    = mutex_create();
        // Starts at 0, so the wait in the threaded test blocks until the dispenser signals that
        // the picture is done.
        p->tpl_disp_done_semaphore = semaphore_create(0, 1);
        TplControls &t       = p->tpl_ctrls;
        t.tpl_block_size     = 16;
        t.tpl_compute_rate   = 1;
        // Depth 3 keeps vectors at whole samples, which lets tests expect exact multiples of 8;
        // the sub-pel tests lower it.
        t.tpl_subpel_depth   = 3;
        t.tpl_use_pred_sad   = 1;
        // Rounded up, so a partly covered column still has a unit: a width of 72 gives (72 + 15) /
        // 16 = 5 columns, the last one half inside the picture.
        const int cols = (w + 15) / 16, rows = (h + 15) / 16;
        units.assign((size_t)cols * rows, TplStats{});
        // All ones means that no reference was chosen. The threaded test tells inter units from
        // intra units by this value.
        for (TplStats &u : units) u.ref_picture_number = ~(uint64_t)0;
        // The addresses are taken after units has its final size. Later code may overwrite the
        // elements but must not resize the vector.
        for (TplStats &u : units) unit_ptrs.push_back(&u);
        me.tpl_stats      = unit_ptrs.data();
        me.tpl_unit_count = (uint32_t)units.size();
        // Also rounded up: 72x64 gives 2 blocks and 192x128 gives 3 * 2 = 6.
        const int b64     = ((w + 63) / 64) * ((h + 63) / 64);
        p->b64_total_count   = (uint16_t)b64;
        p->pic_width_in_b64  = (uint16_t)((w + 63) / 64);
        p->pic_height_in_b64 = (uint16_t)((h + 63) / 64);
        // Must agree with the layout candidates() writes, where the entries of block b start at b
        // * 3.
        me.mvs_per_block  = 3;
        me.list1_mv_offset = 3;
        sb.assign((size_t)b64, MeSbResults{});
        counts.assign((size_t)b64, std::vector<uint8_t>(21, 0));
        cands.assign((size_t)b64, std::vector<uint8_t>(21 * 3, 0));
        mvs.assign((size_t)b64, std::vector<Mv>(21 * 3, Mv{}));
        for (int i = 0; i < b64; ++i) {
            sb[i].total_me_candidate_index = counts[i].data();
            sb[i].me_candidate_array       = cands[i].data();
            sb[i].me_mv_array              = mvs[i].data();
            sb[i].block_count              = 21;
            sb[i].max_me_candidates        = 3;
            sb_ptrs.push_back(&sb[i]);
        }
        me.me_results = sb_ptrs.data();
        for (int r = 0; r < ref_count; ++r) {
            refs.emplace_back(new Reference(w, h));
            p->ref_pa_pic_ptr_array[0][r] = &refs.back()->wrapper;
            // Reference r has picture number 10 + r, which is how the tests recognise the chosen
            // one: 10 is reference 0 and 11 is reference 1.
            p->ref_pic_number_array[0][r] = (uint64_t)(10 + r);
        }
        p->ref_list0_count = (uint8_t)ref_count;
        // The picture is entry 1 of the group; its references are not in it.
        ec->tpl_pic_numbers[1] = p->picture_number;
        ec->tpl_recon_pics[1]  = &rec.d;
        ec->tpl_members[1]     = 1;
    }
    ~SearchWorld() {
        // The mutex and the semaphore are reached through p, so they go before p is freed.
        mutex_destroy(p->tpl_disp_mutex);
        semaphore_destroy(p->tpl_disp_done_semaphore);
        ryx_free(p);
        RYX_DELETE_OBJECT(ec);
        RYX_DELETE_OBJECT(scs);
    }
    // Every 16x16 block of every 64x64 block gets the same candidates: list 0, references 0..n-1, these vectors.
    void candidates(const std::vector<Mv> &v) {
        // Takes at most three vectors, since a fourth would land in the next block's entries. An
        // empty list sets the counts to 0 and leaves the old vectors in place, unused.
        for (size_t s = 0; s < sb.size(); ++s)
            for (int b = 0; b < 21; ++b) {
                counts[s][b] = (uint8_t)v.size();
                for (size_t k = 0; k < v.size(); ++k) {
                    // The low two bits stay 0 for list 0 and the reference index sits above them,
                    // so references 0, 1 and 2 give 0, 4 and 8.
                    cands[s][b * 3 + k] = (uint8_t)(0 | (k << 2));
                    mvs[s][b * 3 + k]   = v[k];
                }
            }
    }
    // Units are in raster order: with a width of 128 there are 8 per row, so unit(3, 2) is element
    // 2 * 8 + 3 = 19.
    TplStats &unit(int x16, int y16) { return units[(size_t)y16 * ((w + 15) / 16) + x16]; }
    void      search_all(uint8_t choice = TPL_SEARCH_16X16) {
        // Searches the 64x64 blocks one after another on the calling thread, as group entry 1 at
        // qindex 100. The threaded test puts the same two values in its task, otherwise its
        // results could not be compared with these.
        for (uint32_t b = 0; b < p->b64_total_count; ++b) tpl_segment_worker(ec, scs, p, 1, b, 100, choice);
    }
};

// The unit depends on the use: whole samples for candidates(), eighth samples for
// tpl_subpel_refine.
Mv mv(int x, int y) {
    Mv m{};
    m.x = (int16_t)x;
    m.y = (int16_t)y;
    return m;
}

TEST(TplSearchTest, TheCandidateMatchingAWholePelShiftWins) {
    for (int sad = 0; sad < 2; ++sad) {
        SearchWorld world(128, 64, 3);
        world.p->tpl_ctrls.tpl_use_pred_sad = (uint8_t)sad;
        RYXRandom r(0, 255);
        for (auto &ref : world.refs) ref->plane.random(r);
        // The picture is reference 1 moved by (3, -2): its samples are the reference's at (x + 3, y - 2).
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x) world.src.at(x, y) = world.refs[1]->plane.at(x + 3, y - 2);
        // Reference 0 offers the same vector as reference 1 but holds unrelated noise, so the
        // right vector alone is not enough: the search must also pick the right reference.
        world.candidates({mv(3, -2), mv(3, -2), mv(-4, 1)});
        world.search_all();
        for (int y16 = 0; y16 < 4; ++y16)
            for (int x16 = 0; x16 < 8; ++x16) {
                const TplStats &u = world.unit(x16, y16);
                EXPECT_EQ(u.ref_picture_number, 11u) << x16 << "," << y16;
                EXPECT_EQ(u.mv[0], 24);
                EXPECT_EQ(u.mv[1], -16);
                // The prediction matches the source exactly here, so this expects a distortion of
                // at least 1 even for a perfect match.
                EXPECT_GE(u.source_ref_distortion, 1);
                EXPECT_GE(u.recon_ref_distortion, u.source_ref_distortion);
            }
    }
}

TEST(TplSearchTest, FarVectorsAreClampedToTheMargin) {
    SearchWorld world(128, 64, 1);
    RYXRandom   r(0, 255);
    world.refs[0]->plane.random(r);
    world.src.random(r);
    // No intra search (top layer): the one inter candidate is taken.
    world.p->tpl_ctrls.tpl_skip_intra_top_layer = 1;
    world.p->is_top_layer                       = 1;
    world.p->is_reference                       = 1;
    // Far outside on both axes, to the left and below, so both components have to be clamped for
    // each block.
    world.candidates({mv(-500, 400)});
    world.search_all();
    for (int y16 = 0; y16 < 4; ++y16)
        for (int x16 = 0; x16 < 8; ++x16) {
            const TplStats &u = world.unit(x16, y16);
            // Columns start 32 before the picture, rows end 31 after it.
            EXPECT_EQ(u.mv[0], (-32 - 16 * x16) * 8) << x16 << "," << y16;
            // The block's last row ends up at 94, which is 31 past row 63. For y16 = 0 the vector
            // is 79 rows, or 632 in eighths; for y16 = 3 it is 31 rows, or 248.
            EXPECT_EQ(u.mv[1], (64 + 31 - 16 - 16 * y16) * 8);
            EXPECT_EQ(u.ref_picture_number, 10u);
        }
}

TEST(TplSearchTest, BlocksLessThanHalfInsideGiveNoStatistics) {
    struct Case {
        int     w, h;
        uint8_t choice;
        // At width 72 these blocks have 8 columns inside: less than half of 32, so the 32x32
        // search leaves them out, but exactly half of 16, so the 16x16 search takes them. At width
        // 96 a 32x32 block fits whole.
        bool    edge_searched; // the blocks starting at column 64
    } cases[] = {{72, 64, TPL_SEARCH_32X32, false}, {72, 64, TPL_SEARCH_16X16, true}, {96, 64, TPL_SEARCH_32X32, true}};
    for (const Case &k : cases) {
        SearchWorld world(k.w, k.h, 1);
        RYXRandom   r(0, 255);
        world.refs[0]->plane.random(r);
        world.src.random(r);
        world.candidates({mv(1, 1)});
        world.search_all(k.choice);
        for (int y16 = 0; y16 < 4; ++y16) {
            EXPECT_GE(world.unit(0, y16).recon_ref_distortion, 1);
            const TplStats &edge = world.unit(4, y16);
            // Units start zeroed and a searched one has a distortion of at least 1, so 0 here
            // means the unit was left untouched.
            EXPECT_EQ(edge.recon_ref_distortion > 0, k.edge_searched) << k.w << " " << (int)k.choice;
        }
    }
}

TEST(TplSearchTest, SeveralDispenserThreadsGiveOneThreadsStatistics) {
    // Whole-pel vectors, and vectors refined to quarter samples.
    for (uint8_t depth : {3, 1}) {
        SCOPED_TRACE("sub-pel depth " + std::to_string(depth));
        // Builds a fresh world on each call so that no state passes from one run to the other. The
        // comparison depends on both worlds drawing the same random samples in the same order.
        auto run = [depth](int threads, std::vector<TplStats> *stats, std::vector<uint8_t> *recon) {
            SearchWorld world(192, 128, 2);
            world.p->tpl_ctrls.tpl_use_pred_sad   = 0;
            world.p->tpl_ctrls.tpl_intra_mode_end = PAETH_PRED;
            world.p->tpl_ctrls.tpl_subpel_depth   = depth;
            RYXRandom r(0, 255);
            for (auto &ref : world.refs) ref->plane.random(r);
            // The source has to be complete before its left half is copied into reference 0. The
            // gradient passes 255 towards the bottom right and wraps in the cast: at (191, 127) it
            // is 1208 / 4 = 302, which becomes 46 before noise.
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 192; ++x)
                    world.src.at(x, y) = (uint8_t)((x * 3 + y * 5) / 4 + (r.random() & 15)); // gradients: intra competes
            // The left half moved by two columns in reference 0: inter there, intra elsewhere.
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 96; ++x) world.refs[0]->plane.at(x + 2, y) = world.src.at(x, y);
            // (2, 0) belongs to reference 0 and is an exact match in the left half; (-1, 3)
            // belongs to reference 1, which is pure noise.
            world.candidates({mv(2, 0), mv(-1, 3)});
            if (threads == 1) {
                world.search_all();
            } else {
                SystemResource *res = nullptr;
                // One producer fifo is shared by this thread and all workers, while each worker
                // has a consumer fifo of its own.
                ASSERT_EQ(ryx_new_object(&res, system_resource_create, 64u, 1u, (uint32_t)threads,
                                         tpl_dispenser_tasks_creator, (void *)nullptr, (RyxDctor) nullptr),
                          UD_ErrorNone);
                PictureParentControlSet *p = world.p;
                p->tpl_disp_segment_ctrl   = static_cast<EncDecSegments **>(ryx_calloc(1, sizeof(EncDecSegments *)));
                ASSERT_EQ(ryx_new_object(&p->tpl_disp_segment_ctrl[0], enc_dec_segments_ctor, 3, 2), UD_ErrorNone);
                // 3 by 2 segments over 192x128 samples makes one segment for each 64x64 block.
                enc_dec_segments_init(p->tpl_disp_segment_ctrl[0], 3, 2, 3, 2);
                ObjectWrapper *w = nullptr;
                ASSERT_EQ(acquire_empty_object(system_resource_get_producer_fifo(res, 0), &w), UD_ErrorNone);
                TplDispenserTasks *t = static_cast<TplDispenserTasks *>(w->payload);
                *t                   = TplDispenserTasks{};
                // Only this one start task is posted from here. The payload is filled completely
                // before publishing, because afterwards it belongs to whichever worker takes it.
                t->input_type        = ENCDEC_TASKS_START;
                t->pcs               = p;
                t->group_index       = 1;
                t->qindex            = 100;
                publish_full_object(w);
                std::vector<std::thread> pool;
                // k is captured by value because the loop changes it while threads are starting.
                // The other captures are references, which hold because the threads are joined
                // before this scope ends.
                for (int k = 0; k < threads; ++k)
                    pool.emplace_back([&, k] {
                        TplDispenserContext ctx{};
                        ctx.output_fifo = system_resource_get_producer_fifo(res, 0);
                        for (;;) {
                            ObjectWrapper *in = nullptr;
                            // Blocks until a task arrives. After the fifos are shut down it yields
                            // an error or no object, and that is the worker's only way out of the
                            // loop.
                            if (acquire_full_object(system_resource_get_consumer_fifo(res, (uint32_t)k), &in) !=
                                    UD_ErrorNone ||
                                !in)
                                return;
                            tpl_dispenser_process_task(&ctx, static_cast<TplDispenserTasks *>(in->payload));
                            release_object_reference(in);
                        }
                    });
                // The order matters: wait until the picture is done, shut the fifos down so that
                // idle workers wake up, then join. The segments and the resource are deleted only
                // after that, since a worker may still be using them when the semaphore is
                // signalled.
                semaphore_wait(p->tpl_disp_done_semaphore);
                shutdown_consumer_fifos(res);
                for (std::thread &th : pool) th.join();
                RYX_DELETE_OBJECT(p->tpl_disp_segment_ctrl[0]);
                ryx_free(p->tpl_disp_segment_ctrl);
                p->tpl_disp_segment_ctrl = nullptr;
                RYX_DELETE_OBJECT(res);
            }
            *stats = world.units;
            *recon = world.rec.buf;
        };
        std::vector<TplStats> one, many;
        std::vector<uint8_t>  rec_one, rec_many;
        run(1, &one, &rec_one);
        run(4, &many, &rec_many);
        // An ASSERT failing inside run only leaves the lambda, with its outputs still empty. This
        // check then stops the test before the loop indexes them; a full run gives 12 * 8 = 96
        // units.
        ASSERT_EQ(one.size(), many.size());
        for (size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(one[i].source_ref_distortion, many[i].source_ref_distortion) << i;
            EXPECT_EQ(one[i].recon_ref_distortion, many[i].recon_ref_distortion) << i;
            EXPECT_EQ(one[i].source_ref_rate, many[i].source_ref_rate) << i;
            EXPECT_EQ(one[i].recon_ref_rate, many[i].recon_ref_rate) << i;
            EXPECT_EQ(one[i].ref_picture_number, many[i].ref_picture_number) << i;
            EXPECT_EQ(one[i].mv[0], many[i].mv[0]) << i;
            EXPECT_EQ(one[i].mv[1], many[i].mv[1]) << i;
        }
        // Compares the whole buffer, margin included, so a stray write outside the picture by one
        // of the runs would show as well.
        EXPECT_EQ(rec_one, rec_many);
        // Both the intra and the inter choice occur.
        size_t inter = 0;
        for (const TplStats &u : one) inter += u.ref_picture_number != ~(uint64_t)0;
        // Guards the test itself: if all units were inter or all intra, equal statistics would say
        // nothing about the other path.
        EXPECT_GT(inter, 0u);
        EXPECT_LT(inter, one.size());
    }
}

} // namespace

namespace {

// A picture searched again in a later, overlapping group reuses its stored
// source-side results: the same statistics without any candidate.
TEST(TplSearchTest, ALaterGroupReusesTheStoredSearch) {
    SearchWorld world(128, 64, 2);
    RYXRandom   r(0, 255);
    for (auto &ref : world.refs) ref->plane.random(r);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            world.src.at(x, y) = x < 64 ? world.refs[1]->plane.at(x - 2, y + 1) : (uint8_t)((x + 2 * y) & 0xFF);
    // One entry per 16x16 unit of the 128x64 picture, in raster order. The first search fills it
    // and the second reads it.
    std::vector<TplSearchResult> kept(8 * 4);
    world.me.tpl_search_results        = kept.data();
    world.scs->tpl_lookahead_mini_gops = 1;
    world.candidates({mv(5, 5), mv(-2, 1)});
    // The search writes its reconstruction into this plane, so the second pass needs the earlier
    // content back to start from the same state.
    const std::vector<uint8_t> rec_before = world.rec.buf;
    world.search_all();
    const std::vector<TplStats> first = world.units;
    // Again, from the same reconstruction, with no candidates left: every block takes its stored choice.
    world.rec.buf = rec_before;
    // Clears the first pass's results, so the values compared below can only come from the second
    // pass.
    for (TplStats &u : world.units) u = TplStats{};
    world.candidates({});
    // Set only after the first pass, since before it there is nothing stored to reuse.
    world.p->tpl_search_reusable = 1;
    world.search_all();
    size_t inter = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(world.units[i].source_ref_distortion, first[i].source_ref_distortion) << i;
        EXPECT_EQ(world.units[i].recon_ref_distortion, first[i].recon_ref_distortion) << i;
        EXPECT_EQ(world.units[i].ref_picture_number, first[i].ref_picture_number) << i;
        EXPECT_EQ(world.units[i].mv[0], first[i].mv[0]) << i;
        // Counts units predicted from reference 1, whose content fills the left half, to make sure
        // that stored inter choices were exercised and not just intra ones.
        inter += first[i].ref_picture_number == 11u;
    }
    EXPECT_GT(inter, 0u);
}

} // namespace

namespace {

// The picture is reference 1 moved by (3 + k/8, -2) samples, made with the
// two-tap filter of the sub-pel error measure (taps 128 - 16k, 16k); motion
// estimation offers the whole-pel (3, -2). Above depth 3 the refinement
// finds the fraction down to its stop: depth 2 stops at half, 1 at quarter
// samples; depth 3 keeps the whole-pel vector.
TEST(TplSearchTest, SubpelRefinementFindsTheFractionalShift) {
    // mv_x is 3 * 8 + k wherever the depth can reach the fraction: k = 2 gives 26 at depth 1. In
    // the first case depth 3 ignores k = 4 and stays at 24.
    struct Case {
        uint8_t depth;
        int     k; // shift fraction, eighth samples
        int     mv_x;
    } cases[] = {{3, 4, 24}, {1, 4, 28}, {1, 2, 26}, {2, 4, 28}, {1, 0, 24}, {1, 6, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " fraction " + std::to_string(c.k));
        SearchWorld world(128, 64, 2);
        world.p->tpl_ctrls.tpl_subpel_depth         = c.depth;
        world.p->tpl_ctrls.tpl_skip_intra_top_layer = 1;
        world.p->is_top_layer                       = 1;
        world.p->is_reference                       = 1;
        RYXRandom r(0, 255);
        for (auto &ref : world.refs) ref->plane.random(r);
        Plane &ref = world.refs[1]->plane;
        // With k = 4 both taps are 64, giving the rounded average: samples 10 and 21 make (640 +
        // 1344 + 64) >> 7 = 16. With k = 0 the sample is copied unchanged. The taps sum to 128, so
        // the result never exceeds 255.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x)
                world.src.at(x, y) =
                    (uint8_t)((ref.at(x + 3, y - 2) * (128 - 16 * c.k) + ref.at(x + 4, y - 2) * 16 * c.k + 64) >> 7);
        world.candidates({mv(3, -2), mv(3, -2)});
        world.search_all();
        for (int y16 = 0; y16 < 4; ++y16)
            for (int x16 = 0; x16 < 8; ++x16) {
                const TplStats &u = world.unit(x16, y16);
                ASSERT_EQ(u.ref_picture_number, 11u) << x16 << "," << y16;
                EXPECT_EQ(u.mv[0], c.mv_x) << x16 << "," << y16;
                // The shift is horizontal only, so the refinement must leave the vertical
                // component at -2 * 8.
                EXPECT_EQ(u.mv[1], -16) << x16 << "," << y16;
            }
    }
}

// The refinement searches the reference's padded samples but never beyond
// the block's reach outside the picture (4 samples past its own size), nor
// more than 1023 samples from its start.
TEST(TplSearchTest, SubpelRefinementStaysWithinItsLimits) {
    SearchWorld world(64, 64, 1);
    world.p->tpl_ctrls.tpl_subpel_depth = 0;
    RYXRandom r(0, 255);
    world.refs[0]->plane.random(r);
    // Source and reference are unrelated noise, so there is no true match to settle on; the test
    // checks only where the search may go, not what it finds.
    world.src.random(r);
    struct Case {
        Mv start;
        int x_min, x_max, y_min, y_max; // eighth samples
    } cases[] = {
        // Block at (16, 16): columns from -(4 + 4) x 4 - 4 = -36 to (16 - 4) x 4 + 4 = 52 samples.
        {mv(-36 * 8, 0), -36 * 8, 52 * 8, -36 * 8, 52 * 8},
        {mv(52 * 8, 52 * 8), -36 * 8, 52 * 8, -36 * 8, 52 * 8},
    };
    for (const Case &c : cases) {
        // The refinement updates the vector in place, so it works on a copy of the case.
        Mv v = c.start;
        tpl_subpel_refine(world.p, &world.refs[0]->plane.d, &world.src.d, 16, 16, 16, &v);
        EXPECT_GE(v.x, c.x_min);
        EXPECT_LE(v.x, c.x_max);
        EXPECT_GE(v.y, c.y_min);
        EXPECT_LE(v.y, c.y_max);
    }
}

// Intra search of an intra picture on diagonal stripes: a directional mode
// predicts them and wins over DC, smooth and Paeth; the choice is what the
// stored search result keeps.
TEST(TplSearchTest, DirectionalIntraWinsOnDiagonalStripes) {
    struct Case {
        const char *name;
        int         sx, sy; // the stripes are constant along sx * x + sy * y
    } cases[] = {{"down-left", 1, 1}, {"down-right", 1, -1}};
    for (const Case &c : cases)
        for (uint8_t sad : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (sad ? " sad" : " transform cost"));
            SearchWorld world(128, 64, 1);
            world.p->slice_type                 = 1;
            world.p->tpl_ctrls.tpl_use_pred_sad = sad;
            // PAETH_PRED is the last of AV1's luma prediction modes, so the smooth modes and Paeth
            // compete with the directional ones.
            world.p->tpl_ctrls.tpl_intra_mode_end = PAETH_PRED;
            // A triangle wave of period 24 across the stripes.
            for (int y = -kPad; y < 64 + kPad; ++y)
                for (int x = -kPad; x < 128 + kPad; ++x) {
                    // The remainder of a negative number is negative in C++, hence the added 24: a
                    // sum of -5 gives -5 + 24 = 19, and a sample of 40 + 14 * 5 = 110. Samples run
                    // from 40 to 208, so the cast never wraps.
                    const int t        = (((c.sx * x + c.sy * y) % 24) + 24) % 24;
                    world.src.at(x, y) = (uint8_t)(40 + 14 * (t < 12 ? t : 24 - t));
                }
            std::vector<TplSearchResult> kept(8 * 4);
            world.me.tpl_search_results        = kept.data();
            world.scs->tpl_lookahead_mini_gops = 1;
            world.search_all();
            // The first row and column are left out, because their neighbours above or to the left
            // lie outside the picture.
            for (int y16 = 1; y16 < 4; ++y16)
                for (int x16 = 1; x16 < 8; ++x16) {
                    // In AV1's mode order V_PRED to D67_PRED are the directional modes, with DC
                    // before them and the smooth modes and Paeth after, so a range check is
                    // enough. The exact angle is left open.
                    const int m = kept[(size_t)y16 * 8 + x16].best_intra_mode;
                    EXPECT_TRUE(m >= V_PRED && m <= D67_PRED) << "mode " << m << " at " << x16 << "," << y16;
                }
        }
}

} // namespace
