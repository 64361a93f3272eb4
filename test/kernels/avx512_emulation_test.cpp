/*
 * The emulated AVX-512 build (RYX_EMULATE_AVX512): the processor detection
 * reports AVX-512, and the intrinsics the emulation header supplies agree
 * with the native AVX2 ones lane for lane.
 */
#ifdef RYX_EMULATE_AVX512
#include <stdint.h>
#include <string.h>

#include <random>

#include "dsp/cpu_flags.h"
#include "gtest/gtest.h"

namespace {

TEST(EmulatedAVX512, DetectionReportsTheLevel) {
    const uint64_t f = get_cpu_flags_to_use();
    EXPECT_TRUE(f & RYX_CPU_FLAGS_AVX512F);
    EXPECT_TRUE(f & RYX_CPU_FLAGS_AVX512BW);
    EXPECT_TRUE(f & RYX_CPU_FLAGS_AVX512VL);
    EXPECT_STREQ(asm_level_name(f), "avx512");
}

TEST(EmulatedAVX512, CmpgtEpi16MaskMatchesAvx2Compare) {
    std::mt19937  rng(7);
    const int16_t extremes[] = {INT16_MIN, -1, 0, 1, INT16_MAX};
    for (int round = 0; round < 2000; ++round) {
        int16_t a[32], b[32];
        for (int i = 0; i < 32; ++i) {
            a[i] = round % 2 ? extremes[rng() % 5] : (int16_t)rng();
            b[i] = round % 3 ? extremes[rng() % 5] : (int16_t)rng();
        }
        if (round == 0)
            memcpy(b, a, sizeof(a)); // equal lanes are not greater
        const __mmask32 got = _mm512_cmpgt_epi16_mask(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
        uint32_t        want = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i gt = _mm256_cmpgt_epi16(_mm256_loadu_si256((const __m256i *)(a + 16 * half)),
                                                  _mm256_loadu_si256((const __m256i *)(b + 16 * half)));
            const uint32_t bytes = (uint32_t)_mm256_movemask_epi8(gt); // two bits per lane
            for (int i = 0; i < 16; ++i)
                if (bytes & (1u << (2 * i)))
                    want |= 1u << (16 * half + i);
        }
        ASSERT_EQ((uint32_t)got, want) << "round " << round;
    }
}

} // namespace
#endif
