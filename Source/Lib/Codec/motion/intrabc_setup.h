/*
 * Intra-block-copy set-up of a picture: the mesh search patterns, the block
 * hash table of the source and the search sites.
 */
#ifndef RYX_INTRABC_SETUP_H
#define RYX_INTRABC_SETUP_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Intra-block-copy set-up; a failed work array switches it off for the picture (logged). */
void setup_intrabc(PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
