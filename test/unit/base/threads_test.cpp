#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "support/sanitizer_build.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "base/ryx_object.h"
#include "base/threads.h"
#include "base/test_seams.h"

// Fault injection for the primitives' creation: while set on a thread,
// pthread_cond_init fails there; mutex destructions on it are counted.
thread_local bool t_fail_cond_init    = false;
thread_local int  t_mutexes_destroyed = 0;

extern "C" int pthread_cond_init(pthread_cond_t *cond, const pthread_condattr_t *attr) {
    using Fn              = int (*)(pthread_cond_t *, const pthread_condattr_t *);
    static const Fn usual = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_cond_init"));
    return t_fail_cond_init ? ENOMEM : usual(cond, attr);
}

extern "C" int pthread_mutex_destroy(pthread_mutex_t *mutex) {
    using Fn              = int (*)(pthread_mutex_t *);
    static const Fn usual = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
    ++t_mutexes_destroyed;
    return usual(mutex);
}

namespace {

// Polls `done` until it holds or a generous deadline passes (then the test
// fails instead of hanging).
template <class Done> bool wait_until(Done done) {
    for (int i = 0; i < 20000; ++i) {
        if (done())
            return true;
        usleep(500);
    }
    ADD_FAILURE() << "deadline passed";
    return false;
}

// Runs fn(arg) on a library thread; the handle must be joined.
template <class F> RyxHandle start(F *fn) {
    return thread_create(
        [](void *p) -> void * {
            (*static_cast<F *>(p))();
            return nullptr;
        },
        fn);
}

// The race detector reports an unlock by a non-owner even where the mutex
// refuses it, so the unlock-misuse checks run in the other builds only.
#if defined(RYX_TEST_THREAD_SANITIZER)
constexpr bool kCheckUnlockMisuse = false;
#else
constexpr bool kCheckUnlockMisuse = true;
#endif

// A short pause, long enough for a thread that should block to have blocked.
// Used only where a pass does not depend on it: a correct wrapper passes
// whatever the scheduling.
void pause_briefly() { usleep(30 * 1000); }

TEST(ThreadsTest, ThreadRunsWithLargeStackAndJoins) {
    size_t stack_size = 0;
    bool   ran        = false;
    auto   body       = [&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack_size);
        pthread_attr_destroy(&attr);
        ran = true;
    };
    RyxHandle thread = start(&body);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread_join_and_destroy(thread), UD_ErrorNone);
    EXPECT_TRUE(ran);
    EXPECT_GE(stack_size, RYX_THREAD_MIN_STACK_SIZE);
}

// A null handle is refused with the operation's own code.
TEST(ThreadsTest, NullHandlesAreRefused) {
    const struct {
        const char *name;
        UdErrorType (*call)(RyxHandle);
        UdErrorType expected;
    } cases[] = {
        {"thread_join_and_destroy", thread_join_and_destroy, UD_ErrorDestroyThreadFailed},
        {"semaphore_wait", semaphore_wait, UD_ErrorSemaphoreUnresponsive},
        {"semaphore_post", semaphore_post, UD_ErrorSemaphoreUnresponsive},
        {"semaphore_destroy", semaphore_destroy, UD_ErrorDestroySemaphoreFailed},
        {"mutex_lock", mutex_lock, UD_ErrorMutexUnresponsive},
        {"mutex_unlock", mutex_unlock, UD_ErrorMutexUnresponsive},
        {"mutex_destroy", mutex_destroy, UD_ErrorDestroyMutexFailed},
    };
    for (const auto &c : cases) EXPECT_EQ(c.call(nullptr), c.expected) << c.name;
}

TEST(ThreadsTest, SemaphoreCountIsBoundedByItsMaximum) {
    EXPECT_EQ(semaphore_create(3, 2), nullptr);
    EXPECT_EQ(semaphore_create(0, 0), nullptr);

    RyxHandle sem = semaphore_create(1, 2);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(semaphore_post(sem), UD_ErrorNone);
    // A post beyond the maximum fails and adds nothing: two waits drain it.
    EXPECT_EQ(semaphore_post(sem), UD_ErrorSemaphoreUnresponsive);
    EXPECT_EQ(semaphore_wait(sem), UD_ErrorNone);
    EXPECT_EQ(semaphore_wait(sem), UD_ErrorNone);
    EXPECT_EQ(semaphore_post(sem), UD_ErrorNone);
    EXPECT_EQ(semaphore_post(sem), UD_ErrorNone);
    EXPECT_EQ(semaphore_post(sem), UD_ErrorSemaphoreUnresponsive);
    EXPECT_EQ(semaphore_destroy(sem), UD_ErrorNone);
}

// The handles come from the library allocator, so allocation sweeps reach
// them. The creators leave the report to their caller: the checked-creation
// macros report a failure once, at their own position.
TEST(ThreadsTest, FailedHandleAllocationIsReportedOnceByTheCaller) {
    static int noop_value;
    const struct {
        const char *name;
        RyxHandle (*create)();
    } creators[] = {
        {"mutex", [] { return mutex_create(); }},
        {"semaphore", [] { return semaphore_create(0, 1); }},
        {"thread", [] { return thread_create([](void *) -> void * { return &noop_value; }, nullptr); }},
    };
    for (const auto &c : creators) {
        LogCapture log(RYX_LOG_DEBUG);
        ryx_alloc_fail_at(1);
        EXPECT_EQ(c.create(), nullptr) << c.name;
        ryx_alloc_fail_at(0);
        EXPECT_EQ(log.text(), "") << c.name;
    }
    const struct {
        const char *name;
        int32_t (*create)(RyxHandle *);
    } checked[] = {
        {"mutex", [](RyxHandle *h) -> int32_t { RYX_CREATE_MUTEX(*h); return UD_ErrorNone; }},
        {"semaphore", [](RyxHandle *h) -> int32_t { RYX_CREATE_SEMAPHORE(*h, 0, 1); return UD_ErrorNone; }},
    };
    for (const auto &c : checked) {
        LogCapture log(RYX_LOG_DEBUG);
        RyxHandle  h = nullptr;
        ryx_alloc_fail_at(1);
        EXPECT_EQ(c.create(&h), (int32_t)UD_ErrorInsufficientResources) << c.name;
        ryx_alloc_fail_at(0);
        EXPECT_EQ(h, nullptr);
        const std::string text = log.text();
        EXPECT_NE(text.find("RyxMalloc[fatal]: allocate memory failed, at "), std::string::npos) << c.name;
        EXPECT_NE(text.find("test/unit/base/threads_test:"), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(text.find("allocate memory failed"), text.rfind("allocate memory failed")) << c.name << ": " << text;
    }
}

// A bounded buffer built from two semaphores: the producer blocks when the
// buffer is full, the consumer when it is empty, and every value arrives once,
// in order. The plain array is shared only through the semaphores' ordering.
TEST(ThreadsTest, SemaphoresHandOffAcrossThreads) {
    constexpr uint32_t kSlots = 3, kItems = 5000;
    RyxHandle          free_slots = semaphore_create(kSlots, kSlots);
    RyxHandle          filled     = semaphore_create(0, kSlots);
    ASSERT_TRUE(free_slots && filled);
    uint32_t buffer[kSlots];
    auto     producer = [&] {
        for (uint32_t i = 0; i < kItems; ++i) {
            ASSERT_EQ(semaphore_wait(free_slots), UD_ErrorNone);
            buffer[i % kSlots] = i;
            ASSERT_EQ(semaphore_post(filled), UD_ErrorNone);
        }
    };
    RyxHandle thread = start(&producer);
    ASSERT_NE(thread, nullptr);
    uint32_t out_of_order = 0;
    for (uint32_t i = 0; i < kItems; ++i) {
        ASSERT_EQ(semaphore_wait(filled), UD_ErrorNone);
        out_of_order += buffer[i % kSlots] != i;
        ASSERT_EQ(semaphore_post(free_slots), UD_ErrorNone);
    }
    EXPECT_EQ(thread_join_and_destroy(thread), UD_ErrorNone);
    EXPECT_EQ(out_of_order, 0u);
    // Both counts are back where they started.
    EXPECT_EQ(semaphore_post(free_slots), UD_ErrorSemaphoreUnresponsive);
    semaphore_destroy(free_slots);
    semaphore_destroy(filled);
}

TEST(ThreadsTest, MutexIsRecursiveAndOwned) {
    RyxHandle mutex = mutex_create();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex_lock(mutex), UD_ErrorNone);
    EXPECT_EQ(mutex_lock(mutex), UD_ErrorNone);

    // Held twice: another thread can neither unlock it nor get it after one unlock.
    std::atomic<int> stage{0};
    UdErrorType      foreign_unlock = UD_ErrorMutexUnresponsive;
    auto             other          = [&] {
        if (kCheckUnlockMisuse)
            foreign_unlock = mutex_unlock(mutex);
        stage          = 1;
        mutex_lock(mutex);
        stage = 2;
        mutex_unlock(mutex);
    };
    RyxHandle thread = start(&other);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(wait_until([&] { return stage.load() >= 1; }));
    EXPECT_EQ(mutex_unlock(mutex), UD_ErrorNone);
    pause_briefly();
    EXPECT_EQ(stage.load(), 1);
    EXPECT_EQ(mutex_unlock(mutex), UD_ErrorNone);
    EXPECT_EQ(thread_join_and_destroy(thread), UD_ErrorNone);
    EXPECT_EQ(foreign_unlock, UD_ErrorMutexUnresponsive);
    EXPECT_EQ(stage.load(), 2);

    // Not held any more: one unlock too many fails.
    if (kCheckUnlockMisuse) {
        EXPECT_EQ(mutex_unlock(mutex), UD_ErrorMutexUnresponsive);
    }
    EXPECT_EQ(mutex_destroy(mutex), UD_ErrorNone);
}

// Nested locking from several threads still excludes: the plain counter (and
// the locked value) end exact, and the race detector sees no race.
TEST(ThreadsTest, NestedLocksExcludeOtherThreads) {
    constexpr int kThreads = 4, kRounds = 20000;
    LockedValue   locked{0, mutex_create()};
    ASSERT_NE(locked.mutex, nullptr);
    int64_t counter = 0;
    auto    body    = [&] {
        for (int i = 0; i < kRounds; ++i) {
            mutex_lock(locked.mutex);
            mutex_lock(locked.mutex);
            ++counter;
            value_set_locked(&locked, locked.value + 1);
            mutex_unlock(locked.mutex);
            mutex_unlock(locked.mutex);
        }
    };
    std::vector<RyxHandle> threads;
    for (int t = 0; t < kThreads; ++t) threads.push_back(start(&body));
    for (RyxHandle h : threads) EXPECT_EQ(thread_join_and_destroy(h), UD_ErrorNone);
    EXPECT_EQ(counter, (int64_t)kThreads * kRounds);
    EXPECT_EQ(locked.value, kThreads * kRounds);
    mutex_destroy(locked.mutex);
}

TEST(ThreadsTest, ValueConditionWaitsOnlyWhileTheValueIsUnchanged) {
    ValueCondition cond;
    ASSERT_EQ(value_condition_init(&cond), UD_ErrorNone);
    EXPECT_EQ(cond.value, 0);
    // Another value than the stored one: returns at once.
    EXPECT_EQ(value_condition_wait(&cond, 5), UD_ErrorNone);

    constexpr int    kWaiters = 3;
    std::atomic<int> returned{0};
    int              seen[kWaiters] = {};
    struct Waiter {
        ValueCondition   *cond;
        std::atomic<int> *returned;
        int              *seen;
        void              operator()() {
            value_condition_wait(cond, 0);
            pthread_mutex_lock(&cond->cs);
            *seen = cond->value;
            pthread_mutex_unlock(&cond->cs);
            ++*returned;
        }
    };
    std::vector<Waiter>    waiters;
    std::vector<RyxHandle> threads;
    for (int i = 0; i < kWaiters; ++i) waiters.push_back(Waiter{&cond, &returned, &seen[i]});
    for (Waiter &w : waiters) threads.push_back(start(&w));
    pause_briefly();
    // The same value wakes every waiter; each goes back to sleep.
    EXPECT_EQ(value_condition_set(&cond, 0), UD_ErrorNone);
    pause_briefly();
    EXPECT_EQ(returned.load(), 0);
    // A new value releases all of them, not just one.
    EXPECT_EQ(value_condition_set(&cond, 1), UD_ErrorNone);
    for (RyxHandle h : threads) EXPECT_EQ(thread_join_and_destroy(h), UD_ErrorNone);
    EXPECT_EQ(returned.load(), kWaiters);
    for (int v : seen) EXPECT_EQ(v, 1);

    // Re-initialising an idle condition resets it for the next picture.
    ASSERT_EQ(value_condition_init(&cond), UD_ErrorNone);
    EXPECT_EQ(cond.value, 0);
    EXPECT_EQ(value_condition_wait(&cond, 1), UD_ErrorNone);
}

// A condition whose second primitive cannot be made leaves nothing behind:
// the mutex made before it is destroyed again.
TEST(ThreadsTest, FailedValueConditionReleasesItsMutex) {
    ValueCondition cond;
    t_mutexes_destroyed = 0;
    t_fail_cond_init    = true;
    const UdErrorType rc = value_condition_init(&cond);
    t_fail_cond_init    = false;
    EXPECT_EQ(rc, UD_ErrorInsufficientResources);
    EXPECT_EQ(t_mutexes_destroyed, 1);
    t_mutexes_destroyed = 0;
    ASSERT_EQ(value_condition_init(&cond), UD_ErrorNone);
    EXPECT_EQ(t_mutexes_destroyed, 0);
    EXPECT_EQ(value_condition_set(&cond, 3), UD_ErrorNone);
    EXPECT_EQ(value_condition_wait(&cond, 0), UD_ErrorNone);
}

TEST(ThreadsTest, ComputeElapsedMs) {
    const struct {
        int64_t start_s, start_us, end_s, end_us;
        double  expected;
    } cases[] = {
        {1, 999000, 2, 1000, 2.5}, // microseconds run backwards across the second
        {7, 0, 7, 0, 0.5},
        {10, 0, 10, 1200, 1.7},     // not rounded by the function
        {1000, 0, 1003, 0, 3000.5}, // whole seconds
        {5, 0, 3, 0, -1999.5},      // the clock stepped back
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(compute_elapsed_ms(c.start_s, c.start_us, c.end_s, c.end_us), c.expected)
            << c.start_s << "s " << c.start_us << "us -> " << c.end_s << "s " << c.end_us << "us";
}

TEST(ThreadsTest, GetTimeHasMillisecondResolution) {
    for (int i = 0; i < 20; ++i) {
        const time_t before = time(nullptr);
        int64_t      s = -1, us = -1;
        get_time(&s, &us);
        const time_t after = time(nullptr);
        // time() may read a coarser clock that lags by a tick.
        EXPECT_GE(s, (int64_t)before - 1);
        EXPECT_LE(s, (int64_t)after + 1);
        EXPECT_GE(us, 0);
        EXPECT_LT(us, 1000000);
        EXPECT_EQ(us % 1000, 0);
        usleep(700);
    }
}

} // namespace
