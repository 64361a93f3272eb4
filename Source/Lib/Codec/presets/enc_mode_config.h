/*
 * Preset feature levels: pure getters that turn the preset and a sequence's
 * or picture's attributes into tool levels, and the expanders of levels
 * into controls.
 */
#ifndef RYX_ENC_MODE_CONFIG_H
#define RYX_ENC_MODE_CONFIG_H

#include <stdint.h>

#include "presets/enc_mode_controls.h"
#include "presets/md_controls.h"
#include "motion/me_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Preset P, rtc R, screen-content mode scm, input resolution class C. */
uint8_t disallow_4x4_blocks(int8_t enc_mode);
uint8_t disallow_8x8_blocks(int8_t enc_mode, uint8_t rtc, uint8_t screen_content_mode);
/* Restriction level from preset, base-layer flag, complexity class K and rtc. */
uint8_t block_size_restriction_level(int8_t enc_mode, uint8_t is_base, uint8_t complexity_class, uint8_t rtc);


/* Expands a level; a null record only fills the three outputs that size
 * block storage (4x4 flag, 8x8 flag, minimum block size). A level it does
 * not know leaves the record and the outputs as they were. */
void set_block_size_restriction_controls(BlockSizeRestrictionControls *ctrls, uint8_t level, uint8_t *out_4x4,
                                         uint8_t *out_8x8, uint8_t *out_min_size);

/* The motion-field projection flag: the "enable-mfmv" setting when not -1,
 * else from the preset. */
uint8_t derive_enable_mfmv_flag(int8_t enable_mfmv, int8_t enc_mode, uint8_t rtc, uint8_t input_resolution);

/* Whether motion estimation evaluates 8x8 blocks, and whether loop
 * restoration can run (its Wiener and self-guided levels); these also size
 * the per-picture storage. */
uint8_t me_8x8_blocks_enabled(int8_t enc_mode, uint8_t rtc, uint8_t input_resolution);
uint8_t wiener_level(int8_t enc_mode, uint8_t input_resolution, uint8_t not_top, uint8_t avif, uint8_t all_intra,
                     uint8_t rtc);
uint8_t self_guided_level(int8_t enc_mode, uint8_t input_resolution, uint8_t fast_decode, uint8_t avif);
/* A setting other than -1 is returned as it is. */
uint8_t restoration_enabled(int8_t enc_mode, int32_t setting, uint8_t input_resolution, uint8_t fast_decode,
                            uint8_t avif, uint8_t all_intra, uint8_t rtc);


/* Getters of the picture and sequence levels (P preset, R rtc, C resolution class). */
uint8_t  me_16x16_blocks_enabled(void);
uint16_t max_md_candidates(int8_t enc_mode);
uint8_t  filter_intra_level(int8_t enc_mode);
uint8_t  md_buffered_tool_level(int8_t enc_mode); /* inter-compound level */
uint8_t  md_block_buffer_tool_flag(int8_t enc_mode, uint8_t is_base, uint8_t after_cut); /* inter-intra level */
uint8_t  md_qindex_tool_level(int8_t enc_mode, uint32_t qp, uint8_t md_sequence_mode); /* OBMC level */
uint8_t  md_preset_tool_flag(int8_t enc_mode, uint8_t is_intra, uint8_t is_base, uint8_t screen); /* CDF update */
uint8_t  md_bitdepth_preset_flag(int8_t enc_mode, uint32_t bit_depth);
uint8_t  gm_preset_level(int8_t enc_mode, uint8_t allowed);
/* A threshold v scales as (num x v + den / 2) / den. */
void     qp_threshold_ratio(uint8_t enabled, uint32_t *numerator, uint32_t *denominator, uint32_t qp);
uint32_t qp_scale_threshold(uint8_t enabled, uint32_t qp, uint32_t value);

/* Control setters of the picture-level tools. */
void set_gm_controls(GmControls *ctrls, uint8_t level, uint8_t resolution_class);
void set_intrabc_controls(IntraBcControls *ctrls, uint8_t level, uint8_t screen, int8_t enc_mode, uint16_t sb_size);
void set_palette_controls(PaletteControls *ctrls, uint8_t level);
void set_cdef_controls(CdefControls *ctrls, uint8_t level, uint8_t temporal_layer, uint8_t is_top);
void set_cdef_search_controls(CdefSearchControls *ctrls, uint8_t level);
void set_wiener_controls(WienerControls *ctrls, uint8_t level);
void set_self_guided_controls(SelfGuidedControls *ctrls, uint8_t level);
/* The picture's restoration search controls (the record the search reads) from the two control records. */
void copy_restoration_search_controls(struct AV1Common *cm, const WienerControls *wn, const SelfGuidedControls *sg);
void set_dlf_controls(DlfControls *ctrls, uint8_t level, uint8_t temporal_layer);
/* The parent picture's deblocking controls from the level's controls. */
void dlf_picture_controls(const DlfControls *ctrls, struct DlfPictureControls *picture);
void set_cdf_update_controls(CdfControls *ctrls, uint8_t level, uint8_t is_intra);
void set_prehme_controls(PreHmeControls *ctrls, uint8_t level);
void set_hme_prune_controls(HmePruneControls *ctrls, uint8_t level);
void set_me_sa_adjust_controls(MeSaAdjustControls *ctrls, uint8_t level, uint8_t hme_l1, uint8_t hme_l2);
void set_me_search_skip_controls(MeSearchSkipControls *ctrls, uint8_t level);
void set_me_exit_controls(MeExitControls *ctrls, uint8_t level);

#ifdef __cplusplus
}
#endif

/* The operations on pictures and sequences. */
#include "picture/pcs.h"
#include "motion/me_context.h"

#ifdef __cplusplus
extern "C" {
#endif

uint8_t gm_level(const PictureParentControlSet *ppcs, uint8_t allowed);
/* Deblocking level of a child picture and its refinement mode. */
uint8_t dlf_level(const PictureControlSet *pcs, int8_t enc_mode, uint8_t not_top, uint8_t fast_decode,
                  uint8_t resolution_class, uint8_t rtc, uint8_t is_base, uint8_t *refine_mode);
/* Refinement by the references' skip share (pictures above the base layer). */
uint8_t dlf_level_refine(const PictureControlSet *pcs, uint8_t level, uint8_t mode);
/* Whether the reference (list, index) has the picture's size. */
uint8_t is_reference_same_size(const PictureParentControlSet *ppcs, uint32_t list, uint32_t index);

/* The sequence-header tool switches, from the configuration and the preset. */
void set_sequence_tool_flags(SequenceControlSet *scs);
/* Sets the eight decimation flags of a new parent picture to 1. */
void reset_decimation_flags(PictureParentControlSet *ppcs);
void set_picture_decision_signals(const SequenceControlSet *scs, PictureParentControlSet *ppcs);
void set_me_signals(const SequenceControlSet *scs, const PictureParentControlSet *ppcs, MeContext *me);
void set_tf_me_signals(const PictureParentControlSet *ppcs, MeContext *me);

/* Steps of the child picture's signals shared with the mode-decision levels. */
void set_mfmv_signals(const SequenceControlSet *scs, PictureControlSet *pcs);
void set_cdf_signals(const SequenceControlSet *scs, PictureControlSet *pcs);
void set_frame_tool_signals(const SequenceControlSet *scs, PictureControlSet *pcs); /* steps 3 to 7 */
void set_dlf_signals(const SequenceControlSet *scs, PictureControlSet *pcs);
/* One frame context per superblock; on failure the storage stays null,
 * update_any_cdf and its three flags are cleared and 0x80001000 is returned. */
int32_t alloc_sb_frame_contexts(PictureControlSet *pcs, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
