/* Every suite that compares decoded pictures with the reconstruction must
 * fail a stream whose reconstruction differs, naming the frame and the
 * plane: one sample of frame 1 is changed behind each suite's fixture.
 * These encode, so they need the encoder's packets. */
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "RyxAv1E2ETest.h"

namespace ryx_av1_e2e_test {

using namespace ryx_av1_e2e_test_vector;
using namespace ryx_av1_e2e_tools;
using namespace ryx_av1_video_source;

namespace {

template <class Suite> class PlantedFault : public Suite {
  protected:
    void on_recon_frame(VideoFrame *f) override {
        if (f->timestamp == 1)
            f->planes[1][3 * f->stride[1] + 5] ^= 1; /* cb, row 3, column 5 */
    }
    void expect_named_fault() {
        GTEST_FLAG_SET(death_test_style, "threadsafe"); /* how a vector's child process is told apart */
        if (::testing::internal::InDeathTestChild()) {
            this->run_death_test();
            return;
        }
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            this->run_death_test();
        }
        bool named = false;
        for (int i = 0; i < results.size(); ++i)
            named |= std::string(results.GetTestPartResult(i).message())
                         .find("image compare failed on 1: pixel index(3--5) cb compare failed") != std::string::npos;
        EXPECT_TRUE(named) << "no failure names frame 1 and its cb plane";
    }
};

std::vector<EncTestSetting> fault_setting() {
    return {EncTestSetting("ChangedCbSample", {{"EncoderMode", "10"}},
                           {make_vector("colorbar_64x64_8_420", FILE_TYPE_DUMMY, FORMAT_420, 64, 64, 8, false, 0, 4)})};
}

} // namespace

#define RYX_PLANTED_FAULT(Suite)                                                                                      \
    class Suite##PlantedFault : public PlantedFault<Suite> {};                                                         \
    TEST_P(Suite##PlantedFault, MismatchNamesFrameAndPlane) { expect_named_fault(); }                                \
    INSTANTIATE_TEST_SUITE_P(RyxAv1, Suite##PlantedFault, ::testing::ValuesIn(fault_setting()), get_setting_name)

RYX_PLANTED_FAULT(ConformanceDeathTest);
RYX_PLANTED_FAULT(FeaturePresetConformanceTest);
RYX_PLANTED_FAULT(OverlayPresetConformanceTest);
RYX_PLANTED_FAULT(SuperResPresetConformanceTest);
RYX_PLANTED_FAULT(SwitchFrameConformanceTest);
RYX_PLANTED_FAULT(LongtimeConformanceTest);
RYX_PLANTED_FAULT(SegmentTest);
RYX_PLANTED_FAULT(SuperResTest);
RYX_PLANTED_FAULT(TileIndependenceTest);

#undef RYX_PLANTED_FAULT

} // namespace ryx_av1_e2e_test
