/* A CBR picture of n 64x64 superblocks with the arrays the superblock
 * quantizer modulations read. */
#ifndef RYX_TEST_SB_WORLD_FIXTURE_H
#define RYX_TEST_SB_WORLD_FIXTURE_H

#include <stdint.h>

#include <vector>

#include "common/definitions.h"
#include "picture/superblock.h"
#include "picture/encode_context.h"
#include "support/picture_set_fixture.h"
#include "rate_control/rc_state.h"
#include "base/ryx_object.h"

// A picture of n superblocks with the arrays the modulations read.
struct SbWorld : PictureSet {
    // Owned by this object: the constructor runs encode_context_ctor on it and the destructor
    // deletes it, while scs->encode_context only borrows the pointer.
    EncodeContext           *ctx = (EncodeContext *)ryx_calloc(1, sizeof(EncodeContext));
    std::vector<SuperBlock>  sbs;
    std::vector<SuperBlock *> sb_ptrs;
    std::vector<uint32_t>    sad_norm, sad_var;
    std::vector<uint8_t>     me_qindex;
    std::vector<std::vector<uint16_t>> var_rows;
    std::vector<uint16_t *>  var_ptrs;
    // Every vector gets its final length in the initializer list, because the body hands out raw
    // pointers into their storage. Resizing one later would leave the picture pointing at freed
    // memory. The counts are stored as uint16_t, so n must not exceed 65535.
    explicit SbWorld(int n, uint8_t base = 120) : sbs(n), sb_ptrs(n), sad_norm(n), sad_var(n), me_qindex(n), var_rows(n, std::vector<uint16_t>(85)), var_ptrs(n) {
        encode_context_ctor(ctx, nullptr);
        scs->encode_context              = ctx;
        scs->static_config.encoder_bit_depth = 8;
        scs->static_config.rate_control_mode = RC_MODE_CBR;
        scs->sb_total_count              = (uint16_t)n;
        ctx->rc.best_quality             = 0;
        ctx->rc.worst_quality            = 255;
        ctx->rc.is_one_pass_cbr          = 1;
        for (int i = 0; i < n; ++i) {
            sb_ptrs[i]  = &sbs[i];
            var_ptrs[i] = var_rows[i].data();
            // Each superblock starts at the same index as ppcs->base_qindex below, so a test can
            // read a modulation's effect as the distance from base.
            sbs[i].qindex = base;
        }
        pcs->sb_total_count  = (uint16_t)n;
        pcs->b64_total_count = (uint16_t)n;
        pcs->sb_ptr_array    = sb_ptrs.data();
        // me_qindex, like the SAD and variance arrays, holds zeros until a test writes its own
        // values through the vectors.
        pcs->b64_me_qindex   = me_qindex.data();
        ppcs->me_8x8_sad_norm     = sad_norm.data();
        ppcs->me_8x8_sad_variance = sad_var.data();
        ppcs->variance            = var_ptrs.data();
        ppcs->base_qindex         = base;
        ppcs->frame_type          = 1;
        ppcs->slice_type          = 0;
        ppcs->hierarchical_levels = 0;
        ppcs->frm_hdr.delta_params.delta_q_res = 1;
    }
    // The vectors release their own storage after this body.
    ~SbWorld() { RYX_DELETE_OBJECT(ctx); }
};

#endif
