/*
 * Turns the encoder preset and a picture's place in its prediction hierarchy into the TPL settings
 * that the model and later stages read. For each picture, set_picture_tpl_controls gathers the
 * inputs, picks a level and has set_tpl_controls rebuild the control block from zero. That reset
 * also wipes the extended options, so set_tpl_ext_options has to run after it. set_tpl_use_flags
 * then reads the enable switch and the layer limit, where a limit of -1 means that no layer is
 * excluded.
 */
#include "rate_control/tpl_controls.h"

#include <string.h>

#include <algorithm>

#include "common/definitions.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

// Level 2 is not chosen here, although max_layer handles it.
extern "C" uint8_t tpl_level(uint8_t tpl_enabled, int8_t enc_mode) {
    if (!tpl_enabled)
        return 0;
    return enc_mode <= 5 ? 1 : enc_mode <= 8 ? 3 : 4;
}

// Gives the row number for set_tpl_ext_options; only rows 1, 4 and 5 are reached through it.
extern "C" uint8_t tpl_ext_level(int8_t enc_mode) { return enc_mode <= 2 ? 1 : enc_mode <= 7 ? 4 : 5; }

namespace {

// Maximum TPL layer of a picture for levels 2 to 4.
int8_t max_layer(uint8_t level, const TplPictureInfo *p) {
    const uint32_t h = p->hierarchical_levels;
    if (level == 2)
        return p->is_intra ? -1 : (h == 5 ? 4 : 3);
    if (level == 3)
        return h == 5 ? 4 : 3;
    const bool low_res = p->input_resolution <= 2;
    if (h == 5)
        return p->is_intra ? 2 : (low_res ? 3 : 1);
    if (h == 4)
        return p->is_intra ? 2 : (low_res ? 2 : 1);
    return p->is_intra ? 3 : (low_res ? 2 : 0);
}

// Also normalises the limit in *m: one that is negative or not below the hierarchy depth excludes
// nothing and becomes -1. Otherwise the factor grows with the number of excluded layers.
double adjust_factor(const TplPictureInfo *p, int8_t *m) {
    const uint32_t h = p->hierarchical_levels;
    const int      t = p->tpl_lookahead_mini_gops;
    double         factor;
    if (*m < 0 || (int)h <= *m) {
        *m     = -1;
        factor = (t || p->is_intra) ? 0.0 : (h <= 2 ? 0.4 : h == 3 ? 0.8 : 1.6);
    } else {
        // With 4 hierarchical levels and a limit of 2, two layers are excluded and the factor is
        // 2.4; without lookahead mini-GOPs it becomes 3.0, and under VBR 3.75 is capped back to
        // 3.0.
        switch (h - *m) {
        case 1: factor = h <= 2 ? 0.4 : h == 3 ? 0.8 : 1.6; break;
        case 2: factor = h <= 2 ? 0.6 : h == 3 ? 1.2 : 2.4; break;
        case 3: factor = h <= 3 ? 1.4 : 2.8; break;
        case 4: factor = 4.0; break;
        case 5: factor = 6.0; break;
        default: factor = 0.0; break;
        }
        if (t == 0)
            factor *= 1.25;
    }
    if (p->rate_control_mode == RC_MODE_VBR)
        factor = std::min(3.0, factor * 1.25);
    return factor;
}

} // namespace

extern "C" uint8_t set_tpl_controls(TplControls *ctrls, const TplPictureInfo *pic, uint8_t level, uint32_t width,
                                    uint32_t height) {
    uint8_t block_size = 0;
    // A level outside 1 to 4 leaves the size at 0, meaning TPL is off. At level 4 the shorter side
    // decides: 1280x720 gets 32, 1024x576 gets 16.
    if (level >= 1 && level <= 4)
        block_size = (level == 4 && std::min(width, height) >= 720) ? 32 : 16;
    if (!ctrls || !pic)
        return block_size;
    memset(ctrls, 0, sizeof(*ctrls));
    if (block_size == 0)
        return 0;
    ctrls->tpl_enable     = 1;
    ctrls->tpl_block_size = block_size;
    int8_t m              = level == 1 ? -1 : max_layer(level, pic);
    ctrls->tpl_adjust_factor = adjust_factor(pic, &m);
    // Stored after adjust_factor, which may have changed the limit to -1.
    ctrls->tpl_max_layer     = m;
    return block_size;
}

extern "C" void set_tpl_ext_options(TplControls *c, uint8_t level, uint8_t input_resolution) {
    static const struct {
        uint8_t compute_rate, layer_qindex, skip_intra_top, intra_mode_end, coeff_shape_r, use_pred_sad, large_block,
            subsample_tx, subpel_depth, subpel_search_option;
    } rows[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 3, 0},  {1, 1, 0, 12, 0, 0, 0, 0, 1, 0}, {0, 0, 1, 12, 1, 1, 0, 0, 1, 0},
        {0, 0, 1, 0, 1, 1, 0, 0, 1, 4},  {0, 0, 1, 0, 1, 1, 0, 0, 3, 4},  {0, 0, 1, 0, 1, 1, 1, 2, 3, 4},
    };
    // An unknown level falls back to row 0. Only row 1 sets compute_rate, which makes
    // tpl_propagate_block add its rate correction.
    const auto &r                = rows[level < 6 ? level : 0];
    c->tpl_compute_rate          = r.compute_rate;
    c->tpl_layer_qindex          = r.layer_qindex;
    c->tpl_skip_intra_top_layer  = r.skip_intra_top;
    c->tpl_intra_mode_end        = r.intra_mode_end;
    // The shape follows the resolution where the row says so.
    c->tpl_coeff_shape           = r.coeff_shape_r ? (input_resolution > 2 ? 2u : 1u) : 0u;
    c->tpl_use_pred_sad          = r.use_pred_sad;
    c->tpl_large_block           = r.large_block;
    c->tpl_subsample_tx          = r.subsample_tx;
    c->tpl_subpel_depth          = r.subpel_depth;
    c->tpl_subpel_search_option  = r.subpel_search_option;
}

namespace ryx {

void set_picture_tpl_controls(const SequenceControlSet *scs, PictureParentControlSet *p) {
    TplPictureInfo info{};
    info.hierarchical_levels     = p->hierarchical_levels;
    info.is_intra                = ryx::is_intra_slice(p);
    info.input_resolution        = scs->input_resolution;
    info.tpl_lookahead_mini_gops = scs->tpl_lookahead_mini_gops;
    info.rate_control_mode       = (uint8_t)scs->static_config.rate_control_mode;
    // The extended options are cleared with the controls below, so they count as not set until
    // filled again.
    p->tpl_ext_options_set       = 0;
    // A parent taken again from the pool holds the search of its last
    // picture: this picture has been searched in no group yet.
    p->tpl_search_reusable = 0;
    // The block size follows the sequence's maximum luma size, not this picture's own.
    set_tpl_controls(&p->tpl_ctrls, &info, tpl_level(scs->tpl_enabled, scs->static_config.enc_mode),
                     scs->max_input_luma_width, scs->max_input_luma_height);
}

} // namespace ryx

extern "C" void set_tpl_use_flags(PictureParentControlSet *p) {
    const TplControls &t = p->tpl_ctrls;
    const uint32_t     l = p->temporal_layer_index, h = p->hierarchical_levels;
    const bool         intra = ryx::is_intra_slice(p);
    uint8_t           *f     = p->tpl_is_valid;
    f[0] = f[1] = f[2] = f[3] = 0;
    // Pictures above the layer limit use no TPL results, so all four flags stay 0.
    if (!t.tpl_enable || (t.tpl_max_layer >= 0 && l > (uint32_t)t.tpl_max_layer))
        return;
    f[0] = 1;
    // At 5 levels f[2] covers layers 0 to 3, at 4 levels layers 0 to 2. h - 2 cannot wrap in this
    // branch.
    if (h == 5 || h == 4) {
        f[1] = 1;
        f[2] = l <= h - 2;
        f[3] = l == 0;
    } else if (h == 3) {
        f[1] = 1;
        f[2] = l <= 1;
        f[3] = l <= 1 && intra;
    } else {
        // With shallow hierarchies only the base layer gets the second and third flags.
        f[1] = f[2] = l == 0;
        f[3]        = l == 0 && intra;
    }
}
