/*
 * Services of mode decision and rate control that the EncDec kernel calls.
 * They are declared weak: until their owner provides them the call is
 * skipped and the effect is absent (no mode decision runs, the rate tables
 * keep what the picture had, no picture is re-encoded). A service that lands
 * replaces its line here by its own header.
 */
#ifndef RYX_ENC_DEC_SERVICES_H
#define RYX_ENC_DEC_SERVICES_H

#include <stdint.h>

#include "md_config_services.h"
#include "md_process.h"
#include "pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mode-decision context: built into a zero-filled record, destroyed by its destructor. */
RYX_SERVICE int32_t mode_decision_context_ctor(ModeDecisionContext *ctx, const SequenceControlSet *scs,
                                               uint8_t sb_size, int8_t enc_mode, uint16_t block_count,
                                               uint8_t encoder_bit_depth, uint8_t md_depth_mode,
                                               uint8_t content_class);
RYX_SERVICE void    md_context_segment_init(ModeDecisionContext *ctx, PictureControlSet *pcs,
                                            uint16_t tile_group_index, uint16_t segment_index);
RYX_SERVICE void    md_context_sb_init(ModeDecisionContext *ctx, PictureControlSet *pcs, uint8_t sb_qindex,
                                       uint8_t sb_stat);
RYX_SERVICE uint8_t sb_average_64x64_stat(const PictureControlSet *pcs, const SuperBlock *sb, uint8_t sb_128);
/* The superblock's blocks to test: all of them, or PD0's refinement. */
RYX_SERVICE void    build_sb_test_block_list(const SequenceControlSet *scs, PictureControlSet *pcs,
                                             ModeDecisionContext *ctx, uint8_t test_all);
RYX_SERVICE void    refine_pd1_depths(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx,
                                      uint16_t sb_index);
RYX_SERVICE void    md_copy_neighbor_arrays(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t src_set,
                                            uint32_t dst_set, uint32_t square_index);
RYX_SERVICE void    ryx_aom_mode_decision_sb(const SequenceControlSet *scs, PictureControlSet *pcs,
                                             ModeDecisionContext *ctx, const MdTestBlock *test_blocks);
/* A non-reference picture that the later stages leave uncoded. */
RYX_SERVICE bool    is_non_reference_skip(const PictureParentControlSet *ppcs);
/* The encode pass of a superblock. */
RYX_SERVICE void    ryx_aom_encode_sb(const SequenceControlSet *scs, PictureControlSet *pcs, SuperBlock *sb,
                                      uint32_t sb_index, uint32_t origin_x, uint32_t origin_y,
                                      struct EncDecContext *ctx);
/* Rate control's re-encode decision at the end of a picture. */
RYX_SERVICE void    check_recode(PictureControlSet *pcs, const SequenceControlSet *scs, uint8_t *recode);

#ifdef __cplusplus
}
#endif

#endif
