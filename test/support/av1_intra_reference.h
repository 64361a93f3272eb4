/*
 * A plain transcription of the AV1 intra prediction processes, written
 * independently of the library in the decoder's own terms (AboveRow,
 * LeftCol, pAngle), shared by the intra tests.
 */
#ifndef RYX_AV1_INTRA_REFERENCE_H
#define RYX_AV1_INTRA_REFERENCE_H

#include <stdlib.h>

#include <vector>

#include "common/av1_tables.h"
#include "common/definitions.h"
#include "prediction/intra_prediction.h"
#include "support/test_txfm_reference.h"

// The scalar kernels, and the intra tables built from them.
inline void setup_intra_c_only() {
    // The dispatch setup runs first because the table builders after it work from the kernels it
    // selects.
    setup_dispatch_c_only();
    init_intra_predictor_tables();
    init_intra_dc_any_size_table();
    init_intra_dr_function_pointers();
}

namespace av1ref {

// Shifts the index so that negative positions are legal: [-1] is the top-left corner, and
// upsampling also writes [-2].
constexpr int kMargin = 16;

// AboveRow / LeftCol with valid indices -16 .. 2 * 128.
struct Edge {
    // The 8 entries past index 255 leave room for interpolation reads at base + 1. Entries start
    // at zero and operator[] does no range check.
    std::vector<int> v = std::vector<int>(kMargin + 2 * 128 + 8, 0);
    int             &operator[](int i) { return v[kMargin + i]; }
    int              operator[](int i) const { return v[kMargin + i]; }
};

using Pred = std::vector<int>; // row-major, stride w

inline int clip1(int x, int bd) { return x < 0 ? 0 : x > (1 << bd) - 1 ? (1 << bd) - 1 : x; }
// The n == 0 case avoids a shift by -1. Negative input rounds by an arithmetic shift, so
// round2(-8, 4) is 0 and round2(-9, 4) is -1.
inline int round2(int x, int n) { return n == 0 ? x : (x + (1 << (n - 1))) >> n; }
inline int log2i(int x) {
    int l = 0;
    while ((1 << l) < x) ++l;
    return l;
}

// Picks whichever of left, above and corner lies nearest to left + above - corner. With left 50,
// above 100 and corner 80 the base is 70, the distances are 20, 30 and 10, and the corner wins.
// Ties go to left first, then above.
inline Pred paeth(const Edge &above, const Edge &left, int w, int h) {
    Pred pred(w * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const int base = above[j] + left[i] - above[-1];
            const int p_left = std::abs(base - left[i]), p_top = std::abs(base - above[j]);
            const int p_top_left = std::abs(base - above[-1]);
            if (p_left <= p_top && p_left <= p_top_left)
                pred[i * w + j] = left[i];
            else if (p_top <= p_top_left)
                pred[i * w + j] = above[j];
            else
                pred[i * w + j] = above[-1];
        }
    return pred;
}

inline Pred dc(const Edge &above, const Edge &left, int have_left, int have_above, int w, int h, int bd) {
    int avg;
    if (have_left && have_above) {
        int sum = 0;
        for (int k = 0; k < h; k++) sum += left[k];
        for (int k = 0; k < w; k++) sum += above[k];
        // Half the divisor is added for rounding. An 8x4 block has w + h = 12, which is no power
        // of two, so this case needs a real division where the one-sided cases can shift.
        sum += (w + h) >> 1;
        avg = sum / (w + h);
    } else if (have_left) {
        int sum = 0;
        for (int k = 0; k < h; k++) sum += left[k];
        avg = clip1((sum + (h >> 1)) >> log2i(h), bd);
    } else if (have_above) {
        int sum = 0;
        for (int k = 0; k < w; k++) sum += above[k];
        avg = clip1((sum + (w >> 1)) >> log2i(w), bd);
    } else {
        // With neither edge the block is filled with mid-range, 128 at 8 bits.
        avg = 1 << (bd - 1);
    }
    return Pred(w * h, avg);
}

inline const uint8_t *sm_weights(int log2_size) {
    switch (log2_size) {
    case 2: return Sm_Weights_Tx_4x4;
    case 3: return Sm_Weights_Tx_8x8;
    case 4: return Sm_Weights_Tx_16x16;
    case 5: return Sm_Weights_Tx_32x32;
    default: return Sm_Weights_Tx_64x64;
    }
}

// left[h - 1] stands in for the unknown bottom row and above[w - 1] for the right column. Each
// weight pair sums to 256, so the two-way blend shifts by 9 and the one-way blends by 8.
inline Pred smooth(int mode, const Edge &above, const Edge &left, int w, int h) {
    Pred           pred(w * h);
    const uint8_t *wx = sm_weights(log2i(w)), *wy = sm_weights(log2i(h));
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            int p;
            if (mode == SMOOTH_PRED)
                p = round2(wy[i] * above[j] + (256 - wy[i]) * left[h - 1] + wx[j] * left[i] +
                               (256 - wx[j]) * above[w - 1],
                           9);
            else if (mode == SMOOTH_V_PRED)
                p = round2(wy[i] * above[j] + (256 - wy[i]) * left[h - 1], 8);
            else
                p = round2(wx[j] * left[i] + (256 - wx[j]) * above[w - 1], 8);
            pred[i * w + j] = p;
        }
    return pred;
}

// delta is the angle minus 90 for the above edge or minus 180 for the left one; its sign is
// dropped. Within a size class the later tests override the earlier ones: a 16x8 block of type 0
// with delta 20 passes 8 and 16 but not 32, giving 2.
inline int filter_strength(int w, int h, int filter_type, int delta) {
    const int d = std::abs(delta), blk_wh = w + h;
    int       strength = 0;
    if (filter_type == 0) {
        if (blk_wh <= 8) {
            if (d >= 56) strength = 1;
        } else if (blk_wh <= 12) {
            if (d >= 40) strength = 1;
        } else if (blk_wh <= 16) {
            if (d >= 40) strength = 1;
        } else if (blk_wh <= 24) {
            if (d >= 8) strength = 1;
            if (d >= 16) strength = 2;
            if (d >= 32) strength = 3;
        } else if (blk_wh <= 32) {
            strength = 1;
            if (d >= 4) strength = 2;
            if (d >= 32) strength = 3;
        } else {
            strength = 3;
        }
    } else {
        if (blk_wh <= 8) {
            if (d >= 40) strength = 1;
            if (d >= 64) strength = 2;
        } else if (blk_wh <= 16) {
            if (d >= 20) strength = 1;
            if (d >= 48) strength = 2;
        } else if (blk_wh <= 24) {
            if (d >= 4) strength = 3;
        } else {
            strength = 3;
        }
    }
    return strength;
}

inline int use_upsample(int w, int h, int filter_type, int delta) {
    const int d = std::abs(delta), blk_wh = w + h;
    // A delta of zero reads whole samples straight down or across, so half samples would add
    // nothing.
    if (d <= 0 || d >= 40)
        return 0;
    return filter_type == 0 ? blk_wh <= 16 : blk_wh <= 8;
}

// Filters buf[-1 .. sz-2] (edge[i] = buf[i - 1]).
inline void edge_filter(Edge &buf, int sz, int strength) {
    // Zero means no filtering, and it would also index the kernel table at -1 below.
    if (strength == 0)
        return;
    // The taps must see unfiltered neighbours, so they read this copy while buf is overwritten.
    std::vector<int> edge(sz);
    for (int i = 0; i < sz; i++) edge[i] = buf[i - 1];
    // Starting at 1 leaves the corner, edge[0], unchanged although it still feeds its neighbours.
    for (int i = 1; i < sz; i++) {
        int s = 0;
        for (int j = 0; j < 5; j++) {
            int k = i - 2 + j;
            // Taps beyond either end repeat the end sample: with sz 9 and i 8 the positions are 6,
            // 7, 8, 8, 8.
            k     = k < 0 ? 0 : k > sz - 1 ? sz - 1 : k;
            s += Intra_Edge_Kernel[strength - 1][j] * edge[k];
        }
        buf[i - 1] = (s + 8) >> 4;
    }
}

inline void edge_upsample(Edge &buf, int num_px, int bd) {
    // Holds buf[-1 .. num_px - 1] with both end samples duplicated, so the four-tap filter needs
    // no edge cases. It is also the copy that lets buf be rewritten in place.
    std::vector<int> dup(num_px + 3);
    dup[0] = buf[-1];
    for (int i = -1; i < num_px; i++) dup[i + 2] = buf[i];
    dup[num_px + 2] = buf[num_px - 1];
    buf[-2]         = dup[0];
    for (int i = 0; i < num_px; i++) {
        // The half sample between old buf[i - 1] and buf[i] goes to 2i - 1, and old buf[i] moves
        // to 2i. The negative outer taps can overshoot: 0, 255, 255, 0 gives 287, which is clipped
        // to 255 at 8 bits.
        int s            = -dup[i] + (9 * dup[i + 1]) + (9 * dup[i + 2]) - dup[i + 3];
        s                = clip1(round2(s, 4), bd);
        buf[2 * i - 1]   = s;
        buf[2 * i]       = dup[i + 2];
    }
}

inline int filter_corner(const Edge &above, const Edge &left) {
    return round2(left[0] * 5 + above[-1] * 6 + above[0] * 5, 4);
}

// Directional process; avail_w / avail_h are Min(w, maxX - x + 1) and
// Min(h, maxY - y + 1).
inline Pred directional_process(Edge above, Edge left, int have_above, int have_left, int p_angle, int w, int h,
                                int avail_w, int avail_h, int edge_filter_on, int filter_type, int bd) {
    // These flags double as shift amounts below: an upsampled edge has two entries per sample, so
    // positions on it are scaled by 1 << flag.
    int upsample_above = 0, upsample_left = 0;
    if (edge_filter_on) {
        if (p_angle != 90 && p_angle != 180) {
            // The corner is smoothed before either edge is filtered, from the original left[0] and
            // above[0]. Both copies get the same value because this angle range reads across both
            // edges.
            if (p_angle > 90 && p_angle < 180 && (w + h) >= 24)
                left[-1] = above[-1] = filter_corner(above, left);
            // The length counts the available samples, the extension used by angles under 90, and
            // the corner. An 8x8 block at 45 degrees with all 8 columns available gives 8 + 8 + 1
            // = 17.
            if (have_above)
                edge_filter(above, avail_w + (p_angle < 90 ? h : 0) + 1,
                            filter_strength(w, h, filter_type, p_angle - 90));
            if (have_left)
                edge_filter(left, avail_h + (p_angle > 180 ? w : 0) + 1,
                            filter_strength(w, h, filter_type, p_angle - 180));
        }
        // Upsampling follows filtering, since it changes the index spacing. Angles 90 and 180 need
        // no guard here: their deltas are 0 or 90 in size, which use_upsample rejects.
        upsample_above = use_upsample(w, h, filter_type, p_angle - 90);
        if (upsample_above)
            edge_upsample(above, w + (p_angle < 90 ? h : 0), bd);
        upsample_left = use_upsample(w, h, filter_type, p_angle - 180);
        if (upsample_left)
            edge_upsample(left, h + (p_angle > 180 ? w : 0), bd);
    }
    const int dx = p_angle < 90 ? Dr_Intra_Derivative[p_angle]
                 : p_angle > 90 && p_angle < 180 ? Dr_Intra_Derivative[180 - p_angle] : 0;
    const int dy = p_angle > 90 && p_angle < 180 ? Dr_Intra_Derivative[p_angle - 90]
                 : p_angle > 180 ? Dr_Intra_Derivative[270 - p_angle] : 0;
    Pred pred(w * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            int &p = pred[i * w + j];
            if (p_angle < 90) {
                // idx is the displacement in 1/64 sample. Without upsampling, a dx of 40 in row 0
                // gives base j and shift 20, so above[j] weighs 12 and above[j + 1] weighs 20 out
                // of 32.
                const int idx = (i + 1) * dx;
                const int base = (idx >> (6 - upsample_above)) + (j << upsample_above);
                const int shift = ((idx << upsample_above) >> 1) & 0x1F;
                // From this index on the last sample is repeated, which also keeps base + 1 within
                // the extended edge.
                const int max_base_x = (w + h - 1) << upsample_above;
                p = base < max_base_x ? round2(above[base] * (32 - shift) + above[base + 1] * shift, 5)
                                      : above[max_base_x];
            } else if (p_angle > 90 && p_angle < 180) {
                int idx  = (j * 64) - (i + 1) * dx;
                int base = idx >> (6 - upsample_above);
                // The ray still meets the above row or the corner; anything further left is
                // projected onto the left column instead. The limit is -1, or -2 once upsampled.
                if (base >= -(1 << upsample_above)) {
                    // idx can be negative, hence a multiplication rather than a left shift.
                    const int shift = ((idx * (1 << upsample_above)) >> 1) & 0x1F;
                    p = round2(above[base] * (32 - shift) + above[base + 1] * shift, 5);
                } else {
                    idx             = (i * 64) - (j + 1) * dy;
                    base            = idx >> (6 - upsample_left);
                    const int shift = ((idx * (1 << upsample_left)) >> 1) & 0x1F;
                    p = round2(left[base] * (32 - shift) + left[base + 1] * shift, 5);
                }
            } else if (p_angle > 180) {
                const int idx   = (j + 1) * dy;
                // Unlike the above-row case, base has no cap here, so left must be filled as far
                // as the largest base + 1.
                const int base  = (idx >> (6 - upsample_left)) + (i << upsample_left);
                const int shift = ((idx << upsample_left) >> 1) & 0x1F;
                p = round2(left[base] * (32 - shift) + left[base + 1] * shift, 5);
            } else if (p_angle == 90) {
                p = above[j];
            } else {
                p = left[i];
            }
        }
    return pred;
}

// Directional process with haveAbove = haveLeft = 1.
inline Pred directional(const Edge &above, const Edge &left, int p_angle, int w, int h, int avail_w, int avail_h,
                        int edge_filter_on, int filter_type, int bd) {
    return directional_process(above, left, 1, 1, p_angle, w, h, avail_w, avail_h, edge_filter_on, filter_type, bd);
}

// Recursive intra prediction process (filter intra).
inline Pred recursive(const Edge &above, const Edge &left, int filter_intra_mode, int w, int h, int bd) {
    Pred pred(w * h);
    for (int i2 = 0; i2 < (h >> 1); ++i2)
        for (int j4 = 0; j4 < (w >> 2); ++j4) {
            // Seven neighbours of a 4x2 unit: p[0] is the corner, p[1..4] the row above and
            // p[5..6] the column to the left. Units run in raster order because later ones take
            // these from pred already written.
            int p[7];
            for (int i = 0; i < 7; ++i) {
                if (i < 5) {
                    if (i2 == 0)
                        p[i] = above[(j4 << 2) + i - 1];
                    else if (j4 == 0 && i == 0)
                        p[i] = left[(i2 << 1) - 1];
                    else
                        p[i] = pred[((i2 << 1) - 1) * w + (j4 << 2) + i - 1];
                } else {
                    p[i] = j4 == 0 ? left[(i2 << 1) + i - 5] : pred[((i2 << 1) + i - 5) * w + (j4 << 2) - 1];
                }
            }
            for (int i1 = 0; i1 < 2; ++i1)
                for (int j1 = 0; j1 < 4; ++j1) {
                    int pr = 0;
                    for (int i = 0; i < 7; ++i) pr += Intra_Filter_Taps[filter_intra_mode][(i1 << 2) + j1][i] * p[i];
                    // Rounds the magnitude so halves move away from zero: -24 becomes -2, where
                    // round2 alone would give -1.
                    const int r = pr < 0 ? -round2(-pr, 4) : round2(pr, 4);
                    pred[((i2 << 1) + i1) * w + (j4 << 2) + j1] = clip1(r, bd);
                }
        }
    return pred;
}

} // namespace av1ref

#endif
