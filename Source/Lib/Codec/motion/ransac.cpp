/*
 * Fits motion models to matched points that may contain outliers. ryx_aom_ransac picks a fit and
 * score pair by model type, fits random minimal samples, and keeps the best-scoring candidates in
 * a small set of records. The survivors are then re-fitted to all their inliers for as long as
 * that gains more of them. The rotation-zoom and affine fits solve their normal equations through
 * linsolve. Each record owns one slice of a shared index array, and records trade slices when they
 * are swapped.
 */
#include "motion/ransac.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "base/ryx_malloc.h"

namespace {

// Compared with squared distances, which saves a square root per point.
constexpr double kInlierThreshold2 = 1.25 * 1.25;
constexpr double kSingular         = 1e-16;

typedef bool (*FitFn)(const Correspondence *points, const int32_t *indices, int32_t k, double *params);
typedef void (*ScoreFn)(const double *params, const Correspondence *points, int32_t n, int32_t *indices,
                        int32_t *num_inliers, double *sse);

// The least-squares translation is the mean displacement; the other four parameters are set to
// identity so that the result has the same six-value layout as the other models.
bool fit_translation(const Correspondence *pts, const int32_t *idx, int32_t k, double *m) {
    double sx = 0, sy = 0;
    for (int32_t i = 0; i < k; ++i) {
        const Correspondence &c = pts[idx[i]];
        sx += c.rx - c.x, sy += c.ry - c.y;
    }
    m[0] = sx / k, m[1] = sy / k, m[2] = 1, m[3] = 0, m[4] = 0, m[5] = 1;
    return true;
}

bool fit_rotzoom(const Correspondence *pts, const int32_t *idx, int32_t k, double *m) {
    double a[4][4] = {}, b[4] = {};
    for (int32_t i = 0; i < k; ++i) {
        const Correspondence &c       = pts[idx[i]];
        // One point gives two equations in (tx, ty, a, b): rx = tx + a x + b y and ry = ty + a y -
        // b x. The fifth column is the right-hand side, and the loops below add each row to the
        // normal equations.
        const double          rows[2][5] = {{1, 0, (double)c.x, (double)c.y, (double)c.rx},
                                            {0, 1, (double)c.y, (double)-c.x, (double)c.ry}};
        for (const auto &r : rows)
            for (int u = 0; u < 4; ++u) {
                for (int v = 0; v < 4; ++v) a[u][v] += r[u] * r[v];
                b[u] += r[u] * r[4];
            }
    }
    double v[4];
    if (!linsolve(4, &a[0][0], 4, b, v))
        return false;
    // Four unknowns fill six parameters: m4 = -m3 and m5 = m2 keep it a pure rotation and zoom,
    // and let score_affine serve this model too.
    m[0] = v[0], m[1] = v[1], m[2] = v[2], m[3] = v[3], m[4] = -v[3], m[5] = v[2];
    return true;
}

bool fit_affine(const Correspondence *pts, const int32_t *idx, int32_t k, double *m) {
    double a[3][3] = {}, bx[3] = {}, by[3] = {};
    for (int32_t i = 0; i < k; ++i) {
        const Correspondence &c    = pts[idx[i]];
        const double          r[3] = {1, (double)c.x, (double)c.y};
        for (int u = 0; u < 3; ++u) {
            for (int v = 0; v < 3; ++v) a[u][v] += r[u] * r[v];
            bx[u] += r[u] * c.rx, by[u] += r[u] * c.ry;
        }
    }
    double a2[3][3];
    // Both coordinates share one matrix, but linsolve overwrites it, so the second solve needs its
    // own copy.
    memcpy(a2, a, sizeof(a));
    double x[3], y[3];
    if (!linsolve(3, &a[0][0], 3, bx, x) || !linsolve(3, &a2[0][0], 3, by, y))
        return false;
    m[0] = x[0], m[1] = y[0], m[2] = x[1], m[3] = x[2], m[4] = y[1], m[5] = y[2];
    return true;
}

// The caller's list needs room for every point, since all of them may be inliers.
inline void add_if_inlier(double d2, int32_t i, int32_t *indices, int32_t *n, double *sse) {
    if (d2 < kInlierThreshold2)
        indices[(*n)++] = i, *sse += d2;
}

void score_translation(const double *m, const Correspondence *pts, int32_t n, int32_t *indices, int32_t *num,
                       double *sse) {
    *num = 0, *sse = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double dy = pts[i].y + m[1] - pts[i].ry, dx = pts[i].x + m[0] - pts[i].rx;
        add_if_inlier(dy * dy + dx * dx, i, indices, num, sse);
    }
}

void score_affine(const double *m, const Correspondence *pts, int32_t n, int32_t *indices, int32_t *num,
                  double *sse) {
    *num = 0, *sse = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = pts[i].x, y = pts[i].y;
        const double py = ((y * m[5] + x * m[4]) + m[1]) - pts[i].ry;
        const double px = ((y * m[3] + x * m[2]) + m[0]) - pts[i].rx;
        add_if_inlier(py * py + px * px, i, indices, num, sse);
    }
}

struct RansacModel {
    FitFn   fit;
    ScoreFn score;
    int32_t min_points;
};

const RansacModel *model_of(TransformationType t) {
    // The table is indexed by type, so its order must follow the enum from TRANSLATION to AFFINE.
    // The last number is the size of a minimal sample.
    static const RansacModel models[] = {
        {fit_translation, score_translation, 1}, {fit_rotzoom, score_affine, 2}, {fit_affine, score_affine, 3}};
    return t >= TRANSLATION && t <= AFFINE ? &models[t - TRANSLATION] : nullptr;
}

struct Record {
    int32_t  num_inliers;
    double   sse;
    // Points into the shared array; swapping two records swaps these pointers, not the lists.
    int32_t *indices;
};

/* More inliers, or as many with a smaller error. */
inline bool better(const Record &a, const Record &b) {
    return a.num_inliers > b.num_inliers || (a.num_inliers == b.num_inliers && a.sse < b.sse);
}

int32_t find_worst(const Record *r, int32_t m) {
    int32_t w = 0;
    for (int32_t i = 1; i < m; ++i)
        if (better(r[w], r[i]))
            w = i;
    return w;
}

} // namespace

extern "C" {

bool linsolve(int32_t n, double *A, int32_t stride, double *b, double *x) {
    auto a = [&](int32_t i, int32_t j) -> double & { return A[(size_t)i * stride + j]; };
    for (int32_t k = 0; k < n - 1; ++k) {
        // Moving upwards, each larger entry is swapped one row up, so the largest ends in row k: a
        // column of 1, 3, 2 becomes 3, 1, 2. The right-hand side must move along with the rows.
        for (int32_t i = n - 1; i > k; --i)
            if (fabs(a(i, k)) > fabs(a(i - 1, k))) {
                for (int32_t j = 0; j < n; ++j) std::swap(a(i, j), a(i - 1, j));
                std::swap(b[i], b[i - 1]);
            }
        for (int32_t i = k + 1; i < n; ++i) {
            if (fabs(a(k, k)) < kSingular)
                return false;
            const double f = a(i, k) / a(k, k);
            for (int32_t j = 0; j < n; ++j) a(i, j) -= f * a(k, j);
            b[i] -= f * b[k];
        }
    }
    // Back substitution from the last row. The last pivot is first checked here, because
    // elimination stops at row n - 2.
    for (int32_t i = n - 1; i >= 0; --i) {
        if (fabs(a(i, i)) < kSingular)
            return false;
        double s = 0;
        for (int32_t j = i + 1; j < n; ++j) s += a(i, j) * x[j];
        x[i] = (b[i] - s) / a(i, i);
    }
    return true;
}

bool ryx_aom_ransac(const Correspondence *pts, int32_t n, TransformationType type, RansacMotion *motions,
                    int32_t num_motions, bool *mem_alloc_failed) {
    static const double kIdentity[6] = {0, 0, 1, 0, 0, 1};
    // Done before any return, so the motions are valid output on failure as well. The inliers
    // pointers are left as the caller set them.
    for (int32_t i = 0; i < num_motions; ++i) memcpy(motions[i].params, kIdentity, sizeof(kIdentity)), motions[i].num_inliers = 0;
    const RansacModel *model = model_of(type);
    if (!model || n == 0 || n < 5 * model->min_points)
        return false;
    const int32_t p           = model->min_points;
    // A tenth of the points, but no fewer than a minimal sample: 57 points need 5 inliers, while
    // 15 points with the affine model need 3.
    const int32_t min_inliers = std::max(p, (int32_t)(n * 0.1));
    // One record more than requested: the last is the scratch candidate. Zeroed records have 0
    // inliers, so any accepted candidate beats an empty one.
    Record       *rec         = (Record *)ryx_calloc((size_t)num_motions + 1, sizeof(Record));
    int32_t      *lists       = (int32_t *)ryx_malloc(sizeof(int32_t) * (size_t)n * (num_motions + 1));
    // The flag is written only on this path, so the caller has to clear it beforehand.
    if (!rec || !lists) {
        ryx_free(rec), ryx_free(lists);
        *mem_alloc_failed = true;
        return false;
    }
    for (int32_t i = 0; i <= num_motions; ++i) rec[i].indices = lists + (size_t)i * n;
    Record &cand = rec[num_motions];
    uint32_t state = (uint32_t)n;
    auto     draw  = [&]() {
        state = state * 1103515245u + 12345u;
        // The high half of the product scales the state to 0..n-1: n = 100 with state 2^31 gives
        // 50.
        return (int32_t)(((uint64_t)(uint32_t)n * state) >> 32);
    };
    int32_t worst = 0;
    for (int32_t trial = 0; trial < RANSAC_TRIALS; ++trial) {
        int32_t sample[3];
        for (int32_t s = 0; s < p; ++s) {
            bool repeated;
            // Redraws until the indices differ. At least 5 * p points are present here, so unused
            // indices remain.
            do {
                sample[s] = draw();
                repeated  = false;
                for (int32_t t = 0; t < s; ++t) repeated |= sample[t] == sample[s];
            } while (repeated);
        }
        double params[6];
        // A degenerate sample, such as coinciding points, still uses up its trial.
        if (!model->fit(pts, sample, p, params))
            continue;
        model->score(params, pts, n, cand.indices, &cand.num_inliers, &cand.sse);
        if (cand.num_inliers >= min_inliers && better(cand, rec[worst])) {
            // The displaced record becomes the new scratch, so its index list is reused without
            // copying.
            std::swap(rec[worst], cand);
            worst = find_worst(rec, num_motions);
        }
    }
    // The scratch record lies outside the sorted range, so cand stays usable for the re-fits.
    std::stable_sort(rec, rec + num_motions, better);
    for (int32_t i = 0; i < num_motions; ++i) {
        Record &r = rec[i];
        if (r.num_inliers <= 0)
            continue;
        double params[6];
        bool   fitted = false;
        for (int32_t k = 0; k < RANSAC_REFITS; ++k) {
            // A failure in any round, even after a good one, drops the motion and leaves it at
            // identity with 0 inliers.
            if (!model->fit(pts, r.indices, r.num_inliers, params)) {
                fitted = false;
                break;
            }
            fitted = true;
            model->score(params, pts, n, cand.indices, &cand.num_inliers, &cand.sse);
            // Without a gain the record keeps its list, and params is the fit made to exactly that
            // list.
            if (cand.num_inliers <= r.num_inliers)
                break;
            std::swap(r, cand);
        }
        if (!fitted)
            continue;
        RansacMotion &m = motions[i];
        memcpy(m.params, params, sizeof(params));
        for (int32_t j = 0; j < r.num_inliers; ++j)
            m.inliers[2 * j] = pts[r.indices[j]].x, m.inliers[2 * j + 1] = pts[r.indices[j]].y;
        m.num_inliers = r.num_inliers;
    }
    ryx_free(rec), ryx_free(lists);
    // Also reached when no sample gathered enough inliers, so callers must look at num_inliers of
    // each motion.
    return true;
}

} // extern "C"
