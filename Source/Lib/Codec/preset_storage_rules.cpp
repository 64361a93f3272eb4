/*
 * Maps a preset, a resolution class and mode flags to tool levels with functions that keep no
 * state. restoration_enabled rests on the two filter level functions unless an explicit setting
 * overrides them.
 */
#include "preset_storage_rules.h"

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
    // Both values of not_top are asked, because preset 6 at class 2 gives Wiener level 0 for one
    // and 5 for the other.
    return wiener_level(p, c, 0, avif, all_intra, rtc) || wiener_level(p, c, 1, avif, all_intra, rtc) ||
        self_guided_level(p, c, fast_decode, avif);
}
