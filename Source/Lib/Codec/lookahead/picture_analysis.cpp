/*
 * Prepares an input picture for encoding and gathers the statistics that later decisions read.
 * prepare_input_picture pads the planes, handles film grain and sets up the 4:2:0 working picture;
 * analyse_pa_reference then makes the smaller luma pictures and derives histograms, variances and
 * screen-content classes. The order matters, since variances read into the padding and histograms
 * are taken from the sixteenth picture. Results go to the picture's control set and its reference
 * object, while the plain helpers work on raw planes and can be used alone.
 */
#include "lookahead/picture_analysis.h"

#include <string.h>

#include <initializer_list>

#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "dsp/variance.h"
#include "filters/noise_model.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"

// The _c functions below have the same signatures as these kernels, and the calls further down go
// through these names, so a change of parameters has to be made in both places.
RYX_KERNEL(uint64_t(const uint8_t *, uint32_t, uint32_t, uint32_t)) ryx_compute_mean_8x8;
RYX_KERNEL(uint64_t(const uint8_t *, uint32_t, uint32_t, uint32_t)) ryx_compute_mean_square_values_8x8;
RYX_KERNEL(uint64_t(const uint8_t *, uint16_t)) ryx_compute_sub_mean_8x8;
RYX_KERNEL(void(const uint8_t *, uint16_t, uint64_t *, uint64_t *)) ryx_compute_interm_var_four8x8;
RYX_KERNEL(void(const uint8_t *, uint32_t, uint32_t, uint32_t, uint8_t *, uint32_t, uint32_t)) downsample_2d;

extern "C" uint64_t ryx_compute_mean_c(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < height; ++i)
        for (uint32_t j = 0; j < width; ++j) sum += block[i * stride + j];
    // The mean has 8 fractional bits: an 8x8 block of 100s sums to 6400 and gives 6400 * 256 / 64
    // = 25600. Width and height must be non-zero.
    return (sum << 8) / (width * height);
}

extern "C" uint64_t ryx_compute_mean_squared_values_c(const uint8_t *block, uint32_t stride, uint32_t width,
                                                      uint32_t height) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < height; ++i)
        for (uint32_t j = 0; j < width; ++j) sum += (uint64_t)block[i * stride + j] * block[i * stride + j];
    // With 16 fractional bits the mean square has the scale of a squared 8.8 mean, which lets
    // variance_of subtract the two directly.
    return (sum << 16) / (width * height);
}

extern "C" uint64_t ryx_compute_mean_8x8_c(const uint8_t *block, uint32_t stride, uint32_t width, uint32_t height) {
    return ryx_compute_mean_c(block, stride, width, height);
}

extern "C" uint64_t ryx_compute_mean_square_values_8x8_c(const uint8_t *block, uint32_t stride, uint32_t width,
                                                         uint32_t height) {
    return ryx_compute_mean_squared_values_c(block, stride, width, height);
}

extern "C" uint64_t ryx_compute_sub_mean_8x8_c(const uint8_t *block, uint16_t stride) {
    uint64_t sum = 0;
    // Every other row is read, 32 samples in all, so the 8.8 mean is sum * 256 / 32, which is the
    // shift by 3 below.
    for (uint32_t i = 0; i < 8; i += 2)
        for (uint32_t j = 0; j < 8; ++j) sum += block[i * stride + j];
    return sum << 3;
}

extern "C" void ryx_compute_interm_var_four8x8_c(const uint8_t *block, uint16_t stride, uint64_t *mean_of8x8_blocks,
                                                 uint64_t *mean_of_squared8x8_blocks) {
    // The four blocks lie side by side and cover 32 columns, so a row of a 64x64 block takes two
    // calls.
    for (uint32_t b = 0; b < 4; ++b) {
        const uint8_t *p  = block + 8 * b;
        mean_of8x8_blocks[b] = ryx_compute_sub_mean_8x8_c(p, stride);
        uint64_t sq          = 0;
        for (uint32_t i = 0; i < 8; i += 2)
            for (uint32_t j = 0; j < 8; ++j) sq += (uint64_t)p[i * stride + j] * p[i * stride + j];
        // The same 32 samples as for the mean: 2^16 / 32 = 2^11. Both values must use the same
        // rows, or their difference would be no variance.
        mean_of_squared8x8_blocks[b] = sq << 11;
    }
}

extern "C" void downsample_2d_c(const uint8_t *input_samples, uint32_t input_stride, uint32_t input_area_width,
                                uint32_t input_area_height, uint8_t *decim_samples, uint32_t decim_stride,
                                uint32_t decim_step) {
    // Each output sample is the rounded average of the middle 2x2 samples of a step x step cell.
    // Step 2 uses the whole cell; step 4 starts at 2 and reads rows and columns 1 and 2 of 0..3.
    // The step must be at least 2, because a half of 0 would read the row above the plane.
    const uint32_t half = decim_step >> 1;
    for (uint32_t y = half, i = 0; y < input_area_height; y += decim_step, ++i) {
        const uint8_t *above = input_samples + (y - 1) * input_stride;
        const uint8_t *row   = above + input_stride;
        uint8_t       *out   = decim_samples + i * decim_stride;
        for (uint32_t x = half, j = 0; x < input_area_width; x += decim_step, ++j)
            out[j] = (uint8_t)((above[x - 1] + above[x] + row[x - 1] + row[x] + 2) >> 2);
    }
}

extern "C" void pad_compressed_2bit_row(uint8_t *row, uint32_t width, uint32_t k) {
    if (k > 7) {
        assert_message(0, "wrong pad value");
        return;
    }
    if (k == 0 || width == 0)
        return;
    const uint32_t last  = width - 1;
    // Four samples share a byte, the first in the top two bits. With a width of 6 the last sample
    // has index 5, in byte 1 at shift 4, and padding goes on at shifts 2 and 0 of that byte.
    const uint32_t value = (row[last >> 2] >> (6 - 2 * (last & 3))) & 3;
    for (uint32_t pos = width; pos < width + k; ++pos) {
        const uint32_t shift = 6 - 2 * (pos & 3);
        // Clears and sets two bits alone, as the same byte can still hold real samples of the row.
        row[pos >> 2]        = (uint8_t)((row[pos >> 2] & ~(3u << shift)) | (value << shift));
    }
}

extern "C" void pad_compressed_2bit_plane(uint8_t *plane, uint32_t stride, uint32_t width, uint32_t height,
                                          uint32_t right_pad, uint32_t bottom_pad) {
    if (height == 0)
        return;
    for (uint32_t i = 0; i < height; ++i) pad_compressed_2bit_row(plane + i * stride, width, right_pad);
    // Taken after the rows were padded to the right, so the copies below carry the corner samples
    // too.
    const uint8_t *last = plane + (height - 1) * stride;
    for (uint32_t i = 0; i < bottom_pad; ++i) memcpy(plane + (height + i) * stride, last, (width + right_pad) >> 2);
}

extern "C" int32_t count_colors_lbd(const uint8_t *src, int32_t stride, int32_t rows, int32_t cols,
                                    int32_t *val_count) {
    // The caller provides 256 counters, and they hold the block's histogram on return.
    memset(val_count, 0, 256 * sizeof(*val_count));
    int32_t n = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t v = src[r * stride + c];
            if (val_count[v]++ == 0)
                ++n;
        }
    return n;
}

extern "C" int32_t count_colors_hbd(const uint16_t *src, int32_t stride, int32_t rows, int32_t cols,
                                    int32_t bit_depth, int32_t *val_count) {
    // The caller provides 2^bit_depth counters, 1024 for 10 bits.
    const int32_t max_value = 1 << bit_depth;
    memset(val_count, 0, (size_t)max_value * sizeof(*val_count));
    int32_t n = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t v = src[r * stride + c];
            // A sample outside the bit depth would index past the counters. The result is then 0,
            // which no block with valid samples gives, and the histogram is left partly filled.
            if (v >= max_value)
                return 0;
            if (val_count[v]++ == 0)
                ++n;
        }
    return n;
}

namespace {

// Mean (8.8) and mean square (16.16) of the four children, averaged.
void merge_level(const uint64_t *m, const uint64_t *s, uint32_t children_per_row, uint64_t *pm, uint64_t *ps) {
    const uint32_t parents_per_row = children_per_row / 2;
    for (uint32_t r = 0; r < parents_per_row; ++r)
        for (uint32_t c = 0; c < parents_per_row; ++c) {
            // With 8 children per row, the parent at row 1, column 2 has i0 = 20 and i1 = 28, so
            // it averages children 20, 21, 28 and 29.
            const uint32_t i0 = 2 * r * children_per_row + 2 * c;
            const uint32_t i1 = i0 + children_per_row;
            pm[r * parents_per_row + c] = (m[i0] + m[i0 + 1] + m[i1] + m[i1 + 1]) >> 2;
            ps[r * parents_per_row + c] = (s[i0] + s[i0 + 1] + s[i1] + s[i1 + 1]) >> 2;
        }
}

// Mean square minus squared mean, both with 16 fractional bits, which the shift drops. A block
// half 100 and half 110 has 11050 - 105 * 105 = 25. The variance of 8-bit samples is at most about
// 16256, so it fits 16 bits.
uint16_t variance_of(uint64_t m, uint64_t s) { return (uint16_t)((s - m * m) >> 16); }

} // namespace

// The 85 results run from large to small, in raster order within a size: [0] is the 64x64 block,
// [1..4] the 32x32, [5..20] the 16x16 and [21..84] the 8x8 blocks. Just the 8x8 level reads
// samples; the larger sizes are merged from it.
extern "C" void compute_b64_variances(const uint8_t *block, uint32_t stride, uint8_t subsampled,
                                      uint16_t variance[85]) {
    uint64_t m8[64], s8[64], m16[16], s16[16], m32[4], s32[4], m64, s64;
    for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t *row = block + 8 * r * stride;
        if (subsampled) {
            ryx_compute_interm_var_four8x8(row, (uint16_t)stride, m8 + 8 * r, s8 + 8 * r);
            ryx_compute_interm_var_four8x8(row + 32, (uint16_t)stride, m8 + 8 * r + 4, s8 + 8 * r + 4);
        } else {
            for (uint32_t c = 0; c < 8; ++c) {
                m8[8 * r + c] = ryx_compute_mean_8x8(row + 8 * c, stride, 8, 8);
                s8[8 * r + c] = ryx_compute_mean_square_values_8x8(row + 8 * c, stride, 8, 8);
            }
        }
    }
    // Means and mean squares are merged, not variances, because averaging the children's variances
    // would lose the differences between their means.
    merge_level(m8, s8, 8, m16, s16);
    merge_level(m16, s16, 4, m32, s32);
    merge_level(m32, s32, 2, &m64, &s64);
    variance[0] = variance_of(m64, s64);
    for (uint32_t i = 0; i < 4; ++i) variance[1 + i] = variance_of(m32[i], s32[i]);
    for (uint32_t i = 0; i < 16; ++i) variance[5 + i] = variance_of(m16[i], s16[i]);
    for (uint32_t i = 0; i < 64; ++i) variance[21 + i] = variance_of(m8[i], s8[i]);
}

extern "C" uint64_t compute_region_histograms(const uint8_t *plane, uint32_t stride, uint32_t width, uint32_t height,
                                              uint32_t columns, uint32_t rows, uint32_t step,
                                              uint32_t *const *histograms, uint64_t *means) {
    // Regions are cut as in detect_scene_change, with the remainder going to the last row and
    // column; the two have to agree, as the thresholds there follow from the region areas.
    const uint32_t region_w = width / columns, region_h = height / rows;
    uint64_t       total    = 0;
    for (uint32_t ri = 0; ri < rows; ++ri) {
        const uint32_t y0 = ri * region_h, h = ri == rows - 1 ? height - y0 : region_h;
        for (uint32_t rj = 0; rj < columns; ++rj) {
            const uint32_t x0 = rj * region_w, w = rj == columns - 1 ? width - x0 : region_w;
            uint32_t      *hist = histograms[ri * columns + rj];
            memset(hist, 0, 256 * sizeof(*hist));
            uint64_t sum = 0;
            for (uint32_t y = y0; y < y0 + h; y += step)
                for (uint32_t x = x0; x < x0 + w; x += step) {
                    const uint8_t v = plane[y * stride + x];
                    ++hist[v];
                    sum += v;
                }
            const uint64_t n      = (uint64_t)w * h;
            // Each sample read stands for step x step samples, so the sum is scaled up before it
            // is divided by the full area: step 4 reads about one in 16 and multiplies by 16.
            const uint64_t scaled = (uint64_t)step * step * sum;
            means[ri * columns + rj] = n ? ((scaled + n / 2) / n) & 0xFF : 0;
            total += scaled;
            // Bins are scaled in the same way, so that both steps give counts of similar size. The
            // further factor of 16 matches the sixteenth picture, where one sample covers 4x4 of
            // the input: step 1 adds 16 per sample and step 4 adds 256.
            for (uint32_t b = 0; b < 256; ++b) hist[b] *= step * step * 16;
        }
    }
    return width && height ? total / ((uint64_t)width * height) : 0;
}

namespace {

// Per-pixel variance of the 16x16 area at `p` against a flat 128, rounded to `log2_count` bits.
uint32_t per_pixel_variance(const uint8_t *p, uint32_t stride, uint32_t log2_count) {
    static const uint8_t flat[16 * 16] = {
#define R16 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128
        R16, R16, R16, R16, R16, R16, R16, R16, R16, R16, R16, R16, R16, R16, R16, R16
#undef R16
    };
    uint32_t sse;
    // Subtracting a constant block shifts the mean but not the variance, so this is the area's own
    // variance. The kernel returns it summed over 256 samples, which a log2_count of 8 turns into
    // a rounded per-pixel value.
    const uint32_t v = ryx_aom_variance16x16(p, (int32_t)stride, flat, 16, &sse);
    return (v + (1u << (log2_count - 1))) >> log2_count;
}

// Blocks of `size` fully inside the plane with 2..4 distinct values, and those of them
// whose per-pixel variance is above `threshold`.
void count_few_colour_blocks(const uint8_t *plane, uint32_t stride, uint32_t width, uint32_t height, uint32_t size,
                             uint32_t log2_count, uint32_t threshold, uint64_t *c1, uint64_t *c2) {
    int32_t hist[256];
    *c1 = *c2 = 0;
    // Blocks that would cross the right or bottom edge are left out, so a plane smaller than one
    // block gives two zero counts.
    for (uint32_t y = 0; y + size <= height; y += size)
        for (uint32_t x = 0; x + size <= width; x += size) {
            const uint8_t *p = plane + y * stride + x;
            const int32_t  n = count_colors_lbd(p, (int32_t)stride, (int32_t)size, (int32_t)size, hist);
            // A single value means a flat block, which says nothing about screen content. The
            // second count is a subset of the first.
            if (n > 1 && n <= 4) {
                ++*c1;
                if (per_pixel_variance(p, stride, log2_count) > threshold)
                    ++*c2;
            }
        }
}

} // namespace

extern "C" void detect_screen_content(const uint8_t *plane, uint32_t stride, uint32_t width, uint32_t height,
                                      uint8_t classes[5]) {
    uint64_t       c1, c2, d1, d2;
    const uint64_t a = (uint64_t)width * height;
    count_few_colour_blocks(plane, stride, width, height, 16, 8, 0, &c1, &c2);
    // The factors weigh block area against picture area. For 16x16 blocks 2560 is 256 * 10, so
    // more than a tenth of the picture must be few-colour blocks: at 1920x1080, at least 811 of
    // them. The 3072 below asks for more than a twelfth.
    classes[0] = a < 2560 * c1;
    classes[1] = classes[0] && a < 3072 * c2;
    if (classes[1]) {
        classes[2] = classes[3] = 1;
    } else {
        // Here more than 40 percent must be few-colour blocks and more than a thirtieth must also
        // have variance. The next class asks for an eighth and a fiftieth.
        classes[2] = 4 * a < 2560 * c1 && a < 7680 * c2;
        classes[3] = a < 2048 * c1 && a < 12800 * c2;
    }
    // A second pass with 8x8 blocks and a variance threshold of 16 decides the last class alone;
    // it asks for more than an eighteenth and a twentieth of the area.
    count_few_colour_blocks(plane, stride, width, height, 8, 6, 16, &d1, &d2);
    classes[4] = a < 1152 * d1 && a < 1280 * d2;
}

namespace {

uint8_t *origin(const UdPictureBufferDesc *p) { return p->plane_y + (size_t)p->origin_y * p->stride_y + p->origin_x; }

void pad_picture_border(UdPictureBufferDesc *p) {
    ryx_aom_generate_padding(p->plane_y, p->stride_y, p->width, p->height, p->origin_x, p->origin_y);
}

} // namespace

extern "C" void input_alignment_pads(const SequenceControlSet *scs, const UdPictureBufferDesc *pic, uint32_t *right,
                                     uint32_t *bottom) {
    // The pads belong to the full input size, so a picture of another size, such as a resized one,
    // gets none.
    const bool input_size = pic->width == scs->max_input_luma_width && pic->height == scs->max_input_luma_height;
    *right                = input_size ? scs->max_input_pad_right : 0;
    *bottom               = input_size ? scs->max_input_pad_bottom : 0;
}

extern "C" void pad_input_picture(const SequenceControlSet *scs, UdPictureBufferDesc *input) {
    uint32_t pr, pb;
    input_alignment_pads(scs, input, &pr, &pb);
    const uint32_t ssx = scs->subsampling_x, ssy = scs->subsampling_y;
    const uint32_t w = input->width, h = input->height;
    // The picture size already includes the alignment pads, so the real content is w - pr by h -
    // pb. The pads are filled from its edge first, because the border made further down repeats
    // the outermost columns and rows of the aligned size.
    ryx_aom_pad_right_bottom(origin(input), input->stride_y, w - pr, h - pb, pr, pb);
    const bool     chroma = input->plane_cb && input->plane_cr;
    // Chroma of an odd size (a resized reconstruction) keeps its last column and row.
    const uint32_t cw = (w + ssx) >> ssx, ch = (h + ssy) >> ssy, cox = input->origin_x >> ssx,
                   coy = input->origin_y >> ssy;
    // The real chroma size is rounded up before the pad is derived: with w = 1368, pr = 2 and
    // halved chroma, cw is 684 and cw_real 683, which leaves one column to fill.
    const uint32_t cw_real = (w - pr + ssx) >> ssx, ch_real = (h - pb + ssy) >> ssy;
    if (chroma) {
        for (uint8_t *plane : {input->plane_cb, input->plane_cr})
            ryx_aom_pad_right_bottom(plane + (size_t)coy * input->stride_cb + cox, input->stride_cb, cw_real, ch_real,
                                     cw - cw_real, ch - ch_real);
    }
    // The 2-bit planes hold the low bits of deeper samples and need the same padding as the 8-bit
    // ones, or the two parts of a padded sample would not belong together.
    const bool deep = scs->encoder_bit_depth > 8 && input->plane_2bit_y;
    if (deep) {
        // 2-bit strides count samples: four to a byte.
        pad_compressed_2bit_plane(input->plane_2bit_y + (size_t)input->origin_y * (input->stride_2bit_y / 4) +
                                      input->origin_x / 4,
                                  input->stride_2bit_y / 4, w - pr, h - pb, pr, pb);
        if (chroma && input->plane_2bit_cb && input->plane_2bit_cr)
            for (uint8_t *plane : {input->plane_2bit_cb, input->plane_2bit_cr})
                pad_compressed_2bit_plane(plane + (size_t)coy * (input->stride_2bit_cb / 4) + cox / 4,
                                          input->stride_2bit_cb / 4, cw_real, ch_real, cw - cw_real, ch - ch_real);
    }
    // The border is made from the aligned size, after the pads inside the picture hold their final
    // values.
    ryx_aom_generate_padding(input->plane_y, input->stride_y, w, h, input->origin_x, input->origin_y);
    if (deep)
        ryx_aom_generate_padding_compressed_10bit(input->plane_2bit_y, input->stride_2bit_y / 4, w, h,
                                                  input->origin_x, input->origin_y);
    if (chroma) {
        ryx_aom_generate_padding(input->plane_cb, input->stride_cb, cw, ch, cox, coy);
        ryx_aom_generate_padding(input->plane_cr, input->stride_cr, cw, ch, cox, coy);
        if (deep && input->plane_2bit_cb && input->plane_2bit_cr) {
            ryx_aom_generate_padding_compressed_10bit(input->plane_2bit_cb, input->stride_2bit_cb / 4, cw, ch, cox,
                                                      coy);
            ryx_aom_generate_padding_compressed_10bit(input->plane_2bit_cr, input->stride_2bit_cr / 4, cw, ch, cox,
                                                      coy);
        }
    }
}

extern "C" void build_decimated_pictures(PictureParentControlSet *ppcs, UdPictureBufferDesc *input,
                                         UdPictureBufferDesc *quarter, UdPictureBufferDesc *sixteenth) {
    // Requests: [0] any, [1] sixteenth, [2] quarter, for motion search and filtering.
    const uint8_t *me = ppcs->pd_signals.me_decimation, *tf = ppcs->pd_signals.tf_decimation;
    // Entry 0 gates the other two: without it in either set, the sizes requested in entries 1 and
    // 2 are not made.
    if (!me[0] && !tf[0])
        return;
    decimate_luma_pictures(input, quarter, sixteenth, me[2] || tf[2], me[1] || tf[1]);
}

extern "C" void decimate_luma_pictures(const UdPictureBufferDesc *input, UdPictureBufferDesc *quarter,
                                       UdPictureBufferDesc *sixteenth, uint8_t want_quarter, uint8_t want_sixteenth) {
    if (want_quarter && quarter) {
        downsample_2d(origin(input), input->stride_y, input->width, input->height, origin(quarter), quarter->stride_y,
                      2);
        pad_picture_border(quarter);
    }
    if (want_sixteenth && sixteenth) {
        // The sixteenth picture is built from the quarter one if that was made in this call, which
        // averages all 16 samples of a cell. Otherwise step 4 reads the middle four samples of
        // each input cell, so the two ways can differ in value.
        if (want_quarter && quarter)
            downsample_2d(origin(quarter), quarter->stride_y, quarter->width, quarter->height, origin(sixteenth),
                          sixteenth->stride_y, 2);
        else
            downsample_2d(origin(input), input->stride_y, input->width, input->height, origin(sixteenth),
                          sixteenth->stride_y, 4);
        // Motion searches such as pair_analysis_segment place their windows partly in this border.
        pad_picture_border(sixteenth);
    }
}

namespace {

void estimate_film_grain(const SequenceControlSet *scs, PictureParentControlSet *ppcs, UdPictureBufferDesc *input) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.fgs_table) {
        // The table replaces all grain parameters, so the picture's own seed is saved around the
        // copy. A given table also takes precedence over estimating grain from the picture.
        const uint16_t seed                 = ppcs->film_grain_params.random_seed;
        ppcs->film_grain_params             = *c.fgs_table;
        ppcs->film_grain_params.random_seed = seed;
        ppcs->film_grain_params.apply_grain = 1;
        return;
    }
    if (!c.film_grain_denoise_strength)
        return;
    // Cleared before the model is allocated, so a failed allocation leaves the picture without
    // grain instead of with old parameters.
    ppcs->film_grain_params.apply_grain = 0;
    DenoiseAndModel *model = static_cast<DenoiseAndModel *>(ryx_calloc(1, sizeof(DenoiseAndModel)));
    if (!model) {
        RYX_ALLOC_FAILED();
        return;
    }
    DenoiseAndModelInitData init{};
    init.noise_level          = (uint16_t)c.film_grain_denoise_strength;
    init.bit_depth            = scs->encoder_bit_depth;
    init.encoder_color_format = scs->encoder_color_format;
    init.width                = input->width;
    init.height               = input->height;
    init.stride_y             = input->stride_y;
    init.stride_cb            = input->stride_cb;
    init.stride_cr            = input->stride_cr;
    init.denoise_apply        = c.film_grain_denoise_apply;
    if (ryx_aom_denoise_and_model_ctor(model, &init) == UD_ErrorNone)
        ryx_aom_denoise_and_model_run(model, input, &ppcs->film_grain_params, scs->encoder_bit_depth > 8);
    // Also reached when construction failed, so that whatever the model already owns is released.
    // The zeroed allocation makes the pointer test valid even if the constructor did not set it.
    if (model->destructor)
        model->destructor(model);
    ryx_free(model);
}

// 4:2:2 and 4:4:4 input: every other chroma row (and column for 4:4:4) into the working picture.
void build_420_picture(const SequenceControlSet *scs, PictureParentControlSet *ppcs, UdPictureBufferDesc *input) {
    // The working picture is then the input itself, not a copy, so writing to one changes the
    // other.
    if (scs->encoder_color_format <= 1 || !ppcs->chroma_downsampled_picture) { // 4:0:0 and 4:2:0
        ppcs->chroma_downsampled_picture = input;
        return;
    }
    UdPictureBufferDesc *out = ppcs->chroma_downsampled_picture;
    // Luma is shared with the input, and just the chroma planes are written here.
    out->plane_y             = input->plane_y;
    // 4:4:4 chroma has full width and drops every other column; 4:2:2 chroma already has half the
    // width and loses rows only.
    const uint32_t step_x    = scs->encoder_color_format == 3 ? 2 : 1;
    // The sizes include the border on both sides and the copy starts at the top of the planes, so
    // the input's padding is carried over. The input therefore has to be padded before.
    const uint32_t rows = (input->height + input->origin_y * 2) / 2, cols = (input->width + input->origin_x * 2) / 2;
    for (int plane = 0; plane < 2; ++plane) {
        const uint8_t *src = plane ? input->plane_cr : input->plane_cb;
        uint8_t       *dst = plane ? out->plane_cr : out->plane_cb;
        const uint32_t ss  = plane ? input->stride_cr : input->stride_cb;
        const uint32_t ds  = plane ? out->stride_cr : out->stride_cb;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < cols; ++x) dst[y * ds + x] = src[2 * y * ss + step_x * x];
    }
}

void compute_histograms(const SequenceControlSet *scs, PictureParentControlSet *ppcs, const UdPictureBufferDesc *input,
                        const UdPictureBufferDesc *sixteenth) {
    // An average of 256 lies outside the range of 8-bit samples and so marks a picture without
    // histograms.
    if (!scs->calc_hist || !ppcs->picture_histogram[0][0] || !sixteenth) {
        ppcs->average_intensity = 256;
        return;
    }
    // Inputs narrower or lower than 64 samples have a single region in that direction.
    const uint32_t columns = input->width < 64 ? 1 : HISTOGRAM_REGIONS;
    const uint32_t rows    = input->height < 64 ? 1 : HISTOGRAM_REGIONS;
    uint32_t      *bins[HISTOGRAM_REGIONS * HISTOGRAM_REGIONS];
    uint64_t       means[HISTOGRAM_REGIONS * HISTOGRAM_REGIONS] = {};
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j) bins[i * columns + j] = ppcs->picture_histogram[i][j];
    // Scene-change detection compares the histograms closely and gets all samples; otherwise every
    // fourth row and column is enough.
    const uint32_t step     = scs->static_config.scene_change_detection ? 1 : 4;
    ppcs->average_intensity = compute_region_histograms(origin(sixteenth), sixteenth->stride_y, sixteenth->width,
                                                        sixteenth->height, columns, rows, step, bins, means);
    // The results are packed by the columns in use, while the picture's array has a fixed row
    // length of HISTOGRAM_REGIONS, so with one column region 1 goes to entry HISTOGRAM_REGIONS.
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j)
            ppcs->region_mean_intensity[i * HISTOGRAM_REGIONS + j] = means[i * columns + j];
}

void compute_variances(const SequenceControlSet *scs, PictureParentControlSet *ppcs, const UdPictureBufferDesc *input) {
    // Set first, so that a picture whose statistics are not needed or not available reports 0.
    ppcs->average_b64_variance = 0;
    if (!scs->picture_statistics_needed || !ppcs->variance || !ppcs->b64_geom || !ppcs->b64_total_count)
        return;
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    const bool                      all = c.enable_adaptive_quantization == 1 || c.variance_octile;
    uint64_t                        sum = 0;
    for (uint32_t b = 0; b < ppcs->b64_total_count; ++b) {
        const B64Geometry &g = ppcs->b64_geom[b];
        uint16_t           v[85];
        // Blocks at the right and bottom edges read into the padding made above.
        compute_b64_variances(origin(input) + (size_t)g.y * input->stride_y + g.x, input->stride_y, 1, v);
        // Without adaptive quantization mode 1 or the variance octile, just the 64x64 value is
        // stored and the other 84 entries are not written here, so readers of the smaller sizes
        // depend on these settings.
        memcpy(ppcs->variance[b], v, (all ? 85 : 1) * sizeof(uint16_t));
        sum += v[0];
    }
    ppcs->average_b64_variance = sum / ppcs->b64_total_count;
}

void decide_screen_content(const SequenceControlSet *scs, PictureParentControlSet *ppcs,
                           const UdPictureBufferDesc *input) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.level_of_parallelism == 1) // picture decision decides it then
        return;
    uint8_t classes[5];
    // Any mode but 2 is itself the answer and is copied to all five classes. Mode 2 looks at the
    // samples, except above resolution class 4, where the classes are set to 0.
    if (c.screen_content_mode != 2)
        memset(classes, (uint8_t)c.screen_content_mode, sizeof classes);
    else if (scs->input_resolution > 4)
        memset(classes, 0, sizeof classes);
    else
        detect_screen_content(origin(input), input->stride_y, input->width, input->height, classes);
    ppcs->sc_content_detected = classes[0];
    ppcs->sc_class1           = classes[1];
    ppcs->sc_class2           = classes[2];
    ppcs->sc_class3           = classes[3];
    ppcs->sc_class4           = classes[4];
}

} // namespace

// An overlay picture has its unscaled input recorded but goes through no padding or analysis here.
extern "C" void analyse_picture(PictureParentControlSet *ppcs) {
    ppcs->unscaled_input_picture = ppcs->enhanced_picture;
    if (ppcs->is_overlay)
        return;
    analyse_picture_content(ppcs);
}

// Preparation comes first because the variances of edge blocks read the padding it makes.
extern "C" void analyse_picture_content(PictureParentControlSet *ppcs) {
    prepare_input_picture(ppcs);
    analyse_pa_reference(ppcs);
}

extern "C" void prepare_input_picture(PictureParentControlSet *ppcs) {
    const SequenceControlSet *scs   = ppcs->scs;
    UdPictureBufferDesc      *input = ppcs->enhanced_picture;
    ppcs->unscaled_input_picture    = input;
    if (!input)
        return;
    pad_input_picture(scs, input);
    estimate_film_grain(scs, ppcs, input);
    build_420_picture(scs, ppcs, input);
}

extern "C" void analyse_pa_reference(PictureParentControlSet *ppcs) {
    const SequenceControlSet *scs   = ppcs->scs;
    UdPictureBufferDesc      *input = ppcs->enhanced_picture;
    PaReferenceObject        *pa    = ppcs->pa_reference_picture_wrapper
                                          ? static_cast<PaReferenceObject *>(ppcs->pa_reference_picture_wrapper->payload)
                                          : nullptr;
    // A picture without a reference object keeps its earlier statistics, as nothing below is then
    // run.
    if (!input || !pa)
        return;
    pa->picture_number = ppcs->picture_number;
    // The smaller pictures are made before the histograms, which read the sixteenth one.
    build_decimated_pictures(ppcs, pa->input_padded_picture, pa->quarter_downsampled_picture,
                             pa->sixteenth_downsampled_picture);
    compute_histograms(scs, ppcs, input, pa->sixteenth_downsampled_picture);
    compute_variances(scs, ppcs, pa->input_padded_picture);
    // Copied after compute_histograms has set it, so the reference object also receives the 256
    // that marks a missing average.
    pa->average_intensity = ppcs->average_intensity;
    decide_screen_content(scs, ppcs, pa->input_padded_picture);
}
