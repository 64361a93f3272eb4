/*
 * Segmentation. Variance records are per 64x64 area of the picture, so a
 * block of a 128x128 superblock reads the area that holds its origin.
 */
#include "rate_control/segmentation.h"
#include "filters/deblocking_filter.h"

#include <string.h>

#include "common/definitions.h"
#include "base/ryx_log.h"

namespace {

/* Index of the size-s block at (x, y) in a 64x64 area's variance record. */
uint32_t variance_entry(uint32_t s, uint32_t x, uint32_t y) {
    // The four sizes start at entries 0, 1, 5 and 21, and a position inside a block falls to that
    // block's entry: s = 16 at (48, 16) gives 5 + 1 * 4 + 3 = 12. Sizes above 64 share entry 0.
    if (s >= 64)
        return 0;
    if (s == 32)
        return 1 + (y / 32) * 2 + x / 32;
    if (s == 16)
        return 5 + (y / 16) * 4 + x / 16;
    return 21 + (y / 8) * 8 + x / 8;
}

int16_t qindex_delta(const SegmentationParams *p, int32_t segment) { return p->feature_data[segment][SEG_LVL_ALT_Q]; }

} // namespace

// x and y must lie inside the 64x64 area. Square and 4:1 blocks read the one square entry of their
// longer side, so 64x16 reads the 64x64 value; only 2:1 blocks average two entries.
extern "C" uint16_t block_variance(const uint16_t *variance, uint32_t x, uint32_t y, uint32_t width,
                                   uint32_t height) {
    const uint32_t a = width < height ? width : height, b = width < height ? height : width;
    if (b <= 8)
        return variance[variance_entry(8, x, y)];
    if (b == 2 * a) {
        /* The two halves along the long side. */
        const uint32_t x2 = x + (width > height ? a : 0), y2 = y + (height > width ? a : 0);
        // A 32x16 block at (0, 16) averages the 16x16 entries at (0, 16) and (16, 16). For 128x64
        // both halves resolve to entry 0.
        return (uint16_t)((variance[variance_entry(a, x, y)] + variance[variance_entry(a, x2, y2)]) / 2);
    }
    return variance[variance_entry(b, x, y)];
}

// Call this once the enable flags are final. Ids are walked upwards, so the last one stored is the
// highest with an enabled feature.
extern "C" void update_segmentation_summary(SegmentationParams *params) {
    params->last_active_seg_id = 0;
    params->seg_id_pre_skip    = 0;
    for (int32_t i = 0; i < MAX_SEGMENTS; ++i)
        for (int32_t j = 0; j < SEG_LVL_MAX; ++j)
            if (params->feature_enabled[i][j]) {
                params->last_active_seg_id = (uint8_t)i;
                // Features from 5 on are AV1's reference, skip and global-motion ones, which a
                // decoder must know before it reads the skip flag.
                if (j >= 5)
                    params->seg_id_pre_skip = 1;
            }
}

// Works on base-2 logarithms of the smallest, mean and largest 8x8 variance. The picture needs at
// least one 64x64 area, since the mean divides by their count.
extern "C" void derive_variance_segments(PictureParentControlSet *ppcs) {
    SegmentationParams *p     = &ppcs->segmentation_params;
    const uint32_t      count = ppcs->b64_total_count;
    uint32_t            mn = UINT16_MAX, mx = 0;
    uint64_t            mean_sum = 0;
    for (uint32_t sb = 0; sb < count; ++sb) {
        const uint16_t *v8  = ppcs->variance[sb] + ME_BLOCKS_WITHOUT_8X8;
        uint32_t        sum = 0;
        for (int32_t i = 0; i < 64; ++i) {
            mn = v8[i] < mn ? v8[i] : mn;
            mx = v8[i] > mx ? v8[i] : mx;
            sum += v8[i];
        }
        mean_sum += sum >> 6;
    }
    const int32_t d = (int32_t)ryx_log2f((uint32_t)(mean_sum / count));
    const int32_t e = (int32_t)ryx_log2f(mn > 1 ? mn : 1), f = (int32_t)ryx_log2f(mx > 1 ? mx : 1);
    // Log step between neighbouring bands. The integer division keeps it at 1 for spans of 9 to 15
    // too.
    const int32_t g = f - e > 8 ? (f - e) / 8 : 1;
    for (int32_t k = MAX_SEGMENTS - 1; k >= 0; --k) {
        // Edges double g times per step down in id. With e = 2 and g = 1, segment 7 ends at 1 << 3
        // = 8 and segment 0 at 1 << 10 = 1024.
        const int32_t shift     = e + (8 - k) * g;
        // An edge of 1 << 16 or more does not fit uint16_t and becomes 0, which only a zero
        // variance can match.
        p->variance_bin_edge[k] = shift >= 16 ? 0 : (uint16_t)(1u << shift);
        int32_t h               = ((e + g) >> 1) + (7 - k) * g;
        h                       = h > 1 ? h : 1;
        const int32_t delta     = 2 * (h - d);
        // With e = 2, g = 1 and d = 6, segment 7 has h = 1 and delta -10, segment 0 has h = 8 and
        // delta 4. Segment 0 is kept from going negative, so with a positive base qindex it
        // remains a usable fallback.
        p->feature_data[k][SEG_LVL_ALT_Q] = (int16_t)(k == 0 && delta < 0 ? 0 : delta);
    }
}

namespace {

// The deblocking filter's level choice for a qindex.
void deblocking_levels_by_q(PictureControlSet *pcs, int32_t qindex, int32_t levels[4]) {
    ryx_av1_pick_filter_level_by_q(pcs, (uint8_t)ryx_clamp(qindex, 0, 255), levels);
}

} // namespace

extern "C" int32_t setup_roi_segmentation(PictureControlSet *pcs, const RoiSegmentMap *roi,
                                          FilterLevelsByQ levels_by_q) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    SegmentationParams      *p    = &ppcs->segmentation_params;
    if (roi->width != ppcs->frame_width || roi->height != ppcs->frame_height) {
        // A map indexes the 64x64 grid of the size it came with.
        p->segmentation_enabled = 0;
        return 0;
    }
    p->segmentation_enabled         = 1;
    p->segmentation_update_map      = 1;
    p->segmentation_temporal_update = 0;
    p->segmentation_update_data     = 1;
    // Cleared first so that segments above the map's highest id stay disabled with zero deltas.
    memset(p->feature_data, 0, sizeof(p->feature_data));
    memset(p->feature_enabled, 0, sizeof(p->feature_enabled));
    if (roi->max_seg_id >= MAX_SEGMENTS)
        RYX_LOG_WRN("region map segment id %d capped at %d\n", roi->max_seg_id, MAX_SEGMENTS - 1);
    const int32_t top  = roi->max_seg_id < MAX_SEGMENTS ? roi->max_seg_id : MAX_SEGMENTS - 1;
    const int32_t base = ppcs->base_qindex;
    int32_t       base_levels[4] = {0, 0, 0, 0};
    if (levels_by_q)
        levels_by_q(pcs, base, base_levels);
    for (int32_t i = 0; i <= top; ++i) {
        int32_t d = roi->qindex_offset[i];
        // The cap keeps the offset within the range of qindex differences; the segment is still
        // used.
        if (d < -255 || d > 255) {
            RYX_LOG_WRN("region map qindex offset %d of segment %d capped at +-255\n", d, i);
            d = d < -255 ? -255 : 255;
        }
        p->feature_data[i][SEG_LVL_ALT_Q] = (int16_t)d;
        for (int32_t k = 0; k <= 4; ++k) p->feature_enabled[i][k] = 1;
        if (levels_by_q) {
            int32_t       levels[4];
            // Levels are looked up at the qindex the segment really gets: base 250 with offset 20
            // looks up 255, not 270.
            const int32_t qi = ryx_clamp(base + d, 0, 255);
            levels_by_q(pcs, qi, levels);
            for (int32_t k = 1; k <= 4; ++k) p->feature_data[i][k] = (int16_t)(levels[k - 1] - base_levels[k - 1]);
        }
    }
    // Only features 0 to 4 were enabled, so this yields top as the last active id and a pre-skip
    // flag of 0.
    update_segmentation_summary(p);
    return 1;
}

extern "C" void setup_segmentation(PictureControlSet *pcs, const SequenceControlSet *scs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    SegmentationParams      *p    = &ppcs->segmentation_params;
    // A region map takes precedence over the adaptive quantization setting. The returned status is
    // not needed, because a map that does not fit has already switched segmentation off.
    if (ppcs->roi_map) {
        setup_roi_segmentation(pcs, ppcs->roi_map, deblocking_levels_by_q);
        return;
    }
    p->segmentation_enabled       = scs->static_config.enable_adaptive_quantization == 1;
    if (!p->segmentation_enabled)
        return;
    p->segmentation_update_map      = 1;
    p->segmentation_temporal_update = 0;
    p->segmentation_update_data     = 1;
    // Fills the edges and deltas that assign_segment_id_by_variance reads, so it has to run before
    // blocks are assigned.
    derive_variance_segments(ppcs);
    for (int32_t i = 0; i < MAX_SEGMENTS; ++i) p->feature_enabled[i][SEG_LVL_ALT_Q] = 1;
    update_segmentation_summary(p);
}

extern "C" void assign_segment_id_by_variance(const BlockGeometry *geom, const SuperBlock *sb, uint8_t base_qindex,
                                              const RoiSegmentMap *roi, uint8_t *segment_id) {
    const PictureParentControlSet *ppcs = sb->pcs->ppcs;
    const SegmentationParams      *p    = &ppcs->segmentation_params;
    const uint32_t                 x = sb->org_x + geom->origin_x, y = sb->org_y + geom->origin_y;
    if (roi) {
        if (roi->width != ppcs->frame_width || roi->height != ppcs->frame_height)
            return; // a map of another size does not describe this picture
        /* The lowest map segment among the in-picture 64x64 blocks the block overlaps. */
        uint32_t       b    = MAX_SEGMENTS;
        const uint32_t cols = ppcs->pic_width_in_b64, rows = ppcs->pic_height_in_b64;
        // A block can span several map cells: a 128x128 block at x = 64 covers columns 1 and 2.
        // The limits on r and c stop it from reading past the map at the picture's edge.
        for (uint32_t r = y / 64; r <= (y + geom->height - 1) / 64 && r < rows; ++r)
            for (uint32_t c = x / 64; c <= (x + geom->width - 1) / 64 && c < cols; ++c) {
                const uint32_t s = roi->b64_seg_map[r * cols + c];
                b                = s < b ? s : b;
            }
        /* A map without a segment here (or beyond the last one) starts at the last segment. */
        for (int32_t i = b < MAX_SEGMENTS ? (int32_t)b : MAX_SEGMENTS - 1; i >= 0; --i)
            if (base_qindex + qindex_delta(p, i) > 0) {
                *segment_id = (uint8_t)i;
                return;
            }
        // When no segment leaves a positive qindex, the caller's segment_id is left as it was.
        return;
    }
    const uint16_t *variance = ppcs->variance[(y / 64) * ppcs->pic_width_in_b64 + x / 64];
    const uint16_t  v        = block_variance(variance, x % 64, y % 64, geom->width, geom->height);
    *segment_id              = 0;
    // Nonzero edges grow as the id falls, so the first match is the narrowest band holding v. With
    // edges 8, 16, 32 for segments 7, 6, 5, v = 20 stops at 5; if its delta of -6 meets base 5,
    // the search goes on to segment 4 (delta -4, qindex 1). Without a match the 0 set above stays.
    for (int32_t i = MAX_SEGMENTS - 1; i >= 0; --i)
        if (p->variance_bin_edge[i] >= v && base_qindex + qindex_delta(p, i) > 0) {
            *segment_id = (uint8_t)i;
            return;
        }
}
