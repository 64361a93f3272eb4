/*
 * Picks, for one picture at a time, which of the eight decoder slots its seven references read and
 * which slots it overwrites, then derives the settings that depend on that choice.
 * generate_reference_picture_set works from rotating indices in PictureDecisionContext, base_index
 * and layer1_toggle, and moves them as it goes, so pictures have to arrive in decode order.
 * Picture numbers come from the slot shadow in the same context, which update_slot_shadow may
 * change only after the picture has read its own references. set_picture_frame_settings follows
 * and turns the reference numbers and counts into order hints, sign bias, the skip-mode pair and
 * the type list.
 */
#include "lookahead/picture_decision_refs.h"

#include <string.h>

#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "lookahead/pred_structure.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"

namespace {

// Slot symbols of the tables: base slots, layer-1 slots, fixed slots 5..7 and
// the choices of the extended-reference flag (X) and of low delay.
enum : uint8_t {
    S5 = 5,
    S6 = 6,
    S7 = 7,
    // The symbols start above the slot numbers 0..7, so resolve can tell them from the fixed
    // slots, which stand for themselves.
    B1 = 0x10, // most recent base picture
    BO,        // oldest base picture, the one a base picture replaces
    // The base slot between those two in age. For a random-access picture inside a mini-GOP, B1 is
    // the base picture after it and B2 the one before it.
    B2,
    LN, // layer-1 slot of the newest layer-1 picture
    LO, // the other layer-1 slot
    L7_B1,  // 7 in low delay, else B1
    XLN_B1, // X ? Ln : B1
    XLO_B1,
    X6_LN,
    X7_LN,
    XLO_LN,
};

// Seven entries in the order LAST, LAST2, LAST3, GOLDEN, BWD, ALT2, ALT. An entry is a fixed slot
// or a symbol that resolve turns into a slot for the current rotation.
struct Row {
    uint8_t s[PD_REFS];
};

// Rows by position in the mini-GOP (display index), for 1 to 5 levels.
const Row kE1[2] = {{{B2, LN, BO, B2, B1, B1, B1}}, {{B1, BO, B1, B1, B1, B2, B1}}};
const Row kE2[4] = {{{B2, LO, BO, B2, LN, B1, LN}},
                    {{B2, LN, BO, B2, B1, B1, B1}},
                    {{LN, B2, S5, LN, B1, B1, B1}},
                    {{B1, BO, L7_B1, B1, B1, B2, B1}}};
// Position 3 is the layer-1 picture of an eight-picture mini-GOP: its LAST is B2, the base before
// it, and its BWD is B1, the base after it, which random access has already coded. Position 7 is
// the base picture itself and starts from B1, the previous base at that moment.
const Row kE3[8] = {{{B2, LO, S6, B2, S5, LN, B1}}, {{B2, S5, LO, BO, LN, B1, LN}}, {{S5, B2, S6, S5, LN, B1, LN}},
                    {{B2, LN, BO, B2, B1, B1, B1}}, {{LN, B2, S6, LN, S5, B1, S5}}, {{LN, S5, B2, LO, B1, B1, B1}},
                    {{S5, LN, S6, S5, B1, B1, B1}}, {{B1, BO, B1, B1, B1, B2, B1}}};
const Row kE4[16] = {
    {{B2, LO, S7, BO, S6, S5, LN}}, {{B2, S6, LO, BO, S5, LN, B1}},  {{S6, B2, S7, LO, S5, LN, B1}},
    {{B2, S5, LO, BO, LN, B1, X6_LN}}, {{S5, B2, S7, LO, S6, LN, B1}}, {{S5, S6, B2, LO, LN, B1, X7_LN}},
    {{S6, S5, S7, B2, LN, B1, XLO_LN}}, {{B2, LN, BO, B2, B1, S5, B1}}, {{LN, B2, S7, LO, S6, S5, B1}},
    {{LN, S6, B2, LO, S5, B1, S5}},   {{S6, LN, S7, B2, S5, B1, S5}},  {{LN, S5, B2, S6, B1, S7, XLO_B1}},
    {{S5, LN, S7, B2, S6, B1, S6}},   {{S5, S6, LN, B2, B1, S7, B1}},  {{S6, S5, S7, LN, B1, B2, B1}},
    {{B1, BO, XLN_B1, B1, B1, B2, XLO_B1}}};
const Row kE5[32] = {
    {{B2, LO, LN, B1, S7, S6, S5}}, {{B2, S7, LO, B1, S6, S5, LN}}, {{S7, B2, LO, B1, S6, S5, LN}},
    {{B2, S6, LO, BO, S5, LN, B1}}, {{S6, B2, LO, S6, S7, S5, LN}}, {{S6, S7, B2, LO, S5, LN, B1}},
    {{S7, S6, B2, S7, S5, LN, B1}}, {{B2, S5, LO, B2, LN, B1, S6}}, {{S5, B2, LO, S5, S7, S6, LN}},
    {{S5, S7, B2, LO, S6, LN, B1}}, {{S7, S5, B2, LO, S6, LN, B1}}, {{S5, S6, B2, LO, LN, B1, LN}},
    {{S6, S5, B2, LO, S7, LN, B1}}, {{S6, S7, S5, B2, LN, B1, LN}}, {{S7, S6, S5, LO, LN, B1, B2}},
    {{B2, LN, BO, LO, B1, S5, S6}}, {{LN, B2, LO, B1, S7, S6, S5}}, {{LN, S7, B2, LO, S6, S5, B1}},
    {{S7, LN, B2, LO, S6, S5, B1}}, {{LN, S6, B2, LN, S5, B1, S5}}, {{S6, LN, B2, LO, S7, S5, B1}},
    {{S6, S7, LN, B2, S5, B1, S5}}, {{S7, S6, LN, B2, S5, B1, BO}}, {{LN, S5, B2, LN, B1, S7, LO}},
    {{S5, LN, B2, LO, S7, S6, B1}}, {{S5, S7, LN, B2, S6, B1, S6}}, {{S7, S5, LN, B2, S6, B1, BO}},
    {{S5, S6, LN, B2, B1, BO, B1}}, {{S6, S5, LN, B2, S7, B1, BO}}, {{S6, S7, S5, LN, B1, B2, BO}},
    {{S7, S6, S5, B2, B1, LN, BO}}, {{B1, B2, BO, B1, B1, LN, B1}}};

// Returns null for a position past the end of the mini-GOP or a level count outside 1 to 5. The
// caller then points every reference at the newest base slot.
const Row *table_row(uint32_t levels, uint32_t pos) {
    switch (levels) {
    case 1: return pos < 2 ? &kE1[pos] : nullptr;
    case 2: return pos < 4 ? &kE2[pos] : nullptr;
    case 3: return pos < 8 ? &kE3[pos] : nullptr;
    case 4: return pos < 16 ? &kE4[pos] : nullptr;
    case 5: return pos < 32 ? &kE5[pos] : nullptr;
    default: return nullptr;
    }
}

// The rotation frozen for one picture. Base slots lie in 0..2 and layer-1 slots in 3..4, so the
// two rotations cannot overwrite each other.
struct SlotNames {
    uint8_t b1, bo, b2, ln, lo;
    bool    low_delay, extended;
};

uint8_t resolve(const SlotNames &n, uint8_t sym) {
    switch (sym) {
    case B1: return n.b1;
    case BO: return n.bo;
    case B2: return n.b2;
    case LN: return n.ln;
    case LO: return n.lo;
    case L7_B1: return n.low_delay ? 7 : n.b1;
    case XLN_B1: return n.extended ? n.ln : n.b1;
    case XLO_B1: return n.extended ? n.lo : n.b1;
    case X6_LN: return n.extended ? 6 : n.ln;
    case X7_LN: return n.extended ? 7 : n.ln;
    case XLO_LN: return n.extended ? n.lo : n.ln;
    default: return sym;
    }
}

// Zero gives 0, because the loop tests v first. The layer of a mini-GOP picture follows from it:
// with 3 levels, position 3 has 2 trailing zeros in 3 + 1 and so lies in layer 3 - 2 = 1.
uint32_t trailing_zeros(uint32_t v) {
    uint32_t n = 0;
    while (v && !(v & 1)) {
        v >>= 1;
        ++n;
    }
    return n;
}

bool is_low_delay_structure(const PictureParentControlSet *p) {
    return p->pred_struct_ptr && p->pred_struct_ptr->pred_type != 2;
}

// Has to run after the references were read and counted, since it replaces the refresh mask chosen
// for the picture. With all eight slots holding this picture the rotation has no older entries to
// protect, so both indices restart at 0. The stored number lets later calls recognise pictures
// displayed before the switch.
void mark_switch_frame(PictureDecisionContext *ctx, EncodeContext *ec, PictureParentControlSet *p) {
    p->frame_type                   = S_FRAME;
    p->frm_hdr.frame_type           = S_FRAME;
    p->switch_frame                 = 1;
    p->frm_hdr.error_resilient_mode = 1;
    p->frm_hdr.refresh_frame_flags  = 0xFF;
    ctx->base_index = ctx->layer1_toggle = 0;
    ctx->last_sframe_number              = p->picture_number;
    ec->pictures_since_intra             = 0;
}

// The caller checks that the distance is above zero, which the modulo below relies on. Positions
// are counted from the last IDR picture, not from the start of the sequence.
void decide_switch_frame(PictureDecisionContext *ctx, PictureParentControlSet *p, bool *is_switch) {
    const UdRyxAv1EncConfiguration &c = p->scs->static_config;
    const uint64_t                  d = (uint64_t)c.sframe_dist;
    const uint64_t                  k = p->picture_number - ctx->last_idr_number;
    *is_switch                        = false;
    // Only logs: the decision below still runs for a flat structure.
    if (p->hierarchical_levels == 0 && c.pred_structure == 2)
        RYX_LOG_ERR("\n %s \n", "S-frame doesn't support flat IPPP...");
    const bool base = p->temporal_layer_index == 0;
    // Mode 1 wants a base picture exactly on a multiple of the distance. Other modes in random
    // access accept a multiple anywhere in the mini-GOP: with distance 20 and length 16, the base
    // at 32 gives 12 < 16 because 20 lies in 17..32, while the base at 16 gives 16 and is left
    // alone.
    if (c.sframe_mode == 1) {
        *is_switch = base && k % d == 0;
    } else if (c.pred_structure == 2) {
        // The base picture is coded first of its mini-GOP: a distance on any
        // of the mini-GOP's pictures makes it the switch frame.
        *is_switch = base && k % d < p->mini_gop_length;
    } else {
        // Low delay codes in display order: a distance on a picture of any
        // layer waits for the first base picture from there on (itself too).
        if (k % d == 0)
            ctx->sframe_pending = 1;
        // With distance 10 and base pictures at 8 and 12, picture 10 sets the flag, picture 11
        // leaves it standing, and picture 12 becomes the switch frame and clears it.
        if (base && ctx->sframe_pending) {
            *is_switch          = true;
            ctx->sframe_pending = 0;
        }
    }
}

// Show flags; false when the table decides them (random-access inter pictures).
bool set_show_flags(PictureParentControlSet *p) {
    p->show_existing_after = 0;
    if (p->is_overlay || is_low_delay_structure(p)) {
        p->frm_hdr.show_frame = 1;
        return true;
    }
    // An intra picture that closes a full mini-GOP is coded ahead of pictures displayed before it,
    // so it stays hidden. In a shorter mini-GOP it is shown at once.
    if (p->intra_flag) {
        p->frm_hdr.show_frame = p->mini_gop_length < p->pred_struct_ptr->pred_struct_period;
        return true;
    }
    // A length mismatch is only logged; the caller goes on to table_show_flags.
    if (p->mini_gop_length != p->pred_struct_ptr->pred_struct_period)
        log_message(RYX_LOG_ALL, nullptr, "Error in GOP indexing3\n");
    return false;
}

// Random access below the top layer: hidden; the top layer shows itself and then the picture after it.
void table_show_flags(PictureParentControlSet *p, const SlotNames &n, uint32_t pos) {
    const uint32_t e = p->hierarchical_levels;
    if (!p->is_top_layer) {
        p->frm_hdr.show_frame  = 0;
        p->show_existing_after = 0;
        return;
    }
    p->frm_hdr.show_frame = 1;
    // Top-layer pictures sit at even positions, and the picture after them must still be inside
    // the mini-GOP. On failure the picture is shown, but show_existing_after keeps the 0 that
    // set_show_flags gave it.
    if (pos % 2 || pos + 2 > (1u << e)) {
        log_message(RYX_LOG_ALL, nullptr, "Error in GOP indexing for hierarchical level %d\n", (int)e);
        return;
    }
    // The next picture is at pos + 1, hence pos + 2 in the count. With 3 levels, position 0 gives
    // layer 2 and slot 5, position 2 gives layer 1 and slot Ln, and position 6 gives layer 0 and
    // slot B1. For layers 2 and up, layer + 3 has to match the slot the refresh code writes.
    const uint32_t next_layer = e - trailing_zeros(pos + 2); // layer of the picture after this one
    p->show_existing_after    = 1;
    p->show_existing_slot     = next_layer == 0 ? n.b1 : next_layer == 1 ? n.ln : (uint8_t)(next_layer + 3);
    // The show-existing header written after this picture names that slot.
    p->frm_hdr.frame_to_show_map_idx = p->show_existing_slot;
}

// Needs ref_frame_idx filled in, and the shadow as it was before this picture's own refresh. After
// update_slot_shadow an overwritten slot would name the picture itself.
void read_reference_numbers(const PictureDecisionContext *ctx, PictureParentControlSet *p) {
    for (uint32_t k = 0; k < PD_REFS; ++k) p->ref_pic_numbers[k] = ctx->slot_pic_number[p->frm_hdr.ref_frame_idx[k]];
}

// The two low-delay tables (real-time rate-control modes 2 and 0).
void low_delay_slots(PictureDecisionContext *ctx, PictureParentControlSet *p, bool referenced, uint32_t pos) {
    // Fills the slots and the refresh mask and advances the rotation. base_index names the slot
    // the next base picture overwrites, so with ld_ref_class 0 the newest base is at (base_index +
    // 2) % 3: index 1 means slot 0 is newest and slot 1 is written next.
    const SequenceControlSet *scs = p->scs;
    const uint32_t            m   = scs->ref_controls.ld_ref_class;
    const uint32_t            bi  = ctx->base_index, li = ctx->layer1_toggle;
    uint8_t                  *s   = p->frm_hdr.ref_frame_idx;
    uint8_t                   refresh = 0;
    const uint32_t            t       = p->temporal_layer_index;
    if (scs->static_config.rate_control_mode == 2) {
        const uint8_t bp = (uint8_t)bi, bq = (uint8_t)((bi + 1) % 3);
        const uint8_t w = m == 2 ? 0 : (uint8_t)((bi + 2) % 3), lx = m == 2 ? 1 : (uint8_t)(3 + (1 - li));
        if (t == 0) {
            const uint8_t r[PD_REFS] = {w, bp, 7, w, w, bq, w};
            memcpy(s, r, PD_REFS);
            refresh = m == 2 ? (uint8_t)((1u << bi) | 0xFC) : m == 1 ? (uint8_t)((1u << bi) | 0xE0) : (uint8_t)(1u << bi);
            // Only class 0 rotates base pictures. The other classes leave the index where it is,
            // so their base pictures keep writing the same set of slots.
            if (m == 0)
                ctx->base_index = (bi + 1) % 3;
        } else if (t == 1) {
            const uint8_t r[PD_REFS] = {w, lx, bq, w, bp, bp, bp};
            memcpy(s, r, PD_REFS);
            if (m == 2) {
                refresh = 2; // slot 1, which Lx names; the base picture refreshes all others
            } else {
                // The toggle names the slot to write and flips afterwards, so 3 + (1 - li) is the
                // newest layer-1 picture the next time round.
                refresh            = (uint8_t)(1u << (3 + li));
                ctx->layer1_toggle = 1 - li;
            }
        } else {
            // The layer-1 slot that will be overwritten next, which holds the older of the two
            // layer-1 pictures.
            const uint8_t j = li ? 4 : 3;
            // At position 0 the base picture leads the list as LAST. At later positions the newest
            // layer-1 slot takes that place and the base moves to LAST2.
            if (pos == 0) {
                const uint8_t r[PD_REFS] = {w, lx, bq, w, j, bp, j};
                memcpy(s, r, PD_REFS);
            } else {
                const uint8_t r[PD_REFS] = {lx, w, j, lx, bp, bp, bp};
                memcpy(s, r, PD_REFS);
            }
            // Higher layers share slot 5, and only in class 0. In the other classes the base
            // picture's mask covers that slot, so these pictures store nothing.
            refresh = referenced && m == 0 ? (uint8_t)(1u << 5) : 0;
        }
    } else {
        const uint32_t e  = p->hierarchical_levels;
        const uint8_t  cx = m == 0 ? 2 : 0;
        // Non-base pictures rotate through three slots here, and the tables give the newest,
        // second newest and oldest for each toggle value. With toggle 1 the last write went to
        // offset 1, the one before it to offset 3, and offset 2 is next to be overwritten. In
        // class 0, cx shifts these offsets to slots 3..5, clear of the base slots 0..2.
        static const uint8_t kD[3] = {3, 1, 2}, kL2[3] = {2, 3, 1}, kL5[3] = {1, 2, 3};
        const uint8_t d = m == 2 ? 1 : (uint8_t)(cx + kD[li % 3]);
        uint8_t       w = m != 0 ? 0 : (uint8_t)((bi + 2) % 3);
        uint8_t       l0, l1;
        reference_count_limits(scs, p, &l0, &l1);
        const uint32_t half = e ? (1u << (e - 1)) - 1 : 0;
        // Past the middle of the mini-GOP the newest non-base picture becomes LAST, but only
        // without list 1, since otherwise BWD already reaches it. With 3 levels, half is 3, so
        // this applies to positions 4 to 6.
        if (pos > half && t != 0 && l1 == 0)
            w = d;
        const uint8_t r[PD_REFS] = {w, (uint8_t)(cx + kL2[li % 3]), 7, (uint8_t)bi, d, (uint8_t)(cx + kL5[li % 3]),
                                    (uint8_t)((bi + 1) % 3)};
        memcpy(s, r, PD_REFS);
        if (t > 0) {
            if (!referenced) {
                refresh = 0;
            } else if (m == 2) {
                refresh = 2; // slot 1, which D names; the base picture refreshes all others
            } else {
                refresh            = (uint8_t)(1u << ((m == 0 ? 2 : 0) + li + 1));
                ctx->layer1_toggle = (li + 1) % 3;
            }
        } else {
            refresh = m == 2 ? (uint8_t)((1u << bi) | 0xFC) : m == 1 ? (uint8_t)((1u << bi) | 0xF0) : (uint8_t)(1u << bi);
            if (m == 0)
                ctx->base_index = (bi + 1) % 3;
        }
    }
    // A long-distance refresh of slot 7 every 128 base pictures.
    if (t == 0 && p->picture_number > ctx->last_long_refresh + 127) {
        // The gap is measured in picture numbers, so the refresh falls on the first base picture
        // at least 128 numbers after the previous one. It matters for class 0 only: the base masks
        // of classes 1 and 2 already contain bit 7.
        refresh |= 0x80;
        ctx->last_long_refresh = p->picture_number;
    }
    p->frm_hdr.refresh_frame_flags = refresh;
}

} // namespace

// Picks one of four limit pairs, by sc_class1 and by base or higher layer. Both outputs are
// written on every call.
extern "C" void reference_count_limits(const SequenceControlSet *scs, const PictureParentControlSet *p, uint8_t *l0,
                                       uint8_t *l1) {
    const RefControls &r    = scs->ref_controls;
    const bool         sc   = p->sc_class1 != 0;
    const bool         base = p->temporal_layer_index == 0;
    *l0 = sc ? (base ? r.sc_base_list0_refs : r.sc_layer_list0_refs) : (base ? r.base_list0_refs : r.layer_list0_refs);
    *l1 = sc ? (base ? r.sc_base_list1_refs : r.sc_layer_list1_refs) : (base ? r.base_list1_refs : r.layer_list1_refs);
}

// Rewrites slots and picture numbers together, so that the two arrays keep describing the same
// pictures. The counts must come from count_distinct_references, which has to see the original
// entries.
extern "C" void fill_unused_references(uint8_t s[PD_REFS], uint64_t n[PD_REFS], uint32_t l0, uint32_t l1) {
    if (l0 < 4) {
        s[PD_GOLDEN] = s[PD_LAST];
        n[PD_GOLDEN] = n[PD_LAST];
    }
    if (l0 < 3) {
        s[PD_LAST3] = s[PD_LAST];
        n[PD_LAST3] = n[PD_LAST];
    }
    if (l0 < 2) {
        s[PD_LAST2] = s[PD_LAST];
        n[PD_LAST2] = n[PD_LAST];
    }
    // BWD must be settled before ALT and ALT2 copy it. With no list 1 it becomes LAST first, and
    // the copies below then carry LAST into the other two.
    if (l1 == 0) {
        s[PD_BWD] = s[PD_LAST];
        n[PD_BWD] = n[PD_LAST];
    }
    // List 1 is ordered BWD, ALT2, ALT, so ALT is the third entry and needs a count of 3, while
    // ALT2 needs 2.
    if (l1 <= 2) {
        s[PD_ALT] = s[PD_BWD];
        n[PD_ALT] = n[PD_BWD];
    }
    if (l1 <= 1) {
        s[PD_ALT2] = s[PD_BWD];
        n[PD_ALT2] = n[PD_BWD];
    }
}

// Counts a leading run per list, not the total of different pictures, because later code takes the
// first N names of a list as the active ones.
extern "C" void count_distinct_references(PictureParentControlSet *p, const PictureDecisionContext *ctx) {
    if (p->intra_flag) {
        p->ref_list0_count = p->ref_list1_count = 0;
        return;
    }
    const uint64_t *n = p->ref_pic_numbers;
    uint8_t         l0lim, l1lim;
    reference_count_limits(p->scs, p, &l0lim, &l1lim);
    // LAST counts without a test. The scan stops at the first repeat: numbers 8, 4, 8, 0 give 2,
    // although 0 would be new.
    uint32_t c0 = 1;
    for (uint32_t k = PD_LAST2; k <= PD_GOLDEN; ++k) {
        bool repeat = false;
        for (uint32_t j = 0; j < k; ++j) repeat = repeat || n[j] == n[k];
        if (repeat)
            break;
        ++c0;
    }
    // The cap comes before the list-1 scan on purpose: a picture that list 0 names only beyond its
    // limit may still count in list 1.
    c0         = c0 < l0lim ? c0 : l0lim;
    uint32_t c1 = 0;
    if (!p->is_overlay && !p->uses_ld_fallback) {
        const bool ra     = p->scs->static_config.pred_structure == 2;
        // For a picture displayed before the last switch frame, a list-0 entry holding that frame
        // does not make the same picture in list 1 a repeat. set_picture_frame_settings later
        // removes the types that reach the switch frame through list 0, so list 1 has to be
        // counted without regard to them.
        const bool before = ra && p->picture_number < ctx->last_sframe_number;
        for (uint32_t k = PD_BWD; k <= PD_ALT; ++k) {
            bool repeat = false;
            // Earlier active references: the counted list-0 ones (LAST too for BWD), then earlier list-1 ones.
            for (uint32_t j = 0; j < c0; ++j) {
                if (before && n[j] == ctx->last_sframe_number)
                    continue;
                repeat = repeat || n[j] == n[k];
            }
            for (uint32_t j = PD_BWD; j < k; ++j) repeat = repeat || n[j] == n[k];
            if (repeat)
                break;
            ++c1;
        }
    }
    p->ref_list0_count = (uint8_t)c0;
    p->ref_list1_count = (uint8_t)(c1 < l1lim ? c1 : l1lim);
}

// Whichever branch picks the slots, the order is the same: slots and refresh mask, picture
// numbers, counts, show flags, then the switch-frame and overlay overrides of the mask. Call it
// once per picture, since it advances base_index and layer1_toggle.
extern "C" void generate_reference_picture_set(PictureParentControlSet *p, PictureDecisionContext *ctx,
                                               uint32_t pos, uint32_t mini_gop_index) {
    (void)mini_gop_index;
    SequenceControlSet *scs = p->scs;
    EncodeContext      *ec  = scs->encode_context;
    const uint32_t      e   = p->hierarchical_levels, t = p->temporal_layer_index;
    const bool          single_ref = false; // the sequence has no single-reference mode
    p->is_reference = single_ref ? 1
                                 : is_layer_picture_referenced(e, t, pos, scs->ref_controls.ref_scheme, p->is_overlay);
    // Cleared for every picture, because mark_switch_frame only ever sets them.
    p->switch_frame                 = 0;
    p->frm_hdr.error_resilient_mode = 0;
    p->show_existing_after          = 0;
    // Returns before frame type, slots and refresh mask are written, so these fields keep their
    // earlier values.
    if (e > 5) {
        RYX_LOG_ERR("Not supported GOP structure!");
        // An internal error of the stage instead of leaving the process.
        pd_report_error(ctx, PD_ERROR_LEVEL_COUNT, 1);
        return;
    }
    // What the slots hold as the picture is decoded (the frame header signals it).
    for (uint32_t k = 0; k < PD_DPB_SLOT_COUNT; ++k)
        p->frm_hdr.ref_order_hint[k] =
            ctx->slot_filled_mask & (1u << k) ? (int32_t)ctx->slot_pic_number[k] : -1;
    if (p->intra_flag) {
        p->frame_type = p->idr_flag ? KEY_FRAME : INTRA_ONLY_FRAME;
        p->frm_hdr.frame_type          = p->frame_type;
        // This mask lasts only for an IDR picture, which returns below. An intra-only picture goes
        // on and gets its mask and rotation step from the branch for its structure, like an inter
        // picture.
        p->frm_hdr.refresh_frame_flags = 0xFF;
        if (p->idr_flag) {
            ctx->base_index = ctx->layer1_toggle = 0;
            // The key picture restarts the switch-frame distance: a switch
            // still waiting for a base picture is void.
            ctx->sframe_pending   = 0;
            p->frm_hdr.show_frame = 1;
            p->ref_list0_count = p->ref_list1_count = 0;
            // A key picture predicts from nothing. Giving all seven references its own number
            // makes their order distance 0, so the sign bias comes out as 0.
            memset(p->frm_hdr.ref_frame_idx, 0, PD_REFS);
            for (uint64_t &n : p->ref_pic_numbers) n = p->picture_number;
            return;
        }
    } else {
        p->frame_type         = INTER_FRAME;
        p->frm_hdr.frame_type = INTER_FRAME;
    }
    bool is_switch = false;
    // The test for a positive distance keeps the modulo from dividing by zero. The result is only
    // applied after the references are read, as the switch frame still predicts from the old
    // slots.
    if (!p->intra_flag && scs->static_config.sframe_dist > 0)
        decide_switch_frame(ctx, p, &is_switch);
    uint8_t       *s       = p->frm_hdr.ref_frame_idx;
    const bool     ld      = is_low_delay_structure(p);
    const bool     ld_seq  = scs->static_config.pred_structure == 1;
    const uint32_t rc_mode = scs->static_config.rate_control_mode;
    if (single_ref) {
        memset(s, 0, PD_REFS);
        p->frm_hdr.refresh_frame_flags = 0xFF;
    } else if (ld_seq && rc_mode != 1) {
        low_delay_slots(ctx, p, p->is_reference, pos);
        read_reference_numbers(ctx, p);
        count_distinct_references(p, ctx);
        set_show_flags(p);
        if (is_switch)
            mark_switch_frame(ctx, ec, p);
        // An overlay leaves the slots as they are, even if the switch-frame step has just set the
        // full mask.
        if (p->is_overlay)
            p->frm_hdr.refresh_frame_flags = 0;
        return;
    } else if (e == 0) {
        const uint32_t bi = ctx->base_index;
        // Flat coding uses all eight slots as a ring, with base_index on the oldest. List 0 takes
        // the pictures 1, 3, 5 and 7 back, list 1 those 2, 4 and 6 back. With base_index 0 that is
        // LAST in slot 7, LAST2 in 5, LAST3 in 3, GOLDEN in 1, BWD in 6, ALT2 in 4 and ALT in 2.
        const int32_t  off[PD_REFS] = {-1, -3, 3, 1, -2, -4, 2};
        for (uint32_t k = 0; k < PD_REFS; ++k) s[k] = (uint8_t)((bi + 8 + off[k]) % 8);
        p->frm_hdr.refresh_frame_flags = (uint8_t)(1u << bi);
        ctx->base_index                = (bi + 1) % 8;
        read_reference_numbers(ctx, p);
        // Counting comes before filling, since the fill overwrites the entries beyond the counts
        // with copies.
        count_distinct_references(p, ctx);
        fill_unused_references(s, p->ref_pic_numbers, p->ref_list0_count, p->ref_list1_count);
        p->frm_hdr.show_frame  = 1;
        p->show_existing_after = 0;
        if (is_switch)
            mark_switch_frame(ctx, ec, p);
        if (p->is_overlay)
            p->frm_hdr.refresh_frame_flags = 0;
        return;
    } else {
        // The tables expect the base picture that ends the mini-GOP to be coded already, but low
        // delay codes it last. The shift by one makes B2 the newest coded base, as the rows expect
        // of the base before the picture. With base_index 1 the newest base is in slot 0, and B2 =
        // (2 + 1) % 3 = 0.
        const uint32_t bi = ld && t != 0 ? ctx->base_index + 1 : ctx->base_index;
        uint32_t       li = ctx->layer1_toggle;
        if (ld && t > 0) {
            // The same correction for layer 1: up to this position the mini-GOP's own layer-1
            // picture is not coded yet. It sits at position 3 for 3 levels, 7 for 4 and 15 for 5,
            // so the flip covers the positions before it and Lo then names the newest coded
            // layer-1 picture.
            const uint32_t flip_until = e == 2 ? 0 : e == 3 ? 2 : e == 4 ? 6 : 14;
            if ((e == 2 && pos == 0) || (e > 2 && pos <= flip_until))
                li = 1 - li;
        }
        SlotNames n{(uint8_t)((bi + 2) % 3), (uint8_t)(bi % 3), (uint8_t)((bi + 1) % 3), (uint8_t)(3 + (1 - li)),
                    (uint8_t)(3 + li), ld_seq, scs->ref_controls.extended_refs != 0};
        // Without a row, and for an overlay, all seven references read the slot named B1.
        const Row *row = table_row(e, pos);
        if (!row) {
            log_message(RYX_LOG_ALL, nullptr, "Error in GOp indexing\n");
            memset(s, n.b1, PD_REFS);
        } else if (p->is_overlay) {
            memset(s, n.b1, PD_REFS);
        } else {
            for (uint32_t k = 0; k < PD_REFS; ++k) s[k] = resolve(n, row->s[k]);
        }
        uint8_t refresh = 0;
        if (t == 0) {
            // Overwrites the oldest base slot, the one BO names for this picture, and then moves
            // on so that the new picture becomes B1 for those that follow.
            refresh         = (uint8_t)(1u << (ctx->base_index % 3));
            ctx->base_index = (ctx->base_index + 1) % 3;
        } else if (t == 1) {
            if (e == 1) {
                if (p->is_reference) {
                    ctx->layer1_toggle = 1 - ctx->layer1_toggle;
                    refresh            = (uint8_t)(1u << (3 + ctx->layer1_toggle));
                }
            } else {
                // With two or more levels a layer-1 picture is stored whether or not it counts as
                // a reference.
                refresh            = (uint8_t)(1u << (3 + ctx->layer1_toggle));
                ctx->layer1_toggle = 1 - ctx->layer1_toggle;
            }
        } else if (t <= 4 && (t < e || p->is_reference)) {
            // Layers 2, 3 and 4 own slots 5, 6 and 7. A top-layer picture is stored only when
            // referenced, and layer 5 has no slot, so its mask stays 0.
            refresh = (uint8_t)(1u << (t + 3));
        } else if (t > 5) {
            RYX_LOG_ERR("unexpected picture mini Gop number\n");
        }
        p->frm_hdr.refresh_frame_flags = refresh;
        read_reference_numbers(ctx, p);
        count_distinct_references(p, ctx);
        fill_unused_references(s, p->ref_pic_numbers, p->ref_list0_count, p->ref_list1_count);
        if (!set_show_flags(p)) {
            // The show-existing slot is read after this picture's own refresh bookkeeping.
            SlotNames after = n;
            after.b1        = (uint8_t)((ctx->base_index + 2) % 3);
            after.ln        = (uint8_t)(3 + (1 - ctx->layer1_toggle));
            table_show_flags(p, after, pos);
        }
    }
    if (is_switch)
        mark_switch_frame(ctx, ec, p);
    if (p->is_overlay)
        p->frm_hdr.refresh_frame_flags = 0;
}

// Call after generate_reference_picture_set: it applies the final mask, including the switch-frame
// and overlay overrides. Slots outside the mask keep their old picture.
extern "C" void update_slot_shadow(PictureDecisionContext *ctx, const PictureParentControlSet *p) {
    for (uint32_t k = 0; k < PD_DPB_SLOT_COUNT; ++k)
        if (p->frm_hdr.refresh_frame_flags & (1u << k)) {
            ctx->slot_filled_mask |= (uint8_t)(1u << k);
            ctx->slot_pic_number[k]   = p->picture_number;
            ctx->slot_decode_order[k] = p->decode_order;
            ctx->slot_layer[k]        = p->temporal_layer_index;
        }
}

extern "C" void update_slot_order_hints(PictureDecisionContext *ctx, PictureParentControlSet *p) {
    const SequenceControlSet *scs = p->scs;
    const bool                ld  = scs->static_config.pred_structure == 1;
    // The picture gets the hints as they stood before its own refresh; the second loop stores its
    // own hint for the pictures after it. Swapping the loops would show the picture its own hint
    // in the slots it overwrites.
    for (uint32_t k = 0; k < PD_DPB_SLOT_COUNT; ++k)
        p->slot_order_hints[k] = ld ? (uint32_t)(ctx->slot_order_hint[k] - ctx->last_idr_number) : ctx->slot_order_hint[k];
    const uint32_t bits = scs->seq_header.order_hint_bits;
    // Hints wrap at 2^bits: with 7 bits, picture 130 has hint 2. Without order hints the modulus 1
    // makes every hint 0.
    const uint64_t mod  = bits ? (1ull << bits) : 1;
    for (uint32_t k = 0; k < PD_DPB_SLOT_COUNT; ++k)
        if (p->frm_hdr.refresh_frame_flags & (1u << k))
            ctx->slot_order_hint[k] = (uint32_t)(p->picture_number % mod);
}

// Signed distance between two wrapped hints, positive when a is later. With 7 bits, a = 2 and b =
// 126 give 4, and swapped they give 60 - 64 = -4. The result lies in -64..63, so pictures further
// apart than that would compare the wrong way round.
extern "C" int32_t relative_order_distance(uint32_t bits, uint32_t a, uint32_t b) {
    if (!bits)
        return 0;
    const uint32_t m    = 1u << (bits - 1);
    const uint32_t diff = a - b;
    return (int32_t)(diff & (m - 1)) - (int32_t)(diff & m);
}

// Single references keep types 1..7, pairs across the lists take 8..19, and pairs within one list
// take 20 and up. A second value of 0 means a single reference.
extern "C" uint8_t ref_pair_to_type(uint8_t first, uint8_t second) {
    // first, second: 1 (LAST) .. 7 (ALT)
    if (!second)
        return first;
    // For example LAST2 with ALT2, (2, 6), gives 8 + 1 + 4 = 13.
    if (first <= 4 && second >= 5)
        return (uint8_t)(8 + (first - 1) + 4 * (second - 5));
    static const uint8_t kUni[9][2] = {{1, 2}, {1, 3}, {1, 4}, {5, 7}, {2, 3}, {2, 4}, {3, 4}, {5, 6}, {6, 7}};
    for (uint8_t i = 0; i < 9; ++i)
        if (kUni[i][0] == first && kUni[i][1] == second)
            return (uint8_t)(20 + i);
    // Reached by pairs outside the table, reversed ones included: (5, 7) is type 23, but (7, 5)
    // gives 0.
    return 0;
}

// Reads reference_select, cur_order_hint and ref_order_hints, so those must be set first. On every
// early return skip mode stays off and both references stay -1.
extern "C" void select_skip_mode_references(PictureParentControlSet *p) {
    FrameHeader &fh        = p->frm_hdr;
    fh.skip_mode_allowed   = 0;
    p->skip_mode_refs[0]   = p->skip_mode_refs[1] = -1;
    const SequenceHeader &sh = p->scs->seq_header;
    if (!sh.enable_order_hint || p->intra_flag || p->reference_select == 0)
        return;
    const uint32_t bits = sh.order_hint_bits, cur = p->cur_order_hint;
    int32_t        fwd = -1, bwd = -1, fwd2 = -1;
    uint32_t       fwd_hint = 0, bwd_hint = 0, fwd2_hint = 0;
    // Finds the nearest reference on each side of the picture. The comparisons are strict, so
    // among equal hints the first name wins, and a reference with the picture's own hint counts
    // for neither side.
    for (int32_t i = 0; i < PD_REFS; ++i) {
        const uint32_t h = p->ref_order_hints[i];
        if (relative_order_distance(bits, h, cur) < 0) {
            if (fwd < 0 || relative_order_distance(bits, h, fwd_hint) > 0) {
                fwd      = i;
                fwd_hint = h;
            }
        } else if (relative_order_distance(bits, h, cur) > 0) {
            if (bwd < 0 || relative_order_distance(bits, h, bwd_hint) < 0) {
                bwd      = i;
                bwd_hint = h;
            }
        }
    }
    int32_t a = -1, b = -1;
    if (fwd < 0) {
        return;
    } else if (bwd >= 0) {
        a = fwd;
        b = bwd;
    } else {
        // With nothing later to pair with, the second nearest earlier picture is used. It has to
        // be strictly older than the first, so a repeated reference cannot form the pair.
        for (int32_t i = 0; i < PD_REFS; ++i) {
            const uint32_t h = p->ref_order_hints[i];
            if (relative_order_distance(bits, h, fwd_hint) < 0 &&
                (fwd2 < 0 || relative_order_distance(bits, h, fwd2_hint) > 0)) {
                fwd2      = i;
                fwd2_hint = h;
            }
        }
        if (fwd2 < 0)
            return;
        a = fwd;
        b = fwd2;
    }
    fh.skip_mode_allowed = 1;
    // Turns indices 0..6 into names 1..7, smaller first. For hint 8 and reference hints 4, 0, 4,
    // 4, 12, 16, 12 the pair is indices 0 and 4, stored as 1 and 5.
    p->skip_mode_refs[0] = (int8_t)(1 + (a < b ? a : b));
    p->skip_mode_refs[1] = (int8_t)(1 + (a < b ? b : a));
}

// Order is singles, then pairs across the lists, then pairs within a list. Two list-0 and one
// list-1 references give 1, 2, 5, 8, 9, 20. The full counts of 4 and 3 give 23 entries, which the
// array has to hold.
extern "C" void build_reference_type_list(PictureParentControlSet *p) {
    uint8_t  *list = p->ref_frame_type_arr;
    uint32_t  n    = 0;
    const uint32_t l0 = p->ref_list0_count_try, l1 = p->ref_list1_count_try;
    for (uint32_t i = 0; i < l0; ++i) list[n++] = (uint8_t)(1 + i);
    for (uint32_t i = 0; i < l1; ++i) list[n++] = (uint8_t)(5 + i);
    for (uint32_t i = 0; i < l0; ++i)
        for (uint32_t j = 0; j < l1; ++j) list[n++] = ref_pair_to_type((uint8_t)(1 + i), (uint8_t)(5 + j));
    if (!p->intra_flag) {
        if (l0 > 1)
            list[n++] = ref_pair_to_type(1, 2);
        if (l0 > 2)
            list[n++] = ref_pair_to_type(1, 3);
        if (l0 > 3)
            list[n++] = ref_pair_to_type(1, 4);
        // ALT is the third entry of list 1, so its pair with BWD needs all three references.
        if (l1 > 2)
            list[n++] = ref_pair_to_type(5, 7);
    }
    p->tot_ref_frame_types = (uint8_t)n;
}

// Relies on the frame_type set by generate_reference_picture_set. Only key frames take the early
// exit; an intra-only picture gets its update type like an inter picture, but pyramid level 0.
extern "C" void set_update_type(PictureParentControlSet *p) {
    const bool ra = p->scs->static_config.pred_structure == 2;
    if (p->frame_type == KEY_FRAME) {
        p->update_type   = 0;
        p->pyramid_level = 0;
        return;
    }
    if (ra)
        p->update_type = p->temporal_layer_index == 0 ? 3 : p->is_top_layer ? 1 : 6;
    else
        p->update_type = p->order_offset % 32 == 0 ? 2 : 1;
    // Inter pictures start at level 1, which keeps 0 for intra pictures.
    p->pyramid_level = p->intra_flag ? 0 : (uint8_t)(p->temporal_layer_index + 1);
}

// Runs after generate_reference_picture_set, whose reference numbers, counts and last switch-frame
// number it reads. Inside, hints and reference_select come before skip mode, and the final counts
// before the type list.
extern "C" void set_picture_frame_settings(PictureDecisionContext *ctx, PictureParentControlSet *p) {
    const SequenceControlSet *scs = p->scs;
    const SequenceHeader     &sh  = scs->seq_header;
    // The value 0 for a fallback picture also switches skip mode off, because
    // select_skip_mode_references returns on it.
    p->reference_select           = p->intra_flag ? 255 : p->uses_ld_fallback ? 0 : 2;
    // The header's reference_select: skip mode below and the block syntax read it.
    p->frm_hdr.reference_mode = p->intra_flag ? (int32_t)SINGLE_REFERENCE : (int32_t)p->reference_select;
    if (p->av1_cm) {
        p->av1_cm->mi_cols = p->aligned_width / 4;
        p->av1_cm->mi_rows = p->aligned_height / 4;
    }
    const uint64_t mod = sh.order_hint_bits ? (1ull << sh.order_hint_bits) : 1;
    for (uint32_t k = 0; k < PD_REFS; ++k) p->ref_order_hints[k] = (uint32_t)(p->ref_pic_numbers[k] % mod);
    p->cur_order_hint = (uint32_t)(p->picture_number % mod);
    // The header codes the hint every distance in the encoder is measured with.
    p->frm_hdr.order_hint = p->cur_order_hint;
    // Sign bias: 1 for references after the picture.
    memset(p->ref_sign_bias, 0, sizeof p->ref_sign_bias);
    if (sh.enable_order_hint)
        for (uint32_t k = 0; k < PD_REFS; ++k)
            p->ref_sign_bias[k] =
                relative_order_distance(sh.order_hint_bits, p->ref_order_hints[k], p->cur_order_hint) > 0;
    // Reference counts within the class limits.
    uint8_t l0, l1;
    reference_count_limits(scs, p, &l0, &l1);
    p->ref_list0_count_try = p->ref_list0_count < l0 ? p->ref_list0_count : l0;
    p->ref_list1_count_try = p->ref_list1_count < l1 ? p->ref_list1_count : l1;
    const RefControls &rc   = scs->ref_controls;
    const bool         base = p->temporal_layer_index == 0 && !p->intra_flag;
    // Takes one list-0 reference away but never goes below two: 4 becomes 3, 3 becomes 2, and 2
    // stays.
    if (base && !p->sc_class1 && rc.base_fewer_list0 && p->ref_list0_count_try > 2)
        --p->ref_list0_count_try;
    // Fires once per cut, because the state is cleared here. It tests the layer directly, so an
    // intra base picture takes the mark too.
    if (ctx->scene_state == 1 && p->temporal_layer_index == 0) {
        p->scene_transition_hint = 1;
        p->after_cut             = 1; // the first base picture after the cut
        ctx->scene_state         = 0;
    }
    if (base && rc.base_no_list1)
        p->ref_list1_count_try = 0;
    select_skip_mode_references(p);
    p->frm_hdr.skip_mode_flag = p->frm_hdr.skip_mode_allowed;
    build_reference_type_list(p);
    // Pictures shown before the last switch frame may not predict from it.
    if (scs->static_config.sframe_dist > 0 && p->picture_number < ctx->last_sframe_number) {
        const uint32_t sf_hint = (uint32_t)(ctx->last_sframe_number % mod);
        uint32_t       w       = 0;
        for (uint32_t i = 0; i < p->tot_ref_frame_types; ++i) {
            const uint8_t t    = p->ref_frame_type_arr[i];
            bool          uses = false;
            // Checks whether the type contains list-0 name r: alone, paired with list 1, or paired
            // within list 0 on either side. Type 9 is the pair (2, 5), so it matches at r = 2.
            // Types made of list-1 names alone never match and stay in the list.
            for (uint8_t r = 1; r <= 4; ++r) {
                bool in = t == r;
                for (uint8_t q = 5; q <= 7 && !in; ++q) in = t == ref_pair_to_type(r, q);
                for (uint8_t q = (uint8_t)(r + 1); q <= 4 && !in; ++q) in = t == ref_pair_to_type(r, q);
                for (uint8_t q = 1; q < r && !in; ++q) in = t == ref_pair_to_type(q, r);
                uses = uses || (in && p->ref_order_hints[r - 1] == sf_hint);
            }
            // Compacts the list in place. w never runs ahead of i, so no entry is overwritten
            // before it has been read.
            if (!uses)
                p->ref_frame_type_arr[w++] = t;
        }
        if (w != p->tot_ref_frame_types)
            p->refs_changed = 1;
        p->tot_ref_frame_types = (uint8_t)w;
    }
    set_update_type(p);
}
