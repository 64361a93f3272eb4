/*
 * Checks the coding-order tables of the lookahead: for each display position in a mini-GOP, which
 * temporal layer the picture belongs to and when it is coded. The fixture tests build a whole
 * group and look structures up by prediction type and level count, first against literal tables
 * and then against properties of the binary tree. The remaining tests build templates, single
 * structures and groups directly, so that they can inspect what the destructors leave behind and
 * what a failed allocation does. An object's constructor has to run before its destructor pointer
 * can be called.
 */
#include <vector>

#include "RyxAv1ErrorCodes.h"
#include "gtest/gtest.h"
#include "lookahead/pred_structure.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

// A fatal failure in SetUp skips the test body but not TearDown, so the group's destructor must be
// callable even after a failed constructor.
class PredStructureTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(prediction_structure_group_ctor(&group_), UD_ErrorNone); }
    void TearDown() override { group_.destructor(&group_); }

    PredictionStructureGroup group_{};
};

struct Pair {
    uint32_t layer, order;
};

// A count mismatch returns from this helper before the loop can index past the shorter list, but
// the calling test carries on.
void expect_entries(const PredictionStructure *ps, const std::vector<Pair> &want) {
    ASSERT_EQ(ps->entry_count, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(ps->entries[i]->temporal_layer_index, want[i].layer) << "position " << i;
        EXPECT_EQ(ps->entries[i]->decode_order, want[i].order) << "position " << i;
    }
}

TEST_F(PredStructureTest, ThreeLevelRandomAccessExample) {
    expect_entries(get_prediction_structure(&group_, 2, 3),
                   {{0, 0}, {3, 3}, {2, 2}, {3, 4}, {1, 1}, {3, 6}, {2, 5}, {3, 7}});
}

TEST_F(PredStructureTest, FourLevelLookups) {
    const PredictionStructure *ra = get_prediction_structure(&group_, 2, 4);
    ASSERT_EQ(ra->entry_count, 16u);
    EXPECT_EQ(ra->pred_type, 2u);
    EXPECT_EQ(ra->pred_struct_period, 16u);
    EXPECT_EQ(ra->init_pic_index, 0u);
    // The orders follow from halving the interval: 0, 8, 4, 2, 1 take orders 0 to 4. Position 12
    // waits for the seven pictures 1 to 7, which take orders 2 to 8, and so gets 9.
    const struct {
        uint32_t pos, layer, order;
    } cases[] = {{8, 1, 1}, {1, 4, 4}, {15, 4, 15}, {4, 2, 2}, {12, 2, 9}};
    for (const auto &c : cases) {
        EXPECT_EQ(ra->entries[c.pos]->temporal_layer_index, c.layer) << c.pos;
        EXPECT_EQ(ra->entries[c.pos]->decode_order, c.order) << c.pos;
    }
    // Low delay keeps the layers but codes in display order.
    const PredictionStructure *ld = get_prediction_structure(&group_, 1, 4);
    EXPECT_EQ(ld->pred_type, 1u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(ld->entries[i]->temporal_layer_index, ra->entries[i]->temporal_layer_index) << i;
        EXPECT_EQ(ld->entries[i]->decode_order, i);
    }
}

TEST_F(PredStructureTest, LevelZeroIsOneBasePicture) {
    for (uint32_t type = 0; type < 3; ++type) expect_entries(get_prediction_structure(&group_, type, 0), {{0, 0}});
}

// Every random-access structure must code a picture after both pictures it is
// predicted from (the ends of its interval in the binary tree) and the whole
// left half of an interval before its right half; with a permutation of the
// coding positions this is exactly the pre-order walk.
TEST_F(PredStructureTest, HierarchicalOrderDecodesReferencesFirst) {
    // Three prediction types times six level counts, 0 to 5.
    ASSERT_EQ(group_.prediction_structure_count, 18u);
    for (uint32_t levels = 0; levels <= 5; ++levels) {
        const PredictionStructure *ps = get_prediction_structure(&group_, 2, levels);
        const uint32_t             n  = 1u << levels;
        ASSERT_EQ(ps->entry_count, n);
        std::vector<int> seen(n, 0);
        for (uint32_t p = 0; p < n; ++p) {
            ASSERT_LT(ps->entries[p]->decode_order, n);
            ++seen[ps->entries[p]->decode_order];
        }
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "levels " << levels << " order " << i;
        for (uint32_t p = 1; p < n; ++p) {
            // The lowest set bit of p. For p = 12 of 16 it is 4, so the references are 8 and 16
            // and the layer is 4 - ctz(4) = 2. Starting at p = 1 keeps __builtin_ctz away from
            // zero, where it is undefined.
            uint32_t half = p & (0u - p); // distance to the interval's ends
            EXPECT_EQ(ps->entries[p]->temporal_layer_index, levels - (uint32_t)__builtin_ctz(half));
            const uint32_t order = ps->entries[p]->decode_order;
            EXPECT_LT(ps->entries[p - half]->decode_order, order) << levels << "/" << p;
            // When p + half equals n, the right end belongs to the next period and has no entry
            // here.
            if (p + half < n) {
                EXPECT_LT(ps->entries[p + half]->decode_order, order) << levels << "/" << p;
            }
            for (uint32_t l = p - half + 1; l < p; ++l)
                for (uint32_t r = p + 1; r < p + half; ++r)
                    EXPECT_LT(ps->entries[l]->decode_order, ps->entries[r]->decode_order) << levels << "/" << p;
        }
    }
}

TEST(PredStructure, CtorFromTemplateHonoursType) {
    // Three entries, not a power of two, show that the count comes from the template. Position 1
    // has template order 2: type 2 keeps it, while types 0 and 1 replace it with the display index
    // 1.
    PredictionStructureEntry    tmpl_entries[3] = {{0, 0}, {2, 2}, {1, 1}};
    PredictionStructureTemplate tmpl{3, tmpl_entries};
    for (uint32_t type = 0; type < 3; ++type) {
        PredictionStructure ps{};
        ASSERT_EQ(prediction_structure_ctor(&ps, &tmpl, type), UD_ErrorNone);
        EXPECT_EQ(ps.entry_count, 3u);
        EXPECT_EQ(ps.pred_struct_period, 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ps.entries[i]->temporal_layer_index, tmpl_entries[i].temporal_layer_index);
            EXPECT_EQ(ps.entries[i]->decode_order, type == 2 ? tmpl_entries[i].decode_order : i);
        }
        ps.destructor(&ps);
        EXPECT_EQ(ps.entries, nullptr);
    }
}

TEST(PredStructure, TemplatesEndWithEmptyRecord) {
    PredictionStructureTemplates t{};
    ASSERT_EQ(prediction_structure_templates_ctor(&t), UD_ErrorNone);
    for (uint32_t levels = 0; levels <= 5; ++levels) EXPECT_EQ(t.templates[levels].entry_count, 1u << levels);
    EXPECT_EQ(t.templates[6].entry_count, 0u);
    EXPECT_EQ(t.templates[6].entries, nullptr);
    t.destructor(&t);
    EXPECT_EQ(t.templates, nullptr);
}

// Every allocation of the group may fail: the constructor reports it and the
// destructor releases whatever was built (the sanitizer build checks for leaks).
TEST(PredStructure, GroupCtorUnwindsEveryAllocationFailure) {
    const int level = log_get_level(); // the expected failure reports stay quiet
    log_set_level(RYX_LOG_ALL - 1);
    // Each round makes a later allocation fail, until k lies beyond the last one and the
    // constructor succeeds.
    for (uint64_t k = 1;; ++k) {
        PredictionStructureGroup group{};
        ryx_alloc_fail_at(k);
        const int32_t err = prediction_structure_group_ctor(&group);
        // Disarmed before the destructor and the next round run, so the injected failure touches
        // the constructor alone.
        ryx_alloc_fail_at(0);
        // Holds for k = 1 too, so the constructor must set the destructor pointer before its first
        // allocation.
        EXPECT_EQ(group.destructor, &prediction_structure_group_dtor);
        group.destructor(&group);
        EXPECT_EQ(group.prediction_structure_ptr_array, nullptr);
        EXPECT_EQ(group.templates, nullptr);
        if (err == UD_ErrorNone)
            break;
        EXPECT_EQ(err, UD_ErrorInsufficientResources) << k;
        // Bounds the loop if the constructor keeps failing.
        if (err != UD_ErrorInsufficientResources || k == 100)
            break;
    }
    log_set_level(level);
}

} // namespace
