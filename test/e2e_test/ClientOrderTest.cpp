/* A client that takes each picture's output in the order it was sent: the
 * picture, then its packet (waited for in low delay), then its
 * reconstruction. The encode must reach its end, every decoded picture must
 * equal its reconstruction, and the stream must not depend on the number of
 * threads. */
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../api_test/RyxAv1EncApiTest.h"
#include "RefDecoder.h"
#include "RyxAv1Enc.h"
#include "RyxAv1ErrorCodes.h"

using ryx_av1_e2e_tools::RefDecoder;
using ryx_av1_e2e_tools::VideoFrame;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480, kPictures = 8;

struct Encoded {
    bool                                   finished = false; // the end-of-stream packet came
    std::vector<std::vector<uint8_t>>      packets;
    std::map<int64_t, std::vector<uint8_t>> recons;           // by presentation time
    std::string                            failure;
};

// A moving pattern with some detail, so that inter pictures code motion.
void paint(std::vector<uint8_t> &block, uint32_t k) {
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            block[(size_t)y * kWidth + x] = (uint8_t)(((x + 3 * k) ^ (y + k)) * 7 + (x * y >> 9));
    for (size_t i = 0; i < (size_t)kWidth * kHeight / 2; ++i)
        block[(size_t)kWidth * kHeight + i] = (uint8_t)(128 + ((i / kWidth + k) & 15));
}

// The same kind of pattern at any size.
void paint_small(std::vector<uint8_t> &block, uint32_t w, uint32_t h, uint32_t k) {
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) block[(size_t)y * w + x] = (uint8_t)(((x + 3 * k) ^ (y + k)) * 7);
}

// A started encoder with reconstructions, or null with the failing step in *failure.
UdComponentHandle *start_encoder(uint32_t w, uint32_t h, int8_t preset, uint8_t pred_structure, uint32_t parallelism,
                                 std::string *failure) {
    UdComponentHandle       *handle = nullptr;
    UdRyxAv1EncConfiguration c;
    if (ryx_av1_enc_init_handle(&handle, &c) != UD_ErrorNone) {
        *failure = "init_handle";
        return nullptr;
    }
    c.source_width         = w;
    c.source_height        = h;
    c.enc_mode             = preset;
    c.pred_structure       = pred_structure;
    c.level_of_parallelism = parallelism;
    c.recon_enabled        = true;
    if (ryx_av1_enc_set_parameter(handle, &c) != UD_ErrorNone || ryx_av1_enc_init(handle) != UD_ErrorNone) {
        *failure = "set_parameter or init";
        ryx_av1_enc_deinit_handle(handle);
        return nullptr;
    }
    return handle;
}

Encoded encode(uint8_t pred_structure, uint32_t parallelism) {
    Encoded            out;
    UdComponentHandle *h = start_encoder(kWidth, kHeight, 10, pred_structure, parallelism, &out.failure);
    if (!h)
        return out;
    Picture              picture(kWidth, kHeight);
    std::vector<uint8_t> recon(picture.block.size());
    auto take_packet = [&](uint8_t all_sent) {
        UdBufferHeader   *p  = nullptr;
        const UdErrorType rc = ryx_av1_enc_get_packet(h, &p, all_sent);
        if (rc != UD_ErrorNone || !p) {
            if (rc != UD_NoErrorEmptyQueue)
                out.failure = "get_packet";
            return false;
        }
        if (p->flags & RYX_BUFFERFLAG_EOS)
            out.finished = true;
        if (p->n_filled_len)
            out.packets.emplace_back(p->p_buffer, p->p_buffer + p->n_filled_len);
        ryx_av1_enc_release_out_buffer(&p);
        return true;
    };
    auto take_recon = [&] {
        UdBufferHeader r{};
        r.size           = sizeof(r);
        r.p_buffer       = recon.data();
        r.allocated_size = (uint32_t)recon.size();
        if (ryx_av1_get_recon(h, &r) == UD_ErrorNone && r.n_filled_len == recon.size())
            out.recons[r.pts] = recon;
    };
    for (uint32_t k = 0; k < kPictures && out.failure.empty(); ++k) {
        paint(picture.block, k);
        picture.header.pts = k;
        if (ryx_av1_enc_send_picture(h, &picture.header) != UD_ErrorNone)
            out.failure = "send_picture";
        take_packet(0);
        take_recon();
    }
    UdBufferHeader eos{};
    eos.size  = sizeof(eos);
    eos.flags = RYX_BUFFERFLAG_EOS;
    ryx_av1_enc_send_picture(h, &eos);
    while (out.failure.empty() && !out.finished && take_packet(1))
        take_recon();
    for (size_t i = 0; i < 2 * kPictures; ++i) take_recon();
    ryx_av1_enc_deinit(h);
    ryx_av1_enc_deinit_handle(h);
    return out;
}

// The encode on a thread of its own: a client that waits forever fails the
// test instead of hanging it (the thread is then left behind).
bool encode_in_time(uint8_t pred_structure, uint32_t parallelism, Encoded *out) {
    auto result = std::make_shared<std::promise<Encoded>>();
    std::future<Encoded> done = result->get_future();
    std::thread([result, pred_structure, parallelism] { result->set_value(encode(pred_structure, parallelism)); })
        .detach();
    if (done.wait_for(std::chrono::seconds(400)) != std::future_status::ready)
        return false;
    *out = done.get();
    return true;
}

TEST(ClientOrderTest, packet_then_reconstruction_per_picture) {
    for (uint8_t pred_structure : {1, 2}) {
        std::vector<std::vector<uint8_t>> first_packets;
        for (uint32_t parallelism : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << (pred_structure == 1 ? "low delay" : "random access") << ", level "
                                            << parallelism);
            Encoded e;
            ASSERT_TRUE(encode_in_time(pred_structure, parallelism, &e)) << "the client waits forever";
            ASSERT_EQ("", e.failure);
            EXPECT_TRUE(e.finished);
            EXPECT_EQ((size_t)kPictures, e.recons.size());
            int status = 0;
            std::unique_ptr<RefDecoder> dec(new RefDecoder(false, &status));
            ASSERT_EQ(0, status);
            uint32_t decoded = 0;
            for (const std::vector<uint8_t> &p : e.packets) {
                ASSERT_EQ((int)RefDecoder::REF_CODEC_OK, dec->decode(p.data(), (uint32_t)p.size()));
                VideoFrame f;
                while (dec->get_frame(f) == RefDecoder::REF_CODEC_OK) {
                    SCOPED_TRACE(testing::Message() << "picture " << decoded);
                    ASSERT_TRUE(e.recons.count(decoded));
                    const std::vector<uint8_t> &r = e.recons[decoded];
                    VideoFrame                  recon({0, kWidth, kHeight, 8});
                    const size_t luma = (size_t)kWidth * kHeight, chroma = luma / 4;
                    memcpy(recon.planes[0], r.data(), luma);
                    memcpy(recon.planes[1], r.data() + luma, chroma);
                    memcpy(recon.planes[2], r.data() + luma + chroma, chroma);
                    EXPECT_TRUE(recon.compare(f)) << "the decoded picture differs from its reconstruction";
                    ++decoded;
                }
            }
            EXPECT_EQ(kPictures, decoded);
            if (first_packets.empty())
                first_packets = e.packets;
            else
                EXPECT_TRUE(first_packets == e.packets) << "the stream depends on the level of parallelism";
        }
    }
}

// A low-delay client that takes its packets as it goes and its
// reconstructions only when the encoder says it has no packet for it: more
// pictures than the reconstruction slots hold, so the pipeline comes to wait
// for the client. The packet request must then answer "empty" instead of
// waiting forever; the client takes what is waiting and the encode ends,
// every picture with its packet and its reconstruction.
struct LateRecons {
    bool        finished = false;
    uint32_t    packets = 0, recons = 0, empty_answers = 0;
    std::string failure;
};

LateRecons encode_taking_recons_late(uint32_t parallelism) {
    constexpr uint32_t       w = 160, h = 96, pictures = 48; // more than the 30 slots of low delay
    LateRecons         out;
    UdComponentHandle *handle = start_encoder(w, h, 12, 1, parallelism, &out.failure);
    if (!handle)
        return out;
    Picture              picture(w, h);
    std::vector<uint8_t> recon(picture.block.size());
    auto take_recons = [&] {
        for (;;) {
            UdBufferHeader r{};
            r.size           = sizeof(r);
            r.p_buffer       = recon.data();
            r.allocated_size = (uint32_t)recon.size();
            if (ryx_av1_get_recon(handle, &r) != UD_ErrorNone)
                return;
            if (r.n_filled_len)
                ++out.recons;
        }
    };
    // One packet, taking the reconstructions only when told there is none.
    auto next_packet = [&](uint8_t done) {
        for (int tries = 0; tries < 1000; ++tries) {
            UdBufferHeader   *p  = nullptr;
            const UdErrorType rc = ryx_av1_enc_get_packet(handle, &p, done);
            if (rc == UD_NoErrorEmptyQueue) {
                ++out.empty_answers;
                take_recons();
                continue;
            }
            if (rc != UD_ErrorNone || !p) {
                out.failure = "get_packet";
                return;
            }
            if (p->flags & RYX_BUFFERFLAG_EOS)
                out.finished = true;
            if (p->n_filled_len)
                ++out.packets;
            ryx_av1_enc_release_out_buffer(&p);
            return;
        }
        out.failure = "no packet after 1000 requests";
    };
    for (uint32_t k = 0; k < pictures && out.failure.empty(); ++k) {
        paint_small(picture.block, w, h, k);
        picture.header.pts = k;
        if (ryx_av1_enc_send_picture(handle, &picture.header) != UD_ErrorNone)
            out.failure = "send_picture";
        next_packet(0);
    }
    UdBufferHeader eos{};
    eos.size  = sizeof(eos);
    eos.flags = RYX_BUFFERFLAG_EOS;
    ryx_av1_enc_send_picture(handle, &eos);
    while (out.failure.empty() && !out.finished) next_packet(1);
    take_recons();
    ryx_av1_enc_deinit(handle);
    ryx_av1_enc_deinit_handle(handle);
    return out;
}

TEST(ClientOrderTest, reconstructions_taken_late_in_low_delay) {
    for (uint32_t parallelism : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << "level " << parallelism);
        auto result = std::make_shared<std::promise<LateRecons>>();
        std::future<LateRecons> done = result->get_future();
        std::thread([result, parallelism] { result->set_value(encode_taking_recons_late(parallelism)); }).detach();
        ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(300))) << "the client waits forever";
        const LateRecons e = done.get();
        ASSERT_EQ("", e.failure);
        EXPECT_TRUE(e.finished);
        EXPECT_EQ(48u, e.packets);
        EXPECT_EQ(48u, e.recons);
        EXPECT_GT(e.empty_answers, 0u) << "the pipeline never waited for the client";
    }
}

} // namespace
