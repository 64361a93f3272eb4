/*
 * Joins the version macros into one string literal at compile time and logs it with the compiler,
 * pointer width and build time.
 */
#include "RyxAv1Enc.h"
#include "base/ryx_log.h"

// The # operator quotes its argument unexpanded, so RYX_STR expands the macro first and RYX_STR2
// quotes the resulting value.
#define RYX_STR2(x) #x
#define RYX_STR(x) RYX_STR2(x)

#if defined(__clang__)
#define RYX_COMPILER "Clang " __clang_version__
#elif defined(__GNUC__)
#define RYX_COMPILER "GCC " __VERSION__
#else
#define RYX_COMPILER "unknown compiler"
#endif

extern "C" const char *ryx_av1_get_version(void) {
    return "v" RYX_STR(RYX_AV1_VERSION_MAJOR) "." RYX_STR(RYX_AV1_VERSION_MINOR) "." RYX_STR(RYX_AV1_VERSION_PATCH);
}

extern "C" void ryx_av1_print_version(void) {
    RYX_LOG_INF("-------------------------------------------\n");
    RYX_LOG_INF("RYX [version]:\tRYX-AV1 Encoder Lib %s\n", ryx_av1_get_version());
    RYX_LOG_INF("RYX [build]  :\t%s %zu bit\n", RYX_COMPILER, sizeof(void *) * 8);
    RYX_LOG_INF("LIB Build date: %s %s\n", __DATE__, __TIME__);
    RYX_LOG_INF("-------------------------------------------\n");
}
