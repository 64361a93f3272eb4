/*
 * Picture buffer descriptor: the one in-memory picture of every stage (input,
 * reference, reconstruction, prediction and filter buffers), its creators and
 * re-sizers, and the frame-buffer record of the filters and PSNR helpers.
 */
#ifndef RYX_PIC_BUFFER_DESC_H
#define RYX_PIC_BUFFER_DESC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UdPictureBufferDesc {
    void (*destructor)(void *p); /* set before any allocation */
    uint8_t *plane_y; /* bytes, or 16-bit samples when packed_flag is set */
    uint8_t *plane_cb;
    uint8_t *plane_cr;
    uint8_t *plane_2bit_y; /* low-bit planes, present only in split mode */
    uint8_t *plane_2bit_cb;
    uint8_t *plane_2bit_cr;
    uint16_t stride_y; /* samples: left padding + max width + right padding */
    uint16_t stride_cb;
    uint16_t stride_cr; /* always equal to stride_cb */
    uint16_t stride_2bit_y;
    uint16_t stride_2bit_cb;
    uint16_t stride_2bit_cr;
    uint16_t origin_x; /* left padding */
    uint16_t origin_y; /* top padding */
    uint16_t origin_bottom_y; /* bottom padding */
    uint16_t width;
    uint16_t height;
    uint16_t max_width;
    uint16_t max_height;
    int32_t  bit_depth;
    uint32_t color_format; /* 3 = 4:4:4, any other value subsampled by two both ways */
    uint32_t luma_size; /* samples of the luma plane including padding */
    uint32_t chroma_size; /* samples of each chroma plane including padding */
    bool     packed_flag; /* two bytes per sample */
    uint32_t plane_mask; /* 1 Y, 2 Cb, 4 Cr */
    bool     is_16bit_pipeline;
} UdPictureBufferDesc;

#define PICTURE_BUFFER_DESC_Y_FLAG 1u
#define PICTURE_BUFFER_DESC_CB_FLAG 2u
#define PICTURE_BUFFER_DESC_CR_FLAG 4u
#define PICTURE_BUFFER_DESC_FULL_MASK 7u

typedef struct PictureBufferDescInitData {
    uint16_t max_width;
    uint16_t max_height;
    int32_t  bit_depth;
    uint32_t color_format;
    uint32_t plane_mask;
    int32_t  rest_unit_count; /* read only by the reference-object creator */
    uint16_t left_padding;
    uint16_t right_padding;
    uint16_t top_padding;
    uint16_t bottom_padding;
    bool     split_mode; /* low two bits of deep samples in separate planes */
    bool     mfmv_enabled; /* read only by the reference-object creator */
    bool     is_16bit_pipeline;
} PictureBufferDescInitData;

/* Frame-buffer record. In a 16-bit record (hbd_flags 8) the plane pointers
 * hold the sample address shifted right by one; users shift it back. */
typedef struct FrameBufferConfig {
    int32_t  aligned_width;
    int32_t  chroma_width;
    int32_t  aligned_height;
    int32_t  chroma_height;
    int32_t  crop_width;
    int32_t  chroma_crop_width;
    int32_t  crop_height;
    int32_t  chroma_crop_height;
    int32_t  luma_stride;
    int32_t  chroma_stride;
    uint8_t *luma_plane;
    uint8_t *cb_plane;
    uint8_t *cr_plane;
    uint32_t corrupted;
    uint8_t *alloc_buffer; /* owned unless it came from the get-buffer callback */
    uint64_t alloc_size;
    int32_t  border;
    uint64_t frame_size;
    int32_t  subsampling_x;
    int32_t  subsampling_y;
    uint32_t reserved_flag;
    uint32_t hbd_flags;
} FrameBufferConfig;

#define FRAME_BUFFER_HBD_FLAG 8u

/* An externally provided frame buffer. */
typedef struct RyxAomCodecFrameBuffer {
    uint8_t *data;
    size_t   size;
} RyxAomCodecFrameBuffer;

/* Fills the external buffer with at least min_size bytes; negative on failure. */
typedef int (*RyxAomGetFrameBufferCb)(void *cb_priv, size_t min_size, RyxAomCodecFrameBuffer *fb);

/* Creators: the caller passes a zeroed record and, on failure, calls its
 * destructor and frees it. Return 0 or 0x80001000. */
int32_t picture_buffer_desc_ctor(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init);
/* The same with zero-filled planes, which take their memory only once
 * written (large pictures that the encoder fills as it goes). */
int32_t zeroed_picture_buffer_desc_ctor(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init);
/* Deep input in the compressed-low-bits layout; the 8-bit luma plane lives elsewhere. */
int32_t input_picture_buffer_desc_ctor(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init);
/* Zero-filled planes. */
int32_t recon_picture_buffer_desc_ctor(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init);
/* The recon creator's geometry, without allocation. */
void picture_buffer_desc_init_geometry(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init);
/* Re-size in place within the size allocated at creation; return 0. */
int32_t picture_buffer_desc_set_size(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init);
int32_t picture_buffer_desc_set_size_2b(UdPictureBufferDesc *desc, const PictureBufferDescInitData *init);

void picture_buffer_desc_dtor(void *p);
void recon_picture_buffer_desc_dtor(void *p);

/* 0; -1 external buffer refused; -2 null record; -3 border not a multiple
 * of 32 (reported after the buffer work); 0x80001000 allocation failure.
 * An owned buffer comes from ryx_malloc and is released with ryx_free. */
int ryx_aom_realloc_frame_buffer(FrameBufferConfig *fb, int width, int height, int ss_x, int ss_y,
                                 int use_highbitdepth, int border, int byte_alignment,
                                 RyxAomCodecFrameBuffer *fb_ext, RyxAomGetFrameBufferCb cb, void *cb_priv);

/* Views of a descriptor's planes; nothing is allocated or owned. */
void picture_to_frame_buffer(const UdPictureBufferDesc *desc, FrameBufferConfig *fb, int crop_right,
                             int crop_bottom);
void picture_to_frame_buffer_8bit(const UdPictureBufferDesc *desc, FrameBufferConfig *fb);

#ifdef __cplusplus
}
#endif

#endif
