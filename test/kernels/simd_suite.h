/*
 * googletest suites over the tables of simd_harness.h: one suite per family
 * and level, one test per kernel of the table at that level.
 *
 *     RYX_SIMD_SUITE(PixelUtils, SSE2, pixel_utils_table)
 *
 * makes "PixelUtilsSSE2.MatchesScalar/<kernel>". The level token is a
 * simd_test::Level name; it names the suite for the instruction-set filter
 * (which skips the suites of a level the processor lacks) and picks the rows.
 */
#ifndef RYX_TEST_SIMD_SUITE_H
#define RYX_TEST_SIMD_SUITE_H

#include <ctype.h>

#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/test_buffer_utils.h"

namespace simd_test {

/* The fixture of one level: the level is a required parameter. */
template <Level L> class SimdSuite : public ::testing::TestWithParam<SimdCase> {
  protected:
    void check(const SimdCase &c) {
        ASSERT_EQ(c.level(), L) << c.name() << " is a row of another level";
        // The filter normally keeps such tests from running at all.
        if (!cpu_has_level(L))
            GTEST_SKIP() << "the processor lacks " << level_name(L);
        // The entry reseeds the test sequence from the test's name.
        const uint32_t seed = (uint32_t)ryx_test_rand() << 17 ^ (uint32_t)ryx_test_rand() << 2 ^ (uint32_t)ryx_test_rand();
        const std::string failure = run_case(c, seed);
        EXPECT_EQ(failure, "");
    }
};

/* googletest names the parameter of a failing test with this. */
inline void PrintTo(const SimdCase &c, std::ostream *os) { *os << c.name() << " (" << level_name(c.level()) << ")"; }

inline std::string case_test_name(const ::testing::TestParamInfo<SimdCase> &info) {
    std::string n = info.param.name();
    for (char &ch : n)
        if (!isalnum((unsigned char)ch))
            ch = '_';
    return n;
}

} // namespace simd_test

#define RYX_SIMD_SUITE(Family, LEVEL, table)                                                                   \
    class Family##LEVEL : public ::simd_test::SimdSuite<::simd_test::Level::LEVEL> {};                        \
    TEST_P(Family##LEVEL, MatchesScalar) { check(GetParam()); }                                                \
    INSTANTIATE_TEST_SUITE_P(, Family##LEVEL,                                                                  \
                             ::testing::ValuesIn(::simd_test::at_level(table(), ::simd_test::Level::LEVEL)), \
                             ::simd_test::case_test_name)

#endif
