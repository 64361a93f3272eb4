/*
 * The region functions are compared with plain_sse over sizes chosen around 16-sample tiles, then
 * the plane functions are compared with sums over integer copies of what was written to real frame
 * buffers. Tests on the fixture call setup_dispatch_c_only first, so dispatch state left by an
 * earlier test does not carry over. Frame holds a buffer record for the length of a scope, and
 * set_sample hides the difference between 8-bit and 16-bit storage.
 */
#include <math.h>
/* Region SSE of picture planes (8-bit and 16-bit) against a plain sum of squares. */
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "gtest/gtest.h"
#include "dsp/picture_sse.h"
#include "picture/frame_sse.h"
#include "support/sad_variance_reference.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "dsp/variance.h"

namespace {

using sadvar_ref::handle_of;

// Strides count samples, not bytes. A width or height of zero or less runs no iteration and
// returns 0.
template <class T>
int64_t plain_sse(const T *a, int as, const T *b, int bs, int w, int h) {
    int64_t s = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // Widening before the subtraction keeps the square exact: a 16-bit difference of 65535
            // squares to 4294836225, too large for a 32-bit int.
            const int64_t d = (int64_t)a[r * as + c] - b[r * bs + c];
            s += d * d;
        }
    return s;
}

class PictureSseTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }

  public:
    // PSNR in decibels of a sum of squared errors, capped at 100 dB.
    static double sse_to_psnr(double samples, double peak, double sse) {
        // A zero error would divide by zero below, so it takes the cap directly.
        if (sse > 0.0) {
            const double psnr = 10.0 * log10(samples * peak * peak / sse);
            return psnr > 100.0 ? 100.0 : psnr;
        }
        return 100.0;
    }
};

TEST_F(PictureSseTest, SseToPsnr) {
    EXPECT_EQ(sse_to_psnr(1, 255, 0), 100.0);
    // 10 * log10(255 * 255 / 1) is about 48.13. A million samples with the same error add 60 dB,
    // giving 108.13, which the cap cuts to 100.
    EXPECT_NEAR(sse_to_psnr(1, 255, 1), 48.1308, 1e-4);
    EXPECT_EQ(sse_to_psnr(1000000, 255, 1), 100.0);
    // An error equal to the squared peak makes the ratio 1, whose logarithm is exactly 0.
    EXPECT_EQ(sse_to_psnr(1, 255, 65025), 0.0);
    EXPECT_NEAR(sse_to_psnr(64, 1023, 64), 60.1975, 1e-4);
}

// Tiles only, strips only, both, corners, empty and negative sizes.
const sadvar_ref::Size kRegions[] = {{16, 16}, {64, 48}, {17, 17}, {8, 40},  {15, 16}, {16, 15}, {33, 47},
                                     {1, 1},   {0, 20},  {20, 0},  {-5, 20}, {20, -3}, {100, 3}, {3, 100}};

TEST_F(PictureSseTest, RegionsMatchPlainSum) {
    RYXRandom rnd(0, 1023);
    for (const auto &s : kRegions)
        for (int fill = 0; fill < 3; ++fill) {
            // The buffers must cover the largest region in either direction, 100 wide and 100
            // high. The unequal strides expose a function that uses one for both planes.
            const int             as = 112, bs = 120, rows = 110;
            std::vector<uint8_t>  a8(as * rows), b8(bs * rows);
            std::vector<uint16_t> a16(as * rows), b16(bs * rows);
            for (size_t i = 0; i < a8.size(); ++i) {
                // Fill 0 is random, while fills 1 and 2 put the planes at opposite ends, once in
                // each direction. At 64x48 the 16-bit sum is then 3072 * 1046529 = 3214937088,
                // beyond a signed 32-bit total. The 8-bit copy keeps the low byte, so 1023 becomes
                // 255.
                a16[i] = fill == 0 ? (uint16_t)rnd.random() : fill == 1 ? 0 : 1023;
                a8[i]  = (uint8_t)(a16[i] & 255);
            }
            for (size_t i = 0; i < b8.size(); ++i) {
                b16[i] = fill == 0 ? (uint16_t)rnd.random() : fill == 1 ? 1023 : 0;
                b8[i]  = (uint8_t)(b16[i] & 255);
            }
            const int64_t want8 = s.w > 0 && s.h > 0 ? plain_sse(a8.data(), as, b8.data(), bs, s.w, s.h) : 0;
            const int64_t want16 = s.w > 0 && s.h > 0 ? plain_sse(a16.data(), as, b16.data(), bs, s.w, s.h) : 0;
            EXPECT_EQ(get_sse_region_8bit(a8.data(), as, b8.data(), bs, s.w, s.h), want8) << s.w << "x" << s.h;
            EXPECT_EQ(get_sse_region_16bit(handle_of(a16.data()), as, handle_of(b16.data()), bs, s.w, s.h), want16)
                << s.w << "x" << s.h;
            // A plane against itself must give 0 whatever the size, including the empty and
            // negative ones.
            EXPECT_EQ(get_sse_region_8bit(a8.data(), as, a8.data(), as, s.w, s.h), 0);
        }
}

TEST_F(PictureSseTest, OneTileIsOneMseCall) {
    RYXRandom            rnd(0, 255);
    std::vector<uint8_t> a(40 * 16), b(24 * 16);
    for (auto &v : a) v = (uint8_t)rnd.random();
    for (auto &v : b) v = (uint8_t)rnd.random();
    uint32_t sse;
    ryx_aom_mse16x16_c(a.data(), 40, b.data(), 24, &sse);
    EXPECT_EQ(get_sse_region_8bit(a.data(), 40, b.data(), 24, 16, 16), (int64_t)sse);
}

// Each sample counted once: a difference of 1 everywhere gives width x height.
TEST_F(PictureSseTest, EverySampleCountedOnce) {
    for (const auto &s : kRegions) {
        // Negative sizes have to be skipped before the vectors are built: 20 * -3 would turn into
        // a huge unsigned length.
        if (s.w <= 0 || s.h <= 0)
            continue;
        std::vector<uint8_t> a(s.w * s.h, 5), b(s.w * s.h, 6);
        // At 17x17 the result must be 289. A tile and an edge strip that overlapped would give
        // more, a gap between them less.
        EXPECT_EQ(get_sse_region_8bit(a.data(), s.w, b.data(), s.w, s.w, s.h), (int64_t)s.w * s.h);
    }
}

// Ties a frame buffer to a scope: the constructor allocates and the destructor releases. A copy
// would hold the same allocation and release it again, so tests keep each Frame as a named local.
// The two 1 arguments halve the chroma planes in both directions.
struct Frame {
    FrameBufferConfig fb{};
    Frame(int w, int h, int hbd) {
        EXPECT_EQ(ryx_aom_realloc_frame_buffer(&fb, w, h, 1, 1, hbd, 32, 0, nullptr, nullptr, nullptr), 0);
    }
    ~Frame() { release_frame_buffer_record(&fb); }
};

TEST(FrameBufferRecordTest, ReleaseZeroesTheRecord) {
    FrameBufferConfig never{};
    never.luma_stride = 7; // never allocated: nothing freed, record zeroed
    release_frame_buffer_record(&never);
    EXPECT_EQ(never.luma_stride, 0);
    Frame f(64, 32, 1);
    // Confirms that there is an allocation, without which the null check after the release would
    // prove nothing.
    ASSERT_NE(f.fb.alloc_buffer, nullptr);
    release_frame_buffer_record(&f.fb);
    EXPECT_EQ(f.fb.alloc_buffer, nullptr);
    EXPECT_EQ(f.fb.alloc_size, 0u);
    release_frame_buffer_record(&f.fb); // released twice: harmless
}

// Writes sample (x, y) of one plane of a record, 8-bit or through the halved handle.
void set_sample(const FrameBufferConfig &fb, int plane, int x, int y, int v) {
    uint8_t *const p[3]      = {fb.luma_plane, fb.cb_plane, fb.cr_plane};
    const int      stride    = plane ? fb.chroma_stride : fb.luma_stride;
    const size_t   offset    = (size_t)y * stride + x;
    // High bit depth records store the plane address divided by two. The shift restores it before
    // the offset is applied, because the offset counts 16-bit samples.
    if (fb.hbd_flags & FRAME_BUFFER_HBD_FLAG)
        reinterpret_cast<uint16_t *>((uintptr_t)p[plane] << 1)[offset] = (uint16_t)v;
    else
        p[plane][offset] = (uint8_t)v;
}

TEST_F(PictureSseTest, PlanePartsOfFrameBuffers) {
    using PartFn = RyxSsePartFn *;
    const PartFn parts8[3]  = {ryx_aom_get_y_sse_part, ryx_aom_get_u_sse_part, ryx_aom_get_v_sse_part};
    const PartFn parts16[3] = {ryx_aom_highbd_get_y_sse_part, ryx_aom_highbd_get_u_sse_part,
                               ryx_aom_highbd_get_v_sse_part};
    RYXRandom    rnd(0, 255);
    for (int hbd = 0; hbd < 2; ++hbd) {
        // Both passes use values from the same 8-bit range, so the expected sums are built the
        // same way and only the storage changes.
        Frame a(96, 72, hbd), b(96, 72, hbd);
        // Random 8-bit content, kept per plane so the expected sums come from plain loops.
        std::vector<int> va[3], vb[3];
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma is half of 96x72 in each direction. These sizes also serve as the strides of
            // the integer copies, unlike the frame's own strides.
            const int w = plane ? 48 : 96, h = plane ? 36 : 72;
            va[plane].resize(w * h);
            vb[plane].resize(w * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    va[plane][y * w + x] = rnd.random();
                    // Flipping the lowest bit makes each difference in plane 2 exactly 1 or -1, so
                    // a 17x17 part sums to 289 there. Reading another plane by mistake would give
                    // a different total.
                    vb[plane][y * w + x] = plane == 2 ? va[plane][y * w + x] ^ 1 : rnd.random();
                    set_sample(a.fb, plane, x, y, va[plane][y * w + x]);
                    set_sample(b.fb, plane, x, y, vb[plane][y * w + x]);
                }
        }
        struct Rect {
            int x, y, w, h;
        };
        // The rectangles are in the plane's own samples and must fit the 48x36 chroma planes as
        // well as luma. The last one is the bottom right chroma sample.
        for (const Rect r : {Rect{0, 0, 48, 36}, Rect{5, 3, 17, 17}, Rect{13, 9, 30, 20}, Rect{47, 35, 1, 1}})
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane ? 48 : 96;
                int64_t   want = 0;
                for (int y = r.y; y < r.y + r.h; ++y)
                    for (int x = r.x; x < r.x + r.w; ++x) {
                        const int64_t d = va[plane][y * w + x] - vb[plane][y * w + x];
                        want += d * d;
                    }
                const PartFn f = hbd ? parts16[plane] : parts8[plane];
                // The argument order is x, width, y, height, not x, y, width, height.
                EXPECT_EQ(f(&a.fb, &b.fb, r.x, r.w, r.y, r.h), want)
                    << "hbd " << hbd << " plane " << plane << " at " << r.x << "," << r.y;
            }
    }
}

} // namespace
