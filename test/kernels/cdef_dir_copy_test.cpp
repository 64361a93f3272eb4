/* Direction search and 8-to-16-bit copy of the CDEF work buffer: every
 * depth, level and number of random low bits, against the scalar kernels. */
#include <string.h>

#include <tuple>

#include "filters/cdef.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

using CdefFindDirKernel     = int32_t (*)(const uint16_t *, int32_t, int32_t *, int32_t);
using CdefFindDirDualKernel = void (*)(const uint16_t *, const uint16_t *, int32_t, int32_t *, int32_t *, int32_t,
                                       uint8_t *, uint8_t *);
using CopyRectKernel        = void (*)(uint16_t *, int32_t, const uint8_t *, int32_t, int32_t, int32_t);

/* Samples level + (random AND (2^bits - 1)), clamped to the depth. */
void fill_level(RYXRandom &rnd, uint16_t *src, int32_t n, int32_t depth, int32_t bits, int32_t level) {
    for (int32_t i = 0; i < n; ++i) {
        // The mask keeps the lowest bits of the draw, so the parameter bits sets how far a block
        // strays from flat: 1 gives only level and level + 1, while 8 adds 0 to 255. The sum can
        // pass the top of the range, hence the clamp below: at depth 8, level 250 plus 15 is 265
        // and is stored as 255.
        const int32_t v = level + (rnd.random() & ((1 << bits) - 1));
        src[i]          = (uint16_t)(v > (1 << depth) - 1 ? (1 << depth) - 1 : v);
    }
}

// Each parameter is a pair of kernels, the one under test first and the scalar reference second.
// SetUp unpacks them in that order, so a new instantiation must keep it or the failure messages
// name the wrong side.
class CDEFFindDirTest : public ::testing::TestWithParam<std::tuple<CdefFindDirKernel, CdefFindDirKernel>> {
  public:
    CDEFFindDirTest() : rnd_(0, 65535) {}
    void SetUp() override {
        func_tst_ = std::get<0>(GetParam());
        func_ref_ = std::get<1>(GetParam());
    }

  protected:
    // All 64 samples are written anew on each call, which makes src_ one packed 8x8 block; the
    // test therefore passes 8 as the stride.
    void prepare_data(int depth, int bits, int level) { fill_level(rnd_, src_, 64, depth, bits, level); }

    CdefFindDirKernel func_tst_ = nullptr, func_ref_ = nullptr;
    RYXRandom         rnd_;
    uint16_t          src_[64];
};

TEST_P(CDEFFindDirTest, MatchTest) {
    // The level step grows with the depth (1, 4, 16), so each depth takes 256 levels. Together
    // with 512 repeats and 8, 10 or 12 values of bits this makes 3,932,160 blocks for one kernel,
    // a cost to keep in mind before widening a loop.
    for (int depth = 8; depth <= 12; depth += 2)
        for (int rep = 0; rep < 512; ++rep)
            for (int level = 0; level < (1 << depth); level += 1 << (depth - 8))
                for (int bits = 1; bits <= depth; ++bits) {
                    prepare_data(depth, bits, level);
                    int32_t       var_ref = 0, var_tst = 0;
                    // Both kernels must read the same block, so it is filled once, before the pair
                    // of calls. The last argument is the depth beyond 8 bits: 0, 2 or 4.
                    const int32_t res_ref = func_ref_(src_, 8, &var_ref, depth - 8);
                    const int32_t res_tst = func_tst_(src_, 8, &var_tst, depth - 8);
                    ASSERT_EQ(res_tst, res_ref) << "Error: CDEFFindDirTest, SIMD and C mismatch."
                                                << "return " << res_tst << " : " << res_ref << "depth: " << depth;
                    ASSERT_EQ(var_tst, var_ref) << "Error: CDEFFindDirTest, SIMD and C mismatch."
                                                << "var: " << var_tst << " : " << var_ref << "depth: " << depth;
                }
}

INSTANTIATE_TEST_SUITE_P(AVX2, CDEFFindDirTest,
                         ::testing::Values(std::make_tuple(ryx_aom_cdef_find_dir_avx2, ryx_aom_cdef_find_dir_c)));
INSTANTIATE_TEST_SUITE_P(SSE4_1, CDEFFindDirTest,
                         ::testing::Values(std::make_tuple(ryx_aom_cdef_find_dir_sse4_1, ryx_aom_cdef_find_dir_c)));

// The dual kernels return nothing: directions and variances of both blocks come back through
// pointers, which is why they need a function type and a fixture of their own.
class CDEFFindDirDualTest
    : public ::testing::TestWithParam<std::tuple<CdefFindDirDualKernel, CdefFindDirDualKernel>> {
  public:
    CDEFFindDirDualTest() : rnd_(0, 65535) {}
    void SetUp() override {
        func_tst_ = std::get<0>(GetParam());
        func_ref_ = std::get<1>(GetParam());
    }

  protected:
    void prepare_data(int depth, int bits, int level) {
        fill_level(rnd_, src1_, 64, depth, bits, level);
        fill_level(rnd_, src2_, 64, depth, bits, level);
    }

    CdefFindDirDualKernel func_tst_ = nullptr, func_ref_ = nullptr;
    RYXRandom             rnd_;
    uint16_t              src1_[64], src2_[64];
};

TEST_P(CDEFFindDirDualTest, MatchTest) {
    for (int depth = 8; depth <= 12; depth += 2)
        for (int rep = 0; rep < 512; ++rep)
            for (int level = 0; level < (1 << depth); level += 1 << (depth - 8))
                for (int bits = 1; bits <= depth; ++bits) {
                    prepare_data(depth, bits, level);
                    int32_t var_ref_1 = 0, var_ref_2 = 0, var_tst_1 = 0, var_tst_2 = 0;
                    uint8_t res_ref_1 = 0, res_ref_2 = 0, res_tst_1 = 0, res_tst_2 = 0;
                    func_ref_(src1_, src2_, 8, &var_ref_1, &var_ref_2, depth - 8, &res_ref_1, &res_ref_2);
                    func_tst_(src1_, src2_, 8, &var_tst_1, &var_tst_2, depth - 8, &res_tst_1, &res_tst_2);
                    // The directions are bytes, which a stream would print as characters; the
                    // casts to int make the message show numbers.
                    ASSERT_EQ(res_tst_1, res_ref_1) << "Error: CDEFFindDirDualTest, SIMD and C mismatch."
                                                    << "return " << (int)res_tst_1 << " : " << (int)res_ref_1
                                                    << "depth: " << depth;
                    ASSERT_EQ(res_tst_2, res_ref_2) << "Error: CDEFFindDirDualTest, SIMD and C mismatch."
                                                    << "return " << (int)res_tst_2 << " : " << (int)res_ref_2
                                                    << "depth: " << depth;
                    ASSERT_EQ(var_tst_1, var_ref_1) << "Error: CDEFFindDirDualTest, SIMD and C mismatch."
                                                    << "var: " << var_tst_1 << " : " << var_ref_1 << "depth: " << depth;
                    ASSERT_EQ(var_tst_2, var_ref_2) << "Error: CDEFFindDirDualTest, SIMD and C mismatch."
                                                    << "var: " << var_tst_2 << " : " << var_ref_2 << "depth: " << depth;
                }
}

INSTANTIATE_TEST_SUITE_P(AVX2, CDEFFindDirDualTest,
                         ::testing::Values(std::make_tuple(ryx_aom_cdef_find_dir_dual_avx2,
                                                           ryx_aom_cdef_find_dir_dual_c)));
INSTANTIATE_TEST_SUITE_P(SSE4_1, CDEFFindDirDualTest,
                         ::testing::Values(std::make_tuple(ryx_aom_cdef_find_dir_dual_sse4_1,
                                                           ryx_aom_cdef_find_dir_dual_c)));

class CDEFCopyRectTest : public ::testing::TestWithParam<CopyRectKernel> {
  public:
    CDEFCopyRectTest() : func_tst_(GetParam()) {}

  protected:
    CopyRectKernel func_tst_;
};

TEST_P(CDEFCopyRectTest, test_match) {
    // The rectangle starts 3 rows down and 8 columns in, at sample 440. The largest one, 64x64,
    // covers rows 3 to 66 and columns 8 to 71 of the 134 rows of 144, so there is room on every
    // side for stray writes to show up.
    constexpr int32_t kStride = 144, kSize = 144 * 134, kOrigin = 3 * 144 + 8;
    RYXRandom         rnd(8, false);
    std::vector<uint8_t>  src(kSize);
    std::vector<uint16_t> ref(kSize), tst(kSize);
    for (uint8_t &v : src) v = (uint8_t)rnd.random();
    // Here h is the width and v the height, as the loops below use them, and the kernels take the
    // height first.
    for (int32_t h = 8; h <= 64; h += 8)
        for (int32_t v = 8; v <= 64; v += 8) {
            // Both buffers are cleared for each size. Otherwise samples left by an earlier, taller
            // rectangle could hide a stray write, since copying the same source puts the same
            // values there again.
            std::fill(ref.begin(), ref.end(), 0);
            std::fill(tst.begin(), tst.end(), 0);
            uint16_t *dst_ref_ = ref.data() + kOrigin, *dst_tst_ = tst.data() + kOrigin;
            ryx_aom_copy_rect8_8bit_to_16bit_c(dst_ref_, kStride, src.data() + kOrigin, kStride, v, h);
            func_tst_(dst_tst_, kStride, src.data() + kOrigin, kStride, v, h);
            // This loop checks only a part of what the full comparison after it checks, but its
            // message names the row and column that differ.
            for (int32_t i = 0; i < v; ++i)
                for (int32_t j = 0; j < h; ++j)
                    ASSERT_EQ(dst_ref_[i * kStride + j], dst_tst_[i * kStride + j])
                        << "copy_rect8_8bit_to_16bit_opt failed with pos(" << i << " " << j << ")";
            // Nothing outside the rectangle.
            ASSERT_EQ(ref, tst);
        }
}

INSTANTIATE_TEST_SUITE_P(AVX2, CDEFCopyRectTest, ::testing::Values(ryx_aom_copy_rect8_8bit_to_16bit_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, CDEFCopyRectTest, ::testing::Values(ryx_aom_copy_rect8_8bit_to_16bit_sse4_1));

} // namespace
