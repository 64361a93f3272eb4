/*
 * Chroma decisions of the full-cost stage: which chroma planes of a block
 * are complex (the chroma loop then keeps their full coefficient shape).
 */
#ifndef RYX_MD_CHROMA_H
#define RYX_MD_CHROMA_H

#include <stdint.h>

#include "md_full_cost.h"
#include "pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ModeDecisionContext;
struct ModeDecisionCandidateBuffer;

/* Chroma-complexity states of the context. */
enum {
    CHROMA_COMPLEX_NONE = 0,
    CHROMA_COMPLEX_BOTH = 1,
    CHROMA_COMPLEX_CB   = 2,
    CHROMA_COMPLEX_CR   = 3
};

/* Marks the chroma planes whose prediction error exceeds twice the luma's
 * over the chroma-sized area, and with the variance test those whose input
 * variance per sample is above 150. */
void detect_complex_chroma(struct ModeDecisionContext *ctx, const struct ModeDecisionCandidateBuffer *slot,
                           const UdPictureBufferDesc *input, const BlockSampleOffsets *offsets,
                           uint8_t variance_test);

#ifdef __cplusplus
}
#endif

#endif
