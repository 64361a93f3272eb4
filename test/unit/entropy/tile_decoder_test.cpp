/* Whole key frames of random intra decisions and coefficients, written by the
 * superblock writer and framed with the library's headers, decoded by libaom
 * and by dav1d through their public APIs: both accept every frame without
 * error and show the same picture. */
#include <string.h>

#include <vector>

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>
#include <dav1d/dav1d.h>

#include "gtest/gtest.h"

#include "support/dav1d_open.h"
#include "support/test_txfm_reference.h"
#include "support/tile_fixture.h"

namespace {

using tile_test::KeyFrame;
using tile_test::Options;

/* One plane of a decoded picture, samples widened to 16 bits. */
using Planes = std::vector<std::vector<uint16_t>>;

// Builds the byte string both decoders receive: temporal delimiter, sequence header, then the
// frame OBU. It can only run after write_tiles, since the frame OBU is made from the picture's
// finished state. The output buffer belongs to the Bitstream, so its bytes are copied into the
// result before the destructor runs.
std::vector<uint8_t> temporal_unit(KeyFrame &k) {
    Bitstream bs;
    EXPECT_EQ(ryx_aom_output_bitstream_ctor(&bs, 64), 0);
    // An AV1 temporal delimiter has no payload: one header byte and one size byte of 0, hence 2.
    std::vector<uint8_t> tu(2);
    ryx_aom_write_temporal_delimiter_obu(tu.data());
    tu.insert(tu.end(), k.pic.seq_unit.begin(), k.pic.seq_unit.end());
    EXPECT_EQ(ryx_aom_write_frame_obu(&bs, k.pic.scs, k.pic.pcs.get(), 0), 0);
    const uint8_t *out = bs.output_bitstream_ptr->buffer_begin;
    tu.insert(tu.end(), out, out + ryx_aom_bitstream_size(&bs));
    bs.destructor(&bs);
    return tu;
}

// Returns the three planes row by row without stride padding, so they can be compared directly
// with dav1d's. If no picture comes out the result stays empty, and the caller's size check stops
// the test.
Planes libaom_decode(const std::vector<uint8_t> &tu, uint32_t w, uint32_t h) {
    Planes          out;
    aom_codec_ctx_t codec;
    EXPECT_EQ(aom_codec_dec_init(&codec, aom_codec_av1_dx(), nullptr, 0), AOM_CODEC_OK);
    EXPECT_EQ(aom_codec_decode(&codec, tu.data(), tu.size(), nullptr), AOM_CODEC_OK) << aom_codec_error_detail(&codec);
    aom_codec_iter_t iter = nullptr;
    if (aom_image_t *img = aom_codec_get_frame(&codec, &iter)) {
        // Starts at -1 so that a control call which leaves it unwritten cannot pass for the
        // expected 0.
        int corrupted = -1;
        EXPECT_EQ(aom_codec_control(&codec, AOMD_GET_FRAME_CORRUPTED, &corrupted), AOM_CODEC_OK);
        EXPECT_EQ(corrupted, 0);
        EXPECT_EQ(img->d_w, w);
        EXPECT_EQ(img->d_h, h);
        // Strides count bytes even for 16-bit samples, so the row is located on the byte pointer
        // first and cast to uint16_t only for the column index.
        const bool hbd = (img->fmt & AOM_IMG_FMT_HIGHBITDEPTH) != 0;
        for (int p = 0; p < 3; ++p) {
            // Chroma of a 4:2:0 picture rounds up: a width of 200 gives 100, a width of 5 would
            // give 3.
            const uint32_t pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
            std::vector<uint16_t> v;
            for (uint32_t y = 0; y < ph; ++y)
                for (uint32_t x = 0; x < pw; ++x)
                    v.push_back(hbd ? ((const uint16_t *)(img->planes[p] + y * img->stride[p]))[x]
                                    : img->planes[p][y * img->stride[p] + x]);
            out.push_back(v);
        }
    } else {
        ADD_FAILURE() << "libaom returned no picture";
    }
    // The image planes belong to the codec, so this has to follow the copy above.
    aom_codec_destroy(&codec);
    return out;
}

// Same contract as libaom_decode: three tightly packed planes, or none after a failure. A
// successful send hands the data reference to dav1d, so only the picture and the context are
// released here.
Planes dav1d_decode(const std::vector<uint8_t> &tu, uint32_t w, uint32_t h) {
    Planes        out;
    Dav1dContext *ctx = open_dav1d_in_order();
    Dav1dData data;
    uint8_t  *buf = dav1d_data_create(&data, tu.size());
    memcpy(buf, tu.data(), tu.size());
    EXPECT_EQ(dav1d_send_data(ctx, &data), 0);
    Dav1dPicture pic;
    memset(&pic, 0, sizeof(pic));
    // Asked for once, straight after the single send, with no retry: a decoder that held the frame
    // back would fail the check below.
    const int rc = dav1d_get_picture(ctx, &pic);
    EXPECT_EQ(rc, 0);
    if (rc == 0) {
        EXPECT_EQ(pic.p.w, (int)w);
        EXPECT_EQ(pic.p.h, (int)h);
        const bool hbd = pic.p.bpc > 8;
        for (int p = 0; p < 3; ++p) {
            const uint32_t  pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
            // dav1d keeps two byte strides, one for luma and one shared by both chroma planes.
            const ptrdiff_t stride = pic.stride[p ? 1 : 0];
            std::vector<uint16_t> v;
            for (uint32_t y = 0; y < ph; ++y)
                for (uint32_t x = 0; x < pw; ++x) {
                    const uint8_t *row = (const uint8_t *)pic.data[p] + y * stride;
                    v.push_back(hbd ? ((const uint16_t *)row)[x] : row[x]);
                }
            out.push_back(v);
        }
        dav1d_picture_unref(&pic);
    }
    dav1d_close(&ctx);
    return out;
}

// tiles_log2 applies to columns and rows alike, so 1 asks for two by two tiles.
struct Case {
    const char *name;
    uint32_t    w, h, bit_depth;
    uint8_t     tiles_log2;
    Options     o;
};

// The two settings come before the call to f, so a case's own lambda has the last word. Levels up
// to 12 stay under 15, where AV1 starts to append an Exp-Golomb remainder.
Options opts(std::function<void(Options &)> f) {
    Options o;
    o.max_level    = 12;
    o.golomb       = false;
    f(o);
    return o;
}

class TileDecoderTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

// The steps depend on each other: tile layout and base index first, then configure, decide,
// write_tiles, and only then the framing.
TEST_P(TileDecoderTest, LibaomAndDav1dAgree) {
    const Case &c = GetParam();
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Options o = c.o;
        // Mixes size and depth into the seed: Sb64Bit8 starts at 104729 + 128 + 8 = 104865. Cases
        // with equal width and depth, such as CdefOffInSequence, draw from the same seed.
        o.seed    = seed * 104729 + c.w + c.bit_depth;
        KeyFrame k(
            c.w, c.h, o,
            [](SequenceControlSet &s) {
                s.seq_header.seq_choose_screen_content_tools = 2;
                s.seq_header.enable_order_hint               = 1;
                s.seq_header.order_hint_bits                 = 7;
            },
            [&](UdRyxAv1EncConfiguration &cfg) { cfg.encoder_bit_depth = c.bit_depth; });
        ASSERT_NE(k.pic.handle, nullptr);
        FrameHeader &fh                   = k.pic.ppcs->frm_hdr;
        // AV1 treats a frame as lossless only when its quantizer index is 0.
        fh.quantization_params.base_q_idx = o.all_lossless ? 0 : 90;
        k.pic.layout(c.tiles_log2, c.tiles_log2);
        k.configure();
        k.decide();
        k.write_tiles();
        const std::vector<uint8_t> tu = temporal_unit(k);
        // The pictures are compared with each other, not with an encoder reconstruction, so the
        // test proves agreement between the decoders and not particular sample values.
        const Planes a = libaom_decode(tu, c.w, c.h);
        const Planes d = dav1d_decode(tu, c.w, c.h);
        // A failed decode gives an empty vector, which the plane loop below would index out of
        // range.
        ASSERT_EQ(a.size(), 3u);
        ASSERT_EQ(d.size(), 3u);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole planes.
        for (int p = 0; p < 3; ++p) EXPECT_TRUE(a[p] == d[p]) << "plane " << p << " differs between the decoders";
    }
}

// Several sizes are deliberately not multiples of the superblock: 200x136 leaves 8 samples beyond
// 3 x 64 and 2 x 64, so blocks at the right and bottom edges are covered too.
const Case kCases[] = {
    {"Sb64Bit8", 128, 128, 8, 0, opts([](Options &) {})},
    {"Sb64Bit10Tiles", 256, 192, 10, 1, opts([](Options &) {})},
    {"Sb128Bit8Tiles", 264, 264, 8, 1, opts([](Options &o) { o.sb128 = true; })},
    {"Sb128Bit10Edges", 200, 136, 10, 0, opts([](Options &o) { o.sb128 = true; })},
    {"LargestEdges", 136, 72, 8, 0, opts([](Options &o) { o.tx_select = false; })},
    {"SegmentsDeltaQ", 192, 192, 8, 1, opts([](Options &o) {
         o.segmentation = true;
         o.lossless_seg = 3;
         o.delta_q      = true;
         o.delta_q_res  = 2;
     })},
    {"Lossless", 128, 64, 8, 0, opts([](Options &o) {
         o.all_lossless = true;
         o.min_block    = 8;
     })},
    {"PalettesBit10", 200, 136, 10, 0, opts([](Options &o) { o.screen_content = true; })},
    {"PalettesTiles", 256, 256, 8, 1, opts([](Options &o) { o.screen_content = true; })},
    {"CdefOffInSequence", 128, 128, 8, 0, opts([](Options &o) { o.cdef = false; })},
    {"ChromaPalettesBit10", 200, 136, 10, 0, opts([](Options &o) { o.screen_content = o.chroma_palette = true; })},
    {"ChromaPalettesTiles", 256, 256, 8, 1, opts([](Options &o) { o.screen_content = o.chroma_palette = true; })},
    {"RestorationSb64", 200, 136, 8, 0, opts([](Options &o) {
         o.lr_type[0] = RESTORE_WIENER;
         o.lr_type[1] = RESTORE_SGRPROJ;
         o.lr_type[2] = RESTORE_SWITCHABLE;
         o.lr_uv_half = true;
     })},
    {"RestorationSb128TilesBit10", 392, 264, 10, 1, opts([](Options &o) {
         o.sb128        = true;
         o.lr_type[0]   = RESTORE_SWITCHABLE;
         o.lr_type[2]   = RESTORE_WIENER;
         o.lr_unit_size = 128;
     })},
    {"Restoration256PalettesSegments", 328, 200, 8, 0, opts([](Options &o) {
         o.lr_type[0]     = RESTORE_SGRPROJ;
         o.lr_type[1]     = o.lr_type[2] = RESTORE_SWITCHABLE;
         o.lr_unit_size   = 256;
         o.screen_content = o.chroma_palette = true;
         o.segmentation   = true;
     })},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(KeyFrames, TileDecoderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
