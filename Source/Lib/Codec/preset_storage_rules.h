/*
 * Preset getters that decide how much per-picture storage the picture
 * structures need: whether motion estimation evaluates 8x8 blocks, and
 * whether loop restoration can run (its Wiener and self-guided levels).
 * P preset, R real-time mode, C input resolution class, FD fast decode.
 */
#ifndef RYX_PRESET_STORAGE_RULES_H
#define RYX_PRESET_STORAGE_RULES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint8_t me_8x8_blocks_enabled(int8_t enc_mode, uint8_t rtc, uint8_t input_resolution);
uint8_t wiener_level(int8_t enc_mode, uint8_t input_resolution, uint8_t not_top, uint8_t avif, uint8_t all_intra,
                     uint8_t rtc);
uint8_t self_guided_level(int8_t enc_mode, uint8_t input_resolution, uint8_t fast_decode, uint8_t avif);
/* A setting other than -1 is returned as it is. */
uint8_t restoration_enabled(int8_t enc_mode, int32_t setting, uint8_t input_resolution, uint8_t fast_decode,
                            uint8_t avif, uint8_t all_intra, uint8_t rtc);

#ifdef __cplusplus
}
#endif

#endif
