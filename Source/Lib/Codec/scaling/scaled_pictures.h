/*
 * Rescaled pictures for resize and super-resolution: allocation, rescaling
 * in each sample form (8-bit, 16-bit, and deep pictures as an 8-bit plane
 * plus a 2-bit plane), and the per-reference caches of rescaled copies, one
 * slot per (super-resolution, resize) denominator pair, filled on first use
 * under the slot's own mutex.
 */
#ifndef RYX_SCALED_PICTURES_H
#define RYX_SCALED_PICTURES_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "picture/pcs.h"
#include "picture/pic_buffer_desc.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ModeDecisionContext;
struct ScaleFactors;

/* Inter prediction's scale factors for reference picture `ref` of the
 * picture being coded: the reference's upscaled width and frame height
 * against the picture's coded frame size, the sizes the decoder scales by.
 * `sf` comes in as the identity; `ref_width`, `ref_height` (may be null) get
 * the reference's size, where its samples are clamped. */
void reference_scale_factors(const PictureControlSet *pcs, const UdPictureBufferDesc *ref, struct ScaleFactors *sf,
                             uint16_t *ref_width, uint16_t *ref_height);

/* The picture's input before any scaling (what the statistics measure the
 * output against); enhanced_picture is the source it is coded from, the
 * scaled copy when the coded size differs. */
static inline UdPictureBufferDesc *unscaled_source_picture(const PictureParentControlSet *ppcs) {
    return ppcs->unscaled_input_picture ? ppcs->unscaled_input_picture : ppcs->enhanced_picture;
}

/* One scaling decision: the resized size, then the width further reduced by
 * super-resolution. */
typedef struct FrameScaleParams {
    uint16_t width;
    uint16_t height;
    uint8_t  superres_denom;
} FrameScaleParams;

/* Denominators are eighths: 8 unscaled, 9..16, and 17 for three quarters. */
static inline int32_t scale_denom_index(int32_t denom) { return denom - 8; }
/* The slot of a (super-resolution, resize) denominator pair, 0..89. */
static inline int32_t scaled_slot_index(int32_t superres_denom, int32_t resize_denom) {
    return scale_denom_index(superres_denom) * 10 + scale_denom_index(resize_denom);
}

/* A picture like tmpl (depth, format, paddings, film-grain flag) at another
 * size, split form when tmpl is deeper than 8 bits and not 16-bit. On
 * failure *out is null. */
UdErrorType ryx_aom_alloc_scaled_picture(UdPictureBufferDesc **out, const UdPictureBufferDesc *tmpl, uint16_t width,
                                         uint16_t height);
/* A reference picture at the picture's coded size, at the sequence's depth. */
UdErrorType alloc_scaled_reference_picture(UdPictureBufferDesc **out, const UdPictureBufferDesc *tmpl,
                                           const PictureParentControlSet *ppcs);
/* Luma-only full, quarter and sixteenth motion-search pictures; each failure
 * returns at once, the pictures already made stay. */
UdErrorType alloc_scaled_pa_pictures(UdPictureBufferDesc **full, UdPictureBufferDesc **quarter,
                                     UdPictureBufferDesc **sixteenth, const UdPictureBufferDesc *tmpl,
                                     uint16_t width, uint16_t height);
/* Destroys and frees a picture made here; nothing for null. */
void ryx_aom_free_scaled_picture(UdPictureBufferDesc **picture);

/* Rescales src into dst (same form, other size) plane by plane: planes 0 to
 * max(plane_count, 1) - 1 whose mask bit is set, then pads dst. */
UdErrorType ryx_aom_scale_source_and_references(const UdPictureBufferDesc *src, UdPictureBufferDesc *dst,
                                                int32_t bit_depth, int32_t plane_count, int32_t ss_x, int32_t ss_y,
                                                uint8_t is_16bit, uint32_t plane_mask, uint8_t compressed_2bit);

/* Whole padded buffers between the split form (unpacked 2-bit planes) and
 * 16-bit planes; Cb and Cr may be null. */
void join_picture_planes_16bit(const UdPictureBufferDesc *pic, uint16_t *const planes16[3], int32_t ss_x,
                               int32_t ss_y);
void split_picture_planes_16bit(const uint16_t *const planes16[3], UdPictureBufferDesc *pic, int32_t ss_x,
                                int32_t ss_y);

/* The slot caches. A slot whose allocation or fill failed stays empty and is
 * tried again by the next picture that needs it. */
void store_scaled_pa_reference(PictureParentControlSet *ppcs, const FrameScaleParams *params);
void prepare_scaled_me_references(const SequenceControlSet *scs, PictureParentControlSet *ppcs,
                                  const UdPictureBufferDesc *source);
void set_scaled_reference_pictures(PictureControlSet *pcs, const UdPictureBufferDesc *source);
/* Replace a reference of another width by its slot picture for the current
 * picture's scale; an empty slot is never handed out: 0x80001000, and the
 * reference is left as it was. */
UdErrorType select_scaled_reference(struct ModeDecisionContext *md, const PictureParentControlSet *cur,
                                    UdPictureBufferDesc *const *slots, UdPictureBufferDesc **ref);
UdErrorType select_scaled_me_reference(const PictureParentControlSet *cur, const PaReferenceObject *pa,
                                       UdPictureBufferDesc **full, UdPictureBufferDesc **quarter,
                                       UdPictureBufferDesc **sixteenth);

/* 1 for a monochrome sequence, else 3. */
int32_t sequence_plane_count(uint8_t monochrome);

#ifdef __cplusplus
}
#endif

#endif
