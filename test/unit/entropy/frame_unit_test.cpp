/* The frame unit and the metadata units: their layout, and the refusals
 * (a failed tile, an oversized payload, a failed growth) that leave the
 * unit as it was. */
#include <string.h>

#include <vector>

#include "RyxAv1Metadata.h"
#include "support/av1_header_parser.h"
#include "support/frame_unit_fixture.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

using frame_unit::Picture;

struct Written {
    std::vector<uint8_t> bytes;
    int32_t              rc;
};

/* The frame unit written after `prefix` bytes already in a unit of `capacity` bytes. */
Written write_frame(Picture &pic, uint32_t capacity, bool show_existing, uint32_t prefix = 0) {
    Bitstream bs;
    EXPECT_EQ(ryx_aom_output_bitstream_ctor(&bs, capacity), 0);
    OutputBitstreamUnit *unit = bs.output_bitstream_ptr;
    memset(unit->buffer_begin, 0xEE, capacity);
    unit->buffer_av1 += prefix;
    Written w;
    w.rc = ryx_aom_write_frame_obu(&bs, pic.scs, pic.pcs.get(), show_existing);
    w.bytes.assign(unit->buffer_begin + prefix, unit->buffer_av1);
    bs.destructor(&bs);
    return w;
}

/* The tile bytes the fixture made up for tile t. */
std::vector<uint8_t> tile_bytes(uint32_t t, uint32_t n) {
    std::vector<uint8_t> b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = (uint8_t)(t * 31 + i);
    return b;
}

size_t header_bytes(const Picture &pic, const uint8_t *payload, size_t size) {
    av1_parse::DecoderState st;
    av1_parse::FrameHeader  h;
    EXPECT_TRUE(av1_parse::parse_frame_header(payload, size, pic.seq, st, &h));
    return (h.bits + 7) / 8;
}

TEST(FrameUnitTest, Layouts) {
    struct Case {
        const char           *name;
        uint8_t               cols_log2, rows_log2;
        std::vector<uint32_t> lengths;
        uint32_t              size_bytes; // of each tile size field
    } const cases[] = {
        {"one_tile", 0, 0, {300}, 0},
        {"2x2_255", 1, 1, {255, 1, 200, 90}, 1},
        {"2x2_256", 1, 1, {10, 256, 3, 4}, 2},
        {"2x1", 1, 0, {70000, 9}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture pic(128, 128);
        ASSERT_NE(pic.handle, nullptr);
        pic.layout(c.cols_log2, c.rows_log2);
        ASSERT_EQ(pic.tiles.size(), c.lengths.size());
        pic.fake_tile_bytes(c.lengths);
        // A unit too small for the tiles grows; bytes before the unit stay.
        const Written w = write_frame(pic, 64, false, 5);
        ASSERT_EQ(w.rc, 0);
        av1_parse::Obu obu;
        ASSERT_TRUE(av1_parse::parse_obu(w.bytes.data(), w.bytes.size(), &obu));
        EXPECT_EQ(obu.type, (uint32_t)RYX_OBU_FRAME);
        EXPECT_EQ(obu.header_bytes + obu.size, w.bytes.size());
        const uint8_t *p   = obu.payload;
        const uint8_t *end = obu.payload + obu.size;
        p += header_bytes(pic, p, obu.size);
        if (c.lengths.size() > 1)
            EXPECT_EQ(*p++, 0x00); // tile_start_and_end_present_flag 0
        for (size_t t = 0; t < c.lengths.size(); ++t) {
            uint32_t n = (uint32_t)(end - p);
            if (t + 1 < c.lengths.size()) {
                n = 0;
                for (uint32_t b = 0; b < c.size_bytes; ++b) n |= (uint32_t)p[b] << (8 * b);
                n += 1;
                p += c.size_bytes;
            }
            ASSERT_EQ(n, c.lengths[t]) << "tile " << t;
            EXPECT_EQ(std::vector<uint8_t>(p, p + n), tile_bytes((uint32_t)t, n)) << "tile " << t;
            p += n;
        }
        EXPECT_EQ(p, end);
    }
}

// A picture shown again: the frame-header unit with its trailing bits and,
// with several tiles, the tile-group byte but no tile data.
TEST(FrameUnitTest, ShownAgain) {
    for (uint8_t log2 : {0, 1}) {
        Picture pic(128, 128);
        ASSERT_NE(pic.handle, nullptr);
        pic.layout(log2, log2);
        pic.ppcs->frm_hdr.frame_to_show_map_idx = 2;
        const Written w = write_frame(pic, 64, true);
        ASSERT_EQ(w.rc, 0);
        const std::vector<uint8_t> expected =
            log2 ? std::vector<uint8_t>{0x1A, 0x02, 0xA8, 0x00} : std::vector<uint8_t>{0x1A, 0x01, 0xA8};
        EXPECT_EQ(w.bytes, expected); // 1, 010, trailing 1
    }
}

TEST(FrameUnitTest, RefusalsWriteNothing) {
    struct Case {
        const char *name;
        int         what; // 0 a failed tile, 1 an oversized payload, 2 a failed growth
    } const cases[] = {{"failed_tile", 0}, {"oversized", 1}, {"growth", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture pic(128, 128);
        ASSERT_NE(pic.handle, nullptr);
        pic.layout(1, 1);
        pic.fake_tile_bytes({100, 100, 100, 100});
        if (c.what == 0)
            pic.tiles[2]->ec->ec_writer.pos = 0;
        if (c.what == 1)
            pic.tiles[3]->ec->ec_writer.pos = 1u << 28; // refused before a byte is read
        Bitstream bs;
        ASSERT_EQ(ryx_aom_output_bitstream_ctor(&bs, 64), 0);
        OutputBitstreamUnit *unit = bs.output_bitstream_ptr;
        memset(unit->buffer_begin, 0xEE, 64);
        uint8_t *const begin = unit->buffer_begin;
        LogCapture quiet(RYX_LOG_FATAL);
        if (c.what == 2)
            ryx_alloc_fail_at(1);
        EXPECT_EQ(ryx_aom_write_frame_obu(&bs, pic.scs, pic.pcs.get(), 0), (int32_t)UD_ErrorInsufficientResources);
        ryx_alloc_fail_at(0);
        EXPECT_EQ(unit->buffer_begin, begin);
        EXPECT_EQ(unit->buffer_av1, begin);
        EXPECT_EQ(unit->size, 64u);
        EXPECT_EQ(std::vector<uint8_t>(begin, begin + 64), std::vector<uint8_t>(64, 0xEE));
        bs.destructor(&bs);
    }
}

TEST(FrameUnitTest, MetadataGrowsOrRefuses) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)i;
    RyxMetadataT      item   = {RYX_AV1_METADATA_TYPE_ITUT_T35, data.data(), data.size()};
    RyxMetadataT     *list[] = {&item};
    RyxMetadataArrayT array  = {1, list};
    Bitstream         bs;
    ASSERT_EQ(ryx_aom_output_bitstream_ctor(&bs, 16), 0);
    OutputBitstreamUnit *unit = bs.output_bitstream_ptr;
    // Too small: the unit grows and takes the whole unit.
    ASSERT_EQ(ryx_aom_write_metadata_obus(&bs, &array, RYX_AV1_METADATA_TYPE_ITUT_T35), 0);
    ASSERT_EQ(ryx_aom_bitstream_size(&bs), 1u + 2u + 302u);
    EXPECT_EQ(unit->buffer_begin[0], 0x2A);
    EXPECT_EQ(unit->buffer_begin[3], RYX_AV1_METADATA_TYPE_ITUT_T35);
    EXPECT_EQ(0, memcmp(unit->buffer_begin + 4, data.data(), data.size()));
    EXPECT_EQ(unit->buffer_begin[304], 0x80);
    // A failed growth and an oversized item leave the unit as it was.
    {
        LogCapture quiet(RYX_LOG_FATAL);
        const uint32_t size = unit->size;
        uint8_t *const at   = unit->buffer_av1;
        ryx_alloc_fail_at(1);
        EXPECT_EQ(ryx_aom_write_metadata_obus(&bs, &array, RYX_AV1_METADATA_TYPE_ITUT_T35),
                  (int32_t)UD_ErrorInsufficientResources);
        ryx_alloc_fail_at(0);
        EXPECT_EQ(unit->buffer_av1, at);
        EXPECT_EQ(unit->size, size);
        item.size = (1u << 28) - 2; // with the type and trailing bytes, one past the limit
        EXPECT_EQ(ryx_aom_write_metadata_obus(&bs, &array, RYX_AV1_METADATA_TYPE_ITUT_T35), (int32_t)UD_ErrorBadParameter);
        EXPECT_EQ(unit->buffer_av1, at);
        EXPECT_EQ(unit->size, size);
    }
    bs.destructor(&bs);
}

} // namespace
