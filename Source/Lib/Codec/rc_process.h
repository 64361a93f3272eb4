/*
 * Rate-control stage: the per-picture quantizer of the constant-quantizer and
 * constant-rate-factor modes and the layer-dependent qindex of pictures
 * without look-ahead data.
 */
#ifndef RYX_RC_PROCESS_H
#define RYX_RC_PROCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;

/* The layer-dependent qindex of a picture without look-ahead data, from the
 * reference qindex r. */
int32_t derive_cqp_qindex(struct PictureControlSet *pcs, int32_t r);

/* Base qindex, picture qp and chroma delta-q of a picture in mode 0. */
void crf_picture_qindex(struct PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
