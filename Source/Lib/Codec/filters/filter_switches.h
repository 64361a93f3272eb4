/*
 * Picture-level CDEF and restoration switches: the static skip from the
 * motion distortion, the strengths reused from the references, and the
 * noisy-picture tuning.
 */
#ifndef RYX_FILTER_SWITCHES_H
#define RYX_FILTER_SWITCHES_H

#include <stdint.h>

#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

uint8_t cdef_static_skip(const SequenceControlSet *scs, const PictureControlSet *pcs);
void    cdef_reference_reuse(const SequenceControlSet *scs, PictureControlSet *pcs);
void    set_cdef_and_restoration_switches(const SequenceControlSet *scs, PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
