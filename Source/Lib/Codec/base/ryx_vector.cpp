/*
 * Keeps elements in one malloc block and finds them by byte offset. vector_push_back is the one
 * call that enlarges the block, and doing so moves it, so element pointers and iterators taken
 * earlier become invalid. vector_setup has to come before elements are added, and vector_destroy
 * releases the storage.
 */
#include "base/ryx_vector.h"

#include <stdlib.h>

#include "base/mem_utils.h"

namespace {

uint8_t *slot(const Vector *vector, uint32_t index) {
    return (uint8_t *)vector->data + (size_t)index * vector->element_size;
}

// Doubles the capacity into a new block; the old storage stays when that fails.
// A vector that was never set up has no storage to grow from.
int vector_grow(Vector *vector) {
    // Above UINT32_MAX / 2 the doubled capacity would wrap to a number smaller than the elements
    // already held.
    if (vector->capacity == 0 || vector->capacity > UINT32_MAX / 2)
        return -1;
    const uint32_t capacity = vector->capacity * 2;
    void          *data     = malloc((size_t)capacity * vector->element_size);
    if (!data)
        return -1;
    ryx_memcpy(data, vector->data, vector_byte_size(vector));
    free(vector->data);
    vector->data     = data;
    vector->capacity = capacity;
    return 0;
}

} // namespace

extern "C" {

int vector_setup(Vector *vector, uint32_t capacity, uint32_t element_size) {
    if (!vector)
        return -1;
    vector->size         = 0;
    vector->element_size = element_size;
    vector->capacity     = capacity < 2 ? 2 : capacity;
    vector->data         = malloc((size_t)vector->capacity * element_size);
    if (!vector->data) {
        // Capacity 0 equals size 0, so a later vector_push_back sees a full vector and vector_grow
        // refuses it, instead of a write through null.
        vector->capacity = 0;
        return -1;
    }
    return 0;
}

// The element must not lie in this vector's own storage: growing frees the old block before the
// element is copied.
int vector_push_back(Vector *vector, const void *element) {
    if (vector_is_full(vector) && vector_grow(vector))
        return -1;
    ryx_memcpy(slot(vector, vector->size), element, vector->element_size);
    ++vector->size;
    return 0;
}

int vector_destroy(Vector *vector) {
    if (!vector)
        return -1;
    free(vector->data);
    // The cleared pointer makes a second call free null, which does nothing.
    vector->data     = nullptr;
    vector->size     = 0;
    vector->capacity = 0;
    return 0;
}

void *vector_element(const Vector *vector, uint32_t index) { return slot(vector, index); }

void vector_set(Vector *vector, uint32_t index, const void *element) {
    ryx_memcpy(slot(vector, index), element, vector->element_size);
}

bool vector_is_full(const Vector *vector) { return vector->size == vector->capacity; }

size_t vector_byte_size(const Vector *vector) { return (size_t)vector->element_size * vector->size; }

VectorIterator vector_iterator_at(const Vector *vector, uint32_t index) {
    if (!vector || index > vector->size || vector->element_size == 0)
        return VectorIterator{nullptr, 0};
    return VectorIterator{slot(vector, index), vector->element_size};
}

VectorIterator vector_begin(const Vector *vector) { return vector_iterator_at(vector, 0); }

void vector_iterator_next(VectorIterator *iterator) { iterator->position = (uint8_t *)iterator->position + iterator->step; }

void *vector_iterator_get(const VectorIterator *iterator) { return iterator->position; }

} // extern "C"
