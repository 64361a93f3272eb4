/*
 * Deblocks reconstructed pictures in place and chooses the filter levels that control how strongly
 * it does so. A frame pass first builds per-level limits and a table of levels by plane, segment,
 * direction, reference and mode. It then walks superblocks in raster order, decides for each
 * transform edge whether and how long to filter, and calls a kernel that treats four samples along
 * the edge. Level choice either derives levels from the quantizer or searches them by filtering
 * the real reconstruction, measuring the squared error and restoring the plane from a trial copy.
 * Both halves share the picture's lf_params and lf_info, so levels and sharpness must be set
 * before a frame pass reads them.
 */
#include "filters/deblocking_filter.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "common/av1_common.h"
#include "common/block_geometry.h"
#include "common/definitions.h"
#include "prediction/inter_prediction.h"
#include "common/md_types.h"
#include "base/mem_utils.h"
#include "picture/pcs.h"
#include "picture/pic_buffer_desc.h"
#include "dsp/picture_copy.h"
#include "transform/quantize.h"
#include "picture/reference_object.h"
#include "dsp/residual.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"

// call_kernel picks among these sixteen by edge direction, filter length and sample storage. The
// names ending in _c defined further down share their argument lists and are the plain scalar form
// of the same filters.
RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_horizontal_4;
RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_horizontal_6;
RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_horizontal_8;
RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_horizontal_14;
RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_vertical_4;
RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_vertical_6;
RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_vertical_8;
RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_vertical_14;
RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_horizontal_4;
RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_horizontal_6;
RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_horizontal_8;
RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_horizontal_14;
RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_vertical_4;
RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_vertical_6;
RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_vertical_8;
RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_vertical_14;

namespace {

/* ---- Edge kernels ---- */

/* Filters the position whose q0 is at s; `across` steps over the edge. */
template <class S>
void filter_position(S *s, ptrdiff_t across, int32_t length, int32_t blimit, int32_t limit, int32_t thresh,
                     int32_t bd) {
    // All taps are copied before anything is written, because the outputs overwrite samples that
    // later outputs still need as inputs. p counts away from the edge on one side and q on the
    // other, and only the first `taps` entries are filled.
    int32_t p[7], q[7];
    const int32_t taps = length == 14 ? 7 : length == 8 ? 4 : length == 6 ? 3 : 2;
    for (int32_t k = 0; k < taps; ++k) {
        p[k] = s[-(k + 1) * across];
        q[k] = s[k * across];
    }
    // Thresholds are given on an 8-bit scale and are shifted up to the sample depth. At 10 bits sh
    // is 2, so a limit of 4 becomes 16; at 8 bits nothing changes, even when the samples are
    // stored in 16 bits.
    const int32_t sh = bd - 8;
    limit <<= sh;
    blimit <<= sh;
    thresh <<= sh;
    // Mask: neighbouring differences within the tap range of the filter mask.
    const int32_t mask_taps = length == 4 ? 2 : length == 6 ? 3 : 4;
    // A large step between neighbours on the same side is taken as picture detail, so the position
    // is left untouched. The return comes before any write, so a rejected position keeps its exact
    // samples.
    for (int32_t k = 1; k < mask_taps; ++k)
        if (abs(p[k] - p[k - 1]) > limit || abs(q[k] - q[k - 1]) > limit)
            return;
    // The step over the edge itself must also be small enough to be a coding artefact. With blimit
    // 72, flat sides and a step of 28 the sum is 56 + 14 = 70 and filtering goes on; a step of 30
    // gives 60 + 15 = 75 and the samples stay.
    if (abs(p[0] - q[0]) * 2 + abs(p[1] - q[1]) / 2 > blimit)
        return;
    const int32_t flat_tol = 1 << sh;
    // Tests that the samples from index `from` to `to` on both sides lie within one 8-bit step of
    // the sample next to the edge. The long smoothing filters are used only on such flat areas,
    // since they would blur texture.
    auto          flat_over = [&](int32_t from, int32_t to) {
        for (int32_t k = from; k <= to; ++k)
            if (abs(p[k] - p[0]) > flat_tol || abs(q[k] - q[0]) > flat_tol)
                return false;
        return true;
    };
    // The longest filter needs both the inner and the outer samples to be flat. If only the inner
    // ones are, control falls through to the 8-tap case below, and if neither holds, to the narrow
    // filter.
    if (length == 14 && flat_over(1, 3) && flat_over(4, 6)) {
        // 14-tap: p5..q5 from p6..q6, weights 1 except 2 at the centre.
        int32_t v[14];
        // Lays the samples out in spatial order, p6 at index 0 through p0 at 6, then q0 at 7
        // through q6 at 13, so that one loop can compute both sides.
        for (int32_t k = 0; k < 7; ++k) {
            v[6 - k] = p[k];
            v[7 + k] = q[k];
        }
        int32_t out[12];
        for (int32_t i = 1; i <= 12; ++i) {
            int32_t sum = 8;
            // Offsets beyond either end repeat p6 or q6. For i = 1, which yields p5, offsets -6 to
            // -1 all read p6 and give it weight 7; p5 and p4 get 2 each and p3, p2, p1, p0 and q0
            // get 1 each. The weights add up to 16, matching the shift by 4 with 8 as rounding.
            for (int32_t j = -6; j <= 6; ++j) sum += v[ryx_clamp(i + j, 0, 13)] * (abs(j) <= 1 ? 2 : 1);
            out[i - 1] = sum >> 4;
        }
        for (int32_t k = 0; k < 6; ++k) {
            s[-(k + 1) * across] = (S)out[5 - k];
            s[k * across]        = (S)out[6 + k];
        }
        return;
    }
    // A 14-sample edge also arrives here when its outer samples are not flat. Three samples change
    // on each side, p3 and q3 are only read, and the weights of each line add up to 8.
    if ((length == 8 || length == 14) && flat_over(1, 3)) {
        const int32_t p3 = p[3], p2 = p[2], p1 = p[1], p0 = p[0], q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
        s[-3 * across] = (S)((p3 + p3 + p3 + 2 * p2 + p1 + p0 + q0 + 4) >> 3);
        s[-2 * across] = (S)((p3 + p3 + p2 + 2 * p1 + p0 + q0 + q1 + 4) >> 3);
        s[-1 * across] = (S)((p3 + p2 + p1 + 2 * p0 + q0 + q1 + q2 + 4) >> 3);
        s[0]           = (S)((p2 + p1 + p0 + 2 * q0 + q1 + q2 + q3 + 4) >> 3);
        s[1 * across]  = (S)((p1 + p0 + q0 + 2 * q1 + q2 + q3 + q3 + 4) >> 3);
        s[2 * across]  = (S)((p0 + q0 + q1 + 2 * q2 + q3 + q3 + q3 + 4) >> 3);
        return;
    }
    // The 6-tap case changes two samples on each side and reads p2 and q2 only as outer support.
    // Lengths 8 and 14 never reach this test with success, so their fallback is the narrow filter.
    if (length == 6 && flat_over(1, 2)) {
        const int32_t p2 = p[2], p1 = p[1], p0 = p[0], q0 = q[0], q1 = q[1], q2 = q[2];
        s[-2 * across] = (S)((p2 * 3 + p1 * 2 + p0 * 2 + q0 + 4) >> 3);
        s[-1 * across] = (S)((p2 + p1 * 2 + p0 * 2 + q0 * 2 + q1 + 4) >> 3);
        s[0]           = (S)((p1 + p0 * 2 + q0 * 2 + q1 * 2 + q2 + 4) >> 3);
        s[1 * across]  = (S)((p0 + q0 * 2 + q1 * 2 + q2 * 3 + 4) >> 3);
        return;
    }
    // Narrow filter on the signed samples.
    const bool    hev  = abs(p[1] - p[0]) > thresh || abs(q[1] - q[0]) > thresh;
    const int32_t off  = 0x80 << sh;
    // Samples are centred around zero and each intermediate is clamped to the signed range of the
    // bit depth, -128 to 127 at 8 bits. Dropping a clamp would change the results and could push a
    // sample out of range when it is cast back to S.
    const int32_t lo   = -(1 << (bd - 1)), hi = (1 << (bd - 1)) - 1;
    auto          clip = [&](int32_t v) { return ryx_clamp(v, lo, hi); };
    const int32_t ps1 = p[1] - off, ps0 = p[0] - off, qs0 = q[0] - off, qs1 = q[1] - off;
    // With high variance next to the edge the outer difference joins the correction, and later
    // only p0 and q0 are changed. Otherwise the correction comes from the step over the edge
    // alone.
    int32_t       filter = hev ? clip(ps1 - qs1) : 0;
    filter               = clip(filter + 3 * (qs0 - ps0));
    // The two roundings differ by one so that the two sides do not both round the same way. For
    // samples 100, 100 | 110, 110 with thresh 0 the filter value is 30, f1 = 34 >> 3 = 4 and f2 =
    // 33 >> 3 = 4, so p0 becomes 104 and q0 becomes 106.
    const int32_t f1     = clip(filter + 4) >> 3;
    const int32_t f2     = clip(filter + 3) >> 3;
    s[0]                 = (S)(clip(qs0 - f1) + off);
    s[-across]           = (S)(clip(ps0 + f2) + off);
    // On smooth sides the second samples move by half the inner correction. In the example above f
    // = (4 + 1) >> 1 = 2, so the row ends as 102, 104 | 106, 108.
    if (!hev) {
        const int32_t f = (f1 + 1) >> 1;
        s[across]       = (S)(clip(qs1 - f) + off);
        s[-2 * across]  = (S)(clip(ps1 + f) + off);
    }
}

/* Four positions along the edge. */
template <class S>
void filter_edge(S *s, ptrdiff_t along, ptrdiff_t across, int32_t length, const uint8_t *blimit,
                 const uint8_t *limit, const uint8_t *thresh, int32_t bd) {
    // Each position takes its own mask and flatness decision, so neighbouring positions on one
    // edge can be filtered differently. Only the first byte of each threshold array is read here.
    for (int32_t i = 0; i < 4; ++i) filter_position(s + i * along, across, length, *blimit, *limit, *thresh, bd);
}

} // namespace

// A horizontal edge is walked with step 1 and crossed with step pitch; a vertical edge swaps the
// two. The plain variants fix the bit depth at 8, while the highbd ones take it from the caller
// together with 16-bit samples.
#define RYX_DEFINE_LPF(len)                                                                                       \
    extern "C" void ryx_aom_lpf_horizontal_##len##_c(RYX_LPF_ARGS) {                                             \
        filter_edge(s, 1, pitch, len, blimit, limit, thresh, 8);                                                  \
    }                                                                                                             \
    extern "C" void ryx_aom_lpf_vertical_##len##_c(RYX_LPF_ARGS) {                                               \
        filter_edge(s, pitch, 1, len, blimit, limit, thresh, 8);                                                  \
    }                                                                                                             \
    extern "C" void ryx_aom_highbd_lpf_horizontal_##len##_c(RYX_HBD_LPF_ARGS) {                                  \
        filter_edge(s, 1, pitch, len, blimit, limit, thresh, bd);                                                 \
    }                                                                                                             \
    extern "C" void ryx_aom_highbd_lpf_vertical_##len##_c(RYX_HBD_LPF_ARGS) {                                    \
        filter_edge(s, pitch, 1, len, blimit, limit, thresh, bd);                                                 \
    }
RYX_DEFINE_LPF(4)
RYX_DEFINE_LPF(6)
RYX_DEFINE_LPF(8)
RYX_DEFINE_LPF(14)
#undef RYX_DEFINE_LPF

/* ---- Tables ---- */

extern "C" void build_edge_limits(LoopFilterInfo *lfi, int32_t sharpness) {
    // Higher sharpness lowers the inner limit, and with it the edge limit that is derived from it.
    // Level 40 with sharpness 5 gives 40 >> 2 = 10, capped to 9 - 5 = 4, and an edge limit of 2 *
    // 42 + 4 = 88; with sharpness 0 the values are 40 and 124.
    for (int32_t lvl = 0; lvl < LF_LEVELS; ++lvl) {
        int32_t limit = lvl >> ((sharpness > 0) + (sharpness > 4));
        if (sharpness > 0 && limit > 9 - sharpness)
            limit = 9 - sharpness;
        // Level 0, and low levels after the shift, would otherwise give a limit of 0, which
        // rejects any position with the slightest difference between neighbours.
        if (limit < 1)
            limit = 1;
        // The edge kernels take thresholds up to 254; the levels give at most 193 and 63.
        assert(2 * (lvl + 2) + limit <= 254 && limit <= 254);
        // The whole array is filled with one value, so a kernel may load a full vector of
        // thresholds instead of a single byte.
        memset(lfi->lfthr[lvl].lim, limit, sizeof(lfi->lfthr[lvl].lim));
        memset(lfi->lfthr[lvl].mblim, 2 * (lvl + 2) + limit, sizeof(lfi->lfthr[lvl].mblim));
    }
}

// The high-variance thresholds are filled only here. The per-frame setup rebuilds just the two
// limits, so this must have run on the picture's lf_info before its first filter pass.
extern "C" void ryx_av1_loop_filter_init(PictureParentControlSet *ppcs) {
    LoopFilterInfo *lfi                          = &ppcs->lf_info;
    ppcs->lf_params.combine_vertical_horizontal = 1;
    build_edge_limits(lfi, ppcs->lf_params.loop_filter_sharpness);
    // The threshold grows by one for every 16 levels: 0 for levels 0 to 15 and 3 for levels 48 to
    // 63. It does not depend on sharpness.
    for (int32_t lvl = 0; lvl < LF_LEVELS; ++lvl)
        memset(lfi->lfthr[lvl].hev_thr, lvl >> 4, sizeof(lfi->lfthr[lvl].hev_thr));
}

namespace {

/* Segment feature of a plane and direction: alternative loop filter Y vertical, Y horizontal, Cb, Cr. */
const int32_t kSegLfFeature[3][2] = {{1, 2}, {3, 3}, {4, 4}};
// Index into delta_lf when separate deltas are signalled: luma has one for each direction, while
// each chroma plane uses one for both.
const int32_t kDeltaLfIndex[3][2]  = {{0, 1}, {2, 2}, {3, 3}};

// loop_filter_level holds luma vertical, luma horizontal, Cb and Cr in that order, which is why
// chroma plane 1 reads entry 2 and ignores the direction.
int32_t base_level(const LoopFilterParams *lf, int32_t plane, int32_t dir) {
    return plane == 0 ? lf->loop_filter_level[dir] : lf->loop_filter_level[plane + 1];
}

// The segment value is an offset added to the level, not a replacement, and the sum is clamped
// before the caller scales any reference or mode delta by it.
int32_t segment_level(const SegmentationParams *seg, int32_t segment, int32_t plane, int32_t dir, int32_t lvl) {
    const int32_t feature = kSegLfFeature[plane][dir];
    if (seg && seg->segmentation_enabled && seg->feature_enabled[segment][feature])
        lvl = ryx_clamp(lvl + seg->feature_data[segment][feature], 0, MAX_LOOP_FILTER);
    return lvl;
}

/* 0 for intra modes, GLOBALMV and GLOBAL_GLOBALMV; 1 for other inter modes. */
int32_t mode_class(uint32_t mode) { return mode >= 13 && mode != 15 && mode != 23; }

} // namespace

extern "C" void ryx_av1_loop_filter_frame_init(const LoopFilterParams *lf, const SegmentationParams *seg,
                                               LoopFilterInfo *lfi, int32_t plane_start, int32_t plane_end) {
    // The limits are rebuilt on every frame pass because sharpness may have changed since the last
    // one; they cover all levels, whichever planes are asked for.
    build_edge_limits(lfi, lf->loop_filter_sharpness);
    for (int32_t plane = plane_start; plane < plane_end; ++plane) {
        // Zero luma levels in both directions end the loop, so chroma gets no table either when
        // the range starts at luma. A range that starts at plane 1 does not run this test, which
        // lets chroma be tried on its own.
        if (plane == 0 && !lf->loop_filter_level[0] && !lf->loop_filter_level[1])
            break;
        // A skipped chroma plane keeps whatever table it had before. That is harmless only because
        // ryx_av1_loop_filter_sb skips the same plane on the same condition; keep the two in step.
        if ((plane == 1 && !lf->loop_filter_level[2]) || (plane == 2 && !lf->loop_filter_level[3]))
            continue;
        for (int32_t segment = 0; segment < LF_MAX_SEGMENTS; ++segment) {
            for (int32_t dir = 0; dir < 2; ++dir) {
                const int32_t lvl = segment_level(seg, segment, plane, dir, base_level(lf, plane, dir));
                // Without deltas each reference and mode entry holds the same level, so the lookup
                // needs no special case.
                if (!lf->mode_ref_delta_enabled) {
                    memset(lfi->lvl[plane][segment][dir], lvl, sizeof(lfi->lvl[plane][segment][dir]));
                    continue;
                }
                // Deltas count double from level 32 upwards. At level 40 the scale is 2, so a
                // reference delta of 1 gives 42, while at level 20 it gives 21.
                const int32_t scale                = 1 << (lvl >> 5);
                lfi->lvl[plane][segment][dir][0][0] = (uint8_t)ryx_clamp(lvl + lf->ref_deltas[0] * scale, 0,
                                                                         MAX_LOOP_FILTER);
                // Reference 0 is intra and takes no mode delta, so both mode classes hold the same
                // value.
                lfi->lvl[plane][segment][dir][0][1] = lfi->lvl[plane][segment][dir][0][0];
                for (int32_t ref = 1; ref < LF_REF_FRAMES; ++ref)
                    for (int32_t mode = 0; mode < LF_MODE_CLASSES; ++mode)
                        lfi->lvl[plane][segment][dir][ref][mode] = (uint8_t)ryx_clamp(
                            lvl + lf->ref_deltas[ref] * scale + lf->mode_deltas[mode] * scale, 0, MAX_LOOP_FILTER);
            }
        }
    }
}

// Returns the final level for one block. Without block-level deltas this is a plain table lookup,
// so ryx_av1_loop_filter_frame_init must have filled the plane's table first; with them the level
// is computed afresh in the same order as the table.
extern "C" uint8_t lf_level_with_deltas(const LoopFilterParams *lf, const SegmentationParams *seg,
                                        const LoopFilterInfo *lfi, const MbModeInfo *mi, int32_t plane,
                                        int32_t dir) {
    const int32_t segment = mi->segment_id & (LF_MAX_SEGMENTS - 1);
    // Reference values of zero or below are folded to entry 0, so a negative one cannot index in
    // front of the table.
    const int32_t ref     = mi->block_mi.ref_frame[0] > 0 ? mi->block_mi.ref_frame[0] : 0;
    const int32_t mode    = mode_class(mi->block_mi.pred_mode);
    if (!lf->delta_lf_present)
        return lfi->lvl[plane][segment][dir][ref][mode];
    const int32_t delta = lf->delta_lf[lf->delta_lf_multi ? kDeltaLfIndex[plane][dir] : 0];
    // The clamp here comes before the segment offset, which clamps again. Merging the two would
    // change the result: base 60 with delta 10 and segment offset -5 gives 63 - 5 = 58, not 63.
    int32_t       lvl   = ryx_clamp(delta + base_level(lf, plane, dir), 0, MAX_LOOP_FILTER);
    lvl                 = segment_level(seg, segment, plane, dir, lvl);
    if (lf->mode_ref_delta_enabled) {
        // The scale follows the level after the segment offset, as it does in the table, so that
        // both paths agree for a delta of zero.
        const int32_t scale = 1 << (lvl >> 5);
        lvl += lf->ref_deltas[ref] * scale;
        if (ref > 0)
            lvl += lf->mode_deltas[mode] * scale;
        lvl = ryx_clamp(lvl, 0, MAX_LOOP_FILTER);
    }
    return (uint8_t)lvl;
}

namespace {

/* ---- Edge decision and drivers ---- */

struct DeblockContext {
    // The context borrows these pointers from the picture for the length of one superblock call;
    // it owns none of them.
    PictureControlSet       *pcs;
    const LoopFilterParams  *lf;
    const SegmentationParams *seg;
    const LoopFilterInfo    *lfi;
    int32_t                  mi_rows;
    int32_t                  mi_cols;
    int32_t                  bd;
};

/* Square transform size (0 = 4 .. 4 = 64) across the edge of a block in a plane. */
int32_t lf_transform_size(const MbModeInfo *mi, int32_t plane, int32_t ss_x, int32_t ss_y, int32_t dir) {
    const BlockSize bsize = (BlockSize)mi->bsize;
    TxSize          tx;
    if (plane == 0) {
        tx                   = (TxSize)Max_Tx_Size_Rect[bsize];
        // A skipped inter block has no coded residual, so its transform depth is ignored and the
        // largest transform for the block size is used.
        const bool skip_inter = (mi->block_mi.flags & MI_FLAG_SKIP) && mi->block_mi.ref_frame[0] > 0;
        if (!skip_inter)
            for (int32_t d = 0; d < mi->block_mi.tx_depth; ++d) tx = (TxSize)Split_Tx_Size[tx];
    } else {
        // Chroma ignores tx_depth and derives its size from the subsampled block. A block size
        // with no valid chroma counterpart is treated as 4x4.
        const BlockSize plane_bsize = get_plane_block_size(bsize, ss_x, ss_y);
        tx                          = (TxSize)Max_Tx_Size_Rect[plane_bsize == BLOCK_INVALID ? BLOCK_4X4 : plane_bsize];
        tx                          = (TxSize)Adjusted_Tx_Size[tx]; // a 64-sample side deblocks as 32
    }
    // Width matters for vertical edges and height for horizontal ones. A 16x8 transform returns 2
    // for direction 0 and 1 for direction 1.
    return dir == 0 ? Tx_Width_Log2[tx] - 2 : Tx_Height_Log2[tx] - 2;
}

/* Decision for the position at plane sample (x, y); returns the transform size to advance by. */
int32_t edge_filter_params(const DeblockContext &c, const DeblockPlaneView &v, int32_t plane, int32_t x, int32_t y,
                           int32_t dir, EdgeFilterParams *out) {
    // Cleared first because several paths return early and the caller looks only at this field to
    // decide whether to filter. The other fields are valid only when it is nonzero.
    out->filter_length = 0;
    if (x >= v.width || y >= v.height)
        return 0;
    // Converts a plane sample position to the 4-sample mode grid in luma units. For subsampled
    // planes the odd row and column are chosen: chroma x = 4 gives (8 >> 2) | 1 = 3, the last of
    // the two luma columns it covers.
    const int32_t mi_row = (((y << v.ss_y) >> 2) | v.ss_y);
    const int32_t mi_col = (((x << v.ss_x) >> 2) | v.ss_x);
    if (mi_row >= c.mi_rows || mi_col >= c.mi_cols)
        return 0;
    MbModeInfo **grid = c.pcs->mi_grid_base;
    const int32_t stride = c.pcs->mi_stride;
    const MbModeInfo *mi = grid[mi_row * stride + mi_col];
    if (!mi)
        return 0;
    const int32_t ts    = lf_transform_size(mi, plane, v.ss_x, v.ss_y, dir);
    const int32_t coord = dir == 0 ? x : y;
    // Positions inside a transform are not edges. The size is still returned so that the caller
    // can step on.
    if (coord & ((4 << ts) - 1))
        return ts;
    const int32_t level = lf_level_with_deltas(c.lf, c.seg, c.lfi, mi, plane, dir);
    // The picture's left and top borders have no neighbour to filter against. This must stay ahead
    // of the lookup of prev, which would otherwise read in front of the grid row or column.
    if (coord == 0)
        return ts;
    // In a subsampled plane one 4-sample step equals two mode units, so the neighbour lies two
    // entries back and keeps the odd position chosen above.
    const MbModeInfo *prev = dir == 0 ? grid[mi_row * stride + mi_col - (1 << v.ss_x)]
                                      : grid[(mi_row - (1 << v.ss_y)) * stride + mi_col];
    if (!prev)
        return 0;
    const int32_t   pts         = lf_transform_size(prev, plane, v.ss_x, v.ss_y, dir);
    const int32_t   plevel      = lf_level_with_deltas(c.lf, c.seg, c.lfi, prev, plane, dir);
    const BlockSize plane_bsize = get_plane_block_size((BlockSize)mi->bsize, v.ss_x, v.ss_y);
    const int32_t   extent      = plane_bsize == BLOCK_INVALID ? 4
                 : dir == 0                                    ? Block_Width[plane_bsize]
                                                               : Block_Height[plane_bsize];
    const bool block_edge = coord % extent == 0;
    auto       skip_inter = [](const MbModeInfo *m) {
        return (m->block_mi.flags & MI_FLAG_SKIP) && m->block_mi.ref_frame[0] > 0;
    };
    // An edge needs a nonzero level on at least one side. Transform edges inside a block are left
    // alone when the block is skipped inter, because no residual was added there that could cause
    // a step; real block edges are still filtered.
    if ((level || plevel) && !(skip_inter(mi) && skip_inter(prev) && !block_edge)) {
        // The smaller transform of the two sides sets the length, so the filter does not reach
        // beyond the nearer transform. Luma sizes 8 against 32 give m = 1 and length 8; chroma
        // stops at 6 whatever the size.
        const int32_t m    = ts < pts ? ts : pts;
        out->filter_length = m == 0 ? 4 : plane ? 6 : m == 1 ? 8 : 14;
        // The current block's level wins, and the neighbour's is used only when the current one is
        // zero.
        const LoopFilterThresholds &t = c.lfi->lfthr[level ? level : plevel];
        out->lim                       = t.lim;
        out->mblim                     = t.mblim;
        out->hev_thr                   = t.hev_thr;
    }
    return ts;
}

void call_kernel(const DeblockContext &c, const DeblockPlaneView &v, int32_t x, int32_t y, int32_t dir,
                 const EdgeFilterParams &p) {
    // The offset counts samples, not bytes, so for 16-bit storage it must be added after the cast
    // of origin.
    const size_t  offset = (size_t)y * v.stride + x;
    const int32_t k      = p.filter_length == 4 ? 0 : p.filter_length == 6 ? 1 : p.filter_length == 8 ? 2 : 3;
    if (v.shift) {
        void (*const kernels[2][4])(RYX_HBD_LPF_ARGS) = {
            {ryx_aom_highbd_lpf_vertical_4, ryx_aom_highbd_lpf_vertical_6, ryx_aom_highbd_lpf_vertical_8,
             ryx_aom_highbd_lpf_vertical_14},
            {ryx_aom_highbd_lpf_horizontal_4, ryx_aom_highbd_lpf_horizontal_6, ryx_aom_highbd_lpf_horizontal_8,
             ryx_aom_highbd_lpf_horizontal_14}};
        // The bit depth is passed apart from the storage size: an 8-bit picture in the 16-bit
        // pipeline also comes this way, with bd 8.
        kernels[dir][k]((uint16_t *)v.origin + offset, v.stride, p.mblim, p.lim, p.hev_thr, c.bd);
    } else {
        void (*const kernels[2][4])(RYX_LPF_ARGS) = {
            {ryx_aom_lpf_vertical_4, ryx_aom_lpf_vertical_6, ryx_aom_lpf_vertical_8, ryx_aom_lpf_vertical_14},
            {ryx_aom_lpf_horizontal_4, ryx_aom_lpf_horizontal_6, ryx_aom_lpf_horizontal_8,
             ryx_aom_lpf_horizontal_14}};
        kernels[dir][k](v.origin + offset, v.stride, p.mblim, p.lim, p.hev_thr);
    }
}

/* Units of the superblock across (luma count before subsampling) limited at a super-resolved or resized edge. */
int32_t sb_units(const PictureParentControlSet *ppcs, int32_t start, int32_t coded, int32_t sb_size, int32_t ss) {
    const int32_t full = (sb_size >> 2) >> ss;
    // Only the last, partial superblock of a scaled picture is cut short, rounded up to whole
    // 4-sample units. A remainder of 20 luma samples gives 5 units in luma and, with ss = 1, (10 +
    // 3) >> 2 = 3 in chroma. Otherwise the full count is walked and edge_filter_params turns away
    // positions beyond the picture.
    const int32_t r    = coded % sb_size;
    if ((ppcs->superres_in_use || ppcs->resize_in_use) && r && start == coded - r)
        return ss ? ((((r + ss) >> ss) + 3) >> 2) : ((r + 3) >> 2);
    return full;
}

/* Edges of one direction of one plane of the superblock at (mi_row, mi_col). */
void deblock_plane_edges(const DeblockContext &c, const DeblockPlaneView &v, int32_t plane, int32_t mi_row,
                         int32_t mi_col, int32_t sb_size, int32_t dir) {
    const PictureParentControlSet *ppcs = c.pcs->ppcs;
    const AV1Common               *cm   = ppcs->av1_cm;
    const int32_t units_x = sb_units(ppcs, mi_col * 4, cm->frame_width, sb_size, v.ss_x);
    const int32_t units_y = sb_units(ppcs, mi_row * 4, cm->frame_height, sb_size, v.ss_y);
    const int32_t x0      = (mi_col * 4) >> v.ss_x;
    const int32_t y0      = (mi_row * 4) >> v.ss_y;
    // Vertical edges: rows of units, stepping across by transform widths; horizontal edges: columns, stepping
    // down by transform heights.
    const int32_t lines = dir == 0 ? units_y : units_x, along = dir == 0 ? units_x : units_y;
    EdgeFilterParams p;
    for (int32_t l = 0; l < lines; ++l) {
        // Each line of units is walked on its own, since transform sizes may differ from one line
        // to the next. A return value of 0 still moves on by one unit, so positions outside the
        // picture cannot stall the loop.
        for (int32_t u = 0; u < along;) {
            const int32_t x  = x0 + (dir == 0 ? u : l) * 4, y = y0 + (dir == 0 ? l : u) * 4;
            const int32_t ts = edge_filter_params(c, v, plane, x, y, dir, &p);
            if (p.filter_length)
                call_kernel(c, v, x, y, dir, p);
            u += 1 << ts;
        }
    }
}

bool recon_is_16bit(const SequenceControlSet *scs) { return scs->is_16bit_pipeline || scs->encoder_bit_depth > 8; }

/* Plane view of the reconstruction (the superblock pointer is set per superblock). */
DeblockPlaneView plane_view(const UdPictureBufferDesc *recon, const PictureControlSet *pcs, int32_t plane) {
    const SequenceControlSet *scs = pcs->scs;
    const AV1Common          *cm  = pcs->ppcs->av1_cm;
    DeblockPlaneView          v{};
    v.shift           = recon_is_16bit(scs) ? 1 : 0;
    v.ss_x            = plane ? cm->subsampling_x : 0;
    v.ss_y            = plane ? cm->subsampling_y : 0;
    v.stride          = plane == 0 ? recon->stride_y : plane == 1 ? recon->stride_cb : recon->stride_cr;
    uint8_t *buf      = plane == 0 ? recon->plane_y : plane == 1 ? recon->plane_cb : recon->plane_cr;
    // Skips the padding around the picture, so that plane coordinate (0, 0) is the first visible
    // sample. The offset is counted in samples and doubled by the shift for 16-bit storage.
    const size_t off  = (size_t)(recon->origin_y >> v.ss_y) * v.stride + (recon->origin_x >> v.ss_x);
    v.origin          = buf + (off << v.shift);
    // The last chroma column and row of an odd-sized picture are filtered like any other.
    v.width  = (cm->frame_width + v.ss_x) >> v.ss_x;
    v.height = (cm->frame_height + v.ss_y) >> v.ss_y;
    return v;
}

DeblockContext make_context(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    DeblockContext           c;
    c.pcs     = pcs;
    c.lf      = &ppcs->lf_params;
    c.seg     = &ppcs->segmentation_params;
    c.lfi     = &ppcs->lf_info;
    c.mi_rows = ppcs->av1_cm->mi_rows;
    c.mi_cols = ppcs->av1_cm->mi_cols;
    // This is the depth of the content and not of the storage, because the kernels scale their
    // thresholds by it.
    c.bd      = (int32_t)pcs->scs->encoder_bit_depth;
    return c;
}

// Luma always passes here because its two direction levels are tested together by the caller.
bool plane_filtered(const LoopFilterParams *lf, int32_t plane) {
    return plane == 0 ? true : plane == 1 ? lf->loop_filter_level[2] != 0 : lf->loop_filter_level[3] != 0;
}

} // namespace

extern "C" void ryx_av1_loop_filter_sb(UdPictureBufferDesc *recon, PictureControlSet *pcs, int32_t mi_row,
                                       int32_t mi_col, int32_t plane_start, int32_t plane_end, uint8_t last_col) {
    const DeblockContext c       = make_context(pcs);
    const int32_t        sb_size = (int32_t)pcs->scs->super_block_size;
    const int32_t        sb_mi   = sb_size >> 2;
    for (int32_t plane = plane_start; plane < plane_end && plane < 3; ++plane) {
        // Zero luma levels also switch chroma off when the range starts at luma, matching the
        // table setup.
        if (plane == 0 && !c.lf->loop_filter_level[0] && !c.lf->loop_filter_level[1])
            break;
        if (!plane_filtered(c.lf, plane))
            continue;
        const DeblockPlaneView v = plane_view(recon, pcs, plane);
        // Vertical edges go first, and the horizontal edges follow one superblock behind.
        // Filtering this superblock's left edge still changes samples in the right part of its
        // left neighbour, so the neighbour's horizontal edges must wait until now to see final
        // input.
        deblock_plane_edges(c, v, plane, mi_row, mi_col, sb_size, 0);
        if (mi_col - sb_mi >= 0)
            deblock_plane_edges(c, v, plane, mi_row, mi_col - sb_mi, sb_size, 1);
        // The last superblock of a row has no right neighbour to trigger its horizontal edges, so
        // they are done at once. Without this the right end of each row would be filtered in one
        // direction only.
        if (last_col)
            deblock_plane_edges(c, v, plane, mi_row, mi_col, sb_size, 1);
    }
}

extern "C" void ryx_av1_loop_filter_frame(UdPictureBufferDesc *recon, PictureControlSet *pcs, int32_t plane_start,
                                          int32_t plane_end) {
    PictureParentControlSet *ppcs    = pcs->ppcs;
    const int32_t            sb_log2 = (int32_t)ryx_log2f(pcs->scs->super_block_size);
    const int32_t            sb_size = 1 << sb_log2;
    // Tables come before any superblock, as every edge decision reads them.
    ryx_av1_loop_filter_frame_init(&ppcs->lf_params, &ppcs->segmentation_params, &ppcs->lf_info, plane_start,
                                   plane_end);
    const AV1Common *cm      = ppcs->av1_cm;
    const int32_t    sb_rows = (cm->frame_height + sb_size - 1) >> sb_log2;
    const int32_t    sb_cols = (cm->frame_width + sb_size - 1) >> sb_log2;
    // Raster order is needed: a superblock's vertical pass must come before the horizontal pass
    // over its left neighbour, and the top edge of each row reads samples that the row above has
    // finished.
    for (int32_t r = 0; r < sb_rows; ++r)
        for (int32_t col = 0; col < sb_cols; ++col)
            ryx_av1_loop_filter_sb(recon, pcs, (r * sb_size) >> 2, (col * sb_size) >> 2, plane_start, plane_end,
                                   col == sb_cols - 1);
}

/* ---------------- Level choice ---------------- */

namespace {

/* [zero-filter level][input resolution class]: ME distortion below which deblocking is not expected to pay. */
const uint32_t kZeroFilterThreshold[4][7] = {{0, 0, 0, 0, 0, 0, 0},
                                             {100, 200, 500, 800, 1000, 1000, 1000},
                                             {900, 1000, 2000, 3000, 4000, 4000, 4000},
                                             {6000, 7000, 8000, 9000, 10000, 10000, 10000}};

/* The reference objects of the picture's single references (LAST .. ALTREF). */
int32_t single_references(PictureControlSet *pcs, const ReferenceObject **refs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    int32_t                        n    = 0;
    // Types 1 to 4 map to list 0, entries 0 to 3, and types 5 to 7 to list 1, entries 0 to 2.
    // Slots without a picture are skipped, so the result may be shorter than the type list.
    // Callers provide room for seven pointers, which relies on no type being repeated.
    for (int32_t i = 0; i < ppcs->tot_ref_frame_types; ++i) {
        const int32_t t = ppcs->ref_frame_type_arr[i];
        if (t < 1 || t > 7)
            continue; // compound pairs name references already counted
        const int32_t list = t <= 4 ? 0 : 1, idx = t <= 4 ? t - 1 : t - 5;
        const ObjectWrapper *w = pcs->ref_pic_ptr_array[list][idx];
        if (w && w->payload)
            refs[n++] = (const ReferenceObject *)w->payload;
    }
    return n;
}

bool has_references(const PictureControlSet *pcs) { return pcs->ppcs->tot_ref_frame_types > 0; }

uint64_t plane_sse(const UdPictureBufferDesc *source, const UdPictureBufferDesc *recon, int32_t plane, int32_t width,
                   int32_t height, bool is16) {
    // Chroma is taken as halved in both directions.
    const int32_t ss     = plane ? 1 : 0;
    const int32_t s_str  = plane == 0 ? source->stride_y : plane == 1 ? source->stride_cb : source->stride_cr;
    const int32_t r_str  = plane == 0 ? recon->stride_y : plane == 1 ? recon->stride_cb : recon->stride_cr;
    const uint8_t *s     = plane == 0 ? source->plane_y : plane == 1 ? source->plane_cb : source->plane_cr;
    const uint8_t *r     = plane == 0 ? recon->plane_y : plane == 1 ? recon->plane_cb : recon->plane_cr;
    const uint32_t s_off = (uint32_t)((source->origin_y >> ss) * s_str + (source->origin_x >> ss));
    const int32_t  r_off = (recon->origin_y >> ss) * r_str + (recon->origin_x >> ss);
    // Offsets and strides are in samples for both kernels, so the same numbers serve either
    // storage. Source and reconstruction must use the same sample size, as one flag selects the
    // kernel for both.
    if (is16)
        return ryx_full_distortion_kernel16_bits((const uint16_t *)s, s_off, (uint32_t)s_str, (const uint16_t *)r, r_off,
                                                 (uint32_t)r_str, (uint32_t)width, (uint32_t)height);
    return ryx_spatial_full_distortion_kernel(s, s_off, (uint32_t)s_str, r, r_off, (uint32_t)r_str, (uint32_t)width,
                                              (uint32_t)height);
}

/* SSE of a plane against the source the caller measures with, over the coded area. */
uint64_t trial_distortion(const UdPictureBufferDesc *source, const UdPictureBufferDesc *recon,
                          const PictureControlSet *pcs, int32_t plane) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const bool                     is16 = recon_is_16bit(pcs->scs);
    const int32_t w = plane ? ppcs->aligned_width >> 1 : ppcs->aligned_width;
    const int32_t h = plane ? ppcs->aligned_height >> 1 : ppcs->aligned_height;
    return plane_sse(source, recon, plane, w, h, is16);
}

/* Samples of one plane's visible area rounded up to multiples of 8, each descriptor with its own layout. */
void copy_lf_trial_picture(const UdPictureBufferDesc *from, UdPictureBufferDesc *to, const PictureControlSet *pcs,
                           int32_t plane) {
    const AV1Common *cm    = pcs->ppcs->av1_cm;
    const int32_t    bytes = recon_is_16bit(pcs->scs) ? 2 : 1;
    const int32_t    ss    = plane ? 1 : 0;
    // Rounding up to 8 makes the copy cover samples that filtering can change beyond the visible
    // edge. With a width of 17 a 14-tap edge at x = 16 changes samples up to 21, and the copy
    // reaches 23.
    const int32_t    w     = ((cm->frame_width + 7) & ~7) >> ss, h = ((cm->frame_height + 7) & ~7) >> ss;
    const int32_t    fs    = plane == 0 ? from->stride_y : plane == 1 ? from->stride_cb : from->stride_cr;
    const int32_t    ts    = plane == 0 ? to->stride_y : plane == 1 ? to->stride_cb : to->stride_cr;
    const uint8_t   *f     = plane == 0 ? from->plane_y : plane == 1 ? from->plane_cb : from->plane_cr;
    uint8_t         *t     = plane == 0 ? to->plane_y : plane == 1 ? to->plane_cb : to->plane_cr;
    // Each side uses its own origin and stride, so the two pictures may differ in padding.
    f += (size_t)((from->origin_y >> ss) * fs + (from->origin_x >> ss)) * bytes;
    t += (size_t)((to->origin_y >> ss) * ts + (to->origin_x >> ss)) * bytes;
    for (int32_t y = 0; y < h; ++y) ryx_memcpy(t + (size_t)y * ts * bytes, f + (size_t)y * fs * bytes, (size_t)w * bytes);
}

struct LfSearch {
    UdPictureBufferDesc *source;
    UdPictureBufferDesc *trial;
    UdPictureBufferDesc *recon;
    PictureControlSet   *pcs;
};

// Filters the real reconstruction at one level, measures it and puts the unfiltered plane back, so
// each trial starts from the same samples. The trial picture must already hold the unfiltered
// plane. The tried level stays in lf_params afterwards; the caller has to write the final one.
int64_t try_filter_frame(const LfSearch &s, int32_t level, int32_t plane, int32_t dir) {
    LoopFilterParams *lf = &s.pcs->ppcs->lf_params;
    if (plane == 0) {
        if (dir == 0 || dir == 2)
            lf->loop_filter_level[0] = level;
        if (dir == 1 || dir == 2)
            lf->loop_filter_level[1] = level;
    } else {
        lf->loop_filter_level[plane + 1] = level;
    }
    ryx_av1_loop_filter_frame(s.recon, s.pcs, plane, plane + 1);
    const int64_t err = (int64_t)trial_distortion(s.source, s.recon, s.pcs, plane);
    const bool filtered = plane == 0 ? (lf->loop_filter_level[0] || lf->loop_filter_level[1])
                                     : lf->loop_filter_level[plane + 1] != 0;
    // With a zero level nothing was changed, so the copy back is saved.
    if (filtered)
        copy_lf_trial_picture(s.trial, s.recon, s.pcs, plane);
    return err;
}

// Searches from the start level in shrinking steps and returns the level with the least error,
// leaning towards weaker filtering. Direction 2 gives both luma directions one shared level;
// chroma ignores the direction.
int32_t search_filter_level(const LfSearch &s, const int32_t start_levels[4], double *cost, int32_t plane,
                            int32_t dir) {
    PictureControlSet *pcs = s.pcs;
    int32_t            start;
    if (plane == 0)
        start = dir == 2 ? (start_levels[0] + start_levels[1] + 1) >> 1 : start_levels[dir];
    else if (plane == 1 || plane == 2)
        start = start_levels[plane + 1];
    else
        return 0;
    start        = ryx_clamp(start, 0, MAX_LOOP_FILTER);
    // The first step grows with the start level: 4 below 16, and a quarter of it above, so a start
    // of 40 probes 30 and 50 first.
    int32_t step = start < 16 ? 4 : start / 4;
    int64_t err[LF_LEVELS];
    // A value of -1 marks levels not tried yet. Since each trial filters and measures a whole
    // plane, no level is tried twice.
    for (int64_t &e : err) e = -1;
    // Saves the unfiltered plane before the first trial, which would otherwise have nothing to
    // restore from.
    copy_lf_trial_picture(s.recon, s.trial, pcs, plane);
    err[start]               = try_filter_frame(s, start, plane, dir);
    int32_t best = start, mid = start, travel = 0, unchanged = 0;
    int64_t best_err         = err[start];
    const uint8_t convergence = pcs->ppcs->dlf_ctrls.dlf_early_exit_convergence;
    while (step > 0) {
        const int32_t high = mid + step < MAX_LOOP_FILTER ? mid + step : MAX_LOOP_FILTER;
        const int32_t low  = mid - step > 0 ? mid - step : 0;
        // The margin favours lower levels and grows with the step and the current level. For an
        // error of 1000000 at level 16 and step 4 it is (1000000 >> 13) * 4 = 488, then halved to
        // 244 unless only 4x4 transforms are used.
        int64_t       bias = (best_err >> (15 - mid / 8)) * step;
        if (pcs->ppcs->frm_hdr.tx_mode != ONLY_4X4)
            bias >>= 1;
        // After a move, travel limits the next probe to the same direction, since the level just
        // left is already known to be worse. Zero probes both sides.
        if (travel <= 0 && low != mid) {
            if (err[low] < 0)
                err[low] = try_filter_frame(s, low, plane, dir);
            // A lower level wins even when its error is slightly larger, within the margin.
            // best_err then keeps the smaller value, so a run of small losses cannot add up.
            if (err[low] < best_err + bias) {
                best     = low;
                best_err = err[low] < best_err ? err[low] : best_err;
            }
        }
        if (travel >= 0 && high != mid) {
            if (err[high] < 0)
                err[high] = try_filter_frame(s, high, plane, dir);
            // A higher level must beat the best error by more than the margin.
            if (err[high] < best_err - bias) {
                best     = high;
                best_err = err[high];
            }
        }
        if (best == mid) {
            ++unchanged;
            // Halving the step ends the search once it reaches 0. The early exit stops sooner,
            // after the given number of rounds without a move; a convergence value of 0 never
            // matches, because unchanged is at least 1 here.
            step   = unchanged == convergence ? 0 : step >> 1;
            travel = 0;
        } else {
            travel = best < mid ? -1 : 1;
            mid    = best;
        }
    }
    if (plane == 0) {
        // The unfiltered error is known only if level 0 was among the trials; otherwise the stored
        // value is left as it was.
        if (err[0] >= 0)
            pcs->dlf_unfiltered_distortion = err[0];
        if (err[best] >= 0)
            pcs->dlf_filtered_distortion = err[best];
    }
    if (cost)
        *cost = (double)err[best];
    return best;
}

} // namespace

extern "C" void lf_skip_decision(PictureControlSet *pcs, uint16_t min_ref_gain, uint8_t *luma_allowed,
                                 uint8_t *chroma_allowed) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    *luma_allowed = *chroma_allowed = 1;
    if (ppcs->slice_type == 1)
        return;
    const uint32_t layer = ppcs->temporal_layer_index;
    const uint32_t res   = ppcs->input_resolution < 7 ? ppcs->input_resolution : 6;
    // The threshold rises with the temporal layer: row 2, resolution class 1 and layer 1 give 2 *
    // 1000 = 2000. Row 0 is all zeros and turns the test off.
    const uint32_t T     = (layer + 1) * kZeroFilterThreshold[ppcs->dlf_ctrls.dlf_zero_filter_level & 3][res];
    if (T == 0)
        return;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < ppcs->b64_total_count; ++i) sum += ppcs->me_sb_distortion[i];
    const uint64_t avg = ppcs->b64_total_count ? sum / ppcs->b64_total_count : 0;
    // If deblocking paid off well in the references, the decision to skip is dropped and both
    // planes stay allowed. Only references with a recorded gain, from the same or a lower layer,
    // are counted; without any the average is 0.
    if (min_ref_gain) {
        const ReferenceObject *refs[7];
        const int32_t          n     = single_references(pcs, refs);
        int64_t                total = 0, count = 0;
        for (int32_t i = 0; i < n; ++i)
            if (refs[i]->dlf_gain_permille >= 0 && refs[i]->tmp_layer_idx <= layer) {
                total += refs[i]->dlf_gain_permille;
                ++count;
            }
        const int64_t avg_gain = count ? total / count : 0;
        if (avg_gain >= (int64_t)(layer + 1) * min_ref_gain)
            return;
    }
    // Chroma is held to twice the threshold, so it is switched off whenever luma is and sometimes
    // alone. With T = 2000, an average of 3000 keeps luma and drops chroma.
    if (avg < T)
        *luma_allowed = 0;
    if (avg < 2 * (uint64_t)T)
        *chroma_allowed = 0;
}

// Derives levels from the quantizer without filtering anything. The fit depends on bit depth, on
// whether the frame is a key frame and, at 8 bits, on resolution.
extern "C" void ryx_av1_pick_filter_level_by_q(PictureControlSet *pcs, uint8_t qindex, int32_t levels[4]) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const int32_t                  bd   = (int32_t)pcs->scs->encoder_bit_depth;
    const int64_t                  q    = ryx_av1_ac_quant(qindex, 0, bd);
    const bool                     key  = ppcs->frame_type == 0;
    int64_t                        guess;
    // For an 8-bit key frame with q = 100 this is (1756300 - 290502) >> 18 = 5, and chroma gets 2.
    // A small q gives a negative guess, which the final clamp turns into 0.
    if (bd == 8)
        guess = key ? (q * 17563 - 290502) >> 18
                    : (q * (ppcs->input_resolution <= 2 ? 6017 : 12034) + 781779) >> 18;
    else if (bd == 10)
        guess = ((q * 20723 + 4584920) >> 20) - (key ? 4 : 0);
    else
        guess = ((q * 20723 + 18339678) >> 22) - (key ? 4 : 0);
    int64_t chroma = guess / 2;
    uint8_t luma_ok, chroma_ok;
    // A minimum gain of 0 leaves out the reference gain check, so only motion distortion decides.
    lf_skip_decision(pcs, 0, &luma_ok, &chroma_ok);
    if (!luma_ok)
        guess = 0;
    if (!chroma_ok)
        chroma = 0;
    const ReferenceObject *refs[7];
    const int32_t          n = single_references(pcs, refs);
    for (int32_t i = 0; i < 4; ++i) {
        int32_t min_ref = MAX_LOOP_FILTER;
        for (int32_t r = 0; r < n; ++r)
            if (refs[r]->filter_level[i] < min_ref)
                min_ref = refs[r]->filter_level[i];
        // Above the base layer an entry that is zero in any reference is zeroed here too. Without
        // references min_ref stays at the maximum and the guess is used.
        if (ppcs->temporal_layer_index > 0 && min_ref == 0)
            levels[i] = 0;
        else
            levels[i] = (int32_t)ryx_clamp64(i < 2 ? guess : chroma, 0, MAX_LOOP_FILTER);
    }
}

// Writes sharpness and levels into lf_params. Method 3 turns luma off, method 2 and other higher
// values go by the quantizer, and lower ones search. The search leaves the reconstruction
// unfiltered, so applying the chosen levels takes a separate frame pass.
extern "C" int32_t ryx_av1_pick_filter_level(UdPictureBufferDesc *source, PictureControlSet *pcs, int32_t method) {
    PictureParentControlSet  *ppcs = pcs->ppcs;
    const SequenceControlSet *scs  = pcs->scs;
    LoopFilterParams         *lf   = &ppcs->lf_params;
    int32_t                   sharp = scs->static_config.sharpness < 0 ? 0 : scs->static_config.sharpness;
    sharp                           = sharp > 7 ? 7 : sharp;
    // Key frames under tune 0 get two more steps of sharpness, still capped at 7.
    if (ppcs->frame_type == 0 && scs->static_config.tune == 0)
        sharp = sharp + 2 < 7 ? sharp + 2 : 7;
    // Must be set before the search, because each trial rebuilds its limits from this value.
    lf->loop_filter_sharpness = sharp;
    if (method == 3) {
        // The chroma levels keep their old values here; a frame pass that starts at luma stops on
        // the two zeros and does not read them.
        lf->loop_filter_level[0] = lf->loop_filter_level[1] = 0;
        return UD_ErrorNone;
    }
    if (method >= 2) {
        ryx_av1_pick_filter_level_by_q(pcs, ppcs->base_qindex, lf->loop_filter_level);
        return UD_ErrorNone;
    }
    UdPictureBufferDesc *recon = nullptr;
    ryx_aom_get_recon_picture(pcs, &recon, recon_is_16bit(scs));
    if (!recon)
        return UD_ErrorBadParameter;
    // The trial picture keeps the unfiltered plane while a level is tried.
    UdPictureBufferDesc       trial{};
    PictureBufferDescInitData init{};
    const uint16_t pad = (uint16_t)(scs->super_block_size * (scs->static_config.superres_mode ||
                                                                     scs->static_config.resize_mode
                                                                 ? 2
                                                                 : 1) +
                                    32);
    init.max_width         = scs->max_input_luma_width;
    init.max_height        = scs->max_input_luma_height;
    init.bit_depth         = (int32_t)scs->encoder_bit_depth;
    init.is_16bit_pipeline = recon_is_16bit(scs);
    init.color_format      = scs->encoder_color_format;
    init.plane_mask        = PICTURE_BUFFER_DESC_FULL_MASK;
    init.left_padding = init.right_padding = init.top_padding = init.bottom_padding = pad;
    if (picture_buffer_desc_ctor(&trial, &init) != UD_ErrorNone) {
        log_alloc_failure(__FILE__, __LINE__);
        picture_buffer_desc_dtor(&trial);
        return UD_ErrorInsufficientResources;
    }
    const LfSearch s{source, &trial, recon, pcs};
    const ReferenceObject *refs[7];
    const int32_t          n_refs = single_references(pcs, refs);
    int32_t               *lvl    = lf->loop_filter_level;
    // Starts from the references' average level for each entry; otherwise the values already in
    // lf_params serve as the start.
    if (ppcs->dlf_ctrls.dlf_start_from_ref_levels && has_references(pcs) && n_refs) {
        for (int32_t i = 0; i < 4; ++i) {
            int32_t sum = 0;
            for (int32_t r = 0; r < n_refs; ++r) sum += refs[r]->filter_level[i];
            lvl[i] = sum / n_refs;
        }
    }
    uint8_t luma_ok, chroma_ok;
    lf_skip_decision(pcs, ppcs->dlf_ctrls.dlf_min_ref_gain, &luma_ok, &chroma_ok);
    int32_t start[4];
    // A private copy is needed because each trial overwrites lf_params, which lvl points into.
    memcpy(start, lvl, sizeof(start));
    if (!luma_ok) {
        // Zero luma levels also make the chroma test below fail, so no trial is run at all.
        lvl[0] = lvl[1] = 0;
    } else if (ppcs->dlf_ctrls.dlf_luma_off_by_ref_gain && has_references(pcs)) {
        // This path takes the start levels without a search and drops them when the references
        // gained less than 5 permille on average. With no recorded gain they are kept.
        lvl[0] = start[0];
        lvl[1] = start[1];
        if (lvl[0] || lvl[1]) {
            int64_t total = 0, count = 0;
            for (int32_t r = 0; r < n_refs; ++r)
                if (refs[r]->dlf_gain_permille >= 0) {
                    total += refs[r]->dlf_gain_permille;
                    ++count;
                }
            if (count && total / count < 5)
                lvl[0] = lvl[1] = 0;
        }
    } else {
        // Both luma directions share one level, starting from the rounded mean of the two.
        const int32_t best = search_filter_level(s, start, NULL, 0, 2);
        lvl[0] = lvl[1] = best;
    }
    // Chroma is searched only when luma is filtered, since a full frame pass with zero luma levels
    // skips chroma as well.
    if (chroma_ok && (lvl[0] || lvl[1])) {
        if (ppcs->dlf_ctrls.dlf_chroma_from_ref_levels && has_references(pcs)) {
            lvl[2] = start[2];
            lvl[3] = start[3];
        } else {
            lvl[2] = search_filter_level(s, start, NULL, 1, 0);
            lvl[3] = search_filter_level(s, start, NULL, 2, 0);
        }
    } else {
        lvl[2] = lvl[3] = 0;
    }
    // The trial picture lives only for this call and is released on the failure path above too.
    picture_buffer_desc_dtor(&trial);
    return UD_ErrorNone;
}

extern "C" uint64_t ryx_av1_compute_plane_distortion(PictureControlSet *pcs, UdPictureBufferDesc *recon,
                                                     int32_t plane) {
    if (plane < 0 || plane > 2)
        return 0;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    // In the 8-bit case the source is the picture's enhanced_picture over the aligned size. The
    // 16-bit case uses input_frame16bit and that buffer's own size, rounded up for chroma, so the
    // source matches the reconstruction's sample storage.
    if (!recon_is_16bit(pcs->scs)) {
        const int32_t ss = plane ? 1 : 0;
        return plane_sse(ppcs->enhanced_picture, recon, plane, ppcs->aligned_width >> ss, ppcs->aligned_height >> ss,
                         false);
    }
    const UdPictureBufferDesc *src = pcs->input_frame16bit;
    const int32_t              ss  = plane ? 1 : 0;
    return plane_sse(src, recon, plane, (src->width + ss) >> ss, (src->height + ss) >> ss, true);
}
