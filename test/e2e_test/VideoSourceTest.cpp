/* Video sources over small files written by the tests, and the generated
 * vectors when RYX_AV1_TEST_VECTOR_PATH names them. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "RyxAv1E2EFramework.h"
#include "VectorFolder.h"
#include "VideoSource.h"

using namespace ryx_av1_video_source;
using namespace ryx_av1_e2e_test_vector;

namespace {

/* Sample value of frame n, plane p, row r, column c in the files below. */
uint32_t file_sample(uint32_t n, int p, uint32_t r, uint32_t c, uint32_t depth) {
    // The plane, row and column weights make a misplaced row or swapped plane show up, and 37 is
    // odd, so the same position differs between any two of 256 successive frames. Frame 1, plane
    // 1, row 2, column 3 gives 37 + 71 + 10 + 9 = 127.
    const uint32_t v = (n * 37 + (uint32_t)p * 71 + r * 5 + c * 3) & 0xFF;
    // The 8-bit value becomes the upper eight bits, so the largest result is 255 * 4 + 3 = 1023. A
    // value of 127 in column 3 becomes 511.
    return depth == 8 ? v : (v << 2) | (c & 3); /* 10-bit samples use their low bits */
}

/* A raw 4:2:0 file of `frames` frames, or its y4m form. */
std::vector<uint8_t> make_file(uint32_t w, uint32_t h, uint32_t depth, uint32_t frames, const char *y4m_header) {
    // A null header gives bare samples. With a header each frame also gets its marker, and zero
    // frames leave the header alone, which the failure cases use.
    std::vector<uint8_t> out;
    if (y4m_header)
        out.insert(out.end(), y4m_header, y4m_header + strlen(y4m_header));
    for (uint32_t n = 0; n < frames; ++n) {
        if (y4m_header)
            for (const char *m = "FRAME\n"; *m; ++m)
                out.push_back((uint8_t)*m);
        for (int p = 0; p < 3; ++p) {
            // Chroma planes are halved in both directions, so callers pass even sizes: 160x90
            // gives 80x45.
            const uint32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
            for (uint32_t r = 0; r < ph; ++r)
                for (uint32_t c = 0; c < pw; ++c) {
                    const uint32_t s = file_sample(n, p, r, c, depth);
                    // The cast keeps the low byte and the high byte follows for deep samples, so
                    // 511 is written as 0xFF, 0x01.
                    out.push_back((uint8_t)s);
                    if (depth > 8)
                        out.push_back((uint8_t)(s >> 8));
                }
        }
    }
    return out;
}

// Strides count samples, not bytes. The plane pointer of a deep picture must therefore become a
// 16-bit pointer before the row offset is applied, or the read would land at half the intended
// distance.
uint32_t picture_sample(const UdInputPicture &pic, int p, uint32_t r, uint32_t c, uint32_t depth) {
    const uint8_t *plane  = p == 0 ? pic.plane_y : p == 1 ? pic.plane_cb : pic.plane_cr;
    const uint32_t stride = p == 0 ? pic.stride_y : p == 1 ? pic.stride_cb : pic.stride_cr;
    if (depth == 8)
        return plane[(size_t)r * stride + c];
    const uint16_t *p16 = (const uint16_t *)plane;
    return p16[(size_t)r * stride + c];
}

/* Index n of the frame the source returned, from its content. */
void expect_frame(const UdInputPicture *pic, uint32_t n, uint32_t w, uint32_t h, uint32_t depth) {
    // The ASSERT macros need a function returning void, and a failure leaves this helper only; the
    // calling test goes on.
    ASSERT_NE(pic, nullptr) << "frame " << n;
    for (int p = 0; p < 3; ++p) {
        // Only the picture's own samples are compared. Padding to the right and below is left out,
        // as its content is not part of the file.
        const uint32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (uint32_t r = 0; r < ph; ++r)
            for (uint32_t c = 0; c < pw; ++c)
                ASSERT_EQ(file_sample(n, p, r, c, depth), picture_sample(*pic, p, r, c, depth))
                    << "frame " << n << " plane " << p << " row " << r << " col " << c;
    }
}

// start and count go to open_source unchanged. first_index is the file frame expected first, and
// frames_delivered is how many calls succeed before null.
struct SourceCase {
    const char *name;
    bool        y4m;
    uint32_t    depth, width, height, file_frames, start, count;
    /* expected */
    uint32_t padded_w, padded_h, frames_delivered, first_index;
};

// A start past the end is reduced by the file's length, so 7 in a five-frame file starts at 7 % 5
// = 2. In the "count wraps" row, seven frames from a three-frame file starting at 1 come out as 1,
// 2, 0, 1, 2, 0, 1.
const SourceCase kSourceCases[] = {
    {"all frames", false, 8, 64, 48, 5, 0, 0, 64, 48, 5, 0},
    {"start within", false, 8, 64, 48, 5, 2, 0, 64, 48, 3, 2},
    {"start reduced modulo", false, 8, 64, 48, 5, 7, 2, 64, 48, 2, 2},
    {"count wraps", false, 8, 64, 48, 3, 1, 7, 64, 48, 7, 1},
    {"padded 72x40", false, 8, 72, 40, 2, 0, 0, 80, 48, 2, 0},
    {"10-bit", false, 10, 40, 24, 3, 0, 0, 48, 32, 3, 0},
    {"y4m 160x90", true, 8, 160, 90, 4, 0, 0, 160, 96, 4, 0},
    {"y4m 10-bit wraps", true, 10, 32, 18, 2, 0, 5, 32, 32, 5, 0},
};

TEST(VideoSourceTest, file_sources_hand_out_every_frame) {
    for (const SourceCase &k : kSourceCases) {
        SCOPED_TRACE(k.name);
        VectorFolder folder;
        char         header[128];
        // The colour tag is the only place a y4m case states its depth, because the source below
        // is constructed with 8 in both depths.
        snprintf(header, sizeof(header), "YUV4MPEG2 W%u H%u F30:1 Ip A1:1 %s\n", k.width, k.height,
                 k.depth == 8 ? "C420jpeg" : "C420p10");
        // The folder object must exist before the source opens the bare name "v", and must outlive
        // the reading.
        folder.write("v", make_file(k.width, k.height, k.depth, k.file_frames, k.y4m ? header : nullptr));
        const uint32_t format = k.depth == 8 ? FORMAT_420 : FORMAT_420P10;
        std::unique_ptr<VideoSource> src;
        if (k.y4m) /* geometry comes from the header, not the vector */
            src.reset(new Y4MVideoSource("v", format, 1, 1, 8));
        else
            src.reset(new YuvVideoSource("v", format, k.width, k.height, (uint8_t)k.depth));
        ASSERT_EQ(UD_ErrorNone, src->open_source(k.start, k.count));
        EXPECT_EQ(k.padded_w, src->get_width_with_padding());
        EXPECT_EQ(k.padded_h, src->get_height_with_padding());
        EXPECT_EQ(k.depth, src->get_bit_depth());
        EXPECT_EQ(k.frames_delivered, src->get_frame_count());
        // Two bytes per deep sample: the 10-bit y4m case pads 32x18 to 32x32, giving 2 * 32 * 32 *
        // 3 / 2 = 3072 bytes, and the 160x90 case gives 160 * 96 * 3 / 2 = 23040.
        const uint32_t bps = k.depth == 8 ? 1 : 2;
        /* the library takes the padded picture: that is the frame size */
        const uint32_t padded_bytes = bps * k.padded_w * k.padded_h * 3 / 2;
        for (uint32_t i = 0; i < k.frames_delivered; ++i) {
            const UdInputPicture *pic = src->get_next_frame();
            // The modulo mirrors the wrap in the source: in the last case, i = 2 in a two-frame
            // file expects file frame 0 again.
            expect_frame(pic, (k.first_index + i) % k.file_frames, k.width, k.height, k.depth);
            // The index follows the deliveries, so it starts at 0 even when the first picture is
            // file frame 2.
            EXPECT_EQ(i, src->get_frame_index());
            EXPECT_EQ(padded_bytes, src->get_frame_size());
            EXPECT_EQ(k.padded_w, pic->stride_y); /* strides in samples */
            EXPECT_EQ(k.padded_w / 2, pic->stride_cb);
            const uint32_t qp = src->get_frame_qp(i);
            EXPECT_TRUE(qp >= 1 && qp <= 63) << qp;
        }
        // Once all frames are delivered the source must return null rather than wrap again, and
        // the quantizer list must end at the same point.
        EXPECT_EQ(nullptr, src->get_next_frame());
        EXPECT_EQ(255u, src->get_frame_qp(k.frames_delivered));
        /* random access by index, as the PSNR source reads */
        expect_frame(src->get_frame_by_index(0), k.first_index % k.file_frames, k.width, k.height, k.depth);
        // Access by index is bounded by the delivered count, not the file length, so it does not
        // wrap past the last delivered frame.
        EXPECT_EQ(nullptr, src->get_frame_by_index(k.frames_delivered));
        src->close_source();
    }
}

TEST(VideoSourceTest, two_sources_of_a_vector_draw_equal_quantizers) {
    VectorFolder folder;
    folder.write("v.yuv", make_file(16, 16, 8, 4, nullptr));
    YuvVideoSource a("v.yuv", FORMAT_420, 16, 16, 8), b("v.yuv", FORMAT_420, 16, 16, 8);
    // Fifty frames are asked of a four-frame file, so the quantizers must agree beyond the first
    // pass through it.
    ASSERT_EQ(UD_ErrorNone, a.open_source(0, 50));
    ASSERT_EQ(UD_ErrorNone, b.open_source(0, 50));
    // Guards the equality check: a source returning one constant would pass it without drawing
    // anything.
    bool varied = false;
    for (uint32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(a.get_frame_qp(i), b.get_frame_qp(i));
        varied |= a.get_frame_qp(i) != a.get_frame_qp(0);
    }
    EXPECT_TRUE(varied);
}

TEST(VideoSourceTest, blank_frames_follow_the_interval) {
    VectorFolder folder;
    folder.write("v.yuv", make_file(16, 16, 8, 25, nullptr));
    YuvVideoSource src("v.yuv", FORMAT_420, 16, 16, 8);
    ASSERT_EQ(UD_ErrorNone, src.open_source(0, 0));
    // Set after opening and before the first read, so it has to take effect on an already open
    // source.
    src.set_blank_frame_interval(10);
    for (uint32_t i = 0; i < 25; ++i) {
        const UdInputPicture *pic   = src.get_next_frame();
        ASSERT_NE(pic, nullptr);
        // The blank frame is the second of each ten, so 0, 10 and 20 must keep their content.
        const bool            blank = i == 1 || i == 11 || i == 21;
        // Blank means zero in all three planes, chroma included, not a neutral 128. The picture is
        // 16x16 and needs no padding, so its planes can be walked as flat arrays of 256 and 64
        // samples.
        bool                  zero  = true;
        for (uint32_t k = 0; k < 16 * 16; ++k)
            zero &= pic->plane_y[k] == 0;
        for (uint32_t k = 0; k < 8 * 8; ++k)
            zero &= pic->plane_cb[k] == 0 && pic->plane_cr[k] == 0;
        EXPECT_EQ(blank, zero) << "frame " << i;
    }
}

TEST(VideoSourceTest, sources_without_a_whole_frame_or_a_usable_header_fail_to_open) {
    VectorFolder folder;
    // A 16x16 4:2:0 frame takes 384 bytes, so 100 bytes hold no whole frame.
    folder.write("short.yuv", std::vector<uint8_t>(100, 7));
    folder.write("short.y4m", make_file(16, 16, 8, 0, "YUV4MPEG2 W16 H16 F30:1 C420jpeg\n"));
    // The samples are laid out as 4:2:0, but the header alone must cause the refusal, through its
    // 4:2:2 tag.
    folder.write("c422.y4m", make_file(16, 16, 8, 2, "YUV4MPEG2 W16 H16 F30:1 C422\n"));
    // Raw samples under a y4m name: the contents, not the extension, have to be checked.
    folder.write("plain.y4m", make_file(16, 16, 8, 2, nullptr));
    // The W field is missing. The constructor's width of 16 must not stand in for it.
    folder.write("nohead.y4m", make_file(16, 16, 8, 2, "YUV4MPEG2 H16 F30:1 C420jpeg\n"));
    const struct {
        const char *file;
        bool        y4m;
        UdErrorType rc;
    } cases[] = {{"short.yuv", false, UD_ErrorBadParameter}, {"short.y4m", true, UD_ErrorBadParameter},
                 {"c422.y4m", true, UD_ErrorBadParameter},   {"plain.y4m", true, UD_ErrorBadParameter},
                 {"nohead.y4m", true, UD_ErrorBadParameter}, {"missing.yuv", false, UD_ErrorBadParameter}};
    for (const auto &c : cases) {
        // The cast gives both branches of the conditional a common pointer type; the two classes
        // are unrelated siblings below their base.
        std::unique_ptr<VideoSource> src(c.y4m ? (VideoSource *)new Y4MVideoSource(c.file, FORMAT_420, 16, 16, 8)
                                               : new YuvVideoSource(c.file, FORMAT_420, 16, 16, 8));
        EXPECT_EQ(c.rc, src->open_source(0, 0)) << c.file;
        // A source that failed to open must still accept a read and answer it with null.
        EXPECT_EQ(nullptr, src->get_next_frame()) << c.file;
    }
}

TEST(VideoSourceTest, y4m_frame_markers_are_checked) {
    VectorFolder         folder;
    std::vector<uint8_t> bytes = make_file(16, 16, 8, 3, "YUV4MPEG2 W16 H16 F30:1 C420jpeg\n");
    // Distance between two markers: six bytes of marker and newline plus 384 bytes of samples, 390
    // in all.
    const size_t         frame = 6 + 16 * 16 * 3 / 2;
    const size_t         head  = strlen("YUV4MPEG2 W16 H16 F30:1 C420jpeg\n");
    // Overwrites exactly six bytes, so the file length and the frame count stay the same and only
    // the marker text is wrong.
    memcpy(&bytes[head + frame], "FRAMX\n", 6); /* second frame's marker broken */
    folder.write("m.y4m", bytes);
    Y4MVideoSource src("m.y4m", FORMAT_420, 16, 16, 8);
    // Opening must succeed, because the bad marker belongs to the second frame and is met only
    // when that frame is read.
    ASSERT_EQ(UD_ErrorNone, src.open_source(0, 0));
    EXPECT_NE(nullptr, src.get_next_frame());
    // Capture starts after the good frame, so the message found can come only from the second
    // read.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, src.get_next_frame());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Read frame error"));
}

TEST(VideoSourceTest, colour_bars_move_across_the_padded_picture) {
    const struct {
        uint32_t format, width, height, depth, padded_h;
    } cases[] = {{FORMAT_420, 1920, 1080, 8, 1088}, {FORMAT_420, 64, 64, 10, 64}, {FORMAT_422, 640, 480, 8, 480},
                 {FORMAT_444, 640, 480, 8, 480}};
    // Expected bar values, left to right in frame 0, at 8 bits. Deeper pictures use them shifted
    // left, so 255 becomes 1020 at 10 bits.
    static const uint8_t kLuma[8] = {255, 173, 131, 115, 96, 83, 34, 0};
    static const uint8_t kCb[8]   = {128, 52, 161, 87, 151, 80, 214, 128};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        DummyVideoSource src(c.format, c.width, c.height, (uint8_t)c.depth);
        ASSERT_EQ(UD_ErrorNone, src.open_source(0, 0));
        // Opening with a count of 0 gives 300 frames, the number in which the bars travel one full
        // picture width.
        EXPECT_EQ(300u, src.get_frame_count());
        EXPECT_EQ(c.padded_h, src.get_height_with_padding());
        // Halving shifts: 4:2:0 halves chroma both ways, 4:2:2 only across, 4:4:4 not at all.
        const uint32_t sx = c.format == FORMAT_444 ? 0 : 1, sy = c.format == FORMAT_420 ? 1 : 0;
        const uint32_t bps = c.depth == 8 ? 1 : 2;
        const uint32_t cw = c.width >> sx, ch = c.padded_h >> sy;
        for (uint32_t n : {0u, 150u}) {
            const UdInputPicture *pic = src.get_frame_by_index(n);
            ASSERT_NE(pic, nullptr);
            // For 1920x1080 this is 1920 * 1088 + 2 * 960 * 544 = 3133440 bytes; the padded height
            // counts, not 1080.
            EXPECT_EQ(bps * (c.width * c.padded_h + 2 * cw * ch), src.get_frame_size());
            EXPECT_EQ(255u, src.get_frame_qp(n));
            const uint32_t shift = n * c.width / 300; /* 150: half the width */
            for (uint32_t x = 0; x < c.width; x += 7) {
                /* every padded row, the last included, is a bar row */
                for (uint32_t r : {0u, c.padded_h - 1}) {
                    // Undoes the rightward shift to find which bar lies at x. Adding the width
                    // first keeps the unsigned subtraction from wrapping. In frame 150 at width
                    // 1920 the shift is 960, so x = 0 falls in bar 960 / 240 = 4, luma 96.
                    const uint32_t bar = ((x + c.width - shift) % c.width) / (c.width / 8);
                    EXPECT_EQ((uint32_t)kLuma[bar] << (c.depth - 8), picture_sample(*pic, 0, r, x, c.depth))
                        << "frame " << n << " row " << r << " x " << x;
                }
            }
            // The luma shift is made even before it is halved, so chroma moves by whole samples;
            // with 4:4:4 the mask and the halving change nothing. A shift of 960 becomes 480.
            const uint32_t cshift = (shift & ~sx) >> sx;
            for (uint32_t x = 0; x < cw; x += 5) {
                // The luma formula in chroma units: at width 1920, frame 150, x = 0 gives 480 /
                // 120 = 4, the same bar as luma.
                const uint32_t bar = ((x + cw - cshift) % cw) / ((c.width / 8) >> sx);
                // The cap keeps the lookup inside the eight entries. The widths listed all divide
                // by 8, so the bar does not exceed 7 here.
                EXPECT_EQ((uint32_t)kCb[std::min(bar, 7u)] << (c.depth - 8),
                          picture_sample(*pic, 1, ch - 1, x, c.depth))
                    << "frame " << n << " x " << x;
            }
        }
    }
}

TEST(VideoSourceTest, configuration_and_command_line_follow_the_vector) {
    const struct {
        uint32_t format, colour;
        int32_t  number;
    } formats[] = {{FORMAT_420, 1, 420}, {FORMAT_422, 2, 422}, {FORMAT_444, 3, 444}, {FORMAT_420P10, 1, 420},
                   {FORMAT_422P10, 2, 422}, {FORMAT_444P10, 3, 444}, {6, 0, -1}};
    for (const auto &f : formats) {
        EXPECT_EQ(f.colour, setup_video_format(f.format));
        EXPECT_EQ(f.number, color_format_number(f.format));
    }
    // 90x60 is not a multiple of 16 either way, so the configuration shows whether the padded size
    // is passed on.
    DummyVideoSource src(FORMAT_422, 90, 60, 10);
    ASSERT_EQ(UD_ErrorNone, src.open_source(0, 2));
    UdRyxAv1EncConfiguration cfg = {};
    src.fill_enc_config(&cfg);
    EXPECT_EQ(96u, cfg.source_width);
    EXPECT_EQ(64u, cfg.source_height);
    EXPECT_EQ(10u, cfg.encoder_bit_depth);
    EXPECT_EQ(2u, cfg.encoder_color_format);

    VectorFolder         folder; /* the vector's path is the folder's */
    // Read after the folder is made, since the expected command lines contain its path.
    const std::string    dir = get_vector_path();
    EncTestSetting       s{"S", {{"IntraPeriod", "3"}, {"QP", "20"}}, {}, {}};
    const TestVideoVector raw = make_vector("kirland_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 640, 480, 8, false, 0, 60);
    const TestVideoVector y4m = make_vector("screendata.y4m", FILE_TYPE_Y4M, FORMAT_420, 640, 480, 8, false, 0, 0);
    // A raw file says nothing about itself, so size, depth and colour format go on the command
    // line. The y4m line below leaves them out because the header carries them.
    EXPECT_EQ("RyxAv1EncApp -i " + dir +
                  "/kirland_640_480_30.yuv -w 640 -h 480 --input-depth 8 --color-format 420 --intra-period 3 -q 20 "
                  "-b output.ivf -o recon.yuv",
              ryx_av1_e2e_test::build_app_command_line(s, raw));
    EXPECT_EQ("RyxAv1EncApp -i " + dir + "/screendata.y4m --intra-period 3 -q 20 -b output.ivf -o recon.yuv",
              ryx_av1_e2e_test::build_app_command_line(s, y4m));
    EXPECT_EQ("S: IntraPeriod=3, QP=20, test vector: x.yuv", s.describe("x.yuv"));
    // With no parameters there must be no stray separator between the name and the vector.
    const EncTestSetting empty{"E", {}, {}, {}};
    EXPECT_EQ("E: test vector: x.yuv", empty.describe("x.yuv"));
}

/* The generated vectors open at the geometry their lists name. */
TEST(VideoSourceTest, generated_vectors_match_their_lists) {
    // These files come from a separate generator, so without the variable the test is skipped
    // rather than failed.
    if (!getenv("RYX_AV1_TEST_VECTOR_PATH"))
        GTEST_SKIP() << "RYX_AV1_TEST_VECTOR_PATH is not set; build TestVectors and point it at them";
    for (const auto *list : {&yuv_vectors, &y4m_vectors, &screen_vectors, &hd_y4m_vectors, &yuv_long_vectors}) {
        for (const TestVideoVector &v : *list) {
            std::unique_ptr<VideoSource> src(
                v.file_type == FILE_TYPE_Y4M
                    ? (VideoSource *)new Y4MVideoSource(v.file_name, v.image_format, v.width, v.height, v.bit_depth)
                    : new YuvVideoSource(v.file_name, v.image_format, v.width, v.height, v.bit_depth));
            ASSERT_EQ(UD_ErrorNone, src->open_source(v.start_frame, v.frame_count)) << v.file_name;
            // Compares the unpadded size. For y4m files it came from the header, so this checks
            // the list against the file itself.
            EXPECT_EQ(v.width, src->get_width()) << v.file_name;
            EXPECT_EQ(v.height, src->get_height()) << v.file_name;
            EXPECT_EQ(v.bit_depth, src->get_bit_depth()) << v.file_name;
            const uint32_t frames = v.frame_count ? v.frame_count : src->get_frame_count();
            EXPECT_GT(frames, 0u) << v.file_name;
            // At most three frames are read from each vector; std::min also covers vectors shorter
            // than that.
            for (uint32_t i = 0; i < std::min(frames, 3u); ++i)
                EXPECT_NE(nullptr, src->get_next_frame()) << v.file_name << " frame " << i;
            if (v.bit_depth == 10) { /* real low bits, not 8-bit samples shifted up */
                const UdInputPicture *pic  = src->get_frame_by_index(0);
                uint32_t              bits = 0;
                // Collects the two lowest bits over the first row. Samples that were only 8-bit
                // values shifted left by two would leave the result at 0.
                for (uint32_t k = 0; k < v.width; ++k)
                    bits |= ((const uint16_t *)pic->plane_y)[k] & 3;
                EXPECT_NE(0u, bits) << v.file_name;
            }
        }
    }
}

} // namespace
