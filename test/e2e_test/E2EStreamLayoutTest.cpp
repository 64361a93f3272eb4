/* Streams whose reconstructions the framework must read in the library's own
 * layouts: pictures coded at a resized size (8 and 10 bits, odd coded
 * widths), which arrive inside planes of the sequence's size, and low-delay
 * streams, whose reconstructions can end with an empty end marker. Every
 * decoded picture must equal its reconstruction. */
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "RyxAv1E2EFramework.h"

namespace ryx_av1_e2e_test {

using namespace ryx_av1_e2e_test_vector;
using namespace ryx_av1_e2e_tools;
using namespace ryx_av1_video_source;

namespace {

struct LayoutCase {
    EncTestSetting setting;
    /* The coded size some reconstruction must carry (0 x 0: none expected). */
    uint32_t coded_width, coded_height;
};

TestVideoVector park_joy(uint32_t bits, uint32_t frames) {
    return bits == 8 ? make_vector("park_joy_90p_8_420.y4m", FILE_TYPE_Y4M, FORMAT_420, 160, 90, 8, false, 0, frames)
                     : make_vector("park_joy_90p_10_420.y4m", FILE_TYPE_Y4M, FORMAT_420P10, 160, 90, 10, false, 0,
                                   frames);
}

LayoutCase layout_case(const char *name, std::map<std::string, std::string> entries, uint32_t bits, uint32_t cw,
                       uint32_t ch) {
    return LayoutCase{EncTestSetting{name, std::move(entries), {park_joy(bits, 6)}, {}}, cw, ch};
}

/* The 160 x 90 vectors are encoded at their padded size, 160 x 96: scaled
 * by 8 / 12 (rounded to nearest) that codes 107 x 64, by 8 / 15 85 x 51. */
const std::vector<LayoutCase> kLayoutCases = {
    layout_case("Resized8bitOddWidth",
                {{"EncoderMode", "10"}, {"ResizeMode", "1"}, {"ResizeDenom", "12"}, {"ResizeKfDenom", "12"}}, 8, 107,
                64),
    layout_case("Resized10bitOddWidth",
                {{"EncoderMode", "10"}, {"ResizeMode", "1"}, {"ResizeDenom", "15"}, {"ResizeKfDenom", "15"}}, 10, 85,
                51),
    /* Only the key picture is resized: later pictures predict from a reference of another size. */
    layout_case("ResizedKeyPicture",
                {{"EncoderMode", "10"}, {"ResizeMode", "1"}, {"ResizeDenom", "8"}, {"ResizeKfDenom", "12"}}, 8, 107,
                64),
    layout_case("LowDelay8bit", {{"EncoderMode", "10"}, {"PredStructure", "1"}}, 8, 0, 0),
    layout_case("LowDelay10bit", {{"EncoderMode", "10"}, {"PredStructure", "1"}}, 10, 0, 0),
};

std::string layout_name(const ::testing::TestParamInfo<EncTestSetting> &info) { return info.param.name; }

std::vector<EncTestSetting> layout_settings() {
    std::vector<EncTestSetting> out;
    for (const LayoutCase &k : kLayoutCases)
        out.push_back(k.setting);
    return out;
}

const LayoutCase &layout_case_of(const EncTestSetting &s) {
    for (const LayoutCase &k : kLayoutCases)
        if (k.setting.name == s.name)
            return k;
    return kLayoutCases.front();
}

} // namespace

class E2EStreamLayoutTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override {
        enable_decoded_comparison();
        RyxAv1E2ETestFramework::config_test();
    }
    void on_recon_frame(VideoFrame *frame) override { coded_sizes_.insert({frame->disp_width, frame->disp_height}); }
    void post_process() override {
        RyxAv1E2ETestFramework::post_process();
        /* The resized settings must really have delivered resized reconstructions. */
        const LayoutCase &k = layout_case_of(GetParam());
        if (k.coded_width && !coded_sizes_.count({k.coded_width, k.coded_height})) {
            std::string seen;
            for (const auto &size : coded_sizes_)
                seen += " " + std::to_string(size.first) + "x" + std::to_string(size.second);
            ADD_FAILURE() << "no reconstruction coded at " << k.coded_width << "x" << k.coded_height << "; seen:" << seen;
        }
    }

  private:
    std::set<std::pair<uint32_t, uint32_t>> coded_sizes_;
};

TEST_P(E2EStreamLayoutTest, DecodedEqualsReconstructed) { run_death_test(); }

INSTANTIATE_TEST_SUITE_P(RyxAv1, E2EStreamLayoutTest, ::testing::ValuesIn(layout_settings()), layout_name);

} // namespace ryx_av1_e2e_test
