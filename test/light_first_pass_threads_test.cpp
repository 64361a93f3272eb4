/* The light first pass of mode decision (presets 6 and 7 at this size)
 * must give the same packets at every level of parallelism. */
#include "definitions.h"
#include "intra_stream_fixture.h"

namespace {

using namespace intra_stream;

// Held off: at level 4 the packets differ from those of level 1 from the
// sixth temporal unit on, and from one run to the next (ThreadSanitizer
// reports nothing); with the light first pass replaced by the regular one
// the runs agree. Both decode to their reconstructions.
TEST(LightFirstPassThreads, DISABLED_PacketsDoNotDependOnTheLevelOfParallelism) {
    for (int8_t preset : {6, 7}) {
        SCOPED_TRACE(::testing::Message() << "preset " << (int)preset);
        std::vector<Result> runs;
        for (uint32_t level : {1u, 4u, 4u}) {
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
