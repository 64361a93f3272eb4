/*
 * Rate tables of mode decision: every rate (1/512 bit units) that candidate
 * decisions are priced with, derived from the adaptive CDFs of a frame
 * context. Owned by every picture control set and every mode-decision
 * context.
 */
#ifndef RYX_MD_RATE_ESTIMATION_H
#define RYX_MD_RATE_ESTIMATION_H

#include <stdint.h>

#include "entropy/frame_context.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MV_COMPONENT_RATE_ENTRIES 32767 /* component values -16383..16383 */

/* Coefficient rates of one transform-size context and plane type (970 entries). */
typedef struct CoeffRates {
    int32_t txb_skip_rate[13][2];     /* index 1: the block has no coefficients */
    int32_t base_eob_rate[4][3];      /* last coefficient's level 1, 2, 3 or more */
    int32_t base_rate[42][8];         /* levels 0..3; 4 + k: saving of lowering level k */
    int32_t eob_extra_rate[22][2];    /* by end-of-block token, as the CDFs are stored: 3..11 are read */
    int32_t dc_sign_rate[3][2];       /* DC sign 0, 1 */
    int32_t level_range_rate[21][26]; /* 0..12 levels 3..15+; 13..25 savings of lowering */
} CoeffRates;

typedef struct MdRateEstimationContext {
    int32_t    partition_rate[20][10];
    int32_t    partition_vert_alike_rate[20][2];
    int32_t    partition_horz_alike_rate[20][2];
    int32_t    partition_vert_alike_128_rate[20][2];
    int32_t    partition_horz_alike_128_rate[20][2];
    int32_t    skip_mode_rate[3][2];
    int32_t    new_mv_rate[6][2];
    int32_t    zero_mv_rate[2][2];
    int32_t    ref_mv_rate[6][2];
    int32_t    drl_mode_rate[3][2];
    int32_t    interp_filter_rate[16][3];
    int32_t    motion_mode_rate[22][3];
    int32_t    obmc_rate[22][2];
    int32_t    mv_joint_rate[4];
    int32_t    mv_rate_low_precision[2][MV_COMPONENT_RATE_ENTRIES];
    int32_t    mv_rate_high_precision[2][MV_COMPONENT_RATE_ENTRIES];
    int32_t   *mv_component_rate_centre[2]; /* entry of value 0 of the arrays in use: row, column */
    int32_t    dv_component_rate[2][MV_COMPONENT_RATE_ENTRIES];
    int32_t    dv_joint_rate[4];
    int32_t    compound_mode_rate[8][8];
    int32_t    compound_type_rate[22][2];
    int32_t    single_ref_rate[3][6][2];
    int32_t    comp_ref_type_rate[5][2];
    int32_t    uni_comp_ref_rate[3][3][2];
    int32_t    comp_ref_rate[3][3][2];
    int32_t    comp_bwdref_rate[3][2][2];
    int32_t    compound_idx_rate[6][2];
    int32_t    comp_group_idx_rate[6][2];
    int32_t    comp_inter_rate[5][2];
    int32_t    wedge_idx_rate[22][16];
    int32_t    interintra_rate[4][2];
    int32_t    wedge_interintra_rate[22][2];
    int32_t    interintra_mode_rate[4][4];
    int32_t    intrabc_rate[2];
    int32_t    intra_inter_rate[4][2];
    int32_t    filter_intra_rate[22][2];
    int32_t    filter_intra_mode_rate[5];
    int32_t    kf_y_mode_rate[5][5][13];
    int32_t    y_mode_rate[4][13];
    int32_t    uv_mode_rate[2][13][14];
    int32_t    angle_delta_rate[8][7];
    int32_t    cfl_alpha_rate[8][2][16];
    int32_t    palette_y_size_rate[7][7];
    int32_t    palette_uv_size_rate[7][7];
    int32_t    palette_y_color_rate[7][5][8];
    int32_t    palette_uv_color_rate[7][5][8];
    int32_t    palette_y_mode_rate[7][3][2];
    int32_t    palette_uv_mode_rate[2][2];
    int32_t    restoration_type_rate[3];
    int32_t    wiener_restore_rate[2];
    int32_t    sgrproj_restore_rate[2];
    CoeffRates coeff_rates[5][2]; /* [transform-size context][plane type] */
    int32_t    eob_class_rate[7][2][2][11]; /* [eob size class][plane type][1-D class][token - 1] */
    int32_t    txfm_split_rate[21][2];
    int32_t    skip_rate[3][2];
    int32_t    tx_depth_rate[4][3][3];
    int32_t    intra_tx_type_rate[3][4][13][16];
    int32_t    inter_tx_type_rate[4][4][16];
} MdRateEstimationContext;

/* Worst rate of a symbol: the probability floor of 4 / 32768 gives 13 bits. */
#define MD_RATE_FLOOR_BITS 6656

struct PictureControlSet;
struct SuperBlock;

/* The rates of every symbol of one stored inverse CDF (the walk stops after
 * its 0 entry): rates[i], or rates[inv_map[i]] with a map. */
void ryx_av1_rates_from_cdf(int32_t *rates, const AomCdfProb *cdf, const int32_t *inv_map);

/* Mode-information rates (all but the MV, DV and coefficient tables); tables
 * of tools that are off, and every inter table of an intra-only picture,
 * keep what they held. */
void ryx_aom_estimate_syntax_rate(MdRateEstimationContext *rates, uint8_t is_intra_only,
                                  uint8_t filter_intra_enabled, uint8_t palette_allowed,
                                  uint8_t restoration_enabled, uint8_t intrabc_allowed, const FrameContext *fc);
/* Joint and component rates of the picture's precision (zero with the
 * picture's approximate inter rate), and the displacement-vector tables when
 * the picture allows IntraBC. */
void ryx_aom_estimate_mv_rate(struct PictureControlSet *pcs, MdRateEstimationContext *rates,
                              const FrameContext *fc);
/* coeff_rates and eob_class_rate. */
void ryx_aom_estimate_coefficients_rate(MdRateEstimationContext *rates, const FrameContext *fc);

/* One component array around its value-0 entry; precision -1 integer, 0 quarter, 1 eighth sample. */
void build_mv_component_rates(int32_t *centre, const NmvComponent *comp, int32_t precision);
/* The joint rates and both components (row into centres[0], column into centres[1]). */
void build_mv_rate_tables(int32_t *joint_rates, int32_t *const centres[2], const NmvContext *ctx,
                          int32_t precision);

/* Copies a record and points the copy's MV centres at its own arrays. */
void md_rate_tables_copy(MdRateEstimationContext *dst, const MdRateEstimationContext *src);

/* The modulating quantizer index of a superblock: its 64x64 byte, or for a
 * 128x128 superblock the mean of the bytes of the 64x64 blocks inside the picture. */
uint8_t sb_average_64x64_stat(const struct PictureControlSet *pcs, const struct SuperBlock *sb, uint8_t is_128);

#ifdef __cplusplus
}
#endif

#endif
