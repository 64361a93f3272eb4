/*
 * Palette helpers: the AVX2 k-means and nearest-centroid kernels against
 * their scalar kernels on constant and random buffers (compared whole, so
 * a kernel writing past what the scalar kernel writes fails), the
 * nearest-centroid property of the scalar k-means on clustered data, and
 * the colour counters against a sorted count; plus the harness rows.
 */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "base/threads.h"
#include "gtest/gtest.h"
#include "kernels/palette_table.h"
#include "kernels/simd_suite.h"
#include "lookahead/picture_analysis.h"
#include "mode_decision/palette_search.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

RYX_SIMD_SUITE(PaletteClustering, AVX2, palette_table);

// VAL_MAX is a byte pattern, not a large sample: FillBuffers sets every byte to 0xFF, so a sample
// or centroid reads as -1 and an index as 255.
typedef enum { VAL_ZERO, VAL_MAX, VAL_RANDOM } TestPattern;

using KMeansFunc  = void (*)(const int *data, int *centroids, uint8_t *indices, int n, int k, int max_itr);
using IndicesFunc = void (*)(const int *data, const int *centroids, uint8_t *indices, int n, int k);
using DimPair     = std::tuple<int, int>;

// Iteration cap for every k-means call in this file. The index kernels take no such argument, and
// the harness rows pass PALETTE_KMEANS_MAX_ITERATIONS instead.
constexpr int kMaxItr = 50;

// One driver for two kernel signatures: F is the function pointer type, and only call() depends on
// it. The parameter holds the fill pattern, two dimensions of which only the product matters, and
// a (scalar, AVX2) pair. Each kernel of the pair works on its own ref_ or tst_ buffers, filled
// alike, while data_ is shared.
template <class F>
class Av1KMeansDim : public ::testing::WithParamInterface<std::tuple<TestPattern, DimPair, std::tuple<F, F>>>,
                     public ::testing::Test {
  protected:
    Av1KMeansDim()
        : int_rand_(new RYXRandom(-16383, 16383))
        , byte_rand_(new RYXRandom(0, 255))
        , ref_centroids_(new int[kCentroidCapacity])
        , tst_centroids_(new int[kCentroidCapacity])
        , ref_indices_(new uint8_t[kIndexCapacity])
        , tst_indices_(new uint8_t[kIndexCapacity]) {
        const auto &param = this->GetParam();
        pattern_          = std::get<0>(param);
        dim_a_            = std::get<0>(std::get<1>(param));
        dim_b_            = std::get<1>(std::get<1>(param));
        ref_func_         = std::get<0>(std::get<2>(param));
        tst_func_         = std::get<1>(std::get<2>(param));
        n_                = dim_a_ * dim_b_;
        // Two ints a point, so one allocation serves the one- and two-coordinate kernels. n_ has
        // to be set before this line.
        data_.reset(new int[2 * n_]);
    }

    void SetUp() override {
        // Skipping in SetUp keeps gtest from entering the test body, so no AVX2 instruction is
        // reached on a processor without them.
        if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
            GTEST_SKIP() << "the processor lacks AVX2";
    }

    // Puts both sides in the same state before a run. CompareOutputs looks at whole buffers, so
    // bytes that no kernel writes must already agree or the comparison would fail without a kernel
    // being wrong.
    void FillBuffers() {
        if (pattern_ == VAL_RANDOM) {
            for (int i = 0; i < 2 * n_; ++i) data_[i] = int_rand_->random();
            // The chained assignment gives one draw to both copies; two separate draws would start
            // the kernels from different centroids.
            for (int i = 0; i < kCentroidCapacity; ++i) ref_centroids_[i] = tst_centroids_[i] = int_rand_->random();
            // The index bytes only show what a kernel leaves alone: drawn
            // once, restored for every run.
            if (!index_fill_) {
                index_fill_.reset(new uint8_t[kIndexCapacity]);
                for (int i = 0; i < kIndexCapacity; ++i) index_fill_[i] = (uint8_t)byte_rand_->random();
            }
            // Overwrites the indices of the previous run. A point that a kernel skips then holds a
            // byte from 0 to 255, which seldom happens to be its right index, instead of a
            // plausible index left from before.
            memcpy(ref_indices_.get(), index_fill_.get(), kIndexCapacity);
            memcpy(tst_indices_.get(), index_fill_.get(), kIndexCapacity);
            return;
        }
        // With a constant fill all points and centroids coincide and every distance is zero, so
        // the two kernels must also settle ties in the same way.
        const int byte = pattern_ == VAL_ZERO ? 0 : 0xFF;
        memset(data_.get(), byte, sizeof(int) * 2 * n_);
        memset(ref_centroids_.get(), byte, sizeof(int) * kCentroidCapacity);
        memset(tst_centroids_.get(), byte, sizeof(int) * kCentroidCapacity);
        memset(ref_indices_.get(), byte, kIndexCapacity);
        memset(tst_indices_.get(), byte, kIndexCapacity);
    }

    // ASSERT_EQ returns from this helper only. The loops in RunCheckOutput carry on after a
    // mismatch, so one broken kernel can report many failures.
    void CompareOutputs() {
        ASSERT_EQ(0, memcmp(ref_centroids_.get(), tst_centroids_.get(), sizeof(int) * kCentroidCapacity))
            << "Compare Centroids array error";
        ASSERT_EQ(0, memcmp(ref_indices_.get(), tst_indices_.get(), kIndexCapacity)) << "Compare indices array error";
    }

    // Defined only by the two specialisations below; another kernel signature needs one of its
    // own.
    void call(F f, int *centroids, uint8_t *indices, int k);

    void RunCheckOutput() {
        // 100 random runs of small blocks, fewer of large ones: the scalar
        // kernels dominate the time.
        const int iterations = pattern_ != VAL_RANDOM ? 1 : std::max(4, 100 * 256 / std::max(n_, 256));
        for (int k = 2; k <= 8; ++k)
            for (int it = 0; it < iterations; ++it) {
                // Needed before each pair of calls, not once a test: k-means writes its result
                // over the starting centroids, so the next k would otherwise start from the last
                // one's output.
                FillBuffers();
                call(ref_func_, ref_centroids_.get(), ref_indices_.get(), k);
                call(tst_func_, tst_centroids_.get(), tst_indices_.get(), k);
                CompareOutputs();
            }
    }

    // Times the scalar loop, then the same loop with the AVX2 kernel. The buffers are filled once,
    // so after the first call k-means starts from the centroids the call before left. Both sides
    // go through the same sequence, which is why the final comparison still holds.
    void RunSpeedTest() {
        // Keeps the work about equal across sizes: 16 points give 200000 / 2 = 100000 loops, 16384
        // points give 200000 / 2048 = 97. n_ must be at least 8, or the divisor becomes zero; the
        // smallest pair in the lists is 4x4.
        const int loops = 200000 / (n_ >> 3);
        FillBuffers();
        int64_t s0, u0, s1, u1, s2, u2;
        get_time(&s0, &u0);
        for (int i = 0; i < loops; ++i)
            for (int k = 2; k <= 8; ++k) call(ref_func_, ref_centroids_.get(), ref_indices_.get(), k);
        get_time(&s1, &u1);
        for (int i = 0; i < loops; ++i)
            for (int k = 2; k <= 8; ++k) call(tst_func_, tst_centroids_.get(), tst_indices_.get(), k);
        get_time(&s2, &u2);
        CompareOutputs();
        // Scalar time over AVX2 time, so a figure above 1 means that the AVX2 kernel is faster.
        printf("    speedup %5.2fx\n", compute_elapsed_ms(s0, u0, s1, u1) / compute_elapsed_ms(s1, u1, s2, u2));
    }

    // Eight centroids of two coordinates take 16 ints; the other half shows writes past the end.
    static constexpr int       kCentroidCapacity = 32;
    // Twice the largest point count, 128 * 128 = 16384, so at least half of the buffer lies beyond
    // the indices in use.
    static constexpr int       kIndexCapacity    = 32768;
    std::unique_ptr<RYXRandom> int_rand_, byte_rand_;
    F                          ref_func_, tst_func_;
    std::unique_ptr<int[]>     data_, ref_centroids_, tst_centroids_;
    // index_fill_ stays null until the first random fill, and the constant patterns never allocate
    // it.
    std::unique_ptr<uint8_t[]> ref_indices_, tst_indices_, index_fill_;
    TestPattern                pattern_;
    int                        dim_a_, dim_b_, n_;
};

// The specialisations must stand ahead of the tests that use them, since C++ requires an explicit
// specialisation to be declared before its first use.
template <> void Av1KMeansDim<KMeansFunc>::call(KMeansFunc f, int *centroids, uint8_t *indices, int k) {
    f(data_.get(), centroids, indices, n_, k, kMaxItr);
}
template <> void Av1KMeansDim<IndicesFunc>::call(IndicesFunc f, int *centroids, uint8_t *indices, int k) {
    f(data_.get(), centroids, indices, n_, k);
}

using Av1KMeansDimTest        = Av1KMeansDim<KMeansFunc>;
using Av1KMeansIndicesDimTest = Av1KMeansDim<IndicesFunc>;
// gtest reports a TEST_P suite without an instantiation as a failure; this exempts the suite
// should its instantiation be left out.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Av1KMeansDimTest);

TEST_P(Av1KMeansDimTest, RunCheckOutput) { RunCheckOutput(); }
// The DISABLED_ prefix keeps the timing out of normal runs; --gtest_also_run_disabled_tests turns
// it on.
TEST_P(Av1KMeansDimTest, DISABLED_speed) { RunSpeedTest(); }
TEST_P(Av1KMeansIndicesDimTest, RunCheckOutput) { RunCheckOutput(); }
TEST_P(Av1KMeansIndicesDimTest, DISABLED_speed) { RunSpeedTest(); }

const TestPattern kPatterns[] = {VAL_ZERO, VAL_MAX, VAL_RANDOM};
// Up to 16384 points: past 4096 (the largest palette block) the scalar
// k-means once overran its copy of the indices.
const DimPair kKMeansDims[] = {{4, 4},   {4, 8},   {8, 8},   {8, 16},  {8, 32},  {16, 4},   {16, 16},  {16, 32},
                               {32, 8},  {32, 32}, {32, 64}, {64, 16}, {64, 64}, {64, 128}, {128, 128}};
// Only the product reaches the kernels: 8x32, 16x16 and 32x8 all run 256 points.
const DimPair kIndicesDims[] = {{4, 4},   {4, 8},   {8, 8},   {8, 16},  {8, 32},  {16, 4},   {16, 16},  {16, 32},
                                {32, 8},  {32, 32}, {32, 64}, {64, 16}, {64, 64}, {64, 128}, {128, 128}};
// The scalar kernel comes first in each pair, because the constructor takes element 0 as the
// reference.
const std::tuple<KMeansFunc, KMeansFunc> kKMeansFuncs[] = {
    std::make_tuple(ryx_av1_k_means_dim1_c, ryx_av1_k_means_dim1_avx2),
    std::make_tuple(ryx_av1_k_means_dim2_c, ryx_av1_k_means_dim2_avx2)};
const std::tuple<IndicesFunc, IndicesFunc> kIndicesFuncs[] = {
    std::make_tuple(ryx_av1_calc_indices_dim1_c, ryx_av1_calc_indices_dim1_avx2),
    std::make_tuple(ryx_av1_calc_indices_dim2_c, ryx_av1_calc_indices_dim2_avx2)};

// 3 patterns, 15 sizes and 2 kernel pairs make 90 instances of each test.
INSTANTIATE_TEST_SUITE_P(AVX2, Av1KMeansDimTest,
                         ::testing::Combine(::testing::ValuesIn(kPatterns), ::testing::ValuesIn(kKMeansDims),
                                            ::testing::ValuesIn(kKMeansFuncs)));
INSTANTIATE_TEST_SUITE_P(AVX2, Av1KMeansIndicesDimTest,
                         ::testing::Combine(::testing::ValuesIn(kPatterns), ::testing::ValuesIn(kIndicesDims),
                                            ::testing::ValuesIn(kIndicesFuncs)));

// The scalar k-means on 4096 samples of a random palette of 2 to 64
// colours, with at most the parameter's centroids: every sample's centroid
// is one of the nearest. 100 palettes a test (the palette clustering unit
// tests run more of the same draws).
class KMeansTest : public ::testing::TestWithParam<int> {
  protected:
    // 8192 ints hold 4096 points of two coordinates; the one-coordinate tests use the first half.
    KMeansTest() : data_(new int[8192]), max_colors_(GetParam()), value_rand_(0, 255), count_rand_(2, 64) {}

    // Returns the number of distinct colours in the block, which can be less than m: palette
    // entries are drawn independently and may repeat, and an entry may never be picked.
    int MakeClusteredData1D(int m) {
        memset(data_.get(), 0, sizeof(int) * 4096);
        std::vector<int>     palette(m);
        std::vector<uint8_t> block(4096);
        std::vector<int32_t> hist(256, 0);
        for (int &p : palette) p = value_rand_.random();
        // Stores the sample as an int for k-means and as a byte for the colour counter. The cast
        // loses nothing, as the palette stays within 0 to 255.
        for (int i = 0; i < 4096; ++i) block[i] = (uint8_t)(data_[i] = palette[value_rand_.random() % m]);
        return count_colors_lbd(block.data(), 64, 64, 64, hist.data());
    }

    // Packs both coordinates of a colour into one int, so that counting distinct points becomes
    // counting distinct ints. The pair (3, 7) is 3 * 256 + 7 = 775, and 775 >> 8 = 3 and 775 & 255
    // = 7 give it back.
    int MakeClusteredData2D(int m) {
        memset(data_.get(), 0, sizeof(int) * 8192);
        std::vector<int> palette(m), points(4096);
        for (int &p : palette) {
            // Drawn in a statement of its own because C++ leaves the order of two calls within one
            // sum open, and the coordinates could then swap between compilers.
            const int hi = value_rand_.random();
            p            = hi * 256 + value_rand_.random();
        }
        for (int i = 0; i < 4096; ++i) {
            const int p     = palette[value_rand_.random() % m];
            data_[2 * i]     = p >> 8;
            data_[2 * i + 1] = p & 255;
            points[i]        = p;
        }
        // std::unique drops only neighbouring repeats, so the points must be sorted first.
        std::sort(points.begin(), points.end());
        return (int)(std::unique(points.begin(), points.end()) - points.begin());
    }

    // With coordinates from 0 to 255 the sum is at most 2 * 255 * 255 = 130050, well inside an
    // int32_t. Equal sums give equal roots, so ties stay exact.
    template <int D> static double distance(const int *p, const int *c) {
        int32_t sq = 0;
        for (int d = 0; d < D; ++d) sq += (p[d] - c[d]) * (p[d] - c[d]);
        return sqrt((double)sq);
    }

    // Accepts any nearest centroid, not a particular one: for a sample of 10 and centroids 8 and
    // 12, either index passes. Each index is used to address centroids before anything checks it,
    // so it must lie within that array.
    template <int D> void CheckNearest(const int *centroids, const uint8_t *indices, int k) {
        for (int i = 0; i < 4096; ++i) {
            const int   *p         = data_.get() + D * i;
            const double min_delta = distance<D>(p, centroids + D * indices[i]);
            for (int j = 0; j < k; ++j) {
                const double delta = distance<D>(p, centroids + D * j);
                ASSERT_GE(delta, min_delta) << "index error at " << i << ", value is " << p[0]
                                            << ", distance to centroid( " << centroids[D * indices[i]]
                                            << ") is greater than to " << centroids[D * j];
            }
        }
    }

    // The index map is zeroed once and kept across the palettes.
    template <int D> void CheckPalettes(KMeansFunc k_means) {
        std::vector<uint8_t> indices(4096 * D, 0);
        for (int it = 0; it < kPalettes; ++it) {
            const int m = count_rand_.random();
            // Never asks for more centroids than there are distinct colours. 38 colours with a
            // limit of 5 give k = 5; a palette that drew one colour twice gives k = 1.
            const int k = std::min(D == 1 ? MakeClusteredData1D(m) : MakeClusteredData2D(m), max_colors_);
            // All centroids start at the origin for each palette, so k-means gets no useful
            // starting guess. Eight entries are enough, as the largest parameter is 7.
            int       centroids[8 * D] = {};
            k_means(data_.get(), centroids, indices.data(), 4096, k, kMaxItr);
            CheckNearest<D>(centroids, indices.data(), k);
        }
    }

    static constexpr int   kPalettes = 100;
    std::unique_ptr<int[]> data_;
    int                    max_colors_;
    RYXRandom              value_rand_, count_rand_;
};

TEST_P(KMeansTest, CheckOutput) { CheckPalettes<1>(ryx_av1_k_means_dim1_c); }
TEST_P(KMeansTest, CheckOutput2D) { CheckPalettes<2>(ryx_av1_k_means_dim2_c); }

// The end of Range is exclusive, so the limits run from 2 to 7.
INSTANTIATE_TEST_SUITE_P(PalleteMode, KMeansTest, ::testing::Range(2, 8));

// The colour counters against the distinct values of a sorted copy.
template <class T> class ColorCountTest : public ::testing::Test {
  protected:
    // A fatal assertion cannot be used in a constructor, so RunColorCount checks this allocation.
    ColorCountTest() : rnd_(0, 65535), samples_(static_cast<T *>(aligned_test_memalign(32, 64 * 64 * sizeof(T)))) {}
    ~ColorCountTest() override {
        if (samples_)
            aligned_test_free(samples_);
        samples_ = nullptr;
    }

    // Runs the counter under test on samples_, with hist_ as its histogram. It may be called only
    // from RunColorCount, which owns hist_.
    virtual int count_color() = 0;

    // bd_ must be set before the call, since it fixes both the sample range and the histogram
    // size: 10 bits give 1024 bins, or 4096 bytes with 4-byte ints. hist_ exists only while this
    // runs.
    void RunColorCount(int iterations) {
        ASSERT_NE(samples_, nullptr);
        hist_ = static_cast<int *>(aligned_test_memalign(32, sizeof(int) << bd_));
        ASSERT_NE(hist_, nullptr);
        for (int i = 0; i < iterations; ++i) {
            memset(samples_, 0, 64 * 64 * sizeof(T));
            ref_.clear();
            for (int s = 0; s < 64 * 64; ++s) {
                // Keeps the low bd_ bits: at 10 bits the mask is 1023, so 1024 becomes 0 and 65535
                // becomes 1023. No sample can then index past the histogram.
                const int v = rnd_.random() & ((1 << bd_) - 1);
                samples_[s] = (T)v;
                ref_.push_back(v);
            }
            std::sort(ref_.begin(), ref_.end());
            ref_.erase(std::unique(ref_.begin(), ref_.end()), ref_.end());
            const int count = count_color();
            if (count != (int)ref_.size()) {
                // FAIL returns at once and the destructor frees only samples_, so the histogram
                // has to be released here.
                aligned_test_free(hist_);
                hist_ = nullptr;
                FAIL() << "color count failed at: " << i << ": " << count << " against " << ref_.size();
            }
        }
        aligned_test_free(hist_);
        hist_ = nullptr;
    }

    RYXRandom        rnd_;
    T               *samples_;
    uint8_t          bd_ = 8;
    std::vector<int> ref_;
    int             *hist_ = nullptr;
};

// 200 blocks a depth: the colour count unit tests run more of the same.
constexpr int kColorRuns = 200;

class ColorCountLbdTest : public ColorCountTest<uint8_t> {
  protected:
    int count_color() override {
        // hist_ is reused for every block, so it is cleared to keep the bins of the last block out
        // of this count.
        memset(hist_, 0, sizeof(int) << bd_);
        return count_colors_lbd(samples_, 64, 64, 64, hist_);
    }
};

class ColorCountHbdTest : public ColorCountTest<uint16_t> {
  protected:
    int count_color() override {
        memset(hist_, 0, sizeof(int) << bd_);
        return count_colors_hbd(samples_, 64, 64, 64, bd_, hist_);
    }
};

TEST_F(ColorCountLbdTest, MatchTest) { RunColorCount(kColorRuns); }

// 8-bit values in 16-bit storage: the smallest histogram the high bit depth counter gets here.
TEST_F(ColorCountHbdTest, MatchTest8Bit) {
    bd_ = 8;
    RunColorCount(kColorRuns);
}
TEST_F(ColorCountHbdTest, MatchTest10Bit) {
    bd_ = 10;
    RunColorCount(kColorRuns);
}
// 4096 samples spread over 4096 possible values leave roughly a third of the values unused, so the
// count varies from block to block. At 8 bits nearly every block holds all 256 colours.
TEST_F(ColorCountHbdTest, MatchTest12Bit) {
    bd_ = 12;
    RunColorCount(kColorRuns);
}

} // namespace
