/* RyxAv1EncApp as a user runs it: a generated clip is encoded, the stream
 * is decoded with aomdec and dav1d and must equal the reconstruction the
 * program wrote, and the summary's PSNR and bit rate must follow from the
 * source, the decoded pictures and the bytes. These need the encoder's
 * packets. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>
#include <gtest/gtest.h>

#include "AppRunCase.h"

namespace {

using app_run::read_file;
using app_run::write_file;

/* Planes of moving gradients, samples of `depth` bits (16-bit little-endian above 8). */
std::string make_pictures(uint32_t w, uint32_t h, uint32_t depth, uint32_t frames, std::vector<std::string> *each) {
    std::string all;
    for (uint32_t f = 0; f < frames; ++f) {
        std::string pic;
        for (int p = 0; p < 3; ++p) {
            const uint32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
            for (uint32_t y = 0; y < ph; ++y)
                for (uint32_t x = 0; x < pw; ++x) {
                    const uint32_t v = ((x * 3 + y * 2 + f * 5 + (uint32_t)p * 40) % 200 + 20) << (depth - 8);
                    pic += (char)(v & 0xff);
                    if (depth > 8)
                        pic += (char)(v >> 8);
                }
        }
        each->push_back(pic);
        all += pic;
    }
    return all;
}

/* PSNR of one plane as the summary defines it: 100 dB for equal planes. */
double psnr(const std::string &a, const std::string &b, size_t offset, size_t samples, uint32_t depth) {
    const size_t bps = depth > 8 ? 2 : 1;
    double       sse = 0;
    for (size_t i = 0; i < samples; ++i) {
        const size_t at = offset + i * bps;
        const int    x  = bps == 2 ? (uint8_t)a[at] | (uint8_t)a[at + 1] << 8 : (uint8_t)a[at];
        const int    y  = bps == 2 ? (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 : (uint8_t)b[at];
        sse += (double)(x - y) * (x - y);
    }
    const double peak = (double)((1 << depth) - 1);
    return sse == 0 ? 100.0 : 10 * std::log10(peak * peak * (double)samples / sse);
}

/* Frame types of the frame and frame-header OBUs of a stream (IVF or raw
 * OBUs), in coding order; 'S' stands for a shown existing frame. Only the
 * leading bits of an uncompressed header are read: the clips are never
 * reduced still pictures. */
std::string frame_types(const std::string &stream, bool ivf) {
    std::string types;
    size_t      at = ivf ? 32 : 0, end = stream.size();
    while (at < stream.size()) {
        if (ivf) {
            if (at + 12 > stream.size())
                return types + '?';
            const uint32_t size = (uint8_t)stream[at] | (uint8_t)stream[at + 1] << 8 | (uint8_t)stream[at + 2] << 16 |
                                  (uint32_t)(uint8_t)stream[at + 3] << 24;
            at += 12;
            end = at + size;
            if (end > stream.size())
                return types + '?';
        }
        while (at < end) {
            const uint8_t header = (uint8_t)stream[at++];
            const int     type   = header >> 3 & 15;
            if (header >> 2 & 1)
                ++at; /* extension */
            uint64_t size = 0;
            for (int shift = 0; at < end; shift += 7) {
                const uint8_t b = (uint8_t)stream[at++];
                size |= (uint64_t)(b & 0x7f) << shift;
                if (!(b & 0x80))
                    break;
            }
            if (at + size > end)
                return types + '?';
            if ((type == 3 || type == 6) && size) { /* frame header, frame */
                const uint8_t b = (uint8_t)stream[at];
                types += b >> 7 ? 'S' : "KIiW"[b >> 5 & 3]; /* key, inter, intra-only, switch */
            }
            at += size;
        }
        end = stream.size();
    }
    return types;
}

/* base_q_idx of every temporal unit of an IVF stream, as libaom reads it. */
std::vector<int> ivf_base_q_indexes(const std::string &stream) {
    std::vector<int> q;
    aom_codec_ctx_t     ctx;
    aom_codec_dec_cfg_t cfg = {};
    cfg.allow_lowbitdepth   = 0;
    if (aom_codec_dec_init(&ctx, aom_codec_av1_dx(), &cfg, 0) != AOM_CODEC_OK)
        return q;
    for (size_t at = 32; at + 12 <= stream.size();) {
        const uint32_t size = (uint8_t)stream[at] | (uint8_t)stream[at + 1] << 8 | (uint8_t)stream[at + 2] << 16 |
                              (uint32_t)(uint8_t)stream[at + 3] << 24;
        at += 12;
        if (at + size > stream.size() ||
            aom_codec_decode(&ctx, (const uint8_t *)stream.data() + at, size, nullptr) != AOM_CODEC_OK)
            break;
        at += size;
        int index = -1;
        aom_codec_control(&ctx, AOMD_GET_BASE_Q_IDX, &index);
        q.push_back(index);
        aom_codec_iter_t iter = nullptr;
        while (aom_codec_get_frame(&ctx, &iter)) {
        }
    }
    aom_codec_destroy(&ctx);
    return q;
}

struct EncodeCase {
    const char *name;
    uint32_t    depth;
    bool        y4m;
    const char *output;  /* file name: ".ivf" or ".obu" */
    const char *extra;   /* further options */
    bool        piped;   /* the clip comes in on standard input */
    uint32_t    first;   /* source picture of the first coded picture (--skip) */
    uint32_t    count;   /* coded pictures (-n), 0: the whole clip */
    uint32_t    looped;  /* pictures buffered and looped over (--nb), 0: none */
    uint32_t    keys;    /* key frames in the stream */
    std::vector<int> qindexes; /* base_q_idx per temporal unit of an IVF stream, empty: not checked */
    double           max_fps = 0; /* pictures sent at most this fast (--inj), 0: not checked */
};

void PrintTo(const EncodeCase &c, std::ostream *os) { *os << c.name; }

/* Removes a test's folder whatever the test's outcome. */
struct FolderGuard {
    std::string path;
    ~FolderGuard() {
        if (system(("rm -rf " + path).c_str())) {
        }
    }
};

class AppEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(AppEncodeTest, DecodersReadTheReconstruction) {
    const EncodeCase &c = GetParam();
    char              dir[] = "/tmp/ryx_enc_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string d = dir;
    const FolderGuard guard{d};
    const uint32_t    w = 64, h = 64, frames = 6, fps = 25;
    std::vector<std::string> source;
    const std::string        pictures = make_pictures(w, h, c.depth, frames, &source);
    std::string              clip;
    if (c.y4m) {
        std::string y4m = "YUV4MPEG2 W64 H64 F25:1 Ip A1:1 C" + std::string(c.depth > 8 ? "420p10 XYSCSS=420P10" : "420jpeg") + "\n";
        for (const std::string &p : source)
            y4m += "FRAME\n" + p;
        clip = d + "/clip.y4m";
        write_file(clip, y4m);
    } else {
        clip = d + "/clip.yuv";
        write_file(clip, pictures);
    }
    /* Side files the options name as "@roi" and "@qp". */
    write_file(d + "/roi.txt", "0 -10\n2 12\n4 0\n");
    write_file(d + "/qp.txt", "20\n32\n44\n26\n38\n50\n");
    std::string extra = c.extra;
    for (const char *side : {"roi", "qp"})
        for (size_t at; (at = extra.find(std::string("@") + side)) != std::string::npos;)
            extra.replace(at, strlen(side) + 1, d + "/" + side + ".txt");
    const std::string out = d + "/" + c.output, recon = d + "/recon.yuv", err = d + "/err.txt";
    std::string       cmd = "timeout 60 " RYX_ENC_APP " --preset 10 -b " + out + " -o " + recon;
    cmd += c.piped ? " -i stdin" : " -i " + clip;
    if (!c.y4m)
        cmd += " -w 64 -h 64 --fps 25 --input-depth " + std::to_string(c.depth);
    cmd += " " + extra + " 2>" + err;
    if (c.piped)
        cmd = "cat " + clip + " | " + cmd;
    const int status = system(cmd.c_str());
    const std::string log = read_file(err);
    ASSERT_EQ(0, status) << cmd << "\n" << log;
    /* The progress line unless "--no-progress" (the last option of a case) silences it; the summary stays. */
    const bool quiet = extra.find("--no-progress") != std::string::npos;
    EXPECT_EQ(quiet, log.find("Encoding frame") == std::string::npos) << log;

    /* The source pictures the stream codes, in display order. */
    const uint32_t coded = c.count ? c.count : frames;
    std::string    expected_source;
    for (uint32_t i = 0; i < coded; ++i)
        expected_source += source[c.first + (c.looped ? i % c.looped : i)];
    const std::string rec = read_file(recon);
    ASSERT_EQ(expected_source.size(), rec.size()) << "the reconstruction holds every picture in display order";
    const bool obu = strstr(c.output, ".obu") != nullptr;
    const struct {
        const char *tool;
        std::string command;
    } decoders[] = {
        {"aomdec", "aomdec --rawvideo " + std::string(c.depth > 8 ? "--output-bit-depth=10 " : "") + "-o " + d +
                       "/aomdec.yuv " + out + " 2>/dev/null"},
        {"dav1d", "dav1d -q " + std::string(obu ? "--demuxer section5 " : "") + "-i " + out + " -o " + d +
                      "/dav1d.yuv 2>/dev/null"},
    };
    std::string decoded;
    for (const auto &dec : decoders) {
        ASSERT_EQ(0, system(dec.command.c_str())) << dec.command;
        decoded = read_file(d + "/" + dec.tool + ".yuv");
        EXPECT_TRUE(decoded == rec) << dec.tool << " decodes other pictures than the reconstruction";
    }

    /* "Encoded N frames in S s (F fps), B bytes, K kbit/s" and the PSNR line. */
    long long          n = 0;
    unsigned long long bytes = 0;
    double             s = 0, f = 0, kbps = 0;
    const size_t       at = log.find("Encoded ");
    ASSERT_NE(std::string::npos, at) << log;
    ASSERT_EQ(5, sscanf(log.c_str() + at, "Encoded %lld frames in %lf s (%lf fps), %llu bytes, %lf kbit/s", &n, &s, &f,
                        &bytes, &kbps))
        << log;
    EXPECT_EQ((long long)coded, n);
    if (c.max_fps > 0)
        EXPECT_LE(f, c.max_fps) << "the injector paces the pictures";
    const std::string stream    = read_file(out);
    const size_t      file_size = stream.size();
    EXPECT_EQ(obu ? file_size : file_size - 32 - 12 * coded, bytes) << "payload bytes of the stream";
    EXPECT_NEAR((double)bytes * 8 * fps / coded / 1000, kbps, 0.006);
    const std::string types = frame_types(stream, !obu);
    EXPECT_EQ(std::string::npos, types.find('?')) << types;
    EXPECT_EQ(c.keys, (uint32_t)std::count(types.begin(), types.end(), 'K')) << "frame types in coding order: " << types;
    if (!c.qindexes.empty())
        EXPECT_EQ(c.qindexes, ivf_base_q_indexes(stream)) << "the QP file's quantizers, 4 x qp";
    unsigned     psnr_frames = 0;
    double       y = 0, u = 0, v = 0;
    const size_t pat = log.find("Average PSNR");
    ASSERT_NE(std::string::npos, pat) << log;
    ASSERT_EQ(4, sscanf(log.c_str() + pat, "Average PSNR of %u frames: Y %lf dB, U %lf dB, V %lf dB", &psnr_frames, &y,
                        &u, &v));
    EXPECT_EQ(coded, psnr_frames);
    double expect[3] = {0, 0, 0};
    const size_t bps = c.depth > 8 ? 2 : 1, luma = (size_t)w * h, chroma = luma / 4, picture = (luma + 2 * chroma) * bps;
    for (uint32_t i = 0; i < coded && decoded.size() == expected_source.size(); ++i) {
        expect[0] += psnr(expected_source, decoded, i * picture, luma, c.depth);
        expect[1] += psnr(expected_source, decoded, i * picture + luma * bps, chroma, c.depth);
        expect[2] += psnr(expected_source, decoded, i * picture + (luma + chroma) * bps, chroma, c.depth);
    }
    EXPECT_NEAR(expect[0] / coded, y, 0.00006);
    EXPECT_NEAR(expect[1] / coded, u, 0.00006);
    EXPECT_NEAR(expect[2] / coded, v, 0.00006);
}

const EncodeCase kEncodeCases[] = {
    {"Raw8bitIvf", 8, false, "out.ivf", "", false, 0, 0, 0, 1, {}},
    {"Y4m10bitObu", 10, true, "out.obu", "", false, 0, 0, 0, 1, {}},
    {"Y4m8bitStdin", 8, true, "out.ivf", "--progress 2", true, 0, 0, 0, 1, {}},
    {"TwoPasses", 8, false, "out.ivf", "--passes 2 --rc 1 --tbr 200 --preset 8", false, 0, 0, 0, 1, {}},
    {"ForcedKeyFrame", 8, false, "out.obu", "--force-key-frames 3f --keyint 100", false, 0, 0, 0, 2, {}},
    {"SkipAndLimit", 8, false, "out.ivf", "--skip 1 -n 4", false, 1, 4, 0, 1, {}},
    {"Y4mSkipAndLimit", 10, true, "out.ivf", "--skip 2 -n 3 --no-progress", false, 2, 3, 0, 1, {}},
    {"LoopedBuffers", 8, false, "out.obu", "--nb 2 -n 7", false, 0, 7, 2, 1, {}},
    {"AllKeyFrames", 8, false, "out.ivf", "--keyint 1", false, 0, 0, 0, 6, {}},
    {"RoiMap", 8, false, "out.ivf", "--roi-map-file @roi", false, 0, 0, 0, 1, {}},
    {"QpFile", 10, true, "out.obu", "--rc 0 --use-q-file 1 --qpfile @qp", false, 0, 0, 0, 1, {}},
    /* Every picture its own temporal unit, so each unit's quantizer is its line of the file. */
    {"QpFileAllIntra", 8, false, "out.ivf", "--rc 0 --use-q-file 1 --qpfile @qp --keyint 1", false, 0, 0, 0, 6,
     {80, 128, 176, 104, 152, 200}},
    /* The fewest pooled reconstructions: the program must take them while it
     * waits for the last packets, or the encoder waits for it. */
    {"OneLevelOfParallelism", 8, false, "out.ivf", "--lp 1 -n 30 --nb 6", false, 0, 30, 6, 1, {}},
    /* Six pictures injected at 20 per second take at least five intervals. */
    {"InjectorPacing", 8, false, "out.ivf", "--inj 1 --inj-frm-rt 20", false, 0, 0, 0, 1, {}, 6.0 / 5 * 20},
};

INSTANTIATE_TEST_SUITE_P(RyxAv1EncApp, AppEncodeTest, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase> &i) { return std::string(i.param.name); });

} // namespace

namespace {

/* Two 64x64 channels in one process: clip<c>.yuv in a fresh folder (none
 * when `frames[c]` is 0, so that channel's input is missing), streams
 * `outputs`, reconstructions recon<c>.yuv. */
struct TwoChannelRun {
    std::string              d;
    std::vector<std::string> pictures[2];
    std::string              log;
    int                      status = -1;

    void run(const uint32_t frames[2], const char *const outputs[2]) {
        char dir[] = "/tmp/ryx_enc_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        d = dir;
        for (uint32_t c = 0; c < 2; ++c)
            if (frames[c])
                write_file(d + "/clip" + std::to_string(c) + ".yuv", make_pictures(64, 64, 8, frames[c], &pictures[c]));
        const std::string cmd = "timeout 60 " RYX_ENC_APP " --nch 2 --preset 10 10 -w 64 64 -h 64 64 --fps 25 25 -i " +
                                d + "/clip0.yuv " + d + "/clip1.yuv -b " + d + "/" + outputs[0] + " " + d + "/" +
                                outputs[1] + " -o " + d + "/recon0.yuv " + d + "/recon1.yuv 2>" + d + "/err.txt";
        status = system(cmd.c_str());
        log    = read_file(d + "/err.txt");
        ASSERT_TRUE(WIFEXITED(status)) << cmd << "\n" << log;
        status = WEXITSTATUS(status);
    }
    /* Channel c's summary names its frames and its stream decodes to its reconstruction. */
    void expect_channel(uint32_t c, const char *output, const std::string &summary) {
        EXPECT_NE(std::string::npos, log.find(summary)) << log;
        const std::string out = d + "/" + output, rec = read_file(d + "/recon" + std::to_string(c) + ".yuv");
        EXPECT_EQ(pictures[c].size() * pictures[c][0].size(), rec.size()) << "channel " << c + 1;
        ASSERT_EQ(0, system(("aomdec --rawvideo -o " + d + "/dec.yuv " + out + " 2>/dev/null").c_str())) << out;
        EXPECT_TRUE(read_file(d + "/dec.yuv") == rec) << "channel " << c + 1;
    }
    ~TwoChannelRun() {
        if (!d.empty() && system(("rm -rf " + d).c_str())) {
        }
    }
};

/* Runs two channels; `summaries[c]` empty means channel c must fail (and be
 * named), otherwise its summary must hold that text and its stream decode
 * to its reconstruction. */
void check_two_channels(const uint32_t frames[2], const char *const outputs[2], const std::string summaries[2]) {
    TwoChannelRun r;
    ASSERT_NO_FATAL_FAILURE(r.run(frames, outputs));
    const bool all_ok = !summaries[0].empty() && !summaries[1].empty();
    EXPECT_EQ(all_ok, r.status == 0) << "exit status " << r.status << "\n" << r.log;
    for (uint32_t c = 0; c < 2; ++c) {
        if (summaries[c].empty())
            EXPECT_NE(std::string::npos, r.log.find("clip" + std::to_string(c) + ".yuv"))
                << "the failure names the input: " << r.log;
        else
            r.expect_channel(c, outputs[c], summaries[c]);
    }
}

/* Two channels in one process, each with its own clip, stream and reconstruction. */
TEST(AppEncodeChannelsTest, EachChannelDecodesToItsReconstruction) {
    const uint32_t    frames[2]    = {4, 5};
    const char *const outputs[2]   = {"out0.ivf", "out1.obu"};
    const std::string summaries[2] = {"Channel 1:\nEncoded 4 frames", "Channel 2:\nEncoded 5 frames"};
    check_two_channels(frames, outputs, summaries);
}

/* A channel whose input cannot be opened fails the program's exit status;
 * the other channel still encodes a stream that decodes to its
 * reconstruction. */
TEST(AppEncodeChannelsTest, AFailedChannelFailsTheExitStatus) {
    const uint32_t    frames[2]    = {3, 0};
    const char *const outputs[2]   = {"out0.ivf", "out1.ivf"};
    const std::string summaries[2] = {"Encoded 3 frames", ""};
    check_two_channels(frames, outputs, summaries);
}

} // namespace
