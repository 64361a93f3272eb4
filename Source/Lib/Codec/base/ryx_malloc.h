/*
 * The library's allocations. Every failure is reported with the caller's
 * source position; a test seam (base/test_seams.h) can make the k-th
 * allocation fail to check that every creator unwinds cleanly.
 */
#ifndef RYX_MALLOC_H
#define RYX_MALLOC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A failure is reported with `file` and `line`; with a null `file` it is not,
 * and the caller reports it. */
void *ryx_malloc_at(size_t size, const char *file, int line);
void *ryx_calloc_at(size_t count, size_t size, const char *file, int line);
/* Alignment: a power of two; the block is released with ryx_aligned_free. */
void *ryx_aligned_malloc_at(size_t size, size_t align, const char *file, int line);
/* The same, zero-filled without touching it: large blocks take no memory
 * until they are written. */
void *ryx_aligned_calloc_at(size_t size, size_t align, const char *file, int line);
void  ryx_free(void *ptr);
void  ryx_aligned_free(void *ptr);

/* The source an allocation failure names: the file, unless a file renamed after
 * its reports were published defines the published name before its includes. */
#ifndef RYX_ALLOC_SITE
#define RYX_ALLOC_SITE __FILE__
#endif
#define ryx_malloc(size) ryx_malloc_at((size), RYX_ALLOC_SITE, __LINE__)
#define ryx_calloc(count, size) ryx_calloc_at((count), (size), RYX_ALLOC_SITE, __LINE__)
#define ryx_aligned_malloc(size, align) ryx_aligned_malloc_at((size), (align), RYX_ALLOC_SITE, __LINE__)
#define ryx_aligned_calloc(size, align) ryx_aligned_calloc_at((size), (align), RYX_ALLOC_SITE, __LINE__)

/* Allocate into `ptr` or report and return UD_ErrorInsufficientResources from the caller. */
#define RYX_MALLOC(ptr, size)                                 \
    do {                                                      \
        (ptr) = (__typeof__(ptr))ryx_malloc(size);            \
        if (!(ptr))                                           \
            return UD_ErrorInsufficientResources;             \
    } while (0)
#define RYX_CALLOC(ptr, count, size)                          \
    do {                                                      \
        (ptr) = (__typeof__(ptr))ryx_calloc((count), (size)); \
        if (!(ptr))                                           \
            return UD_ErrorInsufficientResources;             \
    } while (0)
#define RYX_ALIGNED_MALLOC(ptr, size, align)                          \
    do {                                                              \
        (ptr) = (__typeof__(ptr))ryx_aligned_malloc((size), (align)); \
        if (!(ptr))                                                   \
            return UD_ErrorInsufficientResources;                     \
    } while (0)
/* Free and null, so that a destructor may run over any subset of members. */
#define RYX_FREE(ptr)         \
    do {                      \
        ryx_free(ptr);        \
        (ptr) = NULL;         \
    } while (0)
#define RYX_ALIGNED_FREE(ptr)  \
    do {                       \
        ryx_aligned_free(ptr); \
        (ptr) = NULL;          \
    } while (0)

#ifdef __cplusplus
}
#endif

#endif
