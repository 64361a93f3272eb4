/*
 * The light-pass levels of a superblock: the picture's proposed levels are
 * lowered (towards the regular passes) for superblocks that look difficult,
 * from their motion-search statistics, their coded neighbours, the
 * co-located superblocks of the references and the first pass's result.
 */
#ifndef RYX_MD_LIGHT_PASS_LEVELS_H
#define RYX_MD_LIGHT_PASS_LEVELS_H

#include <stdint.h>

#include "mode_decision/md_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;

#define LIGHT_PD_LEVELS 6
#define LIGHT_PD_SHIFT_OFF 0xFFFF
#define LIGHT_PD_MV_OFF 0xFFFF

/* Detector controls of one light-PD0 level. */
typedef struct LightPd0Level {
    uint8_t  enabled;
    uint8_t  use_ref_info; /* 0 off; 1 any reference, 2 every one, else every one and the intra share */
    uint32_t var_th; /* 0x7FFFFFFF or more: off */
    uint32_t edge_dist_th;
    uint16_t nbr_shift;
} LightPd0Level;

/* Detector controls of one light-PD1 level. */
typedef struct LightPd1Level {
    uint8_t  enabled;
    uint8_t  use_ref_info;
    uint32_t cost_th_bits;
    uint32_t cost_th_lambda;
    uint32_t min_coeffs; /* compared on its low 16 bits */
    uint16_t max_mv;
    uint32_t var_th;
    uint32_t edge_dist_th;
    uint16_t nbr_shift;
} LightPd1Level;

/* Motion-only modes of the second pass without a first one. */
enum { LPD1_MODE_DETECTOR = 0, LPD1_MODE_ABSOLUTE = 1, LPD1_MODE_RELATIVE = 2 };

/* The levels' controls as the pass-signal set-up wrote them. */
void light_pd0_levels_of(const Lpd0Controls *c, LightPd0Level out[LIGHT_PD_LEVELS]);
void light_pd1_levels_of(const Lpd1Controls *c, LightPd1Level out[LIGHT_PD_LEVELS]);

/* Lowers ctx->light_pd0_level before the first pass. */
void adjust_light_pd0_level(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t pic_width_in_sb);
/* Lowers ctx->light_pd1_level after the first pass. */
void adjust_light_pd1_level(struct PictureControlSet *pcs, ModeDecisionContext *ctx, uint8_t rtc);
/* The second pass's level when the first pass did not run or ran at level 5. */
void set_light_pd1_level_without_pd0(struct PictureControlSet *pcs, ModeDecisionContext *ctx,
                                     uint32_t pic_width_in_sb, uint8_t rtc);

#ifdef __cplusplus
}
#endif

#endif
