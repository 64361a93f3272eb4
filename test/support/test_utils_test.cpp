/*
 * Pins down the exact behaviour of the shared test helpers, so that a change in them shows up here
 * before it shifts the data of other tests. The random tests replay a std::mt19937 from the
 * helper's seed and compare value by value. The buffer and allocator tests check ranges,
 * alignment, limits and the printed text. The filter test edits the global test filter case by
 * case and puts it back at the end.
 */
#include <stdint.h>

#include <random>
#include <string>

#include "gtest/gtest.h"
#include "kernels/isa_filter.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

TEST(TestUtilsRandomTest, SameSeedWhateverTheConstructor) {
    // One object is given as a range and one as a bit count; both describe 0 to 255, so they must
    // agree draw by draw.
    RYXRandom a(0, 255), b(8, false);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.random(), b.random());
}

TEST(TestUtilsRandomTest, RangesOfTheBitConstructors) {
    const struct {
        int  nbit;
        bool is_signed;
        int  min, max;
    } cases[] = {{10, true, -512, 511}, {11, true, -1024, 1023}, {10, false, 0, 1023},
                 {1, true, -1, 0},      {32, false, 0, INT32_MAX}, {8, false, 0, 255}};
    for (const auto &c : cases) {
        RYXRandom r(c.nbit, c.is_signed);
        int       lo = INT32_MAX, hi = INT32_MIN;
        for (int i = 0; i < 20000; ++i) {
            int v = r.random();
            lo    = std::min(lo, v);
            hi    = std::max(hi, v);
        }
        EXPECT_GE(lo, c.min) << c.nbit;
        EXPECT_LE(hi, c.max) << c.nbit;
        // The widest range tested this way has 2048 values, so 20000 draws hit each about ten
        // times. The 64-bit cast keeps the subtraction from overflowing for a negative minimum.
        if (c.max - (int64_t)c.min < 4096) { // small ranges are covered end to end
            EXPECT_EQ(lo, c.min) << c.nbit;
            EXPECT_EQ(hi, c.max) << c.nbit;
        }
    }
}

TEST(TestUtilsRandomTest, DrawsFollowTheTwister) {
    // The whole signed range adds the raw output to INT32_MIN: the sequence is
    // the standard MT19937 one from seed 13596.
    std::mt19937 ref(13596);
    RYXRandom    full(32, true);
    // Adding INT32_MIN modulo 2^32 flips just the top bit, hence the exclusive or.
    for (int i = 0; i < 100; ++i) ASSERT_EQ((uint32_t)full.random(), (uint32_t)ref() ^ 0x80000000u);
    // A one-value range still consumes one output per draw.
    RYXRandom one(7, 7), after(32, true);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(one.random(), 7);
    std::mt19937 ref2(13596);
    // Leaves the reference at its sixth output, which is compared with the sixth draw below.
    ref2.discard(5);
    RYXRandom six(32, true);
    for (int i = 0; i < 5; ++i) six.random();
    EXPECT_EQ((uint32_t)six.random(), (uint32_t)ref2() ^ 0x80000000u);
    // Bounded draws: floor(x * n / 2^32) with rejection of the biased low part.
    std::mt19937 ref3(13596);
    RYXRandom    byte(0, 255);
    // A range of 256 divides 2^32 evenly, so no draw is rejected and the result is the top byte of
    // the output: 0xAB000000 gives 0xAB.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(byte.random(), (int)(((uint64_t)ref3() * 256) >> 32));
}

TEST(TestUtilsRandomTest, FloatsUse53BitsOfTwoDraws) {
    std::mt19937 ref(13596);
    RYXRandom    r(-2.0f, 6.0f);
    for (int i = 0; i < 100; ++i) {
        uint64_t x1 = ref(), x2 = ref();
        // The second draw supplies the upper 32 bits and the first its top 21, since 2097152 is
        // 2^21. Dividing by 2^53 gives a value in [0, 1).
        double   u  = (double)(x2 * 2097152 + (x1 >> 11)) / 9007199254740992.0;
        float    v  = r.random_float();
        ASSERT_EQ(v, (float)(u * 8.0 - 2.0));
        ASSERT_GE(v, -2.0f);
        // The upper end is included because rounding to float can reach it.
        ASSERT_LE(v, 6.0f);
    }
}

TEST(TestUtilsBufferTest, FillsAndCompares) {
    uint16_t v[64];
    buf_random_u16_with_bd(v, 64, 10);
    for (uint16_t x : v) EXPECT_LT(x, 1024);
    buf_random_u16_to_0_or_bd_max(v, 64, 12);
    for (uint16_t x : v) EXPECT_TRUE(x == 0 || x == 4095);
    int32_t s[256];
    buf_random_s32_with_max(s, 256, 9);
    for (int32_t x : s) EXPECT_TRUE(x >= -9 && x <= 9);
    for (uint32_t align : {16u, 32u, 64u}) {
        uint32_t stride = get_random_stride(100, align);
        EXPECT_EQ(stride % align, 0u);
        EXPECT_GE(stride, 100u);
        EXPECT_LE(stride, 100u + 100u + align);
    }
    // The first pair differs and the second matches, so exactly one line is printed. The value
    // -32768 shows as 0xffff8000 because it is sign-extended to 32 bits. Equal and empty buffers
    // return 1 and print nothing.
    const int16_t a[2] = {-32768, 5}, b[2] = {0, 5};
    testing::internal::CaptureStdout();
    EXPECT_EQ(buf_compare_s16(a, b, 2), 0);
    EXPECT_EQ(buf_compare_s16(a, a, 2), 1);
    EXPECT_EQ(buf_compare_s16(a, b, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nbuf1[  0] = 0xffff8000\tbuf2[  0] = 0x       0\n\n");
}

TEST(TestUtilsBufferTest, LocalRandHasFifteenBits) {
    int hi = 0;
    for (int i = 0; i < 100000; ++i) hi = std::max(hi, ryx_test_rand());
    // Passes only if 32767 itself is drawn and nothing larger ever is.
    EXPECT_EQ(hi, 0x7FFF);
}

TEST(TestUtilsAlignedTest, AlignmentAndLimits) {
    void *p = aligned_test_malloc(0);
    // A request for no bytes still gets a real block, because the padding and pointer slot are
    // added to it.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    aligned_test_free(p);
    aligned_test_free(nullptr);
    // With the default alignment of 16 the total is 2^33 - 22 + 16 + 7 = 2^33 + 1, one byte above
    // the limit.
    EXPECT_EQ(aligned_test_malloc((1ull << 33) - 22), nullptr);
    for (size_t align : {8, 32, 64, 4096}) {
        void *q = aligned_test_memalign(align, 100);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ((uintptr_t)q % align, 0u);
        aligned_test_free(q);
    }
}

// The filter edge cases; the flag is restored so the running program is unaffected.
TEST(TestUtilsIsaFilterTest, ExcludesMissingSets) {
    const std::string saved = GTEST_FLAG_GET(filter);
    // Each missing set adds three patterns, ending in a dot, a slash or an underscore. The ending
    // keeps a pattern for AVX from also matching AVX512. A filter that already has a negative part
    // gets the patterns appended after a colon, and one with nothing missing stays unchanged.
    const struct {
        const char *start;
        uint64_t    flags;
        const char *expected;
    } cases[] = {
        {"*", 0xFFFFull & ~0x3000ull,
         "*-:*AVX512ICL.*:*AVX512ICL/*:*AVX512ICL_*"},
        {"*", 0x1FF, "*-:*AVX512.*:*AVX512/*:*AVX512_*:*AVX512ICL.*:*AVX512ICL/*:*AVX512ICL_*"},
        {"Foo*-Bar*", 0x1FF, "Foo*-Bar*:*AVX512.*:*AVX512/*:*AVX512_*:*AVX512ICL.*:*AVX512ICL/*:*AVX512ICL_*"},
        {"Foo*", 0x1FF, "Foo*-:*AVX512.*:*AVX512/*:*AVX512_*:*AVX512ICL.*:*AVX512ICL/*:*AVX512ICL_*"},
        {"*", 0x1FFFF, "*"},
        {"*", 0x1FFFF & ~0x40ull & ~0x80ull,
         "*-:*SSE4_2.*:*SSE4_2/*:*SSE4_2_*:*AVX.*:*AVX/*:*AVX_*"},
    };
    for (const auto &c : cases) {
        GTEST_FLAG_SET(filter, c.start);
        exclude_missing_isa_tests(c.flags);
        EXPECT_EQ(GTEST_FLAG_GET(filter), c.expected);
    }
    GTEST_FLAG_SET(filter, saved);
}

} // namespace
