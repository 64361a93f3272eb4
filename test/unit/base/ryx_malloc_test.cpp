#include <stdint.h>
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "gtest/gtest.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

struct Pair {
    void *a;
    void *b;
};

// A creator in the library's style: allocate members in turn, fail cleanly.
UdErrorType make_pair(Pair *p) {
    RYX_MALLOC(p->a, 16);
    RYX_ALIGNED_MALLOC(p->b, 100, 64);
    return UD_ErrorNone;
}

TEST(RyxMallocTest, FailureInjectionHitsTheKthAllocation) {
    FILE *sink = tmpfile();
    log_set_stream(sink);
    for (uint64_t k = 1; k <= 3; ++k) {
        Pair p{nullptr, nullptr};
        ryx_alloc_fail_at(k);
        UdErrorType err = make_pair(&p);
        EXPECT_EQ(ryx_alloc_count(), k < 3 ? k : 2u);
        ryx_alloc_fail_at(0);
        EXPECT_EQ(err, k <= 2 ? UD_ErrorInsufficientResources : UD_ErrorNone) << k;
        if (p.b) {
            EXPECT_EQ((uintptr_t)p.b % 64, 0u);
        }
        RYX_FREE(p.a);
        RYX_ALIGNED_FREE(p.b);
        EXPECT_EQ(p.a, nullptr);
    }
    log_set_stream(stderr);
    // Each injected failure was reported with the caller's position.
    rewind(sink);
    char line[256];
    int  reports = 0;
    while (fgets(line, sizeof(line), sink))
        reports += strncmp(line, "RyxMalloc[fatal]: allocate memory failed, at ", 45) == 0 &&
            strstr(line, "ryx_malloc_test:") != nullptr;
    fclose(sink);
    EXPECT_EQ(reports, 2);
}

TEST(RyxMallocTest, ZeroSizedRequestsAreValid) {
    void *p = ryx_malloc(0);
    void *q = ryx_calloc(0, 8);
    EXPECT_NE(p, nullptr);
    EXPECT_NE(q, nullptr);
    ryx_free(p);
    ryx_free(q);
}

} // namespace
