/* What the stream tests of the mode-decision tools share: a random-access
 * clip that moves, and the same encode at several thread counts. */
#ifndef RYX_TEST_MD_TOOL_STREAMS_H
#define RYX_TEST_MD_TOOL_STREAMS_H

#include <stdint.h>

#include <vector>

#include "support/intra_stream_fixture.h"

namespace md_tool_streams {

/* 17 textured 192x128 pictures in random access. */
inline intra_stream::Settings random_access(int8_t preset, uint32_t depth = 8) {
    intra_stream::Settings s;
    s.width     = 192;
    s.height    = 128;
    s.bit_depth = depth;
    s.frames    = 17;
    s.preset    = preset;
    s.paint     = intra_stream::textured;
    s.tweak     = [](UdRyxAv1EncConfiguration &c) { c.pred_structure = 2; };
    return s;
}

/* `s` encoded with one thread per stage, with as many as the machine gives
 * and at parallelism level 6, in that order; each run must end. */
inline std::vector<intra_stream::Result> encode_at_thread_counts(const intra_stream::Settings &s) {
    std::vector<intra_stream::Result> runs;
    for (uint32_t lp : {1u, 0u, 6u}) {
        intra_stream::Settings t     = s;
        const auto             inner = s.tweak;
        t.tweak                      = [inner, lp](UdRyxAv1EncConfiguration &c) {
            if (inner)
                inner(c);
            c.level_of_parallelism = lp;
        };
        runs.push_back(intra_stream::encode(t));
        EXPECT_TRUE(runs.back().eos);
    }
    return runs;
}

} // namespace md_tool_streams

#endif
