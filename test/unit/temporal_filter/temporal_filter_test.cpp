/* The temporal filter of whole pictures: segment geometry, strength,
 * filtering in place from several threads, and the failure paths. */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "prediction/convolve.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "picture/reference_object.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "temporal_filter/temporal_filter.h"
#include "temporal_filter/tf_ref_controls.h"
#include "temporal_filter/temporal_filter_search.h"
#include "support/test_buffer_utils.h"
#include "base/threads.h"
#include "base/test_seams.h"

namespace {

constexpr int kPad = 80;

/* An 8-bit 4:2:0 input picture with replicated padding, its pre-analysis
 * object (luma shared) and its parent control set. */
struct Member {
    int                                      w, h;
    std::vector<uint8_t>                     y, cb, cr;
    UdPictureBufferDesc                      in{}, luma{};
    PaReferenceObject                        pa{};
    ObjectWrapper                            wrap{};
    std::unique_ptr<PictureParentControlSet> ppcs{new PictureParentControlSet()};
    std::vector<uint8_t>                     y2, cb2, cr2; // deep pictures: low bits, four samples a byte
    bool                                     deep;
    Member(int width, int height, bool is_deep = false) : w(width), h(height), deep(is_deep) {
        const int stride = w + 2 * kPad, rows = h + 2 * kPad;
        y.assign((size_t)stride * rows, 0), cb.assign((size_t)stride * rows / 4, 128), cr = cb;
        in.plane_y = y.data(), in.plane_cb = cb.data(), in.plane_cr = cr.data();
        if (deep) {
            y2.assign(y.size() / 4, 0), cb2.assign(cb.size() / 4, 0), cr2 = cb2;
            in.plane_2bit_y = y2.data(), in.plane_2bit_cb = cb2.data(), in.plane_2bit_cr = cr2.data();
            in.stride_2bit_y = (uint16_t)stride, in.stride_2bit_cb = in.stride_2bit_cr = (uint16_t)(stride / 2);
        }
        in.stride_y = (uint16_t)stride, in.stride_cb = in.stride_cr = (uint16_t)(stride / 2);
        in.origin_x = in.origin_y = in.origin_bottom_y = kPad;
        in.width = in.max_width = (uint16_t)w, in.height = in.max_height = (uint16_t)h;
        in.bit_depth = deep ? 10 : 8, in.color_format = 1, in.plane_mask = 7;
        in.luma_size = (uint32_t)(stride * rows), in.chroma_size = in.luma_size / 4;
        luma              = in;
        luma.plane_cb = luma.plane_cr = nullptr;
        pa.input_padded_picture = &luma;
        wrap.payload            = &pa;
        memset(ppcs.get(), 0, sizeof(PictureParentControlSet));
        ppcs->enhanced_picture             = &in;
        ppcs->pa_reference_picture_wrapper = &wrap;
        ppcs->aligned_width = (uint16_t)w, ppcs->aligned_height = (uint16_t)h;
    }
    uint8_t &at(int x, int yy) { return y[(size_t)(yy + kPad) * in.stride_y + x + kPad]; }
    /* A deep sample: the 8-bit plane holds v >> 2, the low plane v & 3 in bits 7-6 of its slot. */
    void set_low(std::vector<uint8_t> &plane, uint32_t stride, int x, int yy, int v) {
        uint8_t  &b = plane[(size_t)yy * (stride / 4) + x / 4];
        const int s = 6 - 2 * (x % 4);
        b           = (uint8_t)((b & ~(3 << s)) | ((v & 3) << s));
    }
    void pad() {
        ryx_aom_generate_padding(y.data(), in.stride_y, w, h, kPad, kPad);
        ryx_aom_generate_padding(cb.data(), in.stride_cb, w / 2, h / 2, kPad / 2, kPad / 2);
        ryx_aom_generate_padding(cr.data(), in.stride_cb, w / 2, h / 2, kPad / 2, kPad / 2);
        if (deep) {
            ryx_aom_generate_padding_compressed_10bit(y2.data(), in.stride_2bit_y / 4, w, h, kPad, kPad);
            ryx_aom_generate_padding_compressed_10bit(cb2.data(), in.stride_2bit_cb / 4, w / 2, h / 2, kPad / 2,
                                                      kPad / 2);
            ryx_aom_generate_padding_compressed_10bit(cr2.data(), in.stride_2bit_cb / 4, w / 2, h / 2, kPad / 2,
                                                      kPad / 2);
        }
    }
    std::vector<uint8_t> visible() const {
        std::vector<uint8_t> v;
        for (int r = 0; r < h; ++r) v.insert(v.end(), &y[(size_t)(r + kPad) * in.stride_y + kPad],
                                             &y[(size_t)(r + kPad) * in.stride_y + kPad + w]);
        for (int r = 0; r < h / 2; ++r) v.insert(v.end(), &cb[(size_t)(r + kPad / 2) * in.stride_cb + kPad / 2],
                                                 &cb[(size_t)(r + kPad / 2) * in.stride_cb + kPad / 2 + w / 2]);
        v.insert(v.end(), y2.begin(), y2.end());
        return v;
    }
};

/* A smooth texture sampled at integer positions. */
uint8_t texture(int x, int y) {
    const double v = 128 + 50 * sin(x * 0.21 + y * 0.05) + 40 * cos(y * 0.17 - x * 0.03) + 20 * sin((x + y) * 0.4);
    return (uint8_t)lround(fmin(fmax(v, 0.0), 255.0));
}

struct Scene {
    std::unique_ptr<SequenceControlSet> scs{new SequenceControlSet()};
    std::vector<std::unique_ptr<Member>> members;
    PictureParentControlSet            *window[TF_MAX_WINDOW] = {};
    int                                 centre;
    Scene(int w, int h, int past, int future, bool deep = false) : centre(past) {
        SequenceControlSet &s              = *scs;
        memset(&s, 0, sizeof(s));
        s.static_config.encoder_bit_depth = deep ? 10 : 8;
        s.static_config.qp                = 32;
        s.static_config.enable_tf         = 1;
        s.static_config.tf_strength       = 3;
        s.static_config.tune              = 1;
        s.static_config.pred_structure    = 2;
        s.subsampling_x = s.subsampling_y = 1;
        s.block_geometry_mode             = 2;
        s.super_block_size                = 64;
        ryx_av1_setup_scale_factors(&s.sf_identity, w, h, w, h);
        for (int i = 0; i <= past + future; ++i) {
            members.emplace_back(new Member(w, h, deep));
            PictureParentControlSet *p = members.back()->ppcs.get();
            p->scs                     = scs.get();
            p->picture_number          = (uint64_t)i;
            p->frame_type              = 1;
            window[i]                  = p;
        }
        PictureParentControlSet &c = pcs();
        c.tf.tf_past_count         = (uint8_t)past;
        c.tf.tf_future_count       = (uint8_t)future;
        for (int i = 0; i <= past + future; ++i) c.tf.tf_picture_list[i] = window[i];
        c.temp_filt_mutex          = mutex_create();
        c.temp_filt_done_semaphore = semaphore_create(0, 2);
        c.tf.tf_noise_level[0] = c.tf.tf_noise_level[1] = c.tf.tf_noise_level[2] = 60000;
        c.tf.tf_filt_distortion                                                  = 0xFFFFFFFF;
        c.is_reference                                                           = 1;
        c.hierarchical_levels                                                    = 3;
        TfPictureSettings &t = c.tf_ctrls;
        t.tf_enabled = 1, t.tf_chroma_level = TF_CHROMA_ON, t.tf_ref_step = 1;
        t.tf_subpel_half = t.tf_subpel_quarter = t.tf_subpel_eighth = 1;
        t.tf_enable_8x8 = 1, t.tf_subblock_search_th = 0, t.tf_me_exit_th = 0, t.tf_hme_sad_th = 0;
    }
    ~Scene() {
        mutex_destroy(pcs().temp_filt_mutex);
        semaphore_destroy(pcs().temp_filt_done_semaphore);
        for (auto &m : members) {
            for (auto &b : m->ppcs->tf.tf_saved_src) ryx_free(b);
            for (auto &b : m->ppcs->tf.tf_saved_2bit) ryx_free(b);
        }
    }
    PictureParentControlSet &pcs() { return *window[centre]; }
    Member                  &member(int i) { return *members[i]; }
};

/* A context as the motion-estimation threads hold it: full-pel search of 24
 * samples each way, no hierarchical stage. */
std::unique_ptr<MeContext> make_context(uint64_t leftover_error) {
    std::unique_ptr<MeContext> c(new MeContext());
    memset(c.get(), 0, sizeof(MeContext));
    c->sa_min_w = c->sa_min_h = 48;
    c->sa_max_w = c->sa_max_h = 48;
    c->fullpel_full_rows       = 1;
    c->tf_err_64x64            = leftover_error; // left by earlier work of the thread
    return c;
}

/* Posts every segment from `threads` threads and waits for the picture. */
void filter(Scene &s, int cols, int rows, int threads, uint64_t leftover_base = 0) {
    PictureParentControlSet &p = s.pcs();
    p.tf.tf_segment_cols       = (uint8_t)cols;
    p.tf.tf_segment_rows       = (uint8_t)rows;
    p.tf.tf_segment_total      = (int16_t)(cols * rows);
    p.tf.tf_segments_done      = 0;
    p.tf.tf_prep_done          = 0;
    std::vector<std::thread> pool;
    std::atomic<int>         next{0};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            auto ctx = make_context(leftover_base * (uint64_t)(t + 1));
            for (int seg; (seg = next++) < cols * rows;) ryx_aom_temporal_filtering(s.window, &p, ctx.get(), seg);
        });
    for (auto &th : pool) th.join();
    semaphore_wait(p.temp_filt_done_semaphore);
}

class TemporalFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        setup_common_dsp_rtcd(0), setup_aom_dsp_rtcd(0);
        init_convolve_function_table();
        init_highbd_convolve_function_table();
    }
};

TEST(TemporalFilterLayout, SegmentsWindowAndDistance) {
    uint32_t c0, c1, r0, r1;
    tf_segment_blocks(1920, 1080, 4, 2, 5, &c0, &c1, &r0, &r1);
    EXPECT_EQ(c0, 7u);
    EXPECT_EQ(c1, 15u);
    EXPECT_EQ(r0, 8u);
    EXPECT_EQ(r1, 17u);
    uint32_t order[TF_MAX_WINDOW];
    ASSERT_EQ(tf_window_order(3, 3, 2, order), 5u);
    const uint32_t expected[5] = {0, 2, 3, 4, 6};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(order[i], expected[i]);
    struct Case {
        uint32_t m;
        uint16_t base;
    };
    for (const Case c : {Case{213, 64}, Case{214, 64}, Case{215, 65}, Case{600, 450}, Case{601, 450}})
        EXPECT_EQ(tf_distance_base(c.m, 4000), c.base) << c.m;
    EXPECT_EQ(tf_shift_from_block_error(199u << 12), 14);
    EXPECT_EQ(tf_shift_from_block_error(200u << 12), 13);
    EXPECT_EQ(tf_shift_from_block_error(2000u << 12), 12);
}

TEST_F(TemporalFilter, Strength) {
    Scene                     s(128, 64, 0, 0);
    PictureParentControlSet  &p   = s.pcs();
    std::unique_ptr<MeContext> ctx = make_context(0);
    auto luma_decay = [&](int32_t n, int32_t d, int64_t q_decay, int shift) {
        const int64_t v = ((int64_t)(n + 45875) * d) / 64;
        return (int32_t)((v * v * q_decay) >> shift);
    };
    SequenceControlSet &c = *s.scs;
    c.static_config.tf_strength = 3;
    c.static_config.tune        = 0; // vq tuning of the filter
    p.is_reference              = 0; // no quantizer delta: Q = 4 qp = 128, q_decay = 128^2 >> 5
    ctx->tf_chroma              = 1;
    struct Case {
        uint8_t frame_type;
        int     shift;
    };
    for (const Case k : {Case{0, 12}, Case{1, 11}}) { // key: min(11 + 1, 14); other: 11
        p.frame_type = k.frame_type, p.hierarchical_levels = 0;
        tf_compute_decays(ctx.get(), &p, 0);
        // All-ones distortion over a noise level of 60000: decay control 4.
        EXPECT_EQ(ctx->tf_decay[0], luma_decay(60000, 4, 512, k.shift)) << "frame type " << (int)k.frame_type;
        EXPECT_EQ(ctx->tf_decay[1], luma_decay(60000, 6, 512, k.shift));
    }
    // A noise level of 1 reads the wrapped product as negative: decay control 3.
    p.tf.tf_noise_level[0] = 1;
    tf_compute_decays(ctx.get(), &p, 0);
    EXPECT_EQ(ctx->tf_decay[0], luma_decay(1, 3, 512, 11));
    // Strength 0 on a key picture with vq tuning: no filtering weight at all.
    c.static_config.tf_strength = 0;
    p.frame_type                = 0;
    tf_compute_decays(ctx.get(), &p, 0);
    EXPECT_EQ(ctx->tf_decay[0], 0);
    EXPECT_EQ(ctx->tf_decay[1], 0);
    EXPECT_EQ(ctx->tf_decay[2], 0);
    // Zero-motion worker: qp 20 gives control 2, 21 gives 3, q_decay 256.
    c.static_config.tf_strength = 3;
    p.frame_type                = 1;
    for (const uint32_t qp : {20u, 21u}) {
        c.static_config.qp = qp;
        tf_compute_decays(ctx.get(), &p, 1);
        EXPECT_EQ(ctx->tf_decay[0], luma_decay(1, qp > 20 ? 3 : 2, 256, 11)) << "qp " << qp;
    }
}

void fill(Member &m, int dx, int dy, std::mt19937 *noise, double sigma) {
    std::normal_distribution<double> g(0.0, sigma);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            double v = texture(x - dx, y - dy);
            if (noise)
                v += g(*noise);
            if (m.deep) {
                const int d = (int)lround(fmin(fmax(4 * v, 0.0), 1023.0));
                m.at(x, y)  = (uint8_t)(d >> 2);
                m.set_low(m.y2, m.in.stride_2bit_y, x + kPad, y + kPad, d);
            } else {
                m.at(x, y) = (uint8_t)lround(fmin(fmax(v, 0.0), 255.0));
            }
        }
    for (int y = 0; y < m.h / 2; ++y)
        for (int x = 0; x < m.w / 2; ++x)
            m.cb[(size_t)(y + kPad / 2) * m.in.stride_cb + x + kPad / 2] = texture(2 * (x - dx / 2) + 7, 2 * (y - dy / 2));
    m.pad();
}

/* Window pictures equal to the filtered one, or moved by an even number of
 * samples, leave it unchanged (where the moved area lies inside the picture). */
TEST_F(TemporalFilter, MatchingWindowLeavesThePictureUnchanged) {
    struct Case {
        const char *name;
        int         dx, dy;
        uint8_t     pred_structure;
    };
    const Case cases[] = {{"identical, with motion search", 0, 0, 2},
                          {"identical, zero motion", 0, 0, 1},
                          {"moved (2, -4)", 2, -4, 2},
                          {"moved (-6, 2)", -6, 2, 2}};
    for (const Case &c : cases) {
        Scene s(256, 192, 1, 1);
        s.scs->static_config.pred_structure = c.pred_structure;
        for (int i = 0; i < 3; ++i) fill(s.member(i), (i - 1) * c.dx, (i - 1) * c.dy, nullptr, 0);
        const std::vector<uint8_t> before = s.member(1).visible();
        filter(s, 2, 2, 3);
        const std::vector<uint8_t> after = s.member(1).visible();
        // The inner 128 x 64 luma block area reaches nothing outside any member.
        int changed = 0;
        for (int y = 64; y < 128; ++y)
            for (int x = 64; x < 192; ++x) changed += before[(size_t)y * 256 + x] != after[(size_t)y * 256 + x];
        EXPECT_EQ(changed, 0) << c.name;
        if (c.dx == 0 && c.dy == 0)
            EXPECT_EQ(before, after) << c.name;
        EXPECT_EQ(s.pcs().tf.tf_filtered, 1);
    }
}

double mse_against_clean(Member &m) {
    double e = 0;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const double d = m.at(x, y) - texture(x, y);
            e += d * d;
        }
    return e / (m.w * m.h);
}

TEST_F(TemporalFilter, IndependentNoiseIsReduced) {
    for (const uint8_t structure : {2, 1}) {
        Scene        s(192, 128, 3, 3);
        std::mt19937 gen(7 + structure);
        s.scs->static_config.pred_structure = structure;
        for (int i = 0; i < 7; ++i) fill(s.member(i), 0, 0, &gen, 6.0);
        const double before = mse_against_clean(s.member(3));
        filter(s, 1, 1, 1);
        const double after = mse_against_clean(s.member(3));
        EXPECT_LT(after, 0.8 * before) << "structure " << (int)structure << ": " << before << " -> " << after;
    }
}

/* Thread count, segment grid and what the contexts did before leave the output as it is. */
TEST_F(TemporalFilter, OutputIndependentOfThreadsAndSegments) {
    for (const int mode : {1, 2, 12}) { // enable_tf 1 or 2; 12: 2 on 10-bit pictures
        const uint8_t        enable_tf = mode == 1 ? 1 : 2;
        const bool           deep      = mode == 12;
        std::vector<uint8_t> first;
        struct Run {
            int cols, rows, threads;
            uint64_t leftover;
        };
        for (const Run r : {Run{1, 1, 1, 0}, Run{2, 2, 8, 1u << 30}, Run{3, 1, 2, 5u << 20}, Run{1, 2, 8, 1u << 22}}) {
            Scene        s(192, 128, 1, 1, deep);
            std::mt19937 gen(3);
            s.scs->static_config.enable_tf = enable_tf;
            s.pcs().frame_type             = 0;
            for (int i = 0; i < 3; ++i) fill(s.member(i), i, -i, &gen, 3.0);
            filter(s, r.cols, r.rows, r.threads, r.leftover);
            const std::vector<uint8_t> out = s.member(1).visible();
            if (first.empty())
                first = out;
            else
                EXPECT_EQ(out, first) << "mode " << mode << ", " << r.cols << " x " << r.rows << " on "
                                      << r.threads << " threads";
        }
    }
}

/* Every allocation of a picture's filtering failing in turn: the picture
 * completes (the semaphore is posted once), and a failure before any block is
 * filtered leaves the picture unfiltered. Leaks show under AddressSanitizer. */
TEST_F(TemporalFilter, AllocationFailuresCompleteThePicture) {
    auto attempt = [](uint64_t k, bool *filtered, bool *changed, bool *posted_once) {
        Scene        s(128, 128, 1, 1);
        std::mt19937 gen(11);
        s.scs->static_config.enable_stat_report = 1; // the source of every plane is saved
        s.pcs().slice_type                      = 1;
        for (int i = 0; i < 3; ++i) fill(s.member(i), 0, 0, &gen, 4.0);
        const std::vector<uint8_t> before = s.member(1).visible();
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(k);
            filter(s, 2, 1, 2);
        }
        const uint64_t made = ryx_alloc_count();
        ryx_alloc_fail_at(0);
        *filtered = s.pcs().tf.tf_filtered != 0;
        *changed  = s.member(1).visible() != before;
        // Exactly one post: two more fit below the maximum of 2.
        *posted_once = semaphore_post(s.pcs().temp_filt_done_semaphore) == UD_ErrorNone &&
            semaphore_post(s.pcs().temp_filt_done_semaphore) == UD_ErrorNone;
        for (int p = 0; p < 3; ++p) {
            if (*filtered)
                EXPECT_NE(s.pcs().tf.tf_saved_src[p], nullptr) << "a filtered picture keeps every saved plane";
        }
        return made;
    };
    bool           filtered, changed, once;
    const uint64_t total = attempt(0, &filtered, &changed, &once);
    EXPECT_TRUE(filtered);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(once);
    ASSERT_GT(total, 3u);
    for (uint64_t k = 1; k <= total; ++k) {
        attempt(k, &filtered, &changed, &once);
        EXPECT_TRUE(once) << "allocation " << k;
        if (k <= 3) {
            // The saved source: without it the picture is not filtered.
            EXPECT_FALSE(filtered) << "allocation " << k;
            EXPECT_FALSE(changed) << "allocation " << k;
        }
    }
}

} // namespace

namespace {

/* Deep pictures: identical windows leave the picture as it is, whether the
 * search runs on the 8-bit planes or on the whole samples. */
TEST_F(TemporalFilter, DeepPicturesWithIdenticalWindow) {
    for (const uint8_t search_8bit : {0, 1}) {
        Scene s(128, 128, 1, 1, true);
        s.pcs().tf_ctrls.tf_search_8bit = search_8bit;
        for (int i = 0; i < 3; ++i) fill(s.member(i), 0, 0, nullptr, 0);
        const std::vector<uint8_t> before = s.member(1).visible();
        filter(s, 2, 2, 4);
        EXPECT_EQ(s.member(1).visible(), before) << "8-bit search " << (int)search_8bit;
        for (int i = 0; i < 3; ++i)
            for (int p = 0; p < 3; ++p) EXPECT_EQ(s.member(i).ppcs->tf.tf_buf16[p], nullptr) << "freed at completion";
    }
}

/* The settings of every filtering mode's control sets, as picture decision
 * gives them to a picture: a window identical to the picture leaves it
 * unchanged, independent noise is reduced, and the output does not depend on
 * the threads, at 8 bits and deep. */
TEST_F(TemporalFilter, EveryFilteringModesSettingsFilter) {
    struct Case {
        uint8_t mode;
        int     set; /* 0 key pictures, 1 base layer */
    } cases[] = {{1, 1}, {2, 1}, {5, 1}, {9, 1}, {9, 0}};
    for (const Case &c : cases)
        for (const bool deep : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "mode " << (int)c.mode << " set " << c.set << " deep " << deep);
            TfControls sets[3] = {};
            set_tf_controls(&sets[0], &sets[1], &sets[2], c.mode, 3);
            {
                Scene s(192, 128, 1, 1, deep);
                tf_set_picture_settings(&s.pcs(), &sets[c.set]);
                for (int i = 0; i < 3; ++i) fill(s.member(i), 0, 0, nullptr, 0);
                const std::vector<uint8_t> before = s.member(1).visible();
                filter(s, 2, 2, 4);
                EXPECT_EQ(s.member(1).visible(), before);
            }
            std::vector<uint8_t> first;
            for (const int threads : {1, 8}) {
                Scene        s(192, 128, 3, 3, deep);
                std::mt19937 gen(11);
                tf_set_picture_settings(&s.pcs(), &sets[c.set]);
                for (int i = 0; i < 7; ++i) fill(s.member(i), 0, 0, &gen, 6.0);
                const double before = mse_against_clean(s.member(3));
                filter(s, 2, 2, threads);
                EXPECT_LT(mse_against_clean(s.member(3)), 0.8 * before);
                if (first.empty())
                    first = s.member(3).visible();
                else
                    EXPECT_EQ(s.member(3).visible(), first) << threads << " threads";
            }
        }
}

/* A window slot that picture decision left empty (a past picture it could
 * not find) is passed over: with the other member identical to the
 * filtered picture, the picture is unchanged, with or without motion search,
 * 8-bit or deep. */
TEST_F(TemporalFilter, EmptyWindowSlotIsPassedOver) {
    for (const bool deep : {false, true})
        for (const uint8_t structure : {2, 1}) {
            SCOPED_TRACE(::testing::Message() << "deep " << deep << " structure " << (int)structure);
            Scene s(128, 128, 1, 1, deep);
            s.scs->static_config.pred_structure = structure;
            for (int i = 1; i < 3; ++i) fill(s.member(i), 0, 0, nullptr, 0);
            s.window[0] = s.pcs().tf.tf_picture_list[0] = nullptr;
            const std::vector<uint8_t> before = s.member(1).visible();
            filter(s, 2, 1, 2);
            EXPECT_EQ(s.member(1).visible(), before);
            EXPECT_EQ(s.pcs().tf.tf_filtered, 1);
            for (int i = 1; i < 3; ++i)
                for (int p = 0; p < 3; ++p) EXPECT_EQ(s.member(i).ppcs->tf.tf_buf16[p], nullptr);
        }
}

/* A 16-bit copy that cannot be allocated leaves the whole picture unfiltered:
 * every segment is counted, the semaphore is posted once, the copies that
 * exist are freed. */
TEST_F(TemporalFilter, DeepCopyFailuresLeaveThePictureUnfiltered) {
    auto attempt = [](uint64_t k, bool *changed, bool *posted_once) {
        Scene        s(128, 128, 1, 1, true);
        std::mt19937 gen(5);
        for (int i = 0; i < 3; ++i) fill(s.member(i), 0, 0, &gen, 4.0);
        const std::vector<uint8_t> before = s.member(1).visible();
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(k);
            filter(s, 2, 2, 3);
        }
        const uint64_t made = ryx_alloc_count();
        ryx_alloc_fail_at(0);
        *changed     = s.member(1).visible() != before;
        *posted_once = semaphore_post(s.pcs().temp_filt_done_semaphore) == UD_ErrorNone &&
            semaphore_post(s.pcs().temp_filt_done_semaphore) == UD_ErrorNone;
        EXPECT_EQ(s.pcs().tf.tf_segments_done, 4);
        for (int i = 0; i < 3; ++i)
            for (int p = 0; p < 3; ++p) EXPECT_EQ(s.member(i).ppcs->tf.tf_buf16[p], nullptr);
        return made;
    };
    bool           changed, once;
    const uint64_t total = attempt(0, &changed, &once);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(once);
    // Nine copies (three pictures, three planes) come first.
    ASSERT_GT(total, 9u);
    for (uint64_t k = 1; k <= 9; ++k) {
        attempt(k, &changed, &once);
        EXPECT_FALSE(changed) << "allocation " << k;
        EXPECT_TRUE(once) << "allocation " << k;
    }
}

/* Large histogram distances: the admission test compares in 64 bits, so a
 * reference far from the picture is left out. */
TEST_F(TemporalFilter, DistantHistogramIsNotAdmitted) {
    Scene        s(192, 128, 1, 1);
    std::mt19937 gen(9);
    for (int i = 0; i < 3; ++i) fill(s.member(i), 0, 0, &gen, 5.0);
    // (40M - 10M) x 100 passes 2^31; it exceeds 10M x 40.
    s.pcs().tf.tf_avg_hist_diff = 10000000;
    for (int i : {0, 2}) s.member(i).ppcs->tf.hist_diff_to_centre = 40000000;
    const std::vector<uint8_t> before = s.member(1).visible();
    filter(s, 1, 1, 1);
    EXPECT_EQ(s.member(1).visible(), before);
}

TEST_F(TemporalFilter, FilteredDistortionOfLargePictures) {
    // 20 blocks of 64x64 differing by 255 everywhere: the sum passes 2^32.
    Member a(320, 256), b(320, 256);
    std::fill(a.y.begin(), a.y.end(), 255);
    const uint32_t stride = a.in.stride_y;
    const size_t   origin = (size_t)kPad * stride + kPad;
    EXPECT_EQ(tf_filtered_distortion(a.ppcs.get(), a.y.data() + origin, b.y.data() + origin, stride, 0),
              4096u * 255 * 255);
}

} // namespace

namespace {

/* Split decisions from the block errors: a 16x16 block splits when its error
 * is at least twice the sum of its 8x8 errors, a quadrant when 14 e32 is at
 * least 16 times the sum of its (possibly split) 16x16 errors. */
TEST(TemporalFilterSplit, Decisions) {
    struct Case {
        const char *name;
        uint64_t    e32;
        uint64_t    e16[4];
        uint64_t    e8; // each of the sixteen 8x8 errors of the quadrant
        uint8_t     enable_8x8;
        int32_t     split16[4], split32;
    };
    const Case cases[] = {
        {"exactly twice: split", 1000, {80, 10, 10, 10}, 10, 1, {1, 0, 0, 0}, 1},
        {"just below twice: no split", 1000, {79, 10, 10, 10}, 10, 1, {0, 0, 0, 0}, 1},
        {"quadrant kept whole", 100, {40, 40, 40, 40}, 100, 1, {0, 0, 0, 0}, 0},
        {"quadrant at the limit", 160 * 16 / 14 + 1, {40, 40, 40, 40}, 100, 1, {0, 0, 0, 0}, 1},
        {"8x8 off", 1000, {80, 10, 10, 10}, 10, 0, {0, 0, 0, 0}, 1},
        {"no 32x32 error", TF_ERROR_UNSET, {1, 1, 1, 1}, 100, 1, {0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        std::unique_ptr<MeContext> ctx(new MeContext());
        memset(ctx.get(), 0, sizeof(MeContext));
        ctx->tf_ctrls.tf_enable_8x8 = c.enable_8x8;
        const uint32_t q            = 2;
        ctx->tf_err_32x32[q]        = c.e32;
        ctx->tf_split_32x32[q]      = 7;
        for (int i = 0; i < 4; ++i) ctx->tf_err_16x16[4 * q + i] = c.e16[i];
        for (int i = 0; i < 16; ++i) ctx->tf_err_8x8[16 * q + i] = c.e8;
        tf_split_decision(ctx.get(), q);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->tf_split_16x16[4 * q + i], c.split16[i]) << c.name << " block " << i;
        EXPECT_EQ(ctx->tf_split_32x32[q], c.split32) << c.name;
        if (c.split16[0])
            EXPECT_EQ(ctx->tf_err_16x16[4 * q], 4 * c.e8) << "a split block takes the sum of its 8x8 errors";
    }
}

TEST(TemporalFilterSplit, PreferWholeBlock) {
    struct Case {
        uint32_t sad64, sad32_each;
        uint8_t  th;
        bool     prefer;
    };
    // (T - S) * 100 / S below the threshold: the 64x64 MV explains the block nearly as well.
    const Case cases[] = {{1100, 250, 11, true}, {1100, 250, 10, false}, {0, 0, 1, true}, {5000, 0, 255, false}};
    for (const Case &c : cases) {
        std::unique_ptr<MeContext> ctx(new MeContext());
        memset(ctx.get(), 0, sizeof(MeContext));
        uint32_t sad64 = c.sad64, sad32[4] = {c.sad32_each, c.sad32_each, c.sad32_each, c.sad32_each};
        ctx->cur_sad_64x64 = &sad64;
        ctx->cur_sad_32x32 = sad32;
        ctx->tf_me_exit_th = c.th;
        EXPECT_EQ(tf_prefer_64x64(ctx.get()) != 0, c.prefer) << c.sad64 << " vs 4 x " << c.sad32_each;
    }
}

} // namespace

namespace {

double texture_at(double x, double y) {
    return 128 + 50 * sin(x * 0.21 + y * 0.05) + 40 * cos(y * 0.17 - x * 0.03) + 20 * sin((x + y) * 0.4);
}

/* The sub-pel rings find a half-sample motion; with every ring off the MV
 * stays the full-pel one. */
TEST_F(TemporalFilter, SubpelRings) {
    Scene   s(128, 128, 0, 1);
    Member &cur = s.member(0), &ref = s.member(1);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            cur.at(x, y) = (uint8_t)lround(texture_at(x, y));
            ref.at(x, y) = (uint8_t)lround(texture_at(x - 0.5, y)); // cur(x) = ref(x + 1/2)
        }
    cur.pad(), ref.pad();
    struct Case {
        uint8_t half, quarter, eighth;
        int     min_x, max_x;
    };
    const Case cases[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 4, 4}, {1, 1, 1, 3, 5}, {2, 2, 2, 3, 5}};
    uint64_t   err_at_zero = 0;
    for (const Case &c : cases) {
        std::unique_ptr<MeContext> ctx = make_context(0);
        ctx->tf_ctrls                  = s.pcs().tf_ctrls;
        ctx->tf_ctrls.tf_subpel_half = c.half, ctx->tf_ctrls.tf_subpel_quarter = c.quarter;
        ctx->tf_ctrls.tf_subpel_eighth = c.eighth;
        ctx->tf_me_exit_th             = 255; // start from the (zero) hierarchical MV
        std::vector<uint8_t> pred(3 * 4096);
        TfBlockBuffers       b{};
        b.pcs = &s.pcs(), b.ref_pcs = ref.ppcs.get(), b.ref_input = &ref.in;
        b.x = 32, b.y = 32, b.ss_x = b.ss_y = 1, b.search_bit_depth = b.bit_depth = 8;
        b.pic_width = b.pic_height = 128;
        b.src[0]        = &cur.at(32, 32);
        b.src_stride[0] = cur.in.stride_y;
        b.pred[0]       = pred.data();
        b.pred_stride[0] = 64;
        tf_search_64x64(ctx.get(), &b);
        EXPECT_GE(ctx->tf_mv_64x64.x, c.min_x) << (int)c.half << (int)c.quarter << (int)c.eighth;
        EXPECT_LE(ctx->tf_mv_64x64.x, c.max_x) << (int)c.half << (int)c.quarter << (int)c.eighth;
        EXPECT_EQ(ctx->tf_mv_64x64.y, 0);
        if (!c.half)
            err_at_zero = ctx->tf_err_64x64;
        else
            EXPECT_LT(ctx->tf_err_64x64, err_at_zero / 4);
    }
}

} // namespace

namespace {

/* The saved source of a deep picture: the 8-bit planes as they were and one
 * byte per low sample pair, in bits 7..6; the picture's size with it. */
TEST_F(TemporalFilter, DeepSourceIsSavedBeforeFiltering) {
    Scene        s(128, 64, 1, 0, true);
    std::mt19937 gen(21);
    s.scs->static_config.enable_stat_report = 1;
    for (int i = 0; i < 2; ++i) fill(s.member(i), 0, 0, &gen, 5.0);
    Member                    &m  = s.member(1);
    const std::vector<uint8_t> y  = m.y, y2 = m.y2, cb = m.cb;
    filter(s, 1, 1, 1);
    const TfPictureState &t = s.pcs().tf;
    ASSERT_EQ(t.tf_filtered, 1);
    EXPECT_EQ(t.tf_saved_width, 128);
    EXPECT_EQ(t.tf_saved_height, 64);
    ASSERT_NE(t.tf_saved_src[0], nullptr);
    ASSERT_NE(t.tf_saved_2bit[0], nullptr);
    EXPECT_EQ(std::vector<uint8_t>(t.tf_saved_src[0], t.tf_saved_src[0] + y.size()), y);
    EXPECT_EQ(std::vector<uint8_t>(t.tf_saved_src[1], t.tf_saved_src[1] + cb.size()), cb);
    int mismatches = 0;
    for (size_t k = 0; k < y.size(); ++k)
        mismatches += t.tf_saved_2bit[0][k] != (uint8_t)(((y2[k / 4] >> (6 - 2 * (k % 4))) & 3) << 6);
    EXPECT_EQ(mismatches, 0);
    EXPECT_NE(m.y2, y2) << "the filtered low bits went back into the picture";
}

} // namespace
