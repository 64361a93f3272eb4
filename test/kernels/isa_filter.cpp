/*
 * Edits GoogleTest's global filter flag by appending patterns to its negative part, so a call
 * matters only before RUN_ALL_TESTS.
 */
#include "kernels/isa_filter.h"

#include <string>

#include "gtest/gtest.h"

void exclude_isa_tests(const char *name) {
    std::string filter = GTEST_FLAG_GET(filter);
    // A filter takes one '-' only, so a later call just appends.
    if (filter.find('-') == std::string::npos)
        filter += '-';
    // The follow character keeps "SSE" from matching names with SSE2 or SSE4_1.
    for (char follow : {'.', '/', '_'}) {
        filter += ":*";
        filter += name;
        filter += follow;
        filter += '*';
    }
    GTEST_FLAG_SET(filter, filter);
}

void exclude_missing_isa_tests(uint64_t flags) {
    static const struct {
        const char *name;
        uint64_t    bit;
    } sets[] = {{"MMX", 0x1},      {"SSE", 0x2},   {"SSE2", 0x4},   {"SSE3", 0x8},
                {"SSSE3", 0x10},   {"SSE4_1", 0x20}, {"SSE4_2", 0x40}, {"AVX", 0x80},
                {"AVX2", 0x100},   {"AVX512", 0x200}, {"AVX512ICL", 0x10000}};
    for (const auto &s : sets)
        if (!(flags & s.bit))
            exclude_isa_tests(s.name);
}
