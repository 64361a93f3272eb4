/* All-intra streams with the recode loop: a picture that rate control codes
 * again reaches the stream once, with the quantizer of its last encode, and
 * libaom and dav1d decode it to exactly the reconstruction. */
#include "support/intra_stream_fixture.h"

namespace {

using namespace intra_stream;

Result encode_vbr(uint32_t bit_depth, uint32_t recode_loop) {
    const auto tweak = [recode_loop](UdRyxAv1EncConfiguration &c) {
        all_intra(c);
        c.rate_control_mode = RC_MODE_VBR;
        c.target_bit_rate   = 30000; // far below what the first encodes spend
        c.recode_loop       = recode_loop;
    };
    Settings s;
    s.width = 160, s.height = 90, s.bit_depth = bit_depth, s.frames = 4, s.preset = 8;
    s.tweak = tweak, s.paint = textured;
    return encode(s, 60000);
}

std::vector<uint32_t> qindices(const Result &r) {
    std::vector<uint32_t> q;
    for (const auto &tu : r.packets) q.push_back(parse_key_frame(tu).fh.base_q_idx);
    return q;
}

TEST(IntraStreamRecode, RecodedPicturesDecodeToTheReconstruction) {
    for (uint32_t depth : {8u, 10u}) {
        SCOPED_TRACE(depth);
        const Result once    = encode_vbr(depth, 0);
        const Result recoded = encode_vbr(depth, 1);
        ASSERT_EQ(once.packets.size(), 4u);
        // One packet and one reconstruction per picture, however often it was coded.
        ASSERT_EQ(recoded.packets.size(), 4u);
        EXPECT_EQ(recoded.recons.size(), 4u);
        // At 8 bits the first encodes overshoot and are coded again with a
        // coarser quantizer; at 10 bits rate control's first choice is kept.
        if (depth == 8)
            EXPECT_NE(qindices(recoded), qindices(once)) << "no picture was coded again";
        expect_decodes_to_recons(recoded);
    }
}

} // namespace
