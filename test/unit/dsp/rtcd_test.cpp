#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <vector>
#include <thread>
#include <string>

#include "dsp/cpu_flags.h"
#include "gtest/gtest.h"
#include "dsp/kernel_list.h"
#include "base/mem_utils.h"
#include "dsp/rtcd.h"
#include "support/test_txfm_reference.h"

namespace {

struct ListEntry {
    int      setup;
    unsigned levels;
};

const std::map<std::string, ListEntry> &kernel_list() {
    static const std::map<std::string, ListEntry> list = [] {
        std::map<std::string, ListEntry> m;
#define ADD_COMMON(name, levels, ...) m[#name] = {ryx::RTCD_COMMON, levels};
#define ADD_AOM(name, levels, ...) m[#name] = {ryx::RTCD_AOM, levels};
        RYX_COMMON_DSP_KERNELS(ADD_COMMON)
        RYX_AOM_DSP_KERNELS(ADD_AOM)
#undef ADD_COMMON
#undef ADD_AOM
        return m;
    }();
    return list;
}

// Level bits of the list in variant order.
const unsigned kLevelBits[5] = {L_SSE2, L_SSSE3, L_SSE4_1, L_AVX2, L_AVX512};

TEST(RtcdTest, ListHasEveryPointerOnce) {
    EXPECT_EQ(kernel_list().size(), 833u);
    EXPECT_EQ(kernel_list().count("ryx_cdef_filter_block_8wide_16bit"), 0u); // companion, set inside its step
}

TEST(RtcdTest, RegisteredPointersAreListedWithTheirLevels) {
    setup_dispatch_c_only();
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM}) {
        for (const auto &r : ryx::rtcd_records(setup)) {
            auto it = kernel_list().find(r.name);
            ASSERT_NE(it, kernel_list().end()) << r.name << " is not in the kernel list";
            EXPECT_EQ(it->second.setup, setup) << r.name << " is filled by the other set-up";
            EXPECT_NE(r.variants[0], nullptr) << r.name << " has no scalar default";
            for (int i = 0; i < 5; ++i) {
                if (r.variants[i + 1]) {
                    EXPECT_TRUE(it->second.levels & kLevelBits[i]) << r.name << " has an unlisted level " << i;
                }
            }
        }
    }
}

/* Pointers of the kernel list whose kernels are not written yet: no set-up
 * registers them. A name leaves this list when its kernel is registered
 * (the test below fails until it does), so the list only shrinks. */
const std::vector<const char *> kAwaitingKernels = {};

/* Every pointer of the kernel list is registered by its set-up, except those
 * awaiting their kernels; an awaiting name that is registered, or that the
 * list does not hold, fails. */
TEST(RtcdTest, EveryListedPointerIsRegistered) {
    setup_dispatch_c_only();
    std::map<std::string, int> registered;
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
        for (const auto &r : ryx::rtcd_records(setup)) ++registered[r.name];
    std::set<std::string> awaiting;
    for (const char *name : kAwaitingKernels) {
        EXPECT_TRUE(awaiting.insert(name).second) << name << " is listed twice as awaiting";
        EXPECT_EQ(kernel_list().count(name), 1u) << name << " awaits a kernel but is not in the kernel list";
        EXPECT_EQ(registered.count(name), 0u) << name << " is registered now: remove it from kAwaitingKernels";
    }
    for (const auto &entry : kernel_list()) {
        const auto it = registered.find(entry.first);
        if (awaiting.count(entry.first))
            continue;
        EXPECT_NE(it, registered.end()) << entry.first << " is in the kernel list but no set-up registers it";
        if (it != registered.end())
            EXPECT_EQ(it->second, 1) << entry.first << " is registered more than once";
    }
}

const char *const kAwaitingSimdSlots[] = {
#include "unit/dsp/awaiting_simd_slots.inc"
    nullptr, // ends the list, and keeps the array valid once nothing awaits
};

/* Every planned level of every listed pointer has its kernel registered or
 * awaits it in the list above, and no awaited slot is filled or unplanned:
 * a kernel cannot land without its slot leaving the list, and a planned slot
 * cannot silently stay empty. */
TEST(RtcdTest, EveryPlannedLevelIsRegisteredOrAwaited) {
    static const char *const level_names[5] = {"sse2", "ssse3", "sse4_1", "avx2", "avx512"};
    setup_dispatch_c_only();
    std::map<std::string, ryx::RtcdRecord> registered;
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
        for (const auto &r : ryx::rtcd_records(setup)) registered[r.name] = r;
    std::set<std::string> awaiting;
    for (const char *const *slot_at = kAwaitingSimdSlots; *slot_at; ++slot_at) {
        const char *slot = *slot_at;
        EXPECT_TRUE(awaiting.insert(slot).second) << slot << " is listed twice as awaiting";
    }
    std::set<std::string> planned;
    for (const auto &entry : kernel_list()) {
        const auto it = registered.find(entry.first);
        for (int i = 0; i < 5; ++i) {
            if (!(entry.second.levels & kLevelBits[i]))
                continue;
            const std::string slot = entry.first + " " + level_names[i];
            planned.insert(slot);
            const bool filled = it != registered.end() && it->second.variants[i + 1];
            if (filled)
                EXPECT_EQ(awaiting.count(slot), 0u) << slot << " is registered now: remove it from the awaiting list";
            else
                EXPECT_EQ(awaiting.count(slot), 1u) << slot << " is planned, empty and not listed as awaiting";
        }
    }
    for (const auto &slot : awaiting)
        EXPECT_EQ(planned.count(slot), 1u) << slot << " awaits a kernel at a level the kernel list does not plan";
}

/* Stand-in kernels, one per level, so that the chosen variant shows. */
int kernel_c(int v) { return v; }
int kernel_sse2(int v) { return v + 1; }
int kernel_ssse3(int v) { return v + 2; }
int kernel_sse4_1(int v) { return v + 3; }
int kernel_avx2(int v) { return v + 4; }
int kernel_avx512(int v) { return v + 5; }
typedef int (*StandIn)(int);

/* The rule, case by case: the variant of the highest level whose flag is
 * set and that exists, else the scalar default. Only the SSE2, SSSE3,
 * SSE4.1, AVX2 and AVX-512 (F) bits choose. */
TEST(RtcdTest, SelectionTakesHighestEnabledLevelElseScalar) {
    enum { C, SSE2, SSSE3, SSE4_1, AVX2, AVX512 };
    const StandIn all[6] = {kernel_c, kernel_sse2, kernel_ssse3, kernel_sse4_1, kernel_avx2, kernel_avx512};
    const struct {
        const char *what;
        uint64_t    flags;
        const char *has; /* variants present, scalar to AVX-512 */
        int         chosen;
    } cases[] = {
        {"no flags", 0, "111111", C},
        {"SSE2 bit", RYX_CPU_FLAGS_SSE2, "111111", SSE2},
        {"SSE2 bit, no SSE2 variant", RYX_CPU_FLAGS_SSE2, "101111", C},
        {"SSSE3 bit alone", RYX_CPU_FLAGS_SSSE3, "111111", SSSE3},
        {"level sse4_1", 0x3F, "111111", SSE4_1},
        {"level avx2", 0x1FF, "111111", AVX2},
        {"level avx2, no AVX2 variant", 0x1FF, "111101", SSE4_1},
        {"level avx2, only SSE2 and AVX-512 variants", 0x1FF, "110001", SSE2},
        {"AVX-512 bit alone", RYX_CPU_FLAGS_AVX512F, "111111", AVX512},
        {"level avx512, only an SSE2 variant", 0xFFFF, "110000", SSE2},
        {"AVX2 and SSE2 bits, gap between", RYX_CPU_FLAGS_AVX2 | RYX_CPU_FLAGS_SSE2, "111111", AVX2},
        {"bits that choose nothing", RYX_CPU_FLAGS_MMX | RYX_CPU_FLAGS_SSE | RYX_CPU_FLAGS_SSE3 |
                                         RYX_CPU_FLAGS_SSE4_2 | RYX_CPU_FLAGS_AVX | RYX_CPU_FLAGS_AVX512BW |
                                         RYX_CPU_FLAGS_AVX512ICL,
         "111111", C},
        {"every flag", RYX_CPU_FLAGS_ALL, "111111", AVX512},
        {"every flag, scalar only", RYX_CPU_FLAGS_ALL, "100000", C},
    };
    for (const auto &c : cases) {
        StandIn v[6];
        for (int i = 0; i < 6; ++i) v[i] = c.has[i] == '1' ? all[i] : nullptr;
        std::vector<ryx::RtcdRecord> records;
        ryx::rtcd_detail::Ctx        ctx{ryx::RTCD_COMMON, "test", false, c.flags, &records};
        StandIn                      ptr = kernel_avx512; // whatever was there before
        ryx::rtcd_detail::set(ptr, "stand_in", 1, ctx, v[0], v[1], v[2], v[3], v[4], v[5]);
        EXPECT_EQ(ptr, all[c.chosen]) << c.what;
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].ptr, reinterpret_cast<void **>(&ptr)) << c.what;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(records[0].variants[i], reinterpret_cast<void *>(v[i])) << c.what << " level " << i;
    }
}

/* The real table after set-ups with several flag sets: every pointer holds
 * one of its own variants, at a level the processor and the flags allow,
 * and no allowed level above it has a variant. */
TEST(RtcdTest, StoresHighestEnabledLevelElseScalar) {
    const uint64_t detected = get_cpu_flags_to_use();
    const uint64_t level_flag[6] = {0, RYX_CPU_FLAGS_SSE2, RYX_CPU_FLAGS_SSSE3, RYX_CPU_FLAGS_SSE4_1,
                                    RYX_CPU_FLAGS_AVX2, RYX_CPU_FLAGS_AVX512F};
    const uint64_t sets[] = {0, 0x4, 0x10, 0x14, 0x104, 0x304, 0x200, 0x3F, 0x1FF, 0xFFFF, RYX_CPU_FLAGS_ALL};
    for (uint64_t asked : sets) {
        setup_common_dsp_rtcd(asked);
        setup_aom_dsp_rtcd(asked);
        const uint64_t allowed = asked & detected;
        for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
            for (const auto &r : ryx::rtcd_records(setup)) {
                int held = -1;
                for (int i = 0; i < 6; ++i)
                    if (r.variants[i] && *r.ptr == r.variants[i] && (i == 0 || (allowed & level_flag[i])))
                        held = i;
                ASSERT_GE(held, 0) << r.name << " holds none of its allowed variants, flags " << std::hex << asked;
                for (int i = held + 1; i < 6; ++i)
                    EXPECT_FALSE(r.variants[i] && (allowed & level_flag[i]))
                        << r.name << " skips its level " << i << " variant, flags " << std::hex << asked;
            }
    }
    setup_dispatch_c_only();
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
        for (const auto &r : ryx::rtcd_records(setup)) EXPECT_EQ(*r.ptr, r.variants[0]) << r.name;
}

TEST(RtcdTest, LaterCallsReportNothing) {
    setup_dispatch_cpu();
    testing::internal::CaptureStdout();
    setup_dispatch_cpu();
    setup_dispatch_c_only();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The "set before" report belongs to the first call of a set-up in a process.
TEST(RtcdDeathTest, FirstCallReportsPointerSetBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(2, 1); // the report goes to standard output
            ryx_memcpy = nullptr;
            setup_common_dsp_rtcd(0); // first call, nothing set: silent
            ryx_memcpy = ryx_memcpy_c;
            setup_common_dsp_rtcd(0); // no longer the first call: silent
            fflush(stdout);
            fprintf(stderr, "done\n");
            exit(ryx_memcpy == ryx_memcpy_c ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^done\n$");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ryx_memcpy = ryx_memcpy_c;
            setup_common_dsp_rtcd(0);
            fflush(stdout);
            exit(ryx_memcpy == ryx_memcpy_c ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^Error: Source/Lib/Codec/common_dsp_rtcd:[0-9]+: Pointer \"ryx_memcpy\" is set before!\n$");
}

TEST(RtcdTest, SatdSumsMagnitudesWithWrap) {
    const int32_t a[] = {3, -4, 0};
    EXPECT_EQ(ryx_aom_satd_c(a, 0), 0);
    EXPECT_EQ(ryx_aom_satd_c(a, -1), 0);
    EXPECT_EQ(ryx_aom_satd_c(a, 3), 7);
    const int32_t big[] = {INT32_MIN, INT32_MAX, 1};
    // |INT32_MIN| + INT32_MAX + 1 wraps to 0 in 32 bits.
    EXPECT_EQ(ryx_aom_satd_c(big, 3), 0);
}

} // namespace

namespace {

// An encoder that starts while another runs sets the table up with the same
// flags: the running one's reads must not race with it.
TEST(RtcdThreadTest, RepeatedSetUpDoesNotDisturbReaders) {
    setup_dispatch_cpu();
    const auto        kernel = ryx_memcpy;
    std::atomic<bool> stop{false};
    std::atomic<int>  other_kernel{0}, bad_copies{0}, copies{0};
    std::thread       reader([&] {
        char a[64], b[64];
        for (int i = 0; i < 64; ++i) a[i] = (char)(i * 7 + 1);
        while (!stop.load()) {
            const auto f = ryx_memcpy;
            if (f != kernel)
                ++other_kernel;
            memset(b, 0, sizeof(b));
            f(b, a, sizeof(a));
            if (memcmp(a, b, sizeof(a)))
                ++bad_copies;
            ++copies;
        }
    });
    for (int i = 0; i < 200; ++i) setup_dispatch_cpu();
    while (copies.load() == 0) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(other_kernel.load(), 0);
    EXPECT_EQ(bad_copies.load(), 0);
    setup_dispatch_c_only();
}

} // namespace
