/*
 * Film-grain synthesis on the application's copy of a reconstructed picture,
 * exactly as an AV1 decoder adds grain to its output: auto-regressive grain
 * templates, piecewise-linear scaling, 32x32 luma blocks at random template
 * offsets and blending across block seams. The picture is walked one 32-row
 * stripe at a time; only the stripe's noise and the two rows a stripe hands
 * to the next one are kept.
 */
#include "filters/film_grain.h"

#include <string.h>

#include "common/av1_tables.h"
#include "base/mem_utils.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"

namespace {

/* Luma template: 3 rows/columns of auto-regression margin plus 6 of offset
 * range around the 64x64 area blocks are taken from. */
constexpr int kLumaTplRows = 73;
// The farthest block starts at 9 + 2 * 15 = 39 and spans 34, so it reads up to index 72: exactly
// the last template row, and short of the three right margin columns 79..81, which the
// auto-regression leaves unfiltered.
constexpr int kLumaTplCols = 82;
constexpr int kStripeRows  = 34; /* 32 rows plus the two blended into the next stripe */

// Inclusive range of a signed grain value: -128..127 at 8 bits, -512..511 at 10 bits. Filtering
// and seam blending clamp to it.
struct GrainBounds {
    int32_t min;
    int32_t max;
};

// Buffers of one add_film_grain call, obtained together by grain_alloc_work and released by
// grain_free_work. Plane index 0 is luma, while chroma_tpl counts from 0 for Cb.
struct GrainWork {
    int32_t *luma_tpl;
    int32_t *chroma_tpl[2];
    int32_t *stripe[3]; /* kStripeRows >> ss rows of stripe_w[p] noise values */
    int32_t *tail[3]; /* the previous stripe's rows 32.. (chroma 32 >> ss_y ..) */
    // Serves as the row stride of both stripe[p] and tail[p]. It is rounded up to whole blocks
    // plus the overlap, so it can exceed the plane width.
    int32_t  stripe_w[3];
    int32_t  chroma_tpl_rows;
    int32_t  chroma_tpl_cols;
};

inline int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Arithmetic right shift of a possibly negative value, rounding to nearest. */
inline int32_t round_shift(int32_t v, int n) { return n == 0 ? v : (v + (1 << (n - 1))) >> n; }

/* The 16-bit linear-feedback generator: one step per draw of n bits. */
int32_t grain_random_bits(uint16_t *reg, int n) {
    const uint32_t r   = *reg;
    // Bits 0, 1, 3 and 12 are combined into the new top bit. A register of 1 becomes 0x8000, and a
    // draw of 8 bits then returns 128. A register of 0 stays 0.
    const uint32_t bit = (r ^ (r >> 1) ^ (r >> 3) ^ (r >> 12)) & 1u;
    const uint32_t nr  = (r >> 1) | (bit << 15);
    *reg               = (uint16_t)nr;
    // The draw takes the top n bits of the updated register, not of the old one.
    return (int32_t)((nr >> (16 - n)) & ((1u << n) - 1u));
}

/* Seed of the 32-row luma stripe that holds row y. */
uint16_t grain_seed_stripe(uint16_t seed, int32_t luma_row) {
    // Luma row 32 gives n = 1: the high byte is XORed with 37 + 178 = 215 and the low byte with
    // (173 + 105) & 255 = 22. The sequence of a stripe therefore depends on its position alone,
    // not on the draws of earlier stripes.
    const uint32_t n = (uint32_t)luma_row >> 5;
    return (uint16_t)(seed ^ (((n * 37u + 178u) & 255u) << 8) ^ ((n * 173u + 105u) & 255u));
}

// Draws one 11-bit table index (0..2047) per entry in row order, margins included. Changing the
// order or the number of draws changes the whole pattern and breaks the match with a decoder.
void fill_gaussian(int32_t *tpl, int rows, int cols, uint16_t *reg, int shift) {
    for (int i = 0; i < rows * cols; ++i)
        tpl[i] = round_shift(Gaussian_Sequence[grain_random_bits(reg, 11)], shift);
}

// Fills the template with white noise, then filters it in place. The filter reads the rows above
// and the entries to the left, which already hold their final values, so rows must run downwards
// and columns rightwards.
void grain_make_luma_template(const FilmGrainParams *p, uint16_t *reg, int32_t *tpl, GrainBounds b) {
    // At 8 bits with grain_scale_shift 0 the table values are shifted right by 4, at 10 bits by 2.
    // At 12 bits the shift can be 0, which round_shift handles separately.
    const int shift = 12 - (int)p->bit_depth + p->grain_scale_shift;
    fill_gaussian(tpl, kLumaTplRows, kLumaTplCols, reg, shift);
    const int lag = p->ar_coeff_lag;
    // The margin of 3 rows above and 3 columns on either side keeps the largest lag, 3, inside the
    // template. Margin entries keep their unfiltered noise.
    for (int row = 3; row < kLumaTplRows; ++row)
        for (int col = 3; col < kLumaTplCols - 3; ++col) {
            int32_t sum = 0;
            int     k   = 0;
            // The inner condition stops the row dy = 0 just before the centre, so k runs over 2 *
            // lag * (lag + 1) coefficients: 24 for lag 3, none for lag 0.
            for (int dy = -lag; dy <= 0; ++dy)
                for (int dx = -lag; dx <= lag && !(dy == 0 && dx == 0); ++dx)
                    sum += p->ar_coeffs_y[k++] * tpl[(row + dy) * kLumaTplCols + col + dx];
            int32_t &g = tpl[row * kLumaTplCols + col];
            g          = clamp32(g + round_shift(sum, p->ar_coeff_shift), b.min, b.max);
        }
}

// Builds both chroma templates in one pass, after the luma template, because each filtered chroma
// value also takes in the luma grain at the same place.
void grain_make_chroma_templates(const FilmGrainParams *p, GrainWork *w, int ss_x, int ss_y, GrainBounds b) {
    const int rows  = w->chroma_tpl_rows;
    const int cols  = w->chroma_tpl_cols;
    const int shift = 12 - (int)p->bit_depth + p->grain_scale_shift;
    // A plane gets grain when it has scaling points of its own or borrows the luma scaling. The
    // same test sets NoiseSettings::apply, and the two must agree.
    const int used[2] = {p->num_cb_points > 0 || p->chroma_scaling_from_luma,
                         p->num_cr_points > 0 || p->chroma_scaling_from_luma};
    static const uint16_t seed_xor[2] = {0xB524, 0x49D8};
    for (int c = 0; c < 2; ++c) {
        if (used[c]) {
            // Each chroma plane starts from its own seed, so its noise doesn't depend on how many
            // numbers the luma template drew.
            uint16_t reg = (uint16_t)(p->random_seed ^ seed_xor[c]);
            fill_gaussian(w->chroma_tpl[c], rows, cols, &reg, shift);
        } else {
            // The filter loop below still reads the template of an unused plane, so it has to hold
            // defined values.
            memset(w->chroma_tpl[c], 0, sizeof(int32_t) * rows * cols);
        }
    }
    const int      lag       = p->ar_coeff_lag;
    const int32_t *coeffs[2] = {p->ar_coeffs_cb, p->ar_coeffs_cr};
    for (int row = 3; row < rows; ++row)
        for (int col = 3; col < cols - 3; ++col) {
            int32_t sum[2] = {0, 0};
            int     k      = 0;
            for (int dy = -lag; dy <= 0; ++dy)
                for (int dx = -lag; dx <= lag; ++dx) {
                    if (dy == 0 && dx == 0) {
                        // At the centre, k has reached the one extra chroma coefficient, which
                        // weights the luma grain. Without luma points there is no such coefficient
                        // to apply.
                        if (p->num_y_points > 0) {
                            // Maps past the margins: with 4:2:0, chroma row 10 takes luma rows 17
                            // and 18. The last filtered chroma entry, row 37 and column 40,
                            // reaches luma row 72 and column 78, still inside the template.
                            const int ly = ((row - 3) << ss_y) + 3;
                            const int lx = ((col - 3) << ss_x) + 3;
                            int32_t   l  = 0;
                            for (int i = 0; i <= ss_y; ++i)
                                for (int j = 0; j <= ss_x; ++j)
                                    l += w->luma_tpl[(ly + i) * kLumaTplCols + lx + j];
                            // Averages 4 luma values for 4:2:0 and 2 for 4:2:2; for 4:4:4 the
                            // shift is 0 and the single value passes through.
                            l = round_shift(l, ss_x + ss_y);
                            for (int c = 0; c < 2; ++c)
                                sum[c] += coeffs[c][k] * l;
                        }
                        // Leaves the dx loop at the centre. As dy = 0 is the last row, this ends
                        // the neighbourhood, and entries not yet filtered are never read.
                        break;
                    }
                    for (int c = 0; c < 2; ++c)
                        sum[c] += coeffs[c][k] * w->chroma_tpl[c][(row + dy) * cols + col + dx];
                    ++k;
                }
            for (int c = 0; c < 2; ++c) {
                if (!used[c])
                    continue;
                int32_t &g = w->chroma_tpl[c][row * cols + col];
                g          = clamp32(g + round_shift(sum[c], p->ar_coeff_shift), b.min, b.max);
            }
        }
}

/* Piecewise-linear scaling function of up to n points; zero without points. */
void grain_build_scaling_lookup(const int32_t (*points)[2], int n, int32_t lut[256]) {
    memset(lut, 0, sizeof(int32_t) * 256);
    if (n <= 0)
        return;
    // Intensities below the first point take its value, and those from the last point up to 255
    // take the last one's. A single point thus gives a constant table.
    for (int x = 0; x < points[0][0]; ++x)
        lut[x] = points[0][1];
    for (int i = 0; i + 1 < n; ++i) {
        // Needs strictly increasing intensities: dx is a divisor below, and points_problem rejects
        // equal or falling ones.
        const int32_t dy    = points[i + 1][1] - points[i][1];
        const int32_t dx    = points[i + 1][0] - points[i][0];
        // The slope in 16.16 fixed point, from a rounded reciprocal of dx. From (0, 20) to (10,
        // 40) it is 20 * 6554 = 131080, so entry 3 is 20 + ((32768 + 393240) >> 16) = 26. Dividing
        // directly would round differently from AV1.
        const int64_t delta = (int64_t)dy * ((65536 + (dx >> 1)) / dx);
        for (int32_t t = 0; t < dx; ++t)
            lut[points[i][0] + t] = points[i][1] + (int32_t)((0x8000 + t * delta) >> 16);
    }
    for (int x = points[n - 1][0]; x < 256; ++x)
        lut[x] = points[n - 1][1];
}

/* The scaling at intensity v of a sample of bit depth bd, interpolating between entries above 8 bits. */
int32_t grain_scaling_lookup_value(const int32_t lut[256], int32_t v, int bd) {
    if (bd == 8)
        return lut[v];
    // At 10 bits, v = 514 gives x = 128 and remainder 2, halfway to the next entry: with entries
    // 40 and 44 the result is 42.
    const int     shift = bd - 8;
    const int32_t x     = v >> shift;
    // The last entry has no successor; interpolating here would read lut[256].
    if (x == 255)
        return lut[x];
    return lut[x] + round_shift((lut[x + 1] - lut[x]) * (v & ((1 << shift) - 1)), shift);
}

/* Blends `count` values across a seam into `out`: `a` the earlier block's grain
 * (left or top), `b` the new block's; steps cross the seam. Subsampled chroma
 * has a one-sample seam. */
void grain_blend_seam(const int32_t *a, int32_t a_step, const int32_t *b, int32_t b_step, int32_t *out,
                      int32_t out_step, int count, GrainBounds bd) {
    // Each output depends only on the inputs at its own position, so out may be a or b. The
    // vertical seam writes over a, the horizontal one over b.
    if (count == 2) {
        const int32_t a1 = a[a_step], b1 = b[b_step];
        // The squares of the weights add up to about 32 * 32 (27 * 27 + 17 * 17 = 1018), which
        // keeps the strength of two independent grains about unchanged. The weights themselves add
        // up to 44, more than 32, so the result can leave the grain range and needs the clamp.
        out[0]        = clamp32(round_shift(27 * a[0] + 17 * b[0], 5), bd.min, bd.max);
        out[out_step] = clamp32(round_shift(17 * a1 + 27 * b1, 5), bd.min, bd.max);
    } else if (count == 1) {
        // The single-sample seam follows the same idea with nearly equal weights: 23 * 23 + 22 *
        // 22 = 1013.
        out[0] = clamp32(round_shift(23 * a[0] + 22 * b[0], 5), bd.min, bd.max);
    }
}

/* Left seam of a block inside a stripe: the stripe's columns (the previous
 * block's right edge) against the block's first template columns, per row. */
void grain_blend_vertical_seam(int32_t *stripe, int32_t stripe_stride, const int32_t *tpl, int32_t tpl_stride,
                               int rows, int count, GrainBounds bd) {
    for (int i = 0; i < rows; ++i)
        grain_blend_seam(stripe + i * stripe_stride, 1, tpl + i * tpl_stride, 1, stripe + i * stripe_stride, 1, count,
                         bd);
}

/* Top seam of a stripe: its first rows against the previous stripe's tail. */
void grain_blend_horizontal_seam(const int32_t *tail, int32_t *rows, int cols, int32_t stride, int count,
                                 GrainBounds bd) {
    for (int j = 0; j < cols; ++j)
        grain_blend_seam(tail + j, stride, rows + j, stride, rows + j, stride, count, bd);
}

/* Copies h rows of w grain values. */
void grain_copy_area(const int32_t *src, int32_t src_stride, int32_t *dst, int32_t dst_stride, int w, int h) {
    for (int i = 0; i < h; ++i) {
        // Uses plain memcpy while the ryx_memcpy pointer is not set.
        if (ryx_memcpy)
            ryx_memcpy(dst + i * dst_stride, src + i * src_stride, sizeof(int32_t) * w);
        else
            memcpy(dst + i * dst_stride, src + i * src_stride, sizeof(int32_t) * w);
    }
}

// Everything grain_add_noise_rows needs, worked out once per picture. Arrays of 3 are indexed by
// plane, arrays of 2 by chroma plane starting at Cb.
struct NoiseSettings {
    int32_t lut[3][256];
    int32_t bit_depth; /* of the lookups: 8 for 8-bit samples */
    int32_t scaling_shift;
    int32_t round;
    int32_t luma_min, luma_max, chroma_min, chroma_max;
    int32_t mult[2], luma_mult[2], offset[2]; /* offsets already scaled to the bit depth */
    int32_t sample_max;
    int     apply[3];
};

/* Adds a stripe's noise to `rows` picture rows of one plane. Chroma reads the
 * co-located luma before luma grain is added, so chroma rows go first. */
template <class Pixel>
void grain_add_noise_rows(const NoiseSettings &s, int plane, Pixel *dst, int32_t dst_stride, const Pixel *luma,
                          int32_t luma_stride, int32_t luma_w, const int32_t *noise, int32_t noise_stride, int rows,
                          int cols, int ss_x, int ss_y) {
    for (int i = 0; i < rows; ++i) {
        Pixel         *d = dst + (ptrdiff_t)i * dst_stride;
        const int32_t *n = noise + (ptrdiff_t)i * noise_stride;
        if (plane == 0) {
            for (int j = 0; j < cols; ++j) {
                const int32_t v     = d[j];
                const int32_t scale = grain_scaling_lookup_value(s.lut[0], v, s.bit_depth);
                // The noise is scaled by the table value and rounded: scale 64, noise -20 and
                // shift 8 give (-1280 + 128) >> 8 = -5.
                d[j] = (Pixel)clamp32(v + ((scale * n[j] + s.round) >> s.scaling_shift), s.luma_min, s.luma_max);
            }
            continue;
        }
        const int    c = plane - 1;
        // rows and i count chroma rows here, so with vertical subsampling each one steps two luma
        // rows and uses the upper.
        const Pixel *l = luma + (ptrdiff_t)(i << ss_y) * luma_stride;
        for (int j = 0; j < cols; ++j) {
            const int32_t lx  = j << ss_x;
            // With an odd width the last chroma column has no right luma neighbour: for width 101,
            // column 50 reads luma column 100 twice.
            const int32_t avg = ss_x ? (l[lx] + l[lx + 1 < luma_w ? lx + 1 : luma_w - 1] + 1) >> 1 : l[lx];
            const int32_t v   = d[j];
            // The table index mixes co-located luma and the chroma sample with weights in 1/64
            // units. The weights can be negative or add up to more than 1, so the index is clamped
            // before the lookup.
            const int32_t idx = clamp32(((avg * s.luma_mult[c] + s.mult[c] * v) >> 6) + s.offset[c], 0, s.sample_max);
            const int32_t scale = grain_scaling_lookup_value(s.lut[plane], idx, s.bit_depth);
            d[j] = (Pixel)clamp32(v + ((scale * n[j] + s.round) >> s.scaling_shift), s.chroma_min, s.chroma_max);
        }
    }
}

void grain_free_work(GrainWork *w) {
    RYX_FREE(w->luma_tpl);
    for (int c = 0; c < 2; ++c)
        RYX_FREE(w->chroma_tpl[c]);
    for (int p = 0; p < 3; ++p) {
        RYX_FREE(w->stripe[p]);
        RYX_FREE(w->tail[p]);
    }
}

// Sizes the buffers from the picture width and subsampling; the height doesn't matter, as one
// stripe is held at a time. On failure it frees what it got and returns false, so the caller must
// not free again.
bool grain_alloc_work(GrainWork *w, int32_t width, int ss_x, int ss_y) {
    memset(w, 0, sizeof(*w));
    // Gives 73 rows by 82 columns without subsampling, the size of the luma template, and 38 by 44
    // for 4:2:0.
    w->chroma_tpl_rows = 3 + 3 * (2 >> ss_y) + 2 * (32 >> ss_y);
    w->chroma_tpl_cols = 6 + 6 * (2 >> ss_x) + 2 * (32 >> ss_x);
    /* Blocks start every 32 luma columns while their half-sample column is
     * below half the width rounded up; each writes 34 columns. */
    const int32_t blocks = ((width + 1) / 2 + 15) / 16;
    bool          ok     = true;
    w->luma_tpl          = (int32_t *)ryx_malloc(sizeof(int32_t) * kLumaTplRows * kLumaTplCols);
    // Allocation goes on after a failure, so that grain_free_work finds each pointer set to its
    // own result.
    ok                   = ok && w->luma_tpl;
    for (int c = 0; c < 2; ++c) {
        w->chroma_tpl[c] = (int32_t *)ryx_malloc(sizeof(int32_t) * w->chroma_tpl_rows * w->chroma_tpl_cols);
        ok               = ok && w->chroma_tpl[c];
    }
    for (int p = 0; p < 3; ++p) {
        const int sx = p ? ss_x : 0, sy = p ? ss_y : 0;
        w->stripe_w[p] = ((32 * blocks) >> sx) + (2 >> sx);
        w->stripe[p]   = (int32_t *)ryx_malloc(sizeof(int32_t) * w->stripe_w[p] * (kStripeRows >> sy));
        w->tail[p]     = (int32_t *)ryx_malloc(sizeof(int32_t) * w->stripe_w[p] * (2 >> sy));
        ok             = ok && w->stripe[p] && w->tail[p];
    }
    if (!ok)
        grain_free_work(w);
    return ok;
}

// Runs the whole synthesis in place: templates first, then lookups and settings, then for each
// 32-row stripe the noise, the seam with the previous stripe and the addition to the picture.
// Strides count samples, not bytes.
template <class Pixel>
void add_film_grain(const FilmGrainParams *p, Pixel *planes[3], int32_t height, int32_t width, int32_t strides[3],
                    int ss_x, int ss_y, int32_t sample_bit_depth) {
    GrainWork w;
    // Running out of memory is not an error for the caller: the picture stays untouched and only a
    // log line tells.
    if (!grain_alloc_work(&w, width, ss_x, ss_y)) {
        RYX_LOG_ERR("Grain synthesis: out of memory, the picture is delivered without grain\n");
        return;
    }
    const int32_t     centre = 128 * (1 << (p->bit_depth - 8));
    const GrainBounds gb     = {-centre, centre - 1};
    uint16_t          reg    = p->random_seed;
    if (p->num_y_points > 0)
        grain_make_luma_template(p, &reg, w.luma_tpl, gb);
    else
        memset(w.luma_tpl, 0, sizeof(int32_t) * kLumaTplRows * kLumaTplCols);
    // Comes after the luma template is filled or zeroed, since the chroma filter reads it.
    grain_make_chroma_templates(p, &w, ss_x, ss_y, gb);

    NoiseSettings s;
    grain_build_scaling_lookup(p->scaling_points_y, p->num_y_points, s.lut[0]);
    if (p->chroma_scaling_from_luma) {
        // Without luma points this copies an all-zero table, and the chroma noise then scales to
        // nothing.
        memcpy(s.lut[1], s.lut[0], sizeof(s.lut[0]));
        memcpy(s.lut[2], s.lut[0], sizeof(s.lut[0]));
    } else {
        grain_build_scaling_lookup(p->scaling_points_cb, p->num_cb_points, s.lut[1]);
        grain_build_scaling_lookup(p->scaling_points_cr, p->num_cr_points, s.lut[2]);
    }
    // Converts 8-bit levels to the sample depth. At 10 bits it is 4, so sample_max is 1023 and the
    // restricted range is 64..940 for luma and 64..960 for chroma.
    const int32_t up = 1 << (sample_bit_depth - 8);
    s.bit_depth      = sample_bit_depth;
    s.scaling_shift  = p->scaling_shift;
    s.round          = 1 << (p->scaling_shift - 1);
    s.sample_max     = 256 * up - 1;
    if (p->clip_to_restricted_range) {
        s.luma_min = s.chroma_min = 16 * up;
        s.luma_max                = 235 * up;
        s.chroma_max              = 240 * up;
    } else {
        s.luma_min = s.chroma_min = 0;
        s.luma_max = s.chroma_max = s.sample_max;
    }
    const int32_t mults[2][3] = {{p->cb_mult, p->cb_luma_mult, p->cb_offset}, {p->cr_mult, p->cr_luma_mult, p->cr_offset}};
    for (int c = 0; c < 2; ++c) {
        if (p->chroma_scaling_from_luma) {
            // The weight 64 cancels the shift by 6, so the table index is simply the averaged
            // luma.
            s.mult[c] = 0, s.luma_mult[c] = 64, s.offset[c] = 0;
        } else {
            // The parameters are stored with a bias. Stored values 128, 192 and 256 mean weight 0
            // for chroma, 64 for luma and offset 0, the same index as scaling from luma.
            s.mult[c]      = mults[c][0] - 128;
            s.luma_mult[c] = mults[c][1] - 128;
            s.offset[c]    = (mults[c][2] - 256) * up;
        }
    }
    s.apply[0] = p->num_y_points > 0;
    s.apply[1] = p->num_cb_points > 0 || p->chroma_scaling_from_luma;
    s.apply[2] = p->num_cr_points > 0 || p->chroma_scaling_from_luma;

    // The walk counts in half samples, so 16 steps cover 32 luma samples, and rounding up keeps
    // the last row and column of odd sizes. A height of 1080 gives 34 stripes, the last one
    // starting at row 1056.
    const int32_t half_h = (height + 1) / 2, half_w = (width + 1) / 2;
    const int32_t plane_w[3] = {width, (width + ss_x) >> ss_x, (width + ss_x) >> ss_x};
    const int32_t plane_h[3] = {height, (height + ss_y) >> ss_y, (height + ss_y) >> ss_y};
    for (int32_t y = 0, stripe = 0; y < half_h; y += 16, ++stripe) {
        // Restarts the generator for each stripe; the block loop then draws once per block from
        // left to right.
        reg = grain_seed_stripe(p->random_seed, y * 2);
        /* The stripe's noise: blocks from the templates, blended across their left seams. */
        for (int32_t x = 0; x < half_w; x += 16) {
            // Drawn once for all planes, before the apply test, so the planes stay aligned and a
            // plane without grain doesn't disturb the sequence.
            const int32_t v        = grain_random_bits(&reg, 8);
            const int32_t offset_x = v >> 4, offset_y = v & 15;
            for (int pl = 0; pl < 3; ++pl) {
                if (!s.apply[pl])
                    continue;
                const int      sx = pl ? ss_x : 0, sy = pl ? ss_y : 0;
                const int32_t *tpl      = pl ? w.chroma_tpl[pl - 1] : w.luma_tpl;
                const int32_t  tpl_cols = pl ? w.chroma_tpl_cols : kLumaTplCols;
                // Draw 179 gives offset_x 11 and offset_y 3: luma starts at row 15, column 31, and
                // 4:2:0 chroma at row 9, column 17, which map to the same place in the grain.
                const int32_t  org_row  = sy ? 6 + offset_y : 9 + 2 * offset_y;
                const int32_t  org_col  = sx ? 6 + offset_x : 9 + 2 * offset_x;
                const int32_t  col      = (2 * x) >> sx;
                const int32_t  bw = 34 >> sx, bh = kStripeRows >> sy;
                const int32_t  ws = w.stripe_w[pl];
                int32_t       *dst = w.stripe[pl] + col;
                const int32_t *src = tpl + org_row * tpl_cols + org_col;
                // Blocks are 34 columns wide but 32 apart, so the first two luma columns already
                // hold the previous block's right edge. They are blended with overlap on and
                // simply overwritten with it off. All 34 rows are treated, so the tail handed to
                // the next stripe has its left seams done.
                if (p->overlap_flag && x > 0) {
                    const int seam = 2 >> sx;
                    grain_blend_vertical_seam(dst, ws, src, tpl_cols, bh, seam, gb);
                    grain_copy_area(src + seam, tpl_cols, dst + seam, ws, bw - seam, bh);
                } else {
                    grain_copy_area(src, tpl_cols, dst, ws, bw, bh);
                }
            }
        }
        /* Picture rows of this stripe: chroma first (it reads luma before grain), then luma. */
        for (int pl = 2; pl >= 0; --pl) {
            if (!s.apply[pl])
                continue;
            const int     sy    = pl ? ss_y : 0;
            const int32_t rows0 = stripe * (32 >> sy);
            if (rows0 >= plane_h[pl])
                continue;
            // The last stripe may be cut short: for height 70 the third one starts at row 64 and
            // covers 6 rows.
            const int32_t rows  = (plane_h[pl] - rows0) < (32 >> sy) ? plane_h[pl] - rows0 : (32 >> sy);
            const int32_t ws    = w.stripe_w[pl];
            const int     seam  = 2 >> sy;
            if (p->overlap_flag && stripe > 0) {
                /* Rows 0.. of this stripe are blended with the tail of the previous one;
                 * the stripe's own rows below 32 stay unblended for the next stripe. */
                grain_blend_horizontal_seam(w.tail[pl], w.stripe[pl], plane_w[pl], ws, seam, gb);
            }
            grain_add_noise_rows<Pixel>(s, pl, planes[pl] + (ptrdiff_t)rows0 * strides[pl], strides[pl],
                                        planes[0] + (ptrdiff_t)(rows0 << sy) * strides[0], strides[0], width,
                                        w.stripe[pl], ws, rows, plane_w[pl], ss_x, ss_y);
            // Saves luma rows 32 and 33, or the single 4:2:0 chroma row 16, for the next stripe.
            // This must follow the horizontal blend, which still needs the old tail.
            grain_copy_area(w.stripe[pl] + (32 >> sy) * ws, ws, w.tail[pl], ws, ws, seam);
        }
    }
    grain_free_work(&w);
}

} // namespace

extern "C" {

// Picks the sample type and adds grain in place. Missing planes or an empty size return without a
// change. Height comes before width and vertical subsampling before horizontal here, while
// add_film_grain takes ss_x first. Strides are in samples even though the pointers are to bytes.
void ryx_av1_add_film_grain_run(const FilmGrainParams *params, uint8_t *luma, uint8_t *cb, uint8_t *cr,
                                int32_t height, int32_t width, int32_t luma_stride, int32_t chroma_stride,
                                int32_t use_high_bit_depth, int32_t chroma_subsamp_y, int32_t chroma_subsamp_x) {
    if (!params || !luma || !cb || !cr || width <= 0 || height <= 0)
        return;
    int32_t strides[3] = {luma_stride, chroma_stride, chroma_stride};
    if (use_high_bit_depth) {
        uint16_t *planes[3] = {(uint16_t *)luma, (uint16_t *)cb, (uint16_t *)cr};
        add_film_grain<uint16_t>(params, planes, height, width, strides, chroma_subsamp_x, chroma_subsamp_y,
                                 (int32_t)params->bit_depth);
    } else {
        uint8_t *planes[3] = {luma, cb, cr};
        add_film_grain<uint8_t>(params, planes, height, width, strides, chroma_subsamp_x, chroma_subsamp_y, 8);
    }
}

// Copies width by height samples row by row. Width and strides are in samples and are doubled to
// bytes for high bit depth; columns beyond width are left alone in the destination.
void film_grain_copy_rect(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t width,
                          int32_t height, int32_t use_high_bit_depth) {
    const size_t bytes = use_high_bit_depth ? 2 : 1;
    for (int32_t i = 0; i < height; ++i)
        ryx_memcpy(dst + (size_t)i * dst_stride * bytes, src + (size_t)i * src_stride * bytes, (size_t)width * bytes);
}

} // extern "C"

namespace {

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Returns a message for the first problem, or null. The intensity bounds keep
// grain_build_scaling_lookup inside its 256 entries, and the strict order keeps its divisor above
// zero.
const char *points_problem(const int32_t (*points)[2], int32_t n, int32_t max_n) {
    if (!in_range(n, 0, max_n))
        return "too many scaling points";
    for (int32_t i = 0; i < n; ++i) {
        if (!in_range(points[i][0], 0, 255) || !in_range(points[i][1], 0, 255))
            return "a scaling point outside 0..255";
        if (i > 0 && points[i][0] <= points[i - 1][0])
            return "scaling point intensities not strictly increasing";
    }
    return nullptr;
}

// Looks only at the first n coefficients, those the filter uses; later entries may hold anything.
const char *coeffs_problem(const int32_t *coeffs, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!in_range(coeffs[i], -128, 127))
            return "an auto-regression coefficient outside -128..127";
    return nullptr;
}

} // namespace

// Checks parameters against the ranges the synthesis above relies on. Returns null when they pass,
// otherwise a constant string with the first problem found, which the caller must not free.
extern "C" const char *ryx_av1_film_grain_params_problem(const FilmGrainParams *p, int32_t subsampling_x,
                                                         int32_t subsampling_y) {
    const int32_t flags[] = {p->apply_grain, p->update_parameters, p->overlap_flag, p->clip_to_restricted_range,
                             p->chroma_scaling_from_luma};
    for (int32_t f : flags)
        if (f != 0 && f != 1)
            return "a flag other than 0 or 1";
    const char *why = points_problem(p->scaling_points_y, p->num_y_points, 14);
    if (!why)
        why = points_problem(p->scaling_points_cb, p->num_cb_points, 10);
    if (!why)
        why = points_problem(p->scaling_points_cr, p->num_cr_points, 10);
    if (why)
        return why;
    // A larger lag would reach beyond the 3-entry margin of the templates.
    if (!in_range(p->ar_coeff_lag, 0, 3))
        return "ar_coeff_lag outside 0..3";
    if (!in_range(p->ar_coeff_shift, 6, 9))
        return "ar_coeff_shift outside 6..9";
    // add_film_grain derives its rounding term from 1 << (scaling_shift - 1), so a shift of 0
    // would be invalid there.
    if (!in_range(p->scaling_shift, 8, 11))
        return "scaling_shift outside 8..11";
    if (!in_range(p->grain_scale_shift, 0, 3))
        return "grain_scale_shift outside 0..3";
    /* The coefficients AV1 codes: luma ones, and for chroma one more (the luma
     * term) when there are luma points. */
    const int32_t n_luma = 2 * p->ar_coeff_lag * (p->ar_coeff_lag + 1);
    // Lag 3 gives 24 luma coefficients and 25 chroma ones with luma points; lag 0 leaves just the
    // one luma term for chroma.
    const int32_t n_chroma = n_luma + (p->num_y_points > 0 ? 1 : 0);
    if ((why = coeffs_problem(p->ar_coeffs_y, n_luma)) || (why = coeffs_problem(p->ar_coeffs_cb, n_chroma)) ||
        (why = coeffs_problem(p->ar_coeffs_cr, n_chroma)))
        return why;
    const int32_t mults[] = {p->cb_mult, p->cb_luma_mult, p->cr_mult, p->cr_luma_mult};
    for (int32_t m : mults)
        if (!in_range(m, 0, 255))
            return "a chroma multiplier outside 0..255";
    if (!in_range(p->cb_offset, 0, 511) || !in_range(p->cr_offset, 0, 511))
        return "a chroma offset outside 0..511";
    if (subsampling_x == 1 && subsampling_y == 1 && !p->chroma_scaling_from_luma) {
        /* AV1 codes no chroma points for 4:2:0 without luma points, and needs both chroma planes or neither. */
        if (p->num_y_points == 0 && (p->num_cb_points > 0 || p->num_cr_points > 0))
            return "chroma scaling points without luma points";
        // Comparing the two emptiness tests finds the case where exactly one chroma plane has
        // points.
        if ((p->num_cb_points == 0) != (p->num_cr_points == 0))
            return "scaling points for one chroma plane only";
    }
    return nullptr;
}
