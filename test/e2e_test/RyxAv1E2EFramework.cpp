/*
 * Runs an encoder over one test vector at a time and checks its output as it goes. Source pictures
 * go in, packets go to a reference decoder or an IVF file, and decoded pictures are compared with
 * the encoder's own reconstruction. config_test comes first, then init_test, run_encode_process,
 * post_process and deinit_test for each vector; run_death_test puts those four in a child process,
 * run_test_in_process does not. The reconstruction queue links the two sides: get_recon_frame
 * fills it and the comparison queue made in decode_compressed_data draws on it.
 */
#include "RyxAv1E2EFramework.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <sys/resource.h>

#include "RyxAv1Metadata.h"
#include <gtest/gtest-spi.h>

using namespace ryx_av1_e2e_tools;
using namespace ryx_av1_video_source;

namespace ryx_av1_e2e_test_vector {

// The separator after the last pair is kept, so describe can append its text directly.
std::string EncTestSetting::to_string() const {
    std::string s = name + ": ";
    for (const auto &kv : setting)
        s += kv.first + "=" + kv.second + ", ";
    return s;
}

// A setting called Missing with no entries gives "Missing: test vector: no_such_vector.yuv".
// E2EMissingVectorTest searches the report for this exact text, so a change of punctuation here or
// in to_string breaks that test.
std::string EncTestSetting::describe(const std::string &file_name) const {
    return to_string() + "test vector: " + file_name;
}

// Every pair begins with a space, so the result can be appended to a command as it is. Keys are
// written unchanged, whereas build_app_command_line turns them into option tokens.
std::string EncTestSetting::app_options() const {
    std::string s;
    for (const auto &kv : setting)
        s += " " + kv.first + " " + kv.second;
    return s;
}

void PrintTo(const EncTestSetting &setting, std::ostream *os) { *os << setting.to_string(); }

// Follows strtol: leading white space is skipped and reading stops at the first character that is
// not part of the number, so "12abc" gives 12. Text without a leading number throws
// invalid_argument, and a value outside 32 bits throws out_of_range.
int32_t parse_event_int(const std::string &text) {
    const char *p = text.c_str();
    char       *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success; an old ERANGE would make a
    // good number look out of range.
    errno           = 0;
    const long v    = strtol(p, &end, 10);
    if (end == p)
        throw std::invalid_argument("invalid stoi argument");
    // Both checks are needed because the width of long varies: 3000000000 fits a 64-bit long
    // without ERANGE and is caught by the comparison, while a 32-bit long reports it through
    // errno.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        throw std::out_of_range("stoi argument out of range");
    return (int32_t)v;
}

} // namespace ryx_av1_e2e_test_vector

namespace ryx_av1_e2e_test {

using namespace ryx_av1_e2e_test_vector;

// The environment is read at each call, so a test can set the variable just before its run; a
// child process inherits the value. The default is 20 seconds.
uint64_t stall_limit_ms() {
    const char *env = getenv("RYX_AV1_E2E_STALL_MS");
    return env ? strtoull(env, nullptr, 10) : 20000;
}

namespace {
// User and system microseconds are added before the division, so 600 and 700 microseconds count as
// 1 ms instead of two zeros.
uint64_t cpu_ms(int who) {
    struct rusage u = {};
    getrusage(who, &u);
    return (uint64_t)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
           (uint64_t)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}
} // namespace

/* The polling thread's own time is left out: it spins in short sleeps
 * whether or not the encoder works. */
uint64_t encoder_cpu_ms() {
    // The thread's time is read after the process's, so it can come out larger when no other
    // thread has worked. The comparison below keeps the unsigned difference from wrapping to a
    // huge value.
    const uint64_t all = cpu_ms(RUSAGE_SELF), own = cpu_ms(RUSAGE_THREAD);
    return all > own ? all - own : 0;
}

// The text is meant for a person who wants to repeat a failed vector by hand. Size, depth and
// colour format are left out for Y4M, whose header carries them. E2EMissingVectorTest matches the
// order of these options literally.
std::string build_app_command_line(const EncTestSetting &setting, const TestVideoVector &v) {
    std::string cmd = "RyxAv1EncApp " + token_for_key("InputFile") + " " + get_vector_path() + "/" + v.file_name;
    if (v.file_type != FILE_TYPE_Y4M) {
        cmd += " " + token_for_key("SourceWidth") + " " + std::to_string(v.width);
        cmd += " " + token_for_key("SourceHeight") + " " + std::to_string(v.height);
        cmd += " " + token_for_key("EncoderBitDepth") + " " + std::to_string(v.bit_depth);
        cmd += " " + token_for_key("EncoderColorFormat") + " " + std::to_string(color_format_number(v.image_format));
    }
    for (const auto &kv : setting.setting) {
        const std::string token = token_for_key(kv.first.c_str());
        /* Keys the application does not know are named as they are. */
        cmd += " " + (token.empty() ? kv.first : token) + " " + kv.second;
    }
    cmd += " " + token_for_key("StreamFile") + " output.ivf " + token_for_key("ReconFile") + " recon.yuv";
    return cmd;
}

// Frees the whole list, and does nothing for null. Nodes and their data must come from malloc or
// calloc, as in build_frame_private_data.
void free_private_data(PrivateDataNode *list) {
    while (list) {
        PrivateDataNode *next = list->next;
        free(list->data);
        free(list);
        list = next;
    }
}

// Collects the events due at picture `index`; null means there are none or that one was refused
// with a test failure. The caller owns the list. Each node goes in at the front, so the list runs
// in the reverse of the order of frame_events. Every early exit frees the nodes built so far.
PrivateDataNode *build_frame_private_data(const EncTestSetting &setting, uint32_t index) {
    PrivateDataNode *list = nullptr;
    for (const FrameEvent &ev : setting.frame_events) {
        if (ev.frame_number != index)
            continue;
        printf("%s param list:\t", ev.name.c_str());
        for (const std::string &p : ev.params)
            printf("%s\t", p.c_str());
        printf("\n");
        if (ev.type != REF_FRAME_SCALING_EVENT) {
            ADD_FAILURE() << "unhandled frame event";
            free_private_data(list);
            return nullptr;
        }
        if (ev.params.size() < 3) {
            ADD_FAILURE() << "frame event " << ev.name << " has " << ev.params.size() << " parameters, needs 3";
            free_private_data(list);
            return nullptr;
        }
        // All three numbers are parsed before anything is allocated for this event, so when
        // parse_event_int throws, the earlier nodes are all there is to free.
        int32_t values[3];
        try {
            for (int i = 0; i < 3; ++i)
                values[i] = parse_event_int(ev.params[i]);
        } catch (...) {
            free_private_data(list);
            throw;
        }
        PrivateDataNode *node = (PrivateDataNode *)calloc(1, sizeof(PrivateDataNode));
        int32_t         *data = (int32_t *)malloc(12);
        if (!node || !data) {
            // Either allocation may be the one that failed; free accepts null, so both are passed
            // without a test.
            free(node);
            free(data);
            ADD_FAILURE() << "new_node";
            free_private_data(list);
            return nullptr;
        }
        memcpy(data, values, sizeof(values));
        node->type = REF_FRAME_SCALING_EVENT;
        node->data = data;
        node->size = 12;
        node->next = list;
        list       = node;
    }
    return list;
}

// setting_ is the fixture's own copy of the parameter, which lets config_test sort its events
// without touching the shared one.
RyxAv1E2ETestFramework::RyxAv1E2ETestFramework() : setting_(GetParam()) {
    collect_.reset(new PerformanceCollect(typeid(this).name()));
    app_config_ = create_app_config();
}

RyxAv1E2ETestFramework::~RyxAv1E2ETestFramework() {
    collect_.reset();
    free_app_config(app_config_);
}

// An override sets its enable_ flags first and then calls this, because enable_settings is read
// here. BlankFrame is not passed to the application's configuration: its number is kept in
// blank_frame_, and init_test hands it to the video source. The other entries reach the encoder
// later, through update_enc_setting.
void RyxAv1E2ETestFramework::config_test() {
    enable_statistics = true;
    if (enable_settings) {
        for (const auto &kv : setting_.setting) {
            if (kv.first == "BlankFrame")
                blank_frame_ = parse_event_int(kv.second);
            else if (app_config_)
                apply_setting_by_key(app_config_, kv.first.c_str(), kv.second.c_str(), 0);
            printf("EncSetting: %s = %s\n", kv.first.c_str(), kv.second.c_str());
        }
    }
    // A stable sort keeps events for the same picture in the order in which the setting lists
    // them.
    std::stable_sort(setting_.frame_events.begin(), setting_.frame_events.end(),
                     [](const FrameEvent &a, const FrameEvent &b) { return a.frame_number < b.frame_number; });
}

// The source's values are written after the copied settings, so they win where both set a field.
// init_test must call this before ryx_av1_enc_set_parameter, or the settings would not reach the
// encoder. It does so before the queue exists, and therefore sets recon_enabled again itself.
void RyxAv1E2ETestFramework::update_enc_setting() {
    if (!enable_settings || !app_config_)
        return;
    copy_library_config(&av1enc_ctx_.enc_params, app_config_);
    video_src_->fill_enc_config(&av1enc_ctx_.enc_params);
    if (recon_queue_)
        av1enc_ctx_.enc_params.recon_enabled = 1;
}

void RyxAv1E2ETestFramework::post_process() {
    if (enable_statistics)
        print_statistics();
}

// A death test gives its parent what the child wrote to stderr, so the recorded failures are
// copied there. Without this the parent would learn the exit code but not the reason.
void report_child_failures() {
    fflush(stdout);
    const ::testing::TestResult *r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < r->total_part_count(); ++i) {
        const ::testing::TestPartResult &part = r->GetTestPartResult(i);
        if (part.failed())
            fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                    part.message());
    }
    fflush(stderr);
}

// In the threadsafe style the child starts the test program again and runs this function from the
// top, config_test included. It finds its own vector by counting the EXPECT_EXIT calls it passes,
// so parent and child must walk the vectors in the same order.
void RyxAv1E2ETestFramework::run_death_test() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    config_test();
    /* A setting that encodes nothing proves nothing. */
    if (!setting_.error.empty())
        ADD_FAILURE() << setting_.name << ": " << setting_.error;
    else if (setting_.test_vectors.empty())
        ADD_FAILURE() << setting_.name << ": the setting has no test vectors";
    for (const TestVideoVector &v : setting_.test_vectors) {
        const std::string desc = setting_.describe(v.file_name);
        printf("Start test case %s\n", desc.c_str());
        // Runs in the child alone. deinit_test is called even after a failed init_test, since it
        // releases whatever was set up, and it comes before the report because it can add failures
        // of its own.
        const auto run_vector = [&] {
            init_test(v);
            if (!HasFatalFailure())
                run_encode_process();
            if (!HasFatalFailure())
                post_process();
            deinit_test();
            /* Any failure, fatal or not, must reach the parent, with its text. */
            report_child_failures();
            // HasFailure also covers non-fatal failures, which would otherwise let the child leave
            // with 0 and the vector pass.
            exit(HasFailure() ? 1 : 0);
        };
        /* The parent takes the death test's failure and passes it on, so
         * that the vector's report follows it wherever failures go; the
         * child records its own (one statement for both: the child finds
         * it by its place in the source). */
        ::testing::TestPartResultArray                               death;
        std::unique_ptr<::testing::ScopedFakeTestPartResultReporter> capture;
        if (!::testing::internal::InDeathTestChild())
            capture.reset(new ::testing::ScopedFakeTestPartResultReporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &death));
        EXPECT_EXIT(run_vector(), ::testing::ExitedWithCode(0), ".*");
        // The reporter must go before the failures are repeated: while it is in place,
        // ADD_FAILURE_AT would put them back into `death`, and the loop would chase its own
        // growing array.
        capture.reset();
        for (int i = 0; i < death.size(); ++i)
            ADD_FAILURE_AT(death.GetTestPartResult(i).file_name(), death.GetTestPartResult(i).line_number())
                << death.GetTestPartResult(i).message();
        // These failures are non-fatal, so the remaining vectors still run after a bad one.
        if (death.size())
            ADD_FAILURE() << "Fatal Error on running test case " << desc
                          << "\ncli command: " << build_app_command_line(setting_, v);
    }
}

// Uses the same steps without a child process, which suits a debugger; a crash in the encoder then
// ends the whole test program, and failures are recorded directly.
void RyxAv1E2ETestFramework::run_test_in_process() {
    config_test();
    for (const TestVideoVector &v : setting_.test_vectors) {
        const std::string desc = setting_.describe(v.file_name);
        printf("Start test case %s\n", desc.c_str());
        init_test(v);
        if (!HasFatalFailure())
            EXPECT_NO_FATAL_FAILURE(run_encode_process()) << "Fatal Error on running test case " << desc;
        if (!HasFatalFailure())
            post_process();
        deinit_test();
    }
}

// The caller owns the result. An unknown file type gives null, which init_test reports through its
// assertions.
VideoSource *RyxAv1E2ETestFramework::create_video_source(const TestVideoVector &v) {
    switch (v.file_type) {
    case FILE_TYPE_YUV: return new YuvVideoSource(v.file_name, v.image_format, v.width, v.height, v.bit_depth);
    case FILE_TYPE_Y4M: return new Y4MVideoSource(v.file_name, v.image_format, v.width, v.height, v.bit_depth);
    case FILE_TYPE_DUMMY: return new DummyVideoSource(v.image_format, v.width, v.height, v.bit_depth);
    default: return nullptr;
    }
}

// The encoder calls have a fixed order: create the handle, complete enc_params, set the
// parameters, then init. A failed ASSERT returns at once and leaves the members partly filled, a
// state that deinit_test accepts.
void RyxAv1E2ETestFramework::init_test(const TestVideoVector &v) {
    start_frame_ = v.start_frame;
    frame_count_ = v.frame_count;
    video_src_.reset(create_video_source(v));
    // A second source over the same vector lets compute_frame_psnr fetch originals by index
    // without disturbing the position from which the encode reads.
    psnr_src_.reset(create_video_source(v));
    ASSERT_NE(video_src_, nullptr) << "video source create failed!";
    UdErrorType rc = video_src_->open_source(start_frame_, frame_count_);
    ASSERT_EQ(UD_ErrorNone, rc) << "open_source return error:" << rc;
    const uint32_t width = video_src_->get_width_with_padding(), height = video_src_->get_height_with_padding();
    const uint32_t bit_depth = video_src_->get_bit_depth();
    ASSERT_GT(width, 0u) << "Video vector width error.";
    ASSERT_GT(height, 0u) << "Video vector height error.";
    ASSERT_TRUE(bit_depth == 10 || bit_depth == 8) << "Video vector bitDepth error.";
    video_src_->set_blank_frame_interval(blank_frame_);
    rc = ryx_av1_enc_init_handle(&av1enc_ctx_.enc_handle, &av1enc_ctx_.enc_params);
    ASSERT_EQ(UD_ErrorNone, rc) << "ryx_av1_enc_init_handle return error:" << rc;
    ASSERT_NE(av1enc_ctx_.enc_handle, nullptr) << "ryx_av1_enc_init_handle return null handle.";
    video_src_->fill_enc_config(&av1enc_ctx_.enc_params);
    // Reconstruction stays off unless there is a queue to receive the pictures; the queue's
    // creation below turns it on.
    av1enc_ctx_.enc_params.recon_enabled = 0;
    av1enc_ctx_.input_picture_buffer     = (UdBufferHeader *)calloc(1, sizeof(UdBufferHeader));
    ASSERT_NE(av1enc_ctx_.input_picture_buffer, nullptr) << "Malloc memory for inputPictureBuffer failed.";
    av1enc_ctx_.input_picture_buffer->size     = sizeof(UdBufferHeader);
    av1enc_ctx_.input_picture_buffer->pic_type = 255;
    av1enc_ctx_.output_stream_buffer           = (UdBufferHeader *)calloc(1, sizeof(UdBufferHeader));
    ASSERT_NE(av1enc_ctx_.output_stream_buffer, nullptr) << "Malloc memory for output_stream_buffer failed.";
    // The packet buffer has two sizes: 640x480 is 307200 samples and gets 2000000 bytes, 1920x1080
    // is 2073600 and gets 3000000.
    const uint32_t out_size = width * height < 1497600 ? 2000000 : 3000000;
    av1enc_ctx_.output_stream_buffer->p_buffer = (uint8_t *)malloc(out_size);
    ASSERT_NE(av1enc_ctx_.output_stream_buffer->p_buffer, nullptr)
        << "Malloc memory for output_stream_buffer->p_buffer failed.";
    av1enc_ctx_.output_stream_buffer->size           = sizeof(UdBufferHeader);
    av1enc_ctx_.output_stream_buffer->allocated_size = out_size;
    av1enc_ctx_.output_stream_buffer->pic_type       = 255;
    update_enc_setting();
    if (enable_recon_queue) {
        recon_queue_.reset(create_frame_queue_buffer({video_src_->get_image_format(), width, height, bit_depth}));
        ASSERT_NE(recon_queue_, nullptr) << "can not create recon sink!!";
        av1enc_ctx_.enc_params.recon_enabled = 1;
    }
    rc = ryx_av1_enc_set_parameter(av1enc_ctx_.enc_handle, &av1enc_ctx_.enc_params);
    ASSERT_EQ(UD_ErrorNone, rc) << "ryx_av1_enc_set_parameter return error:" << rc;
    rc = ryx_av1_enc_init(av1enc_ctx_.enc_handle);
    encoder_inited_ = true;
    ASSERT_EQ(UD_ErrorNone, rc) << "ryx_av1_enc_init return error:" << rc;
    if (enable_ref_decoder) {
        refer_dec_.reset(create_reference_decoder(enable_seq_header_parser));
        ASSERT_NE(refer_dec_, nullptr) << "can not create reference decoder!!";
        if (enable_tile_controls)
            refer_dec_->set_tile_decode_controls();
        // The hook runs before the first packet, so a subclass can still change how the whole
        // stream is decoded, as the SkipLoopFilter fault does.
        on_decoder_created(refer_dec_.get());
    }
    if (enable_ivf_output)
        output_file_.reset(new IvfFile(v.file_name + ".ivf"));
    ASSERT_NE(psnr_src_, nullptr) << "PSNR source create failed!";
    rc = psnr_src_->open_source(start_frame_, frame_count_);
    ASSERT_EQ(UD_ErrorNone, rc) << "open_source return error:" << rc;
}

void RyxAv1E2ETestFramework::write_ivf_header() {
    const UdRyxAv1EncConfiguration &c = av1enc_ctx_.enc_params;
    output_file_->write_header((uint16_t)c.source_width, (uint16_t)c.source_height, c.frame_rate_numerator,
                               c.frame_rate_denominator);
}

// One thread does everything by polling. Each round sends at most one picture, takes the
// reconstructed pictures that are ready, then the packets, until the source, the packets and the
// reconstruction have all ended. A fatal failure while comparing does not leave the loop: it stops
// the reading of pictures, so the end of stream is sent and the encoder can drain.
void RyxAv1E2ETestFramework::run_encode_process() {
    const uint32_t frame_count = video_src_->get_frame_count();
    ASSERT_GT(frame_count, 0u) << "video srouce file does not contain frame!!";
    if (recon_queue_)
        recon_queue_->frame_count_limit = frame_count;
    if (output_file_)
        write_ivf_header();
    uint32_t        remaining = frame_count;
    // Without a queue no reconstructed picture will come, so that side counts as finished from the
    // start.
    bool            src_done = false, enc_done = false, recon_done = !recon_queue_, stop_reading = false;
    UdBufferHeader *input         = av1enc_ctx_.input_picture_buffer;
    const uint64_t  limit         = stall_limit_ms();
    uint64_t        last_progress = now_ms(), cpu_at_progress = encoder_cpu_ms();
    while (!src_done || !enc_done || !recon_done) {
        bool progress = false;
        if (!src_done) {
            UdInputPicture *pic = nullptr;
            if (!stop_reading) {
                CountScope scope(collect_.get(), "read_src");
                pic = video_src_->get_next_frame();
            }
            CountScope scope(collect_.get(), "encoding");
            if (pic && remaining > 0) {
                --remaining;
                // p_buffer points at the picture description, not at samples. It belongs to the
                // video source, which is why deinit_test does not free it.
                input->p_buffer     = (uint8_t *)pic;
                input->n_filled_len = video_src_->get_frame_size();
                input->flags        = 0;
                // This frees the list attached for the previous picture; the last picture's list
                // is freed in deinit_test.
                free_private_data((PrivateDataNode *)input->private_data);
                input->private_data = nullptr;
                const uint32_t index = video_src_->get_frame_index();
                input->private_data  = build_frame_private_data(setting_, index);
                input->pts           = index;
                input->pic_type      = 255;
                input->qp            = video_src_->get_frame_qp(index);
                input->metadata      = nullptr;
                const UdErrorType rc = ryx_av1_enc_send_picture(av1enc_ctx_.enc_handle, input);
                EXPECT_EQ(UD_ErrorNone, rc) << "ryx_av1_enc_send_picture error at: " << input->pts;
            }
            // With six pictures, sending the sixth brings `remaining` to 0, so the end of stream
            // follows in the same round. A null picture, from an exhausted source or after
            // stop_reading, ends the source early.
            if (remaining == 0 || !pic) {
                src_done = true;
            }
            // src_done keeps this block from running again, so the end marker is sent at most
            // once. When the hook refuses it, the stall check below is what ends the loop.
            if (src_done && send_end_of_stream()) {
                UdBufferHeader last    = {};
                last.size              = sizeof(UdBufferHeader);
                last.flags             = RYX_BUFFERFLAG_EOS;
                last.pic_type          = 255;
                const UdErrorType rc   = ryx_av1_enc_send_picture(av1enc_ctx_.enc_handle, &last);
                EXPECT_EQ(UD_ErrorNone, rc) << "ryx_av1_enc_send_picture EOS error";
            }
            progress = true;
        }
        // Reconstructed pictures are taken before the packets so that those already finished are
        // in the queue when a packet is decoded and compared.
        if (recon_queue_ && !recon_done) {
            CountScope scope(collect_.get(), "recon");
            get_recon_frame(av1enc_ctx_, recon_queue_.get(), recon_done);
            if (HasFatalFailure())
                stop_reading = true;
        }
        while (!enc_done) {
            UdBufferHeader *packet = nullptr;
            UdErrorType     rc;
            {
                CountScope scope(collect_.get(), "encoding");
                /* Never block inside the library: a stalled stream must end the test. */
                rc = ryx_av1_enc_get_packet(av1enc_ctx_.enc_handle, &packet, 0);
            }
            if (rc == UD_ErrorMax) {
                const uint32_t flags = packet ? packet->flags : 0;
                ryx_av1_enc_release_out_buffer(&packet);
                FAIL() << "Error while encoding, code:" << flags;
            }
            if (rc == UD_NoErrorEmptyQueue)
                break;
            if (!packet)
                FAIL() << "encoder return: " << rc;
            progress = true;
            if (packet->flags & RYX_BUFFERFLAG_EOS) {
                enc_done = true;
                printf("Encoder EOS\n");
            } else {
                CountScope scope(collect_.get(), "conformance");
                process_compressed_data(packet);
            }
            if (HasFatalFailure())
                stop_reading = true;
            ryx_av1_enc_release_out_buffer(&packet);
            // While pictures remain, one packet per round is enough and the input keeps flowing.
            // Once the source is done, this loop goes on until the queue is empty or the stream
            // ends.
            if (!src_done || enc_done)
                break;
        }
        /* A hung pipeline sleeps; a slow one computes, even when a loaded
         * machine gives it a small share. Only the former fails at the
         * limit, the latter at kBusyStallFactor times the limit. */
        const uint64_t waited = now_ms() - last_progress;
        // Processor time is measured only after the limit has passed, and counts from the last
        // progress. With a limit of 3000 ms, a wait of 2000 ms leaves it at 0, and the branch that
        // fails is not reached.
        const uint64_t cpu    = waited > limit ? encoder_cpu_ms() - cpu_at_progress : 0;
        // Progress on any side restarts both clocks. get_recon_frame reports its share through
        // recon_progress_, which is cleared here so that one picture counts once.
        if (progress || recon_progress_) {
            recon_progress_ = false;
            last_progress   = now_ms();
            cpu_at_progress = encoder_cpu_ms();
        } else if (waited > limit &&
                   (waited > limit * kBusyStallFactor || cpu < waited / kBusyStallFactor)) {
            // deinit_test reads this flag and then leaves the encoder alone.
            stalled_ = true;
            FAIL() << "vector stalled for " << waited << " ms waiting for"
                   << (src_done ? "" : " [the pictures to be sent]") << (enc_done ? "" : " [the packets' end of stream]")
                   << (recon_done ? "" : " [the reconstructed pictures' end of stream]") << " (" << cpu
                   << " ms of processor time meanwhile)";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The comparison queue is made at the first decoded picture, so its absence here means that
    // none came out. That is a failure only when a decoder was in use; E2EIvfCopyTest has none and
    // compares in its post_process.
    if (ref_compare_) {
        CountScope scope(collect_.get(), "conformance");
        ASSERT_TRUE(ref_compare_->flush_video()) << last_compare_failure();
        ref_compare_.reset();
    } else if (recon_queue_ && refer_dec_) {
        FAIL() << "no picture was decoded";
    }
}

// Returns null when the size was applied or no such item exists, otherwise the text of the
// failure. The first frame-size item decides, and later ones are not read. A null list is
// accepted, a null item in it is not.
const char *apply_frame_size_metadata(VideoFrame *frame, const RyxMetadataArrayT *md) {
    for (uint64_t i = 0; md && i < md->count; ++i) {
        const RyxMetadataT *item = md->items[i];
        if (!item)
            return "metadata";
        if (item->type != RYX_AV1_METADATA_TYPE_FRAME_SIZE)
            continue;
        // 14 bytes are seven 16-bit values, the size of `f` below; the first two are used as width
        // and height.
        if (item->size != 14)
            return "metadata->sz != sizeof(RyxMetadataFrameSizeT)";
        /* The coded width and height (what a decoder outputs) sit at the top
         * left of planes of the sequence's size: rows keep the sequence's
         * stride, and the rest of each plane is zero. */
        uint16_t f[7];
        memcpy(f, item->payload, sizeof(f));
        // A size equal to the picture is accepted. For a 64x48 picture, 32x48 passes and 65x48 is
        // refused.
        if (f[0] > frame->width || f[1] > frame->height)
            return "coded size beyond the reconstructed picture";
        frame->disp_width  = f[0];
        frame->disp_height = f[1];
        return nullptr;
    }
    return nullptr;
}

// The end flag alone does not make an end marker: a full-sized buffer with the flag is still a
// picture, the last one. An empty buffer without the flag has the wrong size.
ReconKind classify_recon(const UdBufferHeader &recon, uint32_t expected_size) {
    if (recon.n_filled_len == 0 && (recon.flags & RYX_BUFFERFLAG_EOS))
        return ReconKind::EndMarker;
    return recon.n_filled_len == expected_size ? ReconKind::Picture : ReconKind::WrongSize;
}

// Takes pictures until the encoder has none ready. Each round gets a fresh frame from the queue
// and lets the encoder write straight into its buffer; the frame must then be either added to the
// queue or released. Metadata attached by the encoder is freed on every path that follows the
// call.
void RyxAv1E2ETestFramework::get_recon_frame(Av1EncCtx &ctx, FrameQueueBuffer *queue, bool &recon_done) {
    for (;;) {
        VideoFrame *new_frame = new_video_frame(queue);
        ASSERT_NE(new_frame, nullptr) << "can not get new frame for recon frame!!";
        if (!new_frame->buffer) {
            delete new_frame;
            FAIL() << "can not get new buffer of recon frame!!";
        }
        UdBufferHeader recon = {};
        recon.size           = sizeof(UdBufferHeader);
        recon.p_buffer       = new_frame->buffer;
        recon.allocated_size = new_frame->buf_size;
        const UdErrorType status = ryx_av1_get_recon(ctx.enc_handle, &recon);
        if (status == UD_ErrorMax) {
            ryx_metadata_array_free(&recon.metadata);
            queue->delete_frame(new_frame);
            FAIL() << "Error while outputing recon, code:" << recon.flags;
        }
        if (status == UD_NoErrorEmptyQueue) {
            ryx_metadata_array_free(&recon.metadata);
            queue->delete_frame(new_frame);
            return;
        }
        // Set after the empty-queue return, so polling an idle encoder does not count as progress
        // and the stall limit can still be reached.
        recon_progress_ = true;
        if (recon.flags & RYX_BUFFERFLAG_EOS)
            recon_done = true;
        // The end marker carries no picture, so it leaves before the size check, which would
        // report it as an error.
        if (classify_recon(recon, new_frame->packed_size()) == ReconKind::EndMarker) {
            ryx_metadata_array_free(&recon.metadata);
            queue->delete_frame(new_frame);
            return;
        }
        // The metadata must be read before it is freed. The returned text is a string literal and
        // stays valid after the free.
        const char *bad_item = apply_frame_size_metadata(new_frame, recon.metadata);
        if (bad_item) {
            ryx_metadata_array_free(&recon.metadata);
            queue->delete_frame(new_frame);
            FAIL() << bad_item;
        }
        ryx_metadata_array_free(&recon.metadata);
        const uint32_t expected = new_frame->packed_size();
        if (classify_recon(recon, expected) != ReconKind::Picture) {
            queue->delete_frame(new_frame);
            FAIL() << "recon frame size incorrect@" << recon.pts << ": " << recon.n_filled_len << " bytes, "
                   << expected << " expected";
        }
        new_frame->relocate_planes();
        // The timestamp is set before the hooks because they pick pictures by it. on_recon_frame
        // comes before the frame is queued, so a changed sample is what the comparison sees.
        new_frame->timestamp = (uint64_t)recon.pts;
        on_recon_frame(new_frame);
        if (keep_recon_frame(*new_frame))
            queue->add_frame(new_frame);
        else
            delete new_frame;
    }
}

// A packet goes to one place: the IVF file is written only when there is no reference decoder.
void RyxAv1E2ETestFramework::process_compressed_data(const UdBufferHeader *packet) {
    ASSERT_NE(packet, nullptr) << "data";
    if (refer_dec_)
        decode_compressed_data(packet->p_buffer, packet->n_filled_len);
    else if (output_file_)
        output_file_->write_frame(packet->p_buffer, packet->n_filled_len);
}

// A packet may yield no picture or several, so the decoder is read until it has no more. Without a
// reconstruction queue the pictures are still taken out, but not compared.
void RyxAv1E2ETestFramework::decode_compressed_data(const uint8_t *data, uint32_t size) {
    ASSERT_NE(data, nullptr) << "data";
    ASSERT_GT(size, 0u) << "size";
    // The copy lets on_packet alter or shorten the bytes without touching the encoder's own
    // buffer.
    std::vector<uint8_t> bytes(data, data + size);
    on_packet(bytes);
    ASSERT_EQ(refer_dec_->decode(bytes.data(), (uint32_t)bytes.size()), (int)RefDecoder::REF_CODEC_OK);
    VideoFrame ref_frame;
    while (refer_dec_->get_frame(ref_frame) == 0) {
        if (!recon_queue_)
            continue;
        // The comparison queue needs the format of the decoded pictures, which is known only once
        // the first one arrives.
        if (!ref_compare_) {
            ref_compare_.reset(create_ref_queue(ref_frame.param(), recon_queue_.get()));
            ASSERT_NE(ref_compare_, nullptr) << "ref_compare_";
        }
        ASSERT_TRUE(ref_compare_->compare_video(ref_frame)) << last_compare_failure();
        compute_frame_psnr(ref_frame);
    }
}

// The decoded picture's timestamp serves as the index of its original. A picture without an
// original is left out of both the sums and the count.
void RyxAv1E2ETestFramework::compute_frame_psnr(const VideoFrame &frame) {
    const UdInputPicture *src = psnr_src_ ? psnr_src_->get_frame_by_index((uint32_t)frame.timestamp) : nullptr;
    if (!src)
        return;
    double p[3];
    compute_plane_psnrs(*src, video_src_->get_bit_depth(), frame, p);
    psnr_luma_ += p[0];
    psnr_cb_ += p[1];
    psnr_cr_ += p[2];
    // The total is the plain mean of the three planes, without weighting by size: 42, 45 and 48 dB
    // give 45.
    psnr_total_ += (p[0] + p[1] + p[2]) / 3;
    ++psnr_count_;
}

void RyxAv1E2ETestFramework::print_statistics() {
    if (psnr_count_ > 0)
        printf("PSNR: %d frames, total: %0.4f, luma: %0.4f, cb: %0.4f, cr: %0.4f\r\n", (int)psnr_count_,
               psnr_total_ / psnr_count_, psnr_luma_ / psnr_count_, psnr_cb_ / psnr_count_, psnr_cr_ / psnr_count_);
    // The sums are cleared so that the next vector of the same fixture starts from zero.
    psnr_total_ = psnr_luma_ = psnr_cb_ = psnr_cr_ = 0;
    psnr_count_                                    = 0;
    if (collect_ && video_src_) {
        const double frames = video_src_->get_frame_count();
        // The total is in milliseconds. 5000 ms for 10 pictures prints 0.50 sec/frame and 2.0000
        // FPS; a total of 0 prints nothing, which avoids dividing by it.
        const double t      = (double)collect_->total("encoding");
        if (t != 0)
            printf("Enc Performance: %.2fsec/frame (%.4fFPS)\n", t / frames / 1000, frames * 1000 / t);
    }
}

// Must cope with an init_test that stopped at any point, so pointers are tested before they are
// followed. The buffer headers come from calloc, so a payload that was not yet allocated is null
// and free ignores it.
void RyxAv1E2ETestFramework::deinit_test() {
    if (av1enc_ctx_.enc_handle) {
        if (stalled_) {
            /* Draining a stalled encoder would wait for ever: leave it to the process exit. */
            printf("encoder left running: the stream stalled\n");
        } else {
            UdErrorType rc = ryx_av1_enc_deinit(av1enc_ctx_.enc_handle);
            EXPECT_EQ(UD_ErrorNone, rc) << "ryx_av1_enc_deinit return error:" << rc;
            rc = ryx_av1_enc_deinit_handle(av1enc_ctx_.enc_handle);
            EXPECT_EQ(UD_ErrorNone, rc) << "ryx_av1_enc_deinit_handle return error:" << rc;
        }
    }
    av1enc_ctx_.enc_handle = nullptr;
    if (av1enc_ctx_.output_stream_buffer)
        free(av1enc_ctx_.output_stream_buffer->p_buffer);
    free(av1enc_ctx_.output_stream_buffer);
    if (av1enc_ctx_.input_picture_buffer)
        free_private_data((PrivateDataNode *)av1enc_ctx_.input_picture_buffer->private_data);
    free(av1enc_ctx_.input_picture_buffer);
    av1enc_ctx_.output_stream_buffer = av1enc_ctx_.input_picture_buffer = nullptr;
    // The comparison queue was built on a pointer to the reconstruction queue, so it goes first.
    ref_compare_.reset();
    recon_queue_.reset();
    refer_dec_.reset();
    EXPECT_NE(video_src_, nullptr) << "video_src_";
    EXPECT_NE(psnr_src_, nullptr) << "psnr_src_";
    if (video_src_)
        video_src_->close_source();
    if (psnr_src_)
        psnr_src_->close_source();
    video_src_.reset();
    psnr_src_.reset();
    output_file_.reset();
}

} // namespace ryx_av1_e2e_test
