/* Local warp fitting, shear parameters and the warp filter. */
#include "prediction/warped_motion.h"

#include <stdlib.h>

#include "common/av1_tables.h"
#include "common/block_geometry.h"

// warp_block_lbd and warp_block_hbd reach the filter through these two pointers, so a kernel
// stored here must take the same arguments and give the same result as its _c form.
RYX_KERNEL(void(RYX_WARP_AFFINE_ARGS)) ryx_av1_warp_affine;
RYX_KERNEL(void(RYX_HIGHBD_WARP_AFFINE_ARGS)) ryx_av1_highbd_warp_affine;

namespace {

// The reciprocal table is indexed by 8 fractional bits of the divisor, and its entries carry 14
// fractional bits.
constexpr int32_t kDivLutBits     = 8;
constexpr int32_t kDivLutPrecBits = 14;

inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

/* The low 32 bits of a product, as the wrapping arithmetic of the model. */
inline int32_t wrap_mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// Writes d as 2^n * (1 + f/256), looks up the reciprocal of the bracket and returns it with a
// shift, so that 1/d is about result / 2^shift. For d = 65536, n is 16, f is 0 and shift is 30,
// and the entry 16384 gives 16384 / 2^30 = 1/65536. d must not be 0, because e would then wrap to
// a huge index; the callers test for that first.
int16_t reciprocal_of(uint64_t d, int16_t *shift) {
    int32_t n = 0;
    for (uint64_t t = d; t > 1; t >>= 1) ++n;
    const uint64_t e = d - ((uint64_t)1 << n);
    // The index is rounded when n is above 8 and scaled up otherwise. d = 767 gives n = 9, e = 255
    // and f = (255 + 1) >> 1 = 128. Rounding can reach 256, as for d = 1023, so the table needs
    // 257 entries.
    const uint64_t f = n > kDivLutBits ? (e + (((uint64_t)1 << (n - kDivLutBits)) >> 1)) >> (n - kDivLutBits)
                                       : e << (kDivLutBits - n);
    *shift = (int16_t)(n + kDivLutPrecBits);
    return (int16_t)Div_Lut[f];
}

inline int16_t shear_component(int64_t v) {
    /* round_signed(v, 6) * 64 kept in 16 bits: 32767 rounds to 32768 and wraps. */
    const int64_t r = round_shift_signed_i64(v, WARP_PARAM_REDUCE_BITS) * (1 << WARP_PARAM_REDUCE_BITS);
    // A value wrapped to -32768 still fails shear_within_limits, since 4 * 32768 is above 65536.
    return (int16_t)(uint16_t)(uint64_t)r;
}

/* The shared body of both warp filters: S is the output sample type, Read
 * gives a reference sample at (row, column). */
template <class S, class Read>
void warp_affine_body(const int32_t *mat, const Read &read, int32_t width, int32_t height, S *pred, int32_t p_col,
                      int32_t p_row, int32_t p_width, int32_t p_height, int32_t p_stride, int32_t ss_x, int32_t ss_y,
                      int32_t bd, const ConvolveParams *cp, int32_t reduce_h, int16_t alpha, int16_t beta,
                      int16_t gamma, int16_t delta) {
    const int32_t r1           = cp->second_round_bits;
    // A compound prediction keeps extra precision in its buffer until both references are in. A
    // single prediction removes the rest of the 14 bits of gain of the two 7-bit filters here.
    const int32_t reduce_v     = cp->compound_output ? r1 : 2 * FILTER_BITS - reduce_h;
    const int32_t offset_v     = bd + 2 * FILTER_BITS - reduce_h;
    const int32_t offset_bits  = bd + 2 * FILTER_BITS - cp->first_round_bits;
    // The bias that a compound sample still carries after the second shift. With bd 8 and round
    // bits 3 and 7, offset_bits is 19, so the bias is 4096 + 2048 = 6144 and final_shift is 4.
    const int32_t round_offset = (1 << (offset_bits - r1)) + (1 << (offset_bits - r1 - 1));
    const int32_t final_shift  = 2 * FILTER_BITS - cp->first_round_bits - r1;
    const int32_t max_value    = bd == 8 ? 255 : bd == 10 ? 1023 : bd == 12 ? 4095 : 255;
    // Fifteen rows of eight: the 8-tap vertical filter needs seven rows more than the eight it
    // produces.
    int32_t       tmp[15 * 8];
    // The model is evaluated once per 8x8 block, at its centre; alpha to delta then vary the
    // filter phase from sample to sample inside the block.
    for (int32_t i = p_row; i < p_row + p_height; i += 8) {
        for (int32_t j = p_col; j < p_col + p_width; j += 8) {
            // Blocks may lie left of or above the reference: a left shift of
            // a negative position is undefined, the product is not.
            const int32_t src_x = (j + 4) * (1 << ss_x);
            const int32_t src_y = (i + 4) * (1 << ss_y);
            // The model works in luma positions, so the centre is scaled up by the subsampling,
            // projected, and shifted back down afterwards. With the identity model, ss_x = 1 and j
            // = 0, src_x is 8 and x4 is 4 << 16, which is column 4 of the chroma plane.
            const int32_t dst_x = wrap_add(wrap_add(wrap_mul(mat[2], src_x), wrap_mul(mat[3], src_y)), mat[0]);
            const int32_t dst_y = wrap_add(wrap_add(wrap_mul(mat[4], src_x), wrap_mul(mat[5], src_y)), mat[1]);
            const int32_t x4    = dst_x >> ss_x;
            const int32_t y4    = dst_y >> ss_y;
            const int32_t ix4   = x4 >> WARPEDMODEL_PREC_BITS;
            // The shift above rounds down, so this fraction is not negative even left of the
            // picture: x4 = -1 splits into ix4 = -1 and sx4 = 65535.
            int32_t       sx4   = x4 & ((1 << WARPEDMODEL_PREC_BITS) - 1);
            const int32_t iy4   = y4 >> WARPEDMODEL_PREC_BITS;
            int32_t       sy4   = y4 & ((1 << WARPEDMODEL_PREC_BITS) - 1);
            // Moves the phase from the centre to the start of the loops, which add beta * (k + 4)
            // and one alpha per column. At k = 0 and l = 0 the terms cancel and the centre phase
            // is back. The low 6 bits are dropped to match the granularity of the shear values.
            sx4 = (sx4 - 4 * alpha - 4 * beta) & ~((1 << WARP_PARAM_REDUCE_BITS) - 1);
            sy4 = (sy4 - 4 * gamma - 4 * delta) & ~((1 << WARP_PARAM_REDUCE_BITS) - 1);
            for (int32_t k = -7; k < 8; ++k) {
                // Rows outside the reference repeat its edge row, and columns are clamped the same
                // way in the read below, so no padding around the reference is needed.
                const int32_t iy = ryx_clamp(iy4 + k, 0, height - 1);
                int32_t       sx = sx4 + beta * (k + 4);
                for (int32_t l = -4; l < 4; ++l) {
                    // Rounds the 16-bit phase to 1/64 sample. Phase 0 selects entry 64 and phase
                    // 32768 entry 96; the entries on either side serve phases that run below 0 or
                    // above one sample. A valid shear keeps the index within 0..192.
                    const int16_t *f   = Warped_Filters[WARPEDPIXEL_PREC_SHIFTS + ((sx + 512) >> WARPEDDIFF_PREC_BITS)];
                    // This bias outweighs the negative taps, so the intermediate stays positive.
                    // It passes through the vertical filter and is taken off at the end.
                    int32_t        sum = 1 << (bd + FILTER_BITS - 1);
                    for (int32_t m = 0; m < 8; ++m)
                        sum += f[m] * read(iy, ryx_clamp(ix4 + l - 3 + m, 0, width - 1));
                    tmp[(k + 7) * 8 + (l + 4)] = round_shift_i32(sum, reduce_h);
                    sx += alpha;
                }
            }
            // Trims the last block to the prediction size, while the horizontal pass still fills
            // all 8 columns. With p_height = 12 and the second block row, k_end is 12 - 8 - 4 = 0,
            // so only k = -4..-1 is written.
            const int32_t k_end = p_row + p_height - i - 4 < 4 ? p_row + p_height - i - 4 : 4;
            const int32_t l_end = p_col + p_width - j - 4 < 4 ? p_col + p_width - j - 4 : 4;
            for (int32_t k = -4; k < k_end; ++k) {
                int32_t sy = sy4 + delta * (k + 4);
                for (int32_t l = -4; l < l_end; ++l) {
                    const int16_t *f   = Warped_Filters[WARPEDPIXEL_PREC_SHIFTS + ((sy + 512) >> WARPEDDIFF_PREC_BITS)];
                    int32_t        sum = 1 << offset_v;
                    // Output row k uses intermediate rows k - 3 to k + 4. Row -7 is stored at
                    // index 0, hence the + 4 in the index.
                    for (int32_t m = 0; m < 8; ++m) sum += f[m] * tmp[(k + m + 4) * 8 + (l + 4)];
                    const int32_t v   = round_shift_i32(sum, reduce_v);
                    const int32_t row = i - p_row + k + 4;
                    const int32_t col = j - p_col + l + 4;
                    /* The prediction is addressed only when written: the compound
                     * output of a masked block passes no real prediction stride. */
                    if (cp->compound_output) {
                        uint16_t *buf = &cp->compound_buffer[row * cp->compound_stride + col];
                        // The first reference must be filtered with do_average 0, which only fills
                        // the buffer. The second is then averaged with the stored values and
                        // written to pred.
                        if (cp->do_average) {
                            // Both forms must leave the bias at one round_offset, so the two
                            // distance weights have to add up to 1 << DIST_PRECISION_BITS.
                            int32_t t = cp->use_jnt_comp_avg
                                ? (v * cp->second_weight + *buf * cp->first_weight) >> DIST_PRECISION_BITS
                                : (v + *buf) >> 1;
                            pred[row * p_stride + col] =
                                (S)ryx_clamp(round_shift_i32(t - round_offset, final_shift), 0, max_value);
                        } else {
                            *buf = (uint16_t)v;
                        }
                    } else {
                        // The bias left here is 1.5 * 2^bd. For a flat 8-bit area of 100 and
                        // reduce_h = 3, the horizontal pass gives (16384 + 12800) >> 3 = 3648, the
                        // vertical one (524288 + 128 * 3648) >> 11 = 484, and 484 - 128 - 256 =
                        // 100.
                        pred[row * p_stride + col] = (S)ryx_clamp(v - (1 << (bd - 1)) - (1 << bd), 0, max_value);
                    }
                    sy += gamma;
                }
            }
        }
    }
}

/* The model the filter uses: a ROTZOOM model completed, on a copy. */
WarpedMotionParams completed_model(const WarpedMotionParams *params) {
    WarpedMotionParams m = *params;
    // Other model types pass through as they are. The copy's alpha to delta are still the caller's
    // until ryx_av1_get_shear_params is run on it.
    if (m.wmtype == ROTZOOM) {
        m.wmmat[5] = m.wmmat[2];
        m.wmmat[4] = -m.wmmat[3];
    }
    return m;
}

} // namespace

// The distance is the sum over both axes of how far a sample's own motion departs from mv. With mv
// (8, 0), a sample moving by (20, 10) is 12 + 10 = 22 away: dropped for an 8x8 block, whose
// threshold is 16, but kept for a 32x32 one.
uint8_t ryx_av1_select_warp_samples(Mv mv, int32_t *pts, int32_t *pts_inref, int32_t count, BlockSize bsize) {
    const int32_t bw        = Block_Width[bsize];
    const int32_t bh        = Block_Height[bsize];
    const int32_t threshold = ryx_clamp(bw > bh ? bw : bh, 16, 112);
    int32_t       kept      = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t d = abs32(pts_inref[2 * i] - pts[2 * i] - mv.x) +
            abs32(pts_inref[2 * i + 1] - pts[2 * i + 1] - mv.y);
        if (d > threshold)
            continue;
        // kept is not above i, so the compaction overwrites only entries that have already been
        // examined.
        if (kept != i) {
            pts[2 * kept]           = pts[2 * i];
            pts[2 * kept + 1]       = pts[2 * i + 1];
            pts_inref[2 * kept]     = pts_inref[2 * i];
            pts_inref[2 * kept + 1] = pts_inref[2 * i + 1];
        }
        ++kept;
    }
    // When every sample is rejected the arrays are unchanged, so the one reported is the original
    // first sample. A count of 0 also returns 1, so callers need at least one pair in the arrays.
    return (uint8_t)(kept ? kept : 1);
}

int16_t divisor_reciprocal_32(uint32_t d, int16_t *shift) { return reciprocal_of(d, shift); }
int16_t divisor_reciprocal_64(uint64_t d, int16_t *shift) { return reciprocal_of(d, shift); }

// Divides a solved numerator by the determinant and holds a diagonal term within 57345..73727,
// that is 65536 plus or minus 8191. The result is positive, so a fitted model passes
// affine_model_valid.
int32_t scale_diag_term(int64_t product, int16_t reciprocal, int16_t shift) {
    const int64_t t = round_shift_signed_i64(product * reciprocal, shift);
    return (int32_t)ryx_clamp64(t, (1 << WARPEDMODEL_PREC_BITS) - WARPEDMODEL_NONDIAGAFFINE_CLAMP + 1,
                                (1 << WARPEDMODEL_PREC_BITS) + WARPEDMODEL_NONDIAGAFFINE_CLAMP - 1);
}

// As for the diagonal, but centred on 0: the result lies within -8191..8191.
int32_t scale_offdiag_term(int64_t product, int16_t reciprocal, int16_t shift) {
    const int64_t t = round_shift_signed_i64(product * reciprocal, shift);
    return (int32_t)ryx_clamp64(t, -WARPEDMODEL_NONDIAGAFFINE_CLAMP + 1, WARPEDMODEL_NONDIAGAFFINE_CLAMP - 1);
}

// Solves two 2x2 least-squares systems that share one matrix, one for the x row of the model and
// one for the y row. Points are taken relative to the block centre and to that centre moved by mv,
// so translation drops out and is derived last.
int32_t fit_local_affine(int32_t count, const int32_t *pts, const int32_t *pts_inref, BlockSize bsize, Mv mv,
                         WarpedMotionParams *params, int32_t mi_row, int32_t mi_col) {
    const int32_t rsux = Block_Width[bsize] / 2 - 1;
    const int32_t rsuy = Block_Height[bsize] / 2 - 1;
    const int32_t sux = rsux * 8, suy = rsuy * 8;
    const int32_t dux = sux + mv.x, duy = suy + mv.y;
    // These products drop 4 bits so that the sums fit in 32 bits. sq(8) is 640 >> 4 = 40, p2(8, 8)
    // is also 40 and p1(8, 8) is 36. The larger constant on the diagonal keeps the matrix
    // invertible even with a single sample.
    const auto    sq  = [](int32_t a) { return (4 * a * a + 32 * a + 128) >> 4; };
    const auto    p1  = [](int32_t a, int32_t b) { return (4 * a * b + 16 * a + 16 * b + 64) >> 4; };
    const auto    p2  = [](int32_t a, int32_t b) { return (4 * a * b + 16 * a + 16 * b + 128) >> 4; };
    int32_t       a00 = 0, a01 = 0, a11 = 0, bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t sx = pts[2 * i] - sux, sy = pts[2 * i + 1] - suy;
        const int32_t dx = pts_inref[2 * i] - dux, dy = pts_inref[2 * i + 1] - duy;
        // A sample whose motion differs from mv by LS_MV_MAX or more on either axis is left out.
        // If all are, the sums stay 0 and the determinant test reports a singular fit.
        if (abs32(sx - dx) < LS_MV_MAX && abs32(sy - dy) < LS_MV_MAX) {
            a00 += sq(sx);
            a01 += p1(sx, sy);
            a11 += sq(sy);
            bx0 += p2(sx, dx);
            bx1 += p1(sy, dx);
            by0 += p1(sx, dy);
            by1 += p2(sy, dy);
        }
    }
    const int64_t det = (int64_t)a00 * a11 - (int64_t)a01 * a01;
    if (det == 0)
        return 1;
    int16_t shift;
    // The table takes a positive divisor, so the sign of the determinant is put back on the
    // reciprocal.
    int16_t r = divisor_reciprocal_64((uint64_t)(det < 0 ? -det : det), &shift);
    if (det < 0)
        r = (int16_t)-r;
    // Leaving 16 bits out of the shift gives the results 16 fractional bits. For a determinant of
    // 1000, the shift 9 + 14 = 23 becomes 7.
    shift = (int16_t)(shift - WARPEDMODEL_PREC_BITS);
    if (shift < 0) {
        r     = (int16_t)(uint16_t)((uint32_t)(uint16_t)r << -shift);
        shift = 0;
    }
    // Cramer's rule without the division. For a pure translation bx0 equals a00 and bx1 equals
    // a01, so px0 is the determinant and px1 is 0, which yields a matrix close to the identity.
    const int64_t px0 = (int64_t)a11 * bx0 - (int64_t)a01 * bx1;
    const int64_t px1 = (int64_t)a00 * bx1 - (int64_t)a01 * bx0;
    const int64_t py0 = (int64_t)a11 * by0 - (int64_t)a01 * by1;
    const int64_t py1 = (int64_t)a00 * by1 - (int64_t)a01 * by0;
    int32_t      *m   = params->wmmat;
    m[2]              = scale_diag_term(px0, r, shift);
    m[3]              = scale_offdiag_term(px1, r, shift);
    m[4]              = scale_offdiag_term(py0, r, shift);
    m[5]              = scale_diag_term(py1, r, shift);
    // The block centre in luma samples of the picture; mi units are 4 samples. A 16-wide block at
    // mi_col 10 has its centre at 40 + 7 = 47.
    const int32_t isux = 4 * mi_col + rsux;
    const int32_t isuy = 4 * mi_row + rsuy;
    // The translation is chosen so that the model moves the block centre by mv. mv is in 1/8
    // sample, so mv.x = 8 becomes 65536, one whole sample. The clamp below limits the result to
    // about 128 samples either way.
    const int64_t vx   = (int64_t)mv.x * (1 << (WARPEDMODEL_PREC_BITS - 3)) -
        ((int64_t)isux * (m[2] - (1 << WARPEDMODEL_PREC_BITS)) + (int64_t)isuy * m[3]);
    const int64_t vy = (int64_t)mv.y * (1 << (WARPEDMODEL_PREC_BITS - 3)) -
        ((int64_t)isux * m[4] + (int64_t)isuy * (m[5] - (1 << WARPEDMODEL_PREC_BITS)));
    m[0] = (int32_t)ryx_clamp64(vx, -WARPEDMODEL_TRANS_CLAMP, WARPEDMODEL_TRANS_CLAMP - 1);
    m[1] = (int32_t)ryx_clamp64(vy, -WARPEDMODEL_TRANS_CLAMP, WARPEDMODEL_TRANS_CLAMP - 1);
    return 0;
}

int32_t ryx_av1_find_warp_projection(int32_t count, const int32_t *pts, const int32_t *pts_inref, BlockSize bsize,
                                     Mv mv, WarpedMotionParams *params, int32_t mi_row, int32_t mi_col) {
    if (fit_local_affine(count, pts, pts_inref, bsize, mv, params, mi_row, mi_col))
        return 1;
    // When only the shear fails, wmmat has already been overwritten, so the caller must not use
    // params after a return of 1. wmtype is left for the caller to set.
    return ryx_av1_get_shear_params(params) ? 0 : 1;
}

// wmmat[2] is the divisor in the shear computation, so it has to be positive.
int32_t affine_model_valid(const WarpedMotionParams *params) { return params->wmmat[2] > 0; }

// Bounds how far the filter phase can drift from the block centre. The horizontal pass reaches 4
// columns and 7 rows away, hence the factors 4 and 7; the vertical one reaches 4 both ways.
// Staying under 65536, one sample, keeps the Warped_Filters index in range.
int32_t shear_within_limits(int16_t alpha, int16_t beta, int16_t gamma, int16_t delta) {
    return 4 * abs32(alpha) + 7 * abs32(beta) < (1 << WARPEDMODEL_PREC_BITS) &&
        4 * (abs32(gamma) + abs32(delta)) < (1 << WARPEDMODEL_PREC_BITS);
}

// Splits the matrix into a horizontal and a vertical shear: alpha = m2 - 1, beta = m3, gamma = m4
// / m2, delta = m5 - m3 * m4 / m2 - 1, in 1/65536 units. With m2 = m5 = 65536, m3 = 1024 and m4 =
// -1024, beta is 1024, gamma is -1024, and delta is 16, which rounds to 0.
int32_t ryx_av1_get_shear_params(WarpedMotionParams *params) {
    const int32_t *m = params->wmmat;
    if (!affine_model_valid(params))
        return 0;
    const int32_t alpha0 = ryx_clamp(m[2] - (1 << WARPEDMODEL_PREC_BITS), -32768, 32767);
    const int32_t beta0  = ryx_clamp(m[3], -32768, 32767);
    int16_t       shift;
    const int16_t r      = divisor_reciprocal_32((uint32_t)m[2], &shift);
    const int64_t v      = (int64_t)m[4] * 65536;
    const int32_t gamma0 = (int32_t)ryx_clamp64(round_shift_signed_i64(v * r, shift), -32768, 32767);
    const int64_t w      = (int64_t)m[3] * m[4];
    /* The subtraction is 32-bit on the low half of the rounded product. */
    const int32_t rounded = (int32_t)(uint32_t)(uint64_t)round_shift_signed_i64(w * r, shift);
    const int32_t delta0  = ryx_clamp(wrap_add(wrap_add(m[5], -rounded), -(1 << WARPEDMODEL_PREC_BITS)), -32768, 32767);
    params->alpha         = shear_component(alpha0);
    params->beta          = shear_component(beta0);
    params->gamma         = shear_component(gamma0);
    params->delta         = shear_component(delta0);
    return shear_within_limits(params->alpha, params->beta, params->gamma, params->delta);
}

// The shear values land in the copy, so the caller's alpha to delta are not refreshed by this
// test.
int32_t warp_model_shear_valid(const WarpedMotionParams *params) {
    WarpedMotionParams m = completed_model(params);
    return ryx_av1_get_shear_params(&m);
}

void ryx_av1_warp_affine_c(RYX_WARP_AFFINE_ARGS) {
    const auto read = [ref, stride](int32_t r, int32_t c) { return (int32_t)ref[r * stride + c]; };
    warp_affine_body(mat, read, width, height, pred, p_col, p_row, p_width, p_height, p_stride, subsampling_x,
                     subsampling_y, 8, conv_params, conv_params->first_round_bits, alpha, beta, gamma, delta);
}

void ryx_av1_highbd_warp_affine_c(RYX_HIGHBD_WARP_AFFINE_ARGS) {
    // The second plane holds the two low bits at the top of each byte: 0x80 and 0xC0 give 512 | 3
    // = 515.
    const auto read = [ref8b, ref2b, stride8b, stride2b](int32_t r, int32_t c) {
        return (int32_t)((ref8b[r * stride8b + c] << 2) | (ref2b[r * stride2b + c] >> 6));
    };
    const int32_t r0    = conv_params->first_round_bits;
    // Widens the first shift at high bit depths so that the intermediate does not outgrow its
    // range. With r0 = 3, bd 10 adds nothing and bd 12 adds 2.
    const int32_t extra = bd - r0 - 7 > 0 ? bd - r0 - 7 : 0;
    warp_affine_body(mat, read, width, height, pred, p_col, p_row, p_width, p_height, p_stride, subsampling_x,
                     subsampling_y, bd, conv_params, r0 + extra, alpha, beta, gamma, delta);
}

void warp_block_lbd(const WarpedMotionParams *params, const uint8_t *ref, int32_t width, int32_t height,
                    int32_t stride, uint8_t *pred, int32_t p_col, int32_t p_row, int32_t p_width, int32_t p_height,
                    int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y, ConvolveParams *conv_params) {
    // The shear is derived again from wmmat on each call, so alpha to delta in params need not be
    // filled in. With an invalid shear, pred is left unwritten.
    WarpedMotionParams m = completed_model(params);
    if (!ryx_av1_get_shear_params(&m))
        return; /* callers test the shear first; an invalid one must never reach the filter */
    ryx_av1_warp_affine(m.wmmat, ref, width, height, stride, pred, p_col, p_row, p_width, p_height, p_stride,
                        subsampling_x, subsampling_y, conv_params, m.alpha, m.beta, m.gamma, m.delta);
}

void warp_block_hbd(const WarpedMotionParams *params, const uint8_t *ref8b, const uint8_t *ref2b, int32_t width,
                    int32_t height, int32_t stride, uint16_t *pred, int32_t p_col, int32_t p_row, int32_t p_width,
                    int32_t p_height, int32_t p_stride, int32_t subsampling_x, int32_t subsampling_y, int32_t bd,
                    ConvolveParams *conv_params) {
    WarpedMotionParams m = completed_model(params);
    if (!ryx_av1_get_shear_params(&m))
        return;
    // With a second plane both planes share one stride. Without one, ref8b really points at 16-bit
    // samples, stride counts samples rather than bytes, and the shared body is run directly
    // instead of through the kernel pointer.
    if (ref2b) {
        ryx_av1_highbd_warp_affine(m.wmmat, ref8b, ref2b, width, height, stride, stride, pred, p_col, p_row,
                                   p_width, p_height, p_stride, subsampling_x, subsampling_y, bd, conv_params,
                                   m.alpha, m.beta, m.gamma, m.delta);
        return;
    }
    /* A reference held as 16-bit samples. */
    const uint16_t *ref16 = (const uint16_t *)ref8b;
    const auto      read  = [ref16, stride](int32_t r, int32_t c) { return (int32_t)ref16[r * stride + c]; };
    const int32_t   r0    = conv_params->first_round_bits;
    const int32_t   extra = bd - r0 - 7 > 0 ? bd - r0 - 7 : 0;
    warp_affine_body(m.wmmat, read, width, height, pred, p_col, p_row, p_width, p_height, p_stride, subsampling_x,
                     subsampling_y, bd, conv_params, r0 + extra, m.alpha, m.beta, m.gamma, m.delta);
}

// With use_16bit set, pred must point at uint16_t storage and p_stride counts samples. The 8-bit
// path ignores bd and ref2b.
void warp_block(const WarpedMotionParams *params, int32_t use_16bit, int32_t bd, const uint8_t *ref8b,
                const uint8_t *ref2b, int32_t width, int32_t height, int32_t stride, uint8_t *pred, int32_t p_col,
                int32_t p_row, int32_t p_width, int32_t p_height, int32_t p_stride, int32_t subsampling_x,
                int32_t subsampling_y, ConvolveParams *conv_params) {
    if (use_16bit)
        warp_block_hbd(params, ref8b, ref2b, width, height, stride, (uint16_t *)pred, p_col, p_row, p_width,
                       p_height, p_stride, subsampling_x, subsampling_y, bd, conv_params);
    else
        warp_block_lbd(params, ref8b, width, height, stride, pred, p_col, p_row, p_width, p_height, p_stride,
                       subsampling_x, subsampling_y, conv_params);
}
