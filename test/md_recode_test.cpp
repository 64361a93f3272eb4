/*
 * Checks how a picture gets a new quantizer index and when it is encoded again. The first test
 * installs proposed indexes directly and follows the clamped value into the picture, its header
 * and each superblock. The others give check_recode a projected size against a target of 20000
 * bits and read its verdict, the loop count and the index it leaves. That state lives in the
 * picture between calls, so a second call continues the first one's search.
 */
#include <math.h>
#include <stdint.h>

#include <vector>

#include "coding_unit.h"
#include "encode_context.h"
#include "gtest/gtest.h"
#include "md_recode.h"
#include "picture_set_fixture.h"
#include "rc_cbr.h"
#include "ryx_object.h"

namespace {

// QP to qindex as the frame header's quantizer index scale defines it for the
// configuration's QP range: 4 x QP, the last two steps 249 and 255.
int32_t expected_qindex(uint32_t qp) { return qp <= 61 ? (int32_t)(4 * qp) : qp == 62 ? 249 : 255; }

// A picture of six superblocks, all at qindex 77 with per-superblock delta q on, so that an
// install has visible values to replace. The picture borrows ptrs and sbs, which must not be
// resized after construction.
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

// The QP is the installed qindex divided by four and rounded, then clamped: 249 gives (249 + 2) >>
// 2 = 62, and 255 gives 64, held to 63.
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
        // The expected index is the proposal clamped to the qindexes of both QP limits. With QP
        // 30..40 the range is 120..160, so a proposal of 100 becomes 120.
        int32_t want = c.proposed;
        if (want < expected_qindex(c.min_qp))
            want = expected_qindex(c.min_qp);
        if (want > expected_qindex(c.max_qp))
            want = expected_qindex(c.max_qp);
        EXPECT_EQ(p.ppcs->base_qindex, want);
        EXPECT_EQ(p.ppcs->frm_hdr.quantization_params.base_q_idx, want);
        EXPECT_EQ(p.ppcs->picture_qp, c.want_qp);
        EXPECT_EQ(p.pcs->picture_qp, c.want_qp);
        // Both flags started at 1. They have to be cleared because every superblock now shares the
        // picture's index.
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
    // Owned by this object and released in its destructor, while scs only borrows it. The memory
    // is zeroed before encode_context_ctor fills it in.
    EncodeContext *ec = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    RecodeWorld() {
        encode_context_ctor(ec, nullptr);
        scs->encode_context         = ec;
        UdRyxAv1EncConfiguration &c = scs->static_config;
        c.rate_control_mode         = RC_MODE_CBR;
        c.target_bit_rate           = 1000000;
        c.frame_rate_numerator      = 30;
        c.frame_rate_denominator    = 1;
        c.min_qp_allowed            = 1;
        c.max_qp_allowed            = 63;
        c.undershoot_pct = c.overshoot_pct = 50;
        c.maxsection_pct            = 2000;
        c.buf_initial_sz = c.buf_optimal_sz = 600;
        c.buf_sz                    = 1000;
        c.intra_period_length       = -1;
        scs->max_input_luma_width   = 640;
        scs->max_input_luma_height  = 360;
        ppcs->frame_width           = 640;
        ppcs->frame_height          = 360;
        ppcs->hierarchical_levels   = 0;
        ppcs->frm_hdr.show_frame    = 1;
        ppcs->frame_type            = INTER_FRAME;
        // These three calls take only the sequence, so the configuration, the picture size and
        // encode_context have to be set before them.
        setup_rate_control_config(scs.get());
        set_rate_buffer_levels(scs.get());
        init_rate_control(scs.get());
        // Set after the initialisation above, so that it cannot be overwritten there.
        ec->rc.recode_level = RC_RECODE_ALL;
        ppcs->target_bits   = 20000;
        ppcs->top_index     = 200;
        ppcs->bottom_index  = 20;
        // The superblocks still hold 77, so a later match with the picture's index proves that
        // they were updated.
        ppcs->base_qindex   = 100;
    }
    ~RecodeWorld() { RYX_DELETE_OBJECT(ec); }
    // total_block_rate carries nine fractional bits: 60000 bits are stored as 60000 x 512 =
    // 30720000.
    void projected_bits(int64_t bits) { ppcs->total_block_rate = bits << 9; }
};

TEST(RecodeCheck, ReencodeCountsUpAndTheFirstAcceptedEncodeResetsIt) {
    RecodeWorld w;
    // Keeps the 60000 bits used below under the frame limit, so the overshoot of the target is
    // what causes the recode.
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
    // The same world goes on, with the loop count at 1 and the bounds narrowed. Accepting this
    // encode has to clear the count but keep the index that led to it.
    w.projected_bits(20000); // on target
    check_recode(w.pcs.get(), w.scs.get(), &recode);
    EXPECT_EQ(recode, 0);
    EXPECT_EQ(w.ppcs->loop_count, 0);
    EXPECT_EQ(w.ppcs->base_qindex, first);
}

TEST(RecodeCheck, OverlayUnderTheFrameLimitIsNeverReencoded) {
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "overlay" : "not an overlay");
        // A new world for each case, since check_recode changes the index, the bounds and the loop
        // count.
        RecodeWorld w;
        w.ppcs->is_overlay = overlay;
        w.projected_bits(60000); // over the target, under the frame limit
        uint8_t recode = 9;
        check_recode(w.pcs.get(), w.scs.get(), &recode);
        EXPECT_EQ(recode, overlay ? 0 : 1);
        EXPECT_EQ(w.ppcs->loop_count, overlay ? 0 : 1);
        // The index stays at 100 for the overlay and has to move for the other picture, though
        // both are at three times the target.
        EXPECT_EQ(w.ppcs->base_qindex == 100, overlay);
    }
}

} // namespace
