/* Low-delay encodes through the public API with every stage thread
 * running. In low delay ryx_av1_enc_get_packet waits for the next packet,
 * so packets and reconstructions are taken on their own thread while the
 * pictures go in, as an application does. */
#ifndef RYX_TEST_LOWDELAY_STREAM_FIXTURE_H
#define RYX_TEST_LOWDELAY_STREAM_FIXTURE_H

#include <chrono>
#include <thread>

#include "support/intra_stream_fixture.h"
#include "support/stream_collect.h"

namespace lowdelay_stream {

using intra_stream::Frame;
using intra_stream::Result;
using intra_stream::Settings;

/* The low-delay configuration of these streams: the in-loop filters off,
 * one thread per stage. */
inline void low_delay(UdRyxAv1EncConfiguration &c) {
    c.pred_structure = 1;
    intra_stream::serial_unfiltered(c);
}

/* Encodes `s.frames` pictures; the packets in output order, the
 * reconstructions by picture number. */
inline Result encode(const Settings &s) {
    Result             r;
    UdComponentHandle *h = intra_stream::open_encoder(s);
    if (!h)
        return r;
    const uint32_t bytes = s.bit_depth > 8 ? 2 : 1;
    const uint32_t cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
    r.recons.resize(s.frames);
    auto take_recons = [&] {
        for (;;) {
            std::vector<uint8_t> buf((size_t)(s.width * s.height + 2 * cw * ch) * bytes);
            UdBufferHeader       recon{};
            recon.size           = sizeof(recon);
            recon.p_buffer       = buf.data();
            recon.allocated_size = (uint32_t)buf.size();
            if (ryx_av1_get_recon(h, &recon) != UD_ErrorNone)
                return;
            if (!recon.n_filled_len)
                continue; // the end of the reconstructions: no picture
            Frame f;
            f.resize(s.width, s.height, s.bit_depth);
            size_t off = 0;
            for (int p = 0; p < 3; ++p)
                for (size_t i = 0; i < f.planes[p].size(); ++i, off += bytes) {
                    uint16_t v = buf[off];
                    if (bytes == 2)
                        memcpy(&v, &buf[off], 2);
                    f.planes[p][i] = v;
                }
            if (recon.pts >= 0 && recon.pts < (int64_t)s.frames)
                r.recons[(size_t)recon.pts] = f;
        }
    };
    std::thread collector([&] {
        r.eos = stream_collect::collect_packets(
            h,
            [&](const UdBufferHeader &p) {
                if (p.n_filled_len)
                    r.packets.emplace_back(p.p_buffer, p.p_buffer + p.n_filled_len);
            },
            take_recons);
    });
    for (uint32_t k = 0; k < s.frames; ++k) {
        Frame f;
        f.resize(s.width, s.height, s.bit_depth);
        s.paint(f, k);
        r.sources.push_back(f);
        std::vector<uint8_t> planes[3];
        EXPECT_EQ(intra_stream::send_frame(h, f, k, planes), UD_ErrorNone);
    }
    EXPECT_EQ(intra_stream::send_end_of_stream(h), UD_ErrorNone);
    collector.join();
    // With several threads a reconstruction may come after the last packet.
    for (int i = 0; i < 200; ++i) {
        take_recons();
        bool all = true;
        for (const Frame &f : r.recons) all = all && f.width;
        if (all)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ryx_av1_enc_deinit(h), UD_ErrorNone);
    r.md = ryx::md_statistics(h);
    ryx_av1_enc_deinit_handle(h);
    return r;
}

} // namespace lowdelay_stream

#endif
