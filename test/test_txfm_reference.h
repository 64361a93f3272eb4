/* Kernel-table set-up for tests, and aligned test buffers. */
#ifndef RYX_TEST_TXFM_REFERENCE_H
#define RYX_TEST_TXFM_REFERENCE_H

#include <stddef.h>

/* Every kernel pointer at its scalar reference. */
void setup_dispatch_c_only(void);
/* Every kernel pointer at the best variant the processor has. */
void setup_dispatch_cpu(void);

/* Aligned blocks freed through the allocation address stored just below them;
 * requests whose total exceeds 8 GiB fail with null. */
void *aligned_test_malloc(size_t size);
void *aligned_test_memalign(size_t align, size_t size);
void  aligned_test_free(void *ptr);

struct FrameBufferConfig;
/* Frees a frame-buffer record's own allocation (when its size is above 0)
 * and zeroes the record, so it can be reallocated or released again. */
void release_frame_buffer_record(struct FrameBufferConfig *fb);

#endif
