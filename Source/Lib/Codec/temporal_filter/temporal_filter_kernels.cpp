#include "temporal_filter/temporal_filter_kernels.h"

#include <cmath>

#include "common/block_geometry.h"

namespace {

struct Tables {
    uint32_t weight[TF_WEIGHT_TABLE_SIZE];
    uint32_t sqrt[16];
    Tables() {
        for (int i = 0; i < TF_WEIGHT_TABLE_SIZE; ++i) weight[i] = (uint32_t)std::floor(65536.0 * std::exp(-i / 16.0));
        for (uint64_t i = 0; i < 16; ++i) {
            // Integer square root of i << 32: exact.
            uint64_t r = (uint64_t)std::sqrt((double)(i << 32));
            while (r * r > (i << 32)) --r;
            while ((r + 1) * (r + 1) <= (i << 32)) ++r;
            sqrt[i] = (uint32_t)r;
        }
    }
};

const Tables &tables() {
    static const Tables t;
    return t;
}

constexpr uint32_t kMaxWeightIndex = TF_WEIGHT_TABLE_SIZE - 1;

/* Motion factor of a 1/8-sample MV against the distance threshold T. */
uint32_t motion_factor(Mv mv, uint32_t t) {
    const uint32_t len2 = (uint32_t)((int32_t)mv.x * mv.x + (int32_t)mv.y * mv.y);
    const uint32_t d    = (tf_sqrt(len2 << 8) << 12) / t;
    return d > 256 ? d : 256;
}

uint32_t distance_threshold(uint16_t base) {
    const uint32_t t16 = base <= 10 ? 65536u : (uint32_t)(((uint64_t)base * 65536u) / 10u);
    return t16 >> 8;
}

/* Per-quadrant block errors B and motion factors D of the 32x32 block; returns the decay to use.
 * err_shift16 / err_shift32: shifts of the 16x16 and the 32x32 error. */
struct BlockTerms {
    uint32_t b[4];
    uint32_t d[4];
    bool     split;
};

BlockTerms block_terms(const MeContext *ctx, int err_shift16, int err_shift32, bool with_motion) {
    BlockTerms     r{};
    const uint32_t idx = (uint32_t)(2 * ctx->tf_block_row + ctx->tf_block_col);
    const uint32_t t   = with_motion ? distance_threshold(ctx->tf_distance_base) : 1;
    r.split            = ctx->tf_split_32x32[idx] != 0;
    for (uint32_t q = 0; q < 4; ++q) {
        if (r.split) {
            const uint32_t n = 4 * idx + q;
            r.b[q]           = (uint32_t)(ctx->tf_err_16x16[n] >> err_shift16);
            r.d[q]           = with_motion ? motion_factor(ctx->tf_mv_16x16[n], t) : 0;
        } else {
            r.b[q] = (uint32_t)(ctx->tf_err_32x32[idx] >> err_shift32);
            r.d[q] = with_motion ? motion_factor(ctx->tf_mv_32x32[idx], t) : 0;
        }
    }
    return r;
}

template <class Pixel>
void add_quadrant(const Pixel *pred, int32_t pred_stride, uint32_t *accum, uint16_t *count, uint32_t q, uint32_t w2,
                  uint32_t h2, uint32_t weight) {
    const uint32_t x0 = (q & 1) * w2, y0 = (q >> 1) * h2;
    for (uint32_t i = y0; i < y0 + h2; ++i)
        for (uint32_t j = x0; j < x0 + w2; ++j) {
            const size_t pos = (size_t)i * pred_stride + j;
            count[pos]       = (uint16_t)(count[pos] + weight);
            accum[pos] += weight * pred[pos];
        }
}

/* One plane of the per-sample kernel; sse(q, x0, y0, w2, h2) measures the quadrant. */
template <class Pixel, class Sse>
void plane_step(const MeContext *ctx, const BlockTerms &terms, const Pixel *pred, int32_t pred_stride, uint32_t width,
                uint32_t height, uint32_t *accum, uint16_t *count, int32_t decay, uint32_t *luma_err, bool chroma,
                Sse sse) {
    (void)ctx;
    const uint32_t w2 = width / 2, h2 = height / 2;
    const uint32_t dec = terms.split ? (uint32_t)decay : 2u * (uint32_t)decay;
    const uint32_t k   = (dec >> 10) > 1 ? dec >> 10 : 1;
    const uint32_t *wt = tables().weight;
    for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t s = sse((q & 1) * w2, (q >> 1) * h2, w2, h2);
        uint32_t       p = (((s * 16) / w2) * 16) / h2;
        if (!chroma)
            luma_err[q] = p;
        else
            p = (5 * p + luma_err[q]) / 6;
        const uint32_t e = (5 * p + terms.b[q]) / 48;
        uint32_t       i = ((terms.d[q] >> 3) * e) / k;
        if (i > kMaxWeightIndex)
            i = kMaxWeightIndex;
        add_quadrant(pred, pred_stride, accum, count, q, w2, h2, (wt[i] * 1000) >> 16);
    }
}

uint32_t quadrant_sse(const uint8_t *a, int32_t as, const uint8_t *b, int32_t bs, int32_t w, int32_t h, int32_t) {
    return tf_block_sse(a, as, b, bs, w, h);
}
uint32_t quadrant_sse(const uint16_t *a, int32_t as, const uint16_t *b, int32_t bs, int32_t w, int32_t h,
                      int32_t shift) {
    return tf_block_sse_hbd(a, as, b, bs, w, h, shift);
}

template <class Pixel>
void planewise(const MeContext *ctx, const Pixel *y_src, int32_t y_src_stride, const Pixel *y_pre,
               int32_t y_pre_stride, const Pixel *u_src, const Pixel *v_src, int32_t uv_src_stride,
               const Pixel *u_pre, const Pixel *v_pre, int32_t uv_pre_stride, uint32_t bw, uint32_t bh, int32_t ss_x,
               int32_t ss_y, uint32_t *y_accum, uint16_t *y_count, uint32_t *u_accum, uint16_t *u_count,
               uint32_t *v_accum, uint16_t *v_count, int err_shift16, int err_shift32, int32_t sse_shift) {
    const BlockTerms terms = block_terms(ctx, err_shift16, err_shift32, true);
    uint32_t         luma_err[4];
    auto sse_of = [sse_shift](const Pixel *a, int32_t as, const Pixel *b, int32_t bs) {
        return [=](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
            return quadrant_sse(a + (size_t)y0 * as + x0, as, b + (size_t)y0 * bs + x0, bs, (int32_t)w, (int32_t)h,
                                sse_shift);
        };
    };
    plane_step(ctx, terms, y_pre, y_pre_stride, bw, bh, y_accum, y_count, ctx->tf_decay[0], luma_err, false,
               sse_of(y_src, y_src_stride, y_pre, y_pre_stride));
    if (!ctx->tf_chroma)
        return;
    const uint32_t cw = bw >> ss_x, ch = bh >> ss_y;
    plane_step(ctx, terms, u_pre, uv_pre_stride, cw, ch, u_accum, u_count, ctx->tf_decay[1], luma_err, true,
               sse_of(u_src, uv_src_stride, u_pre, uv_pre_stride));
    plane_step(ctx, terms, v_pre, uv_pre_stride, cw, ch, v_accum, v_count, ctx->tf_decay[2], luma_err, true,
               sse_of(v_src, uv_src_stride, v_pre, uv_pre_stride));
}

template <class Pixel>
void zz_plane(const BlockTerms &terms, const Pixel *pred, int32_t pred_stride, uint32_t width, uint32_t height,
              uint32_t *accum, uint16_t *count, int32_t decay) {
    const uint32_t  k  = ((uint32_t)decay >> 10) > 1 ? (uint32_t)decay >> 10 : 1;
    const uint32_t *wt = tables().weight;
    for (uint32_t q = 0; q < 4; ++q) {
        uint32_t i = (terms.b[q] * 4) / k;
        if (i > kMaxWeightIndex)
            i = kMaxWeightIndex;
        add_quadrant(pred, pred_stride, accum, count, q, width / 2, height / 2, (wt[i] * 1000) >> 17);
    }
}

template <class Pixel>
void zz_based(const MeContext *ctx, const Pixel *y_pre, int32_t y_pre_stride, const Pixel *u_pre,
              const Pixel *v_pre, int32_t uv_pre_stride, uint32_t bw, uint32_t bh, int32_t ss_x, int32_t ss_y,
              uint32_t *y_accum, uint16_t *y_count, uint32_t *u_accum, uint16_t *u_count, uint32_t *v_accum,
              uint16_t *v_count, int err_shift16, int err_shift32) {
    const BlockTerms terms = block_terms(ctx, err_shift16, err_shift32, false);
    zz_plane(terms, y_pre, y_pre_stride, bw, bh, y_accum, y_count, ctx->tf_decay[0]);
    if (!ctx->tf_chroma)
        return;
    const uint32_t cw = bw >> ss_x, ch = bh >> ss_y;
    zz_plane(terms, u_pre, uv_pre_stride, cw, ch, u_accum, u_count, ctx->tf_decay[1]);
    zz_plane(terms, v_pre, uv_pre_stride, cw, ch, v_accum, v_count, ctx->tf_decay[2]);
}

template <class Pixel>
void central(const MeContext *ctx, const UdPictureBufferDesc *input, const Pixel **src, uint32_t **accum,
             uint16_t **count, uint32_t width, uint32_t height, uint32_t ss_x, uint32_t ss_y) {
    const uint32_t stride = input->stride_y;
    auto           fill   = [](const Pixel *s, uint32_t st, uint32_t *a, uint16_t *c, uint32_t w, uint32_t h) {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                a[i * w + j] = (uint32_t)s[(size_t)i * st + j] * TF_CENTRAL_WEIGHT;
                c[i * w + j] = TF_CENTRAL_WEIGHT;
            }
    };
    fill(src[0], stride, accum[0], count[0], width, height);
    if (!ctx->tf_chroma)
        return;
    for (int p = 1; p < 3; ++p) fill(src[p], stride >> ss_x, accum[p], count[p], width >> ss_x, height >> ss_y);
}

inline uint32_t rounded_quotient(uint32_t a, uint16_t c) { return (uint32_t)(((uint64_t)a + c / 2) / c); }

} // namespace

extern "C" {

RYX_KERNEL(void(RYX_TF_CENTRAL_ARGS)) apply_filtering_central;
RYX_KERNEL(void(RYX_TF_CENTRAL_HBD_ARGS)) apply_filtering_central_highbd;
RYX_KERNEL(void(RYX_TF_PLANEWISE_ARGS)) ryx_av1_apply_temporal_filter_planewise_medium;
RYX_KERNEL(void(RYX_TF_PLANEWISE_HBD_ARGS)) ryx_av1_apply_temporal_filter_planewise_medium_hbd;
RYX_KERNEL(void(RYX_TF_ZZ_ARGS)) ryx_av1_apply_zz_based_temporal_filter_planewise_medium;
RYX_KERNEL(void(RYX_TF_ZZ_HBD_ARGS)) ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd;
RYX_KERNEL(void(RYX_TF_FINAL_ARGS)) get_final_filtered_pixels;

const uint32_t *tf_weight_table(void) { return tables().weight; }
const uint32_t *tf_sqrt_table(void) { return tables().sqrt; }

uint32_t tf_sqrt(uint32_t x) {
    const uint32_t *t = tables().sqrt;
    if (x <= 15)
        return t[x] >> 16;
    const uint32_t l = ryx_log2f(x), h = l >> 1;
    return t[x >> (2 * h - 2)] >> (17 - h);
}

uint32_t tf_block_sse(const uint8_t *a, int32_t a_stride, const uint8_t *b, int32_t b_stride, int32_t width,
                      int32_t height) {
    uint32_t s = 0;
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j) {
            const int32_t d = a[(ptrdiff_t)i * a_stride + j] - b[(ptrdiff_t)i * b_stride + j];
            s += (uint32_t)(d * d);
        }
    return s;
}

uint32_t tf_block_sse_hbd(const uint16_t *a, int32_t a_stride, const uint16_t *b, int32_t b_stride, int32_t width,
                          int32_t height, int32_t shift) {
    uint32_t s = 0;
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j) {
            const int32_t d = (int32_t)a[(ptrdiff_t)i * a_stride + j] - (int32_t)b[(ptrdiff_t)i * b_stride + j];
            s += (uint32_t)d * (uint32_t)d;
        }
    return s >> shift;
}

void apply_filtering_central_c(const MeContext *ctx, const UdPictureBufferDesc *input, const uint8_t **src,
                               uint32_t **accum, uint16_t **count, uint16_t width, uint16_t height, uint32_t ss_x,
                               uint32_t ss_y) {
    central(ctx, input, src, accum, count, width, height, ss_x, ss_y);
}

void apply_filtering_central_highbd_c(const MeContext *ctx, const UdPictureBufferDesc *input, const uint16_t **src,
                                      uint32_t **accum, uint16_t **count, uint16_t width, uint16_t height,
                                      uint32_t ss_x, uint32_t ss_y) {
    central(ctx, input, src, accum, count, width, height, ss_x, ss_y);
}

void ryx_av1_apply_temporal_filter_planewise_medium_c(RYX_TF_PLANEWISE_ARGS) {
    planewise(ctx, y_src, y_src_stride, y_pre, y_pre_stride, u_src, v_src, uv_src_stride, u_pre, v_pre,
              uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum, y_count, u_accum, u_count, v_accum,
              v_count, 0, 2, 0);
}

void ryx_av1_apply_temporal_filter_planewise_medium_hbd_c(RYX_TF_PLANEWISE_HBD_ARGS) {
    planewise(ctx, y_src, y_src_stride, y_pre, y_pre_stride, u_src, v_src, uv_src_stride, u_pre, v_pre,
              uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum, y_count, u_accum, u_count, v_accum,
              v_count, 4, 6, 2 * (int32_t)bit_depth - 16);
}

void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_c(RYX_TF_ZZ_ARGS) {
    zz_based(ctx, y_pre, y_pre_stride, u_pre, v_pre, uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum,
             y_count, u_accum, u_count, v_accum, v_count, 0, 2);
}

void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_c(RYX_TF_ZZ_HBD_ARGS) {
    (void)bit_depth;
    zz_based(ctx, y_pre, y_pre_stride, u_pre, v_pre, uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum,
             y_count, u_accum, u_count, v_accum, v_count, 4, 6);
}

void get_final_filtered_pixels_c(const MeContext *ctx, uint8_t **dst, uint16_t **dst16, uint32_t **accum,
                                 uint16_t **count, const uint32_t *stride, int32_t luma_offset,
                                 int32_t chroma_offset, uint16_t chroma_width, uint16_t chroma_height,
                                 uint8_t is_highbd) {
    auto plane = [&](int p, int32_t offset, uint32_t st, uint32_t w, uint32_t h) {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                const uint32_t k   = i * w + j;
                const size_t   pos = (size_t)offset + (size_t)i * st + j;
                const uint32_t v   = rounded_quotient(accum[p][k], count[p][k]);
                if (is_highbd)
                    dst16[p][pos] = (uint16_t)v;
                else
                    dst[p][pos] = (uint8_t)v;
            }
    };
    plane(0, luma_offset, stride[0], 64, 64);
    if (!ctx->tf_chroma)
        return;
    plane(1, chroma_offset, stride[1], chroma_width, chroma_height);
    plane(2, chroma_offset, stride[1], chroma_width, chroma_height);
}

void tf_filter_block_32x32(const MeContext *ctx, uint32_t row, uint32_t col, uint8_t **src, uint16_t **src16,
                           uint8_t **pred, uint16_t **pred16, uint32_t **accum, uint16_t **count,
                           const uint32_t *src_stride, const uint32_t *pred_stride, uint32_t width, uint32_t height,
                           uint32_t ss_x, uint32_t ss_y, uint32_t bit_depth) {
    const size_t so[3] = {(size_t)row * height * src_stride[0] + col * width,
                          (size_t)row * (height >> ss_y) * src_stride[1] + (col * width >> ss_x),
                          (size_t)row * (height >> ss_y) * src_stride[2] + (col * width >> ss_x)};
    const size_t po[3] = {(size_t)row * height * pred_stride[0] + col * width,
                          (size_t)row * (height >> ss_y) * pred_stride[1] + (col * width >> ss_x),
                          (size_t)row * (height >> ss_y) * pred_stride[2] + (col * width >> ss_x)};
    const bool chroma = ctx->tf_chroma != 0;
    auto off = [chroma](auto *p, size_t o, int plane) { return p && (plane == 0 || chroma) ? p + o : nullptr; };
    uint32_t *a[3];
    uint16_t *c[3];
    for (int p = 0; p < 3; ++p) a[p] = off(accum[p], po[p], p), c[p] = off(count[p], po[p], p);
    const int32_t sx = (int32_t)ss_x, sy = (int32_t)ss_y;
    if (bit_depth == 8) {
        if (ctx->tf_ctrls.tf_block_error_only)
            ryx_av1_apply_zz_based_temporal_filter_planewise_medium(
                ctx, off(pred[0], po[0], 0), (int32_t)pred_stride[0], off(pred[1], po[1], 1), off(pred[2], po[2], 2),
                (int32_t)pred_stride[1], width, height, sx, sy, a[0], c[0], a[1], c[1], a[2], c[2]);
        else
            ryx_av1_apply_temporal_filter_planewise_medium(
                ctx, off(src[0], so[0], 0), (int32_t)src_stride[0], off(pred[0], po[0], 0), (int32_t)pred_stride[0],
                off(src[1], so[1], 1), off(src[2], so[2], 2), (int32_t)src_stride[1], off(pred[1], po[1], 1),
                off(pred[2], po[2], 2), (int32_t)pred_stride[1], width, height, sx, sy, a[0], c[0], a[1], c[1], a[2],
                c[2]);
    } else {
        if (ctx->tf_ctrls.tf_block_error_only)
            ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd(
                ctx, off(pred16[0], po[0], 0), (int32_t)pred_stride[0], off(pred16[1], po[1], 1),
                off(pred16[2], po[2], 2), (int32_t)pred_stride[1], width, height, sx, sy, a[0], c[0], a[1], c[1],
                a[2], c[2], bit_depth);
        else
            ryx_av1_apply_temporal_filter_planewise_medium_hbd(
                ctx, off(src16[0], so[0], 0), (int32_t)src_stride[0], off(pred16[0], po[0], 0),
                (int32_t)pred_stride[0], off(src16[1], so[1], 1), off(src16[2], so[2], 2), (int32_t)src_stride[1],
                off(pred16[1], po[1], 1), off(pred16[2], po[2], 2), (int32_t)pred_stride[1], width, height, sx, sy,
                a[0], c[0], a[1], c[1], a[2], c[2], bit_depth);
    }
}

} // extern "C"
