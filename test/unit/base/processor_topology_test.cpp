/*
 * Tests how many processors are counted and where created threads are pinned, mostly on a made-up
 * machine whose callbacks record the requested affinities. The order matters: install the
 * topology, clear the pinning state, take the snapshot, then set up pinning and pin threads.
 * Topology and pinning state are global, so the fixture restores them after each test. The last
 * test pins a real thread on the real machine.
 */
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "base/processor_topology.h"
#include "base/ryx_log.h"
#include "base/test_seams.h"

namespace {

// A machine of `groups` processor groups with `per_group` processors each.
struct FakeMachine {
    uint32_t                   groups    = 1;
    uint32_t                   per_group = 32;
    // What the machine reports as the creating thread's affinity: all 64 mask bits in group 0
    // unless a test changes it.
    GroupAffinity              current{~0ull, 0};
    std::vector<GroupAffinity> pinned;

    // A negative group asks for the whole machine, so 2 groups of 32 give 64; a group past the
    // last has 0 processors.
    static uint32_t count(void *ctx, int32_t group) {
        auto *m = static_cast<FakeMachine *>(ctx);
        return group < 0 ? m->groups * m->per_group : ((uint32_t)group < m->groups ? m->per_group : 0);
    }
    static uint32_t group_count(void *ctx) { return static_cast<FakeMachine *>(ctx)->groups; }
    static GroupAffinity affinity(void *ctx) { return static_cast<FakeMachine *>(ctx)->current; }
    // Records the request and reports success without touching the real thread, so tests can pass
    // pthread_self().
    static int set(void *ctx, pthread_t, GroupAffinity a) {
        static_cast<FakeMachine *>(ctx)->pinned.push_back(a);
        return 0;
    }
    // The callbacks get this object's address as context, so the machine must stay in place while
    // its topology is installed.
    ProcessorTopology topology() { return {count, group_count, affinity, set, this}; }
};

class ProcessorTopologyTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = read_pinning_state(); }
    void TearDown() override {
        set_processor_topology(nullptr);
        write_pinning_state(saved_);
    }
    // The snapshot comes last because it has to see the new topology. A test that changes the
    // machine calls this again.
    void use(FakeMachine &m) {
        topology_ = m.topology();
        set_processor_topology(&topology_);
        write_pinning_state(PinningState{});
        take_processor_group_snapshot();
    }
    // Pins `threads` created threads and returns the affinities they got.
    std::vector<GroupAffinity> pin(FakeMachine &m, uint32_t pin_threads, int32_t target_socket, int threads = 3) {
        setup_thread_pinning(pin_threads, target_socket);
        for (int i = 0; i < threads; ++i) EXPECT_EQ(pin_created_thread(pthread_self()), 0);
        // The list grows over calls, so a test that pins twice on one machine clears it in
        // between.
        return m.pinned;
    }
    PinningState      saved_;
    ProcessorTopology topology_;
};

// A configured level is returned as it is, even 6 on one processor. With 0 the count decides: 5
// processors still give 3, 6 give 4, 11 still 4 and 12 give 5.
TEST_F(ProcessorTopologyTest, LevelOfParallelismFromProcessors) {
    const struct {
        uint32_t configured, processors, level;
    } cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {0, 5, 3}, {0, 6, 4}, {0, 8, 4},
                 {0, 11, 4}, {0, 12, 5}, {0, 23, 5}, {0, 24, 6}, {0, 200, 6}, {2, 64, 2}, {6, 1, 6}};
    for (const auto &c : cases)
        EXPECT_EQ(resolve_level_of_parallelism(c.configured, c.processors), c.level) << c.processors;
}

TEST_F(ProcessorTopologyTest, OneGroupPinsTheLowestProcessors) {
    FakeMachine m; // 32 processors, one group
    use(m);
    // Four pinned threads limit the count to 4 of the 32 processors, which gives level 3.
    EXPECT_EQ(resolve_level_of_parallelism(0, processors_for_parallelism(4, -1)), 3u);
    for (const auto &a : pin(m, 4, -1)) {
        EXPECT_EQ(a.mask, 0xFull);
        EXPECT_EQ(a.group, 0);
    }
    // More pinned threads than processors: all of them.
    m.pinned.clear();
    m.per_group = 6;
    use(m);
    // Sixteen threads on 6 processors give the six lowest bits, 0x3F.
    for (const auto &a : pin(m, 16, -1)) EXPECT_EQ(a.mask, 0x3Full);
}

TEST_F(ProcessorTopologyTest, TargetSocketOnOneGroupKeepsTheCreatorsMask) {
    FakeMachine m;
    m.current = {0xF0F0, 0};
    use(m);
    EXPECT_EQ(processors_for_parallelism(0, 1), 32u);
    for (const auto &a : pin(m, 0, 1)) EXPECT_EQ(a.mask, 0xF0F0ull);
}

TEST_F(ProcessorTopologyTest, TwoGroups) {
    {
        FakeMachine m;
        m.groups = 2;
        m.current = {~0ull, 0};
        use(m);
        EXPECT_EQ(processors_for_parallelism(0, 1), 32u); // 64 processors over two groups
        // The creator is in group 0, yet socket 1 puts the threads on the eight lowest processors
        // of group 1.
        for (const auto &a : pin(m, 8, 1)) {
            EXPECT_EQ(a.mask, 0xFFull);
            EXPECT_EQ(a.group, 1);
        }
    }
    {
        // More pinned threads than the group has: both groups in turn.
        FakeMachine m;
        m.groups = 2;
        use(m);
        // A temporary file takes whatever is logged here, keeping it out of the test output.
        log_set_stream(tmpfile());
        // 40 threads exceed the 32 of one group, so successive threads switch groups, beginning
        // with group 1.
        auto pinned = pin(m, 40, -1, 4);
        log_set_stream(stderr);
        ASSERT_EQ(pinned.size(), 4u);
        EXPECT_EQ(pinned[0].group, 1);
        EXPECT_EQ(pinned[1].group, 0);
        EXPECT_EQ(pinned[2].group, 1);
        EXPECT_EQ(pinned[3].group, 0);
        EXPECT_EQ(pinning_state()->alternate_groups, 1);
    }
    {
        // A socket beyond the groups is ignored.
        FakeMachine m;
        m.groups  = 2;
        m.current = {0x3, 0};
        use(m);
        log_set_stream(tmpfile());
        // Only sockets 0 and 1 exist; with socket 2 the threads keep the creator's mask 0x3,
        // although four were asked for.
        for (const auto &a : pin(m, 4, 2)) {
            EXPECT_EQ(a.mask, 0x3ull);
            EXPECT_EQ(a.group, 0);
        }
        log_set_stream(stderr);
    }
    {
        FakeMachine m;
        m.groups = 3;
        use(m);
        EXPECT_TRUE(pin(m, 4, -1).empty()); // more than two groups: unpinned
    }
}

struct AffinityProbe {
    std::atomic<bool> pinned{false};
    // Needs no atomic: it is written before the thread ends and read after the join.
    int               seen = 0;
};

void *read_own_affinity(void *arg) {
    // 200000 waits of 50 microseconds make the deadline at least 10 seconds.
    auto *probe = static_cast<AffinityProbe *>(arg);
    // The creator pins us first; a deadline keeps a lost pin from hanging the test.
    for (int i = 0; i < 200000 && !probe->pinned.load(); ++i) usleep(50);
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    probe->seen = CPU_COUNT(&set);
    return nullptr;
}

TEST_F(ProcessorTopologyTest, CreatedThreadReadsBackItsPinning) {
    set_processor_topology(nullptr);
    *pinning_state() = PinningState{};
    take_processor_group_snapshot();
    const uint32_t n = processors_for_parallelism(0, -1);
    ASSERT_GE(n, 1u);
    // Two processors distinguish a pinned thread from an unpinned one on larger machines; a
    // single-processor machine can only offer one.
    const uint32_t want = n >= 2 ? 2 : 1;
    setup_thread_pinning(want, -1);
    AffinityProbe probe;
    pthread_t     thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, read_own_affinity, &probe), 0);
    EXPECT_EQ(pin_created_thread(thread), 0);
    // Raised only after the pinning call, so the thread reads its affinity once the new mask is
    // set.
    probe.pinned = true;
    pthread_join(thread, nullptr);
    EXPECT_EQ(probe.seen, (int)want);
    pinning_state()->active = 0;
}

} // namespace
