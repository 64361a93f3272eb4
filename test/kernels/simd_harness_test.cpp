/* The harness finds each kind of fault it is there for, in planted kernels. */
#include <string.h>

#include "base/mem_utils.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/test_txfm_reference.h"

namespace {

using namespace simd_test;

/* dst = src + 1 over w x h, the shape of block_case. */
void add_one_c(const uint8_t *src, uint32_t ss, uint8_t *dst, uint32_t ds, uint32_t w, uint32_t h) {
    // The cast wraps an input of 255 to 0, the one result that add_one_wrong_extreme gets wrong.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) dst[y * ds + x] = (uint8_t)(src[y * ss + x] + 1);
}
/* Wrong only for widths of 13 and more at column 12. */
void add_one_wrong_column(const uint8_t *src, uint32_t ss, uint8_t *dst, uint32_t ds, uint32_t w, uint32_t h) {
    // The right block is written first, so that exactly one byte is off afterwards.
    add_one_c(src, ss, dst, ds, w, h);
    // The flipped bit always changes the byte, and it sits in the last row: (12, 0) at 13x1, (12,
    // 4) at 13x5. Widths up to 12 stay right.
    if (w > 12)
        dst[(h - 1) * ds + 12] ^= 1;
}
/* Wrong only for the largest input value. */
void add_one_wrong_extreme(const uint8_t *src, uint32_t ss, uint8_t *dst, uint32_t ds, uint32_t w, uint32_t h) {
    // For 255 this stores 1 where add_one_c stores 0, and every other input agrees. The fault
    // therefore shows only when the harness feeds a 255.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) dst[y * ds + x] = src[y * ss + x] == 255 ? 1 : (uint8_t)(src[y * ss + x] + 1);
}
/* Rounds the width up to 8 when writing. */
void add_one_wide_store(const uint8_t *src, uint32_t ss, uint8_t *dst, uint32_t ds, uint32_t w, uint32_t h) {
    add_one_c(src, ss, dst, ds, w, h);
    // A width of 5 rounds up to 8, so columns 5 to 7 of each row are zeroed. A width of 8 is
    // already a multiple and nothing extra is written. The block itself stays right, so only a
    // check around it can notice.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = w; x < ((w + 7) & ~7u); ++x) dst[y * ds + x] = 0;
}
/* Writes one element before the block. */
void add_one_before(const uint8_t *src, uint32_t ss, uint8_t *dst, uint32_t ds, uint32_t w, uint32_t h) {
    add_one_c(src, ss, dst, ds, w, h);
    // The byte just ahead of row 0; the result inside the block is still right.
    dst[-1] = 0;
}
/* Uses its input as scratch. */
void add_one_writes_input(const uint8_t *src, uint32_t ss, uint8_t *dst, uint32_t ds, uint32_t w, uint32_t h) {
    add_one_c(src, ss, dst, ds, w, h);
    // The output is finished before the input changes, so comparing outputs alone would not reveal
    // this. The XOR changes the byte whatever its value, and the test keeps an empty block from
    // being touched.
    if (w && h)
        const_cast<uint8_t *>(src)[0] ^= 0x55;
}
/* Reads 16 bytes from the start of every row. */
void add_one_wide_load(const uint8_t *src, uint32_t ss, uint8_t *dst, uint32_t ds, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t row[16];
        // The copy takes 16 bytes whatever w is: at width 3 it reads 13 bytes more than the row
        // has. Only the first w of them reach dst, so the output is right and the read itself has
        // to be caught.
        memcpy(row, src + y * ss, 16);
        for (uint32_t x = 0; x < w && x < 16; ++x) dst[y * ds + x] = (uint8_t)(row[x] + 1);
        // Columns from 16 on are read one at a time, within the row.
        for (uint32_t x = 16; x < w; ++x) dst[y * ds + x] = (uint8_t)(src[y * ss + x] + 1);
    }
}

uint32_t sum_c(const uint8_t *a, int as, const uint8_t *b, int bs, uint32_t w, uint32_t h) {
    uint32_t s = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) s += a[y * as + x] + b[y * bs + x];
    return s;
}
uint32_t sum_skips_last_row(const uint8_t *a, int as, const uint8_t *b, int bs, uint32_t w, uint32_t h) {
    // A block of one row keeps its row, so the fault needs a height of 2 or more and a last row
    // that is not all zero.
    return sum_c(a, as, b, bs, w, h > 1 ? h - 1 : h);
}

/* In place: v = 2 v. */
void double_c(int16_t *v, uint32_t stride, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) v[y * stride + x] = (int16_t)(v[y * stride + x] * 2);
}
void double_saturating(int16_t *v, uint32_t stride, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The doubling is done in 32 bits and then clamped, while double_c wraps: 20000 gives
            // 32767 here and -25536 there. The two agree from -16384 to 16383, so only large
            // inputs tell them apart.
            const int32_t d = v[y * stride + x] * 2;
            v[y * stride + x] = (int16_t)(d > 32767 ? 32767 : d < -32768 ? -32768 : d);
        }
}

// The tests below lean on these sizes: 13x1 must be among them for the expected message, and
// heights above 1 are needed for sum_skips_last_row to differ.
const std::vector<Size> kSizes = grid(range(1, 24), {1, 2, 3, 5});

// Pairs a kernel with add_one_c as the scalar side. The name given here is the one that opens the
// failure text.
SimdCase add_one(void (*simd)(const uint8_t *, uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t)) {
    return block_case("add_one", add_one_c, simd, Level::SSE2, kSizes);
}

// A kernel run against itself must yield no failure, in both the block and the reduction form;
// otherwise the faults found below would prove nothing.
TEST(SimdHarness, AcceptsAnEqualKernel) {
    EXPECT_EQ(run_case(add_one(add_one_c), 1), "");
    EXPECT_EQ(run_case(reduction_case("sum", sum_c, sum_c, Level::SSE2, kSizes), 1), "");
}

// Each message is a fragment of the expected failure text, cut where the rest depends on the size
// or the random data. In the add_one cases plane 0 is the input and plane 1 the output; the
// in-place case has plane 0 alone.
TEST(SimdHarness, FindsEachPlantedFault) {
    const struct {
        const char *what;
        SimdCase    c;
        const char *message;
    } cases[] = {
        {"a wrong column", add_one(add_one_wrong_column), "plane 1 (12, "},
        {"a wrong extreme value", add_one(add_one_wrong_extreme), "values: plane 1 ("},
        {"a store past the row", add_one(add_one_wide_store), "written outside its block"},
        {"a store before the block", add_one(add_one_before), "(before it)"},
        {"a written input", add_one(add_one_writes_input), "input plane 0 written at byte 0"},
        {"a wrong result", reduction_case("sum", sum_c, sum_skips_last_row, Level::SSE2, kSizes), "result "},
        {"a wrong in-place value",
         kernel_case("double", double_c, double_saturating, Level::SSE2, {inout<int16_t>()}, kSizes,
                     [](auto k, const Call &c) { k(c.ptr<int16_t>(0), c.stride[0], c.w, c.h); }),
         "values: plane 0 ("},
    };
    for (const auto &t : cases) {
        const std::string failure = run_case(t.c, 7);
        EXPECT_NE(failure.find(t.message), std::string::npos) << t.what << ": " << failure;
    }
}

/* The wrong column shows at the first size that has one. */
TEST(SimdHarness, NamesTheSizeAndTheLayout) {
    // Width 13 is the first with a column 12, and at height 1 the last row is row 0, hence (12,
    // 0). A find result of 0 means the text must start this way; it stops at "scalar " because the
    // value after it is random.
    const std::string failure = run_case(add_one(add_one_wrong_column), 3);
    EXPECT_EQ(failure.find("add_one at 13x1, random values: plane 1 (12, 0): scalar "), 0u) << failure;
    EXPECT_NE(failure.find("stride"), std::string::npos) << failure;
}

/* Inputs end at an inaccessible page: a kernel that loads a whole vector
 * from a short last row faults. */
TEST(SimdHarnessDeathTest, ReadPastTheInputFaults) {
    // In this style googletest runs the statement in a freshly started copy of the test program,
    // so the fault ends that child and not the whole run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(run_case(add_one(add_one_wide_load), 1), "");
}

// Starts from the scalar table, upsets it inside the scope, and expects the guard's destructor at
// the closing brace to bring the scalar pointers back.
TEST(SimdHarness, KernelTableGuardRestoresThePointers) {
    setup_dispatch_c_only();
    {
        KernelTableGuard guard;
        ryx_memcpy = ryx_memcpy_sse2;
        setup_dispatch_cpu();
        // Set after setup_dispatch_cpu, so that call cannot overwrite the null before the guard
        // has to undo it.
        ryx_aom_satd = nullptr;
    }
    EXPECT_EQ(ryx_memcpy, ryx_memcpy_c);
    EXPECT_EQ(ryx_aom_satd, ryx_aom_satd_c);
    // Beyond the two pointers changed by hand, every record of both tables must again hold its
    // first variant, since setup_dispatch_cpu may have moved others.
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
        for (const auto &r : ryx::rtcd_records(setup)) EXPECT_EQ(*r.ptr, r.variants[0]) << r.name;
}

/* Suites are named and filtered by these level names. */
TEST(SimdHarness, LevelsCarryTheFilterNames) {
    // The comparison is exact, case and underscore included: a renamed level would no longer match
    // filters written for the old name.
    EXPECT_STREQ(level_name(Level::SSE2), "SSE2");
    EXPECT_STREQ(level_name(Level::SSSE3), "SSSE3");
    EXPECT_STREQ(level_name(Level::SSE4_1), "SSE4_1");
    EXPECT_STREQ(level_name(Level::AVX2), "AVX2");
    EXPECT_STREQ(level_name(Level::AVX512), "AVX512");
}

} // namespace
