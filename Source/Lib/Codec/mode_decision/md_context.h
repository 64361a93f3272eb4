/*
 * The mode-decision context: the whole working state of mode decision for the
 * superblock an EncDec thread is coding, sized once for the largest case and
 * reused for every superblock. Also the block record of one block-geometry
 * entry and the entry of the superblock's list of blocks to test.
 */
#ifndef RYX_MD_CONTEXT_H
#define RYX_MD_CONTEXT_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "picture/superblock.h"
#include "common/definitions.h"
#include "prediction/intra_block.h"
#include "prediction/intra_prediction.h"
#include "presets/md_controls.h"
#include "mode_decision/md_common.h"
#include "mode_decision/md_inter_types.h"
#include "mode_decision/md_rate_estimation.h"
#include "common/md_types.h"
#include "prediction/mvref.h"
#include "common/neighbor_arrays.h"
#include "picture/pic_buffer_desc.h"
#include "mode_decision/rdoq.h"
#include "transform/txfm_common.h"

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

#define CAND_CLASS_TOTAL 4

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
 * search of one block, keyed by reference frame, global-motion use and
 * motion vector (the Mv word). Once full, a new prediction replaces the
 * oldest entry. */
#define COMPOUND_STORE_ENTRIES 4
typedef struct CompoundPredictionStore {
    uint8_t  count;
    uint32_t keys[COMPOUND_STORE_ENTRIES];
    uint8_t *buf[COMPOUND_STORE_ENTRIES]; /* block-sized, 16-bit samples in 16-bit mode */
    int8_t   refs[COMPOUND_STORE_ENTRIES]; /* reference frame of each entry */
    uint8_t  global[COMPOUND_STORE_ENTRIES]; /* predicted with the reference's global motion */
    uint8_t  next; /* the entry the next new prediction replaces once the store is full */
} CompoundPredictionStore;

/* One candidate under evaluation with its prediction. */
typedef struct ModeDecisionCandidateBuffer {
    void (*destructor)(void *);
    ModeDecisionCandidate *cand;
    UdPictureBufferDesc   *prediction; /* superblock-sized, addressed by the block's origin in the superblock */
    uint8_t                valid_luma_pred; /* the prediction's luma matches the candidate */
    uint64_t               total_rate; /* accumulated rate, 1/512 bit */
    /* Transform loop of the candidate; pictures addressed like the prediction. */
    UdPictureBufferDesc   *transform_coeffs; /* 32-bit: the dequantized coefficients */
    UdPictureBufferDesc   *residual; /* 16-bit */
    UdPictureBufferDesc   *quantized_coeffs; /* 32-bit */
    UdPictureBufferDesc   *reconstruction;
    uint16_t               eob[MD_TXB_SLOTS];
    uint8_t                cul_level[MD_TXB_SLOTS]; /* what the coefficient-context arrays receive */
    uint16_t               luma_nz_count;
    uint16_t               y_has_coeff; /* bit t: luma transform block t has coefficients */
    uint8_t                u_has_coeff; /* bit t: chroma transform block t has coefficients */
    uint8_t                v_has_coeff;
    /* Costs: a pool slot's residual and reconstruction are the context's, shared by every slot. */
    uint64_t              *fast_cost; /* this slot's entries of the context's cost arrays */
    uint64_t              *full_cost;
    uint64_t              *full_cost_ssim;
    uint64_t               fast_luma_rate; /* 1/512 bit; 0 without rate estimation */
    uint64_t               fast_chroma_rate;
    uint32_t               fast_luma_distortion;
    uint32_t               total_distortion;
    uint8_t                block_has_coeff;
    /* log2 of the residual row step the luma coefficients were produced with:
     * what a reconstruction from them must undo (0 for coefficients fit to code). */
    uint8_t                coeff_row_step;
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
    /* Full-cost evaluation: stage settings and search controls. */
    FullCostSettings            full_cost;
    TxTypeSearchControls        txt_ctrls;
    TxDepthSearchControls       txs_ctrls;
    ResidualSubsamplingControls subres_ctrls;
    NeighborArray              *txs_luma_ctx_na; /* transform-search copy of the luma dc-sign/level array */
    /* Picture-level lambdas the block lambdas are scaled from: the EncDec
     * context's fast and full pairs [8-bit, 10-bit]. */
    const uint32_t             *base_fast_lambda;
    const uint32_t             *base_full_lambda;
    /* Chroma from luma trial: the block's luma reconstruction (S x S samples
     * of the sample width), its subsampled AC (CFL_BUF_LINE x 32) and the
     * CfL prediction of both chroma planes. */
    uint8_t                    *cfl_luma;
    int16_t                    *cfl_ac;
    UdPictureBufferDesc        *cfl_prediction;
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
    int8_t                   light_pd0_level; /* -1 regular first pass, 0..5 light */
    int8_t                   light_pd1_level; /* -1 regular second pass */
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
    /* Intra prediction of candidates. */
    uint8_t                  chroma_only; /* predict from plane 1 on */
    /* Rate estimation: the block's rate contexts (set per block) and the stage's settings. */
    uint8_t                  intra_luma_top_ctx; /* key-frame mode contexts 0..4 */
    uint8_t                  intra_luma_left_ctx;
    uint8_t                  is_inter_ctx; /* 0..3 */
    uint8_t                  skip_mode_ctx; /* 0..2 */
    uint8_t                  skip_ctx; /* 0..2 */
    uint8_t                  rate_est_off; /* the fast costs use the distortion alone */
    uint8_t                  skip_ctx_on; /* the skip context is derived, else 0 */
    uint8_t                  approx_inter_rate; /* the picture's approximate inter fast cost */
    uint8_t                  skip_decision_on; /* the full cost may drop an inter candidate's residual */
    uint8_t                  coeff_rate_approx_level; /* 1 prices every coefficient; larger prices the low scan only */
    uint8_t                  subres_step; /* residual sub-sampling shift of the luma rate, 0 off */
    uint8_t                  palette_map_rate_off; /* the picture's palette setting drops the colour-map rate */
    uint32_t                 ref_frame_type_rate[MV_REF_TYPES]; /* comp_mode plus reference rate per type */
    uint8_t                  txfm_context_above[32]; /* the block's transform-size contexts while it is priced */
    uint8_t                  txfm_context_left[32];
    /* Candidate storage: K records, M evaluation slots (the first M0 cover all
     * three planes, the E after them chroma only) and two scratch slots that
     * own full pictures (transform depths 1 and 2). */
    ModeDecisionCandidateBuffer **candidate_buffers;
    ModeDecisionCandidateBuffer  *scratch_slots[2];
    UdPictureBufferDesc          *txt_scratch[TX_TYPES][3]; /* per transform type: dequantized coefficients, recon, quantized */
    ModeDecisionCandidate        *scratch_candidates[2];
    uint32_t                  candidate_capacity; /* K */
    uint32_t                  extra_slot_count; /* E */
    uint64_t                **candidate_cost_ptrs; /* K - E, each at its own entry of candidate_costs */
    uint64_t                 *candidate_costs;
    uint8_t                  *candidate_flags; /* K - E */
    /* Palette-search buffers, added by the EncDec kernel on first use. */
    uint8_t                  *palette_buffer;
    PaletteInfo              *palette_cand_array; /* MD_PALETTE_SLOTS, each with its colour map */
    uint8_t                  *palette_size_array;
    PalettePredictionInfo     palette_pred_records[14]; /* what the predictor reads of each palette record */
    uint8_t                  *scratch_1k; /* 64-byte aligned */
    uint8_t                  *square_scratch; /* S x S bytes, without 16-bit-only mode decision */
    uint16_t                 *square_scratch_16bit; /* S x S samples, with 16-bit mode decision */
    UdPictureBufferDesc      *scratch_recon; /* S x S, working depth */
    uint32_t                 *quarter_size_arrays[2]; /* S / 4 bytes each */
    /* Per-block staging (stage counts, index lists, final list). */
    uint32_t                  candidate_count; /* generated for the block */
    uint32_t                  md_stage_0_count[CAND_CLASS_TOTAL];
    uint32_t                  md_stage_1_count[CAND_CLASS_TOTAL];
    uint32_t                  md_stage_2_count[CAND_CLASS_TOTAL];
    uint32_t                  md_stage_3_count[CAND_CLASS_TOTAL];
    uint32_t                 *cand_buff_indices[CAND_CLASS_TOTAL]; /* M entries each, best first */
    uint32_t                 *best_candidate_index_array; /* the final list, M entries */
    uint32_t                  md_stage_1_total_count;
    uint32_t                  md_stage_2_total_count;
    uint32_t                  md_stage_3_total_count; /* the final list's length */
    int32_t                   target_class; /* class under evaluation */
    uint8_t                   md_staging_continue; /* cleared when pruning leaves one candidate */
    uint8_t                   md_low_distortion; /* read by the final stage */
    uint8_t                   bypass_md_stage_1;
    uint8_t                   bypass_md_stage_2;
    uint64_t                  md_stage_0_best_class_cost[CAND_CLASS_TOTAL];
    uint64_t                  md_stage_0_best_cost;
    uint8_t                   md_stage_0_best_class;
    uint64_t                  md_stage_0_best_class0_cost; /* class 0's best when it was the overall best */
    uint32_t                  md_stage_0_best_slot;
    uint32_t                  md_stage_0_best_slot_class;
    uint32_t                  md_stage_1_best_slot;
    uint32_t                  md_stage_1_best_slot_class;
    uint8_t                   luma_shortcut; /* luma evaluations may take their shortcut */
    uint8_t                   palette_rescale; /* 8-bit palette colours must become 10-bit */
    uint8_t                   block_core_flag; /* per block, set by the core; cleared by the block set-up */
    /* Chroma-search result per luma intra mode. */
    uint8_t                   chroma_search_done;
    uint32_t                  best_uv_mode[INTRA_MODES];
    int8_t                    best_uv_angle[INTRA_MODES];
    uint64_t                  best_uv_cost[INTRA_MODES];
    /* Candidate generation. */
    uint16_t                  mv_registry_count;
    uint8_t                   me_new_allowed; /* per block, ME-NEW injection switch */
    uint8_t                   pme_allowed; /* per block, predictive-search injection switch */
    uint8_t                   inter_class_merge; /* per block, all inter candidates in class 2 */
    uint32_t                  me_distortion; /* of the block */
    uint32_t                  pme_distortion; /* all ones until the predictive search has run */
    uint8_t                   dc_only_enabled[2]; /* the two enables of the DC-only rule */
    uint8_t                   pme_switch;
    uint8_t                   mv_refine_switch;
    /* Test-block list: shapes a square may try, and the depth refinement's result. */
    uint8_t                   nsq_excluded; /* squares only */
    uint8_t                   min_nsq_size; /* no non-square shape at or below this square size */
    uint8_t                   allow_hv4; /* H4 and V4 */
    uint8_t                   allow_hvab; /* HA, HB, VA and VB */
    uint8_t                   pred_depth_only; /* PD1 tests exactly PD0's partition */
    /* Block result. */
    uint8_t                   blk_lambda_tuning; /* per-block lambdas of the picture are in use */
    UdPictureBufferDesc      *sb_coeffs; /* the superblock's final coefficients (32-bit planes) */
    /* Neighbour-array upkeep of the superblock driver. */
    uint8_t                   txs_recon_arrays; /* the depth-1 and depth-2 luma reconstruction arrays are kept */
    uint8_t                   pass_signals_reapply; /* a pruning rule changed the pass signals: set them again */
    uint8_t                   skip_recon_override; /* reconstruction arrays are written despite skip_recon */
    NeighborArray            *recon_tx[2][2]; /* luma reconstruction at transform depths 1, 2: [depth - 1][16-bit] */
    NeighborArray            *luma_dc_sign_ctx_na; /* the second luma coefficient-context array */
    /* Set by the EncDec kernel. */
    struct EncDecContext    *ed_ctx; /* the owning thread's context */
    uint8_t                  large_picture; /* width or height 2048 or more */
    /* Fast stage. */
    uint8_t                   intra_filter_gating; /* filter intra waits for pass 1 of the intra classes */
    uint32_t                  low_distortion_factor; /* 0: no low-distortion marking */
    /* Inter mode decision: per-reference motion results, the vector registry and the inter controls. */
    MdInterContext            inter;
} ModeDecisionContext;

/* Palette records of the candidate slots. */
#define MD_PALETTE_SLOTS 14
#define MD_PALETTE_BUFFER_BYTES 36864
#define MD_PALETTE_MAP_BYTES 4096

/* The not-available cost and the unused-slot cost. */
#define MD_COST_MAX 0x64139508EA00ull
#define MD_SLOT_UNUSED_COST 0x7FFFFFFFFFFFFFFFull

/* Creation with the sizes of the largest case: the record comes zero-filled
 * from the caller, who runs the destroyer when this fails. 0 or an error code. */
int32_t mode_decision_context_ctor(ModeDecisionContext *ctx, const struct SequenceControlSet *scs, uint8_t sb_size,
                                   int8_t enc_mode, uint16_t block_count, uint8_t encoder_bit_depth,
                                   uint8_t md_depth_mode, uint8_t content_class);
void    mode_decision_context_dctor(void *ctx);
/* The slot counts of a preset: M0 (all planes), E (chroma only) and K (candidate records). */
void    md_context_slot_counts(const struct SequenceControlSet *scs, int8_t enc_mode, uint32_t *full_slots,
                               uint32_t *extra_slots, uint32_t *candidates);

struct PictureControlSet;
void md_context_segment_init(ModeDecisionContext *ctx, struct PictureControlSet *pcs, uint16_t tile_group,
                             uint16_t segment_index);
void reset_md_neighbor_arrays(struct PictureControlSet *pcs, uint16_t tile_index);
void md_context_sb_init(ModeDecisionContext *ctx, struct PictureControlSet *pcs, uint8_t sb_qindex,
                        uint8_t sb_statistic);
void md_assign_lambdas(struct PictureControlSet *pcs, ModeDecisionContext *ctx);
struct SbGeometry;
/* The geometry record of superblock sb_index: the picture's own, else the sequence's. */
const struct SbGeometry *md_sb_geometry(const struct PictureControlSet *pcs, uint16_t sb_index);
/* Tiles of a tile group of the picture's tile-group grid, ends exclusive. */
void md_tile_group_tiles(const struct PictureControlSet *pcs, uint16_t tile_group, uint16_t *first_col,
                         uint16_t *end_col, uint16_t *first_row, uint16_t *end_row);

#ifdef __cplusplus
}
#endif

#endif
