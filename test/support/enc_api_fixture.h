/* An encoder with the resources ryx_av1_enc_init builds but none of its
 * stages, and helpers that play the stages next to the API: resource
 * coordination (it takes the input commands) and packetization (it
 * publishes output packets). No pipeline thread runs. Small pictures and
 * level of parallelism 1 keep the pools small. */
#ifndef RYX_TEST_ENC_API_FIXTURE_H
#define RYX_TEST_ENC_API_FIXTURE_H

#include <stdint.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RyxAv1Enc.h"
#include "enc_handle.h"
#include "enc_init.h"
#include "picture/encode_context.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "picture/pic_buffer_desc.h"
#include "pipeline/process_messages.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

namespace enc_test {

using Tweak = std::function<void(UdRyxAv1EncConfiguration &)>;

/* The defaults of these tests: 64 x 64 (8-bit, random access), one thread per stage. */
inline void small_encoder(UdRyxAv1EncConfiguration &c) {
    c.source_width         = 64;
    c.source_height        = 64;
    c.level_of_parallelism = 1;
}

/* Creates and configures a handle (not yet initialised); null on failure. */
inline UdComponentHandle *configured_handle(const Tweak &tweak, UdRyxAv1EncConfiguration *out = nullptr) {
    UdComponentHandle       *h = nullptr;
    UdRyxAv1EncConfiguration cfg{};
    // The banner and the configuration print-out go nowhere; creating a
    // handle resets the threshold, which the capture puts back.
    LogCapture quiet(RYX_LOG_FATAL);
    if (ryx_av1_enc_init_handle(&h, &cfg) != UD_ErrorNone)
        return nullptr;
    small_encoder(cfg);
    if (tweak)
        tweak(cfg);
    if (ryx_av1_enc_set_parameter(h, &cfg) != UD_ErrorNone) {
        ryx_av1_enc_deinit_handle(h);
        return nullptr;
    }
    if (out)
        *out = cfg;
    return h;
}

inline UdBufferHeader *pooled_header(const SystemResource *pool, uint32_t i) {
    return static_cast<UdBufferHeader *>(pool->wrappers[i]->payload);
}
inline UdPictureBufferDesc *picture_of(const UdBufferHeader *header) {
    return reinterpret_cast<UdPictureBufferDesc *>(header->p_buffer);
}

/* What resource coordination receives for one call of ryx_av1_enc_send_picture. */
struct Command {
    ObjectWrapper  *wrapper = nullptr;
    UdBufferHeader *input   = nullptr; /* p_buffer: the input UdPictureBufferDesc */
    UdBufferHeader *luma    = nullptr; /* p_buffer: the 8-bit luma UdPictureBufferDesc */
    const UdPictureBufferDesc *input_picture() const { return picture_of(input); }
    const UdPictureBufferDesc *luma_picture() const { return picture_of(luma); }
};

/* One encoder with the resources of ryx_av1_enc_init; the destructor ends
 * it as an application would (deinit, deinit_handle). */
class Encoder {
  public:
    explicit Encoder(const Tweak &tweak = nullptr) {
        handle_ = configured_handle(tweak, &cfg_);
        // Resources only: the test plays the stages.
        if (handle_ && ryx::enc_init_resources(handle_) != UD_ErrorNone) {
            ryx_av1_enc_deinit_handle(handle_);
            handle_ = nullptr;
        }
    }
    ~Encoder() { close(); }
    Encoder(const Encoder &)            = delete;
    Encoder &operator=(const Encoder &) = delete;

    bool               ok() const { return handle_ != nullptr; }
    UdComponentHandle *handle() const { return handle_; }
    EncHandle          *enc() const { return handle_->enc_handle; }
    SequenceControlSet *scs() const { return enc()->scs_instances[0]->scs; }
    EncodeContext      *ec() const { return enc()->scs_instances[0]->encode_context; }
    const UdRyxAv1EncConfiguration &cfg() const { return cfg_; }

    /* Releases what the test left, lets deinit's drain end, and destroys the handle. */
    void close() {
        if (!handle_)
            return;
        for (Command c; try_take(&c);) release(c);
        if (enc()->picture_sent && !enc()->eos_received)
            publish_packet(RYX_BUFFERFLAG_EOS, 0);
        EXPECT_EQ(ryx_av1_enc_deinit(handle_), UD_ErrorNone);
        EXPECT_EQ(ryx_av1_enc_deinit_handle(handle_), UD_ErrorNone);
        handle_ = nullptr;
    }
    /* ryx_av1_enc_deinit_handle, for tests that ran ryx_av1_enc_deinit themselves. */
    UdErrorType destroy() {
        const UdErrorType rc = ryx_av1_enc_deinit_handle(handle_);
        handle_              = nullptr;
        return rc;
    }

    UdErrorType send(UdBufferHeader *header) const { return ryx_av1_enc_send_picture(handle_, header); }

    /* Resource coordination's side of the input-command FIFO. */
    ObjectFifo *command_fifo() const { return system_resource_get_consumer_fifo(enc()->input_command_resource, 0); }
    bool        try_take(Command *c) const {
        ObjectWrapper *w = nullptr;
        try_acquire_full_object(command_fifo(), &w);
        if (!w)
            return false;
        const InputCommand *cmd = static_cast<InputCommand *>(w->payload);
        *c = {w, static_cast<UdBufferHeader *>(cmd->input_wrapper->payload),
              static_cast<UdBufferHeader *>(cmd->y8b_wrapper->payload)};
        return true;
    }
    Command take() const {
        Command c;
        EXPECT_TRUE(try_take(&c)) << "no input command was posted";
        return c;
    }
    /* As resource coordination does once it is done with the input. */
    static void release(const Command &c) {
        const InputCommand *cmd = static_cast<InputCommand *>(c.wrapper->payload);
        release_object_reference(cmd->input_wrapper);
        release_object_reference(cmd->y8b_wrapper);
        release_object_reference(c.wrapper);
    }

    /* Packetization's side of the output-stream pool: a packet of `size`
     * bytes counting up from `first`. */
    void publish_packet(uint32_t flags, uint32_t size, uint8_t first = 0) const {
        ObjectWrapper    *w    = nullptr;
        const UdErrorType take = acquire_empty_object(system_resource_get_producer_fifo(enc()->output_stream_pools[0], 0), &w);
        if (take == UD_NoErrorFifoShutdown && enc()->shut_down)
            return; // after deinit no stage gets an output packet any more
        ASSERT_EQ(take, UD_ErrorNone);
        UdBufferHeader *packet = static_cast<UdBufferHeader *>(w->payload);
        packet->flags          = flags;
        packet->n_filled_len   = size;
        packet->allocated_size = size;
        packet->p_buffer       = size ? static_cast<uint8_t *>(ryx_malloc(size)) : nullptr;
        for (uint32_t i = 0; i < size; ++i) packet->p_buffer[i] = (uint8_t)(first + i);
        ASSERT_EQ(publish_full_object(w), UD_ErrorNone);
    }

  private:
    UdComponentHandle       *handle_ = nullptr;
    UdRyxAv1EncConfiguration cfg_{};
};

/* A test with one encoder at a time, opened by the test, closed at the end. */
class EncApiTest : public ::testing::Test {
  protected:
    void open(const Tweak &tweak = nullptr) {
        e_.reset(new Encoder(tweak));
        ASSERT_TRUE(e_->ok());
    }
    void close() { e_.reset(); }

    Encoder            &e() const { return *e_; }
    EncHandle          *enc() const { return e_->enc(); }
    SequenceControlSet *scs() const { return e_->scs(); }
    EncodeContext      *ec() const { return e_->ec(); }

    std::unique_ptr<Encoder> e_;
};

/* An application picture: three planes of `bytes`-byte samples in one block
 * laid out back to back, each plane exactly (rows - 1) x stride + width
 * samples long, so that a read past any plane's last row runs off the block
 * (AddressSanitizer reports it). */
struct AppPicture {
    std::vector<uint8_t> block;
    UdInputPicture       pic{};
    UdBufferHeader       header{};
    uint32_t             bytes = 1;

    AppPicture(uint32_t w, uint32_t h, uint32_t bytes_per_sample, uint32_t luma_stride, uint32_t chroma_stride)
        : bytes(bytes_per_sample) {
        const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        const size_t   y  = ((size_t)(h - 1) * luma_stride + w) * bytes;
        const size_t   c  = ((size_t)(ch - 1) * chroma_stride + cw) * bytes;
        block.resize(y + 2 * c);
        pic.plane_y  = block.data();
        pic.plane_cb = block.data() + y;
        pic.plane_cr = block.data() + y + c;
        pic.stride_y = luma_stride;
        pic.stride_cb = pic.stride_cr = chroma_stride;
        header.size         = sizeof(UdBufferHeader);
        header.p_buffer     = reinterpret_cast<uint8_t *>(&pic);
        header.n_filled_len = (uint32_t)block.size();
        header.pic_type     = 255;
    }
    /* Sample (x, y) of plane 0 (Y), 1 (Cb) or 2 (Cr). */
    void set(int plane, uint32_t x, uint32_t y, uint16_t v) {
        uint8_t *const base[3]   = {pic.plane_y, pic.plane_cb, pic.plane_cr};
        const uint32_t stride[3] = {pic.stride_y, pic.stride_cb, pic.stride_cr};
        uint8_t       *p         = base[plane] + ((size_t)y * stride[plane] + x) * bytes;
        if (bytes == 1)
            *p = (uint8_t)v;
        else
            memcpy(p, &v, 2);
    }
};

} // namespace enc_test

#endif
