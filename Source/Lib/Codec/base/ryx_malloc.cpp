#include "base/ryx_malloc.h"

#include <stdlib.h>

#include <atomic>

#include "base/ryx_log.h"
#include "base/test_seams.h"

namespace {

std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_fail_at{0};

// True when this allocation is the one a test asked to fail.
bool injected_failure() {
    const uint64_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t k = g_fail_at.load(std::memory_order_relaxed);
    return k != 0 && n == k;
}

void *checked(void *p, const char *file, int line) {
    if (!p && file)
        log_alloc_failure(file, line);
    return p;
}

} // namespace

extern "C" void *ryx_malloc_at(size_t size, const char *file, int line) {
    return checked(injected_failure() ? nullptr : malloc(size ? size : 1), file, line);
}

extern "C" void *ryx_calloc_at(size_t count, size_t size, const char *file, int line) {
    return checked(injected_failure() ? nullptr : calloc(count ? count : 1, size ? size : 1), file, line);
}

extern "C" void *ryx_aligned_malloc_at(size_t size, size_t align, const char *file, int line) {
    void *p = nullptr;
    if (!injected_failure() && posix_memalign(&p, align < sizeof(void *) ? sizeof(void *) : align, size ? size : 1))
        p = nullptr;
    return checked(p, file, line);
}

extern "C" void ryx_free(void *ptr) { free(ptr); }

extern "C" void ryx_aligned_free(void *ptr) { free(ptr); }

extern "C" void ryx_alloc_fail_at(uint64_t k) {
    g_count.store(0, std::memory_order_relaxed);
    g_fail_at.store(k, std::memory_order_relaxed);
}

extern "C" uint64_t ryx_alloc_count(void) { return g_count.load(std::memory_order_relaxed); }
