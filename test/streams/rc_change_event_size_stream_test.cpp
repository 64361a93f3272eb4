/* A size change sent with a key picture in the middle of a low-delay CBR
 * stream: the pictures after it are coded at the new size, libaom and dav1d
 * decode every picture to exactly its reconstruction, and the rate after the
 * change still follows the target (the model starts again there at the new
 * size). */
#include <stdint.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"

namespace {

using intra_stream::Frame;

// The 120 pictures last four seconds at 30 a second. The target of 120000 bits a second leaves
// 4000 bits, or 500 bytes, for a picture. The change at picture 45 leaves 75 pictures after it: 30
// to settle and 45 to measure.
constexpr uint32_t kFps = 30, kFrames = 120, kChangeAt = 45, kTarget = 120000;

// Hashes a position and a seed with wrapping unsigned arithmetic, so the same arguments give the
// same noise on every run without any stored state.
uint32_t mix(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h          = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Samples depend on position and index, not on the picture's size, so after the change the smaller
// picture shows the top-left part of the same moving scene and its complexity stays comparable.
void paint(Frame &f, uint32_t index) {
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                // Chroma positions are doubled to luma scale so that all planes pan together.
                // Adding 4096 keeps the unsigned subtraction from wrapping at x or y 0, as the
                // index stays below 120.
                const uint32_t lx = (x << (p ? 1 : 0)) + 4096 - index, ly = (y << (p ? 1 : 0)) + 4096 - index;
                uint32_t v = (p ? 100u : 60u) + (lx + ly) / 8 % 40 + mix(lx / 4, ly / 4, 3 + (uint32_t)p) % (p ? 16 : 64);
                // The seed changes with the index, so this noise of 0 to 4 cannot be predicted
                // from the picture before. Luma reaches at most 60 + 39 + 63 + 4 = 166.
                v += mix(x, y, 1000 + index) % 5;
                f.at(p, x, y) = (uint16_t)(v > 255 ? 255 : v);
            }
}

// The reconstruction of one picture, as the API hands it out (planes back to back).
Frame recon_frame(const UdBufferHeader &recon, uint32_t w, uint32_t h) {
    Frame f;
    f.resize(w, h, 8);
    size_t off = 0;
    // One offset runs through all three planes, one byte a sample. It stops at the filled length,
    // so a short reconstruction is never read past its end.
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < f.planes[p].size() && off < recon.n_filled_len; ++i) f.planes[p][i] = recon.p_buffer[off++];
    return f;
}

TEST(RcChangeEventStream, SizeChangeCodesTheNewSizeAndDecodes) {
    struct Case {
        uint16_t width, height; // after the change
    } cases[] = {{96, 64}, {128, 80}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        intra_stream::Settings s;
        s.width = 160, s.height = 96, s.preset = 13;
        s.tweak = [](UdRyxAv1EncConfiguration &cfg) {
            cfg.frame_rate_numerator   = kFps;
            cfg.frame_rate_denominator = 1;
            cfg.rate_control_mode      = 2;
            cfg.pred_structure         = 1;
            cfg.target_bit_rate        = kTarget;
        };
        UdComponentHandle *h = intra_stream::open_encoder(s);
        ASSERT_NE(h, nullptr);
        std::vector<uint8_t> planes[3];
        // Sized for the larger picture before the change: 160x96 in 4:2:0 takes 23040 bytes, while
        // 96x64 takes 9216 and 128x80 takes 15360.
        std::vector<uint8_t> recon_buf(160 * 96 * 3 / 2);
        std::vector<std::vector<uint8_t>> packets;
        std::vector<Frame>                recons;
        // The node only points at this array, so both are declared outside the picture loop and
        // outlive the call that sends them.
        uint16_t        size[4] = {c.width, c.height, 0, 0};
        PrivateDataNode node{};
        node.type = RES_CHANGE_EVENT;
        node.size = sizeof size;
        node.data = size;
        bool eos  = false;
        // One turn more than there are pictures: the last one sends the end of stream and drains
        // the output up to its flag.
        for (uint32_t i = 0; i <= kFrames && !eos; ++i) {
            const bool after = i >= kChangeAt;
            const uint32_t w = after ? c.width : 160, hh = after ? c.height : 96;
            if (i < kFrames) {
                Frame f;
                f.resize(w, hh, 8);
                paint(f, i);
                // Only picture 45 carries the event, and it is forced to be a key picture (type 3)
                // in the same call. It is also the first one painted at the new size.
                ASSERT_EQ(intra_stream::send_frame(h, f, i, planes, i == kChangeAt ? &node : nullptr,
                                                   i == kChangeAt ? 3u : 255u),
                          UD_ErrorNone);
            } else {
                ASSERT_EQ(intra_stream::send_end_of_stream(h), UD_ErrorNone);
            }
            // Low delay: one packet and one reconstruction a picture.
            for (bool got = false; !got;) {
                // A packet with neither bytes nor the end flag does not count, and the loop asks
                // again. Bytes and flags are read before the release, after which the buffer is no
                // longer ours.
                UdBufferHeader *packet = nullptr;
                const UdErrorType rc   = ryx_av1_enc_get_packet(h, &packet, 1);
                ASSERT_EQ(rc, UD_ErrorNone);
                if (packet->n_filled_len)
                    packets.emplace_back(packet->p_buffer, packet->p_buffer + packet->n_filled_len);
                eos = (packet->flags & RYX_BUFFERFLAG_EOS) != 0;
                got = packet->n_filled_len != 0 || eos;
                ryx_av1_enc_release_out_buffer(&packet);
            }
            if (i < kFrames) {
                UdBufferHeader recon{};
                recon.size           = sizeof recon;
                recon.p_buffer       = recon_buf.data();
                recon.allocated_size = (uint32_t)recon_buf.size();
                UdErrorType rc;
                // An empty queue means the reconstruction is not ready yet, so it is polled for.
                while ((rc = ryx_av1_get_recon(h, &recon)) == UD_NoErrorEmptyQueue)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Freed before the assertion, which would leave the test on failure.
                ryx_metadata_array_free(&recon.metadata);
                ASSERT_EQ(rc, UD_ErrorNone);
                EXPECT_EQ(recon.n_filled_len, w * hh * 3 / 2) << "picture " << i;
                recons.push_back(recon_frame(recon, w, hh));
            }
        }
        EXPECT_EQ(ryx_av1_enc_deinit(h), UD_ErrorNone);
        ryx_av1_enc_deinit_handle(h);
        // With one packet a picture, packet k belongs to picture k; the rate sum below indexes by
        // that.
        ASSERT_EQ(packets.size(), kFrames);
        std::string error;
        const std::vector<Frame> decoded = intra_stream::decode_libaom(packets, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(intra_stream::first_difference(decoded, recons), "") << "libaom";
        std::string dav1d_error;
        EXPECT_EQ(intra_stream::first_difference(intra_stream::decode_dav1d(packets, &dav1d_error), recons), "")
            << "dav1d";
        EXPECT_EQ(dav1d_error, "");
        ASSERT_EQ(decoded.size(), kFrames);
        EXPECT_EQ(decoded[kChangeAt].width, c.width);
        EXPECT_EQ(decoded[kChangeAt].height, c.height);
        uint64_t bytes = 0;
        // Packets 75 to 119 are summed, leaving out the key picture and the second after it. On
        // target they hold 45 x 500 = 22500 bytes, and 8 x 22500 x 30 / 45 gives 120000; the
        // tolerance accepts 90000 to 150000.
        for (uint32_t k = kChangeAt + kFps; k < kFrames; ++k) bytes += packets[k].size();
        const double rate = 8.0 * (double)bytes * kFps / (kFrames - kChangeAt - kFps);
        EXPECT_NEAR(rate, kTarget, 0.25 * kTarget) << "rate after the change " << rate;
    }
}

} // namespace
