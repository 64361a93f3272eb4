/* SSE4.1 16-bit sample compound convolutions (2-D, horizontal, vertical,
 * copy) over 128-bit lanes. */
#include <smmintrin.h>

#include "prediction/highbd_convolve_walk.h"

extern "C" {
RYX_HIGHBD_COMPOUND_ENTRIES(sse4_1, HbdLanes128, HbdLanes128)
}
