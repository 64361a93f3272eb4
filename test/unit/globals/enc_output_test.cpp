/* The output calls, with the test in packetization's place (it publishes
 * packets into the output-stream pool) and in the encode loop's (it
 * publishes reconstructed pictures), and the drain of ryx_av1_enc_deinit. */
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RyxAv1Metadata.h"
#include "support/enc_api_fixture.h"
#include "rate_control/firstpass.h"

namespace {

using namespace enc_test;

using EncOutputTest = EncApiTest;

// Every object of the pool is back among its free ones, each once.
void expect_all_returned(const SystemResource *pool) {
    EXPECT_EQ(pool->empty_queue->object_queue->count, pool->object_count);
}

TEST(EncOutputApiTest, NullArguments) {
    UdBufferHeader    *packet = nullptr;
    UdBufferHeader     recon{};
    RyxAv1StatsBuffer  info{};
    EXPECT_EQ(ryx_av1_enc_get_packet(nullptr, &packet, 0), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_av1_get_recon(nullptr, &recon), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_av1_enc_get_stream_info(nullptr, RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &info),
              UD_ErrorBadParameter);
    ryx_av1_enc_release_out_buffer(nullptr);
    ryx_av1_enc_release_out_buffer(&packet);
    UdBufferHeader unowned{}; // no wrapper: not the library's
    packet = &unowned;
    ryx_av1_enc_release_out_buffer(&packet);
    Encoder e;
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(ryx_av1_enc_get_packet(e.handle(), nullptr, 0), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_av1_get_recon(e.handle(), nullptr), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_av1_enc_get_stream_info(e.handle(), RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, nullptr),
              UD_ErrorBadParameter);
}

// Packets leave in the order packetization published them, each with its
// payload; with nothing ready the non-blocking call answers 0x80002033 and
// leaves the caller's pointer alone.
TEST_F(EncOutputTest, PacketsLeaveInOrder) {
    open();
    UdBufferHeader  sentinel{};
    UdBufferHeader *packet = &sentinel;
    EXPECT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 0), UD_NoErrorEmptyQueue);
    EXPECT_EQ(packet, &sentinel);
    const uint32_t sizes[3] = {5, 1, 9};
    for (uint32_t i = 0; i < 3; ++i) e().publish_packet(RYX_BUFFERFLAG_HAS_TD, sizes[i], (uint8_t)(10 * i));
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 0), UD_ErrorNone);
        ASSERT_NE(packet, nullptr);
        ASSERT_EQ(packet->n_filled_len, sizes[i]);
        for (uint32_t b = 0; b < sizes[i]; ++b) EXPECT_EQ(packet->p_buffer[b], 10 * i + b);
        EXPECT_EQ(packet->flags, RYX_BUFFERFLAG_HAS_TD);
        ryx_av1_enc_release_out_buffer(&packet);
    }
    EXPECT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 0), UD_NoErrorEmptyQueue);
    expect_all_returned(enc()->output_stream_pools[0]);
}

// A released packet is cleared before it goes back to the pool, so that a
// second release of the same header does nothing: the pool keeps each
// packet once and the next packets still come and go.
TEST_F(EncOutputTest, SecondReleaseIsHarmless) {
    open();
    e().publish_packet(0, 4);
    UdBufferHeader *packet = nullptr;
    ASSERT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 0), UD_ErrorNone);
    ryx_av1_enc_release_out_buffer(&packet);
    EXPECT_EQ(packet->wrapper, nullptr);
    EXPECT_EQ(packet->p_buffer, nullptr);
    {
        LogCapture capture(RYX_LOG_ERROR);
        ryx_av1_enc_release_out_buffer(&packet); // a double free would be reported by AddressSanitizer
        EXPECT_EQ(capture.text(), "");
    }
    expect_all_returned(enc()->output_stream_pools[0]);
    const uint32_t count = enc()->output_stream_pools[0]->object_count;
    for (uint32_t round = 0; round < 2; ++round) {
        for (uint32_t i = 0; i < count; ++i) e().publish_packet(0, 1, (uint8_t)i);
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 0), UD_ErrorNone);
            EXPECT_EQ(packet->p_buffer[0], i);
            ryx_av1_enc_release_out_buffer(&packet);
        }
    }
}

// The end-of-stream packet comes out once; after it the answer is
// 0x80002033 with a null packet at once, even when asked to wait.
TEST_F(EncOutputTest, EndOfStreamPacketOnce) {
    open();
    e().publish_packet(0, 3);
    e().publish_packet(RYX_BUFFERFLAG_EOS, 0);
    UdBufferHeader *packet = nullptr;
    ASSERT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 1), UD_ErrorNone);
    EXPECT_EQ(packet->flags & RYX_BUFFERFLAG_EOS, 0u);
    ryx_av1_enc_release_out_buffer(&packet);
    ASSERT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 1), UD_ErrorNone);
    EXPECT_EQ(packet->flags, RYX_BUFFERFLAG_EOS);
    EXPECT_EQ(packet->n_filled_len, 0u);
    EXPECT_EQ(enc()->eos_received, 1);
    ryx_av1_enc_release_out_buffer(&packet);
    packet = reinterpret_cast<UdBufferHeader *>(0x1);
    EXPECT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 1), UD_NoErrorEmptyQueue);
    EXPECT_EQ(packet, nullptr);
    EXPECT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 0), UD_NoErrorEmptyQueue);
}

// A stage's error reaches the application as an empty packet whose flags
// hold the code; get_packet answers UD_ErrorMax and the packet is released
// like any other.
TEST_F(EncOutputTest, ErrorPacket) {
    open();
    for (uint32_t code : {0x701u, 0x2107u, 0x130Au}) {
        enc()->app_callbacks[0]->error_handler(e().handle(), code);
        UdBufferHeader *packet = nullptr;
        ASSERT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 0), UD_ErrorMax);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->flags, code);
        EXPECT_EQ(packet->size, 0u);
        EXPECT_EQ(packet->p_buffer, nullptr);
        ryx_av1_enc_release_out_buffer(&packet);
        ryx_av1_enc_release_out_buffer(&packet);
        EXPECT_EQ(enc()->eos_received, 0) << "an error code with bit 0 set is no end of stream";
    }
    expect_all_returned(enc()->output_stream_pools[0]);
}

// In low delay the call waits for the next packet even when the
// application has not said it sent everything (once a picture was sent, a
// packet is on its way).
TEST_F(EncOutputTest, LowDelayWaitsForThePacket) {
    open([](UdRyxAv1EncConfiguration &c) { c.pred_structure = 1; });
    AppPicture picture(64, 64, 1, 64, 32);
    ASSERT_EQ(e().send(&picture.header), UD_ErrorNone);
    std::atomic<bool> published{false};
    std::thread       packetization([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        published = true;
        e().publish_packet(0, 2, 40);
    });
    UdBufferHeader *packet = nullptr;
    EXPECT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 0), UD_ErrorNone);
    EXPECT_TRUE(published);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->p_buffer[1], 41);
    ryx_av1_enc_release_out_buffer(&packet);
    packetization.join();
}

/* The encode loop's side of the recon pool: a picture of `size` bytes. */
void publish_recon(const Encoder &e, uint32_t size, uint32_t flags, int64_t pts) {
    ObjectWrapper *w = nullptr;
    ASSERT_EQ(acquire_empty_object(e.ec()->recon_fifo, &w), UD_ErrorNone);
    UdBufferHeader *pic = static_cast<UdBufferHeader *>(w->payload);
    ASSERT_LE(size, pic->allocated_size);
    for (uint32_t i = 0; i < size; ++i) pic->p_buffer[i] = (uint8_t)(i * 3);
    pic->n_filled_len = size;
    pic->flags        = flags;
    pic->pts          = pts;
    pic->dts          = pts - 1;
    pic->pic_type     = 2;
    const uint8_t frame_size[14] = {1, 2, 3};
    ASSERT_EQ(ryx_add_metadata(pic, RYX_AV1_METADATA_TYPE_FRAME_SIZE, frame_size, sizeof(frame_size)), 0);
    ASSERT_EQ(publish_full_object(w), UD_ErrorNone);
}

TEST_F(EncOutputTest, ReconWithoutReconOutput) {
    open();
    UdBufferHeader recon{};
    EXPECT_EQ(ryx_av1_get_recon(e().handle(), &recon), UD_ErrorMax);
}

// A reconstructed picture is copied into the application's buffer when it
// fits in the size the application allocated (which stays the
// application's); one that does not fit is not copied at all.
TEST_F(EncOutputTest, ReconIsCopiedWhenItFits) {
    open([](UdRyxAv1EncConfiguration &c) { c.recon_enabled = true; });
    const uint32_t size = 64 * 64 * 3 / 2;
    UdBufferHeader recon{};
    std::vector<uint8_t> buffer(size); // exactly the picture: a longer copy would be reported
    recon.size           = sizeof(UdBufferHeader);
    recon.p_buffer       = buffer.data();
    recon.allocated_size = size;
    EXPECT_EQ(ryx_av1_get_recon(e().handle(), &recon), UD_NoErrorEmptyQueue);

    publish_recon(e(), size, 0, 12);
    ASSERT_EQ(ryx_av1_get_recon(e().handle(), &recon), UD_ErrorNone);
    EXPECT_EQ(recon.n_filled_len, size);
    EXPECT_EQ(recon.allocated_size, size);
    EXPECT_EQ(recon.pts, 12);
    EXPECT_EQ(recon.dts, 11);
    EXPECT_EQ(recon.pic_type, 2u);
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], (uint8_t)(i * 3)) << i;
    ASSERT_NE(recon.metadata, nullptr);
    ASSERT_EQ(recon.metadata->count, 1u);
    EXPECT_EQ(recon.metadata->items[0]->type, (uint32_t)RYX_AV1_METADATA_TYPE_FRAME_SIZE);
    ryx_metadata_array_free(&recon.metadata);
    expect_all_returned(enc()->recon_pools[0]);
    for (uint32_t i = 0; i < enc()->recon_pools[0]->object_count; ++i)
        EXPECT_EQ(pooled_header(enc()->recon_pools[0], i)->metadata, nullptr);

    // The last picture carries end of stream (still UD_ErrorNone); other flags give UD_ErrorMax.
    publish_recon(e(), 16, RYX_BUFFERFLAG_EOS, 13);
    EXPECT_EQ(ryx_av1_get_recon(e().handle(), &recon), UD_ErrorNone);
    ryx_metadata_array_free(&recon.metadata);
    publish_recon(e(), 16, 2, 14);
    EXPECT_EQ(ryx_av1_get_recon(e().handle(), &recon), UD_ErrorMax);
    ryx_metadata_array_free(&recon.metadata);

    std::vector<uint8_t> small(size - 1);
    UdBufferHeader       short_recon{};
    short_recon.p_buffer       = small.data();
    short_recon.allocated_size = size - 1;
    short_recon.pts            = -5;
    publish_recon(e(), size, 0, 15);
    {
        LogCapture capture(RYX_LOG_ERROR);
        EXPECT_EQ(ryx_av1_get_recon(e().handle(), &short_recon), UD_ErrorBadParameter);
        EXPECT_NE(capture.text().find("The reconstructed picture needs"), std::string::npos);
    }
    EXPECT_EQ(short_recon.pts, -5);
    EXPECT_EQ(short_recon.n_filled_len, 0u);
    EXPECT_EQ(short_recon.metadata, nullptr);
    expect_all_returned(enc()->recon_pools[0]);
}

TEST_F(EncOutputTest, StreamInfoIsTheFirstPassStatistics) {
    open();
    RyxAv1StatsBuffer info{};
    EXPECT_EQ(ryx_av1_enc_get_stream_info(e().handle(), 0, &info), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_av1_enc_get_stream_info(e().handle(), 2, &info), UD_ErrorBadParameter);
    FirstPassStatsOut saved = ec()->stats_out;
    FirstPassStats    records[3]{};
    ec()->stats_out = {records, 3, 3};
    EXPECT_EQ(ryx_av1_enc_get_stream_info(e().handle(), RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &info), UD_ErrorNone);
    EXPECT_EQ(info.data, records);
    EXPECT_EQ(info.size, 3u * 56u);
    ec()->stats_out = saved;
}

/* Resource coordination's stand-in on its own thread: takes every input
 * command, notes its flags and releases it; on the end-of-stream input it
 * publishes the end-of-stream packet as the pipeline would. It ends when
 * deinit shuts its FIFO down. */
class InputStage {
  public:
    explicit InputStage(const Encoder &e) : e_(e), thread_([this] { run(); }) {}
    ~InputStage() { join(); }
    UdErrorType join() {
        if (thread_.joinable())
            thread_.join();
        return end_;
    }
    std::vector<uint32_t> flags;

  private:
    void run() {
        for (;;) {
            ObjectWrapper    *w  = nullptr;
            const UdErrorType rc = acquire_full_object(e_.command_fifo(), &w);
            if (!w) {
                end_ = rc;
                return;
            }
            const InputCommand *cmd   = static_cast<InputCommand *>(w->payload);
            const uint32_t      f     = static_cast<UdBufferHeader *>(cmd->input_wrapper->payload)->flags;
            flags.push_back(f);
            Encoder::release({w, nullptr, nullptr});
            if (f & RYX_BUFFERFLAG_EOS)
                e_.publish_packet(RYX_BUFFERFLAG_EOS, 0);
        }
    }
    const Encoder &e_;
    UdErrorType    end_ = UD_ErrorNone;
    std::thread    thread_;
};

void send_pictures(const Encoder &e, int count) {
    for (int i = 0; i < count; ++i) {
        AppPicture app(64, 64, 1, 64, 32);
        ASSERT_EQ(e.send(&app.header), UD_ErrorNone);
    }
}

struct WaitCase {
    const char *name;
    uint8_t     pred_structure;
    int         pictures;
    bool        eos, deinit;
    uint8_t     pic_send_done;
    bool        waits;
};

// get_packet waits only while a packet can still come: never before the
// first picture, nor after deinit; with the all-pictures-sent flag in random
// access only once the end of stream was sent (the last picture is held back
// until the next input); in low delay once a picture is in. A packet
// published a moment later tells whether the call waited for it.
TEST_F(EncOutputTest, WaitsOnlyWhileAPacketCanCome) {
    const WaitCase cases[] = {
        {"random access, nothing sent", 2, 0, false, false, 1, false},
        {"random access, pictures without the end", 2, 2, false, false, 1, false},
        {"random access, after the end", 2, 2, true, false, 1, true},
        {"random access, after the end, flag 0", 2, 2, true, false, 0, false},
        {"low delay, nothing sent", 1, 0, false, false, 0, false},
        {"low delay, a picture sent", 1, 1, false, false, 0, true},
        {"after deinit", 2, 0, false, true, 1, false},
        {"low delay, after deinit", 1, 0, false, true, 0, false},
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.name);
        open([&](UdRyxAv1EncConfiguration &cfg) { cfg.pred_structure = c.pred_structure; });
        send_pictures(e(), c.pictures);
        if (c.eos) {
            UdBufferHeader eos{};
            eos.flags = RYX_BUFFERFLAG_EOS;
            ASSERT_EQ(e().send(&eos), UD_ErrorNone);
        }
        if (c.deinit)
            ASSERT_EQ(ryx_av1_enc_deinit(e().handle()), UD_ErrorNone);
        std::atomic<bool> published{false};
        std::thread       packetization([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            published = true;
            e().publish_packet(0, 2, 40);
        });
        UdBufferHeader   *packet = reinterpret_cast<UdBufferHeader *>(0x1);
        const UdErrorType rc     = ryx_av1_enc_get_packet(e().handle(), &packet, c.pic_send_done);
        const bool        late   = published;
        packetization.join();
        if (c.waits) {
            EXPECT_EQ(rc, UD_ErrorNone);
            EXPECT_TRUE(late);
            ASSERT_NE(packet, nullptr);
            EXPECT_EQ(packet->p_buffer[1], 41);
            ryx_av1_enc_release_out_buffer(&packet);
        } else {
            EXPECT_EQ(rc, UD_NoErrorEmptyQueue);
            EXPECT_FALSE(late);
            if (c.deinit)
                EXPECT_EQ(packet, nullptr);
        }
        if (c.deinit)
            EXPECT_EQ(e().destroy(), UD_ErrorNone);
        close();
    }
}

// Pictures sent without an end of stream: deinit says so, sends it itself,
// takes and releases every packet up to the end-of-stream one and shuts the
// pipeline down.
TEST_F(EncOutputTest, DeinitEndsTheStreamAndDrains) {
    open();
    InputStage stage(e());
    send_pictures(e(), 2);
    e().publish_packet(0, 7);
    e().publish_packet(0, 3);
    std::string log;
    {
        LogCapture capture(RYX_LOG_ERROR);
        EXPECT_EQ(ryx_av1_enc_deinit(e().handle()), UD_ErrorNone);
        log = capture.text();
    }
    EXPECT_EQ(stage.join(), UD_NoErrorFifoShutdown);
    EXPECT_EQ(stage.flags, (std::vector<uint32_t>{0, 0, RYX_BUFFERFLAG_EOS}));
    EXPECT_EQ(log, "Ryx[error]: deinit called without sending EOS!\n");
    EXPECT_EQ(enc()->eos_received, 1);
    expect_all_returned(enc()->output_stream_pools[0]);
    EXPECT_EQ(e().destroy(), UD_ErrorNone);
}

// A drain that meets an error packet answers UD_ErrorMax but still shuts the
// pipeline down: every stage waiting on its input returns, so destroying the
// handle does not wait for a thread forever.
TEST_F(EncOutputTest, DeinitAfterAnErrorPacketStillShutsDown) {
    open();
    InputStage stage(e());
    send_pictures(e(), 1);
    enc()->app_callbacks[0]->error_handler(e().handle(), 0x1306);
    std::atomic<UdErrorType> waiting{UD_ErrorNone};
    std::thread              picture_manager([&] {
        ObjectWrapper *w = nullptr;
        waiting = acquire_full_object(system_resource_get_consumer_fifo(enc()->inter_process[PICTURE_DEMUX_RESULTS], 0), &w);
    });
    EXPECT_EQ(ryx_av1_enc_deinit(e().handle()), UD_ErrorMax);
    picture_manager.join();
    EXPECT_EQ(waiting, UD_NoErrorFifoShutdown);
    EXPECT_EQ(stage.join(), UD_NoErrorFifoShutdown);
    for (const SystemResource *r : enc()->inter_process)
        for (uint32_t i = 0; i < r->full_queue->fifo_count; ++i) EXPECT_TRUE(r->full_queue->fifos[i]->shut_down);
    EXPECT_EQ(e().destroy(), UD_ErrorNone);
}

// After the end-of-stream packet deinit has nothing left to wait for; an
// encoder that never got a picture sends nothing and drains nothing.
TEST_F(EncOutputTest, DeinitWithNothingToDrain) {
    open();
    InputStage stage(e());
    send_pictures(e(), 1);
    UdBufferHeader eos{};
    eos.flags = RYX_BUFFERFLAG_EOS;
    ASSERT_EQ(e().send(&eos), UD_ErrorNone);
    UdBufferHeader *packet = nullptr;
    ASSERT_EQ(ryx_av1_enc_get_packet(e().handle(), &packet, 1), UD_ErrorNone);
    EXPECT_EQ(packet->flags, RYX_BUFFERFLAG_EOS);
    ryx_av1_enc_release_out_buffer(&packet);
    {
        LogCapture capture(RYX_LOG_ERROR);
        EXPECT_EQ(ryx_av1_enc_deinit(e().handle()), UD_ErrorNone);
        EXPECT_EQ(capture.text(), "");
    }
    EXPECT_EQ(stage.join(), UD_NoErrorFifoShutdown);
    EXPECT_EQ(stage.flags, (std::vector<uint32_t>{0, RYX_BUFFERFLAG_EOS}));
    EXPECT_EQ(e().destroy(), UD_ErrorNone);

    open();
    {
        LogCapture capture(RYX_LOG_ERROR);
        EXPECT_EQ(ryx_av1_enc_deinit(e().handle()), UD_ErrorNone);
        EXPECT_EQ(capture.text(), "");
    }
    EXPECT_EQ(enc()->eos_sent, 0);
    EXPECT_TRUE(e().command_fifo()->shut_down);
}

} // namespace
