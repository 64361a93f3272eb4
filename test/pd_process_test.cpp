#include <algorithm>
#include <map>
#include <vector>

#include "pd_pipeline_fixture.h"
#include "pd_ref_sets.h"

using namespace pd_test;

namespace {

// Decode order of a mini-GOP from the hierarchy: the last picture, then
// depth-first the middle of each half (7, 3, 1, 0, 2, 5, 4, 6 for 8); a
// picture's layer is its depth.
void hierarchy(uint32_t first, uint32_t last, uint32_t layer, std::vector<uint32_t> &order,
               std::vector<uint32_t> &layers) {
    if (first >= last)
        return;
    const uint32_t mid = (first + last) / 2;
    order.push_back(mid);
    layers[mid] = layer;
    hierarchy(first, mid, layer + 1, order, layers);
    hierarchy(mid + 1, last, layer + 1, order, layers);
}

std::vector<uint64_t> numbers(const std::vector<Coded> &c) {
    std::vector<uint64_t> n;
    for (const Coded &p : c) n.push_back(p.number);
    return n;
}

// Pictures leave in decode order: their decode orders count up.
void expect_decode_order_counts_up(const std::vector<Coded> &c) {
    for (size_t i = 1; i < c.size(); ++i) EXPECT_LT(c[i - 1].decode_order, c[i].decode_order) << "at " << i;
}

TEST_F(PdPipelineTest, PicturesArrivingOutOfOrderAreTakenInDisplayOrder) {
    std::vector<std::vector<Coded>> runs;
    for (const std::vector<uint32_t> &arrival : {std::vector<uint32_t>{0, 1, 2}, std::vector<uint32_t>{2, 0, 1}}) {
        start();
        for (int i = 0; i < 3; ++i) send_picture();
        send_eos();
        std::vector<PictureParentControlSet *> pics;
        for (int i = 0; i < 3; ++i) {
            pics.push_back(take());
            ASSERT_NE(pics.back(), nullptr);
        }
        for (uint32_t k : arrival) analyse_and_post(pics[k]);
        ASSERT_TRUE(wait_coded(3));
        runs.push_back(coded());
        EXPECT_TRUE(errors().empty());
        stop();
        coded_.clear();
    }
    // Picture 0 (IDR) first, then the pair 1-2 with its base picture 2 first.
    EXPECT_EQ(numbers(runs[1]), (std::vector<uint64_t>{0, 2, 1}));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[1][i].number, runs[0][i].number);
        EXPECT_EQ(runs[1][i].decode_order, runs[0][i].decode_order);
        EXPECT_EQ(runs[1][i].layer, runs[0][i].layer);
    }
    expect_decode_order_counts_up(runs[1]);
    EXPECT_EQ(runs[1][0].idr, 1);
    EXPECT_EQ(runs[1][1].layer, 0u);
    EXPECT_EQ(runs[1][2].layer, 1u);
}

// Random access for levels 2 to 5 (the configurations accepted): after the IDR, a full mini-GOP comes in
// the hierarchy's decode order with the hierarchy's layers.
TEST_F(PdPipelineTest, RandomAccessMiniGopsFollowTheHierarchy) {
    for (uint32_t levels = 2; levels <= 5; ++levels) {
        start([&](UdRyxAv1EncConfiguration &c) {
            c.rate_control_mode   = 0;
            c.hierarchical_levels = levels;
            c.intra_period_length = -1;
        });
        const uint32_t g = 1u << levels;
        encode(1 + 2 * g);
        ASSERT_TRUE(wait_coded(1 + 2 * g)) << "levels " << levels;
        const std::vector<Coded> c = coded();
        EXPECT_TRUE(errors().empty());
        expect_decode_order_counts_up(c);
        std::vector<uint32_t> order{g - 1}, layers(g, 0);
        hierarchy(0, g - 1, 1, order, layers);
        EXPECT_EQ(c[0].number, 0u);
        EXPECT_EQ(c[0].idr, 1);
        // Two full mini-GOPs: 1 .. g, then g + 1 .. 2g.
        for (uint32_t m = 0; m < 2; ++m)
            for (uint32_t k = 0; k < g; ++k) {
                const Coded &p = c[1 + m * g + k];
                EXPECT_EQ(p.number, 1 + m * g + order[k]) << "levels " << levels << " mini-GOP " << m << " at " << k;
                EXPECT_EQ(p.layer, layers[order[k]]) << "levels " << levels << " picture " << p.number;
                EXPECT_EQ(p.mini_gop_length, g);
            }
        stop();
        coded_.clear();
    }
}

TEST_F(PdPipelineTest, LowDelayCodesInDisplayOrder) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure      = 1;
        c.hierarchical_levels = 3;
    });
    encode(12);
    ASSERT_TRUE(wait_coded(12));
    const std::vector<Coded> c = coded();
    for (uint64_t i = 0; i < 12; ++i) {
        EXPECT_EQ(c[i].number, i);
        EXPECT_EQ(c[i].decode_order, i);
        EXPECT_EQ(c[i].show_frame, 1);
    }
    EXPECT_TRUE(errors().empty());
}

// 11 pictures then the end of the stream with 4 levels: picture 0, then
// mini-GOPs 1-8, 9-10 and 11 in display order inside the short ones.
TEST_F(PdPipelineTest, EndOfStreamCutsShortMiniGops) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 3;
        c.intra_period_length = -1;
    });
    encode(12);
    ASSERT_TRUE(wait_coded(12));
    const std::vector<Coded> c = coded();
    // The full mini-GOP of 8 in hierarchy order, then the pair 9-10 (base first), then 11 alone.
    EXPECT_EQ(numbers(c), (std::vector<uint64_t>{0, 8, 4, 2, 1, 3, 6, 5, 7, 10, 9, 11}));
    expect_decode_order_counts_up(c);
}

} // namespace
