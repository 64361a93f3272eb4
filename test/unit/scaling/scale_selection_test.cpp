/*
 * Resize and super-resolution decisions: scaled sizes, the two generators
 * (their stated draws, also when threads draw at once), the validation of
 * denominator pairs, the energy rule and the modes, and the picture set-up
 * with its scaled source, including a failed scaled source.
 */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"
#include "scaling/scale_selection.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

TEST(ScaleSelectionTest, ScaledSizes) {
    const struct {
        uint16_t d;
        uint8_t  k;
        uint16_t want;
    } cases[] = {{1920, 16, 960}, {1920, 17, 1440}, {1921, 17, 1441}, {10, 16, 10}, {20, 16, 16},
                 {1080, 9, 960},  {1921, 8, 1921},  {77, 18, 77},     {1, 17, 1},   {1080, 11, 785}};
    for (const auto &c : cases) {
        uint16_t d = c.d;
        ryx_av1_calculate_scaled_superres_size(&d, c.k);
        EXPECT_EQ(d, c.want) << c.d << " / " << (int)c.k;
    }
    const struct {
        int q, qindex;
    } q[] = {{0, 0}, {1, 4}, {43, 172}, {61, 244}, {62, 249}, {63, 255}};
    for (const auto &c : q) EXPECT_EQ(quantizer_to_qindex(c.q), c.qindex);
}

TEST(ScaleSelectionTest, GeneratorsGiveTheStatedDraws) {
    reset_scale_random_seeds();
    const uint8_t superres[5] = {11, 14, 15, 9, 9}, resize[5] = {12, 15, 11, 13, 12};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(superres_random_denom(), superres[i]) << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(resize_random_denom(), resize[i]) << i;
    EXPECT_EQ(resize_random_next(56789u), 56789u * 1103515245u + 12345u);
    EXPECT_EQ(resize_random_next_bits(56789u), (int32_t)(((56789u * 1103515245u + 12345u) >> 16) & 0x7FFF));
}

// Draws from several threads share out the one sequence: no draw is lost or
// repeated.
TEST(ScalingConcurrencyTest, ConcurrentDrawsShareOneSequence) {
    reset_scale_random_seeds();
    constexpr int    kThreads = 4, kDraws = 500;
    std::vector<int> counts_superres(17), counts_resize(17);
    std::atomic<int> ready{0};
    std::vector<std::vector<uint8_t>> got(kThreads);
    std::vector<std::thread>          threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kDraws; ++i) got[t].push_back(superres_random_denom()), got[t].push_back(resize_random_denom());
        });
    for (auto &t : threads) t.join();
    for (const auto &g : got)
        for (size_t i = 0; i < g.size(); i += 2) ++counts_superres[g[i]], ++counts_resize[g[i + 1]];
    // The sequential model of the same number of draws.
    std::vector<int> want_superres(17), want_resize(17);
    uint32_t         s = 34567, r = 56789;
    for (int i = 0; i < kThreads * kDraws; ++i) {
        s = resize_random_next(s), r = resize_random_next(r);
        ++want_superres[((s >> 16) & 0x7FFF) % 9 + 8], ++want_resize[((r >> 16) & 0x7FFF) % 9 + 8];
    }
    EXPECT_EQ(counts_superres, want_superres);
    EXPECT_EQ(counts_resize, want_resize);
    // And the next draw continues the sequence.
    s = resize_random_next(s);
    EXPECT_EQ(superres_random_denom(), ((s >> 16) & 0x7FFF) % 9 + 8);
}

TEST(ScaleSelectionTest, ValidationOfDenominatorPairs) {
    const struct {
        int      resize_mode, superres_mode;
        FrameScaleParams in;
        uint8_t  resize_in;
        int      valid;
        FrameScaleParams out;
        uint8_t  resize_out;
    } cases[] = {
        // Valid as given: nothing changes.
        {1, 1, {1920, 1080, 9}, 8, 1, {1920, 1080, 9}, 8},
        // Fixed modes may not be altered.
        {1, 1, {960, 540, 16}, 16, 0, {960, 540, 16}, 16},
        // Both random: the larger denominator steps down first, super-res on ties.
        {2, 2, {960, 540, 16}, 16, 1, {1396, 785, 11}, 11},
        // Random resize under a fixed super-res: 128 / 16.
        {2, 1, {960, 540, 16}, 16, 1, {1920, 1080, 16}, 8},
        // Random super-res under a fixed resize: 128 / 16.
        {1, 2, {960, 540, 16}, 16, 1, {960, 540, 8}, 16},
    };
    for (const auto &c : cases) {
        FrameScaleParams p = c.in;
        uint8_t          r = c.resize_in;
        EXPECT_EQ(validate_scale_params(c.resize_mode, c.superres_mode, 1920, 1080, &p, &r), c.valid)
            << c.resize_mode << "/" << c.superres_mode;
        EXPECT_EQ(p.width, c.out.width);
        EXPECT_EQ(p.height, c.out.height);
        EXPECT_EQ(p.superres_denom, c.out.superres_denom);
        EXPECT_EQ(r, c.resize_out);
    }
    EXPECT_EQ(scaled_width_valid(1920, 960, 16), 0);
    EXPECT_EQ(scaled_width_valid(1920, 960, 15), 0);
    EXPECT_EQ(scaled_width_valid(1920, 960, 8), 1);
    EXPECT_EQ(scaled_width_valid(1921, 960, 8), 0);
    EXPECT_EQ(scaled_width_valid(1921, 961, 8), 1);
}

TEST(ScaleSelectionTest, EnergyRule) {
    const double inf[16] = {0, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20};
    double       zero[16] = {}, low[16] = {};
    for (int k = 1; k <= 11; ++k) low[k] = 1.0; // nothing from band 12 on
    const struct {
        const double *e;
        double        factor;
        int           want;
    } cases[] = {{inf, 0.008, 8}, {zero, 0.008, 16}, {low, 1e9, 12}, {low, 0.0, 12}, {inf, 0.0, 8}};
    for (const auto &c : cases) EXPECT_EQ(superres_denom_from_energy(100, c.e, c.factor, 0.2), c.want) << c.factor;
    // The threshold factor by update type.
    RateControlState rc{};
    rc.frames_to_key = 1;
    EXPECT_EQ(superres_energy_threshold(&rc, SUPERRES_UPDATE_KEY), 0.012);
    rc.frames_to_key = 2;
    EXPECT_EQ(superres_energy_threshold(&rc, SUPERRES_UPDATE_KEY), 0.008);
    EXPECT_EQ(superres_energy_threshold(&rc, SUPERRES_UPDATE_BASE), 0.008);
    EXPECT_EQ(superres_energy_threshold(&rc, SUPERRES_UPDATE_INNER), 0.0);
    EXPECT_EQ(superres_energy_threshold(&rc, SUPERRES_UPDATE_LEAF), 0.0);
}

// Band energies of 16x4 blocks: columns alternating between two values put
// their energy in the top band, a gentle ramp in the low ones; an energy of
// bands k..15 never grows with k.
TEST(ScaleSelectionTest, HorizontalEnergyFollowsTheColumnFrequencies) {
    setup_dispatch_c_only();
    const int            W = 64, H = 16, stride = W + 8;
    std::vector<uint8_t> buf((size_t)stride * (H + 8));
    UdPictureBufferDesc  d{};
    d.plane_y = buf.data(), d.stride_y = (uint16_t)stride, d.origin_x = 4, d.origin_y = 4, d.width = W, d.height = H;
    PictureParentControlSet ppcs{};
    ppcs.current_source_picture = &d;
    const auto fill = [&](int (*f)(int)) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) buf[(size_t)(y + 4) * stride + x + 4] = (uint8_t)f(x);
    };
    double e[16] = {};
    fill([](int x) { return x & 1 ? 200 : 40; });
    analyze_horizontal_frequency_energy(&ppcs, e);
    EXPECT_GT(e[15], 0.7 * e[1]);
    EXPECT_LT(e[1] - e[8], 0.1 * e[1]); // little below band 8
    for (int k = 1; k < 15; ++k) EXPECT_GE(e[k], e[k + 1]) << k;
    fill([](int x) { return 40 + 2 * (x % 16); });
    analyze_horizontal_frequency_energy(&ppcs, e);
    EXPECT_GT(e[1], 0.0);
    EXPECT_LT(e[9], 0.05 * e[1]);
    for (int k = 1; k < 15; ++k) EXPECT_GE(e[k], e[k + 1]) << k;
    // Blocks need more than 16 columns and 4 rows: none here.
    d.width = 16;
    analyze_horizontal_frequency_energy(&ppcs, e);
    for (int k = 1; k < 16; ++k) EXPECT_EQ(e[k], 1e20) << k;
}

// A sequence, its encode context and one picture with its own motion-search
// reference, at a configurable input size.
struct Fixture {
    SequenceControlSet        scs{};
    std::unique_ptr<EncodeContext> ec{new EncodeContext()};
    PictureParentControlSet   ppcs{};
    AV1Common                 cm{};
    UdPictureBufferDesc      *input = nullptr;
    PaReferenceObject        *pa    = nullptr;
    ObjectWrapper             pa_wrapper{};

    Fixture(uint16_t w, uint16_t h, uint8_t fill_step) {
        setup_dispatch_c_only();
        scs.encode_context = ec.get();
        scs.sb_size = 64, scs.b64_size = 64, scs.encoder_bit_depth = 8, scs.encoder_color_format = 1;
        scs.subsampling_x = scs.subsampling_y = 1, scs.enable_mfmv = 1;
        PictureBufferDescInitData init = picture_desc_init(w, h, 8, 1, 7, 16, false);
        EXPECT_EQ(ryx_new_object(&input, picture_buffer_desc_ctor, &init), UD_ErrorNone);
        for (int p = 0; p < 3; ++p) {
            uint8_t *pl = p == 0 ? input->plane_y : p == 1 ? input->plane_cb : input->plane_cr;
            for (size_t k = 0; k < (p ? input->chroma_size : input->luma_size); ++k)
                pl[k] = (uint8_t)(fill_step ? (k * fill_step) & 255 : 128);
        }
        PaReferenceObjectInitData pinit{};
        pinit.full      = picture_desc_init(w, h, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 16, false);
        pinit.quarter   = picture_desc_init(w / 2, h / 2, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 8, false);
        pinit.sixteenth = picture_desc_init(w / 4, h / 4, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 4, false);
        EXPECT_EQ(pa_reference_object_creator((void **)&pa, &pinit), UD_ErrorNone);
        pa_wrapper.payload                 = pa;
        ppcs.scs                           = &scs;
        ppcs.av1_cm                        = &cm;
        ppcs.enhanced_picture              = input;
        ppcs.pa_reference_picture_wrapper  = &pa_wrapper;
        ppcs.idr_flag                      = 1;
        ppcs.superres_denom = ppcs.resize_denom = 8;
    }
    ~Fixture() {
        ryx_aom_free_scaled_picture(&ppcs.scaled_input_picture);
        free_picture_geometry(&ppcs);
        RYX_DELETE_OBJECT(input);
        RYX_DELETE_OBJECT(pa);
    }
};

TEST(ScaleSelectionTest, SuperresModes) {
    struct Case {
        int     mode, search, frame_type, q, intrabc, palette, layer;
        uint8_t flat; // 1: flat picture (no horizontal energy), 0: too narrow to analyse
        int     want, count;
    };
    const Case cases[] = {
        {SUPERRES_MODE_FIXED, 0, 0, 40, 0, 0, 0, 1, 13, 0}, // key: the key-frame denominator
        {SUPERRES_MODE_FIXED, 0, 2, 40, 0, 0, 0, 1, 10, 0}, // intra only: the other one
        {SUPERRES_MODE_FIXED, 0, 0, 40, 1, 0, 0, 1, 8, 0},  // intra block copy: never
        {SUPERRES_MODE_QTHRESH, 0, 0, 43, 0, 0, 0, 1, 8, 0}, // qindex equal to the threshold
        {SUPERRES_MODE_QTHRESH, 0, 0, 44, 0, 0, 0, 1, 16, 0}, // flat: no band above the threshold
        {SUPERRES_MODE_QTHRESH, 0, 0, 44, 0, 1, 0, 1, 8, 0},  // palette
        {SUPERRES_MODE_QTHRESH, 0, 1, 60, 0, 0, 2, 1, 8, 0},  // neither key nor base layer
        {SUPERRES_MODE_QTHRESH, 0, 0, 60, 0, 0, 0, 0, 8, 0},  // nothing analysed: 1e20 everywhere
        {SUPERRES_MODE_AUTO, SUPERRES_AUTO_DUAL, 0, 60, 0, 0, 0, 0, 9, 2}, // at least 9 with trials
        {SUPERRES_MODE_AUTO, SUPERRES_AUTO_DUAL, 0, 60, 0, 0, 0, 1, 16, 2},
        {SUPERRES_MODE_AUTO, SUPERRES_AUTO_SOLO, 0, 32, 0, 0, 0, 1, 8, 0}, // qindex 128 is not above 128
        {SUPERRES_MODE_AUTO, SUPERRES_AUTO_SOLO, 0, 33, 0, 0, 0, 0, 8, 0}, // solo: no trials, rule gives 8
        {SUPERRES_MODE_AUTO, SUPERRES_AUTO_ALL, 0, 20, 0, 0, 0, 1, 9, 9},
        {SUPERRES_MODE_AUTO, SUPERRES_AUTO_ALL, 1, 20, 0, 0, 2, 1, 8, 0}, // inner layer
    };
    for (const Case &c : cases) {
        Fixture f(c.flat ? 64 : 16, 32, 0);
        f.scs.static_config.superres_mode = (uint8_t)c.mode, f.scs.static_config.superres_auto_search = (uint8_t)c.search;
        f.scs.static_config.superres_denom = 10, f.scs.static_config.superres_kf_denom = 13;
        f.scs.static_config.superres_qthres = f.scs.static_config.superres_kf_qthres = 43;
        f.scs.static_config.hierarchical_levels = 3;
        f.ppcs.hierarchical_levels = 3, f.ppcs.temporal_layer_index = (uint8_t)c.layer;
        f.ppcs.frame_type = (uint8_t)c.frame_type, f.ppcs.picture_qp = (uint8_t)c.q;
        f.ppcs.allow_intrabc = (uint8_t)c.intrabc, f.ppcs.palette_enabled = (uint8_t)c.palette;
        f.ppcs.current_source_picture = f.input;
        f.ec->rc.frames_to_key         = 30;
        FrameScaleParams p{64, 32, 0};
        select_superres_params(&p, &f.scs, &f.ppcs);
        EXPECT_EQ(p.superres_denom, c.want) << "mode " << c.mode << " search " << c.search << " q " << c.q;
        EXPECT_EQ(f.ppcs.superres_total_recode_loop, c.count) << "mode " << c.mode << " search " << c.search;
        if (c.count == 2)
            EXPECT_TRUE(f.ppcs.superres_denom_array[0] == c.want && f.ppcs.superres_denom_array[1] == 8);
        if (c.count == 9)
            for (int k = 0; k < 9; ++k) EXPECT_EQ(f.ppcs.superres_denom_array[k], k < 8 ? 9 + k : 8);
    }
}

TEST(ScaleSelectionTest, ResizeModes) {
    Fixture f(64, 32, 0);
    auto   &c = f.scs.static_config;
    c.resize_denom = 11, c.resize_kf_denom = 14;
    const struct {
        int     mode, frame_type, event_kind;
        uint8_t want;
    } cases[] = {{RESIZE_MODE_NONE, 0, 0, 8},  {RESIZE_MODE_FIXED, 0, 0, 14}, {RESIZE_MODE_FIXED, 1, 0, 11},
                 {RESIZE_MODE_DYNAMIC, 1, 0, 17}, {RESIZE_MODE_EVENTS, 0, 1, 15}, {RESIZE_MODE_EVENTS, 1, 1, 9},
                 {RESIZE_MODE_EVENTS, 1, 0, 8}};
    f.scs.dynamic_resize_denom = 17;
    f.ppcs.resize_event_denom = 9, f.ppcs.resize_event_kf_denom = 15;
    for (const auto &k : cases) {
        c.resize_mode = (uint8_t)k.mode, f.ppcs.frame_type = (uint8_t)k.frame_type;
        f.ppcs.resize_event_kind = k.event_kind;
        EXPECT_EQ(select_resize_denom(&f.scs, &f.ppcs), k.want) << k.mode;
    }
    // Unknown kinds log through the assertion service and use 8.
    LogCapture log(RYX_LOG_ERROR);
    c.resize_mode = RESIZE_MODE_EVENTS, f.ppcs.resize_event_kind = 7;
    EXPECT_EQ(select_resize_denom(&f.scs, &f.ppcs), 8);
    c.resize_mode = 9;
    EXPECT_EQ(select_resize_denom(&f.scs, &f.ppcs), 8);
    EXPECT_NE(log.text().find("unknown resize random access mode"), std::string::npos);
    EXPECT_NE(log.text().find("unknown resize mode"), std::string::npos);
}

TEST(ScaleSelectionTest, PictureGetsItsScaledSourceAndSize) {
    Fixture f(64, 48, 3);
    f.ppcs.idr_flag                 = 0; // no references: nothing to prepare
    f.scs.static_config.resize_mode = RESIZE_MODE_FIXED;
    f.scs.static_config.resize_denom = f.scs.static_config.resize_kf_denom = 16;
    ryx_aom_init_resize_superres(&f.scs, &f.ppcs);
    ASSERT_NE(f.ppcs.scaled_input_picture, nullptr);
    EXPECT_EQ(f.ppcs.current_source_picture, f.ppcs.scaled_input_picture);
    // The source every later stage reads is the scaled copy.
    EXPECT_EQ(f.ppcs.enhanced_picture, f.ppcs.scaled_input_picture);
    EXPECT_EQ(f.ppcs.unscaled_input_picture, f.input);
    // A second decision (a super-resolution trial) scales the input again, not its copy.
    ryx_aom_init_resize_superres(&f.scs, &f.ppcs);
    ASSERT_NE(f.ppcs.scaled_input_picture, nullptr);
    EXPECT_EQ(f.ppcs.enhanced_picture, f.ppcs.scaled_input_picture);
    EXPECT_EQ(f.ppcs.scaled_input_picture->width, 32);
    EXPECT_EQ(f.ppcs.frame_width, 32);
    EXPECT_EQ(f.ppcs.frame_height, 24);
    EXPECT_EQ(f.ppcs.resize_in_use, 1);
    EXPECT_EQ(f.ppcs.resize_width, 32);
    EXPECT_EQ(f.cm.mi_cols, 8);
    EXPECT_EQ(f.cm.superres_upscaled_width, 32);
    EXPECT_EQ(f.ppcs.frame_mfmv_enabled, 0);
    // The picture's own motion-search copy at its slot.
    EXPECT_NE(f.pa->downscaled_input_padded_picture[scaled_slot_index(8, 16)], nullptr);
    // Scaling switched off again: back to the input.
    f.scs.static_config.resize_mode = RESIZE_MODE_NONE;
    ryx_aom_init_resize_superres(&f.scs, &f.ppcs);
    EXPECT_EQ(f.ppcs.scaled_input_picture, nullptr);
    EXPECT_EQ(f.ppcs.current_source_picture, f.input);
    EXPECT_EQ(f.ppcs.enhanced_picture, f.input);
    EXPECT_EQ(f.ppcs.frame_width, 64);
    EXPECT_EQ(f.ppcs.frame_mfmv_enabled, 1);
}

// Fixed denominators beyond the AV1 limit: logged, and coded with
// super-resolution only.
TEST(ScaleSelectionTest, InvalidFixedPairCodesSuperresOnly) {
    Fixture f(1920, 16, 1);
    auto   &c = f.scs.static_config;
    c.resize_mode = RESIZE_MODE_FIXED, c.resize_denom = c.resize_kf_denom = 16;
    c.superres_mode = SUPERRES_MODE_FIXED, c.superres_denom = c.superres_kf_denom = 16;
    LogCapture log(RYX_LOG_ERROR);
    ryx_aom_init_resize_superres(&f.scs, &f.ppcs);
    EXPECT_NE(log.text().find("Invalid scale parameters, disable scaling! super-res denom: 16, resize denom: 16 resets to 8"),
              std::string::npos);
    EXPECT_EQ(f.ppcs.resize_denom, 8);
    EXPECT_EQ(f.ppcs.resize_in_use, 0);
    EXPECT_EQ(f.ppcs.superres_denom, 16);
    EXPECT_EQ(f.ppcs.frame_width, 960);
    EXPECT_EQ(f.ppcs.frame_height, 16);
    EXPECT_EQ(f.cm.superres_upscaled_width, 1920);
}

// A failed scaled source is logged and the picture is coded unscaled.
TEST(ScaleSelectionTest, FailedScaledSourceCodesThePictureUnscaled) {
    for (uint64_t k = 1; k <= 6; ++k) {
        Fixture f(64, 48, 3);
        f.scs.static_config.resize_mode = RESIZE_MODE_FIXED;
        f.scs.static_config.resize_denom = f.scs.static_config.resize_kf_denom = 12;
        {
            LogCapture quiet(RYX_LOG_ERROR);
            ryx_alloc_fail_at(k);
            ryx_aom_init_resize_superres(&f.scs, &f.ppcs);
            ryx_alloc_fail_at(0);
            if (f.ppcs.current_source_picture == f.input)
                EXPECT_NE(quiet.text().find("coding the picture unscaled"), std::string::npos) << k;
        }
        if (k == 1) // the scaled picture's own record
            ASSERT_EQ(f.ppcs.current_source_picture, f.input);
        if (f.ppcs.current_source_picture == f.input) {
            EXPECT_EQ(f.ppcs.scaled_input_picture, nullptr) << k;
            EXPECT_EQ(f.ppcs.frame_width, 64) << k;
            EXPECT_EQ(f.ppcs.resize_in_use, 0) << k;
            EXPECT_EQ(f.ppcs.resize_denom, 8) << k;
        } else {
            // The failure hit a later allocation (geometry or slot).
            EXPECT_EQ(f.ppcs.frame_width, (64 * 8 + 6) / 12) << k;
        }
    }
}

// A picture's later scaling decisions (rate control with q-threshold or
// automatic super-resolution, the trials of the latter) keep its random
// resize denominator: drawing again would take a draw that picture decision
// hands to the next picture meanwhile, on its own thread, as timing has it.
// The resize generator's first draws are 12, 15, 11, 13.
TEST(ScaleSelectionTest, RandomResizeIsDrawnOncePerPicture) {
    const struct {
        const char *name;
        int         resize_mode, event_kind, superres_mode;
    } cases[] = {
        {"Random", RESIZE_MODE_RANDOM, 0, SUPERRES_MODE_QTHRESH},
        {"RandomWithAuto", RESIZE_MODE_RANDOM, 0, SUPERRES_MODE_AUTO},
        {"RandomEvent", RESIZE_MODE_EVENTS, RESIZE_MODE_RANDOM, SUPERRES_MODE_QTHRESH},
    };
    for (const auto &c : cases) {
        Fixture a(64, 48, 3), b(64, 48, 3);
        for (Fixture *f : {&a, &b}) {
            auto &cfg        = f->scs.static_config;
            cfg.resize_mode  = (uint8_t)c.resize_mode;
            cfg.superres_mode = (uint8_t)c.superres_mode;
            cfg.superres_qthres = cfg.superres_kf_qthres = 63; // super-resolution never triggers
            f->ppcs.resize_event_kind = c.event_kind;
            f->ppcs.picture_qp        = 0; // no automatic trials either
        }
        reset_scale_random_seeds();
        a.ppcs.picture_number = 5, b.ppcs.picture_number = 6;
        ryx_aom_init_resize_superres(&a.scs, &a.ppcs); // picture decision, picture 5
        ryx_aom_init_resize_superres(&b.scs, &b.ppcs); // picture decision, picture 6
        ryx_aom_init_resize_superres(&a.scs, &a.ppcs); // rate control, picture 5
        EXPECT_EQ(a.ppcs.resize_denom, 12) << c.name;
        EXPECT_EQ(a.ppcs.frame_width, (64 * 8 + 6) / 12) << c.name;
        ryx_aom_init_resize_superres(&b.scs, &b.ppcs);
        EXPECT_EQ(b.ppcs.resize_denom, 15) << c.name;
        // The record of picture 5 serves a new input (resource coordination
        // clears the draw): a new draw.
        a.ppcs.picture_number     = 7;
        a.ppcs.resize_denom_drawn = 0;
        ryx_aom_init_resize_superres(&a.scs, &a.ppcs);
        EXPECT_EQ(a.ppcs.resize_denom, 11) << c.name;
    }
}

} // namespace
