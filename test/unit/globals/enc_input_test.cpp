/* ryx_av1_enc_send_picture, seen from resource coordination's side of the
 * input-command FIFO: the pictures, headers, private data and metadata that
 * arrive there, and the inputs that are refused. */
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "RyxAv1Metadata.h"
#include "support/enc_api_fixture.h"
#include "dsp/pack_unpack.h"
#include "base/test_seams.h"

namespace {

using namespace enc_test;

using EncInputTest = EncApiTest;

// Origin-relative access to the pictures that reach resource coordination.
uint8_t luma8(const Command &c, uint32_t x, uint32_t y) {
    const UdPictureBufferDesc *p = c.luma_picture();
    return p->plane_y[(size_t)(p->origin_y + y) * p->stride_y + p->origin_x + x];
}
uint8_t chroma8(const Command &c, int plane, uint32_t x, uint32_t y) {
    const UdPictureBufferDesc *p = c.input_picture();
    return (plane == 1 ? p->plane_cb : p->plane_cr)[(size_t)(p->origin_y / 2 + y) * p->stride_cb + p->origin_x / 2 + x];
}

// Every sample of the application's planes through its strides, with the
// extremes of the sample range at the start of each plane.
uint16_t sample(int plane, uint32_t x, uint32_t y, uint32_t depth) {
    static const uint16_t corner[4] = {0x3FF, 0x000, 0x201, 0x17E};
    const uint32_t        max       = (1u << depth) - 1;
    if (y == 0 && x < 4)
        return (uint16_t)(corner[x] & max);
    return (uint16_t)((x * 37 + y * 101 + (uint32_t)plane * 211) & max);
}

void fill(AppPicture &a, uint32_t w, uint32_t h, uint32_t depth) {
    for (int plane = 0; plane < 3; ++plane) {
        const uint32_t pw = plane ? (w + 1) / 2 : w, ph = plane ? (h + 1) / 2 : h;
        for (uint32_t y = 0; y < ph; ++y)
            for (uint32_t x = 0; x < pw; ++x) a.set(plane, x, y, sample(plane, x, y, depth));
    }
}

// The planes of the pictures in a pool, set to a value the encoder never writes.
void scribble_pools(const EncHandle *h) {
    for (const SystemResource *pool : {h->luma_input_pool, h->input_buffer_pool})
        for (uint32_t i = 0; i < pool->object_count; ++i) {
            const UdPictureBufferDesc *p = picture_of(pooled_header(pool, i));
            if (p->plane_y)
                memset(p->plane_y, 0x55, p->luma_size);
            if (p->plane_cb) {
                memset(p->plane_cb, 0x55, p->chroma_size);
                memset(p->plane_cr, 0x55, p->chroma_size);
            }
        }
}

struct PictureCase {
    uint32_t width, height, depth;
    uint32_t luma_pad, chroma_pad; // stride beyond the plane width
};

// The picture arrives in the 8-bit luma buffer and the input picture; above
// 8 bits as the 8 most significant bits plus the 2-bit remainder packed four
// to a byte (first sample in bits 7..6), which rebuilds the samples exactly.
// The application's buffer is exactly as long as the strides require.
TEST_F(EncInputTest, PicturesArriveSplitIntoEightAndTwoBits) {
    const PictureCase cases[] = {
        {64, 64, 8, 0, 0}, {60, 62, 8, 8, 3}, {64, 64, 10, 0, 0}, {60, 62, 10, 6, 2}};
    for (const PictureCase &pc : cases) {
        SCOPED_TRACE(testing::Message() << pc.width << "x" << pc.height << " depth " << pc.depth);
        open([&](UdRyxAv1EncConfiguration &c) {
            c.source_width      = pc.width;
            c.source_height     = pc.height;
            c.encoder_bit_depth = pc.depth;
        });
        const uint32_t cw = (pc.width + 1) / 2, ch = (pc.height + 1) / 2;
        AppPicture     app(pc.width, pc.height, pc.depth > 8 ? 2 : 1, pc.width + pc.luma_pad, cw + pc.chroma_pad);
        fill(app, pc.width, pc.height, pc.depth);
        app.header.pts            = 77;
        app.header.qp             = 33;
        app.header.encode_time_ms = 5;
        app.header.allocated_size = 9;
        ASSERT_EQ(e().send(&app.header), UD_ErrorNone);
        const Command c = e().take();
        EXPECT_EQ(c.input->pts, 77);
        EXPECT_EQ(c.input->qp, 33u);
        EXPECT_EQ(c.input->pic_type, 255u);
        EXPECT_EQ(c.input->flags, 0u);
        EXPECT_EQ(c.input->encode_time_ms, 5u);
        EXPECT_EQ(c.input->allocated_size, 9u);
        EXPECT_EQ(c.input->n_filled_len, app.header.n_filled_len);
        EXPECT_EQ(c.input->size, sizeof(UdBufferHeader));
        const int shift = pc.depth - 8;
        for (uint32_t y = 0; y < pc.height; ++y)
            for (uint32_t x = 0; x < pc.width; ++x)
                ASSERT_EQ(luma8(c, x, y), sample(0, x, y, pc.depth) >> shift) << x << "," << y;
        for (int plane = 1; plane <= 2; ++plane)
            for (uint32_t y = 0; y < ch; ++y)
                for (uint32_t x = 0; x < cw; ++x)
                    ASSERT_EQ(chroma8(c, plane, x, y), sample(plane, x, y, pc.depth) >> shift) << plane;
        const UdPictureBufferDesc *in = c.input_picture();
        if (pc.depth > 8) {
            // 0x3FF: 0xFF in the 8-bit plane and 3 in the top pair of the first 2-bit byte.
            const uint8_t *first2b = in->plane_2bit_y + (size_t)in->origin_y * (in->stride_y / 4) + in->origin_x / 4;
            EXPECT_EQ(luma8(c, 0, 0), 0xFF);
            EXPECT_EQ(first2b[0] >> 6, 3);
            EXPECT_EQ((first2b[0] >> 4) & 3, 0); // 0x000
            EXPECT_EQ((first2b[0] >> 2) & 3, 1); // 0x201
            EXPECT_EQ(first2b[0] & 3, 2);        // 0x17E
            const UdPictureBufferDesc *luma = c.luma_picture();
            const struct {
                const uint8_t *p8, *p2b;
                uint32_t       stride, ox, oy, w, h;
                int            plane;
            } planes[3] = {
                {luma->plane_y, in->plane_2bit_y, in->stride_y, in->origin_x, in->origin_y, pc.width, pc.height, 0},
                {in->plane_cb, in->plane_2bit_cb, in->stride_cb, in->origin_x / 2u, in->origin_y / 2u, cw, ch, 1},
                {in->plane_cr, in->plane_2bit_cr, in->stride_cb, in->origin_x / 2u, in->origin_y / 2u, cw, ch, 2}};
            for (const auto &p : planes) {
                std::vector<uint16_t> rebuilt((size_t)p.w * p.h);
                ryx_compressed_packmsb_c(p.p8 + (size_t)p.oy * p.stride + p.ox, p.stride,
                                         p.p2b + (size_t)p.oy * (p.stride / 4) + p.ox / 4, p.stride / 4,
                                         rebuilt.data(), p.w, p.w, p.h);
                for (uint32_t y = 0; y < p.h; ++y)
                    for (uint32_t x = 0; x < p.w; ++x)
                        ASSERT_EQ(rebuilt[(size_t)y * p.w + x], sample(p.plane, x, y, 10)) << p.plane;
            }
        } else {
            EXPECT_EQ(in->plane_2bit_y, nullptr);
        }
        Encoder::release(c);
        close();
    }
}

struct ShortCase {
    const char *name;
    uint32_t    depth;
    uint32_t    luma_stride; // 0: the width
    int64_t     filled; // bytes given: < 0 the exact need minus that many, else this many
};

// A buffer that does not hold every sample the copy would read with the
// caller's strides gives a black picture and ends the input: this call and
// every later one is refused, later ones turned into end-of-stream marks.
TEST_F(EncInputTest, ShortBufferGivesBlackAndEndsTheInput) {
    const uint32_t  w = 64, h = 64;
    const ShortCase cases[] = {
        {"8-bit, one byte short", 8, 0, -1},
        {"10-bit, one byte short", 10, 0, -1},
        {"wide strides, size without them", 8, w + 16, w * h * 3 / 2},
        {"luma stride below the width", 8, w - 1, 4 * w * h},
    };
    for (const ShortCase &sc : cases) {
        SCOPED_TRACE(sc.name);
        open([&](UdRyxAv1EncConfiguration &c) { c.encoder_bit_depth = sc.depth; });
        scribble_pools(enc());
        AppPicture app(w, h, sc.depth > 8 ? 2 : 1, sc.luma_stride ? sc.luma_stride : w, w / 2);
        if (sc.filled < 0)
            app.header.n_filled_len -= (uint32_t)-sc.filled;
        else
            app.header.n_filled_len = (uint32_t)sc.filled;
        std::string log;
        {
            LogCapture capture(RYX_LOG_ERROR);
            EXPECT_EQ(e().send(&app.header), UD_ErrorBadParameter);
            log = capture.text();
        }
        EXPECT_NE(log.find("Invalid API input buffer size detected. Please ignore the output stream\n"),
                  std::string::npos);
        EXPECT_EQ(enc()->input_size_valid, 0);
        const Command              c    = e().take();
        const UdPictureBufferDesc *luma = c.luma_picture();
        const UdPictureBufferDesc *in   = c.input_picture();
        const size_t               rows = luma->max_height + 2u * luma->origin_y;
        const size_t               cols = luma->max_width + 2u * luma->origin_x;
        for (size_t i = 0; i < rows * cols; ++i) ASSERT_EQ(luma->plane_y[i], 0) << i;
        for (size_t i = 0; i < (rows / 2) * (cols / 2); ++i) {
            ASSERT_EQ(in->plane_cb[i], 128) << i;
            ASSERT_EQ(in->plane_cr[i], 128) << i;
        }
        if (sc.depth > 8)
            for (size_t i = 0; i < rows * cols / 4; ++i) ASSERT_EQ(in->plane_2bit_y[i], 0) << i;
        EXPECT_EQ(c.input->flags, 0u); // the black picture itself is coded
        Encoder::release(c);

        AppPicture good(w, h, sc.depth > 8 ? 2 : 1, w, w / 2);
        EXPECT_EQ(e().send(&good.header), UD_ErrorBadParameter);
        EXPECT_EQ(good.header.flags, RYX_BUFFERFLAG_EOS);
        EXPECT_EQ(good.header.pic_type, 255u);
        EXPECT_EQ(enc()->eos_sent, 1);
        const Command last = e().take(); // still posted, as the end of the stream
        EXPECT_EQ(last.input->flags, RYX_BUFFERFLAG_EOS);
        Encoder::release(last);
        close();
    }
}

TEST_F(EncInputTest, AvifTakesOnePicture) {
    const Tweak avif = [](UdRyxAv1EncConfiguration &c) { c.avif = true; };
    open(avif);
    AppPicture first(64, 64, 1, 64, 32);
    ASSERT_EQ(e().send(&first.header), UD_ErrorNone);
    Encoder::release(e().take());
    AppPicture second(64, 64, 1, 64, 32);
    {
        LogCapture capture(RYX_LOG_ERROR);
        EXPECT_EQ(e().send(&second.header), UD_ErrorBadParameter);
        EXPECT_NE(capture.text().find("Error: A picture has already been sent. The library only supports one "
                                      "picture in AVIF mode.\n"),
                  std::string::npos);
    }
    EXPECT_EQ(second.header.flags, RYX_BUFFERFLAG_EOS);
    EXPECT_EQ(second.header.pic_type, 255u);
    const Command c = e().take();
    EXPECT_EQ(c.input->flags, RYX_BUFFERFLAG_EOS);
    Encoder::release(c);
    UdBufferHeader eos{};
    eos.flags = RYX_BUFFERFLAG_EOS;
    // The end-of-stream call itself is accepted; the stream has already
    // ended, so nothing more goes to the pipeline.
    EXPECT_EQ(e().send(&eos), UD_ErrorNone);
    Command none;
    EXPECT_FALSE(e().try_take(&none));
    // Another encoder of the process takes its own picture.
    Encoder other(avif);
    ASSERT_TRUE(other.ok());
    AppPicture third(64, 64, 1, 64, 32);
    EXPECT_EQ(other.send(&third.header), UD_ErrorNone);
}

TEST_F(EncInputTest, EndOfStreamWithoutPicture) {
    open();
    UdBufferHeader eos{};
    eos.flags = RYX_BUFFERFLAG_EOS;
    eos.pts   = 9;
    EXPECT_EQ(e().send(&eos), UD_ErrorNone);
    EXPECT_EQ(enc()->eos_sent, 1);
    EXPECT_EQ(enc()->input_size_valid, 1);
    const Command c = e().take();
    EXPECT_EQ(c.input->flags, RYX_BUFFERFLAG_EOS);
    EXPECT_EQ(c.input->pts, 9);
    EXPECT_EQ(c.input->private_data, nullptr);
    EXPECT_EQ(c.input->metadata, nullptr);
    Encoder::release(c);
}

TEST(EncInputApiTest, NullArguments) {
    LogCapture     quiet(RYX_LOG_FATAL);
    UdBufferHeader header{};
    EXPECT_EQ(ryx_av1_enc_send_picture(nullptr, &header), UD_ErrorBadParameter);
    Encoder e;
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.send(nullptr), UD_ErrorBadParameter);
    // A handle that was never initialised has no pools to take pictures into.
    UdComponentHandle *h = configured_handle(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ryx_av1_enc_send_picture(h, &header), UD_ErrorBadParameter);
    EXPECT_EQ(ryx_av1_enc_deinit(h), UD_ErrorNone);
    EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
}

struct RefusedCase {
    const char *name;
    std::function<void(const Encoder &)> before; // what happened before the call; null: nothing
    std::function<void(AppPicture &)>    change; // the header sent
    const char                          *message;
};

// Calls that cannot be taken are refused before anything is read or taken:
// no pooled object leaves its pool, no input command is posted, the state
// of the stream and the caller's header stay as they were. A bare
// end-of-stream mark after the end is answered as done and posts nothing.
TEST_F(EncInputTest, RefusedCallsTakeNothing) {
    const auto send_eos = [](const Encoder &e) {
        UdBufferHeader eos{};
        eos.flags = RYX_BUFFERFLAG_EOS;
        ASSERT_EQ(e.send(&eos), UD_ErrorNone);
        Encoder::release(e.take());
    };
    const char *const after_end = "Ryx[error]: No picture is taken after the end of the stream\n";
    const char *const no_plane  = "Ryx[error]: Every plane of a picture needs its pointer\n";
    const RefusedCase cases[] = {
        {"no luma plane", nullptr, [](AppPicture &a) { a.pic.plane_y = nullptr; }, no_plane},
        {"no Cb plane", nullptr, [](AppPicture &a) { a.pic.plane_cb = nullptr; }, no_plane},
        {"no Cr plane", nullptr, [](AppPicture &a) { a.pic.plane_cr = nullptr; }, no_plane},
        {"no Cr plane, end of stream", nullptr,
         [](AppPicture &a) {
             a.pic.plane_cr = nullptr;
             a.header.flags = RYX_BUFFERFLAG_EOS;
         },
         no_plane},
        {"no p_buffer, no end of stream", nullptr, [](AppPicture &a) { a.header.p_buffer = nullptr; },
         "Ryx[error]: A picture header without p_buffer must carry the end-of-stream flag\n"},
        {"picture after the end", send_eos, nullptr, after_end},
        {"picture with end of stream after the end", send_eos,
         [](AppPicture &a) { a.header.flags = RYX_BUFFERFLAG_EOS; }, after_end},
        {"picture after a forced end", 
         [](const Encoder &e) {
             AppPicture shorter(64, 64, 1, 64, 32);
             shorter.header.n_filled_len -= 1;
             EXPECT_EQ(e.send(&shorter.header), UD_ErrorBadParameter); // black, input ends
             Encoder::release(e.take());
             AppPicture next(64, 64, 1, 64, 32);
             EXPECT_EQ(e.send(&next.header), UD_ErrorBadParameter); // posted as the end of stream
             Encoder::release(e.take());
         },
         nullptr, after_end},
        {"end-of-stream mark after the end", send_eos,
         [](AppPicture &a) {
             a.header.p_buffer = nullptr;
             a.header.flags    = RYX_BUFFERFLAG_EOS;
         },
         nullptr},
        {"after deinit", [](const Encoder &e) { ASSERT_EQ(ryx_av1_enc_deinit(e.handle()), UD_ErrorNone); },
         nullptr, "Ryx[error]: No picture is taken after ryx_av1_enc_deinit\n"},
    };
    for (const RefusedCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        open();
        if (rc.before)
            rc.before(e());
        AppPicture app(64, 64, 1, 64, 32);
        app.header.pts = 5;
        if (rc.change)
            rc.change(app);
        const UdBufferHeader sent   = app.header;
        struct Flags {
            uint8_t picture_sent, eos_sent, input_size_valid, avif_picture_accepted;
        };
        const Flags before{enc()->picture_sent, enc()->eos_sent, enc()->input_size_valid,
                           enc()->avif_picture_accepted};
        std::string          log;
        {
            LogCapture capture(RYX_LOG_ERROR);
            EXPECT_EQ(e().send(&app.header), rc.message ? UD_ErrorBadParameter : UD_ErrorNone);
            log = capture.text();
        }
        EXPECT_EQ(log, rc.message ? rc.message : "");
        Command none;
        EXPECT_FALSE(e().try_take(&none));
        for (const SystemResource *pool : {enc()->luma_input_pool, enc()->input_buffer_pool})
            EXPECT_EQ(pool->empty_queue->object_queue->count, pool->object_count);
        EXPECT_EQ(app.header.flags, sent.flags);
        EXPECT_EQ(app.header.pic_type, sent.pic_type);
        EXPECT_EQ(app.header.p_buffer, sent.p_buffer);
        EXPECT_EQ(app.header.n_filled_len, sent.n_filled_len);
        EXPECT_EQ(enc()->picture_sent, before.picture_sent);
        EXPECT_EQ(enc()->eos_sent, before.eos_sent);
        EXPECT_EQ(enc()->input_size_valid, before.input_size_valid);
        EXPECT_EQ(enc()->avif_picture_accepted, before.avif_picture_accepted);
        if (enc()->shut_down)
            EXPECT_EQ(e().destroy(), UD_ErrorNone);
        close();
    }
}

/* A private-data node with a payload of exactly `size` bytes (or none), so
 * that a read past it is reported by AddressSanitizer. */
struct Node {
    PrivateDataNode      node{};
    std::vector<uint8_t> payload;
    Node(uint32_t type, uint32_t size, std::vector<uint32_t> words = {}, int word_bytes = 4, bool null_data = false)
        : payload(size) {
        for (size_t i = 0; i < words.size() && (i + 1) * word_bytes <= size; ++i)
            memcpy(payload.data() + i * word_bytes, &words[i], word_bytes);
        node.type = type;
        node.size = size;
        node.data = null_data ? nullptr : payload.data();
    }
};

struct PrivateCase {
    const char *name;
    Tweak       tweak;
    uint32_t    pic_type;
    uint32_t    type, size;
    std::vector<uint32_t> words; // u32 for rate changes, u16 for resolution changes
    bool        null_data;
    const char *message; // null: accepted
};

const Tweak kLowDelay = [](UdRyxAv1EncConfiguration &c) { c.pred_structure = 1; };
const Tweak kLowDelayCbr = [](UdRyxAv1EncConfiguration &c) {
    c.pred_structure    = 1;
    c.rate_control_mode = 2;
};

// Each node is checked before anything is read from it; the first failure
// refuses the call, turns the header into an end-of-stream mark and keeps
// the list from the pipeline.
TEST_F(EncInputTest, PrivateDataIsCheckedBeforeItIsRead) {
    const PrivateCase cases[] = {
        {"rate change on a non-key picture", nullptr, 255, RATE_CHANGE_EVENT, 8, {30, 0}, false,
         "QP/TBR change on the fly not supported for non key frames\n"},
        {"rate change of 4 bytes", nullptr, 3, RATE_CHANGE_EVENT, 4, {30}, false,
         "invalide private data of type RATE_CHANGE_EVENT\n"},
        {"rate change without data", nullptr, 3, RATE_CHANGE_EVENT, 8, {}, true,
         "invalide private data of type RATE_CHANGE_EVENT\n"},
        {"bit rate change outside low-delay CBR", nullptr, 3, RATE_CHANGE_EVENT, 8, {0, 12345}, false,
         "TBR change on the fly not supported for any mode other than Low-Delay CBR\n"},
        {"quantizer 64", kLowDelayCbr, 3, RATE_CHANGE_EVENT, 8, {64, 0}, false,
         "QP change on the fly requires a QP value less than or equal to 63\n"},
        {"bit rate above 100 Mbps", kLowDelayCbr, 3, RATE_CHANGE_EVENT, 8, {0, 100000001}, false,
         "TBR change on the fly requires that the target bit rate must be between [0, 100000] kbps\n"},
        {"bit rate change in low-delay CBR", kLowDelayCbr, 3, RATE_CHANGE_EVENT, 8, {20, 100000000}, false, nullptr},
        {"resolution change of 6 bytes", kLowDelay, 3, RES_CHANGE_EVENT, 6, {64, 64, 0}, false,
         "invalide private data of type RES_CHANGE_EVENT\n"},
        {"resolution change without data", kLowDelay, 3, RES_CHANGE_EVENT, 8, {}, true,
         "invalide private data of type RES_CHANGE_EVENT\n"},
        {"resolution change on a non-key picture", kLowDelay, 255, RES_CHANGE_EVENT, 8, {64, 64, 0, 0}, false,
         "Resolution change on the fly not supported for non key frames\n"},
        {"larger resolution", kLowDelay, 3, RES_CHANGE_EVENT, 8, {72, 64, 0, 0}, false,
         "Resolution cannot be changed to anything greater than the original picture width and height\n"},
        {"resolution change in random access", nullptr, 3, RES_CHANGE_EVENT, 8, {64, 64, 0, 0}, false,
         "Resolution change on the fly is only supported for Low-Delay mode\n"},
        {"width below 64", kLowDelay, 3, RES_CHANGE_EVENT, 8, {56, 64, 0, 0}, false,
         "Resolution change on the fly is not supported for luma width less than 64\n"},
        {"resolution change at 10 bits",
         [](UdRyxAv1EncConfiguration &c) {
             c.pred_structure    = 1;
             c.encoder_bit_depth = 10;
         },
         3, RES_CHANGE_EVENT, 8, {64, 64, 0, 0}, false,
         "Resolution change on the fly is not supported for 10-bit encoding\n"},
        {"scaling event of 8 bytes", nullptr, 255, REF_FRAME_SCALING_EVENT, 8, {1, 9}, false,
         "private data size mismatch of REF_FRAME_SCALING_EVENT\n"},
        {"ROI map without data", nullptr, 255, ROI_MAP_EVENT, 8, {}, true,
         "invalide private data of type ROI_MAP_EVENT\n"},
    };
    for (const PrivateCase &pc : cases) {
        SCOPED_TRACE(pc.name);
        open(pc.tweak);
        Node       n(pc.type, pc.size, pc.words, pc.type == RES_CHANGE_EVENT ? 2 : 4, pc.null_data);
        AppPicture app(64, 64, scs()->encoder_bit_depth > 8 ? 2 : 1, 64, 32);
        app.header.pic_type     = pc.pic_type;
        app.header.private_data = &n.node;
        std::string log;
        UdErrorType rc;
        {
            LogCapture capture(RYX_LOG_ERROR);
            rc  = e().send(&app.header);
            log = capture.text();
        }
        const Command c = e().take();
        if (pc.message) {
            EXPECT_EQ(rc, UD_ErrorBadParameter);
            EXPECT_NE(log.find(pc.message), std::string::npos) << log;
            EXPECT_EQ(app.header.flags, RYX_BUFFERFLAG_EOS);
            EXPECT_EQ(enc()->eos_sent, 1);
            EXPECT_EQ(c.input->flags, RYX_BUFFERFLAG_EOS);
            EXPECT_EQ(c.input->private_data, nullptr);
        } else {
            EXPECT_EQ(rc, UD_ErrorNone) << log;
            const PrivateDataNode *copy = static_cast<PrivateDataNode *>(c.input->private_data);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->type, pc.type);
            EXPECT_NE(copy->data, n.node.data);
            EXPECT_EQ(memcmp(copy->data, n.payload.data(), pc.size), 0);
        }
        Encoder::release(c);
        close();
    }
}

PrivateDataNode *chain(std::vector<Node *> nodes) {
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->node.next = &nodes[i + 1]->node;
    return &nodes[0]->node;
}

// A resolution change in a low-delay 8-bit single-pass encode: the sequence
// takes the new size and the pictures are taken at it. A list refused after
// a valid change leaves the sequence as it was.
TEST_F(EncInputTest, ResolutionChangeOnTheFly) {
    open([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure = 1;
        c.source_width   = 128;
        c.source_height  = 96;
    });
    Node       shrink(RES_CHANGE_EVENT, 8, {64, 64, 0, 0}, 2);
    Node       broken(RATE_CHANGE_EVENT, 4, {30});
    AppPicture refused(128, 96, 1, 128, 64);
    refused.header.pic_type     = 3;
    refused.header.private_data = chain({&shrink, &broken});
    EXPECT_EQ(e().send(&refused.header), UD_ErrorBadParameter);
    EXPECT_EQ(scs()->max_input_luma_width, 128);
    EXPECT_EQ(scs()->max_input_luma_height, 96);
    Encoder::release(e().take());
    close();

    open([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure = 1;
        c.source_width   = 128;
        c.source_height  = 96;
    });
    shrink.node.next = nullptr;
    AppPicture key(64, 64, 1, 64, 32);
    fill(key, 64, 64, 8);
    key.header.pic_type     = 3;
    key.header.private_data = &shrink.node;
    ASSERT_EQ(e().send(&key.header), UD_ErrorNone);
    EXPECT_EQ(scs()->max_input_luma_width, 64);
    EXPECT_EQ(scs()->max_input_luma_height, 64);
    for (int i = 0; i < 2; ++i) {
        const Command c = e().take();
        EXPECT_EQ(c.luma_picture()->width, 64);
        EXPECT_EQ(c.input_picture()->height, 64);
        EXPECT_EQ(c.input_picture()->stride_y, scs()->left_padding + 64 + scs()->right_padding);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(luma8(c, x, y), sample(0, x, y, 8));
        if (i == 0)
            EXPECT_NE(c.input->private_data, nullptr);
        Encoder::release(c);
        key.header.private_data = nullptr;
        key.header.pic_type     = 255;
        if (i == 0)
            ASSERT_EQ(e().send(&key.header), UD_ErrorNone); // the next picture, at the new size
    }
}

// The list is copied node by node: application data and ROI maps by
// pointer, events with a copy of their own; unknown types are dropped.
// Nothing of one picture's list stays with the next picture.
TEST_F(EncInputTest, PrivateDataListIsCopied) {
    open();
    uint8_t    app_data[3] = {1, 2, 3};
    Node       data(APP_PRIVATE_DATA, 3);
    Node       unknown(7, 4, {5});
    Node       scaling(REF_FRAME_SCALING_EVENT, 12, {1, 10, 12});
    Node       roi(ROI_MAP_EVENT, 8, {4, 4});
    data.node.data = app_data;
    AppPicture app(64, 64, 1, 64, 32);
    app.header.private_data = chain({&data, &unknown, &scaling, &roi});
    {
        LogCapture capture(RYX_LOG_ERROR);
        ASSERT_EQ(e().send(&app.header), UD_ErrorNone);
        EXPECT_NE(capture.text().find("unknown private data types inserted!"), std::string::npos);
    }
    Command                c    = e().take();
    const PrivateDataNode *copy = static_cast<PrivateDataNode *>(c.input->private_data);
    const Node            *want[3] = {&data, &scaling, &roi};
    for (const Node *n : want) {
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->type, n->node.type);
        EXPECT_EQ(copy->size, n->node.size);
        if (n == &scaling) {
            EXPECT_NE(copy->data, n->node.data);
            EXPECT_EQ(memcmp(copy->data, n->payload.data(), 12), 0);
        } else {
            EXPECT_EQ(copy->data, n->node.data);
        }
        copy = copy->next;
    }
    EXPECT_EQ(copy, nullptr);
    UdBufferHeader *first_input = c.input;
    Encoder::release(c);
    app.header.private_data = nullptr;
    ASSERT_EQ(e().send(&app.header), UD_ErrorNone);
    c = e().take();
    EXPECT_EQ(c.input, first_input); // the pool hands the same buffer out again
    EXPECT_EQ(c.input->private_data, nullptr);
    Encoder::release(c);
}

// A copy that runs out of memory leaves the input buffer without a list
// (never half of one) and the call goes on.
TEST_F(EncInputTest, PrivateDataCopyFailureLeavesNoList) {
    open();
    uint8_t    app_data[2] = {7, 8};
    Node       data(APP_PRIVATE_DATA, 2);
    Node       scaling(REF_FRAME_SCALING_EVENT, 12, {1, 10, 12});
    data.node.data = app_data;
    AppPicture app(64, 64, 1, 64, 32);
    app.header.private_data = chain({&data, &scaling});
    LogCapture quiet(RYX_LOG_ALL); // the failure reports are expected
    ryx_alloc_fail_at(0);
    ASSERT_EQ(e().send(&app.header), UD_ErrorNone);
    const uint64_t allocations = ryx_alloc_count();
    EXPECT_EQ(allocations, 3u); // two nodes and the copied payload
    Encoder::release(e().take());
    for (uint64_t k = 1; k <= allocations; ++k) {
        ryx_alloc_fail_at(k);
        EXPECT_EQ(e().send(&app.header), UD_ErrorNone);
        ryx_alloc_fail_at(0);
        const Command c = e().take();
        EXPECT_EQ(c.input->private_data, nullptr) << k;
        Encoder::release(c);
    }
}

// The input buffer carries its own copy of the application's metadata, and
// nothing of it once a picture without metadata follows.
TEST_F(EncInputTest, MetadataIsCopied) {
    open();
    AppPicture    app(64, 64, 1, 64, 32);
    const uint8_t payload[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(ryx_add_metadata(&app.header, RYX_AV1_METADATA_TYPE_ITUT_T35, payload, sizeof(payload)), 0);
    ASSERT_EQ(e().send(&app.header), UD_ErrorNone);
    Command c = e().take();
    ASSERT_NE(c.input->metadata, nullptr);
    EXPECT_NE(c.input->metadata, app.header.metadata);
    ASSERT_EQ(c.input->metadata->count, 1u);
    EXPECT_EQ(c.input->metadata->items[0]->type, (uint32_t)RYX_AV1_METADATA_TYPE_ITUT_T35);
    ASSERT_EQ(c.input->metadata->items[0]->size, sizeof(payload));
    EXPECT_EQ(memcmp(c.input->metadata->items[0]->payload, payload, sizeof(payload)), 0);
    EXPECT_NE(c.input->metadata->items[0]->payload, app.header.metadata->items[0]->payload);
    Encoder::release(c);
    ryx_metadata_array_free(&app.header.metadata);
    ASSERT_EQ(e().send(&app.header), UD_ErrorNone);
    c = e().take();
    EXPECT_EQ(c.input->metadata, nullptr);
    Encoder::release(c);
}

// A first pass at half resolution takes every second sample of every second
// row of the full-size picture (deeper samples reduced to 8 bits, no 2-bit
// remainder); a buffer that only holds the coded size is refused rather
// than read past.
TEST_F(EncInputTest, FirstPassDownscaleTakesEverySecondSample) {
    for (uint32_t depth : {8u, 10u}) {
        SCOPED_TRACE(depth);
        open([&](UdRyxAv1EncConfiguration &c) {
            c.source_width      = 256;
            c.source_height     = 128;
            c.pass              = 1;
            c.enc_mode          = 13;
            c.encoder_bit_depth = depth;
        });
        ASSERT_TRUE(scs()->first_pass_downscale);
        ASSERT_EQ(scs()->max_input_luma_width, 128);
        ASSERT_EQ(scs()->max_input_luma_height, 64);
        AppPicture full(256, 128, depth > 8 ? 2 : 1, 256, 128);
        fill(full, 256, 128, depth);
        ASSERT_EQ(e().send(&full.header), UD_ErrorNone);
        const Command c     = e().take();
        const int     shift = depth - 8;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 128; ++x) ASSERT_EQ(luma8(c, x, y), sample(0, 2 * x, 2 * y, depth) >> shift);
        for (int plane = 1; plane <= 2; ++plane)
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 64; ++x)
                    ASSERT_EQ(chroma8(c, plane, x, y), sample(plane, 2 * x, 2 * y, depth) >> shift);
        if (depth > 8) {
            const UdPictureBufferDesc *in = c.input_picture();
            for (uint32_t i = 0; i < in->luma_size / 4; ++i) ASSERT_EQ(in->plane_2bit_y[i], 0);
        }
        Encoder::release(c);
        AppPicture coded(128, 64, depth > 8 ? 2 : 1, 128, 64);
        EXPECT_EQ(e().send(&coded.header), UD_ErrorBadParameter);
        EXPECT_EQ(enc()->input_size_valid, 0);
        Encoder::release(e().take());
        close();
    }
}

} // namespace
