/*
 * Complexity of a picture for the mode-decision levels: the spread of its
 * motion-estimation variances and its noise class (the motion distortion
 * per quantizer step against thresholds set by the measured noise), with a
 * test seam that forces the class (base/test_seams.h).
 */
#ifndef RYX_COMPLEXITY_CLASS_H
#define RYX_COMPLEXITY_CLASS_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

void compute_me_statistics(PictureControlSet *pcs);
void compute_noise_class(const SequenceControlSet *scs, PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
struct EncodeContext;

namespace ryx {
/* A new handle's encode context takes the class the noise-class seam
 * (base/test_seams.h) holds now, or the measurement. */
void take_forced_noise_class(EncodeContext *ec);
} // namespace ryx
#endif

#endif
