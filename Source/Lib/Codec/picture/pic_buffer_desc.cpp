/*
 * Sizes, allocates and frees the planes of picture descriptors, and presents pictures as frame
 * buffers. The constructors register a destructor, derive strides and plane sizes through
 * set_geometry, then pass byte counts to alloc_planes; the colour format must be in the descriptor
 * before set_geometry runs. The recorded plane mask later tells the general destructor which
 * planes to free. The re-sizers recompute geometry without touching memory, so the new size has to
 * fit the planes already there. A frame buffer either gets its own memory from the realloc
 * function or borrows descriptor planes as a view, with 16-bit samples marked by a halved address.
 */
#include "picture/pic_buffer_desc.h"

#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "common/definitions.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"

namespace {

/* 64-byte aligned for the SIMD kernels. A zeroed plane takes its pages only
 * when they are first written. */
uint8_t *plane_alloc(size_t size, bool zeroed) {
    return static_cast<uint8_t *>(zeroed ? ryx_aligned_calloc(size, 64) : ryx_aligned_malloc(size, 64));
}

int32_t bytes_per_sample(const PictureBufferDescInitData *init) {
    if (init->bit_depth == 8)
        return 1;
    // Split mode stores the low bits in a separate plane, so a 10-bit sample takes 1 byte here
    // when split and 2 when not.
    if (init->bit_depth <= 16)
        return init->split_mode && init->bit_depth > 8 ? 1 : 2;
    return 4;
}

/* Sizes, strides and origins shared by every creator and re-sizer. The
 * chroma shift follows the colour format the descriptor already holds. */
void set_geometry(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    desc->max_width = desc->width = init->max_width;
    desc->max_height = desc->height = init->max_height;
    // Strides and sizes count samples, not bytes. The sum is cut to 16 bits, so the padded width
    // must stay below 65536; 1920 with 80 on both sides gives 2080.
    desc->stride_y = (uint16_t)(init->right_padding + init->left_padding + init->max_width);
    const uint32_t s = desc->color_format == COLOR_FORMAT_YUV444 ? 0 : 1;
    // Halves round up for subsampled chroma: a luma stride of 1001 gives 501. With a shift of 0
    // the chroma stride equals the luma stride.
    desc->stride_cb = desc->stride_cr = (uint16_t)((desc->stride_y + s) >> s);
    desc->origin_x        = init->left_padding;
    desc->origin_y        = init->top_padding;
    desc->origin_bottom_y = init->bottom_padding;
    desc->luma_size       = (uint32_t)desc->stride_y *
        ((uint32_t)init->bottom_padding + init->max_height + init->top_padding);
    // The row count is rounded up before the multiplication, so an odd padded height still has
    // room for its last chroma row.
    desc->chroma_size = (((uint32_t)init->top_padding + init->max_height + s + init->bottom_padding) >> s) *
        desc->stride_cb;
}

void set_2bit_strides(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    // Outside split mode the low-bit strides keep whatever value they had.
    if (init->split_mode) {
        desc->stride_2bit_y  = desc->stride_y;
        desc->stride_2bit_cb = desc->stride_2bit_cr = desc->stride_cb;
    }
}

void set_2b_geometry(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    desc->bit_depth         = init->bit_depth;
    // Has to come before set_geometry, which picks the chroma shift from the descriptor and not
    // from init.
    desc->color_format      = init->color_format;
    desc->is_16bit_pipeline = init->is_16bit_pipeline;
    desc->plane_mask        = init->plane_mask;
    set_geometry(desc, init);
    set_2bit_strides(desc, init);
    desc->packed_flag = false;
    assert_message(desc->stride_y % 8 == 0, "Luma Stride should be n*8 to accomodate 2b-compression flow \n");
}

} // namespace

// Bits 0, 1 and 2 of plane_mask stand for Y, Cb and Cr. A plane outside the mask is not freed
// here, so the mask must still match what was allocated when this runs.
extern "C" void picture_buffer_desc_dtor(void *p) {
    UdPictureBufferDesc *desc = static_cast<UdPictureBufferDesc *>(p);
    uint8_t **planes[3]       = {&desc->plane_y, &desc->plane_cb, &desc->plane_cr};
    uint8_t **low_bits[3]     = {&desc->plane_2bit_y, &desc->plane_2bit_cb, &desc->plane_2bit_cr};
    for (int i = 0; i < 3; ++i) {
        if (desc->plane_mask & (1u << i)) {
            RYX_ALIGNED_FREE(*planes[i]);
            RYX_ALIGNED_FREE(*low_bits[i]);
        }
    }
}

// Ignores plane_mask and frees the three main planes, so a pointer the constructor did not fill
// must already be null. Low-bit planes are left out because the recon constructor requests none.
extern "C" void recon_picture_buffer_desc_dtor(void *p) {
    UdPictureBufferDesc *desc = static_cast<UdPictureBufferDesc *>(p);
    RYX_ALIGNED_FREE(desc->plane_y);
    RYX_ALIGNED_FREE(desc->plane_cb);
    RYX_ALIGNED_FREE(desc->plane_cr);
}

namespace {

/* For each plane of the mask, in the order Y, Cb, Cr: the plane of
 * plane_bytes[i] and then its low-bit plane of low_bytes[i], each skipped
 * when its size is 0. What was allocated before a failure stays for the
 * destructor. */
int32_t alloc_planes(UdPictureBufferDesc *desc, uint32_t mask, const size_t plane_bytes[3], const size_t low_bytes[3],
                     bool zeroed) {
    uint8_t **planes[3]   = {&desc->plane_y, &desc->plane_cb, &desc->plane_cr};
    uint8_t **low_bits[3] = {&desc->plane_2bit_y, &desc->plane_2bit_cb, &desc->plane_2bit_cr};
    for (int i = 0; i < 3; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // Clearing each target before the size check leaves a skipped plane null instead of stale.
        // After a failure, pointers of later planes are still as the caller left them, so the
        // descriptor should arrive with them null for the destructor.
        uint8_t **targets[2] = {planes[i], low_bits[i]};
        const size_t sizes[2] = {plane_bytes[i], low_bytes[i]};
        for (int k = 0; k < 2; ++k) {
            *targets[k] = nullptr;
            if (!sizes[k])
                continue;
            *targets[k] = plane_alloc(sizes[k], zeroed);
            if (!*targets[k])
                return UD_ErrorInsufficientResources;
        }
    }
    return UD_ErrorNone;
}

} // namespace

namespace {

int32_t build_picture(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init, bool zeroed) {
    // Set before anything can fail, so that a partly built picture can still be torn down.
    desc->destructor        = picture_buffer_desc_dtor;
    const size_t bytes      = (size_t)bytes_per_sample(init);
    desc->bit_depth         = init->bit_depth;
    desc->color_format      = init->color_format;
    desc->is_16bit_pipeline = init->is_16bit_pipeline;
    set_geometry(desc, init);
    // Packed means more than one byte per sample in the main plane: true for unsplit 10-bit, false
    // for split 10-bit.
    desc->packed_flag = bytes > 1;
    set_2bit_strides(desc, init);
    desc->plane_mask = init->plane_mask;

    // Low-bit planes of the same byte size as their planes (split mode only).
    const size_t planes[3] = {desc->luma_size * bytes, desc->chroma_size * bytes, desc->chroma_size * bytes};
    const size_t none[3]   = {0, 0, 0};
    return alloc_planes(desc, init->plane_mask, planes, init->split_mode ? planes : none, zeroed);
}

} // namespace

extern "C" int32_t picture_buffer_desc_ctor(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    return build_picture(desc, init, false);
}

extern "C" int32_t zeroed_picture_buffer_desc_ctor(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    return build_picture(desc, init, true);
}

extern "C" int32_t input_picture_buffer_desc_ctor(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    desc->destructor = picture_buffer_desc_dtor;
    // Also stores plane_mask, which the destructor needs if an allocation below fails.
    set_2b_geometry(desc, init);
    // No 8-bit luma plane of its own; four 2-bit values per low-bit byte.
    const size_t planes[3]   = {0, desc->chroma_size, desc->chroma_size};
    // A luma_size of 4096 samples needs 1024 bytes of low bits.
    const size_t low_bits[3] = {desc->luma_size / 4, desc->chroma_size / 4, desc->chroma_size / 4};
    const size_t none[3]     = {0, 0, 0};
    return alloc_planes(desc, init->plane_mask, planes, init->split_mode ? low_bits : none, true);
}

// Fills in geometry without allocating. The low-bit strides and is_16bit_pipeline are not touched,
// and split_mode plays no part in packed_flag.
extern "C" void picture_buffer_desc_init_geometry(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    desc->bit_depth    = init->bit_depth;
    desc->color_format = init->color_format;
    set_geometry(desc, init);
    desc->packed_flag = init->bit_depth > 8;
    desc->plane_mask  = init->plane_mask;
}

extern "C" int32_t recon_picture_buffer_desc_ctor(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    desc->destructor = recon_picture_buffer_desc_dtor;
    picture_buffer_desc_init_geometry(desc, init);
    // Recon samples are stored whole, never split, so any depth other than 8 takes two bytes.
    const size_t bytes     = init->bit_depth == 8 ? 1 : 2;
    const size_t planes[3] = {desc->luma_size * bytes, desc->chroma_size * bytes, desc->chroma_size * bytes};
    const size_t none[3]   = {0, 0, 0};
    return alloc_planes(desc, init->plane_mask, planes, none, true);
}

// Uses the colour format already in the descriptor; the one in init is ignored. Planes are not
// reallocated.
extern "C" int32_t picture_buffer_desc_set_size(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init) {
    set_geometry(desc, init);
    set_2bit_strides(desc, init);
    return UD_ErrorNone;
}

// Unlike picture_buffer_desc_set_size, this also replaces bit depth, colour format and plane_mask.
// The general destructor reads that mask, so it must keep covering the planes the descriptor owns.
extern "C" int32_t picture_buffer_desc_set_size_2b(UdPictureBufferDesc *desc,
                                                   const PictureBufferDescInitData *init) {
    set_2b_geometry(desc, init);
    return UD_ErrorNone;
}

namespace {

// The alignment must be a power of two for the mask to work: 0x1005 with 32 gives 0x1020, and an
// alignment of 1 changes nothing.
uint8_t *round_up_ptr(uintptr_t p, uintptr_t a) { return reinterpret_cast<uint8_t *>((p + a - 1) & ~(a - 1)); }

} // namespace

// Returns 0 on success, -2 without a frame buffer, -1 when the callback fails or supplies too
// little, -3 for a bad border, and an error code when allocation fails. Plane pointers are
// recomputed at the very end, so they must not be used after a nonzero result. Old picture
// contents are not carried over.
extern "C" int ryx_aom_realloc_frame_buffer(FrameBufferConfig *fb, int width, int height, int ss_x, int ss_y,
                                            int use_highbitdepth, int border, int byte_alignment,
                                            RyxAomCodecFrameBuffer *fb_ext, RyxAomGetFrameBufferCb cb,
                                            void *cb_priv) {
    if (!fb)
        return -2;
    const int      aligned_width  = (width + 7) & ~7;
    const int      aligned_height = (height + 7) & ~7;
    // Width 1921 aligns to 1928; with a border of 32 that makes 1992, and the stride rounds up to
    // 2016.
    const int      y_stride       = (aligned_width + 2 * border + 31) & ~31;
    // The extra byte_alignment leaves room for moving the plane start up to an aligned address.
    // The 64-bit product avoids int overflow on large frames.
    const uint64_t yplane_size    = (uint64_t)(aligned_height + 2 * border) * (uint64_t)y_stride + byte_alignment;
    const int      uv_width       = aligned_width >> ss_x;
    const int      uv_height      = aligned_height >> ss_y;
    const int      uv_stride      = y_stride >> ss_x;
    const int      uv_border_w    = border >> ss_x;
    const int      uv_border_h    = border >> ss_y;
    const uint64_t uvplane_size   = (uint64_t)(uv_height + 2 * uv_border_h) * (uint64_t)uv_stride + byte_alignment;
    const uint64_t frame_size     = (yplane_size + 2 * uvplane_size) * (1 + (use_highbitdepth ? 1 : 0));

    if (cb) {
        // Up to 31 bytes are lost when the supplied pointer is rounded up to 32, so they are
        // requested on top.
        const size_t external_size = (size_t)frame_size + 31;
        if (cb(cb_priv, external_size, fb_ext) < 0 || !fb_ext->data || fb_ext->size < external_size)
            return -1;
        // External memory does not change alloc_size, which tracks the internal allocation.
        fb->alloc_buffer = round_up_ptr(reinterpret_cast<uintptr_t>(fb_ext->data), 32);
    } else if (fb->alloc_size < frame_size) {
        ryx_free(fb->alloc_buffer);
        fb->alloc_buffer = static_cast<uint8_t *>(ryx_malloc((size_t)frame_size));
        if (!fb->alloc_buffer) {
            // Nothing is owned any more: a later smaller request must allocate again.
            fb->alloc_size = 0;
            return UD_ErrorInsufficientResources;
        }
        fb->alloc_size = frame_size;
        memset(fb->alloc_buffer, 0, (size_t)frame_size);
    }
    if (border & 31)
        return -3;

    fb->aligned_width      = aligned_width;
    fb->aligned_height     = aligned_height;
    fb->crop_width         = width;
    fb->crop_height        = height;
    // Crop sizes round up so that an odd edge keeps its chroma sample: width 1921 gives 961, while
    // the aligned chroma width is 964.
    fb->chroma_crop_width  = (width + ss_x) >> ss_x;
    fb->chroma_crop_height = (height + ss_y) >> ss_y;
    fb->chroma_width       = uv_width;
    fb->chroma_height      = uv_height;
    fb->luma_stride        = y_stride;
    fb->chroma_stride      = uv_stride;
    fb->border             = border;
    fb->frame_size         = frame_size;
    fb->subsampling_x      = ss_x;
    fb->subsampling_y      = ss_y;

    uintptr_t base = reinterpret_cast<uintptr_t>(fb->alloc_buffer);
    if (use_highbitdepth) {
        // Halving lets the offsets below count samples. A buffer at 0x2000 becomes 0x1000; sample
        // 100 is then 0x1064, which doubles back to 0x20C8, 200 bytes in. The real address must be
        // even, or its lowest bit is lost.
        base >>= 1;
        fb->hbd_flags = FRAME_BUFFER_HBD_FLAG;
    } else {
        fb->hbd_flags = 0;
    }
    const uintptr_t a = byte_alignment ? (uintptr_t)byte_alignment : 1;
    // Skips the top border rows and then the left border columns, so the pointer lands on the
    // first picture sample and the border is reached with negative offsets.
    fb->luma_plane    = round_up_ptr(base + (uintptr_t)border * y_stride + border, a);
    fb->cb_plane = round_up_ptr(base + yplane_size + (uintptr_t)uv_border_h * uv_stride + uv_border_w, a);
    fb->cr_plane = round_up_ptr(base + yplane_size + uvplane_size + (uintptr_t)uv_border_h * uv_stride + uv_border_w,
                                a);
    fb->corrupted     = 0;
    fb->reserved_flag = 0;
    return 0;
}

namespace {

/* Address of the first visible sample; halved-address form for 16-bit views. */
uint8_t *visible_origin(const uint8_t *plane, bool hbd, uint32_t row, uint32_t stride, uint32_t col) {
    uintptr_t p = reinterpret_cast<uintptr_t>(plane);
    if (hbd)
        p >>= 1;
    return reinterpret_cast<uint8_t *>(p + (uintptr_t)row * stride + col);
}

// The view borrows the planes: alloc_buffer and alloc_size stay untouched, and the descriptor must
// outlive it. Origins are halved and subsampling is fixed at 1, so it fits 4:2:0 pictures. The
// single border value comes from the left padding.
void frame_buffer_view(const UdPictureBufferDesc *desc, FrameBufferConfig *fb, bool hbd) {
    fb->luma_plane    = visible_origin(desc->plane_y, hbd, desc->origin_y, desc->stride_y, desc->origin_x);
    fb->cb_plane      = visible_origin(desc->plane_cb, hbd, desc->origin_y / 2, desc->stride_cb, desc->origin_x / 2);
    fb->cr_plane      = visible_origin(desc->plane_cr, hbd, desc->origin_y / 2, desc->stride_cr, desc->origin_x / 2);
    fb->hbd_flags     = hbd ? FRAME_BUFFER_HBD_FLAG : 0;
    fb->luma_stride   = desc->stride_y;
    fb->chroma_stride = desc->stride_cb;
    fb->border        = desc->origin_x;
    fb->subsampling_x = fb->subsampling_y = 1;
    fb->aligned_width                     = desc->width;
    fb->aligned_height                    = desc->height;
}

} // namespace

extern "C" void picture_to_frame_buffer(const UdPictureBufferDesc *desc, FrameBufferConfig *fb, int crop_right,
                                        int crop_bottom) {
    // An 8-bit picture in the 16-bit pipeline also gets the halved address, so its samples must be
    // two bytes wide.
    frame_buffer_view(desc, fb, desc->bit_depth != 8 || desc->is_16bit_pipeline);
    fb->chroma_width       = (desc->width + 1) >> 1;
    fb->chroma_height      = (desc->height + 1) >> 1;
    fb->crop_width         = desc->width - crop_right;
    // Cropping comes before halving: width 1920 less 3 is 1917, which gives 959 chroma columns.
    fb->chroma_crop_width  = (desc->width - crop_right + 1) >> 1;
    fb->crop_height        = desc->height - crop_bottom;
    fb->chroma_crop_height = (desc->height - crop_bottom + 1) >> 1;
}

// Treats the planes as bytes whatever the bit depth says, and applies no crop.
extern "C" void picture_to_frame_buffer_8bit(const UdPictureBufferDesc *desc, FrameBufferConfig *fb) {
    frame_buffer_view(desc, fb, false);
    // Rounds down, unlike picture_to_frame_buffer: a width of 1919 gives 959 here and 960 there.
    fb->chroma_width = fb->chroma_crop_width = desc->width >> 1;
    fb->chroma_height = fb->chroma_crop_height = desc->height >> 1;
    fb->crop_width                             = desc->width;
    fb->crop_height                            = desc->height;
}
