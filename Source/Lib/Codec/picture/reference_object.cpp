/*
 * Builds, re-sizes and tears down the pooled pictures that later pictures predict from, and drops
 * the input-analysis references a parent picture holds. A creator passes its constructor to
 * ryx_new_object; the constructor stores the destructor before its first allocation, so a
 * half-built object can still be undone. The set_size functions then describe the existing buffers
 * anew from the sequence's maximum input size, without allocating. The 10-bit or 8-bit choice made
 * there also decides whether the zero border has to be written again.
 */
#include "picture/reference_object.h"

#include <string.h>

#include "base/ryx_object.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

static_assert(sizeof(MotionFieldRecord) == 5, "motion fields hold 5-byte records");

namespace {

int32_t create_picture(UdPictureBufferDesc **picture, const PictureBufferDescInitData *init) {
    return ryx_new_object(picture, picture_buffer_desc_ctor, init);
}

/* Empties the rescaled slots and creates their mutexes. */
template <class Obj> int32_t init_scaled_slots(Obj *obj) {
    for (uint32_t i = 0; i < NUM_SCALES; ++i) {
        obj->downscaled_picture_number[i] = UINT64_MAX;
        RYX_CREATE_MUTEX(obj->resize_mutex[i]);
    }
    return UD_ErrorNone;
}

/* A picture of the sequence with the fields the reference creators read. */
PictureBufferDescInitData sequence_picture_init(const SequenceControlSet *scs, uint16_t width, uint16_t height,
                                                int32_t bit_depth, uint32_t color_format, uint32_t plane_mask,
                                                uint16_t padding) {
    // The uniform padding is a starting value; pa_reference_set_size replaces it with four
    // separate sides for the full picture.
    PictureBufferDescInitData init =
        picture_desc_init(width, height, bit_depth, color_format, plane_mask, padding, scs->is_16bit_pipeline);
    init.rest_unit_count = scs->rest_unit_count;
    init.mfmv_enabled    = scs->enable_mfmv;
    return init;
}

// Bytes for one record per 8x8 unit: the size is first counted in 4x4 units, and an odd count
// rounds up. 1920x1080 gives 480 and 270 units, then 240 x 135 records of 5 bytes, 162000 in all.
uint32_t motion_field_size(uint32_t width, uint32_t height) {
    return ((width / 4 + 1) >> 1) * ((height / 4 + 1) >> 1) * (uint32_t)sizeof(MotionFieldRecord);
}

} // namespace

extern "C" void zero_plane_border(uint8_t *plane, uint16_t stride, uint16_t width, uint16_t height, uint16_t origin_x,
                                  uint16_t origin_y) {
    // Points one row above and one column left of the first visible sample, so both origins must
    // be at least 1. Offsets are in bytes, which fits 8-bit samples.
    uint8_t *top = plane + (size_t)(origin_y - 1) * stride + origin_x - 1;
    memset(top, 0, (size_t)width + 2);
    memset(top + (size_t)(height + 1) * stride, 0, (size_t)width + 2);
    // The top and bottom rows already include the corners, so these rows need just their two end
    // samples. A 4x2 picture has a 6x4 frame: rows 0 and 3 are cleared whole, rows 1 and 2 at
    // columns 0 and 5.
    for (uint32_t r = 1; r <= height; ++r) {
        top[(size_t)r * stride]             = 0;
        top[(size_t)r * stride + width + 1] = 0;
    }
}

extern "C" void zero_picture_border(ReferenceObject *obj) {
    UdPictureBufferDesc *pic = obj->reference_picture;
    // Chroma size and origin are shifted by the same amount: a 1920x1080 picture outside 4:4:4 has
    // its chroma frame drawn around 960x540. Cb and Cr share stride_cb.
    const uint32_t       ss  = pic->color_format == COLOR_FORMAT_YUV444 ? 0 : 1;
    zero_plane_border(pic->plane_y, pic->stride_y, pic->width, pic->height, pic->origin_x, pic->origin_y);
    uint8_t *chroma[2] = {pic->plane_cb, pic->plane_cr};
    for (uint8_t *plane : chroma)
        zero_plane_border(plane, pic->stride_cb, (uint16_t)(pic->width >> ss), (uint16_t)(pic->height >> ss),
                          (uint16_t)(pic->origin_x >> ss), (uint16_t)(pic->origin_y >> ss));
}

extern "C" void reference_object_dtor(void *p) {
    ReferenceObject *obj = (ReferenceObject *)p;
    RYX_DELETE_OBJECT(obj->reference_picture);
    // unit_info is read through before it is freed, so it needs its own null test for an object
    // whose constructor stopped early. The block must go before the struct that holds its address;
    // plane[1] and plane[2] point into that block and are not freed.
    if (obj->unit_info)
        RYX_FREE(obj->unit_info->plane[0]); /* the block of all three planes */
    RYX_FREE(obj->unit_info);
    // Comes from the aligned allocator, so it has to go back through the matching aligned free.
    RYX_ALIGNED_FREE(obj->mvs);
    RYX_FREE(obj->sb_intra);
    RYX_FREE(obj->sb_skip);
    RYX_FREE(obj->sb_64x64_mvp);
    RYX_FREE(obj->sb_me_64x64_dist);
    RYX_FREE(obj->sb_me_8x8_cost_var);
    RYX_FREE(obj->sb_min_sq_size);
    RYX_FREE(obj->sb_max_sq_size);
    for (uint32_t i = 0; i < NUM_SCALES; ++i) {
        // The constructor never fills these pictures, so slots that no scaling service used are
        // still null here.
        RYX_DELETE_OBJECT(obj->downscaled_reference_picture[i]);
        RYX_DESTROY_MUTEX(obj->resize_mutex[i]);
    }
}

extern "C" int32_t reference_object_ctor(ReferenceObject *obj, ReferenceObjectInitData *init_data) {
    obj->destructor                = reference_object_dtor;
    // Works on a copy, so that setting split_mode leaves the caller's init data unchanged for the
    // next object built from it.
    PictureBufferDescInitData init = init_data->reference_picture_desc_init_data;
    init.split_mode                = init.bit_depth == 10;
    // Its planes come zero-filled, border included: writing the border here
    // would take the picture's memory long before it is used.
    int32_t rc = ryx_new_object(&obj->reference_picture, zeroed_picture_buffer_desc_ctor, &init);
    if (rc)
        return rc;

    // A negative unit count is taken as zero.
    const size_t units = (size_t)(init.rest_unit_count > 0 ? init.rest_unit_count : 0);
    // Zeroed so that plane[0] is null, not garbage, if the destructor runs before the block below
    // exists.
    RYX_CALLOC(obj->unit_info, 1, sizeof(*obj->unit_info));
    RYX_MALLOC(obj->unit_info->plane[0], 3 * units * sizeof(RestorationUnitInfo));
    // With 12 units per plane, Cb starts at record 12 and Cr at record 24 of the 36 in the block.
    obj->unit_info->plane[1] = obj->unit_info->plane[0] + units;
    obj->unit_info->plane[2] = obj->unit_info->plane[0] + 2 * units;

    // Without mfmv_enabled mvs stays null, so readers must check it or the setting first.
    if (init.mfmv_enabled) {
        const uint32_t size = motion_field_size(init.max_width, init.max_height);
        RYX_ALIGNED_MALLOC(obj->mvs, size, 64);
        memset(obj->mvs, 0, size);
    }
    memset(&obj->film_grain_params, 0, sizeof(obj->film_grain_params));
    rc = init_scaled_slots(obj);
    if (rc)
        return rc;
    // In 4x4 units of the picture as constructed; set_reference_mi_size overwrites both when the
    // object is fitted to a sequence.
    obj->mi_cols = obj->reference_picture->width >> 2;
    obj->mi_rows = obj->reference_picture->height >> 2;

    // A negative count becomes zero. The arrays below are not cleared: stats_width and
    // stats_height start at 0, and reference_statistics_fit keeps readers away until a picture has
    // stored its own values.
    const size_t n = (size_t)(init_data->b64_total_count > 0 ? init_data->b64_total_count : 0);
    RYX_MALLOC(obj->sb_intra, n);
    RYX_MALLOC(obj->sb_skip, n);
    RYX_MALLOC(obj->sb_64x64_mvp, n);
    RYX_MALLOC(obj->sb_me_64x64_dist, n * sizeof(*obj->sb_me_64x64_dist));
    RYX_MALLOC(obj->sb_me_8x8_cost_var, n * sizeof(*obj->sb_me_8x8_cost_var));
    RYX_MALLOC(obj->sb_min_sq_size, n);
    RYX_MALLOC(obj->sb_max_sq_size, n);
    return UD_ErrorNone;
}

extern "C" UdErrorType reference_object_creator(void **object, void *init_data) {
    return (UdErrorType)ryx_new_object((ReferenceObject **)object, reference_object_ctor, (ReferenceObjectInitData *)init_data);
}

extern "C" void pa_reference_object_dtor(void *p) {
    PaReferenceObject *obj = (PaReferenceObject *)p;
    // Must precede the deletion below: plane_y may by now point at a borrowed input plane, which
    // would otherwise be freed in place of the picture's own. The null test covers a constructor
    // that failed before recording the plane.
    if (obj->input_padded_picture && obj->own_input_plane_y)
        obj->input_padded_picture->plane_y = obj->own_input_plane_y;
    RYX_DELETE_OBJECT(obj->input_padded_picture);
    RYX_DELETE_OBJECT(obj->quarter_downsampled_picture);
    RYX_DELETE_OBJECT(obj->sixteenth_downsampled_picture);
    for (uint32_t i = 0; i < NUM_SCALES; ++i) {
        RYX_DELETE_OBJECT(obj->downscaled_input_padded_picture[i]);
        RYX_DELETE_OBJECT(obj->downscaled_quarter_picture[i]);
        RYX_DELETE_OBJECT(obj->downscaled_sixteenth_picture[i]);
        RYX_DESTROY_MUTEX(obj->resize_mutex[i]);
    }
}

extern "C" int32_t pa_reference_object_ctor(PaReferenceObject *obj, PaReferenceObjectInitData *init_data) {
    obj->destructor = pa_reference_object_dtor;
    int32_t rc      = create_picture(&obj->input_padded_picture, &init_data->full);
    // Recorded at once, while plane_y is still the plane the picture was created with.
    if (obj->input_padded_picture)
        obj->own_input_plane_y = obj->input_padded_picture->plane_y;
    if (!rc)
        rc = create_picture(&obj->quarter_downsampled_picture, &init_data->quarter);
    if (!rc)
        rc = create_picture(&obj->sixteenth_downsampled_picture, &init_data->sixteenth);
    // The first error wins and skips the later steps, so the mutexes are created after the three
    // pictures exist.
    return rc ? rc : init_scaled_slots(obj);
}

extern "C" UdErrorType pa_reference_object_creator(void **object, void *init_data) {
    return (UdErrorType)ryx_new_object((PaReferenceObject **)object, pa_reference_object_ctor,
                          (PaReferenceObjectInitData *)init_data);
}

extern "C" void tpl_reference_dtor(void *p) { RYX_DELETE_OBJECT(((TplReferenceObject *)p)->ref_picture_ptr); }

extern "C" int32_t tpl_reference_ctor(TplReferenceObject *obj, PictureBufferDescInitData *init_data) {
    obj->destructor = tpl_reference_dtor;
    return create_picture(&obj->ref_picture_ptr, init_data);
}

extern "C" UdErrorType tpl_reference_creator(void **object, void *init_data) {
    return (UdErrorType)ryx_new_object((TplReferenceObject **)object, tpl_reference_ctor, (PictureBufferDescInitData *)init_data);
}

// Uses the sequence's input size, not the picture's own width and height: 1920x1080 gives 480
// columns and 270 rows.
extern "C" void set_reference_mi_size(ReferenceObject *obj, const SequenceControlSet *scs) {
    obj->mi_cols = scs->max_input_luma_width >> 2;
    obj->mi_rows = scs->max_input_luma_height >> 2;
}

extern "C" int32_t reference_object_set_size(ReferenceObject *obj, const SequenceControlSet *scs) {
    const bool rescaled = scs->static_config.superres_mode || scs->static_config.resize_mode;
    // Scaled references get a second superblock of padding: a 64 superblock needs 96 samples
    // normally and 160 with super-resolution or resize, a 128 one 160 and 288.
    const uint16_t padding = (uint16_t)((rescaled ? 2 * scs->sb_size : scs->sb_size) + 32);
    PictureBufferDescInitData init =
        sequence_picture_init(scs, scs->max_input_luma_width, scs->max_input_luma_height,
                              scs->encoder_bit_depth == 8 ? 8 : 10, scs->encoder_color_format,
                              PICTURE_BUFFER_DESC_FULL_MASK, padding);
    // Encoder depths other than 8 were mapped to 10 above, so they take the split form.
    init.split_mode = init.bit_depth == 10;
    picture_buffer_desc_set_size(obj->reference_picture, &init);
    // Has to follow the re-size, since the border is located from the descriptor's stride, size
    // and origins. Split pictures skip it.
    if (!init.split_mode)
        zero_picture_border(obj);
    set_reference_mi_size(obj, scs);
    return UD_ErrorNone;
}

extern "C" int32_t pa_reference_set_size(PaReferenceObject *obj, const SequenceControlSet *scs) {
    const uint16_t w = scs->max_input_luma_width, h = scs->max_input_luma_height;
    PictureBufferDescInitData full = sequence_picture_init(scs, w, h, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 0);
    // Replaces the zero padding passed above with the sequence's own four sides.
    full.left_padding   = (uint16_t)scs->left_padding;
    full.right_padding  = (uint16_t)scs->right_padding;
    full.top_padding    = (uint16_t)scs->top_padding;
    full.bottom_padding = (uint16_t)scs->bottom_padding;
    picture_buffer_desc_set_size(obj->input_padded_picture, &full);
    // Padding shrinks with the picture: for 1920x1080 and a b64_size of 64 this is 960x540 with 32
    // samples a side, and the next one 480x270 with 16.
    const PictureBufferDescInitData quarter = sequence_picture_init(
        scs, (uint16_t)(w / 2), (uint16_t)(h / 2), 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, (uint16_t)(scs->b64_size / 2));
    picture_buffer_desc_set_size(obj->quarter_downsampled_picture, &quarter);
    const PictureBufferDescInitData sixteenth = sequence_picture_init(
        scs, (uint16_t)(w / 4), (uint16_t)(h / 4), 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, (uint16_t)(scs->b64_size / 4));
    picture_buffer_desc_set_size(obj->sixteenth_downsampled_picture, &sixteenth);
    return UD_ErrorNone;
}

extern "C" int32_t tpl_reference_set_size(TplReferenceObject *obj, const SequenceControlSet *scs) {
    const PictureBufferDescInitData init = sequence_picture_init(
        scs, scs->max_input_luma_width, scs->max_input_luma_height, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 32);
    return picture_buffer_desc_set_size(obj->ref_picture_ptr, &init);
}

/* Releases a wrapper and then, when present, its companion 8-bit luma input. */
static void release_with_luma(ObjectWrapper *wrapper, ObjectWrapper *y8b_wrapper) {
    release_object_reference(wrapper);
    if (y8b_wrapper)
        release_object_reference(y8b_wrapper);
}

extern "C" void release_picture_references(const SequenceControlSet *scs, PictureParentControlSet *ppcs) {
    (void)scs;
    if (ppcs->slice_type != 1) { // intra pictures hold no references
        // Types 1 to 4 map to list 0, index 0 to 3, and types 5 to 7 to list 1, index 0 to 2; type
        // 6 is list 1, index 1. Null slots are skipped together with their luma companions.
        for (uint32_t ref_type = 1; ref_type <= REF_FRAME_TYPES; ++ref_type) {
            // LAST, LAST2, LAST3, GOLDEN in list 0; BWDREF, ALTREF2, ALTREF in list 1.
            const uint32_t list = ref_type >= 5, index = list ? ref_type - 5 : ref_type - 1;
            if (ppcs->ref_pa_pic_ptr_array[list][index])
                release_with_luma(ppcs->ref_pa_pic_ptr_array[list][index], ppcs->ref_y8b_ptr_array[list][index]);
        }
    }
    if (ppcs->pa_reference_picture_wrapper)
        release_with_luma(ppcs->pa_reference_picture_wrapper, ppcs->y8b_wrapper);
    // Set for intra pictures too. The wrapper pointers are not cleared and the flag is not tested
    // here, so callers must check it: a second call would release the same references again.
    ppcs->reference_released = 1;
}
