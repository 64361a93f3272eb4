/* Picture statistics: window SSIM against the textbook formula, the window
 * grid of a plane, and the planes' squared-error sums of a coded picture
 * (8 bits, and 10 bits from split source planes). */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "picture/pic_stats.h"
#include "support/picture_set_fixture.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"
#include "support/test_buffer_utils.h"

namespace {

// SSIM of one window straight from means, variances and covariance, with
// the constants (0.01 L)^2 and (0.03 L)^2.
double textbook_ssim(const std::vector<int> &x, const std::vector<int> &y, double peak) {
    // The sums are divided by n and not n - 1, for the variances as well as the covariance. The
    // tested function works from plain sums over 64 samples, and the two agree only with the same
    // divisor.
    const double n = (double)x.size();
    double       mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double vx = 0, vy = 0, cxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        vx += (x[i] - mx) * (x[i] - mx);
        vy += (y[i] - my) * (y[i] - my);
        cxy += (x[i] - mx) * (y[i] - my);
    }
    vx /= n;
    vy /= n;
    cxy /= n;
    const double c1 = (0.01 * peak) * (0.01 * peak), c2 = (0.03 * peak) * (0.03 * peak);
    return ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
}

TEST(SsimSimilarity, MatchesTheTextbookFormulaOfAWindow) {
    RYXRandom rnd(0, 255);
    struct Case {
        uint32_t depth;
        int      max;
        int      noise; // reconstruction = source + noise in [-noise, noise]
    } cases[] = {{8, 255, 0}, {8, 255, 3}, {8, 255, 60}, {8, 30, 200}, {10, 1023, 0}, {10, 1023, 12}, {10, 1023, 400}};
    for (const Case &c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<int> x(64), y(64);
            int64_t          sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
            for (int i = 0; i < 64; ++i) {
                // Scales the draw so that 255 maps to the case's maximum, for example 255 * 1023 /
                // 255 = 1023.
                x[i] = (int)(rnd.random() * (uint32_t)c.max / 255u);
                // With noise 3 the remainder is 0 to 6, and subtracting 3 gives -3 to 3. The cast
                // comes before the subtraction so that the result can go negative.
                const int d = c.noise ? (int)(rnd.random() % (2u * c.noise + 1)) - c.noise : 0;
                // Clamped to the limit of the bit depth, not to the case's own maximum, so dark
                // sources of at most 30 can get much brighter reconstructions.
                y[i]        = std::max(0, std::min(c.depth == 8 ? 255 : 1023, x[i] + d));
                sx += x[i];
                sy += y[i];
                sxx += x[i] * x[i];
                syy += y[i] * y[i];
                sxy += x[i] * y[i];
            }
            // The function sees only the five sums and the sample count, never the samples, so the
            // sums must cover exactly the 64 values that the reference formula gets.
            const double got  = ryx_ssim_similarity(sx, sy, sxx, syy, sxy, 64, c.depth);
            const double want = textbook_ssim(x, y, c.depth == 8 ? 255.0 : 1023.0);
            // The integer constants are the textbook ones rounded to 1/4096.
            ASSERT_NEAR(got, want, 1e-4) << c.depth << " bits, noise " << c.noise;
            // With equal windows the numerator and denominator are the same number, so the ratio
            // has to be exactly 1 and no tolerance is allowed.
            if (!c.noise)
                ASSERT_EQ(got, 1.0);
        }
    }
}

TEST(SsimPlane, WindowsEveryFourSamplesThatFitAndNanAtEightOrLess) {
    // A plane whose SSIM differs per window: the mean shows which windows count.
    RYXRandom             rnd(0, 255);
    const uint32_t        stride = 24;
    std::vector<uint8_t>  src(stride * 24), rec(stride * 24);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = (uint8_t)rnd.random();
        rec[i] = (uint8_t)std::min(255u, src[i] + rnd.random() % 40u);
    }
    // Reference SSIM of the 8 x 8 window whose top left sample is at row r and column c.
    auto window = [&](uint32_t r, uint32_t c) {
        std::vector<int> x, y;
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t j = 0; j < 8; ++j) {
                x.push_back(src[(r + i) * stride + c + j]);
                y.push_back(rec[(r + i) * stride + c + j]);
            }
        return textbook_ssim(x, y, 255.0);
    };
    // Beyond 8 samples a side holds (n - 8) / 4 + 1 windows, rounded down: 11 gives 1, 12 gives 2,
    // 17 gives 3 and 24 gives 5. A side of exactly 8 would fit one window but is expected to count
    // none, so zero rows marks the cases that yield NaN.
    struct Case {
        uint32_t w, h, rows, cols; // windows per column and per row
    } cases[] = {{8, 20, 0, 0}, {20, 8, 0, 0}, {9, 9, 1, 1}, {11, 12, 2, 1}, {12, 12, 2, 2}, {24, 17, 3, 5}};
    for (const Case &c : cases) {
        const double got = ssim_plane_8bit(src.data(), stride, rec.data(), stride, c.w, c.h);
        if (!c.rows) {
            EXPECT_TRUE(std::isnan(got)) << c.w << "x" << c.h;
            continue;
        }
        double sum = 0;
        for (uint32_t r = 0; r < c.rows; ++r)
            for (uint32_t k = 0; k < c.cols; ++k) sum += window(4 * r, 4 * k);
        // All windows weigh the same in the mean. Counting one window too many or too few would
        // shift it, because the noise differs from window to window.
        EXPECT_NEAR(got, sum / (c.rows * c.cols), 1e-4) << c.w << "x" << c.h;
    }
    // Identical planes: exactly 1 in the 16-bit form too.
    std::vector<uint16_t> a(stride * 24);
    for (size_t i = 0; i < a.size(); ++i) a[i] = (uint16_t)(rnd.random() * 4);
    EXPECT_EQ(ssim_plane_16bit(a.data(), stride, a.data(), stride, 24, 24, 0), 1.0);
}

// A 4:2:0 picture of 40 x 24 coded samples, 33 x 17 visible.
struct StatsRig {
    PictureSet               s;
    UdPictureBufferDesc     *src = nullptr;
    UdPictureBufferDesc     *rec = nullptr;
    // Wraps the reconstruction for the picture's control set. It only points at rec, which the rig
    // deletes itself.
    NonReferenceReconObject  recon{};
    StatsRig(uint32_t depth) {
        SequenceControlSet *scs    = s.scs.get();
        scs->encoder_bit_depth     = depth;
        scs->encoder_color_format  = 1;
        scs->subsampling_x = scs->subsampling_y = 1;
        // Padding of 7 on the right and bottom turns 40 x 24 coded samples into 40 - 7 = 33 by 24
        // - 7 = 17 visible ones.
        scs->max_input_pad_right   = 7;
        scs->max_input_pad_bottom  = 7;
        scs->chroma_width          = 20;
        scs->chroma_height         = 12;
        PictureBufferDescInitData init{};
        init.max_width    = 40;
        init.max_height   = 24;
        init.color_format = 1;
        init.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
        // Padding of 8 on each side gives a luma stride of 56 and a chroma stride of 28. Both are
        // multiples of 4, so each row of packed 2-bit samples starts on a byte boundary, and 56
        // also meets the input creator's multiple-of-8 check.
        init.left_padding = init.right_padding = init.top_padding = init.bottom_padding = 8;
        init.bit_depth    = depth > 8 ? 10 : 8;
        init.split_mode   = depth > 8;
        EXPECT_EQ(ryx_new_object(&src, depth > 8 ? input_picture_buffer_desc_ctor : picture_buffer_desc_ctor, &init),
                  0);
        if (depth > 8) {
            // The input keeps its 8-bit luma elsewhere.
            src->plane_y = static_cast<uint8_t *>(calloc(src->luma_size, 1));
        }
        // Depth 16 without split mode gives a packed picture with two bytes per sample, which
        // set_recon detects through packed_flag.
        init.bit_depth  = depth > 8 ? 16 : 8;
        init.split_mode = false;
        EXPECT_EQ(ryx_new_object(&rec, picture_buffer_desc_ctor, &init), 0);
        if (depth > 8)
            recon.recon_picture_16bit = rec;
        else
            recon.recon_picture = rec;
        s.ppcs->recon_obj        = &recon;
        s.ppcs->enhanced_picture = src;
    }
    ~StatsRig() {
        // The control set only borrows these pointers. They are cleared first because the picture
        // set is a member and is destroyed after this body, when both pictures are already gone.
        s.ppcs->recon_obj        = nullptr;
        s.ppcs->enhanced_picture = nullptr;
        // The luma plane came from calloc in the constructor and not from the creator, so it is
        // freed here and cleared before the object's destructor runs.
        if (s.scs->encoder_bit_depth > 8) {
            free(src->plane_y);
            src->plane_y = nullptr;
        }
        RYX_DELETE_OBJECT(src);
        RYX_DELETE_OBJECT(rec);
    }
    // Writes one sample of plane k, where 0 is luma, 1 is cb and 2 is cr. Coordinates count from
    // the first sample inside the padding.
    void set_source(int k, uint32_t x, uint32_t y, uint32_t v) {
        const uint32_t d = k ? 2 : 1, stride = k ? src->stride_cb : src->stride_y;
        // Luma sample (0, 0) is at 8 * 56 + 8 = 456, and chroma sample (0, 0) at 4 * 28 + 4 = 116.
        const size_t   i = (size_t)(src->origin_y / d + y) * stride + src->origin_x / d + x;
        uint8_t       *p = k == 0 ? src->plane_y : k == 1 ? src->plane_cb : src->plane_cr;
        if (s.scs->encoder_bit_depth == 8) {
            p[i] = (uint8_t)v;
            return;
        }
        // A 10-bit value is split into its upper eight bits and its lower two: 1023 becomes 255
        // and 3.
        p[i]        = (uint8_t)(v >> 2);
        uint8_t *lo = k == 0 ? src->plane_2bit_y : k == 1 ? src->plane_2bit_cb : src->plane_2bit_cr;
        uint8_t &b  = lo[i / 4];
        // The first of four samples takes the top two bits of the byte. Index 457 goes to byte 114
        // with a shift of 4.
        const int sh = 6 - 2 * (int)(i % 4);
        // Only the sample's own two bits are cleared and set, so its three neighbours in the byte
        // survive and samples can be written in any order.
        b            = (uint8_t)((b & ~(3 << sh)) | ((v & 3) << sh));
    }
    void set_recon(int k, uint32_t x, uint32_t y, uint32_t v) {
        const uint32_t d = k ? 2 : 1, stride = k ? rec->stride_cb : rec->stride_y;
        const size_t   i = (size_t)(rec->origin_y / d + y) * stride + rec->origin_x / d + x;
        uint8_t       *p = k == 0 ? rec->plane_y : k == 1 ? rec->plane_cb : rec->plane_cr;
        if (rec->packed_flag)
            reinterpret_cast<uint16_t *>(p)[i] = (uint16_t)v;
        else
            p[i] = (uint8_t)v;
    }
};

TEST(PictureStatistics, SquaredErrorOverTheVisibleAreaAndSsimOverTheCodedOne) {
    for (uint32_t depth : {8u, 10u}) {
        SCOPED_TRACE(depth);
        StatsRig  rig(depth);
        RYXRandom rnd(0, 255);
        const uint32_t max = depth > 8 ? 1023 : 255;
        uint64_t  want[3] = {0, 0, 0};
        // Errors everywhere, the alignment area included: only the visible part counts.
        for (int k = 0; k < 3; ++k) {
            // The coded chroma plane is 20 x 12, but the visible chroma size rounds down: 33 / 2 =
            // 16 and 17 / 2 = 8.
            const uint32_t w = k ? 20 : 40, h = k ? 12 : 24, vw = k ? 16 : 33, vh = k ? 8 : 17;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t a = rnd.random() * max / 255u;
                    // The reconstruction is never below the source, so the unsigned difference b -
                    // a cannot wrap. It is at most 8.
                    const uint32_t b = std::min(max, a + rnd.random() % 9u);
                    rig.set_source(k, x, y, a);
                    rig.set_recon(k, x, y, b);
                    if (x < vw && y < vh)
                        want[k] += (uint64_t)(b - a) * (b - a);
                }
        }
        ASSERT_EQ(ryx_aom_psnr_calculations(rig.s.pcs.get(), rig.s.scs.get(), 0), 0);
        EXPECT_EQ(rig.s.ppcs->stat_sse[0], want[0]);
        EXPECT_EQ(rig.s.ppcs->luma_sse, want[0]);
        // Slots 1 and 2 are swapped against the rig's plane numbers: cb, plane 1, reports in slot
        // 2, and cr, plane 2, in slot 1.
        EXPECT_EQ(rig.s.ppcs->stat_sse[2], want[1]);
        EXPECT_EQ(rig.s.ppcs->stat_sse[1], want[2]);
        ASSERT_EQ(ryx_aom_ssim_calculations(rig.s.pcs.get(), rig.s.scs.get(), 1), 0);
        EXPECT_GT(rig.s.ppcs->stat_ssim[0], 0.5);
        EXPECT_LT(rig.s.ppcs->stat_ssim[0], 1.0);
        // Chroma of 20 x 12: four windows per row, two rows.
        EXPECT_FALSE(std::isnan(rig.s.ppcs->stat_ssim[2]));
        // Identical pictures: no error and SSIM exactly 1 in every plane.
        for (int k = 0; k < 3; ++k)
            for (uint32_t y = 0; y < (k ? 12u : 24u); ++y)
                for (uint32_t x = 0; x < (k ? 20u : 40u); ++x) rig.set_recon(k, x, y, (x * 5 + y * 3 + k) % max);
        for (int k = 0; k < 3; ++k)
            for (uint32_t y = 0; y < (k ? 12u : 24u); ++y)
                for (uint32_t x = 0; x < (k ? 20u : 40u); ++x) rig.set_source(k, x, y, (x * 5 + y * 3 + k) % max);
        ASSERT_EQ(ryx_aom_psnr_calculations(rig.s.pcs.get(), rig.s.scs.get(), 0), 0);
        ASSERT_EQ(ryx_aom_ssim_calculations(rig.s.pcs.get(), rig.s.scs.get(), 1), 0);
        // The sums are unsigned, and a total of zero here stands for no error in the three planes.
        EXPECT_EQ(rig.s.ppcs->stat_sse[0] + rig.s.ppcs->stat_sse[1] + rig.s.ppcs->stat_sse[2], 0u);
        EXPECT_EQ(rig.s.ppcs->stat_ssim[0], 1.0);
        EXPECT_EQ(rig.s.ppcs->stat_ssim[2], 1.0);
        EXPECT_EQ(rig.s.ppcs->stat_ssim[1], 1.0);
    }
}

} // namespace

namespace {

TEST(PictureStatistics, NoTemporaryBufferNoResults) {
    // Above 8 bits the source's low bits are unpacked into temporary buffers.
    StatsRig   rig(10);
    LogCapture log(RYX_LOG_FATAL);
    // Each pass makes a later allocation fail, so each of the two calculations has to reach at
    // least three allocations for its error code to appear in every pass.
    for (uint64_t k : {1u, 2u, 3u}) {
        // Marker values that must survive both calls: a failed calculation may not leave a partial
        // result behind.
        rig.s.ppcs->stat_sse[0] = 77;
        rig.s.ppcs->stat_ssim[0] = 0.25;
        ryx_alloc_fail_at(k);
        EXPECT_EQ(ryx_aom_psnr_calculations(rig.s.pcs.get(), rig.s.scs.get(), 0), (int32_t)UD_ErrorInsufficientResources);
        // Armed a second time so that the SSIM call meets the failure at its own k-th allocation
        // instead of depending on what the first call used up.
        ryx_alloc_fail_at(k);
        EXPECT_EQ(ryx_aom_ssim_calculations(rig.s.pcs.get(), rig.s.scs.get(), 1), (int32_t)UD_ErrorInsufficientResources);
        ryx_alloc_fail_at(0);
        EXPECT_EQ(rig.s.ppcs->stat_sse[0], 77u);
        EXPECT_EQ(rig.s.ppcs->stat_ssim[0], 0.25);
    }
    EXPECT_NE(log.text().find("RyxMalloc"), std::string::npos);
}

} // namespace

namespace {

TEST(PictureStatistics, AFilteredPictureIsMeasuredAgainstItsSavedSourceWhichTheSsimFrees) {
    for (uint32_t depth : {8u, 10u}) {
        SCOPED_TRACE(depth);
        StatsRig rig(depth);
        const uint32_t max = depth > 8 ? 1023 : 255;
        // The filtered input differs everywhere; the saved planes hold what
        // the reconstruction holds.
        for (int k = 0; k < 3; ++k)
            for (uint32_t y = 0; y < (k ? 12u : 24u); ++y)
                for (uint32_t x = 0; x < (k ? 20u : 40u); ++x) {
                    // The source is 9 below the reconstruction at every sample. The largest value
                    // is 117 + 23 + 2 + 9 = 151, so the remainder never wraps. Measuring against
                    // this source would give an error of 81 per sample instead of 0.
                    rig.set_source(k, x, y, (x * 3 + y + k) % max);
                    rig.set_recon(k, x, y, (x * 3 + y + k + 9) % max);
                }
        TfPictureState &tf = rig.s.ppcs->tf;
        tf.tf_filtered     = 1;
        for (int k = 0; k < 3; ++k) {
            const UdPictureBufferDesc *src  = rig.src;
            const uint32_t             d    = k ? 2 : 1, stride = k ? src->stride_cb : src->stride_y;
            const size_t               size = k ? src->chroma_size : src->luma_size;
            // These planes come from the library's allocator because the SSIM calculation takes
            // over releasing them. The test itself never frees them.
            tf.tf_saved_src[k]              = static_cast<uint8_t *>(ryx_calloc(size, 1));
            // One byte per sample, unlike the source's own low-bit planes, which hold four samples
            // in a byte. At 8 bits there are no low bits to save and the pointer stays null.
            tf.tf_saved_2bit[k] = depth > 8 ? static_cast<uint8_t *>(ryx_calloc(size, 1)) : nullptr;
            for (uint32_t y = 0; y < 24u / d; ++y)
                for (uint32_t x = 0; x < 40u / d; ++x) {
                    const uint32_t v = (x * 3 + y + k + 9) % max;
                    const size_t   i = (size_t)(src->origin_y / d + y) * stride + src->origin_x / d + x;
                    // At 10 bits a value of 10 is stored as 10 >> 2 = 2 here, and its low bits as
                    // 2 << 6 = 128, in the top of their own byte.
                    tf.tf_saved_src[k][i] = (uint8_t)(depth > 8 ? v >> 2 : v);
                    if (depth > 8)
                        tf.tf_saved_2bit[k][i] = (uint8_t)((v & 3) << 6);
                }
        }
        // The order of the two calls matters: the squared errors must be taken while the saved
        // planes exist, since they are gone after the SSIM.
        ASSERT_EQ(ryx_aom_psnr_calculations(rig.s.pcs.get(), rig.s.scs.get(), 0), 0);
        EXPECT_EQ(rig.s.ppcs->stat_sse[0] + rig.s.ppcs->stat_sse[1] + rig.s.ppcs->stat_sse[2], 0u);
        EXPECT_NE(tf.tf_saved_src[0], nullptr); // still needed by the SSIM
        ASSERT_EQ(ryx_aom_ssim_calculations(rig.s.pcs.get(), rig.s.scs.get(), 1), 0);
        EXPECT_EQ(rig.s.ppcs->stat_ssim[0], 1.0);
        // The pointers must be cleared as well as released, so that nothing later can use or free
        // the planes a second time.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(tf.tf_saved_src[k], nullptr);
            EXPECT_EQ(tf.tf_saved_2bit[k], nullptr);
        }
    }
}

} // namespace
