/*
 * Chooses the loop-restoration filter of each unit and the restoration type of each plane. The
 * work has two stages. The segment search pads the degraded plane, measures each unit's squared
 * error unfiltered and with its best Wiener and self-guided filters, and stores the results in the
 * picture control set. The finishing pass touches no pixels: it walks the stored results once per
 * candidate frame type, adds coefficient rate, and writes the cheapest decisions to rst_info. It
 * must therefore run after the search of the picture's segments has completed. Both stages share
 * one state struct and one set of unit visitors' conventions, with coefficient references that
 * restart at each tile.
 */
#include "filters/restoration_search.h"

#include <math.h>
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "common/av1_common.h"
#include "common/av1_tables.h"
#include "entropy/bitstream_writer.h"
#include "common/definitions.h"
#include "picture/pcs.h"
#include "dsp/picture_sse.h"
#include "picture/frame_sse.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/threads.h"

// The statistics kernels fill M with w^2 entries and H with w^4. The high bit depth one takes the
// bit depth last because it scales its sums down by it.
RYX_KERNEL(void(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int64_t *, int64_t *)) ryx_av1_compute_stats;
RYX_KERNEL(void(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int64_t *, int64_t *, int32_t)) ryx_av1_compute_stats_highbd;
RYX_KERNEL(int64_t(const uint8_t *, int32_t, int32_t, int32_t, const uint8_t *, int32_t, int32_t *, int32_t, int32_t *, int32_t, int32_t[2], const SgrParamsType *)) ryx_av1_lowbd_pixel_proj_error;
RYX_KERNEL(int64_t(const uint8_t *, int32_t, int32_t, int32_t, const uint8_t *, int32_t, int32_t *, int32_t, int32_t *, int32_t, int32_t[2], const SgrParamsType *)) ryx_av1_highbd_pixel_proj_error;
RYX_KERNEL(void(const uint8_t *, int32_t, int32_t, int32_t, const uint8_t *, int32_t, int32_t, int32_t *, int32_t, int32_t *, int32_t, int32_t *, const SgrParamsType *)) ryx_get_proj_subspace;

namespace {

// Limits of the three outer Wiener taps. They span 16, 32 and 64 values, the same ranges that the
// coefficient rate count passes on after shifting each tap by its minimum.
const int32_t kWienerMin[3] = {-5, -23, -17};
const int32_t kWienerMax[3] = {10, 8, 46};
// In units of 1/128: 3 - 7 + 15 + 106 + 15 - 7 + 3 = 128, so the starting filter has unit gain.
const int32_t kDefaultTaps[7] = {3, -7, 15, 106, 15, -7, 3};
// Limits of the two signalled projection values; each range holds 128 values.
const int32_t kXqdMin[2] = {-96, -32};
const int32_t kXqdMax[2] = {31, 95};
// The value 1.0 in the solver, whose taps carry 16 fractional bits.
const int32_t kQ16 = 1 << 16;

// 16-bit planes travel as halved addresses in a uint8_t pointer, and the shift restores the real
// one. Adding an offset to the halved form before this call moves by that many samples, not bytes.
template <class S> const S *samples(const uint8_t *p) {
    return sizeof(S) == 1 ? (const S *)p : (const S *)((uintptr_t)p << 1);
}

/* Mean of the rectangle: 64-bit sum over the count, unsigned. */
template <class S>
S mean_of_rect(const S *s, int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end, int32_t stride) {
    uint64_t sum = 0;
    for (int32_t i = v_start; i < v_end; ++i)
        for (int32_t j = h_start; j < h_end; ++j) sum += s[(ptrdiff_t)i * stride + j];
    // The quotient is truncated. The rectangle must hold at least one sample, since its area is
    // the divisor.
    return (S)(sum / (uint64_t)((h_end - h_start) * (v_end - v_start)));
}

// Gathers the sums of the least-squares problem: M correlates the w x w window around each
// degraded sample with the source sample, H correlates the window with itself. The mean of the
// degraded rectangle is taken off both pictures. P is the type of the products: 32 bits hold those
// of 8-bit differences, 16-bit samples need 64.
template <class S, class P>
void compute_stats(int32_t w, const S *dgd, const S *src, int32_t h_start, int32_t h_end, int32_t v_start,
                   int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H) {
    const int32_t n = w * w, half = w / 2;
    const S       avg = mean_of_rect(dgd, h_start, h_end, v_start, v_end, dgd_stride);
    memset(M, 0, sizeof(*M) * n);
    memset(H, 0, sizeof(*H) * n * n);
    P Y[49];
    for (int32_t i = v_start; i < v_end; ++i) {
        for (int32_t j = h_start; j < h_end; ++j) {
            const P X = (P)src[(ptrdiff_t)i * src_stride + j] - (P)avg;
            // The window is stored column by column, and the solver and the score rely on this
            // layout. With w = 7 the sample at offset (0, 0) lands at 3 * 7 + 3 = 24, the middle
            // of the 49 entries. The loops read w / 2 samples beyond the rectangle on each side,
            // so the plane must have been padded there.
            for (int32_t dc = -half; dc <= half; ++dc)
                for (int32_t dr = -half; dr <= half; ++dr)
                    Y[(dc + half) * w + dr + half] = (P)dgd[(ptrdiff_t)(i + dr) * dgd_stride + j + dc] - (P)avg;
            for (int32_t k = 0; k < n; ++k) {
                M[k] += (int64_t)(Y[k] * X);
                // H is symmetric, so only the entries on and above the diagonal are summed; the
                // callers mirror them afterwards.
                for (int32_t l = k; l < n; ++l) H[k * n + l] += (int64_t)(Y[k] * Y[l]);
            }
        }
    }
}

// Copies the upper triangle into the lower one, because the solver and the score index H in both
// orders.
void mirror_lower(int32_t n, int64_t *H) {
    for (int32_t k = 0; k < n; ++k)
        for (int32_t l = k + 1; l < n; ++l) H[l * n + k] = H[k * n + l];
}

} // namespace

extern "C" void ryx_av1_compute_stats_c(int32_t w, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start,
                                        int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride,
                                        int32_t src_stride, int64_t *M, int64_t *H) {
    compute_stats<uint8_t, int32_t>(w, dgd8, src8, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H);
    mirror_lower(w * w, H);
}

extern "C" void ryx_av1_compute_stats_highbd_c(int32_t w, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start,
                                               int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride,
                                               int32_t src_stride, int64_t *M, int64_t *H, int32_t bit_depth) {
    compute_stats<uint16_t, int64_t>(w, samples<uint16_t>(dgd8), samples<uint16_t>(src8), h_start, h_end, v_start,
                                     v_end, dgd_stride, src_stride, M, H);
    const int32_t n   = w * w;
    // M and H are divided by the same factor, so apart from rounding the taps that solve the
    // system stay the same while the sums get smaller. The division runs on the upper triangle
    // before mirroring, so that no entry is divided twice.
    const int64_t div = bit_depth == 12 ? 16 : bit_depth == 10 ? 4 : 1;
    for (int32_t k = 0; k < n; ++k) {
        M[k] /= div;
        for (int32_t l = k; l < n; ++l) H[k * n + l] /= div;
    }
    mirror_lower(n, H);
}

/* ---- Wiener solver ---- */

extern "C" int32_t solve_tap_system(int32_t n, int64_t *A, int32_t stride, int64_t *b, int32_t *x) {
    // Gaussian elimination in integers on an n x n system stored with the given stride, followed
    // by back substitution. A and b are overwritten. The result x has 16 fractional bits and is
    // valid only when 1 is returned: a zero pivot gives 0, possibly after some of x has been
    // written.
    for (int32_t k = 0; k < n - 1; ++k) {
        // Neighbouring rows are swapped from the bottom up, so the row with the largest magnitude
        // in column k ends at row k and becomes the pivot. The right-hand side moves with its row.
        for (int32_t i = n - 1; i > k; --i) {
            if (llabs(A[(i - 1) * stride + k]) < llabs(A[i * stride + k])) {
                for (int32_t j = 0; j < n; ++j) {
                    const int64_t t        = A[i * stride + j];
                    A[i * stride + j]      = A[(i - 1) * stride + j];
                    A[(i - 1) * stride + j] = t;
                }
                const int64_t t = b[i];
                b[i]            = b[i - 1];
                b[i - 1]        = t;
            }
        }
        for (int32_t i = k; i < n - 1; ++i) {
            if (A[k * stride + k] == 0)
                return 0;
            // e is read before the row is updated because the loop overwrites that entry at j = k
            // and b still needs it.
            const int64_t e = A[(i + 1) * stride + k], d = A[k * stride + k];
            // Dividing e by 256 first and multiplying back last keeps the intermediate product
            // small at the price of truncation. With e = 5120, a pivot-row entry of 300 and d =
            // 1000: 20 * 300 / 1000 = 6, times 256 is 1536.
            for (int32_t j = 0; j < n; ++j) A[(i + 1) * stride + j] -= e / 256 * A[k * stride + j] / d * 256;
            b[i + 1] -= e * b[k] / d;
        }
    }
    // The unknowns are found from the last to the first, as each row needs the ones after it.
    for (int32_t i = n - 1; i >= 0; --i) {
        if (A[i * stride + i] == 0)
            return 0;
        int64_t s = 0;
        // x is in 1/65536 units, so each product is scaled back to the units of b before it is
        // summed.
        for (int32_t j = i + 1; j < n; ++j) s += A[i * stride + j] * x[j] / kQ16;
        // Multiplying before dividing yields the 16 fractional bits: a remainder of 3 over a pivot
        // of 4 gives 49152, which is 0.75.
        x[i] = (int32_t)((b[i] - s) * kQ16 / A[i * stride + i]);
    }
    return 1;
}

namespace {

// Folds a tap index onto its mirror image, since the filter is symmetric. For w = 7 the indices 0
// to 6 become 0, 1, 2, 3, 2, 1, 0.
inline int32_t wrap_index(int32_t i, int32_t w) { return i < w / 2 + 1 ? i : w - 1 - i; }

/* Normalises (taps sum to one), solves, and replaces `taps` when the system is solvable. */
void finish_update(int32_t w, int64_t *A, int64_t *B, int32_t *taps) {
    // The centre tap is not a free unknown: it equals 1 minus twice the sum of the others.
    // Substituting this into the folded equations takes twice the centre row and twice the centre
    // column off the rest and leaves ctr unknowns.
    const int32_t half1 = w / 2 + 1, ctr = half1 - 1;
    // Reads the centre entries of A and the centre column of B. Neither loop changes them, as both
    // stop before index ctr.
    for (int32_t i = 0; i < ctr; ++i) A[i] -= 2 * A[ctr] + B[i * half1 + ctr] - 2 * B[ctr * half1 + ctr];
    for (int32_t i = 0; i < ctr; ++i)
        for (int32_t j = 0; j < ctr; ++j)
            B[i * half1 + j] -= 2 * (B[i * half1 + ctr] + B[ctr * half1 + j] - 2 * B[ctr * half1 + ctr]);
    int32_t x[7];
    // Solves for ctr unknowns inside an array that is half1 wide, so the stride skips the centre
    // column: for w = 7, three unknowns in a 4 x 4 array. If there is no solution, taps keeps the
    // values of the previous round.
    if (solve_tap_system(ctr, B, half1, A, x)) {
        // The centre starts at 1.0 and loses each mirrored pair as it is filled in, which keeps
        // the sum of the taps at exactly 65536.
        x[ctr] = kQ16;
        for (int32_t i = half1; i < w; ++i) {
            x[i] = x[w - 1 - i];
            x[ctr] -= 2 * x[i];
        }
        for (int32_t i = 0; i < w; ++i) taps[i] = x[i];
    }
}

/* One alternating update: new vertical taps for fixed horizontal ones (vertical) or the reverse. */
void update_taps(int32_t w, const int64_t *M, const int64_t *H, const int32_t *fixed, int32_t *taps, bool vertical) {
    // With one direction held fixed, the error is quadratic in the other direction's taps. The
    // loops weight M and H with the fixed taps and fold the mirrored positions together, giving at
    // most four unknowns; hence the sizes 4 and 16.
    const int32_t half1 = w / 2 + 1, w2 = w * w, w3 = w2 * w;
    int64_t       A[4] = {0}, B[16] = {0};
    for (int32_t i = 0; i < w; ++i)
        for (int32_t j = 0; j < w; ++j)
            A[wrap_index(vertical ? j : i, w)] += M[i * w + j] * fixed[vertical ? i : j] / kQ16;
    for (int32_t i = 0; i < w; ++i)
        for (int32_t j = 0; j < w; ++j)
            for (int32_t k = 0; k < w; ++k)
                for (int32_t l = 0; l < w; ++l) {
                    // An index of H is (column * w + row) * w^2 + column * w + row. In the
                    // vertical case i and j are the columns weighted by the fixed horizontal taps
                    // and k and l the rows being solved; in the other case the roles are
                    // exchanged. Dividing after each multiplication keeps the running value near
                    // the scale of H.
                    if (vertical)
                        B[wrap_index(l, w) * half1 + wrap_index(k, w)] +=
                            H[j * w3 + i * w + k * w2 + l] * fixed[i] / kQ16 * fixed[j] / kQ16;
                    else
                        B[wrap_index(j, w) * half1 + wrap_index(i, w)] +=
                            H[i * w3 + j * w + k * w2 + l] * fixed[k] / kQ16 * fixed[l] / kQ16;
                }
    finish_update(w, A, B, taps);
}

} // namespace

// Finds vertical taps a and horizontal taps b by four rounds of alternating updates, each
// direction solved with the latest values of the other. Since an unsolvable update leaves its taps
// in place, there is always a filter to return, and the result is always 1.
extern "C" int32_t solve_wiener_separable(int32_t w, const int64_t *M, const int64_t *H, int32_t *a, int32_t *b) {
    const int32_t off = (7 - w) / 2;
    // The factor 512 turns 1/128 units into 1/65536 units. A 5-tap window starts one entry further
    // in and leaves out the outermost taps.
    for (int32_t i = 0; i < w; ++i) a[i] = b[i] = 512 * kDefaultTaps[i + off];
    for (int32_t round = 0; round < 4; ++round) {
        update_taps(w, M, H, b, a, true);
        update_taps(w, M, H, a, b, false);
    }
    return 1;
}

// Turns 16-bit fractions into the integer taps that are signalled, rounding halves away from zero.
// A tap of 0.1 is 6554; 6554 * 128 + 32768 = 871680, and divided by 65536 that gives 13.
extern "C" void quantize_wiener_taps(int32_t w, const int32_t *f, int16_t *t) {
    int32_t q[3] = {0, 0, 0};
    for (int32_t i = 0; i < w / 2; ++i) {
        const int64_t v = (int64_t)f[i] * 128;
        q[i]            = (int32_t)(f[i] >= 0 ? (v + 32768) / 65536 : (v - 32768) / 65536);
    }
    if (w == 7) {
        for (int32_t i = 0; i < 3; ++i) q[i] = ryx_clamp(q[i], kWienerMin[i], kWienerMax[i]);
    } else {
        // A 5-tap filter has its two outer taps in q[0] and q[1], but the stored layout is that of
        // seven taps, so they move one place inwards. q[2] must be taken before q[1] is
        // overwritten. Each value is clamped to the limits of its new position.
        q[2] = ryx_clamp(q[1], kWienerMin[2], kWienerMax[2]);
        q[1] = ryx_clamp(q[0], kWienerMin[1], kWienerMax[1]);
        q[0] = 0;
    }
    for (int32_t i = 0; i < 3; ++i) t[i] = t[6 - i] = (int16_t)q[i];
    // Recomputed from the clamped taps so that the gain stays at one. The stored centre leaves out
    // the 128: outer taps 3, -7, 15 give -22.
    t[3] = (int16_t)(-2 * (q[0] + q[1] + q[2]));
    t[7] = 0;
}

// Estimates from the statistics alone, without filtering, how the squared error changes against
// leaving the unit as it is. A negative score predicts a gain, a positive one a loss.
extern "C" int64_t wiener_score(int32_t w, const int64_t *M, const int64_t *H, const int16_t *v, const int16_t *h) {
    int32_t a[7], b[7];
    for (int32_t i = 0; i < 3; ++i) {
        a[i] = a[6 - i] = v[i];
        b[i] = b[6 - i] = h[i];
    }
    // Puts back the 128 that the stored centre tap leaves out.
    a[3]              = 128 - 2 * (v[0] + v[1] + v[2]);
    b[3]              = 128 - 2 * (h[0] + h[1] + h[2]);
    const int32_t off = (7 - w) / 2, n = w * w;
    int64_t       ab[49];
    // Builds the two-dimensional filter in the column-first order of M and H: k is the column and
    // takes the horizontal taps, l the row.
    for (int32_t k = 0; k < w; ++k)
        for (int32_t l = 0; l < w; ++l) ab[k * w + l] = (int64_t)a[l + off] * b[k + off];
    int64_t P = 0, Q = 0;
    for (int32_t k = 0; k < n; ++k) {
        // A product of two taps carries 14 fractional bits, so one factor of ab is scaled by 16384
        // and two by 2^28.
        P += ab[k] * M[k] / 16384;
        for (int32_t l = 0; l < n; ++l) Q += ab[k] * H[k * n + l] * ab[l] / (1 << 28);
    }
    const int32_t ctr = n / 2;
    // The second bracket is the same expression for the filter that passes the centre sample
    // through unchanged.
    return (Q - 2 * P) - (H[ctr * n + ctr] - 2 * M[ctr]);
}

/* ---- Projection ---- */

namespace {

// Squared error of the block after mixing the pass outputs into it. The degraded sample is raised
// to 11 fractional bits, each active pass adds its weight times its difference from the sample,
// and the sum is rounded back. With d = 100, u is 1600; a pass output of 1632 and a weight of 64
// add 2048 to 204800, giving 101.
template <class S>
int64_t pixel_proj_error(const S *src, int32_t width, int32_t height, int32_t src_stride, const S *dat,
                         int32_t dat_stride, const int32_t *flt0, int32_t flt0_stride, const int32_t *flt1,
                         int32_t flt1_stride, const int32_t *xq, const SgrParamsType *params) {
    int64_t err = 0;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            const int32_t d = dat[(ptrdiff_t)i * dat_stride + j], s = src[(ptrdiff_t)i * src_stride + j];
            const int32_t u = d << SGRPROJ_RST_BITS;
            int32_t       e;
            if (params->r[0] > 0 || params->r[1] > 0) {
                int32_t v = u << SGRPROJ_PRJ_BITS;
                // A pass with radius 0 is switched off, and its output buffer is not read.
                if (params->r[0] > 0)
                    v += xq[0] * (flt0[i * flt0_stride + j] - u);
                if (params->r[1] > 0)
                    v += xq[1] * (flt1[i * flt1_stride + j] - u);
                e = ((v + (1 << (SGRPROJ_RST_BITS + SGRPROJ_PRJ_BITS - 1))) >> (SGRPROJ_RST_BITS + SGRPROJ_PRJ_BITS)) -
                    s;
            } else {
                e = d - s;
            }
            // Widened before the multiplication, so that the square is formed in 64 bits.
            err += (int64_t)e * e;
        }
    }
    return err;
}

} // namespace

extern "C" int64_t ryx_av1_lowbd_pixel_proj_error_c(const uint8_t *src8, int32_t width, int32_t height,
                                                    int32_t src_stride, const uint8_t *dat8, int32_t dat_stride,
                                                    int32_t *flt0, int32_t flt0_stride, int32_t *flt1,
                                                    int32_t flt1_stride, int32_t xq[2], const SgrParamsType *params) {
    return pixel_proj_error(src8, width, height, src_stride, dat8, dat_stride, flt0, flt0_stride, flt1, flt1_stride,
                            xq, params);
}

extern "C" int64_t ryx_av1_highbd_pixel_proj_error_c(const uint8_t *src8, int32_t width, int32_t height,
                                                     int32_t src_stride, const uint8_t *dat8, int32_t dat_stride,
                                                     int32_t *flt0, int32_t flt0_stride, int32_t *flt1,
                                                     int32_t flt1_stride, int32_t xq[2],
                                                     const SgrParamsType *params) {
    return pixel_proj_error(samples<uint16_t>(src8), width, height, src_stride, samples<uint16_t>(dat8), dat_stride,
                            flt0, flt0_stride, flt1, flt1_stride, xq, params);
}

// Sums the normal equations for the two weights that bring the degraded block closest to the
// source. f1 and f2 are what each pass changes, t is the change that is wanted. They are all in
// the 1/16 units of the pass outputs, hence the factor 16.
extern "C" void ryx_get_proj_subspace_c(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride,
                                        const uint8_t *dat8, int32_t dat_stride, int32_t use_highbitdepth,
                                        int32_t *flt0, int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride,
                                        int32_t *xq, const SgrParamsType *params) {
    double H00 = 0, H11 = 0, H01 = 0, C0 = 0, C1 = 0;
    xq[0] = xq[1] = 0;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            const double d = use_highbitdepth ? samples<uint16_t>(dat8)[(ptrdiff_t)i * dat_stride + j]
                                              : dat8[(ptrdiff_t)i * dat_stride + j];
            const double s = use_highbitdepth ? samples<uint16_t>(src8)[(ptrdiff_t)i * src_stride + j]
                                              : src8[(ptrdiff_t)i * src_stride + j];
            const double u  = d * 16;
            const double t  = s * 16 - u;
            // A switched-off pass contributes zeros, so its sums and the cross term stay 0.
            const double f1 = params->r[0] > 0 ? (double)flt0[i * flt0_stride + j] - u : 0;
            const double f2 = params->r[1] > 0 ? (double)flt1[i * flt1_stride + j] - u : 0;
            H00 += f1 * f1;
            H11 += f2 * f2;
            H01 += f1 * f2;
            C0 += f1 * t;
            C1 += f2 * t;
        }
    }
    proj_subspace_solve(H00, H11, H01, C0, C1, (double)width * height, xq, params);
}

extern "C" void proj_subspace_solve(double H00, double H11, double H01, double C0, double C1, double size,
                                    int32_t *xq, const SgrParamsType *params) {
    // Weights of zero mean no correction and remain the answer when the system is too close to
    // singular to be solved.
    xq[0] = xq[1] = 0;
    // Averages per sample make the 1e-8 thresholds below independent of the block's size.
    H00 /= size;
    H11 /= size;
    H01 /= size;
    C0 /= size;
    C1 /= size;
    if (params->r[0] == 0) {
        if (H11 < 1e-8)
            return;
        // Weights have 7 fractional bits: a ratio of 0.25 becomes 32.
        xq[1] = (int32_t)rint(C1 / H11 * 128);
    } else if (params->r[1] == 0) {
        if (H00 < 1e-8)
            return;
        xq[0] = (int32_t)rint(C0 / H00 * 128);
        xq[1] = 0;
    } else {
        // With both passes active the 2 x 2 system is solved by Cramer's rule. The determinant
        // vanishes when the two passes change the block in proportion to each other, as the split
        // between them is then undetermined.
        const double det = H00 * H11 - H01 * H01;
        if (det < 1e-8)
            return;
        xq[0] = (int32_t)rint((H11 * C0 - H01 * C1) / det * 128);
        xq[1] = (int32_t)rint((H00 * C1 - H01 * C0) / det * 128);
    }
}

// Converts weights to the signalled pair. The first value is the first weight; the second is what
// remains of 128 after both weights, so weights 40 and 50 become 40 and 38.
extern "C" void quantize_projection_values(const int32_t *xq, int32_t *xqd, const SgrParamsType *params) {
    if (params->r[0] == 0) {
        xqd[0] = 0;
        xqd[1] = ryx_clamp(128 - xq[1], kXqdMin[1], kXqdMax[1]);
    } else if (params->r[1] == 0) {
        xqd[0] = ryx_clamp(xq[0], kXqdMin[0], kXqdMax[0]);
        // The second pass is off here and has weight 0, yet its signalled value is still set to
        // the remainder, for example 88 for a first value of 40.
        xqd[1] = ryx_clamp(128 - xqd[0], kXqdMin[1], kXqdMax[1]);
    } else {
        xqd[0] = ryx_clamp(xq[0], kXqdMin[0], kXqdMax[0]);
        // Uses the clamped first value, so that the second one makes up for the clamping where its
        // range allows. Weights -120 and 150 give -96, then 128 + 96 - 150 = 74.
        xqd[1] = ryx_clamp(128 - xqd[0] - xq[1], kXqdMin[1], kXqdMax[1]);
    }
}

/* ---- Rate ---- */

extern "C" double rest_rd_cost(int64_t bits, int64_t sse, int32_t rdmult) {
    // Rates are counted in 1/512 bit, and 0.001953125 is 1/512. With rdmult 800, two bits are
    // 1024, shifted to 64, and cost 100; an error of 10 costs 1280. The shift drops any part of
    // the rate below 16.
    return (double)(bits >> 4) * (double)rdmult * 0.001953125 + (double)sse * 128.0;
}

// Bits needed to code the taps relative to the reference filter. Each tap is shifted by its
// minimum so that the coder sees values from 0 upwards.
extern "C" int32_t count_wiener_coeff_bits(int32_t window, const WienerCoeffs *cand, const WienerCoeffs *ref) {
    int32_t bits = 0;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int16_t *c = pass == 0 ? cand->vfilter : cand->hfilter;
        const int16_t *r = pass == 0 ? ref->vfilter : ref->hfilter;
        // A 5-tap filter has no outermost tap to send, so it is counted for the 7-tap window only.
        if (window == 7)
            bits += ryx_aom_count_subexp_ref_bits(16, 1, (uint16_t)(r[0] + 5), (uint16_t)(c[0] + 5));
        bits += ryx_aom_count_subexp_ref_bits(32, 2, (uint16_t)(r[1] + 23), (uint16_t)(c[1] + 23));
        bits += ryx_aom_count_subexp_ref_bits(64, 3, (uint16_t)(r[2] + 17), (uint16_t)(c[2] + 17));
    }
    return bits;
}

extern "C" int32_t count_selfguided_coeff_bits(const SelfGuidedCoeffs *cand, const SelfGuidedCoeffs *ref) {
    const SgrParamsType p    = get_sgr_params(cand->ep);
    // Four bits select one of the 16 parameter sets.
    int32_t             bits = 4;
    // Only a value whose pass is active is counted.
    if (p.r[0] > 0)
        bits += ryx_aom_count_subexp_ref_bits(128, 4, (uint16_t)(ref->xqd[0] + 96), (uint16_t)(cand->xqd[0] + 96));
    if (p.r[1] > 0)
        bits += ryx_aom_count_subexp_ref_bits(128, 4, (uint16_t)(ref->xqd[1] + 32), (uint16_t)(cand->xqd[1] + 32));
    return bits;
}

/* ---- Drivers ---- */

namespace {

// Context handed to the unit visitors through their priv pointer. The segment search fills in the
// pictures and leaves seg_rusi null; the finishing pass does the opposite. Each call keeps its own
// instance on the stack, so references, sums and saved rows are not shared between segments.
struct RestSearchState {
    const FrameBufferConfig     *src;
    FrameBufferConfig           *trial;
    AV1Common                   *cm;
    PictureControlSet           *pcs;
    const RestorationRateRecord *rates;
    int32_t                      plane;
    int32_t                      plane_width, plane_height;
    RestUnitSearchInfo          *rusi; /* written by the pass */
    const RestUnitSearchInfo    *seg_rusi; /* decisions: read from */
    FrameBufferConfig           *dgd;
    int32_t                     *work;
    uint8_t                     *dgd_buffer;
    int32_t                      dgd_stride;
    const uint8_t               *src_buffer;
    int32_t                      src_stride;
    // Totals of one costing pass, cleared before each candidate type.
    int64_t                      sse, bits;
    int32_t                      tile_stripe0;
    // The filters last chosen in the current tile. The next unit's coefficients are costed
    // relative to them.
    SelfGuidedCoeffs             ref_sgrproj;
    WienerCoeffs                 ref_wiener;
    StripeSaveRows               rlbs;
    int32_t                      highbd, bit_depth;
};

uint8_t *plane_of(const FrameBufferConfig *f, int32_t plane) {
    return plane == 0 ? f->luma_plane : plane == 1 ? f->cb_plane : f->cr_plane;
}
int32_t stride_of(const FrameBufferConfig *f, int32_t plane) { return plane ? f->chroma_stride : f->luma_stride; }

// Runs at the start of each tile, so that the first unit is costed against fixed defaults. The ep
// of the self-guided reference is not set because the rate count reads only its xqd.
void reset_search_references(int32_t, int32_t, void *priv) {
    RestSearchState *s = (RestSearchState *)priv;
    for (int32_t pass = 0; pass < 2; ++pass) {
        int16_t *f = pass == 0 ? s->ref_wiener.vfilter : s->ref_wiener.hfilter;
        memset(f, 0, sizeof(int16_t) * WIENER_TAPS);
        f[0] = f[6] = 3;
        f[1] = f[5] = -7;
        f[2] = f[4] = 15;
        f[3]        = -22;
    }
    s->ref_sgrproj.xqd[0] = -32;
    s->ref_sgrproj.xqd[1] = 31;
    s->tile_stripe0       = 0;
}

int64_t unit_sse(const RestSearchState *s, const FrameBufferConfig *a, const FrameBufferConfig *b,
                 const RestUnitRect *r) {
    // Indexed by highbd and plane, so highbd has to be exactly 0 or 1; init_state makes sure of
    // that.
    RyxSsePartFn *fn[2][3] = {{ryx_aom_get_y_sse_part, ryx_aom_get_u_sse_part, ryx_aom_get_v_sse_part},
                              {ryx_aom_highbd_get_y_sse_part, ryx_aom_highbd_get_u_sse_part,
                               ryx_aom_highbd_get_v_sse_part}};
    return fn[s->highbd][s->plane](a, b, r->h_start, r->h_end - r->h_start, r->v_start, r->v_end - r->v_start);
}

// Filters the unit from the degraded picture into the trial picture with the given coefficients
// and returns its error against the source. The unit's area in the trial picture is overwritten by
// each call, so each tested candidate costs one full filtering.
int64_t trial_unit_sse(RestSearchState *s, const RestUnitRect *r, const PlaneRect *pr, const RestorationUnitInfo *rui) {
    const int32_t is_uv = s->plane > 0;
    filter_restoration_unit(s->cm->rest_context_in_search, r, rui, &s->pcs->rst_info[s->plane].boundaries, &s->rlbs,
                            pr, s->tile_stripe0, is_uv ? s->cm->subsampling_x : 0, is_uv ? s->cm->subsampling_y : 0,
                            s->highbd, s->bit_depth, s->dgd_buffer, s->dgd_stride, plane_of(s->trial, s->plane),
                            stride_of(s->trial, s->plane), s->work, 0);
    return unit_sse(s, s->src, s->trial, r);
}

void search_unit_none(const RestUnitRect *r, const PlaneRect *, int32_t idx, void *priv) {
    RestSearchState *s = (RestSearchState *)priv;
    // The search's own degraded picture: the same samples as the reconstruction, and never being rewritten by the
    // stripe context of another search while this one reads it.
    s->rusi[idx].sse[RESTORE_NONE] = unit_sse(s, s->src, s->dgd, r);
}

/* One tap of one direction with step `step`: -1 a downward move was kept, 1 an upward one, 0 none. */
int32_t refine_tap(RestSearchState *s, const RestUnitRect *r, const PlaneRect *pr, RestorationUnitInfo *rui,
                   int16_t *t, int32_t p, int32_t step, bool keep_going, int64_t *err) {
    int32_t kept = 0;
    // Moving a tap and its mirror by step and the centre by twice as much the other way keeps the
    // sum of the taps. With step 4 the second tap can go from -7 over -11, -15 and -19 to -23,
    // where its lower limit ends the loop.
    while (t[p] - step >= kWienerMin[p]) {
        t[p] = (int16_t)(t[p] - step), t[6 - p] = (int16_t)(t[6 - p] - step), t[3] = (int16_t)(t[3] + 2 * step);
        const int64_t e2 = trial_unit_sse(s, r, pr, rui);
        // Only a strictly worse result is undone; an equal one counts as a kept move. The limits
        // still end the loop when the error stays flat.
        if (e2 > *err) {
            t[p] = (int16_t)(t[p] + step), t[6 - p] = (int16_t)(t[6 - p] + step), t[3] = (int16_t)(t[3] - 2 * step);
            break;
        }
        *err = e2;
        kept = -1;
        if (!keep_going)
            break;
    }
    // Upward moves are tried only if no downward move was kept.
    if (kept)
        return kept;
    while (t[p] + step <= kWienerMax[p]) {
        t[p] = (int16_t)(t[p] + step), t[6 - p] = (int16_t)(t[6 - p] + step), t[3] = (int16_t)(t[3] - 2 * step);
        const int64_t e2 = trial_unit_sse(s, r, pr, rui);
        if (e2 > *err) {
            t[p] = (int16_t)(t[p] - step), t[6 - p] = (int16_t)(t[6 - p] - step), t[3] = (int16_t)(t[3] + 2 * step);
            break;
        }
        *err = e2;
        kept = 1;
        if (!keep_going)
            break;
    }
    return kept;
}

int64_t refine_wiener_taps(RestSearchState *s, const RestUnitRect *r, const PlaneRect *pr, RestorationUnitInfo *rui,
                           int32_t w) {
    // Without refinement this one trial is the unit's final error; otherwise it is the value to
    // beat.
    int64_t err = trial_unit_sse(s, r, pr, rui);
    const WienerSearchControls &c = s->cm->wn_ctrls;
    if (!c.use_refinement)
        return err;
    const int32_t off = (7 - w) / 2;
    for (int32_t step = 4; step >= 1; step >>= 1) {
        // Step 4 may repeat as long as the error does not grow, while steps 2 and 1 try a single
        // move per direction. With max_one_refinement_step even step 4 moves once, and the smaller
        // steps are left out.
        const bool keep_going = step == 4 && !c.max_one_refinement_step;
        for (int32_t dir = 0; dir < 2; ++dir) {
            int16_t *t = dir == 0 ? rui->wiener_info.hfilter : rui->wiener_info.vfilter;
            // Starts at the first tap the window uses, so the outermost taps of a 5-tap filter
            // stay 0.
            for (int32_t p = off; p < 3; ++p)
                if (refine_tap(s, r, pr, rui, t, p, step, keep_going, &err) < 0)
                    break; // a kept downward move ends this direction
        }
        if (c.max_one_refinement_step)
            break;
    }
    return err;
}

void search_unit_wiener(const RestUnitRect *r, const PlaneRect *pr, int32_t idx, void *priv) {
    RestSearchState *s = (RestSearchState *)priv;
    const AV1Common *cm = s->cm;
    // Seven taps are used for luma at level 1 only; chroma is limited to five. wiener_window must
    // give the same answer, as it sets which taps are costed.
    int32_t          w  = cm->wn_ctrls.filter_tap_lvl == 1 ? 7 : 5;
    if (s->plane && w > 5)
        w = 5;
    RestorationUnitInfo rui;
    memset(&rui, 0, sizeof(rui));
    rui.restoration_type = RESTORE_WIENER;
    // unit_info is not written until the finishing pass, so at this point it still holds what was
    // there before this picture's decisions.
    const RestorationUnitInfo *prev = &s->pcs->rst_info[s->plane].unit_info[idx];
    const uint8_t frame_type = s->pcs->ppcs->frame_type;
    if (cm->wn_ctrls.use_prev_frame_coeffs && frame_type != 0 && frame_type != 2 &&
        prev->restoration_type == RESTORE_WIENER) {
        // Reused taps skip the statistics, the solver and the score test, and go straight to the
        // trial.
        rui.wiener_info = prev->wiener_info;
    } else {
        int64_t M[49], H[49 * 49];
        if (s->highbd)
            ryx_av1_compute_stats_highbd(w, s->dgd_buffer, s->src_buffer, r->h_start, r->h_end, r->v_start,
                                         r->v_end, s->dgd_stride, s->src_stride, M, H, s->bit_depth);
        else
            ryx_av1_compute_stats(w, s->dgd_buffer, s->src_buffer, r->h_start, r->h_end, r->v_start, r->v_end,
                                  s->dgd_stride, s->src_stride, M, H);
        int32_t a[7], b[7];
        solve_wiener_separable(w, M, H, a, b);
        quantize_wiener_taps(w, a, rui.wiener_info.vfilter);
        quantize_wiener_taps(w, b, rui.wiener_info.hfilter);
        // When the estimate predicts a loss, INT64_MAX marks the unit as having no Wiener filter.
        // Its wiener field is then not written, so readers must test the mark first.
        if (wiener_score(w, M, H, rui.wiener_info.vfilter, rui.wiener_info.hfilter) > 0) {
            s->rusi[idx].sse[RESTORE_WIENER] = INT64_MAX;
            return;
        }
    }
    s->rusi[idx].sse[RESTORE_WIENER] = refine_wiener_taps(s, r, pr, &rui, w);
    // Copied after the refinement, which changes the taps in rui in place.
    s->rusi[idx].wiener              = rui.wiener_info;
}

int64_t projection_error(const uint8_t *src, int32_t width, int32_t height, int32_t src_stride, const uint8_t *dat,
                         int32_t dat_stride, int32_t highbd, int32_t *flt0, int32_t flt0_stride, int32_t *flt1,
                         int32_t flt1_stride, const int32_t *xqd, const SgrParamsType *params) {
    // The error is measured with weights decoded from the signalled values, so the effect of their
    // quantization and clamping is included.
    int32_t xq[2];
    ryx_decode_xq(xqd, xq, params);
    return highbd ? ryx_av1_highbd_pixel_proj_error(src, width, height, src_stride, dat, dat_stride, flt0, flt0_stride,
                                                    flt1, flt1_stride, xq, params)
                  : ryx_av1_lowbd_pixel_proj_error(src, width, height, src_stride, dat, dat_stride, flt0, flt0_stride,
                                                   flt1, flt1_stride, xq, params);
}

} // namespace

extern "C" int64_t refine_projection_values(const uint8_t *src, int32_t width, int32_t height, int32_t src_stride,
                                            const uint8_t *dat, int32_t dat_stride, int32_t highbd, int32_t *flt0,
                                            int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride,
                                            int32_t start_step, int32_t *xqd, int32_t refine,
                                            const SgrParamsType *params) {
    // Captures xqd by pointer, so each call measures the values as they stand at that moment.
    auto    perr = [&]() {
        return projection_error(src, width, height, src_stride, dat, dat_stride, highbd, flt0, flt0_stride, flt1,
                                flt1_stride, xqd, params);
    };
    int64_t err = perr();
    if (!refine)
        return err;
    // The first step may repeat its moves; smaller steps make one move per direction. From -95
    // with a first step of 2, the limit of -96 is out of reach until step 1.
    for (int32_t step = start_step; step >= 1; step >>= 1) {
        bool down_kept = false;
        // A kept downward move ends the current step altogether: neither the upward moves nor the
        // second value are tried until the next smaller step.
        for (int32_t p = 0; p < 2 && !down_kept; ++p) {
            if (params->r[p] == 0)
                continue;
            while (xqd[p] - step >= kXqdMin[p]) {
                xqd[p] -= step;
                const int64_t e2 = perr();
                if (e2 > err) {
                    xqd[p] += step;
                    break;
                }
                err       = e2;
                down_kept = true;
                if (step != start_step)
                    break;
            }
            if (down_kept)
                break;
            while (xqd[p] + step <= kXqdMax[p]) {
                xqd[p] += step;
                const int64_t e2 = perr();
                // As with the Wiener taps, an equal error keeps the move.
                if (e2 > err) {
                    xqd[p] -= step;
                    break;
                }
                err = e2;
                if (step != start_step)
                    break;
            }
        }
    }
    return err;
}

namespace {

SelfGuidedCoeffs search_selfguided_set(const uint8_t *dgd, int32_t width, int32_t height, int32_t dgd_stride,
                                       const uint8_t *src, int32_t src_stride, int32_t highbd, int32_t bit_depth,
                                       int32_t pu_width, int32_t pu_height, int32_t *work,
                                       const SelfGuidedSearchControls *c, int32_t plane) {
    const int32_t    t   = plane ? 1 : 0;
    SelfGuidedCoeffs out = {0, {0, 0}};
    int64_t          best = -1;
    // The two pass outputs share the work buffer, one half each, so it must hold 2 x
    // RESTORATION_WORK_HALF entries.
    int32_t         *flt0 = work, *flt1 = work + RESTORATION_WORK_HALF;
    // The width rounded up to a multiple of 8, plus 8. A 384 x 384 unit gets a stride of 392 and
    // fills 150528 of the 161588 entries in each half.
    const int32_t    flt_stride = ((width + 7) & ~7) + 8;
    // The end of the range is exclusive. An increment of zero or less counts as 1, so the loop
    // always advances. An empty range returns set 0 with both values 0.
    for (int32_t e = c->start_ep[t]; e < c->end_ep[t]; e += c->ep_inc[t] > 0 ? c->ep_inc[t] : 1) {
        for (int32_t i = 0; i < height; i += pu_height)
            for (int32_t j = 0; j < width; j += pu_width) {
                // Blocks at the right and bottom edges are cut to what is left of the unit.
                const int32_t w = width - j < pu_width ? width - j : pu_width;
                const int32_t h = height - i < pu_height ? height - i : pu_height;
                ryx_av1_selfguided_restoration(dgd + (ptrdiff_t)i * dgd_stride + j, w, h, dgd_stride,
                                               flt0 + i * flt_stride + j, flt1 + i * flt_stride + j, flt_stride, e,
                                               bit_depth, highbd);
            }
        const SgrParamsType p = get_sgr_params(e);
        int32_t             xq[2], xqd[2];
        ryx_get_proj_subspace(src, width, height, src_stride, dgd, dgd_stride, highbd, flt0, flt_stride, flt1,
                              flt_stride, xq, &p);
        quantize_projection_values(xq, xqd, &p);
        const int64_t err = refine_projection_values(src, width, height, src_stride, dgd, dgd_stride, highbd, flt0,
                                                     flt_stride, flt1, flt_stride, 2, xqd, c->refine[t], &p);
        // Refinement may have moved the first value, and it skips the second when that pass is
        // off, so the remainder has to be derived again.
        if (p.r[1] == 0)
            xqd[1] = ryx_clamp(128 - xqd[0], kXqdMin[1], kXqdMax[1]);
        // The comparison is strict, so of two sets with equal error the earlier one stays.
        if (best < 0 || err < best) {
            best       = err;
            out.ep     = e;
            out.xqd[0] = xqd[0];
            out.xqd[1] = xqd[1];
        }
    }
    return out;
}

void search_unit_selfguided(const RestUnitRect *r, const PlaneRect *pr, int32_t idx, void *priv) {
    RestSearchState *s     = (RestSearchState *)priv;
    const AV1Common *cm    = s->cm;
    const int32_t    is_uv = s->plane > 0;
    const int32_t    pu_w  = RESTORATION_PROC_UNIT_SIZE >> (is_uv ? cm->subsampling_x : 0);
    const int32_t    pu_h  = RESTORATION_PROC_UNIT_SIZE >> (is_uv ? cm->subsampling_y : 0);
    // Offsets count samples. They can be added to a halved address as they are, because doubling
    // it later doubles the offset as well.
    const ptrdiff_t  doff  = (ptrdiff_t)r->v_start * s->dgd_stride + r->h_start;
    const ptrdiff_t  soff  = (ptrdiff_t)r->v_start * s->src_stride + r->h_start;
    const SelfGuidedCoeffs best = search_selfguided_set(
        s->dgd_buffer + doff, r->h_end - r->h_start, r->v_end - r->v_start, s->dgd_stride, s->src_buffer + soff,
        s->src_stride, s->highbd, s->bit_depth, pu_w, pu_h, s->work, &cm->sg_ctrls, s->plane);
    s->rusi[idx].sgrproj = best;
    // The counter is in the common struct, which segments running in parallel share; the lock
    // keeps increments from being lost.
    mutex_lock(s->pcs->rest_search_mutex);
    s->cm->sg_frame_ep_cnt[best.ep]++;
    mutex_unlock(s->pcs->rest_search_mutex);
    RestorationUnitInfo rui;
    memset(&rui, 0, sizeof(rui));
    rui.restoration_type = RESTORE_SGRPROJ;
    rui.sgrproj_info     = best;
    // The set was picked by a projection error over the whole unit. The stored error comes from
    // the real unit filter with its stripe context, which makes it comparable with the Wiener
    // result.
    s->rusi[idx].sse[RESTORE_SGRPROJ] = trial_unit_sse(s, r, pr, &rui);
}

// Chroma is visited as soon as one enabled filter uses it, so callers still have to check each
// filter for itself.
int32_t planes_searched(const AV1Common *cm) {
    return (cm->wn_ctrls.enabled && cm->wn_ctrls.use_chroma) || (cm->sg_ctrls.enabled && cm->sg_ctrls.use_chroma) ? 3
                                                                                                                    : 1;
}

// Prepares the state for one plane. The pictures and the work buffer may be null when only stored
// results are costed, as in the finishing pass.
void init_state(RestSearchState *s, const FrameBufferConfig *src, FrameBufferConfig *trial, FrameBufferConfig *dgd,
                PictureControlSet *pcs, int32_t plane, RestUnitSearchInfo *rusi, int32_t *work) {
    AV1Common *cm   = pcs->ppcs->av1_cm;
    s->src          = src;
    s->trial        = trial;
    s->cm           = cm;
    s->pcs          = pcs;
    s->rates        = pcs->ppcs->rest_rd_params;
    s->plane        = plane;
    const PlaneRect pr = plane_rect_of_frame(cm, plane > 0);
    s->plane_width  = pr.right;
    s->plane_height = pr.bottom;
    s->rusi         = rusi;
    s->seg_rusi     = nullptr;
    s->dgd          = dgd;
    s->work         = work;
    s->dgd_buffer   = dgd ? plane_of(dgd, plane) : nullptr;
    s->dgd_stride   = dgd ? stride_of(dgd, plane) : 0;
    s->src_buffer   = src ? plane_of(src, plane) : nullptr;
    s->src_stride   = src ? stride_of(src, plane) : 0;
    s->sse = s->bits = 0;
    s->highbd        = cm->use_highbitdepth ? 1 : 0;
    s->bit_depth     = (int32_t)cm->bit_depth;
    reset_search_references(0, 0, s);
}

/* Pads the degraded plane once per picture and degraded buffer (each search instance may own a copy). */
void pad_degraded_once(RestSearchState *s) {
    PictureControlSet *pcs = s->pcs;
    const int32_t      p   = s->plane;
    // The lock is held while padding, so a second segment on the same buffer waits until the
    // borders are complete. Marks are found by buffer address, so the count must restart for each
    // picture, or a reused buffer would pass for padded.
    mutex_lock(pcs->rest_search_mutex);
    bool done = false;
    for (int32_t i = 0; i < pcs->rest_padded_count[p] && !done; ++i) done = pcs->rest_padded[p][i] == s->dgd_buffer;
    if (!done) {
        const int32_t w    = s->plane_width;
        // Four columns plus what brings the width to a multiple of 16: a width of 1920 gets 4, a
        // width of 500 gets 12 + 4 = 16.
        const int32_t cols = 4 + ((16 - w % 16) % 16);
        pad_plane_borders(s->dgd_buffer, w, s->plane_height, s->dgd_stride, cols, RESTORATION_BORDER, s->highbd);
        if (pcs->rest_padded_count[p] < RESTORE_PADDED_COPIES)
            pcs->rest_padded[p][pcs->rest_padded_count[p]++] = s->dgd_buffer;
        else
            RYX_LOG_ERR("restoration search: more degraded copies than padded marks\n");
    }
    mutex_unlock(pcs->rest_search_mutex);
}

} // namespace

extern "C" void ryx_av1_restoration_seg_search(int32_t *work, FrameBufferConfig *degraded,
                                               const FrameBufferConfig *source, FrameBufferConfig *trial,
                                               PictureControlSet *pcs, int32_t segment) {
    AV1Common *cm     = pcs->ppcs->av1_cm;
    const int32_t n_planes = planes_searched(cm);
    // A segment count of zero means that the plane is not split.
    const int32_t cols = pcs->rest_segments_column_count ? pcs->rest_segments_column_count : 1;
    const int32_t rows = pcs->rest_segments_row_count ? pcs->rest_segments_row_count : 1;
    for (int32_t plane = 0; plane < n_planes; ++plane) {
        RestSearchState state, *s = &state;
        init_state(s, source, trial, degraded, pcs, plane, pcs->rusi_picture[plane], work);
        // Must come before the visitors, since the statistics and the filters read samples outside
        // the plane.
        pad_degraded_once(s);
        // The unfiltered error is measured whichever filters are enabled, because the later
        // decisions compare against it.
        for_each_unit_in_segment(cm, plane, reset_search_references, search_unit_none, s, segment, cols, rows);
        if (cm->wn_ctrls.enabled && (plane == 0 || cm->wn_ctrls.use_chroma))
            for_each_unit_in_segment(cm, plane, reset_search_references, search_unit_wiener, s, segment, cols, rows);
        if (cm->sg_ctrls.enabled && (plane == 0 || cm->sg_ctrls.use_chroma))
            for_each_unit_in_segment(cm, plane, reset_search_references, search_unit_selfguided, s, segment, cols,
                                     rows);
    }
}

namespace {

void decide_unit_none(const RestUnitRect *, const PlaneRect *, int32_t idx, void *priv) {
    RestSearchState *s           = (RestSearchState *)priv;
    // Copied into the working array because the switchable pass reads its errors from there. No
    // rate is added for this type.
    s->rusi[idx].sse[RESTORE_NONE] = s->seg_rusi[idx].sse[RESTORE_NONE];
    s->sse += s->rusi[idx].sse[RESTORE_NONE];
}

int32_t wiener_window(const RestSearchState *s) { return s->cm->wn_ctrls.filter_tap_lvl == 1 && s->plane == 0 ? 7 : 5; }

/* The filter of `type` or none for one unit, by cost; adds the chosen bits and SSE to the pass. */
bool choose_over_none(RestSearchState *s, RestUnitSearchInfo *d, const RestUnitSearchInfo *g, int32_t type,
                      int64_t bits_none, int64_t bits_filter) {
    const int32_t rdmult = s->rates->rdmult;
    // The filter has to be strictly cheaper; a tie leaves the unit unfiltered.
    const bool    choose = rest_rd_cost(bits_none, g->sse[RESTORE_NONE], rdmult) >
        rest_rd_cost(bits_filter, g->sse[type], rdmult);
    s->bits += choose ? bits_filter : bits_none;
    s->sse += choose ? g->sse[type] : g->sse[RESTORE_NONE];
    d->best_rtype[type - 1] = choose ? type : RESTORE_NONE;
    return choose;
}

void decide_unit_wiener(const RestUnitRect *, const PlaneRect *, int32_t idx, void *priv) {
    RestSearchState          *s   = (RestSearchState *)priv;
    RestUnitSearchInfo       *d   = &s->rusi[idx];
    const RestUnitSearchInfo *g   = &s->seg_rusi[idx];
    const int32_t            *wc  = s->rates->wiener_restore_cost;
    d->sse[RESTORE_WIENER]        = g->sse[RESTORE_WIENER];
    d->sse[RESTORE_NONE]          = g->sse[RESTORE_NONE];
    // Tested before anything else uses the error or the taps. The unit pays the rate of switching
    // the filter off.
    if (g->sse[RESTORE_WIENER] == INT64_MAX) {
        s->bits += wc[0];
        s->sse += g->sse[RESTORE_NONE];
        d->best_rtype[RESTORE_WIENER - 1] = RESTORE_NONE;
        return;
    }
    d->wiener           = g->wiener;
    const int64_t bits  = wc[1] + 512 * (int64_t)count_wiener_coeff_bits(wiener_window(s), &d->wiener, &s->ref_wiener);
    // The reference moves on only when the filter is used, since an unfiltered unit sends no taps.
    // Each unit's rate thus depends on the choices before it, and the visiting order matters.
    if (choose_over_none(s, d, g, RESTORE_WIENER, wc[0], bits))
        s->ref_wiener = d->wiener;
}

void decide_unit_selfguided(const RestUnitRect *, const PlaneRect *, int32_t idx, void *priv) {
    RestSearchState          *s  = (RestSearchState *)priv;
    RestUnitSearchInfo       *d  = &s->rusi[idx];
    const RestUnitSearchInfo *g  = &s->seg_rusi[idx];
    const int32_t            *sc = s->rates->sgrproj_restore_cost;
    d->sse[RESTORE_SGRPROJ]      = g->sse[RESTORE_SGRPROJ];
    d->sse[RESTORE_NONE]         = g->sse[RESTORE_NONE];
    d->sgrproj                   = g->sgrproj;
    const int64_t bits = sc[1] + 512 * (int64_t)count_selfguided_coeff_bits(&d->sgrproj, &s->ref_sgrproj);
    if (choose_over_none(s, d, g, RESTORE_SGRPROJ, sc[0], bits))
        s->ref_sgrproj = d->sgrproj;
}

void decide_unit_switchable(const RestUnitRect *, const PlaneRect *, int32_t idx, void *priv) {
    RestSearchState    *s      = (RestSearchState *)priv;
    RestUnitSearchInfo *d      = &s->rusi[idx];
    const int32_t      *sw     = s->rates->switchable_restore_cost;
    const int32_t       rdmult = s->rates->rdmult;
    // Works on what the earlier passes left in d, so it has to run after them for the same plane.
    // A pass that was skipped left its best_rtype at 0, and its filter is then not considered.
    int64_t             best_bits = sw[RESTORE_NONE];
    int64_t             best_sse  = d->sse[RESTORE_NONE];
    double              best_cost = rest_rd_cost(best_bits, best_sse, rdmult);
    int32_t             best      = RESTORE_NONE;
    if (d->best_rtype[RESTORE_WIENER - 1] == RESTORE_WIENER) {
        const int32_t window = s->plane == 0 ? 7 : 5;
        const int64_t bits   = sw[RESTORE_WIENER] + 512 * (int64_t)count_wiener_coeff_bits(window, &d->wiener,
                                                                                         &s->ref_wiener);
        const double  cost   = rest_rd_cost(bits, d->sse[RESTORE_WIENER], rdmult);
        // Strict comparisons settle ties in favour of none, then Wiener, then self-guided.
        if (cost < best_cost) {
            best_cost = cost, best_bits = bits, best_sse = d->sse[RESTORE_WIENER], best = RESTORE_WIENER;
        }
    }
    if (d->best_rtype[RESTORE_SGRPROJ - 1] == RESTORE_SGRPROJ) {
        const int64_t bits = sw[RESTORE_SGRPROJ] + 512 * (int64_t)count_selfguided_coeff_bits(&d->sgrproj,
                                                                                              &s->ref_sgrproj);
        const double  cost = rest_rd_cost(bits, d->sse[RESTORE_SGRPROJ], rdmult);
        if (cost < best_cost) {
            best_cost = cost, best_bits = bits, best_sse = d->sse[RESTORE_SGRPROJ], best = RESTORE_SGRPROJ;
        }
    }
    d->best_rtype[RESTORE_SWITCHABLE - 1] = best;
    s->bits += best_bits;
    s->sse += best_sse;
    // Only the reference of the filter that was used moves on; the other keeps its last value.
    if (best == RESTORE_WIENER)
        s->ref_wiener = d->wiener;
    else if (best == RESTORE_SGRPROJ)
        s->ref_sgrproj = d->sgrproj;
}

double cost_of_restoration_type(RestSearchState *s, int32_t type) {
    // Ordered by the values of the RESTORE_ constants, as type is the index.
    static RestUnitVisitor const kDecide[4] = {decide_unit_none, decide_unit_wiener, decide_unit_selfguided,
                                               decide_unit_switchable};
    s->sse = s->bits = 0;
    for_each_unit_in_plane(s->cm, s->plane, reset_search_references, kDecide[type], s);
    return rest_rd_cost(s->bits, s->sse, s->rates->rdmult);
}

} // namespace

extern "C" int32_t ryx_av1_rest_finish_search(PictureControlSet *pcs) {
    AV1Common     *cm       = pcs->ppcs->av1_cm;
    const int32_t  n_planes = planes_searched(cm);
    const bool     wn = cm->wn_ctrls.enabled, sg = cm->sg_ctrls.enabled;
    // 4 stands for both filters and admits each type. A single filter admits only its own frame
    // type, and 0 leaves just the unfiltered pass.
    const int32_t  allowed = wn && sg ? 4 : wn ? RESTORE_WIENER : sg ? RESTORE_SGRPROJ : 0;
    // One array serves the planes in turn, so no plane may have more units than plane 0.
    RestUnitSearchInfo *rusi = (RestUnitSearchInfo *)ryx_aligned_malloc(
        sizeof(RestUnitSearchInfo) * (size_t)pcs->rst_info[0].units_per_tile, 16);
    RestSearchState state, *s = &state;
    if (!rusi || !pcs->ppcs->rest_rd_params) {
        ryx_aligned_free(rusi);
        // Without decisions nothing is filtered, and the frame header must say so.
        for (int32_t p = 0; p < 3; ++p) pcs->rst_info[p].frame_restoration_type = RESTORE_NONE;
        return pcs->ppcs->rest_rd_params ? UD_ErrorInsufficientResources : UD_ErrorBadParameter;
    }
    for (int32_t plane = 0; plane < n_planes; ++plane) {
        RestorationInfo *rsi = &pcs->rst_info[plane];
        // Clears the choices of the previous plane, so that a pass skipped for this one reads as
        // RESTORE_NONE.
        memset(rusi, 0, sizeof(RestUnitSearchInfo) * (size_t)rsi->units_per_tile);
        init_state(s, nullptr, nullptr, nullptr, pcs, plane, rusi, nullptr);
        s->seg_rusi      = pcs->rusi_picture[plane];
        double  best_cost = 0;
        int32_t best      = RESTORE_NONE;
        for (int32_t t = 0; t < 4; ++t) {
            // With a single unit the frame type already says all that a choice per unit could.
            if (t == RESTORE_SWITCHABLE && rsi->units_per_tile <= 1)
                continue;
            if (t > 0 && allowed != 4 && allowed != t)
                continue;
            if (plane && t == RESTORE_WIENER && !cm->wn_ctrls.use_chroma)
                continue;
            if (plane && t == RESTORE_SGRPROJ && !cm->sg_ctrls.use_chroma)
                continue;
            const double cost = cost_of_restoration_type(s, t);
            // Type 0 always runs first and sets the cost to beat. Later types must be strictly
            // cheaper.
            if (t == 0 || cost < best_cost) {
                best_cost = cost;
                best      = t;
            }
        }
        rsi->frame_restoration_type = best;
        if (best != RESTORE_NONE)
            for (int32_t k = 0; k < rsi->units_per_tile; ++k) {
                RestorationUnitInfo *u = &rsi->unit_info[k];
                // Each pass stored its choice at its type minus one, so this takes the decisions
                // made under the winning frame type.
                u->restoration_type    = rusi[k].best_rtype[best - 1];
                if (u->restoration_type == RESTORE_WIENER)
                    u->wiener_info = rusi[k].wiener;
                else
                    u->sgrproj_info = rusi[k].sgrproj;
            }
    }
    // The loop did not visit the chroma planes, so their types are set here; otherwise they would
    // keep their earlier values.
    if (n_planes == 1)
        pcs->rst_info[1].frame_restoration_type = pcs->rst_info[2].frame_restoration_type = RESTORE_NONE;
    ryx_aligned_free(rusi);
    return UD_ErrorNone;
}
