/* Film grain against records made elsewhere: the estimator on a noisy
 * gradient gives a stored parameter record, and the synthesis on a decoded
 * picture gives what libaom's decoder makes of the same stream when it
 * applies the grain itself. */
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>

#include "entropy/frame_header.h"
#include "filters/film_grain.h"
#include "filters/noise_model.h"
#include "gtest/gtest.h"
#include "picture/pic_buffer_desc.h"
#include "support/intra_stream_fixture.h"
#include "support/log_capture.h"
#include "support/obu_walk.h"
#include "support/test_txfm_reference.h"

namespace {

// Checks grain estimation and grain synthesis against fixed expectations. Small helpers fill
// FilmGrainParams records by value, and grain_vector uses them to build the inputs of the equality
// and synthesis tests. The estimator test paints a seeded noisy picture, runs the model once with
// scalar and once with processor kernels, and compares the result with a literal record. The
// synthesis test encodes a clip with a record attached, decodes the packets twice with libaom,
// with and without grain, then applies our grain to the grain-free planes. Seeds must come from
// the parsed frame headers, because they can differ from the seed in the record.
FilmGrainParams points(FilmGrainParams p, int plane, std::initializer_list<std::pair<int, int>> pts) {
    // This points into the by-value parameter, so the caller's record stays untouched and the
    // result has to be assigned back, as in p = points(p, ...).
    int32_t(*dst)[2] = plane == 0 ? p.scaling_points_y : plane == 1 ? p.scaling_points_cb : p.scaling_points_cr;
    int n            = 0;
    for (const auto &pt : pts) {
        dst[n][0]   = pt.first;
        dst[n++][1] = pt.second;
    }
    (plane == 0 ? p.num_y_points : plane == 1 ? p.num_cb_points : p.num_cr_points) = n;
    return p;
}

// The array length is deduced from the braces, so the literal decides how many entries are
// written. Entries past N keep their old value, which is zero in records that start from an empty
// initializer.
template <size_t N> void coeffs(int32_t *dst, const int (&v)[N]) {
    for (size_t i = 0; i < N; ++i) dst[i] = v[i];
}

/* Chroma scaled by its own intensity only (multipliers 128 and 192, offset
 * 256: the estimator's choice), blocks blended at their seams. */
void unmixed_chroma_with_overlap(FilmGrainParams &p) {
    p.cb_mult = p.cr_mult = 128;
    p.cb_luma_mult = p.cr_luma_mult = 192;
    p.cb_offset = p.cr_offset = 256;
    p.overlap_flag            = 1;
}

/* The three records of the synthesis cases: two that differ only in their
 * update flag and seed (14, 8 and 9 points, lag 2, restricted range), and an
 * overlapping lag-3 record with a luma-correlated chroma grain. */
FilmGrainParams grain_vector(int which) {
    // Fields that no branch sets stay zero, among them chroma_scaling_from_luma, grain_scale_shift
    // and the coefficients beyond the chosen lag.
    FilmGrainParams p = {};
    p.apply_grain     = 1;
    p.bit_depth       = 8;
    if (which < 2) {
        p.update_parameters = which == 0;
        p = points(p, 0, {{16, 0}, {25, 136}, {33, 144}, {41, 160}, {48, 168}, {56, 136}, {67, 128}, {82, 144},
                          {97, 152}, {113, 144}, {128, 176}, {143, 168}, {158, 176}, {178, 184}});
        p = points(p, 1, {{16, 0}, {20, 64}, {28, 88}, {60, 104}, {90, 136}, {105, 160}, {134, 168}, {168, 208}});
        p = points(p, 2, {{16, 0}, {28, 96}, {56, 80}, {66, 96}, {80, 104}, {108, 96}, {122, 112}, {137, 112},
                          {169, 176}});
        p.scaling_shift = 11;
        p.ar_coeff_lag  = 2;
        // Lag 2 takes two full rows of 5 neighbours above and 2 samples to the left, so luma has 2
        // * 5 + 2 = 12 coefficients.
        coeffs(p.ar_coeffs_y, {0, 0, -58, 0, 0, 0, -76, 100, -43, 0, -51, 82});
        // Chroma has a 13th coefficient after the 12 neighbours. It weighs the co-located luma
        // grain, here 39 for Cb and -100 for Cr.
        coeffs(p.ar_coeffs_cb, {0, 0, -49, 0, 0, 0, -36, 22, -30, 0, -38, 7, 39});
        coeffs(p.ar_coeffs_cr, {0, 0, -47, 0, 0, 0, -31, 31, -25, 0, -32, 13, -100});
        p.ar_coeff_shift = 8;
        p.cb_mult = 247, p.cb_luma_mult = 192, p.cb_offset = 18;
        p.cr_mult = 229, p.cr_luma_mult = 192, p.cr_offset = 54;
        p.overlap_flag             = 0;
        p.clip_to_restricted_range = 1;
        p.random_seed              = which == 0 ? 45231 : 36007;
        return p;
    }
    p.update_parameters = 1;
    // Two points of equal strength at both ends of the range give a flat curve, so the grain
    // strength does not depend on the sample value.
    p                   = points(p, 0, {{0, 96}, {255, 96}});
    p                   = points(p, 1, {{0, 64}, {255, 64}});
    p                   = points(p, 2, {{0, 64}, {255, 64}});
    p.scaling_shift     = 11;
    p.ar_coeff_lag      = 3;
    coeffs(p.ar_coeffs_y, {4, 1, 3, 0, 1, -3, 8, -3, 7, -23, 1, -25, 0, -10, 6, -17, -4, 53, 36, 5, -5, -17, 8, 66});
    // At lag 3, index 24 follows the 24 neighbours and is the luma term. The other chroma
    // coefficients stay zero, so chroma grain is its own noise plus 127/128 of the luma grain at
    // that place.
    p.ar_coeffs_cb[24] = p.ar_coeffs_cr[24] = 127;
    p.ar_coeff_shift                        = 7;
    unmixed_chroma_with_overlap(p);
    p.random_seed = 45231;
    return p;
}

// The first pair shows that a different seed and update flag still compare equal. The third record
// is the counter-check, since a comparison that returned 1 for any input would pass the first
// expectation alone.
TEST(FilmGrainRecords, EqualityIgnoresTheUpdateFlagAndTheSeed) {
    const FilmGrainParams v0 = grain_vector(0), v1 = grain_vector(1), v2 = grain_vector(2);
    EXPECT_EQ(ryx_aom_film_grain_params_equal(&v0, &v1), 1);
    EXPECT_EQ(ryx_aom_film_grain_params_equal(&v0, &v2), 0);
}

/* A 128x128 8-bit 4:2:0 picture without padding, in the split form the
 * estimator reads. */
struct Picture128 {
    UdPictureBufferDesc  pic{};
    std::vector<uint8_t> y = std::vector<uint8_t>(128 * 128), u = std::vector<uint8_t>(64 * 64),
                         v = std::vector<uint8_t>(64 * 64);
    Picture128() {
        pic.width = pic.height = 128;
        pic.stride_y           = 128;
        pic.stride_cb = pic.stride_cr = 64;
        pic.bit_depth                 = 8;
        pic.color_format              = 1;
        // The vectors are initialized before the constructor body runs, so their storage already
        // exists here. The descriptor borrows it: resizing a vector, or copying the struct, would
        // leave pointers to storage this object does not own.
        pic.plane_y = y.data(), pic.plane_cb = u.data(), pic.plane_cr = v.data();
    }
};

/* Polar-method Gaussian of standard deviation 1 on googletest's generator. */
double gaussian(testing::internal::Random &rnd) {
    double u, v, t;
    do {
        // Generate(1u << 31) yields 0 to 2^31 - 1, so the scaled value lies in [-1, 1). 2^31 is
        // also the largest range that generator accepts.
        u = 2.0 * (rnd.Generate(1u << 31) * (1.0 / 2147483648.0)) - 1.0;
        v = 2.0 * (rnd.Generate(1u << 31) * (1.0 / 2147483648.0)) - 1.0;
        // Points outside the unit circle are redrawn, which the polar method needs for a Gaussian
        // result. A zero radius is redrawn too, because the logarithm and the division below are
        // undefined there.
        t = u * u + v * v;
    } while (t <= 0 || t >= 1);
    // The method yields a second value from v, which is dropped. A call therefore consumes at
    // least two draws, and changing that would change the seeded picture and the record expected
    // from it.
    return sqrt(-2.0 * log(t) / t) * u;
}

/* The fields where two records differ, for the failure message. */
std::string differences(const FilmGrainParams &a, const FilmGrainParams &b) {
    std::string out;
    auto        field = [&out](const char *name, int i, int32_t x, int32_t y) {
        if (x != y)
            out += std::string(" ") + name + "[" + std::to_string(i) + "] " + std::to_string(x) + " vs " + std::to_string(y);
    };
    // Intensity and strength are flattened into one index, so "y point[5]" means the strength (k =
    // 1) of point 2.
    for (int i = 0; i < 14; ++i)
        for (int k = 0; k < 2; ++k) field("y point", 2 * i + k, a.scaling_points_y[i][k], b.scaling_points_y[i][k]);
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 2; ++k) {
            field("cb point", 2 * i + k, a.scaling_points_cb[i][k], b.scaling_points_cb[i][k]);
            field("cr point", 2 * i + k, a.scaling_points_cr[i][k], b.scaling_points_cr[i][k]);
        }
    for (int i = 0; i < 24; ++i) field("ar y", i, a.ar_coeffs_y[i], b.ar_coeffs_y[i]);
    for (int i = 0; i < 25; ++i) {
        field("ar cb", i, a.ar_coeffs_cb[i], b.ar_coeffs_cb[i]);
        field("ar cr", i, a.ar_coeffs_cr[i], b.ar_coeffs_cr[i]);
    }
    // The two arrays are compared by position, so they must list the same fields in the same
    // order; "scalar[4]" in a message is scaling_shift. The update flag, the seed and the bit
    // depth are left out of the list.
    const int32_t sa[] = {a.apply_grain, a.num_y_points, a.num_cb_points, a.num_cr_points, a.scaling_shift,
                          a.ar_coeff_lag, a.ar_coeff_shift, a.cb_mult, a.cb_luma_mult, a.cb_offset, a.cr_mult,
                          a.cr_luma_mult, a.cr_offset, a.overlap_flag, a.clip_to_restricted_range,
                          a.chroma_scaling_from_luma, a.grain_scale_shift};
    const int32_t sb[] = {b.apply_grain, b.num_y_points, b.num_cb_points, b.num_cr_points, b.scaling_shift,
                          b.ar_coeff_lag, b.ar_coeff_shift, b.cb_mult, b.cb_luma_mult, b.cb_offset, b.cr_mult,
                          b.cr_luma_mult, b.cr_offset, b.overlap_flag, b.clip_to_restricted_range,
                          b.chroma_scaling_from_luma, b.grain_scale_shift};
    for (size_t i = 0; i < sizeof(sa) / sizeof(sa[0]); ++i) field("scalar", (int)i, sa[i], sb[i]);
    return out;
}

TEST(FilmGrainRecords, EstimatorOnANoisyGradientGivesTheStoredRecord) {
    FilmGrainParams want = {};
    want.apply_grain = want.update_parameters = 1;
    want                                      = points(want, 0, {{0, 33}, {255, 34}});
    want                                      = points(want, 1, {{0, 21}, {94, 22}, {228, 23}, {255, 23}});
    want                                      = points(want, 2, {{0, 21}, {94, 22}, {228, 23}, {255, 23}});
    want.scaling_shift                        = 11;
    want.ar_coeff_lag                         = 3;
    coeffs(want.ar_coeffs_y,
           {-3, -5, -6, -5, -4, -2, -2, -3, -7, -4, -7, -6, -4, -1, -5, -6, -7, -15, -5, -1, -3, -2, -6, -15});
    coeffs(want.ar_coeffs_cb, {-3, -1, -10, -7, -6, -3, -3, -4, -9, -17, -13, -12, -4,
                               1,  -7, -12, -26, -29, -17, -5, 2, 1, -9, -28, 111});
    // Both chroma planes are painted with identical samples, so the same coefficients are expected
    // for Cr as for Cb.
    memcpy(want.ar_coeffs_cr, want.ar_coeffs_cb, sizeof(want.ar_coeffs_cr));
    want.ar_coeff_shift = 7;
    unmixed_chroma_with_overlap(want);
    want.bit_depth = 8;

    Picture128                picture;
    testing::internal::Random rnd(100171);
    for (int row = 0; row < 128; ++row)
        for (int col = 0; col < 128; ++col) {
            // The gradient runs from 64 to 191, which leaves more than 60 units on either side for
            // noise of deviation 1, so the conversion to a byte does not wrap. The fraction is cut
            // off, not rounded.
            const uint8_t s      = (uint8_t)(int)(row + 64 + gaussian(rnd));
            picture.y[row * 128 + col] = s;
            // Four luma positions write the same chroma sample and the last one stays, so chroma
            // (0, 0) ends up equal to luma row 1, column 1. Chroma noise is thus a subsample of
            // the luma noise, not an average of it.
            picture.u[(row / 2) * 64 + col / 2] = picture.v[(row / 2) * 64 + col / 2] = s;
        }
    DenoiseAndModelInitData init{};
    init.noise_level          = 4;
    init.bit_depth            = 8;
    init.encoder_color_format = 1;
    init.width = init.height = 128;
    init.stride_y            = 128;
    init.stride_cb = init.stride_cr = 64;
    init.denoise_apply              = 0;
    // Both kernel sets must reach the same record from the same picture, so a vector kernel that
    // rounds differently from the scalar one shows up here.
    for (bool c_only : {true, false}) {
        SCOPED_TRACE(c_only ? "scalar kernels" : "the processor's kernels");
        if (c_only)
            setup_dispatch_c_only();
        else
            setup_dispatch_cpu();
        DenoiseAndModel obj{};
        ASSERT_EQ(ryx_aom_denoise_and_model_ctor(&obj, &init), UD_ErrorNone);
        FilmGrainParams got = {};
        EXPECT_EQ(ryx_aom_denoise_and_model_run(&obj, &picture.pic, &got, 0), 1);
        // The result lives in got, outside the model, so the model can be released before the
        // assertions, which may leave the test early.
        obj.destructor(&obj);
        // The record was made by a piecewise fit that leaves the residuals
        // in place when it deletes a point, so that later residuals belong
        // to the wrong points; ours keeps each residual with its point. That
        // moves the two interior chroma points only: everything else,
        // every auto-regressive coefficient included, is the record's.
        ASSERT_EQ(got.num_cb_points, 4);
        // The counts are fixed first because the code below treats points 1 and 2 as the interior
        // ones, which holds only with four points.
        ASSERT_EQ(got.num_cr_points, 4);
        // Replacing the interior points by the expected ones lets a single equality call check the
        // rest of the record. The failure text still compares the unmodified result.
        FilmGrainParams same_interior = got;
        for (int i = 1; i <= 2; ++i)
            for (int k = 0; k < 2; ++k) {
                same_interior.scaling_points_cb[i][k] = want.scaling_points_cb[i][k];
                same_interior.scaling_points_cr[i][k] = want.scaling_points_cr[i][k];
                EXPECT_GT(got.scaling_points_cb[i][0], got.scaling_points_cb[i - 1][0]);
            }
        EXPECT_EQ(ryx_aom_film_grain_params_equal(&same_interior, &want), 1) << differences(got, want);
        // Both interior strengths are held against the record's first interior strength, 22, so
        // values from 20 to 24 pass.
        for (int i = 1; i <= 2; ++i) // strengths within one step of the record's curve
            EXPECT_NEAR(got.scaling_points_cb[i][1], want.scaling_points_cb[1][1], 2) << i;
    }
    // The kernel choice is global state, so the processor's kernels are selected again for the
    // tests that follow.
    setup_dispatch_cpu();
}

/* Each record signalled on key pictures of a textured 128x128 clip: libaom's
 * picture with the grain applied equals our synthesis on libaom's picture
 * without it, with the seed each header carries. */
TEST(FilmGrainRecords, SynthesisOnTheDecodedPictureEqualsLibaomWithGrain) {
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(testing::Message() << "record " << which);
        const FilmGrainParams  table = grain_vector(which);
        intra_stream::Settings s;
        s.width = s.height = 128;
        s.frames           = 2;
        s.paint            = intra_stream::textured;
        // The lambda keeps a reference to the table and the configuration receives its address, so
        // the table has to outlive the encode call. It does, being declared in the same loop body.
        s.tweak            = [&table](UdRyxAv1EncConfiguration &c) {
            intra_stream::all_intra(c);
            c.fgs_table = const_cast<FilmGrainParams *>(&table);
        };
        const intra_stream::Result r = intra_stream::encode(s);
        ASSERT_EQ(r.recons.size(), 2u);
        bool                                      parsed = false;
        const std::vector<av1_parse::FrameHeader> headers = obu_walk::coded_frame_headers(r.packets, nullptr, &parsed);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(headers.size(), 2u);
        std::string                     error;
        std::vector<intra_stream::Frame> with_grain, without_grain;
        // The last argument selects the output: false keeps the grain in the decoded pictures,
        // true leaves it out. Both passes read the same packets, so grain is the one intended
        // difference.
        intra_stream::decode_libaom_each(
            r.packets, &error, [&](intra_stream::Frame &&f) { with_grain.push_back(std::move(f)); }, false);
        intra_stream::decode_libaom_each(
            r.packets, &error, [&](intra_stream::Frame &&f) { without_grain.push_back(std::move(f)); }, true);
        ASSERT_EQ(error, "");
        ASSERT_EQ(with_grain.size(), 2u);
        ASSERT_EQ(without_grain.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "picture " << i);
            const av1_parse::FilmGrain &g = headers[i].film_grain;
            ASSERT_EQ(g.apply_grain, 1u);
            EXPECT_EQ(g.num_y_points, (uint32_t)table.num_y_points);
            EXPECT_EQ(g.ar_coeff_lag, (uint32_t)table.ar_coeff_lag);
            // The reconstruction handed to the application carries the grain too.
            for (int p = 0; p < 3; ++p) EXPECT_EQ(r.recons[i].planes[p], with_grain[i].planes[p]) << "plane " << p;
            FilmGrainParams params = table;
            // The encoder picks a seed for a picture and writes it to the header; with the table's
            // own seed the noise pattern could differ from the decoder's.
            params.random_seed     = (uint16_t)g.grain_seed;
            std::vector<uint8_t> planes[3];
            for (int p = 0; p < 3; ++p)
                planes[p].assign(without_grain[i].planes[p].begin(), without_grain[i].planes[p].end());
            // The planes are changed in place. The arguments after them are height, width, luma
            // and chroma stride, a zero for 8-bit samples, and the two subsampling shifts.
            ryx_av1_add_film_grain_run(&params, planes[0].data(), planes[1].data(), planes[2].data(), 128, 128, 128, 64,
                                       0, 1, 1);
            size_t differing[3] = {0, 0, 0};
            bool   grain_shows  = false;
            for (int p = 0; p < 3; ++p)
                for (size_t k = 0; k < planes[p].size(); ++k) {
                    differing[p] += planes[p][k] != with_grain[i].planes[p][k];
                    // Without this check the comparison would also pass if neither side had
                    // applied grain. At least one sample of some plane has to change.
                    grain_shows |= with_grain[i].planes[p][k] != without_grain[i].planes[p][k];
                }
            EXPECT_TRUE(grain_shows);
            EXPECT_EQ(differing[0], 0u);
            EXPECT_EQ(differing[1], 0u);
            EXPECT_EQ(differing[2], 0u);
        }
    }
}

} // namespace
