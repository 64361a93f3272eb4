/* The palette search's clustering and colour counts: after the scalar
 * k-means on data drawn from a small random palette, every sample's centroid
 * is at least as near as any other (one and two dimensions, 2 to 7
 * centroids); the colour counters give the number of distinct values of
 * random 64x64 blocks at 8, 10 and 12 bits. */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"
#include "lookahead/picture_analysis.h"
#include "mode_decision/palette_search.h"
#include "support/test_buffer_utils.h"

namespace {

// The test parameter caps the number of centroids. Each clustered_ helper overwrites data_ and
// returns how many distinct values it really drew, and the tests lower the centroid count to that
// number before they run the k-means over the same data_.
class KMeansNearest : public ::testing::TestWithParam<int> {
  protected:
    const int             max_colors_ = GetParam();
    // Holds 4096 interleaved coordinate pairs; one-dimensional data fills just the first 4096
    // entries.
    std::vector<int32_t>  data_       = std::vector<int32_t>(8192, 0);
    RYXRandom             value_rand_{0, 255};
    RYXRandom             count_rand_{2, 64};

    /* 4096 samples from a palette of m values; returns how many distinct
     * values were drawn. */
    int clustered_1d(int m) {
        std::vector<int> palette((size_t)m);
        for (int &v : palette) v = value_rand_.random();
        std::vector<uint8_t> block(4096);
        for (int i = 0; i < 4096; ++i) {
            // Palette entries may coincide or never be drawn, so the distinct count can be below
            // m.
            const int v = palette[(size_t)(value_rand_.random() % m)];
            data_[(size_t)i] = v;
            // The 8-bit copy exists for the colour counter, which reads bytes, while the k-means
            // reads 32-bit samples.
            block[(size_t)i] = (uint8_t)v;
        }
        std::vector<int32_t> hist(256);
        return count_colors_lbd(block.data(), 64, 64, 64, hist.data());
    }
    /* 4096 two-dimensional points from a palette of m points. */
    int clustered_2d(int m) {
        std::vector<int> palette((size_t)m);
        for (int &v : palette) {
            // Taking the high part in its own statement fixes the order of the two random draws.
            // The point (3, 10) packs to 3 * 256 + 10 = 778, and 778 >> 8 = 3 and 778 & 255 = 10
            // recover it.
            const int hi = value_rand_.random();
            v            = hi * 256 + value_rand_.random();
        }
        std::vector<int> used;
        for (int i = 0; i < 4096; ++i) {
            const int p          = palette[(size_t)(value_rand_.random() % m)];
            data_[2 * (size_t)i]     = p >> 8;
            data_[2 * (size_t)i + 1] = p & 255;
            used.push_back(p);
        }
        // std::unique drops only adjacent repeats, so the points are sorted first: 5, 3, 5 becomes
        // 3, 5, 5 and counts as 2.
        std::sort(used.begin(), used.end());
        return (int)(std::unique(used.begin(), used.end()) - used.begin());
    }
};

TEST_P(KMeansNearest, OneDimension) {
    std::vector<uint8_t> indices(4096, 0);
    for (int it = 0; it < 1000; ++it) {
        // Never ask for more centroids than there are distinct values: 5 values under a cap of 7
        // give k = 5.
        const int k = std::min(clustered_1d(count_rand_.random()), max_colors_);
        int32_t   centroids[8] = {0};
        ryx_av1_k_means_dim1_c(data_.data(), centroids, indices.data(), 4096, k, 50);
        for (int i = 0; i < 4096; ++i) {
            // Checked first because the index is used to read centroids just below.
            ASSERT_LT(indices[(size_t)i], k);
            const int min_delta = abs(data_[(size_t)i] - centroids[indices[(size_t)i]]);
            // The loop also meets the assigned centroid itself, and ties pass, so any of several
            // equally near centroids is accepted.
            for (int j = 0; j < k; ++j)
                ASSERT_GE(abs(data_[(size_t)i] - centroids[j]), min_delta)
                    << "iteration " << it << " index " << i << ", value " << data_[(size_t)i] << ", centroid "
                    << centroids[indices[(size_t)i]] << " farther than " << centroids[j];
        }
    }
}

TEST_P(KMeansNearest, TwoDimensions) {
    std::vector<uint8_t> indices(8192, 0);
    for (int it = 0; it < 1000; ++it) {
        const int k             = std::min(clustered_2d(count_rand_.random()), max_colors_);
        // Two coordinates per centroid: at most 7 centroids use 14 entries.
        int32_t   centroids[16] = {0};
        ryx_av1_k_means_dim2_c(data_.data(), centroids, indices.data(), 4096, k, 50);
        // Equal squared sums give the same root, so ties compare exactly without a tolerance.
        // Coordinate differences of 255 sum to 130050, well within int.
        auto dist = [&](int i, int c) {
            const int dx = data_[2 * (size_t)i] - centroids[2 * c], dy = data_[2 * (size_t)i + 1] - centroids[2 * c + 1];
            return sqrt((double)(dx * dx + dy * dy));
        };
        for (int i = 0; i < 4096; ++i) {
            ASSERT_LT(indices[(size_t)i], k);
            const double min_delta = dist(i, indices[(size_t)i]);
            for (int j = 0; j < k; ++j)
                ASSERT_GE(dist(i, j), min_delta) << "iteration " << it << " index " << i << " centroid " << j;
        }
    }
}

// The upper bound of Range is exclusive, so the caps run from 2 to 7.
INSTANTIATE_TEST_SUITE_P(Palette, KMeansNearest, ::testing::Range(2, 8));

TEST(ColourCount, DistinctValuesOfRandomBlocksAtEachDepth) {
    RYXRandom rnd(0, 65535);
    for (int bd : {8, 10, 12}) {
        SCOPED_TRACE(testing::Message() << bd << " bits");
        // One bin per possible sample value: 256, 1024 or 4096.
        std::vector<int32_t>  hist((size_t)1 << bd);
        std::vector<uint16_t> samples(64 * 64);
        std::vector<uint8_t>  bytes(64 * 64);
        for (int it = 0; it < 1000; ++it) {
            std::vector<int> ref;
            for (size_t i = 0; i < samples.size(); ++i) {
                samples[i] = (uint16_t)(rnd.random() & ((1 << bd) - 1));
                // Above 8 bits this keeps just the low byte, so the byte block is compared only
                // when bd is 8.
                bytes[i]   = (uint8_t)samples[i];
                ref.push_back(samples[i]);
            }
            std::sort(ref.begin(), ref.end());
            const int distinct = (int)(std::unique(ref.begin(), ref.end()) - ref.begin());
            ASSERT_EQ(count_colors_hbd(samples.data(), 64, 64, 64, bd, hist.data()), distinct) << "iteration " << it;
            if (bd == 8)
                ASSERT_EQ(count_colors_lbd(bytes.data(), 64, 64, 64, hist.data()), distinct) << "iteration " << it;
        }
        // The histogram holds every sample once.
        int64_t total = 0;
        // The histogram is reused by all 1000 iterations without being cleared here, so a total of
        // 4096 also shows that the counters reset it on each call.
        for (int32_t c : hist) total += c;
        EXPECT_EQ(total, 4096);
    }
}

} // namespace
