/*
 * Runs the GoogleTest program with a reproducible seed for each test. main reads an optional
 * override from the environment and hands it to a listener, which reseeds the shared sequence as
 * each test starts and prints the seed if the test fails. Setting the variable to the printed
 * number replays that test's data.
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "dsp/cpu_flags.h"
#include "gtest/gtest.h"
#include "kernels/isa_filter.h"
#include "support/test_buffer_utils.h"

namespace {

/* Reseeds the local 15-bit sequence before every test from the test's full
 * name (or the override), and names the seed when the test fails. */
class TestSeedListener : public ::testing::EmptyTestEventListener {
  public:
    // The flag is kept apart from the value because 0 is a valid override.
    explicit TestSeedListener(const uint32_t *override_seed)
        : has_override_(override_seed != nullptr), override_(override_seed ? *override_seed : 0) {}

    void OnTestStart(const ::testing::TestInfo &info) override {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        // Kept in seed_ so that OnTestEnd can report it.
        seed_                  = ryx_test_seed_of_test(name.c_str(), has_override_ ? &override_ : nullptr);
        ryx_test_srand(seed_);
    }

    void OnTestEnd(const ::testing::TestInfo &info) override {
        if (info.result()->Failed())
            printf("[   SEED   ] %s.%s ran with %s=%u%s\n", info.test_suite_name(), info.name(), RYX_TEST_SEED_ENV,
                   seed_, has_override_ ? " (the override)" : "");
    }

  private:
    bool     has_override_;
    uint32_t override_;
    uint32_t seed_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    uint32_t    override_seed = 0;
    const char *text          = getenv(RYX_TEST_SEED_ENV);
    const int   parsed        = ryx_test_parse_seed(text, &override_seed);
    // Stops before running anything, since a mistyped seed would otherwise silently run different
    // data. An unset variable parses as 0 and selects the name hashes.
    if (parsed < 0) {
        fprintf(stderr, "%s=\"%s\" is not a 32-bit unsigned number\n", RYX_TEST_SEED_ENV, text);
        return 1;
    }
    // The listener list owns the listener.
    testing::UnitTest::GetInstance()->listeners().Append(new TestSeedListener(parsed > 0 ? &override_seed : nullptr));
    exclude_missing_isa_tests(get_cpu_flags_to_use());
    return RUN_ALL_TESTS();
}
