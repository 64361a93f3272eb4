/* Clips that look like camera video to the encoder: panned smooth textures
 * from integer waves, sensor noise of every picture's own, and either a
 * scene cut or a fade-in. Integer arithmetic only, so every platform paints
 * the same samples. */
#ifndef RYX_TEST_SUPPORT_NATURAL_CLIP_H
#define RYX_TEST_SUPPORT_NATURAL_CLIP_H

#include <stdint.h>

#include "support/intra_stream_fixture.h"
#include "support/xorshift_noise.h"

namespace natural_clip {

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

/* A triangle wave of the given period. */
inline int32_t tri(int32_t x, int32_t period) {
    const int32_t m = ((x % period) + period) % period;
    return m < period / 2 ? m : period - m;
}

/* Picture `index` (8-bit): a texture panned right, cut at picture `cut` to a
 * finer one panned left and down; the first `fade` pictures fade in (0: no
 * fade). */
inline void paint(intra_stream::Frame &f, uint32_t index, uint32_t cut, uint32_t seed, uint32_t fade) {
    XorshiftNoise  rng{seed * 2654435761u + index * 40503u + 1u};
    const int32_t  frame = (int32_t)index, scene = index >= cut ? 1 : 0;
    const int32_t  pan_x = frame * (scene ? -3 : 2), pan_y = frame * (scene ? 1 : 0);
    const int32_t  gain = fade ? clampi(16 * (frame + 1) / (int32_t)fade, 4, 16) : 16;
    const int32_t  w = (int32_t)f.width, h = (int32_t)f.height;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const int32_t x = c + pan_x, y = r + pan_y;
            const int32_t base = scene ? 30 + (r * 160) / h + tri(x * 2, 40) + (tri(x - 2 * y, 18) << 1)
                                       : 40 + tri(x, 96) + tri(y, 64) + (tri(x + y, 24) >> 1) + ((x * 3 + y * 5) & 15);
            f.at(0, (uint32_t)c, (uint32_t)r) = (uint16_t)clampi(((base * gain) >> 4) + rng.around(2), 0, 255);
        }
    for (uint32_t r = 0; r < f.plane_height(1); ++r)
        for (uint32_t c = 0; c < f.plane_width(1); ++c) {
            const int32_t x = (int32_t)c + pan_x / 2, y = (int32_t)r + pan_y / 2;
            const int32_t u = scene ? 100 + tri(x, 50) : 128 + tri(y, 30) - 15;
            const int32_t v = scene ? 150 - tri(y, 40) : 120 + tri(x + y, 44) - 11;
            f.at(1, c, r)   = (uint16_t)clampi(u + rng.around(1), 0, 255);
            f.at(2, c, r)   = (uint16_t)clampi(v + rng.around(1), 0, 255);
        }
}

/* The two clips: a scene cut half-way through, and one scene that fades in. */
inline intra_stream::Painter with_cut(uint32_t frames) {
    return [frames](intra_stream::Frame &f, uint32_t i) { paint(f, i, frames / 2, 1, 0); };
}
inline intra_stream::Painter with_fade() {
    return [](intra_stream::Frame &f, uint32_t i) { paint(f, i, UINT32_MAX, 2, 12); };
}

} // namespace natural_clip

#endif
