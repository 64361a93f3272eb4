/*
 * Sub-pixel convolution of inter prediction: single, compound and scaled
 * kernels against the AV1 block inter prediction process, the dispatchers'
 * routing, the function tables, the distance weights and the scale factors.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

#include "support/av1_inter_pred_reference.h"
#include "common/av1_tables.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "kernels/simd_harness.h"
#include "prediction/convolve.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using av1_ref::RoundingVariables;

// Both tables take their entries from the kernel pointers in place at the time of the call, so
// this has to run again after each change of those pointers. Otherwise the dispatchers would keep
// calling the kernels chosen earlier.
void init_tables() {
    init_convolve_function_table();
    init_highbd_convolve_function_table();
}

/* A plane with replicated borders: where the AV1 process clamps its reads to
 * the plane, the kernels read the border and see the same samples. */
template <class S> class Plane {
  public:
    // Border width in samples on all four sides. The kernels see the same samples as the clamped
    // reads of the reference only while a block and its filter taps stay within this distance of
    // the plane.
    static constexpr int kPad = 72;

    // Draws the samples once and then spreads them over the padded copy. With extremes each sample
    // is either 0 or the largest value of the bit depth, which makes the filters overshoot and
    // exercises the clipping.
    Plane(int width, int height, int bd, bool extremes)
        : width_(width), height_(height), stride_(width + 2 * kPad), data_((size_t)stride_ * (height + 2 * kPad)),
          samples_((size_t)width * height) {
        const int max = (1 << bd) - 1;
        for (auto &v : samples_) v = extremes ? (ryx_test_rand() & 1) * max : ryx_test_rand() % (max + 1);
        // Positions in the border take the nearest edge sample: row -1 repeats row 0, and column
        // width + 3 repeats column width - 1.
        for (int r = -kPad; r < height + kPad; ++r)
            for (int c = -kPad; c < width + kPad; ++c)
                data_[(size_t)(r + kPad) * stride_ + c + kPad] = (S)samples_[clamp(r, height) * width + clamp(c, width)];
    }
    // Row and column count from the first real sample and may be negative down to -kPad; at(0, 0)
    // is entry 72 * stride + 72 of the padded data.
    const S *at(int row, int col) const { return &data_[(size_t)(row + kPad) * stride_ + col + kPad]; }
    int      stride() const { return stride_; }
    // Hands the reference the unpadded samples with the last valid column and row, both inclusive,
    // to clamp against. It points into this plane, so the plane has to outlive the result.
    av1_ref::RefPlane ref() const { return {samples_.data(), width_, width_ - 1, height_ - 1}; }

  private:
    static int clamp(int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

    // The constructor computes the size of data_ from stride_, and members are initialized in the
    // order of declaration, so the integers have to stay ahead of the vectors.
    int                  width_, height_, stride_;
    std::vector<S>       data_;
    std::vector<int32_t> samples_;
};

/* Reference position of a block in 1/1024 sample and the steps. */
struct Placement {
    // The upper bits (>> 10) of a start give the whole sample and the lower ten bits the fraction.
    // A step of 1024 moves one reference sample per predicted sample.
    int start_x, start_y, step_x, step_y;
};

// Phases count sixteenths of a sample, 64 units each: x = 5 with phase 3 gives 5120 + 192 = 5312.
Placement unscaled_placement(int x, int y, int phase_x, int phase_y) {
    return {(x << 10) + phase_x * 64, (y << 10) + phase_y * 64, 1024, 1024};
}

// The two overloads let the templates below choose the 8-bit or the 16-bit dispatcher by the
// sample type alone. The bit depth at the end is unnamed here because the 8-bit dispatcher takes
// none.
void dispatch(const uint8_t *src, int ss, uint8_t *dst, int ds, const SubpelPosition &p, int w, int h,
              const ConvolveParams &cp, uint32_t filters, int intrabc, int) {
    convolve_dispatch_lbd(src, ss, dst, ds, &p, nullptr, w, h, &cp, filters, intrabc);
}
void dispatch(const uint16_t *src, int ss, uint16_t *dst, int ds, const SubpelPosition &p, int w, int h,
              const ConvolveParams &cp, uint32_t filters, int intrabc, int bd) {
    convolve_dispatch_hbd(src, ss, dst, ds, &p, nullptr, w, h, &cp, filters, intrabc, bd);
}

// Keeps only the fraction of the start, as the whole samples go into the source pointer. This also
// holds left of or above the plane: -517 splits into sample -1 and fraction 507, and -1024 + 507
// is -517 again.
SubpelPosition subpel_of(const Placement &pl) { return {pl.step_x, pl.step_y, pl.start_x & 1023, pl.start_y & 1023}; }

// Runs the dispatcher under test at the same placement that spec_pred gives to the reference, so
// the two results can be compared sample by sample. The 0 before bd switches intra block copy off.
template <class S>
void predict(const Plane<S> &ref, const Placement &pl, int w, int h, uint32_t filters, const ConvolveParams &cp,
             int bd, S *dst, int dst_stride) {
    dispatch(ref.at(pl.start_y >> 10, pl.start_x >> 10), ref.stride(), dst, dst_stride, subpel_of(pl), w, h, cp,
             filters, 0, bd);
}

// Returns the reference's prediction as w * h packed values before any clipping, offset or
// averaging. The callers add those steps themselves, because they differ between a single
// prediction, the compound buffer and the final compound pixels.
std::vector<int32_t> spec_pred(const av1_ref::RefPlane &ref, const Placement &pl, int w, int h, uint32_t filters,
                               const RoundingVariables &rv) {
    const int            f[2] = {(int)(filters & 0xFFFF), (int)(filters >> 16)};
    std::vector<int32_t> pred((size_t)w * h);
    av1_ref::block_inter_prediction(ref, pl.start_x, pl.start_y, pl.step_x, pl.step_y, w, h, f, rv, pred.data());
    return pred;
}

// Builds parameters for a first or only prediction: the zeroed structure leaves do_average and the
// weight flags off, and a caller that wants the second compound prediction sets them afterwards.
// The buffer may be null where no kernel will touch it, as for single predictions.
ConvolveParams make_params(int compound, int bd, uint16_t *buf, int buf_stride) {
    ConvolveParams cp = {};
    set_convolve_rounding(&cp, compound, bd);
    cp.compound_output = compound;
    cp.compound_buffer = buf;
    cp.compound_stride = buf_stride;
    return cp;
}

/* The compound buffer keeps a prediction with this offset added. */
int32_t round_offset(const RoundingVariables &rv, int bd) {
    // At 8 bits the compound roundings are 3 and 7, so bits is 8 + 14 - 10 = 12 and the offset
    // 4096 + 2048 = 6144. A flat block of 255 has the prediction 4080 and is stored as 10224. The
    // offset leaves room for negative filter results in the unsigned buffer.
    const int bits = bd + 14 - rv.inter_round0 - rv.inter_round1;
    return (1 << bits) + (1 << (bits - 1));
}

// Compares a block that has a stride with tightly packed expected values and reports the first
// difference in raster order. Both sides are widened to 64 bits, so an expected value outside the
// sample type counts as a mismatch instead of wrapping into a match.
template <class T, class E>
::testing::AssertionResult same_block(const T *got, int stride, const std::vector<E> &expected, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((int64_t)got[y * stride + x] != (int64_t)expected[(size_t)y * w + x])
                return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << (int64_t)got[y * stride + x]
                                                     << " instead of " << (int64_t)expected[(size_t)y * w + x];
    return ::testing::AssertionSuccess();
}

// An empty vector counts as equal.
template <class T> bool all_equal(const std::vector<T> &v, T value) {
    for (const T &e : v)
        if (e != value)
            return false;
    return true;
}

enum Combine { kSingle, kAverage, kDistance };

/* Predicts from ref0 (and for compound modes from ref1 as the second
 * prediction) and checks every stage against the AV1 process: the pixels of
 * a single prediction, the compound buffer after the first prediction, the
 * pixels after the second and that the buffer survives it. */
template <class S>
void check_prediction(const Plane<S> &ref0, const Placement &a, const Plane<S> &ref1, const Placement &b, int w,
                      int h, uint32_t filters, int bd, Combine mode, int fwd, int bck, const std::string &what) {
    // The trace adds the case to every failure message from here on. A failing ASSERT leaves only
    // this helper, not the test, which is why the loops that call it look at HasFatalFailure
    // afterwards.
    SCOPED_TRACE(what);
    const int               compound = mode != kSingle;
    const RoundingVariables rv       = av1_ref::rounding_variables(compound, bd);
    // Becomes 0xA5 for 8-bit samples and 0xA5A5 for 16-bit ones; the latter lies above the largest
    // 12-bit value, 4095, so no clipped pixel can equal it.
    const S                 sentinel = (S)0xA5A5;
    // Leaves five guard samples at the end of each row, which have to keep the sentinel.
    const int               ds       = w + 5;
    std::vector<S>          dst((size_t)ds * h, sentinel);
    std::vector<uint16_t>   buf((size_t)w * h, 0xFFFF);
    ConvolveParams          cp = make_params(compound, bd, buf.data(), w);
    const auto              p0 = spec_pred(ref0.ref(), a, w, h, filters, rv);
    // For a compound mode this call fills the buffer, since do_average is still 0; for a single
    // prediction it already writes the final pixels.
    predict(ref0, a, w, h, filters, cp, bd, dst.data(), ds);

    std::vector<int32_t> expected((size_t)w * h);
    if (!compound) {
        // The two rounding stages of a single prediction already bring it back to pixel scale, so
        // only the clipping is left.
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = av1_ref::clip1(p0[i], bd);
    } else {
        ASSERT_TRUE(all_equal(dst, sentinel)) << "the first prediction writes only the buffer";
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = (uint16_t)(p0[i] + round_offset(rv, bd));
        ASSERT_TRUE(same_block(buf.data(), w, expected, w, h)) << "compound buffer";
        // A copy taken before the second prediction, which reads the buffer and must not change
        // it.
        const std::vector<uint16_t> first = buf;
        const auto                  p1    = spec_pred(ref1.ref(), b, w, h, filters, rv);
        // From here the same parameters describe the second prediction: the kernel combines its
        // own result with the buffer and writes pixels.
        cp.do_average                     = 1;
        // Both flags are set together because the second reference may go through a scaled or an
        // unscaled kernel, and each kind looks at a different one. The weights are filled in for
        // the plain average too, where they must have no effect.
        cp.use_jnt_comp_avg = cp.use_jnt_comp_avg_scaled = mode == kDistance;
        cp.first_weight                                  = fwd;
        cp.second_weight                                 = bck;
        predict(ref1, b, w, h, filters, cp, bd, dst.data(), ds);
        EXPECT_TRUE(buf == first) << "the second prediction leaves the buffer";
        // The plain average divides by 2 and the weighted one by 16, the sum of the weights, on
        // top of the remaining rounding. At 8 bits, samples 100 and 50 give predictions 1600 and
        // 800: the average is round2(2400, 5) = 75, and weights 9 and 7 give round2(20000, 8) =
        // 78.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = mode == kAverage
                ? av1_ref::clip1(av1_ref::round2((int64_t)p0[i] + p1[i], 1 + rv.inter_post_round), bd)
                : av1_ref::clip1(av1_ref::round2((int64_t)fwd * p0[i] + (int64_t)bck * p1[i], 4 + rv.inter_post_round),
                                 bd);
    }
    ASSERT_TRUE(same_block(dst.data(), ds, expected, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = w; x < ds; ++x) ASSERT_EQ(dst[(size_t)y * ds + x], sentinel) << "written past the block";
}

// First and second weight of the distance modes. Each pair adds up to 16, which the shift by 4 in
// the weighted average relies on; the last four pairs are the first four swapped.
const int kWeightPairs[][2] = {{9, 7}, {11, 5}, {12, 4}, {13, 3}, {7, 9}, {5, 11}, {4, 12}, {3, 13}};

struct BlockSize {
    int w, h;
};
/* 4-sample sides select the 4-tap tables, in one direction or both. */
const BlockSize kSizes[] = {{4, 4}, {4, 16}, {16, 4}, {8, 8}, {8, 32}, {32, 8}, {16, 16}};
/* pack_interp_filters(vertical, horizontal). */
const uint32_t kFilterPairs[] = {
    pack_interp_filters(EIGHTTAP, EIGHTTAP),       pack_interp_filters(EIGHTTAP_SMOOTH, EIGHTTAP_SMOOTH),
    pack_interp_filters(EIGHTTAP_SHARP, EIGHTTAP_SHARP), pack_interp_filters(BILINEAR, BILINEAR),
    pack_interp_filters(EIGHTTAP_SHARP, EIGHTTAP_SMOOTH), pack_interp_filters(BILINEAR, EIGHTTAP)};

// Runs the scalar kernels, whatever the processor offers, so results do not depend on the machine.
class ConvolveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pointers have to be set before the tables are filled from them.
        setup_dispatch_c_only();
        init_tables();
    }
};

/* Every phase pair, block size and filter pair, through the dispatcher, so
 * the copy, horizontal, vertical and two-dimensional kernels all run. */
template <class S> void every_phase(int bd, bool extremes) {
    // Two independent planes, so that a kernel that mixes up the buffered and the new prediction,
    // or their weights, gives different pixels.
    const Plane<S> ref0(48, 48, bd, extremes), ref1(48, 48, bd, extremes);
    // Counts the cases to vary the compound mode and the weights without another loop: odd cases
    // use the distance weights, even ones the plain average.
    int            n = 0;
    for (const BlockSize &s : kSizes)
        for (uint32_t filters : kFilterPairs)
            for (int py = 0; py < 16; ++py)
                for (int px = 0; px < 16; ++px, ++n) {
                    const Placement a = unscaled_placement(5, 7, px, py);
                    // The multipliers are odd, so each maps the 16 phases onto all 16 in another
                    // order: px = 2 gives 17 & 15 = 1, and py = 3 gives 16 & 15 = 0. The second
                    // prediction thus often runs through another kernel than the first, into the
                    // same buffer.
                    const Placement b = unscaled_placement(9, 3, (px * 7 + 3) & 15, (py * 5 + 1) & 15);
                    const std::string what = "bd " + std::to_string(bd) + " " + std::to_string(s.w) + "x" +
                        std::to_string(s.h) + " filters " + std::to_string(filters >> 16) + "/" +
                        std::to_string(filters & 0xFFFF) + " phase " + std::to_string(px) + "," + std::to_string(py);
                    check_prediction(ref0, a, ref1, b, s.w, s.h, filters, bd, kSingle, 0, 0, what);
                    const int *wt = kWeightPairs[n % 8];
                    check_prediction(ref0, a, ref1, b, s.w, s.h, filters, bd, n & 1 ? kDistance : kAverage, wt[0],
                                     wt[1], what + " compound");
                    // Stops at the first failing case; otherwise one wrong kernel would report
                    // thousands of them.
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
}

TEST_F(ConvolveTest, EightBitMatchesAv1ProcessEveryPhase) {
    every_phase<uint8_t>(8, false);
    every_phase<uint8_t>(8, true);
}

TEST_F(ConvolveTest, HighBitDepthMatchesAv1ProcessEveryPhase) {
    // Depth 8 is included because the 16-bit kernels also accept 8-bit content stored in 16-bit
    // samples.
    for (int bd : {8, 10, 12}) {
        every_phase<uint16_t>(bd, false);
        every_phase<uint16_t>(bd, true);
    }
}

// Checks a few phases at the larger sizes, where all phases would take too long. The blocks with
// their taps stay inside the plane: the farthest one starts at 20 and ends at 148, well below 160.
template <class S> void large_blocks(int bd) {
    const Plane<S>  ref0(160, 160, bd, false), ref1(160, 160, bd, false);
    const BlockSize sizes[]     = {{128, 128}, {128, 64}, {64, 128}, {64, 16}};
    // One pair for the copy, one for each single direction and two for the two-dimensional
    // kernels.
    const int       phases[][2] = {{0, 0}, {8, 0}, {0, 8}, {5, 11}, {15, 15}};
    for (const BlockSize &s : sizes)
        for (const auto &p : phases) {
            // The second block swaps the phases, so a horizontal first prediction such as {8, 0}
            // meets a vertical second one in the buffer.
            const Placement   a = unscaled_placement(3, 2, p[0], p[1]), b = unscaled_placement(20, 17, p[1], p[0]);
            const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " phase " +
                std::to_string(p[0]) + "," + std::to_string(p[1]) + " bd " + std::to_string(bd);
            // The single prediction uses different filters for the two directions, so exchanging
            // them would show; the compound one uses the regular filter with unequal weights.
            check_prediction(ref0, a, ref1, b, s.w, s.h, kFilterPairs[4], bd, kSingle, 0, 0, what);
            check_prediction(ref0, a, ref1, b, s.w, s.h, kFilterPairs[0], bd, kDistance, 5, 11, what);
        }
}

TEST_F(ConvolveTest, LargeBlocksMatchAv1Process) {
    large_blocks<uint8_t>(8);
    large_blocks<uint16_t>(10);
    large_blocks<uint16_t>(12);
}

/* The same through the processor's 8-bit kernels (its highest level). */
class ConvolveProcessorKernelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The guard is created before the pointers change, and the function tables are filled only
        // after the processor's kernels are in place.
        guard_ = new simd_test::KernelTableGuard;
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
        init_tables();
    }
    // The guard goes first and the tables are filled after it, so that they hold the pointers in
    // place at that point and not the ones this test installed.
    void TearDown() override {
        delete guard_;
        init_tables();
    }
    simd_test::KernelTableGuard *guard_ = nullptr;
};

TEST_F(ConvolveProcessorKernelsTest, EightBitMatchesAv1ProcessEveryPhase) {
    every_phase<uint8_t>(8, false);
    every_phase<uint8_t>(8, true);
    large_blocks<uint8_t>(8);
}

/* Reference sizes relative to the current picture (luma). */
struct ScaleCase {
    int cur_w, cur_h, ref_w, ref_h;
};
// The sizes stay within what the scale factors accept, at most twice as large and at most sixteen
// times smaller, since each case has to pass scale_factors_valid. The odd reference sizes make the
// halved chroma sizes round up.
const ScaleCase kScaleCases[] = {
    {64, 64, 128, 128}, /* twice as large: steps 2048 */
    {64, 48, 96, 72},   {64, 64, 32, 32}, {96, 64, 72, 48},
    {128, 128, 8, 8},   /* sixteen times smaller */
    {64, 64, 128, 64},  /* scaled horizontally only */
    {48, 64, 48, 100},  {130, 66, 259, 131}, {128, 128, 256, 256},
};

/* Scaled references at positions from the AV1 motion vector scaling, with
 * the scale factors and position functions of the encoder giving the same
 * positions; the second reference of a compound pair is scaled (odd cases)
 * or unscaled (even), so both kernels meet in one buffer. */
template <class S> void scaled_predictions(int bd) {
    // Row first, then column, in eighths of a luma sample: {29, -13} points 3.625 samples down and
    // 1.625 to the left.
    const int mvs[][2] = {{0, 0}, {29, -13}, {-3, 7}, {56, -40}};
    int       n        = 0;
    for (const ScaleCase &c : kScaleCases)
        for (int sub = 0; sub < 2; ++sub) {
            // The subsampled size rounds up, so a reference height of 131 becomes 66.
            const int cw = (c.cur_w + sub) >> sub, ch = (c.cur_h + sub) >> sub;
            const Plane<S> ref0((c.ref_w + sub) >> sub, (c.ref_h + sub) >> sub, bd, n & 1);
            const Plane<S> ref_same(cw, ch, bd, false);
            ScaleFactors   sf;
            // The factors come from the luma sizes for both values of sub; chroma uses the same
            // ratio and only its positions differ.
            ryx_av1_setup_scale_factors(&sf, c.ref_w, c.ref_h, c.cur_w, c.cur_h);
            ASSERT_TRUE(scale_factors_valid(&sf));
            for (const BlockSize &s : {BlockSize{4, 4}, BlockSize{8, 8}, BlockSize{16, 8}, BlockSize{4, 16},
                                       BlockSize{32, 32}, BlockSize{128, 128}}) {
                // The block has to fit into the current plane, so 128x128 runs only for the luma
                // of the cases with a 128x128 picture.
                if (s.w > cw || s.h > ch)
                    continue;
                // Top left corner, bottom right corner and a place in between whose column is
                // rounded down to a multiple of 4: for a width of 96 and a 4-sample block, 46
                // becomes 44.
                const int positions[][2] = {{0, 0}, {cw - s.w, ch - s.h}, {((cw - s.w) / 2) & ~3, (ch - s.h) / 3}};
                for (const auto &pos : positions)
                    for (const auto &mv : mvs) {
                        const av1_ref::ScaledStart st = av1_ref::motion_vector_scaling(
                            c.cur_w, c.cur_h, c.ref_w, c.ref_h, sub, sub, pos[0], pos[1], mv);
                        const std::string what = std::to_string(c.cur_w) + "x" + std::to_string(c.cur_h) + " from " +
                            std::to_string(c.ref_w) + "x" + std::to_string(c.ref_h) + " sub " + std::to_string(sub) +
                            " block " + std::to_string(s.w) + "x" + std::to_string(s.h) + " at " +
                            std::to_string(pos[0]) + "," + std::to_string(pos[1]) + " mv " + std::to_string(mv[0]) +
                            "," + std::to_string(mv[1]) + " bd " + std::to_string(bd);
                        // Positions go in as sixteenths of a sample and come out as 1/1024. The
                        // vector is doubled from eighths to sixteenths and halved again for
                        // chroma, so for column 8 and a vector of 29 the input is 128 + 58 = 186
                        // in luma and 128 + 29 = 157 in chroma. The added 32 is half of a
                        // sixteenth.
                        const int64_t sx = sf.scale_x((pos[0] << 4) + ((2 * mv[1]) >> sub), &sf) + 32;
                        const int64_t sy = sf.scale_y((pos[1] << 4) + ((2 * mv[0]) >> sub), &sf) + 32;
                        ASSERT_EQ(sx, st.start_x) << what;
                        ASSERT_EQ(sy, st.start_y) << what;
                        ASSERT_EQ(sf.x_step, st.step_x) << what;
                        ASSERT_EQ(sf.y_step, st.step_y) << what;
                        // The reference's own position can drive both sides, because the
                        // assertions above have shown that the scale factors give the same one.
                        const Placement a       = {st.start_x, st.start_y, st.step_x, st.step_y};
                        const uint32_t  filters = kFilterPairs[n % 6];
                        // A single prediction never reads the second plane and placement, so the
                        // first ones are simply passed again.
                        check_prediction(ref0, a, ref0, a, s.w, s.h, filters, bd, kSingle, 0, 0, what);
                        const int *wt = kWeightPairs[n % 8];
                        if (n & 1) {
                            // Moves the second block by about a third of a sample to the right and
                            // half a sample up, which changes both fractions. At the top of the
                            // picture the start becomes negative and the reads reach into the
                            // border.
                            const Placement b = {a.start_x + 333, a.start_y - 517, a.step_x, a.step_y};
                            check_prediction(ref0, a, ref0, b, s.w, s.h, filters, bd, n & 2 ? kDistance : kAverage,
                                             wt[0], wt[1], what + " scaled pair");
                        } else {
                            const Placement b = unscaled_placement(pos[0], pos[1], n & 15, (n >> 4) & 15);
                            check_prediction(ref0, a, ref_same, b, s.w, s.h, filters, bd,
                                             n & 2 ? kDistance : kAverage, wt[0], wt[1], what + " with unscaled");
                        }
                        // The counter moves on with each vector, so filter pair, weights, compound
                        // mode and kind of second reference change from case to case.
                        ++n;
                        if (::testing::Test::HasFatalFailure())
                            return;
                    }
            }
        }
}

TEST_F(ConvolveTest, ScaledMatchesAv1Process) {
    scaled_predictions<uint8_t>(8);
    for (int bd : {8, 10, 12}) scaled_predictions<uint16_t>(bd);
}

/* The scaled kernel at unit steps is the unscaled two-dimensional kernel. */
TEST_F(ConvolveTest, ScaledKernelAtUnitStepsIsTheUnscaledKernel) {
    const Plane<uint8_t>     ref(40, 40, 8, false);
    const InterpFilterParams f = interp_filter_params_list[EIGHTTAP_SHARP];
    for (int compound = 0; compound < 2; ++compound)
        for (int p = 0; p < 16; ++p) {
            // Each kernel gets its own buffer, or the second run would overwrite the result it is
            // compared with.
            std::vector<uint16_t> buf_a(16 * 16), buf_b(16 * 16);
            uint8_t               a[16 * 16], b[16 * 16];
            // The second set is a copy of the first with only the buffer exchanged, so both
            // kernels round in the same way.
            ConvolveParams        ca = make_params(compound, 8, buf_a.data(), 16), cb = ca;
            cb.compound_buffer                                               = buf_b.data();
            // The scaled kernel takes positions in 1/1024 of a sample, the unscaled one in
            // sixteenths, hence the factor 64: p = 3 is 192 horizontally here and 3 below. The
            // vertical phase runs the other way, from 15 down to 0.
            ryx_av1_convolve_2d_scale_c(ref.at(4, 4), ref.stride(), a, 16, 16, 16, &f, &f, p * 64, 1024,
                                        (15 - p) * 64, 1024, &ca);
            (compound ? ryx_av1_jnt_convolve_2d_c : ryx_av1_convolve_2d_sr_c)(ref.at(4, 4), ref.stride(), b, 16, 16,
                                                                             16, &f, &f, p, 15 - p, &cb);
            // A first compound prediction writes only its buffer and leaves a and b unset, so the
            // pixels can be compared for single predictions only.
            if (compound)
                EXPECT_TRUE(buf_a == buf_b) << p;
            else
                EXPECT_EQ(memcmp(a, b, sizeof(a)), 0) << p;
        }
}

/* Each kernel reads its own weight flag: the unscaled ones use_jnt_comp_avg,
 * the scaled ones use_jnt_comp_avg_scaled. */
TEST_F(ConvolveTest, EachKernelReadsItsOwnWeightFlag) {
    const Plane<uint8_t> ref(40, 40, 8, false);
    const uint32_t       filters = kFilterPairs[0];
    const RoundingVariables rv   = av1_ref::rounding_variables(1, 8);
    // Weighting is expected exactly when the flag that is set belongs to the kernel the step
    // selects: step 1024 goes to the unscaled kernel and 2048 to the scaled one. With the other
    // flag the result has to be the plain average.
    const struct {
        int step, jnt, jnt_scaled, expect_weighted;
    } cases[] = {{1024, 1, 0, 1}, {1024, 0, 1, 0}, {2048, 1, 0, 0}, {2048, 0, 1, 1}};
    for (const auto &c : cases) {
        // The fractions are multiples of 64 and not zero, phases 5 and 2 here and 10 and 13 below,
        // so the unscaled cases go through the two-dimensional kernel.
        const Placement       a = {(4 << 10) + 320, (5 << 10) + 128, c.step, 1024};
        const Placement       b = {(9 << 10) + 640, (2 << 10) + 832, c.step, 1024};
        std::vector<uint16_t> buf(8 * 8);
        uint8_t               dst[8 * 8];
        ConvolveParams        cp = make_params(1, 8, buf.data(), 8);
        predict(ref, a, 8, 8, filters, cp, 8, dst, 8);
        cp.do_average              = 1;
        cp.use_jnt_comp_avg        = c.jnt;
        cp.use_jnt_comp_avg_scaled = c.jnt_scaled;
        // Weights far from equal keep the two outcomes apart: predictions 1600 and 800 give
        // round2(15200, 8) = 59 when weighted and round2(2400, 5) = 75 when averaged.
        cp.first_weight            = 3;
        cp.second_weight           = 13;
        predict(ref, b, 8, 8, filters, cp, 8, dst, 8);
        const auto           p0 = spec_pred(ref.ref(), a, 8, 8, filters, rv), p1 = spec_pred(ref.ref(), b, 8, 8, filters, rv);
        std::vector<int32_t> expected(64);
        for (int i = 0; i < 64; ++i)
            expected[i] = c.expect_weighted ? av1_ref::clip1(av1_ref::round2(3 * p0[i] + 13 * p1[i], 8), 8)
                                            : av1_ref::clip1(av1_ref::round2(p0[i] + p1[i], 5), 8);
        EXPECT_TRUE(same_block(dst, 8, expected, 8, 8)) << c.step << " " << c.jnt << " " << c.jnt_scaled;
    }
}

TEST_F(ConvolveTest, FlatBlocksKeepTheirValue) {
    // The taps of each filter add up to 128, so a flat area must come out unchanged by filtering,
    // by rounding and by averaging with itself.
    const int v = 77;
    std::vector<uint8_t> flat(40 * 40, v);
    // Starts at row 16 and column 16, which leaves 16 samples on each side of the 8x8 block for
    // the filter taps.
    const uint8_t       *src = flat.data() + 16 * 40 + 16;
    for (const uint32_t filters : kFilterPairs)
        for (int compound = 0; compound < 2; ++compound) {
            std::vector<uint16_t> buf(8 * 8);
            uint8_t               dst[8 * 8];
            ConvolveParams        cp = make_params(compound, 8, buf.data(), 8);
            // Half a sample in both directions, so the two-dimensional kernels run.
            const SubpelPosition  p  = {1024, 1024, 512, 512};
            convolve_dispatch_lbd(src, 40, dst, 8, &p, nullptr, 8, 8, &cp, filters, 0);
            if (compound) {
                // The second call averages the buffered prediction with an identical one. Only
                // this call writes the pixels checked below.
                cp.do_average = 1;
                convolve_dispatch_lbd(src, 40, dst, 8, &p, nullptr, 8, 8, &cp, filters, 0);
            }
            for (uint8_t d : dst) ASSERT_EQ(d, v) << filters << " " << compound;
        }
}

/* The vertical-only kernels do not read ConvolveParams. */
TEST_F(ConvolveTest, VerticalOnlyNeedsNoParams) {
    const Plane<uint16_t>    ref(24, 24, 10, false);
    const InterpFilterParams f = interp_filter_params_list[EIGHTTAP_SMOOTH];
    uint16_t                 dst[8 * 8];
    // Both the horizontal filter and the convolve parameters are null, so a kernel that
    // dereferenced either would crash here.
    ryx_av1_highbd_convolve_y_sr_c(ref.at(8, 8), ref.stride(), dst, 8, 8, 8, nullptr, &f, 0, 5, nullptr, 10);
    // The horizontal filter named here does not matter, since the horizontal phase is 0 and the
    // reference then passes the samples through.
    const auto           pred = spec_pred(ref.ref(), unscaled_placement(8, 8, 0, 5), 8, 8,
                                          pack_interp_filters(EIGHTTAP_SMOOTH, EIGHTTAP), av1_ref::rounding_variables(0, 10));
    std::vector<int32_t> expected(64);
    for (int i = 0; i < 64; ++i) expected[i] = av1_ref::clip1(pred[i], 10);
    EXPECT_TRUE(same_block(dst, 8, expected, 8, 8));
}

/* A vertical value beyond the signed 16-bit range wraps in the 8-bit
 * two-dimensional kernel before the final rounding; the 16-bit one keeps it. */
TEST_F(ConvolveTest, EightBitTwoDimensionalResultWrapsAtSixteenBits) {
    // All 16 phases hold the same taps, so the phase passed to the kernels only has to be valid.
    // Tap 3 is the one on the sample itself, and 128 there alone leaves the sample unchanged.
    static int16_t identity[16][8], heavy[16][8];
    for (int p = 0; p < 16; ++p)
        for (int t = 0; t < 8; ++t) {
            identity[p][t] = t == 3 ? 128 : 0;
            heavy[p][t]    = 2000;
        }
    // The horizontal stage turns a sample of 255 into (2^14 + 255 x 128) / 8 = 6128, the value
    // that enters the vertical sum below. The eight vertical taps of 2000 then push the result
    // past 32767, which real filters with a sum of 128 do not reach.
    const InterpFilterParams fx = {&identity[0][0], 8, 16, EIGHTTAP}, fy = {&heavy[0][0], 8, 16, EIGHTTAP};
    std::vector<uint8_t>     src8(24 * 24, 255);
    std::vector<uint16_t>    src16(24 * 24, 255);
    uint8_t                  d8[4 * 4];
    uint16_t                 d16[4 * 4];
    const ConvolveParams     cp = make_params(0, 8, nullptr, 0);
    /* vertical: round(2^19 + 8 x 2000 x 6128, 11) - 384 = 47747, which wraps to -17789 */
    ryx_av1_convolve_2d_sr_c(src8.data() + 8 * 24 + 8, 24, d8, 4, 4, 4, &fx, &fy, 1, 1, &cp);
    ryx_av1_highbd_convolve_2d_sr_c(src16.data() + 8 * 24 + 8, 24, d16, 4, 4, 4, &fx, &fy, 1, 1, &cp, 8);
    for (int i = 0; i < 16; ++i) {
        // The wrapped -17789 clips to 0, while the 16-bit kernel still holds 47747 and clips to
        // 255.
        EXPECT_EQ(d8[i], 0);
        EXPECT_EQ(d16[i], 255);
    }
}

/* Intra block copy averages two samples in each direction whose position is
 * non-zero, whatever the fraction. */
TEST_F(ConvolveTest, IntraBlockCopyIsHalfSampleBilinear) {
    const Plane<uint8_t>  ref8(32, 32, 8, false);
    const Plane<uint16_t> ref16(32, 32, 10, false);
    // Fractions in 1/1024. Phases 1 and 15 have to give the same half-sample result as the true
    // half, 512. {0, 0} is absent because a whole-sample position takes the ordinary route, where
    // the step matters.
    const int             positions[][2] = {{64, 0}, {960, 0}, {0, 64}, {0, 960}, {64, 960}, {512, 512}};
    // The caller's filters have to be ignored, so a pair that differs clearly from the bilinear
    // one is passed.
    const uint32_t        sharp          = pack_interp_filters(EIGHTTAP_SHARP, EIGHTTAP_SHARP);
    for (int scaled = 0; scaled < 2; ++scaled)
        for (const auto &p : positions) {
            // The step of 2048 must make no difference: with a non-zero position, intra block copy
            // is decided before scaling.
            const SubpelPosition sp = {scaled ? 2048 : 1024, 1024, p[0], p[1]};
            // The expected block uses phase 8 in each direction with a non-zero position and phase
            // 0 in the other.
            const Placement      half = unscaled_placement(6, 6, p[0] ? 8 : 0, p[1] ? 8 : 0);
            uint8_t              d8[8 * 8];
            uint16_t             d16[8 * 8];
            const ConvolveParams c8 = make_params(0, 8, nullptr, 0), c10 = make_params(0, 10, nullptr, 0);
            convolve_dispatch_lbd(ref8.at(6, 6), ref8.stride(), d8, 8, &sp, nullptr, 8, 8, &c8, sharp, 1);
            convolve_dispatch_hbd(ref16.at(6, 6), ref16.stride(), d16, 8, &sp, nullptr, 8, 8, &c10, sharp, 1, 10);
            const uint32_t bil = pack_interp_filters(BILINEAR, BILINEAR);
            // No clipping is needed on the reference result, as the average of neighbouring
            // samples cannot leave their range.
            auto           e8  = spec_pred(ref8.ref(), half, 8, 8, bil, av1_ref::rounding_variables(0, 8));
            auto           e16 = spec_pred(ref16.ref(), half, 8, 8, bil, av1_ref::rounding_variables(0, 10));
            EXPECT_TRUE(same_block(d8, 8, e8, 8, 8)) << p[0] << "," << p[1] << " scaled " << scaled;
            EXPECT_TRUE(same_block(d16, 8, e16, 8, 8)) << p[0] << "," << p[1] << " scaled " << scaled;
        }
}

/* Which kernel the dispatchers call, with which filters and phases. */
struct SpyCall {
    int            which; /* table index 0..7; 10 2d, 11 x, 12 y kernel pointer; 20 scaled */
    const int16_t *table_x, *table_y;
    int            px, py, x_step, y_step, bd;
};
// Holds the latest call only. Each check resets it before dispatching, so that a call that never
// happens cannot pass on old values.
SpyCall g_spy;

// Null filter parameters are stored as a null table, which lets the tests check that a kernel was
// given no filter for a direction.
void record(int which, const InterpFilterParams *fx, const InterpFilterParams *fy, int px, int py, int xs, int ys,
            int bd) {
    g_spy = {which, fx ? fx->filter_table : nullptr, fy ? fy->filter_table : nullptr, px, py, xs, ys, bd};
}
// Each index makes a function of its own with its own address, so the number recorded tells which
// table entry or pointer was called. Steps are recorded as 0, because the unscaled kernels receive
// none.
template <int I> void spy8(RYX_CONVOLVE_ARGS) { record(I, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4, 0, 0, 8); }
template <int I> void spy16(RYX_HIGHBD_CONVOLVE_ARGS) {
    record(I, filter_params_x, filter_params_y, subpel_x_q4, subpel_y_q4, 0, 0, bd);
}
// The positions arrive in 1/1024 of a sample here and are recorded unchanged, unlike the
// sixteenths of the unscaled spies.
void spy8_scale(RYX_CONVOLVE_SCALE_ARGS) {
    record(20, filter_params_x, filter_params_y, subpel_x_qn, subpel_y_qn, x_step_qn, y_step_qn, 8);
}
void spy16_scale(RYX_HIGHBD_CONVOLVE_SCALE_ARGS) {
    record(20, filter_params_x, filter_params_y, subpel_x_qn, subpel_y_qn, x_step_qn, y_step_qn, bd);
}

// Replaces the table entries and kernel pointers the dispatchers use with spies, so no filter runs
// and the tests can pass a null source.
class ConvolveDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const ConvolveFn       t8[8]  = {spy8<0>, spy8<1>, spy8<2>, spy8<3>, spy8<4>, spy8<5>, spy8<6>, spy8<7>};
        const HighbdConvolveFn t16[8] = {spy16<0>, spy16<1>, spy16<2>, spy16<3>,
                                         spy16<4>, spy16<5>, spy16<6>, spy16<7>};
        // The tables are written directly instead of being filled from the pointers. Entries 2, 4
        // and 6 thereby stay distinct from pointers 12, 11 and 10, and a test can tell a call
        // through the table from one through the pointer.
        std::copy(std::begin(t8), std::end(t8), convolve_function_table);
        std::copy(std::begin(t16), std::end(t16), highbd_convolve_function_table);
        ryx_av1_convolve_2d_sr           = spy8<10>;
        ryx_av1_convolve_x_sr            = spy8<11>;
        ryx_av1_convolve_y_sr            = spy8<12>;
        ryx_av1_highbd_convolve_2d_sr    = spy16<10>;
        ryx_av1_highbd_convolve_x_sr     = spy16<11>;
        ryx_av1_highbd_convolve_y_sr     = spy16<12>;
        ryx_av1_convolve_2d_scale        = spy8_scale;
        ryx_av1_highbd_convolve_2d_scale = spy16_scale;
    }
    // Puts the scalar kernels back into the pointers and then into the tables, so that no spy
    // stays behind for later tests.
    void TearDown() override {
        setup_dispatch_c_only();
        init_tables();
    }
};

// The address of a filter's first tap identifies it, so comparing pointers is enough to see which
// filter was passed; -1 stands for no filter.
const int16_t *table_of(int index) { return index < 0 ? nullptr : &Subpel_Filters[index][0][0]; }

// For unscaled blocks the table index is 4 for a horizontal fraction, plus 2 for a vertical one,
// plus 1 for compound: {512, 960} with compound gives 4 + 2 + 1 = 7. The phase is the fraction
// divided by 64, so 960 becomes 15, while scaled blocks keep 100 and 200 as they are.
TEST_F(ConvolveDispatchTest, RoutesByPhasesCompoundAndIntraBlockCopy) {
    const uint32_t reg = pack_interp_filters(EIGHTTAP, EIGHTTAP);
    const struct {
        int      sx, sy, xs, ys, compound, intrabc, w, h;
        // Sides of 4 samples replace the regular and sharp filters by table 4 and the smooth one
        // by table 5. In the 16x4 case the width keeps the bilinear table 3, while the height
        // turns smooth into 5.
        uint32_t filters;
        int      which, px, py, tx, ty; /* tx, ty: Subpel_Filters index, -1 none */
    } cases[] = {
        {0, 0, 1024, 1024, 0, 0, 8, 8, reg, 0, 0, 0, 0, 0},
        {0, 0, 1024, 1024, 1, 0, 8, 8, reg, 1, 0, 0, 0, 0},
        {0, 64, 1024, 1024, 0, 0, 8, 8, reg, 2, 0, 1, 0, 0},
        {0, 64, 1024, 1024, 1, 0, 8, 8, reg, 3, 0, 1, 0, 0},
        {64, 0, 1024, 1024, 0, 0, 8, 8, reg, 4, 1, 0, 0, 0},
        {960, 0, 1024, 1024, 1, 0, 8, 8, reg, 5, 15, 0, 0, 0},
        {512, 960, 1024, 1024, 0, 0, 8, 8, reg, 6, 8, 15, 0, 0},
        {512, 960, 1024, 1024, 1, 0, 8, 8, reg, 7, 8, 15, 0, 0},
        /* the width picks the horizontal filter, the height the vertical one */
        {64, 64, 1024, 1024, 0, 0, 4, 16, pack_interp_filters(EIGHTTAP_SHARP, EIGHTTAP_SHARP), 6, 1, 1, 4, 2},
        {64, 64, 1024, 1024, 1, 0, 16, 4, pack_interp_filters(EIGHTTAP_SMOOTH, BILINEAR), 7, 1, 1, 3, 5},
        {64, 64, 1024, 1024, 0, 0, 4, 4, pack_interp_filters(EIGHTTAP_SMOOTH, EIGHTTAP), 6, 1, 1, 4, 5},
        /* intra block copy: bilinear at phase 8 for any non-zero position */
        {64, 0, 1024, 1024, 0, 1, 8, 8, reg, 11, 8, 0, 3, -1},
        {960, 960, 1024, 1024, 0, 1, 8, 8, reg, 10, 8, 8, 3, 3},
        {0, 512, 1024, 1024, 0, 1, 8, 8, reg, 12, 0, 8, -1, 3},
        {0, 0, 1024, 1024, 0, 1, 8, 8, reg, 0, 0, 0, 0, 0},
        /* scaled: any step other than 1024 */
        {100, 200, 2048, 1024, 0, 0, 8, 4, pack_interp_filters(EIGHTTAP_SHARP, EIGHTTAP_SMOOTH), 20, 100, 200, 1, 4},
        {0, 0, 1024, 512, 1, 0, 8, 8, reg, 20, 0, 0, 0, 0},
        {100, 0, 2048, 2048, 0, 1, 8, 8, reg, 11, 8, 0, 3, -1},
        {0, 0, 2048, 2048, 0, 1, 8, 8, reg, 20, 0, 0, 0, 0},
    };
    uint8_t  d8[16 * 16];
    uint16_t d16[16 * 16];
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto          &c  = cases[i];
        const SubpelPosition p  = {c.xs, c.ys, c.sx, c.sy};
        const ConvolveParams cp = make_params(c.compound, 10, nullptr, 0);
        for (int hbd = 0; hbd < 2; ++hbd) {
            // Starts from values no spy records, so a dispatcher that calls nothing fails with -1.
            g_spy = {-1, nullptr, nullptr, -1, -1, -1, -1, -1};
            if (hbd)
                convolve_dispatch_hbd(nullptr, 16, d16, 16, &p, nullptr, c.w, c.h, &cp, c.filters, c.intrabc, 10);
            else
                convolve_dispatch_lbd(nullptr, 16, d8, 16, &p, nullptr, c.w, c.h, &cp, c.filters, c.intrabc);
            EXPECT_EQ(g_spy.which, c.which) << "case " << i << " hbd " << hbd;
            EXPECT_EQ(g_spy.px, c.px) << "case " << i << " hbd " << hbd;
            EXPECT_EQ(g_spy.py, c.py) << "case " << i << " hbd " << hbd;
            EXPECT_EQ(g_spy.table_x, table_of(c.tx)) << "case " << i << " hbd " << hbd;
            EXPECT_EQ(g_spy.table_y, table_of(c.ty)) << "case " << i << " hbd " << hbd;
            EXPECT_EQ(g_spy.bd, hbd ? 10 : 8) << "case " << i;
            // Only the scaled spies receive steps. An unscaled spy records 0, which would not
            // match the 1024 of the case.
            if (c.which == 20) {
                EXPECT_EQ(g_spy.x_step, c.xs) << "case " << i;
                EXPECT_EQ(g_spy.y_step, c.ys) << "case " << i;
            }
        }
    }
}

/* The light mode-decision helper copies unscaled blocks at full sample and
 * filters scaled ones with the regular filter. */
TEST_F(ConvolveDispatchTest, FullpelOrScaledIgnoresUnscaledPositions) {
    // The first position has fractions in both directions but unit steps, so the helper has to
    // drop the fractions. The other two are scaled in one direction only, which is enough to
    // select the scaled kernel.
    const SubpelPosition p[] = {{1024, 1024, 320, 640}, {2048, 1024, 100, 0}, {1024, 512, 0, 0}};
    const struct {
        int w, h, compound, which, tx, ty;
    } cases[] = {{8, 8, 0, 0, -1, -1}, {8, 8, 1, 1, -1, -1}, {4, 16, 0, 20, 4, 0}, {16, 4, 1, 20, 0, 4}};
    for (size_t i = 0; i < 4; ++i) {
        const ConvolveParams cp = make_params(cases[i].compound, 8, nullptr, 0);
        uint8_t              d[16 * 16];
        g_spy = {-1, nullptr, nullptr, -1, -1, -1, -1, -1};
        // Cases 0 and 1 share the unscaled position; cases 2 and 3 take the second and third.
        convolve_fullpel_or_scaled_lbd(nullptr, 16, d, 16, cases[i].w, cases[i].h, &p[i < 2 ? 0 : i - 1], &cp);
        EXPECT_EQ(g_spy.which, cases[i].which) << i;
        EXPECT_EQ(g_spy.table_x, table_of(cases[i].tx)) << i;
        EXPECT_EQ(g_spy.table_y, table_of(cases[i].ty)) << i;
        // The copy has to receive phase 0 although the position holds 320 and 640.
        if (cases[i].which < 20) {
            EXPECT_EQ(g_spy.px, 0) << i;
            EXPECT_EQ(g_spy.py, 0) << i;
        }
    }
}

TEST_F(ConvolveTest, FullpelOrScaledMatchesAv1Process) {
    const Plane<uint8_t>  ref(64, 64, 8, false);
    const RoundingVariables rv = av1_ref::rounding_variables(0, 8);
    const struct {
        Placement pl;
        int       w, h;
    } cases[] = {{{(9 << 10) + 320, (7 << 10) + 640, 1024, 1024}, 8, 8},
                 {{(9 << 10) + 321, (7 << 10) + 1000, 2048, 1536}, 4, 16},
                 {{(3 << 10) + 77, (2 << 10) + 5, 512, 700}, 16, 4}};
    for (const auto &c : cases) {
        const bool      scaled = c.pl.step_x != 1024 || c.pl.step_y != 1024;
        // For unit steps the reference is placed on the whole sample at or before the start, (9 <<
        // 10) + 320 becoming 9 << 10, because the helper copies there. Scaled blocks keep their
        // exact start.
        const Placement spec   = scaled ? c.pl : Placement{c.pl.start_x & ~1023, c.pl.start_y & ~1023, 1024, 1024};
        const auto      pred   = spec_pred(ref.ref(), spec, c.w, c.h, pack_interp_filters(EIGHTTAP, EIGHTTAP), rv);
        std::vector<int32_t> expected(pred.size());
        for (size_t i = 0; i < pred.size(); ++i) expected[i] = av1_ref::clip1(pred[i], 8);
        uint8_t              d[16 * 16];
        const SubpelPosition sp = subpel_of(c.pl);
        const ConvolveParams cp = make_params(0, 8, nullptr, 0);
        convolve_fullpel_or_scaled_lbd(ref.at(c.pl.start_y >> 10, c.pl.start_x >> 10), ref.stride(), d, 16, c.w,
                                       c.h, &sp, &cp);
        EXPECT_TRUE(same_block(d, 16, expected, c.w, c.h)) << c.w << "x" << c.h;
    }
}

/* A reference split into 8 high bits and an unpacked 2-bit plane predicts
 * like the whole 16-bit reference; at 8 bits only the 8-bit plane is read. */
TEST_F(ConvolveTest, SplitPlanesPredictLikeTheWholeReference) {
    const Plane<uint16_t> whole(80, 80, 10, false);
    const int             stride = whole.stride();
    // Covers the borders as well, since the blocks read beyond the plane and both split planes
    // need the same margin.
    const size_t          size   = (size_t)stride * (80 + 2 * Plane<uint16_t>::kPad);
    std::vector<uint8_t>  msb(size), lsb(size);
    // The first sample of the padded area, so that index i means the same place in the whole plane
    // and in the split ones.
    const uint16_t       *base = whole.at(-Plane<uint16_t>::kPad, -Plane<uint16_t>::kPad);
    for (size_t i = 0; i < size; ++i) {
        // The sample 695 becomes 173 in the 8-bit plane and its low bits 3 are stored as 3 << 6 =
        // 192; 173 * 4 + 3 gives 695 again.
        msb[i] = (uint8_t)(base[i] >> 2);
        lsb[i] = (uint8_t)((base[i] & 3) << 6);
    }
    const Plane<uint8_t> eight(80, 80, 8, false);
    const Placement      placements[] = {unscaled_placement(10, 12, 0, 0), unscaled_placement(10, 12, 5, 0),
                                         unscaled_placement(3, 40, 0, 9), unscaled_placement(30, 2, 13, 7),
                                         {(10 << 10) + 700, (5 << 10) + 300, 2048, 2048},
                                         {(10 << 10) + 11, (5 << 10) + 1000, 1024, 640},
                                         {(6 << 10) + 999, (7 << 10) + 1, 512, 1024}};
    const BlockSize      sizes[]      = {{4, 4}, {8, 16}, {32, 32}};
    const uint32_t       filters      = pack_interp_filters(EIGHTTAP_SMOOTH, EIGHTTAP_SHARP);
    for (const Placement &pl : placements)
        for (const BlockSize &s : sizes)
            for (int compound = 0; compound < 2; ++compound) {
                const SubpelPosition  sp  = subpel_of(pl);
                // Index of the block's whole-sample position within the padded planes; row 12 lies
                // in padded row 84.
                const size_t          off = (size_t)((pl.start_y >> 10) + Plane<uint16_t>::kPad) * stride +
                    (pl.start_x >> 10) + Plane<uint16_t>::kPad;
                // Buffers of 32x32 samples are used for all sizes and compared in full. Both sides
                // start from zeros, so a write outside a smaller block shows up as a difference
                // too.
                std::vector<uint16_t> got(32 * 32), want(32 * 32), buf_got(32 * 32), buf_want(32 * 32);
                ConvolveParams        cg = make_params(compound, 10, buf_got.data(), 32);
                ConvolveParams        cw = make_params(compound, 10, buf_want.data(), 32);
                convolve_dispatch_split_planes(&msb[off], &lsb[off], stride, got.data(), 32, s.w, s.h, filters, &sp,
                                               &cg, 10);
                predict(whole, pl, s.w, s.h, filters, cw, 10, want.data(), 32);
                EXPECT_TRUE(got == want && buf_got == buf_want) << pl.start_x << "," << pl.start_y << " " << s.w;

                std::vector<uint8_t> got8(32 * 32), want8(32 * 32);
                // The compound buffers are used again without clearing. Both hold the same values
                // if the 10-bit comparison above passed, so areas this run leaves alone still
                // compare equal.
                cg = make_params(compound, 8, buf_got.data(), 32);
                cw = make_params(compound, 8, buf_want.data(), 32);
                // The low plane is null, as nothing may be read from it at 8 bits. The destination
                // keeps its 16-bit pointer type, but bytes are written through it.
                convolve_dispatch_split_planes(eight.at(pl.start_y >> 10, pl.start_x >> 10), nullptr, eight.stride(),
                                               reinterpret_cast<uint16_t *>(got8.data()), 32, s.w, s.h, filters, &sp,
                                               &cg, 8);
                predict(eight, pl, s.w, s.h, filters, cw, 8, want8.data(), 32);
                EXPECT_TRUE(got8 == want8 && buf_got == buf_want) << pl.start_x << "," << pl.start_y << " " << s.w;
            }
}

TEST(ConvolveTables, HoldTheKernelPointersAfterTheFill) {
    // The lists are built inside the lambda, so each call compares the tables with the kernel
    // pointers as they are at that moment, after whichever setup ran last.
    const auto expect_tables = [](const char *what) {
        // Single and compound kernels alternate, in the order copy, vertical, horizontal and both
        // directions. The dispatchers' index depends on this order.
        const ConvolveFn t8[8] = {ryx_av1_convolve_2d_copy_sr, ryx_av1_jnt_convolve_2d_copy, ryx_av1_convolve_y_sr,
                                  ryx_av1_jnt_convolve_y,      ryx_av1_convolve_x_sr,        ryx_av1_jnt_convolve_x,
                                  ryx_av1_convolve_2d_sr,      ryx_av1_jnt_convolve_2d};
        const HighbdConvolveFn t16[8] = {ryx_av1_highbd_convolve_2d_copy_sr, ryx_av1_highbd_jnt_convolve_2d_copy,
                                         ryx_av1_highbd_convolve_y_sr,       ryx_av1_highbd_jnt_convolve_y,
                                         ryx_av1_highbd_convolve_x_sr,       ryx_av1_highbd_jnt_convolve_x,
                                         ryx_av1_highbd_convolve_2d_sr,      ryx_av1_highbd_jnt_convolve_2d};
        for (int i = 0; i < 8; ++i) {
            // Without this check, a kernel pointer that was never set would equal an empty table
            // entry and pass.
            EXPECT_NE(t8[i], nullptr) << what << " " << i;
            EXPECT_EQ(convolve_function_table[i], t8[i]) << what << " " << i;
            EXPECT_EQ(highbd_convolve_function_table[i], t16[i]) << what << " " << i;
        }
    };
    setup_dispatch_c_only();
    init_tables();
    expect_tables("scalar");
    // Comparing the tables with the pointers does not show which kernels these are, so one entry
    // of each table is checked against the scalar function itself.
    EXPECT_EQ(convolve_function_table[7], &ryx_av1_jnt_convolve_2d_c);
    EXPECT_EQ(highbd_convolve_function_table[0], &ryx_av1_highbd_convolve_2d_copy_sr_c);
    setup_dispatch_cpu();
    init_tables();
    expect_tables("processor");

    /* Two encoders may fill the tables at once while a third predicts. */
    std::fill(std::begin(convolve_function_table), std::end(convolve_function_table), nullptr);
    // Both tables are emptied first, so the check after the threads proves that the concurrent
    // calls filled them.
    std::fill(std::begin(highbd_convolve_function_table), std::end(highbd_convolve_function_table), nullptr);
    std::vector<std::thread> fillers;
    for (int t = 0; t < 4; ++t)
        fillers.emplace_back([] {
            for (int i = 0; i < 50; ++i) init_tables();
        });
    // The tables are read only after all the threads have finished.
    for (auto &t : fillers) t.join();
    expect_tables("concurrent fill");
    // Leaves the scalar kernels in place for the tests that follow.
    setup_dispatch_c_only();
    init_tables();
}

// Sets only the two fields the distance functions are tested with and leaves the rest of the
// header zero.
SequenceHeader order_hints(int enable, int bits) {
    SequenceHeader seq    = {};
    seq.enable_order_hint = (uint8_t)enable;
    seq.order_hint_bits   = (uint8_t)bits;
    return seq;
}

TEST(CompoundWeights, RelativeDistanceMatchesAv1Process) {
    for (int enable = 0; enable < 2; ++enable)
        for (int bits : {1, 3, 7, 8}) {
            const SequenceHeader seq = order_hints(enable, bits);
            // The values also run below zero and past the range of the shorter hints, so the wrap
            // is covered from both sides.
            for (int a = -3; a < 300; a += 7)
                for (int b = 0; b < 256; b += 5)
                    ASSERT_EQ(ryx_av1_get_relative_dist(&seq, a, b), av1_ref::get_relative_dist(enable, bits, a, b))
                        << enable << " " << bits << " " << a << " " << b;
        }
    // With 7 bits a difference is folded into -64..63: 0 - 127 = -127 becomes 1, and 64 becomes
    // -64.
    const SequenceHeader seq = order_hints(1, 7);
    EXPECT_EQ(ryx_av1_get_relative_dist(&seq, 0, 127), 1); /* wraps past the 7-bit range */
    EXPECT_EQ(ryx_av1_get_relative_dist(&seq, 127, 0), -1);
    EXPECT_EQ(ryx_av1_get_relative_dist(&seq, 64, 0), -64);
    // The true difference does not fit into 32 bits. Modulo 2^32 it is 1, and its low seven bits
    // alone decide the result.
    EXPECT_EQ(ryx_av1_get_relative_dist(&seq, INT32_MIN, INT32_MAX), 1);
}

TEST(CompoundWeights, DistanceWeightsMatchAv1Process) {
    for (int enable = 0; enable < 2; ++enable)
        for (int bits : {3, 5, 7}) {
            const SequenceHeader seq = order_hints(enable, bits);
            // With 3 and 5 bits all combinations are tried. With 7 bits a step of 9 leaves 15
            // values for each of the three hints, 3375 combinations instead of about two million.
            const int            n   = 1 << bits, step = bits == 7 ? 9 : 1;
            for (int cur = 0; cur < n; cur += step)
                for (int h0 = 0; h0 < n; h0 += step)
                    for (int h1 = 0; h1 < n; h1 += step) {
                        const int                      hints[2] = {h0, h1};
                        const av1_ref::DistanceWeights spec     = av1_ref::distance_weights(enable, bits, cur, hints);
                        for (int table = 0; table < 2; ++table) {
                            // Starting from -1 makes an output that was not written differ from
                            // every valid weight.
                            int fwd = -1, bck = -1, flag = -1;
                            ryx_av1_dist_wtd_comp_weights(&seq, cur, h0, h1, 0, table, &fwd, &bck, &flag, 1);
                            ASSERT_EQ(flag, 1);
                            // The second table holds the same pairs with the two weights
                            // exchanged.
                            ASSERT_EQ(fwd, table ? spec.bck_weight : spec.fwd_weight) << cur << " " << h0 << " " << h1;
                            ASSERT_EQ(bck, table ? spec.fwd_weight : spec.bck_weight) << cur << " " << h0 << " " << h1;
                        }
                    }
        }
}

TEST(CompoundWeights, EdgeCases) {
    const SequenceHeader on = order_hints(1, 7), off = order_hints(0, 7);
    // The hints of the current picture and the two references come first, then the switches. The
    // distances are 2 and 2 for 10, 8, 12. Where the flag stays 0 the weights must keep their
    // initial -1.
    const struct {
        const SequenceHeader *seq;
        int                   cur, first, second, compound_idx, table, is_compound;
        int                   flag, fwd, bck; /* -1: not written */
    } cases[] = {
        {&on, 10, 8, 12, 0, 0, 1, 1, 7, 9},    /* equal distances: row 0 */
        {&on, 10, 8, 12, 0, 1, 1, 1, 9, 7},    /* table 1 swaps the pair */
        {&on, 10, 10, 12, 0, 0, 1, 1, 13, 3},  /* d1 = 0 < d0: row 3 */
        {&on, 10, 8, 10, 0, 0, 1, 1, 3, 13},   /* d0 = 0 <= d1 */
        {&on, 10, 10, 10, 0, 0, 1, 1, 3, 13},  /* both 0 */
        {&off, 10, 2, 50, 0, 0, 1, 1, 3, 13},  /* order hints off: both 0 */
        {&on, 30, 10, 80, 0, 0, 1, 1, 11, 5},  /* 50 counts as 31: 62 < 60 fails, 62 < 100 stops at row 1 */
        {&on, 50, 0, 51, 0, 0, 1, 1, 3, 13},   /* 1 and 31: no row stops */
        {&on, 10, 8, 12, 1, 0, 1, 0, -1, -1},  /* compound index set */
        {&on, 10, 8, 12, 0, 0, 0, 0, -1, -1},  /* not compound */
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto &c   = cases[i];
        int         fwd = -1, bck = -1, flag = -1;
        ryx_av1_dist_wtd_comp_weights(c.seq, c.cur, c.first, c.second, c.compound_idx, c.table, &fwd, &bck, &flag,
                                      c.is_compound);
        EXPECT_EQ(flag, c.flag) << i;
        EXPECT_EQ(fwd, c.fwd) << i;
        EXPECT_EQ(bck, c.bck) << i;
        // The weighted average ends with a shift by 4, so a written pair has to add up to 16 to
        // keep the brightness.
        if (c.flag)
            EXPECT_EQ(fwd + bck, 16) << i;
    }
}

/* Positions of the AV1 motion vector scaling over many sizes, positions and
 * vectors, also left of and above the picture, for both subsamplings. */
TEST(ScaleFactorsTest, PositionsMatchMotionVectorScaling) {
    // Current width and height first, then the reference's; the setup call takes the reference
    // first. Several sizes are odd or have ratios that do not divide evenly, which tests the
    // rounding of the factors.
    const int sizes[][4] = {{64, 64, 128, 128}, {130, 66, 259, 131}, {97, 61, 53, 117}, {128, 128, 8, 8},
                            {352, 288, 264, 216}, {1920, 1080, 1280, 720}, {100, 100, 199, 51}};
    for (const auto &s : sizes) {
        ScaleFactors sf;
        ryx_av1_setup_scale_factors(&sf, s[2], s[3], s[0], s[1]);
        ASSERT_TRUE(scale_factors_scaled(&sf));
        for (int sub = 0; sub < 2; ++sub)
            for (int x = 0; x < 70; x += 3)
                for (int mv = -333; mv <= 333; mv += 7) {
                    // The vertical part runs the full range and the horizontal one half of it with
                    // the opposite sign. With x near 0 the positions therefore fall outside the
                    // picture on either axis.
                    const int                  mvs[2] = {mv, -mv / 2};
                    const av1_ref::ScaledStart st =
                        av1_ref::motion_vector_scaling(s[0], s[1], s[2], s[3], sub, sub, x, x / 2, mvs);
                    // The same conversion as in the scaled predictions: sixteenths in, 1/1024 out,
                    // plus half of a sixteenth.
                    ASSERT_EQ(sf.scale_x((x << 4) + ((2 * mvs[1]) >> sub), &sf) + 32, st.start_x)
                        << s[0] << " " << s[2] << " " << x << " " << mv;
                    ASSERT_EQ(sf.scale_y(((x / 2) << 4) + ((2 * mvs[0]) >> sub), &sf) + 32, st.start_y)
                        << s[1] << " " << s[3] << " " << x << " " << mv;
                    ASSERT_EQ(sf.x_step, st.step_x);
                    ASSERT_EQ(sf.y_step, st.step_y);
                }
    }
}

// Used for its address: a position function that still points here was not touched by the setup.
int64_t marker_position(int32_t, const ScaleFactors *) { return -7; }

TEST(ScaleFactorsTest, SetupAndValidity) {
    // Scales have 14 fractional bits, so 16384 means equal size, and the step is the scale divided
    // by 16: 100 over 64 gives 25600 and 1600. The last field is 1 for scaled, 0 for equal sizes
    // and -1 for sizes that are refused.
    const struct {
        int ref_w, ref_h, cur_w, cur_h;
        int x_scale, y_scale, x_step, y_step, scaled;
    } cases[] = {
        {64, 64, 64, 64, 16384, 16384, 1024, 1024, 0},
        {128, 128, 64, 64, 32768, 32768, 2048, 2048, 1},
        {32, 32, 64, 64, 8192, 8192, 512, 512, 1},
        {128, 64, 64, 64, 32768, 16384, 2048, 1024, 1},
        {4, 4, 64, 64, 1024, 1024, 64, 64, 1},   /* exactly sixteen times smaller */
        {100, 75, 64, 48, 25600, 25600, 1600, 1600, 1},
        {65, 64, 64, 64, 16640, 16384, 1040, 1024, 1},
        {129, 64, 64, 64, -1, -1, 111, 222, -1}, /* one sample wider than twice */
        {64, 129, 64, 64, -1, -1, 111, 222, -1},
        {3, 64, 64, 64, -1, -1, 111, 222, -1},   /* more than sixteen times smaller */
        {64, 3, 64, 64, -1, -1, 111, 222, -1},
    };
    for (const auto &c : cases) {
        // Recognizable values show what a refused size leaves alone: both scales become -1, while
        // the steps 111 and 222 and the position functions stay as they were.
        ScaleFactors sf = {5, 6, 111, 222, marker_position, marker_position};
        ryx_av1_setup_scale_factors(&sf, c.ref_w, c.ref_h, c.cur_w, c.cur_h);
        const std::string what = std::to_string(c.ref_w) + "x" + std::to_string(c.ref_h);
        EXPECT_EQ(sf.x_scale_q14, c.x_scale) << what;
        EXPECT_EQ(sf.y_scale_q14, c.y_scale) << what;
        EXPECT_EQ(sf.x_step, c.x_step) << what;
        EXPECT_EQ(sf.y_step, c.y_step) << what;
        EXPECT_EQ(scale_factors_valid(&sf), c.scaled >= 0) << what;
        EXPECT_EQ(scale_factors_scaled(&sf), c.scaled == 1) << what;
        // Scaling in one direction switches both functions: 128x64 for a 64x64 picture uses
        // scaled_position_y although its vertical scale is 16384.
        const ScalePositionFn fx = c.scaled < 0 ? marker_position : c.scaled ? scaled_position_x : unscaled_position;
        const ScalePositionFn fy = c.scaled < 0 ? marker_position : c.scaled ? scaled_position_y : unscaled_position;
        EXPECT_EQ(sf.scale_x, fx) << what;
        EXPECT_EQ(sf.scale_y, fy) << what;
    }
    ScaleFactors identity;
    ryx_av1_setup_scale_factors(&identity, 64, 64, 64, 64);
    // A position of 5 sixteenths is 5 * 64 = 320 in 1/1024 of a sample.
    EXPECT_EQ(unscaled_position(5, &identity), 320);
    // At equal sizes the scaled function has to agree with the unscaled one, for negative
    // positions too, without a rounding error.
    for (int v : {-1000, -17, 0, 5, 12345}) EXPECT_EQ(scaled_position_x(v, &identity), (int64_t)v * 64) << v;
    EXPECT_FALSE(step_is_scaled(1024, 1024));
    // A single step other than 1024 is enough.
    EXPECT_TRUE(step_is_scaled(1024, 1023));
    SubpelPosition p = {2048, 1024, 960, -64};
    // Converts steps and fractions in place from 1/1024 to sixteenths by dividing by 64: 2048
    // becomes 32, 960 becomes 15, and the negative -64 becomes -1.
    subpel_to_q4(&p);
    EXPECT_EQ(p.x_step, 32);
    EXPECT_EQ(p.y_step, 16);
    EXPECT_EQ(p.subpel_x, 15);
    EXPECT_EQ(p.subpel_y, -1);
}

} // namespace
