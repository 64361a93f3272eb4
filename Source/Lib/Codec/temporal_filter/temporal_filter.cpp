/*
 * Filters a picture in place by blending each 64x64 block with matching blocks from the
 * neighbouring pictures of a window. The work is split into segments, and
 * ryx_aom_temporal_filtering runs once for each. The first caller prepares the shared state in
 * pcs->tf under temp_filt_mutex: 16-bit copies of the window for deep video and a kept copy of the
 * source where one is needed. Each segment then filters its own blocks without the lock, and the
 * last one to be counted writes back, pads and measures the picture and posts the semaphore.
 * Completion hangs on that count, so every segment must be submitted, even after a failure.
 */
#include "temporal_filter/temporal_filter.h"

#include <string.h>

#include "motion/me_fullpel.h"
#include "dsp/pack_unpack.h"
#include "picture/pcs.h"
#include "lookahead/picture_analysis.h"
#include "dsp/picture_copy.h"
#include "picture/picture_operators.h"
#include "transform/quant_lambda.h"
#include "picture/reference_object.h"
#include "dsp/residual.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "scaling/scaled_pictures.h"
#include "temporal_filter/temporal_filter_kernels.h"
#include "temporal_filter/temporal_filter_search.h"
#include "temporal_filter/tf_ref_controls.h"

namespace {

constexpr int32_t kBlock       = 64;
constexpr int32_t kNoiseOffset = 45875; /* 0.7 in 16.16 */
constexpr int32_t kAllocFailed = (int32_t)0x80001000;

/* 0 key frame; 1 without hierarchy or at the top layer; 3 base layer; 6 other layers. */
int32_t picture_layer_kind(const PictureParentControlSet *p) {
    if (p->frame_type == 0)
        return 0;
    if (p->hierarchical_levels == 0)
        return 1;
    if (p->temporal_layer_index == 0)
        return 3;
    // With 4 hierarchical levels, layers 1 to 3 give 6 and layer 4 gives 1.
    return p->temporal_layer_index != p->hierarchical_levels ? 6 : 1;
}

uint32_t bit_depth_of(const PictureParentControlSet *p) { return p->scs->static_config.encoder_bit_depth; }

// The input before any scaling: a neighbour coded at a smaller size keeps its full-size input.
UdPictureBufferDesc *input_of(const PictureParentControlSet *p) { return unscaled_source_picture(p); }

uint32_t chroma_rows(const UdPictureBufferDesc *in, uint32_t ss_y) {
    // Rounds up, so an odd total keeps its last row: 1209 luma rows with ss_y 1 give 605 chroma
    // rows.
    return (in->origin_y + in->origin_bottom_y + in->height + ss_y) >> ss_y;
}

uint32_t luma_rows(const UdPictureBufferDesc *in) { return in->origin_y + in->origin_bottom_y + in->height; }

/* Whole buffers of a deep picture joined into 16-bit samples, padding included. */
void build_16bit_picture(const UdPictureBufferDesc *in, uint16_t **buf, uint32_t ss_y) {
    // The 2-bit plane packs four samples to a byte while its stride is held in samples, hence the
    // division by 4. Passing the stride as the width is what brings the side padding along.
    ryx_compressed_packmsb(in->plane_y, in->stride_y, in->plane_2bit_y, in->stride_2bit_y / 4, buf[0], in->stride_y,
                           in->stride_y, luma_rows(in));
    for (int p = 1; p < 3; ++p) {
        // tf_build_buf16 leaves the chroma buffers null when chroma is not filtered.
        if (!buf[p])
            continue;
        const uint8_t *b8 = p == 1 ? in->plane_cb : in->plane_cr;
        const uint8_t *b2 = p == 1 ? in->plane_2bit_cb : in->plane_2bit_cr;
        const uint32_t s2 = p == 1 ? in->stride_2bit_cb : in->stride_2bit_cr;
        // stride_cb serves both chroma planes, here and in the block loop, so Cb and Cr must share
        // one stride.
        ryx_compressed_packmsb(b8, in->stride_cb, b2, s2 / 4, buf[p], in->stride_cb, in->stride_cb,
                               chroma_rows(in, ss_y));
    }
}

// Inverse of build_16bit_picture: puts the filtered samples back into the 8-bit and packed 2-bit
// planes. A chroma plane without a 16-bit buffer is left as it was.
void split_16bit_picture(uint16_t **buf, UdPictureBufferDesc *in, uint32_t ss_y) {
    ryx_unpack_and_2bcompress(buf[0], in->stride_y, in->plane_y, in->stride_y, in->plane_2bit_y,
                              in->stride_2bit_y / 4, in->stride_y, luma_rows(in));
    for (int p = 1; p < 3; ++p) {
        if (!buf[p])
            continue;
        uint8_t       *b8 = p == 1 ? in->plane_cb : in->plane_cr;
        uint8_t       *b2 = p == 1 ? in->plane_2bit_cb : in->plane_2bit_cr;
        const uint32_t s2 = p == 1 ? in->stride_2bit_cb : in->stride_2bit_cr;
        ryx_unpack_and_2bcompress(buf[p], in->stride_cb, b8, in->stride_cb, b2, s2 / 4, in->stride_cb,
                                  chroma_rows(in, ss_y));
    }
}

/* Preparation, under tf_mutex: false when the picture cannot be filtered. */
bool prepare_picture(PictureParentControlSet **window, PictureParentControlSet *pcs) {
    const SequenceControlSet *scs    = pcs->scs;
    TfPictureState           &t      = pcs->tf;
    const uint32_t            ss_y   = (uint32_t)scs->subsampling_y;
    const bool                hbd    = bit_depth_of(pcs) != 8;
    const uint32_t            n      = (uint32_t)t.tf_past_count + t.tf_future_count;
    // The window holds the past pictures, the centre and the future pictures, n + 1 slots in all,
    // and a slot may be null.
    if (hbd)
        for (uint32_t i = 0; i <= n; ++i)
            if (window[i] && tf_build_buf16(pcs, window[i], pcs->tf_ctrls.tf_chroma_level != TF_CHROMA_OFF)) {
                // Buffers built before the failure stay allocated here; complete_picture frees
                // them for the whole window once the last segment is counted.
                log_alloc_failure("Source/Lib/Codec/temporal_filtering", __LINE__);
                return false;
            }
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    const int32_t                   k = picture_layer_kind(pcs);
    int32_t                         rc = 0;
    // The copy has to be taken now, because the segments overwrite the input planes. All three
    // planes are kept for statistics or the super-resolution case; otherwise slice_type 1 needs
    // only luma, for the distortion measured in complete_picture.
    if (c.enable_stat_report || (c.superres_mode == 4 && c.superres_auto_search <= 1 && (k == 0 || k == 3)))
        rc = tf_save_source(pcs, ss_y, hbd);
    else if (pcs->slice_type == 1)
        rc = tf_save_source_luma(pcs, hbd);
    if (rc) {
        // Statistics must never find a missing plane: a picture whose source cannot be kept is not filtered.
        free_saved_source(pcs);
        return false;
    }
    t.tf_filtered = 1;
    return true;
}

// Runs once, from the last segment and with the mutex held. The 16-bit samples must be split back
// before their buffers are freed, and padding must precede the distortion, which reads past the
// picture edge.
void complete_picture(PictureParentControlSet **window, PictureParentControlSet *pcs) {
    TfPictureState &t   = pcs->tf;
    const bool      hbd = bit_depth_of(pcs) != 8;
    if (hbd && !t.tf_prep_failed && t.tf_buf16[0])
        split_16bit_picture(t.tf_buf16, input_of(pcs), (uint32_t)pcs->scs->subsampling_y);
    const uint32_t n = (uint32_t)t.tf_past_count + t.tf_future_count;
    for (uint32_t i = 0; i <= n; ++i)
        if (window[i])
            tf_free_buf16(window[i]);
    tf_free_buf16(pcs);
    if (!t.tf_prep_failed) {
        tf_finish_picture(pcs);
        const UdPictureBufferDesc *in = input_of(pcs);
        // Deep pictures are compared on their 8-bit planes alone. The saved copy keeps the stride
        // and padding of the input, so one offset finds the picture origin in both.
        if (pcs->slice_type == 1 && t.tf_saved_src[0])
            t.tf_filt_distortion = tf_filtered_distortion(
                pcs, in->plane_y + (size_t)in->origin_y * in->stride_y + in->origin_x,
                t.tf_saved_src[0] + (size_t)in->origin_y * in->stride_y + in->origin_x, in->stride_y, 0);
    }
    // Posted after a failed preparation as well, so that whoever waits for this picture is
    // released.
    semaphore_post(pcs->temp_filt_done_semaphore);
}

// What one segment needs. run_segment writes to ctx throughout without a lock, so segments running
// at the same time need a MeContext each.
struct Worker {
    PictureParentControlSet **window;
    PictureParentControlSet  *pcs;
    MeContext                *ctx;
    uint32_t                  segment;
    bool                      zero_motion;
};

// Decides whether a neighbour is similar enough to the centre to be blended, first by histogram
// distance and then by how many regions changed brightness.
bool admitted(const PictureParentControlSet *pcs, const PictureParentControlSet *r) {
    const TfPictureState &t = pcs->tf;
    // 64 bits: the histogram distances of large pictures pass 2^31 / 100.
    const uint64_t hist = r->tf.hist_diff_to_centre, avg = t.tf_avg_hist_diff;
    const int64_t  k    = pcs->slice_type == 1 ? 20 : 40;
    // Rejects a distance that exceeds both the picture area and the window average by more than k
    // percent. At 1920x1080 with an average of 3000000 and k = 40 the limit is 4200000: exactly
    // that passes, 4300000 does not.
    if (hist > (uint64_t)pcs->aligned_width * pcs->aligned_height && ((int64_t)hist - (int64_t)avg) * 100 > (int64_t)avg * k)
        return false;
    // Stays 0 when the neighbour's mean equals the window mean, so the region test then passes
    // without comparing regions.
    uint32_t changed = 0;
    if (r->average_intensity != t.tf_avg_luma_mean)
        for (int i = 0; i < HISTOGRAM_REGIONS * HISTOGRAM_REGIONS; ++i) {
            const uint64_t a = r->region_mean_intensity[i], b = pcs->region_mean_intensity[i];
            changed += (a > b ? a - b : b - a) > 2;
        }
    // The shift binds before the comparison: the neighbour passes while fewer than 14/16 of the
    // regions differ by more than 2. On a 4 by 4 grid, 13 changed regions would pass and 14 would
    // not.
    return changed < (uint32_t)(HISTOGRAM_REGIONS * HISTOGRAM_REGIONS * 14) >> 4;
}

/* The ME engine's set-up for one reference of the block. */
void setup_search(MeContext *ctx, PictureParentControlSet *pcs, PictureParentControlSet *ref, uint32_t bx,
                  uint32_t by) {
    const SequenceControlSet *scs = pcs->scs;
    tf_setup_me_block(ctx, ref, pcs, input_of(pcs), by, bx, (uint32_t)scs->subsampling_x,
                      (uint32_t)scs->subsampling_y);
    // The search engine handles lists of references; here it is given one list with a single
    // entry, so each neighbour is searched on its own.
    ctx->num_lists      = 1;
    ctx->num_refs[0]    = 1;
    ctx->num_refs[1]    = 0;
    ctx->temporal_layer = pcs->temporal_layer_index;
    ctx->is_reference   = pcs->is_reference;
    const PaReferenceObject *pa = (const PaReferenceObject *)ctx->tf_ref_pa;
    ctx->ref_pics[0][0]         = {pa->input_padded_picture, pa->quarter_downsampled_picture,
                                   pa->sixteenth_downsampled_picture, ref->picture_number};
    ctx->tf_hme_sad_th          = pcs->tf_ctrls.tf_hme_sad_th;
    ctx->tf_me_exit_th          = pcs->tf_ctrls.tf_me_exit_th;
}

// Filters the blocks of one segment. For each block the centre's samples enter the sums first,
// then every admitted neighbour adds its prediction, and the normalised result goes straight into
// the picture.
int32_t run_segment(const Worker &w) {
    PictureParentControlSet  *pcs  = w.pcs;
    MeContext                *ctx  = w.ctx;
    const SequenceControlSet *scs  = pcs->scs;
    const uint32_t            bd   = bit_depth_of(pcs);
    const bool                hbd  = bd > 8;
    // Deep video may still be searched on its 8-bit planes; both kinds of prediction buffer are
    // then needed.
    const bool                use8 = !hbd || ctx->tf_ctrls.tf_search_8bit;
    const uint32_t            ss_x = (uint32_t)scs->subsampling_x, ss_y = (uint32_t)scs->subsampling_y;
    UdPictureBufferDesc      *in   = input_of(pcs);
    TfPictureState           &t    = pcs->tf;
    const uint32_t            centre = t.tf_past_count;
    // Room for three planes of 64x64 = 4096 samples, enough even for chroma without subsampling.
    uint32_t                 *accum_buf = (uint32_t *)ryx_malloc(sizeof(uint32_t) * 3 * 4096);
    uint16_t                 *count_buf = (uint16_t *)ryx_malloc(sizeof(uint16_t) * 3 * 4096);
    uint8_t  *pred8  = use8 ? (uint8_t *)ryx_aligned_malloc(3 * 4096, 64) : nullptr;
    uint16_t *pred16 = hbd ? (uint16_t *)ryx_aligned_malloc(sizeof(uint16_t) * 3 * 4096, 64) : nullptr;
    // Nothing has been written to the picture at this point, so the segment's blocks keep their
    // input samples. The caller still counts the segment as done.
    if (!accum_buf || !count_buf || (use8 && !pred8) || (hbd && !pred16)) {
        ryx_free(accum_buf), ryx_free(count_buf), ryx_aligned_free(pred8), ryx_aligned_free(pred16);
        return kAllocFailed;
    }
    uint32_t *accum[3] = {accum_buf, accum_buf + 4096, accum_buf + 8192};
    uint16_t *count[3] = {count_buf, count_buf + 4096, count_buf + 8192};
    const bool deep_strength = scs->static_config.enable_tf >= 2;
    // Needs ctx->tf_chroma to be set already. With enable_tf at 0 or 1 the result depends on the
    // picture alone and serves all blocks of the segment.
    tf_compute_decays(ctx, pcs, w.zero_motion);
    uint32_t c0, c1, r0, r1;
    tf_segment_blocks(in->width, in->height, t.tf_segment_cols, t.tf_segment_rows, w.segment, &c0, &c1, &r0, &r1);
    const uint32_t w64 = (in->width + 63u) >> 6;
    uint32_t       order[TF_MAX_WINDOW];
    // Without motion search every slot is visited in window order and tf_ref_step is ignored.
    const uint32_t n_order = w.zero_motion
        ? (uint32_t)t.tf_past_count + t.tf_future_count + 1
        : tf_window_order(t.tf_past_count, t.tf_future_count, ctx->tf_ctrls.tf_ref_step, order);
    if (w.zero_motion)
        for (uint32_t i = 0; i < n_order; ++i) order[i] = i;
    const uint32_t stride[3] = {in->stride_y, in->stride_cb, in->stride_cb};
    // Prediction blocks are stored 64 samples wide for luma and 32 for subsampled chroma,
    // independent of the picture stride.
    const uint32_t pstride[3] = {64, 64u >> ss_x, 64u >> ss_x};
    for (uint32_t by = r0; by < r1; ++by)
        for (uint32_t bx = c0; bx < c1; ++bx) {
            // Offset of the block from the start of the buffer, padding included. With stride 2000
            // and origins of 80, block bx = 2, by = 1 lies at (80 + 64) * 2000 + 80 + 128 =
            // 288208. The 16-bit buffers keep the plane strides, so the same offset works there.
            const size_t oy = (size_t)(in->origin_y + by * kBlock) * in->stride_y + in->origin_x + bx * kBlock;
            const size_t oc = (size_t)((in->origin_y >> ss_y) + by * (kBlock >> ss_y)) * in->stride_cb +
                              (in->origin_x >> ss_x) + bx * (kBlock >> ss_x);
            // The sums belong to one block; left uncleared, the previous block would bleed into
            // this one.
            memset(accum_buf, 0, sizeof(uint32_t) * 3 * 4096);
            memset(count_buf, 0, sizeof(uint16_t) * 3 * 4096);
            TfBlockBuffers b{};
            b.pcs = pcs, b.x = bx * kBlock, b.y = by * kBlock, b.ss_x = ss_x, b.ss_y = ss_y;
            b.search_bit_depth = use8 ? 8 : bd, b.bit_depth = bd;
            b.pic_width = in->width, b.pic_height = in->height;
            for (int p = 0; p < 3; ++p) {
                const size_t o = p ? oc : oy;
                b.src_stride[p] = stride[p], b.pred_stride[p] = pstride[p];
                // With chroma off the source pointers of planes 1 and 2 stay null from the
                // initialisation of b.
                if (p && !ctx->tf_chroma)
                    continue;
                uint8_t *plane = p == 0 ? in->plane_y : p == 1 ? in->plane_cb : in->plane_cr;
                if (use8)
                    b.src[p] = plane + o;
                if (hbd)
                    b.src16[p] = t.tf_buf16[p] + o;
            }
            for (int p = 0; p < 3; ++p) {
                b.pred[p]   = pred8 ? pred8 + p * 4096 : nullptr;
                b.pred16[p] = pred16 ? pred16 + p * 4096 : nullptr;
            }
            if (hbd)
                apply_filtering_central_highbd(ctx, in, (const uint16_t **)b.src16, accum, count, kBlock, kBlock, ss_x,
                                               ss_y);
            else
                apply_filtering_central(ctx, in, (const uint8_t **)b.src, accum, count, kBlock, kBlock, ss_x, ss_y);
            for (uint32_t i = 0; i < n_order; ++i) {
                const uint32_t r = order[i];
                // The centre was already added above, so its slot only updates the indices;
                // filtering it again would count it twice.
                if (r == centre) {
                    ctx->tf_ref_index = ctx->tf_centre_index = (int32_t)r;
                    continue;
                }
                PictureParentControlSet *ref = w.window[r];
                // A window slot picture decision found no picture for stays empty.
                if (!ref || (!w.zero_motion && !admitted(pcs, ref)))
                    continue;
                ctx->tf_ref_index    = (int32_t)r;
                ctx->tf_centre_index = (int32_t)centre;
                b.ref_pcs            = ref;
                b.ref_input          = input_of(ref);
                // A shallow copy of the neighbour's descriptor, so geometry and strides carry over
                // while the planes point at its 16-bit buffers. The pointers are typed uint8_t but
                // the samples behind them are 16 bits wide, which packed_flag marks.
                if (hbd) {
                    b.ref16           = *b.ref_input;
                    b.ref16.plane_y   = (uint8_t *)ref->tf.tf_buf16[0];
                    b.ref16.plane_cb  = (uint8_t *)ref->tf.tf_buf16[1];
                    b.ref16.plane_cr  = (uint8_t *)ref->tf.tf_buf16[2];
                    b.ref16.plane_2bit_y = b.ref16.plane_2bit_cb = b.ref16.plane_2bit_cr = nullptr;
                    b.ref16.packed_flag = true;
                }
                setup_search(ctx, pcs, ref, bx, by);
                if (w.zero_motion) {
                    tf_block_zero_motion(ctx, &b);
                } else {
                    tf_set_hme_l0_area(ctx, 0);
                    // by * w64 + bx is the raster index of the 64x64 block within the whole
                    // picture, not within the segment.
                    ryx_aom_motion_estimation_sb(pcs, by * w64 + bx, bx * kBlock, by * kBlock, ctx, in);
                    tf_block_motion(ctx, &b);
                }
                // Deep strength follows this block's own error against this reference.
                if (deep_strength)
                    tf_compute_decays(ctx, pcs, w.zero_motion);
                // Filters by 32x32 quadrant, in raster order: q = 2 is row 1, column 0.
                for (uint32_t q = 0; q < 4; ++q) {
                    ctx->tf_block_row = (int32_t)(q >> 1);
                    ctx->tf_block_col = (int32_t)(q & 1);
                    tf_filter_block_32x32(ctx, q >> 1, q & 1, b.src, b.src16, b.pred, b.pred16, accum, count,
                                          stride, pstride, 32, 32, ss_x, ss_y, bd);
                }
            }
            // These are plane starts, unlike b.src; the block offsets go in separately. Writing in
            // place is possible because the block's own samples are already in the sums and
            // segment rectangles do not overlap.
            uint8_t  *dst8[3]  = {in->plane_y, in->plane_cb, in->plane_cr};
            uint16_t *dst16[3] = {t.tf_buf16[0], t.tf_buf16[1], t.tf_buf16[2]};
            get_final_filtered_pixels(ctx, dst8, dst16, accum, count, stride, (int32_t)oy, (int32_t)oc,
                                      (uint16_t)(kBlock >> ss_x), (uint16_t)(kBlock >> ss_y), (uint8_t)hbd);
        }
    ryx_free(accum_buf), ryx_free(count_buf), ryx_aligned_free(pred8), ryx_aligned_free(pred16);
    return 0;
}

} // namespace

extern "C" {

// Gives a segment the block columns c0 to c1 - 1 and rows r0 to r1 - 1. Neighbours compute a
// shared bound alike, so each block falls in exactly one segment: 1920 samples are 30 blocks, and
// 4 columns get 0-6, 7-14, 15-21 and 22-29. cols and rows must not be zero, and a range is empty
// when there are more segments than blocks.
void tf_segment_blocks(uint32_t width, uint32_t height, uint32_t cols, uint32_t rows, uint32_t segment,
                       uint32_t *c0, uint32_t *c1, uint32_t *r0, uint32_t *r1) {
    const uint32_t w64 = (width + 63) >> 6, h64 = (height + 63) >> 6;
    const uint32_t x = segment % cols, y = segment / cols;
    *c0 = w64 * x / cols, *c1 = w64 * (x + 1) / cols;
    *r0 = h64 * y / rows, *r1 = h64 * (y + 1) / rows;
}

// Lists the window slots to visit, the centre always among them. Past 3, future 3 and step 2 give
// 0, 2, 3, 4, 6. order needs room for up to past + future + 1 entries.
uint32_t tf_window_order(uint32_t past, uint32_t future, uint32_t step, uint32_t *order) {
    // A step of 0 would never advance the loops below.
    const uint32_t t = step ? step : 1;
    uint32_t       n = 0;
    for (uint32_t i = 0; i < past; i += t) order[n++] = i;
    order[n++] = past;
    for (uint32_t i = past + 1; i <= past + future; i += t) order[n++] = i;
    return n;
}

uint16_t tf_distance_base(uint32_t w, uint32_t h) {
    const uint32_t m = w < h ? w : h;
    // The smaller dimension less 150, held between 64 and 450: 480 gives 330 and 1080 gives 450.
    // The lower bound also keeps the unsigned subtraction from wrapping below 150.
    return (uint16_t)(m < 214 ? 64 : m > 600 ? 450 : m - 150);
}

int32_t tf_shift_from_block_error(uint64_t e) {
    // Dividing by 4096 gives the mean error per sample of a 64x64 block. A sum of 819199 gives 199
    // and shift 14, 819200 gives 200 and shift 13. A larger error thus means a smaller shift and a
    // larger decay.
    const uint64_t k = e >> 12;
    return k < 200 ? 14 : k < 2000 ? 13 : 12;
}

// Derives the per-plane decay as the squared noise term times a quantiser term, shifted right by
// s. With noise level 65536, d = 3, q_decay = 480 and s = 11: (65536 + 45875) * 3 / 64 = 5222, and
// 5222 * 5222 * 480 >> 11 = 6391238. The product exceeds 32 bits, hence the 64-bit arithmetic.
void tf_compute_decays(MeContext *ctx, const PictureParentControlSet *pcs, int32_t zero_motion) {
    const SequenceControlSet        *scs = pcs->scs;
    const UdRyxAv1EncConfiguration  &c   = scs->static_config;
    const TfPictureState            &t   = pcs->tf;
    const int32_t                    bd  = (int32_t)c.encoder_bit_depth;
    const bool vq     = c.tune == 0;
    const bool calm   = vq && pcs->is_noisy && scs->picture_statistics_needed && pcs->average_b64_variance < 1000;
    int32_t    d, f;
    int64_t    q_decay;
    if (zero_motion) {
        d       = calm ? 1 : c.qp > 20 ? 3 : 2;
        f       = d;
        q_decay = 256;
    } else {
        f = calm ? 1 : 6;
        d = calm ? 1 : 3;
        // The noise level is the divisor, so zero must be excluded. At a level of 65536 the ratio
        // first passes 150, and d becomes 4, at a distortion of 98960.
        if (!calm && pcs->slice_type != 1 && t.tf_noise_level[0] != 0) {
            const uint32_t q = (uint32_t)(t.tf_filt_distortion * 100u) / (uint32_t)t.tf_noise_level[0];
            d                = (int32_t)q > 150 ? 4 : 3;
        }
        // Maps qp 0 to 63 onto the quantiser index range 0 to 255: 61 gives 244, 62 gives 249 and
        // 63 gives 255.
        const int32_t b     = c.qp <= 61 ? 4 * (int32_t)c.qp : c.qp == 62 ? 249 : 255;
        int32_t       delta = 0;
        // Reference pictures use a reduced quantiser, with the cut chosen by layer. With up to 4
        // hierarchical levels a base-layer picture that is not IDR takes row[1] = 60 percent, so q
        // = 1000 becomes 400. Layers from 4 up share the last column.
        if (pcs->is_reference) {
            static const int32_t pct[2][6] = {{75, 70, 60, 20, 15, 0}, {76, 60, 30, 15, 8, 4}};
            const int32_t        i         = pcs->idr_flag ? 0 : (pcs->temporal_layer_index + 1 < 5 ? pcs->temporal_layer_index + 1 : 5);
            const int32_t       *row       = pct[pcs->hierarchical_levels <= 4 ? 1 : 0];
            const int32_t        q         = (int32_t)qindex_to_q_scaled(b, bd);
            int32_t              q2        = q - (q * row[i]) / 100;
            q2                             = q2 > 0 ? q2 : 0;
            delta                          = compute_qindex_delta((uint32_t)q, (uint32_t)q2, bd);
        }
        const int64_t qq = b + delta;
        // The two branches meet at 128, where both 4 * 128 and 128 * 128 >> 5 are 512. The floor
        // of 1 keeps the factor positive when qq is zero or negative.
        q_decay          = qq < 128 ? (4 * qq > 1 ? 4 * qq : 1) : (qq * qq) >> 5;
    }
    const int32_t n_decay = ((t.tf_noise_level[0] + kNoiseOffset) * d) / 64;
    const int32_t k       = picture_layer_kind(pcs);
    int32_t       s;
    bool          off = false;
    if (c.enable_tf <= 1) {
        // Each step of tf_strength doubles the decay. Strength 3 gives s = 11, or 12 on a key
        // frame with tune 0; a key frame that reaches 14 is not filtered at all.
        const int32_t s1 = 14 - c.tf_strength;
        const int32_t s2 = vq ? (s1 + 1 < 14 ? s1 + 1 : 14) : s1;
        s                = k == 0 ? s2 : s1;
        off              = k == 0 && s2 == 14;
    } else {
        // Uses the error left in ctx by the latest motion step, which is why run_segment calls
        // this again after each reference. On key frames both 13 and 14 end at 14 and switch
        // filtering off, so only a mean error of 2000 or more leaves it on, with s = 13.
        const int32_t s0 = tf_shift_from_block_error(ctx->tf_err_64x64);
        s                = k == 0 ? (s0 + 1 < 14 ? s0 + 1 : 14) : s0;
        off              = k == 0 && s == 14;
    }
    if (off) {
        ctx->tf_decay[0] = ctx->tf_decay[1] = ctx->tf_decay[2] = 0;
        return;
    }
    ctx->tf_decay[0] = (int32_t)(((int64_t)n_decay * n_decay * q_decay) >> s);
    // With chroma off, entries 1 and 2 keep whatever they held, so they mean something only while
    // tf_chroma is set.
    if (ctx->tf_chroma)
        for (int p = 1; p < 3; ++p) {
            const int64_t n  = ((int64_t)(t.tf_noise_level[p] + kNoiseOffset) * f) / 64;
            ctx->tf_decay[p] = (int32_t)((n * n * q_decay) >> s);
        }
}

int32_t tf_save_source(PictureParentControlSet *pcs, uint32_t ss_y, uint8_t hbd) {
    TfPictureState            &t  = pcs->tf;
    const UdPictureBufferDesc *in = input_of(pcs);
    t.tf_saved_width = in->width, t.tf_saved_height = in->height;
    const size_t sizes[3] = {in->luma_size, in->chroma_size, in->chroma_size};
    for (int p = 0; p < 3; ++p) {
        t.tf_saved_src[p] = (uint8_t *)ryx_malloc(sizes[p]);
        // Planes allocated so far are left to the caller, which releases them through
        // free_saved_source.
        if (!t.tf_saved_src[p])
            return kAllocFailed;
        // The low bits are stored unpacked, one sample to a byte, so this buffer is as large as
        // the 8-bit plane.
        if (hbd) {
            t.tf_saved_2bit[p] = (uint8_t *)ryx_malloc(sizes[p]);
            if (!t.tf_saved_2bit[p])
                return kAllocFailed;
        }
    }
    const uint32_t rows = luma_rows(in), crows = rows >> ss_y;
    copy_rows_8bit(in->plane_y, in->stride_y, t.tf_saved_src[0], in->stride_y, in->stride_y, rows);
    copy_rows_8bit(in->plane_cb, in->stride_cb, t.tf_saved_src[1], in->stride_cb, in->stride_cb, crows);
    copy_rows_8bit(in->plane_cr, in->stride_cr, t.tf_saved_src[2], in->stride_cr, in->stride_cr, crows);
    if (hbd) {
        ryx_aom_unpack_2bit_compressed(in->plane_2bit_y, in->stride_2bit_y / 4, t.tf_saved_2bit[0], in->stride_2bit_y, rows);
        ryx_aom_unpack_2bit_compressed(in->plane_2bit_cb, in->stride_2bit_cb / 4, t.tf_saved_2bit[1], in->stride_2bit_cb, crows);
        ryx_aom_unpack_2bit_compressed(in->plane_2bit_cr, in->stride_2bit_cr / 4, t.tf_saved_2bit[2], in->stride_2bit_cr, crows);
    }
    return 0;
}

// Luma-only form of tf_save_source with the same layout and the same failure rule: the caller
// frees what was allocated.
int32_t tf_save_source_luma(PictureParentControlSet *pcs, uint8_t hbd) {
    TfPictureState            &t  = pcs->tf;
    const UdPictureBufferDesc *in = input_of(pcs);
    t.tf_saved_width = in->width, t.tf_saved_height = in->height;
    t.tf_saved_src[0] = (uint8_t *)ryx_malloc(in->luma_size);
    if (!t.tf_saved_src[0])
        return kAllocFailed;
    if (hbd) {
        t.tf_saved_2bit[0] = (uint8_t *)ryx_malloc(in->luma_size);
        if (!t.tf_saved_2bit[0])
            return kAllocFailed;
    }
    const uint32_t rows = luma_rows(in);
    copy_rows_8bit(in->plane_y, in->stride_y, t.tf_saved_src[0], in->stride_y, in->stride_y, rows);
    if (hbd)
        ryx_aom_unpack_2bit_compressed(in->plane_2bit_y, in->stride_2bit_y / 4, t.tf_saved_2bit[0], in->stride_2bit_y, rows);
    return 0;
}

void tf_finish_picture(PictureParentControlSet *pcs) {
    const SequenceControlSet *scs = pcs->scs;
    UdPictureBufferDesc      *in  = input_of(pcs);
    // Width and height include the alignment samples, which the filter has altered too. A width of
    // 1368 with pad_right 2 leaves 1366, not a multiple of 8, so those columns are extended again.
    // This must come before the borders are generated from them.
    if ((in->width - scs->pad_right) % 8 || (in->height - scs->pad_bottom) % 8)
        pad_input_picture(scs, in);
    const uint32_t sx = (uint32_t)scs->subsampling_x, sy = (uint32_t)scs->subsampling_y;
    ryx_aom_generate_padding(in->plane_y, in->stride_y, in->width, in->height, in->origin_x, in->origin_y);
    // Unfiltered chroma still matches its existing borders.
    if (pcs->tf_ctrls.tf_chroma_level != TF_CHROMA_OFF) {
        ryx_aom_generate_padding(in->plane_cb, in->stride_cb, (in->width + sx) >> sx, (in->height + sy) >> sy,
                                 in->origin_x >> sx, in->origin_y >> sy);
        ryx_aom_generate_padding(in->plane_cr, in->stride_cr, (in->width + sx) >> sx, (in->height + sy) >> sy,
                                 in->origin_x >> sx, in->origin_y >> sy);
    }
    PaReferenceObject *pa =
        pcs->pa_reference_picture_wrapper ? (PaReferenceObject *)pcs->pa_reference_picture_wrapper->payload : nullptr;
    // Comes last, so that the smaller pictures used by the motion search are rebuilt after
    // filtering and padding.
    if (pa && pa->quarter_downsampled_picture && pa->sixteenth_downsampled_picture)
        build_decimated_pictures(pcs, pa->input_padded_picture, pa->quarter_downsampled_picture,
                                 pa->sixteenth_downsampled_picture);
}

// Mean distortion per 64x64 block. Edge blocks are measured in full: at 1920x1080 there are 30 *
// 17 = 510 blocks and the last row reads 8 rows below the picture, so both buffers need valid
// padding there.
uint32_t tf_filtered_distortion(const PictureParentControlSet *pcs, const uint8_t *filtered, const uint8_t *saved,
                                uint32_t stride, uint8_t is_16bit) {
    const uint32_t cols = (pcs->aligned_width + 63u) / 64, rows = (pcs->aligned_height + 63u) / 64;
    // 64 bits: the per-block sums of a large picture pass 2^32.
    uint64_t sum = 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t off = 64 * stride * r + 64 * c;
            sum += is_16bit ? ryx_full_distortion_kernel16_bits((const uint16_t *)filtered, off, stride,
                                                                (const uint16_t *)saved, (int32_t)off, stride, 64, 64)
                            : ryx_spatial_full_distortion_kernel(filtered, off, stride, saved, off, stride, 64, 64);
        }
    return cols * rows != 0 ? (uint32_t)(sum / (cols * rows)) : 0;
}

// Translates the positional arrays of TfControls into named per-picture settings. It has to run
// before the segments start, since each of them copies pcs->tf_ctrls into its own context.
void tf_set_picture_settings(PictureParentControlSet *pcs, const TfControls *c) {
    TfPictureSettings s{};
    s.tf_enabled               = c->enabled;
    s.tf_chroma_level          = c->chroma_mode;
    s.tf_block_error_only      = c->use_zz_based_filter; // the zero-motion kernels
    s.tf_base_past             = c->num_past_pics;
    s.tf_base_future           = c->num_future_pics;
    s.tf_noise_adaptive_window = c->noise_adjust_pics;
    s.tf_reuse_noise           = c->reuse_noise_level;
    s.tf_max_past              = c->max_num_past_pics;
    s.tf_max_future            = c->max_num_future_pics;
    s.tf_me_level              = c->md_tf_level;
    s.tf_subpel_half           = c->subpel_levels[0]; // steps of 4, 2 and 1 eighths
    s.tf_subpel_quarter        = c->subpel_levels[1];
    s.tf_subpel_eighth         = c->subpel_levels[2];
    // The first search switch is on in every filtering mode and changes nothing here.
    s.tf_search_8bit        = c->search_flags[1];
    s.tf_bilinear_subpel    = c->search_flags[2];
    s.tf_error_row_shift    = c->search_flags[3];
    s.tf_subblock_search_th = c->block_error_threshold;
    s.tf_enable_8x8         = c->search_mode;
    s.tf_hme_sad_th         = c->search_value;
    s.tf_me_exit_th         = c->refine_levels[0];
    s.tf_subpel_exit_factor = c->refine_levels[1];
    s.tf_ref_step           = c->refine_levels[2];
    s.tf_window_scaling     = c->refine_levels[3];
    pcs->tf_ctrls = s;
    pcs->tf_level = s.tf_me_level;
}

int32_t tf_build_buf16(const PictureParentControlSet *centre, PictureParentControlSet *member, uint8_t chroma) {
    const UdPictureBufferDesc *in  = input_of(centre);
    uint16_t                 **buf = member->tf.tf_buf16;
    // A non-null luma buffer marks the picture as built, and it is then reused without converting
    // again.
    if (buf[0])
        return 0;
    // Sized from the centre's input but filled from the member's, so all pictures of a window must
    // share one buffer layout.
    buf[0] = (uint16_t *)ryx_malloc((size_t)in->luma_size * 2);
    for (int p = 1; p < 3 && buf[0] && chroma; ++p)
        if (!(buf[p] = (uint16_t *)ryx_malloc((size_t)in->chroma_size * 2))) {
            // Dropping luma as well turns a chroma failure into the single check of buf[0] below,
            // which relies on tf_free_buf16 leaving the pointers null.
            tf_free_buf16(member);
            break;
        }
    if (!buf[0])
        return kAllocFailed;
    build_16bit_picture(input_of(member), buf, (uint32_t)centre->scs->subsampling_y);
    return 0;
}

void tf_free_buf16(PictureParentControlSet *member) {
    for (auto &b : member->tf.tf_buf16) RYX_FREE(b);
}

// Entry point for one segment. The return value covers this segment only: after a failed
// preparation it is 0, the picture stays unfiltered and tf_filtered is not set here.
int32_t ryx_aom_temporal_filtering(PictureParentControlSet **window, PictureParentControlSet *pcs, MeContext *ctx,
                                   int32_t segment) {
    TfPictureState &t = pcs->tf;
    ctx->tf_ctrls     = pcs->tf_ctrls;
    const uint8_t lv  = ctx->tf_ctrls.tf_chroma_level;
    // Chroma in the second mode is filtered only if either chroma plane is noisier than luma:
    // levels 30000, 20000 and 31000 switch it on for both planes.
    ctx->tf_chroma    = lv == TF_CHROMA_ON ||
                     (lv == TF_CHROMA_WHEN_NOISIER &&
                      (t.tf_noise_level[0] < t.tf_noise_level[1] || t.tf_noise_level[0] < t.tf_noise_level[2]));
    ctx->tf_hme_vert_count = ctx->tf_hme_horz_count = 0;
    mutex_lock(pcs->temp_filt_mutex);
    // Later callers block on the mutex while the first one prepares, so no segment starts before
    // the shared buffers exist.
    if (!t.tf_prep_done) {
        t.tf_prep_done   = 1;
        t.tf_prep_failed = prepare_picture(window, pcs) ? 0 : 1;
    }
    const bool skip = t.tf_prep_failed != 0;
    mutex_unlock(pcs->temp_filt_mutex);
    ctx->tf_distance_base = tf_distance_base(pcs->aligned_width, pcs->aligned_height);
    int32_t rc = 0;
    if (!skip)
        rc = run_segment({window, pcs, ctx, (uint32_t)segment, pcs->scs->static_config.pred_structure == 1});
    mutex_lock(pcs->temp_filt_mutex);
    // Counted even if the segment failed or was skipped; otherwise the total would never be
    // reached and the semaphore never posted.
    ++t.tf_segments_done;
    t.tf_hme_horz_total += ctx->tf_hme_horz_count;
    t.tf_hme_vert_total += ctx->tf_hme_vert_count;
    // The count rises by one under the lock, so exactly one caller meets the total and completes
    // the picture.
    if (t.tf_segments_done == (uint16_t)t.tf_segment_total)
        complete_picture(window, pcs);
    mutex_unlock(pcs->temp_filt_mutex);
    return rc;
}

} // extern "C"
