/* Random-access streams at a preset whose first mode-decision pass is the
 * light one: what an encode reads may not depend on what the process did
 * before (heap contents) nor on which thread codes which superblock. */
#include <vector>

#include "support/intra_stream_fixture.h"

namespace {

using namespace intra_stream;

/* The light first pass of inter pictures reads the co-located superblocks of
 * the references: a second encode in a process whose heap holds an earlier
 * encode's data must give the same stream as the first, and it decodes. */
TEST(LightPassStream, RandomAccessStreamAlikeWhateverTheProcessEncodedBefore) {
    Settings ra;
    ra.width  = 640;
    ra.height = 480;
    ra.frames = 6;
    ra.paint  = textured;
    ra.tweak  = [](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = 1; };
    const Result first = encode(ra, 60000);
    ASSERT_TRUE(first.eos);
    // An encode of other content in between leaves its data on the heap.
    Settings other = ra;
    other.paint    = colour_bars;
    other.tweak    = [](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = 0; };
    ASSERT_TRUE(encode(other, 60000).eos);
    const Result again = encode(ra, 60000);
    ASSERT_TRUE(again.eos);
    EXPECT_EQ(packet_differences(first, again), "");
    EXPECT_EQ(first_difference(first.recons, again.recons), "");
    expect_decodes_to_recons(again);
}

} // namespace
