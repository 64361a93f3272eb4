/*
 * The mode-decision context: the whole working state of mode decision for the
 * superblock an EncDec thread is coding, sized once for the largest case and
 * reused for every superblock. Also the block record of one block-geometry
 * entry and the entry of the superblock's list of blocks to test.
 */
#ifndef RYX_MD_PROCESS_H
#define RYX_MD_PROCESS_H

#include <stdint.h>

#include "block_geometry.h"
#include "coding_unit.h"
#include "definitions.h"
#include "md_controls.h"
#include "md_rate_estimation.h"
#include "md_types.h"
#include "mvref.h"
#include "neighbor_arrays.h"
#include "pic_buffer_desc.h"
#include "rdoq.h"

#ifdef __cplusplus
extern "C" {
#endif

struct MacroBlockD;

/* Per transform block: luma 0..15, Cb 16..19, Cr 20..23. */
#define MD_TXB_SLOTS 24
#define MD_TXB_CB 16
#define MD_TXB_CR 20

/* Mode-decision result of one block-geometry entry. */
typedef struct MdBlock {
    struct MacroBlockD *mbd;
    /* Last reconstructed column (right edge) and row (bottom edge) of Y, Cb, Cr. */
    uint8_t            *right_edge[3];
    uint8_t            *bottom_edge[3];
    uint16_t           *right_edge_16bit[3];
    uint16_t           *bottom_edge_16bit[3];
    UdPictureBufferDesc *coeff_picture; /* 32-bit coefficients of the block's size */
    UdPictureBufferDesc *recon_picture;
    uint64_t            cost; /* own cost, then the best shape's total, then the depth decision's */
    uint64_t            own_cost; /* of the chosen candidate */
    uint64_t            total_rate; /* 1/512 bit */
    uint32_t            total_distortion;
    uint8_t             dc_context[MD_TXB_SLOTS]; /* what the coefficient-context arrays receive */
    uint16_t            eob[MD_TXB_SLOTS];
    uint8_t             tx_type[MAX_TX_BLOCKS_LUMA];
    uint8_t             tx_type_uv;
    uint16_t            y_has_coeff; /* bit t: luma transform block t has coefficients */
    uint8_t             u_has_coeff;
    uint8_t             v_has_coeff;
    struct PaletteInfo *palette_storage; /* allocated on first use */
    uint8_t             palette_allocated;
    uint8_t             palette_size[2];
    uint16_t            palette_colors[8]; /* luma palette of the chosen candidate */
    BlockModeInfo       mode_info;
    Mv                  pred_mv[2];
    uint32_t            overlappable_count;
    int16_t             inter_mode_ctx;
    uint16_t            mds_index;
    uint8_t             qindex;
    uint8_t             split_flag;
    uint8_t             drl_index;
    uint8_t             drl_ctx[4]; /* 255: no decision at that position */
    uint8_t             segment_id;
    uint32_t            partition; /* AV1 partition type */
    uint16_t            best_first_block; /* first block of the square's winning shape */
    uint8_t             left_partition_ctx; /* 255 when not set */
    uint8_t             above_partition_ctx;
    WarpedMotionParams  warp_params[2];
    uint32_t            coeff_info; /* bits 0..11 coefficient count, bit 12 has coefficients */
} MdBlock;

#define MD_COEFF_INFO_COUNT_MASK 0xFFFu
#define MD_COEFF_INFO_HAS_COEFF (1u << 12)

/* One entry of the superblock's test-block list. */
typedef struct MdTestBlock {
    uint32_t block_index; /* geometry index of the square */
    uint32_t shapes[GEOM_SHAPE_COUNT]; /* the first is the square's own shape */
    uint8_t  shape_count;
    uint8_t  refine; /* the depth refinement marked the block (tested value 2) */
} MdTestBlock;

/* Single-reference predictions of one list kept for the compound-type
 * search, keyed by motion vector (the Mv word). */
#define COMPOUND_STORE_ENTRIES 4
typedef struct CompoundPredictionStore {
    uint8_t  count;
    uint32_t keys[COMPOUND_STORE_ENTRIES];
    uint8_t *buf[COMPOUND_STORE_ENTRIES]; /* block-sized, 16-bit samples in 16-bit mode */
} CompoundPredictionStore;

/* One candidate under evaluation with its prediction. */
typedef struct ModeDecisionCandidateBuffer {
    ModeDecisionCandidate *cand;
    UdPictureBufferDesc   *prediction; /* superblock-sized, addressed by the block's origin in the superblock */
    uint8_t                valid_luma_pred; /* the prediction's luma matches the candidate */
    uint64_t               total_rate; /* accumulated rate, 1/512 bit */
} ModeDecisionCandidateBuffer;

/* Current tile's neighbour arrays, selected per superblock. */
typedef struct MdNeighborArrays {
    NeighborArray *recon[3]; /* 8-bit Y, Cb, Cr */
    NeighborArray *recon_16bit[3];
    NeighborArray *luma_coeff_ctx;
    NeighborArray *cr_coeff_ctx;
    NeighborArray *cb_coeff_ctx;
    NeighborArray *txfm_context;
    NeighborArray *partition_context;
} MdNeighborArrays;

typedef struct ModeDecisionContext {
    void (*destructor)(void *);
    ModeDecisionCandidate   *candidates;
    MdRateEstimationContext *rate_tables; /* the picture's, or own_rate_tables */
    MdRateEstimationContext *own_rate_tables; /* when rates are rebuilt per superblock */
    MdBlock                 *blocks; /* one per geometry entry */
    uint8_t                 *block_coded; /* the block holds a result */
    uint8_t                 *block_cost_valid; /* partition decisions may use its cost */
    uint32_t                 test_block_count;
    MdTestBlock             *test_blocks;
    uint8_t                 *test_block_split; /* per entry */
    uint8_t                 *split_allowed; /* per block, depth refinement */
    uint8_t                 *tested_blk;
    uint8_t                  neighbors_saved; /* set 0 saved into set 1 for the current square */
    MdNeighborArrays         neighbors;
    uint64_t                *fast_cost_array; /* per slot */
    uint64_t                *full_cost_array;
    uint64_t                *full_cost_ssim_array;
    uint32_t                 fast_lambda[2]; /* 8-bit, 10-bit */
    uint32_t                 full_lambda[2];
    uint32_t                 partition_lambda[2];
    SuperBlock              *superblock;
    MdBlock                 *current_block;
    const BlockGeometry     *current_geometry;
    uint8_t                  square_block;
    uint16_t                 blk_origin_x; /* in the picture */
    uint16_t                 blk_origin_y;
    uint32_t                 sb_origin_x;
    uint32_t                 sb_origin_y;
    uint32_t                 round_origin_x; /* multiple of 8 */
    uint32_t                 round_origin_y;
    uint8_t                  md_depth_mode; /* 0 8-bit, 1 16-bit, 2 both */
    uint8_t                  encoder_bit_depth;
    uint8_t                  qindex; /* of the superblock */
    uint8_t                  sb_average_64x64_stat;
    /* Transform and quantization controls. */
    RdoqControls             rdoq_ctrls;
    uint64_t                 three_quad_energy; /* energy a 64-sided transform does not code */
    int32_t                  coeff_shape; /* UD_TRANS_COEFF_SHAPE */
    int32_t                  md_stage; /* 3 = last stage */
    uint8_t                  rdoq_allowed;
    uint8_t                  md_stage_rdoq; /* RDOQ requested in the current stage */
    uint8_t                  update_txb_ctx; /* compute coefficient contexts and cumulative levels */
    uint8_t                  spatial_sse_allowed;
    uint8_t                  chroma_n4_simple;
    uint8_t                  chroma_n4_few_coeffs;
    uint8_t                  chroma_n4_few_coeffs_light;
    uint8_t                  chroma_complexity; /* 0 none, 1 both, 2 Cb, 3 Cr */
    int32_t                  ssim_mode; /* SSIM distortions when 1 or 3 */
    /* Coefficient contexts of the current transform block. */
    uint16_t                 luma_txb_skip_ctx;
    uint16_t                 luma_dc_sign_ctx;
    uint16_t                 cb_txb_skip_ctx;
    uint16_t                 cb_dc_sign_ctx;
    uint16_t                 cr_txb_skip_ctx;
    uint16_t                 cr_dc_sign_ctx;
    UdPictureBufferDesc     *input_sample16bit_buffer; /* the EncDec context's 16-bit superblock input */
    uint8_t                  input_16bit_packed;
    uint16_t                 tile_index;
    uint32_t                 pd_pass; /* 0 PD0, 1 PD1 */
    uint8_t                  sb_size;
    UdPictureBufferDesc     *tx_coeffs; /* 32-bit coefficients of the superblock */
    UdPictureBufferDesc     *residual16bit; /* shared by every slot */
    UdPictureBufferDesc     *recon; /* shared by every slot */
    uint8_t                  skip_recon; /* the first pass leaves the reconstruction arrays alone */
    uint16_t                 sb_index;
    uint32_t                 slot_count_full; /* slots of all three planes */
    uint32_t                 slot_count;
    uint8_t                  md_results_final; /* the encode pass is skipped */
    uint8_t                  pd1_depth_skip;
    uint8_t                  md_direct_output;
    uint16_t                 luma_coeff_offset; /* write offsets into the superblock's coefficient buffer */
    uint16_t                 chroma_coeff_offset;
    uint8_t                  light_pd0_level;
    uint8_t                  light_pd1_level;
    uint16_t                 block_count; /* geometry entries in use */
    uint32_t                 depth_bias_split; /* per mille */
    uint32_t                 depth_bias_parent;
    uint64_t                 quadrant_distortion[4]; /* TL, TR, BL, BR of the square's prediction */
    uint16_t                 min_half_eob[2]; /* horizontal, vertical halves; 0xFFFF when not measured */
    MdControls               ctrls; /* from the picture's levels, before every pass */
    /* Per superblock, from the encode pass of the first list-0 and list-1 references. */
    uint8_t                  ref_sb_flag_x[2];
    uint8_t                  ref_sb_flag_y[2];
    /* Inter prediction. */
    uint8_t                  hbd_md; /* 0 8-bit, 1 16-bit samples, 2 re-predicting with 16-bit samples */
    uint8_t                  is_16bit_repredict; /* the 16-bit pass over a block searched with 8-bit samples */
    uint8_t                  predict_chroma; /* mode decision predicts the chroma planes too */
    uint8_t                  pd1_chroma_selector; /* 1 both, 2 Cb, else Cr */
    uint8_t                  interp_filter_search;
    uint8_t                  filter_model_skip_rows; /* every second luma row above 16 rows */
    uint8_t                  filter_model_sse_only;
    uint8_t                  compound_model_rd;
    uint8_t                  interintra_model_rd;
    uint8_t                  obmc_max_size; /* larger blocks get no OBMC search target */
    UdPictureBufferDesc     *scratch_prediction;
    uint8_t                 *intrapred_buf[4]; /* luma intra predictions per inter-intra mode, stride = width */
    uint8_t                 *obmc_above_strips; /* luma, Cb at w x h, Cr at 2 w x h samples; stride = width */
    uint8_t                 *obmc_left_strips;
    uint8_t                  obmc_luma_ready;
    uint8_t                  obmc_chroma_ready;
    uint8_t                  obmc_luma_ready_16bit;
    int32_t                 *obmc_wsrc; /* width x height */
    int32_t                 *obmc_mask;
    CompoundPredictionStore  compound_store[2];
    uint8_t                 *pred0; /* the current single predictions (block-sized) */
    uint8_t                 *pred1;
    int16_t                 *residual1; /* source - pred1 */
    int16_t                 *diff10; /* pred1 - pred0 */
    uint32_t                 compound_similarity_threshold; /* per sample */
    /* Reference MVs of the block under evaluation, per reference-frame type. */
    RefMvStackEntry          ref_mv_stack[MV_REF_TYPES][MAX_REF_MV_STACK_SIZE];
    int16_t                  inter_mode_ctx[MV_REF_TYPES];
    uint8_t                  ref_frame_type_arr[MV_REF_TYPES]; /* the block's reference-type list */
    uint8_t                  tot_ref_frame_types;
    WarpSampleSet            wm_sample_info[SINGLE_REF_TYPES]; /* per single reference */
    uint32_t                 overlappable_neighbors;
    uint8_t                  mi_update_segment; /* the mode-info update also writes segment ids */
    uint8_t                  bypass_encdec_palette; /* pass marker of update_mi_map_enc_dec */
    uint8_t                  obmc_refine_iterations; /* of the OBMC full-pel refinement */
    uint8_t                  obmc_refine_8_neighbours;
    uint8_t                  light_mv_cost;
    /* Sub-pel searches per (list, reference): the centre error they record, and the earlier
     * error and MV the level reduction compares with. */
    int32_t                  subpel_centre_error[2][4];
    int32_t                  subpel_earlier_error[2][4];
    Mv                       subpel_earlier_mv[2][4];
    uint8_t                  subpel_level_reduction; /* 1: fewer levels near an earlier search */
    uint8_t                  subpel_reduction_percent;
    uint16_t                 subpel_mv_distance; /* eighth pels */
    uint8_t                 *compound_scratch[2]; /* a single prediction the full store cannot keep */
    /* Intra prediction of candidates. */
    uint8_t                  chroma_only; /* predict from plane 1 on */
    /* Set by the EncDec kernel. */
    struct EncDecContext    *ed_ctx; /* the owning thread's context */
    uint8_t                  large_picture; /* width or height 2048 or more */
    uint8_t                  pred_depth_only; /* PD1 tests only the depths PD0 predicted */
    /* Palette search, allocated by the EncDec kernel on first need: a general
     * buffer, MD_PALETTE_SLOTS records each with its colour-index map, and
     * their sizes. All present or all null. */
    uint8_t                 *palette_buffer;
    struct PaletteInfo      *palette_cand_array;
    uint8_t                 *palette_size_array;
} ModeDecisionContext;

#define MD_PALETTE_SLOTS 14
#define MD_PALETTE_BUFFER_BYTES 36864
#define MD_PALETTE_MAP_BYTES 4096

#ifdef __cplusplus
}
#endif

#endif
