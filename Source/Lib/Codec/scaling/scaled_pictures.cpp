/*
 * Makes resized copies of pictures and substitutes them for references whose width differs from
 * that of the picture being coded. The fill functions lock a slot, allocate its pictures if there
 * are none, fill them, and tag the slot with the number of the picture it holds, so that a later
 * call with the same number skips the work. The select functions only read the slots and take no
 * lock, so the fill for the same denominators has to come first. Rescaling runs plane by plane on
 * 8-bit or 16-bit samples; pictures in split form pass through temporary 16-bit planes on the way
 * in and out.
 */
#include <stdio.h>
/* Rescaled pictures and the per-reference slot caches of rescaled copies. */
#include "scaling/scaled_pictures.h"

#include "prediction/inter_prediction.h"
#include "base/mem_utils.h"
#include "lookahead/picture_analysis.h"
#include "picture/picture_operators.h"
#include "scaling/resize.h"
#include "base/ryx_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/threads.h"

namespace {

UdErrorType create_picture(UdPictureBufferDesc **out, const PictureBufferDescInitData &init) {
    return (UdErrorType)ryx_new_object(out, picture_buffer_desc_ctor, &init);
}

// Colour format 0 is 4:0:0.
constexpr uint32_t kColorFormatMonochrome = 0;

// Only the paddings and the 16-bit pipeline flag come from tmpl; size, depth, format and planes
// are the caller's. Left and right padding both derive from origin_x. pad_shift shrinks the
// paddings along with a decimated size: an origin_x of 64 gives 64, 32 and 16 for shifts 0, 1 and
// 2.
PictureBufferDescInitData init_like(const UdPictureBufferDesc *tmpl, uint16_t width, uint16_t height,
                                    int32_t bit_depth, uint32_t color_format, uint32_t mask, bool split,
                                    int32_t pad_shift) {
    PictureBufferDescInitData d{};
    d.max_width = width, d.max_height = height;
    d.bit_depth = bit_depth, d.color_format = color_format, d.plane_mask = mask;
    d.left_padding = d.right_padding = (uint16_t)(tmpl->origin_x >> pad_shift);
    d.top_padding                    = (uint16_t)(tmpl->origin_y >> pad_shift);
    d.bottom_padding                 = (uint16_t)(tmpl->origin_bottom_y >> pad_shift);
    // For a split picture the right padding then grows by 0 to 7 samples. Left 64, width 854 and
    // right 64 add up to 982, which is 6 over a multiple of 8, so 2 are added and the row becomes
    // 984. The outer % 8 makes an already aligned row gain 0 instead of 8.
    d.split_mode                     = split;
    d.is_16bit_pipeline              = tmpl->is_16bit_pipeline;
    // Compressed 2-bit rows hold stride / 4 bytes: a split picture's luma
    // stride is kept a multiple of 8 (chroma of 4), whatever its width.
    if (split)
        d.right_padding = (uint16_t)(d.right_padding + (8 - (d.left_padding + width + d.right_padding) % 8) % 8);
    return d;
}

// One plane of a picture, at its first picture sample, in the form the
// rescaler reads.
struct PlaneView {
    uint8_t *p8  = nullptr;
    uint16_t *p16 = nullptr;
    int32_t  stride = 0, width = 0, height = 0;
};

// The rows and row width of a plane's whole padded buffer.
void buffer_extent(const UdPictureBufferDesc *pic, int32_t plane, int32_t ss_x, int32_t ss_y, int32_t *width,
                   int32_t *rows, int32_t *stride) {
    // Top padding, picture and bottom padding together, so that joining and splitting convert the
    // padding as well as the visible rows.
    const int32_t luma_rows = pic->origin_y + pic->height + pic->origin_bottom_y;
    // Chroma width is taken from the luma stride and, like the row count, rounds up: 1081 luma
    // rows with ss_y 1 give 541 chroma rows.
    if (plane == 0) {
        *width = pic->stride_y, *rows = luma_rows, *stride = pic->stride_y;
    } else {
        *width  = (pic->stride_y + ss_x) >> ss_x;
        *rows   = (luma_rows + ss_y) >> ss_y;
        *stride = pic->stride_cb;
    }
}

// The result points at the start of the padded buffer, not at the first picture sample; callers
// that want the picture add the origin themselves. Any plane number other than 0 and 1 yields Cr.
uint8_t *plane_ptr(const UdPictureBufferDesc *pic, int32_t plane) {
    return plane == 0 ? pic->plane_y : plane == 1 ? pic->plane_cb : pic->plane_cr;
}
uint8_t *plane_2bit_ptr(const UdPictureBufferDesc *pic, int32_t plane) {
    return plane == 0 ? pic->plane_2bit_y : plane == 1 ? pic->plane_2bit_cb : pic->plane_2bit_cr;
}
int32_t plane_2bit_stride(const UdPictureBufferDesc *pic, int32_t plane) {
    return plane == 0 ? pic->stride_2bit_y : pic->stride_2bit_cb;
}

// Temporary 16-bit planes for the split form, one source and one destination per plane. The
// destructor releases them on each way out of the rescaler, including a failed allocation half way
// through, and planes never allocated remain null. An instance must not be copied, as both copies
// would free the same memory.
struct WorkPlanes {
    uint16_t *src[3] = {}, *dst[3] = {};
    ~WorkPlanes() {
        for (int32_t p = 0; p < 3; ++p) ryx_free(src[p]), ryx_free(dst[p]);
    }
};

// Bit p of the mask stands for plane p, but a set bit is not enough: a plane without a buffer is
// passed over too, so a full mask can be used on a picture that has luma alone.
bool plane_selected(const UdPictureBufferDesc *pic, int32_t plane, uint32_t mask) {
    return (mask & (1u << plane)) && plane_ptr(pic, plane);
}

// Hierarchical motion search reads a scaled slot's quarter and sixteenth
// pictures as soon as it reads its full one: both are decimated from the
// scaled full picture whenever it is filled, whatever the decimations the
// filling picture asks for itself (later pictures at that scale may ask for
// others; the pictures are not cleared when made).
void decimate_scaled_me_pictures(PaReferenceObject *obj, int32_t slot) {
    // Both callers hold the slot's mutex and store the picture number only after this call, so a
    // matching number vouches for the two decimated pictures as well as the full one.
    decimate_luma_pictures(obj->downscaled_input_padded_picture[slot], obj->downscaled_quarter_picture[slot],
                           obj->downscaled_sixteenth_picture[slot], 1, 1);
}

} // namespace

extern "C" {

int32_t sequence_plane_count(uint8_t monochrome) { return monochrome ? 1 : 3; }

UdErrorType ryx_aom_alloc_scaled_picture(UdPictureBufferDesc **out, const UdPictureBufferDesc *tmpl, uint16_t width,
                                         uint16_t height) {
    return create_picture(out, init_like(tmpl, width, height, tmpl->bit_depth, tmpl->color_format,
                                         PICTURE_BUFFER_DESC_FULL_MASK, tmpl->bit_depth > 8 && !tmpl->packed_flag, 0));
}

// Size comes from the picture and depth and colour format from the sequence, so tmpl contributes
// no more than init_like reads from it. A 10-bit sequence gets the split form.
UdErrorType alloc_scaled_reference_picture(UdPictureBufferDesc **out, const UdPictureBufferDesc *tmpl,
                                           const PictureParentControlSet *ppcs) {
    const SequenceControlSet *scs = ppcs->scs;
    const int32_t             bd  = (int32_t)scs->encoder_bit_depth;
    return create_picture(out, init_like(tmpl, ppcs->frame_width, ppcs->frame_height, bd, scs->encoder_color_format,
                                         PICTURE_BUFFER_DESC_FULL_MASK, bd == 10, 0));
}

// The names quarter and sixteenth go by area: each step halves both dimensions, so 1280x720 is
// joined by 640x360 and 320x180. Odd sizes round down. After a failure the caller has to free
// whatever was made, which both callers here do for all three pointers.
UdErrorType alloc_scaled_pa_pictures(UdPictureBufferDesc **full, UdPictureBufferDesc **quarter,
                                     UdPictureBufferDesc **sixteenth, const UdPictureBufferDesc *tmpl,
                                     uint16_t width, uint16_t height) {
    const bool  split = tmpl->bit_depth > 8;
    UdErrorType rc    = create_picture(full, init_like(tmpl, width, height, tmpl->bit_depth, tmpl->color_format,
                                                       PICTURE_BUFFER_DESC_Y_FLAG, split, 0));
    if (rc != UD_ErrorNone)
        return rc;
    rc = create_picture(quarter, init_like(tmpl, (uint16_t)(width >> 1), (uint16_t)(height >> 1), tmpl->bit_depth,
                                           tmpl->color_format, PICTURE_BUFFER_DESC_Y_FLAG, split, 1));
    if (rc != UD_ErrorNone)
        return rc;
    return create_picture(sixteenth, init_like(tmpl, (uint16_t)(width >> 2), (uint16_t)(height >> 2),
                                               tmpl->bit_depth, tmpl->color_format, PICTURE_BUFFER_DESC_Y_FLAG, split,
                                               2));
}

void ryx_aom_free_scaled_picture(UdPictureBufferDesc **picture) { RYX_DELETE_OBJECT(*picture); }

void join_picture_planes_16bit(const UdPictureBufferDesc *pic, uint16_t *const planes16[3], int32_t ss_x,
                               int32_t ss_y) {
    for (int32_t p = 0; p < 3; ++p) {
        // A null entry marks a plane to leave out; the rescaler relies on this for planes it did
        // not select.
        if (!planes16[p])
            continue;
        int32_t width, rows, stride;
        buffer_extent(pic, p, ss_x, ss_y, &width, &rows, &stride);
        // The 16-bit plane has the same stride and layout, counted in samples, as the 8-bit plane,
        // so an offset computed from the picture's origin and stride is valid in either one.
        ryx_aom_pack2d_src(plane_ptr(pic, p), (uint32_t)stride, plane_2bit_ptr(pic, p),
                           (uint32_t)plane_2bit_stride(pic, p), planes16[p], (uint32_t)stride, (uint32_t)width,
                           (uint32_t)rows);
    }
}

// The inverse of join_picture_planes_16bit. It rewrites the whole padded buffer of each plane
// given, so the 16-bit plane must already be padded when it gets here; a null entry leaves that
// plane of pic untouched.
void split_picture_planes_16bit(const uint16_t *const planes16[3], UdPictureBufferDesc *pic, int32_t ss_x,
                                int32_t ss_y) {
    for (int32_t p = 0; p < 3; ++p) {
        if (!planes16[p])
            continue;
        int32_t width, rows, stride;
        buffer_extent(pic, p, ss_x, ss_y, &width, &rows, &stride);
        ryx_aom_un_pack2d(planes16[p], (uint32_t)stride, plane_ptr(pic, p), (uint32_t)stride, plane_2bit_ptr(pic, p),
                          (uint32_t)plane_2bit_stride(pic, p), (uint32_t)width, (uint32_t)rows);
    }
}

UdErrorType ryx_aom_scale_source_and_references(const UdPictureBufferDesc *src, UdPictureBufferDesc *dst,
                                                int32_t bit_depth, int32_t plane_count, int32_t ss_x, int32_t ss_y,
                                                uint8_t is_16bit, uint32_t plane_mask, uint8_t compressed_2bit) {
    const bool split   = bit_depth > 8 && !is_16bit;
    // Samples of 8-bit depth can also be stored in 16 bits, so the sample width depends on both
    // arguments, while the split form needs a deep picture that is not 16-bit.
    const bool samples16 = bit_depth > 8 || is_16bit;
    // A count of 0, as motion search passes, still means luma.
    const int32_t planes = plane_count > 1 ? plane_count : 1;
    WorkPlanes work;
    if (split) {
        for (int32_t p = 0; p < planes; ++p) {
            // Source and destination must both have the plane. Otherwise neither work plane is
            // allocated, and the rescaling loop below repeats the test so that it never touches a
            // null work plane.
            if (!plane_selected(src, p, plane_mask) || !plane_selected(dst, p, plane_mask))
                continue;
            // Sized for the whole padded plane, since the join fills the padding too; the factor 2
            // is the two bytes of each sample.
            work.src[p] = (uint16_t *)ryx_malloc((size_t)(p ? src->chroma_size : src->luma_size) * 2);
            work.dst[p] = (uint16_t *)ryx_malloc((size_t)(p ? dst->chroma_size : dst->luma_size) * 2);
            // Nothing has been written to dst yet, so a failure here leaves it as it was.
            if (!work.src[p] || !work.dst[p])
                return UD_ErrorInsufficientResources;
        }
        if (compressed_2bit)
            join_compressed_picture_planes_16bit(src, work.src, (uint32_t)ss_x, (uint32_t)ss_y, 1);
        else
            join_picture_planes_16bit(src, work.src, ss_x, ss_y);
    }
    for (int32_t p = 0; p < planes; ++p) {
        if (!plane_selected(src, p, plane_mask) || !plane_selected(dst, p, plane_mask))
            continue;
        // Luma is never subsampled, so the shifts apply to planes 1 and 2 only.
        const int32_t sx = p ? ss_x : 0, sy = p ? ss_y : 0;
        const int32_t s_stride = p ? src->stride_cb : src->stride_y, d_stride = p ? dst->stride_cb : dst->stride_y;
        // Offsets count samples, not bytes. With an origin of 64 by 64 and 4:2:0 chroma, the first
        // chroma sample lies 32 rows down and 32 samples in.
        const size_t  s_origin = (size_t)(src->origin_y >> sy) * s_stride + (src->origin_x >> sx);
        const size_t  d_origin = (size_t)(dst->origin_y >> sy) * d_stride + (dst->origin_x >> sx);
        // Sizes round up so that an odd last luma column or row keeps its chroma sample: width 855
        // with sx 1 gives 428.
        const int32_t sw = (src->width + sx) >> sx, sh = (src->height + sy) >> sy;
        const int32_t dw = (dst->width + sx) >> sx, dh = (dst->height + sy) >> sy;
        // With equal heights, as when super-resolution acts alone, only the width changes and the
        // rows need no vertical filtering. The choice is made on the picture heights and so is the
        // same for all planes.
        const bool    lines = src->height == dst->height;
        fprintf(stderr, "SCALEDBG p %d sw %d sh %d dw %d dh %d pass %d\n", p, sw, sh, dw, dh, 0);
        UdErrorType   rc;
        if (samples16) {
            // The cast to 16-bit has to happen before the origin is added, because the plane
            // pointers are byte pointers and the origin is in samples.
            const uint16_t *s = (split ? work.src[p] : (const uint16_t *)plane_ptr(src, p)) + s_origin;
            uint16_t       *d = (split ? work.dst[p] : (uint16_t *)plane_ptr(dst, p)) + d_origin;
            rc = lines ? ryx_av1_highbd_resize_lines(s, sh, sw, s_stride, d, dh, dw, d_stride, bit_depth)
                       : ryx_av1_highbd_resize_plane(s, sh, sw, s_stride, d, dh, dw, d_stride, bit_depth);
        } else {
            const uint8_t *s = plane_ptr(src, p) + s_origin;
            uint8_t       *d = plane_ptr(dst, p) + d_origin;
            rc = lines ? ryx_av1_resize_lines(s, sh, sw, s_stride, d, dh, dw, d_stride)
                       : ryx_av1_resize_plane(s, sh, sw, s_stride, d, dh, dw, d_stride);
        }
        // In the split form dst is still untouched at this point, as it is written only after the
        // loop. In the other forms the planes already done have been overwritten, so the caller
        // must treat dst as invalid.
        if (rc != UD_ErrorNone)
            return rc;
        // Padding, on the 16-bit image in the split form, so that the split
        // planes' padding is that of the 16-bit image.
        const uint32_t pw = (uint32_t)((dst->width + sx) >> sx), ph = (uint32_t)((dst->height + sy) >> sy);
        const uint32_t hpad = (uint32_t)((dst->origin_x + sx) >> sx), vpad = (uint32_t)((dst->origin_y + sy) >> sy);
        if (samples16)
            ryx_aom_generate_padding_16bit(split ? work.dst[p] : (uint16_t *)plane_ptr(dst, p), (uint32_t)d_stride, pw,
                                           ph, hpad, vpad);
        else
            ryx_aom_generate_padding(plane_ptr(dst, p), (uint32_t)d_stride, pw, ph, hpad, vpad);
    }
    if (split) {
        if (compressed_2bit)
            split_compressed_picture_planes_16bit(work.dst, dst, (uint32_t)ss_x, (uint32_t)ss_y, 1);
        else
            split_picture_planes_16bit(work.dst, dst, ss_x, ss_y);
    }
    return UD_ErrorNone;
}

// Fills the picture's own motion-search slot by copying its source luma, with no rescaling, so
// current_source_picture must already have the size given in params. The slot combines the
// super-resolution denominator of params with the resize denominator of ppcs.
void store_scaled_pa_reference(PictureParentControlSet *ppcs, const FrameScaleParams *params) {
    PaReferenceObject *obj  = (PaReferenceObject *)ppcs->pa_reference_picture_wrapper->payload;
    const int32_t      slot = scaled_slot_index(params->superres_denom, ppcs->resize_denom);
    mutex_lock(obj->resize_mutex[slot]);
    bool made = false;
    if (!obj->downscaled_input_padded_picture[slot]) {
        made = alloc_scaled_pa_pictures(&obj->downscaled_input_padded_picture[slot],
                                        &obj->downscaled_quarter_picture[slot], &obj->downscaled_sixteenth_picture[slot],
                                        obj->input_padded_picture, params->width, params->height) == UD_ErrorNone;
        if (!made) {
            // All three are freed because a failure may leave the full picture behind. Later calls
            // look only at the full picture to decide whether to allocate, so a leftover one would
            // pass for a complete slot.
            ryx_aom_free_scaled_picture(&obj->downscaled_input_padded_picture[slot]);
            ryx_aom_free_scaled_picture(&obj->downscaled_quarter_picture[slot]);
            ryx_aom_free_scaled_picture(&obj->downscaled_sixteenth_picture[slot]);
            mutex_unlock(obj->resize_mutex[slot]);
            return;
        }
    }
    // A new slot is filled whatever number it happens to hold. An existing one is filled again
    // when its number differs, which is the case once the reference object has been taken over by
    // another picture.
    if (made || obj->downscaled_picture_number[slot] != ppcs->picture_number) {
        // The source's luma rows, padding included, as the rows of the full picture.
        const UdPictureBufferDesc *src  = ppcs->current_source_picture;
        UdPictureBufferDesc       *full = obj->downscaled_input_padded_picture[slot];
        const int32_t src_rows = src->origin_y + src->height + src->origin_bottom_y;
        const int32_t dst_rows = full->origin_y + full->height + full->origin_bottom_y;
        const int32_t rows = src_rows < dst_rows ? src_rows : dst_rows;
        // The smaller row count and stride bound the copy, so differing paddings overrun neither
        // buffer. Both copies start at the top left of the padding, so the picture lands in the
        // right place only if the two origins agree.
        const size_t  bytes = src->stride_y < full->stride_y ? src->stride_y : full->stride_y;
        for (int32_t r = 0; r < rows; ++r)
            ryx_memcpy(full->plane_y + (size_t)r * full->stride_y, src->plane_y + (size_t)r * src->stride_y, bytes);
        decimate_scaled_me_pictures(obj, slot);
        obj->downscaled_picture_number[slot] = ppcs->picture_number;
    }
    mutex_unlock(obj->resize_mutex[slot]);
}

void prepare_scaled_me_references(const SequenceControlSet *scs, PictureParentControlSet *ppcs,
                                  const UdPictureBufferDesc *source) {
    // The slot follows the scale of the picture being coded, not that of the reference, so one
    // reference can hold copies for several scales.
    const int32_t slot   = scaled_slot_index(ppcs->superres_denom, ppcs->resize_denom);
    const int32_t counts[MAX_REF_LISTS] = {ppcs->ref_list0_count, ppcs->ref_list1_count};
    for (int32_t list = 0; list < MAX_REF_LISTS; ++list)
        for (int32_t i = 0; i < counts[list]; ++i) {
            PaReferenceObject *obj = (PaReferenceObject *)ppcs->ref_pa_pic_ptr_array[list][i]->payload;
            // Only the width is compared, as in select_scaled_me_reference, so a reference passed
            // over here is one that needs no slot there, as long as source has the coded frame
            // width.
            if (obj->input_padded_picture->width == source->width)
                continue;
            // When two pictures want the same slot at once, the second waits here, then finds the
            // number already matching and uses the first one's work.
            mutex_lock(obj->resize_mutex[slot]);
            bool made = false;
            if (!obj->downscaled_input_padded_picture[slot]) {
                made = alloc_scaled_pa_pictures(&obj->downscaled_input_padded_picture[slot],
                                                &obj->downscaled_quarter_picture[slot],
                                                &obj->downscaled_sixteenth_picture[slot], obj->input_padded_picture,
                                                ppcs->frame_width, ppcs->frame_height) == UD_ErrorNone;
                // A failed allocation costs only this reference; the loop goes on with the others,
                // and select_scaled_me_reference later reports the empty slot.
                if (!made) {
                    ryx_aom_free_scaled_picture(&obj->downscaled_input_padded_picture[slot]);
                    ryx_aom_free_scaled_picture(&obj->downscaled_quarter_picture[slot]);
                    ryx_aom_free_scaled_picture(&obj->downscaled_sixteenth_picture[slot]);
                    mutex_unlock(obj->resize_mutex[slot]);
                    continue;
                }
            }
            const uint64_t number = ppcs->ref_pic_number_array[list][i];
            if (made || obj->downscaled_picture_number[slot] != number) {
                // Depth 8 with the 16-bit flag off selects the plain 8-bit path, and a plane count
                // of 0 with the luma mask restricts the work to luma.
                if (ryx_aom_scale_source_and_references(obj->input_padded_picture,
                                                        obj->downscaled_input_padded_picture[slot], 8, 0,
                                                        scs->subsampling_x, scs->subsampling_y, 0,
                                                        PICTURE_BUFFER_DESC_Y_FLAG, 0) == UD_ErrorNone) {
                    decimate_scaled_me_pictures(obj, slot);
                    obj->downscaled_picture_number[slot] = number;
                } else {
                    obj->downscaled_picture_number[slot] = ~0ull; // filled again next time
                }
            }
            mutex_unlock(obj->resize_mutex[slot]);
        }
}

void set_scaled_reference_pictures(PictureControlSet *pcs, const UdPictureBufferDesc *source) {
    PictureParentControlSet  *ppcs = pcs->ppcs;
    const SequenceControlSet *scs  = pcs->scs;
    const int32_t             slot = scaled_slot_index(ppcs->superres_denom, ppcs->resize_denom);
    const int32_t counts[MAX_REF_LISTS] = {ppcs->ref_list0_count, ppcs->ref_list1_count};
    for (int32_t list = 0; list < MAX_REF_LISTS; ++list)
        for (int32_t i = 0; i < counts[list]; ++i) {
            // The object owns the slot and its mutex, while the samples come from the picture
            // looked up next. List 0 entries map to LAST_FRAME + i and list 1 entries to
            // BWDREF_FRAME + i.
            ReferenceObject *obj = (ReferenceObject *)pcs->ref_pic_ptr_array[list][i]->payload;
            // The picture mode decision predicts from.
            const UdPictureBufferDesc *ref =
                ryx_aom_get_reference_picture(pcs, (uint8_t)(list == 0 ? LAST_FRAME + i : BWDREF_FRAME + i));
            if (!ref || ref->width == source->width)
                continue;
            mutex_lock(obj->resize_mutex[slot]);
            UdPictureBufferDesc **pic = &obj->downscaled_reference_picture[slot];
            // The rescaler needs source and destination at one depth, so a slot of another depth
            // is dropped and made anew. This counts on the free leaving *pic null, which is what
            // the test below looks at.
            if (*pic && (*pic)->bit_depth != ref->bit_depth)
                ryx_aom_free_scaled_picture(pic);
            bool made = false;
            if (!*pic) {
                made = alloc_scaled_reference_picture(pic, ref, ppcs) == UD_ErrorNone;
                if (!made) {
                    mutex_unlock(obj->resize_mutex[slot]);
                    continue;
                }
            }
            const uint64_t number = ppcs->ref_pic_number_array[list][i];
            if (made || obj->downscaled_picture_number[slot] != number) {
                // packed_flag tells the rescaler whether the slot holds whole 16-bit samples or
                // the split form, and ref must be in that same form. A monochrome sequence limits
                // the work to luma even though the mask is full.
                const UdErrorType rc = ryx_aom_scale_source_and_references(
                    ref, *pic, (*pic)->bit_depth, sequence_plane_count(scs->encoder_color_format == kColorFormatMonochrome), scs->subsampling_x,
                    scs->subsampling_y, (uint8_t)(*pic)->packed_flag, PICTURE_BUFFER_DESC_FULL_MASK, 0);
                // After a failed fill the tag is set to a value meant to match no picture number,
                // so the next call that needs the slot scales again instead of trusting
                // half-written planes.
                obj->downscaled_picture_number[slot] = rc == UD_ErrorNone ? number : ~0ull;
            }
            mutex_unlock(obj->resize_mutex[slot]);
        }
}

void reference_scale_factors(const PictureControlSet *pcs, const UdPictureBufferDesc *ref, ScaleFactors *sf,
                             uint16_t *ref_width, uint16_t *ref_height) {
    // The picture's own size is the fallback, used when no reference object owns ref or when the
    // owner has a zero upscaled width or frame height.
    uint16_t rw = (uint16_t)ref->width, rh = (uint16_t)ref->height;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const int32_t counts[MAX_REF_LISTS] = {ppcs->ref_list0_count, ppcs->ref_list1_count};
    for (int32_t list = 0; list < MAX_REF_LISTS; ++list)
        for (int32_t i = 0; i < counts[list] && i < MAX_REFS_PER_LIST; ++i) {
            const ObjectWrapper *w = pcs->ref_pic_ptr_array[list][i];
            const ReferenceObject *obj = w ? (const ReferenceObject *)w->payload : nullptr;
            if (obj && obj->reference_picture == ref && obj->upscaled_width && obj->frame_height) {
                rw = obj->upscaled_width, rh = obj->frame_height;
                // break leaves only the inner loop; moving list to its limit ends the outer one
                // too.
                list = MAX_REF_LISTS;
                break;
            }
        }
    const AV1Common *cm = ppcs->av1_cm;
    // The ratio is reference size to coded size: a reference 1920 wide for a frame coded at 960 is
    // stepped through at two samples per predicted sample.
    ryx_av1_setup_scale_factors(sf, rw, rh, cm->frame_width, cm->frame_height);
    if (ref_width)
        *ref_width = rw;
    if (ref_height)
        *ref_height = rh;
}

UdErrorType select_scaled_reference(struct ModeDecisionContext *, const PictureParentControlSet *cur,
                                    UdPictureBufferDesc *const *slots, UdPictureBufferDesc **ref) {
    if (cur->frame_width == (*ref)->width)
        return UD_ErrorNone;
    // With a super-resolution denominator of 12 and a resize denominator of 16 the index is 4 * 10
    // + 8 = 48. slots must therefore be the full array of a reference object, and both
    // denominators must be in range.
    UdPictureBufferDesc *scaled = slots[scaled_slot_index(cur->superres_denom, cur->resize_denom)];
    if (!scaled)
        return UD_ErrorInsufficientResources;
    *ref = scaled;
    return UD_ErrorNone;
}

UdErrorType select_scaled_me_reference(const PictureParentControlSet *cur, const PaReferenceObject *pa,
                                       UdPictureBufferDesc **full, UdPictureBufferDesc **quarter,
                                       UdPictureBufferDesc **sixteenth) {
    if (cur->frame_width == (*full)->width)
        return UD_ErrorNone;
    const int32_t slot = scaled_slot_index(cur->superres_denom, cur->resize_denom);
    // All three are checked before any output is written, so the caller's pictures are replaced
    // together or not at all, and search levels of different scales never mix.
    if (!pa->downscaled_input_padded_picture[slot] || !pa->downscaled_quarter_picture[slot] ||
        !pa->downscaled_sixteenth_picture[slot])
        return UD_ErrorInsufficientResources;
    *full      = pa->downscaled_input_padded_picture[slot];
    *quarter   = pa->downscaled_quarter_picture[slot];
    *sixteenth = pa->downscaled_sixteenth_picture[slot];
    return UD_ErrorNone;
}

} // extern "C"
