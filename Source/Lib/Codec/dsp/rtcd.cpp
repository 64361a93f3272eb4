#include "dsp/rtcd.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "dsp/cpu_flags.h"

namespace ryx {
namespace {

std::mutex              g_records_mutex;
std::vector<RtcdRecord> g_records[2];

} // namespace

std::vector<RtcdRecord> rtcd_records(int setup) {
    std::lock_guard<std::mutex> lock(g_records_mutex);
    return g_records[setup & 1];
}

namespace rtcd_detail {

void report_set_before(const Ctx &ctx, int line, const char *name) {
    printf("Error: %s:%i: Pointer \"%s\" is set before!\n", ctx.file, line, name);
}

void run_setup(int setup, const char *file, unsigned char &first_call_byte, uint64_t flags, void (*body)(Ctx &)) {
    // Two encoders may be initialised from two threads; the stores are the same
    // for the same flags, the bookkeeping must not be torn.
    static std::mutex           setup_mutex;
    std::lock_guard<std::mutex> lock(setup_mutex);
    const bool                  first = first_call_byte != 0;
    first_call_byte                   = 0;
    std::vector<RtcdRecord>     records;
    records.reserve(512);
    Ctx ctx{setup, file, first, flags & get_cpu_flags_to_use(), &records};
    body(ctx);
    std::lock_guard<std::mutex> rlock(g_records_mutex);
    g_records[setup] = std::move(records);
}

} // namespace rtcd_detail

#ifdef RYX_CHECK_SIMD
namespace simd_check {
void report_mismatch(const char *name) {
    fprintf(stderr, "SIMD check: %s differs from its scalar kernel\n", name);
    fflush(stderr);
    abort();
}
} // namespace simd_check
#endif
} // namespace ryx
