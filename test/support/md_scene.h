/* A small picture for the mode-decision inter prediction tests: one random
 * reference and source, a 16x16 block at (32, 32), and a context with the
 * compound store wired to test buffers. */
#ifndef RYX_TEST_MD_SCENE_H
#define RYX_TEST_MD_SCENE_H

#include <stdint.h>
#include <stdlib.h>
#include <vector>
#include "common/block_geometry.h"
#include "prediction/convolve.h"
#include "prediction/inter_masks.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_inter_prediction.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

/* Sets up everything a mode-decision inter prediction of one 16x16 block needs, with random planes
   in place of real pictures. The scene builds on the model fixture, which holds the control sets,
   context and rate tables, and links its own planes, mode-info grid, block and candidate into
   them. A test can then run the code it checks on that context and compare the result with a
   direct single prediction from the same reference. The scene does not run init_tables itself, so
   a test calls it before predicting. */
inline void init_tables() {
    setup_dispatch_cpu();
    init_convolve_function_table();
    init_highbd_convolve_function_table();
    ryx_av1_init_wedge_masks();
    init_smooth_interintra_masks();
}

/* The three calloc blocks start as zeros, so a field not set here or by the scene reads as 0. The
   fixture owns them and frees them in its destructor; the picture sets are plain members and hold
   pointers to each other and to scs. */
struct ModelFixture {
    SequenceControlSet      *scs = (SequenceControlSet *)calloc(1, sizeof(SequenceControlSet));
    PictureParentControlSet  ppcs{};
    PictureControlSet        pcs{};
    ModeDecisionContext     *ctx = (ModeDecisionContext *)calloc(1, sizeof(ModeDecisionContext));
    MdRateEstimationContext *rates = (MdRateEstimationContext *)calloc(1, sizeof(MdRateEstimationContext));
    ModelFixture(int qindex) {
        ppcs.base_qindex = (uint8_t)qindex;
        pcs.ppcs         = &ppcs;
        pcs.scs          = scs;
        ctx->rate_tables = rates;
        ctx->full_lambda[0] = 20000;
        ctx->full_lambda[1] = 320000;
    }
    ~ModelFixture() {
        free(scs);
        free(ctx);
        free(rates);
    }
};

/* Descriptors, picture sets and context point at members of this object and at the storage of its
   vectors, so the scene must stay where it was built and its planes must not be resized later. */
struct MdScene {
    ModelFixture             f{100};
    std::vector<uint8_t>     ref_plane, input_plane, pred_plane, scratch_plane, ref_cb, ref_cr, pred_cb, pred_cr;
    std::vector<MbModeInfo>  grid;
    std::vector<MbModeInfo *> grid_ptr;
    UdPictureBufferDesc      ref{}, input{}, pred{}, scratch{};
    ReferenceObject          obj{};
    ObjectWrapper            wrapper{};
    AV1Common                cm{};
    MacroBlockD              xd{};
    MdBlock                  blk{};
    BlockGeometry            g{};
    ModeDecisionCandidate    cand{};
    ModeDecisionCandidateBuffer buf{};
    std::vector<std::vector<uint8_t>> store_bufs;
    std::vector<int16_t>     r1, d10;
    MdScene() {
        /* The reference has 160 samples of padding on each side, giving a stride of 96 + 320 =
           416, so vectors can point well outside the picture. The sample at (32, 32) is at 192 *
           416 + 192 = 80064. The input plane has no padding and a stride of 96. */
        const int w = 96, h = 96, pad = 160, stride = w + 2 * pad;
        ref_plane.resize((size_t)stride * (h + 2 * pad));
        for (auto &v : ref_plane) v = (uint8_t)ryx_test_rand();
        input_plane.resize((size_t)w * h);
        for (auto &v : input_plane) v = (uint8_t)ryx_test_rand();
        /* Chroma is halved both ways, padding included: 208 x 208 for each plane. */
        const int cstride = stride / 2;
        for (auto *c : {&ref_cb, &ref_cr}) {
            c->resize((size_t)cstride * ((h + 2 * pad) / 2));
            for (auto &v : *c) v = (uint8_t)ryx_test_rand();
        }
        ref.plane_cb = ref_cb.data();
        ref.plane_cr = ref_cr.data();
        ref.stride_cb = ref.stride_cr = (uint16_t)cstride;
        pred_cb.assign((size_t)32 * 32, 0);
        pred_cr.assign((size_t)32 * 32, 0);
        pred.plane_cb = pred_cb.data();
        pred.plane_cr = pred_cr.data();
        pred.stride_cb = pred.stride_cr = 32;
        grid.assign((size_t)24 * 24, MbModeInfo{});
        grid_ptr.resize(grid.size());
        /* Neighbours get varied but repeatable modes: vectors run over -8..8 and -6..6. As a row
           has 24 entries, i % 3 depends on the column alone, so columns 0, 3, 6 and so on hold
           reference 0 and the rest reference 1. */
        for (size_t i = 0; i < grid.size(); ++i) {
            grid_ptr[i] = &grid[i];
            grid[i].bsize = BLOCK_8X8;
            grid[i].block_mi.ref_frame[0] = (int8_t)(i % 3 ? 1 : 0);
            grid[i].block_mi.mv[0].x = (int16_t)(i % 17 - 8);
            grid[i].block_mi.mv[0].y = (int16_t)(i % 13 - 6);
        }
        xd.mi_stride = 24;
        /* Row 8, column 8 in 4x4 units is the block at (32, 32); neighbours are reached by
           negative offsets from here, which stay inside the grid. */
        xd.mi = &grid_ptr[(size_t)8 * 24 + 8];
        ref.plane_y = ref_plane.data();
        ref.stride_y = (uint16_t)stride;
        ref.origin_x = ref.origin_y = (uint16_t)pad;
        ref.width = ref.height = (uint16_t)w;
        input.plane_y = input_plane.data();
        input.stride_y = (uint16_t)w;
        input.width = input.height = (uint16_t)w;
        obj.reference_picture = &ref;
        wrapper.payload = &obj;
        /* Every list and index leads to the same picture, so both references of a compound
           candidate read the same samples and differ only by their vectors. */
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 4; ++i) f.pcs.ref_pic_ptr_array[l][i] = &wrapper;
        f.scs->super_block_size = 64;
        /* Equal source and target sizes give a scale of one, in line with is_scaling_off below. */
        ryx_av1_setup_scale_factors(&f.scs->sf_identity, 16, 16, 16, 16);
        f.ppcs.enhanced_picture = &input;
        f.ppcs.is_scaling_off = 1;
        f.ppcs.interp_filter = SWITCHABLE;
        f.ppcs.av1_cm = &cm;
        cm.mi_rows = cm.mi_cols = 24;
        pred_plane.assign((size_t)64 * 64, 0);
        pred.plane_y = pred_plane.data();
        pred.stride_y = 64;
        scratch_plane.assign((size_t)64 * 64, 0);
        scratch.plane_y = scratch_plane.data();
        scratch.stride_y = 64;
        g.width = g.height = 16;
        g.width_uv = g.height_uv = 8;
        g.block_size = BLOCK_16X16;
        g.origin_x = 16;
        g.origin_y = 32;
        xd.n4_w = xd.n4_h = 4;
        /* Distances to the picture edges in eighths of a sample: 32 * 8 = 256 to the left and
           above, and (96 - 16 - 32) * 8 = 384 to the right and below. */
        xd.mb_to_left_edge = -(32 * 8);
        xd.mb_to_right_edge = (96 - 16 - 32) * 8;
        xd.mb_to_top_edge = -(32 * 8);
        xd.mb_to_bottom_edge = (96 - 16 - 32) * 8;
        blk.mbd = &xd;
        ModeDecisionContext *ctx = f.ctx;
        ctx->current_block = &blk;
        ctx->current_geometry = &g;
        ctx->blk_origin_x = 32;
        ctx->blk_origin_y = 32;
        ctx->scratch_prediction = &scratch;
        /* Eight buffers of one 16x16 prediction each, four per list: list 1, index 2 uses buffer 1
           * 4 + 2 = 6. */
        store_bufs.assign(8, std::vector<uint8_t>(16 * 16));
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 4; ++i) ctx->compound_store[l].buf[i] = store_bufs[l * 4 + i].data();
        /* One value per sample of the 16x16 block. */
        r1.resize(256);
        d10.resize(256);
        ctx->residual1 = r1.data();
        ctx->diff10 = d10.data();
        cand.block_mi.pred_mode = NEW_NEWMV;
        cand.block_mi.ref_frame[0] = 1;
        cand.block_mi.ref_frame[1] = 5;
        cand.warp_params[0].wmtype = cand.warp_params[1].wmtype = TRANSLATION;
        buf.cand = &cand;
        buf.prediction = &pred;
    }
    /* The single prediction of one vector, as the store should hold it: from the
     * scene's reference, or from another picture (with a global model for GLOBALMV). */
    std::vector<uint8_t> single(Mv mv, const UdPictureBufferDesc *from = nullptr, uint32_t mode = NEWMV,
                                const WarpedMotionParams *wm = nullptr) {
        /* The mode info is built afresh rather than taken from cand, and a second reference of -1
           makes the prediction single. The output has a stride of 16, so its 256 bytes are the
           block with no gaps and compare directly with a store buffer. */
        BlockModeInfo mi{};
        mi.pred_mode = mode;
        mi.mv[0] = mv;
        mi.ref_frame[0] = 1;
        mi.ref_frame[1] = -1;
        std::vector<uint8_t> out(256);
        UdPictureBufferDesc  pic{};
        pic.plane_y = out.data();
        pic.stride_y = 16;
        ryx_aom_inter_prediction(f.scs, &f.pcs, &mi, wm, nullptr, &blk, &g, 0, 0, f.ctx, nullptr, nullptr, nullptr,
                                 from ? from : &ref, nullptr, 32, 32, &pic, 0, 0, 1, 8, 0);
        return out;
    }
};

#endif
