/*
 * Builds a block of prediction samples at an eighth-sample offset into the reference and writes it
 * with no gap between rows, so the output stride equals the width. A whole-sample position becomes
 * a plain copy, an offset along one axis a single convolution pass, and offsets along both a
 * horizontal pass into a stack buffer followed by a vertical one. Requests outside these paths are
 * handed to the scalar function first, arguments unchanged.
 */
#include <emmintrin.h>
#include <string.h>

#include "dsp/variance.h"
#include "prediction/convolve_params.h"
#include "prediction/convolve_ref.h"

namespace {

/* Whole-sample rows of a width the vectors cover exactly. */
void copy_rows(uint8_t *dst, const uint8_t *src, ptrdiff_t src_stride, int32_t width, int32_t height) {
    for (int32_t i = 0; i < height; ++i, dst += width, src += src_stride) {
        if (width == 4) {
            memcpy(dst, src, 4);
        } else if (width == 8) {
            _mm_storel_epi64((__m128i *)dst, _mm_loadl_epi64((const __m128i *)src));
        } else {
            // Each pass moves 16 bytes, so a width such as 24 would run 8 bytes past the row; the
            // copyable test of the caller keeps such widths out.
            for (int32_t x = 0; x < width; x += 16)
                _mm_storeu_si128((__m128i *)(dst + x), _mm_loadu_si128((const __m128i *)(src + x)));
        }
    }
}

} // namespace

extern "C" void ryx_aom_upsampled_pred_sse2(struct MacroBlockD *xd, const struct AV1Common *cm, int32_t mi_row,
                                            int32_t mi_col, const Mv *mv, uint8_t *comp_pred, int32_t width,
                                            int32_t height, int32_t subpel_x_q3, int32_t subpel_y_q3,
                                            const uint8_t *ref, int32_t ref_stride, int32_t subpel_search) {
    const bool whole     = !subpel_x_q3 && !subpel_y_q3;
    const bool copyable  = width == 4 || width == 8 || (width > 0 && width % 16 == 0);
    const bool filtered  = subpel_search >= 1 && subpel_search <= 3;
    // Each path has its own condition: the copy depends only on the width, the filters only on
    // subpel_search. A whole-sample request therefore never looks at the filter choice.
    if (whole ? !copyable : !filtered) {
        ryx_aom_upsampled_pred_c(xd, cm, mi_row, mi_col, mv, comp_pred, width, height, subpel_x_q3, subpel_y_q3, ref,
                                 ref_stride, subpel_search);
        return;
    }
    if (whole) {
        copy_rows(comp_pred, ref, ref_stride, width, height);
        return;
    }
    const InterpFilterParams *params = subpel_search == 1   ? &interp_filter_params_list[BILINEAR]
                                       : subpel_search == 2 ? &interp_filter_params_short[0]
                                                            : &interp_filter_params_list[EIGHTTAP];
    // Eighth-sample offset q is phase 2q of the 16-phase tables.
    const int16_t *kernel_x = filter_kernel_of_phase(params, 2 * subpel_x_q3);
    const int16_t *kernel_y = filter_kernel_of_phase(params, 2 * subpel_y_q3);
    if (!subpel_y_q3) {
        ryx_aom_convolve8_horiz(ref, ref_stride, comp_pred, width, kernel_x, 16, nullptr, -1, width, height);
    } else if (!subpel_x_q3) {
        ryx_aom_convolve8_vert(ref, ref_stride, comp_pred, width, nullptr, -1, kernel_y, 16, width, height);
    } else {
        // Rows from (taps / 2 - 1) above the block to (taps / 2) below it, filtered
        // across, then the vertical pass over them.
        alignas(16) uint8_t temp[288 * 128];
        const int32_t       above = params->tap_count / 2 - 1;
        // For offsets 0..7 this is height - 1 + tap_count rows: height 16 with 8 taps gives 23,
        // that is 3 above, 16 inside and 4 below.
        const int32_t       ih    = (((height - 1) * 8 + subpel_y_q3) >> 3) + params->tap_count;
        ryx_aom_convolve8_horiz(ref - (ptrdiff_t)above * ref_stride, ref_stride, temp, 128, kernel_x, 16, nullptr, -1,
                                width, ih);
        // Starts at the block's own first row inside temp, so the vertical taps find the rows
        // above it already filtered.
        ryx_aom_convolve8_vert(temp + above * 128, 128, comp_pred, width, nullptr, -1, kernel_y, 16, width, height);
    }
}
