/*
 * Helpers for the library's object convention: a plain record whose first
 * member is its destructor, allocated zero-filled, constructed in place and,
 * when the constructor fails, destroyed (whatever subset was built) and
 * freed. Also the checked creation of the synchronisation objects that the
 * records own, reported like a failed allocation.
 */
#ifndef RYX_OBJECT_H
#define RYX_OBJECT_H

#include "RyxAv1ErrorCodes.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/threads.h"

/* The destructor in the first member of every library record. */
typedef void (*RyxDctor)(void *object);

/* Runs the destructor stored in the record's first member, when there is one. */
static inline void ryx_destroy_object(void *object) {
    if (!object)
        return;
    RyxDctor dtor = *(RyxDctor *)object;
    if (dtor)
        dtor(object);
}

/* Destroys and frees the record, and nulls the caller's pointer. */
#define RYX_DELETE_OBJECT(ptr)       \
    do {                             \
        ryx_destroy_object(ptr);     \
        RYX_FREE(ptr);               \
    } while (0)

/* Mutex or semaphore into `handle`, or report and return 0x80001000. */
#define RYX_CREATE_MUTEX(handle)                       \
    do {                                               \
        (handle) = mutex_create();                     \
        if (!(handle)) {                               \
            RYX_ALLOC_FAILED();                        \
            return UD_ErrorInsufficientResources;      \
        }                                              \
    } while (0)
#define RYX_CREATE_SEMAPHORE(handle, initial, maximum) \
    do {                                               \
        (handle) = semaphore_create(initial, maximum); \
        if (!(handle)) {                               \
            RYX_ALLOC_FAILED();                        \
            return UD_ErrorInsufficientResources;      \
        }                                              \
    } while (0)
/* Destroy and null; nothing for a null handle. */
#define RYX_DESTROY_MUTEX(handle)    \
    do {                             \
        if (handle)                  \
            mutex_destroy(handle);   \
        (handle) = NULL;             \
    } while (0)
#define RYX_DESTROY_SEMAPHORE(handle)  \
    do {                               \
        if (handle)                    \
            semaphore_destroy(handle); \
        (handle) = NULL;               \
    } while (0)

#ifdef __cplusplus
/* Allocates a zero-filled T into *out and runs ctor(object, args...). On
 * failure the object's destructor undoes what was built, the record is freed
 * and *out is null. */
template <class T, class Ctor, class... Args> static inline int32_t ryx_new_object(T **out, Ctor ctor, Args... args) {
    T *object = (T *)ryx_calloc(1, sizeof(T));
    *out      = object;
    if (!object)
        return UD_ErrorInsufficientResources;
    const int32_t rc = ctor(object, args...);
    if (rc != UD_ErrorNone)
        RYX_DELETE_OBJECT(*out);
    return rc;
}

/* Destroys and frees every record of an array of owned records, then the array. */
template <class T> static inline void ryx_delete_object_array(T **&array, uint32_t count) {
    if (!array)
        return;
    for (uint32_t i = 0; i < count; ++i) RYX_DELETE_OBJECT(array[i]);
    RYX_FREE(array);
}
#endif

#endif
