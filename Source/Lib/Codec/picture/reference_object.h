/*
 * Pictures that later pictures predict from, as three pooled kinds: the
 * reconstructed reference with everything later pictures inherit from it,
 * the input-analysis reference (full, quarter and sixteenth resolution input
 * for motion search), and the bare 8-bit luma picture of the TPL look-ahead.
 * Both full kinds keep 90 rescaled copies for super-resolution and resize,
 * one mutex per slot, made on first use by the scaling services.
 */
#ifndef RYX_REFERENCE_OBJECT_H
#define RYX_REFERENCE_OBJECT_H

#include <stdint.h>

#include "common/definitions.h"
#include "filters/film_grain.h"
#include "entropy/frame_context.h"
#include "picture/pic_buffer_desc.h"
#include "filters/restoration.h"
#include "base/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;
struct PictureParentControlSet;

/* Slot = super-resolution denominator index x 10 + resize denominator index,
 * each index being its denominator - 8. */
#define NUM_SCALES 90
#define REF_FRAMES 8
#define REF_FRAME_TYPES 7 /* LAST .. ALTREF */
#define CDEF_STRENGTH_ENTRIES 64

/* One 8x8 unit of a motion field: 5 bytes. */
#pragma pack(push, 1)
typedef struct MotionFieldRecord {
    Mv      mv; /* 0x80008000: none */
    uint8_t ref_frame_offset;
} MotionFieldRecord;
#pragma pack(pop)

/* Per plane, rest_unit_count unit records, all in one block. */
typedef struct RestUnitInfoSet {
    RestorationUnitInfo *plane[3];
} RestUnitInfoSet;

typedef struct RefFrameInfo {
    int32_t frame_type;
    int32_t order_hint;
} RefFrameInfo;

typedef struct ReferenceObjectInitData {
    PictureBufferDescInitData reference_picture_desc_init_data; /* rest_unit_count and mfmv_enabled too */
    int32_t                   b64_total_count;
} ReferenceObjectInitData;

typedef struct ReferenceObject {
    void (*destructor)(void *);
    UdPictureBufferDesc *reference_picture; /* 8-bit with a zero frame, or 10-bit split */
    UdPictureBufferDesc *downscaled_reference_picture[NUM_SCALES];
    uint64_t             downscaled_picture_number[NUM_SCALES]; /* all ones: none */
    RyxHandle            resize_mutex[NUM_SCALES];
    uint64_t             ref_picture_number;
    uint16_t             ref_qp;
    int32_t              ref_slice_type;
    /* Shares of the luma area, percent; then whether the motion field is used. */
    uint8_t              intra_coded_area;
    uint8_t              skip_coded_area;
    uint8_t              hp_coded_area;
    uint8_t              is_mfmv_used;
    uint8_t              tmp_layer_idx;
    uint8_t              ref_frame_kind;
    FilmGrainParams      film_grain_params;
    uint8_t              cm_flag;
    FrameContext         frame_context;
    WarpedMotionParams   global_motion[REF_FRAMES];
    MotionFieldRecord   *mvs; /* with mfmv_enabled; 64-byte aligned */
    RefFrameInfo         frame_info;
    /* The size a decoder knows the picture by: its upscaled width and frame
     * height (the buffer may be larger: alignment, a larger earlier use). */
    uint16_t             upscaled_width;
    uint16_t             frame_height;
    /* The width it was coded at (below the upscaled width when super-resolved). */
    uint16_t             coded_width;
    /* The coded (aligned) size whose superblock grid the per-superblock
     * statistics below describe; 0 until a picture stored them. */
    uint16_t             stats_width;
    uint16_t             stats_height;
    uint32_t             ref_order_hint[REF_FRAME_TYPES];
    int32_t              filter_level[4];
    int32_t              dlf_gain_permille;
    int32_t              cdef_gain_per_mille; /* negative: not measured */
    int32_t              cdef_effectively_off;
    int32_t              cdef_strength_count;
    uint8_t              cdef_y_strength[CDEF_STRENGTH_ENTRIES];
    uint8_t              cdef_uv_strength[CDEF_STRENGTH_ENTRIES];
    /* Per 64x64 block. */
    uint8_t             *sb_intra;
    uint8_t             *sb_skip;
    uint8_t             *sb_64x64_mvp;
    uint32_t            *sb_me_64x64_dist;
    uint32_t            *sb_me_8x8_cost_var;
    uint8_t             *sb_min_sq_size;
    uint8_t             *sb_max_sq_size;
    uint32_t             mi_cols;
    uint32_t             mi_rows;
    RestUnitInfoSet     *unit_info;
} ReferenceObject;

/* Whether the reference's per-superblock statistics were stored for a picture
 * of this coded size (a scaled reference's grid is another one, and arrays
 * sized for the largest picture keep an earlier user's values past it). */
static inline int reference_statistics_fit(const ReferenceObject *r, uint32_t width, uint32_t height) {
    return r && r->stats_width == width && r->stats_height == height;
}

typedef struct PaReferenceObjectInitData {
    PictureBufferDescInitData full;
    PictureBufferDescInitData quarter;
    PictureBufferDescInitData sixteenth;
} PaReferenceObjectInitData;

typedef struct PaReferenceObject {
    void (*destructor)(void *);
    UdPictureBufferDesc *input_padded_picture; /* 8-bit luma */
    UdPictureBufferDesc *quarter_downsampled_picture; /* half width and height */
    UdPictureBufferDesc *sixteenth_downsampled_picture; /* quarter width and height */
    UdPictureBufferDesc *downscaled_input_padded_picture[NUM_SCALES];
    UdPictureBufferDesc *downscaled_quarter_picture[NUM_SCALES];
    UdPictureBufferDesc *downscaled_sixteenth_picture[NUM_SCALES];
    uint64_t             downscaled_picture_number[NUM_SCALES]; /* all ones: none */
    RyxHandle            resize_mutex[NUM_SCALES];
    uint64_t             picture_number;
    uint64_t             average_intensity;
    /* The full picture's own luma plane: resource coordination points the
     * picture at the input's 8-bit luma plane, the destructor frees this one. */
    uint8_t             *own_input_plane_y;
} PaReferenceObject;

typedef struct TplReferenceObject {
    void (*destructor)(void *);
    UdPictureBufferDesc *ref_picture_ptr; /* 8-bit luma */
} TplReferenceObject;

/* A picture of one size and depth with the same padding on every side. */
static inline PictureBufferDescInitData picture_desc_init(uint16_t width, uint16_t height, int32_t bit_depth,
                                                          uint32_t color_format, uint32_t plane_mask,
                                                          uint16_t padding, bool is_16bit_pipeline) {
    PictureBufferDescInitData d = {};
    d.max_width                 = width;
    d.max_height                = height;
    d.bit_depth                 = bit_depth;
    d.color_format              = color_format;
    d.plane_mask                = plane_mask;
    d.left_padding = d.right_padding = d.top_padding = d.bottom_padding = padding;
    d.is_16bit_pipeline                                                  = is_16bit_pipeline;
    return d;
}

/* Pool creators: allocate zero-filled, construct, undo on failure; 0 or 0x80001000. */
UdErrorType reference_object_creator(void **object, void *init_data);
int32_t reference_object_ctor(ReferenceObject *obj, ReferenceObjectInitData *init_data);
void    reference_object_dtor(void *obj);
UdErrorType pa_reference_object_creator(void **object, void *init_data);
int32_t pa_reference_object_ctor(PaReferenceObject *obj, PaReferenceObjectInitData *init_data);
void    pa_reference_object_dtor(void *obj);
UdErrorType tpl_reference_creator(void **object, void *init_data);
int32_t tpl_reference_ctor(TplReferenceObject *obj, PictureBufferDescInitData *init_data);
void    tpl_reference_dtor(void *obj);

/* Writes 0 into the one-sample frame around the visible area of every plane
 * of the reference picture (corners included). */
void zero_picture_border(ReferenceObject *obj);
void zero_plane_border(uint8_t *plane, uint16_t stride, uint16_t width, uint16_t height, uint16_t origin_x,
                       uint16_t origin_y);

/* Re-size for the sequence's current size, without allocation. */
int32_t reference_object_set_size(ReferenceObject *obj, const struct SequenceControlSet *scs);
int32_t pa_reference_set_size(PaReferenceObject *obj, const struct SequenceControlSet *scs);
int32_t tpl_reference_set_size(TplReferenceObject *obj, const struct SequenceControlSet *scs);
void    set_reference_mi_size(ReferenceObject *obj, const struct SequenceControlSet *scs);

/* Releases the input-analysis references (and their 8-bit luma inputs) that
 * the parent picture holds, then its own, and marks them released. */
void release_picture_references(const struct SequenceControlSet *scs, struct PictureParentControlSet *ppcs);

#ifdef __cplusplus
}
#endif

#endif
