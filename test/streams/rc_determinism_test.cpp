/* Rate control whose quantizers follow the coded sizes must still give the
 * same stream every time: whatever the thread count, however fast the
 * application sends its pictures and takes its packets, and however busy
 * the machine is. Each mode is encoded several times, several encoders at
 * once and one with a slow application, and every run must give the
 * packets of the first byte for byte. */
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "rate_control/firstpass.h"
#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"
#include "support/stream_collect.h"

namespace {

using intra_stream::Frame;
using intra_stream::Settings;
using Packets = std::vector<std::vector<uint8_t>>;

constexpr uint32_t kWidth = 160, kHeight = 96, kFps = 30;

/* How the application paces itself: all at once, or a picture (and a
 * packet) every few milliseconds, so that the end of the stream comes
 * while the pictures before it are still being coded or long after. */
enum class Pace { Eager, Slow };

struct Mode {
    const char *name;
    uint32_t    frames;
    /* The configuration on top of the clip's size, rate and preset. */
    void (*tweak)(UdRyxAv1EncConfiguration &c);
    /* The mode codes a final pass from a first pass's records. */
    bool two_pass;
};

void cbr_low_delay(UdRyxAv1EncConfiguration &c) {
    c.rate_control_mode = 2;
    c.target_bit_rate   = 150000;
    c.pred_structure    = 1; // the only structure CBR codes
}

void vbr(UdRyxAv1EncConfiguration &c) {
    c.rate_control_mode = 1;
    c.target_bit_rate   = 200000;
}

// Key pictures every twelve: GF groups end at the next key picture, which
// picture decision may or may not have reached when rate control runs.
void vbr_short_key_groups(UdRyxAv1EncConfiguration &c) {
    vbr(c);
    c.intra_period_length = 11;
}

void crf(UdRyxAv1EncConfiguration &c) {
    ASSERT_EQ(ryx_av1_enc_parse_parameter(&c, "crf", "35"), UD_ErrorNone);
}

void capped_crf(UdRyxAv1EncConfiguration &c) {
    crf(c);
    // Well under what crf 35 takes of the clip, so that the cap acts.
    ASSERT_EQ(ryx_av1_enc_parse_parameter(&c, "mbr", "60"), UD_ErrorNone);
}

void capped_crf_low_delay(UdRyxAv1EncConfiguration &c) {
    capped_crf(c);
    c.pred_structure = 1;
}

/* A panned pattern whose detail grows half-way through: the sizes move, so
 * the feedback-driven quantizers move with them. */
void paint(Frame &f, uint32_t index) {
    if (index < 24)
        intra_stream::smooth_panning(f, index);
    else
        intra_stream::textured(f, index);
}

Settings settings(const Mode &m, uint32_t lp, int32_t pass, const std::vector<uint8_t> *stats) {
    Settings s;
    s.width  = kWidth;
    s.height = kHeight;
    s.frames = m.frames;
    s.preset = pass == 1 ? 8 : 12; // above 8 a first pass codes at half size
    s.paint  = paint;
    s.tweak  = [m, lp, pass, stats](UdRyxAv1EncConfiguration &c) {
        c.recon_enabled          = false;
        c.frame_rate_numerator   = kFps;
        c.frame_rate_denominator = 1;
        c.level_of_parallelism   = lp;
        m.tweak(c);
        c.pass = pass;
        if (stats) {
            c.rc_stats_buffer.data = const_cast<uint8_t *>(stats->data()); // the encoder reads a copy
            c.rc_stats_buffer.size = stats->size();
        }
    };
    return s;
}

/* What a run leaves behind; shared with the packet thread, which outlives
 * a run that stalled. */
struct Outcome {
    std::mutex           lock;
    Packets              packets;
    std::vector<uint8_t> first_pass; // the first pass's records, when asked for
    std::atomic<bool>    done{false};
    bool                 ended = false;
};

/* Encodes the clip once at `pace`: the packets in output order, or a
 * failure when the encoder does not finish within the wait. */
bool encode(const Settings &s, Pace pace, bool want_first_pass, Packets *packets, std::vector<uint8_t> *first_pass) {
    UdComponentHandle *h = intra_stream::open_encoder(s);
    if (!h)
        return false;
    auto out       = std::make_shared<Outcome>();
    std::thread taker([h, out, pace] {
        const bool ended = stream_collect::collect_packets(h, [&](const UdBufferHeader &p) {
            if (pace == Pace::Slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (p.n_filled_len) {
                std::lock_guard<std::mutex> g(out->lock);
                out->packets.emplace_back(p.p_buffer, p.p_buffer + p.n_filled_len);
            }
        });
        std::lock_guard<std::mutex> g(out->lock);
        out->ended = ended;
        out->done  = true;
    });
    std::vector<uint8_t> planes[3];
    for (uint32_t i = 0; i < s.frames; ++i) {
        Frame f;
        f.resize(s.width, s.height, s.bit_depth);
        s.paint(f, i);
        EXPECT_EQ(intra_stream::send_frame(h, f, i, planes), UD_ErrorNone);
        if (pace == Pace::Slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_EQ(intra_stream::send_end_of_stream(h), UD_ErrorNone);
    const uint64_t limit = 120000 * intra_stream::kSanitizerSlowdown, start = intra_stream::now_ms();
    while (!out->done && intra_stream::now_ms() - start < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!out->done) {
        ADD_FAILURE() << "the encode did not finish";
        taker.detach(); // a stalled pipeline cannot be closed: left running
        return false;
    }
    taker.join();
    if (want_first_pass) {
        RyxAv1StatsBuffer info{};
        EXPECT_EQ(ryx_av1_enc_get_stream_info(h, RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &info), UD_ErrorNone);
        const uint8_t *b = static_cast<const uint8_t *>(info.data);
        if (b)
            first_pass->assign(b, b + info.size);
    }
    EXPECT_EQ(ryx_av1_enc_deinit(h), UD_ErrorNone);
    ryx_av1_enc_deinit_handle(h);
    EXPECT_TRUE(out->ended) << "the output ended without its end of stream";
    *packets = std::move(out->packets);
    return out->ended;
}

/* Where two runs' packets first differ, or "" when they are the same. */
std::string first_difference(const Packets &a, const Packets &b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "packet " + std::to_string(i) + " differs (" + std::to_string(a[i].size()) + " and " +
                std::to_string(b[i].size()) + " bytes)";
    if (a.size() != b.size())
        return std::to_string(a.size()) + " and " + std::to_string(b.size()) + " packets";
    return "";
}

/* The mode at level of parallelism `lp`: one eager run alone, then three
 * eager runs at once and a slow one beside them; all five must agree. */
void expect_same_stream_every_run(const Mode &m, uint32_t lp) {
    std::vector<uint8_t> stats;
    if (m.two_pass) {
        Packets first;
        ASSERT_TRUE(encode(settings(m, lp, 1, nullptr), Pace::Eager, true, &first, &stats));
        ASSERT_EQ(stats.size(), (size_t)(m.frames + 1) * sizeof(FirstPassStats));
    }
    const Settings s = settings(m, lp, m.two_pass ? 2 : 0, m.two_pass ? &stats : nullptr);
    Packets        reference;
    ASSERT_TRUE(encode(s, Pace::Eager, false, &reference, nullptr));
    ASSERT_FALSE(reference.empty());
    constexpr int kTogether = 4;
    Packets       runs[kTogether];
    bool          ok[kTogether] = {};
    std::thread   threads[kTogether];
    for (int i = 0; i < kTogether; ++i)
        threads[i] = std::thread([&, i] {
            ok[i] = encode(s, i == kTogether - 1 ? Pace::Slow : Pace::Eager, false, &runs[i], nullptr);
        });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kTogether; ++i) {
        SCOPED_TRACE(i == kTogether - 1 ? "slow run" : "run " + std::to_string(i + 1));
        ASSERT_TRUE(ok[i]);
        EXPECT_EQ(first_difference(reference, runs[i]), "");
    }
}

// Low delay codes a picture at a time at every level of parallelism.
const Mode kLowDelay[] = {
    {"Cbr", 40, cbr_low_delay, false},
    {"CappedCrf", 40, capped_crf_low_delay, false},
};

// Random access: the look-ahead modes and capped CRF.
const Mode kRandomAccess[] = {
    {"OnePassVbr", 40, vbr, false},
    {"OnePassVbrShortKeyGroups", 40, vbr_short_key_groups, false},
    {"TwoPassVbr", 40, vbr, true},
    {"CappedCrf", 40, capped_crf, false},
    {"CrfLookAhead", 40, crf, false},
};

using Case = std::tuple<const Mode *, uint32_t>;

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
    return std::string(std::get<0>(i.param)->name) + "_lp" + std::to_string(std::get<1>(i.param));
}

std::vector<const Mode *> modes(const Mode *first, size_t n) {
    std::vector<const Mode *> v;
    for (size_t i = 0; i < n; ++i) v.push_back(first + i);
    return v;
}

class RcDeterminism : public ::testing::TestWithParam<Case> {};

TEST_P(RcDeterminism, SameStreamEveryRun) { expect_same_stream_every_run(*std::get<0>(GetParam()), std::get<1>(GetParam())); }

// The mode gives one stream whatever the level of parallelism.
void expect_same_stream_at_every_level(const Mode &m) {
    std::vector<uint8_t> stats;
    if (m.two_pass) {
        Packets first;
        ASSERT_TRUE(encode(settings(m, 1, 1, nullptr), Pace::Eager, true, &first, &stats));
    }
    Packets reference;
    ASSERT_TRUE(encode(settings(m, 1, m.two_pass ? 2 : 0, m.two_pass ? &stats : nullptr), Pace::Eager, false,
                       &reference, nullptr));
    for (uint32_t lp : {4u, 0u}) {
        SCOPED_TRACE("level of parallelism " + std::to_string(lp));
        Packets runs;
        ASSERT_TRUE(encode(settings(m, lp, m.two_pass ? 2 : 0, m.two_pass ? &stats : nullptr), lp ? Pace::Eager : Pace::Slow,
                           false, &runs, nullptr));
        EXPECT_EQ(first_difference(reference, runs), "");
    }
}

class RcThreadCount : public ::testing::TestWithParam<const Mode *> {};

TEST_P(RcThreadCount, SameStreamAtEveryLevelOfParallelism) { expect_same_stream_at_every_level(*GetParam()); }

std::string mode_name(const ::testing::TestParamInfo<const Mode *> &i) { return i.param->name; }

INSTANTIATE_TEST_SUITE_P(LowDelay, RcThreadCount, ::testing::ValuesIn(modes(kLowDelay, std::size(kLowDelay))), mode_name);
INSTANTIATE_TEST_SUITE_P(RandomAccess, RcThreadCount, ::testing::ValuesIn(modes(kRandomAccess, std::size(kRandomAccess))),
                         mode_name);

// Levels of parallelism: one picture at a time, four, and every core.
INSTANTIATE_TEST_SUITE_P(LowDelay, RcDeterminism,
                         ::testing::Combine(::testing::ValuesIn(modes(kLowDelay, std::size(kLowDelay))),
                                            ::testing::Values(1u, 4u, 0u)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(RandomAccess, RcDeterminism,
                         ::testing::Combine(::testing::ValuesIn(modes(kRandomAccess, std::size(kRandomAccess))),
                                            ::testing::Values(1u)),
                         case_name);

// Random access on several threads: picture decision waits for the
// pictures an IDR's temporal filter reads, so its filtering window no longer
// depends on how many had arrived (every row differed from run to run); in
// one-pass VBR a picture's budgets read the look-ahead statistics of its own
// window only, never what has arrived beyond it (a slow application's run
// differed).
INSTANTIATE_TEST_SUITE_P(RandomAccessThreads, RcDeterminism,
                         ::testing::Combine(::testing::ValuesIn(modes(kRandomAccess, std::size(kRandomAccess))),
                                            ::testing::Values(4u, 0u)),
                         case_name);

} // namespace
