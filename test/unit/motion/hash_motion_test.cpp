/*
 * Intra-block-copy hashing: the CRCs against a bitwise polynomial division,
 * the picture pass against the hash of each filed block, the filing rules of
 * flat content and small pictures, and allocation failures.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "motion/hash_motion.h"
#include "RyxAv1ErrorCodes.h"
#include "support/log_capture.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"
#include "dsp/rtcd.h"

namespace {

// Remainder of the message times x^24 modulo x^24 + poly, bit by bit, most significant bit first.
uint32_t crc24_bitwise(const std::vector<uint8_t> &bytes, uint32_t poly) {
    uint32_t r = 0;
    for (uint8_t v : bytes)
        for (int b = 7; b >= 0; --b) {
            const uint32_t top = ((r >> 23) & 1) ^ ((v >> b) & 1);
            r                  = (r << 1) & 0xFFFFFF;
            if (top)
                r ^= poly;
        }
    return r;
}

TEST(HashCrc, EqualsPolynomialDivision) {
    std::mt19937  rng(3);
    CrcCalculator c1, c2;
    ryx_av1_crc_calculator_init(&c1, 24, HASH_CRC1_POLY);
    ryx_av1_crc_calculator_init(&c2, 24, HASH_CRC2_POLY);
    for (uint32_t len : {1u, 4u, 8u, 16u, 33u}) {
        std::vector<uint8_t> bytes(len);
        for (auto &b : bytes) b = (uint8_t)rng();
        EXPECT_EQ(crc_value(&c1, bytes.data(), len), crc24_bitwise(bytes, HASH_CRC1_POLY)) << len;
        EXPECT_EQ(crc_value(&c2, bytes.data(), len), crc24_bitwise(bytes, HASH_CRC2_POLY)) << len;
    }
}

class HashPicture : public ::testing::Test {
  protected:
    void SetUp() override { setup_common_dsp_rtcd(0); } // the vectors copy through the kernel table
};

struct HashedPicture {
    int                   w, h;
    std::vector<uint8_t>  pix;
    HashTable            *table = nullptr;
    CrcCalculator         c1{}, c2{};
    ~HashedPicture() { ryx_aom_hash_table_destroy(&table); }
    HashPlane plane() const { return HashPlane{pix.data(), w, w, h, 0}; }
    int32_t   hash(int32_t max_size, uint8_t hash_4x4) {
        const HashPlane p = plane();
        return ryx_av1_hash_picture(&table, &p, max_size, hash_4x4, &c1, &c2);
    }
};

// Every filed entry: the block at its position hashes to its bucket and second CRC.
void expect_entries_match_block_hash(HashedPicture &p, uint32_t *filed_sizes) {
    std::unique_ptr<BlockHashScratch> scratch(new BlockHashScratch);
    for (uint32_t bucket = 0; bucket < HASH_TABLE_BUCKETS; ++bucket) {
        const uint32_t n = hash_table_bucket_count(p.table, bucket);
        if (!n)
            continue;
        const int32_t size = 4 << (bucket >> 16);
        *filed_sizes |= (uint32_t)size;
        VectorIterator it = hash_table_bucket_begin(p.table, bucket);
        for (uint32_t k = 0; k < n; ++k, vector_iterator_next(&it)) {
            const BlockHashEntry *e = (const BlockHashEntry *)vector_iterator_get(&it);
            uint32_t              h1, h2;
            compute_block_hash(p.pix.data() + e->y * p.w + e->x, p.w, size, &h1, &h2, 0, &p.c1, &p.c2,
                               scratch.get());
            ASSERT_EQ(h1, bucket) << size << " at " << e->x << ", " << e->y;
            ASSERT_EQ(h2, e->hash2);
        }
    }
}

TEST_F(HashPicture, EveryFiledBlockHashesToItsEntry) {
    HashedPicture p{72, 40, {}};
    std::mt19937  rng(9);
    p.pix.resize((size_t)p.w * p.h);
    for (auto &v : p.pix) v = (uint8_t)(rng() % 4); // few values: flat rows and columns occur
    ASSERT_EQ(p.hash(32, 1), 0);
    uint32_t sizes = 0;
    expect_entries_match_block_hash(p, &sizes);
    EXPECT_EQ(sizes, 4u | 8u | 16u | 32u);
    // Without the 4x4 switch the size-4 entries are absent, the rest unchanged; the table is reused.
    HashTable *before = p.table;
    ASSERT_EQ(p.hash(32, 0), 0);
    EXPECT_EQ(p.table, before);
    sizes = 0;
    expect_entries_match_block_hash(p, &sizes);
    EXPECT_EQ(sizes, 8u | 16u | 32u);
}

TEST_F(HashPicture, FlatContentIsFiledAtAlignedPositionsOnly) {
    HashedPicture p{64, 48, std::vector<uint8_t>(64 * 48, 77)};
    ASSERT_EQ(p.hash(16, 1), 0);
    for (int32_t size : {4, 8, 16}) {
        uint32_t h1, h2;
        std::unique_ptr<BlockHashScratch> scratch(new BlockHashScratch);
        compute_block_hash(p.pix.data(), p.w, size, &h1, &h2, 0, &p.c1, &p.c2, scratch.get());
        const uint32_t want = (uint32_t)((p.w / size) * (p.h / size));
        EXPECT_EQ(hash_table_bucket_count(p.table, h1), want) << size;
        VectorIterator it = hash_table_bucket_begin(p.table, h1);
        for (uint32_t k = 0; k < want; ++k, vector_iterator_next(&it)) {
            const BlockHashEntry *e = (const BlockHashEntry *)vector_iterator_get(&it);
            EXPECT_EQ(e->x % size, 0);
            EXPECT_EQ(e->y % size, 0);
            EXPECT_EQ(e->hash2, h2);
            // Columns outside, rows inside: the order of filing.
            EXPECT_EQ(e->x, (int)(k / (p.h / size)) * size);
        }
    }
}

TEST_F(HashPicture, NarrowPictureHashesOnlyWhatFits) {
    HashedPicture p{4, 16, {}};
    std::mt19937  rng(2);
    p.pix.resize(64);
    for (auto &v : p.pix) v = (uint8_t)rng();
    ASSERT_EQ(p.hash(8, 1), 0);
    uint32_t total = 0, sizes = 0;
    for (uint32_t b = 0; b < HASH_TABLE_BUCKETS; ++b) total += hash_table_bucket_count(p.table, b);
    EXPECT_EQ(total, 13u); // x = 0, y = 0 .. 12 at size 4
    expect_entries_match_block_hash(p, &sizes);
    EXPECT_EQ(sizes, 4u);
}

// A failed working array or bucket is logged and leaves the table short; nothing leaks.
TEST_F(HashPicture, AllocationFailuresAreReported) {
    HashedPicture p{32, 16, {}};
    std::mt19937  rng(4);
    p.pix.resize(32 * 16);
    for (auto &v : p.pix) v = (uint8_t)rng();
    LogCapture quiet(RYX_LOG_FATAL);
    ryx_alloc_fail_at(0);
    ASSERT_EQ(p.hash(16, 1), 0);
    const uint64_t total = ryx_alloc_count();
    for (uint64_t k = 1; k <= total; ++k) {
        ryx_aom_hash_table_destroy(&p.table);
        ryx_alloc_fail_at(k);
        const int32_t rc = p.hash(16, 1);
        ryx_alloc_fail_at(0);
        EXPECT_EQ(rc, (int32_t)UD_ErrorInsufficientResources) << k;
    }
}

} // namespace
