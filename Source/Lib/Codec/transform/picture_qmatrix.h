/*
 * Quantizer matrices of a picture: the weight tables and, when the picture
 * uses them, the matrix level of each plane from its qindex.
 */
#ifndef RYX_PICTURE_QMATRIX_H
#define RYX_PICTURE_QMATRIX_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

void set_quantizer_matrices(const SequenceControlSet *scs, PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
