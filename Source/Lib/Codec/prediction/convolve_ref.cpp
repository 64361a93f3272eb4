/*
 * Filters blocks of samples one value at a time with eight-tap kernels. A shared tap sum serves
 * two users: a one-direction convolution that can step by fractions of a sample, and a two-pass
 * Wiener filter that adds the source back and keeps a 16-bit intermediate between its passes. The
 * horizontal and vertical entry points are the same convolution with the roles of the strides
 * swapped. The upsampled prediction copies, runs one of these directions, or runs horizontal then
 * vertical through a byte buffer.
 */
#include "prediction/convolve_ref.h"

#include <string.h>

#include "base/mem_utils.h"
#include "common/definitions.h"

RYX_KERNEL(void(RYX_CONVOLVE8_ARGS)) ryx_aom_convolve8_horiz;
RYX_KERNEL(void(RYX_CONVOLVE8_ARGS)) ryx_aom_convolve8_vert;
RYX_KERNEL(void(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, const int16_t *, const int16_t *, int32_t, int32_t,
                const ConvolveParams *)) ryx_av1_wiener_convolve_add_src;
RYX_KERNEL(void(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, const int16_t *, const int16_t *, int32_t, int32_t,
                const ConvolveParams *, int32_t)) ryx_av1_highbd_wiener_convolve_add_src;

namespace {

// Serves as both the largest block side and the fixed row pitch of the Wiener intermediate, so
// neither w nor h may exceed it.
constexpr int32_t kWienerMaxSide = 128;
constexpr int32_t kTapsBefore    = SUBPEL_TAPS / 2 - 1; // 3

/* Sum of the eight products of taps and samples at `step` apart. */
template <class S> int32_t scalar_product_8tap(const S *s, ptrdiff_t step, const int16_t *taps) {
    // s is the sample under the first tap, not the centre one, so callers move back three samples
    // first.
    int32_t sum = 0;
    for (int k = 0; k < SUBPEL_TAPS; ++k) sum += taps[k] * (int32_t)s[k * step];
    return sum;
}

/* One direction: output n of a line at position q = phase0 + n x step reads
 * samples (q >> 4) - 3 .. + 4 with the kernel of phase q & 15. `along` steps
 * within a line, `across` between lines. */
void convolve8_1d(const uint8_t *src, ptrdiff_t src_along, ptrdiff_t src_across, uint8_t *dst, ptrdiff_t dst_along,
                  ptrdiff_t dst_across, const int16_t *filter, int32_t step, int32_t length, int32_t lines) {
    // filter must point at a row inside a full 16-phase table, because stepping can pick a
    // different row for each output. With phase0 = 8 and step 24, q runs 8, 32, 56: samples 0, 2,
    // 3 with phases 8, 0, 8. A step of 16 keeps the phase and advances one sample per output.
    const InterpKernel *table  = kernel_table_base(filter);
    const int32_t       phase0 = kernel_table_phase(table, filter);
    src -= kTapsBefore * src_along;
    for (int32_t l = 0; l < lines; ++l, src += src_across, dst += dst_across) {
        for (int32_t n = 0, q = phase0; n < length; ++n, q += step) {
            const int32_t sum = scalar_product_8tap(src + (q >> SUBPEL_BITS) * src_along, src_along,
                                                    table[q & SUBPEL_MASK]);
            // Adding 64 before the shift rounds to nearest; the clip is needed because negative
            // taps can push the sum outside 0..255.
            dst[n * dst_along] = clip_pixel((sum + (1 << (FILTER_BITS - 1))) >> FILTER_BITS);
        }
    }
}

/* Both Wiener passes; bd 8 for the 8-bit kernel. */
template <class S, class Clip>
void wiener_add_src(const S *src, ptrdiff_t src_stride, S *dst, ptrdiff_t dst_stride, const int16_t *filter_x,
                    const int16_t *filter_y, int32_t w, int32_t h, const ConvolveParams *conv_params, int32_t bd,
                    Clip clip) {
    uint16_t      im[(kWienerMaxSide + SUBPEL_TAPS - 1) * kWienerMaxSide];
    const int32_t r0 = conv_params->first_round_bits, r1 = conv_params->second_round_bits;
    const int32_t im_h = h + SUBPEL_TAPS - 2; // rows the seven real taps need
    // At bd 8 with r0 = 3 this is 8191, a 13-bit ceiling.
    const int32_t im_max = (1 << (bd + 1 + FILTER_BITS - r0)) - 1;

    const S *s = src - kTapsBefore * src_stride - kTapsBefore;
    for (int32_t r = 0; r < im_h; ++r, s += src_stride) {
        for (int32_t x = 0; x < w; ++x) {
            // The centre sample times 128 adds the source to the filter's result. The 2^(bd + 6)
            // offset lifts negative sums so that they fit the unsigned intermediate. With taps
            // summing to 0 and a flat 100 at bd 8, r0 = 3: (12800 + 16384 + 4) >> 3 = 3648, which
            // is 100 * 16 + 2048.
            const int32_t v = scalar_product_8tap(s + x, 1, filter_x) + (s[x + kTapsBefore] << FILTER_BITS) +
                (1 << (bd + FILTER_BITS - 1)) + ((1 << r0) >> 1);
            const int32_t t = v >> r0;
            im[r * kWienerMaxSide + x] = (uint16_t)ryx_clamp(t, 0, im_max);
        }
    }
    // The eighth tap is 0 but its row is read: clear it over the whole pitch,
    // so that every value read is set whatever the width.
    memset(im + im_h * kWienerMaxSide, 0, kWienerMaxSide * sizeof(*im));

    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t *col = im + y * kWienerMaxSide + x;
            // The last term removes the first pass's offset, which the centre weight of 128 has
            // scaled up; they cancel only when r0 + r1 = 14. Continuing the example with r1 = 11:
            // (3648 * 128 + 1024 - 262144) >> 11 = 100.
            const int32_t   v   = scalar_product_8tap(col, kWienerMaxSide, filter_y) +
                (col[kTapsBefore * kWienerMaxSide] << FILTER_BITS) + ((1 << r1) >> 1) - (1 << (r1 + bd - 1));
            dst[y * dst_stride + x] = clip(v >> r1);
        }
    }
}

} // namespace

extern "C" void ryx_aom_convolve8_horiz_c(RYX_CONVOLVE8_ARGS) {
    convolve8_1d(src, 1, src_stride, dst, 1, dst_stride, filter_x, x_step_q4, w, h);
}

// Length is h and lines is w here, so the block is filtered column by column.
extern "C" void ryx_aom_convolve8_vert_c(RYX_CONVOLVE8_ARGS) {
    convolve8_1d(src, src_stride, 1, dst, dst_stride, 1, filter_y, y_step_q4, h, w);
}

extern "C" void ryx_av1_wiener_convolve_add_src_c(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst,
                                                  ptrdiff_t dst_stride, const int16_t *filter_x,
                                                  const int16_t *filter_y, int32_t w, int32_t h,
                                                  const ConvolveParams *conv_params) {
    wiener_add_src(src, src_stride, dst, dst_stride, filter_x, filter_y, w, h, conv_params, 8, clip_pixel);
}

extern "C" void ryx_av1_highbd_wiener_convolve_add_src_c(const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8,
                                                         ptrdiff_t dst_stride, const int16_t *filter_x,
                                                         const int16_t *filter_y, int32_t w, int32_t h,
                                                         const ConvolveParams *conv_params, int32_t bd) {
    // The pointers arrive as half the real address and are doubled here; the strides count 16-bit
    // samples.
    const uint16_t *src = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(src8) << 1);
    uint16_t       *dst = reinterpret_cast<uint16_t *>(reinterpret_cast<uintptr_t>(dst8) << 1);
    wiener_add_src(src, src_stride, dst, dst_stride, filter_x, filter_y, w, h, conv_params, bd,
                   [bd](int32_t v) { return clip_pixel_highbd(v, bd); });
}

RYX_KERNEL(void(struct MacroBlockD *xd, const struct AV1Common *cm, int32_t mi_row, int32_t mi_col, const Mv *mv,
                uint8_t *comp_pred, int32_t width, int32_t height, int32_t subpel_x_q3, int32_t subpel_y_q3,
                const uint8_t *ref, int32_t ref_stride, int32_t subpel_search)) ryx_aom_upsampled_pred;

void ryx_aom_upsampled_pred_c(struct MacroBlockD *xd, const struct AV1Common *cm, int32_t mi_row, int32_t mi_col,
                              const Mv *mv, uint8_t *comp_pred, int32_t width, int32_t height, int32_t subpel_x_q3,
                              int32_t subpel_y_q3, const uint8_t *ref, int32_t ref_stride, int32_t subpel_search) {
    // Whole-sample positions are copied before subpel_search is looked at. comp_pred is packed,
    // with width as its stride.
    if (!subpel_x_q3 && !subpel_y_q3) {
        for (int32_t i = 0; i < height; ++i)
            ryx_memcpy(comp_pred + (ptrdiff_t)i * width, ref + (ptrdiff_t)i * ref_stride, (size_t)width);
        return;
    }
    const InterpFilterParams *params = subpel_search == 1   ? &interp_filter_params_list[BILINEAR]
                                       : subpel_search == 2 ? &interp_filter_params_short[0]
                                       : subpel_search == 3 ? &interp_filter_params_list[EIGHTTAP]
                                                            : nullptr;
    // Other search values leave comp_pred unwritten.
    if (!params)
        return;
    // Eighth-sample offset q is phase 2q of the 16-phase tables.
    const int16_t *kernel_x = filter_kernel_of_phase(params, 2 * subpel_x_q3);
    const int16_t *kernel_y = filter_kernel_of_phase(params, 2 * subpel_y_q3);
    if (!subpel_y_q3) {
        // The unused direction gets a null kernel and step -1, which the horizontal kernel never
        // reads.
        ryx_aom_convolve8_horiz_c(ref, ref_stride, comp_pred, width, kernel_x, 16, nullptr, -1, width, height);
    } else if (!subpel_x_q3) {
        ryx_aom_convolve8_vert_c(ref, ref_stride, comp_pred, width, nullptr, -1, kernel_y, 16, width, height);
    } else {
        // Rows from (taps / 2 - 1) above the block to (taps / 2) below it, filtered
        // horizontally, then the vertical pass over them.
        alignas(16) uint8_t temp[288 * 128];
        const int32_t       above      = params->tap_count / 2 - 1;
        // For offsets 0..7 this equals height + 7: height 16 and offset 5 give (125 >> 3) + 8 =
        // 23. temp limits width to 128 and these rows to 288.
        const int32_t       ih         = (((height - 1) * 8 + subpel_y_q3) >> 3) + params->tap_count;
        ryx_aom_convolve8_horiz_c(ref - (ptrdiff_t)above * ref_stride, ref_stride, temp, 128, kernel_x, 16, nullptr,
                                  -1, width, ih);
        // Starting at row `above` lets the vertical kernel's own step back of three rows land on
        // temp's first row. Its input is already rounded and clipped to bytes.
        ryx_aom_convolve8_vert_c(temp + above * 128, 128, comp_pred, width, nullptr, -1, kernel_y, 16, width, height);
    }
}
