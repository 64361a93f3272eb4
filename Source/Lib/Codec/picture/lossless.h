/*
 * Lossless state of a picture: the lossless segments, coded and all
 * lossless, and the tools a lossless picture switches off.
 */
#ifndef RYX_LOSSLESS_H
#define RYX_LOSSLESS_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

void set_lossless(PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
