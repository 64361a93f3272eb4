/*
 * Palette colour clustering in AVX2 registers: nearest-centroid search over
 * eight points a vector with every centroid kept in a register, and the
 * k-means iteration of the scalar kernels around it.
 *
 * Distances are 32-bit and compared unsigned, exact for points and
 * centroids of sample values (up to 12 bits); the earliest centroid wins a
 * tie, as in the scalar kernels. Indices are a function of the centroids
 * alone, so a rejected update restores its centroids and recomputes their
 * indices instead of keeping a copy of the map.
 */
#include <immintrin.h>
#include <string.h>

#include "dsp/md_kernels.h"

namespace {

constexpr int32_t kMaxCentroids = 8;

/* Squared distances of eight points to one centroid, in the lane order the
 * caller fixes with point_order(). One component: points in order. Two
 * components: pairs summed across the two loads, lanes [0 1 4 5 2 3 6 7]. */
template <int D> __m256i distances(const __m256i *pts, __m256i c);

template <> inline __m256i distances<1>(const __m256i *pts, __m256i c) {
    const __m256i d = _mm256_sub_epi32(pts[0], c);
    return _mm256_mullo_epi32(d, d);
}

template <> inline __m256i distances<2>(const __m256i *pts, __m256i c) {
    const __m256i a = _mm256_sub_epi32(pts[0], c), b = _mm256_sub_epi32(pts[1], c);
    return _mm256_hadd_epi32(_mm256_mullo_epi32(a, a), _mm256_mullo_epi32(b, b));
}

template <int D> inline __m256i point_order(__m256i v) {
    return D == 1 ? v : _mm256_permute4x64_epi64(v, 0xD8);
}

template <int D> inline __m256i centroid(const int32_t *centroids, int32_t j) {
    return D == 1 ? _mm256_set1_epi32(centroids[j])
                  : _mm256_set1_epi64x((int64_t)(((uint64_t)(uint32_t)centroids[2 * j + 1] << 32) |
                                                 (uint32_t)centroids[2 * j]));
}

/* Stores the eight lanes' low bytes (indices up to 7) as 8 bytes. */
inline uint64_t low_bytes(__m256i v) {
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i b    = _mm256_shuffle_epi8(v, pick);
    const __m128i w = _mm_unpacklo_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
    return (uint64_t)_mm_cvtsi128_si64(w);
}

/* Nearest centroid of eight points: writes the indices as 8 bytes into *out
 * and returns the minimum distances in point order. */
template <int D> inline __m256i nearest8(const int32_t *pts8, const __m256i *cent, int32_t k, uint64_t *out) {
    __m256i p[D];
    for (int i = 0; i < D; ++i) p[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pts8 + 8 * i));
    __m256i best = distances<D>(p, cent[0]);
    __m256i idx  = _mm256_setzero_si256();
    for (int32_t j = 1; j < k; ++j) {
        const __m256i d = distances<D>(p, cent[j]);
        const __m256i m = _mm256_min_epu32(best, d);
        // Strictly nearer where the minimum is not the old distance.
        const __m256i nearer = _mm256_andnot_si256(_mm256_cmpeq_epi32(m, best), _mm256_set1_epi32(j));
        idx                  = _mm256_max_epu32(idx, nearer);
        best                 = m;
    }
    *out = low_bytes(point_order<D>(idx));
    return point_order<D>(best);
}

inline __m256i add_u32_as_u64(__m256i acc, __m256i v) {
    acc = _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)));
    return _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
}

/* Sets every index to its point's nearest centroid; returns the sum of the
 * minimum distances. */
template <int D>
uint64_t nearest_all(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n, int32_t k) {
    __m256i cent[kMaxCentroids];
    for (int32_t j = 0; j < k; ++j) cent[j] = centroid<D>(centroids, j);
    __m256i  sum  = _mm256_setzero_si256();
    int32_t  i    = 0;
    uint64_t bytes;
    for (; i + 8 <= n; i += 8) {
        sum = add_u32_as_u64(sum, nearest8<D>(data + D * i, cent, k, &bytes));
        memcpy(indices + i, &bytes, 8);
    }
    if (i < n) {
        // The last points, padded with copies of the last one; only the
        // real lanes are stored and summed.
        const int32_t rem = n - i;
        int32_t       tail[8 * D];
        for (int32_t t = 0; t < 8; ++t)
            for (int c = 0; c < D; ++c) tail[D * t + c] = data[D * (i + (t < rem ? t : rem - 1)) + c];
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(rem), lane);
        sum = add_u32_as_u64(sum, _mm256_and_si256(keep, nearest8<D>(tail, cent, k, &bytes)));
        memcpy(indices + i, &bytes, (size_t)rem);
    }
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return (uint64_t)_mm_cvtsi128_si64(s) + (uint64_t)_mm_extract_epi64(s, 1);
}

/* Cluster means, rounded half up; an empty cluster takes a point drawn by
 * the generator seeded from the first value at every update. Four sets of
 * sums break the dependency between neighbouring points of one cluster. */
template <int D> void update_centroids(const int32_t *data, int32_t *centroids, const uint8_t *indices, int32_t n,
                                       int32_t k) {
    int64_t sum[4][kMaxCentroids][D] = {};
    int32_t count[4][kMaxCentroids]  = {};
    int32_t i                        = 0;
    for (; i + 4 <= n; i += 4)
        for (int s = 0; s < 4; ++s) {
            const uint8_t c = indices[i + s];
            ++count[s][c];
            for (int d = 0; d < D; ++d) sum[s][c][d] += data[D * (i + s) + d];
        }
    for (; i < n; ++i) {
        ++count[0][indices[i]];
        for (int d = 0; d < D; ++d) sum[0][indices[i]][d] += data[D * i + d];
    }
    uint32_t state = (uint32_t)data[0];
    for (int32_t j = 0; j < k; ++j) {
        const int32_t cnt = count[0][j] + count[1][j] + count[2][j] + count[3][j];
        if (!cnt) {
            state              = state * 1103515245u + 12345u;
            const int32_t pick = (int32_t)(((state >> 16) & 32767u) % (uint32_t)n);
            for (int d = 0; d < D; ++d) centroids[D * j + d] = data[D * pick + d];
            continue;
        }
        for (int d = 0; d < D; ++d) {
            const int64_t total = sum[0][j][d] + sum[1][j][d] + sum[2][j][d] + sum[3][j][d];
            centroids[D * j + d] = (int32_t)((total + cnt / 2) / cnt);
        }
    }
}

template <int D> void k_means(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n, int32_t k,
                              int32_t max_itr) {
    const size_t bytes = sizeof(int32_t) * (size_t)(k * D);
    int32_t      kept[kMaxCentroids * D];
    uint64_t     dist = nearest_all<D>(data, centroids, indices, n, k);
    for (int32_t it = 0; it < max_itr; ++it) {
        const uint64_t prev = dist;
        memcpy(kept, centroids, bytes);
        update_centroids<D>(data, centroids, indices, n, k);
        dist = nearest_all<D>(data, centroids, indices, n, k);
        if (dist > prev) {
            memcpy(centroids, kept, bytes);
            nearest_all<D>(data, centroids, indices, n, k);
            return;
        }
        if (!memcmp(kept, centroids, bytes))
            return;
    }
}

template <int D> void calc_indices(const int32_t *data, const int32_t *centroids, uint8_t *indices, int32_t n,
                                   int32_t k) {
    nearest_all<D>(data, centroids, indices, n, k);
}

/* Point counts from 1 and 1 to 8 centroids run in registers; any other call
 * goes to the scalar kernel. */
inline bool served(int32_t n, int32_t k) { return n > 0 && k >= 1 && k <= kMaxCentroids; }
template <class F, class... A> inline void run(bool simd_serves, F scalar, F simd, A... a) {
    (simd_serves ? simd : scalar)(a...);
}

} // namespace

extern "C" void ryx_av1_calc_indices_dim1_avx2(const int32_t *data, const int32_t *centroids, uint8_t *indices,
                                               int32_t n, int32_t k) {
    run(served(n, k), ryx_av1_calc_indices_dim1_c, calc_indices<1>, data, centroids, indices, n, k);
}

extern "C" void ryx_av1_calc_indices_dim2_avx2(const int32_t *data, const int32_t *centroids, uint8_t *indices,
                                               int32_t n, int32_t k) {
    run(served(n, k), ryx_av1_calc_indices_dim2_c, calc_indices<2>, data, centroids, indices, n, k);
}

extern "C" void ryx_av1_k_means_dim1_avx2(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n,
                                          int32_t k, int32_t max_itr) {
    run(served(n, k), ryx_av1_k_means_dim1_c, k_means<1>, data, centroids, indices, n, k, max_itr);
}

extern "C" void ryx_av1_k_means_dim2_avx2(const int32_t *data, int32_t *centroids, uint8_t *indices, int32_t n,
                                          int32_t k, int32_t max_itr) {
    run(served(n, k), ryx_av1_k_means_dim2_c, k_means<2>, data, centroids, indices, n, k, max_itr);
}
