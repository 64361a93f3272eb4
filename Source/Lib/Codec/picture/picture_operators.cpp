/*
 * Extends picture edges into the padding, copies rows, regions and whole frame planes, and
 * converts samples between 8-bit, 16-bit and split layouts, where the low two bits lie in planes
 * of their own with four samples per byte. The exported functions are mostly thin entries: padding
 * and copying go to templates shared by both sample widths, and conversion goes to the pack and
 * unpack kernels with plane offsets worked out here. Nothing is allocated and no state is kept
 * between calls, so the caller's buffers must already be large enough. Side padding is written
 * before the rows above and below, because those are copies of whole padded rows.
 */
#include "picture/picture_operators.h"

#include <string.h>

#include "base/mem_utils.h"
#include "dsp/pack_unpack.h"
#include "base/ryx_log.h"

namespace {

// Strides and width count elements of T, and only the byte count of the copy is scaled. Samples
// between width and the stride are left alone in the destination.
template <class T> void copy_rows(const T *src, uint32_t src_stride, T *dst, uint32_t dst_stride, uint32_t width,
                                  uint32_t height) {
    for (uint32_t i = 0; i < height; ++i, src += src_stride, dst += dst_stride) ryx_memcpy(dst, src, width * sizeof(T));
}

// An element loop, since memset can repeat only a single byte and not a 16-bit sample.
template <class T> void fill(T *dst, T value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) dst[i] = value;
}

// src is the first picture sample, not the start of a padded buffer. Width and height must be at
// least 1, as the last column and the last row are what gets repeated, and the stride must hold
// width + right_pad samples.
template <class T>
void pad_right_bottom(T *src, uint32_t stride, uint32_t width, uint32_t height, uint32_t right_pad,
                      uint32_t bottom_pad) {
    if (right_pad)
        for (uint32_t r = 0; r < height; ++r) {
            T *row = src + (size_t)r * stride;
            fill(row + width, row[width - 1], right_pad);
        }
    T *last = src + (size_t)(height - 1) * stride;
    // The copied row already has its right padding, so the corner is filled as well. With width 6
    // and right_pad 2, each row below takes 8 samples.
    for (uint32_t i = 1; i <= bottom_pad; ++i) ryx_memcpy(last + (size_t)i * stride, last, (width + right_pad) * sizeof(T));
}

/* Rows above and below the picture area take whole copies of its first and
 * last rows (stride elements each, side padding included). */
template <class T> void pad_top_bottom(T *src, uint32_t stride, uint32_t height, uint32_t vpad) {
    // src is the top of the buffer, above the padding. With vpad 2 and height 4 the picture is
    // rows 2 to 5: row 2 goes to rows 1 and 0, row 5 to rows 6 and 7.
    const T *first = src + (size_t)vpad * stride;
    const T *last  = src + (size_t)(vpad + height - 1) * stride;
    for (uint32_t i = 1; i <= vpad; ++i) {
        ryx_memcpy(src + (size_t)(vpad - i) * stride, first, stride * sizeof(T));
        ryx_memcpy(src + (size_t)(vpad + height - 1 + i) * stride, last, stride * sizeof(T));
    }
}

// Here src is the start of the padded buffer, and the picture begins vpad rows down and hpad
// samples in. The stride must cover width + 2 * hpad, and width and height must be at least 1.
template <class T>
void generate_padding(T *src, uint32_t stride, uint32_t width, uint32_t height, uint32_t hpad, uint32_t vpad) {
    for (uint32_t r = 0; r < height; ++r) {
        T *row = src + (size_t)(vpad + r) * stride + hpad;
        fill(row - hpad, row[0], hpad);
        fill(row + width, row[width - 1], hpad);
    }
    // Runs after the side loop so that the corners receive the replicated corner samples; in the
    // other order they would keep old contents.
    pad_top_bottom(src, stride, height, vpad);
}

// Reports a missing plane and lets the caller skip its work, so an 8-bit or compressed padding
// call on an absent plane ends without touching memory.
bool null_plane(const void *p) {
    if (!p)
        RYX_LOG_ERR("padding NULL pointers\n");
    return !p;
}

/* Pair of sample j (0..3 from the top) of a compressed byte. */
inline uint8_t pair_of(uint8_t byte, uint32_t j) { return (uint8_t)((byte >> (6 - 2 * j)) & 3); }

// The join and split functions have a single path, so the flag selects nothing; 1 is the one value
// the check accepts.
void check_enable(uint8_t enable) { assert_message(enable == 1, "not supporting OFF"); }

/* Whole-buffer rows: the top padding, the picture and the bottom padding. */
uint32_t padded_rows(const UdPictureBufferDesc *pic) {
    // The bottom padding is added separately because it may differ from the top one: 64 + 1080 +
    // 72 gives 1216 rows, where doubling the top padding would give 1208.
    return (uint32_t)pic->origin_y + pic->height + pic->origin_bottom_y;
}

void copy_frame_plane(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t width,
                      int32_t height, bool hbd) {
    // The arithmetic is done on integers because a halved address does not point at the samples. A
    // 16-bit plane at 0x2000 is recorded as 0x1000 and doubled back below, and a stride of 100
    // samples becomes 200 bytes.
    uintptr_t s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(dst);
    size_t    row_bytes = (size_t)width;
    if (hbd) {
        // Halved addresses of 16-bit samples: double pointers, strides and rows.
        s <<= 1;
        d <<= 1;
        src_stride *= 2;
        dst_stride *= 2;
        row_bytes *= 2;
    }
    // The row offset is multiplied as intptr_t, so on 64-bit targets a large plane does not
    // overflow the 32-bit product of row and stride.
    for (int32_t r = 0; r < height; ++r)
        ryx_memcpy(reinterpret_cast<uint8_t *>(d + (intptr_t)r * dst_stride),
                   reinterpret_cast<const uint8_t *>(s + (intptr_t)r * src_stride), row_bytes);
}

} // namespace

// Takes the first picture sample as src, unlike ryx_aom_generate_padding, which takes the start of
// the padded buffer.
extern "C" void ryx_aom_pad_right_bottom(uint8_t *src, uint32_t stride, uint32_t width, uint32_t height,
                                         uint32_t right_pad, uint32_t bottom_pad) {
    if (!null_plane(src))
        pad_right_bottom(src, stride, width, height, right_pad, bottom_pad);
}

// Sizes and strides count samples, not bytes. There is no null test on this path, so src must be a
// valid plane.
extern "C" void ryx_aom_pad_right_bottom_16bit(uint16_t *src, uint32_t stride, uint32_t width, uint32_t height,
                                               uint32_t right_pad, uint32_t bottom_pad) {
    pad_right_bottom(src, stride, width, height, right_pad, bottom_pad);
}

extern "C" void ryx_aom_generate_padding(uint8_t *src, uint32_t stride, uint32_t width, uint32_t height,
                                         uint32_t hpad, uint32_t vpad) {
    if (!null_plane(src))
        generate_padding(src, stride, width, height, hpad, vpad);
}

// Same layout rules as the 8-bit entry with all sizes in samples; src must not be null.
extern "C" void ryx_aom_generate_padding_16bit(uint16_t *src, uint32_t stride, uint32_t width, uint32_t height,
                                               uint32_t hpad, uint32_t vpad) {
    generate_padding(src, stride, width, height, hpad, vpad);
}

// Pads a plane of packed 2-bit samples. The stride is in bytes, while width and hpad are in
// samples; hpad should be a multiple of 4, because only whole bytes of side padding are written.
// Width and height must be at least 1.
extern "C" void ryx_aom_generate_padding_compressed_10bit(uint8_t *src, uint32_t stride, uint32_t width,
                                                          uint32_t height, uint32_t hpad, uint32_t vpad) {
    if (null_plane(src))
        return;
    // With width 10 and hpad 8 there are 2 padding bytes, 2 full bytes of picture and 2 samples in
    // a partial third byte.
    const uint32_t pad_bytes = hpad / 4, full = width / 4, tail = width % 4;
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t      *row  = src + (size_t)(vpad + r) * stride + pad_bytes;
        const uint8_t v    = pair_of(row[0], 0);
        // The last sample need not be in the lowest pair of its byte: for width 10, sample 9 is in
        // byte 2, pair 1 from the top.
        const uint8_t w    = pair_of(row[(width - 1) / 4], (width - 1) % 4);
        // 0x55 has a 1 in each of the four pairs, so the product repeats the 2-bit value across
        // the byte: 2 * 0x55 is 0xAA.
        memset(row - pad_bytes, v * 0x55, pad_bytes);
        // Without whole padding bytes the row is left as it is, including the low pairs of a
        // partial last byte.
        if (!pad_bytes)
            continue;
        // The right pad starts at sample `width`: for a partial last byte the
        // real samples in its high pairs stay and only its low pairs are pad.
        uint32_t start = full;
        if (tail) {
            // The mask covers the pairs that hold real samples: tail 2 shifts by 4 and, cut to a
            // byte, gives 0xF0, so samples 8 and 9 of a 10-sample row survive.
            const uint8_t keep = (uint8_t)(0xFF << (8 - 2 * tail));
            row[full]          = (uint8_t)((row[full] & keep) | ((w * 0x55) & ~keep));
            ++start;
        }
        // The partial byte counts as part of the padding. For width 10 and hpad 8 the fill starts
        // at byte 3 and stops before byte 4, so one byte is written here.
        memset(row + start, w * 0x55, full + pad_bytes - start);
    }
    // Rows are moved as plain bytes, so the packed samples need no special care, and the side
    // padding above travels with them.
    pad_top_bottom(src, stride, height, vpad);
}

extern "C" void ryx_aom_convert_picture_8bit_to_16bit(const UdPictureBufferDesc *src, UdPictureBufferDesc *dst,
                                                      uint16_t ss_x, uint16_t ss_y) {
    // Each side uses its own origin and stride, so the two pictures may be padded differently. The
    // 16-bit plane is cast before the offset is added, which makes the offset count samples. Only
    // the picture area is passed on, not the padding.
    ryx_convert_8bit_to_16bit(src->plane_y + (size_t)src->origin_y * src->stride_y + src->origin_x, src->stride_y,
                              (uint16_t *)dst->plane_y + (size_t)dst->origin_y * dst->stride_y + dst->origin_x,
                              dst->stride_y, src->width, src->height);
    const uint8_t *src_c[2]    = {src->plane_cb, src->plane_cr};
    uint8_t       *dst_c[2]    = {dst->plane_cb, dst->plane_cr};
    const uint32_t src_strd[2] = {src->stride_cb, src->stride_cr};
    const uint32_t dst_strd[2] = {dst->stride_cb, dst->stride_cr};
    for (int i = 0; i < 2; ++i)
        ryx_convert_8bit_to_16bit(
            src_c[i] + (size_t)(src->origin_y >> ss_y) * src_strd[i] + (src->origin_x >> ss_x), src_strd[i],
            (uint16_t *)dst_c[i] + (size_t)(dst->origin_y >> ss_y) * dst_strd[i] + (dst->origin_x >> ss_x),
            dst_strd[i], src->width >> ss_x, src->height >> ss_y);
    // The destination takes over the source size without a check against its maximum, so it must
    // have been created large enough.
    dst->width  = src->width;
    dst->height = src->height;
}

// Copies sizes, strides, origins and plane sizes only. The plane pointers, bit depth, colour
// format, packed flag and plane mask of dst stay, so its own buffers must fit the strides and
// sizes it receives.
extern "C" void ryx_aom_copy_picture_desc_geometry(const UdPictureBufferDesc *src, UdPictureBufferDesc *dst) {
    dst->width           = src->width;
    dst->height          = src->height;
    dst->max_width       = src->max_width;
    dst->max_height      = src->max_height;
    dst->stride_y        = src->stride_y;
    dst->stride_cb       = src->stride_cb;
    dst->stride_cr       = src->stride_cr;
    dst->origin_x        = src->origin_x;
    dst->origin_bottom_y = src->origin_bottom_y;
    dst->origin_y        = src->origin_y;
    dst->stride_2bit_y   = src->stride_2bit_y;
    dst->stride_2bit_cb  = src->stride_2bit_cb;
    dst->stride_2bit_cr  = src->stride_2bit_cr;
    dst->luma_size       = src->luma_size;
    dst->chroma_size     = src->chroma_size;
}

extern "C" void ryx_aom_compressed_packmsb_call(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                                                uint32_t in2b_stride, uint16_t *out16, uint32_t out_stride,
                                                uint32_t width, uint32_t height) {
    ryx_compressed_packmsb(in8, in8_stride, in2b, in2b_stride, out16, out_stride, width, height);
}

// Joins the picture area without its padding, for chroma halved both ways. Each output pointer
// receives the first picture sample, and output rows are as far apart as those of the 8-bit plane.
extern "C" void join_compressed_picture_areas_420(const UdPictureBufferDesc *pic, uint16_t *const planes16[3]) {
    // The low-bit plane has four samples per byte, so stride and left origin are divided by 4: an
    // origin_x of 64 is 16 bytes in. The origin must be a multiple of 4 to begin on a byte
    // boundary.
    ryx_aom_compressed_packmsb_call(pic->plane_y + (size_t)pic->origin_y * pic->stride_y + pic->origin_x,
                                    pic->stride_y,
                                    pic->plane_2bit_y + (size_t)pic->origin_y * pic->stride_2bit_y / 4 +
                                        pic->origin_x / 4,
                                    pic->stride_2bit_y / 4, planes16[0], pic->stride_y, pic->width, pic->height);
    const uint8_t *planes[2]     = {pic->plane_cb, pic->plane_cr};
    const uint8_t *low_bits[2]   = {pic->plane_2bit_cb, pic->plane_2bit_cr};
    const uint32_t strides[2]    = {pic->stride_cb, pic->stride_cr};
    const uint32_t strides_2b[2] = {pic->stride_2bit_cb, pic->stride_2bit_cr};
    // Chroma halves origin_x and then packs four samples per byte, hence the division by 8: a luma
    // origin of 64 is 32 chroma samples, or 8 bytes of low bits. A byte boundary here needs an
    // origin_x that is a multiple of 8.
    for (int i = 0; i < 2; ++i)
        ryx_aom_compressed_packmsb_call(
            planes[i] + (size_t)(pic->origin_y >> 1) * strides[i] + (pic->origin_x >> 1), strides[i],
            low_bits[i] + (size_t)(pic->origin_y >> 1) * strides_2b[i] / 4 + pic->origin_x / 8, strides_2b[i] / 4,
            planes16[i + 1], strides[i], pic->width >> 1, pic->height >> 1);
}

// Unlike the area version above, this joins the whole buffers from their first byte, padding
// included, so planes16[0] needs room for stride_y times the padded rows.
extern "C" void join_compressed_picture_planes_16bit(const UdPictureBufferDesc *pic, uint16_t *const planes16[3],
                                                     uint32_t ss_x, uint32_t ss_y, uint8_t enable) {
    check_enable(enable);
    // The bottom padding is the descriptor's own: a plane ends there.
    const uint32_t rows = padded_rows(pic);
    // The full stride is passed as the width to take in the side padding. The low-bit stride is
    // derived from stride_y and not read from stride_2bit_y, so both planes must have the same
    // stride in samples.
    ryx_compressed_packmsb(pic->plane_y, pic->stride_y, pic->plane_2bit_y, pic->stride_y / 4, planes16[0],
                           pic->stride_y, pic->stride_y, rows);
    const uint8_t *planes[2]   = {pic->plane_cb, pic->plane_cr};
    const uint8_t *low_bits[2] = {pic->plane_2bit_cb, pic->plane_2bit_cr};
    // A null chroma output skips that plane, while the luma output is required. Chroma sizes round
    // up, so an odd count keeps its last row: 1233 rows with ss_y 1 give 617.
    for (int i = 0; i < 2; ++i)
        if (planes16[i + 1])
            ryx_compressed_packmsb(planes[i], pic->stride_cb, low_bits[i], pic->stride_cb / 4, planes16[i + 1],
                                   pic->stride_cb, (pic->stride_y + ss_x) >> ss_x, (rows + ss_y) >> ss_y);
}

// The reverse of the join above, with the same strides and sizes, so a joined picture can be
// changed and written back in place. It overwrites both the 8-bit and the low-bit planes, padding
// included.
extern "C" void split_compressed_picture_planes_16bit(const uint16_t *const planes16[3], UdPictureBufferDesc *pic,
                                                      uint32_t ss_x, uint32_t ss_y, uint8_t enable) {
    check_enable(enable);
    const uint32_t rows = padded_rows(pic);
    ryx_unpack_and_2bcompress(planes16[0], pic->stride_y, pic->plane_y, pic->stride_y, pic->plane_2bit_y,
                              pic->stride_y / 4, pic->stride_y, rows);
    uint8_t *planes[2]   = {pic->plane_cb, pic->plane_cr};
    uint8_t *low_bits[2] = {pic->plane_2bit_cb, pic->plane_2bit_cr};
    for (int i = 0; i < 2; ++i)
        if (planes16[i + 1])
            ryx_unpack_and_2bcompress(planes16[i + 1], pic->stride_cb, planes[i], pic->stride_cb, low_bits[i],
                                      pic->stride_cb / 4, (pic->stride_y + ss_x) >> ss_x, (rows + ss_y) >> ss_y);
}

extern "C" void ryx_aom_pack2d_src(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                                   uint32_t in2b_stride, uint16_t *out16, uint32_t out_stride, uint32_t width,
                                   uint32_t height) {
    // The dispatched kernel is used only for widths that are multiples of 4 with an even height. A
    // 16x8 block qualifies; a 6x4 one goes to the _c function. Both take the strides in another
    // order than this function does.
    const bool kernel_shape = width % 4 == 0 && height % 2 == 0;
    (kernel_shape ? ryx_pack2d_16_bit_src_mul4 : ryx_pack2d_16_bit_src_mul4_c)(
        in8, in8_stride, in2b, out16, in2b_stride, out_stride, width, height);
}

extern "C" void ryx_aom_un_pack2d(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint32_t out8_stride,
                                  uint8_t *out2b, uint32_t out2b_stride, uint32_t width, uint32_t height) {
    // The same shape test as for packing. The kernels expect both output pointers first and then
    // their strides, so the arguments are regrouped here.
    const bool kernel_shape = width % 4 == 0 && height % 2 == 0;
    (kernel_shape ? ryx_aom_un_pack2d_16_bit_src_mul4 : ryx_aom_un_pack2d_16_bit_src_mul4_c)(
        in16, in_stride, out8, out2b, out8_stride, out2b_stride, width, height);
}

extern "C" void copy_rows_8bit(const uint8_t *src, uint32_t src_stride, uint8_t *dst, uint32_t dst_stride,
                               uint32_t width, uint32_t height) {
    copy_rows(src, src_stride, dst, dst_stride, width, height);
}

extern "C" void copy_rows_16bit(const uint16_t *src, uint32_t src_stride, uint16_t *dst, uint32_t dst_stride,
                                uint32_t width, uint32_t height) {
    copy_rows(src, src_stride, dst, dst_stride, width, height);
}

// The indices are sample offsets from the start of each plane, so a caller must include the
// padding itself. Cb and Cr share one index and one size.
extern "C" int32_t ryx_aom_picture_copy_region(const UdPictureBufferDesc *src, uint32_t src_luma_index,
                                               uint32_t src_chroma_index, UdPictureBufferDesc *dst,
                                               uint32_t dst_luma_index, uint32_t dst_chroma_index,
                                               uint32_t luma_width, uint32_t luma_height, uint32_t chroma_width,
                                               uint32_t chroma_height, uint32_t plane_mask, uint8_t is_16bit) {
    const uint8_t *src_planes[3] = {src->plane_y, src->plane_cb, src->plane_cr};
    uint8_t       *dst_planes[3] = {dst->plane_y, dst->plane_cb, dst->plane_cr};
    const uint32_t src_strd[3]   = {src->stride_y, src->stride_cb, src->stride_cr};
    const uint32_t dst_strd[3]   = {dst->stride_y, dst->stride_cb, dst->stride_cr};
    for (int i = 0; i < 3; ++i) {
        // Bit i of the mask selects plane i, so a mask of 5 copies Y and Cr and leaves Cb as it
        // was.
        if (!(plane_mask & (1u << i)))
            continue;
        const uint32_t si = i ? src_chroma_index : src_luma_index, di = i ? dst_chroma_index : dst_luma_index;
        const uint32_t w = i ? chroma_width : luma_width, h = i ? chroma_height : luma_height;
        // The one flag describes both pictures, as no conversion takes place. The planes are cast
        // before the index is added so that it counts 16-bit samples.
        if (is_16bit)
            copy_rows_16bit((const uint16_t *)src_planes[i] + si, src_strd[i], (uint16_t *)dst_planes[i] + di,
                            dst_strd[i], w, h);
        else
            copy_rows_8bit(src_planes[i] + si, src_strd[i], dst_planes[i] + di, dst_strd[i], w, h);
    }
    return 0;
}

// Size and sample width come from src alone, so dst must have the same bit depth and at least the
// same aligned size. The aligned area is copied, not the cropped one, and the border is left out.
extern "C" void ryx_aom_copy_frame_plane_y(const FrameBufferConfig *src, FrameBufferConfig *dst) {
    copy_frame_plane(src->luma_plane, src->luma_stride, dst->luma_plane, dst->luma_stride, src->aligned_width,
                     src->aligned_height, src->hbd_flags & FRAME_BUFFER_HBD_FLAG);
}

// Cb and Cr have one common stride and size in the record, so this and the Cr copy differ only in
// the plane pointer.
extern "C" void ryx_aom_copy_frame_plane_u(const FrameBufferConfig *src, FrameBufferConfig *dst) {
    copy_frame_plane(src->cb_plane, src->chroma_stride, dst->cb_plane, dst->chroma_stride, src->chroma_width,
                     src->chroma_height, src->hbd_flags & FRAME_BUFFER_HBD_FLAG);
}

extern "C" void ryx_aom_copy_frame_plane_v(const FrameBufferConfig *src, FrameBufferConfig *dst) {
    copy_frame_plane(src->cr_plane, src->chroma_stride, dst->cr_plane, dst->chroma_stride, src->chroma_width,
                     src->chroma_height, src->hbd_flags & FRAME_BUFFER_HBD_FLAG);
}
