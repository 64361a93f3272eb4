/*
 * The instruction-level SSE2 intra predictors of the small squares (their
 * full comparison with the scalar kernels is in the intra predictor harness):
 * worked values, high-bit-depth DC sums of full 16-bit samples, and the
 * calling convention of every member.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "prediction/intra_prediction.h"

// Exercises the square SSE2 predictors without the comparison harness: flat blocks against
// hand-worked values, high-bit-depth DC against the scalar kernel near the top of the sample
// range, then each listed kernel through ryx_abi_checked_call. That last test runs a kernel twice
// on the same edges, once through the checker and once as a plain call, and wants a return of 0
// and equal buffers.
extern "C" uint32_t ryx_abi_checked_call(const void *fn, const uint64_t args[8], uint64_t *result);

namespace {

// Counted in samples for both widths; the widest block is 32, so at least 16 samples to the right
// of each row lie outside the block.
constexpr int kStride = 48;

TEST(IntraPredAsmSSE2, WorkedValues) {
    uint8_t       dst[32 * kStride];
    // The eight edge samples sum to 1021; without the rounding term the shift would give 127, so
    // 128 depends on it.
    const uint8_t above4[4] = {255, 255, 255, 255}, left4[4] = {0, 0, 0, 1};
    ryx_aom_dc_predictor_4x4_sse2(dst, kStride, above4, left4);
    EXPECT_EQ(dst[0], 128); // (1021 + 4) >> 3
    EXPECT_EQ(dst[3 * kStride + 3], 128);

    uint8_t above16[16];
    memset(above16, 1, sizeof(above16));
    above16[9] = 2;
    // DC_TOP averages the above row alone, so the left pointer can be null.
    ryx_aom_dc_top_predictor_16x16_sse2(dst, kStride, above16, nullptr);
    EXPECT_EQ(dst[15 * kStride + 15], 1); // (17 + 8) >> 4

    uint8_t noise[32];
    // Uneven edges, wrapping modulo 256 (37 * 7 = 259 becomes 3), would show up in the block if
    // the constant predictor used them.
    for (int i = 0; i < 32; ++i) noise[i] = (uint8_t)(37 * i);
    ryx_aom_dc_128_predictor_32x32_sse2(dst, kStride, noise, noise);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) ASSERT_EQ(dst[r * kStride + c], 128);

    uint16_t       d16[8 * kStride];
    // The 16 edge samples sum to 65520; adding 8 gives 65528, which still fits in 16 unsigned bits
    // but not in signed ones.
    const uint16_t edge12[8] = {4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095};
    ryx_aom_highbd_dc_predictor_8x8_sse2(d16, kStride, edge12, edge12, 12);
    EXPECT_EQ(d16[7 * kStride + 7], 4095);
}

/* The sums are exact for any 16-bit samples, as the scalar kernel's are. */
TEST(IntraPredAsmSSE2, HighBitDepthDcOfFullSixteenBitSamples) {
    const struct {
        IntraHighPredFn simd, scalar;
        int             n;
    } dc[] = {{ryx_aom_highbd_dc_predictor_4x4_sse2, ryx_aom_highbd_dc_predictor_4x4_c, 4},
              {ryx_aom_highbd_dc_predictor_8x8_sse2, ryx_aom_highbd_dc_predictor_8x8_c, 8}};
    for (const auto &k : dc)
        for (uint16_t v : {(uint16_t)65535, (uint16_t)40000, (uint16_t)32768}) {
            uint16_t above[8], left[8], got[8 * kStride], want[8 * kStride];
            // Alternating v and v - 1 makes rounding count: 8x8 at 65535 sums 1048552, and
            // (1048552 + 8) >> 4 is 65535. The sum needs more than 16 bits, and 32768 with 32767
            // straddles the signed limit.
            for (int i = 0; i < 8; ++i) above[i] = left[i] = (uint16_t)(v - (i & 1));
            // Both buffers start with the same fill, so comparing them whole also catches writes
            // outside the block.
            memset(got, 0xA5, sizeof(got));
            memcpy(want, got, sizeof(got));
            k.simd(got, kStride, above, left, 16);
            k.scalar(want, kStride, above, left, 16);
            EXPECT_EQ(memcmp(got, want, sizeof(got)), 0) << k.n << "x" << k.n << " at " << v;
        }
}

/* Every member keeps the callee-saved registers and the stack pointer, and
 * writes what a plain call writes. */
TEST(IntraPredAsmSSE2, KeepTheCallingConvention) {
    const struct {
        const char *name;
        const void *fn;
        int         n;
        bool        wide;
    } kernels[] = {
#define SQUARES(mode)                                                                                          \
    {#mode " 4x4", (const void *)ryx_aom_##mode##_predictor_4x4_sse2, 4, false},                               \
        {#mode " 8x8", (const void *)ryx_aom_##mode##_predictor_8x8_sse2, 8, false},                           \
        {#mode " 16x16", (const void *)ryx_aom_##mode##_predictor_16x16_sse2, 16, false},                      \
        {#mode " 32x32", (const void *)ryx_aom_##mode##_predictor_32x32_sse2, 32, false},
        SQUARES(dc) SQUARES(dc_top) SQUARES(dc_left) SQUARES(dc_128) SQUARES(v) SQUARES(h)
#undef SQUARES
        {"highbd dc 4x4", (const void *)ryx_aom_highbd_dc_predictor_4x4_sse2, 4, true},
        {"highbd dc 8x8", (const void *)ryx_aom_highbd_dc_predictor_8x8_sse2, 8, true},
        {"highbd v 4x4", (const void *)ryx_aom_highbd_v_predictor_4x4_sse2, 4, true},
        {"highbd v 8x8", (const void *)ryx_aom_highbd_v_predictor_8x8_sse2, 8, true},
    };
    uint16_t edge[64];
    for (int i = 0; i < 64; ++i) edge[i] = (uint16_t)(i * 613 % 1024);
    for (const auto &k : kernels) {
        std::vector<uint16_t> got(32 * kStride, 0x5A5A), want = got;
        // The fifth slot holds bit depth 10 in its low half and junk above it: a kernel must use
        // only the low 32 bits of an int argument. The 8-bit kernels have four parameters and
        // ignore it.
        const uint64_t        args[8] = {(uint64_t)(uintptr_t)got.data(), kStride, (uint64_t)(uintptr_t)edge,
                                         (uint64_t)(uintptr_t)(edge + 32), 0xDEADBEEF0000000Aull, 0, 0, 0};
        uint64_t              result  = 0;
        EXPECT_EQ(ryx_abi_checked_call(k.fn, args, &result), 0u) << k.name;
        if (k.wide)
            ((IntraHighPredFn)k.fn)(want.data(), kStride, edge, edge + 32, 10);
        else
            ((IntraPredFn)k.fn)((uint8_t *)want.data(), kStride, (const uint8_t *)edge, (const uint8_t *)(edge + 32));
        EXPECT_EQ(got, want) << k.name;
    }
}

} // namespace
