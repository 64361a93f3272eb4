/* Allocation failures while a short clip is coded with the restoration
 * search on (Wiener and self-guided filters at preset 2): the k-th
 * allocation after init fails, for points spread over the whole encode.
 * Each run ends: with every picture or an error packet, then the
 * end-of-stream packet, or, after an error packet, with the packet request
 * answering that nothing more comes; deinit returns; the sanitizer builds
 * add that nothing leaks. */
#include <stdint.h>

#include <string>
#include <vector>

#include "base/test_seams.h"
#include "support/intra_stream_fixture.h"
#include "support/log_capture.h"
#include "support/returns_promptly.h"

namespace {

constexpr uint32_t kPictures = 3;

struct Outcome {
    uint32_t pictures = 0, errors = 0;
    bool     eos = false, sent = true;
    bool     ended = false; /* after an error: the packets there came out, then none with UD_ErrorMax */
    uint64_t allocations = 0; /* made while the clip was coded */
    std::string log;
};

// Sends the clip and takes packets until the end of stream, or until the
// output stays quiet; `fail_at` 0 fails nothing.
Outcome code_clip(UdComponentHandle *h, uint64_t fail_at) {
    Outcome              r;
    std::vector<uint8_t> planes[3];
    const uint64_t       slow = intra_stream::kSanitizerSlowdown;
    LogCapture           log;
    ryx_alloc_fail_at(fail_at);
    for (uint32_t i = 0; i < kPictures && r.sent; ++i) {
        intra_stream::Frame f;
        f.resize(96, 64, 8);
        intra_stream::smooth_panning(f, i);
        r.sent = intra_stream::send_frame(h, f, i, planes) == UD_ErrorNone;
    }
    r.sent = r.sent && intra_stream::send_end_of_stream(h) == UD_ErrorNone;
    const uint64_t start = intra_stream::now_ms();
    uint64_t       last  = start;
    while (!r.eos && intra_stream::now_ms() - last < 3000 * slow && intra_stream::now_ms() - start < 60000 * slow) {
        UdBufferHeader   *p  = nullptr;
        const UdErrorType rc = ryx_av1_enc_get_packet(h, &p, 0);
        if (!p && rc == UD_ErrorMax) {
            r.ended = true;
            break;
        }
        if (!p) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        last = intra_stream::now_ms();
        if (rc == UD_ErrorMax)
            ++r.errors;
        else if (p->flags & RYX_BUFFERFLAG_EOS)
            r.eos = true;
        else
            ++r.pictures;
        ryx_av1_enc_release_out_buffer(&p);
    }
    r.allocations = ryx_alloc_count();
    r.log         = log.text();
    ryx_alloc_fail_at(0);
    return r;
}

intra_stream::Settings clip_settings() {
    intra_stream::Settings s;
    s.width = 96, s.height = 64, s.preset = 2;
    s.tweak = [](UdRyxAv1EncConfiguration &c) {
        c.pred_structure = PRED_RANDOM_ACCESS;
        c.qp             = 45;
        c.recon_enabled  = false;
    };
    return s;
}

TEST(EncodeAllocationFailure, EveryRunEndsAndDeinitReturns) {
    uint64_t total = 0;
    {
        UdComponentHandle *h = intra_stream::open_encoder(clip_settings());
        ASSERT_NE(h, nullptr);
        const Outcome clean = code_clip(h, 0);
        ASSERT_TRUE(clean.eos);
        ASSERT_EQ(clean.pictures, kPictures);
        total = clean.allocations;
        ASSERT_TRUE(returns_promptly([h] { ryx_av1_enc_deinit(h); }));
        ryx_av1_enc_deinit_handle(h);
    }
    ASSERT_GT(total, 0u);
    // The first allocations one by one, then points spread to the last one.
    std::vector<uint64_t> points;
    for (uint64_t k = 1; k <= 8 && k <= total; ++k) points.push_back(k);
    for (uint64_t i = 1; i <= 24; ++i) points.push_back(8 + (total - 8) * i / 24);
    for (uint64_t k : points) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        UdComponentHandle *h = intra_stream::open_encoder(clip_settings());
        ASSERT_NE(h, nullptr);
        const Outcome r = code_clip(h, k);
        EXPECT_TRUE(r.errors > 0 || r.pictures == kPictures) << r.pictures << " pictures, no error packet\n" << r.log;
        EXPECT_TRUE(r.eos || (r.ended && r.errors > 0)) << "the output neither ended nor said why; " << r.pictures << " pictures, " << r.errors << " errors\n" << r.log;
        const bool returned = returns_promptly([h] { ryx_av1_enc_deinit(h); });
        ASSERT_TRUE(returned) << "deinit hung"; // the handle stays with the hung call
        ryx_av1_enc_deinit_handle(h);
    }
}

} // namespace
