/* Plain-loop references shared by the SAD, variance, OBMC and picture-SSE tests. */
#ifndef RYX_SAD_VARIANCE_REFERENCE_H
#define RYX_SAD_VARIANCE_REFERENCE_H

#include <stdint.h>

#include <vector>

namespace sadvar_ref {

struct Size {
    int w, h;
};

/* The 22 AV1 block sizes, listed independently of the code's list. */
inline const std::vector<Size> &block_sizes() {
    static const std::vector<Size> s = {{4, 4},   {4, 8},   {4, 16},  {8, 4},   {8, 8},    {8, 16},
                                        {8, 32},  {16, 4},  {16, 8},  {16, 16}, {16, 32},  {16, 64},
                                        {32, 8},  {32, 16}, {32, 32}, {32, 64}, {64, 16},  {64, 32},
                                        {64, 64}, {64, 128}, {128, 64}, {128, 128}};
    return s;
}

/* Byte-pointer handle of a 16-bit buffer: its address halved. */
inline const uint8_t *handle_of(const uint16_t *p) { return reinterpret_cast<const uint8_t *>((uintptr_t)p >> 1); }

/* The bilinear sub-pixel filters by eighth-sample offset. */
const int kBilinear[8][2] = {{128, 0}, {112, 16}, {96, 32}, {80, 48}, {64, 64}, {48, 80}, {32, 96}, {16, 112}};

/* Horizontal then vertical bilinear pass, each rounded to 8 bits. */
inline std::vector<uint8_t> bilinear(const uint8_t *src, int stride, int xo, int yo, int w, int h) {
    std::vector<int> first((h + 1) * w);
    for (int r = 0; r <= h; ++r)
        for (int c = 0; c < w; ++c)
            first[r * w + c] =
                (src[r * stride + c] * kBilinear[xo][0] + src[r * stride + c + 1] * kBilinear[xo][1] + 64) / 128;
    std::vector<uint8_t> out(h * w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            out[r * w + c] =
                (uint8_t)((first[r * w + c] * kBilinear[yo][0] + first[(r + 1) * w + c] * kBilinear[yo][1] + 64) / 128);
    return out;
}

/* Exact sums of d and d * d over a block. */
template <class T>
void moments(const T *a, int as, const T *b, int bs, int w, int h, int64_t *sum, uint64_t *sq) {
    *sum = 0;
    *sq  = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int64_t d = (int64_t)a[r * as + c] - b[r * bs + c];
            *sum += d;
            *sq += (uint64_t)(d * d);
        }
}

} // namespace sadvar_ref

#endif
