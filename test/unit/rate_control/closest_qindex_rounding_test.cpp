/*
 * The model's qindex for a bits-per-MB target rounds to the nearer of the two
 * qindexes around the target: the first qindex at or under the target, or the
 * one below it when that one's bits are strictly closer (a tie keeps the
 * first). Bits per MB worked from the inter enumerator 1,000,000 and the AC
 * quantizer step / 4 at 8 bits.
 */
#include <gtest/gtest.h>

#include "common/av1_tables.h"
#include "rate_control/rc_common.h"

namespace {

int64_t bits(int32_t q) { return (int64_t)(1000000.0 / (Ac_Qlookup[0][q] / 4.0)); }

TEST(ClosestQindexRounding, NearerOfTheTwoQindexesAroundTheTarget) {
    for (int32_t q : {41, 61, 100, 180}) { // gaps of 1773, 878 (even: a tie exists), 649 and 169 bits
        const int64_t above = bits(q - 1), at = bits(q); // above > target >= at
        ASSERT_GT(above - at, 4) << q;
        const int64_t mid = (above + at) / 2; // closer to q's bits, or halfway
        const struct {
            int64_t target;
            int32_t expect;
        } cases[] = {
            {at, q},            // exactly q's bits
            {at + 1, q},        // one bit over q's
            {mid, q},           // halfway (even gap) or nearer q: a tie keeps q
            {mid + 1, q - 1},   // past halfway: nearer q - 1's bits
            {above - 1, q - 1}, // one bit under q - 1's
        };
        for (const auto &c : cases)
            EXPECT_EQ(find_closest_qindex(c.target, 1, 1.0, 8, 0, 0, 0, 255), c.expect) << q << " " << c.target;
        // At the lower bound there is no qindex below to round to.
        EXPECT_EQ(find_closest_qindex(above - 1, 1, 1.0, 8, 0, 0, q, 255), q) << q;
    }
    // Over every qindex's bits: the lowest; under every one: hi itself.
    EXPECT_EQ(find_closest_qindex(bits(0) + 1000, 1, 1.0, 8, 0, 0, 0, 255), 0);
    EXPECT_EQ(find_closest_qindex(0, 1, 1.0, 8, 0, 0, 0, 255), 255);
}

} // namespace
