/*
 * Prepares a picture for mode decision in a fixed order: statistics and header state first, then
 * the CDFs in md_frame_context, and last the rate tables estimated from those CDFs. Filling the
 * CDFs after the rates would leave the tables describing stale probabilities.
 */
#include "mode_decision/picture_cdfs_rates.h"

#include "entropy/cdf_defaults.h"
#include "entropy/frame_header.h"
#include "mode_decision/md_rate_estimation.h"
#include "motion/global_motion_header.h"
#include "prediction/motion_field.h"
#include "transform/picture_qmatrix.h"

extern "C" void init_picture_cdfs_and_rates(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    pcs->intra_coded_area = 0;
    pcs->skip_coded_area = pcs->hp_coded_area = 0;
    set_reference_order_block(pcs);
    set_global_motion_header_params(pcs);
    set_quantizer_matrices(ppcs->scs, pcs);
    FrameContext *fc = &pcs->md_frame_context;
    if (pcs->primary_ref_frame == PRIMARY_REF_NONE) {
        ryx_aom_init_coef_cdfs(fc, ppcs->base_qindex);
        // References are stored one slot up, so primary_ref_frame 0 reads entry 1. If that entry
        // is null, the frame context keeps its previous contents.
        ryx_aom_init_mode_cdfs(fc);
    } else if (const ReferenceObject *ref = pcs->ref_frame_objects[pcs->primary_ref_frame + 1]) {
        *fc = ref->frame_context;
    }
    MdRateEstimationContext *rates = pcs->md_rate_est_ctx;
    if (rates) {
        const PictureDecisionSignals &pd = ppcs->pd_signals;
        ryx_aom_estimate_syntax_rate(rates, ryx::is_intra_slice(ppcs), ppcs->scs->seq_header.enable_filter_intra,
                                     ppcs->frm_hdr.allow_screen_content_tools, pd.restoration_used,
                                     ppcs->frm_hdr.allow_intrabc, fc);
        ryx_aom_estimate_mv_rate(pcs, rates, fc);
        ryx_aom_estimate_coefficients_rate(rates, fc);
    }
}
