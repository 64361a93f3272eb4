/*
 * The instruction-level SSE2 block utilities against their scalar kernels,
 * bit for bit: every size they serve, random and extreme samples, unaligned
 * positions and strides, guard bytes around and between the rows; the
 * scalar fallback of the registered residual variant; and the calling
 * convention (callee-saved registers and the stack pointer survive, a
 * 32-bit argument's upper register half is ignored).
 */
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "RyxAv1Enc.h"
#include "common/block_geometry.h"
#include "enc_settings.h"
#include "dsp/picture_copy.h"
#include "dsp/rtcd.h"
#include "dsp/sum_squares.h"
#include "gtest/gtest.h"
#include "kernels/block_utils_table.h"
#include "kernels/simd_suite.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

extern "C" uint32_t ryx_abi_checked_call(const void *fn, const uint64_t args[8], uint64_t *result);
extern "C" void     ryx_abi_test_clobbering_kernel(void);

namespace {

RYX_SIMD_SUITE(BlockUtils, SSE2, block_utils_table);

const uint64_t kDirty = 0xDEADBEEF00000000ull; // upper half of a 32-bit argument

/* A buffer with guard bytes before and after the part a kernel may touch;
 * the usable part starts `offset` bytes past a 64-byte boundary. */
class Guarded {
  public:
    Guarded(size_t bytes, size_t offset) : mem_(kGuard + 64 + bytes + kGuard, kFill), offset_(offset), bytes_(bytes) {}
    uint8_t *data() { return base() + offset_; }
    bool guards_intact() {
        for (const uint8_t *p = mem_.data(); p < data(); ++p)
            if (*p != kFill)
                return false;
        for (const uint8_t *p = data() + bytes_; p < mem_.data() + mem_.size(); ++p)
            if (*p != kFill)
                return false;
        return true;
    }

  private:
    static constexpr size_t  kGuard = 64;
    static constexpr uint8_t kFill  = 0xA5;
    uint8_t             *base() {
        const uintptr_t start = reinterpret_cast<uintptr_t>(mem_.data()) + kGuard;
        return reinterpret_cast<uint8_t *>((start + 63) & ~uintptr_t(63));
    }
    std::vector<uint8_t> mem_;
    size_t               offset_, bytes_;
};

enum class Samples { kRandom, kZeroMax, kMaxZero, kExtremes };

void fill(uint8_t *p, size_t n, Samples kind, std::mt19937 &rng) {
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case Samples::kRandom: p[i] = (uint8_t)rng(); break;
        case Samples::kZeroMax: p[i] = 0; break;
        case Samples::kMaxZero: p[i] = 255; break;
        case Samples::kExtremes: p[i] = (rng() & 1) ? 255 : 0; break;
        }
    }
}

std::mt19937 seeded() { return std::mt19937((uint32_t)ryx_test_rand() * 32768u + (uint32_t)ryx_test_rand()); }

/* One residual case: the same inputs through the kernel under test and the
 * scalar kernel into two guarded outputs with the same stride, which must
 * match byte for byte, padding between rows included. */
void check_subtract(void (*kernel)(int32_t, int32_t, int16_t *, ptrdiff_t, const uint8_t *, ptrdiff_t,
                                   const uint8_t *, ptrdiff_t),
                    int rows, int cols, Samples src_kind, Samples pred_kind, std::mt19937 &rng) {
    const ptrdiff_t src_stride = cols + (ptrdiff_t)(rng() % 40), pred_stride = cols + (ptrdiff_t)(rng() % 40);
    const ptrdiff_t diff_stride = cols + (ptrdiff_t)(rng() % 20);
    const size_t    offset      = rng() % 16;
    Guarded         src((size_t)(src_stride * rows), offset), pred((size_t)(pred_stride * rows), (offset * 7) % 16);
    fill(src.data(), (size_t)(src_stride * rows), src_kind, rng);
    fill(pred.data(), (size_t)(pred_stride * rows), pred_kind, rng);
    const size_t diff_bytes = (size_t)(diff_stride * rows) * 2;
    Guarded      got(diff_bytes, 2 * (rng() % 8)), want(diff_bytes, 0);
    kernel(rows, cols, reinterpret_cast<int16_t *>(got.data()), diff_stride, src.data(), src_stride, pred.data(),
           pred_stride);
    ryx_aom_subtract_block_c(rows, cols, reinterpret_cast<int16_t *>(want.data()), diff_stride, src.data(), src_stride,
                             pred.data(), pred_stride);
    EXPECT_EQ(memcmp(got.data(), want.data(), diff_bytes), 0) << rows << " rows, " << cols << " cols";
    EXPECT_TRUE(got.guards_intact()) << "written outside: " << rows << " rows, " << cols << " cols";
}

const Samples kAllKinds[] = {Samples::kRandom, Samples::kZeroMax, Samples::kMaxZero, Samples::kExtremes};

TEST(SubtractBlockSSE2, EqualsScalarOverEveryServedSize) {
    std::mt19937 rng = seeded();
    for (int cols : {4, 8, 16, 32, 64, 128})
        for (int rows : {1, 2, 3, 4, 8, 16, 32, 64, 128}) {
            if (rows % 2 && cols <= 16)
                continue; // row pairs at these widths
            for (Samples s : kAllKinds)
                for (Samples p : kAllKinds) check_subtract(ryx_aom_subtract_block_sse2, rows, cols, s, p, rng);
        }
}

TEST(SubtractBlockSSE2, ExtremeResiduals) {
    uint8_t zeros[16 * 2], maxes[16 * 2];
    memset(zeros, 0, sizeof(zeros));
    memset(maxes, 255, sizeof(maxes));
    int16_t diff[16 * 2];
    for (int cols : {4, 8, 16}) {
        ryx_aom_subtract_block_sse2(2, cols, diff, cols, zeros, cols, maxes, cols);
        for (int i = 0; i < 2 * cols; ++i) ASSERT_EQ(diff[i], -255) << cols;
        ryx_aom_subtract_block_sse2(2, cols, diff, cols, maxes, cols, zeros, cols);
        for (int i = 0; i < 2 * cols; ++i) ASSERT_EQ(diff[i], 255) << cols;
    }
}

/* The registered SSE2 variant hands every size the kernel does not serve to
 * the scalar kernel: same output, nothing written beside it. */
TEST(SubtractBlockSSE2, RegisteredVariantFallsBackToScalar) {
    std::mt19937 rng = seeded();
    const struct {
        int rows, cols;
    } sizes[] = {{1, 4}, {3, 8}, {5, 16}, {2, 2}, {4, 12}, {2, 24}, {3, 48}, {1, 1}, {4, 256}, {0, 16}, {2, 4}, {7, 32}};
    for (const auto &sz : sizes)
        for (Samples s : {Samples::kRandom, Samples::kExtremes})
            check_subtract(ryx_aom_subtract_block_sse2_or_c, sz.rows, sz.cols, s, Samples::kRandom, rng);
}

void check_average(int width, int height, Samples kind, std::mt19937 &rng) {
    const uint32_t s0 = width + rng() % 33, s1 = width + rng() % 33, sd = width + rng() % 33;
    Guarded        a(s0 * height, rng() % 16), b(s1 * height, rng() % 16);
    fill(a.data(), s0 * height, kind, rng);
    fill(b.data(), s1 * height, kind == Samples::kExtremes ? Samples::kRandom : kind, rng);
    Guarded got(sd * height, rng() % 16), want(sd * height, 0);
    ryx_picture_average_kernel_asm_sse2(a.data(), s0, b.data(), s1, got.data(), sd, width, height);
    ryx_picture_average_kernel_c(a.data(), s0, b.data(), s1, want.data(), sd, width, height);
    EXPECT_EQ(memcmp(got.data(), want.data(), sd * height), 0) << width << "x" << height;
    EXPECT_TRUE(got.guards_intact()) << "written outside: " << width << "x" << height;
}

TEST(PictureAverageAsmSSE2, EqualsScalarOverEveryServedSize) {
    std::mt19937 rng = seeded();
    for (int width : {4, 8, 12, 16, 24, 32, 48, 64})
        for (int height : {2, 4, 6, 8, 16, 32, 64})
            for (Samples s : kAllKinds) check_average(width, height, s, rng);
}

TEST(PictureAverageAsmSSE2, RoundsHalvesUp) {
    const struct {
        uint8_t a, b, avg;
    } cases[] = {{0, 1, 1}, {254, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 255, 128}, {10, 13, 12}};
    for (const auto &c : cases) {
        uint8_t a[16 * 2], b[16 * 2], d[16 * 2];
        memset(a, c.a, sizeof(a));
        memset(b, c.b, sizeof(b));
        ryx_picture_average_kernel_asm_sse2(a, 16, b, 16, d, 16, 16, 2);
        for (uint8_t v : d) ASSERT_EQ(v, c.avg) << int(c.a) << " and " << int(c.b);
    }
}

TEST(Log2fSSE2, HighestSetBit) {
    const struct {
        uint32_t x, log2;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0x10000, 16}, {0xFFFF, 15}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
    for (const auto &c : cases) EXPECT_EQ(ryx_log2f_sse2(c.x), c.log2) << std::hex << c.x;
}

TEST(Log2fSSE2, EqualsScalar) {
    std::mt19937 rng = seeded();
    for (int bit = 0; bit < 32; ++bit)
        for (uint32_t x : {1u << bit, (1u << bit) - 1, (1u << bit) + 1, (uint32_t)(1ull << bit) | (uint32_t)((uint64_t)(uint32_t)rng() >> (32 - bit))})
            ASSERT_EQ(ryx_log2f_sse2(x), ryx_log2f_c(x)) << std::hex << x;
    for (int i = 0; i < 100000; ++i) {
        const uint32_t x = (uint32_t)rng() >> (rng() % 32);
        ASSERT_EQ(ryx_log2f_sse2(x), ryx_log2f_c(x)) << std::hex << x;
    }
}

/* The argument is 32 bits: whatever the caller left in the upper half of
 * the register must not change the result. */
TEST(Log2fSSE2, IgnoresTheUpperRegisterHalf) {
    for (uint32_t x : {0u, 1u, 5u, 0x10000u, 0xFFFFFFFFu}) {
        const uint64_t args[8] = {kDirty | x, kDirty, kDirty, kDirty, kDirty, kDirty, kDirty, kDirty};
        uint64_t       result  = 0;
        EXPECT_EQ(ryx_abi_checked_call(reinterpret_cast<const void *>(ryx_log2f_sse2), args, &result), 0u);
        EXPECT_EQ((uint32_t)result, ryx_log2f_c(x)) << std::hex << x;
    }
}

/* Every kernel keeps rbx, rbp, r12 to r15 and the stack pointer, called with
 * a stack misaligned by 8 as at any call and with dirty upper halves in its
 * 32-bit arguments; and still computes what the scalar kernel computes. */
TEST(AbiSSE2, KernelsKeepCalleeSavedRegisters) {
    std::mt19937 rng = seeded();
    uint8_t      src[128 * 4], pred[128 * 4], out[128 * 4];
    fill(src, sizeof(src), Samples::kRandom, rng);
    fill(pred, sizeof(pred), Samples::kRandom, rng);
    for (int cols : {4, 8, 16, 32, 64, 128}) {
        int16_t        diff[128 * 4], want[128 * 4];
        const uint64_t args[8] = {kDirty | 4u, kDirty | (uint32_t)cols, (uint64_t)(uintptr_t)diff, 128,
                                  (uint64_t)(uintptr_t)src, 128, (uint64_t)(uintptr_t)pred, 128};
        uint64_t       result  = 0;
        EXPECT_EQ(ryx_abi_checked_call(reinterpret_cast<const void *>(ryx_aom_subtract_block_sse2), args, &result), 0u)
            << "residual, cols " << cols;
        ryx_aom_subtract_block_c(4, cols, want, 128, src, 128, pred, 128);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(memcmp(diff + r * 128, want + r * 128, cols * 2), 0) << "residual, cols " << cols;
    }
    for (int width : {4, 8, 12, 16, 24, 32, 48, 64}) {
        uint8_t        want[128 * 4];
        const uint64_t args[8] = {(uint64_t)(uintptr_t)src, kDirty | 128, (uint64_t)(uintptr_t)pred, kDirty | 128,
                                  (uint64_t)(uintptr_t)out, kDirty | 128, kDirty | (uint32_t)width, kDirty | 4};
        uint64_t       result  = 0;
        EXPECT_EQ(ryx_abi_checked_call(reinterpret_cast<const void *>(ryx_picture_average_kernel_asm_sse2), args,
                                       &result),
                  0u)
            << "average, width " << width;
        ryx_picture_average_kernel_c(src, 128, pred, 128, want, 128, width, 4);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(memcmp(out + r * 128, want + r * 128, width), 0) << "average, width " << width;
    }
}

// The wrapper itself sees a kernel that does not keep them.
TEST(AbiSSE2, WrapperReportsClobberedRegisters) {
    const uint64_t args[8] = {};
    uint64_t       result  = 0;
    EXPECT_EQ(ryx_abi_checked_call(reinterpret_cast<const void *>(ryx_abi_test_clobbering_kernel), args, &result),
              8u | 32u);
}

/* The "asm" setting picks the table: scalar kernels at c, the SSE2 ones at
 * sse2 (every x86-64 processor has SSE2), and no scalar kernel at max. */
TEST(BlockUtilsRegistrationSSE2, AsmSettingSelectsTheKernels) {
    const struct {
        const char *asm_level;
        void       *log2f, *subtract;
    } cases[] = {
        {"c", (void *)ryx_log2f_c, (void *)ryx_aom_subtract_block_c},
        {"sse2", (void *)ryx_log2f_sse2, (void *)ryx_aom_subtract_block_sse2_or_c},
        {"max", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        UdRyxAv1EncConfiguration cfg;
        memset(&cfg, 0, sizeof(cfg));
        ASSERT_EQ(UD_ErrorNone, set_default_configuration(&cfg));
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&cfg, "asm", c.asm_level));
        setup_common_dsp_rtcd(cfg.use_cpu_flags);
        setup_aom_dsp_rtcd(cfg.use_cpu_flags);
        const void *log2f = (void *)ryx_log2f.load(), *subtract = (void *)ryx_aom_subtract_block.load();
        if (c.log2f) {
            EXPECT_EQ(log2f, c.log2f) << c.asm_level;
            EXPECT_EQ(subtract, c.subtract) << c.asm_level;
        } else {
            EXPECT_NE(log2f, (void *)ryx_log2f_c) << c.asm_level;
            EXPECT_NE(subtract, (void *)ryx_aom_subtract_block_c) << c.asm_level;
        }
    }
    setup_dispatch_c_only();
}

} // namespace
