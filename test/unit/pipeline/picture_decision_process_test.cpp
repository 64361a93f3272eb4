#include <algorithm>
#include <map>
#include <vector>

#include "support/mini_gop_hierarchy.h"
#include "support/picture_decision_fixture.h"
#include "lookahead/picture_decision_refs.h"

using namespace pd_test;

namespace {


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
                // Look-ahead group: the whole mini-GOP, on every picture of it (the look-ahead
                // queue counts the group complete when its count reaches this length).
                EXPECT_EQ(p.la_group_length, g) << "levels " << levels << " picture " << p.number;
                EXPECT_EQ(p.la_group_index, c[1 + m * g].la_group_index);
                // The base picture's TPL group is the whole mini-GOP.
                if (k == 0)
                    EXPECT_EQ(p.tpl_group_size, g);
                EXPECT_EQ(p.tpl_group_base, p.layer == 0);
            }
        EXPECT_LT(c[1].la_group_index, c[1 + g].la_group_index);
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

namespace {

// The AV1 specification's skip-mode parameters (skipModeAllowed and the two
// reference frames) written out from its process.
struct SkipMode {
    bool allowed;
    int  first, second; // LAST_FRAME .. ALTREF_FRAME = 1 .. 7
};
int get_relative_dist(int bits, int a, int b) {
    if (!bits)
        return 0;
    int diff = a - b;
    int m    = 1 << (bits - 1);
    diff     = (diff & (m - 1)) - (diff & m);
    return diff;
}
SkipMode av1_skip_mode_params(const Coded &p, int bits, bool reference_select) {
    SkipMode s{false, 0, 0};
    if (p.intra || !reference_select || !bits)
        return s;
    int forwardIdx = -1, backwardIdx = -1, forwardHint = 0, backwardHint = 0;
    for (int i = 0; i < 7; i++) {
        int refHint = (int)p.order_hints[i];
        if (get_relative_dist(bits, refHint, (int)p.order_hint) < 0) {
            if (forwardIdx < 0 || get_relative_dist(bits, refHint, forwardHint) > 0) {
                forwardIdx  = i;
                forwardHint = refHint;
            }
        } else if (get_relative_dist(bits, refHint, (int)p.order_hint) > 0) {
            if (backwardIdx < 0 || get_relative_dist(bits, refHint, backwardHint) < 0) {
                backwardIdx  = i;
                backwardHint = refHint;
            }
        }
    }
    if (forwardIdx < 0) {
        return s;
    } else if (backwardIdx >= 0) {
        s = {true, 1 + std::min(forwardIdx, backwardIdx), 1 + std::max(forwardIdx, backwardIdx)};
    } else {
        int secondForwardIdx = -1, secondForwardHint = 0;
        for (int i = 0; i < 7; i++) {
            int refHint = (int)p.order_hints[i];
            if (get_relative_dist(bits, refHint, forwardHint) < 0) {
                if (secondForwardIdx < 0 || get_relative_dist(bits, refHint, secondForwardHint) > 0) {
                    secondForwardIdx  = i;
                    secondForwardHint = refHint;
                }
            }
        }
        if (secondForwardIdx >= 0)
            s = {true, 1 + std::min(forwardIdx, secondForwardIdx), 1 + std::max(forwardIdx, secondForwardIdx)};
    }
    return s;
}

// Replays the refresh masks in decode order on eight slots: every reference a
// picture uses names a slot that holds the picture it expects, and the PA
// reference it got is that picture's.
void replay_slots(const std::vector<Coded> &c, const char *what) {
    int64_t slots[8];
    std::fill(slots, slots + 8, -1);
    std::map<uint64_t, uint64_t> decode_order_of;
    for (const Coded &p : c)
        if (!p.overlay)
            decode_order_of[p.number] = p.decode_order;
    for (const Coded &p : c) {
        // A picture leaving every slot it held is recorded once, however many slots it had.
        int64_t after[8];
        std::copy(slots, slots + 8, after);
        for (int k = 0; k < 8; ++k)
            if (p.refresh & (1 << k))
                after[k] = (int64_t)p.number;
        std::vector<uint64_t> leaving;
        for (int k = 0; k < 8; ++k)
            if (slots[k] >= 0 && std::find(after, after + 8, slots[k]) == after + 8 &&
                std::find(leaving.begin(), leaving.end(), decode_order_of[(uint64_t)slots[k]]) == leaving.end())
                leaving.push_back(decode_order_of[(uint64_t)slots[k]]);
        std::vector<uint64_t> removed = p.removed;
        std::sort(leaving.begin(), leaving.end());
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(removed, leaving) << what << ": picture " << p.number;
        if (!p.intra && !p.overlay) {
            for (int k = 0; k < 7; ++k) {
                // Every reference the frame header names, used by motion search or not.
                EXPECT_EQ(slots[p.slots[k]], (int64_t)p.listed_numbers[k])
                    << what << ": picture " << p.number << " listed reference " << k;
                const bool used = k < 4 ? k < p.list0 : k - 4 < p.list1;
                if (!used)
                    continue;
                EXPECT_EQ(slots[p.slots[k]], (int64_t)p.ref_numbers[k])
                    << what << ": picture " << p.number << " reference " << k << " slot " << (int)p.slots[k];
                const int l = k < 4 ? 0 : 1, i = k < 4 ? k : k - 4;
                EXPECT_EQ(p.pa_ref_numbers[l][i], p.ref_numbers[k]) << what << ": picture " << p.number;
            }
        }
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(p.slot_numbers[k], slots[k]) << what << ": picture " << p.number << " slot " << k;
        for (int k = 0; k < 8; ++k)
            if (p.refresh & (1 << k))
                slots[k] = (int64_t)p.number;
    }
}

int popcount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Intra pictures every two mini-GOPs: IDRs (which cut the mini-GOP before
// them), and CRAs (which the configuration allows with 4 levels only).
TEST_F(PdPipelineTest, ReferencesAreFoundInTheSlotsTheyName) {
    struct Case {
        uint32_t levels, refresh_type;
    } cases[] = {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {4, 1}};
    for (const Case &k : cases) {
        const uint32_t g = 1u << k.levels;
        start([&](UdRyxAv1EncConfiguration &c) {
            c.rate_control_mode   = 0;
            c.hierarchical_levels = k.levels;
            c.intra_refresh_type  = k.refresh_type;
            c.intra_period_length = (int32_t)(2 * g);
        });
        ASSERT_EQ(scs()->static_config.hierarchical_levels, k.levels);
        encode(3 * g + 1);
        ASSERT_TRUE(wait_coded(3 * g + 1)) << "levels " << k.levels;
        const std::vector<Coded> c = coded();
        EXPECT_TRUE(errors().empty());
        const std::string what = "levels " + std::to_string(k.levels) + " refresh " + std::to_string(k.refresh_type);
        replay_slots(c, what.c_str());
        const int bits = scs()->seq_header.enable_order_hint ? scs()->seq_header.order_hint_bits : 0;
        uint32_t  intra_at_2g = 0;
        for (const Coded &p : c) {
            if (p.idr) {
                EXPECT_EQ(p.refresh, 0xFF) << what;
                EXPECT_EQ(p.frame_type, 0) << what;
                intra_at_2g += p.number == 2 * g;
            } else if (p.cra) {
                intra_at_2g += p.number == 2 * g;
                EXPECT_EQ(p.frame_type, 2) << what;
                EXPECT_EQ(popcount(p.refresh), 1) << "a CRA refreshes only its base slot";
                EXPECT_LT(p.refresh, 1 << 3) << what;
            } else {
                EXPECT_EQ(p.frame_type, 1) << what;
                EXPECT_GE(p.list0, 1) << what;
            }
            // Skip mode follows the reference_select the header codes: every
            // inter picture selects its references but the low-delay fallback.
            EXPECT_EQ(p.reference_mode, !p.intra && !p.fallback ? REFERENCE_MODE_SELECT : SINGLE_REFERENCE)
                << what << " picture " << p.number;
            const SkipMode s = av1_skip_mode_params(p, bits, p.reference_mode == REFERENCE_MODE_SELECT);
            EXPECT_EQ(p.skip_mode, s.allowed) << what << " picture " << p.number;
            if (s.allowed) {
                EXPECT_EQ(p.skip_refs[0], s.first) << what << " picture " << p.number;
                EXPECT_EQ(p.skip_refs[1], s.second) << what << " picture " << p.number;
            }
            // In a full mini-GOP only the top layer is shown as it is coded.
            if (!p.intra && !p.fallback)
                EXPECT_EQ(p.show_frame, p.layer == p.levels) << what << " picture " << p.number;
        }
        EXPECT_EQ(intra_at_2g, 1u) << what;
        stop();
    }
}

TEST_F(PdPipelineTest, LowDelayBasePicturesRefreshSlot7Every128) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.pred_structure      = 1;
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 3;
        c.intra_period_length = -1;
    });
    const uint32_t n = 270;
    encode(n);
    ASSERT_TRUE(wait_coded(n));
    const std::vector<Coded> c = coded();
    replay_slots(c, "low delay");
    std::vector<uint64_t> slot7;
    for (const Coded &p : c)
        if (!p.idr && p.layer == 0 && (p.refresh & 0x80) && popcount(p.refresh) <= 2)
            slot7.push_back(p.number);
    ASSERT_EQ(scs()->ref_controls.ld_ref_class, 0) << "the table that refreshes one base slot";
    EXPECT_EQ(slot7, (std::vector<uint64_t>{128, 256}));
    for (const Coded &p : c) EXPECT_EQ(p.show_frame, 1);
    EXPECT_TRUE(errors().empty());
}

// The overlay of an alt-ref comes from resource coordination one input after
// the alt-ref (set up anew as it is handed on): the alt-ref waits for it, so
// the overlay is neither used early (its references would be wiped) nor
// returned to its pool while still on its way (it came back as a new
// picture, a taken reorder slot).
TEST_F(PdPipelineTest, OverlayPointsAtItsAltRef) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 3;
        c.enable_overlays     = true;
        c.enable_tf           = 1; // overlays come with filtering
        c.intra_period_length = -1;
    });
    encode(17);
    // Two alt-refs (8 and 16) bring their overlays.
    ASSERT_TRUE(wait_coded(17 + 2)) << coded().size();
    EXPECT_TRUE(errors().empty());
    const std::vector<Coded> c = coded();
    EXPECT_TRUE(errors().empty());
    replay_slots(c, "overlays");
    uint32_t overlays = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const Coded &p = c[i];
        if (!p.overlay)
            continue;
        ++overlays;
        EXPECT_EQ(p.refresh, 0);
        EXPECT_EQ(p.list0, 1);
        EXPECT_EQ(p.list1, 0);
        EXPECT_EQ(p.pa_ref_numbers[0][0], p.number) << "an overlay predicts from its alt-ref";
        // Its alt-ref: the hidden base picture of the same number, earlier in decode order.
        bool found = false;
        for (size_t j = 0; j < i; ++j)
            if (c[j].number == p.number && c[j].alt_ref) {
                found = true;
                EXPECT_EQ(c[j].show_frame, 0);
                EXPECT_EQ(c[j].layer, 0u);
            }
        EXPECT_TRUE(found) << "overlay " << p.number;
        EXPECT_EQ(p.show_frame, 1);
    }
    EXPECT_EQ(overlays, 2u);
}

} // namespace

namespace {

// On real histograms a cut makes an intra picture of the refresh type (IDR
// or CRA) that closes its mini-GOP; a single bright picture does not.
TEST_F(PdPipelineTest, SceneCutMakesAnIntraPictureAFlashDoesNot) {
    struct Case {
        uint32_t refresh_type, levels;
    } cases[] = {{2, 3}, {1, 4}};
    for (const Case &k : cases) {
        start([&](UdRyxAv1EncConfiguration &c) {
            c.rate_control_mode   = 0;
            c.hierarchical_levels = k.levels;
            c.intra_refresh_type  = k.refresh_type;
            c.intra_period_length = -1;
            c.enable_tf           = 1; // histograms are kept for filtering too
        });
        ASSERT_TRUE(scs()->calc_hist);
        scs()->static_config.scene_change_detection = 1;
        const uint32_t n = 14;
        for (uint32_t i = 0; i < n; ++i) send_one(255, i < 5 ? 60 : i == 9 ? 250 : 180, true);
        finish();
        ASSERT_TRUE(wait_coded(n)) << coded().size();
        const std::vector<Coded> c = coded();
        EXPECT_TRUE(errors().empty());
        for (const Coded &p : c) {
            const bool cut = p.number == 5;
            EXPECT_EQ(p.intra, p.number == 0 || cut) << "picture " << p.number;
            if (cut) {
                EXPECT_EQ(p.idr, k.refresh_type == 2);
                EXPECT_EQ(p.cra, k.refresh_type == 1);
            }
        }
        // The mini-GOP before the cut ends at it: pictures 1-5 come before any later one.
        std::vector<uint64_t> first;
        for (size_t i = 1; i < 6 && i < c.size(); ++i) first.push_back(c[i].number);
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<uint64_t>{1, 2, 3, 4, 5})) << "refresh " << k.refresh_type;
        stop();
    }
}

} // namespace

namespace {

// One-pass variable bit rate: each picture gets its look-ahead statistics
// record once, in display order, even when pictures arrive out of order.
TEST_F(PdPipelineTest, OnePassVbrWritesLookAheadRecordsInDisplayOrder) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 1;
        c.hierarchical_levels = 3;
        c.intra_period_length = 31;
    });
    ASSERT_TRUE(scs()->one_pass_vbr && scs()->lookahead_analysis);
    for (int i = 0; i < 6; ++i) send_picture();
    send_eos();
    std::vector<PictureParentControlSet *> pics;
    for (int i = 0; i < 6; ++i) {
        pics.push_back(take());
        ASSERT_NE(pics.back(), nullptr);
    }
    for (int k : {1, 0, 3, 2, 5, 4}) analyse_and_post(pics[k]);
    ASSERT_TRUE(wait_coded(6));
    mutex_lock(ec()->stats_buf_ctx.mutex);
    const FirstPassStats *start = ec()->stats_buf_ctx.stats_in_start, *end = ec()->stats_buf_ctx.stats_in_current;
    std::vector<double> frames;
    for (const FirstPassStats *r = start; r && r < end; ++r) frames.push_back(r->frame);
    mutex_unlock(ec()->stats_buf_ctx.mutex);
    EXPECT_EQ(frames, (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

} // namespace

namespace {

// A key picture requested by the application (type 3) becomes an IDR with
// refresh type 2; with type 1 it only restarts the intra period. Either way
// the next intra picture comes a full period after it.
TEST_F(PdPipelineTest, RequestedKeyPictureAndTheIntraPeriod) {
    struct Case {
        uint32_t              refresh_type, levels;
        std::vector<uint64_t> intra;
    } cases[] = {{2, 3, {0, 5, 14}}, {1, 4, {0, 14}}};
    for (const Case &k : cases) {
        start([&](UdRyxAv1EncConfiguration &c) {
            c.rate_control_mode   = 0;
            c.hierarchical_levels = k.levels;
            c.intra_refresh_type  = k.refresh_type;
            c.intra_period_length = 8;
        });
        encode(18, {5});
        ASSERT_TRUE(wait_coded(18));
        std::vector<uint64_t> intra;
        for (const Coded &p : coded())
            if (p.intra)
                intra.push_back(p.number);
        std::sort(intra.begin(), intra.end());
        EXPECT_EQ(intra, k.intra) << "refresh type " << k.refresh_type;
        replay_slots(coded(), "key request");
        stop();
    }
}

// After an intra picture the first mini-GOP takes the start-up size.
TEST_F(PdPipelineTest, StartUpMiniGopAfterTheIdr) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 4;
        c.startup_mg_size     = 2;
        c.intra_period_length = -1;
    });
    ASSERT_EQ(scs()->static_config.startup_mg_size, 2);
    encode(1 + 4 + 16);
    ASSERT_TRUE(wait_coded(21));
    const std::vector<Coded> c = coded();
    // {0}, then 1-4 with the base picture 4 first, then 5-20 with 20 first.
    EXPECT_EQ(c[1].number, 4u);
    EXPECT_EQ(c[1].mini_gop_length, 4u);
    EXPECT_EQ(c[5].number, 20u);
    EXPECT_EQ(c[5].mini_gop_length, 16u);
    replay_slots(c, "start-up");
}

// Screen content is decided on intra pictures and carried to the inter pictures after them.
TEST_F(PdPipelineTest, InterPicturesTakeTheScreenContentOfTheIntraPicture) {
    for (uint32_t mode : {0u, 1u}) {
        start([&](UdRyxAv1EncConfiguration &c) {
            c.screen_content_mode = mode;
            c.intra_period_length = -1;
        });
        encode(9);
        ASSERT_TRUE(wait_coded(9));
        for (const Coded &p : coded()) EXPECT_EQ(p.sc_content, mode) << "picture " << p.number;
        stop();
    }
}

} // namespace

namespace {

// 32 pictures whose last is an IDR (5 levels): mini-GOPs of 16, 8, 4, 2 and
// 2 pictures; the last, holding the IDR, in display order.
TEST_F(PdPipelineTest, IdrAtTheEndOfAFullBufferCutsItDown) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 5;
        c.intra_refresh_type  = 2;
        c.intra_period_length = -1;
    });
    encode(1 + 32 + 2, {32});
    ASSERT_TRUE(wait_coded(35));
    const std::vector<Coded> c = coded();
    std::map<uint64_t, uint32_t> length;
    for (const Coded &p : c) length[p.number] = p.mini_gop_length;
    for (uint64_t n = 1; n <= 32; ++n) {
        const uint32_t expect = n <= 16 ? 16 : n <= 24 ? 8 : n <= 28 ? 4 : 2;
        EXPECT_EQ(length[n], expect) << "picture " << n;
    }
    // Decode positions of 31 and 32: 31 first, the IDR after it.
    size_t at31 = 0, at32 = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        at31 = c[i].number == 31 ? i : at31;
        at32 = c[i].number == 32 ? i : at32;
    }
    EXPECT_LT(at31, at32);
    EXPECT_EQ(c[at32].idr, 1);
    replay_slots(c, "idr at 32");
}

} // namespace

namespace {

// Low delay with a constant quantizer and with constant bit rate (each has
// its slot table): every reference is found where the picture looks for it,
// and base pictures refresh a slot.
TEST_F(PdPipelineTest, LowDelayReferencesUnderEachRateControlMode) {
    for (uint8_t mode : {0, 2}) {
        start([&](UdRyxAv1EncConfiguration &c) {
            c.pred_structure      = 1;
            c.rate_control_mode   = mode;
            if (mode == 2)
                c.target_bit_rate = 500000;
            c.intra_refresh_type  = 2;
            c.intra_period_length = -1;
        });
        encode(40);
        ASSERT_TRUE(wait_coded(40)) << "mode " << (int)mode;
        const std::vector<Coded> c = coded();
        const std::string        what = "rate control " + std::to_string(mode);
        replay_slots(c, what.c_str());
        for (const Coded &p : c) {
            EXPECT_EQ(p.show_frame, 1) << what;
            if (!p.intra && p.layer == 0)
                EXPECT_NE(p.refresh, 0) << what << " picture " << p.number;
            if (!p.intra)
                EXPECT_GE(p.list0, 1) << what << " picture " << p.number;
        }
        EXPECT_TRUE(errors().empty()) << what;
        stop();
    }
}

} // namespace

namespace {

// Switch frames every 16 pictures (mode 1: exactly at the distance, in the
// base layer): they refresh every slot, reset nothing else, and the
// references stay where the pictures look for them.
TEST_F(PdPipelineTest, SwitchFramesAtTheirDistance) {
    start([](UdRyxAv1EncConfiguration &c) {
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 3;
        c.intra_period_length = -1;
        c.sframe_dist         = 16;
        c.sframe_mode         = 1;
    });
    encode(41);
    ASSERT_TRUE(wait_coded(41));
    const std::vector<Coded> c = coded();
    replay_slots(c, "switch frames");
    std::vector<uint64_t> switches;
    for (const Coded &p : c)
        if (p.frame_type == 3) {
            switches.push_back(p.number);
            EXPECT_EQ(p.refresh, 0xFF);
            EXPECT_EQ(p.layer, 0u);
        }
    std::sort(switches.begin(), switches.end());
    EXPECT_EQ(switches, (std::vector<uint64_t>{16, 32}));
    EXPECT_TRUE(errors().empty());
}

} // namespace
