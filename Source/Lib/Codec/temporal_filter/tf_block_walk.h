/*
 * The walk of the temporal filter's block kernels, shared by the scalar
 * kernels and the instruction-set levels: the per-quadrant weights are
 * scalar arithmetic here; each level supplies only the sample loops, as an
 * Ops type with
 *   sse(a, as, b, bs, w, h)                  sum of squared differences, mod 2^32,
 *   add(pred, stride, accum, count, w, h, weight)
 *                                            accum += weight * pred, count += weight (mod 2^16),
 *   central(src, stride, accum, count, w, h) accum = 1000 src, count = 1000 (packed, w per row),
 *   divide(accum, count, dst, stride, w, h)  dst = (accum + count / 2) / count, truncated to the sample type.
 * Everything is a template on Ops, so that no level's code is shared with
 * another's at link time.
 */
#ifndef RYX_TF_BLOCK_WALK_H
#define RYX_TF_BLOCK_WALK_H

#include <stddef.h>
#include <stdint.h>

#include "temporal_filter/temporal_filter_kernels.h"

namespace ryx {
namespace tf_walk {

// Indexes past the table are clamped here, so a very large error takes the table's last weight
// instead of reading beyond its end.
constexpr uint32_t kMaxWeightIndex = TF_WEIGHT_TABLE_SIZE - 1;

/* Motion factor of a 1/8-sample MV against the distance threshold T. */
template <class Ops> inline uint32_t motion_factor(Mv mv, uint32_t t) {
    // Squared length in 1/8-sample units; the square keeps the sign of the components from
    // mattering. Because the next line shifts it left by 8 in 32 bits, it has to stay below 2^24,
    // a vector shorter than 4096 units or 512 samples.
    const uint32_t len2 = (uint32_t)((int32_t)mv.x * mv.x + (int32_t)mv.y * mv.y);
    // Shifting by 8 before the root keeps four fractional bits of the length, and the shift by 12
    // brings the quotient to 8 fractional bits, since t has 8 as well. Example: the vector (24,
    // 32) has squared length 1600, 1600 << 8 is 409600 with root 640, and with t = 256 the result
    // is (640 << 12) / 256 = 10240, which is 40.0 in 1/256 steps.
    const uint32_t d    = (tf_sqrt(len2 << 8) << 12) / t;
    // The floor of 256 stands for a factor of 1.0: motion shorter than the threshold, zero motion
    // included, neither raises nor lowers the weight index. Only longer vectors scale the error
    // up.
    return d > 256 ? d : 256;
}

// Returns max(1, base / 10) with 8 fractional bits. A base of 10 or less gives 65536 >> 8 = 256
// (1.0); a base of 25 gives 163840 >> 8 = 640 (2.5). The result is therefore at least 256, which
// motion_factor relies on because it divides by it.
template <class Ops> inline uint32_t distance_threshold(uint16_t base) {
    const uint32_t t16 = base <= 10 ? 65536u : (uint32_t)(((uint64_t)base * 65536u) / 10u);
    return t16 >> 8;
}

/* Per-quadrant block errors B and motion factors D of the 32x32 block. */
struct BlockTerms {
    // Quadrants are in raster order: 0 top left, 1 top right, 2 bottom left, 3 bottom right. The
    // values are on the scale of a 16x16 sum at 8 bits, whichever block size they came from.
    uint32_t b[4];
    // Stays 0 when the terms are built without motion; the zz path never reads it.
    uint32_t d[4];
    // True when each quadrant has its own 16x16 error and vector, false when all four repeat those
    // of the 32x32 block. plane_step also picks its decay by this flag.
    bool     split;
};

/* err_shift16 / err_shift32: shifts of the 16x16 and the 32x32 error. */
template <class Ops>
inline BlockTerms block_terms(const MeContext *ctx, int err_shift16, int err_shift32, bool with_motion) {
    // Zero-initialised, then both branches below fill all four quadrants.
    BlockTerms     r{};
    // Raster index of this 32x32 block within its 64x64 block, 0 to 3. The caller has to set
    // tf_block_row and tf_block_col to 0 or 1 before a kernel runs, because the errors, vectors
    // and split flag are all looked up through it.
    const uint32_t idx = (uint32_t)(2 * ctx->tf_block_row + ctx->tf_block_col);
    // Without motion the 1 is a mere placeholder, as motion_factor is then not called.
    const uint32_t t   = with_motion ? distance_threshold<Ops>(ctx->tf_distance_base) : 1;
    r.split            = ctx->tf_split_32x32[idx] != 0;
    for (uint32_t q = 0; q < 4; ++q) {
        if (r.split) {
            // The 16x16 entries are grouped by 32x32 block, four in a row, not in raster order
            // over the 64x64 block. Block row 1, column 0 has idx 2, so its quadrant 3 is entry 4
            // * 2 + 3 = 11.
            const uint32_t n = 4 * idx + q;
            // The shift comes before the narrowing to 32 bits. The level kernels pass 0 for 8-bit
            // samples and 4 for high bit depth, the latter undoing the factor of 16 by which
            // 10-bit squared errors exceed 8-bit ones.
            r.b[q]           = (uint32_t)(ctx->tf_err_16x16[n] >> err_shift16);
            r.d[q]           = with_motion ? motion_factor<Ops>(ctx->tf_mv_16x16[n], t) : 0;
        } else {
            // The callers pass a shift two larger than for 16x16 (2 or 6), because a 32x32 sum
            // covers four times the samples. A 32x32 error of 10240 thus becomes 2560 for each
            // quadrant, comparable with a 16x16 error.
            r.b[q] = (uint32_t)(ctx->tf_err_32x32[idx] >> err_shift32);
            r.d[q] = with_motion ? motion_factor<Ops>(ctx->tf_mv_32x32[idx], t) : 0;
        }
    }
    return r;
}

// Adds one weighted quadrant of the prediction to the running sums. Accumulator and count are
// addressed with the prediction's stride, so the three buffers need the same row layout.
template <class Ops, class Pixel>
inline void add_quadrant(const Pixel *pred, int32_t pred_stride, uint32_t *accum, uint16_t *count, uint32_t q,
                         uint32_t w2, uint32_t h2, uint32_t weight) {
    // Example: quadrant 3 of a 32x32 block at stride 64 starts at 1 * 16 * 64 + 1 * 16 = 1040. The
    // cast to size_t is made before the multiplication by the stride.
    const size_t o = (size_t)((q >> 1) * h2) * pred_stride + (q & 1) * w2;
    Ops::add(pred + o, pred_stride, accum + o, count + o, w2, h2, weight);
}

/* One plane of the per-sample kernel: the quadrant errors of the source
 * against the prediction (sse_shift: of the high-bit-depth sums). */
template <class Ops, class Pixel>
inline void plane_step(const BlockTerms &terms, const Pixel *src, int32_t src_stride, const Pixel *pred,
                       int32_t pred_stride, uint32_t width, uint32_t height, uint32_t *accum, uint16_t *count,
                       int32_t decay, uint32_t *luma_err, bool chroma, int32_t sse_shift) {
    const uint32_t  w2 = width / 2, h2 = height / 2;
    // An unsplit block gets twice the decay, which roughly halves the weight index for the same
    // error. A split block uses the plane's decay as it is.
    const uint32_t  dec = terms.split ? (uint32_t)decay : 2u * (uint32_t)decay;
    // Drops ten fractional bits of the decay and keeps the divisor at 1 or more, since a decay
    // below 1024 would otherwise become 0 and be divided by further down.
    const uint32_t  k   = (dec >> 10) > 1 ? dec >> 10 : 1;
    const uint32_t *wt  = tf_weight_table();
    for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t x0 = (q & 1) * w2, y0 = (q >> 1) * h2;
        // The shift brings high-bit-depth sums to the 8-bit scale: the level kernels pass 2 *
        // bit_depth - 16, so 4 for 10 bits, and 0 for 8-bit samples. It is applied to the finished
        // sum, which Ops::sse returns modulo 2^32.
        const uint32_t s  = Ops::sse(src + (size_t)y0 * src_stride + x0, src_stride,
                                     pred + (size_t)y0 * pred_stride + x0, pred_stride, w2, h2) >>
                           sse_shift;
        // Mean squared error per sample with 8 fractional bits, independent of the quadrant size.
        // A 16x16 quadrant with sum 2560 and an 8x8 one with sum 640 both have mean 10 and both
        // give 2560. Multiplying by 16 twice, with a division in between, keeps the intermediate
        // values smaller than one multiplication by 256.
        uint32_t p = (((s * 16) / w2) * 16) / h2;
        // Luma stores its unmixed error for the chroma planes, which blend it in at one part in
        // six: a chroma error of 600 with a luma error of 1200 becomes (3000 + 1200) / 6 = 700.
        // This is why the luma call has to come first with the same luma_err array.
        if (!chroma)
            luma_err[q] = p;
        else
            p = (5 * p + luma_err[q]) / 6;
        // Five parts local error and one part motion-search error, averaged (/ 6) and scaled down
        // by 8 in one division. With both at 2560 this is 15360 / 48 = 320.
        const uint32_t e = (5 * p + terms.b[q]) / 48;
        // Continuing that example with the minimum motion factor 256 and k = 20: (32 * 320) / 20 =
        // 512. Longer motion or a larger error raises the index, a larger decay lowers it.
        uint32_t       i = ((terms.d[q] >> 3) * e) / k;
        if (i > kMaxWeightIndex)
            i = kMaxWeightIndex;
        // Brings the table entry to the scale of the central picture, whose samples enter with
        // weight 1000: an entry of 65536 gives exactly 1000.
        add_quadrant<Ops>(pred, pred_stride, accum, count, q, w2, h2, (wt[i] * 1000) >> 16);
    }
}

// Per-sample kernel over up to three planes. The block terms are worked out once and shared, while
// each plane has its own decay and its own sums.
template <class Ops, class Pixel>
inline void planewise(const MeContext *ctx, const Pixel *y_src, int32_t y_src_stride, const Pixel *y_pre,
                      int32_t y_pre_stride, const Pixel *u_src, const Pixel *v_src, int32_t uv_src_stride,
                      const Pixel *u_pre, const Pixel *v_pre, int32_t uv_pre_stride, uint32_t bw, uint32_t bh,
                      int32_t ss_x, int32_t ss_y, uint32_t *y_accum, uint16_t *y_count, uint32_t *u_accum,
                      uint16_t *u_count, uint32_t *v_accum, uint16_t *v_count, int err_shift16, int err_shift32,
                      int32_t sse_shift) {
    const BlockTerms terms = block_terms<Ops>(ctx, err_shift16, err_shift32, true);
    // Left uninitialised on purpose of order: the luma step writes all four entries before either
    // chroma step reads them.
    uint32_t         luma_err[4];
    plane_step<Ops>(terms, y_src, y_src_stride, y_pre, y_pre_stride, bw, bh, y_accum, y_count, ctx->tf_decay[0],
                    luma_err, false, sse_shift);
    // With chroma off the U and V pointers are not touched, so they need not be valid.
    if (!ctx->tf_chroma)
        return;
    // For 4:2:0 a 32x32 luma block has 16x16 chroma blocks, whose quadrants are 8x8 and correspond
    // one to one to the luma quadrants.
    const uint32_t cw = bw >> ss_x, ch = bh >> ss_y;
    plane_step<Ops>(terms, u_src, uv_src_stride, u_pre, uv_pre_stride, cw, ch, u_accum, u_count, ctx->tf_decay[1],
                    luma_err, true, sse_shift);
    plane_step<Ops>(terms, v_src, uv_src_stride, v_pre, uv_pre_stride, cw, ch, v_accum, v_count, ctx->tf_decay[2],
                    luma_err, true, sse_shift);
}

// Weights a plane by the motion-search error alone: the source is not read and motion is ignored,
// so the quadrant weights differ between planes only through the decay.
template <class Ops, class Pixel>
inline void zz_plane(const BlockTerms &terms, const Pixel *pred, int32_t pred_stride, uint32_t width,
                     uint32_t height, uint32_t *accum, uint16_t *count, int32_t decay) {
    // Same floor of 1 as in plane_step, but the decay is not doubled for unsplit blocks.
    const uint32_t  k  = ((uint32_t)decay >> 10) > 1 ? (uint32_t)decay >> 10 : 1;
    const uint32_t *wt = tf_weight_table();
    for (uint32_t q = 0; q < 4; ++q) {
        // The factor 4 matches plane_step when its local error equals the block error and motion
        // is at the minimum: b = 2560 and k = 20 give 10240 / 20 = 512 in both.
        uint32_t i = (terms.b[q] * 4) / k;
        if (i > kMaxWeightIndex)
            i = kMaxWeightIndex;
        // One shift more than in plane_step halves the weight, so a table entry of 65536 adds 500
        // here against the central picture's 1000.
        add_quadrant<Ops>(pred, pred_stride, accum, count, q, width / 2, height / 2, (wt[i] * 1000) >> 17);
    }
}

// Counterpart of planewise without source pointers or vectors. Because luma passes nothing on to
// chroma here, the order of the planes does not matter.
template <class Ops, class Pixel>
inline void zz_based(const MeContext *ctx, const Pixel *y_pre, int32_t y_pre_stride, const Pixel *u_pre,
                     const Pixel *v_pre, int32_t uv_pre_stride, uint32_t bw, uint32_t bh, int32_t ss_x,
                     int32_t ss_y, uint32_t *y_accum, uint16_t *y_count, uint32_t *u_accum, uint16_t *u_count,
                     uint32_t *v_accum, uint16_t *v_count, int err_shift16, int err_shift32) {
    // The false leaves the motion factors at 0 and skips the distance threshold.
    const BlockTerms terms = block_terms<Ops>(ctx, err_shift16, err_shift32, false);
    zz_plane<Ops>(terms, y_pre, y_pre_stride, bw, bh, y_accum, y_count, ctx->tf_decay[0]);
    if (!ctx->tf_chroma)
        return;
    const uint32_t cw = bw >> ss_x, ch = bh >> ss_y;
    zz_plane<Ops>(terms, u_pre, uv_pre_stride, cw, ch, u_accum, u_count, ctx->tf_decay[1]);
    zz_plane<Ops>(terms, v_pre, uv_pre_stride, cw, ch, v_accum, v_count, ctx->tf_decay[2]);
}

// Starts the sums for a block by overwriting them, so it has to run before any reference is added.
// It packs rows at the block width whereas add_quadrant steps by the prediction's stride; the two
// line up only when that stride equals the width given here, such as 64 for luma.
template <class Ops, class Pixel>
inline void central(const MeContext *ctx, const UdPictureBufferDesc *input, const Pixel **src, uint32_t **accum,
                    uint16_t **count, uint32_t width, uint32_t height, uint32_t ss_x, uint32_t ss_y) {
    // The luma stride of the input also serves chroma, shifted by ss_x, so the chroma planes have
    // to be laid out with that proportional stride.
    const uint32_t stride = input->stride_y;
    Ops::central(src[0], stride, accum[0], count[0], width, height);
    if (!ctx->tf_chroma)
        return;
    for (int p = 1; p < 3; ++p)
        Ops::central(src[p], stride >> ss_x, accum[p], count[p], width >> ss_x, height >> ss_y);
}

// Turns the sums into samples, dividing by the total weight. The central picture's 1000 keeps that
// divisor from being 0. Example: a central sample 100 and a reference sample 110 of weight 500
// give sum 155000 and count 1500, and (155000 + 750) / 1500 = 103.
template <class Ops>
inline void final_pixels(const MeContext *ctx, uint8_t **dst, uint16_t **dst16, uint32_t **accum, uint16_t **count,
                         const uint32_t *stride, int32_t luma_offset, int32_t chroma_offset, uint16_t chroma_width,
                         uint16_t chroma_height, uint8_t is_highbd) {
    // The sample type is chosen per call: only dst16 is used for high bit depth and only dst
    // otherwise, so the other array may stay unset.
    auto plane = [&](int p, int32_t offset, uint32_t st, uint32_t w, uint32_t h) {
        if (is_highbd)
            Ops::divide(accum[p], count[p], dst16[p] + offset, st, w, h);
        else
            Ops::divide(accum[p], count[p], dst[p] + offset, st, w, h);
    };
    // Luma is written as a full 64x64 block, so its sums have to be complete for all four 32x32
    // blocks first.
    plane(0, luma_offset, stride[0], 64, 64);
    if (!ctx->tf_chroma)
        return;
    // Both chroma planes take stride[1] and the same offset; stride[2] is not read.
    plane(1, chroma_offset, stride[1], chroma_width, chroma_height);
    plane(2, chroma_offset, stride[1], chroma_width, chroma_height);
}

/* The sizes the level kernels serve: a 32x32 luma block with 16x16 chroma
 * blocks (4:2:0); other calls go to the scalar kernels. */
template <class Ops>
inline bool planewise_served(const MeContext *ctx, uint32_t bw, uint32_t bh, int32_t ss_x, int32_t ss_y) {
    // The subsampling counts only when chroma is filtered, so a luma-only call is served for any
    // chroma format.
    return bw == 32 && bh == 32 && (!ctx->tf_chroma || (ss_x == 1 && ss_y == 1));
}
/* Ops::serves(w, h): the blocks its sample loops take. */
template <class Ops>
inline bool central_served(const MeContext *ctx, uint32_t w, uint32_t h, uint32_t ss_x, uint32_t ss_y) {
    // Both the luma and the chroma size have to suit the sample loops, since one Ops type handles
    // every plane of the call.
    return Ops::serves(w, h) && (!ctx->tf_chroma || Ops::serves(w >> ss_x, h >> ss_y));
}
// The luma size is fixed at 64x64 to match final_pixels, which takes no luma size from its caller.
template <class Ops> inline bool final_served(const MeContext *ctx, uint32_t cw, uint32_t ch) {
    return Ops::serves(64, 64) && (!ctx->tf_chroma || Ops::serves(cw, ch));
}

} // namespace tf_walk
} // namespace ryx

/* The seven level kernels <name>_<level> on Ops; calls Ops does not serve go
 * to the scalar kernels. */
#define RYX_TF_LEVEL_KERNELS(Ops, level)                                                                            \
    void apply_filtering_central_##level(RYX_TF_CENTRAL_ARGS) {                                                     \
        if (!ryx::tf_walk::central_served<Ops>(ctx, width, height, ss_x, ss_y))                                     \
            return apply_filtering_central_c(ctx, input, src, accum, count, width, height, ss_x, ss_y);             \
        ryx::tf_walk::central<Ops>(ctx, input, src, accum, count, width, height, ss_x, ss_y);                       \
    }                                                                                                               \
    void apply_filtering_central_highbd_##level(RYX_TF_CENTRAL_HBD_ARGS) {                                          \
        if (!ryx::tf_walk::central_served<Ops>(ctx, width, height, ss_x, ss_y))                                     \
            return apply_filtering_central_highbd_c(ctx, input, src, accum, count, width, height, ss_x, ss_y);      \
        ryx::tf_walk::central<Ops>(ctx, input, src, accum, count, width, height, ss_x, ss_y);                       \
    }                                                                                                               \
    void ryx_av1_apply_temporal_filter_planewise_medium_##level(RYX_TF_PLANEWISE_ARGS) {                            \
        if (!ryx::tf_walk::planewise_served<Ops>(ctx, block_width, block_height, ss_x, ss_y))                       \
            return ryx_av1_apply_temporal_filter_planewise_medium_c(                                                \
                ctx, y_src, y_src_stride, y_pre, y_pre_stride, u_src, v_src, uv_src_stride, u_pre, v_pre,           \
                uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum, y_count, u_accum, u_count, v_accum,  \
                v_count);                                                                                           \
        ryx::tf_walk::planewise<Ops>(ctx, y_src, y_src_stride, y_pre, y_pre_stride, u_src, v_src, uv_src_stride,    \
                                     u_pre, v_pre, uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum,   \
                                     y_count, u_accum, u_count, v_accum, v_count, 0, 2, 0);                         \
    }                                                                                                               \
    void ryx_av1_apply_temporal_filter_planewise_medium_hbd_##level(RYX_TF_PLANEWISE_HBD_ARGS) {                    \
        if (!ryx::tf_walk::planewise_served<Ops>(ctx, block_width, block_height, ss_x, ss_y))                       \
            return ryx_av1_apply_temporal_filter_planewise_medium_hbd_c(                                            \
                ctx, y_src, y_src_stride, y_pre, y_pre_stride, u_src, v_src, uv_src_stride, u_pre, v_pre,           \
                uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum, y_count, u_accum, u_count, v_accum,  \
                v_count, bit_depth);                                                                                \
        ryx::tf_walk::planewise<Ops>(ctx, y_src, y_src_stride, y_pre, y_pre_stride, u_src, v_src, uv_src_stride,    \
                                     u_pre, v_pre, uv_pre_stride, block_width, block_height, ss_x, ss_y, y_accum,   \
                                     y_count, u_accum, u_count, v_accum, v_count, 4, 6,                             \
                                     2 * (int32_t)bit_depth - 16);                                                  \
    }                                                                                                               \
    void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_##level(RYX_TF_ZZ_ARGS) {                          \
        if (!ryx::tf_walk::planewise_served<Ops>(ctx, block_width, block_height, ss_x, ss_y))                       \
            return ryx_av1_apply_zz_based_temporal_filter_planewise_medium_c(                                       \
                ctx, y_pre, y_pre_stride, u_pre, v_pre, uv_pre_stride, block_width, block_height, ss_x, ss_y,       \
                y_accum, y_count, u_accum, u_count, v_accum, v_count);                                              \
        ryx::tf_walk::zz_based<Ops>(ctx, y_pre, y_pre_stride, u_pre, v_pre, uv_pre_stride, block_width,             \
                                    block_height, ss_x, ss_y, y_accum, y_count, u_accum, u_count, v_accum, v_count, \
                                    0, 2);                                                                          \
    }                                                                                                               \
    void ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_##level(RYX_TF_ZZ_HBD_ARGS) {                  \
        if (!ryx::tf_walk::planewise_served<Ops>(ctx, block_width, block_height, ss_x, ss_y))                       \
            return ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_c(                                   \
                ctx, y_pre, y_pre_stride, u_pre, v_pre, uv_pre_stride, block_width, block_height, ss_x, ss_y,       \
                y_accum, y_count, u_accum, u_count, v_accum, v_count, bit_depth);                                   \
        ryx::tf_walk::zz_based<Ops>(ctx, y_pre, y_pre_stride, u_pre, v_pre, uv_pre_stride, block_width,             \
                                    block_height, ss_x, ss_y, y_accum, y_count, u_accum, u_count, v_accum, v_count, \
                                    4, 6);                                                                          \
    }                                                                                                               \
    void get_final_filtered_pixels_##level(RYX_TF_FINAL_ARGS) {                                                     \
        if (!ryx::tf_walk::final_served<Ops>(ctx, chroma_width, chroma_height))                                     \
            return get_final_filtered_pixels_c(ctx, dst, dst16, accum, count, stride, luma_offset, chroma_offset,   \
                                               chroma_width, chroma_height, is_highbd);                             \
        ryx::tf_walk::final_pixels<Ops>(ctx, dst, dst16, accum, count, stride, luma_offset, chroma_offset,          \
                                        chroma_width, chroma_height, is_highbd);                                    \
    }

#endif
