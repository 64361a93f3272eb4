/*
 * Checks the logger by comparing the exact text it writes. The fixture tests share one process, so
 * each redirects the stream to a temporary file and puts stream and level back afterwards. The
 * death tests run in children, because they need a logger that has not yet chosen its destination;
 * GoogleTest matches a child's standard error against a pattern. Allocation reports are also made
 * with operator new failing, to show that they need no memory.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "base/ryx_log.h"
#include "base/test_seams.h"
#include "support/sanitizer_build.h"

// While set, every operator new on this thread fails: shows the code paths
// that must report without allocating. Other calls go to the usual operator.
// Clang links ThreadSanitizer's own operator new statically into the program,
// where a second definition cannot stand; that build leaves the check out.
#if defined(__clang__) && defined(RYX_TEST_THREAD_SANITIZER)
#define RYX_TEST_KEEPS_OPERATOR_NEW 1
#endif
thread_local bool t_fail_new = false;

#ifndef RYX_TEST_KEEPS_OPERATOR_NEW
void *operator new(std::size_t size) {
    using New              = void *(*)(std::size_t);
    // _Znwm is the mangled name of operator new(unsigned long). RTLD_NEXT skips the definition in
    // this program, which would otherwise call itself without end.
    static const New usual = reinterpret_cast<New>(dlsym(RTLD_NEXT, "_Znwm"));
    if (t_fail_new || !usual)
        throw std::bad_alloc();
    return usual(size);
}
#endif

namespace {

// Routes the logger to a temporary file and reads back what was written.
class LoggerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_level_ = log_get_level();
        file_        = tmpfile();
        ASSERT_NE(file_, nullptr);
        log_set_stream(file_);
    }
    // The logger goes back to stderr before the file is closed, so it is not left holding a closed
    // stream. RYX_LOG is removed because the threshold test ends with it set.
    void TearDown() override {
        log_set_stream(stderr);
        fclose(file_);
        log_set_level(saved_level_);
        unsetenv("RYX_LOG");
    }
    // Returns the whole file from its start, whatever was read before. The flush is needed between
    // writing and reading the same stream; callers that go on writing seek to the end first.
    std::string output() {
        fflush(file_);
        rewind(file_);
        std::string s;
        int         c;
        while ((c = fgetc(file_)) != EOF) s += (char)c;
        return s;
    }
    void emit_all_levels() {
        for (int level = RYX_LOG_FATAL; level <= RYX_LOG_DEBUG; ++level)
            log_message(level, RYX_LOG_TAG, "L%d\n", level);
        // Expected at every threshold, even 0, and without a prefix because the tag is null.
        log_message(RYX_LOG_ALL, nullptr, "always\n");
    }
    FILE *file_        = nullptr;
    int   saved_level_ = 0;
};

TEST_F(LoggerTest, ThresholdFromEnvironment) {
    const struct {
        const char *env; // nullptr: unset
        const char *expected;
    } cases[] = {
        {nullptr, "Ryx[fatal]: L0\nRyx[error]: L1\nRyx[warn]: L2\nRyx[info]: L3\nalways\n"},
        {"0", "Ryx[fatal]: L0\nalways\n"},
        {"4", "Ryx[fatal]: L0\nRyx[error]: L1\nRyx[warn]: L2\nRyx[info]: L3\nRyx[debug]: L4\nalways\n"},
        // Not a number: the default level, not fatal-only.
        {"verbose", "Ryx[fatal]: L0\nRyx[error]: L1\nRyx[warn]: L2\nRyx[info]: L3\nalways\n"},
        {"2x", "Ryx[fatal]: L0\nRyx[error]: L1\nRyx[warn]: L2\nRyx[info]: L3\nalways\n"},
    };
    for (const auto &c : cases) {
        if (c.env)
            setenv("RYX_LOG", c.env, 1);
        else
            unsetenv("RYX_LOG");
        // The loop relies on each call reading RYX_LOG again while the stream set in SetUp stays
        // in place.
        log_configure();
        // The file keeps growing over the cases, so the offset before a case marks where its own
        // text begins in output().
        long start = ftell(file_);
        emit_all_levels();
        EXPECT_EQ(output().substr(start), c.expected) << (c.env ? c.env : "(unset)");
        fseek(file_, 0, SEEK_END);
    }
}

TEST_F(LoggerTest, PrefixUnknownLevelAndNullTag) {
    // Threshold 9 lets level 7 through; that level has no name, so the prefix reads "unknown".
    log_set_level(9);
    log_message(7, "Tag", "x=%d\n", 5);
    log_message(RYX_LOG_INFO, nullptr, "bare\n");
    EXPECT_EQ(output(), "Tag[unknown]: x=5\nbare\n");
}

TEST_F(LoggerTest, AllocFailureAndAssert) {
    log_set_level(RYX_LOG_INFO);
    log_alloc_failure("/build/x/Source/Lib/Codec/sys_resource_manager.cpp", 42);
    // A nonzero condition holds and must print nothing; only the 0 below produces a message.
    assert_message(1, "not shown");
    assert_message(0, "shown");
    EXPECT_EQ(output(), "RyxMalloc[fatal]: allocate memory failed, at Source/Lib/Codec/sys_resource_manager:42\n"
                        "Ryx[error]: \n shown \n");
}

// Reports name the area and the file's stem: moving a file between the
// folders of an area leaves what users and scripts match on unchanged.
TEST_F(LoggerTest, AllocFailureNamesTheAreaAndTheStemWhateverTheFolder) {
    struct Case {
        const char *file;
        const char *expected;
    };
    // What precedes "Source/" is dropped, as are the folders between area and file. Only the last
    // extension goes, so aom.inc.h becomes aom.inc. A name without extension stays whole, and a
    // path ending in a slash gives an empty stem.
    const Case cases[] = {
        {"/b/Source/Lib/Codec/picture/pcs.cpp", "Source/Lib/Codec/pcs:1"},
        {"Source/Lib/Codec/mode_decision/light/md_light_first_pass.cpp", "Source/Lib/Codec/md_light_first_pass:1"},
        {"/x/Source/Lib/Codec/pcs.cpp", "Source/Lib/Codec/pcs:1"},
        {"/x/Source/Lib/ASM_AVX2/dsp/sad_avx2.cpp", "Source/Lib/ASM_AVX2/sad_avx2:1"},
        {"/x/Source/Lib/Globals/enc_handle.cpp", "Source/Lib/Globals/enc_handle:1"},
        {"/x/Source/App/app_main.cpp", "Source/App/app_main:1"},
        {"/x/Source/Lib/Codec/dsp/rtcd/aom.inc.h", "Source/Lib/Codec/aom.inc:1"},
        {"Source/Lib/Codec/src_ops_process", "Source/Lib/Codec/src_ops_process:1"},
        {"Source/Lib/", "Source/Lib/:1"},
    };
    log_set_level(RYX_LOG_INFO);
    for (const Case &c : cases) {
        const long start = ftell(file_);
        log_alloc_failure(c.file, 1);
        EXPECT_EQ(output().substr((size_t)start),
                  std::string("RyxMalloc[fatal]: allocate memory failed, at ") + c.expected + "\n")
            << c.file;
        fseek(file_, 0, SEEK_END);
    }
}

// The report of a failed allocation is made when memory has run out: it
// must not need any itself (the source path is longer than a short string).
TEST_F(LoggerTest, AllocFailureReportAllocatesNothing) {
#ifdef RYX_TEST_KEEPS_OPERATOR_NEW
    GTEST_SKIP() << "operator new cannot be replaced in this build";
#else
    log_set_level(RYX_LOG_INFO);
    const char *path = "/home/builder/checkouts/long-directory-name/Source/Lib/Globals/enc_settings.cpp";
    // The flag is up only around the reports: output() builds a std::string and would fail too.
    // The path is a plain character pointer for the same reason.
    t_fail_new       = true;
    bool threw       = false;
    // Catching the exception here makes sure the flag is cleared below, before the assertions and
    // the rest of the program need memory again.
    try {
        log_alloc_failure(path, 369);
        log_alloc_failure("no-root.cpp", 7);
        log_alloc_failure(nullptr, 8);
        // The dot belongs to a folder, not to the file name, so nothing may be cut off: the report
        // must read Source/a.b/c.
        log_alloc_failure("Source/a.b/c", 9);
    } catch (const std::bad_alloc &) {
        threw = true;
    }
    t_fail_new = false;
    EXPECT_FALSE(threw);
    EXPECT_EQ(output(), "RyxMalloc[fatal]: allocate memory failed, at Source/Lib/Globals/enc_settings:369\n"
                        "RyxMalloc[fatal]: allocate memory failed, at no-root:7\n"
                        "RyxMalloc[fatal]: allocate memory failed, at :8\n"
                        "RyxMalloc[fatal]: allocate memory failed, at Source/a.b/c:9\n");
#endif
}

// Eight threads write 200 lines each. A message broken up by another would fail the pattern or
// change the line count, which must come to 1600. The order of lines between threads is left open.
TEST_F(LoggerTest, ConcurrentMessagesStayWhole) {
    log_set_level(RYX_LOG_INFO);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) log_message(RYX_LOG_INFO, RYX_LOG_TAG, "thread %d line %d\n", t, i);
        });
    for (auto &th : threads) th.join();
    std::string out = output();
    size_t      lines = 0, pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = out.substr(pos, end - pos);
        int         t, i;
        ASSERT_EQ(sscanf(line.c_str(), "Ryx[info]: thread %d line %d", &t, &i), 2) << line;
        ++lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, 8u * 200u);
}

// The destination is chosen once per process, so these run in child
// processes; each child reports what its log file holds on standard error.
void print_file_to_stderr(const char *path) {
    // A file that cannot be opened prints the same "[file:]" as an empty one. The brackets make an
    // empty file visible to the pattern.
    FILE *f = fopen(path, "r");
    int   c;
    fprintf(stderr, "[file:");
    while (f && (c = fgetc(f)) != EOF) fputc(c, stderr);
    fprintf(stderr, "]\n");
    if (f)
        fclose(f);
    unlink(path);
}

// mkstemp fills in the X characters in place and creates the file, empty. Only the name is wanted,
// so the descriptor is closed and the logger opens the path itself.
std::string temp_path() {
    char path[] = "/tmp/ryx_log_XXXXXX";
    int  fd     = mkstemp(path);
    if (fd >= 0)
        close(fd);
    return path;
}

TEST(LoggerDeathTest, FirstMessageChoosesStandardErrorForGood) {
    // The threadsafe style runs the test program anew for the child, so nothing logged earlier in
    // this process affects it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the stream cleared, the first message settles on standard error. Naming a file and
    // configuring afterwards must change nothing: "late" follows "early" there and the file stays
    // empty.
    EXPECT_EXIT(
        {
            const std::string path = temp_path();
            log_set_stream(nullptr);
            log_set_level(RYX_LOG_INFO);
            log_message(RYX_LOG_FATAL, RYX_LOG_TAG, "early\n");
            setenv("RYX_LOG_FILE", path.c_str(), 1);
            log_configure();
            log_message(RYX_LOG_ERROR, RYX_LOG_TAG, "late\n");
            print_file_to_stderr(path.c_str());
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^Ryx\\[fatal\\]: early\nRyx\\[error\\]: late\n\\[file:\\]\n$");
}

// Open descriptors of this process that name `path`.
int descriptors_open_on(const std::string &path) {
    int  count = 0;
    DIR *dir   = opendir("/proc/self/fd");
    // Without the listing the result is -1; the caller's maximum then stays 0 and its expected "1"
    // does not match.
    if (!dir)
        return -1;
    for (struct dirent *e; (e = readdir(dir)) != nullptr;) {
        char          target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminating zero, so the length n bounds the string. Entries that are
        // not links, such as "." and "..", return -1 and are passed over.
        const ssize_t n        = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, (size_t)n) == path)
            ++count;
    }
    closedir(dir);
    return count;
}

// Handles created at the same moment configure the log together: the file
// is opened once, not once per handle with all but one stream lost.
TEST(LoggerDeathTest, ConcurrentConfigurationOpensTheFileOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string path = temp_path();
            setenv("RYX_LOG_FILE", path.c_str(), 1);
            int most = 0;
            for (int round = 0; round < 20; ++round) {
                // A null stream makes the logger choose its destination again, so every round
                // repeats the race.
                log_set_stream(nullptr);
                std::atomic<int>         ready{0};
                std::vector<std::thread> threads;
                for (int t = 0; t < 8; ++t)
                    threads.emplace_back([&ready] {
                        ready.fetch_add(1);
                        // Spinning until all eight threads have arrived makes their calls to
                        // log_configure overlap as closely as possible.
                        while (ready.load() < 8) {
                        }
                        log_configure();
                    });
                for (auto &t : threads) t.join();
                // Counted after the joins and before the close. If two threads had each opened the
                // file, both descriptors would show here, and the lost one would still show in
                // later rounds. The final maximum must be exactly 1, since 0 would mean that the
                // file was not opened at all.
                const int open = descriptors_open_on(path);
                most           = open > most ? open : most;
                if (log_stream() && log_stream() != stderr)
                    fclose(log_stream());
                // Cleared again so that the logger does not keep the stream just closed.
                log_set_stream(nullptr);
            }
            fprintf(stderr, "[most open: %d]\n", most);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[most open: 1\\]\n$");
}

TEST(LoggerDeathTest, LogFileAndUncreatableFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With RYX_LOG unset the default level passes info and holds back debug. The file is read
    // through a second handle while the logger still has its own open, so the match also needs the
    // message to have left the logger's buffer.
    EXPECT_EXIT(
        {
            const std::string path = temp_path();
            log_set_stream(nullptr);
            setenv("RYX_LOG_FILE", path.c_str(), 1);
            unsetenv("RYX_LOG");
            log_configure();
            log_message(RYX_LOG_INFO, RYX_LOG_TAG, "to file\n");
            log_message(RYX_LOG_DEBUG, RYX_LOG_TAG, "not written\n");
            print_file_to_stderr(path.c_str());
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^\\[file:Ryx\\[info\\]: to file\n\\]\n$");
    // The folder does not exist, so the file cannot be created and the message must reach standard
    // error instead of being lost.
    EXPECT_EXIT(
        {
            log_set_stream(nullptr);
            setenv("RYX_LOG_FILE", "/nonexistent-dir/log.txt", 1);
            log_configure();
            log_message(RYX_LOG_WARN, RYX_LOG_TAG, "on stderr\n");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^Ryx\\[warn\\]: on stderr\n$");
}

} // namespace
