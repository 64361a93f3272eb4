#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>
#include <string>

#include "cpu_flags.h"
#include "gtest/gtest.h"
#include "kernel_list.h"
#include "mem_utils.h"
#include "rtcd.h"
#include "test_txfm_reference.h"

namespace {

struct ListEntry {
    int      setup;
    unsigned levels;
};

const std::map<std::string, ListEntry> &kernel_list() {
    static const std::map<std::string, ListEntry> list = [] {
        std::map<std::string, ListEntry> m;
#define ADD_COMMON(name, levels) m[#name] = {ryx::RTCD_COMMON, levels};
#define ADD_AOM(name, levels) m[#name] = {ryx::RTCD_AOM, levels};
        RYX_COMMON_DSP_KERNELS(ADD_COMMON)
        RYX_AOM_DSP_KERNELS(ADD_AOM)
#undef ADD_COMMON
#undef ADD_AOM
        return m;
    }();
    return list;
}

// Level bits of the list in variant order, and the processor flags enabling them.
const unsigned kLevelBits[5] = {L_SSE2, L_SSSE3, L_SSE4_1, L_AVX2, L_AVX512};
const uint64_t kFlagBits[5]  = {0x4, 0x10, 0x20, 0x100, 0x200};

void *expected_variant(const ryx::RtcdRecord &r, uint64_t flags) {
    void *v = r.variants[0];
    for (int i = 0; i < 5; ++i)
        if ((flags & kFlagBits[i]) && r.variants[i + 1])
            v = r.variants[i + 1];
    return v;
}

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

TEST(RtcdTest, StoresHighestEnabledLevelElseScalar) {
    const uint64_t detected = get_cpu_flags_to_use();
    // Flag sets from the selection rule's edge cases; the processor bounds each.
    const uint64_t sets[] = {0, 0x4, 0x10, 0x14, 0x104, 0x304, 0x200, 0x3F, 0x1FF, 0xFFFF, RYX_CPU_FLAGS_ALL};
    for (uint64_t asked : sets) {
        setup_common_dsp_rtcd(asked);
        setup_aom_dsp_rtcd(asked);
        for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
            for (const auto &r : ryx::rtcd_records(setup))
                EXPECT_EQ(*r.ptr, expected_variant(r, asked & detected)) << r.name << " flags " << std::hex << asked;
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
    std::atomic<bool> stop{false};
    std::thread       reader([&stop] {
        char a[64] = {1}, b[64];
        while (!stop.load()) ryx_memcpy(b, a, sizeof(a));
    });
    for (int i = 0; i < 200; ++i) setup_dispatch_cpu();
    stop = true;
    reader.join();
    setup_dispatch_c_only();
}

} // namespace
