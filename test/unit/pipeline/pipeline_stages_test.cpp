/* Stage logic of the pipeline road on real threads: the segment geometry and
 * the once-per-picture steps of motion estimation, the look-ahead queue of
 * initial rate control, the TPL dispenser's wavefront, the last tile of
 * entropy coding and the end of a picture in CDEF. Each stage is fed the
 * messages its neighbours would post; its own FIFOs are real. */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

#include "pipeline/cdef_process.h"
#include "pipeline/dlf_process.h"
#include "picture/enc_dec_segments.h"
#include "enc_handle.h"
#include "picture/encode_context.h"
#include "pipeline/entropy_coding_process.h"
#include "pipeline/initial_rc_process.h"
#include "support/log_capture.h"
#include "pipeline/me_process.h"
#include "entropy/palette_tokens.h"
#include "picture/pcs.h"
#include "pipeline/pic_manager_process.h"
#include "pipeline/process_messages.h"
#include "pipeline/rest_process.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"
#include "scaling/scaled_pictures.h"
#include "pipeline/tpl_disp_process.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"

namespace {

std::vector<uint32_t> *g_errors = nullptr;
void                   record_error(UdComponentHandle *, uint32_t code) {
    if (g_errors)
        g_errors->push_back(code);
}

// A message resource with one producer and one consumer FIFO.
struct Channel {
    SystemResource *res = nullptr;
    explicit Channel(RyxCreator creator, uint32_t objects = 64, uint32_t consumers = 1) {
        EXPECT_EQ(ryx_new_object(&res, system_resource_create, objects, 1u, consumers, creator, (void *)nullptr,
                                 (RyxDctor) nullptr),
                  UD_ErrorNone);
    }
    ~Channel() { RYX_DELETE_OBJECT(res); }
    ObjectFifo *in() const { return system_resource_get_producer_fifo(res, 0); }
    ObjectFifo *out(uint32_t i = 0) const { return system_resource_get_consumer_fifo(res, i); }
    // Every message published so far (released).
    template <class T, class F> uint32_t drain(F f) const {
        uint32_t n = 0;
        for (;;) {
            ObjectWrapper *w = nullptr;
            try_acquire_full_object(out(), &w);
            if (!w)
                return n;
            f(*static_cast<T *>(w->payload));
            release_object_reference(w);
            ++n;
        }
    }
};

// A sequence, its encode context and error record.
struct Sequence {
    SequenceControlSet   *scs = nullptr;
    EncodeContext        *ec  = nullptr;
    AppCallback           cb{};
    std::vector<uint32_t> errors;
    Sequence() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        EXPECT_EQ(ryx_new_object(&scs, sequence_control_set_ctor, nullptr), UD_ErrorNone);
        EXPECT_EQ(ryx_new_object(&ec, encode_context_ctor, nullptr), UD_ErrorNone);
        scs->encode_context  = ec;
        cb.error_handler     = record_error;
        ec->app_callback_ptr = &cb;
        g_errors             = &errors;
    }
    ~Sequence() {
        g_errors = nullptr;
        RYX_DELETE_OBJECT(ec);
        RYX_DELETE_OBJECT(scs);
    }
};

// A parent picture with the synchronisation objects the stages use; the
// wrapper stands in for its pool's.
struct Picture {
    PictureParentControlSet *p = nullptr;
    ObjectWrapper            wrapper{};
    explicit Picture(SequenceControlSet *scs) {
        p                        = static_cast<PictureParentControlSet *>(ryx_calloc(1, sizeof(*p)));
        p->scs                   = scs;
        p->me_processed_mutex    = mutex_create();
        p->tpl_disp_mutex        = mutex_create();
        p->tpl_disp_done_semaphore = semaphore_create(0, 1);
        value_condition_init(&p->me_done_condition);
        wrapper.payload          = p;
        wrapper.live_count       = 1;
        p->ppcs_wrapper          = &wrapper;
    }
    ~Picture() {
        if (p->tpl_disp_segment_ctrl) {
            RYX_DELETE_OBJECT(p->tpl_disp_segment_ctrl[0]);
            ryx_free(p->tpl_disp_segment_ctrl);
        }
        mutex_destroy(p->me_processed_mutex);
        mutex_destroy(p->tpl_disp_mutex);
        semaphore_destroy(p->tpl_disp_done_semaphore);
        ryx_free(p);
    }
};

/* ---- Motion estimation ---- */

// Block ranges of segment s: columns [x W / NC, (x + 1) W / NC), rows likewise;
// a grid finer than the picture leaves empty segments.
TEST(PipelineMotionEstimation, SegmentBoundsCoverThePicture) {
    struct Case {
        uint32_t w, h, nc, nr, segment, x0, x1, y0, y1;
    } cases[] = {
        {5, 3, 2, 2, 0, 0, 2, 0, 1}, {5, 3, 2, 2, 1, 2, 5, 0, 1}, {5, 3, 2, 2, 3, 2, 5, 1, 3},
        {1, 1, 3, 1, 0, 0, 0, 0, 1}, {1, 1, 3, 1, 1, 0, 0, 0, 1}, {1, 1, 3, 1, 2, 0, 1, 0, 1},
        {30, 17, 6, 9, 53, 25, 30, 15, 17},
    };
    for (const Case &c : cases) {
        uint32_t x0, x1, y0, y1;
        me_segment_bounds(c.segment, c.w, c.h, c.nc, c.nr, &x0, &x1, &y0, &y1);
        EXPECT_EQ(std::vector<uint32_t>({x0, x1, y0, y1}), std::vector<uint32_t>({c.x0, c.x1, c.y0, c.y1}))
            << c.w << "x" << c.h << " grid " << c.nc << "x" << c.nr << " segment " << c.segment;
    }
    // Every block belongs to exactly one segment.
    std::vector<int> owner(30 * 17, 0);
    for (uint32_t s = 0; s < 6 * 9; ++s) {
        uint32_t x0, x1, y0, y1;
        me_segment_bounds(s, 30, 17, 6, 9, &x0, &x1, &y0, &y1);
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) ++owner[y * 30 + x];
    }
    EXPECT_EQ(std::count(owner.begin(), owner.end(), 1), (long)owner.size());
}

// Whichever threads finish the blocks, exactly one sees the picture complete
// (the one that then runs global motion).
TEST(PipelineMotionEstimation, LastBlockIsSeenOnce) {
    Sequence seq;
    for (int round = 0; round < 50; ++round) {
        Picture pic(seq.scs);
        pic.p->b64_total_count = 96;
        std::atomic<int>         last{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 16; ++i) last += me_block_done(pic.p);
            });
        for (std::thread &t : threads) t.join();
        ASSERT_EQ(last.load(), 1);
        EXPECT_EQ(pic.p->me_processed_b64_count, 96);
    }
}

/* Global motion after the picture's last block: the search runs when the
 * picture's settings enable it, unless the pre-processor ran on the picture
 * and found no motion. A picture the pre-processor never saw (no temporal
 * filtering) keeps its search. The search leaves its down-sampling choice in
 * the picture; the skipped one only clears the found flags. */
TEST(PipelineMotionEstimation, GlobalMotionWaitsOnlyForAPreProcessorThatRan) {
    Sequence seq;
    const struct {
        uint8_t enabled, use_pre, ran, found, searched;
    } cases[] = {{1, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {1, 1, 1, 0, 0}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {0, 1, 1, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << (int)c.enabled << " pre-processor " << (int)c.use_pre
                                        << " ran " << (int)c.ran << " found " << (int)c.found);
        Picture             pic(seq.scs);
        UdPictureBufferDesc input{};
        input.width = input.height = 64;
        pic.p->enhanced_picture    = &input;
        pic.p->b64_total_count     = 1;
        GmPictureState &gm         = pic.p->gm;
        gm.gm_ctrls.enabled              = c.enabled;
        gm.gm_ctrls.use_pre_processor    = c.use_pre;
        gm.gm_ctrls.pre_processor_switch = c.ran;
        gm.gm_ctrls.downsample_mode      = GM_DOWNSAMPLE_QUARTER;
        gm.gm_pre_found                  = c.found;
        gm.gm_level                      = -1;
        memset(gm.gm_found, 1, sizeof(gm.gm_found));
        EXPECT_EQ(me_block_done(pic.p), 1);
        EXPECT_EQ(gm.gm_level, c.searched ? 1 : -1);
        for (const auto &l : gm.gm_found)
            for (uint8_t f : l) EXPECT_EQ(f, 0); // a still picture: no model either way
    }
}

/* ---- Initial rate control ---- */

struct LookAhead {
    Sequence                   seq;
    Channel                    out{initial_rate_control_results_creator};
    InitialRateControlContext *ctx = nullptr;
    explicit LookAhead(uint32_t slots) {
        ctx                 = static_cast<InitialRateControlContext *>(ryx_calloc(1, sizeof(*ctx)));
        ctx->lad_queue      = static_cast<PictureParentControlSet **>(ryx_calloc(slots, sizeof(void *)));
        ctx->lad_queue_size = slots;
        ctx->output_fifo    = out.in();
    }
    ~LookAhead() {
        ryx_free(ctx->lad_queue);
        ryx_free(ctx);
    }
    std::vector<uint64_t> posted() {
        std::vector<uint64_t> v;
        out.drain<InitialRateControlResults>([&](const InitialRateControlResults &r) {
            v.push_back(static_cast<PictureParentControlSet *>(r.pcs_wrapper->payload)->decode_order);
        });
        return v;
    }
};

// A picture whose slot is still taken is an error for the application, not a
// picture silently dropped (the drain would wait for it forever).
TEST(PipelineInitialRateControl, OccupiedSlotIsAnError) {
    LogCapture quiet(RYX_LOG_FATAL);
    LookAhead  la(4);
    Picture    a(la.seq.scs), b(la.seq.scs);
    a.p->decode_order = 1;
    b.p->decode_order = 5; // the same slot
    EXPECT_EQ(lad_queue_insert(la.ctx, a.p), UD_ErrorNone);
    EXPECT_EQ(lad_queue_insert(la.ctx, b.p), (int32_t)PIPELINE_ERROR_INTERNAL);
    EXPECT_EQ(la.ctx->lad_queue[1], a.p);

    // Through the stage's message handler the error reaches the callback.
    Picture c(la.seq.scs);
    c.p->decode_order             = 9;
    c.p->slice_type               = 1;
    c.p->me_segments_total        = 1;
    c.p->reference_released       = 1;
    MotionEstimationResults msg{};
    msg.pcs_wrapper = &c.wrapper;
    ObjectWrapper in{};
    in.payload = &msg;
    initial_rate_control_process_message(la.ctx, &in);
    EXPECT_EQ(la.seq.errors, std::vector<uint32_t>({PIPELINE_ERROR_INTERNAL}));
    EXPECT_TRUE(la.ctx->failed);
}

// A parent taken again from the pool still carries the mark that TPL may
// reuse the search its last picture stored; the new picture is searched in
// no group yet (reusing would read another picture's, or never written,
// results).
TEST(PipelineInitialRateControl, ANewPictureHasNoSearchToReuse) {
    LookAhead la(4);
    Picture   c(la.seq.scs);
    c.p->decode_order        = 0;
    c.p->slice_type          = 1;
    c.p->me_segments_total   = 1;
    c.p->reference_released  = 1;
    c.p->tpl_search_reusable = 1;
    MotionEstimationResults msg{};
    msg.pcs_wrapper = &c.wrapper;
    ObjectWrapper in{};
    in.payload = &msg;
    initial_rate_control_process_message(la.ctx, &in);
    EXPECT_EQ(c.p->tpl_search_reusable, 0);
    la.posted();
}

// A parent taken again from the pool held a TPL picture: its TPL ratio and
// valid flag are its last picture's. A new picture that TPL does not reach
// has no ratio (rate control, mode decision and the feature levels read it),
// and it has the mean normalised motion-estimation distortion of its own
// 64x64 blocks (cyclic refresh's segment threshold), 0 for an intra picture.
TEST(PipelineInitialRateControl, ANewPictureHasItsOwnDistortionAndNoStaleTplRatio) {
    struct Case {
        uint8_t               slice_type;
        std::vector<uint32_t> sad_norm;
        uint32_t              mean;
    } cases[] = {{0, {10, 20, 33, 1}, 16}, {0, {7}, 7}, {1, {10, 20, 33, 1}, 0}};
    uint64_t order = 0;
    for (const Case &k : cases) {
        LookAhead la(4);
        Picture   c(la.seq.scs);
        std::vector<uint32_t> sad = k.sad_norm;
        c.p->decode_order       = order++;
        c.p->slice_type         = k.slice_type;
        c.p->me_segments_total  = 1;
        c.p->reference_released = 1;
        c.p->b64_total_count    = (uint16_t)sad.size();
        c.p->me_8x8_sad_norm    = sad.data();
        c.p->tpl_r0             = 0.42;
        c.p->tpl_stats_valid    = 1;
        c.p->avg_me_distortion  = 999;
        MotionEstimationResults msg{};
        msg.pcs_wrapper = &c.wrapper;
        ObjectWrapper in{};
        in.payload = &msg;
        initial_rate_control_process_message(la.ctx, &in);
        ASSERT_FALSE(c.p->tpl_ctrls.tpl_enable) << "the picture is one TPL does not reach";
        EXPECT_EQ(c.p->tpl_stats_valid, 0);
        EXPECT_EQ(c.p->tpl_r0, 0.0);
        EXPECT_EQ(c.p->avg_me_distortion, k.mean) << "slice type " << (int)k.slice_type;
        c.p->me_8x8_sad_norm = nullptr;
        la.posted();
    }
}

// Without TPL the queue passes pictures on in decode order as soon as the
// head is there; with TPL a base-layer picture waits until its look-ahead
// groups are complete, or until the end of the stream limits them.
TEST(PipelineInitialRateControl, PicturesLeaveInDecodeOrderOnceTheirGroupsAreComplete) {
    struct Case {
        const char           *name;
        uint8_t               bypass;
        uint8_t               lookahead;
        int                   eos_at; /* decode order that ends the stream, -1 none */
        std::vector<uint64_t> arrivals;
        std::vector<size_t>   posted_after; /* total posted after each arrival */
    } cases[] = {
        {"no TPL, out of order", 1, 0, -1, {2, 0, 1, 3}, {0, 1, 3, 4}},
        {"one group of four", 0, 0, -1, {0, 1, 2, 3, 4}, {0, 0, 0, 4, 4}},
        {"one group ahead", 0, 1, -1, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 4}},
        {"end of stream in the second group", 0, 1, 5, {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LookAhead la(16);
        la.seq.scs->lookahead_mini_gops = c.lookahead;
        std::vector<std::unique_ptr<Picture>> pics;
        std::vector<uint64_t>                 all;
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            pics.emplace_back(new Picture(la.seq.scs));
            PictureParentControlSet *p = pics.back()->p;
            p->decode_order            = c.arrivals[i];
            p->la_group_index          = (uint32_t)(c.arrivals[i] / 4); // mini-GOPs of four, base layer first
            p->la_group_length         = 4;
            p->temporal_layer_index    = (uint8_t)(c.arrivals[i] % 4 ? 1 : 0);
            p->hierarchical_levels     = 2;
            p->end_of_sequence_flag    = (int)c.arrivals[i] == c.eos_at;
            if (c.eos_at >= 0 && (int)c.arrivals[i] >= c.eos_at - 1 && c.arrivals[i] / 4 == (uint64_t)c.eos_at / 4)
                p->la_group_length = (uint32_t)c.eos_at % 4 + 1; // the stream's last, shortened group
            ASSERT_EQ(lad_queue_insert(la.ctx, p), UD_ErrorNone);
            ASSERT_EQ(process_lad_queue(la.ctx, c.bypass), UD_ErrorNone);
            const std::vector<uint64_t> got = la.posted();
            all.insert(all.end(), got.begin(), got.end());
            ASSERT_EQ(all.size(), c.posted_after[i]) << "after arrival " << i;
            for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[k], k);
        }
    }
}

// One-pass VBR: each base-layer picture adds the look-ahead records of its
// statistics window that are not yet in the totals (a record once); other
// layers, the low-latency pipeline (its rate control does it) and encodes
// without statistics add nothing.
TEST(PipelineInitialRateControl, BasePicturesAddTheirWindowsRecordsOnce) {
    struct Case {
        const char           *name;
        uint32_t              one_pass_vbr;
        uint8_t               low_latency;
        std::vector<uint8_t>  layers; /* pictures in decode order 0, 1, ... */
        std::vector<uint32_t> groups; /* their extended group sizes */
        std::vector<int>      counted; /* records in the totals afterwards */
    } cases[] = {
        {"base layer only", 1, 0, {0, 1, 0}, {2, 6, 2}, {0, 1, 2, 3}},
        {"overlapping windows", 1, 0, {0, 0, 0}, {3, 3, 3}, {0, 1, 2, 3, 4}},
        {"low-latency pipeline", 1, 1, {0, 0, 0}, {3, 3, 3}, {}},
        {"no one-pass VBR", 0, 0, {0, 0, 0}, {3, 3, 3}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LookAhead la(16);
        la.seq.scs->one_pass_vbr         = c.one_pass_vbr;
        la.seq.scs->low_latency_pipeline = c.low_latency;
        std::vector<std::unique_ptr<Picture>> pics;
        for (int i = 0; i < 8; ++i) { // picture decision's look-ahead records
            Picture r(la.seq.scs);
            r.p->picture_number = (uint64_t)i;
            r.p->frame_duration = 10.0 * (i + 1);
            write_lookahead_stats(r.p);
        }
        for (size_t i = 0; i < c.layers.size(); ++i) {
            pics.emplace_back(new Picture(la.seq.scs));
            PictureParentControlSet *p = pics.back()->p;
            p->decode_order            = i;
            p->temporal_layer_index    = c.layers[i];
            p->ext_group_size          = c.groups[i];
            ASSERT_EQ(lad_queue_insert(la.ctx, p), UD_ErrorNone);
            ASSERT_EQ(process_lad_queue(la.ctx, 1), UD_ErrorNone);
        }
        la.posted();
        double frames = 0, duration = 1.0;
        for (int r : c.counted) frames += r, duration += 10.0 * (r + 1);
        const FirstPassStats *t = la.seq.ec->stats_buf_ctx.total_stats;
        EXPECT_EQ(t->count, (double)c.counted.size());
        EXPECT_EQ(t->frame, frames);
        EXPECT_EQ(t->duration, duration);
    }
}

/* ---- TPL dispenser ---- */

// The dispenser threads walk a picture's segment wavefront: every 64x64
// block is searched exactly once and the thread whose count completes the
// picture releases its semaphore.
TEST(PipelineTplDispenser, WavefrontCoversEveryBlockOnce) {
    struct Case {
        uint16_t cols, rows, seg_cols, seg_rows;
    } cases[] = {{1, 1, 1, 1}, {5, 3, 2, 2}, {8, 8, 4, 3}, {17, 9, 6, 6}, {3, 7, 1, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " in " << c.seg_cols << "x" << c.seg_rows);
        Sequence seq;
        Channel  tasks(tpl_dispenser_tasks_creator, 64, 4); // one consumer FIFO per dispenser thread
        Picture  pic(seq.scs);
        PictureParentControlSet *p = pic.p;
        p->pic_width_in_b64        = c.cols;
        p->pic_height_in_b64       = c.rows;
        p->b64_total_count         = (uint16_t)(c.cols * c.rows);
        p->tpl_disp_segment_ctrl   = static_cast<EncDecSegments **>(ryx_calloc(1, sizeof(EncDecSegments *)));
        ASSERT_EQ(ryx_new_object(&p->tpl_disp_segment_ctrl[0], enc_dec_segments_ctor, c.seg_cols, c.seg_rows),
                  UD_ErrorNone);
        enc_dec_segments_init(p->tpl_disp_segment_ctrl[0], c.seg_cols, c.seg_rows, c.cols, c.rows);
        ObjectWrapper *w = nullptr;
        ASSERT_EQ(acquire_empty_object(tasks.in(), &w), UD_ErrorNone);
        TplDispenserTasks *t = static_cast<TplDispenserTasks *>(w->payload);
        *t                   = TplDispenserTasks{};
        t->input_type        = ENCDEC_TASKS_START;
        t->pcs               = p;
        publish_full_object(w);
        std::vector<std::thread> threads;
        for (uint32_t k = 0; k < 4; ++k)
            threads.emplace_back([&, k] {
                TplDispenserContext ctx{};
                ctx.output_fifo = tasks.in();
                for (;;) {
                    ObjectWrapper *in = nullptr;
                    if (acquire_full_object(tasks.out(k), &in) != UD_ErrorNone || !in)
                        return;
                    tpl_dispenser_process_task(&ctx, static_cast<TplDispenserTasks *>(in->payload));
                    release_object_reference(in);
                }
            });
        semaphore_wait(p->tpl_disp_done_semaphore);
        shutdown_consumer_fifos(tasks.res);
        for (std::thread &th : threads) th.join();
        EXPECT_EQ(p->tpl_searched_b64_count, p->b64_total_count);
    }
}

/* ---- Entropy coding ---- */

// Tiles of one picture finished by several threads in any order: only the
// last completion posts the picture to packetization, and frees the
// picture's token table unless super-resolution trials are still to come
// (packetization frees it then).
TEST(PipelineEntropyCoding, OnlyTheLastTilePostsThePicture) {
    Sequence seq;
    seq.scs->sb_size = 64;
    Channel  results(entropy_coding_results_creator);
    Picture  pic(seq.scs);
    AV1Common cm{};
    cm.tiles_info.tile_cols = 3;
    cm.tiles_info.tile_rows = 2;
    const uint32_t tiles    = 6;
    pic.p->av1_cm            = &cm;
    pic.p->superres_total_recode_loop = 0;
    pic.p->superres_total_recode_loop = 0;
    PictureControlSet pcs{};
    pcs.ppcs                 = pic.p;
    pcs.scs                  = seq.scs;
    pcs.primary_ref_frame    = PRIMARY_REF_NONE;
    pcs.is_skipped_picture   = 1; // no superblock to write: the tiles are only finished
    pcs.entropy_coding_mutex = mutex_create();
    pcs.ec_info              = static_cast<EntropyTileInfo **>(ryx_calloc(tiles, sizeof(EntropyTileInfo *)));
    for (uint32_t t = 0; t < tiles; ++t)
        ASSERT_EQ(ryx_new_object(&pcs.ec_info[t], ryx_aom_entropy_tile_info_ctor, 4096u), UD_ErrorNone);
    ObjectWrapper pcs_wrapper{};
    pcs_wrapper.payload = &pcs;
    for (int round = 0; round < 30; ++round) {
        for (uint32_t t = 0; t < tiles; ++t) pcs.ec_info[t]->entropy_coding_tile_done = 0;
        pcs.entropy_coding_pic_reset_flag = 1;
        const bool trials                 = round % 2;
        pic.p->superres_total_recode_loop = trials ? 2 : 0;
        pcs.palette_token_table           = static_cast<PaletteToken *>(ryx_calloc(64, sizeof(PaletteToken)));
        pcs.tile_palette_tokens           = static_cast<PaletteToken **>(ryx_calloc(tiles, sizeof(PaletteToken *)));
        std::vector<uint16_t> order = {0, 1, 2, 3, 4, 5};
        for (uint32_t i = tiles - 1; i > 0; --i) std::swap(order[i], order[(uint32_t)ryx_test_rand() % (i + 1)]);
        std::atomic<int>         last{0};
        std::vector<std::thread> threads;
        for (uint16_t tile : order)
            threads.emplace_back([&, tile] {
                EntropyCodingProcessContext ctx{};
                ctx.output_fifo = results.in();
                last += entropy_code_tile(&ctx, &pcs, &pcs_wrapper, tile);
            });
        for (std::thread &th : threads) th.join();
        ASSERT_EQ(last.load(), 1);
        ASSERT_EQ(results.drain<EntropyCodingResults>(
                      [&](const EntropyCodingResults &r) { EXPECT_EQ(r.pcs_wrapper, &pcs_wrapper); }),
                  1u);
        EXPECT_EQ(pcs.entropy_coding_pic_reset_flag, 0);
        EXPECT_EQ(pcs.palette_token_table != nullptr, trials);
        EXPECT_EQ(pcs.tile_palette_tokens != nullptr, trials);
        free_picture_table(&pcs);
    }
    for (uint32_t t = 0; t < tiles; ++t) RYX_DELETE_OBJECT(pcs.ec_info[t]);
    ryx_free(pcs.ec_info);
    mutex_destroy(pcs.entropy_coding_mutex);
}

/* ---- CDEF ---- */

struct CdefPicture {
    Sequence          seq;
    Channel           results{cdef_results_creator, 128};
    Picture           pic{seq.scs};
    AV1Common         cm{};
    PictureControlSet pcs{};
    ObjectWrapper     pcs_wrapper{};
    CdefPicture() {
        seq.scs->rest_segment_columns = 3;
        seq.scs->rest_segment_rows    = 2;
        seq.scs->encoder_bit_depth    = 8;
        pic.p->av1_cm                 = &cm;
        pcs.ppcs                      = pic.p;
        pcs.scs                       = seq.scs;
        pcs.cdef_search_mutex         = mutex_create();
        pcs_wrapper.payload           = &pcs;
    }
    ~CdefPicture() {
        ryx_aom_free_scaled_picture(&pcs.scaled_source_picture);
        mutex_destroy(pcs.cdef_search_mutex);
    }
};

// Segments of one picture finished on several threads: the end of the
// picture runs once and posts one batch of restoration segments.
TEST(PipelineCdef, EndOfPictureRunsOnce) {
    for (int round = 0; round < 30; ++round) {
        CdefPicture cp;
        cp.pcs.cdef_segments_total_count = 12;
        cp.pcs.tot_seg_searched_cdef     = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(cdef_segment_done(&cp.pcs, &cp.pcs_wrapper, cp.results.in()), UD_ErrorNone);
            });
        for (std::thread &th : threads) th.join();
        std::vector<uint32_t> segments;
        cp.results.drain<CdefResults>([&](const CdefResults &r) { segments.push_back(r.segment_index); });
        ASSERT_EQ(segments, std::vector<uint32_t>({0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(cp.pcs.rest_segments_total_count, 6);
        // CDEF off: one strength of zero, and the picture says so.
        EXPECT_EQ(cp.pic.p->cdef_params.nb_cdef_strengths, 1);
        EXPECT_EQ(cp.pcs.cdef_effectively_off, 0);
    }
}

// A pooled control set comes back holding the padding marks of the picture it
// last carried, often for the same reconstruction buffer: left standing, the
// next picture's search skips padding that buffer and reads whatever border an
// earlier picture left, which changes with pool order from run to run.
TEST(PipelineCdef, RestorationPaddingMarksStartEmptyPerPicture) {
    CdefPicture cp;
    cp.pcs.cdef_segments_total_count = 1;
    static const uint8_t earlier_buffer[1] = {0};
    for (int pl = 0; pl < 3; ++pl) {
        cp.pcs.rest_padded[pl][0]    = earlier_buffer;
        cp.pcs.rest_padded_count[pl] = 1;
    }
    ASSERT_EQ(cdef_segment_done(&cp.pcs, &cp.pcs_wrapper, cp.results.in()), UD_ErrorNone);
    for (int pl = 0; pl < 3; ++pl) EXPECT_EQ(cp.pcs.rest_padded_count[pl], 0) << "plane " << pl;
    EXPECT_EQ(cp.results.drain<CdefResults>([](const CdefResults &) {}), 6u);
}

// A super-resolved picture whose upscaling cannot take its copy of the
// reconstruction: the error is the stage's (its kernel reports it), not a
// reconstruction passed on that the decoder would never see; the picture
// still drains.
TEST(PipelineCdef, FailedUpscaleIsAnError) {
    CdefPicture               cp;
    cp.seq.scs->subsampling_x = cp.seq.scs->subsampling_y = 1;
    UdPictureBufferDesc      *recon = nullptr;
    PictureBufferDescInitData d{};
    d.max_width    = 64;
    d.max_height   = 64;
    d.bit_depth    = 8;
    d.color_format = 1;
    d.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
    d.left_padding = d.right_padding = d.top_padding = d.bottom_padding = 8;
    ASSERT_EQ(ryx_new_object(&recon, picture_buffer_desc_ctor, &d), UD_ErrorNone);
    NonReferenceReconObject recon_obj{};
    recon_obj.recon_picture          = recon;
    cp.pic.p->recon_obj              = &recon_obj;
    cp.pic.p->superres_in_use        = 1;
    cp.pic.p->allow_intrabc          = 0;
    cp.pcs.cdef_segments_total_count = 1;
    LogCapture quiet(RYX_LOG_FATAL);
    ryx_alloc_fail_at(1); // the copy of the luma plane
    const int32_t rc = cdef_segment_done(&cp.pcs, &cp.pcs_wrapper, cp.results.in());
    ryx_alloc_fail_at(0);
    EXPECT_EQ(rc, (int32_t)UD_ErrorInsufficientResources);
    EXPECT_EQ(cp.results.drain<CdefResults>([](const CdefResults &) {}), 6u);
    RYX_DELETE_OBJECT(recon);
}

// A resized picture whose restoration needs a source of the reconstruction's
// size: a slot left over from before is freed and filled again, and a
// failure leaves the slot empty and is reported, never a half-made source.
TEST(PipelineCdef, RescaledSourceSlotIsRefilled) {
    auto make = [](uint16_t w, uint16_t h) {
        UdPictureBufferDesc      *pic = nullptr;
        PictureBufferDescInitData d{};
        d.max_width    = w;
        d.max_height   = h;
        d.bit_depth    = 8;
        d.color_format = 1;
        d.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
        d.left_padding = d.right_padding = d.top_padding = d.bottom_padding = 8;
        EXPECT_EQ(ryx_new_object(&pic, picture_buffer_desc_ctor, &d), UD_ErrorNone);
        return pic;
    };
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "allocation fails" : "allocation succeeds");
        CdefPicture cp;
        cp.seq.scs->static_config.resize_mode = RESIZE_MODE_FIXED;
        cp.seq.scs->subsampling_x = cp.seq.scs->subsampling_y = 1;
        UdPictureBufferDesc *source = make(64, 64);
        UdPictureBufferDesc *recon  = make(64, 64);
        NonReferenceReconObject recon_obj{};
        recon_obj.recon_picture             = recon;
        cp.pic.p->recon_obj                 = &recon_obj;
        cp.pic.p->enhanced_picture          = source;
        cp.pic.p->resize_width              = 32;
        cp.pic.p->resize_height             = 32;
        cp.pic.p->pd_signals.restoration_used = 1;
        cp.pic.p->allow_intrabc               = 1; // no stripe boundaries to save: only the source is rescaled
        cp.pcs.scaled_source_picture        = make(48, 48); // left from an earlier picture
        cp.pcs.cdef_segments_total_count    = 1;
        LogCapture quiet(RYX_LOG_FATAL);
        if (fail)
            ryx_alloc_fail_at(1);
        const int32_t rc = cdef_segment_done(&cp.pcs, &cp.pcs_wrapper, cp.results.in());
        ryx_alloc_fail_at(0);
        if (fail) {
            EXPECT_EQ(rc, (int32_t)UD_ErrorInsufficientResources);
            EXPECT_EQ(cp.pcs.scaled_source_picture, nullptr);
        } else {
            EXPECT_EQ(rc, UD_ErrorNone);
            ASSERT_NE(cp.pcs.scaled_source_picture, nullptr);
            EXPECT_EQ(cp.pcs.scaled_source_picture->width, 32);
            EXPECT_EQ(cp.pcs.scaled_source_picture->height, 32);
        }
        // The restoration segments still go out, so that the picture drains.
        EXPECT_EQ(cp.results.drain<CdefResults>([](const CdefResults &) {}), 6u);
        RYX_DELETE_OBJECT(source);
        RYX_DELETE_OBJECT(recon);
    }
}

} // namespace

namespace {

// The most used self-guided parameter set: the largest count, the lowest
// index on a tie.
TEST(PipelineRestoration, MostUsedSetPrefersTheLowestIndexOnTies) {
    struct Case {
        std::vector<int32_t> counts; /* the rest are 0 */
        uint8_t              index;
    } cases[] = {{{}, 0}, {{0, 3, 0, 3}, 1}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 15},
                 {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9}, 14}, {{5}, 0}};
    for (const Case &c : cases) {
        int32_t usage[16] = {0};
        for (size_t i = 0; i < c.counts.size(); ++i) usage[i] = c.counts[i];
        EXPECT_EQ(most_used_index(usage), c.index);
    }
}

} // namespace

namespace {

UdPictureBufferDesc *test_picture(uint16_t w, uint16_t h, uint16_t padding) {
    UdPictureBufferDesc      *pic = nullptr;
    PictureBufferDescInitData d{};
    d.max_width    = w;
    d.max_height   = h;
    d.bit_depth    = 8;
    d.color_format = 1;
    d.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
    d.left_padding = d.right_padding = d.top_padding = d.bottom_padding = padding;
    EXPECT_EQ(ryx_new_object(&pic, picture_buffer_desc_ctor, &d), UD_ErrorNone);
    return pic;
}

// Deblocking switched off still hands CDEF the picture's plane origins and
// every CDEF segment, in order; the deblocking statistics say "not measured".
TEST(PipelineDeblocking, DisabledPictureStillFeedsEveryCdefSegment) {
    Sequence seq;
    seq.scs->cdef_segment_columns    = 4;
    seq.scs->cdef_segment_rows       = 3;
    seq.scs->encoder_bit_depth       = 8;
    seq.scs->seq_header.enable_cdef  = 1;
    Channel  out(dlf_results_creator);
    Picture  pic(seq.scs);
    AV1Common cm{};
    pic.p->av1_cm                 = &cm;
    pic.p->dlf_ctrls.enabled      = 0;
    pic.p->pd_signals.cdef_level  = 1;
    UdPictureBufferDesc *recon    = test_picture(64, 64, 16);
    UdPictureBufferDesc *source   = test_picture(64, 64, 8);
    NonReferenceReconObject recon_obj{};
    recon_obj.recon_picture       = recon;
    pic.p->recon_obj              = &recon_obj;
    pic.p->enhanced_picture       = source;
    PictureControlSet pcs{};
    pcs.ppcs = pic.p;
    pcs.scs  = seq.scs;
    ObjectWrapper pcs_wrapper{};
    pcs_wrapper.payload = &pcs;
    dlf_process_picture(&pcs, &pcs_wrapper, out.in());
    std::vector<uint32_t> segments;
    out.drain<DlfResults>([&](const DlfResults &r) {
        EXPECT_EQ(r.pcs_wrapper, &pcs_wrapper);
        segments.push_back(r.segment_index);
    });
    std::vector<uint32_t> expected(12);
    for (uint32_t i = 0; i < 12; ++i) expected[i] = i;
    EXPECT_EQ(segments, expected);
    EXPECT_EQ(pcs.cdef_segments_total_count, 12);
    EXPECT_EQ(pcs.tot_seg_searched_cdef, 0);
    EXPECT_EQ(pcs.dlf_unfiltered_distortion, -1);
    EXPECT_EQ(pcs.dlf_filtered_distortion, -1);
    // Plane origins: the first visible sample of each plane.
    EXPECT_EQ(pcs.cdef_recon[0], recon->plane_y + 16 * recon->stride_y + 16);
    EXPECT_EQ(pcs.cdef_recon[1], recon->plane_cb + 8 * recon->stride_cb + 8);
    EXPECT_EQ(pcs.cdef_source[2], source->plane_cr + 4 * source->stride_cr + 4);
    RYX_DELETE_OBJECT(recon);
    RYX_DELETE_OBJECT(source);
}

// The last restoration segment of a picture: a reference is announced to
// the picture manager before any tile goes to entropy coding, then one
// message per tile in raster order; without restoration nothing is searched
// and every plane is signalled off.
TEST(PipelineRestoration, LastSegmentAnnouncesTheReferenceBeforeTheTiles) {
    Sequence seq;
    Channel  tiles(rest_results_creator);
    Channel  demux(picture_demux_results_creator);
    Picture  pic(seq.scs);
    AV1Common cm{};
    cm.tiles_info.tile_cols = 2;
    cm.tiles_info.tile_rows = 2;
    pic.p->av1_cm           = &cm;
    pic.p->is_reference     = 1;
    pic.p->picture_number   = 7;
    ReferenceObject ref{};
    ObjectWrapper   ref_wrapper{};
    ref_wrapper.payload              = &ref;
    pic.p->reference_picture_wrapper = &ref_wrapper;
    PictureControlSet pcs{};
    pcs.ppcs                      = pic.p;
    pcs.scs                       = seq.scs;
    pcs.rest_search_mutex         = mutex_create();
    pcs.rest_segments_total_count = 3;
    for (int pl = 0; pl < 3; ++pl) pcs.rst_info[pl].frame_restoration_type = RESTORE_WIENER;
    ObjectWrapper pcs_wrapper{};
    pcs_wrapper.payload = &pcs;
    RestContext ctx{};
    ctx.output_fifo          = tiles.in();
    ctx.picture_manager_fifo = demux.in();
    for (uint32_t s = 0; s < 2; ++s) rest_process_segment(&ctx, &pcs, &pcs_wrapper, s);
    EXPECT_EQ(tiles.drain<RestResults>([](const RestResults &) {}), 0u) << "segments remain";
    EXPECT_EQ(demux.drain<PictureDemuxResults>([](const PictureDemuxResults &) {}), 0u);
    rest_process_segment(&ctx, &pcs, &pcs_wrapper, 2);
    std::vector<uint16_t> order;
    EXPECT_EQ(demux.drain<PictureDemuxResults>([&](const PictureDemuxResults &m) {
                  EXPECT_EQ(m.picture_type, (uint32_t)PM_INPUT_REFERENCE_READY);
                  EXPECT_EQ(m.reference_wrapper, &ref_wrapper);
                  EXPECT_EQ(m.picture_number, 7u);
              }),
              1u);
    tiles.drain<RestResults>([&](const RestResults &r) { order.push_back(r.tile_index); });
    EXPECT_EQ(order, std::vector<uint16_t>({0, 1, 2, 3}));
    for (int pl = 0; pl < 3; ++pl) EXPECT_EQ(pcs.rst_info[pl].frame_restoration_type, RESTORE_NONE);
    EXPECT_EQ(ref.ref_picture_number, 7u); // the reference statistics were stored
    mutex_destroy(pcs.rest_search_mutex);
}

} // namespace
