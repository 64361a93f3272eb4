/*
 * The inter controls of a mode-decision pass (ctx->inter: injection,
 * compound, motion modes, reference pruning, motion refinement, sub-pel and
 * predictive search) taken from the pass's control records (ctx->ctrls),
 * which the level expanders fill. The control records are the one source;
 * the inter records are rewritten from them after every pass set-up.
 */
#ifndef RYX_MD_INTER_SIGNALS_H
#define RYX_MD_INTER_SIGNALS_H

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;
struct MdControls;
struct MdSubpelControls;
struct SubpelControls;
struct SubpelRefineControls;

void set_inter_pass_controls(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx);

/* Once per picture, before its passes: the interpolation filter mode
 * decision works with is the one the frame header codes (switchable: chosen
 * per block by the filter search of the passes). */
void set_inter_picture_controls(struct PictureControlSet *pcs);

/* The sub-pel settings of motion refinement and of the predictive search. */
void md_subpel_from_controls(const struct SubpelControls *in, struct MdSubpelControls *out);
void md_pme_subpel_from_controls(const struct SubpelRefineControls *in, struct MdSubpelControls *out);

#ifdef __cplusplus
}
#endif

#endif
