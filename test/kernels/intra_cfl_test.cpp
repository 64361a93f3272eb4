/*
 * Chroma from luma: the harness rows of the subsampling and average
 * removal, and the prediction kernels at every alpha, size and depth.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "kernels/intra_cfl_table.h"
#include "kernels/simd_suite.h"
#include "prediction/intra_prediction.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(IntraCfl, AVX2, intra_cfl_table);

// Signed AC draws (the full 16-bit range, extremes included) on a DC or
// random prediction; destinations at an odd offset in a guard-filled
// buffer, compared whole; every alpha from -16 to 16.
template <class T, class Fn> void check_predict(Fn ref, Fn tst, int bd) {
    RYXRandom             ac_rnd(-32768, 32767), small(-2048, 2047), px(0, (1 << bd) - 1);
    const int             widths[] = {4, 8, 16, 32, 2, 6, 12, 64}, heights[] = {4, 8, 16, 32, 1, 3};
    const int             stride   = 75;
    std::vector<int16_t>  ac(CFL_BUF_LINE * 32);
    std::vector<T>        pred(stride * 34), out_ref(stride * 34), out_tst(stride * 34);
    for (int w : widths)
        for (int h : heights) {
            if (w > CFL_BUF_LINE && h > 1)
                continue; // wider than the buffer rows
            for (int draw = 0; draw < 4; ++draw) {
                for (auto &v : ac) v = (int16_t)(draw == 0 ? ac_rnd.random() : draw == 1 ? small.random() : draw == 2 ? -32768 : 32767);
                const T dc = (T)px.random();
                for (auto &v : pred) v = draw == 1 ? (T)px.random() : dc;
                for (int alpha = -16; alpha <= 16; ++alpha) {
                    for (size_t k = 0; k < out_ref.size(); ++k) out_ref[k] = out_tst[k] = (T)(0xa5a5 & ((1 << bd) - 1));
                    ref(ac.data(), pred.data() + stride + 1, stride, out_ref.data() + stride + 1, stride, alpha, bd, w, h);
                    tst(ac.data(), pred.data() + stride + 1, stride, out_tst.data() + stride + 1, stride, alpha, bd, w, h);
                    ASSERT_EQ(out_ref, out_tst) << w << "x" << h << " alpha " << alpha << " draw " << draw << " bd " << bd;
                }
            }
        }
}

TEST(IntraCflPredictAVX2, EveryAlphaSizeAndDepthMatchesScalar) {
    check_predict<uint8_t>(ryx_cfl_predict_lbd_c, ryx_cfl_predict_lbd_avx2, 8);
    for (int bd : {8, 10, 12}) check_predict<uint16_t>(ryx_cfl_predict_hbd_c, ryx_cfl_predict_hbd_avx2, bd);
}

// An unlisted width reaches the scalar result.
TEST(IntraCflPredictAVX2, SubtractAverageOfUnlistedWidthIsTheScalarOne) {
    std::vector<int16_t> a(CFL_BUF_LINE * 8), b;
    RYXRandom            rnd(0, 4095);
    for (auto &v : a) v = (int16_t)rnd.random();
    b = a;
    ryx_subtract_average_c(a.data(), 12, 8, 48, 6);
    ryx_subtract_average_avx2(b.data(), 12, 8, 48, 6);
    EXPECT_EQ(a, b);
}

} // namespace
