/* Inter pictures as picture decision sets them up, written by the frame-header
 * writer and read back by the test's transcription of the uncompressed header
 * over a decoder's reference slots: what the picture decided (two references
 * per block, skip mode and its pair) is what the decoder reads, and the header
 * ends where the writer stopped. */
#include <string.h>

#include "support/frame_unit_fixture.h"
#include "gtest/gtest.h"
#include "lookahead/picture_decision_refs.h"

namespace {

struct SkipModeCase {
    const char *name;
    uint64_t    picture;
    uint64_t    refs[7]; /* picture numbers of LAST .. ALT */
    bool        ld_fallback;
    bool        reference_select; /* what the decoder must read */
    bool        skip_mode;
    int         skip_frames[2];
};

const SkipModeCase kSkipModeCases[] = {
    // A hierarchical picture between its two neighbours: the nearest forward and backward references.
    {"forward and backward", 8, {0, 0, 0, 0, 16, 16, 16}, false, true, true, {1, 5}},
    {"nearest of several", 6, {4, 0, 4, 0, 8, 16, 8}, false, true, true, {1, 5}},
    // Only forward references: the nearest and the second nearest.
    {"two forward", 3, {2, 1, 0, 2, 2, 1, 0}, false, true, true, {1, 2}},
    // One forward picture only: no pair, though blocks may still code two references.
    {"one forward", 16, {0, 0, 0, 0, 0, 0, 0}, false, true, false, {0, 0}},
    // The low-delay fallback codes one reference per block: no skip mode either.
    {"low-delay fallback", 3, {2, 1, 0, 2, 2, 1, 0}, true, false, false, {0, 0}},
};

TEST(InterStreamHeader, SkipModeAndReferenceSelectReachTheDecoder) {
    for (const SkipModeCase &c : kSkipModeCases) {
        SCOPED_TRACE(c.name);
        frame_unit::Picture pic(64, 64);
        ASSERT_NE(pic.handle, nullptr);
        ASSERT_TRUE(pic.seq.enable_order_hint);
        PictureParentControlSet *p  = pic.ppcs.get();
        FrameHeader             &fh = p->frm_hdr;
        p->picture_number           = c.picture;
        p->intra_flag               = 0;
        p->uses_ld_fallback         = c.ld_fallback;
        p->ref_list0_count          = 4;
        p->ref_list1_count          = 3;
        fh.frame_type               = INTER_FRAME;
        fh.show_frame               = 1;
        fh.error_resilient_mode     = 0;
        fh.primary_ref_frame        = PRIMARY_REF_NONE;
        fh.refresh_frame_flags      = 0;
        fh.order_hint               = (uint32_t)c.picture;
        // Reference k in slot k; the decoder's slots hold the same pictures.
        av1_parse::DecoderState st;
        for (int k = 0; k < 7; ++k) {
            p->ref_pic_numbers[k] = c.refs[k];
            fh.ref_frame_idx[k]   = (uint8_t)k;
            av1_parse::RefSlot &s = st.slots[k];
            s.valid               = true;
            s.frame_type          = 1;
            s.order_hint          = (uint32_t)c.refs[k];
            s.upscaled_width = s.frame_width = s.render_width = 64;
            s.frame_height = s.render_height = 64;
            for (int r = 0; r < 8; ++r)
                for (int i = 0; i < 6; ++i) s.gm_params[r][i] = pic.pcs->ref_global_motion[r].wmmat[i];
        }
        PictureDecisionContext ctx{};
        set_picture_frame_settings(&ctx, p);

        uint8_t payload[2048];
        memset(payload, 0, sizeof(payload));
        const uint32_t          bytes = write_frame_header_obu_payload(pic.scs, p, payload, 0, 0);
        av1_parse::FrameHeader h;
        ASSERT_TRUE(av1_parse::parse_frame_header(payload, bytes, pic.seq, st, &h));
        EXPECT_EQ(h.reference_select != 0, c.reference_select);
        EXPECT_EQ(h.skip_mode_allowed != 0, c.skip_mode);
        // Blocks code skip mode exactly when the decoder reads it, with the pair it derives.
        EXPECT_EQ(h.skip_mode_present, fh.skip_mode_allowed && fh.skip_mode_flag ? 1u : 0u);
        EXPECT_EQ(fh.skip_mode_allowed != 0, c.skip_mode);
        if (c.skip_mode) {
            EXPECT_EQ(h.skip_mode_frame[0], c.skip_frames[0]);
            EXPECT_EQ(h.skip_mode_frame[1], c.skip_frames[1]);
            EXPECT_EQ(p->skip_mode_refs[0], (int8_t)c.skip_frames[0]);
            EXPECT_EQ(p->skip_mode_refs[1], (int8_t)c.skip_frames[1]);
        }
        EXPECT_EQ((h.bits + 7) / 8, bytes) << "the decoder's header ends in the writer's last byte";
    }
}

} // namespace
