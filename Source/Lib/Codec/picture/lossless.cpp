#include "picture/lossless.h"

#include <string.h>

extern "C" void set_lossless(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    SegmentationParams      &seg  = ppcs->segmentation_params;
    const int32_t            base = ppcs->base_qindex;
    const int                segs = seg.segmentation_enabled ? MAX_SEGMENTS : 1;
    int                      lossless_count = 0;
    memset(pcs->lossless, 0, sizeof(pcs->lossless));
    for (int s = 0; s < segs; ++s) {
        const int32_t delta = seg.segmentation_enabled && seg.feature_enabled[s][SEG_LVL_ALT_Q]
            ? seg.feature_data[s][SEG_LVL_ALT_Q]
            : 0;
        pcs->lossless[s] = base + delta <= 0;
        lossless_count += pcs->lossless[s];
    }
    if (seg.segmentation_enabled && lossless_count && lossless_count < MAX_SEGMENTS) {
        // Mixed lossless and lossy segments are not coded: segmentation goes,
        // and every block takes segment 0's state (the base qindex alone).
        seg.segmentation_enabled = 0;
        pcs->lossless[0]         = base <= 0;
        memset(pcs->lossless + 1, 0, sizeof(pcs->lossless) - 1);
        lossless_count = pcs->lossless[0];
    }
    PictureMdSignals &md = pcs->md_signals;
    md.coded_lossless    = lossless_count == (seg.segmentation_enabled ? MAX_SEGMENTS : 1);
    md.all_lossless      = md.coded_lossless && !ppcs->superres_in_use; // coded width = upscaled width
    if (md.coded_lossless) {
        ppcs->delta_q_present = 0;
        ppcs->delta_q_y_dc = ppcs->delta_q_u_dc = ppcs->delta_q_u_ac = ppcs->delta_q_v_dc = ppcs->delta_q_v_ac = 0;
        ppcs->pd_signals.cdef_level         = 0;
        ppcs->pd_signals.cdef_ctrls.enabled = 0;
        md.tx_mode                          = 2;
        // A decoder deblocks no lossless picture (its header codes no levels).
        md.dlf_level          = 0;
        md.dlf_ctrls.enabled  = 0;
        ppcs->dlf_ctrls.enabled = 0;
    }
    if (md.all_lossless)
        ppcs->pd_signals.restoration_used = 0;
}
