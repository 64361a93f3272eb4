/* SSE4.1 alpha-64 blends: masks of both sample types, column and row masks,
 * and the d16 blends of compound values, 8 outputs per step. */
#include "prediction/blend_walk.h"

extern "C" {
// Generates the SSE4.1 blend entry points by expanding the shared macros for each mask shape and
// sample type, with BlendLanes128 as both lane arguments. The 16-bit entries add a bd parameter;
// its declaration and its use are passed with RYX_BLEND_COMMA, since a bare comma would begin a
// new macro argument. The 8-bit forms leave those places empty, and the 8-bit d16 blend passes a
// fixed depth of 8.
RYX_BLEND_ENTRY_MASK(blend_a64_mask, uint8_t, sse4_1, BlendLanes128, BlendLanes128, , )
RYX_BLEND_ENTRY_MASK(highbd_blend_a64_mask, uint16_t, sse4_1, BlendLanes128, BlendLanes128,
                     RYX_BLEND_COMMA int32_t bd, RYX_BLEND_COMMA bd)
RYX_BLEND_ENTRY_LINE(blend_a64_hmask, BLEND_HMASK, uint8_t, sse4_1, BlendLanes128, BlendLanes128, , )
RYX_BLEND_ENTRY_LINE(blend_a64_vmask, BLEND_VMASK, uint8_t, sse4_1, BlendLanes128, BlendLanes128, , )
RYX_BLEND_ENTRY_LINE(highbd_blend_a64_hmask_16bit, BLEND_HMASK, uint16_t, sse4_1, BlendLanes128, BlendLanes128,
                     RYX_BLEND_COMMA int32_t bd, RYX_BLEND_COMMA bd)
RYX_BLEND_ENTRY_LINE(highbd_blend_a64_vmask_16bit, BLEND_VMASK, uint16_t, sse4_1, BlendLanes128, BlendLanes128,
                     RYX_BLEND_COMMA int32_t bd, RYX_BLEND_COMMA bd)
RYX_BLEND_ENTRY_D16(lowbd_blend_a64_d16_mask, uint8_t, sse4_1, BlendLanes128, BlendLanes128, , 8, )
RYX_BLEND_ENTRY_D16(highbd_blend_a64_d16_mask, uint16_t, sse4_1, BlendLanes128, BlendLanes128,
                    RYX_BLEND_COMMA int32_t bd, bd, RYX_BLEND_COMMA bd)
}
