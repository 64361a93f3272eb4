/* SSSE3 difference-weighted mask of two 16-bit sample predictions. */
#include <tmmintrin.h>

#include "prediction/compound_mask_walk.h"

extern "C" {
RYX_DIFFWTD_ENTRY_HBD(ssse3, MaskLanes128, MaskLanes128)
}
