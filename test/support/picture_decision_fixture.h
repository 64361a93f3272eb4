/* Picture decision on its own thread between the real resource
 * coordination (behind the API) and a test that plays picture analysis
 * upstream (it analyses each picture and hands the pictures on in an order
 * of its choice) and motion estimation downstream (it records every task,
 * completes filtering and pair-analysis segments, and releases each picture
 * once its motion-estimation tasks are in). */
#ifndef RYX_TEST_PICTURE_DECISION_FIXTURE_H
#define RYX_TEST_PICTURE_DECISION_FIXTURE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/enc_api_fixture.h"
#include "picture/pcs.h"
#include "lookahead/pair_analysis.h"
#include "pipeline/picture_decision_process.h"
#include "lookahead/picture_analysis.h"
#include "pipeline/resource_coordination_process.h"
#include "support/test_buffer_utils.h"

namespace pd_test {

using namespace enc_test;

/* What a picture looked like when its motion-estimation tasks were posted. */
struct Coded {
    uint64_t number, decode_order;
    uint32_t layer, levels, mini_gop_length;
    uint8_t  idr, cra, intra, is_reference, refresh, show_frame, show_existing, show_existing_slot, overlay, alt_ref;
    uint8_t  frame_type, list0, list1, skip_mode, fallback;
    int32_t  reference_mode; /* the frame header's: 2 codes reference_select */
    int8_t   skip_refs[2];
    uint8_t  slots[7];
    uint64_t ref_numbers[7];
    uint64_t pa_ref_numbers[2][4];
    uint64_t listed_numbers[7]; /* what the picture manager looks the references up by */
    uint32_t order_hints[7], order_hint;
    uint32_t me_tasks;
    uint8_t  tf_enabled;
    uint8_t  tf_past, tf_future;
    std::vector<uint64_t> removed; /* decode orders of the pictures it pushes out of the slots */
    uint32_t la_group_index, la_group_length, tpl_group_size;
    uint8_t  tpl_group_base;
    uint8_t  sc_content;
    int64_t  slot_numbers[8]; /* the frame header's picture number per slot, -1 empty */
};

class PdPipelineTest : public EncApiTest {
  protected:
    void start(const Tweak &tweak = nullptr) {
        sent_ = taken_ = 0;
        coded_.clear();
        tf_tasks_.clear();
        pair_tasks_.clear();
        complete_tf_ = complete_pairs_ = true;
        open([&](UdRyxAv1EncConfiguration &c) {
            c.enable_tf = 0;
            if (tweak)
                tweak(c);
        });
        errors_.clear();
        enc()->app_callbacks[0]->error_handler = nullptr; // the test reads the codes below
        ASSERT_EQ(resource_coordination_context_ctor(&rc_, enc()), UD_ErrorNone);
        ASSERT_EQ(picture_decision_context_ctor(&pd_, enc(), scs()->calc_hist), UD_ErrorNone);
        pd_->app_callback = &callback_;
        callback_.app_handle    = reinterpret_cast<UdComponentHandle *>(this);
        callback_.error_handler = [](UdComponentHandle *h, uint32_t code) {
            PdPipelineTest *t = reinterpret_cast<PdPipelineTest *>(h);
            std::lock_guard<std::mutex> lock(t->mutex_);
            t->errors_.push_back(code);
        };
        rc_thread_  = std::thread([this] { resource_coordination_kernel(rc_); });
        pd_returned_ = false;
        pd_thread_   = std::thread([this] {
            picture_decision_kernel(pd_);
            pd_returned_ = true;
        });
        me_thread_  = std::thread([this] { play_motion_estimation(); });
        rc_results_ = system_resource_get_consumer_fifo(enc()->inter_process[RESOURCE_COORDINATION_RESULTS], 0);
        pa_out_     = system_resource_get_producer_fifo(enc()->inter_process[PICTURE_ANALYSIS_RESULTS], 0);
    }
    void TearDown() override { stop(); }
    /* Whether the picture-decision thread has returned, within a few seconds. */
    bool pd_ends() {
        for (int t = 0; t < 3000 && !pd_returned_; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pd_returned_;
    }
    void stop() {
        if (rc_thread_.joinable()) {
            shutdown_consumer_fifos(enc()->input_command_resource);
            rc_thread_.join();
        }
        if (pd_thread_.joinable()) {
            shutdown_consumer_fifos(enc()->inter_process[PICTURE_ANALYSIS_RESULTS]);
            if (pd_ends())
                pd_thread_.join();
            else
                pd_thread_.detach(); // reported by the test
        }
        if (!pd_returned_ && rc_) {
            // A hung thread still uses the encoder: everything is left behind.
            (void)e_.release();
            return;
        }
        if (me_thread_.joinable()) {
            shutdown_consumer_fifos(enc()->inter_process[PICTURE_DECISION_RESULTS]);
            me_thread_.join();
        }
        if (rc_)
            resource_coordination_context_dtor(rc_);
        if (pd_)
            picture_decision_context_dtor(pd_);
        rc_ = nullptr;
        pd_ = nullptr;
        if (e_)
            close();
    }

    /* A flat picture of `level` with a little noise when `noise` is set. */
    void send_picture(uint32_t pic_type = 255, uint8_t level = 128, bool noise = false) {
        RYXRandom      rnd(0, 3);
        const uint32_t w = scs()->static_config.source_width, h = scs()->static_config.source_height;
        const uint32_t bytes = scs()->static_config.encoder_bit_depth > 8 ? 2 : 1;
        AppPicture     a(w, h, bytes, w, (w + 1) / 2);
        for (int plane = 0; plane < 3; ++plane)
            for (uint32_t y = 0; y < (plane ? (h + 1) / 2 : h); ++y)
                for (uint32_t x = 0; x < (plane ? (w + 1) / 2 : w); ++x)
                    a.set(plane, x, y,
                          (uint16_t)((bytes == 2 ? level << 2 : level) + (noise ? rnd.random() : 0)));
        a.header.pic_type = pic_type;
        ASSERT_EQ(e().send(&a.header), UD_ErrorNone);
    }
    void send_eos() {
        UdBufferHeader eos{};
        eos.flags = RYX_BUFFERFLAG_EOS;
        ASSERT_EQ(e().send(&eos), UD_ErrorNone);
    }
    /* The next picture resource coordination hands on (null after a short wait). */
    PictureParentControlSet *take(int wait_ms = 2000) {
        for (int t = 0; t < wait_ms; ++t) {
            ObjectWrapper *w = nullptr;
            try_acquire_full_object(rc_results_, &w);
            if (w) {
                auto *p = static_cast<PictureParentControlSet *>(
                    static_cast<ResourceCoordinationResults *>(w->payload)->pcs_wrapper->payload);
                release_object_reference(w);
                return p;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }
    /* Picture analysis: analyses the picture and hands it to picture decision. */
    void analyse_and_post(PictureParentControlSet *p) {
        if (before_analysis_)
            before_analysis_(p);
        analyse_picture(p);
        ObjectWrapper *w = nullptr;
        ASSERT_EQ(acquire_empty_object(pa_out_, &w), UD_ErrorNone);
        static_cast<PictureAnalysisResults *>(w->payload)->pcs_wrapper = p->ppcs_wrapper;
        publish_full_object(w);
    }
    /* Sends n pictures and the end of stream, playing picture analysis in arrival order. */
    void encode(uint32_t n, const std::vector<uint32_t> &key_pictures = {}, bool eos = true) {
        for (uint32_t i = 0; i < n; ++i) {
            bool key = false;
            for (uint32_t k : key_pictures) key = key || k == i;
            send_one(key ? 3 : 255);
        }
        if (eos)
            finish();
    }
    /* One picture, after every picture resource coordination can hand on was
     * taken (the test thread both sends and plays picture analysis). */
    void send_one(uint32_t pic_type = 255, uint8_t level = 128, bool noise = false) {
        send_picture(pic_type, level, noise);
        sent_ += 1 + (scs()->static_config.enable_overlays && sent_ > 0);
        drain_until(false);
    }
    void finish() {
        send_eos();
        drain_until(true);
    }
    // Random access hands each picture on one input late (with its overlay).
    void drain_until(bool eos) {
        const bool     overlays = scs()->static_config.enable_overlays;
        const uint32_t late     = eos || scs()->static_config.pred_structure == 1 ? 0 : 1 + (overlays && sent_ > 1);
        const uint32_t expected = sent_ > late ? sent_ - late : 0;
        for (int t = 0; t < 2000 && taken_ < expected; ++t) drain_rc(1);
    }
    void drain_rc(int wait_ms) {
        for (PictureParentControlSet *p; (p = take(wait_ms));) {
            analyse_and_post(p);
            ++taken_;
        }
    }
    /* Waits until `count` pictures have all their motion-estimation tasks (false on a timeout). */
    bool wait_coded(size_t count, int ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return coded_.size() >= count; });
    }
    std::vector<Coded> coded() {
        std::lock_guard<std::mutex> lock(mutex_);
        return coded_;
    }
    size_t tf_task_count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tf_tasks_.size();
    }
    size_t pair_task_count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pair_tasks_.size();
    }
    std::vector<uint32_t> errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

    static Coded snapshot(const PictureParentControlSet *p) {
        Coded c{};
        c.number = p->picture_number;
        c.decode_order = p->decode_order;
        c.layer = p->temporal_layer_index;
        c.levels = p->hierarchical_levels;
        c.mini_gop_length = p->mini_gop_length;
        c.idr = p->idr_flag;
        c.cra = p->cra_flag;
        c.intra = p->intra_flag;
        c.is_reference = p->is_reference;
        c.refresh = p->frm_hdr.refresh_frame_flags;
        c.show_frame = p->frm_hdr.show_frame;
        c.show_existing = p->show_existing_after;
        c.show_existing_slot = p->show_existing_slot;
        c.overlay = p->is_overlay;
        c.alt_ref = p->is_alt_ref;
        c.frame_type = p->frame_type;
        c.list0 = p->ref_list0_count;
        c.list1 = p->ref_list1_count;
        c.skip_mode = (uint8_t)p->frm_hdr.skip_mode_allowed;
        c.reference_mode = p->frm_hdr.reference_mode;
        c.fallback  = p->uses_ld_fallback;
        c.skip_refs[0] = p->skip_mode_refs[0];
        c.skip_refs[1] = p->skip_mode_refs[1];
        for (int k = 0; k < 7; ++k) {
            c.slots[k] = p->frm_hdr.ref_frame_idx[k];
            c.ref_numbers[k] = p->ref_pic_numbers[k];
            c.listed_numbers[k] = p->ref_pic_number_array[k < 4 ? 0 : 1][k < 4 ? k : k - 4];
            c.order_hints[k] = p->ref_order_hints[k];
        }
        c.order_hint = p->cur_order_hint;
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 4; ++i)
                c.pa_ref_numbers[l][i] =
                    p->ref_pa_pic_ptr_array[l][i]
                        ? static_cast<PaReferenceObject *>(p->ref_pa_pic_ptr_array[l][i]->payload)->picture_number
                        : ~0ull;
        c.tf_enabled = p->tf_params.enabled;
        c.tf_past = p->tf.tf_past_count;
        c.tf_future = p->tf.tf_future_count;
        c.removed.assign(p->removed_decode_orders, p->removed_decode_orders + p->removed_count);
        c.la_group_index  = p->la_group_index;
        c.la_group_length = p->la_group_length;
        c.tpl_group_size  = p->tpl_group_size;
        c.tpl_group_base  = p->tpl_group_base;
        c.sc_content      = p->sc_content_detected;
        for (int k = 0; k < 8; ++k) c.slot_numbers[k] = p->frm_hdr.ref_order_hint[k];
        return c;
    }

    // What the stages after picture decision release of a picture.
    void release_picture(PictureParentControlSet *p) {
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 4; ++i) {
                if (p->ref_pa_pic_ptr_array[l][i])
                    release_object_reference(p->ref_pa_pic_ptr_array[l][i]);
                if (p->ref_y8b_ptr_array[l][i])
                    release_object_reference(p->ref_y8b_ptr_array[l][i]);
                p->ref_pa_pic_ptr_array[l][i] = p->ref_y8b_ptr_array[l][i] = nullptr;
            }
        if (p->me_data_wrapper)
            release_object_reference(p->me_data_wrapper);
        p->me_data_wrapper = nullptr;
        p->me_data         = nullptr;
        if (p->is_reference)
            semaphore_post(scs()->ref_list_semaphore);
        if (p->input_buffer_wrapper)
            release_object_reference(p->input_buffer_wrapper);
        if (p->y8b_wrapper && !p->is_overlay) {
            release_object_reference(p->y8b_wrapper);
            release_object_reference(p->y8b_wrapper);
        }
        release_object_reference(p->pa_reference_picture_wrapper);
        release_object_reference(p->scs_wrapper);
        release_object_reference(p->ppcs_wrapper);
    }

    void play_motion_estimation() {
        ObjectFifo *in = system_resource_get_consumer_fifo(enc()->inter_process[PICTURE_DECISION_RESULTS], 0);
        for (;;) {
            ObjectWrapper *w = nullptr;
            if (acquire_full_object(in, &w) == UD_NoErrorFifoShutdown || !w)
                return;
            const PictureDecisionResults r = *static_cast<PictureDecisionResults *>(w->payload);
            release_object_reference(w);
            PictureParentControlSet *p = static_cast<PictureParentControlSet *>(r.pcs_wrapper->payload);
            if (r.task_type == TASK_TFME) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    tf_tasks_.push_back(p->picture_number);
                }
                if (!complete_tf_)
                    continue;
                // What the filter does with its last segment: it frees the 16-bit copies and posts.
                mutex_lock(p->temp_filt_mutex);
                const bool last = ++p->tf.tf_segments_done == (uint16_t)p->tf.tf_segment_total;
                if (last)
                    for (uint16_t *&b : p->tf.tf_buf16) {
                        ryx_free(b);
                        b = nullptr;
                    }
                mutex_unlock(p->temp_filt_mutex);
                if (last)
                    semaphore_post(p->temp_filt_done_semaphore);
                continue;
            }
            if (r.task_type == TASK_DG_DETECTOR_HME) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    pair_tasks_.push_back(p->picture_number);
                }
                if (complete_pairs_)
                    pair_analysis_segment(p, r.segment_index);
                continue;
            }
            if (++p->me_segments_done == p->me_segments_total) {
                if (on_coded_)
                    on_coded_(p);
                Coded c    = snapshot(p);
                c.me_tasks = p->me_segments_total;
                release_picture(p);
                std::lock_guard<std::mutex> lock(mutex_);
                coded_.push_back(c);
                cv_.notify_all();
            }
        }
    }

    ResourceCoordinationContext *rc_ = nullptr;
    PictureDecisionContext      *pd_ = nullptr;
    AppCallback                  callback_{};
    std::thread                  rc_thread_, pd_thread_, me_thread_;
    ObjectFifo                  *rc_results_ = nullptr, *pa_out_ = nullptr;
    std::mutex                   mutex_;
    std::condition_variable      cv_;
    std::vector<Coded>           coded_;
    std::vector<uint64_t>        tf_tasks_, pair_tasks_;
    std::atomic<bool>            complete_tf_{true}, complete_pairs_{true}, pd_returned_{false};
    std::vector<uint32_t>        errors_;
    uint32_t                     sent_ = 0, taken_ = 0;
    /* Optional: runs on the test thread as picture analysis takes a picture,
     * before it analyses it. */
    std::function<void(PictureParentControlSet *)> before_analysis_;
    /* Optional: runs on the motion-estimation thread once a picture has all
     * its motion-estimation tasks, before it is released. */
    std::function<void(PictureParentControlSet *)> on_coded_;
};

} // namespace pd_test

#endif
