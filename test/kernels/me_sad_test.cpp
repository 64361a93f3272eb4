/* The SIMD extended SADs of the full-pel search against their scalar kernels. */
#include <stdlib.h>
#include <string.h>

#include <tuple>
#include <vector>

#include "base/mem_utils.h"
#include "dsp/me_sad.h"
#include "mode_decision/mode_decision.h"
#include "gtest/gtest.h"
#include "kernels/sad_test_base.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using namespace sad_test;

// Chooses the contents of the 16x16 SAD table, which only the 32x32 and 64x64 tests read; the 8x8
// and 16x16 tests work on the pixel buffers.
enum SADPattern { SAD_FILL_255, SAD_FILL_ZERO, SAD_RANDOM_TO_256, SAD_RANDOM_TO_255 };
const SADPattern sad_pattern_list[] = {SAD_FILL_255, SAD_FILL_ZERO, SAD_RANDOM_TO_256, SAD_RANDOM_TO_255};

/* The pixel buffers of the base, and a table of eight-position 16x16 SADs. */
class ExtSadTestBase : public SADTestBase {
  protected:
    ExtSadTestBase(TestPattern t, SADPattern s) : SADTestBase(t), sad_pattern_(s) {}
    // Has to run before a test reads the table, which the constructor leaves uninitialised. The
    // constant patterns make all eight positions equal, so they also test how a kernel settles
    // ties.
    void prepare_sad16x16_table() {
        RYXRandom rnd(0, 255), rnd256(0, 256);
        for (auto &row : sad16x16_table_)
            for (uint32_t &v : row)
                v = sad_pattern_ == SAD_FILL_255        ? 255
                    : sad_pattern_ == SAD_FILL_ZERO     ? 0
                    : sad_pattern_ == SAD_RANDOM_TO_256 ? (uint32_t)rnd256.random()
                                                        : (uint32_t)rnd.random();
    }
    SADPattern sad_pattern_;
    // The first index is the 16x16 block, the second the search position.
    uint32_t   sad16x16_table_[16][8];
};

// Adds the parameter to ExtSadTestBase through WithParamInterface, because the Test class itself
// already comes with that base. GoogleTest sets the parameter before it constructs the fixture, so
// the constructor may read it. Fn is the kernel type, and func_ the SIMD kernel to compare.
template <class Fn>
class ExtSadFixture : public ::testing::WithParamInterface<std::tuple<TestPattern, SADPattern, Fn>>,
                      public ExtSadTestBase {
  public:
    ExtSadFixture()
        : ExtSadTestBase(std::get<0>(this->GetParam()), std::get<1>(this->GetParam())),
          func_(std::get<2>(this->GetParam())) {}

  protected:
    Fn func_;
};

using AllSad8x8Fn   = void (*)(RYX_EXT_ALL_SAD_8X8_16X16_ARGS);
using ExtSad8x8Fn   = void (*)(RYX_EXT_SAD_8X8_16X16_ARGS);
using AllSad32x32Fn = void (*)(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS);
using ExtSad32x32Fn = void (*)(RYX_EXT_SAD_32X32_64X64_ARGS);

// Must be declared before the array overload: uint32_t belongs to no namespace, so the template
// finds only those scalar overloads that are visible where it is defined.
inline void fill(uint32_t &x, uint32_t v) { x = v; }
// Peels off one array dimension per call until single values are left: a [2][64] array becomes two
// [64] arrays, then 128 assignments. It needs a real array, as a pointer has no N to deduce.
template <class T, size_t N> void fill(T (&a)[N], uint32_t v) {
    for (auto &x : a) fill(x, v);
}

// Compares the kernel that computes all 8x8 and 16x16 SADs of a 64x64 block at eight search
// positions. Half 0 of each result array belongs to the scalar kernel, half 1 to func_; the pixels
// are prepared once per call and the 100 rounds vary only the motion vector.
class Allsad8x8_CalculationTest : public ExtSadFixture<AllSad8x8Fn> {
  protected:
    void check_sad8x8(bool sub_sad) {
        RYXRandom rnd(0, 1073741824);
        prepare_full_data();
        for (int it = 0; it < 100; ++it) {
            const uint32_t mv = (uint32_t)rnd.random();
            uint32_t best_sad8x8[2][64], best_sad16x16[2][16], best_mv8x8[2][64], best_mv16x16[2][16];
            uint32_t eight_sad16x16[2][16][8], eight_sad8x8[2][64][8];
            // Both halves need equal starting values, because whole arrays are compared later and
            // an entry that neither kernel updates must still match. The best SADs start far above
            // any real one, as an 8x8 SAD is at most 64 * 255 = 16320 and a 16x16 SAD at most
            // 65280.
            fill(best_sad8x8, 0x7FFFFFFF), fill(best_sad16x16, 0xFFFFFFFF), fill(best_mv8x8, 0),
                fill(best_mv16x16, 0), fill(eight_sad16x16, 0xFFFFFFFF), fill(eight_sad8x8, 0xFFFFFFFF);
            ryx_ext_all_sad_calculation_8x8_16x16_c(src_aligned_, src_stride_, ref1_aligned_, ref1_stride_, mv,
                                                    best_sad8x8[0], best_sad16x16[0], best_mv8x8[0], best_mv16x16[0],
                                                    eight_sad16x16[0], eight_sad8x8[0], sub_sad);
            func_(src_aligned_, src_stride_, ref1_aligned_, ref1_stride_, mv, best_sad8x8[1], best_sad16x16[1],
                  best_mv8x8[1], best_mv16x16[1], eight_sad16x16[1], eight_sad8x8[1], sub_sad);
            // The size is that of one half, 64 values of 4 bytes, not of the whole two-part array.
            EXPECT_EQ(0, memcmp(best_sad8x8[0], best_sad8x8[1], sizeof(best_sad8x8[0])))
                << "compare best_sad8x8 error sub_sad " << sub_sad;
            // The vectors are checked apart from the SADs: if two positions tie, the best SAD
            // agrees even when the kernels chose different positions.
            EXPECT_EQ(0, memcmp(best_mv8x8[0], best_mv8x8[1], sizeof(best_mv8x8[0])))
                << "compare best_mv8x8 error sub_sad " << sub_sad;
            EXPECT_EQ(0, memcmp(best_sad16x16[0], best_sad16x16[1], sizeof(best_sad16x16[0])))
                << "compare best_sad16x16 error sub_sad " << sub_sad;
            EXPECT_EQ(0, memcmp(best_mv16x16[0], best_mv16x16[1], sizeof(best_mv16x16[0])))
                << "compare best_mv16x16 error sub_sad " << sub_sad;
            // Also compares the SADs of every position, so that an error at a position that did
            // not win is seen as well.
            EXPECT_EQ(0, memcmp(eight_sad8x8[0], eight_sad8x8[1], sizeof(eight_sad8x8[0])))
                << "compare eight_sad8x8 error sub_sad " << sub_sad;
            EXPECT_EQ(0, memcmp(eight_sad16x16[0], eight_sad16x16[1], sizeof(eight_sad16x16[0])))
                << "compare eight_sad16x16 error sub_sad " << sub_sad;
        }
    }
};
// Covers both row modes; with sub_sad set, the SADs use every second row and are doubled.
TEST_P(Allsad8x8_CalculationTest, check_sad8x8) {
    check_sad8x8(false);
    check_sad8x8(true);
}

// The same comparison for a kernel that handles one 16x16 block at a single position. It yields
// four 8x8 SADs and one 16x16 SAD, so the 16x16 results are plain values passed by address, one
// element per kernel.
class Extsad8x8_CalculationTest : public ExtSadFixture<ExtSad8x8Fn> {
  protected:
    void check_sad8x8(bool sub_sad) {
        RYXRandom rnd(0, 1073741824);
        prepare_full_data();
        for (int it = 0; it < 100; ++it) {
            const uint32_t mv = (uint32_t)rnd.random();
            uint32_t best_sad8x8[2][4], best_mv8x8[2][4], best_mv16x16[2], best_sad16x16[2], sad16x16[2], sad_8x8[2][4];
            // Every round starts again from these values, so a best SAD from one motion vector
            // cannot hide the result of the next.
            fill(best_sad8x8, 0x7FFFFFFF), fill(best_mv8x8, 0), fill(best_mv16x16, 0), fill(best_sad16x16, 0xFFFFFFFF),
                fill(sad16x16, 0xFFFFFFFF), fill(sad_8x8, 0xFFFFFFFF);
            ryx_ext_sad_calculation_8x8_16x16_c(src_aligned_, src_stride_, ref1_aligned_, ref1_stride_, best_sad8x8[0],
                                                &best_sad16x16[0], best_mv8x8[0], &best_mv16x16[0], mv, &sad16x16[0],
                                                sad_8x8[0], sub_sad);
            func_(src_aligned_, src_stride_, ref1_aligned_, ref1_stride_, best_sad8x8[1], &best_sad16x16[1],
                  best_mv8x8[1], &best_mv16x16[1], mv, &sad16x16[1], sad_8x8[1], sub_sad);
            EXPECT_EQ(0, memcmp(best_sad8x8[0], best_sad8x8[1], sizeof(best_sad8x8[0])))
                << "compare best_sad8x8 error sub_sad " << sub_sad;
            EXPECT_EQ(0, memcmp(best_mv8x8[0], best_mv8x8[1], sizeof(best_mv8x8[0])))
                << "compare best_mv8x8 error sub_sad " << sub_sad;
            EXPECT_EQ(best_sad16x16[0], best_sad16x16[1]) << "compare best_sad16x16 error sub_sad " << sub_sad;
            EXPECT_EQ(best_mv16x16[0], best_mv16x16[1]) << "compare best_mv16x16 error sub_sad " << sub_sad;
            // The plain SADs do not depend on the best ones, so a mismatch here points to the SAD
            // arithmetic, while one in the best values alone points to the comparison or update.
            EXPECT_EQ(0, memcmp(sad_8x8[0], sad_8x8[1], sizeof(sad_8x8[0])))
                << "compare sad_8x8 error sub_sad " << sub_sad;
            EXPECT_EQ(sad16x16[0], sad16x16[1]) << "compare sad16x16 error sub_sad " << sub_sad;
        }
    }
};
TEST_P(Extsad8x8_CalculationTest, check_sad8x8) {
    check_sad8x8(false);
    check_sad8x8(true);
}

class Allsad32x32_CalculationTest : public ExtSadFixture<AllSad32x32Fn> {};
// GoogleTest reports a TEST_P suite without an instantiation as a failure; this lets the suite
// stand even if its instantiations below are removed.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Allsad32x32_CalculationTest);
TEST_P(Allsad32x32_CalculationTest, check_sad32x32) {
    RYXRandom rnd(0, 1073741824);
    // The input is the table of 16x16 SADs, not pixels. Filled with 255, it makes each 32x32 SAD 4
    // * 255 = 1020 and the 64x64 SAD 16 * 255 = 4080 at all eight positions, so the vectors agree
    // only if both kernels resolve the tie alike.
    prepare_sad16x16_table();
    for (int it = 0; it < 100; ++it) {
        const uint32_t mv = (uint32_t)rnd.random();
        uint32_t best_sad32x32[2][4], best_sad64x64[2], best_mv32x32[2][4], best_mv64x64[2], sad_32x32[2][4][8];
        // The highest unsigned value lets the first position win in both kernels; sad_32x32 is
        // preset too, so no comparison reads uninitialised memory.
        fill(best_sad32x32, 0xFFFFFFFF), fill(best_sad64x64, 0xFFFFFFFF), fill(best_mv32x32, 0), fill(best_mv64x64, 0),
            fill(sad_32x32, 0xFFFFFFFF);
        ryx_ext_eight_sad_calculation_32x32_64x64_c(sad16x16_table_, best_sad32x32[0], &best_sad64x64[0],
                                                    best_mv32x32[0], &best_mv64x64[0], mv, sad_32x32[0]);
        func_(sad16x16_table_, best_sad32x32[1], &best_sad64x64[1], best_mv32x32[1], &best_mv64x64[1], mv,
              sad_32x32[1]);
        EXPECT_EQ(0, memcmp(best_sad32x32[0], best_sad32x32[1], sizeof(best_sad32x32[0])))
            << "compare best_sad32x32 error";
        EXPECT_EQ(0, memcmp(best_mv32x32[0], best_mv32x32[1], sizeof(best_mv32x32[0]))) << "compare best_mv32x32 error";
        EXPECT_EQ(best_sad64x64[0], best_sad64x64[1]) << "compare best_sad64x64 error";
        EXPECT_EQ(best_mv64x64[0], best_mv64x64[1]) << "compare best_mv64x64 error";
        // Covers four 32x32 blocks at eight positions, 32 values in each half.
        EXPECT_EQ(0, memcmp(sad_32x32[0], sad_32x32[1], sizeof(sad_32x32[0]))) << "compare sad_32x32 error";
    }
}

class Extsad32x32_CalculationTest : public ExtSadFixture<ExtSad32x32Fn> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Extsad32x32_CalculationTest);
// The variant for a single position: it gives one SAD per 32x32 block, where the one above gives
// eight.
TEST_P(Extsad32x32_CalculationTest, check_sad32x32) {
    RYXRandom rnd(0, 1073741824);
    prepare_sad16x16_table();
    for (int it = 0; it < 100; ++it) {
        const uint32_t mv = (uint32_t)rnd.random();
        uint32_t best_sad32x32[2][4], best_sad64x64[2], best_mv32x32[2][4], best_mv64x64[2], sad_32x32[2][4];
        fill(best_sad32x32, 0x7FFFFFFF), fill(best_sad64x64, 0xFFFFFFFF), fill(best_mv32x32, 0), fill(best_mv64x64, 0),
            fill(sad_32x32, 0xFFFFFFFF);
        // This kernel takes a flat array, so it gets the address of the table's first element; its
        // values lie one after another in row order.
        ryx_ext_sad_calculation_32x32_64x64_c(&sad16x16_table_[0][0], best_sad32x32[0], &best_sad64x64[0],
                                              best_mv32x32[0], &best_mv64x64[0], mv, sad_32x32[0]);
        func_(&sad16x16_table_[0][0], best_sad32x32[1], &best_sad64x64[1], best_mv32x32[1], &best_mv64x64[1], mv,
              sad_32x32[1]);
        EXPECT_EQ(0, memcmp(best_sad32x32[0], best_sad32x32[1], sizeof(best_sad32x32[0])))
            << "compare best_sad32x32 error";
        EXPECT_EQ(0, memcmp(best_mv32x32[0], best_mv32x32[1], sizeof(best_mv32x32[0]))) << "compare best_mv32x32 error";
        EXPECT_EQ(best_sad64x64[0], best_sad64x64[1]) << "compare best_sad64x64 error";
        EXPECT_EQ(best_mv64x64[0], best_mv64x64[1]) << "compare best_mv64x64 error";
        EXPECT_EQ(0, memcmp(sad_32x32[0], sad_32x32[1], sizeof(sad_32x32[0]))) << "compare sad_32x32 error";
    }
}

#define RYX_EXT_SAD_SUITE(LEVEL, Suite, fn)                                                              \
    INSTANTIATE_TEST_SUITE_P(LEVEL, Suite,                                                               \
                             ::testing::Combine(::testing::ValuesIn(test_pattern_list),                  \
                                                ::testing::ValuesIn(sad_pattern_list), ::testing::Values(fn)))
RYX_EXT_SAD_SUITE(SSE4_1, Allsad8x8_CalculationTest, ryx_ext_all_sad_calculation_8x8_16x16_sse4_1);
RYX_EXT_SAD_SUITE(AVX2, Allsad8x8_CalculationTest, ryx_ext_all_sad_calculation_8x8_16x16_avx2);
RYX_EXT_SAD_SUITE(SSE4_1, Allsad32x32_CalculationTest, ryx_ext_eight_sad_calculation_32x32_64x64_sse4_1);
RYX_EXT_SAD_SUITE(AVX2, Allsad32x32_CalculationTest, ryx_ext_eight_sad_calculation_32x32_64x64_avx2);
RYX_EXT_SAD_SUITE(SSE4_1, Extsad8x8_CalculationTest, ryx_ext_sad_calculation_8x8_16x16_sse4_1);
RYX_EXT_SAD_SUITE(AVX2, Extsad8x8_CalculationTest, ryx_ext_sad_calculation_8x8_16x16_avx2);
RYX_EXT_SAD_SUITE(SSE4_1, Extsad32x32_CalculationTest, ryx_ext_sad_calculation_32x32_64x64_sse4_1);

using InitBufferFn = void (*)(uint32_t *, uint32_t, uint32_t, uint32_t);
// Checks the SIMD buffer fill against the scalar one for a pair of counts. Each test gets its own
// two buffers, from SetUp to TearDown.
class InitializeBuffer32 : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t, InitBufferFn>> {
  protected:
    InitializeBuffer32()
        : count128_(std::get<0>(GetParam())), count32_(std::get<1>(GetParam())), func_(std::get<2>(GetParam())),
          rnd_(0, 1073741823) {
        // Set in the body and not in the initialiser list, because rnd_ is declared after value_
        // and so is constructed later.
        value_ = (uint32_t)rnd_.random();
    }
    void SetUp() override {
        buffer_ref_  = (uint32_t *)aligned_test_malloc(kBytes);
        buffer_test_ = (uint32_t *)aligned_test_malloc(kBytes);
        // A failed ASSERT in SetUp ends it and keeps the test body from running on a null buffer.
        ASSERT_NE(buffer_ref_, nullptr);
        ASSERT_NE(buffer_test_, nullptr);
        // Equal starting contents are needed because the test compares all 100 bytes, including
        // those that neither kernel writes.
        memset(buffer_ref_, 0, kBytes);
        memset(buffer_test_, 0, kBytes);
    }
    void TearDown() override {
        aligned_test_free(buffer_ref_);
        aligned_test_free(buffer_test_);
    }
    static constexpr size_t kBytes = 100;
    uint32_t               *buffer_ref_ = nullptr, *buffer_test_ = nullptr;
    uint32_t                count128_, count32_;
    InitBufferFn            func_;
    uint32_t                value_;
    RYXRandom               rnd_;
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InitializeBuffer32);
TEST_P(InitializeBuffer32, InitializeBuffer) {
    ryx_initialize_buffer_32bits_c(buffer_ref_, count128_, count32_, value_);
    func_(buffer_test_, count128_, count32_, value_);
    // Comparing the full buffer shows a SIMD store that runs past the end of the scalar fill, as
    // well as a wrong value.
    const int cmpResult = memcmp(buffer_ref_, buffer_test_, kBytes);
    EXPECT_EQ(cmpResult, 0);
}
// Three values for each count give nine combinations.
INSTANTIATE_TEST_SUITE_P(SSE2, InitializeBuffer32,
                         ::testing::Combine(::testing::Values(2u, 3u, 4u), ::testing::Values(1u, 2u, 3u),
                                            ::testing::Values(ryx_initialize_buffer_32bits_sse2)));

/* The family's arithmetic, not only agreement with the scalar kernels: the
 * larger blocks' SADs are the sums of their 8x8 SADs at every position. */
template <class All, class Eight> void larger_sads_are_sums(All all, Eight eight) {
    RYXRandom            rnd(0, 255);
    // The block starts at offset 3 in src (stride 70) and 1 in ref (stride 80), so it is not
    // aligned. The last source sample used is 3 + 63 * 70 + 63 = 4476 of 4480; the last reference
    // sample, at position 7, is 1 + 63 * 80 + 63 + 7 = 5111 of 5600.
    std::vector<uint8_t> src(64 * 70), ref(80 * 70);
    for (auto &v : src) v = (uint8_t)rnd.random();
    for (auto &v : ref) v = (uint8_t)rnd.random();
    for (uint8_t sub : {0, 1}) {
        uint32_t b8[64], b16[16], m8[64], m16[16], e16[16][8], e8[64][8];
        fill(b8, 0xFFFFFFFF), fill(b16, 0xFFFFFFFF), fill(m8, 0), fill(m16, 0);
        // The low half of the vector is 0xFFFE, so adding a position of 2 or more overflows it. A
        // plain 32-bit addition would then carry and turn the upper 5 into 6; the check on m8
        // below catches that.
        all(src.data() + 3, 70, ref.data() + 1, 80, 0x0005FFFE, b8, b16, m8, m16, e16, e8, sub);
        for (int d = 0; d < 16; ++d)
            for (int p = 0; p < 8; ++p) {
                // 16x16 block d (Z order) at position p, from 8x8 SADs.
                int i = -1, j = -1;
                // Turns the map round: it gives the Z-order number for a raster index k, and here
                // the k for block d is wanted. Block 2, for example, lies at row 1, column 0, so k
                // is 4, i is 1 and j is 0.
                for (int k = 0; k < 16; ++k)
                    if (me_16x16_zmap[k] == d)
                        i = k / 4, j = k % 4;
                uint32_t want = 0;
                // With sub = 1 this visits rows 0, 2, ..., 14 only, and the shift by sub in the
                // check doubles the sum to make up for the rows left out.
                for (int y = 0; y < 16; y += 1 + sub)
                    for (int x = 0; x < 16; ++x)
                        want += (uint32_t)abs(src[3 + (16 * i + y) * 70 + 16 * j + x] - ref[1 + (16 * i + y) * 80 + 16 * j + x + p]);
                EXPECT_EQ(e16[d][p], want << sub) << d << " " << p;
            }
        // The MV of position p adds p to the column half only (it wraps).
        for (int k = 0; k < 64; ++k) EXPECT_EQ(m8[k] >> 16, 5u) << k;
        uint32_t b32[4], b64, m32[4], m64, e32[4][8];
        fill(b32, 0xFFFFFFFF), b64 = 0xFFFFFFFF;
        // Feeds the 16x16 SADs just checked into the next kernel, so the 32x32 sums rest on
        // verified input.
        eight(e16, b32, &b64, m32, &m64, 7, e32);
        for (int p = 0; p < 8; ++p) {
            uint32_t total = 0;
            for (int q = 0; q < 4; ++q) {
                // Z order puts the four quarters of a 32x32 block next to each other: q = 1 is
                // made of blocks 4, 5, 6 and 7.
                EXPECT_EQ(e32[q][p], e16[4 * q][p] + e16[4 * q + 1][p] + e16[4 * q + 2][p] + e16[4 * q + 3][p]);
                total += e32[q][p];
            }
            // The best 64x64 SAD is the least over the eight positions, so it cannot exceed the
            // total of any one of them.
            EXPECT_LE(b64, total);
        }
    }
}

// Takes both kernels from one instruction set, so the chain from pixels to 64x64 runs without a
// scalar kernel. The set ends the suite name for the filter's "*SSE4_1.*" pattern.
TEST(ExtSadFamilySSE4_1, LargerBlockSadsAreSumsOfTheirQuarters) {
    larger_sads_are_sums(ryx_ext_all_sad_calculation_8x8_16x16_sse4_1, ryx_ext_eight_sad_calculation_32x32_64x64_sse4_1);
}
TEST(ExtSadFamilyAVX2, LargerBlockSadsAreSumsOfTheirQuarters) {
    larger_sads_are_sums(ryx_ext_all_sad_calculation_8x8_16x16_avx2, ryx_ext_eight_sad_calculation_32x32_64x64_avx2);
}

} // namespace
