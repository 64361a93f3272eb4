/*
 * Measures how well one picture's blocks are found in another and decides from three such
 * measurements whether a mini-GOP is halved. The search runs in segments that may be on different
 * threads: each one gathers its own sums, adds them to the shared pair record under the mutex, and
 * the segment that completes the count posts the semaphore. The decision takes shares and
 * averages, not the raw sums.
 */
#include "lookahead/pair_analysis.h"

#include <stddef.h>

#include <algorithm>

#include "base/threads.h"
#include "dsp/sad.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"

extern "C" uint8_t pair_analysis_splits(const PairAnalysisResult r[3], uint32_t mini_gops_since_idr,
                                        uint32_t previous_levels) {
    const PairAnalysisResult &lf = r[0], &mf = r[1], &lm = r[2];
    // After a 32-picture mini-GOP that is not the first since an IDR, the halves must match far
    // better: for a last-to-first average of 2000, their mean SAD must be below 500 instead of
    // 1500.
    const uint64_t            w  = mini_gops_since_idr > 1 && previous_levels == 5 ? 25 : 75;
    const bool consistent = lf.moving >= 95 && !(mf.moving > 94 && lm.moving < 75) && !(mf.moving < 75 && lm.moving > 94);
    const bool halves_alike = lf.average_sad > 512 && mf.average_sad < 4608 && lm.average_sad < 4608 && lf.high > 0 &&
                              mf.high < 25 && lm.high < 25 && (mf.average_sad + lm.average_sad) / 2 < lf.average_sad * w / 100;
    const int16_t z3 = lm.zoom, z2 = mf.zoom;
    const bool zooming = std::min(z3, z2) > 40 && std::max(z3, z2) > 55;
    return consistent && (halves_alike || zooming);
}

extern "C" void pair_analysis_segment(PictureParentControlSet *cur, uint32_t segment) {
    PairAnalysis *pa = cur->pair_analysis;
    if (!pa || !pa->ref_ppcs)
        return;
    const SequenceControlSet *scs = cur->scs;
    const PaReferenceObject  *cpa = static_cast<PaReferenceObject *>(cur->pa_reference_picture_wrapper->payload);
    const PaReferenceObject  *rpa =
        static_cast<PaReferenceObject *>(pa->ref_ppcs->pa_reference_picture_wrapper->payload);
    const UdPictureBufferDesc *src = cpa->sixteenth_downsampled_picture, *ref = rpa->sixteenth_downsampled_picture;
    // A 64x64 block of the full picture is a 16x16 block in the sixteenth picture, which has a
    // quarter of the width and height.
    const uint32_t nc = (cur->aligned_width + 63) / 64, nr = (cur->aligned_height + 63) / 64;
    const uint32_t cols = scs->pd_me_segment_columns ? scs->pd_me_segment_columns : 1;
    const uint32_t rows = scs->pd_me_segment_rows ? scs->pd_me_segment_rows : 1;
    const uint32_t sc = segment % cols, sr = segment / cols;
    // Neighbouring segments share their bounds, so no block is lost or done twice: 10 block
    // columns in 4 segments are cut at 0, 2, 5, 7 and 10.
    const uint32_t x_first = nc * sc / cols, x_end = nc * (sc + 1) / cols;
    const uint32_t y_first = nr * sr / rows, y_end = nr * (sr + 1) / rows;
    const int32_t  area    = scs->input_resolution <= 1 ? 16 : scs->input_resolution == 2 ? 64 : 128;
    uint64_t       sad_sum = 0;
    uint32_t       high = 0, moving = 0;
    int32_t        zoom = 0;
    // Without a source or reference picture the loop does not run, but the segment is still
    // counted below, so the completion signal is not held up.
    for (uint32_t by = y_first; by < y_end && src && ref; ++by)
        for (uint32_t bx = x_first; bx < x_end; ++bx) {
            const int32_t x = (int32_t)bx * 16, y = (int32_t)by * 16;
            // The window, centred on the block and kept inside the padded reference.
            const int32_t min_x = -(int32_t)ref->origin_x, min_y = -(int32_t)ref->origin_y;
            const int32_t max_x = (int32_t)ref->width + (int32_t)ref->origin_x - 16;
            const int32_t max_y = (int32_t)ref->height + (int32_t)ref->origin_y - 16;
            int32_t       w     = (area + 7) / 8 * 8, h = area;
            w                   = std::min(w, (max_x - min_x + 1) / 8 * 8);
            h                   = std::min(h, max_y - min_y + 1);
            // The window holds w start positions. At x = 0 with w = 64 and a border of 16, it
            // starts at -16 instead of -32, so it is shifted inwards, not shortened.
            const int32_t x0    = std::max(min_x, std::min(x - w / 2, max_x - w + 1));
            const int32_t y0    = std::max(min_y, std::min(y - h / 2, max_y - h + 1));
            const uint8_t *s = src->plane_y + (size_t)(src->origin_y + y) * src->stride_y + src->origin_x + x;
            const uint8_t *r = ref->plane_y + (ptrdiff_t)(ref->origin_y + y0) * ref->stride_y + ref->origin_x + x0;
            uint64_t best = 0;
            int16_t  bx16 = 0, by16 = 0;
            if (w > 0 && h > 0)
                ryx_sad_loop_kernel(s, src->stride_y, r, ref->stride_y, 16, 16, &best, &bx16, &by16, ref->stride_y,
                                    0, (int16_t)w, (int16_t)h);
            // The kernel's result is relative to the window's corner; adding x0 and taking off x
            // turns it into a displacement from the block's own place.
            const int32_t mvx = x0 + bx16 - x, mvy = y0 + by16 - y;
            sad_sum += best;
            high += best > 7680;
            moving += mvx != 0 || mvy != 0;
            // Blocks moving away from the centre on both sides tell a zoom.
            if (by < nr / 2)
                zoom += mvy > 0 ? -1 : mvy < 0 ? 1 : 0;
            else if (by > nr / 2)
                zoom += mvy > 0 ? 1 : mvy < 0 ? -1 : 0;
            if (bx < nc / 2)
                zoom += mvx > 0 ? -1 : mvx < 0 ? 1 : 0;
            else if (bx > nc / 2)
                zoom += mvx > 0 ? 1 : mvx < 0 ? -1 : 0;
        }
    // In the record, block_count takes the number of blocks with a high SAD and active_block_count
    // the number with a non-zero vector.
    mutex_lock(pa->mutex);
    pa->sad_sum += sad_sum;
    pa->block_count += high;
    pa->active_block_count += moving;
    pa->zoom_balance += zoom;
    // Counted after the sums and under the same lock, so that the total is reached once and with
    // the sums of all counted segments in place.
    const bool last = ++cur->me_segments_done == cur->me_segments_total;
    mutex_unlock(pa->mutex);
    if (last)
        semaphore_post(pa->done_semaphore);
}
