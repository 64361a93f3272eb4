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
#include "pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;

#define RYX_SERVICE __attribute__((weak))

/* Noise estimate of a plane, 16.16 fixed point (kernel pointer). */
RYX_SERVICE extern int32_t (*ryx_estimate_noise_fp16)(const uint8_t *src, uint16_t width, uint16_t height,
                                                      uint16_t stride);
/* ln(1 + x), 16.16 fixed point. */
RYX_SERVICE int32_t ryx_aom_log1p_fp16(int32_t x);

#ifdef __cplusplus
}
#endif

#endif
