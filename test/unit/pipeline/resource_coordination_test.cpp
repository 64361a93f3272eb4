#include <string.h>

#include <mutex>
#include <thread>
#include <vector>

#include "support/enc_api_fixture.h"
#include "picture/encode_context.h"
#include "rate_control/firstpass.h"
#include "picture/pcs.h"
#include "pipeline/picture_analysis_process.h"
#include "picture/reference_object.h"
#include "support/resource_coordination_fixture.h"
#include "pipeline/resource_coordination_process.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

using namespace enc_test;

namespace {

using namespace rc_test;

TEST_F(ResourceCoordinationTest, RandomAccessPostsOneInputLate) {
    start();
    send_picture();
    EXPECT_EQ(next(), nullptr) << "the first picture waits for the second input";
    send_picture();
    PictureParentControlSet *p0 = next();
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->picture_number, 0u);
    EXPECT_EQ(p0->end_of_sequence_flag, 0);
    EXPECT_EQ(p0->idr_flag, 1);
    send_eos();
    PictureParentControlSet *p1 = next();
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->picture_number, 1u);
    EXPECT_EQ(p1->end_of_sequence_flag, 1) << "the last picture learns from the end-of-stream input";
    EXPECT_EQ(p1->idr_flag, 0);
    EXPECT_EQ(next(), nullptr) << "the end-of-stream input adds no picture";
    // Seeds from the initial one, stepping by 3381.
    EXPECT_EQ(p0->film_grain_params.random_seed, 7391);
    EXPECT_EQ(p1->film_grain_params.random_seed, 7391 + 3381);
    mutex_lock(ec()->eos_mutex);
    const uint64_t last     = ec()->terminating_picture_number;
    const uint8_t  received = ec()->terminating_sequence_flag_received;
    mutex_unlock(ec()->eos_mutex);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(received, 1);
}

TEST_F(ResourceCoordinationTest, LowDelayPostsAtOnce) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure = 1;
    });
    send_picture();
    PictureParentControlSet *p0 = next();
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->picture_number, 0u);
    release_taken();
    send_picture();
    PictureParentControlSet *p1 = next();
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->picture_number, 1u);
    release_taken();
    send_eos();
    EXPECT_EQ(next(), nullptr);
}

TEST(FilmGrainSeedTest, StepsBy3381AndSkipsZero) {
    EXPECT_EQ(next_film_grain_seed(7391), 10772);
    EXPECT_EQ(next_film_grain_seed(65535), 3380);
    // 65536 - 3381 wraps to 0, which is replaced.
    EXPECT_EQ(next_film_grain_seed(62155), 7391);
    uint16_t s = 7391;
    for (int i = 0; i < 100000; ++i) {
        s = next_film_grain_seed(s);
        ASSERT_NE(s, 0);
    }
}

// Quantizers from the input headers: a header value above 63 is refused with
// a warning and the configured quantizer stays (rate control indexes a
// 64-entry table with it).
TEST_F(ResourceCoordinationTest, HeaderQuantizers) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure  = 1;
        c.use_qp_file     = true;
        c.rate_control_mode = 0;
        c.qp              = 40;
    });
    struct Case {
        uint32_t qp;
        uint8_t  picture_qp, on_the_fly;
        bool     warned;
    } cases[] = {{0, 0, 1, false}, {63, 63, 1, false}, {64, 40, 0, true}, {300, 40, 0, true}};
    for (const Case &c : cases) {
        LogCapture log(RYX_LOG_WARN);
        send_picture(c.qp);
        PictureParentControlSet *p = next();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->picture_qp, c.picture_qp) << c.qp;
        EXPECT_EQ(p->qp_on_the_fly, c.on_the_fly) << c.qp;
        EXPECT_EQ(log.text().find("INPUT QP/CRF OUTSIDE OF RANGE") != std::string::npos, c.warned) << c.qp;
        release_taken();
    }
}

// Size and rate changes of a key picture: 8-aligned sizes with the added
// amount as padding; malformed nodes are reported and skipped, never read; a
// non-key picture ignores them.
TEST_F(ResourceCoordinationTest, ChangeEvents) {
    open();
    SequenceControlSet master{};
    ASSERT_EQ(copy_sequence_control_set(&master, scs()), 0);
    uint16_t size[4]  = {45, 37, 0, 0};
    uint32_t rates[2] = {0, 7000};
    struct Case {
        const char *name;
        uint32_t    type, pic_type, node_size;
        void       *data;
        uint8_t     changed;
        uint16_t    width, height, pad_right, pad_bottom;
        uint32_t    target_bit_rate;
        const char *message;
    } cases[] = {
        {"non-key picture", RES_CHANGE_EVENT, 255, 8, size, 0, 64, 64, 0, 0, 0, nullptr},
        {"null payload", RES_CHANGE_EVENT, 3, 8, nullptr, 0, 64, 64, 0, 0, 0, "invalide private data of type RES_CHANGE_EVENT"},
        {"short payload", RES_CHANGE_EVENT, 3, 4, size, 0, 64, 64, 0, 0, 0, "invalide private data of type RES_CHANGE_EVENT"},
        {"rate, null", RATE_CHANGE_EVENT, 3, 8, nullptr, 0, 64, 64, 0, 0, 0, "invalide private data of type RATE_CHANGE_EVENT"},
        {"rate", RATE_CHANGE_EVENT, 3, 8, rates, 1, 64, 64, 0, 0, 7000, nullptr},
        {"size", RES_CHANGE_EVENT, 3, 8, size, 1, 48, 40, 3, 3, 0, nullptr},
    };
    for (const Case &c : cases) {
        SequenceControlSet s{};
        ASSERT_EQ(copy_sequence_control_set(&s, &master), 0);
        const uint32_t  qp0 = s.static_config.qp, tbr0 = s.static_config.target_bit_rate;
        PrivateDataNode node{};
        node.type = c.type;
        node.size = c.node_size;
        node.data = c.data;
        UdBufferHeader in{};
        in.pic_type     = c.pic_type;
        in.private_data = &node;
        LogCapture log(RYX_LOG_ERROR);
        EXPECT_EQ(apply_input_change_events(&s, &in), c.changed) << c.name;
        EXPECT_EQ(s.max_input_luma_width, c.width) << c.name;
        EXPECT_EQ(s.max_input_luma_height, c.height) << c.name;
        EXPECT_EQ(s.max_input_pad_right, c.pad_right) << c.name;
        EXPECT_EQ(s.max_input_pad_bottom, c.pad_bottom) << c.name;
        EXPECT_EQ(s.static_config.source_width, c.width) << c.name;
        EXPECT_EQ(s.static_config.qp, qp0) << c.name << ": a zero quantizer keeps the configured one";
        EXPECT_EQ(s.static_config.target_bit_rate, c.target_bit_rate ? c.target_bit_rate : tbr0) << c.name;
        if (c.message)
            EXPECT_NE(log.text().find(c.message), std::string::npos) << c.name;
        sequence_control_set_dtor(&s);
    }
    sequence_control_set_dtor(&master);
}

// A key picture that asks for a new size gets a new active sequence control set.
TEST_F(ResourceCoordinationTest, SizeChangeSwitchesTheActiveSet) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure = 1;
        c.source_width = c.source_height = 128;
    });
    send_picture(0, 255, nullptr, 128);
    PictureParentControlSet *p0 = next();
    ASSERT_NE(p0, nullptr);
    const SequenceControlSet *first = p0->scs;
    release_taken();
    send_picture(0, 255, nullptr, 128);
    PictureParentControlSet *p1 = next();
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->scs, first);
    release_taken();
    uint16_t        size[4] = {67, 66, 0, 0};
    PrivateDataNode node{};
    node.type = RES_CHANGE_EVENT;
    node.size = 8;
    node.data = size;
    AppPicture a(67, 66, 1, 67, 34);
    a.header.pic_type     = 3;
    a.header.private_data = &node;
    ASSERT_EQ(e().send(&a.header), UD_ErrorNone);
    PictureParentControlSet *p2 = next();
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(p2->scs, first);
    EXPECT_EQ(p2->scs->max_input_luma_width, 72);
    EXPECT_EQ(p2->scs->max_input_luma_height, 72);
    EXPECT_EQ(p2->scs->max_input_pad_right, 5);
    EXPECT_EQ(p2->scs->max_input_pad_bottom, 6);
    release_taken();
}

// After the end of stream and the later stages' releases, every pooled
// object the input took is back in its pool: the end-of-stream input gave
// back its own buffers.
TEST_F(ResourceCoordinationTest, EndOfStreamReleasesWhatItTook) {
    start();
    // Objects waiting in each pool (read while no thread works on them).
    auto free_counts = [this] {
        std::vector<uint32_t> v;
        for (SystemResource *pool : {enc()->input_buffer_pool, enc()->luma_input_pool, enc()->ppcs_pools[0],
                                     enc()->pa_reference_pools[0], enc()->input_command_resource})
        {
            mutex_lock(pool->empty_queue->mutex);
            v.push_back(pool->empty_queue->object_queue->count);
            mutex_unlock(pool->empty_queue->mutex);
        }
        return v;
    };
    const std::vector<uint32_t> before = free_counts();
    send_picture();
    send_picture();
    send_eos();
    ASSERT_NE(next(), nullptr);
    ASSERT_NE(next(), nullptr);
    release_taken();
    settle();
    EXPECT_EQ(free_counts(), before);
}

// With overlays every input after the first gives its picture and an overlay
// of the same number linked both ways; posted pictures carry one extra
// reference on themselves and their sequence set for picture decision. An
// alt-ref and its overlay leave together with the next input, so the
// alt-ref's end flag is final when it is handed on.
TEST_F(ResourceCoordinationTest, OverlaysShareTheirAltRefNumber) {
    start([](UdRyxAv1EncConfiguration &c) { c.enable_overlays = true; });
    std::vector<PictureParentControlSet *> got;
    std::vector<uint8_t>                   eos_when_taken;
    auto take = [&] {
        PictureParentControlSet *p = next();
        if (p) {
            got.push_back(p);
            eos_when_taken.push_back(p->end_of_sequence_flag);
        }
        return p;
    };
    send_picture();
    send_picture();
    ASSERT_NE(take(), nullptr); // picture 0
    EXPECT_EQ(next(50), nullptr) << "picture 1 left before the input after it";
    send_picture();
    ASSERT_NE(take(), nullptr); // picture 1
    ASSERT_NE(take(), nullptr); // overlay of 1
    EXPECT_EQ(next(50), nullptr) << "picture 2 left before the input after it";
    send_eos();
    ASSERT_NE(take(), nullptr); // picture 2, the last
    ASSERT_NE(take(), nullptr); // overlay of 2
    EXPECT_EQ(next(), nullptr);
    ASSERT_EQ(got.size(), 5u);
    const uint64_t numbers[] = {0, 1, 1, 2, 2};
    const uint8_t  overlay[] = {0, 0, 1, 0, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i]->picture_number, numbers[i]) << i;
        EXPECT_EQ(got[i]->is_overlay, overlay[i]) << i;
    }
    EXPECT_EQ(got[2]->alt_ref_ppcs, got[1]);
    EXPECT_EQ(got[1]->overlay_ppcs, got[2]);
    EXPECT_EQ(got[4]->alt_ref_ppcs, got[3]);
    const uint8_t eos[] = {0, 0, 0, 1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(eos_when_taken[i], eos[i]) << "end flag of picture " << i << " when taken";
    EXPECT_EQ(got[0]->overlay_ppcs, nullptr);
    for (PictureParentControlSet *p : taken_) {
        // Picture decision's extra references.
        release_object_reference(p->scs_wrapper);
        release_object_reference(p->ppcs_wrapper);
    }
    release_taken();
}

// With scaling configured each picture copies the geometry; when that copy
// cannot be allocated the picture is reported (0x80001000) and not handed on.
TEST_F(ResourceCoordinationTest, FailedGeometryCopyIsReportedNotPosted) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure = 1;
        c.resize_mode    = 1;
        c.resize_denom   = 12;
    });
    {
        std::lock_guard<std::mutex> lock(g_reported_mutex);
        g_reported.clear();
    }
    enc()->app_callbacks[0]->error_handler = record_error;
    send_picture();
    PictureParentControlSet *p0 = next();
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->owns_geometry, 1);
    release_taken();
    {
        LogCapture quiet(RYX_LOG_FATAL);
        ryx_alloc_fail_at(1); // the first allocation of the next picture: its geometry copy
        send_picture();
        EXPECT_EQ(next(), nullptr);
        ryx_alloc_fail_at(0);
    }
    EXPECT_EQ(reported(), std::vector<uint32_t>{(uint32_t)UD_ErrorInsufficientResources});
    send_picture();
    EXPECT_NE(next(), nullptr) << "the stage goes on with the next picture";
    release_taken();
}

// With overlays a picture that cannot be coded gets no overlay (the overlay
// would copy the released input and link to a released record).
struct FailedCopyCase {
    uint32_t              fail_at; /* the allocation of input 2 that fails */
    std::vector<uint64_t> numbers;
    std::vector<uint8_t>  overlays;
};

class ResourceCoordinationFailedCopy : public ResourceCoordinationTest,
                                      public ::testing::WithParamInterface<FailedCopyCase> {};

TEST_P(ResourceCoordinationFailedCopy, NoOverlayLinksToAPictureThatIsGone) {
    const FailedCopyCase &k = GetParam();
    start([](UdRyxAv1EncConfiguration &c) {
        c.enable_overlays = true;
        c.resize_mode     = 1;
        c.resize_denom    = 12;
    });
    {
        std::lock_guard<std::mutex> lock(g_reported_mutex);
        g_reported.clear();
    }
    enc()->app_callbacks[0]->error_handler = record_error;
    std::vector<PictureParentControlSet *> got;
    auto take_all = [&] {
        while (PictureParentControlSet *p = next(100)) got.push_back(p);
    };
    send_picture();
    send_picture();
    take_all();
    {
        LogCapture quiet(RYX_LOG_FATAL);
        ryx_alloc_fail_at(k.fail_at);
        send_picture();
        take_all();
        ryx_alloc_fail_at(0);
    }
    EXPECT_EQ(reported(), std::vector<uint32_t>{(uint32_t)UD_ErrorInsufficientResources});
    send_picture();
    send_eos();
    take_all();
    std::vector<uint64_t> numbers;
    std::vector<uint8_t>  overlays;
    for (size_t i = 0; i < got.size(); ++i) {
        numbers.push_back(got[i]->picture_number);
        overlays.push_back(got[i]->is_overlay);
        if (got[i]->is_overlay)
            EXPECT_TRUE(i > 0 && got[i]->alt_ref_ppcs == got[i - 1]) << "overlay " << got[i]->picture_number;
        else if (i + 1 < got.size() && got[i + 1]->is_overlay)
            EXPECT_EQ(got[i]->overlay_ppcs, got[i + 1]) << "picture " << got[i]->picture_number;
        else
            EXPECT_EQ(got[i]->overlay_ppcs, nullptr) << "picture " << got[i]->picture_number;
    }
    EXPECT_EQ(numbers, k.numbers);
    EXPECT_EQ(overlays, k.overlays);
    for (PictureParentControlSet *p : taken_) {
        // Picture decision's extra references.
        release_object_reference(p->scs_wrapper);
        release_object_reference(p->ppcs_wrapper);
    }
    release_taken();
}

const FailedCopyCase kFailedCopies[] = {
    {1, {0, 1, 1, 3, 3}, {0, 0, 1, 0, 1}}, // the picture's first geometry copy
};

INSTANTIATE_TEST_SUITE_P(Overlays, ResourceCoordinationFailedCopy, ::testing::ValuesIn(kFailedCopies),
                         [](const ::testing::TestParamInfo<FailedCopyCase> &i) {
                             return "FailingAllocation" + std::to_string(i.param.fail_at);
                         });

// Resource coordination and one picture-analysis instance on their threads;
// the test plays picture decision.
TEST_F(ResourceCoordinationTest, AnalysedPictureHasItsDecimationsAndStatistics) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure      = 1;
        c.screen_content_mode = 1;
        c.level_of_parallelism = 2;
    });
    PictureAnalysisContext *pa_ctx = nullptr;
    ASSERT_EQ(picture_analysis_context_ctor(&pa_ctx, enc(), 0), UD_ErrorNone);
    std::thread pa_thread([pa_ctx] { picture_analysis_kernel(pa_ctx); });
    ObjectFifo *pa_out = system_resource_get_consumer_fifo(enc()->inter_process[PICTURE_ANALYSIS_RESULTS], 0);

    AppPicture a(64, 64, 1, 64, 32);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) a.set(0, x, y, (uint16_t)((x * 3 + y * 5) & 0xFF));
    ASSERT_EQ(e().send(&a.header), UD_ErrorNone);
    ObjectWrapper *w = nullptr;
    ASSERT_EQ(acquire_full_object(pa_out, &w), UD_ErrorNone);
    auto *p = static_cast<PictureParentControlSet *>(static_cast<PictureAnalysisResults *>(w->payload)->pcs_wrapper->payload);
    release_object_reference(w);
    taken_.push_back(p);
    const auto *pa = static_cast<PaReferenceObject *>(p->pa_reference_picture_wrapper->payload);
    const UdPictureBufferDesc *full = pa->input_padded_picture, *q = pa->quarter_downsampled_picture;
    auto at = [](const UdPictureBufferDesc *d, uint32_t x, uint32_t y) {
        return d->plane_y[(d->origin_y + y) * d->stride_y + d->origin_x + x];
    };
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(at(full, x, y), (x * 3 + y * 5) & 0xFF);
    for (uint32_t i = 0; i < 32; ++i)
        for (uint32_t j = 0; j < 32; ++j) {
            auto s = [&](uint32_t x, uint32_t y) { return (uint32_t)((x * 3 + y * 5) & 0xFF); };
            const uint32_t x = 1 + 2 * j, yy = 1 + 2 * i;
            ASSERT_EQ(at(q, j, i), (s(x - 1, yy - 1) + s(x, yy - 1) + s(x - 1, yy) + s(x, yy) + 2) >> 2) << i << "," << j;
        }
    EXPECT_EQ(pa->picture_number, p->picture_number);
    EXPECT_EQ(pa->average_intensity, p->average_intensity);
    // Screen-content mode 1 gives every class 1.
    EXPECT_EQ(p->sc_content_detected + p->sc_class1 + p->sc_class2 + p->sc_class3 + p->sc_class4, 5);
    release_taken();
    shutdown_consumer_fifos(enc()->inter_process[RESOURCE_COORDINATION_RESULTS]);
    pa_thread.join();
    picture_analysis_context_dtor(pa_ctx);
}

} // namespace

namespace {

// A final pass reads its own copy of the application's records: the
// application's buffer is neither written (zero sizes are filled in the copy)
// nor freed by the encoder, and the multi-pass set-up has run on the first picture.
TEST_F(ResourceCoordinationTest, FinalPassReadsACopyOfTheApplicationsRecords) {
    std::vector<FirstPassStats> app(5);
    for (int i = 0; i < 4; ++i) {
        app[i].frame           = i;
        app[i].duration        = 333333;
        app[i].count           = 1;
        app[i].picture_number  = i;
        app[i].frame_size_bits = i == 2 ? 0 : 40000;
        accumulate_firstpass_stats(&app[4], &app[i]);
    }
    const std::vector<FirstPassStats> before = app;
    start([&](UdRyxAv1EncConfiguration &c) {
        c.pass                 = 2;
        c.rate_control_mode    = 1;
        c.target_bit_rate      = 1000000;
        c.rc_stats_buffer.data = app.data();
        c.rc_stats_buffer.size = app.size() * sizeof(FirstPassStats);
    });
    send_picture();
    send_picture(); // random access hands a picture on with the next input
    PictureParentControlSet *p = next();
    ASSERT_NE(p, nullptr);
    const EncodeContext *ec = p->scs->encode_context;
    EXPECT_NE(ec->stats_buf_ctx.stats_in_start, app.data());
    EXPECT_EQ(ec->stats_buf_ctx.stats_in_start[2].frame_size_bits, 40000); // filled from picture 1
    EXPECT_EQ(ec->stats_buf_ctx.total_stats->frame_size_bits, 4 * 40000);
    EXPECT_GT(p->scs->bits_left, 0);
    EXPECT_EQ(0, memcmp(before.data(), app.data(), app.size() * sizeof(FirstPassStats)));
}

} // namespace
