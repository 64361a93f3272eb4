/*
 * Per-test seeds of the local 15-bit sequence: the hash of the test's full
 * name, the environment override and the reseeding before every test.
 */
#include <stdlib.h>

#include <string>

#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

TEST(TestSeedTest, NameHashIsFnv1a) {
    // Published 32-bit FNV-1a values.
    EXPECT_EQ(ryx_test_seed_from_name(""), 0x811c9dc5u);
    EXPECT_EQ(ryx_test_seed_from_name("a"), 0xe40c292cu);
    EXPECT_EQ(ryx_test_seed_from_name("foobar"), 0xbf9cf968u);
    // Parameterised names differ in their index only.
    EXPECT_NE(ryx_test_seed_from_name("TX/AV1FwdTxfm2dTest.run_fwd_accuracy_check/0"),
              ryx_test_seed_from_name("TX/AV1FwdTxfm2dTest.run_fwd_accuracy_check/1"));
}

TEST(TestSeedTest, OverrideParsing) {
    const struct {
        const char *text;
        int         result;
        uint32_t    seed;
    } cases[] = {
        {"0", 1, 0},          {"123", 1, 123},   {"010", 1, 10}, {"4294967295", 1, 0xFFFFFFFFu},
        {"0x1F", 1, 31},      {"0XfFfFfFfF", 1, 0xFFFFFFFFu},
        {"4294967296", -1, 7}, {"0x100000000", -1, 7}, {"-1", -1, 7}, {"+1", -1, 7}, {" 5", -1, 7},
        {"5 ", -1, 7},        {"12ab", -1, 7},   {"", -1, 7},    {"0x", -1, 7},  {"x1", -1, 7},
    };
    for (const auto &c : cases) {
        uint32_t seed = 7;
        EXPECT_EQ(ryx_test_parse_seed(c.text, &seed), c.result) << "\"" << c.text << "\"";
        EXPECT_EQ(seed, c.seed) << "\"" << c.text << "\"";
    }
    uint32_t seed = 7;
    EXPECT_EQ(ryx_test_parse_seed(nullptr, &seed), 0);
    EXPECT_EQ(seed, 7u);
    const uint32_t forced = 99;
    EXPECT_EQ(ryx_test_seed_of_test("Any.Name", &forced), 99u);
    EXPECT_EQ(ryx_test_seed_of_test("foobar", nullptr), 0xbf9cf968u);
}

/* Every test starts the sequence from its own seed, whatever ran before: the
 * first draws are those of the linear congruential step from the hash of
 * this test's name (or from the override). */
TEST(TestSeedTest, SequenceStartsFromTheTestsSeed) {
    const int first = ryx_test_rand(), second = ryx_test_rand();
    uint32_t  state = 0;
    if (ryx_test_parse_seed(getenv(RYX_TEST_SEED_ENV), &state) <= 0)
        state = 0xf07676bfu; // FNV-1a of "TestSeedTest.SequenceStartsFromTheTestsSeed"
    EXPECT_EQ(ryx_test_seed_from_name("TestSeedTest.SequenceStartsFromTheTestsSeed"), 0xf07676bfu);
    state = state * 1103515245u + 12345u;
    EXPECT_EQ(first, (int)((state >> 16) & 0x7FFF));
    state = state * 1103515245u + 12345u;
    EXPECT_EQ(second, (int)((state >> 16) & 0x7FFF));
}

} // namespace
