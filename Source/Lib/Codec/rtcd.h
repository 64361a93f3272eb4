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

extern "C" {
#endif

void setup_common_dsp_rtcd(uint64_t flags);
void setup_aom_dsp_rtcd(uint64_t flags);

#ifdef __cplusplus
}

namespace ryx {

/* Process-wide tables of kernel pointers are refilled by every encoder's
 * initialisation while other encoders may read them: a refill with the same
 * kernels must write nothing. */
template <class T> inline void store_if_changed(T &slot, T value) {
    if (slot != value)
        slot = value;
}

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
static const uint64_t kLevelFlag[5] = {0x4, 0x10, 0x20, 0x100, 0x200};

template <class F>
void set(F &ptr, const char *name, int line, Ctx &ctx, typename Same<F>::type c, typename Same<F>::type sse2,
         typename Same<F>::type ssse3, typename Same<F>::type sse4_1, typename Same<F>::type avx2,
         typename Same<F>::type avx512) {
    if (ctx.first_call && ptr)
        report_set_before(ctx, line, name);
    const F variants[6] = {c, sse2, ssse3, sse4_1, avx2, avx512};
    F       chosen      = c;
    for (int i = 0; i < 5; ++i)
        if ((ctx.flags & kLevelFlag[i]) && variants[i + 1])
            chosen = variants[i + 1];
    store_if_changed(ptr, chosen);
    RtcdRecord rec{name, ctx.setup, line, reinterpret_cast<void **>(&ptr), {}};
    for (int i = 0; i < 6; ++i) rec.variants[i] = reinterpret_cast<void *>(variants[i]);
    ctx.records->push_back(rec);
}

} // namespace rtcd_detail
} // namespace ryx

/* Used inside the set-up functions only: a missing variant is 0. */
#define RYX_SET(ptr, c, sse2, ssse3, sse4_1, avx2, avx512) \
    ::ryx::rtcd_detail::set(ptr, #ptr, __LINE__, ctx, c, sse2, ssse3, sse4_1, avx2, avx512)

#endif /* __cplusplus */

#endif
