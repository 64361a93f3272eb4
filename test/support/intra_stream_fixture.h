/* Whole encodes through the public API with every stage thread running,
 * and the two reference decoders (libaom, dav1d) reading the packets: the
 * decoded pictures must equal the reconstructions sample for sample. The
 * waits are bounded, so a stalled pipeline fails instead of hanging. */
#ifndef RYX_TEST_INTRA_STREAM_FIXTURE_H
#define RYX_TEST_INTRA_STREAM_FIXTURE_H

#include "support/sanitizer_build.h"
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>
#include <dav1d/dav1d.h>

#include "RyxAv1Enc.h"
#include "RyxAv1Metadata.h"
#include "enc_handle.h"
#include "support/av1_header_parser.h"
#include "support/av1_tile_reader.h"
#include "entropy/cdf_defaults.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "support/obu_walk.h"

namespace intra_stream {

/* One picture in planar layout: samples as the library takes them (one
 * byte each at 8 bits, two above). */
struct Frame {
    uint32_t              width = 0, height = 0, bit_depth = 8;
    std::vector<uint16_t> planes[3];
    uint32_t              plane_width(int p) const { return p ? (width + 1) >> 1 : width; }
    uint32_t              plane_height(int p) const { return p ? (height + 1) >> 1 : height; }
    void                  resize(uint32_t w, uint32_t h, uint32_t depth) {
        width     = w;
        height    = h;
        bit_depth = depth;
        for (int p = 0; p < 3; ++p) planes[p].assign((size_t)plane_width(p) * plane_height(p), 0);
    }
    uint16_t &at(int p, uint32_t x, uint32_t y) { return planes[p][(size_t)y * plane_width(p) + x]; }
};

using Painter = std::function<void(Frame &, uint32_t index)>;

/* Eight vertical bars of the classic colours (limited range), full-scale at
 * the given depth; `index` shifts them so pictures differ. */
inline void colour_bars(Frame &f, uint32_t index) {
    static const uint8_t yuv[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                      {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
    const uint32_t shift = f.bit_depth - 8;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const uint32_t lx  = (p ? x << 1 : x) + index * 3;
                const uint32_t bar = (lx * 8 / (f.width ? f.width : 1)) % 8;
                f.at(p, x, y)      = (uint16_t)(yuv[bar][p] << shift);
            }
}

/* A smooth pattern with a few sharp edges that pans by (1.5, 0.75) samples a
 * picture: whole and fractional motion for the searches and the filters. */
inline void smooth_panning(Frame &f, uint32_t index) {
    const double   dx = 1.5 * index, dy = 0.75 * index;
    const uint32_t max = (1u << f.bit_depth) - 1;
    for (int p = 0; p < 3; ++p) {
        const double scale = p ? 2.0 : 1.0;
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const double u = x * scale + dx, v = y * scale + dy;
                double       s = 0.5 + 0.3 * sin(u / 5.0) * cos(v / 7.0) + 0.15 * sin((u + v) / 11.0);
                if ((int)floor(u / 24.0) % 3 == 0 && (int)floor(v / 20.0) % 2 == 0)
                    s = p ? 0.3 : 0.9; // flat blocks with hard edges
                f.at(p, x, y) = (uint16_t)lround(s * max);
            }
    }
}

/* Gradients with a textured patch and a few edges, the low bits of deep
 * pictures used too. */
inline void textured(Frame &f, uint32_t index) {
    const uint32_t max = (1u << f.bit_depth) - 1;
    uint32_t       s   = 12345u + index * 7919u;
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                s              = s * 1103515245u + 12345u;
                uint32_t v     = ((x * 5 + y * 3 + index * 9) << (f.bit_depth - 8)) + (p ? 40u : 0u);
                const bool box = x > f.plane_width(p) / 4 && x < f.plane_width(p) / 2 && y > f.plane_height(p) / 3;
                if (box)
                    v += (s >> 16) % (32u << (f.bit_depth - 8));
                if ((x / 13 + y / 11) % 5 == 0)
                    v = max - v % (max / 2);
                f.at(p, x, y) = (uint16_t)(v > max ? max : v);
            }
}

struct Settings {
    uint32_t width = 64, height = 64, bit_depth = 8, frames = 1;
    int8_t   preset = 10;
    std::function<void(UdRyxAv1EncConfiguration &)> tweak;
    Painter  paint = colour_bars;
    /* Private data sent with picture `index` (null for none). */
    std::function<PrivateDataNode *(uint32_t index)> private_data;
    /* The picture type sent with picture `index` (3: key picture; unset: 255). */
    std::function<uint32_t(uint32_t index)> pic_type;
    /* Runs on the handle after the end of stream, before it is closed. */
    std::function<void(UdComponentHandle *)> at_end;
    /* Runs on the initialised handle before the first picture goes in. */
    std::function<void(UdComponentHandle *)> at_start;
    /* Long clips keep only a digest of each reconstruction (recon_digests)
     * and no sources. */
    bool keep_frames = true;
};

struct Result {
    std::vector<std::vector<uint8_t>> packets; /* temporal units, in output order */
    std::vector<Frame>                recons; /* by picture number (pts) */
    std::vector<Frame>                sources;
    std::vector<uint64_t>             recon_digests; /* by picture number, without keep_frames */
    bool                              eos = false;
    std::string                       stall;
    ryx::ModeDecisionStatistics       md{}; /* the encoder's, after the end of stream */
};

/* FNV-1a over the samples of the three planes. */
inline uint64_t digest(const Frame &f) {
    uint64_t h = 1469598103934665603ull;
    for (int p = 0; p < 3; ++p)
        for (uint16_t v : f.planes[p]) {
            h = (h ^ (v & 0xff)) * 1099511628211ull;
            h = (h ^ (v >> 8)) * 1099511628211ull;
        }
    return h;
}

inline uint64_t now_ms() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* The all-intra configuration: every picture a key frame. */
inline void all_intra(UdRyxAv1EncConfiguration &c) { c.intra_period_length = 0; }

/* Sends the frame with its pts: its samples as the API takes them (bytes at 8
 * bits, 16-bit words above), kept in `planes` while the encoder reads them. */
inline UdErrorType send_frame(UdComponentHandle *h, const Frame &f, int64_t pts, std::vector<uint8_t> (&planes)[3],
                              PrivateDataNode *private_data = nullptr, uint32_t pic_type = 255) {
    const uint32_t bytes = f.bit_depth > 8 ? 2 : 1;
    for (int p = 0; p < 3; ++p) {
        planes[p].resize(f.planes[p].size() * bytes);
        for (size_t i = 0; i < f.planes[p].size(); ++i) {
            if (bytes == 1)
                planes[p][i] = (uint8_t)f.planes[p][i];
            else
                memcpy(&planes[p][2 * i], &f.planes[p][i], 2);
        }
    }
    UdInputPicture pic{};
    pic.plane_y   = planes[0].data();
    pic.plane_cb  = planes[1].data();
    pic.plane_cr  = planes[2].data();
    pic.stride_y  = f.width;
    pic.stride_cb = pic.stride_cr = f.plane_width(1);
    UdBufferHeader in{};
    in.size         = sizeof(in);
    in.p_buffer     = (uint8_t *)&pic;
    in.n_filled_len = (uint32_t)(planes[0].size() + planes[1].size() + planes[2].size());
    in.pts          = pts;
    in.pic_type     = pic_type;
    in.private_data = private_data;
    return ryx_av1_enc_send_picture(h, &in);
}

/* Sends the end of the stream. */
inline UdErrorType send_end_of_stream(UdComponentHandle *h) {
    UdBufferHeader e{};
    e.size     = sizeof(e);
    e.flags    = RYX_BUFFERFLAG_EOS;
    e.pic_type = 255;
    return ryx_av1_enc_send_picture(h, &e);
}

/* An encoder of the settings' size, depth and preset with reconstructions
 * on, initialised; null (a failure reported) when it cannot be. */
inline UdComponentHandle *open_encoder(const Settings &s, UdRyxAv1EncConfiguration *applied = nullptr) {
    UdComponentHandle       *h = nullptr;
    UdRyxAv1EncConfiguration cfg{};
    {
        LogCapture quiet(RYX_LOG_FATAL);
        EXPECT_EQ(ryx_av1_enc_init_handle(&h, &cfg), UD_ErrorNone);
    }
    if (!h)
        return nullptr;
    cfg.source_width      = s.width;
    cfg.source_height     = s.height;
    cfg.encoder_bit_depth = s.bit_depth;
    cfg.enc_mode          = s.preset;
    cfg.recon_enabled     = true;
    if (s.tweak)
        s.tweak(cfg);
    bool ok = false;
    {
        LogCapture quiet(RYX_LOG_FATAL);
        ok = ryx_av1_enc_set_parameter(h, &cfg) == UD_ErrorNone && ryx_av1_enc_init(h) == UD_ErrorNone;
    }
    EXPECT_TRUE(ok) << "configuration or init refused";
    if (!ok) {
        ryx_av1_enc_deinit_handle(h);
        return nullptr;
    }
    if (applied)
        *applied = cfg;
    if (s.at_start)
        s.at_start(h);
    return h;
}

/* Instrumented builds run the slowest presets many times slower: a picture
 * may take longer than the wait allowed for progress in an ordinary build. */
#if defined(RYX_TEST_ADDRESS_SANITIZER) || defined(RYX_TEST_THREAD_SANITIZER)
constexpr uint64_t kSanitizerSlowdown = 8;
#else
constexpr uint64_t kSanitizerSlowdown = 1;
#endif

/* The longest wait for progress an encode allows by default. */
constexpr uint64_t kDefaultLimitMs = 20000;

/* Encodes `s.frames` pictures; a wait of more than `limit_ms` without
 * progress ends the encode with `stall` naming what was awaited. */
inline Result encode(const Settings &s, uint64_t limit_ms = kDefaultLimitMs) {
    Result             r;
    UdRyxAv1EncConfiguration cfg{};
    UdComponentHandle       *h = open_encoder(s, &cfg);
    if (!h)
        return r;
    limit_ms *= kSanitizerSlowdown;
    const uint32_t bytes = s.bit_depth > 8 ? 2 : 1;
    const uint32_t cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
    std::vector<uint8_t> in_planes[3];
    std::vector<uint8_t> recon_buf((size_t)(s.width * s.height + 2 * cw * ch) * bytes);
    UdBufferHeader       recon{};
    recon.size           = sizeof(recon);
    recon.p_buffer       = recon_buf.data();
    recon.allocated_size = (uint32_t)recon_buf.size();

    uint32_t sent = 0, taken = 0;
    bool     eos_sent = false, recon_eos = false;
    uint64_t last     = now_ms();
    while (!r.eos || !recon_eos) {
        bool progress = false;
        if (sent < s.frames) {
            Frame f;
            f.resize(s.width, s.height, s.bit_depth);
            s.paint(f, sent);
            if (s.keep_frames)
                r.sources.push_back(f);
            EXPECT_EQ(send_frame(h, f, sent, in_planes, s.private_data ? s.private_data(sent) : nullptr,
                                 s.pic_type ? s.pic_type(sent) : 255),
                      UD_ErrorNone);
            ++sent;
            progress = true;
        } else if (!eos_sent) {
            EXPECT_EQ(send_end_of_stream(h), UD_ErrorNone);
            eos_sent = progress = true;
        }
        while (!recon_eos) {
            recon.n_filled_len = 0;
            const UdErrorType rc = ryx_av1_get_recon(h, &recon);
            // A resized picture's reconstruction carries a copy of its frame-size metadata: the caller's to free.
            ryx_metadata_array_free(&recon.metadata);
            if (rc == UD_NoErrorEmptyQueue)
                break;
            EXPECT_EQ(rc, UD_ErrorNone);
            if (rc != UD_ErrorNone) {
                recon_eos = true;
                break;
            }
            progress = true;
            if (!recon.n_filled_len && (recon.flags & RYX_BUFFERFLAG_EOS)) {
                recon_eos = true; // the end, after the last picture's reconstruction
                break;
            }
            Frame f;
            f.resize(s.width, s.height, s.bit_depth);
            EXPECT_EQ(recon.n_filled_len, recon_buf.size());
            size_t off = 0;
            for (int p = 0; p < 3; ++p)
                for (size_t i = 0; i < f.planes[p].size() && off + bytes <= recon.n_filled_len; ++i, off += bytes) {
                    uint16_t v = recon_buf[off];
                    if (bytes == 2)
                        memcpy(&v, &recon_buf[off], 2);
                    f.planes[p][i] = v;
                }
            // Pictures finish in any order; each recon names its picture.
            const int64_t pts = recon.pts;
            EXPECT_TRUE(pts >= 0 && pts < (int64_t)s.frames) << "recon of picture " << pts;
            if (pts >= 0 && pts < (int64_t)s.frames && !s.keep_frames) {
                if (r.recon_digests.size() <= (size_t)pts)
                    r.recon_digests.resize((size_t)pts + 1);
                r.recon_digests[(size_t)pts] = digest(f);
            } else if (pts >= 0 && pts < (int64_t)s.frames) {
                if (r.recons.size() <= (size_t)pts)
                    r.recons.resize((size_t)pts + 1);
                EXPECT_EQ(r.recons[(size_t)pts].width, 0u) << "picture " << pts << " reconstructed twice";
                r.recons[(size_t)pts] = f;
            }
            recon_eos = (recon.flags & RYX_BUFFERFLAG_EOS) != 0;
        }
        while (!r.eos) {
            // Low delay waits for the next packet: ask only for one that must come.
            if (cfg.pred_structure == 1 && !eos_sent && taken >= sent)
                break;
            UdBufferHeader   *packet = nullptr;
            const UdErrorType rc     = ryx_av1_enc_get_packet(h, &packet, 0);
            if (rc == UD_NoErrorEmptyQueue)
                break;
            if (rc != UD_ErrorNone || !packet) {
                ADD_FAILURE() << "get_packet " << rc << " flags " << (packet ? packet->flags : 0);
                ryx_av1_enc_release_out_buffer(&packet);
                r.eos = recon_eos = true;
                break;
            }
            progress = true;
            ++taken;
            if (packet->n_filled_len)
                r.packets.emplace_back(packet->p_buffer, packet->p_buffer + packet->n_filled_len);
            r.eos = (packet->flags & RYX_BUFFERFLAG_EOS) != 0;
            ryx_av1_enc_release_out_buffer(&packet);
        }
        if (progress) {
            last = now_ms();
        } else if (now_ms() - last > limit_ms) {
            r.stall = std::string(r.eos ? "" : "[packets' end of stream]") + (recon_eos ? "" : "[recons' end of stream]");
            ADD_FAILURE() << "stalled waiting for " << r.stall << " after " << r.packets.size() << " packets, "
                          << r.recons.size() << " recons";
            // A stalled pipeline cannot be drained: leave it running.
            return r;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (s.at_end)
        s.at_end(h);
    EXPECT_EQ(ryx_av1_enc_deinit(h), UD_ErrorNone);
    r.md = ryx::md_statistics(h);
    ryx_av1_enc_deinit_handle(h);
    return r;
}

/* Hands each picture libaom makes of the stream to `take`, in output order;
 * with `skip_film_grain` the pictures come without the signalled grain. */
inline void decode_libaom_each(const std::vector<std::vector<uint8_t>> &packets, std::string *error,
                               const std::function<void(Frame &&)> &take, bool skip_film_grain = false) {
    aom_codec_ctx_t    dec;
    aom_codec_dec_cfg_t cfg{};
    cfg.allow_lowbitdepth = 0;
    if (aom_codec_dec_init(&dec, aom_codec_av1_dx(), &cfg, 0) != AOM_CODEC_OK) {
        *error = "libaom init";
        return;
    }
    if (skip_film_grain && aom_codec_control(&dec, AV1D_SET_SKIP_FILM_GRAIN, 1) != AOM_CODEC_OK) {
        *error = "libaom skip film grain";
        aom_codec_destroy(&dec);
        return;
    }
    for (size_t k = 0; k < packets.size(); ++k) {
        if (aom_codec_decode(&dec, packets[k].data(), packets[k].size(), nullptr) != AOM_CODEC_OK) {
            *error = "libaom packet " + std::to_string(k) + ": " + aom_codec_error(&dec) + " " +
                (aom_codec_error_detail(&dec) ? aom_codec_error_detail(&dec) : "");
            break;
        }
        aom_codec_iter_t iter = nullptr;
        while (aom_image_t *img = aom_codec_get_frame(&dec, &iter)) {
            Frame f;
            f.resize(img->d_w, img->d_h, img->bit_depth);
            const bool hbd = (img->fmt & AOM_IMG_FMT_HIGHBITDEPTH) != 0;
            for (int p = 0; p < 3; ++p)
                for (uint32_t y = 0; y < f.plane_height(p); ++y)
                    for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                        const uint8_t *row = img->planes[p] + (size_t)y * img->stride[p];
                        f.at(p, x, y)      = hbd ? reinterpret_cast<const uint16_t *>(row)[x] : row[x];
                    }
            take(std::move(f));
        }
    }
    aom_codec_destroy(&dec);
}

/* What a decoder made of the stream, in output order. */
inline std::vector<Frame> decode_libaom(const std::vector<std::vector<uint8_t>> &packets, std::string *error) {
    std::vector<Frame> out;
    decode_libaom_each(packets, error, [&out](Frame &&f) { out.push_back(std::move(f)); });
    return out;
}

inline void free_nothing(const uint8_t *, void *) {}

inline std::vector<Frame> decode_dav1d(const std::vector<std::vector<uint8_t>> &packets, std::string *error) {
    std::vector<Frame> out;
    Dav1dSettings      settings;
    dav1d_default_settings(&settings);
    settings.n_threads     = 1;
    settings.max_frame_delay = 1;
    Dav1dContext *ctx      = nullptr;
    if (dav1d_open(&ctx, &settings) != 0) {
        *error = "dav1d open";
        return out;
    }
    auto take = [&](Dav1dPicture &pic) {
        Frame f;
        f.resize((uint32_t)pic.p.w, (uint32_t)pic.p.h, (uint32_t)pic.p.bpc);
        for (int p = 0; p < 3; ++p)
            for (uint32_t y = 0; y < f.plane_height(p); ++y)
                for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                    const uint8_t *row = (const uint8_t *)pic.data[p] + (size_t)y * pic.stride[p ? 1 : 0];
                    f.at(p, x, y)      = pic.p.bpc > 8 ? reinterpret_cast<const uint16_t *>(row)[x] : row[x];
                }
        out.push_back(f);
        dav1d_picture_unref(&pic);
    };
    for (size_t k = 0; k < packets.size() && error->empty(); ++k) {
        Dav1dData data{};
        if (dav1d_data_wrap(&data, packets[k].data(), packets[k].size(), free_nothing, nullptr) != 0) {
            *error = "dav1d wrap";
            break;
        }
        while (data.sz > 0) {
            const int rc = dav1d_send_data(ctx, &data);
            if (rc < 0 && rc != DAV1D_ERR(EAGAIN)) {
                *error = "dav1d packet " + std::to_string(k) + " refused (" + std::to_string(rc) + ")";
                dav1d_data_unref(&data);
                break;
            }
            Dav1dPicture pic{};
            const int    g = dav1d_get_picture(ctx, &pic);
            if (g == 0)
                take(pic);
            else if (g != DAV1D_ERR(EAGAIN)) {
                *error = "dav1d picture of packet " + std::to_string(k) + " (" + std::to_string(g) + ")";
                dav1d_data_unref(&data);
                break;
            }
        }
    }
    for (;;) {
        Dav1dPicture pic{};
        if (dav1d_get_picture(ctx, &pic) != 0)
            break;
        take(pic);
    }
    dav1d_close(&ctx);
    return out;
}

/* The first sample where two pictures differ, as "frame k plane p (x, y): a != b". */
inline std::string first_difference(const std::vector<Frame> &decoded, const std::vector<Frame> &recons) {
    if (decoded.size() != recons.size())
        return "decoded " + std::to_string(decoded.size()) + " pictures, reconstructed " +
            std::to_string(recons.size());
    for (size_t k = 0; k < decoded.size(); ++k) {
        const Frame &d = decoded[k], &r = recons[k];
        if (d.width != r.width || d.height != r.height)
            return "frame " + std::to_string(k) + " size " + std::to_string(d.width) + "x" + std::to_string(d.height);
        for (int p = 0; p < 3; ++p)
            for (uint32_t y = 0; y < d.plane_height(p); ++y)
                for (uint32_t x = 0; x < d.plane_width(p); ++x) {
                    const size_t i = (size_t)y * d.plane_width(p) + x;
                    if (d.planes[p][i] != r.planes[p][i])
                        return "frame " + std::to_string(k) + " plane " + std::to_string(p) + " (" +
                            std::to_string(x) + ", " + std::to_string(y) + "): decoded " +
                            std::to_string(d.planes[p][i]) + " reconstructed " + std::to_string(r.planes[p][i]);
                }
    }
    return "";
}


/* The packets in which two encodes of one stream differ, as "packets 1, 3
 * differ" ("" when none does; the two counts when they differ). */
inline std::string packet_differences(const Result &a, const Result &b) {
    if (a.packets.size() != b.packets.size())
        return std::to_string(a.packets.size()) + " packets against " + std::to_string(b.packets.size());
    std::string s;
    for (size_t k = 0; k < a.packets.size(); ++k)
        if (a.packets[k] != b.packets[k])
            s += (s.empty() ? "packets " : ", ") + std::to_string(k);
    return s.empty() ? s : s + " differ";
}

/* Every encode of `runs` gives the packets and reconstructions of the first. */
inline void expect_runs_alike(const std::vector<Result> &runs) {
    for (size_t r = 1; r < runs.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(packet_differences(runs[0], runs[r]), "");
        EXPECT_EQ(first_difference(runs[0].recons, runs[r].recons), "");
    }
}

/* `together` encodes of one stream at once, the last one sending its
 * pictures slowly (`settings(slow)` gives each run's settings): each must
 * end and give the packets of `ref` byte for byte. */
inline void expect_concurrent_runs_give(const Result &ref, const std::function<Settings(bool slow)> &settings,
                                        int together = 4) {
    std::vector<Result>      runs((size_t)together);
    std::vector<std::thread> threads;
    for (int i = 0; i < together; ++i)
        threads.emplace_back([&, i] { runs[(size_t)i] = encode(settings(i == together - 1)); });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < together; ++i) {
        SCOPED_TRACE(i == together - 1 ? "slow run" : "run " + std::to_string(i + 1));
        EXPECT_TRUE(runs[(size_t)i].eos);
        EXPECT_EQ(packet_differences(ref, runs[(size_t)i]), "");
    }
}

/* A key frame of a temporal unit as a decoder parses it: the frame header,
 * and the blocks of its single tile read by the transcribed tile syntax. */
struct ParsedKeyFrame {
    av1_parse::SequenceHeader      seq;
    av1_parse::FrameHeader         fh;
    std::vector<av1_tile::Block>   blocks;
    bool                           header_ok = false, tile_ok = false, exit_ok = false;
    size_t                         tile_bytes = 0;
};

inline ParsedKeyFrame parse_key_frame(const std::vector<uint8_t> &tu, const av1_parse::SequenceHeader *known = nullptr) {
    ParsedKeyFrame   k;
    obu_walk::Walker w = known ? obu_walk::Walker(*known) : obu_walk::Walker();
    w.walk_unit(tu, [&](const obu_walk::Unit &u) {
        if (!u.fh)
            return;
        k.seq       = w.seq;
        k.fh        = *u.fh;
        k.header_ok = u.header_ok;
        if (!u.has_tiles() || !k.header_ok || k.fh.tile_info.tile_cols * k.fh.tile_info.tile_rows != 1)
            return;
        const size_t start = (k.fh.bits + 7) / 8; // byte_alignment
        k.tile_bytes       = u.obu.size - start;
        const av1_tile::FrameParams f = obu_walk::tile_frame_params(k.seq, k.fh, true);
        FrameContext                fc;
        ryx_aom_init_coef_cdfs(&fc, (int)k.fh.base_q_idx);
        ryx_aom_init_mode_cdfs(&fc);
        av1_tile::TileReader r(f, fc, 0, f.mi_rows, 0, f.mi_cols);
        k.tile_ok = r.decode(u.obu.payload + start, k.tile_bytes);
        k.exit_ok = r.exit_ok();
        k.blocks  = r.blocks();
    });
    k.seq = w.seq;
    return k;
}

/* Every key frame of a stream as a decoder parses it (the sequence header
 * comes with the first temporal unit). */
inline std::vector<ParsedKeyFrame> parse_key_frames(const Result &r) {
    std::vector<ParsedKeyFrame> out;
    for (size_t k = 0; k < r.packets.size(); ++k)
        out.push_back(parse_key_frame(r.packets[k], k ? &out[0].seq : nullptr));
    return out;
}

inline std::string describe_blocks(const ParsedKeyFrame &k) {
    std::string s = "q " + std::to_string(k.fh.base_q_idx) + " tx_select " + std::to_string(k.fh.tx_mode_select) +
        " lr " + std::to_string(k.fh.lr_type[0]) + std::to_string(k.fh.lr_type[1]) + std::to_string(k.fh.lr_type[2]) +
        " cdef_bits " + std::to_string(k.fh.cdef_bits) + " damping-3 " + std::to_string(k.fh.cdef_damping_minus_3) +
        " y " + std::to_string(k.fh.cdef_y_strength[0]) + " uv " + std::to_string(k.fh.cdef_uv_strength[0]) +
        " lf " + std::to_string(k.fh.loop_filter_level[0]) + "," + std::to_string(k.fh.loop_filter_level[1]) + " delta_q " + std::to_string(k.fh.delta_q_present) +
        " tile ok " + std::to_string(k.tile_ok) + " exit " + std::to_string(k.exit_ok) + " bytes " +
        std::to_string(k.tile_bytes) + "\n";
    for (const av1_tile::Block &b : k.blocks) {
        s += "(" + std::to_string(b.mi_row) + "," + std::to_string(b.mi_col) + ") size " + std::to_string(b.mi_size) +
            " skip " + std::to_string(b.skip) + " y " + std::to_string(b.y_mode) + " uv " + std::to_string(b.uv_mode) + " ad " + std::to_string(b.angle_delta_y) + "/" +
            std::to_string(b.angle_delta_uv) + " tx " + std::to_string(b.tx_size) + " fi " + std::to_string(b.use_filter_intra) + " pal " +
            std::to_string(b.palette_size_y) + " txbs " + std::to_string(b.txbs.size()) + "\n";
        for (const av1_tile::TxBlock &t : b.txbs)
            s += "    plane " + std::to_string(t.plane) + " tx " + std::to_string(t.tx_size) + " type " +
                std::to_string(t.tx_type) + " eob " + std::to_string(t.eob) + "\n";
    }
    return s;
}

/* Both decoders turn the packets into exactly the reconstructions. */
inline void expect_decodes_to_recons(const Result &r) {
    ASSERT_TRUE(r.stall.empty());
    ASSERT_TRUE(r.eos);
    ASSERT_FALSE(r.packets.empty());
    std::string aom_error, dav1d_error;
    const std::vector<Frame> a = decode_libaom(r.packets, &aom_error);
    EXPECT_EQ(aom_error, "");
    EXPECT_EQ(first_difference(a, r.recons), "") << "libaom";
    const std::vector<Frame> d = decode_dav1d(r.packets, &dav1d_error);
    EXPECT_EQ(dav1d_error, "");
    EXPECT_EQ(first_difference(d, r.recons), "") << "dav1d";
    if (::testing::Test::HasFailure())
        for (size_t k = 0; k < r.packets.size() && k < 2; ++k)
            printf("packet %zu: %s", k, describe_blocks(parse_key_frame(r.packets[k])).c_str());
}

/* Deblocking, CDEF and restoration off. */
inline void without_in_loop_filters(UdRyxAv1EncConfiguration &c) {
    c.enable_dlf_flag    = false;
    c.enable_cdef        = 0;
    c.enable_restoration = 0;
}

/* One thread per stage; no look-ahead, temporal filtering or in-loop
 * filters. */
inline void serial_unfiltered(UdRyxAv1EncConfiguration &c) {
    c.level_of_parallelism = 1;
    c.enable_tpl_la        = 0;
    c.enable_tf            = 0;
    without_in_loop_filters(c);
}

/* Encodes; every picture must come back reconstructed and decode in both decoders to its reconstruction. */
inline Result encode_and_expect_decodes(const Settings &s, uint64_t limit_ms = kDefaultLimitMs) {
    const Result r = encode(s, limit_ms);
    EXPECT_EQ(r.recons.size(), s.frames);
    expect_decodes_to_recons(r);
    return r;
}

} // namespace intra_stream

#endif
