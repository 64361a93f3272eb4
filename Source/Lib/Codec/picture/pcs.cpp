/*
 * Builds, re-sizes and destroys the objects an encoder keeps per picture: the parent and child
 * control sets, the motion-estimation data and the reconstruction with its coefficient buffers.
 * The constructors take their sizes from one init record and store their destructor before the
 * first allocation, so a construction that stops halfway can still be undone. Many small records
 * share one block, with a single owner that frees it. The set_size functions change dimensions and
 * counts without reallocating, so the creation counts are kept apart from the current ones and the
 * destructors use the former.
 */
#include "picture/pcs.h"

#include <string.h>

#include "presets/enc_mode_config.h"
#include "presets/enc_mode_config.h"
#include "base/ryx_object.h"

// A member added to or resized in either record stops the build here if it changes the record's
// size.
static_assert(sizeof(PairAnalysis) == 56, "the pair-analysis record is 56 bytes");
static_assert(sizeof(RestorationRateRecord) == 32, "the restoration rate record is 32 bytes");

namespace {

// Division rounded up, for counting the blocks that cover a length: 1080 over 64 is 1143 / 64 =
// 17, the last block being partly outside. A length of 0 gives 0; b must not be 0.
uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Blocks at the right and bottom edges count even when partly filled: 1920x1080 in blocks of 64
// gives 30 * 17 = 510.
uint32_t b64_count(uint32_t width, uint32_t height, uint32_t b64_size) {
    return ceil_div(width, b64_size) * ceil_div(height, b64_size);
}

int32_t new_picture(UdPictureBufferDesc **picture, const PictureBufferDescInitData *init) {
    return ryx_new_object(picture, picture_buffer_desc_ctor, init);
}

// Coefficient buffers of a picture's superblocks share one block: planes of
// their own would each be a small allocation whose bookkeeping the allocator
// writes at creation, so that most of their memory would be taken long before
// a superblock is coded. The first descriptor owns the block.
void coeff_block_owner_dtor(void *p) { RYX_ALIGNED_FREE(static_cast<UdPictureBufferDesc *>(p)->plane_y); }
// The planes of such a descriptor lie inside the first descriptor's block, so freeing them here
// would hand the allocator an address it did not give out.
void coeff_view_dtor(void *) {}

// Rounds up to a multiple of 64 by adding 63 and clearing the low six bits: 100 becomes 128, while
// 0 and 64 stay as they are.
size_t round64(size_t n) { return (n + 63) & ~(size_t)63; }

// Builds count descriptors whose planes are slices of one block. On failure the descriptors made
// so far stay in out for the caller's destructor. The descriptor at index 0 must live as long as
// the planes of the others are used.
int32_t new_coeff_buffers(UdPictureBufferDesc **out, uint32_t count, const PictureBufferDescInitData &init) {
    // The geometry of such a picture, without planes of its own.
    PictureBufferDescInitData geometry = init;
    // An empty mask keeps the constructor from allocating planes, while it still works out
    // luma_size and chroma_size.
    geometry.plane_mask                = 0;
    // Bytes per sample: a depth of 32 takes 4, other depths above 8 take 2, and 8 takes 1.
    const size_t bytes                 = init.bit_depth == 32 ? 4 : init.bit_depth > 8 ? 2 : 1;
    uint8_t     *block                 = nullptr;
    size_t       luma = 0, chroma = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t rc = new_picture(&out[i], &geometry);
        if (rc)
            return rc;
        UdPictureBufferDesc *d = out[i];
        // The plane sizes are known only once a descriptor exists, so the block is allocated on
        // the first pass, for all count descriptors. A count of 0 allocates nothing.
        if (i == 0) {
            // Rounding each plane keeps the start of every plane of every descriptor on a 64-byte
            // boundary, as the block itself is.
            luma   = round64(d->luma_size * bytes);
            chroma = round64(d->chroma_size * bytes);
            block  = static_cast<uint8_t *>(ryx_aligned_malloc(count * (luma + 2 * chroma), 64));
            if (!block)
                return UD_ErrorInsufficientResources;
        }
        // With luma_size 4096, chroma_size 1024 and 4 bytes a sample, luma is 16384 and chroma
        // 4096, so descriptor i starts at i * 24576, its Cb 16384 and its Cr 20480 bytes further
        // on.
        uint8_t *base = block + (size_t)i * (luma + 2 * chroma);
        // The descriptor was built with an empty mask; now that it has planes it must report the
        // ones the caller asked for.
        d->plane_mask = init.plane_mask;
        d->plane_y    = base;
        d->plane_cb   = base + luma;
        d->plane_cr   = base + luma + chroma;
        // Replaces the destructor set by the descriptor's own constructor, so that the shared
        // block is freed once, through descriptor 0.
        d->destructor = i == 0 ? coeff_block_owner_dtor : coeff_view_dtor;
    }
    return UD_ErrorNone;
}

int32_t new_recon_picture(UdPictureBufferDesc **picture, const PictureBufferDescInitData *init) {
    return ryx_new_object(picture, recon_picture_buffer_desc_ctor, init);
}

/* Records of `count` entries addressed through a pointer array: the pointer
 * array first (zeroed, so that a failed block leaves nothing to free), then
 * one block; pointer k addresses record k. */
template <class T> int32_t alloc_indexed_block(T ***pointers, uint32_t count, size_t record_size = sizeof(T)) {
    // At least one pointer is allocated even for a count of 0, because free_indexed_block reads
    // slot 0 to find the block.
    RYX_CALLOC(*pointers, count ? count : 1, sizeof(T *));
    uint8_t *block;
    RYX_MALLOC(block, (size_t)count * record_size);
    for (uint32_t k = 0; k < count; ++k) (*pointers)[k] = (T *)(block + k * record_size);
    // The loop above filled no slot, so the block's address is stored here; otherwise it would be
    // lost to free_indexed_block.
    if (!count)
        (*pointers)[0] = (T *)block;
    return UD_ErrorNone;
}

// Record 0 sits at the start of the block, so pointers[0] is the address to free, and it must be
// read before the pointer array goes. Slot 0 must therefore not be redirected by users of the
// array. A null array is accepted, as when the constructor returned early.
template <class T> void free_indexed_block(T **&pointers) {
    if (pointers)
        RYX_FREE(pointers[0]);
    RYX_FREE(pointers);
}

// The class depends on the luma area alone, so 1920x1080 and 1080x1920 get the same one.
uint8_t picture_resolution_class(uint32_t width, uint32_t height) {
    uint8_t c;
    input_resolution_class(&c, width * height);
    return c;
}

/* Motion estimation evaluates 8x8 blocks: the parent's flag and the size of
 * its motion-estimation results must agree. */
uint8_t me_8x8_enabled(const PictureControlSetInitData *init) {
    return me_8x8_blocks_enabled((int8_t)init->enc_mode, init->rtc,
                                 picture_resolution_class(init->picture_width, init->picture_height));
}

// Takes the padded size and derives the real one by removing the padding. For 1920x1088 with 8
// padded rows, frame_height is 1080 while mi_rows counts the padded rows, 1088 / 4 = 272.
void fill_frame_sizes(AV1Common *cm, uint32_t width, uint32_t height, uint32_t pad_w, uint32_t pad_h,
                      uint16_t b64_columns) {
    // Sixteen 4-sample units span 64 samples, so the stride covers whole 64-sample columns: 30
    // columns give 480, which may exceed mi_cols.
    cm->mi_stride                  = b64_columns * 16;
    cm->frame_width                = (int32_t)(width - pad_w);
    cm->frame_height               = (int32_t)(height - pad_h);
    cm->superres_upscaled_width    = cm->frame_width;
    cm->superres_upscaled_height   = cm->frame_height;
    // Eight is the denominator of an unscaled picture, in line with the upscaled size set equal to
    // the frame size above.
    cm->superres_scale_denominator = 8;
    cm->mi_cols                    = (int32_t)(width >> 2);
    cm->mi_rows                    = (int32_t)(height >> 2);
}

} // namespace

/* ---- pair analysis ---- */

extern "C" void pair_analysis_dtor(void *p) {
    PairAnalysis *pa = (PairAnalysis *)p;
    RYX_DESTROY_SEMAPHORE(pa->done_semaphore);
    RYX_DESTROY_MUTEX(pa->mutex);
}

extern "C" int32_t pair_analysis_ctor(PairAnalysis *pa) {
    pa->destructor = pair_analysis_dtor;
    // The count starts at 0 with a ceiling of 1, so a wait blocks until someone posts.
    RYX_CREATE_SEMAPHORE(pa->done_semaphore, 0, 1);
    RYX_CREATE_MUTEX(pa->mutex);
    return UD_ErrorNone;
}

/* ---- parent picture control set ---- */

extern "C" void free_picture_geometry(PictureParentControlSet *ppcs) {
    // Arrays borrowed from the sequence are merely forgotten, not freed. Both pointers and the
    // flag are cleared either way, so a second call finds nothing to free.
    if (ppcs->owns_geometry) {
        RYX_FREE(ppcs->b64_geom);
        RYX_FREE(ppcs->sb_geom);
    }
    ppcs->b64_geom      = NULL;
    ppcs->sb_geom       = NULL;
    ppcs->owns_geometry = 0;
}

/* The picture's own arrays replace any it shares with its sequence. */
static void take_geometry_ownership(PictureParentControlSet *ppcs) {
    // Must run before RYX_FREE in the builders below, which would otherwise free the sequence's
    // shared arrays. Both pointers are dropped together: after one builder has run on a sharing
    // picture, the other array is null until its own builder runs. A picture that already owns its
    // arrays is left alone.
    if (!ppcs->owns_geometry) {
        ppcs->b64_geom      = NULL;
        ppcs->sb_geom       = NULL;
        ppcs->owns_geometry = 1;
    }
}

// Rebuilds the 64-block geometry for the picture's own aligned size, as when it differs from that
// of the sequence. The aligned size must be set beforehand, and the picture's block counts are
// updated along with the array.
extern "C" int32_t build_picture_b64_geometry(const SequenceControlSet *scs, PictureParentControlSet *ppcs) {
    take_geometry_ownership(ppcs);
    RYX_FREE(ppcs->b64_geom);
    const uint32_t columns = ceil_div(ppcs->aligned_width, scs->b64_size);
    const uint32_t rows    = ceil_div(ppcs->aligned_height, scs->b64_size);
    RYX_CALLOC(ppcs->b64_geom, (size_t)columns * rows, sizeof(B64Geometry));
    fill_b64_geometry(ppcs->b64_geom, columns, rows, ppcs->aligned_width, ppcs->aligned_height);
    // These fields are written after fill_b64_geometry so that the values here are the ones that
    // stay.
    for (uint32_t i = 0; i < columns * rows; ++i) {
        ppcs->b64_geom[i].reserved_word = 0;
        ppcs->b64_geom[i].pic_width     = ppcs->aligned_width;
        ppcs->b64_geom[i].pic_height    = ppcs->aligned_height;
    }
    // The counts are stored in 16 bits, so columns * rows must stay below 65536.
    ppcs->pic_width_in_b64  = (uint16_t)columns;
    ppcs->pic_height_in_b64 = (uint16_t)rows;
    ppcs->b64_total_count   = (uint16_t)(columns * rows);
    return UD_ErrorNone;
}

// Superblock counterpart of the builder above. It stores no counts in the picture; whoever walks
// sb_geom has to derive columns and rows from the aligned size and sb_size in the same way.
extern "C" int32_t build_picture_sb_geometry(const SequenceControlSet *scs, PictureParentControlSet *ppcs) {
    take_geometry_ownership(ppcs);
    RYX_FREE(ppcs->sb_geom);
    const uint32_t columns = ceil_div(ppcs->aligned_width, scs->sb_size);
    const uint32_t rows    = ceil_div(ppcs->aligned_height, scs->sb_size);
    RYX_CALLOC(ppcs->sb_geom, (size_t)columns * rows, sizeof(SbGeometry));
    fill_sb_geometry(ppcs->sb_geom, columns, rows, ppcs->aligned_width, ppcs->aligned_height, scs->sb_size,
                     build_block_geometry_table((int32_t)scs->block_geometry_mode), scs->max_block_count);
    return UD_ErrorNone;
}

// The loop variables are references, so RYX_FREE works on the picture's own slots and not on
// copies.
extern "C" void free_saved_source(PictureParentControlSet *ppcs) {
    for (uint8_t *&b : ppcs->tf.tf_saved_src) RYX_FREE(b);
    for (uint8_t *&b : ppcs->tf.tf_saved_2bit) RYX_FREE(b);
}

// Undoes ppcs_ctor, including a run that stopped early, and also releases what was attached to the
// picture later, such as the saved source planes, the temporal filter buffers and the picture's
// own geometry.
extern "C" void ppcs_dtor(void *p) {
    PictureParentControlSet *ppcs = (PictureParentControlSet *)p;
    // A picture still in flight when the encoder closes.
    free_saved_source(ppcs);
    for (uint16_t *&b : ppcs->tf.tf_buf16) RYX_FREE(b);
    // The flag is set in ppcs_ctor for 4:2:2 and 4:4:4, where the picture made its own chroma.
    // Without it the descriptor belongs to someone else and must be left alone.
    if (ppcs->is_chroma_downsampled_picture_owner)
        RYX_DELETE_OBJECT(ppcs->chroma_downsampled_picture);
    // The rows are slices of one block that starts at row 0. It is freed through that row, before
    // the row table itself.
    if (ppcs->variance)
        RYX_FREE(ppcs->variance[0]);
    RYX_FREE(ppcs->variance);
    for (int i = 0; i < HISTOGRAM_REGIONS; ++i)
        for (int j = 0; j < HISTOGRAM_REGIONS; ++j) RYX_FREE(ppcs->picture_histogram[i][j]);
    RYX_FREE(ppcs->me_sb_distortion);
    RYX_FREE(ppcs->me_sb_flag);
    RYX_FREE(ppcs->me_8x8_sad_variance);
    RYX_FREE(ppcs->me_64x64_sad_norm);
    RYX_FREE(ppcs->me_32x32_sad_norm);
    RYX_FREE(ppcs->me_16x16_sad_norm);
    RYX_FREE(ppcs->me_8x8_sad_norm);
    RYX_FREE(ppcs->av1_cm);
    RYX_FREE(ppcs->rest_rd_params);
    RYX_DESTROY_MUTEX(ppcs->me_processed_mutex);
    RYX_DESTROY_SEMAPHORE(ppcs->temp_filt_done_semaphore);
    RYX_DESTROY_MUTEX(ppcs->temp_filt_mutex);
    RYX_DESTROY_SEMAPHORE(ppcs->tpl_disp_done_semaphore);
    RYX_DESTROY_MUTEX(ppcs->tpl_disp_mutex);
    RYX_DESTROY_MUTEX(ppcs->rc_stats_mutex);
    RYX_FREE(ppcs->tile_info);
    free_picture_geometry(ppcs);
    // The scaled picture is deleted only when a scaling tool is in use, so these flags must still
    // hold their values for this picture when the destructor runs.
    if (ppcs->superres_in_use || ppcs->resize_in_use)
        RYX_DELETE_OBJECT(ppcs->scaled_input_picture);
    ryx_delete_object_array(ppcs->tpl_disp_segment_ctrl, 1);
    RYX_DELETE_OBJECT(ppcs->pair_analysis);
}

// Builds the parent control set from the init record. Its order matters in places: the frame sizes
// come before the tile layout, and the tile layout before the array it sizes. A failing step
// returns its code at once and leaves the clean-up to ppcs_dtor.
extern "C" int32_t ppcs_ctor(PictureParentControlSet *ppcs, PictureControlSetInitData *init) {
    ppcs->destructor                = ppcs_dtor;
    ppcs->input_buffer_wrapper      = NULL;
    ppcs->reference_picture_wrapper = NULL;
    ppcs->enhanced_picture          = NULL;
    ppcs->scaled_input_picture      = NULL;
    ppcs->unscaled_input_picture    = NULL;
    const uint16_t w = init->picture_width, h = init->picture_height;

    // Monochrome is refused before anything is allocated.
    if (init->color_format == COLOR_FORMAT_YUV400)
        return UD_ErrorBadParameter;
    // Formats with denser chroma than 4:2:0 get an extra 8-bit picture for their reduced chroma.
    // It has Cb and Cr planes but no luma plane.
    if (init->color_format >= COLOR_FORMAT_YUV422) {
        PictureBufferDescInitData d = picture_desc_init(w, h, 8, 1, PICTURE_BUFFER_DESC_CB_FLAG | PICTURE_BUFFER_DESC_CR_FLAG,
                                                   0, false);
        // picture_desc_init takes one padding for all sides, given as 0 above, so the four
        // separate values are filled in before the picture is built.
        d.left_padding   = (uint16_t)init->left_padding;
        d.right_padding  = (uint16_t)init->right_padding;
        d.top_padding    = (uint16_t)init->top_padding;
        d.bottom_padding = (uint16_t)init->bottom_padding;
        ppcs->is_chroma_downsampled_picture_owner = 1;
        const int32_t rc = new_picture(&ppcs->chroma_downsampled_picture, &d);
        if (rc)
            return rc;
    }

    ppcs->picture_number    = 0;
    ppcs->idr_flag          = 0;
    ppcs->cra_flag          = 0;
    ppcs->scene_change_flag = 0;
    // Sizes the per-block arrays below; the untruncated 32-bit value is used for them, the 16-bit
    // field for the picture's count.
    const uint32_t count    = b64_count(w, h, init->b64_size);
    ppcs->b64_total_count   = (uint16_t)count;
    ppcs->owns_geometry     = 0;
    ppcs->total_block_rate  = 0;

    if (init->calc_variance) {
        // With aq_mode 1 or variance_octile a row holds the variances of all sub-blocks of its
        // 64x64 block; otherwise it holds one value, and an index other than 0 would land in the
        // next block's row.
        const uint32_t per_block = init->aq_mode == 1 || init->variance_octile ? SB64_BLOCK_COUNT : 1;
        RYX_CALLOC(ppcs->variance, count, sizeof(*ppcs->variance));
        RYX_MALLOC(ppcs->variance[0], (size_t)count * per_block * sizeof(uint16_t));
        // Row i is i * per_block values into the block allocated for row 0, which is why the
        // destructor frees row 0 alone.
        for (uint32_t i = 1; i < count; ++i) ppcs->variance[i] = ppcs->variance[0] + i * per_block;
    }
    if (init->calc_hist) {
        for (int i = 0; i < HISTOGRAM_REGIONS; ++i)
            for (int j = 0; j < HISTOGRAM_REGIONS; ++j)
                RYX_MALLOC(ppcs->picture_histogram[i][j], HISTOGRAM_BIN_COUNT * sizeof(uint32_t));
    }

    ppcs->stat_count = 0;
    RYX_MALLOC(ppcs->me_sb_distortion, count * sizeof(uint32_t));
    RYX_MALLOC(ppcs->me_sb_flag, count);
    RYX_MALLOC(ppcs->me_8x8_sad_variance, count * sizeof(uint32_t));
    RYX_MALLOC(ppcs->me_64x64_sad_norm, count * sizeof(uint32_t));
    RYX_MALLOC(ppcs->me_32x32_sad_norm, count * sizeof(uint32_t));
    RYX_MALLOC(ppcs->me_16x16_sad_norm, count * sizeof(uint32_t));
    RYX_MALLOC(ppcs->me_8x8_sad_norm, count * sizeof(uint32_t));
    // clear_me_statistics takes its length from this field, so it must be set first. The call is
    // needed because the arrays above come from RYX_MALLOC with undefined contents.
    ppcs->me_stats_count = count;
    clear_me_statistics(ppcs);
    RYX_CREATE_MUTEX(ppcs->me_processed_mutex);
    RYX_CREATE_SEMAPHORE(ppcs->temp_filt_done_semaphore, 0, 1);
    RYX_CREATE_MUTEX(ppcs->temp_filt_mutex);
    RYX_CALLOC(ppcs->av1_cm, 1, sizeof(AV1Common));
    RYX_CREATE_SEMAPHORE(ppcs->tpl_disp_done_semaphore, 0, 1);
    RYX_CREATE_MUTEX(ppcs->tpl_disp_mutex);
    RYX_CALLOC(ppcs->tpl_disp_segment_ctrl, 1, sizeof(*ppcs->tpl_disp_segment_ctrl));
    // A table with a single entry, which is why ppcs_dtor deletes it with a count of 1.
    int32_t rc = ryx_new_object(&ppcs->tpl_disp_segment_ctrl[0], enc_dec_segments_ctor, init->enc_dec_segment_col,
                                init->enc_dec_segment_row);
    if (rc)
        return rc;

    AV1Common *cm        = ppcs->av1_cm;
    // An 8-bit source also sets this when the 16-bit pipeline is on, so it tells how samples are
    // stored; bit_depth keeps the depth of the source.
    cm->use_highbitdepth = init->bit_depth > 8 || init->is_16bit_pipeline;
    cm->bit_depth        = init->bit_depth;
    cm->color_format     = init->color_format;
    // Horizontal subsampling applies to all formats but 4:4:4, vertical to 4:2:0 alone, since
    // monochrome was refused above. 4:2:2 thus gives 1 and 0.
    cm->subsampling_x    = init->color_format != COLOR_FORMAT_YUV444;
    cm->subsampling_y    = init->color_format < COLOR_FORMAT_YUV422;
    fill_frame_sizes(cm, w, h, init->non_m8_pad_w, init->non_m8_pad_h, (uint16_t)ceil_div(w, init->b64_size));

    RYX_MALLOC(ppcs->rest_rd_params, sizeof(*ppcs->rest_rd_params));
    ppcs->tile_layout_settings = init->tile_layout_settings;
    // av1_cm was zero-filled, so the tile counts that size tile_info two lines below come from
    // this call; it has to follow fill_frame_sizes and the copy of the layout settings.
    ryx_aom_set_tile_info(ppcs);
    ryx_frame_header_defaults(&ppcs->frm_hdr);
    RYX_CALLOC(ppcs->tile_info, (size_t)cm->tiles_info.tile_cols * cm->tiles_info.tile_rows, sizeof(TileBounds));

    ppcs->aligned_width = ppcs->frame_width = ppcs->render_width = w;
    ppcs->aligned_height = ppcs->frame_height = ppcs->render_height = h;
    ppcs->resize_in_use                                              = 0;
    // As with superres_denom below, 8 means no scaling, matching the cleared in-use flags.
    ppcs->resize_denom                                               = 8;
    ppcs->superres_in_use                                            = 0;
    ppcs->superres_denom                                             = 8;
    ppcs->superres_total_recode_loop                                 = 0;
    ppcs->superres_recode_loop                                       = 0;
    ppcs->loop_count = ppcs->overshoot_seen = ppcs->undershoot_seen = 0;
    RYX_CREATE_MUTEX(ppcs->rc_stats_mutex);

    ppcs->enable_me_16x16 = 1;
    ppcs->enable_me_8x8   = me_8x8_enabled(init);
    // The last step, so its result is that of the whole constructor.
    return ryx_new_object(&ppcs->pair_analysis, pair_analysis_ctor);
}

// Adapter with untyped arguments, for callers that create objects through a common function type.
// The init data must be a PictureControlSetInitData.
extern "C" UdErrorType ppcs_creator(void **object, void *init_data) {
    return (UdErrorType)ryx_new_object((PictureParentControlSet **)object, ppcs_ctor,
                                       (PictureControlSetInitData *)init_data);
}

// Gives an existing parent set the sequence's current size. ppcs->scs must already be set. The
// per-block arrays keep their creation size, so the new block count must not exceed the one the
// object was built with; me_stats_count is left unchanged and still describes the full arrays.
extern "C" int32_t ppcs_set_size(PictureParentControlSet *ppcs) {
    const SequenceControlSet *scs = ppcs->scs;
    const uint16_t            w = scs->max_input_luma_width, h = scs->max_input_luma_height;
    // Skipped for 4:2:0, where the picture has no reduced chroma of its own, and when no such
    // picture is attached.
    if (ppcs->av1_cm->color_format > COLOR_FORMAT_YUV420 && ppcs->chroma_downsampled_picture) {
        PictureBufferDescInitData d = picture_desc_init(w, h, 8, 1, PICTURE_BUFFER_DESC_CB_FLAG | PICTURE_BUFFER_DESC_CR_FLAG,
                                                   0, false);
        d.left_padding   = (uint16_t)scs->left_padding;
        d.right_padding  = (uint16_t)scs->right_padding;
        d.top_padding    = (uint16_t)scs->top_padding;
        d.bottom_padding = (uint16_t)scs->bottom_padding;
        picture_buffer_desc_set_size(ppcs->chroma_downsampled_picture, &d);
    }
    ppcs->b64_total_count = scs->b64_total_count;
    // Repeats what the constructor did with the init record, now with the sequence's values, so
    // both paths must fill the same fields.
    fill_frame_sizes(ppcs->av1_cm, w, h, scs->max_input_pad_right, scs->max_input_pad_bottom, scs->pic_width_in_b64);
    ppcs->aligned_width = ppcs->frame_width = ppcs->render_width = w;
    ppcs->aligned_height = ppcs->frame_height = ppcs->render_height = h;
    return UD_ErrorNone;
}

/* ---- motion-estimation data ---- */

extern "C" void compute_me_candidate_counts(uint32_t a, uint32_t b, uint32_t *total_refs, uint32_t *entries) {
    *total_refs = a + b;
    *entries    = a * (b + 2) + b - (b != 3 ? 1 : 0);
}

extern "C" void me_sb_results_dtor(void *p) {
    MeSbResults *r = (MeSbResults *)p;
    // The arrays of a borrowed result lie in the blocks of MotionEstimationData, which frees them
    // itself.
    if (r->borrowed)
        return;
    RYX_FREE(r->me_mv_array);
    RYX_FREE(r->me_candidate_array);
    RYX_FREE(r->total_me_candidate_index);
}

// Stand-alone form, with arrays of its own; the view constructor below must compute the same
// counts.
extern "C" int32_t me_sb_results_ctor(MeSbResults *r, PictureControlSetInitData *init) {
    r->destructor = me_sb_results_dtor;
    // For 4 and 3 references this gives 7 references and 4 * 5 + 3 = 23 candidates; for 1 and 1 it
    // gives 2 and 1 * 3 + 1 - 1 = 3.
    compute_me_candidate_counts(init->mrp_l0_refs, init->mrp_l1_refs, &r->total_refs, &r->max_me_candidates);
    r->block_count = me_8x8_enabled(init) ? ME_BLOCKS_WITH_8X8 : ME_BLOCKS_WITHOUT_8X8;
    RYX_MALLOC(r->me_mv_array, (size_t)r->block_count * r->total_refs * sizeof(Mv));
    // Candidates take one byte each, and so do the per-block counts below.
    RYX_MALLOC(r->me_candidate_array, (size_t)r->block_count * r->max_me_candidates);
    RYX_MALLOC(r->total_me_candidate_index, r->block_count);
    return UD_ErrorNone;
}

namespace {

// Each result's arrays in the ME data's blocks (a view: nothing of its own to free).
int32_t me_sb_results_view_ctor(MeSbResults *r, PictureControlSetInitData *init, MotionEstimationData *m,
                                uint32_t index) {
    r->destructor = me_sb_results_dtor;
    compute_me_candidate_counts(init->mrp_l0_refs, init->mrp_l1_refs, &r->total_refs, &r->max_me_candidates);
    r->block_count              = me_8x8_enabled(init) ? ME_BLOCKS_WITH_8X8 : ME_BLOCKS_WITHOUT_8X8;
    // Marks the arrays as not its own, so me_sb_results_dtor leaves them alone.
    r->borrowed                 = 1;
    // Result index owns the slice after index earlier ones: with 7 references, result 2 starts 14
    // * block_count vectors into the block. The blocks of m must therefore be allocated before any
    // view is made, with the same block count and reference counts.
    r->me_mv_array              = m->me_mv_block + (size_t)index * r->block_count * r->total_refs;
    r->me_candidate_array       = m->me_candidate_block + (size_t)index * r->block_count * r->max_me_candidates;
    r->total_me_candidate_index = m->me_candidate_count_block + (size_t)index * r->block_count;
    return UD_ErrorNone;
}

} // namespace

extern "C" void me_data_dtor(void *p) {
    MotionEstimationData *m = (MotionEstimationData *)p;
    // Uses the creation count, because me_data_set_size may have lowered b64_total_count since.
    // The views are deleted while the blocks they point into still exist.
    ryx_delete_object_array(m->me_results, m->init_b64_total_count);
    RYX_FREE(m->me_mv_block);
    RYX_FREE(m->me_candidate_block);
    RYX_FREE(m->me_candidate_count_block);
    free_indexed_block(m->ois_results);
    free_indexed_block(m->tpl_src_stats_buffer);
    free_indexed_block(m->tpl_stats);
    RYX_FREE(m->tpl_search_results);
    RYX_FREE(m->tpl_beta);
    RYX_FREE(m->tpl_rdmult_scaling_factors);
    RYX_FREE(m->tpl_sb_rdmult_scaling_factors);
    RYX_FREE(m->tpl_rate_stats);
}

// Allocates the motion-estimation results, the intra search results and, when enabled, the TPL
// arrays. Vectors, candidates and counts of all 64-blocks share three blocks, into which the
// results are views.
extern "C" int32_t me_data_ctor(MotionEstimationData *m, PictureControlSetInitData *init) {
    m->destructor        = me_data_dtor;
    const uint16_t w     = init->picture_width, h = init->picture_height;
    const uint32_t count = b64_count(w, h, init->b64_size);
    m->b64_total_count = m->init_b64_total_count = count;
    RYX_CALLOC(m->me_results, count, sizeof(*m->me_results));
    uint32_t refs = 0, candidates = 0;
    compute_me_candidate_counts(init->mrp_l0_refs, init->mrp_l1_refs, &refs, &candidates);
    // Total of motion-estimation blocks over the picture; it must use the same per-result count as
    // me_sb_results_view_ctor, or the slices would run past the end.
    const size_t blocks = (size_t)count * (me_8x8_enabled(init) ? ME_BLOCKS_WITH_8X8 : ME_BLOCKS_WITHOUT_8X8);
    RYX_MALLOC(m->me_mv_block, blocks * refs * sizeof(Mv));
    RYX_MALLOC(m->me_candidate_block, blocks * candidates);
    RYX_MALLOC(m->me_candidate_count_block, blocks);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t rc = ryx_new_object(&m->me_results[i], me_sb_results_view_ctor, init, m, i);
        if (rc)
            return rc;
    }
    // Units of 16x16 covering the picture: 120 * 68 = 8160 for 1920x1080.
    const uint32_t n16 = ceil_div(w, 16) * ceil_div(h, 16);
    const int32_t  ois = alloc_indexed_block(&m->ois_results, n16);
    if (ois)
        return ois;
    // Without TPL the arrays below are not created, and the destructor has to cope with their
    // absence.
    if (!init->tpl_enabled)
        return UD_ErrorNone;
    m->tpl_16x16_count = n16;
    // One statistics record per TPL block. For 1920x1080 a size of 8 gives 4 * 8160 = 32640, a
    // size of 32 gives 60 * 34 = 2040, and other sizes fall back to the 16x16 count of 8160.
    if (init->tpl_block_size == 8)
        m->tpl_unit_count = 4 * n16;
    else if (init->tpl_block_size == 32)
        m->tpl_unit_count = ceil_div(w, 32) * ceil_div(h, 32);
    else
        m->tpl_unit_count = n16;
    if (init->static_config.tune == 2)
        RYX_MALLOC(m->tpl_rate_stats, (size_t)n16 * sizeof(*m->tpl_rate_stats));
    // The source statistics stay at 16x16 whatever the TPL block size, unlike tpl_stats below, so
    // the two arrays need different indices when the size is not 16.
    if (!init->tpl_no_src_stats) {
        const int32_t rc = alloc_indexed_block(&m->tpl_src_stats_buffer, n16);
        if (rc)
            return rc;
    }
    const int32_t rc = alloc_indexed_block(&m->tpl_stats, m->tpl_unit_count);
    if (rc)
        return rc;
    if (init->tpl_search_results)
        RYX_MALLOC(m->tpl_search_results, (size_t)n16 * sizeof(*m->tpl_search_results));
    // One beta per 64-block, whereas both scaling-factor arrays have one entry per TPL unit.
    RYX_MALLOC(m->tpl_beta, (size_t)count * sizeof(*m->tpl_beta));
    RYX_MALLOC(m->tpl_rdmult_scaling_factors, (size_t)m->tpl_unit_count * sizeof(double));
    RYX_MALLOC(m->tpl_sb_rdmult_scaling_factors, (size_t)m->tpl_unit_count * sizeof(double));
    return UD_ErrorNone;
}

extern "C" UdErrorType me_data_creator(void **object, void *init_data) {
    return (UdErrorType)ryx_new_object((MotionEstimationData **)object, me_data_ctor,
                                       (PictureControlSetInitData *)init_data);
}

// Changes the current count alone. The arrays and init_b64_total_count keep the creation size, so
// the new count must not exceed it.
extern "C" void me_data_set_size(MotionEstimationData *m, const SequenceControlSet *scs) {
    m->b64_total_count = scs->b64_total_count;
}

/* ---- non-reference reconstruction ---- */

static uint16_t recon_padding(uint32_t sb_size, uint8_t resize_or_superres) {
    // The border is a superblock plus 32 samples, with two superblocks when the picture may be
    // rescaled: 96 or 160 for superblocks of 64, and 160 or 288 for 128.
    return (uint16_t)((resize_or_superres ? 2 * sb_size : sb_size) + 32);
}

extern "C" void non_ref_recon_dtor(void *p) {
    NonReferenceReconObject *obj = (NonReferenceReconObject *)p;
    RYX_DELETE_OBJECT(obj->recon_picture);
    RYX_DELETE_OBJECT(obj->recon_picture_16bit);
    // The first buffer frees the planes of all; the destructors of the others do not touch them,
    // so the order of deletion does not matter.
    ryx_delete_object_array(obj->sb_coeff_buffers, obj->sb_coeff_buffer_count);
}

// Creates the reconstruction pictures for the stream's depth, then one coefficient buffer per
// 64-block.
extern "C" int32_t non_ref_recon_ctor(NonReferenceReconObject *obj, PictureControlSetInitData *init) {
    obj->destructor      = non_ref_recon_dtor;
    const uint16_t pad   = recon_padding(init->sb_size, init->resize_or_superres);
    const uint16_t w     = init->picture_width, h = init->picture_height;
    int32_t        rc    = UD_ErrorNone;
    // An 8-bit stream has an 8-bit picture and gains a 16-bit one only for the 16-bit pipeline.
    if (init->bit_depth == 8) {
        const PictureBufferDescInitData d8 = picture_desc_init(w, h, 8, init->color_format, PICTURE_BUFFER_DESC_FULL_MASK,
                                                          pad, init->is_16bit_pipeline);
        rc = new_recon_picture(&obj->recon_picture, &d8);
        if (!rc && init->is_16bit_pipeline) {
            const PictureBufferDescInitData d16 = picture_desc_init(w, h, 16, init->color_format,
                                                               PICTURE_BUFFER_DESC_FULL_MASK, pad, true);
            rc = new_recon_picture(&obj->recon_picture_16bit, &d16);
        }
    } else {
        // Above 8 bits both pictures are made from the same descriptor settings, the 16-bit one
        // first.
        const PictureBufferDescInitData d = picture_desc_init(w, h, (int32_t)init->bit_depth, init->color_format,
                                                         PICTURE_BUFFER_DESC_FULL_MASK, pad, init->is_16bit_pipeline);
        rc = new_recon_picture(&obj->recon_picture_16bit, &d);
        if (!rc)
            rc = new_recon_picture(&obj->recon_picture, &d);
    }
    if (rc)
        return rc;
    const uint32_t count       = b64_count(w, h, init->b64_size);
    obj->b64_total_count       = (uint16_t)count;
    // The destructor deletes this many buffers. It is kept apart from b64_total_count, which
    // picture_buffers_set_size overwrites.
    obj->sb_coeff_buffer_count = count;
    RYX_CALLOC(obj->sb_coeff_buffers, count, sizeof(*obj->sb_coeff_buffers));
    // The depth of 32 makes new_coeff_buffers reserve 4 bytes per coefficient. The buffers are one
    // superblock in size and have no border.
    const PictureBufferDescInitData coeff = picture_desc_init((uint16_t)init->sb_size, (uint16_t)init->sb_size, 32,
                                                         init->color_format, PICTURE_BUFFER_DESC_FULL_MASK, 0,
                                                         init->is_16bit_pipeline);
    return new_coeff_buffers(obj->sb_coeff_buffers, count, coeff);
}

extern "C" UdErrorType non_ref_recon_creator(void **object, void *init_data) {
    return (UdErrorType)ryx_new_object((NonReferenceReconObject **)object, non_ref_recon_ctor,
                                       (PictureControlSetInitData *)init_data);
}

// Gives the reconstruction pictures the sequence's current size. The coefficient buffers need no
// change, as their size depends on the superblock and not on the picture.
extern "C" int32_t picture_buffers_set_size(NonReferenceReconObject *obj, const SequenceControlSet *scs) {
    // Selects the wider border, and must agree with the resize_or_superres flag the pictures were
    // created with, since their planes were allocated for that border.
    const uint8_t  rescaled = scs->static_config.superres_mode || scs->static_config.resize_mode;
    const uint16_t pad      = recon_padding(scs->sb_size, rescaled);
    UdPictureBufferDesc *pictures[2] = {obj->recon_picture, obj->recon_picture_16bit};
    for (UdPictureBufferDesc *pic : pictures) {
        // The 16-bit picture is absent for 8-bit streams without the 16-bit pipeline.
        if (!pic)
            continue;
        // Depth and colour format are read back from the picture itself, so one loop serves both
        // kinds.
        const PictureBufferDescInitData d =
            picture_desc_init(scs->max_input_luma_width, scs->max_input_luma_height, pic->bit_depth, pic->color_format,
                         PICTURE_BUFFER_DESC_FULL_MASK, pad, scs->is_16bit_pipeline);
        picture_buffer_desc_init_geometry(pic, &d);
    }
    obj->b64_total_count = scs->b64_total_count;
    return UD_ErrorNone;
}

/* ---- picture control set ---- */

extern "C" uint32_t picture_bit_budget(uint32_t width, uint32_t height) {
    // The product is formed in 64 bits because the later multiplication by 3 could exceed 32 bits.
    const uint64_t n = (uint64_t)width * height;
    // Very large pictures get 1.5 units per luma sample: 7680x4320 has 33177600 samples and gets
    // 49766400. Smaller ones get a fixed amount: 1280x720 gives 2000000, while 1920x1080 and
    // 3840x2160 give 3000000.
    if (3 * n > 42024961)
        return (uint32_t)(3 * n / 2);
    return n < 1497600 ? 2000000 : 3000000;
}

extern "C" void set_restoration_unit_size(RestorationInfo *rst_info) {
    for (int p = 0; p < 3; ++p) rst_info[p].restoration_unit_size = RESTORATION_UNIT_SIZE;
}

extern "C" void segmentation_map_dtor(void *p) { RYX_FREE(((SegmentationNeighborMap *)p)->data); }

extern "C" int32_t segmentation_map_ctor(SegmentationNeighborMap *map, uint16_t width, uint16_t height) {
    map->destructor = segmentation_map_dtor;
    // One byte per 4x4 block, leaving out a remainder below 4 samples: 1920x1080 gives 480 * 270 =
    // 129600 bytes. The map starts zeroed, so all blocks begin in segment 0.
    map->map_size   = (uint32_t)(width >> 2) * (height >> 2);
    RYX_CALLOC(map->data, map->map_size, 1);
    return UD_ErrorNone;
}

namespace {

/* One neighbour array to create: where it goes and its shape. */
struct NeighborArrayInit {
    // Address of the slot that receives the array; the pointer table holding it must already
    // exist.
    NeighborArray **destination;
    uint32_t        width;
    uint32_t        height;
    uint8_t         unit_size;
    uint8_t         granularity;
    uint8_t         top_left_granularity;
    uint8_t         type_mask;
};

/* Creates the listed arrays in order; a failing one is destroyed and its code returned. */
int32_t create_neighbor_arrays(const NeighborArrayInit *list, uint32_t count) {
    // Arrays made before a failure stay in their slots, where the owner's destructor finds them.
    for (uint32_t i = 0; i < count; ++i) {
        const NeighborArrayInit &n = list[i];
        const int32_t rc = ryx_new_object(n.destination, neighbor_array_ctor, n.width, n.height, n.unit_size,
                                          n.granularity, n.top_left_granularity, n.type_mask);
        if (rc)
            return rc;
    }
    return UD_ErrorNone;
}

/* A family of `kinds` arrays per tile: the per-tile pointer arrays first. */
int32_t alloc_family(NeighborArray ****family, uint32_t tiles, uint32_t kinds) {
    // Both levels are zero-filled, so free_family can undo a family in which some tiles or kinds
    // were not created. Entries are addressed as family[tile][kind].
    RYX_CALLOC(*family, tiles, sizeof(**family));
    for (uint32_t t = 0; t < tiles; ++t) RYX_CALLOC((*family)[t], kinds, sizeof(***family));
    return UD_ErrorNone;
}

// The caller must pass the same tile and kind counts as at allocation. A null family, or a tile
// without a table, is skipped, so partly built families can be released too.
void free_family(NeighborArray ***&family, uint32_t tiles, uint32_t kinds) {
    if (!family)
        return;
    for (uint32_t t = 0; t < tiles; ++t) {
        if (family[t])
            for (uint32_t k = 0; k < kinds; ++k) RYX_DELETE_OBJECT(family[t][k]);
        RYX_FREE(family[t]);
    }
    RYX_FREE(family);
}

constexpr uint8_t NA_MASK_LEFT_TOP = NEIGHBOR_ARRAY_LEFT_MASK | NEIGHBOR_ARRAY_TOP_MASK;
constexpr uint8_t NA_MASK_FULL     = NEIGHBOR_ARRAY_FULL_MASK;

/* Sizes of the neighbour arrays of a picture: a margin around the picture,
 * chroma arrays subsampled as the colour format says. */
struct NeighborArraySizes {
    uint32_t luma_w, luma_h, chroma_w, chroma_h;
};

NeighborArraySizes neighbor_array_sizes(const PictureControlSetInitData *init) {
    NeighborArraySizes s;
    // For 1920x1080 luma becomes 2048x1208; chroma is then 1024x604 in 4:2:0, 1024x1208 in 4:2:2
    // and full size in 4:4:4.
    s.luma_w             = init->picture_width + 128u;
    s.luma_h             = init->picture_height + 128u;
    const uint32_t ss_x  = init->color_format != COLOR_FORMAT_YUV444;
    const uint32_t ss_y  = init->color_format < COLOR_FORMAT_YUV422;
    s.chroma_w           = s.luma_w >> ss_x;
    s.chroma_h           = s.luma_h >> ss_y;
    return s;
}

/* Reconstruction arrays: luma-sized then chroma-sized ones, of one sample depth. */
int32_t create_recon_arrays(NeighborArray **dest, uint32_t luma_count, uint32_t chroma_count, uint8_t unit_size,
                            const NeighborArraySizes &s) {
    // The two counts together must not exceed MD_NA_RECON_COUNT. The callers use 3 + 2 and 1 + 2.
    NeighborArrayInit list[MD_NA_RECON_COUNT];
    for (uint32_t k = 0; k < luma_count + chroma_count; ++k) {
        // The position decides the size, so the enumerators that index dest must list the luma
        // arrays before the chroma ones.
        const bool luma = k < luma_count;
        list[k]         = {&dest[k], luma ? s.luma_w : s.chroma_w, luma ? s.luma_h : s.chroma_h, unit_size, 1, 1,
                           NA_MASK_FULL};
    }
    return create_neighbor_arrays(list, luma_count + chroma_count);
}

// Creates the mode-decision arrays for each set and tile. hbd_md picks the sample depths: 0 makes
// the 8-bit reconstruction arrays, 1 the 16-bit ones, and 2 both. Code that reads a family must
// apply the same test, as the other one stays null.
int32_t create_md_neighbor_arrays(PictureControlSet *pcs, uint32_t tiles, const NeighborArraySizes &s) {
    for (uint32_t set = 0; set < MD_NEIGHBOR_ARRAY_SETS; ++set) {
        // The first failure is kept in rc; the later steps test it and are skipped, down to the
        // return below.
        int32_t rc = alloc_family(&pcs->md_na[set], tiles, MD_NA_CONTEXT_COUNT);
        if (!rc && pcs->hbd_md != 1)
            rc = alloc_family(&pcs->md_recon_na[set], tiles, MD_NA_RECON_COUNT);
        if (!rc && pcs->hbd_md > 0)
            rc = alloc_family(&pcs->md_recon_na_16bit[set], tiles, MD_NA_RECON_COUNT);
        for (uint32_t t = 0; !rc && t < tiles; ++t) {
            NeighborArrayInit ctx[MD_NA_CONTEXT_COUNT];
            // Context arrays hold one entry per 4 samples, along the left and top edges only. The
            // partition context needs two bytes an entry, the others one.
            for (uint32_t k = 0; k < MD_NA_CONTEXT_COUNT; ++k)
                ctx[k] = {&pcs->md_na[set][t][k], s.luma_w, s.luma_h, (uint8_t)(k == MD_NA_PARTITION_CONTEXT ? 2 : 1),
                          4, 4, NA_MASK_LEFT_TOP};
            rc = create_neighbor_arrays(ctx, MD_NA_CONTEXT_COUNT);
            if (!rc && pcs->hbd_md != 1)
                rc = create_recon_arrays(pcs->md_recon_na[set][t], 3, 2, 1, s);
            if (!rc && pcs->hbd_md > 0)
                rc = create_recon_arrays(pcs->md_recon_na_16bit[set][t], 3, 2, 2, s);
        }
        if (rc)
            return rc;
    }
    return UD_ErrorNone;
}

// Creates the encode-pass arrays for each tile: the 8-bit reconstruction and context arrays in any
// case, and 16-bit reconstruction arrays when deep is set.
int32_t create_ep_neighbor_arrays(PictureControlSet *pcs, uint32_t tiles, const NeighborArraySizes &s,
                                  bool deep) {
    int32_t rc = alloc_family(&pcs->ep_na, tiles, EP_NA_COUNT);
    if (!rc && deep)
        rc = alloc_family(&pcs->ep_recon_na_16bit, tiles, EP_NA_RECON16_COUNT);
    for (uint32_t t = 0; !rc && t < tiles; ++t) {
        NeighborArray    **na = pcs->ep_na[t];
        NeighborArrayInit  list[EP_NA_COUNT];
        // Reconstruction arrays keep single samples and the top-left ones too, hence granularity 1
        // and the full mask.
        list[EP_NA_RECON_Y]  = {&na[EP_NA_RECON_Y], s.luma_w, s.luma_h, 1, 1, 1, NA_MASK_FULL};
        list[EP_NA_RECON_CB] = {&na[EP_NA_RECON_CB], s.chroma_w, s.chroma_h, 1, 1, 1, NA_MASK_FULL};
        list[EP_NA_RECON_CR] = {&na[EP_NA_RECON_CR], s.chroma_w, s.chroma_h, 1, 1, 1, NA_MASK_FULL};
        for (uint32_t k = EP_NA_MODE_TYPE; k < EP_NA_COUNT; ++k) {
            // The entry size follows from the order of the enumerators: those from
            // EP_NA_PARTITION_CONTEXT up to, but not including, EP_NA_CDF_LUMA_COEFF_CTX take two
            // bytes. A new enumerator takes its size from where it is inserted.
            const bool two_bytes = k >= EP_NA_PARTITION_CONTEXT && k < EP_NA_CDF_LUMA_COEFF_CTX;
            list[k] = {&na[k], s.luma_w, s.luma_h, (uint8_t)(two_bytes ? 2 : 1), 4, 4,
                       k == EP_NA_TXFM_CONTEXT ? NA_MASK_FULL : NA_MASK_LEFT_TOP};
        }
        rc = create_neighbor_arrays(list, EP_NA_COUNT);
        if (!rc && deep)
            rc = create_recon_arrays(pcs->ep_recon_na_16bit[t], 1, 2, 2, s);
    }
    return rc;
}

/* Every 4x4 unit's grid pointer at the mode-information entry of its (4 << s) square. */
void point_mi_grid(PictureControlSet *pcs, uint32_t sb_columns, uint32_t sb_rows, uint32_t sb_size) {
    // Zero, one or two, as each flag that is set doubles the side of the square sharing an entry.
    // The flags and mi_stride must be set before this runs.
    const uint32_t s        = pcs->disallow_4x4 + pcs->disallow_8x8;
    const uint32_t units    = sb_size >> 2;
    const uint32_t mi_rows  = sb_rows * units;
    const uint32_t stride   = (uint32_t)pcs->mi_stride;
    // With s = 1 and a stride of 480, the unit at row 3, column 5 points to entry 1 * 240 + 2 =
    // 242, as do its three neighbours in the same 8x8 square.
    for (uint32_t k = 0; k < mi_rows; ++k)
        for (uint32_t l = 0; l < sb_columns * units; ++l)
            pcs->mi_grid_base[k * stride + l] = &pcs->mip[(k >> s) * (stride >> s) + (l >> s)];
}

} // namespace

extern "C" void pcs_dtor(void *p) {
    PictureControlSet *pcs   = (PictureControlSet *)p;
    // The constructor stores both tile counts before its first allocation, so this product is
    // valid even after a failed construction. They must not change during the object's life, since
    // the per-tile arrays are sized by them.
    const uint32_t     tiles = (uint32_t)pcs->tile_column_count * pcs->tile_row_count;
    for (int plane = 0; plane < 3; ++plane) {
        ryx_av1_free_restoration_struct(&pcs->rst_info[plane]);
        RYX_ALIGNED_FREE(pcs->rusi_picture[plane]);
    }
    RYX_DELETE_OBJECT(pcs->input_frame16bit);
    RYX_FREE(pcs->palette_token_table);
    RYX_FREE(pcs->tile_palette_tokens);
    ryx_delete_object_array(pcs->ec_info, tiles);
    RYX_DELETE_OBJECT(pcs->bitstream);
    RYX_FREE(pcs->sb_intra);
    RYX_FREE(pcs->sb_skip);
    RYX_FREE(pcs->sb_64x64_mvp);
    RYX_FREE(pcs->sb_min_sq_size);
    RYX_FREE(pcs->sb_max_sq_size);
    RYX_FREE(pcs->b64_me_qindex);
    // The creation count is used because pcs_set_size may have lowered sb_total_count. The
    // superblocks go before sb_final_blocks, into which they were given pointers.
    ryx_delete_object_array(pcs->sb_ptr_array, pcs->init_sb_total_count);
    RYX_FREE(pcs->sb_final_blocks);
    RYX_FREE(pcs->md_rate_est_ctx);
    for (uint32_t set = 0; set < MD_NEIGHBOR_ARRAY_SETS; ++set) {
        free_family(pcs->md_na[set], tiles, MD_NA_CONTEXT_COUNT);
        free_family(pcs->md_recon_na[set], tiles, MD_NA_RECON_COUNT);
        free_family(pcs->md_recon_na_16bit[set], tiles, MD_NA_RECON_COUNT);
    }
    free_family(pcs->ep_na, tiles, EP_NA_COUNT);
    free_family(pcs->ep_recon_na_16bit, tiles, EP_NA_RECON16_COUNT);
    RYX_DELETE_OBJECT(pcs->segmentation_map);
    ryx_delete_object_array(pcs->enc_dec_segment_ctrl, tiles);
    RYX_DESTROY_MUTEX(pcs->entropy_coding_mutex);
    RYX_DESTROY_MUTEX(pcs->enc_dec_mutex);
    RYX_DESTROY_MUTEX(pcs->cdef_search_mutex);
    RYX_DESTROY_MUTEX(pcs->rest_search_mutex);
    RYX_FREE(pcs->cdef_mse_luma);
    RYX_FREE(pcs->cdef_mse_chroma);
    RYX_FREE(pcs->cdef_skip_sb);
    RYX_FREE(pcs->cdef_block_data);
    RYX_FREE(pcs->mi_grid_base);
    RYX_FREE(pcs->mip);
    RYX_ALIGNED_FREE(pcs->tpl_mvs);
    RYX_DELETE_OBJECT(pcs->temp_lf_recon_pic);
    RYX_DELETE_OBJECT(pcs->temp_lf_recon_pic_16bit);
    RYX_DELETE_OBJECT(pcs->scaled_source_picture);
    RYX_FREE(pcs->ec_ctx_array);
    ryx_aom_hash_table_destroy(&pcs->hash_table);
}

// Builds the child control set for the largest size the pool will serve. The tile counts and
// hbd_md are stored before the arrays that depend on them; a failing step returns at once and
// pcs_dtor releases what exists.
extern "C" int32_t pcs_ctor(PictureControlSet *pcs, PictureControlSetInitData *init) {
    pcs->destructor        = pcs_dtor;
    const uint16_t w       = init->picture_width, h = init->picture_height;
    const uint32_t sb_size = init->sb_size;
    pcs->picture_width     = w;
    pcs->picture_height    = h;
    pcs->tile_column_count = init->tile_column_count;
    pcs->tile_row_count    = init->tile_row_count;
    pcs->enc_dec_counter   = 0;
    pcs->picture_number    = 0;
    pcs->temporal_layer_index = 0;
    pcs->intra_coded_area  = 0;
    pcs->skip_coded_area = pcs->hp_coded_area = 0;
    pcs->color_format      = init->color_format;
    const uint32_t tiles   = (uint32_t)pcs->tile_column_count * pcs->tile_row_count;
    const UdRyxAv1EncConfiguration &cfg = init->static_config;
    // Decides on the 16-bit input picture and the 16-bit encode-pass arrays; an 8-bit stream needs
    // them too when the pipeline works in 16 bits.
    const bool deep        = init->bit_depth > 8 || init->is_16bit_pipeline;
    int32_t    rc;

    if (restoration_enabled((int8_t)init->enc_mode, cfg.enable_restoration, init->resolution_class, cfg.fast_decode,
                            cfg.avif, init->all_intra, init->rtc)) {
        // The unit size goes in before the buffers are allocated, and units_per_tile is read only
        // after that, to size the search records.
        set_restoration_unit_size(pcs->rst_info);
        rc = ryx_av1_alloc_restoration_buffers(pcs, init->av1_cm);
        if (rc)
            return rc;
        // Cr takes the count of Cb, plane 1, as both chroma planes have the same dimensions.
        const int32_t counts[3] = {pcs->rst_info[0].units_per_tile, pcs->rst_info[1].units_per_tile,
                                   pcs->rst_info[1].units_per_tile};
        for (int plane = 0; plane < 3; ++plane)
            RYX_ALIGNED_MALLOC(pcs->rusi_picture[plane], (size_t)counts[plane] * sizeof(RestUnitSearchInfo), 16);
    }

    if (deep) {
        const PictureBufferDescInitData d = picture_desc_init(w, h, 16, init->color_format, PICTURE_BUFFER_DESC_FULL_MASK,
                                                         (uint16_t)(sb_size + 32), init->is_16bit_pipeline);
        rc = new_picture(&pcs->input_frame16bit, &d);
        if (rc)
            return rc;
    }

    // The output bitstream gets the whole budget, and each tile's entropy coder an equal share:
    // 1920x1080 with 4 tiles gives 750000 per tile.
    const uint32_t budget = picture_bit_budget(w, h);
    RYX_CALLOC(pcs->ec_info, tiles, sizeof(*pcs->ec_info));
    for (uint32_t t = 0; t < tiles; ++t) {
        rc = ryx_new_object(&pcs->ec_info[t], ryx_aom_entropy_tile_info_ctor, budget / tiles);
        if (rc)
            return rc;
    }
    rc = ryx_new_object(&pcs->bitstream, ryx_aom_output_bitstream_ctor, budget);
    if (rc)
        return rc;

    // The arrays below have one byte per 64-block, not per superblock, whatever their names say.
    // With superblocks of 128 the two counts differ: 510 against 15 * 9 = 135 for 1920x1080.
    const uint32_t b64 = b64_count(w, h, init->b64_size);
    pcs->b64_total_count = pcs->init_b64_total_count = (uint16_t)b64;
    RYX_MALLOC(pcs->sb_intra, b64);
    RYX_MALLOC(pcs->sb_skip, b64);
    RYX_MALLOC(pcs->sb_64x64_mvp, b64);
    RYX_MALLOC(pcs->sb_min_sq_size, b64);
    RYX_MALLOC(pcs->sb_max_sq_size, b64);
    RYX_MALLOC(pcs->b64_me_qindex, b64);

    const uint32_t sb_columns = ceil_div(w, sb_size), sb_rows = ceil_div(h, sb_size);
    const uint32_t sb_count   = sb_columns * sb_rows;
    pcs->sb_total_count = pcs->init_sb_total_count = (uint16_t)sb_count;
    RYX_CALLOC(pcs->sb_ptr_array, sb_count, sizeof(*pcs->sb_ptr_array));
    // The final blocks of every superblock in one zero-filled block: its
    // pages are taken only as pictures are coded.
    const uint32_t capacity =
        sb_final_block_capacity((uint8_t)sb_size, init->enc_mode, init->rtc, init->sc_content_detected);
    RYX_CALLOC(pcs->sb_final_blocks, (size_t)sb_count * capacity, sizeof(*pcs->sb_final_blocks));
    for (uint32_t i = 0; i < sb_count; ++i) {
        // Superblocks are numbered row by row: with 30 columns of 64, number 31 is at (64, 64).
        // Each one receives its own run of capacity entries in sb_final_blocks, which it does not
        // own.
        rc = ryx_new_object(&pcs->sb_ptr_array[i], sb_object_ctor_in, (uint8_t)sb_size,
                            (uint16_t)(sb_size * (i % sb_columns)), (uint16_t)(sb_size * (i / sb_columns)),
                            (uint16_t)i, init->enc_mode, init->rtc, init->sc_content_detected, init->max_block_count,
                            pcs, pcs->sb_final_blocks + (size_t)i * capacity);
        if (rc)
            return rc;
    }

    RYX_CALLOC(pcs->md_rate_est_ctx, 1, sizeof(*pcs->md_rate_est_ctx));

    // 255 is turned into 2, which creates both depths. The change is written back, so objects
    // built later from this init record see 2 as well.
    if (init->hbd_md == 255)
        init->hbd_md = 2;
    pcs->hbd_md                    = init->hbd_md;
    const NeighborArraySizes sizes = neighbor_array_sizes(init);
    rc                             = create_md_neighbor_arrays(pcs, tiles, sizes);
    if (!rc)
        rc = create_ep_neighbor_arrays(pcs, tiles, sizes, deep);
    if (rc)
        return rc;

    rc = ryx_new_object(&pcs->segmentation_map, segmentation_map_ctor, w, h);
    if (rc)
        return rc;
    // One segment controller per tile, all with the same segment grid.
    RYX_CALLOC(pcs->enc_dec_segment_ctrl, tiles, sizeof(*pcs->enc_dec_segment_ctrl));
    for (uint32_t t = 0; t < tiles; ++t) {
        rc = ryx_new_object(&pcs->enc_dec_segment_ctrl[t], enc_dec_segments_ctor, init->enc_dec_segment_col,
                            init->enc_dec_segment_row);
        if (rc)
            return rc;
    }
    RYX_CREATE_MUTEX(pcs->entropy_coding_mutex);
    RYX_CREATE_MUTEX(pcs->enc_dec_mutex);
    RYX_CREATE_MUTEX(pcs->cdef_search_mutex);
    RYX_MALLOC(pcs->cdef_mse_luma, b64 * sizeof(*pcs->cdef_mse_luma));
    RYX_MALLOC(pcs->cdef_mse_chroma, b64 * sizeof(*pcs->cdef_mse_chroma));
    RYX_MALLOC(pcs->cdef_skip_sb, b64);
    RYX_MALLOC(pcs->cdef_block_data, (size_t)b64 * CDEF_BLOCK_DATA_BYTES);
    RYX_CREATE_MUTEX(pcs->rest_search_mutex);

    const uint32_t units = sb_size >> 2;
    // One pointer per 4x4 unit, whatever the smallest coded block: 16 * 16 = 256 per superblock of
    // 64.
    RYX_MALLOC(pcs->mi_grid_base, (size_t)sb_count * units * units * sizeof(*pcs->mi_grid_base));
    // Presets that never code 4x4 (or 8x8) blocks keep one entry per 8x8 (or 16x16).
    pcs->disallow_4x4 = preset_min_block_size_at_least(init->enc_mode, init->rtc, 8) &&
        disallow_4x4_blocks((int8_t)init->enc_mode);
    pcs->disallow_8x8 = disallow_8x8_blocks((int8_t)init->enc_mode, init->rtc, (uint8_t)init->sc_content_detected);
    const uint32_t s          = pcs->disallow_4x4 + pcs->disallow_8x8;
    // Entries per superblock shrink fourfold with each step of s: a superblock of 64 has 256, 64
    // or 16 of them.
    const uint32_t mi_per_sb  = (sb_size >> (2 + s)) * (sb_size >> (2 + s));
    RYX_CALLOC(pcs->mip, (size_t)sb_count * mi_per_sb, sizeof(*pcs->mip));
    // point_mi_grid reads the stride, so it is stored first. It covers whole superblocks: 16 * 30
    // = 480 for a width of 1920.
    pcs->mi_stride = (int32_t)(units * sb_columns);
    point_mi_grid(pcs, sb_columns, sb_rows, sb_size);

    if (init->mfmv_enabled) {
        // One record per 8x8 block, with 32 extra rows of 4x4 units as a margin: for 1920x1080
        // that is 240 * ((270 + 32) / 2) = 240 * 151 = 36240 records.
        const size_t size = (size_t)(pcs->mi_stride >> 1) * ((h / 4 + 32) >> 1) * sizeof(MotionFieldRecord);
        RYX_ALIGNED_MALLOC(pcs->tpl_mvs, size, 64);
        // Cleared by hand, as the aligned allocation does not zero its memory.
        memset(pcs->tpl_mvs, 0, size);
    }
    return UD_ErrorNone;
}

extern "C" UdErrorType pcs_creator(void **object, void *init_data) {
    return (UdErrorType)ryx_new_object((PictureControlSet **)object, pcs_ctor, (PictureControlSetInitData *)init_data);
}

// Re-fits an existing control set to the sequence's current size without allocating. pcs->ppcs and
// its sequence must be attached first. Neighbour arrays, bitstreams and mode information stay as
// created, for a size at least as large.
extern "C" int32_t pcs_set_size(PictureControlSet *pcs) {
    const SequenceControlSet *scs = pcs->ppcs->scs;
    const uint16_t            w = scs->max_input_luma_width, h = scs->max_input_luma_height;
    const uint32_t            sb_size = scs->super_block_size;
    if (pcs->input_frame16bit) {
        const PictureBufferDescInitData d = picture_desc_init(w, h, 16, pcs->input_frame16bit->color_format,
                                                         PICTURE_BUFFER_DESC_FULL_MASK, (uint16_t)(sb_size + 32),
                                                         pcs->input_frame16bit->is_16bit_pipeline);
        picture_buffer_desc_set_size(pcs->input_frame16bit, &d);
    }
    // unit_info is present when the constructor allocated restoration buffers; without them the
    // unit size is not needed.
    if (pcs->rst_info[0].unit_info)
        set_restoration_unit_size(pcs->rst_info);
    pcs->picture_width   = w;
    pcs->picture_height  = h;
    pcs->b64_total_count = scs->b64_total_count;
    const uint32_t sb_columns = ceil_div(w, sb_size), sb_rows = ceil_div(h, sb_size);
    // Pools are made for the largest picture of the sequence, so its superblocks are all there.
    if (sb_columns * sb_rows > pcs->init_sb_total_count) {
        RYX_LOG_ERR("picture control set re-sized beyond its creation size\n");
        // The superblock loop below would otherwise index past the end of sb_ptr_array.
        return UD_ErrorBadParameter;
    }
    pcs->sb_total_count = scs->sb_total_count;
    for (uint32_t i = 0; i < sb_columns * sb_rows; ++i) {
        SuperBlock *sb = pcs->sb_ptr_array[i];
        // A new width changes the number of columns and so moves the superblocks: number 30 is at
        // (0, 64) with 30 columns, but at (640, 64) with 20.
        sb->index      = i;
        sb->org_x      = sb_size * (i % sb_columns);
        sb->org_y      = sb_size * (i / sb_columns);
    }
    // The stride follows the new column count, so the grid pointers are all laid out again; the
    // old ones assumed the old row length.
    pcs->mi_stride = (int32_t)((sb_size >> 2) * sb_columns);
    point_mi_grid(pcs, sb_columns, sb_rows, sb_size);
    return UD_ErrorNone;
}

extern "C" void clear_me_statistics(PictureParentControlSet *ppcs) {
    // The count from creation, so the arrays are cleared in full even when the current picture is
    // smaller.
    const size_t n = ppcs->me_stats_count;
    uint32_t    *arrays[] = {ppcs->me_sb_distortion,  ppcs->me_8x8_sad_variance, ppcs->me_64x64_sad_norm,
                             ppcs->me_32x32_sad_norm, ppcs->me_16x16_sad_norm,   ppcs->me_8x8_sad_norm};
    // An array that does not exist is skipped. These hold 32-bit values, while me_sb_flag has one
    // byte per block and is therefore cleared separately.
    for (uint32_t *a : arrays)
        if (a)
            memset(a, 0, n * sizeof(*a));
    if (ppcs->me_sb_flag)
        memset(ppcs->me_sb_flag, 0, n);
}
