/*
 * Chooses intra or inter prediction for the TPL blocks of one 64x64 block and records the
 * distortion and rate of that choice. The worker walks the blocks; for each, the search compares
 * candidates against source pictures, or takes back an earlier result, then repeats the winning
 * choice against TPL reconstructions. That second step writes the block into the picture's own
 * reconstruction, which later blocks read as intra neighbours and later pictures as a reference.
 * Reference pictures of the group, and the blocks to the left and above, must therefore be
 * reconstructed first. The encode context's group table links picture numbers to these
 * reconstructions.
 */
#include "rate_control/tpl_search.h"

#include <string.h>

#include <algorithm>

#include "common/av1_tables.h"
#include "prediction/convolve.h"
#include "picture/encode_context.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_drivers.h"
#include "transform/inv_transforms.h"
#include "common/macroblockd.h"
#include "motion/mcomp.h"
#include "mode_decision/md_inter_candidates.h"
#include "base/mem_utils.h"
#include "mode_decision/mode_decision.h"
#include "motion/mv_cost.h"
#include "picture/pcs.h"
#include "transform/quantize.h"
#include "picture/reference_object.h"
#include "dsp/sad.h"
#include "scaling/scale_selection.h"
#include "picture/sequence_control_set.h"
#include "motion/subpel_search.h"
#include "dsp/sum_squares.h"
#include "rate_control/tpl_model.h"
#include "transform/transforms.h"

namespace {

constexpr int32_t kMaxBlock   = 64;
constexpr int32_t kEdgeMargin = 16;
// Room for 2 x 64 edge samples, the corner sample and a margin at both ends: 128 + 1 + 32 = 161
// bytes.
constexpr int32_t kEdgeBytes  = 2 * kMaxBlock + 1 + 2 * kEdgeMargin;

// Transform size by block size (16, 32, 64) and row subsampling (0, 1, 2).
TxSize tpl_tx_size(int32_t bs, int32_t s) {
    // Subsampling halves the height and keeps the width, as rows are dropped and columns are not.
    // The index s must stay within 0..2; tpl_segment_worker clamps it.
    static const TxSize t[3][3] = {{TX_16X16, TX_16X8, TX_16X4}, {TX_32X32, TX_32X16, TX_32X8},
                                   {TX_64X64, TX_64X32, TX_64X16}};
    return t[bs == 16 ? 0 : bs == 32 ? 1 : 2][s];
}

// Transform cost of one residual, and the coefficients of its transform.
struct TxScratch {
    // Packed at a stride of bs with bs >> s rows, so a 16x16 block at s = 1 fills 128 entries and
    // a 64x64 block at s = 0 fills all 4096.
    int16_t residual[kMaxBlock * kMaxBlock];
    int32_t coeff[kMaxBlock * kMaxBlock];
    int32_t qcoeff[kMaxBlock * kMaxBlock];
    int32_t dqcoeff[kMaxBlock * kMaxBlock];
};

// One TPL block: its picture, its size bs and position (x, y) in luma samples, and the row
// subsampling s as a shift. The transform size tx must be the one tpl_tx_size gives for bs and s,
// because the residual is laid out from bs and s but transformed by tx.
struct Block {
    const PictureParentControlSet *p;
    int32_t                        bs, s, x, y;
    TxSize                         tx;
};

BlockSize square_block_size(int32_t bs) { return bs == 16 ? BLOCK_16X16 : bs == 32 ? BLOCK_32X32 : BLOCK_64X64; }

// The block's position in 4x4 units and its distances to the picture edges
// in eighth pels (32 per 4x4 unit), by which the inter predictor clamps
// vectors.
MacroBlockD block_edges(const Block &b) {
    // For a 16x16 block at x = 32 in a picture 64 wide, mi_col is 8, the left distance is -256 and
    // the right one (16 - 4 - 8) x 32 = 128, which is 16 samples in eighth pels. The right and
    // bottom distances turn negative when the block reaches past the aligned picture.
    MacroBlockD   xd{};
    const int32_t bs4 = b.bs >> 2, cols4 = b.p->aligned_width >> 2, rows4 = b.p->aligned_height >> 2;
    xd.n4_w = xd.n4_h    = (uint8_t)bs4;
    xd.mi_col            = b.x >> 2;
    xd.mi_row            = b.y >> 2;
    xd.mb_to_left_edge   = -xd.mi_col * 32;
    xd.mb_to_top_edge    = -xd.mi_row * 32;
    xd.mb_to_right_edge  = (cols4 - bs4 - xd.mi_col) * 32;
    xd.mb_to_bottom_edge = (rows4 - bs4 - xd.mi_row) * 32;
    return xd;
}

// Subtracts one row in 1 << s by stretching both strides: with bs = 16 and s = 1, rows 0, 2, ...
// 14 give a 16x8 residual. The result lands in t.coeff and replaces what the previous candidate
// left there.
void transform(const Block &b, const uint8_t *src, int32_t src_stride, const uint8_t *pred, int32_t pred_stride,
               TxScratch &t) {
    ryx_aom_subtract_block(b.bs >> b.s, b.bs, t.residual, b.bs, src, (ptrdiff_t)src_stride << b.s, pred,
                           (ptrdiff_t)pred_stride << b.s);
    ryx_aom_fwd_txfm_by_shape(t.residual, (uint32_t)b.bs, t.coeff, b.tx, (int32_t)b.p->tpl_ctrls.tpl_coeff_shape, 8, 0);
}

int64_t transform_cost(const Block &b, const uint8_t *src, int32_t src_stride, const uint8_t *pred,
                       int32_t pred_stride, TxScratch &t) {
    transform(b, src, src_stride, pred, pred_stride, t);
    // The sum covers only the transformed rows, so it is shifted back up by s to stand for the
    // whole block and stay comparable across subsampling settings.
    return (int64_t)ryx_aom_satd(t.coeff, (b.bs * b.bs) >> b.s) << b.s;
}

// With SAD the scratch is left untouched and holds no coefficients of the candidate; search_block
// relies on this distinction when it prepares the winner for quantization. Intra and inter
// candidates of a picture go through the same measure, so their costs can be compared.
int64_t prediction_cost(const Block &b, const uint8_t *src, int32_t src_stride, const uint8_t *pred,
                        int32_t pred_stride, TxScratch &t) {
    if (b.p->tpl_ctrls.tpl_use_pred_sad)
        return ryx_nxm_sad_kernel(src, (uint32_t)src_stride, pred, (uint32_t)pred_stride, (uint32_t)b.bs,
                                  (uint32_t)b.bs);
    return transform_cost(b, src, src_stride, pred, pred_stride, t);
}

// Quantizes the transformed residual; returns the error and the rate, both
// at the statistics' scale, and the end of block.
void quantize(const Block &b, const EncodeContext *ec, int32_t qindex, TxScratch &t, int64_t *dist, int64_t *rate,
              uint16_t *eob) {
    const int32_t    n  = (b.bs * b.bs) >> b.s;
    const ScanOrder *sc = get_scan_order(b.tx, DCT_DCT);
    const Quants    &q  = ec->quants_8bit;
    // Rectangular sizes take the quantizer of the square that encloses them, so 32x16 and 32x8 use
    // the 32x32 one.
    const int32_t    sq = Tx_Size_Sqr_Up[b.tx];
    QuantizeFpFunc   fn = sq == TX_64X64 ? ryx_av1_quantize_fp_64x64 : sq == TX_32X32 ? ryx_av1_quantize_fp_32x32
                                                                                       : ryx_av1_quantize_fp;
    // AV1 codes at most 1024 coefficients of a transform, so a 64x64 block quantizes and measures
    // 1024 of its 4096.
    const int32_t coded = std::min(n, 1024);
    fn(t.coeff, coded, q.y_zbin[qindex], q.y_round_fp[qindex], q.y_quant_fp[qindex], q.y_quant_shift[qindex], t.qcoeff,
       t.dqcoeff, ec->deq_8bit.y_dequant[qindex], eob, sc->scan, sc->iscan);
    int64_t sse = 0;
    int64_t err = ryx_av1_block_error(t.coeff, t.dqcoeff, coded, &sse) >> (b.tx == TX_32X32 ? 0 : 2);
    // The floor of 1 keeps the distortion above zero even for a perfect match: an error of 0 at s
    // = 1 yields 1 x 16 x 2 = 32. Later ratios of distortions can then divide by it.
    err         = std::max<int64_t>(err, 1);
    *dist       = (err * 16) << b.s;
    *rate = ((b.p->tpl_ctrls.tpl_compute_rate ? tpl_rate_estimate(t.qcoeff, *eob, b.tx) : 0) * 16) << b.s;
}

// Coordinates count from the first visible sample. Negative ones, or ones past the picture size,
// land in the padding around it, which is how vectors pointing outside the picture are served.
const uint8_t *luma_at(const UdPictureBufferDesc *pic, int32_t x, int32_t y) {
    return pic->plane_y + (ptrdiff_t)(pic->origin_y + y) * pic->stride_y + pic->origin_x + x;
}

// Depends on the AV1 mode order, in which the directional modes are contiguous from V_PRED to
// D67_PRED.
bool directional(int32_t m) { return m >= V_PRED && m <= D67_PRED; }

// The open-loop edge preparation of directional modes serves 16x16 blocks;
// larger TPL blocks (the large-block choice, whose levels search DC only)
// keep to the other modes.
bool predictable(const Block &b, int32_t m) { return !directional(m) || b.bs == 16; }

// Intra prediction of mode m from a picture's samples into pred; directional
// modes at their nominal angle, on edges filtered as the AV1 intra edge
// process does.
void intra_predict(const Block &b, const UdPictureBufferDesc *pic, int32_t m, uint8_t *pred, int32_t pred_stride) {
    // The corner sample sits at index kEdgeMargin and the edge proper starts one later, so the
    // filter and the predictor, given the later address, find the corner at index -1. The margins
    // leave room for accesses around the edge.
    uint8_t above[kEdgeBytes] = {0}, left[kEdgeBytes] = {0};
    ryx_aom_intra_refs_from_picture(1, 1, above + kEdgeMargin, left + kEdgeMargin, pic, pic->stride_y, b.x, b.y, b.bs,
                                    b.bs);
    const TxSize  tx    = b.bs == 16 ? TX_16X16 : b.bs == 32 ? TX_32X32 : TX_64X64;
    const int32_t angle = directional(m) ? (int32_t)Mode_To_Angle[m] : 0;
    // The filter changes the edges in place, so it must run after they are gathered and before the
    // predictor reads them.
    if (directional(m))
        open_loop_intra_edge_filter(nullptr, m, pic->width, pic->height, angle, b.x, b.y, above + kEdgeMargin + 1,
                                    left + kEdgeMargin + 1);
    // The two flags tell whether a left column and an upper row exist inside the picture; both are
    // false for the block at (0, 0).
    dispatch_intra_predictor(angle, m, b.x > 0, b.y > 0, tx, above + kEdgeMargin + 1, left + kEdgeMargin + 1, pred,
                             pred_stride);
}

const uint8_t *luma_origin(const UdPictureBufferDesc *pic) { return luma_at(pic, 0, 0); }

// The block predicted from picture ref moved by mv (eighth pels): a whole
// vector reads the reference in place, a fractional one goes through the
// inter predictor (regular filters) into pred. Returns the prediction and
// its stride.
const uint8_t *inter_predict(const Block &b, const MacroBlockD &xd, const UdPictureBufferDesc *ref, Mv mv,
                             uint8_t *pred, int32_t *stride) {
    // Both components must be multiples of 8. The division below is then exact for negative
    // vectors too: -16 becomes -2 samples with no rounding.
    if (!(mv.x & 7) && !(mv.y & 7)) {
        *stride = ref->stride_y;
        // Points into the reference itself and leaves pred unwritten, so callers must read through
        // the returned pointer and stride, not through pred.
        return luma_at(ref, b.x + mv.x / 8, b.y + mv.y / 8);
    }
    ScaleFactors sf;
    // Equal sizes on both sides give a one-to-one scale, so the reference is read without
    // resizing.
    ryx_av1_setup_scale_factors(&sf, ref->width, ref->height, ref->width, ref->height);
    ConvolveParams cp = init_convolve_params(0, 0, nullptr, 0, 0, 8);
    // The predictor receives the plane origin and the block position separately, with y before x,
    // and uses xd to clamp the vector.
    ryx_aom_build_inter_predictor(b.p->scs, luma_origin(ref), nullptr, pred, (uint16_t)b.y, (uint16_t)b.x, mv, &sf,
                                  &cp, 0, nullptr, nullptr, ref->width, ref->height, (uint8_t)b.bs, (uint8_t)b.bs,
                                  square_block_size(b.bs), &xd, ref->stride_y, b.bs, 0, 0, 0, 8, 0, 0, 0, 0, nullptr);
    *stride = b.bs;
    return pred;
}

// The TPL reconstruction of picture number n when it is in the group table.
UdPictureBufferDesc *tpl_recon_of(const EncodeContext *ec, uint64_t n, int32_t *index) {
    // The index and the pointer answer different questions: an index of -1 means the picture is
    // outside the group, while a listed picture may still have a null reconstruction.
    for (int32_t i = 0; i < TPL_GROUP_MAX_PICTURES; ++i)
        if (ec->tpl_pic_numbers[i] == n) {
            *index = i;
            return ec->tpl_recon_pics[i];
        }
    *index = -1;
    return nullptr;
}

// The padded source picture of the reference with picture number n.
const UdPictureBufferDesc *pa_ref_of(const PictureParentControlSet *p, uint64_t n) {
    // Null means the picture is no longer among this picture's references; search_block then gives
    // up the inter choice it had kept.
    for (int32_t l = 0; l < MAX_REF_LISTS; ++l)
        for (int32_t r = 0; r < MAX_REFS_PER_LIST; ++r)
            if (p->ref_pa_pic_ptr_array[l][r] && p->ref_pic_number_array[l][r] == n)
                return static_cast<const PaReferenceObject *>(p->ref_pa_pic_ptr_array[l][r]->payload)
                    ->input_padded_picture;
    return nullptr;
}

void copy_block(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t bs) {
    for (int32_t r = 0; r < bs; ++r) memcpy(dst + (ptrdiff_t)r * dst_stride, src + (ptrdiff_t)r * src_stride, (size_t)bs);
}

// Best inter candidate so far. The initial cost lets the first candidate win, and a ref_number of
// all ones means no reference was found.
struct Inter {
    int64_t  cost = INT64_MAX;
    Mv       mv{};
    uint64_t ref_number = ~(uint64_t)0;
    const UdPictureBufferDesc *ref_pic = nullptr;
    int32_t  ref_frame_index = -1;
};

// Searches one block and stores its statistics. me_block is the block's index in the motion
// results of its 64x64 block. If the source, the reconstruction or the motion data is missing, it
// returns without storing anything.
void search_block(EncodeContext *ec, PictureParentControlSet *p, uint32_t group_index, uint32_t b64_index,
                  int32_t qindex, const Block &b, uint32_t me_block) {
    const TplControls          &tc  = p->tpl_ctrls;
    const UdPictureBufferDesc  *src = p->enhanced_picture;
    UdPictureBufferDesc        *rec = ec->tpl_recon_pics[group_index];
    const MotionEstimationData *me  = p->me_data;
    if (!src || !rec || !me)
        return;
    const uint8_t *src_blk = luma_at(src, b.x, b.y);
    const int32_t  ss      = src->stride_y;
    // Each transformed candidate overwrites t, so best_t holds the coefficients of the best inter
    // candidate until they are quantized.
    TxScratch      t, best_t;
    alignas(32) uint8_t pred[kMaxBlock * kMaxBlock];
    const bool     intra_picture  = p->slice_type == 1;
    // With the intra search skipped, intra_cost stays at its maximum and the first inter candidate
    // beats it; with no candidate either, the block falls back to DC_PRED.
    const bool     top_layer_skip = tc.tpl_skip_intra_top_layer && p->is_top_layer;
    int64_t        intra_cost = INT64_MAX, src_dist = 0, src_rate = 0;
    int32_t        intra_mode = DC_PRED, best_mode;
    Inter          inter;
    uint16_t       eob = 0;
    const MacroBlockD xd = block_edges(b);
    TplSearchResult *kept = nullptr;
    // Kept results exist for 16x16 blocks only, in raster order with the width rounded up: at an
    // aligned width of 72 a row has 5 units, so the block at (32, 16) uses entry 1 x 5 + 2 = 7.
    if (me->tpl_search_results && b.bs == 16)
        kept = &me->tpl_search_results[(uint32_t)(b.y / 16) * (((uint32_t)p->aligned_width + 15) / 16) + b.x / 16];
    if (p->tpl_search_reusable && kept) {
        src_dist              = (int64_t)kept->source_ref_distortion;
        src_rate              = (int64_t)kept->source_ref_rate;
        inter.ref_number      = kept->ref_picture_number;
        inter.mv.x            = kept->mv[0];
        inter.mv.y            = kept->mv[1];
        inter.ref_frame_index = kept->ref_frame_index;
        // The record holds a picture number, not a pointer, so the reference is looked up again.
        // If it is gone, the intra mode kept alongside takes over.
        inter.ref_pic         = pa_ref_of(p, inter.ref_number);
        best_mode             = kept->best_mode;
        intra_mode            = kept->best_intra_mode;
        if (best_mode == TPL_INTER_MODE && !inter.ref_pic)
            best_mode = intra_mode;
    } else {
        if (!top_layer_skip) {
            const int32_t end = tc.tpl_use_pred_sad && tc.tpl_intra_mode_end == 0 ? (int32_t)DC_PRED
                                                                                    : (int32_t)tc.tpl_intra_mode_end;
            for (int32_t m = DC_PRED; m <= std::min(end, (int32_t)PAETH_PRED); ++m) {
                if (!predictable(b, m))
                    continue;
                // Neighbours come from the source picture here, so this comparison does not depend
                // on reconstructed blocks.
                intra_predict(b, src, m, pred, b.bs);
                const int64_t c = prediction_cost(b, src_blk, ss, pred, b.bs, t);
                // Strict comparison: on equal cost the lower-numbered mode stays.
                if (c < intra_cost) {
                    intra_cost = c;
                    intra_mode = m;
                }
            }
        }
        const MeSbResults *res = !intra_picture && me->me_results ? me->me_results[b64_index] : nullptr;
        const uint32_t     n   = res ? res->total_me_candidate_index[me_block] : 0;
        for (uint32_t k = 0; k < n; ++k) {
            // Bits 0-1 hold the direction, bits 2-3 the list 0 reference and bits 4-5 the list 1
            // reference. A byte of 0x21 means direction 1, so list 1 with reference 2.
            const uint8_t byte = res->me_candidate_array[me_block * res->max_me_candidates + k];
            const int32_t dir  = byte & 3;
            if (dir == 2)
                continue; // candidates of both lists at once
            const int32_t  list = dir, ref = list ? (byte >> 4) & 3 : (byte >> 2) & 3;
            const uint64_t number = p->ref_pic_number_array[list][ref];
            int32_t        gi     = -1;
            tpl_recon_of(ec, number, &gi);
            // A reference in the group table that is not a TPL member is passed over. Entry 0 is
            // exempt, and so are references outside the table, whose index is -1.
            if (gi >= 1 && !ec->tpl_members[gi])
                continue;
            const ObjectWrapper *w = p->ref_pa_pic_ptr_array[list][ref];
            if (!w)
                continue;
            const UdPictureBufferDesc *ref_pic = static_cast<const PaReferenceObject *>(w->payload)->input_padded_picture;
            // Each block owns mvs_per_block vectors, with those of list 1 starting at
            // list1_mv_offset. They are in whole samples.
            const Mv full = res->me_mv_array[me_block * me->mvs_per_block + (list ? me->list1_mv_offset : 0) + ref];
            // The reference block stays within 32 samples of the picture.
            const int32_t rx = std::min(std::max(b.x + full.x, -32), (int32_t)p->aligned_width + 31 - b.bs);
            const int32_t ry = std::min(std::max(b.y + full.y, -32), (int32_t)p->aligned_height + 31 - b.bs);
            Mv            v;
            // Back to a vector, in eighth pels. For a 16x16 block at x = 48 in a picture 64 wide,
            // a motion of 40 would reach 88, is limited to 64 + 31 - 16 = 79, and gives (79 - 48)
            // x 8 = 248.
            v.x = (int16_t)((rx - b.x) * 8);
            v.y = (int16_t)((ry - b.y) * 8);
            // A depth of 3 or more keeps the whole-sample vector, which inter_predict can read in
            // place.
            if (tc.tpl_subpel_depth < 3)
                tpl_subpel_refine(p, ref_pic, src, b.x, b.y, b.bs, &v);
            int32_t        ref_stride;
            const uint8_t *ref_blk = inter_predict(b, xd, ref_pic, v, pred, &ref_stride);
            const int64_t  c       = prediction_cost(b, src_blk, ss, ref_blk, ref_stride, t);
            if (c < inter.cost) {
                inter.cost            = c;
                inter.mv              = v;
                inter.ref_number      = number;
                inter.ref_pic         = ref_pic;
                // AV1 numbers its inter reference types from 1, with 0 for intra, so subtracting 1
                // gives a zero-based index and leaves -1 free for none.
                inter.ref_frame_index = ryx_get_ref_frame_type((uint8_t)list, (uint8_t)ref) - 1;
                // The next candidate overwrites t, so the winner's coefficients are saved now.
                // Under SAD there are none yet, and the winner is transformed after the loop.
                if (!tc.tpl_use_pred_sad)
                    memcpy(best_t.coeff, t.coeff, sizeof(int32_t) * (size_t)((b.bs * b.bs) >> b.s));
            }
        }
        // Intra wins a tie, including the one where neither search produced a candidate.
        best_mode = inter.cost < intra_cost ? TPL_INTER_MODE : intra_mode;
        if (best_mode == TPL_INTER_MODE) {
            if (tc.tpl_use_pred_sad) {
                int32_t        ref_stride;
                // pred may hold a later, losing candidate by now, so the winner is predicted
                // again.
                const uint8_t *ref_blk = inter_predict(b, xd, inter.ref_pic, inter.mv, pred, &ref_stride);
                transform(b, src_blk, ss, ref_blk, ref_stride, best_t);
            }
            quantize(b, ec, qindex, best_t, &src_dist, &src_rate, &eob);
        }
        // Saved for a later group that searches this picture again. An intra winner is stored with
        // zero distortion and rate, which does no harm: the intra path replaces both from the
        // reconstruction pass, on reuse as well.
        if (p->scs->tpl_lookahead_mini_gops && kept)
            *kept = TplSearchResult{(uint64_t)src_dist, (uint64_t)src_rate, inter.ref_number,
                                    {inter.mv.x, inter.mv.y},  (uint8_t)best_mode, inter.ref_frame_index,
                                    intra_mode};
    }
    // The same choice against the TPL reconstructions, predicted into the
    // picture's own reconstruction.
    uint8_t      *rec_blk = const_cast<uint8_t *>(luma_at(rec, b.x, b.y));
    const int32_t rs      = rec->stride_y;
    if (best_mode == TPL_INTER_MODE) {
        int32_t                    gi  = -1;
        // A reference outside the group, or one without a reconstruction, is replaced by its
        // source picture.
        const UdPictureBufferDesc *ref = tpl_recon_of(ec, inter.ref_number, &gi);
        if (!ref)
            ref = inter.ref_pic;
        int32_t        ref_stride;
        const uint8_t *ref_blk = inter_predict(b, xd, ref, inter.mv, pred, &ref_stride);
        // Copied even when the reference was read in place, because the residual is added on top
        // of the prediction in this buffer.
        copy_block(ref_blk, ref_stride, rec_blk, rs, b.bs);
    } else {
        // Reads the left and upper neighbours from this picture's reconstruction, so those blocks
        // must already be finished. This is what ties the result to the visiting order.
        intra_predict(b, rec, best_mode, rec_blk, rs);
    }
    int64_t rec_dist = 0, rec_rate = 0;
    transform(b, src_blk, ss, rec_blk, rs, t);
    quantize(b, ec, qindex, t, &rec_dist, &rec_rate, &eob);
    // Without coefficients there is no residual to add. A top-layer picture that nothing
    // references also skips the inverse transform when intra search is off for that layer, and
    // keeps the plain prediction.
    if (!(top_layer_skip && !p->is_reference) && eob > 0) {
        // The stretched stride adds the residual to the transformed rows alone.
        inv_txfm_recon_lbd(t.dqcoeff, rec_blk, rs << b.s, rec_blk, rs << b.s, (uint8_t)b.tx, DCT_DCT, 0, eob, 0);
        // Fills each dropped row from the transformed row above it: at s = 2, row 0 is copied to
        // rows 1 to 3 and row 4 to rows 5 to 7. At s = 0 nothing is copied.
        for (int32_t r = 0; r < b.bs; r += 1 << b.s)
            for (int32_t k = 1; k < (1 << b.s); ++k)
                memcpy(rec_blk + (ptrdiff_t)(r + k) * rs, rec_blk + (ptrdiff_t)r * rs, (size_t)b.bs);
    }
    // An intra block has no reference whose source and reconstruction could differ, so both sides
    // carry the same figures.
    if (best_mode != TPL_INTER_MODE) {
        src_dist = rec_dist;
        src_rate = rec_rate;
    }
    // Zeroed so that the propagated rate and distortion start at 0.
    TplStats st{};
    st.source_ref_distortion = src_dist;
    st.source_ref_rate       = src_rate;
    // Keeps the reconstruction side from falling below the source side, so the difference between
    // the two is never negative: 320 against the source and 288 against the reconstruction are
    // stored as 320 and 320.
    st.recon_ref_distortion  = std::max(rec_dist, src_dist);
    st.recon_ref_rate        = std::max(rec_rate, src_rate);
    st.ref_picture_number    = ~(uint64_t)0; // an intra block propagates nothing
    if (!intra_picture && best_mode == TPL_INTER_MODE) {
        st.mv[0]              = inter.mv.x;
        st.mv[1]              = inter.mv.y;
        st.ref_picture_number = inter.ref_number;
    }
    tpl_store_stats(p, &st, (uint32_t)b.x, (uint32_t)b.y, (uint32_t)b.bs);
}

} // namespace

extern "C" void tpl_subpel_refine(const PictureParentControlSet *p, const UdPictureBufferDesc *ref,
                                  const UdPictureBufferDesc *src, int32_t x, int32_t y, int32_t bs, Mv *mv) {
    const int32_t x4 = x >> 2, y4 = y >> 2, n4 = bs >> 2;
    MvLimits      lim;
    // Limits in whole samples that let the block lie entirely outside the picture plus 4 samples.
    // For a 16x16 block at y = 16 in a height of 64, row_min is -36 and row_max 52, placing the
    // block's top row between -20 and 68.
    lim.row_min = -(n4 + y4) * 4 - 4;
    lim.row_max = ((int32_t)(p->aligned_height >> 2) - y4) * 4 + 4;
    lim.col_min = -(n4 + x4) * 4 - 4;
    lim.col_max = ((int32_t)(p->aligned_width >> 2) - x4) * 4 + 4;
    // Narrows the limits around the start vector first; the sub-pel range is then derived from the
    // narrowed limits.
    ryx_av1_set_mv_search_range(&lim, mv);
    SubpelSearchParams sp{};
    ryx_av1_set_subpel_mv_search_range(&sp, &lim, mv);
    // A separate copy, because the search parameters keep a pointer to it while the result is
    // being formed.
    const Mv start = *mv;
    // TPL has no vector rates: the cost is the prediction error alone.
    sp.cost_params.pred_mv     = &start;
    sp.cost_params.cost_kind   = 0;
    sp.cost_params.err_per_bit = p->me_data ? p->me_data->tpl_rdmult : 0;
    sp.cost_params.sad_weight  = ryx_av1_get_sad_per_bit(quantizer_to_qindex((int32_t)p->scs->static_config.qp), 0);
    sp.high_precision          = 1;
    // The depth doubles as the level at which the search stops: lower values go to finer
    // fractions.
    sp.stop_level              = p->tpl_ctrls.tpl_subpel_depth;
    sp.steps_per_level         = 2;
    sp.prune_level             = p->tpl_ctrls.tpl_subpel_search_option;
    // No early, flat or stalled-level exits: every level the depth allows runs.
    sp.stop_percent                   = INT32_MAX;
    sp.var_params.fns                 = &me_fn_table[square_block_size(bs)];
    // Both buffers point at the block's own position; the search adds the vector to the reference
    // side itself.
    sp.var_params.ref_buf.buf         = luma_at(ref, x, y);
    sp.var_params.ref_buf.stride      = ref->stride_y;
    sp.var_params.src_buf.buf         = luma_at(src, x, y);
    sp.var_params.src_buf.stride      = src->stride_y;
    sp.var_params.block_w             = bs;
    sp.var_params.block_h             = bs;
    uint32_t dist = 0, sse = 0;
    Mv       best = start;
    // Only the vector is kept. The caller measures the cost again with its own metric, so the
    // distortion and squared error are dropped.
    ryx_av1_subpel_tree_search_pruned(nullptr, nullptr, nullptr, &sp, start, &best, &dist, &sse, 0,
                                      square_block_size(bs), 0);
    *mv = best;
}

// Entry point for one 64x64 block. Choices 0, 1 and 2 give blocks of 16, 32 and 64 samples, and
// larger values act as 64.
extern "C" void tpl_segment_worker(EncodeContext *ec, SequenceControlSet *scs, PictureParentControlSet *p,
                                   uint32_t group_index, uint32_t b64_index, int32_t qindex, uint8_t choice) {
    (void)scs;
    // Nothing to search without the picture's input, its motion-estimation
    // data or its TPL reconstruction.
    if (!ec || group_index >= TPL_GROUP_MAX_PICTURES || !ec->tpl_recon_pics[group_index] || !p->me_data ||
        !p->enhanced_picture)
        return;
    const int32_t  w = p->aligned_width, h = p->aligned_height;
    // Partial 64x64 blocks at the right edge count as columns: a width of 200 gives 4, so index 5
    // starts at (64, 64).
    const uint32_t cols = ((uint32_t)w + 63) / 64;
    const int32_t  x0 = (int32_t)(b64_index % cols) * 64, y0 = (int32_t)(b64_index / cols) * 64;
    const int32_t  bs = 16 << std::min<uint8_t>(choice, TPL_SEARCH_64X64);
    const int32_t  per_row = 64 / bs;
    const int32_t  s = std::min<int32_t>(p->tpl_ctrls.tpl_subsample_tx, 2);
    // The bits of i interleave column and row: i = 6 gives bx = 2 and by = 1. In this order the
    // blocks to the left and above within the 64x64 block are reconstructed before they serve as
    // intra neighbours.
    for (int32_t i = 0; i < per_row * per_row; ++i) {
        // Quad-tree (z) order.
        const int32_t bx = (i & 1) | ((i >> 1) & 2), by = ((i >> 1) & 1) | ((i >> 2) & 2);
        const Block   b{p, bs, s, x0 + bx * bs, y0 + by * bs, tpl_tx_size(bs, s)};
        // In a picture 200 wide, a 16x16 block at x = 192 has exactly half inside and is searched,
        // while a 32x32 block there is skipped and stores no statistics.
        if (w < b.x + bs / 2 || h < b.y + bs / 2)
            continue; // less than half inside
        // Motion results list the 64x64 block at 0, the 32x32 blocks at 1 to 4 and the 16x16
        // blocks at 5 to 20, in raster order within each size. The 16x16 block with bx = 2 and by
        // = 1 is entry 5 + 6 = 11, although it is visited seventh.
        const uint32_t me_block = bs == 16 ? 5u + (uint32_t)(by * 4 + bx) : bs == 32 ? 1u + (uint32_t)(by * 2 + bx) : 0u;
        search_block(ec, p, group_index, b64_index, qindex, b, me_block);
    }
}
