/*
 * Threads, recursive mutexes, counting semaphores with a maximum count, value
 * conditions and a millisecond wall clock, over POSIX threads. Every wrapper
 * returns UD_ErrorNone on success unless said otherwise; creators return a
 * null handle on failure and leave the report to their caller.
 */
#ifndef RYX_THREADS_H
#define RYX_THREADS_H

#include <pthread.h>
#include <stdint.h>

#include "RyxAv1ErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of a thread, mutex or semaphore. */
typedef void *RyxHandle;

/* Smallest stack a library thread gets: kernels use large stack frames. */
#define RYX_THREAD_MIN_STACK_SIZE ((size_t)8 << 20)

/* Starts a joinable thread at once; null on failure. */
RyxHandle   thread_create(void *(*thread_function)(void *), void *thread_context);
/* The POSIX thread of a handle (for pinning). */
pthread_t   thread_native_id(RyxHandle thread_handle);
/* Waits for the thread to end and frees its handle; UD_ErrorDestroyThreadFailed when the join fails. */
UdErrorType thread_join_and_destroy(RyxHandle thread_handle);

/* Unnamed counting semaphore; null when max_count is 0, initial_count exceeds it, or on failure. */
RyxHandle   semaphore_create(uint32_t initial_count, uint32_t max_count);
UdErrorType semaphore_wait(RyxHandle semaphore_handle);
/* As semaphore_wait, but gives up after timeout_ms milliseconds: *timed_out is then 1 and nothing is taken. */
UdErrorType semaphore_wait_for(RyxHandle semaphore_handle, uint32_t timeout_ms, uint8_t *timed_out);
/* Adds one count; a post that would exceed the maximum fails with UD_ErrorSemaphoreUnresponsive. */
UdErrorType semaphore_post(RyxHandle semaphore_handle);
UdErrorType semaphore_destroy(RyxHandle semaphore_handle);

/* Unnamed, unowned and recursive: the owner may lock it again and must unlock as often. */
RyxHandle   mutex_create(void);
UdErrorType mutex_lock(RyxHandle mutex_handle);
/* Fails with UD_ErrorMutexUnresponsive when the caller does not own the mutex. */
UdErrorType mutex_unlock(RyxHandle mutex_handle);
UdErrorType mutex_destroy(RyxHandle mutex_handle);

/* One integer handed from a producer stage to the threads that wait for it to change. */
typedef struct ValueCondition {
    int32_t         value;
    pthread_mutex_t cs;
    pthread_cond_t  cv;
} ValueCondition;

/* Sets the value to 0; may be called again on an idle condition to reset it. */
UdErrorType value_condition_init(ValueCondition *cond);
/* Stores the value and wakes every waiter, even when the value is unchanged. */
UdErrorType value_condition_set(ValueCondition *cond, int32_t new_value);
/* Blocks while the stored value equals `value`. */
UdErrorType value_condition_wait(ValueCondition *cond, int32_t value);

/* A value written under its own mutex. */
typedef struct LockedValue {
    int32_t   value;
    RyxHandle mutex;
} LockedValue;

void value_set_locked(LockedValue *locked, int32_t new_value);

/* Wall-clock time: seconds from the epoch and the millisecond part times 1000. */
void   get_time(int64_t *seconds, int64_t *microseconds);
/* Elapsed milliseconds plus 0.5, so that a later truncation rounds to nearest. */
double compute_elapsed_ms(int64_t start_seconds, int64_t start_microseconds, int64_t end_seconds,
                          int64_t end_microseconds);

#ifdef __cplusplus
}
#endif

#endif
