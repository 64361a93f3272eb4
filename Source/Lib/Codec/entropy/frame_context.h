/*
 * Frame context: every adaptive CDF that AV1 tile syntax is coded with. A CDF
 * of n symbols is n + 1 words: n inverse cumulative values (32768 minus the
 * cumulative probability, falling to 0) and one adaptation counter (0..32).
 * Arrays follow one another without gaps, last index fastest; a slot larger
 * than its alphabet keeps the counter at index n. The writer and the rate
 * estimator share this layout, and contexts are copied whole.
 */
#ifndef RYX_FRAME_CONTEXT_H
#define RYX_FRAME_CONTEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t AomCdfProb;

#define CDF_TX_SIZE_CONTEXTS 5
#define CDF_PLANE_TYPES 2
#define CDF_EOB_EXTRA_CONTEXTS 22
#define CDF_BLOCK_SIZES 22
#define CDF_PALETTE_BLOCK_SIZE_CONTEXTS 7
#define CDF_PALETTE_SIZES 7
#define CDF_PALETTE_COLOR_CONTEXTS 5
#define CDF_INTRA_MODES 13
#define CDF_PARTITION_CONTEXTS 20
#define CDF_DIRECTIONAL_MODES 8

/* One motion-vector component: 69 words. */
typedef struct NmvComponent {
    AomCdfProb classes_cdf[12];
    AomCdfProb class0_fp_cdf[2][5]; /* per class-0 bit */
    AomCdfProb fp_cdf[5];
    AomCdfProb sign_cdf[3];
    AomCdfProb class0_hp_cdf[3];
    AomCdfProb hp_cdf[3];
    AomCdfProb class0_cdf[3];
    AomCdfProb bits_cdf[10][3];
} NmvComponent;

/* Motion vectors, or IntraBC displacement vectors: 143 words. */
typedef struct NmvContext {
    AomCdfProb   joints_cdf[5];
    NmvComponent comps[2]; /* vertical first */
} NmvContext;

typedef struct FrameContext {
    /* Coefficients, chosen by quantizer bucket. */
    AomCdfProb txb_skip_cdf[CDF_TX_SIZE_CONTEXTS][13][3];
    AomCdfProb eob_extra_cdf[CDF_TX_SIZE_CONTEXTS][CDF_PLANE_TYPES][CDF_EOB_EXTRA_CONTEXTS][3];
    AomCdfProb dc_sign_cdf[CDF_PLANE_TYPES][3][3];
    AomCdfProb eob_flag_cdf16[CDF_PLANE_TYPES][2][6]; /* [.][0: 2-D class, 1: 1-D] */
    AomCdfProb eob_flag_cdf32[CDF_PLANE_TYPES][2][7];
    AomCdfProb eob_flag_cdf64[CDF_PLANE_TYPES][2][8];
    AomCdfProb eob_flag_cdf128[CDF_PLANE_TYPES][2][9];
    AomCdfProb eob_flag_cdf256[CDF_PLANE_TYPES][2][10];
    AomCdfProb eob_flag_cdf512[CDF_PLANE_TYPES][2][11];
    AomCdfProb eob_flag_cdf1024[CDF_PLANE_TYPES][2][12];
    AomCdfProb coeff_base_eob_cdf[CDF_TX_SIZE_CONTEXTS][CDF_PLANE_TYPES][4][4];
    AomCdfProb coeff_base_cdf[CDF_TX_SIZE_CONTEXTS][CDF_PLANE_TYPES][42][5];
    AomCdfProb coeff_br_cdf[CDF_TX_SIZE_CONTEXTS][CDF_PLANE_TYPES][21][5];
    /* Modes. */
    AomCdfProb newmv_cdf[6][3];
    AomCdfProb zeromv_cdf[2][3];
    AomCdfProb refmv_cdf[6][3];
    AomCdfProb drl_cdf[3][3];
    AomCdfProb inter_compound_mode_cdf[8][9];
    AomCdfProb compound_type_cdf[CDF_BLOCK_SIZES][3];
    AomCdfProb wedge_idx_cdf[CDF_BLOCK_SIZES][17];
    AomCdfProb interintra_cdf[4][3];
    AomCdfProb wedge_interintra_cdf[CDF_BLOCK_SIZES][3];
    AomCdfProb interintra_mode_cdf[4][5];
    AomCdfProb motion_mode_cdf[CDF_BLOCK_SIZES][4];
    AomCdfProb obmc_cdf[CDF_BLOCK_SIZES][3];
    AomCdfProb palette_y_size_cdf[CDF_PALETTE_BLOCK_SIZE_CONTEXTS][8];
    AomCdfProb palette_uv_size_cdf[CDF_PALETTE_BLOCK_SIZE_CONTEXTS][8];
    /* [palette size - 2][colour context], alphabet = palette size. */
    AomCdfProb palette_y_color_index_cdf[CDF_PALETTE_SIZES][CDF_PALETTE_COLOR_CONTEXTS][9];
    AomCdfProb palette_uv_color_index_cdf[CDF_PALETTE_SIZES][CDF_PALETTE_COLOR_CONTEXTS][9];
    AomCdfProb palette_y_mode_cdf[CDF_PALETTE_BLOCK_SIZE_CONTEXTS][3][3];
    AomCdfProb palette_uv_mode_cdf[2][3];
    AomCdfProb comp_inter_cdf[5][3];
    AomCdfProb single_ref_cdf[3][6][3];
    AomCdfProb comp_ref_type_cdf[5][3];
    AomCdfProb uni_comp_ref_cdf[3][3][3];
    AomCdfProb comp_ref_cdf[3][3][3];
    AomCdfProb comp_bwdref_cdf[3][2][3];
    AomCdfProb txfm_partition_cdf[21][3];
    AomCdfProb compound_index_cdf[6][3];
    AomCdfProb comp_group_idx_cdf[6][3];
    AomCdfProb skip_mode_cdfs[3][3];
    AomCdfProb skip_cdfs[3][3];
    AomCdfProb intra_inter_cdf[4][3];
    NmvContext nmvc;
    NmvContext ndvc; /* IntraBC */
    AomCdfProb intrabc_cdf[3];
    AomCdfProb seg_tree_cdf[9];
    AomCdfProb seg_pred_cdf[3][3];
    AomCdfProb seg_spatial_pred_cdf[3][9];
    AomCdfProb filter_intra_cdfs[CDF_BLOCK_SIZES][3];
    AomCdfProb filter_intra_mode_cdf[6];
    AomCdfProb switchable_restore_cdf[4];
    AomCdfProb wiener_restore_cdf[3];
    AomCdfProb sgrproj_restore_cdf[3];
    AomCdfProb y_mode_cdf[4][14];
    AomCdfProb uv_mode_cdf[2][CDF_INTRA_MODES][15]; /* [CfL allowed][luma mode] */
    /* 4 x block-size class (8x8 .. 128x128) + neighbour context; 4, 10, 10, 10, 8 symbols. */
    AomCdfProb partition_cdf[CDF_PARTITION_CONTEXTS][11];
    AomCdfProb switchable_interp_cdf[16][4];
    AomCdfProb kf_y_cdf[5][5][14];
    AomCdfProb angle_delta_cdf[CDF_DIRECTIONAL_MODES][8];
    AomCdfProb tx_size_cdf[4][3][4]; /* 2 symbols in category 0, else 3 */
    AomCdfProb delta_q_cdf[5];
    AomCdfProb delta_lf_multi_cdf[4][5];
    AomCdfProb delta_lf_cdf[5];
    AomCdfProb intra_ext_tx_cdf[3][4][CDF_INTRA_MODES][17]; /* set 0 unused; 7 or 5 symbols */
    AomCdfProb inter_ext_tx_cdf[4][4][17]; /* set 0 unused; 16, 12 or 2 symbols */
    AomCdfProb cfl_sign_cdf[9];
    AomCdfProb cfl_alpha_cdf[6][17];
} FrameContext;

#ifdef __cplusplus
}
#endif

#endif
