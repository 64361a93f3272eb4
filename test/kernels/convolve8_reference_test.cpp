/*
 * The vector one-dimensional 8-tap pair against a two-pass 8-tap filter of
 * its own: every phase of the bilinear, regular 4-tap and regular 8-tap
 * banks (phase 0 included), guard borders around the block, outputs at
 * 16-byte-aligned and unaligned addresses, and 0/255 bit patterns under
 * every tap.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <tuple>

#include "base/threads.h"
#include "dsp/cpu_flags.h"
#include "gtest/gtest.h"
#include "prediction/convolve_ref.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

constexpr int kOutputStride = 512;
constexpr int kMaxSide      = 128;
constexpr int kPhases       = 16;
constexpr int kTaps         = 8;

struct ConvolveFunctions {
    void (*horiz)(RYX_CONVOLVE8_ARGS);
    void (*vert)(RYX_CONVOLVE8_ARGS);
};
const ConvolveFunctions kSsse3 = {ryx_aom_convolve8_horiz_ssse3, ryx_aom_convolve8_vert_ssse3};
const ConvolveFunctions kAvx2  = {ryx_aom_convolve8_horiz_avx2, ryx_aom_convolve8_vert_avx2};

using Convolve8Param = std::tuple<int, int, const ConvolveFunctions *>;

const int16_t kZeroKernel[kTaps] = {0};

uint8_t clip8(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

/* Horizontal pass over height + 7 rows into a transposed byte buffer, then
 * the vertical pass over it. */
void reference_convolve8_2d(const uint8_t *src, unsigned src_stride, const int16_t *h_filter,
                            const int16_t *v_filter, uint8_t *dst, unsigned dst_stride, unsigned width,
                            unsigned height) {
    uint8_t        im[(kMaxSide + 8) * kMaxSide];
    const unsigned im_h = height + 7;
    const uint8_t *s    = src - 3 * (ptrdiff_t)src_stride - 3;
    for (unsigned r = 0; r < im_h; ++r, s += src_stride)
        for (unsigned j = 0; j < width; ++j) {
            int32_t sum = 64;
            for (int k = 0; k < kTaps; ++k) sum += s[j + k] * h_filter[k];
            im[j * im_h + r] = clip8(sum >> 7);
        }
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            int32_t sum = 64;
            for (int k = 0; k < kTaps; ++k) sum += im[x * im_h + y + k] * v_filter[k];
            dst[y * dst_stride + x] = clip8(sum >> 7);
        }
}

/* Bank 1: bilinear, 2: regular 4-tap, 3: regular 8-tap. */
const InterpKernel *bank(int subpel_search) {
    const InterpFilterParams *p = subpel_search == 1 ? &interp_filter_params_list[BILINEAR]
                                  : subpel_search == 2 ? &interp_filter_params_short[0]
                                                       : &interp_filter_params_list[EIGHTTAP];
    return reinterpret_cast<const InterpKernel *>(p->filter_table);
}

class Convolve8Test : public ::testing::TestWithParam<Convolve8Param> {
  public:
    Convolve8Test()
        : width_(std::get<0>(GetParam())), height_(std::get<1>(GetParam())), fns_(std::get<2>(GetParam())) {}

    static void SetUpTestSuite() {
        alloc_ = static_cast<uint8_t *>(aligned_test_malloc(kOutputStride * kOutputStride + 1));
        ASSERT_NE(alloc_, nullptr);
        input_ = alloc_ + 1;
        ref_   = static_cast<uint8_t *>(aligned_test_malloc(kOutputStride * kMaxSide));
        ASSERT_NE(ref_, nullptr);
        output_ = static_cast<uint8_t *>(aligned_test_malloc(kOutputStride * kOutputStride));
        ASSERT_NE(output_, nullptr);
    }
    static void TearDownTestSuite() {
        aligned_test_free(alloc_);
        aligned_test_free(ref_);
        aligned_test_free(output_);
        alloc_ = input_ = ref_ = output_ = nullptr;
    }

  protected:
    void SetUp() override {
        if (!(detect_cpu_flags() & (fns_ == &kAvx2 ? RYX_CPU_FLAGS_AVX2 : RYX_CPU_FLAGS_SSSE3)))
            GTEST_SKIP() << "the processor lacks the level";
        top_  = (kOutputStride - height_) / 2;
        left_ = ((kOutputStride - width_) / 2 + 15) & ~15;
        mark_output();
        RYXRandom rnd(0, 255);
        for (int i = 0; i < kOutputStride * kOutputStride; ++i) input_[i] = (i & 1) ? 255 : (uint8_t)rnd.random();
    }

    /* Border 255, block 0, for the block at (top_, left_). */
    void mark_output() {
        for (int i = 0; i < kOutputStride * kOutputStride; ++i) output_[i] = is_border(i) ? 255 : 0;
    }
    bool is_border(int i) const {
        const int c = i % kOutputStride;
        return i < top_ * kOutputStride || i >= (top_ + height_) * kOutputStride || c < left_ || c >= left_ + width_;
    }
    void check_guard() const {
        for (int i = 0; i < kOutputStride * kOutputStride; ++i)
            if (output_[i] != 255 && is_border(i))
                ADD_FAILURE() << "border byte " << i << " is " << (int)output_[i];
    }
    uint8_t *in() const { return input_ + top_ * kOutputStride + left_; }
    uint8_t *out() const { return output_ + top_ * kOutputStride + left_; }

    /* The reference and, when one direction or none is filtered (both
     * phases 0: the identity through the horizontal kernel), the pair. */
    void run_phase(int subpel_search, int hi, int vi) {
        const InterpKernel *f = bank(subpel_search);
        reference_convolve8_2d(in(), kOutputStride, f[hi], f[vi], ref_, kOutputStride, cmp_w(), cmp_h());
        if (vi == 0)
            fns_->horiz(in(), kOutputStride, out(), kOutputStride, f[hi], 16, kZeroKernel, 16, width_, height_);
        else if (hi == 0)
            fns_->vert(in(), kOutputStride, out(), kOutputStride, kZeroKernel, 16, f[vi], 16, width_, height_);
    }
    /* The region checked: the whole block, or the corner the extreme
     * patterns reach (8 x 8 pixels and the taps around them). */
    int  cmp_w() const { return corner_ ? std::min(width_, 16) : width_; }
    int  cmp_h() const { return corner_ ? std::min(height_, 16) : height_; }
    bool filtered(int hi, int vi) const { return hi == 0 || vi == 0; }
    void compare(int subpel_search, int hi, int vi) const {
        for (int y = 0; y < cmp_h(); ++y)
            for (int x = 0; x < cmp_w(); ++x)
                ASSERT_EQ(ref_[y * kOutputStride + x], out()[y * kOutputStride + x])
                    << "mismatch at (" << x << "," << y << "), subpel_search (" << subpel_search << "," << hi << ","
                    << vi << ")";
    }
    /* Every bank and phase pair the pair filters, compared; the border
     * after each bank (guard) when asked: a write outside the block stays.
     * False at the first mismatch. */
    bool all_phases(bool guard) {
        for (int s = 1; s <= 3; ++s) {
            for (int hi = 0; hi < kPhases; ++hi)
                for (int vi = 0; vi < kPhases; ++vi) {
                    if (!filtered(hi, vi))
                        continue;
                    run_phase(s, hi, vi);
                    compare(s, hi, vi);
                    if (HasFatalFailure())
                        return false;
                }
            if (guard)
                check_guard();
        }
        return true;
    }

    const int                width_, height_;
    const ConvolveFunctions *fns_;
    int                      top_ = 0, left_ = 0;
    bool                     corner_ = false;
    const int                mask_ = 255;

    static uint8_t *alloc_, *input_, *ref_, *output_;
};

uint8_t *Convolve8Test::alloc_  = nullptr;
uint8_t *Convolve8Test::input_  = nullptr;
uint8_t *Convolve8Test::ref_    = nullptr;
uint8_t *Convolve8Test::output_ = nullptr;

TEST_P(Convolve8Test, GuardBlocks) { check_guard(); }

TEST_P(Convolve8Test, MatchesReferenceSubpixelFilter) { all_phases(true); }

/* The block one byte past a 16-byte boundary: no store may assume alignment. */
TEST_P(Convolve8Test, MatchesReferenceAtUnalignedOutput) {
    left_ += 1;
    mark_output();
    all_phases(true);
}

TEST_P(Convolve8Test, FilterExtremes) {
    corner_ = true;
    for (int axis = 0; axis < 2; ++axis)
        for (int seed = 0; seed < 256; seed += 8) {
            for (int y = 0; y < 8 && y < height_ + 7; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int bit = axis == 0 ? ((seed + y) >> x) & 1 : ((seed + x) >> y) & 1;
                    in()[y * kOutputStride + x - 3] = (uint8_t)(bit * mask_);
                }
            if (!all_phases(false))
                return;
        }
}

TEST_P(Convolve8Test, DISABLED_Speed) {
    const InterpKernel *f = bank(3);
    int64_t             s0, u0, s1, u1;
    get_time(&s0, &u0);
    for (int n = 0; n < 1000; ++n)
        for (int hi = 0; hi < kPhases; ++hi)
            for (int vi = 0; vi < kPhases; ++vi) {
                if (hi && !vi)
                    fns_->horiz(in(), kOutputStride, out(), kOutputStride, f[hi], 16, kZeroKernel, 16, width_,
                                height_);
                else if (vi && !hi)
                    fns_->vert(in(), kOutputStride, out(), kOutputStride, kZeroKernel, 16, f[vi], 16, width_,
                               height_);
            }
    get_time(&s1, &u1);
    printf("%dx%d time: %6.2f ms\n", width_, height_, compute_elapsed_ms(s0, u0, s1, u1));
}

/* The 16 block sizes, then odd heights and widths that leave a 4- or
 * 8-wide strip or 1 to 3 columns to the scalar kernel. */
std::vector<Convolve8Param> sizes(const ConvolveFunctions *f) {
    const int wh[][2] = {{4, 4},   {8, 4},   {4, 8},   {8, 8},   {16, 8},   {8, 16},  {16, 16}, {32, 16},
                         {16, 32}, {32, 32}, {64, 32}, {32, 64}, {64, 64},  {128, 64}, {64, 128}, {128, 128},
                         {4, 1},   {8, 3},   {16, 5},  {12, 3},  {20, 5},   {22, 1},  {7, 3},   {36, 5}};
    std::vector<Convolve8Param> p;
    for (const auto &s : wh) p.emplace_back(s[0], s[1], f);
    return p;
}

INSTANTIATE_TEST_SUITE_P(SSSE3, Convolve8Test, ::testing::ValuesIn(sizes(&kSsse3)));
INSTANTIATE_TEST_SUITE_P(AVX2, Convolve8Test, ::testing::ValuesIn(sizes(&kAvx2)));

} // namespace
