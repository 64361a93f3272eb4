/* Variance boost's qindex decrease of a superblock, worked out by hand from
 * its 8x8 variances: the octile's neighbourhood of the sorted variances,
 * the boost of each curve and strength (the values below computed apart),
 * the qindex whose AC quantizer is the base's divided by the boost (a scan
 * of the AV1 AC table), and the scaling of that qindex change. Then the
 * superblocks of a picture take exactly those decreases. */
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "common/av1_tables.h"
#include "picture/superblock.h"
#include "common/definitions.h"
#include "gtest/gtest.h"
#include "support/picture_set_fixture.h"
#include "rate_control/sb_qindex.h"
#include "support/test_buffer_utils.h"

namespace {

// 64 variances given out of order: `runs` (count, value) in ascending
// order once sorted, then shuffled.
std::vector<uint16_t> variances(std::initializer_list<std::pair<int, uint16_t>> runs) {
    std::vector<uint16_t> v;
    for (const auto &r : runs) v.insert(v.end(), (size_t)r.first, r.second);
    EXPECT_EQ(v.size(), 64u);
    for (size_t i = v.size() - 1; i > 0; --i) std::swap(v[i], v[(size_t)ryx_test_rand() % (i + 1)]);
    return v;
}

// The first qindex whose AC quantizer, scaled as the rate model scales it
// (x 64 at 8 bits, x 16 at 10), reaches t.
int first_qindex_reaching(uint32_t t, int bit_depth) {
    const int      row = bit_depth == 8 ? 0 : 1;
    const uint32_t mul = bit_depth == 8 ? 64 : 16;
    for (int q = 0; q < 255; ++q)
        if ((uint32_t)Ac_Qlookup[row][q] * mul >= t)
            return q;
    return 255;
}

// The decrease for a boost u (already clamped to 1..8).
int32_t expected_decrease(int32_t base, double u, int bit_depth, uint8_t curve) {
    const uint32_t w = (uint32_t)Ac_Qlookup[bit_depth == 8 ? 0 : 1][base] * (bit_depth == 8 ? 64 : 16);
    const int32_t  a = first_qindex_reaching((uint32_t)(w / u), bit_depth) - first_qindex_reaching(w, bit_depth);
    const int32_t  d = curve == 2 ? a * (base + 496) / -1279 : a * (base + 40) / -295;
    return std::min(d, 80);
}

TEST(VarianceBoostDecrease, DecreaseFollowsTheOctileTheCurveAndTheStrength) {
    ryx_test_srand(19);
    // Sorted: 40 ones, 8 fours, 8 sixteens, 8 of 256. Octile 6 reads
    // entries 39, 47, 55 (1, 4, 16): (1 + 8 + 16 + 2) >> 2 = 6. Octile 1
    // reads 7, 7, 15: 1. Octile 8 reads 55, 63, 63: (16 + 512 + 256 + 2) >> 2 = 196.
    const std::vector<uint16_t> steps = variances({{40, 1}, {8, 4}, {8, 16}, {8, 256}});
    const std::vector<uint16_t> flat  = variances({{64, 1}});
    const std::vector<uint16_t> mid   = variances({{64, 16}});
    const std::vector<uint16_t> busy  = variances({{64, 4096}});
    struct Case {
        const char                  *name;
        const std::vector<uint16_t> &v;
        uint8_t                      octile, curve, strength;
        int32_t                      base, bit_depth;
        double                       u; /* the boost, clamped to 1..8 */
    } cases[] = {
        {"flat, curve 0, strength 2: 1.018^88", flat, 6, 0, 2, 120, 8, 4.806229049704344},
        {"flat, curve 0, strength 4: 1.018^200 clamped", flat, 6, 0, 4, 120, 8, 8.0},
        {"flat at the top qindex: capped at 80", flat, 6, 0, 4, 255, 8, 8.0},
        {"log2 4, curve 1, strength 2", mid, 6, 1, 2, 200, 8, 3.0},
        {"log2 4, curve 2, strength 1", mid, 6, 2, 1, 200, 8, 1.9},
        {"log2 12, curve 1: boost below 1", busy, 6, 1, 4, 120, 8, 1.0},
        {"log2 12, curve 0: boost below 1", busy, 6, 0, 2, 120, 8, 1.0},
        {"strength 0 of curve 0", mid, 6, 0, 0, 120, 8, 1.0},
        {"octile 6 of the steps: log2 6", steps, 6, 1, 2, 150, 8, 3.707518749639422},
        {"octile 1 of the steps: log2 1", steps, 1, 1, 2, 150, 8, 5.0},
        {"octile 8 of the steps: log2 196", steps, 8, 2, 3, 150, 8, 2.0733805701481565},
        {"10 bits, flat, curve 0, strength 2", flat, 6, 0, 2, 120, 10, 4.806229049704344},
        {"10 bits, octile 6 of the steps", steps, 6, 1, 2, 150, 10, 3.707518749639422},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t want = expected_decrease(c.base, c.u, c.bit_depth, c.curve);
        EXPECT_EQ(variance_boost_delta(c.base, c.v.data(), c.strength, c.bit_depth, c.octile, c.curve), want);
        if (c.u > 1.0)
            EXPECT_GT(want, 0) << "a boost lowers the qindex";
        else
            EXPECT_EQ(want, 0);
    }
    EXPECT_EQ(expected_decrease(255, 8.0, 8, 0), 80);
}

// A picture of flat and busy superblocks: the flat ones fall by their
// decrease, the busy ones keep the base, and the delta-q flag is set.
TEST(VarianceBoostDecrease, SuperblocksTakeTheirDecreases) {
    ryx_test_srand(20);
    PictureSet                  w;
    UdRyxAv1EncConfiguration   &c = w.scs->static_config;
    c.rate_control_mode           = RC_MODE_CQP_CRF;
    c.enable_variance_boost       = 1;
    c.variance_boost_strength     = 2;
    c.variance_octile             = 6;
    c.variance_boost_curve        = 0;
    c.encoder_bit_depth           = 8;
    const int32_t                      base = 180, n = 4;
    std::vector<SuperBlock>            sbs(n);
    std::vector<SuperBlock *>          sb_ptrs(n);
    std::vector<std::vector<uint16_t>> rows(n, std::vector<uint16_t>(85));
    std::vector<uint16_t *>            row_ptrs(n);
    for (int i = 0; i < n; ++i) {
        sbs[i].qindex = base;
        sb_ptrs[i]    = &sbs[i];
        const std::vector<uint16_t> v = variances({{64, (uint16_t)(i % 2 ? 4096 : 1)}});
        std::copy(v.begin(), v.end(), rows[i].begin() + 21); // the 8x8 entries of the record
        row_ptrs[i] = rows[i].data();
    }
    w.pcs->sb_total_count  = n;
    w.pcs->sb_ptr_array    = sb_ptrs.data();
    w.ppcs->variance       = row_ptrs.data();
    w.ppcs->base_qindex    = base;
    apply_variance_sb_qindex_offsets(w.pcs.get());
    const int32_t d = expected_decrease(base, 4.806229049704344, 8, 0);
    ASSERT_GT(d, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(sbs[i].qindex, i % 2 ? base : base - d) << i;
    EXPECT_TRUE(w.ppcs->frm_hdr.delta_params.delta_q_present);
}

} // namespace
