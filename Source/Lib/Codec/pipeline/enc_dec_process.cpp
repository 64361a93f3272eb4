/*
 * The EncDec stage: task loop, wavefront segments, superblock set-up with
 * its start CDFs, the mode-decision passes, and the end of a picture.
 */
#include "pipeline/enc_dec_process.h"

#include <string.h>

#include <algorithm>

#include "entropy/cdf_defaults.h"
#include "enc_handle.h"
#include "mode_decision/picture_cdfs_rates.h"
#include "encode/encode_pass.h"
#include "encode/sb_finalize.h"
#include "mode_decision/md_light_first_pass.h"
#include "mode_decision/md_light_second_pass.h"
#include "presets/md_light_pass_levels.h"
#include "mode_decision/md_context.h"
#include "encode/recode.h"
#include "mode_decision/md_test_blocks.h"
#include "mode_decision/mode_decision_sb.h"
#include "presets/md_signals.h"
#include "picture/pcs.h"
#include "pipeline/picture_decision_process.h"
#include "pipeline/pic_manager_process.h"
#include "pipeline/process_messages.h"
#include "transform/quant_lambda.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"

namespace {


uint32_t sb_log2(uint32_t sb_size) { return sb_size == 128 ? 7u : 6u; }

const SequenceControlSet *picture_scs(const PictureControlSet *pcs) { return pcs->scs ? pcs->scs : pcs->ppcs->scs; }

// Rounds up: 1080 lines in superblocks of 64 give (1080 + 63) / 64 = 17 rows. The divisor must not
// be zero.
uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Blends arrays of `second` into the matching arrays of `first`; the visitor
// walks first's layout, so the offset of an array locates its partner.
struct Blend {
    AomCdfProb       *first_base;
    const AomCdfProb *second_base;
    uint32_t          wa;
    uint32_t          wb;
};

// Weighted mean rounded to nearest, written over dst. With weights 3 and 1, the values 101 and 200
// give (303 + 200 + 2) / 4 = 126. The weights must not both be zero.
void blend_words(AomCdfProb *dst, const AomCdfProb *src, int count, uint32_t wa, uint32_t wb) {
    const uint32_t sum = wa + wb;
    for (int i = 0; i < count; ++i) dst[i] = (AomCdfProb)((wa * dst[i] + wb * src[i] + sum / 2) / sum);
}

void blend_cdf(AomCdfProb *cdf, int n, void *opaque) {
    Blend *b = static_cast<Blend *>(opaque);
    if (n <= 0)
        return;
    // Words 0 to n are blended, so the word that follows the n counted ones is averaged as well.
    blend_words(cdf, b->second_base + (cdf - b->first_base), n + 1, b->wa, b->wb);
}

// Both pointers are cleared with the reference, so a second call on the same picture does nothing
// and no one reads the data through a stale pointer.
void release_me_data(PictureParentControlSet *ppcs) {
    if (ppcs->me_data_wrapper)
        release_object_reference(ppcs->me_data_wrapper);
    ppcs->me_data_wrapper = nullptr;
    ppcs->me_data         = nullptr;
}

void post_result(EncDecContext *ctx, ObjectWrapper *pcs_wrapper) {
    ObjectWrapper *out = nullptr;
    if (acquire_empty_object(ctx->output_fifo, &out) != UD_ErrorNone || !out)
        return;
    static_cast<EncDecResults *>(out->payload)->pcs_wrapper = pcs_wrapper;
    publish_full_object(out);
}

// One start task per tile group of the picture, after its totals are reset.
void post_picture_start(EncDecContext *ctx, PictureControlSet *pcs, ObjectWrapper *pcs_wrapper) {
    const uint32_t groups = (uint32_t)pcs->tile_group_column_count * pcs->tile_group_row_count;
    enc_dec_reset_picture_totals(pcs);
    // Another thread may begin coding as soon as the first task is published, so everything the
    // tasks share has to be ready before this loop.
    for (uint32_t i = 0; i < groups; ++i) {
        ObjectWrapper *out = nullptr;
        if (acquire_empty_object(ctx->task_fifo, &out) != UD_ErrorNone || !out)
            return;
        EncDecTasks *task         = static_cast<EncDecTasks *>(out->payload);
        task->pcs_wrapper         = pcs_wrapper;
        task->input_type          = ENCDEC_TASKS_START;
        task->enc_dec_segment_row = 0;
        task->tile_group_index    = (uint16_t)i;
        publish_full_object(out);
    }
}

// Picture entropy and tile-group set-up again, then the start tasks.
void restart_picture(EncDecContext *ctx, PictureControlSet *pcs, ObjectWrapper *pcs_wrapper) {
    // end_task adds to this counter and tests it for equality with the superblock total. Left at
    // the full count of an earlier pass, it would run past the total and the new pass would never
    // be seen to end.
    pcs->enc_dec_counter = 0;
    init_picture_cdfs_and_rates(pcs);
    setup_tile_groups(pcs);
    post_picture_start(ctx, pcs, pcs_wrapper);
}

void init_enc_dec_segment(EncDecContext *ctx, const SequenceControlSet *scs, PictureControlSet *pcs,
                          const TileGroupInfo &g, uint16_t segment) {
    ctx->is_16bit  = scs->is_16bit_pipeline;
    ctx->bit_depth = scs->encoder_bit_depth;
    const int32_t q = pcs->ppcs->base_qindex;
    // Index 0 holds the 8-bit lambdas and index 1 the 10-bit ones, both from the picture's base
    // qindex. finish_picture later picks one of them by the encoder bit depth.
    compute_md_lambdas(pcs, &ctx->fast_lambda[0], &ctx->full_lambda[0], 8, q, 0);
    compute_md_lambdas(pcs, &ctx->fast_lambda[1], &ctx->full_lambda[1], 10, q, 0);
    // Only segment 0 of a tile group clears the neighbour arrays. A later segment doing the same
    // would wipe what the group's coded superblocks have already left there.
    if (segment != 0 || !pcs->ep_na)
        return;
    const uint16_t tile_columns = pcs->tile_column_count ? pcs->tile_column_count : 1;
    for (uint32_t r = g.tile_group_tile_start_y; r < g.tile_group_tile_end_y; ++r)
        for (uint32_t c = g.tile_group_tile_start_x; c < g.tile_group_tile_end_x; ++c) {
            // Tiles are numbered row by row over the whole picture, not within the group: with 4
            // tile columns, column 1 of row 2 is tile 9.
            const uint32_t t = c + tile_columns * r;
            if (NeighborArray **na = pcs->ep_na[t])
                for (int k = 0; k < EP_NA_COUNT; ++k)
                    if (na[k])
                        neighbor_array_reset(na[k]);
            if (ctx->is_16bit && pcs->ep_recon_na_16bit)
                if (NeighborArray **na = pcs->ep_recon_na_16bit[t])
                    for (int k = 0; k < EP_NA_RECON16_COUNT; ++k)
                        if (na[k])
                            neighbor_array_reset(na[k]);
        }
}

} // namespace

// All or none, so that a failure leaves no half a search could write through.
extern "C" int32_t alloc_md_palette_buffers(ModeDecisionContext *md) {
    // Buffers that exist are kept, so the call made for each superblock of a palette picture
    // allocates only the first time.
    if (md->palette_buffer)
        return UD_ErrorNone;
    uint8_t     *buffer = (uint8_t *)ryx_malloc(MD_PALETTE_BUFFER_BYTES);
    PaletteInfo *cands  = (PaletteInfo *)ryx_calloc(MD_PALETTE_SLOTS, sizeof(PaletteInfo));
    uint8_t     *sizes  = (uint8_t *)ryx_calloc(MD_PALETTE_SLOTS, 1);
    // The loop stops at the first map that cannot be allocated. The array came zeroed from
    // ryx_calloc, so the entries not reached are null when the failure path walks all of them.
    bool         ok     = buffer && cands && sizes;
    for (int i = 0; ok && i < MD_PALETTE_SLOTS; ++i)
        ok = (cands[i].color_idx_map = (uint8_t *)ryx_malloc(MD_PALETTE_MAP_BYTES)) != nullptr;
    if (!ok) {
        for (int i = 0; cands && i < MD_PALETTE_SLOTS; ++i) ryx_free(cands[i].color_idx_map);
        ryx_free(buffer);
        ryx_free(cands);
        ryx_free(sizes);
        return UD_ErrorInsufficientResources;
    }
    // The context is written only after every allocation has succeeded; palette_buffer being set
    // therefore means that the arrays and all maps exist.
    md->palette_buffer     = buffer;
    md->palette_cand_array = cands;
    md->palette_size_array = sizes;
    return UD_ErrorNone;
}

namespace {

// The maps go before the array that holds their pointers. The loop condition covers a context that
// never coded a palette picture and so has no array.
void free_md_palette_buffers(ModeDecisionContext *md) {
    for (int i = 0; md->palette_cand_array && i < MD_PALETTE_SLOTS; ++i)
        RYX_FREE(md->palette_cand_array[i].color_idx_map);
    RYX_FREE(md->palette_cand_array);
    RYX_FREE(md->palette_buffer);
    RYX_FREE(md->palette_size_array);
}

// Re-estimates, from the superblock's start CDFs, just the groups whose update flag is set. The
// other groups in the same tables keep what build_task_rates put there, so that function has to
// run first in the task.
void rebuild_sb_rates(PictureControlSet *pcs, ModeDecisionContext *md, const FrameContext *fc) {
    MdRateEstimationContext *own = md->own_rate_tables;
    if (!own)
        return;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const CdfControls             &cdf  = pcs->md_signals.cdf_ctrls;
    if (cdf.update_se)
        ryx_aom_estimate_syntax_rate(own, ryx::is_intra_slice(ppcs), ppcs->scs->seq_header.enable_filter_intra,
                                     ppcs->pd_signals.palette_level != 0, ppcs->scs->seq_header.enable_restoration,
                                     ppcs->pd_signals.allow_intrabc, fc);
    if (cdf.update_mv)
        ryx_aom_estimate_mv_rate(pcs, own, fc);
    if (cdf.update_coef)
        ryx_aom_estimate_coefficients_rate(own, fc);
    // Mode decision reads its rates through this pointer. Until it is switched here, it refers to
    // the picture's shared tables, which code_segment sets at the start of each segment.
    md->rate_tables = own;
}

// What is not rebuilt per superblock is built once per task.
void build_task_rates(PictureControlSet *pcs, ModeDecisionContext *md) {
    // The counterpart of rebuild_sb_rates, with each flag tested the other way round. With
    // update_se and update_coef set but update_mv clear, the motion vector rates are copied once
    // here and the other two groups are estimated again for each superblock.
    MdRateEstimationContext *own = md->own_rate_tables;
    if (!own || !pcs->md_signals.update_any_cdf)
        return;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const CdfControls             &cdf  = pcs->md_signals.cdf_ctrls;
    const FrameContext            *fc   = &pcs->md_frame_context;
    if (!cdf.update_mv && pcs->md_rate_est_ctx)
        copy_picture_mv_rates(pcs, own);
    if (!cdf.update_se)
        ryx_aom_estimate_syntax_rate(own, ryx::is_intra_slice(ppcs), ppcs->scs->seq_header.enable_filter_intra,
                                     ppcs->pd_signals.palette_level != 0, ppcs->scs->seq_header.enable_restoration,
                                     ppcs->pd_signals.allow_intrabc, fc);
    if (!cdf.update_coef)
        ryx_aom_estimate_coefficients_rate(own, fc);
}

// PD0 (regular or light) over every block unless the superblock allows only
// 64x64 blocks, then PD1 over PD0's refinement.
void mode_decision_passes(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *md,
                          uint32_t sb_index, uint32_t w_sb) {
    const uint8_t rtc   = scs->static_config.rtc;
    // Lossless pictures code 8x8 and smaller blocks with 4x4 transforms only:
    // the light passes know neither rule, so the regular passes decide them.
    const bool lossless = pcs->ppcs->frm_hdr.coded_lossless != 0;
    // A level of -1 selects the regular pass, here and for the second pass. Both levels may still
    // change below, so the final choice between light and regular is read from these fields and
    // not from the controls.
    md->light_pd0_level = lossless ? (int8_t)-1 : (int8_t)md->ctrls.lpd0.mode;
    // The light second pass decides pictures whose mode decision works on
    // 8-bit samples (deeper input too), intra-only and inter.
    const bool light_pd1_ready = !lossless && md->md_depth_mode == 0 && scs->sb_size == 64;
    md->light_pd1_level = light_pd1_ready ? (int8_t)md->ctrls.lpd1.mode : -1;
    if ((!rtc || pcs->ppcs->sc_class1) && md->light_pd0_level >= 0)
        adjust_light_pd0_level(pcs, md, w_sb);
    // The size restriction leaves nothing for a first pass to choose when superblocks are 64x64
    // and no block may be smaller, so PD0 is left out.
    const bool only_64 = scs->sb_size == 64 && md->ctrls.bsize_restriction.enabled &&
        md->ctrls.bsize_restriction.min_block_size >= 64;
    const bool pd0_ran = !only_64;
    if (only_64) {
        md->pred_depth_only = 1;
        md->pd_pass         = 1;
        if (md->light_pd1_level >= 0)
            set_light_pd1_level_without_pd0(pcs, md, w_sb, rtc);
    } else {
        md->pd_pass          = 0;
        // PD0 only ranks depths. Direct output stays off so that its trial blocks do not write
        // into the picture; the flag is worked out again before PD1.
        md->md_direct_output = 0;
        if (md->light_pd0_level < 0) {
            set_md_pass_signals(scs, pcs, md);
            // The neighbour arrays are saved to set 2 here and brought back after the pass. PD1
            // then starts from the neighbours of the surrounding superblocks and not from what
            // PD0's trial blocks left behind.
            md_copy_neighbor_arrays(pcs, md, 0, 2, 0);
            build_sb_test_block_list(scs, pcs, md, 1);
            ryx_aom_mode_decision_sb(scs, pcs, md, md->test_blocks);
            md_copy_neighbor_arrays(pcs, md, 2, 0, 0);
        } else {
            // The signals follow the level in force after the adjustment.
            md->ctrls.lpd0.mode = md->light_pd0_level;
            set_light_pd0_signals(scs, pcs, md);
            // With skip_recon set, neither the save nor the restore takes place; the two
            // conditions have to stay in step.
            if (!md->skip_recon)
                save_restore_md_neighbors_sb(pcs, md, 0, 2);
            build_sb_test_block_list(scs, pcs, md, 1);
            ryx_aom_mode_decision_sb_light_pd0(scs, pcs, md, md->test_blocks);
            if (!md->skip_recon)
                save_restore_md_neighbors_sb(pcs, md, 2, 0);
        }
        // This adjustment is for PD0 levels below 5. Level 5 gets its PD1 level further down from
        // the function that works without PD0's results.
        if (md->light_pd0_level < 5 && md->light_pd1_level >= 0)
            adjust_light_pd1_level(pcs, md, rtc);
        // The light second pass takes PD0's depths as they are, so the refinement is held to them.
        // This must be set before refine_pd1_depths reads the controls.
        if (md->light_pd1_level >= 0) {
            md->ctrls.depth_refine.mode = DEPTH_REFINE_PD0_ONLY;
            md->pred_depth_only         = 1;
        }
        refine_pd1_depths(scs, pcs, md, (uint16_t)sb_index);
        md->pd_pass = 1;
        if (md->light_pd0_level == 5 && md->light_pd1_level >= 0)
            set_light_pd1_level_without_pd0(pcs, md, w_sb, rtc);
    }
    // The last word on the light pass, after all adjustments: a superblock it does not allow goes
    // to the regular pass, with the regular signals.
    if (!light_pd1_allowed(pcs, md))
        md->light_pd1_level = -1;
    if (md->light_pd1_level < 0) {
        set_md_pass_signals(scs, pcs, md);
    } else {
        // The level may have moved since the controls were filled, so it is written back before
        // the signals are derived.
        md->ctrls.lpd1.mode = md->light_pd1_level;
        set_light_pd1_signals(pcs, md);
    }
    // One shape at the predicted depths: the second pass writes its output
    // into the picture and the superblock's coefficient buffer; otherwise
    // each block keeps its own and the finalisation copies the winners'.
    md->md_direct_output = md->pred_depth_only && !md->ctrls.nsq.enabled;
    // The regular second pass at chroma level 2 and above decides luma only:
    // the encode pass codes the chroma of its blocks (the light pass always
    // evaluates chroma).
    if (md->light_pd1_level < 0 && md->ctrls.uv_search.level >= 2)
        md->md_results_final = 0;
    // The last argument is 1 when PD0 did not run, which lists the blocks as for a first pass.
    // After PD0 it is 0 and the list follows the refined depths.
    build_sb_test_block_list(scs, pcs, md, pd0_ran ? 0 : 1);
    if (md->light_pd1_level >= 0)
        ryx_aom_mode_decision_sb_light_pd1(scs, pcs, md, md->test_blocks);
    else
        ryx_aom_mode_decision_sb(scs, pcs, md, md->test_blocks);
}

void code_superblock(EncDecContext *ctx, const SequenceControlSet *scs, PictureControlSet *pcs,
                     const TileGroupInfo &g, uint32_t x, uint32_t y) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    ModeDecisionContext     *md   = ctx->md_ctx;
    const uint32_t           log2 = sb_log2(scs->sb_size);
    const uint32_t           w_sb = ceil_div(ppcs->aligned_width, 1u << log2);
    // Position in the whole picture, from a position within the tile group. With a width of 1920
    // and 64x64 superblocks a row holds 30; a group starting at column 10, row 4 puts x = 5, y = 2
    // at 6 * 30 + 15 = 195, with its origin at sample 960, 384.
    const uint32_t           p    = (g.sb_start_y + y) * w_sb + g.sb_start_x + x;
    const uint32_t           ox   = (g.sb_start_x + x) << log2;
    const uint32_t           oy   = (g.sb_start_y + y) << log2;
    SuperBlock              *sb   = pcs->sb_ptr_array ? pcs->sb_ptr_array[p] : nullptr;
    ctx->sb_index                 = p;
    ctx->tile_index               = sb ? (uint16_t)sb->tile_info.tile_index : 0;
    md->sb_index                  = (uint16_t)p;
    md->superblock                = sb;
    // Where mode decision writes the superblock's final coefficients when its results are final.
    const NonReferenceReconObject *ro = ppcs->recon_obj;
    // Null when the picture has no reconstruction object or no buffer for this index, so the
    // pointer of the previous superblock is never left in place.
    md->sb_coeffs = ro && ro->sb_coeff_buffers && p < ro->sb_coeff_buffer_count ? ro->sb_coeff_buffers[p] : nullptr;
    md->tile_index                = ctx->tile_index;
    md->sb_origin_x               = ox;
    md->sb_origin_y               = oy;
    if (pcs->md_signals.update_any_cdf && pcs->ec_ctx_array && sb) {
        // The start CDFs come first because the rates are estimated from the very entry this call
        // fills.
        enc_dec_sb_start_cdfs(pcs, p, w_sb, ox, oy, scs->sb_size, &sb->tile_info.bounds);
        rebuild_sb_rates(pcs, md, &pcs->ec_ctx_array[p]);
    }
    // Without a superblock entry, the picture's base qindex stands in for both the superblock's
    // own qindex and the 64x64 average.
    md_context_sb_init(md, pcs, sb ? sb->qindex : ppcs->base_qindex,
                       sb ? sb_average_64x64_stat(pcs, sb, scs->sb_size == 128) : ppcs->base_qindex);
    set_sb_md_signals(scs, pcs, md);
    // The picture's 16-bit input, which the in-loop filter searches read, is
    // packed superblock by superblock also where mode decision decides on
    // 8-bit samples (it is otherwise another picture's).
    if (scs->encoder_bit_depth > 8)
        md_pack_sb_input16(scs, pcs, md, ppcs->enhanced_picture);
    if (ppcs->pd_signals.palette_level) {
        if (alloc_md_palette_buffers(md) != UD_ErrorNone)
            RYX_ALLOC_FAILED();
        // The previous superblock's finalisation freed the blocks' storage.
        for (uint32_t i = 0; md->blocks && i < md->block_count; ++i) md->blocks[i].palette_allocated = 0;
    }
    // Decided again for every superblock.
    md->subres_ctrls.decision = -1;
    if (md->blocks && sb) {
        // Taken afresh from the picture for every superblock, because mode_decision_passes may
        // clear it. Without this, one cleared superblock would force the encode pass on all those
        // after it.
        md->md_results_final = pcs->md_results_final;
        mode_decision_passes(scs, pcs, md, p, w_sb);
        // The encode pass runs only when mode decision did not leave final results; the
        // finalisation runs in either case.
        if (!md->md_results_final)
            ryx_aom_encode_sb(scs, pcs, sb, p, ox, oy, ctx);
        ryx_aom_finalize_sb(scs, pcs, sb, p, ox, oy, ctx);
    }
    // Counted even when nothing was decided, because the picture ends only when the counts of all
    // tasks add up to its superblock total.
    ++ctx->coded_sb_count;
}

void code_segment(EncDecContext *ctx, const SequenceControlSet *scs, PictureControlSet *pcs,
                  EncDecSegments *segs, const TileGroupInfo &g, uint16_t s) {
    md_context_segment_init(ctx->md_ctx, pcs, ctx->tile_group_index, s);
    // Each segment starts on the picture's tables. rebuild_sb_rates moves to the thread's own ones
    // when CDFs are updated per superblock.
    ctx->md_ctx->rate_tables = pcs->md_rate_est_ctx;
    init_enc_dec_segment(ctx, scs, pcs, g, s);
    const uint32_t count = segs->valid_sb_count_array[s];
    // A segment can be empty, with a count of 0 or a start column of 0xFFFF, and is then left
    // without coding.
    if (!count || segs->x_start_array[s] == 0xFFFF)
        return;
    const uint32_t B        = segs->segment_band_count;
    const uint32_t S        = segs->sb_band_count;
    const uint32_t band     = s % B;
    // Bands are cut along the diagonals x + y, and this is the first diagonal past the segment.
    // With 14 diagonals in 4 bands, band 0 ends at 4 and band 1 at 7.
    const uint32_t band_end = ceil_div((band + 1) * S, B);
    uint32_t       start = segs->x_start_array[s], y = segs->y_start_array[s], coded = 0;
    // Each row starts one column further left, which keeps the left edge on one diagonal until
    // column 0. Starting at column 4 of row 0 with a band end of 7, the rows take columns 4 to 6,
    // then 3 to 5, then 2 to 4. The count ends the walk, so it does not run on into the rows of
    // another segment.
    while (coded < count && y < g.sb_height) {
        for (uint32_t x = start; x < g.sb_width && x + y < band_end && coded < count; ++x, ++coded)
            code_superblock(ctx, scs, pcs, g, x, y);
        start = start ? start - 1 : 0;
        ++y;
    }
}

void finish_picture(EncDecContext *ctx, const SequenceControlSet *scs, PictureControlSet *pcs,
                    ObjectWrapper *pcs_wrapper) {
    PictureParentControlSet        *ppcs = pcs->ppcs;
    const UdRyxAv1EncConfiguration &cfg  = scs->static_config;
    if ((cfg.rate_control_mode == RC_MODE_VBR || cfg.max_bit_rate) && cfg.recode_loop) {
        uint8_t recode = 0;
        check_recode(pcs, scs, &recode);
        // A recode starts the whole picture again and returns before any result is posted. The
        // next stage thus sees the picture once, and the motion estimation data is still held for
        // the new pass.
        if (recode) {
            // The palettes of the abandoned pass are freed here, before new tasks let other
            // threads work on the same superblocks.
            for (uint32_t i = 0; pcs->sb_ptr_array && i < pcs->sb_total_count; ++i)
                free_final_palettes(pcs->sb_ptr_array[i]);
            restart_picture(ctx, pcs, pcs_wrapper);
            return;
        }
    }
    // The per-superblock contexts stay with the picture control set, which
    // sizes them once for its largest picture.
    ReferenceObject *ref = ppcs->is_reference && ppcs->reference_picture_wrapper
        ? static_cast<ReferenceObject *>(ppcs->reference_picture_wrapper->payload)
        : nullptr;
    if (ref && scs->seq_header.film_grain_params_present)
        ref->film_grain_params = ppcs->film_grain_params;
    // Entry 0 is the intra frame, which has no global motion, so the copy starts at 1.
    if (ref)
        for (int r = 1; r < REF_FRAMES; ++r) ref->global_motion[r] = ppcs->global_motion[r];
    if (RestorationRateRecord *rr = ppcs->rest_rd_params) {
        // The lambdas belong to the thread that finished last. It has coded at least one
        // superblock in this task, so init_enc_dec_segment has filled them for this very picture.
        rr->rdmult = (int32_t)(scs->encoder_bit_depth == 10 ? ctx->full_lambda[1] : ctx->full_lambda[0]);
        if (const MdRateEstimationContext *rates = pcs->md_rate_est_ctx) {
            memcpy(rr->switchable_restore_cost, rates->restoration_type_rate, sizeof(rr->switchable_restore_cost));
            memcpy(rr->wiener_restore_cost, rates->wiener_restore_rate, sizeof(rr->wiener_restore_cost));
            memcpy(rr->sgrproj_restore_cost, rates->sgrproj_restore_rate, sizeof(rr->sgrproj_restore_cost));
        }
    }
    // While super-resolution recode loops are set for the picture, its motion estimation data is
    // kept for them.
    if (ppcs->superres_total_recode_loop == 0)
        release_me_data(ppcs);
    // Posted last, since the next stage may take the picture as soon as the message is out.
    post_result(ctx, pcs_wrapper);
}

void end_task(EncDecContext *ctx, const SequenceControlSet *scs, PictureControlSet *pcs, ObjectWrapper *pcs_wrapper) {
    // Each thread gathers its totals in its own context and adds them once per task, so the lock
    // is held briefly. Reading the counter within the same lock lets just one task see it reach
    // the total.
    mutex_lock(pcs->enc_dec_mutex);
    pcs->intra_coded_area += (int32_t)ctx->tot_intra_coded_area;
    pcs->skip_coded_area += ctx->tot_skip_coded_area;
    pcs->hp_coded_area += ctx->tot_hp_coded_area;
    pcs->enc_dec_counter = (uint16_t)(pcs->enc_dec_counter + ctx->coded_sb_count);
    // A task that coded nothing must not count as the last one. With 510 superblocks, tasks of 300
    // and 210 end the picture at the second; an idle task after it would also find 510, and only
    // its own count of 0 stops it from finishing the picture again.
    const bool last      = ctx->coded_sb_count && pcs->enc_dec_counter == pcs->sb_total_count;
    mutex_unlock(pcs->enc_dec_mutex);
    if (last)
        finish_picture(ctx, scs, pcs, pcs_wrapper);
}

void run_task(EncDecContext *ctx, EncDecTasks *task) {
    ObjectWrapper            *pcs_wrapper = task->pcs_wrapper;
    PictureControlSet        *pcs         = static_cast<PictureControlSet *>(pcs_wrapper->payload);
    PictureParentControlSet  *ppcs        = pcs->ppcs;
    const SequenceControlSet *scs         = picture_scs(pcs);
    ModeDecisionContext      *md          = ctx->md_ctx;
    md->encoder_bit_depth                 = (uint8_t)scs->encoder_bit_depth;
    md->large_picture                     = ppcs->aligned_width >= 2048 || ppcs->aligned_height >= 2048;
    ctx->tile_group_index                 = task->tile_group_index;
    // The context is reused from task to task, so the counts that end_task adds to the picture
    // have to start at zero.
    ctx->coded_sb_count                   = 0;
    ctx->tot_intra_coded_area = ctx->tot_skip_coded_area = ctx->tot_hp_coded_area = 0;
    // A skipped picture codes no superblocks, but its result still goes to the next stage, which
    // would otherwise wait for it.
    if (is_non_reference_skip(ppcs)) {
        release_me_data(ppcs);
        post_result(ctx, pcs_wrapper);
        return;
    }
    // A rerun only prepares the picture and posts start tasks; the coding is done by whichever
    // threads take those.
    if (task->input_type == ENCDEC_TASKS_RERUN_START) {
        restart_picture(ctx, pcs, pcs_wrapper);
        return;
    }
    EncDecSegments *segs = pcs->enc_dec_segment_ctrl && task->tile_group_index < MAX_TILE_GROUPS
        ? pcs->enc_dec_segment_ctrl[task->tile_group_index]
        : nullptr;
    if (!segs)
        return;
    const TileGroupInfo &g = pcs->tile_group_info[task->tile_group_index];
    // Done once here because these rates depend on the picture's CDFs alone and hold for all
    // superblocks of the task.
    build_task_rates(pcs, md);
    uint16_t segment = 0;
    for (;;) {
        int32_t       post_row = -1;
        // The input type goes in by address, so the call can change it between rounds. One start
        // or row task can thus be handed several segments before it gets none.
        const uint8_t handed   = enc_dec_segments_assign(segs, &task->input_type, task->enc_dec_segment_row, &segment,
                                                         &post_row);
        // The row below is ready while this thread goes on along its own row.
        if (post_row >= 0) {
            ObjectWrapper *out = nullptr;
            if (acquire_empty_object(ctx->task_fifo, &out) == UD_ErrorNone && out) {
                EncDecTasks *next         = static_cast<EncDecTasks *>(out->payload);
                next->pcs_wrapper         = pcs_wrapper;
                next->input_type          = ENCDEC_TASKS_ROW_START;
                next->enc_dec_segment_row = (uint16_t)post_row;
                next->tile_group_index    = task->tile_group_index;
                publish_full_object(out);
            }
        }
        // No segment is left for this task. The thread does not wait for one; it adds up its
        // totals and returns to the task queue.
        if (!handed)
            break;
        code_segment(ctx, scs, pcs, segs, g, segment);
    }
    end_task(ctx, scs, pcs, pcs_wrapper);
}

} // namespace

// The result replaces `first`. Both contexts are treated as plain arrays of CDF words with the
// same layout, which is what makes an offset in one valid in the other.
extern "C" void avg_cdf_symbols(FrameContext *first, const FrameContext *second, uint32_t wa, uint32_t wb) {
    Blend b{reinterpret_cast<AomCdfProb *>(first), reinterpret_cast<const AomCdfProb *>(second), wa, wb};
    for_each_frame_context_cdf(first, blend_cdf, &b);
}

extern "C" void avg_nmv_cdf_symbols(NmvContext *first, const NmvContext *second, uint32_t wa, uint32_t wb) {
    // Every word of the group belongs to an array of its own alphabet.
    blend_words(reinterpret_cast<AomCdfProb *>(first), reinterpret_cast<const AomCdfProb *>(second),
                (int)(sizeof(NmvContext) / sizeof(AomCdfProb)), wa, wb);
}

extern "C" void enc_dec_sb_start_cdfs(PictureControlSet *pcs, uint32_t p, uint32_t w_sb, uint32_t ox, uint32_t oy,
                                      uint32_t sb_size, const TileBounds *tile) {
    FrameContext *fc    = pcs->ec_ctx_array;
    // Positions are compared in units of 4 samples and against the tile, not the picture, so no
    // CDF crosses a tile edge.
    const bool    left  = (int32_t)(ox >> 2) > tile->mi_col_start;
    // The upper neighbour used is the one above and to the right, so it must lie inside the tile
    // too. The last column therefore relies on its left neighbour, and in a tile one superblock
    // wide each superblock starts from the picture's CDFs.
    const bool    above = (int32_t)(oy >> 2) > tile->mi_row_start && (int32_t)((ox + sb_size) >> 2) < tile->mi_col_end;
    if (left && above) {
        fc[p] = fc[p - 1];
        // The left neighbour weighs 3 and the upper right one 1. With 30 superblocks per row,
        // superblock 95 (row 3, column 5) takes 94 and blends in 95 - 30 + 1 = 66 (row 2, column
        // 6). Both must have finished updating their entries by now.
        avg_cdf_symbols(&fc[p], &fc[p - w_sb + 1], 3, 1);
    } else if (left) {
        fc[p] = fc[p - 1];
    } else if (above) {
        fc[p] = fc[p - w_sb + 1];
    } else {
        fc[p] = pcs->md_frame_context;
    }
}

extern "C" void segment_id_map_reset(PictureControlSet *pcs) {
    // Sets each byte to 255, which lies outside AV1's segment ids 0 to 7, so an entry not yet
    // written cannot pass for a real id.
    if (pcs->segmentation_map && pcs->segmentation_map->data)
        memset(pcs->segmentation_map->data, 0xFF, pcs->segmentation_map->map_size);
}

extern "C" void enc_dec_reset_picture_totals(PictureControlSet *pcs) {
    // Before any tile group codes: no thread writes these yet.
    pcs->ppcs->total_block_rate = 0;
    segment_id_map_reset(pcs);
}

extern "C" void copy_picture_mv_rates(const PictureControlSet *pcs, MdRateEstimationContext *dst) {
    const MdRateEstimationContext *src  = pcs->md_rate_est_ctx;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    memcpy(dst->mv_joint_rate, src->mv_joint_rate, sizeof(dst->mv_joint_rate));
    const bool hp = pcs->md_signals.allow_high_precision_mv != 0;
    // Just the table of the precision in use is copied; the other one in dst keeps its old content
    // and must not be read.
    int32_t(*d)[MV_COMPONENT_RATE_ENTRIES]       = hp ? dst->mv_rate_high_precision : dst->mv_rate_low_precision;
    const int32_t(*s)[MV_COMPONENT_RATE_ENTRIES] = hp ? src->mv_rate_high_precision : src->mv_rate_low_precision;
    // The size is that of the high precision table in both cases, so the two tables need the same
    // dimensions.
    memcpy(d, s, sizeof(dst->mv_rate_high_precision));
    // The centre pointers point into the tables themselves, so they are moved over by offset. A
    // centre 1000 entries into the source row becomes d[c] + 1000; a plain copy would keep reading
    // the picture's table.
    for (int c = 0; c < 2; ++c)
        dst->mv_component_rate_centre[c] = src->mv_component_rate_centre[c]
            ? d[c] + (src->mv_component_rate_centre[c] - s[c])
            : nullptr;
    // Block vector rates are copied only for pictures that allow intra block copy.
    if (ppcs->pd_signals.allow_intrabc) {
        memcpy(dst->dv_component_rate, src->dv_component_rate, sizeof(dst->dv_component_rate));
        memcpy(dst->dv_joint_rate, src->dv_joint_rate, sizeof(dst->dv_joint_rate));
    }
}

extern "C" void enc_dec_context_dctor(void *p) {
    EncDecContext *ctx = static_cast<EncDecContext *>(p);
    if (ModeDecisionContext *md = ctx->md_ctx) {
        // Goes before the deletion of the mode decision context, which holds the only pointers to
        // these buffers.
        free_md_palette_buffers(md);
        RYX_DELETE_OBJECT(ctx->md_ctx);
    }
    RYX_DELETE_OBJECT(ctx->input_sample16bit_buffer);
    RYX_DELETE_OBJECT(ctx->dequant_coeffs);
}

extern "C" int32_t enc_dec_context_ctor_fifos(EncDecContext **out, const SequenceControlSet *scs,
                                              ObjectFifo *input_fifo, ObjectFifo *output_fifo,
                                              ObjectFifo *task_fifo) {
    EncDecContext *ctx = static_cast<EncDecContext *>(ryx_calloc(1, sizeof(EncDecContext)));
    *out               = ctx;
    if (!ctx)
        return UD_ErrorInsufficientResources;
    // Set before anything that can fail, so that a context given back half built through `out` can
    // still be destroyed; its unset members are null from ryx_calloc.
    ctx->destructor  = enc_dec_context_dctor;
    ctx->input_fifo  = input_fifo;
    ctx->output_fifo = output_fifo;
    ctx->task_fifo   = task_fifo;
    ctx->is_16bit    = scs->is_16bit_pipeline;
    ctx->bit_depth   = scs->encoder_bit_depth;
    // A super_block_size of 0 falls back to sb_size. The result sizes both buffers below and the
    // mode decision context.
    const uint16_t sb = (uint16_t)(scs->super_block_size ? scs->super_block_size : scs->sb_size);
    if (ctx->is_16bit) {
        PictureBufferDescInitData init{};
        init.max_width    = sb;
        init.max_height   = sb;
        init.bit_depth    = 16;
        init.color_format = scs->encoder_color_format;
        init.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
        const int32_t rc  = ryx_new_object(&ctx->input_sample16bit_buffer, picture_buffer_desc_ctor, &init);
        if (rc != UD_ErrorNone)
            return rc;
    }
    {
        // Needed at any bit depth, unlike the sample buffer above: one superblock of 32-bit
        // coefficients.
        PictureBufferDescInitData init{};
        init.max_width    = sb;
        init.max_height   = sb;
        init.bit_depth    = 32;
        init.color_format = 1;
        init.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
        const int32_t rc  = ryx_new_object(&ctx->dequant_coeffs, picture_buffer_desc_ctor, &init);
        if (rc != UD_ErrorNone)
            return rc;
    }
    ModeDecisionContext *md = static_cast<ModeDecisionContext *>(ryx_calloc(1, sizeof(ModeDecisionContext)));
    ctx->md_ctx             = md;
    if (!md)
        return UD_ErrorInsufficientResources;
    md->ed_ctx              = ctx;
    const uint8_t depth_setting = (uint8_t)scs->hbd_mode_decision;
    // 255, which is also what -1 becomes in the cast, selects depth mode 2; other settings are
    // passed on as they are.
    const uint8_t depth_mode    = depth_setting == 255 ? 2 : depth_setting;
    const int32_t rc = mode_decision_context_ctor(md, scs, (uint8_t)sb, scs->static_config.enc_mode,
                                                  scs->max_block_count, (uint8_t)scs->encoder_bit_depth, depth_mode,
                                                  (uint8_t)scs->static_config.screen_content_mode);
    if (rc != UD_ErrorNone) {
        // Only the mode decision context is removed here. The buffers made earlier stay in the
        // context and are left to its destructor.
        RYX_DELETE_OBJECT(ctx->md_ctx);
        return rc;
    }
    md->ed_ctx = ctx;
    // A borrowed pointer: the buffer still belongs to the EncDec context, which deletes it. It is
    // null when the pipeline is not 16-bit.
    if (depth_setting)
        md->input_sample16bit_buffer = ctx->input_sample16bit_buffer;
    return UD_ErrorNone;
}

// The task queue is used from both ends: `index` picks the consumer side, and `tasks_index` the
// producer side through which the thread posts rows and restarts. The settings are those of the
// first instance.
extern "C" int32_t enc_dec_context_ctor(EncDecContext **out, EncHandle *h, uint32_t index, uint32_t tasks_index) {
    return enc_dec_context_ctor_fifos(out, h->scs_instances[0]->scs,
                                      system_resource_get_consumer_fifo(h->inter_process[ENC_DEC_TASKS], index),
                                      system_resource_get_producer_fifo(h->inter_process[ENC_DEC_RESULTS], index),
                                      system_resource_get_producer_fifo(h->inter_process[ENC_DEC_TASKS], tasks_index));
}

extern "C" void *enc_dec_kernel(void *p) {
    EncDecContext *ctx = static_cast<EncDecContext *>(p);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        run_task(ctx, static_cast<EncDecTasks *>(in->payload));
        // Released only after run_task returns, because the task in its payload is read, and its
        // input type may be changed, throughout the segment loop.
        release_object_reference(in);
    }
}
