/* Encodes a clip with the command-line encoder at several levels of
 * parallelism (or several values of another option), for the tests that
 * require the streams to be equal. */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace app_threads {

struct ThreadsCase {
    const char *name;
    const char *clip;
    const char *options;
};

inline void PrintTo(const ThreadsCase &c, std::ostream *os) { *os << c.name; }

inline std::string case_name(const ::testing::TestParamInfo<ThreadsCase> &i) { return std::string(i.param.name); }

inline std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

/* streams[i] = the IVF file the encoder writes with `option values[i]`
 * (and recons[i] its reconstruction, when recons is not null), each encode
 * limited to timeout_s seconds. */
inline void encode_with_each(const ThreadsCase &c, const char *option, const char *const *values, int count,
                             int timeout_s, std::string *streams, std::string *recons = nullptr) {
    const char *path = getenv("RYX_AV1_TEST_VECTOR_PATH");
    ASSERT_NE(path, nullptr) << "RYX_AV1_TEST_VECTOR_PATH names the generated vectors";
    char dir[] = "/tmp/ryx_threads_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string d = dir;
    for (int i = 0; i < count; ++i) {
        const std::string out   = d + "/run" + std::to_string(i) + ".ivf";
        const std::string recon = d + "/run" + std::to_string(i) + ".yuv";
        const std::string cmd   = "timeout " + std::to_string(timeout_s) + " " RYX_ENC_APP " -i " + path + "/" +
                                c.clip + " " + c.options + " " + option + " " + values[i] + " -b " + out +
                                (recons ? " -o " + recon : std::string()) + " --no-progress 2>/dev/null";
        ASSERT_EQ(0, system(cmd.c_str())) << cmd;
        streams[i] = read_all(out);
        ASSERT_FALSE(streams[i].empty()) << cmd;
        if (recons) {
            recons[i] = read_all(recon);
            ASSERT_FALSE(recons[i].empty()) << cmd;
        }
    }
    if (system(("rm -rf " + d).c_str())) {
    }
}

/* streams[i] = the IVF file the encoder writes at --lp levels[i]. */
inline void encode_at_levels(const ThreadsCase &c, const char *const *levels, int count, int timeout_s,
                             std::string *streams) {
    encode_with_each(c, "--lp", levels, count, timeout_s, streams);
}

} // namespace app_threads
