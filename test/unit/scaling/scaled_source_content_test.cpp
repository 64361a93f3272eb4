/* A picture coded smaller than its input must code the input's content,
 * scaled: the whole picture shrunk, not its top-left corner. The decoders
 * reproduce whatever the encoder reconstructs, so the check is on content:
 * what libaom decodes is measured against an independent downscale of the
 * source (resize: decoded at the coded size) or against the source itself
 * (super-resolution: decoded at the input's size after the normative
 * upscaler), and against the top-left crop that a coder reading the
 * full-size input would code. The clip varies over the whole frame, so the
 * crop and the downscale differ clearly. */
#include <math.h>

#include <string>
#include <vector>

#include "common/definitions.h"
#include "support/intra_stream_fixture.h"
#include "support/stream_case.h"

namespace {

using namespace intra_stream;

/* Ramps across the whole frame in both directions (different in each plane),
 * a soft ripple and a slow pan: the top-left quarter holds a small part of
 * the range only. */
void ramps_with_ripple(Frame &f, uint32_t index) {
    const double max = (double)((1u << f.bit_depth) - 1);
    for (int p = 0; p < 3; ++p) {
        const double w = f.plane_width(p), h = f.plane_height(p), scale = p ? 2.0 : 1.0;
        for (uint32_t y = 0; y < f.plane_height(p); ++y)
            for (uint32_t x = 0; x < f.plane_width(p); ++x) {
                const double u = x / w, v = y / h;
                const double ramp = p == 0 ? 0.15 + 0.45 * u + 0.3 * v : p == 1 ? 0.25 + 0.5 * v : 0.7 - 0.45 * u;
                const double ripple = 0.04 * sin((x * scale + 0.75 * index) / 6.0) * cos((y * scale) / 9.0);
                f.at(p, x, y)       = (uint16_t)lround((ramp + ripple) * max);
            }
    }
}

/* 2x2 means of every plane (the input's sides are even). */
Frame halved(const Frame &f, bool width_only) {
    Frame out;
    out.resize(f.width / 2, width_only ? f.height : f.height / 2, f.bit_depth);
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < out.plane_height(p); ++y)
            for (uint32_t x = 0; x < out.plane_width(p); ++x) {
                const Frame   &s  = f;
                const uint32_t sw = s.plane_width(p), sh = s.plane_height(p);
                const uint32_t x0 = 2 * x < sw ? 2 * x : sw - 1, x1 = 2 * x + 1 < sw ? 2 * x + 1 : sw - 1;
                const uint32_t y0 = width_only ? y : (2 * y < sh ? 2 * y : sh - 1);
                const uint32_t y1 = width_only ? y : (2 * y + 1 < sh ? 2 * y + 1 : sh - 1);
                const auto     at = [&](uint32_t c, uint32_t r) { return (uint32_t)s.planes[p][(size_t)r * sw + c]; };
                out.at(p, x, y)   = (uint16_t)((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
            }
    return out;
}

/* The top-left area of f of the size of `like`. */
Frame top_left(const Frame &f, const Frame &like) {
    Frame out;
    out.resize(like.width, like.height, f.bit_depth);
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < out.plane_height(p); ++y)
            for (uint32_t x = 0; x < out.plane_width(p); ++x)
                out.at(p, x, y) = f.planes[p][(size_t)y * f.plane_width(p) + x];
    return out;
}

/* PSNR of a against b over all three planes (same sizes); -1 when the sizes differ. */
double psnr(const Frame &a, const Frame &b) {
    if (a.width != b.width || a.height != b.height || a.bit_depth != b.bit_depth)
        return -1.0;
    double   sse = 0;
    uint64_t n   = 0;
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < a.planes[p].size(); ++i) {
            const double d = (double)a.planes[p][i] - (double)b.planes[p][i];
            sse += d * d;
            ++n;
        }
    const double peak = (double)((1u << a.bit_depth) - 1);
    return sse == 0 ? 99.0 : 10.0 * log10(peak * peak * (double)n / sse);
}

struct Scaling {
    bool all_intra;
    bool superres; /* else resize */
};

using ContentCase = stream_case::StreamCase<Scaling>;

class ScaledSourceContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ScaledSourceContent, DecodedPicturesShowTheWholeInputScaled) {
    const ContentCase &c = GetParam();
    const Scaling      k = c.extra;
    const Settings     s = stream_case::settings_of(c, [k](UdRyxAv1EncConfiguration &cfg) {
        if (k.all_intra)
            all_intra(cfg);
        else
            cfg.pred_structure = 2;
        cfg.qp = 20;
        if (k.superres) {
            cfg.superres_mode     = SUPERRES_MODE_FIXED;
            cfg.superres_denom    = 16;
            cfg.superres_kf_denom = 16;
        } else {
            cfg.resize_mode     = RESIZE_MODE_FIXED;
            cfg.resize_denom    = 16;
            cfg.resize_kf_denom = 16;
        }
    });
    const Result r = encode(s);
    ASSERT_EQ(r.sources.size(), s.frames);
    ASSERT_EQ(r.recons.size(), s.frames);
    std::string              error;
    const std::vector<Frame> decoded = decode_libaom(r.packets, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(decoded.size(), s.frames);
    for (size_t i = 0; i < decoded.size(); ++i) {
        const Frame &src = r.sources[i], &dec = decoded[i];
        // Resize: the decoder outputs the coded size, half the input's; super-resolution: the input's size.
        const Frame  expected = k.superres ? src : halved(src, false);
        ASSERT_EQ(dec.width, expected.width) << "picture " << i;
        ASSERT_EQ(dec.height, expected.height) << "picture " << i;
        // The reconstruction the encoder kept is what the decoder shows, over the decoded size.
        EXPECT_EQ(psnr(top_left(r.recons[i], dec), dec), 99.0) << "picture " << i << ": decoded != reconstruction";
        const double whole = psnr(dec, expected);
        // What coding the full-size input's top-left corner gives: for super-resolution
        // its left half widened, for resize the quarter at the coded size.
        const Frame  corner = k.superres ? top_left(src, halved(src, true)) : top_left(src, dec);
        const double crop   = psnr(k.superres ? halved(dec, true) : dec, corner);
        EXPECT_GT(whole, 30.0) << "picture " << i << " against the scaled input (crop: " << crop << " dB)";
        EXPECT_GT(whole, crop + 10.0) << "picture " << i;
    }
}

const ContentCase kContentCases[] = {
    {"ResizeAllIntra", 128, 96, 8, 2, 10, ramps_with_ripple, nullptr, {true, false}},
    {"ResizeAllIntraBit10", 128, 96, 10, 2, 10, ramps_with_ripple, nullptr, {true, false}},
    {"ResizeRandomAccess", 128, 96, 8, 9, 10, ramps_with_ripple, nullptr, {false, false}},
    {"ResizeRandomAccessBit10", 128, 96, 10, 9, 10, ramps_with_ripple, nullptr, {false, false}},
    {"SuperresAllIntra", 128, 96, 8, 2, 10, ramps_with_ripple, nullptr, {true, true}},
    {"SuperresAllIntraBit10", 128, 96, 10, 2, 10, ramps_with_ripple, nullptr, {true, true}},
    {"SuperresRandomAccess", 128, 96, 8, 9, 10, ramps_with_ripple, nullptr, {false, true}},
    {"SuperresRandomAccessBit10", 128, 96, 10, 9, 10, ramps_with_ripple, nullptr, {false, true}},
    // A slower preset: more tools search against the source.
    {"ResizeRandomAccessPreset4", 128, 96, 8, 5, 4, ramps_with_ripple, nullptr, {false, false}},
    {"SuperresRandomAccessPreset4Bit10", 128, 96, 10, 5, 4, ramps_with_ripple, nullptr, {false, true}},
};

INSTANTIATE_TEST_SUITE_P(Scaled, ScaledSourceContent, ::testing::ValuesIn(kContentCases), stream_case::CaseName());

} // namespace
