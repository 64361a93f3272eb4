/* The quantizer of one picture: the constant-quantizer and constant-rate-factor
 * derivations and the rate model of VBR and CBR. */
#ifndef RYX_PICTURE_QINDEX_H
#define RYX_PICTURE_QINDEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct PictureParentControlSet;

/* The layer-dependent qindex of a picture without look-ahead data, from the
 * reference qindex r. */
int32_t derive_cqp_qindex(struct PictureControlSet *pcs, int32_t r);

/* Base qindex, picture qp and chroma delta-q of a picture in mode 0. */
void crf_picture_qindex(struct PictureControlSet *pcs);

#ifdef __cplusplus
}

namespace ryx {
/* A base-layer inter picture's mean motion distortion into the rate-control
 * state (the previous one kept beside it). */
void mean_me_distortion(PictureParentControlSet *p);
/* Base qindex and qp of a VBR or CBR picture; a new picture (not a re-run)
 * first sets up its group budgets and target. */
void rate_model_picture_qindex(PictureControlSet *pcs, bool new_picture);
} // namespace ryx
#endif

#endif
