/*
 * Fixed preset thresholds decide which tools run and how strongly. Nothing here keeps state, so
 * equal arguments give equal answers. The block size restriction works in two steps: one function
 * picks a level and another expands it through a constant table. Loop restoration combines the
 * Wiener and self-guided levels into one yes or no. A setting other than -1 overrides the
 * thresholds where a function accepts one.
 */
#include "enc_mode_config.h"

#include <stddef.h>

extern "C" uint8_t disallow_4x4_blocks(int8_t enc_mode) { return enc_mode > 2; }

extern "C" uint8_t disallow_8x8_blocks(int8_t enc_mode, uint8_t rtc, uint8_t screen_content_mode) {
    return rtc && enc_mode >= (screen_content_mode == 1 ? 11 : 9);
}

// Returns 1 to 4, so level 0, the unrestricted table row, is not chosen here. For p = 2 and k = 0
// a base picture gets 1 and others get 2.
extern "C" uint8_t block_size_restriction_level(int8_t p, uint8_t is_base, uint8_t k, uint8_t rtc) {
    if (rtc)
        return p <= 10 ? 3 : 4;
    if (p <= 0)
        return k == 3 ? 2 : 1;
    if (p <= 2)
        return k == 3 ? 2 : (is_base ? 1 : 2);
    if (p <= 6)
        return k == 3 ? 3 : 2;
    return 3;
}

extern "C" void set_block_size_restriction_controls(BlockSizeRestrictionControls *ctrls, uint8_t level,
                                                    uint8_t *out_4x4, uint8_t *out_8x8, uint8_t *out_min_size) {
    static const struct {
        BlockSizeRestrictionControls ctrls;
        uint8_t                      no_4x4, no_8x8, min_size;
    } rows[] = {
        {{0, 0, 0, 0}, 0, 0, 0},  {{1, 0, 1, 1}, 1, 1, 0}, {{1, 0, 1, 0}, 0, 1, 0},
        {{1, 8, 0, 0}, 0, 0, 8},  {{1, 16, 0, 0}, 0, 0, 16},
    };
    // A level past the table, such as 7, falls back to row 0, which restricts nothing.
    const auto &row = rows[level < sizeof(rows) / sizeof(rows[0]) ? level : 0];
    if (ctrls)
        *ctrls = row.ctrls;
    if (out_4x4)
        *out_4x4 = row.no_4x4;
    if (out_8x8)
        *out_8x8 = row.no_8x8;
    if (out_min_size)
        *out_min_size = row.min_size;
}

extern "C" uint8_t derive_enable_mfmv_flag(int8_t enable_mfmv, int8_t enc_mode, uint8_t rtc, uint8_t input_resolution) {
    if (enable_mfmv != -1)
        return (uint8_t)enable_mfmv;
    if (rtc)
        return enc_mode < 7;
    return enc_mode <= 9 || input_resolution < 3;
}

extern "C" uint8_t me_8x8_blocks_enabled(int8_t p, uint8_t rtc, uint8_t c) {
    if (rtc)
        return p < 8;
    return p <= 5 || (p <= 8 && c < 4);
}

extern "C" uint8_t wiener_level(int8_t p, uint8_t c, uint8_t not_top, uint8_t avif, uint8_t all_intra, uint8_t rtc) {
    if (avif || all_intra) {
        if (!avif && c >= 6)
            return 0;
        return p < 6 ? 3 : 5;
    }
    if ((!rtc && p <= 8) || (rtc && p < 8))
        return c < 6 && not_top ? 5 : 0;
    return 0;
}

extern "C" uint8_t self_guided_level(int8_t p, uint8_t c, uint8_t fast_decode, uint8_t avif) {
    if ((!avif && c > 5) || (fast_decode && c > 1))
        return 0;
    if (p < 0)
        return 1;
    return p <= 3 ? 3 : 0;
}

extern "C" uint8_t restoration_enabled(int8_t p, int32_t setting, uint8_t c, uint8_t fast_decode, uint8_t avif,
                                       uint8_t all_intra, uint8_t rtc) {
    if (setting != -1)
        return (uint8_t)setting;
    // The Wiener level depends on not_top, so both values are tried: p = 4, c = 2 without avif,
    // all_intra or rtc gives 0 for the first and 5 for the second.
    return wiener_level(p, c, 0, avif, all_intra, rtc) || wiener_level(p, c, 1, avif, all_intra, rtc) ||
        self_guided_level(p, c, fast_decode, avif);
}
