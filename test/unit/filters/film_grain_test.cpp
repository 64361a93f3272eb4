/*
 * Grain synthesis against a transcription of the AV1 film grain synthesis
 * process that uses its full-size noise stripes and noise image, and the
 * checks of application-supplied grain records.
 */
#include <string.h>

#include <random>
#include <vector>

#include "RyxAv1Enc.h"
#include "common/av1_tables.h"
#include "enc_handle.h"
#include "picture/sequence_control_set.h"
#include "filters/film_grain.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"
#include "support/test_txfm_reference.h"

namespace {

// ---------------------------------------------------------------------------
// The AV1 process, written from its text: arrays as large as it names them.
struct Av1Grain {
    // The record is held by reference, so it must outlive this object; compare_with_av1 keeps its
    // copy q in scope for that reason.
    const FilmGrainParams &p;
    int                    bit_depth;
    uint16_t               reg;
    // The limits, the register and the tables stay unset after construction. run fills them before
    // their first use, so the other methods are not meant to be called alone.
    int                    grain_min, grain_max;
    int                    luma_grain[73][82];
    // Chroma arrays have the luma size to cover pictures without subsampling. With 4:2:0,
    // generate_grain fills only the top-left 44 columns and 38 rows.
    int                    cb_grain[73][82], cr_grain[73][82];
    int                    lut[3][256];

    Av1Grain(const FilmGrainParams &params, int bd) : p(params), bit_depth(bd) {}

    // Halves round upwards for either sign, given an arithmetic right shift: round2(3, 1) is 2 and
    // round2(-3, 1) is -1. The n == 0 case is separate because the rounding term would otherwise
    // shift by -1.
    static int round2(int x, int n) { return n == 0 ? x : (x + (1 << (n - 1))) >> n; }
    static int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

    // A 16-bit shift register: the XOR of bits 0, 1, 3 and 12 enters at the top and the highest
    // bits are returned. From register 1 the new bit is 1, the register becomes 0x8000, and an
    // 8-bit request returns 128. Both sides must make the same number of draws, as one extra draw
    // changes all later values.
    int get_random_number(int bits) {
        int r   = reg;
        int bit = ((r >> 0) ^ (r >> 1) ^ (r >> 3) ^ (r >> 12)) & 1;
        r       = (r >> 1) | (bit << 15);
        reg     = (uint16_t)r;
        return (r >> (16 - bits)) & ((1 << bits) - 1);
    }

    void generate_grain(int sub_x, int sub_y) {
        // The Gaussian table is scaled for 12 bits, so the base shift is 4 for 8-bit pictures and
        // 2 for 10-bit ones; grain_scale_shift weakens the grain further.
        int shift = 12 - bit_depth + p.grain_scale_shift;
        for (int y = 0; y < 73; y++)
            for (int x = 0; x < 82; x++) {
                // Without luma points nothing is drawn. That does not disturb chroma, since the
                // register is reseeded before each chroma plane.
                int g            = p.num_y_points > 0 ? Gaussian_Sequence[get_random_number(11)] : 0;
                luma_grain[y][x] = round2(g, shift);
            }
        int ar_shift = p.ar_coeff_shift;
        int lag      = p.ar_coeff_lag;
        // The filter works in place in raster order, so neighbours above and to the left are
        // already filtered. The margin of 3 samples at the top, left and right keeps a lag of 3
        // inside the array and is left unfiltered.
        for (int y = 3; y < 73; y++)
            for (int x = 3; x < 82 - 3; x++) {
                int s = 0, pos = 0;
                for (int dr = -lag; dr <= 0; dr++)
                    for (int dc = -lag; dc <= lag; dc++) {
                        // The current sample ends the causal neighbourhood. The break leaves just
                        // the inner loop, but dr is 0 only in the last row, so the whole sum ends.
                        // At lag 3, pos has counted 3 * 7 + 3 = 24 coefficients.
                        if (dr == 0 && dc == 0)
                            break;
                        s += luma_grain[y + dr][x + dc] * p.ar_coeffs_y[pos];
                        pos++;
                    }
                // Clipping at this point matters because the result feeds later samples of the
                // recursion; clipping after the loop would give different grain.
                luma_grain[y][x] = clip3(grain_min, grain_max, luma_grain[y][x] + round2(s, ar_shift));
            }
        int chroma_w = sub_x ? 44 : 82, chroma_h = sub_y ? 38 : 73;
        // Each chroma plane starts from the seed XORed with its own constant, so Cb and Cr
        // patterns differ and do not depend on how many draws luma made.
        reg = (uint16_t)(p.random_seed ^ 0xb524);
        for (int y = 0; y < chroma_h; y++)
            for (int x = 0; x < chroma_w; x++) {
                int g = (p.num_cb_points > 0 || p.chroma_scaling_from_luma) ? Gaussian_Sequence[get_random_number(11)]
                                                                            : 0;
                cb_grain[y][x] = round2(g, shift);
            }
        reg = (uint16_t)(p.random_seed ^ 0x49d8);
        for (int y = 0; y < chroma_h; y++)
            for (int x = 0; x < chroma_w; x++) {
                int g = (p.num_cr_points > 0 || p.chroma_scaling_from_luma) ? Gaussian_Sequence[get_random_number(11)]
                                                                            : 0;
                cr_grain[y][x] = round2(g, shift);
            }
        for (int y = 3; y < chroma_h; y++)
            for (int x = 3; x < chroma_w - 3; x++) {
                int s0 = 0, s1 = 0, pos = 0;
                for (int dr = -lag; dr <= 0; dr++)
                    for (int dc = -lag; dc <= lag; dc++) {
                        // When the loops reach the centre, pos equals 2 * lag * (lag + 1), the
                        // index of the luma term: 24 at lag 3 and 0 at lag 0, where it is the only
                        // coefficient used.
                        int c0 = p.ar_coeffs_cb[pos], c1 = p.ar_coeffs_cr[pos];
                        if (dr == 0 && dc == 0) {
                            if (p.num_y_points > 0) {
                                int luma = 0;
                                // Chroma position 3 maps to luma position 3, because both planes
                                // have the same margin. With 4:2:0 the last column, 40, maps to 77
                                // and 78, and the last row, 37, to 71 and 72, the final luma row.
                                int lx   = ((x - 3) << sub_x) + 3;
                                int ly   = ((y - 3) << sub_y) + 3;
                                for (int i = 0; i <= sub_y; i++)
                                    for (int j = 0; j <= sub_x; j++)
                                        luma += luma_grain[ly + i][lx + j];
                                // This averages the covered luma samples: four with a shift of 2
                                // for 4:2:0, one with a shift of 0 for 4:4:4. The luma grain must
                                // already be filtered here.
                                luma = round2(luma, sub_x + sub_y);
                                s0 += luma * c0;
                                s1 += luma * c1;
                            }
                            break;
                        }
                        s0 += cb_grain[y + dr][x + dc] * c0;
                        s1 += cr_grain[y + dr][x + dc] * c1;
                        pos++;
                    }
                cb_grain[y][x] = clip3(grain_min, grain_max, cb_grain[y][x] + round2(s0, ar_shift));
                cr_grain[y][x] = clip3(grain_min, grain_max, cr_grain[y][x] + round2(s1, ar_shift));
            }
    }

    // When chroma is scaled from luma, the chroma planes read the luma curve and their own points
    // are ignored. get_y and the point count in init_scaling follow the same rule and must stay in
    // step.
    int get_x(int plane, int i) const {
        if (plane == 0 || p.chroma_scaling_from_luma)
            return p.scaling_points_y[i][0];
        return plane == 1 ? p.scaling_points_cb[i][0] : p.scaling_points_cr[i][0];
    }
    int get_y(int plane, int i) const {
        if (plane == 0 || p.chroma_scaling_from_luma)
            return p.scaling_points_y[i][1];
        return plane == 1 ? p.scaling_points_cb[i][1] : p.scaling_points_cr[i][1];
    }

    // Turns the points of each plane into a 256-entry table: constant before the first point,
    // linear between points, and constant from the last point on.
    void init_scaling() {
        for (int plane = 0; plane < 3; plane++) {
            int n = (plane == 0 || p.chroma_scaling_from_luma) ? p.num_y_points
                    : plane == 1                               ? p.num_cb_points
                                                               : p.num_cr_points;
            if (n == 0) {
                for (int x = 0; x < 256; x++)
                    lut[plane][x] = 0;
                continue;
            }
            for (int x = 0; x < get_x(plane, 0); x++)
                lut[plane][x] = get_y(plane, 0);
            for (int i = 0; i < n - 1; i++) {
                int dy    = get_y(plane, i + 1) - get_y(plane, i);
                int dx    = get_x(plane, i + 1) - get_x(plane, i);
                // The slope is a 16-bit fixed-point fraction with a rounded reciprocal. From (0,
                // 20) to (255, 40): 65663 / 255 = 257, delta = 5140, and at x = 128 the step is
                // (657920 + 32768) >> 16 = 10, giving 30. Two points with equal intensity would
                // divide by zero, so intensities must strictly increase.
                int delta = dy * ((65536 + (dx >> 1)) / dx);
                for (int x = 0; x < dx; x++)
                    lut[plane][get_x(plane, i) + x] = get_y(plane, i) + ((x * delta + 32768) >> 16);
            }
            // The segments above stop one short of their end point, so the last point's own entry
            // is written here.
            for (int x = get_x(plane, n - 1); x < 256; x++)
                lut[plane][x] = get_y(plane, n - 1);
        }
    }

    // The table has 8-bit positions, so deeper samples are interpolated between two entries. At 10
    // bits, index 514 gives x = 128 and rem = 2; entries 30 and 34 then yield 30 + round2(8, 2) =
    // 32.
    int scale_lut(int plane, int index) const {
        int shift = bit_depth - 8;
        int x     = index >> shift;
        int rem   = index - (x << shift);
        // At x == 255 there is no following entry, so the last one is used without interpolation.
        if (bit_depth == 8 || x == 255)
            return lut[plane][x];
        int start = lut[plane][x], end = lut[plane][x + 1];
        return start + round2((end - start) * rem, shift);
    }

    // out[plane] holds rows of ((w + subX) >> subX) samples for chroma, w for luma.
    void run(std::vector<int> out[3], int w, int h, int sub_x, int sub_y) {
        // The order is fixed: luma grain draws from the seeded register and clips to the limits,
        // so both must be set before generate_grain. Chroma is written before luma at the end
        // because its scaling reads luma samples without grain.
        reg       = p.random_seed;
        // Grain is centred on zero: -128 to 127 at 8 bits, -512 to 511 at 10 bits.
        int centre = 128 << (bit_depth - 8);
        grain_min = -centre;
        grain_max = (256 << (bit_depth - 8)) - 1 - centre;
        generate_grain(sub_x, sub_y);
        init_scaling();

        // A stripe covers 32 luma rows. A height of 45 gives 23 half rows and (23 + 15) / 16 = 2
        // stripes, the same count as the loop below makes.
        const int stripes = ((h + 1) / 2 + 15) / 16;
        // Blocks are written whole, even when the last one reaches past the right edge, so a row
        // has 64 spare entries to take the excess.
        const int sw      = w + 64;
        // noise_stripe[lumaNum][plane][i][x]
        std::vector<std::vector<std::vector<int>>> stripe(stripes, std::vector<std::vector<int>>(3));
        for (auto &s : stripe)
            for (auto &pl : s)
                pl.assign(34 * sw, 0);
        int luma_num = 0;
        for (int y = 0; y < (h + 1) / 2; y += 16) {
            // The register restarts for a stripe from the seed and the stripe number alone. Stripe
            // 0 XORs in 178 and 105, stripe 1 215 and 22. Neither the picture width nor earlier
            // stripes influence the offsets.
            reg = p.random_seed;
            reg ^= ((luma_num * 37 + 178) & 255) << 8;
            reg ^= ((luma_num * 173 + 105) & 255);
            for (int x = 0; x < (w + 1) / 2; x += 16) {
                // One draw places a block of 32 luma columns for the three planes together, which
                // keeps chroma grain aligned with the luma grain it was correlated with.
                int rnd = get_random_number(8);
                int ox = rnd >> 4, oy = rnd & 15;
                for (int plane = 0; plane < 3; plane++) {
                    int psx = plane > 0 ? sub_x : 0, psy = plane > 0 ? sub_y : 0;
                    // Subsampled chroma moves in steps of one where luma moves in steps of two.
                    // The largest luma offset is 9 + 30 = 39, and 39 + 33 = 72 is the last grain
                    // row; for chroma it is 21 + 16 = 37, the last of 38.
                    int pox = psx ? 6 + ox : 9 + ox * 2;
                    int poy = psy ? 6 + oy : 9 + oy * 2;
                    // A luma block is 34 samples wide and high: 32 of its own plus 2 that reach
                    // into the next block for blending. Subsampled chroma has 16 plus 1.
                    for (int i = 0; i < (34 >> psy); i++)
                        for (int j = 0; j < (34 >> psx); j++) {
                            int g = plane == 0   ? luma_grain[poy + i][pox + j]
                                    : plane == 1 ? cb_grain[poy + i][pox + j]
                                                 : cr_grain[poy + i][pox + j];
                            std::vector<int> &ns = stripe[luma_num][plane];
                            if (psx == 0) {
                                // The previous block has already left its two extra columns here,
                                // so the old value is its grain. With overlap off, or in the first
                                // block, the new grain simply replaces what is stored.
                                if (j < 2 && p.overlap_flag && x > 0) {
                                    int old = ns[i * sw + x * 2 + j];
                                    // The weights shift from the old block to the new one across
                                    // the two columns. Their squares sum to about 32 * 32, which
                                    // keeps the grain's variance at the seam, but 27 + 17 exceeds
                                    // 32, so the result needs the clip. Old 40 and new 20 give
                                    // (1080 + 340 + 16) >> 5 = 44.
                                    g       = j == 0 ? old * 27 + g * 17 : old * 17 + g * 27;
                                    g       = clip3(grain_min, grain_max, round2(g, 5));
                                }
                                ns[i * sw + x * 2 + j] = g;
                            } else {
                                if (j == 0 && p.overlap_flag && x > 0) {
                                    int old = ns[i * sw + x + j];
                                    // Subsampled chroma has a single overlapping column, so the
                                    // two blocks get nearly equal weights, 23 and 22.
                                    g       = old * 23 + g * 22;
                                    g       = clip3(grain_min, grain_max, round2(g, 5));
                                }
                                ns[i * sw + x + j] = g;
                            }
                        }
                }
            }
            luma_num++;
        }
        std::vector<int> noise[3];
        for (int plane = 0; plane < 3; plane++) {
            int psx = plane > 0 ? sub_x : 0, psy = plane > 0 ? sub_y : 0;
            int pw = (w + psx) >> psx, ph = (h + psy) >> psy;
            noise[plane].assign(pw * ph, 0);
            for (int y = 0; y < ph; y++) {
                // This finds the stripe and the row inside it: luma row 70 is row 6 of stripe 2.
                // Subsampled chroma uses 16-row stripes, hence the smaller shift.
                int ln = y >> (5 - psy);
                int i  = y - (ln << (5 - psy));
                for (int x = 0; x < pw; x++) {
                    int g = stripe[ln][plane][i * sw + x];
                    if (psy == 0) {
                        if (i < 2 && ln > 0 && p.overlap_flag) {
                            // Rows 32 and 33 of the stripe above are its extension below its own
                            // 32 rows. Horizontal seams were already blended inside the stripes,
                            // so corners are blended across first and then down; with rounding and
                            // clipping the order affects the result.
                            int old = stripe[ln - 1][plane][(i + 32) * sw + x];
                            g       = i == 0 ? old * 27 + g * 17 : old * 17 + g * 27;
                            g       = clip3(grain_min, grain_max, round2(g, 5));
                        }
                    } else if (i < 1 && ln > 0 && p.overlap_flag) {
                        // In subsampled chroma the stripe above extends by one row, number 16.
                        int old = stripe[ln - 1][plane][(i + 16) * sw + x];
                        g       = old * 23 + g * 22;
                        g       = clip3(grain_min, grain_max, round2(g, 5));
                    }
                    noise[plane][y * pw + x] = g;
                }
            }
        }
        int min_value, max_luma, max_chroma;
        if (p.clip_to_restricted_range) {
            // At 8 bits the restricted limits are 16 to 235 for luma and 16 to 240 for chroma. At
            // 10 bits they are four times as large: 64, 940 and 960.
            min_value  = 16 << (bit_depth - 8);
            max_luma   = 235 << (bit_depth - 8);
            max_chroma = 240 << (bit_depth - 8);
        } else {
            min_value = 0;
            max_luma = max_chroma = (256 << (bit_depth - 8)) - 1;
        }
        const int pixel_max = (256 << (bit_depth - 8)) - 1;
        int       shift     = p.scaling_shift;
        int       cw = (w + sub_x) >> sub_x, ch = (h + sub_y) >> sub_y;
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw; x++) {
                int lx = x << sub_x, ly = y << sub_y;
                // In a picture of odd width the last chroma column has no right-hand luma partner.
                // At width 33, x = 16 gives lx = 32, and the clamp averages that sample with
                // itself.
                int lnx = std::min(lx + 1, w - 1);
                // The average covers two neighbours in the upper luma row only; the row below
                // takes no part even with vertical subsampling.
                int avg = sub_x ? round2(out[0][ly * w + lx] + out[0][ly * w + lnx], 1) : out[0][ly * w + lx];
                const int mult[2][3] = {{p.cb_mult, p.cb_luma_mult, p.cb_offset}, {p.cr_mult, p.cr_luma_mult, p.cr_offset}};
                const int npts[2]    = {p.num_cb_points, p.num_cr_points};
                for (int c = 0; c < 2; c++) {
                    // A plane with neither points nor scaling from luma is left exactly as it was,
                    // without even the range clip.
                    if (!(npts[c] > 0 || p.chroma_scaling_from_luma))
                        continue;
                    int orig = out[1 + c][y * cw + x];
                    int merged;
                    if (p.chroma_scaling_from_luma) {
                        merged = avg;
                    } else {
                        int combined = avg * (mult[c][1] - 128) + orig * (mult[c][0] - 128);
                        // The multipliers are stored with a bias of 128 and the offset with a bias
                        // of 256, and 64 is unit gain. A luma multiplier of 192, a chroma
                        // multiplier of 128 and an offset of 256 make the index the luma average
                        // alone. The offset is scaled up at higher bit depths.
                        merged       = clip3(0, pixel_max, (combined >> 6) + (mult[c][2] - 256) * (1 << (bit_depth - 8)));
                    }
                    // The product of strength and grain is scaled down with rounding: strength 96,
                    // grain 100 and shift 11 give (9600 + 1024) >> 11 = 5.
                    int n                   = round2(scale_lut(1 + c, merged) * noise[1 + c][y * cw + x], shift);
                    out[1 + c][y * cw + x] = clip3(min_value, max_chroma, orig + n);
                }
            }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int orig = out[0][y * w + x];
                int n    = round2(scale_lut(0, orig) * noise[0][y * w + x], shift);
                // Without luma points the sample keeps its value, even one outside the restricted
                // range.
                if (p.num_y_points > 0)
                    out[0][y * w + x] = clip3(min_value, max_luma, orig + n);
            }
    }
};

// ---------------------------------------------------------------------------

void random_points(std::mt19937 &rng, int32_t (*points)[2], int32_t n) {
    // Shuffling all 256 intensities and sorting the first n gives distinct, increasing values, as
    // the interpolation requires. With n = 0 no point is written.
    std::vector<int> xs(256);
    for (int i = 0; i < 256; ++i)
        xs[i] = i;
    std::shuffle(xs.begin(), xs.end(), rng);
    std::sort(xs.begin(), xs.begin() + n);
    for (int i = 0; i < n; ++i) {
        points[i][0] = xs[i];
        points[i][1] = (int32_t)(rng() % 256);
    }
}

// Draws a record within the ranges that the record check accepts for 4:2:0. The bit depth stays
// zero here and has to be set by the caller before synthesis.
FilmGrainParams random_record(std::mt19937 &rng, int lag, bool cfl) {
    FilmGrainParams p;
    memset(&p, 0, sizeof(p));
    p.apply_grain       = 1;
    p.update_parameters = 1;
    p.num_y_points      = (int32_t)(rng() % 15);
    // Scaling chroma from luma needs a luma curve, so at least one point is forced.
    if (cfl && p.num_y_points == 0)
        p.num_y_points = 1;
    random_points(rng, p.scaling_points_y, p.num_y_points);
    p.chroma_scaling_from_luma = cfl;
    // With no luma points both chroma counts stay zero, because a 4:2:0 record may not carry
    // chroma points without luma ones.
    if (!cfl && p.num_y_points > 0) {
        // 4:2:0: both chroma planes or neither.
        int32_t n       = (int32_t)(rng() % 11);
        p.num_cb_points = n;
        p.num_cr_points = n ? 1 + (int32_t)(rng() % 10) : 0;
        random_points(rng, p.scaling_points_cb, p.num_cb_points);
        random_points(rng, p.scaling_points_cr, p.num_cr_points);
    }
    p.scaling_shift  = 8 + (int32_t)(rng() % 4);
    p.ar_coeff_lag   = lag;
    p.ar_coeff_shift = 6 + (int32_t)(rng() % 4);
    for (int i = 0; i < 24; ++i)
        p.ar_coeffs_y[i] = (int32_t)(rng() % 256) - 128;
    for (int i = 0; i < 25; ++i) {
        p.ar_coeffs_cb[i] = (int32_t)(rng() % 256) - 128;
        p.ar_coeffs_cr[i] = (int32_t)(rng() % 256) - 128;
    }
    p.cb_mult                  = (int32_t)(rng() % 256);
    p.cb_luma_mult             = (int32_t)(rng() % 256);
    p.cb_offset                = (int32_t)(rng() % 512);
    p.cr_mult                  = (int32_t)(rng() % 256);
    p.cr_luma_mult             = (int32_t)(rng() % 256);
    p.cr_offset                = (int32_t)(rng() % 512);
    p.overlap_flag             = (int32_t)(rng() % 2);
    p.clip_to_restricted_range = (int32_t)(rng() % 2);
    p.grain_scale_shift        = (int32_t)(rng() % 4);
    p.random_seed              = (uint16_t)rng();
    return p;
}

// Holds a random 4:2:0 picture whose strides exceed the plane widths, so code that confuses width
// with stride reads the wrong samples. The 16-bit planes are always filled; at 8 bits, run and
// sample work on byte copies instead.
struct Picture {
    int                   w, h, cw, ch, stride, cstride, bd;
    std::vector<uint16_t> y16, u16, v16;
    std::vector<uint8_t>  y8, u8, v8;

    Picture(int width, int height, int bit_depth, std::mt19937 &rng)
        : w(width), h(height), cw((width + 1) >> 1), ch((height + 1) >> 1), stride(width + 7), cstride(cw + 5),
          bd(bit_depth) {
        const int max = (1 << bd) - 1;
        y16.resize((size_t)stride * h);
        u16.resize((size_t)cstride * ch);
        v16.resize((size_t)cstride * ch);
        // The padding beyond the width is filled with random values as well, so reading it by
        // mistake would alter the result.
        for (auto *v : {&y16, &u16, &v16})
            for (auto &s : *v)
                s = (uint16_t)(rng() % (max + 1));
        if (bd == 8) {
            y8.assign(y16.begin(), y16.end());
            u8.assign(u16.begin(), u16.end());
            v8.assign(v16.begin(), v16.end());
        }
    }
    int sample(int plane, int x, int y) const {
        const int s = plane ? cstride : stride;
        if (bd == 8)
            return (plane == 0 ? y8 : plane == 1 ? u8 : v8)[(size_t)y * s + x];
        return (plane == 0 ? y16 : plane == 1 ? u16 : v16)[(size_t)y * s + x];
    }
    // The synthesis overwrites the planes. Deeper pictures pass their 16-bit data through byte
    // pointers with the flag set to 1, while the strides are still counted in samples.
    void run(const FilmGrainParams &p) {
        if (bd == 8)
            ryx_av1_add_film_grain_run(&p, y8.data(), u8.data(), v8.data(), h, w, stride, cstride, 0, 1, 1);
        else
            ryx_av1_add_film_grain_run(&p, (uint8_t *)y16.data(), (uint8_t *)u16.data(), (uint8_t *)v16.data(), h, w,
                                       stride, cstride, 1, 1, 1);
    }
    // Removes the padding, because the reference process indexes its planes by width and has no
    // stride.
    void to_planes(std::vector<int> out[3]) const {
        out[0].resize((size_t)w * h);
        out[1].resize((size_t)cw * ch);
        out[2].resize((size_t)cw * ch);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[0][y * w + x] = sample(0, x, y);
        for (int c = 1; c < 3; ++c)
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    out[c][y * cw + x] = sample(c, x, y);
    }
};

// Runs library and transcription on the same picture; returns the first mismatch, or "".
std::string compare_with_av1(const FilmGrainParams &p, int w, int h, int bd, std::mt19937 &rng) {
    Picture pic(w, h, bd, rng);
    std::vector<int> expect[3];
    // The samples must be taken before pic.run, which works in place; otherwise the reference
    // would add grain to a picture that already has it.
    pic.to_planes(expect);
    FilmGrainParams q = p;
    q.bit_depth       = (uint32_t)bd;
    // The object holds several full-size integer arrays, roughly 75 KB with 4-byte int, so it is
    // placed on the heap.
    auto av1          = std::make_unique<Av1Grain>(q, bd);
    av1->run(expect, w, h, 1, 1);
    pic.run(q);
    std::vector<int> got[3];
    pic.to_planes(got);
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < got[c].size(); ++i)
            if (got[c][i] != expect[c][i]) {
                // The planes are packed, so the position follows from the plane's width: index 100
                // in a 77-wide plane is x 23, y 1.
                const int pw = c ? pic.cw : w;
                return "plane " + std::to_string(c) + " x " + std::to_string(i % pw) + " y " +
                       std::to_string(i / pw) + ": " + std::to_string(got[c][i]) + " vs " +
                       std::to_string(expect[c][i]);
            }
    return "";
}

struct SizeCase {
    int w, h;
};

TEST(FilmGrainSynthesis, EqualsAv1ProcessOnRandomRecords) {
    // The sizes cover a single sample, odd dimensions, exact multiples of the 32-sample block, and
    // sizes one sample above or below one.
    const SizeCase sizes[] = {{128, 128}, {33, 17}, {67, 65}, {1, 1}, {2, 3}, {95, 40}, {200, 97}, {31, 33}, {64, 64}};
    // One generator feeds all combinations in sequence, so adding or reordering cases changes the
    // records and pictures of those that follow.
    std::mt19937   rng(2024);
    for (int bd : {8, 10})
        for (int lag = 0; lag <= 3; ++lag)
            for (bool cfl : {false, true})
                for (const SizeCase &s : sizes) {
                    const FilmGrainParams p = random_record(rng, lag, cfl);
                    const std::string     m = compare_with_av1(p, s.w, s.h, bd, rng);
                    ASSERT_EQ(m, "") << "bit depth " << bd << " lag " << lag << " cfl " << cfl << " size " << s.w
                                     << "x" << s.h << " overlap " << p.overlap_flag << " restricted "
                                     << p.clip_to_restricted_range << " seed " << p.random_seed;
                }
}

TEST(FilmGrainSynthesis, EdgeRecords) {
    std::mt19937 rng(7);
    struct Case {
        const char *name;
        void (*edit)(FilmGrainParams &);
    };
    const Case cases[] = {
        {"no luma points, chroma own points", [](FilmGrainParams &p) {
             p.num_y_points = 0;
             p.chroma_scaling_from_luma = 0;
         }},
        {"chroma from luma, no chroma points", [](FilmGrainParams &p) {
             // Any chroma points drawn before are dropped, so chroma strength can come only from
             // the luma curve.
             p.chroma_scaling_from_luma = 1;
             p.num_cb_points = p.num_cr_points = 0;
         }},
        {"overlap off", [](FilmGrainParams &p) { p.overlap_flag = 0; }},
        {"overlap on, restricted", [](FilmGrainParams &p) {
             p.overlap_flag = 1;
             p.clip_to_restricted_range = 1;
         }},
        {"strongest scaling, largest grain", [](FilmGrainParams &p) {
             for (int i = 0; i < p.num_y_points; ++i)
                 p.scaling_points_y[i][1] = 255;
             p.scaling_shift = 8;
             p.grain_scale_shift = 0;
         }},
    };
    for (const Case &c : cases)
        for (int bd : {8, 10}) {
            FilmGrainParams p = random_record(rng, 3, false);
            // Edits such as the strongest scaling need luma points to act on, so an empty curve
            // gets two. An edit may still set the count back to zero, since it runs afterwards.
            if (p.num_y_points == 0) {
                p.num_y_points = 2;
                p.scaling_points_y[0][0] = 10, p.scaling_points_y[0][1] = 100;
                p.scaling_points_y[1][0] = 200, p.scaling_points_y[1][1] = 60;
            }
            c.edit(p);
            // The size 77x45 is odd in both directions and gives three blocks across and two
            // stripes down, so seams of both kinds occur.
            EXPECT_EQ(compare_with_av1(p, 77, 45, bd, rng), "") << c.name << ", bit depth " << bd;
        }
}

TEST(FilmGrainSynthesis, RestrictedRangeAndEverySampleOfOddPictures) {
    std::mt19937 rng(99);
    for (int bd : {8, 10}) {
        // Passing true for the last argument guarantees a luma point and makes chroma use that
        // curve, so the three planes are all processed and clipped.
        FilmGrainParams p = random_record(rng, 2, true);
        p.clip_to_restricted_range = 1;
        p.scaling_shift            = 8;
        for (int i = 0; i < p.num_y_points; ++i)
            p.scaling_points_y[i][1] = 255;
        p.bit_depth = (uint32_t)bd;
        // The input covers the full sample range, so a row or column the synthesis skipped would
        // very likely still hold values outside the restricted limits. Odd dimensions put the last
        // row and column at risk.
        Picture pic(61, 35, bd, rng);
        pic.run(p);
        const int up = 1 << (bd - 8);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                ASSERT_GE(pic.sample(0, x, y), 16 * up);
                ASSERT_LE(pic.sample(0, x, y), 235 * up);
            }
        for (int c = 1; c < 3; ++c)
            for (int y = 0; y < pic.ch; ++y)
                for (int x = 0; x < pic.cw; ++x) {
                    ASSERT_GE(pic.sample(c, x, y), 16 * up);
                    ASSERT_LE(pic.sample(c, x, y), 240 * up);
                }
    }
}

TEST(FilmGrainSynthesis, OffsetsOfAStripeDependOnlyOnSeedAndRow) {
    // The first blocks of two pictures of different widths get the same grain.
    std::mt19937    rng(5);
    FilmGrainParams p = random_record(rng, 1, true);
    p.overlap_flag    = 0;
    p.bit_depth       = 8;
    // Flat, equal inputs give equal strengths, so any difference between the two results must come
    // from the noise.
    std::vector<uint8_t> a(128 * 64, 128), b(64 * 64, 128), ca(64 * 32, 128), cb(32 * 32, 128);
    std::vector<uint8_t> ca2 = ca, cb2 = cb;
    ryx_av1_add_film_grain_run(&p, a.data(), ca.data(), ca2.data(), 64, 128, 128, 64, 0, 1, 1);
    ryx_av1_add_film_grain_run(&p, b.data(), cb.data(), cb2.data(), 64, 64, 64, 32, 0, 1, 1);
    // The comparison covers the 64 luma columns both pictures have. Its 64 rows span two stripes,
    // so the restart of the register is tested as well.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(a[y * 128 + x], b[y * 64 + x]) << x << "," << y;
}

TEST(FilmGrainSynthesis, FailedAllocationLeavesPictureUnchanged) {
    std::mt19937    rng(11);
    FilmGrainParams p = random_record(rng, 3, true);
    p.bit_depth       = 8;
    Picture         pic(70, 40, 8, rng);
    // The copy owns its vectors, so it keeps the samples from before the first run.
    const Picture   original = pic;
    LogCapture      quiet(RYX_LOG_FATAL);
    // The first run has no failure armed and serves to count the allocations, which sets how many
    // cases the loop below tries.
    ryx_alloc_fail_at(0);
    pic.run(p);
    const uint64_t total = ryx_alloc_count();
    // A count of zero would leave the loop empty and the test would pass without checking
    // anything.
    ASSERT_GT(total, 0u);
    for (uint64_t k = 1; k <= total; ++k) {
        Picture copy = original;
        ryx_alloc_fail_at(k);
        copy.run(p);
        // The failure is disarmed before the comparisons, so that it cannot hit allocations made
        // outside the synthesis.
        ryx_alloc_fail_at(0);
        EXPECT_EQ(copy.y8, original.y8) << "allocation " << k;
        EXPECT_EQ(copy.u8, original.u8) << "allocation " << k;
        EXPECT_EQ(copy.v8, original.v8) << "allocation " << k;
    }
}

TEST(FilmGrainSynthesis, CopyRectCopiesRowsOfSamples) {
    setup_dispatch_c_only();
    // The target has a wider stride and one more row than are copied, filled with a marker that no
    // source value reaches: the largest is 59 * 7 = 413. Values above 255 also show whether both
    // bytes of a sample are copied.
    std::vector<uint16_t> src(10 * 6), dst(12 * 6, 0xFFFF);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = (uint16_t)(i * 7);
    film_grain_copy_rect((const uint8_t *)src.data(), 10, (uint8_t *)dst.data(), 12, 9, 5, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            // Columns 9 to 11 and row 5 must keep the marker, which catches a copy that runs past
            // the width or the height.
            const uint16_t want = (y < 5 && x < 9) ? src[y * 10 + x] : 0xFFFF;
            ASSERT_EQ(dst[y * 12 + x], want) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------

FilmGrainParams valid_record() {
    // This is the accepted baseline. The cases below make a small edit to it, so a refusal can be
    // attributed to that edit.
    FilmGrainParams p;
    memset(&p, 0, sizeof(p));
    p.apply_grain            = 1;
    p.update_parameters      = 1;
    p.num_y_points           = 2;
    p.scaling_points_y[0][0] = 0, p.scaling_points_y[0][1] = 20;
    p.scaling_points_y[1][0] = 255, p.scaling_points_y[1][1] = 40;
    p.num_cb_points = p.num_cr_points = 1;
    p.scaling_points_cb[0][0] = 128, p.scaling_points_cb[0][1] = 30;
    p.scaling_points_cr[0][0] = 128, p.scaling_points_cr[0][1] = 30;
    p.scaling_shift  = 11;
    p.ar_coeff_lag   = 3;
    p.ar_coeff_shift = 7;
    p.cb_mult = p.cr_mult = p.cb_luma_mult = p.cr_luma_mult = 128;
    p.cb_offset = p.cr_offset = 256;
    return p;
}

TEST(FilmGrainRecordCheck, RefusesWhatAv1CannotCarry) {
    struct Case {
        const char *name;
        void (*edit)(FilmGrainParams &);
        bool ok;
    };
    const Case cases[] = {
        {"valid", [](FilmGrainParams &) {}, true},
        {"15 luma points", [](FilmGrainParams &p) {
             // The points array holds 14 entries, so the loop fills no more than those and only
             // the count is out of range.
             p.num_y_points = 15;
             for (int i = 0; i < 14; ++i)
                 p.scaling_points_y[i][0] = i * 10;
         }, false},
        {"14 luma points", [](FilmGrainParams &p) {
             p.num_y_points = 14;
             for (int i = 0; i < 14; ++i)
                 p.scaling_points_y[i][0] = i * 10;
         }, true},
        {"11 Cb points", [](FilmGrainParams &p) { p.num_cb_points = 11; }, false},
        {"negative Cr count", [](FilmGrainParams &p) { p.num_cr_points = -1; }, false},
        {"equal intensities", [](FilmGrainParams &p) { p.scaling_points_y[1][0] = 0; }, false},
        {"intensity 256", [](FilmGrainParams &p) { p.scaling_points_y[1][0] = 256; }, false},
        {"scaling -1", [](FilmGrainParams &p) { p.scaling_points_cb[0][1] = -1; }, false},
        {"lag 4", [](FilmGrainParams &p) { p.ar_coeff_lag = 4; }, false},
        {"coefficient 128", [](FilmGrainParams &p) { p.ar_coeffs_y[23] = 128; }, false},
        {"coefficient -129 (chroma luma term)", [](FilmGrainParams &p) { p.ar_coeffs_cr[24] = -129; }, false},
        {"unused coefficient out of range", [](FilmGrainParams &p) {
             // Lag 0 uses no luma coefficients, so the value at index 5 is not part of the record
             // and must not cause a refusal.
             p.ar_coeff_lag = 0;
             p.ar_coeffs_y[5] = 500;
         }, true},
        {"ar shift 5", [](FilmGrainParams &p) { p.ar_coeff_shift = 5; }, false},
        {"ar shift 10", [](FilmGrainParams &p) { p.ar_coeff_shift = 10; }, false},
        {"scaling shift 7", [](FilmGrainParams &p) { p.scaling_shift = 7; }, false},
        {"scaling shift 12", [](FilmGrainParams &p) { p.scaling_shift = 12; }, false},
        {"grain scale shift 4", [](FilmGrainParams &p) { p.grain_scale_shift = 4; }, false},
        {"multiplier 256", [](FilmGrainParams &p) { p.cr_luma_mult = 256; }, false},
        {"offset 512", [](FilmGrainParams &p) { p.cb_offset = 512; }, false},
        {"overlap 2", [](FilmGrainParams &p) { p.overlap_flag = 2; }, false},
        {"restricted -1", [](FilmGrainParams &p) { p.clip_to_restricted_range = -1; }, false},
        {"chroma without luma", [](FilmGrainParams &p) { p.num_y_points = 0; }, false},
        {"Cb only", [](FilmGrainParams &p) { p.num_cr_points = 0; }, false},
        {"chroma from luma, no chroma points", [](FilmGrainParams &p) {
             p.chroma_scaling_from_luma = 1;
             p.num_cb_points = p.num_cr_points = 0;
         }, true},
    };
    for (const Case &c : cases) {
        FilmGrainParams p = valid_record();
        c.edit(p);
        // The function returns null for an acceptable record and otherwise a text naming the
        // problem. The two ones are the subsampling shifts, as some rules depend on the chroma
        // format.
        const char *why = ryx_av1_film_grain_params_problem(&p, 1, 1);
        EXPECT_EQ(why == nullptr, c.ok) << c.name << ": " << (why ? why : "accepted");
    }
    // 4:4:4 pictures may carry one chroma plane's points.
    FilmGrainParams p = valid_record();
    // This is the same edit as the refused "Cb only" case; only the subsampling arguments differ.
    p.num_cr_points   = 0;
    EXPECT_EQ(ryx_av1_film_grain_params_problem(&p, 0, 0), nullptr);
}

TEST(FilmGrainRecordCheck, ConfigurationTakesACheckedCopy) {
    LogCapture               quiet(RYX_LOG_FATAL);
    UdComponentHandle       *handle = nullptr;
    UdRyxAv1EncConfiguration cfg{};
    ASSERT_EQ(ryx_av1_enc_init_handle(&handle, &cfg), UD_ErrorNone);
    cfg.source_width  = 320;
    cfg.source_height = 240;
    FilmGrainParams table = valid_record();
    table.num_cr_points   = 0; // one chroma plane only: 4:2:0 cannot carry it
    cfg.fgs_table         = &table;
    // The same handle is used again after the refusal, so this also checks that a rejected record
    // does not block a later valid configuration.
    EXPECT_EQ(ryx_av1_enc_set_parameter(handle, &cfg), UD_ErrorBadParameter);
    table.num_cr_points = 1;
    ASSERT_EQ(ryx_av1_enc_set_parameter(handle, &cfg), UD_ErrorNone);
    SequenceControlSet *scs = handle->enc_handle->scs_instances[0]->scs;
    ASSERT_NE(scs->static_config.fgs_table, nullptr);
    // The stored pointer must not be the application's, whose record may change or disappear after
    // the call.
    EXPECT_NE(scs->static_config.fgs_table, &table);
    table.ar_coeff_lag = 9; // a later change by the application reaches no picture
    EXPECT_EQ(scs->static_config.fgs_table->ar_coeff_lag, 3);
    // A copied sequence owns its record too.
    SequenceControlSet copy;
    memset(&copy, 0, sizeof(copy));
    ASSERT_EQ(copy_sequence_control_set(&copy, scs), 0);
    // The pointer has to lead to the record inside the copy. A plain member-by-member copy would
    // leave it aimed at the source's record, which may be gone before the copy is.
    EXPECT_EQ(copy.static_config.fgs_table, &copy.fgs_table_copy);
    EXPECT_EQ(copy.fgs_table_copy.ar_coeff_lag, 3);
    // The copy is destroyed on its own, before the handle that owns the source sequence is closed.
    sequence_control_set_dtor(&copy);
    EXPECT_EQ(ryx_av1_enc_deinit_handle(handle), UD_ErrorNone);
}

} // namespace
