/*
 * The film-grain noise model's inner loops. Every lane computes what the
 * scalar kernel computes for its element, operation by operation in the same
 * order (no fused multiply-add), so the results are equal bit for bit; the
 * only reductions (the plane fit's three sums) keep one running sum per
 * coefficient in its own lane, added in the scalar order.
 */
#include <immintrin.h>

#include "filters/noise_model.h"

namespace {

/* Eight samples in 32-bit lanes. */
inline __m256i eight(const uint8_t *p) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)p)); }
inline __m256i eight(const uint16_t *p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)p)); }

/* The normalised samples of one block row, columns offsx .. offsx + bs - 1
 * of a plane row (clamped to the row): eight per step when the block lies
 * inside the row. */
template <class T> void normalise_row(const T *row, int w, int offsx, int bs, double inv, double *out) {
    int xi = 0;
    if (offsx >= 0 && offsx + bs <= w) {
        const __m256d r = _mm256_set1_pd(inv);
        for (; xi + 8 <= bs; xi += 8) {
            const __m256i s = eight(row + offsx + xi);
            _mm256_storeu_pd(out + xi, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(s)), r));
            _mm256_storeu_pd(out + xi + 4, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1)), r));
        }
    }
    for (; xi < bs; ++xi) {
        const int x = offsx + xi < 0 ? 0 : offsx + xi > w - 1 ? w - 1 : offsx + xi;
        out[xi]     = (double)row[x] * inv;
    }
}

} // namespace

extern "C" {

void ryx_aom_flat_block_finder_extract_block_avx2(const FlatBlockFinder *finder, const uint8_t *data, int w, int h,
                                                  int stride, int offsx, int offsy, double *plane, double *block) {
    const int     bs  = finder->block_size;
    const int     n   = bs * bs;
    const double  inv = 1.0 / finder->normalization;
    const double *A   = finder->A;
    for (int yi = 0; yi < bs; ++yi) {
        const int y = offsy + yi < 0 ? 0 : offsy + yi > h - 1 ? h - 1 : offsy + yi;
        if (finder->use_highbd)
            normalise_row((const uint16_t *)data + y * stride, w, offsx, bs, inv, block + yi * bs);
        else
            normalise_row(data + y * stride, w, offsx, bs, inv, block + yi * bs);
    }
    // Lanes 0..2 hold the three running sums; a full load of A's row i reads
    // one value of row i + 1, which lane 3 ignores (masked for the last row).
    __m256d atb = _mm256_setzero_pd();
    for (int i = 0; i < n; ++i) {
        const __m256d a = i + 1 < n ? _mm256_loadu_pd(A + 3 * i)
                                    : _mm256_maskload_pd(A + 3 * i, _mm256_setr_epi64x(-1, -1, -1, 0));
        atb = _mm256_add_pd(atb, _mm256_mul_pd(_mm256_set1_pd(block[i]), a));
    }
    double Atb[4];
    _mm256_storeu_pd(Atb, atb);
    const double *M = finder->AtA_inv;
    double        c[3];
    for (int k = 0; k < 3; ++k) c[k] = M[3 * k] * Atb[0] + M[3 * k + 1] * Atb[1] + M[3 * k + 2] * Atb[2];
    const __m256d c0 = _mm256_set1_pd(c[0]), c1 = _mm256_set1_pd(c[1]), c2 = _mm256_set1_pd(c[2]);
    int           i  = 0;
    for (; i + 4 <= n; i += 4) {
        // The basis of four samples, three values each, into its three columns.
        const double *a  = A + 3 * i;
        const __m256d v0 = _mm256_loadu_pd(a), v1 = _mm256_loadu_pd(a + 4), v2 = _mm256_loadu_pd(a + 8);
        const __m256d a0 = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(v0, v1, 0x4), v2, 0x2),
                                                 _MM_SHUFFLE(1, 2, 3, 0));
        const __m256d a1 = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(v0, v1, 0x9), v2, 0x4),
                                                 _MM_SHUFFLE(2, 3, 0, 1));
        const __m256d a2 = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(v0, v1, 0x2), v2, 0x9),
                                                 _MM_SHUFFLE(3, 0, 1, 2));
        const __m256d p  = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c0, a0), _mm256_mul_pd(c1, a1)),
                                         _mm256_mul_pd(c2, a2));
        _mm256_storeu_pd(plane + i, p);
        _mm256_storeu_pd(block + i, _mm256_sub_pd(_mm256_loadu_pd(block + i), p));
    }
    for (; i < n; ++i) {
        const double *a = A + 3 * i;
        plane[i]        = c[0] * a[0] + c[1] * a[1] + c[2] * a[2];
        block[i] -= plane[i];
    }
}

void ryx_aom_noise_tx_filter_avx2(int32_t block_size, float *block_ptr, const float psd) {
    if (block_size % 8) {
        ryx_aom_noise_tx_filter_c(block_size, block_ptr, psd);
        return;
    }
    const float   kBeta = (1.1f - 1.0f) / 1.1f;
    const __m256  vpsd = _mm256_set1_ps(psd), limit = _mm256_set1_ps(psd * 1.1f);
    const __m256  tiny = _mm256_set1_ps(1e-6f), beta = _mm256_set1_ps(kBeta);
    const int32_t count = 2 * block_size * block_size;
    for (int32_t i = 0; i < count; i += 8) {
        // Four complex values: re * re + im * im in both lanes of each pair
        // (the sum is the same in either order).
        const __m256 v  = _mm256_loadu_ps(block_ptr + i);
        const __m256 sq = _mm256_mul_ps(v, v);
        const __m256 p  = _mm256_add_ps(sq, _mm256_permute_ps(sq, 0xB1));
        // p > 1e-6 in double is p > 1e-6f for a float p: 1e-6f lies just
        // below 1e-6 and the next float above it.
        const __m256 keep = _mm256_and_ps(_mm256_cmp_ps(p, limit, _CMP_GT_OQ), _mm256_cmp_ps(p, tiny, _CMP_GT_OQ));
        const __m256 g    = _mm256_div_ps(_mm256_sub_ps(p, vpsd), _mm256_max_ps(p, tiny));
        _mm256_storeu_ps(block_ptr + i, _mm256_mul_ps(v, _mm256_blendv_ps(beta, g, keep)));
    }
}

void ryx_av1_pointwise_multiply_avx2(const float *a, float *b, float *c, double *b_d, double *c_d, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 w = _mm_loadu_ps(a + i);
        _mm_storeu_ps(b + i, _mm_mul_ps(_mm256_cvtpd_ps(_mm256_loadu_pd(b_d + i)), w));
        _mm_storeu_ps(c + i, _mm_mul_ps(_mm256_cvtpd_ps(_mm256_loadu_pd(c_d + i)), w));
    }
    for (; i < n; ++i) {
        b[i] = (float)b_d[i] * a[i];
        c[i] = (float)c_d[i] * a[i];
    }
}

void ryx_av1_apply_window_function_to_plane_avx2(int32_t y_size, int32_t x_size, float *result_ptr,
                                                 uint32_t result_stride, float *block, float *plane,
                                                 const float *window_function) {
    for (int32_t y = 0; y < y_size; ++y) {
        float       *res = result_ptr + y * result_stride;
        const float *bl = block + y * x_size, *pl = plane + y * x_size, *wi = window_function + y * x_size;
        int32_t      x  = 0;
        for (; x + 8 <= x_size; x += 8)
            _mm256_storeu_ps(res + x, _mm256_add_ps(_mm256_loadu_ps(res + x),
                                                    _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(bl + x),
                                                                                _mm256_loadu_ps(pl + x)),
                                                                  _mm256_loadu_ps(wi + x))));
        for (; x + 4 <= x_size; x += 4)
            _mm_storeu_ps(res + x, _mm_add_ps(_mm_loadu_ps(res + x),
                                              _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(bl + x), _mm_loadu_ps(pl + x)),
                                                         _mm_loadu_ps(wi + x))));
        for (; x < x_size; ++x) res[x] += (bl[x] + pl[x]) * wi[x];
    }
}

void ryx_av1_add_block_observations_internal_avx2(uint32_t n, const double val, const double recp, double *buffer,
                                                  double *buffer_norm, double *b, double *A) {
    const __m256d r = _mm256_set1_pd(recp), v = _mm256_set1_pd(val);
    uint32_t      i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d norm = _mm256_mul_pd(_mm256_loadu_pd(buffer + i), r);
        _mm256_storeu_pd(buffer_norm + i, norm);
        _mm256_storeu_pd(b + i, _mm256_add_pd(_mm256_loadu_pd(b + i), _mm256_mul_pd(norm, v)));
    }
    for (; i < n; ++i) {
        buffer_norm[i] = buffer[i] * recp;
        b[i] += buffer_norm[i] * val;
    }
    for (uint32_t j = 0; j < n; ++j) {
        const __m256d bj  = _mm256_set1_pd(buffer_norm[j]);
        double       *row = A + (size_t)j * n;
        uint32_t      k   = 0;
        for (; k + 4 <= n; k += 4)
            _mm256_storeu_pd(row + k,
                             _mm256_add_pd(_mm256_loadu_pd(row + k), _mm256_mul_pd(bj, _mm256_loadu_pd(buffer + k))));
        for (; k < n; ++k) row[k] += buffer_norm[j] * buffer[k];
    }
}

} // extern "C"
