/*
 * Mode-decision feature levels: the picture's levels (once per picture, on
 * the mode-decision configuration thread), their expansion per superblock
 * and per pass into the context's control records (on the EncDec thread
 * that owns the context), and the expanders of every level.
 */
#ifndef RYX_MD_SIGNALS_H
#define RYX_MD_SIGNALS_H

#include <stdint.h>

#include "presets/enc_mode_config.h"
#include "presets/md_controls.h"
#include "mode_decision/md_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Class counts of the candidate stages, per row. */
extern const uint8_t md_cand_class_counts[MD_CAND_CLASS_ROWS][3];

/* Expanders; a level outside a table leaves its record unchanged (NSQ is
 * then disabled, the candidate count returns row 0). With a null record the
 * candidate-count and extra-candidate expanders only return their result. */
void    set_nsq_controls(MdControls *c, uint8_t level, uint8_t qp_scaling, uint32_t qp, uint8_t pd0);
void    set_nsq_exit_controls(MdControls *c, uint8_t level);
uint8_t set_md_candidate_count_controls(MdControls *c, uint8_t level);
uint8_t set_md_extra_candidates_controls(MdControls *c, uint8_t level);
/* f0 of levels 5 and 6 from the top-layer flag and the superblock statistics. */
void    set_inter_cand_controls(MdControls *c, uint8_t level, uint8_t rtc, uint8_t top, uint32_t q, uint32_t v,
                                uint32_t d64, uint8_t x0, uint8_t x1, uint8_t k, uint8_t one_ref_each_list,
                                uint8_t ref_pruning_flag);
void    set_txt_controls(MdControls *c, uint8_t level);
void    set_chroma_controls(MdControls *c, uint8_t level);
void    set_interp_filter_controls(MdControls *c, uint8_t level);
void    set_full_loop_controls(MdControls *c, uint8_t level);
void    set_warped_controls(MdControls *c, uint8_t level);
void    set_inter_controls_c(MdControls *c, uint8_t level);
void    set_compound_controls(MdControls *c, uint8_t level);
void    set_ref_pruning_controls(MdControls *c, uint8_t level);
void    set_spatial_sse_level(MdControls *c, uint8_t level);
void    set_rdoq_controls(MdControls *c, uint8_t level, uint8_t rtc);
void    set_md_exit_thresholds(MdControls *c, uint8_t level);
void    set_obmc_controls(MdControls *c, uint8_t level);
void    set_inter_intra_controls(MdControls *c, uint8_t level);
void    set_txs_controls(MdControls *c, uint8_t level);
void    set_filter_intra_controls(MdControls *c, uint8_t level);
void    set_coeff_shape_level(MdControls *c, uint8_t level);
void    set_md_search_controls_a(MdControls *c, uint8_t level);
void    set_md_search_controls_b(MdControls *c, uint8_t level);
void    set_md_search_controls_c(MdControls *c, uint8_t level);
void    set_subpel_controls(MdControls *c, uint8_t level, uint8_t rtc);
void    set_subpel_refine_controls(MdControls *c, uint8_t level);
void    set_residual_shortcut_controls(MdControls *c, uint8_t level);
void    set_intra_controls(MdControls *c, uint8_t level, uint8_t edge_variant);
void    set_cand_elimination_controls(MdControls *c, uint8_t level);
int32_t set_stage_skip_controls(MdControls *c, uint8_t level);
void    set_split_similarity_controls(MdControls *c, uint8_t level);
void    set_depth_refine_controls(MdControls *c, uint8_t level);
void    set_lpd0_controls(MdControls *c, uint8_t level, uint8_t hbd);
void    set_lpd1_controls(MdControls *c, uint8_t level);
/* The CfL trial of the last full-cost stage: 0 off, else on with an alpha
 * search reach of level - 1 (the first magnitudes always tried). */
void    set_cfl_controls(FullCostSettings *s, uint8_t level);
/* The CfL level of a regular second pass at a preset. */
uint8_t cfl_level(int8_t enc_mode);
/* Full-cost shortcuts: 0 none; 1 the N4 coefficient shape at the last
 * stage for slots whose earlier evaluation coded little and for blocks the
 * level marks low-distortion, with the chroma complexity guard. */
void    set_full_cost_shortcuts(ModeDecisionContext *ctx, uint8_t level);
uint8_t full_cost_shortcut_level(int8_t enc_mode);
/* Residual row subsampling of the full-cost search: 0 off; else on for
 * superblocks whose even and odd residual rows differ little. */
void    set_residual_subsampling_controls(ModeDecisionContext *ctx, uint8_t level);
uint8_t residual_subsampling_level(int8_t enc_mode);
/* The late chroma search of the regular second pass at a preset (0 early
 * search, 2 over the final list's chroma choices). */
uint8_t late_chroma_level(int8_t enc_mode);

/* Motion-search statistics of a superblock (averages over its 64x64 blocks
 * inside the picture, the largest variance). */
typedef struct SbMeStatistics {
    uint32_t d64;
    uint32_t d32;
    uint32_t d16;
    uint32_t d8;
    uint32_t variance;
    uint8_t  valid; /* the picture has motion-search statistics */
} SbMeStatistics;
void sb_me_statistics(const PictureControlSet *pcs, const ModeDecisionContext *ctx, SbMeStatistics *out);

/* Getters of the mode-decision levels. */
uint8_t md_extra_candidates_level(int8_t enc_mode, uint8_t is_intra);
/* Whether the pictures of a preset price inter candidates by the approximate MV rate. */
uint8_t approx_inter_rate_flag(int8_t enc_mode, uint8_t rtc);
uint8_t md_candidate_count_level(const SequenceControlSet *scs, int8_t enc_mode, uint8_t is_base, uint8_t rtc,
                                 uint8_t screen);
uint8_t nsq_level(const PictureControlSet *pcs, int8_t enc_mode, int8_t complexity_class, uint32_t qp);
uint8_t lpd0_level(const PictureControlSet *pcs, int8_t enc_mode);
/* 16 x the context's full lambda + 768 x (superblock size)^2, in 64 bits. */
uint64_t light_pd0_threshold(const SequenceControlSet *scs, const ModeDecisionContext *ctx);

void set_picture_md_signals(const SequenceControlSet *scs, PictureControlSet *pcs);
void set_sb_md_signals(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx);
void set_md_pass_signals(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx);
/* The NSQ controls of a pass over the context's superblock: the picture's
 * level, one higher on a quiet superblock, off in lossless pictures. */
void set_pass_nsq_controls(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx,
                           uint8_t pd0);
/* The named records the transform searches read, from the pass's level records. */
void apply_md_pass_controls(ModeDecisionContext *ctx);
void set_light_pd0_signals(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx);
void set_light_pd1_signals(PictureControlSet *pcs, ModeDecisionContext *ctx);
/* Per-superblock depth removal from its statistics (regular and real-time forms). */
void set_depth_removal(const SequenceControlSet *scs, const PictureControlSet *pcs, ModeDecisionContext *ctx,
                       uint8_t level);
void set_rtc_depth_removal(const SequenceControlSet *scs, const PictureControlSet *pcs, ModeDecisionContext *ctx,
                           uint8_t level);

#ifdef __cplusplus
}
#endif

#endif
