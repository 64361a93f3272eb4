/*
 * Untyped growable array: elements of a fixed byte size stored contiguously,
 * appended one at a time. Copies go through the ryx_memcpy kernel pointer, so
 * a vector is usable once the kernel-pointer table is set up.
 */
#ifndef RYX_VECTOR_H
#define RYX_VECTOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Vector {
    uint32_t size;
    uint32_t capacity; /* at least 2 after vector_setup */
    uint32_t element_size;
    void    *data;
} Vector;

typedef struct VectorIterator {
    void    *position;
    uint32_t step;
} VectorIterator;

/* -1 for a null vector or when the storage cannot be allocated. */
int  vector_setup(Vector *vector, uint32_t capacity, uint32_t element_size);
/* Grows a full vector to twice its capacity first; -1 (nothing appended) when it cannot. */
int  vector_push_back(Vector *vector, const void *element);
/* -1 for a null vector; frees the storage once. */
int  vector_destroy(Vector *vector);
/* No bounds check. */
void *vector_element(const Vector *vector, uint32_t index);
void  vector_set(Vector *vector, uint32_t index, const void *element);
bool  vector_is_full(const Vector *vector);
size_t vector_byte_size(const Vector *vector);

/* {null, 0} for a null vector, an index beyond size or element_size 0; index size is the end. */
VectorIterator vector_iterator_at(const Vector *vector, uint32_t index);
VectorIterator vector_begin(const Vector *vector);
void           vector_iterator_next(VectorIterator *iterator);
void          *vector_iterator_get(const VectorIterator *iterator);

#ifdef __cplusplus
}
#endif

#endif
