/*
 * Turns the weighted samples of a block and its motion-compensated references into filtered
 * pixels. The scalar kernels pass ScalarOps, the per-sample loops, to the shared walks of tf_walk,
 * so each kernel here is just a choice of sample type and constants. For a block the central step
 * comes first because it assigns the sums and counts; reference blocks then add to them, and the
 * final step divides one by the other. tf_filter_block_32x32 chooses the reference kernel and
 * calls it through a kernel pointer. The weight and square root tables are built once and shared
 * read-only.
 */
#include "temporal_filter/temporal_filter_kernels.h"

#include <cmath>

#include "common/block_geometry.h"
#include "temporal_filter/tf_block_walk.h"

namespace {

// Both tables are 16-bit fixed point, so 65536 stands for 1.0. For instance weight[0] is 65536,
// weight[16] is floor(65536 / e) = 24109, and the last entry, weight[112], is 59.
struct Tables {
    uint32_t weight[TF_WEIGHT_TABLE_SIZE];
    uint32_t sqrt[16];
    Tables() {
        for (int i = 0; i < TF_WEIGHT_TABLE_SIZE; ++i) weight[i] = (uint32_t)std::floor(65536.0 * std::exp(-i / 16.0));
        // The double square root is only a first guess. The two loops below move it down or up
        // until r * r <= i << 32 < (r + 1) * (r + 1), so the entries do not depend on how the
        // platform rounds.
        for (uint64_t i = 0; i < 16; ++i) {
            // Integer square root of i << 32: exact.
            uint64_t r = (uint64_t)std::sqrt((double)(i << 32));
            while (r * r > (i << 32)) --r;
            while ((r + 1) * (r + 1) <= (i << 32)) ++r;
            sqrt[i] = (uint32_t)r;
        }
    }
};

// A function-local static is constructed on the first call, and C++ makes that safe when several
// filter threads arrive together. Later calls only read it.
const Tables &tables() {
    static const Tables t;
    return t;
}

/* The sample loops of the scalar kernels. */
struct ScalarOps {
    // Strides count samples, not bytes, for both pixel types.
    template <class Pixel>
    static uint32_t sse(const Pixel *a, int32_t as, const Pixel *b, int32_t bs, uint32_t w, uint32_t h) {
        uint32_t s = 0;
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                // The row index is widened before the multiplication so the offset is computed in
                // pointer width. Squaring as unsigned keeps a large 16-bit difference clear of
                // signed overflow.
                const int32_t d = (int32_t)a[(ptrdiff_t)i * as + j] - (int32_t)b[(ptrdiff_t)i * bs + j];
                s += (uint32_t)d * (uint32_t)d;
            }
        return s;
    }
    // Adds one weighted prediction to the sums. The same position indexes pred, accum and count,
    // so the prediction has to use the row stride of the accumulators.
    template <class Pixel>
    static void add(const Pixel *pred, int32_t stride, uint32_t *accum, uint16_t *count, uint32_t w, uint32_t h,
                    uint32_t weight) {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                const size_t pos = (size_t)i * stride + j;
                // The count has 16 bits: the central weight plus the weights of all references
                // added to a sample must stay within 65535, or the divisor no longer matches the
                // sum.
                count[pos]       = (uint16_t)(count[pos] + weight);
                accum[pos] += weight * pred[pos];
            }
    }
    // Writes the sums packed at w per row, whatever the source stride st is, so w is also the row
    // stride that later steps must use for accum and count.
    template <class Pixel>
    static void central(const Pixel *s, uint32_t st, uint32_t *a, uint16_t *c, uint32_t w, uint32_t h) {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                // Plain assignment discards what the previous block left, so no separate clearing
                // is needed. A sample of 100 starts as accum 100000 and count 1000.
                a[i * w + j] = (uint32_t)s[(size_t)i * st + j] * TF_CENTRAL_WEIGHT;
                c[i * w + j] = TF_CENTRAL_WEIGHT;
            }
    }
    // Needs every count to be nonzero, which holds once central has written 1000 to each position.
    template <class Pixel>
    static void divide(const uint32_t *accum, const uint16_t *count, Pixel *dst, uint32_t st, uint32_t w,
                       uint32_t h) {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                const uint32_t k = i * w + j;
                // Adding half the count rounds to nearest. With 100 at weight 1000 and 110 at
                // weight 500, the sum is 155000 and the count 1500, so (155000 + 750) / 1500 gives
                // 103. The 64-bit sum keeps the rounding term from overflowing.
                dst[(size_t)i * st + j] = (Pixel)(uint32_t)(((uint64_t)accum[k] + count[k] / 2) / count[k]);
            }
    }
};

} // namespace

extern "C" {

// The kernel pointers are defined without naming a target here; each has to point to an
// implementation before tf_filter_block_32x32 or another caller goes through it.
RYX_KERNEL(void(RYX_TF_CENTRAL_ARGS)) apply_filtering_central;
RYX_KERNEL(void(RYX_TF_CENTRAL_HBD_ARGS)) apply_filtering_central_highbd;
RYX_KERNEL(void(RYX_TF_PLANEWISE_ARGS)) ryx_av1_apply_temporal_filter_planewise_medium;
RYX_KERNEL(void(RYX_TF_PLANEWISE_HBD_ARGS)) ryx_av1_apply_temporal_filter_planewise_medium_hbd;
RYX_KERNEL(void(RYX_TF_ZZ_ARGS)) ryx_av1_apply_zz_based_temporal_filter_planewise_medium;
RYX_KERNEL(void(RYX_TF_ZZ_HBD_ARGS)) ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd;
RYX_KERNEL(void(RYX_TF_FINAL_ARGS)) get_final_filtered_pixels;

const uint32_t *tf_weight_table(void) { return tables().weight; }
const uint32_t *tf_sqrt_table(void) { return tables().sqrt; }

// Above 15, shifts x right by an even amount until 4 to 15 remains, looks up that root and scales
// it back by half the shift. For x = 100, a log of 6 gives h = 3, the index is 100 >> 4 = 6, and
// 160529 >> 14 returns 9. The bits shifted out have no influence, so nearby inputs share a result.
uint32_t tf_sqrt(uint32_t x) {
    const uint32_t *t = tables().sqrt;
    if (x <= 15)
        return t[x] >> 16;
    const uint32_t l = ryx_log2f(x), h = l >> 1;
    return t[x >> (2 * h - 2)] >> (17 - h);
}

// At most 255 * 255 per sample, so a 64x64 block stays far below the 32-bit limit.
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

// The shift applies to the finished sum, not to each sample, so small differences are not lost one
// by one. A 64x64 block of 10-bit samples reaches at most 4286582784, which still fits in 32 bits
// before the shift.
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
    ryx::tf_walk::central<ScalarOps>(ctx, input, src, accum, count, width, height, ss_x, ss_y);
}

void apply_filtering_central_highbd_c(const MeContext *ctx, const UdPictureBufferDesc *input, const uint16_t **src,
                                      uint32_t **accum, uint16_t **count, uint16_t width, uint16_t height,
                                      uint32_t ss_x, uint32_t ss_y) {
    ryx::tf_walk::central<ScalarOps>(ctx, input, src, accum, count, width, height, ss_x, ss_y);
}

void ryx_av1_apply_temporal_filter_planewise_medium_c(RYX_TF_PLANEWISE_ARGS) {
    ryx::tf_walk::planewise<ScalarOps>(ctx, y_src, y_src_stride, y_pre, y_pre_stride, u_src, v_src, uv_src_stride, u_pre, v_pre,
              uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum, y_count, u_accum, u_count, v_accum,
              v_count, 0, 2, 0);
}

// The last argument, 2 * bit_depth - 16, is 0 at 8 bits, as in the 8-bit kernel, and 4 at 10 bits:
// samples four times as large give squared differences 16 = 2^4 times as large.
void ryx_av1_apply_temporal_filter_planewise_medium_hbd_c(RYX_TF_PLANEWISE_HBD_ARGS) {
    ryx::tf_walk::planewise<ScalarOps>(ctx, y_src, y_src_stride, y_pre, y_pre_stride, u_src, v_src, uv_src_stride, u_pre, v_pre,
              uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum, y_count, u_accum, u_count, v_accum,
              v_count, 4, 6, 2 * (int32_t)bit_depth - 16);
}

void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_c(RYX_TF_ZZ_ARGS) {
    ryx::tf_walk::zz_based<ScalarOps>(ctx, y_pre, y_pre_stride, u_pre, v_pre, uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum,
             y_count, u_accum, u_count, v_accum, v_count, 0, 2);
}

// Takes bit_depth only to match the kernel signature; the constants passed on are the same for
// every depth.
void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_c(RYX_TF_ZZ_HBD_ARGS) {
    (void)bit_depth;
    ryx::tf_walk::zz_based<ScalarOps>(ctx, y_pre, y_pre_stride, u_pre, v_pre, uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum,
             y_count, u_accum, u_count, v_accum, v_count, 4, 6);
}

void get_final_filtered_pixels_c(const MeContext *ctx, uint8_t **dst, uint16_t **dst16, uint32_t **accum,
                                 uint16_t **count, const uint32_t *stride, int32_t luma_offset,
                                 int32_t chroma_offset, uint16_t chroma_width, uint16_t chroma_height,
                                 uint8_t is_highbd) {
    ryx::tf_walk::final_pixels<ScalarOps>(ctx, dst, dst16, accum, count, stride, luma_offset, chroma_offset,
                                          chroma_width, chroma_height, is_highbd);
}

void tf_filter_block_32x32(const MeContext *ctx, uint32_t row, uint32_t col, uint8_t **src, uint16_t **src16,
                           uint8_t **pred, uint16_t **pred16, uint32_t **accum, uint16_t **count,
                           const uint32_t *src_stride, const uint32_t *pred_stride, uint32_t width, uint32_t height,
                           uint32_t ss_x, uint32_t ss_y, uint32_t bit_depth) {
    // Offsets of the block inside the source planes. Block (1, 1) of 32x32 with strides 64 and 32
    // and both chroma shifts 1 starts at 32 * 64 + 32 = 2080 in luma and 16 * 32 + 16 = 528 in
    // chroma.
    const size_t so[3] = {(size_t)row * height * src_stride[0] + col * width,
                          (size_t)row * (height >> ss_y) * src_stride[1] + (col * width >> ss_x),
                          (size_t)row * (height >> ss_y) * src_stride[2] + (col * width >> ss_x)};
    const size_t po[3] = {(size_t)row * height * pred_stride[0] + col * width,
                          (size_t)row * (height >> ss_y) * pred_stride[1] + (col * width >> ss_x),
                          (size_t)row * (height >> ss_y) * pred_stride[2] + (col * width >> ss_x)};
    const bool chroma = ctx->tf_chroma != 0;
    // Yields null for an absent plane and for both chroma planes when chroma filtering is off, so
    // no offset is ever added to a null pointer.
    auto off = [chroma](auto *p, size_t o, int plane) { return p && (plane == 0 || chroma) ? p + o : nullptr; };
    uint32_t *a[3];
    uint16_t *c[3];
    // The accumulators use the prediction's offsets because they share its layout.
    for (int p = 0; p < 3; ++p) a[p] = off(accum[p], po[p], p), c[p] = off(count[p], po[p], p);
    const int32_t sx = (int32_t)ss_x, sy = (int32_t)ss_y;
    // The kernels take a single chroma stride, that of plane 1, so U and V must have equal
    // strides. Only the pointer arrays of the chosen sample width are read.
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
