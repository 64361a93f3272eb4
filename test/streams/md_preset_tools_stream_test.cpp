/*
 * Mode-decision tools that the preset levels switch on, in whole encodes:
 * where a level turns a tool on it runs (the encoder's mode-decision
 * statistics count it), where it is off it never does, and every stream
 * decodes in libaom and dav1d to exactly its reconstruction, at one and at
 * several threads alike.
 */
#include <stdint.h>

#include <string>
#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/md_tool_streams.h"

namespace {

using namespace intra_stream;

using md_tool_streams::random_access;

struct Counts {
    bool low_distortion, late_chroma, residual_skip;
};

TEST(PresetToolsStream, RunWhereTheirLevelsAreOn) {
    struct Row {
        int8_t   preset;
        uint32_t depth;
        Counts   on;
    } rows[] = {
        // Slow presets: early chroma search, no shortcuts; mode decision's
        // results are final where the encode pass would reuse them.
        {4, 8, {false, false, false}},
        {4, 10, {false, false, false}},
        {8, 8, {true, true, false}},
        // Preset 10 searches chroma in no block; above the base layer the
        // second pass leaves chroma to the encode pass, which keeps the
        // blocks mode decision coded without residual.
        {10, 8, {true, false, true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + " depth " + std::to_string(row.depth));
        const Result r = encode_and_expect_decodes(random_access(row.preset, row.depth));
        EXPECT_EQ(r.md.low_distortion_blocks > 0, row.on.low_distortion) << r.md.low_distortion_blocks;
        EXPECT_EQ(r.md.late_chroma_searches > 0, row.on.late_chroma) << r.md.late_chroma_searches;
        EXPECT_EQ(r.md.residual_skip_blocks > 0, row.on.residual_skip) << r.md.residual_skip_blocks;
    }
}

TEST(PresetToolsStream, OneAndSeveralThreadsGiveTheSameStream) {
    for (int8_t preset : {8, 10}) {
        SCOPED_TRACE(preset);
        expect_runs_alike(md_tool_streams::encode_at_thread_counts(random_access(preset)));
    }
}

} // namespace
