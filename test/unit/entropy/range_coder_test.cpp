/* The range encoder and the symbol writer, read back by a transcription of
 * the AV1 symbol decoder and by the 64-bit-window test reader: random runs
 * of bools, literals and CDF symbols with adaptation on and off, the exit
 * checks on every flush, buffer growth and allocation failures. */
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/alloc_failure_sweep.h"
#include "support/av1_symbol_decoder.h"
#include "entropy/entropy_coding.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "entropy/range_encoder.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"
#include "support/test_entropy_reader.h"

namespace {

namespace ter = test_entropy_reader;

/* One coded item: a bool with a Q15 probability, an equiprobable literal or
 * a symbol of one of the run's CDFs. */
struct Op {
    int      kind; // 0 bool, 1 literal, 2 symbol
    int      value;
    unsigned f; // bool: Q15 inverse probability
    int      bits; // literal
    int      cdf; // symbol: index into the run's CDFs
};

/* A random CDF of n symbols in the AV1 form: rising, ending at 32768, then
 * the counter. Equal neighbours are allowed (every symbol keeps a minimum
 * share of the interval). */
std::vector<uint16_t> random_cdf(std::mt19937 &gen, int n) {
    std::vector<uint16_t> cdf(n + 1, 0);
    std::uniform_int_distribution<int> d(1, 32767);
    std::vector<int> cuts;
    for (int i = 0; i < n - 1; ++i) cuts.push_back(d(gen));
    std::sort(cuts.begin(), cuts.end());
    for (int i = 0; i < n - 1; ++i) cdf[i] = (uint16_t)cuts[i];
    cdf[n - 1] = 32768;
    return cdf;
}

std::vector<uint16_t> inverse(const std::vector<uint16_t> &cdf, int n) {
    std::vector<uint16_t> icdf(cdf.size());
    for (int i = 0; i < n; ++i) icdf[i] = (uint16_t)(32768 - cdf[i]);
    icdf[n] = cdf[n];
    return icdf;
}

struct CodedRun {
    std::vector<Op>                    ops;
    std::vector<std::vector<uint16_t>> cdfs; // AV1 form
    std::vector<int>                   sizes;
};

CodedRun random_run(uint32_t seed, int count) {
    std::mt19937 gen(seed);
    CodedRun          run;
    for (int n = 2; n <= 16; ++n) {
        run.sizes.push_back(n);
        run.cdfs.push_back(random_cdf(gen, n));
    }
    // A few skewed CDFs whose first or last symbol is nearly certain.
    run.sizes.push_back(2);
    run.cdfs.push_back({32767, 32768, 0});
    run.sizes.push_back(3);
    run.cdfs.push_back({1, 2, 32768, 0});
    std::uniform_int_distribution<int> kind(0, 2), fdist(1, 32767), bits(1, 16);
    for (int i = 0; i < count; ++i) {
        Op op = {};
        op.kind = kind(gen);
        if (op.kind == 0) {
            op.f     = (unsigned)fdist(gen);
            op.value = (int)(gen() & 1);
        } else if (op.kind == 1) {
            op.bits  = bits(gen);
            op.value = (int)(gen() & ((1u << op.bits) - 1));
        } else {
            op.cdf = (int)(gen() % run.cdfs.size());
            // Mostly the likely symbols, so that adaptation moves the CDFs.
            const int n = run.sizes[op.cdf];
            op.value    = (gen() % 4) ? (int)(gen() % 2) % n : (int)(gen() % n);
        }
        run.ops.push_back(op);
    }
    return run;
}

/* The run's items through the writer (symbols adapt when it allows). */
void code_ops(AomWriter *w, const CodedRun &run, std::vector<std::vector<uint16_t>> *icdfs) {
    for (const Op &op : run.ops) {
        if (op.kind == 0)
            ryx_aom_range_encode_bool_q15(&w->ec, op.value, op.f);
        else if (op.kind == 1)
            ec_write_literal(w, op.value, op.bits);
        else
            ec_write_symbol_adapt(w, op.value, (*icdfs)[op.cdf].data(), run.sizes[op.cdf]);
    }
}

/* Codes the run with the library's writer into `out`; returns the bits used
 * and leaves the writer's adapted CDFs (inverse form) in `icdfs`. */
uint32_t write_run(const CodedRun &run, bool adapt, uint32_t storage, std::vector<uint8_t> *out,
                   std::vector<std::vector<uint16_t>> *icdfs) {
    icdfs->clear();
    for (size_t i = 0; i < run.cdfs.size(); ++i) icdfs->push_back(inverse(run.cdfs[i], run.sizes[i]));
    OutputBitstreamUnit unit;
    EXPECT_EQ(ryx_aom_bitstream_unit_ctor(&unit, 16), 0);
    AomWriter w;
    memset(&w, 0, sizeof(w));
    ec_writer_start(&w, &unit);
    ryx_aom_range_encoder_init(&w.ec, storage);
    w.allow_update_cdf = adapt;
    code_ops(&w, run, icdfs);
    const uint32_t tell = range_encoder_finish_to_buffer(&w);
    out->assign(w.buffer, w.buffer + w.pos);
    EXPECT_EQ(w.ec.buf, nullptr);
    bitstream_unit_dtor(&unit);
    return tell;
}

/* Reads the run back with both decoders; the adapted CDFs must equal the writer's. */
void read_back(const CodedRun &run, bool adapt, const std::vector<uint8_t> &bytes,
               const std::vector<std::vector<uint16_t>> &writer_icdfs, int writer_tell = -1) {
    std::vector<std::vector<uint16_t>> cdfs = run.cdfs, icdfs;
    for (size_t i = 0; i < run.cdfs.size(); ++i) icdfs.push_back(inverse(run.cdfs[i], run.sizes[i]));
    av1_symbol::SymbolDecoder sd(bytes.data(), bytes.size(), !adapt);
    ter::AomReader            r;
    memset(&r, 0, sizeof(r));
    ASSERT_EQ(ter::aom_reader_init(&r, bytes.data(), bytes.size()), 0);
    r.allow_update_cdf = adapt;
    for (size_t i = 0; i < run.ops.size(); ++i) {
        const Op &op = run.ops[i];
        int       a, b;
        if (op.kind == 0) {
            uint16_t bool_cdf[3] = {(uint16_t)(32768 - op.f), 32768, 0};
            a                    = sd.read_symbol(bool_cdf, 2, false);
            b                    = ter::ec_decode_bool_q15(&r.ec, op.f);
        } else if (op.kind == 1) {
            a = (int)sd.read_literal(op.bits);
            b = ter::aom_read_literal_(&r, op.bits);
        } else {
            a = sd.read_symbol(cdfs[op.cdf].data(), run.sizes[op.cdf]);
            b = ter::aom_read_symbol_(&r, icdfs[op.cdf].data(), run.sizes[op.cdf]);
        }
        ASSERT_EQ(a, op.value) << "AV1 decoder, item " << i << " kind " << op.kind;
        ASSERT_EQ(b, op.value) << "test reader, item " << i << " kind " << op.kind;
    }
    EXPECT_TRUE(sd.exit_symbol()) << "trailing bit or padding";
    EXPECT_FALSE(ter::aom_reader_has_overflowed(&r));
    if (writer_tell >= 0)
        EXPECT_EQ((int)ter::aom_reader_tell(&r), writer_tell); // both count the same bits
    for (size_t i = 0; i < cdfs.size(); ++i) {
        EXPECT_EQ(icdfs[i], writer_icdfs[i]) << "CDF " << i;
        EXPECT_EQ(inverse(cdfs[i], run.sizes[i]), writer_icdfs[i]) << "CDF " << i;
    }
}

TEST(RangeCoderTest, RandomRunsReadBack) {
    for (uint32_t seed : {1u, 2u, 3u, 77u, 1234u})
        for (int count : {1, 5, 60, 3000})
            for (bool adapt : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << " count " << count << " adapt " << adapt);
                const CodedRun                          run = random_run(seed, count);
                std::vector<uint8_t>               bytes;
                std::vector<std::vector<uint16_t>> icdfs;
                const uint32_t                     tell = write_run(run, adapt, 62025, &bytes, &icdfs);
                ASSERT_FALSE(bytes.empty());
                // The flush needs at most the bits told, rounded up to bytes.
                EXPECT_LE(bytes.size(), (tell + 7) / 8 + 1);
                read_back(run, adapt, bytes, icdfs, (int)tell);
                if (!adapt)
                    for (size_t i = 0; i < run.cdfs.size(); ++i)
                        EXPECT_EQ(icdfs[i], inverse(run.cdfs[i], run.sizes[i])) << "a fixed CDF moved";
            }
}

TEST(RangeCoderTest, EmptyFlushIsOneByte) {
    EcEncoder enc;
    memset(&enc, 0, sizeof(enc));
    ryx_aom_range_encoder_init(&enc, 62025);
    EXPECT_EQ(ryx_aom_range_encoder_tell(&enc), 1);
    {
        const uint8_t  one = 0x80;
        ter::AomReader r;
        memset(&r, 0, sizeof(r));
        ASSERT_EQ(ter::aom_reader_init(&r, &one, 1), 0);
        EXPECT_EQ(ter::aom_reader_tell(&r), 1u);
        EXPECT_FALSE(ter::aom_reader_has_overflowed(&r));
        EXPECT_EQ(ter::aom_reader_init(&r, nullptr, 0), 0);
        EXPECT_EQ(ter::aom_read_literal_(&r, 8), 0); // past the end: zero bytes
        EXPECT_EQ(ter::aom_reader_init(&r, nullptr, 4), 1);
    }
    EXPECT_EQ(range_encoder_tell_frac(&enc), 8u);
    uint32_t       n     = 0;
    const uint8_t *bytes = ryx_aom_range_encoder_done(&enc, &n);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(bytes[0], 0x80);
    av1_symbol::SymbolDecoder sd(bytes, n);
    EXPECT_TRUE(sd.exit_symbol());
    ryx_aom_range_encoder_free(&enc);
    ryx_aom_range_encoder_free(&enc); // nothing left to free twice
    EXPECT_EQ(enc.buf, nullptr);
    EXPECT_EQ(enc.storage, 0u);
    ryx_aom_range_encoder_init(&enc, 16);
    ryx_aom_range_encoder_init(&enc, 32); // the first buffer is not leaked
    EXPECT_EQ(enc.storage, 32u);
    ryx_aom_range_encoder_free(&enc);
}

// The fractional tell: 8 x bits minus the eighths a flush would save.
TEST(RangeCoderTest, TellFraction) {
    struct Case {
        uint32_t bits, range, expected;
    } const cases[] = {
        {1, 32768, 8},     // r^2 >> 15 stays below 2^16 three times
        {10, 65535, 73},   // l = 7: every round overflows
        {10, 46341, 76},   // 46341^2 >> 15 just reaches 2^16, then 32768 twice
        {3, 40000, 22},   // only the second round overflows
    };
    for (const Case &c : cases) EXPECT_EQ(range_tell_frac(c.bits, c.range), c.expected) << c.range;
}

// An encoder started with 1 byte (or none) grows as it goes and gives the
// bytes of one started large enough.
TEST(RangeCoderTest, GrowthGivesTheSameBytes) {
    const CodedRun run = random_run(99, 5000);
    for (bool adapt : {false, true}) {
        std::vector<uint8_t>               large, small, none;
        std::vector<std::vector<uint16_t>> icdfs;
        write_run(run, adapt, 1 << 20, &large, &icdfs);
        write_run(run, adapt, 1, &small, &icdfs);
        write_run(run, adapt, 0, &none, &icdfs);
        ASSERT_GT(large.size(), 1000u);
        EXPECT_EQ(small, large);
        EXPECT_EQ(none, large);
        read_back(run, adapt, small, icdfs);
    }
}

/* A carry from a later symbol must run back through bytes of 0xFF already
 * committed to the buffer. The committed bytes are watched after every
 * symbol: a 0xFF that turns into 0x00 was crossed by a carry. Every run is
 * also read back. */
TEST(RangeCoderTest, CarryCrossesTrailingFFBytes) {
    int crossed = 0;
    for (uint32_t seed = 1; seed <= 40 && crossed < 3; ++seed) {
        const CodedRun run = random_run(seed * 7919, 4000);
        EcEncoder enc;
        memset(&enc, 0, sizeof(enc));
        ryx_aom_range_encoder_init(&enc, 62025);
        std::vector<std::vector<uint16_t>> icdfs;
        for (size_t i = 0; i < run.cdfs.size(); ++i) icdfs.push_back(inverse(run.cdfs[i], run.sizes[i]));
        std::vector<uint8_t> before;
        for (const Op &op : run.ops) {
            if (op.kind == 0) {
                ryx_aom_range_encode_bool_q15(&enc, op.value, op.f);
            } else if (op.kind == 1) {
                for (int b = op.bits - 1; b >= 0; --b) ryx_aom_range_encode_bool_q15(&enc, (op.value >> b) & 1, 16384);
            } else {
                ryx_aom_range_encode_cdf_q15(&enc, op.value, icdfs[op.cdf].data(), run.sizes[op.cdf]);
            }
            for (size_t i = 1; i < before.size(); ++i)
                if (before[i] == 0xFF && enc.buf[i] == 0x00 && enc.buf[i - 1] == (uint8_t)(before[i - 1] + 1)) {
                    ++crossed;
                    break;
                }
            before.assign(enc.buf, enc.buf + enc.offs);
        }
        uint32_t             n     = 0;
        const uint8_t       *bytes = ryx_aom_range_encoder_done(&enc, &n);
        std::vector<uint8_t> out(bytes, bytes + n);
        ryx_aom_range_encoder_free(&enc);
        std::vector<std::vector<uint16_t>> fixed;
        for (size_t i = 0; i < run.cdfs.size(); ++i) fixed.push_back(inverse(run.cdfs[i], run.sizes[i]));
        read_back(run, false, out, fixed);
    }
    EXPECT_GT(crossed, 0);
}

TEST(RangeCoderTest, AllocationFailures) {
    LogCapture quiet(RYX_LOG_FATAL);
    const CodedRun  run = random_run(5, 2000);
    // Growth of the coder's buffer: allocation 1 is the initial byte, the
    // later ones are growths and the final flush.
    for (uint64_t k = 1; k <= 6; ++k) {
        AomWriter w;
        memset(&w, 0, sizeof(w));
        OutputBitstreamUnit unit;
        ASSERT_EQ(ryx_aom_bitstream_unit_ctor(&unit, 8192), 0);
        ec_writer_start(&w, &unit);
        ryx_alloc_fail_at(k);
        ryx_aom_range_encoder_init(&w.ec, 1);
        std::vector<std::vector<uint16_t>> icdfs;
        for (size_t i = 0; i < run.cdfs.size(); ++i) icdfs.push_back(inverse(run.cdfs[i], run.sizes[i]));
        code_ops(&w, run, &icdfs);
        ryx_alloc_fail_at(0);
        EXPECT_EQ(w.ec.error, -1) << k;
        uint32_t n = 77;
        EXPECT_EQ(ryx_aom_range_encoder_done(&w.ec, &n), nullptr) << k;
        EXPECT_EQ(range_encoder_finish_to_buffer(&w), 0xFFFFFFFFu) << k;
        EXPECT_EQ(w.pos, 0u);
        EXPECT_EQ(w.ec.buf, nullptr);
        bitstream_unit_dtor(&unit);
    }
    // The final flush's own growth.
    {
        EcEncoder enc;
        memset(&enc, 0, sizeof(enc));
        ryx_aom_range_encoder_init(&enc, 1);
        for (int i = 0; i < 12; ++i) ryx_aom_range_encode_bool_q15(&enc, i & 1, 16384);
        ryx_alloc_fail_at(1);
        uint32_t n = 0;
        EXPECT_EQ(ryx_aom_range_encoder_done(&enc, &n), nullptr);
        ryx_alloc_fail_at(0);
        ryx_aom_range_encoder_free(&enc);
    }
}

// A tile whose bytes pass its unit grows the unit to n + 1 bytes; when that
// growth fails the tile finish fails and copies nothing.
TEST(RangeCoderTest, TileFinishGrowsOrFails) {
    const CodedRun run = random_run(8, 1500);
    for (bool fail : {false, true}) {
        EntropyCoder *coder = nullptr;
        ASSERT_EQ(ryx_new_object(&coder, ryx_aom_entropy_coder_ctor, 4u), 0);
        AomWriter *w = &coder->ec_writer;
        ec_writer_start(w, coder->ec_output_bitstream_ptr);
        EXPECT_EQ(w->buffer_size, 4u);
        for (const Op &op : run.ops)
            if (op.kind == 1)
                ec_write_literal(w, op.value, op.bits);
        const uint8_t *old_buffer = coder->ec_output_bitstream_ptr->buffer_begin;
        if (fail)
            ryx_alloc_fail_at(1); // the flush has room; the unit's growth fails
        int32_t rc;
        {
            LogCapture quiet(RYX_LOG_FATAL);
            rc = finish_tile_range_encoder(coder);
        }
        ryx_alloc_fail_at(0);
        const OutputBitstreamUnit *unit = coder->ec_output_bitstream_ptr;
        if (fail) {
            EXPECT_EQ(rc, (int32_t)UD_ErrorInsufficientResources);
            EXPECT_EQ(w->pos, 0u);
            EXPECT_EQ(unit->size, 4u);
            EXPECT_EQ(unit->buffer_begin, old_buffer);
        } else {
            EXPECT_EQ(rc, 0);
            ASSERT_GT(w->pos, 4u);
            EXPECT_EQ(unit->size, w->pos + 1);
            EXPECT_EQ(w->buffer, unit->buffer_begin);
            av1_symbol::SymbolDecoder sd(w->buffer, w->pos);
            for (const Op &op : run.ops)
                if (op.kind == 1)
                    ASSERT_EQ((int)sd.read_literal(op.bits), op.value);
            EXPECT_TRUE(sd.exit_symbol());
        }
        EXPECT_EQ(w->ec.buf, nullptr);
        RYX_DELETE_OBJECT(coder);
    }
}

} // namespace

namespace {

// Growth keeps the bytes and the write position; null and 0 change nothing;
// a failed growth leaves buffer, size and position as they were.
TEST(RangeCoderTest, UnitRealloc) {
    OutputBitstreamUnit unit;
    ASSERT_EQ(ryx_aom_bitstream_unit_ctor(&unit, 8), 0);
    for (int i = 0; i < 8; ++i) unit.buffer_begin[i] = (uint8_t)(i + 1);
    unit.buffer_av1 = unit.buffer_begin + 5;
    EXPECT_EQ(ryx_aom_bitstream_unit_realloc(nullptr, 100), 0);
    EXPECT_EQ(ryx_aom_bitstream_unit_realloc(&unit, 0), 0);
    EXPECT_EQ(unit.size, 8u);
    ASSERT_EQ(ryx_aom_bitstream_unit_realloc(&unit, 4000), 0);
    EXPECT_EQ(unit.size, 4000u);
    EXPECT_EQ(unit.buffer_av1 - unit.buffer_begin, 5);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(unit.buffer_begin[i], i + 1);
    uint8_t *const before = unit.buffer_begin;
    {
        LogCapture quiet(RYX_LOG_FATAL);
        ryx_alloc_fail_at(1);
        EXPECT_EQ(ryx_aom_bitstream_unit_realloc(&unit, 8000), (int32_t)UD_ErrorInsufficientResources);
        ryx_alloc_fail_at(0);
    }
    EXPECT_EQ(unit.buffer_begin, before);
    EXPECT_EQ(unit.size, 4000u);
    EXPECT_EQ(unit.buffer_av1, before + 5);
    EXPECT_EQ(ryx_aom_bitstream_unit_reserve(&unit, 3995), 0); // fits exactly
    EXPECT_EQ(unit.size, 4000u);
    EXPECT_EQ(ryx_aom_bitstream_unit_reserve(&unit, 3996), 0);
    EXPECT_EQ(unit.size, 4001u);
    EXPECT_EQ(ryx_aom_bitstream_unit_reserve(&unit, 1ull << 32), (int32_t)UD_ErrorInsufficientResources);
    bitstream_unit_dtor(&unit);
    EXPECT_EQ(unit.buffer_begin, nullptr);
}

} // namespace
