/*
 * Per-block lambdas in whole encodes: where the temporal model gives
 * superblocks their quantizers ("aq-mode" 2 in random access), blocks of a
 * picture are decided and coded with lambdas of their own (the encoder
 * counts them); with "aq-mode" 0 or in low delay (no temporal model) none
 * is. libaom and dav1d decode every packet to exactly the reconstruction,
 * and the stream does not depend on the thread count.
 */
#include <stdint.h>

#include <string>
#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/md_tool_streams.h"

namespace {

using namespace intra_stream;

/* Random access with "aq-mode" 2 when `tpl`, else with "aq-mode" 0 (or low
 * delay when `low_delay`). */
Settings stream_of(int8_t preset, uint32_t depth, bool tpl, uint8_t tune = 1, bool low_delay = false) {
    Settings s = md_tool_streams::random_access(preset, depth);
    s.tweak    = [tpl, tune, low_delay](UdRyxAv1EncConfiguration &c) {
        c.pred_structure               = low_delay ? 1 : 2;
        c.enable_adaptive_quantization = tpl || low_delay ? 2 : 0;
        c.tune                         = tune;
    };
    return s;
}

TEST(BlockLambdaStream, ModulatedWithTheTemporalModelOnly) {
    struct Row {
        int8_t   preset;
        uint32_t depth;
        bool     tpl;
        uint8_t  tune;
        bool     low_delay;
    } rows[] = {
        {4, 8, true, 1, false},  {8, 8, true, 1, false},  {10, 8, true, 1, false}, {8, 10, true, 1, false},
        {8, 8, true, 2, false},  {4, 8, false, 1, false}, {10, 8, false, 1, false}, {8, 8, false, 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + " depth " + std::to_string(row.depth) + " tpl " +
                     std::to_string(row.tpl) + " tune " + std::to_string(row.tune) + " low delay " +
                     std::to_string(row.low_delay));
        const Result r =
            encode_and_expect_decodes(stream_of(row.preset, row.depth, row.tpl, row.tune, row.low_delay));
        if (row.tpl)
            EXPECT_GT(r.md.lambda_modulated_blocks, 0u) << "every block kept its superblock's lambda";
        else
            EXPECT_EQ(r.md.lambda_modulated_blocks, 0u);
    }
}

TEST(BlockLambdaStream, OneAndSeveralThreadsGiveTheSameStream) {
    const std::vector<Result> runs = md_tool_streams::encode_at_thread_counts(stream_of(8, 8, true));
    EXPECT_GT(runs[0].md.lambda_modulated_blocks, 0u);
    expect_runs_alike(runs);
}

} // namespace
