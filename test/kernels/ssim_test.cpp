/*
 * Window SSIM through the kernel pointers: the scalar table's score and the
 * processor's must be the same double, on equal extremes, opposite extremes
 * and random windows, 8-bit and 10-bit. The kernel table is restored after
 * every test.
 */
#include <stdint.h>
#include <string.h>

#include "dsp/md_kernels.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// T is the sample type and the parameter the bit depth. A run fills the four buffers, gets a pair
// of scores from run_8x8 or run_4x4, which a derived class supplies, and hands them to
// check_score.
template <typename T>
class SsimTest : public ::testing::TestWithParam<int> {
  public:
    // The members, guard_ among them, are built before this body runs, so the guard exists before
    // setup_dispatch_cpu changes the table.
    SsimTest() : bd_(GetParam()), rnd_(new RYXRandom(bd_, false)) { setup_dispatch_cpu(); }
    ~SsimTest() override { delete rnd_; }

  protected:
    // A failed assertion leaves SetUp at once. googletest then skips the test body but still calls
    // TearDown, which is why the pointers start as null and are tested before being freed.
    void SetUp() override {
        src_8x8_ = (T *)aligned_test_malloc(64 * sizeof(T));
        ASSERT_NE(src_8x8_, nullptr);
        rec_8x8_ = (T *)aligned_test_malloc(64 * sizeof(T));
        ASSERT_NE(rec_8x8_, nullptr);
        src_4x4_ = (T *)aligned_test_malloc(16 * sizeof(T));
        ASSERT_NE(src_4x4_, nullptr);
        rec_4x4_ = (T *)aligned_test_malloc(16 * sizeof(T));
        ASSERT_NE(rec_4x4_, nullptr);
    }
    void TearDown() override {
        for (T *p : {src_8x8_, rec_8x8_, src_4x4_, rec_4x4_})
            if (p)
                aligned_test_free(p);
    }

    // Implementations must set both scores, as the callers pass them in uninitialised.
    virtual void run_8x8(double &score_ref, double &score_simd) = 0;
    virtual void run_4x4(double &score_ref, double &score_simd) = 0;

    virtual void run_random_test(int test_times) {
        double score_ref, score_simd;
        // Each round uses two test numbers, even for 8x8 and odd for 4x4, so 20 means ten rounds
        // of new data.
        for (int i = 0; i < test_times; i += 2) {
            prepare_random_data();
            run_8x8(score_ref, score_simd);
            check_score(score_ref, score_simd, i);
            // An ASSERT inside check_score returns only from check_score; without this test the
            // loop would carry on after a mismatch.
            if (HasFatalFailure())
                return;
            run_4x4(score_ref, score_simd);
            check_score(score_ref, score_simd, i + 1);
            if (HasFatalFailure())
                return;
        }
    }

    /* Zero against zero, max against max, then each against the other. */
    virtual void run_extreme_test() {
        // Read column by column: 0 and 0, max and max, source 0 with reconstruction max, then the
        // reverse. A mismatch at test(5) is thus step 2 in 4x4.
        static const bool kSrcMax[4] = {false, true, false, true}, kRecMax[4] = {false, true, true, false};
        double            score_ref, score_simd;
        for (int step = 0; step < 4; ++step) {
            kSrcMax[step] ? fill_src_max() : clear_src();
            kRecMax[step] ? fill_rec_max() : clear_rec();
            run_8x8(score_ref, score_simd);
            check_score(score_ref, score_simd, 2 * step);
            if (HasFatalFailure())
                return;
            run_4x4(score_ref, score_simd);
            check_score(score_ref, score_simd, 2 * step + 1);
            if (HasFatalFailure())
                return;
        }
    }

    void check_score(double score_ref, double score_simd, int idx) {
        // The doubles are compared exactly, with no tolerance, so a vector kernel has to round
        // just as the scalar one does.
        ASSERT_EQ(score_ref, score_simd) << "SSIM score mismatch at test(" << idx << ")";
    }
    void prepare_random_data() {
        for (int i = 0; i < 64; ++i) src_8x8_[i] = (T)rnd_->random();
        for (int i = 0; i < 64; ++i) rec_8x8_[i] = (T)rnd_->random();
        for (int i = 0; i < 16; ++i) src_4x4_[i] = (T)rnd_->random();
        for (int i = 0; i < 16; ++i) rec_4x4_[i] = (T)rnd_->random();
    }
    // Fills 64 samples of a and 16 of b, so the 8x8 buffer must be passed first. The value is 255
    // at 8 bits and 1023 at 10.
    void fill_max(T *a, T *b) {
        const T m = (T)((1 << bd_) - 1);
        for (int i = 0; i < 64; ++i) a[i] = m;
        for (int i = 0; i < 16; ++i) b[i] = m;
    }
    void fill_src_max() { fill_max(src_8x8_, src_4x4_); }
    void fill_rec_max() { fill_max(rec_8x8_, rec_4x4_); }
    void clear_src() {
        memset(src_8x8_, 0, 64 * sizeof(T));
        memset(src_4x4_, 0, 16 * sizeof(T));
    }
    void clear_rec() {
        memset(rec_8x8_, 0, 64 * sizeof(T));
        memset(rec_4x4_, 0, 16 * sizeof(T));
    }

    /* Declared first: restores the table the tests leave at the processor's. */
    simd_test::KernelTableGuard guard_;
    // Must stay declared ahead of rnd_, whose initialiser reads it: members are initialised in
    // order of declaration.
    int                         bd_;
    T                          *src_8x8_ = nullptr, *rec_8x8_ = nullptr, *src_4x4_ = nullptr, *rec_4x4_ = nullptr;
    RYXRandom                  *rnd_;

    /* The scalar table's score, then the processor's, through one pointer. */
    template <typename Kernel>
    void run(Kernel &kernel, const T *src, const T *rec, uint32_t stride, double &score_ref, double &score_simd) {
        // kernel is a reference to the global pointer, so each call reads what the set-up just
        // before it stored. Taken by value, it would run one and the same kernel twice and the
        // scores would always agree. The processor's table is left in place afterwards.
        setup_dispatch_c_only();
        score_ref = kernel(src, stride, rec, stride);
        setup_dispatch_cpu();
        score_simd = kernel(src, stride, rec, stride);
    }
};

/* The 8x8 and 4x4 pointers of one sample type. */
template <typename T, auto &Kernel8x8, auto &Kernel4x4>
class SsimPointerTest : public SsimTest<T> {
  protected:
    // The stride is the block width, as the buffers hold the block with no gaps. The this-> is
    // required because the members belong to a base class that depends on T.
    void run_8x8(double &score_ref, double &score_simd) override {
        this->run(Kernel8x8, this->src_8x8_, this->rec_8x8_, 8, score_ref, score_simd);
    }
    void run_4x4(double &score_ref, double &score_simd) override {
        this->run(Kernel4x4, this->src_4x4_, this->rec_4x4_, 4, score_ref, score_simd);
    }
};

using SsimLbdTest = SsimPointerTest<uint8_t, ryx_ssim_8x8, ryx_ssim_4x4>;
using SsimHbdTest = SsimPointerTest<uint16_t, ryx_ssim_8x8_hbd, ryx_ssim_4x4_hbd>;

TEST_P(SsimLbdTest, MatchTestWithExtremeValue) { run_extreme_test(); }
TEST_P(SsimLbdTest, MatchTestWithRandomValue) { run_random_test(20); }
TEST_P(SsimHbdTest, MatchTestWithExtremeValue) { run_extreme_test(); }
TEST_P(SsimHbdTest, MatchTestWithRandomValue) { run_random_test(20); }

// The value is the bit depth and has to suit the sample type: 8 for uint8_t here, 10 for uint16_t
// below.
INSTANTIATE_TEST_SUITE_P(SSIM, SsimLbdTest, ::testing::Values(8));
INSTANTIATE_TEST_SUITE_P(SSIM, SsimHbdTest, ::testing::Values(10));

} // namespace
