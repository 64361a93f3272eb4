/* Processor instruction-set detection. */
#ifndef RYX_CPU_FLAGS_H
#define RYX_CPU_FLAGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RYX_CPU_FLAGS_MMX 0x1ull
#define RYX_CPU_FLAGS_SSE 0x2ull
#define RYX_CPU_FLAGS_SSE2 0x4ull
#define RYX_CPU_FLAGS_SSE3 0x8ull
#define RYX_CPU_FLAGS_SSSE3 0x10ull
#define RYX_CPU_FLAGS_SSE4_1 0x20ull
#define RYX_CPU_FLAGS_SSE4_2 0x40ull
#define RYX_CPU_FLAGS_AVX 0x80ull
#define RYX_CPU_FLAGS_AVX2 0x100ull
#define RYX_CPU_FLAGS_AVX512F 0x200ull
#define RYX_CPU_FLAGS_AVX512CD 0x400ull
#define RYX_CPU_FLAGS_AVX512DQ 0x800ull
#define RYX_CPU_FLAGS_AVX512ER 0x1000ull
#define RYX_CPU_FLAGS_AVX512PF 0x2000ull
#define RYX_CPU_FLAGS_AVX512BW 0x4000ull
#define RYX_CPU_FLAGS_AVX512VL 0x8000ull
#define RYX_CPU_FLAGS_AVX512ICL 0x10000ull
#define RYX_CPU_FLAGS_ALL 0x3FFFFFFFFFFFFFFFull

/* Register values the detection reads; separated from the instructions so
 * that every combination can be decoded without the hardware. */
typedef struct CpuidRegisters {
    uint32_t max_leaf;   /* leaf 0 eax */
    uint32_t leaf1_ecx;
    uint32_t leaf1_edx;
    uint32_t leaf7_ebx;  /* leaf 7, sub-leaf 0 */
    uint32_t leaf7_ecx;
    uint64_t xcr0;       /* xgetbv(0), read only when the OS uses XSAVE */
} CpuidRegisters;

uint64_t decode_cpu_flags(const CpuidRegisters *regs);
uint64_t detect_cpu_flags(void);
uint64_t get_cpu_flags_to_use(void);
/* Word of the highest level a flag set holds ("c" when none). */
const char *asm_level_name(uint64_t flags);

#ifdef __cplusplus
}
#endif

#endif
