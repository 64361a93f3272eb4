/* The coding-option suite and its checks. */
#ifndef RYX_E2E_PARAMS_TEST_H
#define RYX_E2E_PARAMS_TEST_H

#include "RyxAv1E2EFramework.h"

namespace ryx_av1_e2e_test {

/* Nearest QP of a quantizer index (ties to the greater QP). */
uint32_t qindex_to_qp(int16_t qindex);
/* The minimum QP the library uses for a configuration. */
uint32_t resolved_min_qp(const UdRyxAv1EncConfiguration &config);
/* First tile's size in 4x4 units under uniform tile spacing. */
uint32_t expected_tile_size(uint32_t frame_size, uint32_t sb_size, int32_t log2_tiles);
/* Non-fatal checks of the decoded stream against the configuration. */
void     check_coding_options(const UdRyxAv1EncConfiguration &config, const ryx_av1_e2e_tools::StreamInfo &info,
                              uint32_t padded_width, uint32_t padded_height);

class CodingOptionTest : public RyxAv1E2ETestFramework {
  protected:
    void config_test() override;
    void post_process() override;
};

} // namespace ryx_av1_e2e_test

#endif
