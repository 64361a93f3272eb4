/*
 * Sets the kernel tables from a flag word, where 0 selects the scalar code, and hands out aligned
 * blocks that remember their malloc address.
 */
#include "test_txfm_reference.h"

#include <stdint.h>
#include <stdlib.h>

#include <string.h>

#include "cpu_flags.h"
#include "pic_buffer_desc.h"
#include "rtcd.h"

void setup_dispatch_c_only(void) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
}

void setup_dispatch_cpu(void) {
    const uint64_t flags = get_cpu_flags_to_use();
    setup_common_dsp_rtcd(flags);
    setup_aom_dsp_rtcd(flags);
}

void *aligned_test_memalign(size_t align, size_t size) {
    const uint64_t limit = 1ull << 33;
    // Testing size alone first keeps the sum from wrapping.
    if (size > limit || (uint64_t)size + align + 7 > limit)
        return nullptr;
    uint8_t *m = static_cast<uint8_t *>(malloc(size + align + 7));
    if (!m)
        return nullptr;
    // Rounding down after adding align + 7 leaves 8 bytes below p for the pointer: 0x1008 with
    // align 16 gives 0x1010.
    uint8_t *p = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(m) + align + 7) & ~(uintptr_t)(align - 1));
    reinterpret_cast<void **>(p)[-1] = m;
    return p;
}

void *aligned_test_malloc(size_t size) { return aligned_test_memalign(16, size); }

void aligned_test_free(void *ptr) {
    if (ptr)
        free(static_cast<void **>(ptr)[-1]);
}

void release_frame_buffer_record(FrameBufferConfig *fb) {
    if (fb->alloc_size > 0)
        free(fb->alloc_buffer);
    memset(fb, 0, sizeof(*fb));
}
