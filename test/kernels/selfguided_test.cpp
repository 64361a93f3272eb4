/* The self-guided filter and its application against their scalar kernels,
 * per level; the pointers at each level and their hand-off of what the
 * vectors do not serve; the kernels on several threads at once. */
#include <string.h>

#include <vector>

#include "base/threads.h"
#include "filters/restoration.h"
#include "filters/restoration_simd.h"
#include "gtest/gtest.h"
#include "kernels/asm_level.h"
#include "kernels/selfguided_table.h"
#include "kernels/simd_suite.h"

namespace {

RYX_SIMD_SUITE(SelfGuided, SSE4_1, selfguided_table);
RYX_SIMD_SUITE(SelfGuided, AVX2, selfguided_table);

using FilterFn = int32_t (*)(const uint8_t *, int32_t, int32_t, int32_t, int32_t *, int32_t *, int32_t, int32_t,
                             int32_t, int32_t);
using ApplyFn  = void (*)(const uint8_t *, int32_t, int32_t, int32_t, int32_t, const int32_t *, uint8_t *, int32_t,
                         int32_t *, int32_t, int32_t);

inline uint8_t *halved(uint16_t *p) { return reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1); }

constexpr int32_t kPitch = 80, kRows = 80, kOrigin = 4 * kPitch + 4;

/* A picture of 16-bit samples below `limit`, and the outputs of one call of
 * each kernel on a unit at (4, 4) of it; outputs start at a fill value. */
struct Run {
    std::vector<uint16_t> pic;
    std::vector<uint8_t>  pic8;
    std::vector<int32_t>  flt, work;
    std::vector<uint16_t> dst;
    std::vector<uint8_t>  dst8;
    int32_t               filter_result = 0;

    explicit Run(uint32_t limit, uint32_t seed) : pic(kPitch * kRows), pic8(kPitch * kRows) {
        for (size_t k = 0; k < pic.size(); ++k) {
            seed     = seed * 1664525u + 1013904223u;
            pic[k]   = (uint16_t)((seed >> 8) % limit);
            pic8[k]  = (uint8_t)pic[k];
        }
    }
    void call(FilterFn filter, ApplyFn apply, int32_t w, int32_t h, int32_t set, int32_t bd, int32_t highbd) {
        flt.assign(2 * kPitch * kRows, 0x1234567);
        work.assign(2 * RESTORATION_WORK_HALF, 0x7654321);
        dst.assign(kPitch * kRows, 0xabcd);
        dst8.assign(kPitch * kRows, 0xab);
        const uint8_t *src = highbd ? halved(pic.data() + kOrigin) : pic8.data() + kOrigin;
        filter_result = filter(src, w, h, kPitch, flt.data(), flt.data() + kPitch * kRows, kPitch, set, bd, highbd);
        // The application filters into its work area first; for a unit the
        // filter refuses, that area keeps nothing to apply.
        if (w > 64 || h > 64)
            return;
        const int32_t xqd[2] = {-40, 70};
        apply(src, w, h, kPitch, set, xqd, highbd ? halved(dst.data() + kOrigin) : dst8.data() + kOrigin, kPitch,
              work.data(), bd, highbd);
    }
};

void expect_same(const Run &a, const Run &b, const char *what) {
    EXPECT_EQ(a.filter_result, b.filter_result) << what;
    EXPECT_TRUE(a.flt == b.flt) << what;
    EXPECT_TRUE(a.dst == b.dst) << what;
    EXPECT_TRUE(a.dst8 == b.dst8) << what;
}

/* Through the pointers: units past 64 on a side (the scalar filter reports
 * -1 and writes nothing), empty units, bit depths past 12 (with 12-bit
 * samples: the scalar kernels' 32-bit sums overflow on wider ones), and
 * served units; each as the scalar kernels give it. */
void check_pointers(const char *level, FilterFn filter, ApplyFn apply) {
    simd_test::KernelTableGuard guard;
    select_asm_level(level);
    ASSERT_TRUE(ryx_av1_selfguided_restoration == filter) << level;
    ASSERT_TRUE(ryx_apply_selfguided_restoration == apply) << level;
    const struct {
        int32_t  w, h, set, bd, highbd;
        uint32_t limit;
        const char *what;
    } cases[] = {
        {65, 8, 0, 8, 0, 256, "65 wide"},         {8, 65, 3, 10, 1, 1024, "65 high"},
        {0, 8, 0, 8, 0, 256, "no columns"},       {8, 0, 14, 8, 0, 256, "no rows"},
        {16, 9, 0, 16, 1, 4096, "16 bits"},       {13, 7, 11, 14, 1, 4096, "14 bits"},
        {64, 64, 5, 10, 1, 1024, "served 64x64"}, {37, 21, 15, 8, 0, 256, "served 37x21"},
    };
    for (const auto &c : cases) {
        Run got(c.limit, 7), want(c.limit, 7);
        got.call(ryx_av1_selfguided_restoration, ryx_apply_selfguided_restoration, c.w, c.h, c.set, c.bd, c.highbd);
        want.call(ryx_av1_selfguided_restoration_c, ryx_apply_selfguided_restoration_c, c.w, c.h, c.set, c.bd,
                  c.highbd);
        expect_same(got, want, c.what);
    }
}

TEST(SelfGuidedPointersSSE4_1, InstalledAndUnservedUnitsGiveTheScalarResult) {
    check_pointers("sse4_1", ryx_av1_selfguided_restoration_sse4_1, ryx_apply_selfguided_restoration_sse4_1);
}

TEST(SelfGuidedPointersAVX2, InstalledAndUnservedUnitsGiveTheScalarResult) {
    check_pointers("avx2", ryx_av1_selfguided_restoration_avx2, ryx_apply_selfguided_restoration_avx2);
}

/* Below SSE4.1 the pointers keep the scalar kernels. */
TEST(SelfGuidedPointersSSE4_1, ScalarBelowSse41) {
    simd_test::KernelTableGuard guard;
    select_asm_level("ssse3");
    EXPECT_TRUE(ryx_av1_selfguided_restoration == ryx_av1_selfguided_restoration_c);
    EXPECT_TRUE(ryx_apply_selfguided_restoration == ryx_apply_selfguided_restoration_c);
}

/* Units filtered on four threads at once (each with the library's thread
 * stack, which the kernels' frames need), each thread its own buffers:
 * every result equals the scalar kernels'. */
struct ThreadJob {
    FilterFn filter;
    ApplyFn  apply;
    uint32_t seed;
    bool     same = false;
};

void *run_units(void *arg) {
    ThreadJob *job = static_cast<ThreadJob *>(arg);
    job->same      = true;
    for (int32_t k = 0; k < 24; ++k) {
        const int32_t set = (int32_t)(job->seed + k) % SGRPROJ_PARAMS, w = 1 + (k * 11) % 64, h = 64 - (k * 7) % 64;
        const int32_t bd = k % 3 == 0 ? 8 : k % 3 == 1 ? 10 : 12, highbd = bd > 8 || (k & 4);
        Run got(1u << bd, job->seed + k), want(1u << bd, job->seed + k);
        got.call(job->filter, job->apply, w, h, set, bd, highbd);
        want.call(ryx_av1_selfguided_restoration_c, ryx_apply_selfguided_restoration_c, w, h, set, bd, highbd);
        job->same = job->same && got.filter_result == want.filter_result && got.flt == want.flt &&
            got.dst == want.dst && got.dst8 == want.dst8;
    }
    return nullptr;
}

void check_threads(FilterFn filter, ApplyFn apply) {
    ThreadJob jobs[4] = {{filter, apply, 11}, {filter, apply, 22}, {filter, apply, 33}, {filter, apply, 44}};
    RyxHandle threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i] = thread_create(run_units, &jobs[i]);
        ASSERT_NE(threads[i], nullptr);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(thread_join_and_destroy(threads[i]), UD_ErrorNone);
        EXPECT_TRUE(jobs[i].same) << "thread " << i;
    }
}

TEST(SelfGuidedThreadsSSE4_1, ConcurrentUnitsMatchScalar) {
    check_threads(ryx_av1_selfguided_restoration_sse4_1, ryx_apply_selfguided_restoration_sse4_1);
}

TEST(SelfGuidedThreadsAVX2, ConcurrentUnitsMatchScalar) {
    check_threads(ryx_av1_selfguided_restoration_avx2, ryx_apply_selfguided_restoration_avx2);
}

} // namespace
