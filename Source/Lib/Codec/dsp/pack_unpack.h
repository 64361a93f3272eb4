/*
 * Conversions between 16-bit samples and the split form of deep pictures: an
 * 8-bit plane (sample >> 2) and a 2-bit plane, either unpacked (one byte per
 * sample, the bits in 7..6) or compressed (four samples per byte, leftmost
 * sample in bits 7..6). Strides count elements of their own buffer.
 */
#ifndef RYX_PACK_UNPACK_H
#define RYX_PACK_UNPACK_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A partial last compressed byte holds its samples in the high pairs, zeros below. */
void ryx_unpack_and_2bcompress_c(const uint16_t *in16, uint32_t in16_stride, uint8_t *out8, uint32_t out8_stride,
                                 uint8_t *out2b, uint32_t out2b_stride, uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint16_t *in16, uint32_t in16_stride, uint8_t *out8, uint32_t out8_stride,
                       uint8_t *out2b, uint32_t out2b_stride, uint32_t width,
                       uint32_t height)) ryx_unpack_and_2bcompress;

/* Every sample of the row is rebuilt, a partial last compressed byte included. */
void ryx_compressed_packmsb_c(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint32_t in2b_stride,
                              uint16_t *out16, uint32_t out_stride, uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint32_t in2b_stride,
                       uint16_t *out16, uint32_t out_stride, uint32_t width, uint32_t height)) ryx_compressed_packmsb;

/* Compresses an unpacked 2-bit plane in groups of four bytes: for a width
 * that is not a multiple of 4 the caller provides readable bytes up to the
 * next multiple of 4 in every row. The scratch pointer is not used. */
void ryx_c_pack_c(const uint8_t *in2b, uint32_t in2b_stride, uint8_t *out2b, uint32_t out2b_stride, uint8_t *scratch,
                  uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint8_t *in2b, uint32_t in2b_stride, uint8_t *out2b, uint32_t out2b_stride,
                       uint8_t *scratch, uint32_t width, uint32_t height)) ryx_c_pack;

void ryx_pack2d_16_bit_src_mul4_c(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint16_t *out16,
                                  uint32_t in2b_stride, uint32_t out_stride, uint32_t width, uint32_t height);
void ryx_enc_msb_pack2d_sse2_intrin(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint16_t *out16,
                                    uint32_t in2b_stride, uint32_t out_stride, uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint16_t *out16,
                       uint32_t in2b_stride, uint32_t out_stride, uint32_t width,
                       uint32_t height)) ryx_pack2d_16_bit_src_mul4;

/* The unpacked 2-bit output may be null. */
void ryx_aom_un_pack2d_16_bit_src_mul4_c(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint8_t *out2b,
                                         uint32_t out8_stride, uint32_t out2b_stride, uint32_t width,
                                         uint32_t height);
void ryx_enc_msb_un_pack2d_sse2_intrin(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint8_t *out2b,
                                       uint32_t out8_stride, uint32_t out2b_stride, uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint8_t *out2b, uint32_t out8_stride,
                       uint32_t out2b_stride, uint32_t width, uint32_t height)) ryx_aom_un_pack2d_16_bit_src_mul4;

void ryx_un_pack8_bit_data_c(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint32_t out8_stride,
                             uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint32_t out8_stride, uint32_t width,
                       uint32_t height)) ryx_un_pack8_bit_data;

/* The low byte, no shift and no saturation. */
void ryx_convert_16bit_to_8bit_c(const uint16_t *src, uint32_t src_stride, uint8_t *dst, uint32_t dst_stride,
                                 uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint16_t *src, uint32_t src_stride, uint8_t *dst, uint32_t dst_stride, uint32_t width,
                       uint32_t height)) ryx_convert_16bit_to_8bit;

void ryx_convert_8bit_to_16bit_c(const uint8_t *src, uint32_t src_stride, uint16_t *dst, uint32_t dst_stride,
                                 uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint8_t *src, uint32_t src_stride, uint16_t *dst, uint32_t dst_stride, uint32_t width,
                       uint32_t height)) ryx_convert_8bit_to_16bit;

/* Rounded average of the 8-bit planes of two 16-bit predictions. */
void ryx_unpack_avg_c(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1, uint32_t ref1_stride,
                      uint8_t *dst, uint32_t dst_stride, uint32_t width, uint32_t height);
void ryx_unpack_avg_sse2(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1, uint32_t ref1_stride,
                         uint8_t *dst, uint32_t dst_stride, uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1, uint32_t ref1_stride,
                       uint8_t *dst, uint32_t dst_stride, uint32_t width, uint32_t height)) ryx_unpack_avg;

/* ryx_unpack_avg, then, when sub_pred is set (height >= 1), the row at
 * offset (2 height - 1) stride / 2 of each buffer: with strides of twice the
 * pitch and half the height, the last row of a block predicted on every
 * other row. */
void ryx_unpack_avg_safe_sub_c(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1,
                               uint32_t ref1_stride, uint8_t *dst, uint32_t dst_stride, bool sub_pred,
                               uint32_t width, uint32_t height);
extern RYX_KERNEL(void(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1, uint32_t ref1_stride,
                       uint8_t *dst, uint32_t dst_stride, bool sub_pred, uint32_t width,
                       uint32_t height)) ryx_unpack_avg_safe_sub;

/* Expands a compressed 2-bit plane into unpacked bytes of stride width. */
void ryx_aom_unpack_2bit_compressed(const uint8_t *in2b, uint32_t in2b_stride, uint8_t *out2b, uint32_t width,
                                    uint32_t height);

/* Level variants: every width and height the scalar kernels take. */
void ryx_unpack_and_2bcompress_sse4_1(const uint16_t *in16, uint32_t in16_stride, uint8_t *out8, uint32_t out8_stride,
                                      uint8_t *out2b, uint32_t out2b_stride, uint32_t width, uint32_t height);
void ryx_unpack_and_2bcompress_avx2(const uint16_t *in16, uint32_t in16_stride, uint8_t *out8, uint32_t out8_stride,
                                    uint8_t *out2b, uint32_t out2b_stride, uint32_t width, uint32_t height);
void ryx_compressed_packmsb_sse4_1(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint32_t in2b_stride,
                                   uint16_t *out16, uint32_t out_stride, uint32_t width, uint32_t height);
void ryx_compressed_packmsb_avx2(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint32_t in2b_stride,
                                 uint16_t *out16, uint32_t out_stride, uint32_t width, uint32_t height);
void ryx_c_pack_avx2(const uint8_t *in2b, uint32_t in2b_stride, uint8_t *out2b, uint32_t out2b_stride, uint8_t *scratch,
                     uint32_t width, uint32_t height);
void ryx_pack2d_16_bit_src_mul4_avx2(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint16_t *out16,
                                     uint32_t in2b_stride, uint32_t out_stride, uint32_t width, uint32_t height);
void ryx_aom_un_pack2d_16_bit_src_mul4_avx2(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint8_t *out2b,
                                            uint32_t out8_stride, uint32_t out2b_stride, uint32_t width,
                                            uint32_t height);
void ryx_un_pack8_bit_data_avx2(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint32_t out8_stride,
                                uint32_t width, uint32_t height);
void ryx_convert_16bit_to_8bit_avx2(const uint16_t *src, uint32_t src_stride, uint8_t *dst, uint32_t dst_stride,
                                    uint32_t width, uint32_t height);
void ryx_convert_8bit_to_16bit_avx2(const uint8_t *src, uint32_t src_stride, uint16_t *dst, uint32_t dst_stride,
                                    uint32_t width, uint32_t height);
void ryx_unpack_avg_avx2(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1, uint32_t ref1_stride,
                         uint8_t *dst, uint32_t dst_stride, uint32_t width, uint32_t height);
void ryx_unpack_avg_safe_sub_avx2(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1,
                                  uint32_t ref1_stride, uint8_t *dst, uint32_t dst_stride, bool sub_pred,
                                  uint32_t width, uint32_t height);

#ifdef __cplusplus
}
#endif

#endif
