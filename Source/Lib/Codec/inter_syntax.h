/*
 * Inter elements of a block's mode information: motion-vector differences
 * (joint, classes, integer, fraction and high-precision bits), and the
 * intra-block-copy flag with its displacement vector.
 */
#ifndef RYX_INTER_SYNTAX_H
#define RYX_INTER_SYNTAX_H

#include <stdint.h>

#include "definitions.h"
#include "entropy_coding.h"
#include "frame_context.h"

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

#ifdef __cplusplus
}
#endif

#endif
