/*
 * SSIM-based distortion of mode decision and its window kernels.
 */
#include "mode_decision/md_ssim.h"

#include "picture/pic_stats.h"

// Measures how alike in structure a source block and its reconstruction are and turns the loss
// into an integer distortion. ryx_ssim_distortion picks the block function for the sample width,
// that function picks window size and kernel, and walk_windows averages the kernel over the block.
// The _c kernels gather the sums of one window and leave the similarity formula to
// ryx_ssim_similarity. The block functions reach the kernels through the four names defined first,
// not by calling the _c functions directly.
RYX_KERNEL(double(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride)) ryx_ssim_4x4;
RYX_KERNEL(double(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride)) ryx_ssim_8x8;
RYX_KERNEL(double(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride)) ryx_ssim_4x4_hbd;
RYX_KERNEL(double(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride)) ryx_ssim_8x8_hbd;

namespace {

template <int N, class T>
double window_ssim(const T *src, uint32_t src_stride, const T *rec, uint32_t rec_stride, uint32_t bit_depth) {
    // 32 bits hold the largest sum: an 8x8 window of 10-bit samples gives at most 64 x 1023 x 1023
    // = 66977856.
    uint32_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const uint32_t x = src[(size_t)i * src_stride + j], y = rec[(size_t)i * rec_stride + j];
            sx += x;
            sy += y;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
        }
    return ryx_ssim_similarity(sx, sy, sxx, syy, sxy, N * N, bit_depth);
}

template <class T, class Kernel>
double walk_windows(const T *src, uint32_t src_stride, const T *rec, uint32_t rec_stride, uint32_t width,
                    uint32_t height, uint32_t n, const Kernel &kernel) {
    // The early return also keeps the window count in the final division above zero; its 1 becomes
    // a distortion of 0 in ryx_ssim_distortion.
    if (width < n || height < n)
        return 1; /* no window fits: nothing to measure */
    double sum = 0;
    for (uint32_t y = 0; y + n <= height; y += n)
        for (uint32_t x = 0; x + n <= width; x += n) {
            const double s = kernel(src + (size_t)y * src_stride + x, src_stride, rec + (size_t)y * rec_stride + x,
                                    rec_stride);
            // Clamping each window before the sum stops a negative window from cancelling good
            // ones and keeps 1 - s from going negative, which could not be converted to the
            // unsigned distortion.
            sum += s < 0 ? 0 : (s > 1 ? 1 : s);
        }
    return sum / (double)((height / n) * (width / n));
}

} // namespace

extern "C" double ryx_ssim_4x4_c(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride) {
    return window_ssim<4>(src, src_stride, rec, rec_stride, 8);
}
extern "C" double ryx_ssim_8x8_c(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride) {
    return window_ssim<8>(src, src_stride, rec, rec_stride, 8);
}
extern "C" double ryx_ssim_4x4_hbd_c(const uint16_t *src, uint32_t src_stride, const uint16_t *rec,
                                     uint32_t rec_stride) {
    return window_ssim<4>(src, src_stride, rec, rec_stride, 10);
}
extern "C" double ryx_ssim_8x8_hbd_c(const uint16_t *src, uint32_t src_stride, const uint16_t *rec,
                                     uint32_t rec_stride) {
    return window_ssim<8>(src, src_stride, rec, rec_stride, 10);
}

extern "C" double ssim_block_lbd(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride,
                                 uint32_t width, uint32_t height) {
    // Both sides must be multiples of 8: a 16x4 block is measured as four 4x4 windows, since no
    // 8x8 window fits its height.
    if (width % 8 == 0 && height % 8 == 0)
        return walk_windows(src, src_stride, rec, rec_stride, width, height, 8, ryx_ssim_8x8);
    return walk_windows(src, src_stride, rec, rec_stride, width, height, 4, ryx_ssim_4x4);
}

extern "C" double ssim_block_hbd(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride,
                                 uint32_t width, uint32_t height) {
    if (width % 8 == 0 && height % 8 == 0)
        return walk_windows(src, src_stride, rec, rec_stride, width, height, 8, ryx_ssim_8x8_hbd);
    return walk_windows(src, src_stride, rec, rec_stride, width, height, 4, ryx_ssim_4x4_hbd);
}

extern "C" uint64_t ryx_ssim_distortion(const uint8_t *src, uint32_t src_offset, uint32_t src_stride,
                                        const uint8_t *rec, uint32_t rec_offset, uint32_t rec_stride, uint32_t width,
                                        uint32_t height, uint8_t hbd) {
    // The cast comes before the offset is added, so offsets count samples and not bytes for 16-bit
    // pictures too.
    const double s = hbd ? ssim_block_hbd((const uint16_t *)src + src_offset, src_stride,
                                          (const uint16_t *)rec + rec_offset, rec_stride, width, height)
                         : ssim_block_lbd(src + src_offset, src_stride, rec + rec_offset, rec_stride, width, height);
    // An 8x8 block with a mean of 0.5 gives 64 x 0.5 x 700 = 22400, or 179200 with 16-bit samples;
    // the fraction is cut off on return.
    double d = (double)width * height * (1 - s) * 100 * 7;
    if (hbd)
        d *= 8;
    return (uint64_t)d;
}
