/*
 * Transcriptions of the AV1 decoding processes of the in-loop filters, kept
 * apart from the library's code: the loop filter, CDEF and loop restoration
 * (with the upscaled-frame sample fetch from the deblocked and the CDEF
 * frames). They work on plain integer planes and the mode information of the
 * filter test picture.
 */
#ifndef RYX_AV1_FILTER_REFERENCE_H
#define RYX_AV1_FILTER_REFERENCE_H

#include <functional>

#include "support/filter_test_picture.h"

namespace av1_ref {

/* Mode info of the 4x4 unit (row, col) of the luma grid. */
using MiAt = std::function<const MbModeInfo *(int32_t row, int32_t col)>;

struct LoopFilterHeader {
    int32_t loop_filter_level[4];
    int32_t loop_filter_sharpness;
    int32_t loop_filter_delta_enabled;
    int32_t loop_filter_ref_deltas[8];
    int32_t loop_filter_mode_deltas[2];
    int32_t delta_lf_multi;
    int32_t delta_lf[4]; /* the DeltaLFs of every block */
    int32_t segmentation_enabled;
    int32_t feature_enabled[8][8];
    int32_t feature_data[8][8];
};

struct FrameGeometry {
    int32_t mi_rows, mi_cols, frame_width, frame_height, subsampling_x, subsampling_y, bit_depth;
};

void loop_filter(filter_test::Frame &f, const MiAt &mi, const LoopFilterHeader &h, const FrameGeometry &g);

struct CdefHeader {
    int32_t cdef_damping;
    int32_t y_pri[8], y_sec[8], uv_pri[8], uv_sec[8];
};
/* idx(fbr, fbc) of each 64x64, -1 for none. Returns CdefFrame. */
filter_test::Frame cdef(const filter_test::Frame &curr, const MiAt &mi, const CdefHeader &h,
                        const std::function<int32_t(int32_t, int32_t)> &idx, const FrameGeometry &g);

struct LrUnit {
    int32_t type; /* 0 none, 1 Wiener, 2 self-guided */
    int32_t wiener[2][3]; /* vertical, horizontal coded taps */
    int32_t sgr_set;
    int32_t xqd[2];
};
struct LrPlane {
    int32_t             frame_type; /* 0: none */
    int32_t             unit_size;
    int32_t             unit_rows, unit_cols;
    std::vector<LrUnit> units; /* raster */
};
/* Loop restoration of the planes without super-resolution: curr is the deblocked frame, cdef the CDEF frame. */
filter_test::Frame loop_restoration(const filter_test::Frame &curr, const filter_test::Frame &cdef,
                                    const LrPlane planes[3], const FrameGeometry &g);
int32_t count_units_in_frame(int32_t unit_size, int32_t frame_size);

} // namespace av1_ref

#endif
