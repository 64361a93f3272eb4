/*
 * Intra-block-copy hash table of a picture: 2^19 buckets, each null or a
 * vector of block positions with their second hash. Bucket index = (first
 * CRC & 0xFFFF) + (size index << 16) for block sizes 4 .. 128.
 */
#ifndef RYX_HASH_MOTION_H
#define RYX_HASH_MOTION_H

#include <stdint.h>

#include "base/ryx_vector.h"

#define HASH_MAX_BLOCK_SIZE 128

#ifdef __cplusplus
extern "C" {
#endif

#define HASH_TABLE_BUCKETS (1u << 19)

typedef struct BlockHashEntry {
    int16_t  x; /* luma column of the block's top-left sample */
    int16_t  y;
    uint32_t hash2;
} BlockHashEntry;

typedef struct HashTable {
    Vector **p_lookup_table; /* HASH_TABLE_BUCKETS bucket pointers */
} HashTable;

/* Creates the table (record and zero-filled bucket array) when *table is
 * absent, else empties it. 0, or 0x80001000 with *table null. */
int32_t  ryx_aom_hash_table_create(HashTable **table);
/* Empties the table, frees it and nulls the pointer; nothing for none. */
void     ryx_aom_hash_table_destroy(HashTable **table);
/* Creates the bucket's vector on first use, then appends; 0 or 0x80001000. */
int32_t  hash_table_add(HashTable *table, uint32_t bucket_index, const BlockHashEntry *entry);
uint32_t hash_table_bucket_count(const HashTable *table, uint32_t bucket_index);
/* An iterator at the bucket's first entry ({null, 0} for an absent bucket). */
VectorIterator hash_table_bucket_begin(const HashTable *table, uint32_t bucket_index);

/* A 24-bit CRC, most significant bit first, initial remainder 0, no reflection, no final XOR. */
typedef struct CrcCalculator {
    uint32_t crc_state;
    uint32_t crc_poly;
    int32_t  crc_bits;
    uint32_t crc_table[256];
    uint32_t crc_mask;
} CrcCalculator;

#define HASH_CRC1_POLY 0x5D6DCBu
#define HASH_CRC2_POLY 0x864CFBu
#define HASH_CRC_BITS 24

void     ryx_av1_crc_calculator_init(CrcCalculator *calc, int32_t bits, uint32_t poly);
uint32_t crc_value(CrcCalculator *calc, const uint8_t *bytes, uint32_t length);

/* Bucket of a block size's first CRC; -1 for a size outside 4..128. */
int32_t hash_bucket_of(uint32_t crc1, int32_t block_size);

/* The luma plane the picture pass hashes; 16-bit samples when highbd is set. */
typedef struct HashPlane {
    const uint8_t *buf; /* top-left visible sample */
    int32_t        stride; /* in samples */
    int32_t        width;
    int32_t        height;
    uint8_t        highbd;
} HashPlane;

/* Per luma position (row stride = width) the 2x2 CRCs and flags. */
void ryx_av1_hash_blocks_2x2(const HashPlane *plane, uint32_t *crc1, uint32_t *crc2, uint8_t *row_same,
                             uint8_t *col_same, CrcCalculator *calc1, CrcCalculator *calc2);
/* Size n from size n / 2: CRCs, flags and the addable marks. */
void ryx_av1_hash_blocks_nxn(int32_t width, int32_t height, int32_t n, const uint32_t *src_crc1,
                             const uint32_t *src_crc2, uint32_t *dst_crc1, uint32_t *dst_crc2,
                             const uint8_t *src_row_same, const uint8_t *src_col_same, uint8_t *dst_row_same,
                             uint8_t *dst_col_same, uint8_t *addable, CrcCalculator *calc1, CrcCalculator *calc2);
/* Files every addable position of size n; 0, or 0x80001000 when a bucket could not take an entry. */
int32_t ryx_av1_hash_blocks_add_to_table(HashTable *table, const uint32_t *crc1, const uint32_t *crc2,
                                         const uint8_t *addable, int32_t width, int32_t height, int32_t n);
/* The whole picture pass: the table (re)created and filled with the square sizes 4 (when hash_4x4) or
 * 8 up to max_size; the calculators initialised. A working array or bucket that cannot be allocated is
 * logged: the table then lacks those entries and 0x80001000 is returned. */
int32_t ryx_av1_hash_picture(HashTable **table, const HashPlane *plane, int32_t max_size, uint8_t hash_4x4,
                             CrcCalculator *calc1, CrcCalculator *calc2);

/* Working arrays of one block hash: two CRC pairs of 64 x 64 entries. */
typedef struct BlockHashScratch {
    uint32_t buf[4][64 * 64];
} BlockHashScratch;
/* Bucket (hash1) and second CRC (hash2) of one n x n block, as the picture pass computes them. */
void compute_block_hash(const uint8_t *src, int32_t stride, int32_t n, uint32_t *hash1, uint32_t *hash2,
                        uint8_t highbd, CrcCalculator *calc1, CrcCalculator *calc2, BlockHashScratch *scratch);

#ifdef __cplusplus
}
#endif

#endif
