// Allocation failures keep naming the component as published.
#define RYX_ALLOC_SITE "Source/Lib/Codec/md_process.cpp"
/*
 * The mode-decision context of an EncDec thread: sized once for the largest
 * case of the configuration, then set up per segment and per superblock.
 */
#include "mode_decision/md_context.h"

#include <string.h>

#include "presets/enc_mode_config.h"
#include "encode/enc_dec_context.h"
#include "common/macroblockd.h"
#include "mode_decision/md_block.h"
#include "mode_decision/md_candidate_buffer.h"
#include "presets/md_signals.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"

namespace {

// Added to both the slot count and the candidate capacity, so an extra candidate has a place in
// each; the constructor gives these slots chroma planes only.
constexpr uint32_t EXTRA_CHROMA_SLOTS = 84;
constexpr uint32_t QP_COUNT           = 64;

/* Candidate-count numerator of the most generous count level any picture of
 * the preset can get. */
uint8_t largest_count_numerator(const SequenceControlSet *scs, int8_t enc_mode) {
    // Starts at the last row and keeps the smallest row index that the eight settings of the three
    // flags yield; column 0 of that row is the answer. A lower index is taken as the more generous
    // one, so the rows of the table must stay in that order.
    uint8_t row = MD_CAND_CLASS_ROWS - 1;
    for (uint8_t combo = 0; combo < 8; ++combo) {
        // The bits of combo are the three flags: combo 6 (binary 110) passes 0, 1, 1.
        const uint8_t level = md_candidate_count_level(scs, enc_mode, combo & 1, (combo >> 1) & 1, (combo >> 2) & 1);
        const uint8_t r     = set_md_candidate_count_controls(nullptr, level);
        row                 = r < row ? r : row;
    }
    return md_cand_class_counts[row][0];
}

// The context is built once, before the pictures it will serve are known, so a buffer is needed as
// soon as one flag combination turns its tool on.
bool any_preset_tool_flag(int8_t enc_mode) {
    for (uint8_t combo = 0; combo < 8; ++combo)
        if (md_preset_tool_flag(enc_mode, combo & 1, (combo >> 1) & 1, (combo >> 2) & 1))
            return true;
    return false;
}

bool any_block_buffer_tool_flag(int8_t enc_mode) {
    for (uint8_t combo = 0; combo < 4; ++combo)
        if (md_block_buffer_tool_flag(enc_mode, combo & 1, (combo >> 1) & 1))
            return true;
    return false;
}

// Sweeps qp 0 to 63 for one content class, because the level depends on the quantizer and the
// buffers are not resized later.
bool any_qindex_tool_level(int8_t enc_mode, uint8_t content_class) {
    for (uint32_t qp = 0; qp < QP_COUNT; ++qp)
        if (md_qindex_tool_level(enc_mode, qp, content_class))
            return true;
    return false;
}

/* A zeroed descriptor built by picture_buffer_desc_ctor; on failure the
 * descriptor is destroyed, freed and the pointer cleared. */
int32_t new_picture(UdPictureBufferDesc **out, uint16_t width, uint16_t height, int32_t bit_depth,
                    uint32_t color_format) {
    // Value-initialised, so fields not assigned below are zero rather than indeterminate.
    PictureBufferDescInitData init{};
    init.max_width    = width;
    init.max_height   = height;
    init.bit_depth    = bit_depth;
    init.color_format = color_format;
    init.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
    *out              = (UdPictureBufferDesc *)ryx_calloc(1, sizeof(UdPictureBufferDesc));
    if (!*out)
        return UD_ErrorInsufficientResources;
    (*out)->destructor = picture_buffer_desc_dtor;
    // The destructor is installed before this call so that a descriptor whose construction stops
    // halfway can still be torn down.
    const int32_t rc   = picture_buffer_desc_ctor(*out, &init);
    if (rc)
        RYX_DELETE_OBJECT(*out);
    return rc;
}

/* A superblock-sized 4:2:0 picture. */
int32_t new_sb_picture(UdPictureBufferDesc **out, uint8_t sb_size, int32_t bit_depth) {
    return new_picture(out, sb_size, sb_size, bit_depth, COLOR_FORMAT_YUV420);
}

// Gives the blocks their edge storage as one allocation per plane and side, owned by block 0; the
// other blocks hold pointers into it. Mode 0 allocates the 8-bit edges, mode 1 the 16-bit ones and
// mode 2 both. The destructor therefore frees through block 0 alone, and freeing the pointer of
// another block would corrupt the heap.
int32_t alloc_edge_buffers(ModeDecisionContext *ctx, uint8_t sb_size, uint8_t depth_mode) {
    const uint32_t n = ctx->block_count;
    if (n == 0) // no block records to give edges to
        return UD_ErrorNone;
    if (depth_mode != 1) {
        for (int p = 0; p < 3; ++p) {
            // With a 64-sample superblock a luma run is 64 bytes and a chroma run 32, so the luma
            // edge of block 3 starts at byte 192.
            const size_t len = p ? sb_size / 2 : sb_size;
            RYX_MALLOC(ctx->blocks[0].right_edge[p], len * n);
            RYX_MALLOC(ctx->blocks[0].bottom_edge[p], len * n);
            for (uint32_t i = 1; i < n; ++i) {
                ctx->blocks[i].right_edge[p]  = ctx->blocks[0].right_edge[p] + i * len;
                ctx->blocks[i].bottom_edge[p] = ctx->blocks[0].bottom_edge[p] + i * len;
            }
        }
    }
    if (depth_mode) {
        for (int p = 0; p < 3; ++p) {
            // Counted in samples, not bytes: for a superblock of 64 that is 128 for luma and 32
            // for chroma. The byte size enters only in the allocations, while the block pointers
            // advance by i * len samples.
            const size_t len = p ? sb_size / 2 : 2 * (size_t)sb_size;
            RYX_MALLOC(ctx->blocks[0].right_edge_16bit[p], len * n * sizeof(uint16_t));
            RYX_MALLOC(ctx->blocks[0].bottom_edge_16bit[p], len * n * sizeof(uint16_t));
            for (uint32_t i = 1; i < n; ++i) {
                ctx->blocks[i].right_edge_16bit[p]  = ctx->blocks[0].right_edge_16bit[p] + i * len;
                ctx->blocks[i].bottom_edge_16bit[p] = ctx->blocks[0].bottom_edge_16bit[p] + i * len;
            }
        }
    }
    return UD_ErrorNone;
}

} // namespace

// Finds worst-case capacities by trying the picture types at every qp with the largest count
// numerator of the preset. The candidate total already includes the extra slots, which is why the
// constructor subtracts them again for the arrays that do not cover extras.
extern "C" void md_context_slot_counts(const SequenceControlSet *scs, int8_t enc_mode, uint32_t *full_slots,
                                       uint32_t *extra_slots, uint32_t *candidates) {
    const uint8_t n             = largest_count_numerator(scs, enc_mode);
    const uint8_t numerators[3] = {n, n, n};
    uint32_t      largest       = 0;
    for (uint8_t type = 0; type < MD_PIC_TYPE_COUNT; ++type) {
        for (uint32_t qp = 0; qp < QP_COUNT; ++qp) {
            uint32_t s1[CAND_CLASS_TOTAL], s2[CAND_CLASS_TOTAL], s3[CAND_CLASS_TOTAL];
            derive_md_stage_counts(scs, numerators, s1, s2, s3, type, qp);
            // Only the first of the three count arrays sizes the slots. If the largest sum were 20
            // + 12 + 10 + 6 = 48, full_slots would be 52.
            const uint32_t sum = s1[0] + s1[1] + s1[2] + s1[3];
            largest            = sum > largest ? sum : largest;
        }
    }
    *full_slots = 4 + largest;
    // The null pointer asks for the return value alone. The second level is looked at only when
    // the first returns non-zero, so the extra slots are reserved as soon as either level returns
    // 0.
    uint8_t r   = set_md_extra_candidates_controls(nullptr, md_extra_candidates_level(enc_mode, 0));
    if (r)
        r = set_md_extra_candidates_controls(nullptr, md_extra_candidates_level(enc_mode, 1));
    *extra_slots = r == 0 ? EXTRA_CHROMA_SLOTS : 0;
    *candidates  = max_md_candidates(enc_mode) + *extra_slots;
}

// Builds the context in dependency order: capacities first, then scratch memory and block records,
// then the shared pictures, and last the slots that refer to them. An error return leaves what was
// built so far in the context for the destructor, which tests and frees pointers that may not have
// been reached, so ctx must arrive zeroed.
extern "C" int32_t mode_decision_context_ctor(ModeDecisionContext *ctx, const SequenceControlSet *scs,
                                              uint8_t sb_size, int8_t enc_mode, uint16_t block_count,
                                              uint8_t encoder_bit_depth, uint8_t md_depth_mode,
                                              uint8_t content_class) {
    ctx->destructor        = mode_decision_context_dctor;
    ctx->block_count       = block_count;
    // 255 is turned into 2, the mode that keeps 8-bit and 16-bit buffers side by side.
    ctx->md_depth_mode     = md_depth_mode == 255 ? 2 : md_depth_mode;
    ctx->hbd_md            = ctx->md_depth_mode;
    ctx->sb_size           = sb_size;
    ctx->encoder_bit_depth = encoder_bit_depth;
    const uint8_t depth    = ctx->md_depth_mode;
    // Modes 1 and 2 both work at 10 bits with two bytes per sample; only mode 0 works at 8 bits
    // with one.
    const int32_t work_bd  = depth ? 10 : 8;
    const size_t  bytes    = depth ? 2 : 1;
    const size_t  area     = (size_t)sb_size * sb_size;

    uint32_t m0, e, k;
    md_context_slot_counts(scs, enc_mode, &m0, &e, &k);
    ctx->slot_count_full    = m0;
    // Set before any slot exists, since the destructor uses it as the bound of its loop over the
    // slots.
    ctx->slot_count         = m0 + e;
    ctx->extra_slot_count   = e;
    ctx->candidate_capacity = k;
    const uint32_t m        = m0 + e;

    // Mode 0 gets only the 8-bit square, mode 1 only the 16-bit one and mode 2 both, the same
    // split as for the block edges.
    if (depth)
        RYX_ALIGNED_MALLOC(ctx->square_scratch_16bit, area * sizeof(uint16_t), 64);
    if (depth != 1)
        RYX_ALIGNED_MALLOC(ctx->square_scratch, area, 64);
    RYX_ALIGNED_MALLOC(ctx->scratch_1k, 1024, 64);

    if (any_preset_tool_flag(enc_mode))
        RYX_CALLOC(ctx->own_rate_tables, 1, sizeof(MdRateEstimationContext));

    if (md_buffered_tool_level(enc_mode)) {
        for (int l = 0; l < 2; ++l) {
            for (int i = 0; i < COMPOUND_STORE_ENTRIES; ++i)
                RYX_MALLOC(ctx->compound_store[l].buf[i], area * bytes);
        }
        RYX_MALLOC(ctx->residual1, area * sizeof(int16_t));
        RYX_MALLOC(ctx->diff10, area * sizeof(int16_t));
    }
    if (any_block_buffer_tool_flag(enc_mode)) {
        // One allocation cut into four strips of 1024 samples; at two bytes per sample they start
        // at bytes 0, 2048, 4096 and 6144. Only the first pointer owns memory.
        RYX_MALLOC(ctx->intrapred_buf[0], 4096 * bytes);
        for (int i = 1; i < 4; ++i) ctx->intrapred_buf[i] = ctx->intrapred_buf[0] + i * 1024 * bytes;
    }
    if (any_qindex_tool_level(enc_mode, content_class)) {
        RYX_MALLOC(ctx->obmc_above_strips, area * 3 * bytes);
        RYX_MALLOC(ctx->obmc_left_strips, area * 3 * bytes);
        RYX_MALLOC(ctx->obmc_wsrc, area * sizeof(int32_t));
        RYX_MALLOC(ctx->obmc_mask, area * sizeof(int32_t));
    }

    RYX_CALLOC(ctx->blocks, block_count, sizeof(MdBlock));
    RYX_CALLOC(ctx->candidates, k, sizeof(ModeDecisionCandidate));
    if (k <= e)
        assert_message(0, "Max. candidates is too low");
    // Candidates without the extras. The comparison keeps the unsigned subtraction from wrapping,
    // and the arrays below get at least one element so that a zero-sized allocation is not
    // requested.
    const uint32_t kept = k > e ? k - e : 0;
    RYX_CALLOC(ctx->candidate_cost_ptrs, kept ? kept : 1, sizeof(uint64_t *));
    RYX_CALLOC(ctx->candidate_costs, kept ? kept : 1, sizeof(uint64_t));
    // Each pointer refers to an element of candidate_costs, so both arrays are freed as wholes and
    // the targets never one by one.
    for (uint32_t j = 0; j < kept; ++j) ctx->candidate_cost_ptrs[j] = &ctx->candidate_costs[j];
    RYX_CALLOC(ctx->candidate_flags, kept ? kept : 1, 1);
    // The three cost arrays have one element per slot, and slot i is later given the addresses of
    // its elements. They must not be reallocated while the slots live.
    RYX_CALLOC(ctx->fast_cost_array, m, sizeof(uint64_t));
    RYX_CALLOC(ctx->full_cost_array, m, sizeof(uint64_t));
    RYX_CALLOC(ctx->full_cost_ssim_array, m, sizeof(uint64_t));

    /* Scratch slots of the transform-depth search, each with a zeroed candidate. */
    for (int i = 0; i < 2; ++i) {
        RYX_CALLOC(ctx->scratch_candidates[i], 1, sizeof(ModeDecisionCandidate));
        RYX_CALLOC(ctx->scratch_slots[i], 1, sizeof(ModeDecisionCandidateBuffer));
        const int32_t rc = mode_decision_candidate_buffer_ctor(ctx->scratch_slots[i], sb_size, (uint8_t)work_bd);
        if (rc) {
            // The failed slot is deleted here; the other scratch slot and its candidate stay with
            // the context for the destructor.
            RYX_DELETE_OBJECT(ctx->scratch_slots[i]);
            return rc;
        }
        ctx->scratch_slots[i]->cand = ctx->scratch_candidates[i];
    }

    // Needs the block records and block_count from above, since it writes the edge pointers into
    // the records.
    int32_t rc = alloc_edge_buffers(ctx, sb_size, depth);
    if (rc)
        return rc;

    MacroBlockD *mbd;
    RYX_CALLOC(mbd, block_count, sizeof(MacroBlockD));
    // Block 0 keeps the base of the array for the destructor. With no blocks nothing could hold
    // it, so it is released at once.
    if (block_count)
        ctx->blocks[0].mbd = mbd;
    else
        RYX_FREE(mbd);
    RYX_CALLOC(ctx->block_coded, block_count, 1);
    RYX_CALLOC(ctx->block_cost_valid, block_count, 1);
    RYX_CALLOC(ctx->test_blocks, block_count, sizeof(MdTestBlock));
    RYX_CALLOC(ctx->test_block_split, block_count, 1);
    RYX_CALLOC(ctx->split_allowed, block_count, 1);
    RYX_CALLOC(ctx->tested_blk, block_count, 1);

    const BlockGeometryTable *table    = build_block_geometry_table((int32_t)scs->block_geometry_mode);
    const bool                own_pics = md_bitdepth_preset_flag(enc_mode, encoder_bit_depth) != 0;
    for (uint32_t i = 0; i < block_count; ++i) {
        MdBlock *b    = &ctx->blocks[i];
        b->mbd        = &mbd[i];
        b->segment_id = 0;
        // Blocks get pictures of their own only when the preset asks for it, the geometry table
        // exists and the index lies inside it; otherwise both pointers stay null from the zeroed
        // allocation.
        if (own_pics && table && i < table->entry_count) {
            const BlockGeometry *g      = get_block_geometry(table, i);
            // At 4:2:0 a 4x16 block would have 2x8 chroma planes. With 4:4:4 they are 4x16, so no
            // plane is narrower or lower than 4 samples.
            const uint32_t       format = g->width == 4 || g->height == 4 ? COLOR_FORMAT_YUV444 : COLOR_FORMAT_YUV420;
            rc = new_picture(&b->coeff_picture, g->width, g->height, 32, format);
            if (!rc)
                rc = new_picture(&b->recon_picture, g->width, g->height, depth ? 10 : 8, format);
            // If the second picture fails, the first stays attached to the block, where the
            // destructor finds it.
            if (rc)
                return rc;
        }
    }

    // Each class list has room for all the slots, so the split between classes can change without
    // a resize.
    for (int c = 0; c < CAND_CLASS_TOTAL; ++c) RYX_CALLOC(ctx->cand_buff_indices[c], m, sizeof(uint32_t));
    RYX_CALLOC(ctx->best_candidate_index_array, m, sizeof(uint32_t));
    // One byte per four samples of the superblock side: 16 entries for 64, 32 for 128.
    for (int i = 0; i < 2; ++i) RYX_CALLOC(ctx->quarter_size_arrays[i], sb_size / 4, 1);

    for (int t = 0; t < TX_TYPES; ++t) {
        // The middle picture follows the working sample depth; the two around it hold 32-bit
        // values.
        const int32_t depths[3] = {32, work_bd, 32};
        for (int j = 0; j < 3; ++j)
            if ((rc = new_sb_picture(&ctx->txt_scratch[t][j], sb_size, depths[j])) != 0)
                return rc;
    }
    if ((rc = new_sb_picture(&ctx->tx_coeffs, sb_size, 32)) != 0)
        return rc;
    if ((rc = new_sb_picture(&ctx->scratch_recon, sb_size, work_bd)) != 0)
        return rc;
    // An alias, not a second picture: writing the scratch prediction overwrites the scratch
    // reconstruction. The destructor clears this pointer and deletes only the other one.
    ctx->scratch_prediction = ctx->scratch_recon;
    if ((rc = new_sb_picture(&ctx->recon, sb_size, work_bd)) != 0)
        return rc;
    if ((rc = new_sb_picture(&ctx->residual16bit, sb_size, 16)) != 0)
        return rc;
    /* Chroma from luma: the luma reconstruction in 16-bit capacity whatever
     * the working depth (the 16-bit switch of a block reuses it), the AC and
     * the CfL prediction of both chroma planes. */
    RYX_ALIGNED_MALLOC(ctx->cfl_luma, area * sizeof(uint16_t), 64);
    RYX_ALIGNED_MALLOC(ctx->cfl_ac, CFL_BUF_LINE * CFL_BUF_LINE * sizeof(int16_t), 64);
    if ((rc = new_sb_picture(&ctx->cfl_prediction, sb_size, work_bd)) != 0)
        return rc;
    /* The transform-depth search's copy of the luma dc-sign/level array,
     * addressed by picture position like the tile's own. */
    rc = ryx_new_object(&ctx->txs_luma_ctx_na, neighbor_array_ctor, (uint32_t)scs->max_input_luma_width + 128u,
                        (uint32_t)scs->max_input_luma_height + 128u, (uint8_t)1, (uint8_t)4, (uint8_t)4,
                        (uint8_t)(NEIGHBOR_ARRAY_LEFT_MASK | NEIGHBOR_ARRAY_TOP_MASK));
    if (rc)
        return rc;

    /* The evaluation slots: all planes for the first M0, chroma only for the E after them. */
    RYX_CALLOC(ctx->candidate_buffers, m, sizeof(ModeDecisionCandidateBuffer *));
    // Index order matters: slots 0 to m0 - 1 can hold luma, while slots from m0 on have only Cb
    // and Cr planes and must not be used for a luma evaluation.
    for (uint32_t i = 0; i < m; ++i) {
        RYX_CALLOC(ctx->candidate_buffers[i], 1, sizeof(ModeDecisionCandidateBuffer));
        const uint32_t mask = i < m0 ? PICTURE_BUFFER_DESC_FULL_MASK
                                     : PICTURE_BUFFER_DESC_CB_FLAG | PICTURE_BUFFER_DESC_CR_FLAG;
        // All slots are handed the same residual and reconstruction pictures, and each its own
        // three cost elements. Those must exist before this loop.
        rc = mode_decision_candidate_buffer_shared_ctor(ctx->candidate_buffers[i], (uint8_t)work_bd, sb_size, mask,
                                                        ctx->residual16bit, ctx->recon, &ctx->fast_cost_array[i],
                                                        &ctx->full_cost_array[i], &ctx->full_cost_ssim_array[i]);
        if (rc) {
            RYX_DELETE_OBJECT(ctx->candidate_buffers[i]);
            return rc;
        }
    }
    return UD_ErrorNone;
}

// Also serves a context whose construction stopped early, so it relies on pointers that were not
// reached being null. The slots go first because they were handed the shared pictures and the cost
// arrays, and the block records go only after everything reached through them.
extern "C" void mode_decision_context_dctor(void *p) {
    ModeDecisionContext *ctx = (ModeDecisionContext *)p;
    if (ctx->candidate_buffers) {
        // After a partial construction the entries beyond the failing slot are still null from the
        // zeroed allocation.
        for (uint32_t i = 0; i < ctx->slot_count; ++i) RYX_DELETE_OBJECT(ctx->candidate_buffers[i]);
        RYX_FREE(ctx->candidate_buffers);
    }
    for (int i = 0; i < 2; ++i) {
        RYX_DELETE_OBJECT(ctx->scratch_slots[i]);
        RYX_FREE(ctx->scratch_candidates[i]);
    }
    RYX_DELETE_OBJECT(ctx->txs_luma_ctx_na);
    RYX_DELETE_OBJECT(ctx->cfl_prediction);
    RYX_ALIGNED_FREE(ctx->cfl_ac);
    RYX_ALIGNED_FREE(ctx->cfl_luma);
    RYX_DELETE_OBJECT(ctx->residual16bit);
    RYX_DELETE_OBJECT(ctx->recon);
    RYX_DELETE_OBJECT(ctx->scratch_recon);
    ctx->scratch_prediction = NULL;
    RYX_DELETE_OBJECT(ctx->tx_coeffs);
    for (int t = 0; t < TX_TYPES; ++t)
        for (int j = 0; j < 3; ++j) RYX_DELETE_OBJECT(ctx->txt_scratch[t][j]);
    for (int i = 0; i < 2; ++i) RYX_FREE(ctx->quarter_size_arrays[i]);
    RYX_FREE(ctx->best_candidate_index_array);
    for (int c = 0; c < CAND_CLASS_TOTAL; ++c) RYX_FREE(ctx->cand_buff_indices[c]);
    if (ctx->blocks) {
        for (uint32_t i = 0; i < ctx->block_count; ++i) {
            MdBlock *b = &ctx->blocks[i];
            RYX_DELETE_OBJECT(b->coeff_picture);
            RYX_DELETE_OBJECT(b->recon_picture);
            // The constructor does not allocate palette storage; a block may have gained it later.
            // The map goes first because it is reached through the storage record.
            if (b->palette_storage) {
                RYX_FREE(b->palette_storage->color_idx_map);
                RYX_FREE(b->palette_storage);
            }
        }
        MdBlock *b0 = &ctx->blocks[0];
        // Block 0 holds the base pointers of the per-block arrays, so with a count of 0 there is
        // no record to read them from.
        if (ctx->block_count) {
            RYX_FREE(b0->mbd);
            for (int pl = 0; pl < 3; ++pl) {
                RYX_FREE(b0->right_edge[pl]);
                RYX_FREE(b0->bottom_edge[pl]);
                RYX_FREE(b0->right_edge_16bit[pl]);
                RYX_FREE(b0->bottom_edge_16bit[pl]);
            }
        }
    }
    RYX_FREE(ctx->tested_blk);
    RYX_FREE(ctx->split_allowed);
    RYX_FREE(ctx->test_block_split);
    RYX_FREE(ctx->test_blocks);
    RYX_FREE(ctx->block_cost_valid);
    RYX_FREE(ctx->block_coded);
    RYX_FREE(ctx->full_cost_ssim_array);
    RYX_FREE(ctx->full_cost_array);
    RYX_FREE(ctx->fast_cost_array);
    RYX_FREE(ctx->candidate_flags);
    RYX_FREE(ctx->candidate_costs);
    RYX_FREE(ctx->candidate_cost_ptrs);
    RYX_FREE(ctx->candidates);
    RYX_FREE(ctx->blocks);
    RYX_FREE(ctx->obmc_mask);
    RYX_FREE(ctx->obmc_wsrc);
    RYX_FREE(ctx->obmc_left_strips);
    RYX_FREE(ctx->obmc_above_strips);
    RYX_FREE(ctx->intrapred_buf[0]);
    // These pointed into the allocation just freed, so they are cleared rather than freed.
    for (int i = 1; i < 4; ++i) ctx->intrapred_buf[i] = NULL;
    RYX_FREE(ctx->diff10);
    RYX_FREE(ctx->residual1);
    for (int l = 0; l < 2; ++l) {
        for (int i = 0; i < COMPOUND_STORE_ENTRIES; ++i) RYX_FREE(ctx->compound_store[l].buf[i]);
    }
    RYX_FREE(ctx->own_rate_tables);
    RYX_ALIGNED_FREE(ctx->scratch_1k);
    RYX_ALIGNED_FREE(ctx->square_scratch);
    RYX_ALIGNED_FREE(ctx->square_scratch_16bit);
    // Not allocated by the constructor either. The test protects the loop from indexing a null
    // array, and a non-null array must have MD_PALETTE_SLOTS entries.
    if (ctx->palette_cand_array) {
        for (int i = 0; i < MD_PALETTE_SLOTS; ++i) RYX_FREE(ctx->palette_cand_array[i].color_idx_map);
        RYX_FREE(ctx->palette_cand_array);
    }
    RYX_FREE(ctx->palette_size_array);
    RYX_FREE(ctx->palette_buffer);
}

// Turns a tile group index into half-open ranges of tile columns and rows. Integer division
// spreads the remainder: 5 tile columns in 2 groups give columns 0 to 1 and 2 to 4, with neither
// gaps nor overlap.
extern "C" void md_tile_group_tiles(const PictureControlSet *pcs, uint16_t tile_group, uint16_t *first_col,
                                    uint16_t *end_col, uint16_t *first_row, uint16_t *end_row) {
    const SequenceControlSet *scs   = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    const uint32_t            tcols = pcs->tile_column_count ? pcs->tile_column_count : 1;
    const uint32_t            trows = pcs->tile_row_count ? pcs->tile_row_count : 1;
    uint32_t                  gcols = scs->tile_group_columns ? scs->tile_group_columns : 1;
    uint32_t                  grows = scs->tile_group_rows ? scs->tile_group_rows : 1;
    // With no more groups than tiles in either direction, every group holds at least one tile.
    gcols                           = gcols < tcols ? gcols : tcols;
    grows                           = grows < trows ? grows : trows;
    // Groups are numbered row by row: with 2 group columns, group 3 is row 1, column 1. The index
    // must be below gcols * grows, or the row range runs past the last tile row.
    const uint32_t i = tile_group / gcols, j = tile_group % gcols;
    *first_col = (uint16_t)(j * tcols / gcols);
    *end_col   = (uint16_t)((j + 1) * tcols / gcols);
    *first_row = (uint16_t)(i * trows / grows);
    *end_row   = (uint16_t)((i + 1) * trows / grows);
}

// Clears the neighbour state of one tile in all the array sets, so that contexts left by an
// earlier use of the arrays do not leak into the tile. Sets and arrays that were not allocated are
// skipped.
extern "C" void reset_md_neighbor_arrays(PictureControlSet *pcs, uint16_t tile) {
    const SequenceControlSet *scs   = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    const uint8_t             depth = pcs->hbd_md;
    // Even with 8-bit mode decision the 16-bit reconstruction arrays are reset when the encoder
    // works above 8 bits and the mode-decision results are final.
    const bool                deep  = depth != 0 || (scs->encoder_bit_depth > 8 && pcs->md_results_final);
    for (uint32_t set = 0; set < MD_NEIGHBOR_ARRAY_SETS; ++set) {
        if (pcs->md_na[set]) {
            NeighborArray **na = pcs->md_na[set][tile];
            for (uint32_t kind = 0; kind < MD_NA_CONTEXT_COUNT; ++kind)
                if (na[kind])
                    neighbor_array_reset(na[kind]);
        }
        // Mode 1 keeps no 8-bit reconstruction, so only modes 0 and 2 come here; mode 2 also
        // resets the 16-bit arrays below.
        if (depth != 1 && pcs->md_recon_na[set])
            for (uint32_t kind = 0; kind < MD_NA_RECON_COUNT; ++kind)
                if (pcs->md_recon_na[set][tile][kind])
                    neighbor_array_reset(pcs->md_recon_na[set][tile][kind]);
        if (deep && pcs->md_recon_na_16bit[set])
            for (uint32_t kind = 0; kind < MD_NA_RECON_COUNT; ++kind)
                if (pcs->md_recon_na_16bit[set][tile][kind])
                    neighbor_array_reset(pcs->md_recon_na_16bit[set][tile][kind]);
    }
}

// Refreshes the picture-dependent fields for each segment, but resets neighbour arrays only for
// segment 0 of a tile group. That segment must be set up before others of the group store
// neighbour data, or the reset would wipe it.
extern "C" void md_context_segment_init(ModeDecisionContext *ctx, PictureControlSet *pcs, uint16_t tile_group,
                                        uint16_t segment_index) {
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    // Replaces the mode chosen at construction, so the picture's mode must be one whose buffers
    // the constructor allocated.
    ctx->md_depth_mode            = pcs->hbd_md;
    ctx->hbd_md                   = pcs->hbd_md;
    ctx->rate_tables              = pcs->md_rate_est_ctx;
    ctx->md_results_final         = pcs->md_results_final;
    // Off only for a real-time encode at temporal layer 0.
    ctx->luma_shortcut            = !scs->static_config.rtc || pcs->temporal_layer_index > 0;
    // Block lambdas are modulated from the thread's picture lambdas.
    if (ctx->ed_ctx) {
        ctx->base_fast_lambda = ctx->ed_ctx->fast_lambda;
        ctx->base_full_lambda = ctx->ed_ctx->full_lambda;
    }
    if (segment_index)
        return;
    uint16_t c0, c1, r0, r1;
    md_tile_group_tiles(pcs, tile_group, &c0, &c1, &r0, &r1);
    const uint32_t tile_cols = pcs->tile_column_count ? pcs->tile_column_count : 1;
    // Tiles are indexed row by row over the whole picture, not within the group: with 4 tile
    // columns, row 1 and column 2 give tile 6.
    for (uint32_t r = r0; r < r1; ++r)
        for (uint32_t c = c0; c < c1; ++c) reset_md_neighbor_arrays(pcs, (uint16_t)(c + tile_cols * r));
}

extern "C" void md_context_sb_init(ModeDecisionContext *ctx, PictureControlSet *pcs, uint8_t sb_qindex,
                                   uint8_t sb_statistic) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    // The superblock's own qindex counts only when delta q is signalled or TPL offsets exist;
    // otherwise every superblock uses the picture's base value. It and the statistic must be set
    // before the lambdas, which are computed from both.
    ctx->qindex = ppcs->delta_q_present || ppcs->tpl_sb_qindex_offsets ? sb_qindex : ppcs->base_qindex;
    ctx->sb_average_64x64_stat = sb_statistic;
    md_assign_lambdas(pcs, ctx);
    // Cleared for each superblock so that packed input of the previous one is not taken for the
    // current one.
    ctx->input_16bit_packed = 0;
    // Exact coefficient rates with their transform-block contexts for every
    // superblock, whether or not this context has run an encode pass yet
    // (which needs them too and leaves them on).
    ctx->update_txb_ctx = 1;
}

// Computes full and fast lambdas for 8 and 10 bits, applies the picture-level weights and stores
// them with index 0 for 8 bits and 1 for 10 bits. All weights are 7-bit fixed point, so 128 leaves
// a value unchanged.
extern "C" void md_assign_lambdas(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    uint32_t l[4]; /* full 8, fast 8, full 10, fast 10 */
    l[0] = compute_full_lambda(pcs, ctx->qindex, ctx->sb_average_64x64_stat, 8);
    l[1] = compute_fast_lambda(pcs, ctx->qindex, ctx->sb_average_64x64_stat, 8);
    l[2] = compute_full_lambda(pcs, ctx->qindex, ctx->sb_average_64x64_stat, 10);
    l[3] = compute_fast_lambda(pcs, ctx->qindex, ctx->sb_average_64x64_stat, 10);
    // Raises lambda by about 8 percent above layer 0 outside real-time mode when under half of the
    // reference is intra: 1000 becomes 138000 >> 7 = 1078.
    if (!scs->static_config.rtc && pcs->temporal_layer_index > 0 && ppcs->ref_intra_percentage < 50)
        for (uint32_t &v : l) v = v * 138u >> 7;
    // A weight of 0 means none is set; applying it would make every lambda zero.
    if (pcs->lambda_weight)
        for (uint32_t &v : l) v = v * (uint32_t)pcs->lambda_weight >> 7;
    // Two more bits make sample differences 4 times as large and their squares 16 times, which
    // matches the factors for the fast and the full lambda.
    l[2] *= 16u;
    l[3] *= 4u;
    // Update types from 7 up share entry 6, which keeps the index within the seven factors used.
    const uint32_t u = ppcs->update_type < 7 ? ppcs->update_type : 6;
    const uint64_t f = (uint64_t)(uint32_t)scs->static_config.lambda_scale_factors[u];
    // The product is formed in 64 bits so that it cannot wrap before the shift. A factor of 192
    // turns 1000 into 1500.
    for (uint32_t &v : l) v = (uint32_t)((uint64_t)v * f >> 7);
    ctx->full_lambda[0]      = l[0];
    ctx->fast_lambda[0]      = l[1];
    ctx->full_lambda[1]      = l[2];
    ctx->fast_lambda[1]      = l[3];
    // The partition lambdas start equal to the full lambdas but are separate copies, so a later
    // change to one leaves the other alone.
    ctx->partition_lambda[0] = l[0];
    ctx->partition_lambda[1] = l[2];
}

// Prefers the picture's own geometry table and falls back to the sequence's. The result is null
// when neither exists, and sb_index must lie within the table because it is not checked here.
extern "C" const SbGeometry *md_sb_geometry(const PictureControlSet *pcs, uint16_t sb_index) {
    const SbGeometry *g = pcs->ppcs->sb_geom ? pcs->ppcs->sb_geom : pcs->scs ? pcs->scs->sb_geom : NULL;
    return g ? &g[sb_index] : NULL;
}
