/*
 * Inter elements of a block's mode information: motion-vector differences
 * (joint, classes, integer, fraction and high-precision bits), and the
 * intra-block-copy flag with its displacement vector.
 */
#ifndef RYX_INTER_SYNTAX_H
#define RYX_INTER_SYNTAX_H

#include <stdint.h>

#include "common/definitions.h"
#include "entropy/entropy_coding.h"
#include "entropy/frame_context.h"
#include "prediction/inter_prediction.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MV_JOINT_* of AV1: which components of a difference are non-zero. */
enum { MV_JOINT_ZERO = 0, MV_JOINT_HNZVZ = 1, MV_JOINT_HZVNZ = 2, MV_JOINT_HNZVNZ = 3 };
/* Precision of a coded component: integer, quarter or eighth sample. */
enum { MV_PRECISION_INTEGER = -1, MV_PRECISION_QUARTER = 0, MV_PRECISION_EIGHTH = 1 };

#define MV_CLASSES 11

/* Class of z = |v| - 1: 0 below 16, else floor(log2(z >> 3)) up to 10; *offset = z minus the class base. */
int32_t ryx_av1_get_mv_class(int32_t z, int32_t *offset);
/* One non-zero component difference v at the precision. */
void write_mv_component(AomWriter *w, int32_t v, NmvComponent *comp, int32_t precision);
/* The difference of mv against ref: joint, then the row and the column component. */
void write_mv(AomWriter *w, Mv mv, Mv ref, NmvContext *ctx, int32_t precision);
/* use_intrabc, and when set the displacement against its reference at whole samples. */
void write_intrabc_info(FrameContext *fc, AomWriter *w, int32_t use_intrabc, Mv dv, Mv ref);

struct MacroBlockD;
struct MbModeInfo;
struct FinalBlockInfo;
struct PictureControlSet;
struct FrameHeader;

/* Motion-mode permission. */
enum { MOTION_ALLOWED_SIMPLE = 0, MOTION_ALLOWED_OBMC = 1, MOTION_ALLOWED_WARPED = 2 };

/* The eight neighbour reference counters of the block's above and left neighbours. */
void    ryx_aom_count_neighbor_refs(struct MacroBlockD *xd);
int32_t get_intra_inter_context(const struct MacroBlockD *xd);
int32_t get_comp_mode_context(const struct MacroBlockD *xd);
int32_t get_comp_reference_type_context(const struct MacroBlockD *xd);
/* Context of one reference decision from the counters: (a, b) are bit masks of the references summed. */
int32_t ref_count_context(const struct MacroBlockD *xd, uint32_t first_mask, uint32_t second_mask);
/* Whether AV1 can code the pair (r0, r1): any forward with any backward reference, or
 * LAST with LAST2, LAST3 or GOLDEN, or BWDREF with ALTREF. */
int32_t is_codable_ref_pair(int32_t r0, int32_t r1);
/* The reference syntax of a block; -1 (nothing written) for a pair AV1 cannot code. */
int32_t write_ref_frames(FrameContext *fc, const struct FrameHeader *fh, struct MacroBlockD *xd, AomWriter *w,
                         const struct MbModeInfo *mbmi);
void    write_is_inter(FrameContext *fc, AomWriter *w, const struct MacroBlockD *xd, int32_t is_inter);
void    write_inter_mode(FrameContext *fc, AomWriter *w, uint32_t mode, int16_t mode_ctx);
void    write_inter_compound_mode(FrameContext *fc, AomWriter *w, uint32_t mode, int16_t ctx);
void    write_drl_index(FrameContext *fc, AomWriter *w, uint32_t mode, const struct FinalBlockInfo *blk);
int32_t ryx_aom_motion_mode_allowed(const struct PictureControlSet *pcs, uint32_t num_proj_ref,
                                    uint32_t overlappable_count, BlockSize bsize, int8_t r0, int8_t r1,
                                    uint32_t mode);
int32_t is_interintra_allowed(BlockSize bsize, uint32_t mode, int8_t r0, int8_t r1);
int32_t get_comp_group_idx_context(const struct MacroBlockD *xd);

#ifdef __cplusplus
}
#endif

#endif
