/*
 * Picture-level start of mode decision: the area statistics, reference
 * order, global-motion header, quantizer matrices, the CDFs (defaults or the
 * primary reference's) and the syntax, vector and coefficient rates.
 */
#ifndef RYX_PICTURE_CDFS_RATES_H
#define RYX_PICTURE_CDFS_RATES_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Steps 7 to 10 (after clearing the area statistics); EncDec calls it again before a re-encode. */
void init_picture_cdfs_and_rates(PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
