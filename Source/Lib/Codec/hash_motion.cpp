/*
 * Keeps the block hashes of a picture in an array of bucket pointers whose vectors are made as
 * entries arrive. Creating over a complete table empties it and keeps the array for reuse. Adding
 * and counting index the array directly, so creation must have succeeded first and the index must
 * be below HASH_TABLE_BUCKETS.
 */
#include "hash_motion.h"

#include "ryx_object.h"

static_assert(sizeof(BlockHashEntry) == 8, "hash entries are 8 bytes");

namespace {

void clear_buckets(HashTable *table) {
    for (uint32_t i = 0; i < HASH_TABLE_BUCKETS; ++i) {
        if (table->p_lookup_table[i]) {
            vector_destroy(table->p_lookup_table[i]);
            // The slot has to read as null afterwards, because hash_table_add takes a non-null
            // slot for a ready vector.
            RYX_FREE(table->p_lookup_table[i]);
        }
    }
}

} // namespace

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

extern "C" int32_t hash_table_add(HashTable *table, uint32_t bucket_index, const BlockHashEntry *entry) {
    // A reference to the slot, so that the vector made below is stored in the table itself.
    Vector *&bucket = table->p_lookup_table[bucket_index];
    if (!bucket) {
        RYX_CALLOC(bucket, 1, sizeof(Vector));
        if (vector_setup(bucket, 10, sizeof(BlockHashEntry)) < 0) {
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
