/* Writes the end-to-end test vectors into one folder. Integer arithmetic
 * only, so every platform writes the same bytes (checked against the
 * committed digests). Usage: generate_test_vectors <folder> */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../support/xorshift_noise.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* A smooth periodic texture from integer waves (triangle waves). */
int tri(int x, int period) {
    // The remainder of a negative number is negative in C++, so the period is added and reduced
    // again. The second scene pans to negative positions: x = -1 with period 96 gives 95, and the
    // wave value 1.
    const int m = ((x % period) + period) % period;
    return m < period / 2 ? m : period - m;
}

struct Picture {
    int w, h, depth;
    std::vector<int> y, u, v;
    // Chroma planes hold a quarter of the luma samples, which relies on even sizes. Samples are
    // ints so that sums can leave the range before they are clamped.
    Picture(int w_, int h_, int d) : w(w_), h(h_), depth(d), y(w_ * h_), u((w_ / 2) * (h_ / 2)), v((w_ / 2) * (h_ / 2)) {}
};

// Deep samples are written low byte first by hand, so the file does not depend on the machine's
// byte order.
void write_plane(FILE *f, const std::vector<int> &p, int depth) {
    for (int s : p) {
        if (depth == 8) {
            fputc(s, f);
        } else {
            fputc(s & 0xFF, f);
            fputc(s >> 8, f);
        }
    }
}

void write_picture(FILE *f, const Picture &p, bool y4m) {
    if (y4m)
        fputs("FRAME\n", f);
    write_plane(f, p.y, p.depth);
    write_plane(f, p.u, p.depth);
    write_plane(f, p.v, p.depth);
}

/* Panning natural-looking texture with a scene cut and sensor noise. */
void natural(Picture &p, int frame, int cut_frame, uint32_t seed, int fade_frames) {
    // The noise depends only on seed and frame number, and unsigned arithmetic wraps alike
    // everywhere. Draws are taken in raster order, luma first, so adding or moving one changes the
    // samples after it.
    XorshiftNoise rng{seed * 2654435761u + (uint32_t)frame * 40503u + 1u};
    const int  scene = frame >= cut_frame ? 1 : 0;
    // The texture moves two samples a frame before the cut, then three the other way and one
    // vertically. Chroma uses half of each offset.
    const int  pan_x = frame * (scene ? -3 : 2), pan_y = frame * (scene ? 1 : 0);
    const int  max   = (1 << p.depth) - 1;
    const int  scale = p.depth - 8;
    /* Fade in over the first frames, fade out over the last ones of a scene. */
    const int  gain = fade_frames ? clampi(16 * (frame + 1) / fade_frames, 4, 16) : 16;
    for (int r = 0; r < p.h; ++r)
        for (int c = 0; c < p.w; ++c) {
            const int x = c + pan_x, yy = r + pan_y;
            int       base;
            if (!scene)
                base = 40 + tri(x, 96) + tri(yy, 64) + (tri(x + yy, 24) >> 1) + ((x * 3 + yy * 5) & 15);
            else
                base = 30 + (r * 160) / p.h + tri(x * 2, 40) + (tri(x - 2 * yy, 18) << 1);
            int s = ((base * gain) >> 4) << scale;
            // Deep samples also get two random low bits, so they are not just multiples of 4; a
            // test of the generated vectors looks for this.
            s += rng.around(2 << scale) + (scale ? (int)(rng.next() & 3) : 0);
            p.y[r * p.w + c] = clampi(s, 0, max);
        }
    for (int r = 0; r < p.h / 2; ++r)
        for (int c = 0; c < p.w / 2; ++c) {
            const int x = c + pan_x / 2, yy = r + pan_y / 2;
            const int u = scene ? 100 + tri(x, 50) : 128 + tri(yy, 30) - 15;
            const int v = scene ? 150 - tri(yy, 40) : 120 + tri(x + yy, 44) - 11;
            p.u[r * (p.w / 2) + c] = clampi((u << scale) + rng.around(1 << scale), 0, max);
            p.v[r * (p.w / 2) + c] = clampi((v << scale) + rng.around(1 << scale), 0, max);
        }
}

/* Screen content: flat panels, window borders, glyph rows that scroll. */
void screen(Picture &p, int frame) {
    // Four rows a frame, so the text moves up by one 16-row line every four frames.
    const int scroll = frame * 4;
    for (int r = 0; r < p.h; ++r)
        for (int c = 0; c < p.w; ++c) {
            int s = 235; /* page background */
            if (r < 24)
                s = 60; /* title bar */
            else if (c < 120)
                s = (r / 32) % 2 ? 200 : 190; /* side panel rows */
            else if (c == 120 || r == 24)
                s = 16;
            else {
                const int tr = r + scroll, line = tr / 16, in = tr % 16;
                // Columns 121 to 127 give a negative gx, which the c >= 128 test below keeps out
                // of the ink.
                const int glyph = (c - 128) / 8, gx = (c - 128) % 8;
                // The pattern hashes the text line and glyph position, not the screen row, so a
                // glyph keeps its shape while it scrolls.
                const uint32_t bits = (uint32_t)(line * 131 + glyph * 71) * 2654435761u;
                // The range tests come before the shift and bound it: in - 3 is at most 9 and gx /
                // 2 at most 2, so the shift is at most 29. Each bit inks two columns of one row,
                // and the last condition leaves some cells empty as word gaps.
                const bool ink = in >= 3 && in < 13 && gx < 6 && c >= 128 && ((bits >> ((in - 3) * 3 + gx / 2)) & 1) &&
                                 ((line * 7 + glyph) % 11 != 0);
                s = ink ? 20 : 235;
            }
            p.y[r * p.w + c] = s;
        }
    for (int r = 0; r < p.h / 2; ++r)
        for (int c = 0; c < p.w / 2; ++c) {
            // Twelve chroma rows cover the 24 luma rows of the title bar.
            const bool bar = r < 12;
            p.u[r * (p.w / 2) + c] = bar ? 160 : 128;
            p.v[r * (p.w / 2) + c] = bar ? 110 : 128;
        }
}

bool write_file(const std::string &path, const std::string &header, int w, int h, int depth, int frames,
                void (*fill)(Picture &, int, uint32_t), uint32_t seed) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    fputs(header.c_str(), f);
    // One picture serves all frames, so a fill function has to write every sample or the previous
    // frame would show through.
    Picture p(w, h, depth);
    for (int i = 0; i < frames; ++i) {
        fill(p, i, seed);
        // A header, when present, also switches on the frame markers; an empty one gives a raw
        // file.
        write_picture(f, p, !header.empty());
    }
    // Output is buffered, so a full disk may show up only when the file is closed.
    return fclose(f) == 0;
}

void fill_kirland(Picture &p, int i, uint32_t seed) { natural(p, i, 30, seed, 0); }
// The cut frame lies far beyond any frame written, so this clip stays in one scene and only fades
// in.
void fill_niklas(Picture &p, int i, uint32_t seed) { natural(p, i, 1 << 30, seed, 12); }
// The cut at frame 6 falls inside the ten-frame clips.
void fill_park(Picture &p, int i, uint32_t seed) { natural(p, i, 6, seed, 0); }
void fill_screen(Picture &p, int i, uint32_t) { screen(p, i); }

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The &= operator does not short-circuit, so the remaining files are still written after one
    // fails, and the exit code reports the failure.
    bool ok = true;
    ok &= write_file(dir + "/kirland_640_480_30.yuv", "", 640, 480, 8, 60, fill_kirland, 1);
    ok &= write_file(dir + "/niklas_640_480_30.yuv", "", 640, 480, 8, 60, fill_niklas, 2);
    ok &= write_file(dir + "/park_joy_90p_8_420.y4m", "YUV4MPEG2 W160 H90 F30:1 Ip A1:1 C420jpeg\n", 160, 90, 8, 10,
                     fill_park, 3);
    ok &= write_file(dir + "/park_joy_90p_10_420.y4m", "YUV4MPEG2 W160 H90 F30:1 Ip A1:1 C420p10 XYSCSS=420P10\n", 160,
                     90, 10, 10, fill_park, 4);
    ok &= write_file(dir + "/screendata.y4m", "YUV4MPEG2 W640 H480 F30:1 Ip A1:1 C420jpeg\n", 640, 480, 8, 10,
                     fill_screen, 5);
    ok &= write_file(dir + "/niklas_1280_720_30.y4m", "YUV4MPEG2 W1280 H720 F30:1 Ip A1:1 C420jpeg\n", 1280, 720, 8,
                     5, fill_niklas, 6);
    // The list repeats the names, sizes and depths used above, so a change to a vector has to be
    // made in both places.
    FILE *cfg = fopen((dir + "/longtime_comformance_test.cfg").c_str(), "wb");
    ok &= cfg != nullptr;
    if (cfg) {
        fputs("# file type format width height depth compressed-10-bit start count\n"
              "kirland_640_480_30.yuv 0 420 640 480 8 0 0 60\n"
              "niklas_640_480_30.yuv 0 420 640 480 8 0 10 30\n"
              "park_joy_90p_8_420.y4m 1 420 160 90 8 0 0 0\n"
              "park_joy_90p_10_420.y4m 1 420p10 160 90 10 0 0 0\n"
              "park_joy_90p_10_420.y4m 1 420p10 160 90 10 1 2 6\n",
              cfg);
        ok &= fclose(cfg) == 0;
    }
    return ok ? 0 : 1;
}
