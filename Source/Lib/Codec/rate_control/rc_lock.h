/*
 * Scoped lock of the rate-control mutexes (C++ only); a null handle locks
 * nothing, as in the tests that run the model without an encode context's
 * mutexes.
 */
#ifndef RYX_RC_LOCK_H
#define RYX_RC_LOCK_H

#include "base/threads.h"

struct RcLock {
    RyxHandle m;
    explicit RcLock(RyxHandle h) : m(h) {
        if (m)
            mutex_lock(m);
    }
    ~RcLock() {
        if (m)
            mutex_unlock(m);
    }
    RcLock(const RcLock &)            = delete;
    RcLock &operator=(const RcLock &) = delete;
};

#endif
