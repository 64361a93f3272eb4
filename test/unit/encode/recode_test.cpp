#include <math.h>
#include <stdint.h>

#include <vector>

#include "picture/superblock.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "encode/recode.h"
#include "support/picture_set_fixture.h"
#include "rate_control/rc_cbr.h"
#include "support/recode_rate_model.h"
#include "base/ryx_object.h"

namespace {

// QP to qindex as the frame header's quantizer index scale defines it for the
// configuration's QP range: 4 x QP, the last two steps 249 and 255.
int32_t expected_qindex(uint32_t qp) { return qp <= 61 ? (int32_t)(4 * qp) : qp == 62 ? 249 : 255; }

struct RecodePicture : PictureSet {
    std::vector<SuperBlock>   sbs = std::vector<SuperBlock>(6);
    std::vector<SuperBlock *> ptrs;
    RecodePicture() {
        for (SuperBlock &b : sbs) {
            b.qindex = 77;
            ptrs.push_back(&b);
        }
        pcs->sb_ptr_array   = ptrs.data();
        pcs->sb_total_count = (uint16_t)sbs.size();
        ppcs->base_qindex   = 77;
        ppcs->delta_q_present                      = 1;
        ppcs->frm_hdr.delta_params.delta_q_present = 1;
    }
};

TEST(RecodeCheck, InstalledQindexStaysInsideTheQpRangeAndReachesEverySuperblock) {
    struct Case {
        int32_t  proposed;
        uint32_t min_qp, max_qp;
        uint8_t  want_qp;
    } cases[] = {
        {0, 10, 63, 10},    // below the range: the minimum QP's qindex, 40
        {250, 0, 62, 62},   // above: the maximum's, 249
        {255, 0, 63, 63},   // qindex 255 rounds to QP 64, clamped to 63
        {130, 4, 63, 33},   // inside: (130 + 2) >> 2
        {3, 0, 63, 1},      // rounds up
        {100, 30, 40, 30},  // a narrow range: 120, QP 30
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.proposed << " in QP " << c.min_qp << ".." << c.max_qp);
        RecodePicture p;
        p.scs->static_config.min_qp_allowed = c.min_qp;
        p.scs->static_config.max_qp_allowed = c.max_qp;
        recode_install_qindex(p.pcs.get(), p.scs.get(), c.proposed);
        int32_t want = c.proposed;
        if (want < expected_qindex(c.min_qp))
            want = expected_qindex(c.min_qp);
        if (want > expected_qindex(c.max_qp))
            want = expected_qindex(c.max_qp);
        EXPECT_EQ(p.ppcs->base_qindex, want);
        EXPECT_EQ(p.ppcs->frm_hdr.quantization_params.base_q_idx, want);
        EXPECT_EQ(p.ppcs->picture_qp, c.want_qp);
        EXPECT_EQ(p.pcs->picture_qp, c.want_qp);
        EXPECT_EQ(p.ppcs->delta_q_present, 0);
        EXPECT_EQ(p.ppcs->frm_hdr.delta_params.delta_q_present, 0);
        for (const SuperBlock &b : p.sbs) EXPECT_EQ(b.qindex, want);
    }
    // The two cases the recode loop names.
    EXPECT_EQ(expected_qindex(10), 40);
    EXPECT_EQ(expected_qindex(62), 249);
}

// A picture, its sequence and the rate model the decision reads.
struct RecodeWorld : RecodePicture {
    EncodeContext *ec = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    RecodeWorld() {
        encode_context_ctor(ec, nullptr);
        configure_recode_rate_model(scs.get(), ppcs.get(), ec, RC_MODE_CBR, 640, 360);
    }
    ~RecodeWorld() { RYX_DELETE_OBJECT(ec); }
    void projected_bits(int64_t bits) { ppcs->total_block_rate = bits << 9; }
};

TEST(RecodeCheck, ReencodeCountsUpAndTheFirstAcceptedEncodeResetsIt) {
    RecodeWorld w;
    ASSERT_GT(w.ec->rc.max_frame_bandwidth, 60000);
    uint8_t recode = 9;
    w.projected_bits(60000); // three times the target
    check_recode(w.pcs.get(), w.scs.get(), &recode);
    ASSERT_EQ(recode, 1);
    EXPECT_EQ(w.ppcs->loop_count, 1);
    EXPECT_GT(w.ppcs->base_qindex, 100); // too large: a coarser quantizer
    for (const SuperBlock &b : w.sbs) EXPECT_EQ(b.qindex, w.ppcs->base_qindex);
    EXPECT_GE(w.ppcs->recode_q_low, 101); // the bounds now exclude the first encode's qindex
    const uint8_t first = w.ppcs->base_qindex;
    w.projected_bits(20000); // on target
    check_recode(w.pcs.get(), w.scs.get(), &recode);
    EXPECT_EQ(recode, 0);
    EXPECT_EQ(w.ppcs->loop_count, 0);
    EXPECT_EQ(w.ppcs->base_qindex, first);
}

TEST(RecodeCheck, OverlayUnderTheFrameLimitIsNeverReencoded) {
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "overlay" : "not an overlay");
        RecodeWorld w;
        w.ppcs->is_overlay = overlay;
        w.projected_bits(60000); // over the target, under the frame limit
        uint8_t recode = 9;
        check_recode(w.pcs.get(), w.scs.get(), &recode);
        EXPECT_EQ(recode, overlay ? 0 : 1);
        EXPECT_EQ(w.ppcs->loop_count, overlay ? 0 : 1);
        EXPECT_EQ(w.ppcs->base_qindex == 100, overlay);
    }
}

// A re-encode gives the superblocks the TPL offsets again when rate control
// gave them to the first encode: "aq-mode" 2, look-ahead data and a ratio
// that is not 0 (NaN counts as not 0). The offsets turn delta q back on.
TEST(RecodeCheck, ReencodeReappliesTheTplOffsetsOfTheFirstEncode) {
    struct Case {
        uint8_t aq_mode, la_data;
        double  r0;
        uint8_t want_delta_q;
    } cases[] = {
        {2, 1, 0.5, 1}, {2, 1, NAN, 1}, {2, 1, 0.0, 0}, {2, 0, 0.5, 0}, {1, 1, 0.5, 0}, {0, 1, 0.5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "aq " << (int)c.aq_mode << " la " << (int)c.la_data << " r0 " << c.r0);
        RecodePicture p;
        p.scs->static_config.min_qp_allowed               = 0;
        p.scs->static_config.max_qp_allowed               = 63;
        p.scs->static_config.enable_adaptive_quantization = c.aq_mode;
        p.ppcs->tpl_la_data                               = c.la_data;
        p.ppcs->tpl_r0                                    = c.r0;
        p.ppcs->tpl_sb_qindex_offsets                     = 1;
        recode_install_qindex(p.pcs.get(), p.scs.get(), 120);
        EXPECT_EQ(p.ppcs->base_qindex, 120);
        EXPECT_EQ(p.ppcs->frm_hdr.delta_params.delta_q_present, c.want_delta_q);
    }
}

} // namespace

