#include "base/ryx_malloc.h"

#include <stdint.h>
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

namespace {

// An aligned block keeps the start of its allocation in the pointer just
// before it, so that a zero-filled block can come from calloc (whose fresh
// pages the system maps only when they are first touched) and both kinds are
// released alike.
void *aligned_block(size_t size, size_t align, bool zeroed) {
    if (align < sizeof(void *))
        align = sizeof(void *);
    const size_t extra = align - 1 + sizeof(void *);
    if (!size)
        size = 1;
    if (size > SIZE_MAX - extra)
        return nullptr;
    void *raw = zeroed ? calloc(1, size + extra) : malloc(size + extra);
    if (!raw)
        return nullptr;
    const uintptr_t start = ((uintptr_t)raw + extra) & ~(uintptr_t)(align - 1);
    void          **block = reinterpret_cast<void **>(start);
    block[-1]             = raw;
    return block;
}

} // namespace

extern "C" void *ryx_aligned_malloc_at(size_t size, size_t align, const char *file, int line) {
    return checked(injected_failure() ? nullptr : aligned_block(size, align, false), file, line);
}

extern "C" void *ryx_aligned_calloc_at(size_t size, size_t align, const char *file, int line) {
    return checked(injected_failure() ? nullptr : aligned_block(size, align, true), file, line);
}

extern "C" void ryx_free(void *ptr) { free(ptr); }

extern "C" void ryx_aligned_free(void *ptr) {
    if (ptr)
        free(static_cast<void **>(ptr)[-1]);
}

extern "C" void ryx_alloc_fail_at(uint64_t k) {
    g_count.store(0, std::memory_order_relaxed);
    g_fail_at.store(k, std::memory_order_relaxed);
}

extern "C" uint64_t ryx_alloc_count(void) { return g_count.load(std::memory_order_relaxed); }
