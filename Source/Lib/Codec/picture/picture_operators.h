/*
 * Whole-plane and whole-picture operators: padding, 8-bit to 16-bit
 * conversion, geometry copies, moves of deep pictures between 16-bit and
 * split form, and plane and rectangle copies. Nothing here allocates; every
 * whole-row copy goes through the ryx_memcpy kernel pointer.
 */
#ifndef RYX_PICTURE_OPERATORS_H
#define RYX_PICTURE_OPERATORS_H

#include <stdint.h>

#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* src at the first picture sample: extends the last column into the right
 * pad, then the last row (width + right pad samples) into the bottom pad. */
void ryx_aom_pad_right_bottom(uint8_t *src, uint32_t stride, uint32_t width, uint32_t height, uint32_t right_pad,
                              uint32_t bottom_pad);
void ryx_aom_pad_right_bottom_16bit(uint16_t *src, uint32_t stride, uint32_t width, uint32_t height,
                                    uint32_t right_pad, uint32_t bottom_pad);

/* src at the top-left corner of the padded plane; the picture starts at row
 * vpad, column hpad; the corners take the corner samples. */
void ryx_aom_generate_padding(uint8_t *src, uint32_t stride, uint32_t width, uint32_t height, uint32_t hpad,
                              uint32_t vpad);
void ryx_aom_generate_padding_16bit(uint16_t *src, uint32_t stride, uint32_t width, uint32_t height, uint32_t hpad,
                                    uint32_t vpad);
/* A compressed 2-bit plane: stride in bytes, width and hpad in samples. */
void ryx_aom_generate_padding_compressed_10bit(uint8_t *src, uint32_t stride, uint32_t width, uint32_t height,
                                               uint32_t hpad, uint32_t vpad);

/* Picture areas of the three planes into 16-bit samples; the destination's
 * padding is left as it was, its width and height become the source's. */
void ryx_aom_convert_picture_8bit_to_16bit(const UdPictureBufferDesc *src, UdPictureBufferDesc *dst, uint16_t ss_x,
                                           uint16_t ss_y);
/* Sizes, strides, origins and plane sizes; planes, depth, format and flags stay. */
void ryx_aom_copy_picture_desc_geometry(const UdPictureBufferDesc *src, UdPictureBufferDesc *dst);

/* 4:2:0 split-form picture areas (compressed 2-bit planes) into 16-bit
 * planes addressed at their first picture sample. */
void join_compressed_picture_areas_420(const UdPictureBufferDesc *pic, uint16_t *const planes16[3]);
/* The whole padded buffer between split form and 16-bit form; Cb and Cr
 * may be null. The enable flag must be 1 ("not supporting OFF" otherwise). */
void join_compressed_picture_planes_16bit(const UdPictureBufferDesc *pic, uint16_t *const planes16[3],
                                          uint32_t ss_x, uint32_t ss_y, uint8_t enable);
void split_compressed_picture_planes_16bit(const uint16_t *const planes16[3], UdPictureBufferDesc *pic,
                                           uint32_t ss_x, uint32_t ss_y, uint8_t enable);

/* Unpacked 2-bit layout; the kernel pointer only for widths that are a
 * multiple of 4 and even heights, the scalar reference otherwise. */
void ryx_aom_pack2d_src(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint32_t in2b_stride,
                        uint16_t *out16, uint32_t out_stride, uint32_t width, uint32_t height);
void ryx_aom_un_pack2d(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint32_t out8_stride,
                       uint8_t *out2b, uint32_t out2b_stride, uint32_t width, uint32_t height);
void ryx_aom_compressed_packmsb_call(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                                     uint32_t in2b_stride, uint16_t *out16, uint32_t out_stride, uint32_t width,
                                     uint32_t height);

void copy_rows_8bit(const uint8_t *src, uint32_t src_stride, uint8_t *dst, uint32_t dst_stride, uint32_t width,
                    uint32_t height);
void copy_rows_16bit(const uint16_t *src, uint32_t src_stride, uint16_t *dst, uint32_t dst_stride, uint32_t width,
                     uint32_t height);

/* Indexes are sample indexes (column + row x stride); plane mask 1 Y, 2 Cb,
 * 4 Cr; returns 0. */
int32_t ryx_aom_picture_copy_region(const UdPictureBufferDesc *src, uint32_t src_luma_index,
                                    uint32_t src_chroma_index, UdPictureBufferDesc *dst, uint32_t dst_luma_index,
                                    uint32_t dst_chroma_index, uint32_t luma_width, uint32_t luma_height,
                                    uint32_t chroma_width, uint32_t chroma_height, uint32_t plane_mask,
                                    uint8_t is_16bit);

/* One whole plane of the source's size (aligned luma size, chroma size). */
void ryx_aom_copy_frame_plane_y(const FrameBufferConfig *src, FrameBufferConfig *dst);
void ryx_aom_copy_frame_plane_u(const FrameBufferConfig *src, FrameBufferConfig *dst);
void ryx_aom_copy_frame_plane_v(const FrameBufferConfig *src, FrameBufferConfig *dst);

#ifdef __cplusplus
}
#endif

#endif
