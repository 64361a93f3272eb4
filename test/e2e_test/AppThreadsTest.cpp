/*
 * The stream may not depend on the number of threads: the command-line
 * encoder codes a natural clip at one thread per stage and at several, long
 * enough that every thread's mode-decision context has coded other pictures
 * before.
 */
#include "AppThreadsCase.h"

namespace {

using app_threads::ThreadsCase;

class AppThreadsTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(AppThreadsTest, OneAndSeveralThreadsGiveTheSameStream) {
    std::string       streams[2];
    const char *const levels[2] = {"1", "4"};
    app_threads::encode_at_levels(GetParam(), levels, 2, 120, streams);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(streams[0] == streams[1]) << "the stream at --lp 4 differs from the one at --lp 1";
}

const ThreadsCase kCases[] = {
    {"Preset12", "park_joy_90p_8_420.y4m", "--preset 12 -n 60"},
    {"Preset9", "park_joy_90p_8_420.y4m", "--preset 9 -n 60"},
    {"Preset10Bit10", "park_joy_90p_10_420.y4m", "--preset 10 -n 60"},
};

INSTANTIATE_TEST_SUITE_P(RyxAv1, AppThreadsTest, ::testing::ValuesIn(kCases), app_threads::case_name);

// Several levels, and level 4 twice: a fault of stale or unsynchronised state
// shows from run to run at one level, not only between levels. The first four
// clips once showed both: the chroma search of a thread's first block ran without
// RDOQ and those after with it, so what a superblock chose depended on which
// superblocks its thread had decided before.
class AppThreadsEveryLevelTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(AppThreadsEveryLevelTest, EveryLevelOfParallelismGivesTheSameStream) {
    const char *const levels[] = {"1", "4", "4", "0"};
    std::string       streams[4];
    app_threads::encode_at_levels(GetParam(), levels, 4, 300, streams);
    if (HasFatalFailure())
        return;
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(streams[0] == streams[i]) << "run " << i << " (--lp " << levels[i] << ") differs from --lp 1";
}

const ThreadsCase kEveryLevelCases[] = {
    {"Preset4At720p", "niklas_1280_720_30.y4m", "--preset 4 -n 5"},
    {"Preset5Vbr", "park_joy_90p_8_420.y4m", "--preset 5 -n 20 --rc 1 --tbr 300"},
    {"Preset5At480p", "niklas_640_480_30.yuv", "-w 640 -h 480 --preset 5 -n 12"},
    {"Preset5At480pOnePicture", "niklas_640_480_30.yuv",
     "-w 640 -h 480 --preset 5 -n 1 --enable-restoration 0 --enable-cdef 0"},
    // Variance segments, where the light second pass decides blocks: each must
    // take its own segment, not the one its thread's record held.
    {"Preset8VarianceSegments", "kirland_640_480_30.yuv", "-w 640 -h 480 --preset 8 -n 6 --aq-mode 1"},
};

INSTANTIATE_TEST_SUITE_P(RyxAv1, AppThreadsEveryLevelTest, ::testing::ValuesIn(kEveryLevelCases),
                         app_threads::case_name);

} // namespace
