#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "base/ryx_malloc.h"
#include "base/sys_resource_manager.h"
#include "base/test_seams.h"

namespace {

struct Item {
    RyxDctor dctor;
    int      id;
    int      producer;
    uint32_t seq;
};

int g_destroyed = 0; // payloads destroyed, by either path

void item_dtor(void *p) {
    (void)p;
    ++g_destroyed;
}

void item_destroyer(void *p) {
    ++g_destroyed;
    free(p);
}

struct CreatorData {
    int next_id = 0;
    int fail_at = -1; // creator call that fails, -1 for none
};

UdErrorType item_creator(void **object, void *data) {
    CreatorData *cd = static_cast<CreatorData *>(data);
    *object         = nullptr;
    if (cd->next_id == cd->fail_at)
        return UD_ErrorInsufficientResources;
    Item *item = static_cast<Item *>(calloc(1, sizeof(Item)));
    if (!item)
        return UD_ErrorInsufficientResources;
    item->dctor = item_dtor;
    item->id    = cd->next_id++;
    *object     = item;
    return UD_ErrorNone;
}

// A resource as the encoder makes one: zero-filled record, constructor, and
// the destructor whatever the constructor returned.
struct Pool {
    CreatorData     data;
    SystemResource *res;
    UdErrorType     rc;
    Pool(uint32_t objects, uint32_t producers, uint32_t consumers, RyxDctor destroyer = nullptr, int fail_at = -1)
        : res(static_cast<SystemResource *>(calloc(1, sizeof(SystemResource)))) {
        data.fail_at = fail_at;
        rc           = system_resource_create(res, objects, producers, consumers, item_creator, &data, destroyer);
    }
    ~Pool() {
        res->destructor(res);
        free(res);
    }
    ObjectFifo    *producer(uint32_t i = 0) const { return system_resource_get_producer_fifo(res, i); }
    ObjectFifo    *consumer(uint32_t i = 0) const { return system_resource_get_consumer_fifo(res, i); }
    ObjectWrapper *take(uint32_t producer_index = 0) const {
        ObjectWrapper *w = nullptr;
        EXPECT_EQ(acquire_empty_object(producer(producer_index), &w), UD_ErrorNone);
        return w;
    }
    uint32_t free_count() const { return res->empty_queue->object_queue->count; }
};

int id_of(const ObjectWrapper *w) { return static_cast<const Item *>(w->payload)->id; }

bool in_pool(const ObjectWrapper *w) { return w->live_count == UD_ObjectWrapperReleasedValue; }

// Polls until the FIFO has asked its queue for a wrapper (its thread is then
// about to block or blocked).
void wait_registered(ObjectFifo *fifo) {
    // A generous deadline: a waiter that never registers fails the test instead of hanging it.
    for (int i = 0; i < 20000; ++i) {
        mutex_lock(fifo->muxing_queue->mutex);
        const bool registered = fifo->registered;
        mutex_unlock(fifo->muxing_queue->mutex);
        if (registered)
            return;
        usleep(1000);
    }
    ADD_FAILURE() << "the waiter never registered";
}

class SysResourceManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { g_destroyed = 0; }
};

TEST_F(SysResourceManagerTest, EmptyQueueGivesIndexOrderThenMostRecentlyReleased) {
    Pool pool(3, 1, 0);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    ObjectWrapper *w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = pool.take();
        EXPECT_EQ(w[i], pool.res->wrappers[i]);
        EXPECT_EQ(id_of(w[i]), i);
        EXPECT_EQ(w[i]->live_count, 0u);
        EXPECT_TRUE(w[i]->release_enabled);
        EXPECT_EQ(w[i]->owner, pool.res);
    }
    EXPECT_EQ(release_object_reference(w[0]), UD_ErrorNone);
    EXPECT_EQ(release_object_reference(w[1]), UD_ErrorNone);
    EXPECT_EQ(pool.take(), w[1]);
    EXPECT_EQ(pool.take(), w[0]);
}

TEST_F(SysResourceManagerTest, ExhaustedPoolBlocksUntilARelease) {
    Pool pool(2, 1, 0);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    ObjectWrapper *a = pool.take(), *b = pool.take();
    std::atomic<ObjectWrapper *> got{nullptr};
    std::thread                  taker([&] { got = pool.take(); });
    wait_registered(pool.producer());
    usleep(20000);
    EXPECT_EQ(got.load(), nullptr);
    EXPECT_EQ(release_object_reference(b), UD_ErrorNone);
    taker.join();
    EXPECT_EQ(got.load(), b);
    EXPECT_EQ(got.load()->live_count, 0u);
    release_object_reference(a);
    release_object_reference(b);
}

TEST_F(SysResourceManagerTest, ConsumerReceivesInPublicationOrder) {
    Pool pool(3, 1, 1);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    // Publish in another order than the pool handed them out.
    ObjectWrapper *w[3];
    for (auto &x : w) x = pool.take();
    const int order[3] = {2, 0, 1};
    for (int i : order) EXPECT_EQ(publish_full_object(w[i]), UD_ErrorNone);
    for (int i : order) {
        ObjectWrapper *got = nullptr;
        EXPECT_EQ(acquire_full_object(pool.consumer(), &got), UD_ErrorNone);
        EXPECT_EQ(got, w[i]);
        EXPECT_EQ(got->live_count, 0u); // a consumer's take leaves the count alone
        release_object_reference(got);
    }
    EXPECT_EQ(pool.free_count(), 3u);
}

TEST_F(SysResourceManagerTest, ReferenceCountsReturnOnTheLastRelease) {
    const struct {
        int32_t added;
        int     releases_to_return;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 5}};
    Pool pool(1, 1, 0);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    for (const auto &c : cases) {
        ObjectWrapper *w = pool.take();
        EXPECT_EQ(add_object_references(w, c.added), UD_ErrorNone);
        for (int r = 1; r <= c.releases_to_return; ++r) {
            EXPECT_EQ(release_object_reference(w), UD_ErrorNone);
            EXPECT_EQ(in_pool(w), r == c.releases_to_return) << "added " << c.added << ", release " << r;
            EXPECT_EQ(pool.free_count(), r == c.releases_to_return ? 1u : 0u);
        }
    }
}

TEST_F(SysResourceManagerTest, DisabledReleaseKeepsTheWrapperOut) {
    Pool pool(1, 1, 0);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    ObjectWrapper *w = pool.take();
    disable_object_release(w);
    add_object_references(w, 2);
    release_object_reference(w);
    release_object_reference(w);
    release_object_reference(w); // at 0 the count stays 0
    EXPECT_EQ(w->live_count, 0u);
    EXPECT_EQ(pool.free_count(), 0u);
    enable_object_release(w);
    release_object_reference(w);
    EXPECT_TRUE(in_pool(w));
    EXPECT_EQ(pool.take(), w);
}

TEST_F(SysResourceManagerTest, PairedReleaseReturnsTheCompanionFirst) {
    Pool other(1, 1, 0), same(3, 1, 0);
    ASSERT_EQ(other.rc, UD_ErrorNone);
    ASSERT_EQ(same.rc, UD_ErrorNone);

    // Companion from another pool: nothing happens until the wrapper is freed.
    ObjectWrapper *w = same.take(), *v = other.take();
    add_object_references(w, 2);
    EXPECT_EQ(release_paired_objects(w, v), UD_ErrorNone);
    EXPECT_FALSE(in_pool(w));
    EXPECT_FALSE(in_pool(v));
    EXPECT_EQ(release_paired_objects(w, v), UD_ErrorNone);
    EXPECT_TRUE(in_pool(w));
    EXPECT_TRUE(in_pool(v));

    // Companion from the same pool (the mutex is taken twice): the wrapper goes
    // back after its companion, so it is handed out first.
    ObjectWrapper *a = same.take(), *b = same.take();
    EXPECT_EQ(release_paired_objects(a, b), UD_ErrorNone);
    EXPECT_EQ(same.take(), a);
    EXPECT_EQ(same.take(), b);
}

TEST_F(SysResourceManagerTest, LiveCountMisuseIsReported) {
    Pool pool(2, 1, 0);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    ObjectWrapper *w = pool.take();
    release_object_reference(w);
    LogCapture log(RYX_LOG_ERROR);
    release_object_reference(w); // a second release of a returned wrapper
    EXPECT_EQ(pool.free_count(), 2u); // not queued twice
    EXPECT_EQ(pool.take(), w);        // handed out with its spoilt count
    EXPECT_EQ(w->live_count, 0u);
    release_object_reference(w);
    add_object_references(w, 1);
    const std::string text = log.text();
    for (const char *expected : {"live_count should not be UD_ObjectWrapperReleasedValue when release",
                                 "live_count should be 0 or UD_ObjectWrapperReleasedValue when get",
                                 "live_count should not be UD_ObjectWrapperReleasedValue when inc"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(SysResourceManagerTest, TryAcquireNeverBlocks) {
    Pool pool(2, 1, 1);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    ObjectWrapper *got = reinterpret_cast<ObjectWrapper *>(1);
    EXPECT_EQ(try_acquire_full_object(pool.consumer(), &got), UD_ErrorNone);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(try_acquire_full_object(pool.consumer(), &got), UD_ErrorNone);
    EXPECT_EQ(got, nullptr);

    ObjectWrapper *a = pool.take(), *b = pool.take();
    publish_full_object(a);
    EXPECT_EQ(try_acquire_full_object(pool.consumer(), &got), UD_ErrorNone);
    EXPECT_EQ(got, a);
    // The try left the FIFO registered: a blocking take gets the next one.
    publish_full_object(b);
    EXPECT_EQ(acquire_full_object(pool.consumer(), &got), UD_ErrorNone);
    EXPECT_EQ(got, b);
}

// Repeated try-takes of one consumer must not push another consumer out of the
// waiting ring: that consumer would wait for ever.
TEST_F(SysResourceManagerTest, RepeatedTryAcquireKeepsOtherWaitersServed) {
    Pool pool(2, 1, 2);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    std::atomic<ObjectWrapper *> blocked_got{nullptr};
    std::thread                  blocked([&] {
        ObjectWrapper *w = nullptr;
        EXPECT_EQ(acquire_full_object(pool.consumer(1), &w), UD_ErrorNone);
        blocked_got = w;
    });
    wait_registered(pool.consumer(1));
    ObjectWrapper *got = nullptr;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(try_acquire_full_object(pool.consumer(0), &got), UD_ErrorNone);
        EXPECT_EQ(got, nullptr);
    }
    ObjectWrapper *a = pool.take(), *b = pool.take();
    publish_full_object(a);
    publish_full_object(b);
    // Should the waiter have been lost, the shut-down frees it and the test fails instead of hanging.
    for (int i = 0; i < 5000 && !blocked_got.load(); ++i) usleep(1000);
    EXPECT_EQ(try_acquire_full_object(pool.consumer(0), &got), UD_ErrorNone);
    shutdown_consumer_fifos(pool.res);
    blocked.join();
    ASSERT_NE(got, nullptr);
    ASSERT_NE(blocked_got.load(), nullptr);
    EXPECT_NE(got, blocked_got.load());
}

// A producer FIFO woken without a wrapper (shut down) hands out nothing and
// says so, where it used to dereference the empty pop.
TEST_F(SysResourceManagerTest, EmptyObjectFromAShutDownFifoIsRefused) {
    Pool pool(1, 1, 1);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    ObjectFifo *fifo = pool.producer();
    mutex_lock(fifo->mutex);
    fifo->shut_down = true;
    mutex_unlock(fifo->mutex);
    ASSERT_EQ(semaphore_post(fifo->semaphore), UD_ErrorNone);
    ObjectWrapper *got = reinterpret_cast<ObjectWrapper *>(1);
    EXPECT_EQ(acquire_empty_object(fifo, &got), UD_NoErrorFifoShutdown);
    EXPECT_EQ(got, nullptr);
    mutex_lock(fifo->mutex);
    fifo->shut_down = false;
    mutex_unlock(fifo->mutex);
    // The wrapper it did not hand out is still there for the next taker.
    EXPECT_NE(pool.take(), nullptr);
}

TEST_F(SysResourceManagerTest, ShutdownWakesABlockedConsumer) {
    Pool pool(2, 1, 2);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    UdErrorType    rc  = UD_ErrorNone;
    ObjectWrapper *got = reinterpret_cast<ObjectWrapper *>(1);
    std::thread    consumer([&] { rc = acquire_full_object(pool.consumer(1), &got); });
    wait_registered(pool.consumer(1));
    EXPECT_EQ(shutdown_consumer_fifos(pool.res), UD_ErrorNone);
    consumer.join();
    EXPECT_EQ(rc, UD_NoErrorFifoShutdown);
    EXPECT_EQ(got, nullptr);
    got = reinterpret_cast<ObjectWrapper *>(1);
    EXPECT_EQ(try_acquire_full_object(pool.consumer(0), &got), UD_ErrorNone);
    EXPECT_EQ(got, nullptr);
}

// A consumer whose list already holds every wrapper of the pool must still get
// the shut-down's wake-up, once per semaphore count.
TEST_F(SysResourceManagerTest, ShutdownReachesAConsumerHoldingEveryWrapper) {
    Pool pool(1, 1, 1);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    ObjectWrapper *got = nullptr;
    try_acquire_full_object(pool.consumer(), &got); // registers
    publish_full_object(pool.take());               // delivered to the list at once
    ASSERT_EQ(shutdown_consumer_fifos(pool.res), UD_ErrorNone); // else the second take below never wakes
    EXPECT_EQ(acquire_full_object(pool.consumer(), &got), UD_NoErrorFifoShutdown);
    EXPECT_EQ(acquire_full_object(pool.consumer(), &got), UD_NoErrorFifoShutdown);
    EXPECT_EQ(got, nullptr);
}

TEST_F(SysResourceManagerTest, ResourceWithoutConsumers) {
    Pool pool(2, 1, 0);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    EXPECT_EQ(pool.res->full_queue, nullptr);
    EXPECT_EQ(pool.consumer(), nullptr);
    EXPECT_EQ(pool.producer(1), nullptr);
    EXPECT_EQ(shutdown_consumer_fifos(pool.res), UD_ErrorNone);
    EXPECT_EQ(shutdown_consumer_fifos(nullptr), UD_ErrorNone);
    LogCapture log(RYX_LOG_ERROR);
    EXPECT_EQ(publish_full_object(pool.take()), UD_ErrorBadParameter);
}

TEST_F(SysResourceManagerTest, FullRingRefusesInsteadOfOverwriting) {
    CircularBuffer ring = {};
    ASSERT_EQ(circular_buffer_create(&ring, 2), UD_ErrorNone);
    int a, b, c;
    EXPECT_TRUE(circular_buffer_is_empty(&ring));
    EXPECT_EQ(circular_buffer_push_back(&ring, &a), UD_ErrorNone);
    EXPECT_EQ(circular_buffer_push_front(&ring, &b), UD_ErrorNone);
    EXPECT_TRUE(circular_buffer_is_full(&ring));
    {
        LogCapture log(RYX_LOG_ERROR);
        EXPECT_EQ(circular_buffer_push_back(&ring, &c), UD_ErrorBadParameter);
        EXPECT_EQ(circular_buffer_push_front(&ring, &c), UD_ErrorBadParameter);
        EXPECT_NE(log.text().find("full"), std::string::npos);
    }
    EXPECT_EQ(circular_buffer_pop_front(&ring), &b);
    EXPECT_EQ(circular_buffer_pop_front(&ring), &a);
    EXPECT_EQ(circular_buffer_pop_front(&ring), nullptr);
    // Wrapping around both ends keeps the order.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(circular_buffer_push_back(&ring, &a), UD_ErrorNone);
        EXPECT_EQ(circular_buffer_push_back(&ring, &b), UD_ErrorNone);
        EXPECT_EQ(circular_buffer_pop_front(&ring), &a);
        EXPECT_EQ(circular_buffer_push_front(&ring, &c), UD_ErrorNone);
        EXPECT_EQ(circular_buffer_pop_front(&ring), &c);
        EXPECT_EQ(circular_buffer_pop_front(&ring), &b);
        EXPECT_TRUE(circular_buffer_is_empty(&ring));
    }
    circular_buffer_destroy(&ring);
    EXPECT_EQ(ring.slots, nullptr);

    CircularBuffer none = {};
    ASSERT_EQ(circular_buffer_create(&none, 0), UD_ErrorNone);
    EXPECT_TRUE(circular_buffer_is_empty(&none));
    LogCapture log(RYX_LOG_ERROR);
    EXPECT_EQ(circular_buffer_push_front(&none, &a), UD_ErrorBadParameter);
    EXPECT_EQ(circular_buffer_pop_front(&none), nullptr);
    circular_buffer_destroy(&none);
}

// Publishing a wrapper that is already queued cannot grow the queue past the
// pool's size: the push is refused and the wrapper is delivered once.
TEST_F(SysResourceManagerTest, DoublePublishIntoAFullQueueIsRefused) {
    Pool pool(1, 1, 1);
    ASSERT_EQ(pool.rc, UD_ErrorNone);
    ObjectWrapper *w = pool.take();
    EXPECT_EQ(publish_full_object(w), UD_ErrorNone);
    {
        LogCapture log(RYX_LOG_ERROR);
        EXPECT_EQ(publish_full_object(w), UD_ErrorBadParameter);
    }
    ObjectWrapper *got = nullptr;
    EXPECT_EQ(acquire_full_object(pool.consumer(), &got), UD_ErrorNone);
    EXPECT_EQ(got, w);
    EXPECT_EQ(try_acquire_full_object(pool.consumer(), &got), UD_ErrorNone);
    EXPECT_EQ(got, nullptr);
}

TEST_F(SysResourceManagerTest, DestructionFreesEveryPayload) {
    const struct {
        RyxDctor destroyer;
        int      fail_at;
        UdErrorType rc;
        int      created;
    } cases[] = {
        {nullptr, -1, UD_ErrorNone, 4},                           // the payload's own destructor, then free
        {item_destroyer, -1, UD_ErrorNone, 4},                    // the resource's destroyer
        {nullptr, 2, UD_ErrorInsufficientResources, 2},           // a failing creator stops the build
        {item_destroyer, 0, UD_ErrorInsufficientResources, 0},
    };
    for (const auto &c : cases) {
        g_destroyed = 0;
        {
            Pool pool(4, 2, 3, c.destroyer, c.fail_at);
            EXPECT_EQ(pool.rc, c.rc);
            if (c.fail_at >= 0) {
                EXPECT_EQ(pool.res->wrappers[c.fail_at], nullptr);
                EXPECT_EQ(pool.res->empty_queue, nullptr);
            }
        }
        EXPECT_EQ(g_destroyed, c.created) << "fail_at " << c.fail_at;
    }
}

// Every allocation of the build can fail: the constructor then returns
// 0x80001000 and the destructor frees what was built, payloads included.
TEST_F(SysResourceManagerTest, EveryAllocationFailureUnwinds) {
    UdErrorType rc = UD_ErrorInsufficientResources;
    uint64_t    k  = 1;
    for (; rc != UD_ErrorNone && k < 200; ++k) {
        LogCapture log(RYX_LOG_FATAL);
        int        created = 0;
        g_destroyed        = 0;
        ryx_alloc_fail_at(k);
        {
            Pool pool(3, 2, 2);
            rc      = pool.rc;
            created = pool.data.next_id;
        }
        EXPECT_EQ(g_destroyed, created) << k;
        if (rc != UD_ErrorNone) {
            EXPECT_EQ(rc, UD_ErrorInsufficientResources) << k;
            EXPECT_NE(log.text().find("allocate memory failed"), std::string::npos) << k;
        }
    }
    ryx_alloc_fail_at(0);
    EXPECT_EQ(rc, UD_ErrorNone);
    EXPECT_GT(k, 10u); // the build did meet failures on the way
}

// Several producers and consumers through a small pool. Each consumer sees
// each producer's items in publication order; some items get extra holders.
// In the end every item is consumed once and every wrapper is back.
TEST_F(SysResourceManagerTest, StressManyProducersAndConsumers) {
    constexpr int kProducers = 4, kBlockingConsumers = 3, kConsumers = kBlockingConsumers + 1;
    constexpr uint32_t kItems = 3000, kObjects = 6;
    Pool pool(kObjects, kProducers, kConsumers);
    ASSERT_EQ(pool.rc, UD_ErrorNone);

    std::atomic<uint32_t> consumed{0};
    std::atomic<bool>     stop_polling{false};
    struct Tally {
        uint32_t count[kProducers] = {};
        uint64_t seq_sum[kProducers] = {};
        uint32_t out_of_order = 0;
        int64_t  last[kProducers];
        Tally() {
            for (auto &l : last) l = -1;
        }
        void see(const Item *item) {
            ++count[item->producer];
            seq_sum[item->producer] += item->seq;
            out_of_order += item->seq <= last[item->producer];
            last[item->producer] = item->seq;
        }
    } tally[kConsumers];

    auto consume = [&](int c, ObjectWrapper *w) {
        const Item *item = static_cast<const Item *>(w->payload);
        tally[c].see(item);
        if (item->seq % 3 == 0) { // three holders
            add_object_references(w, 3);
            release_object_reference(w);
            release_object_reference(w);
        }
        release_object_reference(w);
        ++consumed;
    };

    std::vector<std::thread> threads;
    for (int c = 0; c < kBlockingConsumers; ++c)
        threads.emplace_back([&, c] {
            ObjectWrapper *w = nullptr;
            while (acquire_full_object(pool.consumer(c), &w) == UD_ErrorNone) consume(c, w);
        });
    threads.emplace_back([&] {
        const int c = kBlockingConsumers;
        while (!stop_polling) {
            ObjectWrapper *w = nullptr;
            try_acquire_full_object(pool.consumer(c), &w);
            if (w)
                consume(c, w);
            else
                std::this_thread::yield();
        }
    });
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (uint32_t s = 0; s < kItems; ++s) {
                ObjectWrapper *w    = pool.take(p);
                Item          *item = static_cast<Item *>(w->payload);
                item->producer      = p;
                item->seq           = s;
                publish_full_object(w);
            }
        });

    for (int i = 0; i < 60000 && consumed.load() < kProducers * kItems; ++i) usleep(1000);
    EXPECT_EQ(consumed.load(), kProducers * kItems);
    EXPECT_EQ(shutdown_consumer_fifos(pool.res), UD_ErrorNone);
    stop_polling = true;
    for (auto &t : threads) t.join();

    EXPECT_EQ(consumed.load(), kProducers * kItems);
    for (int p = 0; p < kProducers; ++p) {
        uint32_t count = 0;
        uint64_t sum   = 0;
        for (const Tally &t : tally) {
            count += t.count[p];
            sum += t.seq_sum[p];
        }
        EXPECT_EQ(count, kItems) << "producer " << p;
        EXPECT_EQ(sum, (uint64_t)kItems * (kItems - 1) / 2) << "producer " << p;
    }
    for (const Tally &t : tally) EXPECT_EQ(t.out_of_order, 0u);
    EXPECT_EQ(pool.free_count(), kObjects);
    for (uint32_t i = 0; i < kObjects; ++i) EXPECT_TRUE(in_pool(pool.res->wrappers[i])) << i;
}

} // namespace
