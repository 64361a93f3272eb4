/* The encoder configurations the picture-structure creators are tested
 * with: 8-bit 720p with 64x64 superblocks, 10-bit 1080p with 128x128
 * superblocks and super-resolution, and a real-time preset. */
#ifndef RYX_TEST_PICTURE_CONFIG_MATRIX_H
#define RYX_TEST_PICTURE_CONFIG_MATRIX_H

#include <stdint.h>

struct PictureConfig {
    const char *name;
    uint16_t    width;
    uint16_t    height;
    uint32_t    bit_depth;
    uint16_t    sb_size;
    bool        superres;
    bool        rtc;
    int8_t      enc_mode;
};

static const PictureConfig kPictureConfigs[] = {
    {"8bit_720p_sb64", 1280, 720, 8, 64, false, false, 8},
    {"10bit_1080p_sb128_superres", 1920, 1080, 10, 128, true, false, 2},
    {"rtc_8bit_360p", 640, 360, 8, 64, false, true, 10},
};

/* Padding of reconstructions and references: superblock + 32, twice the
 * superblock + 32 when pictures may be rescaled. */
static inline uint16_t recon_padding(const PictureConfig &c) {
    return (uint16_t)((c.superres ? 2 * c.sb_size : c.sb_size) + 32);
}

#endif
