/*
 * Indexes a picture's square blocks by content for intra-block-copy search. The picture pass
 * hashes each 2x2 block with two CRCs, then derives every larger size from four hashes of the half
 * size, alternating between two sets of arrays. The first CRC and the size choose a bucket; the
 * second CRC is stored in the entry to tell apart blocks that share it. compute_block_hash repeats
 * the construction for a single block, so its results can be matched against the table. Both CRC
 * calculators must be initialised before any hashing, which ryx_av1_hash_picture does itself.
 */
#include "motion/hash_motion.h"

#include <utility>

#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"

static_assert(sizeof(BlockHashEntry) == 8, "hash entries are 8 bytes");

namespace {

// Frees each vector's contents and then its record, leaving the bucket absent again. The pointer
// array itself stays, so the table can be refilled without allocating it anew.
void clear_buckets(HashTable *table) {
    for (uint32_t i = 0; i < HASH_TABLE_BUCKETS; ++i) {
        if (table->p_lookup_table[i]) {
            vector_destroy(table->p_lookup_table[i]);
            RYX_FREE(table->p_lookup_table[i]);
        }
    }
}

} // namespace

// A complete table is only emptied. A record that has no bucket array is kept and given one, and
// with neither present both are allocated.
extern "C" int32_t ryx_aom_hash_table_create(HashTable **table) {
    if (*table && (*table)->p_lookup_table) {
        clear_buckets(*table);
        return UD_ErrorNone;
    }
    if (!*table)
        RYX_CALLOC(*table, 1, sizeof(HashTable));
    (*table)->p_lookup_table = (Vector **)ryx_calloc(HASH_TABLE_BUCKETS, sizeof(Vector *));
    if (!(*table)->p_lookup_table) {
        RYX_FREE(*table); // the picture then has no table
        return UD_ErrorInsufficientResources;
    }
    return UD_ErrorNone;
}

extern "C" void ryx_aom_hash_table_destroy(HashTable **table) {
    if (!*table)
        return;
    if ((*table)->p_lookup_table)
        clear_buckets(*table);
    RYX_FREE((*table)->p_lookup_table);
    RYX_FREE(*table);
}

// The caller must keep bucket_index below HASH_TABLE_BUCKETS, as it is not checked here.
extern "C" int32_t hash_table_add(HashTable *table, uint32_t bucket_index, const BlockHashEntry *entry) {
    // A reference to the slot, so a vector created below is stored in the table itself.
    Vector *&bucket = table->p_lookup_table[bucket_index];
    if (!bucket) {
        RYX_CALLOC(bucket, 1, sizeof(Vector));
        if (vector_setup(bucket, 10, sizeof(BlockHashEntry)) < 0) {
            // Dropping the record makes the bucket read as absent, so no half-built vector is left
            // and a later add tries again.
            RYX_FREE(bucket);
            return UD_ErrorInsufficientResources;
        }
    }
    return vector_push_back(bucket, entry) < 0 ? UD_ErrorInsufficientResources : UD_ErrorNone;
}

extern "C" uint32_t hash_table_bucket_count(const HashTable *table, uint32_t bucket_index) {
    const Vector *bucket = table->p_lookup_table[bucket_index];
    return bucket ? bucket->size : 0;
}

extern "C" VectorIterator hash_table_bucket_begin(const HashTable *table, uint32_t bucket_index) {
    return vector_begin(table->p_lookup_table[bucket_index]);
}

// Builds the table for processing a byte at a time: entry i is the remainder after feeding the
// eight bits of i, highest first, into an empty register. bits must be 8 to 31, because of the
// shifts here and in crc_value.
extern "C" void ryx_av1_crc_calculator_init(CrcCalculator *calc, int32_t bits, uint32_t poly) {
    calc->crc_state     = 0;
    calc->crc_poly      = poly;
    calc->crc_bits      = bits;
    calc->crc_mask      = (1u << bits) - 1;
    const uint32_t high = 1u << (bits - 1);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = 0;
        for (int32_t b = 7; b >= 0; --b) {
            uint32_t d = r;
            if (i & (1u << b))
                d ^= high;
            // Bits shifted out above crc_bits are not cleared here. With 24 bits and the first
            // polynomial, entry 1 is 0x15D6DCB, whose low 24 bits are the polynomial; crc_value
            // masks the excess away.
            r = d << 1;
            if (d & high)
                r ^= poly;
        }
        calc->crc_table[i] = r;
    }
}

// Each call starts from remainder 0, so results don't depend on earlier calls; crc_state merely
// records the last unmasked remainder. The & 0xFF on the table index and the final mask discard
// the bits above crc_bits. A length of 0 gives 0.
extern "C" uint32_t crc_value(CrcCalculator *calc, const uint8_t *bytes, uint32_t length) {
    uint32_t state = 0;
    for (uint32_t k = 0; k < length; ++k)
        state = (state << 8) ^ calc->crc_table[((state >> (calc->crc_bits - 8)) ^ bytes[k]) & 0xFF];
    calc->crc_state = state;
    return state & calc->crc_mask;
}

// Sizes 4 to 128 map to indices 0 to 5, so the highest bucket is 0x5FFFF, inside the table. For
// example, size 16 has index 2, and CRC 0xABCDEF lands in bucket 0x2CDEF. Sizes that are not a
// power of two also give -1.
extern "C" int32_t hash_bucket_of(uint32_t crc1, int32_t block_size) {
    int32_t index = -1;
    for (int32_t k = 0, s = 4; s <= HASH_MAX_BLOCK_SIZE; ++k, s <<= 1)
        if (s == block_size)
            index = k;
    return index < 0 ? -1 : (int32_t)((crc1 & 0xFFFF) + ((uint32_t)index << 16));
}

namespace {

/* The 2x2 samples a, b, c, d of (x, y) as bytes (16-bit samples little-endian). */
uint32_t gather_2x2(const uint8_t *p, int32_t stride, uint8_t highbd, uint8_t *bytes, uint32_t *s) {
    // The return value is the number of bytes written, used as the CRC length. stride counts
    // samples in both branches, so the cast pointer needs no scaling.
    if (highbd) {
        const uint16_t *q = (const uint16_t *)p;
        s[0] = q[0], s[1] = q[1], s[2] = q[stride], s[3] = q[stride + 1];
        for (int32_t k = 0; k < 4; ++k) {
            bytes[2 * k]     = (uint8_t)(s[k] & 0xFF);
            bytes[2 * k + 1] = (uint8_t)(s[k] >> 8);
        }
        return 8;
    }
    s[0] = p[0], s[1] = p[1], s[2] = p[stride], s[3] = p[stride + 1];
    for (int32_t k = 0; k < 4; ++k) bytes[k] = (uint8_t)s[k];
    return 4;
}

/* CRC of four 32-bit values written little-endian. */
uint32_t crc_of_four(CrcCalculator *calc, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t v[4] = {a, b, c, d};
    uint8_t        bytes[16];
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t j = 0; j < 4; ++j) bytes[4 * k + j] = (uint8_t)(v[k] >> (8 * j));
    return crc_value(calc, bytes, 16);
}

} // namespace

extern "C" void ryx_av1_hash_blocks_2x2(const HashPlane *plane, uint32_t *crc1, uint32_t *crc2, uint8_t *row_same,
                                        uint8_t *col_same, CrcCalculator *calc1, CrcCalculator *calc2) {
    const int32_t bytes_per = plane->highbd ? 2 : 1;
    // The last row and column start no 2x2 block and their CRCs stay unwritten. The larger sizes
    // don't read them: in a picture 8 wide, a 4x4 block starts at column 4 at most and reads up to
    // column 6.
    for (int32_t y = 0; y < plane->height - 1; ++y)
        for (int32_t x = 0; x < plane->width - 1; ++x) {
            const uint8_t *p = plane->buf + ((size_t)y * plane->stride + x) * bytes_per;
            uint8_t        bytes[8];
            uint32_t       s[4];
            const uint32_t len = gather_2x2(p, plane->stride, plane->highbd, bytes, s);
            const size_t   pos = (size_t)y * plane->width + x;
            // row_same means that each row holds a single value, col_same that each column does; a
            // flat block sets both.
            row_same[pos]      = s[0] == s[1] && s[2] == s[3];
            col_same[pos]      = s[0] == s[2] && s[1] == s[3];
            crc1[pos]          = crc_value(calc1, bytes, len);
            crc2[pos]          = crc_value(calc2, bytes, len);
        }
}

extern "C" void ryx_av1_hash_blocks_nxn(int32_t width, int32_t height, int32_t n, const uint32_t *src_crc1,
                                        const uint32_t *src_crc2, uint32_t *dst_crc1, uint32_t *dst_crc2,
                                        const uint8_t *src_row_same, const uint8_t *src_col_same,
                                        uint8_t *dst_row_same, uint8_t *dst_col_same, uint8_t *addable,
                                        CrcCalculator *calc1, CrcCalculator *calc2) {
    const int32_t h = n / 2, q = n / 4, w = width;
    for (int32_t y = 0; y <= height - n; ++y)
        for (int32_t x = 0; x <= width - n; ++x) {
            const size_t pos = (size_t)y * w + x;
            // The top-right, bottom-left and bottom-right quarters, matching the a, b, c, d order
            // that compute_block_hash uses. A different order would give different hashes for the
            // same samples.
            const size_t tr = pos + h, bl = pos + (size_t)h * w, br = bl + h;
            dst_crc1[pos]    = crc_of_four(calc1, src_crc1[pos], src_crc1[tr], src_crc1[bl], src_crc1[br]);
            dst_crc2[pos]    = crc_of_four(calc2, src_crc2[pos], src_crc2[tr], src_crc2[bl], src_crc2[br]);
            // The half-size blocks at offset q straddle the middle and tie the two halves
            // together. Without them, a block with 1s on the left and 2s on the right would pass
            // as having constant rows.
            const bool rs = src_row_same[pos] && src_row_same[pos + q] && src_row_same[pos + h] && src_row_same[bl] &&
                src_row_same[bl + q] && src_row_same[br];
            // The same test turned by 90 degrees: the straddling blocks sit q rows down and join
            // the upper and lower halves.
            const bool cs = src_col_same[pos] && src_col_same[tr] && src_col_same[pos + (size_t)q * w] &&
                src_col_same[pos + (size_t)q * w + h] && src_col_same[bl] && src_col_same[br];
            dst_row_same[pos] = rs;
            dst_col_same[pos] = cs;
            if (n >= 4)
                addable[pos] = (!rs && !cs) || (x % n == 0 && y % n == 0);
        }
}

// n must be a size hash_bucket_of accepts, since its -1 would become a huge index here. Columns
// form the outer loop, so one call appends a bucket's entries in order of x, then y.
extern "C" int32_t ryx_av1_hash_blocks_add_to_table(HashTable *table, const uint32_t *crc1, const uint32_t *crc2,
                                                    const uint8_t *addable, int32_t width, int32_t height,
                                                    int32_t n) {
    int32_t rc = UD_ErrorNone;
    for (int32_t x = 0; x <= width - n; ++x)
        for (int32_t y = 0; y <= height - n; ++y) {
            const size_t pos = (size_t)y * width + x;
            if (!addable[pos])
                continue;
            const BlockHashEntry e = {(int16_t)x, (int16_t)y, crc2[pos]};
            if (hash_table_add(table, (uint32_t)hash_bucket_of(crc1[pos], n), &e) != UD_ErrorNone)
                rc = UD_ErrorInsufficientResources; // the bucket lacks the entry; the search goes on without it
        }
    return rc;
}

extern "C" int32_t ryx_av1_hash_picture(HashTable **table, const HashPlane *plane, int32_t max_size,
                                        uint8_t hash_4x4, CrcCalculator *calc1, CrcCalculator *calc2) {
    ryx_av1_crc_calculator_init(calc1, HASH_CRC_BITS, HASH_CRC1_POLY);
    ryx_av1_crc_calculator_init(calc2, HASH_CRC_BITS, HASH_CRC2_POLY);
    if (ryx_aom_hash_table_create(table) != UD_ErrorNone) {
        RYX_ALLOC_FAILED();
        return UD_ErrorInsufficientResources;
    }
    const size_t count = (size_t)plane->width * plane->height;
    uint32_t    *crc[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    uint8_t     *flags[2][3] = {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    bool         ok = true;
    // The arrays take 22 bytes per luma sample: two sets of two 4-byte CRCs and three 1-byte
    // flags. After the first failure the && skips the remaining allocations, whose pointers stay
    // null.
    for (int32_t s = 0; s < 2; ++s) {
        for (int32_t k = 0; k < 2; ++k) ok = ok && (crc[s][k] = (uint32_t *)ryx_malloc(count * 4)) != nullptr;
        for (int32_t k = 0; k < 3; ++k) ok = ok && (flags[s][k] = (uint8_t *)ryx_calloc(count, 1)) != nullptr;
    }
    int32_t rc = UD_ErrorNone;
    if (!ok) {
        RYX_LOG_ERR("intra-block-copy hash arrays could not be allocated; the picture is searched without hashes\n");
        rc = UD_ErrorInsufficientResources;
    } else {
        ryx_av1_hash_blocks_2x2(plane, crc[0][0], crc[0][1], flags[0][0], flags[0][1], calc1, calc2);
        int32_t src = 0;
        // Set src holds size n / 2 and set dst receives size n. A max_size above 128 is cut off,
        // as larger sizes have no bucket range; below 4 the table stays empty.
        for (int32_t n = 4; n <= max_size && n <= HASH_MAX_BLOCK_SIZE; n <<= 1) {
            const int32_t dst = 1 - src;
            ryx_av1_hash_blocks_nxn(plane->width, plane->height, n, crc[src][0], crc[src][1], crc[dst][0],
                                    crc[dst][1], flags[src][0], flags[src][1], flags[dst][0], flags[dst][1],
                                    flags[dst][2], calc1, calc2);
            // Size 4 is computed even when it is not filed, because size 8 is built from it. A
            // failed add is recorded in rc, but the larger sizes are still processed.
            if ((n > 4 || hash_4x4) &&
                ryx_av1_hash_blocks_add_to_table(*table, crc[dst][0], crc[dst][1], flags[dst][2], plane->width,
                                                 plane->height, n) != UD_ErrorNone) {
                RYX_LOG_ERR("intra-block-copy hash bucket could not grow; the picture lacks some hash entries\n");
                rc = UD_ErrorInsufficientResources;
            }
            src = dst;
        }
    }
    for (int32_t s = 0; s < 2; ++s) {
        for (int32_t k = 0; k < 2; ++k) ryx_free(crc[s][k]);
        for (int32_t k = 0; k < 3; ++k) ryx_free(flags[s][k]);
    }
    return rc;
}

// n must be a power of two from 4 to 128, and the calculators must hold the same polynomials as in
// the picture pass. The 2x2 blocks are taken side by side rather than at every position, so n =
// 128 gives 64 x 64 values, exactly filling a scratch buffer.
extern "C" void compute_block_hash(const uint8_t *src, int32_t stride, int32_t n, uint32_t *hash1, uint32_t *hash2,
                                   uint8_t highbd, CrcCalculator *calc1, CrcCalculator *calc2,
                                   BlockHashScratch *scratch) {
    const int32_t bytes_per = highbd ? 2 : 1;
    uint32_t     *cur1 = scratch->buf[0], *cur2 = scratch->buf[1];
    uint32_t     *nxt1 = scratch->buf[2], *nxt2 = scratch->buf[3];
    const int32_t half = n / 2;
    for (int32_t r = 0; r < n; r += 2)
        for (int32_t c = 0; c < n; c += 2) {
            uint8_t        bytes[8];
            uint32_t       s[4];
            const uint32_t len = gather_2x2(src + ((size_t)r * stride + c) * bytes_per, stride, highbd, bytes, s);
            const int32_t  k   = half * (r / 2) + c / 2;
            cur1[k]            = crc_value(calc1, bytes, len);
            cur2[k]            = crc_value(calc2, bytes, len);
        }
    // Each round merges four neighbouring cells into one until a single cell is left: for n = 16
    // the count goes 64, 16, 4, 1.
    for (int32_t size = 4; size <= n; size <<= 1) {
        const int32_t cells = n / size, prev = 2 * cells;
        for (int32_t i = 0; i < cells; ++i)
            for (int32_t j = 0; j < cells; ++j) {
                // a is the top-left child in the previous grid, which is prev cells wide. For n =
                // 16 and size 4, cell (1, 2) reads children 20, 21, 28 and 29.
                const int32_t a = (2 * i) * prev + 2 * j, b = a + 1, c = a + prev, d = c + 1;
                nxt1[i * cells + j] = crc_of_four(calc1, cur1[a], cur1[b], cur1[c], cur1[d]);
                nxt2[i * cells + j] = crc_of_four(calc2, cur2[a], cur2[b], cur2[c], cur2[d]);
            }
        // After the swap cur1 and cur2 hold the newest level, so the finished hashes are in their
        // first elements when the loop ends.
        std::swap(cur1, nxt1);
        std::swap(cur2, nxt2);
    }
    *hash1 = (uint32_t)hash_bucket_of(cur1[0], n);
    *hash2 = cur2[0];
}
