#include <memory>

#include <vector>

#include "temporal_filter/noise_estimate.h"
#include "support/picture_decision_fixture.h"
#include "lookahead/picture_decision_tf.h"
#include "pipeline/picture_decision_process.h"
#include "lookahead/pred_structure.h"
#include "base/test_seams.h"

using namespace pd_test;

namespace {

// Each parameter set gets a past count of its own to tell which one a picture took.
enum { KEY_SET = 11, BASE_SET = 12, LAYER1_SET = 13, NOT_FILTERED = 0 };

void mark_sets(SequenceControlSet *scs) {
    for (uint32_t s = 0; s < TF_CONTROL_SETS; ++s) {
        scs->tf_controls[s]               = TfControls{};
        scs->tf_controls[s].enabled       = 1;
        scs->tf_controls[s].num_past_pics = (uint8_t)(KEY_SET + s);
    }
}

std::unique_ptr<PictureParentControlSet> picture(SequenceControlSet *scs) {
    auto p = std::make_unique<PictureParentControlSet>();
    *p     = PictureParentControlSet{};
    p->scs = scs;
    return p;
}

TEST_F(PdPipelineTest, FilterParametersByLayer) {
    start();
    SequenceControlSet *s = scs();
    mark_sets(s);
    PredictionStructureGroup *group = ec()->prediction_structure_group;
    struct Case {
        uint8_t low_delay, idr, cra, intra, overlay, layer, levels, eos;
        int     expect;
    } cases[] = {
        // Random access: a top-layer picture or an overlay is never filtered.
        {0, 0, 0, 0, 0, 3, 3, 0, NOT_FILTERED},
        {0, 0, 0, 0, 1, 3, 3, 0, NOT_FILTERED},
        {0, 0, 0, 0, 0, 0, 3, 0, BASE_SET},
        {0, 0, 0, 0, 0, 1, 3, 0, LAYER1_SET},
        {0, 0, 0, 0, 0, 2, 3, 0, NOT_FILTERED},
        {0, 0, 0, 0, 0, 1, 1, 0, NOT_FILTERED}, // layer 1 at the top of one level
        {0, 1, 0, 1, 0, 0, 3, 0, KEY_SET},      // a held-back IDR
        {0, 1, 0, 1, 0, 0, 3, 1, BASE_SET},     // the last picture is not held back
        // Low delay: only inter base pictures.
        {1, 0, 0, 0, 0, 0, 3, 0, BASE_SET},
        {1, 1, 0, 1, 0, 0, 3, 0, NOT_FILTERED},
        {1, 0, 0, 0, 0, 1, 3, 0, NOT_FILTERED},
    };
    for (const Case &c : cases) {
        s->static_config.pred_structure      = c.low_delay ? 1 : 2;
        s->static_config.intra_period_length = -1;
        auto p                               = picture(s);
        p->idr_flag                          = c.idr;
        p->cra_flag                          = c.cra;
        p->intra_flag                        = c.intra;
        p->is_overlay                        = c.overlay;
        p->temporal_layer_index              = c.layer;
        p->hierarchical_levels               = c.levels;
        p->is_top_layer                      = c.layer == c.levels;
        p->end_of_sequence_flag              = c.eos;
        p->pred_struct_ptr                   = get_prediction_structure(group, c.low_delay ? 1 : 2, c.levels);
        p->mini_gop_length                   = 1;
        set_tf_parameters(pd_, p.get());
        const int got = p->tf_params.enabled ? (int)p->tf_params.num_past_pics : (int)NOT_FILTERED;
        EXPECT_EQ(got, c.expect) << "low delay " << (int)c.low_delay << " layer " << (int)c.layer << "/"
                                 << (int)c.levels << " idr " << (int)c.idr << " overlay " << (int)c.overlay;
    }
}

TEST(TfDecisionTest, AdaptiveCountFromTheNoise) {
    SequenceControlSet scs{};
    PictureParentControlSet p{};
    p.scs                        = &scs;
    p.tf_params.noise_adjust_pics = 1;
    struct Case {
        uint8_t intra, layer, mode;
        int32_t noise, kf_ref, expect;
    } cases[] = {
        {1, 0, 1, 30000, 0, 4}, {1, 0, 1, 26571, 0, 6}, {1, 0, 1, 45425, 0, 4}, {1, 0, 1, 45426, 0, 2},
        {1, 0, 1, 71997, 0, 2}, {1, 0, 1, 71998, 0, 0},
        // Inter pictures: r = key-frame noise x 100 / noise.
        {0, 0, 1, 1000, 1000, 6}, {0, 0, 1, 1000, 990, 5}, {0, 0, 2, 1000, 490, 3}, {0, 0, 3, 1000, 600, 4},
        {0, 0, 4, 1000, 1200, 2}, {0, 0, 4, 1000, 400, 0}, {0, 1, 1, 1000, 250, 1}, {0, 1, 1, 1000, 240, 0},
        {0, 1, 2, 1000, 500, 1}, {0, 1, 3, 1000, 740, 0}, {0, 1, 3, 1000, 750, 1}, {0, 1, 1, 0, 500, 0},
        {0, 0, 0, 1000, 1000, 0},
    };
    for (const Case &c : cases) {
        p.intra_flag                  = c.intra;
        p.temporal_layer_index        = c.layer;
        p.tf_params.noise_adjust_pics = c.mode;
        p.kf_noise_ref                = c.kf_ref;
        EXPECT_EQ(tf_adaptive_count(&p, c.noise, 30), c.expect)
            << (int)c.intra << " layer " << (int)c.layer << " mode " << (int)c.mode << " noise " << c.noise;
    }
}

TEST(TfDecisionTest, DirectionFromTheErrorSums) {
    struct Case {
        uint64_t s1, s2;
        uint8_t  expect;
    } cases[] = {{100, 151, 0}, {100, 150, 255}, {151, 100, 1}, {150, 100, 255}, {0, 0, 255}, {0, 1, 0}};
    for (const Case &c : cases) EXPECT_EQ(tf_direction_from_errors(c.s1, c.s2), c.expect) << c.s1 << "/" << c.s2;
}

// The window takes only pictures of the filtered picture's size: the first
// picture of another size ends it on either side.
TEST_F(PdPipelineTest, PictureOfAnotherSizeEndsTheWindow) {
    start();
    SequenceControlSet *s           = scs();
    s->static_config.pred_structure = 2;
    std::vector<std::unique_ptr<PictureParentControlSet>> pics;
    for (uint64_t n = 0; n < 9; ++n) {
        pics.push_back(picture(s));
        PictureParentControlSet &q = *pics.back();
        q.picture_number           = n + 1; // a mini-GOP 1..8 and picture 9
        q.aligned_width            = (n == 1 || n == 7) ? 96 : 64; // pictures 2 and 8 differ
        q.aligned_height           = 64;
        q.hierarchical_levels      = 3;
    }
    PictureDecisionContext ctx{};
    ctx.mg_size = 8;
    for (uint32_t i = 0; i < 8; ++i) ctx.mg_display[i] = pics[i].get();
    PictureParentControlSet &f = *pics[4]; // picture 5
    f.temporal_layer_index     = 0;
    f.tf_params.enabled        = 1;
    f.tf_params.num_past_pics = f.tf_params.max_num_past_pics = 3;
    f.tf_params.num_future_pics = f.tf_params.max_num_future_pics = 3;
    f.pd_reorder_index                                            = 1000;
    build_tf_window(&f, ec(), &ctx, 0);
    // Past: 4, 3 (2 has another size); future: 6, 7 (8 has another size).
    EXPECT_EQ(f.tf.tf_past_count, 2);
    EXPECT_EQ(f.tf.tf_future_count, 2);
    ASSERT_EQ(f.tf.tf_picture_list[0], pics[2].get());
    EXPECT_EQ(f.tf.tf_picture_list[1], pics[3].get());
    EXPECT_EQ(f.tf.tf_picture_list[2], &f);
    EXPECT_EQ(f.tf.tf_picture_list[3], pics[5].get());
    EXPECT_EQ(f.tf.tf_picture_list[4], pics[6].get());
    // The same sizes everywhere: the counts the parameters ask for.
    pics[1]->aligned_width = pics[7]->aligned_width = 64;
    build_tf_window(&f, ec(), &ctx, 0);
    EXPECT_EQ(f.tf.tf_past_count, 3);
    EXPECT_EQ(f.tf.tf_future_count, 3);
}

TEST_F(PdPipelineTest, NoiseAbove14999MarksThePictureNoisy) {
    start();
    auto p                  = picture(scs());
    p->temporal_layer_index = 1;
    for (int32_t noise : {14999, 15000, 40000}) {
        pd_->noise_level_fp16 = noise;
        filter_picture(pd_, p.get());
        EXPECT_EQ(p->is_noisy, noise > 14999) << noise;
    }
}

// A picture of steep ramps has no noise estimate (the estimator's
// -1): the filter takes it as noiseless rather than as the logarithm of 0,
// which its decay arithmetic cannot hold.
TEST_F(PdPipelineTest, PictureWithoutANoiseEstimateFiltersAsNoiseless) {
    start();
    std::vector<uint8_t> y(64 * 64);
    for (uint32_t i = 0; i < y.size(); ++i) y[i] = (uint8_t)(i * 7); // steep ramps, wrapping
    ASSERT_EQ(ryx_estimate_noise_fp16_c(y.data(), 64, 64, 64), -65536) << "no estimate for these ramps";
    UdPictureBufferDesc in{};
    in.plane_y  = y.data();
    in.stride_y = 64;
    in.width = in.height = 64;
    auto p               = picture(scs());
    p->enhanced_picture  = &in;
    p->intra_flag        = 1;
    p->tf_params         = scs()->tf_controls[0];
    p->tf_params.chroma_mode = 0;
    EXPECT_EQ(estimate_picture_noise_for_tf(p.get(), ec(), scs(), pd_), UD_ErrorNone);
    EXPECT_EQ(p->tf.tf_noise_level[0], 0);
    EXPECT_EQ(pd_->noise_level_fp16, 0);
}

// Above 8 bits the filter needs 16-bit copies of the planes; when they cannot
// be allocated the error goes to the callback and the picture gets no
// filtering task (the encoder goes on).
TEST_F(PdPipelineTest, FailedSixteenBitCopyIsReportedAndNotFiltered) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.encoder_bit_depth = 10;
        c.pred_structure    = 1; // handed on at once
        c.rate_control_mode = 0;
    });
    send_picture();
    PictureParentControlSet *p = take();
    ASSERT_NE(p, nullptr);
    analyse_picture(p); // its packed 2-bit planes padded within their rows of stride / 4 bytes
    p->tf_params         = scs()->tf_controls[0];
    p->tf_params.enabled = 1;
    p->intra_flag        = 1;
    for (uint64_t fail_at : {1, 2, 3}) {
        p->tf_params.chroma_mode = 1;
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(fail_at);
            filter_picture(pd_, p);
            ryx_alloc_fail_at(0);
        }
        EXPECT_EQ(errors(), (std::vector<uint32_t>{(uint32_t)UD_ErrorInsufficientResources})) << fail_at;
        EXPECT_EQ(p->tf.tf_filtered, 0);
        for (uint16_t *plane : p->tf.tf_buf16) EXPECT_EQ(plane, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(tf_task_count(), 0u) << fail_at;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            errors_.clear();
        }
    }
    // Without the failure the picture is filtered: its segments are posted and done.
    filter_picture(pd_, p);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(tf_task_count(), (size_t)(scs()->tf_segment_columns * scs()->tf_segment_rows));
    mutex_lock(p->temp_filt_mutex);
    for (uint16_t *plane : p->tf.tf_buf16) EXPECT_EQ(plane, nullptr) << "the filter has freed them";
    mutex_unlock(p->temp_filt_mutex);
    release_picture(p);
    sent_ = taken_ = 1;
    finish();
    EXPECT_EQ(scs()->encoder_bit_depth, 10u);
}

} // namespace

namespace {

// Low delay filters base pictures with past pictures only: the pictures
// before a base picture are kept for it (the five references each holds),
// and let go after it.
TEST_F(PdPipelineTest, LowDelayBasePicturesFilterWithKeptPastPictures) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure      = 1;
        c.rtc                 = 1; // low delay filters in real-time mode
        c.enc_mode            = 7;
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 3;
        c.enable_tf           = 1;
        c.intra_period_length = -1;
    });
    const TfControls base = scs()->tf_controls[1];
    ASSERT_TRUE(base.enabled) << "low-delay filtering of base pictures";
    encode(33);
    ASSERT_TRUE(wait_coded(33));
    const uint32_t past = std::min<uint32_t>(base.max_num_past_pics, base.num_past_pics);
    ASSERT_GT(past, 0u);
    for (const Coded &p : coded()) {
        EXPECT_EQ(p.tf_enabled, !p.intra && p.layer == 0) << "picture " << p.number;
        if (p.tf_enabled) {
            EXPECT_EQ(p.tf_past, std::min<uint64_t>(past, p.number)) << "picture " << p.number;
            EXPECT_EQ(p.tf_future, 0) << "picture " << p.number;
        }
    }
    EXPECT_EQ(pd_->keep_count, 0u) << "the kept pictures are let go after each base picture";
    EXPECT_NE(tf_task_count(), 0u);
}

} // namespace

namespace {

// A held-back intra picture filters with the pictures after it in the next
// mini-GOP, as many as that mini-GOP's levels allow (2^levels); with no
// future pictures allowed it is filtered alone.
TEST_F(PdPipelineTest, HeldBackIntraWindowComesFromTheNextMiniGop) {
    start();
    SequenceControlSet *s                = scs();
    s->static_config.pred_structure      = 2;
    s->static_config.intra_period_length = -1;
    std::vector<std::unique_ptr<PictureParentControlSet>> pics;
    for (uint64_t n = 0; n <= 16; ++n) {
        pics.push_back(picture(s));
        PictureParentControlSet &q = *pics.back();
        q.picture_number           = n;
        q.aligned_width = q.aligned_height = 64;
        q.hierarchical_levels              = 3;
    }
    PictureDecisionContext ctx{};
    ctx.mg_size = 16;
    for (uint32_t i = 0; i < 16; ++i) ctx.mg_display[i] = pics[i + 1].get();
    PictureParentControlSet &f = *pics[0];
    f.idr_flag = f.intra_flag  = 1;
    f.hierarchical_levels      = 4;
    f.pred_struct_ptr          = get_prediction_structure(ec()->prediction_structure_group, 2, 4);
    f.mini_gop_length          = 1;
    ASSERT_TRUE(is_delayed_intra(&f));
    struct Case {
        uint8_t future, max_future, expect;
    } cases[] = {{10, 12, 8}, {5, 12, 5}, {10, 0, 0}};
    for (const Case &c : cases) {
        f.tf_params                     = TfControls{};
        f.tf_params.enabled             = 1;
        f.tf_params.num_future_pics     = c.future;
        f.tf_params.max_num_future_pics = c.max_future;
        f.tf_params.num_past_pics = f.tf_params.max_num_past_pics = 3;
        build_tf_window(&f, ec(), &ctx, 0);
        EXPECT_EQ(f.tf.tf_past_count, 0) << "nothing before an intra picture";
        EXPECT_EQ(f.tf.tf_future_count, c.expect) << (int)c.future << "/" << (int)c.max_future;
        EXPECT_EQ(f.tf.tf_picture_list[0], &f);
        for (uint32_t k = 1; k <= f.tf.tf_future_count; ++k) EXPECT_EQ(f.tf.tf_picture_list[k]->picture_number, k);
        EXPECT_EQ(f.hierarchical_levels, 3) << "the held-back picture takes the next mini-GOP's levels";
    }
}

} // namespace
