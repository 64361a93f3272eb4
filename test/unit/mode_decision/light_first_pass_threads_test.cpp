/* The light first pass of mode decision (presets 6 and 7 at this size)
 * must give the same packets at every level of parallelism. */
#include "common/definitions.h"
#include "support/intra_stream_fixture.h"

namespace {

using namespace intra_stream;

// Which superblocks a thread decided before must not show, at any level
// (0 lets the encoder choose): the depth refinement's controls once kept a
// rule of a faster level (the reference block-size rule) for the next
// superblocks at a slower one; level 3 then differed in one packet, level 4
// in six and from run to run.
TEST(LightFirstPassThreads, PacketsDoNotDependOnTheLevelOfParallelism) {
    for (int8_t preset : {6, 7}) {
        SCOPED_TRACE(::testing::Message() << "preset " << (int)preset);
        std::vector<Result> runs;
        for (uint32_t level : {1u, 3u, 4u, 4u, 0u}) {
            Settings s;
            s.width = 320, s.height = 240, s.frames = 17, s.preset = preset;
            s.paint = smooth_panning;
            s.tweak = [level](UdRyxAv1EncConfiguration &c) {
                c.pred_structure       = PRED_RANDOM_ACCESS;
                c.level_of_parallelism = level;
            };
            runs.push_back(encode_and_expect_decodes(s, 120000));
        }
        expect_runs_alike(runs);
    }
}

} // namespace
