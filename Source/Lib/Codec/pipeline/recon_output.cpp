/*
 * Reconstructed-picture delivery and reference padding.
 */
#include "pipeline/recon_output.h"

#include <string.h>

#include "RyxAv1Metadata.h"
#include "picture/encode_context.h"
#include "enc_handle.h"
#include "prediction/inter_prediction.h"
#include "dsp/pack_unpack.h"
#include "lookahead/picture_analysis.h"
#include "picture/picture_operators.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"

namespace {

// For a chroma plane a luma quantity v becomes (v + s) >> s.
uint32_t to_chroma(uint32_t v, uint32_t s) { return (v + s) >> s; }

// The 16-bit twin of the input's alignment padding: right and bottom edges
// of every plane extended over the alignment area.
void pad_input_picture16(const SequenceControlSet *scs, UdPictureBufferDesc *pic) {
    uint32_t pr, pb;
    input_alignment_pads(scs, pic, &pr, &pb);
    const uint32_t sx = (uint32_t)scs->subsampling_x, sy = (uint32_t)scs->subsampling_y;
    uint16_t      *y  = reinterpret_cast<uint16_t *>(pic->plane_y) + (size_t)pic->origin_y * pic->stride_y + pic->origin_x;
    ryx_aom_pad_right_bottom_16bit(y, pic->stride_y, pic->width - pr, pic->height - pb, pr, pb);
    // Chroma pads are the difference of two rounded sizes, not rounded pads, so picture and pad
    // fill the plane exactly. With sx = 1, width 16 and pr 3 give cw 8 and cw_real 7, a pad of 1;
    // rounding the 3 itself would give 2 and run one sample past the plane.
    const uint32_t cw = to_chroma(pic->width, sx), ch = to_chroma(pic->height, sy);
    const uint32_t cw_real = to_chroma(pic->width - pr, sx), ch_real = to_chroma(pic->height - pb, sy);
    for (uint8_t *plane : {pic->plane_cb, pic->plane_cr}) {
        if (!plane)
            continue;
        // The byte pointer is cast before the offset is added, because origins and strides count
        // samples. Cr shares stride_cb with Cb.
        uint16_t *c = reinterpret_cast<uint16_t *>(plane) + (size_t)(pic->origin_y >> sy) * pic->stride_cb +
            (pic->origin_x >> sx);
        ryx_aom_pad_right_bottom_16bit(c, pic->stride_cb, cw_real, ch_real, cw - cw_real, ch - ch_real);
    }
}

// Edge replication of every plane of a 16-bit picture around w x h luma samples.
void pad_planes16(UdPictureBufferDesc *pic, uint32_t w, uint32_t h, uint32_t sx, uint32_t sy) {
    // The planes are passed from the corner of their buffer, not from the first picture sample,
    // and the origin serves as the border width. The border starts where w and h end, so the
    // caller decides whether the alignment area counts as picture.
    ryx_aom_generate_padding_16bit(reinterpret_cast<uint16_t *>(pic->plane_y), pic->stride_y, w, h, pic->origin_x,
                                   pic->origin_y);
    for (uint8_t *plane : {pic->plane_cb, pic->plane_cr})
        if (plane)
            ryx_aom_generate_padding_16bit(reinterpret_cast<uint16_t *>(plane), pic->stride_cb, to_chroma(w, sx),
                                           to_chroma(h, sy), to_chroma(pic->origin_x, sx), to_chroma(pic->origin_y, sy));
}

// Copies the visible part of one plane into the payload, rows at the plane width.
void copy_plane(uint8_t *dst, uint32_t plane_w, const uint8_t *src, uint32_t src_stride, uint32_t copy_w,
                uint32_t copy_h, uint32_t bytes) {
    // Rows advance by plane_w in the payload even when copy_w is smaller, so the columns to the
    // right keep what the caller put there. copy_w must not exceed plane_w, or a row would run
    // into the next. Widths and strides are in samples, and bytes turns them into addresses.
    for (uint32_t r = 0; r < copy_h; ++r)
        memcpy(dst + (size_t)r * plane_w * bytes, src + (size_t)r * src_stride * bytes, (size_t)copy_w * bytes);
}

} // namespace

// Copies the three planes, then lets the grain synthesis work in place on the copy. The
// reconstruction itself is only read, so pictures predicted from it see no grain. The layout is
// 4:2:0 throughout: the chroma shift is 1 both ways, here and in the grain call.
extern "C" void apply_film_grain_to_recon_copy(const UdPictureBufferDesc *recon, UdPictureBufferDesc *copy,
                                               const FilmGrainParams *params) {
    // The depth is set on a local copy, since params may belong to the picture or to its reference
    // object.
    FilmGrainParams p = *params;
    const bool      hbd = recon->bit_depth > 8 || recon->packed_flag;
    // Two-byte samples are treated as 10-bit whatever depth the descriptor states, and one-byte
    // samples as 8-bit.
    p.bit_depth         = hbd ? 10 : 8;
    // The copy takes over the size because the caller reads width and height from it in place of
    // the reconstruction's.
    copy->width         = recon->width;
    copy->height        = recon->height;
    const uint32_t bytes = hbd ? 2 : 1;
    const uint8_t *src[3] = {recon->plane_y, recon->plane_cb, recon->plane_cr};
    uint8_t       *dst[3] = {copy->plane_y, copy->plane_cb, copy->plane_cr};
    for (int k = 0; k < 3; ++k) {
        const uint32_t s  = k ? 1 : 0;
        const uint32_t rs = k ? recon->stride_cb : recon->stride_y, ds = k ? copy->stride_cb : copy->stride_y;
        // Each picture has its own origin and stride, so the two offsets are worked out
        // separately; the borders may differ.
        const size_t   ro = (size_t)(recon->origin_y >> s) * rs + (recon->origin_x >> s);
        const size_t   dof = (size_t)(copy->origin_y >> s) * ds + (copy->origin_x >> s);
        const uint32_t w = to_chroma(recon->width, s), h = to_chroma(recon->height, s);
        for (uint32_t r = 0; r < h; ++r)
            memcpy(dst[k] + (dof + (size_t)r * ds) * bytes, src[k] + (ro + (size_t)r * rs) * bytes, (size_t)w * bytes);
    }
    const size_t lo = (size_t)copy->origin_y * copy->stride_y + copy->origin_x;
    const size_t co = (size_t)(copy->origin_y >> 1) * copy->stride_cb + (copy->origin_x >> 1);
    // Height comes before width in this call. The offsets are in samples and need the factor bytes
    // on the byte pointers.
    ryx_av1_add_film_grain_run(&p, copy->plane_y + lo * bytes, copy->plane_cb + co * bytes, copy->plane_cr + co * bytes,
                               copy->height, copy->width, copy->stride_y, copy->stride_cb, hbd, 1, 1);
}

// The mutex is held from the count to the publishing, so buffers enter the FIFO in the order they
// were counted and the one flagged as last really is last. Every return path has to unlock it.
extern "C" void ryx_aom_recon_output(PictureControlSet *pcs, const SequenceControlSet *scs) {
    EncodeContext           *ec   = scs->encode_context;
    PictureParentControlSet *ppcs = pcs->ppcs;
    mutex_lock(ec->recon_count_mutex);
    // An alternate reference shown through its overlay has no output of its own, and
    // no count: its overlay, with the same picture number, is delivered and counted.
    if (ppcs->overlay_ppcs && !ppcs->is_overlay) {
        mutex_unlock(ec->recon_count_mutex);
        return;
    }
    ObjectWrapper *wrapper = nullptr;
    // Leaving here comes before the count is raised, so a picture that got no buffer is not
    // counted as delivered.
    if (acquire_empty_object(ec->recon_fifo, &wrapper) != UD_ErrorNone || !wrapper) {
        mutex_unlock(ec->recon_count_mutex);
        return;
    }
    UdBufferHeader *out = static_cast<UdBufferHeader *>(wrapper->payload);
    // The test uses the number of pictures delivered, not this picture's number. After 10 pictures
    // the terminating number is 9, and the tenth delivery finds the count at 9. If all 10 left
    // before the end was known, signal_end_at finds the count at 10 under this same mutex and
    // sends an empty end buffer instead.
    out->flags          = ec->recon_output_count == ec->terminating_picture_number ? RYX_BUFFERFLAG_EOS : 0;
    ++ec->recon_output_count;
    // Also the write position of the next plane in the loop below, so it has to start at zero.
    out->n_filled_len = 0;
    const bool           deep = scs->encoder_bit_depth > 8;
    UdPictureBufferDesc *rec  = nullptr;
    ryx_aom_get_recon_picture(pcs, &rec, deep);
    UdPictureBufferDesc *grain = nullptr;
    if (rec && scs->seq_header.film_grain_params_present && ppcs->film_grain_params.apply_grain) {
        const ReferenceObject *ref = ppcs->is_reference && ppcs->reference_picture_wrapper
            ? static_cast<const ReferenceObject *>(ppcs->reference_picture_wrapper->payload)
            : nullptr;
        PictureBufferDescInitData init{};
        init.max_width    = scs->max_input_luma_width;
        init.max_height   = scs->max_input_luma_height;
        init.bit_depth    = deep ? 16 : 8;
        init.color_format = scs->encoder_color_format;
        init.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
        init.left_padding = init.right_padding = init.top_padding = init.bottom_padding =
            (uint16_t)(scs->sb_size + 32);
        // Without the scratch picture the output goes out without grain.
        if (ryx_new_object(&grain, recon_picture_buffer_desc_ctor, &init) == UD_ErrorNone)
            apply_film_grain_to_recon_copy(rec, grain, ref ? &ref->film_grain_params : &ppcs->film_grain_params);
    }
    // With no reconstruction at all, the buffer is still published empty, so the count and a
    // possible end flag reach the application.
    const UdPictureBufferDesc *src = grain ? grain : rec;
    if (src) {
        // Format 3 has full-size chroma, format 2 halves only the width, and format 1 halves both
        // directions.
        const uint32_t sx = scs->encoder_color_format == 3 ? 0 : 1;
        const uint32_t sy = scs->encoder_color_format <= 1 ? 1 : 0;
        const uint32_t bytes = deep ? 2 : 1;
        // The payload planes keep the input size without alignment, whatever size this picture was
        // coded at. An 853x480 input aligned to 856 has a right pad of 3, so cols is 853; in 8-bit
        // 4:2:0 the planes take 409440 + 2 * 102480 = 614400 bytes.
        const uint32_t cols  = scs->max_input_luma_width - scs->max_input_pad_right;
        const uint32_t rows  = scs->max_input_luma_height - scs->max_input_pad_bottom;
        const bool     resized = scs->static_config.resize_mode != 0;
        // The reconstruction after super-resolution: the resized (upscaled) size.
        const uint32_t out_w = resized ? ppcs->resize_width : src->width;
        const uint32_t out_h = resized ? ppcs->resize_height : src->height;
        // With resize on, every picture's size is the one its frame header states (no input padding in it).
        const AV1Common *cm        = ppcs->av1_cm;
        const bool       own_size  = resized && cm;
        // The frame header sizes carry no alignment, so the pads are subtracted only in the other
        // case.
        const uint32_t   visible_w = own_size ? (uint32_t)cm->superres_upscaled_width : out_w - scs->max_input_pad_right;
        const uint32_t   visible_h = own_size ? (uint32_t)cm->frame_height : out_h - scs->max_input_pad_bottom;
        const uint8_t *planes[3] = {src->plane_y, src->plane_cb, src->plane_cr};
        for (int k = 0; k < 3; ++k) {
            const uint32_t s_x = k ? sx : 0, s_y = k ? sy : 0;
            const uint32_t pw = to_chroma(cols, s_x), ph = to_chroma(rows, s_y);
            const size_t   size = (size_t)pw * ph * bytes;
            // Checked before anything is written. A plane that does not fit ends the loop; the
            // planes before it stay in the buffer, and n_filled_len covers just those.
            if (out->n_filled_len + size > out->allocated_size) {
                report_encoder_error(scs, RECON_OUTPUT_BUFFER_TOO_SMALL);
                break;
            }
            uint8_t *dst = out->p_buffer + out->n_filled_len;
            // A picture smaller than the plane fills only its top left part, and an absent chroma
            // plane fills nothing; zeroing keeps data from an earlier use of the buffer out of the
            // rest.
            memset(dst, 0, size);
            const uint32_t cw = to_chroma(visible_w, s_x);
            const uint32_t ch = to_chroma(visible_h, s_y);
            const uint32_t stride = k ? src->stride_cb : src->stride_y;
            const size_t   off    = (size_t)(src->origin_y >> s_y) * stride + (src->origin_x >> s_x);
            if (planes[k])
                copy_plane(dst, pw, planes[k] + off * bytes, stride, cw < pw ? cw : pw, ch < ph ? ch : ph, bytes);
            out->n_filled_len += (uint32_t)size;
        }
        out->pts = (int64_t)ppcs->picture_number;
        // The planes have a fixed size, so the receiver needs the visible size to find the picture
        // inside them.
        if (ppcs->resize_in_use) {
            const uint16_t meta[7] = {(uint16_t)visible_w, (uint16_t)visible_h, src->max_width, src->max_height,
                                      (uint16_t)visible_w, (uint16_t)sx,        (uint16_t)sy};
            ryx_add_metadata(out, RYX_AV1_METADATA_TYPE_FRAME_SIZE, reinterpret_cast<const uint8_t *>(meta),
                             sizeof(meta));
        }
    }
    // src may point to the scratch picture, so it can go only after the planes and the metadata
    // are done.
    RYX_DELETE_OBJECT(grain);
    publish_full_object(wrapper);
    mutex_unlock(ec->recon_count_mutex);
}

// One form of the reconstruction is padded and, where both are in use, the other is rewritten from
// it with its borders, so that both hold the same picture. If the form that matches the bit depth
// is absent, the function returns early and the reference object is not updated either.
extern "C" void ryx_aom_pad_recon_and_update_ref(PictureControlSet *pcs, const SequenceControlSet *scs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    const uint32_t           sx   = scs->encoder_color_format == 3 ? 0 : 1;
    const uint32_t           sy   = scs->encoder_color_format <= 1 ? 1 : 0;
    UdPictureBufferDesc     *rec8 = nullptr, *rec16 = nullptr;
    ryx_aom_get_recon_picture(pcs, &rec8, 0);
    ryx_aom_get_recon_picture(pcs, &rec16, 1);
    if (scs->encoder_bit_depth > 8) {
        if (!rec16)
            return;
        // The alignment area must be filled first, because the border is then replicated from its
        // outer edge. With width 856 and a pad of 3, columns 853 to 855 repeat column 852, and the
        // border repeats column 855.
        pad_input_picture16(scs, rec16);
        pad_planes16(rec16, rec16->width, rec16->height, sx, sy);
        if (rec8) {
            const uint8_t *p16[3] = {rec16->plane_y, rec16->plane_cb, rec16->plane_cr};
            uint8_t       *p8[3]  = {rec8->plane_y, rec8->plane_cb, rec8->plane_cr};
            uint8_t       *p2[3]  = {rec8->plane_2bit_y, rec8->plane_2bit_cb, rec8->plane_2bit_cr};
            for (int k = 0; k < 3; ++k) {
                if (!p16[k] || !p8[k] || !p2[k])
                    continue;
                const uint32_t s_x = k ? sx : 0, s_y = k ? sy : 0;
                // Splits whole planes, starting at the buffer corner and including both borders,
                // into the 8-bit and 2-bit planes. This needs the same origins in both forms, and
                // saves padding the split planes separately.
                ryx_aom_un_pack2d(reinterpret_cast<const uint16_t *>(p16[k]), k ? rec16->stride_cb : rec16->stride_y,
                                  p8[k], k ? rec8->stride_cb : rec8->stride_y, p2[k],
                                  k ? rec8->stride_2bit_cb : rec8->stride_2bit_y,
                                  to_chroma(rec16->width + 2u * rec16->origin_x, s_x),
                                  to_chroma(rec16->height + 2u * rec16->origin_y, s_y));
            }
        }
    } else {
        if (!rec8)
            return;
        // Alignment area and border of all three planes.
        pad_input_picture(scs, rec8);
        if (scs->is_16bit_pipeline && rec16) {
            uint32_t pr, pb;
            input_alignment_pads(scs, rec16, &pr, &pb);
            // Unlike the high bit depth branch, the border starts at the real picture edge here,
            // so the alignment area is filled as part of it.
            pad_planes16(rec16, rec16->width - pr, rec16->height - pb, sx, sy);
            const uint8_t *p16[3] = {rec16->plane_y, rec16->plane_cb, rec16->plane_cr};
            uint8_t       *p8[3]  = {rec8->plane_y, rec8->plane_cb, rec8->plane_cr};
            for (int k = 0; k < 3; ++k)
                if (p16[k] && p8[k])
                    ryx_convert_16bit_to_8bit(reinterpret_cast<const uint16_t *>(p16[k]),
                                              k ? rec16->stride_cb : rec16->stride_y, p8[k],
                                              k ? rec8->stride_cb : rec8->stride_y,
                                              to_chroma(rec16->width + 2u * rec16->origin_x, k ? sx : 0),
                                              to_chroma(rec16->height + 2u * rec16->origin_y, k ? sy : 0));
        }
    }
    // Only a reference picture has an object to update; it keeps these values for the pictures
    // that refer to it later.
    if (ppcs->is_reference && ppcs->reference_picture_wrapper) {
        ReferenceObject *ref    = static_cast<ReferenceObject *>(ppcs->reference_picture_wrapper->payload);
        ref->ref_picture_number = ppcs->picture_number;
        ref->ref_qp             = ppcs->picture_qp;
        ref->ref_slice_type     = (int32_t)ppcs->slice_type;
    }
}
