/* Encoders that start while others run: the kernel pointers, the tables copied
 * from them and the pinning state are written by one thread while others read
 * them. Under ThreadSanitizer these tests fail on any unsynchronised access. */
#include <stdint.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RyxAv1Enc.h"
#include "prediction/convolve.h"
#include "dsp/cpu_flags.h"
#include "gtest/gtest.h"
#include "prediction/intra_prediction.h"
#include "support/log_capture.h"
#include "motion/mv_cost.h"
#include "base/processor_topology.h"
#include "base/test_seams.h"
#include "dsp/rtcd.h"
#include "dsp/sad.h"
#include "support/test_txfm_reference.h"

extern "C" void init_convolve_function_table(void);
extern "C" void init_highbd_convolve_function_table(void);
extern "C" void init_intra_predictor_tables(void);
extern "C" void init_intra_dc_any_size_table(void);

namespace {

// What ryx_av1_enc_init does with the kernel tables, for one set of flags.
void initialise_kernels(uint64_t flags) {
    setup_common_dsp_rtcd(flags);
    setup_aom_dsp_rtcd(flags);
    init_convolve_function_table();
    init_intra_dr_function_pointers();
    init_highbd_convolve_function_table();
    init_intra_predictor_tables();
    init_intra_dc_any_size_table();
    ryx_av1_init_me_fn_table();
}

struct Block16 {
    uint8_t src[16 * 16], ref[16 * 16];
    Block16() {
        for (int i = 0; i < 256; ++i) {
            src[i] = (uint8_t)(i * 7 + 3);
            ref[i] = (uint8_t)(255 - i * 5);
        }
    }
};

// The same sum as the scalar kernel, at another address: a slot that holds
// either one changes value, as it does between an AVX2 and a scalar set-up.
uint32_t sad16x16_other(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride) {
    return ryx_aom_sad16x16_c(src, src_stride, ref, ref_stride);
}

// Runs `body` on `n` threads until `stop` is set by the caller.
template <class Body> std::vector<std::thread> start(int n, std::atomic<bool> &stop, Body body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&stop, body] {
            while (!stop.load(std::memory_order_relaxed)) body();
        });
    return threads;
}

void join(std::vector<std::thread> &threads) {
    for (auto &t : threads) t.join();
}

// An encoder set up with `asm` c beside one set up with every level the
// processor has, while a third predicts and measures through the tables.
TEST(RtcdRaceTest, TwoFlagSetsInitialiseWhileKernelsRun) {
    initialise_kernels(get_cpu_flags_to_use());
    const Block16  b;
    const uint32_t want = ryx_aom_sad16x16_c(b.src, 16, b.ref, 16);
    uint8_t        above[2 * 32 + 16], left[2 * 32 + 16];
    for (int i = 0; i < (int)sizeof(above); ++i) above[i] = (uint8_t)(i * 3), left[i] = (uint8_t)(200 - i);
    uint8_t want_pred[16 * 16];
    ryx_aom_dc_predictor_16x16_c(want_pred, 16, above + 16, left + 16);

    std::atomic<bool>        stop{false};
    std::atomic<int>         wrong{0};
    std::vector<std::thread> readers = start(2, stop, [&] {
        uint8_t pred[16 * 16];
        ryx_intra_dc_pred[1][1][TX_16X16](pred, 16, above + 16, left + 16);
        const bool ok = ryx_aom_sad16x16(b.src, 16, b.ref, 16) == want &&
                        me_fn_table[BLOCK_16X16].sad(b.src, 16, b.ref, 16) == want &&
                        memcmp(pred, want_pred, sizeof(pred)) == 0 && convolve_function_table[0] != nullptr &&
                        ryx_intra_dr_functions.z1 != nullptr;
        if (!ok)
            wrong.fetch_add(1);
    });
    std::vector<std::thread> scalar = start(1, stop, [] { initialise_kernels(0); });
    std::vector<std::thread> best   = start(1, stop, [] { initialise_kernels(get_cpu_flags_to_use()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    join(readers), join(scalar), join(best);
    EXPECT_EQ(wrong.load(), 0);
    setup_dispatch_c_only();
}

// A slot whose value really changes under its readers: the kernel pointer and
// the block-size table entry copied from it.
TEST(RtcdRaceTest, SlotChangedUnderReadersIsReadWhole) {
    initialise_kernels(0);
    const Block16            b;
    const uint32_t           want = ryx_aom_sad16x16_c(b.src, 16, b.ref, 16);
    std::atomic<bool>        stop{false};
    std::atomic<int>         wrong{0};
    std::vector<std::thread> readers = start(2, stop, [&] {
        if (ryx_aom_sad16x16(b.src, 16, b.ref, 16) != want || me_fn_table[BLOCK_16X16].sad(b.src, 16, b.ref, 16) != want)
            wrong.fetch_add(1);
    });
    std::vector<std::thread> writer = start(1, stop, [] {
        static bool other = false;
        other             = !other;
        ryx_aom_sad16x16  = other ? sad16x16_other : ryx_aom_sad16x16_c;
        ryx::store_if_changed(me_fn_table[BLOCK_16X16].sad, ryx_aom_sad16x16);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    join(readers), join(writer);
    EXPECT_EQ(wrong.load(), 0);
    initialise_kernels(0);
    EXPECT_EQ(me_fn_table[BLOCK_16X16].sad, ryx_aom_sad16x16_c);
}

uint32_t processors_active(void *, int32_t group) { return group <= 0 ? 8 : 0; }
uint32_t one_group(void *) { return 1; }
GroupAffinity own_affinity(void *) { return {0xFF, 0}; }
int      no_pinning(void *, pthread_t, GroupAffinity) { return 0; }

// Handles created from several threads at once each refresh the process-wide
// pinning state and configure the log; encoders pin their threads from it.
TEST(RtcdRaceTest, ConcurrentHandlesShareThePinningState) {
    const ProcessorTopology topology = {processors_active, one_group, own_affinity, no_pinning, nullptr};
    set_processor_topology(&topology);
    const PinningState saved = read_pinning_state();
    LogCapture         quiet(RYX_LOG_FATAL);
    std::atomic<int>   failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 10; ++i) {
                UdComponentHandle       *handle = nullptr;
                UdRyxAv1EncConfiguration cfg{};
                if (ryx_av1_enc_init_handle(&handle, &cfg) != UD_ErrorNone || !handle) {
                    failures.fetch_add(1);
                    continue;
                }
                setup_thread_pinning((uint32_t)(t + 1), -1);
                if (pin_created_thread(pthread_self()) != 0)
                    failures.fetch_add(1);
                if (ryx_av1_enc_deinit_handle(handle) != UD_ErrorNone)
                    failures.fetch_add(1);
            }
        });
    join(threads);
    EXPECT_EQ(failures.load(), 0);
    // Whichever thread came last, the mask is one that some thread asked for.
    const PinningState s = read_pinning_state();
    EXPECT_EQ(s.active, 1);
    EXPECT_TRUE(s.snapshot.mask == 0x1 || s.snapshot.mask == 0x3 || s.snapshot.mask == 0x7 ||
                s.snapshot.mask == 0xF || s.snapshot.mask == 0xFF)
        << std::hex << s.snapshot.mask;
    write_pinning_state(saved);
    set_processor_topology(nullptr);
}

} // namespace
