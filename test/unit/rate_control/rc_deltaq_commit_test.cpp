/* After the superblock offsets, the flag mode decision and the quantizers
 * read must be the one the frame header codes: a picture whose superblocks
 * follow their own qindexes while the header codes no delta q (or the other
 * way round) decodes to something else than its reconstruction. */
#include <stdint.h>

#include "gtest/gtest.h"
#include "support/picture_set_fixture.h"
#include "rate_control/sb_qindex.h"

namespace {

TEST(RcDeltaQCommit, ModeDecisionFollowsTheHeadersDeltaQ) {
    struct Case {
        const char *name;
        uint8_t     base, header_before, md_before;
        uint8_t     want;
    } cases[] = {
        {"offsets set the header flag", 120, 1, 0, 1},
        {"no offsets: a stale flag of the picture's last use goes", 120, 0, 1, 0},
        {"a zero base codes no delta q, whatever the offsets set", 0, 1, 1, 0},
        {"neither", 40, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PictureSet p;
        p.ppcs->base_qindex                        = c.base;
        p.ppcs->frm_hdr.delta_params.delta_q_present = c.header_before;
        p.ppcs->delta_q_present                    = c.md_before;
        commit_sb_qindex_offsets(p.pcs.get());
        EXPECT_EQ(p.ppcs->delta_q_present, c.want);
        EXPECT_EQ(p.ppcs->frm_hdr.delta_params.delta_q_present, c.want);
    }
}

} // namespace
