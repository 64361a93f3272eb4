/*
 * Runs the picture padding, split, join, pack, copy and conversion routines on random samples and
 * compares the results with values the tests work out themselves. Destination buffers are mostly
 * prefilled with a fixed pattern, so a sample left unwritten or written out of place shows up as a
 * mismatch. The padding tests keep a snapshot of the plane taken before the call and derive each
 * expected element from it by clamping coordinates to the picture. The fixture sets up the
 * dispatch table before each test, which matters because one test swaps two of its entries for
 * counting wrappers.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "dsp/pack_unpack.h"
#include "picture/pic_buffer_desc.h"
#include "picture/picture_operators.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// 0xCAFE is above 1023, the largest 10-bit sample, so a 16-bit canary cannot be mistaken for
// picture data. The 8-bit canary is a legal sample value, so 8-bit checks depend on comparing
// positions, not on spotting the value.
constexpr uint16_t kCanary16 = 0xCAFE;
constexpr uint8_t  kCanary8  = 0xC5;

// The primary template has no body, so using a Plane of any other element type fails to build
// instead of running with an arbitrary canary.
template <class T> T canary();
template <> uint16_t canary<uint16_t>() { return kCanary16; }
template <> uint8_t canary<uint8_t>() { return kCanary8; }

template <class T> void fill_random(T *p, size_t n);
template <> void fill_random<uint8_t>(uint8_t *p, size_t n) { buf_random_u8(p, (uint32_t)n); }
// 16-bit samples are drawn at a bit depth of 10, the depth the split and compressed formats divide
// into 8 + 2 bits.
template <> void fill_random<uint16_t>(uint16_t *p, size_t n) { buf_random_u16_with_bd(p, (uint32_t)n, 10); }

// gtest calls SetUp before every test, so a test that leaves early through an ASSERT does not hand
// its replaced kernels to the next one.
class PictureOperatorsTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

// A plane of rows x stride elements plus a canary tail; the picture area
// starts at (x0, y0). Everything outside the expected writes must keep its
// canary.
template <class T> struct Plane {
    // Both are counted in elements of T, not bytes, so the same test code serves 8-bit and 16-bit
    // planes.
    uint32_t       stride, rows;
    std::vector<T> buf;
    // The 16 extra elements lie past the last row and catch writes that run off the end of the
    // plane. The cast makes the size product 64-bit on 64-bit targets.
    Plane(uint32_t s, uint32_t r) : stride(s), rows(r), buf((size_t)s * r + 16, canary<T>()) {}
    // No bounds are checked: an x at or beyond stride lands in the next row, so callers keep x
    // below stride and y below rows.
    T &at(uint32_t x, uint32_t y) { return buf[(size_t)y * stride + x]; }
    bool tail_intact() const {
        return std::all_of(buf.end() - 16, buf.end(), [](T v) { return v == canary<T>(); });
    }
};

// Pads one picture per case and checks the whole plane. For 5x4 with right 3 and bottom 2, stride
// is 13 and there are 9 rows; the picture starts at (2, 1), so the call may write columns 2 to 9
// and rows 1 to 6. Element (9, 6) clamps to (6, 4), the last picture sample, while (10, 6) must
// still be a canary.
template <class T> void check_pad_right_bottom(void (*pad)(T *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)) {
    // The cases include no right pad, no bottom pad, and a 1x1 picture whose pads are larger than
    // the picture itself.
    struct Case {
        uint32_t w, h, right, bottom;
    } cases[] = {{5, 4, 3, 2}, {5, 4, 0, 3}, {5, 4, 2, 0}, {1, 1, 4, 4}, {16, 3, 7, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " right " << c.right << " bottom " << c.bottom);
        // Two columns to the left, three spare columns to the right, one row above and two below
        // stay outside the padded area, so an off-by-one in any direction hits a canary.
        const uint32_t x0 = 2, y0 = 1, stride = x0 + c.w + c.right + 3;
        Plane<T>       p(stride, y0 + c.h + c.bottom + 2);
        for (uint32_t y = 0; y < c.h; ++y) fill_random(&p.at(x0, y0 + y), c.w);
        // The copy owns its own vector, so it keeps the samples as they were before the call
        // changes p.
        Plane<T> before = p;
        pad(&p.at(x0, y0), stride, c.w, c.h, c.right, c.bottom);
        for (uint32_t y = 0; y < p.rows; ++y) {
            for (uint32_t x = 0; x < stride; ++x) {
                T expected = before.at(x, y);
                // Outside this rectangle the expected value stays the one from the snapshot, which
                // is the canary.
                if (x >= x0 && x < x0 + c.w + c.right && y >= y0 && y < y0 + c.h + c.bottom)
                    expected = before.at(std::min(x, x0 + c.w - 1), std::min(y, y0 + c.h - 1));
                ASSERT_EQ(p.at(x, y), expected) << x << "," << y;
            }
        }
        EXPECT_TRUE(p.tail_intact());
    }
}

TEST_F(PictureOperatorsTest, PadRightBottom) {
    check_pad_right_bottom<uint8_t>(ryx_aom_pad_right_bottom);
    check_pad_right_bottom<uint16_t>(ryx_aom_pad_right_bottom_16bit);
}

// Checks padding on all four sides. For 7x5 with pads 4 and 3 the plane is 15x11: corner (0, 0)
// clamps to (4, 3), the first picture sample, and (14, 10) clamps to (10, 7), the last one.
template <class T> void check_generate_padding(void (*pad)(T *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)) {
    struct Case {
        uint32_t w, h, hpad, vpad, extra; // extra: stride beyond w + 2 hpad
    } cases[] = {{1, 1, 3, 2, 0}, {7, 5, 4, 3, 0}, {8, 2, 0, 2, 0}, {6, 4, 2, 0, 0}, {5, 3, 2, 2, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pads " << c.hpad << "," << c.vpad);
        const uint32_t stride = c.w + 2 * c.hpad + c.extra, rows = c.h + 2 * c.vpad;
        Plane<T>       p(stride, rows);
        for (uint32_t y = 0; y < c.h; ++y) fill_random(&p.at(c.hpad, c.vpad + y), c.w);
        Plane<T> before = p;
        // The pointer passed is the start of the whole buffer, not the picture origin as in the
        // right and bottom padding; the function finds the picture from the two pad sizes.
        pad(p.buf.data(), stride, c.w, c.h, c.hpad, c.vpad);
        for (uint32_t y = 0; y < rows; ++y) {
            // Every row is the nearest picture row, extended by its edge samples.
            const uint32_t src_y = std::min(std::max(y, c.vpad), c.vpad + c.h - 1);
            for (uint32_t x = 0; x < stride; ++x) {
                T expected;
                if (x < c.w + 2 * c.hpad)
                    expected = before.at(std::min(std::max(x, c.hpad), c.hpad + c.w - 1), src_y);
                else // beyond the right pad: the picture row's own elements, copied whole
                    expected = before.at(x, src_y);
                ASSERT_EQ(p.at(x, y), expected) << x << "," << y;
            }
        }
        EXPECT_TRUE(p.tail_intact());
    }
}

TEST_F(PictureOperatorsTest, GeneratePaddingExtendsEdgesAndCorners) {
    check_generate_padding<uint8_t>(ryx_aom_generate_padding);
    check_generate_padding<uint16_t>(ryx_aom_generate_padding_16bit);
}

// Each of the three functions has to survive a null plane and log the error. The exact total of 3
// means a silent call, or one that logs twice while the others log once, fails the test.
TEST_F(PictureOperatorsTest, NullPlanesAreReported) {
    LogCapture log(RYX_LOG_ERROR);
    ryx_aom_pad_right_bottom(nullptr, 8, 4, 4, 2, 2);
    ryx_aom_generate_padding(nullptr, 8, 4, 4, 2, 2);
    ryx_aom_generate_padding_compressed_10bit(nullptr, 8, 4, 4, 2, 2);
    const std::string text = log.text();
    size_t            count = 0;
    // Stepping pos one character past each hit keeps find from returning the same match again.
    for (size_t pos = 0; (pos = text.find("Ryx[error]: padding NULL pointers\n", pos)) != std::string::npos; ++pos)
        ++count;
    EXPECT_EQ(count, 3u);
}

// The compressed plane of a width that is a multiple of 4, padded, expands to
// the padded 2-bit samples.
TEST_F(PictureOperatorsTest, CompressedPaddingMatchesSamplePadding) {
    // Widths and hpad count samples, while the compressed stride counts bytes of four samples
    // each: 12 + 2 * 8 = 28 samples make a 7-byte row, and the picture starts at byte 8 / 4 = 2.
    const uint32_t w = 12, h = 3, hpad = 8, vpad = 2, stride_samples = w + 2 * hpad, rows = h + 2 * vpad;
    const uint32_t stride = stride_samples / 4;
    std::vector<uint16_t> pic(w * h);
    buf_random_u16_with_bd(pic.data(), w * h, 10);
    Plane<uint8_t> plane(stride, rows);
    // Scratch for the upper 8 bits of one row. It is overwritten on every pass and not checked,
    // since only the 2-bit plane is padded here.
    std::vector<uint8_t> msb(w);
    // Rows are packed one at a time with a height of 1, so each lands at its own place inside the
    // padded plane.
    for (uint32_t y = 0; y < h; ++y)
        ryx_unpack_and_2bcompress_c(&pic[y * w], w, msb.data(), w, &plane.at(hpad / 4, vpad + y), stride, w, 1);
    ryx_aom_generate_padding_compressed_10bit(plane.buf.data(), stride, w, h, hpad, vpad);
    std::vector<uint8_t> expanded(stride_samples * rows);
    ryx_aom_unpack_2bit_compressed(plane.buf.data(), stride, expanded.data(), stride_samples, rows);
    for (uint32_t y = 0; y < rows; ++y) {
        // Clamps in buffer coordinates, then subtracts the pad to index pic, which has no padding.
        // Row 6 becomes min(max(6, 2), 4) - 2 = 2, the last picture row.
        const uint32_t py = std::min(std::max(y, vpad), vpad + h - 1) - vpad;
        for (uint32_t x = 0; x < stride_samples; ++x) {
            const uint32_t px = std::min(std::max(x, hpad), hpad + w - 1) - hpad;
            // The expanded plane holds one byte per sample with the two low bits moved to the top
            // of the byte, so a sample ending in binary 10 is expected as 0x80.
            ASSERT_EQ(expanded[y * stride_samples + x], (pic[py * w + px] & 3) << 6) << x << "," << y;
        }
    }
    EXPECT_TRUE(plane.tail_intact());
}

// Worked example (0b10.. first byte, ..01 last byte: 0xAA and 0x55 pads),
// and widths that are not a multiple of 4: the partial last byte keeps its
// real samples and only its free pairs take the last sample, then whole pad
// bytes follow; nothing after the right pad or the plane is written.
TEST_F(PictureOperatorsTest, CompressedPaddingPartialLastByte) {
    struct Case {
        uint32_t w;
        uint8_t  first, last; // first and last picture bytes of every row
    } cases[] = {{8, 0x9C, 0x31}, {6, 0x1B, 0xF0}, {5, 0xE4, 0x80}, {7, 0x40, 0x58}, {3, 0xC0, 0xC0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        const uint32_t hpad = 8, vpad = 1, h = 2, pad_bytes = hpad / 4, full = c.w / 4, tail = c.w % 4;
        // A width of 6 gives one full byte and a tail of 2 samples, hence 2 picture bytes and a
        // stride of 2 + 2 + 2 + 1 = 7.
        const uint32_t row_bytes = full + (tail ? 1 : 0);
        const uint32_t stride    = pad_bytes + row_bytes + pad_bytes + 1; // a spare byte ends each row
        Plane<uint8_t> plane(stride, h + 2 * vpad);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t *row = &plane.at(pad_bytes, vpad + y);
            for (uint32_t k = 0; k < row_bytes; ++k) row[k] = (uint8_t)(0x24 * (k + 1));
            // With a width of 4 or less, first and last are the same byte and the second
            // assignment wins, so such a case must give equal values for both, as the width 3 case
            // does.
            row[0]             = c.first;
            row[row_bytes - 1] = c.last;
        }
        Plane<uint8_t> before = plane;
        ryx_aom_generate_padding_compressed_10bit(plane.buf.data(), stride, c.w, h, hpad, vpad);

        // Both picture rows hold the same bytes, so the rows copied above and below match them too
        // and a single expected row serves the whole plane. Starting from the original row keeps
        // the spare end byte as a canary.
        const uint8_t *orig   = &before.at(0, vpad);
        // The first sample of a byte sits in its top two bits. Multiplying a 2-bit value by 0x55
        // repeats it in all four pairs, so 0x9C gives 2 and a pad byte of 0xAA.
        const uint8_t  v_bits = c.first >> 6;
        // Sample j of a byte starts at bit 6 - 2j. For width 6 the last sample has j = 5 % 4 = 1,
        // so 0xF0 is shifted right by 4 and masked to 3.
        const uint8_t  w_bits = (c.last >> (6 - 2 * ((c.w - 1) % 4))) & 3;
        std::vector<uint8_t> want(orig, orig + stride);
        for (uint32_t k = 0; k < pad_bytes; ++k) want[k] = (uint8_t)(v_bits * 0x55);
        if (tail) {
            // Selects the pairs that hold real samples: a tail of 2 gives 0xF0, so the upper half
            // of the byte is kept and the lower half takes the repeated last sample.
            const uint8_t keep     = (uint8_t)(0xFF << (8 - 2 * tail));
            want[pad_bytes + full] = (uint8_t)((c.last & keep) | (w_bits * 0x55 & ~keep));
        }
        // The partly filled picture byte counts as one of the right pad bytes. Width 8 therefore
        // expects whole pad bytes at 4 and 5, but width 6 only at 4, and byte 5 has to remain a
        // canary.
        for (uint32_t k = pad_bytes + row_bytes; k < 2 * pad_bytes + full; ++k) want[k] = (uint8_t)(w_bits * 0x55);
        for (uint32_t y = 0; y < h + 2 * vpad; ++y)
            EXPECT_EQ(std::vector<uint8_t>(&plane.at(0, y), &plane.at(0, y) + stride), want) << "row " << y;
        // Checks the expected row itself against literal values, so an error in the formulas above
        // cannot go unnoticed for this case.
        if (c.w == 8) {
            EXPECT_EQ(want[0], 0xAA);
            EXPECT_EQ(want[pad_bytes + full], 0x55);
        }
        EXPECT_TRUE(plane.tail_intact());
    }
}

// A split-form descriptor over test-owned planes, each followed by a canary.
struct SplitPicture {
    // desc holds raw pointers into the vectors below, so the vectors must not be resized after
    // construction, and a copy of this struct would still point at the original's planes.
    UdPictureBufferDesc  desc{};
    std::vector<uint8_t> y, cb, cr, y2, cb2, cr2;
    SplitPicture(uint16_t w, uint16_t h, uint16_t left, uint16_t right, uint16_t top, uint16_t bottom) {
        PictureBufferDescInitData init{};
        init.max_width      = w;
        init.max_height     = h;
        init.left_padding   = left;
        init.right_padding  = right;
        init.top_padding    = top;
        init.bottom_padding = bottom;
        init.split_mode     = true;
        desc.color_format   = 1;
        // Has to come before the buffers are allocated, because luma_size and chroma_size are read
        // from desc right after it.
        picture_buffer_desc_set_size(&desc, &init);
        y.assign(desc.luma_size + 16, kCanary8);
        cb.assign(desc.chroma_size + 16, kCanary8);
        cr.assign(desc.chroma_size + 16, kCanary8);
        // Four 2-bit samples share a byte, so these planes need a quarter of the sample count; the
        // 16 canary bytes follow directly after that.
        y2.assign(desc.luma_size / 4 + 16, kCanary8);
        cb2.assign(desc.chroma_size / 4 + 16, kCanary8);
        cr2.assign(desc.chroma_size / 4 + 16, kCanary8);
        // The pointers are taken only after every assign, since assign can move a vector's
        // storage.
        desc.plane_y       = y.data();
        desc.plane_cb      = cb.data();
        desc.plane_cr      = cr.data();
        desc.plane_2bit_y  = y2.data();
        desc.plane_2bit_cb = cb2.data();
        desc.plane_2bit_cr = cr2.data();
    }
    // size is the index where the canary starts, which is the plane size without the 16 extra
    // bytes.
    static bool tail_intact(const std::vector<uint8_t> &v, size_t size) {
        return std::all_of(v.begin() + size, v.end(), [](uint8_t b) { return b == kCanary8; });
    }
    bool tails_intact() const {
        return tail_intact(y, desc.luma_size) && tail_intact(cb, desc.chroma_size) &&
            tail_intact(cr, desc.chroma_size) && tail_intact(y2, desc.luma_size / 4) &&
            tail_intact(cb2, desc.chroma_size / 4) && tail_intact(cr2, desc.chroma_size / 4);
    }
};

// Three 16-bit planes filled entirely with canaries, usable as a source once randomised or as an
// untouched destination. The plane sizes are not stored, so tails_intact must get the same values
// as the constructor.
struct Planes16 {
    std::vector<uint16_t> y, cb, cr;
    Planes16(size_t luma, size_t chroma)
        : y(luma + 16, kCanary16), cb(chroma + 16, kCanary16), cr(chroma + 16, kCanary16) {}
    bool tails_intact(size_t luma, size_t chroma) const {
        auto ok = [](const std::vector<uint16_t> &v, size_t n) {
            return std::all_of(v.begin() + n, v.end(), [](uint16_t s) { return s == kCanary16; });
        };
        return ok(y, luma) && ok(cb, chroma) && ok(cr, chroma);
    }
};

// The whole padded buffer goes to split form and back; the bottom padding
// (4 rows) is smaller than the top padding (8), so a plane must end there.
TEST_F(PictureOperatorsTest, SplitAndJoinWholeBuffer) {
    SplitPicture   pic(40, 10, 8, 8, 8, 4);
    const uint32_t luma = pic.desc.luma_size, chroma = pic.desc.chroma_size;
    // The checks below walk the plane with one running index and look up byte i / 4. That holds
    // only if each row fills whole 2-bit bytes, with no partial byte at a row end.
    ASSERT_EQ(pic.desc.stride_y % 8, 0);
    Planes16 src(luma, chroma);
    buf_random_u16_with_bd(src.y.data(), luma, 10);
    buf_random_u16_with_bd(src.cb.data(), chroma, 10);
    buf_random_u16_with_bd(src.cr.data(), chroma, 10);
    const uint16_t *in[3] = {src.y.data(), src.cb.data(), src.cr.data()};
    {
        // The inner scope ends this capture before the later one in the same test begins.
        LogCapture log(RYX_LOG_ERROR);
        split_compressed_picture_planes_16bit(in, &pic.desc, 1, 1, 1);
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_TRUE(pic.tails_intact());
    // A 10-bit sample is split into its upper 8 bits and its lower 2. For example 0x2B7 is stored
    // as 0xAD plus 3; at index 5 that 3 goes into byte 1, at bits 5 and 4.
    for (uint32_t i = 0; i < luma; ++i) {
        ASSERT_EQ(pic.y[i], src.y[i] >> 2) << i;
        ASSERT_EQ((pic.y2[i / 4] >> (6 - 2 * (i % 4))) & 3, src.y[i] & 3) << i;
    }
    // Only the 8-bit Cr and the 2-bit Cb plane are inspected directly. The other two chroma planes
    // are covered by the round trip below, which must restore every source sample.
    for (uint32_t i = 0; i < chroma; ++i) {
        ASSERT_EQ(pic.cr[i], src.cr[i] >> 2) << i;
        ASSERT_EQ((pic.cb2[i / 4] >> (6 - 2 * (i % 4))) & 3, src.cb[i] & 3) << i;
    }

    Planes16  out(luma, chroma);
    uint16_t *dst[3] = {out.y.data(), out.cb.data(), out.cr.data()};
    join_compressed_picture_planes_16bit(&pic.desc, dst, 1, 1, 1);
    EXPECT_TRUE(out.tails_intact(luma, chroma));
    EXPECT_TRUE(std::equal(src.y.begin(), src.y.begin() + luma, out.y.begin()));
    EXPECT_TRUE(std::equal(src.cb.begin(), src.cb.begin() + chroma, out.cb.begin()));
    EXPECT_TRUE(std::equal(src.cr.begin(), src.cr.begin() + chroma, out.cr.begin()));

    // Null chroma outputs: luma only. A disabled flag is reported and ignored.
    Planes16  luma_only(luma, chroma);
    uint16_t *dst_y[3] = {luma_only.y.data(), nullptr, nullptr};
    LogCapture log(RYX_LOG_ERROR);
    join_compressed_picture_planes_16bit(&pic.desc, dst_y, 1, 1, 0);
    EXPECT_NE(log.text().find("not supporting OFF"), std::string::npos);
    EXPECT_TRUE(std::equal(src.y.begin(), src.y.begin() + luma, luma_only.y.begin()));
    EXPECT_EQ(luma_only.cb[0], kCanary16);
}

// Picture areas only, with a chroma width (18) that is not a multiple of 4.
TEST_F(PictureOperatorsTest, JoinPictureAreas420) {
    // A luma area of 36x6 gives chroma of 18x3, so each chroma row ends halfway through a 2-bit
    // byte.
    SplitPicture   pic(36, 6, 8, 4, 4, 4);
    const uint32_t luma = pic.desc.luma_size, chroma = pic.desc.chroma_size;
    Planes16       src(luma, chroma);
    buf_random_u16_with_bd(src.y.data(), luma, 10);
    buf_random_u16_with_bd(src.cb.data(), chroma, 10);
    buf_random_u16_with_bd(src.cr.data(), chroma, 10);
    const uint16_t *in[3] = {src.y.data(), src.cb.data(), src.cr.data()};
    split_compressed_picture_planes_16bit(in, &pic.desc, 1, 1, 1);

    const UdPictureBufferDesc &d = pic.desc;
    Planes16                   out(luma, chroma);
    uint16_t                  *dst[3] = {out.y.data(), out.cb.data(), out.cr.data()};
    // The source still has its padding, but the output starts at element 0 with the picture's
    // first sample. Rows keep the descriptor's stride, so only the origin offset differs between
    // the two sides in the checks below.
    join_compressed_picture_areas_420(&d, dst);
    for (uint32_t r = 0; r < d.height; ++r)
        for (uint32_t c = 0; c < d.width; ++c)
            ASSERT_EQ(out.y[r * d.stride_y + c], src.y[(d.origin_y + r) * d.stride_y + d.origin_x + c]) << r << "," << c;
    for (uint32_t r = 0; r < d.height / 2u; ++r)
        for (uint32_t c = 0; c < d.width / 2u; ++c) {
            // The origin is halved for 4:2:0. Both chroma planes are indexed with stride_cb, so
            // the check relies on Cb and Cr having the same layout.
            const uint32_t at = (d.origin_y / 2 + r) * d.stride_cb + d.origin_x / 2 + c;
            ASSERT_EQ(out.cb[r * d.stride_cb + c], src.cb[at]) << r << "," << c;
            ASSERT_EQ(out.cr[r * d.stride_cb + c], src.cr[at]) << r << "," << c;
        }
    EXPECT_EQ(out.y[d.height * d.stride_y], kCanary16); // written from the start, picture rows only
}

// Shared by both counting wrappers, so it must be reset before each case.
int g_kernel_calls = 0;
// Counts the call and then forwards to the C kernel, so the data stays correct and the round trip
// can still be checked. The kernels take their strides in another order than ryx_aom_pack2d_src,
// which puts each stride right after its pointer.
void counting_pack(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b, uint16_t *out16, uint32_t in2b_stride,
                   uint32_t out_stride, uint32_t width, uint32_t height) {
    ++g_kernel_calls;
    ryx_pack2d_16_bit_src_mul4_c(in8, in8_stride, in2b, out16, in2b_stride, out_stride, width, height);
}
void counting_unpack(const uint16_t *in16, uint32_t in_stride, uint8_t *out8, uint8_t *out2b, uint32_t out8_stride,
                     uint32_t out2b_stride, uint32_t width, uint32_t height) {
    ++g_kernel_calls;
    ryx_aom_un_pack2d_16_bit_src_mul4_c(in16, in_stride, out8, out2b, out8_stride, out2b_stride, width, height);
}

// Replaces the two dispatch entries to see which path a block size takes. In these cases the
// kernel is expected when the width is a multiple of 4 and the height is even: 6x4 fails on width,
// 8x3 on height, and 1x1 on both.
TEST_F(PictureOperatorsTest, Pack2dSrcTakesKernelOnlyForItsShapes) {
    ryx_pack2d_16_bit_src_mul4        = counting_pack;
    ryx_aom_un_pack2d_16_bit_src_mul4 = counting_unpack;
    struct Case {
        uint32_t w, h;
        bool     kernel;
    } cases[] = {{6, 4, false}, {8, 3, false}, {8, 4, true}, {1, 1, false}, {16, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Three different strides, each wider than the block, make a swapped stride argument show
        // up as wrong samples.
        const uint32_t        s16 = c.w + 2, s8 = c.w + 1, s2 = c.w + 3;
        std::vector<uint16_t> in(s16 * c.h), out(s16 * c.h, 0);
        buf_random_u16_with_bd(in.data(), (uint32_t)in.size(), 10);
        std::vector<uint8_t> p8(s8 * c.h), p2(s2 * c.h);
        g_kernel_calls = 0;
        ryx_aom_un_pack2d(in.data(), s16, p8.data(), s8, p2.data(), s2, c.w, c.h);
        ryx_aom_pack2d_src(p8.data(), s8, p2.data(), s2, out.data(), s16, c.w, c.h);
        // A kernel shape counts 2, one call for unpacking and one for packing; other shapes must
        // not reach either kernel.
        EXPECT_EQ(g_kernel_calls, c.kernel ? 2 : 0);
        for (uint32_t r = 0; r < c.h; ++r)
            for (uint32_t j = 0; j < c.w; ++j) ASSERT_EQ(out[r * s16 + j], in[r * s16 + j]);
    }
    // Puts the regular kernels back, as the dispatch pointers are global and outlive this test.
    setup_dispatch_c_only();
}

TEST_F(PictureOperatorsTest, CopyRegionByPlaneMask) {
    for (uint8_t is16 : {0, 1}) {
        const size_t bytes = is16 ? 2 : 1;
        // Small picture with 20x10 luma and 12x6 chroma samples. Strides count samples while the
        // vectors count bytes, so the 16-bit run doubles only the storage.
        struct Pic {
            UdPictureBufferDesc  d{};
            std::vector<uint8_t> y, cb, cr;
            Pic(size_t bytes, uint8_t fill) : y(20 * 10 * bytes, fill), cb(12 * 6 * bytes, fill), cr(12 * 6 * bytes, fill) {
                d.stride_y = 20;
                d.stride_cb = d.stride_cr = 12;
                d.plane_y                 = y.data();
                d.plane_cb                = cb.data();
                d.plane_cr                = cr.data();
            }
        };
        Pic src(bytes, 0), dst(bytes, 0xEE);
        buf_random_u8(src.y.data(), (uint32_t)src.y.size());
        buf_random_u8(src.cb.data(), (uint32_t)src.cb.size());
        buf_random_u8(src.cr.data(), (uint32_t)src.cr.size());
        // Bit 0 selects luma, bit 1 Cb and bit 2 Cr. The values cover no plane, chroma only, luma
        // only and all planes.
        for (uint32_t mask : {0u, 6u, 1u, 7u}) {
            SCOPED_TRACE(testing::Message() << "16bit " << (int)is16 << " mask " << mask);
            Pic out = dst;
            // Copying Pic duplicates the vectors but leaves the plane pointers aimed at dst's
            // storage. They must be set again, or the copy would write into dst and out would
            // appear untouched.
            out.d.plane_y = out.y.data();
            out.d.plane_cb = out.cb.data();
            out.d.plane_cr = out.cr.data();
            // Luma 5x4 from (2, 1) to (6, 3); chroma 3x2 from (1, 1) to (4, 2).
            EXPECT_EQ(ryx_aom_picture_copy_region(&src.d, 1 * 20 + 2, 1 * 12 + 1, &out.d, 3 * 20 + 6, 2 * 12 + 4, 5, 4, 3,
                                                  2, mask, is16),
                      0);
            // Checks every byte of one plane: inside the destination rectangle it must equal the
            // matching source byte, elsewhere the 0xEE fill. Luma (7, 4) maps back to source
            // column 7 - 6 + 2 = 3 and row 4 - 3 + 1 = 2. With copied false, the whole plane must
            // still be 0xEE.
            auto check = [&](const std::vector<uint8_t> &s, std::vector<uint8_t> &o, uint32_t stride, uint32_t sx,
                             uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h, bool copied) {
                for (uint32_t y = 0; y < o.size() / bytes / stride; ++y)
                    for (uint32_t x = 0; x < stride; ++x)
                        for (size_t b = 0; b < bytes; ++b) {
                            const bool inside = copied && x >= dx && x < dx + w && y >= dy && y < dy + h;
                            const uint8_t want =
                                inside ? s[((y - dy + sy) * stride + x - dx + sx) * bytes + b] : 0xEE;
                            ASSERT_EQ(o[(y * stride + x) * bytes + b], want) << x << "," << y;
                        }
            };
            check(src.y, out.y, 20, 2, 1, 6, 3, 5, 4, mask & 1);
            check(src.cb, out.cb, 12, 1, 1, 4, 2, 3, 2, mask & 2);
            check(src.cr, out.cr, 12, 1, 1, 4, 2, 3, 2, mask & 4);
        }
    }
}

TEST_F(PictureOperatorsTest, CopyFramePlanes) {
    for (int hbd : {0, 1}) {
        SCOPED_TRACE(hbd);
        FrameBufferConfig src{}, dst{};
        ASSERT_EQ(ryx_aom_realloc_frame_buffer(&src, 20, 12, 1, 1, hbd, 32, 0, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(ryx_aom_realloc_frame_buffer(&dst, 20, 12, 1, 1, hbd, 32, 0, nullptr, nullptr, nullptr), 0);
        // Fills the entire allocation including the borders, so a copy that spills into the border
        // replaces 0xEE with random data.
        buf_random_u8(src.alloc_buffer, (uint32_t)src.frame_size);
        memset(dst.alloc_buffer, 0xEE, dst.frame_size);
        ryx_aom_copy_frame_plane_y(&src, &dst);
        ryx_aom_copy_frame_plane_u(&src, &dst);
        ryx_aom_copy_frame_plane_v(&src, &dst);
        const size_t bytes = hbd ? 2 : 1;
        // High bit depth frames store their plane pointers as the address divided by two. Shifting
        // left by hbd gives back the real address, and a shift by 0 leaves 8-bit pointers as they
        // are.
        auto         addr  = [&](uint8_t *plane) { return reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(plane) << hbd); };
        struct View {
            uint8_t *s, *d;
            // Counted in samples. The source stride is used for both frames, which works because
            // both were allocated with identical arguments.
            int32_t  stride, w, h;
        } views[3] = {{addr(src.luma_plane), addr(dst.luma_plane), src.luma_stride, 24, 16},
                      {addr(src.cb_plane), addr(dst.cb_plane), src.chroma_stride, 12, 8},
                      {addr(src.cr_plane), addr(dst.cr_plane), src.chroma_stride, 12, 8}};
        for (const View &v : views) {
            // The aligned size is copied (24 x 16 luma), nothing beside it.
            for (int32_t y = -1; y <= v.h; ++y)
                for (int32_t x = -1; x <= v.w; ++x)
                    for (size_t b = 0; b < bytes; ++b) {
                        // Computed in signed arithmetic because x and y start at -1, one sample
                        // into the border, where the offset can be negative.
                        const ptrdiff_t at     = ((ptrdiff_t)y * v.stride + x) * (ptrdiff_t)bytes + (ptrdiff_t)b;
                        const bool      inside = y >= 0 && y < v.h && x >= 0 && x < v.w;
                        ASSERT_EQ(v.d[at], inside ? v.s[at] : 0xEE) << x << "," << y;
                    }
        }
        free(src.alloc_buffer);
        free(dst.alloc_buffer);
    }
}

TEST_F(PictureOperatorsTest, ConvertPicture8bitTo16bitAndGeometry) {
    PictureBufferDescInitData init{};
    init.max_width      = 18;
    init.max_height     = 10;
    init.bit_depth      = 8;
    init.color_format   = 1;
    init.plane_mask     = 7;
    init.left_padding   = 4;
    init.right_padding  = 4;
    init.top_padding    = 2;
    init.bottom_padding = 2;
    UdPictureBufferDesc src{}, dst{};
    ASSERT_EQ(picture_buffer_desc_ctor(&src, &init), 0);
    // init is reused, so only the fields changed here differ from the source: bit depth, left and
    // top padding, and maximum width.
    init.bit_depth     = 10;
    init.left_padding  = 8; // different geometry on purpose
    init.top_padding   = 6;
    init.max_width     = 24;
    ASSERT_EQ(picture_buffer_desc_ctor(&dst, &init), 0);
    buf_random_u8(src.plane_y, src.luma_size);
    buf_random_u8(src.plane_cb, src.chroma_size);
    buf_random_u8(src.plane_cr, src.chroma_size);
    // Odd dimensions, set below the allocated size, make the chroma area round down: 17x9 luma
    // goes with 8x4 chroma.
    src.width  = 17;
    src.height = 9;
    // The descriptor exposes byte pointers even for 10-bit planes. luma_size and chroma_size count
    // samples, so the fills below cover each plane with that many 16-bit elements.
    uint16_t *planes16[3] = {(uint16_t *)dst.plane_y, (uint16_t *)dst.plane_cb, (uint16_t *)dst.plane_cr};
    std::fill(planes16[0], planes16[0] + dst.luma_size, kCanary16);
    std::fill(planes16[1], planes16[1] + dst.chroma_size, kCanary16);
    std::fill(planes16[2], planes16[2] + dst.chroma_size, kCanary16);

    ryx_aom_convert_picture_8bit_to_16bit(&src, &dst, 1, 1);
    EXPECT_EQ(dst.width, 17);
    EXPECT_EQ(dst.height, 9);
    const uint8_t *src_planes[3] = {src.plane_y, src.plane_cb, src.plane_cr};
    for (int p = 0; p < 3; ++p) {
        const uint32_t ss = p ? 1 : 0, w = 17u >> ss, h = 9u >> ss;
        const uint32_t ss_stride = p ? src.stride_cb : src.stride_y, ds_stride = p ? dst.stride_cb : dst.stride_y;
        // Dividing the plane size by the stride gives all rows including padding, so the loop also
        // proves that the destination's padding keeps its canary.
        const uint32_t rows = (p ? dst.chroma_size : dst.luma_size) / ds_stride;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < ds_stride; ++x) {
                // Each side uses its own origin and stride, as the two pictures are laid out
                // differently. Samples are widened without scaling, so 200 stays 200.
                const uint32_t ox = dst.origin_x >> ss, oy = dst.origin_y >> ss;
                const bool     inside = x >= ox && x < ox + w && y >= oy && y < oy + h;
                const uint16_t want   = inside ? src_planes[p][((src.origin_y >> ss) + y - oy) * ss_stride +
                                                              (src.origin_x >> ss) + x - ox]
                                               : kCanary16;
                ASSERT_EQ(planes16[p][y * ds_stride + x], want) << p << ": " << x << "," << y;
            }
    }

    // Gives copy a plane pointer and a bit depth of its own first, to show that only sizes,
    // strides and origins are taken over. The depth of 12 differs from the 10 in dst, so an
    // overwrite would be noticed.
    UdPictureBufferDesc copy{};
    copy.plane_y   = src.plane_y;
    copy.bit_depth = 12;
    ryx_aom_copy_picture_desc_geometry(&dst, &copy);
    EXPECT_EQ(copy.width, dst.width);
    EXPECT_EQ(copy.max_width, dst.max_width);
    EXPECT_EQ(copy.stride_cr, dst.stride_cr);
    EXPECT_EQ(copy.origin_x, dst.origin_x);
    EXPECT_EQ(copy.origin_y, dst.origin_y);
    EXPECT_EQ(copy.origin_bottom_y, dst.origin_bottom_y);
    EXPECT_EQ(copy.luma_size, dst.luma_size);
    EXPECT_EQ(copy.chroma_size, dst.chroma_size);
    EXPECT_EQ(copy.plane_y, src.plane_y);
    EXPECT_EQ(copy.bit_depth, 12);
    EXPECT_FALSE(copy.packed_flag);
    // copy only borrows plane_y from src, so destructors run for src and dst alone.
    src.destructor(&src);
    dst.destructor(&dst);
}

} // namespace
