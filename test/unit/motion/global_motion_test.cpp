/* Global-motion estimation: model conversion and costs, the estimation of a
 * reference's model from corners, the picture-level driver and the
 * temporal-filter window's pre-processor. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "motion/global_motion.h"
#include "motion/me_candidates.h"
#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "dsp/rtcd.h"
#include "support/test_buffer_utils.h"
#include "prediction/warped_motion.h"

namespace {

/* An 8-bit luma picture without padding. */
struct Plane {
    std::vector<uint8_t> data;
    UdPictureBufferDesc  desc{};
    Plane(int w, int h) : data((size_t)w * h) {
        desc.plane_y  = data.data();
        desc.stride_y = (uint16_t)w;
        desc.width = desc.max_width = (uint16_t)w;
        desc.height = desc.max_height = (uint16_t)h;
        desc.bit_depth                = 8;
    }
};

/* A texture of random 8x8 cells with edges two samples wide, defined at any
 * real position, so that a warped copy can be sampled exactly. */
class Texture {
  public:
    explicit Texture(int cells) : n_(cells), v_((size_t)cells * cells) {
        for (auto &x : v_) x = (double)(ryx_test_rand() & 255);
    }
    double at(double x, double y) const {
        auto axis = [](double t, int &i0) {
            const double c = t / 8.0, f = c - floor(c);
            i0             = (int)floor(c);
            return fmin(fmax((f - 0.5) * 4.0 + 0.5, 0.0), 1.0);
        };
        int          ix, iy;
        const double fx = axis(x + 4, ix), fy = axis(y + 4, iy);
        auto         cell = [&](int i, int j) {
            i = i < 0 ? 0 : i >= n_ ? n_ - 1 : i, j = j < 0 ? 0 : j >= n_ ? n_ - 1 : j;
            return v_[(size_t)j * n_ + i];
        };
        return (cell(ix - 1, iy - 1) * (1 - fx) + cell(ix, iy - 1) * fx) * (1 - fy) +
               (cell(ix - 1, iy) * (1 - fx) + cell(ix, iy) * fx) * fy;
    }

  private:
    int                 n_;
    std::vector<double> v_;
};

struct Affine {
    double tx, ty, m2, m3, m4, m5; // current (x, y) -> reference (m2 x + m3 y + tx, m4 x + m5 y + ty)
};

/* cur(x, y) = f(x, y); ref(M(x, y)) = cur(x, y), so ref(u) = f(M^-1(u)). */
void render_pair(const Texture &f, const Affine &m, Plane &cur, Plane &ref) {
    const int    w = cur.desc.width, h = cur.desc.height;
    const double det = m.m2 * m.m5 - m.m3 * m.m4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            cur.data[(size_t)y * w + x] = (uint8_t)lround(f.at(x, y));
            const double u = x - m.tx, v = y - m.ty;
            const double sx = (m.m5 * u - m.m3 * v) / det, sy = (-m.m4 * u + m.m2 * v) / det;
            ref.data[(size_t)y * w + x] = (uint8_t)lround(f.at(sx, sy));
        }
}

class GlobalMotion : public ::testing::Test {
  protected:
    void SetUp() override {
        setup_common_dsp_rtcd(0), setup_aom_dsp_rtcd(0);
        ppcs_.reset(new PictureParentControlSet());
        memset(ppcs_.get(), 0, sizeof(PictureParentControlSet));
        GmEstimationControls &c = ppcs_->gm.gm_ctrls;
        c.enabled               = 1;
        c.first_model           = TRANSLATION;
        c.last_model            = AFFINE;
        c.refine_steps          = 5;
        c.corner_quarters       = 4;
        c.match_window          = 7;
        c.correspondence_source = GM_CORR_FAST_CORNERS;
    }
    WarpedMotionParams estimate(const Plane &cur, const Plane &ref) {
        std::vector<int32_t> corners(2 * GM_MAX_CORNERS);
        const int32_t        n = detect_corners(cur.data.data(), cur.desc.width, cur.desc.height, cur.desc.stride_y,
                                                corners.data(), GM_MAX_CORNERS);
        WarpedMotionParams   wm;
        estimate_reference_gm(ppcs_.get(), corners.data(), n, &cur.desc, &ref.desc, 1, 0, &wm, 1, 0, 0);
        return wm;
    }
    std::unique_ptr<PictureParentControlSet> ppcs_;
};

TEST_F(GlobalMotion, KnownModelsAreFound) {
    const double kPi = 3.14159265358979323846;
    const double a = 1.01 * cos(2 * kPi / 180), b = 1.01 * sin(2 * kPi / 180);
    struct Case {
        const char        *name;
        TransformationType type;
        Affine             m;
    };
    const Case cases[] = {
        {"translation", TRANSLATION, {3.5, -2.25, 1, 0, 0, 1}},
        {"rotation-zoom", ROTZOOM, {160 - a * 160 - b * 120 + 1.5, 120 + b * 160 - a * 120, a, b, -b, a}},
        {"affine", AFFINE, {-2, 3, 1.04, 0.03, 0, 0.96}},
    };
    const Texture f(48);
    for (const Case &c : cases) {
        Plane cur(320, 240), ref(320, 240);
        render_pair(f, c.m, cur, ref);
        const WarpedMotionParams wm = estimate(cur, ref);
        ASSERT_EQ(wm.wmtype, c.type) << c.name;
        EXPECT_NEAR(wm.wmmat[0] / 65536.0, c.m.tx, 1.0) << c.name;
        EXPECT_NEAR(wm.wmmat[1] / 65536.0, c.m.ty, 1.0) << c.name;
        const double m[4] = {c.m.m2, c.m.m3, c.m.m4, c.m.m5};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(wm.wmmat[2 + k] / 65536.0, m[k], 0.01) << c.name << " term " << k;
    }
}

TEST_F(GlobalMotion, StillOrFlatPicturesStayIdentity) {
    const Texture f(48);
    Plane         cur(320, 240), ref(320, 240);
    render_pair(f, {0, 0, 1, 0, 0, 1}, cur, ref);
    EXPECT_EQ(estimate(cur, ref).wmtype, IDENTITY) << "identical pictures";
    // Untextured pictures of different levels: no corners, no model.
    std::fill(cur.data.begin(), cur.data.end(), 90);
    std::fill(ref.data.begin(), ref.data.end(), 100);
    const WarpedMotionParams wm = estimate(cur, ref);
    EXPECT_EQ(wm.wmtype, IDENTITY);
    EXPECT_EQ(wm.wmmat[2], 65536);
}

TEST(GlobalMotionModel, Conversion) {
    struct Case {
        double             p[6];
        int32_t            expected[6];
        TransformationType type;
    };
    const Case cases[] = {
        {{70, -70, 1, 0, 0, 1}, {4194304, -4194304, 65536, 0, 0, 65536}, TRANSLATION}, // 4480 clamps to 4096
        {{0.5, 0, 1, 0, 0, 1}, {32768, 0, 65536, 0, 0, 65536}, TRANSLATION},
        {{0, 0, 1, 0, 0, 1}, {0, 0, 65536, 0, 0, 65536}, IDENTITY},
        {{0, 0, 1.0625, 0.03125, -0.03125, 1.0625}, {0, 0, 69632, 2048, -2048, 69632}, ROTZOOM},
        {{0, 0, 1.5, 0.5, 0, 1}, {0, 0, 73728, 8192, 0, 65536}, AFFINE}, // 1.5 clamps to 1 + 4096 / 32768
        {{0, 0, 1, 0.01, 0.02, 1}, {0, 0, 65536, 656, 1310, 65536}, AFFINE},
    };
    for (const Case &c : cases) {
        WarpedMotionParams wm{};
        wm.invalid = 1;
        convert_model_to_params(c.p, &wm);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(wm.wmmat[k], c.expected[k]) << "param " << k;
        EXPECT_EQ(wm.wmtype, c.type);
        EXPECT_EQ(wm.invalid, 0);
    }
    WarpedMotionParams t{};
    t.wmmat[0] = 3000000, t.wmmat[1] = -1000;
    upscale_gm_translation(&t, 2);
    EXPECT_EQ(t.wmmat[0], 4194304);
    EXPECT_EQ(t.wmmat[1], -2000);
    upscale_gm_translation(&t, 1);
    EXPECT_EQ(t.wmmat[1], -2000);
}

TEST(GlobalMotionModel, ErrorRatioAndCost) {
    struct Case {
        double  ratio;
        int64_t cost;
        int32_t set;
        bool    ok;
    };
    const Case cases[] = {
        {0.6, 30000, 0, true},  {0.6, 40000, 0, false}, {0.65, 0, 0, false}, {0.64, 0, 0, true},
        {0.49, 30000, 1, true}, {0.5, 0, 1, false},     {0.45, 0, 2, false},  {0.44, 31000, 2, true},
    };
    for (const Case &c : cases) EXPECT_EQ(gm_error_ratio_ok(c.ratio, c.cost, c.set) != 0, c.ok) << c.ratio << " " << c.cost;
    WarpedMotionParams id{};
    id.wmmat[2] = id.wmmat[5] = 65536;
    EXPECT_EQ(gm_params_cost(&id, 1), 0);
    // A translation costs the same whether a step of 1/8 sample is coded at high precision or
    // a step of 1/4 without; more parameters cost more.
    WarpedMotionParams t = id;
    t.wmtype             = TRANSLATION;
    t.wmmat[0]           = 8192 * 5;
    EXPECT_EQ(gm_params_cost(&t, 1) % 512, 0);
    WarpedMotionParams t4 = t;
    t4.wmmat[0]           = 16384 * 5;
    EXPECT_EQ(gm_params_cost(&t, 1), gm_params_cost(&t4, 0));
    WarpedMotionParams r = t;
    r.wmtype             = ROTZOOM;
    r.wmmat[3] = 64, r.wmmat[4] = -64;
    WarpedMotionParams f = r;
    f.wmtype             = AFFINE;
    EXPECT_GT(gm_params_cost(&r, 1), gm_params_cost(&t, 1));
    EXPECT_GT(gm_params_cost(&f, 1), gm_params_cost(&r, 1));
}

TEST(GlobalMotionModel, TypeRuleAndStep) {
    struct Case {
        int32_t            m[6];
        TransformationType type;
    };
    const Case cases[] = {{{0, 0, 65536, 0, 0, 65536}, IDENTITY},   {{1, 0, 65536, 0, 0, 65536}, TRANSLATION},
                          {{0, 0, 65538, 0, 0, 65538}, ROTZOOM},    {{0, 0, 65536, 2, -2, 65536}, ROTZOOM},
                          {{0, 0, 65536, 2, 2, 65536}, AFFINE},     {{0, 0, 65536, 0, 0, 65538}, AFFINE}};
    for (const Case &c : cases) EXPECT_EQ(gm_type_of(c.m), c.type);
    EXPECT_EQ(gm_step_param(0, 5 * 1024, -16), -11 * 1024);
    EXPECT_EQ(gm_step_param(2, 65536 + 2 * 4090, 16), 65536 + 2 * 4096); // clamped in units of 2
    EXPECT_EQ(gm_step_param(5, 65536, -8), 65536 - 16);
    EXPECT_EQ(gm_step_param(1, 4096 * 1024, 1), 4096 * 1024);
}

/* The zero-motion error of a huge picture does not wrap at 32 bits. */
TEST_F(GlobalMotion, ZeroMotionErrorOfLargePictures) {
    constexpr int        w = 16384, h = 1100;
    std::vector<uint8_t> a((size_t)w * h, 255), b((size_t)w * h, 0);
    EXPECT_EQ(gm_zero_motion_error(a.data(), w, b.data(), w, w, h), (uint64_t)w * h * 255);
}

/* The resolution follows the mean ME distortion D; with motion flags
 * required and none set nothing is searched. Distortions near 2^31 per block
 * must not wrap their sum. */
TEST_F(GlobalMotion, ResolutionFromDistortion) {
    struct Case {
        uint8_t  mode;
        uint32_t d_per_sample;
        int32_t  level;
    };
    const Case cases[] = {{GM_DOWNSAMPLE_SIXTEENTH_IF_STILL, 9, 2}, {GM_DOWNSAMPLE_SIXTEENTH_IF_STILL, 10, 1},
                          {GM_DOWNSAMPLE_QUARTER_IF_STILL, 4, 1},   {GM_DOWNSAMPLE_QUARTER_IF_STILL, 5, 0},
                          {GM_DOWNSAMPLE_QUARTER, 0, 1},            {GM_DOWNSAMPLE_QUARTER_IF_STILL, 524288, 0}};
    Plane    input(128, 128);
    uint32_t dist[4];
    uint8_t  flags[4] = {};
    for (const Case &c : cases) {
        PictureParentControlSet &p = *ppcs_;
        p.gm.gm_ctrls.downsample_mode    = c.mode;
        p.gm.gm_ctrls.require_moving_sbs = 1;
        p.b64_total_count                = 4;
        // 524288 per sample: each block holds 2^31, the sum 2^33.
        for (uint32_t &d : dist) d = c.d_per_sample * 64 * 64;
        p.me_sb_distortion = dist;
        p.me_sb_flag       = flags;
        p.gm.gm_found[0][0] = 1;
        ryx_aom_global_motion_estimation(&p, &input.desc);
        EXPECT_EQ(p.gm.gm_level, c.level) << "mode " << (int)c.mode << " D " << c.d_per_sample;
        EXPECT_EQ(p.gm.gm_found[0][0], 0);
        EXPECT_EQ(p.gm.gm_params[1][3].wmtype, IDENTITY);
    }
}

/* A model whose shear is invalid has the largest error: refinement never
 * takes it below the error to beat. */
TEST_F(GlobalMotion, InvalidShearNeverWins) {
    const Texture f(48);
    Plane         cur(128, 96), ref(128, 96);
    render_pair(f, {1, 1, 1, 0, 0, 1}, cur, ref);
    WarpedMotionParams wm{};
    wm.wmtype   = AFFINE;
    wm.wmmat[2] = 65536, wm.wmmat[3] = 60000, wm.wmmat[4] = -60000, wm.wmmat[5] = 4000;
    ASSERT_FALSE(warp_model_shear_valid(&wm));
    ppcs_->gm.gm_ctrls.refine_steps = 1;
    const int64_t beat              = 12345;
    EXPECT_EQ(refine_gm_params(ppcs_.get(), &wm, AFFINE, &cur.desc, &ref.desc, 0, beat, 1000000, 0), beat);
}

/* The pre-processor's candidates lie inside the window: a window of the
 * picture alone has none, even when the array holds a moved picture after it;
 * a window whose first slot is empty has none either. */
TEST_F(GlobalMotion, PreProcessorWindow) {
    const Texture f(48);
    Plane         p0(320, 240), p1(320, 240);
    render_pair(f, {4, -3, 1, 0, 0, 1}, p0, p1);
    PaReferenceObject pa[2] = {};
    pa[0].input_padded_picture = &p0.desc;
    pa[1].input_padded_picture = &p1.desc;
    ObjectWrapper                            wrap[2] = {};
    std::unique_ptr<PictureParentControlSet> other(new PictureParentControlSet());
    memset(other.get(), 0, sizeof(PictureParentControlSet));
    wrap[0].payload = &pa[0], wrap[1].payload = &pa[1];
    ppcs_->pa_reference_picture_wrapper = &wrap[0];
    other->pa_reference_picture_wrapper = &wrap[1];
    PictureParentControlSet *window[TF_MAX_WINDOW] = {ppcs_.get(), other.get()};
    struct Case {
        uint8_t future;
        uint8_t found;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}}) {
        ppcs_->tf.tf_past_count   = 0;
        ppcs_->tf.tf_future_count = c.future;
        ryx_aom_gm_pre_processor(ppcs_.get(), window);
        EXPECT_EQ(ppcs_->gm.gm_pre_found, c.found) << "future pictures " << (int)c.future;
        EXPECT_EQ(ppcs_->gm.gm_ctrls.correspondence_source, (uint32_t)GM_CORR_FAST_CORNERS);
        EXPECT_EQ(ppcs_->gm.gm_ctrls.last_model, ROTZOOM);
    }
    // An empty first slot (a past picture picture decision could not find): no motion, nothing read.
    PictureParentControlSet *gap[TF_MAX_WINDOW] = {nullptr, ppcs_.get(), other.get()};
    ppcs_->tf.tf_past_count   = 1;
    ppcs_->tf.tf_future_count = 1;
    ryx_aom_gm_pre_processor(ppcs_.get(), gap);
    EXPECT_EQ(ppcs_->gm.gm_pre_found, 0);
}

} // namespace

namespace {

/* Correspondences from the ME candidates: the first single-reference
 * candidate of the list and index, positions scaled to the level, blocks
 * outside the picture left out, levels that are not output read from their
 * parents. */
TEST(GlobalMotionMe, CorrespondencesFromCandidates) {
    constexpr uint32_t kBlocks = 2, kCands = 3, kRefs = 3; // list 0: 2 references, list 1: 1
    struct Sb {
        std::vector<uint8_t> count, cand;
        std::vector<Mv>      mvs;
        MeSbResults          res{};
    } sb[kBlocks];
    std::vector<MeSbResults *> results;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        Sb &s = sb[b];
        s.count.assign(21, 2), s.cand.assign(21 * kCands, 0), s.mvs.assign(21 * kRefs, Mv{});
        for (uint32_t n = 0; n < 21; ++n) {
            // A list-1 candidate first, then list 0 index 1; only the second matches (list 0, index 1).
            s.cand[n * kCands]     = me_candidate_byte(1, 0, 0, 0, 1);
            s.cand[n * kCands + 1] = me_candidate_byte(0, 1, 0, 0, 0);
            s.mvs[n * kRefs + 1].x = (int16_t)(4 + n), s.mvs[n * kRefs + 1].y = (int16_t)(-2 - (int)b);
        }
        s.res.total_me_candidate_index = s.count.data();
        s.res.me_candidate_array       = s.cand.data();
        s.res.me_mv_array              = s.mvs.data();
        s.res.block_count              = 21; // no 8x8 results
        s.res.max_me_candidates        = kCands;
        s.res.total_refs               = kRefs;
        results.push_back(&s.res);
    }
    MotionEstimationData me{};
    me.me_results     = results.data();
    me.mvs_per_block  = kRefs;
    me.list1_mv_offset = 2;
    std::unique_ptr<PictureParentControlSet> p(new PictureParentControlSet());
    memset(p.get(), 0, sizeof(PictureParentControlSet));
    p->me_data         = &me;
    p->b64_total_count = kBlocks;
    std::vector<Correspondence> out(256);
    // 32x32 blocks of a 90-wide picture: the block at column 96 lies outside.
    int32_t n = me_correspondences(p.get(), 0, 1, GM_CORR_ME_32X32, 0, 90, 64, out.data());
    ASSERT_EQ(n, 6);
    const Correspondence first = out[0], fifth = out[4];
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.rx, 0 + 4 + 1);
    EXPECT_EQ(first.ry, 0 - 2);
    EXPECT_EQ(fifth.x, 64);
    EXPECT_EQ(fifth.y, 0);
    EXPECT_EQ(fifth.rx, 64 + 5);
    EXPECT_EQ(fifth.ry, -3);
    // At the quarter level every coordinate is halved.
    n = me_correspondences(p.get(), 0, 1, GM_CORR_ME_32X32, 1, 90, 64, out.data());
    EXPECT_EQ(out[4].x, 32);
    EXPECT_EQ(out[4].rx, (64 + 5) >> 1);
    // 8x8 blocks read their 16x16 parent: raster 8x8 block (row 3, col 5) -> 16x16 (1, 2) = number 5 + 6.
    n = me_correspondences(p.get(), 0, 1, GM_CORR_ME_8X8, 0, 64, 64, out.data());
    ASSERT_EQ(n, 64);
    EXPECT_EQ(out[3 * 8 + 5].x, 40);
    EXPECT_EQ(out[3 * 8 + 5].y, 24);
    EXPECT_EQ(out[3 * 8 + 5].rx, 40 + 4 + 11);
    // No candidate of list 0 index 0 exists.
    EXPECT_EQ(me_correspondences(p.get(), 0, 0, GM_CORR_ME_16X16, 0, 128, 64, out.data()), 0);
    // List 1 index 0 is the first candidate, at the list-1 offset of the MVs.
    EXPECT_EQ(me_correspondences(p.get(), 1, 0, GM_CORR_ME_64X64, 0, 128, 64, out.data()), 2);
}

} // namespace

namespace {

/* The picture driver: the mean ME distortion sets how many references of
 * each list are searched (4: one, 5: two, 10: all), and a still first list-0
 * reference skips list 1 when asked. */
TEST_F(GlobalMotion, ReferencesSearchedByDistortion) {
    const Texture f(48);
    Plane         cur(320, 240), moved(320, 240), still(320, 240), scratch(320, 240);
    render_pair(f, {3, -2, 1, 0, 0, 1}, cur, moved);
    render_pair(f, {0, 0, 1, 0, 0, 1}, scratch, still);
    PaReferenceObject pa_moved{}, pa_still{};
    pa_moved.input_padded_picture = &moved.desc;
    pa_still.input_padded_picture = &still.desc;
    ObjectWrapper w_moved{}, w_still{};
    w_moved.payload = &pa_moved, w_still.payload = &pa_still;
    struct Case {
        uint32_t d;
        bool     list0_first_still, skip_list1;
        uint8_t  found[2][3];
    };
    const Case cases[] = {
        {4, false, false, {{1, 0, 0}, {1, 0, 0}}},
        {5, false, false, {{1, 1, 0}, {1, 1, 0}}},
        {10, false, false, {{1, 1, 1}, {1, 1, 1}}},
        {10, true, true, {{0, 1, 1}, {0, 0, 0}}},
        {10, true, false, {{0, 1, 1}, {1, 1, 1}}},
    };
    const uint32_t blocks = 5 * 4;
    std::vector<uint32_t> dist(blocks);
    std::vector<uint8_t>  flags(blocks, 1);
    for (const Case &c : cases) {
        PictureParentControlSet &p = *ppcs_;
        p.gm.gm_ctrls.first_model = p.gm.gm_ctrls.last_model = TRANSLATION;
        p.gm.gm_ctrls.skip_list1_after_identity               = c.skip_list1;
        p.gm.gm_ctrls.require_moving_sbs                      = 1;
        p.b64_total_count                                     = (uint16_t)blocks;
        std::fill(dist.begin(), dist.end(), c.d * 320 * 240 / blocks);
        p.me_sb_distortion = dist.data();
        p.me_sb_flag       = flags.data();
        p.ref_list0_count = p.ref_list1_count = 3;
        for (int l = 0; l < 2; ++l)
            for (int j = 0; j < 3; ++j)
                p.ref_pa_pic_ptr_array[l][j] = l == 0 && j == 0 && c.list0_first_still ? &w_still : &w_moved;
        ryx_aom_global_motion_estimation(&p, &cur.desc);
        for (int l = 0; l < 2; ++l)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(p.gm.gm_found[l][j], c.found[l][j]) << "D " << c.d << " list " << l << " ref " << j;
        EXPECT_EQ(p.gm.gm_any, 1);
    }
}

} // namespace
