/*
 * Light-pass levels of a superblock on a 3x3 picture of 64x64 superblocks:
 * the detectors of each level against worked thresholds, the neighbours and
 * the co-located superblocks of usable references.
 */
#include <stdint.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "presets/md_light_pass_levels.h"
#include "support/picture_set_fixture.h"
#include "picture/reference_object.h"
#include "pipeline/rest_process.h"

namespace {

constexpr uint32_t kWidth = 3; // superblocks per row

struct Ref {
    ReferenceObject      obj{};
    ObjectWrapper        wrapper{};
    std::vector<uint8_t> intra = std::vector<uint8_t>(9, 0), skip = std::vector<uint8_t>(9, 0);
    std::vector<uint32_t> dist = std::vector<uint32_t>(9, 0), var = std::vector<uint32_t>(9, 0);
    Ref() {
        obj.sb_intra           = intra.data();
        obj.sb_skip            = skip.data();
        obj.sb_me_64x64_dist   = dist.data();
        obj.sb_me_8x8_cost_var = var.data();
        wrapper.payload        = &obj;
    }
};

struct LevelsFixture : PictureSet {
    std::unique_ptr<ModeDecisionContext> ctx{new ModeDecisionContext()};
    std::vector<uint32_t>                dist = std::vector<uint32_t>(9, 0), var = std::vector<uint32_t>(9, 0);
    std::vector<uint8_t>                 intra = std::vector<uint8_t>(9, 0), skip = std::vector<uint8_t>(9, 0);
    MdBlock                              root{};
    uint8_t                              root_coded = 0;
    Ref                                  refs[2];
    explicit LevelsFixture(uint32_t sb = 4) {
        ppcs->me_64x64_sad_norm   = dist.data();
        ppcs->me_8x8_sad_variance = var.data();
        ppcs->pic_width_in_b64    = kWidth;
        ppcs->slice_type          = 0;
        ppcs->temporal_layer_index = 2;
        pcs->sb_intra             = intra.data();
        pcs->sb_skip              = skip.data();
        pcs->picture_qp           = 30;
        ctx->sb_size              = 64;
        ctx->blocks               = &root;
        ctx->block_coded          = &root_coded;
        at(sb);
    }
    ~LevelsFixture() {
        ppcs->me_64x64_sad_norm = nullptr;
        ppcs->me_8x8_sad_variance = nullptr;
        pcs->sb_intra = pcs->sb_skip = nullptr;
    }
    void at(uint32_t sb) {
        ctx->sb_index    = (uint16_t)sb;
        ctx->sb_origin_x = sb % kWidth * 64;
        ctx->sb_origin_y = sb / kWidth * 64;
    }
    // References of lists 0 and 1 (first entries) in use.
    void use_refs(uint8_t list0, uint8_t list1) {
        ppcs->ref_list0_count = list0;
        ppcs->ref_list1_count = list1;
        for (int l = 0; l < 2; ++l) pcs->ref_pic_ptr_array[l][0] = &refs[l].wrapper;
    }
    int8_t pd0(int8_t level) {
        ctx->light_pd0_level = level;
        adjust_light_pd0_level(pcs.get(), ctx.get(), kWidth);
        return ctx->light_pd0_level;
    }
    int8_t pd1(int8_t level, uint8_t rtc = 0) {
        ctx->light_pd1_level = level;
        adjust_light_pd1_level(pcs.get(), ctx.get(), rtc);
        return ctx->light_pd1_level;
    }
    int8_t pd1_alone(int8_t level, uint8_t rtc = 0) {
        ctx->light_pd1_level = level;
        set_light_pd1_level_without_pd0(pcs.get(), ctx.get(), kWidth, rtc);
        return ctx->light_pd1_level;
    }
    // Level 3 of the first pass with its own detector (index 0 of the level-3.. tables).
    void pd0_level3(uint8_t ref_info, uint32_t var_th, uint32_t edge_th, uint16_t shift) {
        Lpd0Controls &c = ctx->ctrls.lpd0;
        c.k[3]          = 1;
        c.k[6]          = ref_info;
        c.y[0]          = var_th;
        c.x[0]          = edge_th;
        c.z[0]          = shift;
    }
};

TEST(LightPd0Level, DisabledDetectorAndTheIntraStartAtFour) {
    {
        LevelsFixture f;
        f.ctx->ctrls.lpd0.k[3] = 1; // a lower level is enabled
        f.dist[4] = f.var[4] = 0xFFFFFF;
        EXPECT_EQ(f.pd0(4), 4);
    }
    for (int kind = 0; kind < 3; ++kind) {
        LevelsFixture f;
        f.ppcs->slice_type = kind == 1;
        f.ppcs->after_cut  = kind == 2;
        EXPECT_EQ(f.pd0(5), kind ? 4 : 5) << kind; // level 4's detector is off: it stays
    }
}

TEST(LightPd0Level, VarianceEdgeAndNeighbourRules) {
    // QP 30 and a threshold of 0x4000: variance bar 30 x 512 = 15360.
    struct Case {
        const char *what;
        uint32_t    sb;
        uint32_t    var, dist;
        uint32_t    left_dist, above_dist;
        uint16_t    shift;
        int8_t      want;
    } cases[] = {
        {"variance over", 4, 15361, 0, 0, 0, LIGHT_PD_SHIFT_OFF, 2},
        {"variance at the bar", 4, 15360, 0, 0, 0, LIGHT_PD_SHIFT_OFF, 3},
        {"top edge, distortion over", 1, 0, 250001, 0, 0, 3, 2},
        {"top edge, at the threshold", 1, 0, 250000, 0, 0, 3, 3},
        {"left edge ignores neighbours", 3, 0, 1000, 0, 0, 0, 3},
        {"over the neighbours' sum << 3", 4, 0, 241, 10, 20, 3, 2},
        {"at it", 4, 0, 240, 10, 20, 3, 3},
        {"shift off", 4, 0, 240000, 10, 20, LIGHT_PD_SHIFT_OFF, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LevelsFixture f(c.sb);
        f.pd0_level3(0, 0x4000, 250000, c.shift);
        f.dist[3]    = c.left_dist;
        f.dist[1]    = c.above_dist;
        f.var[c.sb]  = c.var;
        f.dist[c.sb] = c.dist;
        EXPECT_EQ(f.pd0(3), c.want);
    }
}

TEST(LightPd0Level, NeighbourBlocksWithReferenceInformation) {
    struct Case {
        uint8_t left_intra, above_intra, left_skip, above_skip;
        int8_t  want;
    } cases[] = {
        {1, 1, 1, 1, 2}, // both intra
        {1, 0, 0, 1, 3}, // a neighbour without residual stops
        {0, 1, 0, 0, 2}, // one intra
        {0, 0, 0, 0, 3},
    };
    for (const Case &c : cases) {
        LevelsFixture f;
        f.pd0_level3(1, 0xFFFFFFFF, 0, LIGHT_PD_SHIFT_OFF);
        f.intra[3] = c.left_intra, f.intra[1] = c.above_intra;
        f.skip[3] = c.left_skip, f.skip[1] = c.above_skip;
        EXPECT_EQ(f.pd0(3), c.want) << (int)c.left_intra << (int)c.above_intra << (int)c.left_skip
                                    << (int)c.above_skip;
    }
}

TEST(LightPd0Level, ReferenceRuleCountsUsableReferencesOnly) {
    // Every neighbour has residual and none is intra: only the reference rule can lower.
    struct Case {
        uint8_t rule;
        uint8_t intra0, intra1;
        uint8_t layer1; // the picture is at layer 2
        uint8_t ref_share;
        int8_t  want;
    } cases[] = {
        {1, 1, 0, 0, 0, 2},  // any usable one
        {2, 1, 0, 0, 0, 3},  // not every one
        {2, 1, 1, 0, 0, 2},
        {2, 1, 0, 3, 0, 2},  // list 1 is of a higher layer: list 0 alone counts
        {1, 0, 1, 3, 0, 3},  // ... and its flag does not count
        {3, 1, 1, 0, 36, 2}, // every one and a share above max(1, 50 - 15)
        {3, 1, 1, 0, 35, 3},
    };
    for (const Case &c : cases) {
        LevelsFixture f;
        f.pd0_level3(c.rule, 0xFFFFFFFF, 0, LIGHT_PD_SHIFT_OFF);
        f.use_refs(1, 1);
        f.refs[0].intra[4] = c.intra0;
        f.refs[1].intra[4] = c.intra1;
        f.refs[1].obj.tmp_layer_idx = c.layer1;
        f.ppcs->ref_intra_percentage = c.ref_share;
        // Neighbours: residual, no intra, so that their rule stops.
        EXPECT_EQ(f.pd0(3), c.want) << (int)c.rule << " " << (int)c.intra0 << (int)c.intra1;
    }
    // References of another size count for nothing: no usable reference never lowers.
    LevelsFixture f;
    f.pd0_level3(1, 0xFFFFFFFF, 0, LIGHT_PD_SHIFT_OFF);
    f.use_refs(1, 1);
    f.refs[0].intra[4] = f.refs[1].intra[4] = 1;
    f.ppcs->resize_in_use = 1; // without their analysis pictures, not the picture's size
    EXPECT_EQ(f.pd0(3), 3);
}

TEST(LightPd1Level, CostMotionAndVarianceRulesOfTheFirstPassResult) {
    // Level 2: cost bar (1 << 21) + ((512 x 1024 + 256) >> 9) = 2098176; at least 16 coefficients.
    struct Case {
        const char *what;
        uint64_t    cost;
        uint32_t    coeffs;
        bool        coded;
        uint32_t    mode;
        Mv          mv0, mv1;
        uint32_t    var;
        uint8_t     rtc;
        int8_t      want;
    } cases[] = {
        {"cost over", 2098177, 16, true, DC_PRED, {}, {}, 0, 0, 1},
        {"cost at the bar", 2098176, 16, true, DC_PRED, {}, {}, 0, 0, 2},
        {"too few coefficients", 2098177, 15, true, DC_PRED, {}, {}, 0, 0, 2},
        {"not coded: every count", 2098177, 0, false, DC_PRED, {}, {}, 0, 0, 1},
        {"motion over", 0, 0, true, NEWMV, {{301, 0}}, {}, 0, 0, 1},
        {"motion at it", 0, 0, true, NEWMV, {{300, 300}}, {}, 0, 0, 2},
        {"negative motion", 0, 0, true, NEWMV, {{-300, -300}}, {}, 0, 0, 2},
        {"second vector", 0, 0, true, NEW_NEWMV, {{0, 0}}, {{0, 301}}, 0, 0, 1},
        {"second vector of a single mode", 0, 0, true, NEWMV, {{0, 0}}, {{0, 301}}, 0, 0, 2},
        {"intra motion ignored", 0, 0, true, DC_PRED, {{3000, 3000}}, {}, 0, 0, 2},
        {"variance over (73 - 30) x 32", 0, 0, true, DC_PRED, {}, {}, 1377, 0, 1},
        {"variance at it", 0, 0, true, DC_PRED, {}, {}, 1376, 0, 2},
        {"real time: 30 x 32", 0, 0, true, DC_PRED, {}, {}, 961, 1, 1},
        {"real time at it", 0, 0, true, DC_PRED, {}, {}, 960, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LevelsFixture f;
        Lpd1Controls &l          = f.ctx->ctrls.lpd1;
        l.bytes[2]               = 1;
        l.a[2]                   = 1;
        l.b[2]                   = 1024;
        l.c[2]                   = 16 | 0x10000; // only the low 16 bits count
        l.d[2]                   = 300;
        l.f[2]                   = 1024;
        f.ctx->partition_lambda[0] = 512;
        f.root.cost              = c.cost;
        f.root.coeff_info        = c.coeffs;
        f.root_coded             = c.coded;
        f.root.mode_info.pred_mode = c.mode;
        f.root.mode_info.mv[0]   = c.mv0;
        f.root.mode_info.mv[1]   = c.mv1;
        f.var[4]                 = c.var;
        EXPECT_EQ(f.pd1(2, c.rtc), c.want);
    }
}

TEST(LightPd1Level, ReferencesEitherLowerOrTightenTheLevel) {
    // Both usable references intra in the co-located superblock: lower.
    {
        LevelsFixture f;
        f.ctx->ctrls.lpd1.bytes[1] = f.ctx->ctrls.lpd1.bytes[7] = 1;
        f.ctx->ctrls.lpd1.f[1]     = 0x3FFFFFFF; // variance rule off
        f.use_refs(1, 1);
        f.refs[0].intra[4] = f.refs[1].intra[4] = 1;
        EXPECT_EQ(f.pd1(1), 0);
    }
    // One of two: the level's cost thresholds quartered, coefficients and variance halved.
    LevelsFixture f;
    Lpd1Controls &l = f.ctx->ctrls.lpd1;
    l.bytes[1] = l.bytes[7] = 1;
    l.a[1] = 4, l.b[1] = 4096, l.c[1] = 32, l.f[1] = 0x20000000;
    f.use_refs(1, 1);
    f.refs[0].intra[4]        = 1;
    f.root.cost               = ((uint64_t)1 << 21) + 1; // over the quartered bar only
    f.root.coeff_info         = 16;
    f.root_coded              = 1;
    f.ctx->partition_lambda[0] = 0;
    EXPECT_EQ(f.pd1(1), 0);
    EXPECT_EQ(l.a[1], 1u);
    EXPECT_EQ(l.b[1], 1024u);
    EXPECT_EQ(l.c[1], 16u);
    EXPECT_EQ(l.f[1], 0x10000000u);
}

TEST(LightPd1LevelWithoutPd0, AbsoluteAndRelativeModes) {
    struct Case {
        uint8_t mode, layer;
        int8_t  level;
        uint32_t var;
        int8_t  want;
    } cases[] = {
        {LPD1_MODE_ABSOLUTE, 1, 5, 499, 2}, {LPD1_MODE_ABSOLUTE, 1, 5, 500, 1},  {LPD1_MODE_ABSOLUTE, 1, 5, 2999, 1},
        {LPD1_MODE_ABSOLUTE, 1, 5, 3000, -1}, {LPD1_MODE_RELATIVE, 0, 3, 90000, 3}, {LPD1_MODE_RELATIVE, 1, 3, 3000, 1},
        {LPD1_MODE_RELATIVE, 2, 3, 3000, 2}, {LPD1_MODE_RELATIVE, 2, 3, 2999, 3},  {LPD1_MODE_RELATIVE, 1, 0, 3000, -1},
    };
    for (const Case &c : cases) {
        LevelsFixture f;
        f.ctx->ctrls.lpd1_mode_value  = c.mode;
        f.ppcs->temporal_layer_index  = c.layer;
        f.var[4]                      = c.var;
        EXPECT_EQ(f.pd1_alone(c.level), c.want) << (int)c.mode << " " << (int)c.layer << " " << c.var;
    }
}

TEST(LightPd1LevelWithoutPd0, DetectorScoresReferencesAndJudgesEdgesAlone) {
    // Reference score: 10 for an intra-only reference, else 5 per statement.
    struct Case {
        int32_t  ref_slice; // 1: intra-only
        uint8_t  intra, skip;
        uint32_t ref_dist, ref_var;
        int8_t   want;
    } cases[] = {
        {1, 0, 1, 0, 0, 0},      // intra-only reference: 10
        {0, 1, 0, 1000, 1000, 0}, // intra and residual: 10
        {0, 1, 1, 1000, 1000, 1}, // intra only: 5
        {0, 0, 0, 99, 1000, 0},   // residual, and a distortion beyond 3 x 99: 10
        {0, 0, 1, 100, 99, 1},    // only the variance beyond 3 x 99: 5
    };
    for (const Case &c : cases) {
        LevelsFixture f;
        f.ctx->ctrls.lpd1_mode_value = LPD1_MODE_DETECTOR;
        Lpd1Controls &l              = f.ctx->ctrls.lpd1;
        l.bytes[1] = l.bytes[7] = 1;
        l.g[1]                  = LIGHT_PD_SHIFT_OFF;
        f.use_refs(1, 0);
        f.refs[0].obj.ref_slice_type = c.ref_slice;
        f.refs[0].intra[4]           = c.intra;
        f.refs[0].skip[4]            = c.skip;
        f.refs[0].dist[4]            = c.ref_dist;
        f.refs[0].var[4]             = c.ref_var;
        f.dist[4]                    = 300;
        f.var[4]                     = 300;
        f.skip[1] = f.skip[3] = 1; // the neighbours' rule stops
        EXPECT_EQ(f.pd1_alone(1), c.want) << c.ref_slice << (int)c.intra << (int)c.skip << " " << c.ref_dist;
    }
    // On the top edge only the superblock's own distortion and variance count.
    for (uint32_t dist : {31250u, 31251u}) {
        LevelsFixture f(1);
        f.ctx->ctrls.lpd1_mode_value = LPD1_MODE_DETECTOR;
        Lpd1Controls &l              = f.ctx->ctrls.lpd1;
        l.bytes[1]                   = 1;
        l.e[1]                       = 31250;
        l.f[1]                       = 0x3FFFFFFF;
        l.g[1]                       = 0;
        f.dist[1]                    = dist;
        f.intra[0] = f.intra[2] = 1;
        EXPECT_EQ(f.pd1_alone(1), dist > 31250 ? 0 : 1) << dist;
    }
}

} // namespace

namespace {

/* A coded reference hands its per-superblock statistics to the pictures that
 * predict from it: the flags the finalisation wrote and the motion-search
 * statistics of an inter picture (none of an intra-only one), whatever its
 * reference object held before (a pooled one held another picture's). */
TEST(LightPdReferenceStatistics, CodedReferenceKeepsWhatTheDetectorsRead) {
    constexpr uint32_t n = 6;
    for (uint8_t slice : {0, 1}) { // inter, intra-only
        SCOPED_TRACE(static_cast<int>(slice));
        PictureSet           f;
        PictureControlSet   &pcs  = *f.pcs;
        PictureParentControlSet &ppcs = *f.ppcs;
        ppcs.slice_type           = slice;
        ppcs.b64_total_count      = n;
        ppcs.aligned_width = ppcs.aligned_height = 128;
        pcs.b64_total_count       = n;
        std::vector<uint8_t> intra(n), skip(n), mvp(n), lo(n), hi(n);
        std::vector<uint32_t> norm(n), var(n);
        for (uint32_t i = 0; i < n; ++i) {
            intra[i] = (uint8_t)(i & 1), skip[i] = (uint8_t)(i % 3 == 0), mvp[i] = (uint8_t)(i > 3);
            lo[i] = (uint8_t)(8 << (i % 3)), hi[i] = (uint8_t)(32 << (i % 2));
            norm[i] = 1000 + 7 * i, var[i] = 50000 - 11 * i;
        }
        pcs.sb_intra = intra.data(), pcs.sb_skip = skip.data(), pcs.sb_64x64_mvp = mvp.data();
        pcs.sb_min_sq_size = lo.data(), pcs.sb_max_sq_size = hi.data();
        ppcs.me_64x64_sad_norm   = norm.data();
        ppcs.me_8x8_sad_variance = var.data();
        // The reference object's arrays as a previous picture left them.
        std::vector<uint8_t>  r_intra(n, 0xAB), r_skip(n, 0xAB), r_mvp(n, 0xAB), r_lo(n, 0xAB), r_hi(n, 0xAB);
        std::vector<uint32_t> r_norm(n, 0xABABABAB), r_var(n, 0xABABABAB);
        ReferenceObject ref{};
        ObjectWrapper   wrapper{};
        wrapper.payload             = &ref;
        ppcs.reference_picture_wrapper = &wrapper;
        ref.sb_intra = r_intra.data(), ref.sb_skip = r_skip.data(), ref.sb_64x64_mvp = r_mvp.data();
        ref.sb_min_sq_size = r_lo.data(), ref.sb_max_sq_size = r_hi.data();
        ref.sb_me_64x64_dist = r_norm.data(), ref.sb_me_8x8_cost_var = r_var.data();
        store_reference_statistics(&pcs, f.scs.get());
        EXPECT_EQ(r_intra, intra);
        EXPECT_EQ(r_skip, skip);
        EXPECT_EQ(r_mvp, mvp);
        EXPECT_EQ(r_lo, lo);
        EXPECT_EQ(r_hi, hi);
        EXPECT_EQ(r_norm, slice ? std::vector<uint32_t>(n, 0) : norm);
        EXPECT_EQ(r_var, slice ? std::vector<uint32_t>(n, 0) : var);
    }
}

} // namespace
