/* Size and rate changes sent with a key picture, as resource coordination
 * hands the pictures on: the sequence is set up again once, for that input,
 * and exactly that picture tells the later stages that the settings changed. */
#include <string.h>

#include <algorithm>
#include <vector>

#include "support/enc_api_fixture.h"
#include "enc_settings.h"
#include "picture/pcs.h"
#include "rate_control/rc_common.h"
#include "support/rc_cbr_config.h"
#include "support/rc_stage_fixture.h"
#include "support/resource_coordination_fixture.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"
#include "picture/sequence_control_set.h"

namespace {

using namespace rc_test;
using enc_test::Command;
using enc_test::Encoder;

// What a handed-on picture showed, read before it is released.
struct Seen {
    uint64_t                  number;
    uint8_t                   changed;
    const SequenceControlSet *scs;
    uint16_t                  width, height;
    uint32_t                  qp, target_bit_rate;
};

class ChangeEventTest : public ResourceCoordinationTest {
  protected:
    void send(uint32_t w, uint32_t h, uint32_t pic_type = 255, PrivateDataNode *priv = nullptr) {
        AppPicture a(w, h, 1, w, (w + 1) / 2);
        a.header.pic_type     = pic_type;
        a.header.private_data = priv;
        ASSERT_EQ(e().send(&a.header), UD_ErrorNone);
    }
    // Takes pictures until `count` have come (each released at once).
    void collect(size_t count) {
        while (seen_.size() < count) {
            PictureParentControlSet *p = next(5000);
            ASSERT_NE(p, nullptr) << "picture " << seen_.size() << " did not come";
            const SequenceControlSet *s = p->scs;
            seen_.push_back({p->picture_number, p->seq_param_changed, s, s->max_input_luma_width,
                             s->max_input_luma_height, s->static_config.qp, s->static_config.target_bit_rate});
            release_taken();
        }
    }
    std::vector<Seen> seen_;
};

const Tweak kLowDelay = [](UdRyxAv1EncConfiguration &c) {
    c.pred_structure = 1;
    c.source_width = c.source_height = 128;
};
const Tweak kLowDelayCbr = [](UdRyxAv1EncConfiguration &c) {
    c.pred_structure    = 1;
    c.rate_control_mode = 2;
    c.target_bit_rate   = 200000;
};
const Tweak kRandomAccess = [](UdRyxAv1EncConfiguration &c) { c.qp = 40; };

struct EventCase {
    const char *name;
    Tweak       tweak;
    uint32_t    type;
    uint8_t     payload[8]; // four u16 (size change) or two u32 (rate change)
    uint32_t    width_after, height_after; // what the application sends after the change
    uint16_t    aligned_width, aligned_height;
    uint32_t    qp, target_bit_rate; // of the new set; 0: as configured
};

EventCase size_case(const char *name, Tweak t, uint16_t w, uint16_t h, uint16_t aw, uint16_t ah) {
    EventCase c{name, t, RES_CHANGE_EVENT, {}, w, h, aw, ah, 0, 0};
    const uint16_t v[4] = {w, h, 0, 0};
    memcpy(c.payload, v, sizeof v);
    return c;
}
EventCase rate_case(const char *name, Tweak t, uint32_t qp, uint32_t tbr, uint16_t size) {
    EventCase c{name, t, RATE_CHANGE_EVENT, {}, size, size, size, size, qp, tbr};
    const uint32_t v[2] = {qp, tbr};
    memcpy(c.payload, v, sizeof v);
    return c;
}

// Six inputs, the third a key picture with the event: the inputs before it
// share one sequence set, it gets a new one with the new settings, and the
// inputs after it keep that one (the set-up ran once). Only the third
// picture carries the changed flag.
TEST_F(ChangeEventTest, OneSetUpAndOneFlaggedPicturePerChange) {
    const EventCase cases[] = {
        size_case("size, low delay", kLowDelay, 67, 66, 72, 72),
        rate_case("bit rate and quantizer, low-delay CBR", kLowDelayCbr, 20, 400000, 64),
        // Outside low-delay CBR a rate change keeps the bit rate (CRF: the default).
        rate_case("quantizer, random access", kRandomAccess, 20, RYX_DEFAULT_TARGET_BIT_RATE, 64),
    };
    for (const EventCase &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.tweak);
        const bool     low_delay = scs()->static_config.pred_structure == 1;
        const uint32_t w0 = scs()->static_config.source_width, h0 = scs()->static_config.source_height;
        const uint32_t qp0 = scs()->static_config.qp, tbr0 = scs()->static_config.target_bit_rate;
        seen_.clear();
        for (uint32_t n = 0; n < 6; ++n) {
            PrivateDataNode node{};
            node.type = c.type;
            node.size = 8;
            node.data = const_cast<uint8_t *>(c.payload);
            if (n < 2)
                send(w0, h0);
            else if (n == 2)
                send(c.width_after, c.height_after, 3, &node);
            else
                send(c.width_after, c.height_after);
            collect(low_delay ? n + 1 : n); // random access hands a picture on with the next input
        }
        send_eos();
        collect(6);
        ASSERT_EQ(seen_.size(), 6u);
        for (uint32_t n = 0; n < 6; ++n) {
            EXPECT_EQ(seen_[n].number, n);
            EXPECT_EQ(seen_[n].changed, n == 2 ? 1 : 0) << "picture " << n;
        }
        EXPECT_EQ(seen_[1].scs, seen_[0].scs);
        EXPECT_EQ(seen_[0].qp, qp0);
        EXPECT_EQ(seen_[0].target_bit_rate, tbr0);
        EXPECT_NE(seen_[2].scs, seen_[1].scs) << "the changed settings come in a new set";
        for (uint32_t n = 3; n < 6; ++n) EXPECT_EQ(seen_[n].scs, seen_[2].scs) << "picture " << n << " set up again";
        EXPECT_EQ(seen_[2].width, c.aligned_width);
        EXPECT_EQ(seen_[2].height, c.aligned_height);
        EXPECT_EQ(seen_[2].qp, c.qp ? c.qp : qp0);
        EXPECT_EQ(seen_[2].target_bit_rate, c.target_bit_rate ? c.target_bit_rate : tbr0);
        stop();
    }
}

// The stage applies the events of key pictures only. The API refuses them on
// any other picture, so the test puts a rate change on the first input after
// the API took it, once on a non-key picture and once on a key picture.
TEST_F(ChangeEventTest, EventOnANonKeyPictureIsIgnored) {
    struct Case {
        uint32_t pic_type;
        bool     applied;
    } cases[] = {{255, false}, {3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pic_type);
        open(kLowDelayCbr);
        const uint32_t qp0 = scs()->static_config.qp;
        send(64, 64);
        const Command cmd = e().take();
        ASSERT_NE(cmd.input, nullptr);
        // The encoder frees the list with the header, as it does the API's copies.
        PrivateDataNode *node = static_cast<PrivateDataNode *>(ryx_calloc(1, sizeof(PrivateDataNode)));
        node->type            = RATE_CHANGE_EVENT;
        node->size            = 8;
        node->data            = ryx_malloc(8);
        const uint32_t v[2]   = {20, 400000};
        memcpy(node->data, v, sizeof v);
        cmd.input->private_data = node;
        cmd.input->pic_type     = c.pic_type;
        ASSERT_EQ(publish_full_object(cmd.wrapper), UD_ErrorNone);
        run_stage();
        seen_.clear();
        collect(1);
        send(64, 64);
        collect(2);
        EXPECT_EQ(seen_[0].changed, c.applied ? 1 : 0);
        EXPECT_EQ(seen_[0].target_bit_rate, c.applied ? 400000u : 200000u);
        EXPECT_EQ(seen_[0].qp, c.applied ? 20u : qp0);
        EXPECT_EQ(seen_[1].changed, 0);
        EXPECT_EQ(seen_[1].scs, seen_[0].scs);
        stop();
    }
}

// Every allocation that the input with the change makes (its private data,
// the sequence's new geometry and active set, the picture's records) fails in
// turn. When the change got in, the next picture handed on carries it, even
// when the change input's own picture could not go on: a set-up that failed
// leaves the change to the next input. Each picture after it keeps its set.
TEST_F(ChangeEventTest, FailedChangeInputLeavesTheChangeToTheNextPicture) {
    const uint32_t rates[2] = {20, 400000};
    auto           run      = [&](uint64_t fail_at) {
        stop(); // the encoder of the run before
        start(kLowDelayCbr);
        clear_reported();
        enc()->app_callbacks[0]->error_handler = record_error;
        seen_.clear();
        send(64, 64);
        collect(1);
        send(64, 64);
        collect(2);
        PrivateDataNode node{};
        node.type = RATE_CHANGE_EVENT;
        node.size = 8;
        node.data = const_cast<uint32_t *>(rates);
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(fail_at);
            send(64, 64, 3, &node);
            settle();
        }
        const uint64_t made = ryx_alloc_count();
        ryx_alloc_fail_at(0);
        // Low delay has few input buffers: each picture is released before the next input.
        auto drain = [&] {
            while (PictureParentControlSet *p = next(300)) {
                const SequenceControlSet *q = p->scs;
                seen_.push_back({p->picture_number, p->seq_param_changed, q, q->max_input_luma_width,
                                 q->max_input_luma_height, q->static_config.qp, q->static_config.target_bit_rate});
                release_taken();
            }
        };
        drain();
        for (int i = 0; i < 3; ++i) {
            send(64, 64);
            drain();
        }
        return made;
    };
    const uint64_t total = run(0);
    ASSERT_GT(total, 0u);
    uint32_t left_to_next = 0;
    for (uint64_t k = 1; k <= total; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << total);
        run(k);
        SequenceControlSetInstance *instance = enc()->scs_instances[0];
        mutex_lock(instance->config_mutex);
        const bool got_in = instance->scs->static_config.target_bit_rate == 400000;
        mutex_unlock(instance->config_mutex);
        size_t flagged = seen_.size();
        for (size_t n = 0; n < seen_.size(); ++n)
            if (seen_[n].changed) {
                EXPECT_EQ(flagged, seen_.size()) << "picture " << seen_[n].number << " flagged once more";
                flagged = std::min(flagged, n);
            }
        ASSERT_GE(seen_.size(), 4u);
        if (!got_in) { // the private data could not be copied: the picture went on without it
            EXPECT_EQ(flagged, seen_.size());
            for (const Seen &v : seen_) EXPECT_EQ(v.target_bit_rate, 200000u);
            continue;
        }
        ASSERT_LT(flagged, seen_.size()) << "the change reached no picture";
        EXPECT_EQ(seen_[flagged].target_bit_rate, 400000u);
        EXPECT_EQ(seen_[flagged].qp, 20u);
        for (size_t n = 0; n < flagged; ++n) EXPECT_EQ(seen_[n].target_bit_rate, 200000u);
        for (size_t n = flagged + 1; n < seen_.size(); ++n)
            EXPECT_EQ(seen_[n].scs, seen_[flagged].scs) << "picture " << seen_[n].number << " set up again";
        if (seen_[flagged].number == 3)
            ++left_to_next;
    }
    EXPECT_GT(left_to_next, 0u) << "no failure cost the change input its picture";
}

} // namespace

namespace {

// Rate control starts its model again on the picture flagged as the first
// after a change, from that picture's sequence set: its size (the macroblock
// count and the size the correction factors refer to) and its bit rate; the
// history of the stream so far goes. An unflagged picture keeps it.
TEST(RcChangeEventModel, FlaggedPictureStartsTheModelFromItsSet) {
    struct Case {
        const char *name;
        uint8_t     flagged;
        uint16_t    width, height;
        uint32_t    target_bit_rate;
    } cases[] = {
        {"new size", 1, 128, 96, 200000},
        {"new bit rate", 1, 64, 64, 400000},
        {"not flagged", 0, 128, 96, 400000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        rc_stage::RcStage s;
        configure_cbr_sequence(s.scs.get(), 200000, 30, 64, 64);
        setup_rate_control_config(s.scs.get());
        s.key_picture();
        s.ppcs->frame_width = s.ppcs->frame_height = 64;
        ObjectWrapper pcs_w{};
        pcs_w.payload = s.pcs.get();
        s.post(RC_INPUT_NEW, &pcs_w);
        s.next_result();
        RateControlState *rc = &s.ctx->rc;
        mutex_lock(s.ctx->rc_mutex);
        EXPECT_EQ(rc->avg_frame_bandwidth, 200000 / 30);
        rc->total_actual_bits = 12345; // the stream's history
        mutex_unlock(s.ctx->rc_mutex);

        // The set of the picture after the change.
        s.scs->max_input_luma_width             = k.width;
        s.scs->max_input_luma_height            = k.height;
        s.scs->static_config.target_bit_rate    = k.target_bit_rate;
        s.ppcs->frame_width                     = k.width;
        s.ppcs->frame_height                    = k.height;
        s.ppcs->picture_number                  = 10;
        s.ppcs->seq_param_changed               = k.flagged;
        s.post(RC_INPUT_NEW, &pcs_w);
        s.next_result();
        mutex_lock(s.ctx->rc_mutex);
        const uint16_t w = k.flagged ? k.width : 64, h = k.flagged ? k.height : 64;
        const int64_t  tbr = k.flagged ? k.target_bit_rate : 200000;
        EXPECT_EQ(rc->frame_width, w);
        EXPECT_EQ(rc->frame_height, h);
        EXPECT_EQ(rc->num_mbs, ((w + 15) / 16) * ((h + 15) / 16));
        EXPECT_EQ(rc->avg_frame_bandwidth, tbr / 30);
        EXPECT_EQ(rc->starting_buffer_level, tbr * 600 / 1000);
        EXPECT_EQ(rc->maximum_buffer_size, tbr * 1000 / 1000);
        EXPECT_EQ(rc->total_actual_bits, k.flagged ? 0 : 12345);
        mutex_unlock(s.ctx->rc_mutex);
    }
}

} // namespace
