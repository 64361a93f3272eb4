/* Packet release of packetization: temporal units in decode order, hidden
 * pictures shown later by their own packet, the end-of-stream packet, and
 * the undisplayed queue's order and failures. The reorder queue and the
 * output pool are real; the test files the coded pictures in as
 * packetization's packing does. */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

#include "enc_handle.h"
#include "enc_init.h"
#include "picture/encode_context.h"
#include "support/log_capture.h"
#include "pipeline/packetization_process.h"
#include "pipeline/packetization_reorder_queue.h"
#include "picture/pcs.h"
#include "pipeline/pic_manager_process.h"
#include "pipeline/resource_coordination_process.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"

namespace {

const uint32_t kQueueSize = 8;

struct Packet {
    uint32_t             flags;
    int64_t              pts;
    std::vector<uint8_t> bytes;
};

std::vector<uint32_t> *g_errors = nullptr;

void record_error(UdComponentHandle *, uint32_t code) {
    if (g_errors)
        g_errors->push_back(code);
}

class PacketQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setup_common_dsp_rtcd(0); // the copies go through the kernel table
        ASSERT_EQ(ryx_new_object(&scs_, sequence_control_set_ctor, nullptr), UD_ErrorNone);
        ASSERT_EQ(ryx_new_object(&ec_, encode_context_ctor, nullptr), UD_ErrorNone);
        scs_->encode_context = ec_;
        RYX_CALLOC_OR_FAIL(ec_->packetization_reorder_queue, kQueueSize);
        ec_->packetization_reorder_queue_size = kQueueSize;
        for (uint32_t i = 0; i < kQueueSize; ++i)
            ASSERT_EQ(ryx_new_object(&ec_->packetization_reorder_queue[i], packetization_reorder_entry_ctor, i),
                      UD_ErrorNone);
        ASSERT_EQ(ryx_new_object(&pool_, system_resource_create, 40u, 1u, 1u, output_stream_buffer_creator,
                                 (void *)nullptr, payload_buffer_destroyer),
                  UD_ErrorNone);
        ec_->output_stream_fifo = system_resource_get_producer_fifo(pool_, 0);
        out_                    = system_resource_get_consumer_fifo(pool_, 0);
        callback_.error_handler = record_error;
        ec_->app_callback_ptr   = &callback_;
        g_errors                = &errors_;
    }
    void TearDown() override {
        g_errors = nullptr;
        for (uint32_t i = 0; i < ec_->undisplayed_count; ++i) free_header(ec_->undisplayed_queue[i]);
        ec_->undisplayed_count = 0;
        for (uint32_t i = 0; i < kQueueSize; ++i) {
            PacketizationReorderEntry *e = ec_->packetization_reorder_queue[i];
            if (e->output_buffer_wrapper)
                free_header(e->output_buffer_wrapper);
        }
        drain();
        RYX_DELETE_OBJECT(pool_);
        RYX_DELETE_OBJECT(ec_);
        RYX_DELETE_OBJECT(scs_);
    }
    template <class T> static void RYX_CALLOC_OR_FAIL(T **&p, uint32_t n) {
        p = static_cast<T **>(ryx_calloc(n, sizeof(T *)));
        ASSERT_NE(p, nullptr);
    }
    static void free_header(ObjectWrapper *w) {
        UdBufferHeader *h = static_cast<UdBufferHeader *>(w->payload);
        ryx_free(h->p_buffer);
        h->p_buffer = nullptr;
        release_object_reference(w);
    }

    // A coded picture filed at its decode order: `size` bytes, each the tag.
    void file(uint64_t decode_order, int64_t pts, uint8_t tag, bool shown, bool alt_ref = false,
              bool show_existing_follows = false, uint32_t size = 3) {
        ObjectWrapper *w = nullptr;
        ASSERT_EQ(acquire_empty_object(ec_->output_stream_fifo, &w), UD_ErrorNone);
        UdBufferHeader *h = static_cast<UdBufferHeader *>(w->payload);
        // Room for a temporal unit of a few pictures, as the packing leaves.
        h->p_buffer = static_cast<uint8_t *>(ryx_malloc(size + 32));
        memset(h->p_buffer, tag, size);
        h->n_filled_len   = size;
        h->allocated_size = size + 32;
        h->pts            = pts;
        h->flags          = 0;
        PacketizationReorderEntry *e = ec_->packetization_reorder_queue[decode_order % kQueueSize];
        ASSERT_EQ(e->decode_order_key, decode_order) << "the slot serves another decode order";
        e->show_frame            = shown;
        e->is_alt_ref            = alt_ref;
        e->show_existing_follows = show_existing_follows;
        if (show_existing_follows) {
            // The show-existing frame header the packing wrote.
            OutputBitstreamUnit *unit = e->bitstream->output_bitstream_ptr;
            unit->buffer_av1          = unit->buffer_begin;
            *unit->buffer_av1++       = 0x1A;
            *unit->buffer_av1++       = tag;
        }
        e->output_buffer_wrapper = w;
    }
    int32_t release() { return release_ready_packets(ec_, scs_); }
    std::vector<Packet> drain() {
        std::vector<Packet> got;
        for (;;) {
            ObjectWrapper *w = nullptr;
            try_acquire_full_object(out_, &w);
            if (!w)
                return got;
            UdBufferHeader *h = static_cast<UdBufferHeader *>(w->payload);
            got.push_back({h->flags, h->pts, std::vector<uint8_t>(h->p_buffer, h->p_buffer + h->n_filled_len)});
            free_header(w);
        }
    }

    SequenceControlSet   *scs_  = nullptr;
    EncodeContext        *ec_   = nullptr;
    SystemResource       *pool_ = nullptr;
    ObjectFifo           *out_  = nullptr;
    AppCallback           callback_{};
    std::vector<uint32_t> errors_;
};

std::vector<uint8_t> td_then(std::initializer_list<std::pair<uint8_t, uint32_t>> parts) {
    std::vector<uint8_t> v = {0x12, 0x00};
    for (const auto &p : parts) v.insert(v.end(), p.second, p.first);
    return v;
}

// Each packet is one temporal unit: the hidden pictures before a shown one
// travel with it behind one temporal delimiter; an alternate reference's own
// header is dropped, any other hidden picture comes back as a show-existing
// packet with its own presentation time.
TEST_F(PacketQueueTest, TemporalUnitsLeaveInDecodeOrder) {
    file(0, 0, 0xA0, true);              // key picture
    file(1, 8, 0xA1, false, true);       // alternate reference, hidden
    file(2, 4, 0xA2, false);             // hidden, shown later
    file(3, 2, 0xA3, true, false, true); // shown, followed by a show-existing header
    ASSERT_EQ(release(), UD_ErrorNone);
    const std::vector<Packet> got = drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, td_then({{0xA0, 3}}));
    EXPECT_EQ(got[0].flags, RYX_BUFFERFLAG_HAS_TD);
    EXPECT_EQ(got[1].bytes, td_then({{0xA1, 3}, {0xA2, 3}, {0xA3, 3}}));
    EXPECT_EQ(got[1].pts, 2);
    // The packet now carrying the alternate reference says so.
    EXPECT_EQ(got[1].flags, RYX_BUFFERFLAG_HAS_TD | RYX_BUFFERFLAG_IS_ALT_REF);
    // The hidden picture's header carries the show-existing frame.
    EXPECT_EQ(got[2].pts, 4);
    EXPECT_EQ(got[2].flags, RYX_BUFFERFLAG_HAS_TD | RYX_BUFFERFLAG_SHOW_EXT);
    EXPECT_EQ(got[2].bytes, (std::vector<uint8_t>{0x12, 0x00, 0x1A, 0xA3}));
    EXPECT_EQ(ec_->total_input_count, 3u); // shown pictures, the show-existing one included
    EXPECT_EQ(ec_->packetization_reorder_queue_head_index, 4u);
    EXPECT_TRUE(errors_.empty());
}

// Pictures finished out of decode order still leave in decode order, each
// exactly once, and the reorder slots are reused round the queue.
TEST_F(PacketQueueTest, ShuffledArrivalsLeaveInDecodeOrder) {
    const uint32_t        n = 20;
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    std::vector<Packet> got;
    // Shuffle within windows of the queue size (no more pictures are in flight).
    for (uint32_t start = 0; start < n; start += kQueueSize) {
        const uint32_t end = std::min(n, start + kQueueSize);
        for (uint32_t i = end - 1; i > start; --i)
            std::swap(order[i], order[start + (uint32_t)ryx_test_rand() % (i - start + 1)]);
        for (uint32_t i = start; i < end; ++i) {
            file(order[i], order[i], (uint8_t)order[i], true);
            ASSERT_EQ(release(), UD_ErrorNone);
            for (Packet &p : drain()) got.push_back(p);
        }
    }
    ASSERT_EQ(got.size(), n);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(got[i].pts, (int64_t)i);
        EXPECT_EQ(got[i].bytes, td_then({{(uint8_t)i, 3}}));
    }
}

// After the last picture of the stream is out, one empty packet with the
// end-of-stream flag follows.
TEST_F(PacketQueueTest, EndOfStreamFollowsTheLastPicture) {
    for (uint32_t count : {1u, 2u, 17u}) {
        SCOPED_TRACE(count);
        TearDown();
        SetUp();
        LogCapture log(RYX_LOG_INFO);
        ec_->terminating_picture_number         = count - 1;
        ec_->terminating_sequence_flag_received = 1;
        std::vector<Packet> got;
        for (uint32_t i = 0; i < count; ++i) {
            file(i, i, (uint8_t)i, true);
            ASSERT_EQ(release(), UD_ErrorNone);
            for (Packet &p : drain()) got.push_back(p);
        }
        ASSERT_EQ(got.size(), count + 1);
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(got[i].flags & RYX_BUFFERFLAG_EOS, 0u);
        EXPECT_EQ(got[count].flags, RYX_BUFFERFLAG_EOS);
        EXPECT_TRUE(got[count].bytes.empty());
        EXPECT_EQ(log.text().find("Only a single picture was passed in") != std::string::npos, count == 1);
    }
}

// The undisplayed queue yields the smallest presentation time first, whatever
// order the hidden pictures were coded in.
TEST_F(PacketQueueTest, HiddenPicturesAreShownBySmallestPts) {
    // Three hidden pictures (pts 6, 2, 4) and a shown one that brings the
    // first show-existing header; then two more shown pictures bring the rest.
    file(0, 0, 0xB0, true);
    file(1, 6, 0xB1, false);
    file(2, 2, 0xB2, false);
    file(3, 4, 0xB3, false);
    file(4, 1, 0xB4, true, false, true);
    file(5, 3, 0xB5, true, false, true);
    file(6, 5, 0xB6, true, false, true);
    ASSERT_EQ(release(), UD_ErrorNone);
    std::vector<int64_t> show_existing;
    for (const Packet &p : drain())
        if (p.flags & RYX_BUFFERFLAG_SHOW_EXT)
            show_existing.push_back(p.pts);
    EXPECT_EQ(show_existing, (std::vector<int64_t>{2, 4, 6}));
    EXPECT_TRUE(errors_.empty());
}

// A show-existing header with no hidden picture left to show, and a hidden
// picture the queue cannot keep, are internal errors: never a frame that
// silently goes missing.
TEST_F(PacketQueueTest, UndisplayedQueueFailuresAreErrors) {
    LogCapture quiet(RYX_LOG_FATAL);
    file(0, 0, 0xC0, true, false, true); // nothing hidden before it
    EXPECT_EQ(release(), (int32_t)PIPELINE_ERROR_INTERNAL);

    TearDown();
    SetUp();
    file(0, 0, 0xC1, false); // hidden
    file(1, 1, 0xC2, true);
    ryx_alloc_fail_at(1); // the undisplayed queue's first growth
    const int32_t rc = release();
    ryx_alloc_fail_at(0);
    EXPECT_EQ(rc, (int32_t)UD_ErrorInsufficientResources);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(ec_->undisplayed_count, 0u);
    // Nothing was lost: the unit leaves once memory is there again.
    ASSERT_EQ(release(), UD_ErrorNone);
    const std::vector<Packet> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, td_then({{0xC1, 3}, {0xC2, 3}}));
}

// The end-of-stream signal of resource coordination and the packet release
// share one mutex: whichever comes first, exactly one end-of-stream packet.
TEST_F(PacketQueueTest, OneEndOfStreamPacketWhateverTheOrder) {
    PictureParentControlSet *eos =
        static_cast<PictureParentControlSet *>(ryx_calloc(1, sizeof(PictureParentControlSet)));
    ASSERT_NE(eos, nullptr);
    eos->scs = scs_;
    for (int round = 0; round < 200; ++round) {
        TearDown();
        SetUp();
        eos->scs            = scs_;
        eos->picture_number = 3; // the end-of-stream input comes after pictures 0..2
        for (uint32_t i = 0; i < 2; ++i) {
            file(i, i, (uint8_t)i, true);
            ASSERT_EQ(release(), UD_ErrorNone);
        }
        file(2, 2, 2, true);
        std::atomic<bool> go{false};
        std::thread       signal([&] {
            while (!go) {
            }
            signal_end_of_sequence(eos);
        });
        go = true;
        ASSERT_EQ(release(), UD_ErrorNone);
        signal.join();
        uint32_t eos_packets = 0;
        for (const Packet &p : drain()) eos_packets += (p.flags & RYX_BUFFERFLAG_EOS) != 0;
        ASSERT_EQ(eos_packets, 1u) << "round " << round;
    }
    ryx_free(eos);
}

} // namespace
