/* Syntax elements the frame header writes only under a condition, read back
 * by the parser written from the AV1 syntax tables: each case has a value
 * right after the conditional bits, so a bit written or left out in error
 * shifts what the reader finds there. */
#include <string.h>

#include "support/av1_header_parser.h"
#include "support/frame_unit_fixture.h"
#include "gtest/gtest.h"

namespace {

using frame_unit::Picture;

/* Writes the picture's header and reads it back; the reader must end in the
 * writer's last byte. */
void write_and_read(Picture &pic, av1_parse::FrameHeader *p) {
    uint8_t payload[2048];
    memset(payload, 0xEE, sizeof(payload));
    const uint32_t bytes = write_frame_header_obu_payload(pic.scs, pic.ppcs.get(), payload, 0, 0);
    ASSERT_TRUE(av1_parse::parse_frame_header(payload, bytes, pic.seq, pic.reference_slots(), p));
    EXPECT_EQ((p->bits + 7) / 8, bytes);
}

TEST(FrameHeaderConditions, ChromaFilterLevelsFollowEitherLumaLevel) {
    // Level 0 off, level 1 on: the chroma levels are still coded.
    struct Case {
        uint8_t levels[4];
        bool    chroma_coded;
    } const cases[] = {
        {{0, 12, 4, 5}, true},
        {{9, 0, 7, 2}, true},
        {{0, 0, 6, 6}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "levels " << +c.levels[0] << " " << +c.levels[1]);
        Picture pic(64, 64);
        ASSERT_NE(pic.handle, nullptr);
        FrameLoopFilterParams &lf = pic.ppcs->frm_hdr.loop_filter_params;
        for (int i = 0; i < 4; ++i) lf.loop_filter_level[i] = c.levels[i];
        lf.loop_filter_sharpness         = 0;
        pic.ppcs->frm_hdr.reduced_tx_set = 1;
        av1_parse::FrameHeader p;
        write_and_read(pic, &p);
        EXPECT_EQ(p.loop_filter_level[0], c.levels[0]);
        EXPECT_EQ(p.loop_filter_level[1], c.levels[1]);
        EXPECT_EQ(p.loop_filter_level[2], c.chroma_coded ? c.levels[2] : 0u);
        EXPECT_EQ(p.loop_filter_level[3], c.chroma_coded ? c.levels[3] : 0u);
        EXPECT_EQ(p.loop_filter_sharpness, 0u);
        EXPECT_EQ(p.reduced_tx_set, 1u);
    }
}

TEST(FrameHeaderConditions, SkipModePresentFollowsSkipModeAllowed) {
    // Two forward references (order hints 7 and 6 before 9): skip mode is
    // allowed; the flag's value must not decide whether it is coded.
    for (uint8_t flag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "skip_mode_flag " << +flag);
        Picture pic(64, 64, [](SequenceControlSet &s) { s.seq_header.enable_warped_motion = 0; });
        ASSERT_NE(pic.handle, nullptr);
        ASSERT_TRUE(pic.seq.enable_order_hint);
        FrameHeader &fh          = pic.ppcs->frm_hdr;
        fh.frame_type            = INTER_FRAME;
        fh.refresh_frame_flags   = 0x02;
        fh.order_hint            = 9;
        fh.primary_ref_frame     = 0;
        fh.reference_mode        = REFERENCE_MODE_SELECT;
        fh.skip_mode_allowed     = 1;
        fh.skip_mode_flag        = flag;
        fh.reduced_tx_set        = 1;
        pic.ppcs->slice_type     = 2;
        av1_parse::FrameHeader p;
        write_and_read(pic, &p);
        ASSERT_EQ(p.skip_mode_allowed, 1u);
        EXPECT_EQ(p.skip_mode_present, flag);
        EXPECT_EQ(p.reduced_tx_set, 1u);
        for (int r = 1; r <= 7; ++r) EXPECT_EQ(p.gm[r].type, 0u) << "ref " << r;
    }
}

TEST(FrameHeaderConditions, ChromaUnitShiftOnlyWhenChromaIsRestored) {
    struct Case {
        int32_t chroma_type;
        int32_t chroma_size;
    } const cases[] = {
        {RESTORE_NONE, 32},   // no chroma restoration: no shift bit, whatever the stored size
        {RESTORE_WIENER, 32}, // halved
        {RESTORE_SGRPROJ, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "chroma type " << c.chroma_type << " size " << c.chroma_size);
        Picture pic(64, 64, [](SequenceControlSet &s) { s.seq_header.enable_restoration = 1; });
        ASSERT_NE(pic.handle, nullptr);
        pic.pcs->rst_info[0].frame_restoration_type = RESTORE_WIENER;
        pic.pcs->rst_info[0].restoration_unit_size  = 64;
        for (int i = 1; i < 3; ++i) {
            pic.pcs->rst_info[i].frame_restoration_type = c.chroma_type;
            pic.pcs->rst_info[i].restoration_unit_size  = c.chroma_size;
        }
        pic.ppcs->frm_hdr.tx_mode        = TX_MODE_LARGEST;
        pic.ppcs->frm_hdr.reduced_tx_set = 1;
        av1_parse::FrameHeader p;
        write_and_read(pic, &p);
        ASSERT_TRUE(p.uses_lr);
        EXPECT_EQ(p.lr_type[0], (uint32_t)RESTORE_WIENER);
        EXPECT_EQ(p.lr_type[1], (uint32_t)c.chroma_type);
        EXPECT_EQ(p.loop_restoration_size[0], 64u);
        EXPECT_EQ(p.lr_uv_shift, c.chroma_type != RESTORE_NONE && c.chroma_size == 32 ? 1u : 0u);
        EXPECT_EQ(p.tx_mode_select, 0u);
        EXPECT_EQ(p.reduced_tx_set, 1u);
    }
}

} // namespace
