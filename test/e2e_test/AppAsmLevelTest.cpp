/*
 * The stream may not depend on the instruction-set level: the command-line
 * encoder codes the suites' kinds of setting at --asm c and at the highest
 * level the processor has, and one setting at every level, and the packets
 * and the reconstructions must be equal byte for byte.
 */
#include "AppThreadsCase.h"

namespace {

using app_threads::ThreadsCase;

void expect_same_as_scalar(const char *const *levels, int count) {
    std::string streams[16], recons[16];
    app_threads::encode_with_each(::testing::TestWithParam<ThreadsCase>::GetParam(), "--asm", levels, count, 120,
                                  streams, recons);
    if (::testing::Test::HasFatalFailure())
        return;
    for (int i = 1; i < count; ++i) {
        EXPECT_TRUE(streams[0] == streams[i]) << "the stream at --asm " << levels[i] << " differs from --asm c";
        EXPECT_TRUE(recons[0] == recons[i]) << "the reconstruction at --asm " << levels[i] << " differs from --asm c";
    }
}

class AppAsmLevelTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(AppAsmLevelTest, HighestLevelGivesTheScalarStream) {
    const char *const levels[] = {"c", "max"};
    expect_same_as_scalar(levels, 2);
}

// One setting of each suite family: presets across the range, 10-bit (a
// slow preset too), low delay, intra only, lossless, film grain,
// super-resolution, variance segments, screen content, tiles, rate control.
const ThreadsCase kCases[] = {
    {"Preset3", "park_joy_90p_8_420.y4m", "--preset 3 -n 3"},
    {"Preset8", "park_joy_90p_8_420.y4m", "--preset 8 -n 8"},
    {"Preset13", "park_joy_90p_8_420.y4m", "--preset 13 -n 8"},
    {"Preset6Bit10", "park_joy_90p_10_420.y4m", "--preset 6 -n 4 --input-depth 10"},
    // Wiener and self-guided restoration, warped motion and OBMC at 10 bits.
    {"Preset2Bit10", "park_joy_90p_10_420.y4m", "--preset 2 -n 3 --input-depth 10"},
    {"Preset10LowDelay", "park_joy_90p_8_420.y4m", "--preset 10 -n 8 --pred-struct 1"},
    {"Preset8Intra", "park_joy_90p_8_420.y4m", "--preset 8 -n 4 --keyint 1"},
    {"Preset6Lossless", "park_joy_90p_8_420.y4m", "--preset 6 -n 3 --lossless 1"},
    {"Preset8FilmGrain", "park_joy_90p_8_420.y4m", "--preset 8 -n 4 --film-grain 8"},
    {"Preset8SuperRes", "park_joy_90p_8_420.y4m", "--preset 8 -n 4 --superres-mode 1 --superres-denom 12"},
    {"Preset8Segments", "kirland_640_480_30.yuv", "-w 640 -h 480 --preset 8 -n 3 --aq-mode 1"},
    {"Preset8Screen", "screendata.y4m", "--preset 8 -n 3 --scm 1"},
    {"Preset10TilesCbr", "niklas_640_480_30.yuv",
     "-w 640 -h 480 --preset 10 -n 8 --tile-columns 1 --tile-rows 1 --rc 2 --tbr 500 --pred-struct 1"},
};

INSTANTIATE_TEST_SUITE_P(RyxAv1, AppAsmLevelTest, ::testing::ValuesIn(kCases), app_threads::case_name);

class AppAsmEveryLevelTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(AppAsmEveryLevelTest, EveryLevelGivesTheScalarStream) {
    // Levels the processor lacks are capped at what it has.
    const char *const levels[] = {"c",      "mmx", "sse", "sse2", "sse3",   "ssse3",     "sse4_1",
                                  "sse4_2", "avx", "avx2", "avx512", "avx512icl", "max"};
    expect_same_as_scalar(levels, 13);
}

const ThreadsCase kEveryLevelCases[] = {
    {"Preset5", "park_joy_90p_8_420.y4m", "--preset 5 -n 4"},
};

INSTANTIATE_TEST_SUITE_P(RyxAv1, AppAsmEveryLevelTest, ::testing::ValuesIn(kEveryLevelCases),
                         app_threads::case_name);

} // namespace
