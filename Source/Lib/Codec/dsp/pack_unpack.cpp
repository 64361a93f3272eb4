/*
 * Converts between 16-bit samples and separate 8-bit and 2-bit planes, and averages two 16-bit
 * predictions down to 8 bits. The compressed 2-bit formats are handled by explicit row loops,
 * because four samples share a byte; the one-to-one conversions pass a small per-sample function
 * to ryx::map_samples. Splitting and packing undo each other for samples up to 1023, as long as
 * both sides use the same bit order.
 */
#include "dsp/pack_unpack.h"

#include "dsp/sample_maps.h"

RYX_KERNEL(void(const uint16_t *, uint32_t, uint8_t *, uint32_t, uint8_t *, uint32_t, uint32_t,
                uint32_t)) ryx_unpack_and_2bcompress;
RYX_KERNEL(void(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint16_t *, uint32_t, uint32_t,
                uint32_t)) ryx_compressed_packmsb;
RYX_KERNEL(void(const uint8_t *, uint32_t, uint8_t *, uint32_t, uint8_t *, uint32_t, uint32_t)) ryx_c_pack;
RYX_KERNEL(void(const uint8_t *, uint32_t, const uint8_t *, uint16_t *, uint32_t, uint32_t, uint32_t,
                uint32_t)) ryx_pack2d_16_bit_src_mul4;
RYX_KERNEL(void(const uint16_t *, uint32_t, uint8_t *, uint8_t *, uint32_t, uint32_t, uint32_t,
                uint32_t)) ryx_aom_un_pack2d_16_bit_src_mul4;
RYX_KERNEL(void(const uint16_t *, uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t)) ryx_un_pack8_bit_data;
RYX_KERNEL(void(const uint16_t *, uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t)) ryx_convert_16bit_to_8bit;
RYX_KERNEL(void(const uint8_t *, uint32_t, uint16_t *, uint32_t, uint32_t, uint32_t)) ryx_convert_8bit_to_16bit;
RYX_KERNEL(void(const uint16_t *, uint32_t, const uint16_t *, uint32_t, uint8_t *, uint32_t, uint32_t,
                uint32_t)) ryx_unpack_avg;
RYX_KERNEL(void(const uint16_t *, uint32_t, const uint16_t *, uint32_t, uint8_t *, uint32_t, bool, uint32_t,
                uint32_t)) ryx_unpack_avg_safe_sub;

namespace {

// Sample 1023 gives 255. Anything above 1023 loses its upper bits in the cast rather than being
// clamped.
inline uint8_t msb8(uint16_t v) { return (uint8_t)(v >> 2); }

// The low two bits are dropped before averaging, which matters for rounding: 4 and 0 become 1 and
// 0 and average to 1, whereas averaging first would give 2 and then 0. The addition is done in
// int, so 255 + 255 + 1 does not wrap.
inline uint8_t avg_msb8(uint16_t a, uint16_t b) { return (uint8_t)((msb8(a) + msb8(b) + 1) >> 1); }

} // namespace

extern "C" void ryx_unpack_and_2bcompress_c(const uint16_t *in16, uint32_t in16_stride, uint8_t *out8,
                                            uint32_t out8_stride, uint8_t *out2b, uint32_t out2b_stride,
                                            uint32_t width, uint32_t height) {
    for (uint32_t r = 0; r < height; ++r) {
        // Widening the row index first keeps the offset from wrapping at 32 bits where size_t is
        // wider.
        const uint16_t *in = in16 + (size_t)r * in16_stride;
        uint8_t        *o8 = out8 + (size_t)r * out8_stride;
        uint8_t        *o2 = out2b + (size_t)r * out2b_stride;
        for (uint32_t j = 0; j < width; ++j) o8[j] = msb8(in[j]);
        // Sample j goes to byte j / 4, pair j % 4 from the top; unused pairs stay 0.
        for (uint32_t k = 0; k < (width + 3) / 4; ++k) {
            uint8_t packed = 0;
            // The second condition stops reads past the row. With width 6, byte 1 holds samples 4
            // and 5 only: low bits 3 and 1 give 0xC0 | 0x10 = 0xD0.
            for (uint32_t i = 0; i < 4 && 4 * k + i < width; ++i) packed |= (uint8_t)((in[4 * k + i] & 3) << (6 - 2 * i));
            o2[k] = packed;
        }
    }
}

extern "C" void ryx_compressed_packmsb_c(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                                         uint32_t in2b_stride, uint16_t *out16, uint32_t out_stride, uint32_t width,
                                         uint32_t height) {
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t *m   = in8 + (size_t)r * in8_stride;
        const uint8_t *p   = in2b + (size_t)r * in2b_stride;
        uint16_t      *out = out16 + (size_t)r * out_stride;
        // Shifting by 6 - 2 * (j % 4) undoes the compressed order: an 8-bit value of 200 with pair
        // 3 rebuilds 803.
        for (uint32_t j = 0; j < width; ++j) out[j] = (uint16_t)(m[j] << 2 | ((p[j / 4] >> (6 - 2 * (j % 4))) & 3));
    }
}

extern "C" void ryx_c_pack_c(const uint8_t *in2b, uint32_t in2b_stride, uint8_t *out2b, uint32_t out2b_stride,
                             uint8_t *scratch, uint32_t width, uint32_t height) {
    (void)scratch;
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t *b = in2b + (size_t)r * in2b_stride;
        uint8_t       *o = out2b + (size_t)r * out2b_stride;
        // Bytes 0xC0, 0x40, 0x80, 0x00 pack to 0xD8; the right shifts discard whatever sits in
        // bits 5..0. With width 6 the last group still reads bytes 4 to 7, so the padding bytes
        // end up in the low pairs instead of zeros.
        for (uint32_t x = 0; x < width; x += 4)
            o[x / 4] = (uint8_t)((b[x] >> 6) << 6 | (b[x + 1] >> 6) << 4 | (b[x + 2] >> 6) << 2 | (b[x + 3] >> 6));
    }
}

// Reverses the compression: 0xD8 expands to 0xC0, 0x40, 0x80, 0x00. Output rows follow each other
// without gaps, so the buffer needs width * height bytes.
extern "C" void ryx_aom_unpack_2bit_compressed(const uint8_t *in2b, uint32_t in2b_stride, uint8_t *out2b,
                                               uint32_t width, uint32_t height) {
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t *p = in2b + (size_t)r * in2b_stride;
        uint8_t       *o = out2b + (size_t)r * width;
        for (uint32_t j = 0; j < width; ++j) o[j] = (uint8_t)(((p[j / 4] >> (6 - 2 * (j % 4))) & 3) << 6);
    }
}

// The stride of in2b comes after out16, not next to its buffer, so arguments are easy to swap.
// Only bits 7..6 of the 2-bit byte are used.
extern "C" void ryx_pack2d_16_bit_src_mul4_c(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                                             uint16_t *out16, uint32_t in2b_stride, uint32_t out_stride,
                                             uint32_t width, uint32_t height) {
    ryx::map_samples(in8, in8_stride, in2b, in2b_stride, out16, out_stride, width, height,
                     [](uint8_t m, uint8_t b) { return (uint16_t)(m << 2 | b >> 6); });
}

extern "C" void ryx_aom_un_pack2d_16_bit_src_mul4_c(const uint16_t *in16, uint32_t in_stride, uint8_t *out8,
                                                    uint8_t *out2b, uint32_t out8_stride, uint32_t out2b_stride,
                                                    uint32_t width, uint32_t height) {
    ryx::map_samples(in16, in_stride, out8, out8_stride, width, height, msb8);
    // The 8-bit plane is already written here, so a null out2b skips just the second pass. The
    // cast keeps the two low bits in 7..6: 803 gives 0xC0.
    if (out2b)
        ryx::map_samples(in16, in_stride, out2b, out2b_stride, width, height,
                         [](uint16_t v) { return (uint8_t)(v << 6); });
}

// Gives the same 8-bit plane as the split above with a null 2-bit output.
extern "C" void ryx_un_pack8_bit_data_c(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint32_t out8_stride,
                                        uint32_t width, uint32_t height) {
    ryx::map_samples(in16, in_stride, out8, out8_stride, width, height, msb8);
}

// For samples that already fit in 8 bits. A value of 300 becomes 44 here, while the plane
// extraction above would give 75.
extern "C" void ryx_convert_16bit_to_8bit_c(const uint16_t *src, uint32_t src_stride, uint8_t *dst,
                                            uint32_t dst_stride, uint32_t width, uint32_t height) {
    ryx::map_samples(src, src_stride, dst, dst_stride, width, height, [](uint16_t v) { return (uint8_t)v; });
}

// Values are widened unscaled, so this is not the inverse of the shift by 2.
extern "C" void ryx_convert_8bit_to_16bit_c(const uint8_t *src, uint32_t src_stride, uint16_t *dst,
                                            uint32_t dst_stride, uint32_t width, uint32_t height) {
    ryx::map_samples(src, src_stride, dst, dst_stride, width, height, [](uint8_t v) { return (uint16_t)v; });
}

extern "C" void ryx_unpack_avg_c(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1,
                                 uint32_t ref1_stride, uint8_t *dst, uint32_t dst_stride, uint32_t width,
                                 uint32_t height) {
    ryx::map_samples(ref0, ref0_stride, ref1, ref1_stride, dst, dst_stride, width, height, avg_msb8);
}

extern "C" void ryx_unpack_avg_safe_sub_c(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1,
                                          uint32_t ref1_stride, uint8_t *dst, uint32_t dst_stride, bool sub_pred,
                                          uint32_t width, uint32_t height) {
    ryx_unpack_avg_c(ref0, ref0_stride, ref1, ref1_stride, dst, dst_stride, width, height);
    if (sub_pred) {
        // With height 4 and stride 64, the first call covers offsets 0, 64, 128 and 192; r is 7
        // and the extra row starts at 7 * 64 / 2 = 224, which is row 7 at a pitch of 32.
        // Multiplying before halving matters, because r is odd.
        const uint64_t r = 2 * (uint64_t)height - 1;
        // The strides can be 0 because a single row is processed.
        ryx_unpack_avg_c(ref0 + r * ref0_stride / 2, 0, ref1 + r * ref1_stride / 2, 0, dst + r * dst_stride / 2, 0,
                         width, 1);
    }
}
