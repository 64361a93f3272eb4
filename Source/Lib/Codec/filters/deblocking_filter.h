/*
 * Deblocking: the sixteen edge kernels, the per-picture limit and level
 * tables, the per-position edge decision and the superblock and picture
 * drivers; and the choice of a picture's levels (by quantizer or by search).
 */
#ifndef RYX_DEBLOCKING_FILTER_H
#define RYX_DEBLOCKING_FILTER_H

#include <stddef.h>
#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct PictureParentControlSet;
struct UdPictureBufferDesc;
struct SegmentationParams;
struct MbModeInfo;

#define MAX_LOOP_FILTER 63
#define LF_LEVELS (MAX_LOOP_FILTER + 1)
#define LF_MAX_SEGMENTS 8
#define LF_REF_FRAMES 8
#define LF_MODE_CLASSES 2

/* Thresholds of one level, each as 16 equal bytes for the vector kernels. */
typedef struct LoopFilterThresholds {
    alignas(16) uint8_t mblim[16];
    alignas(16) uint8_t lim[16];
    alignas(16) uint8_t hev_thr[16];
} LoopFilterThresholds;

typedef struct LoopFilterInfo {
    LoopFilterThresholds lfthr[LF_LEVELS];
    uint8_t lvl[3][LF_MAX_SEGMENTS][2][LF_REF_FRAMES][LF_MODE_CLASSES]; /* plane, segment, direction, ref, mode */
} LoopFilterInfo;

/* Loop-filter fields of the frame header. */
typedef struct LoopFilterParams {
    int32_t loop_filter_level[4]; /* luma vertical, luma horizontal, Cb, Cr */
    int32_t loop_filter_sharpness;
    uint8_t mode_ref_delta_enabled;
    int8_t  ref_deltas[LF_REF_FRAMES];
    int8_t  mode_deltas[LF_MODE_CLASSES];
    uint8_t delta_lf_present;
    uint8_t delta_lf_multi;
    int8_t  delta_lf[4]; /* picture-level delta values */
    uint8_t combine_vertical_horizontal;
} LoopFilterParams;

/* Deblocking controls of a picture (set per level by the configuration step). */
typedef struct DlfPictureControls {
    uint8_t  enabled;
    uint8_t  dlf_in_encode_pass;
    uint8_t  dlf_start_from_ref_levels;
    uint8_t  dlf_luma_off_by_ref_gain;
    uint8_t  dlf_chroma_from_ref_levels;
    uint8_t  dlf_early_exit_convergence;
    uint8_t  dlf_zero_filter_level; /* 0..3 */
    uint16_t dlf_min_ref_gain;
} DlfPictureControls;

/* One plane of one superblock. */
typedef struct DeblockPlaneView {
    uint8_t *sb; /* top-left sample of the superblock */
    uint8_t *origin; /* sample (0, 0) of the plane */
    int32_t  width; /* visible samples: (frame size + ss) >> ss */
    int32_t  height;
    int32_t  stride; /* samples */
    int32_t  ss_x;
    int32_t  ss_y;
    int32_t  shift; /* 1 for 16-bit samples */
} DeblockPlaneView;

/* Filter length 0 (none), 4, 6, 8 or 14 and the thresholds of the chosen level. */
typedef struct EdgeFilterParams {
    int32_t        filter_length;
    const uint8_t *lim;
    const uint8_t *mblim;
    const uint8_t *hev_thr;
} EdgeFilterParams;

/* Kernels: four positions along the edge; s addresses q0. */
#define RYX_LPF_ARGS uint8_t *s, int32_t pitch, const uint8_t *blimit, const uint8_t *limit, const uint8_t *thresh
#define RYX_HBD_LPF_ARGS                                                                                          \
    uint16_t *s, int32_t pitch, const uint8_t *blimit, const uint8_t *limit, const uint8_t *thresh, int32_t bd
void ryx_aom_lpf_horizontal_4_c(RYX_LPF_ARGS);
void ryx_aom_lpf_horizontal_6_c(RYX_LPF_ARGS);
void ryx_aom_lpf_horizontal_8_c(RYX_LPF_ARGS);
void ryx_aom_lpf_horizontal_14_c(RYX_LPF_ARGS);
void ryx_aom_lpf_vertical_4_c(RYX_LPF_ARGS);
void ryx_aom_lpf_vertical_6_c(RYX_LPF_ARGS);
void ryx_aom_lpf_vertical_8_c(RYX_LPF_ARGS);
void ryx_aom_lpf_vertical_14_c(RYX_LPF_ARGS);
void ryx_aom_highbd_lpf_horizontal_4_c(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_horizontal_6_c(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_horizontal_8_c(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_horizontal_14_c(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_vertical_4_c(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_vertical_6_c(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_vertical_8_c(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_vertical_14_c(RYX_HBD_LPF_ARGS);
void ryx_aom_lpf_horizontal_4_sse2(RYX_LPF_ARGS);
void ryx_aom_lpf_horizontal_6_sse2(RYX_LPF_ARGS);
void ryx_aom_lpf_horizontal_8_sse2(RYX_LPF_ARGS);
void ryx_aom_lpf_horizontal_14_sse2(RYX_LPF_ARGS);
void ryx_aom_lpf_vertical_4_sse2(RYX_LPF_ARGS);
void ryx_aom_lpf_vertical_6_sse2(RYX_LPF_ARGS);
void ryx_aom_lpf_vertical_8_sse2(RYX_LPF_ARGS);
void ryx_aom_lpf_vertical_14_sse2(RYX_LPF_ARGS);
void ryx_aom_highbd_lpf_horizontal_4_sse2(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_horizontal_6_sse2(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_horizontal_8_sse2(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_horizontal_14_sse2(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_vertical_4_sse2(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_vertical_6_sse2(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_vertical_8_sse2(RYX_HBD_LPF_ARGS);
void ryx_aom_highbd_lpf_vertical_14_sse2(RYX_HBD_LPF_ARGS);
extern RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_horizontal_4;
extern RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_horizontal_6;
extern RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_horizontal_8;
extern RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_horizontal_14;
extern RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_vertical_4;
extern RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_vertical_6;
extern RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_vertical_8;
extern RYX_KERNEL(void(RYX_LPF_ARGS)) ryx_aom_lpf_vertical_14;
extern RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_horizontal_4;
extern RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_horizontal_6;
extern RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_horizontal_8;
extern RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_horizontal_14;
extern RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_vertical_4;
extern RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_vertical_6;
extern RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_vertical_8;
extern RYX_KERNEL(void(RYX_HBD_LPF_ARGS)) ryx_aom_highbd_lpf_vertical_14;

/* Limits of every level for the sharpness: limit, then blimit = 2 (L + 2) + limit. */
void build_edge_limits(LoopFilterInfo *lfi, int32_t sharpness);
/* Combine flag, limits for the current sharpness, hev threshold L >> 4. */
void ryx_av1_loop_filter_init(struct PictureParentControlSet *ppcs);
/* Limits for the current sharpness and the level table of planes [start, end). */
void ryx_av1_loop_filter_frame_init(const LoopFilterParams *lf, const struct SegmentationParams *seg,
                                    LoopFilterInfo *lfi, int32_t plane_start, int32_t plane_end);
/* Level of a block for a plane and direction (0 vertical edges, 1 horizontal). */
uint8_t lf_level_with_deltas(const LoopFilterParams *lf, const struct SegmentationParams *seg,
                             const LoopFilterInfo *lfi, const struct MbModeInfo *mi, int32_t plane, int32_t dir);
/* Deblocks planes [start, end) of the reconstruction in place. */
void ryx_av1_loop_filter_frame(struct UdPictureBufferDesc *recon, struct PictureControlSet *pcs, int32_t plane_start,
                               int32_t plane_end);
/* Deblocks one superblock at (mi_row, mi_col); last_col for the last superblock of its row. The level table must
 * be built (ryx_av1_loop_filter_frame_init). */
void ryx_av1_loop_filter_sb(struct UdPictureBufferDesc *recon, struct PictureControlSet *pcs, int32_t mi_row,
                            int32_t mi_col, int32_t plane_start, int32_t plane_end, uint8_t last_col);

/* Level choice. method 3 switches deblocking off, 2 and above guess from the quantizer, 0 and 1 search.
 * 0, or 0x80001000 when the trial picture can't be allocated. */
int32_t ryx_av1_pick_filter_level(struct UdPictureBufferDesc *source, struct PictureControlSet *pcs, int32_t method);
void    ryx_av1_pick_filter_level_by_q(struct PictureControlSet *pcs, uint8_t qindex, int32_t levels[4]);
void    lf_skip_decision(struct PictureControlSet *pcs, uint16_t min_ref_gain, uint8_t *luma_allowed,
                         uint8_t *chroma_allowed);
/* Sum of squared differences of the source and the reconstruction over a plane's visible area. */
uint64_t ryx_av1_compute_plane_distortion(struct PictureControlSet *pcs, struct UdPictureBufferDesc *recon,
                                          int32_t plane);

#ifdef __cplusplus
}
#endif

#endif
