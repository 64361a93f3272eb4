/*
 * Finds the motion of one 64x64 block against one reference and leaves the motion-compensated
 * prediction in the block's prediction buffers. tf_setup_me_block points the context at the source
 * pictures; the full-pel vectors and SADs of motion estimation must be in the context before
 * tf_block_motion refines them to sub-sample precision, chooses block sizes from 64x64 down to 8x8
 * and predicts with the result. tf_block_zero_motion does the same without a search. Vectors,
 * errors and split flags are handed on through MeContext. Searches use the prediction buffer as
 * scratch space, so each final prediction has to follow the searches that cover its area.
 */
#include "temporal_filter/temporal_filter_search.h"

#include <string.h>

#include "common/block_geometry.h"
#include "prediction/convolve_params.h"
#include "prediction/inter_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "temporal_filter/tf_warp_prediction.h"
#include "dsp/variance.h"

namespace {

// Start value of a search's error, replaced by the first candidate whose error is lower.
constexpr uint64_t kUnset = TF_ERROR_UNSET;

// Narrows both components to 16 bits, so callers must keep scaled vectors in that range. Units are
// 1/8 sample: a full-pel word with column 3 and row -2 becomes (24, -16).
inline Mv mv_of(int32_t x, int32_t y) {
    Mv m;
    m.x = (int16_t)x, m.y = (int16_t)y;
    return m;
}

/* Full-pel packed word (column low, row high) to 1/8 sample. */
inline Mv mv_of_fullpel_word(uint32_t w) { return mv_of((int16_t)(w & 0xFFFF) * 8, (int16_t)(w >> 16) * 8); }

/* Raster position (column, row) of a Z index. */
inline void z_position(uint32_t z, uint32_t *col, uint32_t *row) {
    // Even bits of z form the column and odd bits the row. Index 6 (binary 110) gives column 2 and
    // row 1, so as a 16x16 block it lies at (32, 16), inside quadrant 1.
    uint32_t c = 0, r = 0;
    for (uint32_t b = 0; b < 8; ++b) {
        c |= ((z >> (2 * b)) & 1) << b;
        r |= ((z >> (2 * b + 1)) & 1) << b;
    }
    *col = c, *row = r;
}

/* Distances of a size x size block at picture (x, y) to the picture edges, 1/8 sample. */
void set_edges(MacroBlockD *xd, const TfBlockBuffers *b, uint32_t x, uint32_t y, uint32_t size) {
    // The picture size is rounded up to a multiple of 8 and counted in units of 4 samples; each
    // unit is 32 eighths, hence the factor below. A width of 1918 becomes 480 units.
    const int32_t cols4 = (int32_t)((b->pic_width + 7) & ~7u) >> 2, rows4 = (int32_t)((b->pic_height + 7) & ~7u) >> 2;
    const int32_t s4    = (int32_t)size >> 2;
    xd->mb_to_top_edge    = -(int32_t)(y / 4) * 32;
    // Goes negative when the block reaches past the rounded picture. At height 1080 a 64x64 block
    // at y = 1024 gives (270 - 256 - 16) * 32 = -64, that is 8 samples beyond the edge.
    xd->mb_to_bottom_edge = (rows4 - (int32_t)(y / 4) - s4) * 32;
    xd->mb_to_left_edge   = -(int32_t)(x / 4) * 32;
    xd->mb_to_right_edge  = (cols4 - (int32_t)(x / 4) - s4) * 32;
}

// half_rows picks the kernel of the same width and half the height, to be used with doubled
// strides. Every 16-bit depth uses the 10-bit kernels, and any size other than 64, 32 or 16 gets
// the 8x8 one.
RyxVarianceFn variance_kernel(uint32_t size, bool half_rows, bool is16) {
    switch (size) {
    case 64:
        return is16 ? (half_rows ? ryx_aom_highbd_10_variance64x32 : ryx_aom_highbd_10_variance64x64)
                    : (half_rows ? ryx_aom_variance64x32 : ryx_aom_variance64x64);
    case 32:
        return is16 ? (half_rows ? ryx_aom_highbd_10_variance32x16 : ryx_aom_highbd_10_variance32x32)
                    : (half_rows ? ryx_aom_variance32x16 : ryx_aom_variance32x32);
    case 16:
        return is16 ? (half_rows ? ryx_aom_highbd_10_variance16x8 : ryx_aom_highbd_10_variance16x16)
                    : (half_rows ? ryx_aom_variance16x8 : ryx_aom_variance16x16);
    default:
        return is16 ? (half_rows ? ryx_aom_highbd_10_variance8x4 : ryx_aom_highbd_10_variance8x8)
                    : (half_rows ? ryx_aom_variance8x4 : ryx_aom_variance8x8);
    }
}

// The high bit depth variance kernels follow the libaom convention of taking a 16-bit address
// shifted right by one and shifting it back themselves. 16-bit samples lie at even addresses, so
// no bit is lost, but the returned pointer must never be dereferenced directly.
inline const uint8_t *halved(const uint16_t *p) { return (const uint8_t *)((uintptr_t)p >> 1); }

// Compares the source with whatever the prediction buffer holds now, so the candidate has to be
// predicted first. The result is the variance, which ignores a constant brightness offset; the sse
// output is unused.
uint64_t block_error(const TfBlockBuffers *b, const MeContext *ctx, uint32_t size, uint32_t ox, uint32_t oy,
                     bool is16) {
    const int32_t  s  = ctx->tf_ctrls.tf_error_row_shift ? 1 : 0;
    RyxVarianceFn  fn = variance_kernel(size, s != 0, is16);
    uint32_t       sse;
    uint32_t       v;
    // With the row shift on, doubled strides visit every second row, and the result is doubled at
    // the end to stay comparable with a full block: 500 over half the rows counts as 1000.
    const int32_t  ss = (int32_t)b->src_stride[0] << s, ps = (int32_t)b->pred_stride[0] << s;
    if (is16)
        v = fn(halved(b->src16[0] + (size_t)oy * b->src_stride[0] + ox), ss,
               halved(b->pred16[0] + (size_t)oy * b->pred_stride[0] + ox), ps, &sse);
    else
        v = fn(b->src[0] + (size_t)oy * b->src_stride[0] + ox, ss, b->pred[0] + (size_t)oy * b->pred_stride[0] + ox,
               ps, &sse);
    return (uint64_t)v << s;
}

// State of one block's search, carried from candidate to candidate.
struct SubpelSearch {
    const TfBlockBuffers *b;
    MeContext            *ctx;
    uint32_t              size, ox, oy; // block size and offset in the 64x64 block
    uint64_t              best;
    // Vector that gave best, in 1/8 sample; it starts as the full-pel vector.
    Mv                    mv;
};

// Predicts the block at base plus (dx, dy), measures it and keeps it if it is better. Each call
// overwrites the block's area of the prediction buffer, so after a search that area holds the last
// candidate tried, not the best one.
void subpel_candidate(SubpelSearch &s, uint8_t level, int32_t dx, int32_t dy, Mv base) {
    const TfPictureSettings &t = s.ctx->tf_ctrls;
    const bool               is16 = s.b->search_bit_depth > 8;
    // Level 2 and above tests only the horizontal and vertical neighbours, four per ring instead
    // of eight.
    if (level >= 2 && dx && dy)
        return;
    // An error of zero cannot be beaten, since a candidate must be strictly lower to win.
    if (s.best == 0)
        return;
    // Stops refining once the error per sample is below the factor, where 0 turns the test off.
    // For a 16x16 block and a factor of 2 the limit is 512, or 1024 with 16-bit samples.
    if (t.tf_subpel_exit_factor &&
        s.best < ((uint64_t)s.size * t.tf_subpel_exit_factor * s.size) << (is16 ? 1 : 0))
        return;
    const Mv   mv   = mv_of(base.x + dx, base.y + dy);
    const bool centre = dx == 0 && dy == 0;
    MacroBlockD xd{};
    MacroBlockD *pxd = &xd;
    set_edges(&xd, s.b, s.b->x + s.ox, s.b->y + s.oy, s.size);
    UdPictureBufferDesc pred{};
    // The descriptor holds byte pointers for either depth, so 16-bit planes are cast, while the
    // stride remains in samples.
    pred.plane_y  = is16 ? (uint8_t *)s.b->pred16[0] : s.b->pred[0];
    pred.stride_y = (uint16_t)s.b->pred_stride[0];
    const uint32_t filter = t.tf_bilinear_subpel ? BILINEAR : EIGHTTAP;
    const SequenceControlSet *scs = s.b->pcs->scs;
    ryx_aom_tf_inter_prediction(scs, &scs->sf_identity, pack_interp_filters(filter, filter), &pxd, mv,
                                (uint16_t)(s.b->x + s.ox), (uint16_t)(s.b->y + s.oy), (uint8_t)s.size,
                                (uint8_t)s.size, is16 ? &s.b->ref16 : s.b->ref_input, &pred, (uint16_t)s.ox,
                                (uint16_t)s.oy, s.b->search_bit_depth,
                                centre ? (int32_t)t.tf_error_row_shift : 0);
    const uint64_t e = block_error(s.b, s.ctx, s.size, s.ox, s.oy, is16);
    // On a tie the earlier candidate stays, which makes the result depend on the order of the
    // calls.
    if (e < s.best)
        s.best = e, s.mv = mv;
}

/* Sub-pel refinement from a full-pel MV (1/8 units), in rings of half, quarter and eighth samples. */
void subpel_search(MeContext *ctx, const TfBlockBuffers *b, uint32_t size, uint32_t ox, uint32_t oy, Mv start,
                   uint64_t *err, Mv *mv) {
    const TfPictureSettings &t = ctx->tf_ctrls;
    SubpelSearch             s{b, ctx, size, ox, oy, kUnset, start};
    // The unrefined vector is measured first, so the rings have a real error to beat and the
    // search can end here if it is already good enough.
    subpel_candidate(s, t.tf_subpel_half, 0, 0, s.mv);
    const uint8_t levels[3] = {t.tf_subpel_half, t.tf_subpel_quarter, t.tf_subpel_eighth};
    const int32_t steps[3]  = {4, 2, 1};
    for (int r = 0; r < 3; ++r) {
        if (!levels[r])
            continue;
        // The base is fixed for the whole ring although s.mv may change while it runs. From (24,
        // -16) the half ring tests 20 to 28 by -20 to -12; if (28, -16) wins, the quarter ring is
        // laid around it at a distance of 2.
        const Mv base = s.mv;
        for (int32_t dx : {-steps[r], 0, steps[r]})
            for (int32_t dy : {-steps[r], 0, steps[r]})
                if (dx || dy)
                    subpel_candidate(s, levels[r], dx, dy, base);
    }
    *err = s.best, *mv = s.mv;
}

const BlockGeometryTable *geometry_table(const SequenceControlSet *scs) {
    return build_block_geometry_table((int32_t)scs->block_geometry_mode);
}

/* Final prediction of a block (all planes with chroma filtering, else luma) at the sequence's depth. */
void predict_block(const MeContext *ctx, const TfBlockBuffers *b, uint32_t size, uint32_t ox, uint32_t oy, Mv mv) {
    const SequenceControlSet *scs  = b->pcs->scs;
    const bool                hbd  = b->bit_depth > 8;
    const BlockGeometryTable *tab  = geometry_table(scs);
    const BlockGeometry      *geom = get_block_geometry(
        tab, find_block_geometry_index(tab, ox, oy, size, scs->super_block_size == 128));
    MacroBlockD xd{};
    set_edges(&xd, b, b->x + ox, b->y + oy, size);
    MdBlock blk{};
    blk.mbd = &xd;
    BlockModeInfo mi{};
    // Minimal mode info for a single-reference block with an explicit vector. The reference
    // samples come from the picture passed to the call below.
    mi.pred_mode      = NEWMV;
    mi.ref_frame[0]   = LAST_FRAME;
    mi.ref_frame[1]   = NONE_FRAME;
    mi.interp_filters = pack_interp_filters(EIGHTTAP_SHARP, EIGHTTAP_SHARP);
    mi.mv[0]          = mv;
    UdPictureBufferDesc pred{};
    pred.plane_y   = hbd ? (uint8_t *)b->pred16[0] : b->pred[0];
    pred.plane_cb  = hbd ? (uint8_t *)b->pred16[1] : b->pred[1];
    pred.plane_cr  = hbd ? (uint8_t *)b->pred16[2] : b->pred[2];
    pred.stride_y  = (uint16_t)b->pred_stride[0];
    // Both chroma planes take the stride of plane 1.
    pred.stride_cb = pred.stride_cr = (uint16_t)b->pred_stride[1];
    const uint32_t mask = ctx->tf_chroma ? PICTURE_BUFFER_DESC_FULL_MASK : PICTURE_BUFFER_DESC_LUMA_MASK;
    ryx_aom_inter_prediction(scs, nullptr, &mi, nullptr, nullptr, &blk, geom, 0, 0, nullptr, nullptr, nullptr, nullptr,
                             hbd ? &b->ref16 : b->ref_input, nullptr, (uint16_t)(b->x + ox), (uint16_t)(b->y + oy),
                             &pred, (uint16_t)ox, (uint16_t)oy, mask, (uint8_t)b->bit_depth, (uint8_t)hbd);
}

/* Blocks first .. first + count - 1 (Z order) of one size, each from its full-pel MV. */
void search_blocks(MeContext *ctx, const TfBlockBuffers *b, uint32_t size, uint32_t first, uint32_t count,
                   const uint32_t *fullpel, uint64_t *err, Mv *mv) {
    // The Z index n addresses the full-pel vectors, errors and refined vectors alike, so entries
    // outside the range stay untouched.
    for (uint32_t n = first; n < first + count; ++n) {
        uint32_t c, r;
        z_position(n, &c, &r);
        subpel_search(ctx, b, size, size * c, size * r, mv_of_fullpel_word(fullpel[n]), &err[n], &mv[n]);
    }
}

// The split decision works on the low 32 bits of the errors, read as signed.
inline int32_t low32(uint64_t v) { return (int32_t)(uint32_t)v; }
// Multiplying as unsigned wraps modulo 2^32 where a signed product would be undefined: 300000000 *
// 8 becomes -1894967296.
inline int32_t wrap_mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

} // namespace

extern "C" {

void tf_setup_me_block(MeContext *ctx, PictureParentControlSet *ref, PictureParentControlSet *pcs,
                       const UdPictureBufferDesc *input, uint32_t block_row, uint32_t block_col, uint32_t ss_x,
                       uint32_t ss_y) {
    (void)input;
    // Only the reference may lack a wrapper, which leaves tf_ref_pa null; the filtered picture's
    // wrapper is dereferenced below and must exist.
    ctx->tf_ref_pa    = ref->pa_reference_picture_wrapper ? ref->pa_reference_picture_wrapper->payload : nullptr;
    ctx->me_type      = ME_TYPE_TF;
    ctx->hme_full_rows = 1;
    const PaReferenceObject *pa = (const PaReferenceObject *)pcs->pa_reference_picture_wrapper->payload;
    const uint32_t           x = 64 * block_col, y = 64 * block_row;
    // Adds the picture's origin so that (0, 0) is the first real sample rather than the start of
    // the padding.
    auto at = [](const UdPictureBufferDesc *p, uint32_t px, uint32_t py) {
        return p->plane_y + (size_t)(p->origin_y + py) * p->stride_y + p->origin_x + px;
    };
    ctx->src_ptr    = at(pa->input_padded_picture, x, y);
    ctx->src_stride = pa->input_padded_picture->stride_y;
    if (pa->quarter_downsampled_picture) {
        ctx->quarter_src_ptr    = at(pa->quarter_downsampled_picture, x >> ss_x, y >> ss_y);
        ctx->quarter_src_stride = pa->quarter_downsampled_picture->stride_y;
    }
    if (pa->sixteenth_downsampled_picture) {
        // This picture is a quarter of the size in each direction, so block row 1, column 2 at
        // (128, 64) starts at (32, 16).
        ctx->sixteenth_src_ptr    = at(pa->sixteenth_downsampled_picture, x / 4, y / 4);
        ctx->sixteenth_src_stride = pa->sixteenth_downsampled_picture->stride_y;
    }
}

// Always scales from the stored base, so repeated calls do not accumulate. A nonzero mode doubles
// the minimum area's sides and quadruples the maximum's: a base of 32, 16, 96, 64 becomes 64, 32,
// 384, 256.
void tf_set_hme_l0_area(MeContext *ctx, uint32_t mode) {
    const uint16_t *a = ctx->hme_l0_sa_base;
    const uint16_t  m = mode ? 2 : 1, n = mode ? 4 : 1;
    ctx->hme_l0_sa_min_w = (uint16_t)(a[0] * m), ctx->hme_l0_sa_min_h = (uint16_t)(a[1] * m);
    ctx->hme_l0_sa_max_w = (uint16_t)(a[2] * n), ctx->hme_l0_sa_max_h = (uint16_t)(a[3] * n);
}

// True when the 64x64 SAD exceeds the sum of the four 32x32 SADs by less than tf_me_exit_th
// percent. With 1040 against 1000 the excess is 4, which passes a threshold of 5 but not one of 4.
// Raising both values to at least 1 avoids dividing by zero.
int32_t tf_prefer_64x64(const MeContext *ctx) {
    uint32_t s = 0;
    for (int q = 0; q < 4; ++q) s += ctx->cur_sad_32x32[q];
    const int64_t s1 = s > 1 ? s : 1, t1 = *ctx->cur_sad_64x64 > 1 ? *ctx->cur_sad_64x64 : 1;
    return ((t1 - s1) * 100) / s1 < ctx->tf_me_exit_th;
}

uint64_t tf_block_error(const TfBlockBuffers *b, const MeContext *ctx, uint32_t size, uint32_t ox, uint32_t oy) {
    return block_error(b, ctx, size, ox, oy, b->search_bit_depth > 8);
}

void tf_search_64x64(MeContext *ctx, const TfBlockBuffers *b) {
    const MeRefSearchState &st = ctx->ref_state[0][0];
    // At threshold 255 the search starts from the HME vector and does not read the 64x64 motion
    // estimation result; otherwise it starts from that result.
    const Mv start = ctx->tf_me_exit_th == 255 ? mv_of(st.hme_mv_x * 8, st.hme_mv_y * 8)
                                               : mv_of_fullpel_word(*ctx->cur_mv_64x64);
    subpel_search(ctx, b, 64, 0, 0, start, &ctx->tf_err_64x64, &ctx->tf_mv_64x64);
}

void tf_search_32x32(MeContext *ctx, const TfBlockBuffers *b) {
    // The caller selects the quadrant through tf_quadrant: bit 0 is the column, bit 1 the row.
    const uint32_t q = ctx->tf_quadrant;
    subpel_search(ctx, b, 32, 32 * (q & 1), 32 * (q >> 1), mv_of_fullpel_word(ctx->cur_mv_32x32[q]),
                  &ctx->tf_err_32x32[q], &ctx->tf_mv_32x32[q]);
}

void tf_search_16x16(MeContext *ctx, const TfBlockBuffers *b, uint32_t q) {
    // Quadrant q owns the four consecutive Z indexes from 4 * q; for 8x8 blocks it owns sixteen
    // from 16 * q.
    search_blocks(ctx, b, 16, 4 * q, 4, ctx->cur_mv_16x16, ctx->tf_err_16x16, ctx->tf_mv_16x16);
}

void tf_search_8x8(MeContext *ctx, const TfBlockBuffers *b, uint32_t q) {
    search_blocks(ctx, b, 8, 16 * q, 16, ctx->cur_mv_8x8, ctx->tf_err_8x8, ctx->tf_mv_8x8);
}

// Gives the four quadrants the 64x64 vector and their own share of the error. Must follow
// tf_predict_64x64, because the errors are measured on the final prediction, at the sequence depth
// and not the search depth.
void tf_errors_from_64x64(MeContext *ctx, const TfBlockBuffers *b) {
    memset(ctx->tf_split_32x32, 0, sizeof(ctx->tf_split_32x32));
    memset(ctx->tf_split_16x16, 0, sizeof(ctx->tf_split_16x16));
    for (uint32_t q = 0; q < 4; ++q) {
        ctx->tf_quadrant    = q;
        ctx->tf_mv_32x32[q] = ctx->tf_mv_64x64;
        ctx->tf_err_32x32[q] = block_error(b, ctx, 32, 32 * (q & 1), 32 * (q >> 1), b->bit_depth > 8);
    }
}

// Decides bottom-up: first whether each 16x16 block splits into 8x8, then whether the quadrant
// splits into 16x16. Needs the errors of those sizes from the searches.
void tf_split_decision(MeContext *ctx, uint32_t q) {
    const int32_t e32 = low32(ctx->tf_err_32x32[q]);
    if (e32 == (int32_t)kUnset) {
        ctx->tf_split_32x32[q] = 0;
        for (uint32_t n = 4 * q; n < 4 * q + 4; ++n) ctx->tf_split_16x16[n] = 0;
    }
    int32_t sum16 = 0;
    for (uint32_t n = 4 * q; n < 4 * q + 4; ++n) {
        int32_t e16 = low32(ctx->tf_err_16x16[n]);
        if (ctx->tf_ctrls.tf_enable_8x8) {
            int32_t s8 = 0;
            for (uint32_t k = 4 * n; k < 4 * n + 4; ++k) s8 = (int32_t)((uint32_t)s8 + (uint32_t)low32(ctx->tf_err_8x8[k]));
            // Splitting requires the 8x8 errors to be at most half the 16x16 error: with a sum of
            // 200 an error of 400 splits (3200 >= 3200) and 399 does not.
            if (wrap_mul(e16, 8) >= wrap_mul(s8, 16)) {
                ctx->tf_split_16x16[n] = 1;
                // The lower sum replaces the 16x16 error, so the quadrant's decision and later
                // readers see the error of the partition actually chosen.
                ctx->tf_err_16x16[n]   = (uint64_t)(int64_t)s8;
                e16                    = s8;
            } else {
                ctx->tf_split_16x16[n] = 0;
            }
        } else {
            ctx->tf_split_16x16[n] = 0;
        }
        sum16 = (int32_t)((uint32_t)sum16 + (uint32_t)e16);
    }
    // Favours the larger block slightly: for a 16x16 sum of 700 the quadrant splits from a 32x32
    // error of 800 (11200 >= 11200), not at 799.
    ctx->tf_split_32x32[q] = wrap_mul(e32, 14) >= wrap_mul(sum16, 16) ? 1 : 0;
}

void tf_predict_64x64(const MeContext *ctx, const TfBlockBuffers *b) { predict_block(ctx, b, 64, 0, 0, ctx->tf_mv_64x64); }

// Follows the split flags down and predicts each resulting block once, so together they fill the
// whole quadrant. The flags and the vectors of the chosen sizes must be set.
void tf_predict_quadrant(const MeContext *ctx, const TfBlockBuffers *b, uint32_t q) {
    const uint32_t qx = 32 * (q & 1), qy = 32 * (q >> 1);
    if (!ctx->tf_split_32x32[q]) {
        predict_block(ctx, b, 32, qx, qy, ctx->tf_mv_32x32[q]);
        return;
    }
    for (uint32_t n = 4 * q; n < 4 * q + 4; ++n) {
        uint32_t c, r;
        z_position(n, &c, &r);
        if (!ctx->tf_split_16x16[n]) {
            predict_block(ctx, b, 16, 16 * c, 16 * r, ctx->tf_mv_16x16[n]);
            continue;
        }
        // The children of Z index n are 4 * n to 4 * n + 3 at the next smaller size.
        for (uint32_t k = 4 * n; k < 4 * n + 4; ++k) {
            z_position(k, &c, &r);
            predict_block(ctx, b, 8, 8 * c, 8 * r, ctx->tf_mv_8x8[k]);
        }
    }
}

void tf_block_motion(MeContext *ctx, const TfBlockBuffers *b) {
    const uint8_t th = ctx->tf_me_exit_th;
    // 255 forces a single 64x64 block, 0 disables the shortcut, and values in between let the SADs
    // decide.
    const bool    use64 = th == 255 || (th != 0 && tf_prefer_64x64(ctx));
    tf_search_64x64(ctx, b);
    if (use64) {
        tf_predict_64x64(ctx, b);
        tf_errors_from_64x64(ctx, b);
        return;
    }
    for (uint32_t q = 0; q < 4; ++q) {
        ctx->tf_quadrant = q;
        tf_search_32x32(ctx, b);
    }
    const uint64_t sum32 = ctx->tf_err_32x32[0] + ctx->tf_err_32x32[1] + ctx->tf_err_32x32[2] + ctx->tf_err_32x32[3];
    // Keeps 64x64 while its error is below 8/7 of the 32x32 sum: for a sum of 7000, 7999 passes
    // (111986 < 112000) and 8000 does not. The second limit is 64 per sample over 4096 samples, so
    // a poor match goes on to smaller blocks even if 32x32 is no better.
    if (14 * ctx->tf_err_64x64 < 16 * sum32 && ctx->tf_err_64x64 < 262144) {
        tf_predict_64x64(ctx, b);
        tf_errors_from_64x64(ctx, b);
        return;
    }
    for (uint32_t q = 0; q < 4; ++q) {
        ctx->tf_quadrant = q;
        // A quadrant that already matches well skips the smaller searches. Its split flags must be
        // cleared here, as they could still hold the values of an earlier block.
        if (ctx->tf_err_32x32[q] < ctx->tf_ctrls.tf_subblock_search_th) {
            ctx->tf_split_32x32[q] = 0;
            for (uint32_t n = 4 * q; n < 4 * q + 4; ++n) ctx->tf_split_16x16[n] = 0;
        } else {
            tf_search_16x16(ctx, b, q);
            if (ctx->tf_ctrls.tf_enable_8x8)
                tf_search_8x8(ctx, b, q);
            tf_split_decision(ctx, q);
        }
        // Predicted only after the quadrant's own searches, which write to the same area; the
        // searches of later quadrants work in other areas and leave it intact.
        tf_predict_quadrant(ctx, b, q);
    }
}

// Uses the co-located block of the reference. The HME vector is cleared too, so that no motion
// from earlier work remains in the context, and tf_errors_from_64x64 copies the zero vector to the
// quadrants.
void tf_block_zero_motion(MeContext *ctx, const TfBlockBuffers *b) {
    ctx->ref_state[0][0].hme_mv_x = ctx->ref_state[0][0].hme_mv_y = 0;
    ctx->tf_mv_64x64.as_int                                          = 0;
    tf_predict_64x64(ctx, b);
    tf_errors_from_64x64(ctx, b);
    // The strength of deep filtering reads the block's own 64x64 error, never one left by other work.
    ctx->tf_err_64x64 = block_error(b, ctx, 64, 0, 0, b->bit_depth > 8);
}

} // extern "C"
