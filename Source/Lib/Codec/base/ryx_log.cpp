#include "base/ryx_log.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/test_seams.h"

namespace {

// The threshold is 0 until the first handle configures it: only fatal and
// untagged level -1 messages appear before that.
std::atomic<int> g_threshold{0};
std::mutex       g_mutex; // guards the destination and keeps a prefix with its message
FILE            *g_stream = nullptr;

const char *level_name(int level) {
    switch (level) {
    case RYX_LOG_FATAL: return "fatal";
    case RYX_LOG_ERROR: return "error";
    case RYX_LOG_WARN: return "warn";
    case RYX_LOG_INFO: return "info";
    case RYX_LOG_DEBUG: return "debug";
    default: return "unknown";
    }
}

// A level from the environment: a whole decimal number, else the default.
int parse_level(const char *text) {
    if (!text)
        return RYX_LOG_DEFAULT_LEVEL;
    errno       = 0;
    char *end   = nullptr;
    long  value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return RYX_LOG_DEFAULT_LEVEL;
    return (int)value;
}

} // namespace

extern "C" void log_message(int level, const char *tag, const char *format, ...) {
    if (level > g_threshold.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_stream)
        g_stream = stderr;
    if (tag)
        fprintf(g_stream, "%s[%s]: ", tag, level_name(level));
    va_list args;
    va_start(args, format);
    vfprintf(g_stream, format, args);
    va_end(args);
    fflush(g_stream);
}

extern "C" void log_set_level(int level) { g_threshold.store(level, std::memory_order_relaxed); }

extern "C" int log_get_level(void) { return g_threshold.load(std::memory_order_relaxed); }

extern "C" void log_set_file(const char *path) {
    if (!path)
        return;
    FILE *f = fopen(path, "w+");
    if (!f)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stream = f;
}

extern "C" void log_configure(void) {
    log_set_level(parse_level(getenv("RYX_LOG")));
    // The file is opened at most once per process and never closed; the test
    // and the open share one lock, so that two handles created at once do not
    // both open it.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_stream)
        return;
    const char *path = getenv("RYX_LOG_FILE");
    if (path)
        g_stream = fopen(path, "w+");
}

extern "C" void log_alloc_failure(const char *source_file, int line) {
    // Reports the path from the source root, without build prefix or
    // extension; inside an area of the library (Source/Lib/<area>/) the
    // folders below the area are left out, so reports do not change when a
    // file moves between the area's folders. Nothing here allocates: the
    // memory has just run out.
    const char *path = source_file ? source_file : "";
    for (const char *p = strstr(path, "Source/"); p; p = strstr(p + 1, "Source/")) path = p;
    const char *slash = strrchr(path, '/');
    const char *dot   = strrchr(path, '.');
    size_t      len   = strlen(path);
    if (dot && (!slash || dot > slash))
        len = (size_t)(dot - path);
    size_t      area_len = 0; // "Source/Lib/<area>/"
    const char *lib      = "Source/Lib/";
    if (strncmp(path, lib, strlen(lib)) == 0) {
        const char *area_end = strchr(path + strlen(lib), '/');
        if (area_end && area_end < slash)
            area_len = (size_t)(area_end + 1 - path);
    }
    if (area_len) {
        const char *stem = slash + 1;
        log_message(RYX_LOG_FATAL, "RyxMalloc", "allocate memory failed, at %.*s%.*s:%d\n", (int)area_len, path,
                    (int)(len - (size_t)(stem - path)), stem, line);
    } else {
        log_message(RYX_LOG_FATAL, "RyxMalloc", "allocate memory failed, at %.*s:%d\n", (int)len, path, line);
    }
}

extern "C" FILE *log_stream(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stream;
}

extern "C" void assert_message(int condition, const char *text) {
    if (!condition)
        log_message(RYX_LOG_ERROR, RYX_LOG_TAG, "\n %s \n", text);
}

extern "C" void log_set_stream(FILE *stream) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stream = stream;
}
