/* The packet loop of a test that plays the application: packets are taken
 * on their own thread while the pictures go in, so that the packet pool
 * never runs dry. */
#ifndef RYX_TEST_STREAM_COLLECT_H
#define RYX_TEST_STREAM_COLLECT_H

#include <chrono>
#include <functional>
#include <thread>

#include "RyxAv1Enc.h"

namespace stream_collect {

/* Takes packets (waiting for each) until the end-of-stream packet or an
 * error packet: `each` sees every packet, the empty end-of-stream packet
 * too, before it is released; `after` runs after every release (the
 * reconstructions are taken there). True when a packet ended the loop,
 * false when the output ended without one. */
inline bool collect_packets(UdComponentHandle *h, const std::function<void(const UdBufferHeader &)> &each,
                            const std::function<void()> &after = nullptr) {
    for (;;) {
        UdBufferHeader   *p  = nullptr;
        const UdErrorType rc = ryx_av1_enc_get_packet(h, &p, 1);
        if (!p) {
            if (rc != UD_NoErrorEmptyQueue)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        each(*p);
        const bool last = rc != UD_ErrorNone || (p->flags & RYX_BUFFERFLAG_EOS);
        ryx_av1_enc_release_out_buffer(&p);
        if (after)
            after();
        if (last)
            return true;
    }
}

} // namespace stream_collect

#endif
