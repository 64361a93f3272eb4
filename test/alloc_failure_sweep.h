/* Allocation-failure sweep for object creators: makes the k-th allocation
 * fail for k = 1, 2, ... until the creator succeeds, and checks each time
 * that the creator reports 0x80001000 and leaves nothing behind (AddressSanitizer
 * reports a leak otherwise). Picture planes come from their own allocator,
 * which is swept the same way. */
#ifndef RYX_TEST_ALLOC_FAILURE_SWEEP_H
#define RYX_TEST_ALLOC_FAILURE_SWEEP_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "gtest/gtest.h"
#include "log_capture.h"
#include "pic_buffer_desc.h"
#include "ryx_malloc.h"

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
    for (int32_t n = 0;; ++n) {
        pic_buffer_desc_fail_alloc_after(n);
        const int32_t rc = attempt();
        pic_buffer_desc_fail_alloc_after(-1);
        if (rc == UD_ErrorNone)
            break;
        EXPECT_EQ(rc, (int32_t)UD_ErrorInsufficientResources) << "plane allocation " << n + 1;
        if (rc != UD_ErrorInsufficientResources || n > 100000)
            break;
    }
    return total;
}

#endif
