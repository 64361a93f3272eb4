/*
 * Turns the processor's CPUID registers and the OS-enabled register state into a mask of
 * RYX_CPU_FLAGS bits. detect_cpu_flags gathers the raw values into a CpuidRegisters and hands it
 * to decode_cpu_flags, which works on those values alone. asm_level_name turns such a mask into a
 * printable word.
 */
#include "dsp/cpu_flags.h"

#include <cpuid.h>

extern "C" uint64_t decode_cpu_flags(const CpuidRegisters *r) {
    if (r->max_leaf == 0)
        return 0;
    uint64_t flags = 0;
    if (r->leaf1_edx & (1u << 23)) flags |= RYX_CPU_FLAGS_MMX;
    if (r->leaf1_edx & (1u << 25)) flags |= RYX_CPU_FLAGS_SSE;
    if (r->leaf1_edx & (1u << 26)) flags |= RYX_CPU_FLAGS_SSE2;
    if (r->leaf1_ecx & (1u << 0)) flags |= RYX_CPU_FLAGS_SSE3;
    if (r->leaf1_ecx & (1u << 9)) flags |= RYX_CPU_FLAGS_SSSE3;
    if (r->leaf1_ecx & (1u << 19)) flags |= RYX_CPU_FLAGS_SSE4_1;
    // AVX needs both OSXSAVE and AVX, and the OS must save XMM and YMM state.
    const uint32_t osxsave_avx = (1u << 27) | (1u << 28);
    if ((r->leaf1_ecx & osxsave_avx) != osxsave_avx || (r->xcr0 & 6) != 6)
        return flags;
    flags |= RYX_CPU_FLAGS_AVX;
    if (r->max_leaf < 7)
        return flags;
    if (r->leaf7_ebx & (1u << 5)) flags |= RYX_CPU_FLAGS_AVX2;
    // AVX-512 also needs the OS to save the opmask and ZMM state. An xcr0 of 7 passes the AVX test
    // above, but 7 & 0xE6 is 6, so decoding ends here with AVX2 at most.
    if ((r->xcr0 & 0xE6) != 0xE6)
        return flags;
    // One missing bit withholds all five flags, so AVX512F in the result implies the other four.
    if ((r->leaf7_ebx & 0xD0030000u) == 0xD0030000u)
        flags |= RYX_CPU_FLAGS_AVX512F | RYX_CPU_FLAGS_AVX512CD | RYX_CPU_FLAGS_AVX512DQ | RYX_CPU_FLAGS_AVX512BW |
            RYX_CPU_FLAGS_AVX512VL;
    if ((r->leaf7_ecx & 0x5F42u) == 0x5F42u) flags |= RYX_CPU_FLAGS_AVX512ICL;
    return flags;
}

static uint64_t read_xcr0(void) {
    uint32_t eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return ((uint64_t)edx << 32) | eax;
}

extern "C" uint64_t detect_cpu_flags(void) {
    CpuidRegisters r = {};
    unsigned int   a, b, c, d;
    __cpuid(0, a, b, c, d);
    r.max_leaf = a;
    if (r.max_leaf == 0)
        return 0;
    __cpuid(1, a, b, c, d);
    r.leaf1_ecx = c;
    r.leaf1_edx = d;
    // xgetbv raises an invalid-opcode fault unless the OS has enabled XSAVE. When skipped, xcr0
    // stays 0 and decoding stops before AVX.
    if (r.leaf1_ecx & (1u << 27))
        r.xcr0 = read_xcr0();
    if (r.max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        r.leaf7_ebx = b;
        r.leaf7_ecx = c;
    }
    uint64_t flags = decode_cpu_flags(&r);
#ifdef RYX_EMULATE_AVX512
    // Test build: the AVX-512 kernels are SIMDe's emulation at AVX2.
    if (flags & RYX_CPU_FLAGS_AVX2)
        flags |= RYX_CPU_FLAGS_AVX512F | RYX_CPU_FLAGS_AVX512CD | RYX_CPU_FLAGS_AVX512DQ | RYX_CPU_FLAGS_AVX512BW |
            RYX_CPU_FLAGS_AVX512VL;
#endif
    return flags;
}

extern "C" uint64_t get_cpu_flags_to_use(void) { return detect_cpu_flags(); }

extern "C" const char *asm_level_name(uint64_t flags) {
    static const struct {
        uint64_t    bit;
        const char *name;
    } levels[] = {{RYX_CPU_FLAGS_AVX512ICL, "avx512icl"}, {RYX_CPU_FLAGS_AVX512F, "avx512"}, {RYX_CPU_FLAGS_AVX2, "avx2"},
                  {RYX_CPU_FLAGS_AVX, "avx"}, {RYX_CPU_FLAGS_SSE4_2, "sse4_2"}, {RYX_CPU_FLAGS_SSE4_1, "sse4_1"},
                  {RYX_CPU_FLAGS_SSSE3, "ssse3"}, {RYX_CPU_FLAGS_SSE3, "sse3"}, {RYX_CPU_FLAGS_SSE2, "sse2"},
                  {RYX_CPU_FLAGS_SSE, "sse"}, {RYX_CPU_FLAGS_MMX, "mmx"}};
    // The table runs from highest level to lowest, so the first match wins: a mask with SSE2 and
    // AVX2 gives "avx2".
    for (const auto &l : levels)
        if (flags & l.bit)
            return l.name;
    return "c";
}
