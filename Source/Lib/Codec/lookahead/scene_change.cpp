/*
 * Compares the head picture's regional histograms with those stored from an earlier picture and
 * marks a scene change on it. Detection has to run before the head's own histograms are stored, or
 * the picture would be compared with itself. Both steps do nothing when histograms are off or
 * absent.
 */
#include "lookahead/scene_change.h"

#include <string.h>

#include "lookahead/mini_gop.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

namespace {

// A dimension under 64 gives one region; the count follows the sequence's maximum input size, so
// it is the same for the stored and the current histograms.
uint32_t region_columns(const SequenceControlSet *scs) { return scs->max_input_luma_width < 64 ? 1 : HISTOGRAM_REGIONS; }
uint32_t region_rows(const SequenceControlSet *scs) { return scs->max_input_luma_height < 64 ? 1 : HISTOGRAM_REGIONS; }

// The detector's inputs: histograms in column-major groups of `columns` per row.
void packed_regions(const SequenceControlSet *scs, PictureParentControlSet *p, const uint32_t **bins,
                    uint64_t *means) {
    const uint32_t cols = region_columns(scs), rows = region_rows(scs);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j) {
            // Regions are packed row by row without gaps, while the picture's means keep a fixed
            // row stride of HISTOGRAM_REGIONS. With one column, packed entry 2 reads the mean at 2
            // * HISTOGRAM_REGIONS.
            bins[i * cols + j]  = p->picture_histogram[i][j];
            means[i * cols + j] = p->region_mean_intensity[i * HISTOGRAM_REGIONS + j];
        }
}

uint64_t histogram_difference(const SequenceControlSet *scs, PictureParentControlSet *a, const uint32_t *const *b) {
    const uint32_t cols = region_columns(scs), rows = region_rows(scs);
    uint64_t       sum  = 0;
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j)
            for (uint32_t k = 0; k < HISTOGRAM_BIN_COUNT; ++k) {
                // Bins are unsigned, so they are widened to signed 64 bits before subtracting;
                // otherwise a smaller count minus a larger one would wrap.
                const int64_t d = (int64_t)a->picture_histogram[i][j][k] - (int64_t)b[i * cols + j][k];
                sum += (uint64_t)(d < 0 ? -d : d);
            }
    return sum;
}

} // namespace

namespace ryx {

// Step 2c and the scene-change detection of the head picture.
void detect_head_scene_change(PictureDecisionContext *ctx, const SequenceControlSet *scs, PictureParentControlSet *h,
                              PictureParentControlSet *next) {
    // On this return the picture's flags and the context's last_scene_change keep their earlier
    // values.
    if (!scs->calc_hist || !ctx->prev_hist[0] || !h->picture_histogram[0][0])
        return;
    const uint32_t *prev[16];
    for (uint32_t i = 0; i < 16; ++i) prev[i] = ctx->prev_hist[i];
    h->hist_diff = (int64_t)histogram_difference(scs, h, prev);
    const uint32_t *cur[16];
    uint64_t        cur_means[16] = {}, next_means[16] = {};
    const uint32_t *next_bins[16];
    packed_regions(scs, h, cur, cur_means);
    // Without a next picture the head stands in for it, so the detector sees no change in mean
    // intensity after the head.
    packed_regions(scs, next ? next : h, next_bins, next_means);
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.scene_change_detection) {
        h->scene_change_flag = detect_scene_change(prev, cur, ctx->prev_means, cur_means, next_means,
                                                   region_columns(scs), region_rows(scs), scs->max_input_luma_width,
                                                   scs->max_input_luma_height, ctx->running_diff,
                                                   &ctx->reinit_running_diff);
    } else {
        h->scene_change_flag = 0;
    }
    // A detected change also sets cra_flag; without one, a flag set earlier is left alone.
    if (h->scene_change_flag)
        h->cra_flag = 1;
    ctx->last_scene_change = h->scene_change_flag;
}

void store_previous_histograms(PictureDecisionContext *ctx, const SequenceControlSet *scs, PictureParentControlSet *h) {
    if (!scs->calc_hist || !ctx->prev_hist[0] || !h->picture_histogram[0][0])
        return;
    const uint32_t *bins[16];
    uint64_t        means[16] = {};
    packed_regions(scs, h, bins, means);
    const uint32_t n = region_columns(scs) * region_rows(scs);
    for (uint32_t i = 0; i < n; ++i) {
        // The bins are copied into the context's own arrays, so the next comparison does not
        // depend on this picture's buffers.
        memcpy(ctx->prev_hist[i], bins[i], HISTOGRAM_BIN_COUNT * sizeof(uint32_t));
        ctx->prev_means[i] = means[i];
    }
}

} // namespace ryx
