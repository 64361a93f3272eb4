/* The level map and the mode-info grid copy: the table rows, and the
 * program's transform sizes with buffers pre-filled differently. */
#include <stdio.h>
#include <string.h>

#include <random>
#include <vector>

#include "base/threads.h"
#include "common/definitions.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "entropy/txb_init_levels.h"
#include "gtest/gtest.h"
#include "kernels/coeff_levels_table.h"
#include "kernels/simd_suite.h"
#include "prediction/mi_map.h"

namespace {

RYX_SIMD_SUITE(CoeffLevels, SSE4_1, coeff_levels_table);
RYX_SIMD_SUITE(CoeffLevels, AVX2, coeff_levels_table);
RYX_SIMD_SUITE(CoeffLevels, AVX512, coeff_levels_table);

using TxbInitLevelsFunc = void (*)(const int32_t *, int32_t, int32_t, uint8_t *);

class EncodeTxbInitLevelTest : public ::testing::TestWithParam<std::tuple<TxbInitLevelsFunc, int>> {};

/* Every transform size's coded area: the map of the tested kernel, over a
 * buffer of 111s, equals the scalar kernel's over 128s wherever either
 * writes (both write the whole padded map). */
TEST_P(EncodeTxbInitLevelTest, txb_init_levels_match) {
    const TxbInitLevelsFunc kernel = std::get<0>(GetParam());
    const TxSize            tx     = (TxSize)std::get<1>(GetParam());
    const int32_t           w = coded_tx_width(tx), h = coded_tx_height(tx), stride = w + TX_PAD_HOR;
    const size_t            total = (size_t)stride * (h + TX_PAD_TOP + TX_PAD_BOTTOM) + TX_PAD_END;
    std::mt19937            rng(13596);
    std::vector<int32_t>    coeff((size_t)w * h);
    for (int iter = 0; iter < 100; ++iter) {
        // Mostly small levels, with magnitudes at and past the clamp.
        const int32_t span = iter % 3 == 0 ? 130 : iter % 3 == 1 ? 32768 : INT32_MAX;
        for (auto &v : coeff) v = (int32_t)std::uniform_int_distribution<int64_t>(-(int64_t)span - 1, span)(rng);
        coeff[0] = iter % 2 ? -32768 : INT32_MIN;
        std::vector<uint8_t> ref(total, 128), test(total, 111);
        ryx_av1_txb_init_levels_c(coeff.data(), w, h, ref.data() + TX_PAD_TOP * stride);
        kernel(coeff.data(), w, h, test.data() + TX_PAD_TOP * stride);
        for (size_t i = 0; i < total; ++i)
            ASSERT_EQ(test[i], ref[i]) << "[" << i / stride << "," << i % stride << "] " << w << "x" << h;
        ASSERT_EQ(ref[TX_PAD_TOP * stride], iter % 2 ? 127 : 0);
    }
}

/* Timing only, run by name: about 10^7 / (W x H) calls of each kernel. */
TEST_P(EncodeTxbInitLevelTest, DISABLED_txb_init_levels_speed) {
    const TxbInitLevelsFunc kernel = std::get<0>(GetParam());
    const TxSize            tx     = (TxSize)std::get<1>(GetParam());
    const int32_t           w = coded_tx_width(tx), h = coded_tx_height(tx), stride = w + TX_PAD_HOR;
    const size_t            total = (size_t)stride * (h + TX_PAD_TOP + TX_PAD_BOTTOM) + TX_PAD_END;
    const int64_t           loops = 10000000 / (w * h);
    std::mt19937            rng(13596);
    std::vector<int32_t>    coeff((size_t)w * h);
    for (auto &v : coeff) v = (int32_t)std::uniform_int_distribution<int32_t>(-300, 300)(rng);
    std::vector<uint8_t> ref(total, 128), test(total, 111);
    int64_t              s0, u0, s1, u1, s2, u2;
    get_time(&s0, &u0);
    for (int64_t i = 0; i < loops; ++i) ryx_av1_txb_init_levels_c(coeff.data(), w, h, ref.data() + TX_PAD_TOP * stride);
    get_time(&s1, &u1);
    for (int64_t i = 0; i < loops; ++i) kernel(coeff.data(), w, h, test.data() + TX_PAD_TOP * stride);
    get_time(&s2, &u2);
    ASSERT_EQ(memcmp(test.data(), ref.data(), total - TX_PAD_END), 0);
    printf("ryx_av1_txb_init_levels(%2dx%2d): %6.2f\n", w, h,
           compute_elapsed_ms(s0, u0, s1, u1) / compute_elapsed_ms(s1, u1, s2, u2));
}

INSTANTIATE_TEST_SUITE_P(SSE4_1, EncodeTxbInitLevelTest,
                         ::testing::Combine(::testing::Values(ryx_av1_txb_init_levels_sse4_1), ::testing::Range(0, 19)));
INSTANTIATE_TEST_SUITE_P(AVX2, EncodeTxbInitLevelTest,
                         ::testing::Combine(::testing::Values(ryx_av1_txb_init_levels_avx2), ::testing::Range(0, 19)));
INSTANTIATE_TEST_SUITE_P(AVX512, EncodeTxbInitLevelTest,
                         ::testing::Combine(::testing::Values(ryx_av1_txb_init_levels_avx512),
                                            ::testing::Range(0, 19)));

using CopyMiMapGridFunc = void (*)(MbModeInfo **, uint32_t, uint8_t, uint8_t);
class CopyMiMapGridTest : public ::testing::TestWithParam<std::tuple<int, CopyMiMapGridFunc>> {};

/* A rectangle of each transform size's 4x4 units, and square areas of 0 to
 * 14: exactly the entries the scalar kernel writes, the first one copied. */
TEST_P(CopyMiMapGridTest, test_match) {
    const TxSize            tx     = (TxSize)std::get<0>(GetParam());
    const CopyMiMapGridFunc kernel = std::get<1>(GetParam());
    std::mt19937_64         rng(13596);
    const uint32_t          stride = 80;
    std::vector<std::pair<int, int>> areas = {{Tx_Height[tx] / 4, Tx_Width[tx] / 4}};
    for (int n = 0; n <= 14; ++n) areas.push_back({n, n});
    for (const auto &a : areas) {
        std::vector<MbModeInfo *> ref(stride * 18), got;
        for (auto &p : ref) p = reinterpret_cast<MbModeInfo *>(rng() | 8);
        got = ref;
        ryx_copy_mi_map_grid_c(ref.data(), stride, (uint8_t)a.first, (uint8_t)a.second);
        kernel(got.data(), stride, (uint8_t)a.first, (uint8_t)a.second);
        EXPECT_EQ(got, ref) << a.first << "x" << a.second;
        for (int r = 0; r < a.first; ++r)
            for (int c = 0; c < a.second; ++c) EXPECT_EQ(got[r * stride + c], got[0]) << r << "," << c;
    }
}

INSTANTIATE_TEST_SUITE_P(AVX2, CopyMiMapGridTest,
                         ::testing::Combine(::testing::Range(0, 19), ::testing::Values(ryx_copy_mi_map_grid_avx2)));

/* Through the pointers, at the processor's best level: widths the vector
 * map kernels do not serve and column counts that are not multiples of 4
 * give the scalar kernels' outputs. */
TEST(CoeffLevelsFallbackAVX2, UnservedSizesThroughThePointersGiveTheScalarResult) {
    simd_test::KernelTableGuard guard;
    setup_common_dsp_rtcd(get_cpu_flags_to_use());
    setup_aom_dsp_rtcd(get_cpu_flags_to_use());
    std::mt19937 rng(7);
    for (int32_t w : {1, 2, 3, 5, 6, 12, 64})
        for (int32_t h : {1, 3, 4}) {
            std::vector<int32_t> coeff((size_t)w * h);
            for (auto &v : coeff) v = (int32_t)(rng() % 301) - 150;
            const size_t         total = (size_t)(w + TX_PAD_HOR) * (h + TX_PAD_TOP + TX_PAD_BOTTOM) + TX_PAD_END;
            std::vector<uint8_t> ref(total, 9), got(total, 201);
            ryx_av1_txb_init_levels_c(coeff.data(), w, h, ref.data() + TX_PAD_TOP * (w + TX_PAD_HOR));
            ryx_av1_txb_init_levels(coeff.data(), w, h, got.data() + TX_PAD_TOP * (w + TX_PAD_HOR));
            EXPECT_EQ(got, ref) << w << "x" << h;
        }
    for (uint8_t cols : {3, 5, 6, 7, 9})
        for (uint8_t rows : {0, 1, 5}) {
            std::vector<MbModeInfo *> ref(16 * 6), got;
            for (auto &p : ref) p = reinterpret_cast<MbModeInfo *>((uintptr_t)rng() << 4);
            got = ref;
            ryx_copy_mi_map_grid_c(ref.data(), 16, rows, cols);
            ryx_copy_mi_map_grid(got.data(), 16, rows, cols);
            EXPECT_EQ(got, ref) << (int)rows << "x" << (int)cols;
        }
}

} // namespace
