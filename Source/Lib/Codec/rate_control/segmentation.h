/*
 * Segmentation of a picture: variance-based adaptive quantization, where
 * segments are bands of block variance with their own qindex deltas, and the
 * mapping of blocks to segments (by variance, or by a region-of-interest map).
 */
#ifndef RYX_SEGMENTATION_H
#define RYX_SEGMENTATION_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A region-of-interest map of an input picture. */
typedef struct RoiSegmentMap {
    uint8_t        max_seg_id; /* highest segment id used */
    int16_t        qindex_offset[MAX_SEGMENTS];
    const uint8_t *b64_seg_map; /* per 64x64 block, row-major, ceil(width / 64) per row */
    uint16_t       width; /* luma size of the pictures the map was made for */
    uint16_t       height;
} RoiSegmentMap;

/* The four loop-filter levels a qindex gives (Y vertical, Y horizontal, U, V). */
typedef void (*FilterLevelsByQ)(PictureControlSet *pcs, int32_t qindex, int32_t levels[4]);

/* Segmentation from the picture's region-of-interest map: qindex deltas of
 * the map's segments and their loop-filter level deltas against the base
 * qindex's (left 0 without a level service). Returns 0 when the map does not
 * fit the picture's size, which then codes without segmentation. */
int32_t setup_roi_segmentation(PictureControlSet *pcs, const RoiSegmentMap *roi, FilterLevelsByQ levels_by_q);

/* With "aq-mode" 1: segmentation on, thresholds and qindex deltas from the
 * picture's 8x8 variances; otherwise off. */
void setup_segmentation(PictureControlSet *pcs, const SequenceControlSet *scs);
/* Variance thresholds and qindex deltas of the eight segments. */
void derive_variance_segments(PictureParentControlSet *ppcs);
/* The block's segment id: the highest segment whose variance band holds the
 * block and whose qindex stays positive, or with a region-of-interest map the
 * map's segment (or the next lower one whose qindex stays positive). */
void assign_segment_id_by_variance(const BlockGeometry *geom, const SuperBlock *sb, uint8_t base_qindex,
                                   const RoiSegmentMap *roi, uint8_t *segment_id);
/* Variance of a block of the 64x64 area at (x, y) inside it, from the area's
 * 85 variances (64x64, 32x32, 16x16, 8x8, each row-major). */
uint16_t block_variance(const uint16_t *variance, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
/* Last active segment id and the segment-id-before-skip flag. */
void update_segmentation_summary(SegmentationParams *params);

#ifdef __cplusplus
}
#endif

#endif
