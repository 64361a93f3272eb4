/*
 * Pins the tables that turn encoder settings into temporal filter and reference picture controls.
 * Both work in two steps: a selector reduces the settings to a mode number, then a setter fills a
 * control struct from that mode. The filter tests run both steps through one helper and read the
 * key, base and layer 1 sets it returns. The reference test checks the selector against a table of
 * cases, then calls the setter with modes of its own choosing.
 */
#include "gtest/gtest.h"
#include "temporal_filter/tf_ref_controls.h"

namespace {

struct Sets {
    TfControls key{}, base{}, layer1{};
};

Sets filter_sets(uint8_t enable_tf, uint32_t levels, uint8_t lossless, uint8_t pred, int8_t preset, uint8_t scm,
                 uint8_t rtc) {
    Sets s;
    // The level count goes in twice, since it helps choose the mode and also shapes the windows
    // filled in for it.
    set_tf_controls(&s.key, &s.base, &s.layer1, tf_controls_mode(enable_tf, levels, lossless, pred, preset, scm, rtc),
                    levels);
    return s;
}

TEST(TfControlsTest, FilteringImpossibleDisablesEverySet) {
    for (int8_t preset : {-1, 0, 4, 8, 12}) {
        // Each entry rules filtering out for one reason: switched off, zero levels, lossless with
        // prediction structure 2, and lossless with structure 1 in real time.
        for (const Sets &s : {filter_sets(0, 4, 0, 2, preset, 0, 0), filter_sets(1, 0, 0, 2, preset, 0, 0),
                              filter_sets(1, 4, 1, 2, preset, 0, 0), filter_sets(1, 3, 1, 1, preset, 0, 1)}) {
            EXPECT_FALSE(s.key.enabled);
            EXPECT_FALSE(s.base.enabled);
            EXPECT_FALSE(s.layer1.enabled);
        }
    }
}

TEST(TfControlsTest, RandomAccessWindows) {
    // Preset 4, five levels: key frames wait for up to 24 + 6 future pictures.
    Sets s = filter_sets(1, 5, 0, 2, 4, 0, 0);
    EXPECT_TRUE(s.key.enabled && s.base.enabled && s.layer1.enabled);
    EXPECT_EQ(s.key.num_future_pics, 24);
    EXPECT_EQ(s.key.max_num_future_pics, 32);
    EXPECT_EQ(s.key.num_past_pics, 0);
    EXPECT_EQ(s.base.num_past_pics, 1);
    EXPECT_EQ(s.base.noise_adjust_pics, 3);
    EXPECT_EQ(s.base.max_num_past_pics, 7);
    EXPECT_EQ(s.base.max_num_future_pics, 7);
    EXPECT_EQ(s.layer1.max_num_past_pics, 2);
    EXPECT_EQ(s.base.block_error_threshold, 20480u);
    EXPECT_EQ(s.key.use_zz_based_filter, 0);
    EXPECT_EQ(filter_sets(1, 4, 0, 2, 4, 0, 0).layer1.max_num_future_pics, 1);
    // The third argument tells a key picture (1) from a base one (0), so the same two sets give 30
    // and then 7.
    EXPECT_EQ(tf_delay_pictures(&s.key, &s.base, 1, 0), 30u);
    EXPECT_EQ(tf_delay_pictures(&s.key, &s.base, 0, 0), 7u);
    // Preset 8: layer 1 is not filtered, key frames take 8 future pictures.
    s = filter_sets(1, 4, 0, 2, 8, 0, 0);
    EXPECT_FALSE(s.layer1.enabled);
    EXPECT_EQ(s.key.num_future_pics, 8);
    EXPECT_EQ(s.key.chroma_mode, 0);
    // All bits set is the largest 64-bit value, so no block error can be above this threshold.
    EXPECT_EQ(s.base.block_error_threshold, ~0ull);
    EXPECT_EQ(s.base.refine_levels[0], 35);
    EXPECT_EQ(filter_sets(1, 4, 0, 2, -2, 0, 0).key.search_mode, 1);
    EXPECT_EQ(filter_sets(1, 4, 0, 2, 2, 0, 0).base.noise_adjust_pics, 2);
}

TEST(TfControlsTest, LowDelayFiltersBaseLayerOnly) {
    Sets s = filter_sets(1, 3, 0, 1, 9, 0, 1);
    EXPECT_FALSE(s.key.enabled);
    EXPECT_FALSE(s.layer1.enabled);
    EXPECT_TRUE(s.base.enabled);
    EXPECT_EQ(s.base.num_past_pics, 1);
    EXPECT_EQ(s.base.num_future_pics, 0);
    EXPECT_EQ(s.base.chroma_mode, 2);
    EXPECT_EQ(s.base.use_zz_based_filter, 1);
    EXPECT_EQ(s.base.max_num_past_pics, 1);
    EXPECT_EQ(s.base.max_num_future_pics, 0);
    // The next three calls each change one argument of this one (preset 11, screen content 1, real
    // time 0), and each change alone turns the base set off.
    EXPECT_EQ(filter_sets(1, 3, 0, 1, 7, 0, 1).base.chroma_mode, 1);
    EXPECT_FALSE(filter_sets(1, 3, 0, 1, 11, 0, 1).base.enabled);
    EXPECT_FALSE(filter_sets(1, 3, 0, 1, 7, 1, 1).base.enabled); // screen content
    EXPECT_FALSE(filter_sets(1, 3, 0, 1, 7, 0, 0).base.enabled); // not real time
    EXPECT_EQ(tf_delay_pictures(&s.key, &s.base, 0, 1), 2u);
}

TEST(RefControlsTest, ModesAndLowDelay) {
    const struct {
        uint8_t  rtc;
        int8_t   preset;
        uint8_t  res, fast_decode, pred;
        uint32_t bit_depth;
        // Expected result, last in each row. Some rows differ in one input only: preset -1 gives
        // mode 1 at res 1 but 6 at res 4.
        uint8_t  mode;
    } modes[] = {{1, 9, 0, 0, 1, 8, 7},  {1, 10, 0, 0, 1, 8, 8},  {1, 11, 0, 0, 1, 8, 0},  {0, -1, 1, 2, 2, 8, 1},
                 {0, -1, 4, 2, 2, 8, 6}, {0, 2, 4, 1, 2, 8, 2},   {0, 3, 4, 2, 2, 8, 6},   {0, 4, 0, 2, 2, 8, 4},
                 {0, 8, 0, 0, 2, 8, 6},  {0, 9, 0, 0, 2, 8, 7},   {0, 9, 0, 0, 1, 8, 8},   {0, 10, 0, 0, 2, 8, 10},
                 {0, 12, 0, 0, 2, 10, 7}, {0, 10, 0, 0, 1, 8, 0}};
    // The preset is cast when printed because an int8_t would stream as a character.
    for (const auto &m : modes)
        EXPECT_EQ(ref_controls_mode(m.rtc, m.preset, m.res, m.fast_decode, m.pred, m.bit_depth), m.mode)
            << (int)m.preset;

    // Reused by every call below without a reset, so the setter has to write each field that is
    // checked, or a value from an earlier call shows through.
    RefControls c;
    set_ref_controls(&c, 4, 2, 0, 0);
    EXPECT_EQ(c.ref_scheme, 1);
    EXPECT_EQ(c.base_list0_refs, 4);
    EXPECT_EQ(c.layer_list1_refs, 3);
    EXPECT_EQ(c.ref_prune_threshold, 60000u);
    EXPECT_EQ(c.ld_ref_class, 0);
    // Low-delay CBR: no list-1 references; one list-0 reference each.
    set_ref_controls(&c, 0, 1, 2, 0);
    EXPECT_EQ(c.base_list1_refs, 0);
    EXPECT_EQ(c.ld_ref_class, 2);
    set_ref_controls(&c, 8, 1, 2, 0);
    EXPECT_EQ(c.sc_base_list1_refs, 0);
    EXPECT_EQ(c.layer_list1_refs, 0);
    EXPECT_EQ(c.ref_prune_mode, 0);
    EXPECT_EQ(c.ref_prune_threshold, 60000u);
    EXPECT_EQ(c.ld_ref_class, 0); // base list 0 holds 3
    // Only the last argument differs from the call before, which moves the class from 0 to 1.
    set_ref_controls(&c, 8, 1, 2, 1);
    EXPECT_EQ(c.ld_ref_class, 1); // screen content counts only: 2, 0, 1, 0
    set_ref_controls(&c, 10, 1, 1, 2);
    EXPECT_EQ(c.ld_ref_class, 2);
}

} // namespace
