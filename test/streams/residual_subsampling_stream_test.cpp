/*
 * Residual row subsampling of the full-cost search, forced on: the search
 * estimates from every other (or every fourth) residual row of superblocks
 * whose row sets look alike, and what is coded must still come from the
 * whole residual. Every stream decodes in libaom and dav1d to exactly its
 * reconstruction, the shortcut runs (the encoder counts the superblocks it
 * turned on), and one thread gives the packets of several.
 */
#include <stdint.h>

#include <string>
#include <vector>

#include "base/test_seams.h"
#include "support/intra_stream_fixture.h"
#include "support/md_tool_streams.h"

namespace {

using namespace intra_stream;

/* Subsampling for the encoders created while it lives; the presets' own after. */
struct ForcedSubsampling {
    ForcedSubsampling(uint8_t threshold, uint8_t row_step) { ryx_test_force_residual_subsampling(threshold, row_step); }
    ~ForcedSubsampling() { ryx_test_force_residual_subsampling(0, 0); }
    ForcedSubsampling(const ForcedSubsampling &)            = delete;
    ForcedSubsampling &operator=(const ForcedSubsampling &) = delete;
};

TEST(ResidualSubsamplingStream, SubsampledSearchCodesTheWholeResidual) {
    struct Row {
        int8_t   preset;
        uint32_t depth;
        uint8_t  row_step;
    } rows[] = {
        // Slow presets decide their first pass with the regular full cost,
        // faster ones with the light first pass; both then code the second
        // pass's results, directly or through the encode pass.
        {4, 8, 1}, {4, 10, 2}, {8, 8, 1}, {8, 8, 2}, {10, 8, 1}, {10, 10, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + " depth " + std::to_string(row.depth) + " step " +
                     std::to_string(row.row_step));
        // Deviations are at most 100 % when the even rows err less, so 255
        // takes nearly every superblock.
        const ForcedSubsampling forced(255, row.row_step);
        const Result            r = encode_and_expect_decodes(md_tool_streams::random_access(row.preset, row.depth));
        EXPECT_GT(r.md.subsampled_superblocks, 0u);
    }
}

TEST(ResidualSubsamplingStream, OffWherePresetsLeaveIt) {
    for (int8_t preset : {4, 8, 10}) {
        SCOPED_TRACE(preset);
        const Result r = encode_and_expect_decodes(md_tool_streams::random_access(preset));
        EXPECT_EQ(r.md.subsampled_superblocks, 0u);
    }
}

TEST(ResidualSubsamplingStream, OneAndSeveralThreadsGiveTheSameStream) {
    const ForcedSubsampling forced(255, 1);
    for (int8_t preset : {4, 10}) {
        SCOPED_TRACE(preset);
        const std::vector<Result> runs = md_tool_streams::encode_at_thread_counts(md_tool_streams::random_access(preset));
        for (const Result &r : runs) EXPECT_GT(r.md.subsampled_superblocks, 0u);
        expect_runs_alike(runs);
    }
}

} // namespace
