/* The OBMC SADs of every block size at AVX2 against the scalar kernels. */
#include "dsp/obmc_variance.h"
#include "kernels/obmc_kernel_fixture.h"

namespace {

// Compares each AVX2 SAD with its scalar kernel on targets the fixture refills before every
// iteration. Both kernels read the same buffers, and the first mismatch ends the run.
class OBMCsad_Test : public ObmcKernelTest<RyxObmcSadFn> {
  protected:
    void run_check_output(int iterations) {
        for (int i = 0; i < iterations; ++i) {
            fill_obmc_data();
            const uint32_t sad_ref = ref_func_(pre_.get(), kStride, wsrc_.get(), mask_.get());
            const uint32_t sad_tst = tst_func_(pre_.get(), kStride, wsrc_.get(), mask_.get());
            ASSERT_EQ(sad_tst, sad_ref) << "compare SAD error";
        }
    }
};

TEST_P(OBMCsad_Test, RunCheckOutput) { run_check_output(1000); }

// Pastes a size into both kernel names, scalar first as the fixture expects: (8, 16) gives
// ryx_aom_obmc_sad8x16_c, then ryx_aom_obmc_sad8x16_avx2.
#define RYX_SAD_ROW(w, h) std::make_tuple(ryx_aom_obmc_sad##w##x##h##_c, ryx_aom_obmc_sad##w##x##h##_avx2),
const std::tuple<RyxObmcSadFn, RyxObmcSadFn> kSadAvx2[] = {RYX_OBMC_TEST_SIZES(RYX_SAD_ROW)};
#undef RYX_SAD_ROW
INSTANTIATE_TEST_SUITE_P(AVX2, OBMCsad_Test, ::testing::ValuesIn(kSadAvx2));

} // namespace
