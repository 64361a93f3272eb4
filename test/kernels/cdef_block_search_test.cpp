/* The CDEF block filter, the distortion of filtered blocks and the strength
 * pair search of the SIMD levels against the scalar kernels. The block
 * filter runs every block type, direction, unavailable-border combination
 * (marked at the block's own edges) and bit depth; strengths, dampings and
 * sample levels are drawn from the test's seeded generator. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <tuple>
#include <vector>

#include "base/threads.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "filters/cdef.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/test_buffer_utils.h"

namespace {

using CdefFilterBlockKernel = int32_t (*)(uint8_t *, uint16_t *, int32_t, const uint16_t *, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, int32_t, int32_t, uint8_t);
using CdefDist16Kernel      = uint64_t (*)(const uint16_t *, int32_t, const uint16_t *, const CdefList *, int32_t,
                                      int32_t, int32_t, uint8_t);
using CdefDist8Kernel       = uint64_t (*)(const uint8_t *, int32_t, const uint8_t *, const CdefList *, int32_t,
                                     int32_t, int32_t, uint8_t);
using SearchOneDualKernel   = uint64_t (*)(int32_t *, int32_t *, int32_t, uint64_t **[2], int32_t, int32_t, int32_t);

/* The processor level a kernel needs (the older models run these suites). */
bool runnable(const void *kernel) {
    using simd_test::Level;
    // Kernels are told apart by address, and one that is in neither this list nor the test below
    // it counts as SSE4.1. A new AVX2 or AVX512 kernel therefore has to be entered here, or its
    // tests would start on a processor that cannot execute it.
    const void *avx2[] = {(const void *)ryx_cdef_filter_block_avx2, (const void *)ryx_compute_cdef_dist_16bit_avx2,
                          (const void *)ryx_compute_cdef_dist_8bit_avx2, (const void *)ryx_search_one_dual_avx2};
    for (const void *k : avx2)
        if (k == kernel)
            return simd_test::cpu_has_level(Level::AVX2);
    if (kernel == (const void *)ryx_search_one_dual_avx512)
        return simd_test::cpu_has_level(Level::AVX512);
    return simd_test::cpu_has_level(Level::SSE4_1);
}

// The 14 rows are 3 above the block, up to 8 of the block and 3 below. kOrigin is row 3, column 8
// (3 * 144 + 8 = 440), so a filter tap can reach up to three rows up or down and eight columns
// left without leaving src_.
constexpr int32_t kStride = 144, kRows = 14, kOrigin = 3 * kStride + 8;

using BlockParam = std::tuple<CdefFilterBlockKernel, CdefFilterBlockKernel, int, int, int, int>;

// The tuple holds, in order, the tested kernel, the scalar kernel, the block size, the mask of
// unavailable borders, the bit depth and the selector of the 8-wide 16-bit kernel. SetUp unpacks
// it by index, so a change of the order must be made there and in the instantiations together.
class CDEFBlockTest : public ::testing::TestWithParam<BlockParam> {
  public:
    CDEFBlockTest() : rnd_(0, 65535), draw_((uint32_t)ryx_test_rand()) {}

    void SetUp() override {
        func_tst_ = std::get<0>(GetParam());
        func_ref_ = std::get<1>(GetParam());
        bsize_    = std::get<2>(GetParam());
        boundary_ = std::get<3>(GetParam());
        bd_       = std::get<4>(GetParam());
        // GTEST_SKIP returns from SetUp and the test body is then not run, so a kernel beyond the
        // processor's level is never called. It comes before the table is touched.
        if (!runnable((const void *)func_tst_))
            GTEST_SKIP();
        // The scalar kernel takes its logarithm through the table; the guard
        // restores everything, the companion included.
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
        // Selector 1 puts the AVX2 8-wide kernel into the dispatch table, 2 the AVX512 one, and 0
        // keeps what the setup chose. The override follows setup_common_dsp_rtcd so that the setup
        // cannot replace it.
        const int selector = std::get<5>(GetParam());
        if (selector == 2 && !simd_test::cpu_has_level(simd_test::Level::AVX512))
            GTEST_SKIP();
        if (selector)
            ryx_cdef_filter_block_8wide_16bit =
                selector == 1 ? ryx_cdef_filter_block_8wide_16bit_avx2 : ryx_cdef_filter_block_8wide_16bit_avx512;
        // test_cdef compares the complete buffers, not just the block, so both must start out
        // equal. With a 4-wide block, columns 4 to 7 then show a stray write by either kernel as a
        // mismatch.
        memset(dst_ref_, 0, sizeof(dst_ref_));
        memset(dst_tst_, 0, sizeof(dst_tst_));
    }

  protected:
    // Bit 1 of the block size means 8 wide and bit 0 means 8 high: 0 is 4x4, 1 is 4x8, 2 is 8x4
    // and 3 is 8x8. The code depends on the CDEF_BLOCK constants having these values.
    int32_t width() const { return bsize_ & 2 ? 8 : 4; }
    int32_t height() const { return bsize_ & 1 ? 8 : 4; }

    /* level + (random AND (2^bits - 1)) clamped to the depth; then the
     * unavailable borders, at the edges of the block itself. */
    void prepare_data(int level, int bits) {
        const int32_t max = (1 << bd_) - 1;
        for (uint16_t &v : src_) {
            // At 10 bits max is 1023, so level 1000 with 6 random bits can reach 1063 and is cut
            // to 1023. A level equal to max gives a flat picture whatever the noise.
            const int32_t s = level + (rnd_.random() & ((1 << bits) - 1));
            v               = (uint16_t)(s > max ? max : s);
        }
        const int32_t w = width(), h = height();
        for (int32_t y = 0; y < kRows; ++y)
            for (int32_t x = 0; x < kStride; ++x) {
                // Mask bits 1, 2, 4 and 8 stand for left, right, top and bottom. For a 4x4 block,
                // mask 10 marks the columns from 12 on and the rows from 7 on, and a corner is
                // marked as soon as one of its two sides is. The marker is written after the
                // clamp, so it keeps its full value above the sample range.
                const bool off = ((boundary_ & 1) && x < 8) || ((boundary_ & 2) && x >= 8 + w) ||
                    ((boundary_ & 4) && y < 3) || ((boundary_ & 8) && y >= 3 + h);
                if (off)
                    src_[y * kStride + x] = CDEF_VERY_LARGE;
            }
    }

    /* Primary strengths 0 to 15 and 19, secondary 0, 1, 2 and 4, at the
     * depth's scale. */
    int32_t draw_pri() {
        // The remainder runs from 0 to 16 and 16 is turned into 19, which makes the 17 strengths
        // equally likely. At 10 bits the shift is 2, so 19 becomes 76.
        const int32_t k = (int32_t)(draw_() % 17);
        return (k == 16 ? 19 : k) << (bd_ - 8);
    }
    int32_t draw_sec() {
        static const int32_t kSec[4] = {0, 1, 2, 4};
        return kSec[draw_() % 4] << (bd_ - 8);
    }

    /* Both kernels on every direction with (p, q) drawn; false at the first
     * difference. */
    bool test_cdef(int pri_damping, int sec_damping, uint8_t subsampling) {
        // The depth's shift over 8 bits: 0, 2 or 4 for depths 8, 10 and 12. It scales the drawn
        // strengths and is also handed to the kernels.
        const int32_t s = bd_ - 8;
        for (int32_t d = 0; d < 8; ++d) {
            const int32_t p = draw_pri(), q = draw_sec();
            // At 8 bits the buffer is passed as bytes through the first argument; at higher depths
            // that argument is null and the 16-bit pointer receives the output. The row stride is
            // 8 samples in both cases. The buffers are not cleared between directions, so what an
            // earlier direction left behind is the same on both sides.
            func_ref_(bd_ == 8 ? (uint8_t *)dst_ref_ : nullptr, dst_ref_, 8, src_ + kOrigin, p, q, d, pri_damping,
                      sec_damping, bsize_, s, subsampling);
            func_tst_(bd_ == 8 ? (uint8_t *)dst_tst_ : nullptr, dst_tst_, 8, src_ + kOrigin, p, q, d, pri_damping,
                      sec_damping, bsize_, s, subsampling);
            // At 8 bits the 64 output samples are 64 bytes, or 32 array elements, so one
            // comparison covers two neighbouring pixels. At higher depths an element is one
            // sample.
            for (int32_t pos = 0; pos < (bd_ == 8 ? 32 : 64); ++pos) {
                if (dst_ref_[pos] == dst_tst_[pos])
                    continue;
                ADD_FAILURE() << "Error: CDEFBlockTest, SIMD and C mismatch." << std::endl
                              << "First error at " << pos % 8 << "," << pos / 8 << " (" << dst_ref_[pos] << " : "
                              << dst_tst_[pos] << ") " << std::endl
                              << "pristrength: " << p << std::endl
                              << "pridamping: " << pri_damping << std::endl
                              << "secstrength: " << q << std::endl
                              << "secdamping: " << sec_damping << std::endl
                              << "bitdepth: " << bd_ << std::endl
                              << "size: " << bsize_ << std::endl
                              << "boundary: " << boundary_ << std::endl
                              << "direction: " << d << " subsampling: " << (int)subsampling << std::endl
                              << std::endl;
                return false;
            }
        }
        return true;
    }

    /* Dampings of the depth's range, levels and random bit widths drawn; the
     * extremes (level 0 with full-range noise, saturated flat blocks, the
     * damping range's ends) every run. */
    void run_test(int repetitions) {
        // The range is 3 to 6 at 8 bits, 5 to 8 at 10 bits and 7 to 10 at 12 bits.
        const int32_t lo = bd_ - 5, hi = bd_ - 2; // dampings lo..hi
        for (int32_t rep = 0; rep < repetitions; ++rep)
            for (int32_t draw = 0; draw < 24; ++draw) {
                int32_t level, bits, pd, sd;
                // Draws 0 to 3 are fixed and pair the damping ends in the four possible ways: (lo,
                // lo), (hi, lo), (lo, hi) and (hi, hi). Draws 0 and 1 start from level 0 with one
                // bit and full-depth noise; 2 and 3 start from the maximum, where the clamp leaves
                // the samples flat.
                if (draw < 4) {
                    level = draw < 2 ? 0 : (1 << bd_) - 1;
                    bits  = draw % 2 ? bd_ : 1;
                    pd    = draw % 2 ? hi : lo;
                    sd    = draw < 2 ? lo : hi;
                } else {
                    level = (int32_t)(draw_() % (1u << bd_));
                    // At least one random bit and at most the full depth, so the mask in
                    // prepare_data stays within the sample range.
                    bits  = 1 + (int32_t)(draw_() % (uint32_t)bd_);
                    // A remainder of 0 to 3 added to lo covers lo to hi, since hi is lo + 3.
                    pd    = lo + (int32_t)(draw_() % 4);
                    sd    = lo + (int32_t)(draw_() % 4);
                }
                prepare_data(level, bits);
                if (!test_cdef(pd, sd, 1))
                    return;
                // Block size 0 is 4x4, which is run with row step 1 only; the distortion test
                // leaves out the same pair. The samples are those of the first call, but the
                // strengths are drawn anew.
                if (bsize_ > 0 && !test_cdef(pd, sd, 2))
                    return;
            }
    }

    // As a member it lives until the fixture is destroyed, so the table changed in SetUp stays in
    // force through the test body. It is constructed before SetUp runs and thus sees the table
    // before those changes.
    simd_test::KernelTableGuard guard_;
    int                         bsize_ = 0, boundary_ = 0, bd_ = 8;
    CdefFilterBlockKernel       func_tst_ = nullptr, func_ref_ = nullptr;
    RYXRandom                   rnd_;
    std::mt19937                draw_;
    uint16_t                    src_[kRows * kStride];
    uint16_t                    dst_tst_[64];
    uint16_t                    dst_ref_[64];
};

TEST_P(CDEFBlockTest, MatchTest) { run_test(1); }

TEST_P(CDEFBlockTest, DISABLED_SpeedTest) {
    // One noise bit at level 0 gives samples of 0 and 1, and both kernels are timed on this same
    // picture.
    prepare_data(0, 1);
    const int32_t d0 = bd_ - 5, s = bd_ - 8;
    int64_t       calls = 0;
    double        ms[2];
    for (int32_t k = 0; k < 2; ++k) {
        const CdefFilterBlockKernel f   = k ? func_tst_ : func_ref_;
        uint16_t                   *dst = k ? dst_tst_ : dst_ref_;
        int64_t                     s0, u0, s1, u1;
        // The count restarts for each kernel. Both passes walk the same loops, so the last value
        // serves as divisor for both times.
        calls = 0;
        get_time(&s0, &u0);
        for (int32_t rep = 0; rep < 100; ++rep)
            for (int32_t d = 0; d < 8; ++d)
                for (int32_t p = 0; p <= 19 << s; p += (boundary_ ? 5 : 1) << s) {
                    // With no border marked the step is 1: strengths 0 to 15, then 16 is replaced
                    // by 19 and the next step ends the loop, 17 in all. With a border marked the
                    // step is 5 and only 0, 5, 10 and 15 are run. With four secondary strengths
                    // that makes 100 * 8 * 17 * 4 = 54400 or 12800 calls.
                    if (p == 16 << s)
                        p = 19 << s;
                    for (int32_t q = 0; q <= 4 << s; q += 1 << s) {
                        // Skips 3 so that the secondary strengths are 0, 1, 2 and 4, as in
                        // draw_sec.
                        if (q == 3 << s)
                            continue;
                        f(bd_ == 8 ? (uint8_t *)dst : nullptr, dst, 8, src_ + kOrigin, p, q, d, d0, d0, bsize_, s, 1);
                        ++calls;
                    }
                }
        get_time(&s1, &u1);
        ms[k] = compute_elapsed_ms(s0, u0, s1, u1);
    }
    printf("Average Nanoseconds per Function Call\n");
    printf("    ryx_cdef_filter_block_c()   : %6.2f\n", ms[0] * 1000000 / (double)calls);
    printf("    ryx_cdef_filter_block_opt() : %6.2f   (Comparison: %5.2fx)\n", ms[1] * 1000000 / (double)calls,
           ms[0] / ms[1]);
}

// Four sizes, 16 border masks and the depths 8, 10 and 12 (the end of Range is exclusive) give 192
// tests.
INSTANTIATE_TEST_SUITE_P(AVX2, CDEFBlockTest,
                         ::testing::Combine(::testing::Values(ryx_cdef_filter_block_avx2),
                                            ::testing::Values(ryx_cdef_filter_block_c),
                                            ::testing::Values(CDEF_BLOCK_4X4, CDEF_BLOCK_4X8, CDEF_BLOCK_8X4,
                                                              CDEF_BLOCK_8X8),
                                            ::testing::Range(0, 16), ::testing::Range(8, 13, 2),
                                            ::testing::Values(1)));
// The entry kernel is still the AVX2 one; selector 2 is what differs, placing the AVX512 8-wide
// kernel in the table. SetUp skips these tests without AVX512, because runnable() only asks for
// the level of the entry kernel.
INSTANTIATE_TEST_SUITE_P(AVX512, CDEFBlockTest,
                         ::testing::Combine(::testing::Values(ryx_cdef_filter_block_avx2),
                                            ::testing::Values(ryx_cdef_filter_block_c),
                                            ::testing::Values(CDEF_BLOCK_4X4, CDEF_BLOCK_4X8, CDEF_BLOCK_8X4,
                                                              CDEF_BLOCK_8X8),
                                            ::testing::Range(0, 16), ::testing::Range(8, 13, 2),
                                            ::testing::Values(2)));
INSTANTIATE_TEST_SUITE_P(SSE4_1, CDEFBlockTest,
                         ::testing::Combine(::testing::Values(ryx_cdef_filter_block_sse4_1),
                                            ::testing::Values(ryx_cdef_filter_block_c),
                                            ::testing::Values(CDEF_BLOCK_4X4, CDEF_BLOCK_4X8, CDEF_BLOCK_8X4,
                                                              CDEF_BLOCK_8X8),
                                            ::testing::Range(0, 16), ::testing::Range(8, 13, 2),
                                            ::testing::Values(1)));

/* ---- Distortion ---- */

/* The listed blocks of the picture area (128 x 128) against the packed
 * blocks, every block size, row steps 1 and 2, depths 8 to 12. */
template <class S, class Kernel>
void dist_match(Kernel ref, Kernel tst, int32_t loops, const char *what) {
    // 128 x 128 samples for the picture, and just as many for the packed blocks: a full list of
    // 256 blocks of 8x8 needs 256 * 64 = 16384.
    constexpr int32_t kSize = 16384;
    for (int32_t bd = 8; bd <= 12; ++bd) {
        RYXRandom      rnd(bd, false);
        std::vector<S> src(kSize), picture(kSize);
        for (int32_t i = 0; i < kSize; ++i) {
            // 8-bit samples stay below 255.
            src[i]     = (S)(sizeof(S) == 1 ? rnd.random() % 255 : rnd.random());
            picture[i] = (S)(sizeof(S) == 1 ? rnd.random() % 255 : rnd.random());
        }
        RYXRandom bit(0, 1);
        for (int32_t loop = 0; loop < loops; ++loop) {
            // The loops below visit 16 x 16 positions, so the 256 entries hold even a list with
            // every block chosen.
            CdefList list[256];
            int32_t  count = 0;
            for (int32_t r = 0; r < 32; r += 2)
                for (int32_t k = 0; k < 32; k += 2)
                    if (bit.random() == 0) {
                        // r and k advance by 2, so halving gives consecutive block indices from 0
                        // to 15: r = 6 and k = 30 become by = 3 and bx = 15.
                        list[count].by = (uint8_t)(r / 2);
                        list[count].bx = (uint8_t)(k / 2);
                        ++count;
                    }
            for (int32_t bsize = CDEF_BLOCK_4X4; bsize <= CDEF_BLOCK_8X8; ++bsize)
                for (int32_t plane = 0; plane < 3; ++plane)
                    for (uint8_t ss = 1; ss <= 2; ++ss) {
                        if (bsize == CDEF_BLOCK_4X4 && ss == 2)
                            continue;
                        // The stride of 128 belongs to the picture; the packed blocks follow one
                        // another and take none. Both kernels get the same list, and the bit depth
                        // reaches them as a shift of 0 to 4.
                        const uint64_t ref_mse = ref(picture.data(), 128, src.data(), list, count, bsize, bd - 8, ss);
                        const uint64_t test_mse = tst(picture.data(), 128, src.data(), list, count, bsize, bd - 8, ss);
                        // A failing ASSERT returns from the enclosing function, which has to be
                        // void for that; the remaining combinations are then not run.
                        ASSERT_EQ(ref_mse, test_mse) << what << " failed "
                                                     << "bitdepth: " << bd << " plane: " << plane << " BlockSize "
                                                     << bsize << " loop: " << loop;
                    }
        }
    }
}

class CDEFComputeCdefDist16Bit : public ::testing::TestWithParam<CdefDist16Kernel> {
  public:
    CDEFComputeCdefDist16Bit() : func_tst_(GetParam()) {}

  protected:
    CdefDist16Kernel func_tst_;
};

TEST_P(CDEFComputeCdefDist16Bit, test_match) {
    if (!runnable((const void *)func_tst_))
        GTEST_SKIP();
    dist_match<uint16_t>(ryx_compute_cdef_dist_16bit_c, func_tst_, 100, "ryx_aom_compute_cdef_dist_16bit_opt");
}

INSTANTIATE_TEST_SUITE_P(AVX2, CDEFComputeCdefDist16Bit, ::testing::Values(ryx_compute_cdef_dist_16bit_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, CDEFComputeCdefDist16Bit, ::testing::Values(ryx_compute_cdef_dist_16bit_sse4_1));

class CDEFComputeCdefDist8BitTest : public ::testing::TestWithParam<CdefDist8Kernel> {
  public:
    CDEFComputeCdefDist8BitTest() : func_tst_(GetParam()) {}

  protected:
    CdefDist8Kernel func_tst_;
};

TEST_P(CDEFComputeCdefDist8BitTest, test_match) {
    if (!runnable((const void *)func_tst_))
        GTEST_SKIP();
    dist_match<uint8_t>(ryx_compute_cdef_dist_8bit_c, func_tst_, 10, "ryx_aom_compute_cdef_dist_8bit_opt");
}

INSTANTIATE_TEST_SUITE_P(AVX2, CDEFComputeCdefDist8BitTest, ::testing::Values(ryx_compute_cdef_dist_8bit_avx2));
INSTANTIATE_TEST_SUITE_P(SSE4_1, CDEFComputeCdefDist8BitTest, ::testing::Values(ryx_compute_cdef_dist_8bit_sse4_1));

/* ---- Strength pair search ---- */

/* size bytes at a multiple of 32, the allocator's pointer kept below them;
 * null when the request is out of reach. */
void *aligned_alloc32(size_t size) {
    // Keeps size + 39 from exceeding 2^33, so the addition below cannot wrap where size_t has 64
    // bits.
    if (size > ((size_t)1 << 33) - 39)
        return nullptr;
    uint8_t *raw = (uint8_t *)malloc(size + 39);
    if (!raw)
        return nullptr;
    // The 39 extra bytes are 8 for the saved pointer and up to 31 for rounding. A raw address of
    // 0x1010 gives 0x1037, rounded down to 0x1020; the pointer then sits at 0x1018, still inside
    // the allocation.
    uint8_t *p = (uint8_t *)(((uintptr_t)raw + 8 + 31) & ~(uintptr_t)31);
    memcpy(p - 8, &raw, sizeof(raw));
    return p;
}
void aligned_free32(void *p) {
    // TearDown passes null for tables that SetUp never allocated.
    if (!p)
        return;
    void *raw;
    // Reads back the pointer malloc returned, stored in the 8 bytes below the block. Only blocks
    // from aligned_alloc32 may be passed here, and they must not go to free() directly.
    memcpy(&raw, (uint8_t *)p - 8, sizeof(raw));
    free(raw);
}

class CDEFSearchOneDualTest : public ::testing::TestWithParam<SearchOneDualKernel> {
  public:
    CDEFSearchOneDualTest() : func_tst_(GetParam()), sb_count_(100) {}

    void SetUp() override {
        if (!runnable((const void *)func_tst_))
            GTEST_SKIP();
        for (auto &table : mse_) {
            table = (uint64_t **)aligned_alloc32(sizeof(uint64_t *) * sb_count_);
            ASSERT_NE(table, nullptr);
            // The row pointers start as null, so if a row allocation fails and the ASSERT leaves
            // SetUp early, TearDown can still go through the table and free just what exists.
            memset(table, 0, sizeof(uint64_t *) * sb_count_);
        }
        for (int32_t i = 0; i < sb_count_; ++i)
            for (auto &table : mse_) {
                table[i] = (uint64_t *)aligned_alloc32(sizeof(uint64_t) * 64);
                ASSERT_NE(table[i], nullptr);
            }
    }
    void TearDown() override {
        // gtest calls TearDown after a skipped or failed SetUp too, hence the test for a null
        // table. Rows go before the tables, as their pointers are stored there.
        for (int32_t i = 0; i < sb_count_; ++i)
            for (auto &table : mse_)
                if (table)
                    aligned_free32(table[i]);
        for (auto &table : mse_) aligned_free32(table);
    }

  protected:
    void run_test(int count) {
        // A fixed width of 10 bits keeps the errors small, so sums over 100 rows stay far below
        // the 64-bit limit.
        RYXRandom rnd(10, false);
        for (auto &table : mse_)
            for (int32_t i = 0; i < sb_count_; ++i)
                for (int32_t k = 0; k < 64; ++k) table[i][k] = (uint64_t)rnd.random();
        // The arrays keep their contents from one n to the next, so a later call sees what earlier
        // calls stored. Each side has its own set, and a wrong entry is not hidden by the other
        // side's result.
        int32_t lvl_luma_ref[16] = {0}, lvl_chroma_ref[16] = {0}, lvl_luma_tst[16] = {0}, lvl_chroma_tst[16] = {0};
        for (int32_t n = 0; n < 8; ++n) {
            uint64_t best_mse_ref = 0, best_mse_tst = 0;
            int64_t  s0, u0, s1, u1, s2, u2;
            get_time(&s0, &u0);
            for (int32_t i = 0; i < count; ++i)
                best_mse_ref = ryx_search_one_dual_c(lvl_luma_ref, lvl_chroma_ref, n, mse_, sb_count_, 0, 64);
            get_time(&s1, &u1);
            for (int32_t i = 0; i < count; ++i)
                best_mse_tst = func_tst_(lvl_luma_tst, lvl_chroma_tst, n, mse_, sb_count_, 0, 64);
            get_time(&s2, &u2);
            // A single call checks results; larger counts only time the kernels. The reading
            // between the two loops ends the first measurement and starts the second.
            if (count <= 1) {
                ASSERT_EQ(best_mse_tst, best_mse_ref)
                    << "ryx_search_one_dual_opt return different best mse " << " nb_strength: " << 8;
                // The whole arrays are compared, so an entry written where the scalar kernel wrote
                // none is found as well.
                for (int32_t h = 0; h < 16; ++h) {
                    ASSERT_EQ(lvl_luma_ref[h], lvl_luma_tst[h])
                        << "best strength for luma does not match " << " nb_strength: " << 8 << " pos " << h;
                    ASSERT_EQ(lvl_chroma_ref[h], lvl_chroma_tst[h])
                        << "best strength for chroma does not match " << " nb_strength: " << 8 << " pos " << h;
                }
            } else {
                const double ref_ms = compute_elapsed_ms(s0, u0, s1, u1);
                const double tst_ms = compute_elapsed_ms(s1, u1, s2, u2);
                printf("Average Nanoseconds per Function Call\n");
                printf("    ryx_search_one_dual_c()       : %6.2f\n", ref_ms * 1000000 / count);
                printf("    ryx_search_one_dual_opt(strength: %d) : %6.2f   (Comparison: %5.2fx)\n", n,
                       tst_ms * 1000000 / count, ref_ms / tst_ms);
            }
        }
    }

    SearchOneDualKernel func_tst_;
    int32_t             sb_count_;
    // Null until SetUp allocates them, which TearDown depends on when the test was skipped.
    uint64_t          **mse_[2] = {nullptr, nullptr};
};

TEST_P(CDEFSearchOneDualTest, test_match) { run_test(1); }
TEST_P(CDEFSearchOneDualTest, DISABLED_test_speed) { run_test(10000); }

// Without this, gtest reports a failure for a parameterized suite that has no instantiation, as
// would happen if the ones below were removed.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CDEFSearchOneDualTest);
INSTANTIATE_TEST_SUITE_P(AVX2, CDEFSearchOneDualTest, ::testing::Values(ryx_search_one_dual_avx2));
INSTANTIATE_TEST_SUITE_P(AVX512, CDEFSearchOneDualTest, ::testing::Values(ryx_search_one_dual_avx512));

} // namespace
