/* The end-to-end suites' settings: the static tables, the generators, the
 * test-vector list reader and the settings with per-frame scaling events. */
#ifndef RYX_E2E_TEST_H
#define RYX_E2E_TEST_H

#include <cstdio>
#include <string>
#include <vector>

#include "RyxAv1E2EFramework.h"
#include "SwitchFrameCheck.h"

namespace ryx_av1_e2e_test_vector {

/* The static tables, built on first use: they copy the vector lists of
 * another source file, which static initialisation may not have reached. */
const std::vector<EncTestSetting> &default_enc_settings();
const std::vector<EncTestSetting> &overlay_preset_settings();
const std::vector<EncTestSetting> &superres_preset_settings();
const std::vector<EncTestSetting> &sframe_settings();
const std::vector<EncTestSetting> &tile_settings();
extern const std::vector<std::string> ref_scaling_resize_modes;

std::vector<EncTestSetting> generate_enc_mode_settings();
std::vector<EncTestSetting> generate_segment_settings();
std::vector<EncTestSetting> generate_ref_scaling_settings();
std::vector<EncTestSetting> generate_superres_settings();
std::vector<EncTestSetting> generate_superres_qthres_settings();
std::vector<EncTestSetting> generate_superres_ref_scaling_settings();
std::vector<EncTestSetting> generate_preset_level_settings(const std::string &prefix, const std::string &key,
                                                           const std::vector<std::string> &values);
std::vector<EncTestSetting> generate_ref_scaling_random_access_settings();

/* Reads the vectors of an open list file. A line that is neither empty nor
 * a comment holds nine fields; a shorter line, a field that is not a whole
 * number, an overlong word or line is refused: false, with the line number
 * in `error`. */
bool read_vector_list(FILE *file, std::vector<TestVideoVector> *vectors, std::string *error);
/* One setting "default_setting" with every vector of the list file in the
 * test-vector folder. A file that cannot be opened, holds no vector or has
 * a refused line leaves the setting's `error` naming the path, so that its
 * test fails. */
std::vector<EncTestSetting> generate_vector_list_settings(const std::string &list_name);

} // namespace ryx_av1_e2e_test_vector

namespace ryx_av1_e2e_test {

std::string get_setting_name(::testing::TestParamInfo<EncTestSetting> info);

class ConformanceDeathTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override;
};
class FeaturePresetConformanceTest : public ConformanceDeathTest {};
class OverlayPresetConformanceTest : public ConformanceDeathTest {};
class SuperResPresetConformanceTest : public ConformanceDeathTest {};
/* Besides decoding equal, each stream codes its switch frames where the
 * setting's distance, mode and structure put them (SwitchFrameCheck.h). */
class SwitchFrameConformanceTest : public ConformanceDeathTest {
  protected:
    void on_packet(std::vector<uint8_t> &packet) override { coded_frames_.add_packet(packet); }
    void post_process() override;
    SwitchFrameRule switch_frame_rule() const;
    CodedFrameLog   coded_frames_;
};
class LongtimeConformanceTest : public ConformanceDeathTest {};

class CrashDeathTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override;
};
class SegmentTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override;
};
class SuperResTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override;
};
class TileIndependenceTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override;
};

} // namespace ryx_av1_e2e_test

#endif
