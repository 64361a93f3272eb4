/*
 * Loop-restoration records: the per-plane unit layout and decisions of a
 * picture (read by the bitstream writer, filled by the restoration search),
 * the stripe-boundary line buffers, and the per-unit search record.
 */
#ifndef RYX_RESTORATION_H
#define RYX_RESTORATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AV1Common;
struct PictureControlSet;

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

/* (extent + size / 2) / size, at least 1. */
int32_t count_restoration_units(int32_t unit_size, int32_t extent);
/* Unit counts of the plane from the unit size already stored; the unit array
 * is allocated, not cleared. 0 or 0x80001000 (pointer left null). */
int32_t ryx_av1_alloc_restoration_struct(const struct AV1Common *cm, RestorationInfo *rsi, int32_t is_chroma);
/* The unit arrays of the three planes of the picture control set, its stripe
 * count, and the two stripe-boundary buffers of each plane. */
int32_t ryx_av1_alloc_restoration_buffers(struct PictureControlSet *pcs, const struct AV1Common *cm);
/* Frees what the two allocators made. */
void ryx_av1_free_restoration_struct(RestorationInfo *rsi);

#ifdef __cplusplus
}
#endif

#endif
