/*
 * Converts between qindexes, quantizer steps, estimated bits and Lagrangian lambdas for rate
 * control and mode decision. The step lookups feed a bits-per-macroblock model, which a binary
 * search inverts to turn a rate ratio into a qindex delta. They also feed the active quality
 * tables, built once on first use and then interpolated by boost. Lambdas start from a table or
 * from the squared DC step; the full and fast lambda functions then weight them by the picture's
 * place in the hierarchy and by the distance from its base qindex.
 */
#include "transform/quant_lambda.h"

#include <math.h>
#include <stdlib.h>

#include "common/definitions.h"
#include "picture/pcs.h"
#include "transform/quantize.h"

// Steps of 4 up to QP 61 (qindex 244), then 249 and 255, so that QP 63 lands on the last qindex.
extern "C" const uint8_t qp_to_qindex[64] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,  64,  68,  72,  76,  80,  84,
    88,  92,  96,  100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152, 156, 160, 164, 168, 172,
    176, 180, 184, 188, 192, 196, 200, 204, 208, 212, 216, 220, 224, 228, 232, 236, 240, 244, 249, 255};

namespace {

// About 21.6 x the DC step on the 8-bit scale.
const uint32_t fast_lambda_8bit[256] = {86, 173, 173, 194, 216, 238, 259, 259, 281, 303, 324, 346, 368, 389, 411, 411, 433, 454, 476, 498, 519, 541, 563, 563, 584, 606, 628, 649, 671, 693, 693, 714, 736, 758, 779, 801, 823, 823, 844, 866, 888, 909, 931, 931, 953, 974, 996, 1018, 1039, 1039, 1061, 1083, 1104, 1126, 1148, 1148, 1169, 1191, 1213, 1234, 1234, 1256, 1278, 1299, 1321, 1343, 1343, 1364, 1386, 1408, 1429, 1429, 1451, 1473, 1494, 1516, 1516, 1538, 1559, 1581, 1603, 1603, 1624, 1646, 1668, 1689, 1689, 1711, 1733, 1754, 1754, 1776, 1798, 1819, 1841, 1841, 1884, 1906, 1949, 1993, 2014, 2058, 2079, 2123, 2144, 2188, 2209, 2253, 2274, 2318, 2339, 2383, 2404, 2448, 2469, 2513, 2534, 2556, 2599, 2621, 2664, 2707, 2751, 2794, 2837, 2902, 2946, 2989, 3032, 3076, 3119, 3162, 3206, 3249, 3292, 3336, 3379, 3422, 3487, 3552, 3596, 3661, 3726, 3769, 3834, 3899, 3942, 4007, 4051, 4116, 4159, 4224, 4311, 4376, 4441, 4506, 4571, 4636, 4701, 4766, 4831, 4896, 4982, 5047, 5134, 5199, 5264, 5351, 5416, 5481, 5567, 5654, 5740, 5827, 5892, 5979, 6065, 6152, 6239, 6325, 6412, 6499, 6585, 6694, 6780, 6867, 6975, 7062, 7149, 7257, 7365, 7452, 7560, 7669, 7777, 7885, 7994, 8102, 8210, 8319, 8427, 8557, 8665, 8795, 8903, 9033, 9163, 9293, 9423, 9553, 9683, 9835, 9987, 10117, 10290, 10442, 10593, 10767, 10940, 11113, 11308, 11481, 11676, 11893, 12110, 12326, 12543, 12781, 13041, 13301, 13561, 13865, 14168, 14471, 14818, 15164, 15533, 15944, 16356, 16789, 17244, 17742, 18262, 18826, 19411, 20039, 20689, 21404, 22140, 22920, 23787, 24675, 25650, 26690, 27773, 28943};
const uint32_t fast_lambda_10bit[256] = {22, 49, 54, 70, 81, 91, 108, 119, 135, 151, 167, 184, 200, 216, 232, 254, 270, 287, 308, 324, 346, 368, 384, 406, 422, 444, 465, 487, 503, 525, 547, 568, 590, 611, 628, 649, 671, 693, 714, 736, 758, 774, 796, 817, 839, 861, 882, 899, 920, 942, 964, 985, 1001, 1023, 1045, 1066, 1083, 1104, 1126, 1148, 1164, 1186, 1207, 1224, 1245, 1261, 1283, 1305, 1321, 1343, 1359, 1381, 1402, 1419, 1440, 1456, 1478, 1494, 1516, 1532, 1554, 1570, 1586, 1608, 1624, 1646, 1662, 1678, 1700, 1716, 1738, 1754, 1771, 1792, 1808, 1825, 1857, 1895, 1928, 1960, 1998, 2031, 2063, 2096, 2133, 2166, 2198, 2231, 2263, 2296, 2328, 2361, 2393, 2426, 2458, 2491, 2523, 2556, 2588, 2621, 2653, 2702, 2745, 2794, 2843, 2886, 2935, 2978, 3027, 3070, 3119, 3162, 3206, 3255, 3298, 3341, 3385, 3433, 3487, 3547, 3607, 3661, 3720, 3780, 3834, 3888, 3948, 4002, 4056, 4110, 4170, 4235, 4305, 4370, 4435, 4500, 4571, 4636, 4701, 4766, 4825, 4906, 4982, 5053, 5128, 5204, 5280, 5351, 5421, 5497, 5578, 5659, 5746, 5827, 5903, 5984, 6065, 6158, 6244, 6336, 6423, 6510, 6596, 6694, 6786, 6883, 6975, 7073, 7165, 7268, 7371, 7468, 7571, 7669, 7777, 7885, 7994, 8102, 8210, 8324, 8443, 8557, 8671, 8795, 8920, 9044, 9163, 9299, 9429, 9564, 9700, 9840, 9987, 10133, 10290, 10447, 10604, 10777, 10945, 11124, 11308, 11498, 11693, 11899, 12110, 12326, 12559, 12798, 13052, 13312, 13583, 13870, 14168, 14487, 14823, 15175, 15549, 15944, 16356, 16800, 17266, 17764, 18279, 18836, 19421, 20050, 20705, 21409, 22146, 22942, 23798, 24691, 25655, 26695, 27784, 28959};

bool known_depth(int32_t b) { return b == 8 || b == 10 || b == 12; }

// 12-bit: the ends are tuned, the rest follows 21.6 x the DC step.
struct FastLambda12 {
    uint32_t v[256];
    // The loops must keep this order: the formula fills all 256 entries, then the tuned ends
    // overwrite qindexes 0 to 7 and 252 to 255. Dividing by 16 brings the 12-bit DC step to the
    // 8-bit scale, and + 0.5 rounds to nearest.
    FastLambda12() {
        static const uint32_t head[8] = {11, 16, 25, 33, 45, 55, 67, 81};
        static const uint32_t tail[4] = {25657, 26698, 27785, 28958};
        for (int q = 0; q < 256; ++q) v[q] = (uint32_t)(21.6 * ryx_av1_dc_quant(q, 0, 12) / 16.0 + 0.5);
        for (int q = 0; q < 8; ++q) v[q] = head[q];
        for (int q = 0; q < 4; ++q) v[252 + q] = tail[q];
    }
};

// Minimum qindex for a worst qindex: a cubic of the quantizer step, as a
// qindex. Three 8/10-bit tables rise faster than the cubic from qindex 190:
// their listed rows, with the qindexes between interpolated.
struct ActiveQualityTables {
    // Indexed by depth slot (see depth_slot), then table, then worst qindex.
    int32_t t[3][AQ_TABLE_COUNT][256];
    ActiveQualityTables() {
        static const double coef[AQ_TABLE_COUNT][3] = {
            {0.000001, -0.0004, 0.150},  {0.0000021, -0.00125, 0.45}, {0.0000015, -0.0009, 0.30},
            {0.0000021, -0.00125, 0.55}, {0.00000271, -0.00113, 0.90}, {0.00000271, -0.00113, 0.70}};
        static const int32_t bit_depths[3] = {8, 10, 12};
        for (int d = 0; d < 3; ++d) {
            const int32_t b = bit_depths[d];
            for (int k = 0; k < AQ_TABLE_COUNT; ++k) {
                for (int i = 0; i < 256; ++i) {
                    const double m      = qindex_to_qstep(i, b);
                    double       target = ((coef[k][0] * m + coef[k][1]) * m + coef[k][2]) * m;
                    // Capping the target at the step of i keeps the minimum from being coarser
                    // than the worst: the search below then stops at j = i at the latest, so no
                    // cubic entry exceeds its own index.
                    if (target > m)
                        target = m;
                    int32_t e = 0;
                    // Targets up to 2.0 keep entry 0; above that the entry is the first qindex
                    // whose step reaches the target.
                    if (target > 2.0) {
                        e = 255;
                        for (int j = 0; j < 256; ++j)
                            if (qindex_to_qstep(j, b) >= target) {
                                e = j;
                                break;
                            }
                    }
                    t[d][k][i] = e;
                }
            }
        }
        static const int32_t rows_q[8]     = {190, 200, 210, 220, 230, 240, 250, 255};
        static const int32_t kf_high[8]    = {128, 137, 147, 160, 174, 193, 216, 230};
        static const int32_t gf_low_8[8]   = {100, 110, 122, 135, 152, 173, 200, 216};
        static const int32_t gf_low_10[8]  = {101, 110, 122, 136, 152, 173, 200, 216};
        static const int32_t gf_high[8]    = {144, 153, 164, 178, 192, 210, 232, 245};
        // The depth field is a slot (0 for 8 bits, 1 for 10 bits), not a bit depth. The 12-bit
        // tables are not listed and keep the cubic over their whole range.
        const struct {
            int            depth, table;
            const int32_t *rows;
        } tuned[] = {{0, AQ_KF_HIGH_MOTION, kf_high},     {1, AQ_KF_HIGH_MOTION, kf_high},
                     {0, AQ_ARFGF_LOW_MOTION, gf_low_8},  {1, AQ_ARFGF_LOW_MOTION, gf_low_10},
                     {0, AQ_ARFGF_HIGH_MOTION, gf_high},  {1, AQ_ARFGF_HIGH_MOTION, gf_high}};
        // This must run after the cubic has filled the tables, since it replaces their entries
        // from qindex 190 up and leaves the lower ones.
        for (const auto &tu : tuned) {
            int32_t *e = t[tu.depth][tu.table];
            for (int r = 0; r + 1 < 8; ++r) {
                const int32_t q0 = rows_q[r], q1 = rows_q[r + 1];
                // Both ends are included, so neighbouring segments write the shared qindex twice
                // with the same value. Half the segment length is added to round to nearest:
                // kf_high at qindex 195 is 128 + (9 * 5 + 5) / 10 = 133.
                for (int q = q0; q <= q1; ++q)
                    e[q] = tu.rows[r] + ((tu.rows[r + 1] - tu.rows[r]) * (q - q0) + (q1 - q0) / 2) / (q1 - q0);
            }
        }
    }
};

int depth_slot(int32_t b) { return b == 8 ? 0 : b == 10 ? 1 : b == 12 ? 2 : -1; }

// First qindex from 0 (stopping at 254) whose value reaches the target.
template <class F> int32_t first_qindex_reaching(F value) {
    // Qindex 254 is returned without being tested, so a target that is reached just at 255, or
    // nowhere, also gives 254.
    int32_t i = 0;
    while (i < 254 && !value(i)) ++i;
    return i;
}

// Lambda weights (1/128) by position class and bit depth.
const int32_t lambda_weight_8bit[7]  = {150, 180, 150, 150, 180, 180, 150};
const int32_t lambda_weight_other[7] = {128, 144, 128, 128, 144, 144, 128};

// Position class weights, real-time key frames and the modulation by the
// distance of the qindex from the picture's base qindex.
uint32_t weight_and_modulate(const PictureControlSet *pcs, uint64_t l, int32_t qindex1, int32_t qindex2,
                             int32_t bit_depth) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    // The picture's own sequence settings take precedence; the parent's are used when it has none.
    const SequenceControlSet      *scs  = pcs->scs ? pcs->scs : ppcs->scs;
    const int32_t                  t    = ppcs->temporal_layer_index;
    // Class 0 is a key frame, 3 the base temporal layer, 6 the layers between and 1 the top layer.
    // Of these four, class 1 alone gets a larger weight: 180 against 150 at 8 bits, 144 against
    // 128 at other depths.
    const int m = ppcs->frame_type == 0 ? 0 : t == 0 ? 3 : t < ppcs->hierarchical_levels ? 6 : 1;
    l           = (l * (uint64_t)(bit_depth == 8 ? lambda_weight_8bit : lambda_weight_other)[m]) >> 7;
    const bool rtc = scs->static_config.rtc;
    // Takes real-time key frames down to 100/128 of their lambda, about 78%, so that rate weighs
    // less against distortion.
    if (rtc && ppcs->frame_type == 0)
        l = (l * 100) >> 7;
    if (!scs->lambda_modulation)
        return (uint32_t)l;
    const int32_t base = ppcs->base_qindex;
    uint64_t      k;
    // Factors k are in 1/128. Real-time mode can lower lambda but not raise it: a qindex2 two
    // below the base gives 115/128, four below gives 100/128, and at or above the base lambda
    // stays as it is.
    if (rtc) {
        const int32_t d = qindex2 - base;
        k               = d >= 0 ? 128 : d >= -3 ? 115 : 100;
    } else if (ppcs->delta_q_present || ppcs->tpl_sb_qindex_offsets) {
        // Here the distance comes from qindex1 and the bands are wider. With a base of 100, a
        // qindex1 of 92 gives 90/128, 108 gives 135/128 and 109 gives 150/128.
        const int32_t d = qindex1 - base;
        k               = d <= -8 ? 90 : d < 0 ? 115 : d == 0 ? 128 : d <= 8 ? 135 : 150;
    } else {
        // Otherwise qindex2 is compared, and the outer bands start at 4 below the base and at 5
        // above it.
        const int32_t d = qindex2 - base;
        k               = d <= -4 ? 100 : d < 0 ? 115 : d == 0 ? 128 : d <= 4 ? 135 : 150;
    }
    // The product needs 64 bits. Even a lambda of INT32_MAX, raised by 180/128 and then 150/128,
    // ends near 3.54 x 10^9 and still fits the unsigned 32-bit result.
    return (uint32_t)((l * k) >> 7);
}

} // namespace

// The divisor removes both the two fractional bits of the AC quantizer and the scaling by bit
// depth, so steps of different depths compare directly: 40 at 8 bits and 160 at 10 bits are both
// step 10.
extern "C" double qindex_to_qstep(int32_t qindex, int32_t b) {
    if (!known_depth(b))
        return -1.0;
    return ryx_av1_ac_quant(qindex, 0, b) / (b == 8 ? 4.0 : b == 10 ? 16.0 : 64.0);
}

// Integer form of the step, 256 times it at 8 and 10 bits: an 8-bit AC quantizer of 40 is step 10
// and gives 2560.
extern "C" uint32_t qindex_to_q_scaled(int32_t qindex, int32_t b) {
    if (!known_depth(b))
        return (uint32_t)-1;
    return (uint32_t)ryx_av1_ac_quant(qindex, 0, b) * (b == 8 ? 64u : b == 10 ? 16u : 8u);
}

// Both arguments must be on the scale of qindex_to_q_scaled at the same depth. The result is
// positive when the target is coarser than the start.
extern "C" int32_t compute_qindex_delta(uint32_t qstart, uint32_t qtarget, int32_t b) {
    const int32_t i = first_qindex_reaching([&](int32_t q) { return qindex_to_q_scaled(q, b) >= qstart; });
    const int32_t j = first_qindex_reaching([&](int32_t q) { return qindex_to_q_scaled(q, b) >= qtarget; });
    return j - i;
}

// The same difference for steps on the scale of qindex_to_qstep.
extern "C" int32_t qindex_delta_for_qsteps(double qstart, double qtarget, int32_t b) {
    const int32_t i = first_qindex_reaching([&](int32_t q) { return qstart <= qindex_to_qstep(q, b); });
    const int32_t j = first_qindex_reaching([&](int32_t q) { return qtarget <= qindex_to_qstep(q, b); });
    return j - i;
}

// Finds the qindex whose DC quantizer is nearest to the scaled one from the inner side: scaling
// down takes the first at or below d, scaling up the first at or above it. A ratio of 1 returns
// qindex itself.
extern "C" int32_t qindex_for_dc_ratio(int32_t qindex, double ratio, int32_t b) {
    const double d = (double)ryx_av1_dc_quant(qindex, 0, b) * ratio;
    if (ratio < 1) {
        for (int32_t q = qindex; q > 0; --q)
            if (d >= ryx_av1_dc_quant(q, 0, b))
                return q;
        return 0;
    }
    for (int32_t q = qindex; q <= 255; ++q)
        if (d <= ryx_av1_dc_quant(q, 0, b))
            return q;
    // One past the last qindex: no DC quantizer is large enough, so a caller must handle 256
    // before using it as an index.
    return 256;
}

extern "C" int32_t bits_per_mb(uint8_t inter, int32_t qindex, double factor, int32_t b, uint8_t screen,
                               uint8_t one_pass_cbr) {
    // Enumerator by key/inter and screen content.
    const double e = one_pass_cbr ? (inter ? (screen ? 600000 : 1000000) : (screen ? 1000000 : 1500000))
                                  : (inter ? (screen ? 750000 : 1000000) : (screen ? 1000000 : 1400000));
    // The result carries 9 fractional bits, which estimate_bits_at_q shifts out. An inter picture
    // without screen content at step 10 and factor 1 gives 1000000 / 10 = 100000, about 195 bits
    // per macroblock.
    return (int32_t)(e * factor / qindex_to_qstep(qindex, b));
}

extern "C" int32_t estimate_bits_at_q(uint8_t inter, int32_t qindex, int32_t mbs, double factor, int32_t b,
                                      uint8_t screen, uint8_t one_pass_cbr) {
    // 64 bits: 8160 macroblocks x 1.4 x 10^6 at qindex 0 already passes 2^31.
    const int64_t v = (int64_t)mbs * bits_per_mb(inter, qindex, factor, b, screen, one_pass_cbr);
    // 102400 is 200 << 9, so the estimate has a floor of 200 bits.
    if (v < 102400)
        return 200;
    const int64_t bits = v >> 9;
    return bits > INT32_MAX ? INT32_MAX : (int32_t)bits;
}

extern "C" int32_t find_qindex_by_bits_per_mb(int32_t target, int32_t b, uint8_t inter, uint8_t screen,
                                              uint8_t one_pass_cbr, int32_t lo, int32_t hi) {
    // Finds the lowest qindex in [lo, hi] whose estimate fits the target, relying on estimates
    // that do not rise with qindex. hi itself is not tested, so it is also the answer when nothing
    // fits.
    while (lo < hi) {
        const int32_t mid = (lo + hi) >> 1;
        if (target >= bits_per_mb(inter, mid, 1.0, b, screen, one_pass_cbr))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// A ratio below 1 asks for fewer bits and so tends to a positive delta. The search covers
// best_quality to worst_quality, so qindex plus the delta stays in that range even when the
// requested rate cannot be met.
extern "C" int32_t qindex_delta_by_rate(const RateControlState *rc, uint8_t inter, int32_t qindex, double ratio,
                                        int32_t b, uint8_t screen) {
    const uint8_t cbr    = (uint8_t)(rc->is_one_pass_cbr != 0);
    const int32_t base   = bits_per_mb(inter, qindex, 1.0, b, screen, cbr);
    const int32_t target = (int32_t)(base * ratio);
    return find_qindex_by_bits_per_mb(target, b, inter, screen, cbr, rc->best_quality, rc->worst_quality) - qindex;
}

extern "C" const int32_t *active_quality_table(int32_t table, int32_t b) {
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid and must not be freed.
    static const ActiveQualityTables tables;
    const int                        d = depth_slot(b);
    if (d < 0 || table < 0 || table >= AQ_TABLE_COUNT)
        return nullptr;
    return tables.t[d][table];
}

// A higher boost moves the result towards the low-motion table. Needs a qindex from 0 to 255,
// non-null tables and high greater than low, since their gap is the divisor.
extern "C" int32_t interpolate_active_quality(int32_t qindex, int32_t boost, int32_t low, int32_t high,
                                              const int32_t *low_motion, const int32_t *high_motion) {
    if (boost > high)
        return low_motion[qindex];
    if (boost < low)
        return high_motion[qindex];
    const int32_t gap = high - low;
    // Meets both tables at the limits and rounds to nearest between them. With limits 400 and
    // 2000, boost 800 and entries 40 and 80, it gives 40 + (1200 * 40 + 800) / 1600 = 70.
    return low_motion[qindex] + ((high - boost) * (high_motion[qindex] - low_motion[qindex]) + gap / 2) / gap;
}

// b must be 8, 10 or 12, because the table lookup gives null for other depths and the
// interpolation reads the tables unchecked.
extern "C" int32_t gf_active_quality(const RateControlState *rc, int32_t qindex, int32_t b) {
    return interpolate_active_quality(qindex, rc->gfu_boost, GF_BOOST_LOW, GF_BOOST_HIGH,
                                      active_quality_table(AQ_ARFGF_LOW_MOTION, b),
                                      active_quality_table(AQ_ARFGF_HIGH_MOTION, b));
}

extern "C" int32_t kf_active_quality(const RateControlState *rc, int32_t qindex, int32_t b) {
    return interpolate_active_quality(qindex, rc->kf_boost, KF_BOOST_LOW, KF_BOOST_HIGH,
                                      active_quality_table(AQ_KF_LOW_MOTION, b),
                                      active_quality_table(AQ_KF_HIGH_MOTION, b));
}

namespace {
// Steps the worst qindex towards the one whose active quality is the target,
// while that brings it closer; the walk stays inside the tables.
template <class F> int32_t qindex_for_active_best(const RateControlState *rc, int32_t target, F quality) {
    int32_t       r  = ryx_clamp(rc->active_worst_quality, 0, 255);
    int32_t       e  = quality(r);
    const int32_t d0 = abs(e - target);
    int32_t       d  = d0;
    // A distance of up to 4 counts as reached. Progress is measured against the starting distance,
    // not the previous one, so a flat stretch of the table does not end the walk.
    while (d > 4 && d <= d0) {
        // Stepping down to lower the quality value relies on tables that rise with qindex.
        const int32_t next = target < e ? r - 1 : r + 1;
        if (next < 0 || next > 255)
            break;
        r = next;
        e = quality(r);
        d = abs(e - target);
    }
    return r;
}
} // namespace

extern "C" int32_t gf_qindex_for_active_best(const RateControlState *rc, int32_t target, int32_t b) {
    return qindex_for_active_best(rc, target, [&](int32_t q) { return gf_active_quality(rc, q, b); });
}

extern "C" int32_t kf_qindex_for_active_best(const RateControlState *rc, int32_t target, int32_t b) {
    return qindex_for_active_best(rc, target, [&](int32_t q) { return kf_active_quality(rc, q, b); });
}

extern "C" const uint32_t *fast_lambda_table(int32_t b) {
    static const FastLambda12 table12;
    return b == 8 ? fast_lambda_8bit : b == 10 ? fast_lambda_10bit : b == 12 ? table12.v : nullptr;
}

extern "C" uint32_t rd_mult_from_qindex(int32_t b, uint8_t update_type, int32_t qindex) {
    // The squared step grows 16 times from 8 to 10 bits and 256 times to 12 bits; the shifts by 4
    // and 8 undo that. A key frame at 8 bits with a DC quantizer of 100 gives (3.3 + 0.15) * 10000
    // = 34500.
    const double q = ryx_av1_dc_quant(qindex, 0, b);
    const double f = (update_type == KF_UPDATE ? 3.3
                          : update_type == GF_UPDATE || update_type == ARF_UPDATE ? 3.25
                                                                                  : 3.2) +
        0.0015 * q;
    const double  x = f * q * q;
    const int64_t d = b == 8 ? (int64_t)x
        : b == 10       ? ((int64_t)x + 8) >> 4
        : b == 12       ? ((int64_t)x + 128) >> 8
                        : (int64_t)(uint32_t)-1;
    // Keeps lambda between 1 and INT32_MAX; an unsupported depth arrives as 2^32 - 1 and takes the
    // upper limit.
    if (d <= 0)
        return 1;
    return d > INT32_MAX ? (uint32_t)INT32_MAX : (uint32_t)d;
}

// qindex1 sets the base lambda, while the modulation picks qindex1 or qindex2 by mode.
extern "C" uint32_t compute_full_lambda(const PictureControlSet *pcs, int32_t qindex1, int32_t qindex2, int32_t b) {
    const uint32_t l = rd_mult_from_qindex(b, pcs->ppcs->update_type, qindex1);
    return weight_and_modulate(pcs, l, qindex1, qindex2, b);
}

extern "C" uint32_t compute_fast_lambda(const PictureControlSet *pcs, int32_t qindex1, int32_t qindex2, int32_t b) {
    // Every depth above 8 bits takes the 10-bit base.
    const uint32_t l = (b == 8 ? fast_lambda_8bit : fast_lambda_10bit)[ryx_clamp(qindex1, 0, 255)];
    return weight_and_modulate(pcs, l, qindex1, qindex2, b);
}

extern "C" void compute_md_lambdas(const PictureControlSet *pcs, uint32_t *fast_lambda, uint32_t *full_lambda,
                                   int32_t b, int32_t qindex, uint8_t scale_10bit) {
    // With an unsupported depth both outputs keep the caller's values.
    if (!known_depth(b))
        return;
    uint64_t full = compute_full_lambda(pcs, qindex, qindex, b);
    // Unlike the full lambda, this one comes straight from the table, without position weight or
    // modulation, and uses the 12-bit table at 12 bits.
    uint64_t fast = fast_lambda_table(b)[ryx_clamp(qindex, 0, 255)];
    // Squared errors of 10-bit samples are 16 times those at 8 bits and absolute differences 4
    // times, hence shifts of 4 and 2.
    if (b == 10 && scale_10bit) {
        full <<= 4;
        fast <<= 2;
    }
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    // Scale factors are in 1/128, so 128 leaves both lambdas unchanged.
    const int64_t             s   = scs->static_config.lambda_scale_factors[pcs->ppcs->update_type % FRAME_UPDATE_TYPES];
    *full_lambda                  = (uint32_t)(((int64_t)full * s) >> 7);
    *fast_lambda                  = (uint32_t)(((int64_t)fast * s) >> 7);
}
