/*
 * Hands the usable CPU flags to the test filter, then runs GoogleTest.
 */
#include "cpu_flags.h"
#include "gtest/gtest.h"
#include "isa_filter.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    exclude_missing_isa_tests(get_cpu_flags_to_use());
    return RUN_ALL_TESTS();
}
