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

} // namespace
