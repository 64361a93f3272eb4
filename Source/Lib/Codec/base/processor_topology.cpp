/*
 * Tells the encoder how many processors it may use and binds new threads to them. Callers reach
 * the installed topology through an atomic pointer whose default reads the Linux affinity mask.
 * take_processor_group_snapshot has to run first, because setup_thread_pinning narrows or
 * redirects the snapshot it stores, and pin_created_thread then applies the result. Those three
 * share g_pinning under one mutex, while the last two functions derive the level of parallelism
 * without touching it.
 */
#include "base/processor_topology.h"

#include <sched.h>

#include <atomic>
#include <mutex>

#include "base/ryx_log.h"
#include "base/test_seams.h"

namespace {

// Allowed processors of the process, in ascending order (at most 64: the
// width of a group mask).
int allowed_cpus(int *cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 0;
    int n = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && n < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus[n++] = cpu;
    return n;
}

uint32_t system_processor_count(void *, int32_t group) {
    int cpus[64];
    return group <= 0 ? (uint32_t)allowed_cpus(cpus) : 0;
}

uint32_t system_group_count(void *) { return 1; }

// A shift by 64 would be undefined, hence the separate case; low_bits(4) is 0xF.
uint64_t low_bits(uint32_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

GroupAffinity system_current_affinity(void *) {
    int cpus[64];
    return {low_bits((uint32_t)allowed_cpus(cpus)), 0};
}

// Mask bits index the allowed list, not processor numbers: with processors 2, 3, 6 and 7 allowed,
// mask 0x5 binds the thread to 2 and 6. A mask that selects nothing returns -1 and leaves the
// thread as it was.
int system_set_thread_affinity(void *, pthread_t thread, GroupAffinity affinity) {
    int       cpus[64];
    const int n = allowed_cpus(cpus);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < n; ++i)
        if (affinity.mask & (1ull << i))
            CPU_SET(cpus[i], &set);
    if (CPU_COUNT(&set) == 0)
        return -1;
    return pthread_setaffinity_np(thread, sizeof(set), &set);
}

const ProcessorTopology  kSystemTopology = {system_processor_count, system_group_count, system_current_affinity,
                                            system_set_thread_affinity, nullptr};
std::atomic<const ProcessorTopology *> g_topology{&kSystemTopology};
// Every handle's creation and initialisation writes the pinning state, from
// whatever thread the application uses: all access goes through this lock.
std::mutex   g_pinning_mutex;
PinningState g_pinning;

const ProcessorTopology *topology() { return g_topology.load(std::memory_order_acquire); }

} // namespace

extern "C" const ProcessorTopology *processor_topology(void) { return topology(); }

// Stores the pointer itself, so the table must outlive its use; null brings the system topology
// back. The release store pairs with the acquire load in topology().
extern "C" void set_processor_topology(const ProcessorTopology *t) {
    g_topology.store(t ? t : &kSystemTopology, std::memory_order_release);
}

extern "C" PinningState *pinning_state(void) { return &g_pinning; }

extern "C" PinningState read_pinning_state(void) {
    std::lock_guard<std::mutex> lock(g_pinning_mutex);
    return g_pinning;
}

extern "C" void write_pinning_state(PinningState state) {
    std::lock_guard<std::mutex> lock(g_pinning_mutex);
    g_pinning = state;
}

extern "C" void take_processor_group_snapshot(void) {
    const ProcessorTopology    *t = topology();
    std::lock_guard<std::mutex> lock(g_pinning_mutex);
    g_pinning.snapshot         = t->current_affinity(t->ctx);
    g_pinning.group_count      = (uint8_t)t->active_group_count(t->ctx);
}

extern "C" void setup_thread_pinning(uint32_t pin_threads, int32_t target_socket) {
    const ProcessorTopology    *t = topology();
    std::lock_guard<std::mutex> lock(g_pinning_mutex);
    g_pinning.active              = 1;
    // One group, or no snapshot yet: asking for 4 of 16 processors gives mask 0xF, asking for 40
    // gives 0xFFFF, and 0 keeps the snapshot's mask.
    if (g_pinning.group_count <= 1) {
        if (pin_threads) {
            const uint32_t n     = t->active_processor_count(t->ctx, -1);
            g_pinning.snapshot.mask = low_bits(pin_threads < n ? pin_threads : n);
        }
        return;
    }
    if (pin_threads == 0) {
        if (target_socket != -1)
            g_pinning.snapshot.group = (uint16_t)target_socket;
        return;
    }
    if (target_socket != -1) {
        if (target_socket < 0 || (uint32_t)target_socket >= g_pinning.group_count) {
            log_message(RYX_LOG_WARN, RYX_LOG_TAG, "target socket setting is ignored. \n");
            return;
        }
        const uint32_t n         = t->active_processor_count(t->ctx, target_socket);
        g_pinning.snapshot.mask  = low_bits(pin_threads < n ? pin_threads : n);
        g_pinning.snapshot.group = (uint16_t)target_socket;
        return;
    }
    // Without a target socket, the snapshot's group must hold all requested threads. With 8
    // processors there, 6 gives mask 0x3F, while 12 leaves the mask alone and makes
    // pin_created_thread alternate between two groups.
    if (t->active_processor_count(t->ctx, g_pinning.snapshot.group) < pin_threads) {
        g_pinning.alternate_groups = 1;
        log_message(RYX_LOG_WARN, RYX_LOG_TAG, "--pin (pin threads) setting is ignored. Run on both sockets. \n");
    } else {
        g_pinning.snapshot.mask = low_bits(pin_threads);
    }
}

extern "C" int pin_created_thread(pthread_t thread) {
    const ProcessorTopology    *t = topology();
    std::lock_guard<std::mutex> lock(g_pinning_mutex);
    if (!g_pinning.active)
        return 0;
    if (g_pinning.group_count <= 1)
        return t->set_thread_affinity(t->ctx, thread, {g_pinning.snapshot.mask, 0});
    if (g_pinning.group_count == 2) {
        // The flip comes before the binding and stays in the shared state: from snapshot group 0,
        // the first thread goes to group 1 and the next to group 0.
        if (g_pinning.alternate_groups)
            g_pinning.snapshot.group = g_pinning.snapshot.group ? 0 : 1;
        return t->set_thread_affinity(t->ctx, thread, g_pinning.snapshot);
    }
    return 0; // more than two groups: threads stay unpinned
}

// With 32 processors in two groups, a target socket leaves 16, and pinning 4 threads then lowers
// that to 4. The division treats the groups as equal in size.
extern "C" uint32_t processors_for_parallelism(uint32_t pin_threads, int32_t target_socket) {
    const ProcessorTopology *t = topology();
    uint32_t                 n = t->active_processor_count(t->ctx, -1);
    if (target_socket != -1) {
        const uint32_t groups = t->active_group_count(t->ctx);
        n /= groups ? groups : 1;
    }
    if (pin_threads && pin_threads < n)
        n = pin_threads;
    return n;
}

extern "C" uint32_t resolve_level_of_parallelism(uint32_t configured_level, uint32_t processors) {
    if (configured_level)
        return configured_level;
    if (processors <= 1) return 1;
    if (processors == 2) return 2;
    if (processors <= 5) return 3;
    if (processors <= 11) return 4;
    if (processors <= 23) return 5;
    return 6;
}
