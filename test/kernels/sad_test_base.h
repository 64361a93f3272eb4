/*
 * What the motion-search SAD tests share: the four sample patterns, the
 * block sizes of the free-size kernels, and the fixture base with a
 * 128 x 128 source and two 288 x 288 references (stride 128, or 127 for the
 * odd-stride pattern) and their fills.
 */
#ifndef RYX_TEST_SAD_TEST_BASE_H
#define RYX_TEST_SAD_TEST_BASE_H

#include <stddef.h>
#include <stdint.h>

#include <tuple>

#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace sad_test {

enum TestPattern { SRC_ZERO_REF_MAX, SRC_MAX_REF_ZERO, RANDOM_FILL, RANDOM_ODD_STRIDE };
inline const TestPattern test_pattern_list[] = {SRC_ZERO_REF_MAX, SRC_MAX_REF_ZERO, RANDOM_FILL, RANDOM_ODD_STRIDE};

using SadBlockSize = std::tuple<int, int>;
/* Heights 5, 10, 12, 14 and 20 beside the powers of two, and widths that are
 * not a multiple of the vector width. */
inline const SadBlockSize sad_block_sizes[] = {
    {4, 10},  {4, 12},  {8, 10},  {8, 12},  {24, 10}, {40, 10}, {48, 10}, {56, 10}, {24, 14}, {40, 14}, {48, 14},
    {56, 14}, {16, 10}, {16, 5},  {32, 10}, {32, 20}, {64, 20}, {64, 64}, {64, 32}, {32, 64}, {32, 32}, {32, 16},
    {16, 32}, {16, 16}, {16, 8},  {8, 16},  {8, 8},   {8, 4},   {4, 4},   {4, 8},   {4, 16},  {16, 4},  {8, 32},
    {32, 8},  {16, 64}, {64, 16}, {24, 24}, {24, 16}, {16, 24}, {24, 8},  {8, 24},  {64, 24}, {48, 24}, {32, 24},
    {24, 32}, {48, 48}, {48, 16}, {48, 32}, {16, 48}, {32, 48}, {48, 64}, {64, 48}, {56, 32}, {40, 32}};

class SADTestBase : public ::testing::Test {
  protected:
    explicit SADTestBase(TestPattern p) : test_pattern_(p) {}
    void SetUp() override {
        src_aligned_  = (uint8_t *)aligned_test_malloc(kSrcSize);
        ref1_aligned_ = (uint8_t *)aligned_test_malloc(kRefSize);
        ref2_aligned_ = (uint8_t *)aligned_test_malloc(kRefSize);
        ASSERT_NE(src_aligned_, nullptr);
        ASSERT_NE(ref1_aligned_, nullptr);
        ASSERT_NE(ref2_aligned_, nullptr);
    }
    void TearDown() override {
        aligned_test_free(src_aligned_);
        aligned_test_free(ref1_aligned_);
        aligned_test_free(ref2_aligned_);
    }
    static uint8_t src_value(TestPattern p, RYXRandom &rnd) {
        return p == SRC_ZERO_REF_MAX ? 0 : p == SRC_MAX_REF_ZERO ? 255 : (uint8_t)rnd.random();
    }
    static uint8_t ref_value(TestPattern p, RYXRandom &rnd) {
        return p == SRC_ZERO_REF_MAX ? 255 : p == SRC_MAX_REF_ZERO ? 0 : (uint8_t)rnd.random();
    }
    /* The width x height areas at the current strides (the generator starts
     * afresh: every call draws the same values). */
    void prepare_block_data(int width, int height) {
        RYXRandom rnd(0, 255);
        if (test_pattern_ == RANDOM_ODD_STRIDE)
            ref1_stride_ = ref2_stride_ = 127;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                src_aligned_[y * src_stride_ + x]   = src_value(test_pattern_, rnd);
                ref1_aligned_[y * ref1_stride_ + x] = ref_value(test_pattern_, rnd);
                ref2_aligned_[y * ref2_stride_ + x] = ref_value(test_pattern_, rnd);
            }
    }
    /* Whole buffers; the odd-stride pattern then reads rows 127 apart. */
    void prepare_full_data() {
        RYXRandom rnd(0, 255);
        for (size_t i = 0; i < kSrcSize; ++i) src_aligned_[i] = src_value(test_pattern_, rnd);
        for (size_t i = 0; i < kRefSize; ++i) {
            ref1_aligned_[i] = ref_value(test_pattern_, rnd);
            ref2_aligned_[i] = ref_value(test_pattern_, rnd);
        }
        if (test_pattern_ == RANDOM_ODD_STRIDE)
            ref1_stride_ = ref2_stride_ = 127;
    }

    static constexpr size_t kSrcSize = 128 * 128, kRefSize = 288 * 288;
    int32_t     src_stride_ = 128, ref1_stride_ = 128, ref2_stride_ = 128;
    TestPattern test_pattern_;
    uint8_t    *src_aligned_ = nullptr, *ref1_aligned_ = nullptr, *ref2_aligned_ = nullptr;
};

/* " block dim: [w x h] search area [sw x sh]", the failure suffix of the searches. */
inline std::string search_suffix(int width, int height, int16_t sw, int16_t sh) {
    return " block dim: [" + std::to_string(width) + " x " + std::to_string(height) + "] search area [" +
           std::to_string(sw) + " x " + std::to_string(sh) + "]";
}

} // namespace sad_test

#endif
