/* Encodes of raw, y4m (8- and 10-bit) and colour-bar vectors whose decoded
 * pictures must equal the reconstructed ones, and the faults the framework
 * must catch in such a stream. They need the encoder's packets and
 * reconstructed pictures. */
#include <functional>
#include <cstdio>
#include <cstring>
#include <vector>

#include <aom/aomdx.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "RyxAv1E2EFramework.h"

namespace ryx_av1_e2e_test {

using namespace ryx_av1_e2e_test_vector;
using namespace ryx_av1_e2e_tools;
using namespace ryx_av1_video_source;

namespace {

EncTestSetting encode_setting(const char *name, std::map<std::string, std::string> entries,
                              std::vector<TestVideoVector> vectors) {
    return EncTestSetting{name, std::move(entries), std::move(vectors), {}};
}

const std::vector<EncTestSetting> kEncodeSettings = {
    encode_setting("RawYuv", {{"EncoderMode", "8"}},
                   {make_vector("kirland_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 640, 480, 8, false, 25, 10)}),
    encode_setting("Y4m8bit", {{"EncoderMode", "8"}}, {make_vector("park_joy_90p_8_420.y4m", FILE_TYPE_Y4M, FORMAT_420, 160, 90, 8, false, 0, 0)}),
    encode_setting("Y4m10bit", {{"EncoderMode", "8"}}, {make_vector("park_joy_90p_10_420.y4m", FILE_TYPE_Y4M, FORMAT_420P10, 160, 90, 10, false, 0, 0)}),
    encode_setting("ColourBars", {{"EncoderMode", "10"}},
                   {make_vector("colorbar_64x64_8_420", FILE_TYPE_DUMMY, FORMAT_420, 64, 64, 8, false, 0, 8),
                    make_vector("colorbar_64x64_10_420", FILE_TYPE_DUMMY, FORMAT_420, 64, 64, 10, false, 0, 8),
                    make_vector("colorbar_1080p_8_420", FILE_TYPE_DUMMY, FORMAT_420, 1920, 1080, 8, false, 0, 3)}),
    /* Every picture a key frame: the road that decodes exactly today. */
    encode_setting("AllIntraColourBars", {{"EncoderMode", "10"}, {"IntraPeriod", "0"}},
                   {make_vector("colorbar_64x64_8_420", FILE_TYPE_DUMMY, FORMAT_420, 64, 64, 8, false, 0, 4),
                    make_vector("colorbar_64x64_10_420", FILE_TYPE_DUMMY, FORMAT_420, 64, 64, 10, false, 0, 4)}),
    encode_setting("AllIntraY4m", {{"EncoderMode", "8"}, {"IntraPeriod", "0"}},
                   {make_vector("park_joy_90p_8_420.y4m", FILE_TYPE_Y4M, FORMAT_420, 160, 90, 8, false, 0, 3),
                    make_vector("park_joy_90p_10_420.y4m", FILE_TYPE_Y4M, FORMAT_420P10, 160, 90, 10, false, 0, 3)}),
    encode_setting("BlankFrames", {{"BlankFrame", "3"}, {"EncoderMode", "10"}},
                   {make_vector("niklas_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 640, 480, 8, false, 0, 8)}),
};

std::string param_name(const ::testing::TestParamInfo<EncTestSetting> &info) { return info.param.name; }

/* True in the child process that runs one vector: its failures must reach
 * the parent, not a test's interception. The style decides how a child is
 * recognised, so it is set first. */
bool in_vector_child() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return ::testing::internal::InDeathTestChild();
}

/* The failure messages that `run` reports, intercepted instead of failing
 * the test that expects them. */
std::vector<std::string> intercept_failures(const std::function<void()> &run) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        run();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

} // namespace

class E2EEncodeTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override {
        enable_recon_queue       = true;
        enable_ref_decoder       = true;
        enable_seq_header_parser = true;
        enable_settings          = true;
        RyxAv1E2ETestFramework::config_test();
    }
};

TEST_P(E2EEncodeTest, DecodedEqualsReconstructed) { run_death_test(); }

INSTANTIATE_TEST_SUITE_P(RyxAv1, E2EEncodeTest, ::testing::ValuesIn(kEncodeSettings), param_name);

/* The stream is decoded from the IVF copy after the encode instead of packet by packet. */
class E2EIvfCopyTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override {
        enable_recon_queue = true;
        enable_ivf_output  = true;
        enable_settings    = true;
        RyxAv1E2ETestFramework::config_test();
    }
    void post_process() override {
        const std::string path = setting_.test_vectors[0].file_name + ".ivf";
        output_file_.reset(); /* flushed and closed */
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::vector<uint8_t> bytes;
        for (int c; (c = fgetc(f)) != EOF;)
            bytes.push_back((uint8_t)c);
        fclose(f);
        remove(path.c_str());
        ASSERT_GE(bytes.size(), 32u);
        ASSERT_EQ(0, memcmp(bytes.data(), "DKIF", 4));
        std::unique_ptr<RefDecoder> dec(create_reference_decoder(false));
        ASSERT_TRUE(dec);
        std::unique_ptr<RefQueue> compare;
        size_t                    pos = 32, frames = 0;
        while (pos + 12 <= bytes.size()) {
            uint32_t size;
            memcpy(&size, &bytes[pos], 4);
            pos += 12;
            ASSERT_LE(pos + size, bytes.size()) << "IVF frame " << frames;
            ASSERT_EQ((int)RefDecoder::REF_CODEC_OK, dec->decode(&bytes[pos], size));
            pos += size;
            ++frames;
            VideoFrame frame;
            while (dec->get_frame(frame) == 0) {
                if (!compare)
                    compare.reset(create_ref_queue(frame.param(), recon_queue_.get()));
                ASSERT_TRUE(compare->compare_video(frame)) << "IVF picture " << frame.timestamp;
            }
        }
        ASSERT_GT(frames, 0u);
        ASSERT_TRUE(compare);
        EXPECT_TRUE(compare->flush_video());
    }
};

TEST_P(E2EIvfCopyTest, IvfCopyDecodesToTheReconstruction) { run_death_test(); }

INSTANTIATE_TEST_SUITE_P(
    RyxAv1, E2EIvfCopyTest,
    ::testing::Values(encode_setting(
        "ColourBars", {{"EncoderMode", "10"}},
        {make_vector("colorbar_64x64_8_420", FILE_TYPE_DUMMY, FORMAT_420, 64, 64, 8, false, 0, 6)})),
    param_name);

/* A fault planted in an otherwise good stream must fail the vector, and
 * the report must name it. The setting's name selects the fault. */
class E2EFaultTest : public E2EEncodeTest {
  protected:
    bool fault(const char *name) const { return setting_.name == name; }
    void on_recon_frame(VideoFrame *f) override {
        if (fault("ChangedReconSample") && f->timestamp == 2)
            f->planes[1][3 * f->stride[1] + 5] ^= 1; /* cb, row 3, column 5 */
    }
    bool keep_recon_frame(const VideoFrame &f) override { return !(fault("DroppedRecon") && f.timestamp == 1); }
    void on_packet(std::vector<uint8_t> &bytes) override {
        if (fault("TruncatedPacket") && ++packets_ == 2)
            bytes.resize(bytes.size() / 2);
    }
    void on_decoder_created(RefDecoder *dec) override {
        if (fault("SkipLoopFilter"))
            dec->control(AV1_SET_SKIP_LOOP_FILTER, 1);
    }
    bool send_end_of_stream() override { return !fault("WithheldEndOfStream"); }
    void post_process() override {
        if (fault("NonFatalInChild"))
            ADD_FAILURE() << "planted non-fatal failure";
        RyxAv1E2ETestFramework::post_process();
    }

    /* Runs the vectors and requires a failure holding `expected`; a stream
     * that never completes does not count. */
    void expect_fault(const char *expected) {
        if (in_vector_child()) {
            run_death_test();
            return;
        }
        const std::vector<std::string> messages = intercept_failures([this] { run_death_test(); });
        bool found = false, stalled = false;
        for (const std::string &m : messages) {
            found |= m.find(expected) != std::string::npos;
            stalled |= m.find("stalled") != std::string::npos;
        }
        EXPECT_TRUE(stalled == fault("WithheldEndOfStream")) << "the stream never completed";
        EXPECT_TRUE(found) << "no failure names: " << expected;
        for (size_t i = 0; i < messages.size() && !found; ++i)
            printf("%s\n", messages[i].c_str());
    }
    int packets_ = 0;
};

TEST_P(E2EFaultTest, FaultIsReported) {
    static const std::map<std::string, const char *> kExpected = {
        {"ChangedReconSample", "pixel index(3--5) cb compare failed"},
        {"SkipLoopFilter", "compare failed"},
        {"DroppedRecon", "ref_frame(1) has no reconstructed picture"},
        {"TruncatedPacket", "refer_dec_->decode"},
        {"NonFatalInChild", "planted non-fatal failure"},
        /* An idle encoder that never ends its stream: bounded wait, naming what it awaited. */
        {"WithheldEndOfStream", "ms waiting for [the packets' end of stream] [the reconstructed pictures' end of stream]"},
    };
    if (fault("WithheldEndOfStream"))
        setenv("RYX_AV1_E2E_STALL_MS", "3000", 1);
    expect_fault(kExpected.at(setting_.name));
}

namespace {
std::vector<EncTestSetting> fault_settings() {
    std::vector<EncTestSetting> out;
    const TestVideoVector v = make_vector("park_joy_90p_8_420.y4m", FILE_TYPE_Y4M, FORMAT_420, 160, 90, 8, false, 0, 6);
    for (const char *name : {"ChangedReconSample", "DroppedRecon", "TruncatedPacket", "NonFatalInChild", "WithheldEndOfStream"})
        out.push_back(encode_setting(name, {{"EncoderMode", "10"}}, {v}));
    out.push_back(encode_setting("SkipLoopFilter", {{"EncoderMode", "10"}, {"LoopFilterEnable", "1"}}, {v}));
    return out;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(RyxAv1, E2EFaultTest, ::testing::ValuesIn(fault_settings()), param_name);

} // namespace ryx_av1_e2e_test

namespace ryx_av1_e2e_test {

/* A vector that cannot be opened fails in its child process, and the
 * parent names the vector and the equivalent command line. */
class E2EMissingVectorTest : public RyxAv1E2ETestFramework {};

TEST_P(E2EMissingVectorTest, ChildFailureReachesTheParent) {
    if (in_vector_child()) {
        run_death_test();
        return;
    }
    bool child = false, parent = false;
    for (const std::string &m : intercept_failures([this] { run_death_test(); })) {
        child |= m.find("open_source return error:") != std::string::npos;
        parent |= m.find("Fatal Error on running test case Missing: test vector: no_such_vector.yuv\ncli command: "
                         "RyxAv1EncApp -i ") != std::string::npos &&
                  m.find("/no_such_vector.yuv -w 64 -h 48 --input-depth 8 --color-format 420 -b output.ivf") !=
                      std::string::npos;
    }
    EXPECT_TRUE(child) << "the child's failure text is not in the report";
    EXPECT_TRUE(parent) << "the parent does not name the vector and its command line";
}

INSTANTIATE_TEST_SUITE_P(
    RyxAv1, E2EMissingVectorTest,
    ::testing::Values(EncTestSetting{
        "Missing", {}, {make_vector("no_such_vector.yuv", FILE_TYPE_YUV, FORMAT_420, 64, 48, 8, false, 0, 2)}, {}}),
    param_name);

} // namespace ryx_av1_e2e_test
