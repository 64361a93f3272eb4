/*
 * The SSE4.1 scaled convolutions against their scalar kernels on a padded
 * image: random start positions (0 and 1023 often), steps of 64, 1024 and
 * 2048 (1/1024 sample) in each direction, three filters per direction, the
 * single-reference and nine compound settings (plain average, eight weight
 * pairs) averaging with a random intermediate of the block's own stride;
 * outputs and intermediate compared with their borders.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <tuple>
#include <vector>

#include "base/threads.h"
#include "gtest/gtest.h"
#include "prediction/convolve.h"

namespace {

// Each test hands a scalar scaling kernel and its SSE4.1 counterpart identical inputs and expects
// identical memory afterwards. The image class owns the paired buffers, the fixture template walks
// steps, filters and rounding settings, and its two subclasses bind the 8-bit and 16-bit kernel
// signatures through run_one. In each round the image is refilled first, then the reference runs
// on the first half and the tested kernel on the second, and only then are the halves compared.
// Parameters are kept in fixture members because run_one receives nothing but the choice of half.
constexpr int kBorder = 32;
// At 1024 the kernel advances one whole source sample per output sample. A 128-wide block
// therefore spans about 8 source samples at step 64 and 256 at step 2048.
constexpr int kSteps[3] = {64, 1024, 2048};
// Every pair sums to 16, and the last four pairs mirror the first four, so swapping the two
// weights by mistake changes the result.
constexpr int kDistWeights[8][2] = {{9, 7}, {11, 5}, {12, 4}, {13, 3}, {7, 9}, {5, 11}, {4, 12}, {3, 13}};

typedef std::tuple<int, int> ScaleBlockDim;
const ScaleBlockDim kBlockDim[] = {
    ScaleBlockDim(2, 2),    ScaleBlockDim(2, 4),    ScaleBlockDim(4, 4),    ScaleBlockDim(4, 8),   ScaleBlockDim(8, 4),
    ScaleBlockDim(8, 8),    ScaleBlockDim(8, 16),   ScaleBlockDim(16, 8),   ScaleBlockDim(16, 16), ScaleBlockDim(16, 32),
    ScaleBlockDim(32, 16),  ScaleBlockDim(32, 32),  ScaleBlockDim(32, 64),  ScaleBlockDim(64, 32), ScaleBlockDim(64, 64),
    ScaleBlockDim(64, 128), ScaleBlockDim(128, 64), ScaleBlockDim(128, 128)};

/* The filter of index 0 (regular), 1 (smooth) or 2 (sharp) for a side. */
const InterpFilterParams *filter_for(int index, int side) {
    // Sides up to 4 use the short filter table, where only index 1 selects a different entry.
    // Index 2 falls back to entry 0, so the third filter round repeats the regular one there.
    if (side <= 4)
        return &interp_filter_params_short[index == 1 ? 1 : 0];
    return &interp_filter_params_list[index];
}

/* Two equal halves (reference, kernel under test) of the source, the output
 * and the 16-bit intermediate, the block at row and column 32 of each. The
 * source holds twice the block and its borders, for steps of 2048. */
template <class S> class ScaleTestImage {
  public:
    // Destination rows hold the block plus 64 border samples, rounded up to a multiple of 16, plus
    // 16 more. A width of 2 gives 66, then 80, then a stride of 96. The literal 64 here is twice
    // kBorder, so the two must change together.
    ScaleTestImage(int w, int h, int bd)
        : w_(w), h_(h), bd_(bd), src_w_(2 * w + 2 * kBorder), src_h_(2 * h + 2 * kBorder),
          src_stride_((src_w_ + 15) & ~15), dst_stride_(((w + 79) & ~15) + 16),
          src_data_((size_t)2 * src_h_ * src_stride_), dst_data_((size_t)2 * (h + 64) * dst_stride_),
          dst_16_data_((size_t)2 * (h + 64) * dst_stride_) {}

    // Called before every comparison, since averaging kernels also read the intermediate and both
    // halves must start equal. Outputs get random borders because a stray write of zero would not
    // show against a zero border.
    void initialize(testing::internal::Random &rnd) {
        prep_buffers(rnd, src_w_ - 2 * kBorder, src_h_ - 2 * kBorder, src_stride_, false, src_data_.data());
        prep_buffers(rnd, w_, h_, dst_stride_, true, dst_data_.data());
        prep_buffers(rnd, w_, h_, dst_stride_, true, dst_16_data_.data());
    }
    const S *src(bool ref) const {
        // The offset skips one half when the tested copy is wanted, then 32 rows and 32 columns. A
        // 2x2 block has 68 source rows of stride 80, so its second half begins at element 5440.
        return src_data_.data() + (ref ? 0 : (size_t)src_h_ * src_stride_) + kBorder * src_stride_ + kBorder;
    }
    S *dst(bool ref) {
        return dst_data_.data() + (ref ? 0 : (size_t)(h_ + 64) * dst_stride_) + kBorder * dst_stride_ + kBorder;
    }
    uint16_t *dst16(bool ref) {
        return dst_16_data_.data() + (ref ? 0 : (size_t)(h_ + 64) * dst_stride_) + kBorder * dst_stride_ + kBorder;
    }
    int src_stride() const { return src_stride_; }
    int dst_stride() const { return dst_stride_; }

    // The intermediate is compared for single-reference settings too, so a kernel that touches it
    // when the reference does not is caught.
    void check() const {
        compare(dst_data_.data(), "");
        compare(dst_16_data_.data(), "Error in 16 bit buffer ");
    }

  private:
    template <class T> void compare(const T *data, const char *what) const {
        const size_t half = (size_t)(h_ + 64) * dst_stride_;
        // One memcmp settles the usual case of equal halves; the loop below only runs to locate
        // differences.
        if (!memcmp(data, data + half, half * sizeof(T)))
            return;
        for (int r = 0; r < h_ + 64; ++r)
            for (int c = 0; c < w_ + 64; ++c) {
                const int32_t ref_value = data[(size_t)r * dst_stride_ + c];
                const int32_t tst_value = data[half + (size_t)r * dst_stride_ + c];
                // Coordinates are relative to the block, so a negative row or column means a write
                // above or to the left of it.
                EXPECT_EQ(tst_value, ref_value) << what << "Error at row: " << r - 32 << ", col: " << c - 32;
            }
    }
    template <class T> T sample(testing::internal::Random &rnd) const {
        // The generator is linear congruential, and its low bits are weakly random, so bits 15 and
        // up are used. The mask keeps values within the bit depth: at most 255 for 8 bits, 1023
        // for 10.
        return (T)((rnd.Generate(1u << 31) >> 15) & ((1u << bd_) - 1));
    }
    template <class T> void fill_edge(testing::internal::Random &rnd, int n, bool random, T *data) const {
        for (int i = 0; i < n; ++i) data[i] = random ? sample<T>(rnd) : 0;
    }
    template <class T>
    void prep_buffers(testing::internal::Random &rnd, int w, int h, int stride, bool random_border, T *data) const {
        fill_edge(rnd, kBorder * stride, random_border, data);
        for (int r = 0; r < h; ++r) {
            T *row = data + (size_t)(kBorder + r) * stride;
            fill_edge(rnd, kBorder, random_border, row);
            for (int c = 0; c < w; ++c) row[kBorder + c] = sample<T>(rnd);
            fill_edge(rnd, kBorder, random_border, row + kBorder + w);
        }
        fill_edge(rnd, kBorder * stride, random_border, data + (size_t)(kBorder + h) * stride);
        const size_t half = (size_t)(h + 2 * kBorder) * stride;
        // Copying the finished first half, borders included, is what makes the two halves
        // identical; drawing random values twice would not.
        memcpy(data + half, data, half * sizeof(T));
    }

    // Members are initialised in declaration order. The strides derive from the sizes and the
    // vector lengths from the strides, so these integers must stay ahead of the vectors.
    int                   w_, h_, bd_, src_w_, src_h_, src_stride_, dst_stride_;
    std::vector<S>        src_data_, dst_data_;
    std::vector<uint16_t> dst_16_data_;
};

template <class S> class ConvolveScaleTestBase : public ::testing::Test {
  protected:
    virtual void run_one(bool ref) = 0;

    // Must run before make_conv_params_list, which reads the bit depth and the stride of the image
    // created here.
    void set_params(const ScaleBlockDim &block, int bd) {
        width_  = std::get<0>(block);
        height_ = std::get<1>(block);
        bd_     = bd;
        image_.reset(new ScaleTestImage<S>(width_, height_, bd_));
    }

    /* Single reference, then compound averaging plainly and with the eight
     * weight pairs, into the intermediate of the block's own stride. */
    std::vector<ConvolveParams> make_conv_params_list() {
        std::vector<ConvolveParams> list;
        // True from 11 bits up, where more is shifted out in the first round to keep the
        // intermediate within 16 bits. At 12 bits the rounds become 5 and 9 instead of 3 and 11;
        // both sum to 14, the gain of two 7-bit filters.
        const bool                  hi = bd_ + 6 > 16;
        ConvolveParams              p  = {};
        p.first_round_bits             = hi ? bd_ - 7 : 3;
        p.second_round_bits            = hi ? 21 - bd_ : 11;
        list.push_back(p);
        p.do_average        = 1;
        p.compound_output   = 1;
        // Compound output stops short of the full 14 bits: 3 + 7 leaves 4 extra bits of precision
        // in the intermediate for the averaging to remove.
        p.second_round_bits = 7;
        p.compound_stride   = image_->dst_stride();
        list.push_back(p);
        for (const auto &wp : kDistWeights) {
            // The same struct is reused, so the weighted entries inherit averaging, rounding and
            // stride from the plain compound entry. The list ends with ten entries.
            p.use_jnt_comp_avg_scaled = 1;
            p.first_weight            = wp[0];
            p.second_weight           = wp[1];
            list.push_back(p);
        }
        return list;
    }

    // Returns 0 and 1023, the two ends of the range, about one time in eight each; otherwise a
    // value from 1 to 1022.
    int random_subpel(testing::internal::Random &rnd) {
        const uint32_t k = (rnd.Generate(1u << 31) >> 23) & 7;
        return k == 0 ? 0 : k == 1 ? 1023 : 1 + (int)rnd.Generate(1022);
    }

    void run_check() {
        // The fixed seed makes a failure repeatable, provided the order of the draws below stays
        // the same.
        testing::internal::Random         rnd(47802);
        const std::vector<ConvolveParams> params = make_conv_params_list();
        // Nine rounds cover every pairing of x and y steps; the tenth returns to 64 by 64 with
        // fresh data. With nine filter pairs and ten settings, that is 900 comparisons per block
        // size.
        for (int i = 0; i < 10; ++i) {
            x_step_ = kSteps[i % 3];
            y_step_ = kSteps[(i / 3) % 3];
            for (int fy = 0; fy < 3; ++fy) {
                filter_y_ = *filter_for(fy, height_);
                for (int fx = 0; fx < 3; ++fx) {
                    filter_x_ = *filter_for(fx, width_);
                    for (const ConvolveParams &p : params) {
                        convolve_params_ = p;
                        subpel_x_        = random_subpel(rnd);
                        subpel_y_        = random_subpel(rnd);
                        image_->initialize(rnd);
                        run_one(true);
                        run_one(false);
                        SCOPED_TRACE("steps " + std::to_string(x_step_) + ", " + std::to_string(y_step_));
                        image_->check();
                    }
                }
            }
        }
    }

    /* Regular filters both ways, single reference, unit steps; prints only. */
    void run_speed() {
        testing::internal::Random rnd(47802);
        filter_x_        = *filter_for(0, width_);
        filter_y_        = *filter_for(0, height_);
        // Entry 0 is the single-reference setting, which does not average, so repeated runs on one
        // image do the same work.
        convolve_params_ = make_conv_params_list()[0];
        x_step_ = y_step_ = 1024;
        subpel_x_         = random_subpel(rnd);
        subpel_y_         = random_subpel(rnd);
        image_->initialize(rnd);
        int64_t s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (int i = 0; i < 1000; ++i) run_one(true);
        get_time(&s1, &u1);
        for (int i = 0; i < 1000; ++i) run_one(false);
        get_time(&s2, &u2);
        const double ref_time = compute_elapsed_ms(s0, u0, s1, u1) * 1000, tst_time = compute_elapsed_ms(s1, u1, s2, u2) * 1000;
        // The scaling by 1000 cancels out, so the figure is the total for 1000 calls: 40 printed
        // means 40 microseconds per call.
        printf("[          ] C time = %g ms, SIMD time = %g ms\n", ref_time / 1000, tst_time / 1000);
    }

    int                                width_ = 0, height_ = 0, bd_ = 8, subpel_x_ = 0, subpel_y_ = 0;
    int                                x_step_ = 1024, y_step_ = 1024;
    InterpFilterParams                 filter_x_{}, filter_y_{};
    std::unique_ptr<ScaleTestImage<S>> image_;
    ConvolveParams                     convolve_params_{};
};

typedef std::tuple<ConvolveScaleFn, ScaleBlockDim> LowBDScaleParam;

class LowBDConvolveScaleTest : public ConvolveScaleTestBase<uint8_t>,
                               public ::testing::WithParamInterface<LowBDScaleParam> {
  protected:
    void SetUp() override {
        tst_fun_ = std::get<0>(GetParam());
        set_params(std::get<1>(GetParam()), 8);
    }
    void run_one(bool ref) override {
        // Set on every call because the parameter list leaves this pointer null and each kernel
        // needs the intermediate of its own half.
        convolve_params_.compound_buffer = image_->dst16(ref);
        (ref ? ryx_av1_convolve_2d_scale_c : tst_fun_)(image_->src(ref), image_->src_stride(), image_->dst(ref),
                                                        image_->dst_stride(), width_, height_, &filter_x_, &filter_y_,
                                                        subpel_x_, x_step_, subpel_y_, y_step_, &convolve_params_);
    }
    ConvolveScaleFn tst_fun_ = nullptr;
};

typedef std::tuple<HighbdConvolveScaleFn, ScaleBlockDim, int> HighBDScaleParam;

class HighBDConvolveScaleTest : public ConvolveScaleTestBase<uint16_t>,
                                public ::testing::WithParamInterface<HighBDScaleParam> {
  protected:
    void SetUp() override {
        tst_fun_ = std::get<0>(GetParam());
        // Bit depth comes from the test parameter and decides sample range and rounding; run_one
        // also passes it to the kernel as the last argument.
        set_params(std::get<1>(GetParam()), std::get<2>(GetParam()));
    }
    void run_one(bool ref) override {
        convolve_params_.compound_buffer = image_->dst16(ref);
        (ref ? ryx_av1_highbd_convolve_2d_scale_c : tst_fun_)(
            image_->src(ref), image_->src_stride(), image_->dst(ref), image_->dst_stride(), width_, height_,
            &filter_x_, &filter_y_, subpel_x_, x_step_, subpel_y_, y_step_, &convolve_params_, bd_);
    }
    HighbdConvolveScaleFn tst_fun_ = nullptr;
};

TEST_P(LowBDConvolveScaleTest, Check) { run_check(); }
// GoogleTest skips names starting with DISABLED_ unless disabled tests are requested, so timing
// stays out of normal runs.
TEST_P(LowBDConvolveScaleTest, DISABLED_Speed) { run_speed(); }
TEST_P(HighBDConvolveScaleTest, Check) { run_check(); }
TEST_P(HighBDConvolveScaleTest, DISABLED_Speed) { run_speed(); }

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HighBDConvolveScaleTest);

INSTANTIATE_TEST_SUITE_P(SSE4_1, LowBDConvolveScaleTest,
                         ::testing::Combine(::testing::Values(ryx_av1_convolve_2d_scale_sse4_1),
                                            ::testing::ValuesIn(kBlockDim)));
// Eighteen block sizes at two depths give 36 instances. Depth 8 runs the 16-bit sample path with
// values no larger than 255.
INSTANTIATE_TEST_SUITE_P(SSE4_1, HighBDConvolveScaleTest,
                         ::testing::Combine(::testing::Values(ryx_av1_highbd_convolve_2d_scale_sse4_1),
                                            ::testing::ValuesIn(kBlockDim), ::testing::Values(8, 10)));

} // namespace
