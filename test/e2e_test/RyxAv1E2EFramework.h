/* The end-to-end fixture: encodes each vector of a setting through the
 * public API in a child process, decodes every packet with the reference
 * decoder and requires the decoded pictures to equal the reconstructed
 * ones. */
#ifndef RYX_E2E_FRAMEWORK_H
#define RYX_E2E_FRAMEWORK_H

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "E2EStats.h"
#include "FrameQueue.h"
#include "RefDecoder.h"
#include "RyxAv1Enc.h"
#include "RyxAv1Metadata.h"
#include "VideoSource.h"
#include "app_config.h"

namespace ryx_av1_e2e_test_vector {

struct FrameEvent {
    std::vector<std::string> params;
    uint32_t                 type;
    uint32_t                 frame_number;
    std::string              name;
};

struct EncTestSetting {
    EncTestSetting() = default;
    EncTestSetting(std::string n, std::map<std::string, std::string> s, std::vector<TestVideoVector> v,
                   std::vector<FrameEvent> e = {})
        : name(std::move(n)), setting(std::move(s)), test_vectors(std::move(v)), frame_events(std::move(e)) {}

    std::string                        name;
    std::map<std::string, std::string> setting;
    std::vector<TestVideoVector>       test_vectors;
    std::vector<FrameEvent>            frame_events;
    /* Why the setting could not be built (a list file that is missing,
     * empty or malformed); a setting with an error fails its test. */
    std::string                        error;

    std::string to_string() const;
    std::string describe(const std::string &file_name) const;
    std::string app_options() const;
};

void PrintTo(const EncTestSetting &setting, std::ostream *os);

/* Signed 32-bit decimal as std::stoi reads it; throws on no number or overflow. */
int32_t parse_event_int(const std::string &text);

} // namespace ryx_av1_e2e_test_vector

namespace ryx_av1_e2e_test {

using ryx_av1_e2e_test_vector::EncTestSetting;
using ryx_av1_e2e_test_vector::TestVideoVector;

struct Av1EncCtx {
    UdComponentHandle       *enc_handle           = nullptr;
    UdRyxAv1EncConfiguration enc_params           = {};
    UdBufferHeader          *output_stream_buffer = nullptr;
    UdBufferHeader          *input_picture_buffer = nullptr;
};

std::string build_app_command_line(const EncTestSetting &setting, const TestVideoVector &vector);
/* Builds the private-data list of one picture; ADD_FAILURE for a bad event. */
PrivateDataNode *build_frame_private_data(const EncTestSetting &setting, uint32_t index);
void             free_private_data(PrivateDataNode *list);
/* Takes a reconstructed picture's coded size from its frame-size item;
 * the failed check's text, or null. */
const char      *apply_frame_size_metadata(ryx_av1_e2e_tools::VideoFrame *frame, const RyxMetadataArrayT *md);
/* What a delivered reconstruction is: a picture of the expected length, the
 * empty end-of-stream marker (posted on its own when every picture was out
 * before the end was known), or a picture of the wrong length. */
enum class ReconKind { Picture, EndMarker, WrongSize };
ReconKind        classify_recon(const UdBufferHeader &recon, uint32_t expected_size);

class RyxAv1E2ETestFramework : public ::testing::TestWithParam<EncTestSetting> {
  public:
    RyxAv1E2ETestFramework();
    ~RyxAv1E2ETestFramework() override;

  protected:
    virtual void config_test();
    virtual void update_enc_setting();
    virtual void post_process();
    /* Hooks for tests of the framework itself. */
    virtual void on_recon_frame(ryx_av1_e2e_tools::VideoFrame *) {}
    virtual bool keep_recon_frame(const ryx_av1_e2e_tools::VideoFrame &) { return true; }
    virtual void on_packet(std::vector<uint8_t> &) {}
    virtual void on_decoder_created(ryx_av1_e2e_tools::RefDecoder *) {}
    virtual bool send_end_of_stream() { return true; }

    void run_death_test();
    void run_test_in_process();
    void init_test(const TestVideoVector &vector);
    void run_encode_process();
    void deinit_test();
    static ryx_av1_video_source::VideoSource *create_video_source(const TestVideoVector &vector);
    void get_recon_frame(Av1EncCtx &ctx, ryx_av1_e2e_tools::FrameQueueBuffer *queue, bool &recon_done);
    void process_compressed_data(const UdBufferHeader *packet);
    void decode_compressed_data(const uint8_t *data, uint32_t size);
    void compute_frame_psnr(const ryx_av1_e2e_tools::VideoFrame &frame);
    void print_statistics();
    void write_ivf_header();

    std::unique_ptr<ryx_av1_video_source::VideoSource>  video_src_;
    Av1EncCtx                                           av1enc_ctx_;
    uint32_t                                            start_frame_ = 0, frame_count_ = 0;
    std::unique_ptr<ryx_av1_e2e_tools::FrameQueueBuffer> recon_queue_;
    std::unique_ptr<ryx_av1_e2e_tools::RefDecoder>       refer_dec_;
    std::unique_ptr<ryx_av1_e2e_tools::IvfFile>          output_file_;
    std::unique_ptr<ryx_av1_e2e_tools::PerformanceCollect> collect_;
    std::unique_ptr<ryx_av1_video_source::VideoSource>  psnr_src_;
    std::unique_ptr<ryx_av1_e2e_tools::RefQueue>         ref_compare_;
    double   psnr_total_ = 0, psnr_luma_ = 0, psnr_cb_ = 0, psnr_cr_ = 0;
    uint32_t psnr_count_ = 0;
    EncTestSetting setting_;
    bool enable_recon_queue = false, enable_ref_decoder = false, enable_statistics = false,
         enable_ivf_output = false, enable_seq_header_parser = false, enable_settings = false,
         enable_tile_controls = false;
    /* Every decoded picture compared with its reconstruction, the sequence
     * header parsed and the setting applied. */
    void enable_decoded_comparison() {
        enable_recon_queue = enable_ref_decoder = enable_seq_header_parser = enable_settings = true;
    }
    EncAppConfig *app_config_  = nullptr;
    int32_t       blank_frame_ = 0;
    bool          stalled_     = false;
    bool          recon_progress_ = false;
    bool          encoder_inited_ = false;
};

/* Prints the failures recorded in a child process on standard error. */
void report_child_failures();

/* Milliseconds without progress after which a vector fails (RYX_AV1_E2E_STALL_MS)
 * when the encoder's threads were nearly idle meanwhile (processor time below
 * 1/kBusyStallFactor of the wait); a busy encoder (slow presets, a loaded
 * machine) gets kBusyStallFactor times as long. */
uint64_t stall_limit_ms();
constexpr uint64_t kBusyStallFactor = 15;

/* Processor time of every thread of the process but the calling one, in milliseconds. */
uint64_t encoder_cpu_ms();

} // namespace ryx_av1_e2e_test

#endif
