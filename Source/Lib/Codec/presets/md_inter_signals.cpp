/* The inter controls of a mode-decision pass, from the pass's control records. */
#include "presets/md_inter_signals.h"

#include "mode_decision/md_context.h"
#include "picture/pcs.h"

namespace {

void set_inject_controls(const MdControls &c, MdInjectControls &ic) {
    const InterCandControls &cand = c.inter_cand;
    ic.nearest_near    = 1;
    ic.near_limit      = cand.c[0];
    ic.max_nearmv      = cand.c[1];
    ic.max_near_nearmv = cand.c[2];
    ic.mixed           = c.extra_injection;
    ic.mixed_level     = cand.f[0];
    ic.global          = c.gm_injection;
    // Only the picture-level global-motion set-up can say that a model is
    // worth a candidate; nothing narrows it further per pass.
    ic.global_non_identity_only = 0;
    ic.bipred_3x3               = c.inter_c.bipred_3x3;
    ic.bipred_3x3_all8          = c.inter_c.bipred_3x3_all8;
    ic.bipred_3x3_one_side      = c.inter_c.bipred_3x3_one_side;
    ic.bipred_3x3_ratio         = c.inter_c.bipred_3x3_ratio;
    ic.unipred_3x3              = c.inter_level_a;
    ic.me_new                   = 1;
    ic.pme                      = c.search_c.enabled;
    ic.new_me_count_level       = 0;
    // No level turns the light second pass's NEAREST/NEAR list restriction on.
    ic.nearest_near_me_list_only = 0;
    // The MVP skip (no NEAREST/NEAR, no compound NEW or predictive search
    // where both neighbours are intra): only pictures with one reference
    // per list and reference pruning get it, at the fastest candidate levels.
    ic.mvp_skip_enable = cand.c[3];
    for (uint32_t s = 0; s < COMP_SRC_COUNT; ++s) ic.comp_types[s] = c.compound.type_search_by_source[s];
    ic.nearest_near_warp = c.warped.nearest_near;
    // Every coded NEWMV difference must stay within what the bitstream can
    // carry: the check is on in every pass.
    ic.mv_diff_check = 1;
    ic.dup_distance  = (uint16_t)cand.v[0];
    ic.dup_magnitude = (uint16_t)cand.v[1];
}

void set_compound_controls(const MdControls &c, MdCompoundControls &cc) {
    cc.type_count                = c.compound.type_count ? c.compound.type_count : 1;
    cc.mv_limit                  = c.compound.mv_limit;
    cc.neighbour_restriction     = c.compound.neighbour_restriction;
    cc.skip_dist_for_index0      = c.compound.skip_distance_for_index0;
    cc.interintra_level          = c.inter_intra.level;
    cc.wedge_interintra_level[0] = c.inter_intra.wedge_level_square;
    cc.wedge_interintra_level[1] = c.inter_intra.wedge_level_nsq;
    cc.interintra_model          = c.inter_intra.model;
}

void set_motion_mode_controls(const MdControls &c, MdMotionModeControls &mc) {
    const WarpedControls &w     = c.warped;
    mc.warp                     = w.enabled;
    mc.warp_refine_iterations   = w.refine_iterations;
    mc.warp_refine_8_neighbours = w.refine_8_neighbours;
    mc.warp_refine_off          = 0;
    mc.warp_thresholds[0]       = w.min_shear;
    mc.warp_thresholds[1]       = w.max_shear;
    mc.warp_refine_level        = w.enabled ? w.refine_level : 0;
    const ObmcControls &o       = c.obmc;
    mc.obmc_level               = o.level;
    mc.obmc_max_side            = o.level ? o.max_side : 0;
    mc.obmc_refine_max_side     = o.level ? o.refine_max_side : 0;
    mc.obmc_refine_level        = o.level ? o.refine_level : 0;
    mc.obmc_injection_off       = o.level ? o.injection_off : 0;
    mc.obmc_refine_off          = 0;
}

void set_pruning_table(const MdControls &c, RefPruningTable &t) {
    const RefPruningControls &r = c.ref_pruning;
    t.enabled                   = r.enabled;
    for (uint32_t k = 0; k < INJ_KINDS; ++k) t.threshold[k] = r.threshold_by_kind[k];
    for (uint32_t k = 0; k < INJ_KINDS; ++k) t.index0[k] = r.keep_index0_by_kind[k];
    t.far_penalty = r.far_penalty;
    t.near_factor = r.near_factor;
}

void set_refine_controls(const MdControls &c, MvRefineControls &rc) {
    // The square-block refinement has no level that turns it on: its window
    // fields stay neutral while it is off.
    rc.square            = c.search_a_enabled;
    rc.nsq               = c.search_b.enabled;
    rc.nsq_dist_type     = c.search_b.dist_type;
    rc.nsq_width         = c.search_b.window_width;
    rc.nsq_height        = c.search_b.window_height;
    rc.nsq_sad_loop      = c.search_b.sad_loop;
}

void set_pme_controls(const MdControls &c, PmeControls &pc) {
    const MdSearchControlsC &s = c.search_c;
    pc.dist_type               = s.dist_type;
    pc.sign_threshold          = (int32_t)s.sign_threshold;
    pc.width                   = s.window_width;
    pc.height                  = s.window_height;
    pc.d1                      = s.mvp_distance;
    pc.p1                      = s.mvp_worse_percent;
    pc.d2                      = s.result_distance;
    pc.p2                      = s.result_worse_percent;
    pc.sad_loop                = s.sad_loop;
    pc.qp_scaling              = s.qp_scaling;
    md_pme_subpel_from_controls(&c.subpel_refine, &pc.subpel);
}

} // namespace

extern "C" {

void md_subpel_from_controls(const SubpelControls *in, MdSubpelControls *out) {
    out->enabled              = in->a[0];
    out->forced_stop          = in->a[1];
    out->search_type          = in->a[2];
    out->pruned               = in->a[3];
    out->iterations           = (int32_t)in->b[0];
    out->flat_threshold       = (int32_t)in->b[1];
    out->early_exit_weight    = in->c;
    out->stop_percent         = in->d;
    out->prune_level          = in->e[0];
    out->mv_cost_level        = in->e[0];
    out->zero_mv_early_out    = in->e[1];
    out->early_out_bsize      = in->e[2];
    out->mvp_distortion_level = in->e[3];
    out->fullpel_bias_percent = (int32_t)in->f[1];
}

void md_pme_subpel_from_controls(const SubpelRefineControls *in, MdSubpelControls *out) {
    out->enabled              = in->a[0];
    out->forced_stop          = in->a[1];
    out->search_type          = in->a[2];
    out->pruned               = in->a[3];
    out->iterations           = (int32_t)in->b;
    out->flat_threshold       = (int32_t)in->c;
    out->stop_percent         = in->d;
    out->early_exit_weight    = (uint8_t)in->e;
    out->prune_level          = in->f;
    out->mv_cost_level        = in->f;
    out->zero_mv_early_out    = 0;
    out->early_out_bsize      = 0;
    out->mvp_distortion_level = 0;
    out->fullpel_bias_percent = (int32_t)in->g[1];
}

void set_inter_picture_controls(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    ppcs->interp_filter           = (uint8_t)ppcs->frm_hdr.interpolation_filter;
}

void set_inter_pass_controls(const PictureControlSet *pcs, ModeDecisionContext *ctx) {
    (void)pcs;
    const MdControls &c  = ctx->ctrls;
    MdInterContext   &in = ctx->inter;
    set_inject_controls(c, in.inject);
    set_compound_controls(c, in.compound);
    set_motion_mode_controls(c, in.motion);
    set_pruning_table(c, in.pruning);
    set_refine_controls(c, in.refine);
    md_subpel_from_controls(&c.subpel, &in.subpel);
    set_pme_controls(c, in.pme);
    in.pme_enable = c.search_c.enabled;
    // Every pass narrows a block's references to the candidates motion
    // estimation kept for it (the light second pass only at this level):
    // where estimation kept them all, the list holds the picture's
    // references; where it dropped some, they are not tried again.
    in.me_cand_list_level = 3;
    // The OBMC full-pel refinement reads its iteration count, neighbour
    // pattern and block-size limit from the context.
    ctx->obmc_max_size            = in.motion.obmc_max_side;
    ctx->obmc_refine_iterations   = c.obmc.level ? c.obmc.refine_iterations : 0;
    ctx->obmc_refine_8_neighbours = c.obmc.level ? c.obmc.refine_8_neighbours : 0;
    // Per-sample SAD below which a pair's two predictions count as alike and
    // the masked compound search is skipped.
    ctx->compound_similarity_threshold = c.compound.masked_similarity;
}

} // extern "C"
