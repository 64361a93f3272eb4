/*
 * Services of other subsystems that the mode-decision configuration calls.
 * They are declared weak: until their subsystem provides them the call is
 * skipped and the effect is absent (the noise class stays unmeasured, the
 * CDFs and rates keep what the picture had).
 * A service that lands replaces its line here by its own header.
 */
#ifndef RYX_MD_CONFIG_SERVICES_H
#define RYX_MD_CONFIG_SERVICES_H

#include <stdint.h>

#include "definitions.h"
#include "frame_context.h"
#include "hash_motion.h"
#include "md_rate_estimation.h"
#include "noise_estimate.h"
#include "pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;

#define RYX_SERVICE __attribute__((weak))


#ifdef __cplusplus
}
#endif

#endif
