/* SSE4.1 difference-weighted masks of two 8-bit predictions and of two
 * compound-buffer predictions. */
#include <smmintrin.h>

#include "prediction/compound_mask_walk.h"

extern "C" {
RYX_DIFFWTD_ENTRY_LBD(sse4_1, MaskLanes128, MaskLanes128)
RYX_DIFFWTD_ENTRY_D16(sse4_1, MaskLanes128, MaskLanes128)
}
