// Allocation failures keep naming the component as published.
#define RYX_ALLOC_SITE "Source/Lib/Codec/pd_tf.cpp"
#include "lookahead/picture_decision_tf.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "presets/enc_mode_config.h"
#include "picture/encode_context.h"
#include "temporal_filter/noise_estimate.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"
#include "temporal_filter/temporal_filter.h"
#include "temporal_filter/tf_ref_controls.h"

namespace {

// Indexes into the sequence's tf_controls array. Pictures outside these sets keep zeroed
// parameters, and TF_SET_BASE is also read to decide whether low-delay past pictures are kept.
enum { TF_SET_KEY = 0, TF_SET_BASE = 1, TF_SET_LAYER1 = 2 };

// Low delay changes where the window comes from: past pictures are taken from the context's keep
// list instead of the mini-GOP, and a missing future picture is not looked up in the mini-GOP.
bool low_delay(const PictureParentControlSet *p) { return p->scs->static_config.pred_structure == 1; }

// The five references a kept picture holds.
void hold_picture(PictureParentControlSet *p, int32_t delta) {
    // Every hold with delta 1 needs one later call with delta -1 on the same picture, or its
    // buffers are either never returned or returned while the filter may still read them.
    ObjectWrapper *ws[5] = {p->ppcs_wrapper, p->input_buffer_wrapper, p->pa_reference_picture_wrapper,
                            p->scs_wrapper, p->y8b_wrapper};
    for (ObjectWrapper *w : ws) {
        // A picture need not have all five wrappers; an absent one is skipped on the hold and on
        // the release alike, so the counts stay balanced.
        if (!w)
            continue;
        if (delta > 0)
            add_object_references(w, 1);
        else
            release_object_reference(w);
    }
}

// The index may run past the end of the queue, because it wraps by the queue size. An empty slot
// gives null, and the slot may hold any picture number, so the caller compares the number itself.
PictureParentControlSet *queued_picture(const EncodeContext *ec, uint32_t index) {
    const PdReorderEntry *e = ec->pd_reorder_queue[index % ec->pd_reorder_queue_size];
    return e->ppcs_wrapper ? static_cast<PictureParentControlSet *>(e->ppcs_wrapper->payload) : nullptr;
}

// Linear search of the pre-assignment buffer; null tells the window builder that the picture is
// not there.
PictureParentControlSet *buffered_by_number(const EncodeContext *ec, uint64_t number) {
    for (uint32_t i = 0; i < ec->pd_picture_count; ++i) {
        PictureParentControlSet *p = static_cast<PictureParentControlSet *>(ec->pd_picture_queue[i]->payload);
        if (p->picture_number == number)
            return p;
    }
    return nullptr;
}

// Overlays are passed over, so a match is a regular picture even if an overlay carries the same
// number.
PictureParentControlSet *mini_gop_by_number(const PictureDecisionContext *ctx, uint64_t number) {
    for (uint32_t i = 0; i < ctx->mg_size; ++i)
        if (!ctx->mg_display[i]->is_overlay && ctx->mg_display[i]->picture_number == number)
            return ctx->mg_display[i];
    return nullptr;
}

// Both aligned dimensions must agree before two pictures share a window; the first picture of
// another size ends the search in that direction.
bool same_size(const PictureParentControlSet *a, const PictureParentControlSet *b) {
    return a->aligned_width == b->aligned_width && a->aligned_height == b->aligned_height;
}

// Histogram difference of a window picture to the filtered one, and whether a region changed.
void window_histogram_difference(const PictureParentControlSet *f, PictureParentControlSet *w) {
    // The results are stored in the window picture, not in the filtered one. A picture that joins
    // several windows is overwritten each time, so the values must be read before the next window
    // is built. Clearing them first makes a picture without histograms count as no difference.
    w->tf.hist_diff_to_centre = 0;
    w->tf_changed_regions     = 0;
    if (!f->scs->calc_hist || !f->picture_histogram[0][0] || !w->picture_histogram[0][0])
        return;
    const uint32_t width = f->aligned_width, height = f->aligned_height;
    // A dimension under 64 is treated as a single region, so the loops touch just the histograms
    // of the regions in use.
    const uint32_t cols = width < 64 ? 1 : HISTOGRAM_REGIONS, rows = height < 64 ? 1 : HISTOGRAM_REGIONS;
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j) {
            uint64_t d = 0;
            for (uint32_t k = 0; k < HISTOGRAM_BIN_COUNT; ++k) {
                const int64_t v = (int64_t)f->picture_histogram[i][j][k] - (int64_t)w->picture_histogram[i][j][k];
                d += (uint64_t)(v < 0 ? -v : v);
            }
            // The last column and row take the remainder of the division. With 4 columns and a
            // width of 130, the first three are 32 wide and the last is 130 - 96 = 34.
            const uint32_t rw = j == cols - 1 ? width - j * (width / cols) : width / cols;
            const uint32_t rh = i == rows - 1 ? height - i * (height / rows) : height / rows;
            w->tf.hist_diff_to_centre += d;
            // A region counts as changed when its summed bin differences exceed its pixel count;
            // for a 32 by 32 region that takes at least 1025. One such region sets the flag for
            // the whole picture.
            if (d > (uint64_t)rw * rh)
                w->tf_changed_regions = 1;
        }
}

} // namespace

namespace {

// The zeroed parameters mean "not filtered", since tf_begin_picture tests their enabled field.
// Each return that picks no set relies on this.
void choose_tf_parameters(PictureParentControlSet *p) {
    const SequenceControlSet *scs = p->scs;
    memset(&p->tf_params, 0, sizeof p->tf_params);
    if (low_delay(p)) {
        // In low delay just the inter pictures of layer 0 are filtered; the others stay disabled,
        // though they can still serve as past pictures through the keep list.
        if (!p->intra_flag && p->temporal_layer_index == 0)
            p->tf_params = scs->tf_controls[TF_SET_BASE];
        return;
    }
    if (p->is_overlay || p->is_top_layer)
        return;
    // The delayed-intra test comes before the layer tests, so such a picture takes the key set
    // even when it sits in layer 0. Layers 2 and up match no branch and remain unfiltered.
    if (is_delayed_intra(p))
        p->tf_params = scs->tf_controls[TF_SET_KEY];
    else if (p->temporal_layer_index == 0)
        p->tf_params = scs->tf_controls[TF_SET_BASE];
    else if (p->temporal_layer_index == 1)
        p->tf_params = scs->tf_controls[TF_SET_LAYER1];
}

} // namespace

extern "C" void set_tf_parameters(PictureDecisionContext *ctx, PictureParentControlSet *p) {
    (void)ctx;
    // The choice has to come first, because the settings call below works from the parameters it
    // stores. Both must be done before tf_begin_picture reads tf_params.
    choose_tf_parameters(p);
    // What the filter and its tasks read.
    tf_set_picture_settings(p, &p->tf_params);
}

// Maps noise to extra window pictures. Intra pictures use the absolute noise level, while others
// use the reference level kf_noise_ref as a percentage of their own, so a picture noisier than the
// reference gets fewer extras.
extern "C" int32_t tf_adaptive_count(const PictureParentControlSet *p, int32_t n, uint32_t qp) {
    const TfControls &t = p->tf_params;
    if (!t.noise_adjust_pics)
        return 0;
    int32_t b = 0;
    if (p->intra_flag) {
        // Less noise gives more extra pictures, in steps 6, 4, 2 and 0. A level of 50000 fails the
        // first two tests and is not above 71997, so it gives 2.
        b = n <= 26571 ? 6 : n <= 45425 ? 4 : n > 71997 ? 0 : 2;
    } else {
        // The product is widened to 64 bits before the division, and a zero level gives ratio 0
        // instead of dividing by zero. A reference of 30000 against a level of 40000 gives 75.
        const int64_t r = n ? (int64_t)p->kf_noise_ref * 100 / n : 0;
        if (p->temporal_layer_index > 0) {
            // Above layer 0 the comparison itself is the count, so at most one picture is added.
            // Ratio 75 adds one in modes 1, 2 and 3; ratio 74 adds none in mode 3.
            switch (t.noise_adjust_pics) {
            case 1: b = r > 24; break;
            case 2: b = r >= 50; break;
            case 3: b = r > 74; break;
            default: b = 0;
            }
        } else {
            switch (t.noise_adjust_pics) {
            case 1: b = r >= 100 ? 6 : 5; break;
            case 2: b = r < 50 ? 3 : (r >= 100 ? 6 : 5); break;
            case 3: b = r < 50 ? 3 : r < 100 ? 4 : 5; break;
            case 4: b = r < 50 ? 0 : r < 100 ? 1 : 2; break;
            default: b = 0;
            }
        }
    }
    if (p->tf_ctrls.tf_window_scaling) { // the picture's settings ask; the sequence's switch gives the ratio
        uint32_t num = 1, den = 1;
        qp_threshold_ratio(p->scs->qp_threshold_scaling[0], &num, &den, qp);
        // Adding half the denominator rounds to the nearest count: 5 extras at a ratio of 3/4
        // become (15 + 2) / 4 = 4.
        b = (int32_t)(((uint32_t)b * num + den / 2) / den);
    }
    return b;
}

// Collects past and future candidates into local arrays, trims them to the window size, then
// writes the list with the filtered picture between them. It needs tf_params to be chosen already
// and also measures each neighbour's histogram difference.
extern "C" void build_tf_window(PictureParentControlSet *p, EncodeContext *ec, PictureDecisionContext *ctx,
                                int32_t b) {
    const TfControls &t   = p->tf_params;
    const bool        adp = t.noise_adjust_pics != 0;
    uint32_t          past = 0, future = 0;
    PictureParentControlSet *pasts[64] = {}, *futures[64] = {};
    if (low_delay(p)) {
        past   = std::min<uint32_t>(t.max_num_past_pics, t.num_past_pics + (adp ? b : 0));
        future = std::min<uint32_t>(t.max_num_future_pics, t.num_future_pics + (adp ? b : 0));
        uint32_t found = 0;
        for (uint32_t k = past; k >= 1; --k) {
            PictureParentControlSet *q = nullptr;
            // The keep list is searched by distance in picture number. Writing the test as a sum
            // avoids the unsigned wrap that a subtraction would give near the start of the
            // sequence.
            for (uint32_t i = 0; i < ctx->keep_count; ++i)
                if (ctx->keep_list[i]->picture_number + k == p->picture_number)
                    q = ctx->keep_list[i];
            if (q && !same_size(q, p))
                break;
            pasts[found++] = q;
        }
        past = found;
    } else if (is_delayed_intra(p) || p->idr_flag) {
        // These pictures start with no past side: past stays 0 and the window reaches forward
        // only.
        const bool held = is_delayed_intra(p);
        uint32_t   levels = p->hierarchical_levels;
        if (held) {
            // The levels of the pictures the held-back picture is filtered with.
            PictureParentControlSet *next = mini_gop_by_number(ctx, p->picture_number + 1);
            if (next)
                levels = next->hierarchical_levels;
            // The borrowed level count is written back to the picture, so code that reads its
            // hierarchical_levels after this call sees the value of the following picture's
            // mini-GOP.
            p->hierarchical_levels = (uint8_t)levels;
        }
        future = std::min<uint32_t>(t.max_num_future_pics, t.num_future_pics + (adp ? b : 0));
        future = std::min(future, layer_reference_count(levels, 0));
    } else {
        // Each side asks for at least one picture even when the base count and b are both 0; the
        // configured maximum is applied afterwards and has the last word.
        past   = std::min<uint32_t>(t.max_num_past_pics, std::max<int32_t>(1, t.num_past_pics + b));
        future = std::min<uint32_t>(t.max_num_future_pics, std::max<int32_t>(1, t.num_future_pics + b));
        const uint32_t cls = p->temporal_layer_index == 0 ? 1 : 2;
        past               = std::min(past, layer_reference_count(p->hierarchical_levels, cls));
        future             = std::min(future, layer_reference_count(p->hierarchical_levels, cls));
        uint32_t before    = 0;
        // Counts the regular pictures of this mini-GOP with lower numbers, so the past side cannot
        // reach back beyond the mini-GOP.
        for (uint32_t i = 0; i < ctx->mg_size; ++i)
            before += !ctx->mg_display[i]->is_overlay && ctx->mg_display[i]->picture_number < p->picture_number;
        past           = std::min(past, before);
        uint32_t found = 0;
        // Candidates are gathered nearest first and the first gap ends the run, so the window has
        // no holes on this side. For picture 8 with past 3 the array gets 7, 6, 5, and the
        // reversed copy below lists them as 5, 6, 7 before 8.
        for (uint32_t k = 1; k <= past; ++k) {
            PictureParentControlSet *q = mini_gop_by_number(ctx, p->picture_number - k);
            if (!q || !same_size(q, p))
                break;
            pasts[found++] = q;
        }
        past = found;
    }
    // Future pictures: the mini-GOP's list for a held-back picture, else the queue after the
    // picture's slot and then the pre-assignment buffer.
    uint32_t found = 0;
    for (uint32_t k = 1; k <= future; ++k) {
        const uint64_t           number = p->picture_number + k;
        PictureParentControlSet *q      = nullptr;
        if (!low_delay(p) && is_delayed_intra(p)) {
            q = mini_gop_by_number(ctx, number);
        } else {
            // The slot k places on is the expected home of picture number + k, but it may be empty
            // or hold another picture. The number check decides whether to fall back to the
            // buffer.
            PictureParentControlSet *r = queued_picture(ec, p->pd_reorder_index + k);
            q = r && r->picture_number == number ? r : buffered_by_number(ec, number);
            if (!q && !low_delay(p))
                q = mini_gop_by_number(ctx, number);
        }
        // A missing or differently sized picture ends the future side, even if later ones are
        // available, so the pictures found are consecutive.
        if (!q || !same_size(q, p))
            break;
        futures[found++] = q;
    }
    future = found;
    // The filter's window holds at most TF_MAX_WINDOW pictures, past ones oldest first.
    past   = std::min<uint32_t>(past, (TF_MAX_WINDOW - 1) / 2);
    // The past side may take at most half of the places beside the centre, and the future side
    // whatever is left. With a window of 7 and one past picture, up to 5 future ones fit.
    future = std::min<uint32_t>(future, TF_MAX_WINDOW - 1 - past);
    PictureParentControlSet **list = p->tf.tf_picture_list;
    uint32_t                  w    = 0;
    for (uint32_t k = past; k >= 1; --k) list[w++] = pasts[k - 1];
    // The filtered picture lands at index tf_past_count; the two counts stored below are what lets
    // a reader find it and the end of the list.
    list[w++] = p;
    for (uint32_t k = 0; k < future; ++k) list[w++] = futures[k];
    p->tf.tf_past_count   = (uint8_t)past;
    p->tf.tf_future_count = (uint8_t)future;
    for (uint32_t k = 0; k < w; ++k)
        if (list[k] && list[k] != p)
            window_histogram_difference(p, list[k]);
}

// Measures or reuses the noise level, turns it into a count of extra pictures, builds the window
// from that and averages over it. The order matters, as each step uses the result of the one
// before.
extern "C" UdErrorType estimate_picture_noise_for_tf(PictureParentControlSet *p, EncodeContext *ec,
                                                     SequenceControlSet *scs, PictureDecisionContext *ctx) {
    const TfControls &t = p->tf_params;
    // Starts from the level last stored in the context, which stays in use when the picture has no
    // input buffer to measure.
    int32_t           n = ctx->noise_level_fp16;
    if (p->intra_flag || !t.reuse_noise_level) {
        const UdPictureBufferDesc *in = p->enhanced_picture;
        int32_t                   *levels = p->tf.tf_noise_level;
        bool                       measured = false;
        if (scs->encoder_bit_depth > 8 && in) {
            // The filter's own 16-bit copy of the picture, which it frees when the picture completes.
            uint16_t **buf = p->tf.tf_buf16;
            // A nonzero result is a failed allocation. The caller then frees whatever part of the
            // copy exists and leaves the picture unfiltered.
            if (tf_build_buf16(p, p, t.chroma_mode != 0)) {
                RYX_ALLOC_FAILED();
                return UD_ErrorInsufficientResources;
            }
            const int32_t bd = (int32_t)scs->encoder_bit_depth;
            // The 16-bit copy is addressed with the input picture's own origin and stride, so the
            // estimate skips the border. The raw estimate is turned into a logarithm before it is
            // stored.
            levels[0]        = ryx_aom_log1p_fp16(ryx_estimate_noise_highbd_fp16(
                buf[0] + (size_t)in->origin_y * in->stride_y + in->origin_x, (uint16_t)in->width,
                (uint16_t)in->height, (uint16_t)in->stride_y, bd));
            if (t.chroma_mode) {
                const uint32_t cox = in->origin_x >> scs->subsampling_x, coy = in->origin_y >> scs->subsampling_y;
                const uint16_t cw = (uint16_t)(in->width >> scs->subsampling_x);
                const uint16_t ch = (uint16_t)(in->height >> scs->subsampling_y);
                for (int c = 1; c < 3; ++c)
                    levels[c] = ryx_aom_log1p_fp16(ryx_estimate_noise_highbd_fp16(
                        buf[c] + (size_t)coy * in->stride_cb + cox, cw, ch, (uint16_t)in->stride_cb, bd));
            }
            measured = true;
        } else if (in) {
            const uint8_t *y = in->plane_y + (size_t)in->origin_y * in->stride_y + in->origin_x;
            levels[0]        = ryx_aom_log1p_fp16(
                ryx_estimate_noise_fp16(y, (uint16_t)in->width, (uint16_t)in->height, (uint16_t)in->stride_y));
            if (t.chroma_mode && in->plane_cb && in->plane_cr) {
                const uint32_t cox = in->origin_x >> scs->subsampling_x, coy = in->origin_y >> scs->subsampling_y;
                const uint16_t cw = (uint16_t)(in->width >> scs->subsampling_x);
                const uint16_t ch = (uint16_t)(in->height >> scs->subsampling_y);
                levels[1]         = ryx_aom_log1p_fp16(ryx_estimate_noise_fp16(
                    in->plane_cb + (size_t)coy * in->stride_cb + cox, cw, ch, (uint16_t)in->stride_cb));
                levels[2]         = ryx_aom_log1p_fp16(ryx_estimate_noise_fp16(
                    in->plane_cr + (size_t)coy * in->stride_cr + cox, cw, ch, (uint16_t)in->stride_cr));
            }
            measured = true;
        }
        if (measured) {
            // No estimate (too few smooth samples: the estimator's -1, whose
            // logarithm is INT32_MIN) is taken as no noise; the filter's decay
            // arithmetic cannot hold the logarithm of 0.
            for (int c = 0; c < 3; ++c)
                if (levels[c] == INT32_MIN)
                    levels[c] = 0;
            // Taken after the replacement above, so neither the count of extra pictures nor the
            // context sees INT32_MIN. Later pictures that reuse the noise level, and the noisy
            // flag in tf_end_picture, depend on the stored value.
            n                     = levels[0];
            ctx->noise_level_fp16 = n;
        }
    } else {
        p->tf.tf_noise_level[0] = n;
    }
    build_tf_window(p, ec, ctx, tf_adaptive_count(p, n, (uint32_t)scs->static_config.qp));
    TfPictureState &tf     = p->tf;
    const uint32_t  others = tf.tf_past_count + tf.tf_future_count;
    // Both averages stay 0 for a window that holds just the picture itself, which also keeps the
    // divisions below from dividing by zero.
    tf.tf_avg_luma_mean = tf.tf_avg_hist_diff = 0;
    if (others) {
        uint64_t intensity = 0, diff = 0;
        for (uint32_t k = 0; k < others + 1u; ++k) {
            const PictureParentControlSet *w = tf.tf_picture_list[k];
            if (!w || w == p)
                continue;
            intensity += w->average_intensity;
            diff += w->tf.hist_diff_to_centre;
        }
        tf.tf_avg_luma_mean = intensity / others;
        tf.tf_avg_hist_diff = diff / others;
    }
    return UD_ErrorNone;
}

// One sum must be more than one and a half times the other to give a direction. Sums 100 and 151
// give 0, while 100 and 150 give 255, because 150 is not below 150.
extern "C" uint8_t tf_direction_from_errors(uint64_t s1, uint64_t s2) {
    if (s1 * 6 / 4 < s2)
        return 0;
    if (s2 * 6 / 4 < s1)
        return 1;
    return 255;
}

uint8_t ryx::tf_begin_picture(PictureDecisionContext *ctx, PictureParentControlSet *p, uint32_t *segments) {
    SequenceControlSet *scs  = p->scs;
    EncodeContext      *ec   = scs->encode_context;
    const TfControls   &base = scs->tf_controls[TF_SET_BASE];
    *segments                = 0;
    // Keeping comes before the enabled test because low-delay pictures above layer 0 are not
    // filtered themselves. Just the tail of the mini-GOP is worth holding: with 3 levels and a
    // maximum of 3 past pictures, those from index 4 on satisfy 4 + 3 + 1 >= 8.
    if (low_delay(p) && base.enabled && p->temporal_layer_index > 0 && ctx->keep_count < PD_KEEP_LIST_SIZE &&
        p->pic_idx_in_mg + base.max_num_past_pics + 1 >= (1u << scs->static_config.hierarchical_levels)) {
        hold_picture(p, 1);
        ctx->keep_list[ctx->keep_count++] = p;
    }
    if (!p->tf_params.enabled) {
        p->tf.tf_filtered = 0;
        return 0;
    }
    if (estimate_picture_noise_for_tf(p, ec, scs, ctx) != UD_ErrorNone) {
        // No filtering for this picture; the encoder goes on without it.
        tf_free_buf16(p);
        pd_report_error(ctx, UD_ErrorInsufficientResources, 0);
        p->tf.tf_filtered = 0;
        return 0;
    }
    TfPictureState &tf = p->tf;
    // The filtering tasks share these counters, so they are reset under the mutex and before the
    // caller learns how many segments to post.
    mutex_lock(p->temp_filt_mutex);
    tf.tf_segments_done  = 0;
    tf.tf_prep_done      = 0;
    tf.tf_prep_failed    = 0;
    tf.tf_filtered       = 0;
    tf.tf_hme_horz_total = tf.tf_hme_vert_total = 0;
    tf.tf_segment_cols                          = (uint8_t)scs->tf_segment_columns;
    tf.tf_segment_rows                          = (uint8_t)scs->tf_segment_rows;
    tf.tf_segment_total = (int16_t)(scs->tf_segment_columns * scs->tf_segment_rows);
    *segments           = (uint32_t)tf.tf_segment_total;
    mutex_unlock(p->temp_filt_mutex);
    return 1;
}

void ryx::tf_end_picture(PictureDecisionContext *ctx, PictureParentControlSet *p, uint8_t filtered) {
    if (filtered) {
        // The two motion totals of the filter's search: horizontal and vertical.
        mutex_lock(p->temp_filt_mutex);
        const uint64_t s1 = p->tf.tf_hme_horz_total, s2 = p->tf.tf_hme_vert_total;
        mutex_unlock(p->temp_filt_mutex);
        // An unfiltered picture leaves the previous direction in the context unchanged.
        ctx->tf_direction = tf_direction_from_errors(s1, s2);
    }
    // Uses the latest level in the context, which may come from an earlier picture when this one
    // was not measured.
    p->is_noisy = ctx->noise_level_fp16 > PD_NOISY_THRESHOLD;
    // Drops the references taken in tf_begin_picture. It must wait until the tasks are done, since
    // the window points at these pictures, and it must also run for a base picture that was not
    // filtered, or the list would stay full.
    if (low_delay(p) && p->scs->tf_controls[TF_SET_BASE].enabled && p->temporal_layer_index == 0) {
        for (uint32_t i = 0; i < ctx->keep_count; ++i) hold_picture(ctx->keep_list[i], -1);
        ctx->keep_count = 0;
    }
}
