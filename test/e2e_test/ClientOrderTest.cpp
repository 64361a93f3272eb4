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

Encoded encode(uint8_t pred_structure, uint32_t parallelism) {
    Encoded                  out;
    UdComponentHandle       *h = nullptr;
    UdRyxAv1EncConfiguration c;
    if (ryx_av1_enc_init_handle(&h, &c) != UD_ErrorNone) {
        out.failure = "init_handle";
        return out;
    }
    c.source_width         = kWidth;
    c.source_height        = kHeight;
    c.enc_mode             = 10;
    c.pred_structure       = pred_structure;
    c.level_of_parallelism = parallelism;
    c.recon_enabled        = true;
    if (ryx_av1_enc_set_parameter(h, &c) != UD_ErrorNone || ryx_av1_enc_init(h) != UD_ErrorNone) {
        out.failure = "set_parameter or init";
        ryx_av1_enc_deinit_handle(h);
        return out;
    }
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

} // namespace
