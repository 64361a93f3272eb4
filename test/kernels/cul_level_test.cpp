/*
 * The cumulative level of a quantized block at AVX2 against the scalar
 * kernel: short random blocks read along scans with repeated positions, every
 * end of block from 0 to 49, so the cap at 63 and the DC sign both vary.
 */
#include <stdint.h>

#include "dsp/md_kernels.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"

namespace {

using CulLevelFunc = uint8_t (*)(const int16_t *scan, const int32_t *quant_coeff, uint16_t *eob);

class ComputeCulLevelTest : public ::testing::TestWithParam<CulLevelFunc> {
  public:
    ComputeCulLevelTest() : func_(GetParam()) {}

  protected:
    CulLevelFunc func_;
};

TEST_P(ComputeCulLevelTest, test_match) {
    RYXRandom rnd_scan(0, 1023), rnd_coeff(-10, 10);
    int16_t   scan[50]        = {0};
    int32_t   quant_coeff[50] = {0};
    for (int i = 0; i < 1000; ++i) {
        // A new block and scan every 50 checks; position 0 always leads.
        if (i % 50 == 0) {
            for (int j = 0; j < 50; ++j) {
                quant_coeff[j] = rnd_coeff.random();
                if (j > 0)
                    scan[j] = (int16_t)(rnd_scan.random() % 50);
            }
        }
        uint16_t eob_ref = (uint16_t)(rnd_scan.random() % 50), eob_test = eob_ref;
        const int ref_res  = ryx_av1_compute_cul_level_c(scan, quant_coeff, &eob_ref);
        const int test_res = func_(scan, quant_coeff, &eob_test);
        EXPECT_EQ(ref_res, test_res);
        EXPECT_EQ(eob_ref, eob_test);
    }
}

INSTANTIATE_TEST_SUITE_P(AVX2, ComputeCulLevelTest, ::testing::Values(ryx_av1_compute_cul_level_avx2));

} // namespace
