/* Inter streams of the stream tests: an encode with the low-delay or the
 * random-access structure, and a walk over the frames it codes with the
 * test reader, every coded frame read to its exit. */
#ifndef RYX_TEST_CODED_FRAMES_HELPER_H
#define RYX_TEST_CODED_FRAMES_HELPER_H

#include <vector>

#include "gtest/gtest.h"
#include "support/inter_stream_reader.h"
#include "support/lowdelay_stream_fixture.h"
#include "support/stream_case.h"

namespace coded_frames {

/* Low delay with the fixture's settings, or random access (pred_structure
 * 2); the settings' own tweak after either. */
inline intra_stream::Result encode(intra_stream::Settings s, bool low_delay, uint64_t limit_ms = 120000) {
    s.tweak = [low_delay, more = s.tweak](UdRyxAv1EncConfiguration &cfg) {
        if (low_delay)
            lowdelay_stream::low_delay(cfg);
        else
            cfg.pred_structure = 2;
        if (more)
            more(cfg);
    };
    return low_delay ? lowdelay_stream::encode(s) : intra_stream::encode(s, limit_ms);
}

/* The prediction structure of a row. */
struct Structure {
    bool low_delay; /* else random access */
};

/* One stream of a table of stream cases. */
using StreamCase = stream_case::StreamCase<Structure>;

/* Encodes the case; every picture has come back reconstructed. */
inline intra_stream::Result encode_case(const StreamCase &c) {
    intra_stream::Result r = encode(stream_case::settings_of(c), c.extra.low_delay);
    EXPECT_TRUE(r.eos);
    EXPECT_EQ(r.recons.size(), c.frames);
    return r;
}

/* Calls fn(frame) for every frame with tiles; pictures shown again have none. */
template <class Fn> void for_each_coded_frame(const intra_stream::Result &r, Fn fn) {
    inter_stream::StreamReader                    reader;
    const std::vector<inter_stream::ParsedFrame> parsed = reader.read(r.packets);
    for (const inter_stream::ParsedFrame &f : parsed) {
        EXPECT_TRUE(f.header_ok);
        if (f.fh.show_existing_frame)
            continue;
        EXPECT_TRUE(f.tile_read && f.tile_ok && f.exit_ok);
        fn(f);
    }
}

} // namespace coded_frames

#endif
