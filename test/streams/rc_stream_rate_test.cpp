/* Rate control over whole inter streams: the rate each mode reaches on a
 * synthetic clip of 20 s at five pictures a second (a panned
 * texture, a moving object, and a scene change to much finer detail
 * half-way through, so that the control loop has to follow a step in
 * complexity) and on natural-looking clips at 30 pictures a second, with
 * several threads, and libaom decoding every packet to exactly the
 * reconstruction. The clips are long, so only digests of the
 * reconstructions are kept. */
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "rate_control/firstpass.h"
#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"
#include "support/natural_clip.h"

namespace {

using intra_stream::Frame;
using intra_stream::Result;
using intra_stream::Settings;

constexpr uint32_t kWidth = 640, kHeight = 360, kFps = 5;
// The rate bars: a quarter of the area at a quarter of the rates keeps the
// bits per sample, and with them the control loop's work, of the full size.
constexpr uint32_t kBarWidth = 320, kBarHeight = 180;
constexpr uint32_t kOneThread = 1, kThreads = 4;

uint32_t mix(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h          = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

/* Picture `index` of a clip whose scene changes at picture `cut`: before it
 * a coarse texture (4x4 cells) panned right and down, after it a finer and
 * stronger one (2x2 cells) panned the other way; a textured box crosses the
 * picture throughout, and every picture has a little noise of its own. */
void paint_clip(Frame &f, uint32_t index, uint32_t cut) {
    const bool     second = index >= cut;
    const uint32_t cell = second ? 2 : 4, amplitude = second ? 96 : 64, seed = second ? 7 : 3;
    const int32_t  dx = second ? -3 * (int32_t)(index - cut) : 2 * (int32_t)index;
    const int32_t  dy = second ? 2 * (int32_t)(index - cut) : (int32_t)index;
    const int32_t  box = (int32_t)f.width / 7;
    const int32_t  box_x = (int32_t)((index * 5) % (f.width - (uint32_t)box));
    const int32_t  box_y = (int32_t)f.height / 3 + (int32_t)((index * 2) % (f.height / 3));
    for (int p = 0; p < 3; ++p) {
        const int32_t sh = p ? 1 : 0;
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                // Source coordinates of the panned background, in luma samples.
                const int32_t  lx = ((int32_t)x << sh) + 4096 - dx, ly = ((int32_t)y << sh) + 4096 - dy;
                const bool     in_box = ((int32_t)x << sh) >= box_x && ((int32_t)x << sh) < box_x + box &&
                    ((int32_t)y << sh) >= box_y && ((int32_t)y << sh) < box_y + box;
                uint32_t v;
                if (in_box) {
                    const uint32_t bx = (uint32_t)(((int32_t)x << sh) - box_x), by = (uint32_t)(((int32_t)y << sh) - box_y);
                    v = (p ? 90u : 150u) + mix(bx / 4, by / 4, 11 + (uint32_t)p) % 64;
                } else {
                    const uint32_t n = mix((uint32_t)lx / cell, (uint32_t)ly / cell, seed + (uint32_t)p) % amplitude;
                    v = (p ? 100u : 50u) + ((uint32_t)(lx + ly) / 16) % 48 + (p ? n / 4 : n);
                }
                v += mix(x, y, 1000 + index) % 5; // a little noise of its own in every picture
                f.at(p, x, y) = (uint16_t)(v > 255 ? 255 : v);
            }
    }
}

Settings clip(uint32_t frames, int8_t preset, uint32_t width = kWidth, uint32_t height = kHeight) {
    Settings s;
    s.width       = width;
    s.height      = height;
    s.frames      = frames;
    s.preset      = preset;
    s.keep_frames = false;
    s.paint       = [frames](Frame &f, uint32_t index) { paint_clip(f, index, frames / 2); };
    return s;
}

void common(UdRyxAv1EncConfiguration &c, uint32_t fps = kFps, uint32_t threads = kThreads) {
    c.frame_rate_numerator   = fps;
    c.frame_rate_denominator = 1;
    c.level_of_parallelism   = threads;
}

/* libaom decodes every packet, each picture to exactly its reconstruction. */
void expect_libaom_decodes_to_recons(const Result &r, uint32_t frames) {
    ASSERT_TRUE(r.stall.empty());
    ASSERT_TRUE(r.eos);
    ASSERT_EQ(r.recon_digests.size(), frames);
    std::string error, mismatch;
    uint32_t    k = 0;
    intra_stream::decode_libaom_each(r.packets, &error, [&](Frame &&f) {
        if (mismatch.empty() && (k >= frames || intra_stream::digest(f) != r.recon_digests[k]))
            mismatch = "picture " + std::to_string(k) + " differs from its reconstruction";
        ++k;
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(mismatch, "");
    EXPECT_EQ(k, frames);
}

/* Bits per second of the whole stream at `fps` pictures per second. */
double rate_of(const Result &r, uint32_t frames, uint32_t fps = kFps) {
    uint64_t bytes = 0;
    for (const std::vector<uint8_t> &p : r.packets) bytes += p.size();
    return 8.0 * (double)bytes * fps / frames;
}

// Short low-delay CBR encodes of a small clip at 30 pictures per second:
// the rate follows the target (rate control sets up its model, qindex range
// and buffer for CBR too), and key pictures inside the stream (the intra
// period restarts the CBR order offsets) decode to the reconstruction in
// both decoders.
TEST(RcStreamCbr, ShortStreamsFollowTheTargetAndDecode) {
    struct Case {
        uint32_t target, frames;
        int32_t  intra_period;
        double   tolerance; // key pictures every 20 of 60 cost more than a short clip can recover
    } cases[] = {{80000, 90, -1, 0.2}, {150000, 90, -1, 0.2}, {100000, 60, 19, 0.3}};
    for (const Case &c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.target) + " intra period " + std::to_string(c.intra_period));
        Settings s    = clip(c.frames, 13, 160, 96);
        s.keep_frames = true;
        s.tweak       = [c](UdRyxAv1EncConfiguration &cfg) {
            cfg.frame_rate_numerator   = 30;
            cfg.frame_rate_denominator = 1;
            cfg.rate_control_mode      = 2;
            cfg.pred_structure         = 1;
            cfg.target_bit_rate        = c.target;
            if (c.intra_period >= 0)
                cfg.intra_period_length = c.intra_period;
        };
        const Result r    = intra_stream::encode_and_expect_decodes(s);
        const double rate = rate_of(r, c.frames, 30);
        EXPECT_NEAR(rate, c.target, c.tolerance * c.target) << "rate " << rate;
    }
}

/* The clip under a rate mode (CBR codes low delay) at a target; `stats`
 * feeds a final pass. */
struct RateClip {
    uint32_t frames;
    int8_t   preset;
    uint8_t  mode;
    uint32_t target;
    int32_t  pass                     = 0;
    const std::vector<uint8_t> *stats = nullptr;
    uint32_t fps = kFps, width = kBarWidth, height = kBarHeight, threads = kThreads;
    intra_stream::Painter paint = nullptr; // the clip above when unset
};
Settings rate_clip(const RateClip &k) {
    Settings s = clip(k.frames, k.preset, k.width, k.height);
    if (k.paint)
        s.paint = k.paint;
    s.tweak = [k](UdRyxAv1EncConfiguration &c) {
        const uint8_t                mode = k.mode;
        const uint32_t               target = k.target;
        const int32_t                pass   = k.pass;
        const std::vector<uint8_t> *stats  = k.stats;
        common(c, k.fps, k.threads);
        c.rate_control_mode = mode;
        if (mode == 2)
            c.pred_structure = 1;
        c.target_bit_rate = target;
        c.pass            = pass;
        if (stats) {
            c.rc_stats_buffer.data = const_cast<uint8_t *>(stats->data()); // the encoder reads a copy
            c.rc_stats_buffer.size = stats->size();
        }
    };
    return s;
}

/* Encodes; libaom decodes every packet to the reconstruction and the rate
 * is within `tolerance` of the target. */
Result expect_rate_near(const Settings &s, uint32_t target, double tolerance, uint32_t fps = kFps) {
    Result r = intra_stream::encode(s, 60000);
    expect_libaom_decodes_to_recons(r, s.frames);
    const double rate = rate_of(r, s.frames, fps);
    EXPECT_NEAR(rate, target, tolerance * target) << "rate " << rate;
    return r;
}

// One-pass CBR (low delay) over 20 s: the mean rate within 10 % of the
// target, through the scene change, at a low and a high rate. CBR comes down
// from the worst quality a mini-GOP at a time and a full buffer drops what is
// not spent, so the clip has 15 pictures a second (at five the start costs
// 11 % and 21 %).
void expect_cbr_meets_the_targets(std::initializer_list<uint32_t> targets, uint32_t width, uint32_t height,
                                  uint32_t threads) {
    constexpr uint32_t fps = 15;
    for (uint32_t target : targets) {
        SCOPED_TRACE("target " + std::to_string(target));
        RateClip k{20 * fps, 13, 2, target};
        k.fps     = fps;
        k.width   = width;
        k.height  = height;
        k.threads = threads;
        expect_rate_near(rate_clip(k), target, 0.10, fps);
    }
}

// A quarter of 500 kbit/s and 2 Mbit/s at a quarter of the full size (both
// land within 2 %; the tolerance is the rate bar's).
TEST(RcStreamRate, CbrMeetsTheTarget) {
    expect_cbr_meets_the_targets({125000u, 500000u}, kBarWidth, kBarHeight, kThreads);
}

// The same at the full size and rates with several threads (300 pictures
// twice). Disabled for ctest's per-test limit and the sanitizer builds (a
// minute or more optimised); scripts/test.sh runs it in the optimised build.
TEST(RcStreamRate, DISABLED_CbrMeetsTheTargetAtFullSize) {
    expect_cbr_meets_the_targets({500000u, 2000000u}, kWidth, kHeight, kThreads);
}

// The quarter-size CBR clip with several threads: every packet decodes to
// the reconstruction (the second key picture, picture 80, came out corrupt
// while the light first pass predicted through the regular inter prediction
// and kept another superblock's shape settings).
TEST(RcStreamRate, LongCbrStreamWithSeveralThreadsDecodes) {
    constexpr uint32_t fps = 15;
    RateClip           k{20 * fps, 13, 2, 125000};
    k.fps     = fps;
    k.threads = kThreads;
    const Result r = intra_stream::encode(rate_clip(k), 60000);
    expect_libaom_decodes_to_recons(r, k.frames);
}

// One-pass VBR (random access, look-ahead statistics) within 15 % of the
// target.
TEST(RcStreamRate, OnePassVbrMeetsTheTarget) {
    expect_rate_near(rate_clip(RateClip{20 * kFps, 13, 1, 250000}), 250000, 0.15);
}

/* The first pass's records of a clip (one per picture and the totals), as
 * the API hands them back. */
std::vector<uint8_t> first_pass_records(RateClip k) {
    std::vector<uint8_t> stats;
    k.preset       = 8; // above preset 8 a first pass codes at half size
    k.pass         = 1;
    Settings first = rate_clip(k);
    first.at_end   = [&stats](UdComponentHandle *h) {
        RyxAv1StatsBuffer info{};
        ASSERT_EQ(ryx_av1_enc_get_stream_info(h, RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &info), UD_ErrorNone);
        const uint8_t *b = static_cast<const uint8_t *>(info.data);
        stats.assign(b, b + info.size);
    };
    const Result a = intra_stream::encode(first, 60000);
    EXPECT_TRUE(a.stall.empty());
    EXPECT_EQ(stats.size(), (size_t)(k.frames + 1) * sizeof(FirstPassStats));
    return stats;
}

/* Two-pass VBR: the final pass (preset 13), fed the first pass's records,
 * decodes to its reconstruction within `tolerance` of the target. */
void expect_two_passes_meet_the_target(RateClip k, double tolerance) {
    const std::vector<uint8_t> stats = first_pass_records(k);
    ASSERT_FALSE(stats.empty());
    k.pass  = 2;
    k.stats = &stats;
    expect_rate_near(rate_clip(k), k.target, tolerance, k.fps);
}

// Two-pass VBR on the clip above within 10 % of the target. `full` codes the
// full size at 1 Mbit/s.
void expect_two_pass_meets_the_target(bool full) {
    RateClip k{20 * kFps, 13, 1, full ? 1000000u : 250000u};
    if (full) {
        k.width  = kWidth;
        k.height = kHeight;
    }
    expect_two_passes_meet_the_target(k, 0.10);
}

TEST(RcStreamRate, TwoPassVbrMeetsTheTarget) { expect_two_pass_meets_the_target(false); }

// The full size: the final pass landed 15 to 21 % above the target while
// rate control budgeted pictures before the sizes of those coded ahead of
// them came back.
TEST(RcStreamRate, TwoPassVbrMeetsTheTargetAtFullSize) { expect_two_pass_meets_the_target(true); }

/* The natural-looking clips at 30 pictures a second, at a quarter of
 * 640x360 and a quarter of the rates: one with a scene cut half-way through,
 * one that fades in. */
struct NaturalClip {
    const char *name;
    bool        cut;
};
const NaturalClip kNaturalClips[] = {{"scene cut", true}, {"fade-in", false}};

RateClip natural(const NaturalClip &n, uint32_t frames, uint32_t target) {
    RateClip k{frames, 13, 1, target};
    k.fps   = 30;
    k.paint = n.cut ? natural_clip::with_cut(frames) : natural_clip::with_fade();
    return k;
}

// One-pass VBR over 3 s of each natural clip within 15 % of the target
// (before, 35 to 38 % under it: the bounds did not widen until the stream
// was a third under target, and a key picture's unspent budget outlived the
// stream; the fade at 60 kbit/s 14 % under while the pictures of the
// last group shown before its first-coded picture went unbudgeted), with one
// thread the same stream as with several.
TEST(RcStreamRate, OnePassVbrMeetsTheTargetOnShortNaturalClips) {
    const struct {
        const NaturalClip &clip;
        uint32_t           target;
    } cases[] = {{kNaturalClips[0], 120000}, {kNaturalClips[1], 120000}, {kNaturalClips[1], 60000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.clip.name) + " at " + std::to_string(c.target));
        RateClip     k       = natural(c.clip, 90, c.target);
        const Result several = expect_rate_near(rate_clip(k), k.target, 0.15, k.fps);
        k.threads            = kOneThread;
        const Result one     = intra_stream::encode(rate_clip(k), 60000);
        EXPECT_EQ(intra_stream::packet_differences(one, several), "");
    }
}

// Two-pass VBR over 3 s of each natural clip within 15 % of the target, at
// a low and a high rate (at 250 kbit/s, 23 and 37 % over before: the first
// pass's coarse qindex skips each picture's own noise, which the finer
// qindex of the final pass codes, so the first group cost many times what
// its first-pass sizes foretold), with one thread the same stream as with
// several.
TEST(RcStreamRate, TwoPassVbrMeetsTheTargetOnShortNaturalClips) {
    for (const NaturalClip &n : kNaturalClips)
        for (uint32_t target : {120000u, 250000u}) {
            SCOPED_TRACE(std::string(n.name) + " at " + std::to_string(target));
            RateClip                   k     = natural(n, 90, target);
            const std::vector<uint8_t> stats = first_pass_records(k);
            ASSERT_FALSE(stats.empty());
            k.pass               = 2;
            k.stats              = &stats;
            const Result several = expect_rate_near(rate_clip(k), k.target, 0.15, k.fps);
            k.threads            = kOneThread;
            EXPECT_EQ(intra_stream::packet_differences(intra_stream::encode(rate_clip(k), 60000), several), "");
        }
}

// 10 s of each natural clip: one-pass VBR within 10 % of the target at two
// rates (before, 15 to 36 % under), two-pass VBR within 5 % at a low and a
// high rate (the fade at 250 kbit/s: 6.5 % over before, while a deficit
// could take at most half of a picture's target); and two passes within 5 %
// on a clip whose rate hardly answers the quantizer (a box of new noise in
// every picture: 20 % under before). Disabled for ctest's per-test limit and
// the sanitizer builds; scripts/test.sh runs it optimised.
TEST(RcStreamRate, DISABLED_VbrMeetsTheTargetOnNaturalClips) {
    constexpr uint32_t frames = 300;
    for (const NaturalClip &n : kNaturalClips) {
        SCOPED_TRACE(n.name);
        for (uint32_t target : {120000u, 250000u}) {
            SCOPED_TRACE("one pass at " + std::to_string(target));
            expect_rate_near(rate_clip(natural(n, frames, target)), target, 0.10, 30);
        }
        for (uint32_t target : {60000u, 250000u}) {
            SCOPED_TRACE("two passes at " + std::to_string(target));
            expect_two_passes_meet_the_target(natural(n, frames, target), 0.05);
        }
    }
    SCOPED_TRACE("noise box, two passes");
    RateClip k = natural(kNaturalClips[0], frames, 120000);
    k.paint    = intra_stream::textured;
    expect_two_passes_meet_the_target(k, 0.05);
}

Settings crf_clip(uint32_t frames, uint32_t crf, uint32_t mbr) {
    Settings s = clip(frames, 13);
    s.tweak    = [crf, mbr](UdRyxAv1EncConfiguration &c) {
        common(c);
        ASSERT_EQ(ryx_av1_enc_parse_parameter(&c, "crf", std::to_string(crf).c_str()), UD_ErrorNone);
        if (mbr)
            ASSERT_EQ(ryx_av1_enc_parse_parameter(&c, "mbr", std::to_string(mbr).c_str()), UD_ErrorNone);
    };
    return s;
}

// CRF with look-ahead (random access, TPL): each higher crf gives a smaller
// stream.
TEST(RcStreamRate, CrfStreamsShrinkAsCrfRises) {
    const uint32_t frames = 3 * kFps;
    double         previous = 0;
    for (uint32_t crf : {20u, 30u, 40u, 50u, 60u}) {
        SCOPED_TRACE("crf " + std::to_string(crf));
        const Result r = intra_stream::encode(crf_clip(frames, crf, 0), 60000);
        expect_libaom_decodes_to_recons(r, frames);
        const double rate = rate_of(r, frames);
        if (previous > 0)
            EXPECT_LT(rate, previous);
        previous = rate;
    }
}

// Capped CRF: with "mbr" at half the rate the uncapped stream takes, the
// capped stream stays at most "mbr" x (1 + "mbr-overshoot-pct" / 100).
TEST(RcStreamRate, CappedCrfStaysUnderTheMaximumRate) {
    const uint32_t frames = 10 * kFps, crf = 30;
    const Result   uncapped = intra_stream::encode(crf_clip(frames, crf, 0), 60000);
    expect_libaom_decodes_to_recons(uncapped, frames);
    const double   uncapped_rate = rate_of(uncapped, frames);
    const uint32_t mbr           = (uint32_t)(uncapped_rate / 2 / 1000); // kbit/s
    Settings                 s = crf_clip(frames, crf, mbr);
    const Result             r = intra_stream::encode(s, 60000);
    UdRyxAv1EncConfiguration applied{};
    UdComponentHandle       *h = intra_stream::open_encoder(s, &applied);
    ASSERT_NE(h, nullptr);
    ryx_av1_enc_deinit(h);
    ryx_av1_enc_deinit_handle(h);
    expect_libaom_decodes_to_recons(r, frames);
    const double rate  = rate_of(r, frames);
    const double limit = mbr * 1000.0 * (1 + applied.mbr_overshoot_pct / 100.0);
    EXPECT_LE(rate, limit) << "uncapped " << uncapped_rate << ", maximum " << mbr * 1000 << ", overshoot "
                           << applied.mbr_overshoot_pct << " %";
}

} // namespace

