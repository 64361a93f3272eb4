/*
 * Kernel-pointer table set-up. Every stage calls kernels through process-wide
 * pointers; the two set-ups store each pointer's scalar default and then the
 * variant of every enabled instruction-set level, so the highest one wins.
 */
#ifndef RYX_RTCD_H
#define RYX_RTCD_H

#include <stdint.h>

#ifdef __cplusplus
#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/kernel_ptr.h"
#include "dsp/simd_check.h"

extern "C" {
#endif

void setup_common_dsp_rtcd(uint64_t flags);
void setup_aom_dsp_rtcd(uint64_t flags);

#ifdef __cplusplus
}

namespace ryx {

enum RtcdSetup { RTCD_COMMON = 0, RTCD_AOM = 1 };

/* What one set-up call stored for one pointer: the variants it knows, by
 * level (scalar, SSE2, SSSE3, SSE4.1, AVX2, AVX-512), so that tests can check
 * the registered pointers against the kernel list and the selection rule. */
struct RtcdRecord {
    const char *name;
    int         setup;
    int         line;
    void      **ptr;
    void       *variants[6];
};

/* Records of the most recent call of the given set-up. */
std::vector<RtcdRecord> rtcd_records(int setup);

namespace rtcd_detail {

template <class T> struct Same { using type = T; };

struct Ctx {
    int                      setup;
    const char              *file;
    bool                     first_call;
    uint64_t                 flags;
    std::vector<RtcdRecord> *records;
};

void report_set_before(const Ctx &ctx, int line, const char *name);

/* Runs one set-up: `body` stores every pointer through RYX_SET. */
void run_setup(int setup, const char *file, unsigned char &first_call_byte, uint64_t flags, void (*body)(Ctx &));

/* Flag bits that choose kernels, in level order. */
static const uint64_t kLevelFlag[5] = {RYX_CPU_FLAGS_SSE2, RYX_CPU_FLAGS_SSSE3, RYX_CPU_FLAGS_SSE4_1, RYX_CPU_FLAGS_AVX2,
                                        RYX_CPU_FLAGS_AVX512F};

/* The variant that the flags choose: the highest enabled level that has one. */
template <class P> P choose(const Ctx &ctx, const P (&variants)[6]) {
    P chosen = variants[0];
    for (int i = 0; i < 5; ++i)
        if ((ctx.flags & kLevelFlag[i]) && variants[i + 1])
            chosen = variants[i + 1];
    return chosen;
}

template <class P> void record(Ctx &ctx, const char *name, int line, void *slot, const P (&variants)[6]) {
    RtcdRecord rec{name, ctx.setup, line, static_cast<void **>(slot), {}};
    for (int i = 0; i < 6; ++i) rec.variants[i] = reinterpret_cast<void *>(variants[i]);
    ctx.records->push_back(rec);
}

/* A plain pointer slot. */
template <class F>
void set(F &ptr, const char *name, int line, Ctx &ctx, typename Same<F>::type c, typename Same<F>::type sse2,
         typename Same<F>::type ssse3, typename Same<F>::type sse4_1, typename Same<F>::type avx2,
         typename Same<F>::type avx512) {
    if (ctx.first_call && ptr)
        report_set_before(ctx, line, name);
    const F variants[6] = {c, sse2, ssse3, sse4_1, avx2, avx512};
    store_if_changed(ptr, choose(ctx, variants));
    record(ctx, name, line, static_cast<void *>(&ptr), variants);
}

/* An atomic kernel slot (RYX_KERNEL), read by running encoders while another
 * one is set up. The record's pointer addresses the slot's value. */
template <class Fn>
void set(KernelPtr<Fn> &ptr, const char *name, int line, Ctx &ctx, typename KernelPtr<Fn>::pointer c,
         typename KernelPtr<Fn>::pointer sse2, typename KernelPtr<Fn>::pointer ssse3,
         typename KernelPtr<Fn>::pointer sse4_1, typename KernelPtr<Fn>::pointer avx2,
         typename KernelPtr<Fn>::pointer avx512) {
    using P = typename KernelPtr<Fn>::pointer;
    static_assert(sizeof(KernelPtr<Fn>) == sizeof(P), "a kernel slot holds one pointer");
    if (ctx.first_call && ptr.load())
        report_set_before(ctx, line, name);
    const P variants[6] = {c, sse2, ssse3, sse4_1, avx2, avx512};
    store_if_changed(ptr, choose(ctx, variants));
    record(ctx, name, line, static_cast<void *>(&ptr), variants);
}

#ifdef RYX_CHECK_SIMD
template <class S> struct SlotPointer { using type = S; };
template <class Fn> struct SlotPointer<KernelPtr<Fn>> { using type = typename KernelPtr<Fn>::pointer; };

/* set, and then, when the slot's family states its outputs and a SIMD
 * variant was chosen, the slot's checker in its place (dsp/simd_check.h). */
template <auto *Slot, class S, class P>
void set_checked(S &ptr, const char *name, int line, Ctx &ctx, P c, P sse2, P ssse3, P sse4_1, P avx2, P avx512) {
    using Ptr = typename SlotPointer<S>::type;
    set(ptr, name, line, ctx, (Ptr)c, (Ptr)sse2, (Ptr)ssse3, (Ptr)sse4_1, (Ptr)avx2, (Ptr)avx512);
    if constexpr (simd_check::Outputs<Slot>::kChecked) {
        const Ptr chosen = ptr;
        if (chosen == (Ptr)c || chosen == simd_check::checker_of<Slot>(chosen))
            return;
        using V = simd_check::Variants<Slot, Ptr>;
        V::c.store((Ptr)c, std::memory_order_relaxed);
        V::simd.store(chosen, std::memory_order_relaxed);
        V::name = name;
        store_if_changed(ptr, simd_check::checker_of<Slot>(chosen));
    }
}
#endif

} // namespace rtcd_detail
} // namespace ryx

/* Used inside the set-up functions only: a missing variant is 0. */
#define RYX_SET(ptr, c, sse2, ssse3, sse4_1, avx2, avx512) \
    ::ryx::rtcd_detail::set(ptr, #ptr, __LINE__, ctx, c, sse2, ssse3, sse4_1, avx2, avx512)

/* Registers one line of the kernel list (dsp/kernel_list.h); in the
 * RYX_CHECK_SIMD build, through the slot's checker. */
#ifdef RYX_CHECK_SIMD
#define RYX_REGISTER(ptr, levels, c, sse2, ssse3, sse4_1, avx2, avx512)                                            \
    ::ryx::rtcd_detail::set_checked<&ptr>(ptr, #ptr, __LINE__, ctx, +c, ::ryx::rtcd_detail::Same<decltype(+c)>::type(sse2), \
                                          ::ryx::rtcd_detail::Same<decltype(+c)>::type(ssse3),                    \
                                          ::ryx::rtcd_detail::Same<decltype(+c)>::type(sse4_1),                   \
                                          ::ryx::rtcd_detail::Same<decltype(+c)>::type(avx2),                     \
                                          ::ryx::rtcd_detail::Same<decltype(+c)>::type(avx512));
#else
#define RYX_REGISTER(ptr, levels, c, sse2, ssse3, sse4_1, avx2, avx512) RYX_SET(ptr, c, sse2, ssse3, sse4_1, avx2, avx512);
#endif

#endif /* __cplusplus */

#endif
