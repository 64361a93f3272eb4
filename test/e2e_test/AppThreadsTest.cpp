/*
 * The stream may not depend on the number of threads: the command-line
 * encoder codes a natural clip at one thread per stage and at several, long
 * enough that every thread's mode-decision context has coded other pictures
 * before.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct ThreadsCase {
    const char *name;
    const char *clip;
    const char *options;
};

void PrintTo(const ThreadsCase &c, std::ostream *os) { *os << c.name; }

class AppThreadsTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(AppThreadsTest, OneAndSeveralThreadsGiveTheSameStream) {
    const ThreadsCase &c    = GetParam();
    const char        *path = getenv("RYX_AV1_TEST_VECTOR_PATH");
    ASSERT_NE(path, nullptr) << "RYX_AV1_TEST_VECTOR_PATH names the generated vectors";
    char dir[] = "/tmp/ryx_threads_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string d = dir;
    std::string       streams[2];
    const char *const levels[2] = {"1", "4"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = d + "/lp" + levels[i] + ".ivf";
        const std::string cmd = std::string("timeout 120 " RYX_ENC_APP " -i ") + path + "/" + c.clip + " " +
                                c.options + " --lp " + levels[i] + " -b " + out + " --no-progress 2>/dev/null";
        ASSERT_EQ(0, system(cmd.c_str())) << cmd;
        streams[i] = read_all(out);
        ASSERT_FALSE(streams[i].empty()) << cmd;
    }
    EXPECT_TRUE(streams[0] == streams[1]) << "the stream at --lp 4 differs from the one at --lp 1";
    if (system(("rm -rf " + d).c_str())) {
    }
}

const ThreadsCase kCases[] = {
    {"Preset12", "park_joy_90p_8_420.y4m", "--preset 12 -n 60"},
    {"Preset9", "park_joy_90p_8_420.y4m", "--preset 9 -n 60"},
    {"Preset10Bit10", "park_joy_90p_10_420.y4m", "--preset 10 -n 60"},
};

INSTANTIATE_TEST_SUITE_P(RyxAv1, AppThreadsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ThreadsCase> &i) { return std::string(i.param.name); });

} // namespace
