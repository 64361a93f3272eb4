/*
 * Intra-block-copy hash table of a picture: 2^19 buckets, each null or a
 * vector of block positions with their second hash. Bucket index = (first
 * CRC & 0xFFFF) + (size index << 16) for block sizes 4 .. 128.
 */
#ifndef RYX_HASH_MOTION_H
#define RYX_HASH_MOTION_H

#include <stdint.h>

#include "ryx_vector.h"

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

#ifdef __cplusplus
}
#endif

#endif
