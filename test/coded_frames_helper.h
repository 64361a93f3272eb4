/* Inter streams of the stream tests: an encode with the low-delay or the
 * random-access structure, and a walk over the frames it codes with the
 * test reader, every coded frame read to its exit. */
#ifndef RYX_TEST_CODED_FRAMES_HELPER_H
#define RYX_TEST_CODED_FRAMES_HELPER_H

#include <ostream>
#include <vector>

#include "gtest/gtest.h"
#include "inter_stream_reader.h"
#include "lowdelay_stream_fixture.h"

namespace coded_frames {

/* Low delay with the fixture's settings, or random access (pred_structure 2). */
inline intra_stream::Result encode(intra_stream::Settings s, bool low_delay, uint64_t limit_ms = 120000) {
    if (low_delay) {
        s.tweak = lowdelay_stream::low_delay;
        return lowdelay_stream::encode(s);
    }
    s.tweak = [](UdRyxAv1EncConfiguration &cfg) { cfg.pred_structure = 2; };
    return intra_stream::encode(s, limit_ms);
}

/* One stream of a table of stream cases. */
struct StreamCase {
    const char           *name;
    bool                  low_delay;
    uint32_t              width, height, bit_depth, frames;
    int8_t                preset;
    intra_stream::Painter paint;
};

inline void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

/* Encodes the case; every picture has come back reconstructed. */
inline intra_stream::Result encode_case(const StreamCase &c) {
    intra_stream::Settings s;
    s.width = c.width, s.height = c.height, s.bit_depth = c.bit_depth, s.frames = c.frames;
    s.preset = c.preset;
    s.paint  = c.paint;
    intra_stream::Result r = encode(s, c.low_delay);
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
