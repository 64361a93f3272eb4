/*
 * The approximate inter rate of the fastest real-time preset, in whole
 * encodes: there the inter candidates' fast costs take the approximate MV
 * rate (the encoder's mode-decision statistics count them), at slower
 * presets and in random access never, and every stream decodes
 * in libaom and dav1d to exactly its reconstruction, at one and at several
 * threads alike.
 */
#include <stdint.h>

#include <string>

#include "support/intra_stream_fixture.h"
#include "support/md_tool_streams.h"

namespace {

using namespace intra_stream;

/* Low delay, CBR, in real time. */
Settings real_time(int8_t preset) {
    Settings s = md_tool_streams::random_access(preset);
    s.frames   = 9;
    s.tweak    = [](UdRyxAv1EncConfiguration &c) {
        c.rtc               = true;
        c.pred_structure    = 1;
        c.rate_control_mode = 2;
        c.target_bit_rate   = 1000000;
    };
    return s;
}

TEST(ApproxInterRateStream, PricesInterCandidatesApproximatelyOnlyAtTheFastestRealTimePreset) {
    struct Row {
        int8_t   preset;
        bool     rtc;
        uint32_t depth;
        bool     approx;
    } rows[] = {
        {12, true, 8, true},
        {12, true, 10, true},
        {11, true, 8, false},
        {8, true, 8, false},
        // Random access keeps the rate tables even at its fastest preset.
        {10, false, 8, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + (row.rtc ? " real time" : "") + " depth " +
                     std::to_string(row.depth));
        Settings s     = row.rtc ? real_time(row.preset) : md_tool_streams::random_access(row.preset);
        s.bit_depth    = row.depth;
        const Result r = encode_and_expect_decodes(s);
        EXPECT_EQ(r.md.approx_inter_rate_costs > 0, row.approx) << r.md.approx_inter_rate_costs;
    }
}

TEST(ApproxInterRateStream, OneAndSeveralThreadsGiveTheSameStream) {
    expect_runs_alike(md_tool_streams::encode_at_thread_counts(real_time(12)));
}

} // namespace
