/* The symbol writer's binary codes, bit by bit as the AV1 symbol decoder
 * reads them, and its CDF adaptation. */
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "support/av1_header_parser.h"
#include "support/av1_symbol_decoder.h"
#include "entropy/entropy_coding.h"
#include "gtest/gtest.h"

namespace {

/* The equiprobable bits that `code` writes, as a string of 0 and 1, read
 * back by the AV1 decoder (which must also pass its exit checks). */
std::string coded_bits(const std::function<void(AomWriter *)> &code, int expected_bits) {
    uint8_t             stream[256];
    OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
    AomWriter           w;
    memset(&w, 0, sizeof(w));
    ec_writer_start(&w, &unit);
    code(&w);
    EXPECT_NE(range_encoder_finish_to_buffer(&w), 0xFFFFFFFFu);
    av1_symbol::SymbolDecoder sd(stream, w.pos);
    std::string               s;
    for (int i = 0; i < expected_bits; ++i) s += (char)('0' + sd.read_bool());
    EXPECT_TRUE(sd.exit_symbol());
    return s;
}

TEST(SymbolWriterTest, BinaryCodes) {
    struct Case {
        const char                      *name;
        std::function<void(AomWriter *)> code;
        const char                      *bits;
    } const cases[] = {
        {"uniform n1", [](AomWriter *w) { ec_write_uniform(w, 1, 0); }, ""},
        {"uniform n5 v4", [](AomWriter *w) { ec_write_uniform(w, 5, 4); }, "111"},
        {"uniform n5 v2", [](AomWriter *w) { ec_write_uniform(w, 5, 2); }, "10"},
        {"uniform n8 v5", [](AomWriter *w) { ec_write_uniform(w, 8, 5); }, "101"},
        // 8 <= 0 + 3 x 8: the quasi-uniform code of v directly.
        {"subexp n8 k3 v6", [](AomWriter *w) { ec_write_subexp(w, 8, 3, 6); }, "110"},
        // n 100, k 2: 100 > 12, v 9 >= 4: 1; mk 4, b 2, 100 > 4 + 12, 9 < 8? no: 1;
        // mk 8, b 3, 100 > 8 + 24, 9 < 16: 0, then 9 - 8 in 3 bits.
        {"subexp n100 k2 v9", [](AomWriter *w) { ec_write_subexp(w, 100, 2, 9); }, "110001"},
        // Recentred: r 10, v 12 -> 2 x (12 - 10) = 4 in the code of n 32, k 3: 0 then 100.
        {"subexp_ref", [](AomWriter *w) { ec_write_subexp_ref(w, 32, 3, 10, 12); }, "0100"},
        {"exp_golomb 0", [](AomWriter *w) { ec_write_exp_golomb(w, 0); }, "1"},
        {"exp_golomb 1", [](AomWriter *w) { ec_write_exp_golomb(w, 1); }, "010"},
        {"exp_golomb 2", [](AomWriter *w) { ec_write_exp_golomb(w, 2); }, "011"},
        {"exp_golomb 6", [](AomWriter *w) { ec_write_exp_golomb(w, 6); }, "00111"},
        {"literal", [](AomWriter *w) { ec_write_literal(w, 0x2D, 6); }, "101101"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(coded_bits(c.code, (int)strlen(c.bits)), c.bits) << c.name;
}

TEST(SymbolWriterTest, UniformCodeCost) {
    struct Case {
        int n, v, cost;
    } const cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 512}, {5, 2, 1024}, {5, 3, 1536}, {8, 7, 1536}, {3, 0, 512}, {3, 1, 1024}};
    for (const Case &c : cases) EXPECT_EQ(uniform_code_cost(c.n, c.v), c.cost) << c.n << " " << c.v;
    // The bounded code writes the bits of the quasi-uniform code: the cost is
    // what the AV1 ns(n) reader consumes.
    for (int n = 1; n <= 70; ++n)
        for (int v = 0; v < n; ++v) {
            std::vector<uint8_t> one(8, 0);
            WriteBitBuffer       wb = {one.data(), 0};
            wb_write_uniform(&wb, (uint16_t)n, (uint16_t)v);
            av1_parse::BitReader br(one.data(), one.size());
            ASSERT_EQ((int)br.ns((uint32_t)n), n == 1 ? 0 : v);
            const int bits = n == 1 ? 0 : (int)br.position();
            ASSERT_EQ(uniform_code_cost(n, v), bits * 512) << n << " " << v;
        }
}

// The counter stops at 32; the rate is 4 below 16 updates, 5 from 16, 6 at 32.
TEST(SymbolWriterTest, AdaptationRateAndCounter) {
    AomCdfProb cdf[3] = {16384, 0, 0};
    for (int k = 0; k < 40; ++k) {
        const int        rate = 4 + (k >= 16) + (k >= 32);
        const AomCdfProb was  = cdf[0];
        ryx_update_cdf(cdf, 1, 2); // symbol 1 raises the first entry
        EXPECT_EQ(cdf[0], (AomCdfProb)(was + ((32768 - was) >> rate))) << k;
        EXPECT_EQ(cdf[2], k < 32 ? k + 1 : 32) << k;
        EXPECT_EQ(cdf[1], 0);
    }
    // Symbol 0 of a 4-symbol CDF lowers every entry with rate 5.
    AomCdfProb four[5] = {24576, 16384, 8192, 0, 0};
    ryx_update_cdf(four, 0, 4);
    EXPECT_EQ(four[0], 24576 - (24576 >> 5));
    EXPECT_EQ(four[2], 8192 - (8192 >> 5));
    EXPECT_EQ(four[4], 1);

    uint8_t             stream[64];
    OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
    AomWriter           w;
    memset(&w, 0, sizeof(w));
    ec_writer_start(&w, &unit);
    AomCdfProb fixed[3] = {12000, 0, 5};
    ec_write_symbol_adapt(&w, 1, fixed, 2);
    EXPECT_EQ(fixed[0], 12000); // allow update 0
    EXPECT_EQ(fixed[2], 5);
    w.allow_update_cdf = 1;
    ec_write_symbol_adapt(&w, 1, fixed, 2);
    EXPECT_EQ(fixed[0], 12000 + ((32768 - 12000) >> 4));
    EXPECT_EQ(fixed[2], 6);
    ryx_aom_range_encoder_free(&w.ec);
}

} // namespace
