/* Exact comparison of reconstructed and decoded pictures, the recon queue
 * and the comparison queue, and the PSNR and IVF helpers. */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "E2EStats.h"
#include "FrameQueue.h"

using namespace ryx_av1_e2e_tools;

namespace {

// Depends on frame, plane, row and column, so a swapped plane or shifted row shows up. The mask
// keeps values within 8 bits, which lets the same picture be stored at either sample size. For
// example, frame 5, luma, row 3, column 4 gives 65 + 0 + 21 + 4 = 90.
uint32_t pattern(uint64_t ts, int p, uint32_t r, uint32_t c) { return (uint32_t)(ts * 13 + p * 50 + r * 7 + c) & 0xFF; }

/* A frame whose planes hold the pattern; 16-bit samples when bits > 8. */
std::unique_ptr<VideoFrame> make_frame(uint32_t format, uint32_t w, uint32_t h, uint32_t bits, uint64_t ts) {
    std::unique_ptr<VideoFrame> f(new VideoFrame(VideoFrameParam{format, w, h, bits}));
    f->timestamp = ts;
    uint32_t sx, sy;
    format_subsampling(format, &sx, &sy);
    for (int p = 0; p < 3; ++p)
        for (uint32_t r = 0; r < (p ? (h + sy) >> sy : h); ++r)
            for (uint32_t c = 0; c < (p ? (w + sx) >> sx : w); ++c) {
                // The stride is in bytes, so the row address is found before the cast to 16-bit
                // samples.
                uint8_t *row = f->planes[p] + (size_t)r * f->stride[p];
                if (bits == 8)
                    row[c] = (uint8_t)pattern(ts, p, r, c);
                else
                    ((uint16_t *)row)[c] = (uint16_t)pattern(ts, p, r, c);
            }
    return f;
}

// v is cut to the storage size, not to the sample depth, so a 16-bit sample can be given bits
// above the tenth.
void poke(VideoFrame &f, int p, uint32_t r, uint32_t c, uint32_t v) {
    uint8_t *row = f.planes[p] + (size_t)r * f.stride[p];
    if (f.bits_per_sample == 8)
        row[c] = (uint8_t)v;
    else
        ((uint16_t *)row)[c] = (uint16_t)v;
}

// Returns what compare() printed, which is empty for equal frames; the verdict itself goes to
// *equal.
std::string compare_text(const VideoFrame &a, const VideoFrame &b, bool *equal) {
    testing::internal::CaptureStdout();
    *equal = a.compare(b);
    return testing::internal::GetCapturedStdout();
}

TEST(FrameCompareTest, differences_are_found_and_named) {
    // Each row builds two 32 x 16 frames and may overwrite one sample of the second. The row with
    // 0x400 stores 1024 + 90 = 1114, which the ten-bit mask brings back to 90. The rows expecting
    // a difference in a sample write a value the pattern does not have there, such as 999 where cb
    // holds 150.
    const struct {
        const char *name;
        uint32_t    format_a, bits_a, format_b, bits_b;
        int         plane; /* -1: no change */
        uint32_t    row, col, value;
        bool        equal;
        const char *text;
    } cases[] = {
        {"same 8-bit", 0, 8, 0, 8, -1, 0, 0, 0, true, ""},
        {"8-bit against 16-bit storage", 0, 8, 0, 10, -1, 0, 0, 0, true, ""},
        {"420 against 420p10 layout", 0, 8, 3, 10, -1, 0, 0, 0, true, ""},
        {"bits above the tenth ignored", 0, 10, 0, 10, 0, 3, 4, 0x400 | pattern(5, 0, 3, 4), true, ""},
        {"luma sample", 0, 8, 0, 8, 0, 9, 2, 1, false, "pixel index(9--2) luma compare failed!"},
        {"cb sample", 0, 8, 0, 10, 1, 4, 7, 999, false, "pixel index(4--7) cb compare failed!"},
        {"cr sample", 2, 8, 2, 8, 2, 15, 31, 3, false, "pixel index(15--31) cr compare failed!"},
        {"format layout", 0, 8, 1, 8, -1, 0, 0, 0, false, "compare failed for format(0--1) different"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // The same timestamp gives both frames the same pattern, so the overwritten sample is the
        // sole possible difference in content.
        auto a = make_frame(k.format_a, 32, 16, k.bits_a, 5);
        auto b = make_frame(k.format_b, 32, 16, k.bits_b, 5);
        if (k.plane >= 0)
            poke(*b, k.plane, k.row, k.col, k.value);
        bool              equal;
        const std::string text = compare_text(*a, *b, &equal);
        EXPECT_EQ(k.equal, equal);
        // An empty expected text is found in any output, so for equal frames the verdict above is
        // what counts.
        EXPECT_NE(std::string::npos, text.find(k.text)) << text;
    }
}

TEST(FrameCompareTest, only_the_displayed_area_counts) {
    // Both frames keep 32 x 16 planes while 30 x 15 is displayed, which leaves two columns and one
    // row that must not matter.
    auto a = make_frame(0, 32, 16, 8, 1), b = make_frame(0, 32, 16, 8, 1);
    a->disp_width = b->disp_width = 30;
    a->disp_height = b->disp_height = 15; /* odd: chroma keeps 8 rows */
    // Row 15 is the first one below the displayed area and column 31, in the next line, lies right
    // of it. The pattern holds 118 and 44 there, so writing 0 really changes both.
    poke(*b, 0, 15, 0, 0);
    poke(*b, 0, 0, 31, 0);
    bool equal;
    compare_text(*a, *b, &equal);
    EXPECT_TRUE(equal);
    // 30 columns and 15 rows give 15 x 8 chroma samples, hence column 14 and row 7.
    poke(*b, 1, 7, 14, 0); /* last chroma row and column of the displayed area */
    const std::string text = compare_text(*a, *b, &equal);
    EXPECT_FALSE(equal);
    EXPECT_NE(std::string::npos, text.find("pixel index(7--14) cb")) << text;
    // Sizes are checked before samples, so the width is reported although the cb difference is
    // still there.
    b->disp_width = 28;
    EXPECT_NE(std::string::npos, compare_text(*a, *b, &equal).find("width(30--28)"));
}

// Packs a known picture by hand, lets relocate_planes() spread it and compares the result with the
// original.
TEST(FrameCompareTest, packed_recon_is_laid_out_in_planes) {
    for (uint32_t format : {0u, 1u, 2u, 3u}) {
        // Format 3 is tried with 10 bits, which covers two-byte samples as well.
        const uint32_t bits = format == 3 ? 10 : 8, w = 48, h = 32;
        auto           ref  = make_frame(format, w, h, bits, 2);
        VideoFrame     recon(VideoFrameParam{format, w, h, bits});
        /* planes one after another, rows tightly packed, as the library delivers */
        uint8_t *dst = recon.buffer;
        uint32_t sx, sy;
        format_subsampling(format, &sx, &sy);
        for (int p = 0; p < 3; ++p) {
            const uint32_t rows = p ? (h + sy) >> sy : h;
            // Bytes in one packed row: 24 chroma samples take 24 bytes at 8 bits and 48 at 10
            // bits.
            const size_t   row  = (size_t)(p ? (w + sx) >> sx : w) * (bits > 8 ? 2 : 1);
            // dst moves on by exactly one row with no gap, so it ends at the total packed length.
            for (uint32_t r = 0; r < rows; ++r, dst += row)
                memcpy(dst, ref->planes[p] + (size_t)r * ref->stride[p], row);
        }
        // For format 0 this is 1536 + 2 * 384 = 2304 bytes; for format 2 it is 3 * 1536 = 4608.
        EXPECT_EQ((uint32_t)(dst - recon.buffer), recon.packed_size()) << format;
        ASSERT_TRUE(recon.relocate_planes());
        bool equal;
        compare_text(recon, *ref, &equal);
        EXPECT_TRUE(equal) << format;
    }
}

TEST(FrameQueueTest, frames_at_or_above_the_limit_are_not_kept) {
    FrameQueueBuffer q(VideoFrameParam{0, 16, 16, 8});
    // Must come before the first add_frame(), because frames are judged against the limit as they
    // arrive.
    q.frame_count_limit = 3;
    // The frames come out of order, with one equal to the limit and one above it. release() hands
    // each over to the queue, which deletes 5 and 3 at once.
    for (uint64_t ts : {2u, 0u, 5u, 1u, 3u})
        q.add_frame(make_frame(0, 16, 16, 8, ts).release());
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(nullptr, q.get_frame_at(i));
        // Position equals timestamp because the queue sorts what it keeps and no index below 3 is
        // missing.
        EXPECT_EQ(i, q.get_frame_at(i)->timestamp);
    }
    EXPECT_EQ(nullptr, q.get_frame(5));
    EXPECT_EQ(nullptr, q.get_frame(3));
    VideoFrame *f = q.get_frame(1);
    // Releasing drops the pixels but not the entry, so the same pointer is still found under its
    // timestamp.
    q.release_frame(f);
    EXPECT_EQ(f, q.get_frame(1));
    EXPECT_EQ(nullptr, f->buffer);
}

/* Reconstructed frames 0..n-1 in a queue, then decoded frames in the given order. */
struct RefCase {
    const char           *name;
    // Frames listed in recon are added after decoding, so their decoded partners have to wait for
    // the flush.
    std::vector<uint64_t> recon, before_decode; /* recon frames added before the decoded ones */
    std::vector<uint64_t> decoded;
    // Number of indexes that must have been compared by the end.
    uint32_t              limit;
    int                   changed_ts; /* decoded frame with a changed sample, -1 none */
    // compare_ok combines the results of the single compare_video() calls; flush_ok is the final
    // verdict.
    bool                  compare_ok, flush_ok;
    // Must appear in the printed output; an empty text matches anything.
    const char           *text;
    const char           *failure; /* what the framework's failure reads, when it differs from `text` */
};

TEST(RefQueueTest, every_index_is_compared_once) {
    // When a difference surfaces depends on arrival order. With the reconstruction of frame 1
    // already queued, the changed sample fails in compare_video(). With that of frame 2 still to
    // come, compare_video() returns true and the flush fails.
    const RefCase cases[] = {
        {"in order", {}, {0, 1, 2}, {0, 1, 2}, 3, -1, true, true, "", ""},
        {"decoded first, flushed later", {1, 2}, {0}, {0, 1, 2}, 3, -1, true, true, "", ""},
        {"changed sample", {}, {0, 1, 2}, {0, 1, 2}, 3, 1, false, false, "ref_frame(1) compare failed",
         "image compare failed on 1: pixel index(3--3) cr compare failed"},
        /* The recon arrives after its decoded picture: the flush names frame and plane alike. */
        {"changed sample at flush", {2}, {0, 1}, {0, 1, 2}, 3, 2, true, false, "ref_frame(2) compare failed",
         "image compare failed on 2: pixel index(3--3) cr compare failed"},
        {"recon dropped", {}, {0, 2}, {0, 1, 2}, 3, -1, true, false, "ref_frame(1) has no reconstructed picture", ""},
        {"never decoded", {}, {0, 1, 2}, {0, 2}, 3, -1, true, false, "frame 1 was never compared", ""},
        {"decoded twice", {}, {0, 1}, {0, 1, 1}, 2, -1, false, false, "ref_frame(1) decoded twice", ""},
    };
    for (const RefCase &k : cases) {
        SCOPED_TRACE(k.name);
        FrameQueueBuffer recon(VideoFrameParam{0, 16, 16, 8});
        recon.frame_count_limit = k.limit;
        for (uint64_t ts : k.before_decode)
            recon.add_frame(make_frame(0, 16, 16, 8, ts).release());
        // Decoded frames use 16-bit storage and reconstructions 8-bit, so each match also crosses
        // the sample sizes.
        RefQueue    ref(VideoFrameParam{0, 16, 16, 10}, &recon);
        bool        compare_ok = true;
        testing::internal::CaptureStdout();
        for (uint64_t ts : k.decoded) {
            // The frame is destroyed at the end of each pass, so a picture held for the flush
            // survives through the queue's own copy.
            auto d = make_frame(0, 16, 16, 10, ts);
            // Writes 1 into cr at row 3, column 3, where the pattern holds 137 for frame 1 and 150
            // for frame 2.
            if ((int)ts == k.changed_ts)
                poke(*d, 2, 3, 3, 1);
            // With &= the call is made for every frame, even after one has failed; a
            // short-circuiting && would leave later frames uncompared.
            compare_ok &= ref.compare_video(*d);
        }
        for (uint64_t ts : k.recon)
            recon.add_frame(make_frame(0, 16, 16, 8, ts).release());
        // Comes after the late reconstructions, since a decoded picture still without a partner
        // now counts as an error.
        const bool        flush_ok = ref.flush_video();
        const std::string text     = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k.compare_ok, compare_ok);
        EXPECT_EQ(k.flush_ok, flush_ok);
        EXPECT_NE(std::string::npos, text.find(k.text)) << text;
        /* The failure the framework raises carries the finding, not only standard output. */
        EXPECT_NE(std::string::npos, last_compare_failure().find(*k.failure ? k.failure : k.text)) << last_compare_failure();
    }
}

TEST(PsnrTest, plane_psnr_of_equal_and_different_planes) {
    std::vector<uint8_t>  a8(64 * 64), b8;
    std::vector<uint16_t> a16(64 * 64), b16;
    for (size_t i = 0; i < a8.size(); ++i) {
        // The 8-bit values wrap at 256 and the 16-bit ones at 1024, so each plane stays inside the
        // range its PSNR function assumes.
        a8[i]  = (uint8_t)(i * 7);
        a16[i] = (uint16_t)((i * 7) & 0x3FF);
    }
    b8 = a8;
    b16 = a16;
    const double equal8 = 10 * std::log10(65025.0 * 4096 / 0.1); /* about 94.3 dB */
    EXPECT_NEAR(94.3, equal8, 0.05);
    EXPECT_DOUBLE_EQ(equal8, psnr_8bit(a8.data(), 64, b8.data(), 64, 64, 64));
    // Strides are in bytes: 64 samples of two bytes make 128.
    EXPECT_DOUBLE_EQ(10 * std::log10(1046529.0 * 4096 / 0.1),
                     psnr_10bit((uint8_t *)a16.data(), 128, (uint8_t *)b16.data(), 128, 64, 64));
    // The same values widened to 16 bits must give the same figure as the 8-bit comparison.
    std::vector<uint16_t> wide(a8.begin(), a8.end());
    EXPECT_DOUBLE_EQ(equal8, psnr_8bit_vs_16bit(a8.data(), 64, (uint8_t *)wide.data(), 128, 64, 64));
    /* one sample off by 10: sse = 100.1 */
    b8[100] = (uint8_t)(b8[100] + 10);
    // Sample 100 holds 700 mod 256 = 188, so adding 10 does not wrap and the difference is exactly
    // 10. The result is about 64.25 dB.
    EXPECT_DOUBLE_EQ(10 * std::log10(65025.0 / (100.1 / 4096)), psnr_8bit(a8.data(), 64, b8.data(), 64, 64, 64));
}

TEST(PsnrTest, pictures_are_measured_over_their_own_planes) {
    // The rows pair source depths with decoded storage sizes over 4:2:0, 4:2:2 and 4:4:4 layouts,
    // so each chroma shape must be measured at its own size.
    const struct {
        uint32_t format, src_depth, dec_bits;
    } cases[] = {{0, 8, 8}, {0, 8, 10}, {3, 10, 10}, {2, 8, 10}, {5, 10, 10}, {1, 10, 10}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.format * 100 + k.src_depth);
        const uint32_t w = 32, h = 16, pad = 8; /* source rows longer than the picture */
        auto           dec = make_frame(k.format, w, h, k.dec_bits, 0);
        uint32_t       sx, sy;
        format_subsampling(k.format, &sx, &sy);
        const uint32_t       bps = k.src_depth == 8 ? 1 : 2;
        std::vector<uint8_t> planes[3];
        UdInputPicture       src = {};
        // Pointers to the source's fields let one loop set up all three planes.
        uint32_t            *strides[3] = {&src.stride_y, &src.stride_cb, &src.stride_cr};
        uint8_t            **ptrs[3]    = {&src.plane_y, &src.plane_cb, &src.plane_cr};
        for (int p = 0; p < 3; ++p) {
            const uint32_t pw = p ? w >> sx : w, ph = p ? h >> sy : h, stride = pw + pad;
            // Rows are 8 samples longer than the picture and filled with a foreign value. Reading
            // into the padding, or taking the stride for the picture width, would lower the PSNR.
            planes[p].assign((size_t)stride * ph * bps, 0xEE); /* padding differs */
            for (uint32_t r = 0; r < ph; ++r)
                for (uint32_t c = 0; c < pw; ++c) {
                    // Frame 0 of the pattern, the same as the decoded picture, so the planes agree
                    // before the single change below.
                    const uint32_t v = pattern(0, p, r, c);
                    if (bps == 1)
                        planes[p][(size_t)r * stride + c] = (uint8_t)v;
                    else
                        ((uint16_t *)planes[p].data())[(size_t)r * stride + c] = (uint16_t)v;
                }
            *strides[p] = stride; /* in samples */
            *ptrs[p]    = planes[p].data();
        }
        /* a difference in the right half of the chroma planes must count */
        poke(*dec, 1, 0, (w >> sx) - 1, pattern(0, 1, 0, (w >> sx) - 1) ^ 1);
        // Flipping the lowest bit of one cb sample makes a difference of exactly 1, so the cb
        // error sum is 0.1 + 1 = 1.1 while luma and cr keep 0.1.
        double psnr[3];
        compute_plane_psnrs(src, k.src_depth, *dec, psnr);
        // The ten-bit peak applies when both sides hold ten bits. An 8-bit source against 16-bit
        // storage is still measured on the 8-bit scale.
        const double peak  = k.src_depth == 10 && k.dec_bits == 10 ? 1046529.0 : 65025.0;
        // With the 8-bit peak and 32 x 16 samples this is about 85.2 dB.
        const double luma  = 10 * std::log10(peak * w * h / 0.1);
        const double cw = w >> sx, chh = h >> sy;
        EXPECT_DOUBLE_EQ(luma, psnr[0]);
        // In 4:2:0 the plane has 16 x 8 = 128 samples, so with the 8-bit peak one step of
        // difference gives about 68.8 dB.
        EXPECT_DOUBLE_EQ(10 * std::log10(peak / (1.1 / (cw * chh))), psnr[1]);
        EXPECT_DOUBLE_EQ(10 * std::log10(peak * cw * chh / 0.1), psnr[2]);
    }
}

TEST(IvfTest, header_and_frame_headers) {
    // mkstemp() replaces the X characters in place, so this has to be a writable array and not a
    // string literal.
    char path[] = "/tmp/ryx_ivf_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Just the unique name is needed; IvfFile opens the path itself.
    close(fd);
    {
        // The inner block makes the destructor close the file, which flushes it, before it is read
        // back.
        IvfFile f(path);
        f.write_header(640, 480, 30000, 1001);
        const uint8_t payload[3] = {1, 2, 3};
        f.write_frame(payload, 3);
        // Two of the three bytes are written, so the stored length must follow the argument and
        // not the array.
        f.write_frame(payload, 2);
        // Has to be read before closing, which sets the counter back to 0.
        EXPECT_EQ(2u, f.frame_counter());
    }
    FILE                *in = fopen(path, "rb");
    // Larger than the 32 + 15 + 14 = 61 bytes expected, so surplus output would be noticed too.
    std::vector<uint8_t> b(128);
    b.resize(fread(b.data(), 1, b.size(), in));
    fclose(in);
    unlink(path);
    // Multi-byte fields run from the lowest byte: 480 is 0x01E0, 30000 is 0x7530 and 1001 is
    // 0x03E9. Each frame has a 4-byte length and an 8-byte index before its payload.
    const std::vector<uint8_t> expected = {
        'D', 'K', 'I', 'F', 0, 0, 32, 0, 'A', 'V', '0', '1', 0x80, 2, 0xE0, 1, 0x30, 0x75, 0, 0, 0xE9, 3, 0, 0,
        0,   0,   0,   0,   0, 0, 0,  0,                                              /* header */
        3,   0,   0,   0,   0, 0, 0,  0, 0,   0,   0,   0,   1, 2, 3,                   /* frame 0 */
        2,   0,   0,   0,   1, 0, 0,  0, 0,   0,   0,   0,   1, 2};                     /* frame 1 */
    EXPECT_EQ(expected, b);
}

TEST(PerformanceTest, counters_report_their_share) {
    // The counter is created just before its report, so elapsed time may be 0 ms and the figures
    // are not predictable. The test therefore checks the shape of the text and not its numbers.
    PerformanceCounter c("encoding", now_ms());
    c.start();
    c.stop();
    const std::string r = c.report();
    EXPECT_EQ(0u, r.find("[encoding] cost: "));
    EXPECT_NE(std::string::npos, r.find("ms, usage: "));
    EXPECT_EQ('\n', r.back());
    PerformanceCollect collect("x");
    PerformanceCounter *a = collect.start_count("a");
    testing::internal::CaptureStdout();
    // The second start returns the same counter and prints a notice, leaving the first start time
    // in force.
    EXPECT_EQ(a, collect.start_count("a")); /* already running: kept */
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("last counting is not stopped, skip this attampt!!"));
    a->stop();
}

} // namespace

#include "RyxAv1E2EFramework.h"

namespace {

/* A resized picture arrives as the library delivers it: planes of the
 * sequence's size one after another, rows at the sequence's width, the coded
 * area (the size a decoder outputs, named by the frame-size item) at the top
 * left and zeros around it. It must compare equal to the decoder's picture of
 * the coded size, and a changed sample inside the coded area must not. */
struct ResizedCase {
    const char *name;
    // w and h are the sequence's size, cw and ch the coded size inside it.
    uint32_t    format, bits, w, h, cw, ch;
    int         plane; /* plane of the changed recon sample, -1 none */
    // Position within the chosen plane, so chroma positions are in subsampled units.
    uint32_t    row, col;
    bool        equal;
    const char *text;
};

// Builds the packed picture in recon's buffer and reports its length through filled. Planes are
// not yet at their final places, so the caller has to run relocate_planes() before comparing.
std::unique_ptr<VideoFrame> resized_recon(const ResizedCase &k, const VideoFrame &decoded, uint32_t *filled) {
    std::unique_ptr<VideoFrame> recon(new VideoFrame(VideoFrameParam{k.format, k.w, k.h, k.bits}));
    uint32_t sx, sy;
    format_subsampling(k.format, &sx, &sy);
    const uint32_t bps = k.bits > 8 ? 2 : 1;
    uint8_t       *dst = recon->buffer;
    for (int p = 0; p < 3; ++p) {
        const uint32_t pw = p ? (k.w + sx) >> sx : k.w, ph = p ? (k.h + sy) >> sy : k.h;
        // The coded chroma size rounds up as well: 43 x 27 in 4:2:0 fills 22 x 14 of a 32 x 16
        // plane.
        const uint32_t cw = p ? (k.cw + sx) >> sx : k.cw, ch = p ? (k.ch + sy) >> sy : k.ch;
        memset(dst, 0, (size_t)pw * ph * bps);
        for (uint32_t r = 0; r < ch; ++r)
            memcpy(dst + (size_t)r * pw * bps, decoded.planes[p] + (size_t)r * decoded.stride[p], (size_t)cw * bps);
        // Steps over the whole plane, not just the coded part, so the length does not depend on
        // the coded size.
        dst += (size_t)pw * ph * bps;
    }
    *filled = (uint32_t)(dst - recon->buffer);
    return recon;
}

TEST(ReconMetadataTest, resized_recon_compares_at_its_coded_size) {
    // Rows with plane -1 must match. The others change one sample in the coded area, two of them
    // at its very last row and column: for 41 x 22 that is luma row 21, column 40, and for 43 x 27
    // it is cb row 13, column 21.
    const ResizedCase cases[] = {
        {"8-bit, odd coded width", 0, 8, 64, 32, 41, 22, -1, 0, 0, true, ""},
        {"10-bit, odd coded width and height", 3, 10, 64, 32, 43, 27, -1, 0, 0, true, ""},
        {"8-bit 4:4:4, odd coded width", 2, 8, 48, 16, 37, 16, -1, 0, 0, true, ""},
        {"coded size equal to the sequence's", 0, 8, 32, 16, 32, 16, -1, 0, 0, true, ""},
        {"8-bit, last luma sample of the coded area", 0, 8, 64, 32, 41, 22, 0, 21, 40, false,
         "pixel index(21--40) luma compare failed"},
        {"10-bit, last cb column of an odd coded width", 3, 10, 64, 32, 43, 27, 1, 13, 21, false,
         "pixel index(13--21) cb compare failed"},
        {"10-bit, cr sample", 3, 10, 64, 32, 43, 27, 2, 0, 3, false, "pixel index(0--3) cr compare failed"},
    };
    for (const ResizedCase &k : cases) {
        SCOPED_TRACE(k.name);
        /* The decoder's picture: coded size, 16-bit samples above 8 bits, 8-bit layout codes. */
        auto     decoded = make_frame(format_layout(k.format), k.cw, k.ch, k.bits, 4);
        uint32_t filled;
        auto     recon = resized_recon(k, *decoded, &filled);
        // Seven 16-bit values, 14 bytes in all. The first two are the coded size, which the checks
        // below expect as the displayed size.
        const uint16_t item[7] = {(uint16_t)k.cw, (uint16_t)k.ch, (uint16_t)k.w, (uint16_t)k.h, (uint16_t)k.cw, 1, 1};
        // An item of another type comes first, so the frame-size item has to be found by its type
        // and not by its position.
        RyxMetadataArrayT *md  = ryx_metadata_array_alloc(2);
        md->items[0]           = ryx_metadata_alloc(RYX_AV1_METADATA_TYPE_HDR_CLL, (const uint8_t *)"ab", 2);
        md->items[1]           = ryx_metadata_alloc(RYX_AV1_METADATA_TYPE_FRAME_SIZE, (const uint8_t *)item, 14);
        // A null result means the item was accepted; otherwise the result is a text naming the
        // problem.
        EXPECT_EQ(nullptr, ryx_av1_e2e_test::apply_frame_size_metadata(recon.get(), md));
        ryx_metadata_array_free(&md);
        EXPECT_EQ(k.cw, recon->disp_width);
        EXPECT_EQ(k.ch, recon->disp_height);
        /* The delivered length is the sequence's picture, whatever the coded size. */
        EXPECT_EQ(filled, recon->packed_size());
        ASSERT_TRUE(recon->relocate_planes());
        // 1000 fits ten-bit samples and is cut to 232 in 8-bit ones. Both differ from the pattern
        // at the places used.
        if (k.plane >= 0)
            poke(*recon, k.plane, k.row, k.col, 1000);
        bool              equal;
        const std::string text = compare_text(*recon, *decoded, &equal);
        EXPECT_EQ(k.equal, equal);
        EXPECT_NE(std::string::npos, text.find(k.text)) << text;
    }
}

/* Frame-size items that cannot describe the picture are refused; pictures
 * without one keep the sequence's size. */
TEST(ReconMetadataTest, unusable_frame_size_items_are_refused) {
    const struct {
        const char *name;
        // size is the length handed over with the item; 12 leaves out the last of the seven
        // values.
        uint32_t    type, size;
        uint16_t    cw, ch;
        bool        null_item;
        const char *failure; /* null: accepted */
        // Stays at 64 x 32 in each row, because a refused or absent item must not change the
        // displayed size.
        uint32_t    disp_w, disp_h;
    } cases[] = {
        {"no frame-size item", RYX_AV1_METADATA_TYPE_HDR_CLL, 14, 40, 20, false, nullptr, 64, 32},
        {"short item", RYX_AV1_METADATA_TYPE_FRAME_SIZE, 12, 40, 20, false, "metadata->sz", 64, 32},
        {"missing item", RYX_AV1_METADATA_TYPE_FRAME_SIZE, 14, 40, 20, true, "metadata", 64, 32},
        {"wider than the picture", RYX_AV1_METADATA_TYPE_FRAME_SIZE, 14, 65, 20, false, "coded size", 64, 32},
        {"taller than the picture", RYX_AV1_METADATA_TYPE_FRAME_SIZE, 14, 40, 33, false, "coded size", 64, 32},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        VideoFrame         recon(VideoFrameParam{0, 64, 32, 8});
        const uint16_t     item[7] = {k.cw, k.ch, 64, 32, k.cw, 1, 1};
        RyxMetadataArrayT *md      = ryx_metadata_array_alloc(1);
        if (!k.null_item)
            md->items[0] = ryx_metadata_alloc(k.type, (const uint8_t *)item, k.size);
        const char *failure = ryx_av1_e2e_test::apply_frame_size_metadata(&recon, md);
        ryx_metadata_array_free(&md);
        if (k.failure) {
            // Stops here on null, since building a std::string from a null pointer is undefined.
            ASSERT_NE(nullptr, failure);
            EXPECT_NE(std::string::npos, std::string(failure).find(k.failure)) << failure;
        } else {
            EXPECT_EQ(nullptr, failure) << failure;
        }
        EXPECT_EQ(k.disp_w, recon.disp_width);
        EXPECT_EQ(k.disp_h, recon.disp_height);
    }
}

/* The reconstructions a stream delivers, in order, each turned into a
 * picture of the recon queue or the end of their stream as the encode loop
 * does; then every decoded picture 0..n-1 is compared. A low-delay stream
 * ends with an empty end marker, which is no picture; a picture that is
 * missing still fails, named by its index. */
TEST(RefQueueTest, the_empty_end_marker_is_no_picture) {
    // One buffer as the encoder hands it out: its picture index, whether it has no bytes, and
    // whether it carries the end flag.
    struct Delivered {
        uint64_t pts;
        bool     empty, eos;
    };
    const struct {
        const char            *name;
        std::vector<Delivered> delivered;
        // Serves both as the number of decoded pictures and as the limit of the reconstruction
        // queue.
        uint32_t               decoded;
        // sizes_ok turns false on a buffer of unexpected length, and ended records that an end
        // flag was seen.
        bool                   sizes_ok, ended, flush_ok;
        const char            *text;
    } cases[] = {
        {"end flag on the last picture", {{0, false, false}, {1, false, false}, {2, false, true}}, 3, true, true,
         true, ""},
        {"empty end marker after the last picture",
         {{0, false, false}, {1, false, false}, {2, false, false}, {0, true, true}}, 3, true, true, true, ""},
        {"marker whose stale pts names a compared picture",
         {{0, false, false}, {1, false, false}, {1, true, true}}, 2, true, true, true, ""},
        {"picture missing before the marker", {{0, false, false}, {1, false, false}, {3, true, true}}, 3, true, true,
         false, "ref_frame(2) has no reconstructed picture"},
        {"empty picture without the end flag", {{0, false, false}, {1, true, false}, {1, false, true}}, 2, false,
         true, true, ""},
    };
    const VideoFrameParam param{0, 16, 16, 8};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        FrameQueueBuffer recon(param);
        recon.frame_count_limit = k.decoded;
        bool sizes_ok = true, ended = false;
        for (const Delivered &d : k.delivered) {
            auto           frame  = make_frame(0, 16, 16, 8, d.pts);
            UdBufferHeader header = {};
            // Zero bytes stand for an empty buffer; otherwise the length is that of a complete
            // packed picture.
            header.n_filled_len   = d.empty ? 0 : frame->packed_size();
            header.flags          = d.eos ? RYX_BUFFERFLAG_EOS : 0;
            // Taken from the flag alone, because the end can be signalled on a real picture as
            // well as on an empty marker.
            ended |= d.eos;
            // Just a Picture moves into the queue, which then owns it. In the other two cases the
            // frame is freed at the end of this pass.
            switch (ryx_av1_e2e_test::classify_recon(header, frame->packed_size())) {
            case ryx_av1_e2e_test::ReconKind::EndMarker: break;
            case ryx_av1_e2e_test::ReconKind::WrongSize: sizes_ok = false; break;
            case ryx_av1_e2e_test::ReconKind::Picture: recon.add_frame(frame.release()); break;
            }
        }
        EXPECT_EQ(k.sizes_ok, sizes_ok);
        EXPECT_EQ(k.ended, ended);
        // All reconstructions are queued by now, so a decoded picture without a partner is held
        // and reported by the flush.
        RefQueue ref(VideoFrameParam{0, 16, 16, 10}, &recon);
        testing::internal::CaptureStdout();
        for (uint64_t ts = 0; ts < k.decoded; ++ts)
            ref.compare_video(*make_frame(0, 16, 16, 10, ts));
        const bool        flush_ok = ref.flush_video();
        const std::string text     = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k.flush_ok, flush_ok);
        EXPECT_NE(std::string::npos, last_compare_failure().find(k.text)) << text;
    }
}

TEST(FrameEventTest, events_become_private_data_of_their_picture) {
    using ryx_av1_e2e_test_vector::EncTestSetting;
    using ryx_av1_e2e_test_vector::FrameEvent;
    EncTestSetting s{"S", {}, {}, {}};
    // Two events belong to picture 4 and one to picture 7. The second has a fourth parameter,
    // which must not reach the data.
    s.frame_events = {{{"1", "9", "12"}, REF_FRAME_SCALING_EVENT, 4, "ScalingEvent @ Frame 4"},
                      {{"2", "16", "8", "ignored"}, REF_FRAME_SCALING_EVENT, 4, "ScalingEvent @ Frame 4"},
                      {{"0", "8", "8"}, REF_FRAME_SCALING_EVENT, 7, "ScalingEvent @ Frame 7"}};
    testing::internal::CaptureStdout();
    PrivateDataNode *list = ryx_av1_e2e_test::build_frame_private_data(s, 4);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("ScalingEvent @ Frame 4 param list:\t1\t9\t12\t"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    // Exactly two nodes: the event of picture 7 must not be in the list.
    EXPECT_EQ(nullptr, list->next->next);
    const int32_t later[3] = {2, 16, 8}, earlier[3] = {1, 9, 12};
    // Three 32-bit integers make 12 bytes, although this event was given four parameters.
    EXPECT_EQ(12u, list->size);
    EXPECT_EQ(0, memcmp(later, list->data, 12)); /* the later event heads the list */
    EXPECT_EQ(0, memcmp(earlier, list->next->data, 12));
    // The caller owns the list and has to free it.
    ryx_av1_e2e_test::free_private_data(list);
    // A picture without events gets a null list and no failure.
    EXPECT_EQ(nullptr, ryx_av1_e2e_test::build_frame_private_data(s, 5));

    // An event with too few parameters, then one of a type the builder does not handle. Each must
    // raise one test failure and yield no list.
    const struct {
        FrameEvent  event;
        const char *text;
    } bad[] = {{{{"1", "9"}, REF_FRAME_SCALING_EVENT, 0, "short"}, "needs 3"},
               {{{"1", "9", "12"}, ROI_MAP_EVENT, 0, "roi"}, "unhandled frame event"}};
    for (const auto &b : bad) {
        EncTestSetting one{"S", {}, {}, {b.event}};
        ::testing::TestPartResultArray results;
        testing::internal::CaptureStdout();
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // The failures raised here are expected, so the reporter above collects them instead
            // of letting them fail this test.
            EXPECT_EQ(nullptr, ryx_av1_e2e_test::build_frame_private_data(one, 0));
        }
        testing::internal::GetCapturedStdout();
        // Must hold before the first result is read below.
        ASSERT_EQ(1, results.size());
        EXPECT_NE(std::string::npos, std::string(results.GetTestPartResult(0).message()).find(b.text));
    }
    // A valid event precedes the non-numeric one, so a good start does not hide the bad parameter.
    EncTestSetting nonum{"S", {}, {}, {{{"1", "2", "3"}, REF_FRAME_SCALING_EVENT, 0, "n"}, {{"x", "9", "12"}, REF_FRAME_SCALING_EVENT, 0, "n"}}};
    testing::internal::CaptureStdout();
    EXPECT_THROW(ryx_av1_e2e_test::build_frame_private_data(nonum, 0), std::invalid_argument);
    // Too large for a 32-bit int, which is reported differently from text that is no number.
    EXPECT_THROW(ryx_av1_e2e_test_vector::parse_event_int("99999999999"), std::out_of_range);
    testing::internal::GetCapturedStdout();
    // Leading blanks are skipped and text after the digits is ignored.
    EXPECT_EQ(-12, ryx_av1_e2e_test_vector::parse_event_int("  -12abc"));
}

} // namespace
