/* The vector kernels of loop restoration, by level; each equals its scalar
 * kernel (restoration.h, restoration_search.h, prediction/convolve_ref.h). */
#ifndef RYX_RESTORATION_SIMD_H
#define RYX_RESTORATION_SIMD_H

#include <stddef.h>
#include <stdint.h>

#include "prediction/convolve_params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shared parameter list is spelled once so the levels cannot drift apart, and the macro is
   undefined after its last use so it does not leak into includers. */
#define RYX_WIENER_ARGS                                                                                           \
    const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, const int16_t *filter_x,      \
        const int16_t *filter_y, int32_t w, int32_t h, const ConvolveParams *conv_params
void ryx_av1_wiener_convolve_add_src_sse2(RYX_WIENER_ARGS);
void ryx_av1_wiener_convolve_add_src_avx2(RYX_WIENER_ARGS);
void ryx_av1_wiener_convolve_add_src_avx512(RYX_WIENER_ARGS);
#undef RYX_WIENER_ARGS
#define RYX_HIGHBD_WIENER_ARGS                                                                                    \
    const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8, ptrdiff_t dst_stride, const int16_t *filter_x,    \
        const int16_t *filter_y, int32_t w, int32_t h, const ConvolveParams *conv_params, int32_t bd
void ryx_av1_highbd_wiener_convolve_add_src_ssse3(RYX_HIGHBD_WIENER_ARGS);
void ryx_av1_highbd_wiener_convolve_add_src_avx2(RYX_HIGHBD_WIENER_ARGS);
#undef RYX_HIGHBD_WIENER_ARGS

/* h_end and v_end are exclusive. The window reaches wiener_win / 2 pixels past the rectangle on
   every side, so dgd8 must be readable there: a window of 7 needs 3 pixels and fills 49 entries of
   M and 2401 of H. */
#define RYX_STATS_ARGS                                                                                            \
    int32_t wiener_win, const uint8_t *dgd8, const uint8_t *src8, int32_t h_start, int32_t h_end,               \
        int32_t v_start, int32_t v_end, int32_t dgd_stride, int32_t src_stride, int64_t *M, int64_t *H
/* RYX_COMPUTE_STATS_ENTRIES in restoration_stats_lanes.h generates definitions of this form from a
   level suffix, so a changed parameter list must be changed there too. */
void ryx_av1_compute_stats_sse4_1(RYX_STATS_ARGS);
void ryx_av1_compute_stats_avx2(RYX_STATS_ARGS);
void ryx_av1_compute_stats_avx512(RYX_STATS_ARGS);
/* Both planes arrive as halved addresses of 16-bit samples: a plane at 0x2000 is passed as 0x1000.
   The finished totals are divided by 4 at 10 bits and by 16 at 12 bits. */
void ryx_av1_compute_stats_highbd_sse4_1(RYX_STATS_ARGS, int32_t bit_depth);
void ryx_av1_compute_stats_highbd_avx2(RYX_STATS_ARGS, int32_t bit_depth);
void ryx_av1_compute_stats_highbd_avx512(RYX_STATS_ARGS, int32_t bit_depth);
#undef RYX_STATS_ARGS

/* A forward declaration is enough because the kernels take only pointers to it. */
struct SgrParamsType;
#define RYX_PROJ_ARGS                                                                                             \
    const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride, const uint8_t *dat8, int32_t dat_stride, \
        int32_t *flt0, int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t xq[2],                   \
        const struct SgrParamsType *params
int64_t ryx_av1_lowbd_pixel_proj_error_sse4_1(RYX_PROJ_ARGS);
int64_t ryx_av1_lowbd_pixel_proj_error_avx2(RYX_PROJ_ARGS);
int64_t ryx_av1_lowbd_pixel_proj_error_avx512(RYX_PROJ_ARGS);
int64_t ryx_av1_highbd_pixel_proj_error_sse4_1(RYX_PROJ_ARGS);
int64_t ryx_av1_highbd_pixel_proj_error_avx2(RYX_PROJ_ARGS);
#undef RYX_PROJ_ARGS
/* Written out because use_highbitdepth sits in the middle of the list. Here xq receives the
   weights, while the error kernels above read them. */
void ryx_get_proj_subspace_avx2(const uint8_t *src8, int32_t width, int32_t height, int32_t src_stride,
                                const uint8_t *dat8, int32_t dat_stride, int32_t use_highbitdepth, int32_t *flt0,
                                int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t *xq,
                                const struct SgrParamsType *params);
/* With highbd set, dgd8 is a halved address. flt_stride counts int32_t entries, and a pass whose
   radius is 0 in the chosen set leaves its output buffer unwritten. */
#define RYX_SELFGUIDED_ARGS                                                                                       \
    const uint8_t *dgd8, int32_t width, int32_t height, int32_t stride, int32_t *flt0, int32_t *flt1,           \
        int32_t flt_stride, int32_t set, int32_t bit_depth, int32_t highbd
int32_t ryx_av1_selfguided_restoration_sse4_1(RYX_SELFGUIDED_ARGS);
int32_t ryx_av1_selfguided_restoration_avx2(RYX_SELFGUIDED_ARGS);
#undef RYX_SELFGUIDED_ARGS
/* xqd holds the coded weights, which ryx_decode_xq turns into multipliers. tmpbuf holds both
   filter outputs at a pitch of width, the second starting RESTORATION_WORK_HALF entries in. */
#define RYX_APPLY_SELFGUIDED_ARGS                                                                                 \
    const uint8_t *dat8, int32_t width, int32_t height, int32_t stride, int32_t set, const int32_t *xqd,       \
        uint8_t *dst8, int32_t dst_stride, int32_t *tmpbuf, int32_t bit_depth, int32_t highbd
void ryx_apply_selfguided_restoration_sse4_1(RYX_APPLY_SELFGUIDED_ARGS);
void ryx_apply_selfguided_restoration_avx2(RYX_APPLY_SELFGUIDED_ARGS);
#undef RYX_APPLY_SELFGUIDED_ARGS

#ifdef __cplusplus
}
#endif

#endif
