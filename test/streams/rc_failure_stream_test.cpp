/* A failure of the end-of-stream input in resource coordination, seen by
 * the application: the error packet comes, and the stream still ends with
 * every picture sent before and the end-of-stream packet; deinit returns. */
#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "common/definitions.h"
#include "support/intra_stream_fixture.h"
#include "support/returns_promptly.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

struct Taken {
    std::multiset<int64_t> pts;
    std::vector<uint32_t>  errors; /* flags of the error packets */
    bool                   eos = false;
};

// Takes packets until the output stays quiet for `quiet_ms`, `most` were
// taken or the end-of-stream packet came; gives up after `limit_ms`. Low
// delay waits for each packet (until an error packet is out), random access
// takes what is ready.
void take_until_quiet(UdComponentHandle *h, Taken &t, uint64_t quiet_ms, uint64_t limit_ms, size_t most = SIZE_MAX) {
    const uint64_t start = intra_stream::now_ms();
    uint64_t       last  = start;
    for (size_t n = 0; n < most && !t.eos && intra_stream::now_ms() - last < quiet_ms &&
                       intra_stream::now_ms() - start < limit_ms;) {
        UdBufferHeader   *p  = nullptr;
        const UdErrorType rc = ryx_av1_enc_get_packet(h, &p, 0);
        if (!p) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        last = intra_stream::now_ms();
        ++n;
        if (rc == UD_ErrorMax)
            t.errors.push_back(p->flags);
        else if (p->flags & RYX_BUFFERFLAG_EOS)
            t.eos = true;
        else
            t.pts.insert(p->pts);
        ryx_av1_enc_release_out_buffer(&p);
    }
}

struct Case {
    const char *name;
    uint8_t     pred_structure;
};

class RcFailureStream : public ::testing::TestWithParam<Case> {};

// Scaled pictures copy the geometry, the end-of-stream input's too; that
// copy fails. The pictures sent before are all coded, the error packet
// tells of the failure, and the end-of-stream packet still comes.
TEST_P(RcFailureStream, EndOfStreamInputFailureStillEndsTheStream) {
    const uint32_t      pictures = 3;
    intra_stream::Settings s;
    const uint8_t          structure = GetParam().pred_structure;
    s.tweak = [structure](UdRyxAv1EncConfiguration &c) {
        c.pred_structure = structure;
        c.resize_mode    = 1;
        c.resize_denom   = 12;
        c.recon_enabled  = false;
    };
    UdComponentHandle *h = intra_stream::open_encoder(s);
    ASSERT_NE(h, nullptr);
    const uint64_t       slow = intra_stream::kSanitizerSlowdown;
    std::vector<uint8_t> planes[3];
    Taken                t;
    for (uint32_t i = 0; i < pictures; ++i) {
        intra_stream::Frame f;
        f.resize(64, 64, 8);
        intra_stream::smooth_panning(f, i);
        ASSERT_EQ(intra_stream::send_frame(h, f, i, planes), UD_ErrorNone);
        // Low delay codes each picture at once; random access holds them.
        take_until_quiet(h, t, 300 * slow, 20000 * slow, structure == PRED_LOW_DELAY ? 1 : SIZE_MAX);
    }
    // Nothing runs once the stages are done with the last packet: the next
    // allocation is the end-of-stream input's geometry copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 * slow));
    {
        LogCapture quiet(RYX_LOG_FATAL);
        ryx_alloc_fail_at(1);
        ASSERT_EQ(intra_stream::send_end_of_stream(h), UD_ErrorNone);
        take_until_quiet(h, t, 5000 * slow, 20000 * slow);
        ryx_alloc_fail_at(0);
    }
    EXPECT_EQ(t.errors, std::vector<uint32_t>{(uint32_t)UD_ErrorInsufficientResources});
    EXPECT_TRUE(t.eos) << "no end-of-stream packet";
    EXPECT_EQ(t.pts, (std::multiset<int64_t>{0, 1, 2}));
    UdBufferHeader *p = nullptr;
    EXPECT_EQ(ryx_av1_enc_get_packet(h, &p, 1), UD_NoErrorEmptyQueue);
    const bool returned = returns_promptly([h] { ryx_av1_enc_deinit(h); });
    ASSERT_TRUE(returned) << "deinit hung"; // the handle stays with the hung call
    ryx_av1_enc_deinit_handle(h);
}

const Case kCases[] = {{"LowDelay", PRED_LOW_DELAY}, {"RandomAccess", PRED_RANDOM_ACCESS}};

INSTANTIATE_TEST_SUITE_P(Scaled, RcFailureStream, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
