/*
 * Fixtures of the block warp tests: the parameter tuples, the warp-model
 * generator, and the check (the kernel under test against the scalar kernel
 * on random pictures, models, subsamplings and compound settings) and speed
 * routines, for 8-bit and split 10-bit references.
 */
#ifndef RYX_TEST_WARP_FILTER_TEST_UTIL_H
#define RYX_TEST_WARP_FILTER_TEST_UTIL_H

#include <stdint.h>

#include <random>
#include <tuple>

#include "gtest/gtest.h"
#include "prediction/warped_motion.h"
#include "support/test_buffer_utils.h"

namespace ryx_test {

typedef void (*WarpAffineKernel)(RYX_WARP_AFFINE_ARGS);
typedef void (*HighbdWarpAffineKernel)(RYX_HIGHBD_WARP_AFFINE_ARGS);

/* Draws of the model terms. The shears and translations come from a 32-bit
 * generator of their own, not from the sample generator, so that they span
 * the whole range the bit counts give. */
class WarpModelDraw {
  public:
    WarpModelDraw() : gen_(kSeed) {}
    int32_t param(int bits);
    /* model[0..5] and the reduced shears of a valid model; the zero flags
     * act on one model kind in four. */
    void model(int32_t *model, int16_t *alpha, int16_t *beta, int16_t *gamma, int16_t *delta, int zero_alpha,
               int zero_beta, int zero_gamma, int zero_delta);

  private:
    static constexpr uint32_t kSeed = 24301;
    std::mt19937              gen_;
};

namespace AV1WarpFilter {

typedef std::tuple<int, int, int, WarpAffineKernel> WarpBlockCase; /* block_w, block_h, iterations, kernel */
typedef std::tuple<WarpBlockCase, int, int, int, int> WarpTestParam;

::testing::internal::ParamGenerator<WarpTestParam> MakeWarpParams(WarpAffineKernel kernel);

class AV1WarpFilterTest : public ::testing::TestWithParam<WarpTestParam> {
  public:
    ~AV1WarpFilterTest() override;
    void SetUp() override;
    void TearDown() override;

  protected:
    void CompareWithReference(WarpAffineKernel kernel);
    void TimeKernel(WarpAffineKernel kernel);

    RYXRandom *rnd_ = nullptr;
};

} // namespace AV1WarpFilter

namespace AV1HighbdWarpFilter {

/* block_w, block_h, iterations, bd, kernel */
typedef std::tuple<int, int, int, int, HighbdWarpAffineKernel> HighbdWarpBlockCase;
typedef std::tuple<HighbdWarpBlockCase, int, int, int, int> HighbdWarpTestParam;

::testing::internal::ParamGenerator<HighbdWarpTestParam> MakeHighbdWarpParams(HighbdWarpAffineKernel kernel);

class AV1HighbdWarpFilterTest : public ::testing::TestWithParam<HighbdWarpTestParam> {
  public:
    ~AV1HighbdWarpFilterTest() override;
    void SetUp() override;
    void TearDown() override;

  protected:
    void CompareWithReference(HighbdWarpAffineKernel kernel);
    void TimeKernel(HighbdWarpAffineKernel kernel);

    RYXRandom *rnd_ = nullptr;
};

} // namespace AV1HighbdWarpFilter

} // namespace ryx_test

#endif
