/* Normative super-resolution upscaling by tile columns. */
#include "scaling/superres_upscale.h"

#include "common/av1_tables.h"
#include "prediction/convolve_params.h"
#include "common/tile_layout.h"

namespace {

constexpr int32_t kScaleBits  = 14;
constexpr int32_t kExtraBits  = 8; // position bits below the phase
// Masks off the fraction of a position. Its top 6 bits, after the shift by kExtraBits, pick one of
// 64 filter phases.
constexpr int32_t kScaleMask  = (1 << kScaleBits) - 1;
constexpr int32_t kBorder     = 5; // samples the filter reads beyond a picture edge

// Output sample x is centred on source position x0 + x * step in 1/16384 samples; a step of 8192
// moves half a source sample each time. The eight taps cover 3 samples to the left of the whole
// position and 4 to the right, so src must be readable that far beyond both ends.
template <class T, class C>
void convolve_rs(const T *src, int32_t src_stride, T *dst, int32_t dst_stride, int32_t w, int32_t h,
                 const int16_t (*filter)[8], int32_t x0, int32_t step, C clip) {
    for (int32_t y = 0; y < h; ++y, src += src_stride, dst += dst_stride)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t  p   = x0 + x * step;
            const T       *s   = src + (p >> kScaleBits) - 3;
            const int16_t *f   = filter[(p & kScaleMask) >> kExtraBits];
            int32_t        sum = 0;
            for (int32_t k = 0; k < 8; ++k) sum += s[k] * f[k];
            // The shift by 7 takes out the filter's gain of 128, and the clip catches overshoot
            // from negative taps.
            dst[x] = clip(round_shift_i32(sum, 7));
        }
}

struct Clip8 {
    uint8_t operator()(int32_t v) const { return clip_pixel(v); }
};
struct ClipHbd {
    int32_t  bd;
    uint16_t operator()(int32_t v) const { return clip_pixel_highbd(v, bd); }
};

// Row by row, so that the saved border lives in fixed storage and the save
// can never fail.
template <class T, class C>
void upscale_rect(T *src, int32_t rows, int32_t w, int32_t src_stride, T *dst, int32_t W, int32_t dst_stride,
                  int32_t step, int32_t x0, int32_t pad_left, int32_t pad_right, C clip) {
    for (int32_t y = 0; y < rows; ++y, src += src_stride, dst += dst_stride) {
        // The edge samples are replicated into the source row itself, so src must have 5 writable
        // samples on each padded side, and the old contents are put back before the next row.
        T saved_left[kBorder] = {}, saved_right[kBorder] = {};
        T *const left = src - kBorder, *const right = src + w;
        for (int32_t i = 0; i < kBorder; ++i) {
            // Padding is for picture edges only. At an inner tile edge the filter reads the real
            // samples of the neighbouring column.
            if (pad_left)
                saved_left[i] = left[i], left[i] = src[0];
            if (pad_right)
                saved_right[i] = right[i], right[i] = src[w - 1];
        }
        // Starting one sample early makes up for the mask in upscale_convolve_x0, which turns a
        // negative start into one that is a whole sample too large.
        convolve_rs(src - 1, src_stride, dst, dst_stride, W, 1, Upscale_Filter, x0, step, clip);
        for (int32_t i = 0; i < kBorder; ++i) {
            if (pad_left)
                left[i] = saved_left[i];
            if (pad_right)
                right[i] = saved_right[i];
        }
    }
}

} // namespace

extern "C" {

int32_t upscale_convolve_step(int32_t in_length, int32_t out_length) {
    // Rounded to nearest: 960 to 1920 gives 8192, half a source sample per output sample.
    return ((in_length << kScaleBits) + out_length / 2) / out_length;
}

int32_t upscale_convolve_x0(int32_t in_length, int32_t out_length, int32_t step) {
    // err is how far the rounded step drifts over the whole row; taking off half of it spreads the
    // error evenly over both ends.
    const int32_t err = out_length * step - (in_length << kScaleBits);
    const int32_t x0  = (-((out_length - in_length) << (kScaleBits - 1)) + out_length / 2) / out_length +
                       (1 << (kExtraBits - 1)) - err / 2;
    // For 960 to 1920 the start is -4095 + 128 = -3967, and the mask makes it 12417, which is
    // 16384 more.
    return x0 & kScaleMask;
}

void convolve_horiz_rs(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w,
                       int32_t h, const int16_t (*filter)[8], int32_t x0, int32_t step) {
    convolve_rs(src, src_stride, dst, dst_stride, w, h, filter, x0, step, Clip8{});
}

void highbd_convolve_horiz_rs(const uint16_t *src, int32_t src_stride, uint16_t *dst, int32_t dst_stride,
                              int32_t w, int32_t h, const int16_t (*filter)[8], int32_t x0, int32_t step,
                              int32_t bd) {
    convolve_rs(src, src_stride, dst, dst_stride, w, h, filter, x0, step, ClipHbd{bd});
}

void upscale_normative_rect(uint8_t *src, int32_t rows, int32_t w, int32_t src_stride, uint8_t *dst, int32_t,
                            int32_t W, int32_t dst_stride, int32_t step, int32_t x0, int32_t pad_left,
                            int32_t pad_right) {
    upscale_rect(src, rows, w, src_stride, dst, W, dst_stride, step, x0, pad_left, pad_right, Clip8{});
}

void highbd_upscale_normative_rect(uint16_t *src, int32_t rows, int32_t w, int32_t src_stride, uint16_t *dst,
                                   int32_t, int32_t W, int32_t dst_stride, int32_t step, int32_t x0,
                                   int32_t pad_left, int32_t pad_right, int32_t bd) {
    upscale_rect(src, rows, w, src_stride, dst, W, dst_stride, step, x0, pad_left, pad_right, ClipHbd{bd});
}

void ryx_av1_upscale_normative_plane(const AV1Common *cm, uint8_t *src, int32_t src_stride, uint8_t *dst,
                                     int32_t dst_stride, int32_t rows, int32_t sub_x, int32_t bd, uint8_t is_16bit) {
    const int32_t round = (1 << sub_x) >> 1;
    const int32_t D     = (cm->frame_width + round) >> sub_x;
    const int32_t U     = (cm->superres_upscaled_width + round) >> sub_x;
    const int32_t step  = upscale_convolve_step(D, U);
    int32_t       x0    = upscale_convolve_x0(D, U, step);
    const bool    hbd   = bd > 8 || is_16bit;
    const int32_t cols  = cm->tiles_info.tile_cols;
    const int32_t denom = cm->superres_scale_denominator;
    for (int32_t t = 0; t < cols; ++t) {
        TileBounds tile{};
        ryx_av1_tile_set_col_bounds(&tile, &cm->tiles_info, cm->mi_cols, t);
        // Mode info columns are 4 luma samples wide: column 16 starts at luma sample 64, or at
        // chroma sample 32 when sub_x is 1.
        const int32_t a = tile.mi_col_start << (2 - sub_x), b = tile.mi_col_end << (2 - sub_x);
        const int32_t w = b - a;
        // With denominator 9, source column 64 maps to output column 72. The last tile column ends
        // at U instead, so rounding in the division can neither leave output samples unwritten nor
        // pass the plane's width.
        const int32_t A = (a * denom) / 8, B = t == cols - 1 ? U : (b * denom) / 8;
        const int32_t W = B - A;
        if (hbd)
            highbd_upscale_normative_rect((uint16_t *)src + a, rows, w, src_stride, (uint16_t *)dst + A, rows, W,
                                          dst_stride, step, x0, t == 0, t == cols - 1, bd);
        else
            upscale_normative_rect(src + a, rows, w, src_stride, dst + A, rows, W, dst_stride, step, x0, t == 0,
                                   t == cols - 1);
        // Carries the position over to the next tile column, so columns must be processed left to
        // right. With step 14564, w 64 and W 72, x0 grows by 1048608 - 1048576 = 32; without this
        // the phase would jump at the tile edge.
        x0 += W * step - w * (1 << kScaleBits);
    }
}

} // extern "C"
