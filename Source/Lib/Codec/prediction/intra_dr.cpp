/* Directional intra prediction and the intra edge kernels. */
#include <mutex>

#include "common/av1_tables.h"
#include "prediction/convolve_params.h"
#include "common/definitions.h"
#include "prediction/intra_prediction.h"
#include "base/mem_utils.h"
#include "dsp/rtcd.h"

namespace {

// Predicts a block by projecting samples along an angle from the row above and the left column,
// and holds the kernels that smooth those edges or double their resolution. The work sits in
// templates shared by 8-bit and 16-bit samples, with C-linkage wrappers around them. Edges are
// changed in place before prediction, and the upsample flags given to the predictor must match
// what was done to them, since they set how positions map to elements. The clip overloads are
// chosen by a pointer argument that is otherwise unused.
inline uint8_t  clip_sample(int32_t v, uint8_t *, int32_t) { return clip_pixel(v); }
inline uint16_t clip_sample(int32_t v, uint16_t *, int32_t bd) { return clip_pixel_highbd(v, bd); }

// Interpolates in 1/32 steps with rounding. Element base + 1 is read even when shift is 0, so it
// must exist. Samples 100 and 120 with shift 8 give (2400 + 960 + 16) >> 5 = 105.
template <class T> inline int32_t blend(const T *edge, int32_t base, int32_t shift) {
    return (edge[base] * (32 - shift) + edge[base + 1] * shift + 16) >> 5;
}

template <class T>
void dr_z1(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, int32_t upsample, int32_t dx,
           int32_t bd) {
    // Last edge element the block may use: 7 for a 4x4 block, 14 once the edge is upsampled.
    const int32_t max_base = (bw + bh - 1) << upsample;
    for (int32_t i = 0; i < bh; ++i, dst += stride) {
        // x is the row's offset in 1/64 sample. With x = 20 a plain edge gives base 0 and shift
        // 10; an upsampled edge has elements half a sample apart, so the shift becomes 20.
        const int32_t x = (i + 1) * dx, base = x >> (6 - upsample), shift = ((x << upsample) & 63) >> 1;
        if (base >= max_base) {
            // Every later row starts further right: the rest is the last sample.
            for (; i < bh; ++i, dst += stride)
                for (int32_t j = 0; j < bw; ++j) dst[j] = above[max_base];
            return;
        }
        for (int32_t j = 0; j < bw; ++j) {
            const int32_t b = base + (j << upsample);
            dst[j]          = b < max_base ? clip_sample(blend(above, b, shift), dst, bd) : above[max_base];
        }
    }
}

template <class T>
void dr_z2(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *left, int32_t upsample_above,
           int32_t upsample_left, int32_t dx, int32_t dy, int32_t bd) {
    // The corner is the lowest position taken from the row above: index -1, or -2 when upsampled.
    // Anything further left uses the left column.
    const int32_t min_base_x = -(1 << upsample_above);
    for (int32_t i = 0; i < bh; ++i, dst += stride)
        for (int32_t j = 0; j < bw; ++j) {
            // Positions left of the block are negative: the shifts are arithmetic.
            const int32_t x = (j << 6) - (i + 1) * dx, bx = x >> (6 - upsample_above);
            int32_t       v;
            if (bx >= min_base_x) {
                // x can be negative, and shifting a negative signed value left is undefined in
                // older C++ standards, hence the unsigned cast.
                v = blend(above, bx, ((int32_t)((uint32_t)x << upsample_above) & 63) >> 1);
            } else {
                // In a 4x4 block with dx = dy = 64 and plain edges, row 1, column 0 has bx = -2,
                // so y = 64 - 64 = 0 and the sample is left[0].
                const int32_t y = (i << 6) - (j + 1) * dy, by = y >> (6 - upsample_left);
                v = blend(left, by, ((int32_t)((uint32_t)y << upsample_left) & 63) >> 1);
            }
            dst[j] = clip_sample(v, dst, bd);
        }
}

// Works like dr_z1 turned on its side, one column at a time: base and shift stay fixed while each
// row down advances one sample. A column that starts at or beyond max_base skips the blend loop
// and is filled with left[max_base].
template <class T>
void dr_z3(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *left, int32_t upsample, int32_t dy,
           int32_t bd) {
    const int32_t max_base = (bw + bh - 1) << upsample;
    for (int32_t j = 0; j < bw; ++j) {
        const int32_t y = (j + 1) * dy, base = y >> (6 - upsample), shift = ((y << upsample) & 63) >> 1;
        int32_t       i = 0;
        for (int32_t b = base; i < bh && b < max_base; ++i, b += 1 << upsample)
            dst[i * stride + j] = clip_sample(blend(left, b, shift), dst, bd);
        for (; i < bh; ++i) dst[i * stride + j] = left[max_base];
    }
}

// Smooths p[1] to p[sz - 1] in place; p[0] is read but kept. The taps read from a copy, otherwise
// later samples would mix in filtered ones. Strength 0 changes nothing.
template <class T> void filter_edge(T *p, int32_t sz, int32_t strength) {
    if (!strength)
        return;
    T copy[129]; // longest edge: the corner and 2 x 64 samples
    if (sizeof(T) == 1)
        ryx_memcpy(copy, p, (size_t)sz * sizeof(T));
    else
        for (int32_t k = 0; k < sz; ++k) copy[k] = p[k];
    const uint8_t *kernel = Intra_Edge_Kernel[strength - 1];
    for (int32_t i = 1; i < sz; ++i) {
        int32_t s = 0;
        for (int32_t j = 0; j < 5; ++j) {
            // Taps outside the edge repeat its end sample: for i = 1 the indices -1, 0, 1 become
            // 0, 0, 1.
            const int32_t k = i - 2 + j;
            s += kernel[j] * copy[k < 0 ? 0 : k > sz - 1 ? sz - 1 : k];
        }
        p[i] = (T)((s + 8) >> 4);
    }
}

// Old p[i] moves to p[2 * i], and p[2 * i - 1] gets the value halfway before it. The corner moves
// from p[-1] to p[-2], so two elements before p must be writable; the result ends at p[2 * sz -
// 2].
template <class T> void upsample_edge(T *p, int32_t sz, int32_t bd) {
    T d[64 + 3]; // used with at most 16 samples; room for any tested length
    // The copy repeats both end samples once, so the four taps have input everywhere and do not
    // read elements already overwritten.
    d[0] = p[-1];
    for (int32_t k = -1; k < sz; ++k) d[k + 2] = p[k];
    d[sz + 2] = p[sz - 1];
    p[-2]     = d[0];
    for (int32_t i = 0; i < sz; ++i) {
        const int32_t s = -d[i] + 9 * d[i + 1] + 9 * d[i + 2] - d[i + 3];
        // The negative outer taps can overshoot: 0, 255, 255, 0 gives (4590 + 8) >> 4 = 287,
        // clipped to 255 at 8 bits.
        p[2 * i - 1]    = clip_sample((s + 8) >> 4, p, bd);
        p[2 * i]        = d[i + 2];
    }
}

// Step per row (dx) and per column (dy) in 1/64 sample; 1 where unused.
inline void dr_steps(int32_t angle, int32_t *dx, int32_t *dy) {
    *dx = angle > 0 && angle < 90 ? Dr_Intra_Derivative[angle]
        : angle > 90 && angle < 180 ? Dr_Intra_Derivative[180 - angle]
                                    : 1;
    *dy = angle > 90 && angle < 180 ? Dr_Intra_Derivative[angle - 90]
        : angle > 180 && angle < 270 ? Dr_Intra_Derivative[270 - angle]
                                     : 1;
}

} // namespace

extern "C" {

RYX_KERNEL(DrZ1Fn) ryx_av1_dr_prediction_z1;
RYX_KERNEL(DrZ2Fn) ryx_av1_dr_prediction_z2;
RYX_KERNEL(DrZ3Fn) ryx_av1_dr_prediction_z3;
RYX_KERNEL(HighDrZ1Fn) ryx_av1_highbd_dr_prediction_z1;
RYX_KERNEL(HighDrZ2Fn) ryx_av1_highbd_dr_prediction_z2;
RYX_KERNEL(HighDrZ3Fn) ryx_av1_highbd_dr_prediction_z3;
RYX_KERNEL(FilterIntraEdgeFn) ryx_av1_filter_intra_edge;
RYX_KERNEL(FilterIntraEdgeHighFn) ryx_av1_filter_intra_edge_high;
RYX_KERNEL(UpsampleIntraEdgeFn) ryx_av1_upsample_intra_edge;
IntraDrFunctions      ryx_intra_dr_functions;

void ryx_av1_dr_prediction_z1_c(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                const uint8_t *, int32_t upsample_above, int32_t dx, int32_t) {
    dr_z1(dst, stride, bw, bh, above, upsample_above, dx, 8);
}

void ryx_av1_dr_prediction_z2_c(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,
                                const uint8_t *left, int32_t upsample_above, int32_t upsample_left, int32_t dx,
                                int32_t dy) {
    dr_z2(dst, stride, bw, bh, above, left, upsample_above, upsample_left, dx, dy, 8);
}

void ryx_av1_dr_prediction_z3_c(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *,
                                const uint8_t *left, int32_t upsample_left, int32_t, int32_t dy) {
    dr_z3(dst, stride, bw, bh, left, upsample_left, dy, 8);
}

// The 16-bit kernels pass the real bit depth as the clipping limit; the 8 passed by the 8-bit
// kernels is ignored by their clip overload.
void ryx_av1_highbd_dr_prediction_z1_c(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                       const uint16_t *above, const uint16_t *, int32_t upsample_above, int32_t dx,
                                       int32_t, int32_t bd) {
    dr_z1(dst, stride, bw, bh, above, upsample_above, dx, bd);
}

void ryx_av1_highbd_dr_prediction_z2_c(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                                       const uint16_t *above, const uint16_t *left, int32_t upsample_above,
                                       int32_t upsample_left, int32_t dx, int32_t dy, int32_t bd) {
    dr_z2(dst, stride, bw, bh, above, left, upsample_above, upsample_left, dx, dy, bd);
}

void ryx_av1_highbd_dr_prediction_z3_c(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint16_t *,
                                       const uint16_t *left, int32_t upsample_left, int32_t, int32_t dy,
                                       int32_t bd) {
    dr_z3(dst, stride, bw, bh, left, upsample_left, dy, bd);
}

// Angles below 90 read the row above, those between 90 and 180 both edges, those above 180 the
// left column. Exactly 90 and 180 ignore the upsample flags. An angle outside 1 to 269 matches no
// branch and leaves dst unwritten.
void dr_predictor_lbd(uint8_t *dst, ptrdiff_t stride, TxSize tx_size, const uint8_t *above, const uint8_t *left,
                      int32_t upsample_above, int32_t upsample_left, int32_t angle) {
    int32_t dx, dy;
    dr_steps(angle, &dx, &dy);
    const int32_t bw = Tx_Width[tx_size], bh = Tx_Height[tx_size];
    if (angle > 0 && angle < 90)
        ryx_av1_dr_prediction_z1(dst, stride, bw, bh, above, left, upsample_above, dx, dy);
    else if (angle > 90 && angle < 180)
        ryx_av1_dr_prediction_z2(dst, stride, bw, bh, above, left, upsample_above, upsample_left, dx, dy);
    else if (angle > 180 && angle < 270)
        ryx_av1_dr_prediction_z3(dst, stride, bw, bh, above, left, upsample_left, dx, dy);
    else if (angle == 90)
        ryx_intra_pred[V_PRED][tx_size](dst, stride, above, left);
    else if (angle == 180)
        ryx_intra_pred[H_PRED][tx_size](dst, stride, above, left);
}

void dr_predictor_hbd(uint16_t *dst, ptrdiff_t stride, TxSize tx_size, const uint16_t *above, const uint16_t *left,
                      int32_t upsample_above, int32_t upsample_left, int32_t angle, int32_t bd) {
    int32_t dx, dy;
    dr_steps(angle, &dx, &dy);
    const int32_t bw = Tx_Width[tx_size], bh = Tx_Height[tx_size];
    if (angle > 0 && angle < 90)
        ryx_av1_highbd_dr_prediction_z1(dst, stride, bw, bh, above, left, upsample_above, dx, dy, bd);
    else if (angle > 90 && angle < 180)
        ryx_av1_highbd_dr_prediction_z2(dst, stride, bw, bh, above, left, upsample_above, upsample_left, dx, dy, bd);
    else if (angle > 180 && angle < 270)
        ryx_av1_highbd_dr_prediction_z3(dst, stride, bw, bh, above, left, upsample_left, dx, dy, bd);
    else if (angle == 90)
        ryx_intra_pred_high[V_PRED][tx_size](dst, stride, above, left, bd);
    else if (angle == 180)
        ryx_intra_pred_high[H_PRED][tx_size](dst, stride, above, left, bd);
}

void ryx_av1_filter_intra_edge_c(uint8_t *p, int32_t sz, int32_t strength) { filter_edge(p, sz, strength); }
void ryx_av1_filter_intra_edge_high_c(uint16_t *p, int32_t sz, int32_t strength) { filter_edge(p, sz, strength); }
void ryx_av1_upsample_intra_edge_c(uint8_t *p, int32_t sz) { upsample_edge(p, sz, 8); }
void upsample_intra_edge_hbd(uint16_t *p, int32_t sz, int32_t bd) { upsample_edge(p, sz, bd); }

// Returns 0 for no smoothing or a kernel number from 1 to 3; the bare comparisons yield 0 or 1.
// delta is the angle's distance from 90 for the row above or 180 for the left column, and its sign
// is dropped. For 16 + 16 and a delta of 23 the result is 2 with filter_type 0 and 3 otherwise. A
// delta of 0 gives 0.
int32_t intra_edge_filter_strength(int32_t s0, int32_t s1, int32_t delta, int32_t filter_type) {
    const int32_t d = delta < 0 ? -delta : delta, n = s0 + s1;
    if (!filter_type) {
        if (n <= 8)
            return d >= 56;
        if (n <= 16)
            return d >= 40;
        if (n <= 24)
            return d >= 32 ? 3 : d >= 16 ? 2 : d >= 8;
        if (n <= 32)
            return d >= 32 ? 3 : d >= 4 ? 2 : d >= 1;
        return d >= 1 ? 3 : 0;
    }
    if (n <= 8)
        return d >= 64 ? 2 : d >= 40;
    if (n <= 16)
        return d >= 48 ? 2 : d >= 20;
    if (n <= 24)
        return d >= 4 ? 3 : 0;
    return d >= 1 ? 3 : 0;
}

// Limited to small blocks and angles 1 to 39 degrees off the edge's own direction. An 8x8 block (8
// + 8 = 16) qualifies only with filter_type 0.
int32_t edge_upsample_needed(int32_t s0, int32_t s1, int32_t delta, int32_t filter_type) {
    const int32_t d = delta < 0 ? -delta : delta;
    return d >= 1 && d <= 39 && s0 + s1 <= (filter_type ? 8 : 16);
}

void init_intra_dr_function_pointers(void) {
    // Same rule as the predictor tables: equal values are never rewritten.
    static std::mutex           mutex;
    // Concurrent callers take turns, so their compares and stores on the shared table do not
    // interleave.
    std::lock_guard<std::mutex> lock(mutex);
    IntraDrFunctions           &f = ryx_intra_dr_functions;
#define RYX_INTRA_DR_STORE(m, type, ptr) ryx::store_if_changed(f.m, ptr);
    RYX_INTRA_DR_FUNCTIONS(RYX_INTRA_DR_STORE)
#undef RYX_INTRA_DR_STORE
}

} // extern "C"
