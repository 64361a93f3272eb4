/*
 * Times every SIMD kernel of the test tables against its scalar kernel at
 * the sizes each row names, and prints the speed-up. Asserts nothing.
 *
 *     RyxAv1KernelBench [substring of kernel names]
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "kernels/simd_harness.h"

using namespace simd_test;

namespace {

// Keeps the kernels' results alive.
volatile uint64_t g_sink;

/* Nanoseconds per call: the best of five runs of `n` calls. */
double time_calls(const Invoke &kernel, const Call &call, uint64_t n) {
    double best = 1e300;
    for (int rep = 0; rep < 5; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        uint64_t   sink  = 0;
        for (uint64_t i = 0; i < n; ++i) sink += kernel(call);
        const auto end = std::chrono::steady_clock::now();
        g_sink = sink;
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / (double)n);
    }
    return best;
}

/* Calls enough for about 20 ms of the scalar kernel. */
uint64_t calls_for(const Invoke &kernel, const Call &call) {
    uint64_t n = 1;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < n; ++i) kernel(call);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms >= 20.0 || n >= (1ull << 30))
            return n;
        n *= ms < 1.0 ? 16 : 2;
    }
}

} // namespace

int main(int argc, char **argv) {
    const char *filter = argc > 1 ? argv[1] : "";
    printf("%-20s %-44s %-7s %9s %12s %12s %8s\n", "family", "kernel", "level", "size", "scalar ns", "SIMD ns",
           "speed-up");
    std::mt19937 rng(1);
    for (const auto &t : registered_tables())
        for (const auto &c : t.table()) {
            if (c.bench_sizes().empty() || !strstr(c.name().c_str(), filter))
                continue;
            if (!cpu_has_level(c.level())) {
                printf("%-20s %-44s %-7s (the processor lacks it)\n", t.family, c.name().c_str(), level_name(c.level()));
                continue;
            }
            for (const Size &s : c.bench_sizes()) {
                Layout layout;
                layout.build(c, s, Fill::Random, rng);
                const Call     call   = layout.call();
                const uint64_t n      = calls_for(c.scalar(), call);
                const double   scalar = time_calls(c.scalar(), call, n);
                const double   simd   = time_calls(c.simd(), call, n);
                char           size[32];
                snprintf(size, sizeof(size), "%ux%u", s.w, s.h);
                printf("%-20s %-44s %-7s %9s %12.1f %12.1f %7.2fx\n", t.family, c.name().c_str(),
                       level_name(c.level()), size, scalar, simd, scalar / simd);
            }
        }
    return 0;
}
