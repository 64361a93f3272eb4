/* ryx_av1_enc_init: the pools and resources it creates from the sequence's
 * counts, the queues of the stages, and the unwinding of a failed
 * initialisation. */
#include <algorithm>

#include "support/enc_api_fixture.h"
#include "enc_init.h"
#include "prediction/convolve.h"
#include "prediction/inter_masks.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/mode_decision.h"
#include "motion/mv_cost.h"
#include "pipeline/packetization_reorder_queue.h"
#include "picture/pcs.h"
#include "pipeline/picture_decision_process.h"
#include "pipeline/pic_manager_process.h"
#include "base/test_seams.h"

namespace {

using namespace enc_test;

using EncInitTest = EncApiTest;

struct FifoCounts {
    uint32_t producers;
    uint32_t consumers;
    bool     operator==(const FifoCounts &o) const { return producers == o.producers && consumers == o.consumers; }
};

FifoCounts fifo_counts(const SystemResource *r) {
    return {r->empty_queue->fifo_count, r->full_queue ? r->full_queue->fifo_count : 0u};
}

TEST(EncInitApiTest, NullComponent) {
    EXPECT_EQ(ryx_av1_enc_init(nullptr), UD_ErrorBadParameter);
    UdComponentHandle empty{sizeof(UdComponentHandle), nullptr, nullptr};
    EXPECT_EQ(ryx_av1_enc_init(&empty), UD_ErrorBadParameter);
}

struct InitCase {
    const char *name;
    Tweak       tweak;
    bool        tpl, overlays, recon; /* the optional pools that must exist */
};

const InitCase kInitCases[] = {
    {"random access", nullptr, true, false, false},
    {"low delay", [](UdRyxAv1EncConfiguration &c) { c.pred_structure = 1; }, false, false, false},
    {"10-bit with recon",
     [](UdRyxAv1EncConfiguration &c) {
         c.encoder_bit_depth = 10;
         c.recon_enabled     = true;
     },
     true, false, true},
    {"avif", [](UdRyxAv1EncConfiguration &c) { c.avif = true; }, false, false, false},
    {"overlays", [](UdRyxAv1EncConfiguration &c) { c.enable_overlays = true; }, true, true, false},
};

// Every pool and resource has the size and FIFOs that the sequence's counts
// ask for; the optional ones exist exactly when their feature is on.
TEST_F(EncInitTest, PoolsFollowTheSequenceCounts) {
    for (const InitCase &c : kInitCases) {
        SCOPED_TRACE(c.name);
        open(c.tweak);
        const SequenceControlSet       *s   = scs();
        const EncHandle                *h   = enc();
        const UdRyxAv1EncConfiguration &cfg = s->static_config;
        const struct {
            const SystemResource *pool;
            uint32_t              objects;
            FifoCounts            fifos;
        } pools[] = {
            {h->scs_pools[0], 10, {1, 0}},
            {h->ppcs_pools[0], s->ppcs_count, {1, 0}},
            {h->me_data_pools[0], s->me_data_count, {1, 0}},
            {h->non_reference_recon_pools[0], s->non_ref_recon_count, {1, 0}},
            {h->pcs_pools[0], s->pcs_count, {1, 0}},
            {h->reference_pools[0], s->reference_count, {1, 0}},
            {h->pa_reference_pools[0], s->pa_reference_count, {1, 0}},
            {h->input_command_resource, s->rc_results_fifo_count, {1, 1}},
            {h->input_buffer_pool, s->input_buffer_count, {1, 0}},
            {h->luma_input_pool, std::max(s->pa_reference_count, s->input_buffer_count), {1, 0}},
            {h->output_stream_pools[0], s->output_stream_count, {s->total_process_count, 1}},
        };
        for (const auto &p : pools) {
            ASSERT_NE(p.pool, nullptr);
            EXPECT_EQ(p.pool->object_count, p.objects);
            EXPECT_TRUE(fifo_counts(p.pool) == p.fifos);
        }
        ASSERT_EQ((bool)s->tpl_enabled, c.tpl);
        ASSERT_EQ(cfg.enable_overlays, c.overlays);
        ASSERT_EQ(cfg.recon_enabled, c.recon);
        EXPECT_EQ(h->tpl_reference_pools[0] != nullptr, c.tpl);
        EXPECT_EQ(ec()->tpl_reference_pool_fifo != nullptr, c.tpl);
        if (c.tpl)
            EXPECT_EQ(h->tpl_reference_pools[0]->object_count, 9u);
        EXPECT_EQ(h->overlay_input_pools[0] != nullptr, c.overlays);
        EXPECT_EQ(ec()->overlay_input_pool_fifo != nullptr, c.overlays);
        if (c.overlays) {
            EXPECT_EQ(h->overlay_input_pools[0]->object_count, s->overlay_input_count);
            EXPECT_EQ(ec()->overlay_input_pool_fifo, system_resource_get_producer_fifo(h->overlay_input_pools[0], 0));
        }
        EXPECT_EQ(h->recon_pools != nullptr, c.recon);
        EXPECT_EQ(h->recon_consumer_fifo != nullptr, c.recon);
        if (c.recon) {
            EXPECT_EQ(h->recon_pools[0]->object_count, s->recon_count);
            EXPECT_TRUE(fifo_counts(h->recon_pools[0]) == (FifoCounts{s->enc_dec_process_count, 1}));
            EXPECT_EQ(ec()->recon_fifo, system_resource_get_producer_fifo(h->recon_pools[0], 0));
        }
        // At level of parallelism 1 every stage has one thread: 16 in all.
        EXPECT_EQ(s->total_process_count, 16u);
        const uint32_t expected_fifos[INTER_PROCESS_RESOURCE_COUNT][2] = {
            {1, 1}, {1, 1}, {3, 1}, {1, 1}, {1, 1}, {3, 1}, {2, 1}, {2, 1},
            {1, 1}, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
        for (int r = 0; r < INTER_PROCESS_RESOURCE_COUNT; ++r) {
            ASSERT_NE(h->inter_process[r], nullptr) << r;
            EXPECT_TRUE(fifo_counts(h->inter_process[r]) ==
                        (FifoCounts{expected_fifos[r][0], expected_fifos[r][1]}))
                << r;
        }
        EXPECT_EQ(h->inter_process[PICTURE_DECISION_RESULTS]->object_count, s->pd_results_fifo_count);
        EXPECT_EQ(h->inter_process[ENC_DEC_TASKS]->object_count, s->enc_dec_tasks_fifo_count);

        EXPECT_EQ(h->input_command_producer_fifo, system_resource_get_producer_fifo(h->input_command_resource, 0));
        EXPECT_EQ(h->input_buffer_producer_fifo, system_resource_get_producer_fifo(h->input_buffer_pool, 0));
        EXPECT_EQ(h->luma_input_producer_fifo, system_resource_get_producer_fifo(h->luma_input_pool, 0));
        EXPECT_EQ(h->output_stream_consumer_fifo, system_resource_get_consumer_fifo(h->output_stream_pools[0], 0));
        EXPECT_EQ(ec()->output_stream_fifo, system_resource_get_producer_fifo(h->output_stream_pools[0], 0));
        EXPECT_EQ(ec()->reference_pool_fifo, system_resource_get_producer_fifo(h->reference_pools[0], 0));
        EXPECT_EQ(ec()->pa_reference_pool_fifo, system_resource_get_producer_fifo(h->pa_reference_pools[0], 0));
        EXPECT_EQ(ec()->app_callback_ptr, h->app_callbacks[0]);
        EXPECT_NE(s->ref_list_semaphore, nullptr);
        close();
    }
}

// The process-wide tables hold the kernels of the instruction-set level the
// configuration allows, filled before any stage runs.
TEST_F(EncInitTest, StaticTablesFollowTheConfiguredKernels) {
    open([](UdRyxAv1EncConfiguration &c) { c.use_cpu_flags = 0; });
    EXPECT_EQ(me_fn_table[BLOCK_8X8].sad, &ryx_aom_sad8x8_c);
    EXPECT_EQ(me_fn_table[BLOCK_128X64].subpel_variance, &ryx_aom_sub_pixel_variance128x64_c);
    EXPECT_EQ(convolve_function_table[6], ryx_av1_convolve_2d_sr);
    EXPECT_EQ(convolve_function_table[6], &ryx_av1_convolve_2d_sr_c);
    EXPECT_EQ(highbd_convolve_function_table[6], &ryx_av1_highbd_convolve_2d_sr_c);
    EXPECT_EQ(ryx_intra_pred[PAETH_PRED][TX_16X16], &ryx_aom_paeth_predictor_16x16_c);
    EXPECT_EQ(ryx_intra_dc_pred_high[1][1][TX_4X8], &ryx_aom_highbd_dc_predictor_4x8_c);
    EXPECT_EQ(ryx_intra_dr_functions.z2, &ryx_av1_dr_prediction_z2_c);
    EXPECT_NE(ryx_intra_dc_any_pred[1][1], nullptr);
    EXPECT_NE(get_wedge_mask(0, 0, BLOCK_8X8), nullptr);
    EXPECT_NE(get_smooth_interintra_mask(BLOCK_32X32, 3), nullptr);
    // The SAD-per-bit weight of quantizer index 0 at 8 bits.
    EXPECT_EQ(ryx_av1_get_sad_per_bit(0, 0), 2);
    close();
}

TEST_F(EncInitTest, AvifKeepsTwoInputPictures) {
    open([](UdRyxAv1EncConfiguration &c) { c.avif = true; });
    EXPECT_EQ(enc()->input_buffer_pool->object_count, 2u);
    EXPECT_EQ(enc()->luma_input_pool->object_count, 2u);
    EXPECT_EQ(enc()->output_stream_pools[0]->object_count, scs()->output_stream_count);
}

// The stage queues of the encode context: one entry per slot, each knowing
// its index where the stage needs it.
TEST_F(EncInitTest, StageQueuesKnowTheirSlots) {
    for (bool low_delay : {false, true}) {
        open([&](UdRyxAv1EncConfiguration &c) { c.pred_structure = low_delay ? 1 : 2; });
        const EncodeContext *e = ec();
        const uint32_t       n = scs()->ppcs_count;
        ASSERT_EQ(e->pd_reorder_queue_size, n);
        ASSERT_EQ(e->pm_input_queue_size, n);
        ASSERT_EQ(e->packetization_reorder_queue_size, n);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(e->pd_reorder_queue[i]->picture_number, i);
            EXPECT_EQ(e->pd_reorder_queue[i]->ppcs_wrapper, nullptr);
            EXPECT_EQ(e->pm_input_queue[i]->input_object_wrapper, nullptr);
            const PacketizationReorderEntry *p = e->packetization_reorder_queue[i];
            EXPECT_EQ(p->decode_order_key, i);
            EXPECT_EQ(p->output_buffer_wrapper, nullptr);
            ASSERT_NE(p->bitstream, nullptr);
            EXPECT_EQ(p->bitstream->output_bitstream_ptr->size, 16u);
        }
        const uint32_t refs = scs()->low_latency_pipeline ? scs()->pa_reference_count : scs()->reference_count;
        ASSERT_EQ(e->reference_queue_size, refs);
        for (uint32_t i = 0; i < refs; ++i) {
            EXPECT_EQ(e->reference_queue[i]->picture_number, 0xFFFFFFFFu);
            EXPECT_EQ(e->reference_queue[i]->in_use, 0);
        }
        // The semaphore starts with one unit per reference-queue entry.
        for (uint32_t i = 0; i < refs; ++i) EXPECT_EQ(semaphore_wait(scs()->ref_list_semaphore), UD_ErrorNone);
        close();
    }
}

TEST(EncProducerIndicesTest, KindsFollowEachOther) {
    const struct {
        uint32_t sbo, rest, tpl, mdc, enc_dec; // threads per kind
        uint32_t demux_packetization, demux_restoration, demux_total;
        uint32_t tpl_dispenser, tpl_total, enc_dec_first, enc_dec_total;
    } cases[] = {
        // One thread per stage: packetization 1 and restoration 2 among the demux producers.
        {1, 1, 1, 1, 1, 1, 2, 3, 1, 2, 1, 2},
        {2, 4, 6, 3, 5, 2, 3, 7, 2, 8, 3, 8},
    };
    for (const auto &c : cases) {
        SequenceControlSet s{};
        s.source_based_operations_process_count     = c.sbo;
        s.rest_process_count                        = c.rest;
        s.tpl_dispenser_process_count               = c.tpl;
        s.mode_decision_configuration_process_count = c.mdc;
        s.enc_dec_process_count                     = c.enc_dec;
        ProducerIndexTables t;
        enc_producer_indices(&s, &t);
        EXPECT_EQ(t.demux_packetization, c.demux_packetization);
        EXPECT_EQ(t.demux_restoration, c.demux_restoration);
        EXPECT_EQ(t.demux_total, c.demux_total);
        EXPECT_EQ(t.tpl_tasks_tpl_dispenser, c.tpl_dispenser);
        EXPECT_EQ(t.tpl_tasks_total, c.tpl_total);
        EXPECT_EQ(t.rc_tasks_packetization, 1u); // after the picture manager
        EXPECT_EQ(t.rc_tasks_total, 2u);
        EXPECT_EQ(t.enc_dec_tasks_enc_dec, c.enc_dec_first);
        EXPECT_EQ(t.enc_dec_tasks_total, c.enc_dec_total);
    }
}

// The objects of the API pools: input pictures without a luma plane of their
// own (and 2-bit planes above 8 bits), 8-bit luma pictures, recon buffers
// that hold the largest frame.
TEST_F(EncInitTest, ApiObjects) {
    for (uint32_t depth : {8u, 10u}) {
        SCOPED_TRACE(depth);
        open([&](UdRyxAv1EncConfiguration &c) {
            c.source_width      = 60; // padded to 64 for coding
            c.encoder_bit_depth = depth;
            c.recon_enabled     = true;
        });
        const SequenceControlSet *s = scs();
        for (uint32_t i = 0; i < enc()->input_buffer_pool->object_count; ++i) {
            const UdBufferHeader      *hdr = pooled_header(enc()->input_buffer_pool, i);
            const UdPictureBufferDesc *pic = picture_of(hdr);
            EXPECT_EQ(hdr->size, sizeof(UdBufferHeader));
            EXPECT_EQ(hdr->private_data, nullptr);
            EXPECT_EQ(pic->plane_y, nullptr);
            EXPECT_NE(pic->plane_cb, nullptr);
            EXPECT_NE(pic->plane_cr, nullptr);
            EXPECT_EQ(pic->plane_2bit_y != nullptr, depth > 8);
            EXPECT_EQ(pic->plane_2bit_cb != nullptr, depth > 8);
            EXPECT_EQ(pic->max_width, 64);
            EXPECT_EQ(pic->max_height, 64);
            EXPECT_EQ(pic->origin_x, s->left_padding);
            EXPECT_EQ(pic->origin_y, s->top_padding);
            EXPECT_EQ(pic->bit_depth, (int32_t)depth);
        }
        for (uint32_t i = 0; i < enc()->luma_input_pool->object_count; ++i) {
            const UdPictureBufferDesc *pic = picture_of(pooled_header(enc()->luma_input_pool, i));
            EXPECT_NE(pic->plane_y, nullptr);
            EXPECT_EQ(pic->plane_cb, nullptr);
            EXPECT_EQ(pic->bit_depth, 8);
            EXPECT_FALSE(pic->packed_flag);
            EXPECT_EQ(pic->stride_y, s->left_padding + 64 + s->right_padding);
        }
        const uint32_t frame = (uint32_t)s->seq_header.max_frame_width * s->seq_header.max_frame_height;
        for (uint32_t i = 0; i < enc()->recon_pools[0]->object_count; ++i) {
            const UdBufferHeader *hdr = pooled_header(enc()->recon_pools[0], i);
            EXPECT_EQ(hdr->allocated_size, (frame + frame / 2) * (depth > 8 ? 2 : 1));
            EXPECT_NE(hdr->p_buffer, nullptr);
        }
        const UdBufferHeader *packet = pooled_header(enc()->output_stream_pools[0], 0);
        EXPECT_EQ(packet->size, sizeof(UdBufferHeader));
        EXPECT_EQ(packet->p_buffer, nullptr);
        close();
    }
}

// The sequence takes the restoration-unit and block counts of the first
// picture control set, and reference objects get one statistics entry per
// 64x64 block.
TEST_F(EncInitTest, SequenceTakesThePictureCounts) {
    open([](UdRyxAv1EncConfiguration &c) {
        c.source_width  = 320;
        c.source_height = 200;
    });
    const PictureControlSet *pcs = static_cast<PictureControlSet *>(enc()->pcs_pools[0]->wrappers[0]->payload);
    EXPECT_EQ(scs()->rest_unit_count, pcs->rst_info[0].units_per_tile);
    EXPECT_EQ(scs()->sb_total_count, pcs->sb_total_count);
    EXPECT_EQ(scs()->b64_total_count, 5 * 4);
    const ReferenceObject *ref = static_cast<ReferenceObject *>(enc()->reference_pools[0]->wrappers[0]->payload);
    EXPECT_EQ(ref->reference_picture->max_width, 320);
    EXPECT_EQ(ref->reference_picture->origin_x, scs()->sb_size + 32);
}

// Picture histograms exist for their users only: scene-change detection
// (which the configuration checks refuse), look-ahead analysis (random access outside a first pass) and temporal
// filtering (on by default in random access; in low delay only for
// real-time coding). The parent pictures then carry them.
TEST_F(EncInitTest, HistogramsOnlyForTheirUsers) {
    const struct {
        const char *name;
        Tweak       tweak;
        bool        histograms;
    } cases[] = {
        {"random access", nullptr, true},
        {"random access, no temporal filtering", [](UdRyxAv1EncConfiguration &c) { c.enable_tf = 0; }, true},
        {"low delay", [](UdRyxAv1EncConfiguration &c) { c.pred_structure = 1; }, false},
        /* The checks switch scene-change detection off again. */
        {"low delay, scene-change detection asked",
         [](UdRyxAv1EncConfiguration &c) {
             c.pred_structure         = 1;
             c.scene_change_detection = 1;
         },
         false},
        {"low delay, real time",
         [](UdRyxAv1EncConfiguration &c) {
             c.pred_structure = 1;
             c.rtc            = true;
         },
         true},
        {"low delay, real time, no temporal filtering",
         [](UdRyxAv1EncConfiguration &c) {
             c.pred_structure = 1;
             c.rtc            = true;
             c.enable_tf      = 0;
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.tweak);
        EXPECT_EQ(scs()->calc_hist, c.histograms ? 1 : 0);
        const PictureParentControlSet *ppcs =
            static_cast<PictureParentControlSet *>(enc()->ppcs_pools[0]->wrappers[0]->payload);
        EXPECT_EQ(ppcs->picture_histogram[0][0] != nullptr, c.histograms);
        close();
    }
}

// ryx_av1_enc_init on a fresh handle with the k-th allocation made to fail
// (0: none); deinit and deinit_handle afterwards. *allocations: what the
// initialisation allocated.
UdErrorType init_failing_at(const Tweak &tweak, uint64_t k, uint64_t *allocations = nullptr) {
    UdComponentHandle *h = configured_handle(tweak);
    EXPECT_NE(h, nullptr);
    if (!h)
        return UD_ErrorUndefined;
    ryx_alloc_fail_at(k);
    const UdErrorType rc = ryx_av1_enc_init(h);
    if (allocations)
        *allocations = ryx_alloc_count();
    ryx_alloc_fail_at(0);
    // A successful initialisation has built the input pools; a failed one may
    // have too (contexts and threads come last), but no picture was sent, so
    // deinit does not drain either way: it only stops the threads that run.
    if (rc == UD_ErrorNone)
        EXPECT_NE(h->enc_handle->luma_input_producer_fifo, nullptr);
    EXPECT_EQ(ryx_av1_enc_deinit(h), UD_ErrorNone);
    EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
    return rc;
}

// Each allocation of the initialisation (records, picture planes, mutexes and
// semaphores) fails in turn: the call reports 0x80001000 and deinit and
// deinit_handle release what was built (a leak would be reported by
// AddressSanitizer). One past the last, the initialisation succeeds.
TEST(EncInitFailureTest, EveryAllocationFailureUnwinds) {
    LogCapture  quiet(RYX_LOG_ALL); // the failure reports are expected
    const Tweak tweak = [](UdRyxAv1EncConfiguration &c) {
        small_encoder(c);
        c.pred_structure    = 1;
        c.recon_enabled     = true;
        c.encoder_bit_depth = 10;
    };
    uint64_t total = 0;
    ASSERT_EQ(init_failing_at(tweak, 0, &total), UD_ErrorNone);
    for (uint64_t k = 1; k <= total; ++k)
        ASSERT_EQ(init_failing_at(tweak, k), UD_ErrorInsufficientResources) << "allocation " << k << " of " << total;
    EXPECT_EQ(init_failing_at(tweak, total + 1), UD_ErrorNone);
}

} // namespace
