/* SSSE3 16-bit sample single-reference convolutions (2-D, horizontal,
 * vertical, copy) over 128-bit lanes. */
#include <tmmintrin.h>

#include "prediction/highbd_convolve_walk.h"

extern "C" {
RYX_HIGHBD_SINGLE_ENTRIES(ssse3, HbdLanes128, HbdLanes128)
}
