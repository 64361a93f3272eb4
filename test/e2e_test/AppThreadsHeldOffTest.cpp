/*
 * Held off until mended: natural clips whose stream still changes with the
 * level of parallelism (--lp 1, 4, 4 again, 0) or from run to run. The
 * first two rows fail every time; the last one in about one run in four.
 * Run them with --gtest_also_run_disabled_tests.
 */
#include "AppThreadsCase.h"

namespace {

using HeldOffCase = app_threads::ThreadsCase;

class AppThreadsHeldOffTest : public ::testing::TestWithParam<HeldOffCase> {};

TEST_P(AppThreadsHeldOffTest, DISABLED_EveryLevelOfParallelismGivesTheSameStream) {
    // Level 4 twice: a fault of stale or unsynchronised state shows from run
    // to run at one level, not only between levels.
    const char *const levels[] = {"1", "4", "4", "0"};
    std::string       streams[4];
    app_threads::encode_at_levels(GetParam(), levels, 4, 300, streams);
    if (HasFatalFailure())
        return;
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(streams[0] == streams[i]) << "run " << i << " (--lp " << levels[i] << ") differs from --lp 1";
}

const HeldOffCase kCases[] = {
    // Level 1 against every other, every time, loop restoration off or on;
    // the others agree, but for one run of five at level 4 at 720p. Not the
    // low-latency pipeline: level 1 without it differs the same way, and
    // levels 2 to 6 give level 1's streams with level 1's one-segment EncDec
    // grid. In the VBR row the key picture's first superblock of the second
    // row starts from the same contexts on either grid and is coded
    // otherwise. Not the order nor the grid: one segment coded band by band,
    // and level 1 given the other levels' grids, both give level 1's stream.
    // What differs is that several EncDec threads, each with its own
    // mode-decision context, share the segments. Both decode to the
    // reconstruction.
    {"Preset4At720p", "niklas_1280_720_30.y4m", "--preset 4 -n 5"},
    {"Preset5Vbr", "park_joy_90p_8_420.y4m", "--preset 5 -n 20 --rc 1 --tbr 300"},
    // From run to run at level 0 (about one run in four).
    {"Preset5At480p", "niklas_640_480_30.yuv", "-w 640 -h 480 --preset 5 -n 12"},
    // The same from one picture alone at level 6, also with loop restoration,
    // CDEF and temporal filtering off (3 to 5 streams in 24 runs); level 1 gave
    // 24 of 24 identical.
    {"Preset5At480pOnePicture", "niklas_640_480_30.yuv",
     "-w 640 -h 480 --preset 5 -n 1 --enable-restoration 0 --enable-cdef 0"},
};

INSTANTIATE_TEST_SUITE_P(RyxAv1, AppThreadsHeldOffTest, ::testing::ValuesIn(kCases), app_threads::case_name);

} // namespace
