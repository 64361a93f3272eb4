/*
 * Motion-vector rate estimates of the motion searches and the per-block-size
 * table of distortion kernels that the searches call.
 */
#ifndef RYX_MV_COST_H
#define RYX_MV_COST_H

#include <stdint.h>

#include "common/definitions.h"
#include "dsp/obmc_variance.h"
#include "dsp/sad.h"
#include "dsp/variance.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Limit of the component cost tables: they are indexable from -MV_COST_MAX to MV_COST_MAX. */
#define MV_COST_MAX 16384

typedef struct ryx_mv_cost_param {
    const Mv      *pred_mv; /* reference vector, eighth samples */
    int16_t        pred_fullmv[2]; /* the reference rounded to whole samples, x then y */
    uint8_t        cost_kind; /* 0 entropy, 1..4 the light forms, 5 and above free */
    const int32_t *joint_cost; /* 4 costs by joint class */
    const int32_t *comp_cost[2]; /* row (y) then column (x), each centred on 0 */
    int32_t        err_per_bit;
    int32_t        early_skip_permille;
    int32_t        sad_weight;
} ryx_mv_cost_param;

/* 0 both components zero, 1 only x non-zero, 2 only y non-zero, 3 both. */
int32_t ryx_av1_get_mv_joint(int32_t dx, int32_t dy);

/* Entropy cost of coding mv against ref; 0 without component tables. */
int64_t  ryx_av1_mv_err_cost(const Mv *mv, const Mv *ref, const int32_t *joint_cost,
                             const int32_t *const comp_cost[2], int32_t err_per_bit);
uint32_t ryx_av1_mv_err_cost_light(const Mv *mv, const Mv *ref);
/* The cost by the record's cost_kind. */
int64_t  ryx_av1_mv_err_cost_param(const Mv *mv, const ryx_mv_cost_param *param);

typedef struct MeFnEntry {
    RYX_KERNEL(RyxSadFn) sad;
    RYX_KERNEL(RyxVarianceFn) variance;
    RYX_KERNEL(RyxVarianceFn) variance_hbd10;
    RYX_KERNEL(RyxSubpixVarianceFn) subpel_variance;
    RYX_KERNEL(RyxSadX4dFn) sad_x4;
    RYX_KERNEL(RyxObmcSadFn) obmc_sad;
    RYX_KERNEL(RyxObmcVarianceFn) obmc_variance;
    RYX_KERNEL(RyxObmcSubpixVarianceFn) obmc_subpel_variance;
} MeFnEntry;

/* One entry per BlockSize, filled by ryx_av1_init_me_fn_table. */
extern MeFnEntry me_fn_table[BLOCK_SIZES_ALL];

/* Copies the current kernel pointers into me_fn_table; an entry is stored only
 * when it changes, so encoders that initialise with the same kernels never
 * write under each other. */
void ryx_av1_init_me_fn_table(void);

#ifdef __cplusplus
/* SSE4.1 and AVX2 forms of the predictive full-pel search of mode decision
 * (ryx_pme_sad_loop_kernel): blocks 4 to 128 wide (others scalar), reading
 * up to 12 reference samples past the block of the last position of a group
 * of eight positions. */
void ryx_pme_sad_loop_kernel_sse4_1(const ryx_mv_cost_param *cost_params, const uint8_t *src, uint32_t src_stride,
                                    const uint8_t *ref, uint32_t ref_stride, uint32_t block_height,
                                    uint32_t block_width, uint32_t *best_cost, int16_t *best_x, int16_t *best_y,
                                    int32_t start_x, int32_t start_y, int32_t area_w, int32_t area_h, int32_t step,
                                    int32_t base_x, int32_t base_y);
void ryx_pme_sad_loop_kernel_avx2(const ryx_mv_cost_param *cost_params, const uint8_t *src, uint32_t src_stride,
                                  const uint8_t *ref, uint32_t ref_stride, uint32_t block_height,
                                  uint32_t block_width, uint32_t *best_cost, int16_t *best_x, int16_t *best_y,
                                  int32_t start_x, int32_t start_y, int32_t area_w, int32_t area_h, int32_t step,
                                  int32_t base_x, int32_t base_y);
/* The scalar form, for the variants' unserved sizes. */
void ryx_pme_sad_loop_kernel_c(const ryx_mv_cost_param *cost_params, const uint8_t *src, uint32_t src_stride,
                               const uint8_t *ref, uint32_t ref_stride, uint32_t block_height, uint32_t block_width,
                               uint32_t *best_cost, int16_t *best_x, int16_t *best_y, int32_t start_x,
                               int32_t start_y, int32_t area_w, int32_t area_h, int32_t step, int32_t base_x,
                               int32_t base_y);
}
#endif

#endif
