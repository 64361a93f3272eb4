/* The bit writer, its codes and counters, LEB128, the unit framing and the
 * sequence header with its level derivation, read back with a reader written
 * from the AV1 syntax tables and, for the sequence header, with libaom. */
#include <string.h>

#include <string>
#include <vector>

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>

#include <functional>
#include <random>
#include <memory>

#include "RyxAv1Metadata.h"
#include "support/av1_header_parser.h"
#include "entropy/bitstream_writer.h"
#include "support/enc_api_fixture.h"
#include "entropy/entropy_coding.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "entropy/cdf_defaults.h"
#include "picture/sequence_control_set.h"
#include "support/test_entropy_reader.h"
#include "support/test_buffer_utils.h"

namespace {

using namespace test_entropy_reader;

/* A coin flip from a 32-bit twister: a double in [0, 1) built from two
 * outputs (53 bits), true below one half. */
bool coin_flip(std::mt19937 &gen) {
    // The two outputs are drawn in separate statements to fix their order. Each call uses up
    // exactly two outputs, which lets a reseeded generator replay the same flips.
    const uint64_t x1 = (uint32_t)gen();
    const uint64_t x2 = (uint32_t)gen();
    // The first draw gives the low 21 bits and the second the high 32, and the factor is 2 to the
    // power of -53. The outcome depends on the top bit of the second draw: x2 = 0x7FFFFFFF gives
    // true, 0x80000000 gives false.
    const double   u  = (double)((x2 << 21) + (x1 >> 11)) * (1.0 / 9007199254740992.0);
    return u < 0.5;
}

// Besides the boolean round trip, this fixture is the base of the tests of bit buffers, units and
// metadata below, which do not use its generators.
class BitstreamWriterTest : public ::testing::Test {
  protected:
    // The second generator stays between 0 and 32 and is used for probabilities near either end of
    // the range. The fixed seed makes the coin flips the same in each run.
    BitstreamWriterTest()
        : prob_rnd_(new RYXRandom(0, 255)), small_prob_rnd_(new RYXRandom(0, 32)), bit_gen_(42027) {}
    ~BitstreamWriterTest() override {
        delete prob_rnd_;
        delete small_prob_rnd_;
    }

    // Methods 0 to 2 are constant, 3 covers the whole range, 4 stays near 0 and 5 near 255 (223
    // and up). Any other number mixes the two ends at random, so that very likely and very
    // unlikely bits alternate.
    void gen_probabilities(uint8_t *probs, int count, int method) {
        for (int i = 0; i < count; ++i) {
            switch (method) {
            case 0: probs[i] = 0; break;
            case 1: probs[i] = 255; break;
            case 2: probs[i] = 128; break;
            case 3: probs[i] = (uint8_t)prob_rnd_->random(); break;
            case 4: probs[i] = (uint8_t)small_prob_rnd_->random(); break;
            case 5: probs[i] = (uint8_t)(255 - small_prob_rnd_->random()); break;
            default:
                probs[i] = coin_flip(bit_gen_) ? (uint8_t)small_prob_rnd_->random()
                                               : (uint8_t)(255 - small_prob_rnd_->random());
                break;
            }
        }
    }

    // Runs 7 probability methods with 3 bit patterns each (all 0, all 1, coin flips), so one call
    // writes and reads 21 streams of 1000 bits. The probabilities are drawn once per method and
    // shared by its three patterns.
    void run_write_bits(int loop) {
        const int kBits = 1000;
        uint8_t   probas[kBits], test_bits[kBits];
        for (int prob_gen_method = 0; prob_gen_method < 7; ++prob_gen_method) {
            gen_probabilities(probas, kBits, prob_gen_method);
            for (int bit_gen_method = 0; bit_gen_method < 3; ++bit_gen_method) {
                for (int i = 0; i < kBits; ++i)
                    test_bits[i] = bit_gen_method == 2 ? (uint8_t)coin_flip(bit_gen_) : (uint8_t)bit_gen_method;
                // 10000 bytes leave 80 bits for each coded bit, so the writer has no need to ask
                // for a larger buffer. The unit starts with its begin and its write pointer both
                // at the start of the array.
                uint8_t             stream[10000];
                OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
                AomWriter           bw;
                memset(&bw, 0, sizeof(bw));
                ec_writer_start(&bw, &unit);
                for (int i = 0; i < kBits; ++i) ec_write_bool_prob8(&bw, test_bits[i], probas[i]);
                range_encoder_finish_to_buffer(&bw);
                // The reader below reads the stack array directly. If the writer had moved to
                // another buffer, the array would not hold the stream.
                ASSERT_EQ(unit.buffer_begin, stream); // never grown
                AomReader br;
                memset(&br, 0, sizeof(br));
                // After the encoder is finished, bw.pos is the length of the stream in bytes, so
                // the reader gets exactly what was written.
                aom_reader_init(&br, stream, bw.pos);
                // The reader has to ask with the same probabilities in the same order. After one
                // wrong bit the decoder state means nothing, hence a check that stops the test.
                for (int i = 0; i < kBits; ++i)
                    ASSERT_EQ(aom_read_(&br, probas[i] ), test_bits[i])
                        << "loop: " << loop << "pos: " << i << " / " << kBits << " bit_gen_method: " << bit_gen_method
                        << " prob_gen_method: " << prob_gen_method;
            }
        }
    }

    RYXRandom   *prob_rnd_;
    RYXRandom   *small_prob_rnd_;
    std::mt19937 bit_gen_;
};

TEST_F(BitstreamWriterTest, write_bits_random) {
    // The generators run on from one loop to the next, so the loops differ in their random
    // patterns. In all 100 x 21 x 1000 = 2,100,000 bits are coded.
    for (int loop = 0; loop < 100; ++loop) run_write_bits(loop);
}

// The two values are opposites at full width: INT32_MAX is a 0 followed by 31 ones, INT32_MIN a 1
// followed by 31 zeros. A shift or a sign that goes wrong at bit 31 breaks one of them.
TEST(Entropy_BitstreamWriter, write_literal_extreme_int) {
    const int32_t       max_int = INT32_MAX;
    const int32_t       min_int = INT32_MIN;
    uint8_t             stream[1024];
    OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
    AomWriter           bw;
    memset(&bw, 0, sizeof(bw));
    ec_writer_start(&bw, &unit);
    ec_write_literal(&bw, max_int, 32);
    ec_write_literal(&bw, min_int, 32);
    range_encoder_finish_to_buffer(&bw);
    AomReader br;
    memset(&br, 0, sizeof(br));
    aom_reader_init(&br, stream, bw.pos);
    EXPECT_EQ(aom_read_literal_(&br, 32 ), max_int) << "read max_int fail";
    EXPECT_EQ(aom_read_literal_(&br, 32 ), min_int) << "read min_int fail";
}

/* 1000 coin-flip symbols on txb_skip_cdf[0][0] of index 20, written with or
 * without adaptation and read back from the same starting CDF. */
void write_read_symbols(bool update) {
    // The context is large, so it lives on the heap.
    auto                fc = std::make_unique<FrameContext>();
    memset(fc.get(), 0, sizeof(*fc));
    ryx_aom_init_coef_cdfs(fc.get(), 20);
    std::mt19937        gen(42027);
    uint8_t             stream[1024];
    OutputBitstreamUnit unit = {nullptr, sizeof(stream), stream, stream};
    AomWriter           bw;
    memset(&bw, 0, sizeof(bw));
    ec_writer_start(&bw, &unit);
    // The reader below must get the same setting. If only one side adapted its CDF, the two would
    // part after the first symbol.
    bw.allow_update_cdf = update;
    for (int i = 0; i < 500; ++i) {
        ec_write_symbol_adapt(&bw, coin_flip(gen), fc->txb_skip_cdf[0][0], 2);
        ec_write_symbol_adapt(&bw, coin_flip(gen), fc->txb_skip_cdf[0][0], 2);
    }
    range_encoder_finish_to_buffer(&bw);
    // A CDF of two symbols takes three entries: the probability, the terminating entry and the
    // adaptation counter. They are saved because the reader uses the same array.
    AomCdfProb written[3];
    memcpy(written, fc->txb_skip_cdf[0][0], sizeof(written));
    // Seeding again replays the flips, so the expected symbols need not be stored.
    gen.seed(42027);
    AomReader br;
    memset(&br, 0, sizeof(br));
    aom_reader_init(&br, stream, bw.pos);
    br.allow_update_cdf = update;
    // The reader has to start from the CDF the writer started from, not from the one the writer
    // left behind.
    ryx_aom_init_coef_cdfs(fc.get(), 20);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(aom_read_symbol_(&br, fc->txb_skip_cdf[0][0], 2 ), coin_flip(gen));
    // After the same 1000 symbols the reader's CDF must equal the writer's, counter included.
    // Without adaptation both still hold the defaults, where the first entry is 32768 - 31849 =
    // 919.
    EXPECT_EQ(0, memcmp(written, fc->txb_skip_cdf[0][0], sizeof(written)));
    if (!update)
        EXPECT_EQ(written[0], 919); // the default 31849 in inverse form, untouched
}

TEST(Entropy_BitstreamWriter, write_symbol_no_update) { write_read_symbols(false); }
TEST(Entropy_BitstreamWriter, write_symbol_with_update) { write_read_symbols(true); }

/* The bits written so far as a string of 0 and 1. */
std::string bits_of(const WriteBitBuffer &wb) {
    std::string s;
    // Bits are taken from the top of each byte down: bit 9 is in byte 1 at shift 6. Bits after
    // bit_offset are left out, so padding has to be checked separately.
    for (uint32_t i = 0; i < wb.bit_offset; ++i) s += (char)('0' + ((wb.bit_buffer[i / 8] >> (7 - i % 8)) & 1));
    return s;
}

/* A buffer filled with a marker byte, so that stale or stray bytes show. */
struct Area {
    std::vector<uint8_t> bytes;
    // The default filler 0xEE differs from the bytes the tests expect to be written at the places
    // where they look for stray writes.
    explicit Area(size_t n, uint8_t fill = 0xEE) : bytes(n, fill) {}
    uint8_t *data() { return bytes.data(); }
};

TEST_F(BitstreamWriterTest, BitsAndLiteralsOverStaleBytes) {
    // Filled with ones, because a writer that merely set bits in the old contents would leave
    // stale ones behind.
    Area           area(6, 0xFF);
    WriteBitBuffer wb = {area.data(), 0};
    EXPECT_EQ(wb_write_bit(&wb, 0), 1u);
    // 0x2A in 6 bits is 101010, most significant bit first.
    wb_write_literal(&wb, 0x2A, 6);
    wb_write_literal(&wb, 0x1234, 0); // nothing
    // Writing takes one bit more than the count given, for the sign, so the buffer now holds 1 + 6
    // + 5 = 12 bits.
    wb_write_bits_from(&wb, (uint32_t)-3, 4); // su(1+4) of -3: 11101
    EXPECT_EQ(bits_of(wb), "0101010" "11101");
    // Each new byte starts from 0, whatever the buffer held.
    EXPECT_EQ(area.bytes[0], 0x55);
    // The last four bits, 1101, start the second byte and the rest of it is 0, which gives 0xD0.
    EXPECT_EQ(area.bytes[1], 0xD0);
    EXPECT_EQ(area.bytes[2], 0xFF);
    // 12 bits round up to 2 bytes, and the position is not on a byte edge.
    EXPECT_EQ(wb_bytes_written(&wb), 2u);
    EXPECT_FALSE(wb_is_byte_aligned(&wb));
    // A full 32-bit literal from an unaligned position, at which a mask built by shifting a 32-bit
    // one would overflow. The offset goes from 12 to 44, within the 48 bits of the area.
    wb_write_literal(&wb, 0xFFFFFFFFu, 32);
    EXPECT_EQ(wb.bit_offset, 44u);
}

// Trailing bits are a single 1 followed by zeros up to the byte edge. When the data already ends
// on an edge they take a whole byte: 0xA5 becomes 0xA5 0x80.
TEST_F(BitstreamWriterTest, TrailingBits) {
    struct Case {
        int         prefix_bits;
        uint32_t    prefix;
        uint32_t    bytes;
        const char *expected;
    } const cases[] = {
        {0, 0, 1, "10000000"},
        {3, 5, 1, "10110000"}, // bit 4 set, nothing more
        {7, 0x7F, 1, "11111111"},
        {8, 0xA5, 2, "1010010110000000"},
        {9, 1, 2, "0000000011000000"},
    };
    for (const Case &c : cases) {
        Area           area(4);
        WriteBitBuffer wb = {area.data(), 0};
        wb_write_literal(&wb, c.prefix, c.prefix_bits);
        wb_write_trailing_bits(&wb);
        EXPECT_EQ(wb_bytes_written(&wb), c.bytes) << c.prefix_bits;
        EXPECT_EQ(area.bytes[c.bytes], 0xEE) << "wrote past the trailing byte";
        // A second view over the same bytes, with the offset set to whole bytes, so that the zero
        // padding is compared as well.
        WriteBitBuffer whole = {area.data(), 8 * c.bytes};
        EXPECT_EQ(bits_of(whole), c.expected) << c.prefix_bits;
    }
}

// For n values, w is the bit length of n and m = 2^w - n. Values below m take w - 1 bits and the
// others are written as v + m in w bits. For n = 5, w = 3 and m = 3: 2 is coded as 10 and 3 as 6,
// that is 110. A range of 0 or 1 takes no bits.
TEST_F(BitstreamWriterTest, UniformCodes) {
    struct Case {
        uint16_t    n, v;
        const char *expected;
    } const cases[] = {
        {0, 0, ""},  {1, 0, ""},     {2, 1, "1"},     {4, 3, "11"},    {5, 0, "00"},   {5, 2, "10"},
        {5, 3, "110"}, {5, 4, "111"}, {8, 5, "101"}, {3, 0, "0"},     {3, 2, "11"},   {17, 16, "11111"},
    };
    for (const Case &c : cases) {
        Area           area(4);
        WriteBitBuffer wb = {area.data(), 0};
        wb_write_uniform(&wb, c.n, c.v);
        EXPECT_EQ(bits_of(wb), c.expected) << "n " << c.n << " v " << c.v;
        EXPECT_EQ(count_uniform_bits(c.n, c.v), (int)strlen(c.expected)) << "n " << c.n << " v " << c.v;
    }
}

/* Values in [0, n) that include both ends and the reference's neighbours. */
std::vector<uint32_t> values_for(uint32_t n, uint32_t r) {
    // The conditions keep the neighbours of r inside the range: at r = n - 1 or r = 0, r itself is
    // repeated. For n = 1 every value is 0. Duplicates do no harm.
    std::vector<uint32_t> v = {0, n - 1, r, r + 1 < n ? r + 1 : r, r ? r - 1 : 0, n / 2};
    for (int i = 0; i < 6; ++i) v.push_back((uint32_t)ryx_test_rand() % n);
    return v;
}

// Many codes back to back, read again by the AV1 decoding processes; every
// counter must equal the bits its writer added.
TEST_F(BitstreamWriterTest, SubexponentialCodesRoundTrip) {
    // Sizes at and next to powers of two, where the length of a code changes, with some in
    // between.
    const uint16_t sizes[] = {1, 2, 3, 5, 8, 16, 17, 31, 100, 255, 256, 1000, 4097, 8193, 30000};
    struct Code {
        int      kind; // 0 ns, 1 subexp, 2 with reference, 3 signed with reference
        uint32_t n, k;
        int32_t  r, v;
    };
    // The list is kept so that the reader can walk it in the same order after everything has been
    // written.
    std::vector<Code> codes;
    for (uint16_t n : sizes)
        for (uint32_t k = 0; k <= 5; ++k) {
            // One reference per size and k. The unsigned codes use it directly, while the signed
            // ones draw their own below.
            const uint32_t r = (uint32_t)ryx_test_rand() % n;
            for (uint32_t v : values_for(n, r)) {
                codes.push_back({0, n, k, 0, (int32_t)v});
                codes.push_back({1, n, k, 0, (int32_t)v});
                codes.push_back({2, n, k, (int32_t)r, (int32_t)v});
            }
            // References at both ends of the range and inside it, with a value mirrored about the
            // middle: for n = 100 and r = 10 the value is 89.
            for (uint32_t r2 : {0u, n - 1u, r})
                codes.push_back({2, n, k, (int32_t)r2, (int32_t)(n - 1 - r)});
            // A signed code covers 2n - 1 values, and up to n = 16384 that is at most 32767, which
            // fits 16 bits with a sign. Of the sizes above this leaves out 30000.
            if (n <= 16384) {
                // Signed values in [-(n - 1), n - 1].
                const int32_t lim = n - 1;
                // The remainder runs from 0 to 2n - 2, so subtracting n - 1 gives both ends of the
                // signed range the same reach.
                const int32_t sr  = (int32_t)((uint32_t)ryx_test_rand() % (2 * n - 1)) - lim;
                for (int32_t v : {-lim, lim, 0, sr, sr / 2, -sr})
                    codes.push_back({3, n, k, sr, v});
                // Reference and value at opposite ends, the greatest distance a signed code has to
                // bridge.
                codes.push_back({3, n, k, -lim, lim});
                codes.push_back({3, n, k, lim, -lim});
            }
        }
    // 8 bytes for each code are ample. The longest here, n = 30000 with k = 0, takes 14
    // continuation bits and a uniform code of at most 15 bits, 29 in all.
    std::vector<uint8_t> buffer(codes.size() * 8 + 8);
    WriteBitBuffer       wb = {buffer.data(), 0};
    for (const Code &c : codes) {
        // The codes follow each other without alignment, so the length of one is the difference
        // between two bit offsets.
        const uint32_t before = wb.bit_offset;
        int            counted;
        switch (c.kind) {
        case 0:
            wb_write_uniform(&wb, (uint16_t)c.n, (uint16_t)c.v);
            counted = count_uniform_bits((uint16_t)c.n, (uint16_t)c.v);
            break;
        case 1:
            wb_write_subexp(&wb, (uint16_t)c.n, (uint16_t)c.k, (uint16_t)c.v);
            counted = count_subexp_bits((uint16_t)c.n, (uint16_t)c.k, (uint16_t)c.v);
            break;
        case 2:
            wb_write_subexp_ref(&wb, (uint16_t)c.n, (uint16_t)c.k, (uint16_t)c.r, (uint16_t)c.v);
            counted = ryx_aom_count_subexp_ref_bits((uint16_t)c.n, (uint16_t)c.k, (uint16_t)c.r, (uint16_t)c.v);
            break;
        default:
            wb_write_signed_subexp_ref(&wb, (int16_t)c.n, (uint16_t)c.k, (int16_t)c.r, (int16_t)c.v);
            // The counter has no signed form, so the signed case is moved to the unsigned range by
            // adding n - 1. For n = 5, reference -4 and value 4 become 0 and 8 out of 9 values.
            counted = ryx_aom_count_subexp_ref_bits((uint16_t)(2 * c.n - 1), (uint16_t)c.k,
                                                    (uint16_t)(c.r + (int32_t)c.n - 1),
                                                    (uint16_t)(c.v + (int32_t)c.n - 1));
            break;
        }
        EXPECT_EQ((int)(wb.bit_offset - before), counted)
            << "kind " << c.kind << " n " << c.n << " k " << c.k << " r " << c.r << " v " << c.v;
    }
    av1_parse::BitReader br(buffer.data(), wb_bytes_written(&wb));
    for (const Code &c : codes) {
        int32_t got;
        switch (c.kind) {
        case 0: got = (int32_t)br.ns(c.n); break;
        case 1: got = (int32_t)br.subexp(c.n, c.k); break;
        case 2: got = (int32_t)br.unsigned_subexp_with_ref(c.n, c.k, (uint32_t)c.r); break;
        // The reader takes a half-open range: the lower end -(n - 1) is included and the upper end
        // n is not.
        default: got = br.signed_subexp_with_ref(-((int32_t)c.n - 1), (int32_t)c.n, c.k, c.r); break;
        }
        // Stops at the first mismatch, because a code read with the wrong length shifts every code
        // behind it.
        ASSERT_EQ(got, c.v) << "kind " << c.kind << " n " << c.n << " k " << c.k << " r " << c.r;
    }
    // Equal positions show that the reader took exactly as many bits as the writer put out, for
    // the last code too.
    EXPECT_EQ(br.position(), wb.bit_offset);
}

// Each byte carries 7 bits, lowest first, and its top bit says that another follows: 200 is 72 +
// 128, so 0xC8 0x01. Eight bytes hold 56 bits, which makes 2^56 - 1 the largest value accepted,
// even where 16 bytes are available.
TEST_F(BitstreamWriterTest, Leb128) {
    struct Case {
        uint64_t             value;
        size_t               available;
        int                  rc;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {0, 8, 0, {0x00}},
        {1, 1, 0, {0x01}},
        {127, 8, 0, {0x7F}},
        {128, 8, 0, {0x80, 0x01}},
        {200, 2, 0, {0xC8, 0x01}},
        {(1u << 28) - 1, 4, 0, {0xFF, 0xFF, 0xFF, 0x7F}},
        {1u << 28, 8, 0, {0x80, 0x80, 0x80, 0x80, 0x01}},
        {(1ull << 56) - 1, 8, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {1ull << 56, 16, -1, {}},
        {~0ull, 16, -1, {}},
        {128, 1, -1, {}}, // too few bytes
        {1u << 28, 4, -1, {}},
    };
    for (const Case &c : cases) {
        // One byte more than the largest space offered, 16, so there is still a marker to look at
        // behind it.
        Area         area(17);
        // A value no call returns: it must survive a failure, because the size is to be written on
        // success alone.
        size_t       coded = 99;
        const size_t expected_size = c.rc ? 99 : c.bytes.size();
        EXPECT_EQ(write_leb128(c.value, c.available, area.data(), &coded), c.rc) << c.value;
        EXPECT_EQ(coded, expected_size) << c.value;
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(area.bytes[i], c.bytes[i]) << c.value << " byte " << i;
        // Looks at the byte right after the code. For a refused value the list is empty, so this
        // is byte 0 and shows that nothing was written.
        EXPECT_EQ(area.bytes[c.bytes.size()], 0xEE) << c.value;
        if (!c.rc) {
            EXPECT_EQ(leb128_size(c.value), c.bytes.size()) << c.value;
            av1_parse::BitReader br(area.data(), c.bytes.size());
            EXPECT_EQ(br.leb128(), c.value);
        }
    }
    size_t  coded = 0;
    uint8_t byte  = 0;
    // A missing output buffer or a missing place for the size is refused, although the value
    // itself would fit.
    EXPECT_EQ(write_leb128(5, 1, nullptr, &coded), -1);
    EXPECT_EQ(write_leb128(5, 1, &byte, nullptr), -1);
}

// The first byte is the type shifted left by 3, plus 4 when an extension byte follows and 2 for
// the size field. A frame, type 6, gives 0x32, or 0x36 with an extension.
TEST_F(BitstreamWriterTest, ObuHeaders) {
    struct Case {
        uint8_t  type, extension;
        uint32_t length;
        uint8_t  b0;
    } const cases[] = {
        {RYX_OBU_SEQUENCE_HEADER, 0, 1, 0x0A}, {RYX_OBU_TEMPORAL_DELIMITER, 0, 1, 0x12}, {RYX_OBU_FRAME_HEADER, 0, 1, 0x1A},
        {RYX_OBU_METADATA, 0, 1, 0x2A},        {RYX_OBU_FRAME, 0, 1, 0x32},              {RYX_OBU_FRAME, 0x48, 2, 0x36},
    };
    for (const Case &c : cases) {
        Area area(4);
        EXPECT_EQ(write_obu_header(c.type, c.extension, area.data()), c.length);
        EXPECT_EQ(area.bytes[0], c.b0);
        // With an extension the second byte is the extension as passed. Without one it must keep
        // its marker, as the header is a single byte.
        EXPECT_EQ(area.bytes[1], c.extension ? c.extension : 0xEE);
        av1_parse::Obu obu;
        // The header announces a size field, so the parser needs one before it accepts the unit.
        area.bytes[c.length] = 0; // obu_size 0
        ASSERT_TRUE(av1_parse::parse_obu(area.data(), area.bytes.size(), &obu));
        EXPECT_EQ(obu.type, c.type);
        EXPECT_EQ(obu.extension_flag, c.extension != 0);
        EXPECT_EQ(obu.has_size_field, 1u);
        EXPECT_EQ(obu.forbidden_bit | obu.reserved_bit, 0u);
    }
    Area td(4);
    // A temporal delimiter has no payload, so the whole unit is its header and a size of 0, two
    // bytes.
    EXPECT_EQ(ryx_aom_write_temporal_delimiter_obu(td.data()), 0);
    EXPECT_EQ(td.bytes, (std::vector<uint8_t>{0x12, 0x00, 0xEE, 0xEE}));
}

// The payload written after the header slides forward to make room for its size.
TEST_F(BitstreamWriterTest, ObuSizeFraming) {
    for (uint32_t payload : {0u, 10u, 127u, 128u, 200u, 20000u}) {
        // Room for the header byte, the payload and its size, which takes three bytes at most
        // here, for 20000.
        Area area(payload + 8);
        write_obu_header(RYX_OBU_SEQUENCE_HEADER, 0, area.data());
        // The payload is written directly behind the one-byte header, as if no size field were to
        // come. The pattern changes from byte to byte, so a move by the wrong distance is noticed.
        for (uint32_t i = 0; i < payload; ++i) area.bytes[1 + i] = (uint8_t)(i * 7 + 1);
        // The order matters: the payload is moved first and the size is written into the gap
        // afterwards. The other way round, the size would overwrite the start of the payload.
        const size_t room = insert_obu_size_room(1, payload, area.data());
        EXPECT_EQ(room, leb128_size(payload));
        EXPECT_EQ(write_obu_size(1, payload, area.data()), 0);
        av1_parse::Obu obu;
        ASSERT_TRUE(av1_parse::parse_obu(area.data(), area.bytes.size(), &obu)) << payload;
        EXPECT_EQ(obu.size, payload);
        // The parser's header covers the header byte and the size field, so the payload starts
        // where the move put it.
        EXPECT_EQ(obu.header_bytes, 1 + room);
        for (uint32_t i = 0; i < payload; ++i) ASSERT_EQ(obu.payload[i], (uint8_t)(i * 7 + 1)) << payload;
        if (payload == 10)
            EXPECT_EQ(area.bytes[1], 0x0A);
        if (payload == 200) {
            EXPECT_EQ(area.bytes[1], 0xC8);
            EXPECT_EQ(area.bytes[2], 0x01);
        }
    }
    Area area(8);
    // A size that needs more than four bytes is refused with 1, and the marker behind the header
    // shows that no part of it was written.
    EXPECT_EQ(write_obu_size(1, 1u << 28, area.data()), 1); // needs five bytes
    EXPECT_EQ(area.bytes[1], 0xEE);
}

// The lowest n bytes of the value are written, lowest first, and higher ones are dropped:
// 0x12345678 in two bytes is 0x78 0x56. A count outside 1 to 4 writes nothing.
TEST_F(BitstreamWriterTest, TileSizeLittleEndian) {
    struct Case {
        int                  n;
        uint32_t             value;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {1, 0x12345678, {0x78}},
        {2, 0x12345678, {0x78, 0x56}},
        {3, 0x12345678, {0x78, 0x56, 0x34}},
        {4, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {4, 0, {0, 0, 0, 0}},
        {0, 0x12345678, {}},
        {5, 0x12345678, {}},
        {-1, 1, {}},
    };
    for (const Case &c : cases) {
        Area area(6);
        write_tile_size_le(area.data(), c.n, c.value);
        std::vector<uint8_t> expected = c.bytes;
        // Padding with the marker to the full area makes one comparison check both the bytes
        // written and those that must stay untouched.
        expected.resize(6, 0xEE);
        EXPECT_EQ(area.bytes, expected) << c.n;
    }
}

// With no tile bits, which means a single tile, the header is empty whatever the flag says.
// Otherwise a flag of 0 is coded alone and takes one byte, while a flag of 1 is followed by start
// and end, each in tile_bits bits.
TEST_F(BitstreamWriterTest, TileGroupHeader) {
    struct Case {
        int                  tile_bits, flag, start, end;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {0, 0, 0, 0, {}},
        {0, 1, 0, 3, {}},
        {2, 0, 0, 3, {0x00}},
        {6, 0, 5, 9, {0x00}},
        {2, 1, 1, 3, {0xB8}},       // 1 01 11
        {5, 1, 3, 30, {0x8F, 0xC0}}, // 1 00011 11110
    };
    for (const Case &c : cases) {
        // Filled with ones, so the zero padding of the last byte has to be written: 1 00011 11110
        // is 11 bits and ends in 0xC0, not 0xDF.
        Area area(4, 0xFF);
        EXPECT_EQ(wb_write_tile_group_header(area.data(), c.start, c.end, c.tile_bits, c.flag), c.bytes.size());
        std::vector<uint8_t> expected = c.bytes;
        expected.resize(4, 0xFF);
        EXPECT_EQ(area.bytes, expected) << c.tile_bits << " " << c.flag;
    }
}

// The table points at the items of the same object and the array at the table, so a copy would
// still refer to the original. The data members come first because the later ones take their
// addresses.
struct MetadataFixture {
    uint8_t       data4[3] = {1, 2, 3};
    uint8_t       data1[1] = {9};
    uint8_t       empty[1] = {0};
    RyxMetadataT  items[5] = {
        {RYX_AV1_METADATA_TYPE_ITUT_T35, data4, 3},
        {RYX_AV1_METADATA_TYPE_HDR_CLL, data1, 1},
        {RYX_AV1_METADATA_TYPE_ITUT_T35, empty, 0}, // present but empty
        {RYX_AV1_METADATA_TYPE_ITUT_T35, nullptr, 0}, // no data: skipped
        {RYX_AV1_METADATA_TYPE_HDR_CLL, data1, 1},
    };
    // One entry is null in the middle of the table, and the writer has to pass over it and still
    // reach the last item. The length of 6 counts it.
    RyxMetadataT     *table[6] = {&items[0], &items[1], &items[2], &items[3], nullptr, &items[4]};
    RyxMetadataArrayT array    = {6, table};
};

// A unit is the header 0x2A, the size, the type, the data and the trailing byte 0x80. Three data
// bytes make a size of 5, and an item with a pointer but no bytes still gives a unit of size 2. A
// type that no item has writes nothing and is no error.
TEST_F(BitstreamWriterTest, MetadataUnits) {
    MetadataFixture m;
    Bitstream       bs;
    ASSERT_EQ(ryx_aom_output_bitstream_ctor(&bs, 64), 0);
    struct Case {
        uint32_t             type;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {RYX_AV1_METADATA_TYPE_ITUT_T35, {0x2A, 0x05, 0x04, 1, 2, 3, 0x80, 0x2A, 0x02, 0x04, 0x80}},
        {RYX_AV1_METADATA_TYPE_HDR_CLL, {0x2A, 0x03, 0x01, 9, 0x80, 0x2A, 0x03, 0x01, 9, 0x80}},
        {RYX_AV1_METADATA_TYPE_HDR_MDCV, {}},
    };
    for (const Case &c : cases) {
        // Back to the start of the buffer, so each case is compared from byte 0.
        ryx_aom_bitstream_reset(&bs);
        EXPECT_EQ(ryx_aom_write_metadata_obus(&bs, &m.array, c.type), 0);
        ASSERT_EQ(ryx_aom_bitstream_size(&bs), c.bytes.size()) << c.type;
        const uint8_t *out = bs.output_bitstream_ptr->buffer_begin;
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes) << c.type;
        // Walks from unit to unit by the sizes they declare, which shows that a reader can
        // separate them.
        for (size_t at = 0; at < c.bytes.size();) {
            av1_parse::Obu obu;
            ASSERT_TRUE(av1_parse::parse_obu(out + at, c.bytes.size() - at, &obu));
            EXPECT_EQ(obu.type, (uint32_t)RYX_OBU_METADATA);
            av1_parse::BitReader br(obu.payload, obu.size);
            EXPECT_EQ(br.leb128(), c.type);
            at += obu.header_bytes + obu.size;
        }
    }
    // Units append at the write position.
    ryx_aom_bitstream_reset(&bs);
    ryx_aom_write_metadata_obus(&bs, &m.array, RYX_AV1_METADATA_TYPE_HDR_CLL);
    ryx_aom_write_metadata_obus(&bs, &m.array, RYX_AV1_METADATA_TYPE_ITUT_T35);
    // Two units of 5 bytes, then one of 7 and one of 4, add up to 21.
    EXPECT_EQ(ryx_aom_bitstream_size(&bs), 21u);

    RyxMetadataArrayT no_items = {0, nullptr};
    ryx_aom_bitstream_reset(&bs);
    // No array and an array without items are both refused as bad parameters, and the stream stays
    // empty.
    EXPECT_EQ(ryx_aom_write_metadata_obus(&bs, nullptr, 4), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_aom_write_metadata_obus(&bs, &no_items, 4), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_aom_bitstream_size(&bs), 0u);
    // The bitstream is a local object that was set up by its constructor function, so its buffer
    // has to be released by hand.
    bs.destructor(&bs);
}

/* A sequence header unit written from a configured encoder, parsed again:
 * every field the writer takes from the record and the configuration. */
struct SeqCase {
    const char                                      *name;
    // Runs before the encoder is configured, so the derived fields of the sequence header follow
    // from it. Any of the three functions may be null, and that step is then left out.
    std::function<void(UdRyxAv1EncConfiguration &)> config;
    std::function<void(SequenceControlSet &)>       tweak; /* after set_parameter */
    // Extra checks on top of the general comparison with the record, for values the case should
    // pin down.
    std::function<void(const av1_parse::SequenceHeader &)> check;
};

std::vector<uint8_t> sequence_header_unit(SequenceControlSet *scs) {
    Bitstream bs;
    EXPECT_EQ(ryx_aom_output_bitstream_ctor(&bs, 1024), 0);
    EXPECT_EQ(ryx_aom_write_sequence_header_obu(&bs, scs), 0);
    const uint8_t       *out = bs.output_bitstream_ptr->buffer_begin;
    // The bytes are copied out because the destructor below releases the buffer they are in.
    std::vector<uint8_t> unit(out, out + ryx_aom_bitstream_size(&bs));
    bs.destructor(&bs);
    return unit;
}

/* libaom's view of a temporal delimiter followed by the unit. */
bool aom_peek(const std::vector<uint8_t> &unit, unsigned *w, unsigned *h) {
    std::vector<uint8_t> data(2);
    ryx_aom_write_temporal_delimiter_obu(data.data());
    data.insert(data.end(), unit.begin(), unit.end());
    aom_codec_stream_info_t si{};
    // On failure the width and height stay as the caller set them, so they are worth reading only
    // when the result is true.
    if (aom_codec_peek_stream_info(aom_codec_av1_dx(), data.data(), data.size(), &si) != AOM_CODEC_OK)
        return false;
    *w = si.w;
    *h = si.h;
    return true;
}

// Compares by the rules of the syntax: fields coded as a value minus 1 or 2 are put back first,
// and fields that are left out are compared with the value a decoder infers for them.
void expect_matches_record(const av1_parse::SequenceHeader &p, const SequenceControlSet &scs) {
    const SequenceHeader           &sh = scs.seq_header;
    const UdRyxAv1EncConfiguration &c  = scs.static_config;
    EXPECT_EQ(p.seq_profile, c.profile);
    EXPECT_EQ(p.still_picture, sh.still_picture);
    EXPECT_EQ(p.reduced_still_picture_header, sh.reduced_still_picture_header);
    // The level index is 4 x (major - 2) + minor. Level 4.1 gives 16 + 1 - 8 = 9.
    EXPECT_EQ(p.seq_level_idx[0], 4u * sh.seq_level_idx[0].major + sh.seq_level_idx[0].minor - 8u);
    // The reduced still picture header does not carry these fields, so there is nothing to
    // compare.
    if (!sh.reduced_still_picture_header) {
        EXPECT_EQ(p.timing_info_present_flag, 0u);
        EXPECT_EQ(p.initial_display_delay_present_flag, 0u);
        EXPECT_EQ(p.operating_points_cnt_minus_1, 0u);
        EXPECT_EQ(p.operating_point_idc[0], sh.operating_point[0].op_idc);
        EXPECT_EQ(p.seq_tier[0], 0u);
    }
    EXPECT_EQ(p.frame_width_bits_minus_1 + 1, sh.frame_width_bits);
    EXPECT_EQ(p.frame_height_bits_minus_1 + 1, sh.frame_height_bits);
    EXPECT_EQ(p.max_frame_width_minus_1 + 1, sh.max_frame_width);
    EXPECT_EQ(p.max_frame_height_minus_1 + 1, sh.max_frame_height);
    EXPECT_EQ(p.frame_id_numbers_present_flag, sh.frame_id_numbers_present_flag);
    if (sh.frame_id_numbers_present_flag) {
        EXPECT_EQ(p.delta_frame_id_length_minus_2 + 2, sh.delta_frame_id_length);
        // The frame id length is coded relative to the delta length: with a delta of 14 bits and
        // an additional value of 0, the length is 14 + 0 + 1 = 15.
        EXPECT_EQ(p.additional_frame_id_length_minus_1 + sh.delta_frame_id_length + 1, sh.frame_id_length);
    }
    EXPECT_EQ(p.use_128x128_superblock, sh.sb_block_size == BLOCK_128X128);
    EXPECT_EQ(p.enable_filter_intra, sh.enable_filter_intra);
    EXPECT_EQ(p.enable_intra_edge_filter, sh.enable_intra_edge_filter);
    if (!sh.reduced_still_picture_header) {
        EXPECT_EQ(p.enable_interintra_compound, sh.enable_interintra_compound);
        EXPECT_EQ(p.enable_masked_compound, sh.enable_masked_compound);
        EXPECT_EQ(p.enable_warped_motion, sh.enable_warped_motion);
        EXPECT_EQ(p.enable_dual_filter, sh.enable_dual_filter);
        EXPECT_EQ(p.enable_order_hint, sh.enable_order_hint);
        // Both tools depend on order hints. Without them the flags are not coded and a decoder
        // takes them as 0, whatever the record says.
        EXPECT_EQ(p.enable_jnt_comp, sh.enable_order_hint ? sh.enable_jnt_comp : 0u);
        EXPECT_EQ(p.enable_ref_frame_mvs, sh.enable_order_hint ? sh.enable_ref_frame_mvs : 0u);
        EXPECT_EQ(p.seq_force_screen_content_tools, sh.seq_choose_screen_content_tools);
        // The integer vector setting is coded only when the screen content value is not 0.
        // Otherwise a decoder infers 2, which leaves the choice to each frame.
        EXPECT_EQ(p.seq_force_integer_mv, sh.seq_choose_screen_content_tools ? sh.seq_choose_integer_mv : 2u);
        if (sh.enable_order_hint)
            EXPECT_EQ(p.order_hint_bits_minus_1 + 1, sh.order_hint_bits);
    }
    EXPECT_EQ(p.enable_superres, sh.enable_superres);
    EXPECT_EQ(p.enable_cdef, sh.enable_cdef);
    EXPECT_EQ(p.enable_restoration, sh.enable_restoration);
    EXPECT_EQ(p.high_bitdepth, c.encoder_bit_depth != 8);
    EXPECT_EQ(p.mono_chrome, 0u);
    EXPECT_EQ(p.color_primaries, c.color_primaries);
    EXPECT_EQ(p.transfer_characteristics, c.transfer_characteristics);
    EXPECT_EQ(p.matrix_coefficients, c.matrix_coefficients);
    // For sRGB with identity matrix the range and the subsampling are implied by the colour
    // description and not coded.
    if (p.color_range_coded) {
        EXPECT_EQ(p.color_range, c.color_range);
        EXPECT_EQ(p.subsampling_x, (uint32_t)scs.subsampling_x);
        EXPECT_EQ(p.subsampling_y, (uint32_t)scs.subsampling_y);
        EXPECT_EQ(p.chroma_sample_position, c.chroma_sample_position);
    }
    // One flag covers the DC and the AC offsets: a difference between U and V in either of them is
    // enough.
    EXPECT_EQ(p.separate_uv_delta_q, c.chroma_u_dc_qindex_offset != c.chroma_v_dc_qindex_offset ||
                                         c.chroma_u_ac_qindex_offset != c.chroma_v_ac_qindex_offset);
    EXPECT_EQ(p.film_grain_params_present, sh.film_grain_params_present);
    EXPECT_TRUE(p.trailing_bits_ok);
}

/* A w x h source at fps frames per second. */
std::function<void(UdRyxAv1EncConfiguration &)> picture(uint32_t w, uint32_t h, uint32_t fps) {
    // Captures by value, because the function is stored in the table of cases and runs after this
    // call has returned.
    return [=](UdRyxAv1EncConfiguration &c) {
        c.source_width           = w;
        c.source_height          = h;
        c.frame_rate_numerator   = fps;
        c.frame_rate_denominator = 1;
    };
}

// Each case configures an encoder, changes the record if asked to, writes the unit, parses it,
// compares it with the record and finally has libaom read the size from it.
TEST(SequenceHeaderWriterTest, FieldsReadBack) {
    using P = av1_parse::SequenceHeader;
    const SeqCase cases[] = {
        {"defaults", nullptr, nullptr,
         [](const P &p) {
             EXPECT_EQ(p.color_description_present_flag, 0u); // 2, 2, 2: one bit
             EXPECT_TRUE(p.color_range_coded);
             EXPECT_EQ(p.seq_choose_screen_content_tools, 1u);
             EXPECT_EQ(p.seq_choose_integer_mv, 1u);
             EXPECT_EQ(p.max_frame_width_minus_1, 63u);
             // The widest value coded is 63, which takes 6 bits, and the field holds the count
             // minus 1.
             EXPECT_EQ(p.frame_width_bits_minus_1, 5u);
         }},
        {"10bit_128", [](UdRyxAv1EncConfiguration &c) { c.encoder_bit_depth = 10; },
         [](SequenceControlSet &s) { s.seq_header.sb_block_size = BLOCK_128X128; },
         [](const P &p) {
             EXPECT_EQ(p.high_bitdepth, 1u);
             EXPECT_EQ(p.use_128x128_superblock, 1u);
         }},
        {"64", nullptr, [](SequenceControlSet &s) { s.seq_header.sb_block_size = BLOCK_64X64; },
         [](const P &p) { EXPECT_EQ(p.use_128x128_superblock, 0u); }},
        {"avif", [](UdRyxAv1EncConfiguration &c) { c.avif = true; }, nullptr,
         [](const P &p) {
             EXPECT_EQ(p.still_picture, 1u);
             EXPECT_EQ(p.reduced_still_picture_header, 1u);
             EXPECT_EQ(p.seq_level_idx[0], 0u); // 64 x 64 fits level 2.0
         }},
        {"bt709_described",
         [](UdRyxAv1EncConfiguration &c) {
             c.color_primaries = c.transfer_characteristics = c.matrix_coefficients = 1;
             c.color_range                                                       = 1;
             c.chroma_sample_position                                            = 2;
         },
         nullptr,
         [](const P &p) {
             EXPECT_EQ(p.color_description_present_flag, 1u);
             EXPECT_EQ(p.color_range, 1u);
             EXPECT_EQ(p.chroma_sample_position, 2u);
         }},
        {"srgb_identity", nullptr,
         [](SequenceControlSet &s) {
             // Set in the record after configuration. This combination is the one for which the
             // colour range is not coded.
             s.static_config.color_primaries          = 1;
             s.static_config.transfer_characteristics = 13;
             s.static_config.matrix_coefficients      = 0;
         },
         [](const P &p) {
             EXPECT_EQ(p.color_description_present_flag, 1u);
             EXPECT_FALSE(p.color_range_coded);
         }},
        {"separate_uv_dc", [](UdRyxAv1EncConfiguration &c) { c.chroma_u_dc_qindex_offset = -3; }, nullptr,
         [](const P &p) { EXPECT_EQ(p.separate_uv_delta_q, 1u); }},
        {"separate_uv_ac", [](UdRyxAv1EncConfiguration &c) { c.chroma_v_ac_qindex_offset = 5; }, nullptr,
         [](const P &p) { EXPECT_EQ(p.separate_uv_delta_q, 1u); }},
        {"same_uv", [](UdRyxAv1EncConfiguration &c) { c.chroma_u_ac_qindex_offset = c.chroma_v_ac_qindex_offset = 4; },
         nullptr, [](const P &p) { EXPECT_EQ(p.separate_uv_delta_q, 0u); }},
        {"order_hint_off_screen_forced",
         nullptr,
         [](SequenceControlSet &s) {
             // The tools value 1 means forced on, where 2 would leave the choice to each frame, so
             // the parsed choice flags are both 0.
             s.seq_header.enable_order_hint               = 0;
             s.seq_header.seq_choose_screen_content_tools = 1;
             s.seq_header.seq_choose_integer_mv           = 0;
         },
         [](const P &p) {
             EXPECT_EQ(p.seq_choose_screen_content_tools, 0u);
             EXPECT_EQ(p.seq_choose_integer_mv, 0u);
         }},
        {"screen_off", nullptr,
         [](SequenceControlSet &s) {
             s.seq_header.seq_choose_screen_content_tools = 0;
             // With screen content tools at 0 this value has no place in the stream. The general
             // comparison therefore expects the inferred 2 and not this 1.
             s.seq_header.seq_choose_integer_mv           = 1; // not coded
             s.seq_header.order_hint_bits                 = 5;
         },
         nullptr},
        {"integer_mv_forced", nullptr,
         [](SequenceControlSet &s) { s.seq_header.seq_choose_integer_mv = 1; }, nullptr},
        {"tools_and_frame_ids", nullptr,
         [](SequenceControlSet &s) {
             SequenceHeader &h               = s.seq_header;
             h.frame_id_numbers_present_flag = 1;
             h.enable_filter_intra = h.enable_intra_edge_filter = h.enable_interintra_compound = 1;
             h.enable_masked_compound = h.enable_warped_motion = h.enable_dual_filter = h.enable_jnt_comp = 1;
             h.enable_superres = h.enable_cdef = h.enable_restoration = h.film_grain_params_present = 1;
             h.enable_ref_frame_mvs      = 0;
             // Bits in the low and the high part of the 12-bit field, so a shortened or shifted
             // value would be seen.
             h.operating_point[0].op_idc = 0x305;
         },
         [](const P &p) {
             // 14 bits for the delta, less 2, is 12.
             EXPECT_EQ(p.delta_frame_id_length_minus_2, 12u);
             EXPECT_EQ(p.additional_frame_id_length_minus_1, 0u);
         }},
        {"1080p60", picture(1920, 1080, 60), nullptr,
         [](const P &p) {
             EXPECT_EQ(p.seq_level_idx[0], 9u); // 4.1
             // The tier bit is coded for level indices above 7. Index 9 has it, and index 5 in the
             // 720p case below does not.
             EXPECT_TRUE(p.tier_coded[0]);
             // 1919 and 1079 both lie between 1024 and 2047, so each needs 11 bits.
             EXPECT_EQ(p.frame_width_bits_minus_1, 10u);
             EXPECT_EQ(p.frame_height_bits_minus_1, 10u);
         }},
        {"720p30", picture(1280, 720, 30), nullptr,
         [](const P &p) {
             EXPECT_EQ(p.seq_level_idx[0], 5u); // 3.1
             EXPECT_FALSE(p.tier_coded[0]);
         }},
        {"level_41", [](UdRyxAv1EncConfiguration &c) { c.level = 41; }, nullptr,
         [](const P &p) { EXPECT_EQ(p.seq_level_idx[0], 9u); }},
        {"forced_max_1024", [](UdRyxAv1EncConfiguration &c) { c.forced_max_frame_width = 1024; }, nullptr,
         [](const P &p) { EXPECT_EQ(p.frame_width_bits_minus_1, 9u); }},
    };
    for (const SeqCase &c : cases) {
        SCOPED_TRACE(c.name);
        UdRyxAv1EncConfiguration cfg{};
        UdComponentHandle       *h = enc_test::configured_handle(
            [&](UdRyxAv1EncConfiguration &x) {
                if (c.config)
                    c.config(x);
            },
            &cfg);
        ASSERT_NE(h, nullptr);
        // Points into the encoder's own state, so the tweak changes what the writer reads. It is
        // valid until the handle is released at the end of the loop.
        SequenceControlSet *scs = h->enc_handle->scs_instances[0]->scs;
        if (c.tweak)
            c.tweak(*scs);
        const std::vector<uint8_t> unit = sequence_header_unit(scs);
        av1_parse::Obu             obu;
        ASSERT_TRUE(av1_parse::parse_obu(unit.data(), unit.size(), &obu));
        EXPECT_EQ(obu.type, (uint32_t)RYX_OBU_SEQUENCE_HEADER);
        // The unit is one OBU and nothing else: header and payload account for all of its bytes.
        EXPECT_EQ(obu.header_bytes + obu.size, unit.size());
        av1_parse::SequenceHeader p;
        ASSERT_TRUE(av1_parse::parse_sequence_header(obu.payload, obu.size, &p));
        expect_matches_record(p, *scs);
        if (c.check)
            c.check(p);
        unsigned w = 0, ht = 0;
        EXPECT_TRUE(aom_peek(unit, &w, &ht));
        // Checked with a second, independent reader, which had to get past the fields before the
        // size correctly to find it.
        EXPECT_EQ(w, scs->seq_header.max_frame_width);
        EXPECT_EQ(ht, scs->seq_header.max_frame_height);
        EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
    }
}

// A configured level is split into its digits, 41 into 4.1, and one that AV1 does not define
// becomes 9.3. With 0 the level follows from size and rate, with 9.3 for pictures beyond all
// limits. Its index is 4 x 9 + 3 - 8 = 31, which stands for no level limit.
TEST(SequenceHeaderWriterTest, LevelDerivation) {
    // 30000 x 256 / 1001 is cut to 7672, and the shift by 8 more bits makes it 16.16. That is
    // 29.96875 frames per second, slightly under the true rate.
    const int32_t fps30000_1001 = (int32_t)((30000u * 256 / 1001) << 8);
    struct Case {
        uint32_t w, h;
        // At 1920x1080 a frame has 2073600 samples. At 34.9 fps the whole part counts, and 34
        // frames give 70502400 a second, within the 70778880 of level 4.0. At 35 it is 72576000,
        // so the level rises to 4.1.
        int32_t  frame_rate; /* 16.16 */
        uint32_t configured;
        uint8_t  major, minor;
    } const cases[] = {
        {1920, 1080, 60 << 16, 0, 4, 1},
        {1280, 720, 30 << 16, 0, 3, 1},
        {64, 64, 30 << 16, 0, 2, 0},
        {1920, 1080, fps30000_1001, 0, 4, 0},
        {1920, 1080, (int32_t)(34.9 * 65536), 0, 4, 0}, // the fraction does not count: 34 fps fits 4.0
        {1920, 1080, 35 << 16, 0, 4, 1},
        {1032, 1032, 30 << 16, 0, 3, 1}, // exactly the limits of 3.1
        {4096, 2176, 60 << 16, 0, 5, 1},
        {7680, 4320, 120 << 16, 0, 6, 2},
        {32768, 4352, 30 << 16, 0, 9, 3}, // beyond 6.2's limits: 7.x is no defined level
        {32769, 64, 30 << 16, 0, 9, 3}, // wider than any level
        {16384, 17408, 30 << 16, 0, 9, 3}, // 285212672 samples
        {7680, 4320, 240 << 16, 0, 9, 3},
        {7680, 4320, 300 << 16, 0, 9, 3},
        {7680, 4320, 120 << 16, 63, 6, 3},
        {64, 64, 30 << 16, 53, 5, 3},
        {7680, 4320, 600 << 16, 0, 9, 3},
        {64, 64, 30 << 16, 41, 4, 1},
        {16384, 8704, 30 << 16, 51, 5, 1},
        // Undefined levels configured: decoders refuse them, so none is coded.
        {64, 64, 30 << 16, 73, 9, 3},
        {64, 64, 30 << 16, 71, 9, 3},
        {64, 64, 30 << 16, 22, 9, 3},
        {64, 64, 30 << 16, 43, 9, 3},
        {64, 64, 30 << 16, 34, 9, 3},
    };
    // One record serves all cases, so every input of the derivation is set again in each round.
    auto scs = std::make_unique<SequenceControlSet>();
    for (const Case &c : cases) {
        scs->seq_header.max_frame_width  = (uint16_t)c.w; // 32769 fits 16 bits
        scs->seq_header.max_frame_height = (uint16_t)c.h;
        scs->frame_rate                  = c.frame_rate;
        scs->static_config.level         = c.configured;
        // Preset to 1, so that the 0 expected below can only come from the derivation.
        for (int i = 0; i < MAX_NUM_OPERATING_POINTS; ++i) scs->seq_header.operating_point[i].seq_tier = 1;
        ryx_aom_derive_seq_level(scs.get());
        // The sequence gets one level, and it has to be entered for each operating point.
        for (int i = 0; i < MAX_NUM_OPERATING_POINTS; ++i) {
            EXPECT_EQ(scs->seq_header.seq_level_idx[i].major, c.major) << c.w << "x" << c.h << " op " << i;
            EXPECT_EQ(scs->seq_header.seq_level_idx[i].minor, c.minor) << c.w << "x" << c.h << " op " << i;
            EXPECT_EQ(scs->seq_header.operating_point[i].seq_tier, 0u);
        }
    }
}

// Syntax the writer does not support is logged and left out; the rest still parses.
TEST(SequenceHeaderWriterTest, UnsupportedFeaturesAreLogged) {
    // No configuration function: the defaults are enough, as the flags are set in the record
    // afterwards.
    UdComponentHandle *h = enc_test::configured_handle(nullptr);
    ASSERT_NE(h, nullptr);
    SequenceControlSet *scs                       = h->enc_handle->scs_instances[0]->scs;
    scs->seq_header.decoder_model_info_present_flag = 1;
    {
        // Each part has its own capture in its own scope, so a message can only come from the unit
        // written there.
        LogCapture                 log(RYX_LOG_ERROR);
        const std::vector<uint8_t> unit = sequence_header_unit(scs);
        EXPECT_NE(log.text().find("decoder_model_info_present_flag not supported"), std::string::npos);
        av1_parse::Obu            obu;
        av1_parse::SequenceHeader p;
        ASSERT_TRUE(av1_parse::parse_obu(unit.data(), unit.size(), &obu));
        ASSERT_TRUE(av1_parse::parse_sequence_header(obu.payload, obu.size, &p));
        // Correct trailing bits mean that the parser ended where the writer did. A flag written as
        // 1 without its syntax behind it would shift all later fields.
        EXPECT_TRUE(p.trailing_bits_ok);
    }
    // These add to the decoder model flag set before, so the next unit is written with all three
    // requests on.
    scs->seq_header.timing_info_present_flag          = 1;
    scs->seq_header.initial_display_delay_present_flag = 1;
    {
        // The flags of syntax left out go as 0, so a decoder reads on.
        LogCapture                 log(RYX_LOG_ERROR);
        const std::vector<uint8_t> unit = sequence_header_unit(scs);
        av1_parse::Obu            obu;
        av1_parse::SequenceHeader p;
        ASSERT_TRUE(av1_parse::parse_obu(unit.data(), unit.size(), &obu));
        ASSERT_TRUE(av1_parse::parse_sequence_header(obu.payload, obu.size, &p));
        EXPECT_EQ(p.timing_info_present_flag, 0u);
        EXPECT_EQ(p.initial_display_delay_present_flag, 0u);
        EXPECT_TRUE(p.trailing_bits_ok);
        unsigned w = 0, ht = 0;
        // libaom has to accept the unit too. Its size fields come after the place of the syntax
        // left out.
        EXPECT_TRUE(aom_peek(unit, &w, &ht));
        const std::string text = log.text();
        for (const char *msg : {"timing_info_present not supported", "display_model_info_present_flag not supported"})
            EXPECT_NE(text.find(msg), std::string::npos) << msg;
    }
    scs->static_config.profile           = 2;
    scs->static_config.encoder_bit_depth = 10;
    {
        LogCapture log(RYX_LOG_ERROR);
        // Only the message matters here, so the bytes of the unit are not looked at.
        sequence_header_unit(scs);
        EXPECT_NE(log.text().find("Profile 2 Not supported"), std::string::npos);
    }
    EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
}

} // namespace
