/*
 * Preset feature levels: pure getters that turn the preset and a sequence's
 * or picture's attributes into tool levels, and the expanders of levels
 * into controls.
 */
#ifndef RYX_ENC_MODE_CONFIG_H
#define RYX_ENC_MODE_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Preset P, rtc R, screen-content mode scm, input resolution class C. */
uint8_t disallow_4x4_blocks(int8_t enc_mode);
uint8_t disallow_8x8_blocks(int8_t enc_mode, uint8_t rtc, uint8_t screen_content_mode);
/* Restriction level from preset, base-layer flag, complexity class K and rtc. */
uint8_t block_size_restriction_level(int8_t enc_mode, uint8_t is_base, uint8_t complexity_class, uint8_t rtc);

/* Controls of one restriction level. */
typedef struct BlockSizeRestrictionControls {
    uint8_t enabled;
    uint8_t min_block_size;
    uint8_t flag_a;
    uint8_t flag_b;
} BlockSizeRestrictionControls;

/* Expands a level; a null record only fills the three outputs that size
 * block storage (4x4 flag, 8x8 flag, minimum block size). */
void set_block_size_restriction_controls(BlockSizeRestrictionControls *ctrls, uint8_t level, uint8_t *out_4x4,
                                         uint8_t *out_8x8, uint8_t *out_min_size);

/* The motion-field projection flag: the "enable-mfmv" setting when not -1,
 * else from the preset. */
uint8_t derive_enable_mfmv_flag(int8_t enable_mfmv, int8_t enc_mode, uint8_t rtc, uint8_t input_resolution);

/* Whether motion estimation evaluates 8x8 blocks, and whether loop
 * restoration can run (its Wiener and self-guided levels); these also size
 * the per-picture storage. */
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
