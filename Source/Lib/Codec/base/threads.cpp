/*
 * Implements threads, counting semaphores, recursive mutexes and value conditions on top of POSIX
 * threads. Threads, semaphores and mutexes are heap records passed around as opaque handles: a
 * creator returns null on failure, and the matching destroy or join call frees the record, after
 * which the handle is dead. Value conditions and locked values live in storage the caller owns.
 * Platform return codes are folded into UdErrorType, with a null handle reported as an error by
 * the wait, post, lock, unlock, join and destroy calls.
 */
#include "base/threads.h"

#include <errno.h>
#include <time.h>

#include "base/ryx_malloc.h"

namespace {

struct Thread {
    pthread_t id;
};

// POSIX semaphores have no maximum count; the count lives under a mutex so
// that a post can refuse to exceed it.
struct Semaphore {
    // Guards count; waiters sleep on nonzero with this lock released by the condition wait.
    pthread_mutex_t lock;
    pthread_cond_t  nonzero;
    uint32_t        count;
    uint32_t        max_count;
};

struct Mutex {
    pthread_mutex_t lock;
};

// Allocates a record and runs its platform initialisation (0 on success);
// null when either fails. Unreported: the caller reports either failure once.
template <class T, class Init> T *alloc_init(Init init) {
    T *object = (T *)ryx_calloc_at(1, sizeof(T), nullptr, 0);
    // Only the record's memory is freed here, so an init that fails halfway must first undo
    // whatever it has already set up.
    if (object && init(object)) {
        ryx_free(object);
        object = nullptr;
    }
    return object;
}

} // namespace

// Returns null when the attributes, the record or the thread itself cannot be set up. The
// attribute object is needed only during pthread_create, so it is destroyed on success and failure
// alike.
extern "C" RyxHandle thread_create(void *(*thread_function)(void *), void *thread_context) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr))
        return nullptr;
    size_t stack_size = 0;
    // A fresh attribute reports the process default (from RLIMIT_STACK); never go below the minimum.
    if (pthread_attr_getstacksize(&attr, &stack_size) || stack_size < RYX_THREAD_MIN_STACK_SIZE)
        stack_size = RYX_THREAD_MIN_STACK_SIZE;
    Thread *thread = pthread_attr_setstacksize(&attr, stack_size) ? nullptr : alloc_init<Thread>([&](Thread *t) {
        return pthread_create(&t->id, &attr, thread_function, thread_context);
    });
    pthread_attr_destroy(&attr);
    return thread;
}

// Dereferences the handle unchecked: it must be non-null and not yet joined.
extern "C" pthread_t thread_native_id(RyxHandle thread_handle) { return ((Thread *)thread_handle)->id; }

// Blocks until the thread function returns and discards its result. The record is freed even when
// the join fails, so the call must not be repeated on the same handle.
extern "C" UdErrorType thread_join_and_destroy(RyxHandle thread_handle) {
    Thread *thread = (Thread *)thread_handle;
    if (!thread)
        return UD_ErrorDestroyThreadFailed;
    const int rc = pthread_join(thread->id, nullptr);
    ryx_free(thread);
    return rc ? UD_ErrorDestroyThreadFailed : UD_ErrorNone;
}

extern "C" RyxHandle semaphore_create(uint32_t initial_count, uint32_t max_count) {
    if (max_count == 0 || initial_count > max_count)
        return nullptr;
    return alloc_init<Semaphore>([&](Semaphore *sem) {
        if (pthread_mutex_init(&sem->lock, nullptr))
            return -1;
        if (pthread_cond_init(&sem->nonzero, nullptr)) {
            // The caller frees only the record, so the mutex has to be undone here.
            pthread_mutex_destroy(&sem->lock);
            return -1;
        }
        sem->count     = initial_count;
        sem->max_count = max_count;
        return 0;
    });
}

extern "C" UdErrorType semaphore_wait(RyxHandle semaphore_handle) {
    Semaphore *sem = (Semaphore *)semaphore_handle;
    if (!sem || pthread_mutex_lock(&sem->lock))
        return UD_ErrorSemaphoreUnresponsive;
    // The loop rechecks count after each wake-up, since a wake-up can be spurious or another
    // thread may have taken the count first.
    int rc = 0;
    while (sem->count == 0 && !rc) rc = pthread_cond_wait(&sem->nonzero, &sem->lock);
    if (!rc)
        --sem->count;
    pthread_mutex_unlock(&sem->lock);
    return rc ? UD_ErrorSemaphoreUnresponsive : UD_ErrorNone;
}

// A timeout is not an error: it returns UD_ErrorNone with *timed_out set to 1, so callers must
// test both. timed_out is written before the handle is checked and must not be null.
extern "C" UdErrorType semaphore_wait_for(RyxHandle semaphore_handle, uint32_t timeout_ms, uint8_t *timed_out) {
    Semaphore *sem = (Semaphore *)semaphore_handle;
    *timed_out     = 0;
    if (!sem || pthread_mutex_lock(&sem->lock))
        return UD_ErrorSemaphoreUnresponsive;
    struct timespec deadline;
    // pthread_cond_timedwait takes an absolute time, by default on the realtime clock. Example:
    // 2500 ms from 10 s + 700000000 ns gives 12 s + 1200000000 ns, carried below to 13 s +
    // 200000000 ns, as tv_nsec must stay under one second.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc = 0;
    while (sem->count == 0 && !rc) rc = pthread_cond_timedwait(&sem->nonzero, &sem->lock, &deadline);
    // A count posted just as the deadline passes is still taken, and the call then reports success
    // rather than a timeout.
    if (sem->count && (!rc || rc == ETIMEDOUT)) {
        --sem->count;
        rc = 0;
    }
    pthread_mutex_unlock(&sem->lock);
    if (rc == ETIMEDOUT) {
        *timed_out = 1;
        return UD_ErrorNone;
    }
    return rc ? UD_ErrorSemaphoreUnresponsive : UD_ErrorNone;
}

extern "C" UdErrorType semaphore_post(RyxHandle semaphore_handle) {
    Semaphore *sem = (Semaphore *)semaphore_handle;
    if (!sem || pthread_mutex_lock(&sem->lock))
        return UD_ErrorSemaphoreUnresponsive;
    // At max_count the post changes nothing and returns an error. Otherwise one waiter is
    // signalled, as one new count can satisfy only one.
    const bool room = sem->count < sem->max_count;
    if (room) {
        ++sem->count;
        pthread_cond_signal(&sem->nonzero);
    }
    pthread_mutex_unlock(&sem->lock);
    return room ? UD_ErrorNone : UD_ErrorSemaphoreUnresponsive;
}

extern "C" UdErrorType semaphore_destroy(RyxHandle semaphore_handle) {
    Semaphore *sem = (Semaphore *)semaphore_handle;
    if (!sem)
        return UD_ErrorDestroySemaphoreFailed;
    // The bitwise OR runs both destroy calls; a short-circuit || would skip the mutex when the
    // first fails.
    const int rc = pthread_cond_destroy(&sem->nonzero) | pthread_mutex_destroy(&sem->lock);
    ryx_free(sem);
    return rc ? UD_ErrorDestroySemaphoreFailed : UD_ErrorNone;
}

// Recursive, so the owning thread may lock again without deadlocking, but must unlock as many
// times as it locked.
extern "C" RyxHandle mutex_create(void) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr))
        return nullptr;
    Mutex *mutex = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE)
        ? nullptr
        : alloc_init<Mutex>([&](Mutex *m) { return pthread_mutex_init(&m->lock, &attr); });
    pthread_mutexattr_destroy(&attr);
    return mutex;
}

extern "C" UdErrorType mutex_lock(RyxHandle mutex_handle) {
    Mutex *mutex = (Mutex *)mutex_handle;
    return mutex && !pthread_mutex_lock(&mutex->lock) ? UD_ErrorNone : UD_ErrorMutexUnresponsive;
}

extern "C" UdErrorType mutex_unlock(RyxHandle mutex_handle) {
    // A recursive mutex reports EPERM when the caller is not its owner.
    Mutex *mutex = (Mutex *)mutex_handle;
    return mutex && !pthread_mutex_unlock(&mutex->lock) ? UD_ErrorNone : UD_ErrorMutexUnresponsive;
}

extern "C" UdErrorType mutex_destroy(RyxHandle mutex_handle) {
    Mutex *mutex = (Mutex *)mutex_handle;
    if (!mutex)
        return UD_ErrorDestroyMutexFailed;
    const int rc = pthread_mutex_destroy(&mutex->lock);
    ryx_free(mutex);
    return rc ? UD_ErrorDestroyMutexFailed : UD_ErrorNone;
}

extern "C" UdErrorType value_condition_init(ValueCondition *cond) {
    cond->value = 0;
    if (pthread_mutex_init(&cond->cs, nullptr))
        return UD_ErrorInsufficientResources;
    if (pthread_cond_init(&cond->cv, nullptr)) {
        pthread_mutex_destroy(&cond->cs); // else the mutex outlives the failed creation
        return UD_ErrorInsufficientResources;
    }
    return UD_ErrorNone;
}

// Wakes all waiters, because each may be waiting on a different value and has to recheck its own.
extern "C" UdErrorType value_condition_set(ValueCondition *cond, int32_t new_value) {
    pthread_mutex_lock(&cond->cs);
    cond->value = new_value;
    pthread_cond_broadcast(&cond->cv);
    pthread_mutex_unlock(&cond->cs);
    return UD_ErrorNone;
}

// Blocks while the stored value equals the given one, so it waits for a change away from value,
// and returns at once if they already differ.
extern "C" UdErrorType value_condition_wait(ValueCondition *cond, int32_t value) {
    pthread_mutex_lock(&cond->cs);
    while (cond->value == value) pthread_cond_wait(&cond->cv, &cond->cs);
    pthread_mutex_unlock(&cond->cs);
    return UD_ErrorNone;
}

extern "C" void value_set_locked(LockedValue *locked, int32_t new_value) {
    mutex_lock(locked->mutex);
    locked->value = new_value;
    mutex_unlock(locked->mutex);
}

extern "C" void get_time(int64_t *seconds, int64_t *microseconds) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    *seconds      = (int64_t)now.tv_sec;
    *microseconds = (int64_t)(now.tv_nsec / 1000000) * 1000;
}

extern "C" double compute_elapsed_ms(int64_t start_seconds, int64_t start_microseconds, int64_t end_seconds,
                                     int64_t end_microseconds) {
    // The microsecond difference may be negative and then corrects the seconds: from 1 s 900000 us
    // to 2 s 100000 us is 1000 - 800 + 0.5 = 200.5. The added 0.5 makes a later truncation to an
    // integer round a non-negative time to the nearest millisecond.
    return (double)(end_seconds - start_seconds) * 1000.0 + (double)(end_microseconds - start_microseconds) / 1000.0 +
        0.5;
}
