/* The per-plane SSE that serves PSNR, on each quarter of whole frames: the
 * same content as 8-bit frames and as deep frames (the 8-bit samples shifted
 * up to the depth) gives the same PSNR within 0.3 dB, each against its own
 * peak, over six frame sizes and three depths. */
#include <math.h>
#include <stdint.h>

#include <tuple>

#include "gtest/gtest.h"
#include "picture/frame_sse.h"
#include "picture/pic_buffer_desc.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using FrameSize = std::tuple<int, int>;
using Param     = std::tuple<FrameSize, uint32_t>;

// Turns a sum of squared errors into decibels: 10 * log10(samples * peak * peak / sse). With 1024
// samples, peak 255 and an SSE of 1024 this is 10 * log10(65025), about 48.1 dB. A zero SSE takes
// the last return, which avoids the division, and larger results are cut to the same 100 dB, so
// identical areas compare equal at every depth.
double sse_to_psnr(double samples, double peak, double sse) {
    if (sse > 0.0) {
        const double psnr = 10.0 * log10(samples * peak * peak / sse);
        return psnr > 100.0 ? 100.0 : psnr;
    }
    return 100.0;
}

// Holds two frame pairs of one size: tst_* at the tested depth in 16-bit samples, lbd_* in 8-bit
// samples. The size and depth are read from the test parameter by the member initialisers, so they
// are set before SetUp allocates with them.
class PsnrPartialAccuracy : public ::testing::TestWithParam<Param> {
  protected:
    int       width_  = std::get<0>(std::get<0>(GetParam()));
    int       height_ = std::get<1>(std::get<0>(GetParam()));
    uint32_t  bit_depth_ = std::get<1>(GetParam());
    RYXRandom rnd_{0, 255};
    FrameBufferConfig tst_src_{}, tst_ref_{}, lbd_src_{}, lbd_ref_{};

    void SetUp() override {
        setup_dispatch_cpu();
        // The sixth argument is what separates the two loops: 1 gives the 16-bit storage that at16
        // expects, 0 the byte storage that at8 expects.
        for (FrameBufferConfig *f : {&tst_src_, &tst_ref_})
            ASSERT_EQ(ryx_aom_realloc_frame_buffer(f, width_, height_, 1, 1, 1, 32, 16, nullptr, nullptr, nullptr), 0);
        for (FrameBufferConfig *f : {&lbd_src_, &lbd_ref_})
            ASSERT_EQ(ryx_aom_realloc_frame_buffer(f, width_, height_, 1, 1, 0, 32, 16, nullptr, nullptr, nullptr), 0);
    }
    ~PsnrPartialAccuracy() override {
        for (FrameBufferConfig *f : {&tst_src_, &tst_ref_, &lbd_src_, &lbd_ref_}) release_frame_buffer_record(f);
    }

    /* Calls `fn(plane, x, y)` over the picture's samples of each plane, Y
     * then U then V, row by row: only what the SSE can read. */
    template <class Fn> static void walk(const FrameBufferConfig &f, Fn &&fn) {
        for (int p = 0; p < 3; ++p) {
            const int w = p ? f.chroma_crop_width : f.crop_width, h = p ? f.chroma_crop_height : f.crop_height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) fn(p, x, y);
        }
    }
    static uint8_t &at8(const FrameBufferConfig &f, int p, int x, int y) {
        uint8_t *const planes[3] = {f.luma_plane, f.cb_plane, f.cr_plane};
        return planes[p][(size_t)y * (p ? f.chroma_stride : f.luma_stride) + x];
    }
    // A deep frame keeps its plane pointers halved, so the shift by one restores the real address
    // of the 16-bit samples. The stride is applied after the cast and therefore counts samples,
    // not bytes. Use it on tst_* frames only.
    static uint16_t &at16(const FrameBufferConfig &f, int p, int x, int y) {
        uint8_t *const planes[3] = {f.luma_plane, f.cb_plane, f.cr_plane};
        return reinterpret_cast<uint16_t *>((uintptr_t)planes[p] << 1)[(size_t)y * (p ? f.chroma_stride : f.luma_stride) + x];
    }

    void fill(const FrameBufferConfig &f, int value) {
        walk(f, [&](int p, int x, int y) { at8(f, p, x, y) = (uint8_t)value; });
    }
    /* value plus or minus a random offset below 256 >> shift. */
    void fill_with_offset(const FrameBufferConfig &f, int value, int shift, bool positive) {
        walk(f, [&](int p, int x, int y) {
            // With shift 2 the offset is 0 to 63, so it fits int8_t, and around 128 the result
            // stays within 65 to 191 without wrapping. A draw of 200 gives 50, hence 178 or 78.
            const int offset = (int8_t)(rnd_.random() >> shift);
            at8(f, p, x, y)  = (uint8_t)(value + (positive ? offset : -offset));
        });
    }
    void copy_to_deep(const FrameBufferConfig &src, const FrameBufferConfig &dst) {
        // At 10 bits the shift is 2, so 178 becomes 712; at 8 bits the shift is 0 and the values
        // are only widened.
        walk(src, [&](int p, int x, int y) { at16(dst, p, x, y) = (uint16_t)(at8(src, p, x, y) << (bit_depth_ - 8)); });
    }

    void check_quarters() {
        const int    pw = width_ >> 1, ph = height_ >> 1;
        const double size = (double)pw * ph, peak = (double)((1 << bit_depth_) - 1);
        // The shift scales the samples by exactly 4 at 10 bits, but the peak goes from 255 to 1023
        // rather than 1020. That alone moves the PSNR by about 0.03 dB, well inside the threshold.
        const double threshold = 0.3f;
        int          areas     = 0;
        for (int y = 0; y <= height_ - ph; y += ph)
            for (int x = 0; x <= width_ - pw; x += pw) {
                ++areas;
                const double ref[3] = {
                    (double)ryx_aom_get_y_sse_part(&lbd_src_, &lbd_ref_, x, pw, y, ph),
                    (double)ryx_aom_get_u_sse_part(&lbd_src_, &lbd_ref_, x >> 1, pw >> 1, y >> 1, ph >> 1),
                    (double)ryx_aom_get_v_sse_part(&lbd_src_, &lbd_ref_, x >> 1, pw >> 1, y >> 1, ph >> 1)};
                const double tst[3] = {
                    (double)ryx_aom_highbd_get_y_sse_part(&tst_src_, &tst_ref_, x, pw, y, ph),
                    (double)ryx_aom_highbd_get_u_sse_part(&tst_src_, &tst_ref_, x >> 1, pw >> 1, y >> 1, ph >> 1),
                    (double)ryx_aom_highbd_get_v_sse_part(&tst_src_, &tst_ref_, x >> 1, pw >> 1, y >> 1, ph >> 1)};
                for (int p = 0; p < 3; ++p) {
                    // Each chroma plane has half the width and half the height, so a 32x32 luma
                    // quarter goes with 256 chroma samples.
                    const double n = p ? size / 4 : size;
                    // The deep SSE is the 8-bit one scaled by the square of the shift.
                    EXPECT_EQ(tst[p], ref[p] * (double)(1u << (2 * (bit_depth_ - 8)))) << "plane " << p << " at " << x << "," << y;
                    EXPECT_LE(fabs(sse_to_psnr(n, 255.0, ref[p]) - sse_to_psnr(n, peak, tst[p])), threshold)
                        << "plane " << p << " at (" << x << "," << y << ")";
                }
            }
        EXPECT_EQ(areas, 4);
    }
};

TEST_P(PsnrPartialAccuracy, QuartersAgreeAcrossDepths) {
    // The source stays flat at 128, so the SSE is the sum of the squared offsets in the reference.
    // The reference changes in each pass and must be copied to the deep frame again before the
    // check.
    fill(lbd_src_, 128);
    copy_to_deep(lbd_src_, tst_src_);
    for (int shift : {2, 4, 6})
        for (bool positive : {true, false}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << (positive ? " up" : " down"));
            fill_with_offset(lbd_ref_, 128, shift, positive);
            copy_to_deep(lbd_ref_, tst_ref_);
            check_quarters();
        }
}

// All dimensions are multiples of four, so halving once for the quarter and again for chroma
// leaves no remainder.
const FrameSize kSizes[] = {{3840, 2160}, {1920, 1080}, {720, 480}, {360, 240}, {180, 120}, {64, 64}};

INSTANTIATE_TEST_SUITE_P(Depths, PsnrPartialAccuracy,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::Values(8u, 10u, 12u)));

} // namespace
