/*
 * Film-grain estimation. The noise of a source picture is its difference
 * from a Wiener-denoised copy, measured only inside flat blocks; an
 * auto-regressive model of it per plane and a noise-strength curve against
 * intensity become the picture's grain parameters. Everything here belongs
 * to one call on one picture: nothing is carried from picture to picture.
 */
#include "filters/noise_model.h"

#include "common/definitions.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#include "transform/fft.h"
#include "base/mem_utils.h"
#include "dsp/pack_unpack.h"
#include "picture/picture_operators.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"

namespace {

constexpr int kStrengthBins = 20;

template <class T> T clampv(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Gaussian elimination with adjacent-row pivoting, then back substitution. */
int solve_linear_system(double *A, double *b, int n, double *x) {
    // One pass from the bottom row up carries the row with the largest entry in column k to row k,
    // keeping the divisor as large as possible. A and b are overwritten, so callers that still
    // need them pass copies.
    for (int k = 0; k < n - 1; ++k) {
        for (int i = n - 1; i > k; --i) {
            if (fabs(A[i * n + k]) > fabs(A[(i - 1) * n + k])) {
                for (int j = 0; j < n; ++j)
                    std::swap(A[i * n + j], A[(i - 1) * n + j]);
                std::swap(b[i], b[i - 1]);
            }
        }
        for (int i = k; i < n - 1; ++i) {
            // A pivot this small means there is no unique solution. An all-zero matrix, left when
            // nothing was measured, stops at its first pivot test.
            if (fabs(A[k * n + k]) < 1e-16)
                return 0;
            const double c = A[(i + 1) * n + k] / A[k * n + k];
            for (int j = 0; j < n; ++j)
                A[(i + 1) * n + j] -= c * A[k * n + j];
            b[i + 1] -= c * b[k];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        if (fabs(A[i * n + i]) < 1e-16)
            return 0;
        double s = 0;
        for (int j = i + 1; j < n; ++j)
            s += A[i * n + j] * x[j];
        x[i] = (b[i] - s) / A[i * n + i];
    }
    return 1;
}

} // namespace

extern "C" {

RYX_KERNEL(void(uint32_t n, const double val, const double recp, double *buffer, double *buffer_norm, double *b,
                double *A)) ryx_av1_add_block_observations_internal;
RYX_KERNEL(void(const FlatBlockFinder *finder, const uint8_t *data, int w, int h, int stride, int offsx, int offsy,
                double *plane, double *block)) ryx_aom_flat_block_finder_extract_block;
RYX_KERNEL(void(const float *a, float *b, float *c, double *b_d, double *c_d, int32_t n)) ryx_av1_pointwise_multiply;
RYX_KERNEL(void(int32_t y_size, int32_t x_size, float *result_ptr, uint32_t result_stride, float *block, float *plane,
                const float *window_function)) ryx_av1_apply_window_function_to_plane;
RYX_KERNEL(void(int32_t block_size, float *block_ptr, const float psd)) ryx_aom_noise_tx_filter;

// The struct is cleared first so that eqns_free on the failure path meets only null or pointers
// allocated here. On 1 the caller owns the three arrays and releases them with eqns_free.
int eqns_init(EquationSystem *eqns, int n) {
    memset(eqns, 0, sizeof(*eqns));
    eqns->A = (double *)ryx_malloc(sizeof(double) * n * n);
    eqns->b = (double *)ryx_malloc(sizeof(double) * n);
    eqns->x = (double *)ryx_malloc(sizeof(double) * n);
    if (!eqns->A || !eqns->b || !eqns->x) {
        RYX_LOG_ERR("Failed to allocate system of equations of size %d\n", n);
        eqns_free(eqns);
        return 0;
    }
    eqns->n = n;
    eqns_clear(eqns);
    return 1;
}

void eqns_clear(EquationSystem *eqns) {
    const int n = eqns->n;
    memset(eqns->A, 0, sizeof(double) * n * n);
    memset(eqns->b, 0, sizeof(double) * n);
    memset(eqns->x, 0, sizeof(double) * n);
}

void eqns_copy(EquationSystem *dst, const EquationSystem *src) {
    const int n = src->n;
    memcpy(dst->A, src->A, sizeof(double) * n * n);
    memcpy(dst->b, src->b, sizeof(double) * n);
    memcpy(dst->x, src->x, sizeof(double) * n);
}

void eqns_free(EquationSystem *eqns) {
    RYX_FREE(eqns->A);
    RYX_FREE(eqns->b);
    RYX_FREE(eqns->x);
    eqns->n = 0;
}

// Solves into eqns->x on copies, because noise_state_solve_ar reads A and b afterwards and the
// flat-block finder solves one A three times. Returns 1 when solved, 0 when singular and -1 when
// out of memory; callers must tell the last two apart, since only a singular chroma system has a
// fallback.
int eqns_solve(EquationSystem *eqns) {
    const int n  = eqns->n;
    double   *A  = (double *)ryx_malloc(sizeof(double) * n * n);
    double   *b  = (double *)ryx_malloc(sizeof(double) * n);
    int       ok = 0;
    if (!A || !b) {
        RYX_LOG_ERR("Unable to allocate temp values of size %dx%d\n", n, n);
        ok = -1;
    } else {
        memcpy(A, eqns->A, sizeof(double) * n * n);
        memcpy(b, eqns->b, sizeof(double) * n);
        ok = solve_linear_system(A, b, n, eqns->x);
    }
    ryx_free(A);
    ryx_free(b);
    return ok;
}

/* ------------------------------------------------------------------------ */
/* Noise strength against intensity. */

int noise_strength_solver_init(NoiseStrengthSolver *solver, int num_bins, int bit_depth) {
    memset(solver, 0, sizeof(*solver));
    if (!eqns_init(&solver->eqns, num_bins))
        return 0;
    solver->num_bins      = num_bins;
    solver->min_intensity = 0;
    solver->max_intensity = (1 << bit_depth) - 1;
    return 1;
}

// Fractional bin position of an intensity, clamped to the curve's ends. With 20 bins and 8 bits,
// 128 gives 19 * 128 / 255 = 9.54, between bins 9 and 10.
static double strength_bin_index(const NoiseStrengthSolver *s, double value) {
    const double v = clampv(value, s->min_intensity, s->max_intensity);
    return (s->num_bins - 1) * (v - s->min_intensity) / (s->max_intensity - s->min_intensity);
}

static double strength_bin_centre(const NoiseStrengthSolver *s, int i) {
    return (double)i / (s->num_bins - 1) * (s->max_intensity - s->min_intensity) + s->min_intensity;
}

// Adds the equation (1 - a) * x[i0] + a * x[i1] = strength to the least-squares normal equations.
// At 8 bits an intensity of 128 has i0 = 9 and a = 0.54, adding about 0.21 and 0.29 to the
// diagonal of bins 9 and 10 and 0.25 to the entries between them. At the top intensity a is 0 and
// i1 is held at the last bin, so no index leaves the matrix.
void noise_strength_solver_add_measurement(NoiseStrengthSolver *s, double value, double strength) {
    const double t  = strength_bin_index(s, value);
    const int    i0 = (int)floor(t);
    const double a  = t - i0;
    const int    i1 = std::min(s->num_bins - 1, i0 + 1);
    const int    n  = s->num_bins;
    s->eqns.A[i0 * n + i0] += (1.0 - a) * (1.0 - a);
    s->eqns.A[i0 * n + i1] += (1.0 - a) * a;
    s->eqns.A[i1 * n + i1] += a * a;
    s->eqns.A[i1 * n + i0] += (1.0 - a) * a;
    s->eqns.b[i0] += (1.0 - a) * strength;
    s->eqns.b[i1] += a * strength;
    s->num_equations += 1;
    s->total += strength;
}

double noise_strength_solver_get_value(const NoiseStrengthSolver *s, double value) {
    const double t  = strength_bin_index(s, value);
    const int    i0 = (int)floor(t);
    const double a  = t - i0;
    const int    i1 = std::min(s->num_bins - 1, i0 + 1);
    return (1.0 - a) * s->eqns.x[i0] + a * s->eqns.x[i1];
}

// Regularises a copy of A, so the measured matrix stays as accumulated for later copies and for
// the weights in average_strength. Returns 0 both for a singular system and for a failed
// allocation.
int noise_strength_solver_solve(NoiseStrengthSolver *s) {
    const int n      = s->num_bins;
    double   *A      = (double *)ryx_malloc(sizeof(double) * n * n);
    if (!A) {
        RYX_LOG_ERR("Unable to allocate copy of A\n");
        return 0;
    }
    memcpy(A, s->eqns.A, sizeof(double) * n * n);
    // Smoothness between neighbouring bins, and a weak pull towards the mean
    // strength; without measurements there is no mean and the curve stays 0.
    const double alpha = 2.0 * s->num_equations / n;
    const double mean  = s->num_equations > 0 ? s->total / s->num_equations : 0.0;
    // An inner row gains -alpha, 2 * alpha, -alpha, which draws a bin towards the mean of its
    // neighbours and fills in bins without measurements. At the ends the missing neighbour falls
    // on the bin itself, leaving alpha there. With 40 measurements in 20 bins alpha is 4, so the
    // smoothing grows with the data.
    for (int i = 0; i < n; ++i) {
        A[i * n + std::max(0, i - 1)] -= alpha;
        A[i * n + i] += 2 * alpha;
        A[i * n + std::min(n - 1, i + 1)] -= alpha;
    }
    for (int i = 0; i < n; ++i) {
        // The smoothness rows sum to zero and leave the level of the curve open; this small
        // diagonal term fixes it, so the matrix can be solved even without measurements.
        A[i * n + i] += 1.0 / 8192;
        s->eqns.b[i] += mean / 8192;
    }
    double *b = (double *)ryx_malloc(sizeof(double) * n);
    int     ok = 0;
    if (!b) {
        RYX_LOG_ERR("Unable to allocate copy of A\n");
    } else {
        memcpy(b, s->eqns.b, sizeof(double) * n);
        ok = solve_linear_system(A, b, n, s->eqns.x);
    }
    ryx_free(b);
    ryx_free(A);
    return ok;
}

void noise_strength_lut_free(NoiseStrengthLut *lut) {
    RYX_FREE(lut->points);
    lut->num_points = 0;
}

// Cost of dropping each interior point from start up to, but not including, end: the summed
// distance between the solved bins and the straight line joining the point's two neighbours. The
// end points of the curve are never given a cost.
static void strength_fit_residual(const NoiseStrengthSolver *s, const NoiseStrengthLut *lut, double *residual,
                                  int start, int end) {
    const double *x = s->eqns.x;
    for (int i = std::max(start, 1); i < std::min(end, lut->num_points - 1); ++i) {
        const int lower = std::max(0, (int)floor(strength_bin_index(s, lut->points[i - 1][0])));
        const int upper = std::min(s->num_bins - 1, (int)ceil(strength_bin_index(s, lut->points[i + 1][0])));
        double    r     = 0;
        for (int j = lower; j <= upper; ++j) {
            const double cx = strength_bin_centre(s, j);
            if (cx < lut->points[i - 1][0] || cx >= lut->points[i + 1][0])
                continue;
            const double a = (cx - lut->points[i - 1][0]) / (lut->points[i + 1][0] - lut->points[i - 1][0]);
            const double e = lut->points[i - 1][1] * (1.0 - a) + lut->points[i + 1][1] * a;
            r += fabs(x[j] - e);
        }
        residual[i] = r * (255.0 / s->num_bins);
    }
}

// Reduces the solved curve to a few line segments: starting from one point per bin, it removes the
// cheapest interior point again and again, and the two end points stay. On success the caller owns
// lut->points and frees it with noise_strength_lut_free; an array already in lut is not released
// here.
int noise_strength_solver_fit_piecewise(const NoiseStrengthSolver *s, int max_points, NoiseStrengthLut *lut) {
    const double tolerance = s->max_intensity * 0.00625 / 255.0;
    const int    n         = s->num_bins;
    if (max_points < 0)
        max_points = n;
    lut->points     = (double(*)[2])ryx_malloc(sizeof(*lut->points) * n);
    lut->num_points = 0;
    double *residual = (double *)ryx_calloc(n, sizeof(double));
    if (!lut->points || !residual) {
        RYX_LOG_ERR("Failed to init lut\n");
        noise_strength_lut_free(lut);
        ryx_free(residual);
        return 0;
    }
    lut->num_points = n;
    for (int i = 0; i < n; ++i) {
        lut->points[i][0] = strength_bin_centre(s, i);
        lut->points[i][1] = s->eqns.x[i];
    }
    strength_fit_residual(s, lut, residual, 0, n);
    while (lut->num_points > 2) {
        int min_index = 1;
        for (int j = 1; j < lut->num_points - 1; ++j)
            if (residual[j] < residual[min_index])
                min_index = j;
        const double dx    = lut->points[min_index + 1][0] - lut->points[min_index - 1][0];
        const double avg   = residual[min_index] / dx;
        // Both conditions are needed to stop. With 16 points and a limit of 14 a point goes
        // however much it costs, and below the limit points still go while the cost is within the
        // tolerance.
        if (lut->num_points <= max_points && avg > tolerance)
            break;
        // The point and its residual leave together, so the residuals of
        // the points after it stay theirs.
        const int num_remaining = lut->num_points - min_index - 1;
        memmove(lut->points + min_index, lut->points + min_index + 1, sizeof(lut->points[0]) * num_remaining);
        memmove(residual + min_index, residual + min_index + 1, sizeof(residual[0]) * num_remaining);
        lut->num_points--;
        // Only the former neighbours of the removed point, now at min_index - 1 and min_index,
        // have a new line to be measured against.
        strength_fit_residual(s, lut, residual, min_index - 1, min_index + 1);
    }
    ryx_free(residual);
    return 1;
}

/* ------------------------------------------------------------------------ */
/* Noise model. */

int noise_coeff_count(int shape, int lag) {
    if (shape == NOISE_SHAPE_DIAMOND)
        return lag * (lag + 1);
    if (shape == NOISE_SHAPE_SQUARE)
        return ((2 * lag + 1) * (2 * lag + 1)) / 2;
    return 0;
}

static int noise_state_init(NoiseState *state, int n, int bit_depth) {
    memset(state, 0, sizeof(*state));
    if (!eqns_init(&state->eqns, n)) {
        RYX_LOG_ERR("Failed initialization noise state with size %d\n", n);
        return 0;
    }
    state->ar_gain = 1.0;
    if (!noise_strength_solver_init(&state->strength_solver, kStrengthBins, bit_depth)) {
        eqns_free(&state->eqns);
        return 0;
    }
    return 1;
}

static void noise_state_free(NoiseState *state) {
    eqns_free(&state->eqns);
    eqns_free(&state->strength_solver.eqns);
}

void ryx_aom_noise_model_free(NoiseModel *model) {
    RYX_FREE(model->coords);
    for (int c = 0; c < 3; ++c) {
        noise_state_free(&model->latest_state[c]);
        noise_state_free(&model->combined_state[c]);
    }
    memset(model, 0, sizeof(*model));
}

// A lag outside 1..4 is refused before anything is allocated; each later failure frees what was
// built and returns 0 with the model cleared.
int ryx_aom_noise_model_init(NoiseModel *model, NoiseModelParams params) {
    const int max_lag = 4;
    memset(model, 0, sizeof(*model));
    if (params.lag < 1) {
        RYX_LOG_ERR("Invalid noise param: lag = %d must be >= 1\n", params.lag);
        return 0;
    }
    if (params.lag > max_lag) {
        RYX_LOG_ERR("Invalid noise param: lag = %d must be <= %d\n", params.lag, max_lag);
        return 0;
    }
    const int n = noise_coeff_count(params.shape, params.lag);
    model->params = params;
    // Chroma has one more unknown than luma, the weight of the co-located luma noise, stored last
    // at index n.
    for (int c = 0; c < 3; ++c) {
        if (!noise_state_init(&model->combined_state[c], n + (c > 0), params.bit_depth) ||
            !noise_state_init(&model->latest_state[c], n + (c > 0), params.bit_depth)) {
            RYX_LOG_ERR("Failed to allocate noise state for channel %d\n", c);
            ryx_aom_noise_model_free(model);
            return 0;
        }
    }
    model->n = n;
    if (params.shape != NOISE_SHAPE_DIAMOND && params.shape != NOISE_SHAPE_SQUARE) {
        RYX_LOG_ERR("Invalid shape\n");
        ryx_aom_noise_model_free(model);
        return 0;
    }
    model->coords = (int32_t(*)[2])ryx_malloc(sizeof(*model->coords) * (n > 0 ? n : 1));
    if (!model->coords) {
        RYX_LOG_ERR("Failed to allocate memory for coords\n");
        ryx_aom_noise_model_free(model);
        return 0;
    }
    int       i   = 0;
    const int lag = params.lag;
    // Lists neighbours in raster order, up to the sample before the current one. With lag 3 the
    // square has 3 rows of 7 plus 3, and the diamond 1, 3, 5 and 3 from the top row down. The
    // position in this list is the coefficient index later copied to the grain record, so the
    // order must not change.
    for (int dy = -lag; dy <= 0; ++dy) {
        const int max_dx = dy == 0 ? -1 : lag;
        for (int dx = -lag; dx <= max_dx; ++dx) {
            if (params.shape == NOISE_SHAPE_DIAMOND && abs(dx) > dy + lag)
                continue;
            model->coords[i][0] = dx;
            model->coords[i][1] = dy;
            ++i;
        }
    }
    return 1;
}

// Adds one sample to the normal equations: b gains neighbour times value and A the outer product
// of the neighbours, both scaled by recp. Both triangles of A are filled, since the solver works
// on the full matrix.
void ryx_av1_add_block_observations_internal_c(uint32_t n, const double val, const double recp, double *buffer,
                                               double *buffer_norm, double *b, double *A) {
    for (uint32_t i = 0; i < n; ++i) {
        buffer_norm[i] = buffer[i] * recp;
        b[i] += buffer_norm[i] * val;
    }
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            A[i * n + j] += buffer_norm[i] * buffer[j];
}

} // extern "C"

namespace {

template <class Pixel> struct PlaneView {
    const Pixel *data;
    const Pixel *denoised;
    int          stride;
    double       at(int x, int y) const { return (double)data[y * stride + x] - (double)denoised[y * stride + x]; }
};

template <class Pixel> struct Channel {
    PlaneView<Pixel> plane;
    PlaneView<Pixel> alt; /* luma, for chroma channels; data null otherwise */
    int              sub_x, sub_y;
};

// Fills buffer with the noise at the neighbours of (x, y) and returns the noise at (x, y), the
// value they are to predict. Chroma gets one more entry, the mean luma noise over the samples it
// covers: with 4:2:0, chroma (5, 3) averages luma columns 10 and 11 in rows 6 and 7. The caller
// must keep far enough from the edges for the neighbours to exist.
template <class Pixel>
double noise_row_extract(const Channel<Pixel> &ch, const int32_t (*coords)[2], int n_coords, int x, int y,
                         double *buffer) {
    for (int i = 0; i < n_coords; ++i)
        buffer[i] = ch.plane.at(x + coords[i][0], y + coords[i][1]);
    if (ch.alt.data) {
        double    sum   = 0;
        const int count = (1 << ch.sub_y) * (1 << ch.sub_x);
        for (int dy = 0; dy < (1 << ch.sub_y); ++dy)
            for (int dx = 0; dx < (1 << ch.sub_x); ++dx)
                sum += ch.alt.at((x << ch.sub_x) + dx, (y << ch.sub_y) + dy);
        buffer[n_coords] = sum / count;
    }
    return ch.plane.at(x, y);
}

// Accumulates the auto-regressive equations of plane c over the flat blocks into latest_state[c],
// which noise_model_update has cleared. Returns 0 only when the scratch rows cannot be allocated.
template <class Pixel>
int add_block_observations(NoiseModel *model, int c, const Channel<Pixel> &ch, int width, int height,
                           const uint8_t *flat, int block_size) {
    const int   lag    = model->params.lag;
    const int   nbw    = (width + block_size - 1) / block_size;
    const int   nbh    = (height + block_size - 1) / block_size;
    NoiseState *state  = &model->latest_state[c];
    const int   n      = state->eqns.n;
    const double norm  = (double)((1 << model->params.bit_depth) - 1);
    const double recip = 1.0 / (norm * norm);
    double *buffer      = (double *)ryx_aligned_malloc(sizeof(double) * (model->n + 1), 64);
    double *buffer_norm = (double *)ryx_aligned_malloc(sizeof(double) * n, 64);
    if (!buffer || !buffer_norm) {
        ryx_aligned_free(buffer);
        ryx_aligned_free(buffer_norm);
        return 0;
    }
    const int sw = block_size >> ch.sub_x, sh = block_size >> ch.sub_y;
    for (int by = 0; by < nbh; ++by)
        for (int bx = 0; bx < nbw; ++bx) {
            if (!flat[by * nbw + bx])
                continue;
            const int x_o     = bx * sw, y_o = by * sh;
            // When the block above or to the left is flat its samples may serve as neighbours and
            // the range starts at 0; otherwise the first lag rows or columns are used only as
            // neighbours. An isolated 8x8 luma block with lag 3 keeps rows 3..7 and columns 3..4,
            // 10 observations.
            const int y_start = (by > 0 && flat[(by - 1) * nbw + bx]) ? 0 : lag;
            const int x_start = (bx > 0 && flat[by * nbw + bx - 1]) ? 0 : lag;
            const int y_end   = std::min((height >> ch.sub_y) - y_o, sh);
            const int right   = (bx + 1 < nbw && flat[by * nbw + bx + 1]) ? sw : sw - lag;
            // The rows above reach lag samples to the right, so the range also ends lag columns
            // before the plane's edge.
            const int x_end   = std::min((width >> ch.sub_x) - x_o - lag, right);
            for (int y = y_start; y < y_end; ++y)
                for (int x = x_start; x < x_end; ++x) {
                    const double val = noise_row_extract(ch, model->coords, model->n, x_o + x, y_o + y, buffer);
                    ryx_av1_add_block_observations_internal((uint32_t)n, val, recip, buffer, buffer_norm,
                                                            state->eqns.b, state->eqns.A);
                }
            // The range can be empty: a 4-sample-wide chroma block with lag 3 and no flat block
            // beside it runs from 3 to 1. Without this test two negative lengths could multiply to
            // a positive count.
            if (x_end > x_start && y_end > y_start)
                state->num_observations += (x_end - x_start) * (y_end - y_start);
        }
    ryx_aligned_free(buffer);
    ryx_aligned_free(buffer_norm);
    return 1;
}

// Solves the auto-regressive system and derives ar_gain, the deviation of the whole noise over
// that of its unpredictable part. Unless the result is 1, ar_gain stays 1, which suits the
// solution chroma_ar_fallback then writes. A system without observations is singular, so the
// divisions by num_observations are not reached with 0.
int noise_state_solve_ar(NoiseState *state, int chroma) {
    const int n = state->eqns.n;
    state->ar_gain = 1.0;
    const int solved = eqns_solve(&state->eqns);
    if (solved <= 0)
        return solved;
    const double *A = state->eqns.A, *b = state->eqns.b, *x = state->eqns.x;
    const int     m = n - chroma;
    double        var = 0, cov = 0;
    // The mean of the diagonal over the neighbours is the noise variance; the extra chroma unknown
    // is left out because it measures luma noise.
    for (int i = 0; i < m; ++i)
        var += A[i * n + i] / state->num_observations;
    var /= m;
    for (int i = 0; i < m; ++i) {
        // Takes away the share that the luma term explains, so cov counts only what the chroma
        // neighbours predict.
        const double bi = chroma ? b[i] - A[i * n + n - 1] * x[n - 1] : b[i];
        cov += bi * x[i] / state->num_observations;
    }
    // A variance of 0.0004 with 0.0003 predicted leaves 0.0001 and a gain of sqrt(4) = 2. The
    // floors keep rounding from producing a zero or negative divisor.
    const double noise_var = std::max(var - cov, 1e-6);
    state->ar_gain         = std::max(1.0, sqrt(std::max(var / noise_var, 1e-6)));
    return 1;
}

// For a singular chroma system: drops the neighbours and fits the luma weight alone, by
// one-variable least squares. With almost no luma noise to follow, that weight is 0 too.
void chroma_ar_fallback(NoiseState *state) {
    const int n = state->eqns.n;
    memset(state->eqns.x, 0, sizeof(double) * n);
    const double d = state->eqns.A[(n - 1) * n + n - 1];
    if (fabs(d) > 1e-6)
        state->eqns.x[n - 1] = state->eqns.b[n - 1] / d;
}

template <class Pixel>
double block_mean(const Pixel *data, int stride, int x0, int y0, int block_size, int width, int height) {
    const int rows = std::min(block_size, height - y0), cols = std::min(block_size, width - x0);
    double    sum  = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            sum += data[(y0 + y) * stride + x0 + x];
    return sum / (rows * cols);
}

template <class Pixel>
double block_noise_variance(const PlaneView<Pixel> &p, int x0, int y0, int bw, int bh, int width, int height) {
    const int rows = std::min(bh, height - y0), cols = std::min(bw, width - x0);
    double    sum = 0, sum2 = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double d = p.at(x0 + x, y0 + y);
            sum += d;
            sum2 += d * d;
        }
    const double count = (double)rows * cols;
    const double mean  = sum / count;
    return sum2 / count - mean * mean;
}

// Turns each flat block into one measurement of plane c's strength curve, intensity against the
// deviation of the noise before auto-regression. It needs this plane's solved x and ar_gain and,
// for chroma, the finished luma curve in latest_state[0], so luma must come first.
template <class Pixel>
void add_strength_observations(NoiseModel *model, int c, const Channel<Pixel> &ch, int width, int height,
                               const uint8_t *flat, int block_size) {
    NoiseState *state = &model->latest_state[c];
    const int   nbw   = (width + block_size - 1) / block_size;
    const int   nbh   = (height + block_size - 1) / block_size;
    const int   sw = block_size >> ch.sub_x, sh = block_size >> ch.sub_y;
    for (int by = 0; by < nbh; ++by)
        for (int bx = 0; bx < nbw; ++bx) {
            if (!flat[by * nbw + bx])
                continue;
            const int x_o   = bx * sw, y_o = by * sh;
            const int num_w = std::min((width >> ch.sub_x) - x_o, sw);
            const int num_h = std::min((height >> ch.sub_y) - y_o, sh);
            // Skips slivers at the picture edges that hold too few samples for a variance. With
            // blocks of 8, a 4x4 chroma block counts and a 4x2 rest does not.
            if (num_w * num_h <= block_size)
                continue;
            // Chroma strength is also measured against the luma mean, because the record built
            // later makes the decoder look it up by luma.
            const double mean =
                ch.alt.data ? block_mean(ch.alt.data, ch.alt.stride, x_o << ch.sub_x, y_o << ch.sub_y, block_size,
                                         width, height)
                            : block_mean(ch.plane.data, ch.plane.stride, x_o, y_o, block_size, width, height);
            const double noise_var =
                block_noise_variance(ch.plane, x_o, y_o, sw, sh, width >> ch.sub_x, height >> ch.sub_y);
            double luma_strength = 0, corr = 0;
            if (c > 0) {
                const NoiseState *luma = &model->latest_state[0];
                luma_strength          = luma->ar_gain * noise_strength_solver_get_value(&luma->strength_solver, mean);
                corr                   = state->eqns.x[model->n];
            }
            // Takes out the chroma noise that follows luma. With noise_var 25, luma_strength 8 and
            // corr 0.5, 25 - 16 = 9 gives 3, and an ar_gain of 1.5 makes the measurement 2. The
            // bound of noise_var / 16 keeps at least a quarter of the deviation.
            const double uncorr = luma_strength * corr;
            const double std_dev = sqrt(std::max(noise_var / 16, noise_var - uncorr * uncorr));
            noise_strength_solver_add_measurement(&state->strength_solver, mean, std_dev / state->ar_gain);
        }
}

void copy_strength_solver(NoiseStrengthSolver *dst, const NoiseStrengthSolver *src) {
    eqns_copy(&dst->eqns, &src->eqns);
    dst->num_equations = src->num_equations;
    dst->total         = src->total;
}

// Measures one picture into the latest states and replaces the combined ones with the result. The
// order within a plane is fixed: observations, auto-regressive solution, strength measurements
// divided by its gain, then the strength curve. A missing plane ends the loop, so a picture
// without chroma is modelled from luma alone.
template <class Pixel>
int noise_model_update(NoiseModel *model, const uint8_t *const data[3], const uint8_t *const denoised[3], int width,
                       int height, const int strides[3], const int chroma_sub_log2[2], const uint8_t *flat,
                       int block_size) {
    for (int c = 0; c < 3; ++c) {
        NoiseState *latest = &model->latest_state[c];
        eqns_clear(&latest->eqns);
        latest->num_observations = 0;
        eqns_clear(&latest->strength_solver.eqns);
        latest->strength_solver.num_equations = 0;
        latest->strength_solver.total         = 0;
    }
    const int nbw = (width + block_size - 1) / block_size;
    const int nbh = (height + block_size - 1) / block_size;
    int       num_flat = 0;
    for (int i = 0; i < nbw * nbh; ++i)
        num_flat += flat[i] != 0;
    if (num_flat <= 1) {
        RYX_LOG_ERR("Not enough flat blocks to update noise estimate\n");
        return NOISE_STATUS_INSUFFICIENT_FLAT;
    }
    for (int c = 0; c < 3; ++c) {
        if (!data[c] || !denoised[c])
            break;
        Channel<Pixel> ch;
        ch.plane = {(const Pixel *)data[c], (const Pixel *)denoised[c], strides[c]};
        ch.alt   = {nullptr, nullptr, 0};
        ch.sub_x = ch.sub_y = 0;
        if (c > 0) {
            ch.alt   = {(const Pixel *)data[0], (const Pixel *)denoised[0], strides[0]};
            ch.sub_x = chroma_sub_log2[0];
            ch.sub_y = chroma_sub_log2[1];
        }
        if (!add_block_observations(model, c, ch, width, height, flat, block_size)) {
            RYX_LOG_ERR("Adding block observation failed\n");
            return NOISE_STATUS_INTERNAL_ERROR;
        }
        NoiseState *latest = &model->latest_state[c];
        const int   solved = noise_state_solve_ar(latest, c > 0);
        if (solved < 0) // out of memory, not a singular system: no estimate
            return NOISE_STATUS_INTERNAL_ERROR;
        if (solved == 0) {
            if (c == 0)
                return NOISE_STATUS_LUMA_AR_UNSOLVABLE;
            chroma_ar_fallback(latest);
        }
        add_strength_observations(model, c, ch, width, height, flat, block_size);
        if (!noise_strength_solver_solve(&latest->strength_solver)) {
            RYX_LOG_ERR("Solving latest noise strength failed!\n");
            return NOISE_STATUS_INTERNAL_ERROR;
        }
        NoiseState *combined       = &model->combined_state[c];
        combined->num_observations = latest->num_observations;
        eqns_copy(&combined->eqns, &latest->eqns);
        const int combined_solved = noise_state_solve_ar(combined, c > 0);
        if (combined_solved < 0)
            return NOISE_STATUS_INTERNAL_ERROR;
        if (combined_solved == 0) {
            if (c == 0) {
                RYX_LOG_ERR("Solving combined noise equation system failed %d!\n", c);
                return NOISE_STATUS_INTERNAL_ERROR;
            }
            chroma_ar_fallback(combined);
        }
        copy_strength_solver(&combined->strength_solver, &latest->strength_solver);
        if (!noise_strength_solver_solve(&combined->strength_solver)) {
            RYX_LOG_ERR("Solving combined noise strength failed!\n");
            return NOISE_STATUS_INTERNAL_ERROR;
        }
    }
    return NOISE_STATUS_OK;
}

/* Average strength of a curve, each bin weighted by its measurements. */
double average_strength(const NoiseStrengthSolver *s) {
    const int n       = s->num_bins;
    double    sum     = 0, weights = 0;
    for (int i = 0; i < n; ++i) {
        // A measurement adds (1 - a)^2 + (1 - a) * a = 1 - a to the row of its lower bin and a to
        // that of the upper, so a row sums to the weight measured at its bin. Bins filled in only
        // by smoothing get weight 0.
        double row = 0;
        for (int j = 0; j < n; ++j)
            row += s->eqns.A[i * n + j];
        const double w = sqrt(row);
        sum += s->eqns.x[i] * w;
        weights += w;
    }
    return weights > 0 ? sum / weights : sum;
}

int quantize_coeff(double scale, double v) { return (int)clampv(round(scale * v), -128.0, 127.0); }

} // namespace

extern "C" {

int ryx_aom_noise_model_update(NoiseModel *model, const uint8_t *const data[3], const uint8_t *const denoised[3],
                               int width, int height, const int strides[3], const int chroma_sub_log2[2],
                               const uint8_t *flat_blocks, int block_size) {
    if (block_size <= 1) {
        RYX_LOG_ERR("BlockSize = %d must be > 1\n", block_size);
        return NOISE_STATUS_INVALID_ARGUMENT;
    }
    if (block_size < model->params.lag * 2 + 1) {
        RYX_LOG_ERR("BlockSize = %d must be >= %d\n", block_size, model->params.lag * 2 + 1);
        return NOISE_STATUS_INVALID_ARGUMENT;
    }
    if (model->params.use_highbd)
        return noise_model_update<uint16_t>(model, data, denoised, width, height, strides, chroma_sub_log2,
                                            flat_blocks, block_size);
    return noise_model_update<uint8_t>(model, data, denoised, width, height, strides, chroma_sub_log2, flat_blocks,
                                       block_size);
}

void ryx_aom_noise_model_save_latest(NoiseModel *model) {
    for (int c = 0; c < 3; ++c) {
        NoiseState *dst = &model->combined_state[c];
        NoiseState *src = &model->latest_state[c];
        eqns_copy(&dst->eqns, &src->eqns);
        copy_strength_solver(&dst->strength_solver, &src->strength_solver);
        dst->num_observations = src->num_observations;
        dst->ar_gain          = src->ar_gain;
    }
}

// Turns the combined model into AV1 grain values, keeping the caller's random_seed. A lag of 4 is
// valid for the model but beyond ar_coeff_lag, so it is refused before p is touched. When a curve
// cannot be fitted p is already cleared with apply_grain set, and the caller has to reset that
// flag.
int ryx_aom_noise_model_get_grain_parameters(NoiseModel *model, FilmGrainParams *p) {
    if (model->params.lag > 3) {
        RYX_LOG_ERR("params.lag = %d > 3\n", model->params.lag);
        return 0;
    }
    const uint16_t seed = p->random_seed;
    memset(p, 0, sizeof(*p));
    p->random_seed       = seed;
    p->apply_grain       = 1;
    p->update_parameters = 1;
    p->ignore_ref        = 0;
    p->ar_coeff_lag      = model->params.lag;

    // A plane without strength measurements has no curve and gets no points.
    NoiseStrengthLut luts[3]    = {};
    const int        max_pts[3] = {14, 10, 10};
    for (int c = 0; c < 3; ++c) {
        const NoiseStrengthSolver *s = &model->combined_state[c].strength_solver;
        // A fit that could not be made gives no parameters rather than a
        // record missing a plane's curve.
        if (s->num_equations > 0 && !noise_strength_solver_fit_piecewise(s, max_pts[c], &luts[c])) {
            for (int k = 0; k < 3; ++k)
                noise_strength_lut_free(&luts[k]);
            return 0;
        }
    }
    // Points are on the 8-bit scale whatever the depth: 10-bit values are divided by 4, and the
    // top intensity 1023 / 4 = 255.75 is held at 255.
    const double divisor      = (double)(1 << (model->params.bit_depth - 8));
    double       max_strength = 1e-4;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < luts[c].num_points; ++i) {
            luts[c].points[i][0] = std::min(luts[c].points[i][0] / divisor, 255.0);
            luts[c].points[i][1] = std::min(luts[c].points[i][1] / divisor, 255.0);
            max_strength         = std::max(max_strength, luts[c].points[i][1]);
        }
    // 2^k is the power of two above the largest strength, so a factor of 2^(8 - k) keeps scaled
    // values within 8 bits, and scaling_shift moves with k to compensate. A strength of 6 gives k
    // = 3, factor 32, a stored 192 and shift 10. The limits 2..5 match the shifts 11..8 of the
    // syntax; strengths of 32 and more saturate at 255.
    const int    k     = clampv((int)floor(log2(max_strength) + 1), 2, 5);
    const double scale = (double)(1 << (8 - k));
    p->scaling_shift   = 13 - k;
    int32_t(*points[3])[2] = {p->scaling_points_y, p->scaling_points_cb, p->scaling_points_cr};
    int32_t *counts[3]     = {&p->num_y_points, &p->num_cb_points, &p->num_cr_points};
    for (int c = 0; c < 3; ++c) {
        *counts[c] = luts[c].num_points;
        for (int i = 0; i < luts[c].num_points; ++i) {
            points[c][i][0] = (int32_t)(luts[c].points[i][0] + 0.5);
            points[c][i][1] = (int32_t)clampv(scale * luts[c].points[i][1] + 0.5, 0.0, 255.0);
        }
        noise_strength_lut_free(&luts[c]);
    }

    const int      n_coeff = model->combined_state[0].eqns.n;
    // Starting away from 0 keeps both log2 calls below defined when no coefficient has that sign.
    double         max_c = 1e-4, min_c = -1e-4;
    double         avg_strength[3];
    const double  *xs[3];
    for (int c = 0; c < 3; ++c) {
        xs[c]           = model->combined_state[c].eqns.x;
        avg_strength[c] = average_strength(&model->combined_state[c].strength_solver);
        for (int i = 0; i < n_coeff; ++i) {
            max_c = std::max(max_c, xs[c][i]);
            min_c = std::min(min_c, xs[c][i]);
        }
    }
    // The solved weight relates noise at full strength, but the decoder applies it to grain before
    // strength scaling, so it is multiplied by mean luma over mean chroma strength. Strengths 4
    // and 2 turn 0.3 into 0.6.
    double y_corr[2];
    for (int c = 0; c < 2; ++c) {
        // Without chroma strength there is nothing to correlate with.
        y_corr[c] = avg_strength[c + 1] != 0 ? avg_strength[0] * xs[c + 1][n_coeff] / avg_strength[c + 1] : 0.0;
        if (!isfinite(y_corr[c]))
            y_corr[c] = 0.0;
        max_c = std::max(max_c, y_corr[c]);
        min_c = std::min(min_c, y_corr[c]);
    }
    // Picks the largest shift within 6..9 at which the coefficients still fit 8 bits. If a
    // positive 0.8 is the largest, 1 + floor(-0.32) = 0 gives shift 7 and stores 102; if it is
    // 0.2, -2 gives shift 9 and again 102.
    p->ar_coeff_shift =
        clampv(7 - (int)std::max(1 + floor(log2(max_c)), ceil(log2(-min_c))), 6, 9);
    const double coeff_scale = (double)(1 << p->ar_coeff_shift);
    int32_t     *coeffs[3]   = {p->ar_coeffs_y, p->ar_coeffs_cb, p->ar_coeffs_cr};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n_coeff; ++i)
            coeffs[c][i] = quantize_coeff(coeff_scale, xs[c][i]);
    p->ar_coeffs_cb[n_coeff]     = quantize_coeff(coeff_scale, y_corr[0]);
    p->ar_coeffs_cr[n_coeff]     = quantize_coeff(coeff_scale, y_corr[1]);
    // AV1 stores the multipliers with a bias of 128 and the offsets with one of 256, so these mean
    // 0 for chroma, 64 / 64 for luma and no offset. Chroma scaling is thus looked up by luma
    // alone, as add_strength_observations measured it.
    p->cb_mult = p->cr_mult      = 128;
    p->cb_luma_mult              = 192;
    p->cr_luma_mult              = 192;
    p->cb_offset = p->cr_offset  = 256;
    p->chroma_scaling_from_luma  = 0;
    p->grain_scale_shift         = 0;
    p->overlap_flag              = 1;
    return 1;
}

} // extern "C"

/* ------------------------------------------------------------------------ */
/* Flat-block finder. */

extern "C" {

void ryx_aom_flat_block_finder_free(FlatBlockFinder *finder) {
    RYX_FREE(finder->A);
    RYX_FREE(finder->AtA_inv);
    memset(finder, 0, sizeof(*finder));
}

// Prepares the least-squares fit of a plane to a square block: A has a row (y, x, 1) per sample,
// with y and x from -1 to just below 1, and AtA_inv is the inverse of the 3x3 normal matrix. Both
// depend only on the block size, so one finder serves all blocks of that size. A failure returns 0
// with the finder cleared.
int ryx_aom_flat_block_finder_init(FlatBlockFinder *finder, int block_size, int bit_depth, int use_highbd) {
    const int n = block_size * block_size;
    memset(finder, 0, sizeof(*finder));
    EquationSystem eqns;
    if (!eqns_init(&eqns, 3)) {
        RYX_LOG_ERR("Failed to init equation system for block_size=%d\n", block_size);
        return 0;
    }
    double *AtA_inv = (double *)ryx_malloc(sizeof(double) * 9);
    double *A       = (double *)ryx_malloc(sizeof(double) * 3 * n);
    if (!AtA_inv || !A) {
        RYX_LOG_ERR("Failed to alloc A or at_a_inv for block_size=%d\n", block_size);
        ryx_free(AtA_inv);
        ryx_free(A);
        eqns_free(&eqns);
        return 0;
    }
    finder->A             = A;
    finder->AtA_inv       = AtA_inv;
    finder->block_size    = block_size;
    finder->normalization = (1 << bit_depth) - 1;
    finder->use_highbd    = use_highbd;
    const double h        = block_size * 0.5;
    for (int y = 0; y < block_size; ++y)
        for (int x = 0; x < block_size; ++x) {
            const double yd  = (y - h) / h;
            const double xd  = (x - h) / h;
            const double coords[3] = {yd, xd, 1};
            double      *row       = A + 3 * (y * block_size + x);
            for (int i = 0; i < 3; ++i) {
                row[i] = coords[i];
                for (int j = 0; j < 3; ++j)
                    eqns.A[3 * i + j] += coords[i] * coords[j];
            }
        }
    // Column k of the inverse solves AtA v = e_k.
    for (int k = 0; k < 3; ++k) {
        memset(eqns.b, 0, sizeof(double) * 3);
        eqns.b[k] = 1;
        if (eqns_solve(&eqns) <= 0) {
            RYX_LOG_ERR("Failed to init equation system for block_size=%d\n", block_size);
            eqns_free(&eqns);
            ryx_aom_flat_block_finder_free(finder);
            return 0;
        }
        for (int i = 0; i < 3; ++i)
            AtA_inv[3 * i + k] = eqns.x[i];
    }
    eqns_free(&eqns);
    return 1;
}

// Scales a block to 0..1, writes its best-fitting plane to plane and leaves the remainder in
// block, so their sum is the scaled sample again. Positions outside the picture repeat the nearest
// edge sample, which lets the denoiser ask for blocks that start before 0 or run past the end.
void ryx_aom_flat_block_finder_extract_block_c(const FlatBlockFinder *finder, const uint8_t *data, int w, int h,
                                               int stride, int offsx, int offsy, double *plane, double *block) {
    const int    bs  = finder->block_size;
    const int    n   = bs * bs;
    const double inv = 1.0 / finder->normalization;
    for (int yi = 0; yi < bs; ++yi) {
        const int y = clampv(offsy + yi, 0, h - 1);
        for (int xi = 0; xi < bs; ++xi) {
            const int x = clampv(offsx + xi, 0, w - 1);
            const double v = finder->use_highbd ? (double)((const uint16_t *)data)[y * stride + x]
                                                : (double)data[y * stride + x];
            block[yi * bs + xi] = v * inv;
        }
    }
    double Atb[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            Atb[k] += block[i] * finder->A[3 * i + k];
    double c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = finder->AtA_inv[3 * k] * Atb[0] + finder->AtA_inv[3 * k + 1] * Atb[1] +
               finder->AtA_inv[3 * k + 2] * Atb[2];
    for (int i = 0; i < n; ++i) {
        const double *a = finder->A + 3 * i;
        plane[i]        = c[0] * a[0] + c[1] * a[1] + c[2] * a[2];
        block[i] -= plane[i];
    }
}

// Marks blocks whose content beyond a linear ramp looks like noise rather than texture: 255 when a
// block meets the fixed thresholds, 1 when only its score admits it, 0 otherwise, one byte per
// block in raster order. Returns the number marked, or -1 with flat_blocks untouched when memory
// runs out.
int ryx_aom_flat_block_finder_run(const FlatBlockFinder *finder, const uint8_t *data, int w, int h, int stride,
                                  uint8_t *flat_blocks) {
    const int    bs   = finder->block_size;
    const int    n    = bs * bs;
    const double kTraceThreshold = 0.15 / (32 * 32);
    const double kRatioThreshold = 1.25;
    const double kNormThreshold  = 0.08 / (32 * 32);
    const double kVarThreshold   = 0.005 / (double)n;
    const int    nbw  = (w + bs - 1) / bs;
    const int    nbh  = (h + bs - 1) / bs;
    double      *plane = (double *)ryx_malloc(sizeof(double) * n);
    double      *block = (double *)ryx_malloc(sizeof(double) * n);
    struct Score {
        int   index;
        float score;
    };
    Score *scores = (Score *)ryx_malloc(sizeof(Score) * (size_t)nbw * nbh);
    if (!plane || !block || !scores) {
        RYX_LOG_ERR("Failed to allocate memory for block of size %d\n", n);
        ryx_free(plane);
        ryx_free(block);
        ryx_free(scores);
        return -1;
    }
    int num_flat = 0;
    for (int by = 0; by < nbh; ++by)
        for (int bx = 0; bx < nbw; ++bx) {
            ryx_aom_flat_block_finder_extract_block(finder, data, w, h, stride, bx * bs, by * bs, plane, block);
            double Gxx = 0, Gxy = 0, Gyy = 0, mean = 0, var = 0;
            for (int yi = 1; yi < bs - 1; ++yi)
                for (int xi = 1; xi < bs - 1; ++xi) {
                    const double gx = (block[yi * bs + xi + 1] - block[yi * bs + xi - 1]) * 0.5;
                    const double gy = (block[(yi + 1) * bs + xi] - block[(yi - 1) * bs + xi]) * 0.5;
                    Gxx += gx * gx;
                    Gxy += gx * gy;
                    Gyy += gy * gy;
                    mean += block[yi * bs + xi];
                    var += block[yi * bs + xi] * block[yi * bs + xi];
                }
            const double m = (double)(bs - 2) * (bs - 2);
            mean /= m;
            Gxx /= m;
            Gxy /= m;
            Gyy /= m;
            var = var / m - mean * mean;
            // e1 and e2 are the eigenvalues of the gradient covariance. An edge puts most energy
            // in one direction and gives a large ratio, while noise spreads it evenly and stays
            // near 1.
            const double trace = Gxx + Gyy;
            const double det   = Gxx * Gyy - Gxy * Gxy;
            // Rounding can leave the discriminant of a flat block slightly negative.
            const double s     = sqrt(std::max(0.0, trace * trace - 4 * det));
            const double e1    = (trace + s) * 0.5;
            const double e2    = (trace - s) * 0.5;
            const double ratio = e1 / std::max(e2, 1e-6);
            // Besides little gradient energy and no main direction, a minimum variance is
            // required, since a block without noise says nothing about it. For a block of 8 the
            // limit 0.005 / 64 is a deviation of about 2.25 levels of 255.
            const int    is_flat = trace < kTraceThreshold && ratio < kRatioThreshold && e1 < kNormThreshold &&
                                var > kVarThreshold;
            const int idx = by * nbw + bx;
            flat_blocks[idx] = is_flat ? 255 : 0;
            num_flat += is_flat;
            float score = 0;
            if (var > kVarThreshold) {
                const double z = -6682 * var - 0.2056 * ratio + 13087 * trace - 12434 * e1 + 2.5694;
                score          = (float)(1.0 / (1.0 + exp(-z)));
            }
            scores[idx] = {idx, score};
        }
    const int total = nbw * nbh;
    std::stable_sort(scores, scores + total, [](const Score &a, const Score &b) { return a.score < b.score; });
    // Of 200 blocks, the 20 from sorted index 180 on pass, plus any that tie with the cut. The
    // count grows only for blocks not marked before, and the OR leaves a 255 as it is.
    const float threshold = scores[(total * 90) / 100].score;
    for (int i = 0; i < total; ++i)
        if (scores[i].score >= threshold) {
            num_flat += flat_blocks[scores[i].index] == 0;
            flat_blocks[scores[i].index] |= 1;
        }
    ryx_free(plane);
    ryx_free(block);
    ryx_free(scores);
    return num_flat;
}

} // extern "C"

/* ------------------------------------------------------------------------ */
/* Wiener denoiser. */

namespace {

constexpr int kMaxWindow = 64;

struct Windows {
    float table[7][kMaxWindow * kMaxWindow]; /* n = 1 << (i + 1) */
};

// Cosine windows built on first use; call_once makes other threads wait until they are complete.
// Table i packs n = 2 << i rows of n values, so the row length is n and not kMaxWindow.
const Windows &windows() {
    static Windows        w;
    static std::once_flag once;
    std::call_once(once, [] {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < 6; ++i) {
            const int n = 2 << i;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // Along one axis this is sin((x + 0.5) * pi / n), whose squares at x and x + n
                    // / 2 add to 1. The denoiser applies the window twice and overlaps blocks by
                    // half both ways, so the four weights on a sample sum to 1. For n = 2 each
                    // entry is 0.5, and 4 * 0.25 = 1.
                    const double v  = cos((y + 0.5) * pi / n - pi / 2) * cos((x + 0.5) * pi / n - pi / 2);
                    // Eight decimals, as the tables are published.
                    const double r  = round((double)(float)v * 1e8) / 1e8;
                    w.table[i][y * n + x] = (float)r;
                }
        }
    });
    return w;
}

typedef void (*FftFn)(const float *input, float *temp, float *output);

// tx_block holds the spectrum as interleaved real and imaginary pairs, hence 2 * n * n floats, and
// carries it from the forward transform through the filter to the inverse, so an instance works on
// one block at a time.
struct NoiseTx {
    float *tx_block;
    float *temp;
    int    n;
    FftFn  fft;
    FftFn  ifft;
};

bool noise_tx_init(NoiseTx *tx, int n) {
    memset(tx, 0, sizeof(*tx));
    switch (n) {
    case 2: tx->fft = ryx_aom_fft2x2_float, tx->ifft = ryx_aom_ifft2x2_float; break;
    case 4: tx->fft = ryx_aom_fft4x4_float, tx->ifft = ryx_aom_ifft4x4_float; break;
    case 8: tx->fft = ryx_aom_fft8x8_float, tx->ifft = ryx_aom_ifft8x8_float; break;
    case 16: tx->fft = ryx_aom_fft16x16_float, tx->ifft = ryx_aom_ifft16x16_float; break;
    case 32: tx->fft = ryx_aom_fft32x32_float, tx->ifft = ryx_aom_ifft32x32_float; break;
    default: RYX_LOG_ERR("Unsupported block size %d\n", n); return false;
    }
    tx->n        = n;
    tx->tx_block = (float *)ryx_aligned_malloc(sizeof(float) * 2 * n * n, 32);
    tx->temp     = (float *)ryx_aligned_malloc(sizeof(float) * 2 * n * n, 32);
    if (!tx->tx_block || !tx->temp) {
        RYX_ALIGNED_FREE(tx->tx_block);
        RYX_ALIGNED_FREE(tx->temp);
        return false;
    }
    memset(tx->tx_block, 0, sizeof(float) * 2 * n * n);
    memset(tx->temp, 0, sizeof(float) * 2 * n * n);
    return true;
}

void noise_tx_free(NoiseTx *tx) {
    RYX_ALIGNED_FREE(tx->tx_block);
    RYX_ALIGNED_FREE(tx->temp);
}

void noise_tx_forward(NoiseTx *tx, const float *block) { tx->fft(block, tx->temp, tx->tx_block); }

void noise_tx_inverse(NoiseTx *tx, float *block) {
    const int n = tx->n;
    tx->ifft(tx->tx_block, tx->temp, block);
    // The inverse transforms do not normalise; a forward and inverse pair multiplies a block by n
    // * n, 64 for a block of 8.
    for (int i = 0; i < n * n; ++i)
        block[i] /= (float)(n * n);
}

// Converts the accumulated 0..1 plane to integer samples with error diffusion, so that smooth
// areas do not band. The picture starts one block in from the top and left of result, past the
// margin of wiener_denoise. result is altered on the way, as errors are added to samples not yet
// visited.
template <class Pixel>
void dither_and_quantize(float *result, int result_stride, Pixel *out, int out_stride, int w, int h, int bw, int bh,
                         int bit_depth) {
    const float n = (float)((1 << bit_depth) - 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float       *r   = result + (y + bh) * result_stride + x + bw;
            const float  v   = *r;
            const float  q   = std::min(std::max(v * n + 0.5f, 0.0f), n);
            const int    iq  = (int)q;
            out[y * out_stride + x] = (Pixel)iq;
            // The error stays in the 0..1 scale and is spread in sixteenths, 7 to the right and 3,
            // 5 and 1 to the row below; shares that would leave the picture are dropped.
            const float err = v - iq / n;
            if (x + 1 < w)
                r[1] += err * 7 * 0.0625f;
            if (y + 1 < h) {
                if (x > 0)
                    r[result_stride - 1] += err * 3 * 0.0625f;
                r[result_stride] += err * 5 * 0.0625f;
                if (x + 1 < w)
                    r[result_stride + 1] += err * 1 * 0.0625f;
            }
        }
}

} // namespace

extern "C" {

const float *denoise_window(int n) {
    for (int i = 0; i < 6; ++i)
        if (n == (2 << i))
            return windows().table[i];
    return nullptr;
}

// The expected power grows with the number of samples because the forward transform sums over
// them. Level 5 gives 0.0025 * 64 * 0.125 = 0.02 for a block of 8 and 0.005 for one of 4.
float noise_psd_default(int block_size, float noise_level) {
    return ((noise_level * noise_level) / 10000.0f) * block_size * block_size * 0.125f;
}

void ryx_av1_pointwise_multiply_c(const float *a, float *b, float *c, double *b_d, double *c_d, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        b[i] = (float)b_d[i] * a[i];
        c[i] = (float)c_d[i] * a[i];
    }
}

void ryx_av1_apply_window_function_to_plane_c(int32_t y_size, int32_t x_size, float *result_ptr,
                                              uint32_t result_stride, float *block, float *plane,
                                              const float *window_function) {
    for (int32_t y = 0; y < y_size; ++y)
        for (int32_t x = 0; x < x_size; ++x) {
            const int32_t i = y * x_size + x;
            result_ptr[y * result_stride + x] += (block[i] + plane[i]) * window_function[i];
        }
}

// Wiener gain per frequency: with psd 0.02 a power of 0.08 has its amplitude multiplied by (0.08 -
// 0.02) / 0.08 = 0.75. Up to 1.1 * psd the gain is fixed at 0.1 / 1.1 = 0.09, which the formula
// also gives at that point, so the gain has no jump.
void ryx_aom_noise_tx_filter_c(int32_t block_size, float *block_ptr, const float psd) {
    const float kBeta = (1.1f - 1.0f) / 1.1f;
    for (int32_t i = 0; i < block_size * block_size; ++i) {
        float      *c = block_ptr + 2 * i;
        const float p = c[0] * c[0] + c[1] * c[1];
        if (p > psd * 1.1f && (double)p > 1e-6) {
            const float g = (p - psd) / std::max(p, 1e-6f);
            c[0] *= g;
            c[1] *= g;
        } else {
            c[0] *= kBeta;
            c[1] *= kBeta;
        }
    }
}

} // extern "C"

namespace {

// Denoises each plane with overlapping windowed transforms. A block is split into a fitted plane
// and a remainder, only the remainder is filtered, and the sum is blended into result, which is
// then dithered to samples. On 0, from a failed allocation or an unsupported block size, no plane
// has been written.
template <class Pixel>
int wiener_denoise(const uint8_t *const data[3], uint8_t *const denoised[3], int w, int h, const int stride[3],
                   const int chroma_sub[2], const float noise_psd[3], int block_size, int bit_depth, int use_highbd) {
    const int nbw = (w + block_size - 1) / block_size;
    const int nbh = (h + block_size - 1) / block_size;
    // A block of margin on each side takes the parts of blocks that lie outside the picture, so
    // blending needs no clipping. Chroma uses the same buffer and stride with its smaller blocks.
    const int result_stride = (nbw + 2) * block_size;
    const int result_rows   = (nbh + 2) * block_size;
    const int n             = block_size * block_size;
    float    *result  = (float *)ryx_malloc(sizeof(float) * (size_t)result_stride * result_rows);
    float    *plane   = (float *)ryx_malloc(sizeof(float) * n);
    float    *block   = (float *)ryx_aligned_malloc(sizeof(float) * 2 * n, 32);
    double   *plane_d = (double *)ryx_malloc(sizeof(double) * n);
    double   *block_d = (double *)ryx_malloc(sizeof(double) * n);
    FlatBlockFinder finder[2] = {};
    NoiseTx         tx[2]     = {};
    bool            ok        = result && plane && block && plane_d && block_d;
    ok = ok && ryx_aom_flat_block_finder_init(&finder[0], block_size, bit_depth, use_highbd) &&
         noise_tx_init(&tx[0], block_size);
    // Subsampled chroma uses blocks of half the size and needs its own plane fit and transform; at
    // full resolution it shares those of luma.
    const int chroma = chroma_sub[0] ? 1 : 0;
    if (ok && chroma)
        ok = ryx_aom_flat_block_finder_init(&finder[1], block_size >> chroma_sub[0], bit_depth, use_highbd) &&
             noise_tx_init(&tx[1], block_size >> chroma_sub[0]);
    if (ok) {
        for (int c = 0; c < 3; ++c) {
            if (!data[c] || !denoised[c])
                continue;
            const int    sub_x = c ? chroma_sub[0] : 0, sub_y = c ? chroma_sub[1] : 0;
            const int    k     = c ? chroma : 0;
            const int    bw = block_size >> sub_x, bh = block_size >> sub_y;
            const float *window = denoise_window(bw);
            const int    pw = w >> sub_x, ph = h >> sub_y;
            memset(result, 0, sizeof(float) * (size_t)result_stride * result_rows);
            // Four passes shifted by half a block give the overlap the window needs. Starting at
            // block -1 lets the shifted passes cover the first half block, which would otherwise
            // lack part of its weight and come out dark.
            for (int offy = 0; offy <= bh / 2; offy += bh / 2)
                for (int offx = 0; offx <= bw / 2; offx += bw / 2)
                    for (int by = -1; by < nbh; ++by)
                        for (int bx = -1; bx < nbw; ++bx) {
                            ryx_aom_flat_block_finder_extract_block(&finder[k], data[c], pw, ph, stride[c],
                                                                    bx * bw + offx, by * bh + offy, plane_d, block_d);
                            ryx_av1_pointwise_multiply(window, plane, block, plane_d, block_d, bw * bh);
                            noise_tx_forward(&tx[k], block);
                            ryx_aom_noise_tx_filter(bw, tx[k].tx_block, noise_psd[c]);
                            noise_tx_inverse(&tx[k], block);
                            ryx_av1_apply_window_function_to_plane(
                                bh, bw, result + (size_t)((by + 1) * bh + offy) * result_stride + (bx + 1) * bw + offx,
                                (uint32_t)result_stride, block, plane, window);
                        }
            dither_and_quantize<Pixel>(result, result_stride, (Pixel *)denoised[c], stride[c], pw, ph, bw, bh,
                                       bit_depth);
        }
    }
    for (int i = 0; i < 2; ++i) {
        ryx_aom_flat_block_finder_free(&finder[i]);
        noise_tx_free(&tx[i]);
    }
    ryx_free(result);
    ryx_free(plane);
    ryx_aligned_free(block);
    ryx_free(plane_d);
    ryx_free(block_d);
    return ok ? 1 : 0;
}

} // namespace

extern "C" {

int ryx_aom_wiener_denoise_2d(const uint8_t *const data[3], uint8_t *const denoised[3], int w, int h,
                              const int stride[3], const int chroma_sub[2], const float noise_psd[3], int block_size,
                              int bit_depth, int use_highbd) {
    // The finders and transforms take square blocks, so both chroma axes must be subsampled alike:
    // 4:2:0 and 4:4:4 pass and 4:2:2 is refused.
    if (chroma_sub[0] != chroma_sub[1]) {
        RYX_LOG_ERR("ryx_aom_wiener_denoise_2d doesn't handle different chroma subsampling\n");
        return 0;
    }
    if (use_highbd)
        return wiener_denoise<uint16_t>(data, denoised, w, h, stride, chroma_sub, noise_psd, block_size, bit_depth,
                                        use_highbd);
    return wiener_denoise<uint8_t>(data, denoised, w, h, stride, chroma_sub, noise_psd, block_size, bit_depth,
                                   use_highbd);
}

/* ------------------------------------------------------------------------ */
/* Denoise and model, once per picture. */

void unpack_picture_to_16bit(const UdPictureBufferDesc *pic, uint16_t *const planes16[3]) {
    join_compressed_picture_areas_420(pic, planes16);
}

void ryx_aom_denoise_and_model_dtor(void *p) {
    DenoiseAndModel *obj = (DenoiseAndModel *)p;
    RYX_FREE(obj->flat_blocks);
    for (int c = 0; c < 3; ++c) {
        RYX_FREE(obj->denoised[c]);
        RYX_FREE(obj->input16[c]);
    }
    ryx_aom_flat_block_finder_free(&obj->flat_block_finder);
    ryx_aom_noise_model_free(&obj->noise_model);
}

// Allocates the denoised planes and, above 8 bits, the unpacked input; each run builds its own
// finder and model. The buffers are sized from the strides given here, so pictures passed to a run
// must have the same strides.
UdErrorType ryx_aom_denoise_and_model_ctor(DenoiseAndModel *obj, const DenoiseAndModelInitData *init) {
    obj->destructor        = ryx_aom_denoise_and_model_dtor;
    const uint32_t samples = (uint32_t)init->width * init->height;
    // Larger pictures get larger blocks: 1920x1080 has 2073600 samples and uses 8, 3840x2160 has
    // 8294400 and uses 16, and 7680x4320 uses 32.
    obj->block_size        = samples <= 5460479u ? 8 : (samples <= 21012479u ? 16 : 32);
    obj->bit_depth         = init->bit_depth > 8 ? 10 : 8;
    obj->noise_level       = (float)(init->noise_level / 10.0);
    obj->width             = init->width;
    obj->height            = init->height;
    obj->y_stride          = init->stride_y;
    obj->uv_stride         = init->stride_cb;
    obj->num_blocks_w      = (obj->width + obj->block_size - 1) / obj->block_size;
    obj->num_blocks_h      = (obj->height + obj->block_size - 1) / obj->block_size;
    obj->denoise_apply     = init->denoise_apply;
    const int    s         = init->encoder_color_format == COLOR_FORMAT_YUV444 ? 0 : 1;
    const size_t bytes     = init->bit_depth > 8 ? 2 : 1;
    const size_t sizes[3]  = {(size_t)obj->y_stride * obj->height, (size_t)(obj->height >> s) * obj->uv_stride,
                              (size_t)(obj->height >> s) * obj->uv_stride};
    for (int c = 0; c < 3; ++c) {
        RYX_CALLOC(obj->denoised[c], sizes[c], bytes);
        if (init->bit_depth > 8)
            RYX_CALLOC(obj->input16[c], sizes[c], sizeof(uint16_t));
    }
    return UD_ErrorNone;
}

} // extern "C"

namespace {

// Builds the flat map, finder and model for one run. On failure the parts already built stay in
// obj and are freed by the next call or the destructor.
bool denoise_and_model_realloc(DenoiseAndModel *obj, int use_highbd) {
    RYX_FREE(obj->flat_blocks);
    obj->num_blocks_w = (obj->width + obj->block_size - 1) / obj->block_size;
    obj->num_blocks_h = (obj->height + obj->block_size - 1) / obj->block_size;
    // Cleared: a finder run that fails leaves no block flat.
    obj->flat_blocks  = (uint8_t *)ryx_calloc((size_t)obj->num_blocks_w * obj->num_blocks_h, 1);
    if (!obj->flat_blocks)
        return false;
    ryx_aom_flat_block_finder_free(&obj->flat_block_finder);
    if (!ryx_aom_flat_block_finder_init(&obj->flat_block_finder, obj->block_size, obj->bit_depth, use_highbd)) {
        RYX_LOG_ERR("Unable to init flat block finder\n");
        return false;
    }
    // Lag 3 is the largest the grain record can hold, and the square shape then fills its 24 luma
    // coefficients.
    const NoiseModelParams params = {NOISE_SHAPE_SQUARE, 3, obj->bit_depth, use_highbd};
    ryx_aom_noise_model_free(&obj->noise_model);
    if (!ryx_aom_noise_model_init(&obj->noise_model, params)) {
        RYX_LOG_ERR("Unable to init noise model\n");
        return false;
    }
    obj->noise_psd[0] = noise_psd_default(obj->block_size, obj->noise_level);
    obj->noise_psd[1] = obj->noise_psd[2] = noise_psd_default(obj->block_size >> 1, obj->noise_level);
    return true;
}

// Replaces the source picture by its denoised copy, so the grain a decoder adds takes the place of
// the noise removed. The denoised planes have the picture's strides but no border, so only the
// destination is offset by the origin.
void denoise_write_back(DenoiseAndModel *obj, UdPictureBufferDesc *pic, int use_highbd) {
    uint8_t       *planes[3]    = {pic->plane_y, pic->plane_cb, pic->plane_cr};
    uint8_t       *low_bits[3]  = {pic->plane_2bit_y, pic->plane_2bit_cb, pic->plane_2bit_cr};
    const uint32_t strides[3]   = {pic->stride_y, pic->stride_cb, pic->stride_cr};
    const uint32_t strides2[3]  = {pic->stride_2bit_y, pic->stride_2bit_cb, pic->stride_2bit_cr};
    for (int c = 0; c < 3; ++c) {
        const int      s  = c ? 1 : 0;
        const uint32_t ox = (uint32_t)pic->origin_x >> s, oy = (uint32_t)pic->origin_y >> s;
        const uint32_t w = (uint32_t)obj->width >> s, h = (uint32_t)obj->height >> s;
        uint8_t       *dst = planes[c] + (size_t)oy * strides[c] + ox;
        if (use_highbd) {
            // Split back into the 8-bit plane and the packed low bits, four samples a byte.
            ryx_unpack_and_2bcompress((const uint16_t *)obj->denoised[c], strides[c], dst, strides[c],
                                      low_bits[c] + (size_t)oy * strides2[c] / 4 + ox / 4, strides2[c] / 4, w, h);
        } else {
            for (uint32_t y = 0; y < h; ++y)
                ryx_memcpy(dst + (size_t)y * strides[c], obj->denoised[c] + (size_t)y * strides[c], w);
        }
    }
}

} // namespace

// Estimates the grain of one picture into params and, with denoise_apply, denoises the picture in
// place. A return of 1 does not mean there is grain: too few flat blocks or a record that cannot
// be signalled still give 1 with apply_grain 0. When setup or denoising fails it returns 0 and
// params is as the caller passed it.
extern "C" int ryx_aom_denoise_and_model_run(DenoiseAndModel *obj, UdPictureBufferDesc *pic, FilmGrainParams *params,
                                             int use_highbd) {
    if (!denoise_and_model_realloc(obj, use_highbd)) {
        RYX_LOG_ERR("Unable to realloc buffers\n");
        return 0;
    }
    const int      strides[3] = {pic->stride_y, pic->stride_cb, pic->stride_cr};
    const uint8_t *source[3];
    if (use_highbd) {
        uint16_t *const planes16[3] = {obj->input16[0], obj->input16[1], obj->input16[2]};
        unpack_picture_to_16bit(pic, planes16);
        for (int c = 0; c < 3; ++c)
            source[c] = (const uint8_t *)obj->input16[c];
    } else {
        source[0] = pic->plane_y + (size_t)pic->origin_y * pic->stride_y + pic->origin_x;
        source[1] = pic->plane_cb + (size_t)(pic->origin_y >> 1) * pic->stride_cb + (pic->origin_x >> 1);
        source[2] = pic->plane_cr + (size_t)(pic->origin_y >> 1) * pic->stride_cr + (pic->origin_x >> 1);
    }
    // The result can go unchecked because flat_blocks was cleared: when the finder runs out of
    // memory no block is flat, and the model update reports too few.
    ryx_aom_flat_block_finder_run(&obj->flat_block_finder, source[0], obj->width, obj->height, strides[0],
                                  obj->flat_blocks);
    const int sub[2] = {1, 1};
    int       result = 1;
    if (!ryx_aom_wiener_denoise_2d(source, obj->denoised, obj->width, obj->height, strides, sub, obj->noise_psd,
                                   obj->block_size, obj->bit_depth, use_highbd)) {
        RYX_LOG_ERR("Unable to denoise image\n");
        result = 0;
    } else {
        const uint8_t *const denoised[3] = {obj->denoised[0], obj->denoised[1], obj->denoised[2]};
        const int status = ryx_aom_noise_model_update(&obj->noise_model, source, denoised, obj->width, obj->height,
                                                      strides, sub, obj->flat_blocks, obj->block_size);
        if (status == NOISE_STATUS_OK) {
            ryx_aom_noise_model_save_latest(&obj->noise_model);
            params->apply_grain = 0;
            if (!ryx_aom_noise_model_get_grain_parameters(&obj->noise_model, params)) {
                RYX_LOG_ERR("Unable to get grain parameters.\n");
                params->apply_grain = 0;
                result              = 0;
            } else {
                const char *why = ryx_av1_film_grain_params_problem(params, 1, 1);
                if (why) {
                    // A record the stream cannot carry would make the decoder's grain differ.
                    RYX_LOG_ERR("Estimated film grain parameters not usable (%s); no grain for this picture\n",
                                why);
                    params->apply_grain = 0;
                } else {
                    params->apply_grain = 1;
                    // The picture is changed only once the record is known to be usable; otherwise
                    // its noise would be gone with no grain to replace it.
                    if (obj->denoise_apply)
                        denoise_write_back(obj, pic, use_highbd);
                }
            }
        } else {
            params->apply_grain = 0;
        }
    }
    ryx_aom_flat_block_finder_free(&obj->flat_block_finder);
    ryx_aom_noise_model_free(&obj->noise_model);
    RYX_FREE(obj->flat_blocks);
    return result;
}
