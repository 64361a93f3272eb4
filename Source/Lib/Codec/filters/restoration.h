/*
 * Loop-restoration records: the per-plane unit layout and decisions of a
 * picture (read by the bitstream writer, filled by the restoration search),
 * the stripe-boundary line buffers, and the per-unit search record; the saving
 * of the stripe context rows, the Wiener and self-guided unit filters and the
 * frame filter, which equal a decoder's loop restoration.
 */
#ifndef RYX_RESTORATION_H
#define RYX_RESTORATION_H

#include <stddef.h>
#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct AV1Common;
struct PictureControlSet;
struct FrameBufferConfig;

/* Restoration types; a unit only holds the first three. */
enum { RESTORE_NONE = 0, RESTORE_WIENER = 1, RESTORE_SGRPROJ = 2, RESTORE_SWITCHABLE = 3 };

#define RESTORATION_UNIT_SIZE 256
#define RESTORATION_STRIPE_HEIGHT 64
#define RESTORATION_STRIPE_OFFSET 8
#define RESTORATION_EXTRA_HORZ 4 /* widened samples each side of a saved row */
#define WIENER_TAPS 8 /* 7-tap filter, entry 7 is 0 */

/* Symmetric taps; the centre tap is -2 x (taps 0 + 1 + 2), the convolution adds 128. */
typedef struct WienerCoeffs {
    alignas(16) int16_t vfilter[WIENER_TAPS];
    alignas(16) int16_t hfilter[WIENER_TAPS];
} WienerCoeffs;

typedef struct SelfGuidedCoeffs {
    int32_t ep; /* parameter set 0..15 */
    int32_t xqd[2]; /* -96..31 and -32..95 */
} SelfGuidedCoeffs;

typedef struct RestorationUnitInfo {
    int32_t          restoration_type;
    WienerCoeffs     wiener_info;
    SelfGuidedCoeffs sgrproj_info;
} RestorationUnitInfo;

/* Two rows per stripe of the whole plane, room for 16-bit samples, column x at x + 4. */
typedef struct StripeBoundaryBuffers {
    uint8_t *stripe_boundary_above;
    uint8_t *stripe_boundary_below;
    int32_t  stripe_boundary_stride; /* samples */
    int32_t  stripe_boundary_size; /* bytes of each buffer */
} StripeBoundaryBuffers;

typedef struct RestorationInfo {
    int32_t               frame_restoration_type;
    int32_t               restoration_unit_size;
    int32_t               units_per_tile; /* vertical x horizontal */
    int32_t               vert_units_per_tile;
    int32_t               horz_units_per_tile;
    int32_t               units_allocated; /* room of unit_info: the units of the largest picture */
    RestorationUnitInfo  *unit_info; /* raster order */
    StripeBoundaryBuffers boundaries;
    int32_t               optimized_lr; /* always 0 */
} RestorationInfo;

/* Search result of one unit. */
typedef struct alignas(16) RestUnitSearchInfo {
    WienerCoeffs     wiener;
    SelfGuidedCoeffs sgrproj;
    int64_t          sse[3]; /* none, Wiener (INT64_MAX: no filter), self-guided */
    int32_t          best_rtype[3]; /* under the frame types Wiener, self-guided, switchable */
} RestUnitSearchInfo;

#define RESTORATION_PROC_UNIT_SIZE 64 /* widest block handed to the stripe kernels */
#define RESTORATION_BORDER 3 /* context rows and columns of a filtered block */
#define RESTORATION_CTX_VERT 2 /* saved rows per stripe boundary */
#define SGRPROJ_PARAMS 16
#define SGRPROJ_RST_BITS 4
#define SGRPROJ_PRJ_BITS 7
#define SGRPROJ_SGR_BITS 8
#define SGRPROJ_MTABLE_BITS 20
#define SGRPROJ_RECIP_BITS 12
#define RESTORATION_WORK_HALF 161588 /* int32 of each pass output in the work buffer */
#define RESTORE_PADDED_COPIES 64 /* degraded pictures of one picture that can be marked padded */
#define RESTORATION_SAVE_WIDTH (RESTORATION_UNIT_SIZE * 3 / 2 + 2 * RESTORATION_EXTRA_HORZ)

/* Radii and scales of the two passes of a self-guided set; a radius of 0 switches its pass off (scale -1). */
typedef struct SgrParamsType {
    int32_t r[2];
    int32_t s[2];
} SgrParamsType;

/* Rows that a stripe filter overwrites with saved context, and their original samples. */
typedef struct StripeSaveRows {
    uint16_t tmp_save_above[RESTORATION_BORDER][RESTORATION_SAVE_WIDTH];
    uint16_t tmp_save_below[RESTORATION_BORDER][RESTORATION_SAVE_WIDTH];
} StripeSaveRows;

/* Samples of one unit (ends exclusive). */
typedef struct RestUnitRect {
    int32_t h_start, h_end, v_start, v_end;
} RestUnitRect;

typedef struct PlaneRect {
    int32_t left, top, right, bottom;
} PlaneRect;

/* The set's radii and scales ((2^20 + n^2 e / 2) / (n^2 e) with n = (2r + 1)^2). */
SgrParamsType get_sgr_params(int32_t set);
extern const int32_t sgr_a_by_z[256];
extern const int32_t sgr_one_over_n[25];

/* Filter weights from the signalled projection values. */
void ryx_decode_xq(const int32_t *xqd, int32_t *xq, const SgrParamsType *params);
/* Pass outputs of one block (readable 3 samples around) with 4 fractional bits. */
int32_t ryx_av1_selfguided_restoration_c(const uint8_t *dgd8, int32_t width, int32_t height, int32_t stride,
                                         int32_t *flt0, int32_t *flt1, int32_t flt_stride, int32_t sgr_params_idx,
                                         int32_t bit_depth, int32_t highbd);
extern RYX_KERNEL(int32_t(const uint8_t *dgd8, int32_t width, int32_t height, int32_t stride, int32_t *flt0, int32_t *flt1, int32_t flt_stride, int32_t sgr_params_idx, int32_t bit_depth, int32_t highbd)) ryx_av1_selfguided_restoration;
/* Self-guided restoration of one block into dst; work: 2 x RESTORATION_WORK_HALF int32. */
void ryx_apply_selfguided_restoration_c(const uint8_t *dat8, int32_t width, int32_t height, int32_t stride,
                                        int32_t eps, const int32_t *xqd, uint8_t *dst8, int32_t dst_stride,
                                        int32_t *tmpbuf, int32_t bit_depth, int32_t highbd);
extern RYX_KERNEL(void(const uint8_t *dat8, int32_t width, int32_t height, int32_t stride, int32_t eps, const int32_t *xqd, uint8_t *dst8, int32_t dst_stride, int32_t *tmpbuf, int32_t bit_depth, int32_t highbd)) ryx_apply_selfguided_restoration;

/* Plane rectangle of the (upscaled) frame. */
PlaneRect plane_rect_of_frame(const struct AV1Common *cm, int32_t is_chroma);
/* Filters one unit from data8 to dst8 (16-bit planes as halved addresses). */
void filter_restoration_unit(int32_t ctx_flag, const RestUnitRect *limits, const RestorationUnitInfo *rui,
                             const StripeBoundaryBuffers *rsb, StripeSaveRows *rlbs, const PlaneRect *plane,
                             int32_t tile_stripe0, int32_t ss_x, int32_t ss_y, int32_t highbd, int32_t bit_depth,
                             uint8_t *data8, int32_t stride, uint8_t *dst8, int32_t dst_stride, int32_t *work,
                             int32_t optimized_lr);

typedef void (*RestUnitVisitor)(const RestUnitRect *limits, const PlaneRect *plane, int32_t unit_idx, void *priv);
typedef void (*RestTileStartVisitor)(int32_t tile_row, int32_t tile_col, void *priv);
void for_each_unit_in_plane(const struct AV1Common *cm, int32_t plane, RestTileStartVisitor on_tile,
                            RestUnitVisitor on_unit, void *priv);
/* The units of segment k of an n_cols x n_rows grid. */
void for_each_unit_in_segment(const struct AV1Common *cm, int32_t plane, RestTileStartVisitor on_tile,
                              RestUnitVisitor on_unit, void *priv, int32_t segment, int32_t seg_cols,
                              int32_t seg_rows);
/* Extends a plane (16-bit: halved address) by the given columns and rows on each side. */
void pad_plane_borders(uint8_t *data8, int32_t width, int32_t height, int32_t stride, int32_t cols, int32_t rows,
                       int32_t highbd);
/* Stripe context rows of the three planes: deblocked rows (after_cdef 0), then the outermost CDEF rows (1). */
void ryx_av1_loop_restoration_save_boundary_lines(const struct FrameBufferConfig *frame, struct AV1Common *cm,
                                                  int32_t after_cdef);
/* Filters every plane whose frame type is not none, in place. On an allocation failure of the destination the
 * picture is left as it was, every frame type becomes none and 0x80001000 is returned. */
int32_t ryx_av1_loop_restoration_filter_frame(int32_t *work, struct FrameBufferConfig *frame, struct AV1Common *cm,
                                              int32_t optimized_lr);
/* 1 when the superblock holds the top-left corner of at least one unit of the plane. */
int32_t ryx_av1_loop_restoration_corners_in_sb(const struct AV1Common *cm, int32_t sb_size, int32_t plane,
                                               int32_t mi_row, int32_t mi_col, int32_t bsize, int32_t *rcol0,
                                               int32_t *rcol1, int32_t *rrow0, int32_t *rrow1,
                                               int32_t *tile_tl_idx);

/* (extent + size / 2) / size, at least 1. */
int32_t count_restoration_units(int32_t unit_size, int32_t extent);
/* Unit counts of the plane from the unit size already stored; the unit array
 * is allocated, not cleared. 0 or 0x80001000 (pointer left null). */
int32_t ryx_av1_alloc_restoration_struct(const struct AV1Common *cm, RestorationInfo *rsi, int32_t is_chroma);
/* The unit arrays of the three planes of the picture control set, its stripe
 * count, and the two stripe-boundary buffers of each plane. */
int32_t ryx_av1_alloc_restoration_buffers(struct PictureControlSet *pcs, const struct AV1Common *cm);
/* The unit counts of the three planes for the picture's own size (a resized
 * picture has fewer units than the sequence's largest); 0, or -1 when the
 * units do not fit the arrays (the counts are then left alone). */
int32_t ryx_av1_restoration_count_picture_units(struct PictureControlSet *pcs, const struct AV1Common *cm);
/* Frees what the two allocators made. */
void ryx_av1_free_restoration_struct(RestorationInfo *rsi);

#ifdef __cplusplus
}
#endif

#endif
