/* Allocation-failure sweep for object creators: makes the k-th allocation
 * fail for k = 1, 2, ... up to the number a successful run makes, and checks
 * each time that the creator reports 0x80001000 and leaves nothing behind
 * (AddressSanitizer reports a leak otherwise). */
#ifndef RYX_TEST_ALLOC_FAILURE_SWEEP_H
#define RYX_TEST_ALLOC_FAILURE_SWEEP_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

/* `attempt` runs the creator and returns its code; on success it releases the
 * object itself. Returns the number of allocations a successful run made. */
template <class Attempt> uint64_t sweep_allocation_failures(Attempt attempt) {
    LogCapture quiet(RYX_LOG_FATAL); // failure reports are expected here
    ryx_alloc_fail_at(0);
    EXPECT_EQ(attempt(), (int32_t)UD_ErrorNone);
    const uint64_t total = ryx_alloc_count();
    for (uint64_t k = 1; k <= total; ++k) {
        ryx_alloc_fail_at(k);
        const int32_t rc = attempt();
        ryx_alloc_fail_at(0);
        EXPECT_EQ(rc, (int32_t)UD_ErrorInsufficientResources) << "allocation " << k << " of " << total;
    }
    // One past the last allocation: nothing fails, the creator succeeds again.
    ryx_alloc_fail_at(total + 1);
    EXPECT_EQ(attempt(), (int32_t)UD_ErrorNone);
    ryx_alloc_fail_at(0);
    return total;
}

#endif
