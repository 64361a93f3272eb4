/*
 * Global-motion parameters of a picture as its header codes them: identity
 * where no model was found, shear parameters, and translations rounded to
 * the picture's vector precision.
 */
#ifndef RYX_GLOBAL_MOTION_HEADER_H
#define RYX_GLOBAL_MOTION_HEADER_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

void set_global_motion_header_params(PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
