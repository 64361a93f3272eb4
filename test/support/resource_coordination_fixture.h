/* Resource coordination on its own thread, between the API and a test that
 * plays picture analysis: it takes the results and releases what a picture
 * holds. The error callback records the codes it is given. */
#ifndef RYX_TEST_RESOURCE_COORDINATION_FIXTURE_H
#define RYX_TEST_RESOURCE_COORDINATION_FIXTURE_H

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/enc_api_fixture.h"
#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "pipeline/resource_coordination_process.h"

namespace rc_test {

using enc_test::AppPicture;
using enc_test::Tweak;

class ResourceCoordinationTest : public enc_test::EncApiTest {
  protected:
    void start(const Tweak &tweak = nullptr) {
        open(tweak);
        run_stage();
    }
    // Starts the stage on the encoder already open (commands posted before
    // wait for it in the input FIFO).
    void run_stage() {
        ASSERT_EQ(resource_coordination_context_ctor(&ctx_, enc()), UD_ErrorNone);
        thread_ = std::thread([this] { resource_coordination_kernel(ctx_); });
        results_ = system_resource_get_consumer_fifo(enc()->inter_process[RESOURCE_COORDINATION_RESULTS], 0);
    }
    // Ends the stage's thread and the encoder (a test may start again).
    void stop() {
        if (thread_.joinable()) {
            shutdown_consumer_fifos(enc()->input_command_resource);
            thread_.join();
        }
        for (PictureParentControlSet *p : taken_) release_picture(p);
        taken_.clear();
        if (ctx_)
            resource_coordination_context_dtor(ctx_);
        ctx_ = nullptr;
        close();
    }
    void TearDown() override { stop(); }

    void send_picture(uint32_t qp = 0, uint32_t pic_type = 255, PrivateDataNode *priv = nullptr, uint32_t size = 64) {
        AppPicture a(size, size, 1, size, size / 2);
        a.header.qp           = qp;
        a.header.pic_type     = pic_type;
        a.header.private_data = priv;
        ASSERT_EQ(e().send(&a.header), UD_ErrorNone);
    }
    void send_eos() {
        UdBufferHeader eos{};
        eos.flags = RYX_BUFFERFLAG_EOS;
        ASSERT_EQ(e().send(&eos), UD_ErrorNone);
    }
    // The next picture handed on, or null when none comes within a short wait.
    PictureParentControlSet *next(int wait_ms = 200) {
        for (int t = 0; t < wait_ms; ++t) {
            ObjectWrapper *w = nullptr;
            try_acquire_full_object(results_, &w);
            if (w) {
                auto *msg = static_cast<ResourceCoordinationResults *>(w->payload);
                auto *p   = static_cast<PictureParentControlSet *>(msg->pcs_wrapper->payload);
                release_object_reference(w);
                taken_.push_back(p);
                return p;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }
    // What the later stages release of a picture.
    static void release_picture(PictureParentControlSet *p) {
        if (p->input_buffer_wrapper)
            release_object_reference(p->input_buffer_wrapper);
        if (p->y8b_wrapper) {
            release_object_reference(p->y8b_wrapper); // the picture's
            release_object_reference(p->y8b_wrapper); // its PA reference's
        }
        release_object_reference(p->pa_reference_picture_wrapper);
        release_object_reference(p->scs_wrapper);
        release_object_reference(p->ppcs_wrapper);
    }
    void release_taken() {
        for (PictureParentControlSet *p : taken_) release_picture(p);
        taken_.clear();
    }
    // Waits until the kernel has taken every posted command.
    void settle() {
        for (int t = 0; t < 200; ++t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ResourceCoordinationContext          *ctx_ = nullptr;
    std::thread                           thread_;
    ObjectFifo                           *results_ = nullptr;
    std::vector<PictureParentControlSet *> taken_;
};

// The callback runs on the stage's thread.
inline std::mutex            g_reported_mutex;
inline std::vector<uint32_t> g_reported;
inline void                  record_error(UdComponentHandle *, uint32_t code) {
    std::lock_guard<std::mutex> lock(g_reported_mutex);
    g_reported.push_back(code);
}
inline std::vector<uint32_t> reported() {
    std::lock_guard<std::mutex> lock(g_reported_mutex);
    return g_reported;
}
inline void clear_reported() {
    std::lock_guard<std::mutex> lock(g_reported_mutex);
    g_reported.clear();
}

} // namespace rc_test

#endif
