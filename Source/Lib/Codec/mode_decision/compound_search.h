/*
 * Mask searches of mode decision: the wedge index and sign of a wedge
 * compound, the mask type of a difference-weighted compound and the wedge
 * index of a wedge inter-intra block, with the curve-fit model of rate and
 * distortion they use; and the kernels they call.
 */
#ifndef RYX_COMPOUND_SEARCH_H
#define RYX_COMPOUND_SEARCH_H

#include <stdint.h>

#include "common/definitions.h"
#include "dsp/kernel_ptr.h"
#include "dsp/md_kernels.h"
#include "prediction/inter_masks.h"
#include "common/md_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct ModeDecisionContext;

int64_t ryx_aom_sse_c(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                      int32_t height);
extern RYX_KERNEL(int64_t(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                          int32_t height)) ryx_aom_sse;
int64_t ryx_aom_highbd_sse_c(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride,
                             int32_t width, int32_t height);
extern RYX_KERNEL(int64_t(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t width,
                          int32_t height)) ryx_aom_highbd_sse;

/* Curve-fit model of the rate and distortion of coding a residual of the
 * given sse over `samples` samples; rate and dist may be null. */
void model_rd_from_sse(const struct PictureControlSet *pcs, BlockSize bsize, int64_t sse, int32_t samples,
                       int32_t *rate, int64_t *dist, const struct ModeDecisionContext *ctx, uint32_t rdmult);
void curve_fit_rd_lookup(BlockSize bsize, double mse, double xqr, double *rate_f, double *dist_f);
int32_t sse_norm_category(double mse);

/* The mask parameters of a wedge (type 2) or difference-weighted (type 3)
 * candidate from the single predictions p0, p1 (block-sized, stride = width;
 * 16-bit samples in 16-bit mode), r1 = source - p1 and d10 = p1 - p0. */
void md_masked_compound_search(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                               ModeDecisionCandidate *cand);
void search_masked_compound_params(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                   InterInterCompoundData *comp, BlockSize bsize, const uint8_t *p0,
                                   const uint8_t *p1, const int16_t *r1, const int16_t *d10);
void pick_wedge_params(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                       InterInterCompoundData *comp, BlockSize bsize, const uint8_t *p0, const int16_t *r1,
                       const int16_t *d10);
int64_t pick_wedge_sign_and_index(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                  BlockSize bsize, const uint8_t *p0, const int16_t *r1, const int16_t *d10,
                                  int8_t *best_sign, int8_t *best_index);
void pick_diffwtd_mask_type(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                            InterInterCompoundData *comp, BlockSize bsize, const uint8_t *p0, const uint8_t *p1,
                            const int16_t *r1, const int16_t *d10);
/* The wedge of the lowest cost (the first of equal ones); returns that cost,
 * INT64_MAX when no index was tried. */
int64_t pick_interintra_wedge(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx, BlockSize bsize,
                              const int16_t *residual, const int16_t *diff, int8_t wedge_sign, int8_t *best_index);
/* The model over the planes first..last of source against prediction (the
 * same pointers for every plane). Returns dist. */
int64_t *estimate_inter_rd_from_sse(const struct PictureControlSet *pcs, struct ModeDecisionContext *ctx,
                                    BlockSize bsize, int32_t width, int32_t height, const uint8_t *src,
                                    int32_t src_stride, const uint8_t *pred, int32_t pred_stride, int32_t first_plane,
                                    int32_t last_plane, int32_t unused0, int32_t unused1, int32_t *rate,
                                    int64_t *dist, int32_t *plane_rate, int64_t *plane_sse, int64_t *plane_dist);

#ifdef __cplusplus
}
#endif

#endif
