/*
 * The instruction-level AVX2 blends called directly: the overlap kernels
 * (column and row mask, the overlap's mask built in) against the scalar line
 * blends with that mask, 8-bit and 16-bit samples up to 15 bits, every
 * overlap length and width they serve, guard bytes around and between the
 * rows; worked values; the full-mask kernels against the scalar mask blend;
 * and the calling convention.
 */
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "prediction/blend.h"
#include "prediction/inter_masks.h"
#include "support/test_buffer_utils.h"

// Calls fn with the eight argument slots. The calling-convention test takes a return of 0 to mean
// that the protected registers came back intact. C linkage keeps the symbol name unmangled.
extern "C" uint32_t ryx_abi_checked_call(const void *fn, const uint64_t args[8], uint64_t *result);

namespace {

// The widest block, 128 samples starting at column 3, leaves 29 guard samples on its right.
constexpr int      kStride = 160; // samples; rows end in guard samples
// Filling for the upper half of a 64-bit argument: kDirty | 8u still reads as 8 in its low 32
// bits, but is a huge number to a kernel that uses the whole register.
constexpr uint64_t kDirty  = 0xDEADBEEF00000000ull;

// Random samples from 0 to max, with one spare row above and one below the block. The guards are
// random as well, so comparing whole planes checks them along with the block.
template <class T> std::vector<T> plane(int rows, uint32_t max) {
    std::vector<T> v((size_t)kStride * (rows + 2));
    for (auto &x : v) x = (T)(ryx_test_rand() % (max + 1));
    return v;
}

/* Samples of the block start one row and three samples in, so a write
 * before or after it, or past the width, changes the guards. */
constexpr size_t kAt = kStride + 3;

using Kernel8  = void (*)(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t, int32_t, int32_t);
using Kernel16 = void (*)(uint16_t *, ptrdiff_t, const uint16_t *, ptrdiff_t, int32_t, int32_t);

// One blend shape. The mask runs along w when columns is set and along h otherwise, so that
// dimension must be a length the overlap masks exist for, while the other is free.
struct Overlap {
    bool columns; // column mask (length w) or row mask (length h)
    int  w, h;
};

// Lists the shapes to test: 18 per mask length, 90 in all. The wide list, used for 16-bit samples,
// adds a row mask of width 48 for each length.
std::vector<Overlap> overlaps(bool wide) {
    std::vector<Overlap> v;
    for (int len : {2, 4, 8, 16, 32}) {
        for (int h : {1, 2, 3, 4, 7, 8, 16, 32, 64, 128}) v.push_back({true, len, h});
        for (int w : {2, 4, 8, 16, 32, 64, 96, 128}) v.push_back({false, w, len});
        if (wide)
            v.push_back({false, 48, len});
    }
    return v;
}

TEST(BlendOverlapKernelsAVX2, EightBitMatchesTheScalarLineBlend) {
    for (const Overlap &o : overlaps(false)) {
        SCOPED_TRACE(std::string(o.columns ? "column" : "row") + " mask " + std::to_string(o.w) + "x" +
                     std::to_string(o.h));
        // The kernel takes no mask argument, so the table for the same length goes to the scalar
        // blend only; a wrong built-in weight shows as a difference.
        const uint8_t *mask = ryx_av1_get_obmc_mask(o.columns ? o.w : o.h);
        // Samples of 0 and 1 put the rounding at its edge: with weight 33, a 1 blended with 0
        // gives (33 + 32) >> 6 = 1, while a 0 blended with 1 gives (31 + 32) >> 6 = 0.
        for (uint32_t max : {255u, 1u}) {
            const auto     tmp = plane<uint8_t>(o.h, max);
            // want starts as a copy of got, so both blends see the same destination and the guards
            // match unless one of them writes there.
            auto           got = plane<uint8_t>(o.h, max), want = got;
            const Kernel8  k   = o.columns ? ryx_aom_blend_a64_hmask_kernel_avx2 : ryx_aom_blend_a64_vmask_kernel_avx2;
            // The kernel blends in place, with the destination as its first source; the scalar
            // call below therefore gets want as both output and first source.
            k(got.data() + kAt, kStride, tmp.data() + kAt, kStride, o.w, o.h);
            (o.columns ? ryx_aom_blend_a64_hmask_c : ryx_aom_blend_a64_vmask_c)(
                want.data() + kAt, kStride, want.data() + kAt, kStride, tmp.data() + kAt, kStride, mask, o.w, o.h);
            ASSERT_EQ(got, want);
        }
    }
}

TEST(BlendOverlapKernelsAVX2, SixteenBitMatchesTheScalarLineBlend) {
    for (const Overlap &o : overlaps(true))
        for (int bd : {8, 10, 12, 15}) {
            SCOPED_TRACE(std::string(o.columns ? "column" : "row") + " mask " + std::to_string(o.w) + "x" +
                         std::to_string(o.h) + " at " + std::to_string(bd) + " bits");
            const uint8_t *mask = ryx_av1_get_obmc_mask(o.columns ? o.w : o.h);
            // At 15 bits the samples reach 32767, the largest value a signed 16-bit lane can hold.
            const auto     tmp  = plane<uint16_t>(o.h, (1u << bd) - 1);
            auto           got = plane<uint16_t>(o.h, (1u << bd) - 1), want = got;
            const Kernel16 k    = o.columns ? ryx_aom_highbd_blend_a64_hmask_16bit_kernel_avx2
                                            : ryx_aom_highbd_blend_a64_vmask_16bit_kernel_avx2;
            // The 16-bit kernels take strides in bytes, 320 here, although their pointers are
            // uint16_t; the scalar blends take the same stride as 160 samples.
            k(got.data() + kAt, 2 * kStride, tmp.data() + kAt, 2 * kStride, o.w, o.h);
            (o.columns ? ryx_aom_highbd_blend_a64_hmask_16bit_c : ryx_aom_highbd_blend_a64_vmask_16bit_c)(
                want.data() + kAt, kStride, want.data() + kAt, kStride, tmp.data() + kAt, kStride, mask, o.w, o.h,
                bd);
            ASSERT_EQ(got, want);
        }
}

/* The overlap masks' own numbers: the 2-long mask is {45, 64}, the 8-long
 * one {36, 42, 48, 53, 57, 61, 64, 64}, the 32-long one starts at 33. */
TEST(BlendOverlapKernelsAVX2, WorkedValues) {
    {
        uint8_t d[2 * kStride], t[2 * kStride];
        memset(d, 200, sizeof(d));
        memset(t, 10, sizeof(t));
        ryx_aom_blend_a64_hmask_kernel_avx2(d, kStride, t, kStride, 2, 2);
        for (int r = 0; r < 2; ++r) {
            // The mask weights the destination: (9000 + 190 + 32) >> 6 = 144. Weight 64 in the
            // second column leaves the 200 as it was.
            EXPECT_EQ(d[r * kStride], (45 * 200 + 19 * 10 + 32) >> 6);
            EXPECT_EQ(d[r * kStride + 1], 200);
        }
    }
    {
        const int w[8] = {36, 42, 48, 53, 57, 61, 64, 64};
        uint8_t   d[8 * kStride], t[8 * kStride];
        memset(d, 255, sizeof(d));
        memset(t, 0, sizeof(t));
        ryx_aom_blend_a64_vmask_kernel_avx2(d, kStride, t, kStride, 128, 8);
        // Steps of 31 visit columns 0, 31, 62, 93 and 124, spread over the full width. With the
        // other source at 0, row 0 gives (255 * 36 + 32) >> 6 = 143 and the last two rows stay at
        // 255.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 128; c += 31) EXPECT_EQ(d[r * kStride + c], (255 * w[r] + 32) >> 6) << r << "," << c;
    }
    {
        uint16_t d[2 * kStride], t[2 * kStride] = {};
        for (auto &x : d) x = 4095;
        ryx_aom_highbd_blend_a64_hmask_16bit_kernel_avx2(d, 2 * kStride, t, 2 * kStride, 32, 2);
        // Weight 33 against zeros: (4095 * 33 + 32) >> 6 = 135167 >> 6 = 2111, a product that
        // needs more than 16 bits.
        EXPECT_EQ(d[0], 2111);
        EXPECT_EQ(d[kStride], 2111);
        EXPECT_EQ(d[31], 4095);
        // The previous call wrote into d, so it is refilled before the row mask runs.
        for (auto &x : d) x = 4095;
        ryx_aom_highbd_blend_a64_vmask_16bit_kernel_avx2(d, 2 * kStride, t, 2 * kStride, 2, 2);
        EXPECT_EQ(d[1], (4095 * 45 + 32) >> 6);
        EXPECT_EQ(d[kStride + 1], 4095);
    }
}

/* dst = (dst * (64 - m) + tmp * m + 32) >> 6: the scalar mask blend with
 * tmp as its first source. tmp and mask are packed at the width. */
TEST(BlendOverlapKernelsAVX2, FullMaskKernelsMatchTheScalarMaskBlend) {
    for (int w : {4, 8, 16, 32})
        for (int h : {1, 2, 3, 4, 8, 17, 32}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            std::vector<uint8_t> mask((size_t)w * h);
            // The first three weights are 0, 64, 0, so the pure-destination and pure-tmp cases
            // occur in every block; the others are random from 0 to 64.
            for (size_t i = 0; i < mask.size(); ++i) mask[i] = (uint8_t)(i < 3 ? 64 * (i & 1) : ryx_test_rand() % 65);
            const auto t8 = plane<uint8_t>(h, 255);
            std::vector<uint8_t> tmp8((size_t)w * h);
            // The kernel has no stride parameter for tmp, so the rows are copied together, w
            // samples apart, without guards.
            for (int r = 0; r < h; ++r) memcpy(&tmp8[(size_t)r * w], &t8[(size_t)r * kStride], (size_t)w);
            auto got8 = plane<uint8_t>(h, 255), want8 = got8;
            ryx_aom_blend_a64_mask_kernel_avx2(got8.data() + kAt, kStride, tmp8.data(), w, h, mask.data());
            // tmp is the first source here, so the mask weights tmp and not the destination, the
            // reverse of the overlap kernels. The two zeros at the end select a mask at full
            // resolution.
            ryx_aom_blend_a64_mask_c(want8.data() + kAt, kStride, tmp8.data(), (uint32_t)w, want8.data() + kAt, kStride,
                                     mask.data(), (uint32_t)w, w, h, 0, 0);
            ASSERT_EQ(got8, want8);
            for (int bd : {10, 12}) {
                const auto            t16 = plane<uint16_t>(h, (1u << bd) - 1);
                std::vector<uint16_t> tmp16((size_t)w * h);
                for (int r = 0; r < h; ++r) memcpy(&tmp16[(size_t)r * w], &t16[(size_t)r * kStride], 2 * (size_t)w);
                auto got16 = plane<uint16_t>(h, (1u << bd) - 1), want16 = got16;
                // Only the destination has a stride, in bytes; tmp16 and the mask advance by w
                // elements per row.
                ryx_aom_highbd_blend_a64_mask_16bit_kernel_avx2(got16.data() + kAt, 2 * kStride, tmp16.data(), w, h,
                                                                mask.data());
                ryx_aom_highbd_blend_a64_mask_c(want16.data() + kAt, kStride, tmp16.data(), (uint32_t)w,
                                                want16.data() + kAt, kStride, mask.data(), (uint32_t)w, w, h, 0, 0, bd);
                ASSERT_EQ(got16, want16) << bd << " bits";
            }
        }
}

/* Callee-saved registers and the stack pointer survive; w and h are read as
 * 32-bit values whatever the upper register halves hold. */
TEST(BlendOverlapKernelsAVX2, KeepTheCallingConvention) {
    const auto        t8 = plane<uint8_t>(8, 255);
    const auto        t16 = plane<uint16_t>(8, 1023);
    // A constant weight is enough, as this test compares two calls of the same kernel and not its
    // arithmetic; an 8x8 block reads 64 of the entries.
    std::vector<uint8_t> mask(32 * 8, 40);
    // wide selects 16-bit samples and full the argument list with an explicit mask. Both must
    // match the function's real signature, because fn has lost its type and is cast back according
    // to them.
    const struct {
        const char *name;
        const void *fn;
        bool        wide, full;
    } kernels[] = {
        {"hmask", (const void *)ryx_aom_blend_a64_hmask_kernel_avx2, false, false},
        {"vmask", (const void *)ryx_aom_blend_a64_vmask_kernel_avx2, false, false},
        {"hmask16", (const void *)ryx_aom_highbd_blend_a64_hmask_16bit_kernel_avx2, true, false},
        {"vmask16", (const void *)ryx_aom_highbd_blend_a64_vmask_16bit_kernel_avx2, true, false},
        {"mask", (const void *)ryx_aom_blend_a64_mask_kernel_avx2, false, true},
        {"mask16", (const void *)ryx_aom_highbd_blend_a64_mask_16bit_kernel_avx2, true, true},
    };
    for (const auto &k : kernels) {
        // Each kernel gets fresh planes in two equal copies, one for the checked call and one for
        // the plain call.
        auto     d8 = plane<uint8_t>(8, 255), want8 = d8;
        auto     d16 = plane<uint16_t>(8, 1023), want16 = d16;
        void    *dst = k.wide ? (void *)(d16.data() + kAt) : (void *)(d8.data() + kAt);
        void    *ref = k.wide ? (void *)(want16.data() + kAt) : (void *)(want8.data() + kAt);
        const void *tmp = k.wide ? (const void *)(t16.data() + kAt) : (const void *)(t8.data() + kAt);
        const uint64_t stride = (k.wide ? 2 : 1) * (uint64_t)kStride;
        // Argument order of the overlap kernels: dst, stride, tmp, stride, w, h. The last two
        // slots are unused.
        uint64_t args[8] = {(uint64_t)(uintptr_t)dst, stride, (uint64_t)(uintptr_t)tmp, stride, kDirty | 8u, kDirty | 8u,
                            0, 0};
        if (k.full) { // (dst, stride, tmp, w, h, mask): tmp packed at the width
            // Reads from the start of the plane, not from kAt: any 64 consecutive samples serve as
            // a packed 8x8 block.
            args[2] = (uint64_t)(uintptr_t)(k.wide ? (const void *)t16.data() : (const void *)t8.data());
            args[3] = kDirty | 8u;
            args[4] = kDirty | 8u;
            args[5] = (uint64_t)(uintptr_t)mask.data();
        }
        uint64_t result = 0;
        EXPECT_EQ(ryx_abi_checked_call(k.fn, args, &result), 0u) << k.name;
        // The same call made plainly gives the same block.
        if (k.full && k.wide)
            ryx_aom_highbd_blend_a64_mask_16bit_kernel_avx2((uint16_t *)ref, (ptrdiff_t)stride, t16.data(), 8, 8,
                                                            mask.data());
        else if (k.full)
            ryx_aom_blend_a64_mask_kernel_avx2((uint8_t *)ref, (ptrdiff_t)stride, t8.data(), 8, 8, mask.data());
        else if (k.wide)
            ((Kernel16)k.fn)((uint16_t *)ref, (ptrdiff_t)stride, (const uint16_t *)tmp, (ptrdiff_t)stride, 8, 8);
        else
            ((Kernel8)k.fn)((uint8_t *)ref, (ptrdiff_t)stride, (const uint8_t *)tmp, (ptrdiff_t)stride, 8, 8);
        // Both sample sizes are compared for each kernel; the pair it does not use was never
        // written and stays equal.
        EXPECT_EQ(d8, want8) << k.name;
        EXPECT_EQ(d16, want16) << k.name;
    }
}

} // namespace

namespace {

/* Prints the time of an overlap blend through the AVX2 entry (overlap
 * kernels), the lane walk (the same mask at another address) and the scalar
 * kernel. */
TEST(BlendOverlapKernelsAVX2, DISABLED_Speed) {
    // The DISABLED_ prefix makes GoogleTest skip this test unless disabled tests are requested. It
    // only prints times and checks nothing.
    for (int len : {8, 16, 32})
        for (bool columns : {true, false}) {
            const int      w = columns ? len : 2 * len, h = columns ? 2 * len : len;
            const uint8_t *mask = ryx_av1_get_obmc_mask(len);
            // The same weights at a different address, which leads the AVX2 entry to the lane
            // walk.
            std::vector<uint8_t> copy(mask, mask + len);
            auto           d = plane<uint8_t>(h, 255);
            const auto     t = plane<uint8_t>(h, 255);
            auto           fn = columns ? ryx_aom_blend_a64_hmask_avx2 : ryx_aom_blend_a64_vmask_avx2;
            auto           c  = columns ? ryx_aom_blend_a64_hmask_c : ryx_aom_blend_a64_vmask_c;
            // Repeats each blend for about two million samples whatever the shape: 8x16 gives
            // 2000000 / 128 + 1 = 15626 calls.
            const int      n  = 2000000 / (w * h) + 1;
            // Returns the average nanoseconds per call. The generic parameter lets the AVX2 and
            // scalar entries share one loop.
            auto time = [&](auto f, const uint8_t *m) {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < n; ++i) f(d.data() + kAt, kStride, d.data() + kAt, kStride, t.data() + kAt, kStride, m, w, h);
                return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
            };
            // The printed ratios divide the scalar time by the other two, so a value above 1 means
            // faster than scalar.
            const double k = time(fn, mask), lanes = time(fn, copy.data()), s = time(c, mask);
            printf("%s %dx%d: overlap kernel %.1f ns, lane walk %.1f ns, scalar %.1f ns (%.2fx, %.2fx)\n",
                   columns ? "column mask" : "row mask", w, h, k, lanes, s, s / k, s / lanes);
        }
}

} // namespace
