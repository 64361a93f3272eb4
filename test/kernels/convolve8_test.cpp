/*
 * The one-dimensional 8-tap pair: the harness table at each level, and
 * through the kernel pointers the calls the vector entries hand (wholly or
 * in part) to the scalar kernels.
 */
#include <string.h>

#include <string>
#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/convolve8_table.h"
#include "kernels/simd_suite.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(Convolve8, SSE2, convolve8_table);
RYX_SIMD_SUITE(Convolve8, SSSE3, convolve8_table);
RYX_SIMD_SUITE(Convolve8, AVX2, convolve8_table);

using Convolve8Fn = void (*)(RYX_CONVOLVE8_ARGS);

/* The pointers filled for the processor, restored afterwards. */
class Convolve8Pointers : public ::testing::Test {
  protected:
    void SetUp() override {
        guard_ = new simd_test::KernelTableGuard;
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
        for (auto &v : src_) v = (uint8_t)ryx_test_rand();
    }
    void TearDown() override { delete guard_; }

    static constexpr int kStride = 160, kDstStride = 150;
    static constexpr uint8_t kCanary = 0x5A;

    /* The destination, one guard row above and below and a guard column
     * on each side included. */
    std::vector<uint8_t> run(Convolve8Fn fn, int w, int h, const int16_t *f, int step) const {
        std::vector<uint8_t> dst((size_t)kDstStride * (h + 2), kCanary);
        fn(src_.data() + 8 * kStride + 8, kStride, dst.data() + kDstStride + 1, kDstStride, f, step, f, step, w, h);
        return dst;
    }

    std::vector<uint8_t>         src_ = std::vector<uint8_t>((size_t)kStride * kStride);
    simd_test::KernelTableGuard *guard_ = nullptr;
};

/* Other steps, a pointer between phases, filters no route takes exactly,
 * the identity phase, widths with 1 to 3 columns left and single rows. */
TEST_F(Convolve8Pointers, UnservedCallsGiveTheScalarResult) {
    const auto &t        = convolve8_test::tables();
    const int16_t(*regular)[SUBPEL_TAPS] = t[0].taps, (*hostile)[SUBPEL_TAPS] = t.back().taps;
    struct Case {
        const char    *what;
        int            w, h, step;
        const int16_t *f;
    };
    std::vector<Case> cases = {
        {"step 32", 16, 8, 32, regular[5]},       {"step 8", 16, 8, 8, regular[5]},
        {"between phases", 16, 8, 16, regular[5] + 1}, {"identity", 24, 5, 16, regular[0]},
        {"3 columns", 3, 4, 16, regular[7]},      {"22 wide", 22, 1, 16, regular[9]},
        {"7 wide", 7, 3, 16, t[3].taps[4]},       {"36 wide 4-tap", 36, 5, 16, t[4].taps[3]},
    };
    for (int p = 0; p < SUBPEL_SHIFTS; ++p) cases.push_back({"hostile", 20, 3, 16, hostile[p]});
    const struct {
        const char *name;
        RYX_KERNEL(Convolve8Fn) *ptr;
        Convolve8Fn scalar;
    } pointers[] = {{"horizontal", &ryx_aom_convolve8_horiz, ryx_aom_convolve8_horiz_c},
                    {"vertical", &ryx_aom_convolve8_vert, ryx_aom_convolve8_vert_c}};
    for (const auto &p : pointers)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.what + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
            EXPECT_TRUE(run(*p.ptr, c.w, c.h, c.f, c.step) == run(p.scalar, c.w, c.h, c.f, c.step));
        }
}

} // namespace
