/*
 * Checks how raw CPUID and XCR0 values become a set of feature flags and the name of an
 * instruction-set level. The first test feeds made-up register values to the decoder, so its
 * results do not depend on the machine. The second runs detection on the actual processor and can
 * check only relations that hold for every result.
 */
#include "dsp/cpu_flags.h"
#include "gtest/gtest.h"

namespace {

// Register values of a processor with everything up to AVX-512 and AVX512ICL.
constexpr uint32_t kLeaf1Ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 27) | (1u << 28);
constexpr uint32_t kLeaf1Edx = (1u << 23) | (1u << 25) | (1u << 26);
// Bit 5 is written apart from the rest so that cases can keep AVX2 and drop the AVX-512 group, or
// the reverse.
constexpr uint32_t kLeaf7Ebx = (1u << 5) | 0xD0030000u;
constexpr uint32_t kLeaf7Ecx = 0x5F42u;
constexpr uint64_t kAvx512   = 0xCE00;

TEST(CpuFlagsTest, DecodesRegisterValues) {
    // The register values are, in order, the highest leaf, leaf 1 ECX and EDX, leaf 7 EBX and ECX,
    // and XCR0. Most cases change one input of the full processor, so a wrong result points to one
    // rule.
    const struct {
        const char    *what;
        CpuidRegisters regs;
        uint64_t       flags;
        const char    *level;
    } cases[] = {
        {"no leaf beyond 0", {0, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kLeaf7Ecx, 0xE7}, 0, "c"},
        {"everything", {7, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kLeaf7Ecx, 0xE7}, 0xBF | 0x100 | kAvx512 | 0x10000,
         "avx512icl"},
        {"SSE4.2 without AVX reports sse4_1", {1, (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20), kLeaf1Edx, 0, 0, 0},
         0x3F, "sse4_1"},
        {"no OS AVX state (XCR0 bit 2)", {7, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kLeaf7Ecx, 0x3}, 0x3F, "sse4_1"},
        {"no OSXSAVE", {7, kLeaf1Ecx & ~(1u << 27), kLeaf1Edx, kLeaf7Ebx, kLeaf7Ecx, 0xE7}, 0x3F, "sse4_1"},
        {"AVX only, highest leaf 6", {6, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kLeaf7Ecx, 0xE7}, 0xBF, "avx"},
        {"XCR0 without opmask/ZMM state", {7, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kLeaf7Ecx, 0x7}, 0x1BF, "avx2"},
        {"AVX-512 without BW", {7, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~(1u << 30), 0, 0xE7}, 0x1BF, "avx2"},
        {"AVX-512 without F", {7, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~(1u << 16), 0, 0xE7}, 0x1BF, "avx2"},
        {"ICL features without all AVX-512 subsets", {7, kLeaf1Ecx, kLeaf1Edx, (1u << 5), kLeaf7Ecx, 0xE7},
         0x1BF | 0x10000, "avx512icl"},
        {"AVX-512 without AVX2", {7, kLeaf1Ecx, kLeaf1Edx, 0xD0030000u, 0, 0xE7}, 0xBF | kAvx512, "avx512"},
        {"MMX only", {1, 0, 1u << 23, 0, 0, 0}, 0x1, "mmx"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode_cpu_flags(&c.regs), c.flags) << c.what;
        // The name follows the highest flag present, not an unbroken chain of features: the ICL
        // flag without the AVX-512 bits still gives avx512icl.
        EXPECT_STREQ(asm_level_name(decode_cpu_flags(&c.regs)), c.level) << c.what;
    }
}

TEST(CpuFlagsTest, DetectionIsStableAndConsistent) {
    const uint64_t flags = detect_cpu_flags();
    EXPECT_EQ(flags, get_cpu_flags_to_use());
    // The five AVX-512 bits only ever come together, and need AVX.
    EXPECT_TRUE((flags & kAvx512) == 0 || (flags & kAvx512) == kAvx512);
    // Bit 0x100 is AVX2 and 0x80 is AVX, so neither AVX2 nor AVX-512 may be reported without AVX.
    if (flags & (0x100 | kAvx512)) {
        EXPECT_TRUE(flags & 0x80);
    }
    // No result may contain bits 6, 12 or 13, or anything above bit 16.
    EXPECT_EQ(flags & (0x40 | 0x1000 | 0x2000 | ~0x1FFFFull), 0u);
}

} // namespace
