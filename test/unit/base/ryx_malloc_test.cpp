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

// Zero-filled aligned blocks: aligned as asked, every byte zero, released
// with ryx_aligned_free like the others; a size that cannot be served with
// its alignment is a failure, not a short block.
TEST(RyxMallocTest, AlignedCallocIsZeroAndAligned) {
    for (size_t align : {8, 16, 64, 4096}) {
        for (size_t size : {1, 100, 4096, 3 << 20}) {
            uint8_t *p = static_cast<uint8_t *>(ryx_aligned_calloc(size, align));
            ASSERT_NE(p, nullptr) << size << " bytes, alignment " << align;
            EXPECT_EQ((uintptr_t)p % align, 0u);
            size_t nonzero = 0;
            for (size_t i = 0; i < size; ++i) nonzero += p[i] != 0;
            EXPECT_EQ(nonzero, 0u) << size << " bytes, alignment " << align;
            memset(p, 0x5A, size); // all of it is the caller's
            ryx_aligned_free(p);
        }
    }
    ryx_aligned_free(nullptr);
    FILE *sink = tmpfile();
    log_set_stream(sink);
    EXPECT_EQ(ryx_aligned_calloc(SIZE_MAX - 8, 64), nullptr);
    EXPECT_EQ(ryx_aligned_malloc(SIZE_MAX - 8, 64), nullptr);
    ryx_alloc_fail_at(1);
    EXPECT_EQ(ryx_aligned_calloc(64, 64), nullptr);
    ryx_alloc_fail_at(0);
    log_set_stream(stderr);
    fclose(sink);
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
