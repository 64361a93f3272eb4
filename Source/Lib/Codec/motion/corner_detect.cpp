/*
 * Turns two pictures into a list of matched points. detect_corners copies out what fast_corners
 * keeps after scoring and suppression; match_corners then pairs two such lists by window
 * correlation and hands the accepted pairs to refine_correspondences. Both matching steps call the
 * correlation kernel through one shared pointer. The kernel has no picture bounds of its own, so
 * match_corners filters out windows that would leave the picture before it is called.
 */
#include "motion/corner_detect.h"
#include "motion/cross_correlation_walk.h"

#include <string.h>

#include "base/ryx_malloc.h"

namespace {

/* The Bresenham circle of radius 3, as (column, row) offsets in order. */
constexpr int32_t kCircle[16][2] = {{0, 3},  {1, 3},   {2, 2},   {3, 1},   {3, 0},   {3, -1}, {2, -2}, {1, -3},
                                    {0, -3}, {-1, -3}, {-2, -2}, {-3, -1}, {-3, 0},  {-3, 1}, {-2, 2}, {-1, 3}};
constexpr int32_t kArc = 9;

// The offsets are applied unchecked, so p must lie at least three samples inside the picture. Both
// comparisons are strict: a circle sample exactly t away from the centre breaks the run.
bool is_corner(const uint8_t *p, const int32_t *offsets, int32_t t) {
    const int32_t c = *p, hi = c + t, lo = c - t;
    int32_t       run_hi = 0, run_lo = 0;
    // Two turns around the circle find every cyclic run of nine.
    for (int32_t k = 0; k < 16 + kArc - 1; ++k) {
        // The index wraps, so a run from position 15 round to position 7 completes at k = 23, the
        // last step.
        const int32_t v = p[offsets[k & 15]];
        run_hi          = v > hi ? run_hi + 1 : 0;
        run_lo          = v < lo ? run_lo + 1 : 0;
        if (run_hi >= kArc || run_lo >= kArc)
            return true;
    }
    return false;
}

int32_t corner_score(const uint8_t *p, const int32_t *offsets, int32_t t) {
    int32_t lo = t, hi = 255, b = (lo + hi) / 2;
    for (;;) {
        if (is_corner(p, offsets, b))
            lo = b;
        else
            hi = b;
        if (lo == hi - 1 || lo == hi)
            return lo;
        b = (lo + hi) / 2;
    }
}

inline bool window_fits(int32_t x, int32_t y, int32_t h, int32_t width, int32_t height) {
    return x >= h && y >= h && x + h < width && y + h < height;
}

// Widened before multiplying so that large offsets cannot overflow 32 bits.
inline int64_t dist2(int32_t dx, int32_t dy) { return (int64_t)dx * dx + (int64_t)dy * dy; }

} // namespace

extern "C" {

RYX_KERNEL(double(RYX_CROSS_CORRELATION_ARGS)) ryx_av1_compute_cross_correlation;

// The caller owns the returned list and releases it with ryx_free. Null means the picture is too
// small or an allocation failed; a picture without corners gives a non-null list and a count of 0.
int32_t *fast_corners(const uint8_t *buf, int32_t width, int32_t height, int32_t stride, int32_t threshold,
                      int32_t *count) {
    *count = 0;
    // The circle needs three samples on every side, so 7x7 is the smallest picture with a testable
    // centre.
    if (height <= 6 || width <= 6)
        return nullptr;
    int32_t offsets[16];
    for (int k = 0; k < 16; ++k) offsets[k] = kCircle[k][0] + kCircle[k][1] * stride;
    int32_t  room = 512, n = 0;
    int32_t *list = (int32_t *)ryx_malloc(sizeof(int32_t) * 2 * (size_t)room);
    if (!list)
        return nullptr;
    for (int32_t y = 3; y < height - 3; ++y)
        for (int32_t x = 3; x < width - 3; ++x) {
            if (!is_corner(buf + (ptrdiff_t)y * stride + x, offsets, threshold))
                continue;
            if (n == room) {
                // Four ints per old entry is two ints for each of twice as many entries.
                int32_t *grown = (int32_t *)ryx_malloc(sizeof(int32_t) * 4 * (size_t)room);
                if (!grown) {
                    ryx_free(list);
                    return nullptr;
                }
                memcpy(grown, list, sizeof(int32_t) * 2 * (size_t)n);
                ryx_free(list);
                list = grown, room *= 2;
            }
            list[2 * n] = x, list[2 * n + 1] = y, ++n;
        }
    // Scores, then suppression through a map of the scores (-1: no corner).
    int32_t *map  = (int32_t *)ryx_malloc(sizeof(int32_t) * (size_t)width * height);
    // At least one entry is requested, so a null result can only mean failure.
    int32_t *kept = (int32_t *)ryx_malloc(sizeof(int32_t) * 2 * (size_t)(n ? n : 1));
    if (!map || !kept) {
        ryx_free(map), ryx_free(kept), ryx_free(list);
        return nullptr;
    }
    for (size_t i = 0; i < (size_t)width * height; ++i) map[i] = -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = list[2 * i], y = list[2 * i + 1];
        // Scores for the whole list are stored before suppression starts, because a corner is also
        // compared with neighbours to its right and below.
        map[(size_t)y * width + x] = corner_score(buf + (ptrdiff_t)y * stride + x, offsets, threshold);
    }
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = list[2 * i], y = list[2 * i + 1];
        const int32_t s = map[(size_t)y * width + x];
        bool          survives = true;
        // Corners lie at least three samples from the border, so the 3x3 neighbourhood stays
        // inside the map. The test is >=, so two adjacent corners that both score 40 remove each
        // other.
        for (int32_t dy = -1; dy <= 1 && survives; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && map[(size_t)(y + dy) * width + x + dx] >= s) {
                    survives = false;
                    break;
                }
        if (survives)
            kept[2 * m] = x, kept[2 * m + 1] = y, ++m;
    }
    ryx_free(map), ryx_free(list);
    *count = m;
    return kept;
}

int32_t detect_corners(const uint8_t *buf, int32_t width, int32_t height, int32_t stride, int32_t *corners,
                       int32_t max_count) {
    int32_t  n    = 0;
    int32_t *list = fast_corners(buf, width, height, stride, FAST_CORNER_THRESHOLD, &n);
    if (!list)
        return 0;
    // The list is in raster order, so a cut at max_count drops the lowest corners in the picture.
    const int32_t m = n < max_count ? n : max_count;
    memcpy(corners, list, sizeof(int32_t) * 2 * (size_t)m);
    ryx_free(list);
    return m;
}

int64_t window_variance(const uint8_t *buf, int32_t stride, int32_t x, int32_t y, int32_t w) {
    const int32_t h = (w - 1) / 2;
    int64_t       s = 0, s2 = 0;
    for (int32_t i = -h; i <= h; ++i)
        for (int32_t j = -h; j <= h; ++j) {
            const int64_t v = buf[(ptrdiff_t)(y + i) * stride + x + j];
            s += v, s2 += v * v;
        }
    // The count is held in 8 bits, so w has to be odd and at most 15, whose 225 samples still fit.
    const int64_t n = (uint8_t)(w * w);
    return n * s2 - s * s;
}

namespace {
/* The scalar kernel sums every window itself. */
struct ScalarCorrelationOps {
    // A window side is at least 1, so a limit of 0 sends every call to the shared scalar sums.
    static constexpr int32_t kMaxSide = 0;
    static ryx::cross_correlation::Sums sums(const uint8_t *, int32_t, const uint8_t *, int32_t, int32_t) {
        return {};
    }
};
} // namespace

double ryx_av1_compute_cross_correlation_c(const uint8_t *im1, int32_t stride1, int32_t x1, int32_t y1,
                                           const uint8_t *im2, int32_t stride2, int32_t x2, int32_t y2,
                                           int32_t window) {
    return ryx::cross_correlation::correlate<ScalarCorrelationOps>(im1, stride1, x1, y1, im2, stride2, x2, y2,
                                                                   window);
}

void refine_correspondences(const uint8_t *cur, int32_t cur_stride, const uint8_t *ref, int32_t ref_stride,
                            int32_t width, int32_t height, Correspondence *corr, int32_t count, int32_t window) {
    // The search radius is a sixteenth of the longer dimension: 120 samples for a width of 1920.
    const int32_t r = (width > height ? width : height) >> 4, h = (window - 1) / 2;
    const int64_t r2 = (int64_t)r * r;
    /* Moves (*mx, *my) of image m by the offset within 4 whose window best matches the window of
     * image f at (fx, fy); the first strictly best wins. */
    auto refine = [&](const uint8_t *f, int32_t fs, int32_t fx, int32_t fy, const uint8_t *m, int32_t ms, int32_t *mx,
                      int32_t *my) {
        double  best = 0.0;
        int32_t bx = 0, by = 0;
        for (int32_t dy = -4; dy <= 4; ++dy)
            for (int32_t dx = -4; dx <= 4; ++dx) {
                // Candidates are offsets from the starting point, which moves only after the whole
                // search. The fixed point (fx, fy) is not tested here, so its window must already
                // fit.
                const int32_t px = *mx + dx, py = *my + dy;
                if (!window_fits(px, py, h, width, height) || dist2(fx - px, fy - py) > r2)
                    continue;
                const double cc = ryx_av1_compute_cross_correlation(f, fs, fx, fy, m, ms, px, py, window);
                // A flat window in image m gives 0/0, and a comparison with that is false, so it
                // cannot win.
                if (cc > best)
                    best = cc, bx = dx, by = dy;
            }
        *mx += bx, *my += by;
    };
    for (int32_t i = 0; i < count; ++i) refine(cur, cur_stride, corr[i].x, corr[i].y, ref, ref_stride, &corr[i].rx, &corr[i].ry);
    // Runs after the first pass because it holds the already moved reference points fixed.
    for (int32_t i = 0; i < count; ++i) refine(ref, ref_stride, corr[i].rx, corr[i].ry, cur, cur_stride, &corr[i].x, &corr[i].y);
}

// out needs room for num_cur entries. Several current corners may pair with the same reference
// corner.
int32_t match_corners(const uint8_t *cur, const int32_t *cur_corners, int32_t num_cur, const uint8_t *ref,
                      const int32_t *ref_corners, int32_t num_ref, int32_t width, int32_t height, int32_t cur_stride,
                      int32_t ref_stride, Correspondence *out, int32_t window) {
    const int32_t r = (width > height ? width : height) >> 4, h = (window - 1) / 2;
    const int64_t r2 = (int64_t)r * r;
    int32_t       n  = 0;
    for (int32_t i = 0; i < num_cur; ++i) {
        const int32_t x = cur_corners[2 * i], y = cur_corners[2 * i + 1];
        if (!window_fits(x, y, h, width, height))
            continue;
        double  best = 0.0;
        int32_t match = -1;
        for (int32_t j = 0; j < num_ref; ++j) {
            const int32_t rx = ref_corners[2 * j], ry = ref_corners[2 * j + 1];
            if (!window_fits(rx, ry, h, width, height) || dist2(x - rx, y - ry) > r2)
                continue;
            const double cc = ryx_av1_compute_cross_correlation(cur, cur_stride, x, y, ref, ref_stride, rx, ry, window);
            if (cc > best)
                best = cc, match = j;
        }
        // The kernel leaves out the current window's variance, which is constant while candidates
        // are ranked, so it enters here. The test amounts to a correlation above 0.75: a variance
        // of 10000 needs a best above 5625.
        if (match >= 0 && best > (double)window_variance(cur, cur_stride, x, y, window) * 0.75 * 0.75)
            out[n++] = {x, y, ref_corners[2 * match], ref_corners[2 * match + 1]};
    }
    refine_correspondences(cur, cur_stride, ref, ref_stride, width, height, out, n, window);
    return n;
}

} // extern "C"
