/* A VBR sequence with its encode context and rate-control state set up, and
 * parent pictures of it, for the multi-pass rate-control tests. */
#ifndef RYX_TEST_RC_MULTIPASS_WORLD_H
#define RYX_TEST_RC_MULTIPASS_WORLD_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "picture/encode_context.h"
#include "rate_control/firstpass.h"
#include "support/picture_set_fixture.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_common.h"
#include "rate_control/rc_multipass.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"

// A VBR sequence and its encode context, with statistics records handed in
// as a final pass's buffer (N pictures and the total).
struct MpWorld : PictureSet {
    EncodeContext                                         *ctx = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    std::vector<FirstPassStats>                            records;
    std::vector<std::unique_ptr<PictureParentControlSet>> pics;
    MpWorld(uint32_t tbr = 1000000, uint32_t fps = 30) {
        encode_context_ctor(ctx, nullptr);
        // Both links are made before the rate-control calls below, which are given nothing but the
        // sequence.
        scs->encode_context         = ctx;
        scs->stats_buf_ctx          = &ctx->stats_buf_ctx;
        UdRyxAv1EncConfiguration &c = scs->static_config;
        c.rate_control_mode         = RC_MODE_VBR;
        c.target_bit_rate           = tbr;
        c.frame_rate_numerator      = fps;
        c.frame_rate_denominator    = 1;
        c.min_qp_allowed            = 4;
        c.max_qp_allowed            = 63;
        c.undershoot_pct            = 25;
        c.overshoot_pct             = 25;
        c.maxsection_pct            = 2000;
        c.minsection_pct            = 0;
        c.intra_period_length       = -1;
        c.hierarchical_levels       = 3;
        scs->max_input_luma_width   = 640;
        scs->max_input_luma_height  = 360;
        // The three calls get their input through the sequence, so bit rate, frame rate and
        // picture size have to be written first.
        setup_rate_control_config(scs.get());
        set_rate_buffer_levels(scs.get());
        init_rate_control(scs.get());
    }
    // Runs before the members and the base are torn down, so the records handed to the context and
    // the sequence pointing at it still exist while the context is deleted.
    ~MpWorld() { RYX_DELETE_OBJECT(ctx); }
    RateControlState &rc() { return ctx->rc; }
    // Records of a final pass: one per size, then the total.
    void final_pass(const std::vector<int64_t> &sizes, const std::vector<uint8_t> &layers = {}) {
        scs->pass_count              = 2;
        scs->static_config.pass      = 2;
        // One slot more than there are pictures: three sizes give four records, 0 to 2 for the
        // pictures and 3 for the total. The vector gets its full length here, so the reference r
        // and the pointer passed on below stay valid.
        records.assign(sizes.size() + 1, FirstPassStats{});
        for (size_t i = 0; i < sizes.size(); ++i) {
            FirstPassStats &r      = records[i];
            r.frame                = (double)i;
            r.duration             = 333333.3333;
            r.count                = 1;
            r.picture_number       = (int64_t)i;
            r.frame_size_bits      = sizes[i];
            r.base_qindex          = 172;
            r.config_qindex        = 172;
            // An empty layers puts each picture in layer 0; otherwise it needs at least as many
            // entries as sizes, because the index is not checked.
            r.temporal_layer_index = layers.empty() ? 0 : layers[i];
            // The last record grows into the total as the pictures are filled in, so it is
            // complete when the loop ends.
            accumulate_firstpass_stats(&records.back(), &r);
        }
        // The length is in bytes and includes the total. The buffer is set before init_multi_pass,
        // which is given only the sequence and has to find the records through it.
        stats_buffer_set_input(&ctx->stats_buf_ctx, records.data(), records.size() * sizeof(FirstPassStats));
        init_multi_pass(scs.get());
    }
    PictureParentControlSet *pic(uint64_t number, uint8_t frame_type, uint8_t update, uint8_t depth) {
        // The world keeps ownership; the returned pointer survives later calls, since a growing
        // vector moves the unique_ptrs and not the pictures.
        pics.emplace_back(new PictureParentControlSet());
        PictureParentControlSet *p = pics.back().get();
        p->scs                     = scs.get();
        p->picture_number          = number;
        p->frame_type              = frame_type;
        p->slice_type              = frame_type == KEY_FRAME ? 1 : 0;
        p->update_type             = update;
        p->pyramid_level           = depth;
        // Depth counts from 1 and layers from 0, so depths 1, 2 and 3 give layers 0, 1 and 2;
        // depth 0 also gives layer 0 instead of wrapping to 255.
        p->temporal_layer_index    = depth ? (uint8_t)(depth - 1) : 0;
        p->hierarchical_levels     = 3;
        p->frame_width             = 640;
        p->frame_height            = 360;
        p->frm_hdr.show_frame      = 1;
        return p;
    }
};

#endif
