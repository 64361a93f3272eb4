/* The whole pipeline on its own threads, from ryx_av1_enc_send_picture to
 * ryx_av1_enc_get_packet: every picture leaves once, in decode order, with
 * a temporal delimiter and (on key pictures) the sequence header, and the
 * end of stream closes the stream. Thread counts, pinning, deinit at any
 * point and several encoders at once. Every stage runs on the encoder's own
 * threads; a test that needs to control picture decision or EncDec has them
 * played by test threads instead. */
#include <dirent.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>
#include <dav1d/dav1d.h>

#include "gtest/gtest.h"

#include "support/dav1d_open.h"
#include "support/enc_api_fixture.h"
#include "enc_handle.h"
#include "enc_init.h"
#include "rate_control/firstpass.h"
#include "support/intra_stream_fixture.h"
#include "picture/encode_context.h"
#include "encode/encode_pass.h"
#include "pipeline/enc_dec_process.h"
#include "support/log_capture.h"
#include "picture/pcs.h"
#include "support/mini_gop_hierarchy.h"
#include "pipeline/pic_manager_process.h"
#include "lookahead/pred_structure.h"
#include "pipeline/process_messages.h"
#include "base/processor_topology.h"
#include "base/test_seams.h"
#include "support/returns_promptly.h"
#include "picture/sequence_control_set.h"
#include "support/stream_collect.h"

namespace {

using enc_test::AppPicture;
using enc_test::Tweak;

uint32_t thread_count() {
    uint32_t n = 0;
    DIR     *d = opendir("/proc/self/task");
    if (!d)
        return 0;
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// The defaults of these runs: 64 x 64, one thread per stage, the in-loop
// filters and the look-ahead off (they have nothing to work on yet).
void small_pipeline(UdRyxAv1EncConfiguration &c) {
    c.source_width  = 64;
    c.source_height = 64;
    intra_stream::serial_unfiltered(c);
}

// Test threads in place of the stages whose threads the encoder does not
// start: picture decision codes every picture as a shown key picture, EncDec
// codes nothing and hands each picture on.
class StandIns {
  public:
    /* Changes a picture after the stand-in's decision (fault injection). */
    std::function<void(PictureParentControlSet *)> tamper;
    /* EncDec fails on the pictures it picks: the stand-in reports the error
     * as the stage would and keeps the picture (fault injection). */
    std::function<bool(const PictureControlSet *)> fail_enc_dec;
    explicit StandIns(EncHandle *h) : h_(h) {
        if (!h->threads[STAGE_PICTURE_DECISION] || !h->threads[STAGE_PICTURE_DECISION][0])
            pd_ = std::thread([this] { picture_decision(); });
        if (!h->threads[STAGE_ENC_DEC] || !h->threads[STAGE_ENC_DEC][0])
            enc_dec_ = std::thread([this] { enc_dec(); });
    }
    // After deinit: the stand-ins' FIFOs are shut down.
    void join() {
        if (pd_.joinable())
            pd_.join();
        if (enc_dec_.joinable())
            enc_dec_.join();
    }
    ~StandIns() { join(); }

  private:
    void picture_decision() {
        ObjectFifo *in  = system_resource_get_consumer_fifo(h_->inter_process[PICTURE_ANALYSIS_RESULTS], 0);
        ObjectFifo *out = system_resource_get_producer_fifo(h_->inter_process[PICTURE_DECISION_RESULTS], 0);
        for (;;) {
            ObjectWrapper *w = nullptr;
            if (acquire_full_object(in, &w) != UD_ErrorNone || !w)
                return;
            ObjectWrapper           *pw = static_cast<PictureAnalysisResults *>(w->payload)->pcs_wrapper;
            PictureParentControlSet *p  = static_cast<PictureParentControlSet *>(pw->payload);
            p->slice_type                = 1;
            p->frm_hdr.frame_type        = 0;
            p->frm_hdr.show_frame        = 1;
            p->idr_flag                  = 1;
            p->is_reference              = 0;
            p->decode_order              = p->picture_number;
            p->temporal_layer_index      = 0;
            p->hierarchical_levels       = 0;
            p->la_group_index            = (uint32_t)p->picture_number;
            p->la_group_length           = 1;
            p->me_segments_total         = 1;
            p->me_segments_done          = 0;
            p->me_processed_b64_count    = 0;
            if (tamper)
                tamper(p);
            release_object_reference(w);
            ObjectWrapper *t = nullptr;
            if (acquire_empty_object(out, &t) != UD_ErrorNone || !t)
                return;
            PictureDecisionResults *task = static_cast<PictureDecisionResults *>(t->payload);
            task->pcs_wrapper            = pw;
            task->segment_index          = 0;
            task->task_type              = TASK_PAME;
            publish_full_object(t);
        }
    }
    void enc_dec() {
        ObjectFifo *in  = system_resource_get_consumer_fifo(h_->inter_process[ENC_DEC_TASKS], 0);
        ObjectFifo *out = system_resource_get_producer_fifo(h_->inter_process[ENC_DEC_RESULTS], 0);
        for (;;) {
            ObjectWrapper *w = nullptr;
            if (acquire_full_object(in, &w) != UD_ErrorNone || !w)
                return;
            ObjectWrapper     *pw  = static_cast<EncDecTasks *>(w->payload)->pcs_wrapper;
            PictureControlSet *pcs = static_cast<PictureControlSet *>(pw->payload);
            release_object_reference(w);
            const uint32_t groups = (uint32_t)pcs->tile_group_column_count * pcs->tile_group_row_count;
            if (++pcs->enc_dec_counter < (groups ? groups : 1))
                continue;
            if (fail_enc_dec && fail_enc_dec(pcs)) {
                report_encoder_error(pcs->scs, ENCODE_PASS_BAD_MODE);
                continue;
            }
            pcs->is_skipped_picture = 1;
            // As the stage's end of picture: the motion data goes back to its pool.
            PictureParentControlSet *ppcs = pcs->ppcs;
            if (ppcs->me_data_wrapper)
                release_object_reference(ppcs->me_data_wrapper);
            ppcs->me_data_wrapper = nullptr;
            ppcs->me_data         = nullptr;
            ObjectWrapper *r        = nullptr;
            if (acquire_empty_object(out, &r) != UD_ErrorNone || !r)
                return;
            static_cast<EncDecResults *>(r->payload)->pcs_wrapper = pw;
            publish_full_object(r);
        }
    }

    EncHandle  *h_;
    std::thread pd_, enc_dec_;
};

struct Packet {
    uint32_t             flags;
    int64_t              pts;
    uint32_t             pic_type;
    std::vector<uint8_t> bytes;
    uint32_t             temporal_layer;
    uint32_t             qp;
};

// One encoder through the API, with the stand-ins its pipeline lacks.
class Pipeline {
  public:
    /* played: the stages the test threads play (bits 1 << EncStage), picture
     * decision and EncDec at most. */
    explicit Pipeline(const Tweak &tweak = nullptr, uint32_t played = 0) {
        LogCapture quiet(RYX_LOG_FATAL);
        UdRyxAv1EncConfiguration cfg{};
        EXPECT_EQ(ryx_av1_enc_init_handle(&h_, &cfg), UD_ErrorNone);
        small_pipeline(cfg);
        if (tweak)
            tweak(cfg);
        EXPECT_EQ(ryx_av1_enc_set_parameter(h_, &cfg), UD_ErrorNone);
        // ryx_av1_enc_init, without the threads of the played stages.
        EXPECT_EQ(ryx::enc_init_resources(h_), UD_ErrorNone);
        EXPECT_EQ(ryx::enc_start_stages(h_->enc_handle, ryx::kEveryStage & ~played), UD_ErrorNone);
        stand_ins_.reset(new StandIns(h_->enc_handle));
    }
    ~Pipeline() { close(); }
    void close() {
        if (!h_)
            return;
        if (collector_.joinable())
            collector_.join();
        EXPECT_EQ(ryx_av1_enc_deinit(h_), UD_ErrorNone);
        stand_ins_->join();
        EXPECT_EQ(ryx_av1_enc_deinit_handle(h_), UD_ErrorNone);
        h_ = nullptr;
    }
    void send(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(send_one(), UD_ErrorNone);
    }
    // The next picture; the result of the call.
    UdErrorType send_one() {
        AppPicture app(64, 64, 1, 64, 32);
        for (uint32_t k = 0; k < app.block.size(); ++k) app.block[k] = (uint8_t)(k * 7 + sent_);
        app.header.pts = sent_++;
        return ryx_av1_enc_send_picture(h_, &app.header);
    }
    // As an application does: packets are taken while pictures go in, so
    // that the packet pool never runs dry; ends after the end-of-stream packet.
    void start_collecting() {
        collector_ = std::thread([this] {
            stream_collect::collect_packets(
                h_,
                [this](const UdBufferHeader &p) {
                    got_.push_back({p.flags, p.pts, p.pic_type,
                                    std::vector<uint8_t>(p.p_buffer, p.p_buffer + p.n_filled_len), p.temporal_layer,
                                    p.qp});
                },
                [this] { take_recons(); });
        });
    }
    // Reconstructed pictures by presentation time (with recon_enabled):
    // taken while the packets are, so that their pool never runs dry.
    void take_recons() {
        for (;;) {
            UdBufferHeader recon{};
            std::vector<uint8_t> bytes(64 * 64 * 3 / 2);
            recon.p_buffer       = bytes.data();
            recon.allocated_size = (uint32_t)bytes.size();
            if (ryx_av1_get_recon(h_, &recon) != UD_ErrorNone)
                return;
            if (!recon.n_filled_len)
                continue; // the end of the reconstructions: no picture
            bytes.resize(recon.n_filled_len);
            recons_[recon.pts] = bytes;
        }
    }
    const std::map<int64_t, std::vector<uint8_t>> &recons() const { return recons_; }
    void end() {
        UdBufferHeader eos{};
        eos.flags = RYX_BUFFERFLAG_EOS;
        ASSERT_EQ(ryx_av1_enc_send_picture(h_, &eos), UD_ErrorNone);
    }
    // Packets until the end-of-stream packet (included); `after` gets the call after it.
    std::vector<Packet> collect(UdErrorType *after = nullptr) {
        if (collector_.joinable())
            collector_.join();
        if (after) {
            UdBufferHeader *p = nullptr;
            *after            = ryx_av1_enc_get_packet(h_, &p, 1);
        }
        return got_;
    }
    UdComponentHandle *handle() const { return h_; }
    StandIns          &stand_ins() { return *stand_ins_; }

  private:
    UdComponentHandle        *h_ = nullptr;
    std::unique_ptr<StandIns> stand_ins_;
    int64_t                   sent_ = 0;
    std::vector<Packet>       got_; /* taken by the collector */
    std::map<int64_t, std::vector<uint8_t>> recons_; /* taken by the collector */
    std::thread               collector_;
};

// A stream's packets: every picture once (its presentation time on exactly
// one packet), each packet a temporal unit behind its temporal delimiter,
// the first a key picture with the sequence header, one empty end-of-stream
// packet last, then nothing more.
void expect_stream(const std::vector<Packet> &got, uint32_t pictures) {
    ASSERT_FALSE(got.empty());
    std::vector<int64_t> pts;
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].flags & RYX_BUFFERFLAG_EOS, 0u);
        EXPECT_TRUE(got[i].flags & RYX_BUFFERFLAG_HAS_TD);
        ASSERT_GE(got[i].bytes.size(), 3u);
        EXPECT_EQ(got[i].bytes[0], 0x12);
        EXPECT_EQ(got[i].bytes[1], 0x00);
        pts.push_back(got[i].pts);
    }
    EXPECT_EQ(got[0].pic_type, 3u) << "the stream starts with a key picture";
    if (got[0].bytes.size() >= 3)
        EXPECT_EQ((got[0].bytes[2] >> 3) & 15, 1) << "sequence header OBU";
    std::sort(pts.begin(), pts.end());
    std::vector<int64_t> expected(pictures);
    for (uint32_t i = 0; i < pictures; ++i) expected[i] = i;
    EXPECT_EQ(pts, expected);
    EXPECT_EQ(got.back().flags, RYX_BUFFERFLAG_EOS);
    EXPECT_TRUE(got.back().bytes.empty());
}

TEST(PipelineRun, EndOfStreamAfterEachPictureCount) {
    for (uint32_t n : {1u, 2u, 17u}) {
        for (uint8_t structure : {(uint8_t)1, (uint8_t)2, (uint8_t)3}) {
            // 3: random access with the look-ahead's TPL stage on.
            SCOPED_TRACE(::testing::Message() << n << " pictures, prediction structure " << (int)structure);
            Pipeline run([&](UdRyxAv1EncConfiguration &c) {
                c.pred_structure = structure == 3 ? 2 : structure;
                c.enable_tpl_la  = structure == 3;
            });
            run.start_collecting();
            run.send(n);
            run.end();
            UdErrorType after = UD_ErrorNone;
            expect_stream(run.collect(&after), n);
            EXPECT_EQ(after, UD_NoErrorEmptyQueue);
        }
    }
}

// Deinit after 0, 1 or 5 of 20 pictures, with no end of stream sent: it
// returns, and every thread the encoder started is gone afterwards.
TEST(PipelineRun, DeinitAtAnyPointJoinsEveryThread) {
    for (uint32_t sent : {0u, 1u, 5u}) {
        SCOPED_TRACE(sent);
        const uint32_t before = thread_count();
        {
            std::unique_ptr<Pipeline> run(new Pipeline);
            run->send(sent);
            LogCapture quiet(RYX_LOG_FATAL);
            EXPECT_TRUE(returns_promptly([&] { run->close(); }));
        }
        // The guard's own thread ends a moment after the call.
        for (int i = 0; i < 200 && thread_count() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(thread_count(), before);
    }
}

} // namespace

namespace {

// A machine of `groups` processor groups with `per_group` processors each,
// recording the affinity of every thread pinned on it.
struct FakeMachine {
    uint32_t                   groups    = 1;
    uint32_t                   per_group = 32;
    std::vector<GroupAffinity> pinned;

    static uint32_t count(void *ctx, int32_t group) {
        auto *m = static_cast<FakeMachine *>(ctx);
        return group < 0 ? m->groups * m->per_group : ((uint32_t)group < m->groups ? m->per_group : 0);
    }
    static uint32_t      group_count(void *ctx) { return static_cast<FakeMachine *>(ctx)->groups; }
    static GroupAffinity affinity(void *) { return {~0ull, 0}; }
    static int           set(void *ctx, pthread_t, GroupAffinity a) {
        static_cast<FakeMachine *>(ctx)->pinned.push_back(a);
        return 0;
    }
};

// The threads of one encoder: as many start as its stages have instances,
// each is pinned as the pinning set-up decided, and all are gone after
// ryx_av1_enc_deinit_handle.
TEST(PipelineRun, InitStartsAndPinsEveryStageThread) {
    const PinningState saved = read_pinning_state();
    struct Case {
        const char *name;
        uint32_t    groups, per_group, pin_threads;
    } cases[] = {{"one group, four pinned", 1, 32, 4}, {"two small groups alternate", 2, 4, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine m;
        m.groups    = c.groups;
        m.per_group = c.per_group;
        const ProcessorTopology topology{FakeMachine::count, FakeMachine::group_count, FakeMachine::affinity,
                                         FakeMachine::set, &m};
        set_processor_topology(&topology);
        write_pinning_state(PinningState{});
        const uint32_t before = thread_count();
        uint32_t       started = 0, expected = 0, total = 0;
        {
            Pipeline run([&](UdRyxAv1EncConfiguration &cfg) { cfg.pin_threads = c.pin_threads; });
            EncHandle *h = run.handle()->enc_handle;
            started      = thread_count() - before;
            total        = h->scs_instances[0]->scs->total_process_count;
            for (int s = 0; s < STAGE_COUNT; ++s)
                for (uint32_t i = 0; i < h->stage_counts[s]; ++i) expected += h->threads[s] && h->threads[s][i];
        }
        set_processor_topology(nullptr);
        write_pinning_state(saved);
        // Every stage runs its own threads: as many as the sequence counts, 16 at level 1.
        EXPECT_EQ(started, expected);
        EXPECT_EQ(expected, total);
        EXPECT_EQ(expected, 16u);
        ASSERT_EQ(m.pinned.size(), expected);
        for (size_t i = 0; i < m.pinned.size(); ++i) {
            if (c.groups == 1) {
                EXPECT_EQ(m.pinned[i].mask, 0xFull) << i;
            } else {
                EXPECT_EQ(m.pinned[i].group, i % 2 ? 0 : 1) << i; // groups in turn, starting after the snapshot's
            }
        }
        for (int i = 0; i < 200 && thread_count() != before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(thread_count(), before);
    }
}

} // namespace

namespace {

// Three encoders made on one thread and run on three threads give the packets
// each gives alone; a fourth initialised and closed meanwhile disturbs none.
TEST(PipelineRun, EncodersRunSideBySide) {
    const uint32_t counts[3] = {3, 5, 7};
    auto           tweak     = [](uint32_t k) {
        return [k](UdRyxAv1EncConfiguration &c) { c.pred_structure = (uint8_t)(k % 2 ? 1 : 2); };
    };
    std::vector<Packet> alone[3];
    for (uint32_t k = 0; k < 3; ++k) {
        Pipeline run(tweak(k));
        run.start_collecting();
        run.send(counts[k]);
        run.end();
        alone[k] = run.collect();
    }
    std::unique_ptr<Pipeline> runs[3];
    for (uint32_t k = 0; k < 3; ++k) runs[k].reset(new Pipeline(tweak(k)));
    std::vector<Packet>      together[3];
    std::vector<std::thread> threads;
    for (uint32_t k = 0; k < 3; ++k)
        threads.emplace_back([&, k] {
            runs[k]->start_collecting();
            runs[k]->send(counts[k]);
            runs[k]->end();
            together[k] = runs[k]->collect();
        });
    {
        Pipeline other;
        other.start_collecting();
        other.send(2);
        other.end();
        expect_stream(other.collect(), 2);
    }
    for (std::thread &t : threads) t.join();
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        expect_stream(together[k], counts[k]);
        ASSERT_EQ(together[k].size(), alone[k].size());
        for (size_t i = 0; i < alone[k].size(); ++i) {
            EXPECT_EQ(together[k][i].bytes, alone[k][i].bytes) << i;
            EXPECT_EQ(together[k][i].flags, alone[k][i].flags) << i;
            if (!(alone[k][i].flags & RYX_BUFFERFLAG_EOS)) // the end-of-stream packet has no time
                EXPECT_EQ(together[k][i].pts, alone[k][i].pts) << i;
        }
        runs[k].reset();
    }
}

// Planted faults. Packetization: a show-existing header announced with no
// hidden picture to show. Picture manager: a reference picture whose
// prediction structure repeats too late for the reference queue.
void show_missing_hidden_picture(PictureParentControlSet *p) { p->show_existing_after = p->picture_number == 1; }
void repeat_too_late(PictureParentControlSet *p) {
    static PredictionStructure too_long{};
    too_long.pred_struct_period = 256;
    if (p->picture_number == 1)
        p->is_reference = 1, p->pred_struct_ptr = &too_long;
}

// Runs `body` on a low-delay encoder whose picture decision and EncDec the
// test plays, with the faults planted; afterwards every thread it started
// is gone.
void with_failing_encoder(const std::function<void(PictureParentControlSet *)> &tamper,
                          const std::function<bool(const PictureControlSet *)> &fail_enc_dec,
                          const std::function<void(Pipeline &)>                &body) {
    const uint32_t before = thread_count();
    {
        std::unique_ptr<Pipeline> run(new Pipeline([](UdRyxAv1EncConfiguration &cfg) { cfg.pred_structure = 1; },
                                                   (1u << STAGE_PICTURE_DECISION) | (1u << STAGE_ENC_DEC)));
        run->stand_ins().tamper       = tamper;
        run->stand_ins().fail_enc_dec = fail_enc_dec;
        LogCapture quiet(RYX_LOG_FATAL);
        run->start_collecting();
        body(*run);
    }
    // A guard thread of an earlier call may end meanwhile: no more threads than before.
    for (int i = 0; i < 200 && thread_count() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(thread_count(), before);
}

// An internal error of a stage reaches the application as an error packet;
// the stage keeps releasing its inputs, and deinit returns with every thread
// joined.
TEST(PipelineRun, DeinitAfterAnInternalError) {
    // The pictures a failed stage still holds keep their input buffers: the
    // cases send no more pictures than the encoder has buffers for.
    struct Case {
        const char                                    *name;
        std::function<void(PictureParentControlSet *)> tamper;
        uint32_t                                       code, pictures;
    } cases[] = {
        {"packetization", show_missing_hidden_picture, (uint32_t)PIPELINE_ERROR_INTERNAL, 6},
        {"picture manager", repeat_too_late, (uint32_t)PM_ERROR_PERIOD, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        with_failing_encoder(c.tamper, nullptr, [&](Pipeline &run) {
            // Once the error is out, pictures are refused.
            for (uint32_t i = 0; i < c.pictures; ++i) {
                const UdErrorType sent = run.send_one();
                ASSERT_TRUE(sent == UD_ErrorNone || sent == UD_ErrorMax) << i;
            }
            const std::vector<Packet> got = run.collect();
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back().flags, c.code);
            EXPECT_TRUE(returns_promptly([&] { run.close(); }));
        });
    }
}

// After an internal error the application's calls end at once, whatever the
// failed stage keeps: a picture sent while the failed stage holds the input
// buffers is refused instead of waiting for one, a blocking request for a
// packet answers the error instead of waiting for a packet that cannot
// come, and deinit releases everything. The application keeps sending
// pictures all along, more than the encoder has input buffers.
TEST(PipelineRun, CallsReturnAfterAnInternalError) {
    struct Case {
        const char                                    *name;
        std::function<void(PictureParentControlSet *)> tamper;
        std::function<bool(const PictureControlSet *)> fail_enc_dec;
        uint32_t                                       code;
    } cases[] = {
        {"packetization", show_missing_hidden_picture, nullptr, (uint32_t)PIPELINE_ERROR_INTERNAL},
        {"picture manager", repeat_too_late, nullptr, (uint32_t)PM_ERROR_PERIOD},
        {"enc dec, first picture", nullptr,
         [](const PictureControlSet *pcs) { return pcs->ppcs->picture_number == 0; }, ENCODE_PASS_BAD_MODE},
        {"enc dec, third picture", nullptr,
         [](const PictureControlSet *pcs) { return pcs->ppcs->picture_number == 2; }, ENCODE_PASS_BAD_MODE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        with_failing_encoder(c.tamper, c.fail_enc_dec, [&](Pipeline &run) {
            const uint32_t buffers = run.handle()->enc_handle->input_buffer_pool->object_count;
            UdErrorType    sent    = UD_ErrorNone;
            for (uint32_t i = 0; i < 4 * buffers && sent == UD_ErrorNone; ++i)
                ASSERT_TRUE(returns_promptly([&] { sent = run.send_one(); })) << "picture " << i;
            // The collector ends on the error packet.
            const std::vector<Packet> got = run.collect();
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back().flags, c.code);
            EXPECT_EQ(sent, UD_ErrorMax) << "pictures are still taken after the error";
            UdErrorType again = UD_ErrorNone;
            ASSERT_TRUE(returns_promptly([&] { again = run.send_one(); }));
            EXPECT_EQ(again, UD_ErrorMax);
            // Packets that were already out may still come; then the error stands.
            UdBufferHeader *packet = nullptr;
            UdErrorType     got_rc = UD_ErrorNone;
            for (int i = 0; i < 64; ++i) {
                packet = nullptr;
                ASSERT_TRUE(returns_promptly([&] { got_rc = ryx_av1_enc_get_packet(run.handle(), &packet, 1); }));
                if (!packet)
                    break;
                EXPECT_EQ(got_rc, UD_ErrorNone) << "a second error packet";
                ryx_av1_enc_release_out_buffer(&packet);
            }
            EXPECT_EQ(got_rc, UD_ErrorMax);
            EXPECT_EQ(packet, nullptr);
            EXPECT_TRUE(returns_promptly([&] { run.close(); }));
        });
    }
}

// The first pass of a two-pass encode leaves one statistics record per
// picture, in picture order, with the picture's coded size in bits, and the
// totals after the last: their count is the number of pictures and their
// duration 1.0 plus the pictures' durations.
TEST(PipelineRun, FirstPassLeavesARecordPerPictureAndTheTotals) {
    constexpr uint32_t n = 5;
    Pipeline           run([](UdRyxAv1EncConfiguration &c) {
        c.pass     = 1; // random access
        c.enc_mode = 6; // a full first pass: no picture is skipped
    });
    run.start_collecting();
    run.send(n);
    run.end();
    const std::vector<Packet> got = run.collect();
    ASSERT_EQ(got.size(), n + 1);
    RyxAv1StatsBuffer stats{};
    ASSERT_EQ(ryx_av1_enc_get_stream_info(run.handle(), RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &stats), UD_ErrorNone);
    ASSERT_EQ(stats.size, (uint64_t)(n + 1) * sizeof(FirstPassStats));
    const FirstPassStats *r = static_cast<const FirstPassStats *>(stats.data);
    double                duration = 1.0;
    int64_t               coded_bits = 0;
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].frame, (double)i);
        EXPECT_EQ(r[i].picture_number, (int64_t)i);
        EXPECT_EQ(r[i].count, 1.0);
        EXPECT_GT(r[i].duration, 0.0);
        duration += r[i].duration;
        EXPECT_GT(r[i].frame_size_bits, 0);
        coded_bits += r[i].frame_size_bits;
    }
    // A packet may carry several pictures (a hidden alternate reference and
    // the picture shown with it): the records together hold every coded
    // byte but the temporal delimiters and the show-existing headers.
    int64_t packet_bits = 0;
    for (const Packet &p : got)
        if (!(p.flags & (RYX_BUFFERFLAG_EOS | RYX_BUFFERFLAG_SHOW_EXT)))
            packet_bits += (int64_t)(p.bytes.size() - 2) * 8;
    EXPECT_EQ(coded_bits, packet_bits);
    EXPECT_EQ(r[n].count, (double)n);
    EXPECT_EQ(r[n].frame, (double)(n * (n - 1) / 2));
    EXPECT_EQ(r[n].duration, duration);
}

} // namespace

namespace {

// Decoded pictures in output order, each as its three planes one after the other.
std::vector<std::vector<uint8_t>> decode_with_libaom(const std::vector<Packet> &packets) {
    std::vector<std::vector<uint8_t>> out;
    aom_codec_ctx_t                   codec;
    EXPECT_EQ(aom_codec_dec_init(&codec, aom_codec_av1_dx(), nullptr, 0), AOM_CODEC_OK);
    for (size_t i = 0; i + 1 < packets.size(); ++i) {
        const Packet &p = packets[i];
        if (aom_codec_decode(&codec, p.bytes.data(), p.bytes.size(), nullptr) != AOM_CODEC_OK) {
            ADD_FAILURE() << "libaom refuses packet " << i << " (pts " << p.pts << "): " << aom_codec_error_detail(&codec);
            break;
        }
        aom_codec_iter_t iter = nullptr;
        while (aom_image_t *img = aom_codec_get_frame(&codec, &iter)) {
            std::vector<uint8_t> f;
            for (int k = 0; k < 3; ++k) {
                const uint32_t w = k ? (img->d_w + 1) / 2 : img->d_w, h = k ? (img->d_h + 1) / 2 : img->d_h;
                for (uint32_t y = 0; y < h; ++y)
                    f.insert(f.end(), img->planes[k] + (ptrdiff_t)y * img->stride[k],
                             img->planes[k] + (ptrdiff_t)y * img->stride[k] + w);
            }
            out.push_back(f);
        }
    }
    aom_codec_destroy(&codec);
    return out;
}

std::vector<std::vector<uint8_t>> decode_with_dav1d(const std::vector<Packet> &packets) {
    std::vector<std::vector<uint8_t>> out;
    Dav1dContext *ctx = open_dav1d_in_order();
    auto take = [&] {
        Dav1dPicture pic{};
        while (dav1d_get_picture(ctx, &pic) == 0) {
            std::vector<uint8_t> f;
            for (int k = 0; k < 3; ++k) {
                const int       w = k ? (pic.p.w + 1) / 2 : pic.p.w, h = k ? (pic.p.h + 1) / 2 : pic.p.h;
                const ptrdiff_t stride = pic.stride[k ? 1 : 0];
                const uint8_t  *base   = static_cast<const uint8_t *>(pic.data[k]);
                for (int y = 0; y < h; ++y) f.insert(f.end(), base + y * stride, base + y * stride + w);
            }
            out.push_back(f);
            dav1d_picture_unref(&pic);
        }
    };
    for (size_t i = 0; i + 1 < packets.size(); ++i) {
        Dav1dData data{};
        uint8_t  *buf = dav1d_data_create(&data, packets[i].bytes.size());
        memcpy(buf, packets[i].bytes.data(), packets[i].bytes.size());
        int rc;
        while ((rc = dav1d_send_data(ctx, &data)) == DAV1D_ERR(EAGAIN)) take();
        if (rc) {
            ADD_FAILURE() << "dav1d refuses packet " << i << " (pts " << packets[i].pts << ")";
            dav1d_data_unref(&data);
            break;
        }
        take();
    }
    take();
    dav1d_close(&ctx);
    return out;
}

// The first sample where a decoded picture and the reconstruction part, as
// "plane (x, y): decoded vs reconstructed"; empty when they agree.
std::string first_difference(const std::vector<uint8_t> &decoded, const std::vector<uint8_t> &recon) {
    if (decoded.size() != recon.size())
        return "sizes " + std::to_string(decoded.size()) + " vs " + std::to_string(recon.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        if (decoded[i] != recon[i]) {
            const size_t luma = 64 * 64, chroma = 32 * 32;
            const int    plane = i < luma ? 0 : i < luma + chroma ? 1 : 2;
            const size_t o     = plane == 0 ? i : plane == 1 ? i - luma : i - luma - chroma;
            const size_t w     = plane ? 32 : 64;
            return "plane " + std::to_string(plane) + " (" + std::to_string(o % w) + ", " + std::to_string(o / w) +
                "): " + std::to_string(decoded[i]) + " vs " + std::to_string(recon[i]);
        }
    return std::string();
}

// Random-access and low-delay streams of inter pictures: both decoders take
// every packet and show each picture once, equal to the encoder's own
// reconstruction of it.
TEST(PipelineRun, InterStreamsDecodeToTheReconstruction) {
    struct Case {
        const char *name;
        uint8_t     structure;
        uint32_t    pictures;
    } cases[] = {{"random access", 2, 17}, {"low delay", 1, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline run([&](UdRyxAv1EncConfiguration &cfg) {
            cfg.pred_structure = c.structure;
            cfg.recon_enabled  = true;
        });
        run.start_collecting();
        run.send(c.pictures);
        run.end();
        const std::vector<Packet> got = run.collect();
        expect_stream(got, c.pictures);
        ASSERT_EQ(run.recons().size(), c.pictures);
        const std::vector<std::vector<uint8_t>> decoded[2] = {decode_with_libaom(got), decode_with_dav1d(got)};
        for (int d = 0; d < 2; ++d) {
            SCOPED_TRACE(d ? "dav1d" : "libaom");
            EXPECT_EQ(decoded[d].size(), c.pictures);
            for (uint32_t i = 0; i < c.pictures && i < decoded[d].size(); ++i)
                EXPECT_EQ(first_difference(decoded[d][i], run.recons().at(i)), "") << "picture " << i;
        }
    }
}

// The low-delay case on its own: both decoders give every picture its
// reconstruction (the random-access case above is not there yet).
TEST(PipelineRun, LowDelayStreamsDecodeToTheReconstruction) {
    const uint32_t pictures = 6;
    Pipeline       run([&](UdRyxAv1EncConfiguration &cfg) {
        cfg.pred_structure = 1;
        cfg.recon_enabled  = true;
    });
    run.start_collecting();
    run.send(pictures);
    run.end();
    const std::vector<Packet> got = run.collect();
    expect_stream(got, pictures);
    ASSERT_EQ(run.recons().size(), pictures);
    const std::vector<std::vector<uint8_t>> decoded[2] = {decode_with_libaom(got), decode_with_dav1d(got)};
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d ? "dav1d" : "libaom");
        EXPECT_EQ(decoded[d].size(), pictures);
        for (uint32_t i = 0; i < pictures && i < decoded[d].size(); ++i)
            EXPECT_EQ(first_difference(decoded[d][i], run.recons().at(i)), "") << "picture " << i;
    }
}

} // namespace

namespace {

// What the hierarchy makes of each picture of a random-access stream.
struct Shown {
    bool     key     = false; /* picture 0 and each IDR */
    bool     lone    = false; /* a mini-GOP of one picture: coded as it is shown */
    bool     top     = false; /* top layer of its mini-GOP: nothing in it refers to it */
    bool     base    = false; /* last of a mini-GOP of two or more: coded first */
    uint32_t layer   = 0;
    bool     hidden  = false; /* coded before an earlier picture: shown later */
    bool     carries_base = false; /* its packet holds its mini-GOP's base picture */
    uint32_t frames  = 1; /* frames in its packet: a picture shown as it is coded comes after
                             every hidden one coded since the picture shown before it */
};

// Pictures 0 .. n-1 with IDRs at the given positions (0 always): the runs
// between key pictures are cut into mini-GOPs of 2^levels, the remainder of a
// run into the largest powers of two that fit; a mini-GOP of 2^m pictures is
// its own hierarchy of m levels, coded base first.
std::vector<Shown> derive_random_access(uint32_t n, uint32_t levels, const std::set<uint32_t> &idr) {
    std::vector<Shown>    shown(n);
    std::vector<uint32_t> decode; // display numbers in decode order
    uint32_t              s = 0;
    while (s < n) {
        if (s == 0 || idr.count(s)) {
            shown[s].key = true;
            decode.push_back(s++);
            continue;
        }
        uint32_t run = 0;
        while (s + run < n && !idr.count(s + run)) ++run;
        uint32_t size = std::min(run, 1u << levels);
        while (size & (size - 1)) size &= size - 1;
        if (size == 1) {
            shown[s].lone = true;
            decode.push_back(s++);
            continue;
        }
        std::vector<uint32_t> order{size - 1}, layers(size, 0);
        hierarchy(0, size - 1, 1, order, layers);
        uint32_t m = 0;
        while ((1u << m) < size) ++m;
        for (uint32_t k = 0; k < size; ++k) {
            shown[s + k].layer = layers[k];
            shown[s + k].top   = layers[k] == m;
        }
        shown[s + size - 1].base = true;
        shown[s].carries_base    = true; // the first shown picture after the base is its first one
        for (uint32_t k : order) decode.push_back(s + k);
        s += size;
    }
    std::vector<uint32_t> position(n);
    for (uint32_t i = 0; i < n; ++i) position[decode[i]] = i;
    for (uint32_t p = 0; p < n; ++p)
        for (uint32_t q = 0; q < p && !shown[p].hidden; ++q) shown[p].hidden = position[q] > position[p];
    uint32_t pending = 0;
    for (uint32_t d : decode) {
        ++pending;
        if (!shown[d].hidden)
            shown[d].frames = pending, pending = 0;
    }
    return shown;
}

// Frames (frame and frame-header units) in a packet, in order.
uint32_t frame_units(const std::vector<uint8_t> &b) {
    uint32_t n = 0;
    for (size_t i = 0; i < b.size();) {
        const uint8_t type = (b[i] >> 3) & 15, ext = (b[i] >> 2) & 1;
        if (!(b[i] & 2))
            break; // units without a size: not this encoder's
        i += 1 + ext;
        uint64_t size = 0;
        for (int k = 0; i < b.size(); ++k) {
            const uint8_t v = b[i++];
            size |= (uint64_t)(v & 0x7F) << (7 * k);
            if (!(v & 0x80))
                break;
        }
        n += type == 6 || type == 3;
        i += size;
    }
    return n;
}

// Packets of real encodes against the hierarchy: each picture's packet in
// display order, a hidden picture as a show-existing packet (or, with
// overlays, a base picture through its overlay), the layer, the picture type
// (key 3; a picture others in its mini-GOP refer to 0; an overlay 4) and the
// alternate-reference flag on the packet that carries an alt-ref.
TEST(PipelineRun, PacketsFollowTheHierarchy) {
    struct Case {
        const char        *name;
        uint32_t           levels, pictures;
        int32_t            intra_period;
        bool               overlays;
        std::set<uint32_t> idr;
    } cases[] = {
        {"levels 2", 2, 1 + 8 + 3, -1, false, {}},
        {"levels 3", 3, 1 + 16 + 3, -1, false, {}},
        {"levels 4", 4, 1 + 32 + 3, -1, false, {}},
        {"levels 5", 5, 1 + 32 + 3, -1, false, {}},
        {"an IDR after a cut mini-GOP", 3, 16, 11, false, {11}},
        {"levels 5, every shorter hierarchy at the end", 5, 1 + 32 + 31, -1, false, {}},
        {"levels 4, hierarchies of 3 to 0 levels before each IDR", 4, 35, 15, false, {15, 31}},
        {"overlays, levels 2", 2, 1 + 8 + 2, -1, true, {}},
        {"overlays, levels 3", 3, 1 + 8 + 2, -1, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline run([&](UdRyxAv1EncConfiguration &cfg) {
            cfg.pred_structure      = 2;
            cfg.hierarchical_levels = c.levels;
            cfg.intra_period_length = c.intra_period;
            if (c.overlays) {
                cfg.enable_overlays = true;
                cfg.enable_tf       = 1;
            }
        });
        run.start_collecting();
        run.send(c.pictures);
        run.end();
        const std::vector<Packet> got = run.collect();
        expect_stream(got, c.pictures);
        ASSERT_EQ(got.size(), c.pictures + 1);
        const std::vector<Shown> want = derive_random_access(c.pictures, c.levels, c.idr);
        for (uint32_t i = 0; i < c.pictures; ++i) {
            SCOPED_TRACE(::testing::Message() << "picture " << i);
            const Packet &p = got[i];
            const Shown  &w = want[i];
            ASSERT_EQ(p.pts, (int64_t)i) << "packets leave in display order";
            if (!c.overlays)
                EXPECT_EQ(frame_units(p.bytes), w.frames) << "frames in the packet";
            const bool overlay = c.overlays && w.base;
            EXPECT_EQ((p.flags & RYX_BUFFERFLAG_SHOW_EXT) != 0, w.hidden && !overlay);
            EXPECT_EQ((p.flags & RYX_BUFFERFLAG_IS_ALT_REF) != 0, c.overlays && w.carries_base);
            if (w.key) {
                EXPECT_EQ(p.pic_type, 3u);
                EXPECT_EQ(p.temporal_layer, 0u);
            } else if (overlay) {
                EXPECT_EQ(p.pic_type, 4u) << "an overlay is not referred to";
            } else if (!w.lone) {
                EXPECT_EQ(p.temporal_layer, w.layer);
                if (!w.top)
                    EXPECT_EQ(p.pic_type, 0u) << "layer " << w.layer << " is referred to";
                else
                    EXPECT_TRUE(p.pic_type == 0 || p.pic_type == 4) << p.pic_type;
            } else {
                EXPECT_TRUE(p.pic_type == 0 || p.pic_type == 4) << p.pic_type;
            }
        }
    }
}

// Low delay: every picture coded as it is shown, none hidden, one key
// picture. After the key picture, mini-GOPs of 2^levels pictures: picture k
// (1 .. 2^levels) of one sits at layer levels - (trailing zero bits of k),
// the last at layer 0; the top layer is not referred to (type 4), the others
// are (type 0). The stream's end cuts the last mini-GOP short without
// changing the layers before it.
TEST(PipelineRun, LowDelayPacketsShowEachPictureAsItIsCoded) {
    for (uint32_t levels : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(::testing::Message() << "levels " << levels);
        const uint32_t size = 1u << levels, n = 1 + 2 * size + 3;
        Pipeline       run([&](UdRyxAv1EncConfiguration &cfg) {
            cfg.pred_structure      = 1;
            cfg.hierarchical_levels = levels;
        });
        run.start_collecting();
        run.send(n);
        run.end();
        const std::vector<Packet> got = run.collect();
        expect_stream(got, n);
        ASSERT_EQ(got.size(), n + 1);
        for (uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].pts, (int64_t)i);
            EXPECT_EQ(got[i].flags & (RYX_BUFFERFLAG_SHOW_EXT | RYX_BUFFERFLAG_IS_ALT_REF), 0u);
            EXPECT_EQ(got[i].pic_type == 3, i == 0);
            if (i == 0)
                continue;
            const uint32_t k = (i - 1) % size + 1;
            uint32_t       zeros = 0;
            while (!((k >> zeros) & 1)) ++zeros;
            const uint32_t layer = k == size ? 0 : levels - zeros;
            EXPECT_EQ(got[i].temporal_layer, layer);
            EXPECT_EQ(got[i].pic_type, layer == levels ? 4u : 0u);
        }
    }
}

} // namespace
