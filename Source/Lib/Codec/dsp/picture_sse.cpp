/*
 * Splits a rectangle into 16x16 tiles and two leftover strips and adds their squared errors into
 * one 64-bit total. Both entry points share the same split and differ in the sample type and in
 * the tile kernel they pass in. The 16-bit one turns its handles into real sample pointers first,
 * and back into handles for each tile.
 */
#include "dsp/picture_sse.h"

#include "dsp/variance.h"

namespace {

/* A strip spans a whole picture side: its sum needs 64 bits (a 12-bit
 * strip of 1920 x 8 samples already passes 2^32). */
template <class Sample>
int64_t strip_sse(const Sample *a, int32_t a_stride, const Sample *b, int32_t b_stride, int32_t w, int32_t h) {
    uint64_t sse;
    int64_t  sum;
    // The sum of differences is a required output of the call and is dropped here.
    ryx_diff_moments(a, a_stride, b, b_stride, w, h, &sse, &sum);
    return (int64_t)sse;
}

/* Right strip (all rows, bottom-right corner included), bottom strip, then
 * the 16x16 tiles through tile_sse. */
template <class Sample, class TileSse>
int64_t sse_region(const Sample *a, int32_t a_stride, const Sample *b, int32_t b_stride, int32_t width,
                   int32_t height, TileSse tile_sse) {
    // A 50 x 40 area gives dw = 2 and dh = 8, leaving 3 x 2 tiles. The remainder of a negative
    // size is never positive, so that side gets neither strip nor tiles.
    const int32_t dw = width % 16, dh = height % 16;
    int64_t       total = 0;
    if (dw > 0)
        total += strip_sse(a + width - dw, a_stride, b + width - dw, b_stride, dw, height);
    // Stops at width - dw because the right strip already counted the corner. For a width below 16
    // this strip is 0 columns wide.
    if (dh > 0)
        total += strip_sse(a + (ptrdiff_t)(height - dh) * a_stride, a_stride, b + (ptrdiff_t)(height - dh) * b_stride,
                           b_stride, width - dw, dh);
    for (int32_t y = 0; y < height / 16; ++y)
        for (int32_t x = 0; x < width / 16; ++x)
            total += tile_sse(a + (ptrdiff_t)16 * y * a_stride + 16 * x, a_stride,
                              b + (ptrdiff_t)16 * y * b_stride + 16 * x, b_stride);
    return total;
}

// Sample addresses are even, so the shift loses no bit. The result is a handle and must not be
// read through.
inline const uint8_t *halved_of_samples(const uint16_t *p) { return (const uint8_t *)((uintptr_t)p >> 1); }

} // namespace

int64_t get_sse_region_8bit(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                            int32_t height) {
    return sse_region(a, a_stride, b, b_stride, width, height,
                      [](const uint8_t *ta, int32_t sa, const uint8_t *tb, int32_t sb) {
                          uint32_t sse;
                          ryx_aom_mse16x16(ta, sa, tb, sb, &sse);
                          return sse;
                      });
}

int64_t get_sse_region_16bit(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                             int32_t height) {
    return sse_region(ryx_samples_of_halved(a), a_stride, ryx_samples_of_halved(b), b_stride, width, height,
                      [](const uint16_t *ta, int32_t sa, const uint16_t *tb, int32_t sb) {
                          uint32_t sse;
                          // With 12-bit samples a tile reaches at most 256 * 4095^2 = 4292870400,
                          // which still fits the 32-bit result.
                          ryx_aom_highbd_8_mse16x16(halved_of_samples(ta), sa, halved_of_samples(tb), sb, &sse);
                          return sse;
                      });
}
